// Memory in whole pages: the pages of a chunk that goes are kept for the next chunks of the same
// thread (a later chunk takes them, without new pages, up to a cap), small chunks come from the
// heap, and the kept pages of another thread are that thread's own; page regions hand out pieces
// from a few reserved regions and give them back together.
#include "platform/Memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using ostra::platform::TMemoryChunk;

TEST(MemoryChunk, PagesOfAChunkThatGoesServeTheNextChunks) {
    const size_t before = TMemoryChunk::KeptPageBytes();
    uint8_t* first = nullptr;
    {
        TMemoryChunk chunk(size_t(512) << 10);
        first = chunk.Data();
        std::memset(first, 7, size_t(512) << 10);
    }
    EXPECT_EQ(TMemoryChunk::KeptPageBytes(), before + (size_t(512) << 10));
    {
        // Two smaller chunks are cut out of the pages kept.
        TMemoryChunk a(size_t(256) << 10), b(size_t(128) << 10);
        EXPECT_TRUE(a.Data() >= first && a.Data() < first + (size_t(512) << 10));
        EXPECT_TRUE(b.Data() >= first && b.Data() < first + (size_t(512) << 10));
        EXPECT_EQ(TMemoryChunk::KeptPageBytes(), before + (size_t(128) << 10));
        std::memset(a.Data(), 1, size_t(256) << 10);
        std::memset(b.Data(), 2, size_t(128) << 10);
        // Small chunks do not take pages.
        TMemoryChunk small(1000);
        EXPECT_EQ(TMemoryChunk::KeptPageBytes(), before + (size_t(128) << 10));
    }
    // Beyond the cap the pages go back to the system.
    { TMemoryChunk huge(TMemoryChunk::CKeptPagesMax + (size_t(1) << 20)); }
    EXPECT_LE(TMemoryChunk::KeptPageBytes(), TMemoryChunk::CKeptPagesMax);
    // Another thread keeps its own.
    size_t inThread = 1;
    std::thread([&] {
        inThread = TMemoryChunk::KeptPageBytes();
        TMemoryChunk chunk(size_t(64) << 10);
    }).join();
    EXPECT_EQ(inThread, 0u);
}

// A chunk takes the smallest kept region that holds it, so that work repeated with chunks of
// the same sizes (a filter applied again and again) takes its pages back instead of cutting the
// large regions for small chunks and taking new pages for the large ones each time.
TEST(MemoryChunk, AChunkTakesTheSmallestKeptRegionThatHoldsIt) {
    std::thread([] {
        const size_t small = size_t(128) << 10, large = size_t(512) << 10;
        for (int pass = 0; pass < 3; ++pass) {
            {
                // Freed large first, so the large region comes first among the kept ones.
                TMemoryChunk a(small), b(large);
                EXPECT_EQ(TMemoryChunk::KeptPageBytes(), 0u) << "pass " << pass;
            }
            EXPECT_EQ(TMemoryChunk::KeptPageBytes(), small + large);
        }
        TMemoryChunk::ReleaseKeptPages();
        EXPECT_EQ(TMemoryChunk::KeptPageBytes(), 0u);
    }).join();
}

// A chunk from CLargeChunkMin lies on a large-page boundary, whole large pages long, reads as
// zeros and takes every byte; it goes to the kept pages as others do.
TEST(MemoryChunk, LargeChunksLieOnLargePageBoundaries) {
    using ostra::platform::CLargePageBytes;
    const size_t bytes = TMemoryChunk::CLargeChunkMin + 100;
    {
        ostra::platform::TPages pages = ostra::platform::AllocateLargePages(bytes);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pages.get()) % CLargePageBytes, 0u);
        EXPECT_EQ(pages.get_deleter().Bytes, 2 * CLargePageBytes);
        EXPECT_EQ(pages[0], 0);
        EXPECT_EQ(pages[2 * CLargePageBytes - 1], 0);
        std::memset(pages.get(), 3, 2 * CLargePageBytes);
    }
    std::thread([&] {
        // In a thread of its own, so that no kept pages serve it.
        {
            TMemoryChunk chunk(bytes);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(chunk.Data()) % CLargePageBytes, 0u);
            std::memset(chunk.Data(), 5, bytes);
        }
        EXPECT_EQ(TMemoryChunk::KeptPageBytes(), 2 * CLargePageBytes);
    }).join();
}

