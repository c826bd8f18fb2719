// The query workloads over an orders table whose keys arrive in a seeded random permutation
// (the worst order for a table stored in insertion order): a filtered walk of the table
// component, an ORDER BY on a text column and a join grouped by region through the query
// component, beside SQLite with the same schema (INTEGER PRIMARY KEY, three secondary indexes)
// and prepared statements.
//
// Data: orders (ROWS rows: id, customer (index), a 20-character name, amount (index), a one-letter
// region, a date (index)) and customers (ROWS / 20 rows: id, a region name). Every workload
// runs in a process of its own, the sides alternating; the first child of a side and size makes
// the database. Printed per size: medians of CPU time, the ratio Ostra / SQLite, and each side's
// peak resident memory split into anonymous memory and the database file's map. The sides must
// agree on every row count, sum and order (else exit status 1).
//
// Environment: OSTRA_BENCH_SIZES (default "50000,200000,800000"), OSTRA_BENCH_RUNS (default 3),
// OSTRA_BENCH_ONLY (one workload, after the insert). One child by hand (e.g. under a profiler):
// bench_queries_shuffled --child ostra|sqlite <workload> <folder> <rows>, after an insert child.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/BenchFolder.h"
#include "bench/support/BenchProcess.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqSQL.h"
#include "engine/components/orqTable.h"
#include "host/db/Field.h"

namespace {

using namespace ostra;
using namespace ostra::bench;

// ---------------------------------------------------------------------------------------------
// The rows (the same on both sides)

int CustomersOf(int Rows) { return std::max(Rows / 20, 100); }
// The ids 1..Rows in the order they are inserted: a shuffle with a fixed seed.
std::vector<int> InsertOrder(int Rows) {
    // The ids 1..Rows are filled in ascending order and then shuffled with a fixed seed, so within
    // one build every child on both sides inserts the same permutation.
    std::vector<int> ids(static_cast<size_t>(Rows));
    std::iota(ids.begin(), ids.end(), 1);
    std::mt19937_64 random(58);
    std::shuffle(ids.begin(), ids.end(), random);
    return ids;
}
// The product is taken in 64 bits before the modulo. The result lies in 0 .. CustomersOf(Rows) -
// 1, which are exactly the customer ids inserted, so every order joins one customer. Example: Rows
// 50000 gives 2500 customers, and id 1 gives 7919 % 2500 = 419.
int CustomerOf(int Rows, int ID) { return int(int64_t(ID) * 7919 % CustomersOf(Rows)); }
// Multiples of 0.25 in 0 .. 999.75: sums are exact in a double on both sides.
double AmountOf(int ID) { return double(int64_t(ID) * 104729 % 4000) * 0.25; }
// Since 31 leaves remainder 3 mod 4, the letter index is 0 ('N') only for ids divisible by 4; id 1
// gives 31 % 4 = 3, which is 'W'. About a quarter of the rows pass the region half of the filter.
std::string RegionOf(int ID) { return std::string(1, "NSEW"[(ID * 31) % 4]); }
// The values cycle through 365 consecutive day numbers, so the date index holds many duplicates.
double DateOf(int ID) { return 45000.0 + ID % 365; }
// Unique 20-character names whose order is unrelated to the id's.
std::string NameOf(int ID) {
    // The text is "Name " plus 15 zero-padded digits, always 20 characters. The residue is below
    // 1000000007, so it never needs more than 10 digits. Example: id 1 gives "Name
    // 000000007368787".
    char text[32];
    std::snprintf(text, sizeof text, "Name %015" PRId64, int64_t(ID) * 7368787 % 1000000007);
    return text;
}
// There are only eight distinct region names, so join_group returns at most eight groups.
std::string CustomerRegion(int Customer) { return "region " + std::to_string(Customer % 8); }

// The table component's filter syntax; it selects the same rows as FilterSql.
const char* const FilterText = "amount > 500 and region = 'N'";
// ORDER BY id matches the Ostra walk, which follows the index on id, so the order hashes can
// agree.
const char* const FilterSql = "SELECT id, customer, amount FROM orders WHERE amount > 500 AND region = 'N' ORDER BY id";
const char* const OrderBySql = "SELECT id, customer, name, amount FROM orders ORDER BY name";
const char* const JoinSql =
    "SELECT c.region, COUNT(*), SUM(o.amount) FROM orders o JOIN customers c ON o.customer = c.id GROUP BY c.region";
// Both sides create these three secondary indexes, in the same order, right after the orders
// table.
const char* const Schema[] = {"CREATE INDEX ixCustomer ON orders (customer)", "CREATE INDEX ixAmount ON orders (amount)",
                              "CREATE INDEX ixDate ON orders (odate)"};

// The first column names a workload on the child command line and in OSTRA_BENCH_ONLY; the second
// is the printed label. "insert" must come first because every later workload reads the database
// file that the insert child of the same run made.
const char* const Workloads[][2] = {
    {"insert", "Insert all rows, shuffled ids, one transaction"},
    {"filter", "Filter \"amount > 500 and region = 'N'\" walked"},
    {"order_by", "SELECT ... ORDER BY name, all rows read"},
    {"join_group", "join orders-customers GROUP BY region"},
};

// One child's result, sent to the driver as a line of text on stdout.
struct TOutcome {
    double Cpu = 0;
    int64_t PeakKiB = 0, MapKiB = 0, Count = 0;
    double Sum = 0;
    uint64_t Order = 0;  // a hash of the keys in the order read; 0 where the order is not defined

