// orqJoinKey: join keys of stored column values (see the header for the byte forms).
#include "engine/components/orqJoinKey.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/orqByteOrder.h"

namespace ostra {

TJoinKeyKind JoinKeyKindOf(TFieldType Type) {
    switch (Type) {
        case ftSmallint:
        case ftWord:
        case ftInteger:
        case ftAutoInc:
        case ftFloat:
        case ftCurrency:
            return jkNumber;
        case ftString:
            return jkString;
        case ftBoolean:
            return jkBoolean;
        case ftDate:
            return jkDate;
        case ftTime:
            return jkTime;
        case ftDateTime:
            return jkDateTime;
        default:
            return jkNone;
    }
}

bool JoinKeysCompatible(TFieldType A, TFieldType B) {
    const TJoinKeyKind kind = JoinKeyKindOf(A);
    return kind != jkNone && kind == JoinKeyKindOf(B);
}

namespace {

void AppendDouble(double Value, std::string& Key) {
    if (Value == 0) Value = 0;  // -0 and +0 are equal: one key
    char bytes[sizeof Value];
    std::memcpy(bytes, &Value, sizeof Value);
    Key.assign(bytes, sizeof Value);
}

}  // namespace

bool BuildJoinKey(TFieldType Type, const uint8_t* Data, int Length, std::string& Key) {
    double number = 0;
    switch (Type) {
        case ftSmallint:
            AppendDouble(int16_t(Load16(Data)), Key);
            return true;
        case ftWord:
            AppendDouble(Load16(Data), Key);
            return true;
        case ftInteger:
        case ftAutoInc:
            AppendDouble(int32_t(Load32(Data)), Key);
            return true;
        case ftFloat:
        case ftCurrency:
        case ftDate:
        case ftTime:
        case ftDateTime:
            std::memcpy(&number, Data, sizeof number);
            AppendDouble(number, Key);
            return true;
        case ftString: {
            const char* text = reinterpret_cast<const char*>(Data);
            Key.assign(text, strnlen(text, size_t(Length > 0 ? Length : 0)));
            return true;
        }
        case ftBoolean:
            Key.assign(1, Data[0] != 0 ? '\1' : '\0');
            return true;
        default:
            return false;
    }
}

bool JoinKeyFixed(TFieldType Type) {
    const TJoinKeyKind kind = JoinKeyKindOf(Type);
    return kind == jkNumber || kind == jkDate || kind == jkTime || kind == jkDateTime;
}

// ---------------------------------------------------------------------------------------------
// TJoinKeyTable

namespace {

uint64_t KeyBits(const char* Key) {
    uint64_t bits = 0;
    std::memcpy(&bits, Key, sizeof bits);
    return bits;
}

}  // namespace

std::size_t TJoinKeyTable::Probe(uint64_t Key) const {
    // Every bit of the key reaches the high half, which picks the slot (multiply and shift).
    uint64_t h = Key ^ (Key >> 33);
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    const std::size_t size = FSlots.size();
    std::size_t at = std::size_t(((h >> 32) * size) >> 32);
    while (FSlots[at].Count != 0 && FSlots[at].Key != Key)
        if (++at == size) at = 0;
    return at;
}

void TJoinKeyTable::Build(std::size_t Count, const char* Keys, const uint32_t* Addresses) {
    Clear();
    // At most 70% full, so that a probe passes few slots; at least one slot stays empty.
    FSlots.assign(Count + Count * 3 / 7 + 2, TSlot{0, 0, 0});
    for (std::size_t i = 0; i < Count; ++i) {
        TSlot& slot = FSlots[Probe(KeyBits(Keys + i * CKeySize))];
        if (slot.Count++ == 0) {
            slot.Key = KeyBits(Keys + i * CKeySize);
            slot.Value = Addresses[i];
            ++FKeys;
        }
    }
    // Keys of several rows: each its run in FRuns, filled from its end.
    std::size_t runs = 0;
    for (TSlot& slot : FSlots)
        if (slot.Count > 1) {
            runs += slot.Count;
            slot.Value = uint32_t(runs);
        }
    if (runs == 0) return;
    FRuns.resize(runs);
    for (std::size_t i = 0; i < Count; ++i) {
        TSlot& slot = FSlots[Probe(KeyBits(Keys + i * CKeySize))];
        if (slot.Count > 1) FRuns[--slot.Value] = Addresses[i];
    }
    for (const TSlot& slot : FSlots)
        if (slot.Count > 1) std::sort(FRuns.begin() + slot.Value, FRuns.begin() + slot.Value + slot.Count);
}

void TJoinKeyTable::Find(const char* Key, int Length, std::vector<uint32_t>& Matches) const {
    if (Length != CKeySize || FSlots.empty()) return;
    const TSlot& slot = FSlots[Probe(KeyBits(Key))];
    if (slot.Count == 1) {
        Matches.push_back(slot.Value);
    } else if (slot.Count > 1) {
        Matches.insert(Matches.end(), FRuns.begin() + slot.Value, FRuns.begin() + slot.Value + slot.Count);
    }
}

void TJoinKeyTable::Clear() {
    std::vector<TSlot>().swap(FSlots);
    std::vector<uint32_t>().swap(FRuns);
    FKeys = 0;
}

}  // namespace ostra
