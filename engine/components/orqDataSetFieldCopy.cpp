// orqDataSetFieldCopy: the record copy's conversion of one field's value into a field of another
// type or size (a restructure's changed field). The rules are those FieldValuesConvertible
// (orqRestructureDefs.h) states: what a value of the old type becomes in the new one, when it is
// kept whole, when it is cut to fit (counted by the copy) and when it cannot be converted (the
// field stays empty, and the copy logs and counts it).
#include <cmath>
#include <cstring>
#include <string>

#include "engine/components/orqDataSet.h"
#include "engine/storage/orqRecordLayout.h"
#include "engine/storage/orqRestructureDefs.h"
#include "host/Exceptions.h"
#include "host/Streams.h"
#include "host/Variant.h"
#include "host/db/FieldType.h"

namespace ostra {

namespace {

// The days a time stamp can name: 0001-01-01 to 9999-12-31 (day 0 is 1899-12-30).
constexpr double CFirstDay = -693593.0;
constexpr double CDayAfterLast = 2958466.0;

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

}  // namespace

TValueCopy TOrqDataSet::CopyFieldValue(int From, TOrqDataSet& Dest, int To, Variant& Value, TMemoryStream& Stream) {
    const TInternalFieldItem& into = Dest.Field(To);
    const TFieldType fromType = Field(From).DataType(), toType = into.DataType();
    Value = Null();
    if (!FieldValuesConvertible(toType, fromType))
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

    // The value as bytes where either side keeps bytes: a blob's, a Bytes field's, a String's text.
    bool isNull = false;
    std::string bytes;
    const bool asBytes = fromBlob || toBlob || IsBytes(fromType) || IsBytes(toType);
    if (asBytes) {
        if (fromBlob) {
            Stream.Clear();
            DataSetGetFieldStream(From, isNull, Stream);
            bytes = StreamBytes(Stream);
            isNull = isNull || bytes.empty();
        } else if (IsBytes(fromType) || fromType == ftString) {
            const uint8_t* data = nullptr;
            int length = 0;
            DataSetGetFieldDataByReferenceFromRecBuf(From, isNull, data, length);
            if (!isNull) bytes.assign(reinterpret_cast<const char*>(data), size_t(length));
            // A String ends at its first zero byte.
            if (fromType == ftString) bytes.resize(strnlen(bytes.data(), bytes.size()));
        } else {
            // A number, truth value or date into a memo: its text.
            DataSetGetFieldDataAsVariant(From, Value);
            isNull = VarIsNull(Value);
            if (!isNull) bytes = Value.AsString();
        }
        if (!isNull) Value = bytes;  // what the copy's log shows of a failure
    }
    if (toBlob) {
        Stream.Clear();
        if (!isNull) Stream.Write(bytes.data(), int64_t(bytes.size()));
        Stream.SetPosition(0);
        Dest.DataSetSetFieldStream(To, isNull, &Stream);
        return vcKept;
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
    if (fromBlob && toType == ftString) {
        // The bytes as text: up to the first zero byte, cut to the size.
        if (isNull) {
            setData(0, true, nullptr);
            return vcKept;
        }
        const size_t length = std::min(strnlen(bytes.data(), bytes.size()), size_t(into.GetWriteableFieldSize()));
        setData(int(length), false, bytes.data());
        return length < bytes.size() ? vcCut : vcKept;
    }
    // Everything else goes through the value: a memo's text, a String, a number, a truth value or
    // a date.
    if (!asBytes) DataSetGetFieldDataAsVariant(From, Value);
    const bool fromText = fromType == ftString || IsTextBlob(fromType);
    // An empty text is no value of another kind.
    if (VarIsNull(Value) || (fromText && toType != ftString && Value.AsString().empty())) {
        Dest.DataSetSetFieldDataAsVariant(To, Null());
        return vcKept;
    }
    double exact = 0;
    switch (toType) {
        case ftString: {
            std::string text = Value.AsString();
            const size_t room = size_t(into.GetWriteableFieldSize());
            // A text ends at its first zero byte.
            const size_t length = std::min(strnlen(text.data(), text.size()), room);
            const bool cut = length < text.size();
            setData(int(length), false, text.data());
            return cut ? vcCut : vcKept;
        }
        case ftBoolean: {
            const bool truth = Value.AsBoolean();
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
