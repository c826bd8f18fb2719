// orqQueryDataset: TOrqQueryDataset, the table that holds a statement's result, and the result
// columns that fill it.
//
// A SELECT's result is an in-memory table of the connected database, made from the result
// columns' field definitions with up to three indexes the query provider defines:
//   "idxgroupby"   the grouped (non-aggregate) columns, unique: finds the group row of a source row
//   "idxdistinct"  every result column: finds a row equal to a new one (SELECT DISTINCT, UNION)
//   "idxorderby"   the ORDER BY keys: the order the result is read in
// The provider gives the dataset the provider manager (the root of the join provider tree,
// orqJoinDataProviderUnit.h) and asks it to fill itself:
//   PopulateResultSet           one row per source row (DISTINCT: rows equal to a kept one
//                               dropped); stops quietly at MaxRecords
//   PopulateAggregateResultSet  one row per group (or one row over everything), aggregates
//                               through TFuncResultList (orqFuncResult.h); more groups than
//                               MaxRecords raise 9645
//   ProcessHavingClause         deletes the group rows whose condition is not True
//   PopulateResultSetAddrList   the record addresses of the qualifying rows of one table
// With CreateLiveResult the plain fill also stores each row's source record address and
// modification counter in the hidden columns "__RecAddr" and "__RecModFlag" after the result
// columns, so that edits of the result can reach the source table.
//
// For INSERT, UPDATE and DELETE the same class is the cursor over the target table (the provider
// opens it on that table) and writes the rows: InsertData, InsertDataFromDataset, DeleteData,
// UpdateData. DELETE and UPDATE first take every record they touch (a set of the table's record
// blocks, TRecordSlotSet) and then change them in address order, so a change that moves a record
// in the index being walked never skips or repeats a record.
//
// The units: orqQueryDataset.cpp (result columns, creation, the fills, HAVING, addresses),
// orqQueryDatasetWrite.cpp (the writes to a target table).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/orqBaseTable.h"
#include "engine/components/orqJoinDataProviderUnit.h"
#include "engine/storage/orqRecordSlotSet.h"
#include "host/Variant.h"

namespace ostra {

class TMemoryIOInterface;
class TOrqExprDBDataProvider;
class TOrqUpdateRowConstructor;
class TSelectFieldItem;

// The names of the result table's indexes and hidden columns.
inline constexpr char C_IDXGROUPBY[] = "idxgroupby";
inline constexpr char C_IDXDISTINCT[] = "idxdistinct";
inline constexpr char C_IDXORDERBY[] = "idxorderby";
inline constexpr char C_RECADDRFIELD[] = "__RecAddr";
inline constexpr char C_RECMODFLAGFIELD[] = "__RecModFlag";
// The name a result table without a table name is created under.
inline constexpr char C_DEFAULTRESULTTABLENAME[] = "testqry";

// One result column: where its values come from (a provider's field, or its evaluator for a
// computed column) and the select-list column it stands for.
class TResultSetField : public TJoinFieldItem {
public:
    explicit TResultSetField(TCollection* ACollection);

    // The inherited fields; from another TResultSetField also SelectFieldItem and Data.
    void Assign(const TPersistent* Source) override;

    // The select-list column (not owned); null for columns of a write.
    TSelectFieldItem* SelectFieldItem() const { return FSelectFieldItem; }
    void SetSelectFieldItem(TSelectFieldItem* Value) { FSelectFieldItem = Value; }
    // The value to store (INSERT ... VALUES).
    const Variant& Data() const { return FData; }
    void SetData(const Variant& Value) { FData = Value; }
    // True for a computed column (its evaluator is prepared).
    bool IsComputed() { return Evaluator().IsPrepared(); }

private:
    TSelectFieldItem* FSelectFieldItem = nullptr;
    Variant FData;
};

// The result columns in order.
class TResultSetFields : public TJoinFields {
public:
    explicit TResultSetFields(TPersistent* AOwner = nullptr);

    TResultSetField* Add();
    TResultSetField* GetItems(int Position) const;
    void SetItems(int Position, const TResultSetField* Item);
    // The first column whose name is Name, or whose select item's source field name, name or
    // trimmed raw column text is Name (all ignoring case); null when none.
    TResultSetField* FindResultSetField(const std::string& Name) const;
};

// The result table of one statement item, and the cursor of a write (see the file comment).
class TOrqQueryDataset : public TOrqBaseTable {
public:
    explicit TOrqQueryDataset(TComponent* AOwner = nullptr);
    ~TOrqQueryDataset() override;

