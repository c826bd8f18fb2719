// Many processes move money between the accounts of one database file (the stress harness,
// engine/storage/tests/support/StressHarness.h): each transfer takes an amount from one account,
// gives it to another and records it in an audit table, in one transaction. The writers come in
// four kinds, by slot: SQL that reads the balance with a SELECT and then changes it with UPDATEs;
// table components that find, edit and post; a process that holds LockTable on both tables
// around one to five transfers of its own, each its own transaction; and one that holds
// ReadLockTable so. Writers are killed at random and started again; a refused transfer is given
// up and the next one tried. Readers add up the balances, by a SELECT and by a walk of a table
// component under a read lock. The run prints transfers per second, refusals by code and lock,
// and each writer's longest time without a commit while others committed; afterwards a fresh
// connection finds the books whole: the total unchanged, every committed transfer in the audit
// and no other, each account's balance its opening balance moved by exactly the audited
// transfers (no half transfer), both tables' structure sound.
//
// The same transfers run on SQLite (BEGIN IMMEDIATE with a busy timeout, each process its own
// connection; the holders' sessions one transaction each), for the figures beside: in the long
// form (`make stress`) or with OSTRA_CONTENTION_SQLITE=1; SQLite's busy waits are not fair, so
// its writers' stalls are printed, not checked. OSTRA_STRESS_SECONDS, _WRITERS, _READERS and
// _KILL_MS set the run; OSTRA_CONTENTION_MAX_STALL_MS, when set, is the longest time a writer may
// go without a commit while others commit (for runs on a quiet machine); OSTRA_CONTENTION_PAUSE_US
// pauses the steps of each transfer (for runs of an optimised build that should meet the windows
// a slow build meets). A failed run's folder is kept under OSTRA_STRESS_KEEP (StressHarness.h).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "engine/components/orqTable.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/tests/support/StressHarness.h"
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

constexpr int Accounts = 16;
constexpr int Opening = 1000;
constexpr int64_t AuditPerSlot = 10000000;  // writer slot s numbers its audit rows from (s + 1) x this

int EnvInt(const char* Name, int Default) {
    const char* value = std::getenv(Name);
    return value && *value ? std::atoi(value) : Default;
}

// The kinds of writer, by slot, as OSTRA_CONTENTION_KINDS lists them (a letter a slot, repeated:
// 's' SQL, 'c' components, 'l' LockTable holder, 'r' ReadLockTable holder); by default "sclrscsc":
// two processes are SQL and components, four add a holder of each lock, eight have three of each
// other kind beside the two holders.
enum TKind { kdStatement, kdComponent, kdLockHolder, kdReadLockHolder };
TKind KindOf(int Slot) {
    const char* chosen = std::getenv("OSTRA_CONTENTION_KINDS");
    const std::string kinds = chosen && *chosen ? chosen : "sclrscsc";
    const std::size_t kind = std::string("sclr").find(kinds[std::size_t(Slot) % kinds.size()]);
    return kind == std::string::npos ? kdStatement : TKind(kind);
}
const char* KindName(TKind Kind) {
    static const char* const names[] = {"SQL", "components", "LockTable holder", "ReadLockTable holder"};
    return names[Kind];
}

// One transfer: Amount from account From to account To; its log text "From To Amount".
struct TTransfer {
    int From = 0;
    int To = 0;
    int Amount = 0;
};

std::string TransferText(const TTransfer& Transfer) {
    return std::to_string(Transfer.From) + " " + std::to_string(Transfer.To) + " " + std::to_string(Transfer.Amount);
}

TTransfer ParseTransfer(const std::string& Text) {
    TTransfer transfer;
    std::istringstream(Text) >> transfer.From >> transfer.To >> transfer.Amount;
    return transfer;
}

TTransfer NextTransfer(std::mt19937& Random) {
    TTransfer transfer;
    transfer.From = 1 + int(Random() % Accounts);
    transfer.To = 1 + int((transfer.From + Random() % (Accounts - 1)) % Accounts);
    transfer.Amount = 1 + int(Random() % 9);
    return transfer;
}

int64_t AuditID(int Slot, uint64_t Number) { return (Slot + 1) * AuditPerSlot + int64_t(Number); }

