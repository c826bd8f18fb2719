// The product's setup as a user meets it: the distribution's "setup.exe" (the loading program with
// the archives) put into a folder of the machine, started there as a program, its wizard clicked
// through by a UI script; then the product used, the uninstaller started from the product's
// record, and a restart. Each row of the table is one road through this. At its end the machine
// (every file and folder of drive C:, the loading program's folders in the temporary folder
// included, and the registry) holds what it held before, the engine's registration in the
// development environment (intended: the user's environment keeps the package it was given), and
// what the row's user made; the uninstaller's log is looked at by the rows that expect lines in it.
//
//   AccentedFolder, AccentedFileName   the setup lies in a folder, or has a file name, with
//                                      letters beyond ASCII (é, ü, « »)
//   KilledDuringTheCopy                a first setup is killed while it writes a file under its
//                                      temporary name; the next one installs, and its temporary
//                                      files and the loader's folder do not outlive it
//   PackageFoundByItsVersion           find_package(orq14rd6 1.43 REQUIRED) against the installed
//                                      package, by the prefix and by the package's folder
//   LinkedProductFolder                a reinstallation over a product folder that the user made a
//                                      link to another program's folder writes nothing there
//   AnotherProductsRecord              the product's uninstaller started for another product's
//                                      record removes that product and keeps itself for its own
//   EditorSettings                     the installed editor run once; its settings go with it
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "host/SysUtils.h"
#include "installer/library/WinFileNames.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/cmp_TProgramLauncher.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_UninstallRecord.h"
#include "installer/setup/VCLInstall.h"
#include "installer/setup/tests/support/SetupDistribution.h"
#include "installer/setup/tests/support/SetupFixture.h"
#include "platform/Process.h"
#include "testsupport/TestFiles.h"
#include "uninstaller/tests/support/UninstallFixture.h"

using namespace ostra;
using namespace ostra::test;

namespace {
// Its own namespace: the unity build compiles this file with the other end-to-end test.
namespace roads {

constexpr int HKLM = 4;
const std::string Product = "Ostra Database Engine";
const std::string Main = "C:\\Program Files\\Ostra";
// The clicks of a whole installation: Next on the welcome, licence, destination and confirmation
// pages, then Next on the release notes and Finish.
const std::string InstallClicks = "click ProceedBtn\nclick ProceedBtn\nclick ProceedBtn\nclick ProceedBtn\n"
                                  "click ProceedBtn\nclick FinishBtn\n";

struct LoaderEndToEnd;

// One road: where the user put "setup.exe", what happens before the installation (after the
// machine was taken down) and between the installation and the removal, and what the row's user
// made that stays (lines of Changed(); "<temp>" stands for the temporary folder).
struct LoaderRoad {
    std::string Name;
    std::string Setup;
    std::function<void(LoaderEndToEnd&)> Before, Use;
    std::vector<std::string> Left;
};

// A failing row is named, not dumped.
void PrintTo(const LoaderRoad& road, std::ostream* out) { *out << road.Name; }

struct LoaderEndToEnd : SetupFixture, ::testing::WithParamInterface<LoaderRoad> {
    LoaderEndToEnd() { machine.SeedEnvironment(piDelphi6, "C:\\Borland\\Delphi6"); }
    static void SetUpTestSuite() { distribution = SetupDistribution(); }
    static std::string distribution;

    // Starts "setup.exe" as a user does, with the UI script's clicks; its exit code. The UI log
    // is kept in Log.
    int RunSetup(const std::string& setup, const std::string& clicks = InstallClicks) {
        std::filesystem::remove(work.File("setup.log"));
        WriteAll(work.File("setup.script"), clicks);
        Environment environment({{"OSTRA_UI_SCRIPT", work.File("setup.script")},
                                 {"OSTRA_UI_LOG", work.File("setup.log")},
                                 {"QT_QPA_PLATFORM", "offscreen"}});
        const int code = RunToEnd(setup, "");
        Log = std::filesystem::exists(work.File("setup.log")) ? ReadAll(work.File("setup.log")) : "";
        return code;
    }

