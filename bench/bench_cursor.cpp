// The engine cursor beside SQLite on one orders table in the same run:
//   orders(id integer primary key, customer integer with a non-unique index, name of 40
//   characters, amount float, date), 200,000 rows, page size 4096 for both engines and a page
//   cache of 1,000 pages (4 MiB) each (the size the engine gives a file of this size when it opens
//   it; SQLite is set to the same).
// Four workloads:
//   Insert   all rows in one transaction, committed (flushed) at the end, ids in a scattered order
//            as real data arrives (SQLite keeps rows in the order of an integer primary key, the
//            engine in the order they were added, so the engine's walks in key order read the
//            record pages at random);
//   Search   200,000 primary-key searches in a scattered order, each reading the amount;
//   Walk     the whole table in primary-key order, reading the amount of every row;
//   Range    100 ranges of 100 customers (about 2,000 rows each) through the customer index,
//            reading the amount of every row.
// The reads run as one read transaction each: SQLite inside BEGIN ... COMMIT, the cursor under one
// table read lock (ReadLockTable ... UnlockTable), the way each engine serves a batch of reads.
// They run twice: with the page cache of 1,000 pages, and with 10,000 pages for both engines (the
// whole database cached: what each engine's own work costs without reads from the system).
// The same workloads run a third time through the table component (TOrqTable, the framework's
// dataset face over the cursor): Append/Post, FindKey, First..Next, SetRange, reading the amount
// through its field. Each workload's wall time is printed after the runs with the ratios
// Ostra / SQLite and table component / cursor.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "bench/support/BenchFolder.h"
#include "bench/support/BenchOrders.h"
#include "engine/components/orqDataSet.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "engine/storage/orqCacheMgr.h"
#include "engine/storage/orqDisk.h"
#include "engine/storage/orqSearchKey.h"
#include "host/db/Field.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"

namespace {

using namespace ostra;

// The walks and range checks below expect exactly this many rows: RowID and SearchID map 0..Rows-1
// onto 1..Rows, each id once.
constexpr int Rows = 200000;
constexpr int Customers = 10000;  // 20 rows each
// The range workload reads RangeCustomers consecutive customers per range, and range r starts at r
// * (Customers / Ranges). With 100 and 100, range 3 covers customers 300..399, and the 100 ranges
// tile 0..9999 with no overlap.
constexpr int RangeCustomers = 100;
constexpr int Ranges = 100;
// This is the Arg of every insert and the smaller Arg of every read. Measure treats any larger Arg
// as the large cache, and OSTRA_READS registers 10 * CachePages for it.
constexpr int CachePages = 1000;

// A permutation of 1..Rows (1,000,003 is prime).
int RowID(int I) { return int(int64_t(I) * 1000003 % Rows) + 1; }
// IDs run 1..Rows, so with Customers = 10,000 customer 0 holds ids 10,000, 20,000, ..., 200,000.
// Customers 1..9,999 each hold the 20 ids of their residue.
int RowCustomer(int ID) { return ID % Customers; }
double RowAmount(int ID) { return bench::OrderAmount(ID); }
double RowDate(int ID) { return bench::OrderDate(ID); }
std::string RowName(int ID) { return bench::OrderName(ID); }
// 104729 is odd and not a multiple of 5, so it shares no factor with Rows = 2^6 * 5^5, and k =
// 0..Rows-1 hits every id once. k = 0, 1, 2 give ids 1, 104,730 and 9,459.
int SearchID(int K) { return int(int64_t(K) * 104729 % Rows) + 1; }

const bench::TBenchFolder& Folder() {
    static bench::TBenchFolder folder("ostra-bench-cursor");
    // This is the initializer of a function-local static, so the folder path is added to the
    // benchmark context only on the first call to Folder.
    static const bool noted = (benchmark::AddCustomContext("bench_cursor folder", folder.Path()), true);
    (void)noted;
    return folder;
}

// Runs Work once per iteration and records its wall time (reads with the large cache under their
// own workload name).
template <class TWork>
void Measure(benchmark::State& State, std::string Workload, const std::string& Engine, const TWork& Work) {
    // State.range(0) is the page-cache size passed by the registration. Reads at 10,000 pages get
    // their own name, "Search (large cache)" and so on, which are the names main looks up for the
    // second set of lines.
    if (State.range(0) > CachePages) Workload += " (large cache)";
    bench::Measure(State, Workload, Engine, Work);
}

// ---------------------------------------------------------------------------------------------
// Ostra

struct TOstra {
    // Cursor keeps a raw pointer to this database (SetDataBase(DataBase.get())), so the cursor
    // must go before the database does.
    std::unique_ptr<TOrqDataBase> DataBase;
    std::unique_ptr<TOrqDataSet> Cursor;
    // These are field numbers resolved by name in OpenCursor. They stay 0 until OpenCursor runs,
    // and the set and get calls take them instead of names.
    int ID = 0, Customer = 0, Name = 0, Amount = 0, Date = 0;

