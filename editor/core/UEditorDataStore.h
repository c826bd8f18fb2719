// The editor's settings file and its recent-files list.
//
// The settings file "ostred.ini" lies in the program's folder. Its one section RECENTFILES holds
// one entry per recent database, in list order, newest first:
//   key    "<position from 0>.<open flags in decimal>"   (0.4, 1.0, 2.2)
//   value  the database file's full path
// Open flags: 4 opened exclusive, 2 opened read-only, 0 opened shared and writable.
//
// The list keeps at most ten entries after an addition (a loaded list is not cut); the File menu
// shows the first five. Paths are compared exactly: on Linux two names that differ only in case
// are two files.
//
// The file is read when the store is made and written only by SaveRecentFiles, which the main
// window calls when it closes and whose errors it reports there; the store's destructor writes
// nothing, so an unwritable folder never raises out of a destructor. The program folder may be
// shared, so neither name is trusted: only a regular file is read (a link or a FIFO there reads
// as no file), and the new file is created exclusively without following a link.
#pragma once
#include <string>
#include <vector>

#include "host/IniText.h"

namespace ostra {

// The file name of the settings file in the program's folder.
inline constexpr const char* COstraEdIni = "ostred.ini";
// The most entries the recent-files list keeps after an addition.
inline constexpr int CMaxRecentFiles = 10;
// The most entries the File menu shows.
inline constexpr int CRecentMenuItems = 5;
// Open flags of a recent entry.
inline constexpr int CRecentExclusive = 4;
inline constexpr int CRecentReadOnly = 2;

// One entry of the recent-files list: a full path in Windows-1252 and the flags it was opened with.
struct TRecentFile {
    std::string Path;
    int Flags = 0;
    bool operator==(const TRecentFile&) const = default;
};
using TRecentFiles = std::vector<TRecentFile>;

// The flags of a database opened so: 4 when exclusive, plus 2 when read-only.
int RecentFileFlags(bool Exclusive, bool ReadOnly);
// Moves Path to the top of List (the last entry equal to it, compared exactly) or inserts it
// there, gives it Flags, and drops entries beyond the tenth.
void AddToRecentList(TRecentFiles& List, const std::string& Path, int Flags);
// How many File-menu items show entries of a list of Count entries (0..5).
int RecentMenuItemCount(int Count);

// The settings file: TDataStore.
class TDataStore {
public:
    // Reads the settings file at FileName (a native path); a missing or unreadable file is empty.
    explicit TDataStore(std::string FileName);

    const std::string& FileName() const { return FFileName; }
    // Reads the file again (OpenIniFile); a missing or unreadable file, or a name that is no
    // regular file, is empty; nothing raises or waits.
    void OpenIniFile();
    // Appends the file's entries to List: an entry with an empty path is left out; flags are the
    // number after the key's first ".", 0 when there is none or it is no number.
    void LoadRecentFiles(TRecentFiles& List) const;
    // Replaces the file's RECENTFILES section by List and writes the file through a new file
    // "<settings file>.$$$" beside it renamed over it (a failed write leaves the old file whole).
    // The new file is made with O_CREAT|O_EXCL|O_NOFOLLOW; whatever lies under its name is
    // removed as a name first. Raises EFCreateError "Cannot create file "<settings file>".
    // <reason>" when the file cannot be written.
    void SaveRecentFiles(const TRecentFiles& List);

private:
    std::string FFileName;
    TCustomIniText FIniFile;
};

}  // namespace ostra
