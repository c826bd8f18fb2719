// Locks and transactions of one connection as another process meets them. A table lock that a
// cursor holds stays held across its connection's transactions (an empty commit or rollback, or
// the own transaction of a SELECT on the same table or another): the other process is refused
// until the lock is given back, and then its change is kept and seen; a lock taken inside a
// transaction goes with it, and its cursor knows. An open transaction that ran a statement stops
// no other process's statement on what it never changed, while two writers of one table in two
// transactions are still kept apart, and take turns when each read the table before changing it,
// whatever road read. A transaction that changes many rows holds few locks, and its rows stay
// locked to other editors; a process that holds LockTable across its transactions goes on with
// them while the others wait for its UnlockTable.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "engine/components/orqSQL.h"
#include "engine/components/orqTable.h"
#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqRecordLayout.h"
#include "support/orqCursorTest.h"
#include "support/orqQueryTest.h"
#include "support/orqTableCheck.h"

namespace ostra::componentstest {
namespace {

// A new database file at Path with "Orders" (ID 1..20) and "Customers" (ID 1..5), each with a
// primary key and an index on NAME.
void MakeShop(const std::string& Path) {
    auto database = MakeDataBase(Path);
    for (const auto& [name, rows] : {std::pair<std::string, int>{"Orders", 20}, {"Customers", 5}}) {
        CreateTable(*database, name, {{"ID", ftInteger}, {"NAME", ftString, 12}},
                    {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}, {"ixName", "NAME", {}}}, false);
        auto cursor = OpenCursor(*database, name, false);
        for (int id = 1; id <= rows; ++id) Insert(*cursor, {{"ID", id}, {"NAME", "n" + std::to_string(id)}});
    }
}

// Positions Cursor on the record with key ID of PK; false when there is none.
bool Seek(TOrqDataSet& Cursor, int ID) {
    Cursor.InitializeNewRecord(Cursor.RecordBuffer(), false);
    SetValue(Cursor, "ID", ID);
    return Cursor.Find(stEQ, "PK", nullptr);
}

// The IDs a walk of the cursor's index meets (an empty row shows as ID 0).
std::set<int> WalkIDs(TOrqDataSet& Cursor) {
    std::set<int> ids;
    for (const Variant& id : Walk(Cursor, "ID")) ids.insert(id.AsInteger());
    return ids;
}

std::set<int> Range(int From, int To, std::set<int> Also = {}) {
    for (int id = From; id <= To; ++id) Also.insert(id);
    return Also;
}

// A fresh connection's view of Orders: the IDs, and "" when the file and the table are sound
// and no two records share a logical record number.
std::pair<std::set<int>, std::string> CheckOrders(const std::string& Path) {
    auto database = ConnectDataBase(Path);
    auto cursor = OpenCursor(*database, "Orders", false);
    const std::set<int> ids = WalkIDs(*cursor);
    TLiveRecords live;
    std::string problems = CheckTableStructure(*cursor, Path, &live);
    std::set<uint32_t> numbers;
    for (const auto& [address, record] : live)
        if (!numbers.insert(Load32(record.data() + C_RECLOGICALNOOFFSET)).second)
            problems += "logical record number " + std::to_string(Load32(record.data() + C_RECLOGICALNOOFFSET)) +
                        " given twice; ";
    return {ids, problems};
}

// Answers of the other process: 'k' done, 'r' refused with 10249, 'x' anything else.
char Outcome(const std::function<void()>& Step) {
    try {
        Step();
        return 'k';
    } catch (const EOrqDatabaseError& E) {
        return E.ErrorCode == 10249 ? 'r' : 'x';
    } catch (...) {
        return 'x';
    }
}

// The other process on Orders, with short lock waits: 'o' once its cursor is open, then on
// demand 'a' appends IDs 1000..1009, 'd' deletes IDs 2 and 3; each step is all or nothing for the
// test (the first row refused, or every row).
int OtherProcess(test::Child& Self, const std::string& Path) {
    auto database = ConnectDataBase(Path);
    auto cursor = OpenCursor(*database, "Orders", false);
    Self.Send('o');
    for (char step = Self.Receive(); step == 'a' || step == 'd'; step = Self.Receive()) {
        Self.Send(Outcome([&] {
            if (step == 'a')
                for (int id = 1000; id < 1010; ++id) Insert(*cursor, {{"ID", id}, {"NAME", "other"}});
            else
                for (int id : {2, 3})
                    if (!Seek(*cursor, id) || cursor->DeleteRecord(nullptr) != 0) throw std::runtime_error("delete");
        }));
    }
    return 0;
}

// What a connection may do with its transactions while a cursor holds a table lock.
struct TTransactionEnd {
    const char* Name;
    std::function<void(TOrqDataBase&)> Run;
};
const TTransactionEnd kEnds[] = {
    {"an empty commit", [](TOrqDataBase& D) { D.StartTransaction(); D.Commit(); }},
    {"an empty rollback", [](TOrqDataBase& D) { D.StartTransaction(); D.Rollback(); }},
    {"a SELECT of the same table", [](TOrqDataBase& D) { EXPECT_EQ(SelectRows(D, "SELECT ID FROM Orders").size(), 20u); }},
    {"a SELECT of another table", [](TOrqDataBase& D) { EXPECT_EQ(SelectRows(D, "SELECT ID FROM Customers").size(), 5u); }},
};

TEST(TransactionLocksTest, AWriteLockOutlastsItsConnectionsTransactions) {
    for (const TTransactionEnd& end : kEnds) {
        SCOPED_TRACE(end.Name);
        test::TempDir dir;
        const std::string path = dir.File("shop.orq");
        MakeShop(path);
        test::Child other([&](test::Child& Self) { return OtherProcess(Self, path); });
        ASSERT_EQ(other.Receive(), 'o');
        auto database = ConnectDataBase(path);
        auto cursor = OpenCursor(*database, "Orders", false);
        cursor->LockTable();
        end.Run(*database);

        other.Send('a');
        EXPECT_EQ(other.Receive(), 'r');
        for (int id = 500; id < 510; ++id) Insert(*cursor, {{"ID", id}, {"NAME", "locker"}});
        EXPECT_TRUE(cursor->WriteLocked());
        cursor->UnlockTable();
        other.Send('a');
        EXPECT_EQ(other.Receive(), 'k');
        other.Send('q');
        EXPECT_EQ(other.Wait(), 0);

        EXPECT_EQ(WalkIDs(*cursor), Range(1, 20, Range(500, 509, Range(1000, 1009))));
        const auto [ids, problems] = CheckOrders(path);
        EXPECT_EQ(ids, Range(1, 20, Range(500, 509, Range(1000, 1009))));
        EXPECT_EQ(problems, "");
    }
}

TEST(TransactionLocksTest, AReadLockOutlastsItsConnectionsTransactions) {
    for (const TTransactionEnd& end : kEnds) {
        SCOPED_TRACE(end.Name);
        test::TempDir dir;
        const std::string path = dir.File("shop.orq");
        MakeShop(path);
        test::Child other([&](test::Child& Self) { return OtherProcess(Self, path); });
        ASSERT_EQ(other.Receive(), 'o');
        auto database = ConnectDataBase(path);
        auto cursor = OpenCursor(*database, "Orders", false);
        cursor->ReadLockTable();
        end.Run(*database);

        other.Send('d');
        EXPECT_EQ(other.Receive(), 'r');
        // What the lock answers is what is stored: both rows, every row whole, a sound index.
        EXPECT_TRUE(Seek(*cursor, 2));
        EXPECT_TRUE(Seek(*cursor, 3));
        EXPECT_EQ(WalkIDs(*cursor), Range(1, 20));
        cursor->UnlockTable();
        other.Send('d');
        EXPECT_EQ(other.Receive(), 'k');
        other.Send('q');
        EXPECT_EQ(other.Wait(), 0);

        EXPECT_FALSE(Seek(*cursor, 2));
        EXPECT_EQ(WalkIDs(*cursor), Range(4, 20, {1}));
        const auto [ids, problems] = CheckOrders(path);
        EXPECT_EQ(ids, Range(4, 20, {1}));
        EXPECT_EQ(problems, "");
    }
}

// A lock taken inside a transaction goes with it, also where the table was read-locked before
// (the read lock stays): the cursor acts as holding what is left, so another process's change
// goes in and the cursor's next changes take their lock again and lose nothing. What the cursor
// changed under its write lock in the transaction is committed with the table's header.
TEST(TransactionLocksTest, ALockTakenInsideATransactionGoesWithItAndTheCursorKnows) {
    for (const bool readLockedBefore : {false, true}) {
        SCOPED_TRACE(readLockedBefore ? "read-locked before" : "not locked before");
        test::TempDir dir;
        const std::string path = dir.File("shop.orq");
        MakeShop(path);
        test::Child other([&](test::Child& Self) { return OtherProcess(Self, path); });
        ASSERT_EQ(other.Receive(), 'o');
        auto database = ConnectDataBase(path);
        auto cursor = OpenCursor(*database, "Orders", false);
        if (readLockedBefore) cursor->ReadLockTable();
        database->StartTransaction();
        cursor->LockTable();
        for (int id = 500; id < 505; ++id) Insert(*cursor, {{"ID", id}, {"NAME", "locker"}});
        database->Commit();
        EXPECT_FALSE(cursor->WriteLocked());
        EXPECT_EQ(cursor->TableLocked(), readLockedBefore);

        other.Send('a');
        EXPECT_EQ(other.Receive(), readLockedBefore ? 'r' : 'k');
        if (readLockedBefore) cursor->UnlockTable();
        for (int id = 505; id < 510; ++id) Insert(*cursor, {{"ID", id}, {"NAME", "locker"}});
        if (readLockedBefore) {
            other.Send('a');
            EXPECT_EQ(other.Receive(), 'k');
        }
        other.Send('q');
        EXPECT_EQ(other.Wait(), 0);

        const auto [ids, problems] = CheckOrders(path);
        EXPECT_EQ(ids, Range(1, 20, Range(500, 509, Range(1000, 1009))));
        EXPECT_EQ(problems, "");
    }
}

// A process that write-locked a table, changed it in a transaction and committed, dies before it
// gives the lock back: the commit holds the table whole, header included.
TEST(TransactionLocksTest, ACommitUnderAHeldWriteLockHoldsTheTablesHeader) {
    test::TempDir dir;
    const std::string path = dir.File("shop.orq");
    MakeShop(path);
    test::Child locker([&](test::Child& Self) {
        auto database = ConnectDataBase(path);
        auto cursor = OpenCursor(*database, "Orders", false);
        cursor->LockTable();
        database->StartTransaction();
        for (int id = 500; id < 600; ++id) Insert(*cursor, {{"ID", id}, {"NAME", "n" + std::to_string(id % 7)}});
        database->Commit();
        Self.Send('c');
        Self.Receive();  // killed here
        return 0;
    });
    ASSERT_EQ(locker.Receive(), 'c');
    locker.Kill();
    const auto [ids, problems] = CheckOrders(path);
    EXPECT_EQ(ids, Range(1, 20, Range(500, 599)));
    EXPECT_EQ(problems, "");
}

// Other cursors of the connection (a statement's) read the table between the changes that a
// cursor makes under its write lock in a transaction, and see them; the cursor's next change goes
// on from the free chains as it left them.
TEST(TransactionLocksTest, ChangesUnderAWriteLockInATransactionReachTheConnectionsOtherCursors) {
    test::TempDir dir;
    const std::string path = dir.File("shop.orq");
    MakeShop(path);
    {
        auto database = ConnectDataBase(path);
        auto cursor = OpenCursor(*database, "Orders", false);
        cursor->LockTable();
        database->StartTransaction();
        for (int id = 500; id < 505; ++id) {
            Insert(*cursor, {{"ID", id}, {"NAME", "locker"}});
            EXPECT_EQ(SelectRows(*database, "SELECT COUNT(*) FROM Orders WHERE ID >= 500"),
                      std::vector<std::string>{std::to_string(id - 499)});
        }
        database->Commit();
        cursor->UnlockTable();
    }
    const auto [ids, problems] = CheckOrders(path);
    EXPECT_EQ(ids, Range(1, 20, Range(500, 504)));
    EXPECT_EQ(problems, "");
}

// A process holds LockTable on both tables through cursors across its transactions, and in turn
// its statements and the cursors append rows (one a transaction: on Orders statements first, on
// Customers the cursor first), enough for every index to split its root: at each commit and at
// the unlock a cursor writes its table's header, after the statements changed the trees it holds.
// A fresh connection then finds every row, each reached by both indexes, and the holder met no
// error. (Before, the cursor wrote its own depths, from before the split, over the statements'
// and took their header counter for its own, so its kept pages of the trees counted as current:
// "Index page ... lies at the wrong level", or a statement's row left out of an index by the
// cursor's next append.)
TEST(TransactionLocksTest, StatementsBesideATableLockHolderLeaveItsIndexesWhole) {
    test::TempDir dir;
    const std::string path = dir.File("shop.orq");
    MakeShop(path);
    const char* const tables[] = {"Orders", "Customers"};
    test::Child holder([&](test::Child& Self) {
        auto database = ConnectDataBase(path);
        std::unique_ptr<TOrqDataSet> cursors[2];
        for (int t = 0; t < 2; ++t) {
            cursors[t] = OpenCursor(*database, tables[t], false);
            cursors[t]->LockTable();
        }
        for (int id = 1000; id < 1300; ++id) {
            database->StartTransaction();
            for (int t = 0; t < 2; ++t) {
                const std::string name = "n" + std::to_string(id % 97);
                if ((id + t) % 2 == 0)
                    ExecSql(*database, std::string("INSERT INTO ") + tables[t] + " (ID, NAME) VALUES (" +
                                           std::to_string(id) + ", '" + name + "')");
                else
                    Insert(*cursors[t], {{"ID", id}, {"NAME", name}});
            }
            database->Commit();
        }
        for (auto& cursor : cursors) cursor->UnlockTable();
        Self.Send('c');
        Self.Receive();  // killed here
        return 0;
    });
    ASSERT_EQ(holder.Receive(), 'c') << "the holder met an error";
    holder.Kill();
    auto database = ConnectDataBase(path);
    for (const char* table : tables) {
        SCOPED_TRACE(table);
        auto cursor = OpenCursor(*database, table, false);
        EXPECT_EQ(WalkIDs(*cursor), Range(1, table == tables[0] ? 20 : 5, Range(1000, 1299)));
        EXPECT_EQ(CheckTableStructure(*cursor, path), "");
    }
}

// The process that keeps a transaction open after one statement on Orders: 'b' starts it and runs
// the statement of Kind ('s' a SELECT, 'u' an UPDATE, 'p' a table component's append, 'l' a live
// SELECT read and then appended to), 'e' rolls it back; each answers 'k' when done.
int OpenTransactionProcess(test::Child& Self, const std::string& Path, char Kind) {
    auto database = ConnectDataBase(Path);
    for (char step = Self.Receive(); step == 'b' || step == 'e'; step = Self.Receive()) {
        if (step == 'e') {
            database->Rollback();
        } else {
            database->StartTransaction();
            if (Kind == 's' && SelectRows(*database, "SELECT ID FROM Orders").size() != 20) return 1;
            if (Kind == 'u' && ExecSql(*database, "UPDATE Orders SET NAME = 'open' WHERE ID = 1") != 1) return 2;
            if (Kind == 'p') {
                auto table = std::make_unique<TOrqTable>(nullptr);
                table->SetDataBase(database.get());
                table->SetTableName("Orders");
                table->Open();
                table->Append();
                table->FieldByName("ID")->SetAsInteger(700);
                table->FieldByName("NAME")->SetAsString("open");
                table->Post();
            }
            if (Kind == 'l') {
                // The live result reads the table as a statement does (no transaction lock), then
                // its cursor writes, rows after rows.
                TOrqQuery live(nullptr);
                live.SetDatabase(database.get());
                live.SQL()->SetText("SELECT ID, NAME FROM Orders ORDER BY ID");
                live.SetRequestLive(true);
                live.Open();
                if (!live.CanModify()) return 3;
                for (int id = 700; id < 703; ++id) {
                    live.Append();
                    live.FieldByName("ID")->SetAsInteger(id);
                    live.FieldByName("NAME")->SetAsString("live");
                    live.Post();
                }
            }
        }
        Self.Send('k');
    }
    return 0;
}

// A shop file whose Orders another process holds in an open transaction after a statement of
// Kind (OpenTransactionProcess, started), and this process's connection to it, whose waits end
// soon: what is refused is refused in a fraction of a second.
struct THeldShop {
    explicit THeldShop(char Kind) : Kind(Kind) {
        Holder.Send('b');
        Started = Holder.Receive() == 'k';
        DataBase = ConnectDataBase(Path);
        DataBase->DiskMgr()->TransactionLockMgr()->SetLockRetryCount(2);
    }
    const char Kind;
    test::TempDir Dir;
    const std::string Path = Dir.File("shop.orq");
    const bool Made = (MakeShop(Path), true);
    test::Child Holder{[this](test::Child& Self) { return OpenTransactionProcess(Self, Path, Kind); }};
    bool Started = false;
    std::unique_ptr<TTestDataBase> DataBase;
};

const char* StatementName(char Kind) {
    return Kind == 's' ? "a SELECT" : Kind == 'u' ? "an UPDATE" : Kind == 'p' ? "a table component's post" : "a live result's posts";
}

TEST(TransactionLocksTest, AnOpenTransactionStopsNoStatementOnWhatItNeverChanged) {
    for (const char kind : {'s', 'u', 'p'}) {
        SCOPED_TRACE(StatementName(kind));
        THeldShop shop(kind);
        ASSERT_TRUE(shop.Started);
        const std::string& path = shop.Path;
        test::Child& holder = shop.Holder;
        TTestDataBase* database = shop.DataBase.get();
        EXPECT_EQ(SelectRows(*database, "SELECT NAME FROM Customers WHERE ID = 2"), std::vector<std::string>{"n2"});
        EXPECT_EQ(SelectRows(*database, "SELECT NAME FROM Orders WHERE ID = 1"), std::vector<std::string>{"n1"});
        EXPECT_EQ(SelectRows(*database, "SELECT ID FROM Orders WHERE ID = 700"), std::vector<std::string>{});
        EXPECT_EQ(ExecSql(*database, "UPDATE Customers SET NAME = 'changed' WHERE ID = 2"), 1);
        EXPECT_EQ(SelectRows(*database, "SELECT NAME FROM Customers WHERE ID = 2"), std::vector<std::string>{"changed"});
        // Rows enough to need new pages: handing out pages waits for no transaction that only
        // read the maps.
        EXPECT_EQ(ExecSql(*database, "INSERT INTO Customers (ID, NAME) VALUES (50, 'sql')"), 1);
        auto customers = OpenCursor(*database, "Customers", false);
        for (int id = 100; id < 400; ++id) Insert(*customers, {{"ID", id}, {"NAME", "new" + std::to_string(id)}});
        EXPECT_EQ(customers->GetTotalRecordCount(), 306);
        // The table the open transaction read or changed is not another transaction's to change.
        EXPECT_EQ(ErrorCode([&] { ExecSql(*database, "UPDATE Orders SET NAME = 'other' WHERE ID = 2"); }), 10249);

        holder.Send('e');
        ASSERT_EQ(holder.Receive(), 'k');
        EXPECT_EQ(ExecSql(*database, "UPDATE Orders SET NAME = 'other' WHERE ID = 2"), 1);
        EXPECT_EQ(SelectRows(*database, "SELECT ID, NAME FROM Orders WHERE ID < 3 ORDER BY ID"),
                  (std::vector<std::string>{"1|n1", "2|other"}));
        holder.Send('q');
        EXPECT_EQ(holder.Wait(), 0);
        const auto [ids, problems] = CheckOrders(path);
        EXPECT_EQ(ids, Range(1, 20));
        EXPECT_EQ(problems, "");
    }
}

// A transaction that changed a table keeps every other transaction from changing it, however its
// change was made, also a change after a read that took no transaction lock (a live result's):
// both would hold the table until their commits, and each commit would wait for the other.
TEST(TransactionLocksTest, ATableChangedInAnOpenTransactionIsNoOtherTransactionsToChange) {
    for (const char kind : {'u', 'p', 'l'}) {
        SCOPED_TRACE(StatementName(kind));
        THeldShop shop(kind);
        ASSERT_TRUE(shop.Started);
        test::Child& holder = shop.Holder;
        TTestDataBase* database = shop.DataBase.get();
        database->StartTransaction();
        EXPECT_EQ(ErrorCode([&] { ExecSql(*database, "INSERT INTO Orders (ID, NAME) VALUES (800, 'other')"); }), 10249);
        database->Rollback();

        holder.Send('e');
        ASSERT_EQ(holder.Receive(), 'k');
        database->StartTransaction();
        EXPECT_EQ(ExecSql(*database, "INSERT INTO Orders (ID, NAME) VALUES (800, 'other')"), 1);
        database->Commit();
        holder.Send('q');
        EXPECT_EQ(holder.Wait(), 0);
        const auto [ids, problems] = CheckOrders(shop.Path);
        EXPECT_EQ(ids, Range(1, 20, {800}));
        EXPECT_EQ(problems, "");
    }
}

// The process that changes Orders row 1 in a transaction through a table component: 'b' starts
// the transaction, finds the row, edits and posts it; 'c' waits a moment and commits. Each
// answers as Outcome does.
int ReadThenChangeProcess(test::Child& Self, const std::string& Path) {
    auto database = ConnectDataBase(Path);
    auto table = std::make_unique<TOrqTable>(nullptr);
    table->SetDataBase(database.get());
    table->SetTableName("Orders");
    table->Open();
    for (char step = Self.Receive(); step == 'b' || step == 'c'; step = Self.Receive()) {
        Self.Send(Outcome([&] {
            if (step == 'c') {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                database->Commit();
                return;
            }
            database->StartTransaction();
            if (!table->FindKey({Variant(1)})) throw std::runtime_error("row 1");
            table->Edit();
            table->FieldByName("NAME")->SetAsString("child");
            table->Post();
        }));
    }
    return 0;
}

// Two transactions that each read a table and then change it take turns: the second waits at its
// first read until the first commits, rather than waiting at its change while holding the read
// lock that the first one's commit waits for (then one of them, or both, failed).
TEST(TransactionLocksTest, TwoTransactionsThatReadATableAndThenChangeItTakeTurns) {
    for (const bool statement : {false, true}) {
        SCOPED_TRACE(statement ? "an UPDATE statement" : "a table component");
        test::TempDir dir;
        const std::string path = dir.File("shop.orq");
        MakeShop(path);
        test::Child other([&](test::Child& Self) { return ReadThenChangeProcess(Self, path); });
        other.Send('b');
        ASSERT_EQ(other.Receive(), 'k');
        other.Send('c');  // commits in a moment, while this connection waits

        auto database = ConnectDataBase(path);
        auto table = std::make_unique<TOrqTable>(nullptr);
        table->SetDataBase(database.get());
        table->SetTableName("Orders");
        table->Open();
        EXPECT_EQ(Outcome([&] {
                      database->StartTransaction();
                      if (statement) {
                          EXPECT_EQ(ExecSql(*database, "UPDATE Orders SET NAME = 'parent' WHERE ID = 2"), 1);
                      } else {
                          if (!table->FindKey({Variant(2)})) throw std::runtime_error("row 2");
                          table->Edit();
                          table->FieldByName("NAME")->SetAsString("parent");
                          table->Post();
                      }
                      database->Commit();
                  }),
                  'k');
        EXPECT_EQ(other.Receive(), 'k');
        other.Send('q');
        EXPECT_EQ(other.Wait(), 0);
        EXPECT_EQ(SelectRows(*database, "SELECT ID, NAME FROM Orders WHERE ID < 4 ORDER BY ID"),
                  (std::vector<std::string>{"1|child", "2|parent", "3|n3"}));
        const auto [ids, problems] = CheckOrders(path);
        EXPECT_EQ(ids, Range(1, 20));
        EXPECT_EQ(problems, "");
    }
}

// ---------------------------------------------------------------------------------------------
// Transactions that change many rows, and transactions that wait for each other

// A new database file at Path with "Acc" (ID 1..Rows, BAL 100) and "Audit" (ID, NOTE), each with a
// primary key.
void MakeAccounts(const std::string& Path, int Rows) {
    auto database = MakeDataBase(Path);
    CreateTable(*database, "Acc", {{"ID", ftInteger}, {"BAL", ftInteger}}, {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}},
                false);
    CreateTable(*database, "Audit", {{"ID", ftInteger}, {"NOTE", ftString, 20}},
                {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}}, false);
    database->StartTransaction();
    auto insert = MakeQuery(*database, "INSERT INTO Acc (ID, BAL) VALUES (:ID, 100)");
    for (int id = 1; id <= Rows; ++id) {
        insert->ParamByName("ID")->SetAsInteger(id);
        insert->ExecSQL();
    }
    database->Commit();
}

