// The list dialog.
#include "editor/ui/frmListDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "host/ui/FormHelpers.h"
#include "host/ui/QtText.h"

namespace ostra {

TListDlgForm::TListDlgForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("ListDlgForm");
    setWindowTitle("Select Tables");
    ListBox1 = Named(new QListWidget, "ListBox1");
    // With extended selection the user can pick several tables using Shift and Ctrl.
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cbSelectAll = Named(new QCheckBox("Select All"), "cbSelectAll");
    OKBtn = Named(new QPushButton("OK"), "OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = Named(new QPushButton("Cancel"), "CancelBtn");
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // A double click accepts with whatever selection the click left behind, normally the clicked
    // item.
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    // The check box drives the selection one way only. Selecting or clearing items by hand does
    // not change its check state.
    connect(cbSelectAll, &QCheckBox::clicked, this, [this](bool Checked) { SetAllSelected(Checked); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListBox1, 1);
    auto* row = ButtonRow({OKBtn, CancelBtn});
    // The check box sits at the left end of the OK/Cancel row.
    row->insertWidget(0, cbSelectAll);
    layout->addLayout(row);
    resize(300, 340);
}

void TListDlgForm::SetItems(const std::vector<std::string>& Items) {
    ListBox1->clear();
    for (const std::string& item : Items) ListBox1->addItem(ToQString(item));
    // NoUpdate makes row 0 current for the keyboard without selecting it, so a freshly filled list
    // starts with nothing selected.
    if (!Items.empty()) ListBox1->setCurrentRow(0, QItemSelectionModel::NoUpdate);
}

std::vector<std::string> TListDlgForm::SelectedItems() const {
    std::vector<std::string> items;
    // Walking the items by index gives list order, whatever order the user picked them in.
    for (int i = 0; i < ListBox1->count(); ++i)
        if (ListBox1->item(i)->isSelected()) items.push_back(FromQString(ListBox1->item(i)->text()));
    return items;
}

void TListDlgForm::SetAllSelected(bool Selected) {
    for (int i = 0; i < ListBox1->count(); ++i) ListBox1->item(i)->setSelected(Selected);
}

}  // namespace ostra
