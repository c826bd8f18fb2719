// orqPageEdit: a change made to a page where the page cache holds it, one of several made
// together (TCacheMgr::EditDirtyPages, through TBaseIOInterface::EditDirtyBlocks).
//
// A tree that inserts an entry changes the leaf and one count on each page above it. When every
// one of those pages is a page the running transaction made dirty already and still holds the
// content the tree read, the changes go straight into the cached pages, all of them or none: no
// page is copied out and written back, and each changed page gets a new stamp as a write gives it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ostra {

// How an edit changes a page: Page is the whole page, Context the caller's.
using TPageEditFn = void (*)(uint8_t* Page, void* Context);

struct TPageEdit {
    uint32_t Address = 0;      // the page's start
    uint32_t From = 0;         // Edit changes no byte of the page outside [From, To)
    uint32_t To = 0;
    uint64_t ExpectStamp = 0;  // the content the page must still hold (never 0)
    TPageEditFn Edit = nullptr;
    void* Context = nullptr;
    uint64_t Stamp = 0;        // given back: the stamp of the changed content
};

// The most pages one call changes: a tree deeper than this takes the ordinary writes.
inline constexpr std::size_t CMaxPageEdits = 16;

}  // namespace ostra
