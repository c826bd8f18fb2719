// Variant conversions, arithmetic and comparison. The rules are tabled in Variant.h; this
// file applies them. Integer and Currency arithmetic runs in 128-bit integers so that an
// overflow is seen exactly and promotes instead of wrapping.
#include "host/Variant.h"

#include <cmath>

#include "host/Collation.h"
#include "host/SysUtils.h"

namespace ostra {

namespace {

// The only array kind a Variant holds: VarArrayOf sets FType to exactly this code, and
// VariantOps::Elements accepts no other value.
constexpr TVarType varVariantArray = varArray | varVariant;

[[noreturn]] void ConvertError(TVarType from, TVarType to) {
    throw EVariantError(Format("Could not convert variant of type (%s) into type (%s)",
                               {VarTypeAsText(from), VarTypeAsText(to)}));
}

// Raised when a value was read but lies outside the target kind's range, as distinct from
// ConvertError, which means the value could not be read at all.
[[noreturn]] void OverflowError(TVarType from, TVarType to) {
    throw EVariantError(Format("Overflow while converting variant of type (%s) into type (%s)",
                               {VarTypeAsText(from), VarTypeAsText(to)}));
}

[[noreturn]] void InvalidOp() { throw EVariantError("Invalid variant operation"); }
[[noreturn]] void NotArray() { throw EVariantError("Variant is not an array"); }
[[noreturn]] void BadIndex() { throw EVariantError("Variant or safe array index out of bounds"); }
[[noreturn]] void ZeroDivide() { throw EZeroDivide("Division by zero"); }

// Boolean is left out even though it is held in FInt, so arithmetic and div/mod never treat True
// and False as integer operands.
bool IsIntKind(TVarType t) {
    return t == varSmallint || t == varInteger || t == varWord || t == varLongWord || t == varInt64;
}
bool IsFloatKind(TVarType t) { return t == varDouble || t == varDate; }

// Whether `v` lies in the range of integer kind `kind`.
bool Fits(TVarType kind, __int128 v) {
    // Takes an __int128 so that a sum, product or negation of two int64 values can be
    // range-checked before any narrowing. Non-integer kinds answer false.
    switch (kind) {
        case varSmallint: return v >= INT16_MIN && v <= INT16_MAX;
        case varWord: return v >= 0 && v <= UINT16_MAX;
        case varInteger: return v >= INT32_MIN && v <= INT32_MAX;
        case varLongWord: return v >= 0 && v <= UINT32_MAX;
        case varInt64: return v >= INT64_MIN && v <= INT64_MAX;
        default: return false;
    }
}

// Double rounded half to even to an int64; false for NaN and out of range.
bool TryRoundToInt64(double d, int64_t& result) {
    if (!std::isfinite(d)) return false;
    // nearbyint rounds in the current rounding mode, which is to-nearest-even by default, so 2.5
    // becomes 2 and 3.5 becomes 4.
    double r = std::nearbyint(d);
    // 2^63 is excluded because it exceeds INT64_MAX. -2^63 is included because it equals INT64_MIN
    // exactly. Checking before the cast keeps the cast within range.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
    result = static_cast<int64_t>(r);
    return true;
}

// n / d rounded half to even (d != 0).
__int128 RoundDiv(__int128 n, __int128 d) {
    // C++ division truncates toward zero, so q is then moved one step away from zero when the
    // remainder is over half the divisor, or exactly half with q odd. Examples: 25/10 stays 2,
    // 35/10 becomes 4, -35/10 goes from -3 to -4, and -25/10 stays -2.
    __int128 q = n / d;
    __int128 rem = n % d;
    if (rem != 0) {
        __int128 twice = 2 * (rem < 0 ? -rem : rem);
        __int128 absD = d < 0 ? -d : d;
        if (twice > absD || (twice == absD && (q & 1) != 0)) q += ((n < 0) == (d < 0)) ? 1 : -1;
    }
    return q;
}

// The kind an integer result takes from two integer operand kinds (the table in Variant.h).
TVarType CommonIntKind(TVarType a, TVarType b) {
    // Examples: Smallint with Word has no LongWord or Int64 but is signed, so it gives Integer.
    // Word with LongWord is unsigned, so it gives LongWord. Integer with LongWord is signed with
    // LongWord, so it gives Int64.
    if (a == b) return a;
    if (a == varInt64 || b == varInt64) return varInt64;
    const bool isSigned = a == varSmallint || a == varInteger || b == varSmallint || b == varInteger;
    if (a == varLongWord || b == varLongWord) return isSigned ? varInt64 : varLongWord;
    return varInteger;
}

enum class TOrder { Less, Equal, Greater, Unordered };

template <class T>
TOrder OrderOf(T a, T b) {
    // Only operator< is used. For two NaN doubles both tests are false and the result would be
    // Equal, which is why CompareDoubles screens NaN first.
    return a < b ? TOrder::Less : (b < a ? TOrder::Greater : TOrder::Equal);
}

TOrder CompareDoubles(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return TOrder::Unordered;
    return OrderOf(a, b);
}

// Exact order of an integer against a double (no rounding of either to the other's type).
TOrder CompareIntDouble(int64_t x, double d) {
    if (std::isnan(d)) return TOrder::Unordered;
    // Any double at or beyond ±2^63 lies outside every int64, so the order is known without a
    // cast. This also keeps the cast of `whole` below within range.
    if (d >= 9223372036854775808.0) return TOrder::Less;
    if (d < -9223372036854775808.0) return TOrder::Greater;
    // x is never converted to double, because int64 values above 2^53 would lose precision.
    // Instead d's whole part is compared as an int64 and the fraction breaks a tie. Examples: x=2
    // against 2.5 gives Less, and x=-2 against -2.5 gives Greater.
    double whole = std::trunc(d);
    TOrder order = OrderOf(x, static_cast<int64_t>(whole));
    if (order != TOrder::Equal) return order;
    double fraction = d - whole;
    return fraction > 0 ? TOrder::Less : (fraction < 0 ? TOrder::Greater : TOrder::Equal);
}

enum class TArithOp { Add, Sub, Mul, Div };

double DoubleOp(TArithOp op, double x, double y) {
    double r = 0;
    switch (op) {
        case TArithOp::Add: r = x + y; break;
        case TArithOp::Sub: r = x - y; break;
        case TArithOp::Mul: r = x * y; break;
        case TArithOp::Div:
            // Any zero divisor, including -0.0, raises EZeroDivide before dividing, so 0/0 never
            // yields a NaN.
            if (y == 0) ZeroDivide();
            r = x / y;
            break;
    }
    // An infinite result counts as overflow only when both operands were finite. An Inf operand
    // carries through without an exception.
    if (!std::isfinite(r) && std::isfinite(x) && std::isfinite(y)) throw EOverflow("Floating point overflow");
    return r;
}

}  // namespace

// Access to the representation for the routines of this file.
class VariantOps {
public:
    static TVarType Type(const Variant& v) { return v.FType; }
    static int64_t Int(const Variant& v) { return v.FInt; }
    static double Dbl(const Variant& v) { return v.FDouble; }
    static const std::string& Str(const Variant& v) { return v.FString; }
    // Both overloads raise "Variant is not an array" for every kind other than varVariantArray, so
    // callers can index the vector without checking the kind themselves.
    static const std::vector<Variant>& Elements(const Variant& v) {
        if (v.FType != varVariantArray) NotArray();
        return v.FElements;
    }
    static std::vector<Variant>& Elements(Variant& v) {
        if (v.FType != varVariantArray) NotArray();
        return v.FElements;
    }

