// Where the uninstaller may remove anything. An uninstall record is registry text that anyone
// with access to the registry can change, so every path it names (and the database engine's
// configuration file named beside it) is checked before the removal touches it, loads it as a
// server or starts it:
//   - it must be a full path on a drive ("X:\..." or "X:/..."), without a ".." name: the install
//     records each file as its destination folder and name, so a path that climbs out of the
//     folder it names is not one the install wrote;
//   - its drive must lie inside the machine folder (A: to Y:, platform/Machine.h); Z:, which
//     shows the host's own file system to the machine's programs, counts only when the user
//     allows removals there by setting OSTRA_UNINSTALL_HOST_DRIVE to "1";
//   - no name on the way from the drive's folder to it, itself included, may be a symbolic link:
//     a link would lead the removal out of the folders the install made, so neither the link's
//     target nor anything in the target's folder is ever removed (and the link stays).
// A path that fails is skipped, and the reason goes to the uninstaller's log (Uninstaller.h).
#pragma once
#include <string>

namespace ostra {

// Why a recorded Windows-form path must be left alone (see above); "" when it may be removed.
std::string RemovalRefusal(const std::string& Path);

}  // namespace ostra
