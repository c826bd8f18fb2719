// Walks through the current index against a model of the table, with changes made in between by
// another cursor of the same connection and by another process. The records a walk serves come
// from read-ahead fills read page by page (also under a table lock the caller holds); what the
// walk shows must be what stepping the index would show at the same moment:
// - under a lock, every change of its own connection at once (nobody else can change the table);
// - outside a lock, changes of another process no later than its next fill, and never a record
//   that no committed state held, twice, or out of key order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/components/orqTable.h"
#include "engine/storage/orqCacheMgr.h"
#include "engine/storage/orqDisk.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqFile.h"
#include "engine/storage/orqReadAheadBuffer.h"
#include "support/orqTableTest.h"

namespace ostra::componentstest {
namespace {

using TModel = std::map<int, std::string>;

// Records wide enough that the table outgrows the page cache of a small file several times: the
// fills then read their pages in runs.
void MakeWideTable(TTestDataBase& DataBase, TEncryptionLevel Level = encNone) {
    CreateTable(DataBase, "T", {{"ID", ftInteger}, {"NAME", ftString, 200}},
                {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}}, false, Level);
}

// A page cache of 400 pages: far more than its working size at first (TCacheMgr::CStartPages),
// which it reaches only as the walk reads pages again.
void UseLargeCache(TTestDataBase& DataBase) { DataBase.DiskMgr()->File().PageCache().ResetPageCount(400); }

std::string NameOf(int ID, int Version) { return "r" + std::to_string(ID) + "-" + std::to_string(Version); }

// Positions Cursor on the record with that key; false when there is none.
bool Seek(TOrqDataSet& Cursor, int ID) {
    Cursor.InitializeNewRecord(Cursor.RecordBuffer(), false);
    SetValue(Cursor, "ID", ID);
    return Cursor.Find(stEQ, "PK", nullptr);
}

// One random change to Model, made through Cursor too when given: a new name, a new record or a
// deletion.
void RandomChange(TOrqDataSet* Cursor, TModel& Model, std::mt19937& Random, int KeySpan, int Version) {
    const int kind = int(Random() % 3);
    auto some = [&] {
        auto it = Model.lower_bound(1 + int(Random() % unsigned(KeySpan)));
        return it == Model.end() ? Model.begin() : it;
    };
    if (kind == 0 || Model.size() < 10) {
        int id = 1 + int(Random() % unsigned(KeySpan));
        while (Model.count(id)) id = id % KeySpan + 1;
        if (Cursor) Insert(*Cursor, {{"ID", id}, {"NAME", NameOf(id, Version)}});
        Model[id] = NameOf(id, Version);
    } else if (kind == 1) {
        const auto it = some();
        if (Cursor) {
            ASSERT_TRUE(Seek(*Cursor, it->first));
            SetValue(*Cursor, "NAME", NameOf(it->first, Version));
            Cursor->UpdateRecord();
        }
        it->second = NameOf(it->first, Version);
    } else {
        const auto it = some();
        if (Cursor) {
            ASSERT_TRUE(Seek(*Cursor, it->first));
            ASSERT_EQ(Cursor->DeleteRecord(nullptr), 0);
        }
        Model.erase(it);
    }
}

// Count random changes to Model (RandomChange over keys below KeySpan, all of one Version), made
// through Cursor too when given.
void RandomBatch(TOrqDataSet* Cursor, TModel& Model, std::mt19937& Random, int Count, int KeySpan, int Version) {
    for (int i = 0; i < Count; ++i) RandomChange(Cursor, Model, Random, KeySpan, Version);
}

// A child process on the database at Path that, each time it receives 'b', commits the next of
// Batches batches (versions 1, 2, ...) of Count random changes from Initial, made from Seed, and
// answers 'b': the parent makes the same batches to its model with RandomBatch from the same seed.
test::Child BatchCommitter(const std::string& Path, const TModel& Initial, unsigned Seed, int Batches, int Count,
                           int KeySpan) {
    return test::Child([&](test::Child& Self) {
        auto other = ConnectDataBase(Path, 400);
        auto writer = OpenCursor(*other, "T", false);
        TModel mirror = Initial;
        std::mt19937 changes(Seed);
        for (int version = 1; version <= Batches; ++version) {
            if (Self.Receive() != 'b') return 1;
            other->StartTransaction();
            RandomBatch(writer.get(), mirror, changes, Count, KeySpan, version);
            if (::testing::Test::HasFailure()) return 2;
            other->Commit();
            Self.Send('b');
        }
        return 0;
    });
}

// Fills the table with Count records of keys scattered over 1 .. 2 x Count, added in random order.
TModel Fill(TOrqDataSet& Cursor, int Count, std::mt19937& Random) {
    std::vector<int> keys;
    for (int id = 1; id <= 2 * Count; id += 2) keys.push_back(id + int(Random() % 2));
    std::shuffle(keys.begin(), keys.end(), Random);
    TModel model;
    for (int id : keys) {
        Insert(Cursor, {{"ID", id}, {"NAME", NameOf(id, 0)}});
        model[id] = NameOf(id, 0);
    }
    return model;
}

// Fill through a cursor of table T of its own, in one committed transaction.
TModel FillCommitted(TTestDataBase& DataBase, int Count, std::mt19937& Random) {
    auto editor = OpenCursor(DataBase, "T", false);
    DataBase.StartTransaction();
    TModel model = Fill(*editor, Count, Random);
    DataBase.Commit();
    return model;
}

// Under a read lock the walker serves read-ahead records only while its connection changed
// nothing: every change made by another cursor in between shows at the very next step, forwards
// and backwards, as the model says; also with a page cache far larger than its working size, on
// an encrypted table, and inside a transaction whose changes spill from a small dirty budget.
TEST(DataSetWalkTest, AWalkUnderALockSeesEveryChangeOfItsConnectionAtOnce) {
    struct TCase {
        unsigned Seed;
        TEncryptionLevel Level;
        bool LargeCache;
        bool SpillingTransaction;
    };
    for (const TCase c : {TCase{1, encNone, false, false}, TCase{2, encNone, false, false}, TCase{3, encNone, true, false},
                          TCase{4, encStrong, true, false}, TCase{5, encWeak, true, true}}) {
        SCOPED_TRACE(c.Seed);
        const unsigned seed = c.Seed;
        test::TempDir dir;
        auto database = MakeDataBase(dir.File("walk.orq"));
        MakeWideTable(*database, c.Level);
        auto walker = OpenCursor(*database, "T", false);
        auto editor = OpenCursor(*database, "T", false);
        std::mt19937 random(seed);
        TModel model = Fill(*editor, 3000, random);
        const int span = 6000;
        if (c.LargeCache) UseLargeCache(*database);
        TCacheMgr& cache = database->DiskMgr()->File().PageCache();
        if (c.SpillingTransaction) {
            cache.SetDirtyBudget(TCacheMgr::CMinDirtyBudget);
            database->StartTransaction();
        }

        ASSERT_TRUE(walker->ReadLockTable());
        ASSERT_TRUE(walker->DataSetFirst());
        int current = model.begin()->first;
        int version = 1;
        for (int step = 0; step < 6000; ++step) {
            const unsigned roll = random() % 100;
            if (roll < 3) {
                RandomChange(editor.get(), model, random, span, version++);
                if (HasFatalFailure()) return;
                continue;
            }
            const bool forward = roll < 80;
            auto expected = forward ? model.upper_bound(current) : model.lower_bound(current);
            if (!forward) expected = expected == model.begin() ? model.end() : std::prev(expected);
            const bool moved = forward ? walker->DataSetNext() : walker->DataSetPrior();
            ASSERT_EQ(moved, expected != model.end()) << "step " << step << " from " << current;
            if (!moved) {
                ASSERT_TRUE(forward ? walker->DataSetFirst() : walker->DataSetLast());
                expected = forward ? model.begin() : std::prev(model.end());
            }
            ASSERT_FALSE(VarIsNull(GetValue(*walker, "ID"))) << "step " << step;
            ASSERT_EQ(GetValue(*walker, "ID").AsInteger(), expected->first) << "step " << step;
            ASSERT_EQ(VarToStr(GetValue(*walker, "NAME")), expected->second) << "step " << step;
            current = expected->first;
        }
        ASSERT_TRUE(walker->UnlockTable());
        if (c.SpillingTransaction) {
            EXPECT_GT(cache.SpilledCount(), 0);
            database->Commit();
        }
        if (c.LargeCache) {
            EXPECT_GT(cache.WorkingSize(), TCacheMgr::CStartPages) << "a walk in random page order reads pages again";
        }
    }
}

// A walk past the page cache sizes its fills by how its records lie: over records stored in key
// order every fill reads each page once, so the fills stay at the usual size; over records
// stored in random order they grow to cover many records per pass over the pages. Both walks
// show every record in key order, once.
TEST(DataSetWalkTest, FillsGrowOnlyOverRecordsScatteredOverThePages) {
    for (const bool shuffled : {false, true}) {
        SCOPED_TRACE(shuffled ? "shuffled" : "in key order");
        test::TempDir dir;
        auto database = MakeDataBase(dir.File("walk.orq"));
        MakeWideTable(*database);
        auto cursor = OpenCursor(*database, "T", false);
        std::vector<int> keys(4000);
        for (int i = 0; i < int(keys.size()); ++i) keys[size_t(i)] = i + 1;
        if (shuffled) std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
        database->StartTransaction();
        for (int id : keys) Insert(*cursor, {{"ID", id}, {"NAME", NameOf(id, 0)}});
        database->Commit();

        int expected = 1, largest = 0;
        for (bool more = cursor->DataSetFirst(); more; more = cursor->DataSetNext(), ++expected) {
            ASSERT_EQ(GetValue(*cursor, "ID").AsInteger(), expected);
            largest = std::max(largest, cursor->ReadAheadBuffer().Count());
        }
        EXPECT_EQ(expected, int(keys.size()) + 1);
        if (shuffled)
            EXPECT_GT(largest, C_MAXREADAHEADBATCH);
        else
            EXPECT_LE(largest, C_MAXREADAHEADBATCH);
    }
}

// A walk inside a range over records scattered past the page cache grows its fills only to
// C_MAXRANGEBATCH: a fill reserves pooled items for all it may list. The range shows its rows in
// key order, once.
TEST(DataSetWalkTest, FillsInsideARangeStayAtTheRangeBatch) {
    test::TempDir dir;
    auto database = MakeDataBase(dir.File("walk.orq"));
    MakeWideTable(*database);
    std::mt19937 random(3);
    TModel model = FillCommitted(*database, 40000, random);
    TOrqTable table(nullptr);
    table.SetDataBase(database.get());
    table.SetTableName("T");
    table.Open();
    table.SetRange({Variant(101)}, {Variant(70000)});
    auto expected = model.lower_bound(101);
    int largest = 0;
    for (table.First(); !table.Eof(); table.Next(), ++expected) {
        ASSERT_NE(expected, model.end());
        ASSERT_EQ(table.FieldByName("ID")->AsInteger(), expected->first);
        largest = std::max(largest, table.ReadAheadBuffer().Count());
    }
    EXPECT_EQ(expected, model.upper_bound(70000));
    EXPECT_GT(largest, C_MAXREADAHEADBATCH);
    EXPECT_LE(largest, C_MAXRANGEBATCH);
}

// Records of 2,000 bytes (the name and seven wide fields left empty): 12,000 of them (24 MB) make a
// walk spread its records by position once (FillFromSpread) instead of a pass over the record
// pages a fill.
constexpr int CSpreadRows = 12000;
void MakeSpreadTable(TTestDataBase& DataBase) {
    std::vector<TFieldShape> fields{{"ID", ftInteger}, {"NAME", ftString, 250}};
    for (int i = 1; i <= 7; ++i) fields.push_back({"PAD" + std::to_string(i), ftString, 250});
    CreateTable(DataBase, "T", fields, {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}}, false);
}

