// A read-write shared memory map of the first bytes of an open file: memory that every process
// mapping the same file sees at once, for counters that processes must read without a system call.
//
// The mapping holds the handle's open file description, and with it the handle's locks, so it
// must be unmapped before the handle is closed (Unmap, the destructor); a forked child does not
// inherit it. The file must be at least Length bytes long and open for reading and writing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/File.h"

namespace ostra::platform {

class SharedRegion {
public:
    SharedRegion() = default;
    ~SharedRegion() { Unmap(); }
    SharedRegion(const SharedRegion&) = delete;
    SharedRegion& operator=(const SharedRegion&) = delete;

    // Maps bytes [0, Length) of file (unmapping any earlier map first). False with the last error
    // when no map could be made.
    bool Map(File& file, std::size_t Length);
    // Unmaps; harmless when nothing is mapped.
    void Unmap();
    // The mapped bytes, or nullptr when nothing is mapped.
    void* Base() const { return FBase; }

private:
    void* FBase = nullptr;
    std::size_t FLength = 0;
};

// A word of shared memory that processes wait on until another changes it: a waiter reads the
// word, looks at what it waits for, and then waits while the word still holds what it read; one
// that changes what others wait for then raises the word and wakes them (RaiseAndWake). A change
// between the read and the wait is never missed: the wait returns at once.
//
// A second word beside it in the same map counts the processes in such a wait, so that a raise
// with nobody waiting costs no system call. A waiter counts itself before the system compares
// the word: either the raise sees the count, or the wait sees the raised word and does not sleep.
// A process killed in its wait leaves its count behind, and raises then wake as if it waited.
//
// Waits for at most Milliseconds while the 32-bit word at Word (4-aligned, in a shared map) holds
// Seen, counted in Waiters meanwhile; returns early when woken, on a signal, or at once when the
// word differs.
void WaitWhileWordIs(const uint32_t* Word, uint32_t* Waiters, uint32_t Seen, uint32_t Milliseconds);
// Adds one to the word and wakes every process waiting on it (Waiters: their count).
void RaiseAndWake(uint32_t* Word, const uint32_t* Waiters);

}  // namespace ostra::platform
