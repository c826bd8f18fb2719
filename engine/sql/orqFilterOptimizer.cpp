// orqFilterOptimizer: simplification, the optimizer tree, index range scans and list combination.
#include "engine/sql/orqFilterOptimizer.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "engine/storage/orqBTree.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqIndexDefs.h"
#include "host/Collation.h"
#include "host/DateTime.h"
#include "host/Exceptions.h"
#include "host/StringList.h"

namespace ostra {

namespace {

bool IsStringField(TFieldType T) { return T == ftString || T == ftWideString || T == ftFixedChar; }

bool IsConst(const TOrqExprNode* N) { return N != nullptr && N->Kind() == enkConst; }
bool IsField(const TOrqExprNode* N) { return N != nullptr && N->Kind() == enkField; }


bool IsOrderingOp(TOrqExprOperator Op, bool Greater) {
    return Greater ? (Op == oeoGT || Op == oeoGE) : (Op == oeoLT || Op == oeoLE);
}

// A comparison of a field (left) with a constant (right), neither with operands of its own.
bool IsLeafRelopNode(const TOrqExprNode* N) {
    return N != nullptr && N->Kind() == enkRelOperator && IsField(N->Left()) && IsConst(N->Right()) &&
           N->Left()->Left() == nullptr && N->Left()->Right() == nullptr && N->Right()->Left() == nullptr &&
           N->Right()->Right() == nullptr;
}

std::string QualifiedFieldName(const TOrqExprNode* Field) {
    std::string s = Field->TokenArgs().empty() ? "" : Field->TokenArgs()[0]->Text() + ".";
    return s + VarToStr(Field->Data());
}

// The fixed text a LIKE node's pattern starts with (escaped wildcards taken literally), when
// the pattern is a text constant and the escape, if any, is a constant of one character;
// otherwise false.
bool LikeNodePrefix(const TOrqExprNode* Like, std::string& Prefix) {
    const TOrqExprNode* pattern = Like->Right();
    if (pattern == nullptr || !IsConst(pattern) || VarType(pattern->Data()) != varString) return false;
    char escape = '\0';
    if (!Like->Args().empty()) {
        const TOrqExprNode* e = Like->Args()[0];
        if (!IsConst(e) || VarIsNull(e->Data()) || !IsLikeEscapeText(e->Data())) return false;
        escape = VarToStr(e->Data())[0];
    }
    Prefix = LikePatternPrefix(pattern->Data().AsString(), escape);
    return true;
}

// Children before parents, each node once, without recursion (trees may be very deep).
std::vector<TOrqExprNode*> PostOrder(TOrqExprNode* Root) {
    std::vector<TOrqExprNode*> order;
    std::unordered_set<const TOrqExprNode*> seen;
    std::vector<std::pair<TOrqExprNode*, bool>> stack;
    if (Root != nullptr) stack.emplace_back(Root, false);
    while (!stack.empty()) {
        auto [node, expanded] = stack.back();
        stack.pop_back();
        if (expanded) {
            order.push_back(node);
            continue;
        }
        if (!seen.insert(node).second) continue;
        stack.emplace_back(node, true);
        if (node->Right() != nullptr) stack.emplace_back(node->Right(), false);
        if (node->Left() != nullptr) stack.emplace_back(node->Left(), false);
        for (TOrqExprNode* a : node->Args())
            if (a != nullptr) stack.emplace_back(a, false);
    }
    return order;
}

// Chains of one operator longer than this are rebalanced.
constexpr size_t C_REBALANCECHAIN = 16;

// Rebuilds a long left- or right-leaning chain of AND (or OR) nodes as a balanced tree of the
// same nodes; three-valued AND and OR are associative and commutative, so the value stays.
// Adds the chain's nodes to Done.
void RebalanceChain(TOrqExprNode* Top, std::unordered_set<const TOrqExprNode*>& Done) {
    const TOrqExprOperator op = Top->Operator();
    const TOrqSQLToken token = Top->ParserToken().Token();
    auto inChain = [&](const TOrqExprNode* N) {
        return N != nullptr && N->Kind() == enkLogicalOperator && N->Operator() == op &&
               N->ParserToken().Token() == token && N->Left() != nullptr && N->Right() != nullptr;
    };
    std::vector<TOrqExprNode*> joints, operands, stack{Top};
    while (!stack.empty()) {
        TOrqExprNode* n = stack.back();
        stack.pop_back();
        if (inChain(n)) {
            joints.push_back(n);
            Done.insert(n);
            stack.push_back(n->Right());
            stack.push_back(n->Left());
        } else {
            operands.push_back(n);
        }
    }
    if (operands.size() <= C_REBALANCECHAIN) return;
    // joints[0] is Top and stays the root; the others are handed out as inner joints.
    size_t nextJoint = 1;
    auto build = [&](auto&& self, size_t From, size_t To, TOrqExprNode* Joint) -> TOrqExprNode* {
        if (To - From == 1) return operands[From];
        TOrqExprNode* j = Joint != nullptr ? Joint : joints[nextJoint++];
        const size_t mid = From + (To - From) / 2;
        j->SetLeft(self(self, From, mid, nullptr));
        j->SetRight(self(self, mid, To, nullptr));
        return j;
    };
    build(build, 0, operands.size(), Top);
}

bool VariantIsNumberLike(const Variant& V) {
    const TVarType t = VarType(V) & varTypeMask;
    return t == varSmallint || t == varInteger || t == varSingle || t == varDouble || t == varCurrency ||
           t == varDate || t == varShortInt || t == varByte || t == varWord || t == varLongWord || t == varInt64;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TIndexDataInterface

TIndexDataInterface::TIndexDataInterface(const std::string& IndexName, TBTree* BTree)
    : FIndexName(IndexName), FBTree(BTree) {}

TFieldType TIndexDataInterface::KeyType() const { return FBTree->KeyFields().GetIndex(0)->DataType(); }

bool TIndexDataInterface::Descending() const { return FBTree->KeyFields().GetIndex(0)->Descending(); }

TIndexSearchType TIndexDataInterface::MapRelOpToSearchType(TOrqExprOperator Operator, bool Descending) {
    TIndexSearchType s;
    switch (Operator) {
        case oeoNOTBLANK:
        case oeoGT:
            s = stGT;
            break;
        case oeoLT:
            s = stLT;
            break;
        case oeoGE:
            s = stGE;
            break;
        case oeoISBLANK:
        case oeoEQ:
        case oeoNE:
        case oeoLE:
        case oeoLIKE:
        case oeoIN:
            s = stLE;
            break;
        default:
            OrqDatabaseError(8581, "TIndexDataInterface.MapRelOpToSearchType", "Unexpected seek type in Internal Find",
                             nullptr);
    }
    if (Descending && Operator != oeoEQ && Operator != oeoNE && Operator != oeoIN) {
        switch (s) {
            case stLT: s = stGT; break;
            case stGT: s = stLT; break;
            case stLE: s = stGE; break;
            case stGE: s = stLE; break;
            default: break;
        }
    }
    return s;
}

bool TIndexDataInterface::CanHoldValue(const Variant& Value) const {
    const TVarType kind = VarType(Value);
    if (kind == varNull || kind == varEmpty) return false;
    const TKeyFieldItem& field = *FBTree->KeyFields().GetIndex(0);
    // The common case of a statement's integer parameter against a 32-bit key: always held.
    if (kind == varInteger && (field.DataType() == ftInteger || field.DataType() == ftAutoInc)) return true;
    const bool isString = kind == varString;
    switch (field.DataType()) {
        case ftString:
            return isString && static_cast<int>(Value.AsString().size()) <= field.FieldSize();
        case ftSmallint:
        case ftWord:
        case ftInteger:
        case ftAutoInc: {
            if (!VariantIsNumberLike(Value)) return false;
            const double d = Value.AsDouble();
            double low = 0, high = 0;
            IntegerTypeRange(field.DataType(), low, high);
            return std::floor(d) == d && d >= low && d <= high;
        }
        case ftFloat:
        case ftDate:
        case ftTime:
        case ftDateTime:
            return VariantIsNumberLike(Value) && !std::isnan(Value.AsDouble());
        case ftBoolean:
            return VarType(Value) == varBoolean;
        default:
            // Wide strings, currency and BCD keys are compared by rows only.
            return false;
    }
}

bool TIndexDataInterface::IsNumberOutsideKey(const Variant& Value) const {
    double low = 0, high = 0;
    return IntegerTypeRange(KeyType(), low, high) && VariantIsNumberLike(Value) && !std::isnan(Value.AsDouble()) &&
           !CanHoldValue(Value);
}

bool TIndexDataInterface::CanCompareValue(const Variant& Value) const {
    return CanHoldValue(Value) || IsNumberOutsideKey(Value);
}

TIndexDataInterface::TWholeNumberCase TIndexDataInterface::WholeNumberBound(TOrqExprOperator& Operator, double Number,
                                                                            Variant& Bound) const {
    double low = 0, high = 0;
    IntegerTypeRange(KeyType(), low, high);
    // The key's own kind of value, so that the bound is one the key holds.
    auto keyValue = [&](double D) { return KeyType() == ftBoolean ? Variant(D != 0) : Variant(int(D)); };
    const bool whole = std::floor(Number) == Number;
    switch (Operator) {
        case oeoLT:
        case oeoLE: {
            // The greatest whole number that satisfies the comparison.
            const double top = Operator == oeoLT && whole ? Number - 1 : std::floor(Number);
            if (top >= high) return wnAll;
            if (top < low) return wnNone;
            Operator = oeoLE;
            Bound = keyValue(top);
            return wnBound;
        }
        case oeoGT:
        case oeoGE: {
            // The least whole number that satisfies the comparison.
            const double bottom = Operator == oeoGT && whole ? Number + 1 : std::ceil(Number);
            if (bottom <= low) return wnAll;
            if (bottom > high) return wnNone;
            Operator = oeoGE;
            Bound = keyValue(bottom);
            return wnBound;
        }
        default: {
            // =, IN and <>: a key equals only a whole number within its range.
            const bool held = whole && Number >= low && Number <= high;
            if (held) Bound = keyValue(Number);
            if (Operator == oeoNE) return held ? wnBound : wnAll;
            return held ? wnBound : wnNone;
        }
    }
}

std::string TIndexDataInterface::PrefixUpperBound(const std::string& Prefix) const {
    const TKeyFieldItem& field = *FBTree->KeyFields().GetIndex(0);
    TDBStringCompareFunction compare = FBTree->DBStringCompare();
    // The greatest single character in this collation; every text that starts with Prefix
    // sorts at or below Prefix followed by that character up to the field's size.
    char top = '\x01';
    for (int c = 2; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        if (compare(&ch, &top, 1, 1, field.CaseInsensitive(), false) > 0) top = ch;
    }
    std::string bound = Prefix;
    if (static_cast<int>(bound.size()) < field.FieldSize()) bound.append(size_t(field.FieldSize()) - bound.size(), top);
    return bound;
}

void TIndexDataInterface::ListRange(const TBound& Low, const TBound& High, bool ExcludeNulls, TCompoundList& List) {
    TBTree& tree = *FBTree;
    const int count = tree.KeyFields().Count();
    // In key order: the start of the run and its end.
    TBound start = Low, end = High;
    if (Descending()) std::swap(start, end);
    const TBound nullEdge{true, Null(), false};
    if (ExcludeNulls && !Low.Has) (Descending() ? end : start) = nullEdge;

    // A bound compares the first key field only (a search settles on the edge of the run of
    // equal values); no bound starts before every key.
    TSearchModifier firstField;
    firstField.SetLimitedSearch(true);
    firstField.SetIncludedKeyFieldCount(1);
    auto search = [&](const TBound& B, bool AtStart) {
        if (!B.Has) {
            TKeyMarkerList markers(size_t(count), AtStart ? fcForceBOF : fcForceEOF);
            tree.ConstructKeyBufFromVariants(Null(), &markers);
            return tree.IndexSearch(AtStart ? stGE : stLE, nullptr) == 0;
        }
        tree.ConstructKeyBufFromVariants(B.Value, nullptr);
        const TIndexSearchType type = AtStart ? (B.Inclusive ? stGE : stGT) : (B.Inclusive ? stLE : stLT);
        return tree.IndexSearch(type, &firstField) == 0;
    };

    uint32_t stopAddress = 0;
    int endNumber = 0;
    std::vector<uint8_t> endEntry;
    if (end.Has) {
        if (!search(end, false)) return;
        const uint8_t* entry = tree.GetCurrentKeyBuf();
        endEntry.assign(entry, entry + tree.MaximumKeySize());
        stopAddress = tree.GetRecAddr();
        if (FCount != nullptr) endNumber = tree.GetRecordNo();
    }
    if (!search(start, true)) return;
    if (end.Has && tree.CompareKeys(0, nullptr, nullptr, tree.GetCurrentKeyBuf(), endEntry.data()) > 0) return;
    if (FCount != nullptr) {
        // The entries from the start through the end (or the last entry), by their numbers.
        *FCount += int64_t(end.Has ? endNumber : tree.GetRecordCount(false)) - tree.GetRecordNo() + 1;
        return;
    }
    bool flag = false;
    tree.ListMatchingRecords(nullptr, 0, stopAddress, stGE, true, List, flag);
}

void TIndexDataInterface::ListEqual(const Variant& Value, TCompoundList& List) {
    TBTree& tree = *FBTree;
    TSearchModifier firstField;
    firstField.SetLimitedSearch(true);
    firstField.SetIncludedKeyFieldCount(1);
    tree.ConstructKeyBufFromVariants(Value, nullptr);
    // The first key whose first field is not below Value starts the run, when it is equal.
    if (tree.IndexSearch(stGE, &firstField) != 0) return;
    if (tree.CompareKeys(1, nullptr, nullptr, tree.SearchKey(), tree.GetCurrentKeyBuf()) != 0) return;
    // A key of one field has no hidden logical record number after it: the index is unique (or
    // primary), and the run is the key found (a primary-key equality).
    if (tree.KeyFields().Count() == 1) {
        if (FCount != nullptr)
            ++*FCount;
        else
            List.Add(tree.GetRecAddr(), FUnnumbered ? 0 : tree.GetRecordNo());
        return;
    }
    if (FCount != nullptr) {
        // The run ends at the last key whose first field is not above Value.
        const int first = tree.GetRecordNo();
        tree.ConstructKeyBufFromVariants(Value, nullptr);
        if (tree.IndexSearch(stLE, &firstField) == 0) *FCount += int64_t(tree.GetRecordNo()) - first + 1;
        return;
    }
    bool flag = false;
    tree.ListMatchingRecords(nullptr, 1, 0, stEQ, true, List, flag, !FUnnumbered);
}

uint32_t TIndexDataInterface::FindUniqueKey(const Variant& Value) {
    return FBTree->FindKeyAddress(Value);
}

void TIndexDataInterface::GetRecordList(TOrqExprOperator Operator, const Variant& Value, TCompoundList& List,
                                        bool Partial) {
    const bool excludeNulls = FExcludeRelopNulls;
    const bool stringKey = IsStringField(KeyType());
    auto bound = [](const Variant& V, bool Inclusive) { return TBound{true, V, Inclusive}; };
    const TBound none;
    if (Operator == oeoLIKE) {
        const std::string prefix = Value.AsString();
        ListRange(bound(prefix, true), bound(PrefixUpperBound(prefix), true), true, List);
        return;
    }
    const bool prefixRange = Partial && stringKey && VarType(Value) == varString;
    if (Operator != oeoISBLANK && Operator != oeoNOTBLANK && IsNumberOutsideKey(Value)) {
        // A fraction or a number beyond the key's range: the same comparison with the whole
        // number next to it, or every key value, or none. A null is below every value for <, <=
        // and <> (unless nulls are excluded), as above.
        const bool nullsBelow = Operator == oeoLT || Operator == oeoLE || Operator == oeoNE;
        TOrqExprOperator op = Operator;
        Variant held;
        switch (WholeNumberBound(op, Value.AsDouble(), held)) {
            case wnBound:
                GetRecordList(op, held, List, false);
                break;
            case wnAll:
                ListRange(none, none, !nullsBelow || excludeNulls, List);
                break;
            case wnNone:
                if (nullsBelow && !excludeNulls) ListRange(bound(Null(), true), bound(Null(), true), false, List);
                break;
        }
        return;
    }
    switch (Operator) {
        case oeoISBLANK:
            ListRange(bound(Null(), true), bound(Null(), true), false, List);
            break;
        case oeoNOTBLANK:
            ListRange(none, none, true, List);
            break;
        case oeoEQ:
        case oeoIN:
            if (prefixRange)
                ListRange(bound(Value, true), bound(PrefixUpperBound(Value.AsString()), true), true, List);
            else
                ListEqual(Value, List);
            break;
        case oeoNE:
            // Both sides of the equal run; a null is below every value unless nulls are excluded.
            ListRange(none, bound(Value, false), excludeNulls, List);
            ListRange(bound(Value, false), none, true, List);
            break;
        case oeoGT:
            ListRange(bound(Value, prefixRange), none, true, List);
            break;
        case oeoGE:
            ListRange(bound(Value, true), none, true, List);
            break;
        case oeoLT:
            if (prefixRange)
                ListRange(none, bound(PrefixUpperBound(Value.AsString()), true), excludeNulls, List);
            else
                ListRange(none, bound(Value, false), excludeNulls, List);
            break;
        case oeoLE:
            if (prefixRange)
                ListRange(none, bound(PrefixUpperBound(Value.AsString()), true), excludeNulls, List);
            else
                ListRange(none, bound(Value, true), excludeNulls, List);
            break;
        default:
            MapRelOpToSearchType(Operator, false);  // raises for operators without a range
    }
}

void TIndexDataInterface::GetBetweenRecordList(TOrqExprOperator Operator, const Variant& Low, TCompoundList& List,
                                               const Variant& High) {
    (void)Operator;
    TBound low{true, Low, true}, high{true, High, true};
    // A fraction or a number beyond the key's range stands for the whole number next to it
    // within the range, or for no bound at all, or for an empty range.
    for (auto [end, op] : {std::pair{&low, oeoGE}, std::pair{&high, oeoLE}}) {
        if (!IsNumberOutsideKey(end->Value)) continue;
        Variant held;
        switch (WholeNumberBound(op, end->Value.AsDouble(), held)) {
            case wnBound:
                end->Value = held;
                break;
            case wnAll:
                *end = TBound{};
                break;
            case wnNone:
                return;
        }
    }
    ListRange(low, high, true, List);
}

// ---------------------------------------------------------------------------------------------
// TIndexQueryMgr

TIndexQueryItem& TIndexQueryMgr::Add(const std::string& IndexName, TBTree* BTree) {
    auto item = std::make_unique<TIndexQueryItem>();
    item->KeyFields = &BTree->KeyFields();
    item->IndexName = IndexName;
    item->IndexInterface = std::make_unique<TIndexDataInterface>(IndexName, BTree);
    item->IndexInterface->SetItemIndex(Count());
    FItems.push_back(std::move(item));
    return *FItems.back();
}

TIndexQueryItem* TIndexQueryMgr::FindIndexForFields(const std::vector<std::string>& Names, bool CaseInsensitive) {
    for (auto& item : FItems) {
        const TKeyFields& keys = *item->KeyFields;
        if (keys.Count() < static_cast<int>(Names.size())) continue;
        bool match = true;
        for (size_t i = 0; i < Names.size() && match; ++i) {
            const TKeyFieldItem* key = keys.GetIndex(static_cast<int>(i));
            // Whole names: "Name" does not match the key field "FirstName".
            match = key->PhysicalFieldNo() >= 0 && AnsiSameText(key->FieldName(), Names[i]) &&
                    (!IsStringField(key->DataType()) || key->CaseInsensitive() == CaseInsensitive);
        }
        if (match) return item.get();
    }
    return nullptr;
}

void TIndexQueryMgr::SetExcludeRelopNulls(bool Value) {
    for (auto& item : FItems) item->IndexInterface->SetExcludeRelopNulls(Value);
}

// ---------------------------------------------------------------------------------------------
// TExprOptimizerMgr: simplification

TExprOptimizerMgr::TExprOptimizerMgr() = default;
TExprOptimizerMgr::~TExprOptimizerMgr() = default;

void TExprOptimizerMgr::OptimizeExprTree(TOrqExprNode* Root) {
    for (TOrqExprNode* node : PostOrder(Root)) OptimizeExprNode(node, 0);
    // Long AND and OR chains become balanced trees, so that no later walk goes deep. Parents
    // come first, and each chain is handled once from its top.
    std::vector<TOrqExprNode*> nodes = PostOrder(Root);
    std::unordered_set<const TOrqExprNode*> done;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        TOrqExprNode* node = *it;
        if (node->Kind() == enkLogicalOperator && (node->Operator() == oeoAND || node->Operator() == oeoOR) &&
            done.count(node) == 0)
            RebalanceChain(node, done);
    }
}

void TExprOptimizerMgr::OptimizeExprNode(TOrqExprNode* Node, int) {
    TOrqExprNode* left = Node->Left();
    TOrqExprNode* right = Node->Right();
    auto becomeConst = [&](const Variant& V, TFieldType T) {
        Node->SetKind(enkConst);
        Node->SetOperator(oeoCONST2);
        Node->SetDataType(T);
        Node->SetData(V);
        Node->SetLeft(nullptr);
        Node->SetRight(nullptr);
    };
    if (left != nullptr && right != nullptr) {
        if (Node->Kind() == enkArithOperator && IsConst(left) && IsConst(right)) {
            // A failing operation (a zero divisor) is left to the row evaluation, which reports
            // it as it would without simplification.
            try {
                const Variant v = FOpEvaluator.EvaluateArithExprValues(Node->Operator(), left->Data(), right->Data());
                becomeConst(v, left->DataType());
            } catch (const Exception&) {
            }
            return;
        }
        // Two texts compare by the table's collation, so only the rows fold them.
        if (Node->Kind() == enkRelOperator && IsConst(left) && IsConst(right) && !IsStringField(left->DataType()) &&
            !IsStringField(right->DataType()) && left->PartialLength() <= 0 && right->PartialLength() <= 0) {
            becomeConst(FOpEvaluator.EvaluateRelopExprAsVar(Node->Operator(), left->Data(), right->Data(),
                                                            FExcludeRelopNulls),
                        ftBoolean);
            return;
        }
        if (Node->Kind() == enkLogicalOperator) CheckForRedundantNodes(Node);
        return;
    }
    if (left != nullptr || right != nullptr || Node->Kind() != enkConst) return;
    const TFieldType type = Node->DataType();
    if (Node->Operator() == oeoFUNC2) {
        switch (Node->ParserToken().Token()) {
            case ostCurrentDate:
                Node->SetData(VarFromDateTime(Date()));
                break;
            case ostCurrentTime:
                Node->SetData(VarFromDateTime(Time()));
                break;
            case ostCurrentTimestamp:
                Node->SetData(VarFromDateTime(Now()));
                break;
            default:
                break;
        }
        return;
    }
    if ((type == ftDate || type == ftTime || type == ftDateTime) && VarType(Node->Data()) == varString) {
        const std::string text = Node->Data().AsString();
        if (text.empty())
            Node->SetData(Null());
        else
            Node->SetData(VarFromDateTime(type == ftDate   ? StrToDate(text)
                                          : type == ftTime ? StrToTime(text)
                                                           : StrToDateTime(text)));
        return;
    }
    if (IsStringField(type) && VarType(Node->Data()) == varString) {
        std::string text = Node->Data().AsString();
        if (Node->CaseInsensitiveMatch()) text = AnsiUpperCase(text);
        if (Node->PartialMatch() && text.size() > 1 && text.back() == '*') {
            text.pop_back();
            Node->SetPartialLength(static_cast<int>(text.size()));
        }
        Node->SetData(Variant(text));
    }
}

void TExprOptimizerMgr::CheckForRedundantNodes(TOrqExprNode* Node) {
    if (Node->Operator() != oeoOR) return;
    TOrqExprNode* a = Node->Left();
    TOrqExprNode* b = Node->Right();
    if (!IsLeafRelopNode(a) || !IsLeafRelopNode(b)) return;
    // Only two ranges of one field cover every row; with nulls excluded a null row is unknown.
    if (FExcludeRelopNulls || !AnsiSameText(QualifiedFieldName(a->Left()), QualifiedFieldName(b->Left()))) return;
    const Variant& x = a->Right()->Data();
    const Variant& y = b->Right()->Data();
    // Texts order by the table's collation, which only the rows know.
    if (!VariantIsNumberLike(x) || !VariantIsNumberLike(y) || a->Right()->PartialLength() > 0 ||
        b->Right()->PartialLength() > 0)
        return;
    bool redundant = false;
    if (IsOrderingOp(a->Operator(), true) && IsOrderingOp(b->Operator(), false))
        redundant = x.AsDouble() < y.AsDouble();
    else if (IsOrderingOp(a->Operator(), false) && IsOrderingOp(b->Operator(), true))
        redundant = x.AsDouble() > y.AsDouble();
    if (!redundant) return;
    for (TOrqExprNode* child : {a, b}) {
        child->SetOperator(oeoCONST2);
        child->SetKind(enkConst);
        child->SetDataType(ftBoolean);
        child->SetData(Variant(true));
        child->SetLeft(nullptr);
        child->SetRight(nullptr);
    }
    Node->SetOperator(oeoEQ);
    Node->SetKind(enkRelOperator);
    Node->SetDataType(ftBoolean);
    Node->SetData(Variant(true));
}

// ---------------------------------------------------------------------------------------------
// TExprOptimizerMgr: the optimizer tree

void TExprOptimizerMgr::Clear() {
    FNodes.clear();
    FRoot = nullptr;
    FKeptNodes.clear();
    FKeptRoot = nullptr;
}

void TExprOptimizerMgr::SetAside() {
    // A second close before the next build keeps what the first set aside.
    if (FRoot == nullptr) return;
    FKeptNodes = std::move(FNodes);
    FKeptRoot = FRoot;
    FNodes.clear();
    FRoot = nullptr;
}

bool TExprOptimizerMgr::KeptNodeHolds(const TExprOptimizerNode& Node) const {
    // Only what the constants' values decide is looked at again: the kinds, operators, types
    // and fields are those the tree was built from. A fixed node, a comparison that no index
    // answered (perhaps for its value) or a node that the last listing rewrote (BETWEEN) sends
    // the caller to a new build.
    if (Node.NodeResultType != nrDynamic) return false;
    const TOrqExprNode* e = Node.ExprNode;
    if (e->Kind() == enkLogicalOperator) return (e->Operator() == oeoAND || e->Operator() == oeoOR) && Node.IndexInterface == nullptr;
    const TIndexDataInterface* index = Node.OfferedIndex;
    if (index == nullptr || (Node.IndexInterface != nullptr && Node.IndexInterface != index)) return false;
    const TOrqExprNode* left = e->Left();
    const TOrqExprNode* right = e->Right();
    const TOrqExprOperator op = e->Operator();
    if (right == nullptr) {
        if (op == oeoISBLANK || op == oeoNOTBLANK) return IsField(left) && Node.OfferedLevel == olFull;
        if (op != oeoIN || e->Kind() != enkNonRelPredicate || !IsField(left)) return false;
        const bool stringKey = IsStringField(index->KeyType());
        for (const TOrqExprNode* a : e->Args())
            if (!IsConst(a) || a->Left() != nullptr || !index->CanCompareValue(a->Data()) ||
                stringKey != (VarType(a->Data()) == varString))
                return false;
        return Node.OfferedLevel == olFull;
    }
    if (e->Kind() != enkRelOperator || op < oeoISBLANK || op > oeoLE || !IsField(left) || !IsConst(right)) return false;
    if (IsStringField(index->KeyType()) != IsStringField(right->DataType()) || !index->CanCompareValue(right->Data()))
        return false;
    const bool partial = right->PartialLength() > 0;
    if (partial && op == oeoNE) return false;
    return Node.OfferedLevel == (partial ? olPartial : olFull);
}

bool TExprOptimizerMgr::TakeKeptTree(const TOrqExprNode* Root) {
    const bool holds = FKeptRoot != nullptr && FKeptRoot->ExprNode == Root && !FForceFullScan &&
                       std::all_of(FKeptNodes.begin(), FKeptNodes.end(),
                                   [&](const std::unique_ptr<TExprOptimizerNode>& N) { return KeptNodeHolds(*N); });
    if (!holds) {
        FKeptNodes.clear();
        FKeptRoot = nullptr;
        return false;
    }
    FNodes = std::move(FKeptNodes);
    FRoot = FKeptRoot;
    FKeptNodes.clear();
    FKeptRoot = nullptr;
    // As built: no node holds a list yet.
    for (const auto& node : FNodes) node->RecordList.Clear();
    return true;
}

void TExprOptimizerMgr::CreateOptimizerTree(const TOrqExprNode* Root) {
    Clear();
    if (FForceFullScan) return;
    FRoot = InternalCreateOptimizerNode(Root, 0);
}

TIndexDataInterface* TExprOptimizerMgr::MatchFieldsToIndex(const std::string& FieldName, bool CaseInsensitive) const {
    if (FIndexQueryMgr == nullptr) return nullptr;
    TIndexQueryItem* item = FIndexQueryMgr->FindIndexForFields({FieldName}, CaseInsensitive);
    return item != nullptr ? item->IndexInterface.get() : nullptr;
}

TExprOptimizerNode* TExprOptimizerMgr::InternalCreateOptimizerNode(const TOrqExprNode* Node, int Depth) {
    if (Node == nullptr) return nullptr;
    const bool booleanConst = Node->Kind() == enkConst && VarType(Node->Data()) == varBoolean;
    if (!booleanConst && Node->Kind() != enkRelOperator && Node->Kind() != enkArithOperator &&
        Node->Kind() != enkLogicalOperator && Node->Kind() != enkNonRelPredicate)
        return nullptr;
    FNodes.push_back(std::make_unique<TExprOptimizerNode>());
    TExprOptimizerNode* node = FNodes.back().get();
    node->ExprNode = Node;
    if (booleanConst) {
        // TRUE and FALSE (also what folding left) are known for every row.
        node->NodeResultType = Node->Data().AsBoolean() ? nrFixedTrue : nrFixedFalse;
        node->OptimisationLevel = olFull;
        return node;
    }
    if (Node->Right() != nullptr)
        InternalCreateBinaryOptimizerNode(node);
    else
        InternalCreateUnaryOptimizerNode(node);
    // Only logical operators combine their operands' lists.
    if (Node->Kind() == enkLogicalOperator && Node->Operator() != oeoISBLANK && Node->Operator() != oeoNOTBLANK) {
        node->Left = InternalCreateOptimizerNode(Node->Left(), Depth + 1);
        node->Right = InternalCreateOptimizerNode(Node->Right(), Depth + 1);
        CombineLevels(node);
    }
    return node;
}

void TExprOptimizerMgr::InternalCreateBinaryOptimizerNode(TExprOptimizerNode* Node) {
    const TOrqExprNode* e = Node->ExprNode;
    const TOrqExprNode* left = e->Left();
    const TOrqExprNode* right = e->Right();
    const TOrqExprOperator op = e->Operator();
    if (e->Kind() == enkRelOperator && IsConst(left) && IsConst(right)) {
        // Only a rewritten OR leaves a comparison of two constants (TRUE = TRUE).
        const Variant v = FOpEvaluator.EvaluateRelopExprAsVar(op, left->Data(), right->Data(), FExcludeRelopNulls);
        Node->NodeResultType = TOrqOpEvaluator::IsTrue(v) ? nrFixedTrue : nrFixedFalse;
        Node->OptimisationLevel = olFull;
        return;
    }
    if (!IsField(left) || !IsConst(right)) return;
    const bool like = e->Kind() == enkNonRelPredicate && op == oeoLIKE;
    if (!like && !(e->Kind() == enkRelOperator && op >= oeoISBLANK && op <= oeoLE)) return;
    TIndexDataInterface* index = MatchFieldsToIndex(VarToStr(left->Data()), e->CaseInsensitiveMatch());
    if (index == nullptr) return;
    const bool stringKey = IsStringField(index->KeyType());
    // The row evaluation compares two texts by the collation and anything else by value: the
    // index answers only where it compares the same way.
    if (stringKey != IsStringField(right->DataType())) return;
    const bool partial = right->PartialLength() > 0;
    if (like) {
        // A pattern that starts with a fixed text.
        std::string prefix;
        if (e->ParserToken().Token() != ostLike || !LikeNodePrefix(e, prefix)) return;
        if (prefix.empty() || !index->CanHoldValue(Variant(prefix))) return;
        Node->IndexInterface = Node->OfferedIndex = index;
        Node->OptimisationLevel = Node->OfferedLevel = olPartial;
        return;
    }
    if (!index->CanCompareValue(right->Data())) return;
    // The complement of a prefix range is no candidate list.
    if (partial && op == oeoNE) return;
    Node->IndexInterface = Node->OfferedIndex = index;
    Node->OptimisationLevel = Node->OfferedLevel = partial ? olPartial : olFull;
}

void TExprOptimizerMgr::InternalCreateUnaryOptimizerNode(TExprOptimizerNode* Node) {
    const TOrqExprNode* e = Node->ExprNode;
    const TOrqExprNode* left = e->Left();
    if (left == nullptr) return;
    const TOrqExprOperator op = e->Operator();
    if (op == oeoISBLANK || op == oeoNOTBLANK) {
        // Anything but a field (a condition, which is null when unknown; arithmetic) is left to
        // the rows.
        if (!IsField(left)) return;
        const std::string name = VarToStr(left->Data());
        TIndexDataInterface* index = MatchFieldsToIndex(name, false);
        if (index == nullptr) index = MatchFieldsToIndex(name, true);
        if (index == nullptr) return;
        Node->IndexInterface = Node->OfferedIndex = index;
        Node->OptimisationLevel = Node->OfferedLevel = olFull;
        return;
    }
    if (op == oeoIN && e->Kind() == enkNonRelPredicate && IsField(left) && e->ParserToken().Token() == ostIn &&
        !e->Args().empty()) {
        TIndexDataInterface* index = MatchFieldsToIndex(VarToStr(left->Data()), e->CaseInsensitiveMatch());
        if (index == nullptr) return;
        const bool stringKey = IsStringField(index->KeyType());
        for (const TOrqExprNode* a : e->Args())
            if (!IsConst(a) || a->Left() != nullptr || !index->CanCompareValue(a->Data()) ||
                stringKey != (VarType(a->Data()) == varString))
                return;
        Node->IndexInterface = Node->OfferedIndex = index;
        Node->OptimisationLevel = Node->OfferedLevel = olFull;
    }
}

void TExprOptimizerMgr::CombineLevels(TExprOptimizerNode* Node) {
    const TOrqExprOperator op = Node->ExprNode->Operator();
    if (op != oeoAND && op != oeoOR) return;
    TExprOptimizerNode none;  // a side no index answers
    const TExprOptimizerNode& l = Node->Left ? *Node->Left : none;
    const TExprOptimizerNode& r = Node->Right ? *Node->Right : none;
    auto fixed = [](const TExprOptimizerNode& N, TNodeResultType T) {
        return N.OptimisationLevel == olFull && N.NodeResultType == T;
    };
    auto take = [&](const TExprOptimizerNode& From) {
        Node->OptimisationLevel = From.OptimisationLevel;
        Node->NodeResultType = From.NodeResultType;
    };
    const TNodeResultType absorbing = op == oeoAND ? nrFixedFalse : nrFixedTrue;
    const TNodeResultType neutral = op == oeoAND ? nrFixedTrue : nrFixedFalse;
    if (fixed(l, absorbing) || fixed(r, absorbing)) {
        Node->OptimisationLevel = olFull;
        Node->NodeResultType = absorbing;
    } else if (fixed(l, neutral)) {
        take(r);
    } else if (fixed(r, neutral)) {
        take(l);
    } else if (l.OptimisationLevel == olFull && r.OptimisationLevel == olFull) {
        Node->OptimisationLevel = olFull;
    } else if (op == oeoAND) {
        // An AND is answered from its indexed side, then row by row.
        if (l.OptimisationLevel > olNone || r.OptimisationLevel > olNone) Node->OptimisationLevel = olPartial;
    } else if (l.OptimisationLevel > olNone && r.OptimisationLevel > olNone) {
        Node->OptimisationLevel = olPartial;
    }
}

// ---------------------------------------------------------------------------------------------
// TExprOptimizerMgr: record lists

bool TExprOptimizerMgr::IsIndexedBetween(const TExprOptimizerNode* Node) {
    const TOrqExprNode* e = Node->ExprNode;
    return e->Operator() == oeoAND && e->ParserToken().Token() == ostBetween && Node->Left && Node->Right &&
           Node->Left->IndexInterface != nullptr && Node->Left->IndexInterface == Node->Right->IndexInterface &&
           Node->Left->OptimisationLevel == olFull && Node->Right->OptimisationLevel == olFull &&
           Node->Left->ExprNode->Operator() == oeoGE && Node->Right->ExprNode->Operator() == oeoLE;
}

void TExprOptimizerMgr::ListNode(TExprOptimizerNode* Node, TCompoundList& List) {
    const TOrqExprNode* e = Node->ExprNode;
    if (IsIndexedBetween(Node)) {
        // One scan from the low to the high value.
        Node->Left->IndexInterface->GetBetweenRecordList(oeoGE, Node->Left->ExprNode->Right()->Data(), List,
                                                         Node->Right->ExprNode->Right()->Data());
        return;
    }
    if (e->Operator() == oeoIN) {
        // Each distinct value once: a repeated value adds no record twice.
        std::vector<Variant> seen;
        for (const TOrqExprNode* a : e->Args()) {
            const Variant& v = a->Data();
            if (std::any_of(seen.begin(), seen.end(), [&](const Variant& s) {
                    return VarType(s) == VarType(v) &&
                           TOrqOpEvaluator::IsTrue(FOpEvaluator.EvaluateRelopExprAsVar(oeoEQ, s, v, false));
                }))
                continue;
            seen.push_back(v);
            Node->IndexInterface->GetRecordList(oeoEQ, v, List, false);
        }
        return;
    }
    Variant value = e->Right() != nullptr ? e->Right()->Data() : Null();
    if (std::string prefix; e->Operator() == oeoLIKE && LikeNodePrefix(e, prefix)) value = Variant(prefix);
    const bool partial = e->Operator() == oeoLIKE || (e->Right() && e->Right()->PartialLength() > 0);
    Node->IndexInterface->GetRecordList(e->Operator(), value, List, partial);
}

void TExprOptimizerMgr::ChooseIndexRoads(const std::function<int()>& Share) {
    if (FRoot == nullptr) return;
    // From the tree as built: every leaf answered by the index it was offered, no BETWEEN listed.
    for (const auto& n : FNodes) {
        if (n->OfferedIndex != nullptr) {
            n->IndexInterface = n->OfferedIndex;
            n->OptimisationLevel = n->OfferedLevel;
        } else if (n->ExprNode->Kind() == enkLogicalOperator) {
            n->IndexInterface = nullptr;
        }
    }
    // Pre-order: a BETWEEN is decided as one range before its two bounds are reached.
    std::vector<const TExprOptimizerNode*> decided;
    int share = 0;  // asked when the first range is counted
    for (const auto& n : FNodes) {
        TExprOptimizerNode* node = n.get();
        if (node->NodeResultType != nrDynamic ||
            std::find(decided.begin(), decided.end(), node) != decided.end())
            continue;
        const bool between = IsIndexedBetween(node);
        if (!between && node->OfferedIndex == nullptr) continue;
        TIndexDataInterface* index = between ? node->Left->IndexInterface : node->IndexInterface;
        TBTree* tree = index->BTree();
        if (between) decided.insert(decided.end(), {node->Left, node->Right});
        // An equality (or IN) on a key of one field, which holds each value once, lists no more
        // than its values: nothing to count.
        const TOrqExprNode* e = node->ExprNode;
        const bool partial = e->Operator() == oeoLIKE || (e->Right() && e->Right()->PartialLength() > 0);
        if (!between && !partial && tree->KeyFields().Count() == 1 && (e->Operator() == oeoEQ || e->Operator() == oeoIN))
            continue;
        const int64_t records = tree->GetRecordCount(false);
        if (records < FIndexRoadMinRecords) continue;
        if (share == 0) {
            share = FIndexRoadShare > 0 ? FIndexRoadShare : Share();
            if (share <= 0) share = C_INDEXROADSHARE;
        }
        int64_t count = 0;
        {
            TIndexDataInterface::TCounting counting(*index, count);
            TCompoundList none;
            ListNode(node, none);
        }
        if (count * share <= records) continue;
        TExprOptimizerNode* const leaves[2] = {between ? node->Left : node, between ? node->Right : nullptr};
        for (TExprOptimizerNode* leaf : leaves) {
            if (leaf == nullptr) continue;
            leaf->IndexInterface = nullptr;
            leaf->OptimisationLevel = olNone;
        }
    }
    // The levels above the leaves again, children first (the nodes were made parent first).
    for (auto it = FNodes.rbegin(); it != FNodes.rend(); ++it) {
        TExprOptimizerNode* node = it->get();
        const TOrqExprOperator op = node->ExprNode->Operator();
        if (node->ExprNode->Kind() != enkLogicalOperator || (op != oeoAND && op != oeoOR)) continue;
        node->OptimisationLevel = olNone;
        node->NodeResultType = nrDynamic;
        CombineLevels(node);
    }
}

void TExprOptimizerMgr::PrepareRecordLists() {
    if (FRoot == nullptr || FRoot->OptimisationLevel == olNone) return;
    std::vector<TExprOptimizerNode*>& stack = FListStack;
    stack.assign(1, FRoot);
    while (!stack.empty()) {
        TExprOptimizerNode* node = stack.back();
        stack.pop_back();
        if (node->OptimisationLevel == olNone || node->NodeResultType != nrDynamic) continue;
        if (IsIndexedBetween(node)) {
            node->RecordList.Clear();
            ListNode(node, node->RecordList);
            // The node answers from the index itself (CombineNode takes its list as it is).
            node->IndexInterface = node->Left->IndexInterface;
            continue;
        }
        if (node->IndexInterface != nullptr) {
            node->RecordList.Clear();
            ListNode(node, node->RecordList);
        }
        if (node->Right) stack.push_back(node->Right);
        if (node->Left) stack.push_back(node->Left);
    }
}

void TExprOptimizerMgr::CombineRecordLists(const TCompoundList& AllRecords) {
    if (FRoot == nullptr) return;
    if (RootIsFixedTrue()) {
        FRoot->RecordList = AllRecords;
        return;
    }
    CombineNode(FRoot, AllRecords);
}

bool TExprOptimizerMgr::RootIsFixedTrue() const {
    return FRoot != nullptr && FRoot->OptimisationLevel == olFull && FRoot->NodeResultType == nrFixedTrue;
}

void TExprOptimizerMgr::CombineNode(TExprOptimizerNode* Node, const TCompoundList& AllRecords) {
    if (Node->OptimisationLevel == olNone) return;
    if (Node->NodeResultType == nrFixedFalse) {
        Node->RecordList.Clear();
        return;
    }
    if (Node->NodeResultType == nrFixedTrue || Node->IndexInterface != nullptr) return;
    const TOrqExprOperator op = Node->ExprNode->Operator();
    if (op != oeoAND && op != oeoOR) return;
    // The sides that restrict: answered by an index and not known True.
    std::vector<TExprOptimizerNode*> sides;
    for (TExprOptimizerNode* side : {Node->Left, Node->Right}) {
        if (side == nullptr) continue;
        CombineNode(side, AllRecords);
        if (side->OptimisationLevel == olNone) continue;
        if (side->NodeResultType == nrFixedTrue || side->NodeResultType == nrFixedFalse) continue;
        sides.push_back(side);
    }
    Node->RecordList.Clear();
    if (sides.size() == 1) {
        Node->RecordList = std::move(sides[0]->RecordList);
        return;
    }
    if (sides.size() != 2) return;
    TCompoundList& a = sides[0]->RecordList;
    TCompoundList& b = sides[1]->RecordList;
    TCompoundList& small = a.Count() < b.Count() ? a : b;
    TCompoundList& big = &small == &a ? b : a;
    if (op == oeoAND)
        IntersectLists(small, big, Node->RecordList);
    else
        JoinLists(small, big, Node->RecordList);
}

int TExprOptimizerMgr::ExprTreeDepth(const TOrqExprNode* Root) {
    int deepest = 0;
    std::vector<std::pair<const TOrqExprNode*, int>> stack;
    if (Root != nullptr) stack.emplace_back(Root, 1);
    // Shared operands are walked once per parent; a filter's trees share only leaves.
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        if (depth > C_MAXFILTEREXPRDEPTH) break;
        if (node->Left() != nullptr) stack.emplace_back(node->Left(), depth + 1);
        if (node->Right() != nullptr) stack.emplace_back(node->Right(), depth + 1);
        for (const TOrqExprNode* a : node->Args())
            if (a != nullptr) stack.emplace_back(a, depth + 1);
    }
    return deepest;
}

int TExprOptimizerMgr::GetResultSetCount() const {
    Assert(FRoot != nullptr, "Assertion failure");
    return FRoot->RecordList.Count();
}

void TExprOptimizerMgr::AssessExprFieldLimits(TExprFieldLimits& Limits) const {
    if (FRoot == nullptr) return;
    const TOrqExprNode* e = FRoot->ExprNode;
    const TOrqExprNode* left = e->Left();
    const TOrqExprNode* right = e->Right();
    if (left == nullptr || right == nullptr) return;
    if (IsField(left) && AnsiSameText(VarToStr(left->Data()), Limits.FieldName)) {
        Limits.Assessed = false;
        const Variant& v = right->Data();
        const TOrqExprOperator op = e->Operator();
        if (op == oeoEQ || op == oeoGT || op == oeoGE) {
            if (!Limits.MinSet || v < Limits.Min) Limits.Min = v;
            Limits.MinSet = true;
            Limits.Assessed = true;
        }
        if (op == oeoEQ || op == oeoLT || op == oeoLE) {
            if (!Limits.MaxSet || v > Limits.Max) Limits.Max = v;
            Limits.MaxSet = true;
            Limits.Assessed = true;
        }
    } else if ((IsField(left) && AnsiSameText(VarToStr(left->Data()), Limits.FieldName)) ||
               (IsField(right) && AnsiSameText(VarToStr(right->Data()), Limits.FieldName))) {
        Limits.Assessed = false;
    }
}

void TExprOptimizerMgr::ListIndexRequests(TStrings& Strings) const {
    Strings.Clear();
    std::vector<const TExprOptimizerNode*> stack;
    if (FRoot) stack.push_back(FRoot);
    while (!stack.empty()) {
        const TExprOptimizerNode* node = stack.back();
        stack.pop_back();
        if (node->IndexInterface != nullptr)
            Strings.AddObject(C_STRCANOperator[node->ExprNode->Operator()],
                              reinterpret_cast<TObject*>(node->IndexInterface));
        if (node->Right) stack.push_back(node->Right);
        if (node->Left) stack.push_back(node->Left);
    }
}

// ---------------------------------------------------------------------------------------------
// TFilterOptimizer

TFilterOptimizer::TFilterOptimizer(TIndexQueryMgr* IndexQueryMgr) : FIndexQueryMgr(IndexQueryMgr) {}

bool TFilterOptimizer::AnalyzeExpr() {
    FMgr.Clear();
    FMgr.SetIndexQueryMgr(FIndexQueryMgr);
    FMgr.OptimizeExprTree(FExprRoot);
    if (TExprOptimizerMgr::ExprTreeDepth(FExprRoot) > C_MAXFILTEREXPRDEPTH) return false;
    FMgr.CreateOptimizerTree(FExprRoot);
    return true;
}

void TFilterOptimizer::RebuildTree() {
    if (FMgr.TakeKeptTree(FExprRoot)) return;
    FMgr.Clear();
    FMgr.SetIndexQueryMgr(FIndexQueryMgr);
    FMgr.CreateOptimizerTree(FExprRoot);
}

void TFilterOptimizer::PrepareResultLists() {
    Assert(FExprRoot != nullptr, "Expr root is not assigned");
    FMgr.PrepareRecordLists();
}

TOrqFilterOptimisationLevel TFilterOptimizer::GetBaseOptimisationLevel() const {
    return FMgr.Root() != nullptr ? FMgr.Root()->OptimisationLevel : olNone;
}

const TCompoundList* TFilterOptimizer::GetResultSetList() const {
    return FMgr.Root() != nullptr ? &FMgr.Root()->RecordList : nullptr;
}

bool TFilterOptimizer::AssessExprFieldLimits(TExprFieldLimits& Limits) const {
    FMgr.AssessExprFieldLimits(Limits);
    return true;
}

}  // namespace ostra