// The spread table filled with CSpreadRows records in random order (committed), a walking cursor
// and an editing one.
struct TSpreadFixture {
    explicit TSpreadFixture(unsigned Seed)
        : Path(Dir.File("walk.orq")), DataBase(MakeDataBase(Path)), Random(Seed) {
        MakeSpreadTable(*DataBase);
        Walker = OpenCursor(*DataBase, "T", false);
        Editor = OpenCursor(*DataBase, "T", false);
        Model = FillCommitted(*DataBase, CSpreadRows, Random);
    }
    test::TempDir Dir;
    std::string Path;
    decltype(MakeDataBase(std::string())) DataBase;
    decltype(OpenCursor(*DataBase, "T", false)) Walker, Editor;
    std::mt19937 Random;
    TModel Model;
};

// A walk over a large table of records stored in random order spreads them once and serves its
// fills from the spread: every record in key order, once, as stored. A change made in the middle
// of the walk to a record a few fills ahead shows when the walk gets there, and the walk goes on
// past it (the spread is dropped, the fills read the pages again): one by another cursor of the
// connection under a read lock, one committed by another process outside a lock.
TEST(DataSetWalkTest, AWalkOverALargeShuffledTableServesItsFillsFromTheSpread) {
    TSpreadFixture fixture(11);
    const std::string& path = fixture.Path;
    auto& walker = fixture.Walker;
    auto& editor = fixture.Editor;
    TModel& model = fixture.Model;
    enum TChange { None, OwnCursorUnderLock, OtherProcess };
    for (const TChange change : {None, OwnCursorUnderLock, OtherProcess}) {
        SCOPED_TRACE(int(change));
        if (change == OwnCursorUnderLock) ASSERT_TRUE(walker->ReadLockTable());
        bool spread = false;
        int step = 0;
        auto expected = model.begin();
        for (bool more = walker->DataSetFirst(); more; more = walker->DataSetNext(), ++expected, ++step) {
            ASSERT_NE(expected, model.end());
            ASSERT_EQ(GetValue(*walker, "ID").AsInteger(), expected->first) << "step " << step;
            ASSERT_EQ(VarToStr(GetValue(*walker, "NAME")), expected->second) << "step " << step;
            spread = spread || walker->WalkSpread();
            if (change == None || step != CSpreadRows / 2) continue;
            ASSERT_TRUE(spread);
            const auto ahead = std::next(expected, 3000);
            const std::string name = NameOf(ahead->first, int(change));
            if (change == OwnCursorUnderLock) {
                ASSERT_TRUE(Seek(*editor, ahead->first));
                SetValue(*editor, "NAME", name);
                editor->UpdateRecord();
            } else {
                const int id = ahead->first;
                test::Child child([&](test::Child&) {
                    auto other = ConnectDataBase(path, 400);
                    auto writer = OpenCursor(*other, "T", false);
                    if (!Seek(*writer, id)) return 1;
                    SetValue(*writer, "NAME", name);
                    writer->UpdateRecord();
                    return 0;
                });
                ASSERT_EQ(child.Wait(), 0);
            }
            ahead->second = name;
        }
        EXPECT_EQ(expected, model.end());
        EXPECT_TRUE(spread);
        // A walk that went through the spread keeps it for the next; a change drops it.
        EXPECT_EQ(walker->WalkSpread(), change == None);
        if (change == OwnCursorUnderLock) ASSERT_TRUE(walker->UnlockTable());
    }
}

