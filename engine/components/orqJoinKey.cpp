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

namespace {

// Entries (TSlot or TDense) := the count of rows of each key and, for a key of one row, its
// address; EntryOf(i) is the entry of key i. Then each key of several rows gets its run in Runs,
// its addresses ascending, and its entry's Value the run's start.
template <class TEntry, class TEntryOf>
void FillEntries(std::vector<TEntry>& Entries, std::size_t Count, const TJoinKeyTable::TAddressOf& AddressOf,
                 TEntryOf EntryOf, std::vector<uint32_t>& Runs, std::size_t& Keys) {
    for (std::size_t i = 0; i < Count; ++i) {
        TEntry& entry = EntryOf(i);
        if (entry.Count++ == 0) {
            entry.Value = AddressOf(i);
            ++Keys;
        }
    }
    // Keys of several rows: each its run in Runs, filled from its end.
    std::size_t runs = 0;
    for (TEntry& entry : Entries)
        if (entry.Count > 1) {
            runs += entry.Count;
            entry.Value = uint32_t(runs);
        }
    if (runs == 0) return;
    Runs.resize(runs);
    for (std::size_t i = 0; i < Count; ++i) {
        TEntry& entry = EntryOf(i);
        if (entry.Count > 1) Runs[--entry.Value] = AddressOf(i);
    }
    for (const TEntry& entry : Entries)
        if (entry.Count > 1) std::sort(Runs.begin() + entry.Value, Runs.begin() + entry.Value + entry.Count);
}

// Number := the whole number whose double Key's bytes are, in that double's only byte form
// (not -0) and of magnitude below 2^31; false for any other bytes (fractions, NaN, -0, ...).
bool WholeNumberOf(uint64_t Key, int64_t& Number) {
    double value = 0;
    std::memcpy(&value, &Key, sizeof value);
    if (!(value > -2147483648.0 && value < 2147483648.0)) return false;
    Number = int64_t(value);
    const double back = double(Number);
    uint64_t bits = 0;
    std::memcpy(&bits, &back, sizeof bits);
    return bits == Key;
}

}  // namespace

bool TJoinKeyTable::BuildDense(std::size_t Count, const TKeyOf& KeyOf, const TAddressOf& AddressOf) {
    if (Count == 0) return false;
    int64_t low = 0;
    int64_t high = 0;
    for (std::size_t i = 0; i < Count; ++i) {
        int64_t number = 0;
        if (!WholeNumberOf(KeyOf(i), number)) return false;
        if (i == 0 || number < low) low = number;
        if (i == 0 || number > high) high = number;
    }
    // At most 8 bytes a number of the span: no more than the hash's 16-byte slots at 70%.
    const uint64_t span = uint64_t(high - low) + 1;
    if (span > uint64_t(Count) * 2 + 1024) return false;
    FDenseLow = low;
    auto numberOf = [&](std::size_t i) {
        int64_t number = 0;
        WholeNumberOf(KeyOf(i), number);
        return std::size_t(number - low);
    };
    // Addresses alone while no number repeats and no address is 0.
    FDenseAddresses.assign(std::size_t(span), 0);
    bool unique = true;
    for (std::size_t i = 0; unique && i < Count; ++i) {
        uint32_t& entry = FDenseAddresses[numberOf(i)];
        const uint32_t address = AddressOf(i);
        unique = entry == 0 && address != 0;
        entry = address;
    }
    if (unique) {
        FKeys = Count;
        return true;
    }
    std::vector<uint32_t>().swap(FDenseAddresses);
    FDense.assign(std::size_t(span), TDense{0, 0});
    FillEntries(
        FDense, Count, AddressOf,
        [&](std::size_t i) -> TDense& { return FDense[numberOf(i)]; },
        FRuns, FKeys);
    return true;
}

bool TJoinKeyTable::DenseIndex(uint64_t Key, std::size_t& Index) const {
    int64_t number = 0;
    const std::size_t size = FDenseAddresses.empty() ? FDense.size() : FDenseAddresses.size();
    if (!WholeNumberOf(Key, number) || number < FDenseLow || uint64_t(number - FDenseLow) >= size) return false;
    Index = std::size_t(number - FDenseLow);
    return true;
}

