// The data grid's model beside the table component alone on an orders table of 1,000,000 rows
// (bench/support/BenchOrders.h), in the same run. One workload, "Open and scroll": open the table,
// show the first screen (30 rows, every column as display text), jump to the last screen, and
// back to the first, then close:
//   Grid    through TDBGridModel over a data source, asking data() for each cell as a view would;
//   Table   through TOrqTable alone: First and 30 Next, Last and 30 Prior, First and 30 Next,
//           reading each field's display text.
// The rows the model read are printed beside the times, with the ratio Grid / Table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/support/BenchFolder.h"
#include "bench/support/BenchOrders.h"
#include "editor/ui/DBGridModel.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqDataSet.h"
#include "engine/components/orqTable.h"
#include "host/db/DataSource.h"
#include "host/db/Field.h"

namespace {

using namespace ostra;

constexpr int Rows = 1000000;
constexpr int Screen = 30;

const bench::TBenchFolder& Folder() {
    static bench::TBenchFolder folder("ostra-bench-grid");
    return folder;
}

// The database with its orders table, made once.
TOrqDataBase& DataBase() {
    static std::unique_ptr<TOrqDataBase> db;
    if (db) return *db;
    db = std::make_unique<TOrqDataBase>(nullptr);
    db->SetDataBaseName(Folder().File("orders.orq"));
    db->CreateDatabase();
    db->SetConnected(true);
    bench::CreateOrdersTable(db.get());
    TOrqDataSet cursor(nullptr);
    cursor.SetDataBase(db.get());
    cursor.SetTableName("Orders");
    cursor.DataSetOpen();
    const int idNo = cursor.GetFieldNo("ID"), customerNo = cursor.GetFieldNo("CUSTOMER"),
              nameNo = cursor.GetFieldNo("NAME"), amountNo = cursor.GetFieldNo("AMOUNT"),
              dateNo = cursor.GetFieldNo("ODATE");
    db->StartTransaction();
    cursor.LockTable();
    for (int id = 1; id <= Rows; ++id) {
        const int customer = id % 10000;
        const double amount = bench::OrderAmount(id), date = bench::OrderDate(id);
        const std::string name = bench::OrderName(id);
        cursor.InitializeNewRecord(cursor.RecordBuffer(), false);
        cursor.DataSetSetFieldData(idNo, 4, false, &id);
        cursor.DataSetSetFieldData(customerNo, 4, false, &customer);
        cursor.DataSetSetFieldData(nameNo, int(name.size()), false, name.data());
        cursor.DataSetSetFieldData(amountNo, 8, false, &amount);
        cursor.DataSetSetFieldData(dateNo, 8, false, &date);
        cursor.AddRecord(false);
    }
    cursor.UnlockTable();
    db->Commit();
    cursor.DataSetClose();
    return *db;
}

int64_t GridRowsRead = 0;

// Table on the orders table of the database.
void BindOrders(TOrqTable& Table) {
    Table.SetDataBase(&DataBase());
    Table.SetTableName("Orders");
}

void BM_OpenAndScroll_Grid(benchmark::State& State) {
    DataBase();
    size_t chars = 0;
    bench::Measure(State, "Open and scroll", "Grid", [&] {
        TOrqTable table(nullptr);
        BindOrders(table);
        TDataSource source(nullptr);
        source.SetDataSet(&table);
        table.Open();
        {
            TDBGridModel model(source);
            const int rows = model.rowCount();
            for (int first : {0, rows - Screen, 0})
                for (int row = first; row < first + Screen; ++row)
                    for (int column = 0; column < model.columnCount(); ++column)
                        chars += size_t(model.data(model.index(row, column)).toString().size());
            GridRowsRead = model.RowsRead();
        }
        table.Close();
    });
    benchmark::DoNotOptimize(chars);
}

void BM_OpenAndScroll_Table(benchmark::State& State) {
    DataBase();
    size_t chars = 0;
    bench::Measure(State, "Open and scroll", "Table", [&] {
        TOrqTable table(nullptr);
        BindOrders(table);
        table.Open();
        auto screen = [&](bool Forward) {
            for (int i = 0; i < Screen; ++i) {
                for (TField* field : table.Fields()) chars += field->DisplayText().size();
                Forward ? table.Next() : table.Prior();
            }
        };
        table.First();
        screen(true);
        table.Last();
        screen(false);
        table.First();
        screen(true);
        table.Close();
    });
    benchmark::DoNotOptimize(chars);
}

BENCHMARK(BM_OpenAndScroll_Grid)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndScroll_Table)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const bool right = bench::RunCheckedBenchmarks();
    auto& times = bench::Times()["Open and scroll"];
    std::printf("\n%-18s %10s %10s %12s %16s\n", "workload", "Grid ms", "Table ms", "Grid/Table", "rows read (grid)");
    if (times.count("Grid") && times.count("Table"))
        std::printf("%-18s %10.2f %10.2f %12.2f %16lld of %d\n", "Open and scroll", times["Grid"] * 1e3,
                    times["Table"] * 1e3, times["Grid"] / times["Table"], (long long)GridRowsRead, Rows);
    benchmark::Shutdown();
    return right ? 0 : 1;
}
