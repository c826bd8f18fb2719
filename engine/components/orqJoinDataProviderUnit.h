// orqJoinDataProviderUnit: the tree of row sources a SELECT reads its rows from.
//
// A leaf (TOrqNonJoinDataProvider) walks one table through a dataset bridge
// (TOrqDatasetBridge, a cursor whose filter holds the table's own part of the WHERE clause). An
// inner node (TOrqStdJoinDataProvider) joins an outer and an inner provider through its join
// analyser and join evaluator (orqJoinAnalysis.h). TOrqJoinDataProviderMgr creates and owns
// every provider and bridge of one statement, holds the root and applies the residual
// condition: the part of the WHERE clause that no provider consumed.
//
// The planner builds the tree:
//   mgr.SetDatabase(db);
//   auto* a = mgr.GetNonJoinProvider("orders", "o", false);
//   auto* b = mgr.GetNonJoinProvider("customers", "c", false);
//   auto* j = mgr.GetStdJoinProvider();
//   j->SetProviderName("orders.customers"); j->SetJoinType(jtInnerJoin);
//   j->SetOuterProvider(a); j->SetInnerProvider(b); j->SetJoinExprRoot(onCondition);
//   a->SetJoinSelectExprRoot(conditionOnOrdersOnly);       // nil for none
//   mgr.SetRootProvider(j);
//   mgr.PrepareJoinExprEvaluator(residual);                 // optional
// and the query layer opens and walks it:
//   mgr.OpenProviders();
//   for (bool ok = mgr.FirstProviderRecord(); ok; ok = mgr.NextProviderRecord()) ...
// reading each row's columns from the root: GetDataAsVariant / GetRawFieldData by the field
// numbers of the root's ProviderFields (a join's fields: the outer's, then the inner's).
//
// Field numbers. A single-table provider's fields are its table's layout with FieldNo = the
// cursor's field number; a join provider's fields are TJoinFieldItems numbered by position, each
// naming the provider and field number it reads from.
//
// NULL rows. A provider whose ForceToNullValues is set, or that lies inside a join provider
// whose ForceToNullValues is set, reads every column as NULL (NullsForced); so does a
// single-table provider whose filter leaves no record. The join evaluator uses this for the
// NULL-extended rows of outer and union joins.
//
// Lifetime: providers, bridges and expressions live until the manager is cleared or freed;
// holders and their streams belong to whoever made them. Internal checks raise
// EAssertionFailed with the texts given below; cursor and filter errors pass through.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/orqBaseTable.h"
#include "engine/components/orqJoinKey.h"
#include "engine/sql/orqExprEvaluator.h"
#include "engine/sql/orqExprTree.h"
#include "engine/storage/orqIntegerKey.h"
#include "engine/storage/orqRecordLayout.h"
#include "engine/storage/orqRecordPositions.h"

namespace ostra {

class TIndexDataInterface;
class TJoinAnalyser;
class TJoinEvaluator;
class TMemoryStream;
class TOrqBaseHash;
class TOrqBaseJoinDataProvider;
class TOrqDataBase;
class TOrqFilterExprDriver;
class TOrqNonJoinDataProvider;

// The kinds of join a join provider makes.
enum TOrqJoinType : uint8_t {
    jtNone,
    jtCrossJoin,
    jtUnionJoin,
    jtInnerJoin,
    jtLeftOuterJoin,
    jtRightOuterJoin,
    jtFullOuterJoin
};

// The table a field node refers to, as providers are named: the alias of its table item when it
// has one, else the item's table name; without an item, the text of its table-name token; else
// empty.
std::string JoinFieldTableName(const TOrqExprNode& Node);

class TOrqBaseJoinDataProvider;
// The provider of the trees First and Second (either may be null) that a reference to Name
// means, by the rule of FindJoinProvider over both: by own name in First, then in Second, then
// by any name in First, then in Second.
TOrqBaseJoinDataProvider* FindJoinProviderIn(TOrqBaseJoinDataProvider* First, TOrqBaseJoinDataProvider* Second,
                                             const std::string& Name);

// True when Provider is Tree or lies under it.
bool InProviderTree(const TOrqBaseJoinDataProvider* Tree, const TOrqBaseJoinDataProvider* Provider);

// True for left, right and full outer joins.
inline bool IsOuterJoinType(TOrqJoinType T) {
    return T == jtLeftOuterJoin || T == jtRightOuterJoin || T == jtFullOuterJoin;
}

// One column value of the current row, as the result set copies it: a reference into a cursor's
// record buffer (valid until that cursor moves), or, for a blob, the value in Stream.
class TDataHolder {
public:
    TDataHolder();
    ~TDataHolder();
    TDataHolder(const TDataHolder&) = delete;
    TDataHolder& operator=(const TDataHolder&) = delete;

    // The holder's stream, made on first use.
    TMemoryStream& Stream();
    // Reads as NULL: IsNull, no data, no stream.
    void SetNull();

    bool IsNull = true;
    int32_t Length = 0;
    const uint8_t* Data = nullptr;
    bool UsesStream = false;

private:
    std::unique_ptr<TMemoryStream> FStream;
};

// What a provider learned about its join columns.
struct TJoinStatistics {
    bool Indexed = false;
};

// A column of a join provider: a copy of the source provider's field item plus where its values
// come from.
class TJoinFieldItem : public TInternalFieldItem {
public:
    explicit TJoinFieldItem(TCollection* ACollection);
    ~TJoinFieldItem() override;

