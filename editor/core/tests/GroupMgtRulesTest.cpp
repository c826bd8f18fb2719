// The group and user management dialog's state and commands on a real secured database, with the
// questions and input boxes scripted: the lists and selections after each command, the button
// enabling, the password loop, and an engine error leaving the lists as they were.
#include <gtest/gtest.h>

#include "editor/core/GroupMgtRules.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqSecurityManager.h"
#include "engine/storage/orqErrors.h"
#include "host/StringList.h"
#include "host/UIServices.h"
#include "editor/core/tests/support/SecuredDatabase.h"
#include "testsupport/TestFiles.h"

using namespace ostra;

namespace {

class GroupMgtRules : public ::testing::Test {
protected:
    void SetUp() override {
        test::CreateSecuredDatabase(Db, Dir.File("secure.orq"), false);
        Db.SecurityManager().AddGroup("clerks");
        Db.SecurityManager().AddUser("bob", "bobpw", "clerks");
        Db.SecurityManager().AddUser("amy", "amypw", "clerks");
    }
    // A user dialog that answers with the next scripted entries (false: cancelled).
    TShowUserDialog Dialog(std::vector<std::pair<bool, TUserEntries>> Answers) {
        return [this, Answers, n = size_t(0)](TUserEntries& Entries) mutable {
            ++Shown;
            if (n >= Answers.size() || !Answers[n].first) return false;
            Entries = Answers[n++].second;
            return true;
        };
    }
    std::vector<std::string> Messages() const { return Ui.MessageTexts(); }

    test::TempDir Dir;
    THeadlessUIServices Ui;
    TUIServicesScope UiScope{Ui};
    TOrqDataBase Db{nullptr};
    int Shown = 0;
};

}  // namespace

TEST_F(GroupMgtRules, OpeningSelectsTheFirstGroupAndItsFirstUser) {
    TGroupMgtState state(Db);
    state.LoadGroups("");
    EXPECT_EQ(state.Groups(), (std::vector<std::string>{"administrators", "clerks"}));
    EXPECT_EQ(state.SelectedGroup(), "administrators");
    EXPECT_EQ(state.Users(), std::vector<std::string>{"administrator"});
    EXPECT_EQ(state.SelectedUser(), "administrator");
    const TGroupButtons admins = state.Buttons();
    EXPECT_FALSE(admins.RenameGroup);
    EXPECT_FALSE(admins.DeleteGroup);
    EXPECT_TRUE(admins.EditPrivileges);
    EXPECT_TRUE(admins.DeleteUser);
    state.SelectGroup(1);
    EXPECT_EQ(state.Users(), (std::vector<std::string>{"amy", "bob"}));
    EXPECT_TRUE(state.Buttons().RenameGroup);
    state.SelectUser(-1);
    EXPECT_FALSE(state.Buttons().ChangePassword);
    // "Administrators" in another case is still the group that cannot be renamed or deleted.
    EXPECT_FALSE(GroupButtons("ADMINISTRATORS", "").DeleteGroup);
    EXPECT_FALSE(GroupButtons("", "").EditPrivileges);
}

TEST_F(GroupMgtRules, GroupsAreAddedRenamedAndDeleted) {
    TGroupMgtState state(Db);
    state.LoadGroups("");
    Ui.ScriptInput(true, "buyers");
    state.AddGroup();
    EXPECT_EQ(state.SelectedGroup(), "buyers");
    EXPECT_EQ(Ui.Inputs().back().Caption, "Add new group");
    EXPECT_EQ(Ui.Inputs().back().Prompt, "Enter a group name");
    Ui.ScriptInput(true, "purchasing");
    state.RenameGroup();
    EXPECT_EQ(Ui.Inputs().back().Caption, "Rename the group: buyers");
    EXPECT_EQ(state.SelectedGroup(), "purchasing");
    EXPECT_EQ(state.Groups(), (std::vector<std::string>{"administrators", "clerks", "purchasing"}));
    // Cancelled input boxes and a No change nothing.
    state.AddGroup();
    state.RenameGroup();
    Ui.ScriptAnswer(mrNo);
    state.DeleteGroup();
    EXPECT_EQ(state.Groups().size(), 3u);
    Ui.ScriptAnswer(mrYes);
    state.DeleteGroup();
    EXPECT_EQ(Messages().back(),
              "Delete this group and all it's users? Warning - all users in this group will be permenantly deleted.");
    EXPECT_EQ(state.Groups(), (std::vector<std::string>{"administrators", "clerks"}));
    EXPECT_EQ(state.SelectedGroup(), "administrators");
}

