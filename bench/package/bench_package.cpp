// bench_package: the prepared INSERT of an application through the installed runtime package
// (liborq14rd6.so, found with find_package and linked as the README says) beside SQLite doing the
// same work in the same run.
//
// Each side makes a database file with one table t (id primary key, cust with an index, amount,
// note), prepares INSERT INTO t (id, cust, amount, note) VALUES (...) with a column list, and
// inserts ROWS rows in key order through it in one transaction, committed durably (SQLite:
// rollback journal, synchronous=FULL, its parameters bound by number). What is measured is the
// insert loop with its commit. Afterwards each side reads the table back in key order; the row
// count, the sum of cust + amount and a hash of ids and notes in that order must agree between
// the sides, else the benchmark fails (exit status 1).
//
// Every run starts one child process per side (this program again with --child), the side that
// goes first alternating; printed are the medians of CPU and wall time, the ratio Ostra / SQLite
// and each child's peak resident memory. Environment: OSTRA_BENCH_ROWS (default 100000),
// OSTRA_BENCH_RUNS (default 5), OSTRA_BENCH_BEFORE (the path of this benchmark built against the
// package of the code before a change: its Ostra children run as a third side in turn with the
// other two, their answers checked the same way).
//
// Under callgrind (`valgrind --tool=callgrind --collect-atstart=no bench_package --child ostra
// <folder> <rows>`) the child collects the insert loop only, so the instructions a row are the
// collected total divided by the rows.
#include <sqlite3.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define OSTRA_COLLECT() CALLGRIND_TOGGLE_COLLECT
#else
#define OSTRA_COLLECT() ((void)0)
#endif

#include <engine/components/orqDataBase.h>
#include <engine/components/orqSQL.h>
#include <host/db/Field.h>
#include <host/db/Params.h>

#include "bench/support/BenchFolder.h"
#include "bench/support/BenchProcess.h"

namespace {

using namespace ostra;
using namespace ostra::bench;

// The rows, the same on both sides.
int CustomerOf(int ID) { return int(int64_t(ID) * 7919 % 5000); }
// Multiples of 0.25: sums are exact in a double on both sides.
double AmountOf(int ID) { return double(int64_t(ID) * 104729 % 4000) * 0.25; }
std::string NoteOf(int ID) {
    char text[32];
    std::snprintf(text, sizeof text, "Order %09" PRId64 " sp", int64_t(ID) * 7368787 % 100000007);
    return text;
}

const char* const TableSql = "CREATE TABLE t (id INTEGER, cust INTEGER, amount FLOAT, note VARCHAR(24), PRIMARY KEY (id))";
const char* const IndexSql = "CREATE INDEX ixCust ON t (cust)";
const char* const CheckSql = "SELECT id, cust, amount, note FROM t ORDER BY id";

// What a child measured and the answer it read back.
struct TOutcome {
    double Cpu = 0, Wall = 0, System = 0;  // System: the kernel's part of Cpu
    int64_t PeakKiB = 0;
    int64_t Count = 0;
    double Sum = 0;
    uint64_t Order = 0;

    void Take(int64_t ID, double Value, const std::string& Note) {
        ++Count;
        Sum += Value;
        Order = (Order ^ uint64_t(ID)) * 0x100000001B3u;
        for (unsigned char c : Note) Order = (Order ^ c) * 0x100000001B3u;
    }
};

double SystemSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
}

double WallSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Runs Work and records its CPU and wall time.
template <class F>
void Measure(TOutcome& Outcome, F&& Work) {
    const double cpu = CpuSeconds(), system = SystemSeconds(), wall = WallSeconds();
    OSTRA_COLLECT();
    Work();
    OSTRA_COLLECT();
    Outcome.Cpu = CpuSeconds() - cpu;
    Outcome.System = SystemSeconds() - system;
    Outcome.Wall = WallSeconds() - wall;
}

TOutcome RunOstra(const std::string& Path, int Rows) {
    TOutcome outcome;
    TOrqDataBase db(nullptr);
    db.SetDataBaseName(Path);
    db.CreateDatabase();
    db.SetConnected(true);
    for (const char* sql : {TableSql, IndexSql}) {
        TOrqQuery ddl(nullptr);
        ddl.SetDatabase(&db);
        ddl.SQL()->SetText(sql);
        ddl.ExecSQL();
    }
    {
        TOrqQuery insert(nullptr);
        insert.SetDatabase(&db);
        insert.SQL()->SetText("INSERT INTO t (id, cust, amount, note) VALUES (:id, :cust, :amount, :note)");
        insert.Prepare();
        Measure(outcome, [&] {
            db.StartTransaction();
            for (int id = 1; id <= Rows; ++id) {
                insert.Params()[0]->SetAsInteger(id);
                insert.Params()[1]->SetAsInteger(CustomerOf(id));
                insert.Params()[2]->SetAsFloat(AmountOf(id));
                insert.Params()[3]->SetAsString(NoteOf(id));
                insert.ExecSQL();
            }
            db.Commit();
        });
    }
    TOrqQuery check(nullptr);
    check.SetDatabase(&db);
    check.SQL()->SetText(CheckSql);
    check.Open();
    for (; !check.Eof(); check.Next())
        outcome.Take(check.Fields()[0]->AsInteger(), check.Fields()[1]->AsInteger() + check.Fields()[2]->AsFloat(),
                     check.Fields()[3]->AsString());
    return outcome;
}

