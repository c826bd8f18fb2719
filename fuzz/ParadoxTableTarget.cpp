// Fuzz target: a Paradox table file as the copy-tables dialog reads it. The input is the file's
// bytes: the header check, pxlib's reading of the fields and every record into an in-memory table.
// A refusal is an Exception (the check's or pxlib's, or an engine error on a field name that the
// engine does not take); a table that reads holds as many records as the header counts.
#include "editor/core/osParadoxTable.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "host/StringList.h"
#include "fuzz/FuzzTarget.h"
#include "host/Exceptions.h"

using namespace ostra;
using ostra::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TOrqDataBase& database = fuzz::MemoryDataBase();
    TOrqTable table(nullptr);
    int records = -1;
    fuzz::Refusing<Exception>([&] {
        TParadoxTable px("fuzz.db", fuzz::AsText(Data, Size));
        records = px.RecordCount();
        px.FillMemoryTable(database, table, "PX$FUZZ");
        Check(table.RecordCount() == records, "a table read holds another number of records than its header counts");
    });
    table.Close();
    TStringList names;
    database.GetTableNames(&names, true);
    if (names.IndexOf("PX$FUZZ") >= 0) database.DeleteTable("PX$FUZZ", true);
    return 0;
}