    using TOrqBaseTable::GetFieldData;

    // ---- Properties
    // The manager whose provider tree supplies the rows (not owned).
    TOrqJoinDataProviderMgr* ProviderMgr() const { return FProviderMgr; }
    void SetProviderMgr(TOrqJoinDataProviderMgr* Value) { FProviderMgr = Value; }
    // The most rows of a fill; 0 = no limit.
    int32_t MaxRecords() const { return FMaxRecords; }
    void SetMaxRecords(int32_t Value) { FMaxRecords = Value; }
    // The rows the last fill or write produced or touched.
    int32_t GetRowsAffected() const { return FRowsAffected; }
    // The result carries the hidden columns "__RecAddr" and "__RecModFlag" after the result
    // columns (their field definitions are the caller's).
    bool CreateLiveResult() const { return FCreateLiveResult; }
    void SetCreateLiveResult(bool Value) { FCreateLiveResult = Value; }
    // Whether a fill leaves this dataset on the result's first row (the default). Off when the
    // result is read only through another cursor over its table: the fill then does not position
    // this one, and its record buffers are not to be read until it moves.
    bool PositionAfterFill() const { return FPositionAfterFill; }
    void SetPositionAfterFill(bool Value) { FPositionAfterFill = Value; }
    // Whether the one other cursor the caller may have open on the result table is its own
    // reader (the query component's cursor kept open from its last open), which searches the
    // table afresh at each open. Off (the default): any other cursor on the table is a stranger
    // to whom every change is announced through the header.
    void SetReaderOpen(bool Value) { FReaderOpen = Value; }

    // ---- The result table
    // Creates the in-memory result table from FieldDefs and IndexDefs, or, when StructureCreated
    // tells that it exists, opens it if needed and empties it. Without a table name it is created
    // as "testqry". EAssertionFailed "Field defs are not prepared in
    // TOrqQueryDataset.CreateResultSet" without field definitions. An emptied table is left
    // positioned (First) unless FillFollows: a plain fill (PopulateResultSet) comes next and
    // positions it at its end (PositionAfterFill). Under the refill's write lock, when the table
    // still holds the few rows the last plain fill left (nothing wrote to it since) and only the
    // logical-record-number index, the emptying is left to that fill, which writes its rows over
    // those (ReplaceRecordAt: no key deleted and inserted again) and deletes the rest.
    void PrepareEmptyResultSet(bool StructureCreated, bool FillFollows = false);
    // The write lock of an open result table held for a scope (one refill: the emptying and the
    // fill), so that they do not lock and read the table header each; nothing when the table is
    // closed or already write-locked.
    class TRefillLock {
    public:
        explicit TRefillLock(TOrqQueryDataset& Result);
        ~TRefillLock();
        TRefillLock(const TRefillLock&) = delete;
        TRefillLock& operator=(const TRefillLock&) = delete;

    private:
        TOrqQueryDataset& FResult;
        bool FLocked = false;
    };

