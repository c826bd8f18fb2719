// BenchProcess: what the benchmarks that run each side in its own process share: running this
// program again as a child and reading what it prints, the process's CPU time and peak memory,
// medians, and numbers printed with thousands separators.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostra::bench {

// Runs this program (/proc/self/exe) with Arguments and the present environment, and returns
// what it wrote to standard output; throws when it cannot start or does not exit with 0.
std::string RunSelf(const std::vector<std::string>& Arguments);
// RunSelf for another program (another build of a benchmark, say).
std::string RunProgram(const std::string& Program, const std::vector<std::string>& Arguments);

// A child process with pipes to its standard input and output, for work that must end within a
// time limit or run beside another process: its lines are read with a limit, and its CPU time is
// known also when it had to be stopped. The destructor stops and reaps a child still running.
class TBenchChild {
public:
    // Starts Program with Arguments and the present environment; throws when it cannot start.
    TBenchChild(const std::string& Program, const std::vector<std::string>& Arguments);
    ~TBenchChild();
    TBenchChild(const TBenchChild&) = delete;
    TBenchChild& operator=(const TBenchChild&) = delete;

    // The next line the child writes, without its newline; nullopt when it closed its output or
    // wrote no whole line within Seconds.
    std::optional<std::string> ReadLine(double Seconds);
    // Everything the child writes from here to the end of its output.
    std::string ReadAll();
    // Writes Line and a newline to the child's input.
    void WriteLine(const std::string& Line);
    // Stops the child (SIGKILL); Wait then reaps it.
    void Kill();
    // Waits for the child's end: true when it exited with status 0. CpuSeconds (if given)
    // receives its user + system CPU time, a stopped child's included.
    bool Wait(double* CpuSeconds = nullptr);

private:
    pid_t FPid = -1;
    int FIn = -1, FOut = -1;  // the child's standard input (we write) and output (we read)
    std::string FPending;     // what was read beyond the last line returned
};

// User + system CPU seconds this process has used so far.
double CpuSeconds();
// The peak resident memory of this process so far, in KiB.
int64_t PeakKiB();
// The read system calls this process has made so far (syscr of /proc/self/io), 0 where the
// system does not tell.
int64_t ReadCalls();
// The anonymous memory this process holds resident now, in KiB (RssAnon of /proc/self/status).
int64_t AnonymousKiB();
// The resident memory of this process's maps of files whose names end in Suffix, in KiB (read
// from /proc/self/smaps): pages of the system's file cache that count in the resident memory.
int64_t MappedFileKiB(const std::string& Suffix);

// The median of Values (the mean of the middle two for an even count); 0 for none.
double Median(std::vector<double> Values);

// N with a comma every three digits ("200,000").
std::string Thousands(int64_t N);

// The integer in environment variable Name, else Default.
int EnvInt(const char* Name, int Default);

}  // namespace ostra::bench
