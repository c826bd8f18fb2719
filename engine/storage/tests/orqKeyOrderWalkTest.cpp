// The walk in key order that reads records in batches in storage order: it hands out exactly what
// stepping the index and reading each record does (from any starting entry, over any number of
// batches, inside a transaction with changes not yet committed), and reads each record page about
// once per batch where stepping reads one page per record.
#include "engine/storage/orqKeyOrderWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/orqCacheMgr.h"
#include "engine/storage/orqIndexUnit.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "support/orqStockTable.h"
#include "testsupport/TestFiles.h"

namespace ostra {
namespace {

using namespace tabletest;

constexpr int32_t Rows = 4000;

// Row I of the table is stored I-th; its ID is scattered, so neither index lists the records in
// the order they lie. Every ninth row is deleted again, leaving free blocks among the records.
int32_t ScatteredID(int32_t I) { return int32_t((int64_t(I) * 7919) % Rows) + 1; }

// The page cache of Table's connection at its least (TOrqFile::CMinCachePages pages), so that the
// table outgrows it as a large table outgrows the cache of its file.
void LimitCache(TStockTable& Table) { Table.Disk().File().PageCache().ResetPageCount(TOrqFile::CMinCachePages); }

void PrepareTable(const std::string& Path) {
    CreateStockDatabase(Path);
    TStockTable table(Path);
    table.Open();
    table.Begin();
    for (int32_t i = 0; i < Rows; ++i) {
        const int32_t id = ScatteredID(i);
        table.Insert(StockRow(id, "G-" + std::string(1, char('A' + id % 26)), id % 100));
    }
    for (int32_t i = 0; i < Rows; i += 9) table.Delete(ScatteredID(i));
    table.WriteTableHeader();
    table.Commit();
}

using TVisited = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;

// Positions index I for a walk: on its first entry (From empty), else on the first entry at or
// after the key of a row whose searched field is From. False when no entry is there.
bool Position(TStockTable& Table, int I, const std::string& From) {
    TIndexItem& index = Table.Index(I);
    if (From.empty()) {
        const TKeyMarkerList first(std::size_t(index.KeyFields()->Count()), fcForceBOF);
        std::vector<uint8_t> blank = Table.BlankRecord();
        index.CreateKeyBuffer(blank.data(), &first);
    } else {
        TStockRow row = I == ixStockID ? StockRow(std::stoi(From), "G-A", 0) : StockRow(0, From, 0);
        index.CreateKeyBuffer(Table.Encode(row).data(), nullptr);
    }
    return index.FullIndexSearch(stGE) == 0;
}

// What stepping the index and reading each record visits.
TVisited Stepped(TStockTable& Table, int I, const std::string& From) {
    TVisited visited;
    TIndexItem& index = Table.Index(I);
    for (bool on = Position(Table, I, From); on; on = index.NextKey())
        visited.emplace_back(index.GetRecordAddress(), Table.Read(index.GetRecordAddress()));
    return visited;
}

// What the key-order walk with a buffer of BufferBytes visits; Capacity := records per batch (0:
// read one by one).
TVisited Walked(TStockTable& Table, int I, const std::string& From, std::size_t BufferBytes,
                std::size_t* Capacity = nullptr) {
    TVisited visited;
    TKeyOrderWalk walk(Table.Records(), BufferBytes);
    if (!Position(Table, I, From)) return visited;
    walk.Start(Table.Index(I));
    if (Capacity) *Capacity = walk.Capacity();
    std::vector<uint8_t> buffer = Table.BlankRecord();
    uint32_t address = 0;
    while (walk.Next(address, buffer.data())) visited.emplace_back(address, buffer);
    EXPECT_FALSE(walk.Next(address, buffer.data())) << "the walk stays at its end";
    return visited;
}

class KeyOrderWalkTest : public ::testing::Test {
protected:
    void SetUp() override { PrepareTable(Path); }
    test::TempDir Dir;
    std::string Path = Dir.File("walk.orq");
};

TEST_F(KeyOrderWalkTest, HandsOutWhatSteppingTheIndexReads) {
    TStockTable table(Path);
    table.Open();
    LimitCache(table);
    table.Lock(1);
    const std::size_t recordSize = std::size_t(table.Records().RecordSize());
    struct Case {
        int Index;
        std::string From;
        std::size_t BufferBytes;
    } cases[] = {
        {ixStockID, "", TKeyOrderWalk::CDefaultBufferBytes},  // the whole table in one batch
        {ixStockID, "", recordSize},                          // one record per batch
        {ixStockID, "", 97 * recordSize + 5},                 // many batches, the last one short
        {ixStockID, "1777", 64 * recordSize},                 // from the middle
        {ixStockID, "4000", 64 * recordSize},                 // the last entry (row 4000 is kept)
        {ixStockID, "4001", 64 * recordSize},                 // after the last entry: nothing
        {ixStockGroup, "", 200 * recordSize},                 // a non-unique index
        {ixStockGroup, "G-M", 0},                             // a buffer below one record holds one
    };
    const std::size_t live = std::size_t(Rows - (Rows + 8) / 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(table.Index(c.Index).IndexName() + " from '" + c.From + "', " + std::to_string(c.BufferBytes) +
                     " bytes");
        const TVisited expected = Stepped(table, c.Index, c.From);
        std::size_t capacity = 0;
        EXPECT_EQ(Walked(table, c.Index, c.From, c.BufferBytes, &capacity), expected);
        if (c.From.empty()) EXPECT_EQ(expected.size(), live);
        if (!expected.empty())
            EXPECT_EQ(capacity, std::min(std::max<std::size_t>(c.BufferBytes / recordSize, 1), live));
    }
    // With a page cache that holds the table, records are read as the walk goes.
    table.Disk().File().PageCache().ResetPageCount(4 * int32_t(live * recordSize / 4096));
    std::size_t capacity = 1;
    EXPECT_EQ(Walked(table, ixStockGroup, "", recordSize, &capacity), Stepped(table, ixStockGroup, ""));
    EXPECT_EQ(capacity, 0u);
    table.Unlock();
}

TEST_F(KeyOrderWalkTest, SeesTheChangesOfItsOwnTransaction) {
    TStockTable table(Path);
    table.Open();
    LimitCache(table);
    table.Begin();
    for (int32_t id = 2; id <= Rows; id += 50) {
        if (table.Find(id) == 0) continue;
        table.Update(StockRow(id, "G-changed", 1000 + id));
    }
    table.Delete(3);
    const TStockRow added = StockRow(Rows + 1, "G-A", 7);
    table.Insert(added);
    for (int i : {int(ixStockID), int(ixStockGroup)}) {
        SCOPED_TRACE(table.Index(i).IndexName());
        const TVisited expected = Stepped(table, i, "");
        std::size_t capacity = 0;
        EXPECT_EQ(Walked(table, i, "", 300 * std::size_t(table.Records().RecordSize()), &capacity), expected);
        EXPECT_EQ(capacity, 300u);
    }
    table.Rollback();
}

TEST_F(KeyOrderWalkTest, ReadsEachRecordPageOncePerBatch) {
    TStockTable table(Path);  // a new connection: its page cache is small against the table
    table.Open();
    LimitCache(table);
    table.Lock(1);
    const TCacheMgr& cache = table.Disk().File().PageCache();
    // Warm the index pages first, so that both counts are of record pages.
    Stepped(table, ixStockGroup, "");
    int32_t misses = cache.Misses();
    const std::size_t rows = Stepped(table, ixStockGroup, "").size();
    const int32_t stepping = cache.Misses() - misses;
    misses = cache.Misses();
    Walked(table, ixStockGroup, "", TKeyOrderWalk::CDefaultBufferBytes);
    const int32_t walking = cache.Misses() - misses;
    std::vector<uint32_t> blocks;
    table.Records().IOInterface()->ListBlocks(blocks);
    std::set<uint32_t> pages;
    for (uint32_t block : blocks) pages.insert(block / 4096);
    ASSERT_GT(pages.size(), std::size_t(cache.Count())) << "the table must outgrow the cache";
    // Stepping the groups meets another record page every few records; one batch reads each
    // record page at most once (the index pages stay cached).
    EXPECT_GT(stepping, int32_t(5 * pages.size()));
    EXPECT_LE(walking, int32_t(pages.size())) << "stepping read " << stepping << " pages, " << rows << " rows";
    table.Unlock();
}

// Reading many records at once (TRecordMgr::ReadRecords: grouped by page, the missing pages read
// in runs) gives what reading them one by one gives, for random sets of blocks, free ones and
// repeated ones among them, and for a few neighbours on one page (a detail's records, read as one
// span, past a full cache where it lets them go by), from a cold cache, from a small full one
// and inside a transaction with changes of its own; from a cold cache it loads each page it
// needs at most once.
TEST_F(KeyOrderWalkTest, ReadingRecordsTogetherGivesWhatReadingThemOneByOneGives) {
    TStockTable table(Path);
    table.Open();
    std::vector<uint32_t> blocks;
    table.Records().IOInterface()->ListBlocks(blocks);
    std::sort(blocks.begin(), blocks.end());
    const std::size_t recordSize = std::size_t(table.Records().RecordSize());
    std::mt19937 random(3);
    auto check = [&](std::size_t Count, bool Neighbours = false) {
        std::vector<uint32_t> addresses;
        const std::size_t from = random() % (blocks.size() - Count);
        for (std::size_t i = 0; i < Count; ++i)
            addresses.push_back(Neighbours ? blocks[from + i] : blocks[random() % blocks.size()]);
        if (Neighbours && random() % 2 != 0) std::reverse(addresses.begin(), addresses.end());
        std::vector<std::vector<uint8_t>> together(Count, std::vector<uint8_t>(recordSize, 0xEE));
        std::vector<uint8_t*> targets;
        for (auto& buffer : together) targets.push_back(buffer.data());
        table.Records().ReadRecords(addresses.data(), targets.data(), Count);
        for (std::size_t i = 0; i < Count; ++i) {
            std::vector<uint8_t> alone(recordSize, 0);
            table.Records().ReadRecord(addresses[i], alone.data(), false);
            ASSERT_EQ(together[i], alone) << "block " << addresses[i];
        }
    };
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "outside one");
        if (inTransaction) {
            table.Begin();
            for (int32_t id = 2; id <= Rows; id += 5)
                if (table.Find(id) != 0) table.Update(StockRow(id, "changed", id));
        } else {
            table.Lock(1);
        }
        const TCacheMgr& cache = table.Disk().File().PageCache();
        const int32_t misses = cache.Misses();
        std::vector<uint32_t> all = blocks;
        std::shuffle(all.begin(), all.end(), random);
        std::vector<uint8_t*> targets;
        std::vector<std::vector<uint8_t>> buffers(all.size(), std::vector<uint8_t>(recordSize, 0));
        for (auto& buffer : buffers) targets.push_back(buffer.data());
        table.Records().ReadRecords(all.data(), targets.data(), all.size());
        std::set<uint32_t> pages;
        for (uint32_t block : all) {
            pages.insert(block / 4096);
            pages.insert((block + uint32_t(recordSize) - 1) / 4096);
        }
        if (!inTransaction) EXPECT_LE(cache.Misses() - misses, int32_t(pages.size()));
        for (const std::size_t count : {std::size_t(2), std::size_t(7), std::size_t(300), std::size_t(2000)}) check(count);
        for (int round = 0; round < 200; ++round) check(std::size_t(2 + round % 3), true);
        if (inTransaction)
            table.Rollback();
        else
            table.Unlock();
    }
    // A cache at its least and full: neighbours on a page it does not hold are read past it.
    LimitCache(table);
    table.Lock(1);
    std::vector<uint8_t> record(recordSize);
    for (const uint32_t block : blocks) table.Records().ReadRecord(block, record.data(), false);
    for (int round = 0; round < 400; ++round) check(std::size_t(2 + round % 3), true);
    table.Unlock();
}

