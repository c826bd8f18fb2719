// frmDataWizard: TDataConvertForm, the text import wizard: five pages (format, fixed widths,
// format settings, mapping, preview) in a page control without tabs, moved by Prior and Next;
// Finish imports the file into the open table of the active data window. What the pages decide
// and the import itself are in editor/core/DataWizardRules.h; this window only shows them.
#pragma once
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "editor/core/DataWizardRules.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QStatusBar;
class QTableWidget;

namespace ostra {

class TDataSet;
class TStringList;
class TTextImportFile;

class TDataConvertForm : public QDialog {
public:
    explicit TDataConvertForm(QWidget* Parent = nullptr);
    ~TDataConvertForm() override;

    // Reads FileName (raises the file error, or Exception for a file without lines: the wizard is
    // then not shown) and prepares the pages for importing it into Table (open, not owned).
    void SetupTextImport(const std::string& FileName, TDataSet* Table, const std::string& TableName,
                         const std::string& Caption);

    void NextBtnClick();
    void PriorBtnClick();
    void FinishBtnClick();
    void WidthBtnClick();
    // The settings the pages show now.
    TTextImportSettings Settings() const;
    // The current page (TDataWizardPage).
    int Page() const;
    // The log of the last import.
    const TStringList& Log() const { return *FLog; }

    QLabel *ImportLabel, *TargetLabel;
    QTableWidget *InputSG, *FixedWidthSG, *SG1, *OutputSG;
    QStackedWidget* PC1;
    QWidget *TextPage, *FixedWPage, *StrDelimiterPage, *MappingPage, *OutputPage;
    QGroupBox* RG1;
    QRadioButton *rbDelimited, *rbFixedWidth;
    QSpinBox* SpinEdit1;
    QPushButton *WidthBtn, *CancelBtn, *PriorBtn, *NextBtn, *FinishBtn;
    QComboBox *FldDelimCB, *StrDelimCB, *DateFormatCB, *CB1;
    QLabel *FldDelimLabel, *StrDelimLabel;
    QCheckBox* FirstRowCB;
    QStatusBar* StatusBar1;

protected:
    void reject() override;

private:
    void BuildPages();
    void ShowPage(int Page);
    void ShowFirstLines();
    void ShowFixedWidthSample();
    void SetupOutputGrid();
    void SetupMapping();
    std::vector<int> BuildMapping() const;
    void PreviewImport();
    void SG1SelectCell(int Row);
    void CB1Change();
    void SetFormatBoxesEnabled();

    TDataSet* FTable = nullptr;
    std::string FFileName, FTableName;
    std::unique_ptr<TTextImportFile> FFile;
    std::unique_ptr<TStringList> FLog;
    std::vector<std::string> FLabels;
    bool FShowingSample = false;
    bool FImporting = false;
    bool FCancelImport = false;
};

}  // namespace ostra
