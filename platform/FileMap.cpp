// The read-only file map: the mapping and its extent, and the SIGBUS guard of its copies.
#include "platform/FileMap.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/FileFault.h"
#include "platform/LastError.h"

namespace ostra::platform {
namespace {

// When the window cannot be mapped: the file with room to grow, twice its size and at least this.
constexpr uint64_t SmallestFallbackMap = uint64_t(64) << 20;

uint64_t SystemPageSize() {
    static const uint64_t size = [] {
        const long value = sysconf(_SC_PAGESIZE);
        return value > 0 ? uint64_t(value) : uint64_t(4096);
    }();
    return size;
}

uint64_t RoundUpToPage(uint64_t bytes) {
    const uint64_t page = SystemPageSize();
    return (bytes + page - 1) / page * page;
}

// ----- The guard of a copy out of a map

// One guarded copy: where to jump back to, and the source range a fault must lie in.
struct TCopyGuard {
    sigjmp_buf Jump;
    const char* From;
    const char* To;
};

// The guard of the copy this thread runs now, or nullptr. Initial-exec, so that the handler
// reaches it without the dynamic loader (which may allocate) whatever the module it lies in.
thread_local TCopyGuard* tGuard __attribute__((tls_model("initial-exec"))) = nullptr;

// The SIGBUS action in place before the guard's handler, which every other SIGBUS goes to.
struct sigaction gPrevious;
std::atomic<int64_t> gFaultedCopies{0};
static_assert(std::atomic<int64_t>::is_always_lock_free, "the handler counts without a lock");

// A SIGBUS that is not a guarded copy's: what would have happened without the guard.
void PassOn(int signal, siginfo_t* info, void* context) {
    if (gPrevious.sa_flags & SA_SIGINFO) {
        if (gPrevious.sa_sigaction) {
            gPrevious.sa_sigaction(signal, info, context);
            return;
        }
    } else if (gPrevious.sa_handler == SIG_IGN) {
        // A fault cannot be ignored (the instruction would fault again for ever): it ends the
        // process, as the system does with an ignored fault. A sent signal is ignored.
        if (info == nullptr || info->si_code <= 0) return;
    } else if (gPrevious.sa_handler != SIG_DFL) {
        gPrevious.sa_handler(signal);
        return;
    }
    // The default action: ends the process.
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // A fault comes back when the faulting instruction runs again on return; a sent signal is
    // sent again.
    if (info == nullptr || info->si_code <= 0) raise(signal);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    TCopyGuard* guard = tGuard;
    if (guard != nullptr && info != nullptr && info->si_code > 0) {
        const char* at = static_cast<const char*>(info->si_addr);
        if (at >= guard->From && at < guard->To) {
            tGuard = nullptr;
            gFaultedCopies.fetch_add(1, std::memory_order_relaxed);
            // The handler runs with SIGBUS unblocked (SA_NODEFER), so the jump restores no mask.
            siglongjmp(guard->Jump, 1);
        }
    }
    const int savedErrno = errno;
    PassOn(signal, info, context);
    errno = savedErrno;
}

void InstallGuard() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The previous action is read before ours takes its place, so a SIGBUS never finds it unset.
        sigaction(SIGBUS, nullptr, &gPrevious);
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = OnBusError;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigaction(SIGBUS, &action, &gPrevious);
    });
}

// Copies count bytes from the map into to, then reads the byte at probe (the first of the system
// page after the copy's last one); false when either faulted (the bytes copied so far are then
// undefined).
bool GuardedCopy(char* to, const char* from, int64_t count, const char* probe) {
    TCopyGuard guard;
    // No signal mask is saved: that would cost a system call per copy (see OnBusError).
    if (sigsetjmp(guard.Jump, 0) != 0) return false;
    guard.From = from;
    guard.To = probe + 1;
    tGuard = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, std::size_t(count));
    (void)*static_cast<const volatile char*>(probe);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tGuard = nullptr;
    return true;
}

}  // namespace

bool FileMap::Map(File& file, uint64_t window) {
    Unmap();
    FFile = &file;
    const uint64_t whole = RoundUpToPage(std::max<uint64_t>(window, 1));
    const int64_t size = file.Size();
    if (size < 0) return false;
    // The whole window first; under an address-space limit, the file with room to grow.
    if (!MapLength(whole)) {
        const uint64_t room = RoundUpToPage(std::max(uint64_t(size) * 2, SmallestFallbackMap));
        if (room >= whole || !MapLength(room)) return false;
    }
    SetExtent(size);
    return true;
}

