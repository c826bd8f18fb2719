// orqRecordPositions: a number kept for each record block of a table on disk (a record's place in
// an index's order), found from the record's address without a search.
//
// Walks that read a table in storage order but must know where each record stands in an index
// (a key-order walk spreading its records, an ORDER BY or a grouped fill reading its source in
// storage order) first number the index's entries, then look each record up as the storage walk
// meets it. The record blocks of a storage on disk lie in page runs (TBaseIOInterface::
// ListBlockRuns): block k of run r gets the slot r * (blocks a run) + k, a table of pages gives a
// page's run, and the numbers lie in an array by slot: 3 bytes a block (4 past 16 million
// blocks), no sort and no search.
//
// States: empty -> Map (true) -> mapped (Set, Take, At) -> Clear -> empty. Invariants while
// mapped: every slot holds CNone or the one number set for it; slots of blocks of one run are
// consecutive.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/Memory.h"

namespace ostra {

class TBaseIOInterface;

// Numbers by record block of one storage on disk.
class TRecordPositions {
public:
    static constexpr uint32_t CNone = std::numeric_limits<uint32_t>::max();

    // Maps the record runs of IO, every number CNone. False (empty) when IO is not on disk, has no
    // runs, or two runs share a page.
    bool Map(TBaseIOInterface& IO);
    // Frees the tables; empty.
    void Clear();
    bool Mapped() const { return FNumbers != nullptr; }
    // Sets the number (below the count of blocks, at most CNone - 1) of the block at Address;
    // false when Address is no block start of the runs, the number is too large or its block has
    // a number already.
    bool Set(uint32_t Address, uint32_t Number) {
        std::size_t slot = 0;
        if (!SlotOf(Address, slot) || Number >= FNone || Load(slot) != FNone) return false;
        Store(slot, Number);
        return true;
    }
    // Brings the slot of the block at Address into the processor's cache ahead of its Set: a
    // caller that sets numbers in an index's order reaches the slots at random, and fetching a
    // few ahead overlaps their cache misses.
    void Prefetch(uint32_t Address) const {
        std::size_t slot = 0;
        if (!SlotOf(Address, slot)) return;
        const uint8_t* at = FNumbers.get() + slot * FWidth;
        // GCC drops a prefetch of an address it computed from loads alone: the empty volatile
        // statement hides where the address came from.
        asm volatile("" : "+r"(at));
        __builtin_prefetch(at);
    }
    // The number of the block at Address, which it no longer holds (CNone when it had none, or
    // Address is no block start): a block met twice counts once.
    uint32_t Take(uint32_t Address) {
        std::size_t slot = 0;
        if (!SlotOf(Address, slot)) return CNone;
        const uint32_t number = Load(slot);
        Store(slot, FNone);
        return number == FNone ? CNone : number;
    }

private:
    // A slot's number: FWidth bytes, little-endian.
    uint32_t Load(std::size_t Slot) const {
        const uint8_t* p = FNumbers.get() + Slot * FWidth;
        const uint32_t low = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        return FWidth == 3 ? low : low | uint32_t(p[3]) << 24;
    }
    void Store(std::size_t Slot, uint32_t Number) {
        uint8_t* p = FNumbers.get() + Slot * FWidth;
        p[0] = uint8_t(Number);
        p[1] = uint8_t(Number >> 8);
        p[2] = uint8_t(Number >> 16);
        if (FWidth == 4) p[3] = uint8_t(Number >> 24);
    }

    // The slot of the block at Address; false when Address is no block start of the runs.
    bool SlotOf(uint32_t Address, std::size_t& Slot) const {
        const std::size_t page = Address / FPageSize;
        if (page >= FPageRuns.size() || FPageRuns[page] == CNone) return false;
        const uint32_t run = FPageRuns[page];
        if (Address < FRuns[run]) return false;
        const uint32_t offset = Address - FRuns[run];
        if (offset % FBlockSize != 0 || uint64_t(offset) + FBlockSize > FRunBytes) return false;
        Slot = std::size_t(run) * FRunSlots + offset / FBlockSize;
        return true;
    }

    std::vector<uint32_t> FRuns;      // first address of each run, in storage order
    std::vector<uint32_t> FPageRuns;  // the run of each page of the file (CNone: none)
    // By slot, 3 bytes each while the slots number fewer than 2^24 - 1 (a number is below the
    // count of slots), else 4; FNone (all ones) where none is set.
    // Pages present from the start (platform::AllocatePages): numbers set in an index's order
    // touch them at random, and a fresh page costs a fault at its first touch.
    platform::TPages FNumbers;
    std::size_t FWidth = 4;
    uint32_t FNone = CNone;
    uint32_t FRunBytes = 0;
    uint32_t FBlockSize = 1;
    uint32_t FPageSize = 1;
    std::size_t FRunSlots = 0;
};

// Ranks (1, 2, ...) of a table's records in some order, found by address as a storage-order walk
// meets them: by block where the storage maps (TRecordPositions), else (a table in memory, or an
// address no run holds) from a list of (address, rank) sorted by address, 8 bytes a record.
// States: empty -> Start -> Add (rank after rank) -> Finish -> Take -> Clear.
class TRecordRanks {
public:
    // Ready for the ranks of records of IO.
    void Start(TBaseIOInterface& IO);
    // The record at Address has the next rank.
    void Add(uint32_t Address);
    // Done adding: Take may be called.
    void Finish();
    // The rank of the record at Address, which no longer has one (0: none, not a record the
    // ranked order holds, or met before).
    uint32_t Take(uint32_t Address);
    // Ranks given.
    uint32_t Count() const { return FCount; }
    void Clear();

private:
    TRecordPositions FPositions;
    std::vector<uint64_t> FListed;  // address << 32 | rank, sorted by Finish
    std::size_t FNext = 0;          // where the next Take looks first in FListed
    uint32_t FCount = 0;
};

}  // namespace ostra
