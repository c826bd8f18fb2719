// orqSQLDiffRunner: the two engines, the judge, the reduction and the seed loop (see the header).
#include "orqSQLDiffRunner.h"

#include <cxxabi.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <typeinfo>

#include "engine/storage/orqErrors.h"
#include "host/DateTime.h"
#include "orqCursorFixture.h"
#include "orqQueryTest.h"

namespace ostra::componentstest::sqldiff {
namespace {

}  // namespace

// Returns the text unchanged when it is empty or when strtod does not read all of it, so texts and
// "NULL" stay as they are. Otherwise the number is rewritten with %.9g, so both engines' spellings
// of one value compare equal: "2.50" becomes "2.5" and "3.0" becomes "3". The empty check matters
// because strtod on "" stops at the terminator and would turn it into "0".
std::string Normalised(const std::string& Text) {
    if (Text.empty()) return Text;
    char* end = nullptr;
    const double value = std::strtod(Text.c_str(), &end);
    if (*end != '\0') return Text;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

namespace {

// Cells are joined with '|', so ["1", "NULL"] becomes "1|NULL"; used only for display.
std::string Joined(const std::vector<std::string>& Cells) {
    std::string text;
    for (size_t i = 0; i < Cells.size(); ++i) text += (i ? "|" : "") + Cells[i];
    return text;
}

// Rows are compared as strings, so "10" sorts before "9". That is enough, because the sort only
// has to put both engines' rows in the same sequence when comparing them as multisets.
TRows Sorted(TRows Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
}

// Two rows give "2 rows: [1|a] [2|b]". Past Limit rows the list stops and " ..." marks the rest.
std::string Shown(const TRows& Rows, size_t Limit = 12) {
    std::string text = std::to_string(Rows.size()) + (Rows.size() == 1 ? " row" : " rows");
    for (size_t i = 0; i < Rows.size() && i < Limit; ++i) text += (i ? " " : ": ") + ("[" + Joined(Rows[i]) + "]");
    return Rows.size() > Limit ? text + " ..." : text;
}

// An Ostra message without the position of the token it names: what stays the same while a
// statement is reduced.
std::string MessageKind(const std::string& Message) {
    // The search for each cut starts at "(error code", so only the part after it is trimmed. If
    // that marker is missing, find returns npos, the search from npos finds nothing, and the
    // message is kept whole. Each cut applies to the text the earlier cuts left.
    std::string text = Message;
    for (const char* cut : {" Line ", ". Token", "\n"})
        if (size_t at = text.find(cut, text.find("(error code")); at != std::string::npos) text.resize(at);
    return text;
}

// Demangles the dynamic type's name and falls back to the raw name when that fails. Everything up
// to the last "::" is dropped, so "a::b::EFoo" gives "EFoo".
std::string ClassName(const std::exception& Error) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(Error).name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name ? name : typeid(Error).name();
    std::free(name);
    const size_t colon = text.rfind("::");
    return colon == std::string::npos ? text : text.substr(colon + 2);
}

// CREATE TABLE. SQLite's primary key column is declared INT, not INTEGER: an INTEGER primary
// key would stand for the row number, which a NULL makes SQLite choose.
std::string CreateSql(const TTableDef& Table, TDialect Dialect) {
    // Dates become TEXT in SQLite, so they sort and compare as the "yyyy-mm-dd" texts that
    // ReadQuery also produces for Ostra.
    std::string text = "CREATE TABLE " + Table.Name + " (";
    for (size_t i = 0; i < Table.Columns.size(); ++i) {
        const TColumnDef& column = Table.Columns[i];
        bool key = false;
        // A column counts as a key if any primary index names it; only an 'I' key changes its
        // type, and only for SQLite.
        for (const TIndexDef& index : Table.Indexes) key |= index.Primary && index.Column == column.Name;
        const std::string type = column.Type == 'I' ? (key && Dialect == TDialect::SQLite ? "INT" : "INTEGER")
                                 : column.Type == 'F' ? "FLOAT"
                                 : column.Type == 'D' ? (Dialect == TDialect::SQLite ? "TEXT" : "DATE")
                                                      : "VARCHAR(" + std::to_string(column.Size) + ")";
        text += (i ? ", " : "") + column.Name + " " + type + (column.NotNull ? " NOT NULL" : "");
    }
    // Primary keys are added as table constraints after the columns. Secondary indexes are not
    // written here; the callers add them as separate CREATE INDEX statements.
    for (const TIndexDef& index : Table.Indexes)
        if (index.Primary) text += ", PRIMARY KEY (" + index.Column + ")";
    return text + ")";
}

// The row's values are already SQL literals and no column list is written, so they must come in
// the table's column order.
std::string InsertSql(const TTableDef& Table, const std::vector<std::string>& Row) {
    std::string text = "INSERT INTO " + Table.Name + " VALUES (";
    for (size_t i = 0; i < Row.size(); ++i) text += (i ? ", " : "") + Row[i];
    return text + ")";
}

// Key is the short label that Reduce must find again for a smaller case to count as the same
// failure; What is the full message that gets reported.
TVerdict Disagreement(const std::string& Key, const std::string& What) {
    TVerdict verdict;
    verdict.Kind = TVerdict::Disagreed;
    verdict.Key = Key;
    verdict.What = What;
    return verdict;
}

// The judge (see the header).
TVerdict Judge(const TPlan& Plan, const TOutcome& Ostra, const TOutcome& Lite, const TRows& Before) {
    // The checks run in this order, so an Ostra refusal with any class but EOrqDatabaseError is a
    // disagreement even when SQLite refused too.
    if (Ostra.Refused && Ostra.ErrorClass != "EOrqDatabaseError")
        return Disagreement("class " + Ostra.ErrorClass, "Ostra refused with " + Ostra.ErrorClass + ", not EOrqDatabaseError: " + Ostra.Error);
    // For a write both engines refused, the target tables must still match each other afterwards.
    if (Ostra.Refused && Lite.Refused) {
        if (Plan.Write && Ostra.Table != Lite.Table)
            return Disagreement("table after refusal", "both refused, and " + Plan.Target + " differs: Ostra " +
                                                           Shown(Ostra.Table) + "; SQLite " + Shown(Lite.Table));
        TVerdict verdict;
        verdict.Kind = TVerdict::BothRefused;
        return verdict;
    }
    // Refusal by Ostra alone is accepted only if its message is the documented refusal of one of
    // the forms in the statement. Even then, a write must have left the target as SQLite held it
    // before the run.
    if (Ostra.Refused) {
        for (const TDialectDifference* form : Plan.Forms)
            if (IsDocumentedRefusal(*form, Ostra.Error)) {
                if (Plan.Write && Ostra.Table != Before)
                    return Disagreement("changed on refusal", "Ostra refused (" + Ostra.Error + ") but changed " + Plan.Target);
                TVerdict verdict;
                verdict.Kind = TVerdict::Documented;
                verdict.Difference = form;
                return verdict;
            }
        return Disagreement("Ostra refused: " + MessageKind(Ostra.Error), "Ostra refused what SQLite answers: " + Ostra.Error);
    }
    // Once Ostra has answered, any form in the statement that Ostra refuses by design makes this a
    // disagreement, whatever SQLite said.
    for (const TDialectDifference* form : Plan.Forms)
        if (form->Handling == THandling::Refused)
            return Disagreement(std::string("answered ") + form->Refusal, std::string("Ostra answered a form it refuses: ") + form->Form);
    if (Lite.Refused) return Disagreement("SQLite refused", "Ostra answered what SQLite refuses: " + Lite.Error);
    if (Plan.Write) {
        if (Ostra.Affected != Lite.Affected)
            return Disagreement("rows affected", "rows affected: Ostra " + std::to_string(Ostra.Affected) + ", SQLite " +
                                                     std::to_string(Lite.Affected));
        if (Ostra.Table != Lite.Table)
            return Disagreement("table", Plan.Target + " afterwards: Ostra " + Shown(Ostra.Table) + "; SQLite " + Shown(Lite.Table));
        return {};
    }
    // Rows are compared as sorted multisets first, so the order check below only ever catches a
    // difference in order.
    if (Sorted(Ostra.Rows) != Sorted(Lite.Rows))
        return Disagreement("rows", "rows: Ostra " + Shown(Sorted(Ostra.Rows)) + "; SQLite " + Shown(Sorted(Lite.Rows)));
    // Each row is cut down to its ORDER BY columns, with "" for a position past the row's end.
    // Rows that tie on those columns may therefore come in either order without a disagreement.
    auto keys = [&](const TRows& Rows) {
        TRows sequence;
        for (const auto& row : Rows) {
            std::vector<std::string> key;
            for (const auto& [column, descending] : Plan.Order) key.push_back(column < row.size() ? row[column] : "");
            sequence.push_back(key);
        }
        return sequence;
    };
    if (!Plan.Order.empty() && keys(Ostra.Rows) != keys(Lite.Rows))
        return Disagreement("order", "order: Ostra " + Shown(Ostra.Rows) + "; SQLite " + Shown(Lite.Rows));
    return {};
}

// Counts engines made in this process so each one gets its own folder (e0, e1, ...). It is never
// reset, so a folder name is not reused.
int EnginesMade = 0;

}  // namespace

static TRows ReadQuery(TOrqQuery& Query);

// The tree is rendered once per dialect. A write records its target table and a read records its
// ORDER BY positions; RefusedForms lists the forms Judge may accept as documented refusals.
TPlan MakePlan(const TNodePtr& Statement) {
    TPlan plan;
    plan.Ostra = Render(Statement, TDialect::Ostra);
    plan.Lite = Render(Statement, TDialect::SQLite);
    plan.Write = IsWrite(Statement);
    if (plan.Write) plan.Target = TargetTable(Statement);
    else plan.Order = OrderPositions(Statement);
    plan.Forms = RefusedForms(Statement);
    return plan;
}

// An empty Lite means both engines run the same text, and a non-empty Target makes this a write.
// Forms and Order stay empty, so any refusal by Ostra alone is a disagreement and order is not
// checked.
TPlan MakePlan(const std::string& Ostra, const std::string& Lite, const std::string& Target) {
    TPlan plan;
    plan.Ostra = Ostra;
    plan.Lite = Lite.empty() ? Ostra : Lite;
    plan.Write = !Target.empty();
    plan.Target = Target;
    return plan;
}

// Builds the Ostra-dialect script of the schema and rows used in reproducers: each table, then its
// secondary indexes, then its inserts. A table past the end of World.Rows gets no rows.
std::string WorldSql(const TWorld& World) {
    std::string text;
    for (size_t t = 0; t < Schema().size(); ++t) {
        const TTableDef& table = Schema()[t];
        text += CreateSql(table, TDialect::Ostra) + ";\n";
        for (const TIndexDef& index : table.Indexes)
            if (!index.Primary) text += "CREATE INDEX " + index.Name + " ON " + table.Name + " (" + index.Column + ");\n";
        if (t < World.Rows.size())
            for (const auto& row : World.Rows[t]) text += InsertSql(table, row) + ";\n";
    }
    return text;
}

// With a Folder, Ostra's database is a file in a fresh subfolder; without one it is made from an
// empty name. SQLite always runs in memory.
TEngines::TEngines(const TWorld& World, const std::string& Folder) {
    if (!Folder.empty()) {
        File = Folder + "/e" + std::to_string(EnginesMade++);
        std::filesystem::create_directories(File);
    }
    DataBase = MakeDataBase(File.empty() ? "" : File + "/diff.orq");
    if (sqlite3_open(":memory:", &Lite) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
    for (const TTableDef& table : Schema()) {
        std::vector<TFieldShape> fields;
        for (const TColumnDef& column : table.Columns)
            fields.push_back({column.Name,
                              column.Type == 'I'   ? ftInteger
                              : column.Type == 'F' ? ftFloat
                              : column.Type == 'D' ? ftDate
                                                   : ftString,
                              column.Size, column.NotNull});
        std::vector<TIndexShape> indexes;
        for (const TIndexDef& index : table.Indexes)
            indexes.push_back({index.Name, index.Column, index.Primary ? TIndexOptions{ixPrimary, ixUnique} : TIndexOptions{}});
        CreateTable(*DataBase, table.Name, fields, indexes, File.empty());
    }
    // The rows: on a file in one transaction (one commit rather than one a row).
    if (!File.empty()) DataBase->StartTransaction();
    // Ostra gets each row as its own INSERT. SQLite's whole script is gathered here and run in one
    // call only after Ostra's rows are committed.
    std::string sql;
    for (size_t t = 0; t < Schema().size(); ++t) {
        const TTableDef& table = Schema()[t];
        sql += CreateSql(table, TDialect::SQLite) + ";";
        for (const TIndexDef& index : table.Indexes)
            if (!index.Primary) sql += "CREATE INDEX " + index.Name + " ON " + table.Name + " (" + index.Column + ");";
        if (t < World.Rows.size())
            for (const auto& row : World.Rows[t]) {
                ExecSql(*DataBase, InsertSql(table, row));
                sql += InsertSql(table, row) + ";";
            }
    }
    if (!File.empty()) DataBase->Commit();
    LiteExec(sql, "SQLite refused the rows: ");
}

// The error text is copied before sqlite3_free releases it, then thrown with What in front of it.
void TEngines::LiteExec(const std::string& Sql, const std::string& What) {
    char* error = nullptr;
    if (sqlite3_exec(Lite, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "";
        sqlite3_free(error);
        throw std::runtime_error(What + text);
    }
}

// Opens a transaction in Ostra first, then in SQLite; Rollback below uses the same order.
void TEngines::Begin() {
    DataBase->StartTransaction();
    LiteExec("BEGIN", "SQLite: BEGIN: ");
}

void TEngines::Rollback() {
    DataBase->Rollback();
    LiteExec("ROLLBACK", "SQLite: ROLLBACK: ");
}

// Returns a description of the first table whose sorted contents differ between the engines, or ""
// when every table matches.
std::string TEngines::TablesDiffer() {
    for (const TTableDef& table : Schema()) {
        auto query = MakeQuery(*DataBase, "SELECT * FROM " + table.Name);
        query->Open();
        const TRows ostra = Sorted(ReadQuery(*query));
        const TRows lite = LiteTable(table.Name);
        if (ostra != lite) return table.Name + ": Ostra " + Shown(ostra) + "; SQLite " + Shown(lite);
    }
    return "";
}

// SQLite is closed and the Ostra database released before its folder is removed.
TEngines::~TEngines() {
    sqlite3_close(Lite);
    DataBase.reset();
    if (!File.empty()) std::filesystem::remove_all(File);
}

// The rows of an open query (dates as SQLite's texts hold them).
static TRows ReadQuery(TOrqQuery& Query) {
    TRows rows;
    for (; !Query.Eof(); Query.Next()) {
        std::vector<std::string> row;
        for (int i = 0; i < Query.Fields().Count(); ++i) {
            const TField* field = Query.Fields()[i];
            if (!field->IsNull() && field->DataType() == ftDate)
                row.push_back(FormatDateTime("yyyy-mm-dd", field->AsDateTime()));
            else
                row.push_back(Normalised(CellText(field)));
        }
        rows.push_back(row);
    }
    return rows;
}

// An EOrqDatabaseError is labelled by name and any other std::exception by its demangled class, so
// Judge can tell them apart. For a write the target is read back even after a refusal, so Judge
// can see whether a refused write changed rows. That read sits outside the try, so its errors
// propagate.
TOutcome TEngines::RunOstra(const TPlan& Plan) {
    TOutcome outcome;
    try {
        auto query = MakeQuery(*DataBase, Plan.Ostra);
        if (Plan.Write) {
            query->ExecSQL();
            outcome.Affected = query->RowsAffected();
        } else {
            query->Open();
            outcome.Rows = ReadQuery(*query);
        }
    } catch (const EOrqDatabaseError& error) {
        outcome.Refused = true;
        outcome.Error = error.what();
        outcome.ErrorClass = "EOrqDatabaseError";
    } catch (const std::exception& error) {
        outcome.Refused = true;
        outcome.Error = error.what();
        outcome.ErrorClass = ClassName(error);
    }
    if (Plan.Write) {
        auto query = MakeQuery(*DataBase, "SELECT * FROM " + Plan.Target);
        query->Open();
        outcome.Table = Sorted(ReadQuery(*query));
    }
    return outcome;
}

// A statement SQLite cannot prepare counts as refused. An error partway through stepping also
// counts as refused, and it clears the rows already read so no partial result is compared.
// sqlite3_column_text gives null for SQL NULL, which becomes "NULL".
TOutcome TEngines::RunLite(const std::string& Sql, bool Write) {
    TOutcome outcome;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Lite, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        outcome.Refused = true;
        outcome.Error = sqlite3_errmsg(Lite);
        return outcome;
    }
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = sqlite3_column_text(statement, i);
            row.push_back(text ? Normalised(reinterpret_cast<const char*>(text)) : "NULL");
        }
        outcome.Rows.push_back(row);
    }
    if (status != SQLITE_DONE) {
        outcome.Refused = true;
        outcome.Error = sqlite3_errmsg(Lite);
        outcome.Rows.clear();
    }
    sqlite3_finalize(statement);
    if (Write) outcome.Affected = sqlite3_changes(Lite);
    return outcome;
}

