// orqFilterEvaluator: turning a filter text, or an expression handed over by the query engine,
// into the list of records that satisfy it over one row source (TOrqExprDataProvider).
//
// TOrqBaseFilterEvaluator parses the text as an expression (pre-parser, expression parser with
// field validation), lets the filter optimizer (orqFilterOptimizer.h) answer what the indexes
// can, evaluates the remaining candidate rows one by one (TExprResultListGenerator) and
// delivers the matching records in the row source's order (or, for a query without ordering,
// in the order found). TOrqFilterExprDriver is the parameter object through which the query
// engine hands expressions in and reads the optimizer's assessment back. The dataset layer
// subclasses the evaluator for one table and fills its index list.
//
// States: closed (lists empty) -> Open / AssignExpr -> RecordList valid until Close or the next
// Open / AssignExpr. The expression and the optimizer tree live from Parse to Close. An
// AssignExpr whose driver defers the storage walk (a query's result in the order found, every
// record evaluated) leaves the list pending instead: the walk is started, VisitPendingMatches
// hands each match to the caller as the walk meets it (in address order), and ListNow makes
// the list as Evaluate would; while pending, the lists must not be read (ListPending).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/sql/orqExprEvaluator.h"
#include "engine/sql/orqExprParser.h"
#include "engine/sql/orqFilterOptimizer.h"
#include "engine/sql/orqPreParser.h"
#include "engine/sql/orqTableList.h"
#include "engine/storage/orqCompoundList.h"
#include "host/Exceptions.h"
#include "host/db/DBTypes.h"

namespace ostra {

// The query engine's parameters for handing an expression to a table's filter.
class TOrqFilterExprDriver {
public:
    bool OpenExistingExpr() const { return FOpenExistingExpr; }
    void SetOpenExistingExpr(bool v) { FOpenExistingExpr = v; }
    // Replace the filter text's expression instead of combining with it.
    bool OverwriteExpr() const { return FOverwriteExpr; }
    void SetOverwriteExpr(bool v) { FOverwriteExpr = v; }
    bool ExcludeRelopNulls() const { return FExcludeRelopNulls; }
    void SetExcludeRelopNulls(bool v) { FExcludeRelopNulls = v; }
    // Written by the dataset after an assessment at olNone (the table's record count).
    int MaximalResultSetSize() const { return FMaximalResultSetSize; }
    void SetMaximalResultSetSize(int v) { FMaximalResultSetSize = v; }
    // The field whose limits AssessExpr reports.
    const std::string& LimitFieldName() const { return FLimitFieldName; }
    void SetLimitFieldName(const std::string& v) { FLimitFieldName = v; }
    // The expression to apply (not owned).
    TOrqExpr* FilterExpr() const { return FFilterExpr; }
    void SetFilterExpr(TOrqExpr* v) { FFilterExpr = v; }
    // Outputs of AssessExpr.
    TOrqFilterOptimisationLevel ExprOptimizationLevel() const { return FExprOptimizationLevel; }
    void SetExprOptimizationLevel(TOrqFilterOptimisationLevel v) { FExprOptimizationLevel = v; }
    const Variant& LimitFieldMax() const { return FLimitFieldMax; }
    void SetLimitFieldMax(const Variant& v) { FLimitFieldMax = v; }
    const Variant& LimitFieldMin() const { return FLimitFieldMin; }
    void SetLimitFieldMin(const Variant& v) { FLimitFieldMin = v; }
    // AssignExpr only assesses and builds no record list.
    bool AssessExprOnly() const { return FAssessExprOnly; }
    void SetAssessExprOnly(bool v) { FAssessExprOnly = v; }
    bool LimitsAssessed() const { return FLimitsAssessed; }
    void SetLimitsAssessed(bool v) { FLimitsAssessed = v; }
    bool LimitMinSet() const { return FLimitMinSet; }
    void SetLimitMinSet(bool v) { FLimitMinSet = v; }
    bool LimitMaxSet() const { return FLimitMaxSet; }
    void SetLimitMaxSet(bool v) { FLimitMaxSet = v; }
    // The result follows the row source's order.
    bool EnforceExprOrder() const { return FEnforceExprOrder; }
    void SetEnforceExprOrder(bool v) { FEnforceExprOrder = v; }
    const std::string& OrderIndexName() const { return FOrderIndexName; }
    void SetOrderIndexName(const std::string& v) { FOrderIndexName = v; }
    // The caller will take the matches from VisitPendingMatches: a query's evaluation that walks
    // the records in storage order for a result in the order found lists nothing yet.
    bool DeferStorageWalk() const { return FDeferStorageWalk; }
    void SetDeferStorageWalk(bool v) { FDeferStorageWalk = v; }

private:
    bool FOpenExistingExpr = false;
    bool FOverwriteExpr = false;
    bool FExcludeRelopNulls = false;
    int FMaximalResultSetSize = 0;
    std::string FLimitFieldName;
    TOrqExpr* FFilterExpr = nullptr;
    TOrqFilterOptimisationLevel FExprOptimizationLevel = olNone;
    Variant FLimitFieldMax;
    Variant FLimitFieldMin;
    bool FAssessExprOnly = false;
    bool FLimitsAssessed = false;
    bool FLimitMinSet = false;
    bool FLimitMaxSet = false;
    bool FEnforceExprOrder = false;
    std::string FOrderIndexName;
    bool FDeferStorageWalk = false;
};

// A cache of evaluated filter expressions; nothing is cached yet.
class TOrqFilterExprCache {};

// A filter over one row source (see the file comment).
class TOrqBaseFilterEvaluator {
public:
    TOrqBaseFilterEvaluator();
    virtual ~TOrqBaseFilterEvaluator();
    TOrqBaseFilterEvaluator(const TOrqBaseFilterEvaluator&) = delete;
    TOrqBaseFilterEvaluator& operator=(const TOrqBaseFilterEvaluator&) = delete;

