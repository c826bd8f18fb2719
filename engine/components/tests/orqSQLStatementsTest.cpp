// Statements of the kind applications write, run in order on Ostra and on SQLite over the same two
// small tables. Each is either answered as SQLite answers it (the same rows, or the same rows
// affected) or refused with the error the table of cases names; after every statement the tables
// of both engines hold the same rows, so a refused statement has changed nothing. The forms
// refused here are those whose answer would otherwise be wrong (a subquery run without its
// grouping, a table read as one copy where two are named), a NULL for a NOT NULL column, a list
// cut off after a comma, and a value its column cannot hold. Runs on a file (statements in their
// own transaction, and inside the application's) and on "MEMORY".
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "engine/storage/orqErrors.h"
#include "support/orqCursorTest.h"
#include "support/orqQueryTest.h"

namespace ostra::componentstest {
namespace {

using Rows = std::vector<std::string>;

struct TCase {
    const char* Sql;
    int Code;          // 0: answered as SQLite answers; else the code of the refusal
    const char* Text;  // for a refusal, a part of its text: the reason with the name or position
};

// EMP(ID, DEPT, SALARY, NAME) with ID the primary key, ID and NAME NOT NULL, and
// PROJ(PID, OWNER, TITLE) with PID NOT NULL:
//   ID DEPT SALARY NAME        PID OWNER TITLE
//   1  10   100    ann         1   1     alpha
//   2  10   200    bob         2   2     beta
//   3  20   300    cid         3   NULL  NULL
//   4  20   300    dan         4   3     delta
//   5  30   NULL   eve
//   6  10   150    fay
class SQLStatements : public TCursorTest {
protected:
    void SetUp() override {
        TCursorTest::SetUp();
        ASSERT_EQ(sqlite3_open(":memory:", &Lite), SQLITE_OK);
        Create("EMP", {{"ID", ftInteger, 0, true}, {"DEPT", ftInteger}, {"SALARY", ftInteger}, {"NAME", ftString, 8, true}},
               {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}});
        Create("PROJ", {{"PID", ftInteger, 0, true}, {"OWNER", ftInteger}, {"TITLE", ftString, 8}}, {});
        LiteExec("CREATE TABLE EMP (ID INTEGER NOT NULL, DEPT INTEGER, SALARY INTEGER, NAME CHAR(8) NOT NULL, "
              "PRIMARY KEY (ID))");
        LiteExec("CREATE TABLE PROJ (PID INTEGER NOT NULL, OWNER INTEGER, TITLE CHAR(8))");
        for (const char* row : {"1, 10, 100, 'ann'", "2, 10, 200, 'bob'", "3, 20, 300, 'cid'", "4, 20, 300, 'dan'",
                                "5, 30, NULL, 'eve'", "6, 10, 150, 'fay'"})
            Both(std::string("INSERT INTO EMP VALUES (") + row + ")");
        for (const char* row : {"1, 1, 'alpha'", "2, 2, 'beta'", "3, NULL, NULL", "4, 3, 'delta'"})
            Both(std::string("INSERT INTO PROJ VALUES (") + row + ")");
    }
    void TearDown() override {
        sqlite3_close(Lite);
        TCursorTest::TearDown();
    }

