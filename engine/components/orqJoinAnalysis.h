// orqJoinAnalysis: how a join provider (orqJoinDataProviderUnit.h) matches the rows of its two
// sides.
//
// When the join provider opens, its TJoinAnalyser turns the join condition into a tree of
// TJoinExprNodes and assesses both sides; its TJoinEvaluator then chooses how the matched side
// is found for each row of the driving side and walks the joined rows:
//   hash join        the condition is made of column = column comparisons between the two
//                    sides under AND and OR (where it is an AND, of such comparisons and other
//                    terms), each pair of columns has compatible join keys (orqJoinKey.h) and
//                    the matched side is one table: each comparison's column on the matched
//                    side is loaded into a hash table once, and each driving row looks its key
//                    up; AND intersects the match lists, OR unites them;
//   index search     the same for one comparison whose matched column leads an index of integer
//                    keys: each driving row searches that index for its key instead (where the
//                    driving side is small beside the matched table, a hash would load the whole
//                    table for a few look-ups);
//   index range      both join columns are indexed (same type, ascending, case-sensitive) and
//                    the inner table's own condition uses no index: the inner cursor gets a range
//                    on its join index from the lowest to the highest outer key (read at the
//                    ends of the outer's join index), and the rows are then matched by one of
//                    the other ways, the hash holding only the range;
//   expression loop  anything else: for each driving row the condition, with the driving row's
//                    values put in, becomes an extra filter of a single-table matched side (the
//                    filter engine decides how, through index range scans where it can); a
//                    matched side that is itself a join is walked and the condition evaluated
//                    per pair.
// The terms of an AND beside the hashed comparisons: those of the matched table alone filter
// the rows the hash loads, those of the driving side alone are checked once per driving row,
// the rest over each pair the hash or the search gives.
//
// Rows. Inner and cross joins yield the matching pairs. A left join also yields each outer row
// without partner once, with the inner side NULL; a right join walks the inner side and does the
// same for it. A full join does the left join's pass, then walks the inner side and yields each
// inner row that matched nothing in the first pass, with the outer side NULL (the first pass
// records the matched rows in a hash set). A union join yields every outer row with the inner
// side NULL, then every inner row with the outer side NULL. Conditions on a NULL-supplying side
// in the join condition keep their meaning: a row of that side that fails them is no partner.
//
// The choice. An inner join of two tables may let either side drive; outer joins drive through
// their preserved side. Among hash and index search, and the sides where they may change, the
// evaluator takes the way that reads least by its estimate: the driving rows walked, the rows a
// hash loads or the searches made, and the joined rows read by their addresses from the matched
// table (cheap while its rows fit in the page cache). So a hash holds the smaller table, whose
// records the look-ups then find in the cache, while the larger one is walked in turn, and a few
// driving rows search a large table's index instead of hashing it.
//
// Internal checks raise EAssertionFailed with the texts given below; 8581 for a logical operator
// other than AND and OR in a hashed condition.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/components/orqJoinDataProviderUnit.h"
#include "engine/components/orqJoinKey.h"
#include "engine/sql/orqFilterOptimizer.h"

