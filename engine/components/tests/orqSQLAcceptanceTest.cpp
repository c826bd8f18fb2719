// The SQL dialect end to end through the query component: a table of statements and the rows
// they must give over two generated tables, then the data-changing statements whose effect is
// read back, parameters rebound at every open, result column names and schema statements that
// reconnect. Runs on a file and on "MEMORY".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/components/orqTable.h"
#include "engine/storage/orqErrors.h"
#include "support/orqCursorTest.h"
#include "support/orqQueryTest.h"

namespace ostra::componentstest {
namespace {

using Rows = std::vector<std::string>;

struct TAcceptanceCase {
    const char* Sql;
    Rows Expected;
    bool Ordered;  // compared in order (else as sorted lists)
};

class SQLAcceptance : public TCursorTest {
protected:
    // T(ID, GRP, NAME, V, W) with ID 1..6:
    //   ID  GRP   NAME  V     W
    //   1   x     ann   10    NULL
    //   2   x     bob   20    5
    //   3   y     cid   NULL  7
    //   4   y     dan   40    NULL
    //   5   z     eve   50    1
    //   6   NULL  fay   60    2
    // U(ID, T_ID, AMOUNT): (1, 1, 100) (2, 1, 200) (3, 2, 300) (4, 4, NULL) (5, 9, 500).
    void SetUp() override {
        TCursorTest::SetUp();
        Create("T", {{"ID", ftInteger}, {"GRP", ftString, 4}, {"NAME", ftString, 8}, {"V", ftInteger}, {"W", ftInteger}},
               {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}, {"ixV", "V", {}}});
        Create("U", {{"ID", ftInteger}, {"T_ID", ftInteger}, {"AMOUNT", ftFloat}},
               {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}});
        const char* names[] = {"ann", "bob", "cid", "dan", "eve", "fay"};
        const char* ws[] = {"NULL", "5", "7", "NULL", "1", "2"};
        for (int id = 1; id <= 6; ++id) {
            const std::string group = id == 6 ? "NULL" : std::string("'") + "xxyyz"[id - 1] + "'";
            const std::string v = id == 3 ? "NULL" : std::to_string(id * 10);
            Exec("INSERT INTO T VALUES (" + std::to_string(id) + ", " + group + ", '" + names[id - 1] + "', " + v + ", " +
                 ws[id - 1] + ")");
        }
        const int links[] = {1, 1, 2, 4, 9};
        for (int id = 1; id <= 5; ++id)
            Exec("INSERT INTO U VALUES (" + std::to_string(id) + ", " + std::to_string(links[id - 1]) + ", " +
                 (id == 4 ? "NULL" : std::to_string(id * 100)) + ")");
    }
    int Exec(const std::string& Sql) { return ExecSql(*DataBase, Sql); }
    Rows Select(const std::string& Sql) { return SelectRows(*DataBase, Sql); }

    // Each case's statement gives its rows; a statement that raises is reported and the next
    // case runs.
    template <size_t N>
    void ExpectRows(const TAcceptanceCase (&Cases)[N]) {
        for (const TAcceptanceCase& c : Cases) {
            Rows rows;
            try {
                rows = Select(c.Sql);
            } catch (const std::exception& e) {
                ADD_FAILURE() << c.Sql << "\n  " << e.what();
                continue;
            }
            Rows expected = c.Expected;
            if (!c.Ordered) {
                std::sort(rows.begin(), rows.end());
                std::sort(expected.begin(), expected.end());
            }
            EXPECT_EQ(rows, expected) << c.Sql;
        }
    }

    // T1(A, B, C) holding (1, 10, NULL), (2, 20, NULL), (3, 30, NULL).
    void CreateThreeRowTable() {
        Create("T1", {{"A", ftInteger}, {"B", ftInteger}, {"C", ftInteger}}, {});
        for (int a = 1; a <= 3; ++a)
            Exec("INSERT INTO T1 VALUES (" + std::to_string(a) + ", " + std::to_string(a * 10) + ", NULL)");
    }
};

