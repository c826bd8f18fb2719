// The SQL query window in the editor's main window on real database files (offscreen, scripted
// prompts, a modal hook): runs with their status panels, live edits, engine errors, the closed
// database, load and save, the close question, a large result read screen by screen; and the
// print command with its preview, print dialog, PDF output and temporary files, a print of
// several pages as one job, a cancelled printing, and an error while the pages are made.
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <regex>

#include "controls/memo/PyxMemoWidget.h"
#include "controls/memo/pyxmsqls.h"
#include "editor/core/PrintPipeline.h"
#include "editor/core/QueryFormRules.h"
#include "editor/ui/QueryResultModel.h"
#include "editor/ui/frmBrowserWnd.h"
#include "editor/ui/frmOpenedDB.h"
#include "editor/ui/frmSQL.h"
#include "editor/ui/tests/support/EditorFixture.h"
#include "host/StringList.h"
#include "host/ui/Application.h"
#include "platform/FileFault.h"
#include "testsupport/DiskFull.h"

using namespace ostra;
using namespace ostra::test;

namespace {

class QueryWindow : public TEditorTest {
protected:
    // The main window with the database of Rows items open and a new query window.
    TQueryForm& Open(int Rows = 20) {
        const std::string path = File("q.orq");
        TTestDatabaseOptions options;
        options.Rows = Rows;
        MakeTestDatabase(path, options);
        TMainEditorForm& form = Form();
        form.OpenDatabase(path, false, false);
        Ui.ClearLog();
        TQueryForm* query = form.ShowQueryWindow("");
        EXPECT_NE(query, nullptr);
        Settle();
        return *query;
    }
    static void Type(TQueryForm& Query, const std::string& Sql) {
        Query.pmSQL->Memo().Clear();
        Query.pmSQL->Memo().InsertText(Sql);
    }
    static std::vector<std::string> Panels(TQueryForm& Query) {
        std::vector<std::string> texts;
        for (QLabel* panel : Query.StatusPanels) texts.push_back(panel->text().toStdString());
        return texts;
    }
    std::vector<std::string> QueryWindows() const {
        std::vector<std::string> captions;
        for (QMdiSubWindow* child : FForm->ClientArea->subWindowList())
            if (dynamic_cast<TQueryForm*>(child->widget())) captions.push_back(child->widget()->windowTitle().toStdString());
        return captions;
    }
};

std::string ReadFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST_F(QueryWindow, ASelectShowsRowsAndTimingsAndPrepareAloneShowsNoCount) {
    TQueryForm& query = Open();
    EXPECT_EQ(query.windowTitle(), "Ostra Query");
    EXPECT_EQ(query.pmSQL->Memo().GutterWidth(), 20);
    EXPECT_EQ(query.pmSQL->Memo().SyntaxStyles(), static_cast<TPyxCustomMemoStyler*>(&query.Styler()));
    EXPECT_EQ(Panels(query), std::vector<std::string>(5, ""));

    Type(query, "SELECT ID, NAME FROM items WHERE ID <= 12");
    query.SpeedButton1->click();
    auto panels = Panels(query);
    EXPECT_EQ(panels[0], "Prepared");
    EXPECT_TRUE(std::regex_match(panels[1], std::regex("Prepare [0-9]+ms"))) << panels[1];
    EXPECT_EQ(panels[2], "Execute 0ms");
    // The result's read-only flag is set at open: before the first one it reads either way.
    EXPECT_TRUE(panels[3] == "Select" || panels[3] == "Select (live)") << panels[3];
    EXPECT_EQ(panels[4], "");
    EXPECT_EQ(query.PageControl->currentWidget(), query.tsSQL);

    query.ebMaxRecords->setText("abc");  // no limit
    query.SpeedButton2->click();
    panels = Panels(query);
    EXPECT_EQ(panels[3], "Select");
    EXPECT_TRUE(std::regex_match(panels[2], std::regex("Execute [0-9]+ms"))) << panels[2];
    EXPECT_EQ(panels[4], "12 records");
    EXPECT_EQ(query.PageControl->currentWidget(), query.tsData);
    EXPECT_EQ(query.ResultModel().rowCount(), 12);
    EXPECT_EQ(query.ResultModel().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "NAME");
    EXPECT_EQ(query.ResultModel().index(0, 0).data().toString(), "1");

    query.ebMaxRecords->setText("5");
    query.SpeedButton2->click();
    EXPECT_EQ(Panels(query)[4], "5 records");
    EXPECT_TRUE(Exceptions().empty()) << Exceptions().front();
}

TEST_F(QueryWindow, OtherStatementsReportCompletionAndTheRowsAffected) {
    TQueryForm& query = Open();
    Type(query, "DELETE FROM items WHERE ID > 17");
    query.SpeedButton2->click();
    ASSERT_TRUE(Exceptions().empty()) << Exceptions().front();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Query completed"});
    const auto panels = Panels(query);
    EXPECT_EQ(panels[3], "Executable");
    EXPECT_EQ(panels[4], "3 recs affected");
    EXPECT_EQ(query.PageControl->currentWidget(), query.tsSQL);
    EXPECT_EQ(CountRows(File("q.orq"), "items"), 17);
}

TEST_F(QueryWindow, ALiveSelectEditsTheTableThroughTheGrid) {
    TQueryForm& query = Open();
    Type(query, "SELECT ID, NAME FROM items WHERE ID >= 3");
    query.cbRequestLive->setChecked(true);
    query.SpeedButton2->click();
    ASSERT_TRUE(Exceptions().empty()) << Exceptions().front();
    EXPECT_EQ(Panels(query)[3], "Select (live)");
    TQueryResultModel& model = query.ResultModel();
    ASSERT_TRUE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.setData(model.index(0, 1), "changed here", Qt::EditRole));
    EXPECT_EQ(model.index(0, 1).data().toString(), "changed here");
    // Read back after the database was closed and opened again.
    Ui.ScriptAnswer(mrNo);
    FForm->CloseDatabase();
    FForm->OpenDatabase(File("q.orq"), false, false);
    TQueryForm* check = FForm->ShowQueryWindow("");
    Type(*check, "SELECT NAME FROM items WHERE ID = 3");
    check->SpeedButton2->click();
    ASSERT_EQ(check->ResultModel().rowCount(), 1);
    EXPECT_EQ(check->ResultModel().index(0, 0).data().toString(), "changed here");
    EXPECT_TRUE(Exceptions().empty()) << Exceptions().front();
}

