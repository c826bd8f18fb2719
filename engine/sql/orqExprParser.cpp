// The expression parser (see orqExprParser.h).
//
// Every parsing routine checks HasParseError before it goes on, so that after the first error
// the parse winds down without building further structure; the nodes made so far belong to
// the expression and are freed with it.
#include "engine/sql/orqExprParser.h"

#include <charconv>
#include <cmath>

#include "engine/sql/orqDataConversion.h"
#include "engine/sql/orqDataTypeParser.h"
#include "engine/storage/orqConsts.h"
#include "host/Exceptions.h"
#include "host/SysUtils.h"

namespace ostra {

namespace {


// V as a number: a number, a Boolean (0 or 1) or a text that reads as a number; false for
// anything else.
bool ReadNumber(const Variant& V, double& Number) {
    // Null and Empty are refused without trying a conversion. A value that AsDouble cannot read
    // raises EVariantError or EConvertError; both are answered false here and not passed on, so
    // callers such as CheckDataConversions can probe any constant. Other exceptions pass through.
    if (VarIsNull(V) || VarIsEmpty(V)) return false;
    try {
        Number = V.AsDouble();
        return true;
    } catch (const EVariantError&) {
        return false;
    } catch (const EConvertError&) {
        return false;
    }
}

// Whether Converted, Number converted to the numeric or Boolean type T, is still Number: a whole
// number within an integer type's range, the same value for every other type.
bool TypeHoldsNumber(TFieldType T, double Number, const Variant& Converted) {
    // low and high are only filled when IntegerTypeRange answers true for T. For an integer type,
    // Number must be whole and lie within [low, high] before Converted is looked at. Example: 2.5
    // fails floor(2.5) == 2.5, so the answer is false whatever Converted holds.
    double low = 0, high = 0;
    if (IntegerTypeRange(T, low, high) && !(Number >= low && Number <= high && std::floor(Number) == Number))
        return false;
    // For every other type, and for an in-range whole number, Converted must read back as exactly
    // Number. A conversion that rounds or clamps leaves after different from Number and answers
    // false.
    double after = 0;
    return ReadNumber(Converted, after) && after == Number;
}

// The operator that keeps a comparison's meaning when its operands swap sides: a < b is b > a, and
// a <= b is b >= a. = and <>, and every operator that is no ordering, come back unchanged.
TOrqExprOperator MirrorOperator(TOrqExprOperator Op) {
    switch (Op) {
        case oeoGT:
            return oeoLT;
        case oeoLT:
            return oeoGT;
        case oeoGE:
            return oeoLE;
        case oeoLE:
            return oeoGE;
        default:
            return Op;
    }
}

}  // namespace

// Text must be one decimal number with nothing after it. A single leading '+' is skipped because
// from_chars does not take one, while a '-' is read by from_chars itself. An empty text or a lone
// '+' is refused. A value out of a double's range comes back as result_out_of_range and is
// refused. A trailing character, as in '1.5x', fails the ptr == last test.
bool ReadSQLNumber(const std::string& Text, double& Value) {
    const char* first = Text.data();
    const char* last = Text.data() + Text.size();
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    auto [ptr, ec] = std::from_chars(first, last, Value);
    return ec == std::errc() && ptr == last;
}

// The parser always has an owned expression to build into, so FExpr points at a valid expression
// before the first Execute.
TOrqExprParser::TOrqExprParser() {
    NewOwnedExpr();
}

TOrqExprParser::~TOrqExprParser() = default;

// --- Static helpers --------------------------------------------------------------------------

bool TOrqExprParser::IsNumeric(TFieldType T) {
    // The numeric field types. ftBoolean is not among them, so callers that take a Boolean as a
    // number test it apart (CheckDataConversions does).
    switch (T) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftAutoInc:
        case ftLargeint:
            return true;
        default:
            return false;
    }
}

// Only these three types count as temporal here. ftTimeStamp does not, and the EXTRACT check names
// it on its own.
bool TOrqExprParser::IsTemporal(TFieldType T) {
    return T == ftDate || T == ftTime || T == ftDateTime;
}

// This relies on the order of the operator enumeration: the comparisons lie from oeoEQ to oeoLE
// and the arithmetic operators from oeoMINUS to oeoDIV. Reordering TOrqExprOperator changes these
// answers, and every operator not named here is enkUnknown.
TOrqExprNodeKind TOrqExprParser::GetExprNodeKind(TOrqExprOperator Op) {
    if (Op >= oeoEQ && Op <= oeoLE) return enkRelOperator;
    if (Op == oeoISBLANK || Op == oeoNOTBLANK || Op == oeoNOT || Op == oeoAND || Op == oeoOR)
        return enkLogicalOperator;
    if (Op >= oeoMINUS && Op <= oeoDIV) return enkArithOperator;
    if (Op == oeoFIELD2) return enkField;
    if (Op == oeoCONST2) return enkConst;
    return enkUnknown;
}

// Maps by the token's text, not its type, so the '||' concatenation is the same oeoADD as '+'. No
// token, or text that maps to nothing, gives oeoNOTDEFINED, which ParseExpr4 reads as no
// comparison.
TOrqExprOperator TOrqExprParser::TokenToOperator(const TParserToken* Token) {
    if (Token == nullptr) return oeoNOTDEFINED;
    const std::string& t = Token->Text();
    if (t == "<") return oeoLT;
    if (t == "<=") return oeoLE;
    if (t == "=") return oeoEQ;
    if (t == ">=") return oeoGE;
    if (t == ">") return oeoGT;
    if (t == "<>") return oeoNE;
    if (t == "+" || t == "||") return oeoADD;
    if (t == "-") return oeoSUB;
    if (t == "*") return oeoMUL;
    if (t == "/") return oeoDIV;
    return oeoNOTDEFINED;
}

// --- Runs ------------------------------------------------------------------------------------

void TOrqExprParser::NewOwnedExpr() {
    // Assigning a fresh expression destroys the previous owned one with its nodes. The new one
    // takes the parser's current case and partial-match settings, and FExpr is pointed back at it.
    FOwnedExpr = std::make_unique<TOrqExpr>();
    FOwnedExpr->SetCaseInsensitiveMatch(FCaseInsensitiveMatch);
    FOwnedExpr->SetPartialStringComparisons(FPartialStringComparison);
    FExpr = FOwnedExpr.get();
}

// Execute resets every piece of per-run state before parsing: the root, the noted height, a new
// owned expression and the subquery heights. CheckTreeHeight looks the subquery heights up by node
// pointer, so it must not see nodes of an earlier run.
bool TOrqExprParser::Execute(const TOrqParserOptions& Options, TParserStack* Stack) {
    TBaseParser::Execute(Options, Stack);
    FRootNode = nullptr;
    FExprHeight = 0;
    NewOwnedExpr();
    FSubqueryHeights.clear();
    // A text that is already at its end token parses to no root and no error.
    if (!AtEndToken()) {
        FRootNode = ParseExpr();
        // After a complete condition, only the end token or one of FValidEndTokens may follow. A
        // field name there (e.g. 'a = 1 b') gets SorqInvalidToken; anything else gets
        // SorqExprTerminatedIncorrectly.
        if (!AtEndToken() && !FValidEndTokens.Contains(CurrentTokenType()))
            SetError(CurrToken(), CurrentIs(ostFieldName) ? SorqInvalidToken : SorqExprTerminatedIncorrectly);
    }
    // The height is checked whatever happened before. The root becomes the expression's first node
    // only when one was built.
    CheckTreeHeight();
    if (FRootNode != nullptr) FExpr->SetAsFirstNode(FRootNode);
    return !HasParseError();
}

// Parses a search condition into the caller's Expr instead of the owned one.
bool TOrqExprParser::ExecuteExternalExpr(TOrqExpr* Expr, const TOrqParserOptions& Options,
                                         TParserStack* Stack) {
    return RunExternal(Expr, Options, Stack, false);
}

// Parses a value expression into the caller's Expr. That expression also receives its own source
// text.
bool TOrqExprParser::ExecuteExternalValueExpr(TOrqExpr* Expr, const TOrqParserOptions& Options,
                                              TParserStack* Stack) {
    return RunExternal(Expr, Options, Stack, true);
}

