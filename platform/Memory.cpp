// Memory in whole pages: anonymous mappings, populated when they are made.
#include "platform/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace ostra::platform {

namespace {

size_t PageRounded(size_t Bytes) {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (Bytes + page - 1) / page * page;
}

}  // namespace

void TPagesDeleter::operator()(uint8_t* Pages) const {
    if (!Pages) return;
    UnpoisonMemory(Pages, Bytes);  // the addresses may be mapped again
    munmap(Pages, Bytes);
}

void THeapChunkDeleter::operator()(uint8_t* Heap) const {
    UnpoisonMemory(Heap, Bytes);
    delete[] Heap;
}

TPages AllocatePages(size_t Bytes) {
    const size_t bytes = PageRounded(Bytes > 0 ? Bytes : 1);
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return TPages(static_cast<uint8_t*>(pages), TPagesDeleter{bytes});
}

TMemoryChunk::TMemoryChunk(size_t Bytes) {
    if (Bytes >= CPagedChunkMin)
        FPages = AllocatePages(Bytes);
    else
        FHeap = std::unique_ptr<uint8_t[], THeapChunkDeleter>(new uint8_t[Bytes > 0 ? Bytes : 1], THeapChunkDeleter{Bytes});
}

}  // namespace ostra::platform
