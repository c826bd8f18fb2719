// orqJoinAnalysis: the join analyser (the join node tree, the assessment of both sides, the
// choice of sides by size) and the plan report. The evaluator is in orqJoinEvaluator.cpp.
#include "engine/components/orqJoinAnalysis.h"

#include <utility>

#include "engine/components/orqJoinKey.h"
#include "engine/sql/orqFilterEvaluator.h"
#include "host/Exceptions.h"
#include "host/StringList.h"
#include "host/db/IndexDefs.h"

namespace ostra {

// Only olFull and olPartial have their own text; olNone and any other level fall to "None".
const char* JoinOptLevelText(TOrqFilterOptimisationLevel Level) {
    switch (Level) {
        case olFull:
            return "Full";
        case olPartial:
            return "Partial";
        default:
            return "None";
    }
}

void TJoinPlan::DisplayPlan(TStrings& Lines) const {
    // Each Boolean in the report goes through this lambda, so every flag line reads exactly "True"
    // or "False".
    auto text = [](bool B) { return std::string(B ? "True" : "False"); };
    Lines.Add("Outer : " + OuterProviderName);
    Lines.Add("Inner : " + InnerProviderName);
    Lines.Add("Indexed : " + text(IndexedJoin));
    Lines.Add("Outer range on : " + text(OuterRangeOn));
    Lines.Add("Outer Expr exists : " + text(OuterExprExists));
    Lines.Add(std::string("Outer Expr opt level : ") + JoinOptLevelText(OuterExprOptLevel));
    Lines.Add("Inner range on : " + text(InnerRangeOn));
    Lines.Add("Inner Expr exists : " + text(InnerExprExists));
    Lines.Add(std::string("Inner Expr opt level : ") + JoinOptLevelText(InnerExprOptLevel));
}

// Descends through joins whose rows stay grouped by one driving row. For example, an unreversed
// inner join driven by another unreversed inner join, which is driven by table A, gives A. A
// provider that is neither a single table nor a standard join gives null.
TOrqNonJoinDataProvider* DrivingSingleProvider(TOrqBaseJoinDataProvider* Root) {
    if (auto* single = dynamic_cast<TOrqNonJoinDataProvider*>(Root)) return single;
    auto* join = dynamic_cast<TOrqStdJoinDataProvider*>(Root);
    if (join == nullptr) return nullptr;
    const TOrqJoinType type = join->JoinAnalyser().JoinType();
    // Any other join type, or a reversed join, gives null: its rows are not grouped by one driving
    // row.
    if ((type != jtInnerJoin && type != jtLeftOuterJoin) || join->JoinEvaluator().Reversed()) return nullptr;
    return DrivingSingleProvider(join->JoinEvaluator().DrivingProvider());
}

// ---------------------------------------------------------------------------------------------
// TJoinAnalyser

TJoinAnalyser::TJoinAnalyser() = default;
TJoinAnalyser::~TJoinAnalyser() = default;

// Clear runs before the old clone is freed, because the nodes and FRemainder point into FJoinExpr
// and would otherwise outlive it. A nil Root leaves no condition, so a later CreateAnalyserTree
// finds no root.
void TJoinAnalyser::SetJoinExpr(const TOrqExprNode* Root) {
    Clear();
    FJoinExpr.reset();
    if (Root == nullptr) return;
    FJoinExpr = std::make_unique<TOrqExpr>();
    FJoinExpr->CloneFromTree(Root);
}

const TOrqExprNode* TJoinAnalyser::JoinExprRoot() const { return FJoinExpr ? FJoinExpr->FirstNode() : nullptr; }

// The nodes are owned by FNodes, so clearing it frees them. FRoot is reset so that it does not
// dangle. The condition clone and the providers are kept.
void TJoinAnalyser::Clear() {
    FRoot = nullptr;
    FNodes.clear();
    FRemainder.clear();
}

void TJoinAnalyser::CreateAnalyserTree() {
    Clear();
    const TOrqExprNode* root = JoinExprRoot();
    // The tree is built in three steps. Parsing comes first. SplitOK is then worked out bottom-up.
    // Last comes the AND reduction. For "A.x = B.y AND A.z > 5", the parse gives an AND node whose
    // right child is null, so the AND is not SplitOK. The reduction makes the comparison the root
    // and puts "A.z > 5" in FRemainder.
    FRoot = InternalParseJoinNode(root);
    if (FRoot) InternalCheckNodeSplitOK(FRoot);
    // A condition ANDed of hashable comparisons and other terms: the hash takes the former, the
    // rest is checked over each pair it gives (see Remainder).
    if (root != nullptr && (FRoot == nullptr || !FRoot->SplitOK)) FRoot = TakeHashableConjuncts(FRoot, root);
}

// A null Node means Expr parsed to nothing usable, so the whole of Expr goes to the remainder. The
// same happens to a non-SplitOK node that is not an AND, for example an OR with one bad side.
TJoinExprNode* TJoinAnalyser::TakeHashableConjuncts(TJoinExprNode* Node, const TOrqExprNode* Expr) {
    if (Node != nullptr && Node->SplitOK) return Node;
    if (Node == nullptr || Expr->Kind() != enkLogicalOperator || Expr->Operator() != oeoAND) {
        FRemainder.push_back(Expr);
        return nullptr;
    }
    TJoinExprNode* left = TakeHashableConjuncts(Node->Left, Expr->Left());
    TJoinExprNode* right = TakeHashableConjuncts(Node->Right, Expr->Right());
    // When only one operand has a hashable part, that part replaces this AND node. When neither
    // has one, null is returned; both operands are already in FRemainder.
    if (left == nullptr || right == nullptr) return left != nullptr ? left : right;
    // The AND node is rewritten in place to point at the reduced subtrees. Nodes that are dropped
    // stay in FNodes until Clear.
    Node->Left = left;
    Node->Right = right;
    Node->SplitOK = true;
    return Node;
}

// Walks the tree depth-first with an explicit stack. Right is pushed before Left, so Left pops
// first. For "(c1 AND c2) OR c3" the result is c1, c2, c3. The result is empty when the root is
// not SplitOK.
void TJoinAnalyser::HashComparisons(std::vector<TJoinExprNode*>& Comparisons) const {
    Comparisons.clear();
    std::vector<TJoinExprNode*> stack;
    if (FRoot != nullptr && FRoot->SplitOK) stack.push_back(FRoot);
    while (!stack.empty()) {
        TJoinExprNode* node = stack.back();
        stack.pop_back();
        if (node->IsComparison()) {
            Comparisons.push_back(node);
            continue;
        }
        for (TJoinExprNode* child : {node->Right, node->Left})
            if (child != nullptr) stack.push_back(child);
    }
}

namespace {

// The first token argument, or null when there is none. It is passed to FindField together with
// the field name.
const TParserToken* TableToken(const TOrqExprNode& Node) {
    return Node.TokenArgs().empty() ? nullptr : Node.TokenArgs()[0];
}

// The ascending, case-sensitive index of a single-table provider whose only key field is Field;
// null when there is none. Only such an index gives a range that holds exactly the equal keys.
const TIndexDef* JoinIndexFor(TOrqBaseJoinDataProvider* Provider, const TInternalFieldItem& Field) {
    auto* single = dynamic_cast<TOrqNonJoinDataProvider*>(Provider);
    if (single == nullptr || single->DataBridge() == nullptr || !single->DataBridge()->InternalActive()) return nullptr;
    TIndexDefs& defs = single->DataBridge()->IndexDefs();
    // Update refreshes the definitions before the scan. The first index in definition order that
    // qualifies is returned.
    defs.Update();
    for (int i = 0; i < defs.Count(); ++i) {
        const TIndexDef* def = defs.Items(i);
        const TIndexOptions options = def->Options();
        // Fields() must equal the single field name, which rules out indexes over several fields.
        if (def->Fields() != Field.FieldName() || options.Contains(ixExpression) ||
            options.Contains(ixDescending) || options.Contains(ixCaseInsensitive) || !def->DescFields().empty() ||
            !def->CaseInsFields().empty())
            continue;
        return def;
    }
    return nullptr;
}

}  // namespace

TJoinExprNode* TJoinAnalyser::ParseComparison(const TOrqExprNode* Node) {
    const TOrqExprNode* left = Node->Left();
    const TOrqExprNode* right = Node->Right();
    // A comparison that matches parts of texts or ignores case is left to the evaluator.
    if (Node->CaseInsensitiveMatch() || left->CaseInsensitiveMatch() || right->CaseInsensitiveMatch() ||
        left->PartialLength() > 0 || right->PartialLength() > 0)
        return nullptr;
    // The left operand is looked up with the outer provider given first, and the right operand
    // with the inner provider given first.
    auto find = [this](const TOrqExprNode& Field, TOrqBaseJoinDataProvider* First, TOrqBaseJoinDataProvider* Second) {
        const std::string table = JoinFieldTableName(Field);
        return FindJoinProviderIn(First, Second, table);
    };
    TOrqBaseJoinDataProvider* leftProvider = find(*left, FOuterProvider, FInnerProvider);
    TOrqBaseJoinDataProvider* rightProvider = find(*right, FInnerProvider, FOuterProvider);
    // A null means one operand names a table that neither provider knows. Equal providers mean
    // both columns come from one table.
    if (leftProvider == nullptr || rightProvider == nullptr || leftProvider == rightProvider) return nullptr;
    // One column on each side of the join, each read from a single table.
    const bool leftOuter = InProviderTree(FOuterProvider, leftProvider);
    const bool rightOuter = InProviderTree(FOuterProvider, rightProvider);
    if (leftOuter == rightOuter) return nullptr;
    // Only columns read from single tables can be hashed or indexed; a side that is itself a join
    // is rejected.
    if (!dynamic_cast<TOrqNonJoinDataProvider*>(leftProvider) || !dynamic_cast<TOrqNonJoinDataProvider*>(rightProvider))
        return nullptr;
    TInternalFieldItem* leftField = leftProvider->FindField(TableToken(*left), VarToStr(left->Data()));
    TInternalFieldItem* rightField = rightProvider->FindField(TableToken(*right), VarToStr(right->Data()));
    if (leftField == nullptr || rightField == nullptr) return nullptr;
    if (!JoinKeysCompatible(leftField->DataType(), rightField->DataType())) return nullptr;

    // The node is owned by FNodes. The raw pointer stays valid as the vector grows, because only
    // the unique_ptr moves.
    FNodes.push_back(std::make_unique<TJoinExprNode>());
    TJoinExprNode* node = FNodes.back().get();
    node->ExprNode = Node;
    node->SplitOK = true;
    node->LeftProvider = leftProvider;
    node->RightProvider = rightProvider;
    node->LeftSourceField = leftField;
    node->RightSourceField = rightField;
    node->LeftIndexDef = JoinIndexFor(leftProvider, *leftField);
    node->RightIndexDef = JoinIndexFor(rightProvider, *rightField);
    return node;
}

TJoinExprNode* TJoinAnalyser::InternalParseJoinNode(const TOrqExprNode* Node) {
    if (Node == nullptr) return nullptr;
    // Only "field = field" becomes a comparison leaf. Any other comparison, for example "<" or
    // "field = constant", returns null here.
    if (Node->Kind() == enkRelOperator && Node->Operator() == oeoEQ && Node->Left() != nullptr &&
        Node->Right() != nullptr && Node->Left()->Kind() == enkField && Node->Right()->Kind() == enkField)
        return ParseComparison(Node);
    if (Node->Kind() != enkLogicalOperator) return nullptr;
    // A node is made for every logical operator, whatever it is. Its children may be null when
    // they did not parse, and InternalCheckNodeSplitOK judges the node afterwards.
    FNodes.push_back(std::make_unique<TJoinExprNode>());
    TJoinExprNode* node = FNodes.back().get();
    node->ExprNode = Node;
    node->Left = InternalParseJoinNode(Node->Left());
    node->Right = InternalParseJoinNode(Node->Right());
    return node;
}

// Works post-order, so the children's flags are known first. Leaves keep the SplitOK they got in
// ParseComparison. A null child, or an operator other than AND and OR, makes the node and every
// ancestor not SplitOK.
void TJoinAnalyser::InternalCheckNodeSplitOK(TJoinExprNode* Node) {
    if (Node == nullptr || Node->IsComparison()) return;
    InternalCheckNodeSplitOK(Node->Left);
    InternalCheckNodeSplitOK(Node->Right);
    const TOrqExprOperator op = Node->ExprNode->Operator();
    Node->SplitOK = Node->Left != nullptr && Node->Right != nullptr && Node->Left->SplitOK && Node->Right->SplitOK &&
                    (op == oeoAND || op == oeoOR);
}

bool TJoinAnalyser::CanHashJoin() const { return FRoot != nullptr && FRoot->SplitOK; }

void TJoinAnalyser::InternalAssessJoinExpr(TOrqBaseJoinDataProvider* Provider, TInternalFieldItem* Field,
                                           TJoinExprAnalysis& Analysis, const TIndexDef* IndexDef) {
    // IndexedJoin depends only on whether an index was found. For a side that is a join, only the
    // first four fields are set and the others keep their earlier values.
    Analysis.IndexedJoin = IndexDef != nullptr;
    Analysis.ExprOptimizationLevel = olNone;
    auto* single = dynamic_cast<TOrqNonJoinDataProvider*>(Provider);
    Analysis.AnalysisPossible = single != nullptr;
    Analysis.DataProvider = Provider;
    Analysis.SourceIndexDef = IndexDef;
    if (single == nullptr) return;
    Analysis.SourceFieldNo = Field->FieldNo();
    // For a single table without its own condition, the count stays 0 and the level stays olNone.
    Analysis.MaximalRecordCount = 0;
    if (single->JoinSelectExpr() == nullptr || single->JoinSelectExprRoot() == nullptr) return;
    // The table's own condition is assessed, not applied: which part of it an index answers.
    TOrqFilterExprDriver driver;
    driver.SetAssessExprOnly(true);
    driver.SetFilterExpr(single->JoinSelectExpr());
    driver.SetExcludeRelopNulls(true);
    driver.SetOverwriteExpr(false);
    single->DataBridge()->SetJoinSelectExprRoot(driver);
    // Both results are read only after the bridge has taken the driver.
    Analysis.ExprOptimizationLevel = driver.ExprOptimizationLevel();
    Analysis.MaximalRecordCount = driver.MaximalResultSetSize();
}

// Only the root's providers are used. A root that is a logical node has null providers, so neither
// analysis is touched, yet the method still returns true.
bool TJoinAnalyser::AnalyseJoin(TJoinExprAnalysis& Left, TJoinExprAnalysis& Right) {
    if (FRoot == nullptr) return false;
    if (FRoot->LeftProvider)
        InternalAssessJoinExpr(FRoot->LeftProvider, FRoot->LeftSourceField, Left, FRoot->LeftIndexDef);
    if (FRoot->RightProvider)
        InternalAssessJoinExpr(FRoot->RightProvider, FRoot->RightSourceField, Right, FRoot->RightIndexDef);
    return true;
}

// Built nodes keep their left and right providers and fields. Only what OuterProvider and
// InnerProvider return changes, and with it the comparisons that a later CreateAnalyserTree
// parses.
void TJoinAnalyser::SwapRoles() { std::swap(FInnerProvider, FOuterProvider); }

}  // namespace ostra
