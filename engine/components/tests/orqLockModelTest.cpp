// Three connections to one database file, in one process or in three, take random steps on two
// tables: table locks (ReadLockTable, LockTable, UnlockTable), transactions (StartTransaction,
// Commit, Rollback), SELECT and UPDATE statements, inserts, edits and deletes through table
// components, walks on two indexes and key searches. A model (support/orqLockModel.h) checks every
// step: a refusal only where another connection holds a conflicting lock, a conflicting change
// always refused, every read showing what the connection must see, and the locks each connection
// reports being the ones it holds. At the end a fresh connection finds both tables' structure sound
// and holding exactly the committed rows.
//
// `make test` runs a fixed set of seeds; with OSTRA_LONG_TESTS (`make stress`) many more run
// (OSTRA_LOCK_MODEL_SEEDS seeds of OSTRA_LOCK_MODEL_STEPS steps each). A fault prints its seed and
// the steps up to it; OSTRA_LOCK_MODEL_SEED=<seed> runs that seed alone.
//
// Liveness: the same kinds of steps, grouped into transactions and sessions under table locks, run
// at once in three processes with lock waits as a user's (a tenth as long), each process retrying
// a refused transaction until it commits. Some transaction commits within a bounded number of
// lock waits, and no process goes without a commit while the others commit many times over
// (OSTRA_LOCK_MODEL_LIVE_SECONDS a seed; the long form runs more seeds, longer). Each seed runs
// twice: with programs that take the tables in any order (transactions that wait for each other's
// tables), and in one order (sessions that share a table's read lock and change it).
// OSTRA_LOCK_MODEL_LIVE_TRACE=<prefix> keeps each process's steps, their times, outcomes and
// locks in <prefix>[_ordered]_s<seed>_<process>.log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>
#include <iostream>
#include <optional>
#include <random>

#include "engine/storage/orqErrors.h"
#include "support/orqCursorFixture.h"
#include "support/orqLockModel.h"
#include "support/orqLockModelConnection.h"
#include "support/orqTableCheck.h"
#include "testsupport/TestFiles.h"