    // The inherited fields; from another join field also SourceFieldNo and DataProvider.
    void Assign(const TPersistent* Source) override;
    // Clears the item's evaluator and, for a non-null Root, prepares it on Root over
    // DataProvider with ExcludeRelopNulls. EAssertionFailed "Join Field data provider is not yet
    // assigned" without DataProvider.
    void PrepareJoinExprEvaluator(const TOrqExprNode* Root);

    // The column's field number in DataProvider's fields.
    int32_t SourceFieldNo() const { return FSourceFieldNo; }
    void SetSourceFieldNo(int32_t Value) { FSourceFieldNo = Value; }
    // The provider that delivers the column (not owned).
    TOrqBaseJoinDataProvider* DataProvider() const { return FDataProvider; }
    void SetDataProvider(TOrqBaseJoinDataProvider* Value) { FDataProvider = Value; }
    // The evaluator of a computed column.
    TExprEvaluator& Evaluator() { return *FEvaluator; }
    // The column's type is not its source field's (a UNION column that holds every member's
    // values): the value is read and stored converted, never as the source's bytes.
    bool ConvertsSource() const { return FConvertsSource; }
    void SetConvertsSource(bool Value) { FConvertsSource = Value; }

private:
    int32_t FSourceFieldNo = -1;
    bool FConvertsSource = false;
    TOrqBaseJoinDataProvider* FDataProvider = nullptr;
    std::unique_ptr<TExprEvaluator> FEvaluator;
};

// The columns of a join provider.
class TJoinFields : public TInternalFields {
public:
    explicit TJoinFields(TPersistent* AOwner = nullptr);

    TJoinFieldItem* Add();
    TJoinFieldItem* GetItems(int Position) const;
    void SetItems(int Position, const TJoinFieldItem* Item);
    // The first column called Name, ignoring case; null when none.
    TJoinFieldItem* FindField(const std::string& Name) const;
    // From another TJoinFields: cleared, then a copy of each item. Otherwise the inherited rules.
    void Assign(const TPersistent* Source) override;

protected:
    // For descendants whose items are TJoinFieldItem descendants.
    TJoinFields(TCollectionItemClass AItemClass, TPersistent* AOwner)
        : TInternalFields(std::move(AItemClass), AOwner) {}
};

// The join keys of one column over the rows a bridge reaches: key i is the bytes
// Bytes[Ends[i-1] .. Ends[i]) of the row at Addresses[i]; keys of one size (JoinKeyFixed) have
// no ends: key i is the i-th 8 bytes.
struct TJoinKeyList {
    std::vector<uint32_t> Addresses;
    std::vector<uint32_t> Ends;
    std::string Bytes;
    int MaxKeySize = 0;

    int Count() const { return int(Addresses.size()); }
    void Clear();
};

// A cursor over one table for a single-table provider (no owner). Its moves are the cursor's
// own (through the filter when one is active); its record buffer holds the current row.
class TOrqDatasetBridge : public TOrqBaseTable {
public:
    TOrqDatasetBridge();
    ~TOrqDatasetBridge() override;
    bool StatementReader() const override { return true; }
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;

