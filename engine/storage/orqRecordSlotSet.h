// orqRecordSlotSet: a set of a table's records by address, a bit a record block, visited in
// ascending address order.
//
// An UPDATE or DELETE takes every record it will touch before its first change, then visits
// them by address, each once (walking an index while changing the keys it orders would skip or
// repeat records). Held as a list, that set costs 4 bytes a record and as many again to sort it
// into address order. Here a storage on disk maps its record blocks to slots (TRecordSlots) and
// the set is a bit a slot: an eighth of a byte a block of the table, whatever the share taken,
// and the visit in slot order is already in address order (the runs taken by their addresses).
// An address no slot holds (a table in memory, whose blocks are handles) goes to a list, sorted
// once when the visit starts; the visit merges the two.
//
// States: empty -> Start -> filling (Add) -> Visit (any number of times) -> Start or Clear.
#pragma once
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/orqRecordPositions.h"

namespace ostra {

class TBaseIOInterface;

class TRecordSlotSet {
public:
    // Empties the set for the records of IO (the record storage of a table).
    void Start(TBaseIOInterface& IO);
    // Frees what the set holds.
    void Clear();
    // Adds the record at Address; one added again counts once.
    void Add(uint32_t Address) {
        std::size_t slot = 0;
        if (FSlots.Mapped() && FSlots.SlotOf(Address, slot)) {
            uint64_t& word = FBits[slot >> 6];
            const uint64_t bit = uint64_t(1) << (slot & 63);
            FCount += (word & bit) == 0;
            word |= bit;
            return;
        }
        FOthers.push_back(Address);
        FOthersSorted = false;
    }
    // The records in the set.
    std::size_t Count() {
        SortOthers();
        return FCount + FOthers.size();
    }
    bool Empty() { return Count() == 0; }
    // Calls Each(Address) for every record of the set, in ascending address order.
    template <class TEach>
    void Visit(TEach&& Each) {
        SortOthers();
        auto other = FOthers.begin();
        const auto emit = [&](uint32_t Address) {
            for (; other != FOthers.end() && *other < Address; ++other) Each(*other);
            Each(Address);
        };
        const std::size_t runSlots = FSlots.RunSlots();
        for (const uint32_t run : FRunOrder) {
            const std::size_t first = std::size_t(run) * runSlots, end = first + runSlots;
            for (std::size_t slot = first; slot < end;) {
                const uint64_t word = FBits[slot >> 6] >> (slot & 63);
                if (word == 0) {
                    slot = (slot | 63) + 1;
                    continue;
                }
                slot += std::size_t(std::countr_zero(word));
                if (slot >= end) break;
                emit(FSlots.AddressOf(slot));
                ++slot;
            }
        }
        for (; other != FOthers.end(); ++other) Each(*other);
    }

private:
    // Sorts the list of unmapped addresses, dropping repeats.
    void SortOthers() {
        if (FOthersSorted) return;
        std::sort(FOthers.begin(), FOthers.end());
        FOthers.erase(std::unique(FOthers.begin(), FOthers.end()), FOthers.end());
        FOthersSorted = true;
    }

    TRecordSlots FSlots;
    std::vector<uint64_t> FBits;       // bit s of word s / 64: slot s is in the set
    std::vector<uint32_t> FRunOrder;   // the runs by ascending first address
    std::size_t FCount = 0;            // slots in the set
    std::vector<uint32_t> FOthers;     // addresses no slot holds
    bool FOthersSorted = true;
};

}  // namespace ostra
