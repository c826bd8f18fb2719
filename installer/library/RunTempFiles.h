// The temporary files and folders of an install run, named so that a later run can find those
// that a run which never ended left behind.
//
// An install run writes each file under a temporary name beside its target and renames it when it
// is complete, keeps a copy of each file it replaces until the installation is complete
// (InstallJournal.h), and the loading program unpacks the setup program into a folder of the
// temporary folder that the setup program empties at its end (SelfExtract.h). A run that is
// killed, or a machine that stops, leaves them all. Their names carry the process mark of their
// maker (platform/Process.h):
//   files    "frn<mark>-<n>.tmp" beside the files the run writes
//   folders  "FRN<mark>-<n>" in the machine's temporary folder, made by the loading program
// (<n> a hexadecimal number)
// so that a later run tells them from anyone else's files and knows whether their maker still
// runs. The next setup removes those whose maker has ended from each folder it writes into (the
// install files, the loading program), and so does the uninstaller from the folders of the
// record; a run still working (a second setup started at the same time) keeps its own. A loader's
// folder that a pending restart still needs (a RunOnce entry names it: the completion run starts
// from there) stays too. Names of the earlier form (four or five hexadecimal digits) are left
// alone: nothing tells whether their makers still run.
#pragma once
#include <string>
#include <vector>

namespace ostra {

// Creates a new, empty temporary file of this run in the folder ("frn<mark>-<n>.tmp"); its full
// path goes to path. False (with the last error) when none can be made.
bool MakeRunTempFile(const std::string& folder, std::string& path);

// Creates a new, empty loading-program folder of this run in the folder ("FRN<mark>-<n>"); its
// full path goes to path. False (with the last error) when none can be made.
bool MakeRunTempFolder(const std::string& folder, std::string& path);

// The run temporary files in the folder whose makers have ended, as full paths; none when the
// folder cannot be read.
std::vector<std::string> LeftRunTempFiles(const std::string& folder);
// Deletes them (a file that cannot be deleted stays); returns those deleted.
std::vector<std::string> RemoveLeftRunTempFiles(const std::string& folder);

// Removes from the temporary folder the loading-program folders whose makers have ended and
// that no RunOnce entry names: the files directly in each, then the folder (one holding a folder
// of its own keeps that and stays). Returns the folders removed.
std::vector<std::string> RemoveLeftLoaderFolders(const std::string& tempFolder);

}  // namespace ostra
