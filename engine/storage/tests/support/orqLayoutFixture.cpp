// Test helper: record layouts and record buffers built from a short field list.
#include "orqLayoutFixture.h"

#include <cstring>

namespace ostra::testing {

std::unique_ptr<TInternalFields> MakeLayout(const std::vector<FieldShape>& Shapes) {
    auto fields = std::make_unique<TInternalFields>();
    for (std::size_t i = 0; i < Shapes.size(); ++i) {
        TInternalFieldItem* f = fields->Add();
        f->SetFieldName(Shapes[i].Name);
        f->SetDataType(Shapes[i].Type);
        f->SetFieldNo(static_cast<int>(i));
        f->SetFieldIndex(static_cast<int>(i));
        if (Shapes[i].Type == ftString) {
            // A String's stored size is one more than its declared length, so "GRP" of length 12
            // becomes 13 bytes. Bytes fields take Length as it is, and other types keep the size
            // the item already has.
            f->SetFieldSize(Shapes[i].Length + 1);
            f->SetIsVariable(true);
        } else if (Shapes[i].Type == ftBytes) {
            f->SetFieldSize(Shapes[i].Length);
        }
    }
    // Offsets are computed from the sizes set in the loop, so every size must be final before this
    // call. RecordSize and the offset getters used by the setters below rely on it.
    fields->SetDefaultOffsets();
    fields->Open();
    return fields;
}

std::vector<uint8_t> NewRecord(const TInternalFields& Fields) {
    std::vector<uint8_t> rec(Fields.RecordSize(), 0);
    // Everything else is zero-filled, so every field's flag, marker and data bytes start at 0.
    rec[C_RECINUSEOFFSET] = 1;
    return rec;
}

void SetString(std::vector<uint8_t>& Rec, const TInternalFieldItem& Field, const std::string& Value) {
    // The length goes in as 16 bits in host byte order. A value longer than 65535 characters wraps
    // here.
    const auto len = static_cast<uint16_t>(Value.size());
    std::memcpy(&Rec[Field.SizeMarkerOffset()], &len, 2);
    // Zero-filling the whole stored size first means a shorter value leaves no bytes of an earlier
    // one, and a String's extra byte stays 0 after a value of at most its declared length.
    std::memset(&Rec[Field.DataOffset()], 0, Field.FieldSize());
    std::memcpy(&Rec[Field.DataOffset()], Value.data(), Value.size());
    Rec[Field.NullFlagOffset()] = C_FIELDNOTNULL;
}

void SetBytes(std::vector<uint8_t>& Rec, const TInternalFieldItem& Field, const void* Data, int Len) {
    std::memset(&Rec[Field.DataOffset()], 0, Field.FieldSize());
    // Callers pass the width of the type, such as 4 for an Integer.
    std::memcpy(&Rec[Field.DataOffset()], Data, Len);
    Rec[Field.NullFlagOffset()] = C_FIELDNOTNULL;
}

void SetNull(std::vector<uint8_t>& Rec, const TInternalFieldItem& Field) {
    // The length marker of a String is left as it was; only the flag and the data are cleared.
    Rec[Field.NullFlagOffset()] = C_FIELDISNULL;
    std::memset(&Rec[Field.DataOffset()], 0, Field.FieldSize());
}

}  // namespace ostra::testing
