// The main window on real database files: the enabling of its commands and the status panels
// after each open mode and after close, the Database window's buttons per mode, the open, create
// and close flows with their questions, the first logon of a new secured database, the
// recent-files list, the start dialog, and the help of each window.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>

#include "editor/core/UEditorDataStore.h"
#include "editor/ui/frmDBProperties.h"
#include "editor/ui/frmOpenedDB.h"
#include "editor/ui/frmSelectDB.h"
#include "editor/ui/frmTableData.h"
#include "editor/ui/tests/support/EditorFixture.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqSecurityManager.h"
#include "engine/components/orqTable.h"
#include "host/db/Field.h"
#include "host/ui/QtUIServices.h"
#include "platform/File.h"

using namespace ostra;
using namespace ostra::test;

namespace {

class MainEditorForm : public TEditorTest {
protected:
    // Opens Path through the open command of the mode (0 shared, 1 exclusive, 2 read-only).
    void OpenThrough(int Mode, const std::string& Path) {
        Ui.ScriptFileName(true, Path);
        QAction* command[] = {FForm->Openshared1, FForm->Open1, FForm->Openreadonly1};
        command[Mode]->trigger();
        Settle();
    }
    // The properties dialog in create mode answered with Name and optional keys.
    void CreateStep(const std::string& Name, bool Encrypt = false, const std::string& Key = "",
                    const std::string& Check = "") {
        Answer([=](QDialog& Dialog) {
            auto& form = static_cast<TDBPropertiesForm&>(Dialog);
            form.ebDBName->setText(QString::fromStdString(Name));
            if (Encrypt) form.cbEncryption->click();
            form.ebMasterKey1->setText(QString::fromStdString(Key));
            form.ebMasterKey2->setText(QString::fromStdString(Check));
            return Press(Dialog, "btnCreate");
        });
    }
    TOpenDataBaseForm* DbWindow() const { return FForm->FindDatabaseWindow(); }
    std::string Panel(int I) const { return FForm->StatusPanels[I]->text().toStdString(); }
};

// What a mode enables: Lock, Unlock, Import, transactions | Properties, Close, Queries | Security,
// Manage groups, password and privileges | Database window New, Delete/Restructure/Rename | panels.
struct TModeCase {
    const char* Name;
    int Mode;
    bool Secured;
    bool Writable, Open, Security, ManageGroups, SecurityViews, New, Delete;
    const char *Panel2, *Panel3, *Panel4;
};

}  // namespace

