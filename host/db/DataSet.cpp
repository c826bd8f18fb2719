// TDataSet: lifecycle (open, close, streaming), states and their events, the data events that
// reach data sources, fields and their binding, calculated fields and the date/time conversion.
// The buffer ring and navigation are in DataSetNavigation.cpp, editing in DataSetEditing.cpp.
#include "host/db/DataSet.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "host/Collation.h"
#include "host/PropertyRegistry.h"
#include "host/StringList.h"
#include "host/db/DBConsts.h"
#include "host/db/DataLink.h"
#include "host/db/DataSource.h"
#include "host/db/Field.h"
#include "host/db/FieldClasses.h"
#include "host/db/ListSnapshot.h"
#include "host/UIServices.h"

namespace ostra {

[[maybe_unused]] const bool kDataSetPublished = Publish<TDataSet, TComponent>();

namespace {

// Field types a calculated or lookup field may have.
bool IsCalcFieldType(TFieldType type) {
    switch (type) {
        case ftString: case ftSmallint: case ftInteger: case ftWord: case ftBoolean: case ftFloat:
        case ftCurrency: case ftBCD: case ftDate: case ftTime: case ftDateTime: case ftLargeint:
        case ftVariant: case ftWideString: case ftFixedChar: case ftGuid: case ftTimeStamp: case ftFMTBcd:
            return true;
        default:
            return false;
    }
}


// The next name of a ';'-separated list, trimmed; advances Pos past the separator.
std::string ExtractFieldName(const std::string& Names, size_t& Pos) {
    size_t end = Names.find(';', Pos);
    if (end == std::string::npos) end = Names.size();
    std::string name = Trim(Names.substr(Pos, end - Pos));
    Pos = end < Names.size() ? end + 1 : end;
    return name;
}

// Runs Cleanup when the scope is left by an exception, and passes the exception on.
template <class Body, class Cleanup>
void WithCleanup(Body body, Cleanup cleanup) {
    try {
        body();
    } catch (...) {
        cleanup();
        throw;
    }
    cleanup();
}

}  // namespace

TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner), FFields(std::make_unique<TFields>(this)), FFieldDefs(std::make_unique<TFieldDefs>(this)) {}

TDataSet::~TDataSet() {
    Destroying();
    while (!FDataSources.empty()) FDataSources.back()->SetDataSet(nullptr);
    DropKeptFields();
    // The dataset frees its fields, persistent ones included; a field leaves its owner on the way.
    while (!FFields->FList.empty()) {
        TField* field = FFields->FList.back();
        FFields->FList.pop_back();
        field->FDataSet = nullptr;
        delete field;
    }
    // Buffers a descendant left allocated can only be dropped here (see the header).
    FBuffers.clear();
}

// ---- Opening and closing ------------------------------------------------------------------------

void TDataSet::SetActive(bool Value) {
    if (ComponentState().Contains(csReading)) {
        if (Value) FStreamedActive = true;
        return;
    }
    if (Active() == Value) return;
    if (Value) {
        DoBeforeOpen();
        try {
            OpenCursor();
        } catch (...) {
            // Undo what the failed open left behind; the first failure is the one reported.
            FState = dsInactive;
            try {
                CloseCursor();
            } catch (...) {
            }
            throw;
        }
        SetState(dsBrowse);
        DoAfterOpen();
        if (!IsEmpty()) DoAfterScroll();
    } else {
        bool destroying = ComponentState().Contains(csDestroying);
        if (!destroying) DoBeforeClose();
        SetState(dsInactive);
        CloseCursor();
        if (!destroying) DoAfterClose();
    }
}

void TDataSet::OpenCursor() {
    ++FCursorChanging;
    WithCleanup(
        [this] {
            FDefaultFields = FieldCount() == 0;
            InternalOpen();
            FInPlaceAside.clear();
            FInternalOpenComplete = true;
            UpdateBufferCount();
            FBOF = true;
        },
        [this] {
            FInPlaceAside.clear();
            --FCursorChanging;
        });
}

