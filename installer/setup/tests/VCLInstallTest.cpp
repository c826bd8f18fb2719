// The install log and the registration in the development environments, on a test machine seeded
// with the environments' keys and files.
#include <gtest/gtest.h>

#include "installer/library/WinFileSystem.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_UninstallRecord.h"
#include "installer/library/tests/support/TestMachine.h"
#include "installer/setup/VCLInstall.h"
#include "testsupport/TestFiles.h"

using namespace ostra;
using namespace ostra::test;

namespace {

// The roots passed as the first argument of the registry routines; the tests write the products'
// install keys under HKLM and the user's package, palette and library settings under HKCU.
constexpr int HKLM = 4, HKCU = 2;
// Key names are matched without regard to case: this key and the lowercase one seeded below reach
// the same key, which is listed back as "Software".
const char* const D6 = "\\SOFTWARE\\Borland\\Delphi\\6.0";
const char* const D3 = "\\SOFTWARE\\Borland\\Delphi\\3.0";

// Copies the global log into a vector, so a whole sequence can be checked in one EXPECT_EQ and a
// mismatch prints every line.
std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < InstallLog().Count(); ++i) lines.push_back(InstallLog().Strings(i));
    return lines;
}

struct PackageInstallerTest : ::testing::Test {
    // Each test starts with an empty log, so its expected sequences begin with the first line that
    // the test itself causes.
    PackageInstallerTest() { ResetInstallLog(); }
    // Delphi 6 at C:\D6 with its help index; Builder 6 without a RootDir.
    void SeedEnvironments() {
        // RootDir is the only value read for the folder. Builder 6 gets just a Version value, so
        // it is found but has no RootDir and therefore no help index.
        WriteRegistryString(HKLM, "\\software\\Borland\\Delphi\\6.0", "RootDir", "C:\\D6");
        WriteRegistryString(HKLM, "\\software\\Borland\\C++Builder\\6.0", "Version", "6");
    }
    const TStringList& Classes() {
        // The blank before the last name does not reach the palette: the expected palettes hold
        // "TOrqQuery" without it.
        SplitToList("TOrqDatabase,TOrqTable, TOrqQuery", ',', classes);
        return classes;
    }
    const TStringList& Names(int index) {
        // The product's earlier package names plus its current design package. InstallPackage
        // removes registrations under any of these names, including its own name when it is
        // installed again.
        SplitToList(std::string(ProductTraits(index).OldPackageNames) + "," + DesignPackageName(index), ',', names);
        return names;
    }
    // Kept as members because the helpers return references to them.
    TStringList classes, names;
    // Lives as long as the fixture, so every key and file a test writes stays on that test's
    // machine.
    TestMachine machine;
};

TEST_F(PackageInstallerTest, DetectsTheEnvironmentsByTheirKeys) {
    SeedEnvironments();
    TPackageInstaller installer;
    // Each found product sets bit 1 << its index: Delphi 6 is index 3 (8) and Builder 6 is index 4
    // (16).
    EXPECT_EQ(installer.FoundProducts(), 8 | 16);
    const TProductInfo d6 = installer.GetProductInfo(piDelphi6);
    EXPECT_TRUE(d6.Found);
    EXPECT_EQ(d6.RootDir, "C:\\D6");
    // The help index is RootDir followed by the product's help file, here "\Help\delphi6.ohl".
    EXPECT_EQ(d6.HelpFile, "C:\\D6\\Help\\delphi6.ohl");
    const TProductInfo b6 = installer.GetProductInfo(piBuilder6);
    EXPECT_TRUE(b6.Found);
    // Found by its key alone, even without a RootDir.
    EXPECT_EQ(b6.RootDir, "");
    EXPECT_FALSE(installer.GetProductInfo(piDelphi7).Found);
    // Only the Builder 6 search logs the key it looks for. Products that are not found log
    // nothing.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Starting find products", "Found Delphi 6 installation",
                                                    "Looking for: \\software\\Borland\\C++Builder\\6.0",
                                                    "Found Builder 6 installation", "Finished finding products"}));
    // The name is "dclorq14", then the product's suffix and its package extension: ".dpl" for
    // Delphi 3 and ".bpl" for Builder 6.
    EXPECT_EQ(DesignPackageName(piDelphi3), "dclorq14d3.dpl");
    EXPECT_EQ(DesignPackageName(piBuilder6), "dclorq14b6.bpl");
}

