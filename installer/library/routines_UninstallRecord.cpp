// The uninstall record's writer and reader, and the shared-file use counts.
#include "installer/library/routines_UninstallRecord.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "host/Collation.h"
#include "host/StringList.h"
#include "host/SysUtils.h"
#include "installer/library/routines_API.h"
#include "installer/library/routines_Exceptions.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_Strings.h"
#include "installer/library/WinFileStream.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/WinMachine.h"
#include "platform/Registry.h"

namespace ostra {

namespace {


// The number the next entry of a numbered list gets; raises EConvertError for an "Entries" text
// that is not a number.
int NextNumber(const std::string& subkey) { return StrToInt(ReadRegistryString(LocalMachineIndex, subkey, "Entries", "0")) + 1; }

// The names of a key's subkeys under HKEY_LOCAL_MACHINE, copied out of the framework's string
// list; none when the key is missing or cannot be opened.
std::vector<std::string> SubkeyNames(const std::string& key) {
    TStringList names;
    GetRegistrySubKeyNames(LocalMachineIndex, key, names);
    std::vector<std::string> out;
    for (int i = 0; i < names.Count(); ++i) out.push_back(names.Strings(i));
    return out;
}

// The names of a key's values, in enumeration order (none when the key is missing).
std::vector<std::string> ValueNames(const std::string& key) {
    // No key is open yet, so a relative path is opened from the HKEY_LOCAL_MACHINE root, and
    // opening never creates the key here.
    TfrnmRegistry registry;
    registry.SetRootKey(platform::HKEY_LOCAL_MACHINE);
    TStringList names;
    if (registry.OpenKey(key, false)) registry.GetValueNames(names);
    std::vector<std::string> out;
    for (int i = 0; i < names.Count(); ++i) out.push_back(names.Strings(i));
    return out;
}

// The names and texts of a key's string values, in enumeration order, read in one call; the
// counter "Entries" of a numbered list is left out (countedList).
std::vector<std::pair<std::string, std::string>> ListedValues(const std::string& key, bool countedList) {
    std::vector<std::pair<std::string, std::string>> values;
    EnsureMachinePrepared();
    platform::HKEY handle = 0;
    if (platform::RegistryOpenKey(platform::HKEY_LOCAL_MACHINE, key, platform::RegistryAccess::Read, handle) !=
        platform::regOk)
        return values;
    // All values come back in one call, so the key can be closed before the filtering below.
    std::vector<std::pair<std::string, platform::RegistryValue>> all;
    platform::RegistryValues(handle, all);
    platform::RegistryCloseKey(handle);
    // Values that are not strings are skipped; with countedList the counter is dropped whatever
    // its case, since SameText ignores case.
    for (const auto& [name, value] : all)
        if (value.Type == platform::regString && !(countedList && SameText(name, "Entries")))
            values.emplace_back(name, value.Data);
    return values;
}

// Whether a key under HKEY_LOCAL_MACHINE can be opened for reading, with a fresh registry object
// for each call.
bool KeyExists(const std::string& key) {
    TfrnmRegistry registry;
    registry.SetRootKey(platform::HKEY_LOCAL_MACHINE);
    return registry.KeyExists(key);
}

// The subkeys that hold the record's files: "Files", then "Files1", "Files2" ... while the next
// one exists.
std::vector<std::string> FileSubkeys(const std::string& recordKey) {
    // "Files" is always in the result, even when missing (ListedTexts then gives nothing). The
    // scan stops at the first gap: with Files, Files1 and Files3 present, Files3 is never visited.
    std::vector<std::string> subkeys{recordKey + "\\Files"};
    for (int k = 1; KeyExists(recordKey + "\\Files" + std::to_string(k)); ++k)
        subkeys.push_back(recordKey + "\\Files" + std::to_string(k));
    return subkeys;
}

// The texts of a numbered list's entries, in enumeration order.
std::vector<std::string> ListedTexts(const std::string& subkey) {
    std::vector<std::string> texts;
    for (const auto& [name, text] : ListedValues(subkey, true)) texts.push_back(text);
    return texts;
}

// A case-insensitive match, so "C:\App\A.DLL" counts as a listing of "c:\app\a.dll".
bool Contains(const std::vector<std::string>& texts, const std::string& text) {
    for (const std::string& listed : texts)
        if (AnsiSameText(listed, text)) return true;
    return false;
}

// A key path without the backslashes at its ends, for comparing recorded keys.
std::string BareKey(const std::string& key) {
    // For "\Software\X\", first is 1 and last is 10, giving "Software\X". A key made only of
    // backslashes, or an empty one, gives "".
    size_t first = key.find_first_not_of('\\'), last = key.find_last_not_of('\\');
    return first == std::string::npos ? "" : key.substr(first, last - first + 1);
}

// Adds an entry to a numbered list ("Folders", "ActiveX"): "Entries" plus one, the value, then
// "Entries".
void AddNumbered(const std::string& subkey, const std::string& prefix, const std::string& text) {
    // The counter is written after the entry, so a failed entry write raises before "Entries"
    // changes. For example, "Entries" = "3" writes prefix + "4", then "Entries" = "4".
    int n = NextNumber(subkey);
    WriteRegistryString(LocalMachineIndex, subkey, prefix + std::to_string(n), text);
    WriteRegistryString(LocalMachineIndex, subkey, "Entries", std::to_string(n));
}

// A "DataFiles" entry's text and back: "<size>;<date in whole seconds>;<path>" (the path last, as
// it may hold the separator); false for a text that is not one.
std::string DataFileText(const std::string& path, int64_t size, TDateTime date) {
    // The date in days times SecsPerDay, rounded: a date of 1.5 gives 129600. With size 1024 and
    // path "C:\a;b" the text is "1024;129600;C:\a;b".
    return std::to_string(size) + ";" + std::to_string(std::llround(date * SecsPerDay)) + ";" + path;
}
bool ParseDataFileText(const std::string& text, TUninstallRecord::DataFile& file) {
    // Only the first two semicolons split the text, so everything after the second is the path. In
    // "1024;129600;C:\a;b", first is 4 and second is 11, and the path is "C:\a;b".
    const size_t first = text.find(';');
    const size_t second = first == std::string::npos ? first : text.find(';', first + 1);
    int64_t size = 0, seconds = 0;
    // Rejected are texts with fewer than two semicolons, a size or seconds field that is not a
    // 64-bit number, and an empty path.
    if (second == std::string::npos || !TryStrToInt64(text.substr(0, first), size) ||
        !TryStrToInt64(text.substr(first + 1, second - first - 1), seconds) || second + 1 == text.size())
        return false;
    // Seconds are turned back into days, so a date read here is exact only to the whole second.
    file = {text.substr(second + 1), size, static_cast<TDateTime>(seconds) / SecsPerDay};
    return true;
}

// Subkey is filled before any read, so a caller can still tell which entry could not be read.
// Valid stays false when the key does not open or reading "Key" or "Root" raises.
TUninstallRecord::RegistryKey ReadRegistryKeyEntry(const std::string& subkey) {
    TUninstallRecord::RegistryKey entry;
    entry.Subkey = subkey;
    TfrnmRegistry registry;
    registry.SetRootKey(platform::HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(subkey, false)) return entry;
    try {
        entry.Key = registry.ReadString("Key");
        entry.Root = registry.ReadInteger("Root");
        // An out-of-range Root still keeps Key and Root filled in, but marks the entry invalid.
        entry.Valid = entry.Root >= 0 && entry.Root <= 5;
    } catch (const ERegistryException&) {
        return entry;
    }
    // Every value of "Entries" is an entry of the component (one named "Entries" too).
    entry.ValueNames = ValueNames(subkey + "\\Entries");
    return entry;
}

// The top values with their names, in the order they are written (Values is TUninstallTopValues,
// const or not).
template <class Values>
auto TopValueFields(Values& v) {
    using Field = decltype(&v.DisplayName);
    return std::vector<std::pair<const char*, Field>>{
        {"DisplayName", &v.DisplayName},   {"UninstallString", &v.UninstallString}, {"Comments", &v.Comments},
        {"Contact", &v.Contact},           {"DisplayIcon", &v.DisplayIcon},         {"DisplayVersion", &v.DisplayVersion},
        {"HelpLink", &v.HelpLink},         {"HelpTelephone", &v.HelpTelephone},     {"Publisher", &v.Publisher},
        {"ProductID", &v.ProductID},       {"Readme", &v.Readme},                   {"URLInfoAbout", &v.URLInfoAbout},
        {"URLUpdateInfo", &v.URLUpdateInfo}, {"RegCompany", &v.RegCompany},         {"RegOwner", &v.RegOwner},
    };
}

}  // namespace

std::string UninstallRecordKey(const std::string& productName) { return UninstallKeyPrefix + productName; }

std::string MakeUninstallString(const std::string& uninstallerPath, const std::string& productName) {
    // Only the product name is trimmed; the uninstaller's path goes in as given.
    return uninstallerPath + " " + Trim(productName);
}

void WriteUninstallTopValues(const std::string& recordKey, const TUninstallTopValues& values) {
    // Empty texts are skipped, so a value an earlier installation wrote into the same record stays
    // as it was.
    for (const auto& [name, text] : TopValueFields(values))
        if (!text->empty()) WriteRegistryString(LocalMachineIndex, recordKey, name, *text);
}

TActiveXKind ActiveXKindOf(const std::string& fileName) {
    // The last dot or backslash. When it is a backslash the name has no extension: "C:\dir.d\file"
    // gives "", while "lib\x.tlb" gives ".TLB". Every other extension, and none at all, means an
    // in-process server.
    size_t dot = fileName.find_last_of(".\\");
    std::string ext = dot == std::string::npos || fileName[dot] != '.' ? "" : UpperCase(fileName.substr(dot));
    return ext == ".EXE" ? axLocalServer : ext == ".TLB" ? axTypeLibrary : axInProcessServer;
}

void AddUninstallFile(const std::string& recordKey, const std::string& fullPath) {
    // The check covers all existing file subkeys before anything is written, so a path listed in
    // Files1 is not added to Files again.
    for (const std::string& subkey : FileSubkeys(recordKey))
        if (Contains(ListedTexts(subkey), fullPath)) return;
    std::exception_ptr last;
    for (int k = 0; k < FilesSubkeyLimit; ++k) {
        // k = 0 names "Files" itself; k = 3 names "Files3".
        std::string subkey = recordKey + "\\Files" + (k ? std::to_string(k) : "");
        int n = 0;
        try {
            // A counter that is not a number (EConvertError), or an entry that cannot be written,
            // sends the entry on to the next subkey.
            n = NextNumber(subkey);
            WriteRegistryString(LocalMachineIndex, subkey, "File" + std::to_string(n), fullPath);
        } catch (const EConvertError&) {
            last = std::current_exception();
            continue;
        } catch (const EIRCannotWriteValue&) {
            last = std::current_exception();
            continue;
        }
        // This write lies outside the try, so its failure propagates instead of moving on.
        WriteRegistryString(LocalMachineIndex, subkey, "Entries", std::to_string(n));
        return;
    }
    // Reached only after all FilesSubkeyLimit subkeys failed, so last always holds the final
    // subkey's failure.
    std::rethrow_exception(last);
}

bool UninstallRecordListsFile(const std::string& recordKey, const std::string& fullPath) {
    for (const std::string& subkey : FileSubkeys(recordKey))
        if (Contains(ListedTexts(subkey), fullPath)) return true;
    // ActiveX entries are compared by their path field alone, ignoring the kind after the
    // semicolon.
    for (const std::string& text : ListedTexts(recordKey + "\\ActiveX"))
        if (AnsiSameText(GetDelimitedField(text, 1, ';'), fullPath)) return true;
    return false;
}

void AddUninstallActiveX(const std::string& recordKey, const std::string& fullPath, TActiveXKind kind) {
    const std::string subkey = recordKey + "\\ActiveX";
    for (const auto& [name, listed] : ListedValues(subkey, true)) {
        const std::string path = GetDelimitedField(listed, 1, ';');
        if (!AnsiSameText(path, fullPath)) continue;
        // The entry is rewritten only when the kind text differs. It keeps its value name and its
        // path as first listed; the kind is written as the enum's number, for example "2" for a
        // type library.
        if (GetDelimitedField(listed, 2, ';') != std::to_string(kind))
            WriteRegistryString(LocalMachineIndex, subkey, name, path + ";" + std::to_string(kind));
        return;
    }
    AddNumbered(subkey, "File", fullPath + ";" + std::to_string(kind));
}

void AddUninstallRegistryKey(const std::string& recordKey, const std::string& keyPath, int rootIndex,
                             const std::vector<TUninstallRegistryValue>& values) {
    std::string list = recordKey + "\\RegistryKeys";
    for (const std::string& name : SubkeyNames(list)) {
        const TUninstallRecord::RegistryKey listed = ReadRegistryKeyEntry(list + "\\" + name);
        // Invalid entries never match. Keys are compared without their end backslashes and without
        // regard to case, so "\Software\A" matches "Software\a\" under the same root.
        if (!listed.Valid || listed.Root != rootIndex || !AnsiSameText(BareKey(listed.Key), BareKey(keyPath))) continue;
        for (const TUninstallRegistryValue& v : values)
            WriteRegistryString(LocalMachineIndex, listed.Subkey + "\\Entries", v.Ident, v.Text);
        return;
    }
    // Here "Entries" is written before the entry subkey, which is named "RegistryKey<n>".
    int n = NextNumber(list);
    WriteRegistryString(LocalMachineIndex, list, "Entries", std::to_string(n));
    std::string subkey = list + "\\RegistryKey" + std::to_string(n);
    WriteRegistryString(LocalMachineIndex, subkey, "Key", keyPath);
    WriteRegistryInteger(LocalMachineIndex, subkey, "Root", rootIndex);
    // With no values, no "Entries" subkey is created under the new entry.
    for (const TUninstallRegistryValue& v : values) WriteRegistryString(LocalMachineIndex, subkey + "\\Entries", v.Ident, v.Text);
}

std::vector<std::string> MissingRegistryKeys(int rootIndex, const std::string& keyPath) {
    std::vector<std::string> missing;
    std::string path;
    // Empty pieces from doubled or leading backslashes are skipped. Every prefix is built as an
    // absolute path from the root, "\A", then "\A\B", and the loop ends once start passes the
    // size.
    for (size_t start = 0; start <= keyPath.size();) {
        size_t end = std::min(keyPath.find('\\', start), keyPath.size());
        if (end > start) {
            path += "\\" + keyPath.substr(start, end - start);
            TfrnmRegistry registry;
            SetRegistryRootByIndex(registry, rootIndex);
            // After the first missing prefix, all deeper ones are added without checking. For
            // "Software\A\B" with only Software present, the result is "\Software\A",
            // "\Software\A\B".
            if (!missing.empty() || !registry.KeyExists(path)) missing.push_back(path);
        }
        start = end + 1;
    }
    return missing;
}

void AddUninstallCreatedKeys(const std::string& recordKey, int rootIndex, const std::vector<std::string>& keys) {
    // Each key gets its own entry; one listed already under the same root is left as it is.
    for (const std::string& key : keys) AddUninstallRegistryKey(recordKey, key, rootIndex, {});
}

void AddUninstallFolder(const std::string& recordKey, const std::string& folder) {
    const std::string subkey = recordKey + "\\Folders";
    if (!Contains(ListedTexts(subkey), folder)) AddNumbered(subkey, "Folder", folder);
}

void AddUninstallDataFile(const std::string& recordKey, const std::string& fullPath, int64_t size, TDateTime date) {
    const std::string subkey = recordKey + "\\DataFiles";
    for (const auto& [name, text] : ListedValues(subkey, true)) {
        TUninstallRecord::DataFile listed;
        // Entries that do not parse are skipped, so a malformed entry for the same path leads to a
        // new entry being added.
        if (!ParseDataFileText(text, listed) || !AnsiSameText(listed.Path, fullPath)) continue;
        WriteRegistryString(LocalMachineIndex, subkey, name, DataFileText(fullPath, size, date));
        return;
    }
    AddNumbered(subkey, "File", DataFileText(fullPath, size, date));
}

bool IsFileAsInstalled(const std::string& path, int64_t size, TDateTime date) {
    TWinFileStream in;
    // DenyNone lets a file that is open elsewhere still be sized. The stream is closed before the
    // stamp is read.
    if (!in.Open(path, platform::FileAccess::Read, platform::FileShare::DenyNone, platform::FileCreate::OpenExisting))
        return false;
    const int64_t length = in.Size();
    in.Close();
    TDateTime written = 0;
    // The difference must stay below 2 seconds: recorded 10:00:00, written 10:00:01 matches;
    // 10:00:02 does not. A stamp that cannot be read gives false.
    return length == size && WinGetLastWriteTime(path, written) && std::abs(written - date) < 2.0 / SecsPerDay;
}

TUninstallRecord ReadUninstallRecord(const std::string& recordKey) {
    TUninstallRecord record;
    record.Exists = KeyExists(recordKey);
    // A missing record returns Exists false with every part empty.
    if (!record.Exists) return record;
    for (const auto& [name, field] : TopValueFields(record.Top)) *field = ReadRegistryString(LocalMachineIndex, recordKey, name, "");

    for (const std::string& subkey : FileSubkeys(recordKey))
        for (const std::string& path : ListedTexts(subkey)) record.Files.push_back(path);
    // The kind stays the text after the semicolon, unconverted.
    for (const auto& [name, text] : ListedValues(recordKey + "\\ActiveX", true))
        record.ActiveX.push_back({GetDelimitedField(text, 1, ';'), GetDelimitedField(text, 2, ';')});
    for (const std::string& name : SubkeyNames(recordKey + "\\RegistryKeys"))
        record.RegistryKeys.push_back(ReadRegistryKeyEntry(recordKey + "\\RegistryKeys\\" + name));
    for (const std::string& name : SubkeyNames(recordKey + "\\INIFiles")) {
        std::string entry = recordKey + "\\INIFiles\\" + name;
        TUninstallRecord::IniFile ini;
        ini.FilePath = ReadRegistryString(LocalMachineIndex, entry, "FilePath", "");
        for (const std::string& section : SubkeyNames(entry + "\\Entries")) {
            std::vector<std::string> keys;
            // Every value is listed here, since countedList is false; only the names are kept.
            for (const auto& [key, data] : ListedValues(entry + "\\Entries\\" + section, false)) keys.push_back(key);
            ini.Sections.emplace_back(section, keys);
        }
        record.IniFiles.push_back(ini);
    }
    record.Aliases = SubkeyNames(recordKey + "\\Aliases");
    record.HasBde = KeyExists(recordKey + "\\BDE");
    // A missing or non-numeric counter gives 0.
    record.BdeEntries = StrToIntDef(ReadRegistryString(LocalMachineIndex, recordKey + "\\BDE", "Entries", "0"), 0);
    // HasFolders tells a record without "Folders" apart from one whose list is empty.
    record.HasFolders = KeyExists(recordKey + "\\Folders");
    record.Folders = ListedTexts(recordKey + "\\Folders");
    for (const std::string& text : ListedTexts(recordKey + "\\DataFiles"))
        if (TUninstallRecord::DataFile file; ParseDataFileText(text, file)) record.DataFiles.push_back(file);
    return record;
}

bool IncrementSharedCount(const std::string& path) {
    TfrnmRegistry registry;
    registry.SetRootKey(platform::HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(SharedDllsKey, true)) return false;
    std::string shortPath = GetShortPath(path);
    try {
        // ReadInteger raises when the short-path value is missing or not an integer, and so does a
        // failed write there. Either way control falls through to the long path.
        int32_t count = registry.ReadInteger(shortPath);
        registry.WriteInteger(shortPath, count + 1);
        return true;
    } catch (const ERegistryException&) {
    }
    int32_t count = 0;
    try {
        // A missing long-path count starts from 0, so the first increment writes 1. A failed write
        // below raises out of the function.
        count = registry.ReadInteger(path);
    } catch (const ERegistryException&) {
    }
    registry.WriteInteger(path, count + 1);
    return true;
}

bool LookUpSharedCount(const std::string& path, std::string& valueName, int32_t& count) {
    // The short path is tried first, each name with a fresh registry that does not create the key.
    // A value that exists but cannot be read as an integer moves on to the next name.
    for (const std::string& name : {GetShortPath(path), path}) {
        TfrnmRegistry registry;
        registry.SetRootKey(platform::HKEY_LOCAL_MACHINE);
        if (!registry.OpenKey(SharedDllsKey, false) || !registry.ValueExists(name)) continue;
        try {
            count = registry.ReadInteger(name);
            valueName = name;
            return true;
        } catch (const ERegistryException&) {
        }
    }
    return false;
}

}  // namespace ostra
