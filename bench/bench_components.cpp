// The everyday workloads of an application through the public components (the table component
// TOrqTable and the query component TOrqQuery with SQL text) beside SQLite doing the same work
// with the schema a user would write (INTEGER PRIMARY KEY, the same secondary indexes, rollback
// journal, synchronous=FULL, prepared statements).
//
// Data: orders (ROWS rows: id primary key, customer, region and amount each with an index, a
// 20-character name, a date, a one-letter region) inserted with ids in a seeded random
// permutation, as real data arrives (std::shuffle with a fixed seed: a formula such as i * k % n
// would be a few ascending runs, nearly key order), and customers (ROWS / 20 rows: id primary
// key, a region name). Three more databases hold the same orders: "ascending", inserted in
// ascending id order; "plain", in the same shuffled order with indexes on customer and name only
// (the filter without indexes on its fields, the sorts and the scan without an index); and
// "rebuilt", a copy of the first database after RebuildTable (SQLite: VACUUM). The prepared
// statements' own workloads ("stmt_...") each make a database of their own with one table t (id
// primary key, cust with an index, amount, note) filled by a prepared INSERT with a column list,
// in key order or shuffled, and the last of them measures closing the connection after that
// insert.
//
// Every workload runs in a process of its own, the two sides alternating (which side goes first
// changes from run to run); the first child of a side and run makes each database with its
// insert (the rebuilt one: with the rebuild), the others open it as a new session would. The
// databases live in a temporary folder on disk, as the commits and flushes a user would meet. Printed: the medians over the
// runs of CPU and wall time per side, their ratios Ostra / SQLite, each child's peak resident
// memory with its anonymous part and the database file's map at the workload's end, and the read
// system calls it made; then a scaling table of CPU and wall ratios, peak memory and reads at
// several sizes. The key searches look up keys drawn at random with repeats, as an application's
// lookups come, in the shuffled table and in the one stored in key order. Every child reports a
// row count, a sum and, where the order is defined, a hash of the keys in the order read: any
// difference between the sides fails the benchmark (exit status 1).
//
// Environment: OSTRA_BENCH_ROWS (default 200000, at least 2000), OSTRA_BENCH_RUNS (default 3),
// OSTRA_BENCH_SCALE (the sizes of the scaling table, default "50000,200000,800000"; "0" leaves it
// out), OSTRA_BENCH_LARGE=1 (adds 2,000,000 rows to the scaling table), OSTRA_BENCH_SCALE_RUNS
// (default 1), OSTRA_BENCH_ONLY (workload names separated by commas: run only them, after the
// workloads that make the databases they read, e.g. under a profiler), OSTRA_BENCH_BEFORE (the
// path of this benchmark built from the code before a change: its Ostra children run as a third
// side in turn with the other two, on the same databases, and every table shows them beside the
// others, their answers checked the same way).
#include <sqlite3.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <map>
#include <memory>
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
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// The rows (the same on both sides)

constexpr int Regions = 8;
constexpr int Ranges = 50;
constexpr const char* RegionLetters = "NSEW";

int CustomersOf(int Rows) { return std::max(Rows / 20, 100); }
// Position I (0 .. Rows - 1) of a seeded random permutation of 0 .. Rows - 1, the same in every
// child, made without a table: a table of the ids would be memory of the bench's own in every
// child (8 MB at 2,000,000 rows), on both sides alike, which hides what the engines need. Four
// Feistel rounds over the bits of the next power of two (with an even bit count) are a
// permutation of that range; values past Rows are walked on through it until one falls inside
// (cycle walking), which keeps a permutation of 0 .. Rows - 1.
int PermutedIndex(int Rows, int I) {
    int bits = 2;
    while ((int64_t(1) << bits) < Rows) bits += 2;
    const int half = bits / 2;
    const uint64_t mask = (uint64_t(1) << half) - 1;
    auto round = [](uint64_t Value, uint64_t Key) {
        uint64_t x = (Value + Key) * 0x9E3779B97F4A7C15u;
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9u;
        return x ^ (x >> 32);
    };
    constexpr uint64_t Keys[4] = {0x2026121200000001u, 0x5DEECE66Du, 0x1B873593u, 0xCC9E2D51u};
    uint64_t x = uint64_t(I);
    do {
        uint64_t left = x >> half, right = x & mask;
        for (const uint64_t key : Keys) {
            const uint64_t next = left ^ (round(right, key) & mask);
            left = right;
            right = next;
        }
        x = left << half | right;
    } while (x >= uint64_t(Rows));
    return int(x);
}
// Row I's key: the permutation's, or I + 1 in the ascending database.
int RowID(int Rows, int I, bool Ascending = false) { return Ascending ? I + 1 : PermutedIndex(Rows, I) + 1; }
int CustomerOf(int Rows, int ID) { return int(int64_t(ID) * 7919 % CustomersOf(Rows)); }
// Multiples of 0.25 in 0 .. 999.75: sums are exact in a double on both sides.
double AmountOf(int ID) { return double(int64_t(ID) * 104729 % 4000) * 0.25; }
std::string RegionOf(int ID) { return std::string(1, RegionLetters[(ID * 31) % 4]); }
double DateOf(int ID) { return 45000.0 + ID % 365; }
// Unique names of 18 characters whose order is unrelated to the key's: a second permutation
// (7,368,787 is invertible modulo the prime 100,000,007), zero-padded.
std::string NameOf(int ID) {
    char text[48];
    std::snprintf(text, sizeof text, "Order %09" PRId64 " sp", int64_t(ID) * 7368787 % 100000007);
    return text;
}
std::string CustomerRegion(int Customer) { return "region " + std::to_string(Customer % Regions); }
// The reopened key SELECT K reads order SearchID(K), each order once in a stride; range R covers
// customers [RangeLow(R), RangeLow(R) + width).
int SearchID(int Rows, int K) { return int(int64_t(K) * 2654435761u % uint64_t(Rows)) + 1; }
// Visit(id) for each key the FindKey workloads look up: Rows / 2 ids drawn at random, with
// repeats, as an application's lookups come (a seeded generator: the same keys in every child).
template <class F>
void ForEachSearchKey(int Rows, F&& Visit) {
    std::mt19937_64 random(19450508);
    for (int k = 0; k < Rows / 2; ++k) Visit(int(random() % uint64_t(Rows)) + 1);
}
int RangeWidth(int Rows) { return std::max(1, CustomersOf(Rows) / 100); }  // about 2,000 rows
int RangeLow(int Rows, int R) { return int(int64_t(R) * 7919 % (CustomersOf(Rows) - RangeWidth(Rows))); }

