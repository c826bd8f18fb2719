// The page cache and the block cache over an in-memory disk: LRU order and eviction counts,
// write-through, transactions, failures of the transfer procedures, and the block cache's
// non-overlapping ranges against a byte model.
#include "engine/storage/orqCacheMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "engine/storage/orqErrors.h"
#include "host/Exceptions.h"
#include "support/orqErrorCapture.h"

using namespace ostra;
using ostra::storagetest::ErrorCode;

namespace {

// A disk of bytes that counts page reads and writes and can be told to fail the N-th write.
struct FakeDisk {
    std::vector<uint8_t> Bytes;
    int Reads = 0;
    int Writes = 0;
    int RunWrites = 0;  // transfers of several consecutive slots at once
    int RunReads = 0;
    int FailWriteAt = 0;  // 1-based write call that throws; 0 = none

    void Read(uint8_t* Buffer, uint64_t Position, uint64_t Size) {
        ++Reads;
        if (Position + Size > Bytes.size()) throw std::runtime_error("read beyond the disk");
        std::memcpy(Buffer, Bytes.data() + Position, Size);
    }
    void Write(const uint8_t* Buffer, uint64_t Position, uint64_t Size) {
        ++Writes;
        if (FailWriteAt && Writes == FailWriteAt) throw std::runtime_error("injected write failure");
        if (Position + Size > Bytes.size()) Bytes.resize(Position + Size);
        std::memcpy(Bytes.data() + Position, Buffer, Size);
    }
};

constexpr int32_t PageSize = 256;

class PageCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        Disk.Bytes.resize(64 * PageSize);
        for (std::size_t i = 0; i < Disk.Bytes.size(); ++i) Disk.Bytes[i] = uint8_t(i * 7 + i / PageSize);
        Cache.SetReadIO([this](uint8_t* Buffer, uint32_t, uint32_t, uint32_t Position, uint32_t) {
            Disk.Read(Buffer, Position, PageSize);
        });
        Cache.SetWriteIO([this](const uint8_t* Buffer, uint32_t, uint32_t, uint32_t Position, uint32_t) {
            Disk.Write(Buffer, Position, PageSize);
        });
    }
    std::vector<uint8_t> ReadPage(uint32_t Page, uint32_t TableID = 1) {
        std::vector<uint8_t> out(PageSize);
        Cache.ReadCache(out.data(), TableID, 1, Page * PageSize, 0, PageSize);
        return out;
    }
    std::vector<uint8_t> DiskPage(uint32_t Page) {
        return {Disk.Bytes.begin() + Page * PageSize, Disk.Bytes.begin() + (Page + 1) * PageSize};
    }
    bool Cached(uint32_t Page) { return Cache.FindPage(Page * PageSize, 0) >= 0; }

    FakeDisk Disk;
    TCacheMgr Cache;
};

TEST_F(PageCacheTest, EvictsTheLeastRecentlyUsedCleanPage) {
    Cache.Open(4, PageSize);
    for (uint32_t page : {0, 1, 2, 3}) ReadPage(page);
    ReadPage(0);  // page 1 is now the least recently used
    ReadPage(4);
    EXPECT_TRUE(Cached(0));
    EXPECT_FALSE(Cached(1));
    EXPECT_TRUE(Cached(4));
    EXPECT_EQ(Cache.Count(), 4);
    EXPECT_EQ(Cache.Misses(), 5);
    EXPECT_EQ(Cache.Hits(), 1);
    EXPECT_EQ(Disk.Reads, 5);
    EXPECT_EQ(ReadPage(4), DiskPage(4));
}

// Random reads against a plain LRU list of the same capacity: the same misses, and every read
// returns the disk's bytes, also for ranges that span pages.
TEST_F(PageCacheTest, MatchesAnLRUModel) {
    const int capacity = 5;
    Cache.Open(capacity, PageSize);
    std::list<uint32_t> model;  // most recently used first
    int modelMisses = 0;
    std::mt19937 random(7);
    for (int step = 0; step < 3000; ++step) {
        uint32_t first = random() % 12;
        uint32_t count = 1 + random() % 2;
        uint32_t offset = random() % PageSize;
        uint32_t size = count == 1 ? 1 + random() % (PageSize - offset) : PageSize - offset + 1 + random() % PageSize;
        std::vector<uint8_t> out(size);
        Cache.ReadCache(out.data(), 1, 1, first * PageSize + offset, 0, int32_t(size));
        ASSERT_EQ(0, std::memcmp(out.data(), Disk.Bytes.data() + first * PageSize + offset, size)) << step;
        for (uint32_t page = first; page < first + count; ++page) {
            auto it = std::find(model.begin(), model.end(), page);
            if (it == model.end()) {
                ++modelMisses;
                if (int(model.size()) == capacity) model.pop_back();
            } else {
                model.erase(it);
            }
            model.push_front(page);
        }
    }
    EXPECT_EQ(Cache.Misses(), modelMisses);
    EXPECT_EQ(Disk.Reads, modelMisses);
    EXPECT_EQ(Cache.Count(), capacity);
}

// The spilled pages' index under random puts (new keys and replaced entries), removals and
// resets, with keys of HighPosition 0 (by page number) and others (hashed), against a map; its
// keys come out in ascending order, those of both kinds together.
TEST(SpilledPageIndex, MatchesAMap) {
    for (const unsigned shift : {12u, 14u}) {
        SCOPED_TRACE("pages of " + std::to_string(1u << shift));
        TSpilledPages index;
        index.Reset(shift);
        std::map<uint64_t, TSpilledPages::TEntry> model;
        std::mt19937 rng(11 + shift);
        for (int step = 0; step < 30000; ++step) {
            const uint64_t key = uint64_t(rng() % 4 == 0 ? 1 + rng() % 2 : 0) << 32 | uint64_t(rng() % 500) << shift;
            switch (rng() % 3) {
                case 0: {
                    const TSpilledPages::TEntry entry{step, rng(), rng()};  // a slot holds one page
                    index.Put(key, entry);
                    model[key] = entry;
                    break;
                }
                case 1:
                    index.Erase(key);
                    model.erase(key);
                    break;
                default: {
                    const TSpilledPages::TEntry found = index.Find(key);
                    const auto it = model.find(key);
                    ASSERT_EQ(static_cast<bool>(found), it != model.end()) << step;
                    if (it == model.end()) break;
                    EXPECT_EQ(found.Slot, it->second.Slot);
                    EXPECT_EQ(found.Owner, it->second.Owner);
                    EXPECT_EQ(found.AccessFlags, it->second.AccessFlags);
                }
            }
            ASSERT_EQ(index.Count(), model.size()) << step;
            if (step % 10000 == 9999) {
                std::vector<uint64_t> keys;
                for (const auto& item : model) keys.push_back(item.first);
                ASSERT_EQ(index.Keys(), keys) << step;
                index.Reset(shift);
                model.clear();
                EXPECT_TRUE(index.Empty());
                EXPECT_FALSE(index.Contains(keys.empty() ? 0 : keys.front()));
            }
        }
    }
}

// Pages whose owners and flags make more distinct pairs than the slots' 2-byte numbers name go to
// the hash, and are found, replaced, counted, listed and erased as the others are, against a map.
TEST(SpilledPageIndex, PagesPastTheNumberedOwnersGoToTheHash) {
    TSpilledPages index;
    index.Reset(12);
    std::map<uint64_t, TSpilledPages::TEntry> model;
    const int pages = 70000;
    for (int n = 0; n < pages; ++n) {
        const TSpilledPages::TEntry entry{n, uint32_t(n), uint32_t(n % 3)};
        index.Put(uint64_t(n) << 12, entry);
        model[uint64_t(n) << 12] = entry;
    }
    // Replaced entries move between the array and the hash both ways.
    // Page 5 to the hash under a new pair, page pages - 5 to the array under a numbered one.
    for (const auto& [n, owner] : {std::pair{5, uint32_t(pages)}, std::pair{pages - 5, uint32_t(3)}}) {
        const TSpilledPages::TEntry entry{pages + n, owner, 0};
        index.Put(uint64_t(n) << 12, entry);
        model[uint64_t(n) << 12] = entry;
    }
    for (int n = 0; n < pages; n += 3) {
        index.Erase(uint64_t(n) << 12);
        model.erase(uint64_t(n) << 12);
    }
    ASSERT_EQ(index.Count(), model.size());
    std::vector<uint64_t> keys;
    for (const auto& [key, entry] : model) {
        keys.push_back(key);
        const TSpilledPages::TEntry found = index.Find(key);
        ASSERT_TRUE(found) << key;
        EXPECT_EQ(found.Slot, entry.Slot);
        EXPECT_EQ(found.Owner, entry.Owner);
        EXPECT_EQ(found.AccessFlags, entry.AccessFlags);
    }
    EXPECT_FALSE(index.Contains(uint64_t(3) << 12));
    EXPECT_FALSE(index.Contains(uint64_t(pages - 1) << 12));
    EXPECT_EQ(index.Keys(), keys);
}

