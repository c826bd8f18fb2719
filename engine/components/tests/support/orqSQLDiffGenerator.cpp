// orqSQLDiffGenerator: the tables and the statement generator (see the header).
//
// Names: every table in a FROM list gets an alias of its own (q0, q1, ...) unless its name is
// free in every enclosing scope; a column is written unqualified only where SQL resolves the
// name to that column alone (no inner scope has a column of the name, no other table of its
// scope has one). A subquery may name a column of an enclosing scope whose qualifier no inner
// table hides. Values stay inside what both dialects read alike: texts of lower-case letters
// (the dictionary order of such texts is the byte order; UPPER is compared with upper-case texts
// only and never joined to others), integers and halves, dates as 'yyyy-mm-dd' (SQLite holds
// them as texts, whose order is the dates'), a date met by dates only, no minus sign before a
// column, no comparison of a number with a text (both are refused forms, made on purpose now and
// then); T1.P holds "%", "_" and "!" for LIKE ... ESCAPE '!', and is only matched, never
// compared, ordered or grouped (its punctuation has no byte order here).
#include "orqSQLDiffGenerator.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <tuple>

namespace ostra::componentstest::sqldiff {

const TColumnDef* TTableDef::Column(const std::string& Field) const {
    for (const TColumnDef& column : Columns)
        if (column.Name == Field) return &column;
    return nullptr;
}

const std::vector<TTableDef>& Schema() {
    static const std::vector<TTableDef> schema = {
        {"T1",
         {{"ID", 'I', 0, true}, {"A", 'I'}, {"B", 'I', 0, true}, {"S", 'S', 4}, {"F", 'F'}, {"P", 'S', 6}},
         {{"PK", "ID", true}, {"ixA", "A"}, {"ixS", "S"}, {"ixP", "P"}}},
        {"T2", {{"ID", 'I'}, {"A", 'I'}, {"C", 'I'}, {"S", 'S', 4}, {"D", 'D'}}, {{"ixID", "ID"}}},
        {"T3", {{"K", 'I', 0, true}, {"A", 'I'}, {"S", 'S', 4}, {"F", 'F'}}, {}},
    };
    return schema;
}

const TTableDef& SchemaTable(const std::string& Name) {
    for (const TTableDef& table : Schema())
        if (table.Name == Name) return table;
    throw std::logic_error("no table " + Name);
}

namespace {

const std::vector<std::string> CTexts = {"'a'", "'b'", "'ab'", "'ba'", "'c'", "'abc'", "'bb'"};
const std::vector<std::string> CFloats = {"0", "0.5", "1", "1.5", "2", "2.5"};
const std::vector<std::string> CDates = {"'2019-12-31'", "'2020-01-05'", "'2020-01-15'", "'2020-02-29'", "'2021-07-04'"};
const char* const COperators[] = {"=", "<>", "<", "<=", ">", ">="};

// Whether a column takes part in comparisons, order and grouping (T1.P is only matched).
bool Ordinary(const TColumnDef& Column) { return Column.Name != "P"; }

// Whether a column of type Type fits a request for Want: 0 any, 'N' a number, else that type.
bool Fits(char Type, char Want) {
    return Want == 0 || Type == Want || (Want == 'N' && (Type == 'I' || Type == 'F'));
}

}  // namespace

char Kin(char Type) { return Type == 'I' || Type == 'F' ? 'N' : Type; }

namespace {

}  // namespace

std::string TGenerator::Literal(const TColumnDef& Column, int NullPercent) {
    if (Chance(NullPercent)) return "NULL";
    switch (Column.Type) {
        case 'F':
            return Any(CFloats);
        case 'D':
            return Any(CDates);
        case 'S':
            if (Column.Name == "P") {
                std::string s;
                for (int i = 0, n = 1 + Pick(4); i < n; ++i) s += "ab%_!"[Pick(5)];
                return "'" + s + "'";
            }
            return Any(CTexts);
        default:
            return std::to_string(Pick(5));
    }
}

TWorld TGenerator::World() {
    TWorld world;
    // Now and then larger tables, where an index range is read rather than listed row by row.
    const int scale = Chance(10) ? 3 : 1;
    for (const TTableDef& table : Schema()) {
        int rows = 0;
        if (table.Name == "T1") rows = (3 + Pick(8)) * scale;
        else if (table.Name == "T2") rows = (2 + Pick(9)) * scale;
        else rows = Chance(15) ? 0 : (1 + Pick(6)) * scale;
        std::vector<int> ids(static_cast<size_t>(rows));
        for (int i = 0; i < rows; ++i) ids[size_t(i)] = i + 1;
        std::shuffle(ids.begin(), ids.end(), R);
        std::vector<std::vector<std::string>> values;
        for (int i = 0; i < rows; ++i) {
            std::vector<std::string> row;
            for (const TColumnDef& column : table.Columns) {
                if (table.Name == "T1" && column.Name == "ID") row.push_back(std::to_string(ids[size_t(i)]));
                else if (table.Name == "T2" && column.Name == "ID") row.push_back(Chance(10) ? "NULL" : std::to_string(1 + Pick(6)));
                else if (column.Name == "K") row.push_back(std::to_string(Pick(6)));
                else row.push_back(Literal(column, column.NotNull ? 0 : 15));
            }
            values.push_back(row);
        }
        world.Rows.push_back(values);
    }
    return world;
}

// A column that fits Type of a table of Scope (Own), of Scope or an enclosing scope (Any), or
// of an enclosing scope only (Enclosing); null when there is none.
TNodePtr TGenerator::Column(const TScope& Scope, char Type, TReach Reach) {
    std::vector<const TScope*> owners;
    if (Reach != TReach::Enclosing) owners.push_back(&Scope);
    if (Reach == TReach::Enclosing || (Reach == TReach::Any && Chance(35)))
        for (const TScope* s = Scope.Outer; s; s = s->Outer) owners.push_back(s);
    if (Reach == TReach::Any && owners.size() > 1) owners.erase(owners.begin());
    // Columns of tables whose qualifier no scope between hides.
    std::vector<std::tuple<const TScope*, const TRef*, const TColumnDef*>> choices;
    for (const TScope* owner : owners)
        for (const TRef& ref : owner->Refs) {
            bool hidden = false;
            for (const TScope* s = &Scope; s != owner; s = s->Outer)
                for (const TRef& inner : s->Refs) hidden |= inner.Qualifier == ref.Qualifier;
            if (hidden) continue;
            for (const TColumnDef& column : ref.Table->Columns)
                if (Ordinary(column) && Fits(column.Type, Type)) choices.emplace_back(owner, &ref, &column);
        }
    if (choices.empty()) return Reach == TReach::Any ? Column(Scope, Type, TReach::Own) : nullptr;
    const auto& [owner, ref, column] = choices[size_t(Pick(int(choices.size())))];
    // Unqualified only where the name can mean this column alone.
    bool alone = !QualifyAll;
    for (const TScope* s = &Scope; s != owner; s = s->Outer)
        for (const TRef& inner : s->Refs) alone &= inner.Table->Column(column->Name) == nullptr;
    int holders = 0;
    for (const TRef& other : owner->Refs) holders += other.Table->Column(column->Name) != nullptr;
    return MakeColumn(ref->Qualifier, column->Name, column->Type, !(alone && holders == 1 && Chance(30)));
}

// An equality between columns of two different tables of Scope (the first two).
TNodePtr TGenerator::JoinCondition(const TScope& Scope, size_t Left, size_t Right) {
    const TRef& left = Scope.Refs[Left];
    const TRef& right = Scope.Refs[Right];
    std::vector<const TColumnDef*> columns;
    for (const TColumnDef& column : left.Table->Columns)
        if (Ordinary(column)) columns.push_back(&column);
    const TColumnDef& mine = *columns[size_t(Pick(int(columns.size())))];
    columns.clear();
    for (const TColumnDef& column : right.Table->Columns)
        if (Ordinary(column) && Fits(column.Type, Kin(mine.Type))) columns.push_back(&column);
    // A date meets a date only: without one on the right, the ID columns.
    if (columns.empty()) return MakeNode(TNodeKind::Compare, "=", {MakeColumn(left.Qualifier, left.Table->Columns[0].Name, 'I'),
                                                                   MakeColumn(right.Qualifier, right.Table->Columns[0].Name, 'I')});
    const TColumnDef& theirs = *columns[size_t(Pick(int(columns.size())))];
    return MakeNode(TNodeKind::Compare, "=",
                    {MakeColumn(left.Qualifier, mine.Name, mine.Type), MakeColumn(right.Qualifier, theirs.Name, theirs.Type)});
}

TNodePtr TGenerator::ColumnOf(const TScope& Scope, const TRef& Ref, const TColumnDef& Column) {
    int holders = 0;
    for (const TRef& other : Scope.Refs) holders += other.Table->Column(Column.Name) != nullptr;
    return MakeColumn(Ref.Qualifier, Column.Name, Column.Type, !(holders == 1 && !Scope.Outer && !QualifyAll && Chance(30)));
}

TNodePtr TGenerator::Constant(char Type) {
    if (Type == 'D') return MakeConstant(Chance(85) ? Any(CDates) : "'2020-01-10'", 'D');
    if (Type == 'S') {
        const int r = Pick(100);
        if (r < 80) return MakeConstant(Any(CTexts), 'S');
        if (r < 90) return MakeConstant(Chance(50) ? "'abcdef'" : "'ababab'", 'S');
        return MakeConstant(Chance(50) ? "'aa'" : "'d'", 'S');
    }
    if (Type == 'F' || (Type == 'N' && Chance(25))) {
        if (Chance(85)) return MakeConstant(Any(CFloats), 'F');
        return MakeConstant(Chance(60) ? "1.25" : "7", 'F');
    }
    const int r = Pick(100);
    if (r < 75) return MakeConstant(std::to_string(Pick(6)), 'I');
    if (r < 83) return MakeConstant("-1", 'I');
    if (r < 90) return MakeConstant("2.5", 'F');
    if (r < 95) return MakeConstant(Chance(50) ? "30000000000" : "-30000000000", 'F');
    return MakeConstant("10", 'I');
}

// A value for a select list or a comparison: mostly a column, else arithmetic (a division by
// a column now and then, which may meet a zero), a text's concatenation or function, a date's
// part, or a constant.
TNodePtr TGenerator::Value(const TScope& Scope, char Type) {
    TNodePtr column = Column(Scope, Type);
    if (!column) column = Column(Scope, 0);
    if (column->Type == 'S') return Text(Scope, column);
    if (column->Type == 'D') return Chance(10) ? Constant('D') : column;
    const int r = Pick(100);
    if (r < 66) return column;
    if (r < 80) {
        const char* op = Chance(40) ? "+" : Chance(50) ? "-" : "*";
        return MakeNode(TNodeKind::Arith, op, {column, MakeConstant(std::to_string(1 + Pick(3)), 'I')}, false, column->Type);
    }
    if (r < 85) return MakeNode(TNodeKind::Arith, "/", {column, MakeConstant(Chance(50) ? "2" : "4", 'I')}, false, 'F');
    if (r < 88) {
        // A divisor that may be zero: refused here where a row meets it, NULL in SQLite.
        TNodePtr divisor = Chance(85) ? Column(Scope, 'N') : Chance(50) ? MakeConstant("0", 'I') : MakeConstant("0.0", 'F');
        return MakeNode(TNodeKind::Arith, "/", {column, divisor}, false, 'F');
    }
    if (r < 94) {
        TNodePtr other = Column(Scope, 'N');
        const char type = column->Type == 'F' || other->Type == 'F' ? 'F' : 'I';
        return MakeNode(TNodeKind::Arith, Chance(50) ? "+" : "-", {column, other}, false, type);
    }
    if (r < 97) {
        if (TNodePtr date = Column(Scope, 'D')) {
            const char* parts[] = {"YEAR", "MONTH", "DAY"};
            TNodePtr extract = MakeNode(TNodeKind::Function, "EXTRACT", {date}, false, 'I');
            auto copy = std::make_shared<TNode>(*extract);
            copy->Name = parts[Pick(3)];
            return copy;
        }
    }
    return Constant(column->Type);
}

// A text value from a text column: the column, a constant, a concatenation, or LOWER,
// SUBSTRING or TRIM of it. Every text stays lower-case letters (their byte order is the
// dictionary order).
TNodePtr TGenerator::Text(const TScope& Scope, TNodePtr Column) {
    const int r = Pick(100);
    if (r < 70) return Column;
    if (r < 76) return Constant('S');
    if (r < 84) {
        TNodePtr other = Chance(30) ? this->Column(Scope, 'S') : MakeConstant(Any(CTexts), 'S');
        if (!other) other = MakeConstant("'b'", 'S');
        return Chance(70) ? MakeNode(TNodeKind::Arith, "||", {Column, other}, false, 'S')
                          : MakeNode(TNodeKind::Arith, "||", {other, Column}, false, 'S');
    }
    return StringFunction(Column);
}

// LOWER, SUBSTRING or TRIM of a text value.
TNodePtr TGenerator::StringFunction(TNodePtr Argument) {
    const int r = Pick(100);
    if (r < 20) return MakeNode(TNodeKind::Function, "LOWER", {Argument}, false, 'S');
    if (r < 65) {
        std::vector<TNodePtr> kids{Argument, MakeConstant(std::to_string(1 + Pick(3)), 'I')};
        if (Chance(75)) kids.push_back(MakeConstant(std::to_string(Pick(4)), 'I'));
        return MakeNode(TNodeKind::Function, "SUBSTRING", kids, false, 'S');
    }
    auto trim = std::make_shared<TNode>(*MakeNode(TNodeKind::Function, "TRIM", {Argument}, false, 'S'));
    if (Chance(60)) {
        const char* ends[] = {"BOTH", "LEADING", "TRAILING"};
        trim->Name = ends[Pick(3)];
        trim->Alias = Chance(50) ? "'a'" : "'b'";
    }
    return trim;
}

TNodePtr TGenerator::Condition(const TScope& Scope, int Depth) {
    const int r = Pick(100);
    if (Depth < 2 && r < 16)
        return MakeNode(Chance(50) ? TNodeKind::And : TNodeKind::Or, "",
                        {Condition(Scope, Depth + 1), Condition(Scope, Depth + 1)});
    if (Depth < 3 && r < 22) return MakeNode(TNodeKind::Not, "", {Condition(Scope, Depth + 1)});
    if (Scope.Depth < 2 && r < 42) return SubqueryCondition(Scope);
    return Predicate(Scope);
}

// Value, or a number column in place of a constant: a predicate reads a column, as an ON
// condition over constants only before a RIGHT or FULL JOIN loses SQLite 3.40 its preserved rows.
TNodePtr TGenerator::ReadsAColumn(const TScope& Scope, TNodePtr Value) {
    return Value->Kind == TNodeKind::Constant ? Column(Scope, 'N') : Value;
}

TNodePtr TGenerator::Predicate(const TScope& Scope) {
    const int r = Pick(100);
    const std::string op = COperators[Pick(6)];
    if (r < 26) {
        TNodePtr column = Column(Scope, 0, TReach::Any);
        return MakeNode(TNodeKind::Compare, op, {column, Constant(column->Type)});
    }
    if (r < 36) {
        TNodePtr left = Column(Scope, 0, TReach::Any);
        TNodePtr right = Column(Scope, Kin(left->Type), TReach::Any);
        if (!right) right = Constant(left->Type);
        return MakeNode(TNodeKind::Compare, op, {left, right});
    }
    if (r < 44) {
        TNodePtr value = ReadsAColumn(Scope, Value(Scope, Chance(70) ? 'N' : 'S'));
        return MakeNode(TNodeKind::Compare, op, {value, Constant(Kin(value->Type) == 'N' ? 'N' : value->Type)});
    }
    if (r < 52) {
        // IS [NOT] NULL over a column, a computed value (unknown when an operand is NULL: as null
        // as a NULL), or a condition (null when unknown).
        const int what = Pick(100);
        TNodePtr operand = what < 50   ? Column(Scope, 0, TReach::Any)
                           : what < 85 ? ReadsAColumn(Scope, Value(Scope, Chance(60) ? 'N' : 'S'))
                                       : Predicate(Scope);
        return MakeNode(TNodeKind::IsNull, "", {operand}, Chance(40));
    }
    if (r < 58) {
        TNodePtr column = Chance(80) ? Column(Scope, 0, TReach::Any) : ReadsAColumn(Scope, Value(Scope, 'N'));
        const char type = Kin(column->Type) == 'N' ? 'N' : column->Type;
        // A NULL bound now and then: the comparison with it is unknown.
        TNodePtr low = Chance(8) ? MakeConstant("NULL", column->Type) : Constant(type);
        TNodePtr high = Chance(8) ? MakeConstant("NULL", column->Type) : Constant(type);
        return MakeNode(TNodeKind::Between, "", {column, low, high}, Chance(30));
    }
    if (r < 67) {
        TNodePtr column =
            Chance(85) ? Column(Scope, 0, TReach::Any) : ReadsAColumn(Scope, Value(Scope, Chance(70) ? 'N' : 'S'));
        const char type = Kin(column->Type) == 'N' ? 'N' : column->Type;
        std::vector<TNodePtr> elements;
        for (int i = 0, n = 1 + Pick(4); i < n; ++i) elements.push_back(Constant(type));
        if (Chance(15)) elements.insert(elements.begin() + Pick(int(elements.size()) + 1), MakeConstant("NULL", column->Type));
        return MakeNode(TNodeKind::InList, "", {column, MakeNode(TNodeKind::List, "", elements)}, Chance(40));
    }
    if (r < 74) {
        // T1.P with ESCAPE '!' when T1 is at hand, else a text value.
        const TRef* t1 = nullptr;
        for (const TRef& ref : Scope.Refs)
            if (ref.Table->Name == "T1") t1 = &ref;
        if (t1 && Chance(50)) {
            const char* elements[] = {"a", "b", "%", "_", "!%", "!_", "!!"};
            const bool escape = Chance(75);
            std::string pattern;
            for (int i = 0, n = 1 + Pick(4); i < n; ++i) pattern += elements[Pick(escape ? 7 : 4)];
            return MakeNode(TNodeKind::Like, "'" + pattern + "'" + (escape ? " ESCAPE '!'" : ""),
                            {ColumnOf(Scope, *t1, *t1->Table->Column("P"))}, Chance(25));
        }
        const char* patterns[] = {"'a%'", "'%b'", "'_'", "'a_'", "'%'", "'%a%'", "'b%a'", "NULL"};
        TNodePtr value = Column(Scope, 'S', TReach::Any);
        if (Chance(20)) value = Text(Scope, value);
        // A text constant LIKE a pattern is a predicate over constants only (see ReadsAColumn).
        if (value->Kind == TNodeKind::Constant) value = Column(Scope, 'S', TReach::Any);
        return MakeNode(TNodeKind::Like, patterns[Pick(Chance(95) ? 7 : 8)], {value}, Chance(30));
    }
    if (r < 76) {
        // UPPER against upper-case texts only: a mixed-case text orders by the dictionary here
        // and by bytes in SQLite.
        TNodePtr upper = MakeNode(TNodeKind::Function, "UPPER", {Column(Scope, 'S', TReach::Any)}, false, 'S');
        const char* texts[] = {"'A'", "'AB'", "'B'", "'ABC'", "'BA'"};
        return MakeNode(TNodeKind::Compare, op, {upper, MakeConstant(texts[Pick(5)], 'S')});
    }
    if (r < 79) {
        // Forms Ostra refuses: a comparison with the NULL literal, a number with a text, CASE,
        // COALESCE, NULLIF and a minus sign before a column.
        const int what = Pick(100);
        if (what < 30) {
            TNodePtr column = Column(Scope, 0, TReach::Any);
            return MakeNode(TNodeKind::Compare, op, {column, MakeConstant("NULL", column->Type)});
        }
        if (what < 55) return MakeNode(TNodeKind::Compare, op, {Column(Scope, 'N', TReach::Any), Constant('S')});
        TNodePtr value = RefusedValue(Scope);
        return MakeNode(TNodeKind::Compare, op, {value, Constant(value->Type)});
    }
    TNodePtr left = Column(Scope, 'N', TReach::Any);
    return MakeNode(TNodeKind::Compare, op, {left, Constant(left->Type)});
}

// A number value the dialect refuses: CASE, COALESCE, NULLIF, a minus sign before a column.
TNodePtr TGenerator::RefusedValue(const TScope& Scope) {
    TNodePtr column = Column(Scope, 'N', TReach::Any);
    const int r = Pick(100);
    if (r < 30) return MakeNode(TNodeKind::Negate, "", {column}, false, column->Type);
    if (r < 60) {
        TNodePtr condition = MakeNode(TNodeKind::Compare, ">", {column, Constant(column->Type)});
        return MakeNode(TNodeKind::Case, "CASE", {condition, column, Constant(column->Type)}, false, column->Type);
    }
    return MakeNode(TNodeKind::Case, Chance(50) ? "COALESCE" : "NULLIF", {column, Constant(column->Type)}, false,
                    column->Type);
}

TNodePtr TGenerator::SubqueryCondition(const TScope& Scope) {
    const int r = Pick(100);
    const char type = Chance(80) ? 'N' : 'S';
    if (r < 38) {
        TNodePtr value = Column(Scope, type, TReach::Any);
        return MakeNode(TNodeKind::InSubquery, "", {value, Subquery(Scope, TRole::In, type)}, Chance(45));
    }
    if (r < 62) return MakeNode(TNodeKind::Exists, "", {Subquery(Scope, TRole::Exists, 0)}, Chance(40));
    if (r < 78)
        if (TNodePtr quantified = Quantified(Scope, type)) return quantified;
    TNodePtr value = Column(Scope, type, TReach::Any);
    return MakeNode(TNodeKind::CompareSubquery, COperators[Pick(6)], {value, Subquery(Scope, TRole::Scalar, type)},
                    Chance(25));
}

// x op ANY / SOME / ALL (SELECT column FROM table WHERE ...): x written with its qualifier, which
// no table of the subquery may take (SQLite's text moves x into the subquery). Null when it
// would.
TNodePtr TGenerator::Quantified(const TScope& Scope, char Type) {
    TNodePtr found = Column(Scope, Type, TReach::Any);
    TNodePtr value = MakeColumn(found->Source, found->Name, found->Type, true);
    TScope inner{{}, &Scope, Scope.Depth + 1};
    TNodePtr from = From(inner, 1, false);
    for (const TRef& ref : inner.Refs)
        if (ref.Qualifier == value->Source) return nullptr;
    TNodePtr where;
    if (Chance(50)) where = Correlation(inner);
    if (Chance(50)) {
        TNodePtr condition = Condition(inner, 1);
        where = where ? MakeNode(TNodeKind::And, "", {where, condition}) : condition;
    }
    TNodePtr item = Column(inner, Kin(value->Type));
    if (!item) return nullptr;
    TNodePtr select = MakeSelect(false, MakeNode(TNodeKind::List, "", {MakeNode(TNodeKind::Item, "", {item})}), from, where);
    auto node = std::make_shared<TNode>(*MakeNode(TNodeKind::Quantified, COperators[Pick(6)], {value, select}));
    const char* names[] = {"ANY", "SOME", "ALL"};
    node->Name = names[Pick(3)];
    return node;
}

// A condition that ties a subquery's table to a column of an enclosing scope; null when no
// enclosing column can be named.
TNodePtr TGenerator::Correlation(const TScope& Inner) {
    TNodePtr inner = Column(Inner, 0, TReach::Own);
    TNodePtr outer = Column(Inner, Kin(inner->Type), TReach::Enclosing);
    if (!outer) return nullptr;
    return MakeNode(TNodeKind::Compare, Chance(70) ? "=" : COperators[Pick(6)], {inner, outer});
}

TNodePtr TGenerator::Subquery(const TScope& Outer, TRole Role, char Type) {
    TScope inner{{}, &Outer, Outer.Depth + 1};
    TNodePtr from = From(inner, Chance(75) ? 1 : 2, false);
    TNodePtr where = from->Kids.size() > 1 ? JoinCondition(inner, 0, 1) : nullptr;
    auto addCondition = [&](TNodePtr Condition) {
        if (Condition) where = where ? MakeNode(TNodeKind::And, "", {where, Condition}) : Condition;
    };
    if (Chance(55)) addCondition(Correlation(inner));
    if (Chance(50)) addCondition(Condition(inner, 1));
    TNodePtr item, groupBy, having;
    bool distinct = false;
    auto list = [](std::vector<TNodePtr> Kids) { return MakeNode(TNodeKind::List, "", std::move(Kids)); };
    switch (Role) {
        case TRole::In: {
            const int r = Pick(100);
            if (r < 60) {
                item = Column(inner, Type);
                if (!item) item = Column(inner, 0);
                distinct = Chance(15);
                if (Chance(18)) {
                    groupBy = list({item});
                    if (Chance(40))
                        having = Chance(50) ? MakeNode(TNodeKind::Compare, COperators[Pick(6)], {item, Constant(item->Type)})
                                            : MakeNode(TNodeKind::Compare, ">", {MakeNode(TNodeKind::Aggregate, "COUNT", {}, false, 'I'),
                                                                                  MakeConstant("1", 'I')});
                }
            } else if (r < 75) {
                item = Value(inner, Type);
            } else if (r < 92) {
                item = Aggregate(inner, Type);
                // Keeping the first row of each group: refused, as at top level.
                if (Chance(30)) groupBy = list({Column(inner, 0)});
            } else {
                item = Type == 'S' ? Constant('S') : MakeConstant(std::to_string(Pick(4)), 'I');
            }
            break;
        }
        case TRole::Exists: {
            const int r = Pick(100);
            TNodePtr column = Column(inner, 0);
            item = r < 50 ? MakeConstant("1", 'I') : r < 75 ? column : MakeConstant("*", 0);
            if (Chance(15)) {
                item = column;
                groupBy = list({column});
                if (Chance(35)) having = MakeNode(TNodeKind::Compare, COperators[Pick(6)], {column, Constant(column->Type)});
            } else if (Chance(4)) {
                groupBy = list({Column(inner, 0)});
            }
            break;
        }
        case TRole::Scalar:
            if (Chance(80)) {
                item = Aggregate(inner, Type);
            } else {
                // A lookup by ID: one row or none in T1, maybe several in T2.
                const TTableDef& table = SchemaTable(Chance(50) ? "T1" : "T2");
                TScope lookup{{{&table, NewAlias()}}, &Outer, Outer.Depth + 1};
                from = list({MakeTable(table.Name, lookup.Refs[0].Qualifier)});
                item = Column(lookup, Type);
                TNodePtr outerKey = Column(lookup, 'I', TReach::Enclosing);
                where = outerKey ? MakeNode(TNodeKind::Compare, "=", {MakeColumn(lookup.Refs[0].Qualifier, "ID", 'I'), outerKey})
                                 : nullptr;
            }
            break;
    }
    return MakeSelect(distinct, list({MakeNode(TNodeKind::Item, "", {item})}), from, where, groupBy, having);
}

// An aggregate of Scope's columns; Type 'N' or 'S' asks for a number or a text.
TNodePtr TGenerator::Aggregate(const TScope& Scope, char Type) {
    if (Type != 'S') {
        const int r = Pick(100);
        if (r < 25) return MakeNode(TNodeKind::Aggregate, "COUNT", {}, false, 'I');
        if (r < 35) return MakeNode(TNodeKind::Aggregate, "COUNT", {Column(Scope, 0)}, Chance(40), 'I');
        if (r < 55 || (Type == 'N' && r < 70)) {
            TNodePtr argument = Chance(10) ? Value(Scope, 'N') : Column(Scope, 'N');
            const bool average = r >= 45 && r < 55;
            return MakeNode(TNodeKind::Aggregate, average ? "AVG" : "SUM", {argument}, Chance(4), average ? 'F' : argument->Type);
        }
    }
    TNodePtr argument = Column(Scope, Type == 'S' ? 'S' : Type == 'N' ? 'N' : 0);
    return MakeNode(TNodeKind::Aggregate, Chance(50) ? "MIN" : "MAX", {argument}, false, argument->Type);
}

// A FROM list of Tables tables entered into Scope: one table, a comma list, or a chain of
// joins with ON conditions.
TNodePtr TGenerator::From(TScope& Scope, int Tables, bool Top) {
    // Where a table's name already names a table: 0 nowhere, 1 in an enclosing scope (an
    // unaliased copy hides it there), 2 in this scope.
    auto named = [&](const std::string& Name) {
        for (const TScope* s = &Scope; s; s = s->Outer)
            for (const TRef& ref : s->Refs)
                if (ref.Qualifier == Name) return s == &Scope ? 2 : 1;
        return 0;
    };
    std::vector<TNodePtr> tables;
    // Now and then a table named twice without aliases: a name of it could mean either copy.
    const bool twice = Top && Tables == 2 && Chance(4);
    for (int i = 0; i < Tables; ++i) {
        const TTableDef& table = twice && i == 1 ? *Scope.Refs[0].Table : Any(Schema());
        const int where = named(table.Name);
        const bool alias = !twice && (where == 2 || Chance(where == 1 ? 70 : 80));
        const std::string qualifier = alias ? NewAlias() : table.Name;
        Scope.Refs.push_back({&table, qualifier});
        tables.push_back(MakeTable(table.Name, alias ? qualifier : ""));
    }
    if (Tables == 1 || twice || Chance(40)) return MakeNode(TNodeKind::List, "", tables);
    TNodePtr left = tables[0];
    for (int i = 1; i < Tables; ++i) {
        // The right table against one joined before; within ON every name is qualified.
        TNodePtr on = JoinCondition(Scope, size_t(i), size_t(Pick(i)));
        if (Chance(25)) {
            TScope joined{{Scope.Refs.begin(), Scope.Refs.begin() + i + 1}, nullptr, Scope.Depth};
            QualifyAll = true;
            on = MakeNode(TNodeKind::And, "", {on, Predicate(joined)});
            QualifyAll = false;
        }
        const int r = Pick(100);
        const char* type = r < 50 ? "JOIN" : r < 85 ? "LEFT JOIN" : r < 93 ? "RIGHT JOIN" : "FULL JOIN";
        left = MakeNode(TNodeKind::Join, type, {left, tables[size_t(i)], on});
    }
    return MakeNode(TNodeKind::List, "", {left});
}

TNodePtr TGenerator::Statement() {
    Aliases = 0;
    TNodePtr statement = Chance(30) ? Write() : Chance(12) ? Union() : TopSelect();
    if (Chance(3)) return WithTrailingComma(statement);
    if (statement->Kind == TNodeKind::Select && Chance(1)) {
        // A comma before the first select item: refused by both.
        auto items = std::make_shared<TNode>(*statement->Kids[CSelectItems]);
        items->Name = ",";
        return WithKid(statement, CSelectItems, items);
    }
    return statement;
}

// Two or three SELECTs joined by UNION or UNION ALL, of one to three columns each of a kind
// (number, text or date) that every member keeps: a member's number may be an integer where
// another's is a float, its text longer, its value the NULL literal. Now and then a member
// gives a column a text where another gives a number (refused), or the whole is ordered by
// column numbers.
TNodePtr TGenerator::Union() {
    std::vector<char> kinds;
    for (int i = 0, n = 1 + Pick(3); i < n; ++i) {
        const int r = Pick(100);
        kinds.push_back(r < 60 ? 'N' : r < 92 ? 'S' : 'D');
    }
    std::vector<TNodePtr> kids{nullptr};
    const int members = Chance(70) ? 2 : 3;
    for (int m = 0; m < members; ++m) {
        std::vector<char> own = kinds;
        if (m > 0 && Chance(3)) {
            char& kind = own[size_t(Pick(int(own.size())))];
            kind = kind == 'S' ? 'N' : 'S';
        }
        TNodePtr member = UnionMember(own);
        if (m > 0 && Chance(40)) {
            auto all = std::make_shared<TNode>(*member);
            all->Name = "ALL";
            member = all;
        }
        kids.push_back(member);
    }
    if (Chance(40)) {
        std::vector<TNodePtr> keys;
        for (int i = 0, n = 1 + Pick(int(kinds.size())); i < n; ++i)
            keys.push_back(MakeNode(TNodeKind::OrderKey, std::to_string(1 + Pick(int(kinds.size()))), {}, Chance(40)));
        kids[0] = MakeNode(TNodeKind::List, "", keys);
    }
    return MakeNode(TNodeKind::Union, "", kids);
}

// One SELECT of a UNION with a column of each kind of Kinds.
TNodePtr TGenerator::UnionMember(const std::vector<char>& Kinds) {
    TScope scope;
    TNodePtr from = From(scope, Chance(80) ? 1 : 2, true);
    TNodePtr where;
    if (scope.Refs.size() > 1) where = JoinCondition(scope, 0, 1);
    if (Chance(60)) {
        TNodePtr condition = Condition(scope);
        where = where ? MakeNode(TNodeKind::And, "", {where, condition}) : condition;
    }
    // Now and then one row of aggregates.
    const bool aggregates = Chance(15);
    std::vector<TNodePtr> items;
    for (const char kind : Kinds) {
        TNodePtr value;
        if (Chance(8)) {
            value = MakeConstant("NULL", kind == 'N' ? 'I' : kind);
        } else if (aggregates) {
            value = kind == 'N' ? Aggregate(scope, 'N') : nullptr;
            if (!value) {
                TNodePtr argument = Column(scope, kind);
                value = argument ? MakeNode(TNodeKind::Aggregate, Chance(50) ? "MIN" : "MAX", {argument}, false, kind)
                                 : MakeConstant("NULL", kind);
            }
        } else if (kind == 'D') {
            value = Column(scope, 'D');
            if (!value) value = MakeConstant("NULL", 'D');
        } else {
            value = Value(scope, kind);
            if (kind == 'S' && Chance(10)) value = MakeConstant(Chance(50) ? "'ababab'" : "'abcdefg'", 'S');
        }
        items.push_back(MakeNode(TNodeKind::Item, "", {value}));
    }
    return MakeSelect(!aggregates && Chance(10), MakeNode(TNodeKind::List, "", items), from, where);
}

TNodePtr TGenerator::TopSelect() {
    TScope scope;
    const int r = Pick(100);
    const int tables = r < 50 ? 1 : r < 85 ? 2 : 3;
    TNodePtr from = From(scope, tables, true);
    TNodePtr where;
    if (from->Kids.size() > 1 && Chance(85)) {
        // Comma-separated tables are mostly joined in the WHERE clause.
        for (size_t i = 1; i < scope.Refs.size(); ++i) {
            TNodePtr equal = JoinCondition(scope, i - 1, i);
            where = where ? MakeNode(TNodeKind::And, "", {where, equal}) : equal;
        }
    }
    if (Chance(75)) {
        TNodePtr condition = Condition(scope);
        where = where ? MakeNode(TNodeKind::And, "", {where, condition}) : condition;
    }
    auto item = [](TNodePtr Value, std::string Alias = "") { return MakeNode(TNodeKind::Item, std::move(Alias), {std::move(Value)}); };
    auto list = [](std::vector<TNodePtr> Kids) { return MakeNode(TNodeKind::List, "", std::move(Kids)); };
    std::vector<TNodePtr> items;
    const int shape = Pick(100);
    if (shape < 50) {
        for (int i = 0, n = 1 + Pick(4); i < n; ++i) {
            TNodePtr value = Value(scope, 0);
            if (value->Type == 'S' && Chance(4)) value = MakeNode(TNodeKind::Function, "UPPER", {value}, false, 'S');
            items.push_back(item(value, Chance(20) ? "C" + std::to_string(i + 1) : ""));
        }
        if (Chance(3)) {
            // A value the select list refuses: a subquery, CASE, COALESCE, NULLIF, a minus sign.
            TNodePtr refused = Chance(40) ? MakeNode(TNodeKind::ScalarItem, "", {Subquery(scope, TRole::Scalar, 'N')}, false, 'I')
                                          : RefusedValue(scope);
            items.insert(items.begin() + Pick(int(items.size()) + 1), item(refused));
        }
        TNodePtr itemList = list(items);
        return MakeSelect(Chance(20), itemList, from, where, nullptr, nullptr,
                          Chance(45) ? OrderBy(itemList, true, scope) : nullptr);
    }
    if (shape < 65) {
        for (int i = 0, n = 1 + Pick(3); i < n; ++i) {
            TNodePtr aggregate = Aggregate(scope);
            if (Kin(aggregate->Type) == 'N' && Chance(15))
                aggregate = MakeNode(TNodeKind::Arith, Chance(50) ? "*" : "+", {aggregate, MakeConstant("2", 'I')}, false,
                                     aggregate->Type);
            items.push_back(item(aggregate));
        }
        // A column or a constant beside aggregates without GROUP BY: refused here, answered by
        // SQLite.
        if (Chance(4)) items.push_back(item(Chance(70) ? Column(scope, 0) : Constant(Chance(50) ? 'N' : 'S')));
        return MakeSelect(false, list(items), from, where);
    }
    // Grouped.
    std::vector<TNodePtr> keys{Column(scope, 0)};
    if (Chance(35)) {
        TNodePtr second = Column(scope, 0);
        if (second->Text != keys[0]->Text) keys.push_back(second);
    }
    std::vector<TNodePtr> aggregates;
    for (int i = 0, n = 1 + Pick(2); i < n; ++i) aggregates.push_back(Aggregate(scope));
    // A constant beside the groups: refused here, answered by SQLite.
    if (Chance(2)) items.push_back(item(Constant(Chance(50) ? 'N' : 'S')));
    for (const TNodePtr& key : keys)
        if (!Chance(4)) items.push_back(item(key, Chance(15) ? "G" + std::to_string(items.size() + 1) : ""));
    for (const TNodePtr& aggregate : aggregates) items.push_back(item(aggregate, Chance(15) ? "N" + std::to_string(items.size() + 1) : ""));
    std::shuffle(items.begin(), items.end(), R);
    TNodePtr having;
    if (Chance(40)) {
        auto onAggregate = [&] {
            const TNodePtr& aggregate = Any(aggregates);
            return MakeNode(TNodeKind::Compare, COperators[Pick(6)], {aggregate, Constant(aggregate->Type)});
        };
        const int h = Pick(100);
        const TNodePtr& key = Any(keys);
        if (h < 50) having = onAggregate();
        else if (h < 70) having = MakeNode(TNodeKind::Compare, COperators[Pick(6)], {key, Constant(key->Type)});
        else if (h < 78) having = MakeNode(TNodeKind::IsNull, "", {key}, Chance(50));
        else if (h < 86) having = MakeNode(Chance(50) ? TNodeKind::And : TNodeKind::Or, "", {onAggregate(), onAggregate()});
        else if (h < 91) having = MakeNode(TNodeKind::Not, "", {onAggregate()});
        else if (h < 96)
            // An aggregate condition beside a grouped column's: refused ("Scope is invalid").
            having = MakeNode(Chance(50) ? TNodeKind::And : TNodeKind::Or, "",
                              {onAggregate(), MakeNode(TNodeKind::Compare, "=", {key, Constant(key->Type)})});
        else {
            // An aggregate the select list lacks: refused.
            TNodePtr other = Aggregate(scope);
            having = MakeNode(TNodeKind::Compare, ">", {other, Constant(other->Type)});
        }
    }
    TNodePtr itemList = list(items);
    return MakeSelect(false, itemList, from, where, list(keys), having, Chance(35) ? OrderBy(itemList, false, scope) : nullptr);
}

TNodePtr TGenerator::OrderBy(const TNodePtr& Items, bool Rows, const TScope& Scope) {
    std::vector<TNodePtr> keys;
    for (int i = 0, n = 1 + Pick(2); i < n; ++i) {
        const TNodePtr& item = Items->Kids[size_t(Pick(int(Items->Kids.size())))];
        const TNodePtr& value = item->Kids[0];
        std::string text;
        const int r = Pick(100);
        if (r >= 40 && r < 70 && !item->Text.empty()) text = item->Text;
        else if (r >= 70 && value->Kind == TNodeKind::Column) text = value->Text;
        keys.push_back(MakeNode(TNodeKind::OrderKey, text, {value}, Chance(40)));
    }
    if (Rows && Chance(4)) {
        // A column the select list lacks: refused here, answered by SQLite.
        TNodePtr column = Column(Scope, 0);
        keys.push_back(MakeNode(TNodeKind::OrderKey, column->Text, {column}, false));
    }
    return MakeNode(TNodeKind::List, "", keys);
}

TNodePtr TGenerator::Write() {
    const int r = Pick(100);
    if (r < 50) return Insert();
    if (r < 80) return Update();
    return Delete();
}

TGenerator::TScope TGenerator::TargetScope(const TTableDef& Table) {
    TScope scope;
    scope.Refs.push_back({&Table, Table.Name});
    return scope;
}

TNodePtr TGenerator::Insert() {
    const TTableDef& table = Any(Schema());
    std::vector<const TColumnDef*> columns;
    const bool named = Chance(50);
    for (const TColumnDef& column : table.Columns)
        if (!named || Chance(75)) columns.push_back(&column);
    if (columns.empty()) columns.push_back(&table.Columns[size_t(Pick(int(table.Columns.size())))]);
    TNodePtr columnList;
    if (named) {
        std::vector<TNodePtr> names;
        for (const TColumnDef* column : columns) names.push_back(MakeColumn("", column->Name, column->Type, false));
        columnList = MakeNode(TNodeKind::List, "", names);
    }
    if (Chance(70)) {
        std::vector<TNodePtr> values;
        for (const TColumnDef* column : columns) {
            std::string literal;
            if (table.Name == "T1" && column->Name == "ID") literal = std::to_string(Chance(85) ? 11 + Pick(60) : 1 + Pick(10));
            else literal = Literal(*column, column->NotNull ? 5 : 15);
            // Now and then a text longer than its column, a text for a number or a date, a fraction
            // or a number beyond the range of an integer column: refused here.
            char type = column->Type;
            if (column->Type == 'S' && Chance(3)) literal = "'abcdefgh'";
            if (column->Type != 'S' && Chance(2)) literal = "'abc'";
            if (column->Type == 'I' && Chance(3)) {
                literal = Chance(70) ? "2.5" : "30000000000";
                type = 'F';
            }
            values.push_back(MakeConstant(literal, type));
        }
        return MakeNode(TNodeKind::Insert, table.Name, {columnList, MakeNode(TNodeKind::List, "", values)});
    }
    TScope source;
    TNodePtr from = From(source, Chance(80) ? 1 : 2, false);
    TNodePtr where;
    if (from->Kids.size() > 1) where = JoinCondition(source, 0, 1);
    if (Chance(70)) {
        TNodePtr condition = Condition(source);
        where = where ? MakeNode(TNodeKind::And, "", {where, condition}) : condition;
    }
    // Now and then one row of aggregates (of no rows: 0, or an empty text).
    const bool aggregates = Chance(15);
    std::vector<TNodePtr> items;
    for (const TColumnDef* column : columns) {
        TNodePtr value;
        if (aggregates) {
            TNodePtr argument = Column(source, column->Type == 'F' && Chance(50) ? 'F' : column->Type == 'I' ? 'I' : column->Type);
            if (!argument) argument = column->Type == 'D' ? nullptr : Column(source, 'I');
            if (!argument) {
                items.push_back(MakeNode(TNodeKind::Item, "", {Constant('D')}));
                continue;
            }
            const char* function = column->Type == 'S' || column->Type == 'D' || Chance(40) ? (Chance(50) ? "MIN" : "MAX")
                                   : Chance(50)                                   ? "SUM"
                                                                                  : "COUNT";
            value = MakeNode(TNodeKind::Aggregate, function, {argument}, false,
                             std::string(function) == "COUNT" ? 'I' : argument->Type);
            if (table.Name == "T1" && column->Name == "ID")
                value = MakeNode(TNodeKind::Arith, "+", {MakeNode(TNodeKind::Aggregate, "COUNT", {}, false, 'I'),
                                                         MakeConstant(std::to_string(20 + Pick(40)), 'I')}, false, 'I');
        } else if (table.Name == "T1" && column->Name == "ID") {
            value = MakeNode(TNodeKind::Arith, "+", {Column(source, 'I'), MakeConstant(std::to_string(20 + Pick(40)), 'I')},
                             false, 'I');
        } else {
            const int r = Pick(100);
            if (column->Type != 'F') value = Column(source, column->Type);
            else value = Column(source, Chance(50) ? 'F' : 'I');
            if (!value) value = column->Type == 'D' ? Constant('D') : Column(source, column->Type == 'S' ? 'S' : 'I');
            if (r >= 70 && r < 85) value = MakeConstant(Literal(*column, 0), column->Type);
            else if (r >= 85 && column->Type == 'I')
                value = MakeNode(TNodeKind::Arith, "+", {value, MakeConstant(std::to_string(1 + Pick(3)), 'I')}, false, 'I');
            // Now and then a number that may have a fraction for an integer column: refused here
            // where a row has one.
            if (column->Type == 'I' && Chance(4))
                value = Chance(50) ? Column(source, 'F')
                                   : MakeNode(TNodeKind::Arith, "/", {Column(source, 'I'), MakeConstant("2", 'I')}, false, 'F');
            if (!value) value = Column(source, 'I');
        }
        items.push_back(MakeNode(TNodeKind::Item, "", {value}));
    }
    TNodePtr select = MakeSelect(!aggregates && Chance(10), MakeNode(TNodeKind::List, "", items), from, where);
    return MakeNode(TNodeKind::Insert, table.Name, {columnList, select});
}

TNodePtr TGenerator::Update() {
    const TTableDef& table = Any(Schema());
    TScope scope = TargetScope(table);
    std::vector<const TColumnDef*> candidates;
    for (const TColumnDef& column : table.Columns)
        if (!(table.Name == "T1" && column.Name == "ID")) candidates.push_back(&column);
    std::shuffle(candidates.begin(), candidates.end(), R);
    std::vector<TNodePtr> assignments;
    for (int i = 0, n = 1 + Pick(2); i < n; ++i) {
        const TColumnDef& column = *candidates[size_t(i)];
        TNodePtr value;
        const int r = Pick(100);
        auto own = [&](char Type) {
            std::vector<const TColumnDef*> same;
            for (const TColumnDef& other : table.Columns)
                if (other.Type == Type && other.Name != "P") same.push_back(&other);
            return same.empty() ? nullptr : ColumnOf(scope, scope.Refs[0], *same[size_t(Pick(int(same.size())))]);
        };
        if (r < 35) {
            value = MakeConstant(Literal(column, 0), column.Type);
            if (column.Type == 'S' && Chance(8)) value = MakeConstant("'abcdefgh'", 'S');
            if (column.Type != 'S' && Chance(5)) value = MakeConstant("'abc'", 'S');
        } else if (r < 50) {
            value = MakeConstant("NULL", column.Type);
        } else if (r < 80 && Kin(column.Type) == 'N') {
            TNodePtr operand = own(column.Type);
            if (!operand) operand = own('I');
            value = MakeNode(TNodeKind::Arith, Chance(60) ? "+" : "*", {operand, MakeConstant(std::to_string(1 + Pick(3)), 'I')},
                             false, column.Type);
        } else {
            value = own(column.Type == 'F' ? (Chance(50) ? 'F' : 'I') : column.Type);
            if (!value) value = own(column.Type);
        }
        // Now and then a number that may have a fraction for an integer column: refused here
        // where a row has one.
        if (column.Type == 'I' && Chance(4)) {
            value = own('F');
            if (!value) value = MakeNode(TNodeKind::Arith, "/", {own('I'), MakeConstant("2", 'I')}, false, 'F');
        }
        assignments.push_back(MakeNode(TNodeKind::Assignment, column.Name, {value}));
    }
    TNodePtr where = Chance(85) ? Condition(scope) : nullptr;
    return MakeNode(TNodeKind::Update, table.Name, {MakeNode(TNodeKind::List, "", assignments), where});
}

TNodePtr TGenerator::Delete() {
    const TTableDef& table = Any(Schema());
    TScope scope = TargetScope(table);
    return MakeNode(TNodeKind::Delete, table.Name, {Chance(90) ? Condition(scope) : nullptr});
}

// Statement with a comma after the last element of one of its lists.
TNodePtr TGenerator::WithTrailingComma(const TNodePtr& Statement) {
    std::vector<std::vector<size_t>> lists;
    std::vector<size_t> path;
    std::function<void(const TNodePtr&)> walk = [&](const TNodePtr& Node) {
        if (Node->Kind == TNodeKind::List) lists.push_back(path);
        for (size_t i = 0; i < Node->Kids.size(); ++i)
            if (Node->Kids[i]) {
                path.push_back(i);
                walk(Node->Kids[i]);
                path.pop_back();
            }
    };
    walk(Statement);
    if (lists.empty()) return Statement;
    const std::vector<size_t>& chosen = lists[size_t(Pick(int(lists.size())))];
    std::function<TNodePtr(const TNodePtr&, size_t)> mark = [&](const TNodePtr& Node, size_t Depth) -> TNodePtr {
        if (Depth == chosen.size()) {
            auto copy = std::make_shared<TNode>(*Node);
            copy->Flag = true;
            return copy;
        }
        return WithKid(Node, chosen[Depth], mark(Node->Kids[chosen[Depth]], Depth + 1));
    };
    return mark(Statement, 0);
}

}  // namespace ostra::componentstest::sqldiff
