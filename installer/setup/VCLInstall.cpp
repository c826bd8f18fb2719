// The install log and the registration in the development environments (see the header).
#include "installer/setup/VCLInstall.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "host/Collation.h"
#include "host/SysUtils.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/WinMachine.h"
#include "installer/library/routines_Strings.h"
#include "installer/library/routines_UninstallRecord.h"

namespace ostra {

namespace {

// The rows follow TProductIndex, so Builder 6 sits at index 4, between Delphi 6 and Delphi 7. Only
// Delphi 3 uses ".dpl", and only Builder lists a single ".bpi" as its old package.
const TProductTraits Products[ProductCount] = {
    {"Delphi 3", 3, 'd', ".dpl", "dclorq12d3.dpl,dclorq13d3.dpl", "\\software\\Borland\\Delphi", "\\3.0",
     "\\Help\\Delphi3.cfg", "Delphi3"},
    {"Delphi 4", 4, 'd', ".bpl", "dclorq12d4.bpl,dclorq13d4.bpl", "\\software\\Borland\\Delphi", "\\4.0",
     "\\Help\\delphi4.ohl", "Delphi4"},
    {"Delphi 5", 5, 'd', ".bpl", "dclorq12d5.bpl,dclorq13d5.bpl", "\\software\\Borland\\Delphi", "\\5.0",
     "\\Help\\delphi5.ohl", "Delphi5"},
    {"Delphi 6", 6, 'd', ".bpl", "dclorq12d6.bpl,dclorq13d6.bpl", "\\software\\Borland\\Delphi", "\\6.0",
     "\\Help\\delphi6.ohl", "Delphi6"},
    {"Builder 6", 6, 'b', ".bpl", "dclorq12b6.bpi", "\\software\\Borland\\C++Builder", "\\6.0", "\\Help\\bcb6.ohl",
     "Builder6"},
    {"Delphi 7", 7, 'd', ".bpl", "dclorq12d7.bpl,dclorq13d7.bpl", "\\software\\Borland\\Delphi", "\\7.0",
     "\\Help\\delphi7.ohl", "Delphi7"},
};

// The environment's key below HKEY_CURRENT_USER: "\SOFTWARE\Borland\Delphi\6.0".
std::string UserKey(int index) {
    // The product part comes from the index, not from ProductKey: only piBuilder6 gives
    // "C++Builder".
    const TProductTraits& p = Products[index];
    return std::string("\\SOFTWARE\\Borland\\") + (index == piBuilder6 ? "C++Builder" : "Delphi") + p.VersionKey;
}

// Runs step; an exception is logged with prefix, the log saved, and the exception raised on.
template <class Step>
void LoggedStep(const std::string& prefix, Step step) {
    try {
        // Only std::exception is logged. The log is saved before the rethrow so the failure line
        // reaches disk, and `throw;` passes the same exception object on.
        step();
    } catch (const std::exception& e) {
        LogLine(prefix + "Exception " + e.what());
        SaveInstallLog();
        throw;
    }
}

// True when the name's file-name part is one of names, without regard to case.
bool NamesPackage(const std::string& valueName, const TStrings& names) {
    // Only the part after the last folder separator is compared. For example,
    // "C:\Lib\DCLORQ12D6.BPL" matches "dclorq12d6.bpl".
    const std::string file = ExtractFileName(valueName);
    for (int i = 0; i < names.Count(); ++i)
        if (SameText(file, names.Strings(i))) return true;
    return false;
}

// Deletes the values of the open key whose file-name part is one of names; each deleted name is
// handed to deleted.
template <class OnDelete>
void DeletePackageValues(TfrnmRegistry& registry, const TStrings& names, OnDelete deleted) {
    TStringList values;
    // All value names are collected first and deleted afterwards, so deleting does not disturb the
    // registry enumeration. The callback runs before each delete.
    registry.GetValueNames(values);
    for (int i = 0; i < values.Count(); ++i) {
        if (!NamesPackage(values.Strings(i), names)) continue;
        deleted(values.Strings(i));
        registry.DeleteValue(values.Strings(i));
    }
}

}  // namespace

// ---------------------------------------------------------------- the install log

TStringList& InstallLog() {
    static TStringList log;
    return log;
}

std::string& InstallLogFolder() {
    // The folder is set to the temporary folder on first use and changed later by MoveInstallLogTo
    // or ResetInstallLog.
    static std::string folder = GetTempFolder();
    return folder;
}

std::string GetTempFolder() { return AddBackslash(WinTempDir()); }

namespace {

// The files the log was written to in this run, in the order first written.
std::vector<std::string>& InstallLogFiles() {
    static std::vector<std::string> files;
    return files;
}

}  // namespace

std::string GetInstallLogFileName() {
    const std::string& folder = InstallLogFolder();
    // A blank or missing folder falls back to the temporary folder. For example, an existing
    // "C:\Prog" gives "C:\Prog\instlog.txt".
    if (!Trim(folder).empty() && WinDirectoryExists(folder)) return AddBackslash(folder) + "instlog.txt";
    return GetTempFolder() + "instlog.txt";
}

void SaveInstallLog() {
    try {
        const std::string file = GetInstallLogFileName();
        // If the save throws, the file is not recorded, so InstallLogFiles lists only files
        // actually written. Names are compared case-insensitively, so each file is listed once.
        InstallLog().SaveToFile(WinToNative(file));
        std::vector<std::string>& files = InstallLogFiles();
        if (std::none_of(files.begin(), files.end(), [&](const std::string& f) { return AnsiSameText(f, file); }))
            files.push_back(file);
    } catch (...) {
        // The lines stay in memory for the next save.
    }
}

void LogLine(const std::string& line) { InstallLog().Add(line); }

void MoveInstallLogTo(const std::string& folder) {
    // GetInstallLogFileName falls back to the temporary file when folder does not exist, and then
    // nothing is deleted.
    InstallLogFolder() = folder;
    const std::string file = GetInstallLogFileName();
    SaveInstallLog();
    std::vector<std::string>& files = InstallLogFiles();
    // If the new file is not among the written files (its save failed), the temporary copy is kept
    // as the only record.
    if (std::none_of(files.begin(), files.end(), [&](const std::string& f) { return AnsiSameText(f, file); })) return;
    const std::string temp = GetTempFolder() + "instlog.txt";
    if (AnsiSameText(file, temp)) return;
    // Only temporary entries whose deletion succeeded leave the list. A copy that could not be
    // deleted stays listed for the uninstall record.
    std::erase_if(files, [&](const std::string& f) {
        return AnsiSameText(f, temp) && WinDeleteFile(f);
    });
}

void ResetInstallLog() {
    InstallLog().Clear();
    InstallLogFolder() = GetTempFolder();
    InstallLogFiles().clear();
}

void AddInstallLogToUninstallRecord(const std::string& recordKey) {
    try {
        // An exception from one file stops the listing of the files after it.
        for (const std::string& file : InstallLogFiles())
            if (WinFileExists(file)) AddUninstallFile(recordKey, file);
    } catch (const std::exception&) {
        // The installation stands without them.
    }
}

// ---------------------------------------------------------------- strings

void SplitToList(const std::string& text, char delimiter, TStrings& list) {
    list.Clear();
    size_t start = 0;
    // `<=` lets the last field after the final delimiter, and empty text, go through the loop. For
    // example, "a;;b": start 0 gives "a", start 2 gives "" (dropped), start 3 gives "b", and start
    // 5 ends the loop. Empty text yields an empty list.
    while (start <= text.size()) {
        size_t end = text.find(delimiter, start);
        if (end == std::string::npos) end = text.size();
        const std::string field = Trim(text.substr(start, end - start));
        if (!field.empty()) list.Add(field);
        start = end + 1;
    }
}

std::string JoinList(const TStrings& list, char delimiter) {
    std::string joined;
    for (int i = 0; i < list.Count(); ++i) {
        if (i > 0) joined += delimiter;
        joined += list.Strings(i);
    }
    return joined;
}

// For example, "C:\A\B\x.bpl" gives "C:\A\B".
std::string ExtractFolder(const std::string& path) { return RemoveBackslash(ExtractFilePath(path)); }

// ---------------------------------------------------------------- products

const TProductTraits& ProductTraits(int index) { return Products[index]; }

std::string DesignPackageName(int index) {
    const TProductTraits& p = Products[index];
    // For example, piBuilder6 gives "dclorq14b6.bpl", and piDelphi3 gives "dclorq14d3.dpl".
    return std::string("dclorq14") + p.PackageLetter + std::to_string(p.VersionNumber) + p.PackageExtension;
}

// Detection runs in the constructor, so an exception from DetectProducts makes construction fail.
TPackageInstaller::TPackageInstaller() : FRegistry(std::make_unique<TfrnmRegistry>()) { DetectProducts(); }

TPackageInstaller::~TPackageInstaller() = default;

void TPackageInstaller::FindProduct(int index, const std::string& foundLine) {
    const TProductTraits& p = Products[index];
    // The key is looked up below whatever root key the caller set; DetectProducts sets
    // HKEY_LOCAL_MACHINE.
    const std::string key = std::string(p.ProductKey) + p.VersionKey;
    if (!FRegistry->KeyExists(key)) return;
    LogLine(foundLine);
    // The bit number is the index. For example, piDelphi7 (5) sets 32.
    FFoundProducts |= static_cast<uint8_t>(1u << index);
    TProductInfo& info = FProducts[index];
    info.Found = true;
    if (FRegistry->OpenKey(key, false)) {
        // RootDir is empty when the value or the key cannot be read. HelpFile is then only the
        // table's path, such as "\Help\delphi5.ohl".
        info.RootDir = FRegistry->ValueExists("RootDir") ? FRegistry->ReadString("RootDir") : "";
        FRegistry->CloseKey();
    }
    info.RegistryKey = key;
    info.HelpFile = info.RootDir + p.HelpIndex;
}

void TPackageInstaller::DetectProducts() {
    LoggedStep("Find products. ", [&] {
        // Each public step sets its own root key, since AddToPalette and InstallPackage switch the
        // shared registry object to HKEY_CURRENT_USER.
        FRegistry->SetRootKey(platform::HKEY_LOCAL_MACHINE);
        LogLine("Starting find products");
        for (int index : {piDelphi4, piDelphi5, piDelphi6, piDelphi7, piDelphi3})
            FindProduct(index, "Found " + std::string(Products[index].Name) + " installation");
        LogLine("Looking for: " + std::string(Products[piBuilder6].ProductKey) + Products[piBuilder6].VersionKey);
        FindProduct(piBuilder6, "Found Builder 6 installation");
        LogLine("Finished finding products");
    });
}

void TPackageInstaller::AddToPalette(int index, const std::string& page, const TStrings& classes) {
    const std::string prefix = "Install into palette. Product - " + std::string(Products[index].Name);
    LoggedStep(prefix + ". ", [&] {
        FRegistry->SetRootKey(platform::HKEY_CURRENT_USER);
        // A missing palette key ends the step with no change and no "Completed" line.
        if (!FRegistry->OpenKey(UserKey(index) + "\\Palette", false)) return;
        LogLine(prefix + ". Found Reg Key");
        if (!FRegistry->ValueExists(page)) {
            LogLine(prefix + ". Updating Registry");
            // A new page value is the classes joined by ';' with no trailing ';'.
            FRegistry->WriteString(page, JoinList(classes, ';'));
        } else {
            std::string value = FRegistry->ReadString(page);
            LogLine(prefix + ". Existing components: " + value);
            // Whole entries count: "TOrqTableX" on the page is no "TOrqTable".
            TStringList entries;
            SplitToList(value, ';', entries);
            bool appended = false;
            for (int i = 0; i < classes.Count(); ++i) {
                if (entries.IndexOf(classes.Strings(i)) >= 0) continue;
                // A ';' is added first when the existing value lacks one at its end. For example,
                // "TA;TB" plus TB and TC gives "TA;TB;TC;". The value is written only when
                // something was appended.
                if (!value.empty() && value.back() != ';') value += ';';
                value += classes.Strings(i) + ";";
                appended = true;
            }
            if (appended) {
                LogLine(prefix + ". Updating Registry");
                FRegistry->WriteString(page, value);
            }
        }
        FRegistry->CloseKey();
        LogLine(prefix + ". Completed");
    });
}

int TPackageInstaller::InstallPackage(int index, const std::string& packagePath, const TStrings& packageNames,
                                      const std::string& description, const std::string& replacedFolder) {
    const std::string name = Products[index].Name;
    const std::string key = UserKey(index);
    LoggedStep("Install into VCL. Product - " + name + ". ", [&] {
        FRegistry->SetRootKey(platform::HKEY_CURRENT_USER);
        LogLine("Install into VCL. Product - " + name + ".Installing component: " + packagePath);
        // The "Disabled Packages" key is optional; its matching values are removed without
        // logging.
        if (FRegistry->OpenKey(key + "\\Disabled Packages", false)) {
            DeletePackageValues(*FRegistry, packageNames, [](const std::string&) {});
            FRegistry->CloseKey();
        }
        // Without "Known Packages", the step logs the error and returns, skipping the library
        // path.
        if (!FRegistry->OpenKey(key + "\\Known Packages", false)) {
            LogLine("Error: Unable to open key:" + key + "\\Known Packages");
            return;
        }
        DeletePackageValues(*FRegistry, packageNames,
                            [](const std::string& value) { LogLine("Deleting old package: " + value); });
        TStringList left;
        FRegistry->GetValueNames(left);
        bool registered = false;
        // Remaining names are compared case-insensitively. If packageNames includes the new
        // package's own file name, its old value was just deleted and is written again here.
        for (int i = 0; i < left.Count(); ++i) registered = registered || SameText(left.Strings(i), packagePath);
        if (!registered) {
            // A failed write is only logged, and the library path is still updated.
            try {
                FRegistry->WriteString(packagePath, description);
                LogLine("Adding package: " + packagePath);
            } catch (const std::exception&) {
                LogLine("Exception: Unable to insert package:" + packagePath);
            }
        }
        FRegistry->CloseKey();

        LogLine("Install into VCL. Updating library path");
        if (!FRegistry->OpenKey(key + "\\Library", false)) return;
        // Delphi 3 stores the path under "SearchPath"; the other products use "Search Path".
        const std::string valueName = index == piDelphi3 ? "SearchPath" : "Search Path";
        std::string searchPath;
        try {
            searchPath = FRegistry->ReadString(valueName);
        } catch (const std::exception&) {
            // A read failure becomes an Exception, which LoggedStep logs and rethrows.
            throw Exception("Unable to update Library");
        }
        LogLine("Install into VCL. Existing search path: " + searchPath);
        TStringList entries;
        SplitToList(searchPath, ';', entries);
        // A folder that holds this package or one of its earlier versions leaves the path, and so
        // does the folder of an installation that this one replaces.
        auto holdsPackage = [&](const std::string& entry) {
            // A blank replacedFolder is skipped. Otherwise, the comparison ignores case and
            // trailing backslashes.
            if (!Trim(replacedFolder).empty() && AnsiSameText(RemoveBackslash(entry), RemoveBackslash(replacedFolder)))
                return true;
            // Dropping depends on files on disk, so the destination folder itself leaves the path
            // and is appended again below. For example, "C:\Old;C:\Lib", where C:\Old holds
            // dclorq12d6.bpl, with the package at "C:\New\dclorq14d6.bpl", gives "C:\Lib;C:\New".
            if (WinFileExists(AddBackslash(entry) + ExtractFileName(packagePath))) return true;
            for (int i = 0; i < packageNames.Count(); ++i)
                if (WinFileExists(AddBackslash(entry) + ExtractFileName(packageNames.Strings(i)))) return true;
            return false;
        };
        // Walking backwards keeps Delete(i) from shifting entries not yet checked.
        for (int i = entries.Count() - 1; i >= 0; --i)
            if (holdsPackage(entries.Strings(i))) entries.Delete(i);
        const std::string folder = ExtractFolder(packagePath);
        LogLine("Install into VCL. Installing component path: " + folder);
        if (entries.IndexOf(folder) < 0) entries.Add(folder);
        const std::string updated = JoinList(entries, ';');
        // The value is rewritten only when the joined list differs from what was read.
        if (updated != searchPath) {
            LogLine("Install into VCL. Updating search path to: " + updated);
            try {
                FRegistry->WriteString(valueName, updated);
            } catch (const std::exception&) {
                throw Exception("Unable to update library");
            }
        } else {
            LogLine("Install into VCL. Search path not required to update");
        }
        FRegistry->CloseKey();
        LogLine("Install into VCL. Product - " + name + ". Completed");
    });
    // The function returns 0 whenever it does not throw, including after the early returns inside
    // the step.
    return 0;
}

void TPackageInstaller::AddHelp(int index, const std::string& helpFile) {
    const std::string& indexFile = FProducts[index].HelpFile;
    // No detected help index, or an index file missing on disk, leaves everything untouched.
    if (indexFile.empty() || !WinFileExists(indexFile)) return;
    FHelpIndex.LoadFromFile(WinToNative(indexFile));
    bool linked = false;
    // The scan runs from the last line upwards. It stops at a line containing helpFile
    // (case-sensitive), or at the first line whose lowercase form contains "third-party help", so
    // only lines after that marker are checked.
    for (int i = FHelpIndex.Count() - 1; i >= 0; --i) {
        const std::string& line = FHelpIndex.Strings(i);
        if (line.find(helpFile) != std::string::npos) {
            linked = true;
            break;
        }
        if (LowerCase(line).find("third-party help") != std::string::npos) break;
    }
    if (!linked) {
        // The link is appended at the end, and the file is saved only when a line was added.
        FHelpIndex.Add(":Link " + helpFile);
        FHelpIndex.SaveToFile(WinToNative(indexFile));
    }
    // The ".gid" beside the index is deleted even when the link was already present. For example,
    // "delphi5.ohl" gives "delphi5.gid".
    WinDeleteFile(ChangeFileExt(indexFile, ".gid"));
}

}  // namespace ostra
