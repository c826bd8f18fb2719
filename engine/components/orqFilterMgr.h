// orqFilterMgr: the filter manager every engine cursor owns (IOrqFilterMgr, orqFilterMgrIntf.h)
// and the pieces that bind the filter evaluator (engine/sql/orqFilterEvaluator.h) to one table.
//
// - TOrqExprDBDataProvider is the evaluator's row source over a cursor: it lists the table's
//   records in cursor order (current index, range), reads one record at a time into its own
//   filter buffer (the cursor's record buffer is left alone) and hands out field values.
// - TOrqFilterEvaluator is an evaluator bound to one table: its table list is the table's
//   fields, its index list every open index of the table.
// - TFilterMgr applies the dataset's filter text and options (or an expression from the query
//   engine) and answers the cursor's questions about the result: membership, count, record
//   numbers, moves by a distance, the first, last and nearest passing records. A per-record
//   filter event of the cursor is honoured on top of the list. Positions are found through
//   address maps built once per evaluation, so a walk through k passing records costs O(k);
//   a small result answered by indexes is put in cursor order by record numbers (a step of the
//   tree cursor from the previous match, else a key search), so opening it costs O(k log n)
//   and not a walk of the whole table; a result of at least a 32nd of the table is put in
//   cursor order by one walk of the index's leaves, which numbers each match as it passes it
//   (no list of every record is made). A walk over every record in the order of a unique
//   integer index numbers its matches from the key values it read (TKeyCensus), any size.
// - TCursorTableFields gives the SQL layer a table's fields (filters and join conditions are
//   parsed against it).
// - TPreparedFilters is a cache of filter results by filter text; nothing fills it yet.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/orqFilterMgrIntf.h"
#include "engine/sql/orqFilterEvaluator.h"
#include "engine/sql/orqTableFields.h"
#include "engine/storage/orqTableHeader.h"
#include "platform/Memory.h"
#include "engine/storage/orqCompoundList.h"
#include "engine/storage/orqKeyCensus.h"
#include "engine/storage/orqSpillFile.h"

namespace ostra {

class TIndexItem;
class TOrqDataSet;

// The SQL layer's view of a table's fields (names, types, stored sizes), taken from its record
// layout, so that the expression parser can type references to them. A field the logged-on
// group may not read (no read bit in its privilege flags) is not listed, so "*" leaves it out,
// and naming it is refused: nothing of its value reaches a statement or a filter.
class TCursorTableFields : public IOrqTableFields {
public:
    explicit TCursorTableFields(const TInternalFields& Fields);
    std::unique_ptr<IOrqTableFields> Clone() const override;
    int FieldCount() const override { return int(FFields.size()); }
    // -1 for an unknown name; a field that may not be read raises 10624 with its name.
    int IndexOfField(const std::string& Name) const override;
    std::string FieldName(int Index) const override { return FFields.at(size_t(Index)).Name; }
    TFieldType FieldType(int Index) const override { return FFields.at(size_t(Index)).Type; }
    int FieldSize(int Index) const override { return FFields.at(size_t(Index)).Size; }

private:
    struct TField {
        std::string Name;
        TFieldType Type;
        int Size;
    };
    std::vector<TField> FFields;
    std::vector<std::string> FUnreadable;  // fields without the read privilege
};

// Blocks of one size appended one after the other in chunks of memory taken as they fill
// (platform::TMemoryChunk), nothing copied as the blocks grow: CSmallChunks chunks of present
// pages first, so that a few blocks cost little, then large chunks on large pages, so that many
// blocks cost one page fault per large page instead of one per small page.
class TChunkedBlocks {
public:
    // Empties it (the chunks go) for blocks of BlockSize bytes.
    void Reset(std::size_t BlockSize);
    // Room for one more block at the end (contents undefined).
    uint8_t* Append();
    const uint8_t* At(std::size_t Index) const {
        if (Index < FSmallBlocks) return FChunks[Index / FPerChunk].Data() + (Index % FPerChunk) * FBlockSize;
        Index -= FSmallBlocks;
        return FChunks[CSmallChunks + Index / FPerLargeChunk].Data() + (Index % FPerLargeChunk) * FBlockSize;
    }
    std::size_t Count() const { return FCount; }
    // The blocks the small chunks hold together: up to that many take no large chunk.
    std::size_t SmallCapacity() const { return FSmallBlocks; }

private:
    static constexpr std::size_t CChunkBytes = platform::TMemoryChunk::CPagedChunkMin;
    static constexpr std::size_t CLargeChunkBytes = platform::TMemoryChunk::CLargeChunkMin;
    static constexpr std::size_t CSmallChunks = 8;
    std::vector<platform::TMemoryChunk> FChunks;
    std::size_t FBlockSize = 0;
    std::size_t FPerChunk = 1;       // blocks in a small chunk
    std::size_t FPerLargeChunk = 1;  // blocks in a large chunk
    std::size_t FSmallBlocks = 0;    // blocks in the small chunks together
    std::size_t FCount = 0;
    std::size_t FCapacity = 0;       // blocks in the chunks taken
};

// The evaluator's row source over one cursor.
class TOrqExprDBDataProvider : public TOrqExprDataProvider {
public:
    // Binds the provider to Table: its fields (field numbers are the cursor's), its string
    // compare routine, a filter buffer, whether it has a filter event. EAssertionFailed
    // "ExprDBDataProvider - source table is not assigned" for none.
    void Initialize(TOrqDataSet* Table);

