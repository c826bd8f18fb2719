// The statements of an order-entry report against SQLite, on a database file: customers, parts,
// orders and their lines with shuffled keys and NULLs, large enough that the joins take every
// road they have (a chain of inner joins run in another order of its tables, hashes that keep
// the fields the statement reads, a table's index searched for a few driving rows, a left join
// driven from its inner side, groups finished as their driving row ends, HAVING applied before a
// group is stored) beside right and full joins with conditions on either side in ON, SELECT *
// over a chain, a correlated subquery reading a field no hash kept and a residual condition; then
// chains of joins made at random over the same tables. Each statement's rows must be SQLite's (as
// a multiset, or in order where the statement orders them).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/orqCursorFixture.h"
#include "support/orqQueryTest.h"
#include "support/orqSQLDiffRunner.h"
#include "testsupport/TestFiles.h"
#include "host/SysUtils.h"
#include "host/db/Params.h"

namespace ostra::componentstest {
namespace {

class SQLJoinReport : public ::testing::Test {
protected:
    void SetUp() override {
        DataBase = MakeDataBase(Dir.File("orders.orq"));
        ASSERT_EQ(sqlite3_open(":memory:", &Lite), SQLITE_OK);
        for (const char* sql :
             {"CREATE TABLE Customers (ID INTEGER NOT NULL, NAME VARCHAR(12) NOT NULL, CITY VARCHAR(8), PRIMARY KEY (ID))",
              "CREATE TABLE Parts (ID INTEGER NOT NULL, NAME VARCHAR(12), PRICE FLOAT, PRIMARY KEY (ID))",
              "CREATE TABLE Orders (ID INTEGER NOT NULL, CUST INTEGER NOT NULL, ODAY INTEGER NOT NULL, NOTE VARCHAR(8), "
              "PRIMARY KEY (ID))",
              "CREATE TABLE Lines (ORDERID INTEGER NOT NULL, LNO INTEGER NOT NULL, PART INTEGER NOT NULL, QTY INTEGER "
              "NOT NULL, PRICE FLOAT NOT NULL, PRIMARY KEY (ORDERID, LNO))",
              "CREATE INDEX ixCity ON Customers (CITY)", "CREATE INDEX ixCust ON Orders (CUST)",
              "CREATE INDEX ixPart ON Lines (PART)"})
            Both(sql);
        std::mt19937 random(20261215);
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        auto shuffled = [&](int n) {
            std::vector<int> ids(static_cast<size_t>(n));
            std::iota(ids.begin(), ids.end(), 1);
            std::shuffle(ids.begin(), ids.end(), random);
            return ids;
        };
        auto orNull = [&](const Variant& Value) { return pick(8) == 0 ? Null() : Value; };
        DataBase->StartTransaction();
        for (int id : shuffled(40))
            Insert("Customers", {id, "cust " + std::to_string(pick(30)), orNull("city " + std::to_string(pick(5)))});
        for (int id : shuffled(12)) Insert("Parts", {id, "part " + std::to_string(id), orNull(pick(40) * 0.25)});
        // Orders of 45 customers (five of them missing), lines of 14 parts (two missing).
        for (int id : shuffled(1500)) {
            Insert("Orders", {id, 1 + pick(45), pick(31), orNull("n" + std::to_string(pick(9)))});
            for (int lno = 1, lines = 1 + pick(3); lno <= lines; ++lno)
                Insert("Lines", {id, lno, 1 + pick(14), 1 + pick(20), pick(400) * 0.25});
        }
        DataBase->Commit();
        Inserts.clear();
    }

