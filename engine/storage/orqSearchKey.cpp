// orqSearchKey: decoding a search key into TOptimizedSearchKey.
#include "engine/storage/orqSearchKey.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/orqErrors.h"
#include "engine/storage/orqIndexDefs.h"

namespace ostra {

namespace {

// The slot arrays hold C_MAXOPTIMIZEDKEYFIELDS (32) fields, so a longer key list raises 8581
// before Clear or the fill loops index past them.
void CheckFieldCount(const TKeyFields& KeyFields) {
    if (KeyFields.Count() > C_MAXOPTIMIZEDKEYFIELDS)
        OrqDatabaseError(8581, "TOptimizedSearchKey.SetData", "Too many key fields", nullptr);
}

// Marked noreturn so that the bounds checks in SetDataFromKeyBuf can call it without a return
// after it.
[[noreturn]] void SearchKeySizeOutOfRange() {
    OrqDatabaseError(8581, "TOptimizedSearchKey.SetDataFromKeyBuf", "KeySize out of range", nullptr);
}

}  // namespace

// n covers both the new field count and whatever the last fill wrote. For example, a fill of 3
// fields followed by Clear(1) still zeroes slots 0 to 2, which keeps the invariant that fields
// beyond the key are zero.
void TOptimizedSearchKey::Clear(int FieldCount) {
    // Slots beyond the fields of every fill since the last clear are still zero.
    // Keys have a field or two: a slot at a time costs less than five calls of memset.
    const int n = std::max(FieldCount, FFilled);
    for (int i = 0; i < n; ++i) {
        std::memset(FData[i], 0, sizeof FData[i]);
        FDataSizes[i] = 0;
        FMarkers[i] = 0;
        FIsPointer[i] = false;
    }
    // This zeroes the null-flag bytes that hold n bits. For n = 9 that is 2 bytes; for n = 0 it is
    // none.
    for (int i = 0; i < (n + 7) / 8; ++i) FNullFlags[i] = 0;
    FFilled = FieldCount;
}

// With no marker list, the markers stay at the 0 left by Clear, so every field compares normally.
void TOptimizedSearchKey::SetMarkers(int FieldCount, const TKeyMarkerList* Markers) {
    if (!Markers) return;
    const int n = std::min(FieldCount, static_cast<int>(Markers->size()));
    // The high bit is dropped and the result is shifted down by one. A marker of 1 or 129 gives 0
    // (compare), 2 gives 1 (force after), and 0 gives -1 (force before).
    for (int i = 0; i < n; ++i) FMarkers[i] = ((*Markers)[i] & 127) - 1;
}

void TOptimizedSearchKey::SetDataFromRecBuf(const TKeyFields& KeyFields, const TKeyMarkerList* Markers,
                                            const uint8_t* RecBuf) {
    CheckFieldCount(KeyFields);
    // Clear must run before SetMarkers, because Clear also zeroes the markers.
    Clear(KeyFields.Count());
    SetMarkers(KeyFields.Count(), Markers);
    for (int i = 0; i < KeyFields.Count(); ++i) {
        const TKeyFieldItem& field = *KeyFields.GetIndex(i);
        // Only a null-flag byte of exactly 1 marks a value. Any other field stays null, with size
        // 0 from Clear.
        if (RecBuf[field.NullFlagOffset()] != 1) continue;
        int size = field.FieldSize();
        if (field.SizeMarkerOffset() > 0) {
            uint16_t marker = 0;
            std::memcpy(&marker, RecBuf + field.SizeMarkerOffset(), 2);
            size = marker;
        }
        FDataSizes[i] = size;
        const uint8_t* value = RecBuf + field.RecBufOffset();
        // For a string, the slot keeps the value's address inside RecBuf, so RecBuf must outlive
        // every comparison made with this key.
        if (IsStringKeyType(field.DataType())) {
            std::memcpy(FData[i], &value, sizeof value);
            FIsPointer[i] = true;
        } else if (field.DataType() == ftBoolean) {
            FData[i][0] = value[0] != 0 ? 1 : 0;
        } else {
            std::memcpy(FData[i], value, std::clamp(size, 0, 8));
        }
        // Field i sets bit 128 >> (i % 8) of byte i / 8. For field 10 that is byte 1, bit 32.
        FNullFlags[i / 8] |= static_cast<uint8_t>(128u >> (i % 8));
    }
}

void TOptimizedSearchKey::SetSingleValue(const uint8_t* Value, int Size) {
    // Refilled for every key search: after a fill of one field only that slot needs clearing.
    if (FFilled > 1) {
        // A wider earlier fill left other slots set, so all of them are cleared.
        Clear(1);
    } else {
        // Here at most slot 0 was used. Its size and null byte are overwritten just below.
        std::memset(FData[0], 0, sizeof FData[0]);
        FMarkers[0] = 0;
        FIsPointer[0] = false;
        FFilled = 1;
    }
    // The size is clamped to 0..8: a Size of 12 copies and records 8 bytes.
    const int size = std::clamp(Size, 0, 8);
    std::memcpy(FData[0], Value, size);
    FDataSizes[0] = size;
    // Assigning 128 marks field 0 not null and also clears the null bits of fields 1 to 7.
    FNullFlags[0] = 128u;
}

void TOptimizedSearchKey::SetDataFromKeyBuf(const TKeyFields& KeyFields, const TKeyMarkerList* Markers,
                                            const uint8_t* KeyBuf, int MaximumKeySize) {
    CheckFieldCount(KeyFields);
    Clear(KeyFields.Count());
    SetMarkers(KeyFields.Count(), Markers);
    const int dataOffset = KeyFields.DataOffset();
    // The header and null flags must fit in MaximumKeySize, and the flags need one bit per field.
    // For example, 9 fields need a DataOffset of at least 2.
    if (C_KEYHEADERSIZE + dataOffset > MaximumKeySize || KeyFields.Count() > dataOffset * 8)
        SearchKeySizeOutOfRange();
    int pos = C_KEYHEADERSIZE + dataOffset;
    for (int i = 0; i < KeyFields.Count(); ++i) {
        // A null field takes no bytes in the entry, so pos does not move.
        if ((KeyBuf[C_KEYHEADERSIZE + i / 8] & (128u >> (i % 8))) == 0) continue;
        const TKeyFieldItem& field = *KeyFields.GetIndex(i);
        int len = field.FieldSize();
        // A string is stored as a 2-byte length followed by its bytes. The length is checked to
        // fit before it is read.
        if (IsStringKeyType(field.DataType())) {
            if (pos + 2 > MaximumKeySize) SearchKeySizeOutOfRange();
            uint16_t stored = 0;
            std::memcpy(&stored, KeyBuf + pos, 2);
            len = stored;
            pos += 2;
        }
        // Every value must end within MaximumKeySize. A negative length counts as out of range.
        if (len < 0 || pos + len > MaximumKeySize) SearchKeySizeOutOfRange();
        const uint8_t* value = KeyBuf + pos;
        FDataSizes[i] = len;
        if (IsStringKeyType(field.DataType())) {
            std::memcpy(FData[i], &value, sizeof value);
            FIsPointer[i] = true;
        } else {
            // At most 8 bytes go into the slot, but pos still advances by the full length.
            std::memcpy(FData[i], value, std::min(len, 8));
        }
        FNullFlags[i / 8] |= static_cast<uint8_t>(128u >> (i % 8));
        pos += len;
    }
}

}  // namespace ostra
