// An order-entry program beside the same program on SQLite's C API: what an application written
// from the README does with customers, parts, orders and their lines, through the public
// components (TOrqQuery with SQL text, TOrqTable for the walks), each phase measured in both
// engines and every answer checked.
//
// Schema (the same text on both sides, each table's key its primary key, as a user writes it):
//   Customers (ID, NAME CHAR(30) NOT NULL, CITY CHAR(20)), index on CITY;
//   Parts     (ID, NAME CHAR(30), PRICE FLOAT), 200 parts;
//   Orders    (ID, CUST, ODAY, NOTE CHAR(20)), index on CUST;
//   Lines     (ORDERID, LNO, PART, QTY, PRICE FLOAT), key (ORDERID, LNO), index on PART.
// ORDERS orders (100,000 and 1,000,000 by default) with one to three lines each (about two), one
// customer per 100 orders; order and customer ids arrive in a seeded random permutation.
//
// Workloads, each in a process of its own on a disk folder, the sides taking turns:
//   load            every row by prepared parameterised INSERTs in one transaction
//   report_*        the six statements of a report (a three-table join grouped per customer, a
//                   LEFT OUTER JOIN with a condition on its inner side in ON, a comma join
//                   grouped per city, a join grouped per day of a range, one customer's orders
//                   with their lines and parts, a grouping per order with HAVING)
//   master_detail   Orders on the CUST index with a range over 100 customers as master, Lines as
//                   detail on ORDERID (TDataSource, MasterFields) walked row by row; SQLite runs
//                   the one join that gives the same rows
//   update_10/50/100  UPDATE Lines SET PRICE = PRICE + 0.5 on 10%, 50% and all of the lines
//                   (a statement of its own, committed), each on a copy of the loaded database
//   delete_tenth    a tenth of the orders and their lines deleted in one transaction (a copy)
//   keys_alone      2,000 prepared key SELECTs of an order's lines
//   keys_during     the same from a second process while a first holds the transaction of the
//                   10% UPDATE open (SQLite's holder keeps its changes in its page cache: a
//                   cache too small would spill them under an exclusive lock that shuts readers
//                   out)
// A workload that does not end within OSTRA_BENCH_LIMIT seconds (default 60) is stopped and
// shown as such with the CPU it had used ("stopped"); it gives no answer to check and is not run
// again at that size. The load has ten times the limit: every other workload reads what it
// wrote, so a load stopped even so ends the benchmark with an error instead of measuring the
// other workloads on a database it left empty.
//
// Printed per size: the medians over the runs of CPU and wall time per side and their ratios
// Ostra / SQLite, each child's peak resident memory up to the workload's end (the checks that
// read the tables back after it not counted) with its anonymous part and Ostra's map of the
// database file at the workload's end, and for keys_during its time against keys_alone; then
// CPU per order at every size. Every child reports a row count, a sum and a hash of the values
// (in the order read where the statement orders its rows, else as a multiset): any difference
// between the sides fails the benchmark (exit status 1).
//
// Environment: OSTRA_BENCH_SIZES (orders, default "100000,1000000", at least 1,000 each),
// OSTRA_BENCH_RUNS (runs at the first size, default 3), OSTRA_BENCH_LARGE_RUNS (at the others,
// default 1), OSTRA_BENCH_LIMIT, OSTRA_BENCH_ONLY (workload names separated by commas, after the
// load), OSTRA_BENCH_BEFORE (this benchmark built from the code before a change: its Ostra
// children run as a third side on the same databases, checked the same way, shown beside).
// A child alone, e.g. under a profiler, on a folder a run left (OSTRA_BENCH_KEEP=1 keeps it):
//   bench_orders --child ostra report_customers FOLDER ORDERS ostra
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/BenchFolder.h"
#include "bench/support/BenchProcess.h"
#include "bench/support/BenchSQLite.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqSQL.h"
#include "engine/components/orqTable.h"
#include "host/db/DataSource.h"
#include "host/db/Field.h"

