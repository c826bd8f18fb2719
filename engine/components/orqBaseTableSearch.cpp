// orqBaseTableSearch: searching and filtering on the dataset face: Locate and Lookup through
// the best matching index, FindFirst and its kin through the filter, the filter properties
// mapped onto the cursor's filter manager, the per-record filter event, filter expressions from
// query execution, and blob streams.
#include <cstring>

#include "engine/components/orqBaseTable.h"
#include "engine/components/orqBlobStream.h"
#include "engine/components/orqFilterMgr.h"
#include "engine/storage/orqErrors.h"
#include "host/Collation.h"
#include "host/db/Field.h"

namespace ostra {

namespace {

// Splits a ';'-separated list of names, trims spaces from each end of every piece and drops pieces
// that are empty or only spaces; "A; B;;" gives {"A", "B"}, and "" gives an empty list. The loop
// runs while start <= size so a final piece after the last ';' is still read; start then passes
// the size and the loop ends.
std::vector<std::string> SplitFieldNames(const std::string& Names) {
    std::vector<std::string> list;
    size_t start = 0;
    while (start <= Names.size()) {
        const size_t end = std::min(Names.find(';', start), Names.size());
        std::string name = Names.substr(start, end - start);
        const size_t first = name.find_first_not_of(' ');
        const size_t last = name.find_last_not_of(' ');
        if (first != std::string::npos) list.push_back(name.substr(first, last - first + 1));
        start = end + 1;
    }
    return list;
}

// Compares with AnsiSameText, so the match ignores case.
bool ContainsName(const std::vector<std::string>& Names, const std::string& Name) {
    for (const std::string& n : Names)
        if (AnsiSameText(n, Name)) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Locate and Lookup

bool TOrqBaseTable::MapFieldsToIndex(const std::vector<std::string>& FieldNames, bool CaseInsensitive,
                                     std::string& Name) {
    // Name starts as the current index, so a call where no index covers the leading requested
    // field still hands back the active index, with a false result.
    int best = 0;
    Name = IndexName();
    for (int i = 0; i < IndexDefs().Count(); ++i) {
        const TIndexDef* def = IndexDefs().Items(i);
        // The index's fields in index order; the loop below only counts a prefix of this list.
        std::vector<std::string> fields = SplitFieldNames(def->Fields());
        for (const std::string& f : fields)
            if (FindField(f) == nullptr) fields.clear();
        const std::vector<std::string> caseInsensitive = SplitFieldNames(def->CaseInsFields());
        // The leading positions where the index holds the requested field, whole names only.
        int count = 0;
        // Counts how many requested fields, in request order, match the index's fields from its
        // first field on: requesting {A, B} against an index on "A;C" counts 1, against "A;B;C"
        // counts 2.
        while (count < int(FieldNames.size()) && count < int(fields.size()) &&
               AnsiSameText(fields[size_t(count)], FieldNames[size_t(count)])) {
            const TField* field = FindField(FieldNames[size_t(count)]);
            const bool text = field && (field->DataType() == ftString || field->DataType() == ftWideString);
            // A list of case-insensitive fields names them; without one the option covers all.
            const bool folded = caseInsensitive.empty() ? def->Options().Contains(ixCaseInsensitive)
                                                        : ContainsName(caseInsensitive, FieldNames[size_t(count)]);
            // A case-insensitive search stops the prefix at the first string field the index does
            // not fold, because that index's order could not find keys that differ only in case.
            if (CaseInsensitive && text && !folded) break;
            ++count;
        }
        // Exact means the index has exactly the requested fields, in that order, and nothing more.
        const bool exact = count == int(FieldNames.size()) && count == int(fields.size());
        // A longer prefix wins; an exact index wins even over an earlier index with the same
        // count. With {A, B}: "A;C" gives best 1, "A;B;C" raises it to 2, and a later "A;B"
        // replaces it as exact and ends the search.
        if (count > best || (exact && count > 0)) {
            best = count;
            Name = def->Name();
        }
        if (exact && count > 0) break;
    }
    // True once any index covers at least the first requested field.
    return best > 0;
}

bool TOrqBaseTable::LocateRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options,
                                 bool SyncCursor) {
    // The search builds its key in the filter buffer and moves the cursor, so the dataset must not
    // be in an edit state.
    CheckBrowseMode();
    CursorPosChanged();
    std::vector<TField*> fields;
    GetFieldList(fields, KeyFields);
    char* filter = FFilterRecBuffer.data();
    TTempStateScope state(*this, dsFilter);
    // The key record starts zeroed over the whole allocation, then takes the defaults of a new
    // record; fields not in the key keep those values.
    std::memset(filter, 0, size_t(FAllocSize));
    InitializeNewRecord(RecBufOf(filter), false);
    std::vector<std::string> names;
    for (size_t i = 0; i < fields.size(); ++i) {
        TField* field = fields[i];
        // Only stored fields can be searched by; calculated and lookup fields raise error 10000
        // with the field's name.
        if (field->FieldKind() != fkData)
            OrqDatabaseError(10000, "TOrqBaseTable.LocateRecord", field->FieldName(), this);
        // Searching by a field the group may not read would tell its values.
        if (const int fieldNo = CursorFieldNo(field); fieldNo >= 0) CheckFieldReadable(fieldNo);
        // With one key field KeyValues is the value itself; with several it is an array read by
        // position, the i-th element for the i-th field of KeyFields.
        const Variant value = fields.size() == 1 ? KeyValues : KeyValues[int(i)];
        // A null or empty value clears the field in the key, so it searches for records where that
        // field is null.
        if (VarIsNull(value) || VarIsEmpty(value))
            field->Clear();
        else
            field->SetValue(value);
        // The dataset's own spelling of each name is kept, so index matching and the joined list
        // use the same names whatever case the caller wrote.
        names.push_back(field->FieldName());
    }
    std::string index;
    const bool matched = MapFieldsToIndex(names, Options.Contains(loCaseInsensitive), index);
    std::string joined;
    for (const std::string& n : names) joined += (joined.empty() ? "" : ";") + n;
    // The same key record goes in as both record arguments; matched tells DoLocate whether the
    // chosen index covers the key at all.
    return DoLocate(index, RecBufOf(filter), RecBufOf(filter), joined, Options, matched, SyncCursor);
}

bool TOrqBaseTable::Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
    // The before-scroll event fires even when nothing is found; the after-scroll event and the
    // resync only follow a hit.
    DoBeforeScroll();
    const bool found = LocateRecord(KeyFields, KeyValues, Options, true);
    if (found) {
        FPending = ppCurrent;
        // The found record is shown as the exact current row, centred in the dataset's buffer.
        Resync(TResyncMode{rmExact, rmCenter});
        DoAfterScroll();
    }
    return found;
}

Variant TOrqBaseTable::Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields) {
    Variant result = Null();
    // SyncCursor is false, so no scroll events fire and the dataset is not resynchronized; a miss
    // returns Null.
    if (!LocateRecord(KeyFields, KeyValues, {}, false)) return result;
    // The found record is in the filter buffer; its calculated fields are computed there.
    char* filter = FFilterRecBuffer.data();
    GetCalcFields(filter);
    TTempStateScope state(*this, dsFilter);
    // Read under the filter state so the result fields come from the found record in the filter
    // buffer, not from the current row; several names give several values.
    return GetFieldValue(ResultFields);
}

