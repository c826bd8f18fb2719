// The numeric fields: buffer forms, range checks and conversions.
#include "host/db/NumericFields.h"

#include <cmath>
#include <cstring>

#include "host/FormatSettings.h"
#include "host/SysUtils.h"
#include "host/db/DBConsts.h"
#include "host/db/SmallValueBuffer.h"

namespace ostra {

// ---- TIntegerField ---------------------------------------------------------------------------------

TIntegerField::TIntegerField(TComponent* AOwner) : TIntegerField(AOwner, ftInteger, INT32_MIN, INT32_MAX) {}

// Stores the range that SetAsInteger and SetAsFloat check against, then sets the field type, which
// selects the buffer width in DataSize and the decoding in GetValue.
TIntegerField::TIntegerField(TComponent* AOwner, TFieldType Type, int64_t MinRange, int64_t MaxRange)
    : TNumericField(AOwner), FMinRange(MinRange), FMaxRange(MaxRange) {
    SetDataType(Type);
}

// Smallint and Word values occupy 2 bytes of the record buffer; Integer and AutoInc occupy 4.
int TIntegerField::DataSize() const { return DataType() == ftSmallint || DataType() == ftWord ? 2 : 4; }

// The widths fit the longest text of each range: "-32768" has 6 characters, "65535" has 5 and
// "-2147483648" has 11.
int TIntegerField::GetDefaultWidth() const {
    switch (DataType()) {
        case ftSmallint: return 6;
        case ftWord: return 5;
        default: return 11;
    }
}

// Returns false when GetData reports null. Otherwise it widens the 2-byte forms by their sign:
// stored bytes 0xFFFF read as -1 for Smallint but 65535 for Word.
bool TIntegerField::GetValue(int32_t& Value) const {
    TSmallValueBuffer buffer;
    if (!GetData(buffer.data())) return false;
    if (DataType() == ftSmallint) {
        int16_t v;
        std::memcpy(&v, buffer.data(), sizeof v);
        Value = v;
    } else if (DataType() == ftWord) {
        uint16_t v;
        std::memcpy(&v, buffer.data(), sizeof v);
        Value = v;
    } else {
        std::memcpy(&Value, buffer.data(), sizeof Value);
    }
    return true;
}

std::string TIntegerField::GetAsString() const {
    int32_t value;
    return GetValue(value) ? IntToStr(value) : std::string();
}

int32_t TIntegerField::GetAsInteger() const {
    int32_t value;
    return GetValue(value) ? value : 0;
}

double TIntegerField::GetAsFloat() const { return GetAsInteger(); }

Variant TIntegerField::GetAsVariant() const {
    int32_t value;
    return GetValue(value) ? Variant(value) : Null();
}

// The range check comes before the write, so casting to uint16_t keeps every bit a 2-byte type
// needs. Smallint -1 is stored as 0xFFFF, and GetValue reads that back as -1 through int16_t.
void TIntegerField::SetAsInteger(int32_t Value) {
    if (Value < FMinRange || Value > FMaxRange)
        RangeError(Value, static_cast<double>(FMinRange), static_cast<double>(FMaxRange));
    TSmallValueBuffer buffer;
    if (DataSize() == 2) {
        uint16_t v = static_cast<uint16_t>(Value);
        std::memcpy(buffer.data(), &v, sizeof v);
    } else {
        std::memcpy(buffer.data(), &Value, sizeof Value);
    }
    SetData(buffer.data());
}

// Text that is empty or only whitespace makes the field null instead of failing. Other text goes
// to TryStrToInt, and a failure raises SInvalidIntegerValue with the text and the field's display
// name.
void TIntegerField::SetAsString(const std::string& Value) {
    if (Trim(Value).empty()) {
        Clear();
        return;
    }
    int32_t v;
    if (!TryStrToInt(Value, v)) DatabaseErrorFmt(SInvalidIntegerValue, {Value, DisplayName()}, nullptr);
    SetAsInteger(v);
}

// Under the default rounding mode nearbyint gives 2.5 -> 2 and 3.5 -> 4. The negated test also
// rejects NaN. The check runs on the double before the cast, so the cast never overflows, and the
// error reports the value before rounding.
void TIntegerField::SetAsFloat(double Value) {
    double rounded = std::nearbyint(Value);
    if (!(rounded >= static_cast<double>(FMinRange) && rounded <= static_cast<double>(FMaxRange)))
        RangeError(Value, static_cast<double>(FMinRange), static_cast<double>(FMaxRange));
    SetAsInteger(static_cast<int32_t>(rounded));
}

// ---- TFloatField -----------------------------------------------------------------------------------

TFloatField::TFloatField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftFloat); }

// Recomputes the currency display from the data type, so a field of type ftCurrency is shown as
// money again after a reset.
void TFloatField::ResetSettings() {
    TNumericField::ResetSettings();
    FPrecision = 15;
    FCurrency = DataType() == ftCurrency;
}

// Clamps to 2..15, so 20 becomes 15 and 0 becomes 2.
void TFloatField::SetPrecision(int Value) {
    FPrecision = Value < 2 ? 2 : (Value > 15 ? 15 : Value);
    SettingsChanged();
}

bool TFloatField::GetValue(double& Value) const {
    TSmallValueBuffer buffer;
    if (!GetData(buffer.data())) return false;
    std::memcpy(&Value, buffer.data(), sizeof Value);
    return true;
}

double TFloatField::GetAsFloat() const {
    double value;
    return GetValue(value) ? value : 0.0;
}

// A null field reads as 0.0 and gives 0. Otherwise it rounds as TIntegerField::SetAsFloat does,
// and NaN or a result beyond 32 bits raises the range error.
int32_t TFloatField::GetAsInteger() const {
    double value = GetAsFloat();
    double rounded = std::nearbyint(value);
    if (!(rounded >= INT32_MIN && rounded <= INT32_MAX)) RangeError(value, INT32_MIN, INT32_MAX);
    return static_cast<int32_t>(rounded);
}

// Always the general format. Only GetText with DisplayText and FCurrency both set uses the
// currency format.
std::string TFloatField::GetAsString() const {
    double value;
    return GetValue(value) ? FloatToStrF(value, ffGeneral, FPrecision, 0) : std::string();
}

std::string TFloatField::GetText(bool DisplayText) const {
    double value;
    if (!GetValue(value)) return {};
    if (DisplayText && FCurrency) return FloatToStrF(value, ffCurrency, FPrecision, FormatSettings().CurrencyDecimals);
    return FloatToStrF(value, ffGeneral, FPrecision, 0);
}

Variant TFloatField::GetAsVariant() const {
    double value;
    return GetValue(value) ? Variant(value) : Null();
}

// Stores the 8 bytes of the double as they are, with no range check.
void TFloatField::SetAsFloat(double Value) { SetData(&Value); }

void TFloatField::SetAsString(const std::string& Value) {
    if (Trim(Value).empty()) {
        Clear();
        return;
    }
    double v;
    if (!TryStrToFloat(Value, v)) DatabaseErrorFmt(SInvalidFloatValue, {Value, DisplayName()}, nullptr);
    SetAsFloat(v);
}

// Sets the data type to ftCurrency and turns on money display, so ResetSettings keeps that
// display.
TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner) {
    SetFloatType(ftCurrency);
    SetCurrency(true);
}

}  // namespace ostra