    // Sets the fields directly, bypassing the typed constructors, so it can build Word or LongWord
    // values from an int64. The caller must already know the value fits `kind`.
    static Variant MakeInt(TVarType kind, int64_t value) {
        Variant r;
        r.FType = kind;
        r.FInt = value;
        return r;
    }
    static Variant MakeFloat(TVarType kind, double value) {
        Variant r;
        r.FType = kind;
        r.FDouble = value;
        return r;
    }

    // An integer result of kind `kind`, or the first of Integer, Int64, Double that holds it.
    static Variant IntResult(TVarType kind, __int128 value) {
        // Example: Smallint 30000 + Smallint 30000 = 60000 fails Smallint and fits Integer. Word 0
        // - Word 1 = -1 fails Word and becomes Integer -1. INT64_MAX + 1 fails every integer kind
        // and becomes a Double.
        for (TVarType k : {kind, varInteger, varInt64})
            if (Fits(k, value)) return MakeInt(k, static_cast<int64_t>(value));
        return MakeFloat(varDouble, static_cast<double>(value));
    }

    // The integer value of `v` for a conversion into integer kind `target` (range not yet checked).
    static int64_t IntegerValue(const Variant& v, TVarType target) {
        int64_t result = 0;
        switch (v.FType) {
            // Empty reads as 0, so an unassigned key converts to a non-null zero. Null falls to
            // the default and raises ConvertError.
            case varEmpty: return 0;
            case varSmallint: case varInteger: case varWord: case varLongWord: case varInt64: case varBoolean:
                return v.FInt;
            case varDouble: case varDate:
                if (!TryRoundToInt64(v.FDouble, result)) OverflowError(v.FType, target);
                return result;
            // A Currency rounds half to even at the whole unit through RoundDiv, just as a double
            // does through TryRoundToInt64.
            case varCurrency: return static_cast<int64_t>(RoundDiv(v.FInt, Currency::Scale));
            case varString: {
                const std::string text = Trim(v.FString);
                // Integer text is tried first so that large Int64 text stays exact. Only when that
                // fails is the text read as a float and rounded, so " 2.5 " gives 2.
                if (TryStrToInt64(text, result)) return result;
                double d;
                if (!TryStrToFloat(text, d)) ConvertError(varString, target);
                if (!TryRoundToInt64(d, result)) OverflowError(varString, target);
                return result;
            }
            default: ConvertError(v.FType, target);
        }
    }