// The page lookup table under random puts and removals, with keys that crowd into runs (page
// addresses of several files' worth and high words), against a map.
TEST(CachePageTable, MatchesAMap) {
    TCachePageTable table;
    std::map<uint64_t, TCachePage*> model;
    std::vector<std::unique_ptr<TCachePage>> pages;
    for (int i = 0; i < 64; ++i) pages.push_back(std::make_unique<TCachePage>(i));
    std::mt19937 rng(7);
    for (int step = 0; step < 40000; ++step) {
        // First few keys (a small table whose runs wrap around its end), then many.
        const uint64_t key = uint64_t(rng() % 3) << 32 | uint64_t(rng() % (step < 20000 ? 14 : 300)) * 4096;
        switch (rng() % 3) {
            case 0: {
                TCachePage* page = pages[rng() % pages.size()].get();
                table.Put(key, page);
                model[key] = page;
                break;
            }
            case 1:
                table.Erase(key);
                model.erase(key);
                break;
            default: {
                const auto it = model.find(key);
                ASSERT_EQ(table.Find(key), it == model.end() ? nullptr : it->second) << step;
            }
        }
        if (step % 5000 == 4999) {
            for (const auto& [k, page] : model) ASSERT_EQ(table.Find(k), page) << step;
            if (step == 19999) {
                table.Clear();
                model.clear();
            }
        }
    }
}

TEST_F(PageCacheTest, WritesThroughOutsideATransaction) {
    Cache.Open(4, PageSize);
    std::vector<uint8_t> data(300, 0xAB);
    Cache.WriteCache(data.data(), 1, 1, 2 * PageSize + 100, 0, int32_t(data.size()));
    EXPECT_EQ(0, std::memcmp(Disk.Bytes.data() + 2 * PageSize + 100, data.data(), data.size()));
    EXPECT_EQ(Disk.Writes, 2);
    EXPECT_EQ(Cache.DirtyCount(), 0);
}

TEST_F(PageCacheTest, PartialWriteLoadsThePageWholeWriteDoesNot) {
    Cache.Open(4, PageSize);
    std::vector<uint8_t> page(PageSize, 0x11);
    Cache.WriteCache(page.data(), 1, 1, 3 * PageSize, 0, PageSize);
    EXPECT_EQ(Disk.Reads, 0);
    Cache.WriteCache(page.data(), 1, 1, 5 * PageSize + 10, 0, 20);
    EXPECT_EQ(Disk.Reads, 1);
    EXPECT_EQ(Cache.Misses(), 1);
    EXPECT_EQ(Cache.Hits(), 1);
}

TEST_F(PageCacheTest, ARunMadeInThePagesHoldsTheBytesOfItsBuffer) {
    // A run's head and count written straight into the page buffers must give the bytes a write
    // of the whole run from a buffer gives: over pages that held other bytes, from a position
    // inside a page, with the head or the count ending at or crossing a page's edge.
    struct TCase {
        uint32_t Position, Size, HeadSize, MarkAt, Mark;
    };
    const TCase cases[] = {
        {4 * PageSize, 3 * PageSize, 40, 40 + 12, 7},               // a new run: block, free-run count
        {4 * PageSize, 2 * PageSize, PageSize, 0, 0},              // a whole page of head
        {4 * PageSize, 2 * PageSize, PageSize + 3, PageSize - 2, 0x01020304},  // both cross the edge
        {4 * PageSize + 100, 2 * PageSize, 200, 2 * PageSize - 4, 0xA0B0C0D0},  // ends at the range's end
        {4 * PageSize, PageSize, 0, 0, 0},                          // zeros only, one page
    };
    std::vector<uint8_t> head(2 * PageSize);
    for (std::size_t i = 0; i < head.size(); ++i) head[i] = uint8_t(i * 13 + 5);
    const std::vector<uint8_t> before = Disk.Bytes;
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "position " << c.Position << ", head " << c.HeadSize << ", mark at " << c.MarkAt);
        const TRunContent content{head.data(), c.HeadSize, c.MarkAt, c.Mark};
        std::vector<uint8_t> expected(c.Size, 0);
        std::memcpy(expected.data(), head.data(), c.HeadSize);
        if (c.Mark != 0) Store32(expected.data() + c.MarkAt, c.Mark);

        Disk.Bytes = before;
        Cache.Close();
        Cache.Open(8, PageSize);
        for (uint32_t page = 4; page < 8; ++page) ReadPage(page);  // pages of other bytes, cached
        Cache.StartTransaction();
        uint64_t stamp = 0;
        EXPECT_EQ(Cache.WriteRunCache(content, 1, 1, c.Position, 0, int32_t(c.Size), &stamp), int32_t(c.Size));
        EXPECT_EQ(stamp != 0, c.Size == uint32_t(PageSize));  // the stamp of a range within one page
        std::vector<uint8_t> got(c.Size);
        Cache.ReadCache(got.data(), 1, 1, c.Position, 0, int32_t(c.Size));
        EXPECT_EQ(got, expected);
        Cache.Commit();
        EXPECT_EQ(0, std::memcmp(Disk.Bytes.data() + c.Position, expected.data(), c.Size));
        // The part of the first page before the range keeps its bytes.
        EXPECT_EQ(0, std::memcmp(Disk.Bytes.data() + 4 * PageSize, before.data() + 4 * PageSize, c.Position - 4 * PageSize));
    }
}

TEST_F(PageCacheTest, TransactionKeepsDirtyPagesUntilCommit) {
    Cache.Open(50, PageSize);
    Disk.Bytes.resize(2000 * PageSize);
    const std::vector<uint8_t> before = Disk.Bytes;
    Cache.StartTransaction();
    std::vector<uint8_t> page(PageSize);
    for (uint32_t i = 0; i < 2000; ++i) {
        std::fill(page.begin(), page.end(), uint8_t(i));
        Cache.WriteCache(page.data(), 1, 1, i * PageSize, 0, PageSize);
    }
    EXPECT_EQ(Disk.Bytes, before);
    EXPECT_GE(Cache.Count(), 2000);
    EXPECT_EQ(Cache.DirtyCount(), 2000);
    // Address order, so that the file is written front to back.
    std::vector<TCachePage*> dirty = Cache.DirtyPages();
    EXPECT_TRUE(std::is_sorted(dirty.begin(), dirty.end(),
                               [](auto* a, auto* b) { return a->LowerAddress() < b->LowerAddress(); }));
    Cache.Commit();
    EXPECT_FALSE(Cache.TransactionActive());
    EXPECT_EQ(Cache.DirtyCount(), 0);
    EXPECT_GE(Cache.Count(), 2000);  // the grown size stays
    for (uint32_t i : {0u, 999u, 1999u}) EXPECT_EQ(DiskPage(i), std::vector<uint8_t>(PageSize, uint8_t(i)));
}

// Inside a transaction a read miss reuses a clean page instead of growing the cache.
TEST_F(PageCacheTest, EvictsCleanPagesInsideATransaction) {
    Cache.Open(4, PageSize);
    Cache.StartTransaction();
    std::vector<uint8_t> data(10, 0x5A);
    Cache.WriteCache(data.data(), 1, 1, 0, 0, 10);
    Cache.WriteCache(data.data(), 1, 1, PageSize, 0, 10);
    for (uint32_t page = 10; page < 30; ++page) EXPECT_EQ(ReadPage(page), DiskPage(page));
    EXPECT_EQ(Cache.Count(), 4);
    EXPECT_EQ(Cache.DirtyCount(), 2);
    std::vector<uint8_t> out(10);
    Cache.ReadCache(out.data(), 1, 1, PageSize, 0, 10);
    EXPECT_EQ(out, data);
}

TEST_F(PageCacheTest, RollbackDropsWrittenPagesAndKeepsReadOnes) {
    Cache.Open(4, PageSize);
    const std::vector<uint8_t> before = Disk.Bytes;
    Cache.StartTransaction();
    std::vector<uint8_t> data(PageSize, 0xEE);
    Cache.WriteCache(data.data(), 1, 1, 2 * PageSize, 0, PageSize);  // page A
    ReadPage(3);                                                     // page B
    Cache.Rollback();
    EXPECT_FALSE(Cached(2));
    ASSERT_TRUE(Cached(3));
    EXPECT_EQ(Cache.Items(Cache.FindPage(3 * PageSize, 0)).State(), cpClean);
    EXPECT_EQ(Disk.Bytes, before);
    EXPECT_EQ(ReadPage(2), DiskPage(2));
}