TEST_F(QueryWindow, AnEngineErrorShowsItsPositionAndKeepsWindowTextAndPanels) {
    TQueryForm& query = Open();
    Type(query, "SELECT ID FROM items");
    query.SpeedButton2->click();
    const auto before = Panels(query);
    Type(query, "SELECT ID FROM items WHERE ID = = 3");
    query.SpeedButton2->click();
    ASSERT_EQ(Exceptions().size(), 1u);
    EXPECT_NE(Exceptions()[0].find("Line 1, Character"), std::string::npos) << Exceptions()[0];
    EXPECT_EQ(query.pmSQL->Memo().Lines().Text(), "SELECT ID FROM items WHERE ID = = 3\r\n");
    EXPECT_EQ(Panels(query), before);
    EXPECT_EQ(QueryWindows().size(), 1u);
}

TEST_F(QueryWindow, RefusesToRunWhileTheDatabaseIsClosed) {
    TQueryForm& query = Open();
    Type(query, "SELECT ID FROM items");
    // The database disconnected under the window (the editor's commands close the window with it).
    Disconnect(FForm->DataBase());
    ASSERT_EQ(QueryWindows().size(), 1u);
    ASSERT_FALSE(FForm->IsDatabaseOpen());
    query.SpeedButton2->click();
    ASSERT_EQ(Exceptions().size(), 1u);
    EXPECT_EQ(Exceptions()[0], SQueryDatabaseClosed);
}

