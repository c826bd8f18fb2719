// A transaction refused part-way and then killed keeps nothing of itself, and loses nothing
// committed before it. A child process runs a transaction of every kind of change through the
// table and query components on a table with four indexes and a memo (rows added, edited with new
// keys and a longer memo, deleted with their memos, statements that insert, update and delete a
// run of rows, pages handed out and given back), while a second table component and two query
// results stay open on its connection. TLockRefusalHook refuses one of the transaction's lock
// requests (a table, record, transaction or header lock, or an upgrade of the commit), each in
// turn. The child dies inside the refusal, or when it reached the application, or after the
// application rolled back; or the application rolls back and then runs the transaction again and
// commits it, or goes on with other changes outside a transaction; or it leaves the refused change
// out, goes on with the transaction's other changes and commits them, so that whatever the refused
// change had written before its refusal would be committed with them. A fresh connection then
// finds the table sound and exactly as the committed changes left it. And while its transaction runs,
// the child writes no byte of the database file or its journal outside the commit.
//
// TransactionRollbackKillTest follows one road with another process in it: a row added outside a
// transaction, then in one a row appended and the first deleted; a request is refused while
// another process commits a row of a second table, or dies in that commit and leaves its journal,
// which the refused transaction's rollback replays; the child dies at each lock request and file
// call of its rollback in turn.
//
// `make test` refuses a sample of the lock requests; `make stress` (OSTRA_LONG_TESTS=1) every one
// in every way.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <map>
#include <tuple>

#include "engine/components/orqTable.h"
#include "engine/storage/orqJournal.h"
#include "engine/storage/orqLockMgrUnit.h"
#include "platform/File.h"
#include "platform/FileFault.h"
#include "support/orqCursorTest.h"
#include "support/orqQueryTest.h"
#include "support/orqTableCheck.h"
#include "testsupport/TestFiles.h"