TEST_F(PageCacheTest, PageOfAnotherTableIsReadAgain) {
    Cache.Open(4, PageSize);
    ReadPage(1, 1);
    ReadPage(1, 2);
    EXPECT_EQ(Disk.Reads, 2);
    EXPECT_EQ(Cache.Count(), 1) << "read again into the same page";
    EXPECT_EQ(Cache.Items(Cache.FindPage(PageSize, 0)).PageOwner(), 2u);
}

// A dirty page holds bytes the disk does not have yet: reading it under another table id must not
// fetch the disk's stale copy. The recode procedure derives the other table's view from it.
TEST_F(PageCacheTest, DirtyPageOfAnotherTableKeepsTheTransactionsBytes) {
    Cache.Open(4, PageSize);
    int recodes = 0;
    Cache.SetRecodeIO([&](uint8_t*, uint32_t OldTable, uint32_t, uint32_t NewTable, uint32_t) {
        ++recodes;
        EXPECT_EQ(OldTable, 1u);
        EXPECT_EQ(NewTable, 2u);
    });
    Cache.StartTransaction();
    std::vector<uint8_t> data(PageSize, 0x42);
    Cache.WriteCache(data.data(), 1, 1, 0, 0, PageSize);
    EXPECT_EQ(ReadPage(0, 2), data);
    EXPECT_EQ(recodes, 1);
    EXPECT_EQ(Disk.Reads, 0);
    Cache.Commit();
    EXPECT_EQ(DiskPage(0), data);
}

TEST_F(PageCacheTest, FailedCommitKeepsTheRestDirtyAndCanBeRetried) {
    Cache.Open(4, PageSize);
    Cache.StartTransaction();
    std::vector<uint8_t> data(PageSize, 0x77);
    for (uint32_t page = 0; page < 3; ++page) Cache.WriteCache(data.data(), 1, 1, page * PageSize, 0, PageSize);
    Disk.FailWriteAt = 2;
    EXPECT_THROW(Cache.Commit(), std::runtime_error);
    EXPECT_TRUE(Cache.TransactionActive());
    EXPECT_EQ(Cache.DirtyCount(), 2);
    EXPECT_EQ(DiskPage(0), data);
    Disk.FailWriteAt = 0;
    Cache.Commit();
    EXPECT_EQ(Cache.DirtyCount(), 0);
    for (uint32_t page = 0; page < 3; ++page) EXPECT_EQ(DiskPage(page), data);
}

// With a run procedure, adjacent dirty pages go out together (at most CMaxWriteRun at a time),
// a lone page through the page procedure; a failed run stays dirty and is written on retry.
TEST_F(PageCacheTest, CommitWritesRunsOfAdjacentPages) {
    const int pages = TCacheMgr::CMaxWriteRun + 5;
    Cache.Open(4, PageSize);
    std::vector<int> runs;
    bool failRun = true;
    Cache.SetWriteRunIO([&](TCachePage* const* Pages, int Count) {
        if (failRun) {
            failRun = false;
            throw std::runtime_error("injected run failure");
        }
        runs.push_back(Count);
        for (int k = 0; k < Count; ++k) {
            ASSERT_EQ(Pages[k]->LowerAddress(), Pages[0]->LowerAddress() + uint32_t(k) * PageSize);
            Disk.Write(Pages[k]->Buffer(), Pages[k]->LowerAddress(), PageSize);
        }
    });
    Cache.StartTransaction();
    std::vector<uint8_t> data(PageSize, 0x5A);
    for (int page = 0; page < pages; ++page)
        if (page != 1) Cache.WriteCache(data.data(), 1, 1, uint32_t(page) * PageSize, 0, PageSize);
    EXPECT_THROW(Cache.Commit(), std::runtime_error);
    EXPECT_EQ(Cache.DirtyCount(), pages - 2) << "page 0 went through the page procedure";
    EXPECT_EQ(DiskPage(0), data);
    Cache.Commit();
    EXPECT_EQ(Cache.DirtyCount(), 0);
    EXPECT_EQ(runs, (std::vector<int>{TCacheMgr::CMaxWriteRun, pages - 2 - TCacheMgr::CMaxWriteRun}));
    for (int page = 0; page < pages; ++page) {
        if (page != 1) {
            EXPECT_EQ(DiskPage(uint32_t(page)), data) << page;
        }
    }
}

// A failed read or write-through leaves no page that claims bytes the disk does not hold.
TEST_F(PageCacheTest, FailedTransfersLeaveNoWrongPage) {
    Cache.Open(4, PageSize);
    Cache.SetReadIO([](uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t) { throw std::runtime_error("read"); });
    std::vector<uint8_t> out(PageSize);
    EXPECT_THROW(Cache.ReadCache(out.data(), 1, 1, 0, 0, 10), std::runtime_error);
    EXPECT_FALSE(Cached(0));
    Disk.FailWriteAt = 1;
    std::vector<uint8_t> data(PageSize, 0x99);
    EXPECT_THROW(Cache.WriteCache(data.data(), 1, 1, PageSize, 0, PageSize), std::runtime_error);
    EXPECT_FALSE(Cached(1));
    EXPECT_EQ(Cache.CachedCount(), 0);
}

TEST_F(PageCacheTest, ByReferenceTransfers) {
    Cache.Open(4, PageSize);
    uint8_t* in = nullptr;
    Cache.ReadCacheByRef(1, 1, 2 * PageSize + 16, 0, 32, in);
    EXPECT_EQ(0, std::memcmp(in, Disk.Bytes.data() + 2 * PageSize + 16, 32));
    std::memset(in, 0x3C, 32);
    Cache.WriteCacheByRef(nullptr, 1, 1, 2 * PageSize, 0, PageSize);
    EXPECT_EQ(Disk.Bytes[2 * PageSize + 16], 0x3C);
    EXPECT_EQ(Disk.Bytes[2 * PageSize + 47], 0x3C);

    uint8_t* unused = nullptr;
    EXPECT_THROW(Cache.ReadCacheByRef(1, 1, 2 * PageSize + 250, 0, 10, unused), EAssertionFailed);
    EXPECT_THROW(Cache.WriteCacheByRef(nullptr, 1, 1, 2 * PageSize, 0, 10), EAssertionFailed);
    EXPECT_THROW(Cache.WriteCacheByRef(nullptr, 1, 1, 9 * PageSize, 0, PageSize), EAssertionFailed);
    EXPECT_THROW(Cache.WriteCacheByRef(nullptr, 2, 1, 2 * PageSize, 0, PageSize), EAssertionFailed);
}

// A hit taken straight (a search's view of an index page) is only a page a read by reference
// would take as it is: the table's own, not read ahead on a guess, kept when a kept page is
// asked for; anything else is left to that read, untouched.
TEST_F(PageCacheTest, HitPageTakesOnlyPagesAReadWouldTakeAsTheyAre) {
    Cache.SetReadRunIO([&](TCachePage* const* Pages, int Count, uint32_t, uint32_t) {
        for (int k = 0; k < Count; ++k)
            std::memcpy(Pages[k]->Buffer(), Disk.Bytes.data() + Pages[k]->LowerAddress(), PageSize);
        return Count;
    });
    Cache.Open(8, PageSize);
    uint8_t* read = nullptr;
    uint64_t readStamp = 0, stamp = 0;
    Cache.ReadCacheByRef(1, 1, 2 * PageSize, 0, PageSize, read, &readStamp);
    const int32_t hits = Cache.Hits(), reads = Disk.Reads;
    EXPECT_EQ(Cache.HitPage(1, 2 * PageSize, 0, stamp, false), read);
    EXPECT_EQ(stamp, readStamp);
    EXPECT_EQ(Cache.Hits(), hits + 1);

    stamp = 0;
    EXPECT_EQ(Cache.HitPage(2, 2 * PageSize, 0, stamp, false), nullptr) << "another table's page";
    EXPECT_EQ(Cache.HitPage(1, 3 * PageSize, 0, stamp, false), nullptr) << "not cached";
    EXPECT_FALSE(Cached(3)) << "and not loaded";
    EXPECT_EQ(Cache.HitPage(1, 2 * PageSize, 0, stamp, true), nullptr) << "not a kept page yet";
    EXPECT_EQ(stamp, 0u);
    EXPECT_EQ(Disk.Reads, reads);
    Cache.ReadCacheByRef(1, 1, 2 * PageSize, 0, PageSize, read, &readStamp, true);
    EXPECT_EQ(Cache.HitPage(1, 2 * PageSize, 0, stamp, true), read);

    // The miss on page 3, the one after the last page loaded, reads page 4 ahead with it.
    ReadPage(3);
    ASSERT_TRUE(Cached(4));
    EXPECT_EQ(Cache.HitPage(1, 4 * PageSize, 0, stamp, false), nullptr) << "read ahead";
    Cache.ReadCacheByRef(1, 1, 4 * PageSize, 0, PageSize, read, &readStamp);
    EXPECT_EQ(Cache.HitPage(1, 4 * PageSize, 0, stamp, false), read);
    EXPECT_EQ(stamp, readStamp);
}