    // Opens the dataset (the table and its cursor) when closed, without the dataset's first
    // fetch: every use of a bridge moves its cursor first (FirstBridgeRecord, a probe, a move to
    // an address), so the open reads no record and no index page on the way to one.
    void OpenBridge();
    // An open bridge made ready for another statement run over its table: no range, no
    // filter, the index it opened on, no rows read ahead.
    void PrepareForReuse();
    // The first, next and last row; false when there is none (the bridge is then at its end).
    bool FirstBridgeRecord();
    bool NextBridgeRecord();
    bool LastBridgeRecord();
    // The value of the cursor field FieldNo in the current row (a text blob as its text).
    Variant GetFieldDataAsVariant(int FieldNo);
    // Holder := the raw value of FieldNo in the current row (see TDataHolder).
    void GetRawFieldData(int FieldNo, TDataHolder& Holder);
    // The current record's address; 0 while closed or at the end.
    uint32_t GetRecAddr() const;
    // The current record's modification counter.
    uint32_t GetRecModFlag() const;
    // The records of the table under its range, without the filter.
    int GetTotalBridgeRecordCount();
    // The rows the bridge reaches: through the filter when one is active.
    int GetBridgeRecordCount();
    // Makes the record at Addr the current row (read by its address, the index untouched); false
    // when Addr holds no record of the table.
    bool MoveToRecAddr(uint32_t Addr);
    // Moves to Addr and requires its modification counter to be Flags (8708 otherwise).
    bool MoveToRecAddrAndValidate(uint32_t Addr, uint32_t Flags);
    // Keys := the join key (orqJoinKey.h) of field FieldNo of every row the bridge reaches (the
    // filter's rows while a filter is active, else the range's or the table's), NULLs left out.
    // FilterActive tells whether a filter was active; List receives the filter's addresses,
    // sorted (empty without filter).
    // Also (when set) is called with the address and the stored bytes of every row visited.
    // Without ListKeys, Keys stays empty (the caller reads the keys from what Also kept).
    void LoadJoinKeys(int FieldNo, TJoinKeyList& Keys, std::vector<uint32_t>& List, bool& FilterActive,
                      const std::function<void(uint32_t, const uint8_t*)>& Also = {}, bool ListKeys = true);
    // Low and High := the lowest and highest non-NULL value of field FieldNo in the order of
    // the index IndexName (the filter is not applied; the current index stays). False when
    // every value is NULL or there is no row.
    bool GetIndexKeyBounds(const std::string& IndexName, int FieldNo, Variant& Low, Variant& High);
    // The addresses of the rows the bridge reaches (as LoadHashTable lists them).
    void GetReachableRecords(std::vector<uint32_t>& List, bool& FilterActive);
    // Without a filter or a range: calls Visit with the address, the rank and the stored bytes of
    // every row of the table in storage order (each page of records read once), the rank being
    // the row's place (1, 2, ...) in the order FirstBridgeRecord / NextBridgeRecord would give,
    // under a table read lock; the bridge is at its end afterwards. Returns false (nothing
    // visited) when a filter or a range is set.
    bool VisitRankedInStorageOrder(const std::function<void(uint32_t, uint32_t, const uint8_t*)>& Visit);
    // Of a disk table whose filter deferred its storage walk (TFilterMgr::VisitPendingMatches):
    // calls Visit with the address and the stored bytes of every row that passes, in ascending
    // addresses, under a table read lock; the bridge is at its end afterwards. False (nothing
    // visited) otherwise.
    bool VisitPendingMatches(const std::function<void(uint32_t, const uint8_t*)>& Visit);
    // Storage-order steps: without a filter or a range, under a table lock the caller holds for
    // as long as the steps last, FirstBridgeRecord / NextBridgeRecord give the same rows as the
    // index's order would, but in storage order (each page of records read once), until
    // EndStorageOrderSteps; StorageOrderKey orders the current row among the others as the
    // index's order does (no two rows share one, none is 0). It is the row's place (1, 2, ...)
    // in that order, listed first from the index at 3 bytes a row on disk
    // (orqRecordPositions.h), except on a unique ascending index of one integer field (Smallint,
    // Word, Integer, AutoInc), where it is made from the row's own value and nothing is listed.
    // False (nothing changed) without the lock, with a filter or a range.
    bool BeginStorageOrderSteps();
    // Back to the index's order; the bridge is at its end.
    void EndStorageOrderSteps();
    bool StorageOrderSteps() const { return FStorageOrder; }
    uint64_t StorageOrderKey() const { return FStorageOrderKey; }
    // A row of the storage-order steps made current again, for a join that reads ahead of the
    // rows it gives: StepRank is what RestoreStep needs beside the row's address (GetRecAddr) to
    // read the record again and give it the trailer and StorageOrderKey the step gave it. Neither
    // moves the steps, which walk on from where they stood. RestoreEnd puts the bridge at its
    // end. Under the table lock the steps hold, so the record is the one the step read.
    uint32_t StepRank() const { return FOrderByValue ? 0 : uint32_t(FStorageOrderKey); }
    void RestoreStep(uint32_t Address, uint32_t Rank);
    void RestoreEnd() { FAtEnd = true; }
    // True when the storage-order steps make their keys from the rows' values (their ranks are 0).
    bool StorageOrderByValue() const { return FOrderByValue; }
    // IndexName becomes the current index and the range Low..High (one key value each) is set.
    void SetBridgeIndexRange(const std::string& IndexName, const Variant& Low, const Variant& High);
    // Drops a range set by SetBridgeIndexRange.
    void ClearBridgeIndexRange();
    // Hands Driver's expression to the cursor's filter.
    void SetJoinSelectExprRoot(TOrqFilterExprDriver& Driver);
    // Drops the filter an expression made (and a key match).
    void ClearJoinSelectExpr();
    // A condition of one row answered by one index search instead of a filter: when Expr is
    // "F = c" with c a number or NULL, F the whole key of a unique index of one integer field,
    // and the filter would answer it from that index too, the bridge keeps the index and c and
    // drops its filter. Its moves and VisitPendingMatches then reach the record whose key the
    // filter's index listing finds for c (none for NULL, a fraction or a number beyond the
    // key's range), under the caller's table lock. False, with nothing changed, for any other
    // condition or value (a text, another key), which the filter answers. For a fill that reads
    // the rows by those moves only: counts and the other listings see no condition.
    bool SetKeyMatch(const TOrqExpr& Expr);
    // SetKeyMatch again for the condition it took last, whose value alone may have changed (a
    // kept plan's parameter rebound in place): the condition's form is not checked again while
    // the key match and its index stand (else SetKeyMatch).
    bool RekeyMatch(const TOrqExpr& Expr);
    void ClearKeyMatch() { FKeyMatch = false; }
    bool KeyMatchSet() const { return FKeyMatch; }
    // The key match of the last SetKeyMatch still stands over the cursor's present index trees,
    // with no range or storage-order steps beside it: a run of the same condition with another
    // value needs only SetKeyMatch again.
    bool KeyMatchKept() const;
    // True after a move found no row.
    bool AtEnd() const { return FAtEnd; }

    // Makes the record at Address the current row without reading it: the byte spans Spans
    // (offset, length) of the record buffer take Bytes, one after the other, and the rest of the
    // buffer keeps what it held (a join reads only those bytes until it moves again, see
    // TOrqNonJoinDataProvider's carried rows).
    void PlaceRecordSpans(uint32_t Address, const uint8_t* Bytes, const std::vector<std::pair<int, int>>& Spans);
    // Key probes of a join: whether an open index of the cursor has the integer field FieldName
    // (Smallint, Word, Integer, AutoInc) as its first key field; ProbeKey then appends the
    // addresses of the records whose field equals Value (none for NULL or a number no key
    // holds), ascending, from one index search, under the caller's table lock or a lock of its
    // own. The filter and the range are not applied. Unique: the index's keys cannot repeat.
    bool FindProbeIndex(const std::string& FieldName, bool& Unique);
    void ProbeKey(const Variant& Value, std::vector<uint32_t>& Addresses);
    // The records at Addresses (ascending) are read next by their addresses: under the table
    // lock the caller holds, the storage loads the pages that hold several of them
    // (TBaseIOInterface::LoadPagesOfBlocks); without one, nothing. A hint only.
    void WillReadRecords(const std::vector<uint32_t>& Addresses);
    // The least and greatest value of the integer field FieldName that a unique index of the
    // cursor leads with (NULLs skipped); false when no such index holds a value.
    bool UniqueKeyBounds(const std::string& FieldName, int64_t& Low, int64_t& High);

