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
// The numbers may be kept for a window of the slots only (Map's MaxBytes): Set and Take refuse a
// slot outside it, MoveWindow puts it elsewhere with every number CNone again, so that a walk
// over a large table holds its numbers a span at a time.
//
// States: empty -> Map (true) -> mapped (Set, Take, MoveWindow) -> Clear -> empty. Invariants
// while mapped: every slot of the window holds CNone or the one number set for it; slots of
// blocks of one run are consecutive; the window lies within the slots and is not empty.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "platform/Memory.h"

namespace ostra {

class TBaseIOInterface;

// The slots of the record blocks of one storage on disk: block k of run r is slot
// r * RunSlots() + k. A table of pages gives an address's run, so a lookup is two divisions by
// multiplication and no search. States: empty -> Map (true) -> mapped -> Clear -> empty.
class TRecordSlots {
public:
    // Maps the record runs of IO. False (empty) when IO is not on disk, has no runs, or two runs
    // share a page.
    bool Map(TBaseIOInterface& IO);
    // Frees the tables; empty.
    void Clear();
    bool Mapped() const { return FRunSlots != 0; }
    // The slots of all runs, and of one run.
    std::size_t Slots() const { return FRuns.size() * FRunSlots; }
    std::size_t RunSlots() const { return FRunSlots; }
    // The first address of each run, in storage order; whether that order is ascending.
    const std::vector<uint32_t>& Runs() const { return FRuns; }
    bool Ascending() const { return FAscending; }
    uint32_t BlockSize() const { return FBlockSize.Value(); }
    // The slot of the block at Address; false when Address is no block start of the runs.
    bool SlotOf(uint32_t Address, std::size_t& Slot) const {
        const std::size_t page = FPageSize.Divide(Address);
        if (page >= FPageRuns.size() || FPageRuns[page] == CNoRun) return false;
        const uint32_t run = FPageRuns[page];
        if (Address < FRuns[run]) return false;
        const uint32_t offset = Address - FRuns[run];
        const uint32_t block = FBlockSize.Divide(offset);
        if (block * FBlockSize.Value() != offset || uint64_t(offset) + FBlockSize.Value() > FRunBytes) return false;
        Slot = std::size_t(run) * FRunSlots + block;
        return true;
    }
    // The address of the block of Slot (below Slots()).
    uint32_t AddressOf(std::size_t Slot) const {
        return FRuns[Slot / FRunSlots] + uint32_t(Slot % FRunSlots) * FBlockSize.Value();
    }

private:
    static constexpr uint32_t CNoRun = std::numeric_limits<uint32_t>::max();

    // A 32-bit divisor with its reciprocal: a division by it is two multiplications, where the
    // processor's division of an address by a block or page size that is not known when compiled
    // takes tens of cycles, and the walks look up two slots a record.
    class TDivisor {
    public:
        void Set(uint32_t Value) {
            FValue = Value < 1 ? 1 : Value;
            FReciprocal = FValue == 1 ? 0 : ~uint64_t(0) / FValue + 1;
        }
        uint32_t Value() const { return FValue; }
        // N / Value() for every 32-bit N.
        uint32_t Divide(uint32_t N) const {
            return FValue == 1 ? N : uint32_t((static_cast<unsigned __int128>(FReciprocal) * N) >> 64);
        }

    private:
        uint64_t FReciprocal = 0;  // ceil(2^64 / FValue), for FValue above 1
        uint32_t FValue = 1;
    };

    std::vector<uint32_t> FRuns;      // first address of each run, in storage order
    std::vector<uint32_t> FPageRuns;  // the run of each page of the file (CNoRun: none)
    bool FAscending = false;          // FRuns ascending
    uint32_t FRunBytes = 0;
    TDivisor FBlockSize;
    TDivisor FPageSize;
    std::size_t FRunSlots = 0;
};

// Numbers by record block of one storage on disk.
class TRecordPositions {
public:
    static constexpr uint32_t CNone = std::numeric_limits<uint32_t>::max();

