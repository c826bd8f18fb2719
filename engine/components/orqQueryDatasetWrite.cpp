// orqQueryDatasetWrite: TOrqQueryDataset as the cursor over the target table of INSERT, UPDATE
// and DELETE.
//
// DELETE and UPDATE take the records they touch (a set of record blocks) before the first change
// and then visit each by its address, in address order. Walking an index while changing the
// records it orders would skip or repeat records whose key moves (UPDATE t SET k = k + 15 over
// 10, 20, 30 would move 10 past 20 and never reach 20).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/components/orqFilterMgr.h"
#include "engine/components/orqQueryDataset.h"
#include "engine/components/orqDataSetScopes.h"
#include "engine/sql/orqDataConversion.h"
#include "engine/sql/orqExecParsers.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqRecordLayout.h"
#include "engine/storage/orqSpillFile.h"
#include "host/Exceptions.h"
#include "host/Streams.h"
#include "host/db/DBConsts.h"
#include "host/db/Field.h"
#include "host/db/FieldType.h"

namespace ostra {

// Opens a closed dataset for one write and closes it again afterwards (also on failure).
struct TOrqQueryDataset::TWriteScope {
    explicit TWriteScope(TOrqQueryDataset& D) : Dataset(D), WasClosed(!D.Active()) {
        if (WasClosed) Dataset.Open();
    }
    ~TWriteScope() {
        if (!WasClosed) return;
        try {
            Dataset.Close();
        } catch (...) {
        }
    }
    // After the writes: a dataset left open shows the table as it now is.
    void Done() {
        if (!CloseIfOpenedHere()) Dataset.First();
    }
    // After a write that nothing reads back (the single row of INSERT ... VALUES into the kept
    // target cursor): the dataset stays where the write left it.
    bool CloseIfOpenedHere() {
        if (!WasClosed) return false;
        WasClosed = false;
        Dataset.Close();
        return true;
    }
    TOrqQueryDataset& Dataset;
    bool WasClosed;
};

// The table's write lock held by the target cursor over the rows of one DELETE or UPDATE inside a
// transaction on a disk table. Each row's change would otherwise take the lock and give it back
// again (its checks, the free-chain heads forgotten and read back); inside the transaction the
// first row's lock is held to the transaction's end all the same, so holding it from the first
// row changes nothing another connection sees. Each change still writes the table header (under
// a lock the caller holds), so the connection's other cursors find the index roots current,
// unless nothing reads the table while the rows change (NothingReads: no subquery evaluated per
// row): then the header is written once, when the lock goes back. Taken only when there are
// rows to change: a statement that changes none locks nothing.
class TOrqQueryDataset::TStatementWriteLock {
public:
    TStatementWriteLock(TOrqQueryDataset& D, bool AnyRows, bool NothingReads) : FDataset(D) {
        if (!AnyRows || D.TableLocked() || D.TableDefinition().Memory() || !D.DataBase() ||
            !D.DataBase()->InTransaction())
            return;
        D.LockTable();
        FTook = true;
        D.SetHeaderWrittenAtUnlock(NothingReads);
    }
    ~TStatementWriteLock() {
        try {
            Release();
        } catch (...) {
        }
    }
    TStatementWriteLock(const TStatementWriteLock&) = delete;
    TStatementWriteLock& operator=(const TStatementWriteLock&) = delete;
    // Before an UPDATE's rows: where they would bring the transaction to cover the table's rows
    // anyway, it covers them now, and the rows take no record lock each (what another connection
    // sees is the same: none of its row locks on the table is granted while the cover is held).
    // A DELETE takes no record locks.
    void CoverRows(size_t Rows) {
        if (FTook) FDataset.CoverRecordsForChanges(Rows);
    }
    // After the last row: the lock goes back (a failure to write the header is raised).
    void Release() {
        if (!FTook) return;
        FTook = false;
        FDataset.EndCoveredChanges();
        FDataset.SetHeaderWrittenAtUnlock(false);
        FDataset.UnlockTable();
    }

private:
    TOrqQueryDataset& FDataset;
    bool FTook = false;
};

namespace {
size_t UndoMemoryBytes = TOrqQueryDataset::CUndoMemoryBytes;
}  // namespace

void TOrqQueryDataset::SetUndoMemoryBytes(size_t Bytes) { UndoMemoryBytes = Bytes == 0 ? CUndoMemoryBytes : Bytes; }

// The records one write has added, deleted or changed, with what is needed to put each back:
// an added record's address; a deleted record's every column; a changed record's address and the
// columns it assigns. A step is kept as the record's address and those columns' stored bytes
// (null flag, size marker, value), a fixed number of bytes a step; a blob column's value is kept
// as its text, since deleting or rewriting the record frees or rewrites its chain. Past
// CUndoMemoryBytes of steps they go to a temporary file (encrypted where the table's records are) a
// piece at a time, so that a statement over millions of rows does not hold a copy of them all
// in memory; should the file fail, they stay in memory. Undo works last first, so every step
// returns the table to a state it was in (a unique key freed by a later step is free again when
// an earlier step needs it back). A failing step is passed over: the error of the write is the
// one reported.
class TOrqQueryDataset::TWriteUndo {
public:
    enum TStepKind { sAdded, sDeleted, sUpdated };
    // Kind is the one kind of change the write makes; FieldNos the columns a changed record
    // keeps (a deleted record keeps all of them).
    TWriteUndo(TOrqQueryDataset& D, TStepKind Kind, const std::vector<int>& FieldNos = {})
        : FDataset(D), FEnabled(D.UndoOnFailure()), FKind(Kind) {
        if (!FEnabled || Kind == sAdded) return;
        const int count = Kind == sDeleted ? D.GetInternalFields().Count() : int(FieldNos.size());
        for (int i = 0; i < count; ++i) {
            const int no = Kind == sDeleted ? i : FieldNos[size_t(i)];
            if (D.IsFieldBlob(no)) {
                FBlobFields.push_back(no);
                continue;
            }
            const TInternalFieldItem& field = D.Field(no);
            FSpans.push_back({field.NullFlagOffset(), 1});
            if (field.SizeMarkerOffset() > 0) FSpans.push_back({field.SizeMarkerOffset(), 2});
            FSpans.push_back({field.DataOffset(), field.FieldSize()});
        }
        // Neighbouring spans (a field's flag and value, neighbouring fields) are copied as one.
        std::sort(FSpans.begin(), FSpans.end(), [](const TSpan& A, const TSpan& B) { return A.Offset < B.Offset; });
        std::vector<TSpan> merged;
        for (const TSpan& span : FSpans) {
            if (!merged.empty() && merged.back().Offset + merged.back().Length == span.Offset)
                merged.back().Length += span.Length;
            else
                merged.push_back(span);
        }
        FSpans = std::move(merged);
        for (const TSpan& span : FSpans) FStepBytes += size_t(span.Length);
    }
    // Before a delete or an update: what Undo needs of the current record (a write that raised
    // before it changed anything drops what it kept at the next Keep).
    void Keep() {
        if (!FEnabled) return;
        FPending.resize(sizeof(uint32_t));
        const uint8_t* rec = FDataset.RecordBuffer();
        for (const TSpan& span : FSpans) FPending.insert(FPending.end(), rec + span.Offset, rec + span.Offset + span.Length);
        FPendingBlobs.clear();
        for (int no : FBlobFields) FPendingBlobs.push_back(FDataset.ReadStoredValue(no));
        FPendingAddress = FDataset.DatasetGetRecAddr();
    }
    // Before a delete of many records that reads them all before the first goes: what Undo
    // needs of the current record, the records kept in the order they are deleted (Gone).
    // Only the steps Gone counted are put back.
    void KeepAhead() {
        if (!FEnabled) return;
        Keep();
        Changed();
        FAhead = true;
    }
    // After the delete of the next record KeepAhead kept.
    void Gone() {
        if (FEnabled) ++FGone;
    }
    // After an insert, or after (an update: before) the change of the record kept.
    void Added() {
        if (!FEnabled) return;
        FPending.resize(sizeof(uint32_t));
        FPendingAddress = FDataset.DatasetGetRecAddr();
        Changed();
    }
    void Changed() {
        if (!FEnabled) return;
        std::memcpy(FPending.data(), &FPendingAddress, sizeof(uint32_t));
        // The steps in memory grow as they come, up to the bound and a step: no more.
        if (FMemory.size() + FPending.size() > FMemory.capacity())
            FMemory.reserve(std::min(std::max(FMemory.capacity() * 2, size_t(4096)), UndoMemoryBytes + FPending.size()));
        FMemory.insert(FMemory.end(), FPending.begin(), FPending.end());
        for (Variant& blob : FPendingBlobs) FBlobs.push_back(std::move(blob));
        FPendingBlobs.clear();
        ++FSteps;
        if (FMemory.size() >= UndoMemoryBytes) Spill();
    }
    // Runs the write Body; when it raises, the changes are put back and RowsAffected becomes 0
    // (undone here, or by the rollback of the statement's own transaction) before the error
    // goes on.
    template <typename TBody>
    void Run(int32_t& RowsAffected, TBody Body) {
        try {
            Body();
        } catch (...) {
            Undo();
            RowsAffected = 0;
            throw;
        }
    }
    // Puts every recorded change back, last first: the steps in memory, then those in the file
    // a piece at a time from its end.
    void Undo() noexcept {
        const size_t stepSize = sizeof(uint32_t) + FStepBytes;
        // Records kept ahead of their deletes come back only as far as they went.
        const size_t done = FAhead ? FGone : FSteps;
        for (size_t step = FSteps - FFiledSteps; step-- > 0;)
            if (FFiledSteps + step < done) UndoStep(FMemory.data() + step * stepSize, FFiledSteps + step);
        std::vector<uint8_t>().swap(FMemory);
        const size_t piece = std::max<size_t>(UndoMemoryBytes / stepSize, 1);
        try {
            std::vector<uint8_t> read;
            for (size_t end = FFiledSteps; end > 0;) {
                const size_t first = end > piece ? end - piece : 0;
                const size_t bytes = (end - first) * stepSize;
                read.resize(bytes);
                // Steps that cannot be read back are passed over, as a failing step is.
                if (FFile.Read(int64_t(first * stepSize), read.data(), bytes) == int64_t(bytes))
                    for (size_t step = end - first; step-- > 0;)
                        if (first + step < done) UndoStep(read.data() + step * stepSize, first + step);
                end = first;
            }
        } catch (...) {
        }
        FFile.Close();
        FSteps = FFiledSteps = FGone = 0;
        FAhead = false;
        FBlobs.clear();
    }

private:
    // Bytes of the stored record kept for each row.
    struct TSpan {
        int32_t Offset;
        int32_t Length;
    };
    // The steps in memory to the file; on a failure they stay, and so do all later ones.
    void Spill() {
        if (FFileFailed) return;
        if (!FFile.IsOpen() && !FFile.Open(".ostra-undo-", FDataset.RecordsEncrypted() || FDataset.SourcesEncrypted())) {
            FFileFailed = true;
            return;
        }
        const size_t stepSize = sizeof(uint32_t) + FStepBytes;
        if (!FFile.Write(int64_t(FFiledSteps * stepSize), FMemory.data(), FMemory.size(), uint64_t(FFiledSteps * stepSize))) {
            FFileFailed = true;
            return;
        }
        FFiledSteps = FSteps;
        FMemory.clear();
    }
    // Puts back step Step, kept at Kept (its address, then its bytes).
    void UndoStep(const uint8_t* Kept, size_t Step) noexcept {
        uint32_t address = 0;
        std::memcpy(&address, Kept, sizeof address);
        try {
            switch (FKind) {
                case sAdded:
                    FDataset.DataSetSetToUnorderedRecord(address);
                    FDataset.DeleteRecord(nullptr);
                    break;
                case sDeleted:
                    FDataset.ClearRecord(nullptr);
                    Store(Kept + sizeof address, Step);
                    // The stored AutoInc value comes back as it was.
                    FDataset.AddRecord(false);
                    break;
                case sUpdated:
                    FDataset.DataSetSetToUnorderedRecord(address);
                    Store(Kept + sizeof address, Step);
                    FDataset.UpdateRecord();
                    break;
            }
        } catch (...) {
        }
    }
    // The kept columns of step Step (its bytes at Kept) back into the record buffer.
    void Store(const uint8_t* Kept, size_t Step) {
        uint8_t* rec = FDataset.RecordBuffer();
        for (const TSpan& span : FSpans) {
            std::memcpy(rec + span.Offset, Kept, size_t(span.Length));
            Kept += span.Length;
        }
        const Variant* blob = FBlobs.data() + Step * FBlobFields.size();
        for (int no : FBlobFields) FDataset.SetResultSetFieldFromVariant(no, *blob++);
    }