    // ---- Fills (the dataset is (re)opened; afterwards RowsAffected is the table's record count
    // and the dataset stands on its first record, in the order of "idxorderby" when defined)
    // One row per row of the provider tree: column i from Fields[i] (computed columns through
    // their evaluator, plain ones copied raw from their provider). With Distinct a row that
    // "idxdistinct" already holds is dropped. Stops once MaxRecords rows were added. With
    // CreateLiveResult the root provider must be a single-table provider (EAssertionFailed
    // "CreateLiveResult request is invalid"). ColumnsKept: Fields are the columns of the last
    // fill as they were (the same providers and source fields: a kept plan run again), so what
    // the last fill worked out about them may serve again. A copy of a single table's columns
    // without order, DISTINCT, row limit, residual condition or live result whose filter left
    // its list pending takes the matches as the filter's storage walk meets them
    // (TFilterMgr::VisitPendingMatches), in the order the list would give.
    void PopulateResultSet(TJoinFields& Fields, bool Distinct, bool ColumnsKept = false);
    // One row per group: with Grouped, the rows of the provider tree are grouped by the
    // non-aggregate columns through "idxgroupby" (the current index without it); without, one
    // row over every source row (also when there is none). Aggregate columns (their select item
    // has an aggregate) are accumulated and stored once the walk is over; an expression around
    // an aggregate is computed on the final value. Grouped with no aggregate column gives the
    // distinct groups. More groups than MaxRecords while source rows remain raise 9645 "Result
    // set limit of %d has been exceeded".
    // CountFromFilter: the caller guarantees that the rows of a single-table root are exactly
    // what the table's filter lets through (no residual condition, nothing else rejects rows);
    // then a lone COUNT(*) column is answered from the filtered record count without a walk.
    // COUNT(column) and COUNT(DISTINCT ...) always walk (they must skip NULLs and duplicates).
    // Having: the HAVING condition (as ProcessHavingClause takes it), applied here to the
    // groups held in memory before their rows are added; returns true when it was (the caller
    // then does not process it again).
    bool PopulateAggregateResultSet(TResultSetFields& Fields, bool Grouped, bool CountFromFilter = false,
                                    const TOrqExprNode* Having = nullptr);
    // Deletes every row for which Root (over this dataset's columns, comparisons with NULL
    // unknown) is not True; nothing without a root. Ends on the first record; RowsAffected is
    // the record count left.
    void ProcessHavingClause(const TOrqExprNode* Root);
    // Evaluator := Root prepared over this dataset's record buffer (nothing for a null Root).
    void PrepareHaving(TExprEvaluator& Evaluator, const TOrqExprNode* Root);
    // List := the record address of every row of the single-table root provider (through its
    // filter). EAssertionFailed "RootProvider type is incorrect" for any other root.
    void PopulateResultSetAddrList(std::vector<uint32_t>& List);
    // Makes the dataset field of every computed column read-only (live results).
    void SetReadOnlyResultFields(TJoinFields& Fields);

