// The expression evaluator and the base row sources (see orqExprEvaluator.h).
#include "engine/sql/orqExprEvaluator.h"
#include "engine/sql/orqOpEvaluator.h"

#include <cmath>
#include <cstring>

#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqConsts.h"
#include "engine/storage/orqErrors.h"
#include "host/Collation.h"
#include "host/DateTime.h"
#include "host/Exceptions.h"
#include "host/db/DataSet.h"
#include "host/db/Field.h"

namespace ostra {

namespace {

// =, <>, <, <=, > and >=.
bool IsComparison(TOrqExprOperator Op) {
    // The six comparison operators; the number plan and the text shortcut accept no other
    // operator, so NumberHolds and CompareHolds are only reached with one of these.
    switch (Op) {
        case oeoEQ:
        case oeoNE:
        case oeoLT:
        case oeoLE:
        case oeoGT:
        case oeoGE:
            return true;
        default:
            return false;
    }
}


// Whether V Op C holds for two doubles (Op a comparison; a NaN satisfies only <>).
bool NumberHolds(TOrqExprOperator Op, double V, double C) {
    // NE is written as !(V == C) so that a NaN on either side makes <> true, while each ordered
    // test and = is false for a NaN. The default branch stands for >=; callers pass only
    // comparison operators.
    switch (Op) {
        case oeoEQ:
            return V == C;
        case oeoNE:
            return !(V == C);
        case oeoLT:
            return V < C;
        case oeoLE:
            return V <= C;
        case oeoGT:
            return V > C;
        default:
            return V >= C;
    }
}

// Whether a three-way comparison result C of Left with Right satisfies Left Op Right.
bool CompareHolds(TOrqExprOperator Op, int C) {
    // Only the sign of C matters: C = -3 with oeoLE holds, with oeoGT does not. The default branch
    // stands for >=.
    switch (Op) {
        case oeoEQ:
            return C == 0;
        case oeoNE:
            return C != 0;
        case oeoLT:
            return C < 0;
        case oeoLE:
            return C <= 0;
        case oeoGT:
            return C > 0;
        default:
            return C >= 0;
    }
}

// N as a comparison of a String field with a text constant that the evaluator reads without
// Variants (no partial length, no case-insensitive match, a collation at hand): its field's
// node, its constant and whether the field is the left operand; false for any other node.
bool TextComparison(const TExprEvaluatorNode* N, TDBStringCompareFunction Compare, TExprEvaluatorNode*& Field,
                    const TOrqExprNode*& Constant, bool& FieldLeft) {
    // Works on either operand order; both operands must be present, since a comparison with one
    // missing operand goes through the Variant rules.
    const TOrqExprNode* E = N->ExprNode();
    if (!IsComparison(E->Operator()) || N->Left() == nullptr || N->Right() == nullptr) return false;
    // The field side is chosen by the left operand's kind only; when neither side is a field,
    // Field is the right operand and the kind test below rejects the node.
    FieldLeft = N->Left()->ExprNode()->Kind() == enkField;
    Field = FieldLeft ? N->Left() : N->Right();
    const TOrqExprNode* fe = Field->ExprNode();
    Constant = (FieldLeft ? N->Right() : N->Left())->ExprNode();
    // Each excluded case needs work only the Variant road does: a case-insensitive match
    // upper-cases the field's text, and a partial length pads or cuts both texts in
    // CompareStrings. The constant must also be held as a string Variant, so that AsString gives
    // its text unchanged.
    return fe->Kind() == enkField && Constant->Kind() == enkConst && Field->DataProvider() != nullptr &&
           Compare != nullptr && !E->CaseInsensitiveMatch() && !fe->CaseInsensitiveMatch() && fe->PartialLength() <= 0 &&
           Constant->PartialLength() <= 0 && IsStringType(fe->DataType()) && IsStringType(Constant->DataType()) &&
           VarType(Constant->Data()) == varString;
}

// The value of a subquery row: its first column.
Variant FirstValue(TDataSet* DataSet) {
    // A subquery without columns gives an empty Variant, not Null; columns after the first are
    // ignored here, and the callers that need one column check the count themselves.
    if (DataSet->FieldCount() == 0) return Variant();
    return DataSet->Fields()[0]->AsVariant();
}

// 0, 1 or 2 (two or more) rows; leaves the dataset on its first row.
int CountRowsUpToTwo(TDataSet* DataSet) {
    // Stops after the second row, so a subquery with many rows is not walked to its end just to
    // learn that it has more than one. Returning to First lets FirstValue read row one afterwards:
    // a single row reaches Eof after one Next and gives 1.
    DataSet->First();
    if (DataSet->Eof()) return 0;
    DataSet->Next();
    const int rows = DataSet->Eof() ? 1 : 2;
    DataSet->First();
    return rows;
}

// After this call the provider is never null, because the Assert stops the evaluation with Missing
// as its message.
TCustomExprNodeDataProvider* SubqueryProvider(const TOrqExprNode* Subquery, const char* Missing) {
    TCustomExprNodeDataProvider* provider = Subquery->ExprNodeDataProvider();
    Assert(provider != nullptr, Missing);
    return provider;
}

}  // namespace

// --- TOrqExprDataProvider --------------------------------------------------------------------

TOrqExprDataProvider::TOrqExprDataProvider() : FProviderFields(std::make_unique<TInternalFields>()) {}

// The provider owns its field list through FProviderFields; the default destructor releases it.
TOrqExprDataProvider::~TOrqExprDataProvider() = default;

TInternalFields* TOrqExprDataProvider::GetProviderFields() {
    return FProviderFields.get();
}

// The base source holds no rows: every field reads as an empty Variant.
Variant TOrqExprDataProvider::GetDataAsVariant(int FieldNo) {
    return Variant();
}

// A source that overrides only GetDataAsVariant gets its null test from it; the ISBLANK road in
// EvaluateNode asks this method directly.
bool TOrqExprDataProvider::IsFieldNull(int FieldNo) {
    return VarIsNull(GetDataAsVariant(FieldNo));
}

void TOrqExprDataProvider::GetDefaultRecordList(TCompoundList& List) {}

void TOrqExprDataProvider::Open() {}

void TOrqExprDataProvider::Refresh() {}

// False makes CreateResultList skip the record, so with this base every source record is left out
// of the result.
bool TOrqExprDataProvider::MoveToRecord(uint32_t RecNo) {
    return false;
}

// False sends the number shortcuts (EvaluateNumberRelop, DoubleOperand) back to the Variant road.
bool TOrqExprDataProvider::GetFieldNumber(int, double&) { return false; }

// False sends EvaluateTextRelop back to the Variant road.
bool TOrqExprDataProvider::GetFieldText(int, const char*&, size_t&) { return false; }

// The base has no storage order to walk.
bool TOrqExprDataProvider::StartStorageWalk(bool) {
    return false;
}

// False ends the loop of WalkStorageMatches at once, so no record is matched.
bool TOrqExprDataProvider::NextInStorageWalk(uint32_t&) { return false; }

// No record bytes: TRecordCondition::Test is not used and every record goes to the evaluator.
const uint8_t* TOrqExprDataProvider::StorageWalkRecord() const { return nullptr; }

void TOrqExprDataProvider::StorageWalkMatch(uint32_t) {}
void TOrqExprDataProvider::StartCandidateEvaluation() {}
// A room of 0 makes CreateResultListInStorageOrder reserve nothing in advance.
std::size_t TOrqExprDataProvider::StorageWalkMatchRoom() const { return 0; }
int TOrqExprDataProvider::IndexRoadShare(bool) { return 0; }

// Null makes TRecordCondition::Add refuse the comparison, so the condition is not compiled for
// this source.
const TInternalFieldItem* TOrqExprDataProvider::RecordField(int) const { return nullptr; }

// The token is not used here; the field is looked up by name in the provider's own field list, and
// null is returned when there is no list or no such field.
TInternalFieldItem* TOrqExprDataProvider::FindField(const TParserToken* Token, const std::string& Name) {
    TInternalFields* fields = GetProviderFields();
    return fields != nullptr ? fields->FindField(Name) : nullptr;
}

// Every table name resolves to this source, so a qualified field such as t.col is looked up in the
// same fields as an unqualified one.
TOrqExprDataProvider* TOrqExprDataProvider::FindProvider(const std::string& Name) {
    return this;
}

bool TOrqExprDataProvider::PassFilterEvent(int RecNo) {
    return false;
}

// False makes every subquery test answer unknown (an empty Variant), and IN answer false.
bool TCustomExprNodeDataProvider::PrepareAndOpen() {
    return false;
}

// False tells EvaluateIn that the search was not done here, so it walks the rows itself.
bool TCustomExprNodeDataProvider::FindFirstValue(const Variant&, const std::function<bool(const Variant&)>&, bool&) {
    return false;
}

// --- TExprEvaluator: the tree ----------------------------------------------------------------

TExprEvaluator::TExprEvaluator() : FOpEvaluator(std::make_unique<TOrqOpEvaluator>()) {}

// Clear releases the evaluator nodes, which are owned by FNodes.
TExprEvaluator::~TExprEvaluator() {
    Clear();
}

// FChain and FRoot point into FNodes, so they are reset together with it; neither may outlive the
// nodes.
void TExprEvaluator::Clear() {
    FNodes.clear();
    FChain = nullptr;
    FRoot = nullptr;
}

// Clear first, so a second Prepare does not keep the old tree. The provider is set before
// BuildNode because field nodes look their fields up in it while they are built.
void TExprEvaluator::Prepare(TOrqExprDataProvider* Provider, const TOrqExprNode* Root) {
    Clear();
    FDataProvider = Provider;
    FRoot = BuildNode(Root, true);
}

// Mirrors the expression tree with one evaluator node per expression node. Chained nodes are
// linked into FChain, the list Reset walks; the arguments (and everything below them) are built
// unchained, so Reset does not touch their results.
TExprEvaluatorNode* TExprEvaluator::BuildNode(const TOrqExprNode* N, bool Chained) {
    if (N == nullptr) return nullptr;
    FNodes.push_back(std::make_unique<TExprEvaluatorNode>());
    TExprEvaluatorNode* node = FNodes.back().get();
    node->SetExprNode(N);
    if (Chained) {
        node->SetNext(FChain);
        FChain = node;
    }
    // A field node is resolved once, here: unqualified by name in the evaluator's provider,
    // qualified through FindProvider with the first token argument (the table name). A name that
    // cannot be found stops Prepare through the Assert.
    if (N->Kind() == enkField) {
        Assert(FDataProvider != nullptr, "Field not found in TExprEvaluator");
        const std::string name = VarToStr(N->Data());
        if (N->TokenArgs().empty()) {
            node->SetDataProvider(FDataProvider);
            node->SetFieldRef(FDataProvider->FindField(nullptr, name));
        } else {
            const TParserToken* table = N->TokenArgs()[0];
            node->SetDataProvider(FDataProvider->FindProvider(table->Text()));
            Assert(node->DataProvider() != nullptr,
                   "The Evaluator node data provider could not be found: " + table->Text());
            node->SetFieldRef(node->DataProvider()->FindField(table, name));
        }
        Assert(node->FieldRef() != nullptr, "Field not found in TExprEvaluator");
    }
    node->SetLeft(BuildNode(N->Left(), Chained));
    node->SetRight(BuildNode(N->Right(), Chained));
    // Arguments are built in order, and null arguments stay null entries; EvaluateIn skips those.
    for (const TOrqExprNode* arg : N->Args()) node->Args().push_back(BuildNode(arg, false));
    return node;
}

// Clears the kept results of all chained nodes back to Null; nodes under arguments are not in the
// chain.
void TExprEvaluator::Reset() {
    for (TExprEvaluatorNode* n = FChain; n != nullptr; n = n->Next()) n->SetNodeResult(Null());
}

// Without a root the answer is false. The shortcut through EvaluateNumberCondition is tried only
// when node results are not kept; its -1 means undecided, and then the whole tree is evaluated and
// taken as true or not.
bool TExprEvaluator::Evaluate() {
    if (FRoot == nullptr) return false;
    if (!FKeepNodeResults) {
        const int answer = EvaluateNumberCondition(FRoot);
        if (answer >= 0) return answer == 1;
    }
    return TOrqOpEvaluator::IsTrue(EvaluateNode(FRoot));
}

// Returns 1 or 0 when the condition can be decided without evaluating it in full, -1 otherwise.
// Only nodes with two operands qualify: a comparison decided by the number plan or the text
// shortcut, or an AND/OR with at least one side so decided.
int TExprEvaluator::EvaluateNumberCondition(TExprEvaluatorNode* N) {
    if (N->Left() == nullptr || N->Right() == nullptr) return -1;
    const TOrqExprNode* E = N->ExprNode();
    if (E->Kind() == enkRelOperator) {
        bool result = false;
        return EvaluateNumberRelop(N, result) || EvaluateTextRelop(N, result) ? int(result) : -1;
    }
    if (E->Kind() != enkLogicalOperator || (E->Operator() != oeoAND && E->Operator() != oeoOR)) return -1;
    int left = EvaluateNumberCondition(N->Left());
    int right = EvaluateNumberCondition(N->Right());
    if (left < 0 && right < 0) return -1;
    // One side decided as numbers: the other by the general rules, taken as true or not (an
    // unknown is not true; in a tree of AND and OR only, the root is true exactly when it is
    // true counting every unknown part as false).
    if (left < 0) left = TOrqOpEvaluator::IsTrue(EvaluateNode(N->Left())) ? 1 : 0;
    if (right < 0) right = TOrqOpEvaluator::IsTrue(EvaluateNode(N->Right())) ? 1 : 0;
    // For example, left 1 and right 0 give 0 for AND and 1 for OR. Both sides were worked out
    // above, whatever the operator.
    return E->Operator() == oeoAND ? int(left && right) : int(left || right);
}

// The value of the whole tree, not reduced to true or false; an empty Variant without a root.
Variant TExprEvaluator::EvaluateValueExpr() {
    if (FRoot == nullptr) return Variant();
    return EvaluateNode(FRoot);
}

// --- TExprEvaluator: nodes -------------------------------------------------------------------

Variant TExprEvaluator::EvaluateNode(TExprEvaluatorNode* N) {
    const TOrqExprNode* E = N->ExprNode();
    const TOrqExprOperator op = E->Operator();
    Variant result;
    if (E->Kind() == enkField && N->Left() == nullptr && N->Right() == nullptr) {
        // A column alone (an aggregate's argument, a result column): its value, without the
        // operands an operator node evaluates first.
        result = N->DataProvider()->GetDataAsVariant(N->FieldRef()->FieldNo());
        // With a case-insensitive match, a String field's text is read in upper case; other types
        // and values that are not strings stay as read.
        if (E->CaseInsensitiveMatch() && IsStringType(N->FieldRef()->DataType()) && VarType(result) == varString)
            result = Variant(AnsiUpperCase(result.AsString()));
        // Only a result generator turns keeping off; with it on, each node records its value for
        // later reading.
        if (FKeepNodeResults) N->SetNodeResult(result);
        return result;
    }

    // An ISBLANK or NOTBLANK applied directly to a field asks the row source, not the field's
    // Variant; for any other operand the general branch below evaluates it.
    if ((op == oeoISBLANK || op == oeoNOTBLANK) && N->Left() != nullptr &&
        N->Left()->ExprNode()->Kind() == enkField) {
        // The row source knows best whether its field is null.
        const bool isNull = N->Left()->DataProvider()->IsFieldNull(N->Left()->FieldRef()->FieldNo());
        result = Variant(op == oeoISBLANK ? isNull : !isNull);
    } else if (E->Kind() == enkRelOperator) {
        result = EvaluateRelop(N);
    } else if (E->Kind() == enkArithOperator && EvaluateDoubleArith(N, result)) {
        // Two number operands, one a Double: computed without a Variant for either.
    } else {
        // Both operands are evaluated before the kind is looked at, Null when absent, so function
        // and predicate nodes receive their values ready.
        const Variant left = N->Left() != nullptr ? EvaluateNode(N->Left()) : Null();
        const Variant right = N->Right() != nullptr ? EvaluateNode(N->Right()) : Null();
        switch (E->Kind()) {
            case enkField: {
                result = N->DataProvider()->GetDataAsVariant(N->FieldRef()->FieldNo());
                if (E->CaseInsensitiveMatch() && IsStringType(N->FieldRef()->DataType()) &&
                    VarType(result) == varString)
                    result = Variant(AnsiUpperCase(result.AsString()));
                break;
            }
            // A constant or parameter gives the value stored in its expression node; a parameter
            // bound into the tree has its value there.
            case enkConst:
            case enkParam:
                result = E->Data();
                break;
            case enkArithOperator:
                result = FOpEvaluator->EvaluateArithExprValues(op, left, right);
                break;
            case enkLogicalOperator:
                result = FOpEvaluator->EvaluateLogicalExprAsVar(op, left, right);
                break;
            case enkFunc:
                // A conversion, Variant or math error raised by a function is turned into an
                // engine error that names the function's token; other exceptions pass through.
                try {
                    switch (E->ParserToken().Token()) {
                        case ostStrFunc:
                            result = EvaluateStrFunc(N, left, right);
                            break;
                        case ostCast:
                            result = EvaluateCastExpr(E, right);
                            break;
                        case ostExtract:
                            result = EvaluateExtractExpr(E, right);
                            break;
                        default:
                            // Aggregates and outer fields become constants before the rows are read.
                            break;
                    }
                } catch (const EVariantError& Error) {
                    RefuseFunctionValue(E, Error.Message());
                } catch (const EConvertError& Error) {
                    RefuseFunctionValue(E, Error.Message());
                } catch (const EMathError& Error) {
                    RefuseFunctionValue(E, Error.Message());
                }
                break;
            case enkNonRelPredicate:
                switch (E->ParserToken().Token()) {
                    case ostLike:
                    case ostNotLike:
                        result = EvaluateLike(N, left, right);
                        break;
                    case ostIn:
                        // EvaluateIn gives a plain bool, so a comparison that is not True (an
                        // unknown included) counts as a miss, and NOT IN is its negation.
                        result = Variant(EvaluateIn(N, left));
                        break;
                    case ostNotIn:
                        result = Variant(!EvaluateIn(N, left));
                        break;
                    default:
                        break;
                }
                break;
            case enkSubquery:
                // Only EXISTS and a single-value subquery are valued here; ANY, SOME and ALL
                // appear as comparison operands and are handled in EvaluateRelop, leaving the
                // result empty if reached here.
                switch (E->ParserToken().CustomOrdinal()) {
                    case osqExists:
                        result = EvaluateExists(E);
                        break;
                    case osqUnspecified:
                        result = EvaluateSubqueryValue(E);
                        break;
                    default:
                        break;
                }
                break;
            default:
                break;
        }
    }
    // Every road except the lone-field one above ends here, so each node's result is kept when
    // keeping is on.
    if (FKeepNodeResults) N->SetNodeResult(result);
    return result;
}

namespace {

// Operand N of an arithmetic node as a double, read as the general rules would read it: a
// constant or a field alone holding a Double or an integer of 32 bits or fewer (a Null field is
// not one). IsDouble := whether its value is a Double (then so is the node's result).
bool DoubleOperand(TExprEvaluatorNode* N, double& Value, bool& IsDouble) {
    // Only a leaf (a constant, or a field without operands) qualifies; anything with operands goes
    // through the general rules.
    if (N == nullptr || N->Left() != nullptr || N->Right() != nullptr) return false;
    const TOrqExprNode* E = N->ExprNode();
    if (E->Kind() == enkConst) {
        const Variant& data = E->Data();
        // Integer types of 32 bits or fewer and Double give the same double as the Variant rules
        // would; any other type (Int64, currency, a string) falls back to the general road.
        switch (VarType(data)) {
            case varDouble:
                IsDouble = true;
                break;
            case varSmallint:
            case varInteger:
            case varShortInt:
            case varByte:
            case varWord:
                IsDouble = false;
                break;
            default:
                return false;
        }
        Value = data.AsDouble();
        return true;
    }
    // A field needs its source and its field reference; GetFieldNumber reports false for a Null or
    // non-number field, which sends the node back to the general road.
    if (E->Kind() != enkField || N->DataProvider() == nullptr || N->FieldRef() == nullptr) return false;
    if (!N->DataProvider()->GetFieldNumber(N->FieldRef()->FieldNo(), Value)) return false;
    // Only a Float field counts as a Double; other number fields (Currency among them) read as
    // numbers but not as Doubles.
    IsDouble = N->FieldRef()->DataType() == ftFloat;
    return true;
}

}  // namespace

// Taken only when at least one operand is a Double, so integer with integer keeps its integer
// result on the general road. Example: 2.5 * 4 gives the Double 10.0. Division by zero and
// operators not listed return false, so the general road decides them.
bool TExprEvaluator::EvaluateDoubleArith(TExprEvaluatorNode* N, Variant& Result) {
    double x = 0, y = 0;
    bool leftDouble = false, rightDouble = false;
    if (!DoubleOperand(N->Left(), x, leftDouble) || !DoubleOperand(N->Right(), y, rightDouble) ||
        !(leftDouble || rightDouble))
        return false;
    double r = 0;
    // MINUS and SUB both compute x - y here; with both operands present there is only this
    // difference to take.
    switch (N->ExprNode()->Operator()) {
        case oeoMINUS:
        case oeoSUB:
            r = x - y;
            break;
        case oeoADD:
            r = x + y;
            break;
        case oeoMUL:
            r = x * y;
            break;
        case oeoDIV:
            if (y == 0) return false;
            r = x / y;
            break;
        default:
            return false;
    }
    // An overflow (or an operand that was no finite number) takes the general road, which
    // raises the error naming the values.
    if (!std::isfinite(r)) return false;
    Result = Variant(r);
    return true;
}

// Comparisons: a subquery operand is compared row by row, two plain operands first try the number
// and text shortcuts, then String types compare through the collation and everything else through
// the operator evaluator.
Variant TExprEvaluator::EvaluateRelop(TExprEvaluatorNode* N) {
    const TOrqExprOperator op = N->ExprNode()->Operator();
    // A comparison missing an operand compares with Null by the general rules.
    if (N->Left() == nullptr || N->Right() == nullptr) {
        const Variant left = N->Left() != nullptr ? EvaluateNode(N->Left()) : Null();
        const Variant right = N->Right() != nullptr ? EvaluateNode(N->Right()) : Null();
        return FOpEvaluator->EvaluateRelopExprAsVar(op, left, right, FExcludeRelopNulls);
    }
    const TOrqExprNode* le = N->Left()->ExprNode();
    const TOrqExprNode* re = N->Right()->ExprNode();
    // A subquery operand is compared row by row; it is not evaluated as a value first (that
    // would run it a second time for every row).
    const bool leftSubquery = le->Kind() == enkSubquery;
    const bool rightSubquery = re->Kind() == enkSubquery;
    // Two subqueries: each must give at most one row, see EvaluateDualSubqueries.
    if (leftSubquery && rightSubquery) return EvaluateDualSubqueries(le, re, op);
    if (leftSubquery) return EvaluateLeftSubquery(le, op, EvaluateNode(N->Right()));
    if (rightSubquery) return EvaluateRightSubquery(re, op, EvaluateNode(N->Left()));

    bool numberResult = false;
    // Either shortcut fills numberResult and returns true only when it decided the comparison;
    // otherwise both operands are evaluated below.
    if (EvaluateNumberRelop(N, numberResult) || EvaluateTextRelop(N, numberResult)) return Variant(numberResult);
    const Variant left = EvaluateNode(N->Left());
    const Variant right = EvaluateNode(N->Right());
    // Strings compare by the row source's collation. A Null or unknown value has no text: it
    // follows the null rules instead of comparing as an empty string.
    if (IsStringType(le->DataType()) && IsStringType(re->DataType()) && !IsUnknown(left) &&
        !IsUnknown(right)) {
        // The collation's three-way result is compared with 0 by the same operator: 'a' < 'b'
        // gives c < 0, and LT of c with 0 is True.
        const int c = CompareStrings(N, left, right);
        return FOpEvaluator->EvaluateRelopExprAsVar(op, Variant(c), Variant(0), FExcludeRelopNulls);
    }
    // Types other than two strings, or an unknown string, follow the operator evaluator's rules,
    // including the exclusion of nulls when set.
    return FOpEvaluator->EvaluateRelopExprAsVar(op, left, right, FExcludeRelopNulls);
}

// Works out once whether a comparison is a field against a number constant. The state is set to
// ncNone first, so any early return leaves a plan that EvaluateNumberRelop does not use. Both
// operands must be present; the callers check this.
void TExprEvaluator::PlanNumberRelop(TExprEvaluatorNode* N) {
    TNumberComparisonPlan& plan = N->NumberPlan();
    plan.State = TNumberComparisonPlan::ncNone;
    TExprEvaluatorNode* field = N->Left();
    TExprEvaluatorNode* constant = N->Right();
    bool swapped = false;
    // With the constant on the left, the two sides are swapped so that the plan always reads field
    // Op constant.
    if (field->ExprNode()->Kind() != enkField) {
        std::swap(field, constant);
        swapped = true;
    }
    if (field->ExprNode()->Kind() != enkField || constant->ExprNode()->Kind() != enkConst ||
        field->DataProvider() == nullptr)
        return;
    // Integers of 32 bits or fewer and Doubles compare exactly as doubles (a NaN unordered), as
    // the Variant rules compare them.
    const Variant& data = constant->ExprNode()->Data();
    double c = 0;
    switch (VarType(data)) {
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
        case varDouble:
            c = data.AsDouble();
            break;
        default:
            return;
    }
    TOrqExprOperator op = N->ExprNode()->Operator();
    // The operator is mirrored with the operands: 5 < x becomes x > 5. EQ and NE read the same
    // both ways.
    if (swapped) {
        switch (op) {
            case oeoLT:
                op = oeoGT;
                break;
            case oeoGT:
                op = oeoLT;
                break;
            case oeoLE:
                op = oeoGE;
                break;
            case oeoGE:
                op = oeoLE;
                break;
            default:
                break;
        }
    }
    // A comparison node whose operator is not one of the six keeps ncNone.
    if (!IsComparison(op)) return;
    plan.Field = field;
    plan.Constant = c;
    plan.Op = op;
    plan.State = TNumberComparisonPlan::ncReady;
}

// Decides a field-against-number comparison from the field's number without building Variants;
// false leaves it to the caller's general road.
bool TExprEvaluator::EvaluateNumberRelop(TExprEvaluatorNode* N, bool& Result) {
    TNumberComparisonPlan& plan = N->NumberPlan();
    // A general evaluator may see its constants change between rows (parameters bound into the
    // tree): it works the plan out each time. A result generator's tree stays as it is.
    if (FKeepNodeResults || plan.State == TNumberComparisonPlan::ncUnknown) PlanNumberRelop(N);
    if (plan.State != TNumberComparisonPlan::ncReady) return false;
    double v = 0;
    // A Null field, a field that is not a number, or a source that reads no numbers gives false
    // here, so the Variant rules (with their treatment of unknowns) decide instead.
    if (!plan.Field->DataProvider()->GetFieldNumber(plan.Field->FieldRef()->FieldNo(), v)) return false;
    Result = NumberHolds(plan.Op, v, plan.Constant);
    return true;
}

// Decides a String field against a text constant from the field's bytes, when TextComparison
// accepts the node and the source can give the text.
bool TExprEvaluator::EvaluateTextRelop(TExprEvaluatorNode* N, bool& Result) {
    TExprEvaluatorNode* field = nullptr;
    const TOrqExprNode* ce = nullptr;
    bool fieldLeft = true;
    if (!TextComparison(N, FDBStringCompare, field, ce, fieldLeft)) return false;
    const char* text = nullptr;
    size_t length = 0;
    // False (no text for this field in this row, such as a Null) leaves the comparison to the
    // Variant road.
    if (!field->DataProvider()->GetFieldText(field->FieldRef()->FieldNo(), text, length)) return false;
    const std::string constant = ce->Data().AsString();
    // Compared in the order of the operands, as CompareStrings compares them.
    const int c = fieldLeft ? FDBStringCompare(text, constant.data(), int(length), int(constant.size()), false, false)
                            : FDBStringCompare(constant.data(), text, int(constant.size()), int(length), false, false);
    // The sign of c decides the operator: c = 0 satisfies EQ, LE and GE.
    Result = CompareHolds(N->ExprNode()->Operator(), c);
    return true;
}

// Compares two values as texts through the row source's collation function, honouring partial
// lengths and a case-insensitive match.
int TExprEvaluator::CompareStrings(TExprEvaluatorNode* N, const Variant& Left, const Variant& Right) {
    Assert(FDBStringCompare != nullptr, "String Comparison method is not assigned");
    const TOrqExprNode* le = N->Left()->ExprNode();
    const TOrqExprNode* re = N->Right()->ExprNode();
    // A partial comparison is one where either side carries a partial length.
    const bool partial = le->PartialLength() > 0 || re->PartialLength() > 0;
    std::string s1 = VarToStr(Left);
    std::string s2 = VarToStr(Right);
    // Each length is the side's partial length when it has one, else its text's length.
    int l1 = le->PartialLength() > 0 ? le->PartialLength() : static_cast<int>(s1.size());
    int l2 = re->PartialLength() > 0 ? re->PartialLength() : static_cast<int>(s2.size());
    // The constant's length limits a partial comparison.
    if (partial) {
        // When the field is on the left it takes the constant's length, and the other way round: a
        // right constant 'ABC' with partial length 3 makes the first 3 bytes of the field count.
        if (le->Kind() == enkField)
            l1 = l2;
        else if (re->Kind() == enkField)
            l2 = l1;
    }
    // A length beyond a value compares zero bytes there (a shorter value never matches a longer
    // prefix) and never reads past the value.
    if (l1 > static_cast<int>(s1.size())) s1.resize(static_cast<std::size_t>(l1), '\0');
    if (l2 > static_cast<int>(s2.size())) s2.resize(static_cast<std::size_t>(l2), '\0');
    // The lengths, the case flag and the partial flag go to the collation function as they are.
    return FDBStringCompare(s1.data(), s2.data(), l1, l2, N->ExprNode()->CaseInsensitiveMatch(), partial);
}

// LIKE and NOT LIKE with '%' for any run and '_' for one character; an optional escape is the
// node's first argument.
Variant TExprEvaluator::EvaluateLike(TExprEvaluatorNode* N, const Variant& Left, const Variant& Right) {
    // A Null or unknown value (or pattern) matches no pattern, and NOT LIKE is False for it too.
    if (IsUnknown(Left) || IsUnknown(Right)) return Variant(false);
    char escape = '\0';
    // An escape that is unknown makes the result False; an escape text that IsLikeEscapeText
    // rejects raises engine error 9645. Only its first character is used.
    if (!N->Args().empty()) {
        const Variant text = EvaluateNode(N->Args()[0]);
        if (IsUnknown(text)) return Variant(false);
        if (!IsLikeEscapeText(text))
            OrqDatabaseError(9645, "TExprEvaluator.EvaluateLike", SorqLikeEscapeInvalid, nullptr);
        escape = VarToStr(text)[0];
    }
    // The value is matched against the pattern, and NOT LIKE negates the match.
    const bool match = MatchPatternedStrings(VarToStr(Left), VarToStr(Right), '%', '_', escape);
    return Variant(N->ExprNode()->ParserToken().Token() == ostNotLike ? !match : match);
}

// True when V equals a row of an IN subquery, or an element of an IN list, by the operator
// evaluator's = with the evaluator's null exclusion.
bool TExprEvaluator::EvaluateIn(TExprEvaluatorNode* N, const Variant& V) {
    const TOrqExprNode* E = N->ExprNode();
    // One argument that is a subquery means IN (SELECT ...); any other argument list is a list of
    // values.
    if (E->Args().size() == 1 && E->Args()[0]->Kind() == enkSubquery) {
        TCustomExprNodeDataProvider* provider =
            SubqueryProvider(E->Args()[0], "ExprNodeDataProvider is not assigned");
        // A subquery that cannot be opened finds nothing.
        if (!provider->PrepareAndOpen()) return false;
        // Each row compares as a list element would, so null exclusion applies here too.
        auto equal = [&](const Variant& Row) {
            return TOrqOpEvaluator::IsTrue(FOpEvaluator->EvaluateRelopExprAsVar(oeoEQ, V, Row, FExcludeRelopNulls));
        };
        // The provider may search for V itself; when it reports the search as done, its found flag
        // is the answer. Otherwise the rows are walked from the dataset's current row.
        if (bool found = false; provider->FindFirstValue(V, equal, found)) return found;
        TDataSet* rows = provider->ProviderDataset();
        for (; !rows->Eof(); rows->Next())
            if (TOrqOpEvaluator::IsTrue(
                    FOpEvaluator->EvaluateRelopExprAsVar(oeoEQ, V, FirstValue(rows), FExcludeRelopNulls)))
                return true;
        return false;
    }
    // List elements are evaluated one at a time, stopping at the first that is equal; a null entry
    // is skipped.
    for (TExprEvaluatorNode* element : N->Args()) {
        if (element == nullptr) continue;
        if (TOrqOpEvaluator::IsTrue(
                FOpEvaluator->EvaluateRelopExprAsVar(oeoEQ, V, EvaluateNode(element), FExcludeRelopNulls)))
            return true;
    }
    return false;
}

// --- TExprEvaluator: subqueries --------------------------------------------------------------

Variant TExprEvaluator::EvaluateLeftSubquery(const TOrqExprNode* Subquery, TOrqExprOperator Op,
                                             const Variant& V) {
    // The subquery is the left operand: each row is compared as row Op V.
    return EvaluateSubqueryCompare(Subquery, Op, V, true, "TExprEvaluator.EvaluateLeftSubquery");
}

Variant TExprEvaluator::EvaluateRightSubquery(const TOrqExprNode* Subquery, TOrqExprOperator Op,
                                              const Variant& V) {
    // The subquery is the right operand: each row is compared as V Op row.
    return EvaluateSubqueryCompare(Subquery, Op, V, false, "TExprEvaluator.EvaluateRightSubquery");
}

// Compares V with the rows of a subquery by its quantifier. A subquery that cannot be opened gives
// unknown (an empty Variant).
Variant TExprEvaluator::EvaluateSubqueryCompare(const TOrqExprNode* Subquery, TOrqExprOperator Op,
                                                const Variant& V, bool SubqueryLeft, const char* Caller) {
    TCustomExprNodeDataProvider* provider =
        SubqueryProvider(Subquery, "ExprNodeDataProvider is not assigned");
    if (!provider->PrepareAndOpen()) return Variant();
    TDataSet* rows = provider->ProviderDataset();
    // The operand order is kept as written, so (subquery) > 5 tests row > 5 and 5 > (subquery)
    // tests 5 > row.
    auto compare = [&](const Variant& row) {
        return SubqueryLeft ? FOpEvaluator->EvaluateRelopExprAsVar(Op, row, V, FExcludeRelopNulls)
                            : FOpEvaluator->EvaluateRelopExprAsVar(Op, V, row, FExcludeRelopNulls);
    };
    switch (Subquery->ParserToken().CustomOrdinal()) {
        // ANY or SOME: True at the first row whose comparison is True, False otherwise, including
        // for a subquery without rows.
        case osqAnyOrSome:
            for (rows->First(); !rows->Eof(); rows->Next())
                if (TOrqOpEvaluator::IsTrue(compare(FirstValue(rows)))) return Variant(true);
            return Variant(false);
        // ALL: False at the first row whose comparison is not True (an unknown included), True
        // otherwise, including for a subquery without rows.
        case osqAll:
            for (rows->First(); !rows->Eof(); rows->Next())
                if (!TOrqOpEvaluator::IsTrue(compare(FirstValue(rows)))) return Variant(false);
            return Variant(true);
        // Without a quantifier the subquery must give one value: more than one row raises engine
        // error 9650, no row gives unknown, and more than one column raises 9656.
        default: {
            const int count = CountRowsUpToTwo(rows);
            if (count > 1) OrqDatabaseError(9650, Caller, "", nullptr);
            if (count == 0) return Variant();
            if (rows->FieldCount() > 1) OrqDatabaseError(9656, Caller, "", nullptr);
            return compare(FirstValue(rows));
        }
    }
}

// Both operands are single-value subqueries. The left is opened and counted first; if it cannot be
// opened the right is not opened at all.
Variant TExprEvaluator::EvaluateDualSubqueries(const TOrqExprNode* Left, const TOrqExprNode* Right,
                                               TOrqExprOperator Op) {
    static const char* const Caller = "TExprEvaluator.EvaluateDualSubqueries";
    TCustomExprNodeDataProvider* left = SubqueryProvider(Left, "Left ExprNodeDataProvider is not assigned");
    TCustomExprNodeDataProvider* right =
        SubqueryProvider(Right, "Right ExprNodeDataProvider is not assigned");
    if (!left->PrepareAndOpen()) return Variant();
    const int leftCount = CountRowsUpToTwo(left->ProviderDataset());
    if (leftCount > 1) OrqDatabaseError(9650, Caller, "", nullptr);
    if (!right->PrepareAndOpen()) return Variant();
    const int rightCount = CountRowsUpToTwo(right->ProviderDataset());
    if (rightCount > 1) OrqDatabaseError(9650, Caller, "", nullptr);
    // Either side without a row makes the comparison unknown; two rows on either side raise 9650
    // before this point.
    if (leftCount != 1 || rightCount != 1) return Variant();
    return FOpEvaluator->EvaluateRelopExprAsVar(Op, FirstValue(left->ProviderDataset()),
                                                FirstValue(right->ProviderDataset()), FExcludeRelopNulls);
}

// EXISTS is True when the subquery has a row, False when it has none, and unknown when it cannot
// be opened.
Variant TExprEvaluator::EvaluateExists(const TOrqExprNode* Subquery) {
    TCustomExprNodeDataProvider* provider =
        SubqueryProvider(Subquery, "ExprNodeDataProvider is not assigned");
    if (!provider->PrepareAndOpen()) return Variant();
    TDataSet* rows = provider->ProviderDataset();
    rows->First();
    return Variant(!rows->Eof());
}

// A subquery used as a value. Here the column count is checked before the empty case, so a
// subquery of two columns with no row still raises engine error 9656.
Variant TExprEvaluator::EvaluateSubqueryValue(const TOrqExprNode* Subquery) {
    static const char* const Caller = "TExprEvaluator.EvaluateSubqueryValue";
    TCustomExprNodeDataProvider* provider =
        SubqueryProvider(Subquery, "ExprNodeDataProvider is not assigned");
    if (!provider->PrepareAndOpen()) return Variant();
    TDataSet* rows = provider->ProviderDataset();
    const int count = CountRowsUpToTwo(rows);
    if (count > 1) OrqDatabaseError(9650, Caller, "", nullptr);
    if (rows->FieldCount() > 1) OrqDatabaseError(9656, Caller, "", nullptr);
    // No row: the value is absent.
    if (count == 0) return Null();
    // One row of one column: its value.
    return FirstValue(rows);
}

// --- TExprEvaluator: functions ---------------------------------------------------------------

void TExprEvaluator::RefuseFunctionValue(const TOrqExprNode* E, const std::string& Reason) {
    // A value the function cannot take ('abc' cast to an Integer, a SUBSTRING length of 'x').
    OrqDatabaseErrorFmt(9645, "TExprEvaluator.EvaluateNode", "%s: %s", {E->ParserToken().Text(), Reason}, nullptr);
}

// String functions chosen by the function token's ordinal; the operands arrive already evaluated
// from EvaluateNode.
Variant TExprEvaluator::EvaluateStrFunc(TExprEvaluatorNode* N, const Variant& Left, const Variant& Right) {
    switch (N->ExprNode()->ParserToken().CustomOrdinal()) {
        // SUBSTRING: Left is the text, Right the 1-based start and the first argument the length
        // (the whole text when absent). A Null operand gives Null and an empty one an empty
        // Variant.
        case osfSubstring: {
            if (VarIsNull(Left) || VarIsNull(Right)) return Null();
            if (VarIsEmpty(Left) || VarIsEmpty(Right)) return Variant();
            const std::string s = VarToStr(Left);
            int64_t start = Right.AsInteger();
            // A start below 1 counts as 1 without shortening the length: a start of 0 and length 2
            // on 'hello' gives 'he'.
            if (start < 1) start = 1;
            int64_t length = static_cast<int64_t>(s.size());
            if (!N->Args().empty() && N->Args()[0] != nullptr) {
                const Variant lengthValue = EvaluateNode(N->Args()[0]);
                if (VarIsNull(lengthValue)) return Null();
                if (VarIsEmpty(lengthValue)) return Variant();
                length = lengthValue.AsInteger();
            }
            // A start beyond the text or a length of 0 or less gives an empty string. substr stops
            // at the end of the text, so 'hello' from 2 for 3 gives 'ell', and from 4 for 10 gives
            // 'lo'.
            if (start > static_cast<int64_t>(s.size()) || length <= 0) return Variant(std::string());
            return Variant(s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length)));
        }
        // UPPER and LOWER work on the Right operand; Null stays Null.
        case osfUpper:
        case osfLower: {
            if (VarIsNull(Right)) return Null();
            if (VarIsEmpty(Right)) return Variant();
            const std::string s = VarToStr(Right);
            return Variant(N->ExprNode()->ParserToken().CustomOrdinal() == osfUpper ? AnsiUpperCase(s)
                                                                                    : AnsiLowerCase(s));
        }
        // TRIM: Right holds the characters to trim, of which only the first is used; a Null Right
        // means a space, and an empty one gives an empty result. An unknown text gives an empty
        // string, not Null.
        case osfTrim:
        case osfTrimLeading:
        case osfTrimTrailing:
        case osfTrimBoth: {
            const int kind = N->ExprNode()->ParserToken().CustomOrdinal();
            char trimChar = ' ';
            if (!VarIsNull(Right)) {
                const std::string chars = VarToStr(Right);
                if (chars.empty()) return Variant(std::string());
                trimChar = chars[0];
            }
            if (IsUnknown(Left)) return Variant(std::string());
            std::string s = VarToStr(Left);
            // LEADING trims only the front, TRAILING only the back, plain TRIM and BOTH both ends:
            // TRIM(LEADING 'x' FROM 'xxaxx') gives 'axx'.
            if (kind != osfTrimTrailing) {
                std::size_t first = 0;
                while (first < s.size() && s[first] == trimChar) ++first;
                s.erase(0, first);
            }
            if (kind != osfTrimLeading) {
                std::size_t last = s.size();
                while (last > 0 && s[last - 1] == trimChar) --last;
                s.erase(last);
            }
            return Variant(std::move(s));
        }
        // Any other string function ordinal gives Null.
        default:
            return Null();
    }
}