// A walk that went through its spread keeps it, and the next walk over the unchanged table is
// served from it; every change made between two walks shows in the second: one through another
// cursor of the connection, one committed by another process, one through the walker itself, and
// a walk stopped halfway and begun again. After each second walk the table is as the model says.
TEST(DataSetWalkTest, ASpreadKeptAfterAWalkServesTheNextOnlyWhileTheTableIsUnchanged) {
    TSpreadFixture fixture(17);
    auto& walker = fixture.Walker;
    auto& editor = fixture.Editor;
    std::mt19937& random = fixture.Random;
    TModel& model = fixture.Model;
    test::Child child = BatchCommitter(fixture.Path, model, 23, 1, 40, 2 * CSpreadRows);
    std::mt19937 childChanges(23);
    // Walks the whole table (or its first Steps records), checking every record against the model.
    auto walk = [&](int Steps) {
        int step = 0;
        auto expected = model.begin();
        for (bool more = walker->DataSetFirst(); more && step != Steps; more = walker->DataSetNext(), ++expected, ++step) {
            ASSERT_NE(expected, model.end());
            ASSERT_EQ(GetValue(*walker, "ID").AsInteger(), expected->first) << "step " << step;
            ASSERT_EQ(VarToStr(GetValue(*walker, "NAME")), expected->second) << "step " << step;
        }
        if (Steps < 0) EXPECT_EQ(expected, model.end());
    };
    walk(-1);
    EXPECT_TRUE(walker->WalkSpread()) << "kept after the walk";
    enum TChange { None, OwnCursor, OtherProcess, Walker, HalfWalk };
    for (const TChange change : {None, OwnCursor, OtherProcess, Walker, HalfWalk}) {
        SCOPED_TRACE(int(change));
        // Late in key order, so that a stale spread would serve it.
        const int late = std::prev(model.end(), 10)->first;
        if (change == OwnCursor) {
            RandomBatch(editor.get(), model, random, 40, 2 * CSpreadRows, 1);
            ASSERT_TRUE(Seek(*editor, late));
            SetValue(*editor, "NAME", NameOf(late, 2));
            editor->UpdateRecord();
            model[late] = NameOf(late, 2);
        } else if (change == OtherProcess) {
            child.Send('b');
            ASSERT_EQ(child.Receive(), 'b');
            RandomBatch(nullptr, model, childChanges, 40, 2 * CSpreadRows, 1);
        } else if (change == Walker) {
            ASSERT_TRUE(Seek(*walker, late));
            SetValue(*walker, "NAME", NameOf(late, 3));
            walker->UpdateRecord();
            model[late] = NameOf(late, 3);
        } else if (change == HalfWalk) {
            walk(CSpreadRows / 2);
        }
        walk(-1);
        EXPECT_TRUE(walker->WalkSpread()) << "kept after the walk";
    }
    ASSERT_EQ(child.Wait(), 0);
}

