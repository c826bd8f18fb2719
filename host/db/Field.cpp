// TField: binding to a dataset, the value access shared by every field type, validation and
// lookup values.
#include "host/db/Field.h"

#include <cstring>
#include <vector>

#include "host/Collation.h"
#include "host/SysUtils.h"
#include "host/db/DBConsts.h"
#include "host/db/DataSet.h"

namespace ostra {

namespace {

// Room beyond DataSize in value buffers, so that a dataset that clears a little more than the
// value (a string's terminator and size marker) stays inside the buffer.
constexpr size_t kValueSlack = 16;


}  // namespace

// The field starts idle for notices because it has no lookup dataset yet. SetLookupDataSet and
// Notification switch this as a lookup dataset is set or freed.
TField::TField(TComponent* AOwner) : TComponent(AOwner) { SetNoticesIdle(true); }

// An unbound field has no field list to leave and no dataset to close.
TField::~TField() {
    if (!FDataSet) return;
    // Marked as going first: a close of its dataset from here neither keeps nor frees it (a
    // default field leaves the list with the close).
    FFreeing = true;
    // A dataset that is itself being destroyed is not closed from here. Only an open dataset that
    // stays alive is closed before the field leaves it.
    if (FDataSet->Active() && !FDataSet->ComponentState().Contains(csDestroying)) {
        // A field cannot leave an open dataset; closing cannot report a failure from here.
        try {
            FDataSet->Close();
        } catch (...) {
        }
    }
    // Takes the field out of its dataset's field list, so the list keeps no pointer to this object
    // once it is freed.
    if (FDataSet) FDataSet->FFields->Remove(this);
    FDataSet = nullptr;
}

// ---- Identity and binding ---------------------------------------------------------------------

void TField::SetDataSet(TDataSet* ADataSet) {
    // For the same dataset there is nothing to move, and no closed-state check is made.
    if (ADataSet == FDataSet) return;
    // The old and the new dataset are both checked before either list changes, so a refusal leaves
    // the field where it was.
    if (FDataSet) FDataSet->CheckInactive();
    if (ADataSet) {
        ADataSet->CheckInactive();
        // An unnamed field never counts as a duplicate. A named one must not clash with a field
        // already in the target dataset, and the message names this field by DisplayName.
        if (!FFieldName.empty() && ADataSet->FindField(FFieldName))
            DatabaseErrorFmt(SDuplicateFieldName, {DisplayName()}, ADataSet);
    }
    // Removal comes before Add, so the field sits in at most one list, and FDataSet changes only
    // after both lists did.
    if (FDataSet) FDataSet->FFields->Remove(this);
    if (ADataSet) ADataSet->FFields->Add(this);
    FDataSet = ADataSet;
}

void TField::SetFieldName(const std::string& Value) {
    // An unchanged name returns before any closed-state or duplicate check.
    if (Value == FFieldName) return;
    if (FDataSet) {
        FDataSet->CheckInactive();
        TField* other = FDataSet->FindField(Value);
        // Finding this same field under the new name is not a clash.
        if (other && other != this) DatabaseErrorFmt(SDuplicateFieldName, {Value}, FDataSet);
    }
    FFieldName = Value;
}

// FFieldName, FFieldKind, FDataType, FSize, the lookup settings and the dataset binding stay as
// they are. FSettingsChanged is not cleared here.
void TField::ResetSettings() {
    FDisplayLabel.clear();
    FDisplayWidth = 0;
    FVisible = true;
    FReadOnly = false;
    FRequired = false;
    FDefaultExpression.clear();
    OnChange = nullptr;
    OnValidate = nullptr;
    FFieldNo = 0;
    FOffset = 0;
    FValueBuffer = nullptr;
    FValidating = false;
}

void TField::SetFieldKind(TFieldKind Value) {
    if (Value == FFieldKind) return;
    // The kind decides whether the value is a record column or lives in the calculated area, so it
    // changes only while the dataset is closed.
    CheckInactive();
    FFieldKind = Value;
}

void TField::SetSize(int Value) {
    CheckInactive();
    // The size is checked before it is stored, so a refused size leaves FSize unchanged. With the
    // base check, 0 passes and 20 raises "Invalid field size".
    CheckTypeSize(Value);
    FSize = Value;
}

void TField::CheckTypeSize(int Value) const {
    // The base class accepts only zero; descendants override this to accept their own sizes.
    if (Value != 0) DatabaseError(SInvalidFieldSize, nullptr);
}

// Example: an unbound field gives -1; the third field of its dataset's list gives 2.
int TField::Index() const { return FDataSet ? FDataSet->FFields->IndexOf(this) : -1; }

void TField::SetIndex(int Value) {
    // For an unbound field this call does nothing.
    if (FDataSet) FDataSet->FFields->SetFieldIndex(this, Value);
}

bool TField::CanModify() const {
    // Calculated and lookup fields never pass this test, whatever ReadOnly says.
    return FFieldKind == fkData && !FReadOnly && FDataSet && FDataSet->CanModify();
}

void TField::CheckInactive() const {
    if (FDataSet) FDataSet->CheckInactive();
}

TDataSet& TField::CheckDataSet() const {
    if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {DisplayName()}, nullptr);
    return *FDataSet;
}