namespace ostra::componentstest {
namespace {

using namespace lockmodel;

constexpr int CConnections = 3;

int EnvInt(const char* Name, int Default) {
    const char* value = std::getenv(Name);
    return value && *value ? std::atoi(value) : Default;
}

// What the runs of a test did, for its summary line.
struct TTally {
    int Seeds = 0;
    int Steps = 0;
    int Refusals = 0;
    int Commits = 0;
};

std::string OneLine(std::string Text) {
    std::replace(Text.begin(), Text.end(), '\n', ' ');
    return Text;
}

std::string Describe(const TStep& Step) {
    static const std::map<TStepKind, std::string> names = {
        {TStepKind::ReadLock, "ReadLockTable"}, {TStepKind::WriteLock, "LockTable"},
        {TStepKind::Unlock, "UnlockTable"},     {TStepKind::Start, "StartTransaction"},
        {TStepKind::Commit, "Commit"},          {TStepKind::Rollback, "Rollback"},
        {TStepKind::Select, "SELECT"},          {TStepKind::SelectName, "SELECT WHERE NAME"},
        {TStepKind::Update, "UPDATE"},          {TStepKind::Insert, "Insert"},
        {TStepKind::Edit, "Edit"},              {TStepKind::Delete, "Delete"},
        {TStepKind::Walk, "walk PK"},           {TStepKind::WalkName, "walk ixName"},
        {TStepKind::Find, "FindKey"}};
    std::string text = "c" + std::to_string(Step.Conn) + " " + names.at(Step.Kind);
    switch (Step.Kind) {
        case TStepKind::Start:
        case TStepKind::Commit:
        case TStepKind::Rollback: return text;
        case TStepKind::SelectName: return text + " " + CTableNames[Step.Table] + " " + Step.Name;
        case TStepKind::Update:
            return text + " " + CTableNames[Step.Table] + " " + std::to_string(Step.Key) + ".." +
                   std::to_string(Step.Key2) + " " + Step.Name + " +" + std::to_string(Step.Val);
        case TStepKind::Insert:
        case TStepKind::Edit:
            return text + " " + CTableNames[Step.Table] + " " + std::to_string(Step.Key) + " " + Step.Name + " " +
                   std::to_string(Step.Val);
        case TStepKind::Delete:
        case TStepKind::Find: return text + " " + CTableNames[Step.Table] + " " + std::to_string(Step.Key);
        default: return text + " " + CTableNames[Step.Table];
    }
}

// Runs the steps Next gives (until it gives none) with connection 0 in this process and the
// others in this process too or in child processes; then the open transactions are rolled back,
// the table locks given back and the file checked. The fault report ("" when none): Name, the
// fault and every step up to it with its outcome.
std::string RunSteps(const std::string& Name, bool Processes,
                     const std::function<std::optional<TStep>(const TLockModel&)>& Next, TTally& Tally) {
    test::TempDir dir;
    const std::string path = dir.File("model.orq");
    TRows initial;
    for (int id = 1; id < 20; id += 2) initial[id] = {"n" + std::to_string(id % CNames), id};
    CreateModelTables(path, initial);
    std::vector<std::unique_ptr<TModelConnection>> connections;
    for (int c = 0; c < CConnections; ++c)
        connections.push_back(c > 0 && Processes ? ChildConnection(path, dir.Path(), c) : LocalConnection(path));
    TLockModel model(CConnections, {initial, initial});
    std::string log, report;
    auto run = [&](const TStep& Step) {
        const TOutcome outcome = connections[size_t(Step.Conn)]->Run(Step);
        const std::string faults = model.Apply(Step, outcome);
        ++Tally.Steps;
        Tally.Refusals += outcome.Code == 10249;
        Tally.Commits += Step.Kind == TStepKind::Commit && outcome.Code == 0;
        log += "  " + Describe(Step) + " -> " +
               (outcome.Code == 0 ? "ok" + (outcome.Data.empty() ? "" : " " + outcome.Data)
                                  : std::to_string(outcome.Code) + " " + OneLine(outcome.Error)) +
               "  [" + outcome.Locks.Summary() + "]\n";
        if (faults.empty()) return true;
        report = Name + (Processes ? " (three processes)" : " (one process)") + ": " + faults + "\nsteps:\n" + log;
        return false;
    };
    for (std::optional<TStep> step = Next(model); step; step = Next(model))
        if (!run(*step)) return report;
    for (int c = 0; c < CConnections; ++c) {
        if (model.InTransaction(c) && !run(TStep{c, TStepKind::Rollback})) return report;
        for (int t = 0; t < CTables; ++t)
            if (!run(TStep{c, TStepKind::Unlock, t})) return report;
    }
    connections.clear();

    auto database = ConnectDataBase(path);
    for (int t = 0; t < CTables; ++t) {
        auto cursor = OpenCursor(*database, CTableNames[t], false, "PK");
        std::string problems = CheckTableStructure(*cursor, path);
        TRows stored;
        for (bool more = cursor->DataSetFirst(); more; more = cursor->DataSetNext())
            stored[GetValue(*cursor, "ID").AsInteger()] = {VarToStr(GetValue(*cursor, "NAME")),
                                                           GetValue(*cursor, "VAL").AsInteger()};
        if (stored != model.Committed(t))
            problems += " holds " + RowsText(stored) + ", committed were " + RowsText(model.Committed(t));
        if (!problems.empty())
            return Name + ": at the end table " + CTableNames[t] + ": " + problems + "\nsteps:\n" + log;
    }
    return "";
}

// Steps random steps of Seed.
std::string RunSeed(unsigned Seed, bool Processes, int Steps, TTally& Tally) {
    std::mt19937 random(Seed);
    int left = Steps;
    const std::string report =
        RunSteps("seed " + std::to_string(Seed), Processes,
                 [&](const TLockModel& Model) { return left-- > 0 ? std::optional<TStep>(Model.Next(random)) : std::nullopt; },
                 Tally);
    if (report.empty()) ++Tally.Seeds;
    return report;
}

// Runs the seeds of one test: Short seeds of ShortSteps steps, or in the long form the seeds and
// steps the environment asks for; stops after three faulty seeds.
void RunSeeds(bool Processes, int Short, int ShortSteps) {
    const bool long_ = test::LongTests();
    const int steps = EnvInt("OSTRA_LOCK_MODEL_STEPS", long_ ? 400 : ShortSteps);
    std::vector<unsigned> seeds;
    if (const int one = EnvInt("OSTRA_LOCK_MODEL_SEED", 0); one > 0) {
        seeds.push_back(unsigned(one));
    } else {
        const int count = EnvInt("OSTRA_LOCK_MODEL_SEEDS", long_ ? Short * 50 : Short);
        // The long form runs the short form's seeds and more.
        for (int i = 0; i < count; ++i) seeds.push_back(unsigned((Processes ? 100000 : 1) + i));
    }
    TTally tally;
    int faulty = 0;
    for (unsigned seed : seeds) {
        const std::string report = RunSeed(seed, Processes, steps, tally);
        if (report.empty()) continue;
        ADD_FAILURE() << report;
        if (++faulty == 3) break;
    }
    std::cout << "[ lock model ] " << (Processes ? "three processes" : "one process") << ": " << tally.Seeds << " of "
              << seeds.size() << " seeds clean, " << tally.Steps << " steps, " << tally.Refusals << " refusals, "
              << tally.Commits << " commits" << std::endl;
}

// Step lists ("<connection> <step> <table> <key> <key2> <name> <value>", see TStep) that once went
// wrong, each checked by the model as the seeds' steps are.
TEST(LockModelTest, StepListsThatOnceWentWrongMatchTheModel) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        // A statement's cursor, giving its read lock back, dropped the free-chain heads the table
        // component's write lock still relied on: the next insert failed with 8581.
        {"a statement under a component's write lock", {"0 s", "0 w B", "0 i B 20 0 n2 7", "0 q B", "0 i B 21 0 n1 5", "0 f B 21", "0 u B", "0 c"}},
        // The header read again under the component's own write lock gave the free-chain head
        // stored before the insert: the next insert met a live record as a free block (8962).
        {"a read lock under the component's own write lock",
         {"0 s", "0 w A", "0 i A 8 0 n3 80", "0 r A", "0 i A 22 0 n3 89", "0 k A", "0 u A", "0 c"}},
        // A statement changed the table's index trees under the component's write lock; the
        // component's next change wrote through the trees it had cached before, and a later delete
        // no longer found the statement's key in ixVal (8708).
        {"a component's change after a statement's under its write lock",
         {"0 s", "0 w B", "0 e B 3 0 n0 78", "0 p B 13 17 n5 3", "0 e B 3 0 n2 39", "0 d B 17", "0 m B", "0 u B", "0 c"}},
        // A change through a component holding a read lock taken before the transaction gave the
        // lock back and took it again inside it: the transaction's end released it.
        {"a change under a read lock held since before the transaction",
         {"0 r A", "0 s", "0 i A 2 0 n2 5", "0 e A 3 0 n4 6", "0 c", "1 e A 2 0 n1 1", "0 s", "0 d A 2", "0 x",
          "1 d A 2", "0 u A", "1 d A 2"}},
        // A statement changed the index trees under a component's held lock: the component's next
        // walk of ixName went down from the root it had cached before and missed keys.
        {"a walk under a write lock after a statement's change", {"0 w A", "0 d A 3", "0 p A 1 9 n4 1", "0 m A", "0 u A"}},
        {"a walk under a read lock after a statement's change",
         {"0 r A", "0 i A 6 0 n1 89", "0 p A 1 9 n4 1", "0 m A", "0 u A"}},
        // A LockTable refused inside a transaction kept the table's transaction lock it had taken
        // first, which then stopped every other transaction's writer of the table.
        {"a refused LockTable inside a transaction", {"0 w A", "1 s", "1 w A", "0 u A", "2 s", "2 e A 3 0 n1 1", "2 c", "1 x"}},
    };
    TTally tally;
    for (const auto& [name, steps] : cases) {
        size_t next = 0;
        const std::string report = RunSteps(name, false, [&, &steps = steps](const TLockModel&) {
            return next < steps.size() ? std::optional<TStep>(TStep::Parse(steps[next++])) : std::nullopt;
        }, tally);
        EXPECT_EQ(report, "");
    }
}