// CAST: an unknown value is returned unchanged; other values convert to the node's data type.
Variant TExprEvaluator::EvaluateCastExpr(const TOrqExprNode* E, const Variant& V) {
    if (IsUnknown(V)) return V;
    switch (E->DataType()) {
        case ftString:
        case ftWideString: {
            std::string s = VarToStr(V);
            // A String target with a size of 0 or more cuts the text to that size: 'abcdef' as a
            // size of 3 gives 'abc'.
            if (E->DataSize() >= 0 && static_cast<int>(s.size()) > E->DataSize())
                s.resize(static_cast<std::size_t>(E->DataSize()));
            return Variant(std::move(s));
        }
        case ftSmallint:
            return VarAsType(V, varSmallint);
        case ftInteger:
            return VarAsType(V, varInteger);
        case ftBoolean:
            return VarAsType(V, varBoolean);
        case ftFloat:
            return VarAsType(V, varDouble);
        case ftCurrency:
            return VarAsType(V, varCurrency);
        case ftDate:
            // DATE keeps the whole days of the date-time value and drops the time of day.
            return VarFromDateTime(std::trunc(V.AsDateTime()));
        case ftTime: {
            const TDateTime value = V.AsDateTime();
            // TIME keeps the fraction of the day; fabs makes it positive for values before day 0:
            // -1.25 gives 0.25.
            return VarFromDateTime(std::fabs(value - std::trunc(value)));
        }
        case ftDateTime:
        case ftTimeStamp:
            return VarAsType(V, varDate);
        case ftMemo:
        case ftFmtMemo:
            return Variant(VarToStr(V));
        default:
            // Any other target type raises engine error 10000 with the type's name.
            OrqDatabaseError(10000, "TExprEvaluator.EvaluateCastExpr", FieldTypeName(E->DataType()), nullptr);
    }
}

