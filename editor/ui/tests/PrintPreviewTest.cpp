// The whole-table print through the editor's windows on a table of many pages: File / Print on a
// table data window, the question answered Yes, the preview on its first page while the others
// are made with progress and Cancel, every page reached, and Cancel between two pages ending the
// run with no file left and the editor usable. The preview's screenshots are kept.
//
// The long form (OSTRA_LONG_TESTS=1) prints a table of 1,000,000 records and reports the time to
// the first page, the peak resident memory of the print (held below 1 GB in a build without the
// address sanitizer), the time the pages take, the longest page and how soon Cancel is answered;
// make its database on a disk folder (TMPDIR).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBrowser>
#include <QToolButton>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "editor/core/PrintPipeline.h"
#include "editor/ui/frmBrowserWnd.h"
#include "editor/ui/frmTableData.h"
#include "editor/ui/tests/support/EditorFixture.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "host/DateTime.h"
#include "host/db/Field.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"
#include "testsupport/HeapBytes.h"  // OSTRA_ASAN

using namespace ostra;
using namespace ostra::test;

namespace {

// Makes the database Path with the table "orders" of Rows records (ID, CUSTOMER, NAME, AMOUNT,
// ODATE; primary index on ID).
void MakeOrdersDatabase(const std::string& Path, int Rows) {
    TOrqDataBase db(nullptr);
    db.SetDataBaseName(Path);
    db.CreateDatabase();
    db.SetExclusive(true);
    db.SetConnected(true);
    TOrqTable table(nullptr);
    table.SetDataBase(&db);
    table.SetTableName("orders");
    table.FieldDefs().Add("ID", ftInteger);
    table.FieldDefs().Add("CUSTOMER", ftString, 30);
    table.FieldDefs().Add("NAME", ftString, 40);
    table.FieldDefs().Add("AMOUNT", ftCurrency);
    table.FieldDefs().Add("ODATE", ftDate);
    table.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
    table.CreateTable();
    table.Open();
    TField* id = table.FieldByName("ID");
    TField* customer = table.FieldByName("CUSTOMER");
    TField* name = table.FieldByName("NAME");
    TField* amount = table.FieldByName("AMOUNT");
    TField* date = table.FieldByName("ODATE");
    const TDateTime first = EncodeDate(2001, 1, 1);
    db.StartTransaction();
    for (int i = 1; i <= Rows; ++i) {
        table.Append();
        id->SetAsInteger(i);
        customer->SetAsString("customer " + std::to_string(i * 7919 % 10007));
        name->SetAsString("order " + std::to_string(i));
        amount->SetAsFloat(i % 100000 / 100.0);
        date->SetAsDateTime(first + i % 9000);
        table.Post();
        if (i % 100000 == 0) {
            db.Commit();
            db.StartTransaction();
        }
    }
    db.Commit();
}

// The process's peak resident memory since the last ResetPeakMemory, in MB.
int64_t PeakMemoryMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) / 1024;
    return -1;
}
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double Seconds(std::chrono::steady_clock::time_point Since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

class PrintPreview : public TEditorTest {
protected:
    void SetUp() override {
        TEditorTest::SetUp();
        Rows = LongTests() ? 1000000 : 3 * CPacketSliceRows + 500;
        Pages = (Rows + CPacketSliceRows - 1) / CPacketSliceRows;
        // The stylesheet beside the program; the print files in a folder of the test's own.
        std::filesystem::copy_file(std::filesystem::path(OSTRA_EDITOR_PROGRAM).parent_path() / "datadisp1.xsl",
                                   File("datadisp1.xsl"));
        std::filesystem::create_directory(File("tmp"));
        const char* old = std::getenv("TMPDIR");
        FOldTemp = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("TMPDIR", File("tmp").c_str(), 1);
    }
    void TearDown() override {
        FOldTemp ? setenv("TMPDIR", FOldTemp->c_str(), 1) : unsetenv("TMPDIR");
        TEditorTest::TearDown();
    }
    // The main window with the orders database open and its table data window active, on its
    // third record.
    TTableDataForm& OpenOrders() {
        const auto start = std::chrono::steady_clock::now();
        MakeOrdersDatabase(File("orders.orq"), Rows);
        if (LongTests()) std::printf("[ figures ] %d records made in %.1f s\n", Rows, Seconds(start));
        Form().OpenDatabase(File("orders.orq"), false, false);
        FForm->ShowTableWindow("orders");
        Settle();
        auto* window = dynamic_cast<TTableDataForm*>(FForm->FindTableWindow("orders"));
        EXPECT_NE(window, nullptr);
        window->Table().First();
        window->Table().MoveBy(2);
        return *window;
    }
    bool TempFolderEmpty() const { return std::filesystem::is_empty(File("tmp")); }
    static std::string Shown(TWebBrowserForm& Preview) { return Preview.WebBrowser1->toPlainText().toStdString(); }
    static bool Holds(TWebBrowserForm& Preview, int Order) {
        return Shown(Preview).find("order " + std::to_string(Order) + "\n") != std::string::npos;
    }
    // Lets the preview make its pages until Done, or until it has made them all.
    static void RunUntil(TWebBrowserForm& Preview, const std::function<bool()>& Done) {
        while (!Done() && Preview.Preparing()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    int Rows = 0, Pages = 0;

private:
    std::optional<std::string> FOldTemp;
};

}  // namespace

TEST_F(PrintPreview, AWholeTableShowsItsFirstPageAtOnceAndTheOthersAsTheyAreMade) {
    TTableDataForm& window = OpenOrders();
    std::chrono::steady_clock::time_point start;
    Ui.ScriptAnswer(mrYes);
    Answer([&](QDialog& Dialog) {
        auto& preview = dynamic_cast<TWebBrowserForm&>(Dialog);
        const double firstPage = Seconds(start);
        const int64_t firstPageMemory = PeakMemoryMB();
        preview.show();
        // The first page alone, with the progress of the others, Cancel, and Print waiting.
        EXPECT_EQ(preview.CurrentPage(), 0);
        EXPECT_TRUE(Holds(preview, 1));
        EXPECT_TRUE(Holds(preview, CPacketSliceRows));
        EXPECT_FALSE(Holds(preview, CPacketSliceRows + 1));
        EXPECT_TRUE(preview.Preparing());
        EXPECT_TRUE(preview.lblProgress->isVisible());
        EXPECT_TRUE(preview.btnCancel->isVisible());
        EXPECT_FALSE(preview.BitBtn1->isEnabled());
        RunUntil(preview, [&] { return preview.sePage->maximum() >= 3; });
        SaveShot(preview, "PrintPreviewPreparing");
        // An optimised build can make the short table's last page in the same turn of the event
        // loop as its third; the progress is only shown while pages are still coming.
        if (preview.Preparing()) {
            EXPECT_EQ(preview.lblProgress->text().toStdString(),
                      "Preparing: " + QLocale(QLocale::English).toString(preview.sePage->maximum() * CPacketSliceRows).toStdString() +
                          " of " + QLocale(QLocale::English).toString(Rows).toStdString() + " records");
            EXPECT_EQ(preview.lblPageCount->text().toStdString(), "of " + std::to_string(preview.sePage->maximum()) + " so far");
            EXPECT_GT(preview.ProgressBar1->value(), 0);
        }
        EXPECT_EQ(Clipped(preview), std::vector<std::string>{});

        // A page made while the others are still coming: the next thousand records.
        preview.btnNextPage->click();
        EXPECT_EQ(preview.CurrentPage(), 1);
        EXPECT_TRUE(Holds(preview, CPacketSliceRows + 1));
        EXPECT_FALSE(Holds(preview, 1));

        RunUntil(preview, [&] { return !preview.Preparing(); });
        const double allPages = Seconds(start);
        EXPECT_EQ(preview.sePage->maximum(), Pages);
        EXPECT_EQ(preview.lblPageCount->text().toStdString(), "of " + QLocale(QLocale::English).toString(Pages).toStdString());
        EXPECT_FALSE(preview.lblProgress->isVisible());
        EXPECT_FALSE(preview.btnCancel->isVisible());
        EXPECT_TRUE(preview.BitBtn1->isEnabled());
        SaveShot(preview, "PrintPreviewPages");
        EXPECT_EQ(Clipped(preview), std::vector<std::string>{});
        preview.sePage->setValue(Pages);
        EXPECT_EQ(preview.CurrentPage(), Pages - 1);
        EXPECT_TRUE(Holds(preview, Rows));
        EXPECT_FALSE(preview.btnNextPage->isEnabled());
        if (LongTests()) {
            std::printf("[ figures ] first page after %.2f s (peak %lld MB); all %d pages after %.1f s; peak %lld MB\n",
                        firstPage, static_cast<long long>(firstPageMemory), Pages, allPages,
                        static_cast<long long>(PeakMemoryMB()));
#if !OSTRA_ASAN  // the sanitizer's shadow and quarantine would count as the print's
            EXPECT_LT(PeakMemoryMB(), 1024);
#endif
        }
        return int(QDialog::Rejected);
    });
    ResetPeakMemory();
    start = std::chrono::steady_clock::now();
    FForm->Print1->trigger();
    ASSERT_TRUE(Exceptions().empty()) << Exceptions().front();
    EXPECT_EQ(Messages(), std::vector<std::string>{CPrintLargeQuestion});
    EXPECT_TRUE(TempFolderEmpty());
    // The table is back on its record, and its window hears it again.
    EXPECT_EQ(window.Table().FieldByName("ID")->AsInteger(), 3);
    EXPECT_FALSE(window.Table().ControlsDisabled());
}

TEST_F(PrintPreview, CancelWhilePagesAreMadeEndsTheRunAndLeavesTheEditorUsable) {
    TTableDataForm& window = OpenOrders();
    std::chrono::steady_clock::time_point asked;
    double longestPage = 0;
    Ui.ScriptAnswer(mrYes);
    Answer([&](QDialog& Dialog) {
        auto& preview = dynamic_cast<TWebBrowserForm&>(Dialog);
        preview.show();
        // The slowest page bounds how long a Cancel waits.
        auto last = std::chrono::steady_clock::now();
        RunUntil(preview, [&] {
            longestPage = std::max(longestPage, Seconds(last));
            last = std::chrono::steady_clock::now();
            return preview.sePage->maximum() >= 2;
        });
        EXPECT_TRUE(preview.Preparing());
        // Cancel clicked from outside the event loop, at a moment the loop does not choose: it is
        // answered once the page being made is done.
        QEventLoop loop;
        QObject::connect(&preview, &QDialog::finished, &loop, &QEventLoop::quit);
        std::thread user([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(LongTests() ? 2000 : 20));
            asked = std::chrono::steady_clock::now();
            QMetaObject::invokeMethod(preview.btnCancel, "click", Qt::QueuedConnection);
        });
        loop.exec();
        user.join();
        EXPECT_FALSE(preview.Preparing());
        EXPECT_LT(preview.sePage->maximum(), Pages) << "cancelled before the last page";
        return preview.result();
    });
    FForm->Print1->trigger();
    const double answered = Seconds(asked);
    ASSERT_TRUE(Exceptions().empty()) << Exceptions().front();
    EXPECT_EQ(Messages(), std::vector<std::string>{CPrintLargeQuestion});
    EXPECT_TRUE(TempFolderEmpty());
    EXPECT_EQ(window.Table().FieldByName("ID")->AsInteger(), 3);
    EXPECT_FALSE(window.Table().ControlsDisabled());
    EXPECT_FALSE(FForm->Busy());
    if (LongTests())
        std::printf("[ figures ] Cancel answered after %.3f s (the run ended, its files deleted); longest page %.3f s\n",
                    answered, longestPage);

    // The editor goes on: the grid moves, and the next print runs.
    window.Table().Last();
    EXPECT_EQ(window.Table().FieldByName("ID")->AsInteger(), Rows);
    Ui.ScriptAnswer(mrYes);
    Answer([&](QDialog& Dialog) {
        EXPECT_TRUE(Holds(dynamic_cast<TWebBrowserForm&>(Dialog), 1));
        return int(QDialog::Rejected);
    });
    FForm->Print1->trigger();
    EXPECT_TRUE(Exceptions().empty());
    EXPECT_TRUE(TempFolderEmpty());
    EXPECT_EQ(window.Table().FieldByName("ID")->AsInteger(), Rows);
}