// Example: a DataSize of 8 gives a string of 24 zero characters.
std::string TField::ValueBuffer() const { return std::string(static_cast<size_t>(DataSize()) + kValueSlack, '\0'); }

void TField::FillValueBuffer(std::string& Buffer) const { Buffer.assign(static_cast<size_t>(DataSize()) + kValueSlack, '\0'); }

// ---- Raw access -----------------------------------------------------------------------------------

int TField::ReadTextInPlace(const char*& Text, size_t& Length) const {
    // While validating, the value lives in FValueBuffer, not in the dataset. So -1 sends the
    // caller to GetData, which reads it from there.
    return FDataSet && !FValidating ? FDataSet->ReadTextInPlace(this, FFieldNo, Text, Length) : -1;
}

bool TField::GetData(void* Buffer, bool NativeFormat) const {
    // A value the dataset holds in place is never a date or time: no conversion to ask for
    // (without a Buffer, only whether there is one). Every read of a walk comes here: the rest
    // lies apart, so that this road saves and restores nothing for it.
    if (FDataSet && !FValidating) {
        // A negative result means the dataset does not hold this value in place and the read falls
        // through. Otherwise, 0 means null and a positive result means a value.
        const int inPlace = FDataSet->ReadFieldInPlace(this, FFieldNo, Buffer);
        if (inPlace >= 0) return inPlace > 0;
    }
    return GetDataThroughDataSet(Buffer, NativeFormat);
}

bool TField::GetDataThroughDataSet(void* Buffer, bool NativeFormat) const {
    // This raises without a dataset, even while validating.
    TDataSet& dataSet = CheckDataSet();
    if (FValidating) {
        // During validation, a null FValueBuffer stands for a null value.
        if (!FValueBuffer) return false;
        if (Buffer) {
            // A native or non-date value is copied byte for byte, DataSize bytes. A date or time
            // asked for as TDateTime is converted by the dataset.
            if (NativeFormat || !IsDateTimeType(FDataType))
                std::memcpy(Buffer, FValueBuffer, static_cast<size_t>(DataSize()));
            else
                dataSet.DataConvert(const_cast<TField*>(this), FValueBuffer, Buffer, false);
        }
        return true;
    }
    // Values the dataset hands over as they are: straight to its slot.
    if (NativeFormat || !Buffer || !IsDateTimeType(FDataType)) return dataSet.GetFieldData(const_cast<TField*>(this), Buffer);
    return dataSet.GetFieldData(const_cast<TField*>(this), Buffer, NativeFormat);
}