    Variant GetDataAsVariant(int FieldNo) override;
    bool IsFieldNull(int FieldNo) override;
    bool GetFieldNumber(int FieldNo, double& Value) override;
    bool GetFieldText(int FieldNo, const char*& Text, size_t& Length) override;
    // The table's records in cursor order; BaseRecNo := the first one's record number.
    void GetDefaultRecordList(TCompoundList& List) override;
    void Open() override;
    // Takes the table's compare routine, filter-event flag and record size again.
    void Refresh() override;
    // Reads the record at RecNo (an address) into the filter buffer.
    bool MoveToRecord(uint32_t RecNo) override;
    // The record manager's storage-order walk; none under a range (the cursor's records are
    // then fewer than the table's).
    bool StartStorageWalk(bool Ordered) override;
    bool NextInStorageWalk(uint32_t& Address) override;
    // The candidates that pass are kept as the storage walk keeps the records it passes (on
    // disk, at most an eighth of the table), without keys.
    void StartCandidateEvaluation() override;
    // The filter buffer, which the walk reads into (null while values come from the cursor's
    // record buffer), and the cursor's own field descriptors.
    const uint8_t* StorageWalkRecord() const override;
    // In a walk for an ordered result, keeps the current index's key of the record passed,
    // built from the bytes the walk read, while the walk has passed at most a 32nd of the
    // index's entries and the keys fit in the small chunks of their memory (a larger result is
    // put in order by a walk of the index, without keys); beyond that the keys are dropped. The records passed are kept too (on disk, ordered or
    // not): in a walk for an ordered result the first ones in memory (an eighth of
    // CKeptMatchBytes), the next ones in a spill file, up to a quarter of the table in all
    // (RankKeptMatches puts them in the result's order); else up to CKeptMatchBytes and an
    // eighth of the table, in memory.
    void StorageWalkMatch(uint32_t Address) override;
    // The most matches the walk keeps keys or records of, when it keeps any.
    std::size_t StorageWalkMatchRoom() const override { return std::max(FWalkKeyLimit, FMatchLimit); }
    // From the share of the table's record pages the page cache holds now: C_INDEXROADWARMSHARE
    // when it holds them all (or the table lives in memory), C_INDEXROADSHARE when it holds none
    // (each listed record a read from the file; C_INDEXROADFOUNDSHARE in the order found), in
    // proportion between. The share held is at most the cache's pages over the table's (taken
    // as it is while under a half), else found by asking for CResidencySamples pages spread over
    // the record pages. 0 when the storage cannot tell.
    int IndexRoadShare(bool FoundOrder) override;
    static constexpr std::size_t CResidencySamples = 64;
    // The keys the last storage walk kept, when they are Index's keys of exactly Matching's
    // records in Matching's order: key i at WalkKeys()->At(i). Null otherwise.
    const TChunkedBlocks* WalkKeys(const TIndexItem& Index, const TCompoundList& Matching) const;
    // The kept keys freed.
    void DropWalkKeys();
    // The key census freed.
    void DropKeyCensus();
    // The census of the last storage walk for an ordered result over Index (every record's
    // value of a unique integer key, TKeyCensus) while no record broke its rule; null
    // otherwise.
    TKeyCensus* KeyCensus(const TIndexItem& Index) {
        return FCensusIndex == &Index && FKeyCensus.Counting() ? &FKeyCensus : nullptr;
    }
    // The last storage walk dropped its keys at their memory's bound, before a 32nd of the
    // index's entries: its result is larger than the keys it could keep.
    bool WalkKeysCut() const { return FWalkKeysCut; }
    // The most bytes of records kept in memory (CKeptMatchBytes unless a test made it smaller):
    // beyond them a walk reads its matches from their pages again (or, for an ordered result,
    // from the spill files), so that the memory a filter holds does not grow with the table.
    // Where records are spilled memory keeps an eighth of it (small pages), and a segment of
    // ranked records read back at once takes as much, as do the pieces the ranked records are
    // written from and the keys an ordered walk keeps.
    static constexpr std::size_t CKeptMatchBytes = std::size_t(4) << 20;
    static constexpr std::size_t CSpillShare = 8;
    static void SetKeptMatchBytes(std::size_t Bytes);
    // True while the records the last ordered storage walk kept with their keys are the stored
    // ones: the table header's change counter and this connection's change count are those of
    // the walk.
    bool MatchesCurrent() const;
    // The bytes of the record at Address as that walk passed it; null when it kept none.
    const uint8_t* KeptMatch(uint32_t Address);
    // Matching (the result of the walk that kept the records, in its final order) names the
    // order the records will be asked for: the records spilled by the walk, and those in memory
    // with them, move to a file in that order, read back a segment at a time (a walk through
    // the result reads the file once, front to back). Nothing happens when nothing was spilled.
    // On a failed write the kept records are dropped (their pages are read again).
    // KeptRanks, when it holds one entry per kept record, is the rank of each (its position in
    // Matching, UINT32_MAX for none) in the order kept, which spares a search per record; it is
    // taken over.
    void RankKeptMatches(const TCompoundList& Matching, std::vector<uint32_t>& KeptRanks);
    // The addresses of the records kept, in the order the walk passed them.
    const std::vector<uint32_t>& KeptAddresses() const { return FMatchAddresses; }
    // Every record the last walk passed is kept and can be served (none was refused past a
    // bound, and any spilled ones are ranked).
    bool KeptAll() const { return !FMatchAddresses.empty() && !FMatchOverflow && (FRanked || !FMatchSpill.IsOpen()); }
    // The records kept freed (a walk that needs them is over).
    void DropMatches();
    const TInternalFieldItem* RecordField(int FieldNo) const override;
    TInternalFieldItem* FindField(const TParserToken* Token, const std::string& Name) override;
    bool PassFilterEvent(int RecNo) override;

