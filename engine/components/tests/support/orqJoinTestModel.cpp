// orqJoinTestModel: the provider tree and the nested-loop model of a join shape (see the header).
#include "orqJoinTestModel.h"

#include <algorithm>
#include <functional>

#include "engine/sql/tests/support/TestTableFields.h"
#include "engine/storage/orqCommon.h"
#include "host/Collation.h"
#include "host/Exceptions.h"

namespace ostra::componentstest {

// Table is a position in TJoinWorld's tables, as AddTable or AddAlias returns it. An empty Select
// parses to no condition, so every row of the table passes.
TJoinShapePtr Leaf(int Table, const std::string& Select) {
    auto shape = std::make_shared<TJoinShape>();
    shape->Table = Table;
    shape->Select = Select;
    return shape;
}

TJoinShapePtr Join(TOrqJoinType Type, TJoinShapePtr Outer, TJoinShapePtr Inner, const std::string& On) {
    auto shape = std::make_shared<TJoinShape>();
    shape->Type = Type;
    shape->On = On;
    shape->Outer = std::move(Outer);
    shape->Inner = std::move(Inner);
    return shape;
}

// Type's integer value indexes the array directly, so the names must stay in the order of
// TOrqJoinType's values.
std::string JoinTypeName(TOrqJoinType Type) {
    static const char* const names[] = {"none", "cross", "union", "inner", "left", "right", "full"};
    return names[Type];
}

// Copies the entry, rows included, before AddTable appends, because push_back may reallocate
// FTables. Create is false, so the new number names the same stored table under another
// correlation name, and the model joins the same rows twice.
int TJoinWorld::AddAlias(int Table, const std::string& Alias) {
    TJoinTable copy = FTables[size_t(Table)];
    copy.Alias = Alias;
    return AddTable(std::move(copy), false);
}

// Returns the table's position in FTables, which is also its slot in every model row and its
// source in ModelRows.
int TJoinWorld::AddTable(TJoinTable Table, bool Create) {
    if (Create) {
        CreateTable(FDataBase, Table.Name, Table.Fields, Table.Indexes, FMemory);
        auto cursor = OpenCursor(FDataBase, Table.Name, FMemory);
        // Each row's values pair with the fields by position: row[i] is written to Fields[i].Name,
        // so a row shorter than Fields reads past its end.
        for (const auto& row : Table.Rows) {
            std::vector<std::pair<std::string, Variant>> values;
            for (size_t i = 0; i < Table.Fields.size(); ++i) values.emplace_back(Table.Fields[i].Name, row[i]);
            Insert(*cursor, values);
        }
        cursor->DataSetClose();
    }
    std::vector<test::TestField> fields;
    // The parser's table list gets String fields at Size + 1 and other types at DefaultFieldSize,
    // with the alias as the correlation name. Conditions can then qualify fields by alias.
    for (const TFieldShape& f : Table.Fields)
        fields.push_back({f.Name, f.Type, f.Type == ftString ? f.Size + 1 : DefaultFieldSize(f.Type)});
    TTableNameItem* item = FTableList.Add();
    item->SetTableName(Table.Name);
    item->SetCorrelationName(Table.Alias);
    item->SetMemory(FMemory);
    test::TTestTableFields list(fields);
    item->SetTableFields(&list);
    FTables.push_back(std::move(Table));
    return int(FTables.size()) - 1;
}

// Results are cached by text, so the same condition text returns the same tree. Each parse is
// owned by FParses through unique_ptr, so growing the vector leaves the returned trees in place
// until the world goes.
const TOrqExprNode* TJoinWorld::Parse(const std::string& Text) {
    if (Text.empty()) return nullptr;
    if (auto known = FParsed.find(Text); known != FParsed.end()) return known->second;
    FParses.push_back(std::make_unique<test::TExprParse>());
    test::TExprParse& parse = *FParses.back();
    parse.Parser.SetTableList(&FTableList);
    const bool parsed = parse.Parse(Text, TOrqParserOptions{opoExtSyntax});
    // A condition that fails to parse stops the test with the parser's message instead of
    // returning null, which would read as no condition.
    Assert(parsed, [&] { return "Cannot parse " + Text + ": " + parse.Parser.GetErrorMsg(); });
    FParsed[Text] = parse.Root();
    return parse.Root();
}

TOrqBaseJoinDataProvider* TJoinWorld::Build(TOrqJoinDataProviderMgr& Mgr, const TJoinShapePtr& Shape) {
    // std::function lets the lambda call itself. Outer is built before Inner, so leaf providers
    // are requested in the shape's left-to-right order, the order Rows walks them in.
    std::function<TOrqBaseJoinDataProvider*(const TJoinShape&)> build = [&](const TJoinShape& S) {
        if (S.Table >= 0) {
            const TJoinTable& table = FTables[size_t(S.Table)];
            TOrqNonJoinDataProvider* leaf = Mgr.GetNonJoinProvider(table.Name, table.Alias, FMemory);
            leaf->SetJoinSelectExprRoot(Parse(S.Select));
            return static_cast<TOrqBaseJoinDataProvider*>(leaf);
        }
        TOrqBaseJoinDataProvider* outer = build(*S.Outer);
        TOrqBaseJoinDataProvider* inner = build(*S.Inner);
        TOrqStdJoinDataProvider* join = Mgr.GetStdJoinProvider();
        // A join's name joins its children's names, for example "a.b" for leaves named a and b,
        // and "a.b.c" one level up.
        join->SetProviderName(outer->ProviderName() + "." + inner->ProviderName());
        join->SetJoinType(S.Type);
        join->SetOuterProvider(outer);
        join->SetInnerProvider(inner);
        join->SetJoinExprRoot(Parse(S.On));
        return static_cast<TOrqBaseJoinDataProvider*>(join);
    };
    // Clear drops the manager's previous tree, so one manager can be reused across shapes.
    Mgr.Clear();
    Mgr.SetDatabase(&FDataBase);
    TOrqBaseJoinDataProvider* root = build(*Shape);
    Mgr.SetRootProvider(root);
    return root;
}

std::vector<std::string> TJoinWorld::Rows(TOrqJoinDataProviderMgr& Mgr, const std::string& Where) {
    // The residual condition is handed over before OpenProviders.
    Mgr.PrepareJoinExprEvaluator(Parse(Where));
    Mgr.OpenProviders();
    // Each table's columns through its own provider, the tables in the order Build made them
    // (the shape's): a chain of inner joins may be linked in another order when it opens, and
    // the root's columns follow its tree.
    std::vector<std::string> rows;
    // Values of all leaves run into one text, separated by "|" even across table boundaries. The
    // text matches ModelRows only when both use the same table order.
    for (bool found = Mgr.FirstProviderRecord(); found; found = Mgr.NextProviderRecord()) {
        std::string row;
        bool first = true;
        for (int t = 0; t < Mgr.NonJoinProviderCount(); ++t) {
            TOrqNonJoinDataProvider* leaf = Mgr.NonJoinProvider(t);
            TInternalFields& fields = *leaf->GetProviderFields();
            for (int i = 0; i < fields.Count(); ++i) {
                row += (first ? "" : "|") + test::ShowValue(leaf->GetDataAsVariant(fields.GetIndex(i)->FieldNo()));
                first = false;
            }
        }
        rows.push_back(row);
    }
    // Sorting lets the two row lists compare as multisets, whatever order the join produced.
    std::sort(rows.begin(), rows.end());
    return rows;
}

namespace {

// One table's current row for the model's evaluator; row -1 reads as NULL.
class TModelSource : public TOrqExprDataProvider {
public:
    // FieldNo and FieldIndex both equal the field's position, so GetDataAsVariant can index the
    // row vector with FieldNo directly.
    explicit TModelSource(const TJoinTable& Table) : FTable(Table) {
        for (size_t i = 0; i < Table.Fields.size(); ++i) {
            TInternalFieldItem* item = ProviderFields().Add();
            item->SetFieldName(Table.Fields[i].Name);
            item->SetDataType(Table.Fields[i].Type);
            item->SetFieldNo(int(i));
            item->SetFieldIndex(int(i));
        }
        SetDBStringCompare(DBANSICompareStrings);
    }
    Variant GetDataAsVariant(int FieldNo) override {
        // Row -1 stands for a NULL-extended side and returns Null for every field.
        return Row < 0 ? Null() : FTable.Rows[size_t(Row)][size_t(FieldNo)];
    }
    TInternalFieldItem* FindField(const TParserToken*, const std::string& Name) override {
        return ProviderFields().FindField(Name);
    }
    bool Names(const std::string& Name) const {
        // Matches the alias when there is one, otherwise the table name, case-insensitively. Two
        // aliases of one table therefore resolve to different sources.
        return AnsiSameText(Name, FTable.Alias.empty() ? FTable.Name : FTable.Alias);
    }
    int Row = -1;

private:
    const TJoinTable& FTable;
};

// The model's row source: every table's current row; fields are always qualified.
class TModelRoot : public TOrqExprDataProvider {
public:
    TOrqExprDataProvider* FindProvider(const std::string& Name) override {
        // The first source whose name matches wins. An unknown qualifier yields null.
        for (auto& source : Sources)
            if (source->Names(Name)) return source.get();
        return nullptr;
    }
    std::vector<std::unique_ptr<TModelSource>> Sources;
};

// A joined row: the row number of each table (-1 for NULL).
using TModelRow = std::vector<int>;

}  // namespace

std::vector<std::string> TJoinWorld::ModelRows(const TJoinShapePtr& Shape, const std::string& Where) {
    TModelRoot root;
    // Sources are pushed in FTables order, so Sources[t] is the table in slot t of a TModelRow.
    for (const TJoinTable& table : FTables) root.Sources.push_back(std::make_unique<TModelSource>(table));
    // An empty condition holds. Every source's Row is set, -1 included, so tables outside the
    // current subtree read as NULL while the condition runs.
    auto holds = [&](const TModelRow& Row, const std::string& Text) {
        const TOrqExprNode* condition = Parse(Text);
        if (condition == nullptr) return true;
        for (size_t t = 0; t < Row.size(); ++t) root.Sources[t]->Row = Row[t];
        TExprEvaluator evaluator;
        evaluator.SetDBStringCompare(DBANSICompareStrings);
        evaluator.SetExcludeRelopNulls(true);
        evaluator.Prepare(&root, condition);
        return evaluator.Evaluate();
    };
    const TModelRow none(FTables.size(), -1);
    // The tables a tree holds, for NULL-extending its side.
    std::function<void(const TJoinShape&, std::vector<int>&)> tablesOf = [&](const TJoinShape& S, std::vector<int>& T) {
        if (S.Table >= 0) {
            T.push_back(S.Table);
            return;
        }
        tablesOf(*S.Outer, T);
        tablesOf(*S.Inner, T);
    };
    std::function<std::vector<TModelRow>(const TJoinShape&)> rowsOf = [&](const TJoinShape& S) {
        std::vector<TModelRow> result;
        if (S.Table >= 0) {
            // A leaf's candidates hold only that table's slot, so its Select sees every other
            // table as NULL.
            for (int r = 0; r < int(FTables[size_t(S.Table)].Rows.size()); ++r) {
                TModelRow row = none;
                row[size_t(S.Table)] = r;
                if (holds(row, S.Select)) result.push_back(row);
            }
            return result;
        }
        const std::vector<TModelRow> outer = rowsOf(*S.Outer);
        const std::vector<TModelRow> inner = rowsOf(*S.Inner);
        // The subtrees hold different table numbers when each appears once in the shape, so
        // copying B's non-negative slots over A never overwrites one.
        auto merge = [](const TModelRow& A, const TModelRow& B) {
            TModelRow row = A;
            for (size_t t = 0; t < B.size(); ++t)
                if (B[t] >= 0) row[t] = B[t];
            return row;
        };
        // Union join evaluates no condition: outer rows, then inner rows, each with the other side
        // NULL.
        if (S.Type == jtUnionJoin) {
            result = outer;
            result.insert(result.end(), inner.begin(), inner.end());
            return result;
        }
        std::vector<bool> innerMatched(inner.size(), false);
        for (const TModelRow& o : outer) {
            bool matched = false;
            for (size_t i = 0; i < inner.size(); ++i) {
                const TModelRow row = merge(o, inner[i]);
                // Cross join keeps every pair and ignores On. The other types keep a pair only
                // when On holds on the merged row.
                if (S.Type != jtCrossJoin && !holds(row, S.On)) continue;
                matched = true;
                innerMatched[i] = true;
                result.push_back(row);
            }
            // Example: outer a1 and a2, inner b1, where On holds only for a1 with b1. A left join
            // gives (a1,b1) and (a2,NULL). An inner join gives (a1,b1) only.
            if (!matched && (S.Type == jtLeftOuterJoin || S.Type == jtFullOuterJoin)) result.push_back(o);
        }
        // Inner rows that matched no outer row are appended with the outer tables NULL. In the
        // example above b1 matched, so right and full add nothing more.
        if (S.Type == jtRightOuterJoin || S.Type == jtFullOuterJoin)
            for (size_t i = 0; i < inner.size(); ++i)
                if (!innerMatched[i]) result.push_back(inner[i]);
        return result;
    };
    std::vector<int> order;
    // order lists the leaves left to right, the order Build creates providers in. Tables the shape
    // doesn't use are left out of the text, though Where still sees them as NULL.
    tablesOf(*Shape, order);
    std::vector<std::string> rows;
    for (const TModelRow& row : rowsOf(*Shape)) {
        // Where is tested on the finished joined row, after all join conditions.
        if (!holds(row, Where)) continue;
        std::string text;
        bool first = true;
        for (int t : order) {
            const TJoinTable& table = FTables[size_t(t)];
            for (size_t f = 0; f < table.Fields.size(); ++f) {
                // A NULL-extended table still prints one Null per field, keeping the field count
                // per row fixed.
                text += (first ? "" : "|") + test::ShowValue(row[size_t(t)] < 0 ? Null() : table.Rows[size_t(row[size_t(t)])][f]);
                first = false;
            }
        }
        rows.push_back(text);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace ostra::componentstest
