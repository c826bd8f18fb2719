// orqSQLDiffTree: the statements of the differential SQL test as trees. A tree is written out
// twice: in Ostra's dialect, and in SQLite's, where a few forms are written so that SQLite gives
// the answer Ostra's rules give (the forms and the reasons are in orqSQLDialectDifferences.h).
// A statement that disagrees is made smaller one step at a time (Simplifications) while it
// still disagrees, so that the report shows a small reproducer.
//
// Trees are immutable and share their parts: a smaller statement copies only the nodes on the
// path to the part it changed.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace ostra::componentstest::sqldiff {

enum class TDialect { Ostra, SQLite };

enum class TNodeKind {
    // Values (Type is 'I' integer, 'F' float, 'S' text or 'D' date).
    Column,     // Text: as written ("a.K" or "K"); Qualifier and Name: its parts
    Constant,   // Text: the literal ("3", "2.5", "'ab'", "'2020-01-05'", "NULL", or "*" as a select item)
    Arith,      // Text: "+", "-", "*", "/" or "||"; Kids: the two operands
    Aggregate,  // Text: COUNT, SUM, AVG, MIN or MAX; Kids: the argument (none: COUNT(*)); Flag: DISTINCT
    Function,   // Text: UPPER, LOWER, SUBSTRING, TRIM, EXTRACT; Kids: the argument, then SUBSTRING's
                //   start and length (a Constant each, the length may be absent); Name: TRIM's BOTH,
                //   LEADING or TRAILING and EXTRACT's YEAR, MONTH or DAY; Alias: TRIM's character ("'a'")
    Negate,     // -x; Kids: the operand (the dialect refuses it)
    Case,       // CASE WHEN c THEN a ELSE b END (Text "CASE"), COALESCE(a, b), NULLIF(a, b): Kids:
                //   c, a, b or a, b (the dialect refuses all three)
    ScalarItem,  // a subquery as a select-list value; Kids: the Select (the dialect refuses it)
    // Conditions.
    Compare,          // Text: the operator; Kids: the two operands
    IsNull,           // Flag: IS NOT NULL; Kids: the column
    Between,          // Flag: NOT BETWEEN; Kids: the value, the low and the high bound
    InList,           // Flag: NOT IN; Kids: the value, a List of the elements
    Like,             // Flag: NOT LIKE; Kids: the value; Text: the pattern (with its ESCAPE)
    InSubquery,       // Flag: NOT IN; Kids: the value, the Select
    Exists,           // Flag: NOT EXISTS; Kids: the Select
    CompareSubquery,  // Text: the operator; Kids: the value, the Select; Flag: the Select is written first
    Quantified,       // x op ANY / ALL (Select): Text: the operator; Name: ANY, SOME or ALL; Kids: the
                      //   value, a Select of one plain item without grouping, DISTINCT or aggregates
    And,
    Or,   // Kids: the two operands
    Not,  // Kids: the operand
    // Statement parts.
    Select,      // Flag: DISTINCT; Kids: by the CSelect... slots below, an absent clause null; Name:
                 //   "ALL" for a UNION member written UNION ALL
    Union,       // Kids: the ORDER BY List (null: none), then the first Select and its members
    List,        // Kids: the elements; Flag: written with a comma after the last one; Name: "," when
                 //   written with a comma before the first
    Item,        // a select-list entry: Kids: the value; Text: its alias (empty: none)
    Table,       // Text: the table; Alias: its alias (empty: none)
    Join,        // Text: "JOIN", "LEFT JOIN", ...; Kids: the left side, the right Table, the ON condition
    OrderKey,    // Kids: the value of the item it orders by; Text: as written (empty: the item's number); Flag: DESC
    Assignment,  // Text: the column; Kids: the value
    Insert,      // Text: the table; Kids: a List of columns (null: none), the source (a List of values or a Select)
    Update,      // Text: the table; Kids: a List of Assignments, the WHERE condition (null: none)
    Delete,      // Text: the table; Kids: the WHERE condition (null: none)
};

// The slots of a Select's kids.
enum { CSelectItems, CSelectFrom, CSelectWhere, CSelectGroupBy, CSelectHaving, CSelectOrderBy, CSelectSlots };

struct TNode;
using TNodePtr = std::shared_ptr<const TNode>;

// One node; what each field means depends on Kind (see TNodeKind).
struct TNode {
    TNodeKind Kind;
    std::string Text;
    std::string Qualifier;  // Column: its table's alias or name as written (empty: unqualified)
    std::string Source;     // Column: its table's alias or name, also when written unqualified
    std::string Name;       // Column: the field
    std::string Alias;      // Table: its alias
    char Type = 0;          // a value's type: 'I', 'F' or 'S'
    bool Flag = false;
    std::vector<TNodePtr> Kids;
};

// Makers of the nodes the generator builds.
TNodePtr MakeNode(TNodeKind Kind, std::string Text, std::vector<TNodePtr> Kids = {}, bool Flag = false, char Type = 0);
TNodePtr MakeColumn(const std::string& Qualifier, const std::string& Name, char Type, bool Qualified = true);
TNodePtr MakeConstant(std::string Text, char Type);
TNodePtr MakeTable(const std::string& Table, const std::string& Alias);
// A Select with its clauses (null: absent).
TNodePtr MakeSelect(bool Distinct, TNodePtr Items, TNodePtr From, TNodePtr Where = nullptr, TNodePtr GroupBy = nullptr,
                    TNodePtr Having = nullptr, TNodePtr OrderBy = nullptr);
// A copy of Node with kid Slot replaced.
TNodePtr WithKid(const TNodePtr& Node, size_t Slot, TNodePtr Kid);

// The statement's text in Dialect.
std::string Render(const TNodePtr& Statement, TDialect Dialect);

// Whether Node is a condition (its value True, False or unknown) rather than a value.
bool IsCondition(const TNodePtr& Node);

// Whether the statement changes a table (INSERT, UPDATE, DELETE), and which.
bool IsWrite(const TNodePtr& Statement);
const std::string& TargetTable(const TNodePtr& Statement);

// For a SELECT with ORDER BY: the result column numbers (0-based) of its keys in order, each
// with whether it is descending; empty when there is no ORDER BY or a key names no item.
std::vector<std::pair<size_t, bool>> OrderPositions(const TNodePtr& Select);

// Every statement one step smaller than Statement: a condition replaced by one of its parts, a
// clause or a list element left out, a join's right side or a DISTINCT dropped.
std::vector<TNodePtr> Simplifications(const TNodePtr& Statement);

// Calls Visit for every node of the tree, parents before kids.
template <class F>
void VisitTree(const TNodePtr& Node, const F& Visit) {
    if (!Node) return;
    Visit(Node);
    for (const TNodePtr& kid : Node->Kids) VisitTree(kid, Visit);
}

// Whether a value or condition contains an aggregate (not looking into subqueries).
bool HasAggregate(const TNodePtr& Node);

}  // namespace ostra::componentstest::sqldiff
