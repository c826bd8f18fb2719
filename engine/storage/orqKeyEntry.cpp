// orqKeyEntry: key entry encoders and the key comparison.
#include "engine/storage/orqKeyEntry.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/storage/orqErrors.h"
#include "engine/storage/orqIndexDefs.h"
#include "host/AnsiCodec.h"
#include "host/Exceptions.h"
#include "host/Variant.h"

namespace ostra {

// Load and Store copy values in the machine's byte order, so entries keep their values
// little-endian; on a big-endian build the same bytes would read as other numbers.
static_assert(std::endian::native == std::endian::little, "key entries are read and written in place");

namespace {

// Values sit at any byte offset of an entry, so they are copied out with memcpy rather than read
// through a cast pointer that may be misaligned.
template <class T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// The bits follow the header, one a field, field 0 the high bit of the first byte: field 9 is byte
// C_KEYHEADERSIZE + 1, mask 128 >> 1 = 64. The encoders set a field's bit only when they append
// its value, so a clear bit means the field is null.
void SetNullBit(uint8_t* KeyBuf, int Field) {
    KeyBuf[C_KEYHEADERSIZE + Field / 8] |= static_cast<uint8_t>(128u >> (Field % 8));
}

bool NullBit(const uint8_t* KeyBuf, int Field) {
    return (KeyBuf[C_KEYHEADERSIZE + Field / 8] & (128u >> (Field % 8))) != 0;
}

// Appends values to a cleared entry of MaximumKeySize bytes, never past its end.
class TKeyWriter {
public:
    // Values start after the header and the DataOffset bytes that hold the null bits.
    TKeyWriter(uint8_t* KeyBuf, int MaximumKeySize, int DataOffset)
        : FBuf(KeyBuf), FSize(MaximumKeySize), FPos(C_KEYHEADERSIZE + DataOffset) {}

    // Reserve raises 8581 before the copy, so an entry is never written past MaximumKeySize; a
    // zero length copies nothing.
    void Append(const void* Data, int Len) {
        Reserve(Len);
        if (Len > 0) std::memcpy(FBuf + FPos, Data, Len);
        FPos += Len;
    }
    // The two-byte length is what TKeyReader::Next reads back ahead of a string value.
    void AppendLength(int Len) {
        const auto len = static_cast<uint16_t>(Len);
        Append(&len, 2);
    }

private:
    // A negative length is refused as well as one that runs past the end.
    void Reserve(int Len) {
        if (Len < 0 || FPos + Len > FSize)
            OrqDatabaseError(8581, "TBTree.ConstructKeyBuf", "Field data length is out of range", nullptr);
    }

    uint8_t* FBuf;
    int FSize;
    int FPos;
};

// Clears the entry and checks that the key fields' null bits fit before the values.
void BeginKey(const TKeyFields& KeyFields, int MaximumKeySize, uint8_t* KeyBuf) {
    // The null bits need DataOffset of at least Count / 8 + 1 bytes: 3 fields need 1, 8 fields
    // need 2.
    Assert(KeyFields.DataOffset() >= KeyFields.Count() / 8 + 1,
           "Key data offset is too small for the key fields");
    Assert(MaximumKeySize >= C_KEYHEADERSIZE + KeyFields.DataOffset(),
           "Key size is too small for the key fields");
    // Clearing the whole entry first matters because SetNullBit only ORs bits in; stale bits would
    // mark null fields as present.
    std::memset(KeyBuf, 0, MaximumKeySize);
}

// CompareKeys refuses any entry whose stored size is above the MaximumKeySize it is given.
void FinishKey(int MaximumKeySize, uint8_t* KeyBuf) {
    Store<uint16_t>(KeyBuf + C_KEYSIZEOFFSET, MaximumKeySize);
}

// With no list, or one shorter than the field count, the field's marker is fcDefault.
int MarkerOf(const TKeyMarkerList* Markers, int i) {
    return Markers && static_cast<int>(Markers->size()) > i ? (*Markers)[i] : static_cast<int>(fcDefault);
}

// Markers ends with exactly FieldCount items, the caller's where given, padded with fcDefault;
// nothing is done when Markers is null.
void FillMarkers(int FieldCount, const TKeyMarkerList* CallerMarkers, TKeyMarkerList* Markers) {
    if (!Markers) return;
    Markers->clear();
    for (int i = 0; i < FieldCount; ++i) Markers->push_back(static_cast<uint8_t>(MarkerOf(CallerMarkers, i)));
}

[[noreturn]] void EntryKeySizeOutOfRange() {
    OrqDatabaseError(8581, "TBTree.CompareKeys", "KeySize out of range", nullptr);
}


// Reads a key's values one after the other, checking that each lies inside the entry.
class TKeyReader {
public:
    // The reader starts where TKeyWriter starts, so it visits values in the order they were
    // appended.
    TKeyReader(const uint8_t* Key, int MaximumKeySize, int DataOffset)
        : FKey(Key), FSize(MaximumKeySize), FPos(C_KEYHEADERSIZE + DataOffset) {}