// The child changes the table in committed batches when told; the parent walks outside a lock in
// between. Every record the walk shows is one some committed state held since the walk began, in
// rising key order, each key once; every key no batch touched is met; a walk begun after the
// last batch shows the final state exactly.
void WalkOutsideALockWhileAnotherProcessCommits(bool LargeCache, bool Spread = false) {
    test::TempDir dir;
    const std::string path = dir.File("walk.orq");
    auto database = MakeDataBase(path);
    if (Spread)
        MakeSpreadTable(*database);
    else
        MakeWideTable(*database);
    auto walker = OpenCursor(*database, "T", false);
    std::mt19937 random(5);
    database->StartTransaction();
    TModel model = Fill(*walker, Spread ? CSpreadRows : 3000, random);
    database->Commit();
    if (LargeCache) UseLargeCache(*database);
    const int span = 6000;
    constexpr int CBatches = 12;

    // Both sides make the same changes from the same seed: the child on the file, the parent on
    // its model.
    auto batch = [span](TOrqDataSet* Cursor, TModel& Model, std::mt19937& Random, int Version) {
        RandomBatch(Cursor, Model, Random, 40, span, Version);
    };
    test::Child child = BatchCommitter(path, model, 99, CBatches, 40, span);

    std::vector<TModel> states{model};
    std::mt19937 changes(99);
    std::vector<std::pair<int, std::string>> seen;
    ASSERT_TRUE(walker->DataSetFirst());
    seen.emplace_back(GetValue(*walker, "ID").AsInteger(), VarToStr(GetValue(*walker, "NAME")));
    int version = 0;
    bool spread = false;
    for (;;) {
        spread = spread || walker->WalkSpread();
        if (version < CBatches && random() % (Spread ? 1200 : 150) == 0) {
            child.Send('b');
            ASSERT_EQ(child.Receive(), 'b');
            TModel next = states.back();
            batch(nullptr, next, changes, ++version);
            states.push_back(next);
        }
        if (!walker->DataSetNext()) break;
        seen.emplace_back(GetValue(*walker, "ID").AsInteger(), VarToStr(GetValue(*walker, "NAME")));
    }
    EXPECT_EQ(spread, Spread);
    for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1].first, seen[i].first) << "position " << i;
    for (const auto& [id, name] : seen) {
        bool held = false;
        for (const TModel& state : states) held = held || (state.count(id) && state.at(id) == name);
        EXPECT_TRUE(held) << id << " " << name;
    }
    // Keys every state held with one name were met.
    std::set<int> seenKeys;
    for (const auto& entry : seen) seenKeys.insert(entry.first);
    for (const auto& [id, name] : states.front()) {
        bool stable = true;
        for (const TModel& state : states) stable = stable && state.count(id) && state.at(id) == name;
        if (stable) EXPECT_TRUE(seenKeys.count(id)) << id;
    }
    while (version < CBatches) {
        child.Send('b');
        ASSERT_EQ(child.Receive(), 'b');
        TModel next = states.back();
        batch(nullptr, next, changes, ++version);
        states.push_back(next);
    }
    ASSERT_EQ(child.Wait(), 0);

    std::vector<std::pair<int, std::string>> final;
    for (bool more = walker->DataSetFirst(); more; more = walker->DataSetNext())
        final.emplace_back(GetValue(*walker, "ID").AsInteger(), VarToStr(GetValue(*walker, "NAME")));
    const std::vector<std::pair<int, std::string>> expected(states.back().begin(), states.back().end());
    EXPECT_EQ(final, expected);
}

