// orqBTreeBulkLoad: sorting the entries in bounded runs, merging them, and writing the pages of
// the tree level by level (see orqBTreeBulkLoad.h).
#include "engine/storage/orqBTreeBulkLoad.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/storage/orqBTree.h"
#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqFile.h"
#include "engine/storage/orqIndexDefs.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "engine/storage/orqKeyEntry.h"
#include "engine/storage/orqNode.h"

namespace ostra {

namespace {

constexpr char CCaller[] = "TBTreeBulkLoad.Build";
// The bytes written to a spilled run or read back from one at a time (rounded down to whole
// entries): large transfers cost the system less per byte.
constexpr size_t CRunPieceBytes = size_t(64) << 10;
// The merge reads each run in pieces that together take at most this much memory, but no less
// than CMinMergePieceBytes each: the number of runs grows with the entries, the memory must not.
constexpr size_t CMergeBytes = size_t(1) << 20;
constexpr size_t CMinMergePieceBytes = size_t(16) << 10;
// Entries of one chunk of the run in memory, and of the first (the chunks double up to the
// full size, so that a few entries take little memory).
constexpr size_t CChunkEntries = 16384;
constexpr size_t CFirstChunkEntries = 64;

// The sort number of a non-null double key value, 1 .. 2^63 + 1, in the order
// CompareFixedKeyValues gives: the value's bits made to order as unsigned numbers, halved so
// that 0 stays free for null (two values one unit apart may tie; the whole keys decide then).
// 0 and -0 compare equal and get one number; every NaN sorts after every other double and ties
// with every NaN.
uint64_t DoublePrefix(const uint8_t* Value) {
    uint64_t bits;
    std::memcpy(&bits, Value, 8);
    constexpr uint64_t Sign = uint64_t(1) << 63;
    double d;
    std::memcpy(&d, Value, 8);
    if (std::isnan(d)) return Sign + 1;
    if (d == 0) bits = 0;
    bits = (bits & Sign) ? ~bits : bits | Sign;
    return (bits >> 1) + 1;
}

}  // namespace

// Writes the pages of the tree from entries given in key order. Each level has one page open
// (in memory, not yet written); a page that has no room left is written when the next entry of
// its level arrives, and its first key, address and record count become an entry of the level
// above. At the end every level's open page is written the same way, except the one left alone
// at the top, which becomes the root page.
class TBTreeBulkLoad::TPageWriter {
public:
    TPageWriter(TBTree& Tree, bool& Duplicate)
        : FTree(Tree),
          FDuplicate(Duplicate),
          FIO(*Tree.IOInterface()),
          FPageSize(Tree.PageSize()),
          FKeySize(size_t(Tree.MaximumKeySize())),
          // A stored page keeps room for one entry more (TNode::CheckNodeFull).
          FCapacity((FPageSize - C_NODEHEADERSIZE - FKeySize - 1) / FKeySize) {
        if (FCapacity < 2) OrqDatabaseError(8581, CCaller, "Key too large for a page", nullptr);
    }

    // Adds the next leaf entry (in key order); Greater: the caller knows it sorts after the one
    // added before.
    void AddLeafEntry(const uint8_t* Entry, bool Greater) {
        if (FPrevious.empty()) {
            FPrevious.resize(FKeySize);
        } else if (!Greater && FTree.CompareKeys(0, nullptr, nullptr, FPrevious.data(), Entry) >= 0) {
            FDuplicate = true;
            OrqDatabaseError(8581, CCaller, "Duplicate key in bulk load", nullptr);
        }
        std::memcpy(FPrevious.data(), Entry, FKeySize);
        AddEntry(0, Entry, 1);
    }
    // The leaf entry added last (null before the first).
    const uint8_t* Previous() const { return FPrevious.empty() ? nullptr : FPrevious.data(); }