void TField::SetData(const void* Buffer, bool NativeFormat) {
    TDataSet& dataSet = CheckDataSet();
    // The read-only refusal applies to data fields only, and not while the dataset is in dsSetKey
    // or dsFilter.
    if (FReadOnly && FFieldKind == fkData && dataSet.State() != dsSetKey && dataSet.State() != dsFilter)
        DatabaseErrorFmt(SFieldReadOnly, {DisplayName()}, nullptr);
    dataSet.SetFieldData(this, Buffer, NativeFormat);
}

void TField::Validate(const void* Buffer) {
    if (!OnValidate) return;
    // The previous buffer and flag are saved rather than reset. A Validate run inside another
    // one's OnValidate then hands the outer value back when it ends.
    const void* savedBuffer = FValueBuffer;
    bool savedValidating = FValidating;
    FValueBuffer = Buffer;
    FValidating = true;
    try {
        OnValidate(this);
    } catch (...) {
        // The state is restored on the raising path too, so a refused value does not leave the
        // getters reading the caller's buffer.
        FValueBuffer = savedBuffer;
        FValidating = savedValidating;
        throw;
    }
    FValueBuffer = savedBuffer;
    FValidating = savedValidating;
}

bool TField::IsNull() const {
    // During validation, nullness comes from the buffer being validated, not from the dataset.
    if (FValidating) return FValueBuffer == nullptr;
    return !GetData(nullptr);
}

// A null buffer stores a null value through SetData, so the read-only check applies to clearing as
// well.
void TField::Clear() { SetData(nullptr); }

// ---- Values ---------------------------------------------------------------------------------------

void TField::SetAsVariant(const Variant& Value) {
    // Empty is treated like Null and clears the field.
    if (VarIsNull(Value) || VarIsEmpty(Value))
        Clear();
    else
        SetVarValue(Value);
}

void TField::AssignValue(const Variant& Value) {
    switch (VarType(Value)) {
        case varEmpty:
        case varNull:
            Clear();
            break;
        case varSmallint:
        case varInteger:
        case varWord:
            SetAsInteger(Value.AsInteger());
            break;
        case varLongWord:
        case varInt64: {
            int64_t v = Value.AsInt64();
            // Example: an Int64 of 42 goes to SetAsInteger. 3000000000 is above INT32_MAX, so it
            // goes to SetAsFloat as 3e9.
            if (v >= INT32_MIN && v <= INT32_MAX)
                SetAsInteger(static_cast<int32_t>(v));
            else
                SetAsFloat(static_cast<double>(v));
            break;
        }
        case varDouble:
            SetAsFloat(Value.AsDouble());
            break;
        case varCurrency:
            SetAsCurrency(Value.AsCurrency());
            break;
        case varDate:
            SetAsDateTime(Value.AsDateTime());
            break;
        case varBoolean:
            SetAsBoolean(Value.AsBoolean());
            break;
        case varString:
            SetAsString(Value.AsString());
            break;
        // Every other Variant type, such as an array, raises "Invalid value for field".
        default:
            DatabaseErrorFmt(SFieldValueError, {DisplayName()}, nullptr);
    }
}

