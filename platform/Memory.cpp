// Memory in whole pages: anonymous mappings, populated when they are made, or advised for large
// pages and filled as touched.
#include "platform/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace ostra::platform {

namespace {

size_t PageRounded(size_t Bytes) {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (Bytes + page - 1) / page * page;
}

size_t LargePageRounded(size_t Bytes) { return (Bytes + CLargePageBytes - 1) / CLargePageBytes * CLargePageBytes; }

// The pages chunks of this thread gave back (see TMemoryChunk), as regions of whole pages; a
// chunk is cut from the end of a region large enough.
struct TKeptPages {
    std::vector<std::pair<uint8_t*, size_t>> Regions;
    size_t Bytes = 0;
    ~TKeptPages();
};
// Set once the thread's kept pages are gone (a chunk freed later gives its pages to the system).
thread_local bool GKeptPagesGone = false;
thread_local TKeptPages GKeptPages;

TKeptPages::~TKeptPages() {
    for (const auto& [pages, bytes] : Regions) munmap(pages, bytes);
    GKeptPagesGone = true;
}

// Bytes cut from the end of kept region Index.
uint8_t* CutKeptRegion(size_t Index, size_t Bytes) {
    TKeptPages& kept = GKeptPages;
    auto& [pages, bytes] = kept.Regions[Index];
    bytes -= Bytes;
    kept.Bytes -= Bytes;
    uint8_t* taken = pages + bytes;
    if (bytes == 0) {
        kept.Regions[Index] = kept.Regions.back();
        kept.Regions.pop_back();
    }
    return taken;
}

uint8_t* TakeKeptPages(size_t Bytes) {
    if (GKeptPagesGone) return nullptr;
    TKeptPages& kept = GKeptPages;
    // The smallest region large enough: a small chunk cut from a large region would leave the
    // next large chunk without one, and the work that repeats (a filter applied again and again)
    // would take new pages each time while the kept ones pile up unused.
    size_t best = kept.Regions.size();
    for (size_t i = 0; i < kept.Regions.size(); ++i) {
        const size_t bytes = kept.Regions[i].second;
        if (bytes >= Bytes && (best == kept.Regions.size() || bytes < kept.Regions[best].second)) best = i;
        if (bytes == Bytes) break;
    }
    if (best == kept.Regions.size()) return nullptr;
    return CutKeptRegion(best, Bytes);
}

// Kept pages for TPageRegions::TakeSome: Bytes of them as TakeKeptPages takes them, else the
// largest region's whole units; nullptr when no region holds a Unit.
uint8_t* TakeKeptUnits(size_t Bytes, size_t Unit, size_t& Taken) {
    if (uint8_t* pages = TakeKeptPages(Bytes)) {
        Taken = Bytes;
        return pages;
    }
    if (GKeptPagesGone) return nullptr;
    TKeptPages& kept = GKeptPages;
    size_t largest = kept.Regions.size();
    for (size_t i = 0; i < kept.Regions.size(); ++i)
        if (largest == kept.Regions.size() || kept.Regions[i].second > kept.Regions[largest].second) largest = i;
    if (largest == kept.Regions.size() || kept.Regions[largest].second < Unit) return nullptr;
    Taken = kept.Regions[largest].second / Unit * Unit;
    return CutKeptRegion(largest, Taken);
}

// Pages given back by their user: kept for the thread's next chunks up to the bound, else
// returned to the system.
void KeepPages(uint8_t* Pages, size_t Bytes) {
    if (GKeptPagesGone || GKeptPages.Bytes + Bytes > TMemoryChunk::CKeptPagesMax) {
        munmap(Pages, Bytes);
        return;
    }
    GKeptPages.Regions.emplace_back(Pages, Bytes);
    GKeptPages.Bytes += Bytes;
}

}  // namespace

void TPagesDeleter::operator()(uint8_t* Pages) const {
    if (!Pages) return;
    UnpoisonMemory(Pages, Bytes);  // the addresses may be mapped again
    munmap(Pages, Bytes);
}

void THeapChunkDeleter::operator()(uint8_t* Heap) const {
    UnpoisonMemory(Heap, Bytes);
    delete[] Heap;
}

TPages AllocatePages(size_t Bytes) {
    const size_t bytes = PageRounded(Bytes > 0 ? Bytes : 1);
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return TPages(static_cast<uint8_t*>(pages), TPagesDeleter{bytes});
}