void TJoinKeyTable::Build(std::size_t Count, const char* Keys, const uint32_t* Addresses) {
    Build(
        Count, [Keys](std::size_t i) { return KeyBits(Keys + i * CKeySize); },
        [Addresses](std::size_t i) { return Addresses[i]; });
}

void TJoinKeyTable::Build(std::size_t Count, const TKeyOf& KeyOf, const TAddressOf& AddressOf) {
    Clear();
    if (BuildDense(Count, KeyOf, AddressOf)) return;
    // At most 70% full, so that a probe passes few slots; at least one slot stays empty.
    FSlots.assign(Count + Count * 3 / 7 + 2, TSlot{0, 0, 0});
    FillEntries(
        FSlots, Count, AddressOf,
        [&](std::size_t i) -> TSlot& {
            const uint64_t key = KeyOf(i);
            TSlot& slot = FSlots[Probe(key)];
            slot.Key = key;
            return slot;
        },
        FRuns, FKeys);
}

void TJoinKeyTable::Find(const char* Key, int Length, std::vector<uint32_t>& Matches) const {
    if (Length != CKeySize) return;
    uint32_t value = 0;
    uint32_t count = 0;
    std::size_t at = 0;
    if (!FDenseAddresses.empty()) {
        if (!DenseIndex(KeyBits(Key), at)) return;
        if (FDenseAddresses[at] != 0) Matches.push_back(FDenseAddresses[at]);
        return;
    }
    if (!FDense.empty()) {
        if (!DenseIndex(KeyBits(Key), at)) return;
        value = FDense[at].Value;
        count = FDense[at].Count;
    } else {
        if (FSlots.empty()) return;
        const TSlot& slot = FSlots[Probe(KeyBits(Key))];
        value = slot.Value;
        count = slot.Count;
    }
    if (count == 1) {
        Matches.push_back(value);
    } else if (count > 1) {
        Matches.insert(Matches.end(), FRuns.begin() + value, FRuns.begin() + value + count);
    }
}

void TJoinKeyTable::Clear() {
    std::vector<TSlot>().swap(FSlots);
    std::vector<TDense>().swap(FDense);
    std::vector<uint32_t>().swap(FDenseAddresses);
    FDenseLow = 0;
    std::vector<uint32_t>().swap(FRuns);
    FKeys = 0;
}

// ---------------------------------------------------------------------------------------------
// TAscendingAddresses

void TAscendingAddresses::Add(uint32_t Address) {
    const std::size_t row = FDistances.size();
    if (FFirsts.empty() || row - FStarts.back() >= CBlockRows || Address - FFirsts.back() > UINT16_MAX) {
        FFirsts.push_back(Address);
        FStarts.push_back(uint32_t(row));
    }
    FDistances.push_back(uint16_t(Address - FFirsts.back()));
}

uint32_t TAscendingAddresses::At(std::size_t Row) const {
    const std::size_t run = std::size_t(std::upper_bound(FStarts.begin(), FStarts.end(), uint32_t(Row)) - FStarts.begin()) - 1;
    return FFirsts[run] + FDistances[Row];
}

bool TAscendingAddresses::RowOf(uint32_t Address, std::size_t& Row) const {
    // The last run whose first address is not above Address, then the distance within it.
    const auto after = std::upper_bound(FFirsts.begin(), FFirsts.end(), Address);
    if (after == FFirsts.begin()) return false;
    const std::size_t run = std::size_t(after - FFirsts.begin()) - 1;
    const uint32_t distance = Address - FFirsts[run];
    if (distance > UINT16_MAX) return false;
    const auto begin = FDistances.begin() + std::ptrdiff_t(FStarts[run]);
    const auto end = run + 1 < FStarts.size() ? FDistances.begin() + std::ptrdiff_t(FStarts[run + 1]) : FDistances.end();
    const auto at = std::lower_bound(begin, end, uint16_t(distance));
    if (at == end || *at != distance) return false;
    Row = std::size_t(at - FDistances.begin());
    return true;
}

void TAscendingAddresses::Clear() {
    std::vector<uint32_t>().swap(FFirsts);
    std::vector<uint32_t>().swap(FStarts);
    std::vector<uint16_t>().swap(FDistances);
}

}  // namespace ostra