TEST_P(SQLAcceptance, SelectStatements) {
    const TAcceptanceCase cases[] = {
        // Conditions and order.
        {"SELECT ID FROM T WHERE V > 20 ORDER BY ID", {"4", "5", "6"}, true},
        {"SELECT ID FROM T WHERE V BETWEEN 15 AND 45 OR NAME = 'fay' ORDER BY ID DESC", {"6", "4", "2"}, true},
        {"SELECT NAME FROM T WHERE GRP IN ('x', 'z') AND W IS NOT NULL", {"bob", "eve"}, false},
        {"SELECT ID FROM T WHERE GRP IS NULL OR V IS NULL", {"3", "6"}, false},
        // COUNT(*) with a condition the index cannot answer counts only what passes.
        {"SELECT COUNT(*) FROM T WHERE 1 = 0", {"0"}, false},
        {"SELECT COUNT(*) FROM T WHERE EXISTS (SELECT ID FROM U WHERE AMOUNT > 1000)", {"0"}, false},
        {"SELECT COUNT(*) FROM T WHERE V > 20", {"3"}, false},
        // Aggregates: NULLs ignored, an aggregate over no rows is one row of 0, a computed
        // argument that is NULL is skipped.
        {"SELECT COUNT(*), COUNT(V), SUM(V), AVG(V), MIN(V), MAX(V) FROM T", {"6|5|180|36|10|60"}, false},
        {"SELECT COUNT(*), SUM(V), MIN(V), MAX(V) FROM T WHERE ID > 100", {"0|0|0|0"}, false},
        {"SELECT SUM(V + 1), COUNT(V + 1) FROM T", {"185|5"}, false},
        {"SELECT MIN(NAME), MAX(NAME) FROM T", {"ann|fay"}, false},
        {"SELECT COUNT(DISTINCT GRP), MAX(DISTINCT NAME) FROM T", {"3|fay"}, false},
        // Grouping, with and without aggregates, and HAVING.
        {"SELECT GRP, COUNT(*), SUM(V), MIN(NAME) FROM T GROUP BY GRP",
         {"x|2|30|ann", "y|2|40|cid", "z|1|50|eve", "NULL|1|60|fay"}, false},
        {"SELECT GRP FROM T GROUP BY GRP", {"x", "y", "z", "NULL"}, false},
        {"SELECT GRP, SUM(V) FROM T GROUP BY GRP HAVING SUM(V) > 30", {"y|40", "z|50", "NULL|60"}, false},
        {"SELECT DISTINCT GRP FROM T WHERE ID < 5", {"x", "y"}, false},
        // Joins.
        {"SELECT U.ID, T.NAME, U.AMOUNT FROM T JOIN U ON U.T_ID = T.ID ORDER BY U.ID",
         {"1|ann|100", "2|ann|200", "3|bob|300", "4|dan|NULL"}, true},
        {"SELECT T.ID, U.ID FROM T LEFT JOIN U ON U.T_ID = T.ID",
         {"1|1", "1|2", "2|3", "3|NULL", "4|4", "5|NULL", "6|NULL"}, false},
        {"SELECT T.GRP, COUNT(*) FROM T, U WHERE U.T_ID = T.ID GROUP BY T.GRP", {"x|3", "y|1"}, false},
        // Subqueries: IN, EXISTS (correlated, also from two levels down), scalar, ANY and ALL.
        {"SELECT ID FROM T WHERE ID IN (SELECT T_ID FROM U)", {"1", "2", "4"}, false},
        {"SELECT ID FROM T WHERE EXISTS (SELECT ID FROM U WHERE U.T_ID = T.ID)", {"1", "2", "4"}, false},
        {"SELECT ID FROM T o WHERE EXISTS (SELECT ID FROM U WHERE EXISTS "
         "(SELECT ID FROM T i WHERE i.ID = U.T_ID AND i.GRP = o.GRP))",
         {"1", "2", "3", "4"}, false},
        {"SELECT ID FROM T WHERE V = (SELECT MAX(V) FROM T)", {"6"}, false},
        {"SELECT ID FROM T WHERE V > ALL (SELECT AMOUNT / 10 FROM U WHERE AMOUNT IS NOT NULL)", {"6"}, false},
        {"SELECT ID FROM T WHERE V < ANY (SELECT AMOUNT / 10 FROM U WHERE AMOUNT IS NOT NULL)", {"1", "2", "4"}, false},
        // UNION is distinct unless every member is ALL; ORDER BY orders the whole result.
        {"SELECT GRP FROM T WHERE ID <= 2 UNION SELECT GRP FROM T WHERE ID <= 3", {"x", "y"}, false},
        {"SELECT GRP FROM T WHERE ID <= 2 UNION ALL SELECT GRP FROM T WHERE ID <= 3", {"x", "x", "x", "x", "y"}, false},
        {"SELECT GRP FROM T WHERE ID <= 2 UNION ALL SELECT GRP FROM T WHERE ID <= 3 UNION SELECT GRP FROM T "
         "WHERE ID = 1",
         {"x", "y"}, false},
        {"SELECT ID FROM T WHERE ID < 3 UNION SELECT T_ID FROM U ORDER BY ID DESC", {"9", "4", "2", "1"}, true},
    };
    ExpectRows(cases);
}

