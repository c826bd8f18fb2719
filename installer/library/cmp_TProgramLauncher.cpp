// The program launcher on the platform's process services.
#include "installer/library/cmp_TProgramLauncher.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "host/AnsiCodec.h"
#include "host/PropertyRegistry.h"
#include "host/SysUtils.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/routines_Exceptions.h"
#include "platform/Process.h"

#ifndef OSTRA_MACHINE_TOOL_PATH
// The built-in fallback for the machine tool. MachineToolPath returns it only when the environment
// variable is not set and no executable tool is found beside the running program.
#define OSTRA_MACHINE_TOOL_PATH "OstraMachine"
#endif

namespace ostra {

namespace {

// The published names, in the same order as TplShowMode, so each enum value maps to the name at
// its index.
const char* const ShowModeNames[] = {"smNormal", "smMaximized", "smMinimized", "smHide"};

// Each Default here matches the field's initial value in the class ("Open", smNormal, -1, true).
// If a default changes, the initializer must change with it.
[[maybe_unused]] const bool kTProgramLauncherPublished =
    Publish<TProgramLauncher, TComponent>()
        .String("Action", &TProgramLauncher::Action, &TProgramLauncher::SetAction)
        .Default(std::string("Open"))
        .String("FileName", &TProgramLauncher::FileName, &TProgramLauncher::SetFileName)
        .String("Parameters", &TProgramLauncher::Parameters, &TProgramLauncher::SetParameters)
        .Enum("ShowMode", &TProgramLauncher::ShowMode, &TProgramLauncher::SetShowMode, ShowModeNames)
        .Default(smNormal)
        .String("StartDir", &TProgramLauncher::StartDir, &TProgramLauncher::SetStartDir)
        .Integer("Timeout", &TProgramLauncher::Timeout, &TProgramLauncher::SetTimeout)
        .Default(-1)
        .Boolean("Wait", &TProgramLauncher::Wait, &TProgramLauncher::SetWait)
        .Default(true);

// smNormal and any value outside the enum both give Normal.
platform::ShowWindow ShowOf(TplShowMode mode) {
    switch (mode) {
        case smMaximized: return platform::ShowWindow::Maximized;
        case smMinimized: return platform::ShowWindow::Minimized;
        case smHide: return platform::ShowWindow::Hide;
        case smNormal: break;
    }
    return platform::ShowWindow::Normal;
}

bool IsBatchFile(const std::string& fileName) {
    // The search also stops at path separators, so a dot is only counted in the last path
    // component. For example, "C:\run.d\go" has no extension, while "setup.cmd" gives ".CMD".
    size_t dot = fileName.find_last_of(".\\/");
    if (dot == std::string::npos || fileName[dot] != '.') return false;
    std::string ext = UpperCase(fileName.substr(dot));
    return ext == ".BAT" || ext == ".CMD";
}

// Starts fileName with parameters; raises EProgramLauncherFailed when that fails.
void Start(platform::Process& process, const std::string& fileName, const std::string& parameters, TplShowMode show) {
    std::vector<std::string> arguments = platform::SplitCommandLineArguments(parameters);
    std::string program;
    // A batch file is not started directly. The machine tool is started with the arguments "batch"
    // and the expanded Windows path of the file, followed by the original arguments.
    if (IsBatchFile(fileName)) {
        program = MachineToolPath();
        arguments.insert(arguments.begin(), {"batch", WinExpandFileName(fileName)});
    } else {
        program = WinToNative(fileName);
    }
    // The host's programs read their arguments as UTF-8, as they read file names: a path with
    // letters beyond ASCII (a download folder "C:\Téléchargements") reaches the program whole.
    for (std::string& argument : arguments) argument = AnsiToUtf8(argument);
    // error starts as path-not-found, so an empty program path reports that code. Otherwise it
    // holds the code Process::Start left when the start failed.
    int error = platform::ErrorPathNotFound;
    if (program.empty() || !process.Start(program, arguments, ShowOf(show), error))
        throw EProgramLauncherFailed(LaunchErrorText(error), error);
}

// Unlike IsBatchFile, this only treats "\" as a separator, so "a/b.c" counts as having an
// extension.
bool HasExtension(const std::string& path) {
    size_t dot = path.find_last_of(".\\");
    return dot != std::string::npos && path[dot] == '.';
}

}  // namespace

TProgramLauncher::TProgramLauncher(TComponent* owner) : TComponent(owner) {}

// The wait is capped at InputIdleWaitLimitMs. After it, the process object gives up the started
// program without waiting for it to end.
void TProgramLauncher::Execute() {
    platform::Process process;
    Start(process, FFileName, FParameters, FShowMode);
    process.WaitForInputIdle(InputIdleWaitLimitMs);
    process.Release();
}

// Unlike Execute, there is no input-idle wait. The result and exitCode come straight from
// WaitForExit.
bool TProgramLauncher::ExecuteAndWait(uint32_t timeoutMs, int& exitCode) {
    platform::Process process;
    Start(process, FFileName, FParameters, FShowMode);
    return process.WaitForExit(timeoutMs, exitCode);
}

// Codes 0 and 8, 12 and 13, and 14 and 31 share a text. Any code not listed here gives "Unknown
// error".
std::string LaunchErrorText(int code) {
    switch (code) {
        case 0:
        case 8: return "Out of memory";
        case 2: return "File not found";
        case 3: return "Path not found";
        case 5: return "Sharing violation";
        case 6: return "Library/Segment error";
        case 10: return "Incorrect version of windows";
        case 11: return "Invalid file";
        case 12:
        case 13: return "Invalid DOS version";
        case 14:
        case 31: return "File type has no association";
        case 15: return "Cannot load a Real-mode application";
        case 16: return "Invalid attempt to launch second instance";
        case 19: return "Cannot load a compressed executable file";
        case 20: return "Invalid dynamic link library";
        case 21: return "Application requires Win32";
        default: return "Unknown error";
    }
}

// Both outputs are cleared first, so a blank or empty line gives an empty program and empty
// parameters.
void SplitProgramFromCommandLine(const std::string& commandLine, std::string& program, std::string& parameters) {
    size_t start = commandLine.find_first_not_of(" \t");
    program.clear();
    parameters.clear();
    if (start == std::string::npos) return;
    auto rest = [&](size_t from) {
        size_t begin = commandLine.find_first_not_of(" \t", from);
        return begin == std::string::npos ? std::string() : commandLine.substr(begin);
    };
    // A quoted name runs to the next quote. When the quote is never closed, the program is
    // everything after the opening quote and the parameters are empty.
    if (commandLine[start] == '"') {
        size_t close = commandLine.find('"', start + 1);
        program = commandLine.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
        parameters = close == std::string::npos ? "" : rest(close + 1);
        return;
    }
    size_t end = start;
    for (;;) {
        end = commandLine.find_first_of(" \t", end);
        std::string candidate = commandLine.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The ".exe" form is tried only when the candidate has no extension. Otherwise the empty
        // string is skipped.
        for (const std::string& name : {candidate, HasExtension(candidate) ? std::string() : candidate + ".exe"}) {
            if (!name.empty() && WinFileExists(name)) {
                program = name;
                parameters = end == std::string::npos ? "" : rest(end);
                return;
            }
        }
        if (end == std::string::npos) break;
        // Skips the run of blanks, so the next find_first_of reaches the following word, and the
        // candidate always begins at start.
        end = commandLine.find_first_not_of(" \t", end);
        if (end == std::string::npos) break;
    }
    // When no prefix names an existing file, the program is the first word and the parameters are
    // the rest after the blanks.
    size_t first = commandLine.find_first_of(" \t", start);
    program = commandLine.substr(start, first == std::string::npos ? std::string::npos : first - start);
    parameters = first == std::string::npos ? "" : rest(first);
}

std::string MachineToolPath() {
    // A non-empty OSTRA_MACHINE_TOOL is used as it is, with no check that it exists.
    const char* configured = std::getenv("OSTRA_MACHINE_TOOL");
    if (configured && *configured) return configured;
    char self[4096];
    // readlink does not end the text with a zero byte, so the string is built from the returned
    // length. One byte of the buffer is left unused.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string beside = std::string(self, static_cast<size_t>(length));
        // Keeps the directory of the running executable, including its final "/". Without any "/",
        // npos + 1 is 0, and only the file name remains.
        beside = beside.substr(0, beside.find_last_of('/') + 1) + "OstraMachine";
        if (access(beside.c_str(), X_OK) == 0) return beside;
    }
    return OSTRA_MACHINE_TOOL_PATH;
}

}  // namespace ostra
