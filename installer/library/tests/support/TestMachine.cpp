// A temporary machine for one test.
#include "installer/library/tests/support/TestMachine.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "installer/library/WinFileSystem.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/WindowsVersion.h"

namespace ostra::test {
namespace {

// Copies the current value when the variable is set; the result tells Restore to set or unset, so
// an unset variable does not come back as an empty one.
bool Remember(const char* name, std::string& value) {
    const char* current = getenv(name);
    if (current) value = current;
    return current != nullptr;
}

// The overwrite flag 1 replaces any value set since.
void Restore(const char* name, bool had, const std::string& value) {
    if (had)
        setenv(name, value.c_str(), 1);
    else
        unsetenv(name);
}

}  // namespace

TestMachine::TestMachine() {
    // The old values are saved before anything changes, so the destructor can restore them
    // exactly.
    FHadMachine = Remember("OSTRA_MACHINE", FOldMachine);
    FHadVersion = Remember("OSTRA_WINDOWS_VERSION", FOldVersion);
    setenv("OSTRA_MACHINE", FDir.Path().c_str(), 1);
    // Unset, so a version left in the caller's environment does not reach the test.
    unsetenv("OSTRA_WINDOWS_VERSION");
}

TestMachine::~TestMachine() {
    Restore("OSTRA_MACHINE", FHadMachine, FOldMachine);
    Restore("OSTRA_WINDOWS_VERSION", FHadVersion, FOldVersion);
}

void TestMachine::SetWindowsVersion(const std::string& name) { platform::SetWindowsVersion(name); }

std::string TestMachine::RegistryText(int rootIndex, const std::string& path) {
    std::string text;
    // The result code is dropped; a failure shows only as whatever text the dump left, which
    // starts empty.
    platform::RegistryDump(text, rootIndex, path);
    return text;
}

// FLog is built after the base constructor has pointed OSTRA_MACHINE at the new folder, so the log
// lives in that folder and goes with it.
FixtureMachine::FixtureMachine() : FLog(File("fixture.log")) { setenv("FIXTURE_LOG", FLog.c_str(), 1); }

// Unset rather than restored: a FIXTURE_LOG set before is not brought back.
FixtureMachine::~FixtureMachine() { unsetenv("FIXTURE_LOG"); }

std::string FixtureMachine::Log() const { return ReadAll(FLog); }

// Polls every 20 ms, rereading the whole file each time; the check comes before the timeout, so
// text already present returns true even with timeoutMs 0. With 50 it reads at 0, 20, 40 and 60
// ms, then returns false.
bool FixtureMachine::WaitForLog(const std::string& text, int timeoutMs) const {
    for (int waited = 0; Log().find(text) == std::string::npos; waited += 20) {
        if (waited >= timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Walks every level below Root and matches part against the last name only, so folders whose names
// match are listed too; an unreadable folder makes the iterator throw.
std::vector<std::string> TestMachine::FilesNamed(const std::string& part) const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Root()))
        if (entry.path().filename().string().find(part) != std::string::npos) found.push_back(entry.path().string());
    return found;
}

bool PutWinFile(const std::string& path, const std::string& text) {
    // The folder is everything before the last backslash; a path without one is written with no
    // folder created.
    size_t cut = path.find_last_of('\\');
    if (cut != std::string::npos && !WinForceDirectories(path.substr(0, cut))) return false;
    std::string native = WinToNative(path);
    // An empty native path is taken as failure.
    if (native.empty()) return false;
    WriteAll(native, text);
    return true;
}

std::string EndedProcessMark() {
    // The child exits at once; its mark must be read between its end and its reaping.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    // A failed fork gives an empty mark.
    if (child < 0) return "";
    // An ended child keeps its entry until it is reaped: its mark is read then.
    siginfo_t info{};
    // WNOWAIT returns once the child has exited but leaves it unreaped.
    waitid(P_PID, child, &info, WEXITED | WNOWAIT);
    const std::string mark = platform::ProcessMarkOf(child);
    // Reaped only after the mark is read, so no zombie is left.
    waitpid(child, nullptr, 0);
    return mark;
}

FileHolder::FileHolder(const std::string& path)
    : FChild([native = WinToNative(path)](Child& self) {
          platform::File file;
          if (!file.Open(native, platform::FileAccess::Read, platform::FileShare::DenyNone, platform::FileCreate::OpenExisting))
              return 1;
          self.Send('o');
          self.Receive();
          return 0;
      }) {
    // Blocks until the child has opened the file or ended; only an 'o' counts as holding.
    FHolding = FChild.Receive() == 'o';
}

int FileHolder::Release() {
    // 'x' is sent only to a child waiting for it; a child that could not open the file has already
    // ended with 1, which Wait returns.
    if (FHolding) FChild.Send('x');
    FHolding = false;
    return FChild.Wait();
}

}  // namespace ostra::test