TEST(LockModelTest, ConnectionsInOneProcessMatchTheModel) { RunSeeds(false, 8, 200); }

TEST(LockModelTest, ConnectionsInThreeProcessesMatchTheModel) { RunSeeds(true, 4, 200); }

// ---------------------------------------------------------------------------------------------
// Liveness

using Clock = std::chrono::steady_clock;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// One process of the liveness run: until Deadline, transactions of one to three steps drawn from
// Random, now and then a session that holds a table lock (read or write, on a table or both)
// around one or two of them (Ordered: the tables taken in one order); a transaction refused for a
// lock is rolled back and run again until it commits. Its log: "C <ms>" a commit, "R <ms>" a wait that ended in a refusal, "X <text>" an
// outcome no run may have; traced, "T <start ms> <end ms> <step> -> <outcome> [<locks>]" per step.
int LivenessProcess(const std::string& Path, const std::string& Log, unsigned Seed, int64_t Deadline, bool Ordered) {
    std::mt19937 random(Seed);
    std::ostringstream log;
    // Opening the tables waits for table locks too: a refused open is tried again.
    std::unique_ptr<TModelConnection> connection;
    while (!connection && NowMs() < Deadline) {
        try {
            connection = LocalConnection(Path, true);
        } catch (const EOrqDatabaseError& E) {
            if (E.ErrorCode != 10249) throw;
            log << "R " << NowMs() << "\n";
        }
    }
    auto refused = [&](const TOutcome& Outcome) {
        if (Outcome.Code == 10249) log << "R " << NowMs() << "\n";
        return Outcome.Code == 10249;
    };
    // A step's outcome as the run expects it: done, refused for a lock, or a key that was (not)
    // there, which is no fault of the locks.
    const bool trace = std::getenv("OSTRA_LOCK_MODEL_LIVE_TRACE") != nullptr;
    auto run = [&](const TStep& Step) {
        const int64_t t0 = NowMs();
        const TOutcome outcome = connection->Run(Step);
        if (trace)
            log << "T " << t0 << " " << NowMs() << " p" << Seed % 10 << " " << Describe(Step) << " -> "
                << (outcome.Code == 0 ? std::string("ok") : std::to_string(outcome.Code) + " " + OneLine(outcome.Error))
                << " [" << outcome.Locks.Summary() << "]\n";
        if (outcome.Code != 0 && outcome.Code != 10249 && !(Step.Kind == TStepKind::Insert && outcome.Code == 9729))
            log << "X " << Describe(Step) << ": " << outcome.Code << " " << OneLine(outcome.Error) << "\n";
        return outcome;
    };
    auto drawStep = [&] {
        static const TStepKind kinds[] = {TStepKind::Select, TStepKind::SelectName, TStepKind::Update, TStepKind::Insert,
                                          TStepKind::Edit,   TStepKind::Delete,     TStepKind::Walk,   TStepKind::Find};
        TStep step;
        step.Kind = kinds[random() % std::size(kinds)];
        step.Table = int(random() % CTables);
        step.Key = 1 + int(random() % CKeyRange);
        step.Key2 = step.Key + int(random() % 3);
        step.Name = "n" + std::to_string(random() % CNames);
        step.Val = int(random() % 100);
        return step;
    };
    // Runs Steps in one transaction; true when it committed.
    auto transaction = [&](const std::vector<TStep>& Steps) {
        bool refusal = refused(run(TStep{0, TStepKind::Start}));
        for (std::size_t i = 0; i < Steps.size() && !refusal; ++i) refusal = refused(run(Steps[i]));
        // A refused commit has rolled the transaction back. A refused transaction is run again after
        // a moment, as an application would, so that two that wait for each other's tables (taken
        // in opposite orders) do not meet again at once.
        if (refusal) run(TStep{0, TStepKind::Rollback});
        if (refusal || refused(run(TStep{0, TStepKind::Commit}))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
            return false;
        }
        log << "C " << NowMs() << "\n";
        return true;
    };
    while (connection && NowMs() < Deadline) {
        // A program: one transaction, or now and then a session that holds a table lock (read or
        // write, on a table or on both) around one or two. A refusal gives every lock back and
        // runs the program again, until all of it is done.
        std::vector<TStep> steps(1 + random() % 3);
        for (TStep& step : steps) step = drawStep();
        const bool session = random() % 6 == 0;
        const TStepKind lock = random() % 2 ? TStepKind::WriteLock : TStepKind::ReadLock;
        const int first = Ordered ? 0 : int(random() % CTables), tables = random() % 2 ? 1 : CTables;
        // A session uses only the tables it locks: one that reached into a table another session
        // locks, while that one reached into its own, would make a deadlock of the application's
        // that only time-outs break.
        if (session && tables == 1)
            for (TStep& step : steps) step.Table = first;
        // In one order, a transaction's steps go table by table.
        if (Ordered)
            std::stable_sort(steps.begin(), steps.end(), [](const TStep& L, const TStep& R) { return L.Table < R.Table; });
        int transactions = session ? 1 + int(random() % 2) : 1;
        while (transactions > 0 && NowMs() < Deadline) {
            bool held = true;
            for (int t = 0; session && t < tables && held; ++t) held = !refused(run(TStep{0, lock, (first + t) % CTables}));
            while (held && transactions > 0 && transaction(steps)) --transactions;
            if (session)
                for (int t = 0; t < CTables; ++t) run(TStep{0, TStepKind::Unlock, t});
        }
    }
    test::WriteAll(Log, log.str());
    return 0;
}

