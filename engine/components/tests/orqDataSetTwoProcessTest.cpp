// Two processes on one database file, each with its own connection and cursor: a record updated by
// the other since it was read cannot be written over (8708); the other's changes show at the next
// lock; a record the other has locked for an edit cannot be locked or updated until it lets go;
// a table closed here and opened again shows what the other committed in between, also where its
// pages were still cached here, plain or encrypted; rows a prepared statement writes row after row
// in a transaction reach the other at the commit, and none of a rolled-back one.
#include <gtest/gtest.h>

#include "engine/storage/orqErrors.h"
#include "support/orqCursorTest.h"
#include "support/orqQueryTest.h"

namespace ostra::componentstest {
namespace {

// The child's side: its own connection and cursor on the file, driven by one-letter messages.
int ChildBody(test::Child& Self, const std::string& Path) {
    auto database = ConnectDataBase(Path);
    auto cursor = OpenCursor(*database, "T", false);
    auto seek = [&](int ID) {
        cursor->InitializeNewRecord(cursor->RecordBuffer(), false);
        SetValue(*cursor, "ID", ID);
        return cursor->Find(stEQ, "PK", nullptr);
    };
    for (char message = Self.Receive(); message != 'q' && message != '\0'; message = Self.Receive()) {
        switch (message) {
            case 'u':  // update record 1
                if (!seek(1)) return 1;
                SetValue(*cursor, "NAME", "child");
                cursor->UpdateRecord();
                break;
            case 'i':  // add ten records
                for (int id = 100; id < 110; ++id) Insert(*cursor, {{"ID", id}, {"NAME", "new"}});
                break;
            case 'l':  // lock record 2 for an edit
                if (!seek(2)) return 2;
                cursor->InternalSetRecordLock(cursor->DatasetGetRecAddr());
                break;
            case 'r':  // let it go
                cursor->InternalReleaseRecordLock(cursor->DatasetGetRecAddr());
                break;
            default: return 3;
        }
        Self.Send(message);
    }
    return 0;
}

// A new database file at Path with the empty table T (ID primary, NAME).
std::unique_ptr<TTestDataBase> MakeSharedTable(const std::string& Path) {
    auto database = MakeDataBase(Path);
    CreateTable(*database, "T", {{"ID", ftInteger}, {"NAME", ftString, 10}},
                {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}}, false);
    return database;
}

TEST(CursorTwoProcessTest, SeesAndRespectsTheOtherProcess) {
    test::TempDir dir;
    const std::string path = dir.File("shared.orq");
    auto database = MakeSharedTable(path);
    auto cursor = OpenCursor(*database, "T", false);
    for (int id = 1; id <= 3; ++id) Insert(*cursor, {{"ID", id}, {"NAME", "start"}});
    auto seek = [&](int ID) {
        cursor->InitializeNewRecord(cursor->RecordBuffer(), false);
        SetValue(*cursor, "ID", ID);
        return cursor->Find(stEQ, "PK", nullptr);
    };

    test::Child child([&](test::Child& Self) { return ChildBody(Self, path); });

    // The other process updates record 1 after this one read it.
    ASSERT_TRUE(seek(1));
    child.Send('u');
    ASSERT_EQ(child.Receive(), 'u');
    SetValue(*cursor, "NAME", "parent");
    EXPECT_EQ(ErrorCode([&] { cursor->UpdateRecord(); }), 8708);
    ASSERT_TRUE(seek(1));
    EXPECT_EQ(VarToStr(GetValue(*cursor, "NAME")), "child");

    // Its new records show at the next lock.
    EXPECT_EQ(cursor->GetTotalRecordCount(), 3);
    child.Send('i');
    ASSERT_EQ(child.Receive(), 'i');
    EXPECT_TRUE(cursor->DataSetLast());
    EXPECT_EQ(GetValue(*cursor, "ID").AsInteger(), 109);
    EXPECT_EQ(cursor->GetTotalRecordCount(), 13);

    // A record it holds for an edit can be neither locked nor updated here.
    child.Send('l');
    ASSERT_EQ(child.Receive(), 'l');
    ASSERT_TRUE(seek(2));
    EXPECT_EQ(ErrorCode([&] { cursor->InternalSetRecordLock(cursor->DatasetGetRecAddr()); }), 10249);
    SetValue(*cursor, "NAME", "blocked");
    EXPECT_EQ(ErrorCode([&] { cursor->UpdateRecord(); }), 10249);
    EXPECT_FALSE(cursor->TableLocked());
    child.Send('r');
    ASSERT_EQ(child.Receive(), 'r');
    ASSERT_TRUE(seek(2));
    SetValue(*cursor, "NAME", "edited");
    cursor->UpdateRecord();
    ASSERT_TRUE(seek(2));
    EXPECT_EQ(VarToStr(GetValue(*cursor, "NAME")), "edited");

    child.Send('q');
    EXPECT_EQ(child.Wait(), 0);
}

TEST(CursorTwoProcessTest, ATableOpenedAgainShowsWhatTheOtherCommittedWhileItWasClosed) {
    for (const TEncryptionLevel level : {encNone, encWeak, encStrong}) {
        SCOPED_TRACE(CEncryptionLevelNames[level]);
        test::TempDir dir;
        const std::string path = dir.File("shared.orq");
        auto database = MakeDataBase(path);
        CreateTable(*database, "T", {{"ID", ftInteger}, {"NAME", ftString, 10}},
                    {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}}, false, level);
        std::vector<Variant> names;
        {
            auto cursor = OpenCursor(*database, "T", false);
            for (int id = 1; id <= 200; ++id) Insert(*cursor, {{"ID", id}, {"NAME", "start"}});
            names = Walk(*cursor, "NAME");
        }
        {
            auto cursor = OpenCursor(*database, "T", false);
            EXPECT_EQ(Walk(*cursor, "NAME"), names);
        }
        test::Child child([&](test::Child&) {
            auto other = ConnectDataBase(path);
            auto cursor = OpenCursor(*other, "T", false);
            for (int id = 1; id <= 200; id += 2) {
                cursor->InitializeNewRecord(cursor->RecordBuffer(), false);
                SetValue(*cursor, "ID", id);
                if (!cursor->Find(stEQ, "PK", nullptr)) return 1;
                SetValue(*cursor, "NAME", "child");
                cursor->UpdateRecord();
            }
            for (int id = 201; id <= 300; ++id) Insert(*cursor, {{"ID", id}, {"NAME", "new"}});
            return 0;
        });
        ASSERT_EQ(child.Wait(), 0);
        for (int id = 1; id <= 200; id += 2) names[std::size_t(id - 1)] = Variant("child");
        for (int id = 201; id <= 300; ++id) names.push_back(Variant("new"));
        auto cursor = OpenCursor(*database, "T", false);
        EXPECT_EQ(Walk(*cursor, "NAME"), names);
    }
}

