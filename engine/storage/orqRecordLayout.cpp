// orqRecordLayout: field descriptors, the layout computation and the published properties
// through which table definitions store their fields.
#include "engine/storage/orqRecordLayout.h"

#include "engine/storage/orqErrors.h"
#include "host/Collation.h"
#include "host/Exceptions.h"
#include "host/PropertyRegistry.h"
#include "platform/Random.h"

namespace ostra {

namespace {

// The names the published CompressionMode property stores and reads back in a table definition's
// component text.
const char* const kCompressionModeIdents[] = {"dcNone", "dcZLib", "dcCustom", "dcUnknown"};

// The random generator id of a new descriptor: the host runtime's random integer below 2^31 - 1.
int32_t NewFieldGeneratorID() {
    return platform::Random(2147483647);
}

// Runs once during static initialization; the flag is kept only so the registrations execute. Each
// Default follows the property it sets a default for, and the property order here is part of the
// stored text format. TSearchFieldItem is registered with its base as parent and adds no published
// properties of its own.
[[maybe_unused]] const bool kRecordLayoutPublished =
    Publish<TInternalFieldItem, TCollectionItem>()
        .String("FieldName", &TInternalFieldItem::FieldName, &TInternalFieldItem::SetFieldName)
        .Integer("FieldNo", &TInternalFieldItem::FieldNo, &TInternalFieldItem::SetFieldNo)
        .Integer("FieldIndex", &TInternalFieldItem::FieldIndex, &TInternalFieldItem::SetFieldIndex)
        .Enum("DataType", &TInternalFieldItem::DataType, &TInternalFieldItem::SetDataType, FieldTypeIdents)
        .Integer("FieldSize", &TInternalFieldItem::FieldSize, &TInternalFieldItem::SetFieldSize)
        .Integer("NumDecimalPlaces", &TInternalFieldItem::NumDecimalPlaces,
                 &TInternalFieldItem::SetNumDecimalPlaces)
        .Default(0)
        .Boolean("Required", &TInternalFieldItem::Required, &TInternalFieldItem::SetRequired)
        .Integer("SizeMarkerOffset", &TInternalFieldItem::SizeMarkerOffset,
                 &TInternalFieldItem::SetSizeMarkerOffset)
        .Integer("DataOffset", &TInternalFieldItem::DataOffset, &TInternalFieldItem::SetDataOffset)
        .Integer("NullFlagOffset", &TInternalFieldItem::NullFlagOffset,
                 &TInternalFieldItem::SetNullFlagOffset)
        .Boolean("IsVariable", &TInternalFieldItem::IsVariable, &TInternalFieldItem::SetIsVariable)
        .Default(false)
        .Integer("FieldGeneratorID", &TInternalFieldItem::FieldGeneratorID,
                 &TInternalFieldItem::SetFieldGeneratorID)
        .Boolean("Hidden", &TInternalFieldItem::Hidden, &TInternalFieldItem::SetHidden)
        .Default(false)
        .Enum("CompressionMode", &TInternalFieldItem::CompressionMode,
              &TInternalFieldItem::SetCompressionMode, kCompressionModeIdents)
        .Default(dcNone) &&
    Publish<TSearchFieldItem, TInternalFieldItem>();

}  // namespace

// A whitelist: any type not listed, such as ftBCD, returns false, and SetDataType refuses it.
bool IsRecordFieldType(TFieldType Type) {
    switch (Type) {
        case ftString:
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftBoolean:
        case ftFloat:
        case ftCurrency:
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftBytes:
        case ftAutoInc:
        case ftBlob:
        case ftMemo:
        case ftGraphic:
        case ftFmtMemo:
            return true;
        default:
            return false;
    }
}

// A range test, so it holds only while ftBlob, ftMemo, ftGraphic and ftFmtMemo stay consecutive
// values in TFieldType.
bool IsBlobFieldType(TFieldType Type) {
    return Type >= ftBlob && Type <= ftFmtMemo;
}

// String and Bytes reach FixedValueSize through the default branch. SetDefaultOffsets keeps their
// FieldSize instead of calling this.
int DefaultFieldSize(TFieldType Type) {
    switch (Type) {
        case ftBlob:
        case ftMemo:
        case ftGraphic:
        case ftFmtMemo:
            return 8;  // address + length
        case ftBCD:
            return 0;  // not a record field type
        default:
            return FixedValueSize(Type);
    }
}

// ---------------------------------------------------------------------------------------------
// TInternalFieldItem

TInternalFieldItem::TInternalFieldItem(TCollection* ACollection) : TCollectionItem(ACollection) {}

// The check comes before both assignments, so a refused type leaves the item unchanged. Because
// the size is always reset here, a caller that wants a different FieldSize must set it after the
// type.
void TInternalFieldItem::SetDataType(TFieldType Value) {
    if (!IsRecordFieldType(Value))
        OrqDatabaseError(10000, "TInternalFieldItem.SetDataType", FieldTypeName(Value), this);
    FDataType = Value;
    FFieldSize = DefaultFieldSize(Value);
}

// For example, a String declared with 20 characters has FieldSize 21 and reports 20.
int TInternalFieldItem::GetWriteableFieldSize() const {
    return FDataType == ftString ? FFieldSize - 1 : FFieldSize;
}

// A different class of source falls back to the base Assign.
void TInternalFieldItem::Assign(const TPersistent* Source) {
    const auto* src = dynamic_cast<const TInternalFieldItem*>(Source);
    if (!src) {
        TCollectionItem::Assign(Source);
        return;
    }
    FFieldName = src->FFieldName;
    FFieldNo = src->FFieldNo;
    FFieldIndex = src->FFieldIndex;
    // The type goes through SetDataType, so a source holding a type a record cannot hold raises
    // here. FieldSize is copied on the next line because SetDataType has just overwritten it.
    SetDataType(src->FDataType);
    FFieldSize = src->FFieldSize;
    FNumDecimalPlaces = src->FNumDecimalPlaces;
    FNullFlagOffset = src->FNullFlagOffset;
    FDataOffset = src->FDataOffset;
    FIsVariable = src->FIsVariable;
    FSizeMarkerOffset = src->FSizeMarkerOffset;
    // SourceField and PrivilegeFlags are copied even though they are not published properties.
    FSourceField = src->FSourceField;
    FRequired = src->FRequired;
    FFieldGeneratorID = src->FFieldGeneratorID;
    FPrivilegeFlags = src->FPrivilegeFlags;
    FHidden = src->FHidden;
    // Copied too, so that a copied definition stores the same text as its source.
    FCompressionMode = src->FCompressionMode;
}

// ---------------------------------------------------------------------------------------------
// TInternalFields

TInternalFields::TInternalFields(TPersistent* AOwner)
    : TInternalFields(ItemClassOf<TInternalFieldItem>(), AOwner) {}

// The map starts with C_FIELDINDEXMAPSIZE entries, all -1, until Open fills it.
TInternalFields::TInternalFields(TCollectionItemClass AItemClass, TPersistent* AOwner)
    : TCollection(std::move(AItemClass), AOwner), FFieldIndexMap(C_FIELDINDEXMAPSIZE, -1) {}

TInternalFieldItem* TInternalFields::Add() {
    auto* item = static_cast<TInternalFieldItem*>(TCollection::Add());
    // Assign uses TCollection::Add instead of this method, so copied descriptors keep their
    // source's id rather than drawing a new one.
    item->SetFieldGeneratorID(NewFieldGeneratorID());
    return item;
}

TInternalFieldItem* TInternalFields::GetIndex(int Position) const {
    return static_cast<TInternalFieldItem*>(Items(Position));
}

void TInternalFields::SetIndex(int Position, const TInternalFieldItem* Item) {
    SetItems(Position, Item);
}

// This relies on Open or Assign having filled the map. An entry still -1 reaches GetIndex(-1),
// which raises.
TInternalFieldItem* TInternalFields::GetField(int FieldIndex) const {
    Assert(FieldIndex >= 0 && FieldIndex < Count(), "Invalid field index in GetField");
    return GetIndex(FFieldIndexMap[FieldIndex]);
}

int TInternalFields::GetFieldIndexValue(int FieldIndex) const {
    // The bound is the map's size, not Count(), so an index past the last field but inside the map
    // returns -1.
    if (FieldIndex < 0 || FieldIndex >= static_cast<int>(FFieldIndexMap.size())) return -1;
    return FFieldIndexMap[FieldIndex];
}

// This is a linear scan, so with duplicate names the descriptor at the lowest position wins.
TInternalFieldItem* TInternalFields::FindField(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i) {
        TInternalFieldItem* item = GetIndex(i);
        if (AnsiCompareText(item->FieldName(), Name) == 0) return item;
    }
    return nullptr;
}

