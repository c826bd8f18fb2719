// The spread of an index walk's records into buckets by position: read back bucket by bucket, it
// gives exactly the records that stepping the index reads, each once, at its position (from any
// starting entry, any bucket size, with every position held at once or a window at a time, in a
// plain and an encrypted table, with free blocks among the
// records and changes of the walk's own transaction), and a spill file that cannot be written
// leaves nothing built.
#include "engine/storage/orqKeyOrderSpread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/orqIndexUnit.h"
#include "engine/storage/orqRecordPositions.h"
#include "platform/FileFault.h"
#include "support/orqStockTable.h"
#include "testsupport/TestFiles.h"

namespace ostra {
namespace {

using namespace tabletest;

constexpr int32_t Rows = 3000;

// Row I is stored I-th with a shuffled ID; every seventh is deleted again (free blocks remain).
int32_t ScatteredID(int32_t I) { return int32_t((int64_t(I) * 1931) % Rows) + 1; }

void PrepareTable(const std::string& Path, TEncryptionLevel Level) {
    CreateStockDatabase(Path, Level);
    TStockTable table(Path, Level);
    table.Open();
    table.Begin();
    for (int32_t i = 0; i < Rows; ++i) {
        const int32_t id = ScatteredID(i);
        table.Insert(StockRow(id, "G-" + std::string(1, char('A' + id % 26)), id % 100));
    }
    for (int32_t i = 0; i < Rows; i += 7) table.Delete(ScatteredID(i));
    table.WriteTableHeader();
    table.Commit();
}

using TVisited = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;

// Positions index I on its first entry at or after ID (a row with that id), or its first entry.
bool Position(TStockTable& Table, int I, int32_t ID) {
    TIndexItem& index = Table.Index(I);
    if (ID == 0) {
        const TKeyMarkerList first(std::size_t(index.KeyFields()->Count()), fcForceBOF);
        std::vector<uint8_t> blank = Table.BlankRecord();
        index.CreateKeyBuffer(blank.data(), &first);
    } else {
        index.CreateKeyBuffer(Table.Encode(StockRow(ID, "G-A", 0)).data(), nullptr);
    }
    return index.FullIndexSearch(stGE) == 0;
}

TVisited Stepped(TStockTable& Table, int I, int32_t From) {
    TVisited visited;
    TIndexItem& index = Table.Index(I);
    for (bool on = Position(Table, I, From); on; on = index.NextKey())
        visited.emplace_back(index.GetRecordAddress(), Table.Read(index.GetRecordAddress()));
    return visited;
}

// The spread read back bucket by bucket, each record placed at its position; every position must
// come once, from its own bucket.
// With Window, the positions are kept for windows of about that many bytes of blocks, the index
// listed again from the first entry for each.
TVisited Spread(TStockTable& Table, int I, int32_t From, std::size_t Bucket, std::size_t Window = 0) {
    TKeyOrderSpread spread;
    if (!Position(Table, I, From)) return {};
    TRecordRanks::SetSpanBytesLimit(Window);
    int listings = 0;
    EXPECT_TRUE(spread.Build(Table.Index(I), Table.Records(), Bucket, [&] {
        ++listings;
        return Position(Table, I, From);
    }));
    TRecordRanks::SetSpanBytesLimit(0);
    if (Window != 0) EXPECT_GT(listings, 0) << "listed once more for a further window";
    TVisited visited(spread.Count());
    std::vector<int> seen(spread.Count(), 0);
    const std::size_t size = std::size_t(Table.Records().RecordSize());
    for (std::size_t b = 0; b < spread.BucketCount(); ++b) {
        std::size_t inBucket = 0;
        EXPECT_TRUE(spread.ReadBucket(b, [&](uint32_t Position, uint32_t Address, const uint8_t* Record) {
            EXPECT_EQ(Position / spread.BucketRecords(), b);
            EXPECT_LT(Position, visited.size());
            if (Position >= visited.size()) return;
            ++seen[Position];
            ++inBucket;
            visited[Position] = {Address, std::vector<uint8_t>(Record, Record + size)};
        }));
        EXPECT_EQ(inBucket, spread.BucketSize(b));
    }
    for (std::size_t p = 0; p < seen.size(); ++p) EXPECT_EQ(seen[p], 1) << "position " << p;
    return visited;
}

TEST(KeyOrderSpreadTest, GivesWhatSteppingTheIndexReadsAtEveryPosition) {
    for (const TEncryptionLevel level : {encNone, encStrong}) {
        test::TempDir dir;
        const std::string path = dir.File("spread.orq");
        PrepareTable(path, level);
        TStockTable table(path, level);
        table.Open();
        table.Lock(1);
        struct Case {
            int Index;
            int32_t From;
            std::size_t Bucket;
        } cases[] = {
            {ixStockID, 0, 1},        // a bucket a record
            {ixStockID, 0, 97},       // many buckets, the last one short
            {ixStockID, 1777, 300},   // from the middle
            {ixStockID, 0, 100000},   // one bucket holds everything
            {ixStockGroup, 0, 128},   // a non-unique index
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(int(level)) + ": index " + std::to_string(c.Index) + " from " +
                         std::to_string(c.From) + ", buckets of " + std::to_string(c.Bucket));
            EXPECT_EQ(Spread(table, c.Index, c.From, c.Bucket), Stepped(table, c.Index, c.From));
            // Positions kept a window of about 700 blocks at a time (five windows or so).
            EXPECT_EQ(Spread(table, c.Index, c.From, c.Bucket, 2048), Stepped(table, c.Index, c.From));
        }
        table.Unlock();
    }
}

TEST(KeyOrderSpreadTest, SeesTheChangesOfItsOwnTransaction) {
    test::TempDir dir;
    const std::string path = dir.File("spread.orq");
    PrepareTable(path, encNone);
    TStockTable table(path);
    table.Open();
    table.Begin();
    for (int32_t id = 3; id <= Rows; id += 40)
        if (table.Find(id) != 0) table.Update(StockRow(id, "G-Z", 7));
    table.Insert(StockRow(Rows + 5, "G-N", 1));
    EXPECT_EQ(Spread(table, ixStockID, 0, 211), Stepped(table, ixStockID, 0));
    table.Rollback();
}

TEST(KeyOrderSpreadTest, ASpillThatCannotBeWrittenLeavesNothingBuilt) {
    test::TempDir dir;
    const std::string path = dir.File("spread.orq");
    PrepareTable(path, encNone);
    TStockTable table(path);
    table.Open();
    table.Lock(1);
    ASSERT_TRUE(Position(table, ixStockID, 0));
    TKeyOrderSpread spread;
    {
        platform::NthCallFault fault(platform::FileOps(platform::FileOp::Write), 2, {ENOSPC, 100}, false, ".ostra-walk-");
        platform::ScopedFileFaultInjector hook(fault);
        EXPECT_FALSE(spread.Build(table.Index(ixStockID), table.Records(), 50));
        EXPECT_EQ(fault.Injected(), 1);
    }
    EXPECT_FALSE(spread.Built());
    EXPECT_EQ(spread.Count(), 0u);
    EXPECT_FALSE(spread.ReadBucket(0, [](uint32_t, uint32_t, const uint8_t*) {}));
    table.Unlock();
}

}  // namespace
}  // namespace ostra
