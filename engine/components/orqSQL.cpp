// orqSQL: the query component's construction, properties and streaming, preparation, execution
// with its transaction frame, opening and refreshing the result table, the master link and the
// live-result write-back through the dataset bridge.
#include "engine/components/orqSQL.h"

#include "engine/components/orqDataBase.h"
#include "engine/components/orqJoinDataProviderUnit.h"
#include "engine/components/orqQueryDataset.h"
#include "engine/components/orqQueryProvider.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqRecordLayout.h"
#include "host/Filer.h"
#include "host/PropertyRegistry.h"
#include "host/SysUtils.h"
#include "host/db/DBConsts.h"
#include "host/db/DataSource.h"
#include "host/db/Field.h"
#include "host/db/FieldDefs.h"
#include "platform/Clock.h"

namespace ostra {

namespace {

[[maybe_unused]] const bool kSQLPublished =
    Publish<TOrqQuery, TDataSet>()
        .Object("SQL", [](const TOrqQuery& Q) { return Q.SQL(); })
        .Component("Database", &TOrqQuery::Database, &TOrqQuery::SetDatabase)
        .Component("DataSource", &TOrqQuery::DataSource, &TOrqQuery::SetDataSource)
        .Integer("MaxRecords", &TOrqQuery::MaxRecords, &TOrqQuery::SetMaxRecords)
        .Default(0)
        .Boolean("ParamCheck", &TOrqQuery::ParamCheck, &TOrqQuery::SetParamCheck)
        .Default(true)
        .Integer("ParamCount", &TOrqQuery::ParamCount)
        // Streamed as "ParamData" (DefineProperties), which is written only when there is one.
        .Collection("Params", [](const TOrqQuery& Q) { return &Q.Params(); })
        .Stored(false)
        .Integer("RowsAffected", &TOrqQuery::RowsAffected)
        .Boolean("RequestLive", &TOrqQuery::RequestLive, &TOrqQuery::SetRequestLive)
        .Default(false);

// The hidden columns of a live result row: the source record's address and modification counter.

bool IsDataChange(TOrqSQLStatementType Type) {
    return Type == osSQLInsert || Type == osSQLDelete || Type == osSQLUpdate;
}

// Deletes the in-memory table Name of a connected database when it exists.
void DropResultTable(TOrqDataBase& Database, const std::string& Name) {
    if (!Database.Connected()) return;
    TOrqDataSet probe(nullptr);
    probe.SetDataBase(&Database);
    probe.SetTableName(Name);
    probe.SetMemory(true);
    if (probe.GetExists()) Database.DeleteTable(Name, true);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The master link

TDataSet* TOrqQueryDataLink::GetDetailDataSet() const { return FQuery; }

void TOrqQueryDataLink::ActiveChanged() {
    if (FQuery->Active()) FQuery->RefreshParams();
}

void TOrqQueryDataLink::CheckBrowseMode() {
    if (FQuery->Active()) FQuery->CheckBrowseMode();
}

void TOrqQueryDataLink::RecordChanged(TField* Field) {
    if (!Field && FQuery->Active()) FQuery->RefreshParams();
}

// ---------------------------------------------------------------------------------------------
// Life cycle

TOrqQuery::TOrqQuery(TComponent* AOwner)
    : TOrqBaseTable(AOwner),
      FSQL(std::make_unique<TStringList>()),
      FParams(std::make_unique<TParams>(this)),
      FProvider(std::make_unique<TOrqQueryProvider>()),
      FDataLink(this) {
    FSQL->OnChange = [this](TObject*) { QueryChanged(); };
    FProvider->SetParams(FParams.get());
}

TOrqQuery::~TOrqQuery() {
    Destroying();
    try {
        Close();
    } catch (...) {
    }
    FSQL->OnChange = nullptr;
    try {
        CloseKeptCursor();
        if (TOrqQueryDataset* result = FProvider->GetResultSet()) result->Close();
        TOrqDataBase* database = DataBase();
        if (!TableName().empty() && database && database->Connected() && GetExists())
            database->DeleteTable(TableName(), true);
    } catch (...) {
    }
    if (FBridge) {
        try {
            FBridge->Close();
        } catch (...) {
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Properties

void TOrqQuery::SetSQL(const TStrings* Value) {
    const std::string text = Value ? Value->Text() : std::string();
    if (text == FSQL->Text()) return;
    FSQL->BeginUpdate();
    try {
        if (Value)
            FSQL->Assign(Value);
        else
            FSQL->Clear();
    } catch (...) {
        FSQL->EndUpdate();
        throw;
    }
    FSQL->EndUpdate();
}

void TOrqQuery::SetDatabase(TOrqDataBase* Value) {
    CloseKeptCursor();
    // The definition holds the flags of the last result table, whose "$" name marks it as the
    // engine's own; the query is a client of the connection all the same, so that a
    // disconnection closes its cursor before the result table goes.
    TableDefinition().SetInternalTable(false);
    SetDataBase(Value);
}

TDataSource* TOrqQuery::DataSource() const { return FDataLink.DataSource(); }

void TOrqQuery::SetDataSource(TDataSource* Value) {
    if (Value && IsLinkedTo(Value)) DatabaseError(SCircularDataLink, this);
    FDataLink.SetDataSource(Value);
}

void TOrqQuery::SetParams(const TParams* Value) {
    if (Value == FParams.get()) return;
    FParams->Assign(Value);
}

int TOrqQuery::RowsAffected() const { return FProvider->GetRowsAffected(); }

TOrqSQLStatementType TOrqQuery::GetSQLStatementType() const { return FProvider->GetSQLStatementType(); }

void TOrqQuery::DefineProperties(TFiler* Filer) {
    TOrqBaseTable::DefineProperties(Filer);
    Filer->DefineProperty(
        "ParamData",
        [this](TReader& Reader) {
            Reader.ReadValue();
            Reader.ReadCollection(FParams.get());
        },
        [this](TWriter& Writer) { Writer.WriteCollection(FParams.get()); }, FParams->Count() > 0);
}

void TOrqQuery::QueryChanged() {
    if (ComponentState().Contains(csReading)) return;
    Close();
    if (FPrepared) UnPrepare();
    FTextParsed = false;
    if (FParamCheck || ComponentState().Contains(csDesigning)) {
        TOrqDataBase* database = DataBase();
        FProvider->SetDatabase(database);
        if (database) {
            database->Open();
            FProvider->SetSQL(*FSQL);
            FTextParsed = FProvider->ResetParams();
        }
    }
    DataEvent(dePropertyChange, 0);
}

// ---------------------------------------------------------------------------------------------
// Preparation

TOrqDataBase& TOrqQuery::RequireDatabase(const char* Caller) {
    TOrqDataBase* database = DataBase();
    if (!database) OrqDatabaseError(10112, Caller, "", this);
    return *database;
}

void TOrqQuery::ConnectProvider(TOrqDataBase& Database) {
    if (!Database.Connected()) Database.Open();
    FProvider->SetDatabase(&Database);
}

void TOrqQuery::RaiseSQLError(const char* Caller) {
    OrqDatabaseError(9645, Caller, FProvider->GetErrorsAsText(), this);
}

void TOrqQuery::SetPrepared(bool Value) {
    if (Value)
        Prepare();
    else
        UnPrepare();
}

void TOrqQuery::Prepare() {
    ConnectProvider(RequireDatabase("TOrqQuery.InternalConnect"));
    NamingTheStatement([this] { InternalPrepare(); });
}

void TOrqQuery::InternalPrepare() {
    const uint32_t start = platform::GetTickCount();
    FPrepared = false;
    // The parse made when the text was set serves the first preparation against the same
    // database: what it read of the tables (their fields) is checked again at every run, as for
    // a statement prepared long before its run.
    const bool parsed = FTextParsed && FProvider->Database() == DataBase();
    FTextParsed = false;
    bool ok = parsed;
    if (!parsed) {
        FProvider->SetSQL(*FSQL);
        ok = FProvider->ValidateSQLOnly();
    }
    if (ok) {
        if (DataSource()) SetParamsFromDataSource();
        ok = FProvider->PreparePlan();
        FProvider->SetMaxRecords(FMaxRecords);
        FPrepareTime = platform::GetTickCount() - start;
    }
    if (!ok) RaiseSQLError("TOrqQuery");
    FPrepared = true;
    FPreparedFor = DataBase();
    FPreparedLive = FRequestLive;
}

void TOrqQuery::PrepareRun() {
    TOrqDataBase& database = *DataBase();
    // A statement parsed against another database, or for a result of another shape, is parsed
    // again.
    if (FPrepared && (FPreparedFor != &database || FPreparedLive != FRequestLive)) UnPrepare();
    if (!FPrepared) {
        Prepare();
        return;
    }
    // A statement prepared earlier (by Prepare or by the last run) runs with the parameters'
    // values of this moment: they are bound into the plan (the kept one when the statement
    // allows, else a new one); the text is not parsed again.
    if (DataSource()) SetParamsFromDataSource();
    if (!FProvider->PreparePlan()) RaiseSQLError("TOrqQuery");
    FProvider->SetMaxRecords(FMaxRecords);
}

void TOrqQuery::UnPrepare() {
    FPrepared = false;
    try {
        CloseKeptCursor();
    } catch (...) {
    }
    if (FBridge) {
        try {
            FBridge->Close();
        } catch (...) {
        }
        FBridge.reset();
    }
}

void TOrqQuery::CloseKeptCursor() {
    FFieldDefsKept = false;
    if (!Active() && InternalActive()) DataSetClose();
}

void TOrqQuery::InternalInitFieldDefs() {
    if (FReopeningKeptCursor && FFieldDefsKept && FieldDefs().Updated()) {
        if (FieldCount() == 0) SetDefaultFields(true);
        return;
    }
    FFieldDefsKept = false;
    TOrqBaseTable::InternalInitFieldDefs();
}

void TOrqQuery::DefChanged(TObject* Sender) {
    FFieldDefsKept = false;
    TOrqBaseTable::DefChanged(Sender);
}

// ---------------------------------------------------------------------------------------------
// The frame of one execution

void TOrqQuery::InternalConnect(const char* Caller) {
    TOrqDataBase& database = RequireDatabase(Caller);
    FWasConnected = database.Connected();
    FWasExclusive = database.Exclusive();
    ConnectProvider(database);
    // Query mode (the mode flag) only for statements that change data; the query-active flag
    // for every statement, so that reads inside the query's own transaction skip the
    // transaction lock.
    database.ActivateQueryMode(GetSQLStatementType() != osSQLSelect);
    database.SetQueryActive(true);
    FSucceeded = false;
    FTransactionWasActive = database.InTransaction();
    // Only a transaction this execution starts is its own to commit or roll back.
    FOwnTransaction = FOwnTransaction && !FTransactionWasActive;
    if (FOwnTransaction) database.StartTransaction();
}

void TOrqQuery::AbandonExecution(TOrqQueryDataset* Result) {
    FSucceeded = false;
    if (Result) {
        try {
            Result->Close();
        } catch (...) {
        }
    }
    try {
        InternalDisconnect();
    } catch (...) {
    }
}

void TOrqQuery::InternalDisconnect() {
    TOrqDataBase* database = DataBase();
    if (!database) return;
    const bool own = FOwnTransaction;
    FOwnTransaction = false;
    database->ActivateQueryMode(false);
    database->SetQueryActive(false);
    std::exception_ptr failure;
    if (!FSucceeded) {
        if (own && database->InTransaction()) {
            try {
                database->Rollback();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (Active()) {
            try {
                Close();
            } catch (...) {
            }
        }
    } else if (own) {
        try {
            database->Commit();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (database->Connected() != FWasConnected) database->SetConnected(FWasConnected);
    if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------------------------
// Execution

template <class TBody>
void TOrqQuery::RunPrepared(const TBody& Body) {
    struct TRunning {
        int& Count;
        explicit TRunning(int& C) : Count(C) { ++Count; }
        ~TRunning() { --Count; }
    } running(FRunning);
    NamingTheStatement([&] {
        try {
            Body();
        } catch (const EOrqStaleStatement&) {
            // The failed run was rolled back and nothing was written: parse against the tables as
            // they are now and run once more.
            UnPrepare();
            Body();
        }
    });
}

template <class TBody>
void TOrqQuery::NamingTheStatement(const TBody& Body) {
    static constexpr char Label[] = "\r\n Statement: ";
    try {
        Body();
    } catch (EOrqDatabaseError& E) {
        // Every engine error keeps its own code and text and names the statement that met it: a
        // lock not to be had, an I/O error or damage as much as an SQL error (9645), a NULL for
        // a required field (9732) or a repeated key (9729).
        if (E.Message().find(Label) == std::string::npos) E.SetMessage(E.Message() + Label + Trim(FSQL->Text()));
        throw;
    } catch (const Exception& E) {
        // A value no operation could take (arithmetic, a conversion) where the evaluator's own
        // checks do not reach (they raise 9645 with the values) is still an error of the
        // statement, in the engine's class. The framework's own errors, internal checks and an
        // abort pass as they are.
        if (dynamic_cast<const EMathError*>(&E) == nullptr && dynamic_cast<const EVariantError*>(&E) == nullptr &&
            dynamic_cast<const EConvertError*>(&E) == nullptr)
            throw;
        OrqDatabaseError(9645, "TOrqQuery", E.Message() + Label + Trim(FSQL->Text()), this);
    }
}

bool TOrqQuery::HoldsIdleTables() const { return FRunning == 0 && !Active() && FProvider->Count() > 0; }

void TOrqQuery::ReleaseIdleTables() {
    FTextParsed = false;
    UnPrepare();
    FProvider->ReleaseTables();
}

void TOrqQuery::ExecSQL() {
    TOrqDataBase& database = RequireDatabase("TOrqQuery.ExecSQL");
    Close();
    ConnectProvider(database);
    RunPrepared([&] {
        if (!FPrepared || FPreparedFor != &database) {
            UnPrepare();
            Prepare();
        }
        const TOrqSQLStatementType type = GetSQLStatementType();
        if (type == osSchemaManipulation && database.InTransaction())
            OrqDatabaseError(10122, "TOrqQuery.ExecSQL", "", this);
        FOwnTransaction = !database.InMemory() && IsDataChange(type);
        InternalConnect("TOrqQuery.ExecSQL");
        // A failed statement is undone by its own transaction's rollback where it has one, else
        // by the writes themselves.
        FProvider->SetUndoOnFailure(!FOwnTransaction);
        try {
            FSucceeded = FProvider->ExecSQL();
            if (!FSucceeded) RaiseSQLError("TOrqQuery.ExecSQL");
        } catch (...) {
            AbandonExecution(nullptr);
            throw;
        }
        InternalDisconnect();
    });
}

void TOrqQuery::InternalOpen() {
    if (!InternalActive()) SetMemory(true);
    TOrqDataBase& database = RequireDatabase("TOrqQuery.InternalOpen");
    ConnectProvider(database);
    RunPrepared([&] { OpenPrepared(database); });
}

void TOrqQuery::OpenPrepared(TOrqDataBase& database) {
    PrepareRun();
    if (GetSQLStatementType() != osSQLSelect)
        OrqDatabaseError(9645, "TOrqQuery.InternalOpen", "SQL statement cannot be opened (execute by ExecSQL)", this);
    FOwnTransaction = !database.InMemory();
    InternalConnect("TOrqQuery.InternalOpen");
    TOrqQueryDataset* result = nullptr;
    try {
        FProvider->SetRequestLive(FRequestLive);
        FProvider->SetCreateDefsOnly(FDefsOnly);
        // A read-only result is read through this dataset's cursor: the fill cursor need not be
        // positioned on its first row.
        FProvider->SetPositionResult(FRequestLive || FDefsOnly);
        // This dataset's cursor kept open on the last result table reads it afresh at the open
        // below: the refill need not announce its rows to it.
        const TOrqQueryDataset* last = FProvider->GetResultSet();
        FProvider->SetResultReaderOpen(InternalActive() && last != nullptr && TableName() == last->TableName());
        const uint32_t start = platform::GetTickCount();
        bool ok = false;
        try {
            ok = FProvider->CreateResultSet();
        } catch (...) {
            FProvider->SetPositionResult(true);
            FProvider->SetResultReaderOpen(false);
            throw;
        }
        FProvider->SetPositionResult(true);
        FProvider->SetResultReaderOpen(false);
        FOpenTime = platform::GetTickCount() - start;
        if (!ok) RaiseSQLError("TOrqQuery.InternalOpen");
        result = FProvider->GetResultSet();
        const bool live = FProvider->GetIsLiveRequest();
        // A read-only result's cursor stays open over its table from one open to the next (the
        // refill empties the table in place, which the cursor sees through the table header);
        // one over an earlier result table goes first.
        const bool keep = !live && !FDefsOnly;
        // (The same text, as at every reopen, needs no comparison that ignores case.)
        const bool sameTable = TableName() == result->TableName() || SameText(TableName(), result->TableName());
        if (InternalActive() && (!keep || !sameTable)) DataSetClose();
        if (!InternalActive()) {
            // A result table of an earlier open under another name goes.
            if (!TableName().empty() && !sameTable)
                DropResultTable(database, TableName());
            SetTableName(result->TableName());
            SetReadOnly(!live);
        }
        SetKeepCursorOnClose(keep);
        if (FDefsOnly) {
            FFieldDefsKept = false;
            DataSetOpen();
        } else {
            // Over a kept cursor the result table and its layout are the last open's.
            FReopeningKeptCursor = keep && InternalActive();
            try {
                TOrqBaseTable::InternalOpen();
            } catch (...) {
                FReopeningKeptCursor = FFieldDefsKept = false;
                throw;
            }
            FReopeningKeptCursor = false;
            FFieldDefsKept = keep;
        }
        if (live && !FDefsOnly) {
            TOrqDatasetBridge& bridge = LiveBridge();
            bridge.Close();
            bridge.SetDataBase(&database);
            FProvider->SetLiveResultBridge(bridge);
            bridge.OpenBridge();
            for (int i = 0; i < Fields().Count(); ++i) {
                TField* field = Fields()[i];
                const TField* source = result->FindField(field->FieldName());
                field->SetReadOnly(!source || source->ReadOnly());
            }
        }
        // A read-only result keeps its cursor open for the next run's refill; a live one is
        // written through this dataset, so its fill cursor lets go.
        if (live) result->Close();
        FSucceeded = true;
    } catch (...) {
        if (FBridge) {
            try {
                FBridge->Close();
            } catch (...) {
            }
        }
        AbandonExecution(result);
        throw;
    }
    InternalDisconnect();
    if (FBridge && FProvider->GetIsLiveRequest() && !FBridge->Active()) FBridge->OpenBridge();
}

void TOrqQuery::InternalOpenForDefs() {
    FDefsOnly = true;
    try {
        InternalOpen();
    } catch (...) {
        FDefsOnly = false;
        throw;
    }
}

void TOrqQuery::InternalCloseForDefs() {
    FDefsOnly = false;
    UnPrepare();
    FFieldDefsKept = false;
    DataSetClose();
}

void TOrqQuery::InternalRefresh() {
    DisableControls();
    try {
        TOrqDataBase& database = RequireDatabase("TOrqQuery.InternalOpen");
        FOwnTransaction = !database.InMemory();
        InternalConnect("TOrqQuery.InternalOpen");
        TOrqQueryDataset* result = nullptr;
        try {
            // The last fill took the nested statements (subqueries, UNION members) with it, so
            // the plan cannot simply run again: the text is validated and planned anew and fills
            // a new result table.
            InternalPrepare();
            FProvider->SetRequestLive(FRequestLive);
            FProvider->SetCreateDefsOnly(false);
            if (!FProvider->CreateResultSet()) RaiseSQLError("TOrqQuery.InternalOpen");
            result = FProvider->GetResultSet();
            result->Close();
            FSucceeded = true;
        } catch (...) {
            AbandonExecution(result);
            throw;
        }
        InternalDisconnect();
        // The cursor moves to the new result table; the old one goes.
        if (!SameText(TableName(), result->TableName())) {
            const std::string previous = TableName();
            FFieldDefsKept = false;
            DataSetClose();
            SetTableName(result->TableName());
            DataSetOpen();
            DropResultTable(database, previous);
        }
        if (FBridge && FProvider->GetIsLiveRequest()) {
            FBridge->Close();
            FProvider->SetLiveResultBridge(*FBridge);
            FBridge->OpenBridge();
        }
        TOrqBaseTable::InternalRefresh();
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

void TOrqQuery::InternalClose() {
    // The statement stays prepared; the live result's bridge lets go of the source table.
    if (FBridge) {
        try {
            FBridge->Close();
        } catch (...) {
        }
    }
    TOrqBaseTable::InternalClose();
}

bool TOrqQuery::GetCanModify() { return Active() && FProvider->GetIsLiveRequest() && TOrqBaseTable::GetCanModify(); }

// ---------------------------------------------------------------------------------------------
// Parameters and the master

void TOrqQuery::SetParamsFromDataSource() {
    TDataSource* source = DataSource();
    if (!source || !source->DataSet()) return;
    TDataSet* master = source->DataSet();
    master->FieldDefs().Update();
    for (int i = 0; i < FParams->Count(); ++i) {
        TParam* param = FParams->Items(i);
        if (param->Bound()) continue;
        param->AssignField(master->FieldByName(param->Name()));
        param->SetBound(false);
    }
}

void TOrqQuery::RefreshParams() {
    DisableControls();
    try {
        TDataSet* master = FDataLink.DataSet();
        if (master && master->Active() && master->State() != dsSetKey) {
            Close();
            Open();
        }
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

// ---------------------------------------------------------------------------------------------
// Live results

TOrqDatasetBridge& TOrqQuery::LiveBridge() {
    if (!FBridge) FBridge = std::make_unique<TOrqDatasetBridge>();
    return *FBridge;
}

int TOrqQuery::HiddenFieldNo(const char* Name) const {
    const TInternalFieldItem* item = GetInternalFields().FindField(Name);
    return item ? item->FieldIndex() : -1;
}

void TOrqQuery::MoveBridgeToActiveRow() {
    Assert(FBridge != nullptr, "LiveResultBridge is not assigned");
    Assert(FBridge->Active(), "LiveResultBridge is not active");
    const auto* row = reinterpret_cast<const uint8_t*>(ActiveBuffer());
    Variant address, modFlag;
    DataSetGetFieldDataFromRecBufAsVariant(row, HiddenFieldNo(C_RECADDRFIELD), address);
    DataSetGetFieldDataFromRecBufAsVariant(row, HiddenFieldNo(C_RECMODFLAGFIELD), modFlag);
    FBridge->MoveToRecAddrAndValidate(uint32_t(address.AsInteger()), uint32_t(modFlag.AsInteger()));
}

void TOrqQuery::AssignRowToBridge(bool Editing) {
    const TInternalFields& layout = FBridge->GetInternalFields();
    for (int i = 0; i < Fields().Count(); ++i) {
        TField* field = Fields()[i];
        if (field->FieldKind() != fkData) continue;
        const TInternalFieldItem* target = layout.FindSourceField(field->FieldName());
        if (!target) continue;
        TField* destination = FBridge->FindField(target->FieldName());
        if (!destination) continue;
        const Variant value = field->AsVariant();
        // A source field the user may not update keeps its value: the row may show it, and
        // only a change of it is refused (the framework's "cannot be modified").
        if (destination->ReadOnly() && (Editing ? destination->AsVariant() == value : VarIsNull(value))) continue;
        destination->SetAsVariant(value);
    }
}

void TOrqQuery::InternalPost() {
    Assert(FBridge != nullptr, "LiveResultBridge is not assigned");
    Assert(FBridge->Active(), "LiveResultBridge is not active");
    const bool editing = State() == dsEdit;
    if (editing) {
        MoveBridgeToActiveRow();
        FBridge->Edit();
    } else {
        FBridge->Insert();
    }
    try {
        AssignRowToBridge(editing);
        FBridge->Post();
    } catch (...) {
        try {
            FBridge->Cancel();
        } catch (...) {
        }
        throw;
    }
    // The row now stands for the source record as written: its address and its counter.
    auto* row = reinterpret_cast<uint8_t*>(ActiveBuffer());
    DataSetSetFieldDataToRecBufAsVariant(row, HiddenFieldNo(C_RECADDRFIELD), Variant(int32_t(FBridge->GetRecAddr())));
    DataSetSetFieldDataToRecBufAsVariant(row, HiddenFieldNo(C_RECMODFLAGFIELD),
                                         Variant(int32_t(FBridge->GetRecModFlag())));
    TOrqBaseTable::InternalPost();
}

void TOrqQuery::InternalDelete() {
    MoveBridgeToActiveRow();
    FBridge->Delete();
    TOrqBaseTable::InternalDelete();
}

}  // namespace ostra
