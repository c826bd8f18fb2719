// MainEditorUnit: TMainEditorForm, the editor's main window ("Ostra Database Utility"): an MDI
// frame over the editor's one database connection. It holds the menus (commands as QActions),
// the toolbar, the five status panels and the progress panel that takes their place during long
// work, the recent-files list with its settings file, and the services the child windows call.
//
// Menu enabling follows the database's state and is computed by EditorMenuState
// (editor/core/MainEditorRules.h) after start-up, open, create and close only; the File and
// Database menus refresh Print and the "InTransaction" tick when they open.
//
// Long work (rebuild) runs with the user's input shut out: menus, toolbar and child windows are
// disabled and the progress handler lets only paint and timer events through, so the database
// cannot be closed under the work while the progress panel stays live.
//
// F1 opens the help page of the window it is pressed in (EditorHelpKey.h); "&Orq help" and the
// toolbar's Help open the main window's page at its topic.
//
// Table data windows (frmTableData.h) open from the Database window; the active one's "&Table" menu
// is merged into the menu bar. SQL query windows are frmSQL.h, the structure editor frmTableEditor.h,
// the import dialogs frmTableImport.h and frmDataWizard.h, the security windows frmGroupMgt.h and
// frmPrivilegeMgt.h.
#pragma once
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "editor/core/UEditorDataStore.h"
#include "editor/ui/frmTableEditor.h"

class QAction;
class QFrame;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressBar;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace ostra {

class TDataSet;

class TOpenDataBaseForm;
class TOrqDataBase;
class TOrqTable;
class TQueryForm;
class TStrings;

class TMainEditorForm : public QMainWindow, public TTableEditorHost {
public:
    // FormCreate: the database (disconnected), the settings file of the program folder and its
    // recent list, the recent menu, the enabling.
    TMainEditorForm();
    ~TMainEditorForm() override;

    // ----- Controls (object names as here)
    QMenu *File1, *ImportData1, *Database1, *DatabaseSecurity1, *Help1;
    QAction *Newdatabase1, *Openshared1, *Open1, *Openreadonly1, *Close1, *Properties2, *CreateandImportTables1,
        *Importintoexistingtables1, *Print1, *miRecentTop, *miRecentBottom, *Exit1;
    std::array<QAction*, CRecentMenuItems> miRecent;
    QAction *LockDatabase1, *UnlockDatabase1, *StartTransaction1, *Commit1, *Rollback1, *InTransaction1, *ViewLog,
        *Rebuilddatabase1, *Copydatabase1, *ManageGroupsandUsers1, *ChangeLogonPasswrd1, *ViewCurrentPrivileges1;
    QAction *Orqhelp1, *About1;
    QToolBar* ToolBar1;
    QToolButton *btnNew, *btnOpen, *btnOpenShared, *btnClose, *btnSQL, *btnPrint, *btnHelp;
    QMdiArea* ClientArea;
    QStatusBar* StatusBar1;
    std::array<QLabel*, 5> StatusPanels;
    QFrame* pnlProgress;
    QLabel *lblProgressCaption, *lblProgress, *lblProgressHint;
    QProgressBar* ProgressBar1;

    // ----- State
    TOrqDataBase& DataBase() const { return *FDataBase; }
    const TRecentFiles& RecentFiles() const { return FRecentFiles; }
    bool ClosingChildren() const { return FClosingChildren; }
    // The editor's database exists and is connected.
    bool IsDatabaseOpen() const;
    // True while long work runs with the user's input shut out.
    bool Busy() const { return FBusy; }
    // Marks the start dialog as shown (tests show the window without it).
    void SetStartDialogShown(bool Value) { FStartDialogShown = Value; }
    // The table image of the Database window's list.
    QIcon TableImage() const { return FTableImage; }

    // ----- Child windows
    // The Database window, null when none.
    TOpenDataBaseForm* FindDatabaseWindow() const;
    // The table data window whose caption is TableName (case-sensitive), null when none.
    QWidget* FindTableWindow(const std::string& TableName) const;
    void ShowTableWindow(const std::string& TableName);
    // A query window whose caption is Caption, or else a new one bound to the editor's database
    // with Lines (may be null) in its memo.
    TQueryForm* ShowQueryWindow(const std::string& Caption, const TStrings* Lines = nullptr);
    // Reads the records of every table data window in browse state again (after a statement of a
    // query window); a window with an edit or insert pending keeps it.
    void RefreshTableWindows();
    // The structure editor, modal: mode 0 view (Table opened and left open), 1 new (Table ignored:
    // a new table on the editor's database), 2 restructure (exclusive access first: "Unable to
    // restructure table - the table cannot be opened for exclusive access"; progress to the panel).
    // The Database window's list is read again afterwards.
    void ShowTableEditor(TOrqTable* Table, int Mode);
    // The modal table picker: true and the editor's database and the chosen table only when the
    // user pressed "&Open Table" on a selected table; false otherwise (DataBase null).
    bool PickTable(TOrqDataBase*& DataBase, std::string& TableName) override;
    // Deletes a table after the exclusive check ("Unable to delete table - ...") and says so.
    void DeleteTableByName(const std::string& TableName);
    // Asks every child window to close (FClosingChildren set meanwhile), table data windows first;
    // raises, leaving the rest open, when one of them stays open (its change could not be saved).
    void CloseAllChildren();
    void UpdateMenusAndStatus();
    // The progress handler of rebuilds and restructures: "<n>%" and the bar; paints and lets
    // timers run, but no user input. Sets Cancel once RequestProgressCancel was called.
    void ShowProgress(int PercentDone, bool& Cancel);
    // The progress panel in the status bar's place (a restructure of the structure editor), and
    // the status bar back. Meanwhile the panel says "Esc cancels": every input event of the
    // program is dropped except Esc, which asks for a cancel (a cancel request is cleared at the
    // start).
    void BeginProgressPanel() override;
    void EndProgressPanel() override;
    // Asks the work under the progress panel to stop at its next progress report.
    void RequestProgressCancel() { FProgressCancel = true; }
    // True once a progress report has passed the cancel on to the work since the panel was shown.
    bool ProgressCancelDelivered() const override { return FProgressCancelDelivered; }

