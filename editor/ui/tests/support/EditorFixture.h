// The editor window tests' fixture: the application object (offscreen, or the display when
// `make screenshots` runs the tests under Xvfb), scripted user-interface services, a modal-run hook
// that answers each dialog with the next scripted step, a temporary folder standing in for the
// program folder (so the settings file lands there), and real database files made in it.
#pragma once
#include <gtest/gtest.h>

#include <QDialog>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "editor/ui/MainEditorUnit.h"
#include "host/UIServices.h"
#include "host/ui/ModalRun.h"
#include "host/ui/tests/support/OffscreenApp.h"
#include "testsupport/TestFiles.h"

class QAbstractButton;

namespace ostra::test {

// How a database file for a test is made.
struct TTestDatabaseOptions {
    int Rows = 20;                  // rows of the table "items" (ID primary, NAME indexed)
    bool Secured = false;           // users and groups: the group "clerks" without spEditGroups, user "bob"
    std::string MasterKey;          // with Secured or Encrypted
    bool Encrypted = false;
    std::vector<std::string> MoreTables;  // empty tables besides "items"
};
inline TTestDatabaseOptions WithTables(std::vector<std::string> Names) {
    TTestDatabaseOptions options;
    options.MoreTables = std::move(Names);
    return options;
}
inline TTestDatabaseOptions SecuredWithKey(const std::string& Key) {
    TTestDatabaseOptions options;
    options.Secured = true;
    options.MasterKey = Key;
    return options;
}
// The administrator's password, chosen at the first logon of a secured test database.
inline constexpr const char* CAdminPassword = "harbour-master";
inline constexpr const char* CClerk = "bob";
inline constexpr const char* CClerkPassword = "bobpw";

// Db logs on as User with Password and the master key Key when it connects, without a dialog.
void LogOnWith(TOrqDataBase& Db, const std::string& User, const std::string& Password, const std::string& Key);
// Makes the database file Path (the system's bytes, as every file name) as Options say.
void MakeTestDatabase(const std::string& Path, const TTestDatabaseOptions& Options = {});
// Disconnects Db (for tests whose units cannot see the engine's headers).
void Disconnect(TOrqDataBase& Db);
// The rows of Table in the database file Path, read by a connection of its own.
int CountRows(const std::string& Path, const std::string& Table);

// The number of pages of a PDF file as Qt writes it (0 when there is none).
int PdfPages(const std::string& Path);

// Saves Widget as <Name>.png in the build folder's screenshot folder and returns the path.
std::string SaveShot(QWidget& Widget, const std::string& Name);
// Every visible label and button under Root whose text is wider than the room it has.
std::vector<std::string> Clipped(QWidget& Root);

// Clicks the button Name of Dialog and returns the dialog's result.
int Press(QDialog& Dialog, const char* Name);

class TEditorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The main window, shown, without its start dialog unless WithStartDialog.
    TMainEditorForm& Form(bool WithStartDialog = false);
    // Ends the form as its close does (settings saved) and frees it.
    void CloseForm();
    // Lets deferred deletes and queued events run.
    static void Settle();
    // The next modal dialog is answered by Step (its result is the dialog's result).
    void Answer(std::function<int(QDialog&)> Step) { FDialogs.push_back(std::move(Step)); }
    // Messages shown so far, in order.
    std::vector<std::string> Messages() const;
    // Exception reports so far.
    std::vector<std::string> Exceptions() const;
    std::string File(const std::string& Name) const { return Dir.File(Name); }

    TempDir Dir;
    THeadlessUIServices Ui;
    std::unique_ptr<TMainEditorForm> FForm;

private:
    std::deque<std::function<int(QDialog&)>> FDialogs;
    std::unique_ptr<TModalRunHookScope> FHook;
};

}  // namespace ostra::test
