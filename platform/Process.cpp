// Programs started on posix_spawn, Windows command-line splitting and start errors.
#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/File.h"

// The process's own environment, which ChildEnvironment copies for each started program.
extern char** environ;

namespace ostra::platform {
namespace {

// The descriptor number the ready-for-input report uses in a started program.
constexpr int IdleFdInChild = 3;

// The state letter and the start time (clock ticks since boot) of a process from
// /proc/<pid>/stat; false when it has no entry. The name in the second field may hold blanks and
// parentheses: the fields after it follow the last ")".
bool ProcessStat(pid_t pid, char& state, unsigned long long& start) {
    // Without an entry the text stays empty, rfind finds no ")" and the call answers false.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // The state is the first non-blank character after the last ")", field 3.
    fields >> state;
    // Fields 4 to 21, then the start time, field 22.
    for (int i = 4; i <= 21 && fields >> field;) ++i;
    return static_cast<bool>(fields >> start);
}

const char* ShowName(ShowWindow show) {
    switch (show) {
        case ShowWindow::Maximized: return "maximized";
        case ShowWindow::Minimized: return "minimized";
        case ShowWindow::Hide: return "hide";
        case ShowWindow::Normal: break;
    }
    return "normal";
}

// The environment for a started program: this process's, with the two variables set anew. The
// report variable names the descriptor and the pipe's inode, so that a program that inherited the
// variable from further up never writes to a descriptor that is not the pipe.
std::vector<std::string> ChildEnvironment(ShowWindow show, ino_t pipeInode) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        // Inherited copies of the two variables are skipped, so each appears once, with the values
        // set below.
        if (entry.rfind("OSTRA_INPUT_IDLE_FD=", 0) == 0 || entry.rfind("OSTRA_SHOW_WINDOW=", 0) == 0) continue;
        env.push_back(entry);
    }
    // E.g. "OSTRA_INPUT_IDLE_FD=3:123456", which ReportInputIdle checks against the descriptor's
    // own inode.
    env.push_back("OSTRA_INPUT_IDLE_FD=" + std::to_string(IdleFdInChild) + ":" + std::to_string(pipeInode));
    env.push_back(std::string("OSTRA_SHOW_WINDOW=") + ShowName(show));
    return env;
}

// The pointers point into texts, so texts must stay alive and unchanged while they are used; the
// closing nullptr ends the list, as posix_spawn needs.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A program killed by a signal answers 128 plus the signal number, e.g. 137 for signal 9.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

// Turns an errno from starting a program into this layer's error codes.
int StartErrorOf(int error, const std::string& program) {
    switch (error) {
        case ENOENT: {
            size_t slash = program.find_last_of('/');
            // The folder that holds the program is checked: "bin/tool" checks "bin", "tool" checks
            // "." and "/tool" checks "/". When it exists, the file itself is missing.
            std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : program.substr(0, slash);
            struct stat st {};
            return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ErrorFileNotFound : ErrorPathNotFound;
        }
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return ErrorPathNotFound;
        case EACCES:
        case EPERM:
        case ETXTBSY: return ErrorAccessDenied;
        case ENOMEM:
        case E2BIG: return ErrorNotEnoughMemory;
        case ENOEXEC: return ErrorBadFormat;
        // Any other errno keeps its value, with ErrorApplicationBit set.
        default: return ErrorApplicationBit | error;
    }
}