    // Count and Sum grow with every row. A key of zero or more is xor-ed in and then multiplied,
    // so the hash changes when the same keys arrive in another order. A key of -1 leaves Order
    // untouched at 0.
    void Take(double Amount, int64_t Key = -1) {
        ++Count;
        Sum += Amount;
        if (Key >= 0) Order = (Order ^ uint64_t(Key)) * 0x100000001B3u;
    }
};

// Only the CPU seconds spent inside Work are recorded; anything the caller does before or after is
// left out.
template <class F>
TOutcome Measured(F&& Work) {
    TOutcome outcome;
    const double cpu = CpuSeconds();
    Work(outcome);
    outcome.Cpu = CpuSeconds() - cpu;
    return outcome;
}

// ---------------------------------------------------------------------------------------------
// Ostra, through TOrqTable and TOrqQuery

class TOstraSide {
public:
    // Create is true only for the insert child. Later children open the file it left in the
    // folder.
    TOstraSide(const std::string& Path, int Rows, bool Create) : FRows(Rows) {
        FDataBase.SetDataBaseName(Path);
        if (Create) FDataBase.CreateDatabase();
        FDataBase.SetConnected(true);
    }

    // Filter walks the table component, while order_by and join_group go through the query
    // component.
    TOutcome Run(const std::string& Workload) {
        if (Workload == "insert") return Insert();
        if (Workload == "filter") return Filter();
        if (Workload == "order_by") return Select(OrderBySql, true);
        if (Workload == "join_group") return Select(JoinSql, false);
        throw std::runtime_error("unknown workload " + Workload);
    }

private:
    // Each statement runs on a fresh query object that is destroyed on return.
    void Exec(const std::string& Sql) {
        TOrqQuery query(nullptr);
        query.SetDatabase(&FDataBase);
        query.SQL()->SetText(Sql);
        query.ExecSQL();
    }
    // The index on id makes the First/Next walk run in id order, not insertion order.
    std::unique_ptr<TOrqTable> OpenOrders() {
        auto table = std::make_unique<TOrqTable>(nullptr);
        table->SetDataBase(&FDataBase);
        table->SetTableName("orders");
        table->Open();
        table->SetIndexFieldNames("id");
        return table;
    }

