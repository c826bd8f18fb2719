// orqPageEdit: a change made to a page where the page cache holds it, one of several made
// together (TCacheMgr::EditDirtyPages, through TBaseIOInterface::EditDirtyBlocks).
//
// A tree that inserts an entry changes the leaf and one count on each page above it. When every
// one of those pages is a page the running transaction made dirty already and still holds the
// content the tree read, the changes go straight into the cached pages, all of them or none: no
// page is copied out and written back, and each changed page gets a new stamp as a write gives it.
//
// A change is data, not code, so that the page cache and a copy of the page apply it alike: Size
// bytes put in at At, the Moved bytes that stood there shifted up by Size first, then a 32-bit
// value (the page's little-endian count) raised by Add. An entry put into a leaf is all three (the
// entries after it moved, the entry, its entry count); one record more in a parent's entry is the
// last alone (Size 0).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/storage/orqByteOrder.h"

namespace ostra {

struct TPageEdit {
    uint32_t Address = 0;      // the page's start
    uint32_t At = 0;           // where Bytes go
    uint32_t Moved = 0;        // bytes from At on shifted up by Size first
    uint32_t Size = 0;         // bytes of Bytes (0: none)
    const uint8_t* Bytes = nullptr;
    uint32_t AddAt = 0;        // the 32-bit value raised by Add
    uint32_t Add = 0;
    uint64_t ExpectStamp = 0;  // the content the page must still hold (never 0)
    uint64_t Stamp = 0;        // given back: the stamp of the changed content

    // The bytes of the page the change reaches: [From(), To()).
    uint32_t From() const { return Size != 0 && At < AddAt ? At : AddAt; }
    uint32_t To() const {
        const uint32_t end = At + Size + Moved;
        return Size != 0 && end > AddAt + 4 ? end : AddAt + 4;
    }
    // True when the change lies within a page of PageSize bytes.
    bool Fits(uint32_t PageSize) const {
        return AddAt <= PageSize - 4 && (Size == 0 || (uint64_t(At) + Size + Moved <= PageSize));
    }
    // Makes the change on Page (a whole page).
    void Apply(uint8_t* Page) const {
        if (Size != 0) {
            std::memmove(Page + At + Size, Page + At, Moved);
            std::memcpy(Page + At, Bytes, Size);
        }
        Store32(Page + AddAt, Load32(Page + AddAt) + Add);
    }
};

// The most pages one call changes: a tree deeper than this takes the ordinary writes.
inline constexpr std::size_t CMaxPageEdits = 16;

// The content of a run of pages written whole, as data: HeadSize bytes of Head at its start,
// zeros after them, and, when Mark is not 0, the 32-bit little-endian value Mark at MarkAt (over
// the head if they meet). A new page run of a storage is a block and the count of the free run
// after it: the page cache writes such a run straight into its page buffers
// (TCacheMgr::WriteRunCache), where a run copied from a buffer would be built there first.
struct TRunContent {
    const uint8_t* Head = nullptr;
    uint32_t HeadSize = 0;
    uint32_t MarkAt = 0;
    uint32_t Mark = 0;

    // Writes the run's bytes [Offset, Offset + Size) to Piece.
    void Put(uint8_t* Piece, uint32_t Offset, uint32_t Size) const {
        const uint64_t end = uint64_t(Offset) + Size;
        uint32_t done = 0;
        if (Offset < HeadSize) {
            done = uint32_t(std::min<uint64_t>(HeadSize, end) - Offset);
            std::memcpy(Piece, Head + Offset, done);
        }
        std::memset(Piece + done, 0, Size - done);
        if (Mark == 0) return;
        // Byte by byte: the value may straddle two pieces (two pages).
        for (uint32_t k = 0; k < 4; ++k) {
            const uint64_t at = uint64_t(MarkAt) + k;
            if (at >= Offset && at < end) Piece[at - Offset] = uint8_t(Mark >> (8 * k));
        }
    }
};

}  // namespace ostra
