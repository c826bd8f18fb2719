// Secured databases end to end: the first logon making the administrator, logon modes and the
// login dialog through scripted user-interface services, failed logons, password expiry, user
// and group maintenance with its refusals, privileges stored and read back, a matrix of every
// privilege against the operations it guards, object identifiers of user tables (also across a
// restructure that copies the records), and the file holding no plain password or key.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include "engine/components/orqDataBase.h"
#include "engine/components/orqSecurityManager.h"
#include "engine/components/orqTable.h"
#include "engine/storage/orqErrors.h"
#include "host/DateTime.h"
#include "host/StringList.h"
#include "host/UIServices.h"
#include "host/db/Field.h"
#include "platform/FileFault.h"
#include "support/orqCursorTest.h"
#include "support/orqGrantTest.h"
#include "support/orqQueryTest.h"
#include "support/orqTestDataBase.h"
#include "testsupport/TestFiles.h"

namespace ostra::componentstest {
namespace {

constexpr char kKey[] = "the-database-key";
// The administrator's password, chosen at the first logon.
constexpr char kAdminPassword[] = "harbour-master";
constexpr char kOrders[] = "Orders";

class SecurityTest : public ::testing::Test {
protected:
    void SetUp() override {
        Db = Closed();
        Db->SetEnforceSecurity(true);
        Db->SetMasterKey(kKey);
        Db->CreateDatabase();
    }

    std::string Path() const { return Dir.File("secure.orq"); }
    std::unique_ptr<TOrqDataBase> Closed() {
        auto database = std::make_unique<TOrqDataBase>(nullptr);
        database->SetDataBaseName(Path());
        database->SetLockRetryMaximum(3);
        database->SetLockRetryInterval(10);
        return database;
    }
    // Connects through BeforeLogin with these values (the key unless given).
    void Connect(const std::string& User, const std::string& Password, const std::string& Key = kKey) {
        Db->BeforeLogin = [=](TObject*, std::string& U, std::string& P, std::string& K) {
            U = User;
            P = Password;
            K = Key;
        };
        Db->SetConnected(true);
    }
    // As "administrator" (the first connection creates it with this password).
    void ConnectAdmin() { Connect(C_AdministratorUser, kAdminPassword); }
    TSecurityManager& Sm() { return Db->SecurityManager(); }

    // "Orders" (ID, NAME, PRICE) with a primary index, made through a table component.
    void CreateOrders() {
        TOrqTable table(nullptr);
        table.SetDataBase(Db.get());
        table.SetTableName(kOrders);
        table.FieldDefs().Add("ID", ftInteger);
        table.FieldDefs().Add("NAME", ftString, 20);
        table.FieldDefs().Add("PRICE", ftInteger);
        table.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
        table.CreateTable();
        table.Open();
        table.Append();
        table.FieldByName("ID")->SetAsInteger(1);
        table.FieldByName("NAME")->SetAsString("first");
        table.FieldByName("PRICE")->SetAsInteger(10);
        table.Post();
    }
    std::unique_ptr<TOrqTable> Table(const std::string& Name, TOrqDataBase* On = nullptr) {
        auto table = std::make_unique<TOrqTable>(nullptr);
        table->SetDataBase(On ? On : Db.get());
        table->SetTableName(Name);
        return table;
    }
    // A second connection with the privilege checks switched off, as the maintenance operations
    // connect: the one road to the security tables' rows outside the security manager.
    std::unique_ptr<TOrqDataBase> Unchecked() {
        auto database = std::make_unique<TTestDataBase>(nullptr);
        database->SetDataBaseName(Path());
        database->SetMasterKey(kKey);
        database->SwitchPrivilegeChecksOff();
        database->SetConnected(true);
        return database;
    }
    // The group "clerks" with the user "bob" (password "bobpw") holding Objects and Systems.
    void MakeClerk(const std::vector<TGrantedObject>& Objects,
                   const std::vector<TSystemPrivilegeType>& Systems = {}) {
        Sm().AddGroup("clerks");
        Sm().AddUser("bob", "bobpw", "clerks");
        Grant("clerks", Objects, Systems);
    }
    void Grant(const std::string& Group, const std::vector<TGrantedObject>& Objects,
               const std::vector<TSystemPrivilegeType>& Systems = {}) {
        GrantPrivileges(Sm(), Group, Objects, Systems);
    }

