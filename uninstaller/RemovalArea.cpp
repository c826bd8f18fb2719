// The checks of a recorded path before the uninstaller removes it, and the removal through folder
// handles.
#include "uninstaller/RemovalArea.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "installer/library/WinFileSystem.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Machine.h"

namespace ostra {

namespace {

bool IsDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool HostDriveRemovalsAllowed() {
    const char* allowed = std::getenv("OSTRA_UNINSTALL_HOST_DRIVE");
    return allowed && std::string(allowed) == "1";
}

std::string LinkRefusal(const std::string& nativeStep) {
    return "the way to it goes through the symbolic link " + NativeToWin(nativeStep);
}

// The checks of the path's form and drive; "" when they pass. Native gets the native path, Root
// the native folder of its drive.
std::string FormRefusal(const std::string& Path, std::string& native, std::string& root) {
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
    native = WinToNative(path);
    root = platform::DriveFolder(path[0]);
    if (native.empty() || native.size() <= root.size() || native.compare(0, root.size(), root) != 0 ||
        (root != "/" && native[root.size()] != '/'))
        return "it has no place on its drive";
    return "";
}

// The names of native below root.
std::vector<std::string> NamesBelow(const std::string& native, const std::string& root) {
    std::vector<std::string> names;
    for (size_t start = root == "/" ? 1 : root.size() + 1; start < native.size();) {
        size_t end = std::min(native.find('/', start), native.size());
        if (end > start) names.push_back(native.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// A descriptor that closes itself.
struct TFd {
    int Fd = -1;
    TFd() = default;
    explicit TFd(int fd) : Fd(fd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() {
        if (Fd >= 0) close(Fd);
    }
    void Reset(int fd) {
        if (Fd >= 0) close(Fd);
        Fd = fd;
    }
};

// Opens the name in the folder as a folder, without following a link; on failure Refusal names
// a link that stands there.
bool OpenFolderBelow(TFd& folder, const std::string& name, const std::string& nativeStep, std::string& Refusal) {
    const int fd = openat(folder.Fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        folder.Reset(fd);
        return true;
    }
    const int error = errno;
    struct stat st {};
    if (fstatat(folder.Fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        Refusal = LinkRefusal(nativeStep);
    platform::SetLastError(error);
    return false;
}

// Opens the folder that holds the path's last name, from the machine folder (or the host's root
// for Z:) down, each folder without following a link; Last gets the last name.
bool OpenHoldingFolder(const std::string& Path, TFd& folder, std::string& Last, std::string& Refusal) {
    std::string native, root;
    Refusal = FormRefusal(Path, native, root);
    if (!Refusal.empty()) return false;
    std::vector<std::string> names = NamesBelow(native, root);
    if (names.empty()) {
        Refusal = "it has no place on its drive";
        return false;
    }
    // The machine folder is where the user put it; from its drive folder on nothing is followed.
    std::string step;
    if (root == "/") {
        folder.Reset(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } else {
        const std::string machine = platform::MachineRoot();
        folder.Reset(open(machine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.Fd >= 0 && !OpenFolderBelow(folder, root.substr(machine.size() + 1), root, Refusal)) return false;
        step = root;
    }
    if (folder.Fd < 0) {
        platform::SetLastError(errno);
        return false;
    }
    Last = names.back();
    names.pop_back();
    for (const std::string& name : names) {
        step += "/" + name;
        if (!OpenFolderBelow(folder, name, step, Refusal)) return false;
    }
    return true;
}

}  // namespace

std::string RemovalRefusal(const std::string& Path) {
    std::string native, root;
    const std::string refusal = FormRefusal(Path, native, root);
    if (!refusal.empty()) return refusal;
    // The drive's folder and every name below it, the path's own included.
    for (size_t cut = root.size(); cut <= native.size(); ++cut) {
        cut = std::min(native.find('/', cut), native.size());
        const std::string step = native.substr(0, cut);
        struct stat st {};
        if (lstat(step.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return LinkRefusal(step);
    }
    return "";
}

bool RemoveFileInArea(const std::string& Path, std::string& Refusal) {
    TFd folder;
    std::string name;
    if (!OpenHoldingFolder(Path, folder, name, Refusal)) return false;
    if (platform::DeleteFileAt(folder.Fd, name)) return true;
    if (platform::GetLastError() == platform::ErrorStoppedOnLink) {
        struct stat st {};
        if (fstatat(folder.Fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            Refusal = LinkRefusal(WinToNative(Path));
    }
    return false;
}

bool RemoveFolderInArea(const std::string& Path, std::string& Refusal) {
    TFd folder;
    std::string name;
    if (!OpenHoldingFolder(Path, folder, name, Refusal)) return false;
    if (unlinkat(folder.Fd, name.c_str(), AT_REMOVEDIR) == 0) return true;
    const int error = errno;
    struct stat st {};
    if (fstatat(folder.Fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        Refusal = LinkRefusal(WinToNative(Path));
    platform::SetLastError(error);
    return false;
}

}  // namespace ostra