    // Close, the row source's Open, Prepare, and when it parsed, Evaluate. False when the text
    // did not parse (GetErrors says why).
    bool Open();
    // Not active; every list empty; the expression and the optimizer tree dropped.
    void Close();
    // Close, Parse, and when it parsed, Optimize. False when the text did not parse or its
    // tree is deeper than C_MAXFILTEREXPRDEPTH.
    bool Prepare();
    // Parses FilterText as an expression over Tables with the filter options (foCaseInsensitive:
    // case-insensitive matching; without foNoPartialCompare a text ending in "*" matches as a
    // prefix). True when it parsed.
    bool Parse();
    // Simplifies the expression and builds the optimizer tree; false when the tree is too deep.
    bool Optimize();
    // Fills RecordList (see the file comment). EAssertionFailed "The Data provider is not
    // assigned" without row source.
    bool Evaluate();
    // The record list is not made yet (see the file comment).
    bool ListPending() const { return FListPending; }
    // Makes a pending list as Evaluate makes it (nothing when none is pending).
    void ListNow();
    // Of a pending list, calls Visit with the address and the bytes of every record that
    // satisfies the expression, in the order of the storage walk (ascending addresses); the
    // list stays pending (ListNow makes it, walking again). False (nothing visited) when none
    // is pending.
    using TMatchVisit = std::function<void(uint32_t Address, const uint8_t* Record)>;
    bool VisitPendingMatches(const TMatchVisit& Visit);
    // Applies Driver's expression, ANDed (Operator) with the filter text's unless
    // Driver.OverwriteExpr; with Driver.AssessExprOnly only AssessExpr runs. An expression alike
    // in all but its constants' values to the one assigned last (a prepared query's filter with
    // new parameter values) is not cloned and simplified again: see ReassignValues.
    void AssignExpr(TOrqFilterExprDriver& Driver, TOrqExprOperator Operator);
    // The optimizer's level and the limits of Driver.LimitFieldName into Driver; no list.
    bool AssessExpr(TOrqFilterExprDriver& Driver);
    // Why the last parse failed (without line number); empty when it did not.
    std::string GetErrors() const;
    // The parsed expression; with Detach its root first becomes the expression's first node.
    TOrqExpr* GetFilterExpr(bool Detach);
    int GetRecordCount() const { return RecordList().Count(); }
    int GetBaseRecNo() const;

    // The result: (record address, record number) pairs in result order.
    const TCompoundList& RecordList() const {
        Assert(!FListPending, "The filter's record list is not made yet");
        return FRecordList;
    }
    // Whether the result holds each address once by the way it was made (every record of a
    // storage walk); false when it may not, or is not known to.
    bool RecordListUnique() const { return FRecordListUnique; }
    // The row source's records in its order (fetched by Evaluate when needed).
    const TCompoundList& DefaultRecords() const { return FDefaultRecords; }
    TOrqFilterOptimisationLevel OptimisationLevel() const { return FFilterOptimizer->GetBaseOptimisationLevel(); }
    TIndexQueryMgr& IndexQueryMgr() { return *FIndexQueryMgr; }
    TFilterOptimizer& FilterOptimizer() { return *FFilterOptimizer; }

