// orqBTree: the B+-tree's set-up, search keys, descent, positioning, insert and delete with
// their rebalancing, record numbers, range listing, read-ahead, hash fill and diagnostics.
#include "engine/storage/orqBTree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>

#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqCompoundList.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqHash.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "engine/storage/orqLogger.h"
#include "engine/storage/orqReadAheadBuffer.h"
#include "host/AnsiCodec.h"
#include "host/Exceptions.h"
#include "host/StringList.h"
#include "host/SysUtils.h"
#include "host/Variant.h"

namespace ostra {

namespace {

[[noreturn]] void TreeError(const char* Caller, const std::string& Text) {
    OrqDatabaseError(8581, Caller, Text, nullptr);
}

}  // namespace

TBTree::TBTree() = default;

TBTree::~TBTree() = default;

// ---------------------------------------------------------------------------------------------
// Set-up

void TBTree::RebuildFieldList() {
    if (FKeyFields.Count() > C_MAXOPTIMIZEDKEYFIELDS)
        TreeError("TBTree.SetMaximumKeySize", "Too many key fields");
    FFieldList.clear();
    FPlans.clear();
    for (int i = 0; i < FKeyFields.Count(); ++i) {
        const TKeyFieldItem* field = FKeyFields.GetIndex(i);
        FFieldList.push_back(field);
        const TFieldType type = field->DataType();
        FPlans.push_back({type, field->FieldSize(), IsStringKeyType(type), field->Descending(), IsKeyFieldType(type),
                          FixedValueSize(type) != 0 && field->FieldSize() >= FixedValueSize(type)});
    }
    // The first field's value, when not null, starts right after the null bits.
    FFirstFieldOffset = C_KEYHEADERSIZE + FKeyFields.DataOffset();
    // Without a string field every entry's values end at most here (all of them not null).
    FFixedValuesEnd = FFirstFieldOffset;
    for (const TKeyPlan& plan : FPlans)
        if (plan.IsString || plan.Size < 0) {
            FFixedValuesEnd = -1;
            break;
        } else {
            FFixedValuesEnd += plan.Size;
        }
    FFirstFieldFixed = !FPlans.empty() && FPlans[0].Fixed && FPlans[0].KeyType &&
                       FFirstFieldOffset + FixedValueSize(FPlans[0].Type) <= FMaximumKeySize;
    // Entries compare through the plans when every field is a string or a fixed-size value its
    // FieldSize holds, and the null bits fit the entry (else the general comparison decides,
    // and raises what it raises).
    FPlannedEntries = FMaximumKeySize > 0 && FFirstFieldOffset <= FMaximumKeySize &&
                      FKeyFields.Count() <= FKeyFields.DataOffset() * 8;
    for (const TKeyPlan& plan : FPlans)
        if (!plan.KeyType || !(plan.IsString || plan.Fixed)) FPlannedEntries = false;
    // Without a string field a walk over values that are all not null stays inside the entry.
    FFixedValuesInside = FFixedValuesEnd >= 0 && FFixedValuesEnd <= FMaximumKeySize;
}

void TBTree::SetMaximumKeySize(int Size) {
    Assert(Size > C_KEYHEADERSIZE && Size <= C_MAXKEYSIZE, "Invalid maximum key size");
    FMaximumKeySize = Size;
    FSearchKey.assign(Size + 1, 0);
    FSecondKey.assign(Size + 1, 0);
    FTempKey.assign(Size + 1, 0);
    FLent.assign(3 * std::size_t(Size), 0);
    RebuildFieldList();
    // The decoded keys pointed into the old buffers.
    FOptimizedKey = TOptimizedSearchKey();
    FRefreshKey = TOptimizedSearchKey();
    FInsertSearchValid = false;
    FCheckedPages.Clear();  // checked against another layout
    DropInnerPages();
    ClearCountPrefixes();
}

void TBTree::ConnectToIFace(TBaseIOInterface* IOInterface, uint32_t PageSize, uint32_t& Root,
                            uint32_t& Depth) {
    FIO = IOInterface;
    FPageSize = PageSize;
    FRoot = &Root;
    FDepth = &Depth;
    FCheckedPages.Clear();
    ClearCountPrefixes();
    DropInnerPages();
}

void TBTree::Open() {
    Close();
    FCheckedPages.Clear();  // the key fields may have changed since
    if (!FDBStringCompare) TreeError("TBTree.Open", "No sort order function assigned");
    Assert(FIO != nullptr && FRoot != nullptr && FDepth != nullptr, "BTree is not connected to a storage");
    Assert(FMaximumKeySize > 0, "MaxKeySize is 0");
    if (C_KEYHEADERSIZE + FKeyFields.DataOffset() > FMaximumKeySize ||
        FKeyFields.Count() > FKeyFields.DataOffset() * 8)
        TreeError("TBTree.Open", "KeyBuffers invalid");
    if (*FDepth > C_MAXTREEDEPTH)
        IndexCorrupt("TBTree.Open", Format("Index depth %u out of range", {*FDepth}));
    RebuildFieldList();
    // The path's nodes come with the first descent (InternalPrepareNodes): a statement opens
    // every index of its tables and searches few of them.
    FSpareNode = std::make_unique<TNode>();
    FSpareNode->Open(this, FIO, FPageSize);
}

void TBTree::Close() {
    FNodes.clear();
    FInsertPositions.clear();
    FSpareNode.reset();
    DropInnerPages();
    FLeafLent = false;
    FPathHeldAfterDelete = false;
    FPathValid = false;
    FNodesValid = false;
    FInsertSearchValid = false;
}

void TBTree::CheckOpenTree(const char* Caller) const {
    if (!FSpareNode) TreeError(Caller, "Index is not open");
    if (!FDBStringCompare) TreeError(Caller, "No sort order function assigned");
}

void TBTree::CreateTree() {
    Assert(FIO != nullptr && FRoot != nullptr && FDepth != nullptr, "BTree is not connected to a storage");
    if (!FSpareNode) {
        FSpareNode = std::make_unique<TNode>();
        FSpareNode->Open(this, FIO, FPageSize);
    }
    FNodes.clear();
    FInsertPositions.clear();
    DropInnerPages();
    auto node = std::make_unique<TNode>();
    node->Open(this, FIO, FPageSize);
    node->SetLeaf(ntLeaf);
    const uint32_t address = FIO->AllocateNewAddress(FPageSize, node->Buffer());
    if (address == 0) TreeError("TBTree.CreateTree", "Invalid page address");
    node->SetAddress(address);
    node->SetLeaf(ntLeaf);
    node->WriteNode();
    *FRoot = address;
    *FDepth = 1;
    FNodes.push_back(std::move(node));
    FInsertPositions.push_back(0);
    FComparisonFlags.clear();
    FPathHeldAfterDelete = false;
    FPathValid = false;
    FNodesValid = false;
    FInsertSearchValid = false;
}

void TBTree::CollectSubtree(uint32_t Address, uint32_t Level, uint32_t Depth, std::vector<uint32_t>& Pages,
                            std::unordered_set<uint32_t>& Seen) {
    if (!Seen.insert(Address).second)
        IndexCorrupt("TBTree.EmptyTree", Format("Index page %u is referenced twice", {Address}));
    Pages.push_back(Address);
    TNode node;
    node.Open(this, FIO, FPageSize);
    node.ReadNode(Address);
    if (node.CheckIsLeaf() != (Level + 1 == Depth))
        IndexCorrupt("TBTree.EmptyTree", Format("Index page %u lies at the wrong level", {Address}));
    if (node.CheckIsLeaf()) return;
    for (int p = 0; p < node.Used(); p += node.KeySize()) {
        const uint32_t child = node.EntryAddress(p);
        CheckChildAddress(child, "TBTree.EmptyTree");
        CollectSubtree(child, Level + 1, Depth, Pages, Seen);
    }
}

void TBTree::EmptyTree(bool DeleteIndex) {
    Assert(FIO != nullptr && FRoot != nullptr && FDepth != nullptr, "BTree is not connected to a storage");
    if (*FRoot == 0) return;
    if (*FDepth == 0 || *FDepth > C_MAXTREEDEPTH)
        IndexCorrupt("TBTree.EmptyTree", Format("Index depth %u out of range", {*FDepth}));
    // Every page is found and checked before the first one is released, so a damaged tree
    // cannot make a page go back to the storage twice.
    std::vector<uint32_t> pages;
    std::unordered_set<uint32_t> seen;
    CollectSubtree(*FRoot, 0, *FDepth, pages, seen);
    for (uint32_t page : pages) FIO->ReleaseBlock(page, FPageSize);
    Close();
    if (DeleteIndex) {
        *FRoot = 0;
        *FDepth = 0;
    } else {
        CreateTree();
    }
    FPathValid = false;
    FNodesValid = false;
}

void TBTree::InvalidateInternalBuffers() {
    // The nodes keep their pages' content: a page read again under the same stamp is taken back.
    for (auto& node : FNodes) node->Forget();
    for (auto& node : FInnerPages)
        if (node) node->Forget();
    if (FSpareNode) FSpareNode->SetAddress(0);
    FLeafLent = false;
    FPathHeldAfterDelete = false;
    FPathValid = false;
    FNodesValid = false;
    FInsertSearchValid = false;
}

// ---------------------------------------------------------------------------------------------
// Search keys

void TBTree::DecodeSearchKey() {
    FOptimizedKey.SetDataFromKeyBuf(FKeyFields, &FComparisonFlags, FSearchKey.data(), FMaximumKeySize);
    FInsertSearchValid = false;
}

void TBTree::ConstructKeyBufFromRecBuf(const uint8_t* RecBuf, const TKeyMarkerList* Markers) {
    // A key of one fixed-size field with a value and no markers (a key search on an integer
    // key): the entry is its null bit and its bytes, and its decoded form is that value, as the
    // general building and decoding would make them.
    const int size = FPlans.size() == 1 && FFirstFieldFixed ? FPlans[0].Size : 0;
    if (!Markers && size > 0 && size <= 8 && FKeyFields.DataOffset() >= 1 &&
        FFirstFieldOffset + size <= FMaximumKeySize && FPlans[0].Type != ftBoolean) {
        const TKeyFieldItem& field = *FFieldList[0];
        if (field.SizeMarkerOffset() <= 0 && RecBuf[field.NullFlagOffset()] == 1) {
            uint8_t* key = FSearchKey.data();
            std::memset(key, 0, std::size_t(FMaximumKeySize));
            std::memcpy(key + FFirstFieldOffset, RecBuf + field.RecBufOffset(), std::size_t(size));
            key[C_KEYHEADERSIZE] = 128u;
            Store16(key + C_KEYSIZEOFFSET, uint16_t(FMaximumKeySize));
            if (FComparisonFlags.size() != 1) FComparisonFlags.resize(1);
            FComparisonFlags[0] = static_cast<uint8_t>(fcDefault);
            FOptimizedKey.SetSingleValue(key + FFirstFieldOffset, size);
            FInsertSearchValid = false;
            return;
        }
    }
    ostra::ConstructKeyBufFromRecBuf(FKeyFields, FMaximumKeySize, RecBuf, FSearchKey.data(), Markers,
                                     &FComparisonFlags);
    DecodeSearchKey();
}

void TBTree::ConstructTempKeyBufFromRecBuf(uint8_t* Dest, const uint8_t* RecBuf,
                                           const TKeyMarkerList* Markers) {
    ostra::ConstructKeyBufFromRecBuf(FKeyFields, FMaximumKeySize, RecBuf, FTempKey.data(), Markers, nullptr);
    std::memcpy(Dest, FTempKey.data(), FMaximumKeySize);
}

void TBTree::ConstructKeyBufFromKeyBuf(const uint8_t* KeyBuf, const TKeyMarkerList* Markers) {
    if (!KeyBuf) TreeError("TBTree.ConstructKeyBufFromKeyBuf", "SrcBuf is unassigned");
    if (Load16(KeyBuf + C_KEYSIZEOFFSET) > FMaximumKeySize)
        TreeError("TBTree.ConstructKeyBufFromKeyBuf", "KeySize out of range");
    std::memcpy(FSearchKey.data(), KeyBuf, FMaximumKeySize);
    FComparisonFlags.clear();
    for (int i = 0; i < FKeyFields.Count(); ++i)
        FComparisonFlags.push_back(Markers && static_cast<int>(Markers->size()) > i
                                       ? (*Markers)[i]
                                       : static_cast<uint8_t>(fcDefault));
    DecodeSearchKey();
}

void TBTree::ConstructKeyBufFromVariants(const Variant& Values, const TKeyMarkerList* Markers) {
    ostra::ConstructKeyBufFromVariants(FKeyFields, FMaximumKeySize, Values, FSearchKey.data(), Markers,
                                       &FComparisonFlags);
    DecodeSearchKey();
}

void TBTree::CopyKey(const uint8_t* Src, uint8_t* Dst) {
    if (!Src) TreeError("TBTree.CopyKey", "SrcBuf is unassigned");
    const int size = Load16(Src + C_KEYSIZEOFFSET);
    if (size > FMaximumKeySize) TreeError("TBTree.CopyKey", "KeySize out of range");
    if (Dst) {
        std::memcpy(Dst, Src, size);
        return;
    }
    std::memset(FSearchKey.data(), 0, FSearchKey.size());
    std::memcpy(FSearchKey.data(), Src, size);
    DecodeSearchKey();
}

void TBTree::SetKeyBufAddr(uint32_t Address) {
    Store32(FSearchKey.data() + C_KEYADDROFFSET, Address);
}

// ---------------------------------------------------------------------------------------------
// Comparison

int TBTree::CompareKeysInGeneral(int FieldCount, const TKeyMarkerList* Markers1, const TKeyMarkerList* Markers2,
                                 const uint8_t* Key1, const uint8_t* Key2) const {
    return ostra::CompareKeys(FKeyFields, FDBStringCompare, FMaximumKeySize, FieldCount, Markers1, Markers2, Key1,
                              Key2);
}

int TBTree::CompareKeys(int FieldCount, const TKeyMarkerList* Markers1, const TKeyMarkerList* Markers2,
                        const uint8_t* Key1, const uint8_t* Key2) const {
    auto general = [&] { return CompareKeysInGeneral(FieldCount, Markers1, Markers2, Key1, Key2); };
    // The general comparison, walked with the plans: no field lookups, and each value read where
    // it lies. Whatever is out of the ordinary (a null on either side, a size or a value beyond
    // the entry) goes to the general comparison from the start, which gives the same order and
    // raises the same errors.
    const int count = static_cast<int>(FPlans.size());
    if (!FPlannedEntries || count != FKeyFields.Count() || Load16(Key1 + C_KEYSIZEOFFSET) > FMaximumKeySize ||
        Load16(Key2 + C_KEYSIZEOFFSET) > FMaximumKeySize)
        return general();
    const int n = FieldCount > 0 ? std::min(FieldCount, count) : count;
    const int markers1 = Markers1 ? static_cast<int>(Markers1->size()) : 0;
    const int markers2 = Markers2 ? static_cast<int>(Markers2->size()) : 0;
    int pos1 = FFirstFieldOffset;
    int pos2 = FFirstFieldOffset;
    for (int i = 0; i < n; ++i) {
        const int m1 = i < markers1 ? (*Markers1)[i] : static_cast<int>(fcDefault);
        const int m2 = i < markers2 ? (*Markers2)[i] : static_cast<int>(fcDefault);
        if (m1 != m2) return m1 - m2;
        const uint8_t bit = static_cast<uint8_t>(128u >> (i % 8));
        if ((Key1[C_KEYHEADERSIZE + i / 8] & Key2[C_KEYHEADERSIZE + i / 8] & bit) == 0) return general();
        const TKeyPlan& plan = FPlans[i];
        int r;
        if (plan.IsString) {
            if (pos1 + 2 > FMaximumKeySize || pos2 + 2 > FMaximumKeySize) return general();
            const int len1 = Load16(Key1 + pos1);
            const int len2 = Load16(Key2 + pos2);
            pos1 += 2;
            pos2 += 2;
            if (pos1 + len1 > FMaximumKeySize || pos2 + len2 > FMaximumKeySize) return general();
            r = CompareKeyValues(*FFieldList[i], FDBStringCompare, Key1 + pos1, len1, Key2 + pos2, len2);
            pos1 += len1;
            pos2 += len2;
        } else {
            if (!FFixedValuesInside && (pos1 + plan.Size > FMaximumKeySize || pos2 + plan.Size > FMaximumKeySize))
                return general();
            r = CompareFixedKeyValues(plan.Type, Key1 + pos1, Key2 + pos2);
            pos1 += plan.Size;
            pos2 += plan.Size;
        }
        if (r != 0) return plan.Descending ? -r : r;
    }
    return 0;
}

int TBTree::CompareToOptimizedKey(int FieldCount, const uint8_t* Entry) const {
    return CompareDecodedKey(FOptimizedKey, FieldCount, Entry);
}

int TBTree::CompareDecodedKey(const TOptimizedSearchKey& Key, int FieldCount, const uint8_t* Entry) const {
    const int size = Load16(Entry + C_KEYSIZEOFFSET);
    if (size > FMaximumKeySize)
        TreeError("TBTree.CompareToOptimizedKey", "Invalid key size: " + IntToStr(size));
    const int count = static_cast<int>(FPlans.size());
    const int n = FieldCount > 0 ? std::min(FieldCount, count) : count;
    int pos = C_KEYHEADERSIZE + FKeyFields.DataOffset();
    for (int i = 0; i < n; ++i) {
        const int marker = Key.GetComparisonMarker(i);
        if (marker != 0) return marker;
        const TKeyPlan& plan = FPlans[i];
        const bool has1 = Key.HasValue(i);
        const bool has2 = (Entry[C_KEYHEADERSIZE + i / 8] & (128u >> (i % 8))) != 0;
        int r = static_cast<int>(has1) - static_cast<int>(has2);
        if (has2) {
            int len = plan.Size;
            if (plan.IsString) {
                if (pos + 2 > FMaximumKeySize)
                    TreeError("TBTree.CompareToOptimizedKey", "KeySize out of range");
                len = Load16(Entry + pos);
                pos += 2;
            }
            if (len < 0 || pos + len > FMaximumKeySize)
                TreeError("TBTree.CompareToOptimizedKey", "KeySize out of range");
            if (r == 0) {
                if (!plan.KeyType)
                    TreeError("TBTree.CompareToOptimizedKey",
                              std::string("Field type not found in KeyBufCompare: ") + FieldTypeName(plan.Type));
                r = plan.Fixed ? CompareFixedKeyValues(plan.Type, Key.GetValue(i), Entry + pos)
                               : CompareKeyValues(*FFieldList[i], FDBStringCompare, Key.GetValue(i),
                                                  Key.GetDataSize(i), Entry + pos, len);
            }
            pos += len;
        }
        if (plan.Descending) r = -r;
        if (r != 0) return r;
    }
    return 0;
}


// ---------------------------------------------------------------------------------------------
// Descent

void TBTree::CheckChildAddress(uint32_t Address, const char* Caller) const {
    if (Address == 0 || Address == *FRoot || !FIO->CheckLinkAddress(Address))
        IndexCorrupt(Caller, Format("Invalid index page address %u", {Address}));
}

void TBTree::LevelCorrupt(const uint8_t* Page, uint32_t Address, size_t Level, size_t Depth) const {
    if ((Load32(Page + C_NODETYPEOFFSET) != 0) != (Level + 1 == Depth))
        IndexCorrupt("TBTree.InternalSearch", Format("Index page %u lies at the wrong level", {Address}));
    IndexCorrupt("TBTree.InternalSearch", Format("Index page %u is empty", {Address}));
}

void TBTree::InternalPrepareNodes() {
    CheckOpenTree("TBTree.InternalPrepareNodes");
    FLeafLent = false;
    FPathHeldAfterDelete = false;
    FPathValid = false;
    FNodesValid = false;
    FInsertSearchValid = false;
    const uint32_t depth = *FDepth;
    if (*FRoot == 0 || depth == 0) TreeError("TBTree.InternalPrepareNodes", "Not initialized");
    if (depth > C_MAXTREEDEPTH)
        IndexCorrupt("TBTree.InternalPrepareNodes", Format("Index depth %u out of range", {depth}));
    while (FNodes.size() < depth) {
        FNodes.push_back(std::make_unique<TNode>());
        FNodes.back()->Open(this, FIO, FPageSize);
        FInsertPositions.push_back(0);
    }
    while (FNodes.size() > depth) {
        FNodes.pop_back();
        FInsertPositions.pop_back();
    }
    Assert(FNodes.size() == FInsertPositions.size(), "Node and InsertPos List not in sync");
    std::fill(FInsertPositions.begin(), FInsertPositions.end(), 0);
    // The spare keeps no page between calls (it never views one): mostly nothing to forget.
    if (FSpareNode->Address() != 0) FSpareNode->SetAddress(0);
    FNodes[0]->ReadNode(*FRoot);
    CheckLevel(*FNodes[0], 0, depth);
    if (depth > 1 && FNodes[0]->CheckNodeEmpty())
        IndexCorrupt("TBTree.InternalPrepareNodes", Format("Index page %u is empty", {*FRoot}));
}

int TBTree::InternalSearch(const TOptimizedSearchKey& Key, int FieldCount, bool ForceToKey,
                           TSearchBound Bound, bool ViewPages, bool ViewLeaf, bool NoteNumbers, bool LeafOnce) {
    InternalPrepareNodes();
    const size_t depth = FNodes.size();
    if (FNodes[0]->CheckNodeEmpty()) {
        // An empty root leaf: the only position is its start.
        FNodesValid = true;
        return -1;
    }
    int r = 0;
    try {
        for (size_t level = 0; level < depth; ++level) {
            TNode& node = *FNodes[level];
            int pos = 0;
            r = node.SearchNode(Key, FieldCount, Bound, pos);
            FInsertPositions[level] = pos;
            if (level + 1 < depth) {
                const uint32_t child = node.EntryAddress(pos);
                // A record number asked later then needs this page no more.
                if (NoteNumbers && node.Viewing()) node.NoteRecordsBefore();
                // A viewed page is let go before the next storage call.
                node.EndView();
                const bool inner = level + 2 < depth;
                const bool holdInner = inner && ViewPages && FIO->IOMode() != iomMemory;
                // A page held aside was read from this address after the same check.
                if (!holdInner || !HoldsInnerPage(level + 1, child)) CheckChildAddress(child, "TBTree.InternalSearch");
                // The pages between the root and the leaves are searched in place when the page
                // cache lends them, checked there when this tree has not checked their content
                // yet (the root is held: it stays the same). The leaf is what the cursor reads and
                // steps through: it is held, unless the caller ends its view (EndLeafView), or
                // the node kept that page when it forgot it (taken back without a copy). A key
                // search's leaf that the storage lends for this one look is held as a copy.
                // On disk storage a search holds the internal pages below the root aside as
                // copies, so that later searches take them back without the storage.
                TNode& next = *FNodes[level + 1];
                const bool view = inner ? ViewPages : ViewLeaf && !next.Keeps(child);
                if (holdInner && next.Address() != child)
                    TakeInnerPage(level + 1, child);
                else if (!(view && next.Address() != child && next.ViewNode(child, true, LeafOnce && !inner)))
                    next.ReadNode(child);
                CheckLevel(*FNodes[level + 1], level + 1, depth);
            }
        }
    } catch (...) {
        for (auto& node : FNodes)
            if (node->Viewing()) node->DropView();
        throw;
    }
    TNode& leaf = *FNodes.back();
    FNodesValid = true;
    FPathValid = true;
    // The first entry not below the key may start the next leaf.
    if (Bound == sbLower && r > 0 && leaf.GetNext() != 0) {
        StepLeaf(leaf, true);
        FInsertPositions.back() = 0;
        r = CompareDecodedKey(Key, FieldCount, leaf.GetCurrentKey());
        FPathValid = false;
    }
    if (ForceToKey && leaf.Cursor() >= leaf.Used()) leaf.ForceCursorToPhysicalKey();
    return r;
}

void TBTree::TakeInnerPage(size_t Level, uint32_t Address) {
    if (FInnerPages.empty()) FInnerPages.resize(CInnerSlots);
    std::unique_ptr<TNode>* slot = InnerSlotOf(Address, false);
    const TNode* held = slot ? slot->get() : nullptr;
    std::unique_ptr<TNode> node;
    const bool hit = held && held->Address() == Address && FCheckedPages.Contains(Address, held->Stamp());
    if (hit || (held && held->Keeps(Address))) node = std::move(*slot);
    // The path's page goes aside into its own slot when it is an internal page held unchanged;
    // out is then the node that slot held (or none), else the path's node itself.
    std::unique_ptr<TNode> out = std::move(FNodes[Level]);
    const uint32_t from = out->Address();
    if (from != 0 && !out->Viewing() && !out->Changed() && out->Stamp() != 0 && !out->CheckIsLeaf())
        PutInnerPage(out);
    if (!node) {
        if (out) {
            node = std::move(out);
        } else if (FInnerSpare) {
            node = std::move(FInnerSpare);
        } else {
            node = std::make_unique<TNode>();
            node->Open(this, FIO, FPageSize);
        }
    }
    if (out && !FInnerSpare) FInnerSpare = std::move(out);
    FNodes[Level] = std::move(node);
    TNode& path = *FNodes[Level];
    if (hit) {
        path.SetCursor(0);
        return;
    }
    // Any other page is read (a copy, checked); one the node may still hold from before (a copy
    // that no longer matches the tree's checked stamp, another connection's change) is taken back
    // only when the storage still gives it the stamp it had.
    if (path.Address() == Address) path.Forget();
    path.ReadNode(Address);
}

void TBTree::PutInnerPage(std::unique_ptr<TNode>& Node) {
    const uint32_t address = Node->Address();
    std::unique_ptr<TNode>* ways = &FInnerPages[InnerSet(address)];
    std::size_t w = 0;
    while (w + 1 < CInnerWays && ways[w] && ways[w]->Address() != address && !ways[w]->Keeps(address)) ++w;
    std::unique_ptr<TNode> displaced = std::move(ways[w]);
    for (; w > 0; --w) ways[w] = std::move(ways[w - 1]);
    ways[0] = std::move(Node);
    Node = std::move(displaced);
}

int TBTree::EncodeProbeKey(const Variant& Value) {
    uint8_t bytes[8];
    const int size = !FPlans.empty() && FFirstFieldFixed && !VarIsNull(Value) && !VarIsArray(Value)
                         ? EncodeFixedKeyValue(FPlans[0].Type, Value, bytes)
                         : 0;
    if (size != 0) FProbeKey.SetSingleValue(bytes, size);
    return size;
}

uint32_t TBTree::FindKeyAddress(const Variant& Value) {
    CheckOpenTree("TBTree.FindKeyAddress");
    if (FPlans.size() != 1 || EncodeProbeKey(Value) == 0) {
        ConstructKeyBufFromVariants(Value, nullptr);
        return IndexSearch(stEQ, nullptr) == 0 ? GetRecAddr() : 0;
    }
    // The root as a search would take it: the page held when it is the root's, else read.
    if (FNodes.empty() || *FRoot == 0 || FNodes.size() != *FDepth || FNodes[0]->Address() != *FRoot ||
        FNodes[0]->Viewing())
        InternalPrepareNodes();
    const size_t depth = FNodes.size();
    const uint8_t* page = FNodes[0]->Buffer();
    CheckLevel(page, *FRoot, 0, depth);
    if (depth > 1 && FNodes[0]->CheckNodeEmpty())
        IndexCorrupt("TBTree.FindKeyAddress", Format("Index page %u is empty", {*FRoot}));
    bool spareUsed = false;
    uint32_t found = 0;
    for (size_t level = 0;; ++level) {
        int pos = 0;
        const int r = TNode::SearchPage(*this, page, FProbeKey, 0, sbExact, pos);
        if (level + 1 == depth) {
            // A leaf's position lies on an entry when the key was found.
            found = r == 0 ? Load32(page + C_NODEHEADERSIZE + pos + C_KEYADDROFFSET) : 0;
            break;
        }
        // Pages above the leaves are not empty (checked above): the position is an entry.
        const uint32_t address = Load32(page + C_NODEHEADERSIZE + pos + C_KEYADDROFFSET);
        CheckChildAddress(address, "TBTree.FindKeyAddress");
        // The page below is searched where the storage lends it, checked first when this tree has
        // not checked that content yet; nothing else reads from the storage before its search
        // ends, so the view stays valid. A storage that lends nothing fills the spare node.
        uint64_t stamp = 0;
        page = FIO->ReadBlockView(address, FPageSize, stamp);
        if (page != nullptr) {
            if (!FCheckedPages.Contains(address, stamp)) {
                TNode::CheckPage(*this, page, address);
                FCheckedPages.Add(address, stamp);
            }
        } else {
            FSpareNode->SetAddress(0);
            FSpareNode->ReadNode(address);
            spareUsed = true;
            page = FSpareNode->Buffer();
        }
        CheckLevel(page, address, level + 1, depth);
    }
    if (spareUsed) FSpareNode->SetAddress(0);  // the spare keeps no page between calls
    return found;
}

int TBTree::ListKeyAddresses(const Variant& Value, std::vector<uint32_t>& Addresses) {
    CheckOpenTree("TBTree.ListKeyAddresses");
    if (EncodeProbeKey(Value) == 0) return -1;
    // The first entry not below Value over the first field, as IndexSearch(stGE) over that field
    // finds it: in the leaf held from the last search when it holds the run, else by a descent
    // along the cursor's path (the inner pages held aside, the leaf read for this look).
    int r = 0;
    if (!SearchHeldLeaf(FProbeKey, 1, sbLower, r))
        r = InternalSearch(FProbeKey, 1, false, sbLower, true, true, false, true);
    TNode& leaf = *FNodes.back();
    const bool onEntry = leaf.Cursor() < leaf.Used();
    int listed = 0;
    if (r == 0 && onEntry) {
        const size_t first = Addresses.size();
        const int used = leaf.Used();
        int p = leaf.Cursor();
        for (; p < used && TNode::CompareEntryImage(*this, FProbeKey, 1, leaf.EntryAt(p)) == 0;
             p += FMaximumKeySize) {
            Addresses.push_back(Load32(leaf.EntryAt(p) + C_KEYADDROFFSET));
            ++listed;
        }
        // A run up to the leaf's end may go on in the next one: the caller lists it whole.
        if (p >= used && leaf.GetNext() != 0) {
            Addresses.resize(first);
            listed = -1;
        }
    }
    // The leaf is let go as IndexSearch(stGE) lets it go: lent where the cursor stands on an entry
    // (the path brought back to it where the search stepped onto the next leaf), else held.
    if (onEntry && !FPathValid) InternalRefreshToCurrentCursor();
    EndLeafView(onEntry);
    return listed;
}

int TBTree::SearchEnd(bool First) {
    CheckOpenTree("TBTree.SearchEnd");
    InternalPrepareNodes();
    const size_t depth = FNodes.size();
    // An empty root leaf: nothing to stand on (the cursor at its start, as a search leaves it).
    if (FNodes[0]->CheckNodeEmpty()) {
        FNodes[0]->SetCursorToEnd(true);
        FNodesValid = true;
        return -1;
    }
    for (size_t level = 0; level < depth; ++level) {
        TNode& node = *FNodes[level];
        node.SetCursorToEnd(First);
        FInsertPositions[level] = node.Cursor();
        if (level + 1 < depth) {
            const uint32_t child = node.EntryAddress(node.Cursor());
            CheckChildAddress(child, "TBTree.SearchEnd");
            TNode& next = *FNodes[level + 1];
            next.ReadNode(child);
            CheckLevel(next, level + 1, depth);
        }
    }
    FNodesValid = true;
    FPathValid = true;
    return 0;
}

bool TBTree::SearchHeldLeaf(const TOptimizedSearchKey& Key, int FieldCount, TSearchBound Bound, int& Result) {
    // A lent leaf without kept bounds (searches scattered over the index) is never searched again.
    if (FLeafLent && (!FLentBounds || FLentCount < 3)) return false;
    // After a delete that merged and released no page, the path is held as the delete wrote it.
    const bool valid = (FNodesValid && FPathValid) || FPathHeldAfterDelete;
    if (!valid || FNodes.size() < 2 || FNodes.size() != *FDepth || FNodes[0]->Address() != *FRoot) return false;
    TNode& leaf = *FNodes.back();
    // Only a key strictly between the leaf's first and last entries: every entry that agrees
    // with it over the compared fields lies inside this leaf, so a descent would end here too.
    // So does an exact search for a key beyond the last entry of the last leaf: a descent takes
    // the last entry of every page above it. An exact search over all key fields may also meet
    // the first or the last entry itself (no two entries are equal over all of them; a held
    // leaf only: a delete's next key in key order is often the leaf's new first entry).
    bool beyondLast = false;
    if (FLeafLent) {
        // A lent leaf: its bounds were kept; it is searched in place again while the storage
        // lends it under the stamp it was searched with.
        if (!FLentBounds || FLentCount < 3) return false;
        const int last = TNode::CompareEntryImage(*this, Key, FieldCount, LentEntry(2));
        beyondLast = last > 0 && Bound == sbExact && FLentLastLeaf;
        if (!beyondLast && (last >= 0 || TNode::CompareEntryImage(*this, Key, FieldCount, LentEntry(1)) <= 0))
            return false;
        if (!leaf.ViewAgain()) return false;
        FLeafLent = false;
    } else {
        if (leaf.Viewing() || leaf.Address() == 0 || leaf.Changed() || !leaf.CheckIsLeaf() || leaf.GetCount() < 3)
            return false;
        const bool edgeInside = Bound == sbExact && FieldCount <= 0;
        const int last = leaf.CompareEntry(Key, FieldCount, leaf.Used() - leaf.KeySize());
        beyondLast = last > 0 && Bound == sbExact && leaf.GetNext() == 0;
        if (!beyondLast && (last > 0 || (last == 0 && !edgeInside))) return false;
        if (!beyondLast) {
            const int first = leaf.CompareEntry(Key, FieldCount, 0);
            if (first < 0 || (first == 0 && !edgeInside)) return false;
        }
        FNodesValid = true;
        FPathValid = true;
        FPathHeldAfterDelete = false;
    }
    int pos = 0;
    if (beyondLast) {
        // After the last entry, as the leaf's search would find it (keys added in ascending
        // order): the end of the page, the key above the entry the cursor is forced onto.
        pos = leaf.Used();
        leaf.SetCursor(pos);
        Result = 1;
    } else {
        Result = leaf.SearchNode(Key, FieldCount, Bound, pos);
    }
    FInsertPositions.back() = pos;
    FInsertSearchValid = false;
    if (leaf.Cursor() >= leaf.Used()) leaf.ForceCursorToPhysicalKey();
    return true;
}

void TBTree::InternalRefreshToCurrentCursor(bool ViewPages) {
    if (FLeafLent) {
        RefreshToEntry(LentEntry(0), ViewPages);
        return;
    }
    FNodes.back()->CopyCurrentKey(FSecondKey.data());
    RefreshToEntry(FSecondKey.data(), ViewPages);
}

void TBTree::RefreshToEntry(const uint8_t* Entry, bool ViewPages) {
    FRefreshKey.SetDataFromKeyBuf(FKeyFields, nullptr, Entry, FMaximumKeySize);
    const int r = InternalSearch(FRefreshKey, 0, true, sbExact, ViewPages);
    if (r != 0) {
        if (TDBLogger* logger = GDBLogger())
            logger->LogItem("BTree", "Failure of internal refresh to cursor");
        IndexCorrupt("TBTree.InternalRefreshToCurrentCursor", "Failure of internal refresh to cursor");
    }
    FPathValid = true;
}

bool TBTree::StepLeaf(TNode& Node, bool Forward) {
    const uint32_t from = Node.Address();
    const uint32_t link = Forward ? Node.GetNext() : Node.GetPrior();
    if (link == 0) return false;
    if (link == from || Node.CheckNodeEmpty())
        IndexCorrupt("TBTree.StepLeaf", Format("Invalid leaf link %u", {link}));
    CheckChildAddress(link, "TBTree.StepLeaf");
    // The boundary entry: the new leaf's keys must all lie beyond it.
    std::memcpy(FTempKey.data(), Node.EntryAt(Forward ? Node.Used() - Node.KeySize() : 0), FMaximumKeySize);
    if (!FNodes.empty() && &Node == FNodes.back().get()) FInsertSearchValid = false;
    Node.ReadNode(link, true);
    const bool linked = Forward ? Node.GetPrior() == from : Node.GetNext() == from;
    if (!Node.CheckIsLeaf() || Node.CheckNodeEmpty() || !linked)
        IndexCorrupt("TBTree.StepLeaf", Format("Invalid leaf link %u", {link}));
    const int r = Forward ? CompareKeys(0, nullptr, nullptr, Node.EntryAt(0), FTempKey.data())
                          : CompareKeys(0, nullptr, nullptr, Node.EntryAt(Node.Used() - Node.KeySize()),
                                        FTempKey.data());
    if (Forward ? r <= 0 : r >= 0)
        IndexCorrupt("TBTree.StepLeaf", Format("Leaf %u is out of key order", {link}));
    Node.SetCursorToEnd(Forward);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Positioning

int TBTree::IndexSearch(TIndexSearchType SearchType, const TSearchModifier* Modifier) {
    CheckOpenTree("TBTree.IndexSearch");
    const int fieldCount = static_cast<int>(FFieldList.size());
    int n = 0;
    if (Modifier && Modifier->LimitedSearch()) {
        n = Modifier->IncludedKeyFieldCount();
        if (n < 1) {
            n = 0;
            while (n < fieldCount && !FFieldList[n]->Hidden()) ++n;
        }
    }
    const bool limited = n > 0 && n < fieldCount;
    TSearchBound bound = sbExact;
    if (limited) bound = SearchType == stLE || SearchType == stGT ? sbUpper : sbLower;
    int r = 0;
    // The leaf is searched in place; a search that ends on an entry leaves it lent, so that a
    // look-up that reads the record address and number copies no page (EndLeafView).
    if (!SearchHeldLeaf(FOptimizedKey, limited ? n : 0, bound, r))
        r = InternalSearch(FOptimizedKey, limited ? n : 0, true, bound, true, true, true, true);
    if (!limited) {
        FInsertSearchValid = true;
        FInsertSearchResult = r;
    }
    if (r != 0 && FNodes[0]->CheckNodeEmpty()) {
        EndLeafView(false);
        return r;
    }

    bool found = false;
    switch (SearchType) {
        case stLT:
            if (r > 0)
                found = true;
            else {
                found = PriorRecord();
                if (!found && r == 0) r = -1;
            }
            break;
        case stLE:
            found = r >= 0 || PriorRecord();
            break;
        case stEQ:
            found = r == 0;
            break;
        case stGE:
            found = r <= 0 || NextRecord();
            break;
        case stGT:
            if (r < 0)
                found = true;
            else {
                found = NextRecord();
                if (!found && r == 0) r = -1;
            }
            break;
        case stLEG:
            // Beyond the last key: the last key of the index is taken.
            if (r > 0) NextRecord();
            found = true;
            break;
    }
    if (!found) {
        EndLeafView(false);
        return r;
    }
    if (!FPathValid) InternalRefreshToCurrentCursor();
    EndLeafView(true);
    return 0;
}

void TBTree::EndLeafView(bool Found) {
    TNode& leaf = *FNodes.back();
    if (!leaf.Viewing()) return;
    if (Found && leaf.Cursor() < leaf.Used()) {
        const std::size_t size = std::size_t(FMaximumKeySize);
        std::memcpy(FLent.data(), leaf.GetCurrentKey(), size);
        // The bounds are kept once two searches in a row end in the same leaf: searches that
        // scatter over the index would only pay for them.
        FLentBounds = leaf.Address() == FLentAddress;
        FLentAddress = leaf.Address();
        if (FLentBounds) {
            std::memcpy(FLent.data() + size, leaf.EntryAt(0), size);
            std::memcpy(FLent.data() + 2 * size, leaf.EntryAt(leaf.Used() - FMaximumKeySize), size);
            FLentCount = leaf.GetCount();
            FLentLastLeaf = leaf.GetNext() == 0;
        }
        leaf.EndView();
        FLeafLent = true;
    } else {
        leaf.HoldView();
    }
}

TNode& TBTree::Leaf() {
    if (!FLeafLent) return *FNodes.back();
    // The page as it was searched (the same stamp), or, when it changed or left the cache since,
    // a new descent to the entry the cursor stood on (which may find the tree a level shorter).
    if (FNodes.back()->HoldViewed())
        FLeafLent = false;
    else
        RefreshToEntry(LentEntry(0), true);
    return *FNodes.back();
}

bool TBTree::NextRecord() {
    if (!FNodesValid || FNodes.empty()) return false;
    TNode& leaf = Leaf();
    if (leaf.NextRecord()) return true;
    if (!StepLeaf(leaf, true)) return false;
    InternalRefreshToCurrentCursor();
    return true;
}

bool TBTree::PriorRecord() {
    if (!FNodesValid || FNodes.empty()) return false;
    TNode& leaf = Leaf();
    if (leaf.PriorRecord()) return true;
    if (!StepLeaf(leaf, false)) return false;
    InternalRefreshToCurrentCursor();
    return true;
}

uint32_t TBTree::GetRecAddr() {
    // A lent leaf: the entry the cursor stands on was kept aside.
    if (FLeafLent) return Load32(LentEntry(0) + C_KEYADDROFFSET);
    if (FNodes.empty() || !FNodes.back()->CheckIsLeaf())
        TreeError("TBTree.GetRecAddr", "Attempt to read record address from non-leaf node");
    return FNodes.back()->GetRecordAddress();
}

const uint8_t* TBTree::GetCurrentKeyBuf() {
    if (!FNodesValid || FNodes.empty()) TreeError("TBTree.GetCurrentKeyBuf", "CurrentKeyCursor is invalid");
    return Leaf().GetCurrentKey();
}

int TBTree::CompareKeyToCurrentKeyBuf(const TKeyMarkerList* Markers, const uint8_t* KeyBuf) {
    return CompareKeys(0, Markers, nullptr, KeyBuf, GetCurrentKeyBuf());
}

// ---------------------------------------------------------------------------------------------
// Record counts and numbers

int TBTree::GetRecordCount(bool Refresh) {
    CheckOpenTree("TBTree.GetRecordCount");
    if (!FNodesValid || FNodes.empty() || (Refresh && FNodes[0]->Address() != *FRoot)) InternalPrepareNodes();
    if (FNodes[0]->Address() != *FRoot)
        if (TDBLogger* logger = GDBLogger()) logger->NamedMonitorDelta("ROOTADDRNOTVALID", 1);
    return FNodes[0]->GetRecordCount(-1);
}

TBTree::TCountPrefix& TBTree::CountPrefixSlot(uint32_t Address) {
    for (;;) {
        if (!FCountPrefixes.empty()) {
            const std::size_t mask = FCountPrefixes.size() - 1;
            // Fibonacci hashing: the top bits of the product (page addresses share their low bits).
            const int bits = std::countr_zero(FCountPrefixes.size());
            for (std::size_t i = std::size_t((Address * 0x9E3779B1u) >> (32 - bits));; i = (i + 1) & mask) {
                TCountPrefix& slot = FCountPrefixes[i];
                if (slot.Address == Address) return slot;
                if (slot.Address != 0) continue;
                if ((FCountPrefixUsed + 1) * 2 > FCountPrefixes.size()) break;
                ++FCountPrefixUsed;
                slot.Address = Address;
                slot.Stamp = 0;
                return slot;
            }
        }
        // Full (or not made yet): grow while below the limit, keeping every page's sums; at the
        // limit start again.
        std::vector<TCountPrefix> old = std::move(FCountPrefixes);
        const bool grow = old.size() < CCountPrefixLimit;
        ClearCountPrefixes();
        FCountPrefixes.resize(old.empty() ? CCountPrefixFirst : grow ? old.size() * 2 : old.size());
        if (!grow) continue;
        const std::size_t mask = FCountPrefixes.size() - 1;
        const int bits = std::countr_zero(FCountPrefixes.size());
        for (TCountPrefix& kept : old) {
            if (kept.Address == 0) continue;
            std::size_t i = std::size_t((kept.Address * 0x9E3779B1u) >> (32 - bits));
            while (FCountPrefixes[i].Address != 0) i = (i + 1) & mask;
            FCountPrefixes[i] = std::move(kept);
            ++FCountPrefixUsed;
        }
    }
}

const int64_t* TBTree::CountPrefix(const TNode& Node) {
    if (Node.Stamp() == 0 || Node.Changed() || Node.CheckIsLeaf() || Node.Address() == 0) return nullptr;
    TCountPrefix& slot = CountPrefixSlot(Node.Address());
    if (slot.Stamp != Node.Stamp()) {
        slot.Stamp = Node.Stamp();
        slot.Sums.clear();
        ++FCountPrefixEpoch;
        return nullptr;
    }
    if (slot.Sums.empty()) {
        const int count = Node.GetCount();
        slot.Sums.resize(size_t(count) + 1);
        int64_t sum = 0;
        for (int k = 0; k < count; ++k) {
            slot.Sums[size_t(k)] = sum;
            sum += Node.EntryCount(k * Node.KeySize());
        }
        slot.Sums[size_t(count)] = sum;
    }
    return slot.Sums.data();
}

bool TBTree::HoldPath(bool ViewOnly) {
    if (!ViewOnly)
        for (size_t level = 1; level + 1 < FNodes.size(); ++level)
            if (FNodes[level]->ViewedAddress() != 0 && !FNodes[level]->HoldViewed()) return false;
    // A lent leaf whose page changed is left lent: the caller's refresh takes the entry kept.
    if (FLeafLent) {
        // Viewed again last, after every other storage call.
        if (ViewOnly && FNodes.back()->ViewAgain()) {
            FLeafLent = false;
            return true;
        }
        if (!FNodes.back()->HoldViewed()) return false;
        FLeafLent = false;
    }
    return true;
}

int TBTree::GetRecordNo() {
    if (!FNodesValid || FNodes.empty()) TreeError("TBTree.GetRecordNo", "CurrentKeyCursor is invalid");
    if (!FPathValid) InternalRefreshToCurrentCursor();
    int64_t number = 0;
    for (size_t level = 0; level + 1 < FNodes.size(); ++level) {
        const int pos = FInsertPositions[level];
        if (pos <= 0) continue;
        TNode& node = *FNodes[level];
        // The page's record count as its parent entry holds it, when the parent page is held.
        const TNode* parent = level > 0 ? FNodes[level - 1].get() : nullptr;
        const int64_t total =
            parent && parent->ViewedAddress() == 0 ? int64_t(parent->EntryCount(FInsertPositions[level - 1])) : -1;
        if (node.ViewedAddress() == 0 || node.RecordsBeforeKnown(pos)) {
            // A held page, or the sum noted while the descent viewed it.
            number += node.RecordsBefore(pos, total);
        } else if (node.ViewAgain()) {
            number += node.RecordsBefore(pos, total);
            node.EndView();
        } else {
            // The page viewed changed or left the cache since: hold the path (a new descent
            // when a page changed) and count again from the held pages.
            if (!HoldPath()) InternalRefreshToCurrentCursor(false);
            return GetRecordNo();
        }
    }
    const TNode& leaf = *FNodes.back();
    number += leaf.Cursor() / leaf.KeySize() + 1;
    if (number > INT32_MAX) IndexCorrupt("TBTree.GetRecordNo", "Record number out of range");
    return static_cast<int>(number);
}

uint32_t TBTree::GetAddrOfRecNo(int RecNo) {
    InternalPrepareNodes();
    const size_t depth = FNodes.size();
    if (FNodes[0]->CheckNodeEmpty()) return 0;
    const int64_t total = FNodes[0]->GetRecordCount(-1);
    int64_t remainder = std::clamp<int64_t>(RecNo, 1, std::max<int64_t>(total, 1));
    uint32_t address = 0;
    for (size_t level = 0; level < depth; ++level) {
        TNode& node = *FNodes[level];
        int64_t before = 0;
        address = node.SearchNodeByRecNo(remainder, before);
        remainder -= before;
        // Both come from stored counts and addresses: a damaged page, not a fault of the tree.
        if (remainder < 0) IndexCorrupt("TBTree.GetAddrOfRecNo", "invalid recno in getaddr of recno");
        if (address == 0) IndexCorrupt("TBTree.GetAddrOfRecNo", "invalid address returned from searchbyrecno");
        if (level + 1 < depth) {
            CheckChildAddress(address, "TBTree.GetAddrOfRecNo");
            TNode& child = *FNodes[level + 1];
            child.ReadNode(address);
            CheckLevel(child, level + 1, depth);
            if (remainder > child.GetRecordCount(-1))
                IndexCorrupt("TBTree.GetAddrOfRecNo",
                             Format("Index page %u: record counts do not match", {address}));
        }
    }
    FPathValid = false;
    FNodesValid = false;
    return address;
}

// ---------------------------------------------------------------------------------------------
// Changing

void TBTree::RefreshParentEntry(TNode& Parent, int Pos, const TNode& Child) {
    Assert(!Child.CheckNodeEmpty(), "Parent entry of an empty page");
    Parent.UpdateKey(Pos, Child.EntryAt(0));
    Parent.SetEntryAddress(Pos, Child.Address());
    Parent.SetEntryCount(Pos, static_cast<uint32_t>(Child.GetRecordCount(-1)));
}

void TBTree::UpdateParentEntry(TNode& Parent, int Pos, const TNode& Child, TLevelChange Change, int Delta) {
    if (Change == lcCount)
        Parent.SetEntryCount(Pos, Parent.EntryCount(Pos) + static_cast<uint32_t>(Delta));
    else
        RefreshParentEntry(Parent, Pos, Child);
}

void TBTree::ReleasePage(uint32_t Address) {
    FIO->ReleaseBlock(Address, FPageSize);
    for (auto& node : FNodes)
        if (node->Address() == Address || node->ViewedAddress() == Address) node->SetAddress(0);
    if (FSpareNode->Address() == Address) FSpareNode->SetAddress(0);
    while (std::unique_ptr<TNode>* slot = InnerSlotOf(Address, false)) slot->reset();
}

void TBTree::ForgetNodesBelowRoot() {
    for (size_t i = 1; i < FNodes.size(); ++i) FNodes[i]->SetAddress(0);
    FSpareNode->SetAddress(0);
    DropInnerPages();
}

void TBTree::SetLeafLink(uint32_t Address, int Offset, uint32_t Value) {
    CheckChildAddress(Address, "TBTree.SetLeafLink");
    uint8_t header[C_NODEHEADERSIZE];
    FIO->ReadBlockHeader(Address, C_NODEHEADERSIZE, header);
    if (Load32(header + C_NODETYPEOFFSET) == 0)
        IndexCorrupt("TBTree.SetLeafLink", Format("Invalid leaf link %u", {Address}));
    Store32(header + Offset, Value);
    FIO->WriteBlockHeader(Address, C_NODEHEADERSIZE, header);
    // A node caching that page takes the new link too.
    for (auto& node : FNodes)
        if (node->Address() == Address)
            Offset == C_NODENEXTOFFSET ? node->SetNext(Value) : node->SetPrior(Value);
    if (FSpareNode->Address() == Address)
        Offset == C_NODENEXTOFFSET ? FSpareNode->SetNext(Value) : FSpareNode->SetPrior(Value);
}

void TBTree::StoreRootAndDepth() {
    *FDepth = static_cast<uint32_t>(FNodes.size());
}

void TBTree::AfterChange() {
    StoreRootAndDepth();
    FPathHeldAfterDelete = false;
    FPathValid = false;
    FNodesValid = false;
    FInsertSearchValid = false;
}

int TBTree::InsertKey() {
    CheckOpenTree("TBTree.InsertKey");
    FInsertLeftCursorOnKey = false;
    // Where the storage may change pages in place, the pages of the path may stay viewed (not
    // copied): the entry and the counts above it may go in where the storage holds them
    // (InsertInPlace). The leaf is viewed in any case.
    const bool inPlace = FIO->MayEditDirtyBlocks();
    if (!FInsertSearchValid || !HoldPath(true)) {
        const int r = InternalSearch(FOptimizedKey, 0, false, sbExact, inPlace, true, false);
        FInsertSearchValid = true;
        FInsertSearchResult = r;
    }
    if (FInsertSearchResult == 0 && !FNodes[0]->CheckNodeEmpty()) {
        EndLeafView(true);
        return -1;
    }

    TNode& spare = *FSpareNode;
    // The pending entry: the search key (a leaf entry carries no count), later a new page's.
    uint8_t* pending = FTempKey.data();
    std::memcpy(pending, FSearchKey.data(), FMaximumKeySize);
    const uint16_t size = static_cast<uint16_t>(FMaximumKeySize);
    std::memcpy(pending + C_KEYSIZEOFFSET, &size, 2);
    Store32(pending + C_KEYCOUNTOFFSET, 0);
    if (inPlace && InsertInPlace(FInsertPositions.back(), pending)) {
        // The path pages hold what was made (the counts on the path one higher) and the path
        // positions still lead to the new entry.
        StoreRootAndDepth();
        FNodesValid = true;
        FPathValid = true;
        FInsertSearchValid = false;
        FInsertLeftCursorOnKey = true;
        return 0;
    }
    // Otherwise every page of the path is copied (held) and changed there. A page that changed
    // since the search (its stamp moved) asks for a new descent, which may find the key now.
    if (FNodes.back()->Viewing()) FNodes.back()->HoldView();
    if (!HoldPath()) {
        const int r = InternalSearch(FOptimizedKey, 0, false, sbExact, false, false);
        FInsertSearchResult = r;
        if (r == 0 && !FNodes[0]->CheckNodeEmpty()) return -1;
    }
    const size_t depth = FNodes.size();
    int position = FInsertPositions[depth - 1];
    // The levels 0 .. rightmost - 1 lie on the right edge of the tree (the path takes the last
    // entry of every page above them). Keys added in ascending order arrive at the end of those
    // pages: splitting them in the middle would leave every page half empty for good, so such a
    // split moves only the new last entry to the new page.
    size_t rightmost = 1;
    while (rightmost < depth &&
           FInsertPositions[rightmost - 1] == FNodes[rightmost - 1]->Used() - FMaximumKeySize)
        ++rightmost;
    bool isPending = true;
    bool split = false;
    TLevelChange below = lcCount;  // how the page of the level below changed
    for (size_t i = depth; i-- > 0;) {
        TNode& node = *FNodes[i];
        TLevelChange change = lcCount;  // one record more, the same first key
        if (i + 1 < depth) {
            // The path entry of the child: one record more, or taken afresh from the child.
            const int q = FInsertPositions[i];
            UpdateParentEntry(node, q, *FNodes[i + 1], below, 1);
            if (below != lcCount && q == 0) change = lcFirstKey;
        }
        if (isPending) {
            node.InsertKey(position, pending);
            const bool appended = i < rightmost && position == node.Used() - FMaximumKeySize;
            isPending = false;
            if (position == 0) change = lcFirstKey;
            if (node.CheckNodeFull()) {
                split = true;
                change = lcRebalanced;
                spare.SetAddress(0);
                spare.ClearNode();
                const uint32_t newAddress = FIO->AllocateNewAddress(FPageSize, spare.Buffer());
                if (newAddress == 0) TreeError("TBTree.InsertKey", "Invalid page address");
                spare.SetAddress(newAddress);
                node.SplitNode(spare, newAddress, appended);
                spare.SetLeaf(node.NodeType());
                std::memcpy(pending, spare.EntryAt(0), FMaximumKeySize);
                Store32(pending + C_KEYADDROFFSET, newAddress);
                Store32(pending + C_KEYCOUNTOFFSET, static_cast<uint32_t>(spare.GetRecordCount(-1)));
                spare.WriteNode();
                isPending = true;
                if (i > 0) position = FNodes[i - 1]->FindKeyByPosition(ksGE, FInsertPositions[i - 1] + 1);
            }
        }
        node.WriteNode();
        below = change;
    }

    if (isPending) {
        // Root split: the root's lower half moves to a new left child, the root keeps its
        // address and becomes an internal page over the two halves.
        TNode& root = *FNodes[0];
        auto left = std::make_unique<TNode>();
        left->Open(this, FIO, FPageSize);
        const uint32_t leftAddress = FIO->AllocateNewAddress(FPageSize, root.Buffer());
        if (leftAddress == 0) TreeError("TBTree.InsertKey", "Invalid page address");
        left->SetAddress(leftAddress);
        left->CopyNode(root.Buffer());
        left->WriteNode();
        if (root.CheckIsLeaf()) {
            spare.SetPrior(leftAddress);
            spare.WriteNode();
        }
        root.ClearNode();
        root.SetLeaf(ntNode);
        std::vector<uint8_t> leftEntry(FMaximumKeySize);
        std::memcpy(leftEntry.data(), left->EntryAt(0), FMaximumKeySize);
        Store32(leftEntry.data() + C_KEYADDROFFSET, leftAddress);
        Store32(leftEntry.data() + C_KEYCOUNTOFFSET, static_cast<uint32_t>(left->GetRecordCount(-1)));
        root.InsertKey(0, leftEntry.data());
        root.InsertKey(FMaximumKeySize, pending);
        root.WriteNode();
        FNodes.push_back(std::move(left));
        FInsertPositions.push_back(0);
        ForgetNodesBelowRoot();
    }
    if (split) {
        AfterChange();
        return 0;
    }
    // No page split: the path pages hold what was written (the counts on the path one higher)
    // and the path positions still lead to the new entry, so the cursor stands on it as after a
    // search of the key.
    StoreRootAndDepth();
    FNodes.back()->SetCursor(FInsertPositions.back());
    FNodesValid = true;
    FPathValid = true;
    FInsertSearchValid = false;
    FInsertLeftCursorOnKey = true;
    return 0;
}

bool TBTree::InsertInPlace(int Position, const uint8_t* Entry) {
    // Only the leaf's entries and count change, and one count on each page above: no split (the
    // leaf keeps room for one entry more) and not in front of the leaf's first entry (its parent's
    // key stays).
    const size_t depth = FNodes.size();
    TNode& leaf = *FNodes.back();
    if (depth > CMaxPageEdits || Position <= 0 ||
        leaf.Used() + 2 * FMaximumKeySize + C_NODEHEADERSIZE >= int(FPageSize) ||
        !leaf.PlaceInsert(Position, Entry, FPageEdits[0]))
        return false;
    for (size_t i = 0; i + 1 < depth; ++i)
        if (!FNodes[i]->PlaceCount(FInsertPositions[i], 1, FPageEdits[i + 1])) return false;
    if (!FIO->EditDirtyBlocks(FPageSize, FPageEdits.data(), depth)) return false;
    leaf.Placed(FPageEdits[0]);
    for (size_t i = 0; i + 1 < depth; ++i) FNodes[i]->Placed(FPageEdits[i + 1]);
    // A leaf viewed is lent as after a search that found the new entry.
    if (leaf.Viewing()) EndLeafView(true);
    return true;
}

int TBTree::DeleteKey() {
    CheckOpenTree("TBTree.DeleteKey");
    if (!FNodesValid || FNodes.empty()) return -1;
    TNode& leaf = Leaf();
    if (leaf.Cursor() >= leaf.Used()) return -1;
    if (!FPathValid || !HoldPath()) InternalRefreshToCurrentCursor(false);

    const size_t depth = FNodes.size();
    TNode& spare = *FSpareNode;
    spare.SetAddress(0);
    int position = FNodes.back()->Cursor();
    bool reshaped = false;  // a page merged away or released: the path no longer leads as it did
    bool isPending = true;
    TLevelChange below = lcCount;  // how the page of the level below changed
    for (size_t i = depth; i-- > 0;) {
        TNode& node = *FNodes[i];
        TNode* parent = i > 0 ? FNodes[i - 1].get() : nullptr;
        const int q = i > 0 ? FInsertPositions[i - 1] : 0;
        // One record less and the same first key, unless this level finds otherwise; the
        // child's path entry was brought up to date when the level below was done.
        TLevelChange change = below != lcCount && FInsertPositions[i] == 0 ? lcFirstKey : lcCount;
        if (isPending) {
            isPending = false;
            node.DeleteKey(position);
            if (position == 0) change = lcFirstKey;
            if (parent && parent->GetCount() > 1 && node.CheckNodeTooEmpty()) {
                const int s = parent->GetRedistributeNode(q);
                const uint32_t siblingAddress = parent->EntryAddress(s);
                CheckChildAddress(siblingAddress, "TBTree.DeleteKey");
                if (siblingAddress == node.Address())
                    IndexCorrupt("TBTree.DeleteKey",
                                 Format("Index page %u is referenced twice", {siblingAddress}));
                spare.ReadNode(siblingAddress);
                if (spare.CheckIsLeaf() != node.CheckIsLeaf() || spare.CheckNodeEmpty())
                    IndexCorrupt("TBTree.DeleteKey", Format("Index page %u is invalid", {siblingAddress}));
                const bool rightSibling = q < s;
                const int b = rightSibling ? node.RedistributeNodes(spare) : spare.RedistributeNodes(node);
                if (b != 0) change = lcRebalanced;
                if (b < 0) {
                    reshaped = true;
                    node.MergeNodes(spare, rightSibling);
                    ReleasePage(siblingAddress);
                    position = s;
                    isPending = true;
                } else if (b > 0) {
                    spare.WriteNode();
                    RefreshParentEntry(*parent, s, spare);
                }
            }
            if (parent && node.CheckNodeEmpty()) {
                // Left empty under a single-entry parent: the page goes, and so does its
                // parent entry.
                reshaped = true;
                if (node.CheckIsLeaf()) {
                    if (node.GetPrior() != 0) SetLeafLink(node.GetPrior(), C_NODENEXTOFFSET, node.GetNext());
                    if (node.GetNext() != 0) SetLeafLink(node.GetNext(), C_NODEPRIOROFFSET, node.GetPrior());
                }
                ReleasePage(node.Address());
                position = q;
                isPending = true;
                below = lcRebalanced;
                continue;
            }
        }
        if (parent) UpdateParentEntry(*parent, q, node, change, -1);
        node.WriteNode();
        below = change;
    }

    // Root collapse: a root with a single child takes the child's page.
    TNode& root = *FNodes[0];
    bool shifted = false;
    while (FNodes.size() > 1 && root.GetCount() == 1) {
        const uint32_t childAddress = root.EntryAddress(0);
        CheckChildAddress(childAddress, "TBTree.DeleteKey");
        spare.ReadNode(childAddress);
        root.CopyNode(spare.Buffer());
        if (root.CheckIsLeaf()) {
            root.SetNext(0);
            root.SetPrior(0);
        }
        root.WriteNode();
        ReleasePage(childAddress);
        FNodes.pop_back();
        FInsertPositions.pop_back();
        shifted = true;
    }
    if (FNodes.size() > 1 && root.CheckNodeEmpty()) {
        // Every record is gone: the root becomes an empty leaf again.
        root.ClearNode();
        root.SetLeaf(ntLeaf);
        root.WriteNode();
        FNodes.resize(1);
        FInsertPositions.resize(1);
        shifted = true;
    }
    if (shifted) ForgetNodesBelowRoot();
    AfterChange();
    // Only entries and counts moved (a redistribution keeps every page where its parent entry
    // is): each page of the path is held as written, so a search for a key that lies in the same
    // leaf needs no descent (SearchHeldLeaf).
    FPathHeldAfterDelete = !reshaped && !shifted;
    return 0;
}

int TBTree::IdxInsert() {
    CheckOpenTree("TBTree.IdxInsert");
    const int r = InternalSearch(FOptimizedKey, 0, false, sbExact);
    FInsertSearchValid = true;
    FInsertSearchResult = r;
    if (r == 0 && !FNodes[0]->CheckNodeEmpty()) return -1;
    return InsertKey();
}

int TBTree::IdxDelete() {
    CheckOpenTree("TBTree.IdxDelete");
    const int r = InternalSearch(FOptimizedKey, 0, true, sbExact);
    if (r != 0) return -1;
    return DeleteKey();
}

// ---------------------------------------------------------------------------------------------
// Listing

void TBTree::ListMatchingRecords(const uint8_t* KeyBuf, int FieldCount, uint32_t StopAddress,
                                 TIndexSearchType SearchType, bool Ascending, TCompoundList& List,
                                 bool& Flag, bool Numbered) {
    Flag = false;
    if (!FNodesValid || !FPathValid || FNodes.empty()) return;
    TNode& leaf = Leaf();
    if (leaf.Cursor() >= leaf.Used()) return;
    // The reference key outlives the leaf walk (the leaf node's page changes).
    std::vector<uint8_t> key(FMaximumKeySize + 1, 0);
    std::memcpy(key.data(), KeyBuf ? KeyBuf : leaf.GetCurrentKey(), FMaximumKeySize);
    const bool backwards = SearchType == stLT || SearchType == stLE;
    const bool matchKey = SearchType == stEQ;
    // The cursor must lie on the listed side of the key.
    const int c = CompareKeys(FieldCount, nullptr, nullptr, key.data(), leaf.GetCurrentKey());
    if (backwards && c < 0) return;
    if ((SearchType == stGE || SearchType == stGT) && c > 0) return;
    const int first = Numbered ? GetRecordNo() : 0;

    // Listed in the order met: without numbers straight into List, unless they are to be turned
    // around; else numbered (and turned) as they go over.
    const bool reverse = Ascending && backwards;
    const bool direct = !Numbered && !reverse;
    TCompoundList numbered;
    TCompoundList& listed = direct ? List : numbered;
    bool stopped =
        leaf.ListRecords(matchKey, backwards, listed, StopAddress, leaf.Cursor(), FieldCount, key.data());
    while (!stopped) {
        if (!StepLeaf(leaf, !backwards)) break;
        leaf.SetCursorToEnd(true);
        FPathValid = false;
        stopped = leaf.ListRecords(matchKey, backwards, listed, StopAddress, -1, FieldCount, key.data());
    }
    if (direct) return;
    const int count = numbered.Count();
    List.Reserve(List.Count() + count);
    for (int k = 0; k < count; ++k) {
        const int i = reverse ? count - 1 - k : k;
        List.Add(numbered.Items(i), Numbered ? (backwards ? first - i : first + i) : 0);
    }
}

int TBTree::ListReadAheadRecords(TReadAheadDirection Direction, int Count, TReadAheadBuffer& Buffer,
                                 const std::function<bool(const uint8_t* KeyBuf)>& PastEnd) {
    if (!FNodesValid || !FPathValid || FNodes.empty()) return 0;
    // A leaf lent by the search is listed where the page cache holds it, under the stamp it was
    // searched with, and lent again after: a listing only reads the page, and the copy that
    // holding it takes would cost more than the listing (the record number is taken first, as
    // it may read pages). Any other leaf is held.
    int recNo = FLeafLent ? GetRecordNo() : 0;
    const bool viewed = FLeafLent && FNodes.back()->ViewAgain();
    TNode& leaf = viewed ? *FNodes.back() : Leaf();
    // The view ends before any other storage call, and on every way out.
    struct TEndView {
        TNode* Leaf;
        ~TEndView() {
            if (Leaf) Leaf->EndView();
        }
    } endView{viewed ? &leaf : nullptr};
    const int cursor = leaf.Cursor();
    if (cursor >= leaf.Used()) return 0;
    if (!viewed) recNo = GetRecordNo();
    const int start = Buffer.Count();
    int firstRecNo = recNo;
    switch (Direction) {
        case rdBackwards: {
            const int added = leaf.ListRecordsInNode(true, cursor, Buffer, Count);
            firstRecNo = recNo - added + 1;
            break;
        }
        case rdCenter: {
            const int before =
                cursor > 0 ? leaf.ListRecordsInNode(true, cursor - leaf.KeySize(), Buffer, Count >> 1) : 0;
            leaf.ListRecordsInNode(false, cursor, Buffer, Count >> 1);
            firstRecNo = recNo - before;
            break;
        }
        default: {
            // Forwards the list goes on over the following leaves, walked in the spare node so
            // that the cursor's leaf stays as it is.
            int listed = 0;
            // The end is checked on the last entry listed, once for each last entry (a key
            // comparison costs hundreds of instructions).
            int checkedCount = -1;
            bool past = false;
            auto pastEnd = [&] {
                if (!PastEnd || listed == 0) return false;
                if (Buffer.Count() != checkedCount) {
                    checkedCount = Buffer.Count();
                    past = PastEnd(Buffer.Last()->KeyBuf());
                }
                return past;
            };
            if (PastEnd) {
                // A range mostly ends a few entries on (a detail's rows of one master row): the
                // leaf is listed in growing steps, up to the step whose last entry lies past the
                // end, not to its end each time.
                int at = cursor;
                for (int step = 4;; step *= 2) {
                    const int added = leaf.ListRecordsInNode(false, at, Buffer, std::min(step, Count - listed));
                    listed += added;
                    at += added * leaf.KeySize();
                    if (added == 0 || listed >= Count || at >= leaf.Used() || pastEnd()) break;
                }
            } else {
                listed = leaf.ListRecordsInNode(false, cursor, Buffer, Count);
            }
            // The last leaf (every one-leaf tree, such as a small query result) has nothing to
            // walk on to: no page copy into the spare node and no clearing after.
            if (listed >= Count || leaf.GetNext() == 0 || pastEnd()) break;
            TNode& walker = *FSpareNode;
            walker.SetAddress(0);
            walker.SetAddress(leaf.Address());
            walker.CopyNode(leaf.Buffer());
            if (endView.Leaf) {
                endView.Leaf->EndView();
                endView.Leaf = nullptr;
            }
            while (listed < Count && !pastEnd() && StepLeaf(walker, true))
                listed += walker.ListRecordsInNode(false, 0, Buffer, Count - listed);
            walker.SetAddress(0);  // the spare keeps no page between calls
            break;
        }
    }
    const int added = Buffer.Count() - start;
    for (int i = 0; i < added; ++i) {
        TReadAheadBufferItem* item = Buffer.GetItems(start + i);
        item->SetRecNo(firstRecNo + i);
        if (i > 0) {
            const TReadAheadBufferItem* previous = Buffer.GetItems(start + i - 1);
            Assert(previous->RecAddr() != item->RecAddr(), "Read ahead buffer has duplicate records");
            Assert(previous->RecNo() + 1 == item->RecNo(), "Read ahead buffer recno's are out of sync");
        }
    }
    Assert(leaf.Cursor() == cursor, "CursorPos invalid");
    return added;
}

void TBTree::FillHashTable(int FieldNo, TOrqBaseHash& Hash) {
    if (!FNodesValid || FNodes.empty()) TreeError("TBTree.FillHashTable", "CurrentKeyCursor is invalid");
    const TNode& leaf = Leaf();
    leaf.FillHashTable(FieldNo, Hash);
    // Walk the following leaves in the spare node, so the cursor's leaf stays as it is.
    TNode& walker = *FSpareNode;
    walker.SetAddress(0);
    walker.SetAddress(leaf.Address());
    walker.CopyNode(leaf.Buffer());
    while (StepLeaf(walker, true)) walker.FillHashTable(FieldNo, Hash);
}

// ---------------------------------------------------------------------------------------------
// Diagnostics

void TBTree::DecodeKeyBufAsStrings(const uint8_t* KeyBuf, TStrings& List) const {
    const int size = Load16(KeyBuf + C_KEYSIZEOFFSET);
    if (size > FMaximumKeySize)
        TreeError("TBTree.DecodeKeyBufAsStrings", "Invalid key size: " + IntToStr(size));
    TOptimizedSearchKey decoded;
    decoded.SetDataFromKeyBuf(FKeyFields, nullptr, KeyBuf, FMaximumKeySize);
    for (size_t i = 0; i < FFieldList.size(); ++i) {
        const int f = static_cast<int>(i);
        if (!decoded.HasValue(f)) {
            List.Add("NULL");
            continue;
        }
        const uint8_t* v = decoded.GetValue(f);
        const int len = decoded.GetDataSize(f);
        switch (FFieldList[i]->DataType()) {
            case ftString:
                List.Add(std::string(reinterpret_cast<const char*>(v), len));
                break;
            case ftWideString: {
                std::u16string w(len / 2, u'\0');
                std::memcpy(w.data(), v, w.size() * 2);
                List.Add(Utf16ToAnsi(w));
                break;
            }
            case ftSmallint: {
                int16_t x;
                std::memcpy(&x, v, 2);
                List.Add(IntToStr(x));
                break;
            }
            case ftWord:
                List.Add(IntToStr(Load16(v)));
                break;
            case ftInteger:
            case ftAutoInc:
                List.Add(IntToStr(static_cast<int32_t>(Load32(v))));
                break;
            case ftBoolean:
                List.Add(v[0] != 0 ? "True" : "False");
                break;
            case ftBCD: {
                int64_t x;
                std::memcpy(&x, v, 8);
                List.Add(FloatToStr(static_cast<double>(x) / 10000.0));
                break;
            }
            default: {
                double x;
                std::memcpy(&x, v, 8);
                List.Add(FloatToStr(x));
                break;
            }
        }
    }
    List.Add("Size=" + IntToStr(size));
    List.Add("Count=" + IntToStr(Load32(KeyBuf + C_KEYCOUNTOFFSET)));
    List.Add("Addr=" + IntToStr(Load32(KeyBuf + C_KEYADDROFFSET)));
}

void TBTree::CurrentKeyAsStrings(TStrings& List) {
    DecodeKeyBufAsStrings(GetCurrentKeyBuf(), List);
}

void TBTree::DebugDumpAllocatedBlocks(TStrings& List) {
    CheckOpenTree("TBTree.DebugDumpAllocatedBlocks");
    TNode node;
    node.Open(this, FIO, FPageSize);
    for (uint32_t address = FIO->GetNextMemoryBlockAddress(0); address != 0;
         address = FIO->GetNextMemoryBlockAddress(address)) {
        node.ReadNode(address);
        node.PrintNode(List, -1);
    }
}

void TBTree::DebugStatus(TStrings& List) const {
    List.Add(Format("Root=%d Depth=%d KeySize=%d PageSize=%d Nodes=%d",
                    {Root(), Depth(), FMaximumKeySize, FPageSize, static_cast<int>(FNodes.size())}));
    for (size_t i = 0; i < FNodes.size(); ++i)
        List.Add(
            Format("Level %d NodeAddr=%d InsPos=%d Cursor=%d",
                   {static_cast<int>(i), FNodes[i]->Address(), FInsertPositions[i], FNodes[i]->Cursor()}));
}

void TBTree::InOrderRecurse(TStrings& List, uint32_t Address, uint32_t Level, uint32_t Depth) {
    TNode node;
    node.Open(this, FIO, FPageSize);
    node.ReadNode(Address);
    node.PrintNode(List, static_cast<int>(Level));
    if (node.CheckIsLeaf() || Level + 1 >= Depth) return;
    for (int p = 0; p < node.Used(); p += node.KeySize()) {
        List.Add(Format("Internal node %d entry %d", {Address, p / node.KeySize()}));
        const uint32_t child = node.EntryAddress(p);
        CheckChildAddress(child, "TBTree.DebugInOrderRecurse");
        InOrderRecurse(List, child, Level + 1, Depth);
    }
}

void TBTree::DebugInOrderRecurse(TStrings* List) {
    TStrings* target = Target(List);
    if (!target || Root() == 0) return;
    target->Add("root");
    InOrderRecurse(*target, Root(), 0, Depth());
}

void TBTree::CheckOrderRecurse(TNode& Node, uint32_t Address, uint32_t Level, uint32_t Depth, int64_t& Count,
                               std::vector<uint32_t>& Leaves) {
    Node.ReadNode(Address);
    if (Node.CheckIsLeaf() != (Level + 1 == Depth))
        TreeError("TBTree.DebugCheckOrderRecurse", "Check Order error");
    if (Node.CheckNodeEmpty()) {
        if (Level > 0) TreeError("TBTree.DebugCheckOrderRecurse", "Empty node in check order");
        Count = 0;
        Leaves.push_back(Address);
        return;
    }
    const int k = Node.KeySize();
    for (int p = k; p < Node.Used(); p += k)
        if (CompareKeys(0, nullptr, nullptr, Node.EntryAt(p - k), Node.EntryAt(p)) >= 0)
            TreeError("TBTree.DebugCheckOrderRecurse", "Check Order error");
    if (Node.CheckIsLeaf()) {
        Count = Node.GetCount();
        Leaves.push_back(Address);
        return;
    }
    // Children are read into a node of their own; this page's entries are copied first.
    std::vector<uint8_t> page(Node.Buffer(), Node.Buffer() + FPageSize);
    TNode child;
    child.Open(this, FIO, FPageSize);
    Count = 0;
    for (int p = 0; p < Node.Used(); p += k) {
        const uint8_t* entry = page.data() + C_NODEHEADERSIZE + p;
        const uint32_t childAddress = Load32(entry + C_KEYADDROFFSET);
        CheckChildAddress(childAddress, "TBTree.DebugCheckOrderRecurse");
        int64_t childCount = 0;
        CheckOrderRecurse(child, childAddress, Level + 1, Depth, childCount, Leaves);
        child.ReadNode(childAddress);
        if (CompareKeys(0, nullptr, nullptr, entry, child.EntryAt(0)) != 0 ||
            Load32(entry + C_KEYCOUNTOFFSET) != static_cast<uint64_t>(childCount))
            TreeError("TBTree.DebugCheckOrderRecurse", "Check Order error");
        Count += childCount;
    }
}

void TBTree::DebugCheckOrderRecurse() {
    CheckOpenTree("TBTree.DebugCheckOrderRecurse");
    if (Root() == 0) return;
    TNode node;
    node.Open(this, FIO, FPageSize);
    int64_t count = 0;
    std::vector<uint32_t> leaves;
    CheckOrderRecurse(node, Root(), 0, Depth(), count, leaves);
    for (size_t i = 0; i < leaves.size(); ++i) {
        node.ReadNode(leaves[i]);
        const uint32_t prior = i > 0 ? leaves[i - 1] : 0;
        const uint32_t next = i + 1 < leaves.size() ? leaves[i + 1] : 0;
        if (node.GetPrior() != prior || node.GetNext() != next)
            TreeError("TBTree.DebugCheckOrderRecurse", "Check Order error");
        if (i > 0) {
            TNode previous;
            previous.Open(this, FIO, FPageSize);
            previous.ReadNode(leaves[i - 1]);
            if (CompareKeys(0, nullptr, nullptr, previous.EntryAt(previous.Used() - previous.KeySize()),
                            node.EntryAt(0)) >= 0)
                TreeError("TBTree.DebugCheckOrderRecurse", "Check Order error");
        }
    }
}

void TBTree::DebuGInOrderFlat(TStrings* List) {
    TStrings* target = Target(List);
    if (!target || Root() == 0) return;
    CheckOpenTree("TBTree.DebuGInOrderFlat");
    TNode node;
    node.Open(this, FIO, FPageSize);
    uint32_t address = Root();
    // Down the leftmost path to the first leaf.
    for (uint32_t level = 0; level < Depth(); ++level) {
        node.ReadNode(address);
        if (node.CheckIsLeaf() || node.CheckNodeEmpty()) break;
        address = node.EntryAddress(0);
        CheckChildAddress(address, "TBTree.DebuGInOrderFlat");
    }
    for (int walked = 0; walked < 1001; ++walked) {
        node.PrintNode(*target, static_cast<int>(Depth()) - 1);
        if (!StepLeaf(node, true)) break;
    }
}

}  // namespace ostra