// A sort on a field without an index (an index read in the plain database).
const char* const OrderBySql = "SELECT id, customer, name, amount FROM orders ORDER BY name";
// A sort on a field without an index (plain database); the id breaks ties of the amount so that the order is defined.
const char* const OrderByAmountSql = "SELECT id, customer, name, amount FROM orders ORDER BY amount, id";
const char* const Amount900Sql = "SELECT * FROM orders WHERE amount > 900";  // plain database
const char* const WalkSql = "SELECT id, name, amount FROM orders ORDER BY id";
const char* const FilterSql = "SELECT id, customer, amount FROM orders WHERE amount > 500 AND region = 'N' ORDER BY id";
// The secondary indexes of the orders databases, the same on both sides.
const std::vector<const char*> OrdersIndexes = {"CREATE INDEX ixCustomer ON orders (customer)",
                                                "CREATE INDEX ixRegion ON orders (region)",
                                                "CREATE INDEX ixAmount ON orders (amount)"};
const std::vector<const char*> PlainIndexes = {"CREATE INDEX ixCustomer ON orders (customer)",
                                               "CREATE INDEX ixName ON orders (name)"};
const char* const JoinSql =
    "SELECT c.region, COUNT(*), SUM(o.amount) FROM orders o JOIN customers c ON o.customer = c.id GROUP BY c.region";

// The prepared statements' table t, its insert (a column list, as an application writes it) and
// the read that checks what it stored.
const char* const StatementTableSql =
    "CREATE TABLE t (id INTEGER, cust INTEGER, amount FLOAT, note VARCHAR(24), PRIMARY KEY (id))";
const char* const StatementIndexSql = "CREATE INDEX ixCust ON t (cust)";
const char* const StatementInsertSql = "INSERT INTO t (id, cust, amount, note) VALUES (:id, :cust, :amount, :note)";
const char* const StatementCheckSql = "SELECT id, cust, amount, note FROM t ORDER BY id";

// ---------------------------------------------------------------------------------------------
// What a child measures and reports

struct TOutcome {
    double Cpu = 0, Wall = 0;
    int64_t PeakKiB = 0;
    int64_t AnonKiB = 0;  // anonymous memory resident at the workload's end
    int64_t MapKiB = 0;   // the database file's map resident at the workload's end
    int64_t Reads = 0;  // read system calls the workload made (the database's pages, a record's bytes)
    int64_t Count = 0;
    double Sum = 0;
    uint64_t Order = 0;  // a hash of the keys in the order read; 0 where the order is not defined

    void Take(double Amount) {
        ++Count;
        Sum += Amount;
    }
    void TakeOrdered(int64_t Key, double Amount) {
        Take(Amount);
        Order = (Order ^ uint64_t(Key)) * 0x100000001B3u;
    }
    // The bytes of a text read with the key taken last.
    void TakeText(const char* Text, std::size_t Length) {
        for (std::size_t i = 0; i < Length; ++i) Order = (Order ^ uint8_t(Text[i])) * 0x100000001B3u;
    }
};

// The workloads in the order they run and print; each reads the database Base, which its maker
// (MakerOf) makes first.
struct TWorkload {
    const char* Name;
    const char* Label;
    const char* Base;            // "orders", "ascending", "plain", "rebuilt"; "insert" (sql_insert's own)
    int64_t (*Units)(int Rows);  // what the scaling table divides by
};
int64_t AllRows(int Rows) { return Rows; }
int64_t HalfRows(int Rows) { return Rows / 2; }
int64_t RangeRows(int Rows) { return int64_t(Ranges) * RangeWidth(Rows) * 20; }
// The passes of the filter_passes workload.
constexpr int FilterPassCount = 20;
int64_t FilterPassRows(int Rows) { return int64_t(Rows) * FilterPassCount; }
const TWorkload Workloads[] = {
    {"insert", "Insert+Post all rows, one transaction (table)", "orders", AllRows},
    {"walk", "walk First..Next reading 3 fields (table)", "orders", AllRows},
    {"walk_locked", "the same walk under ReadLockTable", "orders", AllRows},
    {"walk_warm", "the same walk again, after a first in the process", "orders", AllRows},
    {"rebuild", "RebuildTable (SQLite: VACUUM) of a copy", "rebuilt", AllRows},
    {"walk_rebuilt", "the walk after RebuildTable (SQLite: VACUUM)", "rebuilt", AllRows},
    {"rebuild_db", "RebuildDatabase (SQLite: VACUUM) of a copy", "rebuilt_db", AllRows},
    {"insert_asc", "Insert+Post in ascending id order (2nd database)", "ascending", AllRows},
    {"walk_asc", "walk First..Next, ascending database", "ascending", AllRows},
    {"walk_asc_locked", "the same walk under ReadLockTable, ascending", "ascending", AllRows},
    {"insert_plain", "Insert+Post, indexes customer and name only", "plain", AllRows},
    {"filter", "Filter \"amount > 500 and region = 'N'\", indexed", "orders", AllRows},
    {"filter_plain", "the same filter, no index on its fields", "plain", AllRows},
    {"filter_passes", "the indexed filter 20 times, anon after the last", "orders", FilterPassRows},
    {"range", "SetRange, 50 ranges of about 2,000 rows", "orders", RangeRows},
    {"findkey", "FindKey ROWS/2 random keys, outside a lock", "orders", HalfRows},
    {"findkey_locked", "FindKey ROWS/2 random keys in a read lock", "orders", HalfRows},
    {"findkey_asc_locked", "the same in a read lock, ascending database", "ascending", HalfRows},
    {"findkey_txn", "FindKey ROWS/2 random keys in a transaction", "orders", HalfRows},
    {"reads", "walk, filter, FindKey on one open table, anon after", "orders", AllRows},
    {"order_by", "SQL: SELECT ... ORDER BY name (sort), all rows", "orders", AllRows},
    {"order_by_ixname", "SQL: the same ORDER BY name through ixName", "plain", AllRows},
    {"order_by_amount", "SQL: ... ORDER BY amount, id (no index), all rows", "plain", AllRows},
    {"pk_select", "SQL: prepared SELECT WHERE id = :id reopened ROWS x", "orders", AllRows},
    {"amount_900", "SQL: WHERE amount > 900, no index", "plain", AllRows},
    {"join_group", "SQL: join orders-customers GROUP BY region", "orders", AllRows},
    {"sql_insert", "SQL: prepared INSERT of all rows, one transaction", "insert", AllRows},
    // The prepared INSERT of an application and the close after it (each its own database).
    {"stmt_insert_key", "SQL: prepared INSERT (4 columns) in key order", "stmt_insert_key", AllRows},
    {"stmt_insert_shuffled", "SQL: the same prepared INSERT, shuffled", "stmt_insert_shuffled", AllRows},
    {"stmt_close", "closing the connection after the INSERT in key order", "stmt_close", AllRows},
};

