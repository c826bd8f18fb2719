// A transaction refused part-way and then killed keeps nothing of itself, and loses nothing
// committed before it. A child process runs a transaction of every kind of change through the
// table and query components on a table with four indexes and a memo (rows added, edited with new
// keys and a longer memo, deleted with their memos, statements that insert, update and delete a
// run of rows, pages handed out and given back), while a second table component and two query
// results stay open on its connection. TLockRefusalHook refuses one of the transaction's lock
// requests (a table, record, transaction or header lock, or an upgrade of the commit), each in
// turn. The child dies inside the refusal, or when it reached the application, or after the
// application rolled back; or the application rolls back and then runs the transaction again and
// commits it, or goes on with other changes outside a transaction. A fresh connection then finds
// the table sound and exactly as the committed changes left it. And while its transaction runs,
// the child writes no byte of the database file or its journal outside the commit.
//
// `make test` refuses a sample of the lock requests; `make stress` (OSTRA_LONG_TESTS=1) every one
// in every way.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <map>
#include <tuple>

#include "engine/components/orqTable.h"
#include "engine/storage/orqJournal.h"
#include "engine/storage/orqLockMgrUnit.h"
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
    return {{"EveryKind", {}, many}, {"DeletesAfterAnAdd", {{'+', 1500, Row(1500, "first", 1, 900)}}, deletes}};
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
};
constexpr TMode Modes[] = {mdInside, mdUnwound, mdRolledBack, mdRetried, mdGoneOn};
const char* const ModeNames[] = {"inside", "unwound", "rolled back", "retried", "gone on"};

// In the child: counts the lock requests of the transaction, refuses the RefuseAt-th (and with
// mdInside dies there), and watches the database file and its journal: a byte written to either
// while the transaction runs outside its commit is reported ('W') and the child dies at once.
class TRefusalPoint : public TLockRefusalHook, public platform::FileFaultInjector {
public:
    TRefusalPoint(test::Child& Self, const std::string& Path, int64_t RefuseAt, TMode Mode)
        : FSelf(Self), FPath(Path), FJournal(GetJournalFileName(Path)), FRefuseAt(RefuseAt), FMode(Mode) {}

    bool Refuse(const TBaseLockMgr&, uint32_t, bool) override {
        if (!Counting) return false;
        if (++Requests != FRefuseAt) return false;
        if (FMode == mdInside) ::kill(::getpid(), SIGKILL);
        Refused = true;
        return true;
    }
    platform::FileFault Decide(platform::FileOp Op, const std::string& Path, int64_t, int64_t) override {
        if (Watching && Op != platform::FileOp::Read && (Path == FPath || Path == FJournal)) {
            FSelf.Send('W');
            ::kill(::getpid(), SIGKILL);
        }
        return {};
    }

    std::atomic<bool> Counting{false};  // the lock requests of the transaction are counted
    std::atomic<bool> Watching{false};  // the transaction runs, outside its commit
    int64_t Requests = 0;
    bool Refused = false;

private:
    test::Child& FSelf;
    std::string FPath, FJournal;
    int64_t FRefuseAt;
    TMode FMode;
};

// One run of Script in a child: its Before changes, then the transaction with request RefuseAt
// refused (0: none). Sends the number of requests the transaction made (as digits), then 'A' when
// it committed, 'B' when it ended rolled back, 'G' when the application went on; dies as Mode says.
int RunTransaction(test::Child& Self, const std::string& Path, const TScript& Script, int64_t RefuseAt, TMode Mode) {
    TRefusalPoint point(Self, Path, RefuseAt, Mode);
    platform::ScopedFileFaultInjector faults(point);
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

    auto transaction = [&] {
        database->StartTransaction();
        point.Watching = true;
        RunSteps(*database, *table, Script.Transaction);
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
    if (Mode == mdRolledBack && point.Refused) ::kill(::getpid(), SIGKILL);
    return 0;
}

struct TOutcome {
    int Code = 0;          // the child's exit code, or 128 + signal
    int64_t Requests = 0;  // lock requests of the transaction
    char State = 0;        // 'A', 'B', 'G' as RunTransaction sends them; 0 when killed before
    bool Written = false;  // the database file was written while the transaction ran
};

class TransactionKillTest : public ::testing::TestWithParam<std::tuple<TEncryptionLevel, int>> {};

TEST_P(TransactionKillTest, ARefusedTransactionKilledKeepsNothingOfItselfAndLosesNothingCommitted) {
    const auto [level, scriptNo] = GetParam();
    const TScript script = Scripts()[size_t(scriptNo)];
    test::TempDir dir;
    const std::string path = dir.File("stock.orq");
    {
        auto database = MakeDataBase(path);
        CreateStockTable(*database, level);
        auto table = OpenStockTable(*database);
        database->StartTransaction();
        for (int id = 1; id <= 300; ++id) RunSteps(*database, *table, {{'+', id, PreparedRow(id)}});
        database->Commit();
        ExecSql(*database, "DELETE FROM Stock WHERE ID > 280");
    }
    const std::string prepared = test::ReadAll(path);
    TRows committed = PreparedRows();
    Apply(script.Before, committed);
    TRows after = committed, goneOn = committed;
    Apply(script.Transaction, after);
    Apply(GoneOn, goneOn);

    auto run = [&](int64_t RefuseAt, TMode Mode) {
        platform::DeleteFile(GetJournalFileName(path));
        test::WriteAll(path, prepared);
        test::Child child([&](test::Child& Self) { return RunTransaction(Self, path, script, RefuseAt, Mode); });
        TOutcome outcome;
        for (char c = child.Receive(); c != '\0'; c = child.Receive()) {
            if (c == 'W') outcome.Written = true;
            if (c >= '0' && c <= '9') outcome.Requests = outcome.Requests * 10 + (c - '0');
            if (c == 'A' || c == 'B' || c == 'G') outcome.State = c;
        }
        outcome.Code = child.Wait();
        return outcome;
    };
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
    ASSERT_GT(counted.Requests, 5);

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
        refusals += mode == mdInside || outcome.State != 'A';
        EXPECT_FALSE(outcome.Written) << at << "the database file was written while the transaction ran";
        if (!killed && outcome.Code != 0) {
            ADD_FAILURE() << at << "the child ended with code " << outcome.Code;
            continue;
        }
        const bool transactionCommitted = outcome.State == 'A';
        const std::string problem = check(transactionCommitted ? after : outcome.State == 'G' ? goneOn : committed);
        if (problem.empty()) continue;
        ++(transactionCommitted ? lostCommitted : keptUncommitted);
        ADD_FAILURE() << at << problem;
    }
    std::cout << "[ kills    ] " << script.Name << ", encryption " << int(level) << ": " << counted.Requests
              << " lock requests in the transaction, " << runs.size() << " runs: " << kills << " kills, " << refusals
              << " refusals met, " << keptUncommitted << " uncommitted changes kept, " << lostCommitted
              << " committed lost" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Scripts, TransactionKillTest,
                         ::testing::Combine(::testing::Values(encNone, encWeak, encStrong), ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<TEncryptionLevel, int>>& Info) {
                             const TEncryptionLevel level = std::get<0>(Info.param);
                             return std::string(Scripts()[size_t(std::get<1>(Info.param))].Name) +
                                    (level == encNone ? "Plain" : level == encWeak ? "Weak" : "Strong");
                         });

}  // namespace
}  // namespace ostra::componentstest::transactionkill