// Splits by Windows rules: blanks and tabs separate arguments only outside double quotes.
std::vector<std::string> SplitCommandLineArguments(const std::string& commandLine) {
    std::vector<std::string> arguments;
    size_t i = 0, n = commandLine.size();
    for (;;) {
        while (i < n && (commandLine[i] == ' ' || commandLine[i] == '\t')) ++i;
        if (i >= n) break;
        std::string argument;
        bool quoted = false;
        while (i < n && (quoted || (commandLine[i] != ' ' && commandLine[i] != '\t'))) {
            if (commandLine[i] == '\\') {
                size_t slashes = 0;
                while (i < n && commandLine[i] == '\\') ++slashes, ++i;
                // Backslashes before a quote are halved, and an odd count makes the quote literal:
                // three backslashes and a quote give one backslash and a quote, with the argument
                // still going on.
                if (i < n && commandLine[i] == '"') {
                    argument.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                } else {
                    // Backslashes that are not followed by a quote stay as they are.
                    argument.append(slashes, '\\');
                }
            } else if (commandLine[i] == '"') {
                // Inside quotes, a doubled quote gives one literal quote and the text stays
                // quoted.
                if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += commandLine[i++];
            }
        }
        // Quotes with nothing between them, as in "", still push an empty argument.
        arguments.push_back(argument);
    }
    return arguments;
}

// Produces text that SplitCommandLineArguments reads back as the same single argument.
std::string QuoteCommandLineArgument(const std::string& argument) {
    // An empty argument is always quoted, because without quotes it would vanish from the line.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    size_t slashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // Backslashes before a quote are doubled and get one more to escape it: the argument a\"
        // becomes "a\\\"", which the splitter reads back as a\".
        quoted.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        quoted += c;
    }
    // Trailing backslashes are doubled so that the closing quote is not read as escaped.
    quoted.append(slashes * 2, '\\');
    return quoted + "\"";
}

bool Process::Start(const std::string& program, const std::vector<std::string>& arguments, ShowWindow show, int& error) {
    // Any child held before is let go first, so one Process tracks at most one child.
    Release();
    error = 0;
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of every program started without the dup below.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = StartErrorOf(errno, program);
        return false;
    }
    // Keep both ends away from the low numbers the child's report descriptor takes.
    int readFd = fcntl(pipeFds[0], F_DUPFD_CLOEXEC, 10), writeFd = fcntl(pipeFds[1], F_DUPFD_CLOEXEC, 10);
    close(pipeFds[0]);
    close(pipeFds[1]);

    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    struct stat pipeStat {};
    // The inode identifies this pipe to the child (see ChildEnvironment).
    fstat(writeFd, &pipeStat);
    std::vector<std::string> env = ChildEnvironment(show, pipeStat.st_ino);
    std::vector<char*> argvPointers = Pointers(argv), envPointers = Pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets the write end as descriptor 3 without close-on-exec, and every descriptor
    // from 4 up is closed in it.
    posix_spawn_file_actions_adddup2(&actions, writeFd, IdleFdInChild);
    posix_spawn_file_actions_addclosefrom_np(&actions, IdleFdInChild + 1);
    pid_t pid = -1;
    // A program file that some handle has open for writing cannot be started (ETXTBSY). The
    // platform's file handles hold a writable lock descriptor even while they only read (a copy
    // of the program, say), so that state passes quickly: try again for a short while.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    int result;
    while ((result = posix_spawn(&pid, program.c_str(), &actions, nullptr, argvPointers.data(), envPointers.data())) ==
               ETXTBSY &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    posix_spawn_file_actions_destroy(&actions);
    // After this close the child holds the only write ends, so the read end turns ready when the
    // child reports or when its last copy of the write end closes, as at its exit.
    close(writeFd);
    if (result != 0) {
        // No child runs, so the read end is closed too and FPid and FIdleFd keep the values
        // Release gave them.
        close(readFd);
        error = StartErrorOf(result, program);
        return false;
    }
    FPid = pid;
    FIdleFd = readFd;
    return true;
}

bool Process::WaitForInputIdle(uint32_t timeoutMs) {
    // With no pipe, because none was started or the report was already seen, the answer is true at
    // once.
    if (FIdleFd < 0) return true;
    pollfd p{FIdleFd, POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) return false;
        // The time left is worked out again on each pass, so a poll interrupted by a signal goes
        // on with only what remains.
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        // The pipe is closed after the first ready report, so later calls answer true at once.
        close(FIdleFd);
        FIdleFd = -1;
        return true;
    }
}

