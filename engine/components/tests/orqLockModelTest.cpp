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
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <random>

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

}  // namespace
}  // namespace ostra::componentstest

