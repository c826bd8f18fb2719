// The process-global fault-injection hook of file I/O and the counting injector.
#include "platform/FileFault.h"

#include "platform/LastError.h"

namespace ostra::platform {
namespace {
// Process-global injector pointer; nullptr means no injection, so each hooked call costs one
// acquire load.
std::atomic<FileFaultInjector*> gInjector{nullptr};
}  // namespace

FileFaultInjector* SetFileFaultInjector(FileFaultInjector* injector) {
    return gInjector.exchange(injector, std::memory_order_acq_rel);
}

FileFaultInjector* CurrentFileFaultInjector() { return gInjector.load(std::memory_order_acquire); }

bool InjectFileFault(FileOp op, const std::string& path, int64_t position, int64_t count, int64_t& limit,
                     int& shortError) {
    // Both outputs are set before any return, so callers can use them even when no injector is
    // installed.
    limit = count;
    shortError = 0;
    FileFaultInjector* injector = CurrentFileFaultInjector();
    if (!injector) [[likely]]
        return false;
    FileFault fault = injector->Decide(op, path, position, count);
    if (fault.Error == 0) return false;
    // Flush and SetSize move no bytes, so any fault on them fails outright, as does a negative
    // Transfer.
    if (fault.Transfer < 0 || op == FileOp::Flush || op == FileOp::SetSize) {
        SetLastError(fault.Error);
        return true;
    }
    // Transfer 40 on a count of 100 gives limit 40 and shortError Error; a Transfer at or above
    // count leaves the call whole and unreported.
    if (fault.Transfer < count) {
        limit = fault.Transfer;
        shortError = fault.Error;
    }
    return false;
}

FileFault NthCallFault::Decide(FileOp op, const std::string& path, int64_t, int64_t) {
    if ((FOps & FileOps(op)) == 0) return {};
    if (!FPathPart.empty() && path.find(FPathPart) == std::string::npos) return {};
    // Only calls passing both filters are counted; with FN 3 and sticky, calls 3, 4, 5… all get
    // FFault.
    int64_t n = ++FCalls;
    if (n == FN || (FSticky && n > FN)) {
        ++FInjected;
        return FFault;
    }
    return {};
}

}  // namespace ostra::platform