namespace ostra {

class TIndexDef;
class TOrqBaseHash;
class TStrings;

// How the matched side is found: the expression loop, the hash, or a search of the matched
// table's index for each driving row (jmtIndexProbe).
enum TJoinModeType : uint8_t { jmtJoinExpr, jmtHashJoin, jmtIndexProbe };

// The single-table provider whose rows drive the walk of Root: each row of Root comes from one
// of its rows, and the rows one of its rows gives do not depend on the rows before it (a table,
// or an inner or left join in its first pass driven by such a provider), so the rows of each of
// its rows come together. Null when there is none.
TOrqNonJoinDataProvider* DrivingSingleProvider(TOrqBaseJoinDataProvider* Root);

// The text of an optimisation level in the plan report: "None", "Partial", "Full".
const char* JoinOptLevelText(TOrqFilterOptimisationLevel Level);

class TJoinExprNodeEvaluator;

// One node of the analyser's tree: a column = column comparison between the two sides, or a
// logical node over such comparisons.
class TJoinExprNode {
public:
    // True when the subtree is made only of hashable comparisons under AND and OR.
    bool SplitOK = false;
    TJoinExprNode* Right = nullptr;
    TJoinExprNode* Left = nullptr;
    // The expression node it stands for (not owned).
    const TOrqExprNode* ExprNode = nullptr;
    // A comparison's providers and their field items (not owned).
    TOrqBaseJoinDataProvider* LeftProvider = nullptr;
    TOrqBaseJoinDataProvider* RightProvider = nullptr;
    TInternalFieldItem* RightSourceField = nullptr;
    TInternalFieldItem* LeftSourceField = nullptr;
    // The node's hash evaluator in hash mode (owned by the join evaluator).
    TJoinExprNodeEvaluator* Evaluator = nullptr;
    // The indexes whose first key field is the comparison's column; null when none.
    const TIndexDef* RightIndexDef = nullptr;
    const TIndexDef* LeftIndexDef = nullptr;
    // The comparison node: a leaf with both providers.
    bool IsComparison() const { return LeftProvider != nullptr; }
};

// What the analysis learned about one side of a comparison.
struct TJoinExprAnalysis {
    bool IndexedJoin = false;
    TOrqFilterOptimisationLevel ExprOptimizationLevel = olNone;
    int32_t MaximalRecordCount = 0;
    bool AnalysisPossible = false;
    TOrqBaseJoinDataProvider* DataProvider = nullptr;
    int32_t SourceFieldNo = -1;
    const TIndexDef* SourceIndexDef = nullptr;
};

// The plan chosen for one open of a join.
class TJoinPlan {
public:
    // Adds the nine report lines: "Outer : " name, "Inner : " name, "Indexed : ", "Outer range
    // on : ", "Outer Expr exists : ", "Outer Expr opt level : ", "Inner range on : ", "Inner Expr
    // exists : ", "Inner Expr opt level : " (Booleans as "True"/"False").
    void DisplayPlan(TStrings& Lines) const;

    bool InnerExprExists = false;
    bool OuterRangeOn = false;
    bool IndexedJoin = false;
    bool InnerRangeOn = false;
    bool OuterExprExists = false;
    std::string OuterProviderName;
    std::string InnerProviderName;
    TOrqFilterOptimisationLevel InnerExprOptLevel = olNone;
    TOrqFilterOptimisationLevel OuterExprOptLevel = olNone;
};

// Turns a join condition into join nodes and assesses both sides.
class TJoinAnalyser {
public:
    TJoinAnalyser();
    ~TJoinAnalyser();
    TJoinAnalyser(const TJoinAnalyser&) = delete;
    TJoinAnalyser& operator=(const TJoinAnalyser&) = delete;

    // The condition := a clone of Root (none for nil).
    void SetJoinExpr(const TOrqExprNode* Root);
    void SetInnerProvider(TOrqBaseJoinDataProvider* Value) { FInnerProvider = Value; }
    void SetOuterProvider(TOrqBaseJoinDataProvider* Value) { FOuterProvider = Value; }
    void SetProvider(TOrqStdJoinDataProvider* Value) { FProvider = Value; }
    void SetJoinType(TOrqJoinType Value) { FJoinType = Value; }
    // Builds the join node tree of the condition (nodes of an earlier build are freed).
    // Comparisons whose columns cannot be matched through join keys (same side on both ends,
    // incompatible types, a column no side knows) become nodes that are not SplitOK. When the
    // condition is an AND whose operands are not all hashable, the root becomes the AND of the
    // hashable ones (SplitOK) and the others go to Remainder; without any hashable operand the
    // root is not SplitOK.
    void CreateAnalyserTree();
    // With a root: the assessment of the root comparison's left and right side. False without
    // root.
    bool AnalyseJoin(TJoinExprAnalysis& Left, TJoinExprAnalysis& Right);
    // A root exists and it is SplitOK.
    bool CanHashJoin() const;
    // The operands of the condition's top-level ANDs that the hash does not take (empty when the
    // hash takes the whole condition): a pair the hash gives is a partner only where they hold.
    const std::vector<const TOrqExprNode*>& Remainder() const { return FRemainder; }
    // The comparisons of the hashable root, left to right.
    void HashComparisons(std::vector<TJoinExprNode*>& Comparisons) const;
    // The inner and the outer provider change roles (the providers keep their places in the
    // join provider and its fields): for an inner join, whose rows do not depend on which side
    // drives.
    void SwapRoles();
    // Frees the nodes; no root.
    void Clear();

