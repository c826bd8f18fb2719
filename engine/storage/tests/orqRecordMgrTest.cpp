// The record manager over an in-memory record storage: opening (blob entries, record size
// rules), the record operations and the internal copy they keep, and the blob list's lookup
// and combined state; the walk in storage order over a disk storage with free blocks, its records
// copied out or lent in place, and its pages read past the page cache against a model.
#include "engine/storage/orqRecordMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <climits>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/orqBTree.h"
#include "engine/storage/orqCacheMgr.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "engine/storage/orqRecordLayout.h"
#include "host/Exceptions.h"
#include "host/Variant.h"
#include "platform/FileFault.h"
#include "support/DiskTestSupport.h"
#include "testsupport/TestFiles.h"
#include "support/orqLayoutFixture.h"
#include "support/orqStockTable.h"

namespace ostra {
namespace {

using disktest::ErrorCode;
using testing::FieldShape;

class RecordMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto layout = testing::MakeLayout({{"Id", ftInteger},
                                           {"Notes", ftMemo},
                                           {"Name", ftString, 10},
                                           {"Data", ftBlob},
                                           {"Picture", ftGraphic}});
        Size = layout->RecordSize();
        Mgr.Fields().Assign(layout.get());
        Mgr.SetRecordSize(Size);
        Storage.SetBlockSize(uint32_t(Size));
        Storage.Open();
        Mgr.Open(&Storage);
    }
    std::vector<uint8_t> Record(uint8_t Fill) {
        std::vector<uint8_t> r(size_t(Size), Fill);
        return r;
    }

    TRecordMgr Mgr;
    TMemoryIOInterface Storage;
    int32_t Size = 0;
};

