// orqQueryProviderParse: how a statement item parses and checks its SQL text, answers the
// parser engine's notifications (subqueries, UNION members, references to enclosing tables),
// binds parameters, substitutes the outer row's values into a correlated subquery and plans a
// SELECT.
#include <algorithm>

#include "engine/components/orqDataBase.h"
#include "engine/components/orqFilterMgr.h"
#include "engine/components/orqJoinDataProviderUnit.h"
#include "engine/components/orqQueryAnalyser.h"
#include "engine/components/orqQueryDataset.h"
#include "engine/components/orqQueryPlanner.h"
#include "engine/components/orqQueryProvider.h"
#include "engine/sql/orqExecParsers.h"
#include "engine/sql/orqExprParser.h"
#include "engine/sql/orqFromParser.h"
#include "engine/sql/orqGroupByParser.h"
#include "engine/sql/orqOrderByParser.h"
#include "engine/sql/orqSchemaManipulationParser.h"
#include "engine/sql/orqSelectAnalyser.h"
#include "engine/sql/orqSelectParser.h"
#include "host/Exceptions.h"
#include "host/Collation.h"
#include "host/SysUtils.h"
#include "host/db/Field.h"
#include "host/db/Params.h"

namespace ostra {

// --- validation -----------------------------------------------------------------------------

bool TOrqQueryProviderItem::ValidateSQL() {
    FErrors.Clear();
    const std::string text = FSQL.Text();
    if (Trim(text).empty()) {
        AddError(SorqSQLStatementEmpty);
        return false;
    }
    FParserEngine->PreParseSQL(text);
    bool ok = ParseStatement(false, "");
    if (ok && !FParserEngine->CheckNoTokensRemain())
        ok = Check(false, std::string(SorqTokensBeyondEnd) + ": " + FParserEngine->GetCurrentPreParserTokenAsErrorFmt());
    return ok;
}

bool TOrqQueryProviderItem::ParseStatement(bool WhereOnly, const std::string& TableName) {
    FWhereOnly = WhereOnly;
    FResultFieldsForPlan = false;
    if (WhereOnly) return ParseWhereOnly(TableName);
    // The tables a statement that changes data opens while it is parsed are read as its run
    // reads them (query mode): inside a transaction the lock kept from the parse is one a change
    // can follow without waiting.
    TOrqDataBase* database = GetProviderParent()->Database();
    const TOrqSQLStatementType type = GetSQLStatementType();
    const bool changes = type == osSQLInsert || type == osSQLUpdate || type == osSQLDelete;
    const bool wasQueryMode = database && database->QueryMode();
    if (database && changes) database->SetQueryMode(true);
    struct TRestore {
        TOrqDataBase* Database;
        bool Was;
        ~TRestore() {
            if (Database) Database->SetQueryMode(Was);
        }
    } restore{changes ? database : nullptr, wasQueryMode};
    switch (type) {
        case osSQLSelect:
            return ParseSelectStatement();
        case osSQLInsert:
            return ParseInsertStatement();
        case osSQLDelete:
            return ParseDeleteStatement();
        case osSQLUpdate:
            return ParseUpdateStatement();
        case osSchemaManipulation:
            return ParseSchemaStatement();
        default:
            AddError(std::string(SorqUnrecognisedStatementType) + " " +
                     FParserEngine->GetCurrentPreParserTokenAsErrorFmt());
            return false;
    }
}

bool TOrqQueryProviderItem::SetupTables() {
    std::vector<std::string> texts;
    if (!GetProviderParent()->CheckTableList(FParserEngine->TableList(), true, &texts)) return false;
    InternalSetupTableLists(texts);
    return true;
}

namespace {

// What a parsed statement relies on of a table's record layout: every field's name, type, size
// and place.
// Built at every run of a kept statement, so the numbers go in as their bytes (the signature
// lives only in memory and is compared only with another built here).
std::string LayoutSignature(const TInternalFields& Fields) {
    std::string signature;
    signature.reserve(size_t(Fields.Count()) * 32);
    for (int i = 0; i < Fields.Count(); ++i) {
        const TInternalFieldItem* f = Fields.GetIndex(i);
        signature += f->FieldName();
        signature += '\x01';
        const int64_t numbers[] = {int64_t(f->DataType()), int64_t(f->FieldSize()), int64_t(f->FieldIndex()),
                                   int64_t(f->DataOffset()), f->Hidden() ? 1 : 0};
        signature.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
    }
    return signature;
}

std::string LayoutKey(const std::string& TableName, bool Memory) {
    return AnsiUpperCase(TableName) + (Memory ? "\x01M" : "\x01D");
}

}  // namespace

void TOrqQueryProviderItem::InternalSetupTableLists(const std::vector<std::string>& StoredTexts) {
    TTableList& tables = FParserEngine->TableList();
    for (int i = 0; i < tables.Count(); ++i) {
        TTableNameItem* item = tables.Items(i);
        TInternalFields fields;
        GetProviderParent()->GetInternalFieldsForTable(
            item->TableName(), fields, item->Memory(), size_t(i) < StoredTexts.size() ? StoredTexts[size_t(i)] : std::string());
        const TCursorTableFields view(fields);
        item->SetTableFields(&view);
        const std::string key = LayoutKey(item->TableName(), item->Memory());
        const std::string signature = LayoutSignature(fields);
        auto known = std::find_if(FTableLayouts.begin(), FTableLayouts.end(), [&](const auto& L) { return L.first == key; });
        if (known == FTableLayouts.end())
            FTableLayouts.emplace_back(key, signature);
        else
            known->second = signature;
    }
}

void TOrqQueryProviderItem::CheckTableLayout(const std::string& TableName, bool Memory,
                                            const TInternalFields& Fields) const {
    const std::string key = LayoutKey(TableName, Memory);
    for (const auto& [name, signature] : FTableLayouts)
        if (name == key) {
            if (signature != LayoutSignature(Fields))
                throw EOrqStaleStatement("The structure of table " + TableName + " changed since the statement was prepared");
            return;
        }
}

void TOrqQueryProviderItem::CheckProviderLayouts() const {
    const TOrqJoinDataProviderMgr& mgr = *FProviderMgr;
    for (int i = 0; i < mgr.NonJoinProviderCount(); ++i) {
        const TOrqDatasetBridge* bridge = mgr.NonJoinProvider(i)->DataBridge();
        // A provider whose fields were already the bridge's layout has that layout checked by
        // an earlier run of this parse.
        if (bridge != nullptr && bridge->Active() && !mgr.NonJoinProvider(i)->LayoutKept())
            CheckTableLayout(bridge->TableName(), bridge->Memory(), bridge->GetInternalFields());
    }
}

bool TOrqQueryProviderItem::ParseSelectStatement() {
    TOrqParserEngine& e = *FParserEngine;
    if (!Check(e.ParseFromClause(), e.ErrorMsg()) || !SetupTables()) return false;
    if (!Check(e.ParseSelectClause(), e.ErrorMsg()) || !Check(e.ParseWhereClause(), e.ErrorMsg()) ||
        !Check(e.ParseGroupByClause(), e.ErrorMsg()) || !Check(e.ParseHavingClause(), e.ErrorMsg()))
        return false;
    TOrqSelectAnalyser& a = *FSelectAnalyser;
    a.SetIsDistinct(e.SelectParser().IsDistinct());
    if (!Check(a.CheckSelect(e.SelectParser().FirstNode(), &e.TableList()), a.ErrorMsg()) ||
        !Check(a.CheckGroupedColumns(&e.GroupByItems()), a.ErrorMsg()) ||
        !Check(a.CheckHavingExpr(e.HavingParser().Expr()), a.ErrorMsg()))
        return false;
    if (FIsUnionMember) return true;
    bool all = false;
    while (e.CheckForUnionStatement(true, all)) {
        if (!Check(e.CheckForUnionStatement(false, all), e.ErrorMsg())) return false;
        Variant data(all);
        e.ParserCallback(pntSelectUnion, &e.FromParser(), nullptr, nullptr, data);
        if (!Check(!e.FromParser().HasParseError(), e.FromParser().GetErrorMsg())) return false;
    }
    for (TOrqQueryProviderItem* member : FNestedStatements)
        if (member->FIsUnionMember &&
            !Check(a.ValidateUnionSelectFields(&member->SelectAnalyser().SelectFields()), a.ErrorMsg()))
            return false;
    // The ORDER BY behind the last member orders the whole UNION.
    return Check(e.ParseOrderByClause(), e.ErrorMsg()) &&
           Check(a.CheckOrderByColumns(&e.OrderByItems()), a.ErrorMsg());
}

bool TOrqQueryProviderItem::ParseInsertStatement() {
    TOrqParserEngine& e = *FParserEngine;
    if (!Check(e.ParseInsertStatement(), e.ErrorMsg()) || !SetupTables()) return false;
    TOrqInsertParser& p = e.InsertParser();
    const IOrqTableFields* fields = e.TableList().Items(0)->TableFields();
    Assert(fields != nullptr, "Insert table fields are not loaded");
    bool ok;
    if (p.HasSelectClause()) {
        Assert(FNestedStatements.size() == 1, "Insert select count is incorrect");
        ok = p.ValidateSelectColumns(FNestedStatements[0]->SelectAnalyser().SelectFields(), *fields);
    } else {
        ok = p.ValidateValueColumns(*fields);
    }
    return Check(ok, p.GetErrorMsg());
}

bool TOrqQueryProviderItem::ParseDeleteStatement() {
    TOrqParserEngine& e = *FParserEngine;
    return Check(e.ParseDeleteStatement(), e.ErrorMsg()) && SetupTables();
}

bool TOrqQueryProviderItem::ParseUpdateStatement() {
    TOrqParserEngine& e = *FParserEngine;
    e.UpdateParser().SetTableListValidateEvent([this](TTableList*) { return SetupTables(); });
    if (!Check(e.ParseUpdateStatement(), e.ErrorMsg())) return false;
    TOrqUpdateParser& p = e.UpdateParser();
    const IOrqTableFields* fields = e.TableList().Items(0)->TableFields();
    Assert(fields != nullptr, "Update table fields are not loaded");
    // The check runs before its text is read (the order of a call's arguments is not fixed).
    const bool ok = p.ValidateValueColumns(*fields);
    return Check(ok, p.GetErrorMsg());
}

bool TOrqQueryProviderItem::ParseSchemaStatement() {
    TOrqParserEngine& e = *FParserEngine;
    if (!Check(e.ParseSchemaManipulationStatement(), e.ErrorMsg())) return false;
    const TOrqSchemaManipulationParser& p = e.SchemaParser();
    TTableList probe;
    TTableNameItem* item = probe.Add();
    item->SetTableName(p.TableName());
    item->SetMemorySpecified(p.TemporaryTable());
    const bool exists = GetProviderParent()->CheckTableList(probe, false) && item->Memory() == p.TemporaryTable();
    if (p.Operation() == ddCreateTable)
        return Check(!exists, std::string(SorqTableAlreadyExists) + ": " + p.TableName());
    return Check(exists, std::string(SorqTableNotFound) + ": " + p.TableName());
}

bool TOrqQueryProviderItem::ParseWhereOnly(const std::string& TableName) {
    TOrqParserEngine& e = *FParserEngine;
    if (!TableName.empty()) e.TableList().Add()->SetTableName(TableName);
    if (!SetupTables()) return false;
    FSelectAnalyser->SetIsDistinct(e.SelectParser().IsDistinct());
    return Check(e.ParseWhereClause(), e.ErrorMsg()) && Check(e.ParseOrderByClause(), e.ErrorMsg()) &&
           Check(e.CheckParseDone(), SorqTokensBeyondEnd);
}

// --- tables ---------------------------------------------------------------------------------

bool TOrqQueryProvider::CheckTableList(TTableList& Tables, bool ReportErrors, std::vector<std::string>* StoredTexts) {
    Assert(FDatabase != nullptr, "The database has not been assigned");
    // Each table by its own name (a disk table's master row by the index, under one lock of the
    // master table for them all), not against a list of every table: the cost of a statement
    // does not grow with the tables of the database.
    const bool disk = !FDatabase->InMemory();
    bool ok = true;
    if (StoredTexts) StoredTexts->assign(size_t(Tables.Count()), std::string());
    auto check = [&] {
        for (int i = 0; i < Tables.Count(); ++i) {
            TTableNameItem* item = Tables.Items(i);
            bool found = false;
            if (disk && !item->MemorySpecified() &&
                (StoredTexts ? FDatabase->ReadTableDefText(item->TableName(), (*StoredTexts)[size_t(i)])
                             : FDatabase->TableExists(item->TableName(), false))) {
                item->SetMemory(false);
                found = true;
            }
            if (!found && FDatabase->TableExists(item->TableName(), true)) {
                item->SetMemory(true);
                found = true;
            }
            if (!found) {
                ok = false;
                if (ReportErrors) FTableErrors.Add(SorqTableNotFoundPrefix + item->TableName());
            }
        }
    };
    if (disk)
        FDatabase->UnderMasterReadLock(check);
    else
        check();
    return ok;
}

void TOrqQueryProvider::GetInternalFieldsForTable(const std::string& TableName, TInternalFields& Fields,
                                                  bool Memory, const std::string& StoredText) {
    // From the stored definition where it gives the layout: the table is opened by the run.
    if (FDatabase && FDatabase->GetTableFields(TableName, Memory, Fields, StoredText.empty() ? nullptr : &StoredText))
        return;
    TOrqDatasetBridge bridge;
    bridge.SetDataBase(FDatabase);
    bridge.SetTableName(TableName);
    bridge.SetMemory(Memory);
    bridge.Open();
    Fields.Assign(&bridge.GetInternalFields());
    bridge.Close();
}

// --- notifications --------------------------------------------------------------------------

void TOrqQueryProviderItem::ParserEngineCallback(TParserNotifyType NotifyType, TOrqParserEngine* Engine,
                                                 TOrqExprNode* Node, Variant& NotifyData) {
    switch (NotifyType) {
        case pntSubquery: {
            std::unique_ptr<TOrqParserEngine> nested = FParserEngine->ReleaseNestedEngine(Engine);
            Assert(nested != nullptr, "Nested parser engine is not assigned");
            TOrqQueryProviderItem* child = GetProviderParent()->Add();
            child->SetParentQuery(this);
            nested->SetIsSubquery(true);
            const TOrqSQLStatementType type = GetSQLStatementType();
            const bool whereOnly = !FWhereOnly && ((type == osSQLDelete && FParserEngine->DeleteParser().HasWhereClause()) ||
                                                   (type == osSQLUpdate && FParserEngine->UpdateParser().HasWhereClause()));
            std::string table;
            if (whereOnly) {
                Assert(FParserEngine->TableList().Count() == 1, "Parser engine table count is incorrect");
                table = FParserEngine->TableList().Items(0)->TableName();
            }
            FNestedStatements.push_back(child);
            if (Node != nullptr) Node->SetExprNodeDataProvider(&child->NodeDataProvider());
            child->ReportFailureTo(*Engine, child->AssignExternalParserEngine(whereOnly, table, std::move(nested)));
            break;
        }
        case pntSelectUnion: {
            std::unique_ptr<TOrqParserEngine> nested = FParserEngine->ReleaseNestedEngine(Engine);
            Assert(nested != nullptr, "Nested parser engine is not assigned");
            TOrqQueryProviderItem* child = GetProviderParent()->Add();
            child->SetParentQuery(this);
            child->FUnionAll = NotifyData.AsBoolean();
            child->FIsUnionMember = true;
            nested->SetIsUnionSubstatement(true);
            // A UNION inside a subquery ends at the subquery's ")" like the subquery does.
            if (FParserEngine->IsSubquery()) nested->SetIsSubquery(true);
            FNestedStatements.push_back(child);
            child->ReportFailureTo(*Engine, child->AssignExternalParserEngine(false, "", std::move(nested)));
            break;
        }
        case pntFindTableRef: {
            const std::string name = VarIsEmpty(NotifyData) || VarIsNull(NotifyData) ? "" : VarToStr(NotifyData);
            TTableNameItem* found = nullptr;
            if (!name.empty())
                found = FindTable(name);
            else if (Node != nullptr)
                found = FindTableForField(VarToStr(Node->Data()));
            if (found == nullptr || Node == nullptr) {
                NotifyData = Variant(false);
                break;
            }
            const TOrqQueryProviderItem* owner =
                static_cast<TOrqQueryProviderItem*>(GetProviderParent()->FindItemID(found->CorrelatedSubqueryID()));
            // A table of this statement's own FROM is not an outer one: the parser reads it
            // from its own table list.
            if (owner == this) {
                NotifyData = Variant(false);
                break;
            }
            MarkCorrelatedUpTo(owner);
            Node->Tables().Clear();
            Node->Tables().Add()->Assign(found);
            NotifyData = Variant(true);
            break;
        }
        default:
            break;
    }
}

void TOrqQueryProviderItem::ReportFailureTo(TOrqParserEngine& Engine, bool Parsed) const {
    // A nested statement that parsed but failed its checks (a GROUP BY column not in its select
    // list, a HAVING on a column it does not return, a missing table) must fail its enclosing
    // statement with the text the same statement gets on its own: run anyway it would answer
    // without its grouping, or with a HAVING that is never true.
    if (!Parsed && Engine.ErrorMsg().empty()) Engine.SetErrorMsg(FailureText());
}

void TOrqQueryProviderItem::MarkCorrelatedUpTo(const TOrqQueryProviderItem* Owner) {
    // Every statement between the reference and the table's own statement depends on the outer
    // row, so each of them must be filled again per outer row, not only the innermost.
    for (TOrqQueryProviderItem* p = this; p != nullptr && p != Owner; p = p->FParentQuery) p->FIsCorrelated = true;
}

TTableNameItem* TOrqQueryProviderItem::FindTable(const std::string& Name) {
    // A table given an alias is known by that alias only, so a name that is some statement's
    // own name for a table wins, from this statement outwards: in
    // "... FROM t1 WHERE EXISTS (SELECT 1 FROM t1 AS x WHERE x.b < t1.b)" t1 is the outer table.
    // Only when no statement knows the name so is a table found by a table name it was
    // aliased from; a statement where several aliased tables hide the name ends the search
    // (the name is ambiguous there, and the parser says so).
    for (bool ownName : {true, false})
        for (TOrqQueryProviderItem* statement = this; statement != nullptr; statement = statement->FParentQuery) {
            const TTableList& tables = statement->FParserEngine->TableList();
            if (!ownName && tables.HidesAmbiguously(Name)) return nullptr;
            if (TTableNameItem* item = ownName ? tables.FindReferencedTable(Name) : tables.FindTable(Name)) {
                item->SetInCorrelatedSubquery(true);
                item->SetCorrelatedSubqueryID(statement->ID());
                return item;
            }
        }
    return nullptr;
}

TTableNameItem* TOrqQueryProviderItem::FindTableForField(const std::string& FieldName) {
    TTableNameItem* item = FParserEngine->TableList().FindTableForField(FieldName);
    if (item != nullptr) {
        item->SetInCorrelatedSubquery(true);
        item->SetCorrelatedSubqueryID(ID());
        return item;
    }
    return FParentQuery != nullptr ? FParentQuery->FindTableForField(FieldName) : nullptr;
}

void TOrqQueryProviderItem::GetFieldData(const std::string& TableName, const std::string& FieldName,
                                         Variant& Value) {
    Value = Variant();
    if (GetSQLStatementType() == osSQLUpdate && !FWhereOnly && FResultSet->Active() &&
        AnsiSameText(FResultSet->TableName(), TableName)) {
        // The record being updated is the cursor's, which the dataset's buffers need not show.
        if (const TInternalFieldItem* field = FResultSet->GetInternalFields().FindField(FieldName))
            FResultSet->GetFieldData(field->FieldNo(), Value);
        return;
    }
    if (FProviderMgr->RootProvider() != nullptr && FProviderMgr->RootProvider()->IsOpen()) {
        if (TOrqBaseJoinDataProvider* provider = FProviderMgr->FindJoinProvider(TableName)) {
            if (TInternalFieldItem* field = provider->FindField(nullptr, FieldName))
                Value = provider->GetDataAsVariant(field->FieldNo());
            return;
        }
    }
    if (FParentQuery != nullptr) FParentQuery->GetFieldData(TableName, FieldName, Value);
}

// --- parameters and outer references --------------------------------------------------------

void TOrqQueryProviderItem::CreateParamList() {
    TParams* params = GetProviderParent()->Params();
    if (params == nullptr) return;
    params->Clear();
    TStringList names;
    FParserEngine->GetParamList(&names);
    for (int i = 0; i < names.Count(); ++i) params->CreateParam(ftUnknown, names.Strings(i), ptInput);
}

void TOrqQueryProviderItem::BindParams(TOrqExpr* Expr) {
    const TParams* params = GetProviderParent()->Params();
    if (params == nullptr || Expr == nullptr) return;
    // The places found for the names stand while the list's names stamp does (a kept plan
    // rebinds the same names each run).
    const uint64_t stamp = params->NamesStamp();
    if (stamp == 0 || params != FBoundParams || stamp != FBoundNamesStamp) FBoundPlaces.clear();
    FBoundParams = params;
    FBoundNamesStamp = stamp;
    size_t k = 0;
    // A bound node keeps its original operator and name, so it is bound again at the next
    // prepare with the parameter's value of that time.
    for (TOrqExprNode* n = Expr->FirstNode(); n != nullptr; n = n->Next()) {
        if (n->Operator() != oeoPARAMETER && n->OriginalOperator() != oeoPARAMETER) continue;
        // The name as the node holds it, without a copy when it is text (as it always is).
        const std::string* name = n->OriginalData().StringValue();
        const TParam* param = nullptr;
        if (name != nullptr && k < FBoundPlaces.size() && FBoundPlaces[k].first == *name) {
            param = params->Items(FBoundPlaces[k].second);
        } else {
            param = name != nullptr ? params->ParamByName(*name) : params->ParamByName(VarToStr(n->OriginalData()));
            // (Noted in node order only: a place after one not noted would be taken for another.)
            FBoundPlaces.resize(std::min(FBoundPlaces.size(), k));
            if (stamp != 0 && name != nullptr && k == FBoundPlaces.size()) FBoundPlaces.emplace_back(*name, param->Index());
        }
        ++k;
        n->SetData(param->ValueRef());
        n->SetOperator(oeoCONST2);
        n->SetKind(enkConst);
        n->SetDataType(param->DataType());
    }
}

void TOrqQueryProviderItem::ResetOuterFieldRefs(TOrqExpr* Expr) {
    if (Expr == nullptr) return;
    for (TOrqExprNode* n = Expr->FirstNode(); n != nullptr; n = n->Next()) {
        if (n->Operator() != oeoOUTERFIELD) continue;
        const std::string field = VarToStr(n->Data());
        std::string table;
        if (!n->TokenArgs().empty() && n->TokenArgs()[0] != nullptr) {
            table = n->TokenArgs()[0]->Text();
        } else if (n->Tables().Count() == 1) {
            table = n->Tables().Items(0)->ReferenceName();
        }
        TOrqQueryProviderItem* source = FParentQuery;
        if (n->Tables().Count() > 0 && n->Tables().Items(0)->InCorrelatedSubquery()) {
            auto* owner = static_cast<TOrqQueryProviderItem*>(
                GetProviderParent()->FindItemID(n->Tables().Items(0)->CorrelatedSubqueryID()));
            if (owner != nullptr) source = owner;
        }
        Variant value;
        if (source != nullptr) source->GetFieldData(table, field, value);
        if (VarIsEmpty(value)) value = Null();
        n->SetData(value);
        n->SetOperator(oeoCONST2);
        n->SetKind(enkConst);
    }
}

// --- preparing ------------------------------------------------------------------------------

bool TOrqQueryProviderItem::Prepare() {
    bool ok = false;
    switch (FWhereOnly ? osSQLSelect : GetSQLStatementType()) {
        case osSQLSelect:
            ok = PreparePlan();
            break;
        case osSQLInsert:
            FParserEngine->InsertParser().RowConstructor().Prepare(nullptr);
            ok = true;
            break;
        case osSQLDelete:
        case osSQLUpdate:
        case osSchemaManipulation:
            ok = true;
            break;
        default:
            AddError(SorqUnrecognisedStatementType);
            return false;
    }
    if (ok)
        for (TOrqQueryProviderItem* nested : FNestedStatements) nested->Prepare();
    return ok;
}

bool TOrqQueryProviderItem::RebindPlan() {
    FKeyRerun = false;
    if (!FPlanRebindable) return false;
    auto* root = FProviderMgr->SingleRootProvider();
    if (root == nullptr) return false;
    // A key match over a bridge that stayed as it was takes the new value as it stands: its
    // provider stays open (OpenProvidersForRun).
    FKeyRerun = root->KeyMatchKept();
    if (!FKeyRerun && !root->ResetForRun()) return false;
    // The filter's parameter nodes keep their names: the new values go into them, and the next
    // OpenProviders assigns the filter again.
    BindParams(root->JoinSelectExpr());
    return true;
}

bool TOrqQueryProviderItem::PreparePlan() {
    if (RebindPlan()) return true;
    FPlanRebindable = false;
    FKeyRerun = false;
    FResultFieldsForPlan = false;
    TOrqParserEngine& e = *FParserEngine;
    TOrqExpr& clone = FAnalyser->GetTempExpr();
    FAnalyser->Clear();
    clone.Clear();
    TOrqExprNode* root = nullptr;
    if (TOrqExpr* where = e.WhereParser().Expr(); where != nullptr && where->FirstNode() != nullptr)
        root = clone.CloneFromTree(where->FirstNode());
    if (FIsCorrelated) ResetOuterFieldRefs(&clone);
    BindParams(&clone);
    FProviderMgr->SetDatabase(GetProviderParent()->Database());
    bool correlatedSubquery = false;
    for (const TOrqQueryProviderItem* nested : FNestedStatements)
        correlatedSubquery = correlatedSubquery || (!nested->FIsUnionMember && nested->FIsCorrelated);
    FAnalyser->SetSubqueriesInResidual(correlatedSubquery);
    FAnalyser->Prepare(*FJoins, *FSelects, root, e.TableList(), e.FromParser().Root());
    FPlan->SetFromRoot(e.FromParser().Root());
    FPlan->SetResidualExprRoot(FAnalyser->ResidualExprRoot());
    TOrqQueryPlanner::CreatePlan(FPlan.get());
    // Which tables a condition names does not depend on parameter values, so the split and the
    // tree hold for every run of a statement over one table without subqueries or a residual.
    FPlanRebindable = Index() == 0 && !FWhereOnly && GetSQLStatementType() == osSQLSelect && !FIsCorrelated &&
                      FNestedStatements.empty() && FPlan->ResidualExprRoot() == nullptr &&
                      FProviderMgr->SingleRootProvider() != nullptr;
    return true;
}

}  // namespace ostra