// A connection that waits long for locks: Tries attempts Interval ms apart for table and record
// locks, and the transaction lock's own interval for as many attempts.
std::unique_ptr<TTestDataBase> PatientConnection(const std::string& Path, int32_t Tries, int32_t Interval = 200) {
    auto database = ConnectDataBase(Path);
    database->SetLockRetryMaximum(Tries);
    database->SetLockRetryInterval(Interval);
    database->DiskMgr()->TransactionLockMgr()->SetLockRetryCount(Tries);
    return database;
}

std::unique_ptr<TOrqTable> OpenTable(TOrqDataBase& DataBase, const std::string& Name) {
    auto table = std::make_unique<TOrqTable>(nullptr);
    table->SetDataBase(&DataBase);
    table->SetTableName(Name);
    table->Open();
    return table;
}

// Row ID of Acc found through Table and its BAL raised by Amount (Edit, Post).
void AddToBalance(TOrqTable& Table, int ID, int Amount) {
    if (!Table.FindKey({Variant(ID)})) throw std::runtime_error("row " + std::to_string(ID));
    Table.Edit();
    Table.FieldByName("BAL")->SetAsInteger(Table.FieldByName("BAL")->AsInteger() + Amount);
    Table.Post();
}

// BAL of every row of Acc from ID 1 to To.
std::vector<std::string> Balances(TOrqDataBase& DataBase, int To) {
    std::vector<std::string> balances;
    for (const std::string& row : SelectRows(DataBase, "SELECT ID, BAL FROM Acc WHERE ID <= " + std::to_string(To) + " ORDER BY ID"))
        balances.push_back(row.substr(row.find('|') + 1));
    return balances;
}

