// The page cache's ghost list: see orqGhostList.h.
#include "engine/storage/orqGhostList.h"

#include <algorithm>
#include <bit>

namespace ostra {

void TGhostList::Reset(int32_t Capacity) {
    const std::size_t slots = std::bit_ceil(std::size_t(std::max(Capacity, 16)));
    FSlots.assign(slots, TSlot{});
    FRing.assign(2 * slots, 0);
    FTree.assign(2 * slots, 0);
    FEvictions = 0;
    FLive = 0;
}

void TGhostList::Clear() {
    FSlots = {};
    FRing = {};
    FTree = {};
    FEvictions = 0;
    FLive = 0;
}

void TGhostList::Add(std::size_t Index, int32_t Delta) {
    for (std::size_t i = Index + 1; i <= FTree.size(); i += i & (~i + 1)) FTree[i - 1] += Delta;
    FLive += Delta;
}

int32_t TGhostList::Prefix(std::size_t Index) const {
    int32_t sum = 0;
    for (std::size_t i = Index + 1; i > 0; i -= i & (~i + 1)) sum += FTree[i - 1];
    return sum;
}

void TGhostList::Unlink(uint64_t Eviction) {
    const std::size_t at = std::size_t(Eviction) & (FRing.size() - 1);
    if (FRing[at] != Eviction) return;  // forgotten already: older than the ring
    FRing[at] = 0;
    Add(at, -1);
}

void TGhostList::Remember(uint64_t Key) {
    const uint64_t eviction = ++FEvictions;
    const std::size_t at = std::size_t(eviction) & (FRing.size() - 1);
    if (FRing[at] != 0) Unlink(FRing[at]);  // the ring's oldest position is taken again
    TSlot& slot = SlotOf(Key);
    if (slot.Eviction != 0) Unlink(slot.Eviction);  // the same key again, or a collision
    slot = TSlot{Key, eviction};
    FRing[at] = eviction;
    Add(at, 1);
}

int32_t TGhostList::Take(uint64_t Key) {
    TSlot& slot = SlotOf(Key);
    if (slot.Eviction == 0 || slot.Key != Key) return -1;
    const uint64_t eviction = slot.Eviction;
    slot = TSlot{};
    const std::size_t mask = FRing.size() - 1, at = std::size_t(eviction) & mask;
    if (FRing[at] != eviction) return -1;
    // The ghosts at the ring positions after it up to the last eviction's, wrapping around.
    const std::size_t last = std::size_t(FEvictions) & mask;
    const int32_t after = at <= last ? Prefix(last) - Prefix(at) : FLive - Prefix(at) + Prefix(last);
    FRing[at] = 0;
    Add(at, -1);
    return after;
}

}  // namespace ostra