TEST_F(MainEditorForm, EnablingAndStatusFollowEachOpenModeAndClose) {
    MakeTestDatabase(File("plain.orq"), WithTables({"extra"}));
    MakeTestDatabase(File("secured.orq"), SecuredWithKey("secret1"));
    const TModeCase cases[] = {
        {"shared", 0, false, true, true, false, false, false, true, false, "Shared", "Read/Write", ""},
        {"exclusive", 1, false, true, true, false, false, false, true, true, "Exclusive", "Read/Write", ""},
        {"read-only", 2, false, false, true, false, false, false, false, false, "Shared", "Read only", ""},
        {"secured, no edit-groups", 1, true, true, true, true, false, true, true, true, "Exclusive", "Read/Write",
         CClerk},
    };
    TMainEditorForm& form = Form();
    // At start: nothing open, an empty name and "Not connected".
    EXPECT_EQ(Panel(0), "");
    EXPECT_EQ(Panel(1), "Not connected");
    EXPECT_FALSE(form.btnClose->isEnabled());
    for (const TModeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Secured) Ui.ScriptLogin(true, "secret1", CClerk, CClerkPassword);
        const std::string path = File(c.Secured ? "secured.orq" : "plain.orq");
        OpenThrough(c.Mode, path);
        ASSERT_TRUE(form.IsDatabaseOpen()) << (Exceptions().empty() ? "" : Exceptions().back());
        for (QAction* action : {form.LockDatabase1, form.UnlockDatabase1, form.StartTransaction1, form.Commit1,
                                form.Rollback1, form.InTransaction1})
            EXPECT_EQ(action->isEnabled(), c.Writable) << action->objectName().toStdString();
        EXPECT_EQ(form.ImportData1->isEnabled(), c.Writable);
        EXPECT_EQ(form.Properties2->isEnabled(), c.Open);
        EXPECT_EQ(form.btnClose->isEnabled(), c.Open);
        EXPECT_EQ(form.btnSQL->isEnabled(), c.Open);
        EXPECT_EQ(form.DatabaseSecurity1->isEnabled(), c.Security);
        EXPECT_EQ(form.ManageGroupsandUsers1->isEnabled(), c.ManageGroups);
        EXPECT_EQ(form.ChangeLogonPasswrd1->isEnabled(), c.SecurityViews);
        EXPECT_EQ(form.ViewCurrentPrivileges1->isEnabled(), c.SecurityViews);
        // Always enabled.
        for (QAction* action : {form.Copydatabase1, form.Rebuilddatabase1, form.ViewLog, form.Open1, form.Newdatabase1,
                                form.Print1, form.Exit1, form.About1})
            EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
        EXPECT_EQ(Panel(0), c.Secured ? "secured.orq" : "plain.orq");
        EXPECT_EQ(Panel(1), "Connected");
        EXPECT_EQ(Panel(2), c.Panel2);
        EXPECT_EQ(Panel(3), c.Panel3);
        EXPECT_EQ(Panel(4), c.Panel4);
        EXPECT_EQ(form.windowTitle().toStdString(), std::string("Ostra: ") + (c.Secured ? "secured.orq" : "plain.orq"));

        // Exactly one Database window, at the corner, listing the user tables; its buttons by mode.
        ASSERT_EQ(form.ClientArea->subWindowList().size(), 1);
        TOpenDataBaseForm* window = DbWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->parentWidget()->pos(), QPoint(20, 20));
        EXPECT_EQ(window->btnNew->isEnabled(), c.New);
        for (QPushButton* button : {window->btnDelete, window->btnRestructure, window->btnRename})
            EXPECT_EQ(button->isEnabled(), c.Delete) << button->objectName().toStdString();
        for (QPushButton* button : {window->btnOpen, window->btnViewStructure, window->btnClose}) {
            EXPECT_TRUE(button->isEnabled());
            EXPECT_TRUE(button->isVisible());
        }
        EXPECT_EQ(window->ListView1->count(), c.Secured ? 1 : 2);
        EXPECT_EQ(window->SelectedTable(), c.Secured ? "items" : "extra");

        // Close: the Database window goes, the name stays, the other panels are empty.
        form.btnClose->click();
        Settle();
        EXPECT_FALSE(form.IsDatabaseOpen());
        EXPECT_TRUE(form.ClientArea->subWindowList().isEmpty());
        for (QAction* action : {form.LockDatabase1, form.StartTransaction1, form.Properties2, form.InTransaction1})
            EXPECT_FALSE(action->isEnabled());
        EXPECT_FALSE(form.btnClose->isEnabled());
        EXPECT_FALSE(form.btnSQL->isEnabled());
        EXPECT_FALSE(form.DatabaseSecurity1->isEnabled());
        EXPECT_FALSE(form.ManageGroupsandUsers1->isEnabled());
        EXPECT_EQ(Panel(0), c.Secured ? "secured.orq" : "plain.orq");
        EXPECT_EQ(Panel(1), "Not connected");
        EXPECT_EQ(Panel(2) + Panel(3) + Panel(4), "");
        EXPECT_EQ(form.windowTitle().toStdString(), std::string("Ostra: ") + (c.Secured ? "secured.orq" : "plain.orq"));
    }
    EXPECT_TRUE(Exceptions().empty()) << Exceptions().front();
}

