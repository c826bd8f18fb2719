// The maintenance commands on a real database of 50,000 rows: copy (names, the overwrite
// question, refusals), rebuild with the progress panel live and the user's input shut out, the
// database lock seen by another process, transactions, the log viewer (a bounded view of a log of
// any size) and the about box.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>
#include <QTest>
#include <QToolBar>
#include <filesystem>

#include "editor/core/MainEditorRules.h"
#include "editor/ui/frmLogViewer.h"
#include "editor/ui/tests/support/EditorFixture.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "engine/storage/orqLogger.h"
#include "host/StringList.h"
#include "host/db/Field.h"
#include "host/ui/QtText.h"
#include "platform/File.h"

using namespace ostra;
using namespace ostra::test;

namespace {

constexpr int CRows = 50000;

class MaintenanceCommands : public TEditorTest {
protected:
    // The 50,000-row database is made once and copied for each test.
    static void SetUpTestSuite() {
        Shared = new TempDir;
        MakeTestDatabase(Shared->File("big.orq"), [] {
            TTestDatabaseOptions options;
            options.Rows = CRows;
            return options;
        }());
    }
    static void TearDownTestSuite() {
        delete Shared;
        Shared = nullptr;
    }
    void SetUp() override {
        TEditorTest::SetUp();
        std::filesystem::copy_file(Shared->File("big.orq"), File("big.orq"));
    }
    void Open(const std::string& Path, bool Exclusive) {
        Ui.ScriptFileName(true, Path);
        (Exclusive ? FForm->Open1 : FForm->Openshared1)->trigger();
        Settle();
        ASSERT_TRUE(FForm->IsDatabaseOpen());
    }
    static TempDir* Shared;
};
TempDir* MaintenanceCommands::Shared = nullptr;

}  // namespace

TEST_F(MaintenanceCommands, CopyGoesBesideTheDatabaseAsksBeforeOverwritingAndRefusesAnEmptyName) {
    TMainEditorForm& form = Form();
    Open(File("big.orq"), false);
    const size_t before = Messages().size();
    // Cancel, an empty and a blank name: nothing is copied; the empty names are refused.
    Ui.ScriptInput(false);
    form.Copydatabase1->trigger();
    Ui.ScriptInput(true, "");
    form.Copydatabase1->trigger();
    Ui.ScriptInput(true, "   ");
    form.Copydatabase1->trigger();
    EXPECT_EQ(Exceptions(), std::vector<std::string>(2, "Enter a name for the copy of the database"));
    EXPECT_EQ(Messages().size(), before);
    ASSERT_EQ(Ui.Inputs().size(), 3u);
    EXPECT_EQ(Ui.Inputs()[0].Caption, "Copy database");
    EXPECT_EQ(Ui.Inputs()[0].Prompt, "Enter a new name for the database");

    // A bare name goes to the database's folder, as it is (no extension added).
    Ui.ScriptInput(true, "backup");
    form.Copydatabase1->trigger();
    EXPECT_EQ(Messages().back(), "The database was successfully copied");
    EXPECT_EQ(CountRows(File("backup"), "items"), CRows);

    // An existing file: No copies nothing and says nothing; Yes replaces it.
    WriteAll(File("old.orq"), "not a database");
    Ui.ScriptInput(true, "old.orq");
    Ui.ScriptAnswer(mrNo);
    const size_t asked = Messages().size() + 1;
    form.Copydatabase1->trigger();
    EXPECT_EQ(Messages().size(), asked);
    EXPECT_EQ(Messages().back(), "The file " + File("old.orq") + " exists. Overwrite existing file?");
    EXPECT_EQ(ReadAll(File("old.orq")), "not a database");
    Ui.ScriptInput(true, File("old.orq"));
    Ui.ScriptAnswer(mrYes);
    form.Copydatabase1->trigger();
    EXPECT_EQ(Messages().back(), "The database was successfully copied");
    EXPECT_EQ(CountRows(File("old.orq"), "items"), CRows);

    // Onto itself: the engine refuses; no success message, the database intact.
    Ui.ScriptInput(true, "big.orq");
    Ui.ScriptAnswer(mrYes);
    const size_t question = Messages().size() + 1;
    form.Copydatabase1->trigger();
    EXPECT_EQ(Messages().size(), question);
    EXPECT_EQ(Exceptions().size(), 3u);
    EXPECT_TRUE(form.IsDatabaseOpen());
    EXPECT_FALSE(form.Busy());
    EXPECT_TRUE(form.menuBar()->isEnabled());
}

