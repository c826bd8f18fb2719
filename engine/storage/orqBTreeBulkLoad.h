// orqBTreeBulkLoad: TBTreeBulkLoad, which fills an empty B+-tree (orqBTree.h) bottom-up from
// leaf entries given in any order, instead of one insert per entry.
//
// The entries are sorted in runs of bounded memory: a run that reaches its limit is sorted and
// written to a temporary file, and the runs are merged at the end (the last run written as well,
// its memory given back first), so the memory stays bounded whatever the number of entries. The
// sort and the merge order entries by a number made from their first key field (an integer, a
// double, or the first weights of a string in the tree's collation after the bytes that every string of
// the runs begins with) and compare whole keys only where those numbers tie. The sorted entries are then written as pages left to right:
// every leaf as full as the tree leaves a page (room for one entry more), linked to its
// neighbours, and above the leaves each level from the first keys and record counts of the level
// below, one page open per level. The page left alone at the top is written into the tree's
// root page, whose address never changes. Entries compare exactly as the tree compares them
// (TBTree::CompareKeys over every key field), so the tree holds its entries in the order one
// insert after another would give, and every stored invariant of orqBTree.h holds.
//
// An entry may carry a payload of a fixed size after its key (a record placed in key order by
// the caller): it goes through the sort and the runs with its key and is handed to the caller,
// entry by entry in key order, as the leaves are written. Runs are written and read back in
// pieces of 64 KiB, one after another into one spill file of the load (orqSpillFile.h: anonymous,
// gone with the process; opened at the first spill). The runs of a tree whose pages are
// encrypted, or of entries the caller says come from encrypted data, are encrypted under a
// random key of the file held only in memory: keys and records of an encrypted table never lie
// on the disk readable.
//
// Entries without a payload of a tree in memory (a query result's) that come in key order (the
// logical numbers of a result without an order) are written to the tree's pages as they come:
// no run, no sort, no file. The first entry out of order ends that: the entries written are read
// back from their leaves into the run, their pages given back to the storage, and the load goes
// on as above. A load abandoned while writing leaves its pages allocated in the storage until
// it is emptied; a tree on disk is never written before Build (a commit between would keep pages
// no tree holds).
//
// States: streaming (entries in key order so far) -> collecting (Add, SpillIfFull) -> Build
// (once) -> built. Invariants while streaming: no run in memory or spilled; every entry added
// lies in a leaf written or the writer's open leaf, in key order; the root is untouched. While
// collecting: the run in memory holds whole entries of MaximumKeySize bytes and their payloads;
// every spilled run is sorted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/orqCommon.h"
#include "engine/storage/orqSpillFile.h"
#include "platform/Memory.h"

namespace ostra {

class TBTree;

// A number per key entry of one tree that orders entries as their first key field does: an
// entry with the smaller number sorts first, and equal numbers say nothing (0 for every entry
// when that field is neither a number nor a string of a collation with a sort prefix). Sorts
// of many entries compare it first and whole keys only on a tie.
class TKeySortPrefix {
public:
    explicit TKeySortPrefix(const TBTree& Tree);
    // The number of Entry (MaximumKeySize bytes). Skip: the bytes that every string value among
    // the entries compared begins with (none of them zero), left out of a string's prefix.
    uint64_t Of(const uint8_t* Entry, size_t Skip = 0) const;
    // The string value of the first key field of Entry (false when it is null).
    bool FirstString(const uint8_t* Entry, const uint8_t*& Value, size_t& Len) const;
    // The first key field is a string with a sort prefix.
    bool OfString() const { return FStringPrefix != nullptr; }
    // The number orders anything (the first key field is an integer or such a string).
    bool Orders() const { return FPrefixType != 0; }

private:
    size_t FKeySize;
    int FPrefixType = 0;        // the first key field's type when the number can order it, else 0
                                // (an integer, a double or a string)
    bool FPrefixDescending = false;
    TDBStringSortPrefix FStringPrefix = nullptr;  // a string first field: its collation's prefix
    bool FPrefixCaseInsensitive = false;
    size_t FPrefixOffset = 0;   // where the first key field's value starts in an entry
};

// Builds one empty tree from its leaf entries.
class TBTreeBulkLoad {
public:
    // An entry and its payload (null without one). Build's visit may change the entry's address
    // field (the record's address).
    using TVisit = std::function<void(uint8_t* Entry, const uint8_t* Payload)>;