// A long walk outside a lock reads records ahead in fills that grow to hundreds of records, one
// lock each: what the other process commits meanwhile beyond the present fill shows at the next
// fill, and the walk meets every record once, in key order.
TEST(CursorTwoProcessTest, ALongWalkSeesTheOtherCommitAtItsNextFill) {
    test::TempDir dir;
    const std::string path = dir.File("shared.orq");
    auto database = MakeSharedTable(path);
    auto cursor = OpenCursor(*database, "T", false);
    for (int i = 0; i < 3000; ++i) Insert(*cursor, {{"ID", 1 + (i * 7919) % 3000}, {"NAME", "start"}});

    test::Child child([&](test::Child& Self) {
        if (Self.Receive() != 'w') return 1;
        auto other = ConnectDataBase(path);
        auto writer = OpenCursor(*other, "T", false);
        other->StartTransaction();
        for (int id = 2000; id < 2100; ++id) {
            writer->InitializeNewRecord(writer->RecordBuffer(), false);
            SetValue(*writer, "ID", id);
            if (!writer->Find(stEQ, "PK", nullptr)) return 2;
            if (id % 2 == 0) {
                if (writer->DeleteRecord(nullptr) != 0) return 3;
            } else {
                SetValue(*writer, "NAME", "child");
                writer->UpdateRecord();
            }
        }
        other->Commit();
        Self.Send('w');
        return 0;
    });

    std::vector<std::pair<int, std::string>> seen;
    auto take = [&] { seen.emplace_back(GetValue(*cursor, "ID").AsInteger(), VarToStr(GetValue(*cursor, "NAME"))); };
    ASSERT_TRUE(cursor->DataSetFirst());
    take();
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(cursor->DataSetNext());
        take();
    }
    ASSERT_FALSE(cursor->TableLocked());
    child.Send('w');
    ASSERT_EQ(child.Receive(), 'w');
    while (cursor->DataSetNext()) take();
    ASSERT_EQ(child.Wait(), 0);

    std::vector<std::pair<int, std::string>> expected;
    for (int id = 1; id <= 3000; ++id) {
        if (id >= 2000 && id < 2100 && id % 2 == 0) continue;
        expected.emplace_back(id, id >= 2000 && id < 2100 ? "child" : "start");
    }
    EXPECT_EQ(seen, expected);
}