    // Creating the schema stays outside the measured time. Only appending the orders inside one
    // transaction is timed; the customers are loaded afterwards, untimed.
    TOutcome Insert() {
        Exec("CREATE TABLE orders (id INTEGER, customer INTEGER, name VARCHAR(20), amount FLOAT, region CHAR(1), "
             "odate DATE, PRIMARY KEY (id))");
        for (const char* index : Schema) Exec(index);
        Exec("CREATE TABLE customers (id INTEGER, region VARCHAR(10), PRIMARY KEY (id))");
        auto table = OpenOrders();
        // Looking the fields up once keeps name lookups out of the timed loop.
        TField* fields[6];
        const char* names[6] = {"id", "customer", "name", "amount", "region", "odate"};
        for (int i = 0; i < 6; ++i) fields[i] = table->FieldByName(names[i]);
        const std::vector<int> ids = InsertOrder(FRows);
        TOutcome outcome = Measured([&](TOutcome&) {
            FDataBase.StartTransaction();
            for (const int id : ids) {
                table->Append();
                fields[0]->SetAsInteger(id);
                fields[1]->SetAsInteger(CustomerOf(FRows, id));
                fields[2]->SetAsString(NameOf(id));
                fields[3]->SetAsFloat(AmountOf(id));
                fields[4]->SetAsString(RegionOf(id));
                fields[5]->SetAsDateTime(DateOf(id));
                table->Post();
            }
            FDataBase.Commit();
        });
        // The row count reported is what the table holds after the commit, which the driver
        // compares with SQLite's count.
        outcome.Count = table->RecordCount();
        table.reset();
        TOrqQuery insert(nullptr);
        insert.SetDatabase(&FDataBase);
        insert.SQL()->SetText("INSERT INTO customers VALUES (:id, :region)");
        insert.Prepare();
        FDataBase.StartTransaction();
        // Customer ids run from 0 to CustomersOf - 1, the same range CustomerOf produces, so the
        // join drops no order.
        for (int c = 0; c < CustomersOf(FRows); ++c) {
            insert.Params()[0]->SetAsInteger(c);
            insert.Params()[1]->SetAsString(CustomerRegion(c));
            insert.ExecSQL();
        }
        FDataBase.Commit();
        return outcome;
    }

    // Setting the filter happens inside the measured part, so applying it is timed along with the
    // walk.
    TOutcome Filter() {
        auto table = OpenOrders();
        TField* id = table->FieldByName("id");
        TField* customer = table->FieldByName("customer");
        TField* amount = table->FieldByName("amount");
        // id + customer + amount is the same total that SQLite's Select adds up over its three
        // numeric columns, so Sum can agree exactly.
        return Measured([&](TOutcome& Out) {
            table->SetFilter(FilterText);
            table->SetFiltered(true);
            for (table->First(); !table->Eof(); table->Next())
                Out.Take(id->AsInteger() + customer->AsInteger() + amount->AsFloat(), id->AsInteger());
        });
    }

    // Reads every field of every row; the first field is the key when Ordered.
    TOutcome Select(const std::string& Sql, bool Ordered) {
        // For order_by, the SQL text is set and the query opened inside the timed part.
        TOrqQuery query(nullptr);
        query.SetDatabase(&FDataBase);
        return Measured([&](TOutcome& Out) {
            query.SQL()->SetText(Sql);
            query.Open();
            // The field count is read once after Open and reused for every row.
            const int fields = query.Fields().Count();
            for (; !query.Eof(); query.Next()) {
                double sum = 0;
                for (int i = 0; i < fields; ++i) {
                    TField* field = query.Fields()[i];
                    // Text fields are read but left out of the sum. The SQLite side chooses by
                    // column type the same way, so the sums match: for join_group, count plus
                    // amount sum per group.
                    if (field->DataType() == ftString)
                        field->AsString();
                    else
                        sum += field->AsFloat();
                }
                Out.Take(sum, Ordered ? query.Fields()[0]->AsInteger() : -1);
            }
            query.Close();
        });
    }