// What a fresh connection finds of the books: the balances by account, the audit rows by ID.
struct TBooks {
    std::map<int, int64_t> Balances;
    std::map<int64_t, TTransfer> Audit;
};

// The problems of Books against the writers' logs ("" when none): see the file's opening comment.
std::string CheckBooks(const TBooks& Books, const std::vector<TStressHistory>& Writers) {
    std::string problems;
    auto add = [&](const std::string& Problem) { problems += (problems.empty() ? "" : "; ") + Problem; };
    std::map<int64_t, TTransfer> audit = Books.Audit;
    for (std::size_t slot = 0; slot < Writers.size(); ++slot)
        for (const TStressTransaction& transaction : Writers[slot]) {
            const int64_t id = AuditID(int(slot), transaction.Number);
            const auto row = audit.find(id);
            const TTransfer logged = ParseTransfer(transaction.Changes);
            if (row != audit.end() && TransferText(row->second) != TransferText(logged))
                add("audit row " + std::to_string(id) + " is not the transfer logged");
            if (transaction.Outcome == TStressTransaction::Committed && row == audit.end())
                add("the committed transfer " + std::to_string(id) + " is not in the audit");
            if (transaction.Outcome == TStressTransaction::Lost && row != audit.end())
                add("the transfer " + std::to_string(id) + " that reported failure is in the audit");
            if (row != audit.end()) audit.erase(row);
        }
    for (const auto& [id, transfer] : audit) add("audit row " + std::to_string(id) + " was never logged");
    std::map<int, int64_t> expected;
    for (int account = 1; account <= Accounts; ++account) expected[account] = Opening;
    int64_t total = 0;
    for (const auto& [id, transfer] : Books.Audit) {
        expected[transfer.From] -= transfer.Amount;
        expected[transfer.To] += transfer.Amount;
    }
    for (const auto& [account, balance] : Books.Balances) total += balance;
    if (total != int64_t(Accounts) * Opening) add("the balances add up to " + std::to_string(total));
    if (Books.Balances != expected) add("the balances are not the audited transfers' (a half transfer)");
    return problems;
}

// The kind of lock a refusal's text names.
std::string LockOf(const std::string& Message) {
    for (const char* lock : {"transaction lock", "read lock", "write lock", "on the record", "lock file"})
        if (Message.find(lock) != std::string::npos) return std::string(lock) == "on the record" ? "record lock" : lock;
    return "lock";
}

// A refusal for a lock is expected under contention (from a statement, the SQL error may carry
// it); it is logged by code and lock. Anything else is a problem.
void Report(TStressLog& Log, const std::exception& Error, const std::string& Who) {
    const auto* engine = dynamic_cast<const EOrqDatabaseError*>(&Error);
    const std::string text = Error.what();
    if (engine && (engine->ErrorCode == 10249 || (engine->ErrorCode == 9645 && text.find("#10249") != std::string::npos)))
        Log.Error(10249, LockOf(text));
    else
        Log.Problem(Who + ": " + (engine ? std::to_string(engine->ErrorCode) + " " : std::string()) + text);
}

