// Files replaced and deleted at the next restart: delayed moves on the NT family,
// "WININIT.INI" on the 9x family, the recorded restart request, and the restart that performs
// them all.
#include <gtest/gtest.h>

#include "installer/library/MachineRestart.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/cmp_TProgramLauncher.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_API.h"
#include "installer/library/routines_Reboot.h"
#include "installer/library/tests/support/TestMachine.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Machine.h"

using namespace ostra;
using ostra::test::FileHolder;
using ostra::test::FixturePath;
using ostra::test::ReadAll;
using ostra::test::TestMachine;
using ostra::test::WriteAll;

namespace {

// A fatal assertion inside this void helper returns only from Put, so a failed write is reported
// but the calling test carries on.
void Put(const std::string& path, const std::string& text) { ASSERT_TRUE(ostra::test::PutWinFile(path, text)); }

}  // namespace

TEST(MachineRestart, ALockedFileIsReplacedAtTheNextRestart) {
    TestMachine machine;
    Put("C:\\App\\lib.dll", "old");
    Put("C:\\App\\gone.txt", "bye");
    // Holding lib.dll open is what makes it locked: the plain delete just below must fail, which
    // is why the replacement has to wait for the restart.
    FileHolder holder("C:\\App\\lib.dll");
    ASSERT_FALSE(WinDeleteFile("C:\\App\\lib.dll"));
    Put("C:\\App\\lib.1", "new");
    // The target is given in other letter case; the record keeps "C:\\app\\LIB.DLL", with the
    // drive letter raised and the rest as written.
    ASSERT_TRUE(WinMoveFileEx("C:\\App\\lib.1", "c:\\app\\LIB.DLL", WinMoveReplaceExisting | WinMoveDelayUntilReboot));
    ASSERT_TRUE(DeleteFileOnReboot("C:\\App\\gone.txt"));
    ASSERT_TRUE(RequestWindowsRestart());
    EXPECT_EQ(platform::RestartRequestCount(), 1);
    // Nothing happens before the restart.
    EXPECT_EQ(ReadAll(WinToNative("C:\\App\\lib.dll")), "old");
    // The operations are kept in the order they were recorded: the delayed move first, then the
    // deletion, whose empty Target marks it as a delete.
    ASSERT_EQ(PendingOperations().size(), 2u);
    EXPECT_EQ(PendingOperations()[0].Target, "C:\\app\\LIB.DLL");
    EXPECT_TRUE(PendingOperations()[0].Replace);
    EXPECT_EQ(PendingOperations()[1].Target, "");

    // The lock has to be dropped before the restart, or the replace would fail just as the plain
    // delete did.
    EXPECT_EQ(holder.Release(), 0);
    TRestartReport report = PerformMachineRestart();
    EXPECT_FALSE(report.Failed);
    // Report lines follow the recorded order, one per operation.
    EXPECT_EQ(report.Lines, (std::vector<std::string>{"moved C:\\App\\lib.1 to C:\\app\\LIB.DLL", "deleted C:\\App\\gone.txt"}));
    EXPECT_EQ(ReadAll(WinToNative("C:\\App\\lib.dll")), "new");
    EXPECT_FALSE(WinFileExists("C:\\App\\lib.1"));
    EXPECT_FALSE(WinFileExists("C:\\App\\gone.txt"));
    EXPECT_TRUE(PendingOperations().empty());
    // Performing the restart also clears the recorded request.
    EXPECT_EQ(platform::RestartRequestCount(), 0);
}

TEST(MachineRestart, AStepThatFailsIsReportedAndTheOthersStillRun) {
    TestMachine machine;
    Put("C:\\App\\busy.dll", "busy");
    Put("C:\\App\\free.dll", "free");
    // Both deletions are recorded first; busy.dll is held open only afterwards, so recording
    // succeeds and only the restart meets the lock.
    ASSERT_TRUE(DeleteFileOnReboot("C:\\App\\busy.dll"));
    ASSERT_TRUE(DeleteFileOnReboot("C:\\App\\free.dll"));
    FileHolder holder("C:\\App\\busy.dll");
    TRestartReport report = PerformMachineRestart();
    EXPECT_TRUE(report.Failed);
    ASSERT_EQ(report.Lines.size(), 2u);
    // Only the prefix is compared, since the reason after the colon is not fixed text; a second
    // line still exists because free.dll is deleted after the failure.
    EXPECT_EQ(report.Lines[0].rfind("could not delete C:\\App\\busy.dll: ", 0), 0u);
    EXPECT_TRUE(WinFileExists("C:\\App\\busy.dll"));
    EXPECT_FALSE(WinFileExists("C:\\App\\free.dll"));
    EXPECT_EQ(holder.Release(), 0);
}

