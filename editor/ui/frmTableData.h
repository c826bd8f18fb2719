// frmTableData: TTableDataForm, the table data window: an MDI child of the main window that shows
// and edits the records of one table of the editor's database in a grid (TDBGridModel over the
// window's own table component). Above the grid three pages: "Navigation" (the navigator's ten
// commands as actions and "Search"), "Sort Order/Range" (index choice, its fields, the range
// dialog and "Range Active") and "Filter" (filter text, "Filter Active" and its two options).
// The status bar shows "Record %d of %d" and the time the last switch-on of the filter took. The
// menu "&Table" ("&Empty table") is merged into the main window's menu bar while the window is
// active; the main window finds the window by its caption, the table name.
//
// Check boxes run their handlers when their state changes, also when code sets them (after the
// range dialog, "Range Active" shows whether a range is still in force).
#pragma once
#include <QWidget>
#include <memory>
#include <string>

#include "editor/core/PrintPipeline.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolBar;

namespace ostra {

class TDBGridModel;
class TDataSource;
class TOrqDataBase;
class TOrqTable;

class TTableDataForm : public QWidget {
public:
    explicit TTableDataForm(QWidget* Parent = nullptr);
    ~TTableDataForm() override;

    // ----- Controls (object names as here)
    QTabWidget* PageControl1;
    QWidget *TabSheet1, *TabSheet2, *TabSheet3;
    QToolBar* DBNavigator1;
    // The navigator's commands: first, prior, next, last, insert, delete, edit, post, cancel, refresh.
    QAction *nbFirst, *nbPrior, *nbNext, *nbLast, *nbInsert, *nbDelete, *nbEdit, *nbPost, *nbCancel, *nbRefresh;
    QPushButton* BitBtn1;
    QComboBox* cbIndexNames;
    QLabel* stIndexFieldNames;
    QPushButton* btnRange;
    QCheckBox* cbRangeOn;
    QLineEdit* ebFilter;
    QCheckBox *cbFiltered, *cbCaseInsens, *cbNoPartial;
    QTableView* DBGrid1;
    QLabel *StatusPanel0, *StatusPanel1;
    QMenu* Table1;  // "&Table", merged into the main window's menu bar
    QAction* Emptytable1;

    TOrqTable& Table() const { return *FTable; }
    TDataSource& DataSource1() const { return *FDataSource; }
    TDBGridModel& GridModel() const { return *FModel; }

    // Opens TableName of DataBase in the window; the caption becomes the table name.
    void OpenTable(const std::string& TableName, TOrqDataBase* DataBase);

    // ----- Handlers
    void DataSource1DataChange();
    void cbIndexNamesChange();
    void btnRangeClick();
    void cbRangeOnClick();
    void ebFilterExit();
    void cbFilteredClick();
    void cbCaseInsensClick();
    void cbNoPartialClick();
    void BitBtn1Click();
    // Asks first, then deletes every record.
    void Emptytable1Click();
    // What the print command prints: the table with the grid's columns and the table's indexes.
    TPrintData PrintData() const;
    // Opens the field viewer on the grid's current cell when its field is a blob field.
    void DBGrid1DblClick();
    // The navigator's enabling after a move or a change of state.
    void UpdateNavigator();

protected:
    // FormCloseQuery: an unposted change is posted or cancelled as the user answers; a post that
    // fails keeps the window open.
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildPages();
    void BuildGrid();
    // Runs Handler with the exception report around it.
    void Handled(void (TTableDataForm::*Handler)());
    // Ends an open cell editor of the grid, writing its text into the field first when Commit (the
    // navigator's Post and closing the window), dropping it otherwise (Cancel).
    void EndGridEdit(bool Commit);
    // Puts the grid's current cell on the table's active record.
    void ShowCurrentRow();

    std::unique_ptr<TDataSource> FDataSource;
    std::unique_ptr<TOrqTable> FTable;
    std::unique_ptr<TDBGridModel> FModel;
    bool FSyncing = false;
};

}  // namespace ostra