// Runs Step until it succeeds without a lock refusal (each refusal logged), at most Tries times;
// false when every try was refused.
bool Persist(TStressLog& Log, const std::string& Who, const std::function<void()>& Step, int Tries = 10) {
    for (int attempt = 0; attempt < Tries; ++attempt) {
        try {
            Step();
            return true;
        } catch (const std::exception& E) {
            Report(Log, E, Who);
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Ostra

// One process's connection: the two tables through table components, and the statements of a
// transfer prepared.
struct TOstraBooks {
    std::unique_ptr<TTestDataBase> DataBase;
    std::unique_ptr<TOrqTable> Accounts, Audit;
    std::unique_ptr<TOrqQuery> Balance, Move, Record;

    explicit TOstraBooks(const std::string& Path) {
        // The component's own lock waits: ten tries 200 ms apart (the transaction lock its own).
        DataBase = ConnectDataBase(Path, 10);
        DataBase->SetLockRetryInterval(200);
        Accounts = Open("Acc");
        Audit = Open("Audit");
        Balance = MakeQuery(*DataBase, "SELECT BAL FROM Acc WHERE ID = :ID");
        Move = MakeQuery(*DataBase, "UPDATE Acc SET BAL = BAL + :D WHERE ID = :ID");
        Record = MakeQuery(*DataBase, "INSERT INTO Audit (ID, SRC, DST, AMOUNT) VALUES (:ID, :SRC, :DST, :AMOUNT)");
    }

    std::unique_ptr<TOrqTable> Open(const std::string& Name) {
        auto table = std::make_unique<TOrqTable>(nullptr);
        table->SetDataBase(DataBase.get());
        table->SetTableName(Name);
        table->Open();
        return table;
    }

    // The transfer's changes, inside the caller's transaction: SQL reads the balance, then
    // updates both accounts and inserts the audit row; components find, edit and post.
    void Transfer(const TTransfer& Transfer, int64_t ID, bool Sql) {
        StepPause();
        if (Sql) {
            Balance->Close();
            Balance->ParamByName("ID")->SetAsInteger(Transfer.From);
            Balance->Open();
            if (Balance->Eof()) throw std::runtime_error("account " + std::to_string(Transfer.From) + " is missing");
            Balance->Close();
            for (const auto& [account, change] : {std::pair{Transfer.From, -Transfer.Amount}, std::pair{Transfer.To, Transfer.Amount}}) {
                Move->ParamByName("D")->SetAsInteger(change);
                Move->ParamByName("ID")->SetAsInteger(account);
                Move->ExecSQL();
                if (Move->RowsAffected() != 1) throw std::runtime_error("account " + std::to_string(account) + " is missing");
            }
            Record->ParamByName("ID")->SetAsInteger(int32_t(ID));
            Record->ParamByName("SRC")->SetAsInteger(Transfer.From);
            Record->ParamByName("DST")->SetAsInteger(Transfer.To);
            Record->ParamByName("AMOUNT")->SetAsInteger(Transfer.Amount);
            StepPause();
            Record->ExecSQL();
            StepPause();
            return;
        }
        for (const auto& [account, change] : {std::pair{Transfer.From, -Transfer.Amount}, std::pair{Transfer.To, Transfer.Amount}}) {
            if (!Accounts->FindKey({Variant(account)})) throw std::runtime_error("account " + std::to_string(account) + " is missing");
            Accounts->Edit();
            Accounts->FieldByName("BAL")->SetAsInteger(Accounts->FieldByName("BAL")->AsInteger() + change);
            Accounts->Post();
        }
        StepPause();
        Audit->Append();
        Audit->FieldByName("ID")->SetAsInteger(int32_t(ID));
        Audit->FieldByName("SRC")->SetAsInteger(Transfer.From);
        Audit->FieldByName("DST")->SetAsInteger(Transfer.To);
        Audit->FieldByName("AMOUNT")->SetAsInteger(Transfer.Amount);
        Audit->Post();
        StepPause();
    }
    // A pause of up to OSTRA_CONTENTION_PAUSE_US microseconds between a transfer's steps (none when
    // unset): the steps then interleave with the other processes' as in a slow (sanitizer) build.
    static void StepPause() {
        static const int most = EnvInt("OSTRA_CONTENTION_PAUSE_US", 0);
        if (most > 0) std::this_thread::sleep_for(std::chrono::microseconds(std::rand() % most));
    }

    // After a failure: the edits cancelled, the transaction rolled back.
    void Abandon() {
        for (TOrqTable* table : {Accounts.get(), Audit.get()}) {
            try {
                if (table->State() != dsBrowse) table->Cancel();
            } catch (...) {
            }
        }
        try {
            if (DataBase->InTransaction()) DataBase->Rollback();
        } catch (...) {
        }
    }

    bool Recorded(int64_t ID) { return !SelectRows(*DataBase, "SELECT ID FROM Audit WHERE ID = " + std::to_string(ID)).empty(); }
};

// The process's connection, opened again while a lock refuses it and the run goes on; null when
// the run ended first.
std::unique_ptr<TOstraBooks> OpenBooks(TStressContext& Context) {
    while (Context.Running()) {
        try {
            return std::make_unique<TOstraBooks>(Context.Path);
        } catch (const std::exception& E) {
            Report(*Context.Log, E, "opening");
        }
    }
    return nullptr;
}

class TOstraTransfers : public stresstest::TStressWorkload {
public:
    void Prepare(const std::string& Path) override {
        auto database = MakeDataBase(Path);
        ExecSql(*database, "CREATE TABLE Acc (ID INTEGER NOT NULL, BAL INTEGER NOT NULL, PRIMARY KEY (ID))");
        ExecSql(*database, "CREATE TABLE Audit (ID INTEGER NOT NULL, SRC INTEGER NOT NULL, DST INTEGER NOT NULL, "
                           "AMOUNT INTEGER NOT NULL, PRIMARY KEY (ID))");
        for (int account = 1; account <= Accounts; ++account)
            ExecSql(*database, "INSERT INTO Acc (ID, BAL) VALUES (" + std::to_string(account) + ", " + std::to_string(Opening) + ")");
    }

    void Write(TStressContext& Context) override {
        TStressLog& log = *Context.Log;
        std::unique_ptr<TOstraBooks> books = OpenBooks(Context);
        if (!books) return;
        std::mt19937 random(Context.Seed);
        // The last transfer of the slot's earlier process may be in doubt: its audit row tells.
        if (!Context.History.empty() && Context.History.back().Outcome == TStressTransaction::InDoubt) {
            const uint64_t number = Context.History.back().Number;
            bool recorded = false;
            if (Persist(log, "resolving", [&] { recorded = books->Recorded(AuditID(Context.Slot, number)); }))
                recorded ? log.Committed(number) : log.Lost(number);
        }
        uint64_t number = Context.History.empty() ? 1 : Context.History.back().Number + 1;
        const TKind kind = KindOf(Context.Slot);
        // One transfer in a transaction of its own; false when it was refused.
        auto transfer = [&](bool Sql) {
            const TTransfer plan = NextTransfer(random);
            const uint64_t own = number++;
            log.Announce(own, TransferText(plan));
            try {
                books->DataBase->StartTransaction();
                books->Transfer(plan, AuditID(Context.Slot, own), Sql);
                books->DataBase->Commit();
            } catch (const std::exception& E) {
                Report(log, E, "writer");
                books->Abandon();
                log.Lost(own);
                // Nothing of a transfer that reported failure is there.
                bool recorded = false;
                if (Persist(log, "checking", [&] { recorded = books->Recorded(AuditID(Context.Slot, own)); }) && recorded)
                    log.Problem("the transfer " + std::to_string(own) + " that reported failure is in the audit");
                return false;
            }
            log.Committed(own);
            return true;
        };
        while (Context.Running()) {
            if (kind == kdStatement || kind == kdComponent) {
                transfer(kind == kdStatement);
                continue;
            }
            // A holder's session: both tables locked around one to five transfers, then a pause (the
            // holder does other work).
            try {
                for (TOrqTable* table : {books->Accounts.get(), books->Audit.get()})
                    kind == kdLockHolder ? table->LockTable() : table->ReadLockTable();
            } catch (const std::exception& E) {
                Report(log, E, "holder");
            }
            if (books->Accounts->TableLocked() && books->Audit->TableLocked())
                for (int k = 1 + int(random() % 5); k > 0 && Context.Running(); --k)
                    if (!transfer(k % 2 == 0)) break;
            for (TOrqTable* table : {books->Accounts.get(), books->Audit.get()}) {
                try {
                    if (table->TableLocked()) table->UnlockTable();
                } catch (const std::exception& E) {
                    Report(log, E, "holder unlocking");
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 100));
        }
    }

    void Read(TStressContext& Context) override {
        TStressLog& log = *Context.Log;
        std::unique_ptr<TOstraBooks> books = OpenBooks(Context);
        if (!books) return;
        for (uint64_t k = 0; Context.Running(); ++k) {
            try {
                int64_t total = 0;
                if (k % 2 == 0) {
                    total = std::stoll(SelectRows(*books->DataBase, "SELECT SUM(BAL) FROM Acc").at(0));
                } else {
                    TOrqTable& table = *books->Accounts;
                    table.ReadLockTable();
                    try {
                        for (table.First(); !table.Eof(); table.Next()) total += table.FieldByName("BAL")->AsInteger();
                    } catch (...) {
                        table.UnlockTable();
                        throw;
                    }
                    table.UnlockTable();
                }
                if (total == int64_t(Accounts) * Opening)
                    log.Read();
                else
                    log.Problem("a reader found the balances adding up to " + std::to_string(total));
            } catch (const std::exception& E) {
                Report(log, E, "reader");
            }
        }
    }

    std::string Check(const std::string& Path, const std::vector<TStressHistory>& Writers) override {
        try {
            auto database = ConnectDataBase(Path);
            TBooks books;
            for (const std::string& row : SelectRows(*database, "SELECT ID, BAL FROM Acc ORDER BY ID")) {
                const std::size_t bar = row.find('|');
                books.Balances[std::stoi(row.substr(0, bar))] = std::stoll(row.substr(bar + 1));
            }
            for (const std::string& row : SelectRows(*database, "SELECT ID, SRC, DST, AMOUNT FROM Audit ORDER BY ID")) {
                std::string text = row;
                std::replace(text.begin(), text.end(), '|', ' ');
                std::istringstream in(text);
                int64_t id = 0;
                TTransfer transfer;
                in >> id >> transfer.From >> transfer.To >> transfer.Amount;
                books.Audit[id] = transfer;
            }
            std::string problems = CheckBooks(books, Writers);
            for (const char* table : {"Acc", "Audit"}) {
                const std::string structure = CheckTableStructure(*OpenCursor(*database, table, false, "PK"), Path);
                if (!structure.empty()) problems += std::string(problems.empty() ? "" : "; ") + table + ": " + structure;
            }
            return problems;
        } catch (const std::exception& E) {
            return std::string("the check raised: ") + E.what();
        }
    }
};

// ---------------------------------------------------------------------------------------------
// SQLite

// One SQLite connection with a busy timeout; Run executes a statement with integer arguments and
// returns the first column of its last row (0 when none), raising on an error (SQLITE_BUSY as
// TBusy).
class TLite {
public:
    struct TBusy : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    explicit TLite(const std::string& Path) {
        if (sqlite3_open(Path.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
        sqlite3_busy_timeout(FDb, BusyMs);
    }
    ~TLite() { sqlite3_close(FDb); }
    TLite(const TLite&) = delete;
    TLite& operator=(const TLite&) = delete;

    // The busy timeout: about the longest lock wait of the engine beside it.
    static constexpr int BusyMs = 2000;

    int64_t Run(const std::string& Sql, const std::vector<int64_t>& Arguments = {}) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) Fail(Sql);
        for (std::size_t i = 0; i < Arguments.size(); ++i) sqlite3_bind_int64(statement, int(i + 1), Arguments[i]);
        int64_t value = 0;
        int code;
        while ((code = sqlite3_step(statement)) == SQLITE_ROW) value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        if (code != SQLITE_DONE) Fail(Sql);
        return value;
    }

    template <class F>
    void ForEachRow(const std::string& Sql, const F& Row) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) Fail(Sql);
        int code;
        while ((code = sqlite3_step(statement)) == SQLITE_ROW) Row(statement);
        sqlite3_finalize(statement);
        if (code != SQLITE_DONE) Fail(Sql);
    }

    void Rollback() noexcept {
        if (!sqlite3_get_autocommit(FDb)) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    [[noreturn]] void Fail(const std::string& Sql) {
        const int code = sqlite3_errcode(FDb);
        const std::string text = std::string(sqlite3_errmsg(FDb)) + " (" + Sql + ")";
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) throw TBusy(text);
        throw std::runtime_error(text);
    }
    sqlite3* FDb = nullptr;
};

class TLiteTransfers : public stresstest::TStressWorkload {
public:
    void Prepare(const std::string& Path) override {
        TLite lite(Path);
        lite.Run("CREATE TABLE Acc (ID INTEGER PRIMARY KEY, BAL INTEGER NOT NULL)");
        lite.Run("CREATE TABLE Audit (ID INTEGER PRIMARY KEY, SRC INTEGER NOT NULL, DST INTEGER NOT NULL, AMOUNT INTEGER NOT NULL)");
        for (int account = 1; account <= Accounts; ++account) lite.Run("INSERT INTO Acc VALUES (?, ?)", {account, Opening});
    }

    void Write(TStressContext& Context) override {
        TStressLog& log = *Context.Log;
        TLite lite(Context.Path);
        std::mt19937 random(Context.Seed);
        auto recorded = [&](uint64_t Number) {
            return lite.Run("SELECT COUNT(*) FROM Audit WHERE ID = ?", {AuditID(Context.Slot, Number)}) > 0;
        };
        if (!Context.History.empty() && Context.History.back().Outcome == TStressTransaction::InDoubt) {
            const uint64_t number = Context.History.back().Number;
            for (int attempt = 0; attempt < 10; ++attempt) {
                try {
                    recorded(number) ? log.Committed(number) : log.Lost(number);
                    break;
                } catch (const TLite::TBusy&) {
                    log.Error(SQLITE_BUSY, "busy");
                }
            }
        }
        uint64_t number = Context.History.empty() ? 1 : Context.History.back().Number + 1;
        const TKind kind = KindOf(Context.Slot);
        while (Context.Running()) {
            // A session: one transfer; a holder's one to five, in one transaction.
            const int count = kind == kdStatement || kind == kdComponent ? 1 : 1 + int(random() % 5);
            std::vector<std::pair<uint64_t, TTransfer>> session;
            for (int k = 0; k < count; ++k) {
                session.emplace_back(number++, NextTransfer(random));
                log.Announce(session.back().first, TransferText(session.back().second));
            }
            try {
                lite.Run(kind == kdLockHolder ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE");
                for (const auto& [own, plan] : session) {
                    lite.Run("SELECT BAL FROM Acc WHERE ID = ?", {plan.From});
                    lite.Run("UPDATE Acc SET BAL = BAL - ? WHERE ID = ?", {plan.Amount, plan.From});
                    lite.Run("UPDATE Acc SET BAL = BAL + ? WHERE ID = ?", {plan.Amount, plan.To});
                    lite.Run("INSERT INTO Audit VALUES (?, ?, ?, ?)", {AuditID(Context.Slot, own), plan.From, plan.To, plan.Amount});
                }
                lite.Run("COMMIT");
            } catch (const TLite::TBusy&) {
                log.Error(SQLITE_BUSY, "busy");
                lite.Rollback();
                for (const auto& entry : session) log.Lost(entry.first);
                continue;
            } catch (const std::exception& E) {
                log.Problem(std::string("writer: ") + E.what());
                lite.Rollback();
                for (const auto& entry : session) log.Lost(entry.first);
                continue;
            }
            for (const auto& entry : session) log.Committed(entry.first);
            if (count > 1) std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 100));
        }
    }

    void Read(TStressContext& Context) override {
        TStressLog& log = *Context.Log;
        TLite lite(Context.Path);
        while (Context.Running()) {
            try {
                const int64_t total = lite.Run("SELECT SUM(BAL) FROM Acc");
                if (total == int64_t(Accounts) * Opening)
                    log.Read();
                else
                    log.Problem("a reader found the balances adding up to " + std::to_string(total));
            } catch (const TLite::TBusy&) {
                log.Error(SQLITE_BUSY, "busy");
            }
        }
    }

    std::string Check(const std::string& Path, const std::vector<TStressHistory>& Writers) override {
        try {
            TLite lite(Path);
            TBooks books;
            lite.ForEachRow("SELECT ID, BAL FROM Acc",
                            [&](sqlite3_stmt* Row) { books.Balances[sqlite3_column_int(Row, 0)] = sqlite3_column_int64(Row, 1); });
            lite.ForEachRow("SELECT ID, SRC, DST, AMOUNT FROM Audit", [&](sqlite3_stmt* Row) {
                books.Audit[sqlite3_column_int64(Row, 0)] = {sqlite3_column_int(Row, 1), sqlite3_column_int(Row, 2),
                                                             sqlite3_column_int(Row, 3)};
            });
            std::string problems = CheckBooks(books, Writers);
            lite.ForEachRow("PRAGMA integrity_check", [&](sqlite3_stmt* Row) {
                const std::string line = reinterpret_cast<const char*>(sqlite3_column_text(Row, 0));
                if (line != "ok") problems += (problems.empty() ? "" : "; ") + line;
            });
            return problems;
        } catch (const std::exception& E) {
            return std::string("the check raised: ") + E.what();
        }
    }
};

