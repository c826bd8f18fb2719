// orqReadAheadBuffer: TReadAheadBuffer, the records a cursor read ahead in index order.
//
// When a cursor walks a table through an index it can list several records at once from the
// current leaf page and serve the following moves from memory. Each item holds a copy of a
// record buffer, a copy of its key entry, its record number (1-based position in the index)
// and its record address, in index order. A fill stays valid for ValidFor milliseconds after
// ValidTimeStamp; then the cursor reads again.
//
// Everything is pooled and flat: the items lie in one array, each bound for good to its own pair
// of buffers (a record buffer of RecordSize bytes and a key buffer of KeySize bytes, side by side
// in chunks of memory that grow with the pool: platform::TMemoryChunk, a large one present at
// once rather than a page fault a page). The first Count() items are the fill; Add hands out the
// next pooled item (making one only when all are in use), Invalidate empties the fill and keeps
// the pool, Close frees it. So a fill after the first allocates nothing and touches no new memory
// (a long walk fills thousands of times), and an item costs no heap block of its own.
//
// Invariants: 0 <= Count() <= pool size - deleted; every pooled item has its own pair; the items
// deleted since the last Invalidate sit right after the fill and are not handed out again before
// it.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Memory.h"

namespace ostra {

// One read-ahead record: its pooled record and key buffers, record number and address.
class TReadAheadBufferItem {
public:
    // Binds the item to a pooled pair; asserts that neither is null ("RecBuf has not been
    // initialized", "KeyBuf has not been initialized").
    void Initialize(uint8_t* RecBuf, uint8_t* KeyBuf);

    uint8_t* RecBuf() const { return FRecBuf; }
    uint8_t* KeyBuf() const { return FKeyBuf; }
    // The record's 1-based position in the current index (not its logical record number).
    int32_t RecNo() const { return FRecNo; }
    void SetRecNo(int32_t Value) { FRecNo = Value; }
    // The record's address (its identifier).
    uint32_t RecAddr() const { return FRecAddr; }
    void SetRecAddr(uint32_t Value) { FRecAddr = Value; }

private:
    uint8_t* FRecBuf = nullptr;
    uint8_t* FKeyBuf = nullptr;
    int32_t FRecNo = 0;
    uint32_t FRecAddr = 0;
};

// The read-ahead records of one cursor, in index order, with their pooled buffers.
class TReadAheadBuffer {
public:
    // Empty, the pool empty.
    TReadAheadBuffer() = default;
    TReadAheadBuffer(const TReadAheadBuffer&) = delete;
    TReadAheadBuffer& operator=(const TReadAheadBuffer&) = delete;

    // Close, then takes the sizes and the validity span; ValidTimeStamp 0, LastRecordCount 0,
    // RecordCountValid false.
    void Open(int RecordSize, int KeySize, uint32_t ValidFor);
    // Frees the pool and every buffer; no items.
    void Close();
    // Appends the next pooled item (RecNo and RecAddr 0, buffer contents undefined); the caller
    // fills the buffers, RecNo and RecAddr. The pointer holds until the next Add.
    TReadAheadBufferItem* Add() {
        const std::size_t next = std::size_t(FCount + FDeleted);
        if (next == FItems.size()) Grow();
        // The first deleted item (if any) moves to the deleted items' far end.
        if (FDeleted != 0) std::swap(FItems[std::size_t(FCount)], FItems[next]);
        TReadAheadBufferItem& item = FItems[std::size_t(FCount++)];
        item.SetRecNo(0);
        item.SetRecAddr(0);
        return &item;
    }
    // Makes the pool hold at least Items pairs (the missing ones in one chunk of just that size):
    // a fill of Items records then allocates nothing.
    void Reserve(int Items);
    // Removes all items; ValidTimeStamp 0; the pool stays.
    void Invalidate();
    // The items of the fill.
    int Count() const { return FCount; }
    // True when at most ValidFor milliseconds have passed from ValidTimeStamp to NowTicks
    // (32-bit tick arithmetic, so a wrap of the tick counter is handled) and an item is held;
    // otherwise Invalidate and false.
    bool IsValid(uint32_t NowTicks) {
        // Elapsed time in modulo-2^32 arithmetic: correct across a wrap of the tick counter.
        if (NowTicks - FValidTimeStamp <= FValidFor && Count() > 0) return true;
        Invalidate();
        return false;
    }

