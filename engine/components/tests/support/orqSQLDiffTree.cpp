// orqSQLDiffTree: writing the statement trees out in either dialect, and making them smaller.
//
// What SQLite's text does differently, so that both engines must give the same answer:
// - SUM, AVG, MIN and MAX read COALESCE(..., 0), or COALESCE(..., '') for a text, as Ostra's
//   aggregate of no values is 0 or an empty text;
// - a division multiplies by 1.0 first, as Ostra divides as reals;
// - IN and NOT IN (a list or a subquery) are never unknown here, and LIKE and NOT LIKE are false
//   for a NULL: SQLite's text reads COALESCE(x IN (...), 0) where the difference could show;
// - an UPDATE or DELETE chooses its rows before it changes one: SQLite's text chooses them
//   in a subquery (WHERE rowid IN (SELECT rowid FROM T WHERE ...));
// - an UPDATE's value sees the columns that the assignments before it set: SQLite's text puts
//   the values set in their place;
// - unknown OR false is false here, and unknown AND false unknown; that only shows under NOT
//   and IS [NOT] NULL, so there an AND or OR whose operands may be unknown (BETWEEN is one) is
//   written as a CASE that gives Ostra's value;
// - TRIM of NULL is the empty text here: SQLite's text reads COALESCE(trim(x), '');
// - SUBSTRING(x FROM i FOR n) is substr(x, i, n), EXTRACT(YEAR FROM d) reads strftime;
// - x op ANY / ALL (subquery), which SQLite lacks, is an EXISTS over the subquery's rows;
// - one member written UNION makes the whole UNION distinct here: SQLite's text writes every
//   member UNION then.
// Outside NOT and IS NULL a condition only has to be true in the same rows: there the plain
// forms do.
#include "orqSQLDiffTree.h"

#include <functional>

namespace ostra::componentstest::sqldiff {

TNodePtr MakeNode(TNodeKind Kind, std::string Text, std::vector<TNodePtr> Kids, bool Flag, char Type) {
    auto node = std::make_shared<TNode>();
    node->Kind = Kind;
    node->Text = std::move(Text);
    node->Kids = std::move(Kids);
    node->Flag = Flag;
    node->Type = Type;
    return node;
}

TNodePtr MakeColumn(const std::string& Qualifier, const std::string& Name, char Type, bool Qualified) {
    auto node = std::make_shared<TNode>();
    node->Kind = TNodeKind::Column;
    node->Text = Qualified ? Qualifier + "." + Name : Name;
    node->Qualifier = Qualified ? Qualifier : "";
    node->Source = Qualifier;
    node->Name = Name;
    node->Type = Type;
    return node;
}

TNodePtr MakeConstant(std::string Text, char Type) { return MakeNode(TNodeKind::Constant, std::move(Text), {}, false, Type); }

TNodePtr MakeTable(const std::string& Table, const std::string& Alias) {
    auto node = std::make_shared<TNode>();
    node->Kind = TNodeKind::Table;
    node->Text = Table;
    node->Alias = Alias;
    return node;
}

TNodePtr MakeSelect(bool Distinct, TNodePtr Items, TNodePtr From, TNodePtr Where, TNodePtr GroupBy, TNodePtr Having,
                    TNodePtr OrderBy) {
    return MakeNode(TNodeKind::Select, "", {Items, From, Where, GroupBy, Having, OrderBy}, Distinct);
}

TNodePtr WithKid(const TNodePtr& Node, size_t Slot, TNodePtr Kid) {
    auto copy = std::make_shared<TNode>(*Node);
    copy->Kids[Slot] = std::move(Kid);
    return copy;
}

bool HasAggregate(const TNodePtr& Node) {
    if (!Node) return false;
    if (Node->Kind == TNodeKind::Aggregate) return true;
    if (Node->Kind == TNodeKind::Select) return false;
    for (const TNodePtr& kid : Node->Kids)
        if (HasAggregate(kid)) return true;
    return false;
}

namespace {

// Whether a condition may be unknown in Ostra (rather than true or false).
bool CanBeUnknown(const TNodePtr& Node) {
    switch (Node->Kind) {
        case TNodeKind::IsNull:
        case TNodeKind::InList:
        case TNodeKind::Like:
        case TNodeKind::InSubquery:
        case TNodeKind::Exists:
        case TNodeKind::Quantified:
            return false;
        case TNodeKind::And:
            return CanBeUnknown(Node->Kids[0]) || CanBeUnknown(Node->Kids[1]);
        case TNodeKind::Or:
            return CanBeUnknown(Node->Kids[0]) && CanBeUnknown(Node->Kids[1]);
        case TNodeKind::Not:
            return CanBeUnknown(Node->Kids[0]);
        default:
            return true;
    }
}

class TWriter {
public:
    explicit TWriter(TDialect Dialect) : Lite(Dialect == TDialect::SQLite) {}

