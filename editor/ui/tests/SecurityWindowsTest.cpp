// The security windows driven as a user drives them, through the main window's menu on a secured
// database with the dialogs answered by the modal hook: users added with the password typed
// twice, privileges set per table and per field in the privileges dialog and then enforced by the
// engine in a second process logged on as a user of that group (a table of allowed and refused
// operations), the save question of a dialog closed with changes, the logged-on user's password
// change and read-only view. The privileges dialog's picture is kept in artefacts/screenshots/.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>

#include "editor/core/PrivilegeMgtRules.h"
#include "editor/ui/frmGroupMgt.h"
#include "editor/ui/frmListDialog.h"
#include "editor/ui/frmNewUser.h"
#include "editor/ui/frmObjPriv.h"
#include "editor/ui/frmPrivilegeMgt.h"
#include "editor/ui/tests/support/EditorFixture.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqSQL.h"
#include "engine/components/orqSecurityManager.h"
#include "engine/components/orqTable.h"
#include "engine/storage/orqErrors.h"
#include "host/StringList.h"
#include "host/db/Field.h"

using namespace ostra;
using namespace ostra::test;

namespace {

constexpr char CKey[] = "secret1";

// The row of the privileges dialog's object list for Type.
int PrivilegeRow(TObjectPrivilegeType Type) {
    for (size_t i = 0; i < CObjectPrivilegeRows.size(); ++i)
        if (CObjectPrivilegeRows[i] == Type) return int(i);
    return -1;
}

QListWidgetItem* ItemNamed(QListWidget* List, const char* Text) {
    const auto items = List->findItems(Text, Qt::MatchExactly);
    return items.isEmpty() ? nullptr : items.front();
}

// A connection of the user to Path in a process of its own; each operation's outcome ('A'
// allowed, 'R' refused with the privilege error, 'E' any other error) in order. Exit code 1 when the logon itself fails.
std::string OutcomesInAnotherProcess(const std::string& Path, const std::string& User, const std::string& Password,
                                     const std::vector<std::function<void(TOrqDataBase&)>>& Operations) {
    Child child([&](Child& Self) {
        TOrqDataBase db(nullptr);
        db.SetDataBaseName(Path);
        LogOnWith(db, User, Password, CKey);
        try {
            db.SetConnected(true);
        } catch (const std::exception&) {
            return 1;
        }
        for (const auto& operation : Operations) {
            try {
                operation(db);
                Self.Send('A');
            } catch (const EOrqDatabaseError& e) {
                // Refused by the privilege check; any other error is no outcome of the table.
                Self.Send(e.ErrorCode == C_PrivilegeErrorCode ? 'R' : 'E');
            } catch (const std::exception&) {
                Self.Send('E');
            }
        }
        return 0;
    });
    std::string outcomes;
    for (size_t i = 0; i < Operations.size(); ++i) outcomes += child.Receive();
    const int code = child.Wait();
    return code == 0 ? outcomes : "exit " + std::to_string(code);
}

void Sql(TOrqDataBase& Db, const std::string& Text, bool Select) {
    TOrqQuery query(nullptr);
    query.SetDatabase(&Db);
    query.SQL()->SetText(Text);
    if (Select) {
        query.Open();
        for (query.First(); !query.Eof(); query.Next())
            for (int i = 0; i < query.Fields().Count(); ++i) query.Fields()[i]->AsString();
    } else {
        query.ExecSQL();
    }
}

void ReadField(TOrqDataBase& Db, const std::string& Table, const std::string& Field) {
    TOrqTable table(nullptr);
    table.SetDataBase(&Db);
    table.SetTableName(Table);
    table.Open();
    if (!Field.empty()) table.FieldByName(Field)->AsString();
}

class SecurityWindows : public TEditorTest {
protected:
    // The secured test database (group "clerks" with user "bob"; tables "items" and "extra"),
    // open shared in the editor as User.
    TMainEditorForm& OpenAs(const std::string& User, const std::string& Password) {
        TTestDatabaseOptions options = SecuredWithKey(CKey);
        options.MoreTables = {"extra"};
        MakeTestDatabase(Path(), options);
        TMainEditorForm& form = Form();
        Ui.ScriptLogin(true, CKey, User, Password);
        form.OpenDatabase(Path(), false, false);
        EXPECT_TRUE(form.IsDatabaseOpen()) << (Exceptions().empty() ? "" : Exceptions().back());
        return form;
    }
    std::string Path() const { return File("secured.orq"); }
    // Ticks Type's row in the privileges dialog.
    static void Tick(TPrivilegeMgtForm& Dialog, TObjectPrivilegeType Type, bool On = true) {
        Dialog.lvObjPrivileges->topLevelItem(PrivilegeRow(Type))->setCheckState(0, On ? Qt::Checked : Qt::Unchecked);
    }
    // The field chooser answered by moving Field of the included fields back to the available.
    void AnswerExcluding(const char* Field) {
        Answer([Field](QDialog& Dialog) {
            auto& chooser = static_cast<TObjPrivForm&>(Dialog);
            EXPECT_EQ(chooser.DstList->count(), 2);
            EXPECT_FALSE(chooser.IncludeBtn->isEnabled());
            ItemNamed(chooser.DstList, Field)->setSelected(true);
            Press(Dialog, "ExcludeBtn");
            EXPECT_EQ(chooser.SrcList->count(), 1);
            EXPECT_TRUE(chooser.IncludeBtn->isEnabled());
            return Press(Dialog, "OKBtn");
        });
    }
};

}  // namespace