void TDataSet::CloseCursor() {
    // The places named for this open's fields go aside with them, for as long as DestroyFields
    // keeps them.
    FInPlaceAside.swap(FInPlace);
    ClearFieldsInPlace();
    FKeptFieldsBound = false;
    ++FCursorChanging;
    WithCleanup(
        [this] {
            FInternalOpenComplete = false;
            FreeFieldBuffers();
            ClearBuffers();
            // The ring buffers outlive InternalClose, so that the descendant can still look at the
            // active buffer while it releases what the record holds.
            InternalClose();
            if (FBuffers.empty() || !PutBufListAside(FBuffers)) SetBufListSize(0);
            FBuffers.clear();
            FBufferCount = 0;
            FCalcBuffer = nullptr;
            FDefaultFields = false;
        },
        [this] {
            if (FKeptFields.empty()) FInPlaceAside.clear();
            --FCursorChanging;
        });
}

void TDataSet::Loaded() {
    TComponent::Loaded();
    if (FStreamedActive) {
        FStreamedActive = false;
        SetActive(true);
    }
}

void TDataSet::RaiseClosed() const { DatabaseError(SDataSetClosed, this); }

void TDataSet::CheckInactive() const {
    if (Active()) DatabaseError(SDataSetOpen, this);
}

// ---- States ---------------------------------------------------------------------------------------

void TDataSet::SetState(TDataSetState Value) {
    if (FState == Value) return;
    FState = Value;
    FModified = false;
    DataEvent(deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState Value) {
    TDataSetState saved = FState;
    FState = Value;
    ++FDisableCount;
    return saved;
}

void TDataSet::RestoreState(TDataSetState Value) {
    FState = Value;
    --FDisableCount;
}

void TDataSet::CheckCanModify() {
    if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
}

void TDataSet::DisableControls() {
    if (FDisableCount == 0) {
        FDisableState = FState;
        FEnableEvent = deDataSetChange;
    }
    ++FDisableCount;
}

void TDataSet::EnableControls() {
    if (FDisableCount == 0) return;
    if (--FDisableCount != 0) return;
    // Always: the links may have seen the dataset close while their notices were held back,
    // and a data source ignores a state it already shows.
    DataEvent(deUpdateState, 0);
    if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent, 0);
}

void TDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
    bool notify = !ControlsDisabled() && FState != dsBlockRead;
    TField* changed = nullptr;
    switch (Event) {
        case deFieldChange:
            changed = InfoField(Info);
            if (changed && (changed->FieldKind() == fkData || changed->FieldKind() == fkInternalCalc) &&
                IsEditMode(FState))
                FModified = true;
            UpdateCalcFields();
            break;
        case dePropertyChange:
            FFieldDefs->SetUpdated(false);
            break;
        case deLayoutChange:
            if (ControlsDisabled()) FEnableEvent = deLayoutChange;
            break;
        case deUpdateState:
            // Links must learn that the dataset closed even while controls are disabled.
            if (ControlsDisabled() && FState == dsInactive) notify = true;
            break;
        default:
            break;
    }
    if (notify && !FDataSources.empty()) NotifyDataSources(Event, Info);
    if (changed) changed->Change();
}

void TDataSet::NotifyDataSources(TDataEvent Event, intptr_t Info) {
    // A source may detach itself (or others) while it hears the event: each is asked only while
    // it is still attached.
    VisitListSnapshot(FDataSources, [&](TDataSource* Source) { Source->DataEvent(Event, Info); });
}

// ---- Events ---------------------------------------------------------------------------------------

void TDataSet::DoBeforeScroll() {
    if (BeforeScroll) BeforeScroll(this);
}
void TDataSet::DoAfterScroll() {
    if (AfterScroll) AfterScroll(this);
}
void TDataSet::DoOnNewRecord() {
    if (OnNewRecord) OnNewRecord(this);
}
void TDataSet::DoBeforeOpen() {
    if (BeforeOpen) BeforeOpen(this);
}
void TDataSet::DoAfterOpen() {
    if (AfterOpen) AfterOpen(this);
}
void TDataSet::DoBeforeClose() {
    if (BeforeClose) BeforeClose(this);
}
void TDataSet::DoAfterClose() {
    if (AfterClose) AfterClose(this);
}
void TDataSet::DoBeforeInsert() {
    if (BeforeInsert) BeforeInsert(this);
}
void TDataSet::DoAfterInsert() {
    if (AfterInsert) AfterInsert(this);
}
void TDataSet::DoBeforeEdit() {
    if (BeforeEdit) BeforeEdit(this);
}
void TDataSet::DoAfterEdit() {
    if (AfterEdit) AfterEdit(this);
}
void TDataSet::DoBeforePost() {
    if (BeforePost) BeforePost(this);
}
void TDataSet::DoAfterPost() {
    if (AfterPost) AfterPost(this);
}
void TDataSet::DoBeforeCancel() {
    if (BeforeCancel) BeforeCancel(this);
}
void TDataSet::DoAfterCancel() {
    if (AfterCancel) AfterCancel(this);
}
void TDataSet::DoBeforeDelete() {
    if (BeforeDelete) BeforeDelete(this);
}
void TDataSet::DoAfterDelete() {
    if (AfterDelete) AfterDelete(this);
}
void TDataSet::DoBeforeRefresh() {
    if (BeforeRefresh) BeforeRefresh(this);
}
void TDataSet::DoAfterRefresh() {
    if (AfterRefresh) AfterRefresh(this);
}
void TDataSet::DoOnCalcFields() {
    if (OnCalcFields) OnCalcFields(this);
}

