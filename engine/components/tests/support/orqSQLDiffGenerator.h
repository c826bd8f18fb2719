// orqSQLDiffGenerator: the tables and the seeded statement generator of the differential SQL
// test. Three small tables with NULLs and duplicates (T1 with a primary key and indexes, T2 with
// repeated and missing IDs and a date column, T3 often empty), and statements in the part of the
// dialect that SQLite shares or that its text can say: joins of up to three tables (self-joins
// with and without aliases), subqueries in IN, NOT IN, EXISTS, comparisons and ANY / ALL,
// correlated or not, nested two deep, GROUP BY, HAVING, ORDER BY, DISTINCT, aggregates
// (COUNT(DISTINCT), MIN and MAX of texts and dates), UNION and UNION ALL of members whose column
// types differ, IS [NOT] NULL over columns, arithmetic, functions and conditions, BETWEEN and IN
// lists with NULLs, LIKE, concatenation, LOWER, UPPER, SUBSTRING, TRIM, EXTRACT, divisions (by
// what may be zero), and INSERT, UPDATE and DELETE whose WHERE holds such parts. Now and then a
// statement holds a form Ostra refuses by design (orqSQLDialectDifferences.h), a comma too many,
// a NULL for a NOT NULL column or a key that exists, which both engines must refuse.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "orqSQLDiffTree.h"

namespace ostra::componentstest::sqldiff {

struct TColumnDef {
    std::string Name;
    char Type;     // 'I' INTEGER, 'F' FLOAT, 'S' VARCHAR(Size), 'D' DATE
    int Size = 0;  // of a text
    bool NotNull = false;
};

struct TIndexDef {
    std::string Name;
    std::string Column;
    bool Primary = false;
};

struct TTableDef {
    std::string Name;
    std::vector<TColumnDef> Columns;
    std::vector<TIndexDef> Indexes;
    const TColumnDef* Column(const std::string& Name) const;
};

// The kind of a value's type: 'N' for a number ('I' or 'F'), else the type itself.
char Kin(char Type);

// The tables every statement runs on.
const std::vector<TTableDef>& Schema();
const TTableDef& SchemaTable(const std::string& Name);

// The rows of every table of Schema(), in order: each row's values as SQL literals.
struct TWorld {
    std::vector<std::vector<std::vector<std::string>>> Rows;
};

class TGenerator {
public:
    explicit TGenerator(uint32_t Seed) : R(Seed) {}

    // New rows for every table.
    TWorld World();
    // The next statement: a SELECT, or (about one time in three) a write.
    TNodePtr Statement();

private:
    struct TRef {
        const TTableDef* Table;
        std::string Qualifier;  // the alias, or the table's name
    };
    struct TScope {
        std::vector<TRef> Refs;
        const TScope* Outer = nullptr;
        int Depth = 0;
    };
    enum class TRole { In, Exists, Scalar };
    enum class TReach { Own, Any, Enclosing };

    int Pick(int N) { return int(R() % unsigned(N)); }
    bool Chance(int Percent) { return Pick(100) < Percent; }
    template <class T>
    const T& Any(const std::vector<T>& List) {
        return List[size_t(Pick(int(List.size())))];
    }

    std::string Literal(const TColumnDef& Column, int NullPercent);
    std::string NewAlias() { return "q" + std::to_string(Aliases++); }

    TNodePtr Column(const TScope& Scope, char Type, TReach Reach = TReach::Own);
    TNodePtr JoinCondition(const TScope& Scope, size_t Left, size_t Right);
    TNodePtr ColumnOf(const TScope& Scope, const TRef& Ref, const TColumnDef& Column);
    TNodePtr Constant(char Type);
    TNodePtr Value(const TScope& Scope, char Type);
    TNodePtr Text(const TScope& Scope, TNodePtr Column);
    TNodePtr StringFunction(TNodePtr Argument);
    TNodePtr Condition(const TScope& Scope, int Depth = 0);
    TNodePtr ReadsAColumn(const TScope& Scope, TNodePtr Value);
    TNodePtr Predicate(const TScope& Scope);
    TNodePtr RefusedValue(const TScope& Scope);
    TNodePtr SubqueryCondition(const TScope& Scope);
    TNodePtr Quantified(const TScope& Scope, char Type);
    TNodePtr Subquery(const TScope& Outer, TRole Role, char Type);
    TNodePtr Aggregate(const TScope& Scope, char Type = 0);
    TNodePtr From(TScope& Scope, int Tables, bool Top);
    TNodePtr Correlation(const TScope& Inner);

    TNodePtr TopSelect();
    TNodePtr Union();
    TNodePtr UnionMember(const std::vector<char>& Kinds);
    TNodePtr OrderBy(const TNodePtr& Items, bool Rows, const TScope& Scope);
    TNodePtr Write();
    TNodePtr Insert();
    TNodePtr Update();
    TNodePtr Delete();
    TScope TargetScope(const TTableDef& Table);
    TNodePtr WithTrailingComma(const TNodePtr& Statement);

    std::mt19937 R;
    int Aliases = 0;
    bool QualifyAll = false;  // every column is written with its qualifier (in ON conditions)
};

}  // namespace ostra::componentstest::sqldiff
