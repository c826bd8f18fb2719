// The table data window on real tables, opened from the main window as a user opens it: browsing
// and editing through the grid and the navigator, "Record %d of %d" (never cut), the index choice, the range
// and key dialogs, the filter and its timing text, "&Empty table" with its question, the close
// question, the merged "&Table" menu, and the field viewer on memo, formatted memo and image
// fields.
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <map>

#include "editor/ui/BlobViewer.h"
#include "editor/ui/DBGridModel.h"
#include "editor/ui/frmFind.h"
#include "editor/ui/frmRange.h"
#include "editor/ui/QueryResultModel.h"
#include "editor/ui/frmSQL.h"
#include "editor/ui/frmTableData.h"
#include "editor/ui/tests/support/EditorFixture.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "host/StringList.h"
#include "host/db/Field.h"

using namespace ostra;
using namespace ostra::test;

namespace {

// Adds the table "notes" (ID, Notes memo, Rich formatted memo, Picture image, Data blob, no index) with one
// record to the database file Path.
void AddNotesTable(const std::string& Path, const std::string& PictureBytes) {
    TOrqDataBase db(nullptr);
    db.SetDataBaseName(Path);
    db.SetExclusive(true);
    db.SetConnected(true);
    TOrqTable table(nullptr);
    table.SetDataBase(&db);
    table.SetTableName("notes");
    table.FieldDefs().Add("ID", ftInteger);
    table.FieldDefs().Add("Notes", ftMemo);
    table.FieldDefs().Add("Rich", ftFmtMemo);
    table.FieldDefs().Add("Picture", ftGraphic);
    table.FieldDefs().Add("Data", ftBlob);
    table.CreateTable();
    table.Open();
    table.Append();
    table.FieldByName("ID")->SetAsInteger(1);
    table.FieldByName("Notes")->SetAsString("first note");
    table.FieldByName("Rich")->SetAsString("{\\rtf1 rich}");
    table.FieldByName("Picture")->SetAsString(PictureBytes);
    table.Post();
}

// A small picture as BMP bytes.
std::string Picture(QColor Colour, int Size) {
    QImage image(Size, Size, QImage::Format_RGB32);
    image.fill(Colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return std::string(bytes.constData(), size_t(bytes.size()));
}

class TableDataForm : public TEditorTest {
protected:
    // The main window with File("t.orq") (20 items) open shared and the data window of Table.
    TTableDataForm& Open(const std::string& Table = "items") {
        Form();
        Ui.ScriptFileName(true, File("t.orq"));
        FForm->Openshared1->trigger();
        Settle();
        FForm->ShowTableWindow(Table);
        Settle();
        auto* window = dynamic_cast<TTableDataForm*>(FForm->FindTableWindow(Table));
        EXPECT_NE(window, nullptr);
        return *window;
    }
    static std::string Status(TTableDataForm& W, int Panel) {
        return (Panel == 0 ? W.StatusPanel0 : W.StatusPanel1)->text().toStdString();
    }
    static std::string Cell(TTableDataForm& W, int Row, int Column) {
        return W.GridModel().data(W.GridModel().index(Row, Column)).toString().toStdString();
    }
    static void SetCell(QTableWidget* Grid, int Row, int Column, const char* Text) {
        if (!Grid->item(Row, Column)) Grid->setItem(Row, Column, new QTableWidgetItem);
        Grid->item(Row, Column)->setText(Text);
    }
};

}  // namespace

TEST_F(TableDataForm, OpensWithItsPagesAndBrowsesWithTheNavigator) {
    MakeTestDatabase(File("t.orq"));
    TTableDataForm& w = Open();
    EXPECT_EQ(w.windowTitle(), "items");
    EXPECT_EQ(w.PageControl1->currentWidget(), w.TabSheet1);
    EXPECT_EQ(w.GridModel().rowCount(), 20);
    EXPECT_EQ(Status(w, 0), "Record 1 of 20");
    // NAME (30 characters) gets room for its display width, not just for the short names shown.
    EXPECT_GE(w.DBGrid1->columnWidth(1), 30 * w.DBGrid1->fontMetrics().horizontalAdvance('0'));
    EXPECT_EQ(w.cbIndexNames->count(), 2);
    EXPECT_EQ(w.cbIndexNames->currentText().toStdString(), w.Table().IndexName());
    EXPECT_EQ(w.stIndexFieldNames->text().toStdString(), w.Table().IndexFieldNames());
    EXPECT_TRUE(w.PageControl1->isTabEnabled(1));
    EXPECT_FALSE(w.cbRangeOn->isChecked());
    EXPECT_FALSE(w.cbFiltered->isChecked());
    EXPECT_FALSE(w.nbFirst->isEnabled());
    EXPECT_FALSE(w.nbPost->isEnabled());

    // The "&Table" menu stands in the main window's menu bar while the window is active.
    auto menuTitles = [&] {
        std::vector<std::string> titles;
        for (QAction* action : FForm->menuBar()->actions()) titles.push_back(action->text().toStdString());
        return titles;
    };
    EXPECT_EQ(menuTitles(), (std::vector<std::string>{"&File", "&Database", "&Table", "&Help"}));

    w.nbLast->trigger();
    EXPECT_EQ(Status(w, 0), "Record 20 of 20");
    EXPECT_EQ(w.DBGrid1->currentIndex().row(), 19);
    EXPECT_FALSE(w.nbNext->isEnabled());
    w.nbPrior->trigger();
    EXPECT_EQ(Status(w, 0), "Record 19 of 20");
    // Moving the grid's current cell moves the table.
    w.DBGrid1->setCurrentIndex(w.GridModel().index(4, 1));
    EXPECT_EQ(Status(w, 0), "Record 5 of 20");

    // Insert, type the values into the grid, post.
    w.nbInsert->trigger();
    EXPECT_EQ(w.GridModel().rowCount(), 21);
    EXPECT_TRUE(w.nbPost->isEnabled());
    const int row = w.GridModel().CurrentRow();
    EXPECT_TRUE(w.GridModel().setData(w.GridModel().index(row, 0), "100"));
    EXPECT_TRUE(w.GridModel().setData(w.GridModel().index(row, 1), "new item"));
    w.nbPost->trigger();
    EXPECT_EQ(w.GridModel().rowCount(), 21);
    EXPECT_EQ(Status(w, 0), "Record 21 of 21");
    // Edit and cancel.
    EXPECT_TRUE(w.GridModel().setData(w.GridModel().index(20, 1), "changed"));
    EXPECT_EQ(Cell(w, 20, 1), "changed");
    w.nbCancel->trigger();
    EXPECT_EQ(Cell(w, 20, 1), "new item");
    // A value typed into a cell editor that is still open is posted by the navigator's Post.
    w.DBGrid1->setCurrentIndex(w.GridModel().index(20, 1));
    w.DBGrid1->edit(w.GridModel().index(20, 1));
    auto* editor = w.DBGrid1->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("typed");
    w.nbPost->trigger();
    EXPECT_EQ(w.Table().State(), dsBrowse);
    EXPECT_EQ(Cell(w, 20, 1), "typed");
    EXPECT_EQ(w.Table().FieldByName("NAME")->AsString(), "typed");
    // Delete asks first.
    Ui.ScriptAnswer(mrCancel);
    w.nbDelete->trigger();
    EXPECT_EQ(w.GridModel().rowCount(), 21);
    Ui.ScriptAnswer(mrOk);
    w.nbDelete->trigger();
    EXPECT_EQ(w.GridModel().rowCount(), 20);
    EXPECT_EQ(CountRows(File("t.orq"), "items"), 20);
    EXPECT_TRUE(Exceptions().empty()) << Exceptions().front();

    // Closing the window takes its menu away.
    w.parentWidget()->close();
    Settle();
    EXPECT_EQ(menuTitles(), (std::vector<std::string>{"&File", "&Database", "&Help"}));
}

// A cell is chosen, then another process deletes the three records before it: the cell editor
// that F2 or a double-click opens, and the text typed into it, never reach another record. The
// edit goes to the record the row showed, or nothing changes and the rows are read again with a
// word to the user.
TEST_F(TableDataForm, AnEditAfterAnotherProcessDeletedRecordsNeverLandsOnAnotherRecord) {
    MakeTestDatabase(File("t.orq"));
    TTableDataForm& w = Open();
    FForm->ClientArea->subWindowList().back()->showMaximized();
    Settle();
    auto id = [&](int Row) { return std::stoi(Cell(w, Row, 0)); };
    const std::string path = File("t.orq");
    auto deleteInOtherProcess = [&](std::vector<int> Ids) {
        Child other([&](Child&) {
            TOrqDataBase db(nullptr);
            db.SetDataBaseName(path);
            db.SetConnected(true);
            TOrqTable table(nullptr);
            table.SetDataBase(&db);
            table.SetTableName("items");
            table.Open();
            for (int Id : Ids) {
                if (!table.FindKey({Variant(Id)})) return 1;
                table.Delete();
            }
            return 0;
        });
        ASSERT_EQ(other.Wait(), 0);
    };
    // The stored names by Id, read by a connection of its own.
    auto stored = [&] {
        std::map<int, std::string> names;
        TOrqDataBase db(nullptr);
        db.SetDataBaseName(path);
        db.SetReadOnly(true);
        db.SetConnected(true);
        TOrqTable table(nullptr);
        table.SetDataBase(&db);
        table.SetTableName("items");
        table.Open();
        for (table.First(); !table.Eof(); table.Next())
            names[table.FieldByName("ID")->AsInteger()] = table.FieldByName("NAME")->AsString();
        return names;
    };
    // F2 opens the cell editor; after a double-click (which opens none) the first key typed does.
    struct TRoad {
        const char* Name;
        bool KeyOpens;  // the first key typed opens the editor
        std::function<void(const QModelIndex&)> Open;
    };
    const TRoad roads[] = {
        {"F2", false, [&](const QModelIndex&) { QTest::keyClick(w.DBGrid1, Qt::Key_F2); }},
        {"double-click", true,
         [&](const QModelIndex& Cell) {
             // Through the window system, as a user's two clicks come.
             QWidget* top = w.DBGrid1->window();
             const QPoint at = w.DBGrid1->viewport()->mapTo(top, w.DBGrid1->visualRect(Cell).center());
             QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {}, at);
         }},
    };
    for (const TRoad& road : roads) {
        SCOPED_TRACE(road.Name);
        const QModelIndex cell = w.GridModel().index(3, 1);
        QTest::mouseClick(w.DBGrid1->viewport(), Qt::LeftButton, {}, w.DBGrid1->visualRect(cell).center());
        Settle();
        ASSERT_EQ(w.DBGrid1->currentIndex().row(), 3);
        const int shown = id(3);
        deleteInOtherProcess({id(0), id(1), id(2)});
        const std::map<int, std::string> before = stored();
        const size_t messages = Messages().size();

        road.Open(cell);
        Settle();
        const QString typed = QString("typed after ") + road.Name;
        auto openEditor = [&]() -> QLineEdit* {
            auto* editor = w.DBGrid1->viewport()->findChild<QLineEdit*>();
            return editor && editor->isVisible() ? editor : nullptr;
        };
        QLineEdit* editor = openEditor();
        if (editor) {
            editor->selectAll();
        } else if (road.KeyOpens) {
            // The first key opens the editor and goes into it; a refused edit takes the key too
            // (in the program the message box comes before any further key).
            QTest::keyClick(w.DBGrid1, typed[0].toLatin1());
            Settle();
            if ((editor = openEditor())) editor->clear();
        }
        if (editor) {
            QTest::keyClicks(editor, typed);
            QTest::keyClick(editor, Qt::Key_Return);
        }
        if (w.Table().State() != dsBrowse) w.nbPost->trigger();
        Settle();
        std::map<int, std::string> after = stored();
        if (after[shown].find("typed after") == std::string::npos) {
            // Nothing changed: the rows were read again and the user was told.
            EXPECT_EQ(after, before);
            EXPECT_GT(Messages().size(), messages);
            EXPECT_EQ(w.GridModel().rowCount(), int(after.size()));
            EXPECT_EQ(id(0), after.begin()->first);
        }
        for (auto& [key, name] : after)
            if (key != shown) EXPECT_EQ(name, before.at(key)) << "record " << key << " was changed";
        EXPECT_TRUE(Exceptions().empty()) << Exceptions().front();
    }
}

