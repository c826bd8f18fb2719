// File routines of the installer library: file attributes as the install file's attribute set,
// the nearest existing folder of a path, creating folders with note of those made, and whether a
// folder can take an installation. Paths are in Windows form (WinFileSystem.h).
#pragma once
#include <string>
#include <vector>

#include "host/Set.h"
#include "installer/library/routines_Exceptions.h"

namespace ostra {

// The attributes an install file gives its installed file.
enum TFrnmFileAttribute { ffaArchive, ffaCompressed, ffaDirectory, ffaHidden, ffaNormal, ffaOffline, ffaReadOnly, ffaSystem, ffaTemporary };
using TFrnmFileAttributesSet = TSet<TFrnmFileAttribute>;

// The file's attributes could not be set.
class IEfcSetAttributes : public IException {
public:
    using IException::IException;
};

// Sets the file's attributes to the Windows attributes of the members (ffaCompressed is not passed
// on). Failure raises IEfcSetAttributes "Cannot set file attributes. Error : %s" with the text of
// the last error.
void SetFileAttributesFromSet(const std::string& path, TFrnmFileAttributesSet attributes);
// Opens the file for reading without sharing; when that works, attributes becomes [ffaReadOnly]
// for a read-only file and empty otherwise; when it fails, attributes is left as it was.
void GetFileAttributesSet(const std::string& path, TFrnmFileAttributesSet& attributes);
// Empty for a blank path; the path itself when it is an existing folder; otherwise the same
// question for the path cut before its last backslash; empty when no backslash is left.
std::string NearestExistingFolder(const std::string& path);
// The folders on the way to folder (itself included) that do not exist, from the inside out
// ("C:\A\B", "C:\A"); never a drive's root.
std::vector<std::string> MissingFolders(const std::string& folder);
// Creates the folder and every missing folder above it (WinForceDirectories); returns the folders
// that were missing and exist now, the outermost first, spelt as the path spells them.
std::vector<std::string> ForceFoldersNotingCreated(const std::string& folder);

// The first symbolic link on the way from the folder `from` (itself included) down to `path`
// (itself included), as a full Windows-form path; "" when there is none, or when path does not lie
// in from or below it.
std::string SymbolicLinkOnTheWay(const std::string& from, const std::string& path);

// Why the folder cannot take an installation, as a message for the user; "" when it can. It must
// be a full path on a drive of the machine (A: to Y:, never the host's Z:), its names plain folder
// names that Windows accepts (no device name such as CON or lpt1.txt, no dot or blank at the end),
// the longest path below it (longestBelow characters after the folder and its backslash, the
// longest installed file's) must stay below the 260 characters Windows allows (the terminating
// zero counted), with no symbolic link and no file on its way (the uninstaller removes nothing
// behind a link), and the nearest of its folders that exists must let this program write: a file
// is made there and removed again. Nothing else is created.
inline constexpr size_t WindowsMaxPath = 260;
std::string InstallFolderProblem(const std::string& folder, size_t longestBelow = 0);

}  // namespace ostra