// Records spread over more pages than a read groups through the page cache are read past it, a
// span of pages at a time. Against a model of the table, over rounds in which another connection
// commits inserts, updates and deletes and this one reads under a lock or inside a transaction
// of its own changes (some pages dirty, some spilled): reading every live record at once in
// key order, in a shuffled order and as a random subset gives the model's rows and what reading
// each record alone gives; outside a transaction the cache neither grows nor loads the batch's
// pages. A reader that asks the cache to hold the pages (as ranges one after the other do) reads
// them past the cache too and leaves them cached: its next read of the records takes nothing
// from the file, and after the other connection's commit it sees the new rows all the same.
// Plain and encrypted tables.
TEST(KeyOrderWalkStreamTest, BatchesPastThePageCacheMatchAModel) {
    for (const TEncryptionLevel level : {encNone, encWeak}) {
        SCOPED_TRACE(level == encNone ? "plain" : "weakly encrypted");
        test::TempDir dir;
        const std::string path = dir.File("stream.orq");
        constexpr int32_t Start = 16000;
        std::map<int32_t, TStockRow> model;
        std::mt19937 random(11 + uint32_t(level));
        CreateShuffledStock(path, level, Start, 37, random, model);
        int32_t nextID = Start + 1;
        TStockTable other(path, level);
        other.Open();
        TStockTable table(path, level);
        table.Open();
        TCacheMgr& cache = table.Disk().File().PageCache();
        // A cache that holds the table's record pages but not twice: batches are read past it,
        // and a reader that asks it to hold them finds room.
        {
            std::vector<uint32_t> blocks;
            table.Records().IOInterface()->ListBlocks(blocks);
            std::set<uint32_t> pages;
            for (uint32_t block : blocks) pages.insert(block / 4096);
            cache.ResetPageCount(int32_t(pages.size() * 3 / 2));
        }
        const int32_t budget = cache.DirtyBudget();
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            other.Begin();
            ChangeStockAtRandom(other, model, 200, random, nextID);
            other.Commit();
            const bool own = round % 2 == 1;
            std::map<int32_t, TStockRow> seen = model;
            if (own) {
                table.Begin();
                if (round == 3) cache.SetDirtyBudget(1);  // spills most dirty pages
                ChangeStockAtRandom(table, seen, 300, random, nextID);
            } else {
                table.Lock(1);
            }
            const TVisited stepped = Stepped(table, ixStockID, "");
            ASSERT_EQ(stepped.size(), seen.size());
            std::vector<uint32_t> addresses;
            for (const auto& [address, record] : stepped) addresses.push_back(address);
            std::vector<uint32_t> shuffled = addresses;
            std::shuffle(shuffled.begin(), shuffled.end(), random);
            std::vector<uint32_t> subset(shuffled.begin(), shuffled.begin() + std::ptrdiff_t(shuffled.size() / 3));
            const std::size_t recordSize = std::size_t(table.Records().RecordSize());
            for (const std::vector<uint32_t>* list : {&addresses, &shuffled, &subset}) {
                // Outside a transaction from an empty cache (the steps and the checks load the
                // pages), so that the batch's pages are read past it.
                if (!own) cache.ClearCache();
                const int32_t pages = cache.Count(), misses = cache.Misses();
                std::vector<std::vector<uint8_t>> buffers(list->size(), std::vector<uint8_t>(recordSize, 0xEE));
                std::vector<uint8_t*> targets;
                for (auto& buffer : buffers) targets.push_back(buffer.data());
                table.Records().ReadRecords(list->data(), targets.data(), list->size());
                if (!own) {
                    // Only blocks that run past the end of a span go through the cache.
                    EXPECT_EQ(cache.Count(), pages);
                    EXPECT_LT(cache.Misses() - misses, 8);
                }
                for (std::size_t i = 0; i < list->size(); ++i) {
                    const TStockRow row = table.Decode(buffers[i]);
                    ASSERT_EQ(seen.count(row.ID), 1u) << "block " << (*list)[i];
                    ASSERT_EQ(row, seen[row.ID]) << "block " << (*list)[i];
                    std::vector<uint8_t> alone(recordSize, 0);
                    table.Records().ReadRecord((*list)[i], alone.data(), false);
                    ASSERT_EQ(buffers[i], alone) << "block " << (*list)[i];
                }
            }
            for (int pass = 0; pass < 2; ++pass) {
                SCOPED_TRACE(pass == 0 ? "held, first read" : "held, read again");
                const int32_t misses = cache.Misses();
                std::vector<std::vector<uint8_t>> buffers(shuffled.size(), std::vector<uint8_t>(recordSize, 0xEE));
                std::vector<uint8_t*> targets;
                for (auto& buffer : buffers) targets.push_back(buffer.data());
                table.Records().ReadRecords(shuffled.data(), targets.data(), shuffled.size(), cache.PageCount());
                if (!own) {
                    std::set<uint32_t> pages;
                    for (uint32_t address : shuffled) pages.insert(address / 4096 * 4096);
                    ASSERT_LE(pages.size(), std::size_t(cache.PageCount()));
                    for (uint32_t page : pages) ASSERT_TRUE(cache.Holds(page)) << "page " << page;
                    if (pass == 1) EXPECT_EQ(cache.Misses(), misses) << "every page cached by the first read";
                }
                EXPECT_LE(cache.Count(), cache.PageCount());
                for (std::size_t i = 0; i < shuffled.size(); ++i) {
                    const TStockRow row = table.Decode(buffers[i]);
                    ASSERT_EQ(seen.count(row.ID), 1u) << "block " << shuffled[i];
                    ASSERT_EQ(row, seen[row.ID]) << "block " << shuffled[i];
                }
            }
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
    }
}

}  // namespace
}  // namespace ostra
