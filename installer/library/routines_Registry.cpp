// TfrnmRegistry and the one-call registry routines.
#include "installer/library/routines_Registry.h"

#include <vector>

#include "host/StringList.h"
#include "host/SysUtils.h"
#include "installer/library/routines_API.h"
#include "installer/library/routines_Exceptions.h"

namespace ostra {

using namespace platform;

namespace {

// The leading backslash makes the path absolute for TfrnmRegistry.
constexpr const char* RunOnceKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Deletes the key at path below parent after every key below it.
bool DeleteTree(HKEY parent, const std::string& path) {
    // A key that cannot be opened keeps its subkeys unvisited, but its own deletion is still
    // attempted. The results of the nested deletions are ignored; only the last one counts.
    HKEY key = 0;
    if (RegistryOpenKey(parent, path, RegistryAccess::ReadWrite, key) == regOk) {
        std::vector<std::string> names;
        RegistryKeyNames(key, names);
        for (const std::string& name : names) DeleteTree(key, name);
        RegistryCloseKey(key);
    }
    return RegistryDeleteKey(parent, path) == regOk;
}

}  // namespace

// An empty path counts as relative.
bool TfrnmRegistry::IsRelative(const std::string& path) const { return path.empty() || path[0] != '\\'; }

// Strips one leading backslash and passes GetBaseKey whether the path was relative.
HKEY TfrnmRegistry::Base(const std::string& path, std::string& below) const {
    bool relative = IsRelative(path);
    below = relative ? path : path.substr(1);
    return GetBaseKey(relative);
}

// It creates only when asked and below is not empty, so "" opens the base itself. On success a
// relative path extends the current path: with "Software\X" open, "Sub" becomes "Software\X\Sub".
// On failure the current key is kept.
bool TfrnmRegistry::OpenKey(const std::string& path, bool canCreate) {
    std::string below;
    HKEY base = Base(path, below);
    HKEY key = 0;
    long result = canCreate && !below.empty() ? RegistryCreateKey(base, below, key)
                                              : RegistryOpenKey(base, below, RegistryAccess::ReadWrite, key);
    if (result != regOk) return false;
    if (IsRelative(path) && CurrentKey() != 0) below = CurrentPath() + "\\" + below;
    ChangeKey(key, below);
    return true;
}

// Opens read-only and closes at once, leaving the current key untouched.
bool TfrnmRegistry::KeyExists(const std::string& path) const {
    std::string below;
    HKEY base = Base(path, below);
    HKEY key = 0;
    if (RegistryOpenKey(base, below, RegistryAccess::Read, key) != regOk) return false;
    RegistryCloseKey(key);
    return true;
}

// Deletes the whole subtree through DeleteTree.
bool TfrnmRegistry::DeleteKey(const std::string& path) {
    std::string below;
    HKEY base = Base(path, below);
    return DeleteTree(base, below);
}

HKEY RootKeyOfIndex(int index) { return RegistryRootKey(index); }

// An index without a root key leaves the registry's root as it was.
void SetRegistryRootByIndex(TRegistry& registry, int index) {
    if (HKEY root = RegistryRootKey(index)) registry.SetRootKey(root);
}

// A root key without an index gives defaultIndex.
int HKeyToRootIndex(HKEY root, int defaultIndex) {
    int index = RegistryRootIndex(root);
    return index >= 0 ? index : defaultIndex;
}

namespace {

// Opens the key (creating it) and writes one value with write; raises EIRCannotWriteValue with
// message when that fails.
template <class Write>
void WriteValue(int rootIndex, const std::string& key, const std::string& message, Write write) {
    // Registry errors from opening or from write are raised again as EIRCannotWriteValue carrying
    // message; other exceptions pass through unchanged.
    TfrnmRegistry registry;
    SetRegistryRootByIndex(registry, rootIndex);
    try {
        if (!registry.OpenKey(key, true)) throw ERegistryException(message);
        write(registry);
    } catch (const ERegistryException&) {
        throw EIRCannotWriteValue(message);
    }
}

// Reads one value with read when the key exists, opens and holds it; otherwise, or when the read
// fails, the default.
template <class T, class Read>
T ReadValue(int rootIndex, const std::string& key, const std::string& name, const T& defaultValue, Read read) {
    // A missing key or value, or a registry error, yields defaultValue.
    TfrnmRegistry registry;
    SetRegistryRootByIndex(registry, rootIndex);
    try {
        if (registry.KeyExists(key) && registry.OpenKey(key, false) && registry.ValueExists(name)) return read(registry);
    } catch (const ERegistryException&) {
    }
    return defaultValue;
}

}  // namespace

void WriteRegistryString(int rootIndex, const std::string& key, const std::string& name, const std::string& value) {
    // The message names the key, the value name and the value.
    WriteValue(rootIndex, key, Format("Cannot install into registry. Key: %s Ident: %s Value %s", {key, name, value}),
               [&](TfrnmRegistry& r) { r.WriteString(name, value); });
}

void WriteRegistryInteger(int rootIndex, const std::string& key, const std::string& name, int32_t value) {
    // Here the message is the key alone.
    WriteValue(rootIndex, key, key, [&](TfrnmRegistry& r) { r.WriteInteger(name, value); });
}

std::string ReadRegistryString(int rootIndex, const std::string& key, const std::string& name,
                               const std::string& defaultValue) {
    return ReadValue(rootIndex, key, name, defaultValue, [&](TfrnmRegistry& r) { return r.ReadString(name); });
}

int32_t ReadRegistryInteger(int rootIndex, const std::string& key, const std::string& name, int32_t defaultValue) {
    return ReadValue(rootIndex, key, name, defaultValue, [&](TfrnmRegistry& r) { return r.ReadInteger(name); });
}

void DeleteRegistryKeyTree(int rootIndex, const std::string& key) {
    // The tree is listed level by level into a list of its own (a key may be nested deeper than
    // any call stack allows), then deleted from the end of the list, so every key goes after
    // all of its subkeys. A key that cannot be opened keeps its own subkeys, and so its parent.
    std::vector<std::string> tree{key};
    // The tree grows while it is read, which rules out iterators that push_back would invalidate.
    // A root key that cannot be opened stops everything before any deletion. Key "A" holding
    // "A\B", which holds "A\B\C", lists A, A\B and A\B\C.
    for (size_t i = 0; i < tree.size(); ++i) {
        TfrnmRegistry registry;
        SetRegistryRootByIndex(registry, rootIndex);
        if (!registry.OpenKey(tree[i], false)) {
            if (i == 0) return;
            continue;
        }
        TStringList names;
        registry.GetKeyNames(names);
        registry.CloseKey();
        // Each child path is built from the parent's full path, so DeleteKey later needs no open
        // key.
        for (int n = 0; n < names.Count(); ++n) tree.push_back(tree[i] + "\\" + names.Strings(n));
    }
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        TfrnmRegistry registry;
        SetRegistryRootByIndex(registry, rootIndex);
        // Working from the end deletes C, then B, then A. By the time each key is reached its
        // subkeys are already gone, so DeleteTree finds nothing below it.
        registry.DeleteKey(*it);
    }
}

