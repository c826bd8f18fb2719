// frmObjPriv: TObjPrivForm, the field chooser of a read or update privilege ("Data Privilege
// Settings"): the available fields (SrcList, sorted) and the included ones (DstList), moved with
// ">" (IncludeBtn), ">>" (IncAllBtn), "<" (ExcludeBtn) and "<<" (ExAllBtn); OK (OKBtn) and
// Cancel (CancelBtn). The lists are TFieldChooserState's (editor/core/PrivilegeMgtRules.h).
#pragma once
#include <QDialog>
#include <string>
#include <vector>

#include "editor/core/PrivilegeMgtRules.h"

class QListWidget;
class QPushButton;

namespace ostra {

class TObjPrivForm : public QDialog {
public:
    explicit TObjPrivForm(QWidget* Parent = nullptr);
    // The privilege's fields ("ALL" or comma text) against every field of the table.
    void LoadFieldLists(const std::string& Fields, const std::vector<std::string>& AllFields);
    bool FieldsChanged() const { return FState.FieldsChanged(); }
    const TFieldChooserState& State() const { return FState; }

    QListWidget* SrcList;
    QListWidget* DstList;
    QPushButton *IncludeBtn, *IncAllBtn, *ExcludeBtn, *ExAllBtn;
    QPushButton *OKBtn, *CancelBtn;

private:
    // Shows both lists, selects Select in List (after a move), sets the move buttons.
    void ShowLists(QListWidget* List = nullptr, int Select = -1);
    TFieldChooserState FState;
};

}  // namespace ostra