    // True when Tree is open and connected to its storage, with no entry (its root an empty leaf).
    static bool CanLoad(TBTree& Tree);
    // Where a run is sorted: its entries with their numbers. Loads that never sort at the same
    // time (the indexes of one copy, each given a record's key in turn) may share one, which
    // then holds one run's worth instead of one a load.
    using TSortSpace = std::vector<std::pair<uint64_t, const uint8_t*>>;

    // Tree: as CanLoad asks (8581 otherwise). RunBytes: the memory a run may take before it goes
    // to a temporary file (at least one entry). PayloadSize: the bytes each entry carries.
    // EncryptRuns: the entries come from encrypted data, so the spilled runs are encrypted (they
    // are anyway when the tree's storage encrypts its pages). SortSpace: shared with other
    // loads (a space of its own without one).
    TBTreeBulkLoad(TBTree& Tree, size_t RunBytes, size_t PayloadSize = 0, bool EncryptRuns = false,
                   std::shared_ptr<TSortSpace> SortSpace = nullptr);
    ~TBTreeBulkLoad();
    TBTreeBulkLoad(const TBTreeBulkLoad&) = delete;
    TBTreeBulkLoad& operator=(const TBTreeBulkLoad&) = delete;

    // Appends a copy of a leaf entry: MaximumKeySize bytes of a key entry whose address field
    // holds the record's address (its size and count fields are set here), and its payload
    // (PayloadSize bytes; null gives zeros).
    void Add(const uint8_t* Entry, const uint8_t* Payload = nullptr);
    // When the run in memory has reached RunBytes, sorts it and writes it to a temporary file.
    // A file that cannot be made or written: 8459 / 9218.
    void SpillIfFull();
    // When a run went to the temporary file, sends the run in memory after it and gives its
    // memory back (Build does so at its start): loads built one after another then hold no runs
    // in memory while the first writes its pages.
    void SpillLastRun();
    // Sorts and merges the entries and writes the tree's pages; returns the tree's new depth,
    // which the caller stores where the tree keeps its Depth (the root stays where it is); the
    // tree's nodes forget their pages. Visit (when given) sees every entry in key order with its
    // payload, before the entry goes to its leaf (with the address Visit leaves in it). Two entries equal over every key field: 8581
    // "Duplicate key in bulk load", and FoundDuplicate() is true. Once only.
    uint32_t Build(const TVisit& Visit = {});

    size_t Count() const { return FCount; }
    // Build failed on two entries equal over every key field (the keys of a unique index that
    // repeat; the keys of other indexes end in the record's logical number, which tells them apart).
    bool FoundDuplicate() const { return FDuplicate; }
    // The runs written to temporary files so far.
    size_t SpilledRuns() const { return FRuns.size(); }
    // Every entry so far came in key order and went to the tree's pages.
    bool Streaming() const { return FStream != nullptr; }
    // The spilled runs are encrypted.
    bool EncryptsRuns() const { return FEncryptRuns; }

private:
    // A sorted run in the spill file: where it starts and its bytes (whole entries).
    struct TRun {
        int64_t Start = 0;
        int64_t Bytes = 0;
    };
    class TPageWriter;