namespace {

using namespace ostra;
using namespace ostra::bench;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// The rows (the same on both sides)

constexpr int PartCount = 200;
constexpr int Cities = 50;
constexpr int KeySearches = 2000;
constexpr int MasterCustomers = 100;

uint64_t Mix(uint64_t X) {
    X += 0x9E3779B97F4A7C15u;
    X = (X ^ (X >> 30)) * 0xBF58476D1CE4E5B9u;
    X = (X ^ (X >> 27)) * 0x94D049BB133111EBu;
    return X ^ (X >> 31);
}

int CustomersOf(int Orders) { return std::max(Orders / 100, 100); }
// The ids 1..Count in a seeded random permutation.
std::vector<int> Shuffled(int Count, unsigned Seed) {
    std::vector<int> ids(static_cast<size_t>(Count));
    for (int i = 0; i < Count; ++i) ids[size_t(i)] = i + 1;
    std::mt19937 random(Seed);
    std::shuffle(ids.begin(), ids.end(), random);
    return ids;
}

std::string CustomerName(int ID) {
    char text[40];
    std::snprintf(text, sizeof text, "Customer %07d Ltd", int(Mix(uint64_t(ID) * 5 + 1) % 10000000));
    return text;
}
std::string CityOf(int ID) { return "City " + std::to_string(Mix(uint64_t(ID) * 5 + 2) % Cities); }
std::string PartName(int ID) { return "Part " + std::to_string(ID) + " of the catalogue"; }
// Prices are multiples of 0.25: every sum of them is exact in a double on both sides.
double PartPrice(int ID) { return double(4 + ID % 97) * 0.25; }
int CustomerOf(int Orders, int ID) { return 1 + int(Mix(uint64_t(ID) * 7 + 1) % uint64_t(CustomersOf(Orders))); }
int DayOf(int ID) { return int(Mix(uint64_t(ID) * 7 + 2) % 365); }
std::string NoteOf(int ID) { return "note " + std::to_string(Mix(uint64_t(ID) * 7 + 3) % 100000); }
int LinesOf(int ID) { return 1 + int(Mix(uint64_t(ID) * 7 + 4) % 3); }
int LinePart(int ID, int Lno) { return 1 + int(Mix(uint64_t(ID) * 11 + uint64_t(Lno)) % PartCount); }
int LineQty(int ID, int Lno) { return 1 + int(Mix(uint64_t(ID) * 13 + uint64_t(Lno)) % 20); }
double LinePrice(int ID, int Lno) { return double(1 + Mix(uint64_t(ID) * 17 + uint64_t(Lno)) % 400) * 0.25; }
// Key search K reads the lines of order SearchID(K).
int SearchID(int Orders, int K) { return 1 + int(uint64_t(K) * 2654435761u % uint64_t(Orders)); }
// The master's range of customers.
int MasterLow(int Orders) { return CustomersOf(Orders) / 3; }

const char* const CreateSql[] = {
    "CREATE TABLE Customers (ID INTEGER NOT NULL, NAME CHAR(30) NOT NULL, CITY CHAR(20), PRIMARY KEY (ID))",
    "CREATE TABLE Parts (ID INTEGER NOT NULL, NAME CHAR(30), PRICE FLOAT, PRIMARY KEY (ID))",
    "CREATE TABLE Orders (ID INTEGER NOT NULL, CUST INTEGER NOT NULL, ODAY INTEGER NOT NULL, NOTE CHAR(20), "
    "PRIMARY KEY (ID))",
    "CREATE TABLE Lines (ORDERID INTEGER NOT NULL, LNO INTEGER NOT NULL, PART INTEGER NOT NULL, QTY INTEGER NOT NULL, "
    "PRICE FLOAT NOT NULL, PRIMARY KEY (ORDERID, LNO))",
    "CREATE INDEX ixCity ON Customers (CITY)",
    "CREATE INDEX ixCust ON Orders (CUST)",
    "CREATE INDEX ixPart ON Lines (PART)",
};

// A statement of the report: Ostra's text, and SQLite's where the dialects differ (an aggregate
// over no values is 0 in Ostra, NULL in SQLite).
struct TReport {
    const char* Name;
    const char* Label;
    const char* Sql;
    const char* SQLiteSql;
};
const TReport Reports[] = {
    {"report_customers", "report: 3-table join, GROUP BY customer",
     "SELECT C.ID, C.NAME, COUNT(*) AS N, SUM(L.QTY * L.PRICE) AS T FROM Customers C INNER JOIN Orders O ON O.CUST = "
     "C.ID INNER JOIN Lines L ON L.ORDERID = O.ID GROUP BY C.ID, C.NAME ORDER BY C.ID",
     nullptr},
    {"report_parts_left", "report: LEFT OUTER JOIN, ON with QTY > 9",
     "SELECT P.ID, P.NAME, SUM(L.QTY) AS Q FROM Parts P LEFT OUTER JOIN Lines L ON L.PART = P.ID AND L.QTY > 9 "
     "GROUP BY P.ID, P.NAME ORDER BY P.ID",
     "SELECT P.ID, P.NAME, COALESCE(SUM(L.QTY), 0) AS Q FROM Parts P LEFT OUTER JOIN Lines L ON L.PART = P.ID AND "
     "L.QTY > 9 GROUP BY P.ID, P.NAME ORDER BY P.ID"},
    {"report_cities", "report: comma join of 3 tables, GROUP BY city",
     "SELECT C.CITY, COUNT(*) AS N, SUM(L.QTY * L.PRICE) AS T FROM Customers C, Orders O, Lines L WHERE O.CUST = C.ID "
     "AND L.ORDERID = O.ID GROUP BY C.CITY ORDER BY C.CITY",
     nullptr},
    {"report_days", "report: join, a month of days, GROUP BY day",
     "SELECT O.ODAY, COUNT(*) AS N, SUM(L.QTY * L.PRICE) AS T FROM Orders O INNER JOIN Lines L ON L.ORDERID = O.ID "
     "WHERE O.ODAY BETWEEN 100 AND 130 GROUP BY O.ODAY ORDER BY O.ODAY",
     nullptr},
    {"report_one_customer", "report: one customer's orders, lines, parts",
     "SELECT O.ID, O.ODAY, L.LNO, P.NAME, L.QTY, L.PRICE FROM Orders O INNER JOIN Lines L ON L.ORDERID = O.ID "
     "INNER JOIN Parts P ON P.ID = L.PART WHERE O.CUST = 17 ORDER BY O.ID, L.LNO",
     nullptr},
    {"report_big_orders", "report: GROUP BY order, HAVING",
     "SELECT O.ID, O.CUST, SUM(L.QTY * L.PRICE) AS T FROM Orders O INNER JOIN Lines L ON L.ORDERID = O.ID "
     "GROUP BY O.ID, O.CUST HAVING SUM(L.QTY * L.PRICE) > 3000 ORDER BY O.ID",
     nullptr},
};
const TReport* ReportNamed(const std::string& Name) {
    for (const TReport& r : Reports)
        if (Name == r.Name) return &r;
    return nullptr;
}

// The three UPDATEs (10%, 50% and all of the lines: PART is spread evenly over 1..200).
std::string UpdateSql(const std::string& Workload) {
    if (Workload == "update_10") return "UPDATE Lines SET PRICE = PRICE + 0.5 WHERE PART <= 20";
    if (Workload == "update_50") return "UPDATE Lines SET PRICE = PRICE + 0.5 WHERE PART <= 100";
    return "UPDATE Lines SET PRICE = PRICE + 0.5";
}
const char* const LinesCheckSql = "SELECT COUNT(*), SUM(PRICE), SUM(PRICE * PART) FROM Lines";
// Sums of integer columns as floats: an Integer sum of a million orders would not fit its column.
const char* const OrdersCheckSql = "SELECT COUNT(*), SUM(CUST * 1.0), SUM(ODAY * 1.0 * CUST) FROM Orders";
const char* const KeySql = "SELECT * FROM Lines WHERE ORDERID = :id";
// SQLite's join giving the master/detail walk's rows.
const char* const MasterDetailSql =
    "SELECT O.ID, O.ODAY, L.LNO, L.PART, L.QTY, L.PRICE FROM Orders O INNER JOIN Lines L ON L.ORDERID = O.ID "
    "WHERE O.CUST BETWEEN ? AND ?";

// ---------------------------------------------------------------------------------------------
// What a child measures and reports

struct TOutcome {
    double Cpu = 0, Wall = 0;
    int64_t PeakKiB = 0, AnonKiB = 0, MapKiB = 0;
    int64_t Count = 0;
    double Sum = 0;
    uint64_t Hash = 0;
    bool Stopped = false;  // did not end within the limit: no answer