// Unlike Execute, this neither replaces the target expression nor skips an empty text. At the end
// token ParseExpr7 reports SorqExprTerminatedIncorrectly.
bool TOrqExprParser::RunExternal(TOrqExpr* Expr, const TOrqParserOptions& Options, TParserStack* Stack,
                                 bool ValueExpr) {
    Assert(Expr != nullptr, "No expression given to the expression parser");
    TBaseParser::Execute(Options, Stack);
    FRootNode = nullptr;
    FExprHeight = 0;
    FExpr = Expr;
    FExpr->SetCaseInsensitiveMatch(FCaseInsensitiveMatch);
    FExpr->SetPartialStringComparisons(FPartialStringComparison);
    FSubqueryHeights.clear();
    FRootNode = ValueExpr ? ParseValueExpr() : ParseExpr();
    // The trailing-token check applies only when a parser stack with entries is given. Otherwise
    // whatever follows the expression is left to the caller.
    if (Stack != nullptr && Stack->Count() > 0 && !FValidEndTokens.Contains(CurrentTokenType()))
        SetError(CurrToken(), SorqExprTerminatedIncorrectly);
    CheckTreeHeight();
    if (FRootNode != nullptr) FExpr->SetAsFirstNode(FRootNode);
    // For a value expression, the current token ends the expression and is not part of it. It is
    // taken off the parsed text, but only after a successful parse, and the text is stored on the
    // expression either way.
    if (ValueExpr) {
        if (!HasParseError()) RemoveCurrentTokenFromParsedText();
        FExpr->SetParsedText(ParsedText());
    }
    // FExpr goes back to the owned expression, so later NewNode calls never build into the
    // caller's expression.
    FExpr = FOwnedExpr.get();
    return !HasParseError();
}

// With Replace, the current expression is cleared and the root becomes a copy of Source's tree
// (null for an empty Source). Otherwise the copy is combined with the existing root by AND or OR.
void TOrqExprParser::CloneFromExpr(const TOrqExpr& Source, bool Replace, TOrqExprOperator Op) {
    if (Replace) {
        FExpr->Clear();
        FRootNode = FExpr->CloneFromTree(Source.FirstNode());
        return;
    }
    Assert(Op == oeoAND || Op == oeoOR, "Unsupported Expr assign operator");
    TOrqExprNode* copy = FExpr->CloneFromTree(Source.FirstNode());
    // Combining with nothing would leave an operand missing, which evaluates as unknown.
    if (copy == nullptr) return;
    if (FRootNode == nullptr) {
        FRootNode = copy;
        return;
    }
    // The combination has no source token, so one is made here with the operator's type and text.
    TParserToken token;
    token.SetToken(Op == oeoAND ? ostAnd : ostOr);
    token.SetText(Op == oeoAND ? "AND" : "OR");
    // The copy is the left operand and the old root the right one, giving (Source's condition) Op
    // (the existing condition). The new node then becomes the expression's first node and the
    // root.
    TOrqExprNode* node = FExpr->NewNode(enkLogicalOperator, Op, Variant(), copy, FRootNode, &token);
    if (node == nullptr) return;
    node->SetDataType(ftBoolean);
    FExpr->SetAsFirstNode(node);
    FRootNode = node;
}

// Every node is built in FExpr: the owned expression, or the caller's one during RunExternal.
TOrqExprNode* TOrqExprParser::NewNode(TOrqExprNodeKind Kind, TOrqExprOperator Operator, const Variant& Data,
                                      TOrqExprNode* Left, TOrqExprNode* Right, const TParserToken* Token) {
    return FExpr->NewNode(Kind, Operator, Data, Left, Right, Token);
}

// The token is consumed only when it is ')'. Otherwise the error is set at the current token and
// nothing moves.
void TOrqExprParser::ReadRParen() {
    if (CurrentIs(ostRParen))
        NextToken();
    else
        SetError(CurrToken(), SorqRParenMissing);
}

// --- Search expressions ----------------------------------------------------------------------

TOrqExprNode* TOrqExprParser::ParseLogicalChain(TOrqSQLToken OpToken, TOrqExprOperator Op,
                                                TOrqExprNode* (TOrqExprParser::*Operand)()) {
    // The chain is left-associative: a OR b OR c builds OR(OR(a, b), c). A long chain therefore
    // makes a left-deep tree, which CheckTreeHeight walks without recursion. The loop stops at the
    // first error and returns the chain built so far.
    TOrqExprNode* left = (this->*Operand)();
    while (!HasParseError() && CurrentIs(OpToken)) {
        const TParserToken* token = CurrToken();
        NextToken();
        TOrqExprNode* right = (this->*Operand)();
        TOrqExprNode* node = NewNode(enkLogicalOperator, Op, Variant(), left, right, token);
        if (node != nullptr) node->SetDataType(ftBoolean);
        // The new node's scope comes from both operands. A plain field beside an aggregate is
        // reported by GetScopeKind.
        GetScopeKind(node, left, right);
        left = node;
    }
    return left;
}

// OR binds loosest. ParseExpr is OR over AND (ParseExpr2), which is over NOT (ParseExpr3), which
// is over one predicate (ParseExpr4).
TOrqExprNode* TOrqExprParser::ParseExpr() {
    return ParseLogicalChain(ostOr, oeoOR, &TOrqExprParser::ParseExpr2);
}

TOrqExprNode* TOrqExprParser::ParseExpr2() {
    return ParseLogicalChain(ostAnd, oeoAND, &TOrqExprParser::ParseExpr3);
}

TOrqExprNode* TOrqExprParser::ParseExpr3() {
    TOrqExprNode* node;
    // NOT takes a single predicate, so NOT a AND b is (NOT a) AND b. NOT NOT a reaches ParseExpr7
    // at the second NOT, which is no primary and gives SorqInvalidToken.
    if (CurrentIs(ostNot)) {
        const TParserToken* token = CurrToken();
        NextToken();
        TOrqExprNode* operand = ParseExpr4();
        node = NewNode(enkLogicalOperator, oeoNOT, Variant(), operand, nullptr, token);
        if (node != nullptr) node->SetDataType(ftBoolean);
    } else {
        node = ParseExpr4();
    }
    // A NOT node takes the scope of its single operand. A node without a left operand, such as a
    // field or a constant, keeps its own scope, because GetScopeKind returns at once.
    if (node != nullptr) GetScopeKind(node, node->Left(), node->Right());
    return node;
}

// At most one predicate follows the value. In a = 1 = 2, parsing stops after the first comparison
// and the second '=' is left to the callers. A comparison token whose text maps to no comparison
// gives the value back unchanged.
TOrqExprNode* TOrqExprParser::ParseExpr4() {
    TOrqExprNode* left = ParseExpr5();
    // After an error, or when no token is left, the value alone is the answer.
    if (HasParseError() || CurrToken() == nullptr) return left;
    switch (CurrentTokenType()) {
        case ostCompOperator: {
            const TOrqExprOperator op = TokenToOperator(CurrToken());
            return op >= oeoEQ && op <= oeoLE ? ParseComparison(left) : left;
        }
        case ostIsNull:
        case ostIsNotNull: {
            const TParserToken* token = CurrToken();
            NextToken();
            // IS NULL and IS NOT NULL take no right operand. FinishPredicate then only checks that
            // a left operand exists, and it types the node as Boolean.
            TOrqExprNode* node =
                NewNode(enkLogicalOperator, token->Token() == ostIsNull ? oeoISBLANK : oeoNOTBLANK, Variant(),
                        left, nullptr, token);
            FinishPredicate(node, false);
            return node;
        }
        case ostBetween:
        case ostNotBetween:
            return ParseBetween(left);
        case ostIn:
        case ostNotIn:
            return ParseIn(left);
        case ostLike:
        case ostNotLike:
            return ParseLike(left);
        default:
            return left;
    }
}