    std::string Statement(const TNodePtr& Node) const {
        switch (Node->Kind) {
            case TNodeKind::Select:
                return Select(Node);
            case TNodeKind::Union:
                return Union(Node);
            case TNodeKind::Insert: {
                std::string text = "INSERT INTO " + Node->Text;
                if (Node->Kids[0]) text += " (" + List(Node->Kids[0]) + ")";
                const TNodePtr& source = Node->Kids[1];
                return text + (source->Kind == TNodeKind::List ? " VALUES (" + List(source) + ")" : " " + Select(source));
            }
            case TNodeKind::Update:
                return "UPDATE " + Node->Text + " SET " + List(Lite ? Sequential(Node) : Node->Kids[0]) +
                       ChosenRows(Node->Text, Node->Kids[1]);
            case TNodeKind::Delete:
                return "DELETE FROM " + Node->Text + ChosenRows(Node->Text, Node->Kids[0]);
            default:
                return Value(Node);
        }
    }

private:
    // An UPDATE's assignments as SQLite must read them to give Ostra's row: there each value
    // sees the columns the assignments before it set, so those columns are replaced by the
    // values set.
    static TNodePtr Sequential(const TNodePtr& Update) {
        std::vector<std::pair<std::string, TNodePtr>> set;
        std::function<TNodePtr(const TNodePtr&)> substitute = [&](const TNodePtr& Node) -> TNodePtr {
            if (Node->Kind == TNodeKind::Column && (Node->Qualifier.empty() || Node->Qualifier == Update->Text))
                for (auto it = set.rbegin(); it != set.rend(); ++it)
                    if (it->first == Node->Name) return it->second;
            auto copy = std::make_shared<TNode>(*Node);
            for (TNodePtr& kid : copy->Kids)
                if (kid) kid = substitute(kid);
            return copy;
        };
        auto assignments = std::make_shared<TNode>(*Update->Kids[0]);
        for (TNodePtr& assignment : assignments->Kids) {
            assignment = WithKid(assignment, 0, substitute(assignment->Kids[0]));
            set.emplace_back(assignment->Text, assignment->Kids[0]);
        }
        return assignments;
    }

    // The WHERE of an UPDATE or DELETE. Ostra chooses the rows before it changes one; SQLite
    // may evaluate a subquery that reads the same table after changing earlier rows, so its text
    // chooses the rows in a subquery first.
    std::string ChosenRows(const std::string& Table, const TNodePtr& Condition) const {
        if (!Lite || !Condition) return Where(Condition);
        return " WHERE rowid IN (SELECT rowid FROM " + Table + Where(Condition) + ")";
    }

    // A UNION: the members, then the ORDER BY of the whole (column numbers). Here one member
    // written UNION makes the whole result distinct; in SQLite a UNION ALL keeps the duplicates of
    // the members after it, so there every member is written UNION then.
    std::string Union(const TNodePtr& Node) const {
        bool distinct = false;
        for (size_t i = 2; i < Node->Kids.size(); ++i) distinct |= Node->Kids[i]->Name != "ALL";
        std::string text = Select(Node->Kids[1]);
        for (size_t i = 2; i < Node->Kids.size(); ++i)
            text += std::string(Node->Kids[i]->Name == "ALL" && !(Lite && distinct) ? " UNION ALL " : " UNION ") +
                    Select(Node->Kids[i]);
        if (const TNodePtr& order = Node->Kids[0]) {
            text += " ORDER BY ";
            for (size_t i = 0; i < order->Kids.size(); ++i)
                text += (i ? ", " : "") + order->Kids[i]->Text + (order->Kids[i]->Flag ? " DESC" : "");
        }
        return text;
    }

    std::string Where(const TNodePtr& Condition) const {
        return Condition ? " WHERE " + Cond(Condition, false) : "";
    }

