// Privileges on every road of a secured database: a table of cases, each an operation through
// the table component or SQL run as a user of a limited group, with the outcome it must have
// (allowed, or refused with its error). After every case the tables hold exactly what they held
// before unless the case was an allowed change, and nothing a case returns carries the value of
// a field the user may not read. The system tables are out of reach of every client, the
// administrator's included.
//
// The database: table A (ID, NAME, SECRET, NOTE memo; a primary index on ID and an index on
// SECRET) and table B. Group "readers" (user "reader") may open A, read ID and NAME, update
// NAME, and do nothing on B. Group "writers" (user "writer") may open, read and insert on A and
// update ID and NAME. A second connection logged on as administrator reads the tables between
// the cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "engine/components/orqDataBase.h"
#include "engine/components/orqSecurityManager.h"
#include "engine/components/orqTable.h"
#include "engine/storage/orqErrors.h"
#include "host/Exceptions.h"
#include "host/StringList.h"
#include "host/db/Field.h"
#include "support/orqCursorTest.h"
#include "support/orqGrantTest.h"
#include "support/orqQueryTest.h"
#include "testsupport/TestFiles.h"

namespace ostra::componentstest {
namespace {

constexpr char kKey[] = "the-database-key";
constexpr char kSecret[] = "s3cr3t-value";  // every SECRET and NOTE value holds this text

// What an action did: 0 when it went through, the engine's code when it raised one, -1 for
// another error of the framework; Text is the error's message (or what the action returned).
struct TOutcome {
    int32_t Code = 0;
    std::string Text;
};

TOutcome Attempt(const std::function<std::string()>& Action) {
    try {
        return {0, Action()};
    } catch (const EOrqDatabaseError& e) {
        return {e.ErrorCode, e.Message()};
    } catch (const Exception& e) {
        return {-1, e.Message()};
    }
}

class PrivilegeMatrixTest : public ::testing::Test {
protected:
    void SetUp() override {
        Admin = Connection(C_AdministratorUser, "first-logon");
        TSecurityManager& sm = Admin->SecurityManager();
        sm.ChangePassword(C_AdministratorUser, "admin-pw");
        CreateTables();
        sm.AddGroup("readers");
        sm.AddUser("reader", "reader-pw", "readers");
        Grant("readers", {{"A", opExecuteObj, "ALL"}, {"A", opReadData, "ID,NAME"}, {"A", opUpdateData, "NAME"}});
        sm.AddGroup("writers");
        sm.AddUser("writer", "writer-pw", "writers");
        Grant("writers", {{"A", opExecuteObj, "ALL"},
                          {"A", opReadData, "ALL"},
                          {"A", opInsertData, "ALL"},
                          {"A", opUpdateData, "ID,NAME"}});
    }

    std::string Path() const { return Dir.File("secure.orq"); }

    // A connection to the database (made secured by the first) logged on as User.
    std::unique_ptr<TOrqDataBase> Connection(const std::string& User, const std::string& Password) {
        auto db = std::make_unique<TOrqDataBase>(nullptr);
        db->SetDataBaseName(Path());
        db->SetLockRetryMaximum(3);
        db->SetLockRetryInterval(10);
        db->SetMasterKey(kKey);
        if (!std::filesystem::exists(Path())) {
            db->SetEnforceSecurity(true);
            db->CreateDatabase();
        }
        db->BeforeLogin = [=](TObject*, std::string& U, std::string& P, std::string& K) {
            U = User;
            P = Password;
            K = kKey;
        };
        db->SetConnected(true);
        return db;
    }

    void CreateTables() {
        TOrqTable a(nullptr);
        a.SetDataBase(Admin.get());
        a.SetTableName("A");
        a.FieldDefs().Add("ID", ftInteger);
        a.FieldDefs().Add("NAME", ftString, 20);
        a.FieldDefs().Add("SECRET", ftString, 20);
        a.FieldDefs().Add("NOTE", ftMemo);
        a.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
        a.IndexDefs().Add("ixSecret", "SECRET", TIndexOptions{});
        a.CreateTable();
        a.Open();
        for (int id : {1, 2}) {
            a.Append();
            a.FieldByName("ID")->SetAsInteger(id);
            a.FieldByName("NAME")->SetAsString("name" + std::to_string(id));
            a.FieldByName("SECRET")->SetAsString(kSecret + std::to_string(id));
            a.FieldByName("NOTE")->SetAsString(std::string("note ") + kSecret);
            a.Post();
        }
        TOrqTable b(nullptr);
        b.SetDataBase(Admin.get());
        b.SetTableName("B");
        b.FieldDefs().Add("ID", ftInteger);
        b.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
        b.CreateTable();
        b.Open();
        b.Append();
        b.FieldByName("ID")->SetAsInteger(7);
        b.Post();
    }

