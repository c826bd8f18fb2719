// orqFilterOptimizer: answering a filter or WHERE condition from a table's indexes before any
// row is read.
//
// TFilterOptimizer (the facade) over TExprOptimizerMgr works in four steps on a parsed
// expression (orqExprTree.h):
//   1. OptimizeExprTree simplifies the tree in place: constant folding, date texts read as
//      dates, case folding of string constants for case-insensitive matching, the partial-match
//      marker "*" of string constants, CURRENT_DATE and its kin, and an OR of two opposite
//      ranges on one field that covers every value (A > 5 OR A < 10) becomes TRUE.
//   2. CreateOptimizerTree mirrors every comparison and logical node with an optimizer node
//      that says whether an index answers it (TOrqFilterOptimisationLevel): olFull (the index
//      list is the answer), olPartial (the list holds every row that can match; rows are still
//      evaluated) or olNone (every row must be evaluated). Fixed nodes (nrFixedTrue,
//      nrFixedFalse) are conditions known without reading a row.
//   3. PrepareRecordLists turns each index-answerable node into a list of (record address,
//      record number) pairs by range scans of the index whose first key field is the compared
//      field (TIndexDataInterface).
//   4. CombineRecordLists merges the lists bottom-up: AND intersects, OR unites (no address
//      twice). A fixed-true node stands for every record, a fixed-false one for none.
// Before step 3 of an evaluation, ChooseIndexRoads counts what each index range would list
// (from the index's record numbers, without listing it) and leaves to the rows every range that
// would list more than a share of the table, the share the row source gives for the table as it
// stands (TOrqExprDataProvider::IndexRoadShare): each record a list names is read from a
// scattered page and numbered in the cursor's order, where the walk of every record reads its
// pages in order and evaluates each record. Where those pages are read from the file, a listed
// record costs about a thousand walked ones (C_INDEXROADSHARE; a few dozen where the rows are
// taken in the order found and not numbered, C_INDEXROADFOUNDSHARE); where the page cache holds
// them, a listed record is a lookup and a key search (or a step of the cursor's index), and a
// list of up to an eighth of the table costs less than the walk (C_INDEXROADWARMSHARE). An AND
// is then answered from its narrow sides, and an expression with no narrow answer by a walk
// of every record. The answer is the same either way (rows decide what no list answers).
//
// Which conditions use an index (F a field that is the first key field of an index whose
// case-insensitivity equals the condition's, c a constant that the key can hold, or any number
// against an integer or Boolean key: a fraction or a number beyond the key's range compares as
// the whole number next to it within the range, or as every key value, or as none):
//   F = c, F <> c, F < c, F <= c, F > c, F >= c, F BETWEEN a AND b, F IN (c1, ...),
//   F IS NULL, F IS NOT NULL                                               olFull
//   F LIKE 'ab%' (a prefix of at least one character before the first wildcard; an escaped
//   wildcard with a constant ESCAPE character belongs to the prefix: 'a!%b%' ESCAPE '!'),
//   comparisons with a partial-match constant ('ab*')                       olPartial
//   AND: olFull when both sides are; olPartial when one side is above olNone.
//   OR: olFull when both sides are; olNone when either is; olPartial otherwise.
//   NOT, NOT IN, NOT LIKE, fields compared with fields or functions:          olNone
// Index lists keep every null rule of row evaluation: without ExcludeRelopNulls a null value
// is lower than every value (F < c and F <> c list null keys), with it no comparison lists a
// null key. Ranges end where the collation says the compared value or prefix ends, never at a
// guessed "highest character".
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/orqExprTree.h"
#include "engine/sql/orqOpEvaluator.h"
#include "engine/storage/orqCommon.h"
#include "engine/storage/orqCompoundList.h"
#include "engine/storage/orqSearchKey.h"
#include "host/Variant.h"