// "" when the file and Acc are sound.
std::string CheckAccounts(const std::string& Path) {
    auto database = ConnectDataBase(Path);
    return CheckTableStructure(*OpenCursor(*database, "Acc", false, "PK"), Path);
}

// The other process's edits of Acc outside a transaction, with short lock waits: '1' starts an
// edit of row 1, '5' of the middle row, '9' of the last; it answers as Outcome does (the edit
// cancelled again). 'h' starts an edit of the middle row and keeps it (its record lock held),
// 'c' cancels that edit.
int EditorProcess(test::Child& Self, const std::string& Path) {
    auto database = ConnectDataBase(Path, 3);
    auto table = OpenTable(*database, "Acc");
    Self.Send('o');
    for (char step = Self.Receive(); std::string_view("159hc").find(step) != std::string_view::npos; step = Self.Receive()) {
        const int rows = table->RecordCount();
        const int id = step == '1' ? 1 : step == '9' ? rows : rows / 2;
        Self.Send(Outcome([&] {
            if (step == 'c') {
                table->Cancel();
                return;
            }
            if (!table->FindKey({Variant(id)})) throw std::runtime_error("row");
            table->Edit();
            if (step != 'h') table->Cancel();
        }));
    }
    return 0;
}

// A transaction that changes many rows holds few locks: each lock it held would be one more range
// that the kernel walks at every lock call on the lock file, of every process, so the cost of
// changing N rows grew with N squared and everyone else's work with N. Past a few rows of a
// table the transaction covers the table's rows instead; another process still cannot edit a row
// it changed, until it ends.
TEST(TransactionLocksTest, ATransactionThatChangesManyRowsHoldsFewLocksAndKeepsItsRowsFromOtherEditors) {
    struct TCase {
        const char* Road;
        int Rows;
    };
    std::map<std::string, size_t> held;
    for (const TCase& c : {TCase{"UPDATE", 1000}, TCase{"UPDATE", 10000}, TCase{"Edit/Post", 1000}}) {
        const std::string name = std::string(c.Road) + " of " + std::to_string(c.Rows) + " rows";
        SCOPED_TRACE(name);
        test::TempDir dir;
        const std::string path = dir.File("accounts.orq");
        MakeAccounts(path, c.Rows);
        test::Child editor([&](test::Child& Self) { return EditorProcess(Self, path); });
        ASSERT_EQ(editor.Receive(), 'o');

        auto database = ConnectDataBase(path);
        database->StartTransaction();
        if (std::string(c.Road) == "UPDATE") {
            EXPECT_EQ(ExecSql(*database, "UPDATE Acc SET BAL = BAL + 1"), c.Rows);
        } else {
            auto table = OpenTable(*database, "Acc");
            for (int id = 1; id <= c.Rows; ++id) AddToBalance(*table, id, 1);
        }
        held[name] = database->DiskMgr()->UserMonitor()->LockFileHandle()->LockCount();
        // The rows changed first, in the middle and last: none is the other process's to edit.
        for (char row : {'1', '5', '9'}) {
            editor.Send(row);
            EXPECT_EQ(editor.Receive(), 'r') << "row " << row;
        }
        database->Commit();
        for (char row : {'1', '9'}) {
            editor.Send(row);
            EXPECT_EQ(editor.Receive(), 'k') << "row " << row << " after the commit";
        }
        editor.Send('q');
        EXPECT_EQ(editor.Wait(), 0);
        EXPECT_EQ(SelectRows(*database, "SELECT COUNT(*) FROM Acc WHERE BAL = 101"),
                  std::vector<std::string>{std::to_string(c.Rows)});
        EXPECT_EQ(CheckAccounts(path), "");
    }
    // The connection's locks on the lock file (its user slot's byte among them): as many for ten
    // times the rows, and a handful.
    for (const auto& [name, count] : held) EXPECT_LE(count, CRecordLocksBeforeCover + 8) << name;
    EXPECT_LE(held["UPDATE of 10000 rows"], held["UPDATE of 1000 rows"] + 2);
}