    TOrqQueryDataset& FDataset;
    bool FEnabled;
    TStepKind FKind;
    std::vector<TSpan> FSpans;
    std::vector<int> FBlobFields;
    size_t FStepBytes = 0;
    // The steps, in order, each its record's address and its kept bytes: the first FFiledSteps
    // in the file, the rest in memory. Blob values stay in memory, every step's in order.
    size_t FSteps = 0;
    size_t FFiledSteps = 0;
    std::vector<uint8_t> FMemory;
    std::vector<Variant> FBlobs;
    TSpillFile FFile;
    bool FFileFailed = false;
    // The step Keep prepared: room for the address, then the bytes.
    std::vector<uint8_t> FPending;
    std::vector<Variant> FPendingBlobs;
    uint32_t FPendingAddress = 0;
    bool FAhead = false;  // the steps were kept ahead (KeepAhead): FGone of them went
    size_t FGone = 0;
};

namespace {

// The cursor's AutoInc field gets the next counter value when the record leaves it NULL.
bool UseAutoIncFor(const TOrqDataSet& Cursor) {
    const int autoInc = Cursor.GetInternalFields().AutoIncFieldNo();
    return autoInc < 0 || Cursor.GetIsFieldNullFromRecBuf(Cursor.RecordBuffer(), autoInc);
}

// A value that is stored as NULL: Null, Empty (the evaluator's unknown) and, in a blob, an
// empty text.
bool StoresNull(const Variant& Value, bool Blob) {
    if (VarIsNull(Value) || VarIsEmpty(Value)) return true;
    if (!Blob) return false;
    const std::string* text = Value.StringValue();
    return text != nullptr ? text->empty() : Value.AsString().empty();
}

// Whether a column of type Type holds whole numbers only.
bool HoldsWholeNumbers(TFieldType Type) {
    return Type == ftSmallint || Type == ftInteger || Type == ftWord || Type == ftAutoInc || Type == ftLargeint;
}

bool IsTemporalType(TFieldType Type) {
    return Type == ftDate || Type == ftTime || Type == ftDateTime || Type == ftTimeStamp;
}

// Whether Value is a number with a fraction (a text that reads as one too), which a column of
// whole numbers could only take rounded.
bool HasFraction(const Variant& Value) {
    double number = 0;
    switch (VarType(Value)) {
        case varDouble:
        case varCurrency:
        case varDate:
            number = Value.AsDouble();
            break;
        case varString:
            if (!TryStrToFloat(Value.AsString(), number)) return false;
            break;
        default:
            return false;
    }
    return std::isfinite(number) && number != std::trunc(number);
}

}  // namespace

void TOrqQueryDataset::RefuseValue(int FieldNo, const Variant& Value, const std::string& Reason) {
    const TInternalFieldItem& field = Field(FieldNo);
    OrqDatabaseError(9645, "TOrqQueryDataset.StoreColumnValue",
                     ColumnCannotHoldText(field.FieldName(), field.DataType(),
                                          field.DataType() == ftString ? field.GetWriteableFieldSize() : 0, Value, Reason),
                     this);
}

void TOrqQueryDataset::RefuseNull(int FieldNo) {
    OrqDatabaseErrorFmt(9732, "TOrqQueryDataset.StoreColumnValue", SFieldRequired, {Field(FieldNo).FieldName()}, this);
}

void TOrqQueryDataset::StoreColumnValue(int FieldNo, const Variant& Value, bool Inserting) {
    const TInternalFieldItem& field = Field(FieldNo);
    const bool blob = IsBlobFieldType(field.DataType());
    // An insert that leaves the AutoInc field NULL has the counter fill it.
    if (field.Required() && StoresNull(Value, blob) && !(Inserting && field.DataType() == ftAutoInc))
        RefuseNull(FieldNo);
    // A fraction is refused as a text too long for its column is, rather than stored rounded.
    if (HoldsWholeNumbers(field.DataType()) && HasFraction(Value))
        RefuseValue(FieldNo, Value, "the column holds whole numbers only");
    // A text for a date or time column reads as the dialect's date literals read (INSERT ...
    // SELECT '2020-01-05', a text column or a text parameter).
    if (IsTemporalType(field.DataType()) && VarType(Value) == varString) {
        Variant date;
        try {
            date = TOrqDataConversionValidator().ConvertStrToDateTime(
                Value.AsString(), field.DataType() == ftTimeStamp ? ftDateTime : field.DataType());
        } catch (const EOrqDatabaseError& E) {
            RefuseValue(FieldNo, Value, E.ErrorMessage);
        }
        StoreFieldVariant(field, FieldNo, date);
        return;
    }
    try {
        StoreFieldVariant(field, FieldNo, Value);
    } catch (const EVariantError& E) {
        RefuseValue(FieldNo, Value, E.Message());
    } catch (const EConvertError& E) {
        RefuseValue(FieldNo, Value, E.Message());
    } catch (const EOrqDatabaseError& E) {
        // The cursor's "Field data length is out of range": a text longer than its column.
        if (E.ErrorCode != 8581 || field.DataType() != ftString) throw;
        RefuseValue(FieldNo, Value,
                    "the text is longer than the column's " + std::to_string(field.GetWriteableFieldSize()) + " characters");
    }
}

int TOrqQueryDataset::RequiredFieldLeftOut(const TResultSetFields& Fields, int Columns) const {
    const TInternalFields& fields = GetInternalFields();
    for (int no = 0; no < fields.Count(); ++no) {
        const TInternalFieldItem* field = fields.GetIndex(no);
        if (!field->Required() || field->DataType() == ftAutoInc) continue;
        int i = 0;
        while (i < Columns && Fields.GetItems(i)->SourceFieldNo() != no) ++i;
        if (i == Columns) return no;
    }
    return -1;
}

void TOrqQueryDataset::InternalSetResultSetFieldSources(TResultSetFields& Fields) {
    for (int i = 0; i < Fields.Count(); ++i) {
        TResultSetField& field = *Fields.GetItems(i);
        FieldByName(field.FieldName());  // an unknown column raises the framework's error
        field.SetSourceFieldNo(GetFieldNo(field.FieldName()));
        // The column rights the table component gives the same group, checked before any row.
        CheckFieldWritable(field.SourceFieldNo());
    }
}

void TOrqQueryDataset::SetResultSetFieldFromVariant(int FieldNo, const Variant& Value) {
    StoreFieldVariant(Field(FieldNo), FieldNo, Value);
}

void TOrqQueryDataset::StoreFieldVariant(const TInternalFieldItem& Field, int FieldNo, const Variant& Value) {
    // Empty is the evaluator's "unknown" (NULL + 15): it is stored as NULL, never as 0 or "".
    const bool isNull = VarIsNull(Value) || VarIsEmpty(Value);
    if (!IsBlobFieldType(Field.DataType())) {
        // Value goes in as it is (a conditional of the two would copy it first).
        if (isNull)
            PutFieldVariant(Field, RecordBuffer(), Null());
        else
            PutFieldVariant(Field, RecordBuffer(), Value);
        return;
    }
    TMemoryStream stream;
    if (!isNull) {
        const std::string text = Value.AsString();
        stream.Write(text.data(), int64_t(text.size()));
        stream.SetPosition(0);
    }
    DataSetSetFieldStream(FieldNo, isNull, isNull ? nullptr : &stream);
}

void TOrqQueryDataset::GetFieldData(int FieldNo, Variant& Value) {
    DataSetGetFieldDataAsVariant(FieldNo, Value);
}

Variant TOrqQueryDataset::ReadStoredValue(int FieldNo) {
    if (!IsFieldBlob(FieldNo)) {
        Variant value;
        DataSetGetFieldDataAsVariant(FieldNo, value);
        return value;
    }
    TMemoryStream stream;
    bool isNull = false;
    DataSetGetFieldStream(FieldNo, isNull, stream);
    if (isNull) return Null();
    std::string text(size_t(stream.Size()), '\0');
    stream.SetPosition(0);
    if (!text.empty()) stream.Read(text.data(), int64_t(text.size()));
    return Variant(text);
}

void TOrqQueryDataset::InsertData(TResultSetFields& Fields, bool SourcesBound, const Variant* const* Values) {
    FRowsAffected = 0;
    TWriteScope scope(*this);
    if (!SourcesBound || scope.WasClosed) InternalSetResultSetFieldSources(Fields);
    if (const int leftOut = RequiredFieldLeftOut(Fields, Fields.Count()); leftOut >= 0) RefuseNull(leftOut);
    ClearRecord(nullptr);
    for (int i = 0; i < Fields.Count(); ++i) {
        const TResultSetField& field = *Fields.GetItems(i);
        StoreColumnValue(field.SourceFieldNo(), Values ? *Values[i] : field.Data(), true);
    }
    // The record is not looked up again in the current index to stand on it.
    SetBulkAdding(true);
    try {
        AddRecord(UseAutoIncFor(*this));
    } catch (...) {
        SetBulkAdding(false);
        throw;
    }
    SetBulkAdding(false);
    FRowsAffected = 1;
    scope.CloseIfOpenedHere();
}

void TOrqQueryDataset::InsertDataFromDataset(TResultSetFields& Fields, TDataSet* Source, bool ResetCount,
                                             bool Distinct) {
    Assert(Source != nullptr, "Source dataset is not assigned");
    if (ResetCount) FRowsAffected = 0;
    TWriteScope scope(*this);
    InternalSetResultSetFieldSources(Fields);
    const int columns = std::min(Fields.Count(), Source->Fields().Count());
    const int leftOut = RequiredFieldLeftOut(Fields, columns);
    TWriteUndo undo(*this, TWriteUndo::sAdded);
    undo.Run(FRowsAffected, [&] {
        for (Source->First(); !Source->Eof(); Source->Next()) {
            if (leftOut >= 0) RefuseNull(leftOut);
            ClearRecord(nullptr);
            for (int i = 0; i < columns; ++i) {
                const TField* from = Source->Fields()[i];
                StoreColumnValue(Fields.GetItems(i)->SourceFieldNo(), from->IsNull() ? Null() : from->AsVariant(), true);
            }
            if (Distinct && KeyExists(C_IDXDISTINCT, nullptr)) continue;
            AddRecord(UseAutoIncFor(*this));
            undo.Added();
            ++FRowsAffected;
        }
    });
    scope.Done();
}

void TOrqQueryDataset::StartRowSet(TRecordSlotSet& Rows) {
    TReadLockScope lock(*this);
    Rows.Start(*RecordMgr().IOInterface());
}

void TOrqQueryDataset::AddEveryRecord(TRecordSlotSet& Rows) {
    TReadLockScope lock(*this);
    Rows.Start(*RecordMgr().IOInterface());
    VisitCursorOrder([&Rows](uint32_t Address, int) {
        Rows.Add(Address);
        return true;
    });
}

void TOrqQueryDataset::DeleteData(bool All, TRecordSlotSet& Rows) {
    TWriteScope scope(*this);
    if (All) AddEveryRecord(Rows);
    FRowsAffected = 0;
    TStatementWriteLock lock(*this, !Rows.Empty(), true);
    TWriteUndo undo(*this, TWriteUndo::sDeleted);
    undo.Run(FRowsAffected, [&] {
        // The records are read in file order and kept before the first goes; their index entries
        // go index by index in key order, then the records (no neighbour searched to stand on).
        DeleteRecords(Rows, [&] { undo.KeepAhead(); },
                      [&] {
                          undo.Gone();
                          ++FRowsAffected;
                      });
        // The header is written here: a failure to write it undoes the rows too.
        lock.Release();
    });
    scope.Done();
}

void TOrqQueryDataset::UpdateData(bool All, TRecordSlotSet& Rows, TOrqUpdateRowConstructor& RowConstructor,
                                  bool RowsRead) {
    FRowsAffected = 0;
    TWriteScope scope(*this);
    for (int i = 0; i < RowConstructor.Count(); ++i) {
        TOrqUpdateRowConstructorElement& element = *RowConstructor.GetItems(i);
        FieldByName(element.TargetColumnName());  // an unknown column raises the framework's error
        element.SetTargetColumnIndex(GetFieldNo(element.TargetColumnName()));
        CheckFieldWritable(element.TargetColumnIndex());
    }
    TOrqExprDBDataProvider& provider = RowProvider();
    provider.SetReadDataFromRecBuf(true);
    RowConstructor.Prepare(&provider);
    if (All) AddEveryRecord(Rows);
    std::vector<int> targets;
    for (int i = 0; i < RowConstructor.Count(); ++i) targets.push_back(RowConstructor.GetItems(i)->TargetColumnIndex());
    TStatementWriteLock lock(*this, !Rows.Empty(), !RowsRead);
    lock.CoverRows(Rows.Count());
    TWriteUndo undo(*this, TWriteUndo::sUpdated, targets);
    undo.Run(FRowsAffected, [&] {
        // Each record is changed where it was just read: no search for it in the current index.
        SetUpdatingByAddress(true);
        try {
            Rows.Visit([&](uint32_t addr) {
                DataSetSetToUnorderedRecord(addr);
                // Kept before the update, so an update that raised after writing the record is
                // undone too (old values written over a record that kept them change nothing).
                undo.Keep();
                undo.Changed();
                UpdateCurrentRecord(RowConstructor);
                ++FRowsAffected;
            });
        } catch (...) {
            SetUpdatingByAddress(false);
            throw;
        }
        SetUpdatingByAddress(false);
        lock.Release();
    });
    scope.Done();
}

void TOrqQueryDataset::UpdateCurrentRecord(TOrqUpdateRowConstructor& RowConstructor) {
    const bool wasClosed = !Active();
    if (wasClosed) Open();
    for (int i = 0; i < RowConstructor.Count(); ++i) {
        TOrqUpdateRowConstructorElement& element = *RowConstructor.GetItems(i);
        StoreColumnValue(element.TargetColumnIndex(), element.GetRowData(), false);
    }
    UpdateRecord();
    if (wasClosed) Close();
}

}  // namespace ostra