TEST_F(TableDataForm, StatusPanelsTakeTheWidthTheirTextNeeds) {
    // A table of tens of thousands of rows in a database with a long name: "Record n of m" and
    // the main window's name panel grow with their text instead of cutting it.
    TTestDatabaseOptions options;
    options.Rows = 20000;
    const std::string path = File("a-database-with-a-rather-long-file-name.orq");
    MakeTestDatabase(path, options);
    TMainEditorForm& form = Form();
    form.OpenDatabase(path, false, false);
    form.ShowTableWindow("items");
    auto& w = *dynamic_cast<TTableDataForm*>(form.FindTableWindow("items"));
    w.nbLast->trigger();
    Settle();
    EXPECT_EQ(Status(w, 0), "Record 20000 of 20000");
    EXPECT_EQ(Clipped(*w.StatusPanel0->parentWidget()), std::vector<std::string>{});
    EXPECT_EQ(Clipped(*form.StatusBar1), std::vector<std::string>{});
    EXPECT_EQ(form.StatusPanels[0]->text().toStdString(), "a-database-with-a-rather-long-file-name.orq");
}

TEST_F(TableDataForm, IndexRangeAndKeySearch) {
    MakeTestDatabase(File("t.orq"));
    TTableDataForm& w = Open();
    w.cbIndexNames->setCurrentText("PK");
    emit w.cbIndexNames->activated(w.cbIndexNames->currentIndex());
    EXPECT_EQ(w.stIndexFieldNames->text().toStdString(), "ID");

    // The range 5 to 9: five records, the first of them current.
    w.DBGrid1->setCurrentIndex(w.GridModel().index(12, 0));
    Answer([&](QDialog& Dialog) {
        auto& range = static_cast<TRangeForm&>(Dialog);
        EXPECT_EQ(range.windowTitle(), "Set Table Range");
        EXPECT_EQ(range.sgRange->rowCount(), 2);
        EXPECT_EQ(range.sgRange->item(0, 1)->text(), "Range Start");
        EXPECT_EQ(range.sgRange->item(1, 0)->text(), "ID");
        SetCell(range.sgRange, 1, 1, "5");
        SetCell(range.sgRange, 1, 2, "9");
        Press(Dialog, "BitBtn1");
        EXPECT_EQ(w.GridModel().rowCount(), 5);
        return Press(Dialog, "BitBtn2");
    });
    w.btnRange->click();
    EXPECT_TRUE(w.cbRangeOn->isChecked());
    EXPECT_EQ(w.GridModel().rowCount(), 5);
    EXPECT_EQ(Cell(w, 0, 0), "5");
    EXPECT_EQ(Cell(w, 4, 0), "9");
    EXPECT_EQ(Status(w, 0), "Record 1 of 5");

    // Opening the dialog again shows the bounds and drops the range; the grid follows at once and
    // stands on the first record, not on a row of the range that is gone.
    w.DBGrid1->setCurrentIndex(w.GridModel().index(3, 0));
    EXPECT_EQ(Status(w, 0), "Record 4 of 5");
    Answer([&](QDialog& Dialog) {
        auto& range = static_cast<TRangeForm&>(Dialog);
        EXPECT_EQ(range.sgRange->item(1, 1)->text(), "5");
        EXPECT_EQ(range.sgRange->item(1, 2)->text(), "9");
        EXPECT_EQ(w.GridModel().rowCount(), 20);
        EXPECT_EQ(w.DBGrid1->currentIndex().row(), 0);
        return Press(Dialog, "BitBtn2");
    });
    w.btnRange->click();
    EXPECT_FALSE(w.cbRangeOn->isChecked());
    EXPECT_EQ(w.GridModel().rowCount(), 20);
    EXPECT_EQ(Status(w, 0), "Record 1 of 20");
    EXPECT_EQ(w.DBGrid1->currentIndex().row(), 0);

    // Unticking "Range Active" drops the range with its bounds; ticking it again gives a range
    // without bounds.
    w.cbRangeOn->setChecked(true);
    EXPECT_TRUE(w.Table().RangeOn());
    EXPECT_EQ(w.GridModel().rowCount(), 20);
    w.cbRangeOn->setChecked(false);
    EXPECT_FALSE(w.Table().RangeOn());

    // A value the key field cannot take stops the Apply with the field's error; Close leaves the
    // key-edit state.
    Answer([&](QDialog& Dialog) {
        auto& range = static_cast<TRangeForm&>(Dialog);
        SetCell(range.sgRange, 1, 1, "five");
        Press(Dialog, "BitBtn1");
        EXPECT_EQ(Exceptions().size(), 1u);
        return Press(Dialog, "BitBtn2");
    });
    w.btnRange->click();
    EXPECT_EQ(w.Table().State(), dsBrowse);
    EXPECT_EQ(w.GridModel().rowCount(), 20);

    // Key search: exact finds 7; exact misses 70 and stays; nearest finds the next name.
    Answer([&](QDialog& Dialog) {
        auto& key = static_cast<TKeyForm&>(Dialog);
        EXPECT_EQ(key.windowTitle(), "Set Table Key");
        EXPECT_TRUE(key.rbFindExact->isChecked());
        SetCell(key.sgRange, 1, 1, "7");
        Press(Dialog, "BitBtn1");
        EXPECT_EQ(w.DBGrid1->currentIndex().row(), 6);
        SetCell(key.sgRange, 1, 1, "70");
        Press(Dialog, "BitBtn1");
        return Press(Dialog, "BitBtn2");
    });
    w.BitBtn1->click();
    EXPECT_EQ(Status(w, 0), "Record 7 of 20");
    EXPECT_EQ(w.Table().State(), dsBrowse);

    w.cbIndexNames->setCurrentText("ixName");
    emit w.cbIndexNames->activated(w.cbIndexNames->currentIndex());
    EXPECT_EQ(w.stIndexFieldNames->text().toStdString(), "NAME");
    EXPECT_EQ(Status(w, 0), "Record 1 of 20");
    Answer([&](QDialog& Dialog) {
        auto& key = static_cast<TKeyForm&>(Dialog);
        EXPECT_EQ(key.sgRange->item(1, 0)->text(), "NAME");
        SetCell(key.sgRange, 1, 1, "item 5");
        key.rbFindNearest->setChecked(true);
        Press(Dialog, "BitBtn1");
        return Press(Dialog, "BitBtn2");
    });
    w.BitBtn1->click();
    const std::string found = Cell(w, w.DBGrid1->currentIndex().row(), 1);
    EXPECT_GE(found, "item 5");
    EXPECT_EQ(found, w.Table().FieldByName("NAME")->AsString());
    EXPECT_EQ(Exceptions().size(), 1u);
}