    // A row into Table in both engines, through a prepared INSERT each.
    void Insert(const std::string& Table, const std::vector<Variant>& Values) {
        std::string marks, names;
        for (size_t i = 0; i < Values.size(); ++i) {
            marks += std::string(i ? ", " : "") + "?";
            names += std::string(i ? ", " : "") + ":p" + std::to_string(i);
        }
        auto& query = Inserts[Table];
        if (!query) {
            query = MakeQuery(*DataBase, "INSERT INTO " + Table + " VALUES (" + names + ")");
            query->Prepare();
        }
        std::string lite = "INSERT INTO " + Table + " VALUES (";
        for (size_t i = 0; i < Values.size(); ++i) {
            query->Params()[int(i)]->SetValue(Values[i]);
            const Variant& v = Values[i];
            lite += std::string(i ? ", " : "") +
                    (VarIsNull(v) ? std::string("NULL") : VarType(v) == varString ? "'" + v.AsString() + "'" : VarToStr(v));
        }
        query->ExecSQL();
        ASSERT_EQ(sqlite3_exec(Lite, (lite + ")").c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << lite;
    }
    void TearDown() override {
        sqlite3_close(Lite);
        DataBase.reset();
    }

    void Both(const std::string& Sql) {
        ExecSql(*DataBase, Sql);
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(Lite, Sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    }

    std::vector<std::string> Ostra(const std::string& Sql) {
        auto query = MakeQuery(*DataBase, Sql);
        query->Open();
        std::vector<std::string> rows;
        for (; !query->Eof(); query->Next()) {
            std::string row;
            for (int i = 0; i < query->Fields().Count(); ++i)
                row += (i ? "|" : "") + sqldiff::Normalised(CellText(query->Fields()[i]));
            rows.push_back(row);
        }
        return rows;
    }

    std::vector<std::string> Sqlite(const std::string& Sql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(Lite, Sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(Lite);
        std::vector<std::string> rows;
        while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                row += (i ? "|" : "") + (text == nullptr ? std::string("NULL") : sqldiff::Normalised(text));
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        return rows;
    }

    test::TempDir Dir;
    std::unique_ptr<TTestDataBase> DataBase;
    sqlite3* Lite = nullptr;
    std::map<std::string, std::unique_ptr<TOrqQuery>> Inserts;
};

struct TReportStatement {
    std::string Sql;
    std::string LiteSql;  // SQLite's text where the dialects differ (an empty SUM is 0 here)
    bool Ordered = false;
};

TEST_F(SQLJoinReport, ReportStatementsGiveSQLitesRows) {
    const TReportStatement statements[] = {
        {"SELECT C.ID, C.NAME, COUNT(*) AS N, SUM(L.QTY * L.PRICE) AS T FROM Customers C INNER JOIN Orders O ON "
         "O.CUST = C.ID INNER JOIN Lines L ON L.ORDERID = O.ID GROUP BY C.ID, C.NAME ORDER BY C.ID",
         "", true},
        {"SELECT P.ID, P.NAME, SUM(L.QTY) AS Q FROM Parts P LEFT OUTER JOIN Lines L ON L.PART = P.ID AND L.QTY > 9 "
         "GROUP BY P.ID, P.NAME ORDER BY P.ID",
         "SELECT P.ID, P.NAME, COALESCE(SUM(L.QTY), 0) AS Q FROM Parts P LEFT OUTER JOIN Lines L ON L.PART = P.ID AND "
         "L.QTY > 9 GROUP BY P.ID, P.NAME ORDER BY P.ID",
         true},
        {"SELECT C.CITY, COUNT(*) AS N, SUM(L.QTY * L.PRICE) AS T FROM Customers C, Orders O, Lines L WHERE O.CUST = "
         "C.ID AND L.ORDERID = O.ID GROUP BY C.CITY",
         "", false},
        {"SELECT O.ODAY, COUNT(*) AS N, SUM(L.QTY * L.PRICE) AS T FROM Orders O INNER JOIN Lines L ON L.ORDERID = O.ID "
         "WHERE O.ODAY BETWEEN 10 AND 13 GROUP BY O.ODAY ORDER BY O.ODAY",
         "", true},
        {"SELECT O.ID, O.ODAY, L.LNO, P.NAME, L.QTY, L.PRICE FROM Orders O INNER JOIN Lines L ON L.ORDERID = O.ID "
         "INNER JOIN Parts P ON P.ID = L.PART WHERE O.CUST = 17 ORDER BY O.ID, L.LNO",
         "", true},
        {"SELECT O.ID, O.CUST, SUM(L.QTY * L.PRICE) AS T FROM Orders O INNER JOIN Lines L ON L.ORDERID = O.ID GROUP "
         "BY O.ID, O.CUST HAVING SUM(L.QTY * L.PRICE) > 1500 ORDER BY O.ID",
         "", true},
        // Groups of the driving side of a left join with a condition on the inner side.
        {"SELECT O.ID, O.NOTE, SUM(L.QTY) FROM Orders O LEFT OUTER JOIN Lines L ON L.ORDERID = O.ID AND L.PRICE > 60 "
         "GROUP BY O.ID, O.NOTE",
         "SELECT O.ID, O.NOTE, COALESCE(SUM(L.QTY), 0) FROM Orders O LEFT OUTER JOIN Lines L ON L.ORDERID = O.ID AND "
         "L.PRICE > 60 GROUP BY O.ID, O.NOTE",
         false},
        // Outer joins with terms of either side in ON.
        {"SELECT P.ID, L.ORDERID, L.LNO FROM Lines L RIGHT OUTER JOIN Parts P ON P.ID = L.PART AND L.QTY > 15 AND "
         "P.PRICE < 5"},
        {"SELECT C.ID, O.ID FROM Customers C FULL OUTER JOIN Orders O ON O.CUST = C.ID AND O.ODAY < 3 AND C.CITY IS "
         "NOT NULL"},
        {"SELECT C.ID, O.ID, O.ODAY FROM Customers C LEFT OUTER JOIN Orders O ON O.CUST = C.ID AND C.NAME < O.NOTE"},
        // The whole of a chain's rows, its columns in the order of FROM, and a residual condition.
        {"SELECT * FROM Customers C INNER JOIN Orders O ON O.CUST = C.ID INNER JOIN Lines L ON L.ORDERID = O.ID WHERE "
         "L.QTY = 20"},
        {"SELECT C.NAME, O.ID, L.LNO, L.QTY FROM Lines L, Orders O, Customers C WHERE L.ORDERID = O.ID AND O.CUST = "
         "C.ID AND (L.QTY > 18 OR C.CITY IS NULL)"},
        // A subquery reads a field of an outer table that the statement's own columns do not.
        {"SELECT O.ID, L.LNO FROM Lines L INNER JOIN Orders O ON O.ID = L.ORDERID WHERE L.QTY > 16 AND EXISTS (SELECT "
         "1 FROM Parts P WHERE P.ID = L.PART AND P.PRICE * 4 > O.ODAY)"},
    };
    for (const TReportStatement& s : statements) {
        SCOPED_TRACE(s.Sql);
        std::vector<std::string> ostra = Ostra(s.Sql), lite = Sqlite(s.LiteSql.empty() ? s.Sql : s.LiteSql);
        if (!s.Ordered) {
            std::sort(ostra.begin(), ostra.end());
            std::sort(lite.begin(), lite.end());
        }
        EXPECT_FALSE(lite.empty());
        EXPECT_EQ(ostra, lite);
    }
}

// Groups of a table's own rows (grouped by its unique key) come in that table's key order without
// an ORDER BY, whether its rows are walked in storage order, which differs here (keys inserted
// shuffled, rows deleted and their places taken by new ones), or, past the rows a walk in
// storage order may hold (a small result memory budget), in key order.
TEST_F(SQLJoinReport, GroupsOfADrivingTableComeInItsKeyOrder) {
    Both("DELETE FROM Lines WHERE ORDERID IN (SELECT ID FROM Orders WHERE CUST IN (3, 10, 17, 24, 31, 38))");
    Both("DELETE FROM Orders WHERE CUST IN (3, 10, 17, 24, 31, 38)");
    for (int k = 0; k < 200; ++k) {
        const std::string id = std::to_string(1501 + k * 37 % 200);
        Both("INSERT INTO Orders VALUES (" + id + ", " + std::to_string(k % 45) + ", " + std::to_string(k % 31) +
             ", NULL)");
        Both("INSERT INTO Lines VALUES (" + id + ", 1, " + std::to_string(1 + k % 14) + ", " +
             std::to_string(1 + k % 20) + ", " + std::to_string(k % 400) + ".25)");
    }
    const TReportStatement statements[] = {
        {"SELECT O.ID, O.CUST, COUNT(*), SUM(L.QTY * L.PRICE) FROM Orders O INNER JOIN Lines L ON L.ORDERID = O.ID "
         "GROUP BY O.ID, O.CUST",
         " ORDER BY O.ID"},
        {"SELECT O.ID, O.CUST, SUM(L.QTY) FROM Orders O INNER JOIN Lines L ON L.ORDERID = O.ID GROUP BY O.ID, O.CUST "
         "HAVING SUM(L.QTY) > 25",
         " ORDER BY O.ID"},
        {"SELECT O.ID, O.NOTE, COUNT(L.QTY) FROM Orders O LEFT OUTER JOIN Lines L ON L.ORDERID = O.ID AND "
         "L.PRICE > 60 GROUP BY O.ID, O.NOTE",
         " ORDER BY O.ID"},
        // A key of two fields: the walk in storage order finds each row's place by listing the index.
        {"SELECT L.ORDERID, L.LNO, COUNT(*), MAX(P.NAME) FROM Lines L INNER JOIN Parts P ON P.ID = L.PART GROUP BY "
         "L.ORDERID, L.LNO HAVING COUNT(*) > 0",
         " ORDER BY L.ORDERID, L.LNO"},
    };
    for (const char* bytes : {static_cast<const char*>(nullptr), "4096"}) {
        SCOPED_TRACE(std::string("result memory budget ") + (bytes ? bytes : "as built"));
        TResultBudget budget(bytes);
        for (const TReportStatement& s : statements) {
            SCOPED_TRACE(s.Sql);
            const std::vector<std::string> lite = Sqlite(s.Sql + s.LiteSql);
            EXPECT_GT(lite.size(), 100u);
            EXPECT_EQ(Ostra(s.Sql), lite);
        }
    }
}

// A table of a few rows beside the large ones is hashed from its index's list of records instead
// of a walk that finds its blocks in the whole file's page map: the same rows, a row deleted
// from it or changed included.
TEST_F(SQLJoinReport, ASmallTableBesideLargeOnesJoinsAllItsRows) {
    Both("CREATE TABLE Units (ID INTEGER NOT NULL, NAME VARCHAR(8), PRIMARY KEY (ID))");
    for (int id = 1; id <= 5; ++id) Both("INSERT INTO Units VALUES (" + std::to_string(id * 3) + ", 'unit " + std::to_string(id) + "')");
    Both("DELETE FROM Units WHERE ID = 6");
    Both("UPDATE Units SET NAME = 'changed' WHERE ID = 12");
    for (const std::string& sql :
         {std::string("SELECT U.ID, U.NAME, COUNT(*), SUM(L.QTY) FROM Lines L INNER JOIN Units U ON U.ID = L.QTY "
                      "GROUP BY U.ID, U.NAME"),
          std::string("SELECT L.ORDERID, L.LNO, U.NAME FROM Lines L, Units U WHERE L.QTY = U.ID AND L.PRICE > 50")}) {
        SCOPED_TRACE(sql);
        std::vector<std::string> ostra = Ostra(sql), lite = Sqlite(sql);
        std::sort(ostra.begin(), ostra.end());
        std::sort(lite.begin(), lite.end());
        EXPECT_FALSE(lite.empty());
        EXPECT_EQ(ostra, lite);
    }
}

// Joins made at random over the same tables: chains of two to four tables, each brought in
// INNER, LEFT or RIGHT on a key equality (sometimes with a second equality), with terms beside
// it in ON on the new table, on an earlier one or over both; or the same chain as a comma list
// with its conditions in WHERE; a WHERE that may ask for a left join's missing rows; plain
// columns, or groups with aggregates and HAVING. Each statement must give SQLite's rows.
TEST_F(SQLJoinReport, RandomJoinsGiveSQLitesRows) {
    struct TTable {
        const char* Name;
        const char* Alias;
        std::vector<std::string> Numbers, Others;  // its columns: numbers, then texts
    };
    const std::vector<TTable> tables = {
        {"Customers", "C", {"C.ID"}, {"C.NAME", "C.CITY"}},
        {"Orders", "O", {"O.ID", "O.CUST", "O.ODAY"}, {"O.NOTE"}},
        {"Lines", "L", {"L.ORDERID", "L.LNO", "L.PART", "L.QTY", "L.PRICE"}, {}},
        {"Parts", "P", {"P.ID", "P.PRICE"}, {"P.NAME"}},
    };
    // Equalities between two tables, the second column each time a key of its table.
    struct TEdge {
        size_t From, To;
        std::string Equality;
    };
    const std::vector<TEdge> edges = {
        {1, 0, "O.CUST = C.ID"}, {2, 1, "L.ORDERID = O.ID"}, {2, 3, "L.PART = P.ID"},
        {2, 0, "L.QTY = C.ID"},  {1, 3, "O.ODAY = P.ID"},    {2, 3, "L.LNO = P.ID"},
    };
    std::mt19937 random(93);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    auto any = [&](const std::vector<std::string>& List) { return List[random() % List.size()]; };
    const auto n = [](int Value) { return std::to_string(Value); };
    // A condition on one table's own columns.
    auto own = [&](size_t Table) -> std::string {
        switch (Table) {
            case 0: return any({"C.ID < " + n(pick(40)), "C.ID = " + n(1 + pick(45)), "C.CITY IS NULL",
                                "C.CITY = 'city " + n(pick(5)) + "'", "C.NAME <> 'cust " + n(pick(30)) + "'"});
            case 1: return any({"O.ODAY < " + n(pick(31)), "O.ODAY BETWEEN " + n(pick(20)) + " AND " + n(10 + pick(20)),
                                "O.NOTE IS NULL", "O.CUST = " + n(1 + pick(45)), "O.ID < " + n(pick(1500))});
            case 2: return any({"L.QTY > " + n(pick(20)), "L.PRICE < " + n(pick(100)), "L.LNO = 1",
                                "L.PART = " + n(1 + pick(14)), "L.ORDERID IN (" + n(1 + pick(1500)) + ", " +
                                                                   n(1 + pick(1500)) + ")"});
            default: return any({"P.PRICE IS NULL", "P.PRICE > " + n(pick(10)), "P.ID < " + n(pick(14))});
        }
    };
    int failures = 0;
    for (int round = 0; round < 80 && failures < 3; ++round) {
        // The chain: a first table, then tables joined to one already in it.
        std::vector<size_t> chain = {size_t(pick(4))};
        std::vector<std::string> ons;
        const size_t length = 2 + size_t(pick(3));
        auto inChain = [&](size_t t) { return std::find(chain.begin(), chain.end(), t) != chain.end(); };
        while (chain.size() < length) {
            std::vector<const TEdge*> joining;
            for (const TEdge& e : edges)
                if (inChain(e.From) != inChain(e.To)) joining.push_back(&e);
            const TEdge& edge = *joining[random() % joining.size()];
            const size_t added = inChain(edge.From) ? edge.To : edge.From;
            const size_t partner = added == edge.From ? edge.To : edge.From;
            std::string on = edge.Equality;
            chain.push_back(added);
            for (const TEdge& e : edges)
                if (&e != &edge && inChain(e.From) && inChain(e.To) && (e.From == added || e.To == added) && pick(3) == 0)
                    on += " AND " + e.Equality;
            for (int terms = pick(3); terms > 0; --terms) {
                const std::string cross = any(tables[added].Numbers) + (pick(2) ? " < " : " <> ") +
                                          any(tables[partner].Numbers);
                const std::string term = any({own(added), own(chain[size_t(pick(int(chain.size()) - 1))]), cross});
                on += " AND " + (pick(4) ? term : "(" + term + " OR " + own(added) + ")");
            }
            ons.push_back(on);
        }
        const bool commas = pick(5) == 0;
        std::string from = std::string(tables[chain[0]].Name) + " " + tables[chain[0]].Alias, where;
        for (size_t i = 1; i < chain.size(); ++i) {
            const std::string table = std::string(tables[chain[i]].Name) + " " + tables[chain[i]].Alias;
            if (commas) {
                from += ", " + table;
                where += (where.empty() ? "" : " AND ") + ons[i - 1];
            } else {
                // RIGHT onto the first table or onto the join of those before it.
                const int type = pick(20);
                from += std::string(type < 9 ? " INNER" : type < 17 ? " LEFT OUTER" : " RIGHT OUTER") + " JOIN " + table +
                        " ON " + ons[i - 1];
            }
        }
        for (int terms = pick(3); terms > 0; --terms) {
            const size_t t = chain[size_t(pick(int(chain.size())))];
            const std::string term = pick(4) ? own(t) : tables[t].Numbers[0] + " IS NULL";
            where += (where.empty() ? "" : " AND ") + term;
        }
        std::vector<std::string> columns;
        for (size_t t : chain) {
            columns.insert(columns.end(), tables[t].Numbers.begin(), tables[t].Numbers.end());
            columns.insert(columns.end(), tables[t].Others.begin(), tables[t].Others.end());
        }
        std::shuffle(columns.begin(), columns.end(), random);
        std::string select, liteSelect, tail, liteTail;
        if (pick(2)) {
            for (int i = 0, count = 2 + pick(3); i < count; ++i) select += (i ? ", " : "") + columns[size_t(i)];
            liteSelect = select;
        } else {
            // Grouped by the first table's key (a group per driving row) or by any columns.
            std::vector<std::string> groups = {columns[0]};
            if (pick(2)) groups = {tables[chain[0]].Numbers[0]};
            if (pick(2)) groups.push_back(columns[1] == groups[0] ? columns[2] : columns[1]);
            for (const std::string& g : groups) {
                select += (select.empty() ? "" : ", ") + g;
                tail += (tail.empty() ? " GROUP BY " : ", ") + g;
            }
            liteSelect = select;
            liteTail = tail;
            // An aggregate over no values is 0 here and NULL in SQLite.
            std::vector<std::pair<std::string, std::string>> aggregates = {{"COUNT(*)", "COUNT(*)"}};
            for (int i = pick(3); i >= 0; --i) {
                std::vector<std::string> numbers;
                for (size_t t : chain) numbers.insert(numbers.end(), tables[t].Numbers.begin(), tables[t].Numbers.end());
                const std::string over = inChain(2) && pick(3) == 0 ? "L.QTY * L.PRICE" : any(numbers);
                const std::string function = any({"SUM", "MIN", "MAX", "COUNT"});
                const std::string text = function + "(" + over + ")";
                aggregates.push_back({text, function == "COUNT" ? text : "COALESCE(" + text + ", 0)"});
            }
            for (const auto& [text, lite] : aggregates) {
                select += ", " + text;
                liteSelect += ", " + lite;
            }
            if (pick(3) == 0) {
                const auto& [text, lite] = aggregates[random() % aggregates.size()];
                const std::string bound = std::string(pick(2) ? " > " : " < ") + n(pick(4) * pick(40));
                tail += " HAVING " + text + bound;
                liteTail += " HAVING " + lite + bound;
            }
        }
        const std::string body = " FROM " + from + (where.empty() ? "" : " WHERE " + where);
        const std::string sql = "SELECT " + select + body + tail;
        SCOPED_TRACE(sql);
        std::vector<std::string> ostra, lite = Sqlite("SELECT " + liteSelect + body + liteTail);
        try {
            ostra = Ostra(sql);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "refused: " << error.what();
            ++failures;
            continue;
        }
        std::sort(ostra.begin(), ostra.end());
        std::sort(lite.begin(), lite.end());
        EXPECT_EQ(ostra, lite);
        failures += ostra != lite;
    }
}

}  // namespace
}  // namespace ostra::componentstest
