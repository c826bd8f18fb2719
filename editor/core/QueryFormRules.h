// The decisions of the SQL query window that need no display: the texts of its five status
// panels, the Max Records edit read as a number, the question before modified SQL is discarded
// (with the save that a Yes asks for), and the refusal to run while the editor's database is
// closed. The Qt window (editor/ui/frmSQL) only applies them.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace ostra {

class TOrqDataBase;

inline constexpr const char* CQueryCaption = "Ostra Query";
inline constexpr const char* CQueryCompleted = "Query completed";
inline constexpr const char* CQueryModifiedQuestion =
    "The query contents have been modified. Do you want to save the changes before closing";
inline constexpr const char* CQueryFileFilter =
    "Text files (*.txt)|*.txt|SQL files (*.sql)|*.sql|All files (*.)|*.*";
// The refusal to run while the editor's database is closed (the query would otherwise connect
// the database again behind the main window).
inline constexpr const char* SQueryDatabaseClosed =
    "The database is closed. Open a database before running a query.";

// What the query window reads of its query for its status bar.
struct TQueryRunState {
    bool Prepared = false;
    bool Select = false;       // the prepared statement is a SELECT
    bool ReadOnly = true;      // the open result is not live
    bool Active = false;       // the result is open
    int RecordCount = 0;
    int RowsAffected = 0;
    uint32_t PrepareTime = 0;  // milliseconds
    uint32_t ExecuteTime = 0;  // milliseconds; 0 after Prepare alone
};
// The five panels: "Prepared", "Prepare <n>ms", "Execute <n>ms", "Select" / "Select (live)" /
// "Executable", "<n> records" (open select) or "<n> recs affected"; all empty when not prepared.
std::array<std::string, 5> QueryStatusPanels(const TQueryRunState& State);

// The integer in the Max Records edit; 0 (no limit) when Text is not an integer.
int32_t MaxRecordsFromText(const std::string& Text);

// Raises Exception SQueryDatabaseClosed when DataBase is absent or not connected.
void CheckQueryDatabaseOpen(const TOrqDataBase* DataBase);

// Whether modified SQL may be discarded: true when not Modified; otherwise asks
// CQueryModifiedQuestion (warning, Yes and No): No discards; Yes runs Save and discards only when
// it saved (a cancelled or failed save keeps the text). Save raises or returns false on failure.
bool CanDiscardQueryText(bool Modified, const std::function<bool()>& Save);

}  // namespace ostra