// Arithmetic around an aggregate applies to its final value, COUNT(*) included, with and
// without a condition, a condition the index answers and a grouping.
TEST_P(SQLAcceptance, ExpressionsAroundAggregates) {
    CreateThreeRowTable();
    const TAcceptanceCase cases[] = {
        {"SELECT 56 * COUNT(*) FROM T1", {"168"}, false},
        {"SELECT COUNT(*) * 63 FROM T1", {"189"}, false},
        {"SELECT 12 / COUNT(*) FROM T1", {"4"}, false},
        {"SELECT 3 / (2 * COUNT(*)), COUNT(*) / 2 FROM T1", {"0.5|1.5"}, false},
        {"SELECT 0 - COUNT(*) FROM T1", {"-3"}, false},
        {"SELECT COUNT(*) + 1 FROM T1 WHERE A > 5", {"1"}, false},
        {"SELECT 56 * COUNT(*) FROM T1 WHERE A > 1", {"112"}, false},
        {"SELECT COUNT(*) * 2, COUNT(*) FROM T1 WHERE B <> 20", {"4|2"}, false},
        {"SELECT COUNT(C) * 2, SUM(A) * 2 FROM T1", {"0|12"}, false},
        {"SELECT 5 - COUNT(DISTINCT A) FROM T1", {"2"}, false},
        {"SELECT A, COUNT(*) * 10 FROM T1 GROUP BY A", {"1|10", "2|10", "3|10"}, false},
        {"SELECT C, 100 - COUNT(*) FROM T1 WHERE A < 3 GROUP BY C", {"NULL|98"}, false},
    };
    ExpectRows(cases);
}

// A qualified name in GROUP BY or ORDER BY means the table's column, never a result column
// that an alias gave the same name; one not in the result is refused like an unqualified one.
TEST_P(SQLAcceptance, QualifiedNamesAreNotResultAliases) {
    CreateThreeRowTable();
    const TAcceptanceCase cases[] = {
        {"SELECT cor0.B AS A FROM T1 AS cor0 GROUP BY cor0.B", {"10", "20", "30"}, false},
        {"SELECT cor0.A, cor0.B AS A2 FROM T1 AS cor0 GROUP BY cor0.A, cor0.B", {"1|10", "2|20", "3|30"}, false},
        {"SELECT cor0.A AS B, COUNT(*) FROM T1 cor0 GROUP BY cor0.A", {"1|1", "2|1", "3|1"}, false},
        {"SELECT A AS B, B AS A FROM T1 cor0 ORDER BY cor0.A DESC", {"3|30", "2|20", "1|10"}, true},
        {"SELECT 0 - A AS B, B AS A FROM T1 cor0 ORDER BY cor0.B", {"-1|10", "-2|20", "-3|30"}, true},
        // The alias itself, unqualified, still names the result column.
        {"SELECT 0 - B AS A FROM T1 cor0 ORDER BY A", {"-30", "-20", "-10"}, true},
        {"SELECT 40 AS A FROM T1 AS cor0 GROUP BY A", {"40"}, false},
    };
    ExpectRows(cases);
    for (const char* sql : {"SELECT 40 AS A FROM T1 AS cor0 GROUP BY cor0.A",
                            "SELECT cor0.B AS A FROM T1 AS cor0 GROUP BY cor0.A, cor0.B",
                            "SELECT 0 - B AS A FROM T1 cor0 ORDER BY cor0.A"})
        EXPECT_NE(ErrorCode([&] { Select(sql); }), 0) << sql;
}

