// File attribute routines, the nearest existing folder, and folders created with note.
#include "installer/library/routines_FileSystem.h"

#include "host/SysUtils.h"
#include "installer/library/WinFileSystem.h"
#include "platform/File.h"
#include "platform/LastError.h"

namespace ostra {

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

void GetFileAttributesSet(const std::string& path, TFrnmFileAttributesSet& attributes) {
    std::string native = WinToNative(path);
    platform::File file;
    if (native.empty() ||
        !file.Open(native, platform::FileAccess::Read, platform::FileShare::Exclusive, platform::FileCreate::OpenExisting))
        return;
    attributes = platform::FileIsReadOnly(native) ? TFrnmFileAttributesSet{ffaReadOnly} : TFrnmFileAttributesSet{};
}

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

std::vector<std::string> ForceFoldersNotingCreated(const std::string& folder) {
    std::vector<std::string> missing;  // the innermost first
    std::string candidate = folder;
    while (candidate.size() > 3 && candidate.back() == '\\') candidate.pop_back();
    const std::string target = candidate;
    while (candidate.size() > 3 && !WinDirectoryExists(candidate)) {
        missing.push_back(candidate);
        size_t cut = candidate.find_last_of('\\');
        if (cut == std::string::npos) break;
        candidate.erase(cut);
    }
    WinForceDirectories(target);
    std::vector<std::string> created;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (WinDirectoryExists(*it)) created.push_back(*it);
    return created;
}

}  // namespace ostra
