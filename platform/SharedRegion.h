// A read-write shared memory map of the first bytes of an open file: memory that every process
// mapping the same file sees at once, for counters that processes must read without a system call.
//
// The mapping holds the handle's open file description, and with it the handle's locks, so it
// must be unmapped before the handle is closed (Unmap, the destructor); a forked child does not
// inherit it. The file must be at least Length bytes long and open for reading and writing.
#pragma once
#include <cstddef>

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

}  // namespace ostra::platform
