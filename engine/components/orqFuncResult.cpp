// orqFuncResult: aggregate accumulators (see the header for the rules on kinds, NULL and Empty).
#include "engine/components/orqFuncResult.h"

#include <set>

#include "engine/storage/orqErrors.h"
#include "host/Exceptions.h"

namespace ostra {

namespace {

// Chooses the result for an aggregate over no values. A text column gets the empty string; every
// other type gets the integer 0.
bool IsTextType(TFieldType T) {
    return T == ftString || T == ftWideString || T == ftMemo || T == ftFmtMemo;
}

// A rank per kind, for pairs that Variant comparison cannot order.
int KindRank(const Variant& V) {
    // NULL ranks 0, Empty 1, strings 3 and every other kind 2. Compare uses these ranks only for
    // pairs that are not both text. So Compare(NULL, 5) is 0 - 2 = -2, and a string sorts after
    // any number.
    if (VarIsNull(V)) return 0;
    if (VarIsEmpty(V)) return 1;
    if (VarType(V) == varString) return 3;
    return 2;
}

// Marked noreturn, so the catch blocks that call it need no return statement after it.
[[noreturn]] void RaiseConversionError(const std::string& Message) {
    OrqDatabaseError(9645, "TOrqQueryDataset", "Aggregate column data conversion error : " + Message,
                     nullptr);
}

// A value as SUM and AVG add it: text is read as a number (Variant addition would join texts).
Variant Addend(const Variant& V) {
    // Only text is converted. Other kinds pass unchanged and keep their kind. "12.5" becomes the
    // double 12.5, and a text that AsDouble rejects is raised as 9645 with that conversion's
    // message.
    if (VarType(V) != varString) return V;
    try {
        return Variant(V.AsDouble());
    } catch (const Exception& e) {
        RaiseConversionError(e.what());
    }
}

// A + B for SUM and AVG.
Variant Add(const Variant& A, const Variant& B) {
    // Only B goes through Addend, because A is the running sum and is already numeric.
    try {
        return A + Addend(B);
    } catch (const EOrqDatabaseError&) {
        // An EOrqDatabaseError here is the 9645 that Addend raised. It is rethrown as it is, so
        // its message is not prefixed a second time.
        throw;
    } catch (const Exception& e) {
        // Any other failure of the Variant addition is reported as 9645.
        RaiseConversionError(e.what());
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TFuncValueOrder

int TFuncValueOrder::Compare(const Variant& A, const Variant& B) const {
    const bool aText = VarType(A) == varString;
    const bool bText = VarType(B) == varString;
    if (aText && bText) {
        const std::string a = A.AsString();
        const std::string b = B.AsString();
        // Two texts are ordered by the collation function, which is given both lengths. Without
        // one, std::string::compare gives byte order.
        if (FCompare != nullptr)
            return FCompare(a.data(), b.data(), int(a.size()), int(b.size()), false, false);
        return a.compare(b);
    }
    const int ra = KindRank(A), rb = KindRank(B);
    // A NULL, an Empty, or a string paired with a non-string is decided by kind alone. Empty
    // against NULL gives 1 - 0 = 1, so NULL sorts first.
    if (ra != 2 || rb != 2) return ra - rb;
    try {
        switch (VarCompareValue(A, B)) {
            case vrEqual:
                return 0;
            case vrLessThan:
                return -1;
            case vrGreaterThan:
                return 1;
            case vrNotEqual:
                // vrNotEqual, like an exception from VarCompareValue, falls through to the
                // kind-code difference below.
                break;
        }
    } catch (const Exception&) {
    }
    // Unordered (a NaN): by kind code, so that the order stays total.
    return int(VarType(A)) - int(VarType(B));
}

// ---------------------------------------------------------------------------------------------
// TFuncResultItem

struct TFuncResultItem::TDistinctValues {
    explicit TDistinctValues(const TFuncValueOrder& Order) : Values(Order) {}
    // Duplicates under the item's ordering are kept once, and iteration runs in ascending order.
    std::set<Variant, TFuncValueOrder> Values;
};

TFuncResultItem::TFuncResultItem(int32_t FieldNo, TOrqSQLAggFunc AggFunc, bool Distinct, TFieldType DataType,
                                 TDBStringCompareFunction Compare)
    : FFieldNo(FieldNo), FAggFunc(AggFunc), FDistinct(Distinct), FDataType(DataType), FOrder(Compare) {
    // Only DISTINCT items allocate the set. Both SetNewValue and CalculateNumericFuncResult
    // dereference it only when FDistinct is set.
    if (FDistinct) FDistinctValues = std::make_unique<TDistinctValues>(FOrder);
}

TFuncResultItem::~TFuncResultItem() = default;

const std::string& TFuncResultItem::CustomQualifier() const {
    // A static, so the returned reference stays valid after the call.
    static const std::string none;
    return none;
}
// Defined here, where TDistinctValues is complete, as unique_ptr requires. Being noexcept lets the
// holder's vector move items when it grows.
TFuncResultItem::TFuncResultItem(TFuncResultItem&&) noexcept = default;
TFuncResultItem& TFuncResultItem::operator=(TFuncResultItem&&) noexcept = default;

int TFuncResultItem::DistinctCount() const {
    return FDistinctValues ? int(FDistinctValues->Values.size()) : 0;
}

void TFuncResultItem::SetNewValue(const Variant& Value) {
    // Checked before the NULL/Empty test, so COUNT(*) counts rows whose argument is Empty.
    if (FCountsRows) {
        ++FCount;
        return;
    }
    if (VarIsNull(Value) || VarIsEmpty(Value)) return;
    if (FDistinct) {
        // DISTINCT items leave FCount at 0. Their count is the size of the set.
        FDistinctValues->Values.insert(Value);
        return;
    }
    if (FAggFunc != oafCount) {
        const bool adds = FAggFunc == oafSum || FAggFunc == oafAvg;
        // The first value seeds the running value. For SUM and AVG it goes through Addend, so "3"
        // followed by 4 sums to 7 rather than joined text.
        if (FCount == 0) {
            FRunningValue = adds ? Addend(Value) : Value;
        } else {
            switch (FAggFunc) {
                case oafSum:
                case oafAvg:
                    FRunningValue = Add(FRunningValue, Value);
                    break;
                case oafMax:
                    // Only a strictly greater value replaces the current one, so on a tie the
                    // earlier value stays. MIN below works the same way.
                    if (FOrder.Compare(Value, FRunningValue) > 0) FRunningValue = Value;
                    break;
                case oafMin:
                    if (FOrder.Compare(Value, FRunningValue) < 0) FRunningValue = Value;
                    break;
                default:
                    break;
            }
        }
    }
    // A COUNT item reaches here directly, so it only counts.
    ++FCount;
}

Variant TFuncResultItem::CalculateNumericFuncResult() const {
    Variant sum;
    int32_t count = FCount;
    if (FDistinct) {
        const auto& values = FDistinctValues->Values;
        count = int32_t(values.size());
        if (FAggFunc == oafCount) return Variant(count);
        if (count == 0) return IsTextType(FDataType) ? Variant(std::string()) : Variant(0);
        // The set is ascending, so its first element is the least and its last the greatest.
        if (FAggFunc == oafMin) return *values.begin();
        if (FAggFunc == oafMax) return *values.rbegin();
        // sum starts Empty, so the first distinct value seeds it. For {1,2,2,3} the set is
        // {1,2,3}, SUM is 6 and AVG is 6 / 3 = 2.0.
        for (const Variant& v : values) sum = VarIsEmpty(sum) ? Addend(v) : Add(sum, v);
    } else {
        if (FAggFunc == oafCount) return Variant(count);
        if (count == 0) return IsTextType(FDataType) ? Variant(std::string()) : Variant(0);
        sum = FRunningValue;
    }
    if (FAggFunc != oafAvg) return sum;
    try {
        // Always a double: a sum of 7 over 2 values gives 3.5.
        return Variant(sum.AsDouble() / double(count));
    } catch (const Exception& e) {
        RaiseConversionError(e.what());
    }
}

// ---------------------------------------------------------------------------------------------
// TFuncResultHolder

TFuncResultHolder::TFuncResultHolder() = default;
TFuncResultHolder::~TFuncResultHolder() = default;

TFuncResultItem* TFuncResultHolder::AddNewResultItem(const std::string& /*Name*/, int32_t FieldNo,
                                                     int32_t /*Size*/, TFieldType DataType,
                                                     TOrqSQLAggFunc AggFunc, bool Distinct,
                                                     TDBStringCompareFunction Compare) {
    // emplace_back may reallocate, which invalidates pointers to earlier items. Name and Size are
    // not stored.
    return &FItems.emplace_back(FieldNo, AggFunc, Distinct, DataType, Compare);
}

TFuncResultItem* TFuncResultHolder::FindFuncResultItem(int32_t FieldNo) const {
    for (const TFuncResultItem& item : FItems)
        if (item.FieldNo() == FieldNo) return const_cast<TFuncResultItem*>(&item);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TFuncResultList

TFuncResultList::TFuncResultList() = default;
TFuncResultList::~TFuncResultList() = default;

TFuncResultHolder* TFuncResultList::GetHolder(uint32_t Addr) const {
    const auto it = FByAddr.find(Addr);
    return it == FByAddr.end() ? nullptr : it->second;
}

TFuncResultHolder* TFuncResultList::AddHolder(uint32_t Addr) {
    // Inserts a null slot only when Addr is new; a repeated Addr returns the existing holder. A
    // deque never moves its elements on emplace_back, so the pointers kept in the map stay valid.
    auto [slot, added] = FByAddr.try_emplace(Addr, nullptr);
    if (added) {
        TFuncResultHolder& holder = FHolders.emplace_back();
        holder.SetAddr(Addr);
        slot->second = &holder;
    }
    return slot->second;
}

TFuncResultItem* TFuncResultList::AddNewResultItem(const std::string& Name, uint32_t Addr, int32_t FieldNo,
                                                   int32_t Size, TFieldType DataType, TOrqSQLAggFunc AggFunc,
                                                   bool Distinct) {
    // Each new item receives the list's string comparison.
    return AddHolder(Addr)->AddNewResultItem(Name, FieldNo, Size, DataType, AggFunc, Distinct,
                                             FStringCompare);
}

TFuncResultItem* TFuncResultList::FindFuncResultItem(uint32_t Addr, int32_t FieldNo) const {
    const TFuncResultHolder* holder = GetHolder(Addr);
    return holder ? holder->FindFuncResultItem(FieldNo) : nullptr;
}

void TFuncResultList::SetNewValue(uint32_t Addr, int32_t FieldNo, const Variant& Value) {
    TFuncResultItem* item = FindFuncResultItem(Addr, FieldNo);
    // SetNewValue must only be called for an item that AddNewResultItem created earlier.
    Assert(item != nullptr, "Aggregate result item not found");
    item->SetNewValue(Value);
}

bool TFuncResultList::GetFuncResult(uint32_t Addr, int32_t FieldNo, Variant& Value) const {
    const TFuncResultItem* item = FindFuncResultItem(Addr, FieldNo);
    if (item == nullptr) {
        // A missing item yields Null, whereas an item with no values yields 0 or "".
        Value = Null();
        return false;
    }
    Value = item->CalculateNumericFuncResult();
    return true;
}

void TFuncResultList::Clear() {
    // The map is cleared together with the deque, so no pointer to a freed holder remains.
    FByAddr.clear();
    FHolders.clear();
}

}  // namespace ostra