    void Connect(bool Create) {
        // Release the cursor first: the make_unique below destroys the old database, which the
        // cursor still points into.
        Cursor.reset();
        DataBase = std::make_unique<TOrqDataBase>(nullptr);
        DataBase->SetDataBaseName(Folder().File("orders.orq"));
        // Only the insert run passes true and creates the file afresh on each iteration. The reads
        // connect to the file it left.
        if (Create) DataBase->CreateDatabase();
        DataBase->SetConnected(true);
    }
    void OpenCursor() {
        Cursor = std::make_unique<TOrqDataSet>(nullptr);
        Cursor->SetDataBase(DataBase.get());
        Cursor->SetTableName("Orders");
        Cursor->DataSetOpen();
        // The names are resolved once here, so the timed loops only pass integers.
        ID = Cursor->GetFieldNo("ID");
        Customer = Cursor->GetFieldNo("CUSTOMER");
        Name = Cursor->GetFieldNo("NAME");
        Amount = Cursor->GetFieldNo("AMOUNT");
        Date = Cursor->GetFieldNo("ODATE");
    }
    // The page cache for the reads: Pages pages.
    void SetCache(int Pages) { DataBase->DiskMgr()->File().PageCache().ResetPageCount(Pages); }
    // This reads the current record's AMOUNT as the 8-byte double the insert wrote. The null flag
    // is filled but not used, since every row was given an amount.
    double ReadAmount() {
        double amount = 0;
        bool isNull = false;
        Cursor->DataSetGetFieldData(Amount, isNull, &amount);
        return amount;
    }
};

// One cursor is shared by all Ostra runs. The reads rely on BM_Insert_Ostra having filled
// orders.orq and left the cursor open, which holds because it is registered, and so run, before
// them.
TOstra& Ostra() {
    static TOstra ostra;
    return ostra;
}

void BM_Insert_Ostra(benchmark::State& State) {
    TOstra& ostra = Ostra();
    Measure(State, "Insert", "Ostra", [&] {
        // Connect(true) and the table creation are inside the timed work, so the insert time
        // includes creating the file and its table.
        ostra.Connect(true);
        bench::CreateOrdersTable(ostra.DataBase.get());
        ostra.OpenCursor();
        TOrqDataSet& cursor = *ostra.Cursor;
        // One transaction and one table lock cover all 200,000 adds. Nothing is committed until
        // Commit at the end.
        ostra.DataBase->StartTransaction();
        cursor.LockTable();
        for (int i = 0; i < Rows; ++i) {
            // 1,000,000 is a multiple of Rows, so RowID(i) equals 3 * i mod Rows + 1. i = 0, 1, 2
            // give ids 1, 4, 7, and i = 66,667 wraps to id 2.
            const int id = RowID(i), customer = RowCustomer(id);
            const double amount = RowAmount(id), date = RowDate(id);
            const std::string name = RowName(id);
            // Resetting the record buffer keeps no field value over from the row before.
            cursor.InitializeNewRecord(cursor.RecordBuffer(), false);
            // The sizes are the bytes of the value pointed to: 4 for the int fields, 8 for the
            // double fields.
            cursor.DataSetSetFieldData(ostra.ID, 4, false, &id);
            cursor.DataSetSetFieldData(ostra.Customer, 4, false, &customer);
            // Only the characters are written, without the terminating zero of the std::string.
            cursor.DataSetSetFieldData(ostra.Name, int(name.size()), false, name.data());
            cursor.DataSetSetFieldData(ostra.Amount, 8, false, &amount);
            cursor.DataSetSetFieldData(ostra.Date, 8, false, &date);
            cursor.AddRecord(false);
        }
        // Release the table lock before the commit that flushes the rows.
        cursor.UnlockTable();
        ostra.DataBase->Commit();
    });
    // The reads start from a fresh connection, as a reader would.
    ostra.Connect(false);
    // The read benchmarks take the cursor from here, on a connection that has not seen the
    // insert's page cache.
    ostra.OpenCursor();
}

void BM_Search_Ostra(benchmark::State& State) {
    TOstra& ostra = Ostra();
    // The cache is resized before Measure, so the resize is not part of the timed work. The same
    // cursor then runs 3 iterations at this size.
    ostra.SetCache(int(State.range(0)));
    TOrqDataSet& cursor = *ostra.Cursor;
    double sum = 0;
    Measure(State, "Search", "Ostra", [&] {
        // One read lock spans all 200,000 searches, the engine's counterpart to SQLite's BEGIN ...
        // COMMIT.
        cursor.ReadLockTable();
        for (int k = 0; k < Rows; ++k) {
            const int id = SearchID(k);
            // The search key is the ID field of the record buffer. Find on index "PK" with stEQ
            // reads it from there and leaves the cursor on the match, whose amount ReadAmount then
            // takes.
            cursor.InitializeNewRecord(cursor.RecordBuffer(), false);
            cursor.DataSetSetFieldData(ostra.ID, 4, false, &id);
            if (!cursor.Find(stEQ, "PK", nullptr)) State.SkipWithError("a key was not found");
            sum += ostra.ReadAmount();
        }
        cursor.UnlockTable();
    });
    // Keeping sum observable stops the compiler from dropping the reads that produce it.
    benchmark::DoNotOptimize(sum);
}

void BM_Walk_Ostra(benchmark::State& State) {
    TOstra& ostra = Ostra();
    ostra.SetCache(int(State.range(0)));
    TOrqDataSet& cursor = *ostra.Cursor;
    double sum = 0;
    Measure(State, "Walk", "Ostra", [&] {
        int rows = 0;
        cursor.ReadLockTable();
        // DataSetFirst and DataSetNext return false once no row is left, which ends the walk.
        for (bool more = cursor.DataSetFirst(); more; more = cursor.DataSetNext()) {
            sum += ostra.ReadAmount();
            ++rows;
        }
        cursor.UnlockTable();
        // A walk that does not see every row is reported as an error instead of a time.
        if (rows != Rows) State.SkipWithError("the walk missed rows");
    });
    benchmark::DoNotOptimize(sum);
}

void BM_Range_Ostra(benchmark::State& State) {
    TOstra& ostra = Ostra();
    ostra.SetCache(int(State.range(0)));
    TOrqDataSet& cursor = *ostra.Cursor;
    double sum = 0;
    Measure(State, "Range", "Ostra", [&] {
        // The ranges are bounds on the customer index, so the cursor walks ixCustomer for this
        // workload.
        cursor.InternalSetIndexName("ixCustomer");
        int rows = 0;
        cursor.ReadLockTable();
        for (int r = 0; r < Ranges; ++r) {
            const int first = r * (Customers / Ranges), last = first + RangeCustomers - 1;
            // Each range starts from cleared bounds. Both bounds are then written into their own
            // range record buffers before SetRangeOn turns the range on.
            cursor.DataSetClearRange();
            cursor.DataSetSetFieldDataToRecBuf(ostra.Customer, 4, false, cursor.GetRangeRecBuf(rmRangeStart), &first);
            cursor.DataSetSetFieldDataToRecBuf(ostra.Customer, 4, false, cursor.GetRangeRecBuf(rmRangeEnd), &last);
            cursor.SetRangeOn(true);
            for (bool more = cursor.DataSetFirst(); more; more = cursor.DataSetNext()) {
                sum += ostra.ReadAmount();
                ++rows;
            }
        }
        cursor.DataSetClearRange();
        cursor.SetRangeOn(false);
        cursor.UnlockTable();
        // Every iteration ends back on the primary key, so the next iteration begins from the same
        // state.
        cursor.InternalSetIndexName("PK");
        // The expected count is 100 ranges * 100 customers * 20 rows = 200,000, which is every
        // row, because the ranges tile all customers.
        if (rows != Ranges * RangeCustomers * (Rows / Customers)) State.SkipWithError("a range missed rows");
    });
    benchmark::DoNotOptimize(sum);
}

// ---------------------------------------------------------------------------------------------
// Ostra through the table component

struct TTableBench {
    std::unique_ptr<TOrqDataBase> DataBase;
    std::unique_ptr<TOrqTable> Table;
    // These are looked up once in OpenTable, so the timed loops go straight to the field objects.
    TField *ID = nullptr, *Customer = nullptr, *Name = nullptr, *Amount = nullptr, *Date = nullptr;