// ---------------------------------------------------------------------------------------------

// The run's figures on one line: transfers per second, refusals, and each writer's kind and
// longest time without a commit.
std::string Figures(const std::string& Engine, const stresstest::TStressOptions& Options,
                    const stresstest::TStressReport& Report) {
    std::string text = "[ contention ] " + Engine + ", " + std::to_string(Options.Writers) + " writers, " +
                       std::to_string(Options.Readers) + " readers, kills every " + std::to_string(Options.KillEveryMs) +
                       " ms: " + Report.Summary() + "; longest time without a commit:";
    for (std::size_t slot = 0; slot < Report.LongestStallPerWriter.size(); ++slot)
        text += std::string(slot ? "," : "") + " " + KindName(KindOf(int(slot))) + " " +
                std::to_string(Report.LongestStallPerWriter[slot]) + " ms";
    return text;
}

stresstest::TStressReport RunTransfers(stresstest::TStressWorkload& Workload, const std::string& File,
                                       const stresstest::TStressOptions& Options) {
    test::TempDir dir;
    stresstest::TStressReport report;
    // A run that commits nothing (every writer killed before its first commit on a loaded
    // machine) shows nothing: it is run again on a new file, at most twice.
    for (int round = 0; round < 3 && report.Commits == 0 && report.Problems.empty(); ++round) {
        const std::string folder = dir.File("round" + std::to_string(round));
        std::filesystem::create_directory(folder);
        report = stresstest::RunStressHarness(Workload, folder + "/" + File, Options);
    }
    return report;
}