// The rows of T (ID primary, CUST indexed) as the other process reads them: 'A' + N / 50 when they
// are exactly the IDs 1..N (N a multiple of 50) with CUST = ID * 7 % 13 in both indexes, ID N
// found and N + 1 not; 'x' otherwise.
char StatementRowsSeen(TTestDataBase& DataBase) {
    std::vector<Variant> ids, byCust;
    std::vector<std::pair<int, int>> custs;
    {
        auto cursor = OpenCursor(DataBase, "T", false, "PK");
        ids = Walk(*cursor, "ID");
        auto byIndex = OpenCursor(DataBase, "T", false, "ixCust");
        for (bool more = byIndex->DataSetFirst(); more; more = byIndex->DataSetNext())
            custs.emplace_back(GetValue(*byIndex, "CUST").AsInteger(), GetValue(*byIndex, "ID").AsInteger());
    }
    const int n = int(ids.size());
    std::vector<std::pair<int, int>> expected;
    for (int id = 1; id <= n; ++id) {
        if (ids[std::size_t(id - 1)].AsInteger() != id) return 'x';
        expected.emplace_back(id * 7 % 13, id);
    }
    std::sort(expected.begin(), expected.end());
    if (n % 50 != 0 || custs != expected) return 'x';
    const auto rows = SelectRows(DataBase, "SELECT ID FROM T WHERE ID >= " + std::to_string(n) + " ORDER BY ID");
    if (n > 0 && rows != std::vector<std::string>{std::to_string(n)}) return 'x';
    return char('A' + n / 50);
}

// A prepared INSERT run row after row inside a transaction, with another cursor of the connection
// reading between the rows and a repeated key refused, then committed; then a transaction of rows
// rolled back, and the same rows written again and committed: the other process reads, through
// both indexes, only what was committed, at every step.
TEST(CursorTwoProcessTest, RowsAStatementWritesInATransactionReachTheOtherProcessAtTheCommit) {
    test::TempDir dir;
    const std::string path = dir.File("shared.orq");
    auto database = MakeDataBase(path);
    CreateTable(*database, "T", {{"ID", ftInteger}, {"CUST", ftInteger}, {"NAME", ftString, 10}},
                {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}, {"ixCust", "CUST", TIndexOptions{}}}, false);
    auto insert = MakeQuery(*database, "INSERT INTO T (ID, CUST, NAME) VALUES (:id, :cust, :name)");
    insert->Prepare();
    auto run = [&](int ID) {
        insert->ParamByName("id")->SetAsInteger(ID);
        insert->ParamByName("cust")->SetAsInteger(ID * 7 % 13);
        insert->ParamByName("name")->SetAsString("n" + std::to_string(ID));
        insert->ExecSQL();
    };
    for (int id = 1; id <= 50; ++id) run(id);

    test::Child child([&](test::Child& Self) {
        auto other = ConnectDataBase(path, 50);
        for (char message = Self.Receive(); message == 'r'; message = Self.Receive()) Self.Send(StatementRowsSeen(*other));
        return 0;
    });
    auto seen = [&] {
        child.Send('r');
        return child.Receive();
    };
    ASSERT_EQ(seen(), 'B');

    auto reader = OpenCursor(*database, "T", false, "PK");
    database->StartTransaction();
    for (int id = 51; id <= 300; ++id) {
        run(id);
        if (id % 40 == 0) {
            // Another cursor of this connection reads what the statement wrote so far.
            reader->InitializeNewRecord(reader->RecordBuffer(), false);
            SetValue(*reader, "ID", id);
            EXPECT_TRUE(reader->Find(stEQ, "PK", nullptr)) << id;
            EXPECT_EQ(reader->GetTotalRecordCount(), id);
        }
        if (id == 120) {
            EXPECT_EQ(ErrorCode([&] { run(77); }), 9729) << "the key is taken";
        }
        if (id == 200) {
            EXPECT_EQ(seen(), 'B') << "nothing shows before the commit";
        }
    }
    database->Commit();
    EXPECT_EQ(seen(), 'G');

    database->StartTransaction();
    for (int id = 301; id <= 350; ++id) run(id);
    database->Rollback();
    EXPECT_EQ(seen(), 'G');
    EXPECT_EQ(reader->GetTotalRecordCount(), 300);
    database->StartTransaction();
    for (int id = 301; id <= 350; ++id) run(id);
    database->Commit();
    EXPECT_EQ(seen(), 'H');

    child.Send('q');
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace ostra::componentstest
