// orqTable: the table component's construction, open, index selection, key searches, ranges and
// master-detail linking. The structure operations and the import are in orqTableStructure.cpp.
#include "engine/components/orqTable.h"

#include <algorithm>

#include "engine/components/orqDataSetScopes.h"
#include "engine/storage/orqConsts.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqIndexUnit.h"
#include "engine/storage/orqRestructureDefs.h"
#include "engine/storage/orqSearchKey.h"
#include "engine/storage/orqTableHeader.h"
#include "engine/storage/orqTableMgrUnit.h"
#include "host/Collation.h"
#include "host/PropertyRegistry.h"
#include "host/db/DBConsts.h"
#include "host/db/DataSource.h"
#include "host/db/Field.h"

namespace ostra {

namespace {

// The definitions are streamed only when they were set in the component, not read from the table.
bool DefsStored(const TOrqTable& T, int Count) { return T.StoreDefs() && Count > 0; }

// The published properties of the table component, in their declared order (FieldDefs and
// IndexDefs keep the dataset face's places with their own stored rule).
[[maybe_unused]] const bool kTablePublished =
    Publish<TOrqTable, TOrqBaseTable>()
        .Collection("FieldDefs", [](const TOrqTable& T) { return &T.FieldDefs(); })
        .Stored([](const TOrqTable& T) { return DefsStored(T, T.FieldDefs().Count()); })
        .Collection("IndexDefs", [](const TOrqTable& T) { return &T.IndexDefs(); })
        .Stored([](const TOrqTable& T) { return DefsStored(T, T.IndexDefs().Count()); })
        .Boolean("StoreDefs", &TOrqTable::StoreDefs, &TOrqTable::SetStoreDefs)
        .Default(false)
        .Boolean("Memory", &TOrqTable::Memory, &TOrqTable::SetMemory)
        .String("TableName", &TOrqTable::TableName, &TOrqTable::SetTableName)
        .String("IndexName", &TOrqTable::IndexName, &TOrqTable::SetIndexName)
        .String("IndexFieldNames", &TOrqTable::IndexFieldNames, &TOrqTable::SetIndexFieldNames)
        .String("MasterFields", &TOrqTable::MasterFields, &TOrqTable::SetMasterFields)
        .Component("MasterSource", &TOrqTable::MasterSource, &TOrqTable::SetMasterSource)
        .String("Version", &TOrqTable::Version, &TOrqTable::SetVersion)
        .NoDefault();

}  // namespace

// Wires the master link's two notifications to this table: a move of the master re-ranges the
// detail, and a master that is disabled drops the range.
TOrqTable::TOrqTable(TComponent* AOwner) : TOrqBaseTable(AOwner), FMasterLink(this) {
    FMasterLink.OnMasterChange = [this](TObject*) { MasterChanged(); };
    FMasterLink.OnMasterDisable = [this](TObject*) { MasterDisabled(); };
}

// Destroying comes first. Close runs inside a swallowing try because an exception leaving a
// destructor would terminate the program. The two link callbacks capture this, so they are cleared
// before the member link outlives the body.
TOrqTable::~TOrqTable() {
    Destroying();
    try {
        Close();
    } catch (...) {
    }
    FMasterLink.OnMasterChange = nullptr;
    FMasterLink.OnMasterDisable = nullptr;
}

// Reads the header fresh so the answer reflects the stored counter, not a cached one. The result
// is that counter plus one, narrowed to 32 bits: a stored 41 gives 42. Nothing is reserved.
int32_t TOrqTable::NextAutoIncValue() {
    CheckActive();
    ReadTableHeader();
    return static_cast<int32_t>(TableDefinition().TableHeader()->GetRecordAutoIncVal() + 1);
}

// ---------------------------------------------------------------------------------------------
// Opening

void TOrqTable::InternalOpen() {
    // The cursor chooses another index when the stored name is none of the table's: the name asked
    // for is kept to refuse it.
    const std::string requested = TOrqDataSet::IndexName();
    // The requested name was taken before this call because the cursor may replace a name it does
    // not find.
    TOrqBaseTable::InternalOpen();
    // Refreshes the index definitions so the lookup below sees the indexes of the table just
    // opened.
    UpdateIndexDefs();
    // Only a real, non-empty name is refused. A table without index definitions and the built-in
    // record-number index are both let through.
    if (IndexDefs().Count() > 0 && !requested.empty() && requested != C_LOGICALRECNOINDEXNAME &&
        !FindIndexDefByName(requested))
        OrqDatabaseErrorFmt(9997, "TOrqTable.InternalOpen", SorqIndexFmt, {requested}, this);
    FRestructureFieldDefs.reset();
    FRestructureIndexDefs.reset();
    // Index field names given while closed are resolved here, once the indexes are known, into an
    // index name. They are then forgotten.
    if (!FPendingIndexFieldNames.empty()) {
        const std::string name = FindIndexForFields(FPendingIndexFieldNames);
        InternalSetIndexName(name);
        FPendingIndexFieldNames.clear();
    }
}

// After streaming, an active table applies the master range and any field-name index choice that
// could not be applied while loading. An explicit IndexName wins over the field names.
void TOrqTable::Loaded() {
    TOrqBaseTable::Loaded();
    if (!Active()) return;
    if (MasterSource() && MasterSource()->DataSet() && !MasterFields().empty()) CheckMasterRange();
    if (IndexName().empty() && !FPendingIndexFieldNames.empty()) SetIndexFieldNames(FPendingIndexFieldNames);
}

// ---------------------------------------------------------------------------------------------
// Index selection

std::string TOrqTable::IndexName() const {
    // The built-in record-number index is reported as an empty name, the same value SetIndexName
    // accepts to select it.
    const std::string& name = TOrqDataSet::IndexName();
    return name == C_LOGICALRECNOINDEXNAME ? std::string() : name;
}

void TOrqTable::SetIndexName(const std::string& Value) {
    // The comparison is with the stored name, so an empty Value while the built-in index is stored
    // still proceeds.
    if (Value == TOrqDataSet::IndexName()) return;
    if (Active()) {
        if (!Value.empty()) {
            CheckIndexesPresent();
            if (!FindIndexDefByName(Value))
                OrqDatabaseErrorFmt(9997, "TOrqTable.SetIndexName", SorqIndexFmt, {Value}, this);
        }
        CheckBrowseMode();
        // An empty Value maps to the built-in index. Any other name is replaced by the
        // definition's own spelling of it.
        InternalSetIndexName(Value.empty() ? std::string(C_LOGICALRECNOINDEXNAME) : FindIndexDefByName(Value)->Name());
        if (Value.empty() && !IndexMgr().FindIndex(C_LOGICALRECNOINDEXNAME)) {
            // No built-in index: the first of the table's stands in.
            InternalSetIndexName(IndexDefs().Count() > 0 ? IndexDefs().Items(0)->Name() : std::string());
        }
        // A changed order invalidates the old range. The cursor returns to the first record and
        // the master range is rebuilt on the new index.
        SetRangeOn(false);
        First();
        CheckMasterRange();
    } else {
        InternalSetIndexName(Value);
    }
    // An explicit index choice supersedes field names that were pending.
    FPendingIndexFieldNames.clear();
}

std::string TOrqTable::IndexFieldNames() const {
    // While closed, the field names given last are reported. While open, the current definition's
    // fields are reported, empty for the built-in index, which has no definition.
    if (!Active()) return FPendingIndexFieldNames;
    const TIndexDef* def = FindIndexDefByName(TOrqDataSet::IndexName());
    return def ? def->Fields() : std::string();
}

void TOrqTable::SetIndexFieldNames(const std::string& Value) {
    if (!Active()) {
        // Closed: the name is cleared so the pending field names decide at open (InternalOpen).
        InternalSetIndexName("");
    } else if (!Value.empty()) {
        SetIndexName(FindIndexForFields(Value));
    } else if (TOrqDataSet::IndexName() != C_LOGICALRECNOINDEXNAME) {
        SetIndexName("");
    }
    // Stored after SetIndexName has cleared it, so Value survives in either state.
    FPendingIndexFieldNames = Value;
}

std::vector<TField*> TOrqTable::CurrentIndexFields() {
    const std::vector<TField*>* fields = IndexFieldsOf(TOrqDataSet::IndexName());
    return fields ? *fields : std::vector<TField*>();
}

TField* TOrqTable::GetIndexField(int Index) {
    if (IndexDefs().Count() == 0) OrqDatabaseError(9997, "TOrqTable.GetIndexField", "", this);
    const TIndexDef* def = FindIndexDefByName(TOrqDataSet::IndexName());
    if (!def) OrqDatabaseErrorFmt(9997, "TOrqTable.GetIndexField", SorqIndexFmt, {TOrqDataSet::IndexName()}, this);
    std::vector<TField*> fields;
    GetFieldList(fields, def->Fields());
    // Index counts from 0: an index of two fields accepts 0 and 1, and 2 gives 9985.
    if (Index < 0 || size_t(Index) >= fields.size())
        OrqDatabaseError(9985, "TOrqTable.GetIndexField", "The specified index field is out of range", this);
    return fields[size_t(Index)];
}

int TOrqTable::GetIndexCount() {
    CheckActive();
    return IndexDefs().Count();
}

// ---------------------------------------------------------------------------------------------
// Key searches

void TOrqTable::EnterKeyState(TKeyMode Mode, TRangeMode End, bool Clear) {
    // Setting the key state last means field assignments after this call write into the key or
    // range buffer rather than the record. Clear chooses between a fresh buffer and editing the
    // one kept.
    CheckBrowseMode();
    if (Mode == kmRange) CheckIndexesPresent();
    SetKeyMode(Mode);
    SetRangeMode(End);
    if (Clear) {
        if (Mode == kmFind)
            InitializeNewRecord(reinterpret_cast<uint8_t*>(KeyBuffer()), false);
        else
            InitializeRangeBuffers(End);
    }
    SetState(dsSetKey);
}

void TOrqTable::SetKey() {
    // A count of 0 makes ApplyKey search on every field of the index.
    FKeyFieldCount = 0;
    EnterKeyState(kmFind, RangeMode(), true);
}

void TOrqTable::EditKey() { EnterKeyState(kmFind, RangeMode(), false); }

void TOrqTable::CancelKey() {
    if (State() == dsSetKey) SetState(dsBrowse);
    SetKeyMode(kmNone);
}

void TOrqTable::SetKeyFieldCount(int Value) {
    if (State() != dsSetKey) DatabaseError(SNotEditing, this);
    // 0 is allowed and means the whole index.
    if (Value < 0 || Value > IndexFieldCount())
        OrqDatabaseError(9985, "TOrqTable.SetKeyFieldCount", "The specified index field count is out of range", this);
    FKeyFieldCount = Value;
}

// The search matches only the first Count key fields. It holds one read lock for the search and
// the resync.
bool TOrqTable::SearchKeyBuffer(TIndexSearchType SearchType, int Count) {
    TSearchModifier modifier;
    modifier.SetLimitedSearch(true);
    modifier.SetIncludedKeyFieldCount(Count);
    bool found;
    {
        // One lock for the search and the reads around the record found.
        TReadLockScope lock(*this);
        found = FindBuf(reinterpret_cast<const uint8_t*>(KeyBuffer()), SearchType, TOrqDataSet::IndexName(),
                        &modifier, true, true);
        // The cursor moved, found or not: the framework no longer knows where it stands.
        CursorPosChanged();
        if (found) {
            DoBeforeScroll();
            FPending = ppCurrent;
            Resync({rmCenter});
        }
        // The lock is released before DoAfterScroll, so scroll handlers run outside it.
        lock.Release();
    }
    if (found) DoAfterScroll();
    return found;
}

bool TOrqTable::ApplyKey(bool Exact) {
    CheckActive();
    // With no explicit count, an index of three fields searches on all three. stEQ needs an exact
    // match; stLEG takes the nearest record.
    const int count = FKeyFieldCount > 0 ? FKeyFieldCount : IndexFieldCount();
    if (State() == dsSetKey) SetState(dsBrowse);
    SetKeyMode(kmNone);
    return SearchKeyBuffer(Exact ? stEQ : stLEG, count);
}

int TOrqTable::FillKeyBuffer(std::span<const Variant> Values, bool Blank) {
    CheckBrowseMode();
    // The temporary key state routes SetIndexFields' assignments into the key buffer. On success
    // and on failure alike the old state and key mode come back. The result is the number of index
    // fields that were set.
    const TDataSetState saved = SetTempState(dsSetKey);
    SetKeyMode(kmFind);
    int count = 0;
    try {
        InitializeNewRecord(reinterpret_cast<uint8_t*>(KeyBuffer()), Blank);
        count = SetIndexFields(Values, TOrqDataSet::IndexName());
    } catch (...) {
        RestoreState(saved);
        SetKeyMode(kmNone);
        throw;
    }
    RestoreState(saved);
    SetKeyMode(kmNone);
    return count;
}

// Searches on only as many leading fields as FillKeyBuffer set.
bool TOrqTable::FindKeyValues(std::span<const Variant> Values) { return SearchKeyBuffer(stEQ, FillKeyBuffer(Values, false)); }

void TOrqTable::FindNearestValues(std::span<const Variant> Values) {
    // Moves to the nearest record; whether it matched is not returned.
    SearchKeyBuffer(stLEG, FillKeyBuffer(Values, true));
}

// ---------------------------------------------------------------------------------------------
// Ranges

void TOrqTable::SetRangeStart() { EnterKeyState(kmRange, rmRangeStart, true); }
void TOrqTable::SetRangeEnd() { EnterKeyState(kmRange, rmRangeEnd, true); }
void TOrqTable::EditRangeStart() { EnterKeyState(kmRange, rmRangeStart, false); }
void TOrqTable::EditRangeEnd() { EnterKeyState(kmRange, rmRangeEnd, false); }

void TOrqTable::ApplyRange() {
    CheckActive();
    CheckIndexesPresent();
    // The range turns on before First so the cursor lands on the first record inside it.
    SetRangeOn(true);
    if (State() == dsSetKey) SetState(dsBrowse);
    SetKeyMode(kmNone);
    First();
}

void TOrqTable::CancelRange() {
    CheckBrowseMode();
    SetRangeOn(false);
    First();
}

// ---------------------------------------------------------------------------------------------
// Master-detail

void TOrqTable::SetMasterSource(TDataSource* Value) {
    // A source whose data already depends on this table would make the two re-range each other, so
    // it is refused.
    if (Value && IsLinkedTo(Value)) DatabaseError(SCircularDataLink, this);
    FMasterLink.SetDataSource(Value);
}

void TOrqTable::MasterChanged() {
    CheckBrowseMode();
    SetDetailLinkRange(FMasterLink.Fields());
}

void TOrqTable::MasterDisabled() {
    // A closed table has no range to cancel.
    if (Active()) CancelRange();
}

void TOrqTable::CheckMasterRange() {
    if (Active() && FMasterLink.Active() && !FMasterLink.Fields().empty()) SetDetailLinkRange(FMasterLink.Fields());
}

// Unlike CheckMasterRange, this does not test Active, for callers in the middle of opening.
void TOrqTable::InternalCheckMasterRange() {
    if (FMasterLink.Active() && !FMasterLink.Fields().empty()) SetDetailLinkRange(FMasterLink.Fields());
}

void TOrqTable::SetDetailLinkRange(const std::vector<TField*>& MasterFields) {
    // FCheckFirst skips both the browse-mode check and the move to the first record.
    if (!FCheckFirst) CheckBrowseMode();
    // The index's field list kept by the table (no copy at each master move); an OnChange
    // handler may look fields up meanwhile, so it is read by position each time.
    const std::vector<TField*>* indexFields = IndexFieldsOf(TOrqDataSet::IndexName());
    // The range covers the leading index fields that a master field matches.
    const size_t count = indexFields ? std::min(MasterFields.size(), indexFields->size()) : 0;
    const TDataSetState saved = SetTempState(dsSetKey);
    SetKeyMode(kmRange);
    try {
        // The previous range goes first. Both ends then get the same master values, so the range
        // holds exactly the master's key.
        DataSetClearRange();
        for (TRangeMode end : {rmRangeStart, rmRangeEnd}) {
            SetRangeMode(end);
            for (size_t i = 0; i < count && i < indexFields->size(); ++i) {
                TField* field = (*indexFields)[i];
                const Variant value = MasterFields[i]->AsVariant();
                // Integer keys are put by PutIntegerKeyValue when it accepts the field; other
                // fields take the value by plain assignment.
                if (!PutIntegerKeyValue(field, value)) field->AssignValue(value);
            }
        }
        SetRangeOn(true);
    } catch (...) {
        RestoreState(saved);
        SetKeyMode(kmNone);
        throw;
    }
    RestoreState(saved);
    SetKeyMode(kmNone);
    if (!FCheckFirst) First();
}

void TOrqTable::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
    MasterFields.clear();
    DetailFields.clear();
    if (MasterSource() && MasterSource()->DataSet() && !this->MasterFields().empty())
        MasterSource()->DataSet()->GetFieldList(MasterFields, this->MasterFields());
    // The definitions are refreshed first so IndexFieldNames answers from the current indexes.
    UpdateIndexDefs();
    const std::string names = IndexFieldNames();
    if (!names.empty()) GetFieldList(DetailFields, names);
}

void TOrqTable::DoOnNewRecord() {
    // A new detail record takes the master values into its leading index fields, so it falls
    // inside the detail range. Each master field needs an index field at its position, else an
    // error is raised. The inherited step runs after the values are set.
    if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
        const std::vector<TField*> indexFields = CurrentIndexFields();
        const std::vector<TField*>& master = FMasterLink.Fields();
        for (size_t i = 0; i < master.size(); ++i) {
            if (i >= indexFields.size())
                DatabaseError("Master-detail error" + master[i]->FieldName() + " is not a valid index field for this index",
                              this);
            indexFields[i]->AssignValue(master[i]->AsVariant());
        }
    }
    TOrqBaseTable::DoOnNewRecord();
}

}  // namespace ostra