bool FileMap::MapLength(uint64_t length) {
    if (FFile == nullptr || !FFile->IsOpen()) return ReportFailure(EBADF);
    if (length == 0 || length > uint64_t(SIZE_MAX)) return ReportFailure(ENOMEM);
    void* base = mmap(nullptr, std::size_t(length), PROT_READ, MAP_SHARED, FFile->FFd, 0);
    if (base == MAP_FAILED) return ReportFailure(errno);
    // The mapping holds the handle's open file description, and with it the handle's locks
    // (share mode, presence, byte ranges): a forked child must not inherit it, or those locks
    // would outlive the handle's close for as long as the child lives.
    if (madvise(base, std::size_t(length), MADV_DONTFORK) != 0) {
        const int error = errno;
        munmap(base, std::size_t(length));
        return ReportFailure(error);
    }
    InstallGuard();
    FBase = static_cast<const char*>(base);
    FLength = length;
    return true;
}

void FileMap::Unmap() {
    if (FBase) munmap(const_cast<char*>(FBase), std::size_t(FLength));
    FBase = nullptr;
    FLength = 0;
    FExtent = 0;
    FServedEnd = 0;
    FCopies = 0;
    FBlockReads.clear();
    FBlockReads.shrink_to_fit();
    FWarm.clear();
    FFile = nullptr;
}

int64_t FileMap::Read(int64_t position, void* buffer, int64_t count) { return ReadFrom(position, buffer, count, true); }

int64_t FileMap::ReadThrough(int64_t position, void* buffer, int64_t count) {
    return ReadFrom(position, buffer, count, false);
}

int64_t FileMap::ReadFrom(int64_t position, void* buffer, int64_t count, bool FromMap) {
    if (FFile == nullptr || !FFile->IsOpen()) return ReportFailedCount(EBADF);
    if (position < 0 || count < 0) return ReportFailedCount(EINVAL);
    int64_t limit;
    int shortError;
    if (InjectFileFault(FileOp::Read, FFile->Path(), position, count, limit, shortError)) return -1;
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    if (FromMap && position < FServedEnd && limit > 0) {
        const int64_t fromMap = std::min(limit, FServedEnd - position);
        if (Warm(position, fromMap)) {
            ++FCopies;
            const char* probe = FBase + RoundUpToPage(uint64_t(position + fromMap));
            if (GuardedCopy(out, FBase + position, fromMap, probe))
                done = fromMap;
            else
                SetExtent(position);  // cut back under the map, or its storage failed: pread says which
        }
    }
    if (done < limit) {
        const int64_t more = FFile->ReadUnhooked(position + done, out + done, limit - done);
        if (more < 0) return done > 0 ? done : -1;
        done += more;
        // The extent follows what pread found: the file reaches position + done, and at its end
        // it reaches no further (with nothing read, it ends at or before position).
        if (done < limit && GetLastError() == ErrorHandleEof)
            SetExtent(done > 0 ? position + done : std::min(FExtent, position));
        else if (position + done > FExtent)
            SetExtent(position + done);
        if (done < limit) return done;  // the last error says why
    }
    if (shortError) SetLastError(shortError);
    return done;
}

bool FileMap::Warm(int64_t position, int64_t count) {
    if (uint64_t(FExtent) > CResidentBlocks * BlockSize()) {
        if (!FWarm.empty()) CoolAll();
        return false;
    }
    const uint64_t first = uint64_t(position) / BlockSize(), last = uint64_t(position + count - 1) / BlockSize();
    if (last >= FBlockReads.size()) FBlockReads.resize(std::size_t(last + 1), 0);
    bool warm = true;
    for (uint64_t b = first; b <= last; ++b) {
        if (FBlockReads[b] >= CWarmReads) continue;
        warm = false;
        if (++FBlockReads[b] == CWarmReads) NoteWarm(b);
    }
    return warm;
}

void FileMap::NoteWarm(uint64_t block) {
    FWarm.push_back(uint32_t(block));
    if (FWarm.size() > CResidentBlocks) CoolAll();
}

void FileMap::CoolAll() {
    // Drops the mapping's pages up to the furthest block warmed; the system's cache keeps them,
    // and the next touch maps them again. A failure leaves them mapped, which costs memory only.
    uint64_t end = 0;
    for (const uint32_t b : FWarm) {
        FBlockReads[b] = 0;
        end = std::max(end, (uint64_t(b) + 1) * BlockSize());
    }
    FWarm.clear();
    madvise(const_cast<char*>(FBase), std::size_t(std::min(end, FLength)), MADV_DONTNEED);
}

uint64_t FileMap::BlockSize() { return SystemPageSize() * CBlockPages; }

void FileMap::SetExtent(int64_t length) {
    FExtent = FBase ? std::clamp<int64_t>(length, 0, int64_t(FLength)) : 0;
    // The probe after a copy ending here lies in the next system page, which must be inside the
    // extent: so the map serves up to the start of the extent's last system page.
    FServedEnd = FExtent > 0 ? int64_t(uint64_t(FExtent - 1) / SystemPageSize() * SystemPageSize()) : 0;
}

void FileMap::LengthChanged() {
    if (!FBase) return;
    SetExtent(std::max<int64_t>(FFile->Size(), 0));
}

int64_t FileMap::FaultedCopies() { return gFaultedCopies.load(std::memory_order_relaxed); }

}  // namespace ostra::platform