    std::string Select(const TNodePtr& Node) const {
        const auto& kids = Node->Kids;
        std::string text = std::string("SELECT ") + (Node->Flag ? "DISTINCT " : "") + List(kids[CSelectItems]) + " FROM " +
                           List(kids[CSelectFrom]) + Where(kids[CSelectWhere]);
        if (kids[CSelectGroupBy]) text += " GROUP BY " + List(kids[CSelectGroupBy]);
        if (kids[CSelectHaving]) text += " HAVING " + Cond(kids[CSelectHaving], false);
        if (kids[CSelectOrderBy]) {
            text += " ORDER BY ";
            const auto& keys = kids[CSelectOrderBy]->Kids;
            for (size_t i = 0; i < keys.size(); ++i) {
                text += (i ? ", " : "") + Key(keys[i], kids[CSelectItems]);
                if (keys[i]->Flag) text += " DESC";
            }
            if (kids[CSelectOrderBy]->Flag) text += ",";
        }
        return text;
    }

    // An ORDER BY key: as written, or the number of the item whose value it orders by.
    static std::string Key(const TNodePtr& Key, const TNodePtr& Items) {
        if (!Key->Text.empty()) return Key->Text;
        for (size_t i = 0; i < Items->Kids.size(); ++i)
            if (Items->Kids[i]->Kids[0] == Key->Kids[0]) return std::to_string(i + 1);
        return std::to_string(Items->Kids.size() + 1);
    }

    // The elements of a list, each as its kind is written, with a trailing comma when flagged.
    std::string List(const TNodePtr& Node) const {
        std::string text = Node->Name == "," ? ", " : "";
        for (size_t i = 0; i < Node->Kids.size(); ++i) text += (i ? ", " : "") + Element(Node->Kids[i]);
        return Node->Flag ? text + "," : text;
    }

    std::string Element(const TNodePtr& Node) const {
        switch (Node->Kind) {
            case TNodeKind::Item:
                return Value(Node->Kids[0]) + (Node->Text.empty() ? "" : " AS " + Node->Text);
            case TNodeKind::Table:
                return Node->Text + (Node->Alias.empty() ? "" : " " + Node->Alias);
            case TNodeKind::Join:
                return Element(Node->Kids[0]) + " " + Node->Text + " " + Element(Node->Kids[1]) + " ON " +
                       Cond(Node->Kids[2], false);
            case TNodeKind::Assignment:
                return Node->Text + " = " + Value(Node->Kids[0]);
            default:
                return Value(Node);
        }
    }

    std::string Value(const TNodePtr& Node) const {
        switch (Node->Kind) {
            case TNodeKind::Column:
            case TNodeKind::Constant:
                return Node->Text;
            case TNodeKind::Arith: {
                auto operand = [&](const TNodePtr& Kid) {
                    return Kid->Kind == TNodeKind::Arith ? "(" + Value(Kid) + ")" : Value(Kid);
                };
                const std::string left = operand(Node->Kids[0]), right = operand(Node->Kids[1]);
                if (Lite && Node->Text == "/") return "1.0 * " + left + " / " + right;
                return left + " " + Node->Text + " " + right;
            }
            case TNodeKind::Aggregate: {
                if (Node->Kids.empty()) return Node->Text + "(*)";
                const std::string call =
                    Node->Text + "(" + (Node->Flag ? "DISTINCT " : "") + Value(Node->Kids[0]) + ")";
                if (!Lite || Node->Text == "COUNT") return call;
                // Over no values: 0, an empty text, the date of day 0.
                const char* none = Node->Type == 'S' ? "''" : Node->Type == 'D' ? "'1899-12-30'" : "0";
                return "COALESCE(" + call + ", " + none + ")";
            }
            case TNodeKind::Function:
                return Function(Node);
            case TNodeKind::Negate:
                return "-" + Value(Node->Kids[0]);
            case TNodeKind::Case:
                if (Node->Text == "CASE")
                    return "CASE WHEN " + Cond(Node->Kids[0], false) + " THEN " + Value(Node->Kids[1]) + " ELSE " +
                           Value(Node->Kids[2]) + " END";
                return Node->Text + "(" + Value(Node->Kids[0]) + ", " + Value(Node->Kids[1]) + ")";
            case TNodeKind::ScalarItem:
                return "(" + Select(Node->Kids[0]) + ")";
            default:
                return Cond(Node, false);
        }
    }