// EXTRACT: year, month, day, hour and minute come back as small integers, and SECOND as a Double
// with the milliseconds: 12 s 500 ms gives 12.5.
Variant TExprEvaluator::EvaluateExtractExpr(const TOrqExprNode* E, const Variant& V) {
    if (IsUnknown(V)) return V;
    const int part = E->ParserToken().CustomOrdinal();
    const TDateTime value = V.AsDateTime();
    int year, month, day, hour, minute, second, msec;
    switch (part) {
        case ostYear:
        case ostMonth:
        case ostDay:
            DecodeDate(value, year, month, day);
            return Variant(static_cast<short>(part == ostYear ? year : part == ostMonth ? month : day));
        case ostHour:
        case ostMinute:
            DecodeTime(value, hour, minute, second, msec);
            return Variant(static_cast<short>(part == ostHour ? hour : minute));
        case ostSecond:
            DecodeTime(value, hour, minute, second, msec);
            return Variant(second + msec / 1000.0);
        default:
            // Any other part raises engine error 10000 with the invalid-field text.
            OrqDatabaseError(10000, "TExprEvaluator.EvaluateExtractExpr", SorqInvalidFieldinEXTRACTExpr,
                             nullptr);
    }
}

// --- TExprResultListGenerator ----------------------------------------------------------------