// Inside a subquery that reads the same table under an alias, the table's own name means the
// outer table; the outer alias form is the control.
TEST_P(SQLAcceptance, TableNameInsideAnAliasedSubqueryMeansTheOuterTable) {
    CreateThreeRowTable();
    const TAcceptanceCase cases[] = {
        {"SELECT A FROM T1 WHERE EXISTS (SELECT 1 FROM T1 AS x WHERE x.B < T1.B)", {"2", "3"}, false},
        {"SELECT A FROM T1 o WHERE EXISTS (SELECT 1 FROM T1 AS x WHERE x.B < o.B)", {"2", "3"}, false},
        {"SELECT A FROM T1 WHERE NOT EXISTS (SELECT 1 FROM T1 x WHERE x.B > T1.B)", {"3"}, false},
        {"SELECT A FROM T1 WHERE A - 1 IN (SELECT x.A FROM T1 x WHERE x.B < T1.B)", {"2", "3"}, false},
        {"SELECT A FROM T1 o WHERE A - 1 IN (SELECT x.A FROM T1 x WHERE x.B < o.B)", {"2", "3"}, false},
        {"SELECT A FROM T1 WHERE (SELECT COUNT(*) FROM T1 x WHERE x.B < T1.B) = 1", {"2"}, false},
        {"SELECT A FROM T1 o WHERE (SELECT COUNT(*) FROM T1 x WHERE x.B < o.B) = 1", {"2"}, false},
        {"SELECT A FROM T1 WHERE B > (SELECT MIN(x.B) FROM T1 x WHERE x.A <> T1.A)", {"2", "3"}, false},
        // The table's name in a subquery without an alias is still its own copy.
        {"SELECT A FROM T1 o WHERE EXISTS (SELECT 1 FROM T1 WHERE T1.B > o.B)", {"1", "2"}, false},
    };
    ExpectRows(cases);
    // The same in the conditions of UPDATE and DELETE.
    EXPECT_EQ(Exec("UPDATE T1 SET C = A WHERE EXISTS (SELECT 1 FROM T1 x WHERE x.B < T1.B)"), 2);
    EXPECT_EQ(Exec("DELETE FROM T1 WHERE B > (SELECT MIN(x.B) FROM T1 x WHERE x.A <> T1.A)"), 2);
    EXPECT_EQ(Select("SELECT A, C FROM T1"), Rows{"1|NULL"});
}

// A clause keyword with nothing behind it is refused like a condition cut off, and changes
// nothing: run as if absent it would return, change or delete every row.
TEST_P(SQLAcceptance, AnEmptyClauseIsRefused) {
    const Rows before = Select("SELECT ID, V FROM T");
    for (const char* clause : {
             "DELETE FROM T WHERE", "UPDATE T SET V = 0 WHERE", "SELECT * FROM T WHERE",
             "SELECT * FROM T ORDER BY", "SELECT V FROM T GROUP BY", "SELECT V FROM T GROUP BY V HAVING",
             "SELECT * FROM T WHERE ID > 1 ORDER BY", "SELECT V FROM T WHERE ID > 1 GROUP BY",
             "DELETE FROM T WHERE ID IN (SELECT ID FROM U WHERE)", "SELECT * FROM T WHERE ID =",
         })
        for (const char* end : {"", " ;"}) {
            const std::string sql = std::string(clause) + end;
            SCOPED_TRACE(sql);
            auto query = MakeQuery(*DataBase, sql);
            const bool select = sql.rfind("SELECT", 0) == 0;
            const auto run = [&] { select ? query->Open() : query->ExecSQL(); };
            EXPECT_EQ(ErrorCode(run), 9645);
            EXPECT_NE(ErrorText(run).find("Expression incorrectly terminated"), std::string::npos) << ErrorText(run);
            EXPECT_EQ(query->RowsAffected(), 0);
            EXPECT_EQ(Select("SELECT ID, V FROM T"), before);
        }
}