// A deletion recorded for a folder removes it once it is empty, as Windows does; the record of the
// operations goes with the restart.
TEST(MachineRestart, AnEmptyFolderGoesAfterItsFiles) {
    TestMachine machine;
    Put("C:\\App\\Sub\\self.exe", "me");
    Put("C:\\Keep\\other.txt", "other");
    ASSERT_TRUE(DeleteFileOnReboot("C:\\App\\Sub\\self.exe"));
    // An empty target with the delay flag records a deletion, for folders as well as files. The
    // order matters: Sub can go only after self.exe, and App only after Sub.
    ASSERT_TRUE(WinMoveFileEx("C:\\App\\Sub", "", WinMoveDelayUntilReboot));
    ASSERT_TRUE(WinMoveFileEx("C:\\App", "", WinMoveDelayUntilReboot));
    ASSERT_TRUE(WinMoveFileEx("C:\\Keep", "", WinMoveDelayUntilReboot));
    TRestartReport report = PerformMachineRestart();
    EXPECT_FALSE(WinDirectoryExists("C:\\App"));
    EXPECT_TRUE(WinFileExists("C:\\Keep\\other.txt"));
    // Four lines, one per recorded operation: the file, Sub, App, then Keep, which fails because
    // other.txt is still in it.
    ASSERT_EQ(report.Lines.size(), 4u);
    EXPECT_EQ(report.Lines[2], "deleted C:\\App");
    EXPECT_EQ(report.Lines[3].rfind("could not delete C:\\Keep: ", 0), 0u);
    // Root 4 is HKEY_LOCAL_MACHINE, as the expected text shows. Only the key line remains, so the
    // restart left no pending-operation value under Session Manager.
    EXPECT_EQ(TestMachine::RegistryText(4, "SYSTEM\\CurrentControlSet\\Control\\Session Manager"),
              "key HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\n");
}

TEST(MachineRestart, TheOldFamilyUsesWininit) {
    TestMachine machine;
    // Version "98" switches the test machine to the 9x family.
    machine.SetWindowsVersion("98");
    Put("C:\\Program Files\\App\\lib.dll", "old");
    Put("C:\\Program Files\\App\\lib.2", "new");
    Put("C:\\Program Files\\App\\uninstall.exe", "me");
    // Delayed moves do not exist on this family.
    EXPECT_FALSE(WinMoveFileEx("C:\\Program Files\\App\\lib.2", "C:\\Program Files\\App\\lib.dll",
                               WinMoveReplaceExisting | WinMoveDelayUntilReboot));
    EXPECT_EQ(platform::GetLastError(), ErrorCallNotImplemented);

    // WININIT entries are written with short paths, so the expected file text is built from the
    // same GetShortPath results.
    const std::string target = GetShortPath("C:\\Program Files\\App\\lib.dll");
    const std::string source = GetShortPath("C:\\Program Files\\App\\lib.2");
    const std::string self = GetShortPath("C:\\Program Files\\App\\uninstall.exe");
    ASSERT_TRUE(SetWininitRename(target, "C:\\old"));
    ASSERT_TRUE(SetWininitRename(target, source));  // the same name again replaces the value
    ASSERT_TRUE(DeleteFileOnReboot("C:\\Program Files\\App\\uninstall.exe"));
    const std::string wininit = WinToNative("C:\\WINDOWS\\WININIT.INI");
    // The Nul line of the deletion recorded last stands before the rename entry, because a
    // deletion is inserted right after the section header.
    EXPECT_EQ(ReadAll(wininit), "[Rename]\r\nNul=" + self + "\r\n" + target + "=" + source + "\r\n");

    // The restart carries out WININIT.INI and leaves it renamed to WININIT.BAK.
    TRestartReport report = PerformMachineRestart();
    EXPECT_FALSE(report.Failed);
    EXPECT_EQ(ReadAll(WinToNative("C:\\Program Files\\App\\lib.dll")), "new");
    EXPECT_FALSE(WinFileExists("C:\\Program Files\\App\\uninstall.exe"));
    EXPECT_FALSE(WinFileExists("C:\\WINDOWS\\WININIT.INI"));
    EXPECT_TRUE(WinFileExists("C:\\WINDOWS\\WININIT.BAK"));
}