    // One value of a row: numbers by value, texts without trailing blanks, NULL apart.
    static uint64_t Value(uint64_t Row, double Number) {
        if (Number == 0) Number = 0;  // -0
        uint64_t bits;
        std::memcpy(&bits, &Number, sizeof bits);
        return Mix(Row ^ bits);
    }
    static uint64_t Text(uint64_t Row, std::string_view Text) {
        while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
        for (const char c : Text) Row = (Row ^ uint8_t(c)) * 0x100000001B3u;
        return Mix(Row ^ 0x7E47);
    }
    static uint64_t Null(uint64_t Row) { return Mix(Row ^ 0x4E554C4C); }
    // A row read: its values' hash, and the numbers it adds to the sum. Ordered: in the order read.
    void TakeRow(uint64_t Row, double Numbers, bool Ordered) {
        ++Count;
        Sum += Numbers;
        Hash = Ordered ? Mix(Hash ^ Row) : Hash + Mix(Row);
    }
};

const char* const Engines[] = {"ostra", "sqlite"};

struct TWorkload {
    const char* Name;
    const char* Label;
};
const TWorkload Workloads[] = {
    {"load", "load: prepared INSERTs, one transaction"},
    {"report_customers", nullptr},
    {"report_parts_left", nullptr},
    {"report_cities", nullptr},
    {"report_days", nullptr},
    {"report_one_customer", nullptr},
    {"report_big_orders", nullptr},
    {"master_detail", "master/detail: 100 customers' orders, lines"},
    {"update_10", "UPDATE 10% of the lines"},
    {"update_50", "UPDATE 50% of the lines"},
    {"update_100", "UPDATE all lines"},
    {"delete_tenth", "DELETE a tenth of the orders and lines"},
    {"keys_alone", "2,000 key SELECTs of an order's lines"},
    {"keys_during", "the same while another holds the 10% UPDATE"},
};
const char* LabelOf(const TWorkload& W) { return W.Label ? W.Label : ReportNamed(W.Name)->Label; }
bool WorksOnCopy(const std::string& Workload) { return Workload.rfind("update_", 0) == 0 || Workload == "delete_tenth"; }

template <class F>
TOutcome Measured(F&& Work) {
    TOutcome outcome;
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    Work(outcome);
    outcome.Wall = std::chrono::duration<double>(Clock::now() - start).count();
    outcome.Cpu = CpuSeconds() - cpu;
    // The workload's memory, before the checks that read the tables back after it.
    outcome.PeakKiB = PeakKiB();
    outcome.AnonKiB = AnonymousKiB();
    return outcome;
}

// ---------------------------------------------------------------------------------------------
// Ostra, through TOrqQuery and TOrqTable

class TOstraSide {
public:
    TOstraSide(const std::string& Path, int Orders, bool Create) : FOrders(Orders) {
        FDataBase.SetDataBaseName(Path);
        if (Create) FDataBase.CreateDatabase();
        FDataBase.SetConnected(true);
    }

    void Exec(const std::string& Sql) {
        TOrqQuery query(nullptr);
        query.SetDatabase(&FDataBase);
        query.SQL()->SetText(Sql);
        query.ExecSQL();
    }

    TOutcome Load() {
        for (const char* sql : CreateSql) Exec(sql);
        TOrqQuery customers(nullptr), parts(nullptr), orders(nullptr), lines(nullptr);
        for (TOrqQuery* q : {&customers, &parts, &orders, &lines}) q->SetDatabase(&FDataBase);
        customers.SQL()->SetText("INSERT INTO Customers VALUES (:id, :name, :city)");
        parts.SQL()->SetText("INSERT INTO Parts VALUES (:id, :name, :price)");
        orders.SQL()->SetText("INSERT INTO Orders VALUES (:id, :cust, :oday, :note)");
        lines.SQL()->SetText("INSERT INTO Lines VALUES (:orderid, :lno, :part, :qty, :price)");
        TOutcome outcome = Measured([&](TOutcome& Out) {
            for (TOrqQuery* q : {&customers, &parts, &orders, &lines}) q->Prepare();
            FDataBase.StartTransaction();
            for (const int id : Shuffled(CustomersOf(FOrders), 7)) {
                customers.Params()[0]->SetAsInteger(id);
                customers.Params()[1]->SetAsString(CustomerName(id));
                customers.Params()[2]->SetAsString(CityOf(id));
                customers.ExecSQL();
            }
            for (int id = 1; id <= PartCount; ++id) {
                parts.Params()[0]->SetAsInteger(id);
                parts.Params()[1]->SetAsString(PartName(id));
                parts.Params()[2]->SetAsFloat(PartPrice(id));
                parts.ExecSQL();
            }
            for (const int id : Shuffled(FOrders, 11)) {
                orders.Params()[0]->SetAsInteger(id);
                orders.Params()[1]->SetAsInteger(CustomerOf(FOrders, id));
                orders.Params()[2]->SetAsInteger(DayOf(id));
                orders.Params()[3]->SetAsString(NoteOf(id));
                orders.ExecSQL();
                for (int lno = 1; lno <= LinesOf(id); ++lno) {
                    lines.Params()[0]->SetAsInteger(id);
                    lines.Params()[1]->SetAsInteger(lno);
                    lines.Params()[2]->SetAsInteger(LinePart(id, lno));
                    lines.Params()[3]->SetAsInteger(LineQty(id, lno));
                    lines.Params()[4]->SetAsFloat(LinePrice(id, lno));
                    lines.ExecSQL();
                    ++Out.Count;
                }
            }
            FDataBase.Commit();
        });
        TakeChecks(outcome);
        return outcome;
    }