TEST_F(TableDataForm, FilterWithItsTimingText) {
    MakeTestDatabase(File("t.orq"));
    TTableDataForm& w = Open();
    w.PageControl1->setCurrentWidget(w.TabSheet3);
    w.ebFilter->setText("ID > 15");
    // The text counts only once the edit is left.
    EXPECT_EQ(w.Table().Filter(), "");
    w.ebFilterExit();
    EXPECT_EQ(w.Table().Filter(), "ID > 15");
    w.cbFiltered->setChecked(true);
    EXPECT_EQ(w.GridModel().rowCount(), 5);
    EXPECT_EQ(Cell(w, 0, 0), "16");
    const std::string timing = Status(w, 1);
    EXPECT_EQ(timing.rfind("Filter active ", 0), 0u) << timing;
    EXPECT_EQ(timing.substr(timing.size() - 2), "ms");
    EXPECT_EQ(Status(w, 0), "Record 1 of 5");
    // Scrolling clears the timing text.
    w.nbNext->trigger();
    EXPECT_EQ(Status(w, 1), "");
    w.cbFiltered->setChecked(false);
    EXPECT_EQ(w.GridModel().rowCount(), 20);
    EXPECT_EQ(Status(w, 1), "");

    // Options go to the table one by one.
    w.cbCaseInsens->setChecked(true);
    EXPECT_TRUE(w.Table().FilterOptions().Contains(foCaseInsensitive));
    EXPECT_FALSE(w.Table().FilterOptions().Contains(foNoPartialCompare));
    w.cbNoPartial->setChecked(true);
    w.cbCaseInsens->setChecked(false);
    EXPECT_FALSE(w.Table().FilterOptions().Contains(foCaseInsensitive));
    EXPECT_TRUE(w.Table().FilterOptions().Contains(foNoPartialCompare));

    // A filter that does not evaluate is reported and stays off.
    w.ebFilter->setText("ID >");
    w.ebFilterExit();
    w.cbFiltered->setChecked(true);
    EXPECT_EQ(Exceptions().size(), 1u);
    EXPECT_FALSE(w.cbFiltered->isChecked());
    EXPECT_EQ(w.GridModel().rowCount(), 20);
}