TEST_F(MainEditorForm, CreateProposesTheNameAsksBeforeOverwritingAndChecksKeysBeforeClosing) {
    TMainEditorForm& form = Form();
    // A new database "sales": the save dialog proposes sales.orq; the database opens with its window.
    Answer([](QDialog& Dialog) {
        auto& dialog = static_cast<TDBPropertiesForm&>(Dialog);
        // Just opened: every control enabled, encryption unticked, empty keys, "Create".
        for (QWidget* control : std::initializer_list<QWidget*>{dialog.ebDBName, dialog.ebOwner, dialog.cbDefaultSort,
                                                                dialog.cbEncryption, dialog.cbPasswordAccess,
                                                                dialog.ebMasterKey1, dialog.ebMasterKey2})
            EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
        EXPECT_FALSE(dialog.cbEncryption->isChecked());
        EXPECT_EQ(dialog.btnCreate->text(), "Create");
        EXPECT_EQ(dialog.cbDefaultSort->currentText(), "ANSI sort order");
        EXPECT_EQ(dialog.ebVersion->text(), "1.43.02");
        // Ticking and unticking encryption leaves the keys and user management disabled and empty.
        dialog.cbEncryption->click();
        EXPECT_TRUE(dialog.ebMasterKey1->isEnabled());
        EXPECT_EQ(dialog.ebMasterKey1->text(), "");
        dialog.ebMasterKey1->setText("typed");
        dialog.cbEncryption->click();
        EXPECT_FALSE(dialog.cbPasswordAccess->isEnabled());
        EXPECT_FALSE(dialog.ebMasterKey2->isEnabled());
        EXPECT_EQ(dialog.ebMasterKey1->text() + dialog.ebMasterKey2->text(), "");
        dialog.ebDBName->setText("sales");
        return Press(Dialog, "btnCreate");
    });
    Ui.ScriptFileName(true, File("sales.orq"));
    form.Newdatabase1->trigger();
    Settle();
    ASSERT_EQ(Ui.FileDialogs().size(), 1u);
    EXPECT_EQ(Ui.FileDialogs()[0].FileName, "sales.orq");  // the proposal
    ASSERT_TRUE(form.IsDatabaseOpen()) << (Exceptions().empty() ? "" : Exceptions().back());
    EXPECT_FALSE(form.DataBase().UseEncryption());
    EXPECT_NE(DbWindow(), nullptr);
    EXPECT_EQ(form.windowTitle(), "Ostra: sales.orq");
    EXPECT_EQ(form.RecentFiles().front().Path, File("sales.orq"));

    // Overwrite declined: the open database stays open and untouched.
    MakeTestDatabase(File("other.orq"));
    const std::string before = ReadAll(File("other.orq"));
    CreateStep("other");
    Ui.ScriptFileName(true, File("other.orq"));
    Ui.ScriptAnswer(mrNo);
    form.Newdatabase1->trigger();
    Settle();
    EXPECT_EQ(Messages().back(), "The database " + File("other.orq") + " already exists. Overwrite existing database?");
    EXPECT_TRUE(form.IsDatabaseOpen());
    EXPECT_EQ(form.DataBase().DataBaseName(), "sales.orq");
    EXPECT_EQ(ReadAll(File("other.orq")), before);

    // A key the engine refuses (too short for an encrypted database) is refused before the open
    // database is closed: it stays open, and no file is made.
    CreateStep("short", true, "abc", "abc");
    Ui.ScriptFileName(true, File("short.orq"));
    form.Newdatabase1->trigger();
    Settle();
    ASSERT_EQ(Exceptions().size(), 1u);
    EXPECT_NE(Exceptions()[0].find("abc is not a valid value (min. length 4, max. length 100)"), std::string::npos)
        << Exceptions()[0];
    EXPECT_TRUE(form.IsDatabaseOpen());
    EXPECT_NE(DbWindow(), nullptr);
    EXPECT_FALSE(platform::FileExists(File("short.orq")));

    // Different key and check values: the dialog refuses OK and stays; Cancel ends the command.
    Answer([](QDialog& Dialog) {
        auto& dialog = static_cast<TDBPropertiesForm&>(Dialog);
        dialog.cbEncryption->click();
        dialog.ebMasterKey1->setText("secret1");
        dialog.ebMasterKey2->setText("secret2");
        EXPECT_EQ(Press(Dialog, "btnCreate"), QDialog::Rejected);
        EXPECT_FALSE(Dialog.isHidden() && Dialog.result() == QDialog::Accepted);
        return Press(Dialog, "BitBtn2");
    });
    form.Newdatabase1->trigger();
    Settle();
    EXPECT_EQ(Messages().back(), "The master key/password values do not match");
    EXPECT_TRUE(form.IsDatabaseOpen());

    // An encrypted database with a good key: created, and its properties show the key masked.
    CreateStep("vault", true, "secret1", "secret1");
    Ui.ScriptFileName(true, File("vault.orq"));
    form.Newdatabase1->trigger();
    Settle();
    ASSERT_TRUE(form.IsDatabaseOpen());
    EXPECT_EQ(form.DataBase().DataBaseName(), "vault.orq");
    EXPECT_TRUE(form.DataBase().UseEncryption());
    Answer([](QDialog& Dialog) {
        auto& dialog = static_cast<TDBPropertiesForm&>(Dialog);
        EXPECT_EQ(dialog.btnCreate->text(), "Done");
        EXPECT_EQ(dialog.ebDBName->text(), "vault.orq");
        EXPECT_TRUE(dialog.cbEncryption->isChecked());
        for (QLineEdit* key : {dialog.ebMasterKey1, dialog.ebMasterKey2}) {
            EXPECT_EQ(key->text(), "secret1");
            EXPECT_EQ(key->echoMode(), QLineEdit::Password);
            EXPECT_FALSE(key->isEnabled());
        }
        for (QWidget* control : std::initializer_list<QWidget*>{dialog.ebDBName, dialog.ebOwner, dialog.cbDefaultSort,
                                                                dialog.cbEncryption, dialog.cbPasswordAccess})
            EXPECT_FALSE(control->isEnabled());
        return Press(Dialog, "btnCreate");
    });
    form.Properties2->trigger();
    EXPECT_EQ(Exceptions().size(), 1u);
}