    // Hands every leaf entry added so far to Entry, in the order added, and gives the pages
    // written back to the storage: the writer is empty again.
    template <class F>
    void TakeBack(F&& Entry) {
        std::vector<uint8_t> page(FPageSize);
        for (const uint32_t leaf : FLeaves) {
            FIO.ReadBlock(leaf, FPageSize, page.data());
            const size_t used = Load32(page.data() + C_NODEUSEDOFFSET);
            for (size_t at = 0; at + FKeySize <= used; at += FKeySize) Entry(page.data() + C_NODEHEADERSIZE + at);
        }
        if (!FLevels.empty()) {
            const TLevel& open = FLevels.front();
            for (size_t e = 0; e < open.Entries; ++e) Entry(open.Page.data() + C_NODEHEADERSIZE + e * FKeySize);
        }
        for (const std::vector<uint32_t>* pages : {&FLeaves, &FInner})
            for (const uint32_t address : *pages) FIO.ReleaseBlock(address, FPageSize);
        FLeaves.clear();
        FInner.clear();
        FLevels.clear();
        FPrevious.clear();
    }

    // Writes what is left open; returns the tree's depth (1 for no entries: the root stays an
    // empty leaf).
    uint32_t Finish() {
        for (size_t level = 0; level < FLevels.size(); ++level) {
            TLevel& open = FLevels[level];
            if (level + 1 == FLevels.size() && !open.Written) {
                WritePage(level, FTree.Root());
                return uint32_t(level + 1);
            }
            FlushPage(level);
        }
        return 1;
    }

private:
    struct TLevel {
        std::vector<uint8_t> Page;  // the open page
        size_t Entries = 0;
        uint64_t Records = 0;       // the records below its entries
        bool Written = false;       // a page of this level was written already
        uint32_t LastLeaf = 0;      // leaves: the address of the last leaf written
    };

    void AddEntry(size_t Level, const uint8_t* Entry, uint64_t Records) {
        if (Level == FLevels.size()) {
            FLevels.emplace_back();
            TLevel& level = FLevels.back();
            level.Page.assign(FPageSize, 0);
            Store32(level.Page.data() + C_NODETYPEOFFSET, Level == 0 ? ntLeaf : ntNode);
        }
        if (FLevels[Level].Entries == FCapacity) FlushPage(Level);
        TLevel& level = FLevels[Level];
        uint8_t* slot = level.Page.data() + C_NODEHEADERSIZE + level.Entries * FKeySize;
        std::memcpy(slot, Entry, FKeySize);
        if (Level == 0) {
            const uint16_t size = uint16_t(FKeySize);
            std::memcpy(slot + C_KEYSIZEOFFSET, &size, 2);
            Store32(slot + C_KEYCOUNTOFFSET, 0);
        }
        ++level.Entries;
        level.Records += Records;
    }

    // Writes the open page of Level to a new page, hands its entry to the level above and opens
    // the level's next page.
    void FlushPage(size_t Level) {
        const uint32_t address = WritePage(Level, 0);
        TLevel& level = FLevels[Level];
        std::vector<uint8_t> parent(level.Page.begin() + C_NODEHEADERSIZE, level.Page.begin() + C_NODEHEADERSIZE + FKeySize);
        if (level.Records > UINT32_MAX) OrqDatabaseError(8581, CCaller, "Too many records below a page", nullptr);
        Store32(parent.data() + C_KEYADDROFFSET, address);
        Store32(parent.data() + C_KEYCOUNTOFFSET, uint32_t(level.Records));
        const uint64_t records = level.Records;
        level.Written = true;
        level.Entries = 0;
        level.Records = 0;
        std::fill(level.Page.begin() + C_NODEHEADERSIZE, level.Page.end(), 0);
        AddEntry(Level + 1, parent.data(), records);
    }

