// The development environments of the setup tests (see the header).
#include "installer/setup/tests/support/SetupMachine.h"

#include "host/SysUtils.h"
#include "installer/library/routines_Registry.h"
#include "installer/setup/VCLInstall.h"

namespace ostra::test {

namespace {

// The same root numbers as in SetupDistribution.cpp.
constexpr int HKLM = 4, HKCU = 2;

std::string UserKey(int index) {
    // piBuilder6 is kept under C++Builder and every other index under Delphi, followed by the
    // product's VersionKey.
    return std::string("\\SOFTWARE\\Borland\\") + (index == piBuilder6 ? "C++Builder" : "Delphi") +
           ProductTraits(index).VersionKey;
}

// A value as the registry's text writes it: quoted, backslashes and quotes escaped.
std::string Quoted(const std::string& text) {
    // Backslashes are escaped before quotes; the other order would double the backslashes added
    // for the quotes. C:\x "y" becomes "C:\\x \"y\"".
    return "\"" + StringReplace(StringReplace(text, "\\", "\\\\"), "\"", "\\\"") + "\"";
}

const char* const Standard = "Borland Standard Components";
const char* const OriginalPath = "$(DELPHI)\\Lib;$(DELPHI)\\Bin";
const char* const OriginalPalette = "TDataSource;TTable";

// For index 6 this gives $(DELPHI)\Bin\dclstd60.bpl.
std::string StandardPackage(int index) { return "$(DELPHI)\\Bin\\dclstd" + std::to_string(index) + "0.bpl"; }

}  // namespace

const std::string SetupMachine::HelpIndexText = ":Index Delphi=delphi.hlp\r\n:Link vcl.hlp\r\n";

void SetupMachine::SeedEnvironment(int index, const std::string& rootDir) {
    const TProductTraits& product = ProductTraits(index);
    // RootDir goes under the product's key in HKEY_LOCAL_MACHINE, and the user settings go under
    // HKEY_CURRENT_USER.
    WriteRegistryString(HKLM, std::string(product.ProductKey) + product.VersionKey, "RootDir", rootDir);
    const std::string key = UserKey(index);
    WriteRegistryString(HKCU, key + "\\Known Packages", StandardPackage(index), Standard);
    // piDelphi3 spells the value SearchPath; the other products use Search Path.
    WriteRegistryString(HKCU, key + "\\Library", index == piDelphi3 ? "SearchPath" : "Search Path", OriginalPath);
    WriteRegistryString(HKCU, key + "\\Palette", "Standard", "TButton;TLabel");
    WriteRegistryString(HKCU, key + "\\Palette", "Data Access", OriginalPalette);
    PutWinFile(rootDir + product.HelpIndex, HelpIndexText);
}

std::string SetupMachine::RegistrationText(int index) { return RegistryText(HKCU, UserKey(index)); }

std::string SetupMachine::Text(int index, const std::string& known, const std::string& searchPath,
                               const std::string& dataAccess) {
    // A fresh machine has "Software" below HKEY_CURRENT_USER already, and keeps its spelling.
    const std::string root = "key HKEY_CURRENT_USER\\Software" + UserKey(index).substr(9);
    // The substr(9) call drops the nine characters of "\SOFTWARE". The key lines come in sorted
    // order, and known must supply its own value lines, each ending in a newline.
    return root + "\n" + root + "\\Known Packages\n" + known + root + "\\Library\n  sz " +
           Quoted(index == piDelphi3 ? "SearchPath" : "Search Path") + " " + Quoted(searchPath) + "\n" + root +
           "\\Palette\n  sz \"Standard\" \"TButton;TLabel\"\n  sz \"Data Access\" " + Quoted(dataAccess) + "\n";
}

std::string SetupMachine::SeededRegistration(int index) {
    // The seeded Known Packages key holds only the standard package.
    return Text(index, "  sz " + Quoted(StandardPackage(index)) + " " + Quoted(Standard) + "\n", OriginalPath,
                OriginalPalette);
}

std::string SetupMachine::ExpectedRegistration(int index, const std::string& mainFolder) {
    // The engine's folder is added to the search path after a semicolon, its design package
    // follows the standard one, and the palette gains three classes plus a closing semicolon.
    const std::string folder = mainFolder + "\\" + ProductTraits(index).FolderName;
    return Text(index,
                "  sz " + Quoted(StandardPackage(index)) + " " + Quoted(Standard) + "\n  sz " +
                    Quoted(folder + "\\" + DesignPackageName(index)) + " \"Ostra Database Engine\"\n",
                std::string(OriginalPath) + ";" + folder,
                std::string(OriginalPalette) + ";TOrqDatabase;TOrqTable;TOrqQuery;");
}

}  // namespace ostra::test
