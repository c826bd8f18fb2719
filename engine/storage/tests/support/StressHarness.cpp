// StressHarness: processes, kills, logs and the report of a stress run (see StressHarness.h).
//
// Log lines: "T <n> <changes>" announced, "C <n> <ms>" committed, "L <n>" lost, "R" a read,
// "E <code> [<what>]" an engine error survived, "P <text>" a problem, "W <ms> <pid>" the process
// (its id) began to work; from the harness "S <ms>" a process of the slot started, "K <ms>" it was
// killed. Times are milliseconds of the steady clock.
#include "StressHarness.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testsupport/TestFiles.h"

namespace ostra::stresstest {
namespace {

using Clock = std::chrono::steady_clock;

// Counts milliseconds since the steady clock's epoch, the form every "S", "K", "W" and "C" time
// takes in the logs, so times written by the harness and by its processes compare directly.
int64_t Milliseconds(Clock::time_point Time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Time.time_since_epoch()).count();
}

// What one log says.
struct TLogContents {
    // Transactions in the order the log announced them; each entry's outcome is filled in later by
    // a "C" or "L" line that names its number.
    TStressHistory History;
    uint64_t Reads = 0;
    // Keyed by the whole text after "E ", code and optional what together, so the same code with
    // different whats counts separately.
    std::map<std::string, uint64_t> Errors;
    std::vector<std::string> Problems;
    std::vector<TStressProcess> Processes;  // End -1 while the log does not say
};

// Only text up to a '\n' is read, so a last line cut by a kill is never parsed. A process begins
// at each "S" line, and "R", "W" and "K" lines apply to the latest one. A "T" line also remembers
// which process announced it, so a later "C" can credit that process.
TLogContents ParseLog(const std::string& Path) {
    TLogContents contents;
    const std::string text = test::ReadAll(Path);
    // Maps a transaction number to its index in History; a number announced twice points at the
    // later entry.
    std::map<uint64_t, std::size_t> byNumber;
    std::map<uint64_t, std::size_t> announcedBy;  // transaction number -> process
    std::size_t start = 0;
    // A trailing piece of text with no '\n' after it ends the loop unread.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        if (line.empty()) continue;
        const char kind = line[0];
        // Drops the kind letter and its space; a bare "R" gives an empty rest.
        const std::string rest = line.size() > 2 ? line.substr(2) : "";
        switch (kind) {
            case 'T': {
                const std::size_t space = rest.find(' ');
                TStressTransaction transaction;
                transaction.Number = std::stoull(rest.substr(0, space));
                transaction.Changes = space == std::string::npos ? "" : rest.substr(space + 1);
                byNumber[transaction.Number] = contents.History.size();
                // A transaction announced before any "S" line is credited to no process, so its
                // commit adds no commit time.
                if (!contents.Processes.empty()) announcedBy[transaction.Number] = contents.Processes.size() - 1;
                contents.History.push_back(transaction);
                break;
            }
            case 'C':
            case 'L': {
                std::istringstream in(rest);
                uint64_t number = 0;
                int64_t time = -1;
                in >> number >> time;
                auto it = byNumber.find(number);
                if (it == byNumber.end()) {
                    contents.Problems.push_back("an outcome for transaction " + rest +
                                                " that was not announced");
                    break;
                }
                // A later "C" or "L" for the same number overwrites the earlier outcome, as when a
                // taking-over writer finds an in-doubt transaction committed or missing.
                contents.History[it->second].Outcome =
                    kind == 'C' ? TStressTransaction::Committed : TStressTransaction::Lost;
                // A commit counts for the process that made it, at its time when that process
                // logged it (a later process that finds it committed does not know when).
                if (auto by = announcedBy.find(number); kind == 'C' && by != announcedBy.end())
                    contents.Processes[by->second].Commits.push_back(
                        by->second + 1 == contents.Processes.size() ? time : -1);
                // For example, process 0 announces 7 and is killed; process 1 logs "C 7 …".
                // Process 0 then gets a commit at -1, because process 1 is now the latest.
                break;
            }
            case 'R':
                ++contents.Reads;
                // Reads add to the log's total and, when there is one, to the latest process.
                if (!contents.Processes.empty()) ++contents.Processes.back().Reads;
                break;
            case 'S':
                // Start holds the "S" time until a "W" line replaces it; End stays -1 and Working
                // false until the log says otherwise.
                contents.Processes.push_back({std::stoll(rest), -1, {}, 0, false});
                break;
            case 'W':
                if (!contents.Processes.empty()) {
                    // From here on the process counts as working, so starvation and stalls are
                    // measured from when it opened its connection, not from its spawn.
                    contents.Processes.back().Start = std::stoll(rest);
                    contents.Processes.back().Working = true;
                }
                break;
            case 'K':
                if (!contents.Processes.empty()) contents.Processes.back().End = std::stoll(rest);
                break;
            case 'E':
                ++contents.Errors[rest];
                break;
            case 'P':
                contents.Problems.push_back(rest);
                break;
            default:
                contents.Problems.push_back("an unreadable log line: " + line);
        }
    }
    return contents;
}