// A table name that aliases hide means its one aliased copy; hidden by two copies it could mean
// either and is refused with the ambiguity named.
TEST_P(SQLAcceptance, ATableNameHiddenByTwoAliasesIsAmbiguous) {
    CreateThreeRowTable();
    const TAcceptanceCase cases[] = {
        {"SELECT T1.A FROM T1 AS x WHERE x.A > 1", {"2", "3"}, false},
        {"SELECT T1.A, x.B FROM T1 x, T1 WHERE x.A = 1 AND T1.A = 2", {"2|10"}, false},
    };
    ExpectRows(cases);
    for (const char* sql : {
             "SELECT T1.A, x.A FROM T1 AS x, T1 AS y WHERE x.A = 1 AND y.A = 2",
             "SELECT x.A FROM T1 AS x, T1 AS y WHERE T1.A = 2",
             "SELECT T1.* FROM T1 AS x, T1 AS y",
             "SELECT x.A FROM T1 AS x, T1 AS y GROUP BY T1.A",
             "SELECT x.A FROM T1 AS x, T1 AS y ORDER BY T1.A",
             "SELECT x.A FROM T1 AS x JOIN T1 AS y ON T1.A = y.A",
             "SELECT A FROM T1 o WHERE EXISTS (SELECT 1 FROM T1 AS x, T1 AS y WHERE T1.B = x.B)",
         }) {
        const std::string text = ErrorText([&] { Select(sql); });
        EXPECT_NE(text.find("Table name is ambiguous (T1."), std::string::npos) << sql << "\n  " << text;
    }
}

TEST_P(SQLAcceptance, ResultColumnNames) {
    auto query = MakeQuery(*DataBase, "SELECT NAME, NAME, NAME, V AS W2, T.ID FROM T WHERE ID = 1");
    query->Open();
    std::vector<std::string> names;
    for (int i = 0; i < query->Fields().Count(); ++i) names.push_back(query->Fields()[i]->FieldName());
    EXPECT_EQ(names, (std::vector<std::string>{"NAME", "NAME_1", "NAME_1_2", "W2", "ID"}));

    // A computed column's text longer than a field name may be is cut to 40 characters, and a
    // cut name that repeats another gets its suffix within the 40.
    const std::string a = "SUBSTRING(NAME FROM -2147483648 FOR 2147483647)";
    const std::string b = "SUBSTRING(NAME FROM -2147483648 FOR 2147483646)";
    query = MakeQuery(*DataBase, "SELECT " + a + ", " + b + ", " + a + " FROM T WHERE ID = 1");
    query->Open();
    names.clear();
    for (int i = 0; i < query->Fields().Count(); ++i) names.push_back(query->Fields()[i]->FieldName());
    EXPECT_EQ(names, (std::vector<std::string>{a.substr(0, 40), a.substr(0, 38) + "_1", a.substr(0, 38) + "_2"}));
    EXPECT_EQ(ReadRows(*query), Rows{"ann|ann|ann"});
    // An alias is taken as written: one that is too long is refused.
    EXPECT_EQ(ErrorCode([&] { Select("SELECT NAME AS " + std::string(41, 'N') + " FROM T"); }), 10038);
}

TEST_P(SQLAcceptance, DataChangingStatements) {
    // UPDATE without WHERE over the index it changes reaches every row once.
    EXPECT_EQ(Exec("UPDATE T SET V = V + 15"), 6);
    EXPECT_EQ(Select("SELECT ID, V FROM T ORDER BY ID"), (Rows{"1|25", "2|35", "3|NULL", "4|55", "5|65", "6|75"}));
    // Assignments run in order, each seeing the ones before.
    EXPECT_EQ(Exec("UPDATE T SET V = W, W = V WHERE ID = 2"), 1);
    EXPECT_EQ(Select("SELECT V, W FROM T WHERE ID = 2"), Rows{"5|5"});
    // INSERT ... SELECT copies by position into the named columns; missing VALUES are NULL.
    EXPECT_EQ(Exec("INSERT INTO U (ID, AMOUNT) SELECT ID + 10, V FROM T WHERE V > 50"), 3);
    EXPECT_EQ(Select("SELECT ID, T_ID, AMOUNT FROM U WHERE ID > 10 ORDER BY ID"),
              (Rows{"14|NULL|55", "15|NULL|65", "16|NULL|75"}));
    EXPECT_EQ(Exec("INSERT INTO U (ID) VALUES (20)"), 1);
    EXPECT_EQ(Select("SELECT T_ID, AMOUNT FROM U WHERE ID = 20"), Rows{"NULL|NULL"});
    // DELETE with a subquery and without WHERE.
    EXPECT_EQ(Exec("DELETE FROM U WHERE T_ID NOT IN (SELECT ID FROM T) OR T_ID IS NULL"), 5);
    EXPECT_EQ(Select("SELECT COUNT(*) FROM U"), Rows{"4"});
    EXPECT_EQ(Exec("DELETE FROM U"), 4);
    EXPECT_EQ(Select("SELECT COUNT(*) FROM U"), Rows{"0"});
    // A failed statement raises and changes nothing.
    EXPECT_ANY_THROW(Exec("INSERT INTO T (ID) VALUES (1)"));
    EXPECT_EQ(Select("SELECT COUNT(*) FROM T"), Rows{"6"});
}