// Every product on the machine: found by its own key, in the order Delphi 4, 5, 6, 7, 3, Builder 6,
// each with its bit and its help index.
TEST_F(PackageInstallerTest, DetectsEveryProductWithItsHelpIndex) {
    // Listed in index order: Delphi 3 at 0, then 4, 5, 6, Builder 6 at 4 and Delphi 7 at 5. Only
    // Delphi 3 uses a .cfg index.
    const char* const helpIndexes[ProductCount] = {"\\Help\\Delphi3.cfg", "\\Help\\delphi4.ohl", "\\Help\\delphi5.ohl",
                                                   "\\Help\\delphi6.ohl", "\\Help\\bcb6.ohl", "\\Help\\delphi7.ohl"};
    for (int index = 0; index < ProductCount; ++index) {
        const TProductTraits& product = ProductTraits(index);
        // A different RootDir for each index shows which key each product's help file was taken
        // from.
        WriteRegistryString(HKLM, std::string(product.ProductKey) + product.VersionKey, "RootDir",
                            "C:\\Root" + std::to_string(index));
    }
    TPackageInstaller installer;
    // 63 is 1+2+4+8+16+32, one bit for each of the six products.
    EXPECT_EQ(installer.FoundProducts(), 63);
    for (int index = 0; index < ProductCount; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(installer.GetProductInfo(index).HelpFile, "C:\\Root" + std::to_string(index) + helpIndexes[index]);
    }
    // The search runs Delphi 4, 5, 6, 7, then 3, then Builder 6, which is not the index order.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Starting find products", "Found Delphi 4 installation",
                                                    "Found Delphi 5 installation", "Found Delphi 6 installation",
                                                    "Found Delphi 7 installation", "Found Delphi 3 installation",
                                                    "Looking for: \\software\\Borland\\C++Builder\\6.0",
                                                    "Found Builder 6 installation", "Finished finding products"}));
}

// The palette page after AddToPalette, from the value before (empty: no value).
TEST_F(PackageInstallerTest, PaletteTakesTheClassesAsWholeEntries) {
    struct Case {
        const char* before;
        const char* after;
    };
    // With no value, the classes are joined without a trailing ';'. With a value, each missing
    // class is appended followed by ';'. When every class is already present, in any order, the
    // value is left as it is.
    const Case cases[] = {
        {nullptr, "TOrqDatabase;TOrqTable;TOrqQuery"},
        // A longer name holding a class's name is another class.
        {"TOrqTableX", "TOrqTableX;TOrqDatabase;TOrqTable;TOrqQuery;"},
        {"TTable;TOrqDatabase;", "TTable;TOrqDatabase;TOrqTable;TOrqQuery;"},
        {"TOrqQuery;TOrqTable;TOrqDatabase", "TOrqQuery;TOrqTable;TOrqDatabase"},
    };
    const std::string palette = std::string(D6) + "\\Palette";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before ? c.before : "no value");
        // Each case starts from a fresh key. "Standard" is written so the palette key exists,
        // because a missing key is never created.
        DeleteRegistryKeyTree(HKCU, palette);
        WriteRegistryString(HKCU, palette, "Standard", "TButton");
        if (c.before) WriteRegistryString(HKCU, palette, "Data Access", c.before);
        TPackageInstaller installer;
        // Cleared after the constructor, which logs its product search.
        ResetInstallLog();
        installer.AddToPalette(piDelphi6, "Data Access", Classes());
        // The "?" default tells a missing value apart from an empty one.
        EXPECT_EQ(ReadRegistryString(HKCU, palette, "Data Access", "?"), c.after);
        // "Updating Registry" is expected only when the value changes. In the last case it stays
        // the same, so that line is absent.
        const bool updated = std::string(c.after) != (c.before ? c.before : "");
        EXPECT_EQ(InstallLog().IndexOf("Install into palette. Product - Delphi 6. Updating Registry") >= 0, updated);
        EXPECT_EQ(InstallLog().Strings(InstallLog().Count() - 1), "Install into palette. Product - Delphi 6. Completed");
    }
    // Without a palette key nothing is made.
    DeleteRegistryKeyTree(HKCU, "\\SOFTWARE\\Borland");
    // Delphi 7 has no palette key. An empty listing shows that nothing was created under Borland.
    TPackageInstaller().AddToPalette(piDelphi7, "Data Access", Classes());
    EXPECT_EQ(TestMachine::RegistryText(HKCU, "\\SOFTWARE\\Borland"), "");
}

