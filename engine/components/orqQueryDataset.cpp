// orqQueryDataset: the result columns, the result table's creation, the fills, HAVING and the
// address lists of TOrqQueryDataset (the writes are in orqQueryDatasetWrite.cpp).
#include "engine/components/orqQueryDataset.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <numeric>
#include <vector>

#include "engine/components/orqDataBase.h"
#include "engine/components/orqFilterMgr.h"
#include "engine/components/orqFuncResult.h"
#include "engine/components/orqGroupNumbers.h"
#include "engine/components/orqJoinAnalysis.h"
#include "engine/sql/orqExprEvaluator.h"
#include "engine/sql/orqSelectAnalyser.h"
#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqIndexUnit.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "engine/storage/orqRecordLayout.h"
#include "engine/storage/orqTableMgrUnit.h"
#include "engine/storage/orqTableHeader.h"
#include "host/Collation.h"
#include "host/Exceptions.h"
#include "host/Lists.h"
#include "host/Streams.h"
#include "host/SysUtils.h"
#include "host/db/Field.h"

namespace ostra {

// ---------------------------------------------------------------------------------------------
// TResultSetField, TResultSetFields

TResultSetField::TResultSetField(TCollection* ACollection) : TJoinFieldItem(ACollection) {}

void TResultSetField::Assign(const TPersistent* Source) {
    TJoinFieldItem::Assign(Source);
    if (const auto* src = dynamic_cast<const TResultSetField*>(Source)) {
        FSelectFieldItem = src->FSelectFieldItem;
        FData = src->FData;
    }
}

TResultSetFields::TResultSetFields(TPersistent* AOwner)
    : TJoinFields(ItemClassOf<TResultSetField>(), AOwner) {}

TResultSetField* TResultSetFields::Add() {
    return static_cast<TResultSetField*>(TJoinFields::Add());
}

TResultSetField* TResultSetFields::GetItems(int Position) const {
    return static_cast<TResultSetField*>(TJoinFields::GetItems(Position));
}

void TResultSetFields::SetItems(int Position, const TResultSetField* Item) {
    TJoinFields::SetItems(Position, Item);
}

TResultSetField* TResultSetFields::FindResultSetField(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i) {
        TResultSetField* field = GetItems(i);
        if (AnsiSameText(field->FieldName(), Name)) return field;
        const TSelectFieldItem* item = field->SelectFieldItem();
        if (item != nullptr &&
            (AnsiSameText(item->SourceFieldName(), Name) || AnsiSameText(item->FieldName(), Name) ||
             AnsiSameText(Trim(item->RawColumnName()), Name)))
            return field;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TOrqQueryDataset

// A result column that copies a field of a single-table source of the same type and size: its
// bytes go from the source's record buffer to the result's as StoreColumn would store them,
// without the field calls between.
struct TOrqQueryDataset::TDirectColumn {
    int Column = -1;
    // A join's column: the provider whose current row holds the value, and its field there.
    TOrqNonJoinDataProvider* Provider = nullptr;
    int SourceField = -1;
    uint32_t SourceNull = 0, SourceData = 0, SourceMarker = 0;
    uint32_t Null = 0, Data = 0, Marker = 0;
    uint32_t Size = 0;       // the field's bytes
    uint32_t Writeable = 0;  // the longest value a variable field takes (longer: StoreColumn refuses it)
    bool Variable = false;

    // Copies the value from the source record Source into the result record Rec; false when the
    // value takes the general road (a marker longer than the field takes).
    bool Copy(const uint8_t* Source, uint8_t* Rec) const {
        if (Source[SourceNull] == C_FIELDISNULL) {
            Rec[Null] = C_FIELDISNULL;
            std::memset(Rec + Data, 0, Size);
            return true;
        }
        uint32_t length = Size;
        if (Variable) {
            // A marker beyond what the field takes (a damaged record) goes the general road,
            // which refuses it.
            length = Load16(Source + SourceMarker);
            if (length > Size || length > Writeable) return false;
            Store16(Rec + Marker, uint16_t(length));
            if (length < Size) std::memset(Rec + Data + length, 0, Size - length);
        }
        Rec[Null] = C_FIELDNOTNULL;
        CopyBytes(Rec + Data, Source + SourceData, length);
        return true;
    }

    // A copy of the usual fixed sizes of a number or date is a move of one word, not a call.
    static void CopyBytes(uint8_t* To, const uint8_t* From, uint32_t Length) {
        switch (Length) {
            case 2: std::memcpy(To, From, 2); return;
            case 4: std::memcpy(To, From, 4); return;
            case 8: std::memcpy(To, From, 8); return;
            default: std::memcpy(To, From, Length); return;
        }
    }
};

TOrqQueryDataset::TOrqQueryDataset(TComponent* AOwner) : TOrqBaseTable(AOwner) {}

TOrqQueryDataset::~TOrqQueryDataset() = default;

// ---------------------------------------------------------------------------------------------
// The result table

namespace {

// A refill empties a result of at most this many rows record by record (cheaper than new index
// trees); a larger one is emptied whole.
constexpr int CInPlaceEmptyRows = 64;
// The rows a plain fill without an order holds back before it builds the indexes in bulk.
constexpr size_t CHeldRows = 64;
// The memory each storage of a result (records, index pages, blobs) keeps before it spills, and
// the memory of the bulk build's sorted runs before they go to temporary files: a result of any
// size takes about 3 MiB beside its slots (8 bytes a row) while it is read, 2 MiB more while it
// is sorted. Results are read mostly in order, a frame of 64 KiB at a time.
constexpr size_t CResultStorageBudget = size_t(1) << 20;
constexpr size_t CResultSortBytes = size_t(2) << 20;

// The bytes the environment variable OSTRA_RESULT_MEMORY_BUDGET names (0: none): they replace
// CResultStorageBudget, so that a whole test suite can run with results that spill.
size_t ForcedResultBudget() {
    const char* forced = std::getenv("OSTRA_RESULT_MEMORY_BUDGET");
    return forced && std::atoll(forced) > 0 ? size_t(std::atoll(forced)) : 0;
}
size_t ResultStorageBudget() {
    const size_t forced = ForcedResultBudget();
    return forced > 0 ? forced : CResultStorageBudget;
}

// The names of the result's own indexes as the index look-ups take them, made once (every
// fill asks for them).
const std::string& OrderByIndexName() {
    static const std::string name(C_IDXORDERBY);
    return name;
}
const std::string& DistinctIndexName() {
    static const std::string name(C_IDXDISTINCT);
    return name;
}

}  // namespace

void TOrqQueryDataset::PrepareEmptyResultSet(bool StructureCreated, bool FillFollows) {
    Assert(FieldDefs().Count() > 0, "Field defs are not prepared in TOrqQueryDataset.CreateResultSet");
    if (!Memory()) {
        if (Active()) Close();
        SetMemory(true);
    }
    if (TableName().empty()) SetTableName(C_DEFAULTRESULTTABLENAME);
    // A disconnection drops every in-memory table: a result table made before one is made again.
    if (!StructureCreated || (!Active() && !GetExists())) {
        CreateResultSetTable();
        return;
    }
    if (!Active()) Open();
    // The open cursor stays: a small result loses its rows without new index trees.
    CheckBrowseMode();
    FEmptyDeferred = false;
    if (FillFollows && FillRowsCurrent()) {
        // The plain fill writes its rows over the last fill's (a statement reopened for a row).
        FEmptyDeferred = true;
        return;
    }
    FFillRowsKnown = false;
    DataSetEmptyTableInPlace(CInPlaceEmptyRows);
    if (!FillFollows) First();
}

bool TOrqQueryDataset::FillRowsCurrent() {
    // KeepFillRows found the records replaceable under the same generation.
    return FFillRowsKnown && WriteLocked() && FFillRowsGeneration == IndexMgrGeneration() && !FilterMgr().Active() &&
           TableDefinition().TableHeader()->GetModifiedFlag() == FFillRowsCounter;
}

void TOrqQueryDataset::ReplaceFillRows(const uint8_t* Held, size_t Count, size_t RowSize, std::vector<uint32_t>& Rows) {
    FEmptyDeferred = false;
    FFillRowsKnown = false;
    const std::vector<uint32_t>& last = FFillRows;
    if (Count == 0) {
        // Logical numbers restart with the emptied table.
        if (!last.empty()) DataSetEmptyTableInPlace(CInPlaceEmptyRows);
        return;
    }
    const size_t over = std::min(Count, last.size());
    TTableHeader& header = *TableDefinition().TableHeader();
    // Rows written over one for one leave the header's bytes as they are (the same count, trees
    // and last logical number): while no cursor but this one and its reader has the table open,
    // no one needs the header written again to see the change (the reader searches afresh at its
    // next open), so it stays as stored and the reader's next lock finds it unchanged. A table
    // another cursor opened by name gets the header written as any change does.
    const bool quiet = Count == last.size() && !header.Dirty() && OnlyOwnReaderOpen();
    const uint32_t lastLogicalNo = header.GetLogicalRecordNo();
    for (size_t r = 0; r < over; ++r) {
        TakeHeldRow(Held + r * RowSize, RowSize);
        ReplaceRecordAt(last[r], uint32_t(r + 1));
        Rows.push_back(last[r]);
    }
    if (quiet && header.GetLogicalRecordNo() == lastLogicalNo) header.SetDirty(false);
    // The last fill's rows beyond the new ones go (the header's last logical number is the new
    // last row's already).
    for (size_t r = last.size(); r-- > over;) {
        DataSetSetToUnorderedRecord(last[r]);
        DeleteRecord(nullptr, false);
    }
    for (size_t r = over; r < Count; ++r) {
        TakeHeldRow(Held + r * RowSize, RowSize);
        AddRecord(false);
        SpillDeferredKeys();
        Rows.push_back(LastAddedAddress());
    }
}

bool TOrqQueryDataset::OnlyOwnReaderOpen() const {
    if (!Memory()) return false;
    TOrqDataBase* database = DataBase() ? DataBase()->OrqDataBase() : nullptr;
    if (database == nullptr) return false;
    const TMemoryTableDefMgr& tables = database->MemoryTableMgr();
    const int position = tables.IndexOfTableDef(TableDefinition().TableID());
    return position >= 0 && tables.TableDefs(position)->UserCount() <= (FReaderOpen ? 2 : 1);
}

void TOrqQueryDataset::TakeHeldRow(const uint8_t* Row, size_t RowSize) {
    // A row held in the record buffer itself is there already.
    if (Row != RecordBuffer()) std::memcpy(RecordBuffer(), Row, RowSize);
}

void TOrqQueryDataset::KeepFillRows(std::vector<uint32_t>& Rows) {
    FFillRowsKnown = false;
    if (!WriteLocked() || FilterMgr().Active() || !RecordsReplaceableInPlace()) return;
    WriteTableHeader();
    FFillRows.swap(Rows);
    FFillRowsGeneration = IndexMgrGeneration();
    FFillRowsCounter = TableDefinition().TableHeader()->GetModifiedFlag();
    FFillRowsKnown = true;
}

TOrqQueryDataset::TRefillLock::TRefillLock(TOrqQueryDataset& Result) : FResult(Result) {
    if (!Result.InternalActive() || Result.WriteLocked()) return;
    Result.LockTable();
    FLocked = true;
}

TOrqQueryDataset::TRefillLock::~TRefillLock() {
    if (!FLocked || !FResult.InternalActive() || !FResult.WriteLocked()) return;
    try {
        FResult.UnlockTable();
    } catch (...) {
    }
}

void TOrqQueryDataset::CreateResultSetTable() {
    CheckInactive();
    InternalPrepareTableDef();
    if (FCreateLiveResult) {
        TInternalFields& layout = *TableDefinition().InternalFields();
        for (const char* name : {C_RECADDRFIELD, C_RECMODFLAGFIELD})
            if (TInternalFieldItem* field = layout.FindField(name)) field->SetHidden(true);
    }
    InternalCreateTable();
}

void TOrqQueryDataset::StartFill(bool KeepsLastRows) {
    if (!KeepsLastRows) FFillRowsKnown = false;
    if (FEmptyDeferred && !KeepsLastRows) {
        FEmptyDeferred = false;
        DataSetEmptyTableInPlace(CInPlaceEmptyRows);
    }
    if (!Active()) {
        Open();
        FOpenedIndexName = IndexName();
    } else if (IndexName() != FOpenedIndexName) {
        // Emptied in place: only the index of the last fill's reading goes back to the one the
        // dataset opened on.
        InternalSetIndexName(FOpenedIndexName);
    }
    BoundResultMemory();
}

bool TOrqQueryDataset::SourcesEncrypted() const {
    if (const auto* base = dynamic_cast<const TOrqDataBase*>(DataBase()); base && base->UseEncryption()) return true;
    if (FProviderMgr == nullptr) return false;
    for (int i = 0; i < FProviderMgr->NonJoinProviderCount(); ++i) {
        const TOrqDatasetBridge* bridge = FProviderMgr->NonJoinProvider(i)->DataBridge();
        if (bridge != nullptr && bridge->EncryptionLevel() != encNone) return true;
    }
    return false;
}

void TOrqQueryDataset::BoundResultMemory() {
    // Set once for the storages of the open table (a statement reopened refills the same table,
    // whose sources stay): a storage made since has no budget yet.
    TTableDef& table = TableDefinition();
    if (table.RecordInterface() != nullptr && table.RecordInterface() == FBoundStorage &&
        FBoundStorage->SpillBudget() == FBoundBudget)
        return;
    auto* records = dynamic_cast<TMemoryIOInterface*>(table.RecordInterface());
    // Rows drawn from encrypted data spill to files encrypted under keys of their own.
    const bool encrypted = SourcesEncrypted();
    const size_t storageBudget = ResultStorageBudget();
    // A budget the environment sets bounds the sort's runs too (at least 64 KiB, so that a sort
    // does not make thousands of files).
    const size_t sortBytes =
        ForcedResultBudget() > 0 ? std::max(storageBudget, size_t(64) << 10) : CResultSortBytes;
    for (TBaseIOInterface* storage : {table.RecordInterface(), table.IndexInterface(), table.BlobInterface()})
        if (auto* memory = dynamic_cast<TMemoryIOInterface*>(storage)) {
            memory->SetSpillEncrypted(encrypted);
            memory->SetSpillBudget(storageBudget);
        }
    // The sort's runs too (BeginBulkIndexes is told).
    SetMaintenanceSortBytes(sortBytes);
    FBoundStorage = records;
    FBoundBudget = records ? records->SpillBudget() : 0;
}

void TOrqQueryDataset::FinishFill() {
    // The result is read in ORDER BY order when there is one.
    if (HasOrderByIndex() && IndexName() != C_IDXORDERBY) InternalSetIndexName(OrderByIndexName());
    FRowsAffected = GetTotalRecordCount();
    if (FPositionAfterFill) First();
}

const TOrqQueryDataset::TResultIndexes& TOrqQueryDataset::ResultIndexes() const {
    TResultIndexes& known = FResultIndexes;
    const TIndexDefs& defs = IndexDefs();
    if (known.Defs == &defs && known.Changes == defs.Changes()) return known;
    known.Defs = &defs;
    known.Changes = defs.Changes();
    known.OrderBy = FindIndexDefByName(OrderByIndexName()) != nullptr;
    known.Distinct = FindIndexDefByName(DistinctIndexName()) != nullptr;
    return known;
}

void TOrqQueryDataset::DropKeptSourceRecords() {
    if (FProviderMgr == nullptr) return;
    for (int i = 0; i < FProviderMgr->NonJoinProviderCount(); ++i)
        if (TOrqDatasetBridge* bridge = FProviderMgr->NonJoinProvider(i)->DataBridge())
            if (TOrqExprDBDataProvider* kept = bridge->FilterMgr().KeptMatches()) kept->DropMatches();
}

TOrqNonJoinDataProvider* TOrqQueryDataset::SingleTableRoot() const {
    return FProviderMgr ? FProviderMgr->SingleRootProvider() : nullptr;
}

void TOrqQueryDataset::StoreVariant(int FieldNo, const Variant& Value) {
    // Empty is the evaluator's "unknown": stored as NULL.
    const Variant value = VarIsEmpty(Value) ? Null() : Value;
    try {
        if (IsFieldBlob(FieldNo))
            SetResultSetFieldFromVariant(FieldNo, value);
        else
            DataSetSetFieldDataToRecBufAsVariant(RecordBuffer(), FieldNo, value);
    } catch (const EVariantError& E) {
        // A value the result column's type cannot hold (a SUM beyond an Integer column's range).
        RefuseValue(FieldNo, value, E.Message());
    }
}

void TOrqQueryDataset::StoreColumn(TJoinFieldItem& Field, int FieldNo, TDataHolder& Holder) {
    if (Field.Evaluator().IsPrepared()) {
        StoreVariant(FieldNo, Field.Evaluator().EvaluateValueExpr());
        return;
    }
    TOrqBaseJoinDataProvider* provider = Field.DataProvider();
    if (provider == nullptr || Field.SourceFieldNo() < 0) {
        StoreVariant(FieldNo, Null());
        return;
    }
    if (Field.ConvertsSource()) {
        StoreVariant(FieldNo, provider->GetDataAsVariant(Field.SourceFieldNo()));
        return;
    }
    provider->GetRawFieldData(Field.SourceFieldNo(), Holder);
    if (!IsFieldBlob(FieldNo)) {
        DataSetSetFieldDataToRecBuf(FieldNo, Holder.Length, Holder.IsNull, RecordBuffer(), Holder.Data);
    } else if (Holder.IsNull) {
        // Also the NULL side of an outer join, whose holder carries no stream.
        DataSetSetFieldStream(FieldNo, true, nullptr);
    } else if (Holder.UsesStream) {
        Holder.Stream().SetPosition(0);
        DataSetSetFieldStream(FieldNo, false, &Holder.Stream());
    } else {
        StoreVariant(FieldNo, provider->GetDataAsVariant(Field.SourceFieldNo()));
    }
}

bool TOrqQueryDataset::KeyExists(const std::string& IndexName, uint32_t* Address) {
    TSearchModifier modifier;
    modifier.SetLimitedSearch(true);
    if (InternalSearchOnly(RecordBuffer(), stEQ, IndexName, &modifier) != 0) return false;
    if (Address != nullptr) *Address = IndexMgr().FindIndex(IndexName)->GetRecordAddress();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The locks of a fill

class TOrqQueryDataset::TFillScope {
public:
    TFillScope(TOrqQueryDataset& Result, bool BulkAdding)
        : FResult(Result), FSources(*Result.FProviderMgr), FLocked(!Result.WriteLocked()) {
        if (FLocked) Result.LockTable();
        Result.SetBulkAdding(BulkAdding);
    }
    ~TFillScope() {
        FResult.SetBulkAdding(false);
        if (!FLocked) return;
        try {
            FResult.UnlockTable();
        } catch (...) {
        }
    }
    TFillScope(const TFillScope&) = delete;
    TFillScope& operator=(const TFillScope&) = delete;

private:
    TOrqQueryDataset& FResult;
    TOrqJoinDataProviderMgr::TWalkLocks FSources;
    bool FLocked;
};

// ---------------------------------------------------------------------------------------------
// Plain fill

namespace {

// The layout of a field that a plain copy of its bytes can serve (no blob).
bool CopyableField(const TInternalFieldItem& Field) {
    if (IsBlobFieldType(Field.DataType())) return false;
    return Field.IsVariable() ? Field.SizeMarkerOffset() > 0 : Field.SizeMarkerOffset() == 0;
}

}  // namespace

void TOrqQueryDataset::PopulateResultSet(TJoinFields& Fields, bool Distinct, bool ColumnsKept) {
    Assert(FProviderMgr != nullptr, "Provider manager is not assigned");
    StartFill(true);
    TOrqDatasetBridge* bridge = nullptr;
    if (FCreateLiveResult) {
        TOrqNonJoinDataProvider* root = SingleTableRoot();
        Assert(root != nullptr && root->DataBridge() != nullptr, "CreateLiveResult request is invalid");
        bridge = root->DataBridge();
    }
    const int columns = Fields.Count();
    // The columns that copy a field of a single-table source byte for byte.
    TOrqNonJoinDataProvider* root = SingleTableRoot();
    TOrqDatasetBridge* source = root != nullptr ? root->DataBridge() : nullptr;
    std::vector<TDirectColumn>& direct = FDirectColumns;
    // The last fill's direct columns serve again for the same columns over the same layouts.
    const bool directKept = ColumnsKept && source != nullptr && source->InternalActive() && FDirectFields == &Fields &&
                            FDirectSource == source && FDirectSourceGeneration == source->IndexMgrGeneration() &&
                            FDirectGeneration == IndexMgrGeneration();
    if (!directKept) direct.clear();
    FDirectFields = &Fields;
    FDirectSource = source;
    FDirectSourceGeneration = source != nullptr ? source->IndexMgrGeneration() : 0;
    FDirectGeneration = IndexMgrGeneration();
    // The byte copy of column I from its provider's record, when the source field and the
    // column hold values alike; false when it takes the general road.
    auto directColumn = [&](int I, TDirectColumn& D) {
        TJoinFieldItem& column = *Fields.GetItems(I);
        const int sourceNo = column.SourceFieldNo();
        TOrqNonJoinDataProvider* provider = column.DataProvider() ? column.DataProvider()->AsNonJoin() : nullptr;
        if (column.Evaluator().IsPrepared() || column.ConvertsSource() || provider == nullptr || sourceNo < 0 ||
            provider->DataBridge() == nullptr || !provider->DataBridge()->InternalActive())
            return false;
        // The layout lists the fields by their numbers, as a rule.
        const TInternalFields& layout = provider->DataBridge()->GetInternalFields();
        const TInternalFieldItem* from = sourceNo < layout.Count() ? layout.GetIndex(sourceNo) : nullptr;
        for (int k = 0; k < layout.Count() && (from == nullptr || from->FieldIndex() != sourceNo); ++k)
            from = layout.GetIndex(k);
        if (from != nullptr && from->FieldIndex() != sourceNo) from = nullptr;
        const TInternalFieldItem& to = Field(I);
        if (from == nullptr || !CopyableField(*from) || !CopyableField(to) || from->DataType() != to.DataType() ||
            from->FieldSize() != to.FieldSize() || from->IsVariable() != to.IsVariable())
            return false;
        D.Column = I;
        D.Provider = provider;
        D.SourceField = sourceNo;
        D.SourceNull = uint32_t(from->NullFlagOffset());
        D.SourceData = uint32_t(from->DataOffset());
        D.SourceMarker = uint32_t(std::max(from->SizeMarkerOffset(), 0));
        D.Null = uint32_t(to.NullFlagOffset());
        D.Data = uint32_t(to.DataOffset());
        D.Marker = uint32_t(std::max(to.SizeMarkerOffset(), 0));
        D.Size = uint32_t(to.FieldSize());
        D.Writeable = uint32_t(to.GetWriteableFieldSize());
        D.Variable = to.IsVariable();
        return true;
    };
    for (int i = 0; !directKept && source != nullptr && source->InternalActive() && i < columns; ++i) {
        TDirectColumn d;
        if (Fields.GetItems(i)->DataProvider() == root && directColumn(i, d)) direct.push_back(d);
    }
    // A join's columns that copy a field of one of its tables byte for byte, from that table's
    // current row (each fill: the join's tables are opened for it).
    std::vector<TDirectColumn> joined;
    for (int i = 0; root == nullptr && i < columns; ++i) {
        TDirectColumn d;
        if (directColumn(i, d)) joined.push_back(d);
    }
    {
        TFillScope scope(*this, true);
        TDataHolder holder;
        int32_t added = 0;
        // An ordered result's indexes whose keys cannot repeat ("idxorderby" among them) are
        // built once at the end from their keys sorted, not by an insert per row; not beside a
        // DISTINCT index, which every row is checked against.
        const bool ordered = HasOrderByIndex() && !HasDistinctIndex();
        // The records are placed in the order the result is read in: a result past its memory
        // budget is then read from its side file front to back.
        if (ordered) BeginBulkIndexes(C_IDXORDERBY, SourcesEncrypted());
        // Without an order, the first rows are held back: a result that stays small is added row by
        // row (the bulk build costs more than a few inserts: a statement reopened for one row), a
        // larger one is built in bulk as well, the rows held added first, so every row gets the
        // logical number it would have had. Not for DISTINCT (every row is checked against the
        // index) nor for blob columns, whose values do not lie in the record buffer.
        bool holding = !ordered && !Distinct;
        // Columns that are all byte copies have no blob among them.
        const bool allDirect = int(direct.size()) == columns;
        for (int i = 0; holding && !allDirect && i < columns; ++i) holding = !IsFieldBlob(i);
        const size_t rowSize = size_t(RecordBufferSize());
        std::vector<uint8_t>& held = FHeldRows;
        held.clear();
        size_t heldRows = 0;
        // A key search reaches one row at most (TOrqDatasetBridge::SetKeyMatch): held in the record
        // buffer itself, where the fill made it, instead of a copy.
        const bool oneRow = source != nullptr && source->KeyMatchSet();
        auto heldRow = [&](size_t R) { return oneRow ? RecordBuffer() : held.data() + R * rowSize; };
        // The rows of a result that stays small are listed as they are added, for the next plain
        // fill to write over (PrepareEmptyResultSet).
        bool listed = holding;
        std::vector<uint32_t>& rows = FNextFillRows;
        rows.clear();
        auto emptyLeftRows = [&] {
            if (!FEmptyDeferred) return;
            FEmptyDeferred = false;
            DataSetEmptyTableInPlace(CInPlaceEmptyRows);
        };
        auto addHeld = [&] {
            for (size_t r = 0; r < heldRows; ++r) {
                TakeHeldRow(heldRow(r), rowSize);
                AddRecord(false);
                SpillDeferredKeys();
                if (listed) rows.push_back(LastAddedAddress());
            }
            holding = false;
        };
        // The record buffer made from the row becomes a row of the result.
        auto addRow = [&] {
            if (holding && oneRow) {
                Assert(heldRows == 0, "A key search reached a second row");
                heldRows = 1;
            } else if (holding) {
                held.insert(held.end(), RecordBuffer(), RecordBuffer() + rowSize);
                if (++heldRows > CHeldRows) {
                    listed = false;
                    emptyLeftRows();
                    BeginBulkIndexes("", SourcesEncrypted());
                    addHeld();
                }
            } else {
                AddRecord(false);
                SpillDeferredKeys();
            }
            ++added;
        };
        // A copy of the rows a WHERE condition passes, in the order found (every column a byte
        // copy; no order, DISTINCT, row limit, residual condition or live result) takes each
        // match as the filter's storage walk meets it: no list of the matches, no record kept
        // or read again (TFilterMgr::VisitPendingMatches). Rows come in the order the list would
        // have given them (ascending addresses).
        const bool streamed = !ordered && !Distinct && bridge == nullptr && FMaxRecords <= 0 && source != nullptr &&
                              source->InternalActive() && !root->NullsForced() && !direct.empty() &&
                              allDirect && !FProviderMgr->JoinExprEvaluator().IsPrepared();
        // An ordered copy of a whole table (every column a byte copy; no filter, range, residual
        // condition, row limit or live result) reads the table in storage order, each page of
        // records once, instead of in its index's order. Each row takes the logical number its
        // place in the index's order would have given it, so that rows with equal sort keys keep
        // that order and the result is the one of the walk.
        const bool storageOrder = ordered && !Distinct && bridge == nullptr && FMaxRecords <= 0 && source != nullptr &&
                                  source->InternalActive() && !root->NullsForced() && allDirect &&
                                  !FProviderMgr->JoinExprEvaluator().IsPrepared();
        try {
            // Rows added at once find the table emptied.
            if (!holding) emptyLeftRows();
            bool walked = false;
            if (storageOrder) {
                const uint32_t base = LastLogicalRecordNo();
                uint32_t last = base;
                walked = source->VisitRankedInStorageOrder([&](uint32_t Address, uint32_t Rank, const uint8_t* Record) {
                    ClearRecord(nullptr);
                    for (const TDirectColumn& column : direct) {
                        if (column.Copy(Record, RecordBuffer())) continue;
                        // The general road refuses what the copy does not take, from the row itself.
                        source->MoveToRecAddr(Address);
                        StoreColumn(*Fields.GetItems(column.Column), column.Column, holder);
                    }
                    SetLastLogicalRecordNo(base + Rank - 1);
                    AddRecord(false);
                    SpillDeferredKeys();
                    last = std::max(last, base + Rank);
                    ++added;
                });
                if (walked) SetLastLogicalRecordNo(last);
            }
            if (!walked && streamed) {
                auto visit = [&](uint32_t Address, const uint8_t* Record) {
                    ClearRecord(nullptr);
                    for (const TDirectColumn& column : direct) {
                        if (column.Copy(Record, RecordBuffer())) continue;
                        source->MoveToRecAddr(Address);
                        StoreColumn(*Fields.GetItems(column.Column), column.Column, holder);
                    }
                    addRow();
                };
                // Handed over by reference: the std::function holds no heap block (a run that
                // lists its matches through an index makes one each time otherwise).
                walked = source->VisitPendingMatches(std::ref(visit));
            }
            for (bool ok = !walked && FProviderMgr->FirstProviderRecord(); ok; ok = FProviderMgr->NextProviderRecord()) {
                ClearRecord(nullptr);
                if (!joined.empty()) {
                    // Listed in column order; a row that reads NULL (an outer join's missing side)
                    // takes the general road.
                    size_t next = 0;
                    for (int i = 0; i < columns; ++i) {
                        if (next < joined.size() && joined[next].Column == i) {
                            const TDirectColumn& d = joined[next++];
                            const uint8_t* from = d.Provider->RecordHolding(d.SourceField);
                            if (from != nullptr && d.Copy(from, RecordBuffer())) continue;
                        }
                        StoreColumn(*Fields.GetItems(i), i, holder);
                    }
                } else if (direct.empty() || root->NullsForced() || source->AtEnd()) {
                    for (int i = 0; i < columns; ++i) StoreColumn(*Fields.GetItems(i), i, holder);
                } else {
                    // Direct columns are listed in column order.
                    const uint8_t* from = source->RecordBuffer();
                    size_t next = 0;
                    for (int i = 0; i < columns; ++i) {
                        if (next < direct.size() && direct[next].Column == i) {
                            if (direct[next++].Copy(from, RecordBuffer())) continue;
                        }
                        StoreColumn(*Fields.GetItems(i), i, holder);
                    }
                }
                if (bridge != nullptr) {
                    DataSetSetFieldDataToRecBufAsVariant(RecordBuffer(), columns,
                                                         Variant(int32_t(bridge->GetRecAddr())));
                    DataSetSetFieldDataToRecBufAsVariant(RecordBuffer(), columns + 1,
                                                         Variant(int32_t(bridge->GetRecModFlag())));
                }
                if (Distinct && KeyExists(C_IDXDISTINCT, nullptr)) continue;
                addRow();
                if (FMaxRecords > 0 && added >= FMaxRecords) break;
            }
            if (holding) {
                if (FEmptyDeferred)
                    ReplaceFillRows(heldRow(0), heldRows, rowSize, rows);
                else
                    addHeld();
            }
            // The source records the filters' walks kept for the fill are not needed any more (a
            // key search has no filter).
            if (!oneRow) DropKeptSourceRecords();
            FinishBulkIndexes();
            if (listed)
                KeepFillRows(rows);
            else
                FFillRowsKnown = false;
        } catch (...) {
            AbandonBulkIndexes();
            FFillRowsKnown = false;
            // A failed fill leaves no row of the last result, as when the table was emptied first.
            try {
                emptyLeftRows();
            } catch (...) {
            }
            throw;
        }
    }
    FinishFill();
}

// ---------------------------------------------------------------------------------------------
// Aggregate fill

namespace {

// COUNT(*): the select parser makes the COUNT node itself the column's expression.
bool IsCountAll(const TSelectFieldItem* Item) {
    if (Item == nullptr || Item->AggFunc() != oafCount) return false;
    const TOrqExprNode* root = Item->ExprRoot();
    return root != nullptr && root->ParserToken().Token() == ostAggFunc && root->Args().empty();
}

bool IsAggregateColumn(const TResultSetField* Field) {
    return Field->SelectFieldItem() != nullptr && Field->SelectFieldItem()->HasAggregateFunction();
}

}  // namespace

void TOrqQueryDataset::PopulateSimpleCountResultSet() {
    TOrqDatasetBridge* bridge = SingleTableRoot()->DataBridge();
    const int count = bridge->GetBridgeRecordCount();
    ClearRecord(nullptr);
    DataSetSetFieldDataToRecBufAsVariant(RecordBuffer(), 0, Variant(int32_t(count)));
    AddRecord(false);
    FinishFill();
    FRowsAffected = 1;
}

namespace {

// The group key of a record buffer in a form whose bytes are equal exactly when "idxgroupby"
// finds the keys equal, so that groups are found by hashing instead of searching the index.
// Usable only when every key field compares that way: integers, booleans and numbers (0 and -0,
// and every NaN, are made alike), and strings under the case-sensitive dictionary order, which
// calls only identical strings equal.
class TExactGroupKey {
public:
    TExactGroupKey(const TIndexItem* Index, TDBStringCompareFunction Compare) {
        if (Index == nullptr || Index->KeyFields() == nullptr) return;
        const TKeyFields& keys = *Index->KeyFields();
        for (int i = 0; i < keys.Count(); ++i) {
            const TKeyFieldItem* field = keys.GetIndex(i);
            const TFieldType type = field->DataType();
            const bool text = type == ftString && Compare == DBANSICompareStrings && !field->CaseInsensitive() &&
                              field->SizeMarkerOffset() > 0;
            if (field->PhysicalFieldNo() < 0 || (!text && FixedValueSize(type) == 0)) return;
            FFields.push_back(field);
        }
        FUsable = !FFields.empty();
    }

    bool Usable() const { return FUsable; }

    // Key := the exact form of Record's key.
    void Build(const uint8_t* Record, std::string& Key) const {
        Key.clear();
        for (const TKeyFieldItem* field : FFields) {
            if (Record[field->NullFlagOffset()] != 1) {
                Key.push_back('\0');
                continue;
            }
            Key.push_back('\1');
            const uint8_t* value = Record + field->RecBufOffset();
            switch (field->DataType()) {
                case ftString: {
                    uint16_t length = 0;
                    std::memcpy(&length, Record + field->SizeMarkerOffset(), sizeof length);
                    length = uint16_t(std::min<int>(length, field->FieldSize()));
                    Key.append(reinterpret_cast<const char*>(&length), sizeof length);
                    Key.append(reinterpret_cast<const char*>(value), length);
                    break;
                }
                case ftBoolean:
                    Key.push_back(value[0] != 0 ? '\1' : '\0');
                    break;
                case ftFloat:
                case ftCurrency:
                case ftDate:
                case ftTime:
                case ftDateTime: {
                    double number;
                    std::memcpy(&number, value, sizeof number);
                    if (number == 0) number = 0;
                    if (std::isnan(number)) number = std::numeric_limits<double>::quiet_NaN();
                    Key.append(reinterpret_cast<const char*>(&number), sizeof number);
                    break;
                }
                default:
                    Key.append(reinterpret_cast<const char*>(value), size_t(FixedValueSize(field->DataType())));
                    break;
            }
        }
    }

private:
    std::vector<const TKeyFieldItem*> FFields;
    bool FUsable = false;
};

// Watches the values an aggregate fill hands its accumulators and tells whether every result
// would have come out the same, bit for bit, whatever order the rows had been read in.
//   COUNT             any order.
//   SUM, AVG          integers whose magnitudes add up below 2^63 (no partial sum leaves 64
//                     bits, in any order); or finite numbers that are all whole multiples of 2^E
//                     (E the least exponent of a set significand bit among them) with
//                     magnitudes adding up below 2^(53+E): then every partial sum, in any order,
//                     is such a multiple below 2^(53+E) and so exact, and they all end on the
//                     exact sum (a zero one being -0 only when every value is -0).
//   MIN, MAX          integers; numbers without NaN (unordered) and not both zeros (equal,
//                     the first one met kept).
// The magnitudes of floats are added in doubles: below 2^(53+E) each such sum is exact, and at
// or above it rounding (monotone) keeps it there, so the test is exact.
class TOrderFreeValues {
    using TMagnitude = unsigned __int128;

public:
    explicit TOrderFreeValues(std::vector<TOrqSQLAggFunc> Funcs) : FColumns(Funcs.size()) {
        for (size_t k = 0; k < Funcs.size(); ++k) FColumns[k].Func = Funcs[k];
    }

    // Takes the value of aggregate column K; false once the results may depend on the order.
    bool Take(size_t K, const Variant& Value) {
        TColumn& c = FColumns[K];
        if (c.Func == oafCount || VarIsNull(Value) || VarIsEmpty(Value)) return true;
        const TVarType type = VarType(Value);
        const bool integer = type == varSmallint || type == varInteger || type == varWord || type == varLongWord ||
                             type == varInt64;
        if (c.Func == oafMin || c.Func == oafMax) {
            if (integer) return true;
            if (type != varDouble) return false;
            const double d = Value.AsDouble();
            if (std::isnan(d)) return false;
            if (d == 0) (std::signbit(d) ? c.NegativeZero : c.PositiveZero) = true;
            return !(c.NegativeZero && c.PositiveZero);
        }
        if (c.Func != oafSum && c.Func != oafAvg) return false;
        if (integer) {
            const int64_t v = Value.AsInt64();
            c.Integers += v < 0 ? TMagnitude(-(__int128(v))) : TMagnitude(v);
            if (c.Integers >= TMagnitude(1) << 63) return false;
            // As a float too, for a column that also holds floats (exact below 2^53).
            if (v <= -(int64_t(1) << 53) || v >= int64_t(1) << 53) c.LargeInteger = true;
            if (v != 0) TakeFloat(c, double(v));
        } else if (type == varDouble) {
            c.Floats = true;
            const double d = Value.AsDouble();
            if (!std::isfinite(d)) return false;
            if (d != 0) TakeFloat(c, d);
        } else {
            return false;
        }
        if (!c.Floats) return true;
        if (c.LargeInteger || !std::isfinite(c.Magnitude)) return false;
        return c.Magnitude < c.Bound;
    }

private:
    struct TColumn {
        TOrqSQLAggFunc Func = oafUnknown;
        bool Floats = false;
        bool LargeInteger = false;
        bool NegativeZero = false;
        bool PositiveZero = false;
        int MinExponent = std::numeric_limits<int>::max();
        // 2^(MinExponent + 53), the magnitudes' bound; infinite while no bit is set or past the
        // doubles' range.
        double Bound = std::numeric_limits<double>::infinity();
        double Magnitude = 0;
        TMagnitude Integers = 0;
    };

    // D: finite, not zero.
    static void TakeFloat(TColumn& C, double D) {
        // The exponent of D's lowest set bit, from its fields: a normal double is the 53-bit
        // significand (the hidden bit set) times 2^(e - 1075), a subnormal one the stored bits
        // times 2^-1074.
        const uint64_t bits = std::bit_cast<uint64_t>(D);
        const int stored = int((bits >> 52) & 0x7FF);
        const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
        const int lowest = stored == 0 ? -1074 + std::countr_zero(fraction)
                                       : stored - 1075 + std::countr_zero(fraction | uint64_t(1) << 52);
        if (lowest < C.MinExponent) {
            C.MinExponent = lowest;
            C.Bound = lowest + 53 >= 1024 ? std::numeric_limits<double>::infinity() : std::ldexp(1.0, lowest + 53);
        }
        C.Magnitude += std::fabs(D);
    }

    std::vector<TColumn> FColumns;
};

}  // namespace

bool TOrqQueryDataset::PopulateAggregateResultSet(TResultSetFields& Fields, bool Grouped, bool CountFromFilter,
                                                  const TOrqExprNode* Having) {
    Assert(FProviderMgr != nullptr, "Provider manager is not assigned");
    StartFill();
    const int columns = Fields.Count();
    // The table's own count answers a lone COUNT(*) only when nothing is computed around it
    // (56 * COUNT(*) goes through the accumulators, whose final value the expression reads).
    if (CountFromFilter && !Grouped && columns == 1 && IsCountAll(Fields.GetItems(0)->SelectFieldItem()) &&
        Fields.GetItems(0)->SelectFieldItem()->AggExprRoot() == nullptr &&
        !Fields.GetItems(0)->SelectFieldItem()->DistinctQuantifier() && SingleTableRoot() != nullptr &&
        SingleTableRoot()->DataBridge() != nullptr) {
        PopulateSimpleCountResultSet();
        return false;
    }

    // Which columns aggregate, and what each holder's items look like.
    std::vector<bool> isAggregate(static_cast<size_t>(columns), false);
    std::vector<int> aggregates;
    for (int i = 0; i < columns; ++i) {
        isAggregate[size_t(i)] = IsAggregateColumn(Fields.GetItems(i));
        if (isAggregate[size_t(i)]) aggregates.push_back(i);
    }
    TFuncResultList list;
    list.SetStringCompare(StringCompare());
    // A holder's accumulators, one per aggregate column.
    auto addItems = [&](TFuncResultHolder* holder) {
        holder->ReserveItems(int(aggregates.size()));
        for (int i : aggregates) {
            TResultSetField& field = *Fields.GetItems(i);
            const TSelectFieldItem* item = field.SelectFieldItem();
            TFuncResultItem* acc =
                holder->AddNewResultItem(item->RawColumnName(), i, field.FieldSize(), field.DataType(),
                                         item->AggFunc(), item->DistinctQuantifier(), list.StringCompare());
            acc->SetCountsRows(IsCountAll(item));
        }
        return holder;
    };
    // The accumulators of the group row at Addr.
    auto addAccumulators = [&](uint32_t Addr) { return addItems(list.AddHolder(Addr)); };
    // The argument of aggregate column Field in the current row (Empty: none).
    auto argument = [](TResultSetField& Field) {
        if (Field.Evaluator().IsPrepared()) return Field.Evaluator().EvaluateValueExpr();
        if (Field.DataProvider() != nullptr && Field.SourceFieldNo() >= 0)
            return Field.DataProvider()->GetDataAsVariant(Field.SourceFieldNo());
        return Variant();
    };
    auto accumulate = [&](TFuncResultHolder& Holder) {
        for (int k = 0; k < int(aggregates.size()); ++k) {
            TFuncResultItem* acc = Holder.Items(k);
            acc->SetNewValue(acc->CountsRows() ? Variant() : argument(*Fields.GetItems(aggregates[size_t(k)])));
        }
    };
    auto startGroup = [&](int32_t& Groups) {
        ++Groups;
        if (FMaxRecords > 0 && Groups > FMaxRecords)
            OrqDatabaseErrorFmt(9645, "TOrqQueryDataset", "Result set limit of %d has been exceeded", {FMaxRecords},
                                this);
    };
    // The final values of Holder's aggregates go into the record buffer.
    TExprEvaluator final;
    final.SetDBStringCompare(StringCompare());
    final.SetExcludeRelopNulls(true);
    auto storeResults = [&](const TFuncResultHolder& Holder) {
        for (int k = 0; k < int(aggregates.size()); ++k) {
            const int i = aggregates[size_t(k)];
            TResultSetField& field = *Fields.GetItems(i);
            Variant value = Holder.Items(k)->CalculateNumericFuncResult();
            if (const TOrqExprNode* around = field.SelectFieldItem()->AggExprRoot()) {
                // The expression around the aggregate, computed on its final value.
                TOrqExpr clone;
                clone.CloneFromTree(around);
                clone.ResetSpecifiedNodes(ostAggFunc, ostValue, enkConst, oeoCONST2, value);
                final.Prepare(field.DataProvider(), clone.FirstNode());
                Assert(final.IsPrepared(), "AggFunc final evaluator is not prepared");
                value = final.EvaluateValueExpr();
                final.Clear();
            }
            StoreVariant(i, value);
        }
    };

    const bool hasGroupIndex = Grouped && FindIndexDefByName(C_IDXGROUPBY) != nullptr;
    const std::string groupIndex = hasGroupIndex ? std::string(C_IDXGROUPBY) : IndexName();
    const TExactGroupKey exactKey(hasGroupIndex ? IndexMgr().FindIndex(C_IDXGROUPBY) : nullptr, StringCompare());
    int32_t groups = 0;
    TDataHolder data;
    auto storeGroupColumns = [&] {
        ClearRecord(nullptr);
        for (int i = 0; i < columns; ++i)
            if (!isAggregate[size_t(i)]) StoreColumn(*Fields.GetItems(i), i, data);
    };

    // Each row of the table that drives the walk is a group of its own, and the walk meets a
    // row's joined rows together: a group is finished as soon as the walk leaves it, so no
    // group's accumulators wait in memory for the walk's end. The groups come in that table's
    // order, the order the other roads give them too.
    //
    // The table is walked in storage order where it can be (each page of its records read once,
    // where its index's order reads them at random once it outgrows the page cache): the
    // finished rows HAVING keeps then wait with their places in the index's order and are added
    // in that order after the walk. Past twice a result storage's memory of them the walk starts
    // again in the index's order, adding each row as it is finished.
    TOrqNonJoinDataProvider* rowsAreGroups = Grouped ? DrivingSingleProvider(FProviderMgr->RootProvider()) : nullptr;
    if (rowsAreGroups != nullptr && rowsAreGroups->RowsAreGroups()) {
        TExprEvaluator having;
        PrepareHaving(having, Having);
        const size_t rowSize = size_t(RecordBufferSize());
        std::vector<uint8_t> groupRow(rowSize);
        std::unique_ptr<TFuncResultHolder> holder;
        TOrqDatasetBridge* bridge = rowsAreGroups->DataBridge();
        bool inStorageOrder = false;
        uint64_t groupPlace = 0;
        // The finished rows of a walk in storage order, and each one's place and offset there.
        std::vector<uint8_t> heldRows;
        std::vector<std::pair<uint64_t, size_t>> heldPlaces;
        const size_t heldBudget = 2 * ResultStorageBudget();
        // False: the rows held would pass their budget.
        auto finish = [&] {
            std::memcpy(RecordBuffer(), groupRow.data(), rowSize);
            if (holder) storeResults(*holder);
            if (Having != nullptr) {
                having.Reset();
                if (!having.Evaluate()) return true;
            }
            if (!inStorageOrder) {
                AddRecord(false);
                return true;
            }
            if (heldRows.size() + rowSize > heldBudget) return false;
            heldPlaces.emplace_back(groupPlace, heldRows.size());
            heldRows.insert(heldRows.end(), RecordBuffer(), RecordBuffer() + rowSize);
            return true;
        };
        // Every row of the walk; false when finish gave up.
        auto walk = [&] {
            groups = 0;
            bool started = false;
            uint32_t current = 0;
            for (bool ok = FProviderMgr->FirstProviderRecord(); ok; ok = FProviderMgr->NextProviderRecord()) {
                const uint32_t address = bridge->GetRecAddr();
                if (!started || address != current) {
                    if (started && !finish()) return false;
                    startGroup(groups);
                    storeGroupColumns();
                    std::memcpy(groupRow.data(), RecordBuffer(), rowSize);
                    holder.reset();
                    if (!aggregates.empty()) addItems((holder = std::make_unique<TFuncResultHolder>()).get());
                    current = address;
                    groupPlace = bridge->StorageOrderKey();
                    started = true;
                }
                if (holder) accumulate(*holder);
            }
            return !started || finish();
        };
        {
            TFillScope scope(*this, true);
            bool walked = false;
            if (!rowsAreGroups->NullsForced() && bridge->BeginStorageOrderSteps()) {
                inStorageOrder = true;
                try {
                    walked = walk();
                } catch (...) {
                    bridge->EndStorageOrderSteps();
                    throw;
                }
                bridge->EndStorageOrderSteps();
                inStorageOrder = false;
                if (walked) {
                    std::sort(heldPlaces.begin(), heldPlaces.end());
                    for (const auto& [place, offset] : heldPlaces) {
                        std::memcpy(RecordBuffer(), heldRows.data() + offset, rowSize);
                        AddRecord(false);
                    }
                }
                std::vector<uint8_t>().swap(heldRows);
                std::vector<std::pair<uint64_t, size_t>>().swap(heldPlaces);
            }
            if (!walked) walk();
        }
        DropKeptSourceRecords();
        FinishFill();
        return Having != nullptr;
    }

    if (Grouped && exactKey.Usable()) {
        // Groups are found by their exact key and kept in memory; their rows are added once the
        // walk is over, with their final values.
        TGroupNumbers groupOf;
        std::deque<TFuncResultHolder> holders;
        // The group rows, in blocks that never move.
        std::vector<std::unique_ptr<uint8_t[]>> rowBlocks;
        const size_t rowSize = size_t(RecordBufferSize());
        const size_t rowsPerBlock = std::max<size_t>(1, (size_t(64) << 10) / rowSize);
        auto row = [&](int32_t Group) {
            return rowBlocks[size_t(Group) / rowsPerBlock].get() + size_t(Group) % rowsPerBlock * rowSize;
        };
        std::string key;
        // Where the rows may come in storage order (below), each group's first row in the
        // driving table's index order: that row's order key there and the row's number in the walk.
        std::vector<std::pair<uint64_t, uint64_t>> firstRow;
        TOrqNonJoinDataProvider* driving = nullptr;
        std::vector<TOrqSQLAggFunc> funcs;
        // Not with a residual condition, whose evaluation might fail on one row or another.
        bool orderFree = !FProviderMgr->JoinExprEvaluator().IsPrepared();
        for (int i = 0; orderFree && i < columns; ++i) {
            TResultSetField& field = *Fields.GetItems(i);
            const TSelectFieldItem* item = field.SelectFieldItem();
            if (!isAggregate[size_t(i)]) {
                // A group column copies a field (an expression might fail on one row or another).
                orderFree = !field.Evaluator().IsPrepared() && item->AggExprRoot() == nullptr;
                continue;
            }
            // A plain field's value (or COUNT(*)), no DISTINCT set.
            const TOrqExprNode* argument = item->ExprRoot();
            orderFree = !item->DistinctQuantifier() &&
                        (IsCountAll(item) || (argument != nullptr && argument->Kind() == enkField && argument->Args().empty()));
            funcs.push_back(item->AggFunc());
        }
        if (orderFree) driving = DrivingSingleProvider(FProviderMgr->RootProvider());
        // The walk of every row; with InStorageOrder the driving table's rows come in storage
        // order and the walk gives up (false) as soon as a value could make a result depend on
        // the order.
        auto walk = [&](bool InStorageOrder) {
            TOrderFreeValues values(funcs);
            uint64_t number = 0;
            for (bool ok = FProviderMgr->FirstProviderRecord(); ok; ok = FProviderMgr->NextProviderRecord(), ++number) {
                storeGroupColumns();
                exactKey.Build(RecordBuffer(), key);
                bool added = false;
                const int32_t group = groupOf.FindOrAdd(key, added);
                const auto first = std::make_pair(InStorageOrder ? driving->DataBridge()->StorageOrderKey() : 0, number);
                if (added) {
                    startGroup(groups);
                    if (size_t(groups) > rowBlocks.size() * rowsPerBlock)
                        rowBlocks.push_back(std::make_unique<uint8_t[]>(rowsPerBlock * rowSize));
                    std::memcpy(row(groups - 1), RecordBuffer(), rowSize);
                    addItems(&holders.emplace_back());
                    if (InStorageOrder) firstRow.push_back(first);
                } else if (InStorageOrder && first < firstRow[size_t(group)]) {
                    // The group's columns as the row the index's order meets first holds them
                    // (0 and -0 are one group).
                    firstRow[size_t(group)] = first;
                    std::memcpy(row(group), RecordBuffer(), rowSize);
                }
                TFuncResultHolder& holder = holders[size_t(group)];
                if (InStorageOrder) {
                    for (size_t k = 0; k < funcs.size(); ++k) {
                        TFuncResultItem* acc = holder.Items(int(k));
                        if (acc->CountsRows()) {
                            acc->SetNewValue(Variant());
                            continue;
                        }
                        const Variant value = argument(*Fields.GetItems(aggregates[k]));
                        if (!values.Take(k, value)) return false;
                        acc->SetNewValue(value);
                    }
                } else {
                    accumulate(holder);
                }
            }
            return true;
        };
        bool walked = false;
        {
            TOrqJoinDataProviderMgr::TWalkLocks locks(*FProviderMgr);
            // Read in storage order, each page of the driving table once, where the results come
            // out the same as in the index's order; else (or once a value shows they might not)
            // in the index's order.
            TOrqDatasetBridge* bridge = driving != nullptr ? driving->DataBridge() : nullptr;
            if (bridge != nullptr && !driving->NullsForced() && bridge->BeginStorageOrderSteps()) {
                try {
                    walked = walk(true);
                } catch (...) {
                    bridge->EndStorageOrderSteps();
                    throw;
                }
                bridge->EndStorageOrderSteps();
                if (!walked) {
                    groupOf.Clear();
                    holders.clear();
                    firstRow.clear();
                    groups = 0;
                }
            }
            if (!walked) walk(false);
        }
        // The keys are not needed any more: their memory goes back before the rows are added.
        groupOf.Clear();
        // The groups in the order the index's order first meets them.
        std::vector<int32_t> order(static_cast<size_t>(groups));
        std::iota(order.begin(), order.end(), 0);
        if (walked)
            std::sort(order.begin(), order.end(),
                      [&](int32_t A, int32_t B) { return firstRow[size_t(A)] < firstRow[size_t(B)]; });
        // HAVING decides on each group's final row before it is added: a group it rejects is
        // never stored and deleted again.
        TExprEvaluator having;
        PrepareHaving(having, Having);
        {
            TFillScope scope(*this, true);
            for (const int32_t g : order) {
                std::memcpy(RecordBuffer(), row(g), rowSize);
                storeResults(holders[size_t(g)]);
                if (Having != nullptr) {
                    having.Reset();
                    if (!having.Evaluate()) continue;
                }
                AddRecord(false);
            }
        }
        DropKeptSourceRecords();
        FinishFill();
        return Having != nullptr;
    } else {
        TFuncResultHolder* single = nullptr;
        {
            TFillScope scope(*this, false);
            if (!Grouped) {
                ClearRecord(nullptr);
                AddRecord(false);
                groups = 1;
                single = addAccumulators(DatasetGetRecAddr());
            }
            for (bool ok = FProviderMgr->FirstProviderRecord(); ok; ok = FProviderMgr->NextProviderRecord()) {
                TFuncResultHolder* holder = single;
                if (Grouped) {
                    storeGroupColumns();
                    uint32_t addr = 0;
                    if (KeyExists(groupIndex, &addr)) {
                        holder = list.GetHolder(addr);
                    } else {
                        startGroup(groups);
                        AddRecord(false);
                        holder = aggregates.empty() ? nullptr : addAccumulators(DatasetGetRecAddr());
                    }
                }
                if (holder != nullptr) accumulate(*holder);
            }
            // The final values go into the group rows.
            if (!aggregates.empty())
                list.ForEach([&](TFuncResultHolder& Holder) {
                    DataSetSetToUnorderedRecord(Holder.Addr());
                    storeResults(Holder);
                    UpdateRecord();
                });
        }
    }
    DropKeptSourceRecords();
    FinishFill();
    return false;
}

// ---------------------------------------------------------------------------------------------
// HAVING, address lists, read-only columns

void TOrqQueryDataset::PrepareHaving(TExprEvaluator& Evaluator, const TOrqExprNode* Root) {
    if (Root == nullptr) return;
    TOrqExprDBDataProvider& provider = RowProvider();
    provider.SetReadDataFromRecBuf(true);
    Evaluator.SetDBStringCompare(StringCompare());
    Evaluator.SetExcludeRelopNulls(true);
    Evaluator.Prepare(&provider, Root);
}

void TOrqQueryDataset::ProcessHavingClause(const TOrqExprNode* Root) {
    if (Root == nullptr) return;
    if (!Active()) Open();
    TExprEvaluator evaluator;
    PrepareHaving(evaluator, Root);
    std::vector<uint32_t> addresses;
    LoadAddresses(addresses);
    for (uint32_t addr : addresses) {
        DataSetSetToUnorderedRecord(addr);
        evaluator.Reset();
        if (!evaluator.Evaluate()) DeleteRecord(nullptr);
    }
    FinishFill();
}

void TOrqQueryDataset::PopulateResultSetAddrList(std::vector<uint32_t>& List) {
    TOrqNonJoinDataProvider* root = SingleTableRoot();
    Assert(root != nullptr && root->DataBridge() != nullptr, "RootProvider type is incorrect");
    List.clear();
    TOrqJoinDataProviderMgr::TWalkLocks locks(*FProviderMgr);
    for (bool ok = root->FirstProviderRecord(); ok; ok = root->NextProviderRecord())
        List.push_back(root->DataBridge()->GetRecAddr());
}

void TOrqQueryDataset::SetReadOnlyResultFields(TJoinFields& Fields) {
    for (int i = 0; i < Fields.Count() && i < FieldCount(); ++i)
        if (Fields.GetItems(i)->Evaluator().IsPrepared()) this->Fields()[i]->SetReadOnly(true);
}

void TOrqQueryDataset::LoadAddresses(std::vector<uint32_t>& Addresses) {
    TList list;
    LoadCompleteListOfRecords(list);
    Addresses.clear();
    Addresses.reserve(size_t(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        Addresses.push_back(uint32_t(reinterpret_cast<uintptr_t>(list.Items(i))));
}

TOrqExprDBDataProvider& TOrqQueryDataset::RowProvider() {
    if (!FRowProvider) FRowProvider = std::make_unique<TOrqExprDBDataProvider>();
    FRowProvider->Initialize(this);
    return *FRowProvider;
}

}  // namespace ostra
