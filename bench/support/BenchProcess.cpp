// Child processes, CPU time, peak memory and medians for the benchmarks.
#include "bench/support/BenchProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Passed to posix_spawn so that each child inherits this process's environment, including the
// OSTRA_BENCH_* variables.
extern char** environ;

namespace ostra::bench {

// Runs this same executable again through the Linux /proc/self/exe link, so no path to the program
// has to be known.
std::string RunSelf(const std::vector<std::string>& Arguments) { return RunProgram("/proc/self/exe", Arguments); }

// Reads the child's whole output before waiting for it, so a child that fills the pipe is never
// left blocked while the parent waits; a non-zero exit or a death by signal throws, naming the
// arguments.
std::string RunProgram(const std::string& Program, const std::vector<std::string>& Arguments) {
    TBenchChild child(Program, Arguments);
    std::string text = child.ReadAll();
    if (!child.Wait()) {
        std::string what;
        for (const std::string& argument : Arguments) what += " " + argument;
        throw std::runtime_error("the child run" + what + " failed");
    }
    return text;
}

// The input pipe's read end becomes the child's stdin and the output pipe's write end its stdout;
// the parent keeps the other two ends as FIn and FOut.
TBenchChild::TBenchChild(const std::string& Program, const std::vector<std::string>& Arguments) {
    // Both pipes close on exec; the child's copies made by dup2 stay open.
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::string program = Program;
    std::vector<std::string> arguments = Arguments;
    // argv[0] is the program path itself; the copies give posix_spawn writable char pointers that
    // live until the call returns.
    std::vector<char*> argv{program.data()};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its copies of the child's ends, or reads on FOut would never see end
    // of file after the child exits.
    close(input[0]);
    close(output[1]);
    FIn = input[1];
    FOut = output[0];
    // With FPid at -1 the destructor neither kills nor waits, and the descriptors are already
    // closed here.
    if (rc != 0) {
        close(FIn);
        close(FOut);
        FPid = -1;
        throw std::runtime_error("posix_spawn failed");
    }
}

// A child not yet reaped by Wait is killed and then reaped, so no zombie is left behind.
TBenchChild::~TBenchChild() {
    if (FPid > 0) {
        Kill();
        Wait();
    }
    if (FIn >= 0) close(FIn);
    if (FOut >= 0) close(FOut);
}

// A complete line already buffered in FPending is returned first; otherwise the code polls for the
// time left and appends what arrives. A timeout, end of file or read error gives nullopt, and any
// partial line stays buffered.
std::optional<std::string> TBenchChild::ReadLine(double Seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    for (;;) {
        if (const std::size_t newline = FPending.find('\n'); newline != std::string::npos) {
            std::string line = FPending.substr(0, newline);
            FPending.erase(0, newline + 1);
            return line;
        }
        const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd poller{FOut, POLLIN, 0};
        // The added millisecond keeps a small remainder from truncating to a zero timeout: 0.0004
        // s left becomes int(1.4), which is 1 ms. The cap keeps the value within an int.
        const int ready = poll(&poller, 1, int(std::min(left * 1000 + 1, 1e9)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t n = read(FOut, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        FPending.append(chunk, std::size_t(n));
    }
}

// Starts with whatever ReadLine left buffered, then reads to end of file, retrying after EINTR;
// any other error simply ends the text.
std::string TBenchChild::ReadAll() {
    std::string text = std::move(FPending);
    FPending.clear();
    char chunk[4096];
    for (ssize_t n; (n = read(FOut, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0) text.append(chunk, std::size_t(n));
    return text;
}

void TBenchChild::WriteLine(const std::string& Line) {
    const std::string text = Line + "\n";
    // The line is sent in one write, and a short write counts as a failure.
    if (write(FIn, text.data(), text.size()) != ssize_t(text.size())) throw std::runtime_error("write to a child failed");
}

void TBenchChild::Kill() {
    if (FPid > 0) kill(FPid, SIGKILL);
}

// wait4 also returns the child's resource usage. Its CPU time is user plus system time. Clearing
// FPid makes a second Wait return false.
bool TBenchChild::Wait(double* CpuSeconds) {
    if (FPid <= 0) return false;
    int status = 0;
    rusage usage{};
    while (wait4(FPid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    FPid = -1;
    if (CpuSeconds)
        *CpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// On Linux ru_maxrss is in KiB.
int64_t PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_maxrss);
}

// The syscr line counts the process's read-type system calls; 0 when the line is absent.
int64_t ReadCalls() {
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("syscr:", 0) == 0) return std::atoll(line.c_str() + 6);
    return 0;
}

int64_t AnonymousKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0) return std::atoll(line.c_str() + 8);
    return 0;
}

// Adds up the Rss lines of the mappings whose path ends in Suffix. The counted flag carries the
// match from a mapping's header line to the Rss line that follows it. A header line is recognised
// by its address range, which contains a dash and lacks the trailing colon of the field names.
int64_t MappedFileKiB(const std::string& Suffix) {
    std::ifstream smaps("/proc/self/smaps");
    int64_t total = 0;
    bool counted = false;
    for (std::string line; std::getline(smaps, line);) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first == "Rss:") {
            int64_t kib = 0;
            if (counted && fields >> kib) total += kib;
        } else if (first.find('-') != std::string::npos && first.back() != ':') {
            // A mapping's first line: range, permissions, offset, device, inode, path.
            std::string permissions, offset, device, inode, path;
            fields >> permissions >> offset >> device >> inode;
            std::getline(fields >> std::ws, path);
            counted = path.size() >= Suffix.size() && path.compare(path.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
        }
    }
    return total;
}

// Values is taken by value so that sorting leaves the caller's vector untouched. An even count
// averages the middle pair, so {1,4,2,3} gives 2.5.
double Median(std::vector<double> Values) {
    if (Values.empty()) return 0;
    std::sort(Values.begin(), Values.end());
    const std::size_t n = Values.size();
    return n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

// 1234567 becomes "1,234,567". The '-' check keeps -123 from becoming "-,123" and gives "-1,234".
std::string Thousands(int64_t N) {
    std::string digits = std::to_string(N), text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && digits[i - 1] != '-' && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// An unset or empty variable gives Default, while text that is not a number gives 0 through atoi.
int EnvInt(const char* Name, int Default) {
    const char* text = std::getenv(Name);
    return text && *text ? std::atoi(text) : Default;
}

}  // namespace ostra::bench