    // Values come from the cursor's own record buffer instead of the filter buffer.
    void SetReadDataFromRecBuf(bool Value) { FReadDataFromRecBuf = Value; }
    // The cursor's record buffer copied into the filter buffer.
    void CopyFilterBufFromRecBuf();
    TOrqDataSet* Table() const { return FTable; }

private:
    const uint8_t* Buffer() const;

    TOrqDataSet* FTable = nullptr;
    std::vector<uint8_t> FFilterBuffer;
    bool FReadDataFromRecBuf = false;
    // The storage walk's kept keys (StorageWalkMatch): the index they belong to (null when none
    // are kept), how many may be kept, and the records' addresses and keys in the order passed.
    TIndexItem* FWalkKeyIndex = nullptr;
    std::size_t FWalkKeyLimit = 0;
    bool FWalkKeysCutAtLimit = false;  // the limit is the memory's, below a 32nd of the entries
    bool FWalkKeysCut = false;         // WalkKeysCut
    std::vector<uint32_t> FWalkKeyAddresses;
    TChunkedBlocks FWalkKeys;
    // The record pages IndexRoadShare asks about, picked while the table was as FSampleStamp says.
    std::vector<uint32_t> FSamplePages;
    TContentStamp FSampleStamp;
    // The walk's census of the current index's key values (KeyCensus), and that index.
    TKeyCensus FKeyCensus;
    TIndexItem* FCensusIndex = nullptr;
    // Starts the census for Index (Records entries) when its key is one it can take.
    void StartKeyCensus(TIndexItem& Index, std::size_t Records);
    // The records kept, as the walk (or the evaluation of an index answer's candidates) read
    // them, by address (they outlive the keys, so that a filtered walk fetches its matches
    // without reading their pages again), and what proves them current (KeptMatch).
    // Their addresses in the order passed (record i at FMatchRecords.At(i)).
    std::vector<uint32_t> FMatchAddresses;
    std::vector<uint32_t> FMatchOrder;      // positions by address, when the walk's were not
    bool FMatchChecked = false;             // FMatchOrder made (or found not needed)
    TChunkedBlocks FMatchRecords;
    std::size_t FMatchSize = 0;
    std::size_t FMatchLimit = 0;  // the most records kept
    std::size_t FMatchHint = 0;   // the position after the one KeptMatch found last
    // The table's content stamp when the records were kept (TOrqDataSet::ContentStamp).
    TContentStamp FMatchStamp;
    // Starts keeping the records passed, at most Limit of them (on disk only): CKeptMatchBytes
    // in memory, or with Spill an eighth of it and the rest in a spill file.
    void KeepMatches(std::size_t Limit, bool Spill);
    // The position (in the order passed) of the kept record at Address; SIZE_MAX for none.
    std::size_t MatchPosition(uint32_t Address);
    // Appends the record passed to the spill file's next piece; false (the spilling stopped)
    // when the file cannot be made or written.
    bool SpillMatch();
    bool FlushSpillPiece();
    // The ranked record at Address from its segment; null when it is not there.
    const uint8_t* RankedMatch(uint32_t Address);
    // Reads segment Segment of the ranked file into FSegment; false on a read error.
    bool LoadSegment(std::size_t Segment);
    // The spill files encrypt what they hold when the table's data is encrypted.
    bool SpillEncrypted() const;
    // The bytes of a spill file's pieces (one write or read each).
    static constexpr std::size_t CSpillPieceBytes = std::size_t(64) << 10;

