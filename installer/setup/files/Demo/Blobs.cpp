// Blobs: memo fields. Writes a long text into a memo field of a new database, reads it back after a
// new connection, and shows the notes of the demonstration database's first orders.
#include <cstdio>
#include <string>

#include <engine/components/orqDataBase.h>
#include <engine/components/orqTable.h>
#include <host/db/Field.h>

#include "DemoDataModule.h"

using namespace ostra;

int main(int argc, char** argv) {
    // The lambda captures argc and argv by reference because the demonstration database's path
    // comes from the command line. An exception thrown anywhere inside it makes RunDemo print it
    // and return 1.
    return demo::RunDemo([&] {
        const std::string path = demo::ScratchFolder() + "/blobs.orq";
        std::string text;
        // Each line is "line <i>\r\n", so the memo is 80 + 810 + 9000 + 11000 = 19890 bytes. That
        // is the size the printout reports when it reads back whole.
        for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\r\n";
        {
            // The block ends the lifetime of the writing connection's database and table objects,
            // so the text is read back through a second, separately opened TOrqDataBase.
            TOrqDataBase database(nullptr);
            database.SetDataBaseName(path);
            // The file is made here, before connecting. The second connection below skips
            // CreateDatabase because the file already exists.
            database.CreateDatabase();
            database.SetConnected(true);
            TOrqTable table(nullptr);
            table.SetDataBase(&database);
            table.SetTableName("Documents");
            table.FieldDefs().Add("ID", ftInteger);
            table.FieldDefs().Add("Body", ftMemo);
            table.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
            table.CreateTable();
            table.Open();
            // A row is written only by the Append, field assignments, Post sequence.
            table.Append();
            table.FieldByName("ID")->SetAsInteger(1);
            table.FieldByName("Body")->SetAsString(text);
            table.Post();
            table.Close();
        }
        TOrqDataBase database(nullptr);
        database.SetDataBaseName(path);
        database.SetConnected(true);
        TOrqTable table(nullptr);
        table.SetDataBase(&database);
        table.SetTableName("Documents");
        table.Open();
        // The table holds one row, and Open leaves the cursor on it, so the memo is read without
        // moving.
        const std::string read = table.FieldByName("Body")->AsString();
        std::printf("memo of %zu bytes read back\n", read.size());
        // The check compares the whole string, including every "\r\n". A shortened memo or changed
        // line ends records a failure, but the demonstration still goes on to the orders.
        demo::Check(read == text, "the memo reads back as written");
        table.Close();
        database.SetConnected(false);

        TOrqDataBase demoDatabase(nullptr);
        demoDatabase.SetDataBaseName(demo::DemoDatabasePath(argc, argv));
        demoDatabase.SetConnected(true);
        TOrqTable orders(nullptr);
        orders.SetDataBase(&demoDatabase);
        orders.SetTableName("orders");
        orders.Open();
        // At most three orders are shown, and fewer when Eof comes first.
        for (int shown = 0; !orders.Eof() && shown < 3; orders.Next(), ++shown)
            std::printf("order %d: %s\n", orders.FieldByName("OrderNo")->AsInteger(),
                        orders.FieldByName("Notes")->AsString().c_str());
        orders.Close();
    });
}