TEST_F(RecordMgrTest, OpenMakesAnInvalidBlobEntryPerBlobField) {
    TBlobMgr& blobs = Mgr.BlobMgr();
    ASSERT_EQ(blobs.Count(), 3);
    EXPECT_EQ(blobs.GetItems(0)->FieldNo(), 1);
    EXPECT_EQ(blobs.GetItems(1)->FieldNo(), 3);
    EXPECT_EQ(blobs.GetItems(2)->FieldNo(), 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(blobs.GetItems(i)->State(), bsInvalid);
    EXPECT_EQ(Mgr.Fields().RecordSize(), Size);
    EXPECT_EQ(Mgr.Fields().GetField(3)->FieldName(), "Data");

    EXPECT_THROW(Mgr.SetRecordSize(10), EAssertionFailed) << "not while the buffer exists";
    Mgr.Close();
    EXPECT_EQ(Mgr.BlobMgr().Count(), 0);
    EXPECT_EQ(Mgr.Fields().Count(), 0);
    EXPECT_EQ(Mgr.InternalBuffer(), nullptr);
    EXPECT_EQ(Mgr.RecordSize(), Size) << "the record size stays";
    Mgr.SetRecordSize(0);
    EXPECT_EQ(ErrorCode([&] { Mgr.Open(&Storage); }), 8576);
    uint8_t buffer[8];
    EXPECT_EQ(ErrorCode([&] { Mgr.ReadRecord(1, buffer, false); }), 8576) << "closed";
}

TEST_F(RecordMgrTest, RecordOperationsKeepTheLastCopy) {
    const auto first = Record(0x11);
    const uint32_t id = Mgr.AddRecord(first.data());
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(std::vector<uint8_t>(Mgr.InternalBuffer(), Mgr.InternalBuffer() + Size), first);

    const auto second = Record(0x22);
    const uint32_t other = Mgr.AddRecord(second.data());
    Mgr.BlobMgr().GetItems(0)->SetState(bsValid);

    // Without a copy, neither the internal buffer nor the blob states change.
    auto buffer = Record(0);
    Mgr.ReadRecord(id, buffer.data(), false);
    EXPECT_EQ(buffer, first);
    EXPECT_EQ(Mgr.InternalBuffer()[0], 0x22);
    EXPECT_EQ(Mgr.BlobMgr().GetItems(0)->State(), bsValid);
    // With a copy, both.
    Mgr.ReadRecord(id, buffer.data(), true);
    EXPECT_EQ(Mgr.InternalBuffer()[0], 0x11);
    EXPECT_EQ(Mgr.BlobMgr().GetItems(0)->State(), bsInvalid);

    const auto changed = Record(0x33);
    Mgr.UpdateRecord(id, changed.data());
    uint8_t* stored = nullptr;
    Mgr.ReadRecordByRef(id, stored);
    EXPECT_EQ(std::vector<uint8_t>(stored, stored + Size), changed) << "by reference: the stored block";

    auto restored = Record(0);
    Mgr.RestoreBufferFromInternalBuffer(restored.data());
    EXPECT_EQ(restored, changed);

    Mgr.BlobMgr().GetItems(1)->SetState(bsModified);
    Mgr.DeleteRecord(other);
    EXPECT_EQ(Mgr.BlobMgr().GetItems(1)->State(), bsInvalid);
    EXPECT_EQ(ErrorCode([&] { Mgr.ReadRecord(other, buffer.data(), false); }), 8581);
    EXPECT_EQ(Mgr.AddRecord(second.data()), other) << "the storage reuses the released block";
}

// Opens Mgr over a record storage of table TableID in Disk, through the page cache.
template <class TLayout>
void OpenRecordsOnDisk(TDiskIOInterface& Storage, TRecordMgr& Mgr, TDiskMgr& Disk, const TLayout& Layout,
                       uint16_t TableID) {
    Storage.SetDiskMgr(&Disk);
    Storage.SetBlockSize(uint32_t(Layout.RecordSize()));
    Storage.SetUsage(C_RECORDUSAGE);
    Storage.SetTableID(TableID);
    Storage.SetAccessFlags(1);
    Storage.SetFirstEmpty(0);
    Storage.SetFirstEmptyValid(true);
    Storage.Open();
    Mgr.Fields().Assign(&Layout);
    Mgr.SetRecordSize(Layout.RecordSize());
    Mgr.Open(&Storage);
}

// The walk visits every live record once, in address order (the order of the map), and skips
// the blocks released before or during the walk; a record added during the walk is seen where it
// reuses a block listed at the start.
// In memory the walk lends each record from a buffer of its own: the records in allocation
// order, the deleted ones skipped, each as stored.
TEST_F(RecordMgrTest, StorageOrderInPlaceInMemory) {
    std::map<uint32_t, std::vector<uint8_t>> model;
    for (uint8_t i = 1; i <= 40; ++i) {
        std::vector<uint8_t> r = Record(i);
        r[C_RECINUSEOFFSET] = 1;
        const uint32_t id = Mgr.AddRecord(r.data());
        if (i % 4 == 0)
            Mgr.DeleteRecord(id);
        else
            model[id] = r;
    }
    std::map<uint32_t, std::vector<uint8_t>> seen;
    Mgr.StartStorageOrderWalk();
    uint32_t id = 0;
    for (const uint8_t* lent = nullptr; Mgr.NextInStorageOrderInPlace(id, lent);)
        EXPECT_TRUE(seen.emplace(id, std::vector<uint8_t>(lent, lent + Size)).second) << id;
    EXPECT_EQ(seen, model);
}

TEST(RecordMgrWalk, StorageOrderSkipsFreeBlocks) {
    test::TempDir dir;
    const std::string path = dir.File("walk.orq");
    disktest::CreateDatabase(path);
    auto disk = disktest::OpenDatabase(path);
    auto layout = testing::MakeLayout({{"Id", ftInteger}, {"Name", ftString, 30}});
    TDiskIOInterface storage;
    TRecordMgr mgr;
    OpenRecordsOnDisk(storage, mgr, *disk, *layout, 3);

    std::vector<uint8_t> rec(std::size_t(layout->RecordSize()), 0);
    auto add = [&](uint8_t Id) {
        rec[C_RECINUSEOFFSET] = 1;
        rec.back() = Id;
        return mgr.AddRecord(rec.data());
    };
    // Enough records for several page runs; every third one deleted.
    std::vector<uint32_t> live;
    for (int i = 0; i < 200; ++i) {
        const uint32_t id = add(uint8_t(i));
        if (i % 3 == 0)
            mgr.DeleteRecord(id);
        else
            live.push_back(id);
    }
    std::sort(live.begin(), live.end());

    mgr.StartStorageOrderWalk();
    const uint32_t added = add(250);  // reuses the last block released, listed at the start
    mgr.DeleteRecord(live[5]);        // during the walk: skipped
    std::vector<uint32_t> visited;
    std::vector<uint8_t> buffer(rec.size(), 0);
    uint32_t id = 0;
    while (mgr.NextInStorageOrder(id, buffer.data())) {
        visited.push_back(id);
        std::vector<uint8_t> stored(rec.size(), 0);
        mgr.ReadRecord(id, stored.data(), false);
        EXPECT_EQ(buffer, stored) << id;
    }
    live.erase(live.begin() + 5);
    live.insert(std::upper_bound(live.begin(), live.end(), added), added);
    EXPECT_EQ(visited, live);
    EXPECT_FALSE(mgr.NextInStorageOrder(id, buffer.data())) << "the walk stays at its end";

    // A walk over fewer pages than a quarter of the page cache loads them into it (where a
    // longer one reads past it): the next walk finds every page there.
    const TCacheMgr& cache = disk->File().PageCache();
    storage.NotifyPageChange(3);  // the cache lets the table's pages go
    const int32_t cached = cache.CachedCount();
    for (int pass = 0; pass < 2; ++pass) {
        const int32_t misses = cache.Misses();
        std::size_t count = 0;
        mgr.StartStorageOrderWalk();
        while (mgr.NextInStorageOrder(id, buffer.data())) ++count;
        EXPECT_EQ(count, live.size());
        if (pass == 0) EXPECT_GT(cache.CachedCount(), cached);
        if (pass == 1) EXPECT_EQ(cache.Misses(), misses);
    }
}

// The walk loads the pages ahead of it in batches: over many pages lying between another
// table's, inside a transaction that changed, deleted and added records, it hands out what the
// transaction sees (changed pages are never read again from the file), and after the rollback
// what the file holds.
TEST(RecordMgrWalk, StorageOrderReadsPagesAheadAsTheTransactionSeesThem) {
    test::TempDir dir;
    const std::string path = dir.File("ahead.orq");
    disktest::CreateDatabase(path);
    auto disk = disktest::OpenDatabase(path);
    auto layout = testing::MakeLayout({{"Id", ftInteger}, {"Name", ftString, 90}});
    const std::size_t size = std::size_t(layout->RecordSize());
    struct TStore {
        TDiskIOInterface Storage;
        TRecordMgr Mgr;
    };
    TStore walked, other;
    OpenRecordsOnDisk(walked.Storage, walked.Mgr, *disk, *layout, 3);
    OpenRecordsOnDisk(other.Storage, other.Mgr, *disk, *layout, 4);
    std::vector<uint8_t> rec(size, 0);
    auto make = [&](uint32_t Value) {
        std::fill(rec.begin(), rec.end(), uint8_t(Value * 7));
        rec[C_RECINUSEOFFSET] = 1;
        std::memcpy(rec.data() + size - 4, &Value, 4);
        return rec;
    };
    // About 40 records a page: 3,000 records take some 75 pages, every few of them followed by
    // a page of the other table, so that the walk's pages come in short runs.
    std::map<uint32_t, std::vector<uint8_t>> model;
    for (uint32_t i = 0; i < 3000; ++i) {
        const uint32_t id = walked.Mgr.AddRecord(make(i).data());
        model[id] = rec;
        if (i % 150 == 0) other.Mgr.AddRecord(make(100000 + i).data());
    }
    // The records copied out and lent in place, in turns (a page's records are lent from one
    // buffer, refilled at the next page).
    auto walk = [&] {
        std::map<uint32_t, std::vector<uint8_t>> seen;
        std::vector<uint8_t> buffer(size, 0);
        uint32_t id = 0;
        walked.Mgr.StartStorageOrderWalk();
        for (std::size_t step = 0;; ++step) {
            const uint8_t* lent = nullptr;
            if (step % 2 == 0 ? !walked.Mgr.NextInStorageOrder(id, buffer.data())
                              : !walked.Mgr.NextInStorageOrderInPlace(id, lent))
                break;
            if (lent) buffer.assign(lent, lent + size);
            EXPECT_TRUE(seen.emplace(id, buffer).second) << "visited twice: " << id;
            EXPECT_TRUE(seen.empty() || seen.rbegin()->first == id) << "out of storage order: " << id;
        }
        return seen;
    };
    EXPECT_EQ(walk(), model);

    disk->DiskStartTransaction(false);
    const std::map<uint32_t, std::vector<uint8_t>> before = model;
    // Changes in place first: the pages they changed are held by the cache, the file's are old.
    int n = 0;
    for (auto& [id, stored] : model)
        if (n++ % 53 == 0) {
            walked.Mgr.UpdateRecord(id, make(400000 + uint32_t(n)).data());
            stored = rec;
        }
    EXPECT_EQ(walk(), model) << "changes in place inside the transaction";
    n = 0;
    for (auto it = model.begin(); it != model.end(); ++n) {
        if (n % 97 == 0) {  // deleted
            walked.Mgr.DeleteRecord(it->first);
            it = model.erase(it);
            continue;
        }
        if (n % 41 == 0) {  // changed
            walked.Mgr.UpdateRecord(it->first, make(200000 + uint32_t(n)).data());
            it->second = rec;
        }
        ++it;
    }
    for (uint32_t i = 0; i < 100; ++i) model[walked.Mgr.AddRecord(make(300000 + i).data())] = rec;
    EXPECT_EQ(walk(), model) << "inside the transaction";
    disk->DiskRollback();
    EXPECT_EQ(walk(), before) << "after the rollback";
}

// Fails reads of the database file: the first one of more than a page (a span of pages read
// past the page cache), or every read once that one came (Sticky).
class TFailSpans : public platform::FileFaultInjector {
public:
    explicit TFailSpans(bool Sticky) : FSticky(Sticky) {}
    platform::FileFault Decide(platform::FileOp Op, const std::string& Path, int64_t, int64_t Count) override {
        if (Op != platform::FileOp::Read || Path.find("pass.orq") == std::string::npos) return {};
        if ((FFailed == 0 && Count > 4096) || (FSticky && FFailed > 0)) {
            ++FFailed;
            return {EIO, -1};
        }
        return {};
    }
    int Failed() const { return FFailed; }

private:
    bool FSticky;
    int FFailed = 0;
};

// The walk reads the pages the page cache does not hold past it. Over a table whose record pages
// lie between its index pages, with another connection's commits between walks and the walker's
// own transaction (its changed pages held by the cache, in one round mostly spilled), every walk
// hands out exactly the rows the model holds, each as reading its record alone gives it; outside
// a transaction the cache keeps its pages. Plain and encrypted tables.
TEST(RecordMgrWalk, PagesPastThePageCacheMatchAModel) {
    using namespace tabletest;
    for (const TEncryptionLevel level : {encNone, encWeak}) {
        SCOPED_TRACE(level == encNone ? "plain" : "weakly encrypted");
        test::TempDir dir;
        const std::string path = dir.File("pass.orq");
        constexpr int32_t Start = 6000;
        std::map<int32_t, TStockRow> model;
        std::mt19937 random(23 + uint32_t(level));
        CreateShuffledStock(path, level, Start, 29, random, model);
        int32_t nextID = Start + 1;
        TStockTable other(path, level);
        other.Open();
        TStockTable table(path, level);
        table.Open();
        TCacheMgr& cache = table.Disk().File().PageCache();
        // Every row of one walk, checked against Model and against reading each record alone;
        // outside a transaction the walk leaves the cache's pages as they were.
        auto walk = [&](const std::map<int32_t, TStockRow>& Model, bool Own) {
            TRecordMgr& records = table.Records();
            std::vector<std::pair<uint32_t, std::vector<uint8_t>>> walked;
            std::vector<uint8_t> buffer(std::size_t(records.RecordSize()), 0);
            const int32_t pages = cache.Count();
            uint32_t address = 0;
            records.StartStorageOrderWalk();
            while (records.NextInStorageOrder(address, buffer.data())) walked.emplace_back(address, buffer);
            if (!Own) EXPECT_EQ(cache.Count(), pages) << "the pass's pages stay out of the cache";
            std::map<int32_t, TStockRow> seen;
            std::vector<uint8_t> alone(buffer.size(), 0);
            uint32_t last = 0;
            for (const auto& [at, record] : walked) {
                EXPECT_GT(at, last) << "out of storage order";
                last = at;
                const TStockRow row = table.Decode(record);
                EXPECT_TRUE(seen.emplace(row.ID, row).second) << "row seen twice: " << row.ID;
                records.ReadRecord(at, alone.data(), false);
                EXPECT_EQ(record, alone) << "block " << at;
            }
            EXPECT_EQ(seen, Model);
        };
        const int32_t budget = cache.DirtyBudget();
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            {
                // A walk left after its first row: what it read is not served to the next one.
                table.Lock(1);
                std::vector<uint8_t> buffer(std::size_t(table.Records().RecordSize()), 0);
                uint32_t address = 0;
                table.Records().StartStorageOrderWalk();
                EXPECT_TRUE(table.Records().NextInStorageOrder(address, buffer.data()));
                table.Unlock();
            }
            other.Begin();
            ChangeStockAtRandom(other, model, 200, random, nextID);
            other.Commit();
            const bool own = round % 2 == 1;
            std::map<int32_t, TStockRow> seen = model;
            if (own) {
                table.Begin();
                if (round == 3) cache.SetDirtyBudget(1);  // spills most dirty pages
                ChangeStockAtRandom(table, seen, 300, random, nextID, round == 1);
            } else {
                table.Lock(1);
            }
            walk(seen, own);
            if (own) {
                if (round == 5) {
                    table.Commit();
                    model = seen;
                } else {
                    table.Rollback();
                }
                cache.SetDirtyBudget(budget);
            } else {
                table.Unlock();
            }
        }
        // A read past the cache that fails leaves the page to the cache, which reads it again; a
        // file that cannot be read at all fails the walk, never handing out other bytes.
        table.Lock(1);
        {
            TFailSpans fault(false);
            platform::ScopedFileFaultInjector hook(fault);
            walk(model, true);
            EXPECT_EQ(fault.Failed(), 1);
        }
        {
            TFailSpans fault(true);
            platform::ScopedFileFaultInjector hook(fault);
            table.Records().StartStorageOrderWalk();
            std::vector<uint8_t> buffer(std::size_t(table.Records().RecordSize()), 0);
            uint32_t address = 0;
            EXPECT_EQ(disktest::ErrorCode([&] {
                          while (table.Records().NextInStorageOrder(address, buffer.data())) {
                          }
                      }),
                      9217);
        }
        table.Unlock();
    }
}

