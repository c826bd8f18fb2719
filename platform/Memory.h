// Memory taken from the system in whole pages, for the arenas of large in-memory structures.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ostra::platform {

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

// One chunk of an arena: Bytes of memory that are not cleared, from the heap when small (below
// CPagedChunkMin), else as pages from AllocatePages (zeroed).
class TMemoryChunk {
public:
    static constexpr size_t CPagedChunkMin = size_t(64) << 10;

    explicit TMemoryChunk(size_t Bytes);
    uint8_t* Data() const { return FHeap ? FHeap.get() : FPages.get(); }

private:
    std::unique_ptr<uint8_t[]> FHeap;
    TPages FPages;
};

}  // namespace ostra::platform