// Kept pages (the index pages) outlast a stream of other pages, down to the other pages' share
// of an eighth of the cache; one left unused while the cache loads eight times its pages loses its
// protection;
// a kept page written in a transaction is kept again after the commit; clearing drops kept pages.
TEST_F(PageCacheTest, KeptPagesOutlastOtherCleanPages) {
    Disk.Bytes.resize(200 * PageSize);
    Cache.Open(32, PageSize);  // the other pages' share: 4 pages; eight turns: 256 loads at 32 pages
    auto keep = [&](uint32_t Page) {
        uint8_t* view = nullptr;
        Cache.ReadCacheByRef(1, 1, Page * PageSize, 0, PageSize, view, nullptr, true);
        EXPECT_EQ(0, std::memcmp(view, Disk.Bytes.data() + Page * PageSize, PageSize));
    };
    auto cached = [&](uint32_t From, uint32_t To) {  // how many of the pages From..To-1 are cached
        int n = 0;
        for (uint32_t page = From; page < To; ++page) n += Cached(page);
        return n;
    };
    for (uint32_t page = 0; page < 20; ++page) keep(page);
    for (uint32_t page = 100; page < 140; ++page) ReadPage(page);
    EXPECT_EQ(Cache.KeptCount(), 20);
    EXPECT_EQ(cached(0, 20), 20);
    EXPECT_EQ(cached(128, 140), 12) << "the stream's last pages fill the rest";

    // Kept pages fill all but the other pages' share; past it a kept page loaded makes room for
    // the oldest and comes in as the next victim, so that the kept pages in use stay. The cache
    // keeps to its capacity.
    for (uint32_t page = 20; page < 32; ++page) keep(page);
    EXPECT_EQ(Cache.Count(), 32);
    EXPECT_EQ(Cache.KeptCount(), 28);
    EXPECT_EQ(cached(1, 28), 27);
    EXPECT_EQ(cached(31, 32), 1);
    for (uint32_t page = 150; page < 160; ++page) ReadPage(page);
    EXPECT_EQ(Cache.Count(), 32);
    EXPECT_EQ(Cache.KeptCount(), 27) << "the other pages at their share take the next kept victim";
    EXPECT_EQ(cached(0, 1), 0);
    EXPECT_EQ(cached(1, 28), 27);
    EXPECT_EQ(cached(155, 160), 5);

    // Page 10 stays in use, the other kept pages do not: once unused for more than eight turns
    // of the cache they are evicted before the stream's pages.
    for (int i = 0; i < 400; ++i) {
        ReadPage(150 + uint32_t(i % 40));
        if (i % 10 == 0) keep(10);
    }
    EXPECT_TRUE(Cached(10));
    EXPECT_EQ(Cache.KeptCount(), 1);

    Cache.StartTransaction();
    std::vector<uint8_t> data(PageSize, 0x5A);
    Cache.WriteCache(data.data(), 1, 1, 10 * PageSize, 0, PageSize);
    EXPECT_EQ(Cache.KeptCount(), 0) << "a dirty page is in no clean list";
    Cache.Commit();
    EXPECT_EQ(Cache.KeptCount(), 1);
    EXPECT_EQ(DiskPage(10), data);
    Cache.ClearOwnedPages(1);
    EXPECT_EQ(Cache.KeptCount(), 0);
    EXPECT_EQ(Cache.CachedCount(), 0);
}

// Key searches that sweep over more index pages than the cache holds never take it past its
// capacity: the kept pages loaded in the place of kept pages in use come in as the next victims,
// so most of the others stay from sweep to sweep where a least-recently-used list would read
// every page every time; other pages do not grow it either.
TEST_F(PageCacheTest, KeptPagesInUseKeepToTheCapacity) {
    Disk.Bytes.resize(200 * PageSize);
    Cache.Open(16, PageSize);
    auto sweep = [&](uint32_t Pages) {
        const int before = Disk.Reads;
        for (uint32_t page = 0; page < Pages; ++page) {
            uint8_t* view = nullptr;
            Cache.ReadCacheByRef(1, 1, page * PageSize, 0, PageSize, view, nullptr, true);
            EXPECT_EQ(0, std::memcmp(view, Disk.Bytes.data() + page * PageSize, PageSize));
        }
        return Disk.Reads - before;
    };
    for (uint32_t page = 100; page < 140; ++page) ReadPage(page);
    EXPECT_EQ(Cache.Count(), 16) << "other pages keep to the capacity";
    EXPECT_EQ(sweep(20), 20);
    EXPECT_EQ(Cache.Count(), 16);
    // The index a little larger than the cache: most of it stays from one sweep to the next.
    EXPECT_LE(sweep(20), 8);
    EXPECT_EQ(Cache.KeptCount(), 14) << "all but the other pages' share";
    // Sweeps over three times the cache: a least-recently-used list would read every page.
    sweep(48);
    EXPECT_LE(sweep(48), 48 - 8);
    EXPECT_EQ(Cache.Count(), 16);
    for (uint32_t page = 100; page < 200; ++page) ReadPage(page);
    EXPECT_EQ(Cache.Count(), 16) << "the pages taken are not given back, nor added to";
}

// Key searches over an index of four times the cache, each through the root and the two inner
// pages above its leaf: a leaf comes back only after more accesses than eight turns of the cache,
// but after fewer loads, so the leaves that stay are still in use and most of them stay sweep
// after sweep (counted in accesses, they aged out and the kept list fell back to least recently
// used, which misses every leaf of a sweep).
TEST_F(PageCacheTest, KeptLeavesOfASweepLargerThanTheCacheStayInUse) {
    Disk.Bytes.resize(300 * PageSize);
    Cache.Open(32, PageSize);
    auto keep = [&](uint32_t Page) {
        uint8_t* view = nullptr;
        Cache.ReadCacheByRef(1, 1, Page * PageSize, 0, PageSize, view, nullptr, true);
        EXPECT_EQ(0, std::memcmp(view, Disk.Bytes.data() + Page * PageSize, PageSize));
    };
    constexpr uint32_t Leaves = 128;
    auto sweep = [&] {
        const int before = Disk.Reads;
        for (uint32_t search = 0; search < Leaves; ++search) {
            const uint32_t leaf = (search * 39) % Leaves;  // leaves in a stride, as shuffled keys come
            keep(0);                // the root
            keep(1 + leaf / 64);    // the inner pages above the leaf
            keep(4 + leaf / 16);
            keep(20 + leaf);
            if (search % 32 == 0) ReadPage(200 + search);  // now and then a record's page is loaded
        }
        return Disk.Reads - before;
    };
    for (int i = 0; i < 4; ++i) sweep();
    int read = 0;
    for (int i = 0; i < 4; ++i) read += sweep();
    // The root and the ten inner pages stay; of the other pages of the cache, all but a few
    // hold a fixed set of leaves, so about 110 of the 128 leaves and the four record pages are
    // read a sweep, where least recently used reads every leaf and the record pages (132).
    EXPECT_LE(read, 4 * int(Leaves - 8)) << "a fixed part of the leaves stays cached";
}

// A cache that grows past a large page's worth of buffers (8,192 pages of 256 bytes) takes the
// next ones as large pages while its capacity has room for a whole one, and small ones after:
// every page read holds the disk's bytes, the cache keeps to its capacity, and a pass over as
// many pages as it holds reads nothing the second time.
TEST_F(PageCacheTest, BuffersPastALargePageServeAsTheOthers) {
    constexpr uint32_t Pages = 20000;
    Disk.Bytes.resize(Pages * PageSize);
    for (std::size_t i = 0; i < Disk.Bytes.size(); ++i) Disk.Bytes[i] = uint8_t(i * 11 + i / PageSize);
    for (const int32_t capacity : {17500, 12000}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        Cache.Open(capacity, PageSize);
        std::mt19937 gen{uint32_t(capacity)};
        for (int step = 0; step < 6 * capacity; ++step) {
            const uint32_t page = gen() % uint32_t(capacity);
            ASSERT_EQ(ReadPage(page), DiskPage(page)) << step;
        }
        EXPECT_EQ(Cache.WorkingSize(), capacity);
        for (int pass = 0; pass < 2; ++pass) {
            const int before = Disk.Reads;
            for (uint32_t page = 0; page < uint32_t(capacity); ++page) ASSERT_EQ(ReadPage(page), DiskPage(page));
            if (pass == 1) EXPECT_EQ(Disk.Reads, before) << "every page of the capacity stays cached";
        }
        for (uint32_t page = Pages - 3000; page < Pages; ++page) ASSERT_EQ(ReadPage(page), DiskPage(page));
        EXPECT_EQ(Cache.Count(), capacity);
        Cache.Close();
    }
}