TEST(DataSetWalkTest, AWalkOutsideALockShowsOnlyCommittedStatesInKeyOrder) { WalkOutsideALockWhileAnotherProcessCommits(false); }

// The same with a page cache far larger than its working size: pages the other process changed
// are read again, whatever the cache's size at the moment.
TEST(DataSetWalkTest, AWalkOutsideALockWithALargeCacheShowsOnlyCommittedStates) {
    WalkOutsideALockWhileAnotherProcessCommits(true);
}

// The same over a table large enough for the walk to spread its records: a commit of the other
// process drops the spread, so the walk shows what a fill of the pages would.
TEST(DataSetWalkTest, AWalkServedFromItsSpreadShowsOnlyCommittedStates) {
    WalkOutsideALockWhileAnotherProcessCommits(false, true);
}

// Ranges one after the other over a table whose record pages outgrow half the page cache (but not
// the cache) keep those pages cached instead of reading them past it for every range; each range
// still shows exactly what another process committed before it, pages cached by the ranges
// before included.
TEST(DataSetWalkTest, RangesKeepTheRecordPagesCachedAndShowEachCommitOfAnotherProcess) {
    test::TempDir dir;
    const std::string path = dir.File("ranges.orq");
    auto database = MakeDataBase(path);
    MakeWideTable(*database);
    std::mt19937 random(17);
    TModel model = FillCommitted(*database, 3000, random);
    TCacheMgr& cache = database->DiskMgr()->File().PageCache();
    cache.ResetPageCount(200);  // less than twice the table's 150 or so record pages
    constexpr int CSpan = 6000;
    constexpr int CRounds = 10;
    auto batch = [](TOrqDataSet* Cursor, TModel& Model, std::mt19937& Random, int Version) {
        RandomBatch(Cursor, Model, Random, 30, CSpan, Version);
    };
    test::Child child = BatchCommitter(path, model, 23, CRounds, 30, CSpan);
    TOrqTable table(nullptr);
    table.SetDataBase(database.get());
    table.SetTableName("T");
    table.Open();
    std::mt19937 changes(23);
    for (int version = 0; version <= CRounds; ++version) {
        if (version > 0) {
            child.Send('b');
            ASSERT_EQ(child.Receive(), 'b');
            batch(nullptr, model, changes, version);
        }
        // Three ranges of a sixth of the keys each between two commits.
        for (int r = 0; r < 3; ++r) {
            const int low = 1 + int(random() % (CSpan - CSpan / 6));
            const int high = low + CSpan / 6;
            SCOPED_TRACE("version " + std::to_string(version) + ", " + std::to_string(low) + ".." + std::to_string(high));
            table.SetRange({Variant(low)}, {Variant(high)});
            std::vector<std::pair<int, std::string>> seen;
            for (table.First(); !table.Eof(); table.Next())
                seen.emplace_back(table.FieldByName("ID")->AsInteger(), table.FieldByName("NAME")->AsString());
            const std::vector<std::pair<int, std::string>> expected(model.lower_bound(low), model.upper_bound(high));
            ASSERT_EQ(seen, expected);
        }
    }
    table.CancelRange();
    EXPECT_GT(cache.Count(), 100) << "the record pages held";
    EXPECT_LE(cache.Count(), cache.PageCount());
    ASSERT_EQ(child.Wait(), 0);
}

