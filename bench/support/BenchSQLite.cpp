// The benchmarks' SQLite connection.
#include "bench/support/BenchSQLite.h"

#include <stdexcept>

namespace ostra::bench {

TSQLiteConnection::TSQLiteConnection(const std::string& Path) {
    // sqlite3_open can return a handle even when it fails, so that handle is closed before
    // throwing; on success the page size, journal mode and synchronous setting are applied in one
    // Exec.
    if (sqlite3_open(Path.c_str(), &FDb) != SQLITE_OK) {
        sqlite3_close(FDb);
        throw std::runtime_error("sqlite3_open failed: " + Path);
    }
    sqlite3_busy_timeout(FDb, 2000);
    Exec("PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
}

TSQLiteConnection::~TSQLiteConnection() {
    for (auto& [text, statement] : FStatements) sqlite3_finalize(statement);
    sqlite3_close(FDb);
}

void TSQLiteConnection::Exec(const std::string& Sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("sqlite: " + text);
    }
}

sqlite3_stmt* TSQLiteConnection::Prepare(const std::string& Sql) {
    // The reference into FStatements stores the prepared statement under its text; a failed
    // prepare leaves a null entry there, so the next call with the same text tries again.
    sqlite3_stmt*& statement = FStatements[Sql];
    if (!statement && sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(FDb));
    return statement;
}

bool TSQLiteConnection::Step(sqlite3_stmt* Statement) {
    // Any result other than a row or the end throws with the connection's message, including
    // SQLITE_BUSY once the two-second busy timeout has run out.
    const int rc = sqlite3_step(Statement);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(FDb));
    return false;
}

}  // namespace ostra::bench