// A read of part of a page asks the cache whether to go past it: only when the cache is full, the
// page is neither cached nor the continuation of a sequential load, and it was not read past the
// cache just before (a page read again soon is loaded).
TEST_F(PageCacheTest, ReadsPastAFullCacheOnlyForPagesNotReadAgain) {
    Cache.Open(8, PageSize);
    for (uint32_t page = 0; page < 4; ++page) ReadPage(page * 2);
    EXPECT_FALSE(Cache.ReadsPastCache(40 * PageSize)) << "room left: the page is loaded";
    for (uint32_t page = 4; page < 8; ++page) ReadPage(page * 2);
    EXPECT_FALSE(Cache.ReadsPastCache(0)) << "cached";
    EXPECT_TRUE(Cache.ReadsPastCache(40 * PageSize));
    EXPECT_TRUE(Cache.ReadsPastCache(50 * PageSize));
    EXPECT_FALSE(Cache.ReadsPastCache(40 * PageSize)) << "read again soon";
    EXPECT_TRUE(Cache.ReadsPastCache(40 * PageSize)) << "loaded by the caller: a new turn";
    ReadPage(30);
    EXPECT_FALSE(Cache.ReadsPastCache(31 * PageSize)) << "continues the last load";
    Cache.StartTransaction();
    std::vector<uint8_t> data(PageSize, 0x33);
    Cache.WriteCache(data.data(), 1, 1, 60 * PageSize, 0, PageSize);
    EXPECT_FALSE(Cache.ReadsPastCache(60 * PageSize)) << "dirty";
    Cache.Rollback();
}

// Below its capacity the cache reads past its working size too (key searches over a file far
// larger than the capacity keep their index cached and take records from the file), and such a
// read counts as a load of the page let go at once: pages read once keep it at its size, pages
// that come back while a larger cache would still hold them grow it until they load and stay.
TEST_F(PageCacheTest, ReadsPastTheWorkingSizeGrowItOnlyForPagesThatComeBack) {
    constexpr uint32_t Pages = 3000;
    Disk.Bytes.resize(Pages * PageSize);
    const int capacity = 400;
    Cache.Open(capacity, PageSize);
    const int start = Cache.WorkingSize();
    ASSERT_LT(start, capacity / 2);
    for (uint32_t page = 0; page < uint32_t(start); ++page) ReadPage(page);
    const auto readPart = [&](uint32_t Page) {
        if (Cache.ReadsPastCache(Page * PageSize)) return true;
        EXPECT_EQ(ReadPage(Page), DiskPage(Page)) << Page;
        return false;
    };
    for (uint32_t page = 500; page < Pages; page += 3) EXPECT_TRUE(readPart(page)) << page;
    EXPECT_EQ(Cache.WorkingSize(), start) << "pages read once";
    // 150 pages read in turn: each comes back after 149 others.
    int past = 0;
    for (int round = 0; round < 40; ++round)
        for (uint32_t k = 0; k < 150; ++k) past += readPart(500 + 7 * k) ? 1 : 0;
    EXPECT_GE(Cache.WorkingSize(), 150);
    EXPECT_LE(Cache.WorkingSize(), capacity);
    EXPECT_LT(past, 150 * 40 / 4);
    const int missesBefore = Cache.Misses();
    for (uint32_t k = 0; k < 150; ++k) EXPECT_FALSE(readPart(500 + 7 * k)) << "held: " << k;
    EXPECT_EQ(Cache.Misses(), missesBefore);
}

// The pages of a table let go are parked: still cached (found again without a read), but the
// first to make room, before the least recently used pages of tables in use and before kept
// pages; a parked page used again is an ordinary clean page; the cache does not grow for them;
// clearing the table's pages drops parked ones too.
TEST_F(PageCacheTest, ParkedPagesStayCachedButMakeRoomFirst) {
    Cache.Open(8, PageSize);
    auto keep = [&](uint32_t Page, uint32_t TableID) {
        uint8_t* view = nullptr;
        Cache.ReadCacheByRef(TableID, 1, Page * PageSize, 0, PageSize, view, nullptr, true);
    };
    for (uint32_t page : {0, 1, 2}) ReadPage(page, 2);  // table 2, in use, least recently used
    keep(3, 1);                                          // table 1: a kept page and plain ones
    for (uint32_t page : {4, 5, 6}) ReadPage(page, 1);
    Cache.StartTransaction();
    std::vector<uint8_t> data(PageSize, 0x11);
    Cache.WriteCache(data.data(), 1, 1, 7 * PageSize, 0, PageSize);
    Cache.ParkOwnedPages(1);
    EXPECT_EQ(Cache.ParkedCount(), 4) << "the dirty page is not parked";
    EXPECT_EQ(Cache.KeptCount(), 0);
    EXPECT_EQ(Cache.DirtyCount(), 1);
    Cache.Commit();
    EXPECT_EQ(Cache.ParkedCount(), 4);

    // Used again without a read: page 4 leaves the parked pages.
    const int reads = Disk.Reads;
    EXPECT_EQ(ReadPage(4, 1), DiskPage(4));
    EXPECT_EQ(Disk.Reads, reads);
    EXPECT_EQ(Cache.ParkedCount(), 3);

    // New pages take the parked ones first, in the order parked; table 2's older pages stay.
    for (uint32_t page : {10, 11, 12}) ReadPage(page, 2);
    EXPECT_EQ(Cache.Count(), 8);
    EXPECT_EQ(Cache.ParkedCount(), 0);
    for (uint32_t page : {0, 1, 2, 4, 7, 10, 11, 12}) EXPECT_TRUE(Cached(page)) << page;
    for (uint32_t page : {3, 5, 6}) EXPECT_FALSE(Cached(page)) << page;

    Cache.ParkOwnedPages(2);
    Cache.ClearOwnedPages(2);
    EXPECT_EQ(Cache.ParkedCount(), 0);
    EXPECT_EQ(Cache.CachedCount(), 2);
}

// Sequential misses read the pages after them in growing runs (1, 2, 4, ... 16 pages), never a
// page already cached, and stop at the end of the disk; a miss a little past the last run (a
// cached page skipped) goes on with the run; random misses and misses inside a transaction load
// one page each. Every page holds the disk's bytes.
TEST_F(PageCacheTest, SequentialMissesReadAhead) {
    std::vector<int> runs;  // the page count of each run read
    Cache.SetReadRunIO([&](TCachePage* const* Pages, int Count, uint32_t, uint32_t) {
        runs.push_back(Count);
        for (int k = 1; k < Count; ++k) EXPECT_EQ(Pages[k]->LowerAddress(), Pages[0]->LowerAddress() + k * PageSize);
        const int whole = std::min<int>(Count, int(Disk.Bytes.size() / PageSize - Pages[0]->LowerAddress() / PageSize));
        for (int k = 0; k < whole; ++k)
            std::memcpy(Pages[k]->Buffer(), Disk.Bytes.data() + Pages[k]->LowerAddress(), PageSize);
        return whole;
    });
    Disk.Bytes.resize(100 * PageSize);
    Cache.Open(64, PageSize);
    ReadPage(40);  // cached before the walk reaches it: the run before it stops there
    Disk.Reads = 0;
    for (uint32_t page = 0; page < 100; ++page) ASSERT_EQ(ReadPage(page), DiskPage(page)) << page;
    // 0 alone, 1-2, 3-6, 7-14, 15-30, 31-39 (40 is cached), 41-56, 57-72, 73-88, 89-99 (the disk
    // ends).
    EXPECT_EQ(runs, (std::vector<int>{2, 4, 8, 16, 9, 16, 16, 16, 16}));
    EXPECT_EQ(Disk.Reads, 1) << "page 0 loaded alone, the rest in runs";
    EXPECT_EQ(Cache.Misses(), 1 + 10);

    runs.clear();
    Cache.ClearCache();
    for (uint32_t page : {7, 3, 9, 1, 5}) EXPECT_EQ(ReadPage(page), DiskPage(page));
    Cache.StartTransaction();
    for (uint32_t page = 20; page < 30; ++page) EXPECT_EQ(ReadPage(page), DiskPage(page));
    Cache.Commit();
    EXPECT_TRUE(runs.empty());
}

TEST_F(PageCacheTest, ClearingKeepsDirtyPages) {
    Cache.Open(6, PageSize);
    ReadPage(0, 1);
    ReadPage(1, 2);
    Cache.StartTransaction();
    std::vector<uint8_t> data(PageSize, 0x01);
    Cache.WriteCache(data.data(), 1, 1, 2 * PageSize, 0, PageSize);
    Cache.ClearOwnedPages(1);
    EXPECT_FALSE(Cached(0));
    EXPECT_TRUE(Cached(1));
    EXPECT_TRUE(Cached(2));
    Cache.ClearCache();
    EXPECT_FALSE(Cached(1));
    EXPECT_TRUE(Cached(2));
    Cache.RemovePage(2 * PageSize, 0);
    EXPECT_EQ(Cache.CachedCount(), 0);
}