    // Writes the open page of Level at Address, or at a new address when Address is 0; a leaf is
    // linked to the leaf written before it. Returns the page's address.
    uint32_t WritePage(size_t Level, uint32_t Address) {
        TLevel& level = FLevels[Level];
        uint8_t* page = level.Page.data();
        Store32(page + C_NODEUSEDOFFSET, uint32_t(level.Entries * FKeySize));
        Store32(page + C_NODENEXTOFFSET, 0);
        Store32(page + C_NODEPRIOROFFSET, Level == 0 ? level.LastLeaf : 0);
        if (Address == 0) {
            Address = FIO.AllocateNewAddress(FPageSize, page);
            if (Address == 0) OrqDatabaseError(8581, CCaller, "Invalid page address", nullptr);
            (Level == 0 ? FLeaves : FInner).push_back(Address);
        } else {
            FIO.WriteBlock(Address, FPageSize, page);
        }
        if (Level == 0) {
            if (level.LastLeaf != 0) {
                // The leaf before learns its next one.
                uint8_t header[C_NODEHEADERSIZE];
                FIO.ReadBlockHeader(level.LastLeaf, C_NODEHEADERSIZE, header);
                Store32(header + C_NODENEXTOFFSET, Address);
                FIO.WriteBlockHeader(level.LastLeaf, C_NODEHEADERSIZE, header);
            }
            level.LastLeaf = Address;
        }
        return Address;
    }