void TExprResultListGenerator::PrepareEvaluator(TExprEvaluator& Evaluator, TOrqExprDataProvider* Provider,
                                                const TOrqExprNode* Root, bool ExcludeRelopNulls) {
    // The string comparison of the row source is required even when the condition compares no
    // texts; without it, engine error 10065 is raised.
    if (Provider->DBStringCompare() == nullptr)
        OrqDatabaseError(10065, "TExprResultListGenerator.CreateResultList", "", nullptr);
    Evaluator.SetDBStringCompare(Provider->DBStringCompare());
    Evaluator.SetExcludeRelopNulls(ExcludeRelopNulls);
    // Only the answer counts: no node keeps its value, so none is reset between records.
    Evaluator.SetKeepNodeResults(false);
    // Without a root the evaluator stays empty; the callers handle a null Root themselves.
    if (Root != nullptr) Evaluator.Prepare(Provider, Root);
}

// A condition decided on the bytes of the record a storage-order walk read: an AND of
// comparisons of a number or String field of the walking row source with a constant, each
// decided as EvaluateNumberRelop or EvaluateTextRelop decides it, without a call per value. A
// record with a Null among those fields goes to the evaluator, whose rules for unknowns apply.
class TRecordCondition {
public:
    // False when Evaluator's condition is no such AND over fields of Provider's record.
    bool Compile(TExprEvaluator& Evaluator, TOrqExprDataProvider& Provider) {
        // The comparison function is the one PrepareEvaluator gave the evaluator, so texts are
        // decided with the same collation on both roads.
        FCompare = Evaluator.DBStringCompare();
        FTests.clear();
        // The whole condition must compile; a single part that is not an accepted comparison
        // leaves Compile false and every record to the evaluator.
        return Evaluator.Root() != nullptr && Add(Evaluator.Root(), Provider);
    }

