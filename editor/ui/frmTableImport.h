// frmTableImport: TImportForm, "Copy Tables and Import Data": the user picks a database file (its
// tables) or Paradox table files, ticks the ones to copy in clbFiles, and BitBtn2 copies each
// into the editor's database with its structure, indexes and records, showing the table in hand
// and its progress in pnlImport. The copying is editor/core/TableImportRules.h's TTableCopier.
#pragma once
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "editor/core/TableImportRules.h"

class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QWidget;

namespace ostra {

class TDataSet;
class TOrqDataBase;
class TOrqTable;

class TImportForm : public QDialog {
public:
    explicit TImportForm(QWidget* Parent = nullptr);
    ~TImportForm() override;

    // The database that receives the tables (not owned).
    void SetDataBase(TOrqDataBase* Value) { FDataBase = Value; }
    // Shows Directory in stDirName.
    void SetDirectory(const std::string& Directory);

    void btnBrowseClick();
    void BitBtn2Click();
    void SelectAll1Click();
    void UnselectAl1Click();

    QLabel *stDirName, *lblStatus, *lblPercentDone;
    QPushButton *btnBrowse, *BitBtn2, *BitBtn3;
    QListWidget* clbFiles;
    QMenu* pmSelect;
    QWidget* pnlImport;
    QProgressBar* ProgressBar1;

private:
    // Opens the source of Name for the copier (a table of orqSourceDB, or a Paradox file).
    TDataSet& OpenSource(const std::string& Name);
    void CopyProgress(int Percent);
    // Closes and deletes the in-memory copy of a Paradox file, when there is one.
    void DropParadoxSource();

    TOrqDataBase* FDataBase = nullptr;
    TImportSourceKind FKind = skDatabase;
    std::vector<std::string> FSourceNames;
    std::unique_ptr<TOrqDataBase> orqSourceDB;
    std::unique_ptr<TOrqTable> orqSourceTbl;
    std::unique_ptr<TOrqTable> FParadoxSource;
};

}  // namespace ostra
