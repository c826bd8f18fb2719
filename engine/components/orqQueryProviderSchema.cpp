// orqQueryProviderSchema: CREATE/ALTER/DROP TABLE and CREATE/DROP INDEX through a table
// component. Changing an existing disk table needs the database exclusively: the connection is
// reopened so, and its former state (connected, exclusive) is restored whatever happens.
#include <memory>

#include "engine/components/orqDataBase.h"
#include "engine/components/orqQueryDataset.h"
#include "engine/components/orqQueryProvider.h"
#include "engine/components/orqSQL.h"
#include "engine/components/orqTable.h"
#include "engine/sql/orqSchemaManipulationParser.h"
#include "engine/storage/orqConsts.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqRestructureDefs.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"

namespace ostra {

bool TOrqQueryProviderItem::InternalExecuteSchemaStatement() {
    TOrqDataBase& db = *GetProviderParent()->Database();
    const TOrqSchemaManipulationParser& p = FParserEngine->SchemaParser();
    // Reconnecting would end the transaction; a disk table's structure never changes inside
    // one anyway.
    if (!p.TemporaryTable() && db.Connected() && db.InTransaction())
        OrqDatabaseError(10122, "TOrqQueryProviderItem.InternalExecuteSchemaStatement", "", nullptr);
    const bool wasConnected = db.Connected();
    const bool wasExclusive = db.Exclusive();
    const bool needsExclusive = p.Operation() != ddCreateTable && !p.TemporaryTable() && !db.Exclusive();
    // Reconnecting closes every dataset of the connection, which would drop a pending edit and
    // leave a window on a closed table or result: an open table or query refuses the statement,
    // as an open table refuses it on an exclusive connection. (The cursors and result tables of a
    // statement are its query's.)
    if (needsExclusive && wasConnected)
        for (int i = 0; i < db.DataSetCount(); ++i) {
            TDataSet* open = db.DataSets(i);
            const auto* cursor = dynamic_cast<const TOrqDataSet*>(open);
            if (!open->Active() || (cursor && cursor->StatementReader()) || dynamic_cast<TOrqQueryDataset*>(open))
                continue;
            static constexpr const char* Caller = "TOrqQueryProviderItem.InternalExecuteSchemaStatement";
            if (cursor && !dynamic_cast<TOrqQuery*>(open))
                OrqDatabaseErrorFmt(10031, Caller, SorqTableInUseFmt, {cursor->TableName()}, nullptr);
            OrqDatabaseError(10031, Caller, "", nullptr);
        }
    // The reopenings keep the master key and the user the caller connected with.
    const TOrqDataBase::TLogon logon = db.CurrentLogon();
    auto restore = [&] {
        if (needsExclusive && wasConnected) {
            db.Reconnect(wasExclusive, logon);
            return;
        }
        if (needsExclusive) {
            db.SetConnected(false);
            db.SetExclusive(wasExclusive);
        }
        db.SetConnected(wasConnected);
    };
    bool ok = false;
    try {
        if (needsExclusive && wasConnected)
            db.Reconnect(true, logon);
        else if (needsExclusive)
            db.SetExclusive(true);
        db.SetConnected(true);
        TOrqTable table(nullptr);
        table.SetDataBase(&db);
        table.SetTableName(p.TableName());
        table.SetMemory(p.TemporaryTable());
        ok = RunSchemaOperation(table);
    } catch (...) {
        try {
            restore();
        } catch (...) {
            // The first failure is the one to report.
        }
        throw;
    }
    restore();
    return ok;
}

bool TOrqQueryProviderItem::RunSchemaOperation(TOrqTable& Table) {
    TOrqDataBase& db = *Table.DataBase();
    TOrqSchemaManipulationParser& p = FParserEngine->SchemaParser();
    switch (p.Operation()) {
        case ddDropTable:
            db.DeleteTable(p.TableName(), p.TemporaryTable());
            return true;
        case ddCreateTable: {
            if (!Check(p.ValidateTableChanges(nullptr, nullptr), p.GetErrorMsg())) return false;
            Table.FieldDefs().Clear();
            const TInternalFields& columns = p.AddedFields();
            for (int i = 0; i < columns.Count(); ++i) {
                const TInternalFieldItem* c = columns.GetIndex(i);
                Table.FieldDefs().Add(c->FieldName(), c->DataType(), c->FieldSize(), c->Required());
            }
            Table.IndexDefs().Clear();
            if (!p.IndexName().empty() || p.IndexOptions().Contains(ixPrimary))
                Table.IndexDefs().Add(p.IndexName(), p.GetIndexFieldsAsText(), p.IndexOptions());
            return Table.CreateTable();
        }
        default:
            break;
    }
    // ALTER TABLE, CREATE INDEX, DROP INDEX: checked against the table as it is, then applied
    // by a restructure.
    Table.Open();
    const bool valid = p.ValidateTableChanges(&Table.GetInternalFields(), &Table.IndexDefs());
    Table.Close();
    if (!Check(valid, p.GetErrorMsg())) return false;
    TRestructureFieldDefs& fields = Table.GetRestructureFieldDefs();
    TRestructureIndexDefs& indexes = Table.GetRestructureIndexDefs();
    if (p.Operation() == ddAlterTable) p.SetRestructureFieldDefs(fields);
    p.SetRestructureIndexDefs(indexes);
    // A statement does not lose records without a word: one whose new structure cannot keep
    // every record (a key made to repeat) is refused and the table stays as it was. Values cut
    // or emptied to fit their new type are logged, not refused.
    TRestructureRecord record;
    record.KeepEveryRecord = true;
    Table.RestructureTable(record);
    return true;
}

}  // namespace ostra
