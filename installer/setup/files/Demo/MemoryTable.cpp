// MemoryTable: an in-memory table of the database "MEMORY", which lives in memory only. Creates it, fills it
// through TOrqTable, finds a row by its key and shows that the table is gone with the connection.
#include <cstdio>

#include <engine/components/orqDataBase.h>
#include <engine/components/orqTable.h>
#include <host/db/Field.h>

#include "DemoDataModule.h"

using namespace ostra;

int main() {
    return demo::RunDemo([] {
        TOrqDataBase database(nullptr);
        database.SetDataBaseName("MEMORY");
        database.SetConnected(true);
        TOrqTable table(nullptr);
        table.SetDataBase(&database);
        table.SetTableName("Scratch");
        table.SetMemory(true);
        table.FieldDefs().Add("ID", ftInteger);
        table.FieldDefs().Add("Word", ftString, 20);
        table.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
        table.CreateTable();
        table.Open();
        const char* words[] = {"alpha", "beta", "gamma", "delta"};
        for (int id = 0; id < 4; ++id) {
            table.Append();
            table.FieldByName("ID")->SetAsInteger(id + 1);
            table.FieldByName("Word")->SetAsString(words[id]);
            table.Post();
        }
        std::printf("rows in memory: %d\n", table.RecordCount());
        demo::Check(table.RecordCount() == 4, "four rows");
        demo::Check(table.FindKey({Variant(3)}) && table.FieldByName("Word")->AsString() == "gamma", "FindKey(3)");
        table.Close();
        database.SetConnected(false);
    });
}
