// orqReadAheadBuffer: the pooled read-ahead records of a cursor.
#include "engine/storage/orqReadAheadBuffer.h"

#include <algorithm>
#include <cstring>

#include "host/Exceptions.h"

namespace ostra {

void TReadAheadBufferItem::Initialize(uint8_t* RecBuf, uint8_t* KeyBuf) {
    Assert(RecBuf != nullptr, "RecBuf has not been initialized");
    Assert(KeyBuf != nullptr, "KeyBuf has not been initialized");
    FRecBuf = RecBuf;
    FKeyBuf = KeyBuf;
}

void TReadAheadBufferItem::Assign(const TPersistent* Source) {
    const auto* src = dynamic_cast<const TReadAheadBufferItem*>(Source);
    const auto* owner = dynamic_cast<const TReadAheadBuffer*>(Collection());
    const auto* srcOwner = src ? dynamic_cast<const TReadAheadBuffer*>(src->Collection()) : nullptr;
    if (!src || !owner || !srcOwner || owner->RecordSize() != srcOwner->RecordSize() ||
        owner->KeySize() != srcOwner->KeySize()) {
        TCollectionItem::Assign(Source);
        return;
    }
    if (src == this) return;
    FRecNo = src->FRecNo;
    FRecAddr = src->FRecAddr;
    if (FRecBuf && src->FRecBuf) std::memcpy(FRecBuf, src->FRecBuf, owner->RecordSize());
    if (FKeyBuf && src->FKeyBuf) std::memcpy(FKeyBuf, src->FKeyBuf, owner->KeySize());
}

TReadAheadBuffer::TReadAheadBuffer() : TCollection(ItemClassOf<TReadAheadBufferItem>()) {}

TReadAheadBuffer::~TReadAheadBuffer() {
    Close();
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
    Clear();
    for (TCollectionItem* item : FSpareItems) delete item;
    FSpareItems.clear();
    FRecBufPool.clear();
    FKeyBufPool.clear();
    FPoolChunks.clear();
    FChunkNext = nullptr;
    FChunkLeft = 0;
    FBufferCursor = 0;
}

TReadAheadBufferItem* TReadAheadBuffer::Add() {
    TReadAheadBufferItem* item;
    if (FSpareItems.empty()) {
        item = static_cast<TReadAheadBufferItem*>(TCollection::Add());
    } else {
        item = static_cast<TReadAheadBufferItem*>(FSpareItems.back());
        FSpareItems.pop_back();
        item->SetRecNo(0);
        item->SetRecAddr(0);
        Adopt(item);
    }
    if (static_cast<int>(FRecBufPool.size()) <= FBufferCursor) {
        // Sizes below 1 still get a distinct, non-null buffer.
        const std::size_t recBytes = std::size_t(std::max(FRecordSize, 1));
        const std::size_t pairBytes = recBytes + std::size_t(std::max(FKeySize, 1));
        if (FChunkLeft == 0) {
            // Chunks as large as the pool so far: a pool of n pairs lies in O(log n) chunks.
            const int32_t pairs = std::max<int32_t>(16, int32_t(FRecBufPool.size()));
            FPoolChunks.emplace_back(std::size_t(pairs) * pairBytes);
            FChunkNext = FPoolChunks.back().Data();
            FChunkLeft = pairs;
        }
        FRecBufPool.push_back(FChunkNext);
        FKeyBufPool.push_back(FChunkNext + recBytes);
        FChunkNext += pairBytes;
        --FChunkLeft;
    }
    Assert(FBufferCursor >= 0 && FBufferCursor < static_cast<int>(FRecBufPool.size()),
           " RecBuf cursor is incorrect");
    item->Initialize(FRecBufPool[FBufferCursor], FKeyBufPool[FBufferCursor]);
    ++FBufferCursor;
    return item;
}

void TReadAheadBuffer::Invalidate() {
    // The items leave the collection and are kept for the next fill.
    ExtractAll(FSpareItems);
    FBufferCursor = 0;
    FValidTimeStamp = 0;
}

bool TReadAheadBuffer::IsValid(uint32_t NowTicks) {
    // Elapsed time in modulo-2^32 arithmetic: correct across a wrap of the tick counter.
    const uint32_t elapsed = NowTicks - FValidTimeStamp;
    if (elapsed <= FValidFor && Count() > 0) return true;
    Invalidate();
    return false;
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

TReadAheadBufferItem* TReadAheadBuffer::GetNextBufferItem(uint32_t RecAddr) const {
    const int i = IndexOfAddr(RecAddr);
    if (i < 0 || i + 1 >= Count()) return nullptr;
    // A walk asks next for the item it gets now.
    FLastFound = i + 1;
    return GetItems(i + 1);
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
    TCollection::SetItems(Position, Item);
}

void TReadAheadBuffer::DeleteItem(int Position) {
    Delete(Position);
}

}  // namespace ostra