const TWorkload& WorkloadNamed(const std::string& Name) {
    for (const TWorkload& w : Workloads)
        if (Name == w.Name) return w;
    throw std::runtime_error("unknown workload " + Name);
}
// The workload that makes database Base: an insert, or the rebuild of a copy of orders.
std::string MakerOf(const std::string& Base) {
    if (Base == "orders") return "insert";
    if (Base == "ascending") return "insert_asc";
    if (Base == "plain") return "insert_plain";
    if (Base == "rebuilt") return "rebuild";
    if (Base == "rebuilt_db") return "rebuild_db";
    if (Base.rfind("stmt_", 0) == 0) return Base;
    return "sql_insert";
}
// The prepared statements' workloads, each on a database of its own that it makes and removes.
bool OwnStatementDatabase(const std::string& Workload) { return Workload.rfind("stmt_", 0) == 0; }
bool Inserts(const std::string& Workload) {
    return Workload.rfind("insert", 0) == 0 || Workload == "sql_insert" || OwnStatementDatabase(Workload);
}

template <class F>
TOutcome Measured(F&& Work) {
    TOutcome outcome;
    const int64_t reads = ReadCalls();
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    Work(outcome);
    outcome.Wall = std::chrono::duration<double>(Clock::now() - start).count();
    outcome.Cpu = CpuSeconds() - cpu;
    outcome.Reads = ReadCalls() - reads;
    return outcome;
}

// Runs Workload on Side (TOstraSide or TSQLiteSide).
template <class TSide>
TOutcome RunWorkload(TSide& Side, const std::string& Workload) {
    if (OwnStatementDatabase(Workload))
        return Side.StatementInsert(Workload != "stmt_insert_shuffled", Workload == "stmt_close");
    if (Inserts(Workload)) return Side.Insert(Workload);
    if (Workload == "rebuild") return Side.Rebuild();
    if (Workload == "rebuild_db") return Side.RebuildDatabase();
    if (Workload == "filter_passes") return Side.FilterPasses();
    if (Workload.rfind("walk", 0) == 0)
        return Side.Walk(Workload.find("_locked") != std::string::npos, Workload == "walk_warm");
    if (Workload.rfind("filter", 0) == 0) return Side.Filter();
    if (Workload == "range") return Side.Range();
    if (Workload == "reads") return Side.Reads();
    if (Workload == "findkey") return Side.FindKeys(0);
    if (Workload == "findkey_locked" || Workload == "findkey_asc_locked") return Side.FindKeys(1);
    if (Workload == "findkey_txn") return Side.FindKeys(2);
    if (Workload.rfind("order_by", 0) == 0 && Workload != "order_by_amount") return Side.Select(OrderBySql, true);
    if (Workload == "order_by_amount") return Side.Select(OrderByAmountSql, true);
    if (Workload == "pk_select") return Side.PrimaryKeySelects();
    if (Workload == "amount_900") return Side.Select(Amount900Sql, false);
    if (Workload == "join_group") return Side.Select(JoinSql, false);
    throw std::runtime_error("unknown workload " + Workload);
}

// ---------------------------------------------------------------------------------------------
// Ostra, through TOrqTable and TOrqQuery

class TOstraSide {
public:
    // Exclusive: the connection of a workload that rebuilds a table.
    TOstraSide(const std::string& Path, int Rows, bool Create, bool Exclusive) : FRows(Rows) {
        FDataBase.SetDataBaseName(Path);
        FDataBase.SetExclusive(Exclusive);
        if (Create) FDataBase.CreateDatabase();
        FDataBase.SetConnected(true);
    }

    TOutcome Insert(const std::string& Workload) {
        return Workload == "sql_insert" ? SqlInsert() : TableInsert(Workload == "insert_asc", Workload == "insert_plain");
    }
    TOutcome Walk(bool Locked, bool Warm) { return Walk(Locked, Warm, ""); }
    TOutcome Filter() { return Walk(false, false, "amount > 500 and region = 'N'"); }
    // Rebuilds the orders table (closed) of this database, a copy of the first.
    TOutcome Rebuild() {
        TOrqTable table(nullptr);
        table.SetDataBase(&FDataBase);
        table.SetTableName("orders");
        TOutcome outcome = Measured([&](TOutcome&) { table.RebuildTable(); });
        table.Open();
        outcome.Count = table.RecordCount();
        return outcome;
    }
    // Rebuilds this database (a copy of the first) from its backup: every table, the system
    // tables too.
    TOutcome RebuildDatabase() {
        FDataBase.SetConnected(false);
        TOutcome outcome = Measured([&](TOutcome&) { FDataBase.RebuildDatabase(); });
        FDataBase.SetConnected(true);
        outcome.Count = OpenOrders("id")->RecordCount();
        return outcome;
    }
    // The indexed filter walked FilterPassCount times; the anonymous memory is taken after the last
    // pass ended (Filtered false), the table still open.
    TOutcome FilterPasses() {
        auto table = OpenOrders("id");
        TField* id = table->FieldByName("id");
        TField* customer = table->FieldByName("customer");
        TField* amount = table->FieldByName("amount");
        TOutcome outcome = Measured([&](TOutcome& Out) {
            for (int pass = 0; pass < FilterPassCount; ++pass) {
                table->SetFilter("amount > 500 and region = 'N'");
                table->SetFiltered(true);
                for (table->First(); !table->Eof(); table->Next())
                    Out.TakeOrdered(id->AsInteger(), amount->AsFloat() + customer->AsInteger());
                table->SetFiltered(false);
            }
        });
        outcome.AnonKiB = AnonymousKiB();
        return outcome;
    }

    // ----- the parts of the workloads
    void Exec(const std::string& Sql) {
        TOrqQuery query(nullptr);
        query.SetDatabase(&FDataBase);
        query.SQL()->SetText(Sql);
        query.ExecSQL();
    }
    void CreateOrders(bool Plain) {
        Exec("CREATE TABLE orders (id INTEGER, customer INTEGER, name VARCHAR(20), amount FLOAT, region CHAR(1), "
             "odate DATE, PRIMARY KEY (id))");
        for (const char* index : Plain ? PlainIndexes : OrdersIndexes) Exec(index);
    }
    // The orders table open on the index of Fields.
    std::unique_ptr<TOrqTable> OpenOrders(const std::string& Fields) {
        auto table = std::make_unique<TOrqTable>(nullptr);
        table->SetDataBase(&FDataBase);
        table->SetTableName("orders");
        table->Open();
        table->SetIndexFieldNames(Fields);
        return table;
    }