TInternalFieldItem* TInternalFields::FindSourceField(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i) {
        TInternalFieldItem* item = GetIndex(i);
        if (AnsiCompareText(item->SourceField(), Name) == 0) return item;
    }
    return nullptr;
}

// Example: fields String(FieldSize 11), Integer and Blob give n=3. Null flags sit at 14, 15 and
// 16, and values start at 17. The String's marker is at 17 and its data at 19..29. The Integer
// occupies 30..33 and the Blob 34..41, so RecordSize is 42. IsVariable is not touched here.
void TInternalFields::SetDefaultOffsets() {
    const int n = Count();
    int offset = C_RECORDPREFIXSIZE + n;
    for (int i = 0; i < n; ++i) {
        TInternalFieldItem* item = GetIndex(i);
        int size;
        switch (item->DataType()) {
            case ftString:
                item->SetSizeMarkerOffset(offset);
                offset += 2;
                size = item->FieldSize();
                break;
            case ftBytes:
                item->SetSizeMarkerOffset(0);
                size = item->FieldSize();
                break;
            default:
                // Fixed-size types get their default size back here, overwriting any stored
                // FieldSize.
                item->SetFieldSize(DefaultFieldSize(item->DataType()));
                item->SetSizeMarkerOffset(0);
                size = item->FieldSize();
                break;
        }
        item->SetDataOffset(offset);
        item->SetNullFlagOffset(C_RECORDPREFIXSIZE + i);
        offset += size;
    }
    FRecordSize = offset;
}