TEST_F(MaintenanceCommands, RebuildShowsLiveProgressWithTheUsersInputShutOut) {
    TMainEditorForm& form = Form();
    Open(File("big.orq"), true);
    form.Rebuilddatabase1->trigger();
    EXPECT_EQ(Messages().back(), "Cannot rebuild a connected database");
    EXPECT_TRUE(Ui.FileDialogs().size() == 1u);  // only the open's
    form.Close1->trigger();
    Settle();

    // While the rebuild runs, a timer looks at the window each time the progress handler lets
    // events through, and tries to close the window.
    struct TSample {
        bool Panel, Status, Menus, Tools, Children;
        QString Label;
        int Bar;
    };
    std::vector<TSample> samples;
    bool closeRefused = true;
    QTimer sampler;
    sampler.setInterval(0);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (!form.pnlProgress->isVisible()) return;
        samples.push_back({form.pnlProgress->isVisible(), form.StatusBar1->isVisible(), form.menuBar()->isEnabled(),
                           form.ToolBar1->isEnabled(), form.ClientArea->isEnabled(), form.lblProgress->text(),
                           form.ProgressBar1->value()});
        if (samples.size() == 1) closeRefused = !form.close();
    });
    sampler.start();
    Ui.ScriptFileName(true, File("big.orq"));
    form.Rebuilddatabase1->trigger();
    sampler.stop();

    ASSERT_FALSE(samples.empty());
    EXPECT_TRUE(closeRefused);
    EXPECT_TRUE(form.isVisible());
    const QRegularExpression percent("^\\d+%$");
    int last = 0;
    for (const TSample& s : samples) {
        EXPECT_FALSE(s.Status);
        EXPECT_FALSE(s.Menus || s.Tools || s.Children);
        if (!s.Label.isEmpty()) {
            EXPECT_TRUE(percent.match(s.Label).hasMatch()) << s.Label.toStdString();
        }
        last = std::max(last, s.Bar);
    }
    EXPECT_GT(last, 0);
    EXPECT_EQ(form.lblProgressCaption->text(), "Rebuilding database ");
    // Afterwards: the status bar is back, the commands work again, and the data is whole.
    EXPECT_FALSE(form.pnlProgress->isVisible());
    EXPECT_TRUE(form.StatusBar1->isVisible());
    EXPECT_TRUE(form.menuBar()->isEnabled() && form.ToolBar1->isEnabled() && form.ClientArea->isEnabled());
    EXPECT_EQ(Messages().back(), "Database Rebuilt");
    EXPECT_TRUE(Exceptions().empty()) << Exceptions().front();
    EXPECT_FALSE(form.IsDatabaseOpen());
    EXPECT_EQ(form.DataBase().FileName(), File("big.orq"));
    EXPECT_EQ(CountRows(File("big.orq"), "items"), CRows);
    EXPECT_TRUE(platform::FileExists(File("big.orx")));

    // A rebuild that fails restores the status bar before the error is shown.
    Ui.ScriptFileName(true, File("missing.orq"));
    const size_t shown = Messages().size();
    form.Rebuilddatabase1->trigger();
    EXPECT_EQ(Exceptions().size(), 1u);
    EXPECT_EQ(Messages().size(), shown);
    EXPECT_FALSE(form.pnlProgress->isVisible());
    EXPECT_TRUE(form.StatusBar1->isVisible());
    EXPECT_TRUE(form.menuBar()->isEnabled());
}

// Esc while the rebuild's backup copy is made: the progress panel says that Esc cancels, the
// cancel is answered at the next report, no backup is left and the database is as it was.
TEST_F(MaintenanceCommands, EscDuringTheRebuildsBackupCopyCancelsItAtOnce) {
    std::filesystem::copy_file(File("big.orq"), File("esc.orq"));
    const std::string before = ReadAll(File("esc.orq"));
    TMainEditorForm& form = Form();
    int reports = 0, afterEsc = -1;
    bool hinted = false;
    QTimer sampler;
    sampler.setInterval(0);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (!form.pnlProgress->isVisible()) return;
        ++reports;
        if (afterEsc >= 0) {
            ++afterEsc;
            return;
        }
        hinted = form.lblProgressHint->isVisible();
        QTest::keyClick(&form, Qt::Key_Escape);
        afterEsc = 0;
    });
    sampler.start();
    Ui.ScriptFileName(true, File("esc.orq"));
    form.Rebuilddatabase1->trigger();
    sampler.stop();
    EXPECT_TRUE(hinted);
    EXPECT_GE(reports, 1);
    EXPECT_LE(afterEsc, 2) << "the cancel is heard at the next progress report";
    EXPECT_EQ(Messages().back(), SRebuildCancelled);
    EXPECT_TRUE(Exceptions().empty()) << Exceptions().front();
    EXPECT_FALSE(form.pnlProgress->isVisible());
    EXPECT_TRUE(form.StatusBar1->isVisible());
    EXPECT_FALSE(platform::FileExists(File("esc.orx")));
    EXPECT_EQ(ReadAll(File("esc.orq")), before);
}