// Four rounds over a Stock table of 3000 rows inserted in shuffled order, at Level, read through
// a 16-page cache. Before each round another connection commits Changes random changes; the
// reader then runs the round under a read lock (even rounds: it sees the latest rows) or inside
// its own transaction with Changes changes of its own (odd rounds; in the last one most dirty pages
// are spilled), and Round is called with the reader, the rows it sees, whether they are its own
// uncommitted changes, and the next id not yet given.
void StockRoundsOverASmallCache(
    TEncryptionLevel Level, uint32_t Seed, int Changes,
    const std::function<void(tabletest::TStockTable&, std::map<int32_t, tabletest::TStockRow>&, bool, int32_t,
                             std::mt19937&)>& Round) {
    using namespace tabletest;
    test::TempDir dir;
    const std::string path = dir.File("stock.orq");
    std::map<int32_t, TStockRow> model;
    std::mt19937 random(Seed);
    CreateShuffledStock(path, Level, 3000, 17, random, model);
    int32_t nextID = 3001;
    TStockTable other(path, Level);
    other.Open();
    TStockTable table(path, Level);
    table.Open();
    TCacheMgr& cache = table.Disk().File().PageCache();
    cache.ResetPageCount(16);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        other.Begin();
        ChangeStockAtRandom(other, model, Changes, random, nextID);
        other.Commit();
        const bool own = round % 2 == 1;
        std::map<int32_t, TStockRow> seen = model;
        cache.ResetPageCount(16);  // a rollback left empty pages, which take the next loads
        if (own) {
            table.Begin();
            if (round == 3) cache.SetDirtyBudget(1);  // spills most dirty pages
            ChangeStockAtRandom(table, seen, Changes, random, nextID);
        } else {
            table.Lock(1);
        }
        Round(table, seen, own, nextID, random);
        if (own) {
            table.Rollback();
            cache.SetDirtyBudget(0);
        } else {
            table.Unlock();
        }
    }
}