    TOrqBaseJoinDataProvider* InnerProvider() const { return FInnerProvider; }
    TOrqBaseJoinDataProvider* OuterProvider() const { return FOuterProvider; }
    TOrqStdJoinDataProvider* Provider() const { return FProvider; }
    TOrqJoinType JoinType() const { return FJoinType; }
    TJoinExprNode* Root() const { return FRoot; }
    const TOrqExprNode* JoinExprRoot() const;
    // Every node, in allocation order.
    const std::vector<std::unique_ptr<TJoinExprNode>>& Nodes() const { return FNodes; }

private:
    TJoinExprNode* InternalParseJoinNode(const TOrqExprNode* Node);
    // A comparison node when both fields resolve to different providers with compatible keys;
    // else null.
    TJoinExprNode* ParseComparison(const TOrqExprNode* Node);
    void InternalCheckNodeSplitOK(TJoinExprNode* Node);
    // The hashable part of the conjunct tree Expr (parsed as Node, null when not a logical
    // node): Node itself when SplitOK, else the AND of the hashable parts of an AND's operands;
    // operands that are neither go to FRemainder. Null when nothing is hashable.
    TJoinExprNode* TakeHashableConjuncts(TJoinExprNode* Node, const TOrqExprNode* Expr);
    void InternalAssessJoinExpr(TOrqBaseJoinDataProvider* Provider, TInternalFieldItem* Field,
                                TJoinExprAnalysis& Analysis, const TIndexDef* IndexDef);

    std::unique_ptr<TOrqExpr> FJoinExpr;
    TOrqBaseJoinDataProvider* FInnerProvider = nullptr;
    TOrqBaseJoinDataProvider* FOuterProvider = nullptr;
    TJoinExprNode* FRoot = nullptr;
    std::vector<std::unique_ptr<TJoinExprNode>> FNodes;
    std::vector<const TOrqExprNode*> FRemainder;  // nodes of FJoinExpr
    TOrqJoinType FJoinType = jtInnerJoin;
    TOrqStdJoinDataProvider* FProvider = nullptr;
};

// The hash side of one comparison: the matched table's column in a hash, and the matches of the
// current driving row's key.
class TJoinExprNodeEvaluator {
public:
    explicit TJoinExprNodeEvaluator(TJoinExprNode* Node);
    ~TJoinExprNodeEvaluator();
    TJoinExprNodeEvaluator(const TJoinExprNodeEvaluator&) = delete;
    TJoinExprNodeEvaluator& operator=(const TJoinExprNodeEvaluator&) = delete;

    // Loads the hash (the flat table for keys of 8 bytes) with the join keys of the column of
    // Provider's side of the node over the rows Provider's bridge reaches, sized from their
    // number. EAssertionFailed "TJoinExprNodeEvaluator - source node is not assigned",
    // "TJoinExprNodeEvaluator - InnerProvider is not assigned", "Hash table SourceFieldName could
    // not be set".
    // With Carry, the provider keeps the read fields' bytes of the rows loaded
    // (TOrqNonJoinDataProvider::CarryRow).
    void Prepare(TOrqNonJoinDataProvider* Provider, bool Carry = false);
    // The match list := the addresses whose key equals Key, sorted; empty for a NULL key.
    void SetSourceKey(const char* Key, int Length, bool IsNull);
    // Reads the driving side's key of the node from the current row and calls SetSourceKey.
    void LoadSourceKeyFromDrivingRow();
    // True when the matched table had no filter at load time or Addr passed it.
    bool CheckRecordInExpr(uint32_t Addr) const;

    TJoinExprNode* Node() const { return FNode; }
    const std::vector<uint32_t>& MatchList() const { return FMatchList; }
    std::vector<uint32_t>& MatchList() { return FMatchList; }
    bool Prepared() const { return FPrepared; }
    // The side of the node that was hashed: true when it is the node's right side.
    bool HashedRight() const { return FHashedRight; }
    // The hash of keys of other lengths than 8 bytes (strings, Booleans); null when the flat
    // table holds the keys.
    const TOrqBaseHash* Hash() const { return FHash.get(); }

private:
    // The flat table from the keys of field FieldNo in Provider's carried rows.
    void BuildTableFromCarriedRows(const TOrqNonJoinDataProvider& Provider, int FieldNo);

    std::unique_ptr<TOrqBaseHash> FHash;
    TJoinKeyTable FTable;     // keys of 8 bytes (JoinKeyFixed)
    bool FTableUsed = false;  // FTable holds the keys, not FHash
    // The provider whose carried rows are kept by this column's key (found by number, FTable
    // empty); null otherwise.
    TOrqNonJoinDataProvider* FByKey = nullptr;
    TJoinExprNode* FNode = nullptr;
    std::vector<uint32_t> FMatchList;
    std::vector<uint32_t> FFilterList;  // sorted
    bool FFilterActive = false;
    bool FPrepared = false;
    bool FHashedRight = true;
    std::string FKey;      // the driving row's key, reused
    TDataHolder FHolder;   // the driving row's raw value, reused
};

// Chooses the plan of a join and walks its rows.
class TJoinEvaluator {
public:
    TJoinEvaluator();
    ~TJoinEvaluator();
    TJoinEvaluator(const TJoinEvaluator&) = delete;
    TJoinEvaluator& operator=(const TJoinEvaluator&) = delete;

