// Locks and transactions of one connection as another process meets them. A table lock that a
// cursor holds stays held across its connection's transactions (an empty commit or rollback, or
// the own transaction of a SELECT on the same table or another): the other process is refused
// until the lock is given back, and then its change is kept and seen; a lock taken inside a
// transaction goes with it, and its cursor knows. An open transaction that ran a statement stops
// no other process's statement on what it never changed, while two writers of one table in two
// transactions are still kept apart, and take turns when each read the table before changing it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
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

}  // namespace
}  // namespace ostra::componentstest