TEST_F(PackageInstallerTest, PackageReplacesEarlierVersionsAndJoinsTheSearchPathOnce) {
    const std::string known = std::string(D6) + "\\Known Packages", disabled = std::string(D6) + "\\Disabled Packages";
    // The 1.3 registration and the 1.2 disabled entry match earlier package names and must go. The
    // two Standard packages match none and stay.
    WriteRegistryString(HKCU, known, "C:\\Old\\Ostra\\dclorq13d6.bpl", "Ostra 1.3");
    WriteRegistryString(HKCU, known, "C:\\D6\\Bin\\dclstd60.bpl", "Standard");
    WriteRegistryString(HKCU, disabled, "C:\\Old\\Ostra\\dclorq12d6.bpl", "Ostra 1.2");
    WriteRegistryString(HKCU, disabled, "C:\\D6\\Bin\\dclado60.bpl", "ADO");
    // C:\Old\Ostra is the folder of the removed 1.3 package, and it is expected to leave the path.
    WriteRegistryString(HKCU, std::string(D6) + "\\Library", "Search Path", "$(DELPHI)\\Lib;C:\\Old\\Ostra;C:\\Other");
    PutWinFile("C:\\Old\\Ostra\\dclorq13d6.bpl", "old package");
    // The folder of this path, without the file name, is what joins the search path.
    const std::string package = "C:\\Program Files\\Ostra\\Delphi6\\dclorq14d6.bpl";

    TPackageInstaller installer;
    ResetInstallLog();
    installer.InstallPackage(piDelphi6, package, Names(piDelphi6), "Ostra Database Engine");
    // The listing shows a key line, then one line per value as "sz name value" with each backslash
    // doubled.
    EXPECT_EQ(TestMachine::RegistryText(HKCU, known),
              "key HKEY_CURRENT_USER\\Software\\Borland\\Delphi\\6.0\\Known Packages\n"
              "  sz \"C:\\\\D6\\\\Bin\\\\dclstd60.bpl\" \"Standard\"\n"
              "  sz \"C:\\\\Program Files\\\\Ostra\\\\Delphi6\\\\dclorq14d6.bpl\" \"Ostra Database Engine\"\n");
    EXPECT_EQ(TestMachine::RegistryText(HKCU, disabled),
              "key HKEY_CURRENT_USER\\Software\\Borland\\Delphi\\6.0\\Disabled Packages\n"
              "  sz \"C:\\\\D6\\\\Bin\\\\dclado60.bpl\" \"ADO\"\n");
    EXPECT_EQ(ReadRegistryString(HKCU, std::string(D6) + "\\Library", "Search Path", ""),
              "$(DELPHI)\\Lib;C:\\Other;C:\\Program Files\\Ostra\\Delphi6");
    // Only the Known Packages entry is logged as deleted; the disabled 1.2 entry leaves no log
    // line. The new folder is appended after the remaining entries.
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{
                  "Install into VCL. Product - Delphi 6.Installing component: " + package,
                  "Deleting old package: C:\\Old\\Ostra\\dclorq13d6.bpl", "Adding package: " + package,
                  "Install into VCL. Updating library path",
                  "Install into VCL. Existing search path: $(DELPHI)\\Lib;C:\\Old\\Ostra;C:\\Other",
                  "Install into VCL. Installing component path: C:\\Program Files\\Ostra\\Delphi6",
                  "Install into VCL. Updating search path to: $(DELPHI)\\Lib;C:\\Other;C:\\Program Files\\Ostra\\Delphi6",
                  "Install into VCL. Product - Delphi 6. Completed"}));

    // Again: the package's earlier registration goes and comes back; the path is left as it is.
    ResetInstallLog();
    // The folder is already on the path, so the path is not rewritten. The package's own name is
    // among the names, so its earlier registration is deleted and then added again.
    installer.InstallPackage(piDelphi6, package, Names(piDelphi6), "Ostra Database Engine");
    EXPECT_EQ(ReadRegistryString(HKCU, std::string(D6) + "\\Library", "Search Path", ""),
              "$(DELPHI)\\Lib;C:\\Other;C:\\Program Files\\Ostra\\Delphi6");
    EXPECT_GE(InstallLog().IndexOf("Install into VCL. Search path not required to update"), 0);
    EXPECT_GE(InstallLog().IndexOf("Deleting old package: " + package), 0);
}

