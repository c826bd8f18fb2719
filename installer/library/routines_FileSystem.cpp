// File attribute routines, the nearest existing folder, folders created with note, and the check
// of a destination folder.
#include "installer/library/routines_FileSystem.h"

#include "host/Collation.h"
#include "host/SysUtils.h"
#include "installer/library/RunTempFiles.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileStream.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/routines_Strings.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Machine.h"

namespace ostra {

// ffaCompressed has no entry in the table, so it never reaches the system. An empty set passes 0.
void SetFileAttributesFromSet(const std::string& path, TFrnmFileAttributesSet attributes) {
    const std::pair<TFrnmFileAttribute, uint32_t> map[] = {
        {ffaArchive, WinAttrArchive}, {ffaDirectory, WinAttrDirectory}, {ffaHidden, WinAttrHidden},
        {ffaNormal, WinAttrNormal},   {ffaOffline, WinAttrOffline},     {ffaReadOnly, WinAttrReadOnly},
        {ffaSystem, WinAttrSystem},   {ffaTemporary, WinAttrTemporary},
    };
    uint32_t windows = 0;
    for (const auto& [member, bit] : map)
        if (attributes.Contains(member)) windows |= bit;
    if (!WinSetFileAttributes(path, windows))
        throw IEfcSetAttributes("Cannot set file attributes. Error : %s", {platform::SysErrorMessage(platform::GetLastError())});
}

// Only the read-only state is reported; no other attribute is ever set in the result.
void GetFileAttributesSet(const std::string& path, TFrnmFileAttributesSet& attributes) {
    std::string native = WinToNative(path);
    platform::File file;
    if (native.empty() ||
        !file.Open(native, platform::FileAccess::Read, platform::FileShare::Exclusive, platform::FileCreate::OpenExisting))
        return;
    attributes = platform::FileIsReadOnly(native) ? TFrnmFileAttributesSet{ffaReadOnly} : TFrnmFileAttributesSet{};
}

// For "C:\Data\New\Sub" where only "C:\Data" exists, the loop tries the full path, then
// "C:\Data\New", and returns "C:\Data".
std::string NearestExistingFolder(const std::string& path) {
    std::string candidate = path;
    while (!Trim(candidate).empty()) {
        if (WinDirectoryExists(candidate)) return candidate;
        size_t cut = candidate.find_last_of('\\');
        if (cut == std::string::npos) return "";
        candidate.erase(cut);
    }
    return "";
}

std::vector<std::string> MissingFolders(const std::string& folder) {
    std::vector<std::string> missing;
    // The walk stops at an existing folder, at a drive such as "C:", or at an empty path. A name
    // without a backslash is listed once and then ends the loop. "C:\A\B\" with neither folder
    // present gives ["C:\A\B", "C:\A"].
    for (std::string path = RemoveBackslash(folder); !path.empty() && path.back() != ':' && !WinDirectoryExists(path);
         path = RemoveBackslash(ExtractFileDir(path))) {
        missing.push_back(path);
        if (path.find('\\') == std::string::npos) break;
    }
    return missing;
}

std::vector<std::string> ForceFoldersNotingCreated(const std::string& folder) {
    // Taken before creating anything, because once WinForceDirectories has run every folder on the
    // way exists.
    const std::vector<std::string> missing = MissingFolders(folder);  // the innermost first
    std::string target = folder;
    while (target.size() > 3 && target.back() == '\\') target.pop_back();
    WinForceDirectories(target);
    std::vector<std::string> created;
    // Walking backwards gives the outermost folder first. Only folders that exist now are listed,
    // so a failed creation reports only those actually made.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (WinDirectoryExists(*it)) created.push_back(*it);
    return created;
}

namespace {

// A plain folder name: not "." or "..", no character Windows refuses in names.
bool IsPlainFolderName(const std::string& name) {
    // The backslash is not among the refused characters because callers pass names already split
    // at it.
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || std::string("/:*?\"<>|").find(static_cast<char>(c)) != std::string::npos) return false;
    return true;
}

// True when a file can be made and written in the folder (it is removed again). The write passes
// the file fault hook (platform/FileFault.h), as every write of an installation does.
bool CanWriteIn(const std::string& folder) {
    // The write opens with OpenExisting, so it depends on MakeRunTempFile having created the probe
    // file. The probe is deleted whatever the outcome.
    std::string probe;
    if (!MakeRunTempFile(folder, probe)) return false;
    TWinFileStream out;
    const bool written =
        out.Open(probe, platform::FileAccess::Write, platform::FileShare::Exclusive, platform::FileCreate::OpenExisting) &&
        out.Write("x", 1) == 1;
    out.Close();
    WinDeleteFile(probe);
    return written;
}

}  // namespace

