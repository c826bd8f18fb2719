// The thread-local last error and the texts of the error codes.
#include "platform/LastError.h"

#include <cstring>

namespace ostra::platform {
namespace {
// Each thread has its own copy, starting at 0, so a failure recorded on one thread never shows in
// another thread's GetLastError.
thread_local int tLastError = 0;
}  // namespace

int GetLastError() { return tLastError; }

void SetLastError(int code) { tLastError = code; }

std::string SysErrorMessage(int code) {
    // This layer's own codes and 0 get fixed texts here; every other code falls through to the
    // checks below.
    switch (code) {
        case 0: return "The operation completed successfully";
        case ErrorSharingViolation: return "The process cannot access the file because it is being used by another process";
        case ErrorLockViolation: return "The process cannot access the file because another process has locked a portion of the file";
        case ErrorHandleEof: return "Reached the end of the file";
        case ErrorNotLocked: return "The segment is already unlocked";
        case ErrorStoppedOnLink: return "The name is a symbolic link, a second name of another file or not a regular file, and is not opened through it";
        case ErrorRegistryKeyTooDeep: return "A registry key cannot be created more than 512 levels below its root";
        case ErrorRegistryCorrupt:
            return "The registry file cannot be read: it is damaged, or holds a key more than 512 levels below its root";
        default: break;
    }
    // A code from ErrorBase up that has no text above never reaches strerror_r, which knows only
    // errno values; ErrorBase + 5, for instance, gives "Unknown error 65541".
    if (code >= ErrorBase) return "Unknown error " + std::to_string(code);
    char buffer[256];
    // The GNU strerror_r returns the message, which may or may not live in buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    // A null result from strerror_r falls back to the same "Unknown error" form as the codes
    // above.
    return text ? std::string(text) : "Unknown error " + std::to_string(code);
}

}  // namespace ostra::platform
