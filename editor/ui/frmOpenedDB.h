// frmOpenedDB: TOpenDataBaseForm, the Database window: the user tables of the open database and
// the table commands. In normal mode it is the main window's MDI child that lives as long as the
// open database (closing it closes the database); in picker mode it sits in a modal dialog with
// the structure commands hidden and "&Open Table" choosing the table.
//
// Layout (503 x 338): one page "Tables" (tsTables) with Panel1 (ListView1, one column without
// header, the selection kept when the list loses focus; a double click opens the table) and the
// buttons btnOpen "&Open Table", btnNew "&New Table", btnViewStructure "&View Structure",
// btnDelete "&Delete Table", btnRestructure "&Restructure", btnRename "R&ename table", btnClose
// "&Close database" at the right.
#pragma once
#include <QWidget>
#include <functional>
#include <string>

class QListWidget;
class QPushButton;
class QTabWidget;
class QFrame;

namespace ostra {

class TMainEditorForm;
class TOrqDataBase;

class TOpenDataBaseForm : public QWidget {
public:
    explicit TOpenDataBaseForm(TMainEditorForm& Main, QWidget* Parent = nullptr);

    QTabWidget* PageControl1;
    QWidget* tsTables;
    QFrame* Panel1;
    QListWidget* ListView1;
    QPushButton *btnOpen, *btnNew, *btnViewStructure, *btnDelete, *btnRestructure, *btnRename, *btnClose;

    // Binds the window to DataBase in normal mode: every button visible.
    void ShowAsDatabaseWindow(TOrqDataBase* DataBase);
    // Binds it in picker mode: New, Delete, View Structure and Restructure hidden.
    void ShowAsPicker(TOrqDataBase* DataBase);
    // Reads the table names again.
    void RefreshTableList();
    bool PickerMode() const { return FPickerMode; }
    // The selected table name, empty when none (Windows-1252).
    std::string SelectedTable() const;
    // In picker mode: called by "&Open Table" (the table is chosen) and "&Close database".
    std::function<void(bool Chosen)> OnPickerClose;

    void btnOpenClick();
    void btnNewClick();
    void btnViewStructureClick();
    void btnRestructureClick();
    void btnDeleteClick();
    void btnRenameClick();
    void btnCloseClick();

protected:
    // FormCloseQuery: closing the normal window by the user closes the database.
    void closeEvent(QCloseEvent* Event) override;

private:
    void SetDatabase(TOrqDataBase* DataBase);
    void LoadTableNames();
    // View Structure and Restructure: the table editor in Mode on a table component of the selection.
    void ShowStructure(int Mode);

    TMainEditorForm& FMain;
    TOrqDataBase* FDataBase = nullptr;
    bool FPickerMode = false;
};

}  // namespace ostra