// Snapshot of one SQLite table, sorted so it compares with Ostra's sorted tables.
TRows TEngines::LiteTable(const std::string& Table) { return Sorted(RunLite("SELECT * FROM " + Table, false).Rows); }

// The "before" snapshot comes from SQLite before either engine runs. Ostra then runs first, then
// SQLite; the two outcome pointers may each be null.
TVerdict TEngines::Run(const TPlan& Plan, TOutcome* Ostra, TOutcome* LiteOutcome) {
    const TRows before = Plan.Write ? LiteTable(Plan.Target) : TRows{};
    TOutcome ostra = RunOstra(Plan);
    TOutcome lite = RunLite(Plan.Lite, Plan.Write);
    if (Plan.Write) lite.Table = LiteTable(Plan.Target);
    TVerdict verdict = Judge(Plan, ostra, lite, before);
    if (Ostra) *Ostra = std::move(ostra);
    if (LiteOutcome) *LiteOutcome = std::move(lite);
    return verdict;
}

// Reads SQLite's tables back as SQL literals (texts quoted, NULL as NULL, numbers normalised), so
// a TWorld can rebuild the current rows in new engines. Reduce and the transaction snapshots both
// depend on this.
TWorld TEngines::Rows() {
    TWorld world;
    for (const TTableDef& table : Schema()) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(Lite, ("SELECT * FROM " + table.Name).c_str(), -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                switch (sqlite3_column_type(statement, i)) {
                    case SQLITE_NULL: row.push_back("NULL"); break;
                    case SQLITE_TEXT: row.push_back(std::string("'") + text + "'"); break;
                    default: row.push_back(Normalised(text));
                }
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        world.Rows.push_back(rows);
    }
    return world;
}

