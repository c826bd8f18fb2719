// orqRecordPositions: the slot tables of a storage's record runs. See orqRecordPositions.h.
#include "engine/storage/orqRecordPositions.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/storage/orqDisk.h"
#include "engine/storage/orqInterfaceUnit.h"

namespace ostra {

// Clears first, so every false return below leaves the map empty; a storage in memory has no disk
// manager and so never maps.
bool TRecordSlots::Map(TBaseIOInterface& IO) {
    Clear();
    const TDiskMgr* disk = IO.IOMode() == iomMemory ? nullptr : IO.DiskMgr();
    const uint32_t blockSize = IO.BlockSize();
    // The run count must stay below CNoRun so that a run index never equals the empty-page mark in
    // FPageRuns.
    if (!disk || !disk->IsOpen() || blockSize == 0 || disk->PageSize() == 0 || !IO.ListBlockRuns(FRuns, FRunBytes) ||
        FRunBytes < blockSize || FRuns.empty() || FRuns.size() >= CNoRun) {
        Clear();
        return false;
    }
    FBlockSize.Set(blockSize);
    FPageSize.Set(disk->PageSize());
    const uint32_t pageSize = disk->PageSize();
    // The page table reaches the page of the last byte of the highest run. For example, runs at 0
    // and 8192 with FRunBytes 4096 and page size 4096 give last 12287 and three pages: page 0
    // holds run 0, page 2 holds run 1, and page 1 stays CNoRun.
    const uint64_t last = uint64_t(*std::max_element(FRuns.begin(), FRuns.end())) + FRunBytes - 1;
    FPageRuns.assign(std::size_t(last / pageSize) + 1, CNoRun);
    for (std::size_t r = 0; r < FRuns.size(); ++r)
        for (uint64_t page = FRuns[r] / pageSize; page <= (uint64_t(FRuns[r]) + FRunBytes - 1) / pageSize; ++page) {
            // Runs that share a page would give its blocks two slots.
            if (FPageRuns[page] != CNoRun) {
                Clear();
                return false;
            }
            FPageRuns[page] = uint32_t(r);
        }
    // Bytes of a run past its last whole block get no slot; for example, 4096 run bytes with
    // blocks of 100 give 40 slots.
    FRunSlots = FRunBytes / blockSize;
    FAscending = std::is_sorted(FRuns.begin(), FRuns.end());
    return true;
}

// Swapping with empty vectors frees their memory. Divisors of 1 make Divide return its argument
// unchanged.
void TRecordSlots::Clear() {
    std::vector<uint32_t>().swap(FRuns);
    std::vector<uint32_t>().swap(FPageRuns);
    FAscending = false;
    FRunBytes = 0;
    FBlockSize.Set(1);
    FPageSize.Set(1);
    FRunSlots = 0;
}

bool TRecordPositions::Map(TBaseIOInterface& IO, std::size_t MaxBytes) {
    Clear();
    if (!FMap.Map(IO)) return false;
    FSlots = FMap.Slots();
    // The count of slots bounds every number below FNone, so 3 bytes suffice until 2^24 - 1 slots.
    FWidth = FSlots < (std::size_t(1) << 24) - 1 ? 3 : 4;
    FNone = FWidth == 3 ? (uint32_t(1) << 24) - 1 : CNone;
    FFirst = 0;
    // Windows of one size, as few as MaxBytes allows.
    const std::size_t most = std::clamp<std::size_t>(MaxBytes / FWidth, 1, FSlots);
    const std::size_t windows = (FSlots + most - 1) / most;
    FWindow = (FSlots + windows - 1) / windows;
    FNumbers = platform::AllocatePages(FWindow * FWidth);
    FWindowHeld = FWindow;
    // Every byte 0xFF makes each slot read back as FNone.
    std::memset(FNumbers.get(), 0xFF, FWindow * FWidth);
    SetBounds();
    return true;
}

void TRecordPositions::MoveWindow(std::size_t First) {
    // The last window may hold fewer than FWindow slots.
    FFirst = std::min(First, FSlots - 1);
    FWindowHeld = std::min(FWindow, FSlots - FFirst);
    std::memset(FNumbers.get(), 0xFF, FWindowHeld * FWidth);
    SetBounds();
}

void TRecordPositions::SetBounds() {
    FLow = 0;
    FHigh = uint64_t(1) << 32;
    // Without ascending runs the bounds span every 32-bit address, so MayBeInWindow never filters.
    if (!FMap.Ascending()) return;
    FLow = FMap.AddressOf(FFirst);
    FHigh = uint64_t(FMap.AddressOf(FFirst + FWindowHeld - 1)) + FMap.BlockSize();
}

void TRecordPositions::Clear() {
    FMap.Clear();
    FNumbers.reset();
    FWindowHeld = 0;
    FFirst = FWindow = FSlots = 0;
    FLow = FHigh = 0;
}

namespace {
// One bound is shared by every TRecordRanks.
std::size_t SpanBound = std::numeric_limits<std::size_t>::max();
}  // namespace

void TRecordRanks::SetSpanBytesLimit(std::size_t Bytes) {
    SpanBound = Bytes == 0 ? std::numeric_limits<std::size_t>::max() : Bytes;
}

void TRecordRanks::Start(TBaseIOInterface& IO, TLister List, std::size_t MaxBytes, std::size_t Depth,
                         bool KeepUnmapped) {
    Clear();
    FList = std::move(List);
    FDepth = Depth;
    // A failed Map without KeepUnmapped leaves FListed empty, so every Take returns 0.
    if (!FPositions.Map(IO, std::min(MaxBytes, SpanBound)) && !KeepUnmapped) return;
    ListOrder(KeepUnmapped);
    // The address sits in the high 32 bits, so this sorts by address for the lower_bound in Take.
    std::sort(FListed.begin(), FListed.end());
    FNext = 0;
}

void TRecordRanks::ListOrder(bool Unmapped) {
    TListing listing(FPositions, FListed, FDepth, Unmapped);
    FList(listing);
    // Stores the ranks still waiting in the setter's batch.
    listing.FSetter.Finish();
    FCount = listing.FRank;
}

uint32_t TRecordRanks::Take(uint32_t Address) {
    if (FPositions.Mapped()) {
        std::size_t slot = 0;
        if (FPositions.SlotOf(Address, slot)) {
            if (!FPositions.InWindow(slot)) {
                // The span the block lies in, ranked afresh.
                const std::size_t span = FPositions.WindowSlots();
                // The window moves to the start of the aligned span holding slot, and the order is
                // listed again to fill that span.
                FPositions.MoveWindow(slot / span * span);
                ListOrder(false);
            }
            // The slot found once: TakeAt, not Take, which would look it up again.
            const uint32_t rank = FPositions.TakeAt(slot);
            return rank == TRecordPositions::CNone ? 0 : rank;
        }
    }
    if (FListed.empty()) return 0;
    // A storage-order walk meets the listed addresses ascending: the next one is tried first.
    std::size_t at = FNext;
    // A storage-order walk usually asks for the entry after the last one taken, so the binary
    // search runs only on a miss.
    if (at >= FListed.size() || uint32_t(FListed[at] >> 32) != Address) {
        at = std::size_t(std::lower_bound(FListed.begin(), FListed.end(), uint64_t(Address) << 32) - FListed.begin());
        if (at == FListed.size() || uint32_t(FListed[at] >> 32) != Address) return 0;
    }
    const uint32_t rank = uint32_t(FListed[at]);
    if (rank == 0) return 0;
    // The address stays so the vector stays sorted; rank 0 makes a repeated Take return 0.
    FListed[at] = uint64_t(Address) << 32;  // taken: rank 0
    FNext = at + 1;
    return rank;
}

void TRecordRanks::Clear() {
    FPositions.Clear();
    FList = nullptr;
    std::vector<uint64_t>().swap(FListed);
    FNext = 0;
    FCount = 0;
}

}  // namespace ostra