// Records lent by reference over a page cache at its capacity: a record whose page the cache
// does not hold comes straight from the file (its page stays out of the cache) unless the page is
// encrypted; whatever the path, every record lent is the row the model holds, with another
// connection's commits between the rounds and the reader's own transaction (its changed pages,
// some spilled, held by the cache) in others.
TEST(RecordMgrByRef, RecordsLentOverAFullCacheMatchAModel) {
    using namespace tabletest;
    for (const TEncryptionLevel level : {encNone, encWeak}) {
        SCOPED_TRACE(level == encNone ? "plain" : "weakly encrypted");
        StockRoundsOverASmallCache(level, 41 + uint32_t(level), 150,
                                   [&](TStockTable& table, std::map<int32_t, TStockRow>& seen, bool own, int32_t,
                                       std::mt19937& random) {
            TCacheMgr& cache = table.Disk().File().PageCache();
            const std::size_t size = std::size_t(table.Records().RecordSize());
            const uint32_t pageMask = ~(table.Disk().PageSize() - 1);
            std::vector<int32_t> ids;
            for (const auto& [id, row] : seen) ids.push_back(id);
            std::shuffle(ids.begin(), ids.end(), random);
            int leftOut = 0;
            for (int32_t id : ids) {
                const uint32_t address = table.Find(id);
                ASSERT_NE(address, 0u) << id;
                uint8_t* lent = nullptr;
                table.Records().ReadRecordByRef(address, lent);
                ASSERT_NE(lent, nullptr);
                EXPECT_EQ(table.Decode(std::vector<uint8_t>(lent, lent + size)), seen[id]) << id;
                if (!cache.Holds(address & pageMask)) ++leftOut;
            }
            if (level != encNone)
                EXPECT_EQ(leftOut, 0) << "an encrypted page is always read through the cache";
            else if (!own)
                EXPECT_GT(leftOut, int(ids.size()) / 4) << "records whose page the full cache did not take";
        });
    }
}

