// The Windows layout of the machine and its preparation.
#include "installer/library/WinMachine.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "host/AnsiCodec.h"
#include "host/Collation.h"
#include "installer/library/WinFileSystem.h"
#include "platform/Identity.h"
#include "platform/Machine.h"
#include "platform/Registry.h"
#include "platform/WindowsVersion.h"

namespace ostra {

using namespace platform;

namespace {

constexpr const char* ProfilesDir = "C:\\Documents and Settings";
constexpr const char* ProgramFilesDir = "C:\\Program Files";

// Converts the host user's name from UTF-8 to Windows-1252 and falls back to "User" when it is
// empty, so a user "anna" gets "C:\Documents and Settings\anna".
std::string UserProfile() {
    std::string user = Utf8ToAnsi(GetUserName());
    return std::string(ProfilesDir) + "\\" + (user.empty() ? "User" : user);
}

std::string AllUsers() { return std::string(ProfilesDir) + "\\All Users"; }

// A special folder: its number, where it lies (below the user's profile, below all users, or a
// path of its own) and the "Shell Folders" value that names it ("" for none).
struct SpecialFolder {
    // The shell folder number that WinGetSpecialFolderPath looks up; each number appears once in
    // the table.
    int Csidl;
    // User and Common append Path to the user's profile or to All Users. Fixed uses Path as the
    // full path, except the Windows and system folders, which are computed. Virtual has no folder
    // at all.
    enum { User, Common, Fixed, Virtual } Base;
    const char* Path;
    // An empty text means no "Shell Folders" value is seeded; Prepare tests its first character.
    const char* ShellFolderValue;
};

// csidlDesktop and csidlDesktopDirectory share the folder "Desktop", but only the second seeds a
// "Shell Folders" value.
const SpecialFolder SpecialFolders[] = {
    {csidlDesktop, SpecialFolder::User, "Desktop", ""},
    {csidlPrograms, SpecialFolder::User, "Start Menu\\Programs", "Programs"},
    {csidlControls, SpecialFolder::Virtual, "", ""},
    {csidlPrinters, SpecialFolder::Virtual, "", ""},
    {csidlPersonal, SpecialFolder::User, "My Documents", "Personal"},
    {csidlFavorites, SpecialFolder::User, "Favorites", "Favorites"},
    {csidlStartup, SpecialFolder::User, "Start Menu\\Programs\\Startup", "Startup"},
    {csidlRecent, SpecialFolder::User, "Recent", "Recent"},
    {csidlSendTo, SpecialFolder::User, "SendTo", "SendTo"},
    {csidlBitBucket, SpecialFolder::Virtual, "", ""},
    {csidlStartMenu, SpecialFolder::User, "Start Menu", "Start Menu"},
    {csidlDesktopDirectory, SpecialFolder::User, "Desktop", "Desktop"},
    {csidlCommonStartMenu, SpecialFolder::Common, "Start Menu", "Common Start Menu"},
    {csidlCommonPrograms, SpecialFolder::Common, "Start Menu\\Programs", "Common Programs"},
    {csidlCommonStartup, SpecialFolder::Common, "Start Menu\\Programs\\Startup", "Common Startup"},
    {csidlCommonDesktopDirectory, SpecialFolder::Common, "Desktop", "Common Desktop"},
    {csidlAppData, SpecialFolder::User, "Application Data", "AppData"},
    {csidlAltStartup, SpecialFolder::User, "Start Menu\\Programs\\Startup", ""},
    {csidlCommonAltStartup, SpecialFolder::Common, "Start Menu\\Programs\\Startup", ""},
    {csidlCommonFavorites, SpecialFolder::Common, "Favorites", "Common Favorites"},
    {csidlCookies, SpecialFolder::User, "Cookies", "Cookies"},
    {csidlCommonAppData, SpecialFolder::Common, "Application Data", "Common AppData"},
    {csidlWindows, SpecialFolder::Fixed, "", ""},
    {csidlSystem, SpecialFolder::Fixed, "", ""},
    {csidlProgramFiles, SpecialFolder::Fixed, ProgramFilesDir, ""},
    {csidlProgramFilesCommon, SpecialFolder::Fixed, "C:\\Program Files\\Common Files", ""},
};

// Returns "" for Virtual entries, and callers read that as "no folder". The system folder is
// computed on each call because it depends on the Windows version the machine reports.
std::string FolderOf(const SpecialFolder& f) {
    switch (f.Base) {
        case SpecialFolder::User: return UserProfile() + "\\" + f.Path;
        case SpecialFolder::Common: return AllUsers() + "\\" + f.Path;
        case SpecialFolder::Fixed:
            if (f.Csidl == csidlWindows) return WinWindowsDir();
            if (f.Csidl == csidlSystem) return WinSystemDir();
            return f.Path;
        case SpecialFolder::Virtual: break;
    }
    return "";
}

// Writes a value unless the key already has one of that name.
void Seed(HKEY root, const std::string& path, const std::string& name, const std::string& text) {
    HKEY key = 0;
    if (RegistryCreateKey(root, path, key) != regOk) return;
    RegistryValue existing;
    if (RegistryQueryValue(key, name, existing) == regNotFound) RegistrySetValue(key, name, RegistryValue::String(text));
    RegistryCloseKey(key);
}

// Creates folders first, then registry keys and values, and writes the marker file last. If
// preparation is interrupted, the next process finds no marker and prepares the machine again.
void Prepare() {
    std::error_code ec;
    std::filesystem::create_directories(DriveFolder('C'), ec);
    // Both the 9x "SYSTEM" and the NT "system32" folders are created, whatever version is
    // reported, so changing the reported version later still finds its system folder.
    for (const std::string& folder : {WinWindowsDir(), WinWindowsDir() + "\\system32", WinWindowsDir() + "\\SYSTEM",
                                      WinTempDir(), std::string(ProgramFilesDir) + "\\Common Files"})
        WinForceDirectories(folder);
    const std::string shellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    for (const SpecialFolder& f : SpecialFolders) {
        std::string folder = FolderOf(f);
        if (folder.empty()) continue;
        WinForceDirectories(folder);
        if (*f.ShellFolderValue)
            Seed(f.Base == SpecialFolder::Common ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, shellFolders,
                 f.ShellFolderValue, folder);
    }
    // Keys every Windows machine has: the list of uninstall records, and the session manager's.
    for (const char* path : {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                             "SYSTEM\\CurrentControlSet\\Control\\Session Manager"}) {
        HKEY key = 0;
        // The key is opened only so that it exists, then closed at once.
        if (RegistryCreateKey(HKEY_LOCAL_MACHINE, path, key) == regOk) RegistryCloseKey(key);
    }
    Seed(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", ProgramFilesDir);
    Seed(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir",
         std::string(ProgramFilesDir) + "\\Common Files");
    std::ofstream(MachineFile("prepared")) << "prepared\n";
}

}  // namespace

void EnsureMachinePrepared() {
    static std::mutex mutex;
    // Holds the machine root checked last, so a switch to another machine folder in the same
    // process triggers a new check.
    static std::string prepared;
    std::string root = MachineRoot();
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (prepared == root) return;
        prepared = root;
    }
    // A machine prepared by an earlier process carries the marker file, so it is not prepared
    // again.
    if (std::ifstream(MachineFile("prepared"))) return;
    Prepare();
}

std::string WinWindowsDir() { return "C:\\WINDOWS"; }

std::string WinSystemDir() {
    OsVersionInfo info;
    // If the version query fails, the machine is treated as NT and gets "system32".
    bool nineX = GetOsVersion(info) && info.Platform == osPlatformWindows9x;
    return WinWindowsDir() + (nineX ? "\\SYSTEM" : "\\system32");
}

std::string WinTempDir() { return UserProfile() + "\\Local Settings\\Temp"; }

bool WinGetSpecialFolderPath(int csidl, std::string& path) {
    path.clear();
    for (const SpecialFolder& f : SpecialFolders)
        if (f.Csidl == csidl) path = FolderOf(f);
    return !path.empty();
}

bool WinIsMachineFolder(const std::string& path) {
    std::string folder = AnsiUpperCase(WinExpandFileName(path));
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    // After the trailing backslashes are stripped, "C:\" becomes "C:", so any drive root counts.
    if (folder.size() <= 2) return true;  // "C:", a drive's root
    std::vector<std::string> own = {WinWindowsDir(), WinWindowsDir() + "\\system32", WinWindowsDir() + "\\SYSTEM",
                                    WinTempDir(), ProgramFilesDir, std::string(ProgramFilesDir) + "\\Common Files",
                                    UserProfile(), AllUsers()};
    for (const SpecialFolder& f : SpecialFolders) own.push_back(FolderOf(f));
    for (const std::string& candidate : own) {
        const std::string upper = AnsiUpperCase(candidate);
        // The prefix test appends "\", so "C:\WIN" does not match "C:\WINDOWS". "C:\Documents and
        // Settings" does match, because the profile folders lie below it.
        if (!candidate.empty() && (upper == folder || upper.rfind(folder + "\\", 0) == 0)) return true;
    }
    return false;
}

}  // namespace ostra
