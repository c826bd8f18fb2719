// orqIntegerKey: an index key that is one ascending integer field (Smallint, Word, Integer,
// AutoInc) and nothing else, read from a record buffer.
//
// Such an index (a unique or primary index: any other has a hidden field after the value) orders
// its entries by the field's value alone, so a reader that meets the records in another order can
// still tell their order in the index from the values: the key census numbers a filter's matches
// that way (orqKeyCensus.h), and the grouped fill orders a storage-order walk's rows by them
// (TOrqDatasetBridge::BeginStorageOrderSteps).
//
// States: unprepared (Prepare false, or never called) -> prepared (Value reads). Invariant while
// prepared: the value's bytes (2 or 4, little-endian) and the null flag lie within a record buffer
// of the index's table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/storage/orqRecordLayout.h"

namespace ostra {

class TKeyFields;

class TIntegerKey {
public:
    // True (prepared) when Fields is one ascending integer field without a hidden one, whose
    // value and null flag lie in the record buffer; else unprepared.
    bool Prepare(const TKeyFields& Fields);
    bool Prepared() const { return FSize != 0; }
    // The field's value in Record (a record buffer of the table); false when it is null.
    bool Value(const uint8_t* Record, int64_t& Out) const {
        if (Record[FNullOffset] != C_FIELDNOTNULL) return false;
        const uint8_t* at = Record + FValueOffset;
        if (FSize == 2) {
            uint16_t bits;
            std::memcpy(&bits, at, 2);
            Out = FUnsigned ? int64_t(bits) : int64_t(int16_t(bits));
        } else {
            int32_t value;
            std::memcpy(&value, at, 4);
            Out = value;
        }
        return true;
    }

private:
    std::size_t FNullOffset = 0;
    std::size_t FValueOffset = 0;
    int FSize = 0;  // 0: unprepared
    bool FUnsigned = false;
};

}  // namespace ostra