TEST_F(PageCacheTest, ResetPageCountKeepsDirtyPages) {
    Cache.Open(6, PageSize);
    Cache.StartTransaction();
    std::vector<uint8_t> data(PageSize, 0x01);
    for (uint32_t page = 0; page < 6; ++page) ReadPage(page);
    Cache.WriteCache(data.data(), 1, 1, 5 * PageSize, 0, PageSize);  // the last page of the collection
    Cache.ResetPageCount(2);
    EXPECT_EQ(Cache.Count(), 3);
    EXPECT_TRUE(Cached(5));
    for (int32_t i = 0; i < Cache.Count(); ++i) EXPECT_EQ(Cache.Items(i).Index(), i);
    Cache.ResetPageCount(8);
    EXPECT_EQ(Cache.PageCount(), 8);
    EXPECT_EQ(Cache.TotalCacheSize(), 8 * PageSize);
    EXPECT_EQ(Cache.Count(), 3) << "pages are added as they are needed";
    for (uint32_t page = 6; page < 12; ++page) EXPECT_EQ(ReadPage(page), DiskPage(page));
    EXPECT_EQ(Cache.Count(), 8);
}

// Working size: a cache read once page by page (a walk) keeps to its starting working size,
// however large its capacity, and every page read holds the disk's bytes; random reads over more
// pages than that grow it up to the capacity, and from then on it misses exactly where an LRU
// list of the capacity misses. Pages loaded together to be used (LoadPages) widen it to hold
// them, and none of them is loaded twice.
TEST_F(PageCacheTest, WorkingSizeGrowsOnlyWhenReuseShowsTheNeed) {
    constexpr uint32_t Pages = 600;
    Disk.Bytes.resize(Pages * PageSize);
    for (std::size_t i = 0; i < Disk.Bytes.size(); ++i) Disk.Bytes[i] = uint8_t(i * 13 + i / PageSize);
    Cache.Open(400, PageSize);
    EXPECT_EQ(Cache.Count(), 0);
    EXPECT_EQ(Cache.WorkingSize(), TCacheMgr::CStartPages);
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t page = 0; page < Pages; ++page) ASSERT_EQ(ReadPage(page), DiskPage(page)) << page;
    EXPECT_EQ(Cache.WorkingSize(), TCacheMgr::CStartPages) << "a page read once a pass shows no reuse";
    EXPECT_EQ(Cache.Count(), TCacheMgr::CStartPages);
    EXPECT_EQ(Disk.Reads, int(2 * Pages));

    // Random reads over 300 pages: the working size reaches the capacity, and after the next
    // 400 distinct pages both hold the same pages and miss alike.
    const int capacity = 200;
    Cache.Close();
    Cache.Open(capacity, PageSize);
    std::list<uint32_t> model;  // most recently used first
    std::mt19937 random(11);
    int grownAt = -1, comparedFrom = -1;
    int cacheMisses = 0, modelMisses = 0;
    std::vector<bool> seen(Pages);
    int distinctSinceGrown = 0;
    for (int step = 0; step < 30000; ++step) {
        const uint32_t page = random() % 300;
        const int missesBefore = Cache.Misses();
        ASSERT_EQ(ReadPage(page), DiskPage(page)) << step;
        auto it = std::find(model.begin(), model.end(), page);
        const bool modelMiss = it == model.end();
        if (modelMiss) {
            if (int(model.size()) == capacity) model.pop_back();
        } else {
            model.erase(it);
        }
        model.push_front(page);
        if (grownAt < 0 && Cache.WorkingSize() == capacity) grownAt = step;
        if (grownAt >= 0 && comparedFrom < 0 && !seen[page]) {
            seen[page] = true;
            if (++distinctSinceGrown == capacity) comparedFrom = step + 1;
        }
        if (comparedFrom >= 0 && step >= comparedFrom) {
            cacheMisses += Cache.Misses() - missesBefore;
            modelMisses += modelMiss;
        }
    }
    ASSERT_GE(grownAt, 0);
    EXPECT_LT(grownAt, 3000) << "growth takes a few dozen misses on ghosts, not thousands";
    ASSERT_GE(comparedFrom, 0);
    EXPECT_EQ(cacheMisses, modelMisses);
    EXPECT_GT(modelMisses, 0);
    EXPECT_EQ(Cache.Count(), capacity);

    // A batch of 160 pages in 80 pairs a page apart, loaded together and then used: each read
    // once, in transfers of at most CMaxReadAhead pages that read the one-page gaps too.
    std::vector<int> runs;
    Cache.SetReadRunIO([&](TCachePage* const* Run, int Count, uint32_t, uint32_t) {
        runs.push_back(Count);
        for (int k = 0; k < Count; ++k) std::memcpy(Run[k]->Buffer(), Disk.Bytes.data() + Run[k]->LowerAddress(), PageSize);
        return Count;
    });
    Cache.Close();
    Cache.Open(400, PageSize);
    std::vector<uint32_t> bases;
    for (uint32_t page = 100; page < 340; page += 2) {  // pairs of adjacent pages, a gap after each
        bases.push_back(page * PageSize);
        bases.push_back((page + 1) * PageSize);
        ++page;
    }
    Disk.Reads = 0;
    EXPECT_EQ(Cache.LoadPages(1, 1, bases.data(), int(bases.size())), int(bases.size()));
    EXPECT_GE(Cache.WorkingSize(), int(bases.size()));
    for (const uint32_t base : bases) ASSERT_EQ(ReadPage(base / PageSize), DiskPage(base / PageSize));
    EXPECT_EQ(Disk.Reads, 0);
    // A run ends at its last page asked for within CMaxReadAhead pages: 15 or 16 pages each.
    const int span = int(bases.back() - bases.front()) / int(PageSize) + 1;
    const int read = std::accumulate(runs.begin(), runs.end(), 0);
    EXPECT_GE(read, int(bases.size()));
    EXPECT_LE(read, span);
    EXPECT_LE(int(runs.size()), (span + TCacheMgr::CMaxReadAhead - 2) / (TCacheMgr::CMaxReadAhead - 1));
    for (const int run : runs) EXPECT_LE(run, TCacheMgr::CMaxReadAhead);
}

// Random reads over far more pages than the capacity miss nearly as often at the capacity as at
// a smaller size: the working size grows to hold what is read again (a set of hot pages read in
// turn, as an index's upper levels by every search), then stays there instead of taking all of
// the capacity for the few hits the cold pages would give. Hot pages stop missing once it holds
// them.
TEST_F(PageCacheTest, WorkingSizeStopsWhereMorePagesWouldBuyFewHits) {
    constexpr uint32_t Hot = 100, Cold = 8000;
    Disk.Bytes.resize((Hot + Cold) * PageSize);
    for (std::size_t i = 0; i < Disk.Bytes.size(); ++i) Disk.Bytes[i] = uint8_t(i * 7 + i / PageSize);
    const int capacity = 400;
    Cache.Open(capacity, PageSize);
    std::mt19937 random(5);
    int hotMisses = 0;
    for (int step = 0; step < 40000; ++step) {
        const uint32_t hot = uint32_t(step) % Hot, cold = Hot + uint32_t(random() % Cold);
        const int missesBefore = Cache.Misses();
        ASSERT_EQ(ReadPage(hot), DiskPage(hot)) << step;
        if (step >= 30000) hotMisses += Cache.Misses() - missesBefore;
        ASSERT_EQ(ReadPage(cold), DiskPage(cold)) << step;
    }
    // A hot page is read again after 100 hot and about 100 cold pages.
    EXPECT_GE(Cache.WorkingSize(), 200);
    EXPECT_LT(Cache.WorkingSize(), capacity * 3 / 4) << "grown for cold pages that a full cache would rarely hold";
    EXPECT_EQ(hotMisses, 0);
}

