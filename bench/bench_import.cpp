// The text import beside SQLite in the same run: a comma-separated file of 500,000 lines (an id,
// a name in double quotes that holds commas and doubled quotes, an amount with two decimals;
// the ids in a seeded random order) read into a table of a database on disk.
//   Ostra   the text import wizard's routine (ImportText: each line split, each value converted
//           into its field, the records posted and committed in batches) into a table with a
//           primary index on the id and an index on the name;
//   SQLite  the same file read line by line and split by a plain CSV reader, the same rows
//           inserted with a prepared INSERT in one transaction into a table with the same
//           indexes (synchronous FULL, as Ostra's commits are durable).
// Each side runs in a child process of its own (fork), so its peak memory is its own; the parent
// writes the file. Printed: wall and processor seconds (medians of OSTRA_BENCH_RUNS runs, 3 by
// default), their ratios Ostra / SQLite, and each side's peak resident memory with the part that
// is its database file's map. Both sides must hold every row afterwards with the sums of the ids
// and the amounts (else exit status 1). OSTRA_BENCH_ROWS chooses another number of lines;
// OSTRA_BENCH_STEP_MIB sets the table's MaintenanceStepBytes (the import's batches are
// ImportBatchSteps of them) to weigh other batch lengths.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/support/BenchFolder.h"
#include "bench/support/BenchProcess.h"
#include "editor/core/DataWizardRules.h"
#include "editor/core/osTextImportFile.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "host/StringList.h"
#include "host/db/Field.h"
#include "host/db/FieldDefs.h"
#include "host/db/IndexDefs.h"

namespace {

using namespace ostra;
using Clock = std::chrono::steady_clock;

// What one side's child reports.
struct TOutcome {
    double Wall = 0, Cpu = 0;
    int64_t PeakKiB = 0, MapKiB = 0;
    int64_t Rows = 0, IdSum = 0, CentSum = 0;  // the check: rows, sum of ids, sum of amounts in cents
};

std::string RowName(int Id) {
    return "Customer \"" + std::to_string(Id % 977) + "\", order " + std::to_string(Id) + ", spring";
}

// The file: "ID,NAME,AMOUNT" and one line per row, ids shuffled.
void WriteFile(const std::string& Path, int Rows, int64_t& IdSum, int64_t& CentSum) {
    std::vector<int> ids(static_cast<size_t>(Rows));
    std::iota(ids.begin(), ids.end(), 1);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(20240611));
    std::ofstream out(Path, std::ios::binary);
    out << "ID,NAME,AMOUNT\r\n";
    IdSum = CentSum = 0;
    for (int id : ids) {
        std::string name = RowName(id), quoted;
        for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        const int64_t cents = int64_t(id) * 37 % 100000;
        char amount[32];
        std::snprintf(amount, sizeof amount, "%" PRId64 ".%02d", cents / 100, int(cents % 100));
        out << id << ",\"" << quoted << "\"," << amount << "\r\n";
        IdSum += id;
        CentSum += cents;
    }
}

// ----- Ostra

void OstraImport(const std::string& Folder, const std::string& File, TOutcome& Out) {
    TOrqDataBase database(nullptr);
    database.SetDataBaseName(Folder + "/import.orq");
    database.CreateDatabase();
    database.SetConnected(true);
    TOrqTable table(nullptr);
    table.SetDataBase(&database);
    table.SetTableName("Orders");
    table.FieldDefs().Add("ID", ftInteger);
    table.FieldDefs().Add("NAME", ftString, 60);
    table.FieldDefs().Add("AMOUNT", ftCurrency);
    table.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
    table.IndexDefs().Add("ixName", "NAME", {});
    table.CreateTable();
    table.Open();

    if (const char* step = std::getenv("OSTRA_BENCH_STEP_MIB"))
        table.SetMaintenanceStepBytes(size_t(std::atoi(step)) << 20);
    TTextImportFile file(File);
    TTextImportSettings settings;
    settings.Csv = true;
    TStringList log;
    const TImportResult result = ImportText(table, file, settings, {0, 1, 2}, 3, log, nullptr);
    if (result.Errors != 0) {
        std::fprintf(stderr, "Ostra: %d errors, first: %s\n", result.Errors,
                     log.Count() > 1 ? log.Strings(1).c_str() : "");
        std::exit(1);
    }
    table.Close();
    // The check reads the table through a fresh open, as a user would after the import.
    table.Open();
    TField& id = *table.FieldByName("ID");
    TField& amount = *table.FieldByName("AMOUNT");
    table.First();
    while (!table.Eof()) {
        ++Out.Rows;
        Out.IdSum += id.AsInteger();
        Out.CentSum += std::llround(amount.AsFloat() * 100);
        table.Next();
    }
    Out.MapKiB = bench::MappedFileKiB(".orq");
}

// ----- SQLite