// What the logs of one liveness run say.
struct TLiveness {
    std::vector<std::vector<int64_t>> Commits;  // by process, in time order
    int64_t Start = 0, End = 0;
    int MostWaitsBetweenCommits = 0;        // refusals (of anyone) between two commits (of anyone)
    int MostOtherCommitsWithout = 0;        // commits of the others while one process committed none
    int MostOwnRefusalsWithout = 0;         // refusals of one process between two of its commits
    int64_t LongestWithoutCommit = 0;       // ms, while others committed
    int Refusals = 0;
    std::vector<std::string> Faults;
};

TLiveness ReadLiveness(const std::vector<std::string>& Logs, int64_t Start, int64_t End) {
    TLiveness run;
    run.Start = Start;
    run.End = End;
    std::vector<std::pair<int64_t, int>> events;  // (time, process or -1 for a refusal)
    for (std::size_t p = 0; p < Logs.size(); ++p) {
        run.Commits.emplace_back();
        std::istringstream in(test::ReadAll(Logs[p]));
        int own = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("T ", 0) == 0) continue;
            if (line.rfind("X ", 0) == 0) {
                run.Faults.push_back("process " + std::to_string(p) + ": " + line.substr(2));
                continue;
            }
            const int64_t time = std::stoll(line.substr(2));
            if (line[0] == 'C') run.Commits[p].push_back(time);
            own = line[0] == 'C' ? 0 : own + 1;
            run.MostOwnRefusalsWithout = std::max(run.MostOwnRefusalsWithout, own);
            events.emplace_back(time, line[0] == 'C' ? int(p) : -1);
        }
    }
    std::sort(events.begin(), events.end());
    int waits = 0;
    for (const auto& [time, who] : events) {
        if (who < 0) {
            ++run.Refusals;
            run.MostWaitsBetweenCommits = std::max(run.MostWaitsBetweenCommits, ++waits);
        } else {
            waits = 0;
        }
    }
    for (std::size_t p = 0; p < run.Commits.size(); ++p) {
        std::vector<int64_t> marks{Start};
        marks.insert(marks.end(), run.Commits[p].begin(), run.Commits[p].end());
        marks.push_back(End);
        for (std::size_t i = 1; i < marks.size(); ++i) {
            int others = 0;
            for (const auto& [time, who] : events) others += who >= 0 && who != int(p) && time > marks[i - 1] && time < marks[i];
            run.MostOtherCommitsWithout = std::max(run.MostOtherCommitsWithout, others);
            if (others > 0) run.LongestWithoutCommit = std::max(run.LongestWithoutCommit, marks[i] - marks[i - 1]);
        }
    }
    return run;
}

