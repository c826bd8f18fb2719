// Restructure: changes a table's structure with SQL. Creates a table in a new database, adds a
// column with ALTER TABLE and fills it; the rows keep their values.
#include <cstdio>

#include <engine/components/orqDataBase.h>
#include <engine/components/orqSQL.h>
#include <host/db/Field.h>

#include "DemoDataModule.h"

using namespace ostra;

int main() {
    return demo::RunDemo([] {
        TOrqDataBase database(nullptr);
        database.SetDataBaseName(demo::ScratchFolder() + "/restructure.orq");
        database.CreateDatabase();
        database.SetConnected(true);
        TOrqQuery query(nullptr);
        query.SetDatabase(&database);
        // The statements run in this order through one query, each with the text set just before
        // its ExecSQL. The ALTER must come before the UPDATE because OnHand does not exist until
        // then.
        for (const char* statement :
             {"CREATE TABLE Stock (ID INTEGER, Name VARCHAR(20))", "INSERT INTO Stock (ID, Name) VALUES (1, 'bolt')",
              "INSERT INTO Stock (ID, Name) VALUES (2, 'nut')", "ALTER TABLE Stock ADD COLUMN OnHand INTEGER",
              "UPDATE Stock SET OnHand = ID * 10"}) {
            query.SQL()->SetText(statement);
            query.ExecSQL();
        }
        // ORDER BY ID makes bolt, ID 1, the first row.
        query.SQL()->SetText("SELECT ID, Name, OnHand FROM Stock ORDER BY ID");
        query.Open();
        for (; !query.Eof(); query.Next())
            std::printf("%d %s %d\n", query.FieldByName("ID")->AsInteger(), query.FieldByName("Name")->AsString().c_str(),
                        query.FieldByName("OnHand")->AsInteger());
        // The print loop leaves the cursor at Eof, so First returns to the bolt row before the
        // check reads it.
        query.First();
        demo::Check(query.FieldByName("Name")->AsString() == "bolt" && query.FieldByName("OnHand")->AsInteger() == 10,
                    "the first row kept its name and got its new column");
        query.Close();
        database.SetConnected(false);
    });
}