// The key probe of the unique index (TBTree::FindKeyAddress) finds what the cursor's search
// finds, over a 16-page cache (index pages evicted and loaded again under new stamps), plain and
// encrypted, for every id ever given (rows held, rows deleted by either connection) and a few never
// given.
TEST(IndexKeyProbe, FindsWhatTheCursorsSearchFindsOverASmallCache) {
    using namespace tabletest;
    for (const TEncryptionLevel level : {encNone, encWeak}) {
        SCOPED_TRACE(level == encNone ? "plain" : "weakly encrypted");
        StockRoundsOverASmallCache(level, 53 + uint32_t(level), 300,
                                   [&](TStockTable& table, std::map<int32_t, TStockRow>& seen, bool, int32_t nextID,
                                       std::mt19937& random) {
            TBTree& tree = table.Index(ixStockID).Tree();
            std::vector<int32_t> ids = {INT32_MIN, -1, 0, nextID, nextID + 1000, INT32_MAX};
            for (int32_t id = 1; id < nextID; ++id) ids.push_back(id);
            std::shuffle(ids.begin(), ids.end(), random);
            for (int32_t id : ids) {
                const uint32_t address = tree.FindKeyAddress(Variant(id));
                ASSERT_EQ(address, table.Find(id)) << id;
                const auto it = seen.find(id);
                ASSERT_EQ(address != 0, it != seen.end()) << id;
                if (address != 0) EXPECT_EQ(table.Decode(table.Read(address)), it->second) << id;
            }
        });
    }
}

