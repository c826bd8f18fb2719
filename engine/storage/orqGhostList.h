// The ghosts of the page cache: the keys of clean pages it let go to make room, in the order it
// let them go, so that a later miss on one of them tells exactly how much larger an LRU cache
// would have had to be to keep it: its position among the ghosts still remembered (those let go
// after it, not counting pages read back since). The cache grows its working size on that
// evidence (orqCacheMgr.h, Working size).
//
// Keys sit in a hash of slots (a collision forgets the older ghost); their order in a ring of
// eviction numbers twice that size with a Fenwick tree of the ghosts still remembered, so
// Remember and Take cost a few dozen steps each. A ghost let go more than the ring's length ago
// is forgotten: by then so many pages were let go after it that a cache within the capacity the
// list was set up for would not have held it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostra {

class TGhostList {
public:
    // Room for ghosts of a cache of up to Capacity pages; forgets every ghost.
    void Reset(int32_t Capacity);
    // Forgets every ghost and gives back the memory.
    void Clear();
    bool Empty() const { return FSlots.empty(); }
    // A page let go now.
    void Remember(uint64_t Key);
    // When Key has a ghost: forgets it and returns the number of ghosts remembered after it that
    // are still remembered (0: the last page let go); else -1.
    int32_t Take(uint64_t Key);
    // The hash slots (Reset's room; keys of different slots never forget each other) and the
    // slot of a key: a ghost is forgotten when a key of the same slot is let go, or once
    // 2 x Slots() pages were let go after it.
    std::size_t Slots() const { return FSlots.size(); }
    static std::size_t SlotOf(uint64_t Key, std::size_t Slots) {
        return std::size_t((Key * 0x9E3779B97F4A7C15u) >> 32) & (Slots - 1);
    }

private:
    struct TSlot {
        uint64_t Key = 0;
        uint64_t Eviction = 0;  // 0: free
    };
    TSlot& SlotOf(uint64_t Key) { return FSlots[SlotOf(Key, FSlots.size())]; }
    // Drops the ghost of eviction number Eviction from the order when it is still there.
    void Unlink(uint64_t Eviction);
    void Add(std::size_t Index, int32_t Delta);
    int32_t Prefix(std::size_t Index) const;  // ghosts at ring positions 0..Index

    std::vector<TSlot> FSlots;       // a power of two
    std::vector<uint64_t> FRing;     // eviction number at each position (number mod size); 0: none
    std::vector<int32_t> FTree;      // Fenwick tree over FRing: 1 where a ghost is remembered
    uint64_t FEvictions = 0;
    int32_t FLive = 0;
};

}  // namespace ostra