// A filtered walk takes its matches in the order of the current index (a number from the first
// key field first, whole keys on ties) and reads them ahead page by page: on every index (an
// integer, a string, a descending one with many equal keys) it shows exactly the rows the plain
// walk of that index shows and the filter passes, in the same order, also after random changes.
class FilteredWalkTest : public TTableTest {};

TEST_P(FilteredWalkTest, ShowsThePlainWalksPassingRowsInItsOrder) {
    auto table = Table();
    table->Open();
    std::mt19937 random(17);
    auto addRows = [&](int From, int Count) {
        if (!Memory()) DataBase->StartTransaction();
        for (int id = From; id < From + Count; ++id)
            AddRow(*table, id * 7919 % 100003, "n" + std::to_string(random() % 12), int(random() % 50));
        if (!Memory()) DataBase->Commit();
    };
    addRows(0, 4000);
    const std::string filter = "AGE > 40 and NAME = 'n3'";
    auto passes = [](const std::string& Name, int Age) { return Age > 40 && Name == "n3"; };
    for (int round = 0; round < 3; ++round) {
        for (const char* index : {"PK", "ixName", "ixAge"}) {
            SCOPED_TRACE(std::string(index) + " round " + std::to_string(round));
            table->SetFiltered(false);
            table->SetIndexName(index);
            std::vector<int> expected;
            for (table->First(); !table->Eof(); table->Next())
                if (passes(table->FieldByName("NAME")->AsString(), table->FieldByName("AGE")->AsInteger()))
                    expected.push_back(table->FieldByName("ID")->AsInteger());
            ASSERT_GT(expected.size(), 10u);
            table->SetFilter(filter);
            table->SetFiltered(true);
            std::vector<int> seen;
            for (table->First(); !table->Eof(); table->Next()) seen.push_back(table->FieldByName("ID")->AsInteger());
            EXPECT_EQ(seen, expected);
            std::vector<int> backwards;
            for (table->Last(); !table->Bof(); table->Prior()) backwards.push_back(table->FieldByName("ID")->AsInteger());
            EXPECT_EQ(backwards, std::vector<int>(expected.rbegin(), expected.rend()));
        }
        // Random changes: names and ages edited, rows deleted and added.
        table->SetFiltered(false);
        table->SetIndexName("PK");
        if (!Memory()) DataBase->StartTransaction();
        for (table->First(); !table->Eof();) {
            const unsigned roll = random() % 10;
            if (roll == 0) {
                table->Delete();
                continue;
            }
            if (roll < 3) {
                table->Edit();
                table->FieldByName("NAME")->SetAsString("n" + std::to_string(random() % 12));
                table->FieldByName("AGE")->SetAsInteger(int(random() % 50));
                table->Post();
            }
            table->Next();
        }
        if (!Memory()) DataBase->Commit();
        addRows(4000 + round * 300, 300);
    }
}

INSTANTIATE_CURSOR_TESTS(FilteredWalkTest);

}  // namespace
}  // namespace ostra::componentstest