// NULL as a comparison operand is refused at parse time, and the left value is returned with the
// error. IS NULL is the accepted form.
TOrqExprNode* TOrqExprParser::ParseComparison(TOrqExprNode* Left) {
    const TParserToken* token = CurrToken();
    TOrqExprOperator op = TokenToOperator(token);
    NextToken();
    if (CurrentIs(ostNull)) {
        SetError(CurrToken(), SorqExprTypeMismatch);
        return Left;
    }
    // The right side is a whole value expression (ParseExpr5). So a = 1 + 2 compares with the sum,
    // while in a = 1 AND b the AND is left for ParseExpr2.
    TOrqExprNode* right = ParseExpr5();
    // A compared field is always the left operand.
    if (right != nullptr && right->Kind() == enkField && (Left == nullptr || Left->Kind() != enkField)) {
        std::swap(Left, right);
        op = MirrorOperator(op);
    }
    TOrqExprNode* node = NewNode(enkRelOperator, op, Variant(), Left, right, token);
    FinishPredicate(node, true);
    return node;
}

// Checks and types a finished predicate. A constant beside a field takes the field's type, a
// missing left operand is a type mismatch, and a comparison refuses binary and memo operands. A
// null Node is left alone.
void TOrqExprParser::FinishPredicate(TOrqExprNode* Node, bool Comparison) {
    if (Node == nullptr) return;
    TOrqExprNode* left = Node->Left();
    TOrqExprNode* right = Node->Right();
    // The conversion is tried only with both operands present and no earlier error.
    // CheckDataConversions may itself set SorqExprTypeMismatch.
    if (left != nullptr && right != nullptr && !HasParseError()) CheckDataConversions(left, right);
    if (left == nullptr) SetError(CurrToken(), SorqExprTypeMismatch);
    if (Comparison) {
        // Operands of type ftBytes, ftBlob, ftMemo, ftGraphic or ftFmtMemo cannot be compared. IS
        // NULL nodes come here with Comparison false and are not checked.
        for (const TOrqExprNode* operand : {left, right}) {
            if (operand == nullptr) continue;
            switch (operand->DataType()) {
                case ftBytes:
                case ftBlob:
                case ftMemo:
                case ftGraphic:
                case ftFmtMemo:
                    SetError(CurrToken(), SorqExprTypeMismatch);
                    break;
                default:
                    break;
            }
        }
    }
    // The node is typed Boolean even after an error.
    Node->SetDataType(ftBoolean);
    // A string constant compared with a temporal value is read as a date or time. Only
    // constants hold text to read; a string field beside a date field keeps its values.
    if (left != nullptr && right != nullptr && !HasParseError()) {
        // This covers pairs CheckDataConversions does not handle, since that only pairs a field
        // with a constant. Here any temporal operand, e.g. CAST(s AS DATE), converts a string
        // constant beside it. A constant already converted is no longer a string type and is not
        // read twice.
        if (IsTemporal(left->DataType()) && IsStringType(right->DataType()) && right->Kind() == enkConst)
            ConvertStringValueToTemporal(right, left->DataType());
        else if (IsTemporal(right->DataType()) && IsStringType(left->DataType()) && left->Kind() == enkConst)
            ConvertStringValueToTemporal(left, right->DataType());
    }
    GetScopeKind(Node, left, right);
}

// x BETWEEN low AND high becomes (x >= low) AND (x <= high). NOT BETWEEN becomes (x < low) OR (x >
// high). The AND is consumed here as part of the predicate, so ParseExpr2 never sees it.
TOrqExprNode* TOrqExprParser::ParseBetween(TOrqExprNode* Left) {
    const TParserToken* token = CurrToken();
    const bool negated = token->Token() == ostNotBetween;
    NextToken();
    TOrqExprNode* low = ParseExpr5();
    // On an error the value is returned without a predicate. Bounds parsed so far stay in the
    // expression and are freed with it.
    if (HasParseError()) return Left;
    if (!CurrentIs(ostAnd)) {
        SetError(CurrToken(), SorqBetweenPredErr);
        return Left;
    }
    NextToken();
    TOrqExprNode* high = ParseExpr5();
    if (HasParseError() || Left == nullptr) return Left;
    // The second comparison tests a copy of the operand node with the same operands.
    TOrqExprNode* copy = NewNode(Left->Kind(), Left->Operator(), Left->Data(), nullptr, nullptr, nullptr);
    if (copy == nullptr) return Left;
    copy->AssignNode(*Left);
    copy->SetArgs(Left->Args());
    // Both comparisons are built before their conversions are checked. The high bound is checked
    // only when the low one caused no error.
    TOrqExprNode* lowCmp = NewNode(enkRelOperator, negated ? oeoLT : oeoGE, Variant(), Left, low, token);
    TOrqExprNode* highCmp = NewNode(enkRelOperator, negated ? oeoGT : oeoLE, Variant(), copy, high, token);
    if (low != nullptr) CheckDataConversions(Left, low);
    if (high != nullptr && !HasParseError()) CheckDataConversions(copy, high);
    // The result is the AND (or OR, for NOT BETWEEN) of the two comparisons, carrying the BETWEEN
    // token.
    return NewNode(enkLogicalOperator, negated ? oeoOR : oeoAND, Variant(), lowCmp, highCmp, token);
}

// The IN node keeps the tested value as its left operand and its list in Args: either the one
// subquery node or each element in order. IN and NOT IN build the same oeoIN node; only the token
// passed with it (ostIn or ostNotIn) tells them apart.
TOrqExprNode* TOrqExprParser::ParseIn(TOrqExprNode* Left) {
    // The list's elements and a subquery are whole expressions again: one level deeper.
    const TNestingScope level(*this);
    // When the nesting scope cannot be entered, the value is returned without an IN node.
    if (!level.Entered()) return Left;
    const TParserToken* token = CurrToken();
    NextToken();
    if (!CurrentIs(ostLParen)) {
        SetError(CurrToken(), SorqLParenMissing);
        return Left;
    }
    TOrqExprNode* node = NewNode(enkNonRelPredicate, oeoIN, Variant(), Left, nullptr, token);
    if (node != nullptr) node->SetDataType(ftBoolean);
    NextToken();
    // In IN (SELECT ...), the subquery goes through ParseExpr so that ParseExpr7 reaches
    // ParseSubquery. ParseSubquery hands it to the driver.
    if (CurrentIs(ostSelect)) {
        if (!Options().Contains(opoSubqueries)) {
            SetError(CurrToken(), SorqExprSubqueriesNotSupported);
            return node;
        }
        TOrqExprNode* subquery = ParseExpr();
        if (node != nullptr && subquery != nullptr) node->Args().push_back(subquery);
        if (!HasParseError()) ReadRParen();
        return node;
    }
    // An empty list is refused. The IN node, with no Args, is still returned and is freed with the
    // expression.
    if (CurrentIs(ostRParen)) {
        SetError(CurrToken(), SorqEmptyINList);
        return node;
    }
    // Each element is a whole search expression (ParseExpr), which is why an extra nesting level
    // was taken above.
    const TFieldType leftType = Left != nullptr ? Left->DataType() : ftUnknown;
    while (!HasParseError()) {
        TOrqExprNode* element = ParseExpr();
        if (HasParseError()) break;
        if (element != nullptr && IsTemporal(leftType)) {
            // A date text in the list is read as a date now, as in a comparison, so that the
            // rows compare date with date.
            if (element->Kind() == enkConst && IsStringType(element->DataType()))
                ConvertStringValueToTemporal(element, leftType);
            else
                element->SetDataType(leftType);
        }
        // Elements are appended in source order, and the evaluator tries them in that order.
        if (node != nullptr && element != nullptr) node->Args().push_back(element);
        if (CurrentIs(ostComma)) {
            NextToken();
            continue;
        }
        // Running out of tokens also ends the list. ReadRParen then reports the missing ')'.
        if (CurrentIs(ostRParen) || CurrToken() == nullptr || CurrentIs(ostEnd)) break;
        SetError(CurrToken(), SorqExprNoRParenOrComma);
    }
    if (!HasParseError()) ReadRParen();
    return node;
}