TEST_P(SQLAcceptance, ParametersRebound) {
    // A parameter in a grouped, aggregated statement with a subquery takes its new value at
    // every open.
    auto query = MakeQuery(*DataBase,
                           "SELECT GRP, COUNT(*) FROM T WHERE ID > :low AND ID IN (SELECT ID FROM T WHERE V IS NOT NULL) "
                           "GROUP BY GRP HAVING COUNT(*) >= 1");
    ASSERT_EQ(query->ParamCount(), 1);
    query->ParamByName("low")->SetAsInteger(0);
    query->Open();
    Rows rows = ReadRows(*query);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (Rows{"NULL|1", "x|2", "y|1", "z|1"}));
    query->Close();
    query->ParamByName("low")->SetAsInteger(3);
    query->Open();
    rows = ReadRows(*query);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (Rows{"NULL|1", "y|1", "z|1"}));
}

// LIKE ... ESCAPE: the escape character makes "%", "_" and itself literal at the start, in the
// middle and at the end of a pattern, in a SELECT and in a table filter, over a column without
// an index and one whose index answers the pattern's fixed start.
TEST_P(SQLAcceptance, LikeWithEscape) {
    const char* values[] = {"%ab", "xab", "_ab", "!ab", "a%b", "axb", "a_b", "a!b", "ab%", "abx", "ab_", "ab!", "ab"};
    for (const char* table : {"L", "LX"}) {
        Create(table, {{"ID", ftInteger}, {"S", ftString, 8}},
               table == std::string("LX") ? std::vector<TIndexShape>{{"ixS", "S", {}}} : std::vector<TIndexShape>{});
        for (int i = 0; i < 13; ++i)
            Exec(std::string("INSERT INTO ") + table + " VALUES (" + std::to_string(i + 1) + ", '" + values[i] + "')");
    }
    struct Case {
        const char* Condition;
        Rows Ids;
    } cases[] = {
        {"S LIKE '!%%' ESCAPE '!'", {"1"}},
        {"S LIKE '!_%' ESCAPE '!'", {"3"}},
        {"S LIKE '!!%' ESCAPE '!'", {"4"}},
        {"S LIKE 'a!%b' ESCAPE '!'", {"5"}},
        {"S LIKE 'a!_b' ESCAPE '!'", {"7"}},
        {"S LIKE 'a!!b' ESCAPE '!'", {"8"}},
        {"S LIKE 'ab!%' ESCAPE '!'", {"9"}},
        {"S LIKE '%!_' ESCAPE '!'", {"11"}},
        {"S LIKE '%!!' ESCAPE '!'", {"12"}},
        {"S LIKE '%!%%' ESCAPE '!'", {"1", "5", "9"}},
        {"S LIKE 'a#_b' ESCAPE '#'", {"7"}},
        {"S LIKE 'a_b' ESCAPE '!'", {"5", "6", "7", "8"}},
        {"S LIKE 'ab%' ESCAPE '!'", {"9", "10", "11", "12", "13"}},
        {"S NOT LIKE '%!%%' ESCAPE '!'", {"2", "3", "4", "6", "7", "8", "10", "11", "12", "13"}},
        {"S LIKE 'a%' ESCAPE NULL", {}},
        // Without ESCAPE every "%" and "_" is a wildcard.
        {"S LIKE 'a!%'", {"8"}},
    };
    auto sorted = [](Rows R) {
        std::sort(R.begin(), R.end(), [](const std::string& A, const std::string& B) { return std::stoi(A) < std::stoi(B); });
        return R;
    };
    for (const char* table : {"L", "LX"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(table) + ": " + c.Condition);
            EXPECT_EQ(sorted(Select(std::string("SELECT ID FROM ") + table + " WHERE " + c.Condition)), c.Ids);
            if (std::string(c.Condition).find("NULL") != std::string::npos) continue;
            TOrqTable filtered(nullptr);
            filtered.SetDataBase(DataBase.get());
            filtered.SetTableName(table);
            filtered.SetMemory(Memory());
            filtered.Open();
            filtered.SetFilterText(c.Condition);
            filtered.SetFiltered(true);
            Rows ids;
            for (filtered.First(); !filtered.Eof(); filtered.Next()) ids.push_back(filtered.FieldByName("ID")->AsString());
            EXPECT_EQ(sorted(ids), c.Ids) << "as a table filter";
        }
    // An escape text of other than one character is refused, as a constant when the statement is
    // parsed and as a parameter's value when it is evaluated.
    for (const char* escape : {"'!!'", "''"})
        EXPECT_NE(ErrorText([&] { Select(std::string("SELECT ID FROM L WHERE S LIKE 'a%' ESCAPE ") + escape); })
                      .find("The ESCAPE text must be a single character"),
                  std::string::npos)
            << escape;
    auto byParameter = MakeQuery(*DataBase, "SELECT ID FROM LX WHERE S LIKE :p ESCAPE :e");
    byParameter->ParamByName("p")->SetAsString("a!%b");
    byParameter->ParamByName("e")->SetAsString("!");
    byParameter->Open();
    EXPECT_EQ(ReadRows(*byParameter), Rows{"5"});
    byParameter->Close();
    byParameter->ParamByName("e")->SetAsString("!!");
    EXPECT_EQ(ErrorCode([&] { byParameter->Open(); }), 9645);
}