namespace ostra {

class TBTree;
class TKeyFields;
class TStrings;

// The deepest expression tree a filter may have once long AND and OR chains are balanced;
// deeper ones are refused rather than evaluated (the row evaluation recurses).
inline constexpr int C_MAXFILTEREXPRDEPTH = 1000;
// An index range is listed only while it lists at most a share of the table's records; a wider
// one is left to the rows (ChooseIndexRoads). The share where every record a list names is read
// from the file (C_INDEXROADSHARE-th) and where the page cache holds them all
// (C_INDEXROADWARMSHARE-th); the row source places a table between the two. A list whose rows
// are taken in the order found (a query's, C_INDEXROADFOUNDSHARE-th where read from the file)
// numbers none of them in the cursor's order: each listed record is one read of a page the
// system mostly holds, against a walk that reads and evaluates every record. Measured on an
// orders table of 100,000 and of 1,000,000 rows, "CUST <= k" read from the file: the list at 1 %
// of the rows 2.8 against 6.7 ms and 19 against 52, at 4 % 6.2 against 6.8 and 53 against 61.
inline constexpr int C_INDEXROADSHARE = 1024;
inline constexpr int C_INDEXROADFOUNDSHARE = 32;
inline constexpr int C_INDEXROADWARMSHARE = 8;
// Tables of fewer records answer every condition an index can from the index (the choice would
// save nothing worth the counting searches).
inline constexpr int C_INDEXROADMINRECORDS = 4096;

// What an optimizer node knows about its condition without reading a row.
enum TNodeResultType : uint8_t { nrNone, nrFixedFalse, nrFixedTrue, nrDynamic };

// Range scans on the first key field of one index.
class TIndexDataInterface {
public:
    TIndexDataInterface(const std::string& IndexName, TBTree* BTree);

    // The search type of a relational operator on a key field (mirrored for a descending
    // field, except for =, <> and IN); another operator raises 8581 "Unexpected seek type in
    // Internal Find".
    static TIndexSearchType MapRelOpToSearchType(TOrqExprOperator Operator, bool Descending);
    // Appends, in key order, the records whose first key field satisfies "field Operator
    // Value" (oeoISBLANK, oeoNOTBLANK, oeoEQ, oeoNE, oeoGT, oeoLT, oeoGE, oeoLE, oeoLIKE,
    // oeoIN). With Partial, Value is a prefix: every key that starts with it is listed (for
    // oeoLIKE Value is the fixed text the pattern starts with, LikePatternPrefix), together
    // with keys that only the row evaluation can tell apart. Null keys follow the rules of the
    // file comment.
    void GetRecordList(TOrqExprOperator Operator, const Variant& Value, TCompoundList& List, bool Partial);
    // The address of the record whose key equals Value, a value the key holds (CanHoldValue),
    // in an index of one key field (no hidden record number after the key: its keys are
    // unique), from one search; 0 when there is none. ListEqual's answer without the list.
    uint32_t FindUniqueKey(const Variant& Value);
    // Appends, in key order, the records whose first key field lies between Low and High, both
    // included (Operator is oeoGE).
    void GetBetweenRecordList(TOrqExprOperator Operator, const Variant& Low, TCompoundList& List,
                              const Variant& High);
    // While a TCounting of this index lives, GetRecordList and GetBetweenRecordList list
    // nothing and add the number of entries they would list to Count instead (two searches a
    // range, the entries between told by their record numbers).
    class TCounting {
    public:
        TCounting(TIndexDataInterface& Index, int64_t& Count) : FIndex(Index) { FIndex.FCount = &Count; }
        ~TCounting() { FIndex.FCount = nullptr; }
        TCounting(const TCounting&) = delete;
        TCounting& operator=(const TCounting&) = delete;

    private:
        TIndexDataInterface& FIndex;
    };
    // While a TUnnumbered of this index lives, GetRecordList lists the records without their
    // record numbers (each listed as 0): a join's probe, which reads only the addresses, is
    // spared the count of the entries before the run.
    class TUnnumbered {
    public:
        explicit TUnnumbered(TIndexDataInterface& Index) : FIndex(Index) { FIndex.FUnnumbered = true; }
        ~TUnnumbered() { FIndex.FUnnumbered = false; }
        TUnnumbered(const TUnnumbered&) = delete;
        TUnnumbered& operator=(const TUnnumbered&) = delete;

