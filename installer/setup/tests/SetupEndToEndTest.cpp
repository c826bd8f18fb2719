// The product's setup from the build folder to its removal, on a fresh stand-in machine with
// Delphi 6 and Delphi 7: the distribution built with BuildSetupArchive.cmake (the setup program's
// "-b" on a build machine of its own, kept in the build folder while it is current), unpacked as
// the loading program does and run here with the pages answered; every recorded file, folder,
// registry value and shared count checked; the installed editor started under Xvfb on the
// installed demonstration database (a screenshot kept); the installed demonstration sources built
// with CMake against the installed runtime package and run; a second installation (one record,
// the shared count still 1); then the record's "UninstallString" run: what was recorded goes, the
// shared runtime package and the development-environment registration stay, nothing else on the
// machine changed.
//
// A product's whole life on a fresh machine: installed, installed again into another folder,
// used, removed and restarted; the machine then holds what it held before and what the
// user made, and nothing else (files, folders and registry compared), the system folder included.
//
// The restart case: a file of the installation in use is replaced at the restart, and the
// completion run ("-r") works on the installation's own folder with the product's identity and
// the product choice made before the restart.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "host/Collation.h"
#include "host/DateTime.h"
#include "host/SysUtils.h"
#include "installer/library/MachineRestart.h"
#include "installer/library/SelfExtract.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/WinMachine.h"
#include "installer/library/cmp_TInstallFile.h"
#include "installer/library/cmp_TProgramLauncher.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_Strings.h"
#include "installer/library/routines_UninstallRecord.h"
#include "installer/setup/VCLInstall.h"
#include "installer/setup/frmMain.h"
#include "installer/setup/ordlg_SelectDestination.h"
#include "installer/setup/tests/support/SetupDistribution.h"
#include "installer/setup/tests/support/SetupFixture.h"
#include "installer/ui/ordlg_StageForms.h"
#include "installer/ui/tests/support/WidgetImage.h"
#include "platform/FileFault.h"
#include "platform/Machine.h"
#include "platform/Process.h"
#include "testsupport/TestFiles.h"
#include "uninstaller/tests/support/UninstallFixture.h"

using namespace ostra;
using namespace ostra::test;

namespace {

constexpr int HKLM = 4, HKCU = 2;
const std::string Product = "Ostra Database Engine";
const std::string Main = "C:\\Program Files\\Ostra";
const std::string Package = "C:\\WINDOWS\\system32\\liborq14rd6.so";
const char* const RunOnceKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

struct SetupEndToEnd : SetupFixture {
    SetupEndToEnd() {
        machine.SeedEnvironment(piDelphi6, "C:\\Borland\\Delphi6");
        machine.SeedEnvironment(piDelphi7, "C:\\Borland\\Delphi7");
    }

    // The distribution (the setup program's "-b" compresses the gathered programs, stripped of
    // their debug information), built once between the test processes and kept while current.
    static void SetUpTestSuite() { distribution = SetupDistribution(); }
    // Copies "setup.exe" to "C:\Downloads" of the test's machine.
    void DownloadDistribution() {
        ASSERT_TRUE(std::filesystem::exists(distribution)) << "the distribution was not built";
        ASSERT_TRUE(WinForceDirectories("C:\\Downloads"));
        ASSERT_TRUE(WinCopyFile(NativeToWin(distribution), "C:\\Downloads\\setup.exe", false));
    }
    static std::string distribution;

    // Unpacks the setup as the loading program does and runs it with its parameters here: the
    // pages before the installation are answered with Next (the licence accepted), those after it
    // with Next and Finish. The main form is kept until Unload.
    void Install(std::vector<std::string> extraParameters = {}) {
        std::string loaderFolder;
        const std::string program = UnpackSelfExtractingSetup("C:\\Downloads\\setup.exe", loaderFolder);
        SetApplicationExeName(WinToNative(program));
        std::vector<std::string> parameters =
            platform::SplitCommandLineArguments(LoaderSetupParameters("C:\\Downloads\\setup.exe", {}));
        parameters.insert(parameters.end(), extraParameters.begin(), extraParameters.end());
        SetApplicationParameters(parameters);
        ResetInstallLog();
        form = std::make_unique<TMainForm>();
        form->Activate();
        EXPECT_TRUE(services.Exceptions().empty()) << services.Exceptions()[0].Message;
    }
    void Unload() { form.reset(); }