    // A string function or EXTRACT, in SQLite's words there.
    std::string Function(const TNodePtr& Node) const {
        const std::string argument = Value(Node->Kids[0]);
        if (Node->Text == "SUBSTRING") {
            const std::string& start = Node->Kids[1]->Text;
            const std::string length = Node->Kids.size() > 2 ? Node->Kids[2]->Text : "";
            if (Lite) return "substr(" + argument + ", " + start + (length.empty() ? "" : ", " + length) + ")";
            return "SUBSTRING(" + argument + " FROM " + start + (length.empty() ? "" : " FOR " + length) + ")";
        }
        if (Node->Text == "TRIM") {
            if (!Lite) {
                if (Node->Name.empty()) return "TRIM(" + argument + ")";
                return "TRIM(" + Node->Name + " " + Node->Alias + " FROM " + argument + ")";
            }
            // TRIM of NULL is the empty text here.
            const char* function = Node->Name == "LEADING" ? "ltrim(" : Node->Name == "TRAILING" ? "rtrim(" : "trim(";
            return std::string("COALESCE(") + function + argument + (Node->Alias.empty() ? "" : ", " + Node->Alias) +
                   "), '')";
        }
        if (Node->Text == "EXTRACT") {
            if (!Lite) return "EXTRACT(" + Node->Name + " FROM " + argument + ")";
            const char* part = Node->Name == "YEAR" ? "%Y" : Node->Name == "MONTH" ? "%m" : "%d";
            return std::string("CAST(strftime('") + part + "', " + argument + ") AS INTEGER)";
        }
        return Node->Text + "(" + argument + ")";
    }

    // A condition; Exact when its value must be Ostra's (under NOT), else only its truth.
    std::string Cond(const TNodePtr& Node, bool Exact) const {
        const auto& kids = Node->Kids;
        switch (Node->Kind) {
            case TNodeKind::Compare:
                return Value(kids[0]) + " " + Node->Text + " " + Value(kids[1]);
            case TNodeKind::IsNull: {
                // A condition's value is null when it is unknown: Ostra's value of it, exactly.
                const std::string value = IsCondition(kids[0]) ? "(" + Cond(kids[0], true) + ")" : Value(kids[0]);
                return value + (Node->Flag ? " IS NOT NULL" : " IS NULL");
            }
            case TNodeKind::Between:
                // x BETWEEN a AND b is x >= a AND x <= b here, NOT BETWEEN x < a OR x > b, under the
                // rules of AND and OR for unknown parts.
                if (Lite && Exact)
                    return Cond(MakeNode(Node->Flag ? TNodeKind::Or : TNodeKind::And, "",
                                         {MakeNode(TNodeKind::Compare, Node->Flag ? "<" : ">=", {kids[0], kids[1]}),
                                          MakeNode(TNodeKind::Compare, Node->Flag ? ">" : "<=", {kids[0], kids[2]})}),
                                true);
                return Value(kids[0]) + (Node->Flag ? " NOT BETWEEN " : " BETWEEN ") + Value(kids[1]) + " AND " +
                       Value(kids[2]);
            case TNodeKind::Quantified:
                return Quantified(Node);
            case TNodeKind::InList:
                return Membership(Node, "(" + List(kids[1]) + ")", Exact);
            case TNodeKind::InSubquery:
                return Membership(Node, "(" + Select(kids[1]) + ")", Exact);
            case TNodeKind::Like: {
                const std::string like = Value(kids[0]) + (Node->Flag ? " NOT LIKE " : " LIKE ") + Node->Text;
                return Lite && Exact ? "COALESCE(" + like + ", 0)" : like;
            }
            case TNodeKind::Exists:
                return std::string(Node->Flag ? "NOT EXISTS (" : "EXISTS (") + Select(kids[0]) + ")";
            case TNodeKind::CompareSubquery:
                return Node->Flag ? "(" + Select(kids[1]) + ") " + Node->Text + " " + Value(kids[0])
                                  : Value(kids[0]) + " " + Node->Text + " (" + Select(kids[1]) + ")";
            case TNodeKind::And:
            case TNodeKind::Or: {
                const bool isAnd = Node->Kind == TNodeKind::And;
                const std::string left = Cond(kids[0], Exact), right = Cond(kids[1], Exact);
                if (!Lite || !Exact || (!CanBeUnknown(kids[0]) && !CanBeUnknown(kids[1])))
                    return "(" + left + (isAnd ? " AND " : " OR ") + right + ")";
                if (isAnd)
                    return "CASE WHEN (" + left + ") IS NULL OR (" + right + ") IS NULL THEN NULL ELSE (" + left +
                           ") AND (" + right + ") END";
                return "CASE WHEN (" + left + ") IS NULL AND (" + right + ") IS NULL THEN NULL ELSE COALESCE(" + left +
                       ", 0) OR COALESCE(" + right + ", 0) END";
            }
            case TNodeKind::Not:
                return "NOT (" + Cond(kids[0], true) + ")";
            default:
                return Value(Node);
        }
    }