    // Reads every value of every row of the open Query.
    static void Drain(TOrqQuery& Query, TOutcome& Out, bool Ordered) {
        const int fields = Query.Fields().Count();
        for (; !Query.Eof(); Query.Next()) {
            uint64_t row = 0;
            double numbers = 0;
            for (int i = 0; i < fields; ++i) {
                TField* field = Query.Fields()[i];
                if (field->IsNull()) {
                    row = TOutcome::Null(row);
                } else if (field->DataType() == ftString || field->DataType() == ftFixedChar) {
                    row = TOutcome::Text(row, field->AsString());
                } else {
                    const double value = field->AsFloat();
                    row = TOutcome::Value(row, value);
                    numbers += value;
                }
            }
            Out.TakeRow(row, numbers, Ordered);
        }
    }

    TOutcome Report(const TReport& R) {
        TOrqQuery query(nullptr);
        query.SetDatabase(&FDataBase);
        return Measured([&](TOutcome& Out) {
            query.SQL()->SetText(R.Sql);
            query.Open();
            Drain(query, Out, true);
            query.Close();
        });
    }

    TOutcome MasterDetail() {
        TOrqTable orders(nullptr), lines(nullptr);
        TDataSource source(nullptr);
        return Measured([&](TOutcome& Out) {
            orders.SetDataBase(&FDataBase);
            orders.SetTableName("Orders");
            orders.SetIndexFieldNames("CUST");
            orders.Open();
            const int low = MasterLow(FOrders);
            orders.SetRange({Variant(low)}, {Variant(low + MasterCustomers - 1)});
            source.SetDataSet(&orders);
            lines.SetDataBase(&FDataBase);
            lines.SetTableName("Lines");
            lines.SetIndexFieldNames("ORDERID");
            lines.SetMasterSource(&source);
            lines.SetMasterFields("ID");
            lines.Open();
            TField* id = orders.FieldByName("ID");
            TField* day = orders.FieldByName("ODAY");
            TField* lno = lines.FieldByName("LNO");
            TField* part = lines.FieldByName("PART");
            TField* qty = lines.FieldByName("QTY");
            TField* price = lines.FieldByName("PRICE");
            for (orders.First(); !orders.Eof(); orders.Next()) {
                const double master[] = {double(id->AsInteger()), double(day->AsInteger())};
                for (lines.First(); !lines.Eof(); lines.Next()) {
                    const double values[] = {master[0], master[1], double(lno->AsInteger()), double(part->AsInteger()),
                                             double(qty->AsInteger()), price->AsFloat()};
                    uint64_t row = 0;
                    double numbers = 0;
                    for (const double v : values) {
                        row = TOutcome::Value(row, v);
                        numbers += v;
                    }
                    Out.TakeRow(row, numbers, false);
                }
            }
            lines.Close();
            orders.Close();
        });
    }

    TOutcome Update(const std::string& Workload) {
        TOrqQuery update(nullptr);
        update.SetDatabase(&FDataBase);
        update.SQL()->SetText(UpdateSql(Workload));
        TOutcome outcome = Measured([&](TOutcome& Out) {
            update.ExecSQL();
            Out.Count = update.RowsAffected();
        });
        TakeChecks(outcome);
        return outcome;
    }

    TOutcome DeleteTenth() {
        TOrqQuery lines(nullptr), orders(nullptr);
        lines.SetDatabase(&FDataBase);
        orders.SetDatabase(&FDataBase);
        lines.SQL()->SetText("DELETE FROM Lines WHERE ORDERID <= " + std::to_string(FOrders / 10));
        orders.SQL()->SetText("DELETE FROM Orders WHERE ID <= " + std::to_string(FOrders / 10));
        TOutcome outcome = Measured([&](TOutcome& Out) {
            FDataBase.StartTransaction();
            lines.ExecSQL();
            orders.ExecSQL();
            FDataBase.Commit();
            Out.Count = int64_t(lines.RowsAffected()) + orders.RowsAffected();
        });
        TakeChecks(outcome);
        return outcome;
    }

    TOutcome Keys() {
        TOrqQuery query(nullptr);
        query.SetDatabase(&FDataBase);
        query.SQL()->SetText(KeySql);
        query.Prepare();
        return Measured([&](TOutcome& Out) {
            for (int k = 0; k < KeySearches; ++k) {
                query.Params()[0]->SetAsInteger(SearchID(FOrders, k));
                query.Open();
                Drain(query, Out, false);
                query.Close();
            }
        });
    }

    // The 10% UPDATE in a transaction left open until Done returns, then rolled back.
    template <class F>
    void HoldUpdate(F&& Done) {
        TOrqQuery update(nullptr);
        update.SetDatabase(&FDataBase);
        update.SQL()->SetText(UpdateSql("update_10"));
        FDataBase.StartTransaction();
        update.ExecSQL();
        Done();
        FDataBase.Rollback();
    }

private:
    // The tables' counts and sums, read after the work (not measured) into the hash.
    void TakeChecks(TOutcome& Out) {
        for (const char* sql : {LinesCheckSql, OrdersCheckSql}) {
            TOrqQuery query(nullptr);
            query.SetDatabase(&FDataBase);
            query.SQL()->SetText(sql);
            query.Open();
            TOutcome check;
            Drain(query, check, true);
            Out.Hash = Mix(Out.Hash ^ check.Hash);
            Out.Sum += check.Sum;
        }
    }

    TOrqDataBase FDataBase{nullptr};
    int FOrders;
};

// ---------------------------------------------------------------------------------------------
// SQLite, with prepared statements

class TSQLiteSide : public TSQLiteConnection {
public:
    TSQLiteSide(const std::string& Path, int Orders) : TSQLiteConnection(Path), FOrders(Orders) {}