TPages AllocateLargePages(size_t Bytes) {
    const size_t bytes = LargePageRounded(std::max<size_t>(Bytes, 1));
    // Mapped with room for the boundary, then cut to it: the system backs only aligned whole
    // large pages with large pages.
    const size_t mapped = bytes + CLargePageBytes;
    void* region = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<uint8_t*>(region);
    auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(start) + CLargePageBytes - 1) &
                                               ~uintptr_t(CLargePageBytes - 1));
    if (aligned > start) munmap(start, size_t(aligned - start));
    if (start + mapped > aligned + bytes) munmap(aligned + bytes, size_t(start + mapped - (aligned + bytes)));
    // Advice only: without large pages the mapping serves with small ones.
    madvise(aligned, bytes, MADV_HUGEPAGE);
    return TPages(aligned, TPagesDeleter{bytes});
}

uint8_t* TPageRegions::Take(size_t Bytes, bool Present) {
    const size_t bytes = PageRounded(Bytes > 0 ? Bytes : 1);
    if (Present) {
        if (uint8_t* kept = TakeKeptPages(bytes)) {
            FReused.emplace_back(kept, bytes);
            std::memset(kept, 0, bytes);
            return kept;
        }
    }
    if (FRegions.empty() || FRegions.back().Reserved - FRegions.back().Used < bytes) {
        const size_t next = FRegions.empty() ? CFirstRegionBytes : FRegions.back().Reserved * 2;
        const size_t reserved = std::max(next, bytes);
        // Address space only: nothing is present or counted as used until a piece is mapped.
        void* region = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (region == MAP_FAILED) {
            TPages pages = AllocatePages(bytes);
            FRegions.push_back({pages.get(), bytes, bytes});
            return pages.release();
        }
        FRegions.push_back({static_cast<uint8_t*>(region), reserved, 0});
    }
    TRegion& region = FRegions.back();
    uint8_t* piece = region.Base + region.Used;
    void* mapped = mmap(piece, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | (Present ? MAP_POPULATE : 0), -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    region.Used += bytes;
    return piece;
}

void TPageRegions::Clear() noexcept {
    for (const TRegion& region : FRegions) {
        UnpoisonMemory(region.Base, region.Used);  // the addresses may be mapped again
        munmap(region.Base, region.Reserved);
    }
    FRegions.clear();
    for (const auto& [pages, bytes] : FReused) KeepPages(pages, bytes);
    FReused.clear();
}

uint8_t* TPageRegions::TakeSome(size_t Bytes, size_t Unit, size_t& Taken) {
    const size_t unit = PageRounded(std::max<size_t>(Unit, 1));
    const size_t bytes = std::max(Bytes / unit, size_t(1)) * unit;
    if (uint8_t* kept = TakeKeptUnits(bytes, unit, Taken)) {
        FReused.emplace_back(kept, Taken);
        std::memset(kept, 0, Taken);
        return kept;
    }
    Taken = bytes;
    return Take(bytes);
}

size_t TPageRegions::ReusedBytes() const {
    size_t total = 0;
    for (const auto& piece : FReused) total += piece.second;
    return total;
}

void TKeptPagesDeleter::operator()(uint8_t* Pages) const {
    if (!Pages) return;
    UnpoisonMemory(Pages, Bytes);
    KeepPages(Pages, Bytes);
}

TMemoryChunk::TMemoryChunk(size_t Bytes) {
    if (Bytes >= CPagedChunkMin) {
        const bool large = Bytes >= CLargeChunkMin;
        const size_t bytes = large ? LargePageRounded(Bytes) : PageRounded(Bytes);
        uint8_t* pages = TakeKeptPages(bytes);
        if (!pages) pages = (large ? AllocateLargePages(bytes) : AllocatePages(bytes)).release();
        FPages = std::unique_ptr<uint8_t[], TKeptPagesDeleter>(pages, TKeptPagesDeleter{bytes});
    } else {
        FHeap = std::unique_ptr<uint8_t[], THeapChunkDeleter>(new uint8_t[Bytes > 0 ? Bytes : 1], THeapChunkDeleter{Bytes});
    }
}

size_t TMemoryChunk::KeptPageBytes() { return GKeptPagesGone ? 0 : GKeptPages.Bytes; }

void TMemoryChunk::ReleaseKeptPages() {
    if (GKeptPagesGone) return;
    for (const auto& [pages, bytes] : GKeptPages.Regions) munmap(pages, bytes);
    GKeptPages.Regions.clear();
    GKeptPages.Bytes = 0;
}

}  // namespace ostra::platform