    // x op ANY / ALL (subquery): ANY is true when the comparison is true for a row, else false;
    // ALL is false when it is not true for a row, else true (never unknown either way). SQLite
    // has neither: there an EXISTS asks the subquery's rows with the comparison added to its WHERE.
    std::string Quantified(const TNodePtr& Node) const {
        const TNodePtr& select = Node->Kids[1];
        const std::string value = Value(Node->Kids[0]);
        if (!Lite) return value + " " + Node->Text + " " + Node->Name + " (" + Select(select) + ")";
        const std::string compare =
            value + " " + Node->Text + " " + Value(select->Kids[CSelectItems]->Kids[0]->Kids[0]);
        const TNodePtr& where = select->Kids[CSelectWhere];
        // A comma before or after the select item stays, so that SQLite refuses the text too.
        const TNodePtr& items = select->Kids[CSelectItems];
        const std::string rows = std::string("SELECT ") + (items->Name == "," ? ", " : "") + "1" + (items->Flag ? "," : "") +
                                 " FROM " + List(select->Kids[CSelectFrom]) + " WHERE " +
                                 (where ? "(" + Cond(where, false) + ") AND " : "");
        if (Node->Name == "ALL") return "NOT EXISTS (" + rows + "NOT COALESCE(" + compare + ", 0))";
        return "EXISTS (" + rows + "(" + compare + "))";
    }

    // [NOT] IN over Set; in SQLite never unknown where that could show.
    std::string Membership(const TNodePtr& Node, const std::string& Set, bool Exact) const {
        const std::string value = Value(Node->Kids[0]);
        if (!Lite) return value + (Node->Flag ? " NOT IN " : " IN ") + Set;
        if (Node->Flag) return "NOT COALESCE(" + value + " IN " + Set + ", 0)";
        return Exact ? "COALESCE(" + value + " IN " + Set + ", 0)" : value + " IN " + Set;
    }

