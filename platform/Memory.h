// Memory taken from the system in whole pages, for the arenas of large in-memory structures.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace ostra::platform {

// Marks Bytes at Data as out of bounds (Poison) or usable again (Unpoison) for the address
// sanitizer, in builds that have it, so that an arena's unused and released bytes are caught like
// freed heap blocks; nothing in other builds.
inline void PoisonMemory(const void* Data, size_t Bytes) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(Data, Bytes);
#else
    (void)Data, (void)Bytes;
#endif
}
inline void UnpoisonMemory(const void* Data, size_t Bytes) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(Data, Bytes);
#else
    (void)Data, (void)Bytes;
#endif
}

// Gives pages of AllocatePages back to the system.
struct TPagesDeleter {
    size_t Bytes = 0;
    void operator()(uint8_t* Pages) const;
};
using TPages = std::unique_ptr<uint8_t[], TPagesDeleter>;

// Bytes (rounded up to whole pages) of zeroed memory, present before they are first used: the
// system provides every page in this one call instead of one page fault per page at first
// touch, which costs several times more on virtual machines. For memory that is filled soon
// after (arena chunks). std::bad_alloc when the system refuses.
TPages AllocatePages(size_t Bytes);

// Bytes (rounded up to whole units of CLargePageBytes) of zeroed memory at a CLargePageBytes
// boundary, which the system is asked to back with large pages as it is first touched (one fault
// a large page, where small pages cost one each; on the virtual machines the engine runs on a
// fresh small page costs 10-50 us at its first touch, a large one, 512 small ones' worth, mostly
// what 10-30 small ones cost).
// Nothing is made present in advance: a large page costs memory once a byte of it is touched.
// Where the system has no large pages, small ones serve as touched. std::bad_alloc when the
// system refuses.
constexpr size_t CLargePageBytes = size_t(2) << 20;
TPages AllocateLargePages(size_t Bytes);

// Present pages handed out piece by piece and given back all at once, for a store that grows
// by small pieces and lets go of everything together (a page cache's buffers). The pieces are
// cut in order from address space reserved ahead in regions that double in size, each piece
// mapped in place as AllocatePages maps its pages (zeroed, present at once), so a store of N
// bytes lies in about log2(N / CFirstRegionBytes) + 1 regions. Giving the pages back is one
// call to the system a region: every such call flushes the address translations of each
// processor the process ran on, which on the virtual machines the engine runs on costs 0.2-2 ms,
// so a cache of a hundred pieces mapped one by one paid 20-200 ms to let them go. Where the
// address space cannot be reserved (a limit on it), a piece is mapped on its own.
class TPageRegions {
public:
    static constexpr size_t CFirstRegionBytes = size_t(16) << 20;

    TPageRegions() = default;
    TPageRegions(const TPageRegions&) = delete;
    TPageRegions& operator=(const TPageRegions&) = delete;
    ~TPageRegions() { Clear(); }

    // Bytes (rounded up to whole pages, at least one) of zeroed memory, valid until Clear:
    // present at once (Present), else each page as it is first touched. A present piece is taken
    // from the pages this thread's arena chunks gave back (TMemoryChunk) when they hold enough:
    // pages the process has used already cost a clearing, new ones a fault each (on the virtual
    // machines the engine runs on, tens of microseconds a page), and what a finished piece of
    // work left resident serves again instead of adding to it. std::bad_alloc when the system
    // refuses.
    uint8_t* Take(size_t Bytes, bool Present = true);
    // Take of present memory that may be shorter, for a store that grows by units: a multiple of
    // Unit bytes (a multiple of the system page), at least one Unit and at most Bytes (a multiple
    // of Unit), so that kept pages too few for Bytes serve as well; Taken := its length.
    uint8_t* TakeSome(size_t Bytes, size_t Unit, size_t& Taken);
    // Gives every page taken back: the regions to the system, the pieces taken from the kept
    // pages back to them (TMemoryChunk's bound applies).
    void Clear() noexcept;
    // The regions holding the pieces (for tests).
    size_t RegionCount() const { return FRegions.size(); }
    // The bytes of pieces taken from the kept pages (for tests).
    size_t ReusedBytes() const;

private:
    struct TRegion {
        uint8_t* Base;
        size_t Reserved;  // bytes of address space
        size_t Used;      // bytes handed out from Base on
    };
    std::vector<TRegion> FRegions;
    std::vector<std::pair<uint8_t*, size_t>> FReused;  // pieces taken from the kept pages
};

// Gives a heap chunk of TMemoryChunk back.
struct THeapChunkDeleter {
    size_t Bytes = 0;
    void operator()(uint8_t* Heap) const;
};

// Gives the pages of a TMemoryChunk back to the pages kept for reuse (below).
struct TKeptPagesDeleter {
    size_t Bytes = 0;
    void operator()(uint8_t* Pages) const;
};

// One chunk of an arena: Bytes of memory that are not cleared, from the heap when small (below
// CPagedChunkMin), as large pages from CLargeChunkMin (AllocateLargePages), else as present
// pages. Its owner may poison parts of it; it is unpoisoned as it goes.
//
// The pages of a chunk that goes are kept for the next chunks of the same thread, up to
// CKeptPagesMax bytes (the rest goes back to the system): taken again they are present already,
// where new pages cost the system a page each (a sort's runs given back before a table's frames
// are taken, for instance, hand their pages over). Kept pages hold whatever they held.
class TMemoryChunk {
public:
    static constexpr size_t CPagedChunkMin = size_t(64) << 10;
    static constexpr size_t CLargeChunkMin = CLargePageBytes;
    static constexpr size_t CKeptPagesMax = size_t(8) << 20;

    explicit TMemoryChunk(size_t Bytes);
    uint8_t* Data() const { return FHeap ? FHeap.get() : FPages.get(); }

    // The bytes of pages kept by this thread now (for tests).
    static size_t KeptPageBytes();
    // Gives the pages this thread keeps back to the system: for the end of a piece of work whose
    // chunks are not followed by others soon (a copy's sorted runs, a filter), so that what it
    // held does not stay resident.
    static void ReleaseKeptPages();

private:
    std::unique_ptr<uint8_t[], THeapChunkDeleter> FHeap;
    std::unique_ptr<uint8_t[], TKeptPagesDeleter> FPages;
};

}  // namespace ostra::platform