    TempDir work;
};
std::string SetupEndToEnd::distribution;

// The recorded files of the product's uninstall record.
std::set<std::string> RecordedFiles() {
    TUninstallRecord record = ReadUninstallRecord(UninstallRecordKey(Product));
    std::set<std::string> files;
    for (const std::string& file : record.Files) files.insert(file);
    return files;
}

// The distribution builds from the build folder's programs: CTest runs this first, on its own,
// and the end-to-end cases (which need it) after it, so that no case waits on the others' build.
TEST(SetupDistributionBuild, TheDistributionIsBuiltFromTheBuildFolder) {
    const std::string distribution = SetupDistribution();
    ASSERT_FALSE(distribution.empty()) << "BuildSetupArchive.cmake failed";
    EXPECT_GT(std::filesystem::file_size(distribution), 0u);
}

TEST_F(SetupEndToEnd, BuildInstallUseAndUninstall) {
    DownloadDistribution();
    // What the machine held before, which the setup and the uninstaller must leave alone.
    PutWinFile("C:\\My Documents\\letter.txt", "Dear Sir");
    PutWinFile("C:\\WINDOWS\\system32\\other.dll", "another program's library");
    // A newer runtime package that another program put into the system folder: the setup keeps it.
    PutWinFile(Package, "a newer runtime package");
    ASSERT_TRUE(WinSetLastWriteTime(Package, EncodeDate(2100, 1, 1)));
    WriteRegistryInteger(HKLM, "\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs",
                         "C:\\WINDOWS\\system32\\other.dll", 3);
    const std::set<std::string> registryBefore = RegistryLines();

    answers.push_back(Wizard({Next, Next, Next, Next}));
    answers.push_back(Wizard({Next, Press("FinishBtn")}));
    Install();
    EXPECT_EQ(shown, (std::vector<std::string>{"WelcomeForm", "LicenseForm", "SelectDestinationForm", "ConfirmInstall",
                                               "ReadmeForm", "AfterGoodInstallDlg"}));
    // What the project installs, by its own account, the setup's log and the editor's settings.
    // The log moved into the installation's folder once the installation was complete; the
    // editor writes its settings when it first runs.
    const std::string settings = Main + "\\Utils\\ostred.ini";
    std::set<std::string> expected = {Main + "\\instlog.txt", settings};
    for (TCustomInstallFile* file : InstallFiles())
        if (file->Container()->Include() && dynamic_cast<TInstallFile*>(file)) expected.insert(file->FullDestPath());
    Unload();

    // Every file of the project is there and recorded; the uninstaller and the runtime package
    // in the system folder with its shared count.
    const std::set<std::string> recorded = RecordedFiles();
    EXPECT_EQ(recorded, expected);
    for (const std::string& file : recorded) EXPECT_TRUE(file == settings || WinFileExists(file)) << file;
    EXPECT_GT(recorded.size(), 150u);
    for (const char* file : {"\\Utils\\OstraEditor.exe", "\\Utils\\datadisp1.xsl", "\\Help\\ostra.html",
                             "\\Utils\\ostraed.html", "\\Utils\\ostraed-query.html", "\\Utils\\ostra.html",
                             "\\Demo\\OrqDemo.orq", "\\Demo\\SQLDemo.cpp", "\\Delphi6\\orq14rd6Config.cmake",
                             "\\Delphi6\\lib\\liborq14rd6.so",
                             "\\Delphi6\\include\\ostra\\engine\\components\\orqTable.h", "\\readme.txt"})
        EXPECT_TRUE(recorded.count(Main + file)) << file;
    EXPECT_TRUE(recorded.count(Package));
    EXPECT_TRUE(WinFileExists(Main + "\\Uninstall\\uninstall.exe"));
    for (const char* empty : {"\\Delphi3", "\\Delphi7", "\\Builder6", "\\Source"})
        EXPECT_FALSE(WinDirectoryExists(Main + empty)) << empty;
    uint32_t mode = 0;
    ASSERT_TRUE(WinGetFileMode(Main + "\\Utils\\OstraEditor.exe", mode));
    EXPECT_EQ(mode & 0111, 0111u);
    EXPECT_EQ(SharedCount(Package), 1);
    EXPECT_EQ(ReadAll(WinToNative(Package)), "a newer runtime package");
    EXPECT_EQ(ReadRegistryString(HKLM, "\\Software\\Veltra Software\\Ostra", "Ver", ""), "143");
    EXPECT_EQ(ReadRegistryString(HKLM, "\\Software\\Veltra Software\\Ostra", "InstallPath", ""), Main);
    const TUninstallRecord record = ReadUninstallRecord(UninstallRecordKey(Product));
    EXPECT_EQ(ReadRegistryString(HKLM, UninstallRecordKey(Product), "UninstallString", ""),
              Main + "\\Uninstall\\uninstall.exe " + Product);
    // The product's key, the company key the installation made for it, the help key's entry.
    std::set<std::string> keys;
    for (const TUninstallRecord::RegistryKey& key : record.RegistryKeys) keys.insert(key.Key);
    EXPECT_EQ(keys, (std::set<std::string>{"\\Software\\Veltra Software\\Ostra", "\\Software\\Veltra Software",
                                           "\\SOFTWARE\\Microsoft\\Windows\\Help"}));
    // Delphi 6 got the engine; Delphi 7 has no files in this setup and is left alone.
    EXPECT_EQ(SetupMachine::RegistrationText(piDelphi6), SetupMachine::ExpectedRegistration(piDelphi6, Main));
    EXPECT_EQ(SetupMachine::RegistrationText(piDelphi7), SetupMachine::SeededRegistration(piDelphi7));
    EXPECT_EQ(ReadAll(WinToNative("C:\\Borland\\Delphi6\\Help\\delphi6.ohl")),
              SetupMachine::HelpIndexText + ":Link ostra.html\r\n");
    EXPECT_FALSE(WinFileExists(GetTempFolder() + "instlog.txt"));
    const std::string log = ReadAll(WinToNative(Main + "\\instlog.txt"));
    for (const char* line : {"Commencing Installation - Ostra Database Engine", "Delphi Ver Dlg skip - True",
                             "Install1AfterInitialized. Moving Dir to: C:\\Program Files\\Ostra",
                             "Install into VCL. Product - Delphi 6. Completed", "Installing product. Post: Builder 6"})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    // The installed editor, started from its file under Xvfb, opens the installed database through
    // its start dialog and file dialog.
    const std::string editor = WinToNative(Main + "\\Utils\\OstraEditor.exe");
    const std::string database = WinToNative(Main + "\\Demo\\OrqDemo.orq");
    const std::string uiLog = work.File("editor.log");
    WriteAll(work.File("editor.script"), "file " + database + "\nclick btnOK\n");
    const std::string screenshot = ScreenshotFolder() + "/SetupEndToEnd.InstalledEditorOnTheDemoDatabase.png";
    // Under Xvfb: the editor starts, the picture is taken once its file dialog was answered and the
    // database window had time to come up, then the editor ends.
    WriteAll(work.File("editor.sh"), "export OSTRA_UI_SCRIPT=" + Quote(work.File("editor.script")) +
                                         " OSTRA_UI_LOG=" + Quote(uiLog) + " QT_QPA_PLATFORM=xcb\n" + Quote(editor) +
                                         " &\neditor=$!\nfor i in $(seq 120); do\n  grep -q '^file OK' " + Quote(uiLog) +
                                         " 2>/dev/null && break\n  sleep 0.5\ndone\nsleep 3\n" +
                                         Quote(OSTRA_SCREEN_GRAB) + " " + Quote(screenshot) +
                                         "\nkill $editor\nwait $editor\nexit 0\n");
    ASSERT_EQ(Shell("xvfb-run -a -s '-screen 0 1024x768x24' sh " + Quote(work.File("editor.sh"))), 0);
    EXPECT_NE(ReadAll(uiLog).find("file OK " + database), std::string::npos) << ReadAll(uiLog);
    EXPECT_TRUE(std::filesystem::exists(screenshot));

    // The demonstration sources build against the installed runtime package alone, and each runs.
    const std::string demo = WinToNative(Main + "\\Demo");
    const std::string demoBuild = work.File("demo-build");
    ASSERT_EQ(Shell(std::string(OSTRA_CMAKE_COMMAND) + " -S " + Quote(demo) + " -B " + Quote(demoBuild) +
                    " -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=" + OSTRA_CXX_COMPILER +
                    " > " + Quote(work.File("demo.log")) + " 2>&1"),
              0)
        << ReadAll(work.File("demo.log"));
    ASSERT_EQ(Shell(std::string(OSTRA_CMAKE_COMMAND) + " --build " + Quote(demoBuild) + " -j 2 >> " +
                    Quote(work.File("demo.log")) + " 2>&1"),
              0)
        << ReadAll(work.File("demo.log"));
    for (const char* program : {"SQLDemo", "Blobs", "MemoryTable", "Restructure", "Security"}) {
        const std::string output = work.File(std::string(program) + ".txt");
        EXPECT_EQ(Shell(Quote(demoBuild + "/" + program) + " > " + Quote(output) + " 2>&1"), 0)
            << program << ": " << ReadAll(output);
    }
    EXPECT_NE(ReadAll(work.File("SQLDemo.txt")).find("customers: 400"), std::string::npos);

    // A second installation into the same folder: the product still uses the runtime package
    // once; its log replaces the first one's.
    answers.push_back(Wizard({Next, Next, Next, Next}));
    answers.push_back(Wizard({Next, Press("FinishBtn")}));
    Install();
    Unload();
    EXPECT_EQ(SharedCount(Package), 1);
    std::set<std::string> withLog = recorded;
    withLog.insert(Main + "\\instlog.txt");
    EXPECT_EQ(RecordedFiles(), withLog);
    EXPECT_EQ(ReadUninstallRecord(UninstallRecordKey(Product)).Files.size(), withLog.size());

    // The record's command removes what was recorded. The runtime package's last use is asked
    // for: No keeps it.
    const std::string said = UninstallFromRecord(Product, "answer No\nclick StartBtn\n", work.Path());
    EXPECT_EQ(said, "click StartBtn\nmessage No Uninstall has determined that the file " + Package +
                        " is no longer used by an application. Is it o.k. to delete it?\n"
                        "message OK The uninstallation program for " + Product +
                        " will be removed after you reboot your computer.\n");
    EXPECT_EQ(MachineKeyText(UninstallRecordKey(Product)), "");
    EXPECT_EQ(MachineKeyText("\\Software\\Veltra Software\\Ostra"), "");
    for (const std::string& file : recorded)
        if (file != Package) EXPECT_FALSE(WinFileExists(file)) << file;
    EXPECT_EQ(ReadAll(WinToNative(Package)), "a newer runtime package");
    EXPECT_EQ(SharedCount(Package), 1);
    // Left in the installation's folder: the uninstaller until the restart.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(WinToNative(Main)))
        left.push_back(NativeToWin(entry.path().string()));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{Main + "\\Uninstall", Main + "\\Uninstall\\uninstall.exe"}));
    // The registration in the development environments stays; the rest of the machine is as it was.
    EXPECT_EQ(SetupMachine::RegistrationText(piDelphi6), SetupMachine::ExpectedRegistration(piDelphi6, Main));
    EXPECT_EQ(SetupMachine::RegistrationText(piDelphi7), SetupMachine::SeededRegistration(piDelphi7));
    EXPECT_EQ(ReadAll(WinToNative("C:\\My Documents\\letter.txt")), "Dear Sir");
    EXPECT_TRUE(WinFileExists("C:\\WINDOWS\\system32\\other.dll"));
    EXPECT_EQ(SharedCount("C:\\WINDOWS\\system32\\other.dll"), 3);
    EXPECT_EQ(RunToEnd(NativeToWin(MachineToolPath()), "restart"), 0);
    EXPECT_FALSE(WinDirectoryExists(Main));

    // The registry after the restart: what stays is the registration in Delphi 6 and the runtime
    // package's count, which the user kept.
    const std::set<std::string> registryAfter = RegistryLines();
    std::vector<std::string> stays = Delphi6RegistrationLines(Main);
    stays.push_back(
        R"(key HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\SharedDLLs   dword "C:\\WINDOWS\\system32\\liborq14rd6.so" 1)");
    EXPECT_EQ(Without(registryAfter, registryBefore), stays);
    EXPECT_EQ(Without(registryBefore, registryAfter), Delphi6SeededLines());
}

