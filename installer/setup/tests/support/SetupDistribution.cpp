// What the end-to-end tests of the setup share (see the header).
#include "installer/setup/tests/support/SetupDistribution.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "host/Collation.h"
#include "host/SysUtils.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/routines_Strings.h"
#include "installer/library/tests/support/TestMachine.h"
#include "installer/setup/VCLInstall.h"

namespace ostra::test {

namespace {

// The two roots that RegistryLines walks, in this order; SetupMachine.cpp declares the same pair.
constexpr int HKLM = 4, HKCU = 2;

// True when Setup exists and nothing it is built from is newer: the programs and files the
// archive settings name, the files of the distribution's folder and the build script.
bool DistributionIsCurrent(const std::string& Setup) {
    // This overload reports errors through ec instead of throwing, so a setup.exe that does not
    // exist yet gives false, which means "build it".
    std::error_code ec;
    const auto built = std::filesystem::last_write_time(Setup, ec);
    if (ec) return false;
    std::vector<std::filesystem::path> sources = {OSTRA_SETUP_ARCHIVE_SCRIPT, OSTRA_SETUP_ARCHIVE_SETTINGS};
    std::ifstream settings(OSTRA_SETUP_ARCHIVE_SETTINGS);
    // Matches a CMake line such as set(TOOLS "/opt/tools"): group 1 is the name and group 2 is the
    // quoted value, taken as a path. Lines of any other form are skipped, and so is BUILD_DIR, so
    // its contents never count as a source.
    const std::regex line(R"re(set\((\w+) "([^"]*)"\))re");
    std::smatch match;
    for (std::string text; std::getline(settings, text);) {
        if (!std::regex_search(text, match, line) || match[1] == "BUILD_DIR") continue;
        const std::filesystem::path path = match[2].str();
        // For a folder, every entry below it is added, files and subfolders alike; the folder
        // itself is not.
        if (std::filesystem::is_directory(path))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) sources.push_back(entry.path());
        else
            sources.push_back(path);
    }
    // A source that is missing (ec set) or newer than setup.exe counts as a change. Each call
    // clears ec on success, so reusing it is fine.
    for (const auto& source : sources) {
        const auto changed = std::filesystem::last_write_time(source, ec);
        if (ec || changed > built) return false;
    }
    return true;
}

}  // namespace

std::string SetupDistribution() {
    const std::filesystem::path folder = OSTRA_SETUP_DISTRIBUTION_DIR;
    std::filesystem::create_directories(folder);
    // The lock file is shared by every test process. O_CLOEXEC keeps the descriptor out of the
    // shell child that Shell starts, and O_NOFOLLOW refuses a symlink named lock. If it cannot be
    // opened, nothing is built and "" is returned.
    const int lock = open((folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (lock < 0) return "";
    // Blocks until any other process closes its descriptor. Because the check and the build both
    // run under the lock, only the first process builds, and the rest find the file current.
    flock(lock, LOCK_EX);
    const std::string distribution = (folder / "setup.exe").string();
    if (!DistributionIsCurrent(distribution)) {
        // The stale file is removed first, so a failed build leaves no setup.exe and the final
        // check returns "".
        std::filesystem::remove(distribution);
        const std::string buildMachine = (folder / "buildmachine").string();
        // Runs CMake in script mode (-P), passing the settings file and the build machine folder
        // as definitions. Only the machine path is quoted.
        const int status = Shell(std::string(OSTRA_CMAKE_COMMAND) + " -DSETTINGS=" + OSTRA_SETUP_ARCHIVE_SETTINGS +
                                 " -DMACHINE=" + Quote(buildMachine) + " -P " + OSTRA_SETUP_ARCHIVE_SCRIPT);
        // Only on exit status 0 is the result moved out of the build machine's drive_c into the
        // distribution folder.
        if (status == 0) std::filesystem::rename(buildMachine + "/drive_c/OstraBuild/Output/setup.exe", distribution);
        // The build machine is removed whether or not the build succeeded, so the next build
        // starts from nothing.
        std::filesystem::remove_all(buildMachine);
    }
    // Closing the descriptor releases the flock for the waiting processes.
    close(lock);
    return std::filesystem::exists(distribution) ? distribution : "";
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    // std::system returns a wait status. A normal exit yields the program's exit code (0 to 255);
    // a signal, or a status that is not a normal exit, yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::set<std::string> RegistryLines() {
    std::set<std::string> lines;
    for (int root : {HKLM, HKCU}) {
        std::istringstream text(TestMachine::RegistryText(root, ""));
        std::string line, key;
        while (std::getline(text, line)) {
            // A line starting with "key " becomes the current key and is stored on its own. Each
            // later value line is prefixed with that key, so identical values under different keys
            // stay distinct: "key X" followed by "  sz \"a\" \"b\"" gives "key X   sz \"a\"
            // \"b\"".
            if (line.rfind("key ", 0) == 0) key = line;
            lines.insert(line == key ? key : key + " " + line);
        }
    }
    return lines;
}

std::vector<std::string> Without(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::vector<std::string> left;
    // set_difference needs sorted input, which std::set provides, so the result is sorted too.
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(left));
    return left;
}

namespace {
const std::string Delphi6Key = R"(key HKEY_CURRENT_USER\Software\Borland\Delphi\6.0)";
}  // namespace

std::vector<std::string> Delphi6RegistrationLines(const std::string& mainFolder) {
    // Backslashes are doubled to match the escaped registry text: C:\Ostra becomes
    // C:\\Ostra\\Delphi6.
    const std::string folder = StringReplace(mainFolder, "\\", "\\\\") + "\\\\Delphi6";
    // Listed as Known Packages, Library, Palette, which is already sorted order.
    return {Delphi6Key + R"(\Known Packages   sz ")" + folder + R"(\\dclorq14d6.bpl" "Ostra Database Engine")",
            Delphi6Key + R"(\Library   sz "Search Path" "$(DELPHI)\\Lib;$(DELPHI)\\Bin;)" + folder + "\"",
            Delphi6Key + R"(\Palette   sz "Data Access" "TDataSource;TTable;TOrqDatabase;TOrqTable;TOrqQuery;")"};
}

// The Search Path and Data Access values as seeded; the last two lines of Delphi6RegistrationLines
// take their place.
std::vector<std::string> Delphi6SeededLines() {
    return {Delphi6Key + R"(\Library   sz "Search Path" "$(DELPHI)\\Lib;$(DELPHI)\\Bin")",
            Delphi6Key + R"(\Palette   sz "Data Access" "TDataSource;TTable")"};
}

std::map<std::string, std::string> MachineFiles(bool Times, bool LoaderFolders) {
    std::map<std::string, std::string> files;
    // Upper-casing both this prefix and each path makes the prefix test below case-insensitive.
    const std::string loaders = AnsiUpperCase(GetTempFolder() + "FRN");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(WinToNative("C:\\"))) {
        const std::string path = NativeToWin(entry.path().string());
        // rfind at position 0 is a prefix test, so it drops the FRN folders and everything inside
        // them.
        if (!LoaderFolders && AnsiUpperCase(path).rfind(loaders, 0) == 0) continue;
        // A real folder becomes "<path>\" with an empty value, so folders show up only when added
        // or removed. A symlinked folder is listed as a link and not entered.
        if (entry.is_directory() && !entry.is_symlink()) {
            files[path + "\\"] = "";
            continue;
        }
        // The value is "link" or the size, with the change time appended when Times is set, e.g.
        // "1024 133500000000".
        files[path] = entry.is_symlink() ? "link" : std::to_string(entry.file_size());
        if (Times && !entry.is_symlink()) files[path] += " " + std::to_string(entry.last_write_time().time_since_epoch().count());
    }
    return files;
}

std::vector<std::string> Changed(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::vector<std::string> out;
    for (const auto& [path, what] : b)
        if (!a.count(path) || a.at(path) != what) out.push_back((a.count(path) ? "changed " : "added ") + path);
    for (const auto& [path, what] : a)
        if (!b.count(path)) out.push_back("removed " + path);
    // Sorting whole strings groups the lines as added, then changed, then removed, each group by
    // path.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> TempEntriesAfterTheCleanUp() {
    const std::string temp = RemoveBackslash(GetTempFolder());
    // Counts the .bat entries in the temporary folder, matching the extension in any case.
    auto batches = [&] {
        std::vector<std::string> entries = WinFolderEntries(temp);
        return std::count_if(entries.begin(), entries.end(),
                             [](const std::string& name) { return SameText(ExtractFileExt(name), ".bat"); });
    };
    // Polls every 50 ms until no batch file remains, giving up after 400 tries (20 s); after a
    // timeout the entries are returned as they are.
    for (int i = 0; i < 400 && batches() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return WinFolderEntries(temp);
}

}  // namespace ostra::test
