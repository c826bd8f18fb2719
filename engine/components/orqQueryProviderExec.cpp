// orqQueryProviderExec: INSERT, UPDATE and DELETE. The item's result dataset becomes a cursor
// over the target table; the rows to change come from the nested WHERE part (a record list) and
// the values from the statement's row constructor or from the nested SELECT's result.
#include <vector>

#include "engine/components/orqDataBase.h"
#include "engine/components/orqQueryDataset.h"
#include "engine/components/orqQueryProvider.h"
#include "engine/sql/orqExecParsers.h"
#include "engine/sql/orqExprParser.h"
#include "host/Exceptions.h"
#include "host/db/Params.h"

namespace ostra {

bool TOrqQueryProviderItem::ExecSQL() {
    switch (GetSQLStatementType()) {
        case osSQLInsert:
            return InternalExecuteInsertStatement();
        case osSQLDelete:
            return InternalExecuteDeleteStatement();
        case osSQLUpdate:
            return InternalExecuteUpdateStatement();
        case osSchemaManipulation:
            return InternalExecuteSchemaStatement();
        default:
            AddError(SorqCannotExecSQL);
            return false;
    }
}

bool TOrqQueryProviderItem::OpenTargetCursor(const std::string& TableName) {
    TOrqQueryDataset& rs = *FResultSet;
    TOrqDataBase* database = GetProviderParent()->Database();
    const bool memory = FParserEngine->TableList().Count() > 0 && FParserEngine->TableList().Items(0)->Memory();
    // A prepared statement that runs again keeps its cursor over the target table: the cursor
    // takes the table's locks for every write and sees what other connections committed.
    rs.SetUndoOnFailure(GetProviderParent()->UndoOnFailure());
    if (rs.Active() && rs.DataBase() == database && rs.TableName() == TableName && rs.Memory() == memory) return false;
    rs.Close();
    rs.SetDataBase(database);
    rs.SetTableName(TableName);
    rs.SetMemory(memory);
    rs.Open();
    CheckTableLayout(TableName, memory, rs.GetInternalFields());
    return true;
}

void TOrqQueryProviderItem::ReleaseTables() {
    if (FProviderMgr) FProviderMgr->ReleaseTables();
    if (FResultSet && FResultSet->Active()) FResultSet->Close();
}

bool TOrqQueryProviderItem::InternalExecuteInsertStatement() {
    TOrqInsertParser& p = FParserEngine->InsertParser();
    TOrqRowConstructor& values = p.RowConstructor();
    const TParams* params = GetProviderParent()->Params();
    const bool opened = OpenTargetCursor(p.TableName());
    const TStringList& columns = p.InsertColumnNames();
    // A prepared INSERT ... VALUES that runs again into its kept cursor keeps its columns and
    // their fields; only the values change. (An item's column list is made once, by its parse:
    // the fields made from it last time name the same columns.)
    const bool bound = FInsertColumnsBound && !opened && !p.HasSelectClause() && FResultFields->Count() == columns.Count();
    FInsertColumnsBound = false;
    if (bound && InsertLoneValues(values, params)) {
        FInsertColumnsBound = true;
        return true;
    }
    values.BindParams(params);
    if (!bound) FResultFields->Clear();
    if (p.HasSelectClause()) {
        Assert(FNestedStatements.size() == 1, "Insert select count is incorrect");
        TOrqQueryProviderItem& select = *FNestedStatements[0];
        select.Prepare();
        select.CreateResultSet();
        for (int i = 0; i < columns.Count(); ++i) FResultFields->Add()->SetFieldName(columns.Strings(i));
        FResultSet->InsertDataFromDataset(*FResultFields, &select.ResultSet(), true, false);
        return true;
    }
    for (int i = 0; i < columns.Count(); ++i) {
        TResultSetField* field = bound ? FResultFields->GetItems(i) : FResultFields->Add();
        if (!bound) field->SetFieldName(columns.Strings(i));
        // Columns without a value are stored as NULL.
        field->SetData(i < values.Count() ? values.GetItems(i)->GetRowData() : Null());
    }
    FResultSet->InsertData(*FResultFields, bound);
    FInsertColumnsBound = true;
    return true;
}

bool TOrqQueryProviderItem::InsertLoneValues(TOrqRowConstructor& Values, const TParams* Params) {
    // Every value a lone parameter or constant, read where it is kept: nothing is bound into the
    // expressions or copied into the columns' fields first. Columns without a value are NULL.
    // Where the values were found last time serves while the parameter list is the same with
    // the same names (the parameters, and so their values' places, are the same).
    const int columns = FResultFields->Count();
    const uint64_t stamp = Params ? Params->NamesStamp() : 0;
    if (stamp == 0 || Params != FLoneParams || stamp != FLoneNamesStamp || FLoneValues.size() != size_t(columns)) {
        FLoneParams = nullptr;
        FLoneValues.resize(size_t(columns));
        for (int i = 0; i < columns; ++i) {
            const Variant* value = i < Values.Count() ? Values.GetItems(i)->LoneValue(Params) : &FNullValue;
            if (!value) return false;
            FLoneValues[size_t(i)] = value;
        }
        FLoneParams = Params;
        FLoneNamesStamp = stamp;
    }
    FResultSet->InsertData(*FResultFields, true, FLoneValues.data());
    return true;
}

bool TOrqQueryProviderItem::InternalExecuteDeleteStatement() {
    TOrqDeleteParser& p = FParserEngine->DeleteParser();
    OpenTargetCursor(p.TableName());
    TRecordSlotSet rows;
    if (p.HasWhereClause()) {
        Assert(FNestedStatements.size() == 1, "Insert select count is incorrect");
        TOrqQueryProviderItem& where = *FNestedStatements[0];
        where.Prepare();
        FResultSet->StartRowSet(rows);
        where.CreateResultList(rows);
    }
    FResultSet->DeleteData(!p.HasWhereClause(), rows);
    return true;
}

bool TOrqQueryProviderItem::InternalExecuteUpdateStatement() {
    TOrqUpdateParser& p = FParserEngine->UpdateParser();
    TOrqUpdateRowConstructor& assignments = p.RowConstructor();
    assignments.BindParams(GetProviderParent()->Params());
    OpenTargetCursor(p.TableName());
    FResultFields->Clear();
    FInsertColumnsBound = false;
    TRecordSlotSet rows;
    if (p.HasWhereClause()) {
        Assert(!FNestedStatements.empty(), "Insert select count is incorrect");
        TOrqQueryProviderItem& where = *FNestedStatements.back();
        where.Prepare();
        FResultSet->StartRowSet(rows);
        where.CreateResultList(rows);
    }
    // Any nested statement besides the WHERE part is a subquery of the assignments, read row by row.
    const bool rowsRead = FNestedStatements.size() > (p.HasWhereClause() ? 1u : 0u);
    FResultSet->UpdateData(!p.HasWhereClause(), rows, assignments, rowsRead);
    return true;
}

}  // namespace ostra