// The pattern is a character value expression: a string primary, possibly joined with + or ||, in
// parentheses or not. The LIKE node has the value on its left and the pattern on its right.
TOrqExprNode* TOrqExprParser::ParseLike(TOrqExprNode* Left) {
    const TParserToken* token = CurrToken();
    NextToken();
    TOrqExprNode* pattern = ParseCharacterValueExpr();
    TOrqExprNode* escape = nullptr;
    if (!HasParseError() && CurrentIs(ostEscape)) {
        NextToken();
        const TParserToken* escapeToken = CurrToken();
        escape = ParseCharacterValueExpr();
        // A constant escape text is checked here; any other is checked when it is evaluated.
        if (escape != nullptr && !HasParseError() && escape->Kind() == enkConst &&
            !IsLikeEscapeText(escape->Data()))
            SetError(escapeToken, SorqLikeEscapeInvalid);
    }
    TOrqExprNode* like = NewNode(enkNonRelPredicate, oeoLIKE, Variant(), Left, pattern, token);
    // The escape expression is the LIKE node's one argument: the value's own arguments (a
    // SUBSTRING's length) stay apart from it.
    if (like != nullptr && escape != nullptr) like->Args().push_back(escape);
    return like;
}

// --- Value expressions -----------------------------------------------------------------------

TOrqExprNode* TOrqExprParser::MakeArithNode(const TParserToken* OpToken, TOrqExprNode* Left,
                                            TOrqExprNode* Right, bool WithResultSize) {
    // '+' and '||' both map to oeoADD here. TypeCheckArithOp types the node before its size is
    // worked out, because GetArithResultSize sizes only string results.
    TOrqExprNode* node = NewNode(enkArithOperator, TokenToOperator(OpToken), Variant(), Left, Right, OpToken);
    if (node == nullptr) return nullptr;
    TypeCheckArithOp(node, Left, Right, OpToken);
    // Only additive nodes ask for a size. For '*' and '/', DataSize stays as NewNode left it.
    if (WithResultSize) node->SetDataSize(GetArithResultSize(node, Left, Right));
    GetScopeKind(node, Left, Right);
    return node;
}

// Additive operators sit over multiplicative ones, which sit over primaries. So a + b * c is a +
// (b * c), and a - b - c is (a - b) - c.
TOrqExprNode* TOrqExprParser::ParseExpr5() {
    return ParseAdditiveTail(ParseExpr6());
}

// Answers the consumed operator token, or null when the current token is none of Ops. Without the
// extended syntax, an arithmetic operator is an error rather than the end of the value.
const TParserToken* TOrqExprParser::TakeArithOperator(std::initializer_list<TOrqSQLToken> Ops) {
    if (HasParseError()) return nullptr;
    bool atOp = false;
    for (TOrqSQLToken op : Ops) atOp = atOp || CurrentIs(op);
    if (!atOp) return nullptr;
    if (!Options().Contains(opoExtSyntax)) {
        SetError(CurrToken(), SorqExprArithNotSupported);
        return nullptr;
    }
    const TParserToken* token = CurrToken();
    NextToken();
    return token;
}

TOrqExprNode* TOrqExprParser::ParseAdditiveTail(TOrqExprNode* Left) {
    while (const TParserToken* token = TakeArithOperator({ostAdd, ostSub, ostConcatenate})) {
        TOrqExprNode* right = ParseExpr6();
        Left = MakeArithNode(token, Left, right, true);
    }
    return Left;
}

TOrqExprNode* TOrqExprParser::ParseExpr6() {
    return ParseMultiplicativeTail(ParseExpr7());
}

TOrqExprNode* TOrqExprParser::ParseMultiplicativeTail(TOrqExprNode* Left) {
    while (const TParserToken* token = TakeArithOperator({ostMult, ostDiv})) {
        TOrqExprNode* right = ParseExpr7();
        Left = MakeArithNode(token, Left, right, false);
    }
    return Left;
}

// Only + and || are taken here, not -, * or /. In LIKE 'a' - 1, the '-' ends the pattern and is
// left to the callers.
TOrqExprNode* TOrqExprParser::ParseCharacterValueExpr() {
    const bool paren = CurrentIs(ostLParen);
    if (paren) {
        NextToken();
        // '()' is refused as an empty expression.
        if (CurrentIs(ostRParen)) {
            SetError(CurrToken(), SorqEmptyExpr);
            return nullptr;
        }
    }
    TOrqExprNode* left = ParseExpr7();
    while (const TParserToken* token = TakeArithOperator({ostAdd, ostConcatenate})) {
        TOrqExprNode* right = ParseExpr7();
        left = MakeArithNode(token, left, right, true);
        // A concatenation left untyped (no type checks, operands of unknown type) passes.
        if (!HasParseError() && left != nullptr && left->DataType() != ftString &&
            left->DataType() != ftUnknown)
            SetError(token, SorqCharExprInvalidExprDataType);
    }
    if (paren && !HasParseError()) ReadRParen();
    return left;
}

// A plain value expression reads no DISTINCT, so the flag is discarded.
TOrqExprNode* TOrqExprParser::ParseValueExpr() {
    bool distinct = false;
    return ParseGeneralValueExpr(false, distinct);
}

// Distinct tells the aggregate whether DISTINCT preceded its operand.
TOrqExprNode* TOrqExprParser::ParseSetFunctionExpr(bool& Distinct) {
    return ParseGeneralValueExpr(true, Distinct);
}

// A leading '(' belongs to this expression. For an aggregate it is the function's argument list,
// so DISTINCT or ALL is looked for right after it. Outside an aggregate the parentheses only
// group.
TOrqExprNode* TOrqExprParser::ParseGeneralValueExpr(bool Aggregate, bool& Distinct) {
    Distinct = false;
    const bool paren = CurrentIs(ostLParen);
    if (paren) {
        NextToken();
        if (CurrentIs(ostRParen)) {
            SetError(CurrToken(), SorqEmptyExpr);
            return nullptr;
        }
    }
    TOrqExprNode* node = nullptr;
    bool operandRead = false;
    if (Aggregate) {
        Distinct = CurrentIs(ostDistinct);
        // ALL is skipped and leaves Distinct false; DISTINCT sets it.
        if (CurrentIs(ostDistinct) || CurrentIs(ostAll)) NextToken();
        // COUNT(*): the star is consumed and gives no operand.
        if (CurrToken() != nullptr && TokenName() == "*") {
            NextToken();
            operandRead = true;
        }
    }
    // For COUNT(*) node stays null. ParseAggFunc turns that into an Integer aggregate with no
    // operand.
    if (!operandRead) node = ParseAdditiveTail(ParseExpr6());
    // Without a leading '(', no ')' is read here, and the caller's syntax ends the value.
    if (paren && !HasParseError()) {
        ReadRParen();
        // Outside an aggregate the parentheses only group: (a + 1) * 2 goes on after them.
        if (!Aggregate && !HasParseError()) node = ParseAdditiveTail(ParseMultiplicativeTail(node));
    }
    return node;
}

// --- Primaries -------------------------------------------------------------------------------