// An UPDATE that changes enough rows to cover its table's rows covers them before its first row,
// and its rows then take no record lock each. What another process sees stays: below the cover
// only the changed rows are refused to its edits; at the cover every row of the table is, as
// once the cover is reached row by row; and a row whose edit another process holds when the
// statement begins is not written under that edit: the statement waits for it, is refused and
// undone, and goes through once the edit is given up.
TEST(TransactionLocksTest, AnUpdateOfManyRowsCoversThemAndStillWaitsForARowAnotherProcessEdits) {
    struct TCase {
        int Changed;
        const char* Answers;  // the other process's edits of rows 1, 100 and 200 while it is open
    };
    for (const TCase& c : {TCase{10, "rkk"}, TCase{150, "rrr"}}) {
        SCOPED_TRACE(std::to_string(c.Changed) + " rows changed");
        test::TempDir dir;
        const std::string path = dir.File("accounts.orq");
        MakeAccounts(path, 200);
        test::Child editor([&](test::Child& Self) { return EditorProcess(Self, path); });
        ASSERT_EQ(editor.Receive(), 'o');
        auto database = ConnectDataBase(path);
        const std::string update = "UPDATE Acc SET BAL = BAL + 1 WHERE ID <= " + std::to_string(c.Changed);

        // The other process edits row 100 when the statement begins.
        editor.Send('h');
        ASSERT_EQ(editor.Receive(), 'k');
        database->StartTransaction();
        EXPECT_EQ(Outcome([&] { ExecSql(*database, update); }), c.Changed > 100 ? 'r' : 'k');
        EXPECT_EQ(SelectRows(*database, "SELECT COUNT(*) FROM Acc WHERE BAL = 101"),
                  std::vector<std::string>{c.Changed > 100 ? "0" : std::to_string(c.Changed)});
        editor.Send('c');
        ASSERT_EQ(editor.Receive(), 'k');
        if (c.Changed > 100) EXPECT_EQ(ExecSql(*database, update), c.Changed);

        std::string answers;
        for (char row : {'1', '5', '9'}) {
            editor.Send(row);
            answers += editor.Receive();
        }
        EXPECT_EQ(answers, c.Answers);
        database->Commit();
        editor.Send('5');
        EXPECT_EQ(editor.Receive(), 'k') << "after the commit";
        editor.Send('q');
        EXPECT_EQ(editor.Wait(), 0);
        EXPECT_EQ(SelectRows(*database, "SELECT COUNT(*) FROM Acc WHERE BAL = 101"),
                  std::vector<std::string>{std::to_string(c.Changed)});
        EXPECT_EQ(CheckAccounts(path), "");
    }
}

