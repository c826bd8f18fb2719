// orqRecordPositions: the slot tables of a storage's record runs. See orqRecordPositions.h.
#include "engine/storage/orqRecordPositions.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/orqDisk.h"
#include "engine/storage/orqInterfaceUnit.h"

namespace ostra {

bool TRecordPositions::Map(TBaseIOInterface& IO) {
    Clear();
    const TDiskMgr* disk = IO.IOMode() == iomMemory ? nullptr : IO.DiskMgr();
    const uint32_t blockSize = IO.BlockSize();
    if (!disk || !disk->IsOpen() || blockSize == 0 || disk->PageSize() == 0 || !IO.ListBlockRuns(FRuns, FRunBytes) ||
        FRunBytes < blockSize || FRuns.empty() || FRuns.size() >= CNone) {
        Clear();
        return false;
    }
    FBlockSize = blockSize;
    FPageSize = disk->PageSize();
    FRunSlots = FRunBytes / FBlockSize;
    const uint64_t last = uint64_t(*std::max_element(FRuns.begin(), FRuns.end())) + FRunBytes - 1;
    FPageRuns.assign(std::size_t(last / FPageSize) + 1, CNone);
    for (std::size_t r = 0; r < FRuns.size(); ++r)
        for (uint64_t page = FRuns[r] / FPageSize; page <= (uint64_t(FRuns[r]) + FRunBytes - 1) / FPageSize; ++page) {
            // Runs that share a page would give its blocks two slots.
            if (FPageRuns[page] != CNone) {
                Clear();
                return false;
            }
            FPageRuns[page] = uint32_t(r);
        }
    const std::size_t slots = FRuns.size() * FRunSlots;
    FWidth = slots < (std::size_t(1) << 24) - 1 ? 3 : 4;
    FNone = FWidth == 3 ? (uint32_t(1) << 24) - 1 : CNone;
    FNumbers = platform::AllocatePages(slots * FWidth);
    std::memset(FNumbers.get(), 0xFF, slots * FWidth);
    return true;
}

void TRecordPositions::Clear() {
    std::vector<uint32_t>().swap(FRuns);
    std::vector<uint32_t>().swap(FPageRuns);
    FNumbers.reset();
    FRunBytes = 0;
    FBlockSize = FPageSize = 1;
    FRunSlots = 0;
}

void TRecordRanks::Start(TBaseIOInterface& IO) {
    Clear();
    FPositions.Map(IO);
}

void TRecordRanks::Add(uint32_t Address) {
    const uint32_t rank = ++FCount;
    if (!FPositions.Mapped() || !FPositions.Set(Address, rank)) FListed.push_back(uint64_t(Address) << 32 | rank);
}

void TRecordRanks::Finish() {
    std::sort(FListed.begin(), FListed.end());
    FNext = 0;
}

uint32_t TRecordRanks::Take(uint32_t Address) {
    if (FPositions.Mapped()) {
        const uint32_t rank = FPositions.Take(Address);
        if (rank != TRecordPositions::CNone) return rank;
    }
    if (FListed.empty()) return 0;
    // A storage-order walk meets the listed addresses ascending: the next one is tried first.
    std::size_t at = FNext;
    if (at >= FListed.size() || uint32_t(FListed[at] >> 32) != Address) {
        at = std::size_t(std::lower_bound(FListed.begin(), FListed.end(), uint64_t(Address) << 32) - FListed.begin());
        if (at == FListed.size() || uint32_t(FListed[at] >> 32) != Address) return 0;
    }
    const uint32_t rank = uint32_t(FListed[at]);
    if (rank == 0) return 0;
    FListed[at] = uint64_t(Address) << 32;  // taken: rank 0
    FNext = at + 1;
    return rank;
}

void TRecordRanks::Clear() {
    FPositions.Clear();
    std::vector<uint64_t>().swap(FListed);
    FNext = 0;
    FCount = 0;
}

}  // namespace ostra