// The installation goes to C:\Apps\Ostra while an older help file there is in use: the new one
// waits for the restart, which replaces it and starts the setup program again with "-r"; the
// completion run works on C:\Apps\Ostra as the product and registers the engine in the development
// environment chosen before the restart.
TEST_F(SetupEndToEnd, FileInUseIsReplacedAtRestartAndTheCompletionRunFindsTheInstallation) {
    DownloadDistribution();
    PutWinFile("C:\\Apps\\Ostra\\Help\\ostra.html", "old help");
    FileHolder holder("C:\\Apps\\Ostra\\Help\\ostra.html");
    answers.push_back(Wizard({Next, Next, Press("ProceedBtn", [](TBaseInstallForm& page) {
                                  auto& destination = dynamic_cast<TSelectDestinationForm&>(page);
                                  destination.edDestDir->selectAll();
                                  destination.edDestDir->insert("C:\\Apps\\Ostra");
                              }),
                              Next}));
    answers.push_back(Wizard({Press("FinishBtn")}));  // the restart page, Yes preselected
    platform::ClearRestartRequests();
    Install();
    Unload();
    ASSERT_EQ(holder.Release(), 0);
    EXPECT_EQ(ReadAll(WinToNative("C:\\Apps\\Ostra\\Help\\ostra.html")), "old help");
    EXPECT_EQ(platform::RestartRequestCount(), 1);
    EXPECT_EQ(ReadRegistryString(HKLM, "\\Software\\Veltra Software\\Ostra", "InstallPath", ""), "C:\\Apps\\Ostra");
    // The registration waits for the completion run.
    EXPECT_EQ(SetupMachine::RegistrationText(piDelphi6), SetupMachine::SeededRegistration(piDelphi6));

    // The restart's moves; the RunOnce command is the completion run, run here.
    const std::string restart = ReadRegistryString(HKCU, RunOnceKey, "FernmoorUnfinished", "");
    ASSERT_FALSE(restart.empty());
    DeleteRegistryValue(HKCU, RunOnceKey, "FernmoorUnfinished");
    EXPECT_FALSE(PerformMachineRestart(20000).Failed);
    EXPECT_NE(ReadAll(WinToNative("C:\\Apps\\Ostra\\Help\\ostra.html")).find("Ostra Database Engine"), std::string::npos);

    std::vector<std::string> again = platform::SplitCommandLineArguments(restart);
    again.erase(again.begin());
    SetApplicationParameters(again);
    std::string folderAtCompletion, productAtCompletion;
    auto atCompletion = [&](TBaseInstallForm&) {
        folderAtCompletion = MainForm()->Install1->GetFullDestDir();
        productAtCompletion = MainForm()->Install1->ProductName();
    };
    answers.push_back(Wizard({Press("ProceedBtn", atCompletion), Press("FinishBtn")}));
    ResetInstallLog();
    form = std::make_unique<TMainForm>();
    EXPECT_TRUE(services.Exceptions().empty()) << services.Exceptions()[0].Message;
    Unload();
    EXPECT_EQ(modalRuns, answers.size());
    EXPECT_EQ(folderAtCompletion, "C:\\Apps\\Ostra");
    EXPECT_EQ(productAtCompletion, Product);
    // The choice made before the restart registers the engine from the installation's folder.
    EXPECT_EQ(SetupMachine::RegistrationText(piDelphi6), SetupMachine::ExpectedRegistration(piDelphi6, "C:\\Apps\\Ostra"));
    EXPECT_EQ(SetupMachine::RegistrationText(piDelphi7), SetupMachine::SeededRegistration(piDelphi7));
    EXPECT_EQ(TestMachine::RegistryText(HKLM, "\\SOFTWARE\\Tegu"), "");
    EXPECT_EQ(ReadRegistryString(HKLM, UninstallRecordKey(Product), "UninstallString", ""),
              "C:\\Apps\\Ostra\\Uninstall\\uninstall.exe " + Product);
}