    // The value of `v` as a number for a conversion into varDouble or varDate.
    static double FloatValue(const Variant& v, TVarType target) {
        switch (v.FType) {
            case varEmpty: return 0;
            case varSmallint: case varInteger: case varWord: case varLongWord: case varInt64: case varBoolean:
                return static_cast<double>(v.FInt);
            case varDouble: case varDate: return v.FDouble;
            case varCurrency: return Currency::FromScaled(v.FInt).ToDouble();
            case varString: {
                double d;
                // A Date target reads the text as a date and time, and every other target reads it
                // as a number. Unlike IntegerValue, the text is not trimmed here.
                bool ok = target == varDate ? TryStrToDateTime(v.FString, d) : TryStrToFloat(v.FString, d);
                if (!ok) ConvertError(varString, target);
                return d;
            }
            default: ConvertError(v.FType, target);
        }
    }

    // The numeric value of a non-String, non-Null operand as a double.
    static double NumAsDouble(const Variant& v) {
        return v.FType == varCurrency ? Currency::FromScaled(v.FInt).ToDouble()
                                      : IsFloatKind(v.FType) ? v.FDouble : static_cast<double>(v.FInt);
    }

    // A String operand read as the class of the other operand's kind `other` (the tables' step "String with ...").
    static Variant ReadString(const Variant& s, TVarType other, bool forComparison) {
        // In arithmetic a String becomes a Double unless the other operand is a Date, so "3" +
        // Integer 4 recurses as Double 3.0 + 4 and gives Double 7.0. Boolean reading applies only
        // to comparison, because Arith rejects Boolean operands before reaching this step.
        if (other == varDate) return MakeFloat(varDate, s.AsDateTime());
        if (forComparison && other == varBoolean) return Variant(s.AsBoolean());
        return MakeFloat(varDouble, s.AsDouble());
    }

    // Reached only when no operand is Null, Empty, Boolean, String, Double or Date, at least one
    // operand is Currency, and the other is Currency or an integer kind. An integer operand is
    // scaled up for + and -. Under * one Currency factor already carries the scale, and two carry
    // it twice, so the product is divided by the scale once.
    static Variant CurrencyOp(TArithOp op, const Variant& a, const Variant& b) {
        const bool curA = a.FType == varCurrency, curB = b.FType == varCurrency;
        const __int128 x = a.FInt, y = b.FInt;  // scaled when Currency, plain when an integer kind
        const __int128 scale = Currency::Scale;
        __int128 r = 0;
        switch (op) {
            case TArithOp::Add: r = (curA ? x : x * scale) + (curB ? y : y * scale); break;
            case TArithOp::Sub: r = (curA ? x : x * scale) - (curB ? y : y * scale); break;
            case TArithOp::Mul: r = curA && curB ? RoundDiv(x * y, scale) : x * y; break;
            case TArithOp::Div:
                if (y == 0) ZeroDivide();
                // Both Currency: x*scale/y. Currency / Int: the scaled dividend divided by the
                // plain divisor is already scaled. Int / Currency: for 1 / Currency 2, y = 2·Scale
                // and 1·Scale·Scale/(2·Scale) = Scale/2, which is 0.5.
                r = curA && curB ? RoundDiv(x * scale, y) : curA ? RoundDiv(x, y) : RoundDiv(x * scale * scale, y);
                break;
        }
        if (Fits(varInt64, r)) return Variant(Currency::FromScaled(static_cast<int64_t>(r)));
        // A result outside int64 is recomputed from the original operands as doubles rather than
        // converted from r.
        return MakeFloat(varDouble, DoubleOp(op, NumAsDouble(a), NumAsDouble(b)));
    }