// Polls with WNOHANG, sleeping 1, 2, 4, 8, 16 and then 20 ms between tries.
bool Process::WaitForExit(uint32_t timeoutMs, int& exitCode) {
    if (FPid <= 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(FPid, &status, WNOHANG);
        if (done == FPid) {
            exitCode = ExitCodeOf(status);
            FPid = -1;
            if (FIdleFd >= 0) close(FIdleFd);
            FIdleFd = -1;
            return true;
        }
        // EINTR is tried again; any other waitpid error, such as ECHILD, answers false.
        if (done < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void Process::Release() {
    if (FIdleFd >= 0) close(FIdleFd);
    FIdleFd = -1;
    if (FPid > 0) {
        pid_t pid = FPid;
        // A detached thread waits for the child so that it does not stay a zombie once this
        // Process stops tracking it.
        std::thread([pid] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    FPid = -1;
}

void ReportInputIdle() {
    const char* variable = std::getenv("OSTRA_INPUT_IDLE_FD");
    if (!variable || !*variable) return;
    std::string text = variable;
    // Removed from this process's environment, so programs it starts with that environment do not
    // see it.
    unsetenv("OSTRA_INPUT_IDLE_FD");
    size_t colon = text.find(':');
    if (colon == std::string::npos) return;
    int fd = std::atoi(text.substr(0, colon).c_str());
    struct stat st {};
    // The write happens only if the descriptor is a pipe with the inode in the variable; otherwise
    // nothing is sent.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || std::to_string(st.st_ino) != text.substr(colon + 1)) return;
    // One byte is enough, because the waiting side checks only that the pipe became readable.
    char ready = 'I';
    ssize_t written;
    do {
        written = write(fd, &ready, 1);
    } while (written < 0 && errno == EINTR);
    close(fd);
}

// A missing or unknown value gives Normal.
ShowWindow StartupShowWindow() {
    const char* show = std::getenv("OSTRA_SHOW_WINDOW");
    std::string name = show ? show : "";
    if (name == "maximized") return ShowWindow::Maximized;
    if (name == "minimized") return ShowWindow::Minimized;
    if (name == "hide") return ShowWindow::Hide;
    return ShowWindow::Normal;
}

bool HoldProgramFileOpen() {
    // The File is never deleted, so the open stays held for the life of the process, and a second
    // call answers true at once.
    static File* own = nullptr;
    if (own) return true;
    char path[4096];
    // readlink adds no terminator, so one byte is left free for it.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return false;
    path[length] = '\0';
    auto* file = new File;  // kept for the life of the process
    if (!file->Open(path, FileAccess::Read, FileShare::DenyWrite, FileCreate::OpenExisting)) {
        delete file;
        return false;
    }
    own = file;
    return true;
}

std::string ProcessMark() { return ProcessMarkOf(getpid()); }

// The mark is the pid and the start time in hex, e.g. pid 4660 started at tick 255 gives
// "1234-ff". The start time tells apart a later process that got the same pid.
std::string ProcessMarkOf(pid_t pid) {
    char state = 0;
    unsigned long long start = 0;
    // A process without a /proc entry gets an empty mark.
    if (!ProcessStat(pid, state, start)) return "";
    char text[48];
    std::snprintf(text, sizeof text, "%x-%llx", static_cast<unsigned>(pid), start);
    return text;
}

bool ProcessMarkRuns(const std::string& mark) {
    unsigned pid = 0;
    unsigned long long start = 0;
    int used = 0;
    // A mark that does not parse in full, or that names pid 0, counts as running.
    if (std::sscanf(mark.c_str(), "%x-%llx%n", &pid, &start, &used) != 2 || used != static_cast<int>(mark.size()) ||
        pid == 0)
        return true;
    char state = 0;
    unsigned long long started = 0;
    // A missing entry means the process is gone only when /proc itself can be read; if it cannot,
    // the mark counts as running.
    if (!ProcessStat(static_cast<pid_t>(pid), state, started)) return access("/proc/self/stat", R_OK) != 0;
    // A pid reused by a process with another start time, or a zombie or dead process, counts as
    // not running.
    return started == start && state != 'Z' && state != 'X';
}

}  // namespace ostra::platform