    private:
        TIndexDataInterface& FIndex;
    };
    // Whether a key of this index can hold Value exactly (type conversion without loss; a text
    // no longer than the key field).
    bool CanHoldValue(const Variant& Value) const;
    // Whether the index answers a comparison of its first key field with Value: a value a key
    // holds, or a number (not a NaN) that an integer or Boolean key cannot hold, a fraction or a
    // number beyond the key's range, which compares with the keys as the whole numbers next to
    // it do (GetRecordList, GetBetweenRecordList). Conditions with other constants are
    // evaluated per row.
    bool CanCompareValue(const Variant& Value) const;
    // The first key field's type and direction.
    TFieldType KeyType() const;
    bool Descending() const;

    TBTree* BTree() const { return FBTree; }
    const std::string& IndexName() const { return FIndexName; }
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int Value) { FItemIndex = Value; }
    // Comparisons list no null key (the rows would evaluate to unknown).
    bool ExcludeRelopNulls() const { return FExcludeRelopNulls; }
    void SetExcludeRelopNulls(bool Value) { FExcludeRelopNulls = Value; }

private:
    // One end of a key range; Value may be Null (null keys sort first in an ascending field).
    struct TBound {
        bool Has = false;
        Variant Value;
        bool Inclusive = true;
    };
    // Appends the keys from Low to High in value order, listed in key order.
    void ListRange(const TBound& Low, const TBound& High, bool ExcludeNulls, TCompoundList& List);
    // Appends the keys whose first field equals Value (not null), in key order: ListRange from
    // Value to Value with one search.
    void ListEqual(const Variant& Value, TCompoundList& List);
    // The least text above every text that starts with Prefix, in this index's collation and
    // field size.
    std::string PrefixUpperBound(const std::string& Prefix) const;
    // What "key Operator Number" means for an integer or Boolean key when no key holds Number
    // (Operator one of =, <>, <, <=, >, >=, IN): wnNone when no key value satisfies it, wnAll
    // when every key value does, else wnBound with Operator and Bound set to the same
    // comparison with a value the key holds (<= for < and <=, >= for > and >=). Null keys are
    // not key values: the caller applies the null rules.
    enum TWholeNumberCase { wnNone, wnAll, wnBound };
    TWholeNumberCase WholeNumberBound(TOrqExprOperator& Operator, double Number, Variant& Bound) const;
    // Whether Value is a number that the key, of an integer or Boolean type, cannot hold.
    bool IsNumberOutsideKey(const Variant& Value) const;

    std::string FIndexName;
    TBTree* FBTree;
    int FItemIndex = 0;
    bool FExcludeRelopNulls = false;
    int64_t* FCount = nullptr;  // TCounting
    bool FUnnumbered = false;   // TUnnumbered
};

// One index offered to the optimizer.
struct TIndexQueryItem {
    const TKeyFields* KeyFields = nullptr;  // not owned
    std::string IndexName;
    std::unique_ptr<TIndexDataInterface> IndexInterface;
};

// The indexes offered to the optimizer, in the table's index order.
class TIndexQueryMgr {
public:
    // Adds an index over BTree (its key fields are the tree's).
    TIndexQueryItem& Add(const std::string& IndexName, TBTree* BTree);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    TIndexQueryItem& Items(int i) { return *FItems.at(static_cast<size_t>(i)); }
    // The first index whose leading key fields carry Names in order (whole names, ignoring
    // case), whose string key fields among them match CaseInsensitive; null when none.
    TIndexQueryItem* FindIndexForFields(const std::vector<std::string>& Names, bool CaseInsensitive);
    // Every index interface's ExcludeRelopNulls := Value.
    void SetExcludeRelopNulls(bool Value);

private:
    std::vector<std::unique_ptr<TIndexQueryItem>> FItems;
};

// One node of the optimizer tree: what the indexes know about one expression node.
struct TExprOptimizerNode {
    TExprOptimizerNode* Left = nullptr;
    TExprOptimizerNode* Right = nullptr;
    const TOrqExprNode* ExprNode = nullptr;
    TIndexDataInterface* IndexInterface = nullptr;  // the index answering it; none above leaves
    TNodeResultType NodeResultType = nrDynamic;
    TOrqFilterOptimisationLevel OptimisationLevel = olNone;
    // What the index could answer, as the tree was built: ChooseIndexRoads takes a leaf's
    // index and level from here, or leaves it to the rows.
    TIndexDataInterface* OfferedIndex = nullptr;
    TOrqFilterOptimisationLevel OfferedLevel = olNone;
    TCompoundList RecordList;  // the node's records (every record for nrFixedTrue)
};