void TDataSet::InternalHandleException() { ApplicationHandleException(this); }

// ---- Fields ---------------------------------------------------------------------------------------

void TDataSet::SetFieldDefs(const TFieldDefs* Value) { FFieldDefs->Assign(Value); }

TField* TDataSet::FieldByName(const std::string& FieldName) const { return FFields->FieldByName(FieldName); }

TField* TDataSet::FindField(const std::string& FieldName) const { return FFields->FindField(FieldName); }

TField* TDataSet::FieldByNumber(int FieldNo) const { return FFields->FieldByNumber(FieldNo); }

void TDataSet::GetFieldList(std::vector<TField*>& List, const std::string& FieldNames) const {
    size_t pos = 0;
    while (pos < FieldNames.size()) {
        std::string name = ExtractFieldName(FieldNames, pos);
        if (!name.empty()) List.push_back(FieldByName(name));
    }
}

void TDataSet::GetFieldNames(TStrings& List) {
    List.BeginUpdate();
    WithCleanup(
        [&] {
            List.Clear();
            if (FieldCount() > 0) {
                FFields->GetFieldNames(List);
            } else {
                FFieldDefs->Update();
                FFieldDefs->GetItemNames(List);
            }
        },
        [&] { List.EndUpdate(); });
}

Variant TDataSet::GetFieldValue(const std::string& FieldNames) const {
    if (FieldNames.find(';') == std::string::npos) return FieldByName(Trim(FieldNames))->Value();
    std::vector<TField*> fields;
    GetFieldList(fields, FieldNames);
    std::vector<Variant> values;
    values.reserve(fields.size());
    for (TField* f : fields) values.push_back(f->Value());
    return VarArrayOf(std::move(values));
}

void TDataSet::SetFieldValue(const std::string& FieldNames, const Variant& Value) {
    if (!VarIsArray(Value)) {
        FieldByName(Trim(FieldNames))->SetValue(Value);
        return;
    }
    std::vector<TField*> fields;
    GetFieldList(fields, FieldNames);
    for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetValue(Value[static_cast<int>(i)]);
}

void TDataSet::InitFieldDefs() {
    {
        TInternalDefUpdate guard(*FFieldDefs);
        InternalInitFieldDefs();
    }
    FFieldDefs->SetUpdated(true);
}

namespace {

// A field definition that default fields are made from.
bool MakesDefaultField(const TFieldDef& Def) {
    return Def.DataType() != ftUnknown && !Def.Attributes().Contains(faHiddenCol);
}

}  // namespace

void TDataSet::CreateFields() {
    if (TakeKeptFields()) return;
    DropKeptFields();
    for (int i = 0; i < FFieldDefs->Count(); ++i) {
        TFieldDef* def = FFieldDefs->Items(i);
        if (MakesDefaultField(*def)) def->CreateField(this);
    }
    NoteFieldsGivenOut();
}

bool TDataSet::KeptFieldsMatchDefs() const {
    // Each kept field must be the one its definition would make: the same class and type, size
    // and name; so the names are as free of repeats as when the fields were made.
    size_t k = 0;
    for (int i = 0; i < FFieldDefs->Count(); ++i) {
        const TFieldDef& def = *FFieldDefs->Items(i);
        if (!MakesDefaultField(def)) continue;
        if (k == FKeptFields.size()) return false;
        const TField& field = *FKeptFields[k++];
        if (!IsFieldOfType(field, def.DataType()) || field.FieldName() != def.Name() ||
            ((def.DataType() == ftString || def.DataType() == ftBytes || field.IsBlob()) && field.Size() != def.Size()))
            return false;
    }
    return k == FKeptFields.size();
}

