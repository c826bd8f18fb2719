// Copying whole tables, structure and records, into the editor's database without a display: the
// work of the "Copy Tables and Import Data" dialog (editor/ui frmTableImport), which only lists
// the sources, ticks them and shows the status texts and the progress this reports.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/components/orqDataSet.h"
#include "host/Exceptions.h"

namespace ostra {

class TDataSet;
class TIndexDefs;
class TOrqDataBase;
class TOrqTable;

// The kinds of source: another database file of the engine, or Paradox table files.
enum TImportSourceKind { skDatabase = 0, skParadox = 1 };

// The kind a chosen file makes: ".ORQ" a database, ".DB" Paradox tables (letter case ignored);
// any other extension keeps Previous.
TImportSourceKind ImportSourceKind(const std::string& FileName, TImportSourceKind Previous);
// The name of the table made from a source: a database's table keeps its name whole (names may
// hold "."), a table file loses its folder and its last extension.
std::string ImportTableName(const std::string& SourceName, TImportSourceKind Kind);

// Opens Table (on the source database) as the table Name, read-only, with its index definitions
// read after the open.
void OpenDatabaseSource(TOrqTable& Table, const std::string& Name);

// A copy that failed after its table was made in a database that could not delete it again.
class ETableCopyIncomplete : public Exception {
public:
    using Exception::Exception;
};

// One run of the dialog over its checked sources.
class TTableCopier {
public:
    // Opens the source of Name (a table name or a file path) read-only with its index
    // definitions read, and returns it; the copier closes it after the copy.
    using TSourceOpener = std::function<TDataSet&(const std::string& Name)>;

    explicit TTableCopier(TOrqDataBase& Target) : FTarget(Target) {}

    // "Creating table <name>", "Importing data for table <name>" and "Import Complete".
    std::function<void(const std::string& Text)> OnStatus;
    // The percentage of the table in hand (0 when each import starts, 100 when it is done).
    TUpdateProgressProc OnProgress;

    // Copies each source whose Checked entry is set, in list order, unchecking it when done.
    // SourceDataBase (a database source; null for files) is marked query-active during each
    // import. The first error ends the run and is raised again; a table this run made for the
    // failing source is deleted first (exclusive database), so that the source stays checked and
    // a retry can make it; where it cannot be deleted, ETableCopyIncomplete says so and the
    // source is unchecked.
    void CopyTables(const std::vector<std::string>& Sources, std::vector<bool>& Checked, TImportSourceKind Kind,
                    const TSourceOpener& OpenSource, TOrqDataBase* SourceDataBase);
    // Makes NewName in the target with Source's field definitions (a BCD field as a Currency
    // field of precision 0) and SourceIndexes, and imports Source's records; the records
    // inserted.
    int CopyTable(TDataSet& Source, const TIndexDefs& SourceIndexes, const std::string& NewName,
                  TOrqDataBase* SourceDataBase);

private:
    void Status(const std::string& Text) {
        if (OnStatus) OnStatus(Text);
    }
    TOrqDataBase& FTarget;
};

}  // namespace ostra
