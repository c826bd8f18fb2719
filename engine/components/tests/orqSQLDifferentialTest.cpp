// The query component against SQLite on the same rows.
//
// The generated statements (support/orqSQLDiffGenerator.h: joins, subqueries, grouping,
// aggregates, UNION, string functions, dates and writes over three small tables with NULLs and
// duplicates) run on both engines; their answers, rows affected and tables afterwards must
// agree, and Ostra may refuse only what SQLite refuses too or what the table of documented
// differences lists (support/orqSQLDialectDifferences.h). Some run in application transactions
// that are rolled back, after which every table must be as before. A disagreement is reported
// reduced to a small reproducer (support/orqSQLDiffRunner.h). OSTRA_SQL_DIFF_SEED runs a seed of
// its own and OSTRA_SQL_DIFF_QUERIES sets how many statements it runs (`make stress` runs it
// long in parallel processes, tools/sql-diff.sh).
//
// Beside them, over two tables A and B of generated rows: SELECTs of shapes that once gave
// wrong rows, prepared statements opened again and again with new values, and constants that
// the compared column's type cannot hold. There the dialects' differences are kept out as
// follows:
//   - aggregates over no values are 0 here where SQLite gives NULL: SQLite's side reads
//     COALESCE(..., 0);
//   - numbers are compared as numbers (an integral float prints as "3" here, "3.0" there);
//   - A.P holds texts of "a", "b", "%", "_" and "!" for LIKE ... ESCAPE '!' and is only matched;
//   - the integer column A.K (indexed) meets fractions and numbers beyond its 32-bit range, and
//     the text column A.S texts longer than the column holds, which both dialects compare as
//     they stand.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>

#include "engine/components/orqTable.h"
#include "engine/storage/orqErrors.h"
#include "support/orqCursorFixture.h"
#include "support/orqQueryTest.h"
#include "support/orqSQLDiffRunner.h"
#include "testsupport/TestFiles.h"

namespace ostra::componentstest {
namespace {

using Rows = std::vector<std::string>;

std::string Row(const std::vector<std::string>& Cells) {
    std::string row;
    for (size_t i = 0; i < Cells.size(); ++i) row += (i ? "|" : "") + sqldiff::Normalised(Cells[i]);
    return row;
}

// The generated tables in both engines and the statement generator.
class SQLDifferential : public ::testing::Test {
protected:
    void SetUp() override {
        DataBase = MakeDataBase("");
        ASSERT_EQ(sqlite3_open(":memory:", &Lite), SQLITE_OK);
    }
    void TearDown() override {
        sqlite3_close(Lite);
        DataBase.reset();
    }