    static Variant Arith(TArithOp op, const Variant& a, const Variant& b) {
        TVarType ta = a.FType, tb = b.FType;
        if ((ta | tb) & varArray) InvalidOp();
        // Null is tested before Empty, so Null + Empty gives Null. Both tests come before the
        // Boolean check, so Null + True gives Null rather than an error.
        if (ta == varNull || tb == varNull) return Null();
        if (ta == varEmpty || tb == varEmpty) return Variant();
        if (ta == varBoolean || tb == varBoolean) InvalidOp();
        if (ta == varString && tb == varString) {
            if (op == TArithOp::Add) return Variant(a.FString + b.FString);
            // Operators other than + read both texts as Double, so "6" * "7" gives Double 42.
            return MakeFloat(varDouble, DoubleOp(op, a.AsDouble(), b.AsDouble()));
        }
        // The recursion goes one level only, because ReadString never returns a String.
        if (ta == varString) return Arith(op, ReadString(a, tb, false), b);
        if (tb == varString) return Arith(op, a, ReadString(b, ta, false));
        if (ta == varDate || tb == varDate) {
            double r = DoubleOp(op, NumAsDouble(a), NumAsDouble(b));
            // Date ± number stays a Date and Date - Date is a span as Double. Date + Date is also
            // Date, and *, / give Double.
            bool isDate = op == TArithOp::Add || (op == TArithOp::Sub && !(ta == varDate && tb == varDate));
            return MakeFloat(isDate ? varDate : varDouble, r);
        }
        if (ta == varDouble || tb == varDouble) return MakeFloat(varDouble, DoubleOp(op, NumAsDouble(a), NumAsDouble(b)));
        if (ta == varCurrency || tb == varCurrency) return CurrencyOp(op, a, b);
        // Both integer kinds.
        const __int128 x = a.FInt, y = b.FInt;
        switch (op) {
            case TArithOp::Add: return IntResult(CommonIntKind(ta, tb), x + y);
            case TArithOp::Sub: return IntResult(CommonIntKind(ta, tb), x - y);
            case TArithOp::Mul: return IntResult(CommonIntKind(ta, tb), x * y);
            // Integer division always gives a Double. int64 values beyond 2^53 are rounded when
            // converted to double.
            case TArithOp::Div: return MakeFloat(varDouble, DoubleOp(op, double(a.FInt), double(b.FInt)));
        }
        InvalidOp();
    }

    // An operand of div and mod: its integer value and the kind it counts as for the common kind.
    static std::pair<int64_t, TVarType> IntOperand(const Variant& v) {
        if (IsIntKind(v.FType)) return {v.FInt, v.FType};
        // Conversion targets Int64, so errors name Int64. A String counts as Int64 for the common
        // kind and any other non-integer counts as Integer, so Smallint 7 % Double 2.5 reads 2 and
        // gives Integer 1.
        if (v.FType == varString) return {IntegerValue(v, varInt64), varInt64};
        return {IntegerValue(v, varInt64), varInteger};
    }

    static Variant IntDivMod(const Variant& a, const Variant& b, bool isMod) {
        TVarType ta = a.FType, tb = b.FType;
        if ((ta | tb) & varArray) InvalidOp();
        if (ta == varNull || tb == varNull) return Null();
        if (ta == varEmpty || tb == varEmpty) return Variant();
        if (ta == varBoolean || tb == varBoolean) InvalidOp();
        auto [x, ka] = IntOperand(a);
        auto [y, kb] = IntOperand(b);
        // The zero check follows conversion, so a divisor of Double 0.4, which rounds to 0, raises
        // EZeroDivide.
        if (y == 0) ZeroDivide();
        // __int128 % and / truncate toward zero: -7 % 2 = -1 and -7 div 2 = -3. INT64_MIN div -1
        // is 2^63, which fits no integer kind and becomes a Double.
        const __int128 r = isMod ? __int128(x) % y : __int128(x) / y;
        return IntResult(CommonIntKind(ka, kb), r);
    }

