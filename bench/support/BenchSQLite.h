// BenchSQLite: one SQLite connection as the benchmarks' peer side uses it: statements run as
// text or prepared once and kept, every failure an exception naming SQLite's message.
#pragma once
#include <sqlite3.h>

#include <map>
#include <string>

namespace ostra::bench {

class TSQLiteConnection {
public:
    // Opens (or creates) the database at Path with 4096-byte pages, the rollback journal and
    // synchronous=FULL; a lock another connection holds is waited for up to two seconds.
    explicit TSQLiteConnection(const std::string& Path);
    // Finalizes the kept statements and closes the connection.
    ~TSQLiteConnection();
    TSQLiteConnection(const TSQLiteConnection&) = delete;
    TSQLiteConnection& operator=(const TSQLiteConnection&) = delete;

    sqlite3* Db() const { return FDb; }
    // Runs Sql (one or more statements).
    void Exec(const std::string& Sql);
    // The statement of Sql, prepared at its first use and kept until the connection closes.
    sqlite3_stmt* Prepare(const std::string& Sql);
    // The next row of Statement: true for a row, false at its end.
    bool Step(sqlite3_stmt* Statement);

private:
    sqlite3* FDb = nullptr;
    std::map<std::string, sqlite3_stmt*> FStatements;
};

}  // namespace ostra::bench