    // The item with address RecAddr (searched from the last item backwards); null when none.
    TReadAheadBufferItem* GetBufferItem(uint32_t RecAddr) const;
    // The item after / before the one with address RecAddr; null when that address is not held
    // or it has no such neighbour.
    // (Inline: a walk asks at every step.)
    TReadAheadBufferItem* GetNextBufferItem(uint32_t RecAddr) const {
        const int i = IndexOfAddr(RecAddr);
        if (i < 0 || i + 1 >= Count()) return nullptr;
        // A walk asks next for the item it gets now.
        FLastFound = i + 1;
        return GetItems(i + 1);
    }
    TReadAheadBufferItem* GetPriorBufferItem(uint32_t RecAddr) const;
    // The last item; null when empty.
    TReadAheadBufferItem* Last() const;
    // The item at Position (0 <= Position < Count(), asserted).
    TReadAheadBufferItem* GetItems(int Position) const {
        if (Position < 0 || Position >= FCount) IndexOutOfBounds(Position);
        return const_cast<TReadAheadBufferItem*>(&FItems[std::size_t(Position)]);
    }
    // Copies Item's record number, address and both buffers into the item at Position (which
    // keeps its own buffers).
    void SetItems(int Position, const TReadAheadBufferItem* Item);
    // Removes the item at Position (its pooled pair stays unused until the next Invalidate).
    void DeleteItem(int Position);
    // Removes Count items from Position on at once, as Count DeleteItem calls would (0 <=
    // Position, Position + Count <= Count(), asserted).
    void DeleteItems(int Position, int Count);
    // The number of pooled buffer pairs.
    int GetInternalBufferCount() const { return static_cast<int>(FItems.size()); }

    int32_t RecordSize() const { return FRecordSize; }
    int32_t KeySize() const { return FKeySize; }
    uint32_t ValidTimeStamp() const { return FValidTimeStamp; }
    void SetValidTimeStamp(uint32_t Value) { FValidTimeStamp = Value; }
    uint32_t ValidFor() const { return FValidFor; }
    // The table's record count seen at the fill, and whether it may be used.
    int32_t LastRecordCount() const { return FLastRecordCount; }
    void SetLastRecordCount(int32_t Value) { FLastRecordCount = Value; }
    bool RecordCountValid() const { return FRecordCountValid; }
    void SetRecordCountValid(bool Value) { FRecordCountValid = Value; }

private:
    // The position of the item with address RecAddr; -1 when none. A walk asks for the item it
    // was served last: that one is tried first, here, and the search goes on out of line.
    int IndexOfAddr(uint32_t RecAddr) const {
        const int last = FLastFound;
        if (last >= 0 && last < Count() && GetItems(last)->RecAddr() == RecAddr) return last;
        return SearchAddr(RecAddr);
    }
    int SearchAddr(uint32_t RecAddr) const;
    [[noreturn]] static void IndexOutOfBounds(int Position);
    // One more pooled item for Add, its pair from a chunk as large as the pool so far.
    void Grow();
    // The next unused pair of the last chunk, after a new chunk of ChunkPairs pairs when it is
    // used up.
    uint8_t* NextPair(int ChunkPairs);
    // Items more pooled items, each bound to the next pair; a new chunk holds ChunkPairs pairs,
    // or (0) just those still missing.
    void AddItems(int Items, int ChunkPairs);

    int32_t FRecordSize = 0;
    int32_t FKeySize = 0;
    uint32_t FValidTimeStamp = 0;
    uint32_t FValidFor = 0;
    // The pool: the fill first (Count items), then the deleted ones, then the spare items.
    std::vector<TReadAheadBufferItem> FItems;
    int FCount = 0;
    int FDeleted = 0;
    std::vector<platform::TMemoryChunk> FPoolChunks;  // where the pairs lie
    uint8_t* FChunkNext = nullptr;                    // the next unused pair of the last chunk
    int32_t FChunkLeft = 0;                           // pairs left there
    int32_t FLastRecordCount = 0;
    bool FRecordCountValid = false;
    mutable int FLastFound = 0;  // the position IndexOfAddr found last: where it looks first
};

}  // namespace ostra
