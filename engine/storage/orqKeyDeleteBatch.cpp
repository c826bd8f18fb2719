// orqKeyDeleteBatch: the index entries of many records collected, sorted per index and deleted
// in key order; put back after a failure.
#include "engine/storage/orqKeyDeleteBatch.h"

#include <algorithm>
#include <utility>

#include "engine/storage/orqBTreeBulkLoad.h"
#include "engine/storage/orqIndexUnit.h"

namespace ostra {

TKeyDeleteBatch::TKeyDeleteBatch(TIndexManager& Indexes) : FIndexes(Indexes) {
    FEntries.resize(std::size_t(Indexes.Count()));
    for (int i = 0; i < Indexes.Count(); ++i) {
        TIndexEntries& entries = FEntries[std::size_t(i)];
        entries.Index = Indexes.GetItems(i);
        entries.Size = std::size_t(entries.Index->MaximumKeySize());
    }
}

void TKeyDeleteBatch::Add(const uint8_t* RecBuf, uint32_t Address) {
    const std::size_t row = FAddresses.size();
    for (TIndexEntries& entries : FEntries) {
        // The entry is built into the tree's scratch key, MaximumKeySize bytes copied out.
        entries.Entries.resize((row + 1) * entries.Size);
        entries.Index->CreateTempKeyBuffer(RecBuf, entries.Entries.data() + row * entries.Size, nullptr);
    }
    FAddresses.push_back(Address);
}

void TKeyDeleteBatch::SortEntries(TIndexEntries& Index) {
    const std::size_t count = Index.Entries.size() / std::max<std::size_t>(Index.Size, 1);
    TBTree& tree = Index.Index->Tree();
    const auto entry = [&](uint32_t Row) { return Index.Entries.data() + std::size_t(Row) * Index.Size; };
    // A number that orders the first key field. The order only has to bring the entries of one
    // leaf together: entries whose first field is a number and equal keep the order they were
    // added in (the file's order, which for a table filled in order is that of their record
    // numbers, the hidden key field of a non-unique index); whole keys are compared only where
    // the number cannot tell apart different values (strings that begin alike, other types).
    const TKeySortPrefix prefix(tree);
    const bool numberDecides = prefix.Orders() && !prefix.OfString();
    std::vector<std::pair<uint64_t, uint32_t>> keys(count);
    for (std::size_t row = 0; row < count; ++row) keys[row] = {prefix.Of(entry(uint32_t(row))), uint32_t(row)};
    std::sort(keys.begin(), keys.end(), [&](const auto& A, const auto& B) {
        if (A.first != B.first) return A.first < B.first;
        if (numberDecides) return A.second < B.second;
        return tree.CompareKeys(0, nullptr, nullptr, entry(A.second), entry(B.second)) < 0;
    });
    Index.Order.resize(count);
    for (std::size_t k = 0; k < count; ++k) Index.Order[k] = keys[k].second;
}

void TKeyDeleteBatch::DeleteAll(const std::function<void(TIndexItem& Index, bool Missing)>& Fail) {
    for (TIndexEntries& entries : FEntries) {
        SortEntries(entries);
        TIndexItem& index = *entries.Index;
        for (uint32_t row : entries.Order) {
            ++entries.Reached;
            index.CopyKeyBuffer(entries.Entries.data() + std::size_t(row) * entries.Size, nullptr);
            if (index.FullIndexSearch(stEQ) != 0) Fail(index, true);
            if (index.DeleteKey() != 0) Fail(index, false);
        }
    }
}

void TKeyDeleteBatch::Restore(std::size_t FirstKept) noexcept {
    // A failed write may have left a tree's cached page ahead of the stored one: every tree reads
    // its pages again. An entry still there is refused by the insert, so an entry whose delete
    // never reached the file comes to no harm.
    try {
        FIndexes.InvalidateInternalBuffers();
    } catch (...) {
    }
    for (TIndexEntries& entries : FEntries) {
        for (std::size_t k = 0; k < entries.Reached; ++k) {
            const uint32_t row = entries.Order[k];
            if (row < FirstKept) continue;
            try {
                entries.Index->CopyKeyBuffer(entries.Entries.data() + std::size_t(row) * entries.Size, nullptr);
                entries.Index->InsertKey(FAddresses[row]);
            } catch (...) {
            }
        }
    }
}

}  // namespace ostra
