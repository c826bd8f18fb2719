// orqQueryProviderResult: what a SELECT item does when it runs: the result table's columns and
// indexes, the fill through the result set (plain, grouped, with aggregates), HAVING, the rows
// of UNION members, the record lists of DELETE and UPDATE WHERE parts, and the bridge of a live
// result.
#include <algorithm>
#include <map>
#include <vector>

#include "engine/components/orqDataBase.h"
#include "engine/components/orqJoinDataProviderUnit.h"
#include "engine/components/orqQueryAnalyser.h"
#include "engine/components/orqQueryDataset.h"
#include "engine/components/orqQueryPlanner.h"
#include "engine/components/orqQueryProvider.h"

#include <map>
#include "engine/sql/orqExprParser.h"
#include "engine/sql/orqOrderByParser.h"
#include "engine/sql/orqSelectAnalyser.h"
#include "engine/sql/orqSelectParser.h"
#include "engine/storage/orqErrors.h"
#include "host/Exceptions.h"
#include "host/Collation.h"
#include "host/SysUtils.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"

namespace ostra {

namespace {

constexpr char CItemCaller[] = "TOrqQueryProviderItem";

// The types whose result field takes its size from the column: the strings and the fixed bytes.
bool IsSizedType(TFieldType T) { return T == ftString || T == ftWideString || T == ftBytes; }

}  // namespace

void TOrqQueryProviderItem::OpenProvidersForRun() {
    TOrqJoinDataProviderMgr& mgr = *FProviderMgr;
    if (FKeyRerun) {
        FKeyRerun = false;
        // The kept plan's key match with the parameter's new value; a value the filter answers
        // (a text) opens the providers as any other rebound run does.
        TOrqNonJoinDataProvider* root = mgr.SingleRootProvider();
        if (!root->RekeyForRun()) root->ResetForRun();
    }
    if (mgr.RootProvider() == nullptr || !mgr.RootProvider()->IsOpen()) {
        mgr.OpenProviders();
        // A table restructured since the statement was parsed makes the statement stale.
        CheckProviderLayouts();
        // What the analysis and the plan could not place is checked on every joined row.
        InternalBindRootExprParams();
    }
    mgr.SetDBStringCompare(FResultSet->StringCompare());
}

void TOrqQueryProviderItem::InternalBindRootExprParams() {
    // The plan's residual was cut from the WHERE clone after the outer row's values and the
    // parameters were put in, so it is handed over as it stands.
    if (const TOrqExprNode* residual = FPlan->ResidualExprRoot()) FProviderMgr->PrepareJoinExprEvaluator(residual);
}

bool TOrqQueryProviderItem::CreateResultSet() {
    TOrqQueryProvider* provider = GetProviderParent();
    TOrqQueryDataset& rs = *FResultSet;
    if (rs.DataBase() != provider->Database() || rs.TableName() != FResultTableName) {
        rs.Close();
        rs.SetDataBase(provider->Database());
        rs.SetTableName(FResultTableName);
        FResultFieldsForPlan = false;
    }
    rs.SetProviderMgr(FProviderMgr.get());
    // A kept plan's source tables are open: one read lock on each for the whole run (the
    // filter's evaluation and the fill), and one write lock on a kept result table (its
    // emptying and the fill), instead of a lock and a header read for each step.
    const TOrqJoinDataProviderMgr::TWalkLocks sources(*FProviderMgr);
    const TOrqQueryDataset::TRefillLock refill(rs);
    const TSelectFields& columns = FSelectAnalyser->SelectFields();
    // A plan kept from the last run has the same providers and columns: columns that copy a
    // source field (its provider and field number) serve the plain fill again, which keeps
    // nothing in them (so no aggregate or grouped column either). A computed column's
    // evaluator points at the provider's field items, which every open of the providers makes
    // anew.
    const bool columnsKept = FResultFieldsForPlan && FResultFields->Count() == columns.Count();
    const bool aggregates = !columnsKept && columns.ContainsAggregateColumns();
    const bool grouped = !columnsKept && columns.ContainsGroupedOutput();
    // A plain copy of one table's rows in the order found takes the matches of its WHERE
    // condition as the filter's storage walk meets them, instead of a list of them
    // (TOrqQueryDataset::PopulateResultSet); whatever else reads the filter makes the list.
    if (auto* single = FProviderMgr->SingleRootProvider()) {
        single->SetDeferFilterWalk(!FCreateDefsOnly && !FRequestLive && !aggregates && !grouped &&
                                   !FParserEngine->SelectParser().IsDistinct() &&
                                   !FParserEngine->HasUnionStatement() && FParserEngine->OrderByItems().Count() == 0 &&
                                   provider->MaxRecords() <= 0 && FPlan->ResidualExprRoot() == nullptr);
    }
    SetProviderHints(grouped, grouped || aggregates);
    OpenProvidersForRun();

    if (columnsKept)
        FInsertColumnsBound = false;
    else
        CreateResultSetFields(rs);
    // Kept columns were found plain when they were made.
    bool plainColumns = columnsKept || (FPlanRebindable && !aggregates && !grouped);
    for (int i = 0; plainColumns && !columnsKept && i < columns.Count(); ++i)
        plainColumns = columns.GetItems(i)->ExprRoot() == nullptr;
    FResultFieldsForPlan = plainColumns;
    CreateResultSetIndexes(rs);

    const bool distinct = FParserEngine->SelectParser().IsDistinct();
    const bool hasUnion = FParserEngine->HasUnionStatement();
    FResultIsLive = FRequestLive && FProviderMgr->SingleRootProvider() != nullptr &&
                    !aggregates && !grouped && !distinct && !hasUnion;
    if (FResultIsLive && !FResultStructureCreated) {
        rs.FieldDefs().Add(C_RECADDRFIELD, ftInteger, 0, false);
        rs.FieldDefs().Add(C_RECMODFLAGFIELD, ftInteger, 0, false);
    }
    rs.SetCreateLiveResult(FResultIsLive);
    // A plain fill of the statement itself that the caller reads through a cursor of its own
    // leaves the fill cursor where it is; UNION members are appended to it afterwards.
    // (A rebindable plan is the statement's own, item 0.)
    // (Item 0 is the statement's own; the others its UNION members and nested statements.)
    const bool own = provider->Items(0) == this;
    rs.SetPositionAfterFill(provider->PositionResult() || aggregates || grouped || hasUnion || FResultIsLive ||
                            (!FPlanRebindable && !own));
    rs.SetReaderOpen(provider->ResultReaderOpen() && own);
    // The plain fill ends on the first row (FinishFill), or the caller's own cursor positions
    // itself: the emptied table needs no positioning before it.
    rs.PrepareEmptyResultSet(FResultStructureCreated,
                             !FCreateDefsOnly && !aggregates && !grouped && !FParserEngine->HasUnionStatement());
    FResultStructureCreated = true;
    rs.SetMaxRecords(provider->MaxRecords());
    if (FCreateDefsOnly) return true;

    if (aggregates || grouped) {
        // The single-COUNT short cut reads the table's filtered count: only right when the
        // filter is the whole WHERE condition.
        // GROUP BY without an aggregate column still groups: the fill makes one row per group.
        PrepareHavingExpr();
        TOrqExpr* having = FParserEngine->HavingParser().Expr();
        const TOrqExprNode* havingRoot = having != nullptr ? having->FirstNode() : nullptr;
        if (!rs.PopulateAggregateResultSet(*FResultFields, grouped, FPlan->ResidualExprRoot() == nullptr, havingRoot))
            rs.ProcessHavingClause(havingRoot);
    } else {
        rs.PopulateResultSet(*FResultFields, distinct || IsDistinctUnionStatement(), columnsKept);
    }
    if (hasUnion)
        ProcessUnionResultSets();
    else if (FResultIsLive)
        rs.SetReadOnlyResultFields(*FResultFields);
    return true;
}

bool TOrqQueryProviderItem::CreateResultSetFields(TOrqQueryDataset& Dataset) {
    FResultFields->Clear();
    FInsertColumnsBound = false;
    if (!FResultStructureCreated) Dataset.FieldDefs().Clear();
    const TSelectFields& columns = FSelectAnalyser->SelectFields();
    TOrqBaseJoinDataProvider* root = FProviderMgr->RootProvider();
    std::vector<std::string> used;
    auto isUsed = [&](const std::string& Name) {
        for (const std::string& u : used)
            if (AnsiSameText(u, Name)) return true;
        return false;
    };
    for (int i = 0; i < columns.Count(); ++i) {
        TSelectFieldItem* column = columns.GetItems(i);
        TResultSetField* field = FResultFields->Add();
        field->SetSelectFieldItem(column);
        field->SetFieldName(column->FieldName());
        field->SetDataType(column->DataType());
        field->SetFieldSize(IsSizedType(column->DataType()) ? column->FieldSize() : 0);
        field->SetSourceField(column->SourceFieldName().empty() ? column->FieldName() : column->SourceFieldName());
        if (column->ExprRoot() == nullptr) {
            TOrqBaseJoinDataProvider* source = nullptr;
            if (const TTableNameItem* table = column->SourceTableItem(); table != nullptr && root != nullptr) {
                if (!table->CorrelationName().empty()) source = root->FindJoinProvider(table->CorrelationName());
                if (source == nullptr) source = root->FindJoinProvider(table->TableName());
            }
            Assert(source != nullptr, "The result set field data provider could not be found");
            field->SetDataProvider(source);
        } else {
            field->SetDataProvider(root);
            field->PrepareJoinExprEvaluator(column->ExprRoot());
        }
        field->Evaluator().SetDBStringCompare(Dataset.StringCompare());
        const TInternalFieldItem* sourceField =
            field->DataProvider() != nullptr ? field->DataProvider()->GetProviderFields()->FindField(field->SourceField())
                                             : nullptr;
        field->SetSourceFieldNo(sourceField != nullptr ? sourceField->FieldNo() : -1);
        // A UNION may have widened the column past its source field (an Integer under a Float).
        const TFieldType sourceType = sourceField != nullptr ? sourceField->DataType() : column->DataType();
        field->SetConvertsSource(column->ExprRoot() == nullptr && sourceType != column->DataType() &&
                                 !(sourceType == ftAutoInc && column->DataType() == ftInteger));

        // A column named as written keeps its source column's name; a repeated name gets "_"
        // and the attempt number until it is free (A, A_1, A_1_2). A name made here (the text of
        // a computed column, a suffix) is cut to the field name limit, the suffix kept; an alias
        // is the user's and stays as written.
        const bool aliased = column->FieldName() != column->RawColumnName();
        std::string name = aliased ? column->FieldName() : field->SourceField();
        if (!aliased && name.size() > size_t(C_MAXFIELDNAMELENGTH)) name.resize(size_t(C_MAXFIELDNAMELENGTH));
        for (int attempt = 1; isUsed(name); ++attempt) {
            const std::string suffix = "_" + IntToStr(attempt);
            if (name.size() + suffix.size() > size_t(C_MAXFIELDNAMELENGTH))
                name.resize(size_t(C_MAXFIELDNAMELENGTH) - std::min(suffix.size(), size_t(C_MAXFIELDNAMELENGTH)));
            name += suffix;
        }
        used.push_back(name);
        field->SetFieldName(name);
        if (!FResultStructureCreated) Dataset.FieldDefs().Add(name, column->DataType(), field->FieldSize(), false);
    }
    return true;
}

bool TOrqQueryProviderItem::CreateResultSetIndexes(TOrqQueryDataset& Dataset) {
    if (FResultStructureCreated) return true;
    Dataset.IndexDefs().Clear();
    TOrderByItems& order = FParserEngine->OrderByItems();
    if (order.Count() > 0) {
        std::string fields;
        std::string descending;
        std::vector<std::string> keys;
        for (int i = 0; i < order.Count(); ++i) {
            const TOrderByItem* item = order.Items(i);
            std::string name;
            if (item->FieldIndex() > 0) {
                name = Dataset.FieldDefs().Items(item->FieldIndex() - 1)->Name();
            } else {
                name = GetResultSetFieldNameFromSortKey(item->SortKey());
                Assert(!name.empty(), [&] { return "The result set field could not be found: " + item->SortKey(); });
            }
            // A column ordered by already orders the rows: a later key on it (ORDER BY 1, 1 DESC)
            // changes nothing, and its direction must not turn the first key's.
            if (std::any_of(keys.begin(), keys.end(), [&](const std::string& Key) { return AnsiSameText(Key, name); }))
                continue;
            keys.push_back(name);
            fields += (fields.empty() ? "" : ";") + name;
            if (item->Descending()) descending += (descending.empty() ? "" : ";") + name;
        }
        TIndexDef* index = Dataset.IndexDefs().Add("idxorderby", fields, TIndexOptions());
        if (!descending.empty()) index->SetDescFields(descending);
    }
    const TSelectFields& columns = FSelectAnalyser->SelectFields();
    if (columns.ContainsGroupedOutput()) {
        std::string fields;
        for (int i = 0; i < FResultFields->Count(); ++i) {
            const TResultSetField* field = FResultFields->GetItems(i);
            if (!field->SelectFieldItem()->HasAggregateFunction())
                fields += (fields.empty() ? "" : ";") + field->FieldName();
        }
        Dataset.IndexDefs().Add("idxgroupby", fields, TIndexOptions{ixUnique});
    }
    if (FParserEngine->SelectParser().IsDistinct() || IsDistinctUnionStatement()) {
        std::string fields;
        for (int i = 0; i < FResultFields->Count(); ++i)
            fields += (fields.empty() ? "" : ";") + FResultFields->GetItems(i)->FieldName();
        Dataset.IndexDefs().Add("idxdistinct", fields, TIndexOptions());
    }
    return true;
}

std::string TOrqQueryProviderItem::GetResultSetFieldNameFromSortKey(const std::string& Key) const {
    if (Key.empty()) return "";
    for (int i = 0; i < FResultFields->Count(); ++i)
        if (FResultFields->GetItems(i)->FieldName() == Key) return Key;
    std::string table;
    std::string column = Key;
    if (const auto dot = Key.find('.'); dot != std::string::npos) {
        table = Key.substr(0, dot);
        column = Key.substr(dot + 1);
    }
    for (int i = 0; i < FResultFields->Count(); ++i) {
        TResultSetField* field = FResultFields->GetItems(i);
        if (!AnsiSameText(field->SourceField(), column)) continue;
        // A qualified key is a table's column: a computed column named so by its alias is not.
        const TSelectFieldItem* item = field->SelectFieldItem();
        if (!table.empty() && item != nullptr && (item->ExprRoot() != nullptr || item->HasAggregateFunction()))
            continue;
        TOrqBaseJoinDataProvider* provider = field->DataProvider();
        Assert(provider != nullptr, "Resultset field does not have a data provider");
        if (table.empty() || AnsiSameText(provider->ProviderName(), table) ||
            AnsiSameText(provider->CorrelationName(), table))
            return field->FieldName();
    }
    return "";
}

namespace {

// Adds the fields of Expr's nodes to the read fields of the tables they name (by provider).
void AddReadFields(const TOrqExpr* Expr, TOrqBaseJoinDataProvider* Root,
                   std::map<TOrqNonJoinDataProvider*, std::vector<std::string>>& Fields) {
    if (Expr == nullptr) return;
    for (const TOrqExprNode* node = Expr->FirstNode(); node != nullptr; node = node->Next()) {
        if (node->Kind() != enkField) continue;
        TOrqBaseJoinDataProvider* provider = Root->FindJoinProvider(JoinFieldTableName(*node));
        if (TOrqNonJoinDataProvider* single = provider != nullptr ? provider->AsNonJoin() : nullptr)
            Fields[single].push_back(VarToStr(node->Data()));
    }
}

}  // namespace

void TOrqQueryProviderItem::SetProviderHints(bool Grouped, bool Summarised) {
    for (int i = 0; i < FProviderMgr->NonJoinProviderCount(); ++i) {
        FProviderMgr->NonJoinProvider(i)->SetGroupFields({});
        FProviderMgr->NonJoinProvider(i)->SetReadFields({});
        FProviderMgr->NonJoinProvider(i)->SetRowAddressesUnused(Summarised);
    }
    TOrqBaseJoinDataProvider* root = FProviderMgr->RootProvider();
    if (root == nullptr || root->AsNonJoin() != nullptr) return;
    // The fields the statement reads of each table: its columns, its WHERE clause and its join
    // conditions (a read of another field, as a correlated subquery may make, reads the record).
    std::map<TOrqNonJoinDataProvider*, std::vector<std::string>> read;
    const TSelectFields& selected = FSelectAnalyser->SelectFields();
    for (int i = 0; i < selected.Count(); ++i) {
        const TSelectFieldItem* column = selected.GetItems(i);
        if (column->ExprRoot() != nullptr) {
            TOrqExpr clone;
            clone.CloneFromTree(column->ExprRoot());
            AddReadFields(&clone, root, read);
        } else if (const TTableNameItem* item = column->SourceTableItem()) {
            TOrqBaseJoinDataProvider* source = nullptr;
            if (!item->CorrelationName().empty()) source = root->FindJoinProvider(item->CorrelationName());
            if (source == nullptr) source = root->FindJoinProvider(item->TableName());
            if (TOrqNonJoinDataProvider* single = source != nullptr ? source->AsNonJoin() : nullptr)
                read[single].push_back(column->SourceFieldName());
        }
    }
    AddReadFields(FParserEngine->WhereParser().Expr(), root, read);
    for (int i = 0; i < FProviderMgr->JoinProviderCount(); ++i) AddReadFields(FProviderMgr->JoinProvider(i)->JoinExpr(), root, read);
    for (auto& [provider, names] : read) provider->SetReadFields(std::move(names));
    SetGroupFieldHints(Grouped);
}

void TOrqQueryProviderItem::SetGroupFieldHints(bool Grouped) {
    TOrqBaseJoinDataProvider* root = FProviderMgr->RootProvider();
    if (!Grouped || root == nullptr) return;
    // The columns grouped by: every column without an aggregate, each a field of one table.
    TOrqNonJoinDataProvider* table = nullptr;
    std::vector<std::string> names;
    const TSelectFields& columns = FSelectAnalyser->SelectFields();
    for (int i = 0; i < columns.Count(); ++i) {
        const TSelectFieldItem* column = columns.GetItems(i);
        if (column->HasAggregateFunction()) continue;
        const TTableNameItem* item = column->SourceTableItem();
        if (column->ExprRoot() != nullptr || item == nullptr) return;
        TOrqBaseJoinDataProvider* source = nullptr;
        if (!item->CorrelationName().empty()) source = root->FindJoinProvider(item->CorrelationName());
        if (source == nullptr) source = root->FindJoinProvider(item->TableName());
        TOrqNonJoinDataProvider* single = source != nullptr ? source->AsNonJoin() : nullptr;
        if (single == nullptr || (table != nullptr && single != table)) return;
        table = single;
        names.push_back(column->SourceFieldName());
    }
    if (table != nullptr) table->SetGroupFields(std::move(names));
}

void TOrqQueryProviderItem::PrepareHavingExpr() {
    TOrqExpr* having = FParserEngine->HavingParser().Expr();
    if (having == nullptr) return;
    for (TOrqExprNode* n = having->FirstNode(); n != nullptr; n = n->Next()) {
        if (n->Kind() != enkField) continue;
        const std::string name = VarToStr(n->Data());
        // The result column the analyser finds for the name: a qualified name is the column read
        // from the table its qualifier names (in FROM a, b with a.X and b.X both selected, b.X is
        // not the first column called X). A name set here by an earlier run is the field's own.
        const TResultSetField* field = nullptr;
        if (const TSelectFieldItem* column =
                FSelectAnalyser->SelectFields().FindColumn(FieldQualifier(*n), name, &FParserEngine->TableList()))
            for (int i = 0; i < FResultFields->Count() && field == nullptr; ++i)
                if (FResultFields->GetItems(i)->SelectFieldItem() == column) field = FResultFields->GetItems(i);
        if (field == nullptr) field = FResultFields->FindResultSetField(name);
        if (field == nullptr) OrqDatabaseErrorFmt(9645, CItemCaller, SorqHavingColumnNotFound, {name}, nullptr);
        n->SetData(Variant(field->FieldName()));
        n->SetDataType(field->DataType());
        n->SetDataSize(field->FieldSize());
    }
}

bool TOrqQueryProviderItem::IsDistinctUnionStatement() const {
    if (!FParserEngine->HasUnionStatement()) return false;
    for (const TOrqQueryProviderItem* member : FNestedStatements)
        if (member->FIsUnionMember && !member->FUnionAll) return true;
    return false;
}

bool TOrqQueryProviderItem::ProcessUnionResultSets() {
    if (!FParserEngine->HasUnionStatement() || FNestedStatements.empty()) return false;
    const bool distinct = IsDistinctUnionStatement();
    for (TOrqQueryProviderItem* member : FNestedStatements) {
        if (!member->FIsUnionMember) continue;
        member->CreateResultSet();
        FResultSet->InsertDataFromDataset(*FResultFields, &member->ResultSet(), false, distinct);
        member->ReleaseResultTable();
    }
    return true;
}

void TOrqQueryProviderItem::ReleaseResultTable() {
    TOrqQueryDataset& rs = *FResultSet;
    TOrqDataBase* db = rs.DataBase();
    rs.Close();
    if (FResultStructureCreated && db != nullptr && db->Connected() && rs.GetExists())
        db->DeleteTable(rs.TableName(), true);
}

bool TOrqQueryProviderItem::CreateResultList(TRecordSlotSet& Rows) {
    Assert(FResultSet != nullptr, "Result set is not assigned");
    FResultSet->SetProviderMgr(FProviderMgr.get());
    auto* root = FProviderMgr->SingleRootProvider();
    Assert(root != nullptr, "RootProvider type is incorrect");
    // A condition the table's filter answers alone gives its matches as the filter's storage walk
    // (or its search of a unique key) meets them: no list of them, and no record kept to be read
    // again, where the statement reads each record anyway as it changes it.
    root->SetDeferFilterWalk(FPlan->ResidualExprRoot() == nullptr);
    OpenProvidersForRun();
    Assert(root->DataBridge() != nullptr, "RootProvider type is incorrect");
    if (!root->NullsForced() && !FProviderMgr->JoinExprEvaluator().IsPrepared() &&
        root->DataBridge()->VisitPendingMatches([&Rows](uint32_t Address, const uint8_t*) { Rows.Add(Address); }))
        return true;
    // The rows come through the manager, which applies whatever the table's filter could not
    // (a condition on no table, a parameter compared with a constant), so such a WHERE part
    // selects the right rows instead of failing.
    for (bool ok = FProviderMgr->FirstProviderRecord(); ok; ok = FProviderMgr->NextProviderRecord())
        Rows.Add(root->DataBridge()->GetRecAddr());
    return true;
}

void TOrqQueryProviderItem::SetLiveResultBridge(TOrqDatasetBridge& Bridge) {
    auto* root = FProviderMgr->SingleRootProvider();
    Assert(root != nullptr && root->DataBridge() != nullptr, "RootProvider type is incorrect");
    TOrqDatasetBridge& source = *root->DataBridge();
    Bridge.Close();
    Bridge.SetDataBase(source.DataBase());
    Bridge.SetMemory(source.Memory());
    Bridge.SetTableName(source.TableName());
    Bridge.Open();
    TInternalFields& layout = Bridge.GetInternalFields();
    for (int i = 0; i < layout.Count(); ++i) layout.GetIndex(i)->SetSourceField("-1");
    for (int i = 0; i < FResultFields->Count(); ++i) {
        TResultSetField* field = FResultFields->GetItems(i);
        if (field->Evaluator().IsPrepared() || field->SourceFieldNo() < 0) continue;
        for (int j = 0; j < layout.Count(); ++j)
            if (layout.GetIndex(j)->FieldNo() == field->SourceFieldNo()) layout.GetIndex(j)->SetSourceField(field->FieldName());
    }
}

}  // namespace ostra