    void SetJoinAnalyser(TJoinAnalyser* Value) { FJoinAnalyser = Value; }
    TJoinModeType JoinModeType() const { return FJoinModeType; }
    void SetJoinModeType(TJoinModeType Value) { FJoinModeType = Value; }
    // Analyses the join, chooses the plan (index range, sides by size, hash or expression
    // loop), writes the plan's lines to the engine's trace log and prepares the walk.
    void AnalyseAndOpenJoin();
    // Prepares pass 1: roles by join type, the hash when possible.
    void Prepare();
    // The first / next joined row; false when there are no more.
    bool FirstRecord();
    bool NextRecord();
    // Frees the node evaluators.
    void Clear();

    const TJoinPlan& Plan() const { return FPlan; }
    // The rows the join was expected to give when it chose how to run (for the choice of a join
    // above it).
    double EstimatedRows() const { return FEstimatedRows; }
    // A left (right) join that walks its inner (outer) side and hashes the side it keeps, then
    // walks the kept rows that found no partner (their rows with the other side NULL): its rows
    // do not come from its kept rows in their order.
    bool Reversed() const { return FReversed; }
    int Pass() const { return FPass; }
    // The driving rows the walks stood on since the join was prepared, every pass and every
    // walk started again counted: the work of the walks, which tests weigh against the rows.
    uint64_t DrivingRowsWalked() const { return FDrivingRowsWalked; }
    // The driving rows of those that came from a batched walk of index searches (see
    // BatchedProbeUsable).
    uint64_t BatchedDrivingRows() const { return FBatchedRows; }
    TOrqBaseJoinDataProvider* DrivingProvider() const { return FDrivingProvider; }
    TOrqBaseJoinDataProvider* MatchedProvider() const { return FMatchedProvider; }
    TOrqNonJoinDataProvider* HashedProvider() const { return FHashedProvider; }

private:
    // Pass 1 and its roles: the driving side is the outer one (the inner one for a right join).
    void SetFirstPassRoles();
    void InternalPrepare();
    void InternalPrepareNodeEvaluators();
    // Places the terms of the condition the hash does not take (TJoinAnalyser::Remainder): those
    // of the matched table alone become its filter, those of the driving side alone are checked
    // once per driving row, the rest over each pair.
    void PrepareRemainder();
    // Chooses how the join runs: which side drives (SwapAllowed: an inner join of two tables)
    // and whether the matched side is hashed or searched through its index for each driving
    // row, by the rows each way reads; sets FProbe and FEstimatedRows.
    void ChooseAccess(bool SwapAllowed);
    static double EstimateRows(TOrqBaseJoinDataProvider* Provider);
    // The table under Provider whose rows are the statement's groups; null when none.
    static TOrqNonJoinDataProvider* GroupingTable(TOrqBaseJoinDataProvider* Provider);
    // True when the root comparison can search Matched's index with the value of a driving row.
    bool ProbeUsable(TOrqBaseJoinDataProvider* Driving, TOrqNonJoinDataProvider* Matched);
    // Sets up the index search of the matched side; false when it cannot take it.
    bool PrepareProbe();
    // The master list := the matched records whose key equals the current driving row's.
    void ProbeDrivingRow();
    // Batched index searches (orqJoinProbeBatch.cpp): an index search of each driving row
    // walked in storage order reads its leaf at random, one read from the file each where the
    // index outgrows the page cache. The batched walk reads the driving rows ahead, a batch at a
    // time (each kept by its address, read again when given), searches the matched index for
    // their keys in ascending order, so that neighbouring keys find their leaf in the cache,
    // and gives the rows back in the walk's order, each with its matches. True when the walk
    // may run so: an inner join searching its matched index, driven by one table in
    // storage-order steps whose integer column the search takes.
    bool BatchedProbeUsable();
    // The next driving row of the batched walk (the first when Restart) made current, its
    // matches in the master list; false when the driving rows are over.
    bool NextBatchedDrivingRow(bool Restart);
    // Reads the next batch of driving rows (from the first when Restart) and searches their
    // keys.
    void FillProbeBatch(bool Restart);
    // The index range mode's inner range from the ends of the outer's join index.
    void SetInnerProviderRange(const TJoinExprAnalysis& Inner, const TJoinExprAnalysis& Outer);
    // Builds the master match list of the current driving row (hash mode).
    void InternalGetNextMatchList();
    // The combined list of a logical node from its children's lists (AND intersects, OR
    // unites); 8581 for another operator.
    void InternalCombineRecordLists(TJoinExprNode* Node);
    // Prepares the matching of the current driving row.
    bool UpdateInnerProviderCursor();
    // The next partner of the current driving row, or its NULL row; false when none is left.
    bool NextMatch();
    bool NextHashMatch();
    bool NextLoopMatch();
    // Evaluates the join condition over the current pair (expression loop over a join).
    bool PairMatches();
    // A NULL row for the current driving row when it found no partner and the join keeps it.
    bool NullRowDue() const;
    // Starts pass 2 of a full or union join; false when the walk is over.
    bool CheckNextPass();
    // Full joins and reversed left joins record the rows matched in pass 1.
    bool RecordsMatches() const;
    // Pass 1 of a full join records the matched row; pass 2 rejects a recorded driving row.
    void CheckAddRecID();
    bool CheckPassRecID();
    // The next joined row, from the first driving row when Restart.
    bool Walk(bool Restart);