TEST_F(TableDataForm, EmptyTableAsksFirstAndCloseAsksAboutAnUnpostedEdit) {
    MakeTestDatabase(File("t.orq"));
    TTableDataForm& w = Open();
    Ui.ScriptAnswer(mrNo);
    w.Emptytable1->trigger();
    EXPECT_EQ(Messages().back(), "Do you want to delete every record of the table items?");
    EXPECT_EQ(w.GridModel().rowCount(), 20);

    // Close with an unposted edit: No discards it.
    EXPECT_TRUE(w.GridModel().setData(w.GridModel().index(2, 1), "discarded"));
    Ui.ScriptAnswer(mrNo);
    w.parentWidget()->close();
    Settle();
    EXPECT_EQ(Messages().back(), "The table has been modified but not saved. Do you want to save changes?");
    EXPECT_EQ(FForm->FindTableWindow("items"), nullptr);

    // Yes posts it; a post that fails (a repeated key) keeps the window and the edit.
    FForm->ShowTableWindow("items");
    auto* again = dynamic_cast<TTableDataForm*>(FForm->FindTableWindow("items"));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(Cell(*again, 2, 1), "discarded");
    EXPECT_TRUE(again->GridModel().setData(again->GridModel().index(2, 0), "4"));
    Ui.ScriptAnswer(mrYes);
    again->parentWidget()->close();
    Settle();
    EXPECT_EQ(FForm->FindTableWindow("items"), again);
    EXPECT_EQ(Exceptions().size(), 1u);
    EXPECT_EQ(again->Table().State(), dsEdit);
    // Closing the database stops there too: the window and its edit stay, and so does the database.
    Ui.ScriptAnswer(mrYes);
    FForm->Close1->trigger();
    Settle();
    ASSERT_EQ(Exceptions().size(), 3u);
    EXPECT_EQ(Exceptions()[2], "The table window items could not be closed");
    EXPECT_TRUE(FForm->IsDatabaseOpen());
    EXPECT_EQ(FForm->FindTableWindow("items"), again);
    EXPECT_EQ(again->Table().State(), dsEdit);
    EXPECT_TRUE(again->GridModel().setData(again->GridModel().index(2, 0), "300"));
    Ui.ScriptAnswer(mrYes);
    again->parentWidget()->close();
    Settle();
    EXPECT_EQ(FForm->FindTableWindow("items"), nullptr);

    FForm->ShowTableWindow("items");
    auto* third = dynamic_cast<TTableDataForm*>(FForm->FindTableWindow("items"));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(Cell(*third, 19, 0), "300");
    Ui.ScriptAnswer(mrYes);
    third->Emptytable1->trigger();
    EXPECT_EQ(third->GridModel().rowCount(), 0);
    EXPECT_EQ(Status(*third, 0), "Record 0 of 0");
    EXPECT_EQ(CountRows(File("t.orq"), "items"), 0);
}

