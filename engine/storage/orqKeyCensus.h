// orqKeyCensus: the record numbers a unique integer index gives the matches of a storage walk,
// worked out from the key values of every record the walk passes, without reading the index.
//
// An index whose one key field is an ascending integer (Smallint, Word, Integer, AutoInc) and
// that has no hidden field (a unique or primary index) orders its entries by that value alone,
// so an entry's record number is one more than the count of entries of smaller value. A walk
// in storage order reads every live record of the table anyway: TKeyCensus marks each record's
// value in a bitmap of the span between the index's first and last values (one bit a value) and
// keeps the values of the records the walk matched (4 bytes a match). Once the walk has passed
// as many records as the index holds, each with a distinct value inside the span, the bitmap is
// the index's key set: a match's record number is the count of marks below its value, and its
// place among the matches in the index's order the count of matched values below it. A walk of
// the index's leaves (a page read for every leaf, a check of every entry) is then not needed.
//
// States: idle (nothing held) -> counting (Start accepted; Note and NoteMatch add) -> idle again
// at Clear, or when a record breaks the rule (a null value, a value outside the span, a value seen
// twice: the census gives up and frees its memory, and Finish answers false).
// Invariants while counting: FPresent has a bit for every value of [FLow, FLow + FSpan]; every
// value in FValues has its bit set in FPresent or waits in FPending; FNoted counts the records
// noted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/storage/orqIntegerKey.h"

namespace ostra {

class TBTree;

class TKeyCensus {
public:
    // The span of values a census takes at most, as a multiple of the index's entries: the
    // bitmap and its counts take about 0.19 bytes a value of the span.
    static constexpr std::size_t CSpanPerEntry = 2;
    static constexpr std::size_t CSpanSlack = 4096;

    // True when Tree's key is one ascending integer field without a hidden field
    // (orqIntegerKey.h); then Value reads that field from a record buffer.
    bool Prepare(const TBTree& Tree);
    // The key field's value in Record (a record buffer); false when it is null. Needs Prepare.
    bool Value(const uint8_t* Record, int64_t& Out) const { return FKey.Value(Record, Out); }
    // Starts counting (after Prepare) an index of Entries entries whose first and last values
    // are Low and High; false (idle) when the span is wider than CSpanPerEntry a value or
    // empty.
    bool Start(int64_t Low, int64_t High, std::size_t Entries);
    bool Counting() const { return FCounting; }
    // Notes a record the walk passed (its record buffer). Its mark is set with the next
    // CPending ones together: each is a miss of the processor's caches (the walk streams the
    // file's pages through them), and a batch of independent marks overlaps the misses.
    void Note(const uint8_t* Record) {
        if (!FCounting) return;
        int64_t value;
        if (!Value(Record, value) || value < FLow || uint64_t(value - FLow) > FSpan) return GiveUp();
        FLast = uint32_t(value - FLow);
        FPending[FPendingCount++] = FLast;
        ++FNoted;
        if (FPendingCount == CPending) Mark();
    }
    // The record noted last is a match (the walk's next match in its order).
    void NoteMatch() {
        if (FCounting) FValues.push_back(FLast);
    }
    // Every one of the index's Entries records was noted, each with a value of its own, and
    // Matches matches.
    bool Complete(std::size_t Entries, std::size_t Matches) {
        if (FCounting) Mark();
        return FCounting && Entries == FEntries && FNoted == Entries && FValues.size() == Matches;
    }
    // When Complete(Entries, Matches) and no match was noted twice: calls
    // Take(I, Place, RecordNo) for each match I (in the order noted), Place its position among
    // the matches in the index's order (0-based), RecordNo its record number in the index
    // (1-based), and returns true, the census idle; Places := the Place of each match in that
    // order (the memory of the values kept, already touched). False (nothing called) otherwise.
    bool Finish(std::size_t Entries, std::size_t Matches, std::vector<uint32_t>& Places,
                const std::function<void(std::size_t, uint32_t, int32_t)>& Take);
    // Idle, memory freed.
    void Clear();

private:
    static constexpr std::size_t CPending = 32;
    void GiveUp() { Clear(); }
    // Sets the pending marks; a value marked before ends the census.
    void Mark();

    TIntegerKey FKey;
    bool FCounting = false;
    int64_t FLow = 0;
    uint64_t FSpan = 0;  // the last value's offset from FLow
    std::size_t FEntries = 0;
    std::size_t FNoted = 0;
    uint32_t FLast = 0;  // the offset of the value noted last
    uint32_t FPending[CPending];  // offsets noted and not yet marked
    std::size_t FPendingCount = 0;
    std::vector<uint64_t> FPresent;
    std::vector<uint32_t> FValues;  // the matches' value offsets, in the order noted
};

}  // namespace ostra
