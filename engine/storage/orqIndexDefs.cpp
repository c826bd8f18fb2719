// orqIndexDefs: key field and index definitions, their published properties, the key-size
// routines and the derivation of an index definition from a requested index.
#include "engine/storage/orqIndexDefs.h"

#include <algorithm>
#include <memory>

#include "engine/storage/orqConsts.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqRecordLayout.h"
#include "host/Collation.h"
#include "host/Exceptions.h"
#include "host/PropertyRegistry.h"
#include "host/StringList.h"
#include "host/SysUtils.h"

namespace ostra {

namespace {

// Names published for IndexKeyType, looked up by the enum's value, so their order must follow the
// order of TIndexKeyType's values.
const char* const kIndexKeyTypeIdents[] = {"ikFixed", "ikMinStringLen"};

// Both registrations run during static initialisation; the constant exists only to trigger them
// and is never read. Each Default(false) applies to the property registered just before it.
// Because && short-circuits, the TInternalIndexDef chain is evaluated only when the TKeyFieldItem
// chain converts to true.
[[maybe_unused]] const bool kIndexDefsPublished =
    Publish<TKeyFieldItem, TCollectionItem>()
        .String("FieldName", &TKeyFieldItem::FieldName, &TKeyFieldItem::SetFieldName)
        .Enum("DataType", &TKeyFieldItem::DataType, &TKeyFieldItem::SetDataType, FieldTypeIdents)
        .Integer("FieldSize", &TKeyFieldItem::FieldSize, &TKeyFieldItem::SetFieldSize)
        .Boolean("CaseInsensitive", &TKeyFieldItem::CaseInsensitive, &TKeyFieldItem::SetCaseInsensitive)
        .Default(false)
        .Boolean("Descending", &TKeyFieldItem::Descending, &TKeyFieldItem::SetDescending)
        .Default(false)
        .Boolean("IsVariable", &TKeyFieldItem::IsVariable, &TKeyFieldItem::SetIsVariable)
        .Default(false)
        .Integer("RecBufOffset", &TKeyFieldItem::RecBufOffset, &TKeyFieldItem::SetRecBufOffset)
        .Integer("NullFlagOffset", &TKeyFieldItem::NullFlagOffset, &TKeyFieldItem::SetNullFlagOffset)
        .Integer("SizeMarkerOffset", &TKeyFieldItem::SizeMarkerOffset, &TKeyFieldItem::SetSizeMarkerOffset)
        .Integer("PhysicalFieldNo", &TKeyFieldItem::PhysicalFieldNo, &TKeyFieldItem::SetPhysicalFieldNo)
        .String("IndexName", &TKeyFieldItem::IndexName, &TKeyFieldItem::SetIndexName)
        .Boolean("Hidden", &TKeyFieldItem::Hidden, &TKeyFieldItem::SetHidden)
        .Integer("KeyIndex", &TKeyFieldItem::KeyIndex, &TKeyFieldItem::SetKeyIndex) &&
    Publish<TInternalIndexDef, TCollectionItem>()
        .Integer("IndexSequence", &TInternalIndexDef::IndexSequence, &TInternalIndexDef::SetIndexSequence)
        .String("IndexName", &TInternalIndexDef::IndexName, &TInternalIndexDef::SetIndexName)
        .Boolean("Unique", &TInternalIndexDef::Unique, &TInternalIndexDef::SetUnique)
        .Default(false)
        .Boolean("Primary", &TInternalIndexDef::Primary, &TInternalIndexDef::SetPrimary)
        .Default(false)
        .Boolean("Hidden", &TInternalIndexDef::Hidden, &TInternalIndexDef::SetHidden)
        .Default(false)
        .Boolean("Maintained", &TInternalIndexDef::Maintained, &TInternalIndexDef::SetMaintained)
        .Boolean("Memory", &TInternalIndexDef::Memory, &TInternalIndexDef::SetMemory)
        .Default(false)
        .Integer("MaximumKeySize", &TInternalIndexDef::MaximumKeySize, &TInternalIndexDef::SetMaximumKeySize)
        .Integer("KeyDataOffset", &TInternalIndexDef::KeyDataOffset, &TInternalIndexDef::SetKeyDataOffset)
        .Cardinal("IndexPageSize", &TInternalIndexDef::IndexPageSize, &TInternalIndexDef::SetIndexPageSize)
        .Enum("IndexKeyType", &TInternalIndexDef::IndexKeyType, &TInternalIndexDef::SetIndexKeyType,
              kIndexKeyTypeIdents);

// Types a key field cannot have: Bytes, VarBytes, Blob..Cursor, ADT..DataSet.
bool CannotBeIndexed(TFieldType Type) {
    // The two ranges rely on the declaration order of TFieldType, so any type declared between
    // ftBlob and ftCursor, or between ftADT and ftDataSet, is refused as well.
    return Type == ftBytes || Type == ftVarBytes || (Type >= ftBlob && Type <= ftCursor) ||
           (Type >= ftADT && Type <= ftDataSet);
}

// True when Name is one of the ';'-separated names of List (ignoring case and blanks around
// the names). A whole-name match: a field "ID" is not marked by a list naming "CUSTID".
bool NameInList(const std::string& Name, const std::string& List) {
    // ConvertFieldNamesToList splits List at ';'. An empty List gives no names, so the result is
    // false.
    TStringList names;
    ConvertFieldNamesToList(List, &names);
    for (int i = 0; i < names.Count(); ++i)
        if (AnsiCompareText(Trim(names.Strings(i)), Name) == 0) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKeyFieldItem, TKeyFields

void TKeyFieldItem::Assign(const TPersistent* Source) {
    // A source that is not a key field goes to the base Assign, and none of the fields below are
    // touched.
    const auto* src = dynamic_cast<const TKeyFieldItem*>(Source);
    if (!src) {
        TCollectionItem::Assign(Source);
        return;
    }
    FCaseInsensitive = src->FCaseInsensitive;
    FDescending = src->FDescending;
    FFieldSize = src->FFieldSize;
    FDataType = src->FDataType;
    FIsVariable = src->FIsVariable;
    FFieldName = src->FFieldName;
    FRecBufOffset = src->FRecBufOffset;
    FNullFlagOffset = src->FNullFlagOffset;
    FPhysicalFieldNo = src->FPhysicalFieldNo;
    FIndexName = src->FIndexName;
    FHidden = src->FHidden;
    FSizeMarkerOffset = src->FSizeMarkerOffset;
    FKeyIndex = src->FKeyIndex;
    // The check runs after the copy, so if it fails this item already holds the source's values. A
    // String or WideString key field needs a non-zero size marker offset.
    Assert(!((FDataType == ftString || FDataType == ftWideString) && FSizeMarkerOffset == 0),
           "Internal status error in assign KeyField");
}

// Registering TKeyFieldItem as the item class makes TCollection::Add create key field items, which
// is what makes the static_casts in Add and GetIndex valid.
TKeyFields::TKeyFields(TPersistent* AOwner) : TCollection(ItemClassOf<TKeyFieldItem>(), AOwner) {}

TKeyFieldItem* TKeyFields::Add() {
    return static_cast<TKeyFieldItem*>(TCollection::Add());
}

TKeyFieldItem* TKeyFields::GetIndex(int Position) const {
    return static_cast<TKeyFieldItem*>(Items(Position));
}

void TKeyFields::SetIndex(int Position, const TKeyFieldItem* Item) {
    SetItems(Position, Item);
}

// Returns the first field whose name matches, ignoring case, or null when none matches.
TKeyFieldItem* TKeyFields::FindField(const std::string& FieldName) const {
    for (int i = 0; i < Count(); ++i)
        if (AnsiCompareText(GetIndex(i)->FieldName(), FieldName) == 0) return GetIndex(i);
    return nullptr;
}

// Counts every key field tagged with IndexName, and that includes the hidden record-number key of
// a non-unique index.
int TKeyFields::FindFieldCountForIndex(const std::string& IndexName) const {
    int n = 0;
    for (int i = 0; i < Count(); ++i)
        if (AnsiCompareText(GetIndex(i)->IndexName(), IndexName) == 0) ++n;
    return n;
}

void TKeyFields::Assign(const TPersistent* Source) {
    const auto* src = dynamic_cast<const TKeyFields*>(Source);
    if (!src) {
        TCollection::Assign(Source);
        return;
    }
    // Clear and the re-adding are bracketed by BeginUpdate and EndUpdate. The catch makes sure
    // EndUpdate also runs when a copy throws, so the update count stays balanced. A partial copy
    // is left in place in that case.
    BeginUpdate();
    try {
        Clear();
        for (int i = 0; i < src->Count(); ++i) Add()->Assign(src->GetIndex(i));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// ---------------------------------------------------------------------------------------------
// TInternalIndexDef, TInternalIndexDefs

void TInternalIndexDef::Assign(const TPersistent* Source) {
    const auto* src = dynamic_cast<const TInternalIndexDef*>(Source);
    if (!src) {
        TCollectionItem::Assign(Source);
        return;
    }
    // CopyIndexDefProperties copies the definition's values; a definition has no key fields of its
    // own to copy.
    CopyIndexDefProperties(*this, *src);
}

// TInternalIndexDef is the item class, so the casts in Add and GetItems hold.
TInternalIndexDefs::TInternalIndexDefs(TPersistent* AOwner)
    : TCollection(ItemClassOf<TInternalIndexDef>(), AOwner) {}

TInternalIndexDef* TInternalIndexDefs::Add() {
    return static_cast<TInternalIndexDef*>(TCollection::Add());
}

TInternalIndexDef* TInternalIndexDefs::GetItems(int Position) const {
    return static_cast<TInternalIndexDef*>(Items(Position));
}

void TInternalIndexDefs::SetItems(int Position, const TInternalIndexDef* Item) {
    TCollection::SetItems(Position, Item);
}

// Returns the first definition named IndexName, ignoring case, or null when none is named that.
TInternalIndexDef* TInternalIndexDefs::FindIndexDef(const std::string& IndexName) const {
    for (int i = 0; i < Count(); ++i)
        if (AnsiCompareText(GetItems(i)->IndexName(), IndexName) == 0) return GetItems(i);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Key sizes

int CalculateMaximumKeySize(const TKeyFields& KeyFields) {
    // The size starts at 10 whatever the fields are, so an empty list yields 10. Each field then
    // adds its core data size, and a String or WideString adds its FieldSize as well. For example,
    // a String of size 20 adds CalculateCoreDataSize(ftString) + 20.
    int size = 10;
    for (int i = 0; i < KeyFields.Count(); ++i) {
        const TKeyFieldItem* field = KeyFields.GetIndex(i);
        size += CalculateCoreDataSize(field->DataType());
        if (field->DataType() == ftString || field->DataType() == ftWideString) size += field->FieldSize();
    }
    return size;
}

int CalculateIndexPageSize(int KeySize) {
    // Takes the next multiple of 2048 strictly above KeySize + 16, with a floor of 4096. For
    // example, KeySize 100 gives (116/2048 + 1) * 2048 = 2048, which is raised to 4096. KeySize
    // 5000 gives (5016/2048 + 1) * 2048 = 6144. KeySize 2032 gives exactly 2048 before the + 1, so
    // it moves on to 4096.
    return std::max(4096, ((KeySize + 16) / 2048 + 1) * 2048);
}

// ---------------------------------------------------------------------------------------------
// Derivation

TInternalIndexDef* DeriveIndexDef(const TIndexRequest& Request, bool Hidden, bool Memory,
                                  const TInternalFields& Fields, TKeyFields& KeyFields,
                                  TInternalIndexDefs& IndexDefs, const std::string& KeySizeFmt,
                                  const std::string& Caller, TObject* Sender) {
    // The definition joins IndexDefs before any check runs. An error raised below leaves it, and
    // any key fields already added to KeyFields, in both collections.
    TInternalIndexDef* def = IndexDefs.Add();
    def->SetIndexName(Request.IndexName);
    def->SetUnique(Request.Unique);
    def->SetPrimary(Request.Primary);
    def->SetMaintained(true);
    def->SetMemory(Memory);
    def->SetHidden(Hidden);
    // The sequence is the definition's position in IndexDefs, which is also its header slot; the
    // third definition gets 2.
    def->SetIndexSequence(IndexDefs.Count() - 1);

    // Descending with an empty DescFields makes every field descend; with a list, only the listed
    // fields descend. DescFields also applies when Descending is false, because of the || in the
    // loop. CaseInsFields works the same way.
    const bool allDescending = Request.Descending && Request.DescFields.empty();
    const bool allCaseInsensitive = Request.CaseInsensitive && Request.CaseInsFields.empty();

    // KeyFields collects the keys of every index, each tagged by name. indexKeys holds only this
    // index's keys, so it gives the per-index KeyIndex, the field count limit and the key size.
    TKeyFields indexKeys;  // this index's key fields, for its key size
    TStringList names;
    ConvertFieldNamesToList(Request.Fields, &names);
    for (int i = 0; i < names.Count(); ++i) {
        const std::string name = names.Strings(i);
        const TInternalFieldItem* field = Fields.FindField(name);
        // The next line dereferences field, so this relies on OrqDatabaseError not returning.
        if (!field) OrqDatabaseError(10116, Caller, name, Sender);
        if (CannotBeIndexed(field->DataType()))
            OrqDatabaseError(10117, Caller, FieldTypeName(field->DataType()), Sender);
        TKeyFieldItem* key = KeyFields.Add();
        key->SetIndexName(Request.IndexName);
        key->SetHidden(false);
        key->SetFieldName(field->FieldName());
        key->SetFieldSize(field->FieldSize());
        key->SetDataType(field->DataType());
        key->SetIsVariable(field->IsVariable());
        key->SetPhysicalFieldNo(field->FieldNo());
        key->SetRecBufOffset(field->DataOffset());
        key->SetNullFlagOffset(field->NullFlagOffset());
        key->SetSizeMarkerOffset(field->SizeMarkerOffset());
        key->SetCaseInsensitive(allCaseInsensitive || NameInList(field->FieldName(), Request.CaseInsFields));
        key->SetDescending(allDescending || NameInList(field->FieldName(), Request.DescFields));
        // KeyIndex is the key's 0-based position within this index, because indexKeys grows by one
        // for each key.
        key->SetKeyIndex(indexKeys.Count());
        // Only ftString is checked here. The Assign on the next line also asserts on a WideString
        // that has no size marker.
        if (key->DataType() == ftString && key->SizeMarkerOffset() == 0)
            OrqDatabaseErrorFmt(8581, Caller, SorqValueInvalidFmt, {"KeyOffset"}, Sender);
        indexKeys.Add()->Assign(key);
    }

    if (!Request.Unique && !Request.Primary) {
        // The record's logical record number: makes every key of the index distinct. Its null
        // byte is the record's in-use flag, 1 in every stored record.
        TKeyFieldItem* key = KeyFields.Add();
        key->SetIndexName(Request.IndexName);
        key->SetFieldName("");
        key->SetHidden(true);
        key->SetFieldSize(4);
        key->SetDataType(ftInteger);
        key->SetIsVariable(false);
        // -1 marks a key that is not a physical table field. SizeMarkerOffset 0 passes the string
        // checks because the type is ftInteger.
        key->SetPhysicalFieldNo(-1);
        key->SetCaseInsensitive(false);
        // The hidden key follows Request.Descending only; DescFields cannot name it, since its
        // name is empty.
        key->SetDescending(Request.Descending);
        key->SetRecBufOffset(C_RECLOGICALNOOFFSET);
        key->SetNullFlagOffset(C_RECINUSEOFFSET);
        key->SetSizeMarkerOffset(0);
        key->SetKeyIndex(indexKeys.Count());
        indexKeys.Add()->Assign(key);
    }

    // The count includes the hidden record-number key, so a non-unique index can hold one fewer
    // named field than C_MAXKEYFIELDS.
    if (indexKeys.Count() > C_MAXKEYFIELDS)
        OrqDatabaseErrorFmt(9603, Caller, SorqMaxLimitFmt, {C_MAXKEYFIELDS}, Sender);

    // Grows by one for every eight key fields: 3 keys give 1, 8 give 2, 16 give 3.
    def->SetKeyDataOffset(indexKeys.Count() / 8 + 1);
    // The limit check applies to the full size, including the key data offset, and 9602 reports it
    // with the caller's KeySizeFmt and the index name.
    def->SetMaximumKeySize(CalculateMaximumKeySize(indexKeys) + def->KeyDataOffset());
    if (def->MaximumKeySize() > C_MAXKEYSIZE)
        OrqDatabaseErrorFmt(9602, Caller, KeySizeFmt, {Request.IndexName}, Sender);
    // Every derived index gets the default page size, whatever its key size is.
    def->SetIndexPageSize(C_DEFAULTINDEXPAGESIZE);
    // The returned definition is owned by IndexDefs.
    return def;
}

}  // namespace ostra
