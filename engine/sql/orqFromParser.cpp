// The FROM clause parser and its reference tree (see orqFromParser.h).
#include "engine/sql/orqFromParser.h"

#include <algorithm>

#include "engine/sql/orqExprParser.h"
#include "engine/storage/orqConsts.h"
#include "host/Exceptions.h"
#include "host/Collation.h"
#include "host/SysUtils.h"

namespace ostra {

// Indexed by the ordinal of TOrqTableRefType, from trUnknown at 0 to trTableName at 8. Display and
// DebugDisplay look a node's kind up here directly, so the order must follow the enum.
const char* const COrqTableRefTypeNames[9] = {"jtUnknown",       "jtCrossJoin",     "jtUnionJoin",
                                              "jtInnerJoin",     "jtLeftOuterJoin", "jtRightOuterJoin",
                                              "jtFullOuterJoin", "trSubQuery",      "trTableName"};

// --- TOrqTableRefNode ------------------------------------------------------------------------

TOrqTableRefNode::TOrqTableRefNode() : FExpr(std::make_unique<TOrqExpr>()) {}

TOrqTableRefNode::~TOrqTableRefNode() = default;

// Matching ignores case and accepts either name. With "FROM emp e", both "EMP" and "e" name this
// node.
bool TOrqTableRefNode::IsNamed(const std::string& Qualifier) const {
    return AnsiSameText(FText, Qualifier) || AnsiSameText(FCorrelationName, Qualifier);
}

// The token stays in FQualifierTokens, so the returned pointer lives as long as this node. Each
// call appends a new token, even for a qualifier given before.
TParserToken* TOrqTableRefNode::NewQualifierToken(const std::string& Qualifier) {
    auto token = std::make_unique<TParserToken>();
    token->SetToken(ostTableName);
    token->SetText(Qualifier);
    token->SetRawTokenText(Qualifier);
    FQualifierTokens.push_back(std::move(token));
    return FQualifierTokens.back().get();
}

void TOrqTableRefNode::Display(const std::string& Prefix, TStrings& Strings) const {
    // FJoinType indexes the nine-entry name table. The ON expression's dump follows on its own
    // lines.
    Strings.Add(Prefix + COrqTableRefTypeNames[FJoinType] + " : text - " + FText);
    FExpr->Display(Strings);
}

// For "a JOIN b ON x" this gives table a indented two blanks, then the join line with its
// condition, then table b indented.
void TOrqTableRefNode::DisplayTree(const std::string& Prefix, TStrings& Strings) const {
    if (FLeft != nullptr) FLeft->DisplayTree(Prefix + "  ", Strings);
    Display(Prefix, Strings);
    if (FRight != nullptr) FRight->DisplayTree(Prefix + "  ", Strings);
}

// --- TOrqFromParser: lifecycle ---------------------------------------------------------------

TOrqFromParser::TOrqFromParser() {
    SetEndTokens(TOrqSQLTokens{ostWhere, ostGroupBy, ostHaving, ostUnion, ostOrderBy, ostEnd});
}

TOrqFromParser::~TOrqFromParser() = default;

// FNodes owns every node, so clearing it invalidates Root, the pointers from Nodes and every
// qualifier token handed out by those nodes.
void TOrqFromParser::Clear() {
    TBaseParser::Clear();
    FNodes.clear();
    FJoinNodes = 0;
    FRoot = nullptr;
    // The table list belongs to one parse: a list kept across runs would hand the tables of
    // earlier statements to the next one.
    FTableList.Clear();
    FReferenceNames.clear();
}

// Execute resets the per-run state but not FNodes. Nodes of earlier runs stay owned until Clear
// and are still seen by NodeCount, Nodes, GetExprCount and DebugDisplay.
bool TOrqFromParser::Execute(const TOrqParserOptions& Options, TParserStack* Stack) {
    FTableList.Clear();
    FReferenceNames.clear();
    FRoot = nullptr;
    FJoinNodes = 0;
    TBaseParser::Execute(Options, Stack);
    ParseFromClause();
    // The result reflects only whether an error was set by the time the clause parse ends.
    return !HasParseError();
}

// The node is stored and returned even when the nesting error is set, so callers always get a
// valid node. Only join kinds count toward the limit, through short-circuit evaluation. At nesting
// level 0 the join that brings FJoinNodes to COrqMaxNestingLevel fails, since 0 + N + 1 > N.
TOrqTableRefNode* TOrqFromParser::NewTableRefNode(TOrqTableRefType JoinType) {
    FNodes.push_back(std::make_unique<TOrqTableRefNode>());
    TOrqTableRefNode* node = FNodes.back().get();
    node->SetJoinType(JoinType);
    node->SetNext(FRoot);
    if (IsJoinTableRef(JoinType) && NestingLevel() + ++FJoinNodes + 1 > COrqMaxNestingLevel)
        SetError(CurrToken(), NestingTooDeepMsg());
    return node;
}

// Cross joins, including those tying comma groups together, have an empty Expr and are not
// counted.
int TOrqFromParser::GetExprCount() const {
    int count = 0;
    for (const auto& node : FNodes)
        if (IsJoinTableRef(node->JoinType()) && node->Expr().FirstNode() != nullptr) ++count;
    return count;
}

// The join section lists every node kept in FNodes, tables and subquery nodes included; the tree
// section shows only what Root reaches.
void TOrqFromParser::DebugDisplay(TStrings& Strings) const {
    Strings.Add("StartTables");
    for (int i = 0; i < FTableList.Count(); ++i) {
        const TTableNameItem* item = FTableList.Items(i);
        Strings.Add(Format("tbl %s   corr  %s", {item->TableName(), item->CorrelationName()}));
    }
    Strings.Add("EndTables");
    Strings.Add("StartJoins");
    for (const auto& node : FNodes)
        Strings.Add(Format("join %s   inner  %s outer %s", {COrqTableRefTypeNames[node->JoinType()],
                                                            node->InnerTable(), node->OuterTable()}));
    Strings.Add("EndJoins");
    Strings.Add("StartTree");
    if (FRoot != nullptr) FRoot->DisplayTree("", Strings);
    Strings.Add("EndTree");
}

// --- TOrqFromParser: grammar -----------------------------------------------------------------

bool TOrqFromParser::IsJoinKeyword(TOrqSQLToken T) const {
    switch (T) {
        case ostUnion:
        case ostJoin:
        case ostInner:
        case ostOuter:
        case ostLeft:
        case ostRight:
        case ostCross:
        case ostNatural:
        case ostFull:
            return true;
        default:
            return false;
    }
}

// PeekAtTokenType(0) is the token after the current one. So "UNION JOIN" starts a join, while a
// bare UNION ends the clause; for "(", the token two places on must be a join keyword.
bool TOrqFromParser::AtJoin() const {
    const TOrqSQLToken type = CurrentTokenType();
    // UNION without JOIN starts the next SELECT of a union.
    if (type == ostUnion) return PeekAtTokenType(0) == ostJoin;
    if (type == ostLParen) return IsJoinKeyword(PeekAtTokenType(1));
    return IsJoinKeyword(type);
}

// This consumes one token, so the error points past the offending one. If no token follows, it
// falls back to the token that was current.
void TOrqFromParser::SetErrorAtNextToken(const char* Msg) {
    const TParserToken* current = CurrToken();
    NextToken();
    SetError(CurrToken() != nullptr ? CurrToken() : current, Msg);
}

void TOrqFromParser::ParseFromClause() {
    // The FROM keyword itself is optional.
    if (CurrentTokenType() == ostFrom) NextToken();

    // The references that are joins, in order; several are tied together below.
    std::vector<TOrqTableRefNode*> joinGroups;
    while (!HasParseError() && !AtEndToken()) {
        const TParserToken* before = CurrToken();
        // Progress counts as either a moved token or a changed stack size. Without a stack the
        // guard below never fires.
        const int countBefore = Stack() != nullptr ? Stack()->Count() : 0;
        TOrqTableRefNode* ref = ParseFrom0();
        // Plain table references are recorded only in FTableList; only references whose top node
        // is a join are kept here.
        if (ref != nullptr && IsJoinTableRef(ref->JoinType())) joinGroups.push_back(ref);
        if (CurrentTokenType() == ostComma) {
            NextToken();
            // "FROM a, WHERE ...": the reference after the comma is missing.
            if (!HasParseError() && AtEndToken()) SetError(CurrToken(), SorqMissingTableReference);
        }
        // Every reference consumes tokens or fails; never loop on the same token.
        if (!HasParseError() && CurrToken() == before && Stack() != nullptr &&
            Stack()->Count() == countBefore)
            SetError(CurrToken(), SorqInvalidToken);
    }

    // A SELECT reads from at least one table: without one there is nothing to plan.
    if (!HasParseError() && FTableList.Count() == 0) SetError(CurrToken(), SorqMissingTableReference);

    // "a JOIN b ON x, c JOIN d ON y": the comma is a cross product of the two joins. Root must
    // hold both, or the first join and its condition would be lost from the plan.
    if (!HasParseError() && joinGroups.size() > 1) {
        // Groups g1, g2 and g3 give cross(cross(g1, g2), g3). Each tie is a new join node, which
        // counts against the nesting limit. With a single group, FRoot stays as ParseFrom1 last
        // set it.
        TOrqTableRefNode* tree = joinGroups[0];
        for (std::size_t i = 1; i < joinGroups.size(); ++i) {
            TOrqTableRefNode* node = NewTableRefNode(trCrossJoin);
            node->SetLeft(tree);
            node->SetRight(joinGroups[i]);
            tree = node;
        }
        FRoot = tree;
    }
}

TOrqTableRefNode* TOrqFromParser::ParseFrom0() {
    return ParseFrom1();
}

// Each new join takes the result so far as its Left, so "a JOIN b ON x JOIN c ON y" builds ((a,
// b), c).
TOrqTableRefNode* TOrqFromParser::ParseFrom1() {
    TOrqTableRefNode* L = ParseFrom2(false);
    while (!HasParseError() && AtJoin()) {
        // CROSS must be followed directly by JOIN. A cross join takes no ON or USING, and the loop
        // goes on at the next token.
        if (CurrentTokenType() == ostCross) {
            NextToken();
            if (CurrentTokenType() != ostJoin) {
                SetErrorAtNextToken(SorqInvalidJoinSyntax);
                return L;
            }
            TOrqTableRefNode* node = NewTableRefNode(trCrossJoin);
            node->SetLeft(L);
            NextToken();
            node->SetRight(ParseFrom2(true));
            FRoot = node;
            L = node;
            continue;
        }

        // NATURAL may precede every non-CROSS form, including UNION. A natural join is exempt from
        // the condition check below.
        const bool natural = CurrentTokenType() == ostNatural;
        if (natural) NextToken();
        TOrqTableRefType joinType = trInnerJoin;
        switch (CurrentTokenType()) {
            case ostUnion:
                joinType = trUnionJoin;
                break;
            case ostLeft:
            case ostRight:
            case ostFull:
                joinType = CurrentTokenType() == ostLeft    ? trLeftOuterJoin
                           : CurrentTokenType() == ostRight ? trRightOuterJoin
                                                            : trFullOuterJoin;
                NextToken();
                // OUTER after LEFT, RIGHT or FULL is optional.
                if (CurrentTokenType() == ostOuter) NextToken();
                break;
            default:
                break;
        }
        // INNER, UNION or a lone OUTER stands before JOIN.
        if (CurrentTokenType() != ostJoin) {
            // This steps over whatever token stands here. For "INNER JOIN" it lands on JOIN; any
            // other token is refused unless JOIN follows it.
            NextToken();
            if (CurrentTokenType() != ostJoin) {
                SetErrorAtNextToken(SorqInvalidJoinSyntax);
                return L;
            }
        }

        TOrqTableRefNode* node = NewTableRefNode(joinType);
        node->SetLeft(L);
        node->SetIsNaturalJoin(natural);
        L = node;
        NextToken();
        node->SetRight(ParseFrom2(true));
        // A join inside the Right operand sets FRoot first. This assignment replaces it with the
        // enclosing join, which is the top at this level.
        FRoot = node;
        // On error the partly built join is returned, and no condition is read.
        if (HasParseError()) return L;

        if (CurrentTokenType() == ostOn) {
            NextToken();
            DoParseExpr(node);
            // Scope is checked only for ON conditions, and only when the condition parsed cleanly.
            if (!HasParseError()) CheckJoinConditionScope(node);
            if (HasParseError()) return L;
        } else if (CurrentTokenType() == ostUsing) {
            ParseUsingColumns(node);
            if (HasParseError()) return L;
        } else if (!natural && joinType != trUnionJoin) {
            // Without a condition the join would silently be a cross product.
            SetError(CurrToken(), SorqJoinConditionMissing);
            return L;
        }
    }
    return L;
}

TOrqTableRefNode* TOrqFromParser::ParseFrom2(bool JoinOperand) {
    (void)JoinOperand;
    // A derived table: SELECT, or "(" (possibly several) before SELECT.
    int i = 0;
    // Here i counts the extra "(" after the current one, so PeekAtTokenType(i) is the first token
    // that is not "(". For "((SELECT", i ends at 1 and the SELECT is found.
    if (CurrentTokenType() == ostLParen)
        while (PeekAtTokenType(i) == ostLParen) ++i;
    if (CurrentTokenType() == ostSelect ||
        (CurrentTokenType() == ostLParen && PeekAtTokenType(i) == ostSelect)) {
        // Nothing of the subquery is consumed, so the clause cannot go on past it.
        SetError(CurrToken(), SorqDerivedTableNotSupported);
        // A node is still returned so callers need no null check, but the error stops the clause.
        return NewTableRefNode(trSubQuery);
    }
    return ParseFrom3();
}

TOrqTableRefNode* TOrqFromParser::ParseFrom3() {
    if (CurrentTokenType() == ostLParen) {
        const TNestingScope level(*this);
        // When the scope cannot be entered, null is returned with nothing consumed.
        if (!level.Entered()) return nullptr;
        NextToken();
        // A parenthesised reference may hold a whole join chain, for example "(a JOIN b ON x) JOIN
        // c ON y".
        TOrqTableRefNode* L = ParseFrom1();
        if (HasParseError()) return L;
        if (CurrentTokenType() != ostRParen) {
            SetError(CurrToken(), SorqTableRefRParenMissing);
            return L;
        }
        NextToken();
        return L;
    }

    bool temporary = false;
    if (CurrentTokenType() == ostTemporary) {
        temporary = true;
        NextToken();
    }
    // A name is a word (ostFieldName) or a quoted value (ostValue). Anything else, end of clause
    // included, is a missing reference, and null is returned with no table item added.
    if (CurrentTokenType() != ostFieldName && CurrentTokenType() != ostValue) {
        SetError(CurrToken(), SorqMissingTableReference);
        return nullptr;
    }
    TOrqTableRefNode* node = NewTableRefNode(trTableName);
    // A table item is added for every name before its alias is read, so the list keeps the order
    // of appearance.
    TTableNameItem* item = FTableList.Add();
    item->SetTableName(TokenName());
    item->SetMemorySpecified(temporary);
    node->SetText(TokenName());
    const TParserToken* nameToken = CurrToken();
    NextToken();
    if (CurrentTokenType() == ostAS) NextToken();
    // The alias must be a word token. Thus "FROM a b c" gives a with alias b, and then c as the
    // next reference.
    if (CurrentTokenType() == ostFieldName) {
        item->SetCorrelationName(TokenName());
        node->SetCorrelationName(TokenName());
        // nameToken follows the alias when there is one, so a duplicate-name error points at the
        // name that clashed.
        nameToken = CurrToken();
        NextToken();
    }
    // Two references under one name ("FROM t, t", "FROM a x, b x") leave every column of that
    // name to mean either copy, and the plan would read both from one: refused at the second.
    if (!FReferenceNames.insert(AnsiUpperCase(item->ReferenceName())).second)
        SetError(nameToken, DuplicateTableReferenceText(item->ReferenceName()));
    return node;
}

void TOrqFromParser::DoParseExpr(TOrqTableRefNode* Node) {
    TOrqExprParser parser;
    // ")" closes a parenthesised join or the subquery whose FROM clause this is.
    parser.SetValidEndTokens(TOrqSQLTokens{ostWhere, ostGroupBy, ostHaving, ostUnion, ostOrderBy, ostEnd,
                                           ostComma, ostJoin, ostInner, ostOuter, ostLeft, ostRight, ostCross,
                                           ostNatural, ostFull, ostRParen});
    StartHelper(parser);
    if (!parser.ExecuteExternalExpr(&Node->Expr(), TOrqParserOptions{opoExtSyntax}, Stack()))
        SetError(parser.ErrorToken(), parser.ErrorMsg());
    NoteExprHeight(parser.ExprHeight());
    SyncCurrToken(parser);
    // An ON followed at once by an end token, such as "ON WHERE", leaves Expr without a first
    // node.
    if (!HasParseError() && Node->Expr().FirstNode() == nullptr)
        SetError(CurrToken(), SorqJoinConditionMissing);
}

void TOrqFromParser::CheckJoinConditionScope(TOrqTableRefNode* Node) {
    std::vector<const TOrqTableRefNode*> tables;
    // The operands are walked with an explicit stack rather than recursion, collecting every table
    // reference beneath either side.
    std::vector<const TOrqTableRefNode*> pending{Node->Left(), Node->Right()};
    while (!pending.empty()) {
        const TOrqTableRefNode* n = pending.back();
        pending.pop_back();
        if (n == nullptr) continue;
        if (n->JoinType() == trTableName) tables.push_back(n);
        pending.push_back(n->Left());
        pending.push_back(n->Right());
    }
    // Every node in the condition's list is visited. Field nodes without a first token argument
    // are skipped, so unqualified columns are not checked here.
    for (TOrqExprNode* f = Node->Expr().FirstNode(); f != nullptr; f = f->Next()) {
        if (f->Kind() != enkField || f->TokenArgs().empty() || f->TokenArgs()[0] == nullptr) continue;
        const std::string& qualifier = f->TokenArgs()[0]->Text();
        // A table name that several aliased tables hide would be taken as either copy.
        if (FTableList.HidesAmbiguously(qualifier)) {
            SetError(f->TokenArgs()[0], AmbiguousTableNameText(qualifier, VarToStr(f->Data())));
            return;
        }
        const bool known = std::any_of(tables.begin(), tables.end(), [&](const TOrqTableRefNode* t) {
            return t->IsNamed(qualifier);
        });
        // For "FROM b, d JOIN a ON b.s = a.s" the operands are d and a. Qualifier b matches
        // neither, and the check stops at that first error.
        if (!known) {
            SetError(f->TokenArgs()[0], SorqJoinTableOutOfScope);
            return;
        }
    }
}

void TOrqFromParser::ParseUsingColumns(TOrqTableRefNode* Node) {
    NextToken();  // USING
    if (CurrentTokenType() != ostLParen) {
        SetError(CurrToken(), SorqUsingMissingLParen);
        return;
    }
    // A null token counts as the end, as does the end marker.
    auto atEnd = [this] { return CurrToken() == nullptr || CurrentTokenType() == ostEnd; };
    do {
        NextToken();  // "(" or ","
        if (atEnd()) break;
        // This refuses an empty or gapped list: "USING ()" fails at ")" and "USING (a,)" fails
        // after the comma.
        if (CurrentTokenType() == ostComma || CurrentTokenType() == ostRParen) {
            SetError(CurrToken(), SorqUsingInvalidColumnList);
            return;
        }
        // The column token's type is not checked; any token other than ",", ")" or the end is
        // taken as a column name.
        Node->UsingColumnList().Add(TokenName());
        NextToken();
        // "USING (a b)" fails at b, which is neither "," nor ")".
        if (!atEnd() && CurrentTokenType() != ostComma && CurrentTokenType() != ostRParen)
            SetError(CurrToken(), SorqUsingInvalidColumnList);
    } while (!HasParseError() && CurrentTokenType() == ostComma);
    if (HasParseError()) return;
    // This is also reached when input ends inside the list, for example "USING (a".
    if (CurrentTokenType() != ostRParen) {
        SetError(CurrToken(), SorqUsingMissingRParen);
        return;
    }
    NextToken();
}

}  // namespace ostra