// Pages asked for with pages between them: a gap of at most CMaxGapPages is read in the same
// transfer, a wider one is not, and a page of a gap already cached (here dirty, bytes the file
// does not have) ends the transfer and keeps its bytes; the pages beyond it are loaded after.
TEST_F(PageCacheTest, LoadPagesReadsThroughShortGapsOnly) {
    std::vector<int> runs;
    Cache.SetReadRunIO([&](TCachePage* const* Run, int Count, uint32_t, uint32_t) {
        runs.push_back(Count);
        for (int k = 0; k < Count; ++k) std::memcpy(Run[k]->Buffer(), Disk.Bytes.data() + Run[k]->LowerAddress(), PageSize);
        return Count;
    });
    Cache.Open(64, PageSize);
    constexpr uint32_t Gap = TCacheMgr::CMaxGapPages;
    // 0, a gap of Gap pages, then a page a gap too wide away, then its neighbour.
    const std::vector<uint32_t> pages = {0, Gap + 1, 2 * Gap + 3, 2 * Gap + 4};
    std::vector<uint32_t> bases;
    for (const uint32_t page : pages) bases.push_back(page * PageSize);
    EXPECT_EQ(Cache.LoadPages(1, 1, bases.data(), int(bases.size())), 4);
    EXPECT_EQ(runs, (std::vector<int>{int(Gap) + 2, 2}));
    for (uint32_t page = 0; page <= Gap + 1; ++page) EXPECT_TRUE(Cached(page)) << page;
    EXPECT_FALSE(Cached(Gap + 2));
    for (const uint32_t page : pages) EXPECT_EQ(ReadPage(page), DiskPage(page)) << page;

    // A dirty page in the gap: the transfer stops before it, the page past it loads on its own.
    Cache.Close();
    Cache.Open(64, PageSize);
    runs.clear();
    Cache.StartTransaction();
    std::vector<uint8_t> mine(PageSize, 0xA5);
    Cache.WriteCache(mine.data(), 1, 1, 2 * PageSize, 0, PageSize);
    std::vector<uint32_t> aroundBases;
    for (const uint32_t page : {0u, 1u, 3u, 4u}) aroundBases.push_back(page * PageSize);
    EXPECT_EQ(Cache.LoadPages(1, 1, aroundBases.data(), int(aroundBases.size())), 4);
    EXPECT_EQ(runs, (std::vector<int>{2, 2}));
    EXPECT_EQ(ReadPage(2), mine);
    for (const uint32_t page : {0u, 1u, 3u, 4u}) EXPECT_EQ(ReadPage(page), DiskPage(page)) << page;
    Cache.Rollback();
}

TEST_F(PageCacheTest, Errors) {
    TCacheMgr bare;
    EXPECT_EQ(ErrorCode([&] { bare.Open(4, PageSize); }), 10065);
    bare.SetReadIO([](uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t) {});
    try {
        bare.Open(4, PageSize);
        FAIL();
    } catch (const EOrqDatabaseError& e) {
        EXPECT_EQ(e.ErrorCode, 10065);
        EXPECT_NE(std::string(e.what()).find("WriteIO"), std::string::npos);
    }
    EXPECT_EQ(ErrorCode([&] { Cache.Open(4, 0); }), 8581);
    EXPECT_EQ(ErrorCode([&] { Cache.Open(4, 300); }), 8581);
    Cache.Open(4, PageSize);
    EXPECT_EQ(ErrorCode([&] { Cache.Commit(); }), 10257);
    EXPECT_EQ(ErrorCode([&] { Cache.Rollback(); }), 10257);
    TCachePage page(0);
    EXPECT_EQ(ErrorCode([&] { page.Open(); }), 8581);
    EXPECT_EQ(ErrorCode([&] { page.Buffer(); }), 8581);
    page.SetPageSize(16);
    page.Open();
    EXPECT_EQ(ErrorCode([&] { page.SetPageSize(32); }), 8581);
}

// ---------------------------------------------------------------------------------------------
// Block cache

class BlockCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        Disk.Bytes.resize(4096);
        for (std::size_t i = 0; i < Disk.Bytes.size(); ++i) Disk.Bytes[i] = uint8_t(i * 13);
        Blocks.SetReadIO([this](uint8_t* Buffer, uint32_t, uint32_t, uint32_t Position, uint32_t, uint32_t Size) {
            Disk.Read(Buffer, Position, Size);
        });
        Blocks.SetWriteIO([this](const uint8_t* Buffer, uint32_t, uint32_t, uint32_t Position, uint32_t,
                                 uint32_t Size) { Disk.Write(Buffer, Position, Size); });
        Blocks.StartTransaction();
    }
    FakeDisk Disk;
    TCacheBlockMgr Blocks;
};

TEST_F(BlockCacheTest, SameRangeReusesOneBlock) {
    std::vector<uint8_t> a(40, 1), b(40, 2);
    Blocks.WriteBlock(a.data(), 0, 0, 768, 0, 40);
    Blocks.WriteBlock(b.data(), 0, 0, 768, 0, 40);
    EXPECT_EQ(Blocks.Count(), 1);
    EXPECT_EQ(Blocks.Hits(), 1);
    ASSERT_NE(Blocks.FindBlock(768, 0), nullptr);
    std::vector<uint8_t> out(40);
    Blocks.ReadBlock(out.data(), 0, 0, 768, 0, 40);
    EXPECT_EQ(out, b);
    EXPECT_EQ(Disk.Reads, 0);
}

// Overlapping ranges of one transaction: the newest bytes win in reads and at commit.
TEST_F(BlockCacheTest, OverlappingWritesKeepTheNewestBytes) {
    std::vector<uint8_t> wide(128, 0xA1), narrow(40, 0xB2), shorter(20, 0xC3);
    Blocks.WriteBlock(wide.data(), 0, 0, 1024, 0, 128);
    Blocks.WriteBlock(narrow.data(), 0, 0, 1100, 0, 40);  // starts inside the first range
    Blocks.WriteBlock(narrow.data(), 0, 0, 768, 0, 40);
    Blocks.WriteBlock(shorter.data(), 0, 0, 768, 0, 20);  // same start, other size
    std::vector<uint8_t> expected = Disk.Bytes;
    std::fill_n(expected.begin() + 1024, 128, 0xA1);
    std::fill_n(expected.begin() + 1100, 40, 0xB2);
    std::fill_n(expected.begin() + 768, 40, 0xB2);
    std::fill_n(expected.begin() + 768, 20, 0xC3);
    std::vector<uint8_t> out(600);
    Blocks.ReadBlock(out.data(), 0, 0, 700, 0, 600);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + 700));
    Blocks.Commit();
    EXPECT_EQ(Disk.Bytes, expected);
    EXPECT_EQ(Blocks.Count(), 0);
    EXPECT_FALSE(Blocks.TransactionActive());
}

TEST_F(BlockCacheTest, MatchesAByteModel) {
    std::mt19937 random(11);
    std::vector<uint8_t> model = Disk.Bytes;
    for (int round = 0; round < 20; ++round) {
        if (!Blocks.TransactionActive()) Blocks.StartTransaction();
        for (int step = 0; step < 200; ++step) {
            uint32_t position = random() % 4000;
            uint32_t size = 1 + random() % std::min<uint32_t>(300, 4096 - position);
            const unsigned op = random() % 3;
            if (op == 0) {
                std::vector<uint8_t> data(size);
                for (auto& b : data) b = uint8_t(random());
                Blocks.WriteBlock(data.data(), 0, 0, position, 0, int32_t(size));
                std::copy(data.begin(), data.end(), model.begin() + position);
            } else if (op == 1 && step % 4 == 0) {
                // A range of zeros (pages freed), cut up and overwritten in part by later writes.
                Blocks.WriteZeros(0, 0, position, 0, int32_t(size));
                std::fill_n(model.begin() + position, size, 0);
            } else {
                std::vector<uint8_t> out(size);
                Blocks.ReadBlock(out.data(), 0, 0, position, 0, int32_t(size));
                ASSERT_TRUE(std::equal(out.begin(), out.end(), model.begin() + position)) << round << " " << step;
            }
        }
        std::vector<TCacheBlock*> blocks = Blocks.Blocks();
        for (std::size_t i = 1; i < blocks.size(); ++i)
            ASSERT_LE(blocks[i - 1]->LowAddress() + blocks[i - 1]->BlockSize(), blocks[i]->LowAddress());
        if (round % 3 == 2) {
            Blocks.Rollback();
            model = Disk.Bytes;
        } else {
            Blocks.Commit();
            ASSERT_EQ(Disk.Bytes, model);
        }
    }
}

TEST_F(BlockCacheTest, FailedCommitKeepsTheTransaction) {
    std::vector<uint8_t> data(10, 5);
    Blocks.WriteBlock(data.data(), 0, 0, 0, 0, 10);
    Blocks.WriteBlock(data.data(), 0, 0, 100, 0, 10);
    Disk.FailWriteAt = 2;
    EXPECT_THROW(Blocks.Commit(), std::runtime_error);
    EXPECT_TRUE(Blocks.TransactionActive());
    EXPECT_EQ(Blocks.Count(), 2);
    Disk.FailWriteAt = 0;
    Blocks.Commit();
    EXPECT_EQ(Disk.Writes, 3);  // the block written before the failure is not written again
    EXPECT_EQ(Disk.Bytes[105], 5);
}