    // Maps the record runs of IO, every number CNone. The window is the first of as few windows
    // of one size as cover the slots with numbers of at most MaxBytes each (at least one slot;
    // every slot by default). False (empty) when IO is not on disk, has no runs, or two runs
    // share a page.
    bool Map(TBaseIOInterface& IO, std::size_t MaxBytes = std::numeric_limits<std::size_t>::max());
    // Frees the tables; empty.
    void Clear();
    bool Mapped() const { return FNumbers != nullptr; }
    // The slots of the runs, the window's first and its size (the last window may be shorter).
    std::size_t Slots() const { return FSlots; }
    std::size_t WindowFirst() const { return FFirst; }
    std::size_t WindowSlots() const { return FWindow; }
    // The window starts at the slot First (below Slots()), of its size where the slots reach;
    // every number CNone.
    void MoveWindow(std::size_t First);
    // Sets the number (below the count of blocks, at most CNone - 1) of the block at Address;
    // false when Address is no block start of the runs, its slot lies outside the window, the
    // number is too large or its block has a number already.
    bool Set(uint32_t Address, uint32_t Number) {
        std::size_t slot = 0;
        if (!SlotOf(Address, slot) || !InWindow(slot) || Number >= FNone || Load(slot) != FNone) return false;
        Store(slot, Number);
        return true;
    }
    // The number of the block at Address, which it no longer holds (CNone when it had none, its
    // slot lies outside the window, or Address is no block start): a block met twice counts once.
    uint32_t Take(uint32_t Address) {
        std::size_t slot = 0;
        return SlotOf(Address, slot) && InWindow(slot) ? TakeAt(slot) : CNone;
    }
    // Take for a slot of the window.
    uint32_t TakeAt(std::size_t Slot) {
        const uint32_t number = Load(Slot);
        Store(Slot, FNone);
        return number == FNone ? CNone : number;
    }
    // The slot of the block at Address; false when Address is no block start of the runs.
    bool SlotOf(uint32_t Address, std::size_t& Slot) const { return FMap.SlotOf(Address, Slot); }
    bool InWindow(std::size_t Slot) const { return Slot - FFirst < FWindowHeld; }
    // Set for a slot of the window; Prefetch asks for its bytes ahead of a SetAt.
    bool SetAt(std::size_t Slot, uint32_t Number) {
        if (!InWindow(Slot) || Number >= FNone || Load(Slot) != FNone) return false;
        Store(Slot, Number);
        return true;
    }
    void Prefetch(std::size_t Slot) const { PrefetchBytes(FNumbers.get() + (Slot - FFirst) * FWidth); }
    // False when Address surely lies outside the window's blocks, without looking it up (true
    // may still be no block of it): the runs lie in ascending order of address, the window's
    // span of addresses is one interval.
    bool MayBeInWindow(uint32_t Address) const { return Address >= FLow && Address < FHigh; }

private:
    // FLow and FHigh of the window.
    void SetBounds();
    static void PrefetchBytes(const uint8_t* At) {
        // The empty volatile statement keeps the compiler from dropping a prefetch of an address
        // it computed from loads alone.
        asm volatile("" : "+r"(At));
        __builtin_prefetch(At, 1);
    }
    // A slot's number: FWidth bytes, little-endian.
    uint32_t Load(std::size_t Slot) const {
        const uint8_t* p = FNumbers.get() + (Slot - FFirst) * FWidth;
        const uint32_t low = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        return FWidth == 3 ? low : low | uint32_t(p[3]) << 24;
    }
    void Store(std::size_t Slot, uint32_t Number) {
        uint8_t* p = FNumbers.get() + (Slot - FFirst) * FWidth;
        p[0] = uint8_t(Number);
        p[1] = uint8_t(Number >> 8);
        p[2] = uint8_t(Number >> 16);
        if (FWidth == 4) p[3] = uint8_t(Number >> 24);
    }

