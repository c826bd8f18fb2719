// The install run's journal (see the header).
#include "installer/library/InstallJournal.h"

#include "host/SysUtils.h"
#include "installer/library/InstallRoot.h"
#include "installer/library/MachineRestart.h"
#include "installer/library/RunTempFiles.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/routines_ActiveX.h"
#include "installer/library/routines_FileSystem.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_Strings.h"

namespace ostra {

namespace {

using platform::HKEY;
using platform::RegistryValue;

// A key handle closed when it goes.
struct TKeyHandle {
    // A Key of 0 means no key is open, and the destructor closes only a key that was opened.
    HKEY Key = 0;
    ~TKeyHandle() {
        if (Key) platform::RegistryCloseKey(Key);
    }
};

// True only when the open returns regOk; the opened key then goes into handle, which closes it.
bool OpenKey(int root, const std::string& path, platform::RegistryAccess access, TKeyHandle& handle) {
    return platform::RegistryOpenKey(platform::RegistryRootKey(root), path, access, handle.Key) == platform::regOk;
}

// A key counts as existing when it can be opened for reading.
bool KeyExists(int root, const std::string& path) {
    TKeyHandle handle;
    return OpenKey(root, path, platform::RegistryAccess::Read, handle);
}

// The key path without its last name ("" at the top).
std::string ParentKey(const std::string& path) {
    // "Software\Ostra\" loses its trailing backslash and gives "Software"; "Software" has no
    // backslash and gives "".
    const std::string trimmed = RemoveBackslash(path);
    const size_t cut = trimmed.rfind('\\');
    return cut == std::string::npos ? "" : trimmed.substr(0, cut);
}

// A key's values in enumeration order.
std::vector<std::pair<std::string, RegistryValue>> ValuesOf(HKEY key) {
    std::vector<std::pair<std::string, RegistryValue>> values;
    std::vector<std::string> names;
    platform::RegistryValueNames(key, names);
    for (const std::string& name : names) {
        RegistryValue value;
        // A value that cannot be read is left out of the list.
        if (platform::RegistryQueryValue(key, name, value) == platform::regOk) values.emplace_back(name, value);
    }
    return values;
}

}  // namespace

// Returns null when no install is running or when its journal is not active.
TInstallJournal* ActiveInstallJournal() {
    IInstallRoot* root = CurrentInstall();
    TInstallJournal* journal = root ? root->Journal() : nullptr;
    return journal && journal->Active() ? journal : nullptr;
}

// Any earlier entries are dropped first, and their kept copies are deleted with them.
void TInstallJournal::Start() {
    Forget();
    FActive = true;
}

void TInstallJournal::Finish() {
    Forget();
    FActive = false;
}

void TInstallJournal::Forget() {
    // Deletes the copies kept for restoring; once they are forgotten, no undo can put them back.
    for (const TEntry& entry : FEntries)
        if (!entry.Kept.empty()) WinDeleteFile(entry.Kept);
    FEntries.clear();
    FSeen.clear();
}

bool TInstallJournal::Noted(TKind kind, int root, const std::string& path, const std::string& name) {
    // Paths and names are compared in upper case, so the same item in a different case counts as
    // noted. The '\0' keeps path and name apart; jkFile, root 0 and "c:\a.txt" give the kind
    // number, " 0 C:\A.TXT" and '\0'.
    const std::string key = std::to_string(kind) + ' ' + std::to_string(root) + ' ' + UpperCase(path) + '\0' + UpperCase(name);
    // Records the key and returns true only when it was there before, so the first call for an
    // item returns false.
    return !FSeen.insert(key).second;
}

void TInstallJournal::NoteFolder(const std::string& folder) {
    if (!FActive) return;
    // Noted from the outside in, so that the undo removes the innermost first.
    const std::vector<std::string> missing = MissingFolders(folder);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (!Noted(jkFolder, 0, *it, "")) FEntries.emplace_back(jkFolder, 0, *it);
}

void TInstallJournal::NoteFile(const std::string& path) {
    // A file is noted only once, so its kept copy holds the content from before the first change
    // in the run.
    if (!FActive || WinDirectoryExists(path) || Noted(jkFile, 0, path, "")) return;
    if (!WinFileExists(path)) {
        // The new file's missing folders are noted before the file, so the undo, which works
        // backwards, deletes the file before its folders.
        NoteFolder(ExtractFileDir(path));
        FEntries.emplace_back(jkFile, 0, path);
        return;
    }
    // The copy keeps the content, the times and the permissions; it lies in the same folder, so
    // that the undo is a rename.
    TEntry entry(jkFile, 0, path);
    entry.Existed = true;
    // A failure leaves no copy behind: a partly written temporary file is deleted.
    if (!MakeRunTempFile(ExtractFileDir(path), entry.Kept) || !WinCopyFile(path, entry.Kept, false)) {
        if (!entry.Kept.empty()) WinDeleteFile(entry.Kept);
        // Removes the key that Noted added (same kind, root 0, upper-case path and an empty name),
        // so a later NoteFile tries again. The exception is thrown before the entry is stored.
        FSeen.erase(std::to_string(jkFile) + " 0 " + UpperCase(path) + '\0');
        throw IEInstall("Cannot keep a copy of %s to restore it if the installation does not complete", {path});
    }
    FEntries.push_back(std::move(entry));
}

void TInstallJournal::NotePendingMove(const std::string& source, const std::string& target) {
    // Pending moves are not checked for duplicates; each call adds its own entry.
    if (FActive) FEntries.emplace_back(jkPendingMove, 0, source, target);
}

void TInstallJournal::NoteMissingKeys(int root, const std::string& key) {
    std::vector<std::string> missing;
    // Walks up from the key while keys are missing. For "A\B\C" where only "A" exists, this
    // collects "A\B\C" and then "A\B"; they are noted outermost first, so the undo deletes "A\B\C"
    // first.
    for (std::string path = RemoveBackslash(key); !path.empty() && !KeyExists(root, path); path = ParentKey(path))
        missing.push_back(path);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (!Noted(jkKey, root, *it, "")) FEntries.emplace_back(jkKey, root, *it);
}

void TInstallJournal::NoteRegistryValue(int root, const std::string& key, const std::string& name) {
    // Only the first note of a value counts, so Value keeps the data from before the first change
    // in the run.
    if (!FActive || Noted(jkValue, root, key, name)) return;
    NoteMissingKeys(root, key);
    TEntry entry(jkValue, root, key, name);
    TKeyHandle handle;
    // Existed is true only when both the key and the value could be read, and Value then holds the
    // data to write back.
    entry.Existed = OpenKey(root, key, platform::RegistryAccess::Read, handle) &&
                    platform::RegistryQueryValue(handle.Key, name, entry.Value) == platform::regOk;
    FEntries.push_back(std::move(entry));
}

void TInstallJournal::NoteRegistryTree(int root, const std::string& key) {
    if (!FActive || Noted(jkTree, root, key, "")) return;
    // The key's own contents are captured in the snapshot, so only its missing parents are noted
    // as keys.
    NoteMissingKeys(root, ParentKey(key));
    TEntry entry(jkTree, root, key);
    // Level by level: a key may be nested deeper than a call stack allows.
    std::vector<std::string> below{""};
    for (size_t i = 0; i < below.size(); ++i) {
        TKeyHandle handle;
        // A key that cannot be opened is skipped. If the top key is missing, Existed stays false
        // and the snapshot stays empty.
        if (!OpenKey(root, key + below[i], platform::RegistryAccess::Read, handle)) continue;
        entry.Existed = true;
        entry.Tree.push_back({below[i], ValuesOf(handle.Key)});
        std::vector<std::string> names;
        platform::RegistryKeyNames(handle.Key, names);
        for (const std::string& name : names) below.push_back(below[i] + "\\" + name);
    }
    FEntries.push_back(std::move(entry));
}

void TInstallJournal::NoteActiveXRegistration(const std::string& path, TActiveXKind kind) {
    if (!FActive) return;
    // ActiveX registrations are not checked for duplicates.
    TEntry entry(jkActiveX, 0, path);
    entry.ActiveX = kind;
    FEntries.push_back(std::move(entry));
}

bool TInstallJournal::UndoEntry(const TEntry& entry) {
    switch (entry.Kind) {
        case jkFolder:
            // A folder that is already gone counts as undone.
            return !WinDirectoryExists(entry.Path) || WinRemoveDir(entry.Path);
        case jkFile:
            // The run may have made it read-only (its install attributes).
            if (WinFileExists(entry.Path)) WinSetFileAttributes(entry.Path, WinAttrNormal);
            // A file that existed before is put back by moving its kept copy over it, which is a
            // rename within the same folder.
            if (entry.Existed) return WinMoveFileEx(entry.Kept, entry.Path, WinMoveReplaceExisting);
            return !WinFileExists(entry.Path) || WinDeleteFile(entry.Path);
        case jkKey: {
            {
                TKeyHandle handle;
                if (!OpenKey(entry.Root, entry.Path, platform::RegistryAccess::Read, handle)) return true;
                std::vector<std::string> keys, values;
                platform::RegistryKeyNames(handle.Key, keys);
                platform::RegistryValueNames(handle.Key, values);
                // A key that has gained subkeys or values is left in place, and this counts as a
                // failure.
                if (!keys.empty() || !values.empty()) return false;
            }
            return platform::RegistryDeleteKey(platform::RegistryRootKey(entry.Root), entry.Path) == platform::regOk;
        }
        case jkValue: {
            TKeyHandle handle;
            if (entry.Existed)
                return platform::RegistryCreateKey(platform::RegistryRootKey(entry.Root), entry.Path, handle.Key) ==
                           platform::regOk &&
                       platform::RegistrySetValue(handle.Key, entry.Name, entry.Value) == platform::regOk;
            // The value did not exist before, so it is deleted. A missing key or a missing value
            // both count as undone.
            if (!OpenKey(entry.Root, entry.Path, platform::RegistryAccess::ReadWrite, handle)) return true;
            const long result = platform::RegistryDeleteValue(handle.Key, entry.Name);
            return result == platform::regOk || result == platform::regNotFound;
        }
        case jkTree: {
            // Deletes the whole tree and rebuilds it from the snapshot. restored starts true only
            // when the key is really gone, which is also the whole result when the snapshot is
            // empty.
            DeleteRegistryKeyTree(entry.Root, entry.Path);
            bool restored = !KeyExists(entry.Root, entry.Path);
            for (const TKeySnapshot& key : entry.Tree) {
                TKeyHandle handle;
                if (platform::RegistryCreateKey(platform::RegistryRootKey(entry.Root), entry.Path + key.Path,
                                                handle.Key) != platform::regOk) {
                    restored = false;
                    continue;
                }
                for (const auto& [name, value] : key.Values)
                    restored = platform::RegistrySetValue(handle.Key, name, value) == platform::regOk && restored;
            }
            return restored;
        }
        case jkActiveX:
            // If the file is gone, there is nothing to unregister.
            if (!WinFileExists(entry.Path)) return true;
            if (entry.ActiveX == axLocalServer) {
                // The outcome of a local server's unregistration is not checked.
                RunServerRegistration(entry.Path, "/UNREGSERVER");
                return true;
            }
            if (entry.ActiveX == axInProcessServer) {
                const TDllRegistration result = CallDllRegistration(entry.Path, true);
                // Counts as undone only when the DLL's registration entry point was called and
                // returned 0.
                return result.Outcome == TDllRegistration::Called && result.Result == 0;
            }
            return true;
        case jkPendingMove:
            return RemovePendingOperation(entry.Path, entry.Name);
    }
    return true;
}

std::vector<std::string> TInstallJournal::Undo() {
    std::vector<std::string> lines;
    // Taken out first: Finish would delete the kept copies that the undo puts back.
    std::vector<TEntry> entries;
    // Moves the entries out before Finish clears the list. Finish also marks the journal inactive,
    // so changes made by the undo itself are not noted.
    entries.swap(FEntries);
    Finish();
    const auto move = [](const TEntry& entry) {
        return "the move of " + entry.Path + " to " + entry.Name + " at the next restart";
    };
    // Works from the last entry to the first, so each change is undone after the ones made later.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        bool undone = false;
        try {
            undone = UndoEntry(*it);
        } catch (const std::exception&) {
        }
        if (undone) {
            // Only restored files and withdrawn moves are reported when they succeed; other
            // entries are undone silently.
            if (it->Kind == jkFile && it->Existed) lines.push_back("Restored " + it->Path);
            if (it->Kind == jkPendingMove) lines.push_back("Withdrew " + move(*it));
            continue;
        }
        std::string where;
        if (it->Kind == jkPendingMove)
            where = move(*it);
        else if (it->Kind == jkFolder || it->Kind == jkFile || it->Kind == jkActiveX)
            where = it->Path;
        else
            where = platform::RegistryRootName(it->Root) + it->Path + (it->Kind == jkValue ? " \"" + it->Name + "\"" : "");
        lines.push_back("Could not undo the change of " + where);
        // A copy that could not be put back stays where it is: the earlier content is not lost.
        if (it->Kind == jkFile && it->Existed && WinFileExists(it->Kept))
            lines.back() += " (its earlier content is in " + it->Kept + ")";
    }
    return lines;
}

}  // namespace ostra