    void Text(sqlite3_stmt* Statement, int Column, const std::string& Value) {
        sqlite3_bind_text(Statement, Column, Value.c_str(), int(Value.size()), SQLITE_TRANSIENT);
    }
    void Run(sqlite3_stmt* Statement) {
        Step(Statement);
        sqlite3_reset(Statement);
    }

    TOutcome Load() {
        for (const char* sql : CreateSql) Exec(sql);
        TOutcome outcome = Measured([&](TOutcome& Out) {
            sqlite3_stmt* customers = Prepare("INSERT INTO Customers VALUES (?, ?, ?)");
            sqlite3_stmt* parts = Prepare("INSERT INTO Parts VALUES (?, ?, ?)");
            sqlite3_stmt* orders = Prepare("INSERT INTO Orders VALUES (?, ?, ?, ?)");
            sqlite3_stmt* lines = Prepare("INSERT INTO Lines VALUES (?, ?, ?, ?, ?)");
            Exec("BEGIN");
            for (const int id : Shuffled(CustomersOf(FOrders), 7)) {
                sqlite3_bind_int(customers, 1, id);
                Text(customers, 2, CustomerName(id));
                Text(customers, 3, CityOf(id));
                Run(customers);
            }
            for (int id = 1; id <= PartCount; ++id) {
                sqlite3_bind_int(parts, 1, id);
                Text(parts, 2, PartName(id));
                sqlite3_bind_double(parts, 3, PartPrice(id));
                Run(parts);
            }
            for (const int id : Shuffled(FOrders, 11)) {
                sqlite3_bind_int(orders, 1, id);
                sqlite3_bind_int(orders, 2, CustomerOf(FOrders, id));
                sqlite3_bind_int(orders, 3, DayOf(id));
                Text(orders, 4, NoteOf(id));
                Run(orders);
                for (int lno = 1; lno <= LinesOf(id); ++lno) {
                    sqlite3_bind_int(lines, 1, id);
                    sqlite3_bind_int(lines, 2, lno);
                    sqlite3_bind_int(lines, 3, LinePart(id, lno));
                    sqlite3_bind_int(lines, 4, LineQty(id, lno));
                    sqlite3_bind_double(lines, 5, LinePrice(id, lno));
                    Run(lines);
                    ++Out.Count;
                }
            }
            Exec("COMMIT");
        });
        TakeChecks(outcome);
        return outcome;
    }

    void Drain(sqlite3_stmt* Statement, TOutcome& Out, bool Ordered) {
        const int columns = sqlite3_column_count(Statement);
        while (Step(Statement)) {
            uint64_t row = 0;
            double numbers = 0;
            for (int i = 0; i < columns; ++i) {
                switch (sqlite3_column_type(Statement, i)) {
                    case SQLITE_NULL:
                        row = TOutcome::Null(row);
                        break;
                    case SQLITE_TEXT:
                        row = TOutcome::Text(row, {reinterpret_cast<const char*>(sqlite3_column_text(Statement, i)),
                                                   size_t(sqlite3_column_bytes(Statement, i))});
                        break;
                    default: {
                        const double value = sqlite3_column_double(Statement, i);
                        row = TOutcome::Value(row, value);
                        numbers += value;
                    }
                }
            }
            Out.TakeRow(row, numbers, Ordered);
        }
        sqlite3_reset(Statement);
    }

    TOutcome Report(const TReport& R) {
        return Measured([&](TOutcome& Out) { Drain(Prepare(R.SQLiteSql ? R.SQLiteSql : R.Sql), Out, true); });
    }

    TOutcome MasterDetail() {
        return Measured([&](TOutcome& Out) {
            sqlite3_stmt* join = Prepare(MasterDetailSql);
            const int low = MasterLow(FOrders);
            sqlite3_bind_int(join, 1, low);
            sqlite3_bind_int(join, 2, low + MasterCustomers - 1);
            Drain(join, Out, false);
        });
    }

    TOutcome Update(const std::string& Workload) {
        TOutcome outcome = Measured([&](TOutcome& Out) {
            Exec(UpdateSql(Workload));
            Out.Count = sqlite3_changes(Db());
        });
        TakeChecks(outcome);
        return outcome;
    }

    TOutcome DeleteTenth() {
        TOutcome outcome = Measured([&](TOutcome& Out) {
            Exec("BEGIN");
            Exec("DELETE FROM Lines WHERE ORDERID <= " + std::to_string(FOrders / 10));
            Out.Count = sqlite3_changes(Db());
            Exec("DELETE FROM Orders WHERE ID <= " + std::to_string(FOrders / 10));
            Out.Count += sqlite3_changes(Db());
            Exec("COMMIT");
        });
        TakeChecks(outcome);
        return outcome;
    }

    TOutcome Keys() {
        sqlite3_stmt* select = Prepare("SELECT * FROM Lines WHERE ORDERID = ?");
        return Measured([&](TOutcome& Out) {
            for (int k = 0; k < KeySearches; ++k) {
                sqlite3_bind_int(select, 1, SearchID(FOrders, k));
                Drain(select, Out, false);
            }
        });
    }

    // The 10% UPDATE in a transaction left open until Done returns, then rolled back. The page
    // cache holds the transaction's changes, so that the file keeps only a reserved lock.
    template <class F>
    void HoldUpdate(F&& Done) {
        Exec("PRAGMA cache_size = -1048576");
        Exec("BEGIN");
        Exec(UpdateSql("update_10"));
        Done();
        Exec("ROLLBACK");
    }

private:
    void TakeChecks(TOutcome& Out) {
        for (const char* sql : {LinesCheckSql, OrdersCheckSql}) {
            TOutcome check;
            Drain(Prepare(sql), check, true);
            Out.Hash = Mix(Out.Hash ^ check.Hash);
            Out.Sum += check.Sum;
        }
    }

