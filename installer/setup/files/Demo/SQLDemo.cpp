// SQLDemo: SQL against the demonstration database. Counts the customers, lists the five countries
// with most customers (GROUP BY, ORDER BY) and the largest orders with a parameter, through
// TOrqQuery.
#include <cstdio>

#include <engine/components/orqDataBase.h>
#include <engine/components/orqSQL.h>
#include <host/db/Field.h>

#include "DemoDataModule.h"

using namespace ostra;

int main(int argc, char** argv) {
    return demo::RunDemo([&] {
        TOrqDataBase database(nullptr);
        database.SetDataBaseName(demo::DemoDatabasePath(argc, argv));
        database.SetConnected(true);
        TOrqQuery query(nullptr);
        query.SetDatabase(&database);

        query.SQL()->SetText("SELECT COUNT(*) AS N FROM customers");
        query.Open();
        // COUNT(*) gives a single row, which is read right after Open without moving the cursor.
        const int customers = query.FieldByName("N")->AsInteger();
        std::printf("customers: %d\n", customers);
        demo::Check(customers > 0, "the demonstration database has customers");
        query.Close();

        // ORDER BY N DESC puts the country with the most customers first. The loop stops after
        // five rows or at Eof, whichever comes first.
        query.SQL()->SetText("SELECT Country, COUNT(*) AS N FROM customers GROUP BY Country ORDER BY N DESC");
        query.Open();
        for (int shown = 0; !query.Eof() && shown < 5; query.Next(), ++shown)
            std::printf("  %-20s %d\n", query.FieldByName("Country")->AsString().c_str(),
                        query.FieldByName("N")->AsInteger());
        query.Close();

        query.SQL()->SetText("SELECT OrderNo, Quantity FROM orders WHERE Quantity >= :least ORDER BY Quantity DESC");
        // The :least parameter is set after the SQL text and before Open. With 1, orders whose
        // quantity is 0 or less are left out.
        query.ParamByName("least")->SetAsInteger(1);
        query.Open();
        // Because the rows are sorted by Quantity descending, the first row is the largest order.
        // An empty result records a failed check.
        demo::Check(!query.Eof(), "orders with a quantity");
        std::printf("largest order: %d (quantity %d)\n", query.FieldByName("OrderNo")->AsInteger(),
                    query.FieldByName("Quantity")->AsInteger());
        query.Close();
        database.SetConnected(false);
    });
}
