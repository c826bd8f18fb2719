// orqKeyCensus: record numbers of a unique integer index from a storage walk's key values. See
// orqKeyCensus.h.
#include "engine/storage/orqKeyCensus.h"

#include "engine/storage/orqBTree.h"
#include "engine/storage/orqIndexDefs.h"

namespace ostra {

bool TKeyCensus::Prepare(const TBTree& Tree) {
    Clear();
    FSize = 0;
    const TKeyFields& fields = Tree.KeyFields();
    if (fields.Count() != 1) return false;
    const TKeyFieldItem& key = *fields.GetIndex(0);
    const TFieldType type = key.DataType();
    if (key.Hidden() || key.Descending() || key.RecBufOffset() <= 0 || key.NullFlagOffset() <= 0) return false;
    if (type == ftSmallint || type == ftWord) {
        FSize = 2;
    } else if (type == ftInteger || type == ftAutoInc) {
        FSize = 4;
    } else {
        return false;
    }
    if (key.FieldSize() < FSize) {
        FSize = 0;
        return false;
    }
    FUnsigned = type == ftWord;
    FNullOffset = std::size_t(key.NullFlagOffset());
    FValueOffset = std::size_t(key.RecBufOffset());
    return true;
}

bool TKeyCensus::Start(int64_t Low, int64_t High, std::size_t Entries) {
    Clear();
    if (FSize == 0 || Entries == 0 || High < Low) return false;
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
    const std::size_t words = FPresent.size();
    std::vector<uint64_t> matched(words, 0);
    for (const uint32_t offset : FValues) {
        uint64_t& word = matched[offset >> 6];
        const uint64_t bit = uint64_t(1) << (offset & 63);
        if ((word & bit) != 0) {  // a record matched twice: not a walk's list
            Clear();
            return false;
        }
        word |= bit;
    }
    // The marks before each word, of the index's values and of the matched ones.
    std::vector<uint32_t> presentBefore(words), matchedBefore(words);
    uint32_t present = 0, chosen = 0;
    for (std::size_t w = 0; w < words; ++w) {
        presentBefore[w] = present;
        matchedBefore[w] = chosen;
        present += uint32_t(__builtin_popcountll(FPresent[w]));
        chosen += uint32_t(__builtin_popcountll(matched[w]));
    }
    for (std::size_t i = 0; i < FValues.size(); ++i) {
        const uint32_t offset = FValues[i];
        const std::size_t w = offset >> 6;
        const uint64_t below = (uint64_t(1) << (offset & 63)) - 1;
        const uint32_t place = matchedBefore[w] + uint32_t(__builtin_popcountll(matched[w] & below));
        const uint32_t number = presentBefore[w] + uint32_t(__builtin_popcountll(FPresent[w] & below)) + 1;
        Take(i, place, int32_t(number));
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