    // ----- Opening, creating, closing
    // Ends a transaction, closes every child, opens Path so, shows the Database window, records
    // the file at the top of the recent list.
    void OpenDatabase(const std::string& Path, bool Exclusive, bool ReadOnly);
    // Asks whether to commit an active transaction; Yes commits, No rolls back.
    void EndActiveTransaction();
    void CloseDatabase();
    // Opens Path in the mode the recent list recorded for it; nothing when it is not listed.
    void OpenRecent(const std::string& Path);
    void ShowStartDialog();
    void BuildRecentMenu();
    void AddToRecentList(const std::string& Path);

    // ----- Command handlers
    void Newdatabase1Click();
    void Openshared1Click();
    void Open1Click();
    void Openreadonly1Click();
    void Close1Click();
    void miRecent1Click(int Index);
    void Properties2Click();
    void StartTransaction1Click();
    void Commit1Click();
    void Rollback1Click();
    void LockDatabase1Click();
    void UnlockDatabase1Click();
    void Copydatabase1Click();
    void Rebuilddatabase1Click();
    void ViewLogClick();
    void About1Click();
    // The security commands: the group and user dialog, the own group's privileges read-only,
    // and the own password typed twice until both entries agree.
    void ManageGroupsandUsers1Click();
    void ViewCurrentPrivileges1Click();
    void ChangeLogonPasswrd1Click();
    void Orqhelp1Click();
    void Print1Click();
    // True when the active child has data to print: a table data window, or a query window whose
    // query is open.
    bool CanPrintActiveWindow() const;
    // The print pipeline for the active child: packet, page, preview (modal). Files in Folder.
    void PrintActiveWindow(const std::string& Folder);
    void File1Click();
    void Database1Click();
    void ImportData1Click();
    // Copies tables of another database or Paradox files into the editor's database (TImportForm),
    // then shows a new Database window.
    void CreateandImportTables1Click();
    // Imports a text file into the table of the active data window (TDataConvertForm).
    void Importintoexistingtables1Click();
    // The table and its name of the active child when that is a table data window; null when not.
    TDataSet* ActiveDataTable(std::string& TableName) const;
    // Asks for a file (dlgImport) and, for a ".TXT" or ".CSV" file, runs the text import wizard on
    // Table; other files are refused with a message.
    void ImportIntoTable(TDataSet& Table, const std::string& TableName);
    void btnSQLClick();
    // Saves the recent list to the settings file; a write error is reported, never raised.
    void SaveSettings();

protected:
    void showEvent(QShowEvent* Event) override;
    // Closing the main window closes every child first (a child may refuse), then saves the
    // settings. Refused while long work runs.
    void closeEvent(QCloseEvent* Event) override;

private:
    class TBusyScope;
    class TCancelKeyFilter;
    // Opens the file chosen in the open dialog so.
    void OpenChosen(bool Exclusive, bool ReadOnly);
    // The caption "Ostra: " and the database's file name.
    void ShowCaption();
    // Adds the Database window bound to the editor's database.
    TOpenDataBaseForm* AddDatabaseWindow(bool AtCorner);
    // Shows Child with its form at FormSize, or larger where the form's controls need more room,
    // moved and if need be shrunk to lie wholly inside the client area.
    void ShowChild(QMdiSubWindow* Child, QSize FormSize);
    // Shows the menu of the active child (the table data window's "&Table") in the menu bar.
    void MergeChildMenu(QMdiSubWindow* Child);
    // The MDI children as they are now, each guarded against its deletion.
    std::vector<QPointer<QMdiSubWindow>> Children() const;
    void BuildMenus();
    void BuildToolBar();
    void BuildStatus();

    std::unique_ptr<TOrqDataBase> FDataBase;
    TRecentFiles FRecentFiles;
    std::unique_ptr<TDataStore> FDataStore;
    bool FClosingChildren = false;
    bool FStartDialogShown = false;
    bool FBusy = false;
    bool FSettingsSaved = false;
    bool FPlaced = false;
    bool FProgressCancel = false;
    bool FProgressCancelDelivered = false;
    std::unique_ptr<TCancelKeyFilter> FCancelKeyFilter;
    QIcon FTableImage;
    QPointer<QAction> FMergedMenu;  // the child's menu shown in the menu bar (gone with the child)
};

}  // namespace ostra
