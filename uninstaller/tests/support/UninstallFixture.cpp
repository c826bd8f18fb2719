// What the uninstaller's tests install.
#include "uninstaller/tests/support/UninstallFixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "installer/library/WinFileSystem.h"
#include "installer/library/cmp_TProgramLauncher.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_UninstallRecord.h"
#include "installer/library/tests/support/TestMachine.h"
#include "platform/Process.h"
#include "testsupport/TestFiles.h"
#include "uninstaller/IniText.h"
#include "uninstaller/WinBde.h"

namespace ostra::test {

namespace {

// Returns the text before the last backslash, so "C:\App\x.dll" gives "C:\App"; with no backslash,
// find_last_of gives npos and the whole path comes back.
std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

}  // namespace

// Each view callback appends one event string, so Events keeps the calls in the order the removal
// made them.
void RecordingView::StepStarted(TRemovalStep Step) { Events.push_back("start " + StepName(Step)); }
void RecordingView::StepDone(TRemovalStep Step) { Events.push_back("done " + StepName(Step)); }
void RecordingView::ShowProgress(bool Visible) { Events.push_back(Visible ? "progress on" : "progress off"); }
void RecordingView::SetProgress(int Percent) { Events.push_back("progress " + std::to_string(Percent)); }
void RecordingView::Repaint() { Events.push_back("repaint"); }

std::vector<std::string> RecordingView::EventsOf(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : Events)
        if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
}

std::string StepName(TRemovalStep Step) {
    static const char* const names[] = {"Aliases", "ActiveX", "Files", "INIFiles", "BDE", "Registry"};
    // Indexed by the step's value, so the names must follow the order of TRemovalStep's values.
    return names[Step];
}

void InstallFile(const std::string& record, const std::string& path, int sharedCount) {
    // ASSERT_TRUE returns from this function on failure, so a file that could not be written is
    // never added to the record.
    ASSERT_TRUE(PutWinFile(path, "installed " + path));
    AddUninstallFile(record, path);
    if (sharedCount >= 0) SetSharedCount(path, sharedCount);
}

void InstallActiveX(const std::string& record, const std::string& path, const std::string& nativeSource, int sharedCount) {
    // The target's folder is created before the copy; either assertion failing returns before the
    // record or shared count is touched.
    ASSERT_TRUE(WinForceDirectories(Folder(path)));
    ASSERT_TRUE(WinCopyFile(NativeToWin(nativeSource), path, false));
    AddUninstallActiveX(record, path, ActiveXKindOf(path));
    if (sharedCount >= 0) SetSharedCount(path, sharedCount);
}

void SetSharedCount(const std::string& name, int count) { WriteRegistryInteger(LocalMachine, SharedDllsKey, name, count); }

// The default of -1 is what a missing value gives.
int SharedCount(const std::string& name) { return ReadRegistryInteger(LocalMachine, SharedDllsKey, name, -1); }

void InstallIniEntries(const std::string& record, const std::string& entry, const std::string& filePath,
                       const std::string& text, const std::string& section, const std::vector<std::string>& keys) {
    ASSERT_TRUE(PutWinFile(filePath, text));
    // With record "R" and entry "E", FilePath goes under "R\INIFiles\E" and each key becomes an
    // empty-string value under "R\INIFiles\E\Entries\<section>".
    const std::string key = record + "\\INIFiles\\" + entry;
    WriteRegistryString(LocalMachine, key, "FilePath", filePath);
    for (const std::string& name : keys) WriteRegistryString(LocalMachine, key + "\\Entries\\" + section, name, "");
}

void InstallBde(const std::string& configPath, const std::string& useCount, const std::vector<std::string>& aliases) {
    WriteRegistryString(LocalMachine, BdeEngineKey, BdeUseCountValue, useCount);
    WriteRegistryString(LocalMachine, BdeEngineKey, BdeConfigFileValue, configPath);
    // The file starts with the magic line, then one section per alias with TYPE=STANDARD, all with
    // CRLF line ends.
    std::string text = std::string(BdeConfigMagic) + "\r\n";
    // Each alias name is converted to the OEM code page before it is written.
    for (const std::string& alias : aliases) text += "[" + CharToOem(alias) + "]\r\nTYPE=STANDARD\r\n";
    ASSERT_TRUE(PutWinFile(configPath, text));
}

std::vector<std::string> BdeAliases(const std::string& configPath) {
    TIniText config;
    std::vector<std::string> names;
    std::string name;
    // A file that does not load gives an empty list.
    if (config.LoadFromFile(configPath))
        for (const std::string& line : config.Lines())
            if (TIniText::SectionName(line, name)) names.push_back(name);
    return names;
}

// The comparison converts to 0 or 1, so one leading backslash is dropped: "\SOFTWARE\X" becomes
// "SOFTWARE\X".
std::string MachineKeyText(const std::string& key) { return TestMachine::RegistryText(LocalMachine, key.substr(key[0] == '\\')); }

Environment::Environment(std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values) {
        // Overwrites any existing value; the destructor unsets each name rather than restoring an
        // earlier value, and Names keeps the caller's pointers, which must outlive this object.
        setenv(name, value.c_str(), 1);
        Names.push_back(name);
    }
}

Environment::~Environment() {
    for (const char* name : Names) unsetenv(name);
}

int RunToEnd(const std::string& program, const std::string& parameters) {
    TProgramLauncher launcher(nullptr);
    launcher.SetFileName(program);
    launcher.SetParameters(parameters);
    int exitCode = -1;
    // 120000 ms is the two-minute limit; when the program does not end, exitCode stays -1.
    EXPECT_TRUE(launcher.ExecuteAndWait(120000, exitCode)) << program << " did not end";
    return exitCode;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    // With the default 30000 ms, done is called up to 600 times in the loop, and once more after
    // the last sleep.
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

bool Released(const std::string& path) {
    // A rename to ".probe" and back succeeds only while no process holds the file open.
    if (!WinMoveFileEx(path, path + ".probe", 0)) return false;
    return WinMoveFileEx(path + ".probe", path, 0);
}

std::string UninstallFromRecord(const std::string& product, const std::string& script, const std::string& workFolder) {
    // With no record, the command is empty.
    const std::string command = ReadRegistryString(LocalMachine, UninstallRecordKey(product), "UninstallString", "");
    std::string program, parameters;
    SplitProgramFromCommandLine(command, program, parameters);
    const std::string log = workFolder + "/" + product + ".log";
    WriteAll(workFolder + "/script", script);
    // The variables stay set until this function returns, so the launched uninstaller inherits
    // them.
    Environment environment(
        {{"OSTRA_UI_SCRIPT", workFolder + "/script"}, {"OSTRA_UI_LOG", log}, {"QT_QPA_PLATFORM", "offscreen"}});
    // The whole uninstall command is quoted as one argument to the tool's "run".
    EXPECT_EQ(RunToEnd(NativeToWin(MachineToolPath()), "run " + platform::QuoteCommandLineArgument(command)), 0)
        << "the uninstaller did not start from its record";
    EXPECT_TRUE(WaitUntil([&] { return ReadAll(log).find("will be removed after you reboot") != std::string::npos; }))
        << ReadAll(log);
    // Waits for the log line first, then for the uninstaller's own program file to be released.
    EXPECT_TRUE(WaitUntil([&] { return Released(program); }));
    return ReadAll(log);
}

}  // namespace ostra::test
