// Where the uninstaller may remove anything, and the removal itself. An uninstall record is
// registry text that anyone with access to the registry can change, so every path it names (and
// the database engine's configuration file named beside it) is checked before the removal touches
// it, loads it as a server or starts it:
//   - it must be a full path on a drive ("X:\..." or "X:/..."), without a ".." name: the install
//     records each file as its destination folder and name, so a path that climbs out of the
//     folder it names is not one the install wrote;
//   - its drive must lie inside the machine folder (A: to Y:, platform/Machine.h); Z:, which
//     shows the host's own file system to the machine's programs, counts only when the user
//     allows removals there by setting OSTRA_UNINSTALL_HOST_DRIVE to "1";
//   - no name on the way to it, from the drive's folder itself down to its own name, may be a
//     symbolic link: a link would lead the removal out of the folders the install made, so
//     neither the link's target nor anything in the target's folder is ever removed (and the link
//     stays).
// A path that fails is skipped, and the reason goes to the uninstaller's log (Uninstaller.h).
//
// The removal does not trust the check to hold until it acts, as a folder can be swapped for a
// link in between: RemoveFileInArea and RemoveFolderInArea open the folders on the way one by one
// as handles, from the machine folder through the drive's folder down, each without following a
// link (openat with O_NOFOLLOW | O_DIRECTORY), and delete the last name in the last of them
// without following a link either (DeleteFileAt, unlinkat). So the way is checked by the very
// handles the deletion goes through, and a link met there, whenever it was put there, stops it.
#pragma once
#include <string>

namespace ostra {

// Why a recorded Windows-form path must be left alone (see above); "" when it may be removed.
std::string RemovalRefusal(const std::string& Path);

// Deletes the file at a recorded path through folder handles (see above), by the rules of
// platform/File.h's DeleteFile (a file in use or read-only stays). True when deleted. False
// otherwise: with the reason in Refusal when the path fails the checks or a link stands on the
// way (then nothing is touched), else with Refusal empty and the last error set.
bool RemoveFileInArea(const std::string& Path, std::string& Refusal);
// Removes the empty folder at a recorded path in the same way (a folder that is not empty stays,
// last error ENOTEMPTY).
bool RemoveFolderInArea(const std::string& Path, std::string& Refusal);

}  // namespace ostra
