// File attributes as the install file's set, the nearest existing folder, and the check of a
// destination folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/routines_FileSystem.h"
#include "installer/library/tests/support/TestMachine.h"
#include "platform/File.h"
#include "platform/FileFault.h"

using namespace ostra;
using ostra::test::TestMachine;
using ostra::test::WriteAll;

TEST(FileRoutines, AttributesAsASet) {
    TestMachine machine;
    ASSERT_TRUE(WinForceDirectories("C:\\App"));
    WriteAll(WinToNative("C:\\App\\f.txt"), "x");
    SetFileAttributesFromSet("C:\\App\\f.txt", {ffaReadOnly, ffaHidden, ffaCompressed});
    TFrnmFileAttributesSet set{ffaArchive};
    GetFileAttributesSet("C:\\App\\f.txt", set);
    EXPECT_EQ(set, TFrnmFileAttributesSet{ffaReadOnly});
    SetFileAttributesFromSet("C:\\App\\f.txt", {ffaNormal});
    GetFileAttributesSet("C:\\App\\f.txt", set);
    EXPECT_TRUE(set.Empty());

    // A file that cannot be opened without sharing leaves the set as it was.
    platform::File holder;
    ASSERT_TRUE(holder.Open(WinToNative("C:\\App\\f.txt"), platform::FileAccess::Read, platform::FileShare::DenyNone,
                            platform::FileCreate::OpenExisting));
    set = {ffaSystem};
    GetFileAttributesSet("C:\\App\\f.txt", set);
    EXPECT_EQ(set, TFrnmFileAttributesSet{ffaSystem});
    GetFileAttributesSet("C:\\App\\missing.txt", set);
    EXPECT_EQ(set, TFrnmFileAttributesSet{ffaSystem});

    try {
        SetFileAttributesFromSet("C:\\App\\missing.txt", {ffaReadOnly});
        ADD_FAILURE();
    } catch (const IEfcSetAttributes& e) {
        EXPECT_EQ(e.Message(), "Cannot set file attributes. Error : No such file or directory");
    }
}

TEST(FileRoutines, NearestExistingFolder) {
    TestMachine machine;
    ASSERT_TRUE(WinForceDirectories("C:\\Program Files\\Ostra"));
    EXPECT_EQ(NearestExistingFolder("C:\\Program Files\\Ostra"), "C:\\Program Files\\Ostra");
    EXPECT_EQ(NearestExistingFolder("C:\\Program Files\\Ostra\\New\\Deeper"), "C:\\Program Files\\Ostra");
    EXPECT_EQ(NearestExistingFolder("C:\\Nothing"), "C:");
    EXPECT_EQ(NearestExistingFolder("   "), "");
    EXPECT_EQ(NearestExistingFolder(""), "");
    EXPECT_EQ(NearestExistingFolder("Q:\\x"), "");
}

// The destinations that cannot take an installation, each with its message; a good destination,
// missing or there, passes and the check leaves nothing behind.
TEST(FileRoutines, InstallFolderProblem) {
    TestMachine machine;
    ASSERT_TRUE(WinForceDirectories("C:\\Apps\\Locked"));
    WriteAll(WinToNative("C:\\Apps\\notes.txt"), "x");
    std::filesystem::create_directory_symlink(WinToNative("C:\\Apps"), WinToNative("C:\\Linked"));
    // A folder whose writes fail, as on a read-only medium (a read-only folder stops anyone but
    // root; the fault stops root too).
    platform::NthCallFault readOnly(platform::FileOps(platform::FileOp::Write), 1, platform::FileFault{EACCES}, true,
                                    WinToNative("C:\\Apps\\Locked"));
    platform::ScopedFileFaultInjector injector(readOnly);
    const std::pair<const char*, const char*> refused[] = {
        {"", "Please enter the folder to install into."},
        {"Apps\\Ostra", "Apps\\Ostra is not a full path on a drive of this computer, such as C:\\Program Files\\Product."},
        {"Z:\\home\\Ostra", "Z:\\home\\Ostra is not a full path on a drive of this computer, such as C:\\Program Files\\Product."},
        {"D:\\Ostra", "D:\\Ostra is not a full path on a drive of this computer, such as C:\\Program Files\\Product."},
        {"C:\\Apps\\..\\Ostra", "C:\\Apps\\..\\Ostra is no valid folder: a folder name cannot be . or .., nor contain any "
                                "of the characters / : * ? \" < > |."},
        {"C:\\Apps\\?Ostra", "C:\\Apps\\?Ostra is no valid folder: a folder name cannot be . or .., nor contain any of "
                             "the characters / : * ? \" < > |."},
        {"C:\\Linked\\Ostra", "The folder C:\\Linked\\Ostra lies behind the symbolic link C:\\Linked. Please choose a "
                              "folder without one."},
        {"C:\\Apps\\notes.txt\\Ostra", "The folder C:\\Apps\\notes.txt\\Ostra cannot be created: C:\\Apps\\notes.txt is a file."},
        {"C:\\Apps\\Locked\\Ostra", "Setup cannot write to the folder C:\\Apps\\Locked. Please choose a folder you may write to."},
    };
    for (const auto& [folder, message] : refused) EXPECT_EQ(InstallFolderProblem(folder), message) << folder;
    for (const char* folder : {"C:\\Apps", "C:\\Apps\\New\\Ostra\\", "C:\\"}) EXPECT_EQ(InstallFolderProblem(folder), "") << folder;
    // Device names Windows keeps, and names that only look like one.
    for (const char* device : {"CON", "prn", "Aux", "NUL", "nul.txt", "COM0", "com9.tar.gz", "LPT1", "lpt9 ", "CON .txt", "COM\xB9", "lpt\xB3.x"})
        EXPECT_TRUE(IsWindowsDeviceName(device)) << device;
    for (const char* plain : {"CONSOLE", "NULL", "COM10", "LPT", "xCON", "nul-device", ".CON", "COM\xB4"})
        EXPECT_FALSE(IsWindowsDeviceName(plain)) << plain;
    // The longest path below the folder counts: 259 characters in all are the most Windows takes.
    EXPECT_EQ(InstallFolderProblem("C:\\Apps", 251), "");
    EXPECT_EQ(InstallFolderProblem("C:\\Apps", 252),
              "The folder is too long: the installation would make paths of 260 characters there, and Windows "
              "allows at most 259. Please choose a shorter folder.");
    EXPECT_FALSE(WinDirectoryExists("C:\\Apps\\New"));
    EXPECT_EQ(WinFolderEntries("C:\\Apps"), (std::vector<std::string>{"Locked", "notes.txt"}));
    // What making such a folder would make, from the inside out.
    EXPECT_EQ(MissingFolders("C:\\Apps\\New\\Ostra\\"), (std::vector<std::string>{"C:\\Apps\\New\\Ostra", "C:\\Apps\\New"}));
    EXPECT_EQ(MissingFolders("C:\\Apps"), std::vector<std::string>{});
    EXPECT_EQ(MissingFolders("C:\\"), std::vector<std::string>{});
}
