// orqIndexUnit: the open indexes of a table: TIndexItem with its tree, and TIndexManager with
// the header slots, key-field distribution, index creation, dropping and lookup.
#include "engine/storage/orqIndexUnit.h"

#include "engine/storage/orqCompoundList.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqHash.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "engine/storage/orqReadAheadBuffer.h"
#include "engine/storage/orqTableHeader.h"
#include "host/Collation.h"
#include "host/Exceptions.h"
#include "host/PropertyRegistry.h"
#include "host/StringList.h"
#include "host/SysUtils.h"

namespace ostra {

namespace {

// Registers TIndexItem's properties at static initialisation, including its key fields as a nested
// collection and its Root and Depth.
[[maybe_unused]] const bool kIndexUnitPublished =
    Publish<TIndexItem, TCollectionItem>()
        .Integer("IndexSequence", &TIndexItem::IndexSequence, &TIndexItem::SetIndexSequence)
        .String("IndexName", &TIndexItem::IndexName, &TIndexItem::SetIndexName)
        .Boolean("Unique", &TIndexItem::Unique, &TIndexItem::SetUnique)
        .Boolean("Primary", &TIndexItem::Primary, &TIndexItem::SetPrimary)
        .Boolean("Hidden", &TIndexItem::Hidden, &TIndexItem::SetHidden)
        .Boolean("Maintained", &TIndexItem::Maintained, &TIndexItem::SetMaintained)
        .Boolean("Memory", &TIndexItem::Memory, &TIndexItem::SetMemory)
        .Collection("KeyFields", &TIndexItem::KeyFields)
        .Integer("MaximumKeySize", &TIndexItem::MaximumKeySize, &TIndexItem::SetMaximumKeySize)
        .Integer("KeyDataOffset", &TIndexItem::KeyDataOffset, &TIndexItem::SetKeyDataOffset)
        .Cardinal("IndexPageSize", &TIndexItem::IndexPageSize, &TIndexItem::SetIndexPageSize)
        .Cardinal("Root", &TIndexItem::Root, &TIndexItem::SetRoot)
        .Cardinal("Depth", &TIndexItem::Depth, &TIndexItem::SetDepth);

// Every internal-state failure in this unit is reported as error 8581 with no sender, and the call
// does not return.
[[noreturn]] void InternalError(const char* Caller, const std::string& Text) {
    OrqDatabaseError(8581, Caller, Text, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TIndexItem

TIndexItem::TIndexItem(TCollection* ACollection)
    : TCollectionItem(ACollection),
      FTree(std::make_unique<TBTree>()),
      FKeyFields(std::make_unique<TKeyFields>(this)) {}

TIndexItem::~TIndexItem() = default;

// Returns null when the owning collection is missing or is not a TIndexManager.
TIndexManager* TIndexItem::Manager() const {
    return dynamic_cast<TIndexManager*>(Collection());
}

// Checks for both a manager and storage before returning, and raises 8581 naming Caller otherwise.
TBaseIOInterface* TIndexItem::RequireIO(const char* Caller) const {
    TIndexManager* manager = Manager();
    if (!manager || !manager->IOInterface()) InternalError(Caller, "IO Interface is unassigned");
    return manager->IOInterface();
}

void TIndexItem::ConfigureTree() {
    // This check reports "TIndexItem.Open" even when it is reached from CreateIndex, EmptyIndex or
    // DeleteIndex.
    TBaseIOInterface* io = RequireIO("TIndexItem.Open");
    FTree->KeyFields().Assign(FKeyFields.get());
    FTree->KeyFields().SetDataOffset(FKeyDataOffset);
    FTree->SetMaximumKeySize(FMaximumKeySize);
    FTree->SetPageSize(FIndexPageSize);
    // Manager() is used without a check because RequireIO has already ensured it is non-null.
    FTree->SetDBStringCompare(Manager()->DBStringCompareFunction());
    FTree->SetDebugStrings(Manager()->DebugStrings());
    // The key fields, sizes and compare routine are set first; ConnectToIFace then receives the
    // page size, Root and Depth.
    FTree->ConnectToIFace(io, FIndexPageSize, FRoot, FDepth);
}

void TIndexItem::Open() {
    // The storage check runs first, so missing storage is reported before a missing tree.
    RequireIO("TIndexItem.Open");
    if (FRoot == 0 || FDepth == 0) InternalError("TIndexItem.Open", "Not initialized");
    ConfigureTree();
    // A non-empty buffer is what IsOpen tests. The + 1 keeps the buffer non-empty even when
    // MaximumKeySize is 0, so a 1-byte buffer still counts as open.
    FTempKeyBuffer.assign(FMaximumKeySize + 1, 0);
    FTree->Open();
}

void TIndexItem::Close() {
    FTree->Close();
    FTree->KeyFields().Clear();
    // After Close this item has no key fields. Opening it again needs key fields assigned anew,
    // through AssignKeyFields or AddIndex.
    FKeyFields->Clear();
    FTempKeyBuffer.clear();
    FTempKeyBuffer.shrink_to_fit();
}

void TIndexItem::CreateIndex() {
    // Zeroing Root and Depth hands ConnectToIFace "no tree" before CreateTree builds one. The tree
    // is then left closed, so Open is still needed before keys can be used.
    FRoot = 0;
    FDepth = 0;
    ConfigureTree();
    FTree->CreateTree();
    FTree->Close();
}

void TIndexItem::EmptyIndex() {
    ConfigureTree();
    FTree->EmptyTree(false);
    // The tree is reopened only when the item was open, judged by its temporary key buffer.
    if (IsOpen()) FTree->Open();
}

void TIndexItem::DeleteIndex() {
    ConfigureTree();
    FTree->EmptyTree(true);
}

void TIndexItem::CreateKeyBuffer(const uint8_t* RecBuf, const TKeyMarkerList* Markers) {
    FTree->ConstructKeyBufFromRecBuf(RecBuf, Markers);
}

void TIndexItem::CreateTempKeyBuffer(const uint8_t* RecBuf, uint8_t* KeyBuf, const TKeyMarkerList* Markers) {
    FTree->ConstructTempKeyBufFromRecBuf(KeyBuf, RecBuf, Markers);
}

void TIndexItem::CopyKeyBuffer(const uint8_t* KeyBuf, const TKeyMarkerList* Markers) {
    FTree->ConstructKeyBufFromKeyBuf(KeyBuf, Markers);
}

int TIndexItem::FullIndexSearch(TIndexSearchType SearchType) {
    return FTree->IndexSearch(SearchType, nullptr);
}

int TIndexItem::PartialIndexSearch(TIndexSearchType SearchType, const TSearchModifier* Modifier) {
    return FTree->IndexSearch(SearchType, Modifier);
}

int TIndexItem::SearchEnd(bool First) { return FTree->SearchEnd(First); }

int TIndexItem::InsertKey(uint32_t RecordAddress) {
    // The record address is placed into the tree's key buffer before the insert. The key itself
    // comes from that buffer, as filled earlier by CreateKeyBuffer or CopyKeyBuffer.
    FTree->SetKeyBufAddr(RecordAddress);
    return FTree->InsertKey();
}

bool TIndexItem::InsertLeftCursorOnKey() const { return FTree->InsertLeftCursorOnKey(); }

int TIndexItem::DeleteKey() {
    return FTree->DeleteKey();
}

bool TIndexItem::NextKey() {
    return FTree->NextRecord();
}

bool TIndexItem::PriorKey() {
    return FTree->PriorRecord();
}

uint32_t TIndexItem::GetRecordAddress() {
    return FTree->GetRecAddr();
}

const uint8_t* TIndexItem::GetCurrentKeyBuf() {
    return FTree->GetCurrentKeyBuf();
}

int TIndexItem::GetRecordCount(bool Refresh) {
    return FTree->GetRecordCount(Refresh);
}

int TIndexItem::GetRecordNo() {
    return FTree->GetRecordNo();
}

uint32_t TIndexItem::SetRecordNo(int RecNo) {
    return FTree->GetAddrOfRecNo(RecNo);
}

int TIndexItem::CompareKeyBuffers(const uint8_t* Key1, const uint8_t* Key2, const TKeyMarkerList* Markers1,
                                  const TKeyMarkerList* Markers2) {
    return FTree->CompareKeys(0, Markers1, Markers2, Key1, Key2);
}

int TIndexItem::CompareKeyToCurrentKey(const TKeyMarkerList* Markers, const uint8_t* KeyBuf) {
    return FTree->CompareKeyToCurrentKeyBuf(Markers, KeyBuf);
}

void TIndexItem::ListMatchingRecords(const uint8_t* KeyBuf, int FieldCount, uint32_t StopAddress,
                                     TIndexSearchType SearchType, bool Ascending, TCompoundList& List,
                                     bool& Flag) {
    FTree->ListMatchingRecords(KeyBuf, FieldCount, StopAddress, SearchType, Ascending, List, Flag);
}

int TIndexItem::ListReadAheadRecords(TReadAheadDirection Direction, int Count, TReadAheadBuffer& Buffer,
                                     const std::function<bool(const uint8_t* KeyBuf)>& PastEnd) {
    return FTree->ListReadAheadRecords(Direction, Count, Buffer, PastEnd);
}

void TIndexItem::FillHashTable(int FieldNo, TOrqBaseHash& Hash) {
    FTree->FillHashTable(FieldNo, Hash);
}

void TIndexItem::InvalidateInternalBuffers() {
    FTree->InvalidateInternalBuffers();
}

void TIndexItem::DumpInternalStatus(TStrings& List) {
    FTree->DebugDumpAllocatedBlocks(List);
}

void TIndexItem::DumpInternalStructure(TStrings& List) {
    FTree->DebugInOrderRecurse(&List);
}

bool TIndexItem::MoveBy(int Distance) {
    // The magnitude is taken in 64 bits so that negating INT_MIN cannot overflow. For example, -3
    // gives three PriorKey calls, and 0 runs no step and returns true.
    const int64_t steps = Distance < 0 ? -static_cast<int64_t>(Distance) : Distance;
    for (int64_t step = 0; step < steps; ++step)
        if (!(Distance > 0 ? NextKey() : PriorKey())) return false;
    return true;
}

void TIndexItem::Assign(const TPersistent* Source) {
    if (auto* def = dynamic_cast<const TInternalIndexDef*>(Source)) {
        // A definition carries no key fields, so they are emptied here and filled later by
        // AssignKeyFields or AddIndex. Root and Depth keep their previous values.
        CopyIndexDefProperties(*this, *def);
        FKeyFields->Clear();
        return;
    }
    if (auto* item = dynamic_cast<const TIndexItem*>(Source)) {
        CopyIndexDefProperties(*this, *item);
        FKeyFields->Assign(item->FKeyFields.get());
        // Only the definition, key fields, Root and Depth are copied; the tree is not.
        FRoot = item->FRoot;
        FDepth = item->FDepth;
        return;
    }
    TCollectionItem::Assign(Source);
}

// ---------------------------------------------------------------------------------------------
// TIndexManager

TIndexManager::TIndexManager(TPersistent* AOwner) : TCollection(ItemClassOf<TIndexItem>(), AOwner) {}

TIndexManager::~TIndexManager() = default;

// The constructor registers TIndexItem as the item class, which makes this cast valid.
TIndexItem* TIndexManager::Add() {
    return static_cast<TIndexItem*>(TCollection::Add());
}

TIndexItem* TIndexManager::GetItems(int Index) const {
    return static_cast<TIndexItem*>(Items(Index));
}

void TIndexManager::SetItems(int Index, const TIndexItem* Item) {
    TCollection::SetItems(Index, Item);
}

void TIndexManager::DeleteItem(int Index) {
    // Only removes the item: no pages are released and no header slot is changed, unlike
    // DropIndex.
    Delete(Index);
}

TTableHeader& TIndexManager::RequireHeader() const {
    Assert(FTableHeader != nullptr, "IndexManager table header = nil");
    return *FTableHeader;
}

TIndexItem* TIndexManager::RequireIndex(const std::string& Name, const char* Caller) const {
    TIndexItem* item = FindIndex(Name);
    // Raises 9997 with the unknown name.
    if (!item) OrqDatabaseError(9997, Caller, Name, nullptr);
    return item;
}

void TIndexManager::Open() {
    // The compare routine is checked first because each tree receives it in ConfigureTree.
    if (!FDBStringCompareFunction) InternalError("TIndexManager.Open", "Sort function not assinged");
    // Root and Depth have to come from the header before each item opens, because TIndexItem::Open
    // refuses 0.
    ReadIndexHeaders(true);
    FVisibleIndexCount = 0;
    for (int i = 0; i < Count(); ++i) {
        GetItems(i)->Open();
        if (!GetItems(i)->Hidden()) ++FVisibleIndexCount;
    }
    // FOpen is set only after every item has opened. If an item throws, the earlier ones stay open
    // while FOpen stays false.
    FOpen = true;
}

void TIndexManager::Close() {
    for (int i = 0; i < Count(); ++i) GetItems(i)->Close();
    Clear();
    FVisibleIndexCount = 0;
    // The storage pointer is dropped, so SetIOInterface is needed before the next use. The header
    // and the compare routine are kept.
    FIOInterface = nullptr;
    FOpen = false;
}

void TIndexManager::ReadIndexHeaders(bool Invalidate) {
    // Returning before RequireHeader means an empty manager needs no header.
    if (Count() == 0) return;
    TTableHeader& header = RequireHeader();
    for (int i = 0; i < Count(); ++i) {
        TIndexItem* item = GetItems(i);
        if (Invalidate) item->InvalidateInternalBuffers();
        uint32_t root;
        uint16_t depth;
        // A slot holds its depth in 16 bits, which is why WriteIndexHeaders narrows Depth to
        // uint16_t.
        header.GetIndexSlot(item->IndexSequence(), root, depth);
        item->SetRoot(root);
        item->SetDepth(depth);
    }
}

void TIndexManager::WriteIndexHeaders() {
    if (Count() == 0) return;
    TTableHeader& header = RequireHeader();
    for (int i = 0; i < Count(); ++i) {
        const TIndexItem* item = GetItems(i);
        header.SetIndexSlot(item->IndexSequence(), item->Root(), static_cast<uint16_t>(item->Depth()));
    }
}

void TIndexManager::AddKeyField(TIndexItem& Item, const TKeyFieldItem& Field, const char* Caller) {
    if (Field.DataType() == ftString && Field.SizeMarkerOffset() == 0)
        InternalError(Caller, "KeyBuffers invalid");
    Item.KeyFields()->Add()->Assign(&Field);
}

void TIndexManager::AssignKeyFields(const TKeyFields& KeyFields) {
    // Emptying every index first means a repeated call does not duplicate keys. Key order within
    // an index is the order of KeyFields.
    for (int i = 0; i < Count(); ++i) GetItems(i)->KeyFields()->Clear();
    for (int k = 0; k < KeyFields.Count(); ++k) {
        const TKeyFieldItem& field = *KeyFields.GetIndex(k);
        AddKeyField(*RequireIndex(field.IndexName(), "TIndexManager.AssignKeyFields"), field,
                    "TIndexManager.AssignKeyFields");
    }
    // Every index needs at least one key. For example, an index with no key field tagged with its
    // name fails here with 8581.
    for (int i = 0; i < Count(); ++i)
        if (GetItems(i)->KeyFields()->Count() == 0)
            InternalError("TIndexManager.AssignKeyFields", "KeyBuffers invalid");
}

void TIndexManager::CreateIndexes() {
    // A table's index storage keeps no free chain (each page its own), so nothing is loaded first.
    TTableHeader* header = Count() > 0 ? &RequireHeader() : nullptr;
    for (int i = 0; i < Count(); ++i) {
        TIndexItem* item = GetItems(i);
        item->CreateIndex();
        header->SetIndexRoot(item->IndexSequence(), item->Root());
        header->SetIndexDepth(item->IndexSequence(), static_cast<uint16_t>(item->Depth()));
    }
}

void TIndexManager::AddIndex(const TInternalIndexDef& IndexDef, const TKeyFields& KeyFields) {
    // The duplicate check runs before anything changes.
    if (FindIndex(IndexDef.IndexName()))
        OrqDatabaseError(10027, "TIndexManager.AddIndex", IndexDef.IndexName(), nullptr);
    // Reading the slots first means WriteIndexHeaders below writes back the other indexes' current
    // header values, not stale ones.
    ReadIndexHeaders(true);
    TIndexItem* item = Add();
    item->Assign(&IndexDef);
    if (!item->Hidden()) ++FVisibleIndexCount;
    // Only key fields tagged with this index's name are taken, in order. Unlike AssignKeyFields,
    // this does not refuse an index left with none.
    for (int k = 0; k < KeyFields.Count(); ++k) {
        const TKeyFieldItem& field = *KeyFields.GetIndex(k);
        if (AnsiSameText(field.IndexName(), item->IndexName()))
            AddKeyField(*item, field, "TIndexManager.AddIndex");
    }
    item->CreateIndex();
    WriteIndexHeaders();
    // The other indexes of an open manager are open; so is the new one.
    if (FOpen) item->Open();
}

void TIndexManager::DropIndex(const std::string& Name) {
    // The visible count below is decremented before the pages are released.
    TIndexItem* item = RequireIndex(Name, "TIndexManager.DropIndex");
    if (!item->Hidden()) --FVisibleIndexCount;
    ReadIndexHeaders(true);
    // n is the count before removal, so n - 1 is the highest slot in use.
    const int n = Count();
    // The sequence is saved first because Delete destroys item.
    const int sequence = item->IndexSequence();
    item->DeleteIndex();
    item->KeyFields()->Clear();
    Delete(item->Index());
    // The dropped index's own slot must not keep the address of its released root.
    TTableHeader& header = RequireHeader();
    header.SetIndexRoot(sequence, 0);
    header.SetIndexDepth(sequence, 0);
    // The remaining items keep their IndexSequence, and WriteIndexHeaders rewrites their slots.
    // For example, with sequences 0, 1 and 2, dropping 1 clears slots 1 and 2, then slots 0 and 2
    // are written from the remaining items.
    header.SetIndexRoot(n - 1, 0);
    header.SetIndexDepth(n - 1, 0);
    WriteIndexHeaders();
}

void TIndexManager::EmptyIndex(const std::string& Name) {
    TIndexItem* item = RequireIndex(Name, "TIndexManager.EmptyIndex");
    // As in AddIndex, the slots are read before they are written so that the other indexes keep
    // their header values.
    ReadIndexHeaders(true);
    item->EmptyIndex();
    WriteIndexHeaders();
}

TIndexItem* TIndexManager::CurrentIndex() const {
    return RequireIndex(FCurrentIndexName, "TIndexManager.CurrentIndex");
}

TIndexItem* TIndexManager::FindIndex(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(GetItems(i)->IndexName(), Name)) return GetItems(i);
    return nullptr;
}

TIndexItem* TIndexManager::FindIndexForFields(const TStrings& Fields, bool CaseSensitiveOnly) const {
    for (int i = 0; i < Count(); ++i) {
        TIndexItem* item = GetItems(i);
        const TKeyFields& keys = *item->KeyFields();
        // Only a prefix has to match, so Fields ["Name"] finds an index keyed on Name, City. The
        // hidden record-number key has an empty name and never matches a named field. An empty
        // Fields returns the first index.
        if (keys.Count() < Fields.Count()) continue;
        bool match = true;
        for (int f = 0; match && f < Fields.Count(); ++f) {
            const TKeyFieldItem& key = *keys.GetIndex(f);
            match = AnsiSameText(key.FieldName(), Fields.Strings(f)) &&
                    !(CaseSensitiveOnly && key.CaseInsensitive());
        }
        if (match) return item;
    }
    return nullptr;
}

void TIndexManager::InvalidateInternalBuffers() {
    for (int i = 0; i < Count(); ++i) GetItems(i)->InvalidateInternalBuffers();
}

void TIndexManager::DumpInternalStatus(TStrings& List) {
    List.Add("DUMP - INDEX = " + IntToStr(0));
    // Only index 0 is dumped, and the label is always 0.
    if (Count() > 0) GetItems(0)->DumpInternalStatus(List);
}

void TIndexManager::Assign(const TPersistent* Source) {
    if (auto* manager = dynamic_cast<const TIndexManager*>(Source)) {
        // The manager is emptied first. Items copied from definitions have no key fields, and
        // their Root and Depth start at 0.
        Clear();
        for (int i = 0; i < manager->Count(); ++i) Add()->Assign(manager->GetItems(i));
        return;
    }
    if (auto* defs = dynamic_cast<const TInternalIndexDefs*>(Source)) {
        Clear();
        for (int i = 0; i < defs->Count(); ++i) Add()->Assign(defs->GetItems(i));
        return;
    }
    TCollection::Assign(Source);
}

}  // namespace ostra
