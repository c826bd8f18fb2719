// The settings file and the recent-files list.
#include "editor/core/UEditorDataStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>

#include "host/Exceptions.h"
#include "host/Streams.h"
#include "host/StringList.h"
#include "host/SysUtils.h"
#include "platform/File.h"
#include "platform/LastError.h"

namespace ostra {

namespace {

constexpr const char* CRecentSection = "RECENTFILES";

}  // namespace

int RecentFileFlags(bool Exclusive, bool ReadOnly) { return (Exclusive ? CRecentExclusive : 0) + (ReadOnly ? CRecentReadOnly : 0); }

void AddToRecentList(TRecentFiles& List, const std::string& Path, int Flags) {
    auto found = std::find_if(List.rbegin(), List.rend(), [&](const TRecentFile& entry) { return entry.Path == Path; });
    if (found != List.rend()) {
        auto at = std::prev(found.base());
        std::rotate(List.begin(), at, at + 1);
    } else {
        List.insert(List.begin(), {Path, 0});
    }
    List.front().Flags = Flags;
    if (List.size() > static_cast<size_t>(CMaxRecentFiles)) List.resize(CMaxRecentFiles);
}

int RecentMenuItemCount(int Count) { return std::clamp(Count, 0, CRecentMenuItems); }

TDataStore::TDataStore(std::string FileName) : FFileName(std::move(FileName)) { OpenIniFile(); }

void TDataStore::OpenIniFile() {
    FIniFile.Lines().clear();
    try {
        if (!platform::FileExists(FFileName)) return;
        TStringList lines;
        lines.LoadFromFile(FFileName);
        for (int i = 0; i < lines.Count(); ++i) FIniFile.Lines().push_back(lines.Strings(i));
    } catch (const std::exception&) {
        FIniFile.Lines().clear();
    }
}

void TDataStore::LoadRecentFiles(TRecentFiles& List) const {
    for (const auto& [key, value] : FIniFile.SectionEntries(CRecentSection)) {
        if (value.empty()) continue;
        int flags = 0;
        const size_t dot = key.find('.');
        if (dot != std::string::npos && !TryStrToInt(key.substr(dot + 1), flags)) flags = 0;
        List.push_back({value, flags});
    }
}

void TDataStore::SaveRecentFiles(const TRecentFiles& List) {
    FIniFile.EraseSection(CRecentSection);
    std::vector<std::pair<std::string, std::string>> entries;
    for (size_t i = 0; i < List.size(); ++i)
        entries.emplace_back(IntToStr(static_cast<int64_t>(i)) + "." + IntToStr(List[i].Flags), List[i].Path);
    FIniFile.AppendSection(CRecentSection, entries);

    std::string text;
    for (const std::string& line : FIniFile.Lines()) text += line + "\r\n";
    // The new file is written and flushed beside the old one and then renamed over it, so a
    // failure at any step leaves the old file whole.
    const std::string temporary = FFileName + ".$$$";
    platform::File file;
    bool written = file.Open(temporary, platform::FileAccess::Write, platform::FileShare::Exclusive,
                             platform::FileCreate::CreateAlways) &&
                   file.Write(0, text.data(), static_cast<int64_t>(text.size())) == static_cast<int64_t>(text.size()) &&
                   file.Flush();
    int error = platform::GetLastError();
    file.Close();
    if (written && std::rename(temporary.c_str(), FFileName.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        platform::DeleteFile(temporary);
        throw EFCreateError("Cannot create file \"" + FFileName + "\". " + platform::SysErrorMessage(error));
    }
}

}  // namespace ostra