namespace ostra::componentstest::transactionkill {
namespace {

// CODE, NAME, QTY and NOTE by ID.
using TRow = std::tuple<std::string, std::string, int, std::string>;
using TRows = std::map<int, TRow>;

std::string Note(int ID, int Length) {
    return Length == 0 ? "" : "note " + std::to_string(ID) + std::string(size_t(Length), char('a' + ID % 26));
}

TRow Row(int ID, const std::string& Name, int Qty, int NoteLength) {
    return {"C" + std::to_string(ID), Name, Qty, Note(ID, NoteLength)};
}

// One change: a row added ('+'), changed ('~') or deleted ('-') through the table component, or
// through a statement; or the rows From..To deleted by one statement ('R').
struct TStep {
    char Kind;
    int ID;
    TRow Row{};
    bool Statement = false;
    int To = 0;
};
using TSteps = std::vector<TStep>;

void Apply(const TSteps& Steps, TRows& Rows) {
    for (const TStep& step : Steps) {
        if (step.Kind == 'R')
            for (int id = step.ID; id <= step.To; ++id) Rows.erase(id);
        else if (step.Kind == '-')
            Rows.erase(step.ID);
        else
            Rows[step.ID] = step.Row;
    }
}

// The prepared rows: 1..300 with memos of up to four blob blocks (every third without one), so
// that every index has more than one leaf; rows 281..300 are deleted again, so that record and
// blob blocks are free.
TRow PreparedRow(int ID) { return Row(ID, "n" + std::to_string(ID % 9), ID % 5, ID % 3 == 0 ? 0 : ID * 211 % 1900); }
TRows PreparedRows() {
    TRows rows;
    for (int id = 1; id <= 280; ++id) rows[id] = PreparedRow(id);
    return rows;
}

// A transaction and what comes before it: Before is committed first, one change at a time, by the
// connection that then runs Transaction.
struct TScript {
    const char* Name;
    TSteps Before;
    TSteps Transaction;
};

std::vector<TScript> Scripts() {
    TRow updated = PreparedRow(20);  // a statement sets its name and quantity; the memo stays
    std::get<1>(updated) = "updated";
    std::get<2>(updated) = 0;
    TSteps many{{'+', 1001, Row(1001, "added", 3, 1200)},
                {'-', 7},
                {'~', 12, {"E12", "edited", 77, Note(12, 2600)}},
                {'+', 1002, Row(1002, "inserted", 0, 0), true},
                {'~', 20, updated, true},
                {'R', 100, {}, true, 160}};
    for (int id = 1003; id <= 1010; ++id) many.push_back({'+', id, Row(id, "grown", id % 7, 1500)});
    // A row added outside a transaction; then, in one, a row added in free blocks, that row
    // deleted, and rows deleted one by one until index pages merge and go back to the map.
    TSteps deletes{{'+', 1501, Row(1501, "later", 2, 600)}, {'-', 1500}};
    for (int id = 40; id <= 200; ++id) deletes.push_back({'-', id});
    deletes.push_back({'+', 1502, Row(1502, "stated", 0, 0), true});
    // A row without a memo appended, then a committed row with a memo of several blob blocks
    // deleted: its record, keys and memo chain go in a transaction that asks for few locks.
    TSteps memoLast{{'+', 1501, Row(1501, "plain", 2, 0)}, {'-', 1500}};
    // Memos edited without their keys: grown past the free blocks (new pages), shrunk (blocks
    // given back), emptied, and one set on a row without a memo.
    TSteps memos{{'~', 11, Row(11, "n2", 1, 20000)},
                 {'~', 13, Row(13, "n4", 3, 100)},
                 {'~', 14, Row(14, "n5", 4, 0)},
                 {'~', 15, Row(15, "n6", 0, 3000)}};
    return {{"EveryKind", {}, many},
            {"DeletesAfterAnAdd", {{'+', 1500, Row(1500, "first", 1, 900)}}, deletes},
            {"MemoDeletedLast", {{'+', 1500, Row(1500, "first", 1, 20000)}}, memoLast},
            {"MemosResized", {}, memos}};
}

// What the application does after a rolled-back transaction when it goes on: changes outside a
// transaction, each committed on its own.
const TSteps GoneOn{{'+', 2001, Row(2001, "gone on", 4, 700)},
                    {'~', 30, Row(30, "gone on", 31, 900)},
                    {'-', 31},
                    {'-', 102, {}, true}};

void SetRow(TOrqTable& Table, const TRow& Row) {
    Table.FieldByName("CODE")->SetAsString(std::get<0>(Row));
    Table.FieldByName("NAME")->SetAsString(std::get<1>(Row));
    Table.FieldByName("QTY")->SetAsInteger(std::get<2>(Row));
    if (std::get<3>(Row).empty())
        Table.FieldByName("NOTE")->Clear();
    else
        Table.FieldByName("NOTE")->SetAsString(std::get<3>(Row));
}

void RunSteps(TOrqDataBase& DataBase, TOrqTable& Table, const TSteps& Steps) {
    for (const TStep& step : Steps) {
        const std::string id = std::to_string(step.ID);
        if (step.Kind == 'R') {
            ExecSql(DataBase, "DELETE FROM Stock WHERE ID BETWEEN " + id + " AND " + std::to_string(step.To));
        } else if (step.Statement) {
            const auto& [code, name, qty, note] = step.Row;
            if (step.Kind == '-')
                ExecSql(DataBase, "DELETE FROM Stock WHERE ID = " + id);
            else if (step.Kind == '~')
                ExecSql(DataBase, "UPDATE Stock SET NAME = '" + name + "', QTY = " + std::to_string(qty) + " WHERE ID = " + id);
            else
                ExecSql(DataBase, "INSERT INTO Stock (ID, CODE, NAME, QTY) VALUES (" + id + ", '" + code + "', '" + name +
                                      "', " + std::to_string(qty) + ")");
        } else if (step.Kind == '+') {
            Table.Append();
            Table.FieldByName("ID")->SetAsInteger(step.ID);
            SetRow(Table, step.Row);
            Table.Post();
        } else {
            if (!Table.FindKey({Variant(step.ID)})) throw std::runtime_error("row " + id + " is missing");
            if (step.Kind == '-') {
                Table.Delete();
                continue;
            }
            Table.Edit();
            SetRow(Table, step.Row);
            Table.Post();
        }
    }
}

TRows ReadRows(TOrqTable& Table) {
    TRows rows;
    for (Table.First(); !Table.Eof(); Table.Next())
        rows[Table.FieldByName("ID")->AsInteger()] = {Table.FieldByName("CODE")->AsString(),
                                                      Table.FieldByName("NAME")->AsString(),
                                                      Table.FieldByName("QTY")->AsInteger(),
                                                      Table.FieldByName("NOTE")->AsString()};
    return rows;
}

// What the child does once one of its lock requests was refused.
enum TMode {
    mdInside,      // dies in the refusal, before the request returns
    mdUnwound,     // dies when the refusal reached the application
    mdRolledBack,  // the application cancels and rolls back; then it dies
    mdRetried,     // the application rolls back, runs the transaction again and commits it
    mdGoneOn,      // the application rolls back and goes on with other changes (GoneOn)
    mdInRollback,  // dies inside the rollback, at a step of it (a lock request or a file call)
    mdSkipped,     // the application leaves the refused change out, goes on and commits
};
constexpr TMode Modes[] = {mdInside, mdUnwound, mdRolledBack, mdRetried, mdGoneOn, mdSkipped};
const char* const ModeNames[] = {"inside", "unwound", "rolled back", "retried", "gone on", "in the rollback", "skipped"};

// What another process does at the moment of the refusal, on a second table ("Other"), while the
// refused transaction still holds its locks: nothing, a row appended outside a transaction and
// committed, or that commit killed part-way (its journal written, one page of the database
// file written over): the refused process's rollback, or the next connection, finds a dead
// commit's journal to replay.
enum TForeign { fgNone, fgCommits, fgDies };

// In the child: counts the lock requests of the transaction, refuses the RefuseAt-th (and with
// mdInside dies there), and watches the database file and its journal: a byte written to either
// while the transaction runs outside its commit is reported ('W') and the child dies at once.
class TRefusalPoint : public TLockRefusalHook, public platform::FileFaultInjector {
public:
    TRefusalPoint(test::Child& Self, const std::string& Path, int64_t RefuseAt, TMode Mode)
        : FSelf(Self), FPath(Path), FJournal(GetJournalFileName(Path)), FRefuseAt(RefuseAt), FMode(Mode) {}

