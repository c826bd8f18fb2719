// Expression nodes and the owning expression (see orqExprTree.h).
#include "engine/sql/orqExprTree.h"

#include <memory>

#include "host/Collation.h"
#include "host/StringList.h"
#include "host/SysUtils.h"

namespace ostra {

// Indexed by TOrqExprNodeKind ordinal, so the order must follow the enum's values 0 to 9; Display
// reads it through NameOf.
const char* const COrqExprNodeKindNames[10] = {"enkUnknown",         "enField",        "enConst",
                                               "enkParam",           "enkRelOperator", "enkArithOperator",
                                               "enkLogicalOperator", "enkFunc",        "enkNonRelPredicate",
                                               "enkSubquery"};

namespace {

// Same kind and same value; arrays element by element.
bool SameData(const Variant& a, const Variant& b) {
    // Kinds must match before values are compared, so values held as different variant kinds never
    // count as the same data.
    if (VarType(a) != VarType(b)) return false;
    // Arrays recurse element by element over a's bounds, once the high bounds agree.
    if (VarIsArray(a)) {
        if (VarArrayHighBound(a) != VarArrayHighBound(b)) return false;
        for (int i = VarArrayLowBound(a); i <= VarArrayHighBound(a); ++i)
            if (!SameData(a[i], b[i])) return false;
        return true;
    }
    // Two Empty or two Null values of the same kind count as the same data here, unlike SQL
    // comparison, where Null never equals Null.
    if (VarIsEmpty(a) || VarIsNull(a)) return true;
    return a == b;
}

template <typename E, std::size_t N>
const char* NameOf(const char* const (&table)[N], E value) {
    // An ordinal at or past the table's size gives "?" instead of reading beyond the array, so a
    // dump still prints a line for an unnamed kind, operator or token.
    return static_cast<std::size_t>(value) < N ? table[value] : "?";
}

}  // namespace

// --- TOrqExprNode ----------------------------------------------------------------------------

void TOrqExprNode::SetParserToken(const TParserToken* Token) {
    // A null token leaves the node's copy as it is, which lets NewNode pass none for nodes made
    // without a source token.
    if (Token == nullptr) return;
    FParserToken.SetText(Token->Text());
    FParserToken.SetToken(Token->Token());
    FParserToken.SetSection(Token->Section());
    FParserToken.SetLineOffset(Token->LineOffset());
    FParserToken.SetLineNo(Token->LineNo());
    FParserToken.SetCustomOrdinal(Token->CustomOrdinal());
}

void TOrqExprNode::AssignNode(const TOrqExprNode& Source) {
    // Returns at once on self-assignment, so the token and Tables are never copied onto
    // themselves.
    if (&Source == this) return;
    FDataSize = Source.FDataSize;
    FLeft = Source.FLeft;
    FRight = Source.FRight;
    FOperator = Source.FOperator;
    FOriginalOperator = Source.FOriginalOperator;
    FKind = Source.FKind;
    FScopeKind = Source.FScopeKind;
    FDataType = Source.FDataType;
    FTokenArgs = Source.FTokenArgs;
    // The token is copied field by field into the node's own member rather than shared with the
    // source.
    SetParserToken(&Source.FParserToken);
    FData = Source.FData;
    FOriginalData = Source.FOriginalData;
    FCaseInsensitiveMatch = Source.FCaseInsensitiveMatch;
    FPartialMatch = Source.FPartialMatch;
    FPartialLength = Source.FPartialLength;
    // Tables is the node's own list, so it is filled by Assign instead of taking over the source's
    // list.
    FTables.Assign(Source.FTables);
    FExprNodeDataProvider = Source.FExprNodeDataProvider;
}

void TOrqExprNode::SetAndConvertDataType(TFieldType T) {
    // Null data stays Null and only DataType changes, e.g. a NULL constant meeting an integer
    // field becomes an ftInteger Null.
    if (!VarIsNull(FData)) {
        switch (T) {
            case ftString: {
                std::string text = FData.AsString();
                // DataSize follows the converted text, so a constant turned into a string reports
                // its new length.
                FDataSize = static_cast<int>(text.size());
                FData = Variant(std::move(text));
                break;
            }
            case ftSmallint:
            case ftInteger:
                FData = Variant(FData.AsInteger());
                break;
            case ftBoolean:
                FData = Variant(FData.AsBoolean());
                break;
            case ftFloat:
                FData = Variant(FData.AsDouble());
                break;
            case ftCurrency:
                FData = Variant(FData.AsCurrency());
                break;
            case ftDate:
            case ftDateTime:
                FData = VarFromDateTime(FData.AsDateTime());
                break;
            // Types without a case here, such as ftTime, ftWord or ftBCD, keep Data as it was
            // while DataType still takes T below.
            default:
                break;
        }
    }
    FDataType = T;
}

bool TOrqExprNode::AreNodesEquivalent(const TOrqExprNode* Other) const {
    if (Other == nullptr) return false;
    if (FDataSize != Other->FDataSize || FOperator != Other->FOperator || FKind != Other->FKind ||
        FScopeKind != Other->FScopeKind || FDataType != Other->FDataType ||
        FParserToken.Token() != Other->FParserToken.Token() || !SameData(FData, Other->FData) ||
        FCaseInsensitiveMatch != Other->FCaseInsensitiveMatch || FPartialMatch != Other->FPartialMatch ||
        FPartialLength != Other->FPartialLength)
        return false;
    if (FTables.Count() != Other->FTables.Count()) return false;
    for (int i = 0; i < FTables.Count(); ++i)
        if (FTables.Items(i)->TableName() != Other->FTables.Items(i)->TableName()) return false;
    if (FTokenArgs.size() != Other->FTokenArgs.size()) return false;
    for (std::size_t i = 0; i < FTokenArgs.size(); ++i)
        if (FTokenArgs[i]->Token() != Other->FTokenArgs[i]->Token()) return false;
    // Args are compared recursively; a null argument only matches a null argument in the same
    // position.
    if (FArgs.size() != Other->FArgs.size()) return false;
    for (std::size_t i = 0; i < FArgs.size(); ++i)
        if (FArgs[i] == nullptr ? Other->FArgs[i] != nullptr : !FArgs[i]->AreNodesEquivalent(Other->FArgs[i]))
            return false;
    return true;
}

void TOrqExprNode::Display(const std::string& Indent, TStrings& Lines) const {
    Lines.Add(Indent + NameOf(COrqExprNodeKindNames, FKind) + ":" + NameOf(C_STRCANOperator, FOperator) +
              " :: " + NameOf(COrqStrSQLTokens, FParserToken.Token()) + "  -  " + FParserToken.Text() +
              " :: " + FieldTypeName(FDataType) + " - " + IntToStr(FDataSize));
    // Args follow the node's own line, each subtree dumped through DisplayExprTree with a doubled
    // indent marked "** ".
    if (FArgs.empty()) return;
    Lines.Add(Indent + Indent + "Start Args");
    for (const TOrqExprNode* arg : FArgs) DisplayExprTree("** " + Indent + Indent, arg, Lines);
    Lines.Add(Indent + Indent + "End Args");
}

void TOrqExprNode::DisplayExprTree(const std::string& Indent, const TOrqExprNode* Node, TStrings& Lines) {
    if (Node == nullptr) return;
    // In-order walk: the left operand prints above its node and the right one below, each one
    // space deeper, so the tree reads sideways.
    DisplayExprTree(Indent + " ", Node->FLeft, Lines);
    Node->Display(Indent, Lines);
    DisplayExprTree(Indent + " ", Node->FRight, Lines);
}

// --- TOrqExpr --------------------------------------------------------------------------------

void TOrqExpr::Clear() {
    // Next is read into FFirstNode while the node is still alive; the unique_ptr frees the node
    // only at the end of the iteration.
    while (FFirstNode != nullptr) {
        std::unique_ptr<TOrqExprNode> node(FFirstNode);
        FFirstNode = node->Next();
    }
}

TOrqExprNode* TOrqExpr::LinkNewNode() {
    auto node = std::make_unique<TOrqExprNode>();
    // New nodes go to the head of the chain, so the chain lists nodes newest first.
    node->SetNext(FFirstNode);
    // The chain takes ownership only after linking, so the node is held by the unique_ptr until it
    // is reachable from FFirstNode.
    FFirstNode = node.release();
    return FFirstNode;
}

TOrqExprNode* TOrqExpr::NewNode(TOrqExprNodeKind Kind, TOrqExprOperator Operator, const Variant& Data,
                                TOrqExprNode* Left, TOrqExprNode* Right, const TParserToken* Token) {
    // Once an error is recorded, every later call returns none, so callers must accept a null node
    // and the tree stops growing after the first error.
    if (!FErrorMsg.empty()) return nullptr;
    TOrqExprNode* node = LinkNewNode();
    node->SetKind(Kind);
    // -1 means matching on the whole value; a default-constructed node would hold 0.
    node->SetPartialLength(-1);
    node->SetOperator(Operator);
    node->SetOriginalOperator(Operator);
    node->SetData(Data);
    node->SetOriginalData(Data);
    node->SetLeft(Left);
    node->SetRight(Right);
    node->SetParserToken(Token);
    node->SetCaseInsensitiveMatch(FCaseInsensitiveMatch);
    node->SetPartialMatch(FPartialStringComparisons);
    node->SetDataType(ftUnknown);
    node->SetDataSize(-1);
    return node;
}

TOrqExprNode* TOrqExpr::NewFieldNode(TOrqExprNodeKind Kind, TOrqExprOperator Operator, const Variant& Data,
                                     TOrqExprNode* Left, TOrqExprNode* Right, const TParserToken* Token,
                                     TFieldType DataType, int DataSize) {
    TOrqExprNode* node = NewNode(Kind, Operator, Data, Left, Right, Token);
    if (node != nullptr) {
        node->SetDataType(DataType);
        node->SetDataSize(DataSize);
    }
    return node;
}

void TOrqExpr::SetAsFirstNode(TOrqExprNode* Node) {
    if (Node == nullptr || Node == FFirstNode) return;
    // One pass looking for Node's predecessor; if the loop ends without finding it, Node is not in
    // this chain and nothing moves.
    for (TOrqExprNode* prev = FFirstNode; prev != nullptr; prev = prev->Next()) {
        if (prev->Next() == Node) {
            prev->SetNext(Node->Next());
            Node->SetNext(FFirstNode);
            FFirstNode = Node;
            return;
        }
    }
}

TOrqExprNode* TOrqExpr::CloneSubTree(const TOrqExprNode* Node) {
    if (Node == nullptr) return nullptr;
    // The copy is linked before its operands, so cloned children end up ahead of it in the chain;
    // CloneFromTree then moves the root to the head.
    TOrqExprNode* copy = LinkNewNode();
    // AssignNode leaves Args empty and Left and Right pointing into the source; the lines below
    // replace them with fresh copies.
    copy->AssignNode(*Node);
    copy->Args().reserve(Node->Args().size());
    // A node reached twice in the source, such as a BETWEEN operand, is copied twice, so the copy
    // holds two separate nodes where the source shared one.
    for (const TOrqExprNode* arg : Node->Args()) copy->Args().push_back(CloneSubTree(arg));
    copy->SetLeft(CloneSubTree(Node->Left()));
    copy->SetRight(CloneSubTree(Node->Right()));
    return copy;
}

TOrqExprNode* TOrqExpr::CloneFromTree(const TOrqExprNode* Node) {
    TOrqExprNode* copy = CloneSubTree(Node);
    SetAsFirstNode(copy);
    return copy;
}

TOrqExprNode* TOrqExpr::FindNodeWithToken(TOrqSQLToken T) const {
    // Chain order is newest first apart from nodes moved by SetAsFirstNode, so this is usually the
    // most recently created match.
    for (TOrqExprNode* node = FFirstNode; node != nullptr; node = node->Next())
        if (node->ParserToken().Token() == T) return node;
    return nullptr;
}

void TOrqExpr::ResetSpecifiedNodes(TOrqSQLToken T, TOrqSQLToken NewT, TOrqExprNodeKind Kind,
                                   TOrqExprOperator Operator, const Variant& Value) {
    // One pass over the chain reaches every such node once (and ends even when NewT = T).
    for (TOrqExprNode* node = FFirstNode; node != nullptr; node = node->Next()) {
        // Nodes are matched only on their token type; Left, Right and Args stay in place, so a
        // reset node keeps its operand pointers.
        if (node->ParserToken().Token() != T) continue;
        node->ParserToken().SetToken(NewT);
        node->SetOperator(Operator);
        node->SetKind(Kind);
        node->SetData(Value);
    }
}

bool TOrqExpr::ExprContainsField(const std::string& Name) const {
    for (const TOrqExprNode* node = FFirstNode; node != nullptr; node = node->Next())
        if (node->Kind() == enkField && AnsiSameText(VarToStr(node->Data()), Name)) return true;
    return false;
}

int TOrqExpr::GetNodeCount() const {
    int count = 0;
    for (const TOrqExprNode* node = FFirstNode; node != nullptr; node = node->Next()) ++count;
    return count;
}

void TOrqExpr::Display(TStrings& Lines) const {
    TOrqExprNode::DisplayExprTree("", FFirstNode, Lines);
}

bool IsLikeEscapeText(const Variant& V) {
    // Empty data is refused; any other non-Null value must have text of length exactly 1, so ""
    // and "ab" both fail.
    return VarIsNull(V) || (!VarIsEmpty(V) && VarToStr(V).size() == 1);
}

bool IntegerTypeRange(TFieldType T, double& Low, double& High) {
    switch (T) {
        case ftSmallint:
            // The bounds are exact doubles, so a Float constant can be compared with them
            // directly; e.g. 40000 lies outside ftSmallint but inside ftWord.
            Low = -32768.0, High = 32767.0;
            return true;
        case ftWord:
            Low = 0.0, High = 65535.0;
            return true;
        case ftInteger:
        case ftAutoInc:
            Low = -2147483648.0, High = 2147483647.0;
            return true;
        case ftBoolean:
            // With the range 0 to 1, a constant 1 fits a Boolean field and 2 does not.
            Low = 0.0, High = 1.0;
            return true;
        default:
            return false;
    }
}

}  // namespace ostra
