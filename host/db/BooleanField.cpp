// TBooleanField: Boolean values and their display texts.
#include "host/db/BooleanField.h"

#include <algorithm>
#include <cstring>

#include "host/Collation.h"
#include "host/SysUtils.h"
#include "host/db/DBConsts.h"
#include "host/db/SmallValueBuffer.h"

namespace ostra {

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftBoolean);
    SetDisplayValues(std::string(STextTrue) + ";" + STextFalse);
}

void TBooleanField::ResetSettings() {
    TField::ResetSettings();
    SetDisplayValues(std::string(STextTrue) + ";" + STextFalse);
}

// Text before the first ';' becomes the true text and all after it the false text, so "Yes;No"
// gives "Yes" and "No"; with no ';' the false text is empty.
void TBooleanField::SetDisplayValues(const std::string& Value) {
    FDisplayValues = Value;
    SettingsChanged();
    size_t semicolon = Value.find(';');
    if (semicolon == std::string::npos) {
        FTrueText = Value;
        FFalseText.clear();
    } else {
        FTrueText = Value.substr(0, semicolon);
        FFalseText = Value.substr(semicolon + 1);
    }
}

// Returns false for a null value and leaves Value untouched; any nonzero 16-bit value reads as
// true.
bool TBooleanField::GetValue(bool& Value) const {
    TSmallValueBuffer buffer;
    if (!GetData(buffer.data())) return false;
    int16_t v;
    std::memcpy(&v, buffer.data(), sizeof v);
    Value = v != 0;
    return true;
}

// A null value reads as false.
bool TBooleanField::GetAsBoolean() const {
    bool value;
    return GetValue(value) && value;
}

std::string TBooleanField::GetAsString() const {
    bool value;
    if (!GetValue(value)) return {};
    return value ? FTrueText : FFalseText;
}

Variant TBooleanField::GetAsVariant() const {
    bool value;
    return GetValue(value) ? Variant(value) : Null();
}

void TBooleanField::SetAsBoolean(bool Value) {
    int16_t v = Value ? 1 : 0;
    SetData(&v);
}

void TBooleanField::SetAsString(const std::string& Value) {
    if (Trim(Value).empty()) {
        Clear();
        return;
    }
    // Compares Value with as much of the text as Value is long, so "t" or "TR" matches "True"; a
    // Value longer than the text matches only if equal.
    auto starts = [&Value](const std::string& text) {
        return AnsiCompareText(Value, text.substr(0, Value.size())) == 0;
    };
    if (starts(FFalseText))
        SetAsBoolean(false);
    else if (starts(FTrueText))
        SetAsBoolean(true);
    else
        DatabaseErrorFmt(SInvalidBoolValue, {Value, DisplayName()}, nullptr);
}

// The longer display text's byte length: "True;False" gives 5.
int TBooleanField::GetDefaultWidth() const {
    return static_cast<int>(std::max(FTrueText.size(), FFalseText.size()));
}

}  // namespace ostra
