// TParam and TParams: parameter values, their data types and lookup by name.
#include "host/db/Params.h"

#include <atomic>
#include <vector>

#include "host/Collation.h"
#include "host/Component.h"
#include "host/PropertyRegistry.h"
#include "host/SysUtils.h"
#include "host/db/DBConsts.h"
#include "host/db/Field.h"

namespace ostra {

// Registers TParam's published properties when the program starts. DataType and ParamType are
// written by their identifiers, with ftUnknown and ptUnknown as their defaults.
[[maybe_unused]] const bool kParamPublished =
    Publish<TParam, TCollectionItem>()
        .Enum("DataType", &TParam::DataType, &TParam::SetDataType, FieldTypeIdents)
        .Default(ftUnknown)
        .String("Name", &TParam::Name, &TParam::SetName)
        .Enum("ParamType", &TParam::ParamType, &TParam::SetParamType, ParamTypeIdents)
        .Default(ptUnknown);

namespace {

// The field type a value of this Variant kind gets; ftUnknown for Null and Empty.
TFieldType VarTypeToDataType(TVarType type) {
    // varLongWord goes to ftLargeint together with varInt64, because an unsigned 32-bit value can
    // exceed the Integer range.
    switch (type) {
        case varSmallint: return ftSmallint;
        case varInteger: return ftInteger;
        case varWord: return ftWord;
        case varLongWord:
        case varInt64: return ftLargeint;
        case varDouble: return ftFloat;
        case varCurrency: return ftCurrency;
        case varDate: return ftDateTime;
        case varBoolean: return ftBoolean;
        case varString: return ftString;
        default: return ftUnknown;
    }
}

// The Variant kind that holds values of a field type; varEmpty when no conversion applies.
TVarType DataTypeToVarType(TFieldType type) {
    // Several field types share one Variant kind: ftBCD maps to varCurrency and all three
    // date/time types map to varDate. Blob and other types give varEmpty, so SetDataType leaves
    // their value unconverted.
    switch (type) {
        case ftString: case ftFixedChar: case ftWideString: case ftMemo: case ftFmtMemo: return varString;
        case ftSmallint: return varSmallint;
        case ftInteger: case ftAutoInc: return varInteger;
        case ftWord: return varWord;
        case ftBoolean: return varBoolean;
        case ftFloat: return varDouble;
        case ftCurrency: case ftBCD: return varCurrency;
        case ftDate: case ftTime: case ftDateTime: return varDate;
        case ftLargeint: return varInt64;
        default: return varEmpty;
    }
}

// Splits on ';', trims each piece and drops empty ones. The condition pos <= size makes the loop
// also take the piece after the last ';'. For example, "A; B;;C;" gives A, B, C.
std::vector<std::string> SplitNames(const std::string& Names) {
    std::vector<std::string> result;
    size_t pos = 0;
    while (pos <= Names.size()) {
        size_t end = Names.find(';', pos);
        if (end == std::string::npos) end = Names.size();
        std::string name = Trim(Names.substr(pos, end - pos));
        if (!name.empty()) result.push_back(name);
        pos = end + 1;
    }
    return result;
}

}  // namespace

// Converts only a value that is set and of another kind. For example, "12" under ftInteger becomes
// 12, while "abc" fails and becomes Null instead of raising. The bound flag does not change.
void TParam::SetDataType(TFieldType Value) {
    FDataType = Value;
    TVarType target = DataTypeToVarType(Value);
    if (target == varEmpty || IsNull() || VarType(FValue) == target) return;
    try {
        FValue = VarAsType(FValue, target);
    } catch (const Exception&) {
        FValue = Null();
    }
}

// The type comes from the value only while it is ftUnknown. A known type is kept even when the
// value's kind differs, and the value is not converted.
void TParam::SetAsVariant(const Variant& Value) {
    FValue = Value;
    FBound = !VarIsEmpty(Value);
    if (FDataType == ftUnknown) FDataType = VarTypeToDataType(VarType(Value));
}

// Unlike SetAsVariant, this always overrides the data type.
void TParam::SetTyped(TFieldType Type, Variant Value) {
    FDataType = Type;
    // A value made for the call (every SetAs...) moves in without a second copy.
    FValue = std::move(Value);
    FBound = true;
}

void TParam::Clear() { FValue = Null(); }

// Also renames the parameter after the field, which renews the list's NamesStamp when the name
// differs.
void TParam::AssignField(const TField* Field) {
    if (!Field) return;
    FDataType = Field->DataType() == ftAutoInc ? ftInteger : Field->DataType();
    FValue = Field->IsNull() ? Null() : Field->Value();
    FBound = true;
    SetName(Field->FieldName());
}

// An Empty value is stored as Null, yet the parameter is still marked bound, unlike SetAsVariant.
// The name stays unchanged.
void TParam::AssignFieldValue(const TField* Field, const Variant& Value) {
    if (!Field) return;
    FDataType = Field->DataType() == ftAutoInc ? ftInteger : Field->DataType();
    FValue = VarIsEmpty(Value) ? Null() : Value;
    FBound = true;
}

// Copies the fields directly, so no type conversion runs. The name goes through SetName so that
// this list's stamp follows the rename.
void TParam::Assign(const TPersistent* Source) {
    if (auto* param = dynamic_cast<const TParam*>(Source)) {
        SetName(param->FName);
        FDataType = param->FDataType;
        FParamType = param->FParamType;
        FValue = param->FValue;
        FBound = param->FBound;
        return;
    }
    if (auto* field = dynamic_cast<const TField*>(Source)) {
        AssignField(field);
        return;
    }
    TCollectionItem::Assign(Source);
}

std::string TParam::GetNamePath() const { return FName.empty() ? TCollectionItem::GetNamePath() : FName; }

// The counter starts at 0 and fetch_add returns the old value, so the first stamp is 1. A new list
// therefore gives a non-zero stamp at once.
TParams::TParams(TPersistent* AOwner) : TCollection(ItemClassOf<TParam>(), AOwner) { NewNamesStamp(); }

// The counter is shared by the whole process, so two lists never share a stamp. Relaxed order
// suffices because only uniqueness is needed.
void TParams::NewNamesStamp() {
    static std::atomic<uint64_t> Last{0};
    FNamesStamp = Last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Only an update of the whole collection (null Item) renews the stamp. Renames of single items
// renew it in SetName.
void TParams::Update(TCollectionItem* Item) {
    if (!Item) NewNamesStamp();
}

// Setting an equal name leaves the stamp alone. An item whose collection is not a TParams renews
// nothing.
void TParam::SetName(const std::string& Value) {
    if (FName == Value) return;
    FName = Value;
    if (auto* params = dynamic_cast<TParams*>(Collection())) params->NewNamesStamp();
}

TParam* TParams::CreateParam(TFieldType FldType, const std::string& ParamName, TParamType ParamType) {
    TParam* param = AddParam();
    param->SetName(ParamName);
    param->SetDataType(FldType);
    param->SetParamType(ParamType);
    return param;
}

// A linear scan where the first match wins, so a later duplicate name can never be found by name.
TParam* TParams::FindParam(const std::string& Value) const {
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(Items(i)->Name(), Value)) return Items(i);
    return nullptr;
}

// The owner names the error only when it is a component; otherwise null is passed.
TParam* TParams::ParamByName(const std::string& Value) const {
    TParam* param = FindParam(Value);
    if (!param) DatabaseErrorFmt(SParameterNotFound, {Value}, dynamic_cast<const TComponent*>(Owner()));
    return param;
}

// A name without ';' gives that one value after trimming. Otherwise the result is an array in
// listed order: "A;B" gives [A, B], and any missing name raises first.
Variant TParams::ParamValues(const std::string& ParamName) const {
    if (ParamName.find(';') == std::string::npos) return ParamByName(Trim(ParamName))->Value();
    std::vector<Variant> values;
    for (const std::string& name : SplitNames(ParamName)) values.push_back(ParamByName(name)->Value());
    return VarArrayOf(std::move(values));
}

// A non-array value goes to the single trimmed name. An array is matched to the names by position.
void TParams::SetParamValues(const std::string& ParamName, const Variant& Value) {
    if (!VarIsArray(Value)) {
        ParamByName(Trim(ParamName))->SetValue(Value);
        return;
    }
    std::vector<std::string> names = SplitNames(ParamName);
    for (size_t i = 0; i < names.size(); ++i) ParamByName(names[i])->SetValue(Value[static_cast<int>(i)]);
}

// Parameters of Value without a namesake here are skipped. Assign also copies the name, so a
// difference in case alone renames the parameter and renews the stamp.
void TParams::AssignValues(const TParams& Value) {
    for (int i = 0; i < Value.Count(); ++i)
        if (TParam* param = FindParam(Value.Items(i)->Name())) param->Assign(Value.Items(i));
}

}  // namespace ostra