void TInternalFields::NameSourcesByFields() {
    for (int i = 0; i < Count(); ++i) GetIndex(i)->SetSourceField(GetIndex(i)->FieldName());
}

// FUsesBlobs is only ever switched on here. Assign is what resets it to false.
void TInternalFields::Open() {
    const int n = Count();
    FAutoIncFieldNo = -1;
    for (int i = 0; i < n; ++i) {
        const TInternalFieldItem* item = GetIndex(i);
        if (!FUsesBlobs) FUsesBlobs = IsBlobFieldType(item->DataType());
        // With several AutoInc fields, the last one in collection order wins.
        if (item->DataType() == ftAutoInc) FAutoIncFieldNo = item->FieldIndex();
    }
    // The map keeps at least 256 entries and grows to Count() for longer lists.
    FFieldIndexMap.assign(std::max(n, C_FIELDINDEXMAPSIZE), -1);
    for (int p = 0; p < n; ++p) {
        const int fieldIndex = GetIndex(p)->FieldIndex();
        // The range test short-circuits, so the map is read only with an in-range index.
        // Out-of-range values are left for the next assertion.
        Assert(fieldIndex < 0 || fieldIndex >= n || FFieldIndexMap[fieldIndex] < 0,
               "Field indexes degenerate");
        Assert(fieldIndex >= 0 && fieldIndex < n, "Invalid field index");
        FFieldIndexMap[fieldIndex] = p;
    }
}

// Only the items are removed; the map, RecordSize and the flags keep their values.
void TInternalFields::Close() {
    Clear();
}

void TInternalFields::Assign(const TPersistent* Source) {
    const auto* src = dynamic_cast<const TInternalFields*>(Source);
    if (!src) {
        TCollection::Assign(Source);
        return;
    }
    BeginUpdate();
    // EndUpdate runs on both the normal and the exceptional path, so the update count stays
    // balanced if an item's Assign raises.
    try {
        Clear();
        // TCollection::Add creates an item of this collection's item class, so a TSearchFields
        // copy gets TSearchFieldItem entries.
        for (int i = 0; i < src->Count(); ++i) TCollection::Add()->Assign(src->GetIndex(i));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    // The copied map makes GetField usable without Open, provided the source had been opened. The
    // derived values are reset, so SetDefaultOffsets or Open must run again before the layout is
    // used.
    FFieldIndexMap = src->FFieldIndexMap;
    FRecordSize = 0;
    FUsesBlobs = false;
    FAutoIncFieldNo = -1;
}

// ---------------------------------------------------------------------------------------------
// TSearchFieldItem, TSearchFields

void TSearchFieldItem::Assign(const TPersistent* Source) {
    // From a plain TInternalFieldItem, InIndex and Descending keep their current values.
    TInternalFieldItem::Assign(Source);
    if (const auto* src = dynamic_cast<const TSearchFieldItem*>(Source)) {
        FInIndex = src->FInIndex;
        FDescending = src->FDescending;
    }
}

// The item class is what makes the TSearchFieldItem casts in the methods below hold.
TSearchFields::TSearchFields(TPersistent* AOwner)
    : TInternalFields(ItemClassOf<TSearchFieldItem>(), AOwner) {}

TSearchFieldItem* TSearchFields::Add() {
    // The base Add supplies the random FieldGeneratorID.
    return static_cast<TSearchFieldItem*>(TInternalFields::Add());
}

TSearchFieldItem* TSearchFields::GetItems(int Position) const {
    return static_cast<TSearchFieldItem*>(Items(Position));
}

// This assigns through TCollection directly, bypassing TInternalFields::SetIndex.
void TSearchFields::SetItems(int Position, const TSearchFieldItem* Item) {
    TCollection::SetItems(Position, Item);
}

TSearchFieldItem* TSearchFields::FindField(const std::string& Name) const {
    return static_cast<TSearchFieldItem*>(TInternalFields::FindField(Name));
}

}  // namespace ostra
