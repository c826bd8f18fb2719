// Statements of the kind applications write, run in order on Ostra and on SQLite over the same two
// small tables. Each is either answered as SQLite answers it (the same rows, or the same rows
// affected) or refused with the error the table of cases names; after every statement the tables
// of both engines hold the same rows, so a refused statement has changed nothing. The forms
// refused here are those whose answer would otherwise be wrong (a subquery run without its
// grouping, a table read as one copy where two are named, a fraction into a column of whole
// numbers, a UNION of a text and a number column), a NULL for a NOT NULL column, a list cut off
// after a comma, a value its column cannot hold, and a value no operation can take (a zero
// divisor, a Double overflow, a failed CAST): each an EOrqDatabaseError that names the
// statement. Runs on a file (statements in their own transaction, and inside the application's)
// and on "MEMORY".
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "engine/components/orqTable.h"
#include "engine/storage/orqErrors.h"
#include "support/orqCursorTest.h"
#include "support/orqQueryTest.h"
#include "support/orqSQLDiffRunner.h"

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
// ITEM(ID, PRICE FLOAT, QTY, NOTE) with ID NOT NULL; and EVT(ID, D DATE) in Ostra only, for
// refusals:
//   ID PRICE QTY  NOTE
//   1  2.5   4    a long label
//   2  NULL  3    NULL
//   3  1.5   NULL short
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
        Create("ITEM", {{"ID", ftInteger, 0, true}, {"PRICE", ftFloat}, {"QTY", ftInteger}, {"NOTE", ftString, 12}}, {});
        LiteExec("CREATE TABLE ITEM (ID INTEGER NOT NULL, PRICE FLOAT, QTY INTEGER, NOTE VARCHAR(12))");
        for (const char* row : {"1, 2.5, 4, 'a long label'", "2, NULL, 3, NULL", "3, 1.5, NULL, 'short'"})
            Both(std::string("INSERT INTO ITEM VALUES (") + row + ")");
        Create("EVT", {{"ID", ftInteger, 0, true}, {"D", ftDate}}, {});
        ExecSql(*DataBase, "INSERT INTO EVT VALUES (1, '2020-01-02')");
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
    // A row's cells, numbers in one form ("10" here is "10.0" in SQLite).
    static std::string Normalised(const std::string& Row) {
        std::string out;
        size_t start = 0;
        for (size_t bar; (bar = Row.find('|', start)) != std::string::npos; start = bar + 1)
            out += sqldiff::Normalised(Row.substr(start, bar - start)) + "|";
        return out + sqldiff::Normalised(Row.substr(start));
    }
    static Rows Normalised(Rows R) {
        for (std::string& row : R) row = Normalised(row);
        return R;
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
            rows.push_back(Normalised(row));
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
        for (const char* table : {"EMP", "PROJ", "ITEM"}) {
            const std::string all = std::string("SELECT * FROM ") + table;
            EXPECT_EQ(Sorted(Normalised(SelectRows(*DataBase, all))), Sorted(LiteRows(all))) << table << " after " << After;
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
            const Rows events = SelectRows(*DataBase, "SELECT * FROM EVT");
            if (InTransaction) DataBase->StartTransaction();
            try {
                if (select) {
                    query->Open();
                    rows = Normalised(ReadRows(*query));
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
            EXPECT_EQ(SelectRows(*DataBase, "SELECT * FROM EVT"), events);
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

// Numbers written out in full (the dialect reads no exponents): 10^200 and 7 * 10^307.
const std::string CBig = "1" + std::string(200, '0');
const std::string COverflow = "SELECT PRICE * " + CBig + " * " + CBig + " FROM ITEM";
const std::string CSumOverflow = "SELECT SUM(PRICE * 7" + std::string(307, '0') + ") FROM ITEM";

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

    // Arithmetic on a NULL is unknown, shown as NULL, skipped by COUNT, stored as NULL: IS NULL
    // takes it as null too, in WHERE, HAVING and under NOT, and a DELETE removes only the row
    // whose product is known.
    {"SELECT ID, PRICE * QTY FROM ITEM", 0, ""},
    {"SELECT COUNT(PRICE * QTY) FROM ITEM", 0, ""},
    {"SELECT ID FROM ITEM WHERE PRICE * QTY IS NULL", 0, ""},
    {"SELECT ID FROM ITEM WHERE PRICE * QTY IS NOT NULL", 0, ""},
    {"SELECT ID FROM ITEM WHERE PRICE + 0 IS NOT NULL", 0, ""},
    {"SELECT ID FROM ITEM WHERE NOT (PRICE * QTY IS NULL)", 0, ""},
    {"SELECT ID FROM ITEM WHERE (PRICE > 2) IS NULL", 0, ""},
    {"SELECT ID FROM ITEM WHERE (QTY < 4) IS NOT NULL", 0, ""},
    {"SELECT PID FROM PROJ WHERE TITLE || 'x' IS NULL", 0, ""},
    {"SELECT PID FROM PROJ WHERE UPPER(TITLE) IS NOT NULL AND OWNER + 1 IS NOT NULL", 0, ""},
    {"SELECT QTY, COUNT(*) FROM ITEM GROUP BY QTY HAVING QTY + 1 IS NULL", 0, ""},
    {"SELECT DEPT, COUNT(*) FROM EMP GROUP BY DEPT HAVING DEPT / 2 IS NULL", 0, ""},
    {"UPDATE ITEM SET NOTE = 'none' WHERE QTY * 2 IS NULL", 0, ""},
    {"DELETE FROM ITEM WHERE PRICE * QTY IS NOT NULL", 0, ""},
    {"INSERT INTO ITEM VALUES (1, 2.5, 4, 'a long label')", 0, ""},

    // A UNION column holds every member's values: the Float beside the Integer, the longer text,
    // a member's type for the NULL literal. A text and a number share no column.
    {"SELECT QTY FROM ITEM UNION SELECT PRICE FROM ITEM", 0, ""},
    {"SELECT QTY FROM ITEM UNION ALL SELECT PRICE FROM ITEM", 0, ""},
    {"SELECT DEPT FROM EMP UNION SELECT PRICE FROM ITEM UNION SELECT SALARY / 4 FROM EMP WHERE ID < 3", 0, ""},
    {"SELECT NAME FROM EMP UNION SELECT NOTE FROM ITEM", 0, ""},
    {"SELECT NULL, NAME FROM EMP WHERE ID = 3 UNION SELECT NOTE, NULL FROM ITEM", 0, ""},
    {"SELECT ID, NAME FROM EMP UNION SELECT ID, QTY FROM ITEM", 9645,
     "Union statement column types do not match: column NAME (2): String and Integer"},

    // A value no operation can take is an engine error naming the operation and the statement;
    // nothing is changed.
    {"SELECT ID / 0 FROM EMP", 9645, "Division by zero: 1 / 0"},
    {"SELECT ID FROM EMP WHERE SALARY / (DEPT - 10) > 1", 9645, "Division by zero"},
    {"UPDATE EMP SET SALARY = SALARY / (ID - 3)", 9645, "Division by zero"},
    {"DELETE FROM EMP WHERE ID / (ID - ID) = 1", 9645, "Division by zero"},
    {COverflow.c_str(), 9645, "Floating point overflow"},
    {CSumOverflow.c_str(), 9645, "Aggregate column data conversion error : Floating point overflow"},
    {"SELECT CAST(NAME AS INTEGER) FROM EMP", 9645, "CAST: Could not convert variant of type (String) into type (Integer)"},
    {"SELECT ID FROM EMP WHERE SUBSTRING(NAME FROM 1 FOR 'x') = 'a'", 9645, "SUBSTRING: Could not convert"},
    {"SELECT , ID FROM EMP", 9645, "Invalid token Line 1, Character 7. Token ','"},
    {"INSERT INTO EVT VALUES (2, 'notadate')", 9645, "Column D (Date) cannot hold 'notadate': Invalid date value"},
    {"UPDATE EVT SET D = CAST('2020-13-45' AS DATE)", 9645, "CAST: Could not convert"},

    // A repeated key names the table, the index and the key; a fraction for a column of whole
    // numbers is refused as a text too long for its column is, never stored rounded.
    {"INSERT INTO EMP VALUES (1, 10, 1, 'dup')", 9729, "Index PK of table EMP: another record holds the key ID = 1"},
    {"UPDATE EMP SET ID = 2 WHERE ID = 1", 9729, "Index PK of table EMP: another record holds the key ID = 2"},
    {"INSERT INTO EMP VALUES (11.5, 10, 1, 'hal')", 9645,
     "Column ID (Integer) cannot hold 11.5: the column holds whole numbers only"},
    {"UPDATE EMP SET SALARY = SALARY / 3", 9645, "Column SALARY (Integer) cannot hold 666666666.6"},
    {"INSERT INTO ITEM (ID, QTY) SELECT ID + 10, PRICE FROM ITEM", 9645, "Column QTY (Integer) cannot hold "},
    {"UPDATE EMP SET SALARY = SALARY / 2 WHERE DEPT = 10", 0, ""},
    {"INSERT INTO ITEM (ID, QTY) SELECT ID + 10, PRICE * 2 FROM ITEM WHERE PRICE IS NOT NULL", 0, ""},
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

// The table component's filter takes arithmetic on a NULL as null as SQL does, and selects
// the rows SQLite's WHERE selects.
TEST_P(SQLStatements, ATableFilterTakesArithmeticOnANullAsNull) {
    for (const char* condition : {"PRICE * QTY IS NULL", "PRICE * QTY IS NOT NULL", "PRICE + 0 IS NOT NULL",
                                  "NOT (PRICE * QTY IS NULL)", "QTY * 2 IS NULL OR PRICE > 2"}) {
        SCOPED_TRACE(condition);
        TOrqTable table(nullptr);
        table.SetDataBase(DataBase.get());
        table.SetTableName("ITEM");
        table.SetMemory(Memory());
        table.Open();
        table.SetFilterText(condition);
        table.SetFiltered(true);
        Rows ids;
        for (table.First(); !table.Eof(); table.Next()) ids.push_back(table.FieldByName("ID")->AsString());
        EXPECT_EQ(Sorted(ids), Sorted(LiteRows(std::string("SELECT ID FROM ITEM WHERE ") + condition)));
    }
}

// A parameter a function or a comparison cannot take is an engine error naming the statement.
TEST_P(SQLStatements, AParameterOfTheWrongKind) {
    struct {
        const char* Sql;
        const char* Value;
        const char* Text;
    } cases[] = {{"SELECT ID FROM EMP WHERE SUBSTRING(NAME FROM :p FOR 2) = 'nn'", "x", "SUBSTRING: Could not convert"},
                 {"SELECT ID FROM EMP WHERE ID > :p", "abc", "Expression data types do not match: 1 and 'abc'"},
                 // A text beside a date reads as a date literal does.
                 {"SELECT ID FROM EVT WHERE D > :p", "abc", "Invalid date value (error code #10059) - Value abc"},
                 {"INSERT INTO ITEM (ID, QTY) VALUES (9, :p)", "2.5", "Column QTY (Integer) cannot hold '2.5'"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        auto query = MakeQuery(*DataBase, c.Sql);
        query->ParamByName("p")->SetAsString(c.Value);
        const std::string text = ErrorText([&] {
            if (std::string(c.Sql).rfind("SELECT", 0) == 0) query->Open();
            else query->ExecSQL();
        });
        EXPECT_NE(text.find(c.Text), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("\r\n Statement: ") + c.Sql), std::string::npos) << text;
    }
    ExpectSameTables("the parameters");
}

INSTANTIATE_CURSOR_TESTS(SQLStatements);

}  // namespace
}  // namespace ostra::componentstest
