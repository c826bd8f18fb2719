// orqJoinDataProviderUnit: holders, join fields and the provider classes (the bridge is in
// orqDatasetBridge.cpp, the manager in orqJoinDataProviderMgr.cpp).
#include "engine/components/orqJoinDataProviderUnit.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "engine/components/orqJoinAnalysis.h"
#include "engine/sql/orqFilterEvaluator.h"
#include "host/Collation.h"
#include "host/Exceptions.h"
#include "host/Streams.h"
#include "host/SysUtils.h"
#include "host/db/IndexDefs.h"

namespace ostra {

// Uses the reference name of the node's first table if it has one, otherwise the text of its first
// token argument, otherwise an empty string.
std::string JoinFieldTableName(const TOrqExprNode& Node) {
    if (Node.Tables().Count() > 0) {
        return Node.Tables().Items(0)->ReferenceName();
    }
    if (!Node.TokenArgs().empty()) return Node.TokenArgs()[0]->Text();
    return "";
}

// ---------------------------------------------------------------------------------------------
// TDataHolder

TDataHolder::TDataHolder() = default;
TDataHolder::~TDataHolder() = default;

// The stream is created on first use.
TMemoryStream& TDataHolder::Stream() {
    if (!FStream) FStream = std::make_unique<TMemoryStream>();
    return *FStream;
}

// All four members are reset, so a holder reused after an earlier read keeps no stale pointer,
// length or stream flag.
void TDataHolder::SetNull() {
    IsNull = true;
    Length = 0;
    Data = nullptr;
    UsesStream = false;
}

// ---------------------------------------------------------------------------------------------
// TJoinFieldItem, TJoinFields

TJoinFieldItem::TJoinFieldItem(TCollection* ACollection)
    : TInternalFieldItem(ACollection), FEvaluator(std::make_unique<TExprEvaluator>()) {}

TJoinFieldItem::~TJoinFieldItem() = default;

// The join-specific members are copied only from another join field. Assigned from a plain field,
// they keep their current values.
void TJoinFieldItem::Assign(const TPersistent* Source) {
    TInternalFieldItem::Assign(Source);
    if (const auto* src = dynamic_cast<const TJoinFieldItem*>(Source)) {
        FSourceFieldNo = src->FSourceFieldNo;
        FConvertsSource = src->FConvertsSource;
        FDataProvider = src->FDataProvider;
    }
}

// The evaluator is cleared first, so a null root leaves it unprepared. The string comparison comes
// from the field's data provider.
void TJoinFieldItem::PrepareJoinExprEvaluator(const TOrqExprNode* Root) {
    Assert(FDataProvider != nullptr, "Join Field data provider is not yet assigned");
    FEvaluator->Clear();
    if (Root == nullptr) return;
    FEvaluator->SetExcludeRelopNulls(true);
    FEvaluator->SetDBStringCompare(FDataProvider->DBStringCompare());
    FEvaluator->Prepare(FDataProvider, Root);
}

TJoinFields::TJoinFields(TPersistent* AOwner) : TInternalFields(ItemClassOf<TJoinFieldItem>(), AOwner) {}

TJoinFieldItem* TJoinFields::Add() { return static_cast<TJoinFieldItem*>(TInternalFields::Add()); }

TJoinFieldItem* TJoinFields::GetItems(int Position) const { return static_cast<TJoinFieldItem*>(Items(Position)); }

void TJoinFields::SetItems(int Position, const TJoinFieldItem* Item) { TCollection::SetItems(Position, Item); }

TJoinFieldItem* TJoinFields::FindField(const std::string& Name) const {
    return static_cast<TJoinFieldItem*>(TInternalFields::FindField(Name));
}

// From another TJoinFields, each item is copied through TJoinFieldItem::Assign, so the source
// field number and data provider come along. From any other source, only the base copy runs.
void TJoinFields::Assign(const TPersistent* Source) {
    if (const auto* src = dynamic_cast<const TJoinFields*>(Source)) {
        Clear();
        for (int i = 0; i < src->Count(); ++i) Add()->Assign(src->GetItems(i));
        return;
    }
    TInternalFields::Assign(Source);
}

// ---------------------------------------------------------------------------------------------
// TOrqBaseJoinDataProvider

TOrqBaseJoinDataProvider::TOrqBaseJoinDataProvider() = default;
TOrqBaseJoinDataProvider::~TOrqBaseJoinDataProvider() = default;

TOrqExprDataProvider* TOrqBaseJoinDataProvider::FindProvider(const std::string& Name) { return FindJoinProvider(Name); }

void TOrqBaseJoinDataProvider::SetProviderName(const std::string& Value) { FProviderName = Value; }

// The base provider has no row data and no rows. Each move returns false.
void TOrqBaseJoinDataProvider::GetRawFieldData(int, TDataHolder&) {}

bool TOrqBaseJoinDataProvider::NextProviderRecord() { return false; }
bool TOrqBaseJoinDataProvider::FirstProviderRecord() { return false; }
bool TOrqBaseJoinDataProvider::LastProviderRecord() { return false; }

void TOrqBaseJoinDataProvider::OpenProvider() { FIsOpen = true; }

void TOrqBaseJoinDataProvider::SetSelectExpr(bool, const std::string&) {}

// The provider name is compared even when Name is empty. The correlation name is compared only
// when Name is not empty.
bool TOrqBaseJoinDataProvider::IsNamed(const std::string& Name) const {
    return AnsiSameText(FProviderName, Name) || (!Name.empty() && AnsiSameText(FCorrelationName, Name));
}

// A correlation name, when set, replaces the provider name. For provider "orders" with correlation
// "o", IsOwnName("orders") is false while IsNamed("orders") is true. An empty Name never matches.
bool TOrqBaseJoinDataProvider::IsOwnName(const std::string& Name) const {
    return !Name.empty() && AnsiSameText(FCorrelationName.empty() ? FProviderName : FCorrelationName, Name);
}

// Searches this provider first, then the inner subtree, then the outer subtree, and returns the
// first match.
TOrqBaseJoinDataProvider* TOrqBaseJoinDataProvider::FindInTree(const std::string& Name, bool OwnName) {
    if (OwnName ? IsOwnName(Name) : IsNamed(Name)) return this;
    if (FInnerProvider)
        if (TOrqBaseJoinDataProvider* found = FInnerProvider->FindInTree(Name, OwnName)) return found;
    return FOuterProvider ? FOuterProvider->FindInTree(Name, OwnName) : nullptr;
}

TOrqBaseJoinDataProvider* TOrqBaseJoinDataProvider::FindJoinProvider(const std::string& Name) {
    return FindJoinProviderIn(this, nullptr, Name);
}

bool InProviderTree(const TOrqBaseJoinDataProvider* Tree, const TOrqBaseJoinDataProvider* Provider) {
    if (Tree == nullptr) return false;
    if (Tree == Provider) return true;
    return InProviderTree(Tree->OuterProvider(), Provider) || InProviderTree(Tree->InnerProvider(), Provider);
}

// Every own-name match in either tree beats any match on another name. If First holds table "o"
// and Second has correlation name "o", the provider in Second is returned.
TOrqBaseJoinDataProvider* FindJoinProviderIn(TOrqBaseJoinDataProvider* First, TOrqBaseJoinDataProvider* Second,
                                             const std::string& Name) {
    for (bool ownName : {true, false})
        for (TOrqBaseJoinDataProvider* tree : {First, Second})
            if (tree)
                if (TOrqBaseJoinDataProvider* found = tree->FindInTree(Name, ownName)) return found;
    return nullptr;
}

// The tree is cloned. A null root clears the condition.
void TOrqBaseJoinDataProvider::SetJoinSelectExprRoot(const TOrqExprNode* Root) {
    FJoinSelectExpr.reset();
    if (Root == nullptr) return;
    FJoinSelectExpr = std::make_unique<TOrqExpr>();
    FJoinSelectExpr->CloneFromTree(Root);
}

void TOrqBaseJoinDataProvider::SetExtraSelectExpRoot(const TOrqExprNode* Root) { SetJoinSelectExprRoot(Root); }

// -1 stands for a count that is not known.
int TOrqBaseJoinDataProvider::GetRecordCount() { return -1; }

std::string TOrqBaseJoinDataProvider::CurrentRecordIDAsString() { return ""; }

const TOrqExprNode* TOrqBaseJoinDataProvider::JoinSelectExprRoot() const {
    return FJoinSelectExpr ? FJoinSelectExpr->FirstNode() : nullptr;
}

// A forced-null flag on this provider or on any ancestor makes its fields read as NULL.
bool TOrqBaseJoinDataProvider::NullsForced() const {
    for (const TOrqBaseJoinDataProvider* p = this; p != nullptr; p = p->FParentProvider)
        if (p->FForceToNullValues) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// TOrqNonJoinDataProvider

TOrqNonJoinDataProvider::TOrqNonJoinDataProvider() = default;
TOrqNonJoinDataProvider::~TOrqNonJoinDataProvider() = default;

TInternalFields* TOrqNonJoinDataProvider::GetProviderFields() { return &ProviderFields(); }

// Returns false when there is no active bridge to reuse. Marking the provider closed makes the
// next OpenProvider run in full.
bool TOrqNonJoinDataProvider::ResetForRun() {
    if (FDataBridge == nullptr || !FDataBridge->Active()) return false;
    FDataBridge->PrepareForReuse();
    SetIsOpen(false);
    return true;
}

// True only if the provider is open and the bridge is the one the layout was copied from, in the
// same index generation, and the bridge still holds its key match.
bool TOrqNonJoinDataProvider::KeyMatchKept() const {
    return IsOpen() && FDataBridge != nullptr && FDataBridge->Active() && FLayoutBridge == FDataBridge &&
           FLayoutGeneration == FDataBridge->IndexMgrGeneration() && FDataBridge->KeyMatchKept();
}

// A re-key is tried only for a deferred walk that has a condition. In every other case the key
// match is cleared and false is returned.
bool TOrqNonJoinDataProvider::RekeyForRun() {
    const TOrqExpr* condition = JoinSelectExpr();
    if (FDeferFilterWalk && condition != nullptr && FDataBridge->RekeyMatch(*condition)) return true;
    FDataBridge->ClearKeyMatch();
    return false;
}

// Covers forced nulls, a missing or inactive bridge, and a bridge positioned past its last row.
bool TOrqNonJoinDataProvider::ReadsNull() {
    return NullsForced() || FDataBridge == nullptr || !FDataBridge->InternalActive() || FDataBridge->AtEnd();
}

// CompleteRecord(FieldNo) runs before each read of the bridge's data for that field.
Variant TOrqNonJoinDataProvider::GetDataAsVariant(int FieldNo) {
    if (ReadsNull()) return Null();
    CompleteRecord(FieldNo);
    return FDataBridge->GetFieldDataAsVariant(FieldNo);
}

bool TOrqNonJoinDataProvider::IsFieldNull(int FieldNo) {
    if (ReadsNull()) return true;
    CompleteRecord(FieldNo);
    return FDataBridge->GetIsFieldNullFromRecBuf(FDataBridge->RecordBuffer(), FieldNo);
}

// Blob fields always give false here, as they do in GetFieldText.
bool TOrqNonJoinDataProvider::GetFieldNumber(int FieldNo, double& Value) {
    if (ReadsNull() || FDataBridge->IsFieldBlob(FieldNo)) return false;
    CompleteRecord(FieldNo);
    return FDataBridge->GetFieldNumberFromRecBuf(FDataBridge->RecordBuffer(), FieldNo, Value);
}

bool TOrqNonJoinDataProvider::GetFieldText(int FieldNo, const char*& Text, size_t& Length) {
    if (ReadsNull() || FDataBridge->IsFieldBlob(FieldNo)) return false;
    CompleteRecord(FieldNo);
    return FDataBridge->GetFieldTextFromRecBuf(FDataBridge->RecordBuffer(), FieldNo, Text, Length);
}

// The token is ignored, because a single-table provider looks fields up by name only.
TInternalFieldItem* TOrqNonJoinDataProvider::FindField(const TParserToken*, const std::string& Name) {
    return ProviderFields().FindField(Name);
}

TOrqExprDataProvider* TOrqNonJoinDataProvider::FindProvider(const std::string& Name) {
    if (IsNamed(Name)) return this;
    return FindJoinProvider(Name);
}

// When a bridge is attached, the name also becomes its table name.
void TOrqNonJoinDataProvider::SetProviderName(const std::string& Value) {
    TOrqBaseJoinDataProvider::SetProviderName(Value);
    if (FDataBridge) FDataBridge->SetTableName(Value);
}

void TOrqNonJoinDataProvider::GetRawFieldData(int FieldNo, TDataHolder& Holder) {
    if (ReadsNull()) {
        Holder.SetNull();
        return;
    }
    CompleteRecord(FieldNo);
    FDataBridge->GetRawFieldData(FieldNo, Holder);
}

// Returns nullptr when the row reads as NULL, and otherwise the bridge's record buffer.
const uint8_t* TOrqNonJoinDataProvider::RecordHolding(int FieldNo) {
    if (ReadsNull()) return nullptr;
    CompleteRecord(FieldNo);
    return FDataBridge->RecordBuffer();
}

// Any move makes a row placed from carried bytes no longer current.
bool TOrqNonJoinDataProvider::NextProviderRecord() {
    FPartial = false;
    return FDataBridge && FDataBridge->NextBridgeRecord();
}
bool TOrqNonJoinDataProvider::FirstProviderRecord() {
    FPartial = false;
    return FDataBridge && FDataBridge->FirstBridgeRecord();
}
bool TOrqNonJoinDataProvider::LastProviderRecord() {
    FPartial = false;
    return FDataBridge && FDataBridge->LastBridgeRecord();
}

namespace {

// The most bytes a hash's carried rows take (their fields' bytes and addresses).
constexpr size_t CCarriedBytes = size_t(16) * 1024 * 1024;

}  // namespace

// Carried rows are kept in one of two modes. Rows are kept by key only when the key is a fixed
// 4-byte integer or autoinc field, Low <= High, High-Low < 2*Rows+1024, and the key is among the
// read fields. For Rows=1000, Low=1 and High=2500, 2499 < 3024 holds, so 2500 slots are used.
// Otherwise the rows are kept in address order. A read field that is missing from the layout or is
// a blob means no rows are carried.
bool TOrqNonJoinDataProvider::PrepareCarriedRows(int Rows, const TInternalFieldItem* KeyField, int64_t Low,
                                                 int64_t High, bool KeepAddresses) {
    ClearCarriedRows();
    if (FReadFields.empty() || FDataBridge == nullptr || !FDataBridge->InternalActive()) return false;
    const TInternalFields& layout = FDataBridge->GetInternalFields();
    auto carried = std::make_unique<TCarriedRows>();
    // A key that is not read (its field is not among the carried ones) keeps the rows by address.
    if (KeyField != nullptr && (KeyField->DataType() == ftInteger || KeyField->DataType() == ftAutoInc) &&
        KeyField->FieldSize() == 4 && !KeyField->IsVariable() && KeyField->SizeMarkerOffset() <= 0 && Low <= High &&
        double(High) - double(Low) < 2.0 * double(std::max(Rows, 0)) + 1024 && ReadsField(KeyField->FieldName())) {
        carried->KeyField = KeyField->FieldNo();
        carried->KeyNullAt = KeyField->NullFlagOffset();
        carried->KeyDataAt = KeyField->DataOffset();
        carried->KeyLow = Low;
        // One slot is reserved for each key value in [Low, High], and the slot number is the key
        // minus KeyLow.
        carried->Slots = size_t(High - Low + 1);
        // KeySpans begins with the key's NULL flag byte and its 4 data bytes. These are rebuilt
        // from the slot number, not stored in the slot.
        carried->KeySpans = {{carried->KeyNullAt, 1}, {carried->KeyDataAt, 4}};
        carried->Addressed = KeepAddresses;
    }
    const bool byKey = carried->KeyField >= 0;
    std::vector<std::pair<int, int>> spans;
    for (const std::string& name : FReadFields) {
        const TInternalFieldItem* field = layout.FindField(name);
        if (field == nullptr || IsBlobFieldType(field->DataType())) return false;
        const size_t number = size_t(std::max(0, field->FieldNo()));
        if (carried->Fields.size() <= number) carried->Fields.resize(number + 1, false);
        // A field named twice in FReadFields is carried only once.
        if (carried->Fields[number]) continue;
        carried->Fields[number] = true;
        // Kept by key, the key's bytes come from its number, a required field's NULL flag from
        // the byte every row shows there.
        if (field->FieldNo() == carried->KeyField) continue;
        // When rows are kept by key, a required field's NULL flag goes into KeySpans and is
        // rebuilt from the single byte the rows share. Otherwise the flag is stored with each row.
        if (byKey && field->Required())
            carried->KeySpans.emplace_back(field->NullFlagOffset(), 1);
        else
            spans.emplace_back(field->NullFlagOffset(), 1);
        if (field->SizeMarkerOffset() > 0) spans.emplace_back(field->SizeMarkerOffset(), 2);
        spans.emplace_back(field->DataOffset(), field->FieldSize());
    }
    // Adjacent spans become one.
    std::sort(spans.begin(), spans.end());
    for (const auto& [offset, length] : spans) {
        // Spans that overlap or touch merge. For example, (10,1), (11,4) and (20,2) become (10,5)
        // and (20,2).
        if (!carried->Spans.empty() && carried->Spans.back().first + carried->Spans.back().second >= offset) {
            auto& last = carried->Spans.back();
            last.second = std::max(last.second, offset + length - last.first);
        } else {
            carried->Spans.emplace_back(offset, length);
        }
    }
    for (const auto& span : carried->Spans) carried->RowBytes += span.second;
    if (byKey) {
        // An addressed slot stores the 4-byte row address in front of the row's bytes. An
        // unaddressed slot's row number is its index plus 1, and a bit in Filled records whether
        // the slot is used.
        carried->SlotBytes = (carried->Addressed ? sizeof(uint32_t) : 0) + size_t(carried->RowBytes);
        const size_t filled = carried->Addressed ? 0 : (carried->Slots + 63) / 64;
        if (carried->Slots * carried->SlotBytes + filled * sizeof(uint64_t) <= CCarriedBytes) {
            carried->Bytes.assign(carried->Slots * carried->SlotBytes, 0);
            carried->Filled.assign(filled, 0);
            // KeyBytes holds the NULL flag, the 4 key bytes and one byte for each further flag
            // span, which is KeySpans.size()+3 bytes in all.
            carried->KeyBytes.assign(carried->KeySpans.size() + 3, 0);
            FCarried = std::move(carried);
            return true;
        }
        // If the slot table would exceed the budget, the call is retried with only Rows given.
        return PrepareCarriedRows(Rows);
    }
    // The carried bytes within their budget: beyond, the rows are read by their addresses.
    if (double(carried->RowBytes + 2) * double(Rows) > double(CCarriedBytes)) return false;
    carried->Bytes.reserve(size_t(std::max(Rows, 0)) * size_t(carried->RowBytes));
    FCarried = std::move(carried);
    return true;
}

bool TOrqNonJoinDataProvider::ReadsField(const std::string& Name) const {
    return std::any_of(FReadFields.begin(), FReadFields.end(), [&](const std::string& F) { return AnsiSameText(F, Name); });
}

// Returns 0 when no row has this key. Otherwise it returns the slot's stored address, or slot+1
// when there are no addresses. With KeyLow=100 and no addresses, key 103 gives slot 3 and row 4.
// Placed records the found slot for MoveToCarriedRow, and every call first resets it to 0.
uint32_t TOrqNonJoinDataProvider::KeyedRow(int64_t Key) {
    Assert(CarriesRowsByKey(), "The carried rows are not kept by key");
    TCarriedRows& carried = *FCarried;
    carried.Placed = 0;
    if (Key < carried.KeyLow || uint64_t(Key - carried.KeyLow) >= carried.Slots) return 0;
    const size_t slot = size_t(Key - carried.KeyLow);
    uint32_t row = 0;
    if (!carried.Addressed)
        row = carried.SlotFilled(slot) ? uint32_t(slot + 1) : 0;
    else
        std::memcpy(&row, carried.Slot(slot), sizeof row);
    if (row != 0) carried.Placed = slot + 1;
    return row;
}

// Does nothing when no rows are being carried. Any rejection other than a NULL key clears every
// carried row, and later rows are then ignored.
void TOrqNonJoinDataProvider::CarryRow(uint32_t Address, const uint8_t* Record) {
    if (!FCarried) return;
    TCarriedRows& carried = *FCarried;
    if (carried.KeyField >= 0) {
        // A row without a key matches nothing; a key out of the span, a second row of one key,
        // a NULL flag byte of another value than the first row's key showed (a required field's
        // too), or an address 0 (the empty slot's) keep the rows from serving.
        if (Record[carried.KeyNullAt] == C_FIELDISNULL) return;
        int32_t key;
        std::memcpy(&key, Record + carried.KeyDataAt, sizeof key);
        const bool inSpan = key >= carried.KeyLow && uint64_t(key - carried.KeyLow) < carried.Slots;
        const size_t index = inSpan ? size_t(key - carried.KeyLow) : 0;
        bool taken = false;
        if (inSpan && carried.Addressed) {
            uint32_t held = 0;
            std::memcpy(&held, carried.Slot(index), sizeof held);
            taken = held != 0;
        } else if (inSpan) {
            taken = carried.SlotFilled(index);
        }
        // The first row's key-flag byte becomes the NOT NULL value that every later row must show.
        // Every byte of KeyBytes starts as that byte, and the 4 key bytes are overwritten at each
        // placement.
        if (!carried.KeyFlagKnown) {
            carried.KeyNotNull = Record[carried.KeyNullAt];
            carried.KeyFlagKnown = true;
            std::fill(carried.KeyBytes.begin(), carried.KeyBytes.end(), carried.KeyNotNull);
        }
        bool flagsHold = true;
        // The entries from index 2 on are the required fields' NULL flags.
        for (size_t i = 2; i < carried.KeySpans.size(); ++i)
            flagsHold = flagsHold && Record[carried.KeySpans[i].first] == carried.KeyNotNull;
        if (!inSpan || taken || Address == 0 || Record[carried.KeyNullAt] != carried.KeyNotNull || !flagsHold) {
            ClearCarriedRows();
            return;
        }
        uint8_t* slot = carried.Slot(index);
        if (carried.Addressed) {
            std::memcpy(slot, &Address, sizeof Address);
            slot += sizeof Address;
        } else {
            carried.Filled[index / 64] |= uint64_t(1) << (index % 64);
        }
        for (const auto& [offset, length] : carried.Spans) {
            std::memcpy(slot, Record + offset, size_t(length));
            slot += length;
        }
        return;
    }
    // The rows come in ascending addresses; one that does not, or more rows than the budget
    // holds, keep the rows from serving.
    if ((!carried.Addresses.Empty() && Address <= carried.Addresses.Last()) ||
        carried.Bytes.size() + carried.Addresses.Bytes() + size_t(carried.RowBytes) > CCarriedBytes) {
        ClearCarriedRows();
        return;
    }
    carried.Addresses.Add(Address);
    for (const auto& [offset, length] : carried.Spans)
        carried.Bytes.insert(carried.Bytes.end(), Record + offset, Record + offset + length);
}

// FPartial is cleared first, so a failed move leaves no placed row.
bool TOrqNonJoinDataProvider::MoveToCarriedRow(uint32_t Address) {
    FPartial = false;
    if (!FCarried || FDataBridge == nullptr) return false;
    TCarriedRows& carried = *FCarried;
    if (carried.KeyField >= 0) {
        // The row KeyedRow found last: its spans, then its key from the slot's number and the
        // NULL flags left out.
        if (carried.Placed == 0) return false;
        const size_t index = carried.Placed - 1;
        const uint8_t* slot = carried.Slot(index);
        uint32_t address = 0;
        if (carried.Addressed) {
            std::memcpy(&address, slot, sizeof address);
            slot += sizeof address;
            if (address != Address) return false;
        } else if (Address != uint32_t(index + 1)) {
            return false;
        }
        // Without stored addresses, address stays 0 here. FPartialAddress then becomes 0, and
        // PartialAddress later finds the row through the key.
        FDataBridge->PlaceRecordSpans(address, slot, carried.Spans);
        // The key is rebuilt as KeyLow plus the slot index and written into KeyBytes after the
        // flag byte. Placing KeyBytes through KeySpans then restores the key's NULL flag, its data
        // bytes and the required fields' flags.
        const int32_t value = int32_t(carried.KeyLow + int64_t(index));
        std::memcpy(carried.KeyBytes.data() + 1, &value, sizeof value);
        FDataBridge->PlaceRecordSpans(address, carried.KeyBytes.data(), carried.KeySpans);
        FPartial = true;
        FPartialAddress = address;
        FPartialKey = value;
        return true;
    }
    size_t row = 0;
    if (!carried.Addresses.RowOf(Address, row)) return false;
    FDataBridge->PlaceRecordSpans(Address, carried.Bytes.data() + row * size_t(carried.RowBytes), carried.Spans);
    FPartial = true;
    FPartialAddress = Address;
    return true;
}

// Maps a record offset to its position within a carried row, or returns -1 when no span covers it.
// With spans (10,5) and (20,2), offset 21 gives 5+1 = 6. FCarried must be set.
int TOrqNonJoinDataProvider::CarriedOffsetOf(int Offset) const {
    int at = 0;
    for (const auto& [offset, length] : FCarried->Spans) {
        if (Offset >= offset && Offset < offset + length) return at + Offset - offset;
        at += length;
    }
    return -1;
}

void TOrqNonJoinDataProvider::ClearCarriedRows() {
    FCarried.reset();
    FPartial = false;
}

// A row placed by key without a stored address is looked up once in the key field's unique index,
// using FPartialKey. Exactly one match is asserted, and the address found is kept for later calls.
uint32_t TOrqNonJoinDataProvider::PartialAddress() {
    if (FPartialAddress == 0 && FCarried && FCarried->KeyField >= 0) {
        bool unique = false;
        const TInternalFieldItem* key = FDataBridge->GetInternalFields().GetField(FCarried->KeyField);
        std::vector<uint32_t> found;
        if (key != nullptr && FDataBridge->FindProbeIndex(key->FieldName(), unique) && unique)
            FDataBridge->ProbeKey(Variant(int32_t(FPartialKey)), found);
        Assert(found.size() == 1, "The carried row's key is not in its unique index");
        FPartialAddress = found.front();
    }
    return FPartialAddress;
}

// Moving the bridge to the full record ends the partial state, so reads that follow go to the real
// record.
void TOrqNonJoinDataProvider::ReadPartialRecord() {
    const uint32_t address = PartialAddress();
    FPartial = false;
    FDataBridge->MoveToRecAddr(address);
}

namespace {

// Whether Fields already is a copy of Source numbered as the cursor numbers them (what
// OpenProvider would make of Source).
bool IsProviderCopyOf(const TInternalFields& Fields, const TInternalFields& Source) {
    // A field's FieldNo is compared with the source's FieldIndex because OpenProvider renumbers
    // each copied field that way.
    if (Fields.Count() != Source.Count()) return false;
    for (int i = 0; i < Fields.Count(); ++i) {
        const TInternalFieldItem& f = *Fields.GetIndex(i);
        const TInternalFieldItem& s = *Source.GetIndex(i);
        if (f.FieldNo() != s.FieldIndex() || f.FieldIndex() != s.FieldIndex() || f.DataType() != s.DataType() ||
            f.FieldSize() != s.FieldSize() || f.NumDecimalPlaces() != s.NumDecimalPlaces() ||
            f.NullFlagOffset() != s.NullFlagOffset() || f.DataOffset() != s.DataOffset() ||
            f.IsVariable() != s.IsVariable() || f.SizeMarkerOffset() != s.SizeMarkerOffset() ||
            f.Required() != s.Required() || f.FieldGeneratorID() != s.FieldGeneratorID() ||
            f.PrivilegeFlags() != s.PrivilegeFlags() || f.Hidden() != s.Hidden() ||
            f.CompressionMode() != s.CompressionMode() || f.FieldName() != s.FieldName() ||
            f.SourceField() != s.SourceField())
            return false;
    }
    return true;
}

}  // namespace

// Opens the bridge and then ensures the provider's fields mirror its layout. The bridge and its
// index generation are recorded, and KeyMatchKept and the next open compare against them. Index
// ranges and carried rows from an earlier open are dropped.
void TOrqNonJoinDataProvider::OpenProvider() {
    Assert(FDataBridge != nullptr, "The data bridge is not assigned");
    FDataBridge->OpenBridge();
    // The provider's fields are the table's, numbered as the cursor numbers them. A provider
    // opened again over a bridge of the same layout (a kept plan's next run) has them already.
    TInternalFields& fields = ProviderFields();
    const TInternalFields& source = FDataBridge->GetInternalFields();
    // A cursor's layout is read when it opens: a bridge that has stayed open since the fields
    // were last made its copy (its index generation counts every open and close) has it still.
    FLayoutKept = (FLayoutBridge == FDataBridge && FLayoutGeneration == FDataBridge->IndexMgrGeneration() &&
                   fields.Count() == source.Count()) ||
                  IsProviderCopyOf(fields, source);
    if (!FLayoutKept) {
        fields.Assign(&source);
        // FieldNo is set to FieldIndex, so field numbers follow the cursor's numbering.
        for (int i = 0; i < fields.Count(); ++i) fields.GetIndex(i)->SetFieldNo(fields.GetIndex(i)->FieldIndex());
    }
    FLayoutBridge = FDataBridge;
    FLayoutGeneration = FDataBridge->IndexMgrGeneration();
    SetDBStringCompare(FDataBridge->StringCompare());
    // A range of an earlier open is dropped; the join analysis sets it again when it wants one.
    FDataBridge->ClearBridgeIndexRange();
    ClearCarriedRows();
    TOrqBaseJoinDataProvider::OpenProvider();
}

// Without a condition, the bridge's filter is cleared. An order index is then set only if an order
// is enforced and the index name is not empty.
void TOrqNonJoinDataProvider::ApplyFilter(TOrqExpr* Expr, bool EnforceExprOrder, const std::string& OrderIndexName) {
    if (Expr == nullptr || Expr->FirstNode() == nullptr) {
        FDataBridge->ClearJoinSelectExpr();
        if (EnforceExprOrder && !OrderIndexName.empty()) FDataBridge->InternalSetIndexName(OrderIndexName);
        return;
    }
    // A fill that takes the matches as found, of an equality on a unique key: one index search
    // at the fill instead of the filter's evaluation (a statement reopened for each key).
    if (FDeferFilterWalk && !EnforceExprOrder && FDataBridge->SetKeyMatch(*Expr)) return;
    FDataBridge->ClearKeyMatch();
    TOrqFilterExprDriver driver;
    driver.SetFilterExpr(Expr);
    driver.SetExcludeRelopNulls(true);
    driver.SetOverwriteExpr(false);
    // An order is enforced only when an order index name is given as well.
    driver.SetEnforceExprOrder(EnforceExprOrder && !OrderIndexName.empty());
    driver.SetOrderIndexName(OrderIndexName);
    // A table in memory is not visited in storage order (TOrqDatasetBridge::VisitPendingMatches):
    // its list is made at once.
    driver.SetDeferStorageWalk(FDeferFilterWalk && !EnforceExprOrder && !FDataBridge->Memory());
    FDataBridge->SetJoinSelectExprRoot(driver);
}

void TOrqNonJoinDataProvider::SetSelectExpr(bool EnforceExprOrder, const std::string& OrderIndexName) {
    Assert(FDataBridge != nullptr, "The data bridge is not assigned");
    // The bridge is opened first, because ApplyFilter works on an open bridge.
    FDataBridge->OpenBridge();
    ApplyFilter(JoinSelectExpr(), EnforceExprOrder, OrderIndexName);
}

// The filter is applied at once only when the bridge is active. Otherwise it waits for
// SetSelectExpr.
void TOrqNonJoinDataProvider::SetJoinSelectExprRoot(const TOrqExprNode* Root) {
    TOrqBaseJoinDataProvider::SetJoinSelectExprRoot(Root);
    if (FDataBridge && FDataBridge->InternalActive()) ApplyFilter(JoinSelectExpr(), false, "");
}

// The extra condition is joined by AND with the provider's own condition, both cloned into
// FExtraSelectExpr. A null root drops the extra condition, and the own condition alone is applied.
void TOrqNonJoinDataProvider::SetExtraSelectExpRoot(const TOrqExprNode* Root) {
    FExtraSelectExpr.reset();
    if (Root != nullptr) {
        FExtraSelectExpr = std::make_unique<TOrqExpr>();
        TOrqExprNode* extra = FExtraSelectExpr->CloneSubTree(Root);
        if (const TOrqExprNode* own = JoinSelectExprRoot()) {
            TOrqExprNode* both = FExtraSelectExpr->NewNode(enkLogicalOperator, oeoAND, Variant(), extra,
                                                          FExtraSelectExpr->CloneSubTree(own), nullptr);
            FExtraSelectExpr->SetAsFirstNode(both);
        } else {
            FExtraSelectExpr->SetAsFirstNode(extra);
        }
    }
    if (FDataBridge && FDataBridge->InternalActive())
        ApplyFilter(FExtraSelectExpr ? FExtraSelectExpr.get() : JoinSelectExpr(), false, "");
}

// True when some unique or primary index that is neither an expression index nor case-insensitive
// has only fields that are required, grouped, and of small-integer, word, integer or autoinc type.
// Each row is then a group of its own. Index fields are separated by ';'. With no group fields, or
// no active bridge, the result is false.
bool TOrqNonJoinDataProvider::RowsAreGroups() {
    if (FGroupFields.empty() || FDataBridge == nullptr || !FDataBridge->InternalActive()) return false;
    auto grouped = [this](const std::string& Name) {
        return std::any_of(FGroupFields.begin(), FGroupFields.end(),
                           [&Name](const std::string& Field) { return AnsiSameText(Field, Name); });
    };
    TIndexDefs& defs = FDataBridge->IndexDefs();
    defs.Update();
    const TInternalFields& layout = FDataBridge->GetInternalFields();
    for (int i = 0; i < defs.Count(); ++i) {
        const TIndexDef* def = defs.Items(i);
        const TIndexOptions options = def->Options();
        if (!options.Contains(ixUnique) && !options.Contains(ixPrimary)) continue;
        if (options.Contains(ixExpression) || options.Contains(ixCaseInsensitive) || !def->CaseInsFields().empty())
            continue;
        bool covered = true;
        std::stringstream fields(def->Fields());
        for (std::string name; covered && std::getline(fields, name, ';');) {
            // Integer fields: two rows the index tells apart are two groups for the grouping
            // too (a text or a float may compare equal to another under one rule and not the
            // other).
            const TInternalFieldItem* field = layout.FindField(name);
            const TFieldType type = field != nullptr ? field->DataType() : ftUnknown;
            covered = field != nullptr && field->Required() && grouped(name) &&
                      (type == ftSmallint || type == ftWord || type == ftInteger || type == ftAutoInc);
        }
        if (covered) return true;
    }
    return false;
}

// A closed bridge is opened just for the count and closed again. Without a bridge the result is
// -1.
int TOrqNonJoinDataProvider::GetRecordCount() {
    if (FDataBridge == nullptr) return -1;
    if (FDataBridge->InternalActive()) return FDataBridge->GetBridgeRecordCount();
    FDataBridge->OpenBridge();
    const int count = FDataBridge->GetBridgeRecordCount();
    FDataBridge->Close();
    return count;
}

std::string TOrqNonJoinDataProvider::CurrentRecordIDAsString() {
    if (ReadsNull()) return "";
    // A row placed from carried bytes gets its address through PartialAddress, which may search
    // the unique index. An address of 0 gives an empty string.
    const uint32_t address = FPartial ? PartialAddress() : FDataBridge->GetRecAddr();
    return address == 0 ? "" : std::to_string(address);
}

// ---------------------------------------------------------------------------------------------
// TOrqStdJoinDataProvider

TOrqStdJoinDataProvider::TOrqStdJoinDataProvider()
    : FJoinFields(std::make_unique<TJoinFields>()),
      FJoinAnalyser(std::make_unique<TJoinAnalyser>()),
      FJoinEvaluator(std::make_unique<TJoinEvaluator>()) {
    // The analyser starts as an inner join until OpenProvider sets the provider's join type. The
    // evaluator moves through rows using this analyser.
    FJoinAnalyser->SetJoinType(jtInnerJoin);
    FJoinEvaluator->SetJoinAnalyser(FJoinAnalyser.get());
}

TOrqStdJoinDataProvider::~TOrqStdJoinDataProvider() = default;

TInternalFields* TOrqStdJoinDataProvider::GetProviderFields() { return FJoinFields.get(); }

// FieldNo must lie in [0, Count).
TJoinFieldItem& TOrqStdJoinDataProvider::JoinField(int FieldNo) const {
    Assert(FieldNo >= 0 && FieldNo < FJoinFields->Count(), "Join field number is out of range");
    return *FJoinFields->GetItems(FieldNo);
}

// Unless nulls are forced, each read goes to the field's source provider under the source's field
// number.
Variant TOrqStdJoinDataProvider::GetDataAsVariant(int FieldNo) {
    if (NullsForced()) return Null();
    TJoinFieldItem& field = JoinField(FieldNo);
    return field.DataProvider()->GetDataAsVariant(field.SourceFieldNo());
}

bool TOrqStdJoinDataProvider::IsFieldNull(int FieldNo) {
    if (NullsForced()) return true;
    TJoinFieldItem& field = JoinField(FieldNo);
    return field.DataProvider()->IsFieldNull(field.SourceFieldNo());
}

bool TOrqStdJoinDataProvider::GetFieldNumber(int FieldNo, double& Value) {
    if (NullsForced()) return false;
    TJoinFieldItem& field = JoinField(FieldNo);
    return field.DataProvider()->GetFieldNumber(field.SourceFieldNo(), Value);
}

bool TOrqStdJoinDataProvider::GetFieldText(int FieldNo, const char*& Text, size_t& Length) {
    if (NullsForced()) return false;
    TJoinFieldItem& field = JoinField(FieldNo);
    return field.DataProvider()->GetFieldText(field.SourceFieldNo(), Text, Length);
}

void TOrqStdJoinDataProvider::GetRawFieldData(int FieldNo, TDataHolder& Holder) {
    if (NullsForced()) {
        Holder.SetNull();
        return;
    }
    TJoinFieldItem& field = JoinField(FieldNo);
    field.DataProvider()->GetRawFieldData(field.SourceFieldNo(), Holder);
}

namespace {

// The single-table provider and field number a column of Provider comes from.
std::pair<TOrqBaseJoinDataProvider*, int> FieldOrigin(TOrqBaseJoinDataProvider* Provider, int FieldNo) {
    // Follows join fields down through nested join providers to a single-table provider. An
    // out-of-range number gives {nullptr, -1}.
    while (auto* join = dynamic_cast<TOrqStdJoinDataProvider*>(Provider)) {
        if (FieldNo < 0 || FieldNo >= join->JoinFields().Count()) return {nullptr, -1};
        TJoinFieldItem* field = join->JoinFields().GetItems(FieldNo);
        Provider = field->DataProvider();
        FieldNo = field->SourceFieldNo();
    }
    return {Provider, FieldNo};
}

}  // namespace

// Looks up the plain name first, then "table.name" for a table-name token, which matches inner
// fields renamed by PrepareInternalFields.
TInternalFieldItem* TOrqStdJoinDataProvider::FindField(const TParserToken* Token, const std::string& Name) {
    if (TJoinFieldItem* field = FJoinFields->FindField(Name)) return field;
    if (Token != nullptr && Token->Token() == ostTableName)
        if (TJoinFieldItem* field = FJoinFields->FindField(Token->Text() + "." + Name)) return field;
    // A column of a provider below, given back as this provider's column of the same origin, so
    // that it reads through this provider's field numbers.
    for (TOrqBaseJoinDataProvider* side : {InnerProvider(), OuterProvider()}) {
        if (side == nullptr) continue;
        TInternalFieldItem* found = side->FindField(Token, Name);
        if (found == nullptr) continue;
        const auto origin = FieldOrigin(side, found->FieldNo());
        for (int i = 0; i < FJoinFields->Count(); ++i) {
            TJoinFieldItem* field = FJoinFields->GetItems(i);
            if (FieldOrigin(field->DataProvider(), field->SourceFieldNo()) == origin) return field;
        }
    }
    return nullptr;
}

bool TOrqStdJoinDataProvider::NextProviderRecord() { return FJoinEvaluator->NextRecord(); }

bool TOrqStdJoinDataProvider::FirstProviderRecord() { return FJoinEvaluator->FirstRecord(); }

// Outer fields come first, then inner fields, numbered 0, 1, 2 and so on in that order. An inner
// name that is already used gets the inner provider's name put in front until it is unique. With
// ID on both sides and inner provider B, the inner field becomes B.ID, then B.B.ID if that is
// taken too.
void TOrqStdJoinDataProvider::PrepareInternalFields() {
    Assert(InnerProvider() != nullptr, "Right provider has not been set");
    Assert(OuterProvider() != nullptr, "Left provider has not been set");
    FJoinFields->Clear();
    int position = 0;
    auto addFields = [&](TOrqBaseJoinDataProvider* Side, bool Inner) {
        TInternalFields* fields = Side->GetProviderFields();
        for (int i = 0; i < fields->Count(); ++i) {
            const TInternalFieldItem* source = fields->GetIndex(i);
            TJoinFieldItem* field = FJoinFields->Add();
            field->Assign(source);
            if (Inner) {
                std::string name = source->FieldName();
                // A name the outer side already uses gets the inner provider's name in front.
                auto taken = [&](const std::string& Name) {
                    const TJoinFieldItem* other = FJoinFields->FindField(Name);
                    // The field itself was just added under the source name, so it does not count
                    // as taken.
                    return other != nullptr && other != field;
                };
                while (taken(name)) name = Side->ProviderName() + "." + name;
                field->SetFieldName(name);
            }
            field->SetSourceFieldNo(source->FieldNo());
            field->SetDataProvider(Side);
            field->SetFieldNo(position);
            field->SetFieldIndex(position);
            ++position;
        }
    };
    addFields(OuterProvider(), false);
    addFields(InnerProvider(), true);
    FJoinFields->Open();
}

void TOrqStdJoinDataProvider::OpenProvider() {
    Assert(JoinType() != jtNone, "Join type has not been set");
    Assert(InnerProvider() != nullptr, "Right provider has not been set");
    Assert(OuterProvider() != nullptr, "Left provider has not been set");
    // Parents are set before the sides open, so NullsForced can walk up from them.
    InnerProvider()->SetParentProvider(this);
    OuterProvider()->SetParentProvider(this);
    SetForceToNullValues(false);
    // Both sides open before PrepareInternalFields, which copies their fields.
    InnerProvider()->OpenProvider();
    OuterProvider()->OpenProvider();
    // The string comparison is taken from the outer side.
    SetDBStringCompare(OuterProvider()->DBStringCompare());
    PrepareInternalFields();
    FJoinAnalyser->SetInnerProvider(InnerProvider());
    FJoinAnalyser->SetOuterProvider(OuterProvider());
    FJoinAnalyser->SetProvider(this);
    FJoinAnalyser->SetJoinExpr(JoinExprRoot());
    FJoinAnalyser->SetJoinType(JoinType());
    // The analyser gets its sides, its provider, its condition and its join type before the join
    // is analysed and opened.
    FJoinEvaluator->AnalyseAndOpenJoin();
    TOrqBaseJoinDataProvider::OpenProvider();
}

// Both sides receive the same order settings.
void TOrqStdJoinDataProvider::SetSelectExpr(bool EnforceExprOrder, const std::string& OrderIndexName) {
    if (InnerProvider()) InnerProvider()->SetSelectExpr(EnforceExprOrder, OrderIndexName);
    if (OuterProvider()) OuterProvider()->SetSelectExpr(EnforceExprOrder, OrderIndexName);
}

std::string TOrqStdJoinDataProvider::CurrentRecordIDAsString() {
    if (NullsForced()) return "";
    const std::string outer = OuterProvider() ? OuterProvider()->CurrentRecordIDAsString() : "";
    const std::string inner = InnerProvider() ? InnerProvider()->CurrentRecordIDAsString() : "";
    // The result has the form "outer,inner". Nested joins give longer comma-separated lists, and a
    // forced-null row gives an empty string.
    return outer + "," + inner;
}

void TOrqStdJoinDataProvider::SetJoinExpr(const TOrqExpr* Expr) {
    SetJoinExprRoot(Expr != nullptr ? Expr->FirstNode() : nullptr);
}

void TOrqStdJoinDataProvider::SetJoinExprRoot(const TOrqExprNode* Root) {
    FJoinExpr.reset();
    if (Root == nullptr) return;
    FJoinExpr = std::make_unique<TOrqExpr>();
    FJoinExpr->CloneFromTree(Root);
}

const TOrqExprNode* TOrqStdJoinDataProvider::JoinExprRoot() const {
    return FJoinExpr ? FJoinExpr->FirstNode() : nullptr;
}

// A copy of the join condition is made, and each field from the driving side is replaced by that
// side's current value. The copy is handed to the matched side as its extra filter. Every other
// field must resolve, which is asserted. Nothing happens without a root or without both sides.
void TOrqStdJoinDataProvider::ParseJoinExpr(const TOrqExprNode* Root, bool MatchedIsInner) {
    if (Root == nullptr || InnerProvider() == nullptr || OuterProvider() == nullptr) return;
    TOrqBaseJoinDataProvider* matched = MatchedIsInner ? InnerProvider() : OuterProvider();
    TOrqBaseJoinDataProvider* driving = MatchedIsInner ? OuterProvider() : InnerProvider();
    TOrqExpr expr;
    expr.CloneFromTree(Root);
    for (TOrqExprNode* node = expr.FirstNode(); node != nullptr; node = node->Next()) {
        if (node->Kind() != enkField) continue;
        const std::string table = JoinFieldTableName(*node);
        const std::string name = VarToStr(node->Data());
        // Both trees are searched, the driving tree first, and only a match inside the driving
        // tree is substituted.
        TOrqBaseJoinDataProvider* found = FindJoinProviderIn(driving, matched, table);
        if (found != nullptr && InProviderTree(driving, found)) {
            TOrqBaseJoinDataProvider* source = found;
            const TParserToken* token = node->TokenArgs().empty() ? nullptr : node->TokenArgs()[0];
            TInternalFieldItem* field = source->FindField(token, name);
            Assert(field != nullptr, "Field not found");
            const Variant value = source->GetDataAsVariant(field->FieldNo());
            // The driving row's value stands in the condition as a constant of the field's type.
            node->SetKind(enkConst);
            // A NULL value becomes oeoISBLANK, and any other value becomes a constant typed as the
            // field. A string's size is its length.
            node->SetOperator(VarIsNull(value) ? oeoISBLANK : oeoCONST2);
            node->SetData(value);
            node->TokenArgs().clear();
            node->Tables().Clear();
            node->SetDataType(field->DataType());
            node->SetDataSize(VarType(value) == varString ? int(value.AsString().size()) : field->FieldSize());
            continue;
        }
        TOrqBaseJoinDataProvider* target = found;
        Assert(target != nullptr, "join field not found");
        Assert(target->FindField(node->TokenArgs().empty() ? nullptr : node->TokenArgs()[0], name) != nullptr,
               "Field not found");
    }
    matched->SetExtraSelectExpRoot(expr.FirstNode());
}

}  // namespace ostra