// Every process retries its refused transactions: some transaction commits within a few lock
// waits, and no process goes without a commit while the others commit many times over.
TEST(LockModelTest, ConnectionsThatRetryTheirRefusedTransactionsAllGetOn) {
    const bool long_ = test::LongTests();
    const int seeds = EnvInt("OSTRA_LOCK_MODEL_LIVE_SEEDS", long_ ? 6 : 1);
    const int seconds = EnvInt("OSTRA_LOCK_MODEL_LIVE_SECONDS", long_ ? 30 : 4);
    // Bounds, in lock waits: a wait ends in a refusal only where another holds the lock longer
    // than the wait, and then that one commits; and the waits let waiters take turns, so each
    // process gets in after a few refusals of its own, whatever the others do meanwhile. (The
    // others' commits while one process commits none are printed, not bounded: their number
    // follows the machine's speed, since a process that gave way waits its retry interval while
    // the others commit, and the faster a commit, the more fit into that time.) A process's time
    // without a commit is at most its refusals' waits and one more.
    const int waitBound = 4 * CConnections;
    for (int round = 0; round < 2 * seeds; ++round) {
        // Each seed twice: programs that take the tables in any order, and in one order.
        const int seed = round / 2;
        const bool ordered = round % 2 == 1;
        const std::string name = "seed " + std::to_string(seed) + (ordered ? ", tables in one order" : "");
        SCOPED_TRACE(name);
        test::TempDir dir;
        const std::string path = dir.File("live.orq");
        TRows initial;
        for (int id = 1; id < 20; id += 2) initial[id] = {"n" + std::to_string(id % CNames), id};
        CreateModelTables(path, initial);
        const int64_t start = NowMs(), end = start + seconds * 1000;
        std::vector<std::string> logs;
        std::vector<std::unique_ptr<test::Child>> processes;
        for (int c = 0; c < CConnections; ++c) {
            logs.push_back(dir.File("live" + std::to_string(c) + ".log"));
            processes.push_back(std::make_unique<test::Child>([&, c](test::Child&) {
                return LivenessProcess(path, logs[size_t(c)], unsigned(7000 + 10 * seed + c), end, ordered);
            }));
        }
        for (auto& process : processes) EXPECT_EQ(process->Wait(), 0);
        if (const char* trace = std::getenv("OSTRA_LOCK_MODEL_LIVE_TRACE"))
            for (std::size_t c = 0; c < logs.size(); ++c)
                test::WriteAll(std::string(trace) + (ordered ? "_ordered" : "") + "_s" + std::to_string(seed) + "_" +
                                   std::to_string(c) + ".log",
                               test::ReadAll(logs[c]));
        const TLiveness run = ReadLiveness(logs, start, NowMs());
        std::string commits;
        for (const auto& own : run.Commits) commits += (commits.empty() ? "" : "/") + std::to_string(own.size());
        std::cout << "[ liveness ] " << name << ", " << seconds << " s: commits " << commits << ", refusals "
                  << run.Refusals << ", most waits between two commits " << run.MostWaitsBetweenCommits
                  << ", most commits of the others while one process committed none " << run.MostOtherCommitsWithout
                  << ", most refusals of one process between two of its commits " << run.MostOwnRefusalsWithout
                  << ", longest time without a commit while others committed " << run.LongestWithoutCommit << " ms"
                  << std::endl;
        for (const std::string& fault : run.Faults) ADD_FAILURE() << fault;
        EXPECT_LE(run.MostWaitsBetweenCommits, waitBound);
        EXPECT_LE(run.MostOwnRefusalsWithout, waitBound);
        auto database = ConnectDataBase(path);
        for (const char* table : CTableNames)
            EXPECT_EQ(CheckTableStructure(*OpenCursor(*database, table, false, "PK"), path), "") << table;
    }
}

}  // namespace
}  // namespace ostra::componentstest

