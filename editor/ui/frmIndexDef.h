// frmIndexDef: TIndexDefForm, the index definition dialog ("Index Definition"): the index name,
// the available fields (SrcList, sorted) and the key fields in key order (DstList) with the
// buttons that move fields between them, and the four index options. OK checks the entry
// (editor/core/IndexDefRules.h) and stays open with the message when it is refused.
#pragma once
#include <QDialog>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace ostra {

class TRestructureIndexDef;
class TRestructureIndexDefs;
struct TIndexChoice;

class TIndexDefForm : public QDialog {
public:
    explicit TIndexDefForm(QWidget* Parent = nullptr);

    QLineEdit* ebIndexName;
    QListWidget *SrcList, *DstList;
    QToolButton *IncludeBtn, *IncAllBtn, *ExcludeBtn, *ExAllBtn;
    QCheckBox *cbUnique, *cbPrimary, *cbCaseInsens, *cbDesc;
    QPushButton *BitBtn1, *BitBtn2;

    // Fills the lists: Available (shown sorted) on the left, Fields in key order on the right.
    void SetLists(const std::vector<std::string>& Available, const std::vector<std::string>& Fields);
    // Binds the dialog to Index (null: a new one) of Indexes: the other names, the name, options.
    void SetupIndexDialog(TRestructureIndexDef* Index, TRestructureIndexDefs* Indexes);
    bool NewIndex() const { return FNewIndex; }
    // The name, the key fields in order and the four options as the user left them.
    TIndexChoice Choice() const;

    void IncludeBtnClick();
    void ExcludeBtnClick();
    void IncAllBtnClick();
    void ExcAllBtnClick();
    // OK: the checks, then the dialog ends with OK.
    void BitBtn2Click();

private:
    void MoveSelected(QListWidget* Source, QListWidget* Dest);
    void MoveAll(QListWidget* Source, QListWidget* Dest);
    void UpdateButtons();

    TRestructureIndexDef* FIndex = nullptr;
    TRestructureIndexDefs* FIndexes = nullptr;
    bool FNewIndex = true;
    std::vector<std::string> FOtherNames;
};

}  // namespace ostra