    void Connect(const std::string& File, bool Create) {
        // The table points into the database (SetDataBase(DataBase.get())), so it is released
        // before that database is replaced.
        Table.reset();
        DataBase = std::make_unique<TOrqDataBase>(nullptr);
        DataBase->SetDataBaseName(Folder().File(File));
        if (Create) DataBase->CreateDatabase();
        DataBase->SetConnected(true);
    }
    void OpenTable() {
        Table = std::make_unique<TOrqTable>(nullptr);
        Table->SetDataBase(DataBase.get());
        Table->SetTableName("Orders");
        // The index is chosen before Open, so FindKey takes the key values as ids.
        Table->SetIndexName("PK");
        Table->Open();
        ID = Table->FieldByName("ID");
        Customer = Table->FieldByName("CUSTOMER");
        Name = Table->FieldByName("NAME");
        Amount = Table->FieldByName("AMOUNT");
        Date = Table->FieldByName("ODATE");
    }
    void SetCache(int Pages) { DataBase->DiskMgr()->File().PageCache().ResetPageCount(Pages); }
};

TTableBench& TableBench() {
    static TTableBench bench;
    return bench;
}

// The table component for the reads: on the cursor's file (the same rows), from a fresh
// connection when the insert run did not leave one.
TTableBench& TableReader() {
    // BM_Insert_Table resets Table when it ends, so the first table read connects here to
    // orders.orq. Later reads find Table set and reuse that connection.
    TTableBench& bench = TableBench();
    if (!bench.Table) {
        bench.Connect("orders.orq", false);
        bench.OpenTable();
    }
    return bench;
}

void BM_Insert_Table(benchmark::State& State) {
    TTableBench& bench = TableBench();
    Measure(State, "Insert", "Table", [&] {
        // The table insert writes its own file, orders_table.orq, and leaves the cursor's
        // orders.orq as it is.
        bench.Connect("orders_table.orq", true);
        bench::CreateOrdersTable(bench.DataBase.get());
        bench.OpenTable();
        TOrqTable& table = *bench.Table;
        bench.DataBase->StartTransaction();
        // The lock is held across all posts, like LockTable in the cursor insert.
        table.SetLocked(true);
        for (int i = 0; i < Rows; ++i) {
            const int id = RowID(i);
            table.Append();
            bench.ID->SetAsInteger(id);
            bench.Customer->SetAsInteger(RowCustomer(id));
            bench.Name->SetAsString(RowName(id));
            bench.Amount->SetAsFloat(RowAmount(id));
            bench.Date->SetAsDateTime(RowDate(id));
            table.Post();
        }
        table.SetLocked(false);
        bench.DataBase->Commit();
    });
    // Dropping the table here makes TableReader reconnect to orders.orq. The table component then
    // reads the same file as the cursor, so table / cursor compares like with like.
    bench.Table.reset();
}

void BM_Search_Table(benchmark::State& State) {
    TTableBench& bench = TableReader();
    bench.SetCache(int(State.range(0)));
    TOrqTable& table = *bench.Table;
    double sum = 0;
    Measure(State, "Search", "Table", [&] {
        table.ReadLockTable();
        for (int k = 0; k < Rows; ++k) {
            // The key list has one value because PK has the single field ID.
            if (!table.FindKey({Variant(SearchID(k))})) State.SkipWithError("a key was not found");
            sum += bench.Amount->AsFloat();
        }
        table.UnlockTable();
    });
    benchmark::DoNotOptimize(sum);
}

void BM_Walk_Table(benchmark::State& State) {
    TTableBench& bench = TableReader();
    bench.SetCache(int(State.range(0)));
    TOrqTable& table = *bench.Table;
    double sum = 0;
    Measure(State, "Walk", "Table", [&] {
        int rows = 0;
        table.ReadLockTable();
        // Eof becomes true after Next moves past the last row.
        for (table.First(); !table.Eof(); table.Next()) {
            sum += bench.Amount->AsFloat();
            ++rows;
        }
        table.UnlockTable();
        if (rows != Rows) State.SkipWithError("the walk missed rows");
    });
    benchmark::DoNotOptimize(sum);
}

void BM_Range_Table(benchmark::State& State) {
    TTableBench& bench = TableReader();
    bench.SetCache(int(State.range(0)));
    TOrqTable& table = *bench.Table;
    double sum = 0;
    Measure(State, "Range", "Table", [&] {
        table.SetIndexName("ixCustomer");
        int rows = 0;
        table.ReadLockTable();
        for (int r = 0; r < Ranges; ++r) {
            const int first = r * (Customers / Ranges), last = first + RangeCustomers - 1;
            // The walk below has no First call and starts where SetRange leaves the table. Both
            // bounds are inclusive, covering first..last as in the cursor run.
            table.SetRange({Variant(first)}, {Variant(last)});
            for (; !table.Eof(); table.Next()) {
                sum += bench.Amount->AsFloat();
                ++rows;
            }
        }
        // The range is cancelled before the index changes back to PK.
        table.CancelRange();
        table.UnlockTable();
        table.SetIndexName("PK");
        if (rows != Ranges * RangeCustomers * (Rows / Customers)) State.SkipWithError("a range missed rows");
    });
    benchmark::DoNotOptimize(sum);
}

// ---------------------------------------------------------------------------------------------
// SQLite

void Exec(sqlite3* DB, const char* Sql) {
    char* error = nullptr;
    if (sqlite3_exec(DB, Sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before sqlite3_free releases the buffer that sqlite3_exec
        // allocated for it.
        std::string text = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(text);
    }
}

struct TSQLite {
    sqlite3* DB = nullptr;
    void Connect() {
        // Close first, so a reconnect does not leave the previous handle open.
        Close();
        sqlite3_open(Folder().File("orders.db").c_str(), &DB);
        // cache_size belongs to the connection and must be set again on every open. A positive
        // value counts pages: 1,000 pages of 4096 bytes match the engine's 4 MiB.
        SetCache(CachePages);
    }
    void SetCache(int Pages) { Exec(DB, ("PRAGMA cache_size=" + std::to_string(Pages) + ";").c_str()); }
    void Close() {
        // DB is nulled after closing, so a second Close and the destructor do nothing.
        if (DB) sqlite3_close(DB);
        DB = nullptr;
    }
    ~TSQLite() { Close(); }
};

TSQLite& SQLite() {
    static TSQLite sqlite;
    return sqlite;
}

void BM_Insert_SQLite(benchmark::State& State) {
    TSQLite& sqlite = SQLite();
    Measure(State, "Insert", "SQLite", [&] {
        // The file is closed before it is removed. The error_code overload keeps the first run,
        // when no file exists yet, from throwing.
        sqlite.Close();
        std::error_code ignored;
        std::filesystem::remove(Folder().File("orders.db"), ignored);
        sqlite.Connect();
        // page_size only takes effect on a database with no tables yet, so it must come before
        // CREATE TABLE.
        Exec(sqlite.DB, "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
        Exec(sqlite.DB,
             "CREATE TABLE orders(id INTEGER PRIMARY KEY, customer INTEGER, name TEXT, amount REAL, odate REAL);"
             "CREATE INDEX ix_customer ON orders(customer);");
        sqlite3_stmt* insert = nullptr;
        // The statement is prepared once and reused for every row through reset and rebind.
        sqlite3_prepare_v2(sqlite.DB, "INSERT INTO orders VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
        Exec(sqlite.DB, "BEGIN");
        for (int i = 0; i < Rows; ++i) {
            const int id = RowID(i);
            const std::string name = RowName(id);
            sqlite3_bind_int(insert, 1, id);
            sqlite3_bind_int(insert, 2, RowCustomer(id));
            // SQLITE_TRANSIENT makes SQLite copy the text, because name is destroyed at the end of
            // each loop pass.
            sqlite3_bind_text(insert, 3, name.data(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 4, RowAmount(id));
            sqlite3_bind_double(insert, 5, RowDate(id));
            if (sqlite3_step(insert) != SQLITE_DONE) State.SkipWithError("insert failed");
            // Reset readies the statement for the next step and keeps the bindings, which the next
            // pass overwrites.
            sqlite3_reset(insert);
        }
        Exec(sqlite.DB, "COMMIT");
        sqlite3_finalize(insert);
    });
    // Readers get a fresh connection, which also sets the 1,000-page cache again.
    sqlite.Connect();
}

void BM_Search_SQLite(benchmark::State& State) {
    TSQLite& sqlite = SQLite();
    sqlite.SetCache(int(State.range(0)));
    sqlite3_stmt* select = nullptr;
    // Preparing before Measure keeps compiling the SQL out of the timed work.
    sqlite3_prepare_v2(sqlite.DB, "SELECT amount FROM orders WHERE id = ?", -1, &select, nullptr);
    double sum = 0;
    Measure(State, "Search", "SQLite", [&] {
        // One transaction holds SQLite's read lock across all searches instead of one implicit
        // transaction per statement.
        Exec(sqlite.DB, "BEGIN");
        for (int k = 0; k < Rows; ++k) {
            sqlite3_bind_int(select, 1, SearchID(k));
            if (sqlite3_step(select) != SQLITE_ROW) State.SkipWithError("a key was not found");
            sum += sqlite3_column_double(select, 0);
            sqlite3_reset(select);
        }
        Exec(sqlite.DB, "COMMIT");
    });
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(sum);
}

void BM_Walk_SQLite(benchmark::State& State) {
    TSQLite& sqlite = SQLite();
    sqlite.SetCache(int(State.range(0)));
    sqlite3_stmt* select = nullptr;
    // id is an INTEGER PRIMARY KEY and so the rowid, which means this order is the table's own
    // storage order.
    sqlite3_prepare_v2(sqlite.DB, "SELECT amount FROM orders ORDER BY id", -1, &select, nullptr);
    double sum = 0;
    Measure(State, "Walk", "SQLite", [&] {
        int rows = 0;
        Exec(sqlite.DB, "BEGIN");
        while (sqlite3_step(select) == SQLITE_ROW) {
            sum += sqlite3_column_double(select, 0);
            ++rows;
        }
        // The reset lets the next iteration run the query again from its first row.
        sqlite3_reset(select);
        Exec(sqlite.DB, "COMMIT");
        if (rows != Rows) State.SkipWithError("the walk missed rows");
    });
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(sum);
}

void BM_Range_SQLite(benchmark::State& State) {
    TSQLite& sqlite = SQLite();
    sqlite.SetCache(int(State.range(0)));
    sqlite3_stmt* select = nullptr;
    // BETWEEN includes both ends, matching the cursor's first..last bounds.
    sqlite3_prepare_v2(sqlite.DB, "SELECT amount FROM orders WHERE customer BETWEEN ? AND ? ORDER BY customer", -1,
                       &select, nullptr);
    double sum = 0;
    Measure(State, "Range", "SQLite", [&] {
        int rows = 0;
        Exec(sqlite.DB, "BEGIN");
        for (int r = 0; r < Ranges; ++r) {
            const int first = r * (Customers / Ranges);
            sqlite3_bind_int(select, 1, first);
            sqlite3_bind_int(select, 2, first + RangeCustomers - 1);
            while (sqlite3_step(select) == SQLITE_ROW) {
                sum += sqlite3_column_double(select, 0);
                ++rows;
            }
            sqlite3_reset(select);
        }
        Exec(sqlite.DB, "COMMIT");
        if (rows != Ranges * RangeCustomers * (Rows / Customers)) State.SkipWithError("a range missed rows");
    });
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(sum);
}

// Registration order is run order, so the inserts run before any read that depends on their files.
// UseManualTime reports the time that Measure records.
BENCHMARK(BM_Insert_Ostra)->Arg(CachePages)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Insert_SQLite)->Arg(CachePages)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Insert_Table)->Arg(CachePages)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
// Each read runs 3 timed iterations at 1,000 pages and 3 at 10,000 pages.
#define OSTRA_READS(Name)                                                                             \
    BENCHMARK(Name)->Arg(CachePages)->Arg(10 * CachePages)->Unit(benchmark::kMillisecond)->UseManualTime() \
        ->Iterations(3)
OSTRA_READS(BM_Search_Ostra);
OSTRA_READS(BM_Search_SQLite);
OSTRA_READS(BM_Walk_Ostra);
OSTRA_READS(BM_Walk_SQLite);
OSTRA_READS(BM_Range_Ostra);
OSTRA_READS(BM_Range_SQLite);
OSTRA_READS(BM_Search_Table);
OSTRA_READS(BM_Walk_Table);
OSTRA_READS(BM_Range_Table);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Its result only decides the exit code. The table is printed either way.
    const bool right = bench::RunCheckedBenchmarks();
    std::printf("\n%-22s %12s %12s %12s %14s %14s\n", "workload", "Ostra ms", "SQLite ms", "Table ms",
                "Ostra/SQLite", "Table/cursor");
    for (const char* workload : {"Insert", "Search", "Walk", "Range", "Search (large cache)", "Walk (large cache)",
                                 "Range (large cache)"}) {
        auto& times = bench::Times()[workload];
        // A workload that is missing either engine, for example one left out by
        // --benchmark_filter, gets no line.
        if (!times.count("Ostra") || !times.count("SQLite")) continue;
        // If the table run is absent, Table ms and Table/cursor print as 0.
        const double table = times.count("Table") ? times["Table"] : 0;
        // The times are in seconds, hence * 1e3 for milliseconds. Ostra 0.50 s beside SQLite 0.40
        // s prints 500.0, 400.0 and a ratio of 1.25.
        std::printf("%-22s %12.1f %12.1f %12.1f %14.2f %14.2f\n", workload, times["Ostra"] * 1e3,
                    times["SQLite"] * 1e3, table * 1e3, times["Ostra"] / times["SQLite"], table / times["Ostra"]);
    }
    // Each component is released before the database it points into, and all before
    // benchmark::Shutdown. This does not wait for the function-local statics to be destroyed after
    // main returns.
    TableBench().Table.reset();
    TableBench().DataBase.reset();
    Ostra().Cursor.reset();
    Ostra().DataBase.reset();
    SQLite().Close();
    benchmark::Shutdown();
    return right ? 0 : 1;
}
