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
// The memory stays bounded whatever the number of records: an entry is the index's key
// (MaximumKeySize bytes) and the record's address, back to back in one run per index; when the
// runs together reach RunBytes, each is sorted and written to a spill file (orqSpillFile.h:
// anonymous, encrypted when the table's data is), and an index's deletes then merge its sorted
// runs, read back a piece at a time (more than CMaxMergeRuns runs are first merged into fewer,
// longer ones, so that the pieces read together stay within CMergeBytes). A batch that stays
// within the bound never touches a file.
//
// Use: Add for every record (its buffer as stored, its address) in ascending address order, then
// DeleteAll. When anything fails after DeleteAll began, Restore puts back the entries of the
// records that are still there, so that each index again lists every record of the table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/storage/orqBTreeBulkLoad.h"
#include "engine/storage/orqSpillFile.h"

namespace ostra {

class TIndexItem;
class TIndexManager;

class TKeyDeleteBatch {
public:
    // The memory the entries of all indexes may take before their runs go to the spill file.
    static constexpr std::size_t CRunBytes = std::size_t(256) << 10;
    // A merge reads at most this many runs together, a piece of each in CMergeBytes.
    static constexpr std::size_t CMaxMergeRuns = 64;
    static constexpr std::size_t CMergeBytes = std::size_t(256) << 10;
    // Tests make the bound smaller (0: CRunBytes again).
    static void SetRunBytes(std::size_t Bytes);

    // The open indexes of the table the records belong to (every index of the manager);
    // EncryptSpill: the records come from encrypted data, so spilled runs are encrypted (they are
    // anyway when an index's pages are).
    TKeyDeleteBatch(TIndexManager& Indexes, bool EncryptSpill);

    // Takes each index's entry of the record in RecBuf, stored at Address (greater than the
    // address of every record added before). A spill file that cannot be made or written:
    // 8459 / 9218.
    void Add(const uint8_t* RecBuf, uint32_t Address);
    std::size_t Count() const { return FCount; }
    // The sorted runs written to the spill file so far (all indexes).
    std::size_t SpilledRuns() const;

    // Deletes every entry taken, index by index, each in its index's key order (entries whose
    // first key field holds the same number in address order). An entry its index does not hold
    // calls Fail(Index, true), a delete that fails Fail(Index, false); Fail raises. A run that
    // cannot be read back: 11108.
    void DeleteAll(const std::function<void(TIndexItem& Index, bool Missing)>& Fail);

    // After a failure: the entries DeleteAll reached (the one it was deleting too, whether or not
    // its delete was made) are inserted again for the records at addresses from FirstKept on
    // (those not deleted; 2^32: none). Each step is passed over where it fails.
    void Restore(uint64_t FirstKept) noexcept;

private:
    // A sorted run in the spill file: where it starts and its bytes (whole entries).
    struct TRun {
        int64_t Start = 0;
        int64_t Bytes = 0;
    };
    struct TIndexEntries {
        TIndexEntries(TIndexItem& Item, TBTree& Tree);
        TIndexItem* Index;
        TBTree* Tree;
        std::size_t KeySize;           // the index's MaximumKeySize
        std::size_t Size;              // bytes of an entry: the key, then the address
        TKeySortPrefix Prefix;
        bool NumberDecides;            // equal prefixes: the address decides, no key compared
        std::vector<uint8_t> Entries;  // the run in memory: in the order of Add, sorted once spilled or deleted
        std::vector<TRun> Runs;        // the sorted runs spilled, in the order written
        std::size_t Reached = 0;       // entries DeleteAll began to delete, in key order
    };
    // Sorts the run in memory of Index in place.
    static void SortRun(TIndexEntries& Index);
    // Sorts every index's run in memory and appends it to the spill file, giving its memory back.
    void SpillRuns();
    // Merges the spilled runs of Index, CMaxMergeRuns at a time, into runs appended to the spill
    // file until CMaxMergeRuns at most are left.
    void ReduceRuns(TIndexEntries& Index);
    // Calls Each(Entry) for the first Limit entries in key order of the runs [First, Last) of
    // Index, merged with its sorted run in memory when WithMemory.
    template <class TEach>
    void VisitInOrder(TIndexEntries& Index, std::size_t First, std::size_t Last, bool WithMemory, std::size_t Limit,
                      TEach&& Each);

    TIndexManager& FIndexes;
    std::vector<TIndexEntries> FEntries;
    std::size_t FCount = 0;
    std::size_t FRunBytes;       // the bound of the runs in memory
    std::size_t FMemoryBytes = 0;  // the bytes of the runs in memory
    std::size_t FEntryBytes = 0;   // the bytes of one record's entries (all indexes)
    bool FEncryptSpill;
    TSpillFile FSpill;
    int64_t FSpillEnd = 0;
};

}  // namespace ostra