TEST(MachineRestart, DeleteOnRebootKeepsTheLinesOfWininit) {
    TestMachine machine;
    // "ME" is also of the 9x family. The existing "[rename]" section is found despite its lower
    // case, its entry is kept after the new Nul line, and the other section stays untouched.
    machine.SetWindowsVersion("ME");
    Put("C:\\WINDOWS\\WININIT.INI", "[Other]\r\nx=y\r\n[rename]\r\nC:\\A=C:\\B\r\n");
    Put("C:\\App\\u.exe", "u");
    ASSERT_TRUE(DeleteFileOnReboot("C:\\App\\u.exe"));
    EXPECT_EQ(ReadAll(WinToNative("C:\\WINDOWS\\WININIT.INI")),
              "[Other]\r\nx=y\r\n[rename]\r\nNul=C:\\App\\u.exe\r\nC:\\A=C:\\B\r\n");
    // With no rename section at all, one is appended as "[RENAME]" after the existing text.
    Put("C:\\WINDOWS\\WININIT.INI", "[Other]\r\n");
    ASSERT_TRUE(DeleteFileOnReboot("C:\\App\\u.exe"));
    EXPECT_EQ(ReadAll(WinToNative("C:\\WINDOWS\\WININIT.INI")), "[Other]\r\n[RENAME]\r\nNul=C:\\App\\u.exe\r\n");
}

TEST(MachineRestart, ARestartRequestFailsOnOtherVersions) {
    TestMachine machine;
    machine.SetWindowsVersion("Vista");
    // A restart request is refused on "Vista" but accepted on "95", and only the accepted one is
    // counted.
    EXPECT_FALSE(RequestWindowsRestart());
    machine.SetWindowsVersion("95");
    EXPECT_TRUE(RequestWindowsRestart());
    EXPECT_EQ(platform::RestartRequestCount(), 1);
}

TEST(MachineRestart, RunOnceEntriesRunOnceInOrderAfterTheFiles) {
    // The fixture program logs each argument it gets as an "arg ..." line in machine.Log(), which
    // lets the test see which entries ran and in what order.
    ostra::test::FixtureMachine machine;
    const std::string program = "\"" + NativeToWin(FixturePath("ostra_installer_fixture_program")) + "\"";
    const std::string runOnce = "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
    // Root 2 is HKEY_CURRENT_USER (see the check near the end). The quoted "-sC:\\My Build" must
    // arrive as a single argument with its space kept.
    WriteRegistryString(2, runOnce, "FernmoorUnfinished", program + " -r \"-sC:\\My Build\" -c");
    // The machine-wide entry is written after the user entry, yet it must run first.
    WriteRegistryString(4, runOnce, "Second", program + " machine");
    // The fallback batch of a locked file: it runs after the pending operations.
    Put("C:\\App\\lib.dll", "old");
    Put("C:\\App\\lib.1", "new");
    Put("C:\\App\\gone.txt", "x");
    ASSERT_TRUE(DeleteFileOnReboot("C:\\App\\gone.txt"));
    Put("C:\\Temp\\fix.bat", "erase C:\\App\\lib.dll\r\nmove C:\\App\\lib.1 C:\\App\\lib.dll\r\n");
    ASSERT_TRUE(WriteRunOnceEntry("FernmoorBatFile", "C:\\Temp\\fix.bat", true));

    // The restart runs in another process: the machine tool.
    TProgramLauncher tool(nullptr);
    tool.SetFileName(NativeToWin(MachineToolPath()));
    tool.SetParameters("restart 20");
    int exitCode = -1;
    ASSERT_TRUE(tool.ExecuteAndWait(60000, exitCode));
    EXPECT_EQ(exitCode, 0);
    std::string text = machine.Log();
    size_t machineRun = text.find("arg machine\n"), userRun = text.find("arg -r\narg -sC:\\My Build\narg -c\n");
    ASSERT_NE(machineRun, std::string::npos) << text;
    ASSERT_NE(userRun, std::string::npos) << text;
    EXPECT_LT(machineRun, userRun);
    // gone.txt is removed by the pending operation. lib.dll holds the new text only if the batch
    // ran, and it could only succeed on a file the restart had left untouched.
    EXPECT_EQ(ReadAll(WinToNative("C:\\App\\lib.dll")), "new");
    EXPECT_FALSE(WinFileExists("C:\\App\\gone.txt"));
    // Both RunOnce keys are left with no values: each entry was removed, so it runs only once.
    EXPECT_EQ(TestMachine::RegistryText(2, runOnce.substr(1)), "key HKEY_CURRENT_USER\\" + runOnce.substr(1) + "\n");
    EXPECT_EQ(TestMachine::RegistryText(4, runOnce.substr(1)), "key HKEY_LOCAL_MACHINE\\" + runOnce.substr(1) + "\n");

    // A second restart finds nothing left to do.
    EXPECT_TRUE(PerformMachineRestart(1000).Lines.empty());
}
