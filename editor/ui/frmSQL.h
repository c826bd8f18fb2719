// frmSQL: TQueryForm, the SQL query window ("Ostra Query"), an MDI child of the main window. The
// user writes SQL in the styled memo (TPyxMemo with the SQL styler, its completion list and
// parameter hints), prepares it or runs it against the editor's database through the window's
// own TOrqQuery, and sees a select's rows in the "Data" page's grid and the prepare and execute
// times, the statement kind and the counts in the five status panels. The SQL can be loaded from
// and saved to ".sql" and ".txt" files.
//
// The decisions (panel texts, Max Records, the discard question and its save, the refusal to run
// while the database is closed) are in editor/core/QueryFormRules.h. The window's memo side lives
// in frmSQLMemo.cpp and its query side in frmSQL.cpp: the memo's and the engine's headers cannot
// meet in one file (both name an enumerator bsNone).
#pragma once
#include <QWidget>
#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>

#include "editor/core/PrintPipeline.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QStatusBar;
class QTabWidget;
class QTableView;
class QToolButton;

namespace ostra {

class TOrqDataBase;
class TOrqQuery;
class TPyxMemoWidget;
class TPyxSQLMemoStyler;
class TQueryResultModel;
class TStrings;

class TQueryForm : public QWidget {
public:
    explicit TQueryForm(QWidget* Parent = nullptr);
    ~TQueryForm() override;

    // ----- Controls (object names as here)
    QTabWidget* PageControl;
    QWidget *tsSQL, *tsData;
    QToolButton *btnNew, *btnLoad, *btnSave, *SpeedButton1, *SpeedButton2;
    QCheckBox* cbRequestLive;
    QLineEdit* ebMaxRecords;
    TPyxMemoWidget* pmSQL;
    QTableView* DBGrid1;
    QStatusBar* StatusBar1;
    std::array<QLabel*, 5> StatusPanels;

    TOrqQuery& Query() const { return *OrqQuery1; }
    // The memo's lines, whether they were edited since the last load, save or clear, and the
    // memo's operations the window uses.
    TStrings& SqlLines() const;
    bool SqlModified() const;
    void SetSqlNotModified();
    void ClearSql();
    // Replaces the memo's lines with the file's (its error passes on, the lines unchanged).
    void LoadSql(const std::string& FileName);
    TQueryResultModel& ResultModel() const { return *FModel; }
    TPyxSQLMemoStyler& Styler() const { return *PyxSQLMemoStyler1; }
    uint32_t PrepareTime() const { return FPrepareTime; }
    uint32_t ExecuteTime() const { return FExecuteTime; }

    // Binds the window to DataBase: the query closed, the memo emptied or filled from Lines (may be
    // null), not modified; the status updated.
    void SetDatabase(TOrqDataBase* DataBase, const TStrings* Lines);
    // Prepares the memo's SQL and, unless PrepareOnly, opens a select (the "Data" page shown) or
    // executes any other statement ("Query completed"). Raises SQueryDatabaseClosed while the
    // editor's database is closed and what the engine raises; the status panels change only after
    // a successful run.
    void RunQuery(bool PrepareOnly);
    // Called after a statement other than a SELECT ran, before "Query completed", and after an
    // edit of a live result was posted: either may have changed tables that other windows show.
    std::function<void()> OnTablesChanged;
    void UpdateStatus();
    // True when the memo's SQL may be discarded (asks when modified; Yes saves first).
    bool CanDiscardQuery();
    // The close question: true when the window may close (CanDiscardQuery), and then the memo
    // counts as not modified, so the close that follows asks nothing again. Raises a failed save.
    bool AgreeToClose();
    // Asks for a file and saves the memo's SQL to it; false when cancelled. Raises on a write error.
    bool SaveQuery();

    // ----- Printing
    // True while the query has an open result to print.
    bool QueryActive() const;
    // What the print command prints: the open result with the grid's columns and widths.
    TPrintData PrintData() const;
    // The grid's columns in grid order with their widths in pixels.
    TDisplayColumns GridColumns() const;

    // ----- Handlers
    void btnNewClick();
    void btnLoadClick();
    void btnSaveClick();
    void SpeedButton1Click();
    void SpeedButton2Click();

protected:
    // FormCloseQuery and FormClose: a modified memo asks (Yes saves first, a cancelled or failed
    // save keeps the window); then the query is closed and unbound.
    void closeEvent(QCloseEvent* Event) override;

private:
    struct TQueryDeleter {
        void operator()(TOrqQuery* Query) const;
    };
    struct TStylerDeleter {
        void operator()(TPyxSQLMemoStyler* Styler) const;
    };
    // Makes pmSQL, the memo with the SQL styler and the window's gutter width; returns it as a widget.
    QWidget* CreateMemo();

    std::unique_ptr<TPyxSQLMemoStyler, TStylerDeleter> PyxSQLMemoStyler1;
    std::unique_ptr<TOrqQuery, TQueryDeleter> OrqQuery1;
    TQueryResultModel* FModel;
    uint32_t FPrepareTime = 0, FExecuteTime = 0;
};

}  // namespace ostra