    void LiteExec(const std::string& Sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(Lite, Sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << Sql << ": " << (error ? error : "");
    }
    void Both(const std::string& Sql) {
        ExecSql(*DataBase, Sql);
        LiteExec(Sql);
    }
    // SQLite's rows of Sql, each as its columns' texts joined by "|" ("NULL" for NULL).
    Rows LiteRows(const std::string& Sql) {
        Rows rows;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(Lite, Sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << Sql;
        while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                row += (i > 0 ? "|" : "") + std::string(text != nullptr ? text : "NULL");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        return rows;
    }
    static Rows Sorted(Rows R) {
        std::sort(R.begin(), R.end());
        return R;
    }
    // Both tables of both engines hold the same rows.
    void ExpectSameTables(const std::string& After) {
        for (const char* table : {"EMP", "PROJ"}) {
            const std::string all = std::string("SELECT * FROM ") + table;
            EXPECT_EQ(Sorted(SelectRows(*DataBase, all)), Sorted(LiteRows(all))) << table << " after " << After;
        }
    }

    // Runs the cases in order. InTransaction: each statement inside a transaction of the
    // application, committed after it (a refused statement leaves that transaction going on).
    template <size_t N>
    void Run(const TCase (&Cases)[N], bool InTransaction) {
        for (const TCase& c : Cases) {
            SCOPED_TRACE(c.Sql);
            const std::string sql = c.Sql;
            const bool select = sql.rfind("SELECT", 0) == 0;
            auto query = MakeQuery(*DataBase, sql);
            Rows rows;
            int code = 0;
            std::string text;
            if (InTransaction) DataBase->StartTransaction();
            try {
                if (select) {
                    query->Open();
                    rows = ReadRows(*query);
                    query->Close();
                } else {
                    query->ExecSQL();
                }
            } catch (const EOrqDatabaseError& e) {
                code = e.ErrorCode;
                text = e.what();
            } catch (const std::exception& e) {
                code = -1;
                text = std::string("not an engine error: ") + e.what();
            }
            if (c.Code == 0) {
                EXPECT_EQ(code, 0) << text;
                if (select) {
                    EXPECT_EQ(Sorted(rows), Sorted(LiteRows(sql)));
                } else if (code == 0) {
                    LiteExec(sql);
                    EXPECT_EQ(query->RowsAffected(), sqlite3_changes(Lite));
                }
            } else {
                EXPECT_EQ(code, c.Code) << text;
                EXPECT_NE(text.find(c.Text), std::string::npos) << text;
                EXPECT_NE(text.find("\r\n Statement: " + sql), std::string::npos) << text;
            }
            ExpectSameTables(sql);
            if (InTransaction) {
                ASSERT_TRUE(DataBase->InTransaction());
                DataBase->Commit();
                ExpectSameTables(sql + " (committed)");
            }
        }
    }

    static const TCase Cases[];
    sqlite3* Lite = nullptr;
};

// In order: each case sees the tables as the answered statements before it left them.
const TCase SQLStatements::Cases[] = {
    // A subquery is checked as the same text is as a statement: a grouped column missing from
    // its select list, a HAVING on something it does not return, an ORDER BY column it does not
    // return. In IN, NOT IN, EXISTS, NOT EXISTS, a comparison, a subquery's subquery, a UNION
    // member, and in SELECT, UPDATE, DELETE and INSERT ... SELECT.
    {"SELECT MIN(ID) FROM EMP GROUP BY DEPT", 9645, "Group By column not found : DEPT"},
    {"DELETE FROM EMP WHERE ID NOT IN (SELECT MIN(ID) FROM EMP GROUP BY DEPT)", 9645, "Group By column not found : DEPT"},
    {"SELECT ID FROM EMP WHERE ID IN (SELECT MIN(ID) FROM EMP GROUP BY DEPT)", 9645, "Group By column not found : DEPT"},
    {"UPDATE EMP SET SALARY = 0 WHERE SALARY IN (SELECT MAX(SALARY) FROM EMP GROUP BY DEPT)", 9645,
     "Group By column not found : DEPT"},
    {"SELECT ID FROM EMP WHERE SALARY = (SELECT MAX(SALARY) FROM EMP GROUP BY DEPT)", 9645,
     "Group By column not found : DEPT"},
    {"UPDATE EMP SET SALARY = (SELECT MAX(SALARY) FROM EMP GROUP BY DEPT) WHERE ID = 1", 9645,
     "Group By column not found : DEPT"},
    {"INSERT INTO PROJ (PID) SELECT MIN(ID) FROM EMP GROUP BY DEPT", 9645, "Group By column not found : DEPT"},
    {"SELECT ID FROM EMP WHERE ID IN (SELECT ID FROM EMP WHERE ID = 1 UNION SELECT MIN(ID) FROM EMP GROUP BY DEPT)",
     9645, "Group By column not found : DEPT"},
    {"SELECT DEPT FROM EMP GROUP BY DEPT HAVING COUNT(*) > 1", 9645,
     "Fields specified in having clause must appear in the result set: COUNT(*)"},
    {"SELECT ID FROM EMP WHERE DEPT IN (SELECT DEPT FROM EMP GROUP BY DEPT HAVING COUNT(*) > 1)", 9645,
     "Fields specified in having clause must appear in the result set: COUNT(*)"},
    {"DELETE FROM EMP WHERE DEPT NOT IN (SELECT DEPT FROM EMP GROUP BY DEPT HAVING COUNT(*) > 1)", 9645,
     "Fields specified in having clause must appear in the result set: COUNT(*)"},
    {"SELECT ID FROM EMP WHERE EXISTS (SELECT DEPT FROM EMP GROUP BY DEPT HAVING COUNT(*) > 2)", 9645,
     "Fields specified in having clause must appear in the result set: COUNT(*)"},
    {"DELETE FROM EMP WHERE NOT EXISTS (SELECT DEPT FROM EMP GROUP BY DEPT HAVING COUNT(*) > 3)", 9645,
     "Fields specified in having clause must appear in the result set: COUNT(*)"},
    {"UPDATE EMP SET SALARY = 1 WHERE ID IN (SELECT ID FROM EMP WHERE DEPT IN "
     "(SELECT DEPT FROM EMP GROUP BY DEPT HAVING COUNT(*) > 1))",
     9645, "Fields specified in having clause must appear in the result set: COUNT(*)"},
    {"SELECT ID FROM EMP WHERE ID IN (SELECT ID FROM EMP ORDER BY DEPT)", 9645,
     "Order by column not found (Order By columns must be in result set) : DEPT"},
    // Grouped subqueries the dialect takes answer as before.
    {"SELECT DEPT, MIN(ID) FROM EMP GROUP BY DEPT", 0, ""},
    {"SELECT ID FROM EMP WHERE DEPT IN (SELECT DEPT FROM EMP GROUP BY DEPT HAVING DEPT > 15)", 0, ""},
    {"SELECT ID FROM EMP WHERE DEPT NOT IN (SELECT DEPT FROM EMP GROUP BY DEPT HAVING DEPT > 15)", 0, ""},
    {"SELECT ID FROM EMP WHERE EXISTS (SELECT DEPT, COUNT(*) FROM EMP GROUP BY DEPT HAVING COUNT(*) > 2)", 0, ""},
    {"SELECT ID FROM EMP o WHERE ID = (SELECT MIN(i.ID) FROM EMP i WHERE i.DEPT = o.DEPT)", 0, ""},
    {"UPDATE EMP SET SALARY = SALARY + 1 WHERE SALARY IN (SELECT MAX(SALARY) FROM EMP)", 0, ""},

    // A table named twice without aliases: either copy could be meant.
    {"SELECT COUNT(*) FROM EMP, EMP", 9645, "Table name is ambiguous (EMP)"},
    {"SELECT * FROM EMP INNER JOIN EMP ON EMP.ID = EMP.DEPT", 9645, "Table name is ambiguous (EMP)"},
    {"SELECT COUNT(*) FROM EMP x, PROJ x", 9645, "Table name is ambiguous (x)"},
    {"DELETE FROM EMP WHERE ID IN (SELECT EMP.ID FROM EMP, EMP WHERE EMP.DEPT = 20)", 9645,
     "Table name is ambiguous (EMP)"},
    {"SELECT COUNT(*) FROM EMP a, EMP b", 0, ""},
    {"SELECT COUNT(*) FROM EMP, EMP b WHERE EMP.DEPT = b.DEPT", 0, ""},

    // NOT NULL on every road, the key column's included; a statement of several rows stores
    // none of them (the third source row of PROJ is the one without TITLE and OWNER).
    {"INSERT INTO EMP (DEPT, NAME) VALUES (10, 'gus')", 9732, "Field 'ID' must have a value"},
    {"INSERT INTO EMP (ID, DEPT) VALUES (7, 10)", 9732, "Field 'NAME' must have a value"},
    {"INSERT INTO EMP VALUES (NULL, 10, 1, 'gus')", 9732, "Field 'ID' must have a value"},
    {"INSERT INTO EMP VALUES (7, 10, 1, NULL)", 9732, "Field 'NAME' must have a value"},
    {"INSERT INTO EMP (ID, NAME) SELECT PID + 100, TITLE FROM PROJ", 9732, "Field 'NAME' must have a value"},
    {"INSERT INTO EMP (ID, NAME) SELECT OWNER + 100, 'p' FROM PROJ", 9732, "Field 'ID' must have a value"},
    {"INSERT INTO EMP (ID, DEPT) SELECT PID + 100, OWNER FROM PROJ WHERE PID = 0", 0, ""},
    {"UPDATE EMP SET NAME = NULL WHERE ID = 3", 9732, "Field 'NAME' must have a value"},
    {"UPDATE EMP SET ID = NULL WHERE ID = 6", 9732, "Field 'ID' must have a value"},
    {"UPDATE EMP SET ID = ID + 100 + SALARY - SALARY", 9732, "Field 'ID' must have a value"},
    {"UPDATE EMP SET DEPT = 40, NAME = NULL WHERE ID = 1", 9732, "Field 'NAME' must have a value"},
    {"INSERT INTO EMP (ID, NAME) VALUES (7, 'gus')", 0, ""},
    {"INSERT INTO EMP (ID, NAME) SELECT PID + 100, TITLE FROM PROJ WHERE TITLE IS NOT NULL", 0, ""},
    {"UPDATE EMP SET DEPT = NULL, SALARY = NULL WHERE ID = 7", 0, ""},

    // A list cut off after its last comma, at the position of the missing item.
    {"UPDATE EMP SET DEPT = 50, WHERE ID = 1", 9645, "Update statement missing column reference Line 1, Character 27."},
    {"UPDATE EMP SET DEPT = 50,", 9645, "Update statement missing column reference"},
    {"SELECT ID FROM EMP ORDER BY ID,", 9645, "missing column name descriptor"},
    {"SELECT ID FROM EMP ORDER BY ID, ;", 9645, "missing column name descriptor Line 1, Character 32."},
    {"SELECT DEPT FROM EMP GROUP BY DEPT,", 9645, "missing column name descriptor"},
    {"SELECT DEPT, COUNT(*) FROM EMP GROUP BY DEPT, HAVING COUNT(*) > 1", 9645,
     "missing column name descriptor Line 1, Character 47."},
    {"SELECT ID, FROM EMP", 9645, "Invalid token Line 1, Character 12."},
    {"SELECT ID FROM EMP, WHERE ID = 1", 9645, "Syntax error. Expected table name Line 1, Character 21."},
    {"SELECT ID FROM EMP, PROJ,", 9645, "Syntax error. Expected table name"},
    {"INSERT INTO EMP (ID, NAME,) VALUES (8, 'hal')", 9645, "Column specification is missing Line 1, Character 27."},
    {"INSERT INTO EMP (ID, NAME) VALUES (8, 'hal',)", 9645, "Column specification is missing Line 1, Character 45."},
    {"DELETE FROM EMP WHERE ID IN (SELECT ID FROM EMP ORDER BY ID,)", 9645,
     "missing column name descriptor Line 1, Character 61."},

    // A value its column cannot hold names the column and the value.
    {"INSERT INTO EMP VALUES ('abc', 10, 1, 'hal')", 9645, "Column ID (Integer) cannot hold 'abc'"},
    {"INSERT INTO EMP VALUES (3000000000, 10, 1, 'hal')", 9645, "Column ID (Integer) cannot hold 3000000000"},
    {"INSERT INTO EMP VALUES (8, 10, 1, 'abcdefghij')", 9645,
     "Column NAME (String(8)) cannot hold 'abcdefghij': the text is longer than the column's 8 characters"},
    {"UPDATE EMP SET NAME = 'abcdefghij' WHERE ID = 1", 9645, "Column NAME (String(8)) cannot hold 'abcdefghij'"},
    {"UPDATE EMP SET Nope = 1", 9645, "Field not found : Nope"},
    {"UPDATE EMP SET SALARY = 2000000000 WHERE ID < 3", 0, ""},
    {"SELECT SUM(SALARY) FROM EMP", 9645, "Column SUM(SALARY) (Integer) cannot hold 4000000"},
};

TEST_P(SQLStatements, AnsweredAsSQLiteAnswersOrRefusedWithNothingChanged) { Run(Cases, false); }

TEST_P(SQLStatements, InsideTheApplicationsTransaction) {
    if (Memory()) GTEST_SKIP() << "nothing on MEMORY runs in a transaction";
    Run(Cases, true);
}

// A NULL parameter for a NOT NULL column, the key's included, is refused like a NULL literal.
TEST_P(SQLStatements, ANullParameterForARequiredField) {
    const Rows before = SelectRows(*DataBase, "SELECT * FROM EMP");
    struct {
        const char* Sql;
        const char* Field;
    } cases[] = {{"INSERT INTO EMP (ID, NAME) VALUES (:p, 'gus')", "ID"},
                 {"INSERT INTO EMP (ID, NAME) VALUES (7, :p)", "NAME"},
                 {"UPDATE EMP SET NAME = :p WHERE ID > 2", "NAME"},
                 {"UPDATE EMP SET ID = :p WHERE ID = 1", "ID"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        auto query = MakeQuery(*DataBase, c.Sql);
        query->ParamByName("p")->Clear();
        EXPECT_EQ(ErrorCode([&] { query->ExecSQL(); }), 9732);
        EXPECT_NE(ErrorText([&] { query->ExecSQL(); }).find(std::string("Field '") + c.Field + "' must have a value"),
                  std::string::npos);
        EXPECT_EQ(SelectRows(*DataBase, "SELECT * FROM EMP"), before);
    }
}

INSTANTIATE_CURSOR_TESTS(SQLStatements);

}  // namespace
}  // namespace ostra::componentstest