void TDataSet::NoteFieldsGivenOut(bool SettingsSet) {
    if (SettingsSet)
        for (TField* field : FFields->FList) field->FSettingsChanged = false;
    FGivenKnown = true;
    FGivenDefChanges = FFieldDefs->Changes();
    FGivenFieldChanges = FFields->Changes();
}

bool TDataSet::TakeKeptFields() {
    FKeptFieldsBound = false;
    FKeptFieldsSame = false;
    if (FKeptFields.empty()) return false;
    // The fields kept are the last open's as the definitions gave them, when neither changed
    // since: they need no match, and no setting to put back.
    bool same = FGivenKnown && FGivenDefChanges == FFieldDefs->Changes();
    for (size_t k = 0; same && k < FKeptFields.size(); ++k) same = FKeptFields[k]->SettingsAsGiven();
    if (!same && !KeptFieldsMatchDefs()) return false;
    // As CreateField: owned by this dataset (its components hear of it), set up from the
    // definition (whose name and size it has), then attached; bound to the definition as
    // BindFields would bind it.
    bool reset = false;
    const bool heard = KeptFieldNoticesHeard(opInsert);
    // A failure frees the fields not given out.
    try {
        // No one hears them come, one by one or at all: set up aside, then into the components
        // and the list at once; else each goes in as CreateField would put it.
        const bool block = !heard && FDataSources.empty() && FFields->FList.empty();
        size_t k = 0;
        for (int i = 0; i < FFieldDefs->Count(); ++i) {
            const TFieldDef& def = *FFieldDefs->Items(i);
            if (!MakesDefaultField(def)) continue;
            TField* field = FKeptFields[k];
            if (!block) {
                if (heard)
                    InsertComponent(field);
                else
                    InsertUnheard(field);
                FKeptFields[k] = nullptr;
            }
            ++k;
            // (A component that heard it come may have set something on it already.)
            if (!same || (!block && !field->SettingsAsGiven())) {
                reset = true;
                field->ResetSettings();
                def.ApplySettings(*field);
            }
            field->FFieldNo = def.FieldNoAt(i);
            if (!block) FFields->Add(field);
            field->FDataSet = this;
        }
        if (block) {
            InsertUnheard(FKeptFields);
            // The list takes the kept ones, and the kept list the empty one with its memory.
            FFields->FList.swap(FKeptFields);
            FFields->Changed();
        }
    } catch (...) {
        DropKeptFields();
        throw;
    }
    // The list keeps its memory for the next close.
    FKeptFields.clear();
    FKeptFieldsBound = true;
    FKeptFieldsSame = same;
    FKeptBoundChanges = FFields->Changes();
    NoteFieldsGivenOut(reset);
    return true;
}

void TDataSet::DropKeptFields() {
    for (TField* field : FKeptFields) delete field;
    FKeptFields.clear();
    FInPlaceAside.clear();
}

bool TDataSet::KeptFieldNoticesHeard(TOperation Operation) const {
    return !FFieldNoticesIdle || OwnedHearNotices(Operation);
}

bool TDataSet::TakeFieldsInPlaceAside() {
    if (!FKeptFieldsBound || FKeptBoundChanges != FFields->Changes() || FInPlaceAside.empty()) return false;
    // Named for fields of the last open, which are all given out again: each must stand at the
    // same column number (as it does when they came back as given then).
    for (size_t no = 0; !FKeptFieldsSame && no < FInPlaceAside.size(); ++no) {
        const TField* field = FInPlaceAside[no].Field;
        if (field && field->FFieldNo != static_cast<int>(no) + 1) return false;
    }
    FInPlace.swap(FInPlaceAside);
    FInPlaceAside.clear();
    return true;
}

// (Here, beside its one caller, so that each close's check of every field is inlined.)
inline bool TField::Keepable() const {
    return FDataSet != nullptr && Owner() == FDataSet && !FFreeing &&
           FFieldKind == fkData && Name().empty() && Tag() == 0 &&
           ComponentCount() == 0 && !HasFreeNotifications() && FLookupDataSet == nullptr && FKeyFields.empty() &&
           FLookupKeyFields.empty() && FLookupResultField.empty();
}