// ---------------------------------------------------------------------------------------------
// FindFirst, FindNext, FindPrior, FindLast

bool TOrqBaseTable::FindRecord(bool Restart, bool GoForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    UpdateCursorPos();
    CursorPosChanged();
    // The filter applies to the search even when the dataset is not filtered.
    const bool switchOn = !Filtered();
    // Applied on the cursor only for this search and removed again on success and on failure; when
    // the dataset is already filtered the filter in place is used as it is.
    if (switchOn) InternalSetFilter();
    bool found = false;
    try {
        // Restart starts from the first or last record; otherwise the search moves from the
        // current one.
        if (GoForward)
            found = Restart ? DataSetFirst() : DataSetNext();
        else
            found = Restart ? DataSetLast() : DataSetPrior();
    } catch (...) {
        if (switchOn) InternalClearFilter();
        throw;
    }
    if (switchOn) InternalClearFilter();
    // Found is set on every path that returns, so a failed search leaves it false.
    SetFound(found);
    if (found) {
        FPending = ppCurrent;
        Resync(TResyncMode{rmExact, rmCenter});
        DoAfterScroll();
    }
    return found;
}

// ---------------------------------------------------------------------------------------------
// Filter properties

void TOrqBaseTable::SetFiltered(bool Value) {
    // While closed only the property is stored; the cursor's filter is built when the dataset
    // opens.
    if (!Active()) {
        TOrqDataSet::SetFiltered(Value);
        return;
    }
    CheckBrowseMode();
    if (Value != Filtered()) {
        if (Value)
            InternalSetFilter();
        else
            InternalClearFilter();
        TOrqDataSet::SetFiltered(Value);
    } else if (!Value) {
        InternalClearFilter();
    }
    // Every change while open positions on the first record that passes.
    First();
}

