// The decisions of the editor's main window and Database window that need no display: which
// commands a database's state enables, what the five status panels show, which table buttons the
// Database window offers, and the checks of the names the user types for a copy, a rename and a
// new database's keys. The Qt windows (editor/ui) only apply what these functions return.
#pragma once
#include <array>
#include <string>

namespace ostra {

class TOrqDataBase;

// The main window's caption, and its caption with a database open ("Ostra: " + name).
inline constexpr const char* CMainCaption = "Ostra Database Utility";
// The message after a rebuild cancelled from the progress panel (Esc).
inline constexpr const char* SRebuildCancelled = "The rebuild was cancelled: the database is as it was";
std::string MainCaptionFor(const std::string& DataBaseName);

// What UpdateMenusAndStatus sets: the enabling of the commands that depend on the database and
// the texts of the five status panels.
struct TEditorMenuState {
    bool Writable = false;         // Lock, Unlock, Import Data, the transaction items
    bool Open = false;             // Properties, Close, Queries
    bool Security = false;         // "Database Security"
    bool ManageGroups = false;     // "Manage Groups and Users"
    bool SecurityViews = false;    // "Change Logon Password", "View Current Privileges"
    // Panel 0 is the database's file name (the system's bytes); the others are Windows-1252 text.
    std::array<std::string, 5> Panels;
};
// The state for Db as it is now. A secured database's logged-on user holds the edit-groups
// privilege or not (asked of the security manager only while connected and secured).
TEditorMenuState EditorMenuState(TOrqDataBase& Db);

// The Database window's table buttons for a database opened so.
struct TTableButtons {
    bool New = false;          // btnNew: not read-only
    bool Delete = false;       // btnDelete, btnRestructure, btnRename: exclusive and writable
};
TTableButtons DatabaseWindowButtons(bool Exclusive, bool ReadOnly);

// The file a copy of the database goes to: Answer itself when it names a folder, else Answer in
// Directory (which ends with a delimiter). Raises Exception "Enter a name for the copy of the
// database" when Answer is empty or blank: the copy would otherwise name the folder itself.
std::string CopyTargetPath(const std::string& Answer, const std::string& Directory);

// Checks a new table name typed for a rename: Exception "Enter a new name for the table" when it is
// empty or blank; "The table name exceeds the maximum length of 40 characters." when longer.
void CheckNewTableName(const std::string& NewName);

// Checks the master key of a new database before anything is closed or created, with the texts
// the engine and the dialog use: different key and check values: "The master key/password values
// do not match"; a key the engine cannot take (9602); an encrypted database with a key of fewer
// than 4 characters (10015).
void CheckNewDatabaseKeys(bool UseEncryption, const std::string& Key, const std::string& CheckValue);


// The first line of the about box: "Ostra Database Engine V " + the engine's version; the box's
// whole text below it.
std::string AboutText(const std::string& EngineVersion);

}  // namespace ostra
