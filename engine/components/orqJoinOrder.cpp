// orqJoinOrder: the costs of a join's ways and the order of a chain of inner joins (see the
// header).
#include "engine/components/orqJoinOrder.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "engine/components/orqJoinAnalysis.h"
#include "engine/components/orqJoinKey.h"
#include "engine/components/orqQueryAnalyser.h"
#include "engine/sql/orqFilterEvaluator.h"
#include "host/Collation.h"
#include "host/SysUtils.h"

namespace ostra {

namespace JoinCosts {

double MissShare(double Bytes) { return Bytes <= CCacheBytes ? 0.0 : 1.0 - CCacheBytes / Bytes; }

double Reads(double Rows, double TableRows, double RecordBytes) {
    return Rows * (CCachedRead + (CFileRead - CCachedRead) * MissShare(TableRows * RecordBytes));
}

double Hash(double DrivingRows, double MatchedRows, double TableRows, double Rows, double RecordBytes) {
    const double load = (CHashRow + CHashMemory) * MatchedRows +
                        CHashOverBudgetRow * std::max(0.0, MatchedRows - CHashBudgetRows);
    return CWalkRow * DrivingRows + load + Reads(Rows, TableRows, RecordBytes);
}

double Probe(double DrivingRows, double TableRows, double Rows, double RecordBytes) {
    // A search reads its leaf from the file where the index outgrows the page cache.
    const double search = CProbe + CFileRead * MissShare(TableRows * CIndexEntryBytes);
    return (CWalkRow + search) * DrivingRows + Reads(Rows, TableRows, RecordBytes);
}

}  // namespace JoinCosts

bool CollectTermProviders(const TOrqExprNode* Node, TOrqBaseJoinDataProvider* First,
                          TOrqBaseJoinDataProvider* Second, std::vector<TOrqBaseJoinDataProvider*>& Providers) {
    if (Node == nullptr) return true;
    switch (Node->Kind()) {
        case enkSubquery:
        case enkParam:
            return false;
        case enkFunc:
            if (Node->Operator() == oeoOUTERFIELD) return false;
            break;
        case enkField: {
            TOrqBaseJoinDataProvider* provider = FindJoinProviderIn(First, Second, JoinFieldTableName(*Node));
            if (provider == nullptr || provider->AsNonJoin() == nullptr) return false;
            Providers.push_back(provider);
            return true;
        }
        default:
            break;
    }
    for (const TOrqExprNode* arg : Node->Args())
        if (!CollectTermProviders(arg, First, Second, Providers)) return false;
    return CollectTermProviders(Node->Left(), First, Second, Providers) &&
           CollectTermProviders(Node->Right(), First, Second, Providers);
}

namespace {

using TMask = uint64_t;

// One operand of the chain's top-level ANDs and the tables it reads.
struct TTerm {
    const TOrqExprNode* Node = nullptr;
    TMask Tables = 0;
};

// A column = column term between two tables.
struct TEdge {
    int Table[2] = {0, 0};
    const TInternalFieldItem* Field[2] = {nullptr, nullptr};
};

// What the order weighs of one table.
struct TTable {
    TOrqNonJoinDataProvider* Provider = nullptr;
    double Rows = 0;   // under its own condition, estimated
    double Total = 0;  // records
    double RecordBytes = 0;
};

void AddConjuncts(const TOrqExprNode* Node, std::vector<const TOrqExprNode*>& Terms) {
    if (Node->Kind() == enkLogicalOperator && Node->Operator() == oeoAND && Node->Left() != nullptr &&
        Node->Right() != nullptr) {
        AddConjuncts(Node->Left(), Terms);
        AddConjuncts(Node->Right(), Terms);
        return;
    }
    Terms.push_back(Node);
}

// The rows of Table under its own condition as its index could list them, without evaluating the
// condition (a condition no index answers keeps them all).
double EstimateRows(TOrqNonJoinDataProvider& Table, double Total) {
    if (Table.JoinSelectExpr() == nullptr || Table.JoinSelectExprRoot() == nullptr) return Total;
    TOrqFilterExprDriver driver;
    driver.SetAssessExprOnly(true);
    driver.SetFilterExpr(Table.JoinSelectExpr());
    driver.SetExcludeRelopNulls(true);
    driver.SetOverwriteExpr(false);
    Table.DataBridge()->SetJoinSelectExprRoot(driver);
    if (driver.ExprOptimizationLevel() == olNone) return Total;
    return std::min(Total, double(std::max(0, driver.MaximalResultSetSize())));
}

bool NumberField(const TInternalFieldItem& Field) {
    const TFieldType type = Field.DataType();
    return type == ftSmallint || type == ftWord || type == ftInteger || type == ftAutoInc || type == ftFloat;
}

}  // namespace

void OrderInnerJoinChain(TOrqJoinDataProviderMgr& Mgr) {
    // The chain: joins from the bottom up, the tables in the order they come in.
    std::vector<TOrqStdJoinDataProvider*> joins;
    TOrqBaseJoinDataProvider* node = Mgr.RootProvider();
    while (auto* join = dynamic_cast<TOrqStdJoinDataProvider*>(node)) {
        if (join->JoinType() != jtInnerJoin || !join->CorrelationName().empty() || join->JoinExprRoot() == nullptr ||
            join->InnerProvider() == nullptr || join->InnerProvider()->AsNonJoin() == nullptr)
            return;
        joins.push_back(join);
        node = join->OuterProvider();
    }
    if (node == nullptr || node->AsNonJoin() == nullptr || joins.size() < 2 || joins.size() >= 63) return;
    std::reverse(joins.begin(), joins.end());
    std::vector<TTable> tables{{node->AsNonJoin()}};
    for (TOrqStdJoinDataProvider* join : joins) tables.push_back({join->InnerProvider()->AsNonJoin()});
    const int n = int(tables.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j)
            if (AnsiSameText(tables[size_t(i)].Provider->CorrelationName().empty() ? tables[size_t(i)].Provider->ProviderName()
                                                                                   : tables[size_t(i)].Provider->CorrelationName(),
                             tables[size_t(j)].Provider->CorrelationName().empty() ? tables[size_t(j)].Provider->ProviderName()
                                                                                   : tables[size_t(j)].Provider->CorrelationName()))
                return;  // a name two tables answer to: a reference's table would depend on the tree
    auto indexOf = [&](const TOrqBaseJoinDataProvider* P) {
        for (int i = 0; i < n; ++i)
            if (tables[size_t(i)].Provider == P) return i;
        return -1;
    };

    // The tables' bridges open, for their fields and counts.
    for (TTable& table : tables) {
        TOrqDatasetBridge* bridge = table.Provider->DataBridge();
        bridge->OpenBridge();
        table.Total = std::max(1, bridge->GetTotalBridgeRecordCount());
        table.Rows = EstimateRows(*table.Provider, table.Total);
        table.RecordBytes = bridge->RecordBufferSize();
    }

    // The terms and the tables each reads; the equalities between two tables.
    TOrqBaseJoinDataProvider* root = Mgr.RootProvider();
    std::vector<TTerm> terms;
    std::vector<TEdge> edges;
    for (TOrqStdJoinDataProvider* join : joins) {
        std::vector<const TOrqExprNode*> conjuncts;
        AddConjuncts(join->JoinExprRoot(), conjuncts);
        for (const TOrqExprNode* conjunct : conjuncts) {
            std::vector<TOrqBaseJoinDataProvider*> providers;
            if (!CollectTermProviders(conjunct, root, nullptr, providers)) return;
            TTerm term{conjunct, 0};
            for (TOrqBaseJoinDataProvider* p : providers) {
                const int i = indexOf(p);
                if (i < 0) return;
                term.Tables |= TMask(1) << i;
            }
            terms.push_back(term);
            const TOrqExprNode* l = conjunct->Left();
            const TOrqExprNode* r = conjunct->Right();
            if (conjunct->Kind() != enkRelOperator || conjunct->Operator() != oeoEQ || l == nullptr || r == nullptr ||
                l->Kind() != enkField || r->Kind() != enkField || providers.size() != 2 || providers[0] == providers[1] ||
                conjunct->CaseInsensitiveMatch() || l->PartialLength() > 0 || r->PartialLength() > 0)
                continue;
            TEdge edge;
            for (int side = 0; side < 2; ++side) {
                const TOrqExprNode* field = side == 0 ? l : r;
                edge.Table[side] = indexOf(providers[size_t(side)]);
                // The table's own layout: the providers are not open yet.
                edge.Field[side] = tables[size_t(edge.Table[side])].Provider->DataBridge()->GetInternalFields().FindField(
                    VarToStr(field->Data()));
            }
            if (edge.Field[0] != nullptr && edge.Field[1] != nullptr &&
                JoinKeysCompatible(edge.Field[0]->DataType(), edge.Field[1]->DataType()))
                edges.push_back(edge);
        }
    }

    // Whether a table's column leads an index of integer keys a search may take, and whether its
    // values are unique there.
    auto searchable = [&](int Table, const TInternalFieldItem& Field, bool& Unique) {
        Unique = false;
        const TTable& t = tables[size_t(Table)];
        return t.Provider->JoinSelectExprRoot() == nullptr && t.Provider->DataBridge()->FindProbeIndex(Field.FieldName(), Unique);
    };
    int grouping = -1;
    for (int i = 0; i < n; ++i)
        if (tables[size_t(i)].Provider->RowsAreGroups()) grouping = i;

    // Each table in turn drives; the others come in one by one, the cheapest first.
    double bestCost = std::numeric_limits<double>::infinity();
    std::vector<int> bestOrder;
    for (int first = 0; first < n; ++first) {
        std::vector<int> order{first};
        TMask placed = TMask(1) << first;
        double rows = tables[size_t(first)].Rows;
        double cost = JoinCosts::CWalkRow * rows;
        if (grouping >= 0 && grouping != first) cost += JoinCosts::CHeldGroup * tables[size_t(grouping)].Rows;
        while (int(order.size()) < n) {
            int next = -1;
            double nextCost = std::numeric_limits<double>::infinity(), nextRows = 0;
            for (const TEdge& edge : edges)
                for (int side = 0; side < 2; ++side) {
                    const int t = edge.Table[side], p = edge.Table[1 - side];
                    if ((placed >> t & 1) != 0 || (placed >> p & 1) == 0) continue;
                    const TTable& m = tables[size_t(t)];
                    bool uniqueHere = false, uniqueThere = false;
                    const bool search = searchable(t, *edge.Field[side], uniqueHere) && NumberField(*edge.Field[1 - side]);
                    searchable(p, *edge.Field[1 - side], uniqueThere);
                    // A unique column on one side keeps at most one partner for each row of the
                    // other, in the share of its table that its condition leaves.
                    const double joined = uniqueHere    ? rows * std::min(1.0, m.Rows / m.Total)
                                           : uniqueThere ? m.Rows * std::min(1.0, rows / tables[size_t(p)].Total)
                                                         : std::max(rows, m.Rows);
                    double c = JoinCosts::Hash(rows, m.Rows, m.Total, joined, m.RecordBytes);
                    if (search) c = std::min(c, JoinCosts::Probe(rows, m.Total, joined, m.RecordBytes));
                    if (c < nextCost) {
                        next = t;
                        nextCost = c;
                        nextRows = joined;
                    }
                }
            if (next < 0) break;
            order.push_back(next);
            placed |= TMask(1) << next;
            cost += nextCost;
            rows = nextRows;
        }
        if (int(order.size()) == n && cost < bestCost) {
            bestCost = cost;
            bestOrder = order;
        }
    }
    bool same = !bestOrder.empty();
    for (int i = 0; same && i < n; ++i) same = bestOrder[size_t(i)] == i;
    if (bestOrder.empty() || same) return;

    // Each join takes the terms over the tables brought in so far that the joins below it did
    // not take; the conditions are made before any join lets go of its own.
    std::vector<std::unique_ptr<TOrqExpr>> conditions(joins.size());
    std::vector<bool> used(terms.size(), false);
    TMask placed = TMask(1) << bestOrder[0];
    for (size_t k = 1; k < bestOrder.size(); ++k) {
        placed |= TMask(1) << bestOrder[k];
        for (size_t j = 0; j < terms.size(); ++j)
            if (!used[j] && (terms[j].Tables & ~placed) == 0) {
                AndIntoExpr(conditions[k - 1], terms[j].Node);
                used[j] = true;
            }
    }
    for (const auto& condition : conditions)
        if (!condition) return;  // a join without a condition of its own: no such order
    TOrqBaseJoinDataProvider* outer = tables[size_t(bestOrder[0])].Provider;
    for (size_t k = 1; k < bestOrder.size(); ++k) {
        TOrqStdJoinDataProvider* join = joins[k - 1];
        TOrqNonJoinDataProvider* inner = tables[size_t(bestOrder[k])].Provider;
        join->SetOuterProvider(outer);
        join->SetInnerProvider(inner);
        join->SetJoinExprRoot(conditions[k - 1]->FirstNode());
        join->SetProviderName(outer->ProviderName() + "." +
                              (inner->CorrelationName().empty() ? inner->ProviderName() : inner->CorrelationName()));
        outer = join;
    }
    Mgr.SetRootProvider(outer);
}

}  // namespace ostra