TEST_F(MainEditorForm, TheFirstLogonOfANewSecuredDatabaseSetsTheAdministratorsPassword) {
    TMainEditorForm& form = Form();
    const std::string path = File("guarded.orq");
    // A secured database through the properties dialog: its key is masked while it is typed.
    Answer([](QDialog& Dialog) {
        auto& dialog = static_cast<TDBPropertiesForm&>(Dialog);
        dialog.ebDBName->setText("guarded");
        dialog.cbEncryption->click();
        for (QLineEdit* key : {dialog.ebMasterKey1, dialog.ebMasterKey2}) {
            EXPECT_EQ(key->echoMode(), QLineEdit::Password);
            key->setText("secret1");
        }
        dialog.cbPasswordAccess->click();
        return Press(Dialog, "btnCreate");
    });
    Ui.ScriptFileName(true, path);
    // The first logon: an empty password is refused with its reason and asked again; the next
    // one becomes the administrator's.
    Ui.ScriptLogin(true, "", C_AdministratorUser, "");
    Ui.ScriptLogin(true, "", C_AdministratorUser, "first-choice");
    form.Newdatabase1->trigger();
    Settle();
    ASSERT_TRUE(form.IsDatabaseOpen()) << (Exceptions().empty() ? "" : Exceptions().back());
    EXPECT_EQ(Ui.LoginRequests().size(), 2u);
    ASSERT_FALSE(Messages().empty());
    EXPECT_NE(Messages().back().find(SorqAdministratorPasswordEmpty), std::string::npos) << Messages().back();
    EXPECT_EQ(Panel(4), C_AdministratorUser);
    form.Close1->trigger();

    // Reopened: the built-in default and other passwords are refused, the chosen one logs on.
    Ui.ScriptLogin(true, "secret1", C_AdministratorUser, "plinth");
    Ui.ScriptLogin(false);
    OpenThrough(0, path);
    EXPECT_FALSE(form.IsDatabaseOpen());
    Ui.ScriptLogin(true, "secret1", C_AdministratorUser, "first-choice");
    OpenThrough(0, path);
    EXPECT_TRUE(form.IsDatabaseOpen()) << (Exceptions().empty() ? "" : Exceptions().back());
    EXPECT_EQ(Panel(4), C_AdministratorUser);
}

// A new secured database logged on first under another name than administrator: the error box
// (shown as the editor shows it, and saved as a screenshot) keeps the refusal's text and says that
// the first logon must be as administrator; the login is asked again and administrator gets in.
TEST_F(MainEditorForm, TheFirstLogonUnderAnotherNameSaysItMustBeAsAdministrator) {
    // The scripted services, but error boxes are the program's own Qt boxes.
    struct TErrorBoxesShown : THeadlessUIServices {
        int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) override {
            THeadlessUIServices::MessageDlg(Msg, DlgType, Buttons, HelpCtx);
            return DlgType == mtError ? TQtUIServices().MessageDlg(Msg, DlgType, Buttons, HelpCtx) : mrOk;
        }
    } ui;
    TUIServicesScope scope(ui);
    TMainEditorForm& form = Form();
    Answer([](QDialog& Dialog) {
        auto& dialog = static_cast<TDBPropertiesForm&>(Dialog);
        dialog.ebDBName->setText("fresh");
        dialog.cbEncryption->click();
        for (QLineEdit* key : {dialog.ebMasterKey1, dialog.ebMasterKey2}) key->setText("secret1");
        dialog.cbPasswordAccess->click();
        return Press(Dialog, "btnCreate");
    });
    std::string boxText;
    Answer([&](QDialog& Dialog) {
        auto& box = dynamic_cast<QMessageBox&>(Dialog);
        boxText = box.text().toStdString();
        box.show();
        Settle();
        std::printf("%s\n", SaveShot(box, "FirstLogonMustBeAsAdministrator").c_str());
        box.hide();
        return int(QMessageBox::AcceptRole);
    });
    ui.ScriptFileName(true, File("fresh.orq"));
    ui.ScriptLogin(true, "", "bob", "bobpw");
    ui.ScriptLogin(true, "", C_AdministratorUser, "first-choice");
    form.Newdatabase1->trigger();
    Settle();
    ASSERT_TRUE(form.IsDatabaseOpen());
    EXPECT_EQ(ui.LoginRequests().size(), 2u);
    EXPECT_NE(boxText.find("Bad user name or password"), std::string::npos) << boxText;
    EXPECT_NE(boxText.find(SorqFirstLogonAsAdministrator), std::string::npos) << boxText;
    EXPECT_EQ(Panel(4), C_AdministratorUser);
}

