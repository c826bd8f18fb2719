// The checks of a recorded path before the uninstaller removes it.
#include "uninstaller/RemovalArea.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "installer/library/WinFileSystem.h"
#include "platform/Machine.h"

namespace ostra {

namespace {

bool IsDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool HostDriveRemovalsAllowed() {
    const char* allowed = std::getenv("OSTRA_UNINSTALL_HOST_DRIVE");
    return allowed && std::string(allowed) == "1";
}

}  // namespace

std::string RemovalRefusal(const std::string& Path) {
    std::string path = Path;
    std::replace(path.begin(), path.end(), '/', '\\');
    if (path.size() < 4 || !IsDriveLetter(path[0]) || path[1] != ':' || path[2] != '\\' ||
        path.rfind("\\\\", 0) == 0)
        return "it is not a full path on a drive";
    for (size_t start = 3; start <= path.size();) {
        size_t end = std::min(path.find('\\', start), path.size());
        if (path.compare(start, end - start, "..") == 0) return "it climbs out of its folder with \"..\"";
        start = end + 1;
    }
    if (!platform::DriveInsideMachine(path[0]) && !HostDriveRemovalsAllowed())
        return "its drive is the host's own file system, not a drive of the machine";
    const std::string native = WinToNative(path);
    const std::string root = platform::DriveFolder(path[0]);
    if (native.empty() || native.compare(0, root.size(), root) != 0) return "it has no place on its drive";
    // Every name below the drive's folder, the file's own included.
    for (size_t cut = root.size() == 1 ? 1 : root.size() + 1; cut <= native.size(); ++cut) {
        cut = std::min(native.find('/', cut), native.size());
        const std::string step = native.substr(0, cut);
        struct stat st {};
        if (lstat(step.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return "the way to it goes through the symbolic link " + NativeToWin(step);
    }
    return "";
}

}  // namespace ostra
