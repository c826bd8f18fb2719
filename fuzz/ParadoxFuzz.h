// What the two Paradox fuzz targets share: one table (and its blob file) read as the copy-tables
// dialog reads it, into an in-memory table of the fuzz database that is dropped again.
#pragma once
#include <memory>
#include <string>

#include "editor/core/osParadoxTable.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "fuzz/FuzzTarget.h"
#include "host/Exceptions.h"
#include "host/StringList.h"

namespace ostra::fuzz {

// Reads Table (the ".db" bytes) with Blobs (null: no blob file) into "PX$FUZZ": a refusal is an
// Exception; a table that reads holds as many records as its header counts.
inline void ReadParadox(const std::string& Table, std::unique_ptr<TParadoxBlobFile> Blobs) {
    TOrqDataBase& database = MemoryDataBase();
    TOrqTable memory(nullptr);
    Refusing<Exception>([&] {
        TParadoxTable px("fuzz.db", Table, std::move(Blobs));
        const int records = px.RecordCount();
        px.FillMemoryTable(database, memory, "PX$FUZZ");
        Check(memory.RecordCount() == records,
              "a table read holds another number of records than its header counts");
    });
    memory.Close();
    TStringList names;
    database.GetTableNames(&names, true);
    if (names.IndexOf("PX$FUZZ") >= 0) database.DeleteTable("PX$FUZZ", true);
}

}  // namespace ostra::fuzz