// A child window opened while another is maximised is maximised too, filling the client area at
// once; restored, it takes its own size inside the area. Both ways of opening one: a query window
// and a table data window.
TEST_F(MainEditorForm, ANewChildFollowsTheMaximisedState) {
    MakeTestDatabase(File("t.orq"));
    TMainEditorForm& form = Form();
    form.resize(900, 700);
    form.OpenDatabase(File("t.orq"), false, false);
    Settle();
    QMdiSubWindow* database = form.FindDatabaseWindow() ? qobject_cast<QMdiSubWindow*>(DbWindow()->parentWidget()) : nullptr;
    ASSERT_NE(database, nullptr);
    database->showMaximized();
    Settle();
    const QRect area = form.ClientArea->viewport()->rect();
    auto expectMaximised = [&](QWidget* Form, const char* What) {
        auto* child = qobject_cast<QMdiSubWindow*>(Form->parentWidget());
        ASSERT_NE(child, nullptr) << What;
        EXPECT_TRUE(child->isMaximized()) << What;
        EXPECT_EQ(child->geometry(), area) << What;
        EXPECT_EQ(form.ClientArea->activeSubWindow(), child) << What;
    };
    form.btnSQL->click();
    Settle();
    QWidget* query = form.ClientArea->activeSubWindow()->widget();
    expectMaximised(query, "query");
    std::printf("%s\n", SaveShot(form, "QueryWindowOpenedOverAMaximisedChild").c_str());
    form.ShowTableWindow("items");
    Settle();
    expectMaximised(form.FindTableWindow("items"), "table");
    // Restored: the window's own size, wholly inside the client area.
    auto* table = qobject_cast<QMdiSubWindow*>(form.FindTableWindow("items")->parentWidget());
    table->showNormal();
    Settle();
    EXPECT_FALSE(table->isMaximized());
    EXPECT_LT(table->width(), area.width());
    EXPECT_TRUE(area.contains(table->geometry()));
    EXPECT_TRUE(Exceptions().empty());
}

TEST_F(MainEditorForm, HelpOpensThePageOfTheWindowItIsAskedIn) {
    // The program's folder holds the built help pages, as a build folder and an install do.
    const std::filesystem::path built = std::filesystem::path(OSTRA_EDITOR_PROGRAM).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(built))
        if (entry.path().extension() == ".html") std::filesystem::copy_file(entry.path(), File(entry.path().filename()));
    MakeTestDatabase(File("t.orq"));
    TMainEditorForm& form = Form();
    form.OpenDatabase(File("t.orq"), false, false);
    form.ShowTableWindow("items");
    Settle();
    auto asked = [&] {
        EXPECT_FALSE(Ui.HelpCalls().empty());
        if (Ui.HelpCalls().empty()) return std::string();
        const auto& call = Ui.HelpCalls().back();
        return call.FileName.substr(call.FileName.rfind('/') + 1) + "#" + std::to_string(call.Context);
    };
    // The menu command and the toolbar button: the main window's topic.
    form.Orqhelp1->trigger();
    EXPECT_EQ(asked(), "ostraed.html#10");
    form.btnHelp->click();
    EXPECT_EQ(asked(), "ostraed.html#10");
    // F1: the page of the window around the focus.
    QTest::keyClick(form.ToolBar1, Qt::Key_F1);
    EXPECT_EQ(asked(), "ostraed.html#10");
    QTest::keyClick(dynamic_cast<TTableDataForm*>(form.FindTableWindow("items"))->DBGrid1, Qt::Key_F1);
    EXPECT_EQ(asked(), "ostraed-table.html#0");
    QTest::keyClick(DbWindow()->ListView1, Qt::Key_F1);
    EXPECT_EQ(asked(), "ostraed-database.html#0");
    Answer([&](QDialog& Dialog) {
        QTest::keyClick(static_cast<TDBPropertiesForm&>(Dialog).cbDefaultSort, Qt::Key_F1);
        EXPECT_EQ(asked(), "ostraed-properties.html#0");
        return Press(Dialog, "btnCreate");
    });
    form.Properties2->trigger();
    // A window without a page of its own, over the main window: the application's help file.
    QDialog other(&form);
    other.setObjectName("OrqPasswordDialog");
    QTest::keyClick(&other, Qt::Key_F1);
    EXPECT_EQ(asked(), "ostra.html#0");
    EXPECT_EQ(Ui.HelpCalls().size(), 7u);
    EXPECT_EQ(Exceptions(), std::vector<std::string>{});
}