void Exec(sqlite3* Db, const char* Sql) {
    char* error = nullptr;
    if (sqlite3_exec(Db, Sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
        std::exit(1);
    }
}

// A plain CSV split: values at commas, a value in double quotes with doubled quotes inside.
void SplitCsv(const std::string& Line, std::vector<std::string>& Values) {
    Values.clear();
    size_t i = 0;
    while (i <= Line.size()) {
        std::string value;
        if (i < Line.size() && Line[i] == '"') {
            for (++i; i < Line.size(); ++i) {
                if (Line[i] == '"') {
                    if (i + 1 < Line.size() && Line[i + 1] == '"') {
                        value += '"';
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    value += Line[i];
                }
            }
        }
        const size_t comma = Line.find(',', i);
        value += Line.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
        Values.push_back(value);
        if (comma == std::string::npos) break;
        i = comma + 1;
    }
}

void SqliteImport(const std::string& Folder, const std::string& File, TOutcome& Out) {
    sqlite3* db = nullptr;
    sqlite3_open((Folder + "/import.sqlite").c_str(), &db);
    Exec(db, "PRAGMA page_size=4096; PRAGMA synchronous=FULL");
    Exec(db, "CREATE TABLE orders(id INTEGER PRIMARY KEY, name TEXT, amount REAL)");
    Exec(db, "CREATE INDEX ixName ON orders(name)");
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO orders VALUES (?, ?, ?)", -1, &insert, nullptr);
    std::ifstream in(File, std::ios::binary);
    std::string line;
    std::vector<std::string> values;
    std::getline(in, line);  // the label line
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        SplitCsv(line, values);
        sqlite3_bind_int(insert, 1, std::atoi(values[0].c_str()));
        sqlite3_bind_text(insert, 2, values[1].data(), int(values[1].size()), SQLITE_STATIC);
        sqlite3_bind_double(insert, 3, std::strtod(values[2].c_str(), nullptr));
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, amount FROM orders", -1, &check, nullptr);
    while (sqlite3_step(check) == SQLITE_ROW) {
        ++Out.Rows;
        Out.IdSum += sqlite3_column_int(check, 0);
        Out.CentSum += std::llround(sqlite3_column_double(check, 1) * 100);
    }
    sqlite3_finalize(check);
    sqlite3_close(db);
}

// ----- The runs

// Runs Work (Folder's path, the file, the report) in a child process with Folder emptied first,
// and returns what it reports.
TOutcome InChild(const bench::TBenchFolder& Folder, const std::string& File,
                 void (*Work)(const std::string&, const std::string&, TOutcome&)) {
    Folder.Clear();
    int channel[2];
    if (pipe(channel) != 0) std::exit(1);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        TOutcome out;
        const double cpu = bench::CpuSeconds();
        const auto start = Clock::now();
        Work(Folder.Path(), File, out);
        out.Wall = std::chrono::duration<double>(Clock::now() - start).count();
        out.Cpu = bench::CpuSeconds() - cpu;
        out.PeakKiB = bench::PeakKiB();
        if (write(channel[1], &out, sizeof out) != sizeof out) _exit(1);
        _exit(0);
    }
    close(channel[1]);
    TOutcome out;
    const bool read = ::read(channel[0], &out, sizeof out) == sizeof out;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a child failed\n");
        std::exit(1);
    }
    return out;
}

}  // namespace

int main() {
    const int rows = bench::EnvInt("OSTRA_BENCH_ROWS", 500000);
    const int runs = std::max(1, bench::EnvInt("OSTRA_BENCH_RUNS", 3));
    bench::TBenchFolder text("ostra-bench-import-file");
    const std::string file = text.File("import.csv");
    int64_t idSum = 0, centSum = 0;
    WriteFile(file, rows, idSum, centSum);
    // The databases lie in a folder of their own, emptied before each run.
    bench::TBenchFolder folder("ostra-bench-import");
    std::vector<TOutcome> ostra, sqlite;
    for (int r = 0; r < runs; ++r) {
        ostra.push_back(InChild(folder, file, OstraImport));
        sqlite.push_back(InChild(folder, file, SqliteImport));
    }
    bool right = true;
    for (const auto* side : {&ostra, &sqlite})
        for (const TOutcome& o : *side)
            if (o.Rows != rows || o.IdSum != idSum || o.CentSum != centSum) {
                std::fprintf(stderr,
                             "%s holds %" PRId64 " rows (sums %" PRId64 ", %" PRId64 "), not %d (%" PRId64
                             ", %" PRId64 ")\n",
                             side == &ostra ? "Ostra" : "SQLite", o.Rows, o.IdSum, o.CentSum, rows, idSum,
                             centSum);
                right = false;
            }
    auto median = [](const std::vector<TOutcome>& Side, double TOutcome::*Field) {
        std::vector<double> values;
        for (const TOutcome& o : Side) values.push_back(o.*Field);
        return bench::Median(values);
    };
    auto medianKiB = [](const std::vector<TOutcome>& Side, int64_t TOutcome::*Field) {
        std::vector<double> values;
        for (const TOutcome& o : Side) values.push_back(double(o.*Field));
        return bench::Median(values) / 1024;
    };
    const double ow = median(ostra, &TOutcome::Wall), sw = median(sqlite, &TOutcome::Wall);
    const double oc = median(ostra, &TOutcome::Cpu), sc = median(sqlite, &TOutcome::Cpu);
    std::printf("Text import of %s lines on disk, medians of %d runs\n", bench::Thousands(rows).c_str(),
                runs);
    std::printf("%-8s %10s %10s %22s\n", "side", "wall s", "CPU s", "peak MiB (file map)");
    std::printf("%-8s %10.2f %10.2f %14.1f (%5.1f)\n", "Ostra", ow, oc, medianKiB(ostra, &TOutcome::PeakKiB),
                medianKiB(ostra, &TOutcome::MapKiB));
    std::printf("%-8s %10.2f %10.2f %14.1f\n", "SQLite", sw, sc, medianKiB(sqlite, &TOutcome::PeakKiB));
    std::printf("ratio Ostra / SQLite: wall %.2f, CPU %.2f (goal: at most 2)\n", ow / sw, oc / sc);
    return right ? 0 : 1;
}