// The value range a condition imposes on one field.
struct TExprFieldLimits {
    std::string FieldName;
    bool Assessed = false;
    Variant Min, Max;
    bool MinSet = false, MaxSet = false;
};

// Builds and evaluates the optimizer tree of one expression.
class TExprOptimizerMgr {
public:
    TExprOptimizerMgr();
    ~TExprOptimizerMgr();
    TExprOptimizerMgr(const TExprOptimizerMgr&) = delete;
    TExprOptimizerMgr& operator=(const TExprOptimizerMgr&) = delete;

    // Simplifies the tree under Root in place (step 1 of the file comment).
    void OptimizeExprTree(TOrqExprNode* Root);
    // Frees any previous optimizer tree and builds the one of Root (step 2).
    void CreateOptimizerTree(const TOrqExprNode* Root);
    // Decides, before PrepareRecordLists, which index answers are worth listing: a leaf whose
    // range would list more than a Share()-th of its index's records is left to the rows
    // (olNone), the others answer as built, and the levels above them are worked out again.
    // Share is asked once, when a range is counted (the limits set by SetIndexRoadLimits take
    // its place; 0 or less: C_INDEXROADSHARE). Nothing changes over tables of fewer than
    // C_INDEXROADMINRECORDS records. Each call starts from the tree as built (the table, and what
    // the page cache holds of it, may have changed since the last).
    void ChooseIndexRoads(const std::function<int()>& Share);
    // Fills the record lists of the index-answerable nodes (step 3); nothing at olNone.
    void PrepareRecordLists();
    // Combines the lists bottom-up into the root's list (step 4). A fixed-true root's list is
    // AllRecords.
    void CombineRecordLists(const TCompoundList& AllRecords);
    // Whether the root is fixed true: every record is an answer (its list needs AllRecords).
    bool RootIsFixedTrue() const;
    void AssessExprFieldLimits(TExprFieldLimits& Limits) const;
    // One line per node with an index, in pre-order: the operator's debug name, with the index
    // interface as the object.
    void ListIndexRequests(TStrings& Strings) const;
    int GetNodeCount() const { return static_cast<int>(FNodes.size()); }
    // The number of records in the root's list; EAssertionFailed "Assertion failure" without root.
    int GetResultSetCount() const;
    // Frees the optimizer tree (and one set aside).
    void Clear();
    // Sets the tree aside for TakeKeptTree instead of freeing it (nothing without a tree).
    void SetAside();
    // Takes the tree set aside back when it was built from Root and each of its nodes would be
    // built again the same with the constants' present values (a prepared statement run with
    // new parameters); false otherwise, with the tree set aside freed. Its nodes hold no lists.
    bool TakeKeptTree(const TOrqExprNode* Root);
    // The number of levels of the tree under Root (operands and Args included); 0 for none.
    static int ExprTreeDepth(const TOrqExprNode* Root);

    TExprOptimizerNode* Root() const { return FRoot; }
    TIndexQueryMgr* IndexQueryMgr() const { return FIndexQueryMgr; }
    void SetIndexQueryMgr(TIndexQueryMgr* Value) { FIndexQueryMgr = Value; }
    // Row evaluation treats comparisons with nulls as unknown; the lists follow.
    bool ExcludeRelopNulls() const { return FExcludeRelopNulls; }
    void SetExcludeRelopNulls(bool Value) { FExcludeRelopNulls = Value; }
    // No index is used: every node stays at olNone (a full scan), for checks and diagnostics.
    bool ForceFullScan() const { return FForceFullScan; }
    void SetForceFullScan(bool Value) { FForceFullScan = Value; }
    // The least record count at which ChooseIndexRoads leaves wide ranges to the rows
    // (C_INDEXROADMINRECORDS), and the share of the records a listed range may hold at most
    // (1 / Share; 0: the share ChooseIndexRoads is given); tests set them to exercise the
    // choice on small tables.
    void SetIndexRoadLimits(int MinRecords, int Share) {
        FIndexRoadMinRecords = MinRecords;
        FIndexRoadShare = Share;
    }

private:
    void OptimizeExprNode(TOrqExprNode* Node, int Depth);
    void CheckForRedundantNodes(TOrqExprNode* Node);
    TExprOptimizerNode* InternalCreateOptimizerNode(const TOrqExprNode* Node, int Depth);
    void InternalCreateBinaryOptimizerNode(TExprOptimizerNode* Node);
    void InternalCreateUnaryOptimizerNode(TExprOptimizerNode* Node);
    void CombineLevels(TExprOptimizerNode* Node);
    // Lists (or, under a TCounting of its index, counts) what Node's index answers: a BETWEEN
    // (IsIndexedBetween) as one range, an IN each distinct value once, any other leaf its range.
    void ListNode(TExprOptimizerNode* Node, TCompoundList& List);
    // Whether Node is a BETWEEN whose two bounds one index answers (listed as one range).
    static bool IsIndexedBetween(const TExprOptimizerNode* Node);
    void CombineNode(TExprOptimizerNode* Node, const TCompoundList& AllRecords);
    // The index whose first key field is FieldName with that case-insensitivity; null when none.
    TIndexDataInterface* MatchFieldsToIndex(const std::string& FieldName, bool CaseInsensitive) const;

