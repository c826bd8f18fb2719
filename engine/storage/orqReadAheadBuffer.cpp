// orqReadAheadBuffer: the pooled read-ahead records of a cursor.
#include "engine/storage/orqReadAheadBuffer.h"

#include <algorithm>
#include <cstring>

#include "host/Exceptions.h"
#include "host/SysUtils.h"

namespace ostra {

void TReadAheadBufferItem::Initialize(uint8_t* RecBuf, uint8_t* KeyBuf) {
    Assert(RecBuf != nullptr, "RecBuf has not been initialized");
    Assert(KeyBuf != nullptr, "KeyBuf has not been initialized");
    FRecBuf = RecBuf;
    FKeyBuf = KeyBuf;
}

void TReadAheadBuffer::IndexOutOfBounds(int Position) {
    throw EListError(Format("List index out of bounds (%d)", {Position}));
}

void TReadAheadBuffer::Open(int RecordSize, int KeySize, uint32_t ValidFor) {
    Close();
    FRecordSize = RecordSize;
    FKeySize = KeySize;
    FValidFor = ValidFor;
    FValidTimeStamp = 0;
    FLastRecordCount = 0;
    FRecordCountValid = false;
}

void TReadAheadBuffer::Close() {
    FItems.clear();
    FItems.shrink_to_fit();
    FCount = 0;
    FDeleted = 0;
    FLastFound = 0;
    FPoolChunks.clear();
    FChunkNext = nullptr;
    FChunkLeft = 0;
}

uint8_t* TReadAheadBuffer::NextPair(int ChunkPairs) {
    // Sizes below 1 still get a distinct, non-null buffer.
    const std::size_t pairBytes = std::size_t(std::max(FRecordSize, 1)) + std::size_t(std::max(FKeySize, 1));
    if (FChunkLeft == 0) {
        FPoolChunks.emplace_back(std::size_t(ChunkPairs) * pairBytes);
        FChunkNext = FPoolChunks.back().Data();
        FChunkLeft = ChunkPairs;
    }
    uint8_t* pair = FChunkNext;
    FChunkNext += pairBytes;
    --FChunkLeft;
    return pair;
}

void TReadAheadBuffer::AddItems(int Items, int ChunkPairs) {
    const std::size_t first = FItems.size();
    FItems.resize(first + std::size_t(Items));
    const std::size_t recBytes = std::size_t(std::max(FRecordSize, 1));
    for (int i = 0; i < Items; ++i) {
        uint8_t* pair = NextPair(ChunkPairs ? ChunkPairs : Items - i);
        FItems[first + std::size_t(i)].Initialize(pair, pair + recBytes);
    }
}

void TReadAheadBuffer::Reserve(int Items) {
    const int spare = int(FItems.size()) - FDeleted - FCount;
    if (Items > spare) AddItems(Items - spare, 0);
}

void TReadAheadBuffer::Grow() {
    // Every pooled item in use: one more, its pair from a chunk as large as the pool so far (a
    // pool of n pairs grown by Add alone lies in O(log n) chunks).
    AddItems(1, std::max(16, int(FItems.size())));
}

void TReadAheadBuffer::Invalidate() {
    // The items stay pooled, bound to their pairs, for the next fill.
    FCount = 0;
    FDeleted = 0;
    FValidTimeStamp = 0;
}

int TReadAheadBuffer::SearchAddr(uint32_t RecAddr) const {
    // A walk asks for the item it was served last or its neighbour: those are tried first, so a
    // long fill is not searched from its end at every step. (An index lists an address once.)
    const int count = Count();
    const int last = FLastFound;
    if (last >= 0 && last < count && GetItems(last)->RecAddr() == RecAddr) return last;
    if (last + 1 < count && last + 1 >= 0 && GetItems(last + 1)->RecAddr() == RecAddr) return FLastFound = last + 1;
    if (last - 1 >= 0 && last - 1 < count && GetItems(last - 1)->RecAddr() == RecAddr) return FLastFound = last - 1;
    for (int i = count - 1; i >= 0; --i)
        if (GetItems(i)->RecAddr() == RecAddr) return FLastFound = i;
    return -1;
}

TReadAheadBufferItem* TReadAheadBuffer::GetBufferItem(uint32_t RecAddr) const {
    const int i = IndexOfAddr(RecAddr);
    return i < 0 ? nullptr : GetItems(i);
}

TReadAheadBufferItem* TReadAheadBuffer::GetPriorBufferItem(uint32_t RecAddr) const {
    const int i = IndexOfAddr(RecAddr);
    if (i <= 0) return nullptr;
    FLastFound = i - 1;
    return GetItems(i - 1);
}

TReadAheadBufferItem* TReadAheadBuffer::Last() const {
    return Count() == 0 ? nullptr : GetItems(Count() - 1);
}

void TReadAheadBuffer::SetItems(int Position, const TReadAheadBufferItem* Item) {
    TReadAheadBufferItem* target = GetItems(Position);
    if (Item == nullptr || Item == target) return;
    target->SetRecNo(Item->RecNo());
    target->SetRecAddr(Item->RecAddr());
    std::memcpy(target->RecBuf(), Item->RecBuf(), std::size_t(std::max(FRecordSize, 0)));
    std::memcpy(target->KeyBuf(), Item->KeyBuf(), std::size_t(std::max(FKeySize, 0)));
}

void TReadAheadBuffer::DeleteItem(int Position) {
    GetItems(Position);  // checks the position
    // The item, with its pair, moves to the end of the fill, where the deleted ones lie: kept
    // out of use until Invalidate. (Only the items after it move, as in a list.)
    std::rotate(FItems.begin() + Position, FItems.begin() + Position + 1, FItems.begin() + FCount);
    --FCount;
    ++FDeleted;
}

void TReadAheadBuffer::DeleteItems(int Position, int Count) {
    if (Count <= 0) return;
    GetItems(Position);
    GetItems(Position + Count - 1);
    std::rotate(FItems.begin() + Position, FItems.begin() + Position + Count, FItems.begin() + FCount);
    FCount -= Count;
    FDeleted += Count;
}

}  // namespace ostra