TEST(BlobMgr, FindBlobAndCombinedState) {
    TBlobMgr blobs;
    EXPECT_EQ(blobs.CheckBlobStates(), bsNone);
    TBlob* a = blobs.Add();
    a->SetFieldNo(3);
    a->SetRecID(5);
    TBlob* b = blobs.Add();
    b->SetFieldNo(3);
    b->SetRecID(17);
    EXPECT_EQ(blobs.FindBlob(0, 3), a) << "any record";
    EXPECT_EQ(blobs.FindBlob(17, 3), b);
    EXPECT_EQ(blobs.FindBlob(18, 3), nullptr);
    EXPECT_EQ(blobs.FindBlob(0, 4), nullptr);

    struct Case {
        TBlobState A, B, Combined;
    } cases[] = {
        {bsValid, bsValid, bsValid},       {bsValid, bsModified, bsModified}, {bsModified, bsInvalid, bsInvalid},
        {bsInvalid, bsValid, bsInvalid},   {bsNone, bsValid, bsValid},
    };
    for (const Case& c : cases) {
        a->SetState(c.A);
        b->SetState(c.B);
        EXPECT_EQ(blobs.CheckBlobStates(), c.Combined) << int(c.A) << "," << int(c.B);
    }
    blobs.InvalidateStreams();
    EXPECT_EQ(a->State(), bsInvalid);
    EXPECT_EQ(b->State(), bsInvalid);

    a->Stream().WriteBuffer("abc", 3);
    a->SetState(bsModified);
    blobs.SetItems(1, a);
    EXPECT_EQ(b->RecID(), 5u);
    EXPECT_EQ(b->State(), bsModified);
    EXPECT_EQ(b->Stream().Size(), 3);
}

}  // namespace
}  // namespace ostra