// How a transfer reads the row it then changes, and how it changes it.
enum class TRead { Select, FindKey };
enum class TChangeRoad { Update, Post };

// One process's transfer in a transaction on row ID of Acc, BAL lowered by Amount: 'r' starts the
// transaction and reads the row; 'c' changes it and commits. Each answers as Outcome does.
int TransferProcess(test::Child& Self, const std::string& Path, TRead Read, TChangeRoad Change, int ID, int Amount) {
    // Long waits for the transaction lock, the usual ones for the table locks.
    auto database = PatientConnection(Path, 100, 100);
    database->SetLockRetryMaximum(10);
    auto table = OpenTable(*database, "Acc");
    const std::string id = std::to_string(ID);
    for (char step = Self.Receive(); step == 'r' || step == 'c'; step = Self.Receive()) {
        Self.Send(Outcome([&] {
            if (step == 'r') {
                database->StartTransaction();
                if (Read == TRead::Select ? SelectRows(*database, "SELECT BAL FROM Acc WHERE ID = " + id).size() != 1
                                          : !table->FindKey({Variant(ID)}))
                    throw std::runtime_error("row");
                return;
            }
            if (Change == TChangeRoad::Update) {
                if (ExecSql(*database, "UPDATE Acc SET BAL = BAL - " + std::to_string(Amount) + " WHERE ID = " + id) != 1)
                    throw std::runtime_error("update");
            } else {
                AddToBalance(*table, ID, -Amount);
            }
            database->Commit();
        }));
    }
    return 0;
}