    // The database object is owned by this side and outlives every table and query built on it.
    TOrqDataBase FDataBase{nullptr};
    int FRows;
};

// ---------------------------------------------------------------------------------------------
// SQLite, with prepared statements

class TSQLiteSide {
public:
    TSQLiteSide(const std::string& Path, int Rows) : FRows(Rows) {
        if (sqlite3_open(Path.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
        Exec("PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
    }
    ~TSQLiteSide() { sqlite3_close(FDb); }

    TOutcome Run(const std::string& Workload) {
        if (Workload == "insert") return Insert();
        if (Workload == "filter") return Select(FilterSql, true);
        if (Workload == "order_by") return Select(OrderBySql, true);
        if (Workload == "join_group") return Select(JoinSql, false);
        throw std::runtime_error("unknown workload " + Workload);
    }

private:
    // The error text from sqlite3_exec must be released with sqlite3_free, so it is copied before
    // the throw.
    void Exec(const std::string& Sql) {
        char* error = nullptr;
        if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string text = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("sqlite: " + text);
        }
    }
    // A length of -1 makes SQLite read the SQL up to its terminating NUL.
    sqlite3_stmt* Prepare(const std::string& Sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(FDb));
        return statement;
    }
    // Returns true for a row and false when the statement is done; any other code throws with the
    // connection's message.
    bool Step(sqlite3_stmt* Statement) {
        const int rc = sqlite3_step(Statement);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(FDb));
        return false;
    }

