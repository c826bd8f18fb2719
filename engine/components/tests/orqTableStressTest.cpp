// Many processes editing one table through the components (the stress harness,
// engine/storage/tests/support/StressHarness.h): writers append, edit and delete rows of the
// Stock table (plain or weakly encrypted) through a table component (four indexes and a memo),
// outside a transaction and inside ones of a few changes that mix the table component with
// statements, and now and then run an INSERT, UPDATE or DELETE statement through a query
// component; they are killed at random and started again. Each operation is logged before it runs
// and its outcome after: committed (it reported success), lost (it reported failure, and the
// writer finds its rows as they were: no phantom) or in doubt (the writer died meanwhile; the next
// process of the slot finds it wholly there or wholly absent). A transaction that failed before
// its commit was asked for is logged lost before the writer rolls it back, so a writer killed in
// the rollback leaves it lost, not in doubt: nothing of it may be found. While a transaction runs,
// outside its commit, the writer writes no byte of the database file. Readers check under read
// locks that every index counts the same rows and that every row they meet is whole (its code and
// memo belong to its key and quantity). Afterwards a fresh connection finds the table's structure
// sound and exactly the committed rows: 0 lost, 0 phantom, 0 torn.
//
// `make test` runs a few seconds; `make stress` runs it for minutes with more processes
// (OSTRA_STRESS_SECONDS, OSTRA_STRESS_WRITERS, OSTRA_STRESS_READERS, OSTRA_STRESS_KILL_MS) and
// prints operations per second, outcomes and time-outs by code.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "engine/components/orqTable.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqJournal.h"
#include "engine/storage/tests/support/StressHarness.h"
#include "platform/File.h"
#include "platform/FileFault.h"
#include "support/orqCursorFixture.h"
#include "support/orqQueryTest.h"
#include "support/orqTableCheck.h"
#include "testsupport/TestFiles.h"