// For example, Folder "/tmp/run", a writer and Slot 2 give "/tmp/run/writer2.log".
std::string LogPath(const std::string& Folder, bool Writer, int Slot) {
    return Folder + (Writer ? "/writer" : "/reader") + std::to_string(Slot) + ".log";
}

// An unset or empty variable keeps Default; std::atoi turns text that is not a number into 0.
int EnvironmentInt(const char* Name, int Default) {
    const char* value = std::getenv(Name);
    return value && *value ? std::atoi(value) : Default;
}

}  // namespace

// Each setting is replaced only when its variable is set and not empty; Seconds is parsed with
// std::atof, so it may be fractional.
TStressOptions TStressOptions::FromEnvironment(TStressOptions Defaults) {
    if (const char* seconds = std::getenv("OSTRA_STRESS_SECONDS"); seconds && *seconds)
        Defaults.Seconds = std::atof(seconds);
    Defaults.Writers = EnvironmentInt("OSTRA_STRESS_WRITERS", Defaults.Writers);
    Defaults.Readers = EnvironmentInt("OSTRA_STRESS_READERS", Defaults.Readers);
    Defaults.KillEveryMs = EnvironmentInt("OSTRA_STRESS_KILL_MS", Defaults.KillEveryMs);
    return Defaults;
}

// ---------------------------------------------------------------------------------------------
// TStressLog

TStressLog::TStressLog(const std::string& Path) {
    // A line cut by a kill in the middle of its write is dropped, so the next one stands alone.
    const std::string text = test::ReadAll(Path);
    // whole is the length up to and including the last '\n', or 0 when there is none. For example,
    // "T 1 a\nT 2" has 9 bytes, its last '\n' at 5, so whole is 6 and the file is cut to "T 1
    // a\n".
    const std::size_t whole = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
    if (whole < text.size()) std::filesystem::resize_file(Path, whole);
    // O_APPEND puts every line at the current end, even though the harness and the slot's process
    // open the same file one after the other. O_CLOEXEC keeps the handle out of any program the
    // process execs.
    FHandle = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (FHandle < 0) throw std::runtime_error("the stress log cannot be opened: " + Path);
}

TStressLog::~TStressLog() {
    if (FHandle >= 0) ::close(FHandle);
}

// Newlines inside Text become spaces, so one event is always one line. The line goes out in a
// single write, and a short write throws instead of leaving half a line.
void TStressLog::Line(const std::string& Text) {
    std::string line = Text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    line += '\n';
    if (::write(FHandle, line.data(), line.size()) != ssize_t(line.size()))
        throw std::runtime_error("the stress log cannot be written");
}

// FWorking belongs to this object, and each process builds its own TStressLog, so "W" is written
// once per process, before its first "T", "R" or "E".
void TStressLog::Working() {
    if (FWorking) return;
    FWorking = true;
    Line("W " + std::to_string(Milliseconds(Clock::now())) + " " + std::to_string(::getpid()));
}

