// The setup program's install log ("instlog.txt") and the registration of the engine in the
// Borland development environments found on the machine (TPackageInstaller).
//
// The log is one process-wide string list that grows through the whole setup and is written out
// again after each step; writing it never fails the setup (SaveInstallLog swallows every error and
// keeps the lines for the next save). Its folder follows InstallLogFolder: the temporary folder
// while the run has not installed, the installation's folder once the installation is complete
// (MoveInstallLogTo). A run that ends early so writes nothing into a product folder, and a good
// installation leaves no log in the temporary folder for a later run to overwrite.
//
// TPackageInstaller works on the registry keys and files of the development environments:
//   HKEY_LOCAL_MACHINE "\software\Borland\Delphi\<n>.0" or "\software\Borland\C++Builder\6.0"
//                         whose presence means the environment is installed, with its "RootDir";
//   HKEY_CURRENT_USER  "\SOFTWARE\Borland\<product>\<n>.0\Palette"   the component palette pages,
//                      "...\Known Packages", "...\Disabled Packages" the design-time packages,
//                      "...\Library" "Search Path" ("SearchPath" for Delphi 3);
//   the help index below RootDir (".ohl" or, for Delphi 3, ".cfg") and its ".gid" beside it.
// Every step is logged; an exception in detection, palette or package steps is logged, the log
// saved, and the exception raised on to the caller.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "host/StringList.h"
#include "installer/library/routines_Registry.h"

namespace ostra {

// --- the install log

// The log's lines; lives as long as the program.
TStringList& InstallLog();
// The folder the log is written to: the Windows temporary folder until the main form moves it.
std::string& InstallLogFolder();
// The Windows temporary folder with a trailing backslash.
std::string GetTempFolder();
// InstallLogFolder + "\instlog.txt" when that folder exists, else the temporary folder's.
std::string GetInstallLogFileName();
// Writes the whole log to GetInstallLogFileName(); every failure is swallowed.
void SaveInstallLog();
// Adds a line to the log (no save).
void LogLine(const std::string& line);
// The installation is complete: the log is written into folder (when it exists) and the log this
// run wrote into the temporary folder is deleted once that save succeeded.
void MoveInstallLogTo(const std::string& folder);
// Empties the log, forgets the files it was written to and moves its folder back to the temporary
// folder (a new setup run in tests).
void ResetInstallLog();
// Lists the files the log was written to in this run (the one in the temporary folder, where the
// log starts, and those of the destinations it followed) in the product's uninstall record, so that
// removing the product takes them too; a record that cannot be written leaves them unlisted
// without failing the setup.
void AddInstallLogToUninstallRecord(const std::string& recordKey);

// --- string routines

// Fills list with the trimmed fields of text separated by delimiter; empty fields are left out.
void SplitToList(const std::string& text, char delimiter, TStrings& list);
// The lines joined by delimiter, without a trailing one.
std::string JoinList(const TStrings& list, char delimiter);
// The folder of a path, without its trailing backslash.
std::string ExtractFolder(const std::string& path);

// --- products

// Product indexes: 0 Delphi 3, 1 Delphi 4, 2 Delphi 5, 3 Delphi 6, 4 Builder 6, 5 Delphi 7.
constexpr int ProductCount = 6;
enum TProductIndex { piDelphi3, piDelphi4, piDelphi5, piDelphi6, piBuilder6, piDelphi7 };
// The order in which the setup walks the products: Delphi 3, 4, 5, 6, 7, then Builder 6.
inline constexpr std::array<int, ProductCount> ProductWalkOrder{piDelphi3, piDelphi4, piDelphi5,
                                                                piDelphi6, piDelphi7, piBuilder6};

// What the setup knows of one product, by index.
struct TProductTraits {
    const char* Name;            // "Delphi 3"
    int VersionNumber;           // 3
    char PackageLetter;          // 'd', 'b' for Builder
    const char* PackageExtension;  // ".dpl" for Delphi 3, else ".bpl"
    const char* OldPackageNames;   // comma text of the earlier design packages
    const char* ProductKey;        // "\software\Borland\Delphi" or "\software\Borland\C++Builder"
    const char* VersionKey;        // "\3.0"
    const char* HelpIndex;         // below RootDir: "\Help\Delphi3.cfg"
    const char* FolderName;        // the project's product folder: "Delphi3"
};
const TProductTraits& ProductTraits(int index);
// The design package's file name: "dclorq14" + letter + version + extension ("dclorq14d6.bpl").
std::string DesignPackageName(int index);

struct TProductInfo {
    bool Found = false;
    std::string RootDir;
    std::string RegistryKey;  // the environment's key below HKEY_LOCAL_MACHINE
    std::string HelpFile;     // the help index: RootDir + the table's help index path
};

// The registration of the engine in the development environments.
class TPackageInstaller {
public:
    // Detects the installed products at once (DetectProducts).
    TPackageInstaller();
    ~TPackageInstaller();

    TProductInfo GetProductInfo(int index) const { return FProducts.at(index); }
    // Bits: 1 Delphi 3, 2 Delphi 4, 4 Delphi 5, 8 Delphi 6, 16 Builder 6, 32 Delphi 7.
    uint8_t FoundProducts() const { return FFoundProducts; }

    // Looks up each product's key under HKEY_LOCAL_MACHINE (Delphi 4, 5, 6, 7, 3, then Builder 6);
    // a product counts as found when its version key exists.
    void DetectProducts();
    // Adds the classes to the palette page (creating the page value when missing); a class counts
    // as present only when it is a whole entry of the page's ";"-separated list. A missing palette
    // key changes nothing.
    void AddToPalette(int index, const std::string& page, const TStrings& classes);
    // Drops the package names from "Disabled Packages" and "Known Packages", registers the package
    // path with the description, and puts the package's folder on the library search path in
    // place of folders that hold one of the package names and of replacedFolder (the product folder
    // of an earlier installation elsewhere, "" for none). Returns 0; callers ignore it.
    int InstallPackage(int index, const std::string& packagePath, const TStrings& packageNames,
                       const std::string& description, const std::string& replacedFolder = "");
    // Links the help file into the product's help index unless a line names it already, and
    // deletes the index's ".gid" file.
    void AddHelp(int index, const std::string& helpFile);

private:
    void FindProduct(int index, const std::string& foundLine);
    std::array<TProductInfo, ProductCount> FProducts;
    std::unique_ptr<TfrnmRegistry> FRegistry;
    TStringList FHelpIndex;
    uint8_t FFoundProducts = 0;
};

}  // namespace ostra