    // The filter text remembered by a join preparation.
    const std::string& BaseFilterText() const { return FBaseFilterText; }
    void SetBaseFilterText(const std::string& Value) { FBaseFilterText = Value; }

private:
    bool Moved(bool Found);
    // The next row of the storage-order steps into the record buffer; false at the end.
    bool NextInStorageOrderSteps();
    // Ranks := every record's rank in the current index's order, at most MaxBytes of them kept at
    // once (listed again for each span of the storage a walk reaches).
    void RankCursorOrder(TRecordRanks& Ranks, std::size_t MaxBytes);
    // Calls Visit with the address and the stored bytes of every row the bridge reaches (see
    // LoadHashTable), under a table read lock.
    void VisitReachableRecords(const std::function<void(uint32_t, const uint8_t*)>& Visit, bool& FilterActive);
    // True when the table is small beside its file: listing its records through the index costs
    // less than finding its blocks in the file's page map (a record weighed as CListedRowPages
    // pages of the map).
    bool FewBesideTheFile();
    static constexpr uint64_t CListedRowPages = 32;

    // FKeyIndex := the listing of the unique integer key index of FKeyFieldName over the
    // cursor's present trees; false (none) when the cursor has no such index.
    bool FindKeyIndex();
    // A constant of a text type: compared with a number key by the rows' rules (the filter's).
    static bool TextValue(const TOrqExprNode& Value);
    // The key match takes Value over FKeyIndex; false (nothing set) for a value the index
    // cannot compare.
    bool TakeKeyValue(const Variant& Value);
    // FKeyAddress := the key match's record found by its index (0 for none).
    void FindKeyMatch();
    // The record found by FindKeyMatch into the record buffer, once; false then.
    bool NextKeyMatch();

    std::string FBaseFilterText;
    bool FAtEnd = true;
    // The index of key probes and the cursor's index trees it was made for.
    std::unique_ptr<TIndexDataInterface> FProbeIndex;
    uint32_t FProbeGeneration = 0;
    std::string FProbeFieldName;
    std::string FProbeIndexName;
    bool FProbeUnique = false;
    // The key match (SetKeyMatch): the index's listing of the value, made for the cursor's index
    // trees of FKeyGeneration, and the record found by the last move to the first one.
    bool FKeyMatch = false;
    bool FKeyNone = false;  // NULL, or a number no key holds
    Variant FKeyValue;
    std::string FKeyFieldName;
    std::unique_ptr<TIndexDataInterface> FKeyIndex;
    uint32_t FKeyGeneration = 0;
    uint32_t FKeyAddress = 0;
    // The index the cursor chose when it opened.
    std::string FOpenedIndexName;
    bool FOpening = false;  // OpenBridge's open: the dataset's first fetch reads nothing
    // Key := the key field of the current index when it is a unique ascending index of one
    // integer field, whose values order its rows; false when it is of another kind.
    bool OrderKeyField(TIntegerKey& Key);
    // Storage-order steps: the rows' ranks in the index's order, by address, or the key field
    // whose values make the order keys.
    bool FStorageOrder = false;
    TRecordRanks FStorageOrderRanks;
    TIntegerKey FOrderKey;
    bool FOrderByValue = false;
    uint64_t FStorageOrderKey = 0;
};

// The base of every provider: names, links, NULL forcing and the join select expression.
class TOrqBaseJoinDataProvider : public TOrqExprDataProvider {
public:
    TOrqBaseJoinDataProvider();
    ~TOrqBaseJoinDataProvider() override;

    // The provider FindJoinProvider finds for Name.
    TOrqExprDataProvider* FindProvider(const std::string& Name) override;
    // This provider as a single-table one; null for a join (a cast without a type search).
    virtual TOrqNonJoinDataProvider* AsNonJoin() { return nullptr; }

    virtual void SetProviderName(const std::string& Value);
    // Holder := the raw value of FieldNo in the current row; the base does nothing.
    virtual void GetRawFieldData(int FieldNo, TDataHolder& Holder);
    // Row moves; the base has no rows.
    virtual bool NextProviderRecord();
    virtual bool FirstProviderRecord();
    virtual bool LastProviderRecord();
    // Opens the provider (IsOpen := true in the base).
    virtual void OpenProvider();
    // Applies the join select expression as the table's filter (single-table providers); with
    // EnforceExprOrder the rows come in the order of OrderIndexName.
    virtual void SetSelectExpr(bool EnforceExprOrder, const std::string& OrderIndexName);
    // The provider of the tree under this one (itself first, then the inner, then the outer)
    // that a reference to Name means: the one whose own name is Name (its alias, or its table
    // name when it has no alias), else one that IsNamed calls Name; null when none. Names
    // compare without regard to case. A table used both plainly and under an alias (FROM a q, a)
    // is so told apart.
    TOrqBaseJoinDataProvider* FindJoinProvider(const std::string& Name);
    // The first provider of this tree, in FindJoinProvider's order, whose own name is Name
    // (OwnName) or that IsNamed calls Name.
    TOrqBaseJoinDataProvider* FindInTree(const std::string& Name, bool OwnName);
    // The join select expression := a clone of Root (none for nil).
    virtual void SetJoinSelectExprRoot(const TOrqExprNode* Root);
    // A condition added to the join select expression for the current outer row (the join
    // evaluator's expression loop); the base treats it as SetJoinSelectExprRoot.
    virtual void SetExtraSelectExpRoot(const TOrqExprNode* Root);
    // The rows of the provider; -1 when unknown.
    virtual int GetRecordCount();
    // A text naming the current row; empty when there is none or it reads as NULL.
    virtual std::string CurrentRecordIDAsString();

