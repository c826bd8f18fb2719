// TStringField: text values and their conversions.
#include "host/db/StringField.h"

#include <algorithm>
#include <cstring>

#include "host/SysUtils.h"
#include "host/db/DBConsts.h"

namespace ostra {

namespace {

// The longest string a string field holds.
constexpr int kMaxStringSize = 8192;

}  // namespace

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftString);
    SetSize(20);
}

void TStringField::CheckTypeSize(int Value) const {
    if (Value < 0 || Value > kMaxStringSize) DatabaseError(SInvalidFieldSize, nullptr);
}

bool TStringField::GetValue(std::string& Value) const {
    // Characters the dataset holds in place are taken where they lie.
    const char* text = nullptr;
    size_t length = 0;
    const int inPlace = ReadTextInPlace(text, length);
    if (inPlace >= 0) {
        Value.assign(text, inPlace > 0 ? length : 0);
        return inPlace > 0;
    }
    // Else the value is read into Value's own memory: no buffer of its own, no copy.
    FillValueBuffer(Value);
    if (!GetData(Value.data())) {
        Value.clear();
        return false;
    }
    // At most Size characters, up to the terminating zero.
    Value.resize(strnlen(Value.data(), static_cast<size_t>(Size())));
    return true;
}

std::string TStringField::GetAsString() const {
    // Characters held in place make the string at once, with no assignment into an empty one.
    const char* text = nullptr;
    size_t length = 0;
    const int inPlace = ReadTextInPlace(text, length);
    if (inPlace >= 0) return inPlace > 0 ? std::string(text, length) : std::string();
    std::string value;
    GetValue(value);
    return value;
}

int32_t TStringField::GetAsInteger() const { return StrToInt(GetAsString()); }

double TStringField::GetAsFloat() const { return StrToFloat(GetAsString()); }

TDateTime TStringField::GetAsDateTime() const { return StrToDateTime(GetAsString()); }

bool TStringField::GetAsBoolean() const {
    std::string s = GetAsString();
    return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

Variant TStringField::GetAsVariant() const {
    std::string value;
    return GetValue(value) ? Variant(value) : Null();
}

void TStringField::SetAsString(const std::string& Value) {
    std::string buffer = ValueBuffer();
    std::memcpy(buffer.data(), Value.data(), std::min(Value.size(), static_cast<size_t>(Size())));
    SetData(buffer.data());
}

void TStringField::SetAsBoolean(bool Value) { SetAsString(Value ? STextTrue : STextFalse); }

}  // namespace ostra
