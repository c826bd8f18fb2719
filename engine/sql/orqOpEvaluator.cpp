// The operator rules over Variant values (see orqOpEvaluator.h).
#include "engine/sql/orqOpEvaluator.h"

#include "engine/sql/orqDataConversion.h"

#include "engine/storage/orqConsts.h"
#include "engine/storage/orqErrors.h"

namespace ostra {

namespace {

// NOT, AND and OR see a Null operand (a null Boolean field) as unknown.

// A known operand of NOT, AND or OR as a truth value (numbers: non-zero is True).
bool AsTruth(const Variant& V) {
    return V.AsBoolean();
}

// A compared value as a message shows it: a text in quotes.
std::string ValueText(const Variant& V) {
    return VarType(V) == varString ? "'" + V.AsString() + "'" : VarToStr(V);
}

// A text as the date and time it reads as (10059 or 10058 when it reads as none).
Variant DateOfText(const Variant& Text) {
    const Variant date = TOrqDataConversionValidator().ConvertStrToDateTime(Text.AsString(), ftDateTime);
    return VarIsNull(date) ? date : VarFromDateTime(date.AsDouble());
}

}  // namespace

bool TOrqOpEvaluator::IsTrue(const Variant& V) {
    if (IsUnknown(V)) return false;
    if (VarType(V) == varBoolean) return V.AsBoolean();
    try {
        return V == Variant(true);
    } catch (const EVariantError&) {
        return false;
    }
}

Variant TOrqOpEvaluator::EvaluateArithExprValues(TOrqExprOperator Op, const Variant& Left,
                                                 const Variant& Right) const {
    if (VarIsNull(Left) || VarIsNull(Right)) return Variant();
    const char* sign = "";
    try {
        switch (Op) {
            case oeoMINUS:
            case oeoSUB:
                sign = "-";
                return Left - Right;
            case oeoADD:
                sign = "+";
                return Left + Right;
            case oeoMUL:
                sign = "*";
                return Left * Right;
            case oeoDIV:
                sign = "/";
                return Left / Right;
            default:
                return Variant();
        }
    } catch (const EMathError& E) {
        // A zero divisor, a result beyond the range of a Double.
        OrqDatabaseErrorFmt(9645, "TOrqOpEvaluator.EvaluateArithExprValues", "%s: %s %s %s",
                            {E.Message(), ValueText(Left), sign, ValueText(Right)}, nullptr);
    } catch (const EVariantError& E) {
        // Operands the statement's text could not type (a Boolean, a text that reads as no number).
        OrqDatabaseErrorFmt(9645, "TOrqOpEvaluator.EvaluateArithExprValues", "%s: %s %s %s",
                            {E.Message(), ValueText(Left), sign, ValueText(Right)}, nullptr);
    }
}

Variant TOrqOpEvaluator::EvaluateLogicalExprAsVar(TOrqExprOperator Op, const Variant& Left,
                                                  const Variant& Right) const {
    switch (Op) {
        // An unknown value (NULL * 2, a comparison with NULL) is as null as a NULL: every other
        // road shows it as NULL (the select list, COUNT, INSERT and UPDATE).
        case oeoISBLANK:
            return Variant(IsUnknown(Left));
        case oeoNOTBLANK:
            return Variant(!IsUnknown(Left));
        case oeoNOT:
            if (IsUnknown(Left)) return Variant();
            return Variant(!AsTruth(Left));
        case oeoAND:
            if (IsUnknown(Left) || IsUnknown(Right)) return Variant();
            return Variant(AsTruth(Left) && AsTruth(Right));
        case oeoOR: {
            const bool leftUnknown = IsUnknown(Left);
            const bool rightUnknown = IsUnknown(Right);
            if (leftUnknown && rightUnknown) return Variant();
            if (rightUnknown) return Variant(IsTrue(Left));
            if (leftUnknown) return Variant(IsTrue(Right));
            return Variant(AsTruth(Left) || AsTruth(Right));
        }
        default:
            return Variant();
    }
}

bool TOrqOpEvaluator::EvaluateLogicalExprAsBoolean(TOrqExprOperator Op, const Variant& Left,
                                                   const Variant& Right) const {
    return IsTrue(EvaluateLogicalExprAsVar(Op, Left, Right));
}

Variant TOrqOpEvaluator::EvaluateRelopExprAsVar(TOrqExprOperator Op, const Variant& Left,
                                                const Variant& Right, bool ExcludeRelopNulls) const {
    if (ExcludeRelopNulls && (IsUnknown(Left) || IsUnknown(Right))) return Variant();
    if (!ExcludeRelopNulls && VarIsNull(Left) && !VarIsNull(Right)) {
        switch (Op) {
            case oeoNE:
            case oeoLT:
            case oeoLE:
                return Variant(true);
            default:
                return Variant(false);
        }
    }
    try {
        switch (Op) {
            case oeoEQ:
            case oeoLIKE:
                return Variant(Left == Right);
            case oeoNE:
                return Variant(!(Left == Right));
            case oeoGT:
                return Variant(Left > Right);
            case oeoLT:
                return Variant(Left < Right);
            case oeoGE:
                return Variant(Left >= Right);
            case oeoLE:
                return Variant(Left <= Right);
            default:
                return Variant(false);
        }
    } catch (const EVariantError&) {
        // Values the statement's text could not type (HAVING, a column of an enclosing query, an
        // ON condition) meet only here. A text beside a date reads as the dialect's date
        // literals read (the locale's order, then year-month-day), as a typed comparison
        // converts it when the statement is read; a number and a text that reads as none is the
        // mismatch such a comparison is refused for.
        if (VarType(Left) == varDate && VarType(Right) == varString)
            return EvaluateRelopExprAsVar(Op, Left, DateOfText(Right), ExcludeRelopNulls);
        if (VarType(Right) == varDate && VarType(Left) == varString)
            return EvaluateRelopExprAsVar(Op, DateOfText(Left), Right, ExcludeRelopNulls);
        OrqDatabaseErrorFmt(9645, "TOrqOpEvaluator.EvaluateRelopExprAsVar", "%s: %s and %s",
                            {SorqExprTypeMismatch, ValueText(Left), ValueText(Right)}, nullptr);
    }
}

bool TOrqOpEvaluator::EvaluateRelopExprAsBoolean(TOrqExprOperator Op, const Variant& Left,
                                                 const Variant& Right, bool ExcludeRelopNulls) const {
    return IsTrue(EvaluateRelopExprAsVar(Op, Left, Right, ExcludeRelopNulls));
}

}  // namespace ostra