    // 1 when the condition holds for Record, 0 when it does not, -1 when a field is Null.
    int Test(const uint8_t* Record) const {
        bool holds = true;
        for (const TTest& test : FTests) {
            const TInternalFieldItem& field = *test.Field;
            // A Null in any tested field stops the test with -1, even after an earlier test
            // failed, so the evaluator's rules for unknowns decide that record.
            if (Record[field.NullFlagOffset()] == C_FIELDISNULL) return -1;
            // Once a test failed the verdict is 0 unless a later field is Null: only the null
            // flags of the rest are looked at.
            if (!holds) continue;
            const uint8_t* data = Record + field.DataOffset();
            if (test.Text) {
                const char* text = reinterpret_cast<const char*>(data);
                // A text may fill its field with no terminator, so its length is bounded by the
                // field's size.
                const int length = int(strnlen(text, size_t(field.FieldSize())));
                const std::string& constant = test.Constant;
                // The order of the operands is kept as written, as in EvaluateTextRelop.
                const int c = test.FieldLeft ? FCompare(text, constant.data(), length, int(constant.size()), false, false)
                                             : FCompare(constant.data(), text, int(constant.size()), length, false, false);
                holds = holds && CompareHolds(test.Op, c);
            } else {
                // The plan has already mirrored the operator, so the field's number is always the
                // left operand here.
                holds = holds && NumberHolds(test.Op, NumberAt(field.DataType(), data), test.Number);
            }
        }
        return holds ? 1 : 0;
    }

private:
    struct TTest {
        const TInternalFieldItem* Field;  // the field's place in the record
        TOrqExprOperator Op;              // numbers: with the field on the left
        bool Text;
        bool FieldLeft;                   // texts: the field is the left operand
        double Number;
        std::string Constant;
    };