    // INTEGER PRIMARY KEY makes id the rowid, so the shuffled ids are inserted into the rowid
    // b-tree out of order.
    TOutcome Insert() {
        Exec("CREATE TABLE orders (id INTEGER PRIMARY KEY, customer INTEGER, name VARCHAR(20), amount FLOAT, "
             "region CHAR(1), odate DATE)");
        for (const char* index : Schema) Exec(index);
        Exec("CREATE TABLE customers (id INTEGER PRIMARY KEY, region VARCHAR(10))");
        // The statement is prepared before the timed part and reused for every row.
        sqlite3_stmt* insert = Prepare("INSERT INTO orders VALUES (?, ?, ?, ?, ?, ?)");
        const std::vector<int> ids = InsertOrder(FRows);
        TOutcome outcome = Measured([&](TOutcome&) {
            Exec("BEGIN");
            for (const int id : ids) {
                const std::string name = NameOf(id), region = RegionOf(id);
                sqlite3_bind_int(insert, 1, id);
                sqlite3_bind_int(insert, 2, CustomerOf(FRows, id));
                // SQLITE_TRANSIENT makes SQLite copy the text, because name and region are
                // destroyed at the end of each iteration.
                sqlite3_bind_text(insert, 3, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
                sqlite3_bind_double(insert, 4, AmountOf(id));
                sqlite3_bind_text(insert, 5, region.c_str(), int(region.size()), SQLITE_TRANSIENT);
                sqlite3_bind_double(insert, 6, DateOf(id));
                Step(insert);
                // A reset lets the statement run again; the next row's binds replace the old
                // values.
                sqlite3_reset(insert);
            }
            Exec("COMMIT");
        });
        sqlite3_finalize(insert);
        // The count is FRows rather than a counted value: each Step either succeeds or throws, so
        // reaching this line means every row was inserted.
        outcome.Count = FRows;
        sqlite3_stmt* customer = Prepare("INSERT INTO customers VALUES (?, ?)");
        Exec("BEGIN");
        for (int c = 0; c < CustomersOf(FRows); ++c) {
            const std::string region = CustomerRegion(c);
            sqlite3_bind_int(customer, 1, c);
            sqlite3_bind_text(customer, 2, region.c_str(), int(region.size()), SQLITE_TRANSIENT);
            Step(customer);
            sqlite3_reset(customer);
        }
        Exec("COMMIT");
        sqlite3_finalize(customer);
        return outcome;
    }

    // Reads every column of every row; the first column is the key when Ordered.
    TOutcome Select(const std::string& Sql, bool Ordered) {
        // Preparation stays outside the measured time.
        sqlite3_stmt* statement = Prepare(Sql);
        TOutcome outcome = Measured([&](TOutcome& Out) {
            const int columns = sqlite3_column_count(statement);
            while (Step(statement)) {
                double sum = 0;
                for (int i = 0; i < columns; ++i)
                    if (sqlite3_column_type(statement, i) == SQLITE_TEXT)
                        sqlite3_column_text(statement, i);
                    else
                        sum += sqlite3_column_double(statement, i);
                // The key is read as a 64-bit integer, matching the Ostra side's AsInteger for
                // ids.
                Out.Take(sum, Ordered ? sqlite3_column_int64(statement, 0) : -1);
            }
        });
        sqlite3_finalize(statement);
        return outcome;
    }

    sqlite3* FDb = nullptr;
    int FRows;
};

// ---------------------------------------------------------------------------------------------
// Child and driver

int RunChild(const std::string& Side, const std::string& Workload, const std::string& Folder, int Rows) {
    // Each side has one file in the folder, shared by all of that side's children within a run.
    const std::string file = Folder + "/orders" + (Side == "ostra" ? ".orq" : ".sqlite");
    TOutcome outcome;
    if (Side == "ostra") {
        TOstraSide ostra(file, Rows, Workload == "insert");
        outcome = ostra.Run(Workload);
        // Only Ostra reports the mapped size of its database file; SQLite's MapKiB stays 0.
        outcome.MapKiB = MappedFileKiB(".orq");
    } else {
        TSQLiteSide sqlite(file, Rows);
        outcome = sqlite.Run(Workload);
    }
    // One line of six values, which Spawn parses back. %.17g keeps the double exact so that sums
    // can be compared with ==.
    std::printf("%.9f %" PRId64 " %" PRId64 " %" PRId64 " %.17g %" PRIu64 "\n", outcome.Cpu, PeakKiB(), outcome.MapKiB,
                outcome.Count, outcome.Sum, outcome.Order);
    return 0;
}

TOutcome Spawn(const std::string& Side, const std::string& Workload, const std::string& Folder, int Rows) {
    // The child's printed line is scanned back; anything other than six fields throws, which fails
    // the whole benchmark.
    const std::string text = RunSelf({"--child", Side, Workload, Folder, std::to_string(Rows)});
    TOutcome o;
    if (std::sscanf(text.c_str(), "%lf %" SCNd64 " %" SCNd64 " %" SCNd64 " %lf %" SCNu64, &o.Cpu, &o.PeakKiB, &o.MapKiB,
                    &o.Count, &o.Sum, &o.Order) != 6)
        throw std::runtime_error("unreadable output of " + Side + " " + Workload + ": " + text);
    return o;
}

// Projects each outcome through Value and returns the median of the resulting numbers.
double MedianOf(const std::vector<TOutcome>& Outcomes, double (*Value)(const TOutcome&)) {
    std::vector<double> values;
    for (const TOutcome& o : Outcomes) values.push_back(Value(o));
    return Median(values);
}

// Runs the workloads Runs times per side at Rows rows and prints their line of the table.
void MeasureSize(int Rows, int Runs, const std::string& Only) {
    TBenchFolder folder("ostra-bench-queries");
    std::map<std::string, std::vector<TOutcome>> ostra, sqlite;
    for (int run = 0; run < Runs; ++run) {
        // Clearing the folder at the start of each run lets that run's insert children create
        // fresh files.
        folder.Clear();
        for (const auto& workload : Workloads) {
            const std::string name = workload[0];
            // "insert" is never skipped, because the selected workload needs the database it
            // builds.
            if (!Only.empty() && Only != name && name != "insert") continue;
            for (int k = 0; k < 2; ++k) {
                // The side that goes first alternates: run 0 runs Ostra then SQLite, run 1 runs
                // SQLite then Ostra, and so on.
                const bool ostraSide = (run + k) % 2 == 0;
                (ostraSide ? ostra : sqlite)[name].push_back(Spawn(ostraSide ? "ostra" : "sqlite", name, folder.Path(), Rows));
            }
            // Each pair is checked as soon as both children finish. Sums compare exactly because
            // amounts are multiples of 0.25 and ids and customers are integers. A mismatch throws,
            // and main returns 1.
            const TOutcome &o = ostra[name].back(), &s = sqlite[name].back();
            if (o.Count != s.Count || o.Sum != s.Sum || o.Order != s.Order) {
                char text[320];
                std::snprintf(text, sizeof text,
                              "%s at %d rows: Ostra read %" PRId64 " rows, sum %.17g, order %016" PRIx64
                              "; SQLite %" PRId64 ", sum %.17g, order %016" PRIx64,
                              name.c_str(), Rows, o.Count, o.Sum, o.Order, s.Count, s.Sum, s.Order);
                throw std::runtime_error(text);
            }
        }
    }
    // Workloads skipped by OSTRA_BENCH_ONLY have no entry and print no line.
    for (const auto& workload : Workloads) {
        if (!ostra.count(workload[0])) continue;
        const auto& o = ostra[workload[0]];
        const auto& s = sqlite[workload[0]];
        const double oc = MedianOf(o, [](const TOutcome& x) { return x.Cpu * 1e3; });
        const double sc = MedianOf(s, [](const TOutcome& x) { return x.Cpu * 1e3; });
        const double peak = MedianOf(o, [](const TOutcome& x) { return double(x.PeakKiB) / 1024; });
        const double map = MedianOf(o, [](const TOutcome& x) { return double(x.MapKiB) / 1024; });
        const double speak = MedianOf(s, [](const TOutcome& x) { return double(x.PeakKiB) / 1024; });
        // Ostra's anonymous memory is its peak minus the map. Both ratios print 0 when SQLite's
        // value is 0 instead of dividing by it.
        std::printf("%10s  %-48s %10.1f %10.1f %6.2f %9.1f %9.1f %9.1f %6.2f\n", Thousands(Rows).c_str(), workload[1], oc, sc,
                    sc > 0 ? oc / sc : 0.0, peak - map, map, speak, speak > 0 ? (peak - map) / speak : 0.0);
    }
    std::fflush(stdout);
}

int RunDriver() {
    // Values below 1 are raised to one run.
    const int runs = std::max(EnvInt("OSTRA_BENCH_RUNS", 3), 1);
    const char* only = std::getenv("OSTRA_BENCH_ONLY");
    const char* sizesText = std::getenv("OSTRA_BENCH_SIZES");
    // An unset or empty variable falls back to the three default sizes.
    std::stringstream list(sizesText && *sizesText ? sizesText : "50000,200000,800000");
    std::printf("bench_queries_shuffled: ids inserted in a seeded random permutation, medians of %d runs, each workload "
                "in a process of its own; SQLite %s\n",
                runs, sqlite3_libversion());
    std::printf("%10s  %-48s %10s %10s %6s %9s %9s %9s %6s\n", "rows", "workload", "Ostra ms", "SQLite ms", "ratio",
                "anon MiB", "map MiB", "SQLite", "mem x");
    for (std::string item; std::getline(list, item, ',');)
        if (const int rows = std::atoi(item.c_str()); rows >= 1000) MeasureSize(rows, runs, only ? only : "");
    std::printf("(CPU ms of the workload; ratio = Ostra / SQLite; Ostra's peak resident memory split into anonymous and\n"
                " the database file's map; mem x = Ostra's anonymous peak / SQLite's peak)\n"
                "results agree: row counts, sums and orders are the same on both sides\n");
    return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
    try {
        // Child mode needs the flag plus four arguments. Any other command line runs the driver.
        if (Argc > 5 && std::strcmp(Argv[1], "--child") == 0) return RunChild(Argv[2], Argv[3], Argv[4], std::atoi(Argv[5]));
        return RunDriver();
    } catch (const std::exception& e) {
        // Every exception, whether an SQLite error, an unreadable child line or a result mismatch,
        // ends here with exit status 1.
        std::fprintf(stderr, "bench_queries_shuffled: FAILED: %s\n", e.what());
        return 1;
    }
}