namespace ostra::componentstest {
namespace {

using stresstest::TStressContext;
using stresstest::TStressHistory;
using stresstest::TStressLog;
using stresstest::TStressTransaction;

constexpr int BaseCount = 40;               // rows 1..40, never changed by the writers
constexpr int RowsPerWriter = 10000000;     // writer w owns IDs from (w + 1) * RowsPerWriter
constexpr int32_t RetryCount = 10;          // lock waits: 10 attempts 20 ms apart
constexpr int32_t RetryInterval = 20;

// A row: its key, name and quantity; its code and memo follow from them (Code, Note), which is
// what readers check of every row they meet.
struct TRow {
    std::string Name;
    int Qty = 0;
    bool operator==(const TRow&) const = default;
};
using TRows = std::map<int, TRow>;

std::string Code(int ID) { return "C" + std::to_string(ID); }

// No memo for quantity 0 (the rows INSERT statements make); otherwise one of up to 1,400 bytes,
// so that memos take from one to several blob blocks.
std::string Note(int ID, int Qty) {
    if (Qty == 0) return "";
    return "note " + std::to_string(ID) + "/" + std::to_string(Qty) + " " +
           std::string(size_t((ID * 7 + Qty * 131) % 1400), char('a' + Qty % 26));
}

// One change of an operation: '+' a new row, '~' a changed row, '-' a deleted row.
struct TChange {
    char Kind;
    int ID;
    TRow Row;
};

// How an operation reaches the engine.
enum TRoad : char { rdComponent = 'c', rdTransaction = 't', rdStatement = 's' };

// The log text of an operation: its road, then "+ID/NAME/QTY", "~ID/NAME/QTY", "-ID".
std::string ChangesText(TRoad Road, const std::vector<TChange>& Changes) {
    std::string text(1, char(Road));
    for (const TChange& change : Changes) {
        text += ' ' + std::string(1, change.Kind) + std::to_string(change.ID);
        if (change.Kind != '-') text += '/' + change.Row.Name + '/' + std::to_string(change.Row.Qty);
    }
    return text;
}

std::vector<TChange> ParseChanges(const std::string& Text) {
    std::vector<TChange> changes;
    std::istringstream in(Text);
    std::string item;
    in >> item;  // the road
    while (in >> item) {
        TChange change{item[0], 0, {}};
        const size_t slash = item.find('/');
        change.ID = std::stoi(item.substr(1, slash == std::string::npos ? std::string::npos : slash - 1));
        if (change.Kind != '-') {
            const size_t second = item.find('/', slash + 1);
            change.Row = {item.substr(slash + 1, second - slash - 1), std::stoi(item.substr(second + 1))};
        }
        changes.push_back(change);
    }
    return changes;
}

void Apply(const std::vector<TChange>& Changes, TRows& Rows) {
    for (const TChange& change : Changes)
        if (change.Kind == '-')
            Rows.erase(change.ID);
        else
            Rows[change.ID] = change.Row;
}

// The rows of Changes as Rows hold them (absent: nullopt).
std::map<int, std::optional<TRow>> Part(const std::vector<TChange>& Changes, const TRows& Rows) {
    std::map<int, std::optional<TRow>> part;
    for (const TChange& change : Changes) {
        const auto it = Rows.find(change.ID);
        part[change.ID] = it == Rows.end() ? std::nullopt : std::optional<TRow>(it->second);
    }
    return part;
}

// "" when the table component's current row is whole (code and memo of its key and quantity).
std::string WholeRow(TOrqTable& Table) {
    const int id = Table.FieldByName("ID")->AsInteger();
    const int qty = Table.FieldByName("QTY")->AsInteger();
    if (Table.FieldByName("CODE")->AsString() != Code(id)) return "row " + std::to_string(id) + " has another code";
    if (Table.FieldByName("NOTE")->AsString() != Note(id, qty))
        return "row " + std::to_string(id) + " has the memo of another quantity";
    return "";
}

// A lock time-out is expected under contention (from a statement, the SQL error may carry it);
// any other error is a problem.
void Report(TStressLog& Log, const std::exception& Error, const std::string& Who) {
    const auto* engine = dynamic_cast<const EOrqDatabaseError*>(&Error);
    if (engine && (engine->ErrorCode == 10249 ||
                   (engine->ErrorCode == 9645 && std::string(Error.what()).find("#10249") != std::string::npos)))
        Log.Error(engine->ErrorCode);
    else
        Log.Problem(Who + ": " + (engine ? std::to_string(engine->ErrorCode) + " " : std::string()) + Error.what());
}

// In a writer: a byte written to the database file while the writer's transaction runs, outside
// its commit, is a problem: the transaction's changes reach the file only through the commit. (A
// lock taken in the transaction may replay the journal of another writer's commit that died, and
// so write the file while that journal lies beside it.)
class TTransactionWriteWatch : public platform::FileFaultInjector {
public:
    TTransactionWriteWatch(const std::string& Path, TStressLog& Log)
        : FPath(Path), FJournal(GetJournalFileName(Path)), FLog(Log) {}
    platform::FileFault Decide(platform::FileOp Op, const std::string& Path, int64_t Position, int64_t) override {
        if (Watching && Op == platform::FileOp::Write && Path == FPath && !platform::FileExists(FJournal)) {
            Watching = false;
            FLog.Problem("the database file was written at " + std::to_string(Position) +
                         " while a transaction ran, outside its commit");
        }
        return {};
    }
    bool Watching = false;

private:
    std::string FPath, FJournal;
    TStressLog& FLog;
};

// One process's connection with the Stock table open through a table component.
struct TConnection {
    std::unique_ptr<TTestDataBase> DataBase;
    std::unique_ptr<TOrqTable> Table;

