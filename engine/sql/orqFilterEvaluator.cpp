// orqFilterEvaluator: parsing, optimising and evaluating one filter over a row source.
#include "engine/sql/orqFilterEvaluator.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>
#include <unordered_set>

#include "engine/storage/orqLogger.h"
#include "host/Exceptions.h"

namespace ostra {

namespace {

// Orders pairs by record address (reading rows in storage order), pairs of one address in the
// order given; a list already in that order is left as it is. A radix sort of the positions by
// the address bytes (stable): an index answer lists many thousands, and the positions take 4
// bytes each where a sort of the pairs moves 8.
void SortByAddress(TCompoundList& List) {
    const std::vector<uint32_t>& addresses = List.List1();
    if (List.List1Sorted() || std::is_sorted(addresses.begin(), addresses.end())) return;
    std::vector<uint32_t> order(addresses.size()), other(addresses.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
    for (int shift = 0; shift < 32; shift += 8) {
        std::size_t starts[257] = {};
        for (const uint32_t address : addresses) ++starts[((address >> shift) & 255) + 1];
        if (starts[((addresses[0] >> shift) & 255) + 1] == addresses.size()) continue;
        for (int b = 1; b <= 256; ++b) starts[b] += starts[b - 1];
        for (const uint32_t p : order) other[starts[(addresses[p] >> shift) & 255]++] = p;
        order.swap(other);
    }
    std::vector<uint32_t>().swap(other);
    TCompoundList sorted;
    sorted.Reserve(int(order.size()));
    for (const uint32_t p : order) sorted.Add(addresses[p], List.List2()[p]);
    List = std::move(sorted);
}

// The most leaves an expression may have to take new values in place: fewer than the chains the
// simplification rebalances (more than 16 operands).
constexpr int C_KEPTEXPRLEAVES = 16;

bool IsCharacterType(TFieldType T) { return T == ftString || T == ftWideString || T == ftFixedChar; }

// Whether the simplification (TExprOptimizerMgr::OptimizeExprTree) leaves the constant Node as
// it is with its present value: not CURRENT_DATE and its kin (read at every simplification),
// no date text (read as a date), no text folded or cut for case-insensitive or partial matching.
bool ConstStaysAsIs(const TOrqExprNode& Node) {
    if (Node.Operator() == oeoFUNC2) return false;
    const bool text = VarType(Node.Data()) == varString;
    const TFieldType type = Node.DataType();
    if (text && (type == ftDate || type == ftTime || type == ftDateTime)) return false;
    return !(text && IsCharacterType(type) && (Node.CaseInsensitiveMatch() || Node.PartialMatch()));
}

// Target (a node of the expression that Source's earlier values were assigned and simplified
// into) takes Source's constant values, when the two trees are alike in everything but those
// values and the simplification would leave Source's tree as it is (so the simplified
// expression of Source is Target with the new values): ANDs, ORs (only while comparisons with
// nulls are unknown, as the rewrite of two covering ranges needs them known), comparisons not
// between two constants, fields and constants that stay as they are (ConstStaysAsIs). False
// otherwise; Target may then hold some of the new values.
bool TakeConstValues(const TOrqExprNode* Source, TOrqExprNode* Target, bool ExcludeRelopNulls, int Depth,
                     int& Leaves) {
    if (Source == nullptr || Target == nullptr) return Source == Target;
    if (Depth > 2 * C_KEPTEXPRLEAVES) return false;
    if (Source->Kind() != Target->Kind() || Source->Operator() != Target->Operator() ||
        Source->ScopeKind() != Target->ScopeKind() || Source->DataType() != Target->DataType() ||
        Source->DataSize() != Target->DataSize() || Source->ParserToken().Token() != Target->ParserToken().Token() ||
        Source->CaseInsensitiveMatch() != Target->CaseInsensitiveMatch() ||
        Source->PartialMatch() != Target->PartialMatch() || Source->PartialLength() != Target->PartialLength() ||
        !Source->Args().empty() || !Target->Args().empty() || Source->TokenArgs() != Target->TokenArgs() ||
        Source->ExprNodeDataProvider() != nullptr || Target->ExprNodeDataProvider() != nullptr ||
        Source->Tables().Count() != Target->Tables().Count())
        return false;
    for (int i = 0; i < Source->Tables().Count(); ++i)
        if (Source->Tables().Items(i)->TableName() != Target->Tables().Items(i)->TableName()) return false;
    const TOrqExprNode* left = Source->Left();
    const TOrqExprNode* right = Source->Right();
    switch (Source->Kind()) {
        case enkField: {
            if (left != nullptr || right != nullptr || VarType(Source->Data()) != VarType(Target->Data())) return false;
            // A field node names its field by text: compared in place.
            const std::string* sourceName = Source->Data().StringValue();
            const std::string* targetName = Target->Data().StringValue();
            if (sourceName != nullptr && targetName != nullptr ? *sourceName != *targetName
                                                               : VarToStr(Source->Data()) != VarToStr(Target->Data()))
                return false;
            return ++Leaves <= C_KEPTEXPRLEAVES;
        }
        case enkConst:
            if (left != nullptr || right != nullptr || !ConstStaysAsIs(*Source)) return false;
            Target->SetData(Source->Data());
            return ++Leaves <= C_KEPTEXPRLEAVES;
        case enkLogicalOperator:
            if (Source->Operator() != oeoAND && (Source->Operator() != oeoOR || !ExcludeRelopNulls)) return false;
            break;
        case enkRelOperator:
            if (left == nullptr || right == nullptr || (left->Kind() == enkConst && right->Kind() == enkConst))
                return false;
            break;
        default:
            return false;
    }
    if (left == nullptr || right == nullptr) return false;
    return TakeConstValues(left, Target->Left(), ExcludeRelopNulls, Depth + 1, Leaves) &&
           TakeConstValues(right, Target->Right(), ExcludeRelopNulls, Depth + 1, Leaves);
}

}  // namespace

TOrqBaseFilterEvaluator::TOrqBaseFilterEvaluator()
    : FPreParser(std::make_unique<TOrqPreParser>()),
      FExprParser(std::make_unique<TOrqExprParser>()),
      FIndexQueryMgr(std::make_unique<TIndexQueryMgr>()),
      FFilterOptimizer(std::make_unique<TFilterOptimizer>(FIndexQueryMgr.get())) {
    FExprParser->SetValidateFields(true);
}

TOrqBaseFilterEvaluator::~TOrqBaseFilterEvaluator() {
    // The optimizer refers to the parser's nodes: it goes first.
    FFilterOptimizer.reset();
}

void TOrqBaseFilterEvaluator::EmptyList(TCompoundList& List) {
    if (List.Capacity() > CKeptListCapacity)
        List = TCompoundList();
    else
        List.Clear();
}

bool TOrqBaseFilterEvaluator::Open() {
    Close();
    Assert(FDataProvider != nullptr, "The Data provider is not assigned");
    FDataProvider->Open();
    if (!Prepare()) return false;
    return Evaluate();
}

void TOrqBaseFilterEvaluator::Close() {
    FActive = false;
    FListPending = false;
    EmptyList(FDefaultRecords);
    FDefaultRecordsFetched = false;
    EmptyList(FRecordList);
    FRecordListUnique = false;
    // The expression kept for new constants' values keeps its optimizer tree aside too.
    FFilterOptimizer->Clear(FAssignedExprKept);
    FFilterOptimizer->SetExprRoot(nullptr);
    FPreParser->Clear();
    FErrorText.clear();
}

bool TOrqBaseFilterEvaluator::Prepare() {
    Close();
    if (!Parse()) return false;
    return Optimize();
}

void TOrqBaseFilterEvaluator::ConfigureParser() {
    FExprParser->Clear();
    FExprParser->SetCaseInsensitiveMatch(FFilterOptions.Contains(foCaseInsensitive));
    FExprParser->SetPartialStringComparison(!FFilterOptions.Contains(foNoPartialCompare));
    FExprParser->SetTableList(FTables);
}

bool TOrqBaseFilterEvaluator::Parse() {
    Close();
    FAssignedExprKept = false;
    FPreParser->SetParseAsExprOnly(true);
    FPreParser->SetText(FFilterText);
    FPreParser->PreParseTokens();
    ConfigureParser();
    TOrqParserOptions options;
    options.Include(opoExtSyntax);
    const bool parsed = FExprParser->Execute(options, FPreParser->GetSection(ostWhere, nullptr));
    FSavedExpr.Clear();
    if (parsed && FExprParser->RootNode() != nullptr) FSavedExpr.CloneFromTree(FExprParser->RootNode());
    return parsed;
}

bool TOrqBaseFilterEvaluator::Optimize() {
    FFilterOptimizer->SetExprRoot(FExprParser->RootNode());
    FFilterOptimizer->Mgr().SetExcludeRelopNulls(FExcludeRelopNulls);
    FIndexQueryMgr->SetExcludeRelopNulls(FExcludeRelopNulls);
    if (FFilterOptimizer->AnalyzeExpr()) return true;
    FErrorText = "Filter expression is nested too deeply";
    return false;
}

void TOrqBaseFilterEvaluator::FetchDefaultRecords() {
    FDefaultRecords.Clear();
    FDataProvider->GetDefaultRecordList(FDefaultRecords);
    FDefaultRecordsFetched = true;
}

void TOrqBaseFilterEvaluator::MergeRecordLists(TCompoundList& Candidates, TCompoundList& Matching) {
    const TOrqFilterOptimisationLevel level = FFilterOptimizer->GetBaseOptimisationLevel();
    // Index answers need the whole list only to put every record in order, or when every
    // record is the answer; the rest is ordered later, from the matches alone when it can.
    FDefaultRecords.Clear();
    FDefaultRecordsFetched = false;
    if (level == olNone || FFilterOptimizer->RootIsFixedTrue()) FetchDefaultRecords();
    if (level != olNone) {
        FFilterOptimizer->PrepareResultLists();
        FFilterOptimizer->CombineResultLists(FDefaultRecords);
    }
    const TCompoundList* indexed = FFilterOptimizer->GetResultSetList();
    switch (level) {
        case olFull:
            // The index lists are the answer, also for an expression handed over without a
            // filter text.
            Matching = *indexed;
            break;
        case olPartial:
            Candidates = *indexed;
            break;
        case olNone:
            Candidates = FDefaultRecords;
            break;
    }
}

bool TOrqBaseFilterEvaluator::Evaluate() {
    Assert(FDataProvider != nullptr, "The Data provider is not assigned");
    FRecordList.Clear();
    FRecordListUnique = false;
    FListPending = false;
    TCompoundList candidates;
    // The matches go into the memory of the list the last run gave out (swapped for the record
    // list below), so a run of a few matches makes no heap block; a large one is let go.
    TCompoundList& matching = FSpareList;
    matching.Clear();
    struct TSpareBound {
        TCompoundList& List;
        ~TSpareBound() { EmptyList(List); }
    } bound{FSpareList};
    // Index ranges too wide to save the walk of every record are left to the rows: how wide is
    // the row source's to say, from where the pages of its records are now.
    // A query's rows unsorted are taken in the order found, without record numbers.
    const bool inFoundOrder = FQueryActive && !FSortedOutput;
    FFilterOptimizer->ChooseIndexRoads([this, inFoundOrder] { return FDataProvider->IndexRoadShare(inFoundOrder); });
    const TOrqFilterOptimisationLevel level = FFilterOptimizer->GetBaseOptimisationLevel();
    // Every record is evaluated and the result put in order afterwards: the records are read
    // in storage order, each page of records once, without listing the cursor's index (for a
    // query too, whose rows need no record numbers).
    const bool walkStorage = level == olNone && !FFilterOptimizer->RootIsFixedTrue() &&
                             FDataProvider->StartStorageWalk(!inFoundOrder);
    if (walkStorage) {
        FDefaultRecords.Clear();
        FDefaultRecordsFetched = false;
        if (inFoundOrder && FDeferStorageWalk) {
            // The caller takes the matches as the walk meets them (VisitPendingMatches).
            FListPending = true;
            FPendingWalkTaken = false;
            return true;
        }
        TExprResultListGenerator::CreateResultListInStorageOrder(FDataProvider, FExprParser->RootNode(), matching,
                                                                 FExcludeRelopNulls);
    } else {
        MergeRecordLists(candidates, matching);
    }
    if (level != olFull && !walkStorage) {
        SortByAddress(candidates);
        FDataProvider->StartCandidateEvaluation();
        TExprResultListGenerator::CreateResultList(FDataProvider, FExprParser->RootNode(), candidates, matching,
                                                   FExcludeRelopNulls);
    }
    if (inFoundOrder) {
        // In the order found; a longer list, and every record evaluated, in address order.
        if (matching.Count() > 100 || walkStorage) SortByAddress(matching);
        std::swap(FRecordList, matching);
        FRecordListUnique = walkStorage;
        return true;
    }
    // In the row source's order: from the matches alone when the row source can do so.
    if (!FDefaultRecordsFetched) {
        if (OrderMatches(matching, walkStorage)) {
            std::swap(FRecordList, matching);
            FRecordListUnique = walkStorage;
            return true;
        }
        FetchDefaultRecords();
    }
    std::unordered_set<uint32_t> found(matching.List1().begin(), matching.List1().end());
    const auto& addresses = FDefaultRecords.List1();
    const auto& numbers = FDefaultRecords.List2();
    for (size_t i = 0; i < addresses.size(); ++i)
        if (found.count(addresses[i]) != 0) FRecordList.Add(addresses[i], numbers[i]);
    return true;
}

void TOrqBaseFilterEvaluator::ListNow() {
    if (FListPending) Evaluate();
}

bool TOrqBaseFilterEvaluator::VisitPendingMatches(const TMatchVisit& Visit) {
    if (!FListPending || FDataProvider->StorageWalkRecord() == nullptr) return false;
    // The walk Evaluate started, or a new one once that one was taken.
    if (FPendingWalkTaken && !FDataProvider->StartStorageWalk(false)) return false;
    FPendingWalkTaken = true;
    TExprResultListGenerator::VisitStorageWalkMatches(FDataProvider, FExprParser->RootNode(), FExcludeRelopNulls,
                                                      Visit);
    return true;
}

bool TOrqBaseFilterEvaluator::ReassignValues(TOrqFilterExprDriver& Driver) {
    if (!FAssignedExprKept || Driver.AssessExprOnly() || FSavedExpr.FirstNode() != nullptr ||
        FKeptExcludeRelopNulls != FExcludeRelopNulls || FExprParser->RootNode() == nullptr)
        return false;
    int leaves = 0;
    if (!TakeConstValues(Driver.FilterExpr()->FirstNode(), FExprParser->RootNode(), FExcludeRelopNulls, 0, leaves)) {
        FAssignedExprKept = false;
        return false;
    }
    // What the indexes answer depends on the values (a key holds the value or not), so the
    // optimizer tree is built again unless the one set aside at Close answers the new values
    // the same; the simplification would change nothing.
    FFilterOptimizer->SetExprRoot(FExprParser->RootNode());
    FFilterOptimizer->Mgr().SetExcludeRelopNulls(FExcludeRelopNulls);
    FIndexQueryMgr->SetExcludeRelopNulls(FExcludeRelopNulls);
    FFilterOptimizer->RebuildTree();
    return true;
}

void TOrqBaseFilterEvaluator::AssignExpr(TOrqFilterExprDriver& Driver, TOrqExprOperator Operator) {
    if (Driver.FilterExpr() == nullptr) return;
    // Only this evaluation may leave its list pending: a later Evaluate (the table changed)
    // lists as ever.
    struct TDeferral {
        bool& Flag;
        ~TDeferral() { Flag = false; }
    } deferral{FDeferStorageWalk};
    FDeferStorageWalk = Driver.DeferStorageWalk() && !Driver.AssessExprOnly();
    const auto started = std::chrono::steady_clock::now();
    Close();
    // A zero delta changes no total (a prepared query assigns its filter at every run).
    auto logTime = [&] {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        if (TDBLogger* logger = GDBLogger(); logger != nullptr && elapsed != 0)
            logger->NamedMonitorDelta("BaseFilterEvaluator.AssignExpr time", int32_t(elapsed));
    };
    if (ReassignValues(Driver)) {
        Evaluate();
        logTime();
        return;
    }
    FAssignedExprKept = false;
    ConfigureParser();
    // The parser's expression is replaced by the filter text's (unless overwritten) and the
    // driver's expression.
    FExprParser->SetValidateFields(true);
    TOrqParserOptions options;
    options.Include(opoExtSyntax);
    if (!FEmptyPreParser) {
        FEmptyPreParser = std::make_unique<TOrqPreParser>();
        FEmptyPreParser->SetParseAsExprOnly(true);
        FEmptyPreParser->SetText("");
        FEmptyPreParser->PreParseTokens();
    }
    FExprParser->Execute(options, FEmptyPreParser->GetSection(ostWhere, nullptr));
    const bool withText = !Driver.OverwriteExpr() && FSavedExpr.FirstNode() != nullptr;
    if (withText) FExprParser->CloneFromExpr(FSavedExpr, true, oeoAND);
    FExprParser->CloneFromExpr(*Driver.FilterExpr(), !withText, Operator);
    if (!Optimize()) return;
    // The next expression of the same shape may take its values into this one (ReassignValues).
    FAssignedExprKept = !withText && !Driver.AssessExprOnly();
    FKeptExcludeRelopNulls = FExcludeRelopNulls;
    if (Driver.AssessExprOnly())
        AssessExpr(Driver);
    else
        Evaluate();
    logTime();
}

bool TOrqBaseFilterEvaluator::AssessExpr(TOrqFilterExprDriver& Driver) {
    Driver.SetExprOptimizationLevel(FFilterOptimizer->GetBaseOptimisationLevel());
    TExprFieldLimits limits;
    limits.FieldName = Driver.LimitFieldName();
    FFilterOptimizer->AssessExprFieldLimits(limits);
    if (limits.Assessed) {
        Driver.SetLimitMinSet(limits.MinSet);
        Driver.SetLimitFieldMin(limits.Min);
        Driver.SetLimitMaxSet(limits.MaxSet);
        Driver.SetLimitFieldMax(limits.Max);
        Driver.SetLimitsAssessed(true);
    }
    return true;
}

std::string TOrqBaseFilterEvaluator::GetErrors() const {
    if (FExprParser->HasParseError()) return FExprParser->GetErrorMsgNoLine();
    return FErrorText;
}

TOrqExpr* TOrqBaseFilterEvaluator::GetFilterExpr(bool Detach) {
    // The caller may change the expression.
    FAssignedExprKept = false;
    TOrqExpr* expr = FExprParser->Expr();
    if (Detach && expr != nullptr) expr->SetAsFirstNode(FExprParser->RootNode());
    return expr;
}

int TOrqBaseFilterEvaluator::GetBaseRecNo() const { return FDataProvider != nullptr ? FDataProvider->BaseRecNo() : 0; }

}  // namespace ostra