TOrqExprNode* TOrqExprParser::ParseExpr7() {
    // Each case consumes the primary's tokens and answers a node with its type and scope set, or
    // null with an error.
    TParserToken* token = CurrToken();
    if (token == nullptr || token->Token() == ostEnd) {
        SetError(token, SorqExprTerminatedIncorrectly);
        return nullptr;
    }
    // Every recursion of the grammar passes here (or through ParseIn): one level per primary.
    const TNestingScope level(*this);
    if (!level.Entered()) return nullptr;
    switch (token->Token()) {
        case ostFieldName:
            return ParseFieldName(nullptr);
        case ostTableName:
            NextToken();
            if (CurrToken() == nullptr) {
                SetError(token, SorqExprTerminatedIncorrectly);
                return nullptr;
            }
            return ParseFieldName(token);
        // Every numeric literal is a Float constant, whole or not. CheckDataConversions later
        // gives it a field's type when the two are compared.
        case ostNumber: {
            double value;
            // Text that does not read entirely as a number, including one beyond a double's range,
            // is an invalid token.
            if (!ReadSQLNumber(token->Text(), value)) {
                SetError(token, SorqInvalidToken);
                return nullptr;
            }
            TOrqExprNode* node = NewNode(enkConst, oeoCONST2, Variant(value), nullptr, nullptr, token);
            if (node != nullptr) {
                node->SetDataType(ftFloat);
                node->SetScopeKind(oskConst);
            }
            NextToken();
            return node;
        }
        case ostStringLiteral:
        // String literals and ostValue tokens alike become String constants holding the token's
        // text.
        case ostValue: {
            TOrqExprNode* node =
                NewNode(enkConst, oeoCONST2, Variant(token->Text()), nullptr, nullptr, token);
            if (node != nullptr) {
                node->SetAndConvertDataType(ftString);
                node->SetScopeKind(oskConst);
            }
            NextToken();
            return node;
        }
        case ostNull: {
            // NULL is an enkConst node with the oeoISBLANK operator and a Null value. No data type
            // is set for it here.
            TOrqExprNode* node = NewNode(enkConst, oeoISBLANK, Null(), nullptr, nullptr, token);
            if (node != nullptr) node->SetScopeKind(oskConst);
            NextToken();
            return node;
        }
        case ostTrue:
        case ostFalse: {
            TOrqExprNode* node =
                NewNode(enkConst, oeoCONST2, Variant(token->Token() == ostTrue), nullptr, nullptr, token);
            if (node != nullptr) node->SetScopeKind(oskConst);
            NextToken();
            return node;
        }
        case ostCurrentDate:
        case ostCurrentTime:
        case ostCurrentTimestamp: {
            // CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP become oeoFUNC2 constants with an
            // Empty value. CheckDataConversions recognises them by that Empty value and only types
            // them.
            TOrqExprNode* node = NewNode(enkConst, oeoFUNC2, Variant(), nullptr, nullptr, token);
            if (node != nullptr) {
                node->SetDataType(token->Token() == ostCurrentDate   ? ftDate
                                  : token->Token() == ostCurrentTime ? ftTime
                                                                     : ftDateTime);
                node->SetScopeKind(oskConst);
            }
            NextToken();
            return node;
        }
        case ostParameter:
            return ParseParameter();
        // A parenthesised search condition. An empty '()' reaches ParseExpr7 at ')' and is an
        // invalid token.
        case ostLParen: {
            NextToken();
            TOrqExprNode* node = ParseExpr();
            if (HasParseError()) return node;
            ReadRParen();
            return node;
        }
        case ostCast:
            return ParseCastExpr();
        case ostExtract:
            return ParseExtractExpr();
        case ostStrFunc:
            // Without the extended syntax the function is left for the enclosing level to refuse.
            return Options().Contains(opoExtSyntax) ? ParseStrFunc() : nullptr;
        // Aggregates need the extended syntax too. Without it, null comes back without an error
        // here.
        case ostAggFunc:
            return Options().Contains(opoExtSyntax) ? ParseAggFunc() : nullptr;
        case ostSelect:
            return ParseSubquery(false);
        // ALL, EXISTS, ANY and SOME must each be followed by a parenthesised SELECT. A bare SELECT
        // is a scalar or IN subquery.
        case ostAll:
        case ostExists:
        case ostAny:
        case ostSome:
            return ParseSubquery(true);
        default:
            SetError(token, SorqInvalidToken);
            return nullptr;
    }
}

// The current token is the field name. TableToken, when given, is the qualifier already consumed,
// and it is kept in the node's TokenArgs.
TOrqExprNode* TOrqExprParser::ParseFieldName(TParserToken* TableToken) {
    TParserToken* fieldToken = CurrToken();
    const std::string name = fieldToken->Text();
    const std::string tableName = TableToken != nullptr ? TableToken->Text() : std::string();

    // lookupSetError is true only when this lookup set the error, not an earlier step.
    // AskOuterTable therefore clears only an error of this reference's own making.
    const bool hadError = HasParseError();
    TFieldType type;
    int size;
    // Report is true: a name found in no table of the statement is an error here, which
    // AskOuterTable may take back.
    InternalGetFieldTypeAndSize(FTableList, tableName, name, true, type, size);
    const bool lookupSetError = !hadError && HasParseError();

    TOrqExprNode* node =
        FExpr->NewFieldNode(enkField, oeoFIELD2, Variant(name), nullptr, nullptr, fieldToken, type, size);
    if (node != nullptr && TableToken != nullptr) node->TokenArgs().push_back(TableToken);

    // A qualifier names this statement's table when it is that table's own name (its alias,
    // else its table name). A table name that an alias hides here may be an enclosing
    // statement's table, which is asked first; only when none is this statement's aliased
    // table taken.
    const TTableNameItem* item = nullptr;
    // An unqualified name goes to the table holding the field; a qualified one goes to
    // FindReferencedTable.
    if (FTableList != nullptr)
        item = TableToken != nullptr ? FTableList->FindReferencedTable(tableName) : FTableList->FindTableForField(name);
    bool outer = false;
    // Only a reference not found here is offered to the enclosing statements.
    if (item == nullptr) outer = AskOuterTable(node, tableName, name, lookupSetError);
    if (item == nullptr && !outer && TableToken != nullptr && FTableList != nullptr)
        item = FTableList->FindTable(tableName);
    if (item != nullptr && node != nullptr) node->Tables().Add()->Assign(item);

    // With FValidateFields, a field still untyped after every lookup is refused. Its token is left
    // unconsumed.
    if (FValidateFields && node != nullptr && node->DataType() == ftUnknown) {
        SetError(fieldToken, SorqFieldNotFound);
        return node;
    }
    // A field that passes gets the field scope, including one that AskOuterTable turned into an
    // outer-field node, and its token is consumed.
    if (node != nullptr) node->SetScopeKind(oskField);
    NextToken();
    return node;
}

// Works only inside a subquery with a notify handler. The handler receives the table name in value
// and answers a Boolean true when an enclosing statement owns the table. The reference's own
// lookup error is then cleared, and the node becomes an enkFunc oeoOUTERFIELD node typed from
// Node->Tables(), without reporting.
bool TOrqExprParser::AskOuterTable(TOrqExprNode* Node, const std::string& TableName,
                                   const std::string& FieldName, bool LookupSetError) {
    if (!IsSubquery() || !ParserNotifyEvent() || Node == nullptr) return false;
    Variant value(TableName);
    ParserNotifyEvent()(pntFindTableRef, this, Stack(), Node, value);
    // Any answer other than a Boolean true, including a value left as the table name, means no
    // outer table.
    const bool isOuterTable = VarType(value) == varBoolean && value.AsBoolean();
    if (!isOuterTable || FTableList == nullptr) return false;
    if (LookupSetError) ClearError();
    TFieldType type;
    int size;
    InternalGetFieldTypeAndSize(&Node->Tables(), TableName, FieldName, false, type, size);
    Node->SetDataType(type);
    Node->SetDataSize(size);
    Node->SetOperator(oeoOUTERFIELD);
    Node->SetKind(enkFunc);
    return true;
}

// Type ftUnknown with Size -1 means not found. An absent or empty table list answers that without
// any error, which is how fields stay untyped when there is no table list.
void TOrqExprParser::InternalGetFieldTypeAndSize(const TTableList* List, const std::string& TableName,
                                                 const std::string& FieldName, bool Report, TFieldType& Type,
                                                 int& Size) {
    Type = ftUnknown;
    Size = -1;
    if (List == nullptr || List->Count() == 0) return;
    const TTableNameItem* item = List->FindTable(TableName);
    // An unqualified name that matches no table by name falls back to the table holding the field.
    if (item == nullptr && TableName.empty()) item = List->FindTableForField(FieldName);
    if (item == nullptr) {
        // There are three messages: field not found for an unqualified name; the ambiguity text
        // when the qualifier is hidden ambiguously; otherwise table or field not found, naming
        // table.field.
        if (Report) {
            if (TableName.empty())
                SetError(CurrToken(), SorqFieldNotFound);
            else if (List->HidesAmbiguously(TableName))
                SetError(CurrToken(), AmbiguousTableNameText(TableName, FieldName));
            else
                SetError(CurrToken(),
                         std::string(SorqTableOrFieldNotFound) + " (" + TableName + "." + FieldName + ")");
        }
        return;
    }
    Type = item->GetFieldType(FieldName);
    Size = item->GetFieldSize(FieldName);
}