    bool KeptNodeHolds(const TExprOptimizerNode& Node) const;

    std::vector<std::unique_ptr<TExprOptimizerNode>> FNodes;
    TExprOptimizerNode* FRoot = nullptr;
    // The nodes still to list (PrepareRecordLists), its memory kept from run to run.
    std::vector<TExprOptimizerNode*> FListStack;
    std::vector<std::unique_ptr<TExprOptimizerNode>> FKeptNodes;  // SetAside
    TExprOptimizerNode* FKeptRoot = nullptr;
    TIndexQueryMgr* FIndexQueryMgr = nullptr;
    bool FExcludeRelopNulls = false;
    bool FForceFullScan = false;
    int FIndexRoadMinRecords = C_INDEXROADMINRECORDS;
    int FIndexRoadShare = 0;
    TOrqOpEvaluator FOpEvaluator;
};

// The optimizer's facade for the filter evaluator.
class TFilterOptimizer {
public:
    explicit TFilterOptimizer(TIndexQueryMgr* IndexQueryMgr);

    void SetExprRoot(TOrqExprNode* Root) { FExprRoot = Root; }
    TOrqExprNode* ExprRoot() const { return FExprRoot; }
    // Simplifies the expression and builds the optimizer tree; false (and no tree) when the
    // simplified tree is deeper than C_MAXFILTEREXPRDEPTH.
    bool AnalyzeExpr();
    // Builds the optimizer tree of the expression as it stands, without simplifying it: for an
    // expression analysed before whose constants took new values that the simplification would
    // leave as they are. The tree set aside at the last Clear(true) is taken back when the new
    // values would build it the same (TExprOptimizerMgr::TakeKeptTree).
    void RebuildTree();
    // The record lists of the index-answerable nodes; EAssertionFailed "Expr root is not
    // assigned" without expression.
    void PrepareResultLists();
    // Leaves the index ranges too wide to be worth listing to the rows (see
    // TExprOptimizerMgr::ChooseIndexRoads); nothing without a tree.
    void ChooseIndexRoads(const std::function<int()>& Share) { FMgr.ChooseIndexRoads(Share); }
    void CombineResultLists(const TCompoundList& AllRecords) { FMgr.CombineRecordLists(AllRecords); }
    // The root's level; olNone without root.
    TOrqFilterOptimisationLevel GetBaseOptimisationLevel() const;
    // The root's list; null without root.
    const TCompoundList* GetResultSetList() const;
    int GetResultSetCount() const { return FMgr.GetResultSetCount(); }
    bool RootIsFixedTrue() const { return FMgr.RootIsFixedTrue(); }
    bool AssessExprFieldLimits(TExprFieldLimits& Limits) const;
    // Frees the tree, or sets it aside for RebuildTree with KeepTree (the expression stays).
    void Clear(bool KeepTree = false) {
        if (KeepTree)
            FMgr.SetAside();
        else
            FMgr.Clear();
    }
    TExprOptimizerMgr& Mgr() { return FMgr; }

private:
    TIndexQueryMgr* FIndexQueryMgr;
    TOrqExprNode* FExprRoot = nullptr;
    TExprOptimizerMgr FMgr;
};

}  // namespace ostra
