// orqSQLDialectDifferences: the table, and how each refused form is recognised in a statement.
#include "orqSQLDialectDifferences.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "orqSQLDiffGenerator.h"

namespace ostra::componentstest::sqldiff {
namespace {

// Whether Test holds for some Select of the statement, subqueries included.
template <class F>
bool AnySelect(const TNodePtr& Statement, const F& Test) {
    // Once one Select passes, later Selects are not tested, though VisitTree still walks the rest
    // of the tree; the first match decides the answer.
    bool found = false;
    VisitTree(Statement, [&](const TNodePtr& Node) {
        if (Node->Kind == TNodeKind::Select && !found) found = Test(Node);
    });
    return found;
}

// Calls Visit for every node of a clause, not looking into its subqueries.
template <class F>
void VisitClause(const TNodePtr& Node, const F& Visit) {
    // Absent clauses are null kids, so a statement without HAVING or GROUP BY gives no visits
    // here.
    if (!Node) return;
    Visit(Node);
    // A Select given as Node is visited itself but not entered, and Select kids below are neither
    // visited nor entered, so a subquery's columns and aggregates never count toward the enclosing
    // clause.
    if (Node->Kind == TNodeKind::Select) return;
    for (const TNodePtr& kid : Node->Kids)
        if (kid && kid->Kind != TNodeKind::Select) VisitClause(kid, Visit);
}

// The item nodes of a Select's list; each item's value is its Kids[0] and its alias its Text. The
// list kid must not be null.
const std::vector<TNodePtr>& Items(const TNodePtr& Select) { return Select->Kids[CSelectItems]->Kids; }

// Whether two columns are the same table's same column, however each is written.
bool SameColumn(const TNodePtr& A, const TNodePtr& B) {
    // Only Kind, Source and Name are compared, so two column nodes whose Text differs still match
    // when both name the same Source and column.
    return A->Kind == TNodeKind::Column && B->Kind == TNodeKind::Column && A->Source == B->Source && A->Name == B->Name;
}

// Whether a select item's value is Column.
bool ItemIsColumn(const TNodePtr& Select, const TNodePtr& Column) {
    // Only an item whose value is itself a column counts: x.A inside x.A + 1 or SUBSTRING(x.S ...)
    // does not make x.A a result column.
    for (const TNodePtr& item : Items(Select))
        if (SameColumn(item->Kids[0], Column)) return true;
    return false;
}

// False when the Select has no GROUP BY; a key that is not a column node never matches.
bool IsGroupKey(const TNodePtr& Select, const TNodePtr& Column) {
    if (!Select->Kids[CSelectGroupBy]) return false;
    for (const TNodePtr& key : Select->Kids[CSelectGroupBy]->Kids)
        if (SameColumn(key, Column)) return true;
    return false;
}

// Checked per Select: one GROUP BY key that is not a bare result column is enough. Example: SELECT
// MIN(x.ID) FROM T1 x GROUP BY x.A has key x.A and only the item MIN(x.ID), so the form holds.
bool GroupByNotSelected(const TNodePtr& Statement) {
    return AnySelect(Statement, [](const TNodePtr& Select) {
        if (!Select->Kids[CSelectGroupBy]) return false;
        for (const TNodePtr& key : Select->Kids[CSelectGroupBy]->Kids)
            if (!ItemIsColumn(Select, key)) return true;
        return false;
    });
}

// HAVING reads an aggregate as the result column of the same text (its argument is not read
// then), and a column as the result column of its name.
bool HavingNotSelected(const TNodePtr& Statement) {
    return AnySelect(Statement, [](const TNodePtr& Select) {
        bool missing = false;
        // Recursive over the HAVING tree, stopping at subqueries; missing accumulates, so one
        // absent column or aggregate anywhere in the condition is enough.
        std::function<void(const TNodePtr&)> walk = [&](const TNodePtr& Node) {
            if (!Node || Node->Kind == TNodeKind::Select) return;
            if (Node->Kind == TNodeKind::Aggregate) {
                // Aggregates match items by their rendered Ostra text: HAVING COUNT(*) > 1 matches
                // an item COUNT(*), while SUM(x.A) does not match SUM(x.B). The return below keeps
                // the aggregate's argument column from being checked too.
                const std::string text = Render(Node, TDialect::Ostra);
                bool found = false;
                for (const TNodePtr& item : Items(Select)) found |= Render(item->Kids[0], TDialect::Ostra) == text;
                missing |= !found;
                return;
            }
            // A plain column in HAVING must be a bare result column; the walk then goes on into
            // the node's kids.
            if (Node->Kind == TNodeKind::Column) missing |= !ItemIsColumn(Select, Node);
            for (const TNodePtr& kid : Node->Kids) walk(kid);
        };
        // A null HAVING makes walk return at once, so the Select counts as clean.
        walk(Select->Kids[CSelectHaving]);
        return missing;
    });
}

// 'A' for a part over aggregates, 'F' over columns, 'C' over constants only; 'X' for a part
// that joins an aggregate with a column.
char Scope(const TNodePtr& Node) {
    // Grades a node bottom-up: a subquery counts as a constant, so what it reads never joins the
    // enclosing level. Null kids are skipped.
    if (Node->Kind == TNodeKind::Aggregate) return 'A';
    if (Node->Kind == TNodeKind::Column) return 'F';
    if (Node->Kind == TNodeKind::Select) return 'C';
    char scope = 'C';
    for (const TNodePtr& kid : Node->Kids) {
        if (!kid) continue;
        const char part = Scope(kid);
        // Example: SUM(x) > 1 AND g = 1: the left comparison grades 'A' (aggregate beside
        // constant), the right 'F'; at the AND, scope is 'A' when 'F' arrives, so 'X' is returned
        // and propagates to the top.
        if (part == 'X' || (scope != 'C' && part != 'C' && part != scope)) return 'X';
        if (part != 'C') scope = part;
    }
    return scope;
}

// Only HAVING is graded, as a whole; an 'X' anywhere inside it rises to the root.
bool HavingMixesScopes(const TNodePtr& Statement) {
    return AnySelect(Statement, [](const TNodePtr& Select) {
        return Select->Kids[CSelectHaving] && Scope(Select->Kids[CSelectHaving]) == 'X';
    });
}

bool OrderByNotSelected(const TNodePtr& Statement) {
    return AnySelect(Statement, [](const TNodePtr& Select) {
        if (!Select->Kids[CSelectOrderBy]) return false;
        for (const TNodePtr& key : Select->Kids[CSelectOrderBy]->Kids) {
            // A key with empty Text is written as its value expression and is never counted as
            // missing.
            if (key->Text.empty()) continue;
            // A key passes when its text is its own column's text and that column is a bare result
            // column, or when its text is some item's alias; ORDER BY C1 with an item aliased C1
            // passes through the second test.
            bool found = key->Text == key->Kids[0]->Text && ItemIsColumn(Select, key->Kids[0]);
            for (const TNodePtr& item : Items(Select)) found |= item->Text == key->Text;
            if (!found) return true;
        }
        return false;
    });
}

bool ColumnBesideAggregates(const TNodePtr& Statement) {
    return AnySelect(Statement, [](const TNodePtr& Select) {
        // A GROUP BY, or an aggregate anywhere in an item's value, makes the Select aggregated;
        // otherwise no item is checked.
        bool aggregates = Select->Kids[CSelectGroupBy] != nullptr;
        for (const TNodePtr& item : Items(Select)) aggregates |= HasAggregate(item->Kids[0]);
        if (!aggregates) return false;
        for (const TNodePtr& item : Items(Select)) {
            const TNodePtr& value = item->Kids[0];
            if (value->Kind == TNodeKind::Constant) return true;  // a constant, or "*" (every column)
            // A value holding an aggregate anywhere passes, even one that also reads a column
            // beside it.
            if (HasAggregate(value)) continue;
            bool column = false;
            // VisitClause keeps a column met only inside a subquery from counting.
            VisitClause(value, [&](const TNodePtr& Node) { column |= Node->Kind == TNodeKind::Column; });
            // Only a bare column that is a GROUP BY key may stand beside aggregates: x.A + 1 is
            // flagged even when x.A is grouped.
            if (column && !(value->Kind == TNodeKind::Column && IsGroupKey(Select, value))) return true;
        }
        return false;
    });
}

// Two table references of one FROM list under one name (FROM T1, T1; T1 JOIN T1).
bool TableNamedTwice(const TNodePtr& Statement) {
    return AnySelect(Statement, [](const TNodePtr& Select) {
        std::vector<std::string> names;
        bool twice = false;
        std::function<void(const TNodePtr&)> walk = [&](const TNodePtr& Node) {
            // A reference is known by its alias when it has one, else by its table name: FROM T1,
            // T1 finds T1 twice, while FROM T1 q0, T1 gives q0 and T1 and passes.
            if (Node->Kind == TNodeKind::Table) {
                const std::string& name = Node->Alias.empty() ? Node->Text : Node->Alias;
                twice |= std::find(names.begin(), names.end(), name) != names.end();
                names.push_back(name);
            } else if (Node->Kind == TNodeKind::Join) {
                // A join is entered through its two sides only; its ON condition, Kids[2], holds
                // no table references.
                walk(Node->Kids[0]);
                walk(Node->Kids[1]);
            }
        };
        // Every Select is read as having a FROM kid.
        for (const TNodePtr& entry : Select->Kids[CSelectFrom]->Kids) walk(entry);
        return twice;
    });
}

// Recognised by kind and text alone; the type a NULL constant carries is ignored.
bool IsNullLiteral(const TNodePtr& Node) { return Node->Kind == TNodeKind::Constant && Node->Text == "NULL"; }

bool ComparesWithNull(const TNodePtr& Statement) {
    bool found = false;
    VisitTree(Statement, [&](const TNodePtr& Node) {
        // Only Compare nodes are checked: a NULL bound of BETWEEN or a NULL in an IN list is not
        // flagged here.
        if (Node->Kind == TNodeKind::Compare) found |= IsNullLiteral(Node->Kids[0]) || IsNullLiteral(Node->Kids[1]);
    });
    return found;
}

// A number (a column, arithmetic or an aggregate) compared with a text constant.
bool ComparesNumberWithText(const TNodePtr& Statement) {
    bool found = false;
    // A text is a string constant other than NULL.
    auto text = [](const TNodePtr& Node) { return Node->Kind == TNodeKind::Constant && Node->Type == 'S' && !IsNullLiteral(Node); };
    // A number is any non-constant node whose type is known and not a text, so a date-typed node
    // counts too; type 0 ("*") does not. Two constants never match, as a number must not be a
    // constant.
    auto number = [](const TNodePtr& Node) { return Node->Kind != TNodeKind::Constant && Node->Type != 'S' && Node->Type != 0; };
    VisitTree(Statement, [&](const TNodePtr& Node) {
        if (Node->Kind != TNodeKind::Compare) return;
        found |= (text(Node->Kids[0]) && number(Node->Kids[1])) || (number(Node->Kids[0]) && text(Node->Kids[1]));
    });
    return found;
}

bool DistinctAggregateInHaving(const TNodePtr& Statement) {
    return AnySelect(Statement, [](const TNodePtr& Select) {
        bool found = false;
        VisitClause(Select->Kids[CSelectHaving], [&](const TNodePtr& Node) {
            // Only aggregates directly in HAVING are read, not those of its subqueries; the node's
            // Flag is what this entry takes as DISTINCT.
            found |= Node->Kind == TNodeKind::Aggregate && Node->Flag;
        });
        return found;
    });
}

// Calls Check for every constant an INSERT ... VALUES or an UPDATE stores, with its column.
template <class F>
bool AnyStoredConstant(const TNodePtr& Statement, const F& Check) {
    bool found = false;
    // An INSERT's Kids[0] is its optional column list and Kids[1] its source; only a VALUES list
    // is read here, an INSERT ... SELECT stores no constants of its own.
    if (Statement->Kind == TNodeKind::Insert && Statement->Kids[1]->Kind == TNodeKind::List) {
        const TTableDef& table = SchemaTable(Statement->Text);
        const auto& values = Statement->Kids[1]->Kids;
        for (size_t i = 0; i < values.size(); ++i) {
            const TColumnDef* column = nullptr;
            // With a column list the i-th value goes to the i-th named column (null for an unknown
            // name); without one, to the table's i-th column. A value beyond either has no column
            // and is skipped.
            if (Statement->Kids[0]) column = i < Statement->Kids[0]->Kids.size() ? table.Column(Statement->Kids[0]->Kids[i]->Text) : nullptr;
            else column = i < table.Columns.size() ? &table.Columns[i] : nullptr;
            // Check gets the literal as written, quotes included ('abc', not abc).
            if (column && values[i]->Kind == TNodeKind::Constant) found |= Check(*column, values[i]->Text);
        }
    }
    if (Statement->Kind == TNodeKind::Update) {
        const TTableDef& table = SchemaTable(Statement->Text);
        // An assignment's Text is its column's name and Kids[0] its value. Check runs for every
        // stored constant, as found is or-ed, not returned early.
        for (const TNodePtr& assignment : Statement->Kids[0]->Kids) {
            const TColumnDef* column = table.Column(assignment->Text);
            if (column && assignment->Kids[0]->Kind == TNodeKind::Constant) found |= Check(*column, assignment->Kids[0]->Text);
        }
    }
    return found;
}

// Only a text literal begins with a quote; NULL and numbers do not.
bool IsText(const std::string& Literal) { return !Literal.empty() && Literal[0] == '\''; }

// A date literal as the generator writes it: '2020-01-05'.
bool IsDateText(const std::string& Literal) {
    // Ten characters plus two quotes make 12; in '2020-01-05' the quote is at 0 and the dashes at
    // 5 and 8. Only the shape is read, not whether the day exists.
    return Literal.size() == 12 && IsText(Literal) && Literal[5] == '-' && Literal[8] == '-';
}

bool TextTooLong(const TNodePtr& Statement) {
    return AnyStoredConstant(Statement, [](const TColumnDef& Column, const std::string& Literal) {
        // The literal's length less its two quotes against the declared size: 'abcdefgh' is 10
        // long, so 8 > 4 for T1.S.
        return Column.Type == 'S' && IsText(Literal) && int(Literal.size()) - 2 > Column.Size;
    });
}

bool TextIntoNumber(const TNodePtr& Statement) {
    return AnyStoredConstant(Statement, [](const TColumnDef& Column, const std::string& Literal) {
        // Any text into a number column is flagged, and any text into a date column unless it has
        // the date shape: 'abc' into T2.D is flagged, '2020-01-05' is not.
        return Column.Type != 'S' && IsText(Literal) && !(Column.Type == 'D' && IsDateText(Literal));
    });
}

// Calls Check for every value an INSERT or an UPDATE stores (constants, computed values, the
// items of INSERT ... SELECT), with its column.
template <class F>
bool AnyStoredValue(const TNodePtr& Statement, const F& Check) {
    bool found = false;
    if (Statement->Kind == TNodeKind::Insert) {
        const TTableDef& table = SchemaTable(Statement->Text);
        const TNodePtr& source = Statement->Kids[1];
        std::vector<TNodePtr> values;
        // A non-list source is taken to be a Select, whose items' values are the values stored,
        // mapped to columns as in AnyStoredConstant.
        if (source->Kind == TNodeKind::List) values = source->Kids;
        else
            for (const TNodePtr& item : Items(source)) values.push_back(item->Kids[0]);
        for (size_t i = 0; i < values.size(); ++i) {
            const TColumnDef* column = nullptr;
            if (Statement->Kids[0]) column = i < Statement->Kids[0]->Kids.size() ? table.Column(Statement->Kids[0]->Kids[i]->Text) : nullptr;
            else column = i < table.Columns.size() ? &table.Columns[i] : nullptr;
            if (column) found |= Check(*column, values[i]);
        }
    }
    if (Statement->Kind == TNodeKind::Update) {
        const TTableDef& table = SchemaTable(Statement->Text);
        for (const TNodePtr& assignment : Statement->Kids[0]->Kids)
            if (const TColumnDef* column = table.Column(assignment->Text)) found |= Check(*column, assignment->Kids[0]);
    }
    return found;
}

// A value that may have a fraction, or lie beyond 32 bits, for an INTEGER column.
bool FractionIntoInteger(const TNodePtr& Statement) {
    return AnyStoredValue(Statement, [](const TColumnDef& Column, const TNodePtr& Value) {
        // Goes by the value's type: a float column, a float constant such as 2.5 or 30000000000,
        // and a "/" are all 'F', whether or not a given row's value is whole, hence MayBeRefused.
        return Column.Type == 'I' && Value->Type == 'F';
    });
}

// A division whose divisor is not a constant other than zero.
bool DividesByWhatMayBeZero(const TNodePtr& Statement) {
    bool found = false;
    VisitTree(Statement, [&](const TNodePtr& Node) {
        if (Node->Kind != TNodeKind::Arith || Node->Text != "/") return;
        const TNodePtr& divisor = Node->Kids[1];
        // strtod reads "0" and "0.0" as zero, and also gives zero for a text it cannot read, such
        // as NULL, so those divisors are flagged; "2" or "4" is not.
        found |= divisor->Kind != TNodeKind::Constant || std::strtod(divisor->Text.c_str(), nullptr) == 0;
    });
    return found;
}

// A UNION column to which one member gives a text and another a number (or a date).
bool UnionMixesKinds(const TNodePtr& Statement) {
    bool found = false;
    VisitTree(Statement, [&](const TNodePtr& Node) {
        if (Node->Kind != TNodeKind::Union) return;
        // Kids[0] of a Union is its ORDER BY list or null; the members start at 1, and the first
        // member sets the column count. A shorter member is skipped for the columns it lacks.
        const size_t columns = Items(Node->Kids[1]).size();
        for (size_t c = 0; c < columns; ++c) {
            char kind = 0;
            for (size_t m = 1; m < Node->Kids.size(); ++m) {
                const auto& items = Items(Node->Kids[m]);
                if (c >= items.size()) continue;
                const TNodePtr& value = items[c]->Kids[0];
                if (IsNullLiteral(value)) continue;
                // Kin folds integers and floats into one kind, so 1 beside 2.5 passes, while 'a'
                // beside 1, or a date beside a number, is flagged. NULL literals take no part, and
                // each member is compared with the last member that gave a value.
                const char own = Kin(value->Type);
                found |= kind != 0 && own != kind;
                kind = own;
            }
        }
    });
    return found;
}

// A node of Kind anywhere in the statement.
template <TNodeKind Kind>
bool Holds(const TNodePtr& Statement) {
    bool found = false;
    // Used for node kinds refused wherever they stand (CASE and its kin, a minus sign, a
    // select-list subquery).
    VisitTree(Statement, [&](const TNodePtr& Node) { found |= Node->Kind == Kind; });
    return found;
}

// A subquery compared as a value that may give more than one row: anything but aggregates
// without GROUP BY.
bool ScalarSubqueryOfRows(const TNodePtr& Statement) {
    bool found = false;
    VisitTree(Statement, [&](const TNodePtr& Node) {
        if (Node->Kind != TNodeKind::CompareSubquery) return;
        // The compared subquery is Kids[1]. Aggregates without GROUP BY give exactly one row; a
        // GROUP BY, or a first item with no aggregate, may give several. Example: SELECT x.A FROM
        // T1 x WHERE x.ID = q0.ID is flagged even where the ID matches one row, hence
        // MayBeRefused.
        const TNodePtr& select = Node->Kids[1];
        found |= select->Kids[CSelectGroupBy] != nullptr || !HasAggregate(Items(select)[0]->Kids[0]);
    });
    return found;
}

}  // namespace

// The refusal of a form refused with whatever syntax error its text meets.
constexpr const char* CAnySqlError = "(error code #9645)";

// Built once, on the first call; the returned reference, and the pointers RefusedForms takes into
// it, stay valid for the program's life. Each entry lists Form, Reason, Handling, Refusal and
// Holds in that order; Rewritten and Avoided entries carry neither a refusal nor a test.
const std::vector<TDialectDifference>& DialectDifferences() {
    // Each entry is a refusal or a rule of the dialect; "(README)" marks the rules the README's
    // list of differences from common SQL names.
    static const std::vector<TDialectDifference> table = {
        // Refused here, answered by SQLite.
        {"GROUP BY names a column the select list lacks, at top level or in a subquery "
         "(SELECT MIN(x.ID) FROM T1 x GROUP BY x.A)",
         "every grouped column must be a result column; a subquery is refused as the same text is at top level",
         THandling::Refused, "Group By column not found", GroupByNotSelected},
        {"HAVING names a column or an aggregate that the select list lacks, at top level or in a subquery",
         "HAVING reads the result columns only; a subquery is refused as at top level", THandling::Refused,
         "having clause", HavingNotSelected},
        {"HAVING joins a condition on an aggregate with one on a grouped column (SUM(x) > 1 AND g = 1)",
         "an expression may not mix the aggregate level with the column level", THandling::Refused, "Scope is invalid",
         HavingMixesScopes},
        {"ORDER BY names a column the select list lacks", "ORDER BY orders the result columns", THandling::Refused,
         "Order by column not found", OrderByNotSelected},
        {"a column or a constant beside aggregates that GROUP BY does not name (SELECT x.A, COUNT(*) FROM T1 x; "
         "SELECT 'a', x.A FROM T1 x GROUP BY x.A), or SELECT * with GROUP BY",
         "every result column must be grouped or an aggregate; SQLite takes one row's value", THandling::Refused,
         "Output column must be specified in Group By clause", ColumnBesideAggregates},
        {"a FROM list that names a table twice without aliases (FROM T1, T1)",
         "refused at the second name, also where no column name could mean either copy (COUNT(*)); SQLite answers "
         "those with the cross product (README)",
         THandling::Refused, "Table name is ambiguous", TableNamedTwice},
        {"a comparison with the NULL literal (x = NULL)", "NULL has no type to compare with; SQLite answers unknown (README)",
         THandling::Refused, "Expression data types do not match", ComparesWithNull},
        {"a number compared with a text (x.A = 'a')",
         "the types must match: refused when the statement is read, or when a row meets the comparison where a type "
         "is known only then (a column of an enclosing query, an ON condition); SQLite orders numbers before texts",
         THandling::MayBeRefused, "Expression data types do not match", ComparesNumberWithText},
        {"an aggregate with DISTINCT in HAVING (HAVING COUNT(DISTINCT x.A) > 1)",
         "DISTINCT is a keyword right after SELECT only: in HAVING it is read as a name", THandling::Refused,
         "Missing Right Parenthesis", DistinctAggregateInHaving},
        {"INSERT or UPDATE of a text longer than its column", "a column holds its declared length (refused when a row "
         "gets it); SQLite keeps any text (README)",
         THandling::MayBeRefused, "is longer than the column", TextTooLong},
        {"INSERT or UPDATE of a text into a number or date column", "the value must convert to the column's type "
         "(refused when a row gets it); SQLite keeps the text",
         THandling::MayBeRefused, "cannot hold '", TextIntoNumber},
        {"INSERT or UPDATE of a number with a fraction, or beyond 32 bits, into an INTEGER column",
         "a column of whole numbers takes whole numbers of its range only (refused when a row gets another, never "
         "stored rounded); SQLite keeps any number (README)",
         THandling::MayBeRefused, "cannot hold", FractionIntoInteger},
        {"a division whose divisor may be 0",
         "a zero divisor is an error of the statement (9645 \"Division by zero\", where a row meets it); NULL in "
         "SQLite (README). Where Ostra answers, SQLite's answer must be the same. Both refusing cannot be required: "
         "each reads conditions on rows in its own order (before or after a join, ON before or after WHERE), so one "
         "may meet a zero divisor in a row that the other leaves out first",
         THandling::MayBeRefused, "Division by zero", DividesByWhatMayBeZero},
        {"a subquery compared as a value that gives more than one row",
         "one row is required (9650); SQLite takes the first row", THandling::MayBeRefused,
         "Single row result set returned multiple rows", ScalarSubqueryOfRows},
        {"a UNION column to which one member gives a text and another a number",
         "a UNION column takes a type that holds every member's values; no type holds both (README)",
         THandling::Refused, "Union statement column types do not match", UnionMixesKinds},
        // The next three are refused as a syntax error whose text depends on what follows them (the
        // FROM clause is read first, and a keyword or subquery the select list does not take
        // leaves its words to it): any SQL error of the statement is their refusal.
        {"CASE, COALESCE and NULLIF", "not in the dialect (README)", THandling::Refused, CAnySqlError,
         Holds<TNodeKind::Case>},
        {"a minus sign before a column (-x)", "a minus sign starts a number only (README)", THandling::Refused,
         CAnySqlError, Holds<TNodeKind::Negate>},
        {"a subquery in the select list", "the select list takes no subqueries (README)", THandling::Refused,
         CAnySqlError, Holds<TNodeKind::ScalarItem>},
        // Answered differently by design: SQLite's text reads them as Ostra does.
        {"SUM, AVG, MIN and MAX over no values", "0 here, an empty text for a text, day 0 for a date; NULL in SQLite "
         "(README)",
         THandling::Rewritten, nullptr, nullptr},
        {"UPDATE or DELETE whose WHERE reads its own table in a subquery",
         "the rows are chosen before any changes here, as SQL has it; SQLite 3.40 may see its own changes to earlier "
         "rows",
         THandling::Rewritten, nullptr, nullptr},
        {"UPDATE T SET a = 1, b = a", "each value sees the columns the assignments before it set (b becomes 1); "
         "in SQLite every value sees the row as it was (README)",
         THandling::Rewritten, nullptr, nullptr},
        {"x / y", "a division of reals here; of integers in SQLite when both are integers (README)", THandling::Rewritten,
         nullptr, nullptr},
        {"NOT and IS [NOT] NULL over AND, OR and BETWEEN with an unknown part",
         "unknown OR false is false and unknown AND false unknown here (unknown and false in SQLite); "
         "as a condition alone both select the same rows (README)",
         THandling::Rewritten, nullptr, nullptr},
        {"x [NOT] IN (list or subquery) with a NULL on either side",
         "IN is true or false here, never unknown: a NULL matches nothing, so NOT IN is true (README)", THandling::Rewritten,
         nullptr, nullptr},
        {"x [NOT] LIKE p with x or p NULL", "false here, unknown in SQLite (the difference shows under NOT) (README)",
         THandling::Rewritten, nullptr, nullptr},
        {"TRIM of NULL", "the empty text here; NULL in SQLite (README)", THandling::Rewritten, nullptr, nullptr},
        {"UNION ALL after a UNION (A UNION B UNION ALL C)",
         "one member written UNION makes the whole result distinct here; SQLite keeps C's duplicates (README)",
         THandling::Rewritten, nullptr, nullptr},
        {"SUBSTRING(x FROM i FOR n), EXTRACT(YEAR FROM d), x op ANY / ALL (subquery)",
         "the same answers: SQLite spells the first two substr and strftime and has no ANY and ALL (an EXISTS over "
         "the subquery's rows there)",
         THandling::Rewritten, nullptr, nullptr},
        // The generator stays out.
        {"texts with capitals, digits or punctuation in comparisons, order and grouping, and a text compared with a "
         "number (both read the number as a text)",
         "texts order by a dictionary order that puts case second here, by bytes in SQLite (README)",
         THandling::Avoided, nullptr, nullptr},
        {"a predicate over constants only (a comparison, BETWEEN, IN, IS NULL, LIKE) in an ON before a RIGHT or "
         "FULL JOIN (a JOIN b ON 5 <= 0 RIGHT JOIN c ON ...; ON 1 BETWEEN 1 AND 0; ON 'ab' NOT LIKE '%b')",
         "SQLite 3.40 then loses the rows the RIGHT or FULL JOIN keeps (its fault: Ostra's rows are checked by hand among "
         "the fixed cases)",
         THandling::Avoided, nullptr, nullptr},
    };
    return table;
}

std::vector<const TDialectDifference*> RefusedForms(const TNodePtr& Statement) {
    std::vector<const TDialectDifference*> forms;
    for (const TDialectDifference& difference : DialectDifferences())
        if (difference.Holds && difference.Holds(Statement)) forms.push_back(&difference);
    return forms;
}

bool IsDocumentedRefusal(const TDialectDifference& Difference, const std::string& Message) {
    // A null Refusal reads as no parts, so no message matches it.
    const std::string parts = Difference.Refusal ? Difference.Refusal : "";
    for (size_t start = 0; start <= parts.size();) {
        // Splits on '|': for "a|b", start 0 gives "a" and start 2 gives "b", then start 4 ends the
        // loop. Empty parts, as between "||" or after a last '|', are skipped by end > start.
        const size_t end = std::min(parts.find('|', start), parts.size());
        // A part matches anywhere in Message, so a message that only embeds the text also counts.
        if (end > start && Message.find(parts.substr(start, end - start)) != std::string::npos) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace ostra::componentstest::sqldiff