// The parameter marker is consumed, and the field-name token after it names the parameter. The
// node holds that name as its Data and has constant scope.
TOrqExprNode* TOrqExprParser::ParseParameter() {
    NextToken();
    if (!CurrentIs(ostFieldName)) {
        SetError(CurrToken(), SorqParamNotFound);
        return nullptr;
    }
    TOrqExprNode* node = NewNode(enkParam, oeoPARAMETER, Variant(TokenName()), nullptr, nullptr, CurrToken());
    if (node != nullptr) node->SetScopeKind(oskConst);
    // Without opoParameters the node is still returned, with an error at the name, and the name is
    // not consumed.
    if (!Options().Contains(opoParameters)) {
        SetError(CurrToken(), SorqParamsNotSupported);
        return node;
    }
    NextToken();
    return node;
}

// For a quantified subquery the kind is stored on the SELECT token's custom ordinal: osqExists,
// osqAll or osqAnyOrSome, so ANY and SOME are one kind.
TOrqExprNode* TOrqExprParser::ParseSubquery(bool Quantified) {
    if (!Options().Contains(opoSubqueries)) {
        SetError(CurrToken(), SorqExprSubqueriesNotSupported);
        return nullptr;
    }
    if (Quantified) {
        const TOrqSQLToken quantifier = CurrentTokenType();
        const TOrqSubqueryType kind = quantifier == ostExists ? osqExists
                                      : quantifier == ostAll  ? osqAll
                                                              : osqAnyOrSome;
        NextToken();
        if (!CurrentIs(ostLParen)) {
            SetError(CurrToken(), SorqLParenMissing);
            return nullptr;
        }
        NextToken();
        if (!CurrentIs(ostSelect)) {
            SetError(CurrToken(), SorqSelectTokenMissing);
            return nullptr;
        }
        CurrToken()->SetCustomOrdinal(kind);
    }
    TParserToken* selectToken = CurrToken();
    // The node's Data is the SELECT token's text. The subquery's statement itself is parsed by the
    // driver through the notify event, not here.
    TOrqExprNode* node =
        NewNode(enkSubquery, oeoSUBQUERY, Variant(selectToken->Text()), nullptr, nullptr, selectToken);
    // The driver parses the subquery and leaves this parser's current token after it.
    if (ParserNotifyEvent()) {
        Variant value;
        ParserNotifyEvent()(pntSubquery, this, Stack(), node, value);
        // The driver answers with the height of the subquery's statement.
        if (node != nullptr && (VarType(value) == varInteger || VarType(value) == varSmallint))
            FSubqueryHeights[node] = value.AsInteger();
    }
    // Only the quantified forms read their own ')'. For a bare SELECT the caller reads it, as
    // ParseIn and the '(' primary do.
    if (Quantified && !HasParseError()) ReadRParen();
    return node;
}

// CAST [(] value AS type [)]. The value becomes the node's right operand, and the target type read
// by the data type parser becomes the node's own data type and size.
TOrqExprNode* TOrqExprParser::ParseCastExpr() {
    const TParserToken* castToken = CurrToken();
    NextToken();
    const bool paren = CurrentIs(ostLParen);
    if (paren) NextToken();
    // The optional '(' was consumed first, so the value's parse ends at AS rather than taking the
    // parenthesis as grouping.
    TOrqExprNode* value = ParseValueExpr();
    if (HasParseError()) return nullptr;
    if (!CurrentIs(ostAS)) {
        SetError(CurrToken(), SorqMissingASOperatorInCASTExpr);
        return nullptr;
    }
    NextToken();
    TOrqExprNode* node = NewNode(enkFunc, oeoFUNC2, Variant("CAST"), nullptr, value, castToken);
    ParseDataType(node);
    if (HasParseError() || node == nullptr) return node;
    if (value != nullptr) {
        // The value's type must convert to the target type. An unknown type on either side is not
        // checked.
        CheckDataConversionValid(value->DataType(), node->DataType(), castToken);
        GetScopeKind(node, value, nullptr);
    }
    // ')' is read only when '(' was, so CAST x AS INTEGER without parentheses is also accepted.
    if (paren && !HasParseError()) ReadRParen();
    return node;
}

// A helper parser reads the type from the current token. Its parsed text is marked before the
// read, so only the text of the type's tokens is appended to this parser's own.
void TOrqExprParser::ParseDataType(TOrqExprNode* Node) {
    TOrqDataTypeParser typeParser;
    StartHelper(typeParser);
    typeParser.Execute(TOrqParserOptions{opoExtSyntax}, Stack());
    const std::size_t mark = typeParser.ParsedText().size();
    if (!typeParser.ParseDataType()) {
        SetError(typeParser.ErrorToken(), typeParser.ErrorMsg());
    } else if (Node != nullptr) {
        Node->SetDataType(typeParser.DataType());
        Node->SetDataSize(typeParser.FieldSize());
    }
    // Take the position back, with the source text of the tokens the type parser consumed.
    FCurrToken = typeParser.CurrToken();
    FParsedText += typeParser.ParsedText().substr(mark);
}

// EXTRACT(part FROM value). The part must lie from ostYear to ostSecond in the token enumeration
// and is stored on the EXTRACT token's custom ordinal. The value is the right operand. SECOND is
// typed Float and every other part Integer.
TOrqExprNode* TOrqExprParser::ParseExtractExpr() {
    TParserToken* extractToken = CurrToken();
    NextToken();
    const bool paren = CurrentIs(ostLParen);
    if (paren) NextToken();
    const TOrqSQLToken part = CurrentTokenType();
    if (part < ostYear || part > ostSecond) {
        SetError(CurrToken(), SorqInvalidFieldinEXTRACTExpr);
        return nullptr;
    }
    extractToken->SetCustomOrdinal(part);
    TOrqExprNode* node = NewNode(enkFunc, oeoFUNC2, Variant("EXTRACT"), nullptr, nullptr, extractToken);
    if (node != nullptr) node->SetDataType(part == ostSecond ? ftFloat : ftInteger);
    NextToken();
    if (!CurrentIs(ostFrom)) {
        SetError(CurrToken(), SorqMissingFROMinEXTRACTExpr);
        return node;
    }
    NextToken();
    TOrqExprNode* value = ParseValueExpr();
    if (node != nullptr) node->SetRight(value);
    if (HasParseError()) return node;
    // With field validation, the year, month and day parts need a date, time, datetime or
    // timestamp value. HOUR, MINUTE and SECOND need a time or datetime, so a date or timestamp
    // value is refused for them.
    if (FValidateFields && value != nullptr) {
        const TFieldType t = value->DataType();
        bool valid = t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp;
        if (part == ostHour || part == ostMinute || part == ostSecond) valid = t == ftTime || t == ftDateTime;
        if (!valid) SetError(extractToken, SorqInvalidValeExprInEXTRACTExpr);
    }
    if (value != nullptr) GetScopeKind(node, value, nullptr);
    if (paren && !HasParseError()) ReadRParen();
    return node;
}