TEST_F(QueryWindow, LoadAndSaveSqlAndTextFiles) {
    TQueryForm& query = Open();
    for (const char* name : {"a.sql", "b.txt"}) {
        std::ofstream(File(name), std::ios::binary) << "SELECT *\r\nFROM items\r\n";
        Ui.ScriptFileName(true, File(name));
        query.btnLoad->click();
        EXPECT_EQ(query.pmSQL->Memo().Lines().Count(), 2) << name;
        EXPECT_FALSE(query.pmSQL->Memo().Modified());
        query.pmSQL->Memo().InsertText("-- ");
        Ui.ScriptFileName(true, File(std::string("saved-") + name));
        query.btnSave->click();
        EXPECT_EQ(ReadFile(File(std::string("saved-") + name)), "-- SELECT *\r\nFROM items\r\n");
        EXPECT_FALSE(query.pmSQL->Memo().Modified());
    }
    EXPECT_EQ(Ui.FileDialogs()[0].Filter, CQueryFileFilter);
    // Loading over modified text asks after the file was chosen; No loads.
    query.pmSQL->Memo().InsertText("x");
    Ui.ScriptFileName(true, File("a.sql"));
    Ui.ScriptAnswer(mrNo);
    query.btnLoad->click();
    EXPECT_EQ(query.pmSQL->Memo().Lines().Text(), "SELECT *\r\nFROM items\r\n");
    EXPECT_EQ(Messages().back(), CQueryModifiedQuestion);
    // New over modified text: No empties it.
    query.pmSQL->Memo().InsertText("x");
    Ui.ScriptAnswer(mrNo);
    query.btnNew->click();
    EXPECT_EQ(query.SqlLines().Text().find_first_not_of(" \r\n"), std::string::npos);
    EXPECT_TRUE(Exceptions().empty()) << Exceptions().front();
}

TEST_F(QueryWindow, YesToSavingBeforeClosingSavesThenClosesAndAFailedSaveKeepsTheWindow) {
    TQueryForm& query = Open();
    Type(query, "SELECT ID FROM items");
    QMdiSubWindow* child = FForm->ClientArea->subWindowList().back();
    // Yes and a save that cannot be written (no such folder): the error is shown, the window stays.
    Ui.ScriptAnswer(mrYes);
    Ui.ScriptFileName(true, File("missing/q.sql"));
    EXPECT_FALSE(child->close());
    EXPECT_EQ(Exceptions().size(), 1u);
    // Yes and the dialog cancelled: stays.
    Ui.ScriptAnswer(mrYes);
    Ui.ScriptFileName(false);
    EXPECT_FALSE(child->close());
    ASSERT_EQ(QueryWindows().size(), 1u);
    // Yes and saved: the file holds the text and the window closes.
    Ui.ScriptAnswer(mrYes);
    Ui.ScriptFileName(true, File("q.sql"));
    EXPECT_TRUE(child->close());
    Settle();
    EXPECT_EQ(ReadFile(File("q.sql")), "SELECT ID FROM items\r\n");
    EXPECT_TRUE(QueryWindows().empty());
    // No: closes without saving.
    TQueryForm* second = FForm->ShowQueryWindow("");
    Type(*second, "DELETE FROM items");
    Ui.ScriptAnswer(mrNo);
    EXPECT_TRUE(FForm->ClientArea->subWindowList().back()->close());
    Settle();
    EXPECT_TRUE(QueryWindows().empty());
}