// Writes to the current user on the NT family and to the local machine otherwise. Returns false
// when the key cannot be opened or created, or when the write fails.
bool WriteRunOnceEntry(const std::string& name, const std::string& command, bool unique) {
    TfrnmRegistry registry;
    registry.SetRootKey(NTFamily.Contains(GetWindowsVersionCode()) ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(RunOnceKey, true)) return false;
    std::string valueName = name;
    // With "Setup" and "Setup1" taken, the loop settles on "Setup2". The suffix always goes on the
    // bare name.
    for (int n = 1; unique && registry.ValueExists(valueName); ++n) valueName = name + std::to_string(n);
    registry.SetLazyWrite(false);
    try {
        registry.WriteString(valueName, command);
    } catch (const ERegistryException&) {
        return false;
    }
    registry.CloseKey();
    return true;
}

// A missing key leaves nothing to do.
void DeleteRegistryValue(int rootIndex, const std::string& key, const std::string& name) {
    TfrnmRegistry registry;
    SetRegistryRootByIndex(registry, rootIndex);
    if (registry.KeyExists(key) && registry.OpenKey(key, false)) registry.DeleteValue(name);
}

void GetRegistrySubKeyNames(int rootIndex, const std::string& key, TStrings& list) {
    // Cleared first, so a missing key leaves the list empty.
    list.Clear();
    TfrnmRegistry registry;
    SetRegistryRootByIndex(registry, rootIndex);
    if (registry.KeyExists(key) && registry.OpenKey(key, false)) registry.GetKeyNames(list);
}

}  // namespace ostra
