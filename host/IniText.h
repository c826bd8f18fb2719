// The lines of an INI file (Windows profile format), read and edited in place in memory: the
// uninstaller removes the entries an installation added to a section, the database-engine stand-in
// keeps its configuration in the same form, and the editor keeps its settings file so.
//
// Form: a section begins at a line whose trimmed text is "[" name "]" (blanks around the name do
// not count) and runs to the next such line; every line of a section that holds "=" and does not
// begin with ";" is an entry, whose key is the trimmed text before its first "=" and whose value
// the trimmed text after it. Lines before the first section belong to no section.
// Section names and keys match without regard to case (Windows-1252 letters).
//
// Edits keep every other line as it stands, in its place: comments, blank lines, other entries
// and the order of it all. Reading and writing files is the business of the users (they name
// files differently).
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace ostra {

// The lines of one INI file.
class TCustomIniText {
public:
    std::vector<std::string>& Lines() { return FLines; }
    const std::vector<std::string>& Lines() const { return FLines; }

    // Removes from every section named section the entries whose key equals one of keys; a
    // section left without entries goes as a whole (its header, comments and blank lines). True
    // when anything changed.
    bool RemoveKeys(const std::string& section, const std::vector<std::string>& keys);
    // Removes every section named section with all its lines; true when there was one.
    bool EraseSection(const std::string& section);
    // The entries (key, value) of every section named section, in file order.
    std::vector<std::pair<std::string, std::string>> SectionEntries(const std::string& section) const;
    // Appends a section named section with the entries (key, value) in order at the end.
    void AppendSection(const std::string& section, const std::vector<std::pair<std::string, std::string>>& entries);

    // The key of an entry line; false for a line that is no entry.
    static bool EntryKey(const std::string& line, std::string& key);
    // The name of a section header line; false for a line that is no header.
    static bool SectionName(const std::string& line, std::string& name);

protected:
    std::vector<std::string> FLines;

private:
    // The end (one past the last line) of the section whose header is at header.
    size_t SectionEnd(size_t header) const;
};

}  // namespace ostra
