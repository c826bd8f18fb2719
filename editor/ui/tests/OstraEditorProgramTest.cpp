// The OstraEditor program itself, started as a child process: under Xvfb with no arguments it
// shows the start dialog and, once that is answered, its main window stays up until it is
// closed; and two editors in two processes on one database file, one exclusive, the other told
// by the engine why it cannot open the file. Answers and clicks come from UI scripts
// (host/ui/UIScript.h); the program runs from a link in a temporary folder, which is therefore
// its program folder.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "editor/ui/tests/support/EditorFixture.h"
#include "platform/Process.h"
#include "testsupport/TestFiles.h"

using namespace ostra;
using namespace ostra::test;

namespace {

// A program run: its script, its log, and the process.
class TEditorRun {
public:
    TEditorRun(const TempDir& Dir, const std::string& Name, const std::string& Script,
               const std::vector<std::string>& Wrapper = {})
        : FLog(Dir.File(Name + ".log")) {
        const std::string program = Dir.File("OstraEditor");
        if (::access(program.c_str(), X_OK) != 0 && ::link(OSTRA_EDITOR_PROGRAM, program.c_str()) != 0)
            std::filesystem::copy_file(OSTRA_EDITOR_PROGRAM, program);
        WriteAll(Dir.File(Name + ".script"), Script);
        ::setenv("OSTRA_UI_SCRIPT", Dir.File(Name + ".script").c_str(), 1);
        ::setenv("OSTRA_UI_LOG", FLog.c_str(), 1);
        std::vector<std::string> arguments(Wrapper.begin() + (Wrapper.empty() ? 0 : 1), Wrapper.end());
        if (!Wrapper.empty()) arguments.push_back(program);
        int error = 0;
        Started = FProcess.Start(Wrapper.empty() ? program : Wrapper[0], arguments, platform::ShowWindow::Normal, error);
        ::unsetenv("OSTRA_UI_SCRIPT");
        ::unsetenv("OSTRA_UI_LOG");
        FEditorPid = Wrapper.empty() ? FProcess.Pid() : -1;
        FProgram = program;
    }
    ~TEditorRun() { Close(); }

    std::string Log() const { return std::filesystem::exists(FLog) ? ReadAll(FLog) : ""; }
    // Waits until the log holds Text (at most a minute); false when the program ended first.
    bool WaitForLog(const std::string& Text) {
        for (int i = 0; i < 600; ++i) {
            if (Log().find(Text) != std::string::npos) return true;
            if (!Running()) return Log().find(Text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    bool Running() {
        int code = 0;
        if (FEnded) return false;
        FEnded = FProcess.WaitForExit(0, code);
        return !FEnded;
    }
    // Closes the editor (the program under the wrapper, found among its children by its file).
    void Close() {
        if (FEnded || !Started) return;
        pid_t editor = FEditorPid;
        if (editor < 0) editor = FindChildRunning(FProcess.Pid(), FProgram);
        if (editor > 0) ::kill(editor, SIGTERM);
        int code = 0;
        if (!FProcess.WaitForExit(20000, code)) {
            ::kill(FProcess.Pid(), SIGKILL);
            FProcess.WaitForExit(20000, code);
        }
        FEnded = true;
    }
    bool Started = false;

private:
    // The process below Parent (at any depth) that runs Program.
    static pid_t FindChildRunning(pid_t Parent, const std::string& Program) {
        std::ifstream children("/proc/" + std::to_string(Parent) + "/task/" + std::to_string(Parent) + "/children");
        pid_t child;
        while (children >> child) {
            std::error_code error;
            if (std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", error) == Program) return child;
            if (pid_t below = FindChildRunning(child, Program); below > 0) return below;
        }
        return -1;
    }

    std::string FLog;
    std::string FProgram;
    platform::Process FProcess;
    pid_t FEditorPid = -1;
    bool FEnded = false;
};

// The path of xvfb-run on the search path; empty when there is none.
std::string XvfbRun() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && ::access((folder + "/xvfb-run").c_str(), X_OK) == 0) return folder + "/xvfb-run";
    return "";
}

}  // namespace

TEST(OstraEditorProgram, StartsWithTheStartDialogOverTheMainWindowAndStaysUpUntilClosed) {
    const std::string xvfb = XvfbRun();
    if (xvfb.empty()) GTEST_SKIP() << "xvfb-run is not installed (make setup installs it)";
    TempDir dir;
    ::unsetenv("QT_QPA_PLATFORM");
    // The start dialog's Cancel, then the main window's help button: both found on the screen.
    TEditorRun run(dir, "start", "click btnCancel\nclick btnHelp\n", {xvfb, "-a"});
    ASSERT_TRUE(run.Started);
    ASSERT_TRUE(run.WaitForLog("help ")) << run.Log();
    EXPECT_EQ(run.Log().substr(0, run.Log().find("help ")), "click btnCancel\nclick btnHelp\n");
    // Nothing ends it but a close.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(run.Running());
    run.Close();
    EXPECT_FALSE(run.Running());
}

TEST(OstraEditorProgram, TwoEditorsOnOneFileTheSecondGetsTheEnginesMessage) {
    TempDir dir;
    MakeTestDatabase(dir.File("shared.orq"));
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string open = "click btnCancel\nclick %s\nfile " + dir.File("shared.orq") + "\nclick btnSQL\n";
    auto script = [&open](const char* button) {
        std::string text = open;
        text.replace(text.find("%s"), 2, button);
        return text;
    };
    TEditorRun first(dir, "first", script("btnOpen"));
    ASSERT_TRUE(first.WaitForLog("click btnSQL")) << first.Log();
    // Queries is enabled only with a database open: the first editor holds the file exclusively.
    EXPECT_EQ(first.Log().find("click btnSQL: disabled"), std::string::npos) << first.Log();
    EXPECT_EQ(first.Log().find("exception "), std::string::npos) << first.Log();

    TEditorRun second(dir, "second", script("btnOpenShared"));
    ASSERT_TRUE(second.WaitForLog("click btnSQL")) << second.Log();
    const std::string log = second.Log();
    EXPECT_NE(log.find("exception "), std::string::npos) << log;
    EXPECT_NE(log.find("being used by another process"), std::string::npos) << log;
    EXPECT_NE(log.find("click btnSQL: disabled"), std::string::npos) << log;
    std::printf("The second editor was told: %s\n", log.substr(log.find("exception ")).c_str());
    EXPECT_TRUE(first.Running());
}