    test::TempDir Dir;
    std::unique_ptr<TOrqDataBase> Db;
};

TEST_F(SecurityTest, FirstLogonMakesTheAdministratorWithThePasswordGiven) {
    // Another name, or another spelling, is no administrator, even on a new database: the
    // refusal keeps its code and says what the first logon needs.
    for (const char* name : {"Administrator", "bob"}) {
        EXPECT_EQ(ErrorCode([&] { Connect(name, "x"); }), 10036) << name;
        EXPECT_NE(ErrorText([&] { Connect(name, "x"); }).find(SorqFirstLogonAsAdministrator), std::string::npos)
            << name;
        EXPECT_FALSE(Db->Connected());
    }
    // An empty password is refused with its reason, and nothing is made: the next first logon
    // still chooses the password.
    EXPECT_NE(ErrorText([&] { Connect(C_AdministratorUser, ""); }).find(SorqAdministratorPasswordEmpty),
              std::string::npos);
    EXPECT_FALSE(Db->Connected());
    EXPECT_EQ(ErrorCode([&] { Connect(C_AdministratorUser, ""); }), 10036);
    // The first logon makes the group and the user with the password typed.
    Connect(C_AdministratorUser, kAdminPassword);
    EXPECT_EQ(Sm().GroupName(), C_AdministratorsGroup);
    EXPECT_EQ(Db->Privileges().GroupName(), C_AdministratorsGroup);
    EXPECT_EQ(Db->DatabasePrivileges(), 1 | 2 | 8 | 16);
    TPrivileges admins;
    admins.SetGroupName(C_AdministratorsGroup);
    Sm().GetPrivileges(doTable, "", admins);
    EXPECT_EQ(admins.ObjectPrivileges()->Count(), 8);
    EXPECT_EQ(admins.SystemPrivileges()->Count(), 4);
    EXPECT_EQ(admins.ObjectPrivileges()->GetItems(0)->ObjectName(), "ALL");
    Db->SetConnected(false);

    // Later logons need that password: no built-in default, no other password, no empty one.
    for (const char* wrong : {"plinth", "anything", ""}) {
        EXPECT_EQ(ErrorCode([&] { Connect(C_AdministratorUser, wrong); }), 10036) << wrong;
        EXPECT_FALSE(Db->Connected());
    }
    EXPECT_EQ(ErrorCode([&] { Connect("nobody", "x"); }), 10036);
    // Once the administrator exists, an unknown name learns nothing more.
    EXPECT_EQ(ErrorText([&] { Connect("nobody", "x"); }).find(SorqFirstLogonAsAdministrator), std::string::npos);
    // A wrong key: 8451, named as a wrong key and not as damage, and the key is forgotten.
    EXPECT_EQ(ErrorCode([&] { Connect(C_AdministratorUser, kAdminPassword, "a-wrong-key"); }), 8451);
    const std::string text = ErrorText([&] { Connect(C_AdministratorUser, kAdminPassword, "a-wrong-key"); });
    EXPECT_NE(text.find("Wrong master key"), std::string::npos) << text;
    EXPECT_EQ(text.find("corruption"), std::string::npos) << text;
    EXPECT_EQ(Db->MasterKey(), "");
    ConnectAdmin();
    EXPECT_TRUE(Db->Connected());
    // One administrator and its group, however many logons were tried.
    auto unchecked = Unchecked();
    for (const char* table : {"$SYSTBL_SECUSERS", "$SYSTBL_SECGROUPS"}) {
        auto rows = Table(table, unchecked.get());
        rows->Open();
        EXPECT_EQ(rows->RecordCount(), 1) << table;
    }
}

TEST_F(SecurityTest, LoginDialogModesCancelAndRetries) {
    THeadlessUIServices ui;
    TUIServicesScope scope(ui);
    // No key set: all three values are asked for. Cancel: 10015.
    Db->SetMasterKey("");
    EXPECT_EQ(ErrorCode([&] { Db->SetConnected(true); }), 10015);
    ASSERT_EQ(ui.LoginRequests().size(), 1u);
    EXPECT_EQ(ui.LoginRequests()[0].Mode, 3);
    EXPECT_EQ(ui.LoginRequests()[0].DatabaseName, "secure.orq");

    // The first logon succeeds once and is not repeated.
    ui.ClearLog();
    ui.ScriptLogin(true, kKey, C_AdministratorUser, kAdminPassword);
    Db->SetConnected(true);
    EXPECT_EQ(ui.LoginRequests().size(), 1u);
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(Sm().UserName(), C_AdministratorUser);
    Db->SetConnected(false);

    // A key set beforehand: user name and password only. A wrong password shows the error, then
    // the dialog asks again (user and password) until the right one.
    ui.ClearLog();
    Db->SetMasterKey(kKey);
    ui.ScriptLogin(true, "", C_AdministratorUser, "wrong");
    ui.ScriptLogin(true, "", C_AdministratorUser, "still wrong");
    ui.ScriptLogin(true, "", C_AdministratorUser, kAdminPassword);
    Db->SetConnected(true);
    ASSERT_EQ(ui.LoginRequests().size(), 3u);
    for (const TLoginRequest& request : ui.LoginRequests()) EXPECT_EQ(request.Mode, 2);
    ASSERT_EQ(ui.Messages().size(), 2u);
    EXPECT_NE(ui.Messages()[0].Msg.find("Bad user name or password"), std::string::npos);
    EXPECT_EQ(ui.Messages()[0].DlgType, mtError);
    Db->SetConnected(false);

    // Cancelling the retry: 10015, disconnected.
    ui.ClearLog();
    Db->SetMasterKey(kKey);
    ui.ScriptLogin(true, "", "nobody", "x");
    EXPECT_EQ(ErrorCode([&] { Db->SetConnected(true); }), 10015);
    EXPECT_FALSE(Db->Connected());
    EXPECT_EQ(ui.LoginRequests().size(), 2u);

    // Level 1 (encrypted only) without a key: the key alone.
    auto encrypted = std::make_unique<TOrqDataBase>(nullptr);
    encrypted->SetDataBaseName(Dir.File("enc.orq"));
    encrypted->SetUseEncryption(true);
    encrypted->SetMasterKey(kKey);
    encrypted->CreateDatabase();
    encrypted->SetMasterKey("");
    ui.ClearLog();
    ui.ScriptLogin(true, kKey, "", "");
    encrypted->SetConnected(true);
    ASSERT_EQ(ui.LoginRequests().size(), 1u);
    EXPECT_EQ(ui.LoginRequests()[0].Mode, 1);
}

TEST_F(SecurityTest, ExpiredPasswordsAreRefusedExceptTheAdministrators) {
    ConnectAdmin();
    Sm().AddGroup("clerks");
    Sm().AddUser("bob", "bobpw", "clerks");
    // Both passwords last changed 31 days ago.
    {
        auto unchecked = Unchecked();
        auto users = Table("$SYSTBL_SECUSERS", unchecked.get());
        users->Open();
        for (users->First(); !users->Eof(); users->Next()) {
            users->Edit();
            users->FieldByName("DateLastPWordChange")->SetAsDateTime(Now() - 31);
            users->Post();
        }
    }
    Sm().SetPasswordExpiryPeriod(30);
    EXPECT_EQ(ErrorText([&] { Sm().Logon("bob", "bobpw", "secure.orq"); }).find("The password has expired") !=
                  std::string::npos,
              true);
    EXPECT_TRUE(Sm().Logon(C_AdministratorUser, kAdminPassword, "secure.orq"));
    Sm().SetPasswordExpiryPeriod(32);
    EXPECT_TRUE(Sm().Logon("bob", "bobpw", "secure.orq"));
    // A user may change its own password without Edit users; the age starts again.
    Sm().SetPasswordExpiryPeriod(30);
    Sm().ChangePassword("bob", "newpw");
    EXPECT_TRUE(Sm().Logon("bob", "newpw", "secure.orq"));
    EXPECT_EQ(ErrorCode([&] { Sm().Logon("bob", "bobpw", "secure.orq"); }), 10036);
}

TEST_F(SecurityTest, UsersAndGroupsAreMaintainedWithTheirRefusals) {
    ConnectAdmin();
    const std::string name30(30, 'g'), name31(31, 'g');
    EXPECT_EQ(ErrorCode([&] { Sm().AddGroup(name31); }), 9605);
    EXPECT_EQ(ErrorCode([&] { Sm().AddGroup("g"); }), 9605);
    const int32_t id = Sm().AddGroup(name30);
    EXPECT_EQ(Sm().GetGroupIDFromName(name30), id);
    EXPECT_EQ(ErrorCode([&] { Sm().AddGroup(name30); }), 8580);
    EXPECT_EQ(ErrorCode([&] { Sm().AddUser("ann", "pw", "missing"); }), 8579);
    EXPECT_EQ(ErrorCode([&] { Sm().AddUser(std::string(31, 'u'), "pw", name30); }), 9605);
    Sm().AddUser("ann", "pw", name30);
    Sm().AddUser("al", "pw", name30);
    EXPECT_EQ(ErrorCode([&] { Sm().AddUser("ann", "pw", name30); }), 8580);
    EXPECT_EQ(Sm().RenameGroup(name30, "clerks"), id);
    EXPECT_EQ(ErrorCode([&] { Sm().RenameGroup("clerks", C_AdministratorsGroup); }), 8580);
    EXPECT_EQ(ErrorCode([&] { Sm().RenameGroup("nope", "other"); }), 8579);
    EXPECT_EQ(ErrorCode([&] { Sm().RenameGroup(C_AdministratorsGroup, "bosses"); }), 10123);
    TStringList names;
    Sm().ListUserNames("clerks", &names);
    EXPECT_EQ(names.CommaText(), "al,ann");
    names.Clear();
    Sm().ListGroupNames(&names);
    EXPECT_EQ(names.CommaText(), "administrators,clerks");
    EXPECT_EQ(Sm().GetUserGroupName("ann"), "clerks");
    EXPECT_EQ(Sm().GetUserGroupName("nobody"), "");

    // "administrators" is never deleted, edited or emptied of its last member.
    EXPECT_EQ(ErrorCode([&] { Sm().DeleteGroup(C_AdministratorsGroup); }), 10124);
    EXPECT_EQ(ErrorCode([&] { Sm().RevokePrivileges(C_AdministratorsGroup); }), 10123);
    EXPECT_EQ(ErrorCode([&] { Sm().DeleteUser(C_AdministratorUser); }), 10124);
    EXPECT_EQ(ErrorCode([&] { Sm().ChangeGroup(C_AdministratorUser, "clerks"); }), 10123);
    Sm().ChangeGroup("al", C_AdministratorsGroup);
    Sm().ChangeGroup(C_AdministratorUser, "clerks");  // another member remains
    Sm().ChangeGroup(C_AdministratorUser, C_AdministratorsGroup);

    // Deleting a group takes its users and privileges with it.
    Grant("clerks", {{"ALL", opReadData, "ALL"}}, {spViewUsers});
    Db->StartTransaction();
    EXPECT_EQ(ErrorCode([&] { Sm().DeleteGroup("clerks"); }), 10122);
    Db->Rollback();
    EXPECT_TRUE(Sm().DeleteGroup("clerks"));
    EXPECT_FALSE(Db->InTransaction());
    EXPECT_EQ(ErrorCode([&] { Sm().DeleteGroup("clerks"); }), 8579);
    EXPECT_EQ(Sm().GetUserGroupName("ann"), "");
    auto unchecked = Unchecked();
    for (const char* table : {"$SYSTBL_SECOBJPRIV", "$SYSTBL_SECSYSPRIV"}) {
        auto rows = Table(table, unchecked.get());
        rows->Open();
        EXPECT_EQ(rows->RecordCount(), 0) << table;
    }
    Sm().DeleteUser("nobody");  // no error for a missing user
}

// A group deletion that fails anywhere leaves no transaction open and nothing half done.
TEST_F(SecurityTest, AFailedGroupDeletionIsRolledBackWhole) {
    ConnectAdmin();
    int failures = 0;
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE("write " + std::to_string(n));
        if (Sm().GetUserGroupName("ann").empty()) {
            Sm().AddGroup("clerks");
            Sm().AddUser("ann", "pw", "clerks");
            Grant("clerks", {{"ALL", opReadData, "ALL"}}, {spViewUsers});
        }
        platform::NthCallFault fault(platform::FileOps(platform::FileOp::Write), n, {ENOSPC, -1}, true, Dir.Path());
        bool failed = false;
        {
            platform::ScopedFileFaultInjector scope(fault);
            try {
                Sm().DeleteGroup("clerks");
            } catch (const std::exception&) {
                failed = true;
            }
        }
        EXPECT_FALSE(Db->InTransaction());
        // Either everything went or nothing did.
        const bool gone = Sm().GetUserGroupName("ann").empty();
        TPrivileges clerks;
        clerks.SetGroupName("clerks");
        if (gone) {
            EXPECT_EQ(ErrorCode([&] { Sm().GetPrivileges(doTable, "", clerks); }), 8579);
        } else {
            EXPECT_TRUE(failed);
            Sm().GetPrivileges(doTable, "", clerks);
            EXPECT_EQ(clerks.ObjectPrivileges()->Count(), 1);
            EXPECT_EQ(clerks.SystemPrivileges()->Count(), 1);
        }
        if (fault.Injected() == 0) break;
        failures += failed;
    }
    EXPECT_GT(failures, 0);
}

TEST_F(SecurityTest, PrivilegesAreStoredByIdentifierAndReadBackByName) {
    ConnectAdmin();
    CreateOrders();
    MakeClerk({{kOrders, opReadData, "id,name"},
               {kOrders, opUpdateData, "NAME,ID,PRICE"},
               {"*", opInsertData, ""}},
              {spViewGroups});
    TPrivileges clerks;
    clerks.SetGroupName("clerks");
    Sm().GetPrivileges(doTable, kOrders, clerks);
    ASSERT_EQ(clerks.ObjectPrivileges()->Count(), 2);
    std::map<TObjectPrivilegeType, std::string> fields;
    for (int i = 0; i < 2; ++i) {
        const TObjectPrivilege& p = *clerks.ObjectPrivileges()->GetItems(i);
        EXPECT_EQ(p.ObjectName(), kOrders);
        fields[p.PrivilegeType()] = p.Fields();
    }
    EXPECT_EQ(fields[opReadData], "ID,NAME");
    EXPECT_EQ(fields[opUpdateData], "ALL");  // every field named: stored as all fields
    EXPECT_EQ(clerks.SystemPrivileges()->Count(), 1);
    Sm().GetPrivileges(doTable, "ALL", clerks);
    EXPECT_EQ(clerks.ObjectPrivileges()->Count(), 3);
    EXPECT_EQ(ErrorCode([&] {
                  TPrivileges admins;
                  admins.SetGroupName("Administrators");
                  Sm().SetPrivileges(admins, true);
              }),
              10123);

    // The logged-on group's questions: one rule with the "ALL" fallback.
    ASSERT_TRUE(Sm().Logon("bob", "bobpw", "secure.orq"));
    EXPECT_TRUE(Sm().CheckIfLogonHasObjectPrivilege(doTable, kOrders, opReadData));
    EXPECT_FALSE(Sm().CheckIfLogonHasObjectPrivilege(doTable, kOrders, opInsertData))
        << "the group holds privileges on Orders itself";
    EXPECT_TRUE(Sm().CheckIfLogonHasObjectPrivilege(doTable, "", opInsertData));
    EXPECT_FALSE(Sm().CheckIfLogonHasObjectPrivilege(doTable, "", opReadData));
    EXPECT_TRUE(Sm().CheckIfLogonHasSystemPrivilege(spViewGroups));
    EXPECT_FALSE(Sm().CheckIfLogonHasSystemPrivilege(spEditUsers));
    // Without View users nor Edit users, listing and adding users are refused; own group is seen.
    TStringList names;
    EXPECT_EQ(ErrorCode([&] { Sm().ListUserNames("", &names); }), 10624);
    EXPECT_EQ(ErrorCode([&] { Sm().AddUser("eve", "pw", "clerks"); }), 10624);
    EXPECT_EQ(ErrorCode([&] { Sm().SetPrivileges(clerks, true); }), 10624);
    EXPECT_EQ(Sm().GetUserGroupName("bob"), "clerks");
    Sm().ListGroupNames(&names);
    EXPECT_EQ(names.Count(), 2);
}

// A field list too long for the short column lives in the long one: stored, read back by name,
// enforced at logon, and replaced whole when a shorter list (or all fields) takes its place.
TEST_F(SecurityTest, LongFieldListsAreStoredReadBackEnforcedAndReplaced) {
    ConnectAdmin();
    constexpr int fieldCount = 60;
    auto field = [](int i) { return "FIELD_" + std::to_string(100 + i); };
    {
        auto wide = Table("Wide");
        for (int i = 0; i < fieldCount; ++i) wide->FieldDefs().Add(field(i), ftString, 10);
        wide->CreateTable();
        wide->Open();
        wide->Append();
        for (int i = 0; i < fieldCount; ++i) wide->FieldByName(field(i))->SetAsString("v");
        wide->Post();
    }
    std::string most;  // every field but the last
    for (int i = 0; i < fieldCount - 1; ++i) most += (most.empty() ? "" : ",") + field(i);
    MakeClerk({{"Wide", opExecuteObj, "ALL"}, {"Wide", opReadData, most}});
    // The lists of the group's read row, as stored.
    auto storedLists = [&] {
        auto unchecked = Unchecked();
        auto rows = Table(C_SECOBJPRIVTABLE, unchecked.get());
        rows->Open();
        std::vector<std::string> lists;
        for (rows->First(); !rows->Eof(); rows->Next())
            if (rows->FieldByName("PrivilegeID")->AsInteger() == MapObjectPrivTypeToConst(opReadData))
                lists = {rows->FieldByName("FieldsShort")->AsString(), rows->FieldByName("FieldsLong")->AsString()};
        return lists;
    };
    std::vector<std::string> lists = storedLists();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0], "");
    EXPECT_GT(lists[1].size(), 100u);
    TPrivileges clerks;
    clerks.SetGroupName("clerks");
    Sm().GetPrivileges(doTable, "Wide", clerks);
    const TObjectPrivilege* read = clerks.ObjectPrivileges()->FindPrivilege(doTable, "Wide", opReadData);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Fields(), most);
    {
        auto bob = Closed();
        Db.swap(bob);
        Connect("bob", "bobpw");
        auto wide = Table("Wide");
        wide->Open();
        EXPECT_EQ(wide->FieldByName(field(0))->AsString(), "v");
        EXPECT_EQ(wide->FieldByName(field(fieldCount - 2))->AsString(), "v");
        EXPECT_EQ(ErrorCode([&] { wide->FieldByName(field(fieldCount - 1))->AsString(); }), 10624);
        wide.reset();
        Db.swap(bob);
    }
    // A short list in its place (the row updated, not replaced) leaves nothing of the long one.
    TPrivileges shorter;
    shorter.SetGroupName("clerks");
    TObjectPrivilege& one = *shorter.ObjectPrivileges()->Add();
    one.SetObjectType(doTable);
    one.SetObjectName("Wide");
    one.SetPrivilegeType(opReadData);
    one.SetFields(field(3));
    Sm().SetPrivileges(shorter, false);
    lists = storedLists();
    EXPECT_EQ(lists, (std::vector<std::string>{lists[0], ""}));
    EXPECT_FALSE(lists[0].empty());
}