// A chain of UNION members longer than the 1,000 tables a database holds parses, plans and
// fills: each member's result table goes once its rows are appended (OSTRA_UNION_MEMBERS sets
// the length for measurements; the work grows linearly with it).
TEST_P(SQLAcceptance, ALongChainOfUnionMembers) {
    const char* env = std::getenv("OSTRA_UNION_MEMBERS");
    const int members = env != nullptr ? std::atoi(env) : 1100;
    std::string sql = "SELECT ID FROM T WHERE ID = 1";
    for (int i = 1; i < members; ++i) sql += " UNION ALL SELECT ID FROM T WHERE ID = " + std::to_string(i % 6 + 1);
    EXPECT_EQ(Select(sql).size(), size_t(members));
    EXPECT_EQ(Select("SELECT COUNT(*) FROM T WHERE ID IN (" + sql + ")"), Rows{"6"});
}

TEST_P(SQLAcceptance, SchemaStatementsRestoreTheConnection) {
    const std::string temporary = Memory() ? "TEMPORARY " : "";
    Exec("CREATE TABLE " + temporary + "S (A INTEGER, B VARCHAR(4))");
    Exec("INSERT INTO S VALUES (1, 'one')");
    if (Memory()) {
        // In-memory tables cannot be restructured; the table stays as it was.
        EXPECT_EQ(ErrorCode([&] { Exec("ALTER TABLE TEMPORARY S ADD C INTEGER"); }), 10766);
        EXPECT_EQ(Select("SELECT A, B FROM S"), Rows{"1|one"});
    } else {
        // Restructures reconnect exclusively and then go back to a shared connection.
        Exec("CREATE INDEX ixB ON S (B)");
        Exec("ALTER TABLE S ADD C INTEGER");
        EXPECT_TRUE(DataBase->Connected());
        EXPECT_FALSE(DataBase->Exclusive());
        EXPECT_EQ(Select("SELECT A, B, C FROM S"), Rows{"1|one|NULL"});
        Exec("DROP INDEX S ixB");
    }
    Exec("DROP TABLE " + temporary + "S");
    EXPECT_NE(ErrorText([&] { Select("SELECT * FROM S"); }).find("Table not found"), std::string::npos);
    EXPECT_TRUE(DataBase->Connected());
    EXPECT_FALSE(DataBase->Exclusive());
}

INSTANTIATE_CURSOR_TESTS(SQLAcceptance);

}  // namespace
}  // namespace ostra::componentstest