stresstest::TStressOptions ContentionOptions() {
    stresstest::TStressOptions defaults;
    defaults.Writers = 4;
    defaults.Readers = 1;
    defaults.Seconds = 4;
    defaults.KillEveryMs = 500;
    return stresstest::TStressOptions::FromEnvironment(defaults);
}

TEST(ContentionTest, TransfersOfEveryKindKeepTheBooksWhileEveryWriterGetsOn) {
    TOstraTransfers workload;
    const stresstest::TStressOptions options = ContentionOptions();
    const stresstest::TStressReport report = RunTransfers(workload, "books.orq", options);
    std::cout << Figures("Ostra", options, report) << std::endl;
    for (const std::string& problem : report.Problems) ADD_FAILURE() << problem;
    EXPECT_GT(report.Commits, 0u);
    if (const int most = EnvInt("OSTRA_CONTENTION_MAX_STALL_MS", 0); most > 0)
        for (std::size_t slot = 0; slot < report.LongestStallPerWriter.size(); ++slot)
            EXPECT_LE(report.LongestStallPerWriter[slot], most) << KindName(KindOf(int(slot)));
}

TEST(ContentionTest, SQLiteMakesTheSameTransfers) {
    if (!test::LongTests() && EnvInt("OSTRA_CONTENTION_SQLITE", 0) == 0)
        GTEST_SKIP() << "the figures beside SQLite come in the long form (OSTRA_LONG_TESTS=1)";
    TLiteTransfers workload;
    stresstest::TStressOptions options = ContentionOptions();
    // SQLite's busy waits are not fair: a writer may be passed over for seconds. That is its
    // figure to show beside Ostra's, not a fault of the run; the books must still be whole.
    options.FairWaits = false;
    const stresstest::TStressReport report = RunTransfers(workload, "books.sqlite", options);
    std::cout << Figures("SQLite", options, report) << std::endl;
    for (const std::string& starved : report.Starved) std::cout << "[ contention ] SQLite: " << starved << std::endl;
    for (const std::string& problem : report.Problems) ADD_FAILURE() << problem;
}

}  // namespace
}  // namespace ostra::componentstest