    int FOrders;
};

// ---------------------------------------------------------------------------------------------
// Child: one workload of one engine, its outcome on standard output

std::string Extension(const std::string& Engine) { return Engine == "ostra" ? ".orq" : ".sqlite"; }
// The file a workload works on: the loaded database, a copy of it of its own, or the copy the
// key searches and the holder of the open UPDATE share. Tag tells the sides' files apart.
std::string FileOf(const std::string& Folder, const std::string& Engine, const std::string& Workload,
                   const std::string& Tag) {
    if (WorksOnCopy(Workload)) return Folder + "/" + Workload + "-" + Tag + Extension(Engine);
    if (Workload.rfind("keys_", 0) == 0 || Workload == "hold") return Folder + "/hold-" + Tag + Extension(Engine);
    return Folder + "/orders" + Extension(Engine);
}
void RemoveFiles(const std::string& Path) {
    std::filesystem::remove(Path);
    std::filesystem::remove(std::filesystem::path(Path).replace_extension(".lck"));
    std::filesystem::remove(Path + "-journal");
}

template <class TSide>
TOutcome RunWorkload(TSide& Side, const std::string& Workload) {
    if (Workload == "load") return Side.Load();
    if (const TReport* report = ReportNamed(Workload)) return Side.Report(*report);
    if (Workload == "master_detail") return Side.MasterDetail();
    if (Workload.rfind("update_", 0) == 0) return Side.Update(Workload);
    if (Workload == "delete_tenth") return Side.DeleteTenth();
    if (Workload.rfind("keys_", 0) == 0) return Side.Keys();
    throw std::runtime_error("unknown workload " + Workload);
}

void PrintOutcome(const TOutcome& O) {
    std::printf("%.9f %.9f %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %.17g %" PRIu64 "\n", O.Cpu, O.Wall, O.PeakKiB,
                O.AnonKiB, O.MapKiB, O.Count, O.Sum, O.Hash);
    std::fflush(stdout);
}

int RunChild(const std::string& Engine, const std::string& Workload, const std::string& Folder, int Orders,
             const std::string& Tag) {
    const std::string file = FileOf(Folder, Engine, Workload, Tag);
    if (WorksOnCopy(Workload))
        std::filesystem::copy_file(Folder + "/orders" + Extension(Engine), file,
                                   std::filesystem::copy_options::overwrite_existing);
    if (Workload == "hold") {
        // Holds the UPDATE's transaction open: "ready" once it ran, the rollback after the
        // driver's line.
        auto done = [] {
            std::printf("ready\n");
            std::fflush(stdout);
            char line[16];
            if (!std::fgets(line, sizeof line, stdin)) throw std::runtime_error("the driver went away");
        };
        if (Engine == "ostra") {
            TOstraSide(file, Orders, false).HoldUpdate(done);
        } else {
            TSQLiteSide(file, Orders).HoldUpdate(done);
        }
        return 0;
    }
    TOutcome outcome;
    if (Engine == "ostra") {
        TOstraSide ostra(file, Orders, Workload == "load");
        outcome = RunWorkload(ostra, Workload);
        outcome.MapKiB = MappedFileKiB(".orq");
    } else {
        TSQLiteSide sqlite(file, Orders);
        outcome = RunWorkload(sqlite, Workload);
    }
    if (WorksOnCopy(Workload)) RemoveFiles(file);
    PrintOutcome(outcome);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Driver

std::string BeforeProgram() {
    const char* path = std::getenv("OSTRA_BENCH_BEFORE");
    return path ? path : "";
}
double LimitSeconds() { return std::max(EnvInt("OSTRA_BENCH_LIMIT", 60), 1); }
// The limit of Workload: the load's is ten times the others' (see the opening comment).
double LimitOf(const std::string& Workload) { return Workload == "load" ? 10 * LimitSeconds() : LimitSeconds(); }

// The sides of a run: the two engines, and "before" with OSTRA_BENCH_BEFORE.
std::vector<std::string> RunSides() {
    std::vector<std::string> sides(std::begin(Engines), std::end(Engines));
    if (!BeforeProgram().empty()) sides.push_back("before");
    return sides;
}

// The program and the first arguments of a child of Side (the before side's load goes to a
// folder of its own; it reads the others' databases).
std::vector<std::string> ChildArguments(const std::string& Side, const std::string& Workload, std::string Folder,
                                        int Orders) {
    if (Side == "before" && Workload == "load") {
        Folder += "/before";
        std::filesystem::create_directories(Folder);
    }
    return {"--child", Side == "sqlite" ? "sqlite" : "ostra", Workload, Folder, std::to_string(Orders), Side};
}
std::string ProgramOf(const std::string& Side) { return Side == "before" ? BeforeProgram() : "/proc/self/exe"; }

TOutcome ParseOutcome(const std::string& Text, const std::string& What) {
    TOutcome o;
    if (std::sscanf(Text.c_str(), "%lf %lf %" SCNd64 " %" SCNd64 " %" SCNd64 " %" SCNd64 " %lf %" SCNu64, &o.Cpu, &o.Wall,
                    &o.PeakKiB, &o.AnonKiB, &o.MapKiB, &o.Count, &o.Sum, &o.Hash) != 8)
        throw std::runtime_error("unreadable output of " + What + ": " + Text);
    return o;
}

// What a child that had to be stopped used.
TOutcome StoppedOutcome(TBenchChild& Child, double Limit) {
    Child.Kill();
    TOutcome o;
    o.Stopped = true;
    Child.Wait(&o.Cpu);
    o.Wall = Limit;
    return o;
}

// Runs one workload of Side in a child within the limit.
TOutcome Spawn(const std::string& Side, const std::string& Workload, const std::string& Folder, int Orders) {
    const std::string what = Side + " " + Workload;
    const auto start = Clock::now();
    TBenchChild child(ProgramOf(Side), ChildArguments(Side, Workload, Folder, Orders));
    const double limit = LimitOf(Workload);
    const std::optional<std::string> line = child.ReadLine(limit);
    if (!line) {
        // No answer: stopped at the limit, or it ended without one (a failure).
        if (std::chrono::duration<double>(Clock::now() - start).count() >= limit) {
            if (Workload == "load")
                throw std::runtime_error("the child " + what + " did not end within " + std::to_string(int(limit)) +
                                         " s: raise OSTRA_BENCH_LIMIT");
            return StoppedOutcome(child, limit);
        }
        child.Wait();
        throw std::runtime_error("the child " + what + " ended without an answer");
    }
    if (!child.Wait()) throw std::runtime_error("the child " + what + " failed");
    return ParseOutcome(*line, what);
}

// The key searches of a second process while a first holds the 10% UPDATE's transaction open,
// on the copy keys_alone read.
TOutcome SpawnDuring(const std::string& Side, const std::string& Folder, int Orders) {
    TBenchChild holder(ProgramOf(Side), ChildArguments(Side, "hold", Folder, Orders));
    const std::optional<std::string> ready = holder.ReadLine(LimitSeconds());
    if (!ready) return StoppedOutcome(holder, LimitSeconds());
    if (*ready != "ready") throw std::runtime_error("the holder of " + Side + " said " + *ready);
    const TOutcome outcome = Spawn(Side, "keys_during", Folder, Orders);
    holder.WriteLine("end");
    holder.ReadAll();
    if (!holder.Wait()) throw std::runtime_error("the holder of " + Side + " failed");
    return outcome;
}

// Every run of every side at one size: [side][workload] -> outcomes.
struct TMeasures {
    int Orders = 0;
    int Runs = 0;
    std::map<std::string, std::map<std::string, std::vector<TOutcome>>> Of;

    bool Has(const std::string& Side, const std::string& Workload) const {
        return Of.count(Side) && Of.at(Side).count(Workload) && !Of.at(Side).at(Workload).empty();
    }
    bool Stopped(const std::string& Side, const std::string& Workload) const {
        if (!Has(Side, Workload)) return false;
        for (const TOutcome& o : Of.at(Side).at(Workload))
            if (o.Stopped) return true;
        return false;
    }
    template <class T>
    double Median(const std::string& Side, const std::string& Workload, T TOutcome::*Field) const {
        std::vector<double> values;
        for (const TOutcome& o : Of.at(Side).at(Workload)) values.push_back(double(o.*Field));
        return bench::Median(values);
    }
};

bool Chosen(const std::string& Workload) {
    const char* only = std::getenv("OSTRA_BENCH_ONLY");
    if (!only || !*only || Workload == "load") return true;
    std::stringstream list(only);
    for (std::string item; std::getline(list, item, ',');)
        if (item == Workload || (Workload == "keys_alone" && item == "keys_during")) return true;
    return false;
}

std::string Describe(const TOutcome& O) {
    char text[160];
    std::snprintf(text, sizeof text, "%" PRId64 " rows, sum %.17g, hash %016" PRIx64, O.Count, O.Sum, O.Hash);
    return text;
}

TMeasures Measure(int Orders, int Runs) {
    TBenchFolder folder("ostra-bench-orders");
    TMeasures measures;
    measures.Orders = Orders;
    measures.Runs = Runs;
    const std::vector<std::string> sides = RunSides();
    for (int run = 0; run < Runs; ++run) {
        folder.Clear();
        for (const TWorkload& workload : Workloads) {
            if (!Chosen(workload.Name)) continue;
            for (size_t k = 0; k < sides.size(); ++k) {
                const std::string& side = sides[(size_t(run) + k) % sides.size()];
                // A workload stopped once at this size is not run again.
                if (measures.Stopped(side, workload.Name)) continue;
                const std::string name = workload.Name;
                if (name == "keys_alone")
                    std::filesystem::copy_file(folder.File(std::string("orders") + Extension(side == "sqlite" ? "sqlite" : "ostra")),
                                               folder.File("hold-" + side + Extension(side == "sqlite" ? "sqlite" : "ostra")),
                                               std::filesystem::copy_options::overwrite_existing);
                measures.Of[side][name].push_back(name == "keys_during" ? SpawnDuring(side, folder.Path(), Orders)
                                                                        : Spawn(side, name, folder.Path(), Orders));
            }
            if (!measures.Has("sqlite", workload.Name)) continue;
            const TOutcome& s = measures.Of["sqlite"][workload.Name].back();
            for (const std::string& side : sides) {
                if (!measures.Has(side, workload.Name)) continue;
                const TOutcome& o = measures.Of[side][workload.Name].back();
                if (o.Stopped || s.Stopped) continue;
                if (o.Count == s.Count && o.Sum == s.Sum && o.Hash == s.Hash) continue;
                throw std::runtime_error(std::string(workload.Name) + " at " + Thousands(Orders) + " orders: " +
                                         (side == "before" ? "Ostra before" : "Ostra") + " " + Describe(o) +
                                         "; SQLite " + Describe(s));
            }
        }
        if (EnvInt("OSTRA_BENCH_KEEP", 0) != 0) {
            std::printf("(kept: %s)\n", folder.Path().c_str());
            std::filesystem::copy(folder.Path(), folder.Path() + "-kept", std::filesystem::copy_options::recursive |
                                                                               std::filesystem::copy_options::overwrite_existing);
        }
    }
    return measures;
}

// A median time in ms, or "stopped" with the CPU used by then.
std::string Ms(const TMeasures& M, const std::string& Side, const std::string& Workload, double TOutcome::*Field) {
    char text[32];
    const double ms = M.Median(Side, Workload, Field) * 1e3;
    std::snprintf(text, sizeof text, M.Stopped(Side, Workload) ? ">%.0f" : "%.1f", ms);
    return text;
}
std::string Ratio(const TMeasures& M, const std::string& Side, const std::string& Workload, double TOutcome::*Field) {
    const double o = M.Median(Side, Workload, Field), s = M.Median("sqlite", Workload, Field);
    if (M.Stopped("sqlite", Workload) || s <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, M.Stopped(Side, Workload) ? ">%.0f" : "%.2f", o / s);
    return text;
}

// A median memory figure in MiB; "-" for a workload that was stopped (its child could not tell).
std::string MiB(const TMeasures& M, const std::string& Side, const std::string& Workload, int64_t TOutcome::*Field) {
    if (M.Stopped(Side, Workload)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", M.Median(Side, Workload, Field) / 1024);
    return text;
}

void PrintTable(const TMeasures& M) {
    const bool before = M.Of.count("before") > 0;
    std::printf("\nbench_orders: %s orders, %s customers, %d parts, ids in a seeded random permutation; medians of %d "
                "run(s), every workload in a process of its own on a disk folder; SQLite %s (journal_mode=DELETE, "
                "synchronous=FULL); limit %.0f s a workload\n",
                Thousands(M.Orders).c_str(), Thousands(CustomersOf(M.Orders)).c_str(), PartCount, M.Runs,
                sqlite3_libversion(), LimitSeconds());
    std::printf("%-46s %10s %9s %6s %10s %9s %6s %8s %6s %8s %8s %6s%s\n", "workload", "Ostra cpu", "SQLite", "ratio",
                "Ostra wall", "SQLite", "ratio", "peak MiB", "anon", "file map", "SQLite", "anon",
                before ? "   before cpu  ratio   peak" : "");
    for (const TWorkload& w : Workloads) {
        if (!M.Has("ostra", w.Name) || !M.Has("sqlite", w.Name)) continue;
        std::printf("%-46s %10s %9s %6s %10s %9s %6s %8s %6s %8s %8s %6s", LabelOf(w),
                    Ms(M, "ostra", w.Name, &TOutcome::Cpu).c_str(), Ms(M, "sqlite", w.Name, &TOutcome::Cpu).c_str(),
                    Ratio(M, "ostra", w.Name, &TOutcome::Cpu).c_str(), Ms(M, "ostra", w.Name, &TOutcome::Wall).c_str(),
                    Ms(M, "sqlite", w.Name, &TOutcome::Wall).c_str(), Ratio(M, "ostra", w.Name, &TOutcome::Wall).c_str(),
                    MiB(M, "ostra", w.Name, &TOutcome::PeakKiB).c_str(), MiB(M, "ostra", w.Name, &TOutcome::AnonKiB).c_str(),
                    MiB(M, "ostra", w.Name, &TOutcome::MapKiB).c_str(), MiB(M, "sqlite", w.Name, &TOutcome::PeakKiB).c_str(),
                    MiB(M, "sqlite", w.Name, &TOutcome::AnonKiB).c_str());
        if (before && M.Has("before", w.Name))
            std::printf("   %10s %6s %6s", Ms(M, "before", w.Name, &TOutcome::Cpu).c_str(),
                        Ratio(M, "before", w.Name, &TOutcome::Cpu).c_str(), MiB(M, "before", w.Name, &TOutcome::PeakKiB).c_str());
        std::printf("\n");
    }
    std::printf("(times in ms, \">\" a workload stopped at the limit with the CPU it had used; ratio = Ostra / SQLite;\n"
                " peak = the child's peak resident memory in MiB up to the workload's end; anon = its anonymous memory\n"
                " and file map = Ostra's map of the database file resident at the workload's end%s)\n",
                before ? "; before = the build of OSTRA_BENCH_BEFORE, its ratio to SQLite's CPU" : "");
    for (const std::string& side : RunSides()) {
        if (!M.Has(side, "keys_alone") || !M.Has(side, "keys_during")) continue;
        if (M.Stopped(side, "keys_during")) {
            std::printf("keys during the open UPDATE, %s: the UPDATE did not end within the limit\n", side.c_str());
            continue;
        }
        const double alone = M.Median(side, "keys_alone", &TOutcome::Wall), during = M.Median(side, "keys_during", &TOutcome::Wall);
        std::printf("keys during the open UPDATE, %s: %.1f ms wall against %.1f alone (%.2f x)\n", side.c_str(),
                    during * 1e3, alone * 1e3, alone > 0 ? during / alone : 0.0);
    }
}

void PrintScaling(const std::vector<TMeasures>& Sizes) {
    std::printf("\nBy size: CPU microseconds per order, Ostra / SQLite, and the CPU ratio (\">\": stopped)\n%-46s",
                "workload");
    for (const TMeasures& m : Sizes) std::printf(" | %-30s", Thousands(m.Orders).c_str());
    std::printf("\n");
    for (const TWorkload& w : Workloads) {
        std::printf("%-46s", LabelOf(w));
        for (const TMeasures& m : Sizes) {
            if (!m.Has("ostra", w.Name) || !m.Has("sqlite", w.Name)) {
                std::printf(" | %-30s", "");
                continue;
            }
            const double o = m.Median("ostra", w.Name, &TOutcome::Cpu) * 1e6 / m.Orders;
            const double s = m.Median("sqlite", w.Name, &TOutcome::Cpu) * 1e6 / m.Orders;
            std::printf(" | %s%9.3f %9.3f %8s", m.Stopped("ostra", w.Name) ? ">" : " ", o, s,
                        Ratio(m, "ostra", w.Name, &TOutcome::Cpu).c_str());
        }
        std::printf("\n");
    }
}

std::vector<int> Sizes() {
    const char* text = std::getenv("OSTRA_BENCH_SIZES");
    std::stringstream list(text && *text ? text : "100000,1000000");
    std::vector<int> sizes;
    for (std::string item; std::getline(list, item, ',');)
        if (const int n = std::atoi(item.c_str()); n >= 1000) sizes.push_back(n);
    return sizes;
}

int RunDriver() {
    std::vector<TMeasures> measures;
    for (const int orders : Sizes()) {
        const int runs = std::max(measures.empty() ? EnvInt("OSTRA_BENCH_RUNS", 3) : EnvInt("OSTRA_BENCH_LARGE_RUNS", 1), 1);
        measures.push_back(Measure(orders, runs));
        PrintTable(measures.back());
        std::fflush(stdout);
    }
    if (measures.size() > 1) PrintScaling(measures);
    std::printf("results agree: row counts, sums and hashes of every workload that ended are the same on all sides\n");
    return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
    try {
        if (Argc > 6 && std::strcmp(Argv[1], "--child") == 0)
            return RunChild(Argv[2], Argv[3], Argv[4], std::atoi(Argv[5]), Argv[6]);
        return RunDriver();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_orders: FAILED: %s\n", e.what());
        return 1;
    }
}