    void Grant(const std::string& Group, const std::vector<TGrantedObject>& Objects) {
        GrantPrivileges(Admin->SecurityManager(), Group, Objects);
    }

    // Every row of A and B, every field, as the administrator reads them.
    std::string Snapshot() {
        std::string text;
        for (const char* name : {"A", "B"}) {
            TOrqTable table(nullptr);
            table.SetDataBase(Admin.get());
            table.SetTableName(name);
            table.Open();
            text += std::string(name) + ":";
            for (table.First(); !table.Eof(); table.Next()) {
                for (int i = 0; i < table.Fields().Count(); ++i) text += CellText(table.Fields()[i]) + "|";
                text += ";";
            }
        }
        return text;
    }

    test::TempDir Dir;
    std::unique_ptr<TOrqDataBase> Admin;
};

// An open table component of User's connection on Name.
std::unique_ptr<TOrqTable> OpenTable(TOrqDataBase& Db, const std::string& Name, const std::string& Index = "") {
    auto table = std::make_unique<TOrqTable>(nullptr);
    table->SetDataBase(&Db);
    table->SetTableName(Name);
    if (!Index.empty()) table->SetIndexName(Index);
    table->Open();
    return table;
}

// The rows of a SELECT as one text.
std::string Select(TOrqDataBase& Db, const std::string& Sql) {
    std::string text;
    auto query = MakeQuery(Db, Sql);
    query->Open();
    for (int i = 0; i < query->Fields().Count(); ++i) text += query->Fields()[i]->FieldName() + ",";
    for (const std::string& row : ReadRows(*query)) text += "\n" + row;
    return text;
}

std::string Exec(TOrqDataBase& Db, const std::string& Sql) { return std::to_string(ExecSql(Db, Sql)); }

// Opens Sql as a live result, gives Field of its first row Value and posts; the source's row
// read back through a new result.
std::string EditLive(TOrqDataBase& Db, const std::string& Sql, const std::string& Field, const std::string& Value) {
    auto query = MakeQuery(Db, Sql);
    query->SetRequestLive(true);
    query->Open();
    query->Edit();
    query->FieldByName(Field)->SetAsString(Value);
    query->Post();
    query->Close();
    return Select(Db, Sql);
}

struct TCase {
    const char* Name;
    const char* User;  // "reader", "writer" or "administrator"
    std::function<std::string(TOrqDataBase&)> Action;
    int32_t Code;        // 0: allowed; -1: the framework's error; else the engine's code
    const char* Result;  // part of the result (allowed) or of the message (refused); may be ""
    bool Changes;        // an allowed case that changes the tables
};

const std::vector<TCase>& Cases() {
    static const std::vector<TCase> cases = {
        // ----- The table component on A, as "reader"
        {"open A, read the readable fields", "reader",
         [](TOrqDataBase& Db) {
             auto a = OpenTable(Db, "A");
             return a->FieldByName("ID")->AsString() + "," + a->FieldByName("NAME")->AsString() + "," +
                    (a->FieldByName("SECRET")->Visible() ? "visible" : "hidden");
         },
         0, "1,name1,hidden", false},
        {"AsString of an unreadable field", "reader",
         [](TOrqDataBase& Db) { return OpenTable(Db, "A")->FieldByName("SECRET")->AsString(); }, 10624, "SECRET", false},
        {"IsNull of an unreadable field", "reader",
         [](TOrqDataBase& Db) { return std::string(OpenTable(Db, "A")->FieldByName("SECRET")->IsNull() ? "null" : "value"); },
         10624, "SECRET", false},
        {"an unreadable memo", "reader",
         [](TOrqDataBase& Db) { return OpenTable(Db, "A")->FieldByName("NOTE")->AsString(); }, 10624, "NOTE", false},
        {"Locate by an unreadable field", "reader",
         [](TOrqDataBase& Db) {
             return std::string(OpenTable(Db, "A")->Locate("SECRET", Variant(std::string(kSecret) + "2"), {}) ? "found" : "none");
         },
         10624, "SECRET", false},
        {"Lookup of an unreadable field", "reader",
         [](TOrqDataBase& Db) { return VarToStr(OpenTable(Db, "A")->Lookup("ID", Variant(2), "SECRET")); }, 10624,
         "SECRET", false},
        {"Lookup of readable fields", "reader",
         [](TOrqDataBase& Db) { return VarToStr(OpenTable(Db, "A")->Lookup("ID", Variant(2), "NAME")); }, 0, "name2",
         false},
        {"a filter naming an unreadable field", "reader",
         [](TOrqDataBase& Db) {
             auto a = OpenTable(Db, "A");
             a->SetFilterText(std::string("SECRET = '") + kSecret + "1'");
             a->SetFiltered(true);
             return std::to_string(a->RecordCount());
         },
         10624, "SECRET", false},
        {"FindKey on an index of an unreadable field", "reader",
         [](TOrqDataBase& Db) {
             return std::string(OpenTable(Db, "A", "ixSecret")->FindKey({Variant(std::string(kSecret) + "1")}) ? "found" : "none");
         },
         10624, "SECRET", false},
        {"a range on an index of an unreadable field", "reader",
         [](TOrqDataBase& Db) {
             auto a = OpenTable(Db, "A", "ixSecret");
             a->SetRange({Variant(std::string(kSecret))}, {Variant(std::string(kSecret) + "1")});
             return std::to_string(a->RecordCount());
         },
         10624, "SECRET", false},
        {"edit and post an updatable field", "reader",
         [](TOrqDataBase& Db) {
             auto a = OpenTable(Db, "A");
             a->Edit();
             a->FieldByName("NAME")->SetAsString("renamed");
             a->Post();
             return a->FieldByName("NAME")->AsString();
         },
         0, "renamed", true},
        {"edit a field without update right", "reader",
         [](TOrqDataBase& Db) {
             auto a = OpenTable(Db, "A");
             a->Edit();
             a->FieldByName("ID")->SetAsInteger(77);
             a->Post();
             return std::string();
         },
         -1, "Field 'ID' cannot be modified", false},
        {"insert without the insert privilege", "reader",
         [](TOrqDataBase& Db) {
             auto a = OpenTable(Db, "A");
             a->Append();
             a->FieldByName("NAME")->SetAsString("new");
             a->Post();
             return std::string();
         },
         10624, "", false},
        {"delete without the delete privilege", "reader",
         [](TOrqDataBase& Db) {
             OpenTable(Db, "A")->Delete();
             return std::string();
         },
         10624, "", false},
        {"open B", "reader", [](TOrqDataBase& Db) { return OpenTable(Db, "B")->FieldByName("ID")->AsString(); }, 10624,
         "B", false},

        // ----- The system tables: no client reaches them, the administrator neither
        {"open the users table", "reader",
         [](TOrqDataBase& Db) { return std::to_string(OpenTable(Db, "$SYSTBL_SECUSERS")->RecordCount()); }, 10624,
         "$SYSTBL_SECUSERS", false},
        {"open the object privileges", "reader",
         [](TOrqDataBase& Db) { return std::to_string(OpenTable(Db, "$SYSTBL_SECOBJPRIV")->RecordCount()); }, 10624,
         "", false},
        {"open the groups as administrator", "administrator",
         [](TOrqDataBase& Db) { return std::to_string(OpenTable(Db, "$SYSTBL_SECGROUPS")->RecordCount()); }, 10624,
         "", false},
        {"open the object identifiers", "reader",
         [](TOrqDataBase& Db) { return std::to_string(OpenTable(Db, "$SYSTBL_OBJECTIDREF")->RecordCount()); }, 10624,
         "", false},
        {"open the generators as administrator", "administrator",
         [](TOrqDataBase& Db) { return std::to_string(OpenTable(Db, "$SYSTBL_INTGENERATOR")->RecordCount()); }, 10624,
         "", false},
        {"create a table of the engine's names", "administrator",
         [](TOrqDataBase& Db) {
             TOrqTable t(nullptr);
             t.SetDataBase(&Db);
             t.SetTableName("$SYSTBL_MINE");
             t.FieldDefs().Add("X", ftInteger);
             t.CreateTable();
             return std::string();
         },
         10624, "", false},
        {"SQL on the users table", "administrator",
         [](TOrqDataBase& Db) { return Select(Db, "SELECT * FROM \"$SYSTBL_SECUSERS\""); }, 9645, "", false},
        {"SQL on the privileges", "reader",
         [](TOrqDataBase& Db) { return Exec(Db, "DELETE FROM \"$SYSTBL_SECOBJPRIV\""); }, 9645, "", false},

        // ----- SQL as "reader"
        {"SELECT readable fields", "reader", [](TOrqDataBase& Db) { return Select(Db, "SELECT ID, NAME FROM A ORDER BY ID"); },
         0, "ID,NAME,\n1|renamed\n2|name2", false},
        {"SELECT * leaves unreadable fields out", "reader",
         [](TOrqDataBase& Db) { return Select(Db, "SELECT * FROM A ORDER BY ID"); }, 0, "ID,NAME,\n1|renamed\n2|name2",
         false},
        {"SELECT an unreadable field", "reader", [](TOrqDataBase& Db) { return Select(Db, "SELECT SECRET FROM A"); },
         10624, "SECRET", false},
        {"qualified", "reader", [](TOrqDataBase& Db) { return Select(Db, "SELECT x.ID, x.NOTE FROM A x"); }, 10624, "NOTE",
         false},
        {"WHERE", "reader",
         [](TOrqDataBase& Db) { return Select(Db, "SELECT ID FROM A WHERE SECRET = 's3cr3t-value1'"); }, 10624, "SECRET",
         false},
        {"a function", "reader", [](TOrqDataBase& Db) { return Select(Db, "SELECT UPPER(SECRET) FROM A"); }, 10624,
         "SECRET", false},
        {"an aggregate", "reader", [](TOrqDataBase& Db) { return Select(Db, "SELECT MAX(SECRET) FROM A"); }, 10624,
         "SECRET", false},
        {"HAVING", "reader",
         [](TOrqDataBase& Db) { return Select(Db, "SELECT ID, COUNT(*) FROM A GROUP BY ID HAVING MAX(SECRET) > ''"); },
         10624, "SECRET", false},
        {"a UNION member", "reader",
         [](TOrqDataBase& Db) { return Select(Db, "SELECT NAME FROM A UNION SELECT SECRET FROM A"); }, 10624, "SECRET",
         false},
        {"ORDER BY", "reader", [](TOrqDataBase& Db) { return Select(Db, "SELECT ID FROM A ORDER BY SECRET"); }, 10624,
         "SECRET", false},
        {"GROUP BY", "reader",
         [](TOrqDataBase& Db) { return Select(Db, "SELECT COUNT(*) FROM A GROUP BY SECRET"); }, 10624, "SECRET", false},
        {"a join condition", "reader",
         [](TOrqDataBase& Db) { return Select(Db, "SELECT x.ID FROM A x JOIN A y ON x.SECRET = y.SECRET"); }, 10624,
         "SECRET", false},
        {"a subquery", "reader",
         [](TOrqDataBase& Db) {
             return Select(Db, "SELECT ID FROM A WHERE ID IN (SELECT ID FROM A WHERE SECRET > 's3cr3t-value1')");
         },
         10624, "SECRET", false},
        {"SELECT from B", "reader", [](TOrqDataBase& Db) { return Select(Db, "SELECT * FROM B"); }, 10624, "", false},
        {"UPDATE an updatable field", "reader",
         [](TOrqDataBase& Db) { return Exec(Db, "UPDATE A SET NAME = 'sql' WHERE ID = 2"); }, 0, "1", true},
        {"UPDATE an unreadable field", "reader", [](TOrqDataBase& Db) { return Exec(Db, "UPDATE A SET SECRET = 'x'"); },
         10624, "SECRET", false},
        {"UPDATE a readable field without update right", "reader",
         [](TOrqDataBase& Db) { return Exec(Db, "UPDATE A SET ID = 77"); }, 10624, "ID", false},
        {"UPDATE from an unreadable field", "reader",
         [](TOrqDataBase& Db) { return Exec(Db, "UPDATE A SET NAME = SECRET"); }, 10624, "SECRET", false},
        {"INSERT without the insert privilege", "reader",
         [](TOrqDataBase& Db) { return Exec(Db, "INSERT INTO A (NAME) VALUES ('x')"); }, 10624, "", false},
        {"DELETE without the delete privilege", "reader",
         [](TOrqDataBase& Db) { return Exec(Db, "DELETE FROM A WHERE ID = 1"); }, 10624, "", false},
        {"CREATE TABLE without the create privilege", "reader",
         [](TOrqDataBase& Db) { return Exec(Db, "CREATE TABLE C (X INTEGER)"); }, 10624, "", false},

        {"a live result: edit an updatable field", "reader",
         [](TOrqDataBase& Db) { return EditLive(Db, "SELECT ID, NAME FROM A WHERE ID = 1", "NAME", "live"); }, 0, "live",
         true},
        {"a live result: edit a field without update right", "reader",
         [](TOrqDataBase& Db) { return EditLive(Db, "SELECT ID, NAME FROM A WHERE ID = 1", "ID", "78"); }, -1,
         "Field 'ID' cannot be modified", false},
        {"a live result of every readable field", "reader",
         [](TOrqDataBase& Db) { return EditLive(Db, "SELECT * FROM A WHERE ID = 2", "NAME", "star"); }, 0, "star", true},

        // ----- Inserting as "writer": a value only for the fields it may update
        {"INSERT into updatable fields", "writer",
         [](TOrqDataBase& Db) { return Exec(Db, "INSERT INTO A (ID, NAME) VALUES (9, 'w')"); }, 0, "1", true},
        {"INSERT into a field without update right", "writer",
         [](TOrqDataBase& Db) { return Exec(Db, "INSERT INTO A (ID, NAME, SECRET) VALUES (10, 'w', 'x')"); }, 10624,
         "SECRET", false},
        {"INSERT ... SELECT into a field without update right", "writer",
         [](TOrqDataBase& Db) { return Exec(Db, "INSERT INTO A (ID, SECRET) SELECT ID + 100, NAME FROM A"); }, 10624,
         "SECRET", false},
        {"the table component: a value for a field without update right", "writer",
         [](TOrqDataBase& Db) {
             auto a = OpenTable(Db, "A");
             a->Append();
             a->FieldByName("ID")->SetAsInteger(11);
             a->FieldByName("SECRET")->SetAsString("x");
             a->Post();
             return std::string();
         },
         -1, "Field 'SECRET' cannot be modified", false},
        {"the table component: insert into updatable fields", "writer",
         [](TOrqDataBase& Db) {
             auto a = OpenTable(Db, "A");
             a->Append();
             a->FieldByName("ID")->SetAsInteger(12);
             a->FieldByName("NAME")->SetAsString("tc");
             a->Post();
             return a->FieldByName("NAME")->AsString();
         },
         0, "tc", true},
    };
    return cases;
}

TEST_F(PrivilegeMatrixTest, EveryRoadAllowsOrRefusesExactly) {
    std::map<std::string, std::unique_ptr<TOrqDataBase>> users;
    users["reader"] = Connection("reader", "reader-pw");
    users["writer"] = Connection("writer", "writer-pw");
    users["administrator"] = Connection(C_AdministratorUser, "admin-pw");
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(std::string(c.Name) + " as " + c.User);
        const std::string before = Snapshot();
        const TOutcome outcome = Attempt([&] { return c.Action(*users.at(c.User)); });
        EXPECT_EQ(outcome.Code, c.Code) << outcome.Text;
        EXPECT_NE(outcome.Text.find(c.Result), std::string::npos) << outcome.Text;
        // Nothing of a value the user may not read comes back, in a result or in a message.
        if (std::string(c.User) != "administrator") {
            EXPECT_EQ(outcome.Text.find(kSecret), std::string::npos) << outcome.Text;
        }
        if (!c.Changes || c.Code != 0) {
            EXPECT_EQ(Snapshot(), before);
        }
    }
}

// The switch that turns every privilege check and the logon off is the maintenance operations'
// own: no client of a secured database throws it, before the connection or after the logon.
TEST_F(PrivilegeMatrixTest, NoClientSwitchesThePrivilegeChecksOff) {
    TOrqDataBase before(nullptr);
    before.SetDataBaseName(Path());
    before.SetMasterKey(kKey);
    EXPECT_EQ(Attempt([&] {
                  before.SetTempPrivilegeStatus(C_ALLPRIVILEGES);
                  return std::string();
              }).Code,
              10624);
    for (const auto& [user, password] : {std::pair{"reader", "reader-pw"}, std::pair{C_AdministratorUser, "admin-pw"}}) {
        auto db = Connection(user, password);
        EXPECT_EQ(Attempt([&] {
                      db->SetTempPrivilegeStatus(C_ALLPRIVILEGES);
                      return std::string();
                  }).Code,
                  10624)
            << user;
        EXPECT_TRUE(db->NeedSecurity());
        EXPECT_EQ(Attempt([&] { return std::to_string(OpenTable(*db, "$SYSTBL_SECUSERS")->RecordCount()); }).Code, 10624);
    }
}

// Not even an administrator's exclusive connection drops or renames an engine table.
TEST_F(PrivilegeMatrixTest, TheEngineTablesAreNeverDroppedOrRenamed) {
    Admin->SetConnected(false);
    Admin->BeforeLogin = [](TObject*, std::string& U, std::string& P, std::string& K) {
        U = C_AdministratorUser;
        P = "admin-pw";
        K = kKey;
    };
    Admin->SetExclusive(true);
    Admin->SetConnected(true);
    EXPECT_EQ(Attempt([&] {
                  Admin->DeleteTable("$SYSTBL_SECUSERS", false);
                  return std::string();
              }).Code,
              10624);
    EXPECT_EQ(Attempt([&] {
                  Admin->RenameTable("$SYSTBL_SECOBJPRIV", "$SYSTBL_OLD");
                  return std::string();
              }).Code,
              10624);
    EXPECT_EQ(Attempt([&] {
                  Admin->RenameTable("A", "$SYSTBL_A");
                  return std::string();
              }).Code,
              10624);
    TStringList names;
    Admin->GetSystemTableNames(&names);
    EXPECT_GE(names.IndexOf("$SYSTBL_SECUSERS"), 0);
    EXPECT_GE(names.IndexOf("$SYSTBL_SECOBJPRIV"), 0);
    EXPECT_EQ(Admin->SecurityManager().GetUserGroupName("reader"), "readers");
}

// A required field the group may give a value but not read: left empty it is refused as any
// required field is, without its value ever being read.
TEST_F(PrivilegeMatrixTest, ARequiredFieldWithoutReadRightMustStillHaveAValue) {
    {
        TOrqTable r(nullptr);
        r.SetDataBase(Admin.get());
        r.SetTableName("R");
        r.FieldDefs().Add("ID", ftInteger);
        r.FieldDefs().Add("PIN", ftString, 10, true);
        r.CreateTable();
    }
    Admin->SecurityManager().AddGroup("blind");
    Admin->SecurityManager().AddUser("blind", "blind-pw", "blind");
    Grant("blind", {{"R", opExecuteObj, "ALL"}, {"R", opInsertData, "ALL"}, {"R", opReadData, "ID"}, {"R", opUpdateData, "ALL"}});
    auto blind = Connection("blind", "blind-pw");
    auto r = OpenTable(*blind, "R");
    EXPECT_FALSE(r->FieldByName("PIN")->Visible());
    r->Append();
    r->FieldByName("ID")->SetAsInteger(1);
    EXPECT_EQ(Attempt([&] {
                  r->Post();
                  return std::string();
              }).Text,
              "Field 'PIN' must have a value");
    r->FieldByName("PIN")->SetAsString("1234");
    r->Post();
    EXPECT_EQ(Attempt([&] { return r->FieldByName("PIN")->AsString(); }).Code, 10624);
    EXPECT_EQ(r->RecordCount(), 1);
}

// A group that may only read runs every SELECT: the result tables in memory need no privilege,
// and it still creates no disk table.
TEST_F(PrivilegeMatrixTest, AReadOnlyGroupRunsSelectsButCreatesNoTable) {
    auto reader = Connection("reader", "reader-pw");
    EXPECT_EQ(Select(*reader, "SELECT COUNT(*) AS N FROM A"), "N,\n2");
    EXPECT_EQ(Select(*reader, "SELECT NAME FROM A WHERE ID = 1 UNION SELECT NAME FROM A WHERE ID = 2"),
              "NAME,\nname1\nname2");
    EXPECT_EQ(Attempt([&] { return Exec(*reader, "CREATE TABLE C (X INTEGER)"); }).Code, 10624);
    TOrqTable disk(nullptr);
    disk.SetDataBase(reader.get());
    disk.SetTableName("D");
    disk.FieldDefs().Add("X", ftInteger);
    EXPECT_EQ(Attempt([&] {
                  disk.CreateTable();
                  return std::string();
              }).Code,
              10624);
    TStringList names;
    reader->GetTableNames(&names, false);
    EXPECT_EQ(names.CommaText(), "A,B");
}

}  // namespace
}  // namespace ostra::componentstest
