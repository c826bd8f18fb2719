// BenchProcess: what the benchmarks that run each side in its own process share: running this
// program again as a child and reading what it prints, the process's CPU time and peak memory,
// medians, and numbers printed with thousands separators.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ostra::bench {

// Runs this program (/proc/self/exe) with Arguments and the present environment, and returns
// what it wrote to standard output; throws when it cannot start or does not exit with 0.
std::string RunSelf(const std::vector<std::string>& Arguments);
// RunSelf for another program (another build of a benchmark, say).
std::string RunProgram(const std::string& Program, const std::vector<std::string>& Arguments);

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
