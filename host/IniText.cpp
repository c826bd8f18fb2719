// INI file lines read and edited in memory.
#include "host/IniText.h"

#include <algorithm>

#include "host/Collation.h"
#include "host/SysUtils.h"

namespace ostra {

bool TCustomIniText::EntryKey(const std::string& line, std::string& key) {
    // The key is the trimmed text before the first "=". A line whose first non-blank character is
    // ";" is a comment even when it holds "=". For example, "  Path = a=b" gives the key "Path",
    // and "=x" gives an empty key.
    size_t eq = line.find('=');
    std::string trimmed = TrimLeft(line);
    if (eq == std::string::npos || (!trimmed.empty() && trimmed[0] == ';')) return false;
    key = Trim(line.substr(0, eq));
    return true;
}

bool TCustomIniText::SectionName(const std::string& line, std::string& name) {
    std::string trimmed = Trim(line);
    // At least "[]" is needed. "[]" gives an empty name, and "[ Main ]" gives "Main".
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return false;
    name = Trim(trimmed.substr(1, trimmed.size() - 2));
    return true;
}

size_t TCustomIniText::SectionEnd(size_t header) const {
    std::string name;
    size_t end = header + 1;
    while (end < FLines.size() && !SectionName(FLines[end], name)) ++end;
    return end;
}

bool TCustomIniText::RemoveKeys(const std::string& section, const std::vector<std::string>& keys) {
    bool changed = false;
    std::string name, key;
    // The whole file is scanned, so every section with that name is handled, not only the first.
    for (size_t header = 0; header < FLines.size();) {
        if (!SectionName(FLines[header], name) || !AnsiSameText(name, section)) {
            ++header;
            continue;
        }
        size_t end = SectionEnd(header);
        bool entriesLeft = false, removed = false;
        for (size_t i = header + 1; i < end;) {
            bool recorded = EntryKey(FLines[i], key) &&
                            std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return AnsiSameText(k, key); });
            if (recorded) {
                FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(i));
                // The erased line's successor moves into place i, so i stays where it is and the
                // section end moves back by one.
                --end;
                removed = true;
            } else {
                // Only entries count here. A section left with nothing but comments and blank
                // lines is removed whole below.
                entriesLeft = entriesLeft || EntryKey(FLines[i], key);
                ++i;
            }
        }
        changed = changed || removed;
        if (removed && !entriesLeft) {
            // header is not advanced, because the line that followed the removed section now sits
            // at header.
            FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(header), FLines.begin() + static_cast<std::ptrdiff_t>(end));
            continue;
        }
        header = end;
    }
    return changed;
}

bool TCustomIniText::EraseSection(const std::string& section) {
    bool erased = false;
    std::string name;
    for (size_t header = 0; header < FLines.size();) {
        if (SectionName(FLines[header], name) && AnsiSameText(name, section)) {
            // SectionEnd is computed before erasing. header then stays put, since the next line
            // moves into its place.
            FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(header),
                         FLines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
            erased = true;
        } else {
            ++header;
        }
    }
    return erased;
}

std::vector<std::pair<std::string, std::string>> TCustomIniText::SectionEntries(const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> entries;
    std::string name, key;
    for (size_t header = 0; header < FLines.size(); ++header) {
        if (!SectionName(FLines[header], name) || !AnsiSameText(name, section)) continue;
        const size_t end = SectionEnd(header);
        for (size_t i = header + 1; i < end; ++i)
            if (EntryKey(FLines[i], key)) entries.emplace_back(key, Trim(FLines[i].substr(FLines[i].find('=') + 1)));
        // The loop's ++header then lands on end, which is the next header.
        header = end - 1;
    }
    return entries;
}

void TCustomIniText::AppendSection(const std::string& section,
                                   const std::vector<std::pair<std::string, std::string>>& entries) {
    FLines.push_back("[" + section + "]");
    for (const auto& [key, value] : entries) FLines.push_back(key + "=" + value);
}

}  // namespace ostra