    TJoinAnalyser* FJoinAnalyser = nullptr;
    TJoinPlan FPlan;
    int32_t FMatchPosition = -1;
    std::vector<std::unique_ptr<TJoinExprNodeEvaluator>> FNodeEvaluators;
    TOrqNonJoinDataProvider* FHashedProvider = nullptr;
    TOrqBaseJoinDataProvider* FMatchedProvider = nullptr;
    TOrqBaseJoinDataProvider* FDrivingProvider = nullptr;
    TJoinModeType FJoinModeType = jmtJoinExpr;
    int FPass = 1;
    uint64_t FDrivingRowsWalked = 0;
    // The access choice: search the matched table's index; the estimate of the joined rows;
    // the side of the root comparison the probe searches.
    bool FProbe = false;
    bool FReversed = false;
    double FEstimatedRows = 0;
    bool FProbeMatchedRight = true;
    // The batched walk's rows read ahead: their addresses, their ranks (StepRank) where the steps
    // give any, each row's range of matches in Addresses, the next row to give, the rows a batch
    // may hold (it grows from a few rows to what its bytes allow) and whether the driving walk is
    // over. About 16 bytes a row and 4 a match (orqJoinProbeBatch.cpp).
    struct TProbeBatch {
        std::vector<uint32_t> Rows;
        std::vector<uint32_t> Ranks;
        // Until its search a row waiting for the sorted searches holds its key (offset to be
        // unsigned) in first.
        std::vector<std::pair<uint32_t, uint32_t>> Matches;
        std::vector<uint32_t> Addresses;
        std::vector<uint32_t> Waiting;  // the rows whose searches are sorted, in key order once sorted
        size_t Count = 0;
        size_t Next = 0;
        size_t Limit = 0;
        bool Ended = false;
        void Clear();
    };
    bool FBatched = false;
    TProbeBatch FBatch;
    // The driving rows the batched walk made current (tests).
    uint64_t FBatchedRows = 0;
    // Full join: the matched rows of pass 1 (their CurrentRecordIDAsString).
    std::unordered_set<std::string> FMatchedRecords;
    // The driving side stands on a row whose partners are being walked; that row found a
    // partner; its NULL row was delivered; the matched side was moved to its first row.
    bool FDrivingPositioned = false;
    bool FDrivingMatched = false;
    bool FNullRowDelivered = false;
    bool FMatchedPositioned = false;
    // The master match list of the current driving row and the lists of logical nodes (hash
    // mode).
    std::vector<uint32_t> FMasterList;
    std::unordered_map<const TJoinExprNode*, std::vector<uint32_t>> FCombined;
    // The condition over a pair, for a matched side that is a join (expression loop).
    std::unique_ptr<TExprEvaluator> FPairEvaluator;
    // Terms of the condition beside the hash, evaluated over the join provider's current row:
    // true when there is none.
    struct TCheck {
        std::unique_ptr<TOrqExpr> Expr;
        std::unique_ptr<TExprEvaluator> Evaluator;
        void Prepare(TOrqStdJoinDataProvider* Provider);
        bool Holds();
        void Clear();
    };
    TCheck FDrivingCheck;  // the driving side's own terms
    TCheck FPairCheck;     // terms over both sides
};

}  // namespace ostra