// A schema statement in the SQL window on the shared database while a data window has an edit
// not yet posted: the statement is refused with the table named, and the window keeps its table
// and the edit, which then posts; with the window closed the statement runs.
TEST_F(TableDataForm, SchemaStatementsLeaveAnOpenDataWindowAndItsEditAlone) {
    MakeTestDatabase(File("t.orq"));
    TTableDataForm& w = Open();
    ASSERT_TRUE(w.GridModel().setData(w.GridModel().index(2, 1), "kept"));
    TQueryForm* query = FForm->ShowQueryWindow("");
    auto run = [&](const std::string& Sql) {
        query->SqlLines().SetText(Sql);
        query->SpeedButton2->click();
        Settle();
    };
    for (const char* sql : {"ALTER TABLE items ADD EXTRA INTEGER", "DROP TABLE items"}) {
        SCOPED_TRACE(sql);
        Ui.ClearLog();
        run(sql);
        ASSERT_EQ(Exceptions().size(), 1u);
        EXPECT_NE(Exceptions()[0].find("The table items is in use"), std::string::npos) << Exceptions()[0];
        ASSERT_TRUE(w.Table().Active());
        EXPECT_EQ(w.Table().State(), dsEdit);
        EXPECT_EQ(Cell(w, 2, 1), "kept");
    }
    w.nbPost->trigger();
    EXPECT_EQ(w.Table().State(), dsBrowse);
    w.parentWidget()->close();
    Settle();
    Ui.ClearLog();
    run("ALTER TABLE items ADD EXTRA INTEGER");
    EXPECT_TRUE(Exceptions().empty());
    FForm->ShowTableWindow("items");
    auto* again = dynamic_cast<TTableDataForm*>(FForm->FindTableWindow("items"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GridModel().columnCount(), 3);
    EXPECT_EQ(Cell(*again, 2, 1), "kept");
}

// Statements of the SQL window that change a table a data window shows: the window shows the
// change at once; a window with an edit pending keeps it, and its post goes to the record it edits.
TEST_F(TableDataForm, DataWindowsShowWhatTheSqlWindowChanged) {
    MakeTestDatabase(File("t.orq"));
    TTableDataForm& w = Open();
    w.DBGrid1->setCurrentIndex(w.GridModel().index(9, 1));
    ASSERT_EQ(Cell(w, 9, 0), "10");
    TQueryForm* query = FForm->ShowQueryWindow("");
    auto run = [&](const std::string& Sql) {
        query->SqlLines().SetText(Sql);
        query->SpeedButton2->click();
        Settle();
    };
    run("DELETE FROM items WHERE ID <= 5");
    EXPECT_EQ(w.GridModel().rowCount(), 15);
    EXPECT_EQ(Cell(w, 0, 0), "6");
    EXPECT_EQ(Status(w, 0), "Record 5 of 15") << "still on the record with ID 10";
    run("UPDATE items SET NAME = 'changed' WHERE ID = 12");
    EXPECT_EQ(Cell(w, 6, 1), "changed");
    // An edit of a live result is posted at once, and shows too.
    query->cbRequestLive->setChecked(true);
    run("SELECT * FROM items WHERE ID = 13");
    ASSERT_TRUE(query->ResultModel().setData(query->ResultModel().index(0, 1), "live", Qt::EditRole));
    EXPECT_EQ(Cell(w, 7, 1), "live");

    ASSERT_TRUE(w.GridModel().setData(w.GridModel().index(4, 1), "pending"));
    run("DELETE FROM items WHERE ID = 6");
    EXPECT_EQ(w.Table().State(), dsEdit);
    EXPECT_EQ(Cell(w, 4, 1), "pending");
    w.nbPost->trigger();
    EXPECT_TRUE(Exceptions().empty()) << Exceptions().front();
    w.nbRefresh->trigger();
    EXPECT_EQ(w.GridModel().rowCount(), 14);
    EXPECT_EQ(Cell(w, 3, 0), "10");
    EXPECT_EQ(Cell(w, 3, 1), "pending");
}

TEST_F(TableDataForm, TheFieldViewerOnMemoFormattedMemoAndImageFields) {
    MakeTestDatabase(File("t.orq"));
    const std::string red = Picture(Qt::red, 24);
    AddNotesTable(File("t.orq"), red);
    TTableDataForm& w = Open("notes");
    EXPECT_FALSE(w.PageControl1->isTabEnabled(1));  // no index: no Sort Order/Range page
    EXPECT_EQ(w.cbIndexNames->count(), 0);
    EXPECT_EQ(w.stIndexFieldNames->text(), "");
    EXPECT_EQ(Cell(w, 0, 1), "(MEMO)");

    // A numeric cell: nothing opens.
    w.DBGrid1->setCurrentIndex(w.GridModel().index(0, 0));
    w.DBGrid1DblClick();

    // The memo: caption, page, Save enabled by a change; Cancel at the close question keeps the
    // viewer, No restores the stored text.
    w.DBGrid1->setCurrentIndex(w.GridModel().index(0, 1));
    Answer([&](QDialog& Dialog) {
        auto& viewer = static_cast<TBlobForm&>(Dialog);
        EXPECT_EQ(viewer.windowTitle(), "Viewing field [Notes] as Plain memo");
        EXPECT_EQ(viewer.PageControl1->currentWidget(), viewer.MemoSheet);
        EXPECT_EQ(viewer.DBRichEdit1->toPlainText(), "first note");
        EXPECT_FALSE(viewer.SaveBtn->isEnabled());
        viewer.DBRichEdit1->setPlainText("second note");
        EXPECT_TRUE(viewer.SaveBtn->isEnabled());
        EXPECT_EQ(w.Table().State(), dsEdit);
        Ui.ScriptAnswer(mrCancel);
        Press(Dialog, "BitBtn1");
        EXPECT_EQ(Messages().back(), "Save changes to field Notes?");
        EXPECT_EQ(w.Table().State(), dsEdit);
        Ui.ScriptAnswer(mrNo);
        return Press(Dialog, "BitBtn1");
    });
    w.DBGrid1DblClick();
    EXPECT_EQ(w.Table().State(), dsBrowse);
    EXPECT_EQ(w.Table().FieldByName("Notes")->AsString(), "first note");

    // Yes at the question posts the new text.
    Answer([&](QDialog& Dialog) {
        auto& viewer = static_cast<TBlobForm&>(Dialog);
        viewer.DBRichEdit1->setPlainText("third note");
        Ui.ScriptAnswer(mrYes);
        return Press(Dialog, "BitBtn1");
    });
    w.DBGrid1DblClick();
    EXPECT_EQ(w.Table().State(), dsBrowse);

    // The formatted memo shows its stored text.
    w.DBGrid1->setCurrentIndex(w.GridModel().index(0, 2));
    Answer([&](QDialog& Dialog) {
        auto& viewer = static_cast<TBlobForm&>(Dialog);
        EXPECT_EQ(viewer.windowTitle(), "Viewing field [Rich] as Formatted memo");
        EXPECT_EQ(viewer.DBRichEdit1->toPlainText(), "{\\rtf1 rich}");
        return Press(Dialog, "BitBtn1");
    });
    w.DBGrid1DblClick();

    // The image: the stored picture; Open loads a .bmp into the record (edit state, Save
    // enabled), Save posts it.
    const std::string blue = Picture(Qt::blue, 32);
    WriteAll(File("blue.bmp"), blue);
    w.DBGrid1->setCurrentIndex(w.GridModel().index(0, 3));
    Answer([&](QDialog& Dialog) {
        auto& viewer = static_cast<TBlobForm&>(Dialog);
        EXPECT_EQ(viewer.windowTitle(), "Viewing field [Picture] as Image");
        EXPECT_EQ(viewer.PageControl1->currentWidget(), viewer.ImageSheet);
        EXPECT_EQ(viewer.DBImage1->pixmap().size(), QSize(24, 24));
        EXPECT_EQ(viewer.DBImage1->pixmap().toImage().pixelColor(3, 3), QColor(Qt::red));
        Ui.ScriptFileName(true, File("blue.bmp"));
        viewer.OpenBtn->click();
        EXPECT_EQ(Ui.FileDialogs().back().Filter, "Image files (*.bmp)|*.bmp");
        EXPECT_EQ(w.Table().State(), dsEdit);
        EXPECT_TRUE(viewer.SaveBtn->isEnabled());
        EXPECT_EQ(viewer.DBImage1->pixmap().size(), QSize(32, 32));
        viewer.SaveBtn->click();
        EXPECT_FALSE(viewer.SaveBtn->isEnabled());
        return Press(Dialog, "BitBtn1");
    });
    w.DBGrid1DblClick();
    EXPECT_EQ(w.Table().State(), dsBrowse);

    // Copy puts the picture on the clipboard; Paste stores the clipboard's picture, and the cancel
    // button takes it back.
    Answer([&](QDialog& Dialog) {
        auto& viewer = static_cast<TBlobForm&>(Dialog);
        viewer.CopyBtn->click();
        EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(32, 32));
        QImage green(8, 8, QImage::Format_RGB32);
        green.fill(Qt::green);
        QGuiApplication::clipboard()->setImage(green);
        viewer.PasteBtn->click();
        EXPECT_EQ(viewer.DBImage1->pixmap().size(), QSize(8, 8));
        EXPECT_EQ(w.Table().State(), dsEdit);
        EXPECT_TRUE(viewer.SaveBtn->isEnabled());
        return Press(Dialog, "BitBtn2");
    });
    w.DBGrid1DblClick();
    EXPECT_EQ(w.Table().State(), dsBrowse);
    EXPECT_EQ(w.Table().FieldByName("Picture")->AsString(), blue);
    EXPECT_TRUE(Exceptions().empty()) << Exceptions().front();

    // A plain blob is no field for the viewer: the error names it and no viewer shows.
    w.DBGrid1->setCurrentIndex(w.GridModel().index(0, 4));
    emit w.DBGrid1->doubleClicked(w.GridModel().index(0, 4));
    ASSERT_EQ(Exceptions().size(), 1u);
    EXPECT_NE(Exceptions()[0].find("Data is not a valid field to display in this viewer"), std::string::npos)
        << Exceptions()[0];

    // What was saved is on disk, read by another connection.
    TOrqDataBase db(nullptr);
    db.SetDataBaseName(File("t.orq"));
    db.SetReadOnly(true);
    db.SetConnected(true);
    TOrqTable table(nullptr);
    table.SetDataBase(&db);
    table.SetTableName("notes");
    table.Open();
    EXPECT_EQ(table.FieldByName("Notes")->AsString(), "third note");
    EXPECT_EQ(table.FieldByName("Picture")->AsString(), blue);
}