TEST_F(BlockCacheTest, Errors) {
    Blocks.Rollback();
    EXPECT_EQ(ErrorCode([&] { Blocks.Commit(); }), 10257);
    EXPECT_EQ(ErrorCode([&] { Blocks.Rollback(); }), 10257);
    TCacheBlockMgr bare;
    EXPECT_EQ(ErrorCode([&] { bare.StartTransaction(); }), 10065);
}

}  // namespace

namespace {

// A spill store of slots that fails a random share of its transfers when told to.
struct FakeSpillStore {
    std::map<uint32_t, std::vector<uint8_t>> Slots;
    std::mt19937* Random = nullptr;
    int FailPercent = 0;
    int Writes = 0;
    int RunWrites = 0;  // transfers of several consecutive slots at once
    int RunReads = 0;

    void MaybeFail() {
        if (FailPercent && int((*Random)() % 100) < FailPercent) throw std::runtime_error("injected spill failure");
    }
    // Makes this the spill store of Cache, whose pages have PageBytes bytes.
    void Serve(TCacheMgr& Cache, uint32_t PageBytes) {
        Cache.SetSpillIO(
            [this, PageBytes](const TSpillTransfer* Transfers, int Count, uint32_t FirstSlot) {
                MaybeFail();
                ++Writes;
                if (Count > 1) ++RunWrites;
                for (int k = 0; k < Count; ++k)
                    Slots[FirstSlot + uint32_t(k)].assign(Transfers[k].Buffer, Transfers[k].Buffer + PageBytes);
            },
            [this, PageBytes](const TSpillTransfer* Transfers, int Count, uint32_t FirstSlot) {
                MaybeFail();
                if (Count > 1) ++RunReads;
                for (int k = 0; k < Count; ++k)
                    std::memcpy(Transfers[k].Buffer, Slots.at(FirstSlot + uint32_t(k)).data(), PageBytes);
            });
    }
};

}  // namespace

// Pages written (in part and whole, by copy and in place), read, re-written, committed and rolled
// back with a dirty budget far below the pages a transaction changes, the spill store failing at
// random, against a model of the file and of the transaction's view of it.
TEST_F(PageCacheTest, SpilledPagesMatchAModel) {
    constexpr uint32_t Pages = 96;
    Disk.Bytes.resize(Pages * PageSize);
    std::mt19937 random(52);
    FakeSpillStore store;
    store.Random = &random;
    Cache.SetWriteRunIO([this](TCachePage* const* Run, int Count) {
        for (int k = 0; k < Count; ++k) Disk.Write(Run[k]->Buffer(), Run[k]->LowerAddress(), PageSize);
    });
    store.Serve(Cache, PageSize);
    Cache.Open(8, PageSize);
    Cache.SetDirtyBudget(TCacheMgr::CMinDirtyBudget);
    std::vector<uint8_t> model = Disk.Bytes;  // what the transaction sees
    for (int round = 0; round < 40; ++round) {
        store.FailPercent = round % 3 == 2 ? 5 : 0;
        Cache.StartTransaction();
        int maxSpilled = 0;
        for (int op = 0; op < 400; ++op) {
            const uint32_t page = random() % Pages;
            const uint32_t offset = random() % PageSize;
            const uint32_t size = std::min<uint32_t>(1 + random() % PageSize, PageSize - offset);
            const uint32_t position = page * PageSize + offset;
            try {
                switch (random() % 4) {
                    case 0: {  // write by copy, part of a page or a whole one
                        std::vector<uint8_t> bytes(size);
                        for (auto& b : bytes) b = uint8_t(random());
                        Cache.WriteCache(bytes.data(), 1, 1, position, 0, int32_t(size));
                        std::memcpy(model.data() + position, bytes.data(), size);
                        break;
                    }
                    case 1: {  // change in place
                        uint8_t* buffer = nullptr;
                        Cache.ReadCacheByRef(1, 1, page * PageSize, 0, PageSize, buffer);
                        const uint8_t value = uint8_t(random());
                        std::memset(buffer + offset, value, size);
                        Cache.WriteCacheByRef(buffer, 1, 1, page * PageSize, 0, PageSize);
                        std::memset(model.data() + position, value, size);
                        break;
                    }
                    default: {
                        std::vector<uint8_t> bytes(size);
                        Cache.ReadCache(bytes.data(), 1, 1, position, 0, int32_t(size));
                        ASSERT_EQ(0, std::memcmp(bytes.data(), model.data() + position, size))
                            << "round " << round << " op " << op << " page " << page;
                    }
                }
            } catch (const std::runtime_error&) {
                // A spilled page that could not be read back: the transfer changed nothing.
            }
            maxSpilled = std::max(maxSpilled, Cache.SpilledCount());
            if (store.FailPercent == 0) {
                ASSERT_LE(Cache.DirtyInMemory(), Cache.DirtyBudget());
            }
        }
        if (store.FailPercent == 0) {
            EXPECT_GT(maxSpilled, 0);
        }
        if (round % 4 == 3) {
            Cache.Rollback();
            model = Disk.Bytes;
            EXPECT_EQ(0, Cache.DirtyCount());
        } else {
            // A commit that fails part-way keeps the rest dirty: the next attempt writes it.
            for (int attempt = 0;; ++attempt) {
                ASSERT_LT(attempt, 1000);
                try {
                    Cache.Commit();
                    break;
                } catch (const std::runtime_error&) {
                }
            }
            EXPECT_EQ(0, Cache.DirtyCount());
            ASSERT_TRUE(Disk.Bytes == model) << "round " << round;
        }
        // Clean pages read after the transaction agree too.
        store.FailPercent = 0;
        for (uint32_t page = 0; page < Pages; page += 7) ASSERT_EQ(DiskPage(page), ReadPage(page));
    }
    // Spills go in batches of consecutive slots, and the commit reads adjacent ones back at once.
    EXPECT_GT(store.RunWrites, 0);
    EXPECT_GT(store.RunReads, 0);
}

// A budget that starts below its bound: a transaction that never comes back to its spilled pages
// keeps to the start; one that does grows it by a page a page read back, up to the bound, where
// its pages stop spilling; the next transaction starts low again. The bytes are the model's.
TEST_F(PageCacheTest, ADirtyBudgetGrowsWithThePagesReadBack) {
    constexpr uint32_t Pages = 48;
    constexpr int32_t Start = TCacheMgr::CMinDirtyBudget, Most = 64;
    Disk.Bytes.resize(Pages * PageSize);
    FakeSpillStore store;
    store.Serve(Cache, PageSize);
    Cache.SetWriteRunIO([this](TCachePage* const* Run, int Count) {
        for (int k = 0; k < Count; ++k) Disk.Write(Run[k]->Buffer(), Run[k]->LowerAddress(), PageSize);
    });
    Cache.Open(8, PageSize);
    Cache.SetDirtyBudget(Most, Start);
    std::vector<uint8_t> model = Disk.Bytes;
    auto write = [&](uint32_t Page, uint8_t Value) {
        std::vector<uint8_t> bytes(PageSize / 2, Value);
        Cache.WriteCache(bytes.data(), 1, 1, Page * PageSize + 3, 0, int32_t(bytes.size()));
        std::memset(model.data() + Page * PageSize + 3, Value, bytes.size());
    };
    for (int transaction = 0; transaction < 2; ++transaction) {
        Cache.StartTransaction();
        EXPECT_EQ(Cache.DirtyBudget(), Start);
        for (uint32_t page = 0; page < Pages; ++page) {
            write(page, uint8_t(page + transaction));
            ASSERT_LE(Cache.DirtyInMemory(), Start);
        }
        EXPECT_EQ(Cache.DirtyBudget(), Start);
        EXPECT_GT(Cache.SpilledCount(), 0);
        // Every page again, three times over: the spilled ones come back and the budget grows
        // until all of them stay in memory.
        int32_t budget = Start;
        for (int sweep = 0; sweep < 3; ++sweep)
            for (uint32_t page = 0; page < Pages; ++page) {
                write(page, uint8_t(page * 3 + sweep));
                ASSERT_GE(Cache.DirtyBudget(), budget);
                budget = Cache.DirtyBudget();
                ASSERT_LE(budget, Most);
                ASSERT_LE(Cache.DirtyInMemory(), budget);
            }
        EXPECT_GE(Cache.DirtyBudget(), int32_t(Pages));
        EXPECT_EQ(Cache.SpilledCount(), 0);
        if (transaction == 0) {
            Cache.Commit();
            ASSERT_TRUE(Disk.Bytes == model);
        } else {
            Cache.Rollback();
            model = Disk.Bytes;
        }
        EXPECT_EQ(Cache.DirtyBudget(), Start);
    }
    for (uint32_t page = 0; page < Pages; page += 5) EXPECT_EQ(DiskPage(page), ReadPage(page));
}