    TOutcome TableInsert(bool Ascending, bool Plain) {
        CreateOrders(Plain);
        Exec("CREATE TABLE customers (id INTEGER, region VARCHAR(10), PRIMARY KEY (id))");
        auto table = OpenOrders("id");
        TField* id = table->FieldByName("id");
        TField* customer = table->FieldByName("customer");
        TField* name = table->FieldByName("name");
        TField* amount = table->FieldByName("amount");
        TField* region = table->FieldByName("region");
        TField* date = table->FieldByName("odate");
        TOutcome outcome = Measured([&](TOutcome&) {
            FDataBase.StartTransaction();
            for (int i = 0; i < FRows; ++i) {
                const int key = RowID(FRows, i, Ascending);
                table->Append();
                id->SetAsInteger(key);
                customer->SetAsInteger(CustomerOf(FRows, key));
                name->SetAsString(NameOf(key));
                amount->SetAsFloat(AmountOf(key));
                region->SetAsString(RegionOf(key));
                date->SetAsDateTime(DateOf(key));
                table->Post();
            }
            FDataBase.Commit();
        });
        outcome.Count = table->RecordCount();
        table.reset();
        TOrqQuery insert(nullptr);
        insert.SetDatabase(&FDataBase);
        insert.SQL()->SetText("INSERT INTO customers VALUES (:id, :region)");
        insert.Prepare();
        FDataBase.StartTransaction();
        for (int c = 0; c < CustomersOf(FRows); ++c) {
            insert.Params()[0]->SetAsInteger(c);
            insert.Params()[1]->SetAsString(CustomerRegion(c));
            insert.ExecSQL();
        }
        FDataBase.Commit();
        return outcome;
    }

    // Warm: measures a second walk of the table, after a first in the same process.
    TOutcome Walk(bool Locked, bool Warm, const std::string& Filter) {
        auto table = OpenOrders("id");
        TField* id = table->FieldByName("id");
        TField* customer = table->FieldByName("customer");
        TField* name = table->FieldByName("name");
        TField* amount = table->FieldByName("amount");
        auto walk = [&](TOutcome& Out) {
            if (!Filter.empty()) {
                table->SetFilter(Filter);
                table->SetFiltered(true);
            }
            if (Locked) table->ReadLockTable();
            for (table->First(); !table->Eof(); table->Next()) {
                if (Filter.empty()) {
                    Out.TakeOrdered(id->AsInteger(), amount->AsFloat());
                    const std::string text = name->AsString();
                    Out.TakeText(text.data(), text.size());
                } else {
                    Out.TakeOrdered(id->AsInteger(), amount->AsFloat() + customer->AsInteger());
                }
            }
            if (Locked) table->UnlockTable();
        };
        if (Warm) {
            TOutcome first;
            walk(first);
        }
        return Measured(walk);
    }

    TOutcome Range() {
        auto table = OpenOrders("customer");
        TField* customer = table->FieldByName("customer");
        TField* amount = table->FieldByName("amount");
        return Measured([&](TOutcome& Out) {
            for (int r = 0; r < Ranges; ++r) {
                const int low = RangeLow(FRows, r);
                table->SetRange({Variant(low)}, {Variant(low + RangeWidth(FRows) - 1)});
                for (; !table->Eof(); table->Next()) Out.Take(amount->AsFloat() + customer->AsInteger());
            }
            table->CancelRange();
        });
    }

    // Mode 0 outside a lock, 1 in a read lock, 2 in a transaction.
    TOutcome FindKeys(int Mode) {
        auto table = OpenOrders("id");
        TField* amount = table->FieldByName("amount");
        return Measured([&](TOutcome& Out) {
            if (Mode == 1) table->ReadLockTable();
            if (Mode == 2) FDataBase.StartTransaction();
            FindEach(*table, *amount, Out);
            if (Mode == 1) table->UnlockTable();
            if (Mode == 2) FDataBase.Commit();
        });
    }
    void FindEach(TOrqTable& Table, TField& Amount, TOutcome& Out) {
        ForEachSearchKey(FRows, [&](int Key) {
            if (Table.FindKey({Variant(Key)})) Out.Take(Amount.AsFloat());
        });
    }

    // The reads of an application on one open table: a walk, a filtered walk, then key searches
    // in a read lock; the anonymous memory is taken at the end, the table still open.
    TOutcome Reads() {
        auto table = OpenOrders("id");
        TField* id = table->FieldByName("id");
        TField* customer = table->FieldByName("customer");
        TField* name = table->FieldByName("name");
        TField* amount = table->FieldByName("amount");
        TOutcome outcome = Measured([&](TOutcome& Out) {
            for (table->First(); !table->Eof(); table->Next()) {
                Out.TakeOrdered(id->AsInteger(), amount->AsFloat());
                const std::string text = name->AsString();
                Out.TakeText(text.data(), text.size());
            }
            table->SetFilter("amount > 500 and region = 'N'");
            table->SetFiltered(true);
            for (table->First(); !table->Eof(); table->Next())
                Out.TakeOrdered(id->AsInteger(), amount->AsFloat() + customer->AsInteger());
            table->SetFiltered(false);
            table->ReadLockTable();
            FindEach(*table, *amount, Out);
            table->UnlockTable();
        });
        outcome.AnonKiB = AnonymousKiB();
        return outcome;
    }

    // Reads every field of every row of Query (opened); the first field is the key when Ordered.
    static void Drain(TOrqQuery& Query, TOutcome& Out, bool Ordered) {
        const int fields = Query.Fields().Count();
        for (; !Query.Eof(); Query.Next()) {
            double sum = 0;
            for (int i = 0; i < fields; ++i) {
                TField* field = Query.Fields()[i];
                if (field->DataType() == ftString)
                    field->AsString();
                else if (field->FieldName() != "odate")
                    sum += field->AsFloat();
            }
            if (Ordered)
                Out.TakeOrdered(Query.Fields()[0]->AsInteger(), sum);
            else
                Out.Take(sum);
        }
    }

    TOutcome Select(const std::string& Sql, bool Ordered) {
        TOrqQuery query(nullptr);
        query.SetDatabase(&FDataBase);
        return Measured([&](TOutcome& Out) {
            query.SQL()->SetText(Sql);
            query.Open();
            Drain(query, Out, Ordered);
            query.Close();
        });
    }

    TOutcome PrimaryKeySelects() {
        TOrqQuery query(nullptr);
        query.SetDatabase(&FDataBase);
        query.SQL()->SetText("SELECT * FROM orders WHERE id = :id");
        query.Prepare();
        return Measured([&](TOutcome& Out) {
            FDataBase.StartTransaction();
            for (int k = 0; k < FRows; ++k) {
                query.Params()[0]->SetAsInteger(SearchID(FRows, k));
                query.Open();
                Drain(query, Out, false);
                query.Close();
            }
            FDataBase.Commit();
        });
    }