// Two transactions that each read a row and then change it (a transfer) take turns, whichever road
// reads and whichever changes, on one row or on two: the second waits at its read until the first
// has committed, then goes on. (Had it read, it would hold the table's read lock that the first
// one's commit waits for, while it waits for the first one's transaction lock to change it.)
TEST(TransactionLocksTest, TransfersThatReadAndThenChangeTakeTurnsWhateverRoadTheyTake) {
    struct TCase {
        const char* Name;
        TRead Read;
        TChangeRoad Change;
        int SecondRow;
    };
    const TCase cases[] = {
        {"SELECT then UPDATE, one row", TRead::Select, TChangeRoad::Update, 1},
        {"SELECT then UPDATE, two rows", TRead::Select, TChangeRoad::Update, 2},
        {"SELECT then Edit/Post, one row", TRead::Select, TChangeRoad::Post, 1},
        {"SELECT then Edit/Post, two rows", TRead::Select, TChangeRoad::Post, 2},
        {"FindKey then UPDATE, one row", TRead::FindKey, TChangeRoad::Update, 1},
        {"FindKey then UPDATE, two rows", TRead::FindKey, TChangeRoad::Update, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TempDir dir;
        const std::string path = dir.File("accounts.orq");
        MakeAccounts(path, 4);
        test::Child first([&](test::Child& Self) { return TransferProcess(Self, path, c.Read, c.Change, 1, 1); });
        test::Child second([&](test::Child& Self) { return TransferProcess(Self, path, c.Read, c.Change, c.SecondRow, 10); });
        first.Send('r');
        ASSERT_EQ(first.Receive(), 'k');
        second.Send('r');  // waits at its read, or reads
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first.Send('c');
        EXPECT_EQ(first.Receive(), 'k') << "the first transfer";
        EXPECT_EQ(second.Receive(), 'k') << "the second transfer's read";
        second.Send('c');
        EXPECT_EQ(second.Receive(), 'k') << "the second transfer";
        first.Send('q');
        second.Send('q');
        EXPECT_EQ(first.Wait(), 0);
        EXPECT_EQ(second.Wait(), 0);
        auto database = ConnectDataBase(path);
        EXPECT_EQ(Balances(*database, 2), c.SecondRow == 1 ? (std::vector<std::string>{"89", "100"})
                                                           : (std::vector<std::string>{"99", "90"}));
        EXPECT_EQ(CheckAccounts(path), "");
    }
}

// A process that holds LockTable (or ReadLockTable) on Acc and Audit around transfers of its own,
// each its own transaction: 'l' locks both ('r' read-locks both), 't' makes three transfers (row 1 to row 2: an UPDATE statement and
// an edit through the locking table component; an audit row by INSERT), 'u' unlocks; each answers
// as Outcome does.
int HolderProcess(test::Child& Self, const std::string& Path) {
    auto database = ConnectDataBase(Path, 50);
    auto accounts = OpenTable(*database, "Acc");
    auto audit = OpenTable(*database, "Audit");
    int next = 1;
    for (char step = Self.Receive(); step == 'l' || step == 'r' || step == 't' || step == 'u'; step = Self.Receive()) {
        Self.Send(Outcome([&] {
            if (step == 'l') {
                accounts->LockTable();
                audit->LockTable();
            } else if (step == 'r') {
                accounts->ReadLockTable();
                audit->ReadLockTable();
            } else if (step == 'u') {
                accounts->UnlockTable();
                audit->UnlockTable();
            } else {
                for (int k = 0; k < 3; ++k) {
                    database->StartTransaction();
                    ExecSql(*database, "UPDATE Acc SET BAL = BAL - 5 WHERE ID = 1");
                    AddToBalance(*accounts, 2, 5);
                    ExecSql(*database, "INSERT INTO Audit (ID, NOTE) VALUES (" + std::to_string(next++) + ", 'holder')");
                    database->Commit();
                }
            }
        }));
    }
    return 0;
}

// A writer's transfer from row 3 to row 4 with an audit row, in one transaction, by an UPDATE
// statement or through a table component: 'r' read-locks Acc ('u' unlocks it), 'b' runs the transfer
// (waiting for the holder), 'p' makes its changes and leaves the transaction open, 'c' commits it;
// each answers as Outcome does (a refused step leaves no transaction open and no table lock).
int WriterProcess(test::Child& Self, const std::string& Path, TChangeRoad Road, int AuditID) {
    auto database = PatientConnection(Path, 100, 100);
    auto accounts = OpenTable(*database, "Acc");
    for (char step = Self.Receive(); std::strchr("bpcru", step) && step; step = Self.Receive()) {
        if (step == 'r' || step == 'u') {
            Self.Send(Outcome([&] { step == 'r' ? accounts->ReadLockTable() : accounts->UnlockTable(); }));
            continue;
        }
        const char outcome = Outcome([&] {
            if (step != 'c') {
                database->StartTransaction();
                for (const auto& [id, amount] : {std::pair{3, -7}, std::pair{4, 7}}) {
                    if (Road == TChangeRoad::Update) {
                        ExecSql(*database, "UPDATE Acc SET BAL = BAL + " + std::to_string(amount) + " WHERE ID = " +
                                               std::to_string(id));
                    } else {
                        AddToBalance(*accounts, id, amount);
                    }
                }
                ExecSql(*database, "INSERT INTO Audit (ID, NOTE) VALUES (" + std::to_string(AuditID) + ", 'writer')");
            }
            if (step != 'p') database->Commit();
        });
        if (outcome != 'k' && database->InTransaction()) database->Rollback();
        // Refused: the read lock goes too, as an application that starts over gives its locks back.
        if (outcome != 'k') accounts->UnlockTable();
        Self.Send(outcome);
    }
    return 0;
}

// A process that holds LockTable (or ReadLockTable) on both tables across transactions of its own
// goes on with them while two writers wait for its UnlockTable, and then each writer commits in
// turn. With LockTable the writers wait for its table locks holding the tables' transaction
// locks, and the holder, holding the tables whole, needs none; with ReadLockTable the holder
// keeps the transaction locks its first transfers took, and the writers wait for those: either way
// nobody waits for a lock that its holder waits to give back.
TEST(TransactionLocksTest, ATableLockHolderGoesOnWithItsTransactionsWhileWritersWaitForItsUnlock) {
    for (const char lock : {'l', 'r'}) {
        SCOPED_TRACE(lock == 'l' ? "LockTable" : "ReadLockTable");
        test::TempDir dir;
        const std::string path = dir.File("accounts.orq");
        MakeAccounts(path, 4);
        test::Child holder([&](test::Child& Self) { return HolderProcess(Self, path); });
        test::Child statement([&](test::Child& Self) { return WriterProcess(Self, path, TChangeRoad::Update, 100); });
        test::Child component([&](test::Child& Self) { return WriterProcess(Self, path, TChangeRoad::Post, 101); });
        holder.Send(lock);
        ASSERT_EQ(holder.Receive(), 'k');
        holder.Send('t');
        EXPECT_EQ(holder.Receive(), 'k') << "the holder's transfers";
        statement.Send('b');
        component.Send('b');
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // both wait for the holder now
        holder.Send('t');
        EXPECT_EQ(holder.Receive(), 'k') << "the holder's transfers while the writers wait";
        holder.Send('u');
        EXPECT_EQ(holder.Receive(), 'k');
        EXPECT_EQ(statement.Receive(), 'k') << "the UPDATE statement's transfer";
        EXPECT_EQ(component.Receive(), 'k') << "the table component's transfer";
        for (test::Child* child : {&holder, &statement, &component}) {
            child->Send('q');
            EXPECT_EQ(child->Wait(), 0);
        }
        auto database = ConnectDataBase(path);
        EXPECT_EQ(Balances(*database, 4), (std::vector<std::string>{"70", "130", "86", "114"}));
        EXPECT_EQ(SelectRows(*database, "SELECT COUNT(*) FROM Audit"), std::vector<std::string>{"8"});
        EXPECT_EQ(CheckAccounts(path), "");
    }
}

// A process that read-locks both tables while a writer's transaction has changed them (and holds
// their transaction locks) and then makes transfers of its own: the writer's commit would wait for
// the holder's read lock while the holder waits for the writer's transaction lock. The writer gives
// way at once (refused at its commit, nothing of it kept), the holder goes on, and the writer's
// transfer run again waits for the holder's UnlockTable and commits.
TEST(TransactionLocksTest, AWriterWhoseCommitWaitsForAReadLockTableHolderWaitingForItGivesWay) {
    test::TempDir dir;
    const std::string path = dir.File("accounts.orq");
    MakeAccounts(path, 4);
    test::Child holder([&](test::Child& Self) { return HolderProcess(Self, path); });
    test::Child writer([&](test::Child& Self) { return WriterProcess(Self, path, TChangeRoad::Update, 100); });
    writer.Send('p');
    ASSERT_EQ(writer.Receive(), 'k') << "the writer's changes";
    holder.Send('r');
    ASSERT_EQ(holder.Receive(), 'k') << "the holder's read locks";
    holder.Send('t');  // waits for the writer's transaction lock
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    writer.Send('c');
    EXPECT_EQ(writer.Receive(), 'r') << "the writer's commit";
    EXPECT_EQ(holder.Receive(), 'k') << "the holder's transfers";
    writer.Send('b');  // waits for the holder's unlock
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.Send('u');
    EXPECT_EQ(holder.Receive(), 'k');
    EXPECT_EQ(writer.Receive(), 'k') << "the writer's transfer run again";
    for (test::Child* child : {&holder, &writer}) {
        child->Send('q');
        EXPECT_EQ(child->Wait(), 0);
    }
    auto database = ConnectDataBase(path);
    EXPECT_EQ(Balances(*database, 4), (std::vector<std::string>{"85", "115", "93", "107"}));
    EXPECT_EQ(SelectRows(*database, "SELECT COUNT(*) FROM Audit"), std::vector<std::string>{"4"});
    EXPECT_EQ(CheckAccounts(path), "");
}

// Two processes that read-lock Acc and then each change it in a transaction: the first one's
// commit waits for the second's read lock while the second waits for the first's transaction lock.
// The second gives way (its change refused, its read lock given back) and the first commits;
// before, the first gave way to the second, and two such processes starting over refused each
// other in turn without end.
TEST(TransactionLocksTest, OfTwoReadLockTableHoldersChangingTheTableTheFirstToChangeItCommits) {
    test::TempDir dir;
    const std::string path = dir.File("accounts.orq");
    MakeAccounts(path, 4);
    test::Child first([&](test::Child& Self) { return WriterProcess(Self, path, TChangeRoad::Update, 100); });
    test::Child second([&](test::Child& Self) { return WriterProcess(Self, path, TChangeRoad::Post, 101); });
    for (test::Child* child : {&first, &second}) {
        child->Send('r');
        ASSERT_EQ(child->Receive(), 'k') << "the read lock";
    }
    first.Send('p');
    ASSERT_EQ(first.Receive(), 'k') << "the first one's changes";
    second.Send('p');  // waits for the first one's transaction lock
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.Send('c');
    EXPECT_EQ(second.Receive(), 'r') << "the second one's changes";
    EXPECT_EQ(first.Receive(), 'k') << "the first one's commit";
    second.Send('b');  // waits for the first one's UnlockTable
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.Send('u');
    EXPECT_EQ(first.Receive(), 'k');
    EXPECT_EQ(second.Receive(), 'k') << "the second one's transfer run again";
    for (test::Child* child : {&first, &second}) {
        child->Send('q');
        EXPECT_EQ(child->Wait(), 0);
    }
    auto database = ConnectDataBase(path);
    EXPECT_EQ(Balances(*database, 4), (std::vector<std::string>{"100", "100", "86", "114"}));
    EXPECT_EQ(SelectRows(*database, "SELECT COUNT(*) FROM Audit"), std::vector<std::string>{"2"});
    EXPECT_EQ(CheckAccounts(path), "");
}

// A transaction in two steps, each changing one table (Acc: row 1's BAL raised; Audit: a row
// AuditID): '1' starts it and makes the first change, '2' the second and commits; each answers as
// Outcome does (a refused step rolls the transaction back).
int TwoTableProcess(test::Child& Self, const std::string& Path, bool AccFirst, int AuditID) {
    auto database = PatientConnection(Path, 100, 100);
    auto change = [&](bool Acc) {
        ExecSql(*database, Acc ? "UPDATE Acc SET BAL = BAL + 1 WHERE ID = 1"
                               : "INSERT INTO Audit (ID, NOTE) VALUES (" + std::to_string(AuditID) + ", 'two')");
    };
    for (char step = Self.Receive(); step == '1' || step == '2'; step = Self.Receive()) {
        const char outcome = Outcome([&] {
            if (step == '1') database->StartTransaction();
            change(AccFirst == (step == '1'));
            if (step == '2') database->Commit();
        });
        if (outcome != 'k' && database->InTransaction()) database->Rollback();
        Self.Send(outcome);
    }
    return 0;
}

// Two transactions that change Acc and Audit in opposite orders wait for each other's transaction
// locks. The one that waits against the tables' order (holding Audit, made second, and waiting for
// Acc) gives way at once; the other commits. Before, both waited out their time-outs, and the one
// that began to wait first was refused: two such processes starting over met again and again.
TEST(TransactionLocksTest, OfTwoTransactionsWaitingForEachOthersTablesTheOneWaitingInTheTablesOrderCommits) {
    test::TempDir dir;
    const std::string path = dir.File("accounts.orq");
    MakeAccounts(path, 4);
    test::Child inOrder([&](test::Child& Self) { return TwoTableProcess(Self, path, true, 100); });
    test::Child against([&](test::Child& Self) { return TwoTableProcess(Self, path, false, 101); });
    inOrder.Send('1');
    ASSERT_EQ(inOrder.Receive(), 'k');
    against.Send('1');
    ASSERT_EQ(against.Receive(), 'k');
    inOrder.Send('2');  // waits for Audit
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    against.Send('2');  // waits for Acc
    EXPECT_EQ(against.Receive(), 'r') << "the transaction waiting against the order";
    EXPECT_EQ(inOrder.Receive(), 'k') << "the transaction waiting in order";
    against.Send('1');
    EXPECT_EQ(against.Receive(), 'k');
    against.Send('2');
    EXPECT_EQ(against.Receive(), 'k') << "the other transaction run again";
    for (test::Child* child : {&inOrder, &against}) {
        child->Send('q');
        EXPECT_EQ(child->Wait(), 0);
    }
    auto database = ConnectDataBase(path);
    EXPECT_EQ(Balances(*database, 1), std::vector<std::string>{"102"});
    EXPECT_EQ(SelectRows(*database, "SELECT COUNT(*) FROM Audit"), std::vector<std::string>{"2"});
    EXPECT_EQ(CheckAccounts(path), "");
}

}  // namespace
}  // namespace ostra::componentstest
