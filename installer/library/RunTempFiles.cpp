// The named temporary files and folders of install runs, and the removal of those left behind.
#include "installer/library/RunTempFiles.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "host/Collation.h"
#include "host/StringList.h"
#include "host/SysUtils.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/routines_Registry.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Process.h"
#include "platform/Random.h"

namespace ostra {

namespace {

constexpr const char* RunOnceKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr int CurrentUserIndex = 2;

// The middle of a name "<prefix><middle><suffix>" when it is parts hexadecimal numbers joined by
// "-" (prefix and suffix compared without regard to case); "" otherwise.
std::string HexPartsIn(const std::string& name, const std::string& prefix, const std::string& suffix, int parts) {
    if (name.size() <= prefix.size() + suffix.size() || !SameText(name.substr(0, prefix.size()), prefix) ||
        !SameText(name.substr(name.size() - suffix.size()), suffix))
        return "";
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    int count = 1;
    bool digits = false;
    for (char c : middle) {
        if (c == '-') {
            if (!digits) return "";
            ++count;
            digits = false;
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits = true;
        } else {
            return "";
        }
    }
    return digits && count == parts ? middle : "";
}

// The maker's mark of a run temporary file's name ("frn<mark>-<n>.tmp"); "" for another name.
std::string FileMark(const std::string& name) {
    const std::string middle = HexPartsIn(name, "frn", ".tmp", 3);
    return middle.substr(0, middle.rfind('-'));
}

// The maker's mark of a loading-program folder's name ("FRN<mark>-<n>"); "" for another name.
std::string FolderMark(const std::string& name) {
    const std::string middle = HexPartsIn(name, "FRN", "", 3);
    return middle.substr(0, middle.rfind('-'));
}

// True when a RunOnce entry of either root names something in the folder, by its long or its
// short path.
bool NamedByRunOnce(const std::string& folder) {
    std::vector<std::string> forms = {AnsiUpperCase(AddBackslash(folder))};
    if (std::string shortPath; WinGetShortPathName(folder, shortPath)) forms.push_back(AnsiUpperCase(AddBackslash(shortPath)));
    for (int root : {CurrentUserIndex, LocalMachineIndex}) {
        TfrnmRegistry registry;
        SetRegistryRootByIndex(registry, root);
        if (!registry.OpenKey(RunOnceKey, false)) continue;
        TStringList names;
        registry.GetValueNames(names);
        for (int i = 0; i < names.Count(); ++i) {
            const std::string command = AnsiUpperCase(registry.ReadString(names.Strings(i)));
            for (const std::string& form : forms)
                if (command.find(form) != std::string::npos) return true;
        }
    }
    return false;
}

// Makes the first of the names start + <n> + end (<n> hexadecimal, from a random start) that
// make() can create (false with the last error EEXIST when the name is taken).
template <class Make>
bool MakeNamed(const std::string& start, const std::string& end, std::string& path, Make make) {
    const uint32_t first = static_cast<uint32_t>(platform::Random(0x10000));
    for (uint32_t i = 0; i < 0x10000; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%X", (first + i) & 0xFFFF);
        const std::string candidate = start + number + end;
        const std::string native = WinToNative(candidate);
        if (native.empty()) return false;
        if (make(native)) {
            path = WinExpandFileName(candidate);
            return true;
        }
        if (platform::GetLastError() != EEXIST) return false;
    }
    platform::SetLastError(EEXIST);
    return false;
}

}  // namespace

bool MakeRunTempFile(const std::string& folder, std::string& path) {
    return MakeNamed(AddBackslash(folder) + "frn" + platform::ProcessMark() + "-", ".tmp", path, [](const std::string& native) {
        platform::File file;
        return file.Open(native, platform::FileAccess::Write, platform::FileShare::DenyNone, platform::FileCreate::CreateNew);
    });
}

bool MakeRunTempFolder(const std::string& folder, std::string& path) {
    return MakeNamed(AddBackslash(folder) + "FRN" + platform::ProcessMark() + "-", "", path, [](const std::string& native) {
        return mkdir(native.c_str(), 0755) == 0 || (platform::SetLastError(errno), false);
    });
}

std::vector<std::string> LeftRunTempFiles(const std::string& folder) {
    std::vector<std::string> left;
    for (const std::string& name : WinFolderEntries(folder)) {
        const std::string mark = FileMark(name);
        const std::string path = AddBackslash(folder) + name;
        if (!mark.empty() && !platform::ProcessMarkRuns(mark) && WinFileExists(path) && !WinDirectoryExists(path))
            left.push_back(path);
    }
    return left;
}

std::vector<std::string> RemoveLeftRunTempFiles(const std::string& folder) {
    std::vector<std::string> removed;
    for (const std::string& path : LeftRunTempFiles(folder))
        if (WinDeleteFile(path)) removed.push_back(path);
    return removed;
}

std::vector<std::string> RemoveLeftLoaderFolders(const std::string& tempFolder) {
    std::vector<std::string> removed;
    for (const std::string& name : WinFolderEntries(tempFolder)) {
        const std::string mark = FolderMark(name);
        const std::string folder = AddBackslash(tempFolder) + name;
        if (mark.empty() || platform::ProcessMarkRuns(mark) || WinIsSymbolicLink(folder) || !WinDirectoryExists(folder) ||
            NamedByRunOnce(folder))
            continue;
        for (const std::string& entry : WinFolderEntries(folder))
            if (!WinDirectoryExists(folder + "\\" + entry) || WinIsSymbolicLink(folder + "\\" + entry))
                WinDeleteFile(folder + "\\" + entry);
        if (WinRemoveDir(folder)) removed.push_back(folder);
    }
    return removed;
}

}  // namespace ostra