    // ---- Writes to the target table (the dataset is the cursor over it; a closed dataset is
    // opened for the write and closed again)
    // Adds one record from the columns' Data, or from Values (one a column) when given (matched
    // to fields by name, unless SourcesBound: each column's SourceFieldNo is already its field of
    // this open dataset); RowsAffected := 1. The dataset stands on no record afterwards (nothing
    // reads the row back through it: it is the statement's own cursor).
    void InsertData(TResultSetFields& Fields, bool SourcesBound = false, const Variant* const* Values = nullptr);
    // Adds one record per record of Source: Source's i-th field goes to the field named by
    // Fields[i]. With Distinct a record "idxdistinct" already holds is skipped. RowsAffected
    // counts the records added (reset first when ResetCount).
    void InsertDataFromDataset(TResultSetFields& Fields, TDataSet* Source, bool ResetCount, bool Distinct);
    // Rows := an empty set of this open dataset's records, for DeleteData and UpdateData (the
    // table's record runs read under a read lock).
    void StartRowSet(TRecordSlotSet& Rows);
    // Deletes the records of Rows, in address order (All: every record of the table; Rows then
    // receives them). RowsAffected counts them.
    void DeleteData(bool All, TRecordSlotSet& Rows);
    // Applies RowConstructor to the records of Rows, in address order (All: every record of the
    // table, taken before the first change; Rows then receives them), each once whatever the
    // assignments do to its keys. Each assignment's TargetColumnIndex becomes the cursor field
    // number of its target column. The row constructor is prepared over this dataset's record
    // buffer. RowsAffected counts the records. RowsRead: the assignments may read tables while
    // the rows change (a subquery); false lets the table header be written once at the end
    // instead of after every row.
    void UpdateData(bool All, TRecordSlotSet& Rows, TOrqUpdateRowConstructor& RowConstructor, bool RowsRead = true);
    // Evaluates the assignments in order over the current record buffer, each stored at once (so
    // a later one sees what an earlier one stored: SET a = b, b = a stores the new a into b), and
    // writes the record.
    void UpdateCurrentRecord(TOrqUpdateRowConstructor& RowConstructor);
    // Stores Value into the cursor field FieldNo of the record buffer: a blob through a stream of
    // the value's text (Null: a null blob), anything else as a Variant.
    void SetResultSetFieldFromVariant(int FieldNo, const Variant& Value);
    // SetResultSetFieldFromVariant with the field FieldNo already looked up (Field).
    void StoreFieldVariant(const TInternalFieldItem& Field, int FieldNo, const Variant& Value);
    // SetResultSetFieldFromVariant for a value a statement writes, checked against its column
    // first: NULL (an empty blob text too) into a required field raises 9732 naming the field,
    // except into the AutoInc field of a record being inserted (the counter fills it); a value
    // the column's type cannot hold (a text that is no number, a number beyond the type's
    // range, a text longer than the column) raises 9645 naming the column and the value
    // (RefuseValue). Nothing is written to the table either way.
    void StoreColumnValue(int FieldNo, const Variant& Value, bool Inserting);
    // Raises 9645: the column FieldNo cannot hold Value, for Reason.
    [[noreturn]] void RefuseValue(int FieldNo, const Variant& Value, const std::string& Reason);
    // Value := the cursor field FieldNo of the current record.
    void GetFieldData(int FieldNo, Variant& Value);
    // While on, InsertDataFromDataset, DeleteData and UpdateData that fail part-way undo the
    // records they changed, last first, before the error goes on, so a failed statement leaves
    // the table as it found it without a transaction of its own (on "MEMORY", or inside the
    // application's transaction, which goes on). The provider sets it on a statement's target
    // cursor; off for result tables (a failed fill leaves no result) and where a rollback undoes
    // the statement.
    bool UndoOnFailure() const { return FUndoOnFailure; }
    void SetUndoOnFailure(bool Value) { FUndoOnFailure = Value; }
    // The most bytes of what such an undo keeps of the records that stay in memory; past them
    // it goes to a temporary file. Tests make it smaller (0: the default again).
    static constexpr size_t CUndoMemoryBytes = size_t(256) << 10;
    static void SetUndoMemoryBytes(size_t Bytes);

private:
    // Creates the table from the definitions (the dataset closed; live columns hidden).
    void CreateResultSetTable();
    // Each column's SourceFieldNo := the cursor field number of this dataset's field of its name.
    void InternalSetResultSetFieldSources(TResultSetFields& Fields);
    // The first required field (not the AutoInc field) that the first Columns of Fields (their
    // SourceFieldNo) leave out, so that an insert would store NULL there; -1 when none.
    int RequiredFieldLeftOut(const TResultSetFields& Fields, int Columns) const;
    // Raises 9732 "Field value required" naming the field FieldNo.
    [[noreturn]] void RefuseNull(int FieldNo);
    // The lone COUNT(*) answered from the single-table root's filtered record count.
    void PopulateSimpleCountResultSet();
    // Before a fill: the dataset opened, or, when open (emptied by PrepareEmptyResultSet), on the
    // index it opened on; the memory of the result bounded (BoundResultMemory). The rows an
    // emptying left to the fill are deleted first unless KeepsLastRows (a plain fill, which writes
    // over them).
    void StartFill(bool KeepsLastRows = false);
    // The result's storages keep at most a budget each in memory and spill the rest to side files,
    // and its bulk build sorts in bounded runs that go to temporary files; where a source table or
    // the database is encrypted, those files are encrypted under random keys of their own.
    void BoundResultMemory();
    // True when the database encrypts its pages or a table of the provider tree is encrypted.
    bool SourcesEncrypted() const;
    // True when the table holds exactly the rows FFillRows lists (the header's modification
    // counter and the index trees are those after the fill that listed them) and can have them
    // written over (ReplaceRecordAt); under the write lock only.
    bool FillRowsCurrent();
    // The Count rows held back by a plain fill (from Held, RowSize bytes each) stored over the rows of
    // the last fill (FFillRows, whose emptying was left to this fill): the first ones written
    // over, the rest of the old ones deleted, the rest of the new ones added. Rows receives the
    // new rows' addresses in order.
    void ReplaceFillRows(const uint8_t* Held, size_t Count, size_t RowSize, std::vector<uint32_t>& Rows);
    // True when the cursors of the connection open on this in-memory table are this one and, with
    // SetReaderOpen, the caller's own reader: nothing else has opened it by name.
    bool OnlyOwnReaderOpen() const;
    // The record buffer := Row (RowSize bytes), unless Row is the record buffer.
    void TakeHeldRow(const uint8_t* Row, size_t RowSize);
    // Rows are the rows of the plain fill just made, in order: the header is written now, so that
    // its counter tells the next fill whether anything changed the table since.
    void KeepFillRows(std::vector<uint32_t>& Rows);
    // "idxorderby", when defined, becomes the current index; RowsAffected := the record count;
    // the dataset on its first record (PositionAfterFill).
    void FinishFill();
    // The records the source tables' filters kept from their evaluating walks are freed.
    void DropKeptSourceRecords();
    // Whether the index definitions hold "idxorderby" and "idxdistinct"; looked up again only
    // after the definitions changed (a statement reopened fills the same table each run).
    bool HasOrderByIndex() const { return ResultIndexes().OrderBy; }
    bool HasDistinctIndex() const { return ResultIndexes().Distinct; }
    struct TResultIndexes {
        const TIndexDefs* Defs = nullptr;
        unsigned Changes = 0;
        bool OrderBy = false;
        bool Distinct = false;
    };
    const TResultIndexes& ResultIndexes() const;
    // The single-table root provider; null for none or a join.
    TOrqNonJoinDataProvider* SingleTableRoot() const;
    // Stores Value into field FieldNo of the record buffer (Empty as NULL, blobs by stream).
    void StoreVariant(int FieldNo, const Variant& Value);
    // Stores the current provider row's value of column Field into field FieldNo.
    void StoreColumn(TJoinFieldItem& Field, int FieldNo, TDataHolder& Holder);
    // True when IndexName holds the record buffer's key (compared up to the hidden key field);
    // Address then receives the record's address.
    bool KeyExists(const std::string& IndexName, uint32_t* Address);
    // Addresses := every record of the table in the current index's order.
    void LoadAddresses(std::vector<uint32_t>& Addresses);
    // Rows := every record of the table (StartRowSet, then the current index's entries).
    void AddEveryRecord(TRecordSlotSet& Rows);
    // The row source over this dataset (bound afresh to the open cursor).
    TOrqExprDBDataProvider& RowProvider();
    // Opens a closed dataset for a write; Close() afterwards closes it again.
    struct TWriteScope;
    // The changes of one write, kept to undo them when it fails part-way (UndoOnFailure).
    class TWriteUndo;
    // The table's write lock held over the rows of one DELETE or UPDATE.
    class TStatementWriteLock;
    // The value of field FieldNo of the record buffer's record, a blob's as its text.
    Variant ReadStoredValue(int FieldNo);
    // The locks of one fill: the provider tree's tables read-locked and the result table
    // write-locked for the whole walk, and, when asked, records added without positioning.
    class TFillScope;
    // A column a plain fill copies byte for byte from its source's record (orqQueryDataset.cpp).
    struct TDirectColumn;