// Pieces taken from page regions are zeroed, writable and apart from each other whether present
// at once or not; a store of N pieces lies in a few regions that double, so it is given back in
// a few calls; after Clear none of its addresses is mapped.
TEST(PageRegions, PiecesLieInFewRegionsAndGoBackTogether) {
    using ostra::platform::TPageRegions;
    TMemoryChunk::ReleaseKeptPages();  // every piece from the regions
    constexpr size_t piece = size_t(64) << 10;
    // 2.5 times the first region: the pieces fill it and most of a second one twice as large.
    const size_t count = TPageRegions::CFirstRegionBytes * 5 / 2 / piece;
    std::vector<uint8_t*> pieces;
    {
        TPageRegions regions;
        for (size_t i = 0; i < count; ++i) {
            uint8_t* p = regions.Take(piece - 100, i % 3 != 0);  // rounded up to whole pages
            for (size_t k = 0; k < piece; k += 4096) ASSERT_EQ(p[k], 0) << i;
            std::memset(p, int(i % 251), piece);
            pieces.push_back(p);
        }
        EXPECT_EQ(regions.RegionCount(), 2u);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(pieces[i][0], uint8_t(i % 251));
            EXPECT_EQ(pieces[i][piece - 1], uint8_t(i % 251));
        }
        // A piece larger than any region takes one of its own size.
        uint8_t* large = regions.Take(TPageRegions::CFirstRegionBytes * 5);
        large[TPageRegions::CFirstRegionBytes * 5 - 1] = 1;
        EXPECT_EQ(regions.RegionCount(), 3u);
        regions.Clear();
        EXPECT_EQ(regions.RegionCount(), 0u);
        unsigned char resident = 0;
        EXPECT_EQ(mincore(pieces.front(), 4096, &resident), -1);
        EXPECT_EQ(errno, ENOMEM);
        pieces.push_back(regions.Take(4096));  // usable again after Clear
        EXPECT_EQ(pieces.back()[0], 0);
    }
    unsigned char resident = 0;
    EXPECT_EQ(mincore(pieces.back(), 4096, &resident), -1);  // given back by the destructor
}

// Present pieces come first from the pages the thread's chunks gave back, zeroed, shorter where
// TakeSome allows (whole units of the kept region), and go back to the kept pages at Clear;
// pieces not present at once and pieces past the kept pages come from the regions.
TEST(PageRegions, PresentPiecesTakeTheKeptPagesFirst) {
    using ostra::platform::TPageRegions;
    std::thread([] {
        constexpr size_t unit = size_t(16) << 10;
        uint8_t* kept = nullptr;
        {
            TMemoryChunk chunk(size_t(96) << 10);
            kept = chunk.Data();
            std::memset(kept, 0x5A, size_t(96) << 10);
        }
        ASSERT_EQ(TMemoryChunk::KeptPageBytes(), size_t(96) << 10);
        TPageRegions regions;
        uint8_t* lasting = regions.Take(unit, false);
        EXPECT_EQ(TMemoryChunk::KeptPageBytes(), size_t(96) << 10) << "not present at once: from a region";
        EXPECT_EQ(regions.RegionCount(), 1u);
        uint8_t* whole = regions.Take(size_t(32) << 10);
        EXPECT_TRUE(whole >= kept && whole < kept + (size_t(96) << 10));
        size_t taken = 0;
        uint8_t* some = regions.TakeSome(size_t(128) << 10, unit, taken);
        EXPECT_EQ(taken, size_t(64) << 10) << "the rest of the kept region, in whole units";
        EXPECT_TRUE(some >= kept && some < kept + (size_t(96) << 10));
        for (uint8_t* p : {whole, some})
            for (size_t k = 0; k < (size_t(32) << 10); ++k) ASSERT_EQ(p[k], 0);
        EXPECT_EQ(TMemoryChunk::KeptPageBytes(), 0u);
        EXPECT_EQ(regions.ReusedBytes(), size_t(96) << 10);
        uint8_t* fresh = regions.TakeSome(size_t(128) << 10, unit, taken);
        EXPECT_EQ(taken, size_t(128) << 10) << "no kept pages left: a new piece of the whole length";
        EXPECT_FALSE(fresh >= kept && fresh < kept + (size_t(96) << 10));
        std::memset(fresh, 1, taken);
        lasting[0] = 1;
        regions.Clear();
        EXPECT_EQ(TMemoryChunk::KeptPageBytes(), size_t(96) << 10) << "the kept pages go back to be kept";
        EXPECT_EQ(regions.ReusedBytes(), 0u);
    }).join();
}