void SQLiteExec(sqlite3* Db, const char* Sql) {
    char* error = nullptr;
    if (sqlite3_exec(Db, Sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(std::string(Sql) + ": " + text);
    }
}

TOutcome RunSQLite(const std::string& Path, int Rows) {
    TOutcome outcome;
    sqlite3* db = nullptr;
    if (sqlite3_open(Path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
    SQLiteExec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
    SQLiteExec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, cust INTEGER, amount FLOAT, note VARCHAR(24))");
    SQLiteExec(db, IndexSql);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t (id, cust, amount, note) VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    Measure(outcome, [&] {
        SQLiteExec(db, "BEGIN");
        for (int id = 1; id <= Rows; ++id) {
            const std::string note = NoteOf(id);
            sqlite3_bind_int(insert, 1, id);
            sqlite3_bind_int(insert, 2, CustomerOf(id));
            sqlite3_bind_double(insert, 3, AmountOf(id));
            sqlite3_bind_text(insert, 4, note.c_str(), int(note.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
            sqlite3_reset(insert);
        }
        SQLiteExec(db, "COMMIT");
    });
    sqlite3_finalize(insert);
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(db, CheckSql, -1, &check, nullptr);
    while (sqlite3_step(check) == SQLITE_ROW)
        outcome.Take(sqlite3_column_int64(check, 0), double(sqlite3_column_int64(check, 1)) + sqlite3_column_double(check, 2),
                     reinterpret_cast<const char*>(sqlite3_column_text(check, 3)));
    sqlite3_finalize(check);
    sqlite3_close(db);
    return outcome;
}

// The child: one side's run, its outcome on one line.
int Child(const std::string& Side, const std::string& Folder, int Rows) {
    const std::string path = Folder + "/" + Side + (Side == "ostra" ? ".orq" : ".db");
    const TOutcome o = Side == "ostra" ? RunOstra(path, Rows) : RunSQLite(path, Rows);
    std::printf("%.6f %.6f %" PRId64 " %" PRId64 " %.17g %" PRIu64 " %.6f\n", o.Cpu, o.Wall, PeakKiB(), o.Count,
                o.Sum, o.Order, o.System);
    return 0;
}

TOutcome Parse(const std::string& Line) {
    TOutcome o;
    if (std::sscanf(Line.c_str(), "%lf %lf %" SCNd64 " %" SCNd64 " %lf %" SCNu64 " %lf", &o.Cpu, &o.Wall, &o.PeakKiB,
                    &o.Count, &o.Sum, &o.Order, &o.System) != 7)
        throw std::runtime_error("a child printed: " + Line);
    return o;
}

int Driver() {
    const int rows = EnvInt("OSTRA_BENCH_ROWS", 100000);
    const int runs = EnvInt("OSTRA_BENCH_RUNS", 5);
    const char* beforeProgram = std::getenv("OSTRA_BENCH_BEFORE");
    std::printf("bench_package: prepared INSERT of %s rows in key order, one transaction, through the installed "
                "runtime package\n",
                Thousands(rows).c_str());
    // "before": the Ostra child of another build of this benchmark (OSTRA_BENCH_BEFORE), against
    // the package it was built with.
    std::vector<std::string> sides = {"ostra", "sqlite"};
    if (beforeProgram && *beforeProgram) sides.push_back("before");
    const std::size_t count = sides.size();
    std::vector<std::vector<double>> cpu(count), wall(count), system(count);
    std::vector<int64_t> peak(count, 0);
    std::vector<TOutcome> first(count);
    bool agree = true;
    for (int run = 0; run < runs; ++run) {
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t side = (std::size_t(run) + k) % count;
            TBenchFolder folder("ostra-bench-package");
            const std::vector<std::string> arguments = {"--child", sides[side] == "before" ? "ostra" : sides[side],
                                                        folder.Path(), std::to_string(rows)};
            const TOutcome o = Parse(sides[side] == "before" ? RunProgram(beforeProgram, arguments) : RunSelf(arguments));
            cpu[side].push_back(o.Cpu);
            wall[side].push_back(o.Wall);
            system[side].push_back(o.System);
            peak[side] = std::max(peak[side], o.PeakKiB);
            if (cpu[side].size() == 1) first[side] = o;
            if (o.Count != rows || o.Count != first[side].Count || o.Sum != first[side].Sum || o.Order != first[side].Order)
                agree = false;
        }
    }
    for (std::size_t side = 1; side < count; ++side)
        if (first[0].Count != first[side].Count || first[0].Sum != first[side].Sum || first[0].Order != first[side].Order)
            agree = false;
    std::printf("%-8s %12s %14s %12s %10s %10s\n", "side", "CPU ms", "of it system", "wall ms", "peak MiB", "CPU ratio");
    for (std::size_t side = 0; side < count; ++side)
        std::printf("%-8s %12.1f %14.1f %12.1f %10.1f %10.2f\n", sides[side].c_str(), Median(cpu[side]) * 1e3,
                    Median(system[side]) * 1e3, Median(wall[side]) * 1e3, double(peak[side]) / 1024,
                    Median(cpu[side]) / Median(cpu[1]));
    std::printf("Ostra / SQLite: CPU %.2f, wall %.2f (medians of %d runs)\n", Median(cpu[0]) / Median(cpu[1]),
                Median(wall[0]) / Median(wall[1]), runs);
    if (!agree) {
        std::fprintf(stderr, "bench_package: the sides' answers differ (row count, sums or order)\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 5 && std::string(argv[1]) == "--child") return Child(argv[2], argv[3], std::atoi(argv[4]));
        return Driver();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_package: %s\n", e.what());
        return 1;
    }
}
