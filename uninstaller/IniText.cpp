// INI files edited in place.
#include "uninstaller/IniText.h"

#include <exception>

#include "host/StringList.h"
#include "installer/library/WinFileSystem.h"

namespace ostra {

// The lines are cleared first, so every false return leaves them empty.
bool TIniText::LoadFromFile(const std::string& path) {
    FLines.clear();
    std::string native = WinToNative(path);
    // An empty native path means the Windows-form path has no place on this host.
    if (native.empty() || !WinFileExists(path)) return false;
    TStringList list;
    try {
        list.LoadFromFile(native);
    } catch (const std::exception&) {
        return false;
    }
    for (int i = 0; i < list.Count(); ++i) FLines.push_back(list.Strings(i));
    return true;
}

bool TIniText::SaveToFile(const std::string& path) const {
    // Writing to a file beside the target and renaming it over the target leaves the old file
    // whole when the write fails.
    const std::string temporary = path + ".$$$";
    std::string native = WinToNative(temporary);
    if (native.empty()) return false;
    TStringList list;
    for (const std::string& line : FLines) list.Add(line);
    try {
        list.SaveToFile(native);
    } catch (const std::exception&) {
        WinDeleteFile(temporary);
        return false;
    }
    // When the rename fails, the temporary file is removed and the old file stays.
    if (WinMoveFileEx(temporary, path, WinMoveReplaceExisting)) return true;
    WinDeleteFile(temporary);
    return false;
}

}  // namespace ostra
