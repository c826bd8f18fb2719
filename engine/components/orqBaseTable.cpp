// orqBaseTable: the dataset face's construction, open and close, field and index definitions,
// the table-wide operations (CreateTable, Flush, Locked) and the key and range buffers of the
// search-key state. Records, bookmarks, field data and editing are in orqBaseTableRecords.cpp.
#include "engine/components/orqBaseTable.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "engine/components/orqDataBase.h"
#include "engine/storage/orqConsts.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqIndexUnit.h"
#include "engine/storage/orqRecordLayout.h"
#include "engine/storage/orqTableMgrUnit.h"
#include "host/Collation.h"
#include "host/PropertyRegistry.h"
#include "host/UIServices.h"
#include "host/db/DBConsts.h"
#include "host/db/Field.h"
#include "host/db/FieldDefs.h"
#include "host/db/NumericFields.h"

namespace ostra {

namespace {

// The published properties of the dataset face, in their declared order (the events are not
// streamed: they are bound in code).
[[maybe_unused]] const bool kBaseTablePublished =
    Publish<TOrqBaseTable, TDataSet>()
        .Boolean("AutoCalcFields", &TOrqBaseTable::AutoCalcFields, &TOrqBaseTable::SetAutoCalcFields)
        .Default(true)
        .Collection("FieldDefs", [](const TOrqBaseTable& T) { return &T.FieldDefs(); })
        .Collection("IndexDefs", [](const TOrqBaseTable& T) { return &T.IndexDefs(); })
        .Boolean("ReadOnly", &TOrqBaseTable::ReadOnly, &TOrqBaseTable::SetReadOnly)
        .Component("DataBase", &TOrqBaseTable::DataBase, &TOrqBaseTable::SetDataBase)
        .Boolean("Active", &TOrqBaseTable::Active, &TOrqBaseTable::SetActive)
        .Default(false)
        .String("Filter", &TOrqBaseTable::Filter, &TOrqBaseTable::SetFilter)
        .Set("FilterOptions", &TOrqBaseTable::FilterOptions, &TOrqBaseTable::SetFilterOptions, FilterOptionIdents)
        .Default(TFilterOptions{})
        .Boolean("Filtered", &TOrqBaseTable::Filtered, &TOrqBaseTable::SetFiltered)
        .Default(false)
        .String("Version", &TOrqBaseTable::Version, &TOrqBaseTable::SetVersion)
        .NoDefault();

}  // namespace

TOrqBaseTable::TOrqBaseTable(TComponent* AOwner)
    : TOrqDataSet(AOwner), FIndexDefs(std::make_unique<TIndexDefs>(this)) {
    InitVersion(C_ORQCOMPONENTVERSION);
    // Notification acts on the database going, and on no field while the dataset is closed.
    SetFieldNoticesIdle(true);
}

TOrqBaseTable::~TOrqBaseTable() {
    Destroying();
    try {
        Close();
    } catch (...) {
    }
}

TOrqDataBase* TOrqBaseTable::DataBase() const {
    IOrqDataBase* database = TOrqDataSet::DataBase();
    return database ? database->OrqDataBase() : nullptr;
}

void TOrqBaseTable::SetDataBase(TOrqDataBase* Value) { TOrqDataSet::SetDataBase(Value); }

void TOrqBaseTable::SetIndexDefs(const TIndexDefs* Value) {
    FIndexDefs->Clear();
    if (!Value) return;
    for (int i = 0; i < Value->Count(); ++i) FIndexDefs->AddIndexDef()->Assign(Value->Items(i));
}

TIndexDef* TOrqBaseTable::FindIndexDefByName(const std::string& Name) const {
    // Every key search asks for its index by name, mostly spelt as the definition spells it: the
    // same bytes are the same name without the case-blind comparison.
    for (int i = 0; i < FIndexDefs->Count(); ++i) {
        const std::string& name = FIndexDefs->Items(i)->Name();
        if (name == Name || AnsiCompareText(name, Name) == 0) return FIndexDefs->Items(i);
    }
    return nullptr;
}

void TOrqBaseTable::Notification(TComponent* AComponent, TOperation Operation) {
    // The cursor lets go of a database that is going without touching it; the framework's side
    // then closes with nothing left to release.
    TOrqDataSet::Notification(AComponent, Operation);
    if (Operation == opRemove && Active() && !TOrqDataSet::DataBase()) {
        try {
            Close();
        } catch (...) {
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TOrqBaseTable::InternalOpen() {
    ClearFieldsInPlace();
    TOrqDataBase* database = DataBase();
    if (!database) OrqDatabaseError(10112, "TOrqBaseTable.InternalOpen", "", this);
    if (!database->Connected()) database->Open();
    FOpened = true;
    const bool keptCursor = FKeepCursorOnClose && InternalActive();
    if (keptCursor) {
        // The kept cursor reads afresh: no rows read ahead, every tree cursor searched again.
        // The record count kept with them stays while the index pages are the stored ones.
        InvalidateReadAhead(!IndexPagesCurrent());
        InvalidateTreeCursors();
    } else {
        try {
            DataSetOpen();
        } catch (...) {
            FOpened = false;
            throw;
        }
    }
    FCursorOpen = true;
    FPending = ppFirst;
    // A failure from here on is undone by the framework, which closes through InternalClose.
    InternalInitFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    // Over the cursor kept open since the last open (its layout unchanged, as its generation
    // shows) the fields given back at their column numbers find their values where they were
    // named, and a layout that granted every field all changes none of them.
    const bool laidOut = keptCursor && FFieldsLaidOut && FFieldsLaidOutGeneration == IndexMgrGeneration();
    FFieldsLaidOut = false;
    if (!laidOut || !FLayoutGrantsAll) FLayoutGrantsAll = !DataSetSetFieldPrivileges();
    if (!laidOut || !TakeFieldsInPlaceAside()) NameFieldsInPlace();
    FFieldsLaidOutGeneration = IndexMgrGeneration();
    FFieldsLaidOut = true;
    SetBookmarkSize(C_BOOKMARKSIZE);
    FCalcFieldOffset = InternalGetRecordSize() + 1;
    FBookmarkInfoOffset = FCalcFieldOffset + CalcFieldsSize();
    FRecordBufferSize = FBookmarkInfoOffset + 8;
    FAllocSize = FRecordBufferSize + 8;
    FKeyBuffer.assign(size_t(FAllocSize), 0);
    FFilterRecBuffer.assign(size_t(FAllocSize), 0);
    FScratchRecBuffer.assign(size_t(FAllocSize), 0);
    FCheckFirst = true;
    UpdateIndexDefs();
}

void TOrqBaseTable::InternalClose() {
    ClearFieldsInPlace();
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    std::exception_ptr failure;
    if (FCursorOpen && TOrqDataSet::DataBase() && InternalActive()) {
        TRecordBuffer active = ActiveBuffer();
        try {
            if (active && !IsEmpty()) ReleaseBufferLock(active);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    try {
        if (!FKeepCursorOnClose) DataSetClose();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    FCursorOpen = FOpened = false;
    FIndexFieldsKnown = false;
    FIndexFields.clear();
    FKeyMode = kmNone;
    FPending = ppNone;
    FKeyBuffer.clear();
    FFilterRecBuffer.clear();
    FScratchRecBuffer.clear();
    if (failure) std::rethrow_exception(failure);
}

void TOrqBaseTable::InternalHandleException() { ApplicationHandleException(this); }

void TOrqBaseTable::InternalInitFieldDefs() {
    if (FieldCount() == 0) SetDefaultFields(true);
    if (!TOrqDataSet::DataBase()) return;
    const bool openHere = !InternalActive();
    bool connectedHere = false;
    const bool readOnly = ReadOnly();
    TOrqDataBase* database = DataBase();
    if (openHere) {
        if (database && !database->Connected()) {
            database->Open();
            connectedHere = true;
        }
        SetReadOnly(true);
    }
    auto undo = [&] {
        if (!openHere) return;
        try {
            InternalCloseForDefs();
        } catch (...) {
        }
        SetReadOnly(readOnly);
        if (connectedHere) database->Close();
    };
    try {
        if (openHere) InternalOpenForDefs();
        TFieldDefs& defs = FieldDefs();
        defs.Clear();
        FFieldMap.clear();
        ClearFieldsInPlace();
        const TInternalFields& layout = GetInternalFields();
        for (int i = 0; i < layout.Count(); ++i) {
            const TInternalFieldItem* item = layout.GetIndex(i);
            if (item->Hidden()) continue;
            GetFieldDef(item->FieldIndex(), *defs.AddFieldDef());
            FFieldMap.push_back(item->FieldIndex());
        }
        defs.SetUpdated(true);
        // The cursor is open: the index definitions are read with the fields.
        UpdateIndexDefs();
    } catch (...) {
        undo();
        throw;
    }
    undo();
}

void TOrqBaseTable::UpdateIndexDefs() {
    FIndexDefs->Clear();
    if (InternalActive()) {
        TIndexManager& indexes = IndexMgr();
        for (int i = 0; i < indexes.Count(); ++i)
            if (!indexes.GetItems(i)->Hidden()) GetIndexDef(i, *FIndexDefs->AddIndexDef());
    }
    FIndexDefs->SetUpdated(true);
}

// ---------------------------------------------------------------------------------------------
// Table-wide operations

void TOrqBaseTable::InternalPrepareTableDef() {
    const char* caller = "TOrqTable.CreateTable";
    TOrqDataBase* database = DataBase();
    if (!database) OrqDatabaseError(10112, caller, "", this);
    database->CheckConnected(Memory());
    if (!Memory() && database->InTransaction()) OrqDatabaseError(10122, caller, "", this);
    if (EncryptionLevel() != encNone) {
        if (Memory()) OrqDatabaseError(10880, caller, "", this);
        if (!database->UseEncryption())
            OrqDatabaseError(10766, caller, "This database does not use/support encryption", this);
    }
    SetTableDef(Memory(), FieldDefs(), *FIndexDefs);
}

bool TOrqBaseTable::CreateTable() {
    CheckInactive();
    InternalPrepareTableDef();
    InternalCreateTable();
    return true;
}

void TOrqBaseTable::EmptyTable() {
    CheckBrowseMode();
    TOrqDataBase* database = DataBase();
    if (!Memory() && database && database->InTransaction())
        OrqDatabaseError(10122, "TOrqTable.EmptyTable", "", this);
    DataSetEmptyTable();
    ReapplyFilter();
    First();
}

void TOrqBaseTable::ReapplyFilter() {
    if (!FilterMgr().Active()) return;
    InternalClearFilter();
    InternalSetFilter();
}

void TOrqBaseTable::Flush() {
    CheckActive();
    if (State() == dsEdit || State() == dsInsert) Post();
    if (TOrqDataBase* database = DataBase()) database->FlushBuffers();
}

void TOrqBaseTable::SetLocked(bool Value) {
    CheckActive();
    if (Value) {
        if (!WriteLocked()) LockTable();
    } else if (TableLocked()) {
        UnlockTable();
    }
}

// ---------------------------------------------------------------------------------------------
// The buffers of the current state

bool TOrqBaseTable::GetActiveRecBuf(TRecordBuffer& Buffer) {
    switch (State()) {
        case dsBrowse:
        case dsBlockRead:
            Buffer = IsEmpty() ? nullptr : ActiveBuffer();
            break;
        case dsEdit:
        case dsInsert:
        case dsNewValue:
            Buffer = ActiveBuffer();
            break;
        case dsSetKey:
            if (FKeyMode == kmFind)
                Buffer = KeyBuffer();
            else if (FKeyMode == kmRange)
                Buffer = reinterpret_cast<TRecordBuffer>(GetRangeRecBuf(FRangeMode));
            else
                OrqDatabaseError(8581, "TOrqBaseTable.GetActiveRecBuf", "State error - no KeyMode set for SetKey state",
                                 this);
            break;
        case dsCalcFields:
            Buffer = CalcBuffer();
            break;
        case dsFilter:
            Buffer = FFilterRecBuffer.empty() ? nullptr : FFilterRecBuffer.data();
            break;
        default:
            Buffer = nullptr;
    }
    return Buffer != nullptr;
}

int TOrqBaseTable::SetIndexFields(std::span<const Variant> Values, const std::string& IndexName) {
    CheckIndexesPresent();
    if (!IndexFieldsOf(IndexName)) OrqDatabaseErrorFmt(9997, "TOrqTable.SetIndexFields", SorqIndexFmt, {IndexName}, this);
    const size_t count = std::min(FIndexFields.size(), Values.size());
    // An OnChange handler may look fields up meanwhile: the list is read by position each time.
    for (size_t i = 0; i < count && i < FIndexFields.size(); ++i)
        if (!PutIntegerKeyValue(FIndexFields[i], Values[i])) FIndexFields[i]->AssignValue(Values[i]);
    return int(count);
}

const std::vector<TField*>* TOrqBaseTable::IndexFieldsOf(const std::string& IndexName) {
    // Every key search and every detail range looks the index's fields up: the list found last
    // is kept while the index asked for, the index definitions (a change of any of them counts)
    // and the dataset's fields stay as they were.
    if (!FIndexFieldsKnown || FIndexFieldsChanges != Fields().Changes() ||
        FIndexFieldsDefChanges != FIndexDefs->Changes() || FIndexFieldsIndex != IndexName) {
        TIndexDef* def = FindIndexDefByName(IndexName);
        if (!def) return nullptr;
        if (!FIndexFieldsKnown || FIndexFieldNames != def->Fields() || FIndexFieldsChanges != Fields().Changes()) {
            std::vector<TField*> fields;
            GetFieldList(fields, def->Fields());
            FIndexFields = std::move(fields);
            FIndexFieldNames = def->Fields();
            FIndexFieldsChanges = Fields().Changes();
        }
        FIndexFieldsIndex = IndexName;
        FIndexFieldsDefChanges = FIndexDefs->Changes();
        FIndexFieldsKnown = true;
    }
    return &FIndexFields;
}

bool TOrqBaseTable::PutIntegerKeyValue(TField* Field, const Variant& Value) {
    // The commonest key: an integer for a 32-bit integer field. It takes exactly the steps of
    // AssignValue, SetAsInteger and SetFieldData (every integer is in the field's range; the
    // set-key state writes read-only fields too), without the layers and the value's buffer.
    const TVarType type = VarType(Value);
    if (type != varInteger && type != varSmallint && type != varWord) return false;
    const std::type_info& kind = typeid(*Field);
    if ((kind != typeid(TIntegerField) && kind != typeid(TAutoIncField)) || Field->DataSet() != this ||
        State() != dsSetKey || (FKeyMode != kmFind && FKeyMode != kmRange) || Field->FieldNo() < 1)
        return false;
    // The key buffer of a search, or the buffer of the range's end being set.
    TRecordBuffer record = nullptr;
    const int fieldNo = CursorFieldNo(Field);
    if (!GetActiveRecBuf(record) || !record || fieldNo < 0) return false;
    const TInternalFieldItem& item = TOrqDataSet::Field(fieldNo);
    if (item.FieldSize() != int(sizeof(int32_t)) || item.SizeMarkerOffset() > 0 || IsBlobFieldType(item.DataType()))
        return false;
    CheckFieldReadable(fieldNo);
    const int32_t value = Value.AsInteger();
    Field->Validate(&value);
    uint8_t* buf = RecBufOf(record);
    buf[item.NullFlagOffset()] = C_FIELDNOTNULL;
    std::memcpy(buf + item.DataOffset(), &value, sizeof value);
    DataEvent(deFieldChange, FieldInfo(Field));
    return true;
}

void TOrqBaseTable::InternalSetRange(const std::vector<Variant>& Start, const std::vector<Variant>& End) {
    CheckBrowseMode();
    CheckIndexesPresent();
    const TDataSetState saved = SetTempState(dsSetKey);
    FKeyMode = kmRange;
    try {
        DataSetClearRange();
        FRangeMode = rmRangeStart;
        SetIndexFields(Start, IndexName());
        FRangeMode = rmRangeEnd;
        SetIndexFields(End, IndexName());
        SetRangeOn(true);
    } catch (...) {
        RestoreState(saved);
        FKeyMode = kmNone;
        throw;
    }
    RestoreState(saved);
    FKeyMode = kmNone;
    First();
}

}  // namespace ostra