    // The number types GetFieldNumber reads.
    static bool IsNumberField(TFieldType Type) {
        // The number types that TRecordCondition can read from a record's bytes.
        return Type == ftSmallint || Type == ftWord || Type == ftInteger || Type == ftAutoInc || Type == ftFloat ||
               Type == ftCurrency;
    }
    // The 16-bit and 32-bit types are read with the record's byte order functions; the default
    // (Float and Currency) copies the field's 8 bytes into a double with memcpy.
    static double NumberAt(TFieldType Type, const uint8_t* Data) {
        switch (Type) {
            case ftSmallint:
                return int16_t(Load16(Data));
            case ftWord:
                return Load16(Data);
            case ftInteger:
            case ftAutoInc:
                return int32_t(Load32(Data));
            default: {
                double value;
                std::memcpy(&value, Data, sizeof value);
                return value;
            }
        }
    }

    // Adds one test per comparison of a condition made only of ANDs. Example: a > 5 AND name = 'X'
    // gives a number test and a text test; an OR, a function or a missing operand makes the whole
    // condition refused.
    bool Add(TExprEvaluatorNode* N, TOrqExprDataProvider& Provider) {
        const TOrqExprNode* E = N->ExprNode();
        if (N->Left() == nullptr || N->Right() == nullptr) return false;
        if (E->Kind() == enkLogicalOperator && E->Operator() == oeoAND)
            return Add(N->Left(), Provider) && Add(N->Right(), Provider);
        if (E->Kind() != enkRelOperator) return false;
        TNumberComparisonPlan& plan = N->NumberPlan();
        // The number plan is worked out here only when the evaluator has not done so yet; a ready
        // plan makes a number test, otherwise the node must be a text comparison.
        if (plan.State == TNumberComparisonPlan::ncUnknown) TExprEvaluator::PlanNumberRelop(N);
        TTest test{};
        const TExprEvaluatorNode* fieldNode = nullptr;
        if (plan.State == TNumberComparisonPlan::ncReady) {
            fieldNode = plan.Field;
            test.Op = plan.Op;
            test.Number = plan.Constant;
        } else {
            TExprEvaluatorNode* field = nullptr;
            const TOrqExprNode* constant = nullptr;
            if (!TextComparison(N, FCompare, field, constant, test.FieldLeft)) return false;
            fieldNode = field;
            test.Text = true;
            test.Op = E->Operator();
            test.Constant = constant->Data().AsString();
        }
        // A field of another row source (a joined table, for instance) cannot be read from this
        // record's bytes.
        if (fieldNode->DataProvider() != &Provider) return false;
        test.Field = Provider.RecordField(fieldNode->FieldRef()->FieldNo());
        // The record field must exist and fit the test: a String field for text, a type
        // IsNumberField accepts for numbers.
        if (test.Field == nullptr || (test.Text ? test.Field->DataType() != ftString : !IsNumberField(test.Field->DataType())))
            return false;
        FTests.push_back(std::move(test));
        return true;
    }