// The "W" line comes before the first announce. Committed, Lost and Problem do not write it, since
// they follow an announce or report no work.
void TStressLog::Announce(uint64_t Number, const std::string& Changes) {
    Working();
    Line("T " + std::to_string(Number) + " " + Changes);
}
// Only a commit carries its time; LongestStall and StarvedProcesses use that time.
void TStressLog::Committed(uint64_t Number) {
    Line("C " + std::to_string(Number) + " " + std::to_string(Milliseconds(Clock::now())));
}
void TStressLog::Lost(uint64_t Number) {
    Line("L " + std::to_string(Number));
}
void TStressLog::Read() {
    Working();
    Line("R");
}
void TStressLog::Error(int32_t Code, const std::string& What) {
    Working();
    Line("E " + std::to_string(Code) + (What.empty() ? "" : " " + What));
}
void TStressLog::Problem(const std::string& Text) {
    Line("P " + Text);
}
// Started and Killed are called by the harness on a temporary log of the slot, between that slot's
// processes.
void TStressLog::Started() {
    Line("S " + std::to_string(Milliseconds(Clock::now())));
}
void TStressLog::Killed() {
    Line("K " + std::to_string(Milliseconds(Clock::now())));
}

TStressHistory ReadHistory(const std::string& Path) {
    return ParseLog(Path).History;
}

// Only commits whose time is known (≥ 0) count. For example, a process with start 100, a commit at
// 300 and end 1000, against other commits at [150, 900], has gaps 100–300, which holds 150, giving
// 200, and 300–1000, which holds 900, giving 700; so the result is 700.
int64_t LongestStall(const std::vector<std::vector<TStressProcess>>& Writers, std::size_t Slot) {
    std::vector<int64_t> others;  // the commits of the other slots, in time order
    for (std::size_t slot = 0; slot < Writers.size(); ++slot)
        if (slot != Slot)
            for (const TStressProcess& process : Writers[slot])
                for (int64_t time : process.Commits)
                    if (time >= 0) others.push_back(time);
    std::sort(others.begin(), others.end());
    int64_t longest = 0;
    for (const TStressProcess& process : Writers[Slot]) {
        if (!process.Working) continue;
        std::vector<int64_t> times{process.Start};
        for (int64_t time : process.Commits)
            if (time >= 0) times.push_back(time);
        // End must already be set, since RunStressHarness replaces -1 with the deadline before
        // calling this.
        times.push_back(process.End);
        std::sort(times.begin(), times.end());
        for (std::size_t i = 1; i < times.size(); ++i) {
            // A gap counts only when others committed in it: a time when nobody got on is no
            // process's stall.
            const auto other = std::upper_bound(others.begin(), others.end(), times[i - 1]);
            if (other != others.end() && *other < times[i]) longest = std::max(longest, times[i] - times[i - 1]);
        }
    }
    return longest;
}

