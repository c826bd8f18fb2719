// orqJoinKey: the byte form in which a join's hash table holds a column value, so that two
// values the expression evaluator calls equal give the same bytes and two values it calls
// different give different bytes.
//
// The stored bytes of a record (orqRecordLayout.h) cannot be compared as they stand: an Integer
// 7 and a Float 7.0 are equal to the evaluator but have different bytes, and a String is
// followed by zero fill whose length depends on the field. A join key is therefore built per
// kind of value:
//
//   | kind      | field types                                    | key bytes                    |
//   |-----------|------------------------------------------------|------------------------------|
//   | number    | Smallint, Word, Integer, AutoInc, Float, Currency | 8: the value as an IEEE double (-0 as +0) |
//   | string    | String                                         | the text up to its first zero byte |
//   | boolean   | Boolean                                        | 1: 0 or 1                    |
//   | date      | Date, Time, DateTime (each a kind of its own)  | 8: the stored double          |
//
// Two columns can be joined through a hash only when their kinds agree (JoinKeysCompatible);
// other pairs, blobs and Bytes are compared by the evaluator instead. Strings compare equal under
// both collations exactly when their bytes are equal, so the text itself is the key.
//
// TJoinKeyTable holds the rows of a join's hashed side by keys of 8 bytes (numbers and dates, the
// usual join on ids): each key lies in its slot beside its row's address, so a look-up reads
// one slot, or a few neighbours of it, where a chained hash reads a bucket, an entry and a key
// slot each in its own array. Keys that are whole numbers lying close together (ids 1..n, dates)
// go instead into an array indexed by the number less the least one: 8 bytes a number of the span,
// and a look-up reads one entry of an array small enough to stay in the processor's cache.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/db/FieldType.h"

namespace ostra {

// The kinds of join keys (see the file comment); jkNone cannot be hashed.
enum TJoinKeyKind : uint8_t { jkNone, jkNumber, jkString, jkBoolean, jkDate, jkTime, jkDateTime };

// The kind of key a column of type Type gives.
TJoinKeyKind JoinKeyKindOf(TFieldType Type);
// True when columns of types A and B can be matched through their join keys.
bool JoinKeysCompatible(TFieldType A, TFieldType B);
// Key := the join key of a stored value of type Type (Data its value bytes in a record, Length
// the bytes the cursor reports for it). False, with Key untouched, for a type that has no key.
bool BuildJoinKey(TFieldType Type, const uint8_t* Data, int Length, std::string& Key);
// True when every join key of a column of type Type has 8 bytes (TJoinKeyTable can hold them).
bool JoinKeyFixed(TFieldType Type);

// The addresses of rows by their 8-byte join keys, made once, then only read. An open-addressing
// table of 16-byte slots (key, address or place of the key's addresses, count), at most 70% full,
// looked up from a mix of the key's bits and probed forward; keys equal by their bytes (the
// key forms of orqJoinKey make equal values equal bytes). A key of several rows points at its
// run of addresses in ascending order in a second array. When every key is the bytes of a double
// holding a whole number of magnitude below 2^31 (the key forms of numbers, dates and times), in
// its only byte form (no -0), and the numbers span at most twice as many values as there are
// keys (plus 1,024), the slots are an array by number instead (TDense): same answers, smaller,
// no probing; when no number repeats and no address is 0, the array holds just the address (4
// bytes a number), so that the look-ups of a join on ids stay in the processor's cache longer.
// States: empty -> Build -> built (Find) -> Build again or Clear.
class TJoinKeyTable {
public:
    static constexpr int CKeySize = 8;
    // Holds Count keys: key i is the CKeySize bytes at Keys + i * CKeySize, of the row at
    // Addresses[i]. A key given twice with one address gives that address twice.
    void Build(std::size_t Count, const char* Keys, const uint32_t* Addresses);
    // The same with key i (its 8 bytes as one integer) and its address given by KeyOf(i) and
    // AddressOf(i), asked more than once each: keys read where they lie, without a list of them.
    using TKeyOf = std::function<uint64_t(std::size_t)>;
    using TAddressOf = std::function<uint32_t(std::size_t)>;
    void Build(std::size_t Count, const TKeyOf& KeyOf, const TAddressOf& AddressOf);
    // Appends to Matches the addresses whose key is the Length bytes at Key, ascending; none for
    // a key of another length.
    void Find(const char* Key, int Length, std::vector<uint32_t>& Matches) const;
    // Keys held, distinct ones counted once.
    std::size_t Count() const { return FKeys; }
    // Bytes the table takes.
    std::size_t Bytes() const {
        return FSlots.capacity() * sizeof(TSlot) + FDense.capacity() * sizeof(TDense) +
               (FDenseAddresses.capacity() + FRuns.capacity()) * sizeof(uint32_t);
    }
    // True when the keys went into the array by number; DenseAddresses when it holds addresses
    // only (tests).
    bool Dense() const { return !FDense.empty() || !FDenseAddresses.empty(); }
    bool DenseAddresses() const { return !FDenseAddresses.empty(); }
    void Clear();

private:
    struct TSlot {
        uint64_t Key;
        uint32_t Value;  // the address when Count is 1, else the first of the key's run in FRuns
        uint32_t Count;  // 0: an empty slot
    };
    // The entry of a whole number: Value and Count as in TSlot.
    struct TDense {
        uint32_t Value;
        uint32_t Count;  // 0: no key has the number
    };
    // The slot holding Key, or the empty slot where it would go.
    std::size_t Probe(uint64_t Key) const;
    // Builds FDense when the keys allow it (see the class comment); false (nothing built) else.
    bool BuildDense(std::size_t Count, const TKeyOf& KeyOf, const TAddressOf& AddressOf);
    // Where Key lies in the array by number; false when Key is no whole number of the span.
    bool DenseIndex(uint64_t Key, std::size_t& Index) const;