    const std::string& ProviderName() const { return FProviderName; }
    TOrqBaseJoinDataProvider* OuterProvider() const { return FOuterProvider; }
    void SetOuterProvider(TOrqBaseJoinDataProvider* Value) { FOuterProvider = Value; }
    TOrqBaseJoinDataProvider* InnerProvider() const { return FInnerProvider; }
    void SetInnerProvider(TOrqBaseJoinDataProvider* Value) { FInnerProvider = Value; }
    TOrqJoinType JoinType() const { return FJoinType; }
    void SetJoinType(TOrqJoinType Value) { FJoinType = Value; }
    TJoinStatistics& JoinStatistics() { return FJoinStatistics; }
    // The table's own condition; null when none.
    TOrqExpr* JoinSelectExpr() const { return FJoinSelectExpr.get(); }
    const TOrqExprNode* JoinSelectExprRoot() const;
    const std::string& CorrelationName() const { return FCorrelationName; }
    void SetCorrelationName(const std::string& Value) { FCorrelationName = Value; }
    bool IsOpen() const { return FIsOpen; }
    bool ForceToNullValues() const { return FForceToNullValues; }
    void SetForceToNullValues(bool Value) { FForceToNullValues = Value; }
    // ForceToNullValues of this provider or of a join provider it lies in.
    bool NullsForced() const;
    // The join provider this one is an operand of; null for the root.
    TOrqBaseJoinDataProvider* ParentProvider() const { return FParentProvider; }
    void SetParentProvider(TOrqBaseJoinDataProvider* Value) { FParentProvider = Value; }
    // True when Name names this provider: its ProviderName, or a non-empty Name equal to its
    // CorrelationName.
    bool IsNamed(const std::string& Name) const;
    // True when Name is this provider's own name: its CorrelationName when it has one, else its
    // ProviderName.
    bool IsOwnName(const std::string& Name) const;

protected:
    void SetIsOpen(bool Value) { FIsOpen = Value; }

private:
    std::string FProviderName;
    TOrqBaseJoinDataProvider* FOuterProvider = nullptr;
    TOrqBaseJoinDataProvider* FInnerProvider = nullptr;
    TOrqJoinType FJoinType = jtNone;
    TJoinStatistics FJoinStatistics;
    std::unique_ptr<TOrqExpr> FJoinSelectExpr;
    std::string FCorrelationName;
    bool FIsOpen = false;
    bool FForceToNullValues = false;
    TOrqBaseJoinDataProvider* FParentProvider = nullptr;
};

// A leaf: one table through its dataset bridge.
class TOrqNonJoinDataProvider : public TOrqBaseJoinDataProvider {
public:
    TOrqNonJoinDataProvider();
    ~TOrqNonJoinDataProvider() override;

    TOrqNonJoinDataProvider* AsNonJoin() final { return this; }

    // The bridge's record layout (field numbers are the cursor's); filled when the bridge opens.
    TInternalFields* GetProviderFields() override;
    // Before the same plan runs again over this provider: its open bridge made ready as a spare
    // for reuse (PrepareForReuse) and the provider closed, so that the next OpenProviders opens
    // it as a new plan's. False (nothing done) when the bridge is not open.
    bool ResetForRun();
    // Before the same plan runs again with a new value in its key match: true when the provider
    // is still open over the bridge it opened, of the same layout and index trees, on the key
    // match of its last run (TOrqDatasetBridge::KeyMatchKept). The provider then stays open and
    // RekeyForRun hands the bridge the condition's new value.
    bool KeyMatchKept() const;
    // The bridge's key match set again from the condition (its parameters rebound in place), for
    // a fill that takes the matches as found; false (the key match dropped) when the condition's
    // value takes the filter, and then the provider is to be reset (ResetForRun) and opened.
    bool RekeyForRun();
    // NULL when NullsForced or the bridge reaches no row; else the bridge's value.
    Variant GetDataAsVariant(int FieldNo) override;
    bool IsFieldNull(int FieldNo) override;
    bool GetFieldNumber(int FieldNo, double& Value) override;
    bool GetFieldText(int FieldNo, const char*& Text, size_t& Length) override;
    // The bridge's field called Name.
    TInternalFieldItem* FindField(const TParserToken* Token, const std::string& Name) override;
    // Itself when Name names it, else FindJoinProvider.
    TOrqExprDataProvider* FindProvider(const std::string& Name) override;

    // Also the bridge's table name.
    void SetProviderName(const std::string& Value) override;
    void GetRawFieldData(int FieldNo, TDataHolder& Holder) override;
    bool NextProviderRecord() override;
    bool FirstProviderRecord() override;
    bool LastProviderRecord() override;
    // Opens the bridge (EAssertionFailed "The data bridge is not assigned" without one).
    void OpenProvider() override;
    // The bridge is opened; a join select expression becomes its filter, ordered by
    // OrderIndexName when EnforceExprOrder.
    void SetSelectExpr(bool EnforceExprOrder, const std::string& OrderIndexName) override;
    // Keeps a clone; an open bridge takes it as its filter at once.
    void SetJoinSelectExprRoot(const TOrqExprNode* Root) override;
    // The filter of an open bridge := Root AND the join select expression (Root alone without
    // one; the join select expression alone for a nil Root).
    void SetExtraSelectExpRoot(const TOrqExprNode* Root) override;
    // The rows the bridge reaches (the bridge is opened for the count and closed again when it
    // was closed).
    int GetRecordCount() override;
    // The current record's address in decimal; empty when closed, at the end or NullsForced.
    std::string CurrentRecordIDAsString() override;