// The function kind comes from the token's custom ordinal. SUBSTRING(s FROM start [FOR length])
// puts s left, start right and length in Args. TRIM([LEADING|TRAILING|BOTH] [chars FROM] s) puts s
// left and the characters right. UPPER and LOWER put their operand right.
TOrqExprNode* TOrqExprParser::ParseStrFunc() {
    TParserToken* funcToken = CurrToken();
    const int kind = funcToken->CustomOrdinal();
    NextToken();
    TOrqExprNode* node = nullptr;
    TOrqExprNode* stringOperand = nullptr;
    TOrqExprNode* otherOperand = nullptr;
    const Variant name(funcToken->Text());

    // closeParen answers false after any error, whether it came before or from reading ')'.
    auto closeParen = [this]() {
        if (HasParseError()) return false;
        ReadRParen();
        return !HasParseError();
    };

    if (kind == osfSubstring) {
        if (!CurrentIs(ostLParen)) {
            SetError(CurrToken(), SorqLParenMissing);
            return nullptr;
        }
        NextToken();
        stringOperand = ParseCharacterValueExpr();
        if (HasParseError()) return nullptr;
        // Commas may replace FROM and FOR, as in SUBSTRING(s, 2, 3).
        if (!CurrentIs(ostFrom) && !CurrentIs(ostComma)) {
            SetError(CurrToken(), SorqSUBSTRINGInvalid);
            return nullptr;
        }
        NextToken();
        otherOperand = ParseValueExpr();
        if (HasParseError()) return nullptr;
        TOrqExprNode* length = nullptr;
        if (CurrentIs(ostFor) || CurrentIs(ostComma)) {
            NextToken();
            length = ParseValueExpr();
            if (HasParseError()) return nullptr;
        }
        if (!closeParen()) return nullptr;
        node = NewNode(enkFunc, oeoFUNC2, name, stringOperand, otherOperand, funcToken);
        if (node != nullptr && length != nullptr) node->Args().push_back(length);
    } else if (kind >= osfTrim && kind <= osfTrimBoth) {
        if (!CurrentIs(ostLParen)) {
            SetError(CurrToken(), SorqLParenMissing);
            return nullptr;
        }
        NextToken();
        // BOTH is the default. The chosen kind overwrites the token's ordinal, and that token is
        // the one given to the node.
        int trimKind = osfTrimBoth;
        if (TokenSymbolIs("LEADING")) {
            trimKind = osfTrimLeading;
            NextToken();
        } else if (TokenSymbolIs("TRAILING")) {
            trimKind = osfTrimTrailing;
            NextToken();
        } else if (TokenSymbolIs("BOTH")) {
            NextToken();
        }
        funcToken->SetCustomOrdinal(trimKind);
        stringOperand = ParseCharacterValueExpr();
        if (HasParseError()) return nullptr;
        // With FROM, the first operand was the characters to trim and the second is the string.
        // TRIM('x' FROM s) has s left and 'x' right.
        if (CurrentIs(ostFrom)) {
            NextToken();
            otherOperand = stringOperand;
            stringOperand = ParseCharacterValueExpr();
            if (HasParseError()) return nullptr;
        }
        if (!closeParen()) return nullptr;
        node = NewNode(enkFunc, oeoFUNC2, name, stringOperand, otherOperand, funcToken);
    } else if (kind == osfUpper || kind == osfLower) {
        // UPPER and LOWER read no '(' of their own. ParseCharacterValueExpr takes a parenthesised
        // operand.
        stringOperand = ParseCharacterValueExpr();
        if (HasParseError()) return nullptr;
        node = NewNode(enkFunc, oeoFUNC2, name, nullptr, stringOperand, funcToken);
    } else {
        SetError(funcToken, SorqInvalidToken);
        return nullptr;
    }
    if (node == nullptr) return nullptr;
    // Every string function is a String. It takes the string operand's size when NewNode gave it
    // none.
    node->SetDataType(ftString);
    if (node->DataSize() <= 0 && stringOperand != nullptr) node->SetDataSize(stringOperand->DataSize());
    if (stringOperand != nullptr) GetScopeKind(node, stringOperand, otherOperand);
    return node;
}

// The aggregate's kind stays on its token (oafCount among them). The node holds Distinct as its
// Data, its operand in Args, and the aggregate scope, which GetScopeKind keeps apart from plain
// fields.
TOrqExprNode* TOrqExprParser::ParseAggFunc() {
    TParserToken* aggToken = CurrToken();
    // mark is where the text consumed for the operand begins.
    const std::size_t mark = ParsedText().size();
    NextToken();
    bool distinct = false;
    TOrqExprNode* operand = ParseSetFunctionExpr(distinct);
    TOrqExprNode* node = NewNode(enkFunc, oeoFUNC2, Variant(distinct), nullptr, nullptr, aggToken);
    if (node == nullptr) return nullptr;
    node->SetScopeKind(oskAgg);
    if (operand != nullptr) {
        if (Options().Contains(opoExtractAggFuncExprText)) {
            // The aggregate's source text: its name, then what was consumed for the operand,
            // less the token that follows.
            std::string consumed = ParsedText().substr(mark);
            if (CurrToken() != nullptr) {
                const std::size_t n = CurrToken()->RawTokenText().size();
                // If consumed ends with the next token's raw text, e.g. '(a) FROM' with FROM next,
                // the last four characters are erased, leaving '(a) '. Trim then gives 'SUM(a)'. A
                // text shorter than the token is erased entirely.
                consumed.erase(n < consumed.size() ? consumed.size() - n : 0);
            }
            node->ParserToken().SetRawTokenText(Trim(aggToken->RawTokenText() + consumed));
        }
        node->Args().push_back(operand);
        // A count is a number whatever it counts: COUNT(s) + 1 is arithmetic on an integer.
        const bool count = aggToken->CustomOrdinal() == oafCount;
        node->SetDataType(count ? ftInteger : operand->DataType());
        node->SetDataSize(count ? 0 : operand->DataSize());
    } else {
        // COUNT(*) has no operand: it is an Integer of size 0.
        node->SetDataType(ftInteger);
        node->SetDataSize(0);
    }
    return node;
}

// --- Tree height ---------------------------------------------------------------------------

void TOrqExprParser::CheckTreeHeight() {
    // The height counts the nodes on the longest path, a leaf being 1. A subquery adds
    // COrqSubqueryNestingWeight plus the height its driver reported. An error is set at a node
    // whose height, added to the current nesting level, passes COrqMaxNestingLevel.
    if (FRootNode == nullptr) return;
    // Iterative post-order walk: the tree may be far taller than the stack would allow a
    // recursive walk (a long chain of ORs is a left-deep tree as tall as the chain).
    struct TFrame {
        const TOrqExprNode* Node;
        std::size_t Next;  // the next child to visit: Args, then Left, then Right
        int Height;        // the tallest child so far
    };
    auto child = [](const TOrqExprNode* n, std::size_t i) -> const TOrqExprNode* {
        const std::size_t args = n->Args().size();
        if (i < args) return n->Args()[i];
        if (i == args) return n->Left();
        if (i == args + 1) return n->Right();
        return nullptr;
    };
    // Each frame visits its Args, then Left, then Right. Null children are skipped.
    std::vector<TFrame> path{{FRootNode, 0, 0}};
    int height = 0;
    const TOrqExprNode* tallest = nullptr;
    while (!path.empty()) {
        TFrame& top = path.back();
        // While children remain, the next one is pushed and this frame is resumed later.
        if (top.Next < top.Node->Args().size() + 2) {
            const TOrqExprNode* c = child(top.Node, top.Next++);
            if (c != nullptr) path.push_back({c, 0, 0});
            continue;
        }
        // Once all children are done, the node's height is one more than its tallest child. A
        // field compared with a constant is 2, and an OR of two such comparisons is 3.
        int h = top.Height + 1;
        if (top.Node->Kind() == enkSubquery) {
            const auto it = FSubqueryHeights.find(top.Node);
            if (it != FSubqueryHeights.end()) h += COrqSubqueryNestingWeight + it->second;
        }
        // Post-order finishes children before parents, so the first node kept here is a lowest one
        // that passes the limit.
        if (NestingLevel() + h > COrqMaxNestingLevel && tallest == nullptr) tallest = top.Node;
        path.pop_back();
        // A finished height goes to the parent frame when it beats that parent's tallest child so
        // far. The root's height is the expression's height.
        if (path.empty())
            height = h;
        else if (h > path.back().Height)
            path.back().Height = h;
    }
    // The height is noted even when it is too deep. The error then points at the kept node's
    // token.
    NoteExprHeight(height);
    if (tallest != nullptr) SetError(&tallest->ParserToken(), NestingTooDeepMsg());
}

// --- Typing ----------------------------------------------------------------------------------

