// frmListDialog: TListDlgForm, a list to choose several items from (ListBox1, multi-select) with
// "Select All" (cbSelectAll), OK (OKBtn, also a double click in the list) and Cancel (CancelBtn).
// The privileges dialog picks tables with it.
#pragma once
#include <QDialog>
#include <string>
#include <vector>

class QCheckBox;
class QListWidget;
class QPushButton;

namespace ostra {

class TListDlgForm : public QDialog {
public:
    explicit TListDlgForm(QWidget* Parent = nullptr);
    void SetItems(const std::vector<std::string>& Items);
    // The selected items in list order.
    std::vector<std::string> SelectedItems() const;
    // Selects (or deselects) every item.
    void SetAllSelected(bool Selected);

    QListWidget* ListBox1;
    QCheckBox* cbSelectAll;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

}  // namespace ostra