    TOrqDatasetBridge* DataBridge() const { return FDataBridge; }
    void SetDataBridge(TOrqDatasetBridge* Value) { FDataBridge = Value; }
    TOrqExpr* ExtraSelectExpr() const { return FExtraSelectExpr.get(); }
    // The last OpenProvider found the provider's fields already equal to the bridge's layout
    // (the layout of the run before, which was checked then).
    bool LayoutKept() const { return FLayoutKept; }
    // The filter the provider hands its bridge defers its storage walk (TOrqFilterExprDriver::
    // DeferStorageWalk): set by a fill that takes the matches as the walk meets them.
    void SetDeferFilterWalk(bool Value) { FDeferFilterWalk = Value; }
    // The fields of the table the statement reads (set before the providers open; empty: not
    // known). While the provider is a join's hashed side, the hash keeps their bytes for each
    // row it holds (within a budget), and a match places them in the record buffer instead of
    // reading the record: a read of any other field reads the record first (CompleteRecord).
    void SetReadFields(std::vector<std::string> Names) { FReadFields = std::move(Names); }
    // True when Name (any case) is among the read fields.
    bool ReadsField(const std::string& Name) const;
    // Sets up the carried rows for a hash of at most Rows rows; false (none kept) when the read
    // fields are not known, hold a blob, or would take more than the budget. With KeyField (an
    // Integer or AutoInc field among the read ones, unique in the table) and its least and
    // greatest value Low and High, the rows are kept by key instead (see TCarriedRows); then
    // without KeepAddresses their slots hold no addresses (KeyedRow).
    bool PrepareCarriedRows(int Rows, const TInternalFieldItem* KeyField = nullptr, int64_t Low = 0, int64_t High = -1,
                            bool KeepAddresses = true);
    // Keeps the read fields' bytes of the record at Address (stored bytes Record), in ascending
    // addresses.
    void CarryRow(uint32_t Address, const uint8_t* Record);
    // The record at Address becomes the current row from the kept bytes; false when they are not
    // kept (then the caller reads it).
    bool MoveToCarriedRow(uint32_t Address);
    // Drops the carried rows.
    void ClearCarriedRows();
    bool CarriesRows() const { return FCarried != nullptr; }
    // The carried rows are kept by key: KeyedRow(Key) stands for the row whose key is Key (0:
    // none), and that row is the one MoveToCarriedRow(KeyedRow(Key)) places next. It is the
    // row's address, or without addresses (CarriesAddresses false) its slot's number + 1: a
    // handle for MoveToCarriedRow alone. A row placed so has no address in the record buffer
    // (0); CurrentRecordIDAsString and a read of a field not carried find it by the key.
    bool CarriesRowsByKey() const { return FCarried != nullptr && FCarried->KeyField >= 0; }
    bool CarriesAddresses() const { return FCarried == nullptr || FCarried->Addressed; }
    uint32_t KeyedRow(int64_t Key);
    // True when the carried rows hold the bytes of field FieldNo.
    bool CarriesField(int FieldNo) const {
        return FCarried && FieldNo >= 0 && size_t(FieldNo) < FCarried->Fields.size() && FCarried->Fields[size_t(FieldNo)];
    }
    // The carried rows in ascending addresses: their count, the address and the bytes of row
    // Row, and where the record's byte at Offset lies among a row's bytes (-1: not carried).
    size_t CarriedRowCount() const { return FCarried ? FCarried->Addresses.Count() : 0; }
    uint32_t CarriedAddress(size_t Row) const { return FCarried->Addresses.At(Row); }
    const uint8_t* CarriedRowBytes(size_t Row) const {
        return FCarried->Bytes.data() + Row * size_t(FCarried->RowBytes);
    }
    int CarriedOffsetOf(int Offset) const;
    // The columns a grouped statement groups by, when all of them are this table's (set before
    // the providers open; empty: none).
    void SetGroupFields(std::vector<std::string> Names) { FGroupFields = std::move(Names); }
    // The statement's result needs no address of this table's rows (set before the providers
    // open): it is grouped or aggregated, so no result row stands for a row of the table.
    void SetRowAddressesUnused(bool Value) { FRowAddressesUnused = Value; }
    bool RowAddressesUnused() const { return FRowAddressesUnused; }
    // The record buffer that holds field FieldNo's value of the current row, as GetRawFieldData
    // reads it (the record read first where only carried bytes stand for the row); nullptr when
    // reads give NULL.
    const uint8_t* RecordHolding(int FieldNo);
    // True when each of the table's rows is a group of its own: the group columns are all this
    // table's and hold every field of a unique index whose fields are all required integers (so
    // no two rows share a group). A walk driven by the table then meets each group's rows together.
    bool RowsAreGroups();

private:
    // True when reads give NULL: forced, or the bridge reaches no row.
    bool ReadsNull();
    // Hands Root (or nothing) to the bridge's filter with the given order.
    void ApplyFilter(TOrqExpr* Expr, bool EnforceExprOrder, const std::string& OrderIndexName);

