// orqIntegerKey: which index keys are one ascending integer field. See orqIntegerKey.h.
#include "engine/storage/orqIntegerKey.h"

#include "engine/storage/orqIndexDefs.h"

namespace ostra {

bool TIntegerKey::Prepare(const TKeyFields& Fields) {
    // FSize is cleared first, so every early return of false leaves the key unprepared, because
    // Prepared reads only FSize.
    FSize = 0;
    if (Fields.Count() != 1) return false;
    const TKeyFieldItem& key = *Fields.GetIndex(0);
    // Offsets of zero or below are refused, since Value reads both the null flag and the value at
    // these offsets in the record buffer.
    if (key.Hidden() || key.Descending() || key.RecBufOffset() <= 0 || key.NullFlagOffset() <= 0) return false;
    const TFieldType type = key.DataType();
    // Smallint and Word take 2 bytes, while Integer and AutoInc take 4; any other type gives 0 and
    // is refused below.
    const int size = type == ftSmallint || type == ftWord ? 2 : type == ftInteger || type == ftAutoInc ? 4 : 0;
    if (size == 0 || key.FieldSize() < size) return false;
    // Word is the one unsigned type, so Value zero-extends its 2 bytes: bits 0xFFFF read as 65535
    // for Word but -1 for Smallint.
    FUnsigned = type == ftWord;
    FNullOffset = std::size_t(key.NullFlagOffset());
    FValueOffset = std::size_t(key.RecBufOffset());
    FSize = size;
    return true;
}

}  // namespace ostra