    TOutcome SqlInsert() {
        CreateOrders(false);
        TOrqQuery insert(nullptr);
        insert.SetDatabase(&FDataBase);
        insert.SQL()->SetText("INSERT INTO orders VALUES (:id, :customer, :name, :amount, :region, :odate)");
        TOutcome outcome = Measured([&](TOutcome&) {
            insert.Prepare();
            FDataBase.StartTransaction();
            for (int i = 0; i < FRows; ++i) {
                const int key = RowID(FRows, i);
                insert.Params()[0]->SetAsInteger(key);
                insert.Params()[1]->SetAsInteger(CustomerOf(FRows, key));
                insert.Params()[2]->SetAsString(NameOf(key));
                insert.Params()[3]->SetAsFloat(AmountOf(key));
                insert.Params()[4]->SetAsString(RegionOf(key));
                insert.Params()[5]->SetAsDate(DateOf(key));
                insert.ExecSQL();
            }
            FDataBase.Commit();
        });
        TOrqQuery count(nullptr);
        count.SetDatabase(&FDataBase);
        count.SQL()->SetText("SELECT COUNT(*) FROM orders");
        count.Open();
        outcome.Count = count.Fields()[0]->AsInteger();
        return outcome;
    }

    // ----- the prepared INSERT of an application into table t, and the close after it
    // Inserts every row in key order (Ascending) or shuffled through one prepared statement in
    // one transaction; measures that, or with Close the connection's close after it. The answer
    // is read afterwards (connected again after a close).
    TOutcome StatementInsert(bool Ascending, bool Close) {
        Exec(StatementTableSql);
        Exec(StatementIndexSql);
        TOutcome outcome;
        {
            TOrqQuery insert(nullptr);
            insert.SetDatabase(&FDataBase);
            insert.SQL()->SetText(StatementInsertSql);
            auto rows = [&](TOutcome&) {
                insert.Prepare();
                FDataBase.StartTransaction();
                for (int i = 0; i < FRows; ++i) {
                    const int key = RowID(FRows, i, Ascending);
                    insert.Params()[0]->SetAsInteger(key);
                    insert.Params()[1]->SetAsInteger(CustomerOf(FRows, key));
                    insert.Params()[2]->SetAsFloat(AmountOf(key));
                    insert.Params()[3]->SetAsString(NameOf(key));
                    insert.ExecSQL();
                }
                FDataBase.Commit();
            };
            if (!Close) {
                outcome = Measured(rows);
            } else {
                rows(outcome);
                // The statement stays prepared, as an application's would when it closes.
                outcome = Measured([&](TOutcome&) { FDataBase.SetConnected(false); });
                FDataBase.SetConnected(true);
            }
        }
        TOrqQuery check(nullptr);
        check.SetDatabase(&FDataBase);
        check.SQL()->SetText(StatementCheckSql);
        check.Open();
        for (; !check.Eof(); check.Next()) {
            outcome.TakeOrdered(check.Fields()[0]->AsInteger(), check.Fields()[1]->AsInteger() + check.Fields()[2]->AsFloat());
            const std::string text = check.Fields()[3]->AsString();
            outcome.TakeText(text.data(), text.size());
        }
        return outcome;
    }

    TOrqDataBase FDataBase{nullptr};
    int FRows;
};

// ---------------------------------------------------------------------------------------------
// SQLite, with prepared statements