    TOrqDatasetBridge* FDataBridge = nullptr;  // owned by the manager
    std::unique_ptr<TOrqExpr> FExtraSelectExpr;
    bool FLayoutKept = false;
    // The bridge and its index generation when the fields were last found or made its copy.
    const TOrqDatasetBridge* FLayoutBridge = nullptr;
    uint32_t FLayoutGeneration = 0;
    bool FDeferFilterWalk = false;
    std::vector<std::string> FGroupFields;
    std::vector<std::string> FReadFields;
    bool FRowAddressesUnused = false;
    // The carried rows of a hash: the byte spans of the read fields, their bytes row after row
    // in ascending addresses, and which fields they hold. Kept by key (KeyField >= 0, a unique
    // integer key whose values span few more numbers than there are rows: ids), a slot for every
    // number from KeyLow holds its row's address (0: no row) and the bytes of the spans, which
    // leave the key out: the number gives it back. The NULL flags of the key and of the required
    // fields are left out too: each holds the one byte of a value (KeyNotNull, checked as rows
    // are kept). So 4 bytes of address and the other fields' data a number, where the rows by
    // address took the key's bytes too, 2 bytes of address and 4 of the key table's entry a row.
    // Without addresses (Addressed false) a slot holds the data alone, and a bit of Filled tells
    // whether it holds a row.
    struct TCarriedRows {
        std::vector<std::pair<int, int>> Spans;
        int RowBytes = 0;
        std::vector<bool> Fields;  // by field number
        TAscendingAddresses Addresses;
        std::vector<uint8_t> Bytes;
        int KeyField = -1;  // the key's field number when kept by key
        int KeyNullAt = 0, KeyDataAt = 0;  // its NULL flag's and value's offsets in a record
        // The bytes given back to a row kept by key, as spans of a record: the key's NULL flag
        // and value (KeyBytes[0] and [1..4]), then each left-out NULL flag of a required field.
        std::vector<std::pair<int, int>> KeySpans;
        std::vector<uint8_t> KeyBytes;
        uint8_t KeyNotNull = 0;            // the NULL flag's byte of a field that holds a value
        bool KeyFlagKnown = false;         // a row has shown KeyNotNull
        int64_t KeyLow = 0;
        size_t Slots = 0;
        size_t SlotBytes = 0;  // kept by key: the address (when Addressed) and the spans' bytes
        bool Addressed = true;
        std::vector<uint64_t> Filled;  // kept by key without addresses: slot I holds a row
        size_t Placed = 0;  // the slot KeyedRow found last, + 1 (0: none)
        // Kept by key: the slot of number KeyLow + Index (its row's address, then the spans' bytes).
        uint8_t* Slot(size_t Index) { return Bytes.data() + Index * SlotBytes; }
        bool SlotFilled(size_t Index) const { return (Filled[Index / 64] >> (Index % 64)) & 1U; }
    };
    std::unique_ptr<TCarriedRows> FCarried;
    // The current row was placed from carried bytes (only the read fields hold its values).
    bool FPartial = false;
    uint32_t FPartialAddress = 0;  // 0: placed without its address, found by FPartialKey
    int64_t FPartialKey = 0;
    // The current row's address: placed without one, the key's unique index finds it.
    uint32_t PartialAddress();
    // Reads the current row's record when FieldNo is not among the carried fields.
    void CompleteRecord(int FieldNo) {
        if (FPartial && (FieldNo < 0 || size_t(FieldNo) >= FCarried->Fields.size() || !FCarried->Fields[size_t(FieldNo)]))
            ReadPartialRecord();
    }
    void ReadPartialRecord();
};

// An inner node: the join of an outer and an inner provider.
class TOrqStdJoinDataProvider : public TOrqBaseJoinDataProvider {
public:
    TOrqStdJoinDataProvider();
    ~TOrqStdJoinDataProvider() override;

    // Its join fields.
    TInternalFields* GetProviderFields() override;
    // NULL when NullsForced, else the join field's provider at its SourceFieldNo.
    Variant GetDataAsVariant(int FieldNo) override;
    bool IsFieldNull(int FieldNo) override;
    bool GetFieldNumber(int FieldNo, double& Value) override;
    bool GetFieldText(int FieldNo, const char*& Text, size_t& Length) override;
    // The join field Name; failing that, for a table-name token, the field Token.Text + "." +
    // Name; failing that the inner provider's answer, then the outer's.
    TInternalFieldItem* FindField(const TParserToken* Token, const std::string& Name) override;

    void GetRawFieldData(int FieldNo, TDataHolder& Holder) override;
    // The join evaluator's walk.
    bool NextProviderRecord() override;
    bool FirstProviderRecord() override;
    // Opens the inner, then the outer provider, builds the join fields and lets the evaluator
    // analyse and open the join. EAssertionFailed "Join type has not been set", "Right provider
    // has not been set", "Left provider has not been set".
    void OpenProvider() override;
    // The inner's, then the outer's.
    void SetSelectExpr(bool EnforceExprOrder, const std::string& OrderIndexName) override;
    // The outer's text, ",", the inner's.
    std::string CurrentRecordIDAsString() override;

    // The join condition := a copy of Expr's tree (none for nil).
    void SetJoinExpr(const TOrqExpr* Expr);
    // The join condition := a clone of Root (none for nil).
    void SetJoinExprRoot(const TOrqExprNode* Root);
    TOrqExpr* JoinExpr() const { return FJoinExpr.get(); }
    const TOrqExprNode* JoinExprRoot() const;
    // Puts the driving row's values into the condition Root and hands it to the matched
    // provider as its extra select expression: the matched provider is the inner one when
    // MatchedIsInner, else the outer one. Field nodes of the driving side become constants.
    void ParseJoinExpr(const TOrqExprNode* Root, bool MatchedIsInner);

    TJoinFields& JoinFields() { return *FJoinFields; }
    TJoinAnalyser& JoinAnalyser() { return *FJoinAnalyser; }
    TJoinEvaluator& JoinEvaluator() { return *FJoinEvaluator; }

private:
    // Rebuilds the join fields from the outer's and the inner's fields.
    void PrepareInternalFields();
    TJoinFieldItem& JoinField(int FieldNo) const;