    std::vector<TSlot> FSlots;
    // By number less FDenseLow: FDenseAddresses (0: no key) when no number repeats and no
    // address is 0, else FDense; both empty when FSlots serve.
    std::vector<TDense> FDense;
    std::vector<uint32_t> FDenseAddresses;
    int64_t FDenseLow = 0;
    std::vector<uint32_t> FRuns;  // the addresses of keys of several rows, run by run
    std::size_t FKeys = 0;
};

// Ascending addresses of the rows a join's hash carries, packed: runs of at most CBlockRows rows,
// each run its first address and first row beside every row's distance from the run's first
// address in 2 bytes; a distance that does not fit begins a new run. So about 2 bytes a row where
// a list took 4 (a storage-order walk gives addresses close together). An address's row is found
// by a search over the runs and one within its run; a row's address by a search over the runs.
// States: empty -> Add (ascending) ... -> RowOf/At -> Clear.
class TAscendingAddresses {
public:
    static constexpr std::size_t CBlockRows = 128;
    // Appends Address, which is greater than every address held.
    void Add(uint32_t Address);
    std::size_t Count() const { return FDistances.size(); }
    bool Empty() const { return FDistances.empty(); }
    uint32_t Last() const { return FFirsts.back() + FDistances.back(); }
    uint32_t At(std::size_t Row) const;
    // The row of Address; false when it is not held.
    bool RowOf(uint32_t Address, std::size_t& Row) const;
    // Bytes the addresses take.
    std::size_t Bytes() const {
        return (FFirsts.size() + FStarts.size()) * sizeof(uint32_t) + FDistances.size() * sizeof(uint16_t);
    }
    void Clear();

private:
    std::vector<uint32_t> FFirsts;     // the first address of each run
    std::vector<uint32_t> FStarts;     // the first row of each run
    std::vector<uint16_t> FDistances;  // each row's address less its run's first
};

}  // namespace ostra
