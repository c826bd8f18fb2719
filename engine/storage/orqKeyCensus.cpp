// orqKeyCensus: record numbers of a unique integer index from a storage walk's key values. See
// orqKeyCensus.h.
#include "engine/storage/orqKeyCensus.h"

#include <algorithm>

#include "engine/storage/orqBTree.h"
#include "engine/storage/orqIndexDefs.h"

namespace ostra {

bool TKeyCensus::Prepare(const TBTree& Tree) {
    Clear();
    return FKey.Prepare(Tree.KeyFields());
}

bool TKeyCensus::Start(int64_t Low, int64_t High, std::size_t Entries) {
    Clear();
    if (!FKey.Prepared() || Entries == 0 || High < Low) return false;
    const uint64_t span = uint64_t(High - Low);
    if (span >= UINT32_MAX || span >= uint64_t(Entries) * CSpanPerEntry + CSpanSlack) return false;
    FLow = Low;
    FSpan = span;
    FEntries = Entries;
    FPresent.assign(std::size_t(span / 64 + 1), 0);
    FValues.reserve(Entries / 8);
    FCounting = true;
    return true;
}

bool TKeyCensus::Finish(std::size_t Entries, std::size_t Matches, std::vector<uint32_t>& Places,
                        const std::function<void(std::size_t, uint32_t, int32_t)>& Take) {
    if (!Complete(Entries, Matches) || Entries > std::size_t(INT32_MAX)) {
        Clear();
        return false;
    }
    // One bitmap and one count of the marks before each of its words serve both steps (fresh
    // memory costs a page fault a page): first the index's values number the matches, then the
    // same bitmap, cleared, marks the matches' record numbers and places them among each other.
    const std::size_t words = FPresent.size();
    std::vector<uint32_t> before(words);
    auto count = [&] {
        uint32_t marks = 0;
        for (std::size_t w = 0; w < words; ++w) {
            before[w] = marks;
            marks += uint32_t(__builtin_popcountll(FPresent[w]));
        }
    };
    auto rank = [&](uint32_t Offset) {
        const std::size_t w = Offset >> 6;
        const uint64_t below = (uint64_t(1) << (Offset & 63)) - 1;
        return before[w] + uint32_t(__builtin_popcountll(FPresent[w] & below));
    };
    count();
    // FValues[i] := match i's record number less one (below the entries, so within the bitmap).
    for (uint32_t& value : FValues) value = rank(value);
    std::fill(FPresent.begin(), FPresent.end(), 0);
    for (const uint32_t index : FValues) {
        uint64_t& word = FPresent[index >> 6];
        const uint64_t bit = uint64_t(1) << (index & 63);
        if ((word & bit) != 0) {  // a record matched twice: not a walk's list
            Clear();
            return false;
        }
        word |= bit;
    }
    count();
    for (std::size_t i = 0; i < FValues.size(); ++i) {
        const uint32_t place = rank(FValues[i]);
        Take(i, place, int32_t(FValues[i] + 1));
        FValues[i] = place;
    }
    Places.swap(FValues);
    Clear();
    return true;
}

void TKeyCensus::Mark() {
    const std::size_t count = FPendingCount;
    FPendingCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t offset = FPending[i];
        uint64_t& word = FPresent[offset >> 6];
        const uint64_t bit = uint64_t(1) << (offset & 63);
        if ((word & bit) != 0) return GiveUp();
        word |= bit;
    }
}

void TKeyCensus::Clear() {
    FPendingCount = 0;
    FCounting = false;
    FNoted = 0;
    FEntries = 0;
    FSpan = 0;
    FLow = 0;
    std::vector<uint64_t>().swap(FPresent);
    std::vector<uint32_t>().swap(FValues);
}

}  // namespace ostra