void TOrqBaseTable::SetFilterText(const std::string& Value) {
    if (!Active() || !Filtered()) {
        TOrqDataSet::SetFilterText(Value);
        return;
    }
    CheckBrowseMode();
    // Setting the same text changes nothing and keeps the position.
    if (Value == Filter()) return;
    const std::string previous = Filter();
    TOrqDataSet::SetFilterText(Value);
    try {
        InternalSetFilter();
    } catch (...) {
        // The previous filter stays in force.
        TOrqDataSet::SetFilterText(previous);
        InternalClearFilter();
        InternalSetFilter();
        throw;
    }
    // Reached only when the new filter applied without error.
    First();
}

void TOrqBaseTable::SetFilterOptions(TFilterOptions Value) {
    if (!Active() || !Filtered()) {
        TOrqDataSet::SetFilterOptions(Value);
        return;
    }
    CheckBrowseMode();
    // Unlike the filter text, a set of options the cursor refuses is not rolled back.
    if (Value == FilterOptions()) return;
    TOrqDataSet::SetFilterOptions(Value);
    InternalSetFilter();
    First();
}

void TOrqBaseTable::SetOnFilterRecord(const TFilterRecordEvent& Value) {
    if (Active()) CheckBrowseMode();
    TOrqDataSet::SetOnFilterRecord(Value);
    // The cursor asks the event only while one is assigned.
    if (Value)
        SetFilterEventHandler([this](uint8_t* Record) { return RecordProcFilter(Record); });
    else
        SetFilterEventHandler(nullptr);
    // An active filter is rebuilt so the cursor takes up or drops the event at once.
    if (Active() && Filtered()) {
        InternalClearFilter();
        InternalSetFilter();
        First();
    }
}

bool TOrqBaseTable::RecordProcFilter(uint8_t* RecordBuffer) {
    // Records pass unless the handler sets accept to false.
    bool accept = true;
    if (!OnFilterRecord()) return accept;
    TTempStateScope state(*this, dsFilter);
    // The record is copied into the zeroed filter buffer so the handler's field reads under
    // dsFilter see this record; bytes past the record size stay zero.
    std::memset(FFilterRecBuffer.data(), 0, size_t(FAllocSize));
    std::memcpy(FFilterRecBuffer.data(), RecordBuffer, size_t(InternalGetRecordSize()));
    try {
        OnFilterRecord()(this, accept);
    } catch (...) {
        // A failing handler does not stop the scan: the record keeps the answer it had.
        try {
            InternalHandleException();
        } catch (...) {
        }
    }
    return accept;
}

void TOrqBaseTable::AssignFilterExpr(TOrqFilterExprDriver& Driver, bool Position) {
    TFilterMgr* manager = OwnFilterMgr();
    // Only a dataset whose cursor owns a filter manager can take a query's filter expression.
    Assert(manager != nullptr, "Filter manager cannot take filter expressions");
    manager->SetExcludeRelopNulls(Driver.ExcludeRelopNulls());
    // Excluding nulls from relational operators also marks the manager as serving a query.
    if (Driver.ExcludeRelopNulls()) manager->SetQueryActive(true);
    // When the query needs rows in its order, the dataset switches to the index the driver names
    // before the expression is assigned.
    if (Driver.EnforceExprOrder()) InternalSetIndexName(Driver.OrderIndexName());
    manager->AssignExpr(*this, Driver);
    // An assessment-only pass leaves the position alone; with no optimization its largest result
    // is every record of the table.
    if (Driver.AssessExprOnly()) {
        if (Driver.ExprOptimizationLevel() == olNone) Driver.SetMaximalResultSetSize(RecordCount());
    } else if (Position) {
        First();
    }
}

std::unique_ptr<TStream> TOrqBaseTable::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
    // Opening for writing alone skips the read check; any mode that reads blob data needs the
    // field to be readable for the group.
    if (const int fieldNo = CursorFieldNo(Field); fieldNo >= 0 && Mode != bmWrite) CheckFieldReadable(fieldNo);
    return std::make_unique<TBlobStream>(Field, Mode);
}

}  // namespace ostra