TEST_F(MainEditorForm, AnActiveTransactionIsEndedBeforeAnotherDatabaseOpensOrTheWindowCloses) {
    MakeTestDatabase(File("a.orq"));
    MakeTestDatabase(File("b.orq"));
    TMainEditorForm& form = Form();
    OpenThrough(1, File("a.orq"));
    ASSERT_TRUE(form.IsDatabaseOpen());
    // Yes commits before b opens.
    form.StartTransaction1->trigger();
    {
        TOrqTable items(nullptr);
        items.SetDataBase(&form.DataBase());
        items.SetTableName("items");
        items.Open();
        items.Append();
        items.FieldByName("ID")->SetAsInteger(1000);
        items.Post();
    }
    form.Database1->aboutToShow();
    EXPECT_TRUE(form.InTransaction1->isChecked());
    Ui.ScriptAnswer(mrYes);
    OpenThrough(1, File("b.orq"));
    const std::vector<std::string> shown = Messages();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], "There is an active transaction. Do you want to commit the transaction?");
    EXPECT_EQ(shown.back(), "Transaction committed");
    EXPECT_EQ(form.DataBase().DataBaseName(), "b.orq");
    EXPECT_EQ(CountRows(File("a.orq"), "items"), 21);

    // No rolls back when the user closes the Database window; every window of the database goes.
    form.StartTransaction1->trigger();
    Ui.ScriptAnswer(mrNo);
    DbWindow()->parentWidget()->close();
    Settle();
    EXPECT_EQ(Messages().back(), "Transaction canceled");
    EXPECT_FALSE(form.IsDatabaseOpen());
    EXPECT_TRUE(form.ClientArea->subWindowList().isEmpty());
    form.Database1->aboutToShow();
    EXPECT_FALSE(form.InTransaction1->isChecked());
    EXPECT_TRUE(Exceptions().empty());
}

TEST_F(MainEditorForm, AFailedOpenLeavesNothingOpenAndTheListAsItWas) {
    TMainEditorForm& form = Form();
    OpenThrough(0, File("missing.orq"));
    ASSERT_EQ(Exceptions().size(), 1u);
    EXPECT_FALSE(form.IsDatabaseOpen());
    EXPECT_TRUE(form.ClientArea->subWindowList().isEmpty());
    EXPECT_TRUE(form.RecentFiles().empty());
    EXPECT_EQ(form.windowTitle(), "Ostra Database Utility");
    // A cancelled file dialog does nothing.
    Ui.ScriptFileName(false);
    form.Open1->trigger();
    EXPECT_EQ(Exceptions().size(), 1u);
}

TEST_F(MainEditorForm, RecentFilesReopenInTheRecordedModeAndAreSavedWhenTheWindowCloses) {
    for (const char* name : {"x.orq", "r.orq", "s.orq"}) MakeTestDatabase(File(name));
    TMainEditorForm& form = Form();
    EXPECT_FALSE(form.miRecentTop->isVisible());
    OpenThrough(1, File("x.orq"));
    OpenThrough(2, File("r.orq"));
    OpenThrough(0, File("s.orq"));
    form.Close1->trigger();
    Settle();
    EXPECT_TRUE(form.miRecentTop->isVisible());
    EXPECT_EQ(form.miRecent[0]->text().toStdString(), File("s.orq"));
    EXPECT_EQ(form.miRecent[2]->text().toStdString(), File("x.orq"));
    EXPECT_FALSE(form.miRecent[3]->isVisible());

    struct TReopen {
        int Item;
        bool Exclusive, ReadOnly;
    };
    for (const TReopen& r : {TReopen{2, true, false}, TReopen{2, false, true}, TReopen{2, false, false}}) {
        // Each reopen moves the entry to the top: item 2 walks through x, r, s in turn.
        const std::string path = form.RecentFiles()[r.Item].Path;
        form.miRecent[r.Item]->trigger();
        Settle();
        ASSERT_TRUE(form.IsDatabaseOpen()) << path;
        EXPECT_EQ(form.DataBase().FileName(), path);
        EXPECT_EQ(form.DataBase().Exclusive(), r.Exclusive) << path;
        EXPECT_EQ(form.DataBase().ReadOnly(), r.ReadOnly) << path;
        EXPECT_EQ(form.RecentFiles().front().Path, path);
    }

    // A recent file that is gone: the question, and Yes takes it off the menu.
    form.Close1->trigger();
    ASSERT_EQ(::unlink(File("r.orq").c_str()), 0);
    const int index = form.RecentFiles()[1].Path == File("r.orq") ? 1 : 2;
    ASSERT_EQ(form.RecentFiles()[index].Path, File("r.orq"));
    Ui.ScriptAnswer(mrYes);
    form.miRecent[index]->trigger();
    EXPECT_EQ(Messages().back(), "The file " + File("r.orq") + " cannot be found. Remove it from the menu?");
    EXPECT_EQ(form.RecentFiles().size(), 2u);
    EXPECT_FALSE(form.miRecent[2]->isVisible());

    CloseForm();
    EXPECT_EQ(ReadAll(File(COstraEdIni)),
              "[RECENTFILES]\r\n0.0=" + File("s.orq") + "\r\n1.4=" + File("x.orq") + "\r\n");
    EXPECT_TRUE(Exceptions().empty());
}