    // Records past the memory part, in the order passed (record FMatchRecords.Count() + i at
    // offset i * FMatchSize), the piece not written yet, and whether a record was refused.
    TSpillFile FMatchSpill;
    bool FMatchSpillWanted = false;
    std::vector<uint8_t> FSpillPiece;
    std::size_t FSpilledBytes = 0;
    std::size_t FMatchMemoryLimit = 0;  // the most records kept in memory
    bool FMatchOverflow = false;
    // The ranked records (RankKeptMatches): entries of (rank: 4 bytes, address: 4 bytes, the
    // record), segment s's entries (ranks s * FSegmentSlots up to the next segment's) in a
    // region of their own, FSegmentFill[s] bytes of it written; the rank of each record by its
    // position in the order passed; the segment loaded (slots of address: 4 bytes, record,
    // address 0 for a rank without a record) and the rank after the one served last.
    bool FRanked = false;
    TSpillFile FRankSpill;
    std::vector<uint32_t> FRankOf;
    std::vector<std::size_t> FSegmentFill;
    std::size_t FSegmentSlots = 0;
    std::size_t FRankCount = 0;
    std::unique_ptr<platform::TMemoryChunk> FSegment;
    std::size_t FLoadedSegment = SIZE_MAX;
    std::size_t FRankHint = 0;
};

// A filter evaluator bound to one table.
class TOrqFilterEvaluator : public TOrqBaseFilterEvaluator {
public:
    explicit TOrqFilterEvaluator(TOrqDataSet& Table);
    ~TOrqFilterEvaluator() override;
    TOrqExprDBDataProvider& Provider() { return *FProvider; }
    // The record number of the record at Address in the cursor's current index (its position
    // in cursor order); 0 when the index does not hold it.
    int CursorRecordNo(uint32_t Address);
    // The last evaluation's matches were numbered by the storage walk's key census.
    bool OrderedByKeyCensus() const { return FOrderedByKeyCensus; }

protected:
    // Without a range, a storage walk's result over a unique integer index is put in cursor
    // order from the walk's census of its key values (OrderByKeyCensus); else a result of at
    // least a 32nd of the table by one walk of the index (OrderByIndexWalk); a smaller one by
    // the record numbers of its records
    // (O(k log n)): a record a few entries after the previous one is reached by steps of the
    // tree cursor, any other by a key search. After a storage walk the keys it kept stand for
    // the records (none is read again) and the matches are taken in key order.
    bool OrderMatches(TCompoundList& Matching, bool FromStorageWalk) override;

private:
    // OrderMatches without the kept records' ranking.
    // KeptRanks as OrderByIndexWalk leaves it (empty when it did not order).
    bool PutInCursorOrder(TCompoundList& Matching, bool FromStorageWalk, std::vector<uint32_t>& KeptRanks);
    // Puts Matching (no range on) in cursor order by one walk of the current index's entries,
    // each match taken with its record number as the walk passes it, where a search per match
    // would cost more than the walk. False (Matching unchanged) when an address repeats.
    // KeptRanks := the position in the result (UINT32_MAX for one the index does not hold) of
    // each record the provider kept, in the order kept, when it kept the first of the matches
    // in address order; else empty.
    bool OrderByIndexWalk(TCompoundList& Matching, std::vector<uint32_t>& KeptRanks);
    // Puts a storage walk's Matching (no range on) in cursor order from the walk's census of
    // the current index's key values (TKeyCensus), without reading the index; KeptRanks as
    // OrderByIndexWalk leaves it. False (Matching unchanged) when the census does not hold
    // every record of the index.
    bool OrderByKeyCensus(TCompoundList& Matching, std::vector<uint32_t>& KeptRanks);
    // The record number of Record (a record buffer) in Index; 0 when Index does not hold it.
    static int SearchRecordNo(TIndexItem& Index, const uint8_t* Record);
    // The record number of the entry equal to Index's search key; 0 when there is none.
    static int SearchedRecordNo(TIndexItem& Index);