TEST_F(MaintenanceCommands, LockAndTransactionsAreTheEnginesAndTheirMessagesFollowSuccess) {
    TMainEditorForm& form = Form();
    Open(File("big.orq"), false);
    // Another process finds the database locked while the editor holds the lock, and free after.
    auto otherCanLock = [this] {
        Child other([this](Child&) {
            TOrqDataBase db(nullptr);
            db.SetDataBaseName(File("big.orq"));
            db.SetLockRetryMaximum(2);
            db.SetLockRetryInterval(10);
            db.SetConnected(true);
            try {
                db.SetLocked(true);
            } catch (const std::exception&) {
                return 1;
            }
            db.SetLocked(false);
            return 0;
        });
        return other.Wait() == 0;
    };
    form.LockDatabase1->trigger();
    EXPECT_TRUE(form.DataBase().Locked());
    EXPECT_FALSE(otherCanLock());
    form.UnlockDatabase1->trigger();
    EXPECT_FALSE(form.DataBase().Locked());
    EXPECT_TRUE(otherCanLock());

    // Rollback takes a delete of 1,000 rows back; Commit keeps an insert.
    auto items = std::make_unique<TOrqTable>(nullptr);
    items->SetDataBase(&form.DataBase());
    items->SetTableName("items");
    items->Open();
    form.StartTransaction1->trigger();
    form.Database1->aboutToShow();
    EXPECT_TRUE(form.InTransaction1->isChecked());
    items->First();
    for (int i = 0; i < 1000; ++i) items->Delete();
    form.Rollback1->trigger();
    EXPECT_EQ(Messages().back(), "Transaction canceled");
    EXPECT_EQ(items->RecordCount(), CRows);
    form.StartTransaction1->trigger();
    items->Append();
    items->FieldByName("ID")->SetAsInteger(CRows + 1);
    items->Post();
    form.Commit1->trigger();
    EXPECT_EQ(Messages().back(), "Transaction committed");
    items.reset();
    EXPECT_EQ(CountRows(File("big.orq"), "items"), CRows + 1);
    // Without a transaction the engine refuses and no message follows.
    const size_t shown = Messages().size();
    form.Commit1->trigger();
    EXPECT_EQ(Messages().size(), shown);
    EXPECT_EQ(Exceptions().size(), 1u);
    form.Database1->aboutToShow();
    EXPECT_FALSE(form.InTransaction1->isChecked());

    // The log viewer lists the engine's log (the refused commit is in it); the about box its version.
    Answer([](QDialog& Dialog) {
        auto* log = Dialog.findChild<QPlainTextEdit*>("pmLog");
        EXPECT_FALSE(log->toPlainText().isEmpty());
        EXPECT_TRUE(log->isReadOnly());
        return Press(Dialog, "BitBtn1");
    });
    form.ViewLog->trigger();
    form.About1->trigger();
    EXPECT_EQ(Messages().back().substr(0, Messages().back().find('\n')), "Ostra Database Engine V 1.43.02");

    // Properties of a closed database show nothing.
    form.Close1->trigger();
    form.Properties2->trigger();
}

// View Log shows a bounded tail of the log in one step, whatever the log holds: with its line
// limit switched off and 60,000 lines in it, the viewer holds the newest lines and a first line
// saying that earlier ones are not shown; a log within its limit is shown whole.
TEST_F(MaintenanceCommands, ViewLogShowsTheNewestLinesOfALogOfAnySize) {
    TMainEditorForm& form = Form();
    TDBLogger& log = *GDBLogger();
    const int32_t limit = log.MaxLogItemCount();
    log.Clear();
    log.SetMaxLogItemCount(0);
    TStringList lines;
    for (int i = 1; i <= 60000; ++i) lines.Add("line " + std::to_string(i));
    log.AddLines(lines);
    std::vector<std::string> shown;
    const auto look = [&](QDialog& Dialog) {
        auto* pane = Dialog.findChild<QPlainTextEdit*>("pmLog");
        shown.clear();
        for (const QString& line : pane->toPlainText().split('\n')) shown.push_back(FromQString(line));
        return Press(Dialog, "BitBtn1");
    };
    Answer([&](QDialog& Dialog) {
        SaveShot(Dialog, "ViewLogNewestLines");
        return look(Dialog);
    });
    form.ViewLog->trigger();
    log.SetMaxLogItemCount(limit);
    ASSERT_EQ(shown.size(), size_t(TLogViewerForm::MaxLines) + 1);
    EXPECT_EQ(shown.front(), "(Earlier lines of the log are not shown.)");
    EXPECT_EQ(shown[1], "line " + std::to_string(60000 - TLogViewerForm::MaxLines + 1));
    EXPECT_EQ(shown.back(), "line 60000");

    // Within its limit (the limit set again trims it) the log is shown whole, oldest first.
    ASSERT_EQ(log.LogCount(), limit - 1);
    Answer(look);
    form.ViewLog->trigger();
    ASSERT_EQ(shown.size(), size_t(limit - 1));
    EXPECT_EQ(shown.front(), "line " + std::to_string(60000 - limit + 2));
    EXPECT_EQ(shown.back(), "line 60000");
}