TEST_F(MainEditorForm, TheStartDialogOffersTheRecentFilesAndTheNewDatabaseCommand) {
    MakeTestDatabase(File("x.orq"));
    WriteAll(File(COstraEdIni), "[RECENTFILES]\n0.4=" + File("x.orq") + "\n1.0=" + File("gone.orq") + "\n");
    // A recent entry opens in its mode.
    Answer([this](QDialog& Dialog) {
        auto& start = static_cast<TSelectDBForm&>(Dialog);
        EXPECT_EQ(Dialog.windowTitle(), "Ostra");
        EXPECT_EQ(Dialog.parentWidget(), FForm.get());
        EXPECT_EQ(start.lbOpenList->count(), 3);
        EXPECT_EQ(start.lbOpenList->item(0)->text(), "More Files...");
        EXPECT_EQ(start.SelectedIndex(), 0);
        EXPECT_TRUE(start.rbOpenDB->isChecked());
        start.lbOpenList->setCurrentRow(1);
        return Press(Dialog, "btnOK");
    });
    TMainEditorForm& form = Form(true);
    ASSERT_TRUE(form.IsDatabaseOpen());
    EXPECT_TRUE(form.DataBase().Exclusive());
    CloseForm();

    // A deleted file: the warning names it, nothing opens. Then "Create a new database".
    Answer([](QDialog& Dialog) {
        static_cast<TSelectDBForm&>(Dialog).lbOpenList->setCurrentRow(2);
        return Press(Dialog, "btnOK");
    });
    TMainEditorForm& second = Form(true);
    EXPECT_EQ(Messages().back(), "The file " + File("gone.orq") + " cannot be found. ");
    EXPECT_FALSE(second.IsDatabaseOpen());
    CloseForm();

    Answer([](QDialog& Dialog) {
        auto& start = static_cast<TSelectDBForm&>(Dialog);
        start.rbNewDB->click();
        EXPECT_FALSE(start.lbOpenList->isEnabled());
        return Press(Dialog, "btnOK");
    });
    Answer([](QDialog& Dialog) {
        EXPECT_EQ(Dialog.objectName(), "DBPropertiesForm");
        return Press(Dialog, "BitBtn2");
    });
    TMainEditorForm& third = Form(true);
    EXPECT_FALSE(third.IsDatabaseOpen());
    EXPECT_TRUE(Exceptions().empty());
}

TEST_F(MainEditorForm, TheDatabaseWindowDeletesAndRenamesTablesWithItsChecks) {
    MakeTestDatabase(File("t.orq"), WithTables({"alpha", "beta"}));
    Form();
    TOpenDataBaseForm* window = nullptr;
    OpenThrough(1, File("t.orq"));
    window = DbWindow();
    ASSERT_EQ(window->ListView1->count(), 3);

    // Rename: Cancel and an empty name change nothing; 41 characters are refused; a good name renames.
    window->ListView1->setCurrentRow(0);  // alpha
    Ui.ScriptInput(false);
    window->btnRename->click();
    Ui.ScriptInput(true, "  ");
    window->btnRename->click();
    Ui.ScriptInput(true, std::string(41, 'n'));
    window->btnRename->click();
    Ui.ScriptInput(true, "gamma");
    window->btnRename->click();
    EXPECT_EQ(Exceptions(), (std::vector<std::string>{"Enter a new name for the table",
                                                      "The table name exceeds the maximum length of 40 characters."}));
    ASSERT_EQ(Ui.Inputs().size(), 4u);
    EXPECT_EQ(Ui.Inputs()[0].Caption, "Rename table");
    EXPECT_EQ(Ui.Inputs()[0].Prompt, "Enter a new name for the table - alpha");
    std::vector<std::string> names;
    for (int i = 0; i < window->ListView1->count(); ++i) names.push_back(window->ListView1->item(i)->text().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"beta", "gamma", "items"}));

    // Delete: No keeps the table; Yes deletes it and says so.
    window->ListView1->setCurrentRow(0);  // beta
    Ui.ScriptAnswer(mrNo);
    window->btnDelete->click();
    EXPECT_EQ(Messages().back(), "Confirm delete of the table - beta. All data will be lost");
    EXPECT_EQ(window->ListView1->count(), 3);
    Ui.ScriptAnswer(mrYes);
    window->btnDelete->click();
    EXPECT_EQ(Messages().back(), "The table beta has been deleted");
    EXPECT_EQ(window->ListView1->count(), 2);

    // In exclusive mode Restructure opens the structure editor (tested with its own tests).
    window->ListView1->setCurrentRow(0);
    Answer([](QDialog& Dialog) {
        EXPECT_EQ(Dialog.windowTitle().toStdString(), "Table Editor");
        return Press(Dialog, "BitBtn7");
    });
    window->btnRestructure->click();
    // Open Table shows the table's data window, once per table.
    window->btnOpen->click();
    window->btnOpen->click();
    QWidget* data = FForm->FindTableWindow(window->SelectedTable());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->windowTitle().toStdString(), window->SelectedTable());
    EXPECT_EQ(FForm->ClientArea->subWindowList().size(), 2);
}