    // Runs Sql in both engines (OstraSql in Ostra when given).
    void Both(const std::string& Sql, const std::string& OstraSql = "") {
        ExecSql(*DataBase, OstraSql.empty() ? Sql : OstraSql);
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(Lite, Sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    }

    std::string Value(std::mt19937& Random, int NullPercent, const std::function<std::string()>& Make) {
        return int(Random() % 100) < NullPercent ? "NULL" : Make();
    }

    // A(ID, K, S, F, P) and B(ID, A_ID, V): small value ranges so that conditions, joins and
    // groups meet many rows; some NULLs in every column but the keys.
    void Fill(std::mt19937& Random, int RowsA, int RowsB) {
        // The tables are in-memory ones in Ostra's "MEMORY" database. A's indexes on K and P are
        // made with the table (an in-memory table takes no CREATE INDEX).
        CreateTable(*DataBase, "A",
                    {{"ID", ftInteger}, {"K", ftInteger}, {"S", ftString, 6}, {"F", ftFloat}, {"P", ftString, 6}},
                    {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}, {"ixK", "K", {}}, {"ixP", "P", {}}}, true);
        ASSERT_EQ(sqlite3_exec(Lite,
                               "CREATE TABLE A (ID INTEGER, K INTEGER, S VARCHAR(6), F FLOAT, P VARCHAR(6), "
                               "PRIMARY KEY (ID)); CREATE INDEX ixK ON A (K); CREATE INDEX ixP ON A (P)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        const std::string b = "B (ID INTEGER, A_ID INTEGER, V INTEGER, PRIMARY KEY (ID))";
        Both("CREATE TABLE " + b, "CREATE TABLE TEMPORARY " + b);
        auto pattern = [&] {
            std::string s;
            const int length = 1 + int(Random() % 4);
            for (int i = 0; i < length; ++i) s += "ab%_!"[Random() % 5];
            return "'" + s + "'";
        };
        auto text = [&] {
            std::string s;
            const int length = 1 + int(Random() % 3);
            for (int i = 0; i < length; ++i) s += char('a' + Random() % 4);
            return "'" + s + "'";
        };
        for (int id = 1; id <= RowsA; ++id)
            Both("INSERT INTO A VALUES (" + std::to_string(id) + ", " +
                 Value(Random, 10, [&] { return std::to_string(int(Random() % 8)); }) + ", " +
                 Value(Random, 10, text) + ", " +
                 Value(Random, 10, [&] { return std::to_string(int(Random() % 40) * 0.25); }) + ", " +
                 Value(Random, 10, pattern) + ")");
        for (int id = 1; id <= RowsB; ++id)
            Both("INSERT INTO B VALUES (" + std::to_string(id) + ", " +
                 Value(Random, 10, [&] { return std::to_string(1 + int(Random() % (RowsA + 5))); }) + ", " +
                 Value(Random, 10, [&] { return std::to_string(int(Random() % 50) - 10); }) + ")");
    }

    // "[NOT] LIKE 'pattern' ESCAPE '!'" (sometimes without ESCAPE) over the texts of A.P: "!"
    // makes the "%", "_" or "!" after it literal; the pattern often starts with a fixed text.
    static std::string LikePattern(std::mt19937& Random) {
        const bool escape = Random() % 4 != 0;
        const char* elements[] = {"a", "b", "%", "_", "!%", "!_", "!!"};
        std::string pattern;
        for (int i = 0, n = 1 + int(Random() % 4); i < n; ++i) pattern += elements[Random() % (escape ? 7 : 4)];
        return std::string(Random() % 5 ? "LIKE '" : "NOT LIKE '") + pattern + "'" + (escape ? " ESCAPE '!'" : "");
    }

    struct TStatement {
        std::string Sql;
        std::string LiteSql;  // SQLite's text when it differs
        bool Ordered = false;
    };

    // The rows of an open query, from its current row on.
    static Rows Read(TOrqQuery& Query) {
        Rows rows;
        for (; !Query.Eof(); Query.Next()) {
            std::vector<std::string> cells;
            for (int i = 0; i < Query.Fields().Count(); ++i) cells.push_back(CellText(Query.Fields()[i]));
            rows.push_back(Row(cells));
        }
        return rows;
    }
    // The rows a prepared SQLite statement steps through.
    static Rows Read(sqlite3_stmt* Statement) {
        Rows rows;
        while (sqlite3_step(Statement) == SQLITE_ROW) {
            std::vector<std::string> cells;
            for (int i = 0; i < sqlite3_column_count(Statement); ++i) {
                const auto* text = sqlite3_column_text(Statement, i);
                cells.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            rows.push_back(Row(cells));
        }
        return rows;
    }

    Rows Ostra(const std::string& Sql) {
        auto query = MakeQuery(*DataBase, Sql);
        query->Open();
        return Read(*query);
    }

    Rows Sqlite(const std::string& Sql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(Lite, Sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(Lite);
        Rows rows = Read(statement);
        sqlite3_finalize(statement);
        return rows;
    }

    // A statement with parameters :p1 and :p2, and a maker of their values (one Variant each;
    // SQLite binds integers and texts alike).
    struct TParameterised {
        std::string Sql;
        std::function<std::vector<Variant>(std::mt19937&)> Values;
    };

    // Prepares each statement once in both engines and opens it Rounds times with new values
    // (set after Prepare and between opens); false after the first difference.
    bool RunPrepared(uint32_t Seed, int Rounds) {
        std::mt19937 random(Seed);
        auto number = [](std::mt19937& R, int Range) { return Variant(int(R() % Range)); };
        const TParameterised statements[] = {
            {"SELECT a.ID FROM A a WHERE a.K = :p1", [&](std::mt19937& R) { return std::vector<Variant>{number(R, 9)}; }},
            // Float parameters against the indexed integer column: fractions, a number beyond
            // its range.
            {"SELECT a.ID FROM A a WHERE a.K <= :p1 OR a.K > :p2",
             [&](std::mt19937& R) {
                 return std::vector<Variant>{Variant(int(R() % 9) - 0.5), Variant(R() % 3 ? 6.5 : 3e10)};
             }},
            {"SELECT a.ID, a.S FROM A a WHERE a.K >= :p1 AND a.ID < :p2",
             [&](std::mt19937& R) { return std::vector<Variant>{number(R, 8), number(R, 45)}; }},
            // Computed columns and an order over one table: the plan and its result columns
            // are kept from open to open.
            {"SELECT a.ID, a.K * 3 + a.ID AS KK, a.S FROM A a WHERE a.K < :p1 AND a.ID > :p2 ORDER BY a.S, a.ID",
             [&](std::mt19937& R) { return std::vector<Variant>{number(R, 10), number(R, 45)}; }},
            {"SELECT a.ID FROM A a WHERE a.P LIKE :p1 ESCAPE '!'",
             [&](std::mt19937& R) {
                 const std::string like = LikePattern(R);
                 const size_t open = like.find('\'');
                 return std::vector<Variant>{Variant(like.substr(open + 1, like.find('\'', open + 1) - open - 1))};
             }},
            {"SELECT a.K, COUNT(*) FROM A a WHERE a.ID BETWEEN :p1 AND :p2 GROUP BY a.K",
             [&](std::mt19937& R) {
                 const int low = int(R() % 40);
                 return std::vector<Variant>{Variant(low), Variant(low + int(R() % 15))};
             }},
            {"SELECT a.ID, b.ID FROM A a JOIN B b ON b.A_ID = a.ID WHERE b.V > :p1 AND a.S <> :p2",
             [&](std::mt19937& R) {
                 return std::vector<Variant>{Variant(int(R() % 50) - 10), Variant(std::string(1, char('a' + R() % 4)))};
             }},
        };
        for (const TParameterised& statement : statements) {
            auto query = MakeQuery(*DataBase, statement.Sql);
            query->Prepare();
            sqlite3_stmt* lite = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(Lite, statement.Sql.c_str(), -1, &lite, nullptr), SQLITE_OK);
            bool same = true;
            for (int round = 0; round < Rounds && same; ++round) {
                const std::vector<Variant> values = statement.Values(random);
                std::string shown;
                sqlite3_reset(lite);
                for (size_t i = 0; i < values.size(); ++i) {
                    const std::string name = ":p" + std::to_string(i + 1);
                    const int at = sqlite3_bind_parameter_index(lite, name.c_str());
                    if (VarType(values[i]) == varString) {
                        query->ParamByName(name.substr(1))->SetAsString(values[i].AsString());
                        sqlite3_bind_text(lite, at, values[i].AsString().c_str(), -1, SQLITE_TRANSIENT);
                    } else if (VarType(values[i]) == varDouble) {
                        query->ParamByName(name.substr(1))->SetAsFloat(values[i].AsDouble());
                        sqlite3_bind_double(lite, at, values[i].AsDouble());
                    } else {
                        query->ParamByName(name.substr(1))->SetAsInteger(values[i].AsInteger());
                        sqlite3_bind_int(lite, at, values[i].AsInteger());
                    }
                    shown += " " + name + "=" + VarToStr(values[i]);
                }
                query->Close();
                query->Open();
                Rows ostra = Read(*query);
                Rows rows = Read(lite);
                std::sort(ostra.begin(), ostra.end());
                std::sort(rows.begin(), rows.end());
                same = ostra == rows;
                if (!same)
                    ADD_FAILURE() << "seed " << Seed << ", open " << round + 1 << ": " << statement.Sql << shown
                                  << "\n  Ostra: " << ostra.size() << " rows, SQLite: " << rows.size() << " rows";
            }
            sqlite3_finalize(lite);
            if (!same) return false;
        }
        return true;
    }

    // Runs Statement in both engines; false, with a failure that begins with Context, when they
    // differ or Ostra raises.
    bool Same(const TStatement& Statement, const std::string& Context) {
        Rows ostra;
        try {
            ostra = Ostra(Statement.Sql);
        } catch (const std::exception& e) {
            ADD_FAILURE() << Context << Statement.Sql << "\n  " << e.what();
            return false;
        }
        Rows lite = Sqlite(Statement.LiteSql.empty() ? Statement.Sql : Statement.LiteSql);
        if (!Statement.Ordered) {
            std::sort(ostra.begin(), ostra.end());
            std::sort(lite.begin(), lite.end());
        }
        if (ostra == lite) return true;
        std::string a, b;
        for (const auto& r : ostra) a += "\n    " + r;
        for (const auto& r : lite) b += "\n    " + r;
        ADD_FAILURE() << Context << Statement.Sql << "\n  Ostra:" << a << "\n  SQLite:" << b;
        return false;
    }

    std::unique_ptr<TTestDataBase> DataBase;
    sqlite3* Lite = nullptr;
};

long StatementsPerSeed(long Default) {
    const char* text = std::getenv("OSTRA_SQL_DIFF_QUERIES");
    return text && std::atol(text) > 0 ? std::atol(text) : Default;
}

// Runs the generated statements of Seed; each disagreement (at most five) fails the test with
// its reproducer. With a TransactionFolder every third set of rows lies there, its statements
// in application transactions that are rolled back.
sqldiff::TStatistics RunGenerated(uint32_t Seed, long Count, const std::string& Folder = "",
                                  long MaxDisagreements = 5, const std::string& TransactionFolder = "") {
    return sqldiff::RunSeed(
        Seed, Count, [](const std::string& Report) { ADD_FAILURE() << Report; }, Folder, MaxDisagreements,
        TransactionFolder);
}

TEST(SQLDifferentialGenerated, FixedSeeds) {
    sqldiff::TStatistics statistics;
    for (uint32_t seed : {20261211u, 20261214u, 20261215u})
        statistics.Add(RunGenerated(seed, StatementsPerSeed(700)));
    std::cout << statistics.Summary() << "\n";
}

// Disagreements the generated statements found, reduced, once fixed: each case's rows (added to
// the empty tables), its statement (and SQLite's text of it when that differs) and the result
// columns whose order its ORDER BY fixes; where SQLite errs, the rows worked out by hand.
TEST(SQLDifferentialGenerated, FixedCases) {
    struct TCase {
        std::vector<std::string> Rows;
        std::string Sql, Lite = {};
        std::vector<std::pair<size_t, bool>> Order = {};
        std::string Target = {};   // a write's table
        std::string Refusal = {};  // Ostra's message where it must refuse (SQLite answers)
        std::vector<std::string> Expected = {};  // the rows worked out by hand where SQLite errs
    };
    const std::vector<TCase> cases = {
        // A column ordered twice: the second direction turned the first key's.
        {{"INSERT INTO T2 VALUES (1, 1, 1, 'a', NULL)", "INSERT INTO T2 VALUES (3, 1, 1, 'a', NULL)", "INSERT INTO T2 VALUES (2, 1, 1, 'a', NULL)"},
         "SELECT ID - 3, C FROM T2 ORDER BY 1, 1 DESC", "", {{0, false}}},
        // The count of a text column was typed as a text: arithmetic on it was refused.
        {{"INSERT INTO T2 VALUES (1, 1, 1, 'a', NULL)", "INSERT INTO T2 VALUES (2, 1, 1, NULL, NULL)"},
         "SELECT COUNT(S) + 2, COUNT(DISTINCT S) * 3 FROM T2"},
        // A table and an aliased copy of it: the table's name in GROUP BY, ORDER BY and HAVING
        // meant the aliased copy's column.
        {{"INSERT INTO T2 VALUES (1, 1, 2, 'a', NULL)", "INSERT INTO T2 VALUES (2, 1, 1, 'b', NULL)", "INSERT INTO T2 VALUES (3, 1, 1, 'c', NULL)"},
         "SELECT q0.ID AS G1, T2.ID AS G2, MIN(q0.S) FROM T2 JOIN T2 q0 ON q0.C = T2.ID GROUP BY q0.ID, T2.ID "
         "ORDER BY T2.ID DESC, 1",
         "SELECT q0.ID AS G1, T2.ID AS G2, COALESCE(MIN(q0.S), '') FROM T2 JOIN T2 q0 ON q0.C = T2.ID "
         "GROUP BY q0.ID, T2.ID ORDER BY T2.ID DESC, 1",
         {{1, true}, {0, false}}},
        {{"INSERT INTO T2 VALUES (1, 1, 2, 'a', NULL)", "INSERT INTO T2 VALUES (2, 1, 1, 'b', NULL)"},
         "SELECT q0.ID, T2.ID FROM T2 JOIN T2 q0 ON q0.C = T2.ID ORDER BY T2.ID", "", {{1, false}}},
        // HAVING read a qualified column as the first result column of its name.
        {{"INSERT INTO T2 VALUES (1, 1, 2, 'a', NULL)", "INSERT INTO T2 VALUES (2, 2, 1, 'b', NULL)"},
         "SELECT x.ID, y.ID, x.S, y.S FROM T2 x, T2 y GROUP BY x.ID, y.ID, x.S, y.S HAVING y.ID = 2 AND y.S = 'b'"},
        // A literal's column is named by its text: ORDER BY A and GROUP BY A meant the literal 'a'
        // (grouped by a column, the literal beside it is refused as any ungrouped column is).
        {{"INSERT INTO T2 VALUES (1, 3, 2, 'a', NULL)", "INSERT INTO T2 VALUES (2, 0, 1, 'b', NULL)", "INSERT INTO T2 VALUES (3, 1, 1, 'b', NULL)"},
         "SELECT 'a', A FROM T2 ORDER BY A DESC", "", {{1, true}}},
        {{"INSERT INTO T2 VALUES (1, 3, 2, 'a', NULL)", "INSERT INTO T2 VALUES (2, 0, 1, 'b', NULL)"},
         "SELECT 'a' FROM T2 GROUP BY A", "", {}, "", "Group By column not found"},
        {{"INSERT INTO T2 VALUES (1, 3, 2, 'a', NULL)"}, "SELECT 'a' AS C2 FROM T2 ORDER BY A", "", {}, "",
         "Order by column not found"},
        {{"INSERT INTO T2 VALUES (1, 3, 2, 'a', NULL)", "INSERT INTO T2 VALUES (2, 0, 1, 'b', NULL)"},
         "SELECT 'a', A FROM T2 GROUP BY A HAVING A > 0", "", {}, "", "Output column must be specified in Group By clause"},
        // A number compared with a text where the statement's text gives no types (a column of
        // the enclosing query, an ON condition) raised EVariantError.
        {{"INSERT INTO T2 VALUES (1, 3, 2, 'a', NULL)", "INSERT INTO T3 VALUES (1, 1, 'a', 1)"},
         "SELECT ID FROM T2 WHERE EXISTS (SELECT 1 FROM T3 WHERE T2.A < 'bb')", "", {}, "",
         "Expression data types do not match: 3 and 'bb'"},
        {{"INSERT INTO T2 VALUES (1, 3, 2, 'a', NULL)", "INSERT INTO T3 VALUES (1, 1, 'a', 1)"},
         "SELECT T2.ID FROM T2 JOIN T3 ON T3.F > 'bb'", "", {}, "", "Expression data types do not match"},
        // A date beside a text where the statement's text gives the comparison no types (an ON
        // condition, HAVING, a column of an enclosing query): the text reads as a date, as a
        // typed comparison reads it. These were refused ("Expression data types do not match"),
        // and a text selected into a date column was refused too.
        {{"INSERT INTO T1 VALUES (1, 0, 3, 'a', 2.5, 'a')", "INSERT INTO T2 VALUES (1, 1, 1, 'a', '2021-07-04')",
          "INSERT INTO T3 VALUES (1, 1, 'a', 1)"},
         "SELECT q0.A, q1.K FROM T1 q0 LEFT JOIN T2 ON T2.A = q0.ID JOIN T3 q1 ON T2.D > '2020-01-10'"},
        {{"INSERT INTO T2 VALUES (1, 1, 1, 'a', '2019-12-31')", "INSERT INTO T2 VALUES (2, 1, 2, 'a', '2021-07-04')"},
         "SELECT MIN(T2.C), T2.D FROM T2 GROUP BY T2.D HAVING T2.D <= '2020-07-04'"},
        {{"INSERT INTO T2 VALUES (1, 1, 1, 'a', '2020-01-20')", "INSERT INTO T2 VALUES (2, 1, 2, 'a', '2021-07-04')",
          "INSERT INTO T3 VALUES (1, 1, 'a', 1)"},
         "SELECT q0.ID FROM T2 q0 WHERE EXISTS (SELECT 1 FROM T3 WHERE q0.D BETWEEN '2020-01-15' AND '2021-01-01')"},
        {{"INSERT INTO T3 VALUES (1, 1, 'a', 1)", "INSERT INTO T3 VALUES (2, NULL, 'b', 1)"},
         "INSERT INTO T2 SELECT K, A, A, S, '2020-01-15' FROM T3", "", {}, "T2"},
        // The FROM of EXTRACT or SUBSTRING in the select list ended the list for the scanner: a
        // COUNT(DISTINCT x) after it read DISTINCT as a column name ("Field not found").
        {{"INSERT INTO T2 VALUES (1, 1, 1, 'ab', '2020-03-04')", "INSERT INTO T2 VALUES (2, 1, 1, 'ab', '2021-05-04')"},
         "SELECT SUM(EXTRACT(MONTH FROM D)), COUNT(DISTINCT S), MAX(SUBSTRING(S FROM 2)), COUNT(DISTINCT A) FROM T2",
         "SELECT SUM(CAST(strftime('%m', D) AS INTEGER)), COUNT(DISTINCT S), MAX(substr(S, 2)), COUNT(DISTINCT A) "
         "FROM T2"},
        // A comparison of two constants in an ON before a RIGHT JOIN: no row of the inner join,
        // and every row of T3 kept with NULLs (SQLite 3.40 loses them).
        {{"INSERT INTO T1 VALUES (1, 0, 3, 'a', 2.5, 'a')", "INSERT INTO T2 VALUES (1, 1, 1, 'a', NULL)",
          "INSERT INTO T3 VALUES (1, 1, 'a', 1)", "INSERT INTO T3 VALUES (2, 5, 'b', 1)"},
         "SELECT q0.ID, T2.ID, q1.K FROM T1 q0 JOIN T2 ON 5 <= 0 RIGHT JOIN T3 q1 ON q1.A = T2.A",
         "", {}, "", "", {"NULL|NULL|1", "NULL|NULL|2"}},
        {{"INSERT INTO T2 VALUES (5, 3, 2, 'c', '2020-01-05')"},
         "SELECT q1.S FROM T1 q0 JOIN T3 q1 ON 1 BETWEEN 1 AND 0 RIGHT JOIN T2 q2 ON q2.C = q1.A", "", {}, "", "", {"NULL"}},
        {{"INSERT INTO T1 VALUES (6, 4, 3, 'bb', 2.5, 'b')"},
         "SELECT q0.A FROM T2 JOIN T1 q0 ON 'ababab' NOT LIKE '%b' FULL JOIN T1 q1 ON q1.B = q0.A", "", {}, "", "", {"NULL"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        sqldiff::TEngines engines(sqldiff::TWorld{});
        for (const std::string& row : c.Rows) engines.Both(row);
        sqldiff::TPlan plan = sqldiff::MakePlan(c.Sql, c.Lite, c.Target);
        plan.Order = c.Order;
        sqldiff::TOutcome ostra, lite;
        const sqldiff::TVerdict verdict = engines.Run(plan, &ostra, &lite);
        if (!c.Expected.empty()) {
            std::vector<std::string> rows;
            for (const auto& row : ostra.Rows) {
                std::string text;
                for (size_t i = 0; i < row.size(); ++i) text += (i ? "|" : "") + row[i];
                rows.push_back(text);
            }
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, c.Expected) << ostra.Error;
        } else if (c.Refusal.empty()) {
            EXPECT_EQ(verdict.Kind, sqldiff::TVerdict::Agreed) << verdict.What;
        } else {
            EXPECT_NE(ostra.Error.find(c.Refusal), std::string::npos) << ostra.Error;
            EXPECT_EQ(ostra.ErrorClass, "EOrqDatabaseError");
        }
    }
}

// The same on a database file: other tables, other record and index code under the same SQL; a
// third of the statements in application transactions that are rolled back.
TEST(SQLDifferentialGenerated, FixedSeedOnDisk) {
    test::TempDir dir;
    const sqldiff::TStatistics statistics = RunGenerated(20261216, StatementsPerSeed(300), dir.Path(), 5, dir.Path());
    std::cout << statistics.Summary() << "\n";
    EXPECT_GT(statistics.Transactions, 0);
}

TEST_F(SQLDifferential, PreparedStatementsReopenedWithNewValues) {
    const uint32_t seed = 20261212;
    std::mt19937 random(seed);
    Fill(random, 40, 60);
    RunPrepared(seed, 12);
}

// Shapes that once gave wrong rows without an error: arithmetic around COUNT(*), qualified
// GROUP BY and ORDER BY names beside result aliases of the same name, and a table's own name in
// a subquery that reads the same table under an alias (EXISTS, IN, a compared value).
TEST_F(SQLDifferential, AggregatesAliasesAndCorrelatedNames) {
    std::mt19937 random(20261213);
    Fill(random, 40, 60);
    const TStatement statements[] = {
        {"SELECT 56 * COUNT(*) FROM A a"},
        {"SELECT COUNT(*) * 63 FROM A a WHERE a.K > 3"},
        {"SELECT 12 / COUNT(*) FROM A a", "SELECT 12.0 / COUNT(*) FROM A a"},
        {"SELECT a.K, COUNT(*) * 10, 2 + COUNT(a.F) FROM A a GROUP BY a.K"},
        {"SELECT b.A_ID, 100 - COUNT(*) FROM B b WHERE b.V > 0 GROUP BY b.A_ID"},
        {"SELECT a.K AS S, COUNT(*) FROM A a GROUP BY a.K"},
        {"SELECT a.S AS K, a.K AS S FROM A a GROUP BY a.K, a.S"},
        {"SELECT a.K AS ID, a.ID AS K FROM A a ORDER BY a.K DESC, a.ID", "", true},
        {"SELECT A.ID FROM A WHERE EXISTS (SELECT 1 FROM A x WHERE x.K < A.K)"},
        {"SELECT A.ID FROM A WHERE NOT EXISTS (SELECT 1 FROM A x WHERE x.F > A.F)"},
        {"SELECT A.ID FROM A WHERE A.K - 1 IN (SELECT x.K FROM A x WHERE x.ID < A.ID)"},
        {"SELECT A.ID FROM A WHERE (SELECT COUNT(*) FROM A x WHERE x.K < A.K) = 2"},
        {"SELECT B.ID FROM B WHERE EXISTS (SELECT 1 FROM B y WHERE y.V > B.V AND y.A_ID = B.A_ID)"},
        // The minimum of no rows is 0 here, NULL in SQLite.
        {"SELECT B.ID FROM B WHERE B.V > (SELECT MIN(y.V) FROM B y WHERE y.ID < B.ID)",
         "SELECT B.ID FROM B WHERE B.V > (SELECT COALESCE(MIN(y.V), 0) FROM B y WHERE y.ID < B.ID)"},
    };
    for (const TStatement& statement : statements) Same(statement, "");
}

// A constant that the compared column's type cannot hold (a fraction against an integer
// column, a number beyond its range, a number against a Boolean or money column, a text longer
// than a text column) selects the rows SQLite selects, through an index on the column and without
// one.
TEST_F(SQLDifferential, ConstantsTheColumnCannotHold) {
    const std::vector<TFieldShape> fields = {{"ID", ftInteger}, {"I", ftInteger},  {"SI", ftSmallint},
                                             {"W", ftWord},     {"B", ftBoolean},  {"M", ftCurrency},
                                             {"S", ftString, 4}};
    CreateTable(*DataBase, "N", fields, {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}}, true);
    CreateTable(*DataBase, "NX", fields,
                {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}},
                 {"ixI", "I", {}},
                 {"ixSI", "SI", {}},
                 {"ixW", "W", TIndexOptions{ixDescending}},
                 {"ixB", "B", {}},
                 {"ixM", "M", {}},
                 {"ixS", "S", {}}},
                true);
    ASSERT_EQ(sqlite3_exec(Lite, "CREATE TABLE N (ID INTEGER, I INTEGER, SI INTEGER, W INTEGER, B BOOLEAN, M REAL, S VARCHAR(4))",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const char* rows[] = {"1, 77, 5, 0, TRUE, 1.2345, 'abcd'",
                          "2, 78, 6, 65535, FALSE, 1.2346, 'abc'",
                          "3, -2, -32768, 7, TRUE, 0.1, 'abce'",
                          "4, 2147483647, 32767, 1, NULL, -5, 'b'",
                          "5, -2147483648, NULL, NULL, FALSE, NULL, NULL",
                          "6, NULL, 5, 3, TRUE, 1.2346, 'abcd'",
                          "7, 0, 0, 2, FALSE, 0, 'a'"};
    for (const char* row : rows) {
        const std::string values = std::string(" VALUES (") + row + ")";
        ExecSql(*DataBase, "INSERT INTO N" + values);
        ExecSql(*DataBase, "INSERT INTO NX" + values);
        ASSERT_EQ(sqlite3_exec(Lite, ("INSERT INTO N" + values).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const char* conditions[] = {
        // A fraction against an integer column.
        "I = 77.5", "I <> 77.5", "I < 77.5", "I <= 77.5", "I > 77.5", "I >= 77.5", "77.5 >= I", "I < -1.5",
        "I > -2.5", "I <= 2147483646.5", "I BETWEEN 0.5 AND 77.5", "I NOT BETWEEN 0.5 AND 77.5",
        "I IN (77.5, 78)", "I NOT IN (77.5, 0) AND I IS NOT NULL", "I = '77.5'", "I <= '77.5'", "I = '78'",
        "I > 77.5 AND I < 30000000000", "I = 77.5 OR I = 0",
        // Beyond the integer column's range.
        "I = 30000000000", "I <> 30000000000", "I < 30000000000", "I > 30000000000", "I >= -30000000000", "I <= -30000000000", "I BETWEEN -30000000000 AND 30000000000",
        "I BETWEEN 30000000000 AND 40000000000", "I IN (30000000000, 77)", "I = 2147483648", "I < 2147483648", "I >= -2147483649",
        // Small integers and words.
        "SI = 5.5", "SI < 5.5", "SI >= 5.5", "SI > 40000", "SI < 40000", "SI >= -40000", "SI = 70000",
        "SI IN (5.5, 6)", "SI > 30000000000", "W = -1", "W > -1", "W < 0", "W > 70000", "W <= 70000", "W <= 2.5",
        "W BETWEEN -5 AND 2.5",
        // Booleans compare as 0 and 1.
        "B = 1", "B = 0", "B = 2", "B < 2", "B > 0.5", "B = 0.5", "B <> 2", "B >= 1",
        // Money.
        "M = 1.23456", "M <= 1.23456", "M > 1.23456", "M < 1.23455", "M = 1.2346", "M > 10000000000000000", "M < 10000000000000000",
        "M BETWEEN 0.05 AND 1.23455",
        // A text longer than the text column.
        "S = 'abcdef'", "S <> 'abcdef'", "S >= 'abcdef'", "S < 'abcdef'", "S <= 'abcd'", "S > 'abcda'",
        "S LIKE 'abcde%'", "S LIKE 'abcd%'", "S IN ('abcdef', 'b')", "S BETWEEN 'abc' AND 'abcdz'"};
    // The compared column: the condition's first word that names one.
    auto column = [](const std::string& Condition) {
        std::istringstream words(Condition);
        for (std::string word; words >> word;)
            if (word == "I" || word == "SI" || word == "W" || word == "B" || word == "M" || word == "S") return word;
        return std::string();
    };
    for (const std::string condition : conditions) {
        SCOPED_TRACE(condition);
        Rows lite = Sqlite("SELECT ID FROM N WHERE " + condition);
        std::sort(lite.begin(), lite.end());
        for (const char* table : {"N", "NX"}) {
            Rows ostra;
            try {
                ostra = Ostra(std::string("SELECT ID FROM ") + table + " WHERE " + condition);
            } catch (const std::exception& e) {
                ADD_FAILURE() << table << ": " << e.what();
                continue;
            }
            std::sort(ostra.begin(), ostra.end());
            EXPECT_EQ(ostra, lite) << table;
            // The table component's filter. A filter counts a null as lower than every value, so
            // the rows with a null in the compared column are left out of the comparison.
            TOrqTable filtered(nullptr);
            filtered.SetDataBase(DataBase.get());
            filtered.SetTableName(table);
            filtered.SetMemory(true);
            filtered.Open();
            filtered.SetFilterText("(" + condition + ") AND " + column(condition) + " IS NOT NULL");
            filtered.SetFiltered(true);
            Rows ids;
            for (filtered.First(); !filtered.Eof(); filtered.Next()) ids.push_back(filtered.FieldByName("ID")->AsString());
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, lite) << table << " as a table filter";
        }
    }
}

// The long run: every disagreement is printed with its reproducer, and the counts at the end.
TEST_F(SQLDifferential, SeedFromTheEnvironment) {
    const char* text = std::getenv("OSTRA_SQL_DIFF_SEED");
    if (!text) GTEST_SKIP() << "OSTRA_SQL_DIFF_SEED is not set";
    const uint32_t seed = uint32_t(std::strtoul(text, nullptr, 10));
    test::TempDir dir;
    const sqldiff::TStatistics statistics = RunGenerated(seed, StatementsPerSeed(150), "", 1000000, dir.Path());
    std::cout << "seed " << seed << ": " << statistics.Summary() << "\n";
    std::mt19937 random(seed + 1);
    Fill(random, 40, 60);
    RunPrepared(seed + 1, 12);
}

}  // namespace
}  // namespace ostra::componentstest
