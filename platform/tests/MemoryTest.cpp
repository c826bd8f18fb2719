// Memory in whole pages: the pages of a chunk that goes are kept for the next chunks of the same
// thread (a later chunk takes them, without new pages, up to a cap), small chunks come from the
// heap, and the kept pages of another thread are that thread's own.
#include "platform/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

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
