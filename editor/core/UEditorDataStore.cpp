// The settings file and the recent-files list.
#include "editor/core/UEditorDataStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <unistd.h>

#include "host/AnsiCodec.h"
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
    // Only a regular file is read: a link is not followed and a FIFO or device is not opened for
    // long (the open does not wait for a writer), so neither redirects nor holds the start.
    platform::File file;
    if (!file.Open(FFileName, platform::FileAccess::Read, platform::FileShare::DenyNone,
                   platform::FileCreate::OpenExisting, platform::FileLinks::Refuse))
        return;
    const int64_t size = file.Size();
    if (size <= 0) return;
    std::string text(static_cast<size_t>(size), '\0');
    const int64_t read = file.Read(0, text.data(), size);
    if (read <= 0) return;
    text.resize(static_cast<size_t>(read));
    TStringList lines;
    lines.SetText(text);
    for (int i = 0; i < lines.Count(); ++i) FIniFile.Lines().push_back(lines.Strings(i));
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
    // failure at any step leaves the old file whole. It is made new, through no link: whatever
    // lies under its name (a file left by a save that failed, or a link or FIFO planted there) is
    // removed as a name, never opened, and the creation tried once more.
    const std::string temporary = FFileName + ".$$$";
    platform::File file;
    auto create = [&] {
        return file.Open(temporary, platform::FileAccess::Write, platform::FileShare::Exclusive,
                         platform::FileCreate::CreateNew, platform::FileLinks::Refuse);
    };
    bool created = create();
    if (!created && ::unlink(temporary.c_str()) == 0) created = create();
    bool written = created &&
                   file.Write(0, text.data(), static_cast<int64_t>(text.size())) == static_cast<int64_t>(text.size()) &&
                   file.Flush();
    int error = platform::GetLastError();
    file.Close();
    if (written && std::rename(temporary.c_str(), FFileName.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        if (created) ::unlink(temporary.c_str());
        throw EFCreateError("Cannot create file \"" + FileNameToAnsi(FFileName) + "\". " + platform::SysErrorMessage(error));
    }
}

}  // namespace ostra