    // The rows of IDs as stored, read under a read lock (lock time-outs pass on).
    std::map<int, std::optional<TRow>> Read(const std::vector<int>& IDs) {
        std::map<int, std::optional<TRow>> rows;
        Table->ReadLockTable();
        try {
            for (int id : IDs) {
                rows[id] = std::nullopt;
                if (Table->FindKey({Variant(id)}))
                    rows[id] = TRow{Table->FieldByName("NAME")->AsString(), Table->FieldByName("QTY")->AsInteger()};
            }
        } catch (...) {
            Table->UnlockTable();
            throw;
        }
        Table->UnlockTable();
        return rows;
    }
};

// Opens a connection, trying again after a time-out until the deadline (null then).
std::unique_ptr<TConnection> Connect(TStressContext& Context) {
    do {
        try {
            auto connection = std::make_unique<TConnection>();
            connection->DataBase = ConnectDataBase(Context.Path, RetryCount);
            connection->DataBase->SetLockRetryInterval(RetryInterval);
            connection->Table = OpenStockTable(*connection->DataBase);
            return connection;
        } catch (const std::exception& E) {
            Report(*Context.Log, E, "opening");
        }
    } while (Context.Running());
    return nullptr;
}

class TTableWorkload : public stresstest::TStressWorkload {
public:
    explicit TTableWorkload(TEncryptionLevel Level) : FLevel(Level) {}

    void Prepare(const std::string& Path) override {
        auto database = MakeDataBase(Path);
        CreateStockTable(*database, FLevel);
        auto table = OpenStockTable(*database);
        database->StartTransaction();
        for (const auto& [id, row] : BaseRows()) Store(*table, {'+', id, row});
        database->Commit();
    }

    void Write(TStressContext& Context) override {
        std::unique_ptr<TConnection> connection = Connect(Context);
        if (!connection) return;
        TStressLog& log = *Context.Log;
        TTransactionWriteWatch watch(Context.Path, log);
        platform::ScopedFileFaultInjector watching(watch);
        std::mt19937 random(Context.Seed);
        // The rows this writer owns, as its slot's earlier processes left them. An operation in
        // doubt is found out: wholly there (committed), wholly absent (lost), or torn (a problem).
        TRows mine;
        for (const TStressTransaction& transaction : Context.History) {
            const std::vector<TChange> changes = ParseChanges(transaction.Changes);
            TStressTransaction::TOutcome outcome = transaction.Outcome;
            if (outcome == TStressTransaction::InDoubt) outcome = Resolve(*connection, transaction, mine, log);
            if (outcome == TStressTransaction::Committed) Apply(changes, mine);
            if (outcome == TStressTransaction::InDoubt)  // unknown: none of its rows is touched again
                for (const TChange& change : changes) mine.erase(change.ID);
        }
        uint64_t number = Context.History.empty() ? 1 : Context.History.back().Number + 1;
        for (; Context.Running(); ++number) {
            const TRoad road = random() % 5 == 0 ? rdTransaction : random() % 6 == 0 ? rdStatement : rdComponent;
            const std::vector<TChange> changes = NextChanges(Context.Slot, number, road, mine, random);
            log.Announce(number, ChangesText(road, changes));
            bool committing = false;
            try {
                Run(*connection, road, changes, watch, committing);
            } catch (const std::exception& E) {
                Report(log, E, "writer");
                // Refused before its commit: it cannot commit any more, whatever the rollback meets.
                if (!committing) log.Lost(number);
                Abandon(*connection);
                watch.Watching = false;
                if (committing) log.Lost(number);
                CheckUnchanged(*connection, changes, mine, log);
                continue;
            }
            log.Committed(number);
            Apply(changes, mine);
        }
    }

    void Read(TStressContext& Context) override {
        std::unique_ptr<TConnection> connection = Connect(Context);
        if (!connection) return;
        TOrqTable& table = *connection->Table;
        std::mt19937 random(Context.Seed);
        while (Context.Running()) {
            try {
                table.ReadLockTable();
                const std::string problem = CheckSample(table, random);
                table.UnlockTable();
                if (problem.empty())
                    Context.Log->Read();
                else
                    Context.Log->Problem(problem);
            } catch (const std::exception& E) {
                try {
                    table.UnlockTable();
                } catch (...) {
                }
                Report(*Context.Log, E, "reader");
            }
        }
    }