void TDataSet::DestroyFields() {
    FKeptFieldsBound = false;
    FKeptFieldsSame = false;
    // (Fields still kept from an earlier close were not taken: the list was not theirs.)
    for (TField* field : FKeptFields) delete field;
    FKeptFields.clear();
    // Kept only when every field can be: the next open takes all of them or none.
    bool keep = !ComponentState().Contains(csDestroying);
    for (const TField* field : FFields->FList) keep = keep && field->Keepable();
    if (!keep) FInPlaceAside.clear();
    // Fields moved in the list since they were given out are no longer as given.
    if (FFields->Changes() != FGivenFieldChanges) FGivenKnown = false;
    // Keepable fields hear no notices: when they are all this dataset owns, no one hears them go.
    const bool heard =
        keep && !(FFieldNoticesIdle && ComponentCount() == FieldCount()) && KeptFieldNoticesHeard(opRemove);
    if (keep && !heard) {
        // No one hears them go: out of the components all at once, kept in the list's order (the
        // kept list hands its memory to the field list).
        RemoveUnheard(FFields->FList);
        for (TField* field : FFields->FList) field->FDataSet = nullptr;
        FKeptFields.swap(FFields->FList);
        FFields->Changed();
        return;
    }
    if (keep) FKeptFields.reserve(FFields->FList.size());
    while (!FFields->FList.empty()) {
        TField* field = FFields->FList.back();
        FFields->FList.pop_back();
        field->FDataSet = nullptr;
        if (keep) {
            // Out of this dataset's components as a freed field goes: its siblings hear of it.
            FKeptFields.push_back(field);
            RemoveComponent(field);
        } else if (!field->FFreeing) {
            // (One being freed, whose destructor closed this dataset, finishes on its own.)
            delete field;
        }
    }
    std::reverse(FKeptFields.begin(), FKeptFields.end());
    FFields->Changed();
}

void TDataSet::BindFields(bool Binding) {
    FCalcFieldsSize = 0;
    if (Binding && FKeptFieldsBound && FKeptBoundChanges == FFields->Changes()) {
        // The kept data fields given out again were bound as CreateFields gave them out.
        for (TField* f : FFields->FList) f->Bind(true);
        return;
    }
    // The list as it stands at the start (binding may not change it under the loop): on the
    // stack for the usual few fields, a dataset reopened for one row binds twice an open.
    const std::vector<TField*>& list = FFields->FList;
    constexpr size_t CStackFields = 32;
    TField* stackFields[CStackFields];
    std::vector<TField*> heapFields;
    TField* const* first = stackFields;
    if (list.size() <= CStackFields) {
        std::copy(list.begin(), list.end(), stackFields);
    } else {
        heapFields = list;
        first = heapFields.data();
    }
    const std::span<TField* const> fields(first, list.size());
    // The definitions come in the fields' order as a rule: the one after the last found is
    // tried first (names are unique among definitions, ignoring case).
    int next = 0;
    for (TField* f : fields) {
        if (!Binding) {
            f->Bind(false);
            f->FFieldNo = 0;
            continue;
        }
        if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) {
            if (!IsCalcFieldType(f->DataType())) DatabaseErrorFmt(SInvalidCalcType, {f->DisplayName()}, this);
            f->FFieldNo = -1;
            f->FOffset = FCalcFieldsSize;
            FCalcFieldsSize += f->DataSize() + 1;
        } else {
            TFieldDef* def = nullptr;
            int fieldNo = 0;
            if (next < FFieldDefs->Count() && !f->FieldName().empty() &&
                (FFieldDefs->Items(next)->Name() == f->FieldName() ||
                 AnsiSameText(FFieldDefs->Items(next)->Name(), f->FieldName()))) {
                def = FFieldDefs->Items(next);
                fieldNo = def->FieldNoAt(next++);
            } else {
                def = FFieldDefs->FindDef(f->FieldName());
                if (!def) DatabaseErrorFmt(SFieldNotFound, {f->DisplayName()}, this);
                next = def->Index() + 1;
                fieldNo = def->FieldNoAt(next - 1);
            }
            if (def->DataType() != f->DataType())
                DatabaseErrorFmt(SFieldTypeMismatch,
                                 {f->DisplayName(), FieldTypeName(f->DataType()), FieldTypeName(def->DataType())}, this);
            // A persistent field must take exactly the column's bytes, or reading it would
            // overrun (or truncate) its value buffer.
            if ((f->DataType() == ftString || f->DataType() == ftBytes) && f->Size() != def->Size())
                DatabaseErrorFmt(SFieldSizeMismatch, {f->DisplayName(), f->Size(), def->Size()}, this);
            f->FFieldNo = fieldNo;
        }
        f->Bind(true);
    }
}