// An installation into another folder takes the earlier installation's place on the path, whether
// or not that folder holds a package file.
TEST_F(PackageInstallerTest, TheReplacedInstallationLeavesTheSearchPath) {
    // Seeded so the package step goes on to the path; a missing Known Packages key stops the step
    // before the path is touched.
    WriteRegistryString(HKCU, std::string(D6) + "\\Known Packages", "C:\\D6\\Bin\\dclstd60.bpl", "Standard");
    WriteRegistryString(HKCU, std::string(D6) + "\\Library", "Search Path",
                        "$(DELPHI)\\Lib;C:\\Program Files\\Ostra\\Delphi6\\;C:\\Other");
    TPackageInstaller installer;
    // The fifth argument is the earlier installation's folder. It is removed from the path even
    // though it is written in another case and without the trailing backslash that the path entry
    // has.
    installer.InstallPackage(piDelphi6, "D:\\Apps\\Ostra\\Delphi6\\dclorq14d6.bpl", Names(piDelphi6), "Ostra",
                             "c:\\program files\\ostra\\delphi6");
    EXPECT_EQ(ReadRegistryString(HKCU, std::string(D6) + "\\Library", "Search Path", ""),
              "$(DELPHI)\\Lib;C:\\Other;D:\\Apps\\Ostra\\Delphi6");
}

TEST_F(PackageInstallerTest, Delphi3WritesSearchPathAndAMissingKnownPackagesKeyStopsTheStep) {
    WriteRegistryString(HKCU, std::string(D3) + "\\Known Packages", "C:\\D3\\dclstd30.dpl", "Standard");
    // Delphi 3 keeps its path in "SearchPath", with no blank in the value name.
    WriteRegistryString(HKCU, std::string(D3) + "\\Library", "SearchPath", "C:\\D3\\Lib");
    TPackageInstaller installer;
    installer.InstallPackage(piDelphi3, "C:\\Ostra\\Delphi3\\dclorq14d3.dpl", Names(piDelphi3), "Ostra");
    EXPECT_EQ(ReadRegistryString(HKCU, std::string(D3) + "\\Library", "SearchPath", ""), "C:\\D3\\Lib;C:\\Ostra\\Delphi3");
    // No value under the later name is created for Delphi 3.
    EXPECT_EQ(ReadRegistryString(HKCU, std::string(D3) + "\\Library", "Search Path", "none"), "none");

    // Delphi 7 has a Library key but no Known Packages key. The step ends with the error as its
    // last log line and leaves the path untouched.
    WriteRegistryString(HKCU, "\\SOFTWARE\\Borland\\Delphi\\7.0\\Library", "Search Path", "C:\\D7\\Lib");
    ResetInstallLog();
    installer.InstallPackage(piDelphi7, "C:\\Ostra\\Delphi7\\dclorq14d7.bpl", Names(piDelphi7), "Ostra");
    EXPECT_EQ(LogLines().back(), "Error: Unable to open key:\\SOFTWARE\\Borland\\Delphi\\7.0\\Known Packages");
    EXPECT_EQ(ReadRegistryString(HKCU, "\\SOFTWARE\\Borland\\Delphi\\7.0\\Library", "Search Path", ""), "C:\\D7\\Lib");
}