    static Variant Negate(const Variant& a) {
        switch (a.FType) {
            case varNull: return Null();
            case varEmpty: return Variant();
            case varString: return MakeFloat(varDouble, -a.AsDouble());
            case varDouble: case varDate: return MakeFloat(a.FType, -a.FDouble);
            case varCurrency:
                // -INT64_MIN has no int64 value, so this one Currency negates to a Double.
                if (a.FInt == INT64_MIN) return MakeFloat(varDouble, -NumAsDouble(a));
                return Variant(Currency::FromScaled(-a.FInt));
            default:
                // Negating Smallint -32768 gives 32768, which IntResult moves to Integer.
                if (IsIntKind(a.FType)) return IntResult(a.FType, -__int128(a.FInt));
                InvalidOp();
        }
    }

    static TOrder Compare(const Variant& a, const Variant& b) {
        TVarType ta = a.FType, tb = b.FType;
        if ((ta | tb) & varArray) InvalidOp();
        // Empty is tested before Null, so Empty against Null is Unordered, not Less.
        if (ta == varEmpty || tb == varEmpty) return ta == tb ? TOrder::Equal : TOrder::Unordered;
        if (ta == varNull || tb == varNull)
            return ta == tb ? TOrder::Equal : (ta == varNull ? TOrder::Less : TOrder::Greater);
        if (ta == varString && tb == varString) {
            if (a.FString == b.FString) return TOrder::Equal;
            return OrderOf(AnsiCompareStr(a.FString, b.FString), 0);
        }
        // forComparison allows a String to be read as a Boolean when the other side is Boolean.
        // Unreadable text raises from the As* conversion that ReadString calls.
        if (ta == varString) return Compare(ReadString(a, tb, true), b);
        if (tb == varString) return Compare(a, ReadString(b, ta, true));
        // Now integer kinds and Boolean (both held as integers), Currency, Double and Date.
        const bool floatA = IsFloatKind(ta), floatB = IsFloatKind(tb);
        const bool curA = ta == varCurrency, curB = tb == varCurrency;
        if (floatA || floatB) {
            // If a is neither float nor Currency it is an integer kind or Boolean (0/1), so b must
            // be the float. The mirrored case below swaps Less and Greater because the operands
            // were passed in reverse order.
            if (!floatA && !curA) return CompareIntDouble(a.FInt, b.FDouble);
            if (!floatB && !curB) {
                TOrder order = CompareIntDouble(b.FInt, a.FDouble);
                return order == TOrder::Less ? TOrder::Greater : order == TOrder::Greater ? TOrder::Less : order;
            }
            return CompareDoubles(NumAsDouble(a), NumAsDouble(b));
        }
        // Exactly when one side is Currency, the integer side is multiplied by Currency::Scale in
        // 128 bits so it cannot wrap. Two Currencies or two integers compare their raw FInt
        // values.
        const __int128 x = curA || !curB ? __int128(a.FInt) : __int128(a.FInt) * Currency::Scale;
        const __int128 y = curB || !curA ? __int128(b.FInt) : __int128(b.FInt) * Currency::Scale;
        return OrderOf(x, y);
    }
};

// ---- conversions ----

int32_t Variant::AsInteger() const {
    // An Integer payload always came from an int32, so it skips the general path and the range
    // check.
    if (FType == varInteger) return static_cast<int32_t>(FInt);  // the commonest kind, always in range
    int64_t v = VariantOps::IntegerValue(*this, varInteger);
    if (!Fits(varInteger, v)) OverflowError(FType, varInteger);
    return static_cast<int32_t>(v);
}

// No range check is needed, because IntegerValue returns only int64 values and bounds-checks its
// float and text readings itself.
int64_t Variant::AsInt64() const { return VariantOps::IntegerValue(*this, varInt64); }

double Variant::AsDouble() const { return VariantOps::FloatValue(*this, varDouble); }

TDateTime Variant::AsDateTime() const { return VariantOps::FloatValue(*this, varDate); }

Currency Variant::AsCurrency() const {
    Currency result;
    switch (FType) {
        case varEmpty: return result;
        case varCurrency: return Currency::FromScaled(FInt);
        case varSmallint: case varInteger: case varWord: case varLongWord: case varInt64: case varBoolean: {
            // Scaling in __int128 lets a large Int64 reach the Fits check instead of wrapping.
            __int128 scaled = __int128(FInt) * Currency::Scale;
            if (!Fits(varInt64, scaled)) OverflowError(FType, varCurrency);
            return Currency::FromScaled(static_cast<int64_t>(scaled));
        }
        case varDouble: case varDate:
            if (!TryFloatToCurr(FDouble, result)) OverflowError(FType, varCurrency);
            return result;
        case varString: {
            if (TryStrToCurr(FString, result)) return result;
            double d;
            // Text that is not Currency text but does read as a float is reported as an overflow.
            // Text that reads as neither raises a conversion error.
            if (TryStrToFloat(FString, d)) OverflowError(varString, varCurrency);
            ConvertError(varString, varCurrency);
        }
        default: ConvertError(FType, varCurrency);
    }
}

bool Variant::AsBoolean() const {
    switch (FType) {
        case varEmpty: return false;
        case varSmallint: case varInteger: case varWord: case varLongWord: case varInt64: case varBoolean:
        case varCurrency:
            return FInt != 0;
        case varDouble: case varDate: return FDouble != 0;
        case varString: {
            const std::string text = Trim(FString);
            // SameText matches regardless of case, so "TRUE" is true. Text that is neither word is
            // read as a number, and any non-zero value is true.
            if (SameText(text, "True")) return true;
            if (SameText(text, "False")) return false;
            double d;
            if (!TryStrToFloat(text, d)) ConvertError(varString, varBoolean);
            return d != 0;
        }
        default: ConvertError(FType, varBoolean);
    }
}

std::string Variant::AsString() const {
    switch (FType) {
        case varEmpty: return "";
        case varSmallint: case varInteger: case varWord: case varLongWord: case varInt64: return IntToStr(FInt);
        // Boolean text matches what AsBoolean accepts, so converting a Boolean to a String and
        // back gives the same value.
        case varBoolean: return FInt != 0 ? "True" : "False";
        case varDouble: return FloatToStr(FDouble);
        case varDate: return DateTimeToStr(FDouble);
        case varCurrency: return CurrToStr(Currency::FromScaled(FInt));
        case varString: return FString;
        default: ConvertError(FType, varString);
    }
}

// ---- arrays ----

const Variant& Variant::operator[](int index) const {
    const std::vector<Variant>& elements = VariantOps::Elements(*this);
    // The bound is checked as int against the element count. An empty array rejects every index.
    if (index < 0 || index >= static_cast<int>(elements.size())) BadIndex();
    return elements[static_cast<size_t>(index)];
}

Variant& Variant::operator[](int index) {
    std::vector<Variant>& elements = VariantOps::Elements(*this);
    if (index < 0 || index >= static_cast<int>(elements.size())) BadIndex();
    return elements[static_cast<size_t>(index)];
}

// The vector is taken by value and moved in, so a caller passing an rvalue avoids copying the
// elements.
Variant VarArrayOf(std::vector<Variant> values) {
    Variant r;
    r.FType = varVariantArray;
    r.FElements = std::move(values);
    return r;
}

Variant VarArrayOf(std::initializer_list<Variant> values) { return VarArrayOf(std::vector<Variant>(values)); }

bool VarIsArray(const Variant& v) { return (VarType(v) & varArray) != 0; }

int VarArrayLowBound(const Variant& v, int dim) {
    // Called only for its "not an array" check; its result is discarded.
    VariantOps::Elements(v);
    if (dim != 1) BadIndex();
    return 0;
}

int VarArrayHighBound(const Variant& v, int dim) {
    const std::vector<Variant>& elements = VariantOps::Elements(v);
    if (dim != 1) BadIndex();
    // An empty array gives -1, one below the low bound 0.
    return static_cast<int>(elements.size()) - 1;
}

// ---- kinds ----

Variant Unassigned() { return Variant(); }

Variant Null() {
    Variant r;
    r.FType = varNull;
    return r;
}

Variant VarFromDateTime(TDateTime value) { return VariantOps::MakeFloat(varDate, value); }

TVarType VarType(const Variant& v) { return v.FType; }
bool VarIsNull(const Variant& v) { return VarType(v) == varNull; }
bool VarIsEmpty(const Variant& v) { return VarType(v) == varEmpty; }
bool VarIsClear(const Variant& v) { return VarType(v) == varEmpty; }

// Only Null is turned into "" here. Every other kind, Empty included, goes through AsString, and
// an array raises.
std::string VarToStr(const Variant& v) { return VarIsNull(v) ? std::string() : v.AsString(); }

Variant VarAsType(const Variant& v, TVarType type) {
    // A matching kind returns a copy untouched, so Null to Null and Array to Array succeed where
    // the conversions below would raise.
    if (type == VarType(v)) return v;
    switch (type) {
        case varEmpty: return Variant();
        case varNull: return Null();
        case varSmallint: case varInteger: case varWord: case varLongWord: case varInt64: {
            int64_t value = VariantOps::IntegerValue(v, type);
            // Examples: Integer 70000 to Smallint raises an overflow, and Double 2.5 to Word gives
            // 2.
            if (!Fits(type, value)) OverflowError(VarType(v), type);
            return VariantOps::MakeInt(type, value);
        }
        case varDouble: return VariantOps::MakeFloat(varDouble, v.AsDouble());
        case varDate: return VariantOps::MakeFloat(varDate, v.AsDateTime());
        case varCurrency: return Variant(v.AsCurrency());
        case varBoolean: return Variant(v.AsBoolean());
        case varString: return Variant(v.AsString());
        default: ConvertError(VarType(v), type);
    }
}

std::string VarTypeAsText(TVarType type) {
    std::string name;
    // The array bit is masked off for the name lookup and added back as the "Array " prefix.
    switch (type & varTypeMask) {
        case varEmpty: name = "Empty"; break;
        case varNull: name = "Null"; break;
        case varSmallint: name = "Smallint"; break;
        case varInteger: name = "Integer"; break;
        case varSingle: name = "Single"; break;
        case varDouble: name = "Double"; break;
        case varCurrency: name = "Currency"; break;
        case varDate: name = "Date"; break;
        case varBoolean: name = "Boolean"; break;
        case varVariant: name = "Variant"; break;
        case varShortInt: name = "ShortInt"; break;
        case varByte: name = "Byte"; break;
        case varWord: name = "Word"; break;
        case varLongWord: name = "LongWord"; break;
        case varInt64: name = "Int64"; break;
        case varString: name = "String"; break;
        // An unknown code is shown as "$" followed by four hex digits of the masked code.
        default: name = "$" + IntToHex(type & varTypeMask, 4); break;
    }
    return (type & varArray) ? "Array " + name : name;
}

// ---- operators ----

bool Variant::operator==(const Variant& other) const {
    // Unordered counts as not equal, so Empty == 1 is false while Empty == Empty is true.
    return VariantOps::Compare(*this, other) == TOrder::Equal;
}

std::partial_ordering Variant::operator<=>(const Variant& other) const {
    // An Unordered result maps to partial_ordering::unordered, which makes <, <=, > and >= all
    // false for an Empty operand against anything but Empty.
    switch (VariantOps::Compare(*this, other)) {
        case TOrder::Less: return std::partial_ordering::less;
        case TOrder::Equal: return std::partial_ordering::equivalent;
        case TOrder::Greater: return std::partial_ordering::greater;
        default: return std::partial_ordering::unordered;
    }
}

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
    // Unordered is reported as vrNotEqual, the only case that produces it.
    switch (VariantOps::Compare(a, b)) {
        case TOrder::Less: return vrLessThan;
        case TOrder::Equal: return vrEqual;
        case TOrder::Greater: return vrGreaterThan;
        default: return vrNotEqual;
    }
}

Variant operator+(const Variant& a, const Variant& b) { return VariantOps::Arith(TArithOp::Add, a, b); }
Variant operator-(const Variant& a, const Variant& b) { return VariantOps::Arith(TArithOp::Sub, a, b); }
Variant operator*(const Variant& a, const Variant& b) { return VariantOps::Arith(TArithOp::Mul, a, b); }
Variant operator/(const Variant& a, const Variant& b) { return VariantOps::Arith(TArithOp::Div, a, b); }
// % and VarIntDiv share IntDivMod. The flag picks the remainder or the quotient from the same
// converted operands.
Variant operator%(const Variant& a, const Variant& b) { return VariantOps::IntDivMod(a, b, true); }
Variant VarIntDiv(const Variant& a, const Variant& b) { return VariantOps::IntDivMod(a, b, false); }
Variant operator-(const Variant& a) { return VariantOps::Negate(a); }

}  // namespace ostra