TEST_F(SecurityWindows, ScreenshotOfPrivilegesSetInTheDialogsAndEnforcedInAnotherProcess) {
    TMainEditorForm& form = OpenAs(C_AdministratorUser, CAdminPassword);
    ASSERT_TRUE(form.ManageGroupsandUsers1->isEnabled());
    Answer([&](QDialog& Dialog) {
        auto& groups = static_cast<TGroupMgtForm&>(Dialog);
        EXPECT_EQ(groups.lbGroups->currentItem()->text(), "administrators");
        EXPECT_EQ(groups.lbUsers->currentItem()->text(), "administrator");
        EXPECT_FALSE(groups.btnDeleteGroup->isEnabled());
        EXPECT_FALSE(groups.btnRenameGroup->isEnabled());
        EXPECT_TRUE(groups.btnViewGroup->isEnabled());
        groups.lbGroups->setCurrentRow(1);
        EXPECT_EQ(groups.lbUsers->currentItem()->text(), "bob");
        EXPECT_TRUE(groups.btnDeleteGroup->isEnabled());

        // A user added with two different passwords first: the dialog comes back as left.
        Answer([](QDialog& User) {
            auto& user = static_cast<TNewUserForm&>(User);
            EXPECT_EQ(user.windowTitle(), "Add new user");
            EXPECT_EQ(user.ebPassword1->echoMode(), QLineEdit::Password);
            EXPECT_EQ(user.ebUsername->maxLength(), 30);
            user.ebUsername->setText("carol");
            user.ebPassword1->setText("carolpw");
            user.ebPassword2->setText("carolpx");
            return Press(User, "BitBtn2");
        });
        Answer([](QDialog& User) {
            auto& user = static_cast<TNewUserForm&>(User);
            EXPECT_EQ(user.ebUsername->text(), "carol");
            EXPECT_EQ(user.ebPassword2->text(), "carolpx");
            user.ebPassword2->setText("carolpw");
            return Press(User, "BitBtn2");
        });
        groups.btnAddUser->click();
        EXPECT_EQ(Messages().back(), CPasswordsDoNotMatch);
        EXPECT_EQ(groups.lbUsers->count(), 2);
        if (groups.lbUsers->count() == 2) EXPECT_EQ(groups.lbUsers->item(1)->text(), "carol");

        // The privileges of "clerks": open "items", read and update its field ID (not NAME).
        Answer([&](QDialog& Privileges) {
            auto& dialog = static_cast<TPrivilegeMgtForm&>(Privileges);
            EXPECT_EQ(dialog.windowTitle(), "Privileges for the group: clerks");
            EXPECT_EQ(dialog.lvTables->count(), 1);
            EXPECT_EQ(dialog.lvTables->item(0)->text(), CDefaultTableRow);
            EXPECT_TRUE(dialog.cbCreateObjPriv->isEnabled());
            EXPECT_FALSE(dialog.btnApply->isEnabled());
            Answer([](QDialog& List) {
                auto& picker = static_cast<TListDlgForm&>(List);
                EXPECT_EQ(picker.ListBox1->count(), 2);
                ItemNamed(picker.ListBox1, "items")->setSelected(true);
                return Press(List, "OKBtn");
            });
            dialog.btnAddTable->click();
            EXPECT_EQ(dialog.lvTables->currentItem()->text(), "items");
            EXPECT_FALSE(dialog.cbCreateObjPriv->isEnabled());
            Tick(dialog, opExecuteObj);
            Tick(dialog, opReadData);
            EXPECT_EQ(dialog.lvObjPrivileges->topLevelItem(PrivilegeRow(opReadData))->text(1), "ALL");
            EXPECT_TRUE(dialog.btnEditPriv->isEnabled());
            AnswerExcluding("NAME");
            dialog.btnEditPriv->click();
            EXPECT_EQ(dialog.lvObjPrivileges->topLevelItem(PrivilegeRow(opReadData))->text(1), "ID");
            Tick(dialog, opUpdateData);
            AnswerExcluding("NAME");
            dialog.btnEditPriv->click();
            EXPECT_EQ(dialog.lvObjPrivileges->topLevelItem(PrivilegeRow(opUpdateData))->text(1), "ID");
            EXPECT_TRUE(dialog.btnApply->isEnabled());

            dialog.show();
            Settle();
            EXPECT_EQ(Clipped(dialog), std::vector<std::string>{});
            std::printf("%s\n", SaveShot(dialog, "PrivilegeDialog").c_str());
            dialog.hide();

            dialog.btnApply->click();
            EXPECT_FALSE(dialog.btnApply->isEnabled());
            // A change then Done with Cancel to the save question: the dialog stays; Cancel
            // discards it without a question.
            Tick(dialog, opDeleteData);
            const size_t asked = Messages().size();
            Ui.ScriptAnswer(mrCancel);
            Press(Privileges, "BitBtn1");
            EXPECT_EQ(Messages().back(), CSaveChangesQuestion);
            EXPECT_TRUE(dialog.State().Modified());
            Press(Privileges, "BitBtn2");
            EXPECT_EQ(Messages().size(), asked + 1);
            return int(QDialog::Rejected);
        });
        groups.btnViewGroup->click();
        return Press(Dialog, "BitBtn1");
    });
    form.ManageGroupsandUsers1->trigger();
    EXPECT_EQ(Exceptions(), std::vector<std::string>{});

    struct TCase {
        const char* Name;
        std::function<void(TOrqDataBase&)> Operation;
        char Outcome;
    };
    const TCase cases[] = {
        {"open items", [](TOrqDataBase& Db) { ReadField(Db, "items", ""); }, 'A'},
        {"read ID", [](TOrqDataBase& Db) { ReadField(Db, "items", "ID"); }, 'A'},
        {"read NAME", [](TOrqDataBase& Db) { ReadField(Db, "items", "NAME"); }, 'R'},
        {"SELECT ID", [](TOrqDataBase& Db) { Sql(Db, "SELECT ID FROM items", true); }, 'A'},
        {"SELECT NAME", [](TOrqDataBase& Db) { Sql(Db, "SELECT NAME FROM items", true); }, 'R'},
        {"UPDATE ID", [](TOrqDataBase& Db) { Sql(Db, "UPDATE items SET ID = 99 WHERE ID = 2", false); }, 'A'},
        {"UPDATE NAME", [](TOrqDataBase& Db) { Sql(Db, "UPDATE items SET NAME = 'x' WHERE ID = 1", false); }, 'R'},
        {"DELETE", [](TOrqDataBase& Db) { Sql(Db, "DELETE FROM items WHERE ID = 3", false); }, 'R'},
        {"INSERT", [](TOrqDataBase& Db) { Sql(Db, "INSERT INTO items (NAME) VALUES ('n')", false); }, 'R'},
        {"open extra", [](TOrqDataBase& Db) { ReadField(Db, "extra", ""); }, 'R'},
    };
    std::vector<std::function<void(TOrqDataBase&)>> operations;
    std::string expected;
    for (const TCase& c : cases) {
        operations.push_back(c.Operation);
        expected += c.Outcome;
    }
    const std::string outcomes = OutcomesInAnotherProcess(Path(), CClerk, CClerkPassword, operations);
    ASSERT_EQ(outcomes.size(), expected.size()) << outcomes;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(outcomes[i], expected[i]) << cases[i].Name;
    // The user added in the dialog logs on with the password typed twice.
    EXPECT_EQ(OutcomesInAnotherProcess(Path(), "carol", "carolpw", {}), "");
}