    TDBStringCompareFunction FCompare = nullptr;
    std::vector<TTest> FTests;
};

// Keeps the source records (both list values) for which Root is True, in source order; a null Root
// keeps them all.
void TExprResultListGenerator::CreateResultList(TOrqExprDataProvider* Provider, const TOrqExprNode* Root,
                                                const TCompoundList& SourceList, TCompoundList& ResultList,
                                                bool ExcludeRelopNulls) {
    TExprEvaluator evaluator;
    PrepareEvaluator(evaluator, Provider, Root, ExcludeRelopNulls);
    // The result may be the source list itself.
    TCompoundList copy;
    const TCompoundList* list = &SourceList;
    // ResultList is cleared before filling, so when it is the source list itself the source is
    // copied first and read from the copy.
    if (&ResultList == &SourceList) {
        copy = SourceList;
        list = &copy;
    }
    const TCompoundList& source = *list;
    ResultList.Clear();
    if (Root == nullptr) {
        ResultList = source;
        return;
    }
    // Decided on the record's bytes where the condition allows, as in the storage walk.
    TRecordCondition condition;
    // Compiled once for the whole list; when it fails every record goes through the evaluator.
    const bool onRecord = condition.Compile(evaluator, *Provider);
    for (int i = 0; i < source.Count(); ++i) {
        const auto at = static_cast<std::size_t>(i);
        // A record the source cannot move to (gone since the list was made) is not a result.
        if (!Provider->MoveToRecord(source.List1()[at])) continue;
        const uint8_t* record = onRecord ? Provider->StorageWalkRecord() : nullptr;
        const int verdict = record ? condition.Test(record) : -1;
        // A verdict of 1 passes without evaluation and 0 fails without it; -1 (a Null field or no
        // compiled condition) leaves the record to the evaluator.
        if (verdict > 0 || (verdict < 0 && evaluator.Evaluate())) {
            ResultList.Add(source.List1()[at], source.List2()[at]);
            // The provider is told of every match, in list order.
            Provider->StorageWalkMatch(source.List1()[at]);
        }
    }
}