TEST_F(MainEditorForm, DeleteAndRestructureNeedExclusiveAccess) {
    MakeTestDatabase(File("t.orq"));
    TMainEditorForm& form = Form();
    OpenThrough(0, File("t.orq"));
    TOpenDataBaseForm* window = DbWindow();
    ASSERT_NE(window, nullptr);
    Ui.ScriptAnswer(mrYes);
    EXPECT_THROW(window->btnDeleteClick(), Exception);
    try {
        window->btnRestructureClick();
        ADD_FAILURE() << "restructure of a shared database was not refused";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unable to restructure table - the table cannot be opened for exclusive access");
    }
    try {
        form.DeleteTableByName("items");
        ADD_FAILURE() << "delete in a shared database was not refused";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unable to delete table - the table cannot be opened for exclusive access");
    }
    EXPECT_EQ(CountRows(File("t.orq"), "items"), 20);
}

TEST_F(MainEditorForm, ThePickerReturnsATableOnlyThroughOpenTable) {
    MakeTestDatabase(File("t.orq"), WithTables({"alpha"}));
    TMainEditorForm& form = Form();
    OpenThrough(0, File("t.orq"));
    struct TPick {
        const char* How;
        std::function<int(QDialog&)> Step;
        bool Chosen;
    };
    const TPick picks[] = {
        {"close box", [](QDialog& Dialog) { Dialog.reject(); return Dialog.result(); }, false},
        {"Close database", [](QDialog& Dialog) { return Press(Dialog, "btnClose"); }, false},
        {"Open Table", [](QDialog& Dialog) {
             auto* list = Dialog.findChild<QListWidget*>("ListView1");
             list->setCurrentRow(1);
             // The structure buttons are hidden in the picker.
             for (const char* hidden : {"btnNew", "btnDelete", "btnViewStructure", "btnRestructure"})
                 EXPECT_TRUE(Dialog.findChild<QPushButton*>(hidden)->isHidden()) << hidden;
             return Press(Dialog, "btnOpen");
         }, true},
    };
    for (const TPick& pick : picks) {
        SCOPED_TRACE(pick.How);
        Answer(pick.Step);
        TOrqDataBase* db = reinterpret_cast<TOrqDataBase*>(1);
        std::string table = "before";
        EXPECT_EQ(form.PickTable(db, table), pick.Chosen);
        EXPECT_EQ(db, pick.Chosen ? &form.DataBase() : nullptr);
        EXPECT_EQ(table, pick.Chosen ? "items" : "before");
    }
    // The database stays open: the picker's "Close database" only closes the picker.
    EXPECT_TRUE(form.IsDatabaseOpen());
}

TEST_F(MainEditorForm, ExitEndsTheTransactionClosesTheDatabaseAndSavesTheRecentFiles) {
    MakeTestDatabase(File("a.orq"));
    TMainEditorForm& form = Form();
    // Print has nothing to print: no window of this version holds data.
    form.Print1->trigger();
    EXPECT_EQ(Messages().back(), "Cannot print the active window");
    form.File1->aboutToShow();
    EXPECT_FALSE(form.Print1->isEnabled());
    OpenThrough(1, File("a.orq"));
    form.StartTransaction1->trigger();
    Ui.ScriptAnswer(mrYes);
    form.Exit1->trigger();
    Settle();
    EXPECT_FALSE(form.isVisible());
    const std::vector<std::string> shown = Messages();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], "There is an active transaction. Do you want to commit the transaction?");
    EXPECT_EQ(shown.back(), "Transaction committed");
    EXPECT_FALSE(form.IsDatabaseOpen());
    EXPECT_EQ(ReadAll(File(COstraEdIni)), "[RECENTFILES]\r\n0.4=" + File("a.orq") + "\r\n");
    EXPECT_TRUE(Exceptions().empty());
}

TEST_F(MainEditorForm, ChildWindowsOpenInsideTheClientAreaWithRoomForTheirControls) {
    MakeTestDatabase(File("t.orq"));
    TMainEditorForm& form = Form();
    OpenThrough(0, File("t.orq"));
    form.ShowTableWindow("items");
    form.btnSQL->click();
    form.btnSQL->click();
    Settle();
    ASSERT_EQ(form.ClientArea->subWindowList().size(), 4);
    for (QMdiSubWindow* child : form.ClientArea->subWindowList()) {
        SCOPED_TRACE(child->widget()->objectName().toStdString());
        EXPECT_TRUE(form.ClientArea->viewport()->rect().contains(child->geometry()));
        child->widget()->show();
        EXPECT_EQ(Clipped(*child->widget()), std::vector<std::string>{});
    }
}