std::vector<std::string> StarvedProcesses(const std::vector<std::vector<TStressProcess>>& Writers,
                                          const std::vector<std::vector<TStressProcess>>& Readers, uint64_t Turns) {
    // The commits of the writers other than Except (all when Except is none) between From and To.
    auto commitsBetween = [&](int64_t From, int64_t To, std::size_t Except) {
        uint64_t count = 0;
        for (std::size_t slot = 0; slot < Writers.size(); ++slot)
            if (slot != Except)
                for (const TStressProcess& process : Writers[slot])
                    for (int64_t time : process.Commits) count += time >= From && time <= To;
        return count;
    };
    std::vector<std::string> starved;
    auto describe = [&](const char* What, std::size_t Slot, std::size_t Index, const TStressProcess& Process,
                        const char* Done, uint64_t Others, const char* Whose) {
        // snprintf cuts a description longer than 255 characters.
        char text[256];
        std::snprintf(text, sizeof text, "%s %zu (its process %zu) %s nothing in %.1f s while %s committed %llu transactions",
                      What, Slot, Index + 1, Done, double(Process.End - Process.Start) / 1000.0, Whose,
                      static_cast<unsigned long long>(Others));
        starved.push_back(text);
    };
    for (std::size_t slot = 0; slot < Writers.size(); ++slot)
        for (std::size_t k = 0; k < Writers[slot].size(); ++k) {
            const TStressProcess& process = Writers[slot][k];
            // A commit whose time is unknown (-1) still makes Commits non-empty, so that process
            // is not starved.
            if (!process.Working || !process.Commits.empty()) continue;
            const uint64_t others = commitsBetween(process.Start, process.End, slot);
            if (others >= Turns) describe("writer", slot, k, process, "committed", others, "the other writers");
        }
    for (std::size_t slot = 0; slot < Readers.size(); ++slot)
        for (std::size_t k = 0; k < Readers[slot].size(); ++k) {
            const TStressProcess& process = Readers[slot][k];
            if (!process.Working || process.Reads > 0) continue;
            // Passing Writers.size() as Except counts the commits of every writer against a
            // reader.
            const uint64_t commits = commitsBetween(process.Start, process.End, Writers.size());
            if (commits >= Turns) describe("reader", slot, k, process, "read", commits, "the writers");
        }
    return starved;
}

// ---------------------------------------------------------------------------------------------
// The run

std::string TStressReport::Summary() const {
    char text[256];
    // least and most are the fewest and most commits of any writer slot, or 0 and 0 with no
    // writers.
    const uint64_t least =
        CommitsPerWriter.empty() ? 0 : *std::min_element(CommitsPerWriter.begin(), CommitsPerWriter.end());
    const uint64_t most =
        CommitsPerWriter.empty() ? 0 : *std::max_element(CommitsPerWriter.begin(), CommitsPerWriter.end());
    // Rates are 0 when Seconds is 0 rather than dividing by it.
    std::snprintf(text, sizeof text,
                  "%llu transactions in %.1f s: %.1f transactions/s (per writer %llu-%llu), %.1f reads/s, "
                  "%llu writers killed, %llu in doubt; time-outs and errors by code:",
                  static_cast<unsigned long long>(Commits), Seconds,
                  Seconds > 0 ? double(Commits) / Seconds : 0.0, static_cast<unsigned long long>(least),
                  static_cast<unsigned long long>(most), Seconds > 0 ? double(Reads) / Seconds : 0.0,
                  static_cast<unsigned long long>(Kills), static_cast<unsigned long long>(InDoubt));
    std::string summary = text;
    // Appends " writers …" and then ", readers …", each "none" when empty, to finish the sentence
    // the format left open.
    const std::pair<const char*, const std::map<std::string, uint64_t>*> groups[] = {
        {" writers", &WriterErrors}, {", readers", &ReaderErrors}};
    for (const auto& [who, errors] : groups) {
        summary += who;
        if (errors->empty()) summary += " none";
        for (const auto& [code, count] : *errors) summary += " " + code + " x" + std::to_string(count);
    }
    return summary;
}