    std::string Check(const std::string& Path, const std::vector<TStressHistory>& Writers) override {
        std::string problems;
        auto add = [&](const std::string& Problem) {
            if (!Problem.empty()) problems += (problems.empty() ? "" : "; ") + Problem;
        };
        // The committed rows; each operation in doubt: its changes, and its rows as before it and
        // as after it (the writers touch them no more).
        struct TDoubt {
            std::vector<TChange> Changes;
            std::map<int, std::optional<TRow>> Before, After;
        };
        TRows model = BaseRows();
        std::vector<TDoubt> doubts;
        for (const TStressHistory& history : Writers)
            for (const TStressTransaction& transaction : history) {
                ++FOutcomes[transaction.Outcome];
                const std::vector<TChange> changes = ParseChanges(transaction.Changes);
                if (transaction.Outcome == TStressTransaction::Committed) Apply(changes, model);
                if (transaction.Outcome != TStressTransaction::InDoubt) continue;
                TRows after = model;
                Apply(changes, after);
                doubts.push_back({changes, Part(changes, model), Part(changes, after)});
                for (const TChange& change : changes) model.erase(change.ID);
            }
        try {
            auto database = ConnectDataBase(Path);
            add(CheckTableStructure(*OpenCursor(*database, "Stock", false, "PK"), Path));
            auto table = OpenStockTable(*database);
            TRows rows;
            for (table->First(); !table->Eof(); table->Next()) {
                add(WholeRow(*table));
                rows[table->FieldByName("ID")->AsInteger()] = {table->FieldByName("NAME")->AsString(),
                                                               table->FieldByName("QTY")->AsInteger()};
            }
            for (const TDoubt& doubt : doubts) {
                const std::map<int, std::optional<TRow>> found = Part(doubt.Changes, rows);
                if (found != doubt.Before && found != doubt.After)
                    add("an operation in doubt is torn: " + ChangesText(rdComponent, doubt.Changes));
                for (const TChange& change : doubt.Changes) rows.erase(change.ID);
            }
            for (const auto& [id, row] : model)
                if (!rows.count(id))
                    add("committed row " + std::to_string(id) + " is missing");
                else if (!(rows[id] == row))
                    add("row " + std::to_string(id) + " is not as committed");
            for (const auto& [id, row] : rows)
                if (!model.count(id)) add("row " + std::to_string(id) + " was never committed");
        } catch (const std::exception& E) {
            add(std::string("the check raised: ") + E.what());
        }
        return problems;
    }

    // The outcomes of every logged operation, counted by Check.
    std::map<TStressTransaction::TOutcome, uint64_t> FOutcomes;

private:
    TEncryptionLevel FLevel;

    static TRows BaseRows() {
        TRows rows;
        for (int id = 1; id <= BaseCount; ++id) rows[id] = {"b" + std::to_string(id % 7), id};
        return rows;
    }

    // One change through the table component.
    static void Store(TOrqTable& Table, const TChange& Change) {
        if (Change.Kind != '+') {
            if (!Table.FindKey({Variant(Change.ID)}))
                throw std::runtime_error("row " + std::to_string(Change.ID) + " is missing");
            if (Change.Kind == '-') {
                Table.Delete();
                return;
            }
            Table.Edit();
        } else {
            Table.Append();
            Table.FieldByName("ID")->SetAsInteger(Change.ID);
            Table.FieldByName("CODE")->SetAsString(Code(Change.ID));
        }
        Table.FieldByName("NAME")->SetAsString(Change.Row.Name);
        Table.FieldByName("QTY")->SetAsInteger(Change.Row.Qty);
        const std::string note = Note(Change.ID, Change.Row.Qty);
        if (note.empty())
            Table.FieldByName("NOTE")->Clear();
        else
            Table.FieldByName("NOTE")->SetAsString(note);
        Table.Post();
    }