// Closing the database asks a query window with modified SQL first: Yes with the save dialog
// cancelled stops the close there, with the database open and every window as it was (the query's
// result, a table window); the grid of the result paints and nothing is raised past a handler.
TEST_F(QueryWindow, ACancelledSaveStopsClosingTheDatabaseWithEveryWindowAsItWas) {
    TQueryForm& query = Open();
    FForm->ShowTableWindow("items");
    FForm->ClientArea->setActiveSubWindow(FForm->ClientArea->subWindowList()[1]);
    Type(query, "SELECT ID, NAME FROM items");
    query.SpeedButton2->click();
    ASSERT_TRUE(query.QueryActive());
    auto closeWith = [&](const std::function<void()>& Close) {
        Ui.ScriptAnswer(mrYes);
        Ui.ScriptFileName(false);
        Close();
        Settle();
        EXPECT_EQ(Messages().back(), CQueryModifiedQuestion);
        EXPECT_TRUE(FForm->IsDatabaseOpen());
        EXPECT_EQ(FForm->ClientArea->subWindowList().size(), 3);
        EXPECT_NE(FForm->FindTableWindow("items"), nullptr);
        EXPECT_NE(FForm->FindDatabaseWindow(), nullptr);
        EXPECT_TRUE(query.QueryActive());
        query.DBGrid1->grab();
        EXPECT_EQ(query.ResultModel().index(0, 0).data().toString(), "1");
    };
    closeWith([&] { FForm->Close1->trigger(); });
    closeWith([&] { FForm->FindDatabaseWindow()->parentWidget()->close(); });
    closeWith([&] { CallHandled([&] { FForm->OpenDatabase(File("q.orq"), false, false); }); });
    EXPECT_TRUE(Exceptions().empty()) << Exceptions().front();
    // Saved: every window closes with the database.
    Ui.ScriptAnswer(mrYes);
    Ui.ScriptFileName(true, File("kept.sql"));
    FForm->Close1->trigger();
    Settle();
    EXPECT_FALSE(FForm->IsDatabaseOpen());
    EXPECT_TRUE(FForm->ClientArea->subWindowList().isEmpty());
    EXPECT_EQ(ReadFile(File("kept.sql")), "SELECT ID, NAME FROM items\r\n");
}

TEST_F(QueryWindow, AWindowKeptOpenCancelsTheExit) {
    TQueryForm& query = Open();
    Type(query, "SELECT ID FROM items");
    // Yes with the save dialog cancelled (no file scripted): asked once, the exit cancelled.
    Ui.ScriptAnswer(mrYes);
    EXPECT_FALSE(FForm->close());
    EXPECT_EQ(Messages(), std::vector<std::string>{CQueryModifiedQuestion});
    EXPECT_EQ(QueryWindows().size(), 1u);
    Ui.ScriptAnswer(mrNo);
    EXPECT_TRUE(FForm->close());
    Settle();
    EXPECT_TRUE(QueryWindows().empty());
}

TEST_F(QueryWindow, ALargeSelectShowsItsFirstScreenWithoutReadingEveryRow) {
    TQueryForm& query = Open(100000);
    FForm->resize(900, 700);
    Type(query, "SELECT ID, NAME FROM items");
    query.SpeedButton2->click();
    Settle();
    ASSERT_TRUE(Exceptions().empty()) << Exceptions().front();
    EXPECT_EQ(Panels(query)[4], "100000 records");
    TQueryResultModel& model = query.ResultModel();
    EXPECT_LE(model.RowsRead(), TQueryResultModel::CBatchRows);
    EXPECT_GT(query.DBGrid1->rowAt(0), -1);
    // Scrolling to the end of what was read reads one more batch, in order.
    query.DBGrid1->scrollToBottom();
    Settle();
    EXPECT_EQ(model.RowsRead(), 2 * TQueryResultModel::CBatchRows);
    EXPECT_EQ(model.index(model.RowsRead() - 1, 0).data().toString(), QString::number(2 * TQueryResultModel::CBatchRows));
}

// ---------------------------------------------------------------------------------------------
// Printing