    bool Refuse(const TBaseLockMgr&, uint32_t, bool) override {
        if (Stepping) Step();
        if (!Counting) return false;
        if (++Requests != FRefuseAt) return false;
        if (AtRefusal) AtRefusal();
        if (FMode == mdInside) ::kill(::getpid(), SIGKILL);
        Refused = true;
        // From here the steps of the rollback count: the unwinding, a commit's own rollback when
        // the commit was refused, the application's rollback.
        Stepping = FMode == mdInRollback;
        return true;
    }
    platform::FileFault Decide(platform::FileOp Op, const std::string& Path, int64_t, int64_t) override {
        if (Path != FPath && Path != FJournal) return {};
        if (Stepping) Step();
        // A dead commit's journal replayed (under a lock the transaction or its rollback takes)
        // writes the file while the journal lies beside it.
        if (Watching && Op != platform::FileOp::Read && !(ReplayExpected && platform::FileExists(FJournal))) {
            FSelf.Send('W');
            ::kill(::getpid(), SIGKILL);
        }
        return {};
    }
    // One step of the rollback: the child dies at the KillAt-th.
    void Step() {
        if (++Steps == KillAt) ::kill(::getpid(), SIGKILL);
    }

    std::atomic<bool> Counting{false};  // the lock requests of the transaction are counted
    std::atomic<bool> Watching{false};  // the transaction runs, outside its commit
    std::atomic<bool> Stepping{false};  // the rollback of the refused transaction runs
    bool ReplayExpected = false;        // another process may leave a journal to replay
    std::function<void()> AtRefusal;    // run when the refused request comes
    int64_t Requests = 0;
    bool Refused = false;
    int64_t Steps = 0;   // lock requests and file calls of the rollback
    int64_t KillAt = 0;  // the step the child dies at (0: none)

private:
    test::Child& FSelf;
    std::string FPath, FJournal;
    int64_t FRefuseAt;
    TMode FMode;
};

std::unique_ptr<TOrqTable> OpenOtherTable(TOrqDataBase& DataBase) {
    auto table = std::make_unique<TOrqTable>(nullptr);
    table->SetDataBase(&DataBase);
    table->SetTableName("Other");
    table->Open();
    return table;
}

// The other process of TForeign: appends row 1 of "Other" through a table component (an
// automatic transaction: no transaction lock, the header's write lock for the pages it hands
// out); with Dies it is killed at the second write of its commit to the database file.
int ForeignCommit(const std::string& Path, bool Dies) {
    struct TKillAtSecondWrite : platform::FileFaultInjector {
        std::string Path;
        int Writes = 0;
        platform::FileFault Decide(platform::FileOp Op, const std::string& File, int64_t, int64_t) override {
            if (Op == platform::FileOp::Write && File == Path && ++Writes == 2) ::kill(::getpid(), SIGKILL);
            return {};
        }
    } killer;
    killer.Path = Dies ? Path : "";
    platform::ScopedFileFaultInjector faults(killer);
    auto database = ConnectDataBase(Path);
    auto table = OpenOtherTable(*database);
    table->Append();
    table->FieldByName("ID")->SetAsInteger(1);
    table->FieldByName("TXT")->SetAsString(std::string(180, 'o'));
    table->Post();
    return 0;
}

// One run of Script in a child: its Before changes, then the transaction with request RefuseAt
// refused (0: none), Foreign done by another process at the refusal. Sends the number of requests
// the transaction made (as digits), then 'A' when it committed, 'B' when it ended rolled back,
// 'G' when the application went on, then 'S' and the number of steps of the rollback; and, when
// the other process ran, 'c' (it committed), 'd' (killed in its commit) or 'r' (refused). Dies as
// Mode says; with mdInRollback at step KillAt of the rollback.
int RunTransaction(test::Child& Self, const std::string& Path, const TScript& Script, int64_t RefuseAt, TMode Mode,
                   TForeign Foreign = fgNone, int64_t KillAt = 0) {
    TRefusalPoint point(Self, Path, RefuseAt, Mode);
    platform::ScopedFileFaultInjector faults(point);
    if (Mode == mdInRollback) point.KillAt = KillAt;
    point.ReplayExpected = Foreign == fgDies;
    if (Foreign != fgNone)
        point.AtRefusal = [&] {
            test::Child other([&](test::Child&) {
                point.Counting = point.Watching = point.Stepping = false;
                return ForeignCommit(Path, Foreign == fgDies);
            });
            const int code = other.Wait();
            Self.Send(code == 0 ? 'c' : code == 128 + SIGKILL ? 'd' : 'r');
        };
    auto database = ConnectDataBase(Path);
    auto table = OpenStockTable(*database);
    // Datasets that stay open on the connection: a second table component, a read-only and a
    // live query result; a rollback refreshes each.
    auto other = OpenStockTable(*database);
    other->SetIndexName("ixName");
    auto result = MakeQuery(*database, "SELECT ID, NAME FROM Stock WHERE QTY = 3");
    result->Open();
    auto live = MakeQuery(*database, "SELECT * FROM Stock WHERE ID < 30");
    live->SetRequestLive(true);
    live->Open();
    RunSteps(*database, *table, Script.Before);

    // With mdSkipped, the step whose change was refused (from 1; 0: none).
    size_t skipped = 0;
    auto transaction = [&] {
        database->StartTransaction();
        point.Watching = true;
        for (size_t i = 0; i < Script.Transaction.size(); ++i) {
            try {
                RunSteps(*database, *table, {Script.Transaction[i]});
            } catch (const std::exception&) {
                if (Mode != mdSkipped || !point.Refused || skipped != 0) throw;
                skipped = i + 1;
                if (table->State() != dsBrowse) table->Cancel();
            }
        }
        point.Watching = false;
        database->Commit();
    };
    point.Counting = true;
    char state = 'A';
    try {
        transaction();
    } catch (const std::exception&) {
        point.Counting = false;
        if (!point.Refused) throw;
        if (Mode == mdUnwound) ::kill(::getpid(), SIGKILL);
        if (table->State() != dsBrowse) table->Cancel();
        if (database->InTransaction()) database->Rollback();
        point.Stepping = false;
        point.Watching = false;
        state = 'B';
        if (Mode == mdRetried) {
            transaction();
            state = 'A';
        } else if (Mode == mdGoneOn) {
            RunSteps(*database, *table, GoneOn);
            state = 'G';
        }
    }
    point.Counting = false;
    for (char c : std::to_string(point.Requests)) Self.Send(c);
    Self.Send(state);
    Self.Send('S');
    for (char c : std::to_string(point.Steps)) Self.Send(c);
    Self.Send('K');
    for (char c : std::to_string(skipped)) Self.Send(c);
    if (Mode == mdRolledBack && point.Refused) ::kill(::getpid(), SIGKILL);
    return 0;
}

struct TOutcome {
    int Code = 0;          // the child's exit code, or 128 + signal
    int64_t Requests = 0;  // lock requests of the transaction
    char State = 0;        // 'A', 'B', 'G' as RunTransaction sends them; 0 when killed before
    bool Written = false;  // the database file was written while the transaction ran
    int64_t Steps = 0;     // steps of the rollback
    char Foreign = 0;      // what the other process did: 'c', 'd', 'r'; 0 when none ran
    int64_t Skipped = 0;   // the step left out after its refusal (from 1), 0: none
};

// Runs RunTransaction in a child on a fresh copy of the prepared file and collects its messages.
TOutcome RunChild(const std::string& Path, const std::string& Prepared, const TScript& Script, int64_t RefuseAt,
                  TMode Mode, TForeign Foreign = fgNone, int64_t KillAt = 0) {
    platform::DeleteFile(GetJournalFileName(Path));
    test::WriteAll(Path, Prepared);
    test::Child child(
        [&](test::Child& Self) { return RunTransaction(Self, Path, Script, RefuseAt, Mode, Foreign, KillAt); });
    TOutcome outcome;
    int64_t* number = &outcome.Requests;
    for (char c = child.Receive(); c != '\0'; c = child.Receive()) {
        if (c == 'W') outcome.Written = true;
        if (c >= '0' && c <= '9') *number = *number * 10 + (c - '0');
        if (c == 'A' || c == 'B' || c == 'G') outcome.State = c;
        if (c == 'S') number = &outcome.Steps;
        if (c == 'K') number = &outcome.Skipped;
        if (c == 'c' || c == 'd' || c == 'r') outcome.Foreign = c;
    }
    outcome.Code = child.Wait();
    return outcome;
}

// The prepared database: Stock with PreparedRows (its pages encrypted as Level says), and an empty
// table "Other" that another process writes. Returns the file's bytes.
std::string Prepare(const std::string& Path, TEncryptionLevel Level) {
    {
        auto database = MakeDataBase(Path);
        CreateStockTable(*database, Level);
        ExecSql(*database, "CREATE TABLE Other (ID INTEGER, TXT VARCHAR(200), PRIMARY KEY (ID))");
        auto table = OpenStockTable(*database);
        database->StartTransaction();
        for (int id = 1; id <= 300; ++id) RunSteps(*database, *table, {{'+', id, PreparedRow(id)}});
        database->Commit();
        ExecSql(*database, "DELETE FROM Stock WHERE ID > 280");
    }
    return test::ReadAll(Path);
}

class TransactionKillTest : public ::testing::TestWithParam<std::tuple<TEncryptionLevel, int>> {};

TEST_P(TransactionKillTest, ARefusedTransactionKilledKeepsNothingOfItselfAndLosesNothingCommitted) {
    const auto [level, scriptNo] = GetParam();
    const TScript script = Scripts()[size_t(scriptNo)];
    test::TempDir dir;
    const std::string path = dir.File("stock.orq");
    const std::string prepared = Prepare(path, level);
    TRows committed = PreparedRows();
    Apply(script.Before, committed);
    TRows after = committed, goneOn = committed;
    Apply(script.Transaction, after);
    Apply(GoneOn, goneOn);

    auto run = [&](int64_t RefuseAt, TMode Mode) { return RunChild(path, prepared, script, RefuseAt, Mode); };
    // The table as a fresh connection finds it: "" when it is sound and holds Expected.
    auto check = [&](const TRows& Expected) {
        std::string problem;
        try {
            auto database = ConnectDataBase(path);
            problem = CheckTableStructure(*OpenCursor(*database, "Stock", false, "PK"), path);
            auto table = OpenStockTable(*database);
            const TRows found = ReadRows(*table);
            if (found != Expected)
                problem += std::string(problem.empty() ? "" : "; ") + "the rows are " +
                           (found == committed ? "as before" : found == after ? "as after" : "neither as before nor as after") +
                           " the transaction";
        } catch (const std::exception& E) {
            problem += std::string("the database does not open whole: ") + E.what();
        }
        return problem;
    };

    // The transaction without a refusal: its lock requests, and the rows it commits.
    const TOutcome counted = run(0, mdRetried);
    ASSERT_EQ(counted.Code, 0);
    ASSERT_FALSE(counted.Written) << "the database file was written while the transaction ran";
    ASSERT_EQ(counted.State, 'A');
    ASSERT_EQ(check(after), "");
    ASSERT_GT(counted.Requests, 2);

    // Every request refused in every way, or (short form) a few spread over them.
    std::vector<std::pair<int64_t, TMode>> runs;
    for (const TMode mode : Modes)
        for (int64_t k = 1; k <= counted.Requests; ++k) runs.emplace_back(k, mode);
    if (!test::LongTests()) {
        std::vector<std::pair<int64_t, TMode>> sample;
        for (size_t i : test::SpreadSample(runs.size(), 3)) sample.push_back(runs[i]);
        runs = sample;
    }
    int kills = 0, refusals = 0, keptUncommitted = 0, lostCommitted = 0;
    for (const auto& [k, mode] : runs) {
        const TOutcome outcome = run(k, mode);
        const std::string at = std::string("request ") + std::to_string(k) + " refused, " + ModeNames[mode] + ": ";
        const bool killed = outcome.Code == 128 + SIGKILL;
        kills += killed;
        // A refusal the engine met and got over (a read it could do without) leaves the
        // transaction to commit.
        refusals += mode == mdInside || outcome.State != 'A' || outcome.Skipped > 0;
        EXPECT_FALSE(outcome.Written) << at << "the database file was written while the transaction ran";
        if (!killed && outcome.Code != 0) {
            ADD_FAILURE() << at << "the child ended with code " << outcome.Code;
            continue;
        }
        const bool transactionCommitted = outcome.State == 'A';
        // A change refused and left out: the transaction commits the others.
        TRows withoutSkipped = committed;
        if (outcome.Skipped > 0) {
            TSteps kept = script.Transaction;
            kept.erase(kept.begin() + (outcome.Skipped - 1));
            Apply(kept, withoutSkipped);
        }
        const std::string problem = check(outcome.Skipped > 0 && transactionCommitted ? withoutSkipped
                                          : transactionCommitted                      ? after
                                          : outcome.State == 'G'                      ? goneOn
                                                                                      : committed);
        if (problem.empty()) continue;
        ++(transactionCommitted ? lostCommitted : keptUncommitted);
        ADD_FAILURE() << at << (outcome.Skipped > 0 ? "step " + std::to_string(outcome.Skipped) + " left out: " : "") << problem;
    }
    std::cout << "[ kills    ] " << script.Name << ", encryption " << int(level) << ": " << counted.Requests
              << " lock requests in the transaction, " << runs.size() << " runs: " << kills << " kills, " << refusals
              << " refusals met, " << keptUncommitted << " uncommitted changes kept, " << lostCommitted
              << " committed lost" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Scripts, TransactionKillTest,
                         ::testing::Combine(::testing::Values(encNone, encWeak, encStrong), ::testing::Values(0, 1, 2, 3)),
                         [](const ::testing::TestParamInfo<std::tuple<TEncryptionLevel, int>>& Info) {
                             const TEncryptionLevel level = std::get<0>(Info.param);
                             return std::string(Scripts()[size_t(std::get<1>(Info.param))].Name) +
                                    (level == encNone ? "Plain" : level == encWeak ? "Weak" : "Strong");
                         });

// The road with another process in it: a row added outside a transaction, then in one a
// row appended and the first deleted (its memo given back); one of the transaction's lock
// requests is refused while another process writes a second table (TForeign), and the application
// rolls back and dies at each step of the rollback in turn (each lock request and each call on the
// database file or its journal), or lives through it. A fresh connection finds Stock as committed
// and "Other" with the other process's row exactly when its commit completed, both sound.
class TransactionRollbackKillTest : public ::testing::TestWithParam<std::tuple<TEncryptionLevel, TForeign>> {};

TEST_P(TransactionRollbackKillTest, ARefusedTransactionKilledInItsRollbackKeepsNothingOfItself) {
    const auto [level, foreign] = GetParam();
    // The short form runs with the weakly encrypted table only, the long form with every level.
    if (!test::LongTests() && level != encWeak) GTEST_SKIP() << "the long form (OSTRA_LONG_TESTS=1) runs this level";
    const TScript script = Scripts()[1];
    test::TempDir dir;
    const std::string path = dir.File("stock.orq");
    const std::string prepared = Prepare(path, level);
    TRows committed = PreparedRows();
    Apply(script.Before, committed);
    TRows after = committed;
    Apply(script.Transaction, after);

    // Transaction: the transaction committed (the engine got over the refusal).
    auto check = [&](char Foreign, bool Transaction = false) {
        std::string problem;
        try {
            auto database = ConnectDataBase(path);
            problem = CheckTableStructure(*OpenCursor(*database, "Stock", false, "PK"), path);
            if (ReadRows(*OpenStockTable(*database)) != (Transaction ? after : committed))
                problem += Transaction ? " Stock is not as the transaction left it;" : " Stock is not as committed;";
            problem += CheckTableStructure(*OpenCursor(*database, "Other", false, "PK"), path);
            auto other = OpenOtherTable(*database);
            if (other->RecordCount() != (Foreign == 'c' ? 1 : 0))
                problem += " Other holds " + std::to_string(other->RecordCount()) + " rows;";
        } catch (const std::exception& E) {
            problem += std::string("the database does not open whole: ") + E.what();
        }
        return problem;
    };

    // Short form: only the refusal of the header inside the delete, as the memo's pages are given
    // back (the transaction's fourth lock request), and one step of its rollback.
    std::vector<int64_t> refused{4};
    if (test::LongTests()) {
        const TOutcome counted = RunChild(path, prepared, script, 0, mdRetried);
        ASSERT_EQ(counted.Code, 0);
        refused.clear();
        for (int64_t k = 1; k <= counted.Requests; ++k) refused.push_back(k);
    }
    int runs = 0, kills = 0, replays = 0, keptUncommitted = 0;
    std::string steps;
    for (const int64_t k : refused) {
        const TOutcome whole = RunChild(path, prepared, script, k, mdInRollback, foreign);
        ++runs;
        const std::string at = "request " + std::to_string(k) + " refused";
        EXPECT_EQ(whole.Code, 0) << at;
        EXPECT_FALSE(whole.Written) << at << ": the database file was written while the transaction ran";
        // A refusal the engine got over (a read it could do without) leaves the transaction to
        // commit: there is no rollback to die in.
        if (const std::string problem = check(whole.Foreign, whole.State == 'A'); !problem.empty()) {
            ++keptUncommitted;
            ADD_FAILURE() << at << (whole.State == 'A' ? ", committed: " : ", rolled back: ") << problem;
        }
        if (whole.State != 'B') continue;
        steps += std::string(steps.empty() ? "" : ", ") + std::to_string(whole.Steps) + (whole.Foreign ? std::string(1, whole.Foreign) : "");
        std::vector<int64_t> killAt;
        for (int64_t j = 1; j <= whole.Steps; ++j) killAt.push_back(j);
        if (!test::LongTests()) {
            std::vector<int64_t> sample;
            for (size_t i : test::SpreadSample(killAt.size(), 1)) sample.push_back(killAt[i]);
            killAt = sample;
        }
        for (const int64_t j : killAt) {
            const TOutcome outcome = RunChild(path, prepared, script, k, mdInRollback, foreign, j);
            ++runs;
            kills += outcome.Code == 128 + SIGKILL;
            replays += outcome.Foreign == 'd';
            EXPECT_FALSE(outcome.Written) << at << ": the database file was written while the transaction ran";
            if (outcome.Code != 0 && outcome.Code != 128 + SIGKILL)
                ADD_FAILURE() << at << ", killed at step " << j << " of the rollback: the child ended with code "
                              << outcome.Code;
            if (const std::string problem = check(outcome.Foreign); !problem.empty()) {
                ++keptUncommitted;
                ADD_FAILURE() << at << ", killed at step " << j << " of " << whole.Steps << " of the rollback: " << problem;
            }
        }
    }
    std::cout << "[ kills    ] in the rollback, encryption " << int(level) << ", other process " << int(foreign) << ": "
              << runs << " runs (steps of the rollbacks: " << steps << "), " << kills << " kills, " << replays << " dead commits of the other process, "
              << keptUncommitted << " uncommitted changes kept or committed lost" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Foreign, TransactionRollbackKillTest,
                         ::testing::Combine(::testing::Values(encNone, encWeak, encStrong),
                                            ::testing::Values(fgNone, fgCommits, fgDies)),
                         [](const ::testing::TestParamInfo<std::tuple<TEncryptionLevel, TForeign>>& Info) {
                             const TEncryptionLevel level = std::get<0>(Info.param);
                             const TForeign foreign = std::get<1>(Info.param);
                             return std::string(level == encNone ? "Plain" : level == encWeak ? "Weak" : "Strong") +
                                    (foreign == fgNone ? "Alone" : foreign == fgCommits ? "OtherCommits" : "OtherDies");
                         });

}  // namespace
}  // namespace ostra::componentstest::transactionkill