    std::unique_ptr<TJoinFields> FJoinFields;
    std::unique_ptr<TOrqExpr> FJoinExpr;
    std::unique_ptr<TJoinAnalyser> FJoinAnalyser;
    std::unique_ptr<TJoinEvaluator> FJoinEvaluator;
};

// Creates, owns and walks the providers of one statement.
class TOrqJoinDataProviderMgr {
public:
    TOrqJoinDataProviderMgr();
    ~TOrqJoinDataProviderMgr();
    TOrqJoinDataProviderMgr(const TOrqJoinDataProviderMgr&) = delete;
    TOrqJoinDataProviderMgr& operator=(const TOrqJoinDataProviderMgr&) = delete;

    // A new single-table provider over the table TableName (alias CorrelationName; Memory: an
    // in-memory table) with its own bridge. EAssertionFailed "Database is not assigned".
    TOrqNonJoinDataProvider* GetNonJoinProvider(const std::string& TableName, const std::string& CorrelationName,
                                                bool Memory);
    // A new join provider (same check).
    TOrqStdJoinDataProvider* GetStdJoinProvider();
    // Opens the tree from the root (a provider's table open as a spare bridge is taken over);
    // a single-table root then gets its filter. False without root.
    bool OpenProviders();
    // The residual condition := a clone of Root, evaluated over the root for every row (with
    // the manager's string comparison and ExcludeRelopNulls). Nil leaves the previous one.
    void PrepareJoinExprEvaluator(const TOrqExprNode* Root);
    // The root's first / next row that passes the residual condition. First is false without a
    // root; Next requires one (EAssertionFailed "Root provider is not assigned").
    bool FirstProviderRecord();
    bool NextProviderRecord();
    // The provider under the root that serves Name (FindJoinProvider of the root); null without
    // root.
    TOrqBaseJoinDataProvider* FindJoinProvider(const std::string& Name) const;
    // Frees every provider and the residual condition; no root. The open bridges are kept as
    // spares: the next OpenProviders gives each to a provider over the same table instead of
    // opening the table again, and closes the spares nobody took.
    void Clear();
    // Clear, and the spare bridges closed too: the manager holds no table open.
    void ReleaseTables();

    TOrqBaseJoinDataProvider* RootProvider() const { return FRootProvider; }
    // The root as a single-table provider; null without a root or for a join.
    TOrqNonJoinDataProvider* SingleRootProvider() const { return FRootProvider ? FRootProvider->AsNonJoin() : nullptr; }
    void SetRootProvider(TOrqBaseJoinDataProvider* Value) { FRootProvider = Value; }
    TOrqDataBase* Database() const { return FDatabase; }
    void SetDatabase(TOrqDataBase* Value) { FDatabase = Value; }
    TDBStringCompareFunction DBStringCompare() const { return FDBStringCompare; }
    // Also the residual evaluator's.
    void SetDBStringCompare(TDBStringCompareFunction Value);
    TExprEvaluator& JoinExprEvaluator() { return *FJoinExprEvaluator; }
    TOrqExpr* JoinExpr() const { return FJoinExpr.get(); }
    int NonJoinProviderCount() const { return int(FNonJoinProviders.size()); }
    TOrqNonJoinDataProvider* NonJoinProvider(int Index) const { return FNonJoinProviders[size_t(Index)].get(); }
    int JoinProviderCount() const { return int(FJoinProviders.size()); }
    TOrqStdJoinDataProvider* JoinProvider(int Index) const { return FJoinProviders[size_t(Index)].get(); }

    // A table read lock on every open bridge of the manager for the life of the object, taken
    // only where the bridge holds no table lock and given back by the destructor. A walk under it
    // steps each table's index without locking and reading the header at every move. Inside a
    // transaction holding a table's lock with its header current, the lock is the cursor's scope
    // lock (TOrqDataSet::InternalSetScopeReadLock): nothing asked of the disk, no header read.
    class TWalkLocks {
    public:
        explicit TWalkLocks(TOrqJoinDataProviderMgr& Mgr);
        ~TWalkLocks();
        TWalkLocks(const TWalkLocks&) = delete;
        TWalkLocks& operator=(const TWalkLocks&) = delete;

    private:
        void Release() noexcept;
        void Note(TOrqDatasetBridge* Bridge);

        // The bridges locked here: the first few in place (no heap block for a statement over
        // one or a few tables), the rest after them.
        std::array<TOrqDatasetBridge*, 4> FFew{};
        size_t FFewCount = 0;
        std::vector<TOrqDatasetBridge*> FMore;
    };

private:
    // Skips rows the residual condition rejects, starting at the current one (Found: whether
    // there is one).
    bool SkipRejected(bool Found);

    std::vector<std::unique_ptr<TOrqNonJoinDataProvider>> FNonJoinProviders;
    std::vector<std::unique_ptr<TOrqStdJoinDataProvider>> FJoinProviders;
    std::vector<std::unique_ptr<TOrqDatasetBridge>> FBridges;
    // Open bridges of an earlier plan (see Clear).
    std::vector<std::unique_ptr<TOrqDatasetBridge>> FSpareBridges;
    TOrqDataBase* FDatabase = nullptr;
    TOrqBaseJoinDataProvider* FRootProvider = nullptr;
    std::unique_ptr<TExprEvaluator> FJoinExprEvaluator;
    std::unique_ptr<TOrqExpr> FJoinExpr;
    TDBStringCompareFunction FDBStringCompare = DBANSICompareStrings;
};

}  // namespace ostra