    bool Lite;
};

// Replacements for Node at its place: its parts, or copies with a clause or element left out.
std::vector<TNodePtr> Replacements(const TNodePtr& Node) {
    std::vector<TNodePtr> out;
    auto without = [&](size_t Slot) {
        if (Node->Kids[Slot]) out.push_back(WithKid(Node, Slot, nullptr));
    };
    auto withoutDistinct = [&] {
        if (!Node->Flag) return;
        auto copy = std::make_shared<TNode>(*Node);
        copy->Flag = false;
        out.push_back(copy);
    };
    switch (Node->Kind) {
        case TNodeKind::And:
        case TNodeKind::Or:
        case TNodeKind::Arith:
            out = Node->Kids;
            break;
        case TNodeKind::Not:
            out.push_back(Node->Kids[0]);
            break;
        case TNodeKind::Select: {
            without(CSelectWhere);
            if (Node->Kids[CSelectGroupBy]) out.push_back(WithKid(WithKid(Node, CSelectGroupBy, nullptr), CSelectHaving, nullptr));
            without(CSelectHaving);
            without(CSelectOrderBy);
            withoutDistinct();
            break;
        }
        case TNodeKind::Aggregate:
            withoutDistinct();
            break;
        case TNodeKind::Function:
            if (Node->Kids[0]->Type == Node->Type) out.push_back(Node->Kids[0]);
            break;
        case TNodeKind::Union:
            // Without the ORDER BY; without a member; the first member alone.
            without(0);
            if (Node->Kids.size() > 3)
                for (size_t i = 2; i < Node->Kids.size(); ++i) {
                    auto copy = std::make_shared<TNode>(*Node);
                    copy->Kids.erase(copy->Kids.begin() + long(i));
                    out.push_back(copy);
                }
            out.push_back(Node->Kids[1]);
            break;
        case TNodeKind::List:
            if (Node->Kids.size() > 1)
                for (size_t i = 0; i < Node->Kids.size(); ++i) {
                    auto copy = std::make_shared<TNode>(*Node);
                    copy->Kids.erase(copy->Kids.begin() + long(i));
                    out.push_back(copy);
                }
            break;
        case TNodeKind::Join:
            out.push_back(Node->Kids[0]);
            break;
        case TNodeKind::Update:
            without(1);
            break;
        case TNodeKind::Delete:
            without(0);
            break;
        case TNodeKind::Insert:
            // A named column goes with its value.
            if (Node->Kids[0] && Node->Kids[1]->Kind == TNodeKind::List && Node->Kids[0]->Kids.size() > 1 &&
                Node->Kids[0]->Kids.size() == Node->Kids[1]->Kids.size())
                for (size_t i = 0; i < Node->Kids[0]->Kids.size(); ++i) {
                    auto columns = std::make_shared<TNode>(*Node->Kids[0]);
                    auto values = std::make_shared<TNode>(*Node->Kids[1]);
                    columns->Kids.erase(columns->Kids.begin() + long(i));
                    values->Kids.erase(values->Kids.begin() + long(i));
                    out.push_back(WithKid(WithKid(Node, 0, columns), 1, values));
                }
            break;
        default:
            break;
    }
    return out;
}

// Statement with the node at Path (kid numbers from the root) replaced by Replacement.
TNodePtr Rebuild(const TNodePtr& Node, const std::vector<size_t>& Path, size_t Depth, const TNodePtr& Replacement) {
    if (Depth == Path.size()) return Replacement;
    return WithKid(Node, Path[Depth], Rebuild(Node->Kids[Path[Depth]], Path, Depth + 1, Replacement));
}

}  // namespace

std::string Render(const TNodePtr& Statement, TDialect Dialect) { return TWriter(Dialect).Statement(Statement); }

bool IsCondition(const TNodePtr& Node) {
    switch (Node->Kind) {
        case TNodeKind::Compare:
        case TNodeKind::IsNull:
        case TNodeKind::Between:
        case TNodeKind::InList:
        case TNodeKind::Like:
        case TNodeKind::InSubquery:
        case TNodeKind::Exists:
        case TNodeKind::CompareSubquery:
        case TNodeKind::Quantified:
        case TNodeKind::And:
        case TNodeKind::Or:
        case TNodeKind::Not:
            return true;
        default:
            return false;
    }
}

bool IsWrite(const TNodePtr& Statement) {
    return Statement->Kind == TNodeKind::Insert || Statement->Kind == TNodeKind::Update ||
           Statement->Kind == TNodeKind::Delete;
}

const std::string& TargetTable(const TNodePtr& Statement) { return Statement->Text; }

std::vector<std::pair<size_t, bool>> OrderPositions(const TNodePtr& Select) {
    std::vector<std::pair<size_t, bool>> positions;
    if (Select->Kind == TNodeKind::Union) {
        if (Select->Kids[0])
            for (const TNodePtr& key : Select->Kids[0]->Kids) positions.emplace_back(std::stoul(key->Text) - 1, key->Flag);
        return positions;
    }
    if (Select->Kind != TNodeKind::Select || !Select->Kids[CSelectOrderBy]) return positions;
    const auto& items = Select->Kids[CSelectItems]->Kids;
    for (const TNodePtr& key : Select->Kids[CSelectOrderBy]->Kids) {
        size_t found = items.size();
        for (size_t i = 0; i < items.size() && found == items.size(); ++i)
            if (items[i]->Kids[0] == key->Kids[0]) found = i;
        if (found == items.size()) return {};
        positions.emplace_back(found, key->Flag);
    }
    return positions;
}

std::vector<TNodePtr> Simplifications(const TNodePtr& Statement) {
    std::vector<TNodePtr> out;
    std::vector<size_t> path;
    // The lists of an INSERT lose a column only together with its value (Replacements of the
    // INSERT itself).
    std::function<void(const TNodePtr&, bool)> walk = [&](const TNodePtr& Node, bool InsertList) {
        if (!InsertList)
            for (const TNodePtr& replacement : Replacements(Node)) out.push_back(Rebuild(Statement, path, 0, replacement));
        for (size_t i = 0; i < Node->Kids.size(); ++i)
            if (Node->Kids[i]) {
                path.push_back(i);
                walk(Node->Kids[i], Node->Kind == TNodeKind::Insert && Node->Kids[i]->Kind == TNodeKind::List);
                path.pop_back();
            }
    };
    walk(Statement, false);
    return out;
}

}  // namespace ostra::componentstest::sqldiff
