// orqKeyDeleteBatch: the index entries of many records of one table, deleted together.
//
// A statement that deletes many records visits them in the order they lie in the file, which
// is no index's order: deleting each record's entries as it goes would jump from leaf to leaf
// of every index, each delete a descent from the root, and once an index outgrows the page cache
// a page read (and, inside a transaction, a dirty page spilled and read back) per entry. The
// batch takes the entries of every record first and then deletes them index by index in that
// index's key order: the deletes that land in one leaf follow each other, the tree searches the
// leaf it holds instead of descending again (TBTree::SearchHeldLeaf), and each page is changed
// while it is at hand.
//
// Use: Add for every record (its buffer as stored, its address), then DeleteAll. When anything
// fails after DeleteAll began, Restore puts back the entries of the records that are still
// there, so that each index again lists every record of the table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ostra {

class TIndexItem;
class TIndexManager;

class TKeyDeleteBatch {
public:
    // The open indexes of the table the records belong to (every index of the manager).
    explicit TKeyDeleteBatch(TIndexManager& Indexes);

    // Takes each index's entry of the record in RecBuf, stored at Address.
    void Add(const uint8_t* RecBuf, uint32_t Address);
    std::size_t Count() const { return FAddresses.size(); }

    // Deletes every entry taken, index by index, each in its index's key order (entries whose
    // first key field holds the same number in the order they were added). An entry its
    // index does not hold calls Fail(Index, true), a delete that fails Fail(Index, false); Fail
    // raises.
    void DeleteAll(const std::function<void(TIndexItem& Index, bool Missing)>& Fail);

    // After a failure: the entries DeleteAll reached (the one it was deleting too, whether or not
    // its delete was made) are inserted again for the records added from the FirstKept-th on
    // (0-based, in the order of Add). Each step is passed over where it fails.
    void Restore(std::size_t FirstKept) noexcept;

private:
    struct TIndexEntries {
        TIndexItem* Index = nullptr;
        std::size_t Size = 0;           // bytes of an entry (the index's MaximumKeySize)
        std::vector<uint8_t> Entries;   // one per record, in the order of Add
        std::vector<uint32_t> Order;    // record numbers in the index's key order (DeleteAll)
        std::size_t Reached = 0;        // entries of Order that DeleteAll began to delete
    };
    // Order := the records in the index's key order.
    static void SortEntries(TIndexEntries& Index);

    TIndexManager& FIndexes;
    std::vector<TIndexEntries> FEntries;
    std::vector<uint32_t> FAddresses;
};

}  // namespace ostra
