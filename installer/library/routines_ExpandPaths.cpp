// Folder lookups shared by the path specifiers (see the header).
#include "installer/library/routines_ExpandPaths.h"

#include "host/SysUtils.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/WinMachine.h"
#include "installer/library/routines_API.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_Strings.h"

namespace ostra {

namespace {

// Root indices for ReadRegistryString; LocalMachineIndex, used below, comes from an included
// header.
constexpr int ClassesRoot = 0;
constexpr int CurrentUser = 2;
// The leading backslash makes TfrnmRegistry treat these keys as absolute paths from the root, not
// relative to an open key.
const char* const ShellFolders = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char* const CurrentVersion = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// ReadRegistryString yields "" for a missing key or value, so that case and an empty value both
// take the fallback. The trailing backslash is removed from whichever one is returned.
std::string ReadFolder(int root, const std::string& key, const std::string& name, const std::string& fallback) {
    std::string value = ReadRegistryString(root, key, name, "");
    return RemoveBackslash(value.empty() ? fallback : value);
}

// The drive of the current folder ("C:").
std::string CurrentDrive() {
    // A current folder without a drive letter, such as a UNC path, falls back to "C:".
    std::string dir = WinGetCurrentDir();
    return dir.size() >= 2 && dir[1] == ':' ? dir.substr(0, 2) : "C:";
}

}  // namespace

// Adds a backslash only between a non-empty first part and the second: JoinPath("C:", "Program
// Files") gives "C:\Program Files", and JoinPath("", "x") gives "x".
std::string JoinPath(const std::string& first, const std::string& second) {
    if (first.empty() || first.back() == '\\') return first + second;
    return first + "\\" + second;
}

std::string GetStartMenuDir() {
    // Each of these getters reads one value under the current user's Shell Folders and falls back
    // to a folder built below the Windows folder.
    return ReadFolder(CurrentUser, ShellFolders, "Start Menu", JoinPath(GetWindowsDir(), "Startmen"));
}
std::string GetProgramsMenuDir() {
    // The fallback depends on GetStartMenuDir, which may itself fall back, so this call can read
    // the registry twice.
    return ReadFolder(CurrentUser, ShellFolders, "Programs", JoinPath(GetStartMenuDir(), "Programs"));
}
std::string GetDesktopDir() {
    return ReadFolder(CurrentUser, ShellFolders, "Desktop", JoinPath(GetWindowsDir(), "Desktop"));
}
std::string GetStartupDir() {
    return ReadFolder(CurrentUser, ShellFolders, "Startup", JoinPath(GetWindowsDir(), "Startup"));
}
std::string GetProgramFilesDir() {
    // Read from the local machine's CurrentVersion key, with "Program Files" on the current drive
    // as the fallback.
    return ReadFolder(LocalMachineIndex, CurrentVersion, "ProgramFilesDir", JoinPath(CurrentDrive(), "Program Files"));
}
std::string GetCommonFilesDir() {
    return ReadFolder(LocalMachineIndex, CurrentVersion, "CommonFilesDir",
                      JoinPath(CurrentDrive(), "Program Files\\Common Files"));
}

// Returns "" when the platform lookup fails.
std::string GetSpecialFolderPath(int csidl) {
    std::string path;
    if (!WinGetSpecialFolderPath(csidl, path)) return "";
    return path;
}

// Reads the CurVer default value of progID and takes the text after its second dot as the version,
// so "Word.Document.8" gives "8". Each step that finds nothing, and any std::exception, gives -1.
int GetOfficeServerVersion(const std::string& progID) {
    try {
        std::string curVer = ReadRegistryString(ClassesRoot, "\\" + progID + "\\CurVer", "", "");
        if (curVer.empty()) return -1;
        size_t first = curVer.find('.');
        if (first == std::string::npos) return -1;
        std::string rest = curVer.substr(first + 1);
        size_t second = rest.find('.');
        if (second == std::string::npos) return -1;
        std::string version = rest.substr(second + 1);
        std::string server =
            ReadRegistryString(ClassesRoot, "\\" + curVer + "\\protocol\\StdFileEditing\\server", "", "");
        // The version counts only when the server registered for that CurVer exists as a file.
        if (server.empty() || !WinFileExists(server)) return -1;
        int result = 0;
        return TryStrToInt(version, result) ? result : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

int GetWordVersion() { return GetOfficeServerVersion("Word.Document"); }

namespace {
// Versions 7 and 8 use the plain Office key and 9 to 19 the Policies key; version 8, for example,
// gives "\Software\Microsoft\Office\8.0". Any other version gives "".
std::string OfficePrefix(int version) {
    if (version == 7 || version == 8) return "\\Software\\Microsoft\\Office\\" + std::to_string(version) + ".0";
    if (version >= 9 && version <= 19)
        return "\\Software\\Policies\\Microsoft\\Office\\" + std::to_string(version) + ".0";
    return "";
}
// Reads the value for the current user, falling back to relativeDefault below the Program Files
// folder.
std::string ReadOfficeFolder(const std::string& key, const std::string& valueName, const std::string& relativeDefault) {
    return ReadFolder(CurrentUser, key, valueName, JoinPath(GetProgramFilesDir(), relativeDefault));
}
}  // namespace

// Returns "" for a version that OfficePrefix does not know.
std::string GetOfficeFileNewKey(int version, const std::string& name) {
    std::string prefix = OfficePrefix(version);
    return prefix.empty() ? "" : prefix + "\\Common\\FileNew\\" + name;
}
std::string GetWordOptionsKey(int version) {
    std::string prefix = OfficePrefix(version);
    return prefix.empty() ? "" : prefix + "\\Word\\Options";
}

// A Word version from 7 to 19 reads the default value of the FileNew key. Any other result, -1 for
// no Word included, goes straight to the folder below Program Files.
std::string GetOfficeFileNewFolder(const std::string& name, const std::string& relativeDefault) {
    int version = GetWordVersion();
    if (version >= 7 && version <= 19) return ReadOfficeFolder(GetOfficeFileNewKey(version, name), "", relativeDefault);
    return JoinPath(GetProgramFilesDir(), relativeDefault);
}
std::string GetWordOptionsFolder(const std::string& valueName, const std::string& relativeDefault) {
    int version = GetWordVersion();
    if (version >= 7 && version <= 19) return ReadOfficeFolder(GetWordOptionsKey(version), valueName, relativeDefault);
    return JoinPath(GetProgramFilesDir(), relativeDefault);
}

}  // namespace ostra