// One privilege at a time against each guarded operation, through the table component and the
// database component.
TEST_F(SecurityTest, EachPrivilegeAllowsExactlyItsOperations) {
    ConnectAdmin();
    Sm().AddGroup("clerks");
    Sm().AddUser("bob", "bobpw", "clerks");
    Db->SetConnected(false);
    Db->SetExclusive(true);

    enum TOp { Open, Read, Insert, Update, Delete, Create, Drop, Alter };
    const char* opNames[] = {"open", "read", "insert", "update", "delete", "create", "drop", "alter"};
    // Runs Op as bob; true when allowed, false when refused: 10624, or the framework refusing an
    // edit of a table or field that the missing privileges made read-only.
    auto allowed = [&](TOp Op) {
        Connect("bob", "bobpw");
        bool ok = true;
        try {
            auto orders = Table(kOrders);
            switch (Op) {
                case Open: orders->Open(); break;
                case Read:
                    orders->Open();
                    ok = orders->FieldByName("NAME")->Visible() && orders->FieldByName("NAME")->AsString() == "first";
                    break;
                case Insert:  // a field without the update privilege is read-only: an empty row
                    orders->Open();
                    orders->Append();
                    orders->Post();
                    break;
                case Update:
                    orders->Open();
                    orders->Edit();
                    orders->FieldByName("PRICE")->SetAsInteger(11);
                    orders->Post();
                    break;
                case Delete:
                    orders->Open();
                    orders->Delete();
                    break;
                case Create: {
                    auto other = Table("Other");
                    other->FieldDefs().Add("X", ftInteger);
                    other->CreateTable();
                    break;
                }
                case Drop: Db->DeleteTable(kOrders, false); break;
                case Alter: Db->RenameTable(kOrders, "Orders2"); break;
            }
        } catch (const EOrqDatabaseError& E) {
            EXPECT_EQ(E.ErrorCode, 10624) << E.what();
            ok = false;
        } catch (const std::exception& E) {
            const std::string text = E.what();
            EXPECT_TRUE(text == "Cannot modify a read-only dataset" || text.find("cannot be modified") != std::string::npos)
                << text;
            ok = false;
        }
        Db->SetConnected(false);
        return ok;
    };
    // What each privilege allows, held with the open privilege on Orders (create: on every table).
    struct TCase {
        TObjectPrivilegeType Privilege;
        std::vector<TOp> Allows;
    };
    const std::vector<TCase> cases = {
        {opExecuteObj, {Open}},         {opReadData, {Open, Read}},     {opInsertData, {Open, Insert}},
        {opUpdateData, {Open, Update}}, {opDeleteData, {Open, Delete}}, {opDeleteObj, {Open, Drop}},
        {opAlterObj, {Open, Alter}},    {opCreateObj, {Create}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(C_ObjectPrivilegeStr[c.Privilege]);
        // A fresh Orders with its one row for every case (and a fresh identifier: granted anew).
        ConnectAdmin();
        TStringList names;
        Db->GetTableNames(&names, false);
        for (const char* name : {kOrders, "Orders2", "Other"})
            if (names.IndexOf(name) >= 0) Db->DeleteTable(name, false);
        CreateOrders();
        if (c.Privilege == opCreateObj)
            Grant("clerks", {{"ALL", opCreateObj, ""}});
        else
            Grant("clerks", {{kOrders, opExecuteObj, "ALL"}, {kOrders, c.Privilege, "ALL"}});
        Db->SetConnected(false);
        for (TOp op : {Open, Read, Insert, Update, Delete, Create, Alter, Drop}) {
            if (c.Privilege == opCreateObj && op != Create) continue;
            const bool expected = std::find(c.Allows.begin(), c.Allows.end(), op) != c.Allows.end();
            const bool done = allowed(op);
            EXPECT_EQ(done, expected) << opNames[op];
            if (done && (op == Alter || op == Drop)) break;  // Orders is gone under its name
        }
    }

    // Field-level: read on ID only hides NAME; update on NAME only leaves PRICE read-only.
    ConnectAdmin();
    Grant("clerks", {{kOrders, opExecuteObj, "ALL"}, {kOrders, opReadData, "ID"}, {kOrders, opUpdateData, "NAME"}});
    Db->SetConnected(false);
    Connect("bob", "bobpw");
    {
        auto orders = Table(kOrders);
        orders->Open();
        EXPECT_TRUE(orders->FieldByName("ID")->Visible());
        EXPECT_FALSE(orders->FieldByName("NAME")->Visible());
        EXPECT_FALSE(orders->FieldByName("NAME")->ReadOnly());
        EXPECT_TRUE(orders->FieldByName("PRICE")->ReadOnly());
        // The engine's own tables are out of every client's reach.
        auto users = Table("$SYSTBL_SECUSERS");
        EXPECT_EQ(ErrorCode([&] { users->Open(); }), 10624);
    }
    Db->SetConnected(false);

    // The "ALL" fallback: privileges on every table answer for a table the group holds nothing on.
    ConnectAdmin();
    Grant("clerks", {{"ALL", opExecuteObj, "ALL"}, {"ALL", opReadData, "ALL"}});
    Db->SetConnected(false);
    EXPECT_TRUE(allowed(Read));
    EXPECT_FALSE(allowed(Insert));
}

TEST_F(SecurityTest, UserTablesGetObjectIdentifiers) {
    ConnectAdmin();
    CreateOrders();
    EXPECT_EQ(Db->InternalGetObjectIDFromName(kOrders), 1);
    EXPECT_EQ(Db->InternalGetObjectNameFromID(1), kOrders);
    EXPECT_EQ(Db->InternalGetObjectIDFromName("ALL"), 0);
    EXPECT_EQ(Db->InternalGetObjectNameFromID(0), "ALL");
    Db->SetConnected(false);
    Db->SetExclusive(true);
    ConnectAdmin();
    Db->RenameTable(kOrders, "Sales");
    EXPECT_EQ(Db->InternalGetObjectIDFromName("Sales"), 1);
    EXPECT_EQ(Db->InternalGetObjectIDFromName(kOrders), 0);
    auto table = Table("Stock");
    table->FieldDefs().Add("X", ftInteger);
    table->CreateTable();
    EXPECT_EQ(Db->InternalGetObjectIDFromName("Stock"), 2);
    Db->DeleteTable("Sales", false);
    EXPECT_EQ(Db->InternalGetObjectNameFromID(1), "");
    // A table the identifiers do not know is no table of a secured database.
    EXPECT_EQ(ErrorCode([&] { Db->QueryObjectPrivilegeExists(doTable, "Ghost", 8); }), 8579);
}

// A restructure that copies the records builds a new table and swaps it in: the table keeps its
// identifier, so the privileges granted on it.
TEST_F(SecurityTest, ARestructureThatCopiesTheRecordsKeepsTheIdentifierAndThePrivileges) {
    ConnectAdmin();
    CreateOrders();
    MakeClerk({{kOrders, opReadData, "ID"}});
    Db->SetConnected(false);
    Db->SetExclusive(true);
    ConnectAdmin();
    const int32_t id = Db->InternalGetObjectIDFromName(kOrders);
    TRestructureRequest request;
    request.Field("ID", ftInteger, 0, "ID");
    request.Field("NAME", ftString, 20, "NAME");
    request.Field("PRICE", ftInteger, 0, "PRICE");
    request.Field("CITY", ftString, 12, "", dcAdded);
    request.Fields.SetChangeStatus(dcAdded);
    request.Index("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
    TOrqDataSet cursor(nullptr);
    cursor.SetDataBase(Db.get());
    cursor.SetTableName(kOrders);
    EXPECT_EQ(cursor.InternalRestructureTable(request.Record), 0);

    EXPECT_EQ(Db->InternalGetObjectIDFromName(kOrders), id);
    TPrivileges clerks;
    clerks.SetGroupName("clerks");
    Sm().GetPrivileges(doTable, kOrders, clerks);
    ASSERT_EQ(clerks.ObjectPrivileges()->Count(), 1);
    EXPECT_EQ(clerks.ObjectPrivileges()->GetItems(0)->PrivilegeType(), opReadData);
    auto orders = Table(kOrders);
    orders->Open();
    EXPECT_EQ(orders->FieldByName("NAME")->AsString(), "first");
    EXPECT_NE(orders->FindField("CITY"), nullptr);
}

// CREATE INDEX on a shared connection reopens the database exclusively and back: both
// reopenings keep the master key and the user the connection logged on with, without asking.
TEST_F(SecurityTest, CreateIndexKeepsTheConnectionsKeyAndUser) {
    ConnectAdmin();
    CreateOrders();
    MakeClerk({{kOrders, opExecuteObj, "ALL"}, {kOrders, opReadData, "ALL"}, {kOrders, opAlterObj, "ALL"}});
    Db->SetConnected(false);
    int asked = 0;
    Db->BeforeLogin = [&](TObject*, std::string& U, std::string& P, std::string& K) {
        ++asked;
        U = "bob";
        P = "bobpw";
        K = kKey;
    };
    Db->SetConnected(true);
    ExecSql(*Db, "CREATE INDEX IXNAME ON Orders (NAME)");
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(Db->Connected());
    EXPECT_FALSE(Db->Exclusive());
    EXPECT_EQ(Sm().UserName(), "bob");
    EXPECT_EQ(Db->MasterKey(), kKey);
    EXPECT_EQ(SelectRows(*Db, "SELECT NAME FROM Orders"), std::vector<std::string>{"first"});
    // A user without the privilege is refused and left connected as before.
    Db->SetConnected(false);
    Db->BeforeLogin = nullptr;
    ConnectAdmin();
    Grant("clerks", {{kOrders, opExecuteObj, "ALL"}, {kOrders, opReadData, "ALL"}});
    Db->SetConnected(false);
    Connect("bob", "bobpw");
    EXPECT_NE(ErrorCode([&] { ExecSql(*Db, "DROP INDEX Orders IXNAME"); }), 0);
    EXPECT_TRUE(Db->Connected());
    EXPECT_EQ(Sm().UserName(), "bob");
}

TEST_F(SecurityTest, TheFileHoldsNoPlainPasswordOrKey) {
    ConnectAdmin();
    Sm().AddGroup("clerks");
    Sm().AddUser("bob", "a-very-plain-password", "clerks");
    Sm().ChangePassword(C_AdministratorUser, "another-plain-password");
    Db->SetConnected(false);
    const std::string bytes = test::ReadAll(Path());
    for (const char* secret : {"a-very-plain-password", "another-plain-password", kKey, kAdminPassword})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    // The digest is SHA-1's five words: "abc" gives A9993E36 4706816A BA3E2571 7850C26C 9CD0D89D.
    Connect(C_AdministratorUser, "another-plain-password");
    Sm().ChangePassword("bob", "abc");
    auto unchecked = Unchecked();
    auto users = Table("$SYSTBL_SECUSERS", unchecked.get());
    users->SetIndexName("ixUserName");
    users->Open();
    ASSERT_TRUE(users->FindKey({Variant("bob")}));
    const uint32_t expected[] = {0xA9993E36u, 0x4706816Au, 0xBA3E2571u, 0x7850C26Cu, 0x9CD0D89Du};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(users->FieldByName("Pwd" + std::to_string(i))->AsInteger(), int32_t(expected[i]));
}

TEST(MasterKeyTest, ATooShortOrTooLongKeySaysWhichLimit) {
    TOrqDataBase database(nullptr);
    const std::string shortText = ErrorText([&] { database.SetMasterKey("abc"); });
    const std::string longText = ErrorText([&] { database.SetMasterKey(std::string(101, 'k')); });
    EXPECT_EQ(ErrorCode([&] { database.SetMasterKey("abc"); }), 9602);
    EXPECT_NE(shortText.find("too short"), std::string::npos) << shortText;
    EXPECT_NE(longText.find("too long"), std::string::npos) << longText;
    database.SetMasterKey(std::string(100, 'k'));
    database.SetMasterKey("abcd");
    database.SetMasterKey("");
}

}  // namespace
}  // namespace ostra::componentstest