    // Committing: set when the commit is asked for (a failure before it is a refused transaction).
    static void Run(TConnection& Connection, TRoad Road, const std::vector<TChange>& Changes,
                    TTransactionWriteWatch& Watch, bool& Committing) {
        if (Road == rdStatement) {
            const TChange& change = Changes.front();
            const std::string id = std::to_string(change.ID);
            if (change.Kind == '-')
                ExecSql(*Connection.DataBase, "DELETE FROM Stock WHERE ID = " + id);
            else if (change.Kind == '~')
                ExecSql(*Connection.DataBase, "UPDATE Stock SET NAME = '" + change.Row.Name + "' WHERE ID = " + id);
            else
                ExecSql(*Connection.DataBase, "INSERT INTO Stock (ID, CODE, NAME, QTY) VALUES (" + id + ", '" +
                                                  Code(change.ID) + "', '" + change.Row.Name + "', 0)");
            return;
        }
        if (Road == rdTransaction) {
            Connection.DataBase->StartTransaction();
            Watch.Watching = true;
        }
        for (const TChange& change : Changes) {
            // Inside a transaction every third row changes through a statement (its memo too).
            if (Road == rdTransaction && change.Kind != '+' && change.ID % 3 == 0)
                Restate(*Connection.DataBase, change);
            else
                Store(*Connection.Table, change);
        }
        Watch.Watching = false;
        Committing = true;
        if (Road == rdTransaction) Connection.DataBase->Commit();
    }

    // A change of an existing row as a statement: UPDATE with the name, quantity and memo, or DELETE.
    static void Restate(TOrqDataBase& DataBase, const TChange& Change) {
        const std::string id = std::to_string(Change.ID);
        if (Change.Kind == '-') {
            ExecSql(DataBase, "DELETE FROM Stock WHERE ID = " + id);
            return;
        }
        const std::string note = Note(Change.ID, Change.Row.Qty);
        ExecSql(DataBase, "UPDATE Stock SET NAME = '" + Change.Row.Name + "', QTY = " + std::to_string(Change.Row.Qty) +
                              ", NOTE = " + (note.empty() ? "NULL" : "'" + note + "'") + " WHERE ID = " + id);
    }

    // After a failure: the edit cancelled, the transaction rolled back.
    static void Abandon(TConnection& Connection) {
        try {
            if (Connection.Table->State() != dsBrowse) Connection.Table->Cancel();
        } catch (...) {
        }
        try {
            if (Connection.DataBase->InTransaction()) Connection.DataBase->Rollback();
        } catch (...) {
        }
    }

    // An operation that reported failure changed nothing: its rows are as Mine holds them.
    static void CheckUnchanged(TConnection& Connection, const std::vector<TChange>& Changes, const TRows& Mine,
                               TStressLog& Log) {
        std::vector<int> ids;
        for (const TChange& change : Changes) ids.push_back(change.ID);
        for (int attempt = 0; attempt < 5; ++attempt) {
            try {
                if (Connection.Read(ids) != Part(Changes, Mine))
                    Log.Problem("an operation that reported failure changed its rows: " + ChangesText(rdComponent, Changes));
                return;
            } catch (const std::exception& E) {
                Report(Log, E, "writer checking a failed operation");
            }
        }
    }

    // Finds out whether the operation in doubt committed, and logs it; InDoubt when the table
    // could not be read.
    static TStressTransaction::TOutcome Resolve(TConnection& Connection, const TStressTransaction& Transaction,
                                                const TRows& Mine, TStressLog& Log) {
        const std::vector<TChange> changes = ParseChanges(Transaction.Changes);
        TRows after = Mine;
        Apply(changes, after);
        std::vector<int> ids;
        for (const TChange& change : changes) ids.push_back(change.ID);
        for (int attempt = 0; attempt < 10; ++attempt) {
            try {
                const std::map<int, std::optional<TRow>> found = Connection.Read(ids);
                if (found == Part(changes, after)) {
                    Log.Committed(Transaction.Number);
                    return TStressTransaction::Committed;
                }
                if (found != Part(changes, Mine)) Log.Problem("an operation in doubt is torn: " + Transaction.Changes);
                Log.Lost(Transaction.Number);
                return TStressTransaction::Lost;
            } catch (const std::exception& E) {
                Report(Log, E, "writer resolving its last operation");
            }
        }
        return TStressTransaction::InDoubt;
    }