    // The value of a field of the given type and size: its bytes and length, then advances.
    const uint8_t* Next(TFieldType Type, int FieldSize, int& Len) {
        // Only fields whose null bit is set have bytes, so a caller must call Next for exactly
        // those fields to stay aligned; a string's length prefix and its bytes are both checked
        // against the entry's size before use.
        if (IsStringKeyType(Type)) {
            Check(2);
            Len = Load<uint16_t>(FKey + FPos);
            FPos += 2;
        } else {
            Len = FieldSize;
        }
        Check(Len);
        const uint8_t* value = FKey + FPos;
        FPos += Len;
        return value;
    }

private:
    void Check(int Len) const {
        if (Len < 0 || FPos + Len > FSize) EntryKeySizeOutOfRange();
    }

    const uint8_t* FKey;
    int FSize;
    int FPos;
};

// For a fixed-size type both lengths must cover the type's width, else 8581; a type with width 0
// that is not a string also ends in 8581 naming the type.
int CompareValues(const TKeyFieldItem& Field, TDBStringCompareFunction StringCompare, const uint8_t* V1,
                  int Len1, const uint8_t* V2, int Len2) {
    const TFieldType type = Field.DataType();
    // Each fixed-size value type needs FieldSize to hold at least its bytes.
    const int width = FixedValueSize(type);
    if (!IsStringKeyType(type) && (Len1 < width || Len2 < width)) EntryKeySizeOutOfRange();
    switch (type) {
        case ftString:
            return StringCompare(reinterpret_cast<const char*>(V1), reinterpret_cast<const char*>(V2), Len1,
                                 Len2, Field.CaseInsensitive(), false);
        case ftWideString:
            return DBCompareWideStrings(reinterpret_cast<const char*>(V1), reinterpret_cast<const char*>(V2),
                                        Len1, Len2, Field.CaseInsensitive(), false);
        default:
            if (width != 0) return CompareFixedKeyValues(type, V1, V2);
            OrqDatabaseError(8581, "TBTree.CompareKeys",
                             std::string("Field type not found: ") + FieldTypeName(type), nullptr);
    }
}

// Flag 2 gives fcForceBOF, 4 gives fcForceEOF, any other byte, present or null alike, fcDefault.
uint8_t MarkerFromFlag(uint8_t Flag) {
    if (Flag == 2) return fcForceBOF;
    if (Flag == 4) return fcForceEOF;
    return fcDefault;
}

}  // namespace

// Builds an entry from a record buffer; the record's null flag byte must be exactly 1 for the
// field to count as present.
void ConstructKeyBufFromRecBuf(const TKeyFields& KeyFields, int MaximumKeySize, const uint8_t* RecBuf,
                               uint8_t* KeyBuf, const TKeyMarkerList* CallerMarkers,
                               TKeyMarkerList* Markers) {
    BeginKey(KeyFields, MaximumKeySize, KeyBuf);
    FillMarkers(KeyFields.Count(), CallerMarkers, Markers);
    TKeyWriter writer(KeyBuf, MaximumKeySize, KeyFields.DataOffset());
    for (int i = 0; i < KeyFields.Count(); ++i) {
        const TKeyFieldItem* field = KeyFields.GetIndex(i);
        // A null field appends nothing, so the next field's value follows the previous present one
        // directly.
        if (RecBuf[field->NullFlagOffset()] != 1) continue;
        // A field with a size marker contributes only its stored length (for a string, 5 of a
        // 20-byte field); one without takes FieldSize bytes.
        const int len = field->SizeMarkerOffset() > 0 ? Load<uint16_t>(RecBuf + field->SizeMarkerOffset())
                                                      : field->FieldSize();
        // A size marker beyond the field's stored bytes would read past the value.
        if (len > field->FieldSize())
            OrqDatabaseError(8581, "TBTree.ConstructKeyBuf", "Field data length is out of range", nullptr);
        if (IsStringKeyType(field->DataType())) writer.AppendLength(len);
        // Any nonzero boolean byte is stored as 1, so two true values compare equal whatever byte
        // each record held.
        if (field->DataType() == ftBoolean) {
            const uint8_t b = RecBuf[field->RecBufOffset()] != 0 ? 1 : 0;
            writer.Append(&b, 1);
        } else {
            writer.Append(RecBuf + field->RecBufOffset(), len);
        }
        SetNullBit(KeyBuf, i);
    }
    FinishKey(MaximumKeySize, KeyBuf);
}

// Returns the bytes written to Out, at most 8; 0 means the type has no fixed encoding here, which
// the caller turns into error 10000.
int EncodeFixedKeyValue(TFieldType Type, const Variant& Value, uint8_t* Out) {
    switch (Type) {
        case ftSmallint:
            Store(Out, static_cast<int16_t>(VarAsType(Value, varSmallint).AsInteger()));
            return 2;
        case ftWord:
            Store(Out, static_cast<uint16_t>(VarAsType(Value, varWord).AsInteger()));
            return 2;
        case ftInteger:
        case ftAutoInc:
            Store(Out, static_cast<int32_t>(Value.AsInteger()));
            return 4;
        case ftBoolean:
            Out[0] = Value.AsInteger() != 0 ? 1 : 0;
            return 1;
        case ftFloat:
        case ftCurrency:
        case ftDate:
        case ftTime:
        case ftDateTime:
            Store(Out, Value.AsDouble());
            return 8;
        case ftBCD:
            // A BCD value is keyed by the scaled integer of its currency form.
            Store(Out, static_cast<int64_t>(Value.AsCurrency().Scaled));
            return 8;
        default:
            return 0;
    }
}

// An array gives field i the element at low bound plus i; a single value fills field 0 only, and
// every other field stays null.
void ConstructKeyBufFromVariants(const TKeyFields& KeyFields, int MaximumKeySize, const Variant& Values,
                                 uint8_t* KeyBuf, const TKeyMarkerList* CallerMarkers,
                                 TKeyMarkerList* Markers) {
    BeginKey(KeyFields, MaximumKeySize, KeyBuf);
    FillMarkers(KeyFields.Count(), CallerMarkers, Markers);
    TKeyWriter writer(KeyBuf, MaximumKeySize, KeyFields.DataOffset());
    const bool isArray = VarIsArray(Values);
    // Fields without a value point at this null so one check covers every such case.
    const Variant null = Null();
    for (int i = 0; i < KeyFields.Count(); ++i) {
        const TKeyFieldItem* field = KeyFields.GetIndex(i);
        const Variant* value = &null;
        if (isArray) {
            if (i <= VarArrayHighBound(Values)) value = &Values[VarArrayLowBound(Values) + i];
        } else if (i == 0) {
            value = &Values;
        }
        if (VarIsNull(*value)) continue;
        switch (field->DataType()) {
            case ftString: {
                const std::string s = value->AsString();
                // A longer value cannot be stored; its first FieldSize bytes keep its order
                // against every stored value.
                const int len = std::min<int>(static_cast<int>(s.size()), std::max(field->FieldSize(), 0));
                writer.AppendLength(len);
                writer.Append(s.data(), len);
                break;
            }
            case ftWideString: {
                const std::u16string w = AnsiToUtf16(value->AsString());
                // Wide strings are cut to an even byte count so no UTF-16 unit is split: FieldSize
                // 11 keeps at most 10 bytes, 5 units.
                const int len =
                    std::min<int>(static_cast<int>(w.size()) * 2, std::max(field->FieldSize(), 0) & ~1);
                writer.AppendLength(len);
                writer.Append(w.data(), len);
                break;
            }
            default: {
                // Eight bytes hold the widest encoding EncodeFixedKeyValue writes.
                uint8_t bytes[8];
                const int size = EncodeFixedKeyValue(field->DataType(), *value, bytes);
                if (size == 0)
                    OrqDatabaseError(10000, "TBTree.ConstructKeyBufFromVariants",
                                     FieldTypeName(field->DataType()), nullptr);
                writer.Append(bytes, size);
                break;
            }
        }
        SetNullBit(KeyBuf, i);
    }
    FinishKey(MaximumKeySize, KeyBuf);
}

// Before reading, the stored sizes, the header plus null bytes, and the field count's bits are all
// checked against MaximumKeySize and DataOffset.
int CompareKeys(const TKeyFields& KeyFields, TDBStringCompareFunction StringCompare, int MaximumKeySize,
                int FieldCount, const TKeyMarkerList* Markers1, const TKeyMarkerList* Markers2,
                const uint8_t* Key1, const uint8_t* Key2) {
    if (Load<uint16_t>(Key1 + C_KEYSIZEOFFSET) > MaximumKeySize ||
        Load<uint16_t>(Key2 + C_KEYSIZEOFFSET) > MaximumKeySize)
        EntryKeySizeOutOfRange();
    const int dataOffset = KeyFields.DataOffset();
    if (C_KEYHEADERSIZE + dataOffset > MaximumKeySize || KeyFields.Count() > dataOffset * 8)
        EntryKeySizeOutOfRange();
    // A positive FieldCount compares only that many leading fields, as a prefix search needs; zero
    // or less compares them all.
    const int n = FieldCount > 0 ? std::min(FieldCount, KeyFields.Count()) : KeyFields.Count();
    TKeyReader reader1(Key1, MaximumKeySize, dataOffset);
    TKeyReader reader2(Key2, MaximumKeySize, dataOffset);
    int r = 0;
    // The first field that differs decides; later fields are not read.
    for (int i = 0; r == 0 && i < n; ++i) {
        // A marker difference is returned at once, so Descending never flips it and fcForceBOF or
        // fcForceEOF ordering holds in either direction.
        r = MarkerOf(Markers1, i) - MarkerOf(Markers2, i);
        if (r != 0) return r;
        const TKeyFieldItem& field = *KeyFields.GetIndex(i);
        const bool has1 = NullBit(Key1, i);
        const bool has2 = NullBit(Key2, i);
        // A present value sorts after a null one: has1 = 1, has2 = 0 gives r = 1.
        r = static_cast<int>(has1) - static_cast<int>(has2);
        if (r == 0 && has1) {
            int len1 = 0;
            int len2 = 0;
            const uint8_t* v1 = reader1.Next(field.DataType(), field.FieldSize(), len1);
            const uint8_t* v2 = reader2.Next(field.DataType(), field.FieldSize(), len2);
            r = CompareValues(field, StringCompare, v1, len1, v2, len2);
        } else {
            // Skip the value of whichever key has one (the other is null here).
            int len = 0;
            // Both readers must still step past any value they hold so the fields after this one
            // are read at the right offsets.
            if (has1) reader1.Next(field.DataType(), field.FieldSize(), len);
            if (has2) reader2.Next(field.DataType(), field.FieldSize(), len);
        }
        // A descending field reverses the value order and the null order alike.
        if (field.Descending()) r = -r;
    }
    return r;
}

int CompareKeyValues(const TKeyFieldItem& Field, TDBStringCompareFunction StringCompare, const uint8_t* V1,
                     int Len1, const uint8_t* V2, int Len2) {
    return CompareValues(Field, StringCompare, V1, Len1, V2, Len2);
}

// Fields that are not in the record, PhysicalFieldNo below zero, take TrailerMarker; the others
// map their null flag byte through MarkerFromFlag.
void BuildKeyMarkerList(const TKeyFields& KeyFields, const uint8_t* RecBuf, uint8_t TrailerMarker,
                        TKeyMarkerList& Markers) {
    Markers.resize(std::size_t(KeyFields.Count()));
    for (int i = 0; i < KeyFields.Count(); ++i) {
        const TKeyFieldItem* field = KeyFields.GetIndex(i);
        Markers[std::size_t(i)] =
            MarkerFromFlag(field->PhysicalFieldNo() < 0 ? TrailerMarker : RecBuf[field->NullFlagOffset()]);
    }
}

// Gives a fresh list sized to the key's field count, each marker set by the overload above.
TKeyMarkerList BuildKeyMarkerList(const TKeyFields& KeyFields, const uint8_t* RecBuf, uint8_t TrailerMarker) {
    TKeyMarkerList markers;
    BuildKeyMarkerList(KeyFields, RecBuf, TrailerMarker, markers);
    return markers;
}

}  // namespace ostra