// The administrator's password cannot be made empty by Change Logon Password, as the first logon
// cannot set an empty one: refused with the engine's reason, the old password still logs on and
// none does not.
TEST_F(SecurityWindows, TheAdministratorsLogonPasswordCannotBeMadeEmpty) {
    TMainEditorForm& form = OpenAs(C_AdministratorUser, CAdminPassword);
    Answer([](QDialog& Dialog) {
        auto& user = static_cast<TNewUserForm&>(Dialog);
        EXPECT_EQ(user.ebUsername->text(), C_AdministratorUser);
        user.ebPassword1->clear();
        user.ebPassword2->clear();
        return Press(Dialog, "BitBtn2");
    });
    form.ChangeLogonPasswrd1->trigger();
    ASSERT_EQ(Exceptions().size(), 1u);
    EXPECT_NE(Exceptions()[0].find(SorqAdministratorPasswordCannotBeEmpty), std::string::npos) << Exceptions()[0];
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(OutcomesInAnotherProcess(Path(), C_AdministratorUser, CAdminPassword, {}), "");
    EXPECT_EQ(OutcomesInAnotherProcess(Path(), C_AdministratorUser, "", {}), "exit 1");
}

TEST_F(SecurityWindows, AUserChangesItsOwnPasswordAndViewsItsPrivilegesReadOnly) {
    TMainEditorForm& form = OpenAs(CClerk, CClerkPassword);
    EXPECT_FALSE(form.ManageGroupsandUsers1->isEnabled());
    ASSERT_TRUE(form.ChangeLogonPasswrd1->isEnabled());
    Answer([](QDialog& Dialog) {
        auto& user = static_cast<TNewUserForm&>(Dialog);
        EXPECT_EQ(user.windowTitle(), "Change user password");
        EXPECT_FALSE(user.ebUsername->isEnabled());
        EXPECT_EQ(user.ebUsername->text(), CClerk);
        user.ebPassword1->setText("fresh1");
        user.ebPassword2->setText("fresh2");
        return Press(Dialog, "BitBtn2");
    });
    Answer([](QDialog& Dialog) {
        auto& user = static_cast<TNewUserForm&>(Dialog);
        EXPECT_EQ(user.ebPassword1->text(), "fresh1");
        user.ebPassword2->setText("fresh1");
        return Press(Dialog, "BitBtn2");
    });
    form.ChangeLogonPasswrd1->trigger();
    EXPECT_EQ(Messages(), (std::vector<std::string>{CPasswordsDoNotMatch, "The new password has been saved"}));
    EXPECT_EQ(OutcomesInAnotherProcess(Path(), CClerk, "fresh1", {}), "");
    EXPECT_EQ(OutcomesInAnotherProcess(Path(), CClerk, CClerkPassword, {}), "exit 1");

    // Cancelled: nothing changes and nothing is said.
    Answer([](QDialog& Dialog) { return Press(Dialog, "BitBtn1"); });
    form.ChangeLogonPasswrd1->trigger();
    EXPECT_EQ(Messages().size(), 2u);

    Answer([](QDialog& Dialog) {
        auto& dialog = static_cast<TPrivilegeMgtForm&>(Dialog);
        EXPECT_EQ(dialog.windowTitle(), "Privileges for the group: clerks");
        for (QPushButton* button : {dialog.btnAddTable, dialog.btnDeleteTable, dialog.btnDeletePriv,
                                    dialog.btnEditPriv, dialog.btnApply})
            EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
        EXPECT_FALSE(dialog.lvObjPrivileges->isEnabled());
        EXPECT_FALSE(dialog.lvSysPrivileges->isEnabled());
        EXPECT_FALSE(dialog.cbCreateObjPriv->isEnabled());
        EXPECT_TRUE(dialog.BitBtn1->isEnabled());
        return Press(Dialog, "BitBtn1");
    });
    form.ViewCurrentPrivileges1->trigger();
    EXPECT_EQ(Exceptions(), std::vector<std::string>{});
}