    TRecordSlots FMap;
    // By slot of the window (slot FFirst first), 3 bytes each while the slots number fewer than
    // 2^24 - 1 (a number is below the count of slots), else 4; FNone (all ones) where none is set.
    // Pages present from the start (platform::AllocatePages), FWindow slots: numbers set in an
    // index's order touch them at random, and a fresh page costs a fault at its first touch.
    platform::TPages FNumbers;
    std::size_t FWindowHeld = 0;  // the window's slots held (the last window may be shorter)
    std::size_t FFirst = 0;   // the window's first slot
    std::size_t FWindow = 0;  // the window's size in slots
    std::size_t FSlots = 0;   // slots of all runs
    // The addresses of the window's blocks lie in [FLow, FHigh) (every address where the runs are
    // not in ascending order).
    uint64_t FLow = 0, FHigh = 0;
    std::size_t FWidth = 4;
    uint32_t FNone = CNone;
};

// SetAt for numbers given in an order that reaches the slots at random (an index's order over
// a table's blocks): each slot's bytes are asked for when it is added and its number stored
// Depth additions later, so that the cache misses of Depth slots overlap.
class TRecordPositionsSetter {
public:
    static constexpr std::size_t CMaxDepth = 64;
    TRecordPositionsSetter(TRecordPositions& Positions, std::size_t Depth)
        : FPositions(Positions), FDepth(Depth < 1 ? 1 : Depth > CMaxDepth ? CMaxDepth : Depth) {}
    // Slot (of the window) is to hold Number; false once any SetAt of those stored failed.
    bool Add(std::size_t Slot, uint32_t Number) {
        FPositions.Prefetch(Slot);
        FPending[FWaiting++] = {Slot, Number};
        return FWaiting < FDepth ? FOk : Finish();
    }
    // Stores the numbers still waiting; false when any SetAt failed.
    bool Finish() {
        for (std::size_t i = 0; i < FWaiting; ++i) FOk = FPositions.SetAt(FPending[i].Slot, FPending[i].Number) && FOk;
        FWaiting = 0;
        return FOk;
    }

private:
    struct TPending {
        std::size_t Slot;
        uint32_t Number;
    };
    TRecordPositions& FPositions;
    std::size_t FDepth;
    TPending FPending[CMaxDepth];
    std::size_t FWaiting = 0;
    bool FOk = true;
};

// Ranks (1, 2, ...) of a table's records in some order, found by address as a storage-order walk
// meets them: by block where the storage maps (TRecordPositions), else (a table in memory, or an
// address no run holds) from a list of (address, rank) sorted by address, 8 bytes a record.
// The ranks by block are kept for a span of the storage's slots at a time, at most Start's
// MaxBytes of them: a Take whose block lies past the span lists the order again and keeps the
// ranks of the span that block lies in. A walk in storage order meets the spans one after
// another, so it lists the order once per span and its memory does not grow with the table.
// States: empty -> Start -> ranked (Take) -> Clear -> empty.
class TRecordRanks {
public:
    class TListing;
    // Calls its argument with the address of each record of the order, first to last; every
    // call lists the same addresses in the same order (the table does not change meanwhile).
    using TLister = std::function<void(TListing&)>;

    // The most bytes of ranks by block kept at once by default: 4 MiB (1.4 million records at 3
    // bytes) ranks a table of up to that size with one listing.
    static constexpr std::size_t CSpanBytes = std::size_t(4) << 20;
    // Tests: a bound below every Start's MaxBytes (0: none).
    static void SetSpanBytesLimit(std::size_t Bytes);

    // Ranks the records List lists, of IO's storage, keeping at most MaxBytes of ranks by block
    // at once; List is kept to list them again.
    // Depth: how many blocks ahead a listing asks for the bytes of a block's rank
    // (TRecordPositionsSetter). Without KeepUnmapped the list in memory is never made: a storage
    // that does not map lists nothing (no ranks), and an address no run holds gets none.
    void Start(TBaseIOInterface& IO, TLister List, std::size_t MaxBytes = CSpanBytes, std::size_t Depth = 16,
               bool KeepUnmapped = true);
    // The ranks are kept by block (the storage mapped).
    bool Mapped() const { return FPositions.Mapped(); }
    // The rank of the record at Address, which no longer has one (0: none, not a record the
    // ranked order holds, or met before in its span).
    uint32_t Take(uint32_t Address);
    // Ranks given.
    uint32_t Count() const { return FCount; }
    void Clear();

private:
    // Lists the order, keeping the ranks of the window's slots; with Unmapped also listing the
    // addresses no slot holds.
    void ListOrder(bool Unmapped);

    TRecordPositions FPositions;
    TLister FList;
    std::size_t FDepth = 16;
    std::vector<uint64_t> FListed;  // address << 32 | rank, sorted by address
    std::size_t FNext = 0;          // where the next Take looks first in FListed
    uint32_t FCount = 0;
};

// What a lister calls with each address of the order (a class, not a function pointer: the
// listing of every entry of an index is the call's hot loop).
class TRecordRanks::TListing {
public:
    void operator()(uint32_t Address) {
        ++FRank;
        // Listed again: only the window's blocks are wanted.
        if (!FUnmapped && !FPositions.MayBeInWindow(Address)) return;
        std::size_t slot = 0;
        if (FMapped && FPositions.SlotOf(Address, slot)) {
            if (FPositions.InWindow(slot)) FSetter.Add(slot, FRank);
        } else if (FUnmapped) {
            FListed.push_back(uint64_t(Address) << 32 | FRank);
        }
    }

private:
    friend class TRecordRanks;
    TListing(TRecordPositions& Positions, std::vector<uint64_t>& Listed, std::size_t Depth, bool Unmapped)
        : FPositions(Positions), FSetter(Positions, Depth), FListed(Listed), FMapped(Positions.Mapped()),
          FUnmapped(Unmapped) {}

    TRecordPositions& FPositions;
    // The order's blocks lie anywhere in the window: their ranks are stored a batch later than
    // their bytes are asked for, so that the misses overlap.
    TRecordPositionsSetter FSetter;
    std::vector<uint64_t>& FListed;
    uint32_t FRank = 0;
    bool FMapped;
    bool FUnmapped;
};

}  // namespace ostra