    std::unique_ptr<TOrqExprDBDataProvider> FProvider;
    std::unique_ptr<TTableList> FTableList;
    std::vector<uint8_t> FRecord;  // CursorRecordNo's record, kept between calls
    bool FOrderedByKeyCensus = false;
};

// One cached filter result.
struct TPreparedFilter {
    std::string FilterText;
    TFilterOptions FilterOptions;
    std::vector<uint32_t> RecordList;
};

// Filter results by filter text (compared without regard to case) and options.
class TPreparedFilters {
public:
    // A new entry for Text and Options (replacing one with the same text and options); its
    // empty record list.
    std::vector<uint32_t>& AddFilter(const std::string& Text, TFilterOptions Options);
    // The position of Text with Options; -1 when absent or its options differ.
    int IndexOf(const std::string& Text, TFilterOptions Options) const;
    std::vector<uint32_t>& GetFilterRecordList(int i) { return FItems.at(size_t(i))->RecordList; }
    int Count() const { return int(FItems.size()); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TPreparedFilter>> FItems;
};

// The cursor's filter manager (see the file comment).
class TFilterMgr : public TBaseFilterMgr {
public:
    TFilterMgr();
    ~TFilterMgr() override;

    bool Active() const override { return FActive; }
    void SetQueryActive(bool Value) override;
    bool QueryActive() const { return FQueryActive; }
    // The result follows the cursor's order (passed to the evaluator as SortedOutput).
    void SetOrdered(bool Value) { FOrdered = Value; }
    void SetExcludeRelopNulls(bool Value) { FExcludeRelopNulls = Value; }
    // Evaluates every row without indexes (to check the index answers against).
    void SetForceFullScan(bool Value) { FForceFullScan = Value; }
    // Which index ranges are listed (TExprOptimizerMgr::SetIndexRoadLimits; Share 0: as the
    // table's pages stand): tests set the limits to exercise the choice on small tables.
    void SetIndexRoadLimits(int MinRecords, int Share) {
        FIndexRoadMinRecords = MinRecords;
        FIndexRoadShare = Share;
    }

    // Evaluates Table's filter text and options under a table read lock; false (and ErrorText)
    // when the text does not parse.
    bool OpenFilter(TOrqDataSet& Table) override;
    // Takes an expression from the query engine (ANDed with the filter text unless
    // Driver.OverwriteExpr); active unless Driver.AssessExprOnly.
    void AssignExpr(TOrqDataSet& Table, TOrqFilterExprDriver& Driver);
    void CloseFilter() override;
    // Evaluates the active filter's expression (the text's, or an assigned one) over the table
    // as it is now.
    void ResetFilter() override;
    void RefreshDataProvider() override;
    int GetBaseRecNo() override;
    bool CheckRecordInFilter(uint32_t RecAddr) override;
    // The evaluation's storage walk's records, while current (TOrqExprDBDataProvider::
    // MatchesCurrent, KeptMatch); null otherwise.
    TOrqExprDBDataProvider* KeptMatches() const override;
    int GetFilterRecordCount() override;
    int GetRecNo(uint32_t RecAddr) override;
    uint32_t MoveBy(uint32_t RecAddr, int Distance) override;
    // Steps through the list itself; the position a walk asks next stays at RecAddr's.
    void ListFrom(uint32_t RecAddr, int Step, int Count, std::vector<uint32_t>& Addresses,
                  std::vector<int>& Numbers) override;
    uint32_t MoveToEnd(bool First) override;
    uint32_t FindFilterRecord(uint32_t RecAddr, TIndexSearchType SearchType) override;
    const TCompoundList* GetCurrentFilterList() override;

