// The read-write shared map of a file's first bytes.
#include "platform/SharedRegion.h"

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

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

void WaitWhileWordIs(const uint32_t* Word, uint32_t* Waiters, uint32_t Seen, uint32_t Milliseconds) {
    if (Milliseconds == 0) return;
    const timespec timeout{time_t(Milliseconds / 1000), long(Milliseconds % 1000) * 1000000L};
    std::atomic_ref<uint32_t> waiting(*Waiters);
    waiting.fetch_add(1);
    // Not a private futex: the word is shared with other processes through the file's map.
    syscall(SYS_futex, Word, FUTEX_WAIT, Seen, &timeout, nullptr, 0);
    waiting.fetch_sub(1);
}

void RaiseAndWake(uint32_t* Word, const uint32_t* Waiters) {
    std::atomic_ref<uint32_t>(*Word).fetch_add(1);
    if (std::atomic_ref<const uint32_t>(*Waiters).load() != 0)
        syscall(SYS_futex, Word, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

}  // namespace ostra::platform