void TOrqExprParser::CheckDataConversions(TOrqExprNode* Left, TOrqExprNode* Right) {
    // Only a field paired with a constant is converted. Every other pair, such as two fields, a
    // computed operand or a parameter, is left as it is.
    TOrqExprNode* field = nullptr;
    TOrqExprNode* constant = nullptr;
    if (Left->Kind() == enkField && Right->Kind() == enkConst) {
        field = Left;
        constant = Right;
    } else if (Right->Kind() == enkField && Left->Kind() == enkConst) {
        field = Right;
        constant = Left;
    }
    // A field of unknown type (no table list) has no type to give.
    if (field == nullptr || field->DataType() == ftUnknown) return;
    const TFieldType type = field->DataType();
    // A string constant beside a date, time or datetime field is read as that type now.
    if (IsTemporal(type) && IsStringType(constant->DataType())) {
        ConvertStringValueToTemporal(constant, type);
        return;
    }
    if (VarIsEmpty(constant->Data())) {
        // CURRENT_DATE and its kin get their value when the statement runs.
        constant->SetDataType(type);
        constant->SetDataSize(field->DataSize());
        return;
    }
    // A number (or a text that reads as one) compared with a numeric or Boolean field keeps its
    // own value when the field's type cannot hold it exactly: a fraction or a number beyond the
    // range of an integer field, more than four decimals for money, anything but 0 and 1 for a
    // Boolean. The field's type would round it or refuse it and change which rows compare true;
    // as a Float constant the rows compare it with the field's values as numbers, as they
    // compare a float parameter, and the filter optimizer turns it into a range of whole numbers.
    double number = 0;
    // number is read before the conversion changes the constant. For 2.5 beside an integer field,
    // numeric is true and number is 2.5.
    const bool numeric = (IsNumeric(type) || type == ftBoolean) && ReadNumber(constant->Data(), number);
    bool converted = true;
    // A failed conversion is remembered rather than raised, because in the numeric case the
    // original number is still usable below.
    try {
        constant->SetAndConvertDataType(type);
    } catch (const EVariantError&) {
        converted = false;
    } catch (const EConvertError&) {
        converted = false;
    }
    // Example: for 2.5 beside an ftInteger field, TypeHoldsNumber fails (not whole) whether or not
    // it converted, so the constant becomes the Float 2.5 again. For 3 it converts and holds, so
    // it keeps the field's type and takes its size.
    if (numeric && !(converted && TypeHoldsNumber(type, number, constant->Data()))) {
        constant->SetData(Variant(number));
        constant->SetDataType(ftFloat);
        constant->SetDataSize(0);
        return;
    }
    // A non-numeric constant the field's type cannot take is a type mismatch, e.g. a text that
    // reads as no number beside an integer field.
    if (!converted) {
        SetError(CurrToken(), SorqExprTypeMismatch);
        return;
    }
    // A converted constant also takes the field's size.
    constant->SetDataSize(field->DataSize());
}

// The node's text is converted to a value of type T by the conversion validator, and the node is
// retyped as T.
void TOrqExprParser::ConvertStringValueToTemporal(TOrqExprNode* Node, TFieldType T) {
    TOrqDataConversionValidator validator;
    Node->SetData(validator.ConvertStrToDateTime(VarToStr(Node->Data()), T));
    Node->SetDataType(T);
}

// Types an arithmetic node from its operands. No check is made when type checks are off, an
// operand is missing, both operands are parameters, either is a subquery, or either is an untyped
// non-constant.
void TOrqExprParser::TypeCheckArithOp(TOrqExprNode* Node, TOrqExprNode* Left, TOrqExprNode* Right,
                                      const TParserToken* OpToken) {
    if (FIgnoreTypeChecks || Left == nullptr || Right == nullptr) return;
    if (Left->Kind() == enkParam && Right->Kind() == enkParam) return;
    if (Left->Kind() == enkSubquery || Right->Kind() == enkSubquery) return;
    // Nor when a field or computed operand has no known type (no table list to type it by):
    // only the rows can tell.
    auto untyped = [](const TOrqExprNode* n) {
        return n->DataType() == ftUnknown && n->Kind() != enkConst && n->Kind() != enkParam;
    };
    if (untyped(Left) || untyped(Right)) return;
    // A single parameter takes the other operand's type, so :p + 1 is numeric arithmetic.
    if (Left->Kind() == enkParam)
        Left->SetDataType(Right->DataType());
    else if (Right->Kind() == enkParam)
        Right->SetDataType(Left->DataType());

    const TFieldType lt = Left->DataType();
    const TFieldType rt = Right->DataType();
    const TOrqExprOperator op = Node->Operator();
    TFieldType result;
    // Result types: number with number is Float (an Integer field times 2 too); string + string is
    // String; temporal + number is DateTime; temporal - number keeps the temporal type; temporal -
    // temporal and string - temporal are Float. Every other pairing is a mismatch.
    if (IsNumeric(lt) && IsNumeric(rt)) {
        result = ftFloat;
    } else if (IsStringType(lt) && IsStringType(rt) && op == oeoADD) {
        result = ftString;
    } else if (IsTemporal(lt) && IsNumeric(rt) && op == oeoADD) {
        result = ftDateTime;
    } else if (IsTemporal(lt) && IsNumeric(rt) && op == oeoSUB) {
        result = lt;
    } else if (IsTemporal(lt) && IsTemporal(rt) && op == oeoSUB) {
        result = ftFloat;
    } else if (IsStringType(lt) && IsTemporal(rt) && op == oeoSUB) {
        // A date text minus a date: the text is read as a date now, not by each row's locale.
        if (Left->Kind() == enkConst)
            ConvertStringValueToTemporal(Left, rt);
        else
            Left->SetDataType(rt);
        result = ftFloat;
    } else {
        // At the operator's token (the stored one: the node's copy dies with the expression).
        SetError(OpToken, SorqExprTypeMismatch);
        return;
    }
    Node->SetDataType(result);
}

// Only String results have a size. A concatenation is as long as both operands together, with
// sizes of zero or below counted as 0. A 10-character field + a 5-character field gives 15.
int TOrqExprParser::GetArithResultSize(const TOrqExprNode* Node, const TOrqExprNode* Left,
                                       const TOrqExprNode* Right) {
    if (!IsStringType(Node->DataType())) return 0;
    auto sizeOf = [](const TOrqExprNode* n) { return n->DataSize() > 0 ? n->DataSize() : 0; };
    if (Left != nullptr && Right != nullptr)
        return Node->Operator() == oeoADD ? sizeOf(Left) + sizeOf(Right) : 0;
    if (Left != nullptr) return sizeOf(Left);
    if (Right != nullptr) return sizeOf(Right);
    return 0;
}

// Combines operand scopes: constant with constant stays constant, any aggregate makes the node an
// aggregate, and the rest is a field scope. A field mixed with an aggregate, as in a + SUM(b), is
// SorqExprBadScope. Nothing is set after an error or without a left operand, and a node with only
// a left operand takes that operand's scope.
void TOrqExprParser::GetScopeKind(TOrqExprNode* Node, const TOrqExprNode* Left, const TOrqExprNode* Right) {
    if (Node == nullptr || HasParseError() || Left == nullptr) return;
    if (Right == nullptr) {
        Node->SetScopeKind(Left->ScopeKind());
        return;
    }
    const TOrqExprScopeKind a = Left->ScopeKind();
    const TOrqExprScopeKind b = Right->ScopeKind();
    if ((a == oskField && b == oskAgg) || (a == oskAgg && b == oskField)) {
        SetError(CurrToken(), SorqExprBadScope);
        return;
    }
    if (a == oskConst && b == oskConst)
        Node->SetScopeKind(oskConst);
    else if (a == oskAgg || b == oskAgg)
        Node->SetScopeKind(oskAgg);
    else
        Node->SetScopeKind(oskField);
}

// An unknown type on either side is not checked. Otherwise the validator decides, and the error
// message names both types as From -> To.
void TOrqExprParser::CheckDataConversionValid(TFieldType From, TFieldType To, const TParserToken* Token) {
    if (From == ftUnknown || To == ftUnknown) return;
    if (!TOrqDataConversionValidator::CheckDataConversionValid(From, To))
        SetError(Token,
                 std::string(SorqTypeConversionErr) + " " + FieldTypeName(From) + " -> " + FieldTypeName(To));
}

}  // namespace ostra