// Runs one statement in Ostra first, then in SQLite, and throws if SQLite rejects it.
void TEngines::Both(const std::string& Sql) {
    ExecSql(*DataBase, Sql);
    char* error = nullptr;
    if (sqlite3_exec(Lite, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "";
        sqlite3_free(error);
        throw std::runtime_error("SQLite refused " + Sql + ": " + text);
    }
}

// Tries is the budget of engine runs. Each try builds fresh engines from the candidate rows, and
// it counts only if it disagrees again with the same Key; an exception counts as not failing.
// Passes over the statement and the rows alternate until a whole pass changes nothing or the
// budget runs out.
TFailure Reduce(TFailure Failure, const std::string& Folder, int Tries) {
    const std::string key = Failure.Verdict.Key;
    auto stillFails = [&](const TWorld& World, const TNodePtr& Statement) {
        if (Tries-- <= 0) return false;
        try {
            TEngines engines(World, Folder);
            const TVerdict verdict = engines.Run(MakePlan(Statement));
            return verdict.Kind == TVerdict::Disagreed && verdict.Key == key;
        } catch (const std::exception&) {
            return false;
        }
    };
    for (bool changed = true; changed && Tries > 0;) {
        changed = false;
        // The statement, one step at a time, starting again after each step taken.
        for (bool step = true; step && Tries > 0;) {
            step = false;
            // The first simplification that still fails is taken, and the search starts over from
            // that smaller statement.
            for (const TNodePtr& smaller : Simplifications(Failure.Statement))
                if (stillFails(Failure.World, smaller)) {
                    Failure.Statement = smaller;
                    step = changed = true;
                    break;
                }
        }
        // The rows: runs of rows left out, halves first, then ever shorter runs.
        for (auto& rows : Failure.World.Rows)
            for (size_t run = std::max<size_t>(rows.size() / 2, 1); run >= 1 && !rows.empty(); run /= 2) {
                for (size_t start = 0; start < rows.size();) {
                    auto fewer = rows;
                    fewer.erase(fewer.begin() + long(start), fewer.begin() + long(std::min(rows.size(), start + run)));
                    auto saved = rows;
                    rows = fewer;
                    if (stillFails(Failure.World, Failure.Statement)) {
                        changed = true;
                    } else {
                        rows = saved;
                        start += run;
                    }
                }
                if (run == 1) break;
            }
    }
    // The reduced case is run once more. Its verdict replaces the old one only if it still
    // disagrees, so the report keeps a message that matches the case.
    TEngines engines(Failure.World, Folder);
    const TVerdict verdict = engines.Run(MakePlan(Failure.Statement));
    if (verdict.Kind == TVerdict::Disagreed) Failure.Verdict = verdict;
    return Failure;
}

// Reruns the reduced case in fresh engines. The result is the SQL script that rebuilds it, plus
// comment lines giving each engine's answer, and SQLite's text when its rendering differs.
std::string Reproducer(const TFailure& Failure, const std::string& Folder) {
    const TPlan plan = MakePlan(Failure.Statement);
    TOutcome ostra, lite;
    TEngines engines(Failure.World, Folder);
    engines.Run(plan, &ostra, &lite);
    auto said = [&](const TOutcome& Outcome) {
        if (Outcome.Refused) return "refused: " + Outcome.Error;
        if (plan.Write) return std::to_string(Outcome.Affected) + " rows affected, " + plan.Target + " " + Shown(Outcome.Table);
        return Shown(Outcome.Rows);
    };
    std::string text = "-- " + Failure.Verdict.What + "\n" + WorldSql(Failure.World) + plan.Ostra + ";\n";
    if (plan.Lite != plan.Ostra) text += "-- SQLite reads it as: " + plan.Lite + ";\n";
    return text + "-- Ostra: " + said(ostra) + "\n-- SQLite: " + said(lite) + "\n";
}

// Adds every counter and merges the per-form counts, summing counts for a form both sides hold.
void TStatistics::Add(const TStatistics& Other) {
    Statements += Other.Statements;
    Writes += Other.Writes;
    InTransactions += Other.InTransactions;
    Transactions += Other.Transactions;
    Agreed += Other.Agreed;
    BothRefused += Other.BothRefused;
    Documented += Other.Documented;
    Disagreed += Other.Disagreed;
    for (const auto& [form, count] : Other.ByDifference) ByDifference[form] += count;
}

std::string TStatistics::Summary() const {
    std::string text = std::to_string(Statements) + " statements (" + std::to_string(Writes) + " writes; " +
                       std::to_string(InTransactions) + " in " + std::to_string(Transactions) +
                       " transactions rolled back): " + std::to_string(Agreed) + " agreed, " +
                       std::to_string(BothRefused) + " refused by both, " + std::to_string(Documented) +
                       " refused as documented, " + std::to_string(Disagreed) + " disagreed";
    for (const auto& [form, count] : ByDifference) text += "\n  " + std::to_string(count) + "  " + form;
    return text;
}

// Runs Count statements from one seed. The engines are rebuilt with new rows after every 40
// statements, and whenever a disagreement or a documented write refusal drops them. It stops early
// once MaxDisagreements is reached.
TStatistics RunSeed(uint32_t Seed, long Count, const std::function<void(const std::string&)>& Report,
                    const std::string& Folder, long MaxDisagreements, const std::string& TransactionFolder) {
    TStatistics statistics;
    TGenerator generator(Seed);
    // How many statements each application transaction holds: a stream of its own, so that the
    // statements of a seed stay the same with or without transactions.
    std::mt19937 lengths(Seed ^ 0x5bd1e995u);
    std::unique_ptr<TEngines> engines;
    long fresh = 0, worlds = 0;
    bool transactional = false;
    // The application transaction under way: the tables before it, its statements, how many are left.
    struct TGroup {
        bool Open = false;
        TWorld Before;
        std::vector<std::string> Statements;
        int Left = 0;
    } group;
    // Dropping the engines makes the next statement start from new rows. The open group is closed
    // without a rollback because its engines are gone.
    auto disagreed = [&](const std::string& What) {
        ++statistics.Disagreed;
        Report("seed " + std::to_string(Seed) + ", " + What);
        engines.reset();
        group.Open = false;
    };
    // Rolls the transaction back in both engines: every table must be as before it.
    auto rollBack = [&] {
        group.Open = false;
        engines->Rollback();
        std::string differs = engines->TablesDiffer();
        const TWorld after = engines->Rows();
        for (size_t t = 0; differs.empty() && t < after.Rows.size(); ++t) {
            TRows was(group.Before.Rows[t].begin(), group.Before.Rows[t].end());
            TRows is(after.Rows[t].begin(), after.Rows[t].end());
            if (Sorted(was) != Sorted(is)) differs = Schema()[t].Name + " is not as before the transaction in SQLite";
        }
        if (differs.empty()) return;
        std::string statements;
        for (const std::string& statement : group.Statements) statements += statement + ";\n";
        disagreed("after ROLLBACK the tables differ: " + differs + "\n" + WorldSql(group.Before) + "BEGIN;\n" +
                  statements + "ROLLBACK;\n");
    };
    for (long i = 0; i < Count; ++i) {
        // The first test of worlds++ % 3 == 2 is true on worlds 2, 5, 8 and so on, so with a
        // TransactionFolder every third set of rows is transactional.
        if (!engines || i - fresh >= 40) {
            if (engines && group.Open) rollBack();
            // Every third set of rows on a file, in application transactions that are rolled back.
            transactional = !TransactionFolder.empty() && worlds++ % 3 == 2;
            engines = std::make_unique<TEngines>(generator.World(), transactional ? TransactionFolder : Folder);
            fresh = i;
        }
        const TNodePtr statement = generator.Statement();
        const TPlan plan = MakePlan(statement);
        if (transactional && !group.Open) {
            group.Open = true;
            group.Before = engines->Rows();
            group.Statements.clear();
            // Each transaction holds 1 to 6 statements.
            group.Left = 1 + int(lengths() % 6);
            engines->Begin();
            ++statistics.Transactions;
        }
        // For a write the rows before it are kept, so a failure can be replayed from them. A read
        // changes nothing, so the current rows serve for it.
        const TWorld before = plan.Write ? engines->Rows() : TWorld{};
        const TVerdict verdict = engines->Run(plan);
        ++statistics.Statements;
        statistics.Writes += plan.Write;
        if (group.Open) {
            ++statistics.InTransactions;
            group.Statements.push_back(plan.Ostra);
        }
        switch (verdict.Kind) {
            case TVerdict::Agreed: ++statistics.Agreed; break;
            case TVerdict::BothRefused: ++statistics.BothRefused; break;
            case TVerdict::Documented:
                ++statistics.Documented;
                ++statistics.ByDifference[verdict.Difference->Form];
                // SQLite wrote what Ostra refused: the next statements start from new rows (or,
                // in a transaction, from the rows before it).
                if (plan.Write && group.Open) group.Left = 0;
                else if (plan.Write) engines.reset();
                break;
            case TVerdict::Disagreed: {
                TFailure failure{plan.Write ? before : engines->Rows(), statement, verdict};
                disagreed("statement " + std::to_string(i + 1) + ": " + verdict.What + "\n  " + plan.Ostra +
                          "\nreduced:\n" + Reproducer(Reduce(failure, Folder), Folder));
                if (statistics.Disagreed >= MaxDisagreements) return statistics;
            }
        }
        if (group.Open && --group.Left <= 0) {
            rollBack();
            if (statistics.Disagreed >= MaxDisagreements) return statistics;
        }
    }
    // A transaction still open when the count runs out is rolled back and checked like the others.
    if (engines && group.Open) rollBack();
    return statistics;
}

}  // namespace ostra::componentstest::sqldiff
