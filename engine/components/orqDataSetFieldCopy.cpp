// orqDataSetFieldCopy: the record copy's conversion of one field's value into a field of another
// type or size (a restructure's changed field). Each pair of types goes the way its entry in the
// table of conversions says (orqFieldConversion.h), the same entry that classes the change before
// the restructure: a value is kept whole, cut to fit (counted by the copy) or, when it cannot be
// converted, left empty (the copy logs and counts it).
#include <cmath>
#include <cstring>
#include <string>

#include "engine/components/orqDataSet.h"
#include "engine/storage/orqFieldConversion.h"
#include "engine/storage/orqRecordLayout.h"
#include "host/DateTime.h"
#include "host/Exceptions.h"
#include "host/FormatSettings.h"
#include "host/Streams.h"
#include "host/SysUtils.h"
#include "host/Variant.h"
#include "host/db/FieldType.h"

namespace ostra {

namespace {

// The days a time stamp can name: 0001-01-01 to 9999-12-31 (day 0 is 1899-12-30).
constexpr double CFirstDay = -693593.0;
constexpr double CDayAfterLast = 2958466.0;
// Half a millisecond in days: a time stamp's text keeps it to the millisecond, the framework's
// resolution of time.
constexpr double CHalfMillisecond = 0.5 / 86400000.0;

bool IsBytes(TFieldType Type) { return Type == ftBytes; }
bool IsTextBlob(TFieldType Type) { return Type == ftMemo || Type == ftFmtMemo; }

std::string StreamBytes(TMemoryStream& Stream) {
    return std::string(static_cast<const char*>(Stream.Memory()), size_t(Stream.Size()));
}

// The number a value stands for (a truth value 1 or 0, a date its day number), or false when it
// is text that reads as no number.
bool NumberOf(const Variant& Value, double& Number) {
    try {
        Number = Value.AsDouble();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// A number's text with the fewest significant digits (15 to 17) that read back as the same number.
std::string ExactFloatText(double Value) {
    if (!std::isfinite(Value)) return FloatToStr(Value);
    std::string text;
    for (int digits = 15; digits <= 17; ++digits) {
        text = FloatToStrF(Value, ffGeneral, digits, 0);
        double back = 0;
        if (TryStrToFloat(text, back) && back == Value) break;
    }
    return text;
}

// Format with the milliseconds after its seconds ("h:mm:ss AMPM" gives "h:mm:ss.zzz AMPM");
// unchanged when it shows no seconds.
std::string WithMilliseconds(const std::string& Format, char DecimalSeparator) {
    size_t after = std::string::npos;
    for (size_t i = 0; i < Format.size(); ++i) {
        const char c = Format[i];
        if (c == '"' || c == '\'') {
            const size_t close = Format.find(c, i + 1);
            if (close == std::string::npos) break;
            i = close;
        } else if (c == 's' || c == 'S') {
            while (i + 1 < Format.size() && (Format[i + 1] == 's' || Format[i + 1] == 'S')) ++i;
            after = i + 1;
        }
    }
    if (after == std::string::npos) return Format;
    return Format.substr(0, after) + DecimalSeparator + "zzz" + Format.substr(after);
}

// A date's or time's text in the locale's formats, with the milliseconds where it has any;
// Exact is false when the text does not give the value back to the millisecond (a year the
// locale writes with two digits, a day outside the calendar).
std::string DayText(double Day, bool& Exact) {
    auto readsBack = [Day](const std::string& Text) {
        TDateTime back = 0;
        return TryStrToDateTime(Text, back) && std::fabs(back - Day) <= CHalfMillisecond;
    };
    const std::string text = DateTimeToStr(Day);
    Exact = readsBack(text);
    if (Exact) return text;
    const TFormatSettings& settings = FormatSettings();
    const std::string precise = FormatDateTime(
        settings.ShortDateFormat + " " + WithMilliseconds(settings.LongTimeFormat, settings.DecimalSeparator), Day);
    Exact = readsBack(precise);
    return Exact ? precise : text;
}

// A value's text: numbers with the digits that read back, dates and times to the millisecond
// (Exact false when the text does not give the value back).
std::string ValueText(const Variant& Value, bool& Exact) {
    Exact = true;
    if (VarType(Value) == varDouble) return ExactFloatText(Value.AsDouble());
    if (VarType(Value) == varDate) return DayText(Value.AsDateTime(), Exact);
    return Value.AsString();
}

// A text as a truth value: "True" or "False" in any letter case (blanks around ignored), the
// texts a truth value is written as; any other text raises.
bool TruthOf(const std::string& Text) {
    const std::string word = Trim(Text);
    if (SameText(word, "True")) return true;
    if (SameText(word, "False")) return false;
    throw Exception("'" + Text + "' is not a truth value (True or False)");
}

}  // namespace

TValueCopy TOrqDataSet::CopyFieldValue(int From, TOrqDataSet& Dest, int To, Variant& Value, TMemoryStream& Stream) {
    const TInternalFieldItem& into = Dest.Field(To);
    const TFieldType fromType = Field(From).DataType(), toType = into.DataType();
    Value = Null();
    const TFieldConversionWay way = FieldConversion(toType, fromType).Way;
    if (way == fcwRefused)
        throw Exception(std::string("A ") + FieldTypeName(fromType) + " value cannot be converted to " +
                        FieldTypeName(toType));
    const bool fromBlob = IsBlobFieldType(fromType), toBlob = IsBlobFieldType(toType);
    if (fromBlob && toBlob) {
        // Between blob types the bytes go over as they are, through the stream alone.
        bool isNull = false;
        Stream.Clear();
        DataSetGetFieldStream(From, isNull, Stream);
        Stream.SetPosition(0);
        Dest.DataSetSetFieldStream(To, isNull, &Stream);
        return vcKept;
    }
    // Bytes and text go into Dest's record buffer as the variant writes do (the copy writes every
    // field the table has).
    auto setData = [&](int Length, bool SetNull, const void* Data) {
        Dest.DataSetSetFieldDataToRecBuf(To, Length, SetNull, Dest.FRecBuf.data(), Data);
        Dest.FBufferState = 2;
    };
    auto setBlob = [&](bool IsNull, const std::string& Bytes) {
        Stream.Clear();
        if (!IsNull) Stream.Write(Bytes.data(), int64_t(Bytes.size()));
        Stream.SetPosition(0);
        Dest.DataSetSetFieldStream(To, IsNull, &Stream);
    };

    // The value: the bytes of a blob, a Bytes field or a String's text; else the variant.
    bool isNull = false;
    std::string bytes;
    const bool holdsBytes = fromBlob || IsBytes(fromType) || fromType == ftString;
    if (fromBlob) {
        Stream.Clear();
        DataSetGetFieldStream(From, isNull, Stream);
        bytes = StreamBytes(Stream);
        isNull = isNull || bytes.empty();
    } else if (holdsBytes) {
        const uint8_t* data = nullptr;
        int length = 0;
        DataSetGetFieldDataByReferenceFromRecBuf(From, isNull, data, length);
        if (!isNull) bytes.assign(reinterpret_cast<const char*>(data), size_t(length));
        // A String ends at its first zero byte.
        if (fromType == ftString) bytes.resize(strnlen(bytes.data(), bytes.size()));
    } else {
        DataSetGetFieldDataAsVariant(From, Value);
        isNull = VarIsNull(Value);
    }
    if (holdsBytes && !isNull) Value = bytes;  // what the copy's log shows of a failure

    switch (way) {
        case fcwBytes:  // a Bytes field or a String into a blob type
            setBlob(isNull, bytes);
            return vcKept;
        case fcwText:
        case fcwDayText: {  // a value's text into a memo
            bool exact = true;
            setBlob(isNull, isNull ? std::string() : ValueText(Value, exact));
            return exact ? vcKept : vcCut;
        }
        default:
            break;
    }
    if (IsBytes(toType)) {
        // Zero-padded to the field's size; what does not fit is cut (trailing zeros are padding).
        if (isNull) {
            setData(0, true, nullptr);
            return vcKept;
        }
        const size_t size = size_t(into.FieldSize());
        const bool cut = bytes.size() > size && bytes.find_first_not_of('\0', size) != std::string::npos;
        bytes.resize(size, '\0');
        setData(int(size), false, bytes.data());
        return cut ? vcCut : vcKept;
    }
    if (toType == ftString) {
        // Bytes as text up to the first zero byte, or the value's text; cut to the size.
        if (isNull) {
            setData(0, true, nullptr);
            return vcKept;
        }
        bool exact = true;
        const std::string text = holdsBytes ? bytes : ValueText(Value, exact);
        const size_t length = std::min(strnlen(text.data(), text.size()), size_t(into.GetWriteableFieldSize()));
        setData(int(length), false, text.data());
        return length < text.size() || !exact ? vcCut : vcKept;
    }
    // Everything else goes through the value: a text read as a value, a number, a truth value or
    // a date.
    const bool fromText = fromType == ftString || IsTextBlob(fromType);
    // An empty text is no value of another kind.
    if (isNull || (fromText && bytes.empty())) {
        Dest.DataSetSetFieldDataAsVariant(To, Null());
        return vcKept;
    }
    double exact = 0;
    switch (toType) {
        case ftBoolean: {
            const bool truth = fromText ? TruthOf(bytes) : Value.AsBoolean();
            Dest.DataSetSetFieldDataAsVariant(To, Variant(truth));
            // A number other than 1 or 0 loses what it was.
            return !fromText && NumberOf(Value, exact) && exact != (truth ? 1.0 : 0.0) ? vcCut : vcKept;
        }
        case ftDate:
        case ftTime:
        case ftDateTime: {
            const double day = Value.AsDateTime();
            if (!(day >= CFirstDay && day < CDayAfterLast))
                throw Exception(Value.AsString() + " is no date between the years 1 and 9999");
            // A date keeps the day, a time the time of day.
            double kept = day;
            if (toType == ftDate) kept = std::trunc(day);
            if (toType == ftTime) kept = std::fabs(day - std::trunc(day));
            Dest.DataSetSetFieldDataAsVariant(To, VarFromDateTime(kept));
            return kept != day ? vcCut : vcKept;
        }
        default: {
            // Numbers keep their range (a value out of it raises the variant overflow); a fraction
            // that an integer type rounds away is cut.
            Dest.DataSetSetFieldDataAsVariant(To, Value);
            Variant stored;
            Dest.DataSetGetFieldDataAsVariant(To, stored);
            double kept = 0;
            return NumberOf(Value, exact) && NumberOf(stored, kept) && kept != exact ? vcCut : vcKept;
        }
    }
}

}  // namespace ostra