    // Sorts the run in memory and writes it to a temporary file (8459 / 9218 as SpillIfFull).
    void Spill();
    // Appends an entry and its payload to the run in memory.
    void AddToRun(const uint8_t* Entry, const uint8_t* Payload);
    // The entries written while streaming go to the run (spilled as it fills), their pages back
    // to the storage.
    void StopStreaming();
    // The run in memory as its entries (each with its SortPrefix leaving out Skip bytes), in key
    // order; kept in the sort space until the next sort of a load sharing it (every run reuses
    // its memory).
    const TSortSpace& SortedRun(size_t Skip);
    bool Less(const uint8_t* A, const uint8_t* B) const;
    // Less for two entries whose SortPrefix ties: when their first key fields hold the same
    // bytes (equal values) and the second is a number, its number decides where it differs;
    // else the whole keys.
    bool TieLess(const uint8_t* A, const uint8_t* B) const;
    // The order of the second key field's value at Value (Nulls: the entry's first byte of null
    // bits) as a number, for TieLess.
    uint64_t TieNumber(const uint8_t* Value, uint8_t Nulls) const;
    // The bytes of chunk Chunk of the run (whole entries).
    size_t ChunkBytes(size_t Chunk) const;
    // Calls Visit(entry) for every entry of the run in memory, in the order they were added.
    template <class F>
    void ForEachEntry(F&& Visit) const;
    // Reads the piece of a spilled run at Position into Buffer (whole entries; an empty Buffer
    // is sized first, smaller the more runs there are) and moves Position past it; its bytes, 0
    // at the end. 11108 when it cannot be read whole.
    size_t ReadRun(const TRun& Run, int64_t& Position, std::vector<uint8_t>& Buffer);
    // FPrefix.Of: the number the sort and the merge compare first.
    uint64_t SortPrefix(const uint8_t* Entry, size_t Skip) const { return FPrefix.Of(Entry, Skip); }
    // The bytes, none of them zero, that the first string values of every entry in the run in
    // memory begin with (0 when the first field is no string); the first such value in First.
    size_t CommonBytes(std::string& First) const;

    TBTree& FTree;
    size_t FKeySize;
    size_t FPayloadSize;
    size_t FEntrySize;  // the key and its payload
    size_t FRunBytes;
    bool FEncryptRuns;
    size_t FCount = 0;
    bool FBuilt = false;
    bool FDuplicate = false;
    TKeySortPrefix FPrefix;
    // The run in memory: entries (with their payloads) back to back in chunks that are never moved (a growing array
    // would copy the whole run again and again; large chunks are taken as whole pages at once):
    // chunk k holds ChunkBytes(k) bytes, the first FFirstChunkBytes and each next twice as many
    // up to FChunkBytes. The run's size in bytes, and where the next entry goes.
    std::vector<platform::TMemoryChunk> FChunks;
    size_t FChunkBytes;
    size_t FFirstChunkBytes;
    size_t FRunSize = 0;
    size_t FFillChunk = 0;
    size_t FFillAt = 0;
    std::shared_ptr<TSortSpace> FSorted;  // SortedRun's result
    TSpillFile FSpill;           // the runs spilled, back to back
    std::vector<TRun> FRuns;     // the sorted runs spilled, in the order written
    // Per spilled run: its CommonBytes and the first string value it gave them from, so that
    // the merge finds the bytes that every run begins with.
    std::vector<std::pair<size_t, std::string>> FSpilledCommon;
    // TieLess: the first key field's value size (0: text, or not usable and the whole keys
    // decide) and offset in an entry, and the type, size (0: TieLess not usable) and direction
    // of the second key field.
    size_t FTieFirstSize = 0;
    size_t FTieSecondSize = 0;
    bool FTieFirstText = false;  // the first key field is text: its length and bytes are compared
    size_t FTieOffset = 0;
    TFieldType FTieSecondType = ftUnknown;
    bool FTieSecondDescending = false;
    // While streaming: the writer of the tree's pages, the last entry added and its SortPrefix.
    std::unique_ptr<TPageWriter> FStream;
    std::vector<uint8_t> FStreamLast;
    uint64_t FStreamPrefix = 0;
};

}  // namespace ostra
