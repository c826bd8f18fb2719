// orqRecordSlotSet: the set's start over a storage's runs. See orqRecordSlotSet.h.
#include "engine/storage/orqRecordSlotSet.h"

#include <numeric>

namespace ostra {

// Start rebuilds the set for IO. If FSlots cannot map the storage, the slot arrays stay empty and
// every later Add goes to FOthers.
void TRecordSlotSet::Start(TBaseIOInterface& IO) {
    Clear();
    if (!FSlots.Map(IO)) return;
    // One 64-bit word per 64 slots, rounded up, so 130 slots take 3 words.
    FBits.assign((FSlots.Slots() + 63) / 64, 0);
    const std::vector<uint32_t>& runs = FSlots.Runs();
    FRunOrder.resize(runs.size());
    // The run order begins as the identity and is sorted only when the mapped runs are not already
    // ascending, so Visit walks the runs by address.
    std::iota(FRunOrder.begin(), FRunOrder.end(), 0u);
    if (!FSlots.Ascending())
        std::sort(FRunOrder.begin(), FRunOrder.end(), [&runs](uint32_t A, uint32_t B) { return runs[A] < runs[B]; });
}

void TRecordSlotSet::Clear() {
    FSlots.Clear();
    // Swapping with an empty vector releases the capacity, which clear alone would keep.
    std::vector<uint64_t>().swap(FBits);
    std::vector<uint32_t>().swap(FRunOrder);
    std::vector<uint32_t>().swap(FOthers);
    FCount = 0;
    FOthersSorted = true;
}

}  // namespace ostra
