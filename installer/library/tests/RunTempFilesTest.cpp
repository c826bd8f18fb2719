// The temporary files and loader folders of install runs: which of them count as left over (their
// maker ended, the name is of this form), and their removal.
#include <gtest/gtest.h>

#include "installer/library/RunTempFiles.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/routines_API.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/tests/support/TestMachine.h"
#include "platform/Process.h"

using namespace ostra;
using namespace ostra::test;

namespace {

const std::string Folder = "C:\\Program Files\\Ostra";
const std::string Temp = "C:\\Temp";

// Only the files of an ended run go: not this run's, not names of another form, not folders.
TEST(RunTempFiles, OnlyThoseOfEndedRunsAreLeftOver) {
    TestMachine machine;
    const std::string ended = EndedProcessMark();
    ASSERT_FALSE(ended.empty());
    std::string own;
    ASSERT_TRUE(WinForceDirectories(Folder));
    ASSERT_TRUE(MakeRunTempFile(Folder, own));
    EXPECT_EQ(own.rfind(Folder + "\\frn" + platform::ProcessMark() + "-", 0), 0u) << own;
    EXPECT_EQ(own.substr(own.size() - 4), ".tmp");
    const std::string left = Folder + "\\frn" + ended + "-1F.tmp", shouted = Folder + "\\FRN" + ended + "-2.TMP";
    for (const std::string& name : {left, shouted, Folder + "\\frn" + ended + ".tmp", Folder + "\\frn74FC.tmp",
                                    Folder + "\\frn" + ended + "-1.txt", Folder + "\\xfrn" + ended + "-1.tmp"})
        ASSERT_TRUE(PutWinFile(name, "x"));
    ASSERT_TRUE(WinForceDirectories(Folder + "\\frn" + ended + "-3.tmp"));
    EXPECT_EQ(LeftRunTempFiles(Folder), (std::vector<std::string>{shouted, left}));
    EXPECT_EQ(RemoveLeftRunTempFiles(Folder), (std::vector<std::string>{shouted, left}));
    EXPECT_FALSE(WinFileExists(left));
    EXPECT_TRUE(WinFileExists(own));
    EXPECT_EQ(WinFolderEntries(Folder).size(), 6u);
    EXPECT_TRUE(LeftRunTempFiles("C:\\Missing").empty());
}

// A loader folder goes with its files when its maker ended and no RunOnce entry still needs it
// (the completion run after a restart starts from there); a folder of a running maker, one of the
// earlier form and one holding a folder stay.
TEST(RunTempFiles, LeftLoaderFoldersGoUnlessARestartNeedsThem) {
    TestMachine machine;
    const std::string ended = EndedProcessMark();
    std::string own;
    ASSERT_TRUE(WinForceDirectories(Temp));
    ASSERT_TRUE(MakeRunTempFolder(Temp, own));
    EXPECT_EQ(own.rfind(Temp + "\\FRN" + platform::ProcessMark() + "-", 0), 0u) << own;
    const std::string left = Temp + "\\FRN" + ended + "-1", needed = Temp + "\\FRN" + ended + "-2",
                      nested = Temp + "\\FRN" + ended + "-3", shortNamed = Temp + "\\FRN" + ended + "-4",
                      earlier = Temp + "\\FRN74FCF";
    for (const std::string& folder : {left, needed, nested, shortNamed, earlier, own}) {
        ASSERT_TRUE(PutWinFile(folder + "\\OstraDemoInstall.exe", "the setup program"));
        ASSERT_TRUE(PutWinFile(folder + "\\FRNMLOAD.LST", "OstraDemoInstall.exe\r\n"));
    }
    ASSERT_TRUE(WinForceDirectories(nested + "\\inner"));
    WriteRunOnceEntry("FernmoorUnfinished", "\"" + needed + "\\OstraDemoInstall.exe\" -r -c", true);
    WriteRunOnceEntry("FernmoorBatFile", GetShortPath(shortNamed) + "\\CLEANUP.BAT", true);
    EXPECT_EQ(RemoveLeftLoaderFolders(Temp), std::vector<std::string>{left});
    EXPECT_FALSE(WinDirectoryExists(left));
    for (const std::string& folder : {needed, shortNamed, earlier, own}) EXPECT_TRUE(WinFileExists(folder + "\\FRNMLOAD.LST")) << folder;
    EXPECT_EQ(WinFolderEntries(nested), std::vector<std::string>{"inner"});
}

}  // namespace