    // A statement changes one row; a transaction two or three; the table component one. A new
    // row, a change of one of the writer's rows, or a deletion of one.
    static std::vector<TChange> NextChanges(int Slot, uint64_t Number, TRoad Road, const TRows& Mine,
                                            std::mt19937& Random) {
        std::vector<TChange> changes;
        TRows rows = Mine;  // as the changes so far leave them
        const int count = Road == rdTransaction ? 2 + int(Random() % 2) : 1;
        for (int k = 0; k < count; ++k) {
            const int kind = rows.empty() ? 0 : int(Random() % 10);
            const std::string name = "n" + std::to_string(Random() % 50);
            TChange change{'+', (Slot + 1) * RowsPerWriter + int(Number % (RowsPerWriter / 4)) * 4 + k,
                           {name, Road == rdStatement ? 0 : 1 + int(Random() % 500)}};
            if (kind >= 4) {
                const auto& [id, row] = *std::next(rows.begin(), std::ptrdiff_t(Random() % rows.size()));
                change = kind < 8 ? TChange{'~', id, {name, Road == rdStatement ? row.Qty : row.Qty + 1}}
                                  : TChange{'-', id, {}};
            }
            Apply({change}, rows);
            changes.push_back(change);
        }
        return changes;
    }

    // Under the read lock: every index counts the same rows, and the first rows of each are whole.
    static std::string CheckSample(TOrqTable& Table, std::mt19937& Random) {
        int count = -1;
        std::string problem;
        for (const char* index : {"ixCode", "ixName", "ixQty", "PK"}) {
            Table.SetIndexName(index);
            const int here = Table.RecordCount();
            if (count >= 0 && here != count)
                return std::string("the indexes count ") + std::to_string(count) + " and " + std::to_string(here) +
                       " rows (" + index + ")";
            count = here;
            Table.First();
            for (int n = int(Random() % 30); n > 0 && !Table.Eof() && problem.empty(); --n) {
                problem = WholeRow(Table);
                Table.Next();
            }
            if (!problem.empty()) return problem;
        }
        return "";
    }
};

class TableStressTest : public ::testing::TestWithParam<TEncryptionLevel> {};

TEST_P(TableStressTest, WritersKilledAtRandomLoseNothingAndReportEveryOutcomeTruly) {
    test::TempDir dir;
    TTableWorkload workload(GetParam());
    const stresstest::TStressOptions options = stresstest::TStressOptions::FromEnvironment({});
    // A machine loaded by other work can kill every writer before its first commit in a short run;
    // a run that commits nothing shows nothing, so it is run again on a new file (at most twice).
    stresstest::TStressReport report;
    for (int round = 0; round < 3 && report.Commits == 0 && report.Problems.empty(); ++round) {
        // Each round has a folder of its own: the writers' logs are the history of that file.
        const std::string folder = dir.File("round" + std::to_string(round));
        std::filesystem::create_directory(folder);
        report = stresstest::RunStressHarness(workload, folder + "/stock.orq", options);
    }
    std::cout << "[ stress   ] table component (" << (GetParam() == encWeak ? "weak encryption" : "plain")
              << "), " << options.Writers << " writers, " << options.Readers
              << " readers: " << report.Summary() << "; operations committed "
              << workload.FOutcomes[TStressTransaction::Committed] << ", failed "
              << workload.FOutcomes[TStressTransaction::Lost] << ", in doubt "
              << workload.FOutcomes[TStressTransaction::InDoubt] << std::endl;
    for (const std::string& problem : report.Problems) ADD_FAILURE() << problem;
    EXPECT_GT(report.Commits, 0u);
}

INSTANTIATE_TEST_SUITE_P(Encryption, TableStressTest, ::testing::Values(encNone, encWeak),
                         [](const ::testing::TestParamInfo<TEncryptionLevel>& Info) {
                             return std::string(Info.param == encWeak ? "Weak" : "Plain");
                         });

}  // namespace
}  // namespace ostra::componentstest