TStressReport RunStressHarness(TStressWorkload& Workload, const std::string& Path,
                               const TStressOptions& Options) {
    TStressReport report;
    // The slot logs live beside the database file, in the folder that a failed run's copy takes.
    const std::string folder = std::filesystem::path(Path).parent_path().string();
    Workload.Prepare(Path);

    // Seeded from std::random_device, so kill times, victims and process seeds differ from run to
    // run.
    std::mt19937 random(std::random_device{}());
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(Options.Seconds));
    // One count of past processes per writer slot; a reader's Incarnation is always 0.
    std::vector<int> incarnations(std::size_t(std::max(Options.Writers, 0)), 0);

    auto startProcess = [&](bool Writer, int Slot) {
        TStressContext context;
        context.Path = Path;
        context.Slot = Slot;
        context.Incarnation = Writer ? incarnations[std::size_t(Slot)] : 0;
        context.Seed = random();
        context.Deadline = deadline;
        const std::string log = LogPath(folder, Writer, Slot);
        // The new writer gets the slot's history before its own "S" line, including an in-doubt
        // last transaction of a killed predecessor.
        if (Writer) context.History = ReadHistory(log);
        // Constructing the temporary log also cuts a half-written last line left by the killed
        // process, before the new one appends.
        TStressLog(log).Started();  // nobody else writes the slot's log now
        // The body captures context and log by value, so every process gets its own copy, while
        // Workload is shared by reference.
        return std::make_unique<test::Child>([&Workload, context, log, Writer](test::Child&) mutable -> int {
            TStressLog processLog(log);
            // processLog lives until the body returns, so Log is valid for all of Write or Read.
            context.Log = &processLog;
            try {
                if (Writer)
                    Workload.Write(context);
                else
                    Workload.Read(context);
                return 0;
            } catch (const std::exception& e) {
                processLog.Problem(std::string("the process ended with: ") + e.what());
            } catch (...) {
                processLog.Problem("the process ended with an exception");
            }
            // Exit code 97 marks a process that ended with an exception; finish reports any
            // nonzero code.
            return 97;
        });
    };

    std::vector<std::unique_ptr<test::Child>> writers, readers;
    for (int slot = 0; slot < Options.Writers; ++slot) writers.push_back(startProcess(true, slot));
    for (int slot = 0; slot < Options.Readers; ++slot) readers.push_back(startProcess(false, slot));

    auto pause = [&] {
        // For example, KillEveryMs 300 gives pauses uniformly between 150 and 450 ms.
        std::uniform_int_distribution<int> spread(Options.KillEveryMs / 2, Options.KillEveryMs * 3 / 2);
        return std::chrono::milliseconds(spread(random));
    };
    // With no kill interval or no writers, nextKill is the deadline and the loop only sleeps until
    // it.
    Clock::time_point nextKill = Options.KillEveryMs > 0 && Options.Writers > 0 ? start + pause() : deadline;
    while (Clock::now() < deadline) {
        std::this_thread::sleep_until(std::min(nextKill, deadline));
        // Waking before nextKill loops back; once nextKill is at or past the deadline, no further
        // kill is made.
        if (Clock::now() < nextKill || nextKill >= deadline) continue;
        const int slot = int(random() % uint32_t(Options.Writers));
        // 128 + SIGKILL is taken as the sign that this kill ended the process; any other code
        // means it had already ended on its own.
        const int code = writers[std::size_t(slot)]->Kill();
        // "K" is written after the kill, so it follows the dead process's last whole line and sets
        // that process's End.
        TStressLog(LogPath(folder, true, slot)).Killed();
        if (code != 128 + SIGKILL)
            report.Problems.push_back("writer " + std::to_string(slot) + " ended before the deadline with " +
                                      std::to_string(code));
        ++report.Kills;
        // The count grows before the restart, so the new process's Incarnation counts the one just
        // killed.
        ++incarnations[std::size_t(slot)];
        writers[std::size_t(slot)] = startProcess(true, slot);
        // The next pause is measured from after the restart.
        nextKill = Clock::now() + pause();
    }

    // Every process finishes its last transaction or read; one that does not has hung.
    const Clock::time_point graceEnd = deadline + std::chrono::seconds(Options.GraceSeconds);
    // Processes are polled every 5 ms. graceEnd is one shared limit, so together all processes get
    // GraceSeconds after the deadline, not each of them.
    auto finish = [&](std::vector<std::unique_ptr<test::Child>>& Processes, const char* What) {
        for (std::size_t slot = 0; slot < Processes.size(); ++slot) {
            test::Child& process = *Processes[slot];
            while (!process.Ended() && Clock::now() < graceEnd)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const std::string name = std::string(What) + " " + std::to_string(slot);
            if (!process.Ended()) {
                report.Problems.push_back(name + " had not ended " + std::to_string(Options.GraceSeconds) +
                                          " s after the deadline: it hung");
                // A hung process is killed, and its exit code is not looked at.
                process.Kill();
            } else if (const int code = process.Wait(); code != 0) {
                report.Problems.push_back(name + " ended with " + std::to_string(code));
            }
        }
    };
    finish(writers, "writer");
    finish(readers, "reader");
    // The configured duration, not the measured one, is what Summary divides by.
    report.Seconds = Options.Seconds;

    std::vector<TStressHistory> histories;
    std::vector<std::vector<TStressProcess>> writerProcesses, readerProcesses;
    // Processes that were not killed ran to the deadline.
    auto processes = [&](TLogContents& Log) {
        for (TStressProcess& process : Log.Processes)
            if (process.End < 0) process.End = Milliseconds(deadline);
        return Log.Processes;
    };
    auto collect = [&](const TLogContents& Log, const std::string& Name) {
        // A prefix test: names beginning "writer" go to WriterErrors, all others to ReaderErrors.
        std::map<std::string, uint64_t>& errors =
            Name.rfind("writer", 0) == 0 ? report.WriterErrors : report.ReaderErrors;
        for (const auto& [code, count] : Log.Errors) errors[code] += count;
        for (const std::string& problem : Log.Problems) report.Problems.push_back(Name + ": " + problem);
        report.Reads += Log.Reads;
    };
    for (int slot = 0; slot < Options.Writers; ++slot) {
        TLogContents log = ParseLog(LogPath(folder, true, slot));
        collect(log, "writer " + std::to_string(slot));
        writerProcesses.push_back(processes(log));
        uint64_t commits = 0;
        for (const TStressTransaction& transaction : log.History) {
            if (transaction.Outcome == TStressTransaction::Committed) ++commits;
            // A transaction still InDoubt had neither a "C" nor an "L" line in its slot's log.
            if (transaction.Outcome == TStressTransaction::InDoubt) ++report.InDoubt;
        }
        report.CommitsPerWriter.push_back(commits);
        report.Commits += commits;
        histories.push_back(log.History);
    }
    for (int slot = 0; slot < Options.Readers; ++slot) {
        TLogContents log = ParseLog(LogPath(folder, false, slot));
        collect(log, "reader " + std::to_string(slot));
        readerProcesses.push_back(processes(log));
        report.ReadsPerReader.push_back(log.Reads);
    }
    // Waits under the transaction lock's turns hand it over within a round of the writers, but
    // writers of a table's own write lock race for its intent bytes (readers keep out behind
    // whichever holds them), so one can lose several hand-overs in a row on a busy machine; and a
    // process just started first opens the database, which reads under the header lock in the
    // gaps between the others' commits. Twenty-five rounds leave room for both and still catch a
    // process that never gets in.
    for (const std::string& starved :
         StarvedProcesses(writerProcesses, readerProcesses, 25 * uint64_t(std::max(Options.Writers, 1))))
        (Options.FairWaits ? report.Problems : report.Starved).push_back(starved);
    for (std::size_t slot = 0; slot < writerProcesses.size(); ++slot)
        report.LongestStallPerWriter.push_back(LongestStall(writerProcesses, slot));

    // histories is indexed by writer slot, in the order Check expects.
    const std::string check = Workload.Check(Path, histories);
    if (!check.empty()) report.Problems.push_back("the final check: " + check);
    // A failed run's folder (the database, its journal and the logs) is copied where the
    // environment asks, to be looked at after the test has removed its own.
    if (const char* keep = std::getenv("OSTRA_STRESS_KEEP"); keep && *keep && !report.Problems.empty()) {
        // The name joins the test's process id and the time in milliseconds, so separate runs do
        // not share a folder.
        const std::string kept = std::string(keep) + "/stress-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(Milliseconds(Clock::now()));
        // The error_code overloads report failure instead of throwing. copy reuses error, so the
        // note reflects the copy's outcome.
        std::error_code error;
        std::filesystem::create_directories(kept, error);
        std::filesystem::copy(folder, kept, std::filesystem::copy_options::recursive, error);
        report.Problems.push_back("the run's folder is kept in " + kept +
                                  (error ? " (copied in part: " + error.message() + ")" : ""));
    }
    return report;
}

}  // namespace ostra::stresstest