    const std::string& FilterText() const { return FFilterText; }
    void SetFilterText(const std::string& v) { FFilterText = v; }
    TFilterOptions FilterOptions() const { return FFilterOptions; }
    void SetFilterOptions(TFilterOptions v) { FFilterOptions = v; }
    void SetTables(const TTableList* v) { FTables = v; }
    TOrqExprDataProvider* DataProvider() const { return FDataProvider; }
    void SetDataProvider(TOrqExprDataProvider* v) { FDataProvider = v; }
    bool ExcludeRelopNulls() const { return FExcludeRelopNulls; }
    void SetExcludeRelopNulls(bool v) { FExcludeRelopNulls = v; }
    bool QueryActive() const { return FQueryActive; }
    void SetQueryActive(bool v) { FQueryActive = v; }
    bool SortedOutput() const { return FSortedOutput; }
    void SetSortedOutput(bool v) { FSortedOutput = v; }
    bool Active() const { return FActive; }
    void SetActive(bool v) { FActive = v; }
    // Whether Evaluate read the row source's whole list (else the result was put in order
    // without it, and DefaultRecords is empty).
    bool DefaultRecordsFetched() const { return FDefaultRecordsFetched; }
    // Evaluate every row, using no index (the reference the optimizer must agree with).
    bool ForceFullScan() const { return FFilterOptimizer->Mgr().ForceFullScan(); }
    void SetForceFullScan(bool v) { FFilterOptimizer->Mgr().SetForceFullScan(v); }
    // See TExprOptimizerMgr::SetIndexRoadLimits.
    void SetIndexRoadLimits(int MinRecords, int Share) { FFilterOptimizer->Mgr().SetIndexRoadLimits(MinRecords, Share); }

protected:
    // Puts Matching (in any order) into the row source's order, each address with its record
    // number, without listing every record; false (Matching untouched) when the row source
    // cannot, or when listing every record is cheaper. FromStorageWalk: Matching is the result
    // of the row source's storage walk just made (its StorageWalkMatch saw each of them). The
    // base cannot.
    virtual bool OrderMatches(TCompoundList& Matching, bool FromStorageWalk) { return false; }

private:
    // Sets the parser's matching flags and table list from the filter settings.
    void ConfigureParser();
    // The expression of the last AssignExpr (without filter text) takes the constant values of
    // Driver's expression when the two are alike in everything else and the simplification would
    // leave Driver's expression as it is (TakeConstValues in the .cpp); the optimizer tree is
    // built again for the new values. False (and the expression no longer kept) otherwise.
    bool ReassignValues(TOrqFilterExprDriver& Driver);
    // The index lists combined into Matching or Candidates.
    void MergeRecordLists(TCompoundList& Candidates, TCompoundList& Matching);
    void FetchDefaultRecords();

    TCompoundList FDefaultRecords;
    bool FDefaultRecordsFetched = false;
    std::unique_ptr<TOrqPreParser> FPreParser;
    // The empty expression an assigned one starts from: pre-parsed once (its one end token is
    // never consumed), so that assigning again and again makes no new tokens.
    std::unique_ptr<TOrqPreParser> FEmptyPreParser;
    std::unique_ptr<TOrqExprParser> FExprParser;
    std::unique_ptr<TIndexQueryMgr> FIndexQueryMgr;
    std::unique_ptr<TFilterOptimizer> FFilterOptimizer;
    TOrqExprDataProvider* FDataProvider = nullptr;
    TOrqExpr FSavedExpr;  // a copy of the filter text's expression
    bool FExcludeRelopNulls = false;
    bool FActive = false;
    std::string FFilterText;
    TFilterOptions FFilterOptions;
    const TTableList* FTables = nullptr;
    TCompoundList FRecordList;
    // Evaluate's list of matches: the memory of the record list before the last run's, kept.
    TCompoundList FSpareList;
    // Empties List; its memory stays for the next run only while it holds at most
    // CKeptListCapacity entries (a run of a few matches then makes no heap block), so that a
    // filter that ended holds no list of its matches until its table closes.
    static void EmptyList(TCompoundList& List);
    static constexpr std::size_t CKeptListCapacity = 1024;
    bool FRecordListUnique = false;
    // AssignExpr's driver asked for the storage walk to be deferred; the list is pending.
    bool FDeferStorageWalk = false;
    bool FListPending = false;
    bool FPendingWalkTaken = false;  // the walk Evaluate started was visited to its end
    bool FSortedOutput = false;
    bool FQueryActive = false;
    std::string FErrorText;  // a refusal after parsing (too deep)
    // The parser's expression is the last AssignExpr's, simplified, and can take the values of
    // the next (ReassignValues); FExcludeRelopNulls as it was then.
    bool FAssignedExprKept = false;
    bool FKeptExcludeRelopNulls = false;
};

}  // namespace ostra
