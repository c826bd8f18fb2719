// The select-list parser and its nodes (see orqSelectParser.h).
#include "engine/sql/orqSelectParser.h"

#include "engine/sql/orqExprParser.h"
#include "host/StringList.h"
#include "host/SysUtils.h"

namespace ostra {

// --- TOrqSelectNode --------------------------------------------------------------------------

TOrqExpr* TOrqSelectNode::NewExpr() {
    // Replaces any earlier expression of this node; the returned pointer stays valid only while
    // the node keeps it, and a second call frees the first one.
    FExpr = std::make_unique<TOrqExpr>();
    return FExpr.get();
}

void TOrqSelectNode::Display(const std::string& Prefix, TStrings& Strings) const {
    switch (FSelectNodeType) {
        case snGroupColumn:
            Strings.Add(Prefix + "Column Group");
            Strings.Add(Prefix + "Output all from - " + FQualifier);
            break;
        case snSingleColumn:
            Strings.Add(Prefix + "Derived Column");
            Strings.Add(Prefix + "RawColumnName - " + FRawColumnName);
            break;
        case snAggFunc:
            Strings.Add(Prefix + "Agg Func");
            // A node whose token is null shows an empty function text instead of failing.
            Strings.Add(Prefix + "Func - " + (FToken != nullptr ? FToken->Text() : std::string()) +
                        " :: " + FQualifier);
            break;
    }
    if (FExpr) {
        Strings.Add("Start Expr");
        FExpr->Display(Strings);
        Strings.Add("End Expr");
    }
}

void TOrqSelectNode::DisplayTree(const std::string& Prefix, TStrings& Strings) const {
    if (FLeft != nullptr) FLeft->DisplayTree(Prefix + "  ", Strings);
    Display(Prefix, Strings);
    if (FRight != nullptr) FRight->DisplayTree(Prefix + "  ", Strings);
}

// Walks the FNext chain from this node; each later item is indented two more blanks, so three
// items get the prefixes "", "  " and "    ".
void TOrqSelectNode::DisplayList(const std::string& Prefix, TStrings& Strings) const {
    std::string prefix = Prefix;
    for (const TOrqSelectNode* node = this; node != nullptr; node = node->FNext) {
        node->Display(prefix, Strings);
        prefix += "  ";
    }
}

// --- TOrqSelectParser ------------------------------------------------------------------------

TOrqSelectParser::TOrqSelectParser() {
    // Execute succeeds only when the list stops on one of these tokens; any other stopping token
    // is a termination error.
    SetEndTokens(TOrqSQLTokens{ostFrom, ostWhere, ostGroupBy, ostHaving, ostOrderBy, ostEnd});
}

TOrqSelectParser::~TOrqSelectParser() = default;

// The vector owns every node and the FNext links point only into it, so clearing it leaves no link
// outside; FFirstNode is reset with it.
void TOrqSelectParser::Clear() {
    TBaseParser::Clear();
    FFirstNode = nullptr;
    FNodes.clear();
}

void TOrqSelectParser::DebugDisplay(TStrings& Strings) const {
    if (FFirstNode != nullptr) FFirstNode->DisplayList("", Strings);
}

// Nodes are chained in creation order: the first becomes FFirstNode, and each later one becomes
// Next of the node made just before it. The token stored is the current one, before the item's own
// tokens are read.
TOrqSelectNode* TOrqSelectParser::NewSelectNode(TSelectNodeType NodeType) {
    FNodes.push_back(std::make_unique<TOrqSelectNode>());
    TOrqSelectNode* node = FNodes.back().get();
    node->SetSelectNodeType(NodeType);
    node->SetToken(CurrToken());
    if (FNodes.size() == 1)
        FFirstNode = node;
    else
        FNodes[FNodes.size() - 2]->SetNext(node);
    return node;
}

// For "SELECT DISTINCT a, b FROM t" this skips SELECT, sets the flag at DISTINCT, reads a and b,
// and stops successfully at FROM.
bool TOrqSelectParser::Execute(const TOrqParserOptions& Options, TParserStack* Stack) {
    TBaseParser::Execute(Options, Stack);
    // A subquery starts on its SELECT.
    if (CurrentTokenType() == ostSelect) NextToken();
    // The flag is set on every run, so a list with ALL or with neither keyword leaves it false.
    FIsDistinct = CurrentTokenType() == ostDistinct;
    if (CurrentTokenType() == ostDistinct || CurrentTokenType() == ostAll) NextToken();
    ParseSelect0();
    if (HasParseError()) return false;
    // Leftover tokens fail here: in "SELECT a b c FROM t", b becomes the alias of a and the parse
    // stops on c.
    if (AtEndToken()) return true;
    SetError(CurrToken(), SorqSelectTerminateErr);
    return false;
}

void TOrqSelectParser::ParseSelect0() {
    // A bare "*" is the whole list; a comma after it is not read, so "*, a" stops at the comma and
    // Execute reports the termination error.
    if (CurrentTokenType() == ostMult) {
        NewSelectNode(snGroupColumn);
        NextToken();
        return;
    }
    // Items apart by commas; a comma before the first item is an item missing, not skipped.
    for (;;) {
        ParseSubList();
        // Stopping at the first error keeps the position of that error and no later one.
        if (HasParseError() || CurrentTokenType() != ostComma) break;
        NextToken();
    }
}

void TOrqSelectParser::ParseSubList() {
    // A table-name token followed by "*" is the "t.*" form; ParseQualifierSequence reads both
    // tokens.
    if (CurrentTokenType() == ostTableName && PeekAtTokenType(0) == ostMult)
        ParseQualifierSequence();
    else if (CurrentTokenType() == ostAggFunc)
        ParseDerivedColumn(snAggFunc);
    else
        ParseDerivedColumn(snSingleColumn);
}

void TOrqSelectParser::ParseQualifierSequence() {
    TOrqSelectNode* node = NewSelectNode(snGroupColumn);
    node->SetQualifier(TokenName());
    NextToken();
    NextToken();
}

void TOrqSelectParser::ParseDerivedColumn(TSelectNodeType NodeType) {
    TOrqSelectNode* node = NewSelectNode(NodeType);
    ParseSelectValueExpression(node);
    if (HasParseError()) return;
    if (CurrentTokenType() == ostAS) NextToken();
    // The alias may be a field-name token or a string literal, e.g. in price * 2 AS 'Total'.
    if (CurrentTokenType() == ostFieldName || CurrentTokenType() == ostStringLiteral) {
        node->SetOutputColumnName(TokenName());
        NextToken();
    }
}

void TOrqSelectParser::ParseSelectValueExpression(TOrqSelectNode* Node) {
    const TParserToken* start = CurrToken();
    TOrqExpr* expr = Node->NewExpr();
    TOrqExprParser parser;
    // The expression parser stops on an alias, a comma, FROM or AS, so the item's alias and the
    // next item are left for this parser.
    parser.SetValidEndTokens(
        TOrqSQLTokens{ostUnknown, ostFieldName, ostFrom, ostStringLiteral, ostComma, ostAS});
    // Field names are checked only when there are tables to check them against.
    parser.SetValidateFields(FTableList != nullptr && FTableList->Count() > 0);
    parser.SetTableList(FTableList);
    StartHelper(parser);
    if (!parser.ExecuteExternalValueExpr(expr, TOrqParserOptions{opoExtSyntax, opoSQL}, Stack()))
        SetError(parser.ErrorToken(), parser.ErrorMsg());
    NoteExprHeight(parser.ExprHeight());
    // This parser continues from the token at which the expression parser stopped.
    FCurrToken = parser.CurrToken();
    TOrqExprNode* root = parser.RootNode();
    if (root != nullptr) {
        Node->SetRawColumnName(Trim(expr->ParsedText()));
        // A bare NULL has no type of its own; its column is an Integer column.
        if (root->Operator() == oeoISBLANK && root->DataType() == ftUnknown) root->SetDataType(ftInteger);
    } else {
        // With no expression tree, the item is named after its first token.
        Node->SetRawColumnName(start != nullptr ? start->Text() : std::string());
    }
    // Runs only after a clean parse, so it never replaces an earlier error.
    if (!HasParseError()) CheckFieldsUnambiguous(*expr, FTableList, *this);
}

// --- Field resolution ------------------------------------------------------------------------

bool CheckFieldsUnambiguous(const TOrqExpr& Expr, const TTableList* Tables, TBaseParser& Parser) {
    // With fewer than two tables, no field name can belong to two of them.
    if (Tables == nullptr || Tables->Count() < 2) return true;
    const TOrqExprNode* first = nullptr;
    for (const TOrqExprNode* n = Expr.FirstNode(); n != nullptr; n = n->Next()) {
        // Only field nodes without token arguments are checked; all other nodes are skipped.
        if (n->Kind() != enkField || !n->TokenArgs().empty()) continue;
        const std::string name = VarToStr(n->Data());
        int holders = 0;
        for (int i = 0; i < Tables->Count(); ++i)
            if (Tables->Items(i)->HasField(name)) ++holders;
        if (holders < 2) continue;
        const TParserToken& t = n->ParserToken();
        if (first == nullptr || t.LineNo() < first->ParserToken().LineNo() ||
            (t.LineNo() == first->ParserToken().LineNo() &&
             t.LineOffset() < first->ParserToken().LineOffset()))
            first = n;
    }
    if (first == nullptr) return true;
    Parser.SetError(&first->ParserToken(), SorqAmbiguousFieldName);
    return false;
}

}  // namespace ostra