// A refused name ends the command with the lists as they were: a name that exists (also with
// blanks around it, which are not part of a name) by the engine; a name of the wrong length by
// the dialog, whose message names the limits and not the name.
TEST_F(GroupMgtRules, AnEngineErrorEndsTheCommandAndKeepsTheLists) {
    TGroupMgtState state(Db);
    state.LoadGroups("clerks");
    struct TCase {
        std::string Name;
        int Code;  // the engine's; 0: the dialog's refusal of the length
    };
    const TCase cases[] = {{"clerks", 8580}, {"clerks ", 8580}, {" clerks", 8580}, {"x", 0},
                           {"   x  ", 0},     {std::string(31, 'g'), 0},           {std::string(1000, 'g'), 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE("'" + c.Name.substr(0, 40) + "'");
        Ui.ScriptInput(true, c.Name);
        try {
            state.AddGroup();
            ADD_FAILURE() << "accepted";
        } catch (const EOrqDatabaseError& e) {
            EXPECT_EQ(e.ErrorCode, c.Code);
        } catch (const Exception& e) {
            EXPECT_EQ(c.Code, 0);
            EXPECT_STREQ(e.what(), "A group name has 2 to 30 characters");
        }
        EXPECT_EQ(state.Groups(), (std::vector<std::string>{"administrators", "clerks"}));
        EXPECT_EQ(state.SelectedGroup(), "clerks");
        EXPECT_EQ(state.Users(), (std::vector<std::string>{"amy", "bob"}));
    }
    // Renamed the same way: the blanks go, the length is checked.
    Ui.ScriptInput(true, "  shop staff  ");
    state.RenameGroup();
    EXPECT_EQ(state.Groups(), (std::vector<std::string>{"administrators", "shop staff"}));
    Ui.ScriptInput(true, std::string(40, 's'));
    EXPECT_THROW(state.RenameGroup(), Exception);
    EXPECT_EQ(state.SelectedGroup(), "shop staff");
    // An empty user name from the user dialog reaches AddUser and is refused there.
    EXPECT_THROW(state.AddUser(Dialog({{true, {"", "pw", "pw"}}})), EOrqDatabaseError);
    EXPECT_EQ(state.Users(), (std::vector<std::string>{"amy", "bob"}));
}

TEST_F(GroupMgtRules, UsersAreAddedAfterThePasswordsAgreeAndDeletedAfterTheQuestion) {
    TGroupMgtState state(Db);
    state.LoadGroups("clerks");
    // Two mismatches, then agreement: the dialog is shown three times, the user added once.
    state.AddUser(Dialog({{true, {"carl", "one", "two"}}, {true, {"carl", "one", "One"}}, {true, {"carl", "pw", "pw"}}}));
    EXPECT_EQ(Shown, 3);
    EXPECT_EQ(Messages(), (std::vector<std::string>{CPasswordsDoNotMatch, CPasswordsDoNotMatch}));
    EXPECT_EQ(state.Users(), (std::vector<std::string>{"amy", "bob", "carl"}));
    // Cancelled after a mismatch: no user.
    Shown = 0;
    state.AddUser(Dialog({{true, {"dora", "a", "b"}}, {false, {}}}));
    EXPECT_EQ(Shown, 2);
    EXPECT_EQ(state.Users().size(), 3u);

    state.SelectUser(1);
    Ui.ScriptAnswer(mrNo);
    state.DeleteUser();
    EXPECT_EQ(Messages().back(), "Delete the user: bob");
    EXPECT_EQ(state.Users().size(), 3u);
    EXPECT_EQ(state.SelectedUser(), "amy");  // reloaded after No as well
    state.SelectUser(1);
    Ui.ScriptAnswer(mrYes);
    state.DeleteUser();
    EXPECT_EQ(state.Users(), (std::vector<std::string>{"amy", "carl"}));
}

TEST_F(GroupMgtRules, ChangePasswordStoresTheNewPasswordForTheSelectedUser) {
    TGroupMgtState state(Db);
    state.LoadGroups("clerks");
    state.SelectUser(1);
    TUserEntries seen;
    state.ChangePassword([&, n = 0](TUserEntries& Entries) mutable {
        seen = Entries;
        Entries.Password1 = "newpw";
        Entries.Password2 = ++n == 1 ? "newpx" : "newpw";
        return true;
    });
    EXPECT_EQ(seen.UserName, "bob");
    EXPECT_EQ(Messages(), std::vector<std::string>{CPasswordsDoNotMatch});
    // The new password logs bob on in a connection of its own; the old one no longer does.
    auto logon = [&](const std::string& Password) {
        TOrqDataBase other(nullptr);
        other.SetDataBaseName(Dir.File("secure.orq"));
        other.BeforeLogin = [Password](TObject*, std::string& User, std::string& Pw, std::string& Key) {
            User = "bob";
            Pw = Password;
            Key = test::CSecuredKey;
        };
        try {
            other.SetConnected(true);
            return true;
        } catch (const EOrqDatabaseError&) {
            return false;
        }
    };
    EXPECT_TRUE(logon("newpw"));
    EXPECT_FALSE(logon("bobpw"));
}