// Installed, installed again into another folder (one record, one count), used there, and
// removed: the system folder, which held only the runtime package, stays;
// the earlier folder, its uninstaller, the logs, the help entry and the keys the installations made
// all go; what stays is what the user made (reported in the uninstaller's log) and the
// registration in the development environment, moved to the last folder.
TEST_F(SetupEndToEnd, AfterTheUninstallTheMachineHoldsWhatItHeldAndWhatTheUserMade) {
    DownloadDistribution();
    ASSERT_TRUE(WinFolderEntries(WinSystemDir()).empty());
    const std::map<std::string, std::string> filesBefore = MachineFiles();
    const std::set<std::string> registryBefore = RegistryLines();
    const std::string Apps = "C:\\Apps\\Ostra";

    answers.push_back(Wizard({Next, Next, Next, Next}));
    answers.push_back(Wizard({Next, Press("FinishBtn")}));
    Install();
    Unload();
    EXPECT_EQ(SharedCount(Package), 1);

    // Installed again, into another folder: one record, which lists nothing twice and names the
    // earlier uninstaller; the runtime package in the system folder still counted once.
    answers.push_back(Wizard({Next, Next, Press("ProceedBtn", [&](TBaseInstallForm& page) {
                                  auto& destination = dynamic_cast<TSelectDestinationForm&>(page);
                                  destination.edDestDir->selectAll();
                                  destination.edDestDir->insert(QString::fromStdString(Apps));
                              }),
                              Next}));
    answers.push_back(Wizard({Next, Press("FinishBtn")}));
    Install();
    Unload();
    EXPECT_EQ(SharedCount(Package), 1);
    const TUninstallRecord moved = ReadUninstallRecord(UninstallRecordKey(Product));
    EXPECT_EQ(std::set<std::string>(moved.Files.begin(), moved.Files.end()).size(), moved.Files.size());
    EXPECT_NE(std::find(moved.Files.begin(), moved.Files.end(), Main + "\\Uninstall\\uninstall.exe"), moved.Files.end());
    EXPECT_EQ(SetupMachine::RegistrationText(piDelphi6), SetupMachine::ExpectedRegistration(piDelphi6, Apps));

    // What the user makes: a database of their own, and the editor's settings beside it, which
    // the removal takes with the editor.
    PutWinFile(Apps + "\\Utils\\ostred.ini", "[RECENTFILES]\r\n");
    PutWinFile(Apps + "\\Demo\\Mine.orq", "the user's");
    const std::string said = UninstallFromRecord(Product, "answer Yes\nclick StartBtn\n", work.Path());
    EXPECT_EQ(said, "click StartBtn\nmessage Yes Uninstall has determined that the file " + Package +
                        " is no longer used by an application. Is it o.k. to delete it?\n"
                        "message OK The uninstallation program for " + Product +
                        " will be removed after you reboot your computer.\n");
    EXPECT_EQ(RunToEnd(NativeToWin(MachineToolPath()), "restart"), 0);

    EXPECT_TRUE(WinDirectoryExists(WinSystemDir()));
    const std::string delphiHelp = "C:\\Borland\\Delphi6\\Help\\delphi6.ohl";
    const std::string uninstallLog = "C:\\WINDOWS\\uninstall.log";
    EXPECT_EQ(Changed(filesBefore, MachineFiles()),
              (std::vector<std::string>{"added C:\\Apps\\", "added " + Apps + "\\", "added " + Apps + "\\Demo\\",
                                        "added " + Apps + "\\Demo\\Mine.orq", "added " + uninstallLog,
                                        "changed " + delphiHelp}));
    const std::string log = ReadAll(WinToNative(uninstallLog));
    const std::string kept = Product + ": Kept " + Apps + "\\Demo: it still holds Mine.orq";
    EXPECT_NE(log.find(kept + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(Without(RegistryLines(), registryBefore), Delphi6RegistrationLines(Apps));
}

// ---------------------------------------------------------------- a setup that does not complete

// Headless services that also stand for the user at the copy window: once it has shown `files`
// files, its Cancel is clicked, as a click delivered while the copy lets the messages through.
// With `after`, the click waits until those files were copied (another file is being copied).
struct CancelAtTheCopy : THeadlessUIServices {
    explicit CancelAtTheCopy(size_t files, std::set<std::string> after = {},
                             std::string screenshot = "SetupEndToEnd.CopyWindowAtTheCancel")
        : Files(files), After(std::move(after)), Screenshot(std::move(screenshot)) {}
    void ProcessMessages() override {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* copy = dynamic_cast<TCopyFileForm*>(window);
            if (!copy || !copy->isVisible() || Clicked) continue;
            const std::string copying = copy->lblCopyingFile->text().toStdString();
            Seen.insert(copying);
            if (Seen.size() < Files || After.count(copying) ||
                !std::includes(Seen.begin(), Seen.end(), After.begin(), After.end()))
                continue;
            Clicked = true;
            RenderWidget(*copy).save(QString::fromStdString(ScreenshotFolder() + "/" + Screenshot + ".png"));
            Click(copy, "CancelBtn");
        }
    }
    size_t Files;
    std::set<std::string> After;
    std::string Screenshot;
    bool Clicked = false;
    std::set<std::string> Seen;
};

// On a fresh machine: a destination the setup cannot write to is refused on its page with a
// message (as on a read-only medium: the folder's writes fail); then Cancel on the copy window ends
// the installation by the abort road (the bad-install page, no message, exit code 1) and nothing
// is left of it: the registry and the files are as before, the loader's folder is gone, and only
// the setup's log stays in the temporary folder.
TEST_F(SetupEndToEnd, UnwritableDestinationRefusedAndACancelDuringTheCopyLeavesNothing) {
    DownloadDistribution();
    ASSERT_TRUE(WinForceDirectories("C:\\Locked"));
    chmod(WinToNative("C:\\Locked").c_str(), 0555);
    platform::NthCallFault readOnly(platform::FileOps(platform::FileOp::Write), 1, platform::FileFault{EACCES}, true,
                                    WinToNative("C:\\Locked"));
    platform::ScopedFileFaultInjector injector(readOnly);
    const std::set<std::string> registryBefore = RegistryLines();
    const std::map<std::string, std::string> filesBefore = MachineFiles(false);
    const std::vector<std::string> tempBefore = WinFolderEntries(RemoveBackslash(GetTempFolder()));

    CancelAtTheCopy user(10);
    TUIServicesScope scope(user);
    auto type = [](const char* folder) {
        return [folder](TBaseInstallForm& page) {
            auto& destination = dynamic_cast<TSelectDestinationForm&>(page);
            destination.edDestDir->selectAll();
            destination.edDestDir->insert(folder);
            Click(&page, "ProceedBtn");
        };
    };
    answers.push_back(Wizard({Next, Next, type("C:\\Locked\\Ostra"), type("C:\\Program Files\\Ostra"), Next},
                             "UnwritableDestination"));
    answers.push_back(Wizard({Press("FinishBtn")}, "CancelDuringTheCopy"));
    Install();
    EXPECT_EQ(shown, (std::vector<std::string>{"WelcomeForm", "LicenseForm", "SelectDestinationForm",
                                               "SelectDestinationForm", "ConfirmInstall", "BadInstallForm"}));
    ASSERT_EQ(user.Messages().size(), 1u);
    EXPECT_EQ(user.Messages()[0].Msg,
              "Setup cannot write to the folder C:\\Locked. Please choose a folder you may write to.");
    EXPECT_TRUE(user.Clicked);
    EXPECT_TRUE(user.Exceptions().empty());  // a user abort shows no message
    EXPECT_EQ(form->Install1->ExitCode(), 1);
    Unload();
    chmod(WinToNative("C:\\Locked").c_str(), 0755);

    EXPECT_EQ(Without(RegistryLines(), registryBefore), std::vector<std::string>{});
    EXPECT_EQ(Without(registryBefore, RegistryLines()), std::vector<std::string>{});
    const std::string temp = RemoveBackslash(GetTempFolder());
    std::vector<std::string> tempAfter = TempEntriesAfterTheCleanUp();
    EXPECT_EQ(Without({tempAfter.begin(), tempAfter.end()}, {tempBefore.begin(), tempBefore.end()}),
              std::vector<std::string>{"instlog.txt"});
    std::map<std::string, std::string> filesAfter = MachineFiles(false);
    filesAfter.erase(temp + "\\instlog.txt");
    EXPECT_EQ(Changed(filesBefore, filesAfter), std::vector<std::string>{});
}

// A reinstallation while the user has the demonstration database open, with changes in it: the
// user's database stays, the new one goes beside it, the log says so, and no restart is asked
// for. Then a reinstallation that fails at a file (a folder stands where the file goes): its
// message comes before the bad-install page, the setup ends with exit code 1, and the machine is
// as it was before that run.
TEST_F(SetupEndToEnd, ReinstallKeepsTheUsersDatabaseAndAFailedInstallChangesNothing) {
    DownloadDistribution();
    const std::string database = Main + "\\Demo\\OrqDemo.orq";
    answers.push_back(Wizard({Next, Next, Next, Next}));
    answers.push_back(Wizard({Next, Press("FinishBtn")}));
    Install();
    Unload();
    const std::string shipped = ReadAll(WinToNative(database));
    ASSERT_FALSE(shipped.empty());
    {
        std::ofstream changed(WinToNative(database), std::ios::app | std::ios::binary);
        changed << "the user's rows";
    }
    FileHolder open(database);
    answers.push_back(Wizard({Next, Next, Next, Next}));
    answers.push_back(Wizard({Next, Press("FinishBtn")}));
    platform::ClearRestartRequests();
    Install();
    EXPECT_EQ(form->Install1->ExitCode(), 0);
    Unload();
    ASSERT_EQ(open.Release(), 0);
    EXPECT_EQ(ReadAll(WinToNative(database)), shipped + "the user's rows");
    EXPECT_EQ(ReadAll(WinToNative(Main + "\\Demo\\OrqDemo.new.orq")), shipped);
    EXPECT_NE(ReadAll(WinToNative(Main + "\\instlog.txt"))
                  .find("Kept " + database + ", which may hold your changes; the new OrqDemo.orq is " + Main +
                        "\\Demo\\OrqDemo.new.orq"),
              std::string::npos);
    EXPECT_TRUE(RecordedFiles().count(Main + "\\Demo\\OrqDemo.new.orq"));
    EXPECT_EQ(platform::RestartRequestCount(), 0);
    EXPECT_EQ(ReadRegistryString(HKCU, RunOnceKey, "FernmoorUnfinished", ""), "");

    // The failing run. Its log in the product folder and in the temporary folder are the only
    // files that change.
    ASSERT_TRUE(WinDeleteFile(Main + "\\Utils\\datadisp1.xsl"));
    ASSERT_TRUE(WinForceDirectories(Main + "\\Utils\\datadisp1.xsl"));
    const std::set<std::string> registryBefore = RegistryLines();
    auto withoutLogs = [](std::map<std::string, std::string> files) {
        std::erase_if(files, [](const auto& file) { return file.first.ends_with("\\instlog.txt"); });
        return files;
    };
    const std::map<std::string, std::string> filesBefore = withoutLogs(MachineFiles(false));
    size_t messagesAtTheBadPage = 0;
    answers.push_back(Wizard({Next, Next, Next, Next}));
    answers.push_back(Wizard({Press("FinishBtn", [&](TBaseInstallForm&) { messagesAtTheBadPage = services.Exceptions().size(); })},
                             "FailedInstall"));
    SetApplicationExeName("");
    std::string loaderFolder;
    const std::string program = UnpackSelfExtractingSetup("C:\\Downloads\\setup.exe", loaderFolder);
    SetApplicationExeName(WinToNative(program));
    SetApplicationParameters(platform::SplitCommandLineArguments(LoaderSetupParameters("C:\\Downloads\\setup.exe", {})));
    form = std::make_unique<TMainForm>();
    form->Activate();
    ASSERT_EQ(services.Exceptions().size(), 1u);
    EXPECT_NE(services.Exceptions()[0].Message.find("datadisp1.xsl"), std::string::npos) << services.Exceptions()[0].Message;
    EXPECT_EQ(messagesAtTheBadPage, 1u);  // the reason came before the page
    EXPECT_EQ(form->Install1->ExitCode(), 1);
    Unload();
    EXPECT_EQ(Without(RegistryLines(), registryBefore), std::vector<std::string>{});
    EXPECT_EQ(Without(registryBefore, RegistryLines()), std::vector<std::string>{});
    TempEntriesAfterTheCleanUp();
    EXPECT_FALSE(WinDirectoryExists(loaderFolder));
    EXPECT_EQ(Changed(filesBefore, withoutLogs(MachineFiles(false))), std::vector<std::string>{});
}

// The uninstall after a reinstallation that kept the user's changed database: the database stays
// with the user's rows and the uninstaller's log says why; the new copy the reinstallation put
// beside it goes with the rest of the product.
TEST_F(SetupEndToEnd, TheUninstallKeepsTheDatabaseTheReinstallKept) {
    DownloadDistribution();
    const std::string database = Main + "\\Demo\\OrqDemo.orq";
    for (int run = 0; run < 2; ++run) {
        answers.push_back(Wizard({Next, Next, Next, Next}));
        answers.push_back(Wizard({Next, Press("FinishBtn")}));
        Install();
        Unload();
        if (run == 0) {
            std::ofstream changed(WinToNative(database), std::ios::app | std::ios::binary);
            changed << "the user's rows";
        }
    }
    const std::string changed = ReadAll(WinToNative(database));
    ASSERT_TRUE(WinFileExists(Main + "\\Demo\\OrqDemo.new.orq"));

    UninstallFromRecord(Product, "answer Yes\nclick StartBtn\n", work.Path());
    EXPECT_EQ(RunToEnd(NativeToWin(MachineToolPath()), "restart"), 0);
    EXPECT_TRUE(ReadAll(WinToNative(database)) == changed) << "the user's database was not kept as it was";
    EXPECT_EQ(WinFolderEntries(Main + "\\Demo"), std::vector<std::string>{"OrqDemo.orq"});
    EXPECT_EQ(MachineKeyText(UninstallRecordKey(Product)), "");
    const std::string log = ReadAll(WinToNative("C:\\WINDOWS\\uninstall.log"));
    for (const std::string& line : {Product + ": Kept " + database + ": it holds changes",
                                    Product + ": Kept " + Main + "\\Demo: it still holds OrqDemo.orq"})
        EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << line << "\n" << log;
}

// A reinstallation cancelled during the copy, over a folder where the user changed two of the
// product's files and put a file of their own under a product file's name: every file is as it
// was before that run, byte for byte and with its time (the kept copies put back, none left), the
// registry too, the last good installation's log untouched in the product folder; the cancelled
// run's log, in the temporary folder, says it was cancelled and what was restored. Then the
// uninstall: the machine holds what it held before and what the user made.
TEST_F(SetupEndToEnd, ACancelledReinstallPutsBackEveryByteAndTheUninstallLeavesWhatTheUserMade) {
    DownloadDistribution();
    const std::map<std::string, std::string> filesBefore = MachineFiles();
    const std::set<std::string> registryBefore = RegistryLines();
    answers.push_back(Wizard({Next, Next, Next, Next}));
    answers.push_back(Wizard({Next, Press("FinishBtn")}));
    Install();
    Unload();
    // The first installation's clean-up batch runs on after it: the machine as the user leaves it
    // is taken once that batch has erased itself, or the snapshot below may hold it.
    TempEntriesAfterTheCleanUp();

    // The user's changes, a file of their own under the name of one of the demonstration
    // programs, and a database of their own.
    for (const char* file : {"\\Utils\\datadisp1.xsl", "\\Demo\\SQLDemo.cpp"}) {
        std::ofstream changed(WinToNative(Main + file), std::ios::app | std::ios::binary);
        changed << "\n<!-- the user's change -->\n";
    }
    ASSERT_TRUE(WinDeleteFile(Main + "\\Demo\\Blobs.cpp"));
    PutWinFile(Main + "\\Demo\\Blobs.cpp", "the user's own program");
    PutWinFile(Main + "\\Demo\\Mine.orq", "the user's");
    const std::map<std::string, std::string> filesOfTheUser = MachineFiles();
    const std::set<std::string> registryOfTheUser = RegistryLines();

    CancelAtTheCopy user(3, {"Blobs.cpp", "datadisp1.xsl", "SQLDemo.cpp"}, "SetupEndToEnd.CopyWindowAtTheReinstallsCancel");
    TUIServicesScope scope(user);
    answers.push_back(Wizard({Next, Next, Next, Next}));
    answers.push_back(Wizard({Press("FinishBtn")}, "CancelledReinstall"));
    Install();
    EXPECT_TRUE(user.Clicked) << [&] {
        std::string seen;
        for (const std::string& name : user.Seen) seen += name + " ";
        return seen;
    }();
    EXPECT_EQ(form->Install1->ExitCode(), 1);
    Unload();
    TempEntriesAfterTheCleanUp();

    const std::string runLog = GetTempFolder() + "instlog.txt";
    std::map<std::string, std::string> filesAfter = MachineFiles();
    EXPECT_TRUE(filesAfter.erase(runLog));
    EXPECT_EQ(Changed(filesOfTheUser, filesAfter), std::vector<std::string>{});
    EXPECT_EQ(ReadAll(WinToNative(Main + "\\Demo\\Blobs.cpp")), "the user's own program");
    EXPECT_EQ(Without(RegistryLines(), registryOfTheUser), std::vector<std::string>{});
    EXPECT_EQ(Without(registryOfTheUser, RegistryLines()), std::vector<std::string>{});
    const std::string log = ReadAll(WinToNative(runLog));
    for (const std::string& line : {std::string("Installation cancelled by the user"),
                                    "  Restored " + Main + "\\Demo\\Blobs.cpp", "  Restored " + Main + "\\Utils\\datadisp1.xsl",
                                    "  Restored " + Main + "\\Demo\\SQLDemo.cpp"})
        EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << line << "\n" << log;

    const std::string said = UninstallFromRecord(Product, "answer Yes\nclick StartBtn\n", work.Path());
    EXPECT_NE(said.find("message OK The uninstallation program for " + Product), std::string::npos) << said;
    EXPECT_EQ(RunToEnd(NativeToWin(MachineToolPath()), "restart"), 0);
    filesAfter = MachineFiles();
    EXPECT_TRUE(filesAfter.erase(runLog));
    EXPECT_EQ(Changed(filesBefore, filesAfter),
              (std::vector<std::string>{"added " + Main + "\\", "added " + Main + "\\Demo\\",
                                        "added " + Main + "\\Demo\\Mine.orq", "added C:\\WINDOWS\\uninstall.log",
                                        "changed C:\\Borland\\Delphi6\\Help\\delphi6.ohl"}));
    EXPECT_EQ(Without(RegistryLines(), registryBefore), Delphi6RegistrationLines(Main));
}

// A setup.exe whose archive was damaged on its way: the installation fails with a message that
// names the setup file and the file that could not be read and asks for a new download, and
// changes nothing.
TEST_F(SetupEndToEnd, ADamagedArchiveSaysWhichFileCouldNotBeReadAndChangesNothing) {
    DownloadDistribution();
    const TSelfExtractInfo info = ReadSelfExtractTrailer("C:\\Downloads\\setup.exe");
    {
        std::fstream setup(WinToNative("C:\\Downloads\\setup.exe"), std::ios::in | std::ios::out | std::ios::binary);
        for (int32_t at = info.FilesEnd - 4000; at < info.FilesEnd - 3000; at += 97) {
            setup.seekg(at);
            const char byte = static_cast<char>(setup.get());
            setup.seekp(at);
            setup.put(static_cast<char>(byte ^ 0x5A));
        }
    }
    const std::map<std::string, std::string> filesBefore = MachineFiles(false);
    const std::set<std::string> registryBefore = RegistryLines();
    answers.push_back(Wizard({Next, Next, Next, Next}));
    answers.push_back(Wizard({Press("FinishBtn")}));
    std::string loaderFolder;
    const std::string program = UnpackSelfExtractingSetup("C:\\Downloads\\setup.exe", loaderFolder);
    SetApplicationExeName(WinToNative(program));
    SetApplicationParameters(platform::SplitCommandLineArguments(LoaderSetupParameters("C:\\Downloads\\setup.exe", {})));
    ResetInstallLog();
    form = std::make_unique<TMainForm>();
    form->Activate();
    ASSERT_EQ(services.Exceptions().size(), 1u);
    const std::string message = services.Exceptions()[0].Message;
    EXPECT_TRUE(std::regex_match(message, std::regex(R"(The setup file C:\\Downloads\\setup\.exe is damaged: )"
                                                     R"([^ \\]+ could not be read from it\. Please download the )"
                                                     R"(setup again\.)")))
        << message;
    EXPECT_EQ(form->Install1->ExitCode(), 1);
    Unload();
    MessageScreenshot(message, mtError, "SetupEndToEnd.DamagedArchiveMessage");
    EXPECT_NE(ReadAll(WinToNative(GetTempFolder() + "instlog.txt")).find("Installation failed: " + message),
              std::string::npos);
    TempEntriesAfterTheCleanUp();
    std::map<std::string, std::string> filesAfter = MachineFiles(false);
    filesAfter.erase(GetTempFolder() + "instlog.txt");
    EXPECT_EQ(Changed(filesBefore, filesAfter), std::vector<std::string>{});
    EXPECT_EQ(Without(RegistryLines(), registryBefore), std::vector<std::string>{});
}

// "setup.exe" started as a user starts it with a command line the setup program refuses: the
// message, exit code 1, and nothing left in the temporary folder. A truncated "setup.exe" is
// refused in a window as well as on standard error.
TEST_F(SetupEndToEnd, ABadCommandLineAndATruncatedSetupLeaveNothingAndSayWhy) {
    DownloadDistribution();
    const std::vector<std::string> tempBefore = WinFolderEntries(RemoveBackslash(GetTempFolder()));
    WriteAll(work.File("script"), "");
    Environment environment({{"OSTRA_UI_SCRIPT", work.File("script")},
                             {"OSTRA_UI_LOG", work.File("log")},
                             {"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(RunToEnd("C:\\Downloads\\setup.exe", "-zzz"), 1);
    EXPECT_NE(ReadAll(work.File("log")).find("Invalid parameter <-zzz>"), std::string::npos) << ReadAll(work.File("log"));
    std::vector<std::string> tempAfter = TempEntriesAfterTheCleanUp();
    EXPECT_EQ(Without({tempAfter.begin(), tempAfter.end()}, {tempBefore.begin(), tempBefore.end()}),
              std::vector<std::string>{});

    const std::string whole = ReadAll(WinToNative("C:\\Downloads\\setup.exe"));
    PutWinFile("C:\\Downloads\\setup.exe", whole.substr(0, whole.size() / 2));
    chmod(WinToNative("C:\\Downloads\\setup.exe").c_str(), 0755);
    std::filesystem::remove(work.File("log"));
    const std::string refusal = "The extraction info at the end of C:\\Downloads\\setup.exe is not valid: the file is "
                                "not a complete self extracting setup";
    EXPECT_EQ(Shell(Quote(WinToNative("C:\\Downloads\\setup.exe")) + " 2> " + Quote(work.File("stderr"))), 1);
    EXPECT_EQ(ReadAll(work.File("stderr")).substr(0, refusal.size() + 1), refusal + "\n");
    EXPECT_EQ(ReadAll(work.File("log")), "message OK " + refusal + "\n");
    tempAfter = TempEntriesAfterTheCleanUp();
    EXPECT_EQ(Without({tempAfter.begin(), tempAfter.end()}, {tempBefore.begin(), tempBefore.end()}),
              std::vector<std::string>{});
    MessageScreenshot(refusal, mtError, "SetupEndToEnd.TruncatedSetupMessage");
}

// "setup.exe" started as a user starts it (the loading program, which passes on the setup
// program's exit code): Cancel on the first page ends it with exit code 1, and the loader's folder
// and the run record are gone.
TEST_F(SetupEndToEnd, ACancelledSetupExitsNonZero) {
    DownloadDistribution();
    const std::vector<std::string> tempBefore = WinFolderEntries(RemoveBackslash(GetTempFolder()));
    WriteAll(work.File("script"), "click CancelBtn\nclick FinishBtn\n");
    Environment environment({{"OSTRA_UI_SCRIPT", work.File("script")},
                             {"OSTRA_UI_LOG", work.File("log")},
                             {"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(RunToEnd("C:\\Downloads\\setup.exe", ""), 1) << ReadAll(work.File("log"));
    EXPECT_EQ(ReadAll(work.File("log")), "click CancelBtn\nclick FinishBtn\n");
    std::vector<std::string> tempAfter = TempEntriesAfterTheCleanUp();
    EXPECT_EQ(Without({tempAfter.begin(), tempAfter.end()}, {tempBefore.begin(), tempBefore.end()}),
              std::vector<std::string>{"instlog.txt"});
    EXPECT_EQ(TestMachine::RegistryText(HKLM, "\\SOFTWARE\\Tegu"), "");
}

}  // namespace
