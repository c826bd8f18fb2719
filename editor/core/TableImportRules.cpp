// The table copy of the import dialog: definitions, indexes, then the engine's bulk import.
#include "editor/core/TableImportRules.h"

#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "engine/storage/orqRestructureDefs.h"
#include "host/AnsiCodec.h"
#include "host/SysUtils.h"
#include "host/db/DataSet.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"

namespace ostra {

namespace {

std::string Extension(const std::string& FileName) {
    const size_t slash = FileName.rfind('/');
    const size_t dot = FileName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return UpperCase(FileName.substr(dot));
}

}  // namespace

TImportSourceKind ImportSourceKind(const std::string& FileName, TImportSourceKind Previous) {
    const std::string ext = Extension(FileName);
    if (ext == ".ORQ") return skDatabase;
    if (ext == ".DB") return skParadox;
    return Previous;
}

std::string ImportTableName(const std::string& SourceName, TImportSourceKind Kind) {
    if (Kind == skDatabase) return SourceName;
    // A table file's name (the system's bytes) becomes a table name (engine text).
    std::string name = FileNameToAnsi(SourceName.substr(SourceName.rfind('/') + 1));
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void OpenDatabaseSource(TOrqTable& Table, const std::string& Name) {
    Table.Close();
    Table.SetTableName(Name);
    Table.SetReadOnly(true);
    Table.IndexDefs().Clear();
    Table.Open();
    Table.IndexDefs().Update();
}

int TTableCopier::CopyTable(TDataSet& Source, const TIndexDefs& SourceIndexes, const std::string& NewName,
                            TOrqDataBase* SourceDataBase) {
    TOrqTable table(nullptr);
    table.SetDataBase(&FTarget);
    table.SetTableName(NewName);
    table.SetOnUpdateProgress([this](int Percent, bool& Cancel) {
        if (OnProgress) OnProgress(Percent, Cancel);
    });
    Status("Creating table " + NewName);
    table.FieldDefs().Assign(&Source.FieldDefs());
    for (int i = 0; i < table.FieldDefs().Count(); ++i) {
        TFieldDef* def = table.FieldDefs()[i];
        if (def->DataType() == ftBCD) {
            def->SetDataType(ftCurrency);
            def->SetPrecision(0);
        }
    }
    table.IndexDefs().Clear();
    for (int i = 0; i < SourceIndexes.Count(); ++i) table.IndexDefs().AddIndexDef()->Assign(SourceIndexes[i]);
    table.CreateTable();
    try {
        bool cancel = false;
        if (OnProgress) OnProgress(0, cancel);
        table.Open();
        TRestructureFieldDefs& defs = table.GetRestructureFieldDefs();
        for (int i = 0; i < defs.Count() && i < Source.FieldCount(); ++i)
            defs.GetItems(i)->SetSourceFieldName(Source.Fields()[i]->FieldName());
        Status("Importing data for table " + NewName);
        if (SourceDataBase) SourceDataBase->SetQueryActive(true);
        int inserted = 0;
        try {
            table.SetLocked(true);
            inserted = table.ImportData(Source);
        } catch (...) {
            if (table.Active() && table.Locked()) table.SetLocked(false);
            if (SourceDataBase) SourceDataBase->SetQueryActive(false);
            throw;
        }
        table.SetLocked(false);
        if (SourceDataBase) SourceDataBase->SetQueryActive(false);
        table.Close();
        // The import reports its progress in steps of a twentieth (none for fewer than 20
        // records): the finished table is reported whole.
        if (OnProgress) OnProgress(100, cancel);
        return inserted;
    } catch (const std::exception& e) {
        // The table was made by this copy: take it away again (an exclusive database allows it),
        // so that nothing half-copied stays and the source can be copied once more. Otherwise
        // the table stays, and the error says so.
        try {
            table.Close();
            FTarget.DeleteTable(NewName, false);
        } catch (const Exception&) {
            throw ETableCopyIncomplete(std::string(e.what()) + "\nThe table " + NewName +
                                       " was made but its records were not all copied; it stays in the database.");
        }
        throw;
    }
}

void TTableCopier::CopyTables(const std::vector<std::string>& Sources, std::vector<bool>& Checked,
                              TImportSourceKind Kind, const TSourceOpener& OpenSource, TOrqDataBase* SourceDataBase) {
    for (size_t i = 0; i < Sources.size() && i < Checked.size(); ++i) {
        if (!Checked[i]) continue;
        TDataSet& source = OpenSource(Sources[i]);
        struct TCloser {
            TDataSet& S;
            ~TCloser() {
                try {
                    S.Close();
                } catch (...) {
                }
            }
        } closer{source};
        const TIndexDefs* indexes = nullptr;
        TIndexDefs none(nullptr);
        if (auto* t = dynamic_cast<TOrqBaseTable*>(&source)) indexes = &t->IndexDefs();
        try {
            CopyTable(source, indexes ? *indexes : none, ImportTableName(Sources[i], Kind), SourceDataBase);
        } catch (const ETableCopyIncomplete&) {
            Checked[i] = false;  // its table exists now: a retry must not stop at it
            throw;
        }
        Checked[i] = false;
    }
    Status("Import Complete");
}

}  // namespace ostra