namespace {

class QueryPrint : public QueryWindow {
protected:
    void SetUp() override {
        QueryWindow::SetUp();
        // The stylesheet beside the program (the test's program folder).
        std::filesystem::copy_file(std::filesystem::path(OSTRA_EDITOR_PROGRAM).parent_path() / "datadisp1.xsl",
                                   File("datadisp1.xsl"));
        std::filesystem::create_directory(File("tmp"));
    }
    std::string TempFolder() const { return File("tmp") + "/"; }
    // Lets Preview make its pages until it stops; Closed is set once the window closes.
    static void MakePages(TWebBrowserForm& Preview, bool& Closed) {
        QObject::connect(&Preview, &QDialog::finished, [&Closed] { Closed = true; });
        while (Preview.Preparing()) QCoreApplication::processEvents();
    }
    bool TempFolderEmpty() const { return std::filesystem::is_empty(File("tmp")); }
    // A query window on Rows items with their select open, active.
    TQueryForm& Selected(int Rows) {
        TQueryForm& query = Open(Rows);
        Type(query, "SELECT ID, NAME FROM items");
        query.SpeedButton2->click();
        EXPECT_TRUE(query.QueryActive());
        return query;
    }
};

}  // namespace

TEST_F(QueryPrint, AThousandRecordsPreviewWithoutAQuestionAndPrintToPdf) {
    Selected(1000);
    std::string shown;
    Answer([&](QDialog& Dialog) {
        auto& preview = dynamic_cast<TWebBrowserForm&>(Dialog);
        EXPECT_EQ(preview.windowTitle(), "Ostra Print Preview");
        EXPECT_EQ(preview.BitBtn1->text(), "Print");
        shown = preview.WebBrowser1->toPlainText().toStdString();
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(TempFolder()), {}), 2);
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(File("out.pdf")));
        EXPECT_TRUE(preview.PrintPages(printer));
        return int(QDialog::Accepted);
    });
    FForm->PrintActiveWindow(TempFolder());
    EXPECT_TRUE(Messages().empty());
    EXPECT_NE(shown.find("item 7919"), std::string::npos);
    EXPECT_NE(shown.find("1000"), std::string::npos);
    EXPECT_GT(PdfPages(File("out.pdf")), 10);  // a thousand rows take many pages
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(QueryPrint, SeveralPagesPrintAsOneJobAndACancelledPrintingKeepsThePreview) {
    Selected(CPacketSliceRows + 50);
    Ui.ScriptAnswer(mrYes);
    Answer([&](QDialog& Dialog) {
        auto& preview = dynamic_cast<TWebBrowserForm&>(Dialog);
        bool closed = false;
        MakePages(preview, closed);
        auto print = [&](const std::string& Name, int From, int To) {
            QPrinter printer(QPrinter::ScreenResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(File(Name)));
            if (From) printer.setFromTo(From, To);
            return preview.PrintPages(printer);
        };
        // Every page of the preview in one job; the dialog's page range picks sheets across them.
        EXPECT_TRUE(print("all.pdf", 0, 0));
        const int sheets = PdfPages(File("all.pdf"));
        EXPECT_GT(sheets, 20);
        EXPECT_TRUE(print("range.pdf", sheets - 2, sheets + 5));
        EXPECT_EQ(PdfPages(File("range.pdf")), 3);
        // Cancel, or the window's close box, while the pages are printed: the printing stops and
        // the preview stays, ready to print again.
        // A file printed to is not left behind unfinished (it would pass for the whole print of a
        // smaller table): it is removed, and the user is told.
        for (bool closeBox : {false, true}) {
            int turns = 0;
            QTimer stopper;
            stopper.setInterval(0);
            QObject::connect(&stopper, &QTimer::timeout, [&] {
                // After the first page: the file holds some sheets when the cancel comes.
                if (++turns == 2) closeBox ? preview.reject() : preview.btnCancel->click();
            });
            stopper.start();
            EXPECT_FALSE(print("cancelled.pdf", 0, 0)) << closeBox;
            EXPECT_FALSE(closed) << closeBox;
            EXPECT_TRUE(preview.BitBtn1->isEnabled());
            EXPECT_TRUE(preview.btnCancel->isHidden());
            EXPECT_FALSE(std::filesystem::exists(File("cancelled.pdf"))) << closeBox;
            EXPECT_EQ(Messages().back(), SPrintToFileCancelled + File("cancelled.pdf"));
        }
        return int(QDialog::Rejected);
    });
    FForm->PrintActiveWindow(TempFolder());
    ASSERT_TRUE(Exceptions().empty()) << Exceptions().front();
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(QueryPrint, AnErrorWhileThePagesAreMadeIsReportedOnceAndEndsTheRun) {
    Selected(2 * CPacketSliceRows + 100);
    // The disk fills up under the second page.
    test::DiskFull full(".html", 2);
    platform::ScopedFileFaultInjector inject(full);
    Ui.ScriptAnswer(mrYes);
    Answer([&](QDialog& Dialog) {
        auto& preview = dynamic_cast<TWebBrowserForm&>(Dialog);
        bool closed = false;
        MakePages(preview, closed);
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();  // no page is made after it
        EXPECT_TRUE(closed);
        EXPECT_EQ(preview.sePage->maximum(), 1);
        return preview.result();
    });
    FForm->PrintActiveWindow(TempFolder());
    ASSERT_EQ(Exceptions().size(), 1u);
    EXPECT_NE(Exceptions()[0].find(".html\". No space left on device"), std::string::npos) << Exceptions()[0];
    EXPECT_TRUE(TempFolderEmpty());
    EXPECT_FALSE(FForm->Busy());
}

TEST_F(QueryPrint, MoreThanAThousandAskAndADeclineLeavesNothing) {
    Selected(1001);
    Ui.ScriptAnswer(mrNo);
    FForm->PrintActiveWindow(TempFolder());
    EXPECT_EQ(Messages(), std::vector<std::string>{CPrintLargeQuestion});
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(QueryPrint, ACancelledPrintAndAFailedTransformLeaveNoFiles) {
    Selected(3);
    // The preview's Print opens the print dialog, which is cancelled.
    bool printDialog = false;
    Answer([&](QDialog& Dialog) {
        Answer([&](QDialog& Inner) {
            printDialog = dynamic_cast<QPrintDialog*>(&Inner) != nullptr;
            return int(QDialog::Rejected);
        });
        static_cast<TWebBrowserForm&>(Dialog).BitBtn1->click();
        return int(QDialog::Rejected);
    });
    FForm->PrintActiveWindow(TempFolder());
    EXPECT_TRUE(printDialog);
    EXPECT_TRUE(TempFolderEmpty());
    // A broken stylesheet: the error names it and the files go.
    std::ofstream(File("datadisp1.xsl"), std::ios::trunc) << "<not a stylesheet";
    EXPECT_THROW(FForm->PrintActiveWindow(TempFolder()), Exception);
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(QueryPrint, ATableWindowPrintsItsRecordsWithItsIndexes) {
    Open(30);
    FForm->ShowTableWindow("items");
    Settle();
    FForm->File1Click();
    EXPECT_TRUE(FForm->Print1->isEnabled());
    std::string shown;
    Answer([&](QDialog& Dialog) {
        shown = static_cast<TWebBrowserForm&>(Dialog).WebBrowser1->toPlainText().toStdString();
        return int(QDialog::Rejected);
    });
    FForm->PrintActiveWindow(TempFolder());
    ASSERT_TRUE(Exceptions().empty()) << Exceptions().front();
    EXPECT_TRUE(Messages().empty());
    EXPECT_NE(shown.find("item 7919"), std::string::npos);
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(QueryPrint, PrintNeedsAnOpenQuery) {
    TQueryForm& query = Open();
    FForm->File1Click();
    EXPECT_FALSE(FForm->Print1->isEnabled());
    FForm->Print1Click();
    FForm->PrintActiveWindow(TempFolder());
    EXPECT_EQ(Messages(), (std::vector<std::string>{SCannotPrintActiveWindow, SQueryNotActive}));
    Type(query, "SELECT ID FROM items");
    query.SpeedButton2->click();
    FForm->File1Click();
    EXPECT_TRUE(FForm->Print1->isEnabled());
}