    TBTree& FTree;
    bool& FDuplicate;
    TBaseIOInterface& FIO;
    uint32_t FPageSize;
    size_t FKeySize;
    size_t FCapacity;
    std::vector<TLevel> FLevels;
    std::vector<uint8_t> FPrevious;  // the last leaf entry added
    // The pages written at new addresses: the leaves in key order, and the pages above them.
    std::vector<uint32_t> FLeaves, FInner;
};

bool TBTreeBulkLoad::CanLoad(TBTree& Tree) {
    if (!Tree.IsOpen() || !Tree.IOInterface() || Tree.Root() == 0 || Tree.Depth() != 1) return false;
    uint8_t header[C_NODEHEADERSIZE];
    Tree.IOInterface()->ReadBlockHeader(Tree.Root(), C_NODEHEADERSIZE, header);
    return Load32(header + C_NODEUSEDOFFSET) == 0 && Load32(header + C_NODETYPEOFFSET) != ntNode;
}

TKeySortPrefix::TKeySortPrefix(const TBTree& Tree) : FKeySize(size_t(Tree.MaximumKeySize())) {
    const TKeyFields& fields = Tree.KeyFields();
    if (fields.Count() > 0) {
        const TKeyFieldItem& first = *fields.GetIndex(0);
        const TFieldType type = first.DataType();
        const bool integer = type == ftSmallint || type == ftWord || type == ftInteger || type == ftAutoInc;
        FPrefixOffset = size_t(C_KEYHEADERSIZE + fields.DataOffset());
        if (integer && first.FieldSize() >= FixedValueSize(type) && FPrefixOffset + 4 <= FKeySize) {
            FPrefixType = type;
        } else if (FixedValueSize(type) == 8 && type != ftBCD && first.FieldSize() >= 8 && FPrefixOffset + 8 <= FKeySize) {
            FPrefixType = type;  // a double (numbers, currency, dates and times)
        } else if (type == ftString && FPrefixOffset + 2 <= FKeySize &&
                   (FStringPrefix = DBStringSortPrefixOf(Tree.DBStringCompare())) != nullptr) {
            FPrefixType = type;
            FPrefixCaseInsensitive = first.CaseInsensitive();
        }
        FPrefixDescending = first.Descending();
    }
}

TBTreeBulkLoad::TBTreeBulkLoad(TBTree& Tree, size_t RunBytes, size_t PayloadSize, bool EncryptRuns,
                               std::shared_ptr<TSortSpace> SortSpace)
    : FTree(Tree),
      FKeySize(size_t(Tree.MaximumKeySize())),
      FPayloadSize(PayloadSize),
      FEntrySize(FKeySize + PayloadSize),
      FRunBytes(std::max(RunBytes, FEntrySize)),
      FEncryptRuns(EncryptRuns || (Tree.IOInterface() &&
                                   (Tree.IOInterface()->AccessFlags() & (OrqAccessXOR | OrqAccessBlowfish)) != 0)),
      FPrefix(Tree),
      // Whole entries per chunk; a run of a few entries takes no more than it needs.
      FChunkBytes(std::min(FRunBytes, CChunkEntries * FEntrySize) / FEntrySize * FEntrySize),
      FFirstChunkBytes(std::min(FChunkBytes, CFirstChunkEntries * FEntrySize)),
      FSorted(SortSpace ? std::move(SortSpace) : std::make_shared<TSortSpace>()) {
    if (!CanLoad(Tree)) OrqDatabaseError(8581, "TBTreeBulkLoad", "The tree must be open and empty", nullptr);
    // Ties of the first key field (ORDER BY amount, id: many rows share an amount) are broken by
    // the second field's number where both are fixed-size numbers (their null bits in the first
    // byte of null bits).
    const TKeyFields& fields = Tree.KeyFields();
    if (fields.Count() >= 2 && fields.Count() <= 8) {
        const TKeyFieldItem& first = *fields.GetIndex(0);
        const TKeyFieldItem& second = *fields.GetIndex(1);
        const TFieldType type = second.DataType();
        const bool integer = type == ftSmallint || type == ftWord || type == ftInteger || type == ftAutoInc;
        const bool number = integer || (FixedValueSize(type) == 8 && type != ftBCD);
        const size_t firstSize = size_t(FixedValueSize(first.DataType()));
        const size_t offset = size_t(C_KEYHEADERSIZE + fields.DataOffset());
        // A first field of text ties where both values hold the same bytes (any collation calls
        // them equal); the second value follows the first's length and bytes.
        const bool text = IsStringKeyType(first.DataType());
        if (number && (text || (firstSize > 0 && first.FieldSize() >= int(firstSize))) &&
            second.FieldSize() >= FixedValueSize(type) && offset + firstSize + size_t(FixedValueSize(type)) <= FKeySize) {
            FTieFirstSize = text ? 0 : firstSize;
            FTieFirstText = text;
            FTieOffset = offset;
            FTieSecondType = type;
            FTieSecondSize = size_t(FixedValueSize(type));
            FTieSecondDescending = second.Descending();
        }
    }
    // Entries without a payload of a tree in memory go to its pages while they come in key
    // order (a page holds at least two entries, else Build refuses the key).
    const uint32_t pageSize = Tree.PageSize();
    if (PayloadSize == 0 && Tree.IOInterface()->IOMode() == iomMemory && pageSize > C_NODEHEADERSIZE + FKeySize + 1 &&
        (pageSize - C_NODEHEADERSIZE - FKeySize - 1) / FKeySize >= 2) {
        FStream = std::make_unique<TPageWriter>(FTree, FDuplicate);
        FStreamLast.resize(FKeySize);
    }
}

TBTreeBulkLoad::~TBTreeBulkLoad() = default;

void TBTreeBulkLoad::Add(const uint8_t* Entry, const uint8_t* Payload) {
    if (FStream) {
        // Greater than the entry before: its prefix is larger, or the prefixes tie and the
        // whole keys say so.
        const uint64_t prefix = SortPrefix(Entry, 0);
        if (FCount == 0 || prefix > FStreamPrefix ||
            (prefix == FStreamPrefix && Less(FStreamLast.data(), Entry))) {
            FStream->AddLeafEntry(Entry, true);
            std::memcpy(FStreamLast.data(), Entry, FKeySize);
            FStreamPrefix = prefix;
            ++FCount;
            return;
        }
        StopStreaming();
    }
    AddToRun(Entry, Payload);
    ++FCount;
}

void TBTreeBulkLoad::StopStreaming() {
    const std::unique_ptr<TPageWriter> stream = std::move(FStream);
    stream->TakeBack([this](const uint8_t* Entry) {
        AddToRun(Entry, nullptr);
        SpillIfFull();
    });
}

void TBTreeBulkLoad::AddToRun(const uint8_t* Entry, const uint8_t* Payload) {
    if (FFillChunk < FChunks.size() && FFillAt == ChunkBytes(FFillChunk)) {
        ++FFillChunk;
        FFillAt = 0;
    }
    if (FFillChunk == FChunks.size()) FChunks.emplace_back(ChunkBytes(FFillChunk));
    uint8_t* at = FChunks[FFillChunk].Data() + FFillAt;
    std::memcpy(at, Entry, FKeySize);
    if (FPayloadSize > 0) {
        if (Payload)
            std::memcpy(at + FKeySize, Payload, FPayloadSize);
        else
            std::memset(at + FKeySize, 0, FPayloadSize);
    }
    FFillAt += FEntrySize;
    FRunSize += FEntrySize;
}

size_t TBTreeBulkLoad::ChunkBytes(size_t Chunk) const {
    return Chunk >= 32 ? FChunkBytes : std::min(FChunkBytes, FFirstChunkBytes << Chunk);
}

template <class F>
void TBTreeBulkLoad::ForEachEntry(F&& Visit) const {
    size_t left = FRunSize;
    for (size_t chunk = 0; left > 0; ++chunk) {
        const size_t bytes = std::min(ChunkBytes(chunk), left);
        const uint8_t* data = FChunks[chunk].Data();
        for (size_t at = 0; at < bytes; at += FEntrySize) Visit(data + at);
        left -= bytes;
    }
}

bool TBTreeBulkLoad::Less(const uint8_t* A, const uint8_t* B) const {
    return FTree.CompareKeys(0, nullptr, nullptr, A, B) < 0;
}

inline uint64_t TBTreeBulkLoad::TieNumber(const uint8_t* Value, uint8_t Nulls) const {
    uint64_t n = 0;
    if (Nulls & 64u) {
        if (FTieSecondSize == 8) {
            n = DoublePrefix(Value);
        } else {
            const int64_t v = FTieSecondType == ftSmallint ? int64_t(int16_t(Load16(Value)))
                              : FTieSecondType == ftWord   ? int64_t(Load16(Value))
                                                           : int64_t(int32_t(Load32(Value)));
            n = (uint64_t(1) << 32) + uint64_t(v + (int64_t(1) << 31));
        }
    }
    // A descending field reverses its whole order, nulls included.
    return FTieSecondDescending ? ~n : n;
}

bool TBTreeBulkLoad::TieLess(const uint8_t* A, const uint8_t* B) const {
    // Entries that tie come by the million in a sort or a merge: this is their inner loop.
    if (FTieSecondSize > 0) {
        // The first field's null bit is 128, the second's 64 (orqKeyEntry.h).
        const uint8_t nullsA = A[C_KEYHEADERSIZE], nullsB = B[C_KEYHEADERSIZE];
        if (((nullsA ^ nullsB) & 128u) == 0) {
            // The bytes of the first value (its length first for text) when both entries hold
            // the same ones; the second value follows them without a gap.
            size_t firstBytes = 0;
            bool same = true;
            if (nullsA & 128u) {
                const uint8_t* a = A + FTieOffset;
                const uint8_t* b = B + FTieOffset;
                if (FTieFirstText) {
                    const size_t len = Load16(a);
                    firstBytes = 2 + len;
                    same = len == Load16(b) && FTieOffset + firstBytes + FTieSecondSize <= FKeySize;
                    for (size_t i = 2; same && i < firstBytes; ++i) same = a[i] == b[i];
                } else {
                    firstBytes = FTieFirstSize;
                    switch (FTieFirstSize) {
                        case 8: same = Load64(a) == Load64(b); break;
                        case 4: same = Load32(a) == Load32(b); break;
                        case 2: same = Load16(a) == Load16(b); break;
                        default: same = std::memcmp(a, b, FTieFirstSize) == 0;
                    }
                }
            }
            if (same) {
                const uint64_t a = TieNumber(A + FTieOffset + firstBytes, nullsA);
                const uint64_t b = TieNumber(B + FTieOffset + firstBytes, nullsB);
                if (a != b) return a < b;
            }
        }
    }
    return Less(A, B);
}

bool TKeySortPrefix::FirstString(const uint8_t* Entry, const uint8_t*& Value, size_t& Len) const {
    if (!(Entry[C_KEYHEADERSIZE] & 128u)) return false;
    // Entries come from the key encoders, which keep a value inside the entry; the cut only
    // keeps a damaged length from reading past it (the whole-key compare refuses such entries).
    Len = std::min<size_t>(Load16(Entry + FPrefixOffset), FKeySize - FPrefixOffset - 2);
    Value = Entry + FPrefixOffset + 2;
    return true;
}

size_t TBTreeBulkLoad::CommonBytes(std::string& First) const {
    if (!FPrefix.OfString()) return 0;
    const uint8_t* first = nullptr;
    size_t common = 0;
    ForEachEntry([&](const uint8_t* Entry) {
        const uint8_t* value;
        size_t len;
        if (!FPrefix.FirstString(Entry, value, len)) return;
        if (!first) {
            first = value;
            common = len;
            return;
        }
        common = std::min(common, len);
        if (std::memcmp(value, first, common) == 0) return;
        size_t k = 0;
        while (value[k] == first[k]) ++k;
        common = k;
    });
    if (!first) return 0;
    // A zero byte ends a compare under soASCII: the bytes after it are not left out.
    common = size_t(std::find(first, first + common, 0) - first);
    First.assign(reinterpret_cast<const char*>(first), common);
    return common;
}

uint64_t TKeySortPrefix::Of(const uint8_t* Entry, size_t Skip) const {
    if (FPrefixType == 0) return 0;
    // A null value sorts before every value (CompareKeys step 2): 0, values above it. A string
    // whose prefix is 0 as well ties with it, and the whole keys decide.
    uint64_t prefix = 0;
    if (FStringPrefix) {
        const uint8_t* value;
        size_t len;
        if (FirstString(Entry, value, len))
            prefix = FStringPrefix(reinterpret_cast<const char*>(value) + Skip, int(len - Skip), FPrefixCaseInsensitive);
    } else if (Entry[C_KEYHEADERSIZE] & 128u) {
        const uint8_t* value = Entry + FPrefixOffset;
        if (FixedValueSize(TFieldType(FPrefixType)) == 8) {
            prefix = DoublePrefix(value);
            return FPrefixDescending ? ~prefix : prefix;
        }
        int64_t v;
        switch (FPrefixType) {
            case ftSmallint: {
                int16_t x;
                std::memcpy(&x, value, 2);
                v = x;
                break;
            }
            case ftWord: {
                uint16_t x;
                std::memcpy(&x, value, 2);
                v = x;
                break;
            }
            default: {
                int32_t x;
                std::memcpy(&x, value, 4);
                v = x;
            }
        }
        prefix = (uint64_t(1) << 32) + uint64_t(v + (int64_t(1) << 31));
    }
    // A descending field reverses the whole order of the field, nulls included.
    return FPrefixDescending ? ~prefix : prefix;
}

const TBTreeBulkLoad::TSortSpace& TBTreeBulkLoad::SortedRun(size_t Skip) {
    TSortSpace& keyed = *FSorted;
    keyed.clear();
    keyed.reserve(FRunSize / FEntrySize);
    ForEachEntry([&](const uint8_t* Entry) { keyed.emplace_back(SortPrefix(Entry, Skip), Entry); });
    const auto less = [this](const auto& A, const auto& B) {
        return A.first != B.first ? A.first < B.first : TieLess(A.second, B.second);
    };
    // Entries added in key order (the logical numbers of a result without an order) are left
    // as they are: the check stops at the first entry out of order.
    if (std::is_sorted(keyed.begin(), keyed.end(), less)) return keyed;
    // By the numbers alone first, entries that tie kept in the order they came: that needs no
    // look at the entries. Then each stretch of tied numbers is put in key order, which it mostly
    // is already: entries of one first value come in the order of their logical numbers when
    // the records were added one after another (a copy, a rebuild), so the check of each pair
    // of neighbours is all it costs.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    const auto tieLess = [this](const auto& A, const auto& B) { return TieLess(A.second, B.second); };
    for (auto at = keyed.begin(); at != keyed.end();) {
        auto end = at + 1;
        while (end != keyed.end() && end->first == at->first) ++end;
        if (end - at > 1 && !std::is_sorted(at, end, tieLess)) std::sort(at, end, tieLess);
        at = end;
    }
    return keyed;
}

void TBTreeBulkLoad::SpillIfFull() {
    if (FRunSize >= FRunBytes) Spill();
}

void TBTreeBulkLoad::Spill() {
    static constexpr char Caller[] = "TBTreeBulkLoad.SpillIfFull";
    if (!FSpill.IsOpen() && !FSpill.Open(".ostra-sort-", FEncryptRuns))
        OrqDatabaseError(8459, Caller, std::strerror(errno), nullptr);
    TRun run;
    run.Start = FRuns.empty() ? 0 : FRuns.back().Start + FRuns.back().Bytes;
    std::string first;
    const size_t common = CommonBytes(first);
    std::vector<uint8_t> piece(std::max(CRunPieceBytes / FEntrySize, size_t(1)) * FEntrySize);
    size_t filled = 0;
    auto write = [&] {
        if (filled > 0 && !FSpill.WritePiece(run.Start + run.Bytes, piece.data(), filled))
            OrqDatabaseError(9218, Caller, std::strerror(errno), nullptr);
        run.Bytes += int64_t(filled);
        filled = 0;
    };
    for (const auto& [prefix, entry] : SortedRun(common)) {
        if (filled == piece.size()) write();
        std::memcpy(piece.data() + filled, entry, FEntrySize);
        filled += FEntrySize;
    }
    write();
    FRuns.push_back(run);
    FSpilledCommon.emplace_back(common, std::move(first));
    // The chunks stay for the next run.
    FRunSize = FFillChunk = FFillAt = 0;
}

size_t TBTreeBulkLoad::ReadRun(const TRun& Run, int64_t& Position, std::vector<uint8_t>& Buffer) {
    if (Buffer.empty()) {
        const size_t piece = std::clamp(CMergeBytes / std::max<size_t>(FRuns.size(), 1), CMinMergePieceBytes, CRunPieceBytes);
        Buffer.resize(std::max(piece / FEntrySize, size_t(1)) * FEntrySize);
    }
    const size_t bytes = size_t(std::min<int64_t>(int64_t(Buffer.size()), Run.Bytes - Position));
    // The run's size is known: a piece read short is as wrong as one that failed.
    if (bytes > 0 && FSpill.Read(Run.Start + Position, Buffer.data(), bytes) != int64_t(bytes))
        OrqDatabaseError(11108, CCaller, "A sorted run could not be read back", nullptr);
    Position += int64_t(bytes);
    return bytes;
}

void TBTreeBulkLoad::SpillLastRun() {
    if (FRuns.empty() || FStream) return;
    if (FRunSize > 0) Spill();
    FChunks.clear();
    FChunks.shrink_to_fit();
    TSortSpace().swap(*FSorted);
}

uint32_t TBTreeBulkLoad::Build(const TVisit& Visit) {
    if (FBuilt) OrqDatabaseError(8581, CCaller, "The tree was built already", nullptr);
    FBuilt = true;
    // A visit sees the entries as they are written: those written already go through the sort.
    if (FStream && Visit) StopStreaming();
    // The root page is written anew: no node may keep its old content.
    FTree.InvalidateInternalBuffers();
    if (FStream) {
        const std::unique_ptr<TPageWriter> stream = std::move(FStream);
        return stream->Finish();
    }
    TPageWriter writer(FTree, FDuplicate);
    // Merging anyway, the last run goes to a file too, and its memory is given back before the
    // pages are made.
    SpillLastRun();
    std::string first;
    size_t common = CommonBytes(first);
    const TSortSpace& memory = SortedRun(common);
    // A prefix above the one of the entry before shows the entry to sort after it, as does a
    // tie that TieLess decides (mostly from the numbers of the first two key fields).
    uint64_t lastPrefix = 0;
    bool any = false;
    auto add = [&](const uint8_t* Entry, uint64_t Prefix) {
        // The run in memory and the read buffers are this object's own memory.
        if (Visit) Visit(const_cast<uint8_t*>(Entry), FPayloadSize > 0 ? Entry + FKeySize : nullptr);
        writer.AddLeafEntry(Entry, any && (Prefix > lastPrefix || (Prefix == lastPrefix && TieLess(writer.Previous(), Entry))));
        lastPrefix = Prefix;
        any = true;
    };
    if (FRuns.empty()) {
        for (const auto& [prefix, entry] : memory) add(entry, prefix);
        return writer.Finish();
    }
    // The bytes that the string values of every run begin with: what each run's values share
    // with the first value of the run, cut to what those first values share (a run without a
    // string value counts as sharing none).
    std::vector<std::pair<size_t, std::string>> runs = FSpilledCommon;
    if (FRunSize > 0) runs.emplace_back(common, first);
    common = runs.front().first;
    for (const auto& [runCommon, runFirst] : runs) {
        common = std::min(common, runCommon);
        const std::string& base = runs.front().second;
        common = size_t(std::mismatch(base.begin(), base.begin() + common, runFirst.begin()).first - base.begin());
    }

    // A k-way merge: one buffered reader per spilled run and the run in memory, the smallest
    // head taken first (ties cannot happen between distinct entries; equal ones are refused).
    struct TSource {
        const TRun* Run = nullptr;       // null: the run in memory
        int64_t Read = 0;                // the bytes of the run read so far
        std::vector<uint8_t> Buffer;
        size_t Pos = 0, End = 0;         // bytes of Buffer (file) or entries of the memory run
        uint64_t Prefix = 0;             // the head's SortPrefix under the common bytes of all runs
    };
    std::vector<TSource> sources(FRuns.size() + 1);
    auto head = [&](const TSource& Source) {
        return Source.Run ? Source.Buffer.data() + Source.Pos : memory[Source.Pos].second;
    };
    // Moves Source to its next entry (the first when Advance is false); False when it has none.
    auto move = [&](TSource& Source, bool Advance) {
        if (!Source.Run) {
            if (Advance) ++Source.Pos;
            return Source.Pos < memory.size();
        }
        if (Advance) Source.Pos += FEntrySize;
        if (Source.Pos < Source.End) return true;
        Source.End = ReadRun(*Source.Run, Source.Read, Source.Buffer);
        Source.Pos = 0;
        return Source.End > 0;
    };
    auto fill = [&](TSource& Source, bool Advance) {
        if (!move(Source, Advance)) return false;
        Source.Prefix = SortPrefix(head(Source), common);
        return true;
    };
    auto later = [&](size_t A, size_t B) {
        const TSource &a = sources[A], &b = sources[B];
        return a.Prefix != b.Prefix ? a.Prefix > b.Prefix : TieLess(head(b), head(a));
    };
    // A heap of the sources with a head, the smallest head on top; the source taken from stays on
    // top with its next head and sinks once (a pop and a push would move it twice).
    std::vector<size_t> heap;
    for (size_t i = 0; i < sources.size(); ++i) {
        TSource& source = sources[i];
        if (i < FRuns.size()) source.Run = &FRuns[i];
        if (fill(source, false)) heap.push_back(i);
    }
    std::make_heap(heap.begin(), heap.end(), later);
    auto sink = [&] {
        const size_t count = heap.size();
        size_t at = 0;
        for (;;) {
            size_t least = at;
            for (const size_t child : {2 * at + 1, 2 * at + 2})
                if (child < count && later(heap[least], heap[child])) least = child;
            if (least == at) return;
            std::swap(heap[at], heap[least]);
            at = least;
        }
    };
    while (!heap.empty()) {
        const size_t i = heap.front();
        add(head(sources[i]), sources[i].Prefix);
        if (!fill(sources[i], true)) {
            heap.front() = heap.back();
            heap.pop_back();
        }
        sink();
    }
    FRuns.clear();
    FSpill.Close();
    return writer.Finish();
}

}  // namespace ostra