class TSQLiteSide {
public:
    TSQLiteSide(const std::string& Path, int Rows) : FPath(Path), FRows(Rows) {
        if (sqlite3_open(Path.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
        Exec("PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
    }
    ~TSQLiteSide() { CloseDb(); }

    TOutcome Walk(bool Locked, bool Warm) {
        if (Warm) Ordered(WalkSql, Locked, true);
        return Ordered(WalkSql, Locked, true);
    }
    TOutcome Filter() { return Ordered(FilterSql, false, false); }
    TOutcome RebuildDatabase() { return Rebuild(); }
    TOutcome FilterPasses() {
        sqlite3_stmt* select = Prepare(FilterSql);
        TOutcome outcome = Measured([&](TOutcome& Out) {
            for (int pass = 0; pass < FilterPassCount; ++pass) {
                while (Step(select))
                    Out.TakeOrdered(sqlite3_column_int64(select, 0),
                                    sqlite3_column_double(select, 2) + double(sqlite3_column_int64(select, 1)));
                sqlite3_reset(select);
            }
        });
        outcome.AnonKiB = AnonymousKiB();
        return outcome;
    }
    TOutcome Rebuild() {
        TOutcome outcome = Measured([&](TOutcome&) { Exec("VACUUM"); });
        sqlite3_stmt* count = Prepare("SELECT COUNT(*) FROM orders");
        Step(count);
        outcome.Count = sqlite3_column_int64(count, 0);
        sqlite3_reset(count);
        return outcome;
    }

    // ----- the parts of the workloads
    void Exec(const std::string& Sql) {
        char* error = nullptr;
        if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string text = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("sqlite: " + text);
        }
    }
    sqlite3_stmt* Prepare(const std::string& Sql) {
        sqlite3_stmt*& statement = FStatements[Sql];
        if (!statement && sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(FDb));
        return statement;
    }
    bool Step(sqlite3_stmt* Statement) {
        const int rc = sqlite3_step(Statement);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(FDb));
        return false;
    }

    TOutcome Insert(const std::string& Workload) {
        const bool Customers = Workload != "sql_insert", Ascending = Workload == "insert_asc";
        Exec("CREATE TABLE orders (id INTEGER PRIMARY KEY, customer INTEGER, name VARCHAR(20), amount FLOAT, "
             "region CHAR(1), odate DATE)");
        for (const char* index : Workload == "insert_plain" ? PlainIndexes : OrdersIndexes) Exec(index);
        sqlite3_stmt* insert = Prepare("INSERT INTO orders VALUES (?, ?, ?, ?, ?, ?)");
        TOutcome outcome = Measured([&](TOutcome&) {
            Exec("BEGIN");
            for (int i = 0; i < FRows; ++i) {
                const int key = RowID(FRows, i, Ascending);
                const std::string name = NameOf(key), region = RegionOf(key);
                sqlite3_bind_int(insert, 1, key);
                sqlite3_bind_int(insert, 2, CustomerOf(FRows, key));
                sqlite3_bind_text(insert, 3, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
                sqlite3_bind_double(insert, 4, AmountOf(key));
                sqlite3_bind_text(insert, 5, region.c_str(), int(region.size()), SQLITE_TRANSIENT);
                sqlite3_bind_double(insert, 6, DateOf(key));
                Step(insert);
                sqlite3_reset(insert);
            }
            Exec("COMMIT");
        });
        sqlite3_stmt* count = Prepare("SELECT COUNT(*) FROM orders");
        Step(count);
        outcome.Count = sqlite3_column_int64(count, 0);
        sqlite3_reset(count);
        if (Customers) {
            Exec("CREATE TABLE customers (id INTEGER PRIMARY KEY, region VARCHAR(10))");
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
        }
        return outcome;
    }

    // The walks in key order: id, name, amount (Named), else id, customer, amount.
    TOutcome Ordered(const std::string& Sql, bool InTransaction, bool Named) {
        sqlite3_stmt* select = Prepare(Sql);
        return Measured([&](TOutcome& Out) {
            if (InTransaction) Exec("BEGIN");
            while (Step(select)) {
                if (Named) {
                    Out.TakeOrdered(sqlite3_column_int64(select, 0), sqlite3_column_double(select, 2));
                    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
                    Out.TakeText(text, std::size_t(sqlite3_column_bytes(select, 1)));
                } else {
                    Out.TakeOrdered(sqlite3_column_int64(select, 0),
                                    sqlite3_column_double(select, 2) + double(sqlite3_column_int64(select, 1)));
                }
            }
            sqlite3_reset(select);
            if (InTransaction) Exec("COMMIT");
        });
    }

    TOutcome Range() {
        sqlite3_stmt* select = Prepare("SELECT customer, amount FROM orders WHERE customer BETWEEN ? AND ?");
        return Measured([&](TOutcome& Out) {
            for (int r = 0; r < Ranges; ++r) {
                const int low = RangeLow(FRows, r);
                sqlite3_bind_int(select, 1, low);
                sqlite3_bind_int(select, 2, low + RangeWidth(FRows) - 1);
                while (Step(select))
                    Out.Take(sqlite3_column_double(select, 1) + double(sqlite3_column_int64(select, 0)));
                sqlite3_reset(select);
            }
        });
    }

    TOutcome FindKeys(int Mode) {
        sqlite3_stmt* select = Prepare("SELECT amount FROM orders WHERE id = ?");
        return Measured([&](TOutcome& Out) {
            if (Mode == 1) Exec("BEGIN");
            if (Mode == 2) Exec("BEGIN IMMEDIATE");
            FindEach(select, Out);
            if (Mode != 0) Exec("COMMIT");
        });
    }
    void FindEach(sqlite3_stmt* Select, TOutcome& Out) {
        ForEachSearchKey(FRows, [&](int Key) {
            sqlite3_bind_int(Select, 1, Key);
            if (Step(Select)) Out.Take(sqlite3_column_double(Select, 0));
            sqlite3_reset(Select);
        });
    }
    // The same reads on one connection: the walk, the filter, the key searches in a transaction.
    TOutcome Reads() {
        sqlite3_stmt* walk = Prepare(WalkSql);
        sqlite3_stmt* find = Prepare("SELECT amount FROM orders WHERE id = ?");
        sqlite3_stmt* filter = Prepare(FilterSql);
        TOutcome outcome = Measured([&](TOutcome& Out) {
            while (Step(walk)) {
                Out.TakeOrdered(sqlite3_column_int64(walk, 0), sqlite3_column_double(walk, 2));
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(walk, 1));
                Out.TakeText(text, std::size_t(sqlite3_column_bytes(walk, 1)));
            }
            sqlite3_reset(walk);
            while (Step(filter))
                Out.TakeOrdered(sqlite3_column_int64(filter, 0),
                                sqlite3_column_double(filter, 2) + double(sqlite3_column_int64(filter, 1)));
            sqlite3_reset(filter);
            Exec("BEGIN");
            FindEach(find, Out);
            Exec("COMMIT");
        });
        outcome.AnonKiB = AnonymousKiB();
        return outcome;
    }

    // Reads every column of every row; the first column is the key when Ordered.
    void Drain(sqlite3_stmt* Statement, TOutcome& Out, bool Ordered) {
        const int columns = sqlite3_column_count(Statement);
        while (Step(Statement)) {
            double sum = 0;
            for (int i = 0; i < columns; ++i) {
                const int type = sqlite3_column_type(Statement, i);
                if (type == SQLITE_TEXT)
                    sqlite3_column_text(Statement, i);
                else if (std::strcmp(sqlite3_column_name(Statement, i), "odate") != 0)
                    sum += sqlite3_column_double(Statement, i);
            }
            if (Ordered)
                Out.TakeOrdered(sqlite3_column_int64(Statement, 0), sum);
            else
                Out.Take(sum);
        }
        sqlite3_reset(Statement);
    }

    TOutcome Select(const std::string& Sql, bool Ordered) {
        return Measured([&](TOutcome& Out) { Drain(Prepare(Sql), Out, Ordered); });
    }

    TOutcome PrimaryKeySelects() {
        sqlite3_stmt* select = Prepare("SELECT * FROM orders WHERE id = ?");
        return Measured([&](TOutcome& Out) {
            Exec("BEGIN");
            for (int k = 0; k < FRows; ++k) {
                sqlite3_bind_int(select, 1, SearchID(FRows, k));
                Drain(select, Out, false);
            }
            Exec("COMMIT");
        });
    }

    // The same prepared INSERT into t (SQLite's parameters by number), and the close after it.
    TOutcome StatementInsert(bool Ascending, bool Close) {
        Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, cust INTEGER, amount FLOAT, note VARCHAR(24))");
        Exec(StatementIndexSql);
        sqlite3_stmt* insert = Prepare("INSERT INTO t (id, cust, amount, note) VALUES (?, ?, ?, ?)");
        auto rows = [&](TOutcome&) {
            Exec("BEGIN");
            for (int i = 0; i < FRows; ++i) {
                const int key = RowID(FRows, i, Ascending);
                const std::string note = NameOf(key);
                sqlite3_bind_int(insert, 1, key);
                sqlite3_bind_int(insert, 2, CustomerOf(FRows, key));
                sqlite3_bind_double(insert, 3, AmountOf(key));
                sqlite3_bind_text(insert, 4, note.c_str(), int(note.size()), SQLITE_TRANSIENT);
                Step(insert);
                sqlite3_reset(insert);
            }
            Exec("COMMIT");
        };
        TOutcome outcome;
        if (!Close) {
            outcome = Measured(rows);
        } else {
            rows(outcome);
            outcome = Measured([&](TOutcome&) { CloseDb(); });
            if (sqlite3_open(FPath.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
        }
        sqlite3_stmt* check = Prepare(StatementCheckSql);
        while (Step(check)) {
            outcome.TakeOrdered(sqlite3_column_int64(check, 0),
                                double(sqlite3_column_int64(check, 1)) + sqlite3_column_double(check, 2));
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 3));
            outcome.TakeText(text, std::size_t(sqlite3_column_bytes(check, 3)));
        }
        sqlite3_reset(check);
        return outcome;
    }
    void CloseDb() {
        for (auto& [text, statement] : FStatements) sqlite3_finalize(statement);
        FStatements.clear();
        sqlite3_close(FDb);
        FDb = nullptr;
    }

    std::string FPath;
    sqlite3* FDb = nullptr;
    std::map<std::string, sqlite3_stmt*> FStatements;
    int FRows;
};

// ---------------------------------------------------------------------------------------------
// Child: one workload of one side, its outcome on standard output

