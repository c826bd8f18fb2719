// What the end-to-end tests of the setup share: the distribution ("setup.exe", built once with
// BuildSetupArchive.cmake and kept while it is current), shell commands, and the machine taken
// apart into lines (files and folders of drive C:, registry keys and values) so that a test can
// say what a road changed.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ostra::test {

// The native path of the distribution, built with BuildSetupArchive.cmake on a build machine of
// its own and kept in the build folder; built again only when a program or file it gathers is
// newer. A lock lets the test processes that CTest runs side by side build it once between them.
// "" when the build failed.
std::string SetupDistribution();

// The text in single quotes, for a shell command.
std::string Quote(const std::string& text);
// Runs a shell command; its exit status (output goes to the test's log).
int Shell(const std::string& command);

// Every key and value of HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, a line each ("<key>" and
// "<key> <value line>").
std::set<std::string> RegistryLines();
// What is in a and not in b.
std::vector<std::string> Without(const std::set<std::string>& a, const std::set<std::string>& b);

// The registry lines that the engine's registration in Delphi 6 (seeded by SetupMachine) adds
// for the installation in mainFolder, and the seeded lines it replaces; each sorted.
std::vector<std::string> Delphi6RegistrationLines(const std::string& mainFolder);
std::vector<std::string> Delphi6SeededLines();

// Every file and folder below the drive C: of the machine, with its size and (with Times) its time
// of change ("<path>\" for a folder). The loading program's folders in the temporary folder
// ("FRN..."), which the clean-up batch of a setup removes after the setup program has ended, only
// with LoaderFolders.
std::map<std::string, std::string> MachineFiles(bool Times = true, bool LoaderFolders = false);
// What differs between two listings: "added", "changed" or "removed" and the path, sorted.
std::vector<std::string> Changed(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b);

// The entries of the temporary folder once the clean-up batch that a setup leaves to run after it
// has ended (it erases itself last).
std::vector<std::string> TempEntriesAfterTheCleanUp();

}  // namespace ostra::test