// Compares case-insensitively, and path must either equal from or continue with a backslash, so
// "C:\Ab" does not lie in "C:\A". From "C:\A" to "C:\A\B\C" the loop tests "C:\A", "C:\A\B" and
// "C:\A\B\C" in turn.
std::string SymbolicLinkOnTheWay(const std::string& from, const std::string& path) {
    const std::string top = RemoveBackslash(WinExpandFileName(from));
    const std::string full = RemoveBackslash(WinExpandFileName(path));
    if (top.empty() || full.size() < top.size() || AnsiUpperCase(full.substr(0, top.size())) != AnsiUpperCase(top) ||
        (full.size() > top.size() && full[top.size()] != '\\'))
        return "";
    for (size_t end = top.size();;) {
        const std::string step = full.substr(0, end);
        if (WinIsSymbolicLink(step)) return step;
        if (end >= full.size()) return "";
        // end sits on a backslash, so the search from end+1 finds the next one; min turns npos
        // into the end of the path.
        end = std::min(full.find('\\', end + 1), full.size());
    }
}

// The checks run in order: blank, drive, names, length, what already exists, and write access. The
// first one that fails gives the message.
std::string InstallFolderProblem(const std::string& folder, size_t longestBelow) {
    if (Trim(folder).empty()) return "Please enter the folder to install into.";
    const std::string path = RemoveBackslash(folder);
    // The drive test looks at folder as typed, so it needs "X:\" at the start and an existing
    // root.
    const bool onDrive = folder.size() >= 3 && folder[1] == ':' && folder[2] == '\\' &&
                         platform::DriveInsideMachine(folder[0]) && WinDirectoryExists(folder.substr(0, 3));
    if (!onDrive)
        return Format("%s is not a full path on a drive of this computer, such as C:\\Program Files\\Product.", {folder});
    std::vector<std::string> names;
    // Splits what follows "X:\"; "C:\Program Files\Product" gives "Program Files" and "Product". A
    // doubled backslash yields an empty name, which the next loop rejects.
    for (size_t start = 3; start <= path.size();) {
        const size_t end = std::min(path.find('\\', start), path.size());
        names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (path.size() == 2) names.clear();  // the drive's root
    for (const std::string& name : names)
        if (!IsPlainFolderName(name))
            return Format("%s is no valid folder: a folder name cannot be . or .., nor contain any of the characters "
                          "/ : * ? \" < > |.",
                          {folder});
    for (const std::string& name : names) {
        if (IsWindowsDeviceName(name))
            return Format("%s is no valid folder: Windows keeps the name %s for a device.", {folder, name});
        // name.back() is safe here because the loop above has already rejected empty names.
        if (name.back() == '.' || name.back() == ' ')
            return Format("%s is no valid folder: a folder name cannot end in a dot or a blank.", {folder});
    }
    // The folder, its backslash and the longest name below it must stay under 260. "C:\Program
    // Files\Product" is 24 characters, so with longestBelow 240 the paths reach 24 + 1 + 240 =
    // 265, and the message reports 265 against 259.
    if (longestBelow > 0 && path.size() + 1 + longestBelow >= WindowsMaxPath)
        // The folder is not repeated here: a name this long runs past the message box's width,
        // and the page shows it in its edit field.
        return Format("The folder is too long: the installation would make paths of %d characters there, and "
                      "Windows allows at most %d. Please choose a shorter folder.",
                      {static_cast<int>(path.size() + 1 + longestBelow), static_cast<int>(WindowsMaxPath - 1)});
    // Walks down from the root through the names that exist and stops at the first one missing.
    // nearest ends as the deepest existing folder, which is the root when even the first name is
    // missing.
    std::string current = path.substr(0, 2), nearest = path.substr(0, 2) + "\\";
    for (const std::string& name : names) {
        current += "\\" + name;
        if (WinIsSymbolicLink(current))
            return Format("The folder %s lies behind the symbolic link %s. Please choose a folder without one.",
                          {folder, current});
        if (WinFileExists(current)) return Format("The folder %s cannot be created: %s is a file.", {folder, current});
        if (!WinDirectoryExists(current)) break;
        nearest = current;
    }
    // The write test goes to nearest because the folder itself may not exist yet.
    if (!CanWriteIn(nearest))
        return Format("Setup cannot write to the folder %s. Please choose a folder you may write to.", {nearest});
    return "";
}

}  // namespace ostra