TEST_F(PackageInstallerTest, HelpIsLinkedOnceAndTheIndexCacheGoes) {
    SeedEnvironments();
    // The index ends with CRLF, and the new ":Link" line is appended after it with its own CRLF.
    // The .gid file is the cache that AddHelp deletes.
    PutWinFile("C:\\D6\\Help\\delphi6.ohl", ":Index Delphi=delphi6.hlp\r\n:Link vcl.hlp\r\n");
    PutWinFile("C:\\D6\\Help\\delphi6.gid", "cache");
    TPackageInstaller installer;
    installer.AddHelp(piDelphi6, "ostra.html");
    EXPECT_EQ(ReadAll(WinToNative("C:\\D6\\Help\\delphi6.ohl")),
              ":Index Delphi=delphi6.hlp\r\n:Link vcl.hlp\r\n:Link ostra.html\r\n");
    EXPECT_FALSE(WinFileExists("C:\\D6\\Help\\delphi6.gid"));

    // Linked below the third-party line already: unchanged, but the cache still goes.
    const std::string linked = ":Index Delphi=delphi6.hlp\r\n;Third-Party Help\r\n:Link ostra.html\r\n:Link x.hlp\r\n";
    PutWinFile("C:\\D6\\Help\\delphi6.ohl", linked);
    PutWinFile("C:\\D6\\Help\\delphi6.gid", "cache");
    installer.AddHelp(piDelphi6, "ostra.html");
    EXPECT_EQ(ReadAll(WinToNative("C:\\D6\\Help\\delphi6.ohl")), linked);
    EXPECT_FALSE(WinFileExists("C:\\D6\\Help\\delphi6.gid"));

    // Builder 6 has no RootDir, so no index: nothing happens.
    EXPECT_NO_THROW(installer.AddHelp(piBuilder6, "ostra.html"));
}

TEST(InstallLog, SavedBesideTheDestinationOrInTheTemporaryFolderAndNeverFails) {
    TestMachine machine;
    ResetInstallLog();
    LogLine("first");
    // InstallLogFolder returns a reference, so assigning to it chooses the folder for the next
    // save.
    InstallLogFolder() = "\\Ostra";  // no such folder: the temporary folder takes the log
    SaveInstallLog();
    // GetTempFolder ends with a separator, so the file name is appended directly.
    EXPECT_EQ(GetInstallLogFileName(), GetTempFolder() + "instlog.txt");
    // Every line is ended with CRLF.
    EXPECT_EQ(ReadAll(WinToNative(GetTempFolder() + "instlog.txt")), "first\r\n");

    ASSERT_TRUE(WinForceDirectories("C:\\Apps\\Ostra"));
    InstallLogFolder() = "C:\\Apps\\Ostra";
    LogLine("second");
    SaveInstallLog();
    // Each save writes the whole log again, not just the new lines.
    EXPECT_EQ(ReadAll(WinToNative("C:\\Apps\\Ostra\\instlog.txt")), "first\r\nsecond\r\n");

    // A log that cannot be written costs nothing but the file.
    ASSERT_TRUE(WinDeleteFile("C:\\Apps\\Ostra\\instlog.txt"));
    // A folder with the log's file name makes the write fail. The lines stay in memory, and the
    // count stays at three.
    ASSERT_TRUE(WinCreateDir("C:\\Apps\\Ostra\\instlog.txt"));
    LogLine("third");
    EXPECT_NO_THROW(SaveInstallLog());
    EXPECT_EQ(InstallLog().Count(), 3);
    // The log is global, so it is cleared to keep these lines out of later tests.
    ResetInstallLog();
}

// A complete installation takes its log into its folder; the temporary folder keeps none of it.
// Without that folder the log stays where it is.
TEST(InstallLog, MovesIntoTheInstallationsFolderOnceTheInstallationIsComplete) {
    TestMachine machine;
    ResetInstallLog();
    LogLine("first");
    SaveInstallLog();
    const std::string temp = GetTempFolder() + "instlog.txt";
    ASSERT_TRUE(WinFileExists(temp));
    // The target folder is missing, so the temporary file stays with its old contents.
    MoveInstallLogTo("C:\\Apps\\Ostra");  // not there
    EXPECT_EQ(ReadAll(WinToNative(temp)), "first\r\n");
    ASSERT_TRUE(WinForceDirectories("C:\\Apps\\Ostra"));
    LogLine("second");
    // The move writes the whole log, including the line that was never saved, and then removes the
    // temporary file.
    MoveInstallLogTo("C:\\Apps\\Ostra");
    EXPECT_EQ(ReadAll(WinToNative("C:\\Apps\\Ostra\\instlog.txt")), "first\r\nsecond\r\n");
    EXPECT_FALSE(WinFileExists(temp));
    // The record lists the log where it is.
    AddInstallLogToUninstallRecord(UninstallRecordKey("Ostra"));
    EXPECT_EQ(ReadUninstallRecord(UninstallRecordKey("Ostra")).Files,
              std::vector<std::string>{"C:\\Apps\\Ostra\\instlog.txt"});
    ResetInstallLog();
}

}  // namespace
