// orqSQLDiffRunner: runs one statement on Ostra and on SQLite over the same rows and judges the
// two outcomes; reduces a disagreement to a small reproducer; runs the generated statements of a
// seed and counts what happened.
//
// Judging: a SELECT's rows are compared as multisets (numbers as numbers), and where ORDER BY
// names result columns, the sequence of those columns' values too; a write's rows affected and
// the target table afterwards. Every refusal of Ostra must be an EOrqDatabaseError. A refusal by
// Ostra is allowed where SQLite refuses too (the table unchanged in both), or where the
// statement holds a form of the table of documented differences whose message it gives (the
// table unchanged); Ostra answering a form it refuses by design is a disagreement.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orqSQLDialectDifferences.h"
#include "orqSQLDiffGenerator.h"

struct sqlite3;

namespace ostra::componentstest {
class TTestDataBase;
}

namespace ostra::componentstest::sqldiff {

using TRows = std::vector<std::vector<std::string>>;

// A number in one form (an integral float prints as "3" here, "3.0" in SQLite); any other text
// as it stands.
std::string Normalised(const std::string& Text);

// What one engine did with one statement.
struct TOutcome {
    bool Refused = false;
    std::string Error;        // the refusal's message
    std::string ErrorClass;   // Ostra: the class of the exception
    TRows Rows;               // a SELECT's rows, numbers in one form
    int Affected = 0;         // a write's rows affected
    TRows Table;              // after a write: the target's rows, sorted
};

// A statement as the two engines run it.
struct TPlan {
    std::string Ostra, Lite;
    bool Write = false;
    std::string Target;                                // a write's table
    std::vector<std::pair<size_t, bool>> Order;        // result columns the ORDER BY fixes
    std::vector<const TDialectDifference*> Forms;      // the refused forms it holds
};
TPlan MakePlan(const TNodePtr& Statement);
// A plan of statement texts (Lite empty: the same text), without forms.
TPlan MakePlan(const std::string& Ostra, const std::string& Lite, const std::string& Target = "");

struct TVerdict {
    enum TKind { Agreed, BothRefused, Documented, Disagreed };
    TKind Kind = Agreed;
    std::string What;                                  // a disagreement, described
    std::string Key;                                   // its kind, which a reduction keeps
    const TDialectDifference* Difference = nullptr;    // Documented: the entry
};

// Ostra and SQLite, each with the tables of Schema() holding World's rows. Ostra's database is
// "MEMORY", or a new file in Folder when one is given.
class TEngines {
public:
    explicit TEngines(const TWorld& World, const std::string& Folder = "");
    ~TEngines();
    TEngines(const TEngines&) = delete;
    TEngines& operator=(const TEngines&) = delete;

    // Runs the plan in both engines and judges; the outcomes go to Ostra and Lite when given.
    TVerdict Run(const TPlan& Plan, TOutcome* Ostra = nullptr, TOutcome* Lite = nullptr);
    // The rows SQLite's tables hold now.
    TWorld Rows();
    // Runs a statement that both engines must take (a row of a fixture) in both.
    void Both(const std::string& Sql);
    // An application transaction in both engines (on a file only: "MEMORY" takes none), and
    // its rollback.
    void Begin();
    void Rollback();
    // Empty when every table holds the same rows in both engines, else the first that does not.
    std::string TablesDiffer();

private:
    void LiteExec(const std::string& Sql, const std::string& What);
    TOutcome RunOstra(const TPlan& Plan);
    TOutcome RunLite(const std::string& Sql, bool Write);
    TRows LiteTable(const std::string& Table);

    std::string File;
    std::unique_ptr<TTestDataBase> DataBase;
    sqlite3* Lite = nullptr;
};

// The SQL that makes World: CREATE TABLE and CREATE INDEX, then an INSERT per row.
std::string WorldSql(const TWorld& World);

// A disagreement made small: fewer rows and a shorter statement that still disagree the same
// way; at most Tries runs of the two engines.
struct TFailure {
    TWorld World;
    TNodePtr Statement;
    TVerdict Verdict;
};
TFailure Reduce(TFailure Failure, const std::string& Folder = "", int Tries = 3000);
// The reproducer a person pastes: the tables, the rows, the statement (and SQLite's text of it
// when it differs), and what each engine did.
std::string Reproducer(const TFailure& Failure, const std::string& Folder = "");

struct TStatistics {
    long Statements = 0, Writes = 0, Agreed = 0, BothRefused = 0, Documented = 0, Disagreed = 0;
    long InTransactions = 0, Transactions = 0;  // statements run in application transactions, and those
    std::map<std::string, long> ByDifference;  // documented refusals by form
    void Add(const TStatistics& Other);
    std::string Summary() const;
};

// Runs Count statements generated from Seed, on new rows every 40 statements and after each
// disagreement; hands every disagreement, reduced, to Report, and stops after MaxDisagreements.
// With a TransactionFolder, every third set of rows lies on a file there and its statements run
// in application transactions of one to six statements each, rolled back afterwards: every
// table must then be as before the transaction, in both engines.
TStatistics RunSeed(uint32_t Seed, long Count, const std::function<void(const std::string&)>& Report,
                    const std::string& Folder = "", long MaxDisagreements = 1000000,
                    const std::string& TransactionFolder = "");

}  // namespace ostra::componentstest::sqldiff