bool TDataSet::GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
    if (NativeFormat || !Buffer || !IsDateTimeType(Field->DataType())) return GetFieldData(Field, Buffer);
    TDateTimeRec native{};
    bool result = GetFieldData(Field, &native);
    if (result) DataConvert(Field, &native, Buffer, false);
    return result;
}

void TDataSet::SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) {
    if (NativeFormat || !Buffer || !IsDateTimeType(Field->DataType())) {
        SetFieldData(Field, Buffer);
        return;
    }
    TDateTimeRec native{};
    DataConvert(Field, Buffer, &native, true);
    SetFieldData(Field, &native);
}

void TDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
    TDateTimeRec rec{};
    TDateTime value = 0;
    switch (Field->DataType()) {
        case ftDate:
        case ftTime:
        case ftDateTime:
            if (ToNative) {
                std::memcpy(&value, Source, sizeof value);
                TTimeStamp stamp = DateTimeToTimeStamp(value);
                if (Field->DataType() == ftDate)
                    rec.Date = stamp.Date;
                else if (Field->DataType() == ftTime)
                    rec.Time = stamp.Time;
                else
                    rec.DateTime = static_cast<double>(TimeStampToMSecs(stamp));
                std::memcpy(Dest, &rec, sizeof rec);
            } else {
                std::memcpy(&rec, Source, sizeof rec);
                if (Field->DataType() == ftDate)
                    value = TimeStampToDateTime({0, rec.Date});
                else if (Field->DataType() == ftTime)
                    value = TimeStampToDateTime({rec.Time, DateDelta});
                else
                    value = TimeStampToDateTime(MSecsToTimeStamp(static_cast<int64_t>(rec.DateTime)));
                std::memcpy(Dest, &value, sizeof value);
            }
            break;
        default:
            std::memmove(Dest, Source, static_cast<size_t>(Field->DataSize()));
            break;
    }
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) { return nullptr; }

// ---- Calculated fields ----------------------------------------------------------------------------

void TDataSet::CalculateFieldsOf(TRecordBuffer Buffer) {
    TTempStateScope state(*this, dsCalcFields);
    CalculateFields(Buffer);
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
    FCalcBuffer = Buffer;
    if (FState != dsInternalCalc) {
        ClearCalcFields(Buffer);
        std::vector<TField*> fields = FFields->FList;
        for (TField* f : fields)
            if (f->FieldKind() == fkLookup) f->CalcLookupValue();
    }
    DoOnCalcFields();
}

void TDataSet::UpdateCalcFields() {
    if ((FState == dsEdit || FState == dsInsert) && FAutoCalcFields && FCalcFieldsSize > 0)
        GetCalcFields(ActiveBuffer());
}

void TDataSet::FreeFieldBuffers() {
    for (TField* f : FFields->FList) f->FreeBuffers();
}

// ---- Links -----------------------------------------------------------------------------------------

bool TDataSet::IsLinkedTo(const TDataSource* ADataSource) const {
    std::vector<const TDataSource*> seen;
    for (const TDataSource* source = ADataSource; source;) {
        if (std::find(seen.begin(), seen.end(), source) != seen.end()) break;
        seen.push_back(source);
        TDataSet* dataSet = source->DataSet();
        if (!dataSet) break;
        if (dataSet == this) return true;
        source = dataSet->DataSource();
    }
    return false;
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
    MasterFields.clear();
    DetailFields.clear();
}

std::vector<TDataLink*> TDataSet::AllDataLinks() const {
    std::vector<TDataLink*> links;
    for (TDataSource* source : FDataSources) links.insert(links.end(), source->FDataLinks.begin(), source->FDataLinks.end());
    return links;
}

void TDataSet::RemoveDataSource(TDataSource* ADataSource) {
    auto it = std::find(FDataSources.begin(), FDataSources.end(), ADataSource);
    if (it != FDataSources.end()) FDataSources.erase(it);
    if (!ComponentState().Contains(csDestroying)) UpdateBufferCount();
}

void TDataSet::UpdateBufferCount() {
    if (!IsCursorOpen()) return;
    int count = 1;
    for (TDataLink* link : AllDataLinks()) count = std::max(count, link->FBufferCount);
    SetBufferCount(count);
}

void TDataSet::AdjustFirstRecord(int Delta) {
    if (Delta == 0) return;
    for (TDataLink* link : AllDataLinks())
        if (link->Active()) link->FFirstRecord += Delta;
}

}  // namespace ostra