    TOrqJoinDataProviderMgr* FProviderMgr = nullptr;
    int32_t FMaxRecords = 0;
    int32_t FRowsAffected = 0;
    bool FCreateLiveResult = false;
    bool FUndoOnFailure = false;
    bool FPositionAfterFill = true;
    bool FReaderOpen = false;
    std::string FOpenedIndexName;  // the current index when the dataset last opened
    // The row source of UPDATE assignments and HAVING: this dataset's record buffer.
    std::unique_ptr<TOrqExprDBDataProvider> FRowProvider;
    // The record buffers a plain fill holds back before it decides on a bulk build, and the
    // columns it copies byte for byte (both kept from fill to fill).
    std::vector<uint8_t> FHeldRows;
    std::vector<TDirectColumn> FDirectColumns;
    // The record storage BoundResultMemory set its budget on, and that budget.
    const TMemoryIOInterface* FBoundStorage = nullptr;
    size_t FBoundBudget = 0;
    // What FDirectColumns were worked out for: the columns, the source bridge and the index
    // manager generations of the bridge and of this dataset (their layouts stay while those do).
    const TJoinFields* FDirectFields = nullptr;
    const TOrqDatasetBridge* FDirectSource = nullptr;
    uint32_t FDirectSourceGeneration = 0;
    uint32_t FDirectGeneration = 0;
    // The rows of the last plain fill of at most 64 rows, in logical order (FFillRowsKnown), with
    // the index manager generation and the header's modification counter right after it.
    std::vector<uint32_t> FFillRows;
    bool FFillRowsKnown = false;
    uint32_t FFillRowsGeneration = 0;
    uint32_t FFillRowsCounter = 0;
    // PrepareEmptyResultSet left the rows of FFillRows to the plain fill that follows.
    bool FEmptyDeferred = false;
    // The rows of the fill under way (kept from fill to fill for its memory).
    std::vector<uint32_t> FNextFillRows;
    // What ResultIndexes found, for the definitions' count of changes then.
    mutable TResultIndexes FResultIndexes;
};

}  // namespace ostra
