// The read-write shared map of a file's first bytes.
#include "platform/SharedRegion.h"

#include <sys/mman.h>

#include <cerrno>

#include "platform/LastError.h"

namespace ostra::platform {

bool SharedRegion::Map(File& file, std::size_t Length) {
    Unmap();
    if (!file.IsOpen() || Length == 0) {
        SetLastError(EBADF);
        return false;
    }
    void* base = mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_SHARED, file.FFd, 0);
    if (base == MAP_FAILED) {
        SetLastError(errno);
        return false;
    }
    // As for the read-only file map: a child must not keep the handle's locks alive.
    if (madvise(base, Length, MADV_DONTFORK) != 0) {
        const int error = errno;
        munmap(base, Length);
        SetLastError(error);
        return false;
    }
    FBase = base;
    FLength = Length;
    return true;
}

void SharedRegion::Unmap() {
    if (FBase) munmap(FBase, FLength);
    FBase = nullptr;
    FLength = 0;
}

}  // namespace ostra::platform