int RunChild(const std::string& Side, const std::string& Workload, const std::string& Folder, int Rows) {
    const bool fresh = Inserts(Workload);
    const std::string extension = Side == "ostra" ? ".orq" : ".sqlite";
    const std::string file = Folder + "/" + WorkloadNamed(Workload).Base + extension;
    // The rebuild works on a copy of the first database, which the other workloads read as made.
    if (Workload == "rebuild" || Workload == "rebuild_db")
        std::filesystem::copy_file(Folder + "/orders" + extension, file, std::filesystem::copy_options::overwrite_existing);
    TOutcome outcome;
    if (Side == "ostra") {
        TOstraSide ostra(file, Rows, fresh, Workload == "rebuild");
        outcome = RunWorkload(ostra, Workload);
        outcome.MapKiB = MappedFileKiB(".orq");
    } else {
        TSQLiteSide sqlite(file, Rows);
        outcome = RunWorkload(sqlite, Workload);
    }
    if (outcome.AnonKiB == 0) outcome.AnonKiB = AnonymousKiB();
    if (Workload == "sql_insert" || OwnStatementDatabase(Workload)) std::remove(file.c_str());
    std::printf("%.9f %.9f %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %.17g %" PRIu64 " %" PRId64 "\n", outcome.Cpu,
                outcome.Wall, PeakKiB(), outcome.AnonKiB, outcome.MapKiB, outcome.Count, outcome.Sum, outcome.Order,
                outcome.Reads);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Driver

// OSTRA_BENCH_BEFORE: the build of the code before a change whose Ostra children run as the side
// "before" (empty: none).
std::string BeforeProgram() {
    const char* path = std::getenv("OSTRA_BENCH_BEFORE");
    return path ? path : "";
}

TOutcome Spawn(const std::string& Side, const std::string& Workload, const std::string& Folder, int Rows) {
    std::string text;
    if (Side == "before") {
        // It reads the databases the others read; those it makes itself go to a folder of its own.
        std::string folder = Folder;
        if (Inserts(Workload)) {
            folder += "/before";
            std::filesystem::create_directories(folder);
        }
        text = RunProgram(BeforeProgram(), {"--child", "ostra", Workload, folder, std::to_string(Rows)});
    } else {
        text = RunSelf({"--child", Side, Workload, Folder, std::to_string(Rows)});
    }
    TOutcome o;
    if (std::sscanf(text.c_str(), "%lf %lf %" SCNd64 " %" SCNd64 " %" SCNd64 " %" SCNd64 " %lf %" SCNu64 " %" SCNd64, &o.Cpu,
                    &o.Wall, &o.PeakKiB, &o.AnonKiB, &o.MapKiB, &o.Count, &o.Sum, &o.Order, &o.Reads) != 9)
        throw std::runtime_error("unreadable output of " + Side + " " + Workload + ": " + text);
    return o;
}

// Every run of both sides at one size: [side][workload] -> outcomes.
struct TMeasures {
    int Rows = 0;
    std::map<std::string, std::map<std::string, std::vector<TOutcome>>> Of;

    double Median(const std::string& Side, const std::string& Workload, double TOutcome::*Field) const {
        std::vector<double> values;
        for (const TOutcome& o : Of.at(Side).at(Workload)) values.push_back(o.*Field);
        return bench::Median(values);
    }
    double MedianPeak(const std::string& Side, const std::string& Workload, int64_t TOutcome::*Field = &TOutcome::PeakKiB) const {
        std::vector<double> values;
        for (const TOutcome& o : Of.at(Side).at(Workload)) values.push_back(double(o.*Field));
        return bench::Median(values);
    }
    // The median read system calls per unit of the workload.
    double ReadsPerUnit(const std::string& Side, const TWorkload& Workload) const {
        return MedianPeak(Side, Workload.Name, &TOutcome::Reads) / double(Workload.Units(Rows));
    }
};

const char* const Sides[] = {"ostra", "sqlite"};
// The sides of a run: Sides, and "before" with OSTRA_BENCH_BEFORE.
std::vector<std::string> RunSides() {
    std::vector<std::string> sides(std::begin(Sides), std::end(Sides));
    if (!BeforeProgram().empty()) sides.push_back("before");
    return sides;
}

// True when Workload runs under OSTRA_BENCH_ONLY's list Only (empty: all): the ones named and
// the workloads that make the databases they read.
bool Chosen(const std::string& Only, const std::string& Workload) {
    if (Only.empty()) return true;
    std::stringstream list(Only);
    for (std::string item; std::getline(list, item, ',');) {
        for (std::string needed = item;;) {
            if (needed == Workload) return true;
            // The rebuild copies the first database; the others read their base's.
            const std::string maker =
                needed == "rebuild" || needed == "rebuild_db" ? "insert" : MakerOf(WorkloadNamed(needed).Base);
            if (maker == needed) break;
            needed = maker;
        }
    }
    return false;
}

// Runs every workload (or Only's) Runs times per side at Rows rows; throws when the sides
// disagree on any count, sum or order.
TMeasures Measure(int Rows, int Runs, const std::string& Only) {
    TBenchFolder folder("ostra-bench-components");
    TMeasures measures;
    measures.Rows = Rows;
    const std::vector<std::string> sides = RunSides();
    for (int run = 0; run < Runs; ++run) {
        folder.Clear();
        for (const TWorkload& workload : Workloads) {
            if (!Chosen(Only, workload.Name)) continue;
            for (size_t k = 0; k < sides.size(); ++k) {
                const std::string& side = sides[(size_t(run) + k) % sides.size()];
                measures.Of[side][workload.Name].push_back(Spawn(side, workload.Name, folder.Path(), Rows));
            }
            const TOutcome& s = measures.Of["sqlite"][workload.Name].back();
            for (const std::string& side : sides) {
                const TOutcome& o = measures.Of[side][workload.Name].back();
                if (o.Count == s.Count && o.Sum == s.Sum && o.Order == s.Order) continue;
                char text[320];
                std::snprintf(text, sizeof text,
                              "%s at %d rows: %s read %" PRId64 " rows, sum %.17g, order %016" PRIx64
                              "; SQLite %" PRId64 ", sum %.17g, order %016" PRIx64,
                              workload.Name, Rows, side == "before" ? "Ostra before" : "Ostra", o.Count, o.Sum,
                              o.Order, s.Count, s.Sum, s.Order);
                throw std::runtime_error(text);
            }
        }
    }
    return measures;
}

void PrintTable(const TMeasures& M, int Runs) {
    std::printf("bench_components: %s orders, ids in a seeded random permutation (the ascending database: in id "
                "order), medians of %d runs, every workload in a process of its own; SQLite %s "
                "(journal_mode=DELETE, synchronous=FULL)\n",
                Thousands(M.Rows).c_str(), Runs, sqlite3_libversion());
    const bool before = M.Of.count("before") > 0;
    std::printf("%-54s %9s %9s %6s %9s %9s %6s %8s %6s %8s %8s %6s %7s %7s%s\n", "workload", "Ostra cpu", "SQLite", "ratio",
                "Ostra wall", "SQLite", "ratio", "peak MiB", "anon", "file map", "SQLite", "anon", "reads/u", "SQLite",
                before ? "  before cpu  ratio  peak   anon reads/u" : "");
    for (const TWorkload& w : Workloads) {
        if (!M.Of.at("ostra").count(w.Name)) continue;
        const double oc = M.Median("ostra", w.Name, &TOutcome::Cpu) * 1e3, sc = M.Median("sqlite", w.Name, &TOutcome::Cpu) * 1e3;
        const double ow = M.Median("ostra", w.Name, &TOutcome::Wall) * 1e3, sw = M.Median("sqlite", w.Name, &TOutcome::Wall) * 1e3;
        std::printf("%-54s %9.1f %9.1f %6.2f %9.1f %9.1f %6.2f %8.1f %6.1f %8.1f %8.1f %6.1f %7.3f %7.3f", w.Label, oc, sc,
                    sc > 0 ? oc / sc : 0.0, ow, sw, sw > 0 ? ow / sw : 0.0, M.MedianPeak("ostra", w.Name) / 1024,
                    M.MedianPeak("ostra", w.Name, &TOutcome::AnonKiB) / 1024,
                    M.MedianPeak("ostra", w.Name, &TOutcome::MapKiB) / 1024, M.MedianPeak("sqlite", w.Name) / 1024,
                    M.MedianPeak("sqlite", w.Name, &TOutcome::AnonKiB) / 1024, M.ReadsPerUnit("ostra", w),
                    M.ReadsPerUnit("sqlite", w));
        if (before && M.Of.at("before").count(w.Name)) {
            const double bc = M.Median("before", w.Name, &TOutcome::Cpu) * 1e3;
            std::printf("  %10.1f %6.2f %5.1f %6.1f %6.3f", bc, sc > 0 ? bc / sc : 0.0, M.MedianPeak("before", w.Name) / 1024,
                        M.MedianPeak("before", w.Name, &TOutcome::AnonKiB) / 1024, M.ReadsPerUnit("before", w));
        }
        std::printf("\n");
    }
    std::printf("(times in ms; ratio = Ostra / SQLite; peak = the child's peak resident memory in MiB; anon = its\n"
                " anonymous memory and file map = Ostra's map of the database file resident at the workload's end:\n"
                " pages of the system's file cache, shared and clean; reads/u = read system calls per row, search or\n"
                " range row: a page or a record's bytes from the file (Ostra's copies out of its file map not counted)%s)\n",
                before ? "; before = the build of OSTRA_BENCH_BEFORE, its ratio to SQLite's CPU" : "");
}

void PrintScaling(const std::vector<TMeasures>& Sizes) {
    const bool before = Sizes.front().Of.count("before") > 0;
    std::printf("\nBy table size: CPU microseconds per row (per search, per range row) Ostra / SQLite, the CPU and\n"
                "wall ratios, peak memory in MiB, Ostra (of it the file map) / SQLite, and read system calls per\n"
                "unit, Ostra / SQLite%s\n%-54s",
                before ? "; then the CPU ratio and peak of the build before" : "", "workload");
    for (const TMeasures& m : Sizes) std::printf(" | %-*s", before ? 72 : 58, Thousands(m.Rows).c_str());
    std::printf("\n");
    for (const TWorkload& w : Workloads) {
        if (!Sizes.front().Of.at("ostra").count(w.Name)) continue;
        std::printf("%-54s", w.Label);
        for (const TMeasures& m : Sizes) {
            const double units = double(w.Units(m.Rows));
            const double oc = m.Median("ostra", w.Name, &TOutcome::Cpu), sc = m.Median("sqlite", w.Name, &TOutcome::Cpu);
            const double ow = m.Median("ostra", w.Name, &TOutcome::Wall), sw = m.Median("sqlite", w.Name, &TOutcome::Wall);
            std::printf(" | %6.2f %6.2f %5.2f %5.2f %5.1f (%4.0f) %5.1f %5.2f/%-5.2f", oc * 1e6 / units, sc * 1e6 / units,
                        sc > 0 ? oc / sc : 0.0, sw > 0 ? ow / sw : 0.0, m.MedianPeak("ostra", w.Name) / 1024,
                        m.MedianPeak("ostra", w.Name, &TOutcome::MapKiB) / 1024, m.MedianPeak("sqlite", w.Name) / 1024,
                        m.ReadsPerUnit("ostra", w), m.ReadsPerUnit("sqlite", w));
            if (before && m.Of.at("before").count(w.Name))
                std::printf("  %5.2f %5.1f %5.2f", sc > 0 ? m.Median("before", w.Name, &TOutcome::Cpu) / sc : 0.0,
                            m.MedianPeak("before", w.Name) / 1024, m.ReadsPerUnit("before", w));
        }
        std::printf("\n");
    }
}

std::vector<int> ScaleSizes() {
    const char* text = std::getenv("OSTRA_BENCH_SCALE");
    std::stringstream list(text && *text ? text : "50000,200000,800000");
    std::vector<int> sizes;
    for (std::string item; std::getline(list, item, ',');)
        if (const int n = std::atoi(item.c_str()); n >= 2000) sizes.push_back(n);
    if (EnvInt("OSTRA_BENCH_LARGE", 0) != 0 && std::find(sizes.begin(), sizes.end(), 2000000) == sizes.end())
        sizes.push_back(2000000);
    return sizes;
}

int RunDriver() {
    const int rows = std::max(EnvInt("OSTRA_BENCH_ROWS", 200000), 2000);
    const int runs = std::max(EnvInt("OSTRA_BENCH_RUNS", 3), 1);
    const int scaleRuns = std::max(EnvInt("OSTRA_BENCH_SCALE_RUNS", 1), 1);
    const char* only = std::getenv("OSTRA_BENCH_ONLY");
    const std::string onlyName = only ? only : "";
    const TMeasures main = Measure(rows, runs, onlyName);
    PrintTable(main, runs);
    std::fflush(stdout);
    std::vector<TMeasures> sizes;
    for (const int size : ScaleSizes()) sizes.push_back(size == rows && runs >= scaleRuns ? main : Measure(size, scaleRuns, onlyName));
    if (!sizes.empty()) PrintScaling(sizes);
    std::printf("results agree: row counts, sums and orders of every workload are the same on both sides\n");
    return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
    try {
        if (Argc > 5 && std::strcmp(Argv[1], "--child") == 0) return RunChild(Argv[2], Argv[3], Argv[4], std::atoi(Argv[5]));
        return RunDriver();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_components: FAILED: %s\n", e.what());
        return 1;
    }
}