namespace {

// Calls Match(address) for every record of Provider's storage walk for which Root is True (every
// record when Root is null), while it is the current row.
template <class F>
void WalkStorageMatches(TExprEvaluator& Evaluator, TOrqExprDataProvider* Provider, const TOrqExprNode* Root, F&& Match) {
    // Without a Root every walked record matches, and no condition is compiled.
    TRecordCondition condition;
    const bool onRecord = Root != nullptr && condition.Compile(Evaluator, *Provider);
    uint32_t address = 0;
    // The walk gives each record's address and makes the record current, so the evaluator and
    // StorageWalkRecord read the same record.
    while (Provider->NextInStorageWalk(address)) {
        bool passed = Root == nullptr;
        if (!passed) {
            const uint8_t* record = onRecord ? Provider->StorageWalkRecord() : nullptr;
            const int verdict = record ? condition.Test(record) : -1;
            passed = verdict > 0 || (verdict < 0 && Evaluator.Evaluate());
        }
        if (passed) Match(address);
    }
}

}  // namespace

// Same filter as CreateResultList, but over the source's storage walk, in the order of that walk;
// each result's second list value is 0.
void TExprResultListGenerator::CreateResultListInStorageOrder(TOrqExprDataProvider* Provider, const TOrqExprNode* Root,
                                                              TCompoundList& ResultList, bool ExcludeRelopNulls) {
    TExprEvaluator evaluator;
    PrepareEvaluator(evaluator, Provider, Root, ExcludeRelopNulls);
    ResultList.Clear();
    // Reserves the room the source reports for its matches before walking.
    ResultList.Reserve(int(Provider->StorageWalkMatchRoom()));
    WalkStorageMatches(evaluator, Provider, Root, [&](uint32_t Address) {
        ResultList.Add(Address, 0);
        Provider->StorageWalkMatch(Address);
    });
}

// Calls Visit with each matching record's address and its bytes as the walk read them (null where
// the source gives none), without building a list.
void TExprResultListGenerator::VisitStorageWalkMatches(TOrqExprDataProvider* Provider, const TOrqExprNode* Root,
                                                       bool ExcludeRelopNulls,
                                                       const std::function<void(uint32_t, const uint8_t*)>& Visit) {
    TExprEvaluator evaluator;
    PrepareEvaluator(evaluator, Provider, Root, ExcludeRelopNulls);
    WalkStorageMatches(evaluator, Provider, Root,
                       [&](uint32_t Address) { Visit(Address, Provider->StorageWalkRecord()); });
}

}  // namespace ostra