    // Starts an uninstaller's command line through the machine tool, as Windows runs it, with the
    // script's answers and clicks; waits until it has said its last message (the one that says
    // whether it went) and has ended. What its window said.
    std::string RunUninstaller(const std::string& command, const std::string& script) {
        const std::string log = work.File("uninstall.log");
        std::filesystem::remove(log);
        WriteAll(work.File("uninstall.script"), script);
        Environment environment({{"OSTRA_UI_SCRIPT", work.File("uninstall.script")},
                                 {"OSTRA_UI_LOG", log},
                                 {"QT_QPA_PLATFORM", "offscreen"}});
        EXPECT_EQ(RunToEnd(NativeToWin(MachineToolPath()), "run " + platform::QuoteCommandLineArgument(command)), 0);
        auto said = [&] { return std::filesystem::exists(log) ? ReadAll(log) : std::string(); };
        const std::regex last("message \\w+ .*(removing itself|after you reboot your computer|has been removed)");
        EXPECT_TRUE(WaitUntil([&] { return std::regex_search(said(), last); })) << said();
        std::string program, parameters;
        SplitProgramFromCommandLine(command, program, parameters);
        EXPECT_TRUE(WaitUntil([&] { return !WinFileExists(program) || Released(program); }));
        return said();
    }

    TempDir work;
    std::string Log;
};
std::string LoaderEndToEnd::distribution;

// ---------------------------------------------------------------- the roads

// The temporary files of an installation beside the files it writes ("frn...tmp"), in the product
// folder and the system folder, with their sizes.
std::map<std::string, uintmax_t> TempFilesBesideTargets() {
    std::map<std::string, uintmax_t> found;
    for (const std::string& folder : {Main, std::string("C:\\WINDOWS\\system32")}) {
        const std::filesystem::path native = WinToNative(folder);
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(native, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.size() > 7 && SameText(name.substr(0, 3), "frn") && SameText(name.substr(name.size() - 4), ".tmp"))
                found[NativeToWin(it->path().string())] = it->file_size(error);
        }
    }
    return found;
}

// The child process of a process; 0 when it has none.
pid_t ChildOf(pid_t parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent)
            return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

// Starts the setup and kills the setup program (the loading program's child) with SIGKILL while
// it writes a large file under its temporary name; once more when the kill came too late for the
// file (none was left). The loading program then ends, leaving its folder.
void KillSetupDuringTheCopy(LoaderEndToEnd& t, const std::string& setup) {
    WriteAll(t.work.File("killed.script"), InstallClicks);
    Environment environment({{"OSTRA_UI_SCRIPT", t.work.File("killed.script")},
                             {"OSTRA_UI_LOG", t.work.File("killed.log")},
                             {"QT_QPA_PLATFORM", "offscreen"}});
    for (int attempt = 0; attempt < 3 && TempFilesBesideTargets().empty(); ++attempt) {
        platform::Process loader;
        int error = 0;
        ASSERT_TRUE(loader.Start(WinToNative(setup), {}, platform::ShowWindow::Normal, error)) << error;
        bool killed = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        int code = 0;
        while (!killed && std::chrono::steady_clock::now() < deadline && !loader.WaitForExit(0, code)) {
            for (const auto& [path, size] : TempFilesBesideTargets())
                if (size > 256 * 1024 && !killed)
                    if (const pid_t program = ChildOf(loader.Pid()); program > 0) killed = kill(program, SIGKILL) == 0;
            if (!killed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(killed) << ReadAll(t.work.File("killed.log"));
        ASSERT_TRUE(loader.WaitForExit(60000, code));
        EXPECT_NE(code, 0);
    }
    ASSERT_FALSE(TempFilesBesideTargets().empty()) << "no kill came while a file was being written";
}

// A CMake project that asks for the installed package with version 1.43 configures, with the
// product's Delphi6 folder as a prefix and as the package's folder.
void FindPackageByItsVersion(LoaderEndToEnd& t) {
    const std::string source = t.work.File("app");
    std::filesystem::create_directories(source);
    WriteAll(source + "/CMakeLists.txt",
             "cmake_minimum_required(VERSION 3.25)\nproject(UsesOstra LANGUAGES CXX)\n"
             "find_package(orq14rd6 1.43 REQUIRED)\nmessage(STATUS \"orq14rd6 ${orq14rd6_VERSION}\")\n");
    const std::string prefix = WinToNative(Main + "\\Delphi6");
    for (const std::string& where : {"-DCMAKE_PREFIX_PATH=" + Quote(prefix), "-Dorq14rd6_DIR=" + Quote(prefix)}) {
        const std::string build = t.work.File("app-build");
        std::filesystem::remove_all(build);
        const std::string out = t.work.File("cmake.log");
        EXPECT_EQ(Shell(std::string(OSTRA_CMAKE_COMMAND) + " -S " + Quote(source) + " -B " + Quote(build) +
                        " -G Ninja -DCMAKE_CXX_COMPILER=" + OSTRA_CXX_COMPILER + " " + where + " > " + Quote(out) + " 2>&1"),
                  0)
            << where << "\n" << ReadAll(out);
        EXPECT_NE(ReadAll(out).find("orq14rd6 1.43"), std::string::npos) << ReadAll(out);
    }
}

// The user replaces the product's Utils folder by a link to another program's folder, which has a
// stylesheet of the product's name; the reinstallation fails and says why, and the other folder
// holds only its own stylesheet; the user then takes the link away.
void ReinstallOverALinkedProductFolder(LoaderEndToEnd& t, const std::string& setup) {
    const std::string other = "C:\\Other\\Styles";
    PutWinFile(other + "\\datadisp1.xsl", "another program's stylesheet");
    const std::string utils = WinToNative(Main + "\\Utils");
    std::filesystem::remove_all(utils);
    ASSERT_EQ(symlink(WinToNative(other).c_str(), utils.c_str()), 0);
    EXPECT_EQ(t.RunSetup(setup), 1);
    EXPECT_NE(t.Log.find("exception Setup cannot install " + Main + "\\Utils\\"), std::string::npos) << t.Log;
    EXPECT_NE(t.Log.find(Main + "\\Utils is a symbolic link"), std::string::npos) << t.Log;
    EXPECT_EQ(ReadAll(WinToNative(other + "\\datadisp1.xsl")), "another program's stylesheet");
    EXPECT_EQ(WinFolderEntries(other), std::vector<std::string>{"datadisp1.xsl"});
    std::filesystem::remove(utils);
}

// Another product, installed by a copy of the same uninstaller: its folder, a file, the folders
// and the command in its record. The product's own uninstaller is started for it: the other
// product goes with its uninstaller, and after a restart this product's uninstaller is still there
// for its own record.
void RemoveAnotherProductWithThisUninstaller(LoaderEndToEnd& t) {
    const std::string other = "C:\\Program Files\\Other Product";
    const std::string record = UninstallRecordKey("Other Product");
    ASSERT_TRUE(WinForceDirectories(other + "\\Uninstall"));
    ASSERT_TRUE(WinCopyFile(Main + "\\Uninstall\\uninstall.exe", other + "\\Uninstall\\uninstall.exe", false));
    PutWinFile(other + "\\data.txt", "the other product's data");
    AddUninstallFile(record, other + "\\data.txt");
    AddUninstallFolder(record, other);
    AddUninstallFolder(record, other + "\\Uninstall");
    WriteRegistryString(HKLM, record, "UninstallString", other + "\\Uninstall\\uninstall.exe Other Product");

    const std::string said = t.RunUninstaller(Main + "\\Uninstall\\uninstall.exe Other Product", "click StartBtn\n");
    EXPECT_NE(said.find("message OK Other Product has finished removing itself"), std::string::npos) << said;
    EXPECT_EQ(RunToEnd(NativeToWin(MachineToolPath()), "restart"), 0);
    EXPECT_EQ(MachineKeyText(record), "");
    EXPECT_FALSE(WinDirectoryExists(other));
    EXPECT_TRUE(WinFileExists(Main + "\\Uninstall\\uninstall.exe")) << "the product's own record names it";
}

// The installed editor, started under Xvfb, its start dialog cancelled, is closed as a user closes
// it: it writes its settings beside itself.
void RunTheEditorOnce(LoaderEndToEnd& t) {
    const std::string editor = WinToNative(Main + "\\Utils\\OstraEditor.exe");
    const std::string log = t.work.File("editor.log");
    WriteAll(t.work.File("editor.script"), "click btnCancel\n");
    WriteAll(t.work.File("editor.sh"),
             "export OSTRA_UI_SCRIPT=" + Quote(t.work.File("editor.script")) + " OSTRA_UI_LOG=" + Quote(log) +
                 " QT_QPA_PLATFORM=xcb\n" + Quote(editor) + " &\neditor=$!\n"
                 "for i in $(seq 120); do grep -q '^click btnCancel' " + Quote(log) + " 2>/dev/null && break; sleep 0.5; done\n"
                 "sleep 2\nfor i in $(seq 20); do " + Quote(OSTRA_CLOSE_WINDOWS) + " && break; sleep 0.5; done\n"
                 "for i in $(seq 60); do kill -0 $editor 2>/dev/null || break; sleep 0.5; done\n"
                 "kill $editor 2>/dev/null\nwait $editor\n");
    Shell("xvfb-run -a -s '-screen 0 1024x768x24' sh " + Quote(t.work.File("editor.sh")));
    const std::string settings = Main + "\\Utils\\ostred.ini";
    ASSERT_TRUE(WinFileExists(settings)) << ReadAll(log);
    EXPECT_EQ(ReadAll(WinToNative(settings)), "[RECENTFILES]\r\n");
}

const std::string Accented = "C:\\T\xE9l\xE9" "chargements\\J\xFCrgens \xABOstra\xBB\\setup.exe";
const std::string AccentedName = "C:\\Downloads\\Ostra f\xFCr \xAB" "Delphi\xBB \xE9" "dition.exe";
const std::string Downloads = "C:\\Downloads\\setup.exe";

const LoaderRoad Roads[] = {
    {"AccentedFolder", Accented, {}, {}, {}},
    {"AccentedFileName", AccentedName, {}, {}, {}},
    {"KilledDuringTheCopy", Downloads, [](LoaderEndToEnd& t) { KillSetupDuringTheCopy(t, Downloads); }, {}, {}},
    {"PackageFoundByItsVersion", Downloads, {}, FindPackageByItsVersion, {}},
    {"LinkedProductFolder", Downloads, {},
     [](LoaderEndToEnd& t) { ReinstallOverALinkedProductFolder(t, Downloads); },
     {"added C:\\Other\\", "added C:\\Other\\Styles\\", "added C:\\Other\\Styles\\datadisp1.xsl",
      "added <temp>instlog.txt"}},
    {"AnotherProductsRecord", Downloads, {}, RemoveAnotherProductWithThisUninstaller, {}},
    {"EditorSettings", Downloads, {}, RunTheEditorOnce, {}},
};

TEST_P(LoaderEndToEnd, InstallUseAndUninstall) {
    const LoaderRoad& road = GetParam();
    ASSERT_FALSE(distribution.empty()) << "the distribution was not built";
    ASSERT_TRUE(WinForceDirectories(ExtractFileDir(road.Setup)));
    ASSERT_TRUE(WinCopyFile(NativeToWin(distribution), road.Setup, false));
    const std::map<std::string, std::string> filesBefore = MachineFiles(true, true);
    const std::set<std::string> registryBefore = RegistryLines();

    if (road.Before) road.Before(*this);
    if (HasFatalFailure()) return;
    ASSERT_EQ(RunSetup(road.Setup), 0) << Log;
    EXPECT_EQ(Log, InstallClicks);
    EXPECT_EQ(ReadRegistryString(HKLM, UninstallRecordKey(Product), "UninstallString", ""),
              Main + "\\Uninstall\\uninstall.exe " + Product);
    if (road.Use) road.Use(*this);
    if (HasFatalFailure()) return;

    const std::string said = RunUninstaller(Main + "\\Uninstall\\uninstall.exe " + Product, "answer Yes\nclick StartBtn\n");
    EXPECT_NE(said.find("message OK The uninstallation program for " + Product), std::string::npos) << said;
    EXPECT_EQ(RunToEnd(NativeToWin(MachineToolPath()), "restart"), 0);
    TempEntriesAfterTheCleanUp();

    std::map<std::string, std::string> filesAfter = MachineFiles(true, true);
    filesAfter.erase("C:\\WINDOWS\\uninstall.log");
    std::vector<std::string> expected;
    for (const std::string& line : road.Left) expected.push_back(StringReplace(line, "<temp>", GetTempFolder()));
    expected.push_back("changed C:\\Borland\\Delphi6\\Help\\delphi6.ohl");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Changed(filesBefore, filesAfter), expected);
    EXPECT_EQ(Without(RegistryLines(), registryBefore), Delphi6RegistrationLines(Main));
    EXPECT_EQ(Without(registryBefore, RegistryLines()), Delphi6SeededLines());
}

INSTANTIATE_TEST_SUITE_P(Roads, LoaderEndToEnd, ::testing::ValuesIn(Roads),
                         [](const ::testing::TestParamInfo<LoaderRoad>& info) { return info.param.Name; });

}  // namespace roads
}  // namespace