// Without its own text form, a field shows its class description, for example "(BLOB)" for a
// non-null TBlobField.
std::string TField::GetAsString() const { return GetClassDesc(); }
// AccessError never returns, so these getters need no return value.
int32_t TField::GetAsInteger() const { AccessError("Integer"); }
double TField::GetAsFloat() const { AccessError("Float"); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
Variant TField::GetAsVariant() const { AccessError("Variant"); }

Currency TField::GetAsCurrency() const {
    // Any descendant that offers AsFloat gets AsCurrency through this path. Example: 1e16 lies
    // outside Currency's range and raises the range error with those bounds.
    double value = GetAsFloat();
    Currency result;
    if (!TryFloatToCurr(value, result)) RangeError(value, -922337203685477.5808, 922337203685477.5807);
    return result;
}

void TField::SetAsString(const std::string&) { AccessError("String"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
// Currency reaches the field as a double, through the descendant's SetAsFloat.
void TField::SetAsCurrency(Currency Value) { SetAsFloat(Value.ToDouble()); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
void TField::SetVarValue(const Variant&) { AccessError("Variant"); }

// Example: TMemoField loses the "T" and the "Field" suffix, giving "(Memo)", or "(MEMO)" when not
// null. For TField, "Field" has only five characters, so the suffix stays and it gives "(Field)".
std::string TField::GetClassDesc() const {
    std::string name = ClassName();
    if (!name.empty() && name[0] == 'T') name.erase(0, 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, "Field") == 0) name.erase(name.size() - 5);
    std::string desc = "(" + name + ")";
    return IsNull() ? desc : AnsiUpperCase(desc);
}

void TField::AccessError(const std::string& TypeName) const {
    DatabaseErrorFmt(SFieldAccessError, {DisplayName(), TypeName}, nullptr);
}

void TField::RangeError(double Value, double Min, double Max) const {
    DatabaseErrorFmt(SFieldRangeError, {Value, DisplayName(), Min, Max}, nullptr);
}

void TField::Change() {
    if (OnChange) OnChange(this);
}

// ---- Lookup fields --------------------------------------------------------------------------------

void TField::SetLookupDataSet(TDataSet* Value) {
    if (Value == FLookupDataSet) return;
    CheckInactive();
    // The field stops watching the old lookup dataset before it starts watching the new one.
    if (FLookupDataSet) FLookupDataSet->RemoveFreeNotification(this);
    FLookupDataSet = Value;
    // The field is idle only without a lookup dataset. With one, it must hear of that dataset's
    // freeing through Notification.
    SetNoticesIdle(Value == nullptr);
    if (Value) Value->FreeNotification(this);
}

void TField::SetKeyFields(const std::string& Value) {
    CheckInactive();
    FKeyFields = Value;
}

void TField::SetLookupKeyFields(const std::string& Value) {
    CheckInactive();
    FLookupKeyFields = Value;
}

void TField::SetLookupResultField(const std::string& Value) {
    CheckInactive();
    FLookupResultField = Value;
}

void TField::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // When the lookup dataset is freed, the field forgets it so it holds no pointer to a freed
    // object, and goes idle again.
    if (Operation == opRemove && AComponent == FLookupDataSet) {
        FLookupDataSet = nullptr;
        SetNoticesIdle(true);
    }
}

void TField::Bind(bool Binding) {
    // Only lookup fields have anything to check when binding; unbinding does nothing here.
    if (Binding && FFieldKind == fkLookup) ValidateLookupInfo();
}

void TField::ValidateLookupInfo() {
    // All four lookup settings must be present.
    if (!FLookupDataSet || FKeyFields.empty() || FLookupKeyFields.empty() || FLookupResultField.empty())
        DatabaseErrorFmt(SLookupInfoError, {DisplayName()}, FDataSet);
    // Looking up in the dataset itself would compute its lookup values from within their own
    // computation.
    if (FLookupDataSet == FDataSet) DatabaseError(SCircularDataLink, FDataSet);
    // The key names are resolved against this dataset, and the lookup names and result field
    // against the lookup dataset, so a wrong name surfaces when the dataset opens.
    std::vector<TField*> keys;
    FDataSet->GetFieldList(keys, FKeyFields);
    // The lookup dataset is opened here, before its key fields and result field are resolved.
    FLookupDataSet->Open();
    std::vector<TField*> lookupKeys;
    FLookupDataSet->GetFieldList(lookupKeys, FLookupKeyFields);
    FLookupDataSet->FieldByName(FLookupResultField);
}

void TField::CalcLookupValue() {
    // While the lookup dataset is absent or closed, the field's value is left unchanged.
    if (FLookupDataSet && FLookupDataSet->Active())
        SetAsVariant(FLookupDataSet->Lookup(FLookupKeyFields, FDataSet->GetFieldValue(FKeyFields), FLookupResultField));
}

}  // namespace ostra
