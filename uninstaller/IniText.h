// INI files of the uninstaller, read and written at Windows-form paths: the lines and their edits
// are host/IniText.h's. The file is written through a new file beside it that is then renamed
// over it, so a failed write leaves the old file whole.
#pragma once
#include <string>

#include "host/IniText.h"

namespace ostra {

// The lines of one INI file at a Windows-form path.
class TIniText : public TCustomIniText {
public:
    // Reads the file at a Windows-form path (lines split at CR LF, CR or LF); false when it
    // cannot be read, leaving the lines empty.
    bool LoadFromFile(const std::string& path);
    // Writes the lines (each followed by CR LF; no lines give an empty file) to a Windows-form
    // path through "<path>.$$$" renamed over it; false when that fails (the old file stays).
    bool SaveToFile(const std::string& path) const;
};

}  // namespace ostra