    // The current filter; EAssertionFailed "ExprFilter is not assigned" without evaluator.
    const TCompoundList& GetCurrentFilter() const;
    // The cursor-order list the filter was built from (same assertion).
    const TCompoundList& GetMasterList() const;
    TOrqFilterEvaluator* Evaluator() const { return FEvaluator.get(); }
    // Of an active filter whose evaluation deferred its storage walk (a query's result in the
    // order found: TOrqFilterExprDriver::DeferStorageWalk), calls Visit with the address and the
    // bytes of every record that passes, in ascending addresses, as the walk meets them; false
    // (nothing visited) otherwise. The list stays to be made: whatever reads it (every other
    // member here) makes it first, under a read lock of the table, as the evaluation would have;
    // Visit must not read it (making it would start the walk again under the visit).
    bool VisitPendingMatches(const TOrqBaseFilterEvaluator::TMatchVisit& Visit);
    // FindFilterRecord(RecAddr, stGE when Forward, else stLE); 0 for 0.
    uint32_t FindNearest(uint32_t RecAddr, bool Forward);
    TPreparedFilters& PreparedFilters() { return FPreparedFilters; }

private:
    // A new evaluator for Table with this manager's settings.
    void CreateEvaluator(TOrqDataSet& Table, bool SortedOutput);
    // The filter closed and the evaluator given this manager's settings and Table's.
    void ConfigureEvaluator(TOrqDataSet& Table, bool SortedOutput);
    // Rebuilds the address-to-position map of the current filter; drops the master list's.
    void IndexLists();
    // Makes the evaluator's pending list (VisitPendingMatches) and indexes it.
    void ListPending() const;
    // The position of RecAddr in the master list; -1 when absent.
    int MasterPosition(uint32_t RecAddr);
    bool Accepted(uint32_t RecAddr);
    bool InFilter(uint32_t RecAddr) const { return FilterPosition(RecAddr) >= 0; }
    // The position of RecAddr in the current filter list; -1 when absent. A walk asks for the
    // record found last or the one after it: those are tried before the map.
    int FilterPosition(uint32_t RecAddr) const;
    // The record number of RecAddr in cursor order: from the lists, else by a key search.
    int CursorRecNo(uint32_t RecAddr);
    uint32_t InternalFindNearestRecAddr(uint32_t RecAddr, TIndexSearchType SearchType);

    bool FActive = false;
    TPreparedFilters FPreparedFilters;
    bool FOrdered = false;
    bool FQueryActive = false;
    bool FExcludeRelopNulls = false;
    bool FForceFullScan = false;
    int FIndexRoadMinRecords = C_INDEXROADMINRECORDS;
    int FIndexRoadShare = 0;
    TOrqDataSet* FTable = nullptr;
    std::unique_ptr<TOrqFilterEvaluator> FEvaluator;
    // The table's index manager generation when the evaluator was made: the evaluator holds
    // those trees.
    uint32_t FEvaluatorGeneration = 0;
    // The evaluator holds an expression AssignExpr gave (not only the filter text).
    bool FEvaluatorAssigned = false;
    // It was assigned for a table without filter text: another expression may reuse it.
    bool FEvaluatorReusable = false;
    // (address, position) of every address of the current filter, by address, each address once
    // at its first position: a sorted array, 8 bytes a match and one allocation; not made when the
    // filter's list is in address order (FFilterSorted: the list is searched as it is), and made
    // at the first search the hint does not answer when the list holds each address once
    // (FFilterUnique).
    mutable std::vector<std::pair<uint32_t, int>> FFilterPos;
    bool FFilterSorted = false;
    bool FFilterUnique = false;
    mutable size_t FPositionHint = 0;  // the position FilterPosition found last
    // (address, position) of every master-list entry, by address; built when first needed (a
    // record outside the filter), so that opening and walking a filter never pays for it.
    std::vector<std::pair<uint32_t, int>> FMasterPos;
};

}  // namespace ostra
