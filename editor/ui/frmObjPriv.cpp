// The field chooser.
#include "editor/ui/frmObjPriv.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "host/ui/FormHelpers.h"
#include "host/ui/QtText.h"

namespace ostra {

namespace {

// Returns the indices of the selected items in list order, or an empty vector when nothing is
// selected. These are the row numbers that FState's Include and Exclude take.
std::vector<int> SelectedRows(const QListWidget* List) {
    std::vector<int> rows;
    for (int i = 0; i < List->count(); ++i)
        if (List->item(i)->isSelected()) rows.push_back(i);
    return rows;
}

// The list is cleared first, so each call replaces its contents.
void Fill(QListWidget* List, const std::vector<std::string>& Items) {
    List->clear();
    for (const std::string& item : Items) List->addItem(ToQString(item));
}

}  // namespace

TObjPrivForm::TObjPrivForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("ObjPrivForm");
    setWindowTitle("Data Privilege Settings");
    SrcList = Named(new QListWidget, "SrcList");
    DstList = Named(new QListWidget, "DstList");
    // Both lists allow several fields to be moved at once.
    for (QListWidget* list : {SrcList, DstList}) list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    IncludeBtn = Named(new QPushButton(">"), "IncludeBtn");
    IncAllBtn = Named(new QPushButton(">>"), "IncAllBtn");
    ExcludeBtn = Named(new QPushButton("<"), "ExcludeBtn");
    ExAllBtn = Named(new QPushButton("<<"), "ExAllBtn");
    OKBtn = Named(new QPushButton("OK"), "OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = Named(new QPushButton("Cancel"), "CancelBtn");

    auto* box = new QGroupBox("Fields included in privilege");
    auto* grid = new QGridLayout(box);
    grid->addWidget(new QLabel("Available Fields:"), 0, 0);
    grid->addWidget(new QLabel("Included Fields:"), 0, 2);
    grid->addWidget(SrcList, 1, 0);
    auto* moves = new QVBoxLayout;
    moves->addStretch();
    for (QPushButton* button : {IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn}) {
        button->setFixedWidth(40);
        moves->addWidget(button);
    }
    moves->addStretch();
    grid->addLayout(moves, 1, 1);
    grid->addWidget(DstList, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addLayout(ButtonRow({OKBtn, CancelBtn}));
    setFixedSize(460, 330);

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // After the move, ShowLists rebuilds both lists and selects the row that Include returns in
    // the source list, if that row is in range.
    connect(IncludeBtn, &QPushButton::clicked, this, [this] { ShowLists(SrcList, FState.Include(SelectedRows(SrcList))); });
    connect(ExcludeBtn, &QPushButton::clicked, this, [this] { ShowLists(DstList, FState.Exclude(SelectedRows(DstList))); });
    connect(IncAllBtn, &QPushButton::clicked, this, [this] {
        FState.IncludeAll();
        // ShowLists skips the selection when row 0 does not exist in the rebuilt list.
        ShowLists(SrcList, 0);
    });
    connect(ExAllBtn, &QPushButton::clicked, this, [this] {
        FState.ExcludeAll();
        ShowLists(DstList, 0);
    });
}

void TObjPrivForm::LoadFieldLists(const std::string& Fields, const std::vector<std::string>& AllFields) {
    // FState owns the field lists; the widgets are only redrawn from it.
    FState.Load(Fields, AllFields);
    ShowLists();
}

void TObjPrivForm::ShowLists(QListWidget* List, int Select) {
    // Both lists are rebuilt from FState after every change, so any earlier selection in them is
    // lost.
    Fill(SrcList, FState.Available());
    Fill(DstList, FState.Included());
    // An out-of-range Select, such as -1 or a row past the end, leaves no current row and the
    // focus unchanged.
    if (List && Select >= 0 && Select < List->count()) {
        List->setCurrentRow(Select);
        List->setFocus();
    }
    // Each pair of move buttons follows the list it takes from. Example: with no available fields,
    // ">" and ">>" are disabled.
    IncludeBtn->setEnabled(!FState.Available().empty());
    IncAllBtn->setEnabled(!FState.Available().empty());
    ExcludeBtn->setEnabled(!FState.Included().empty());
    ExAllBtn->setEnabled(!FState.Included().empty());
}

}  // namespace ostra
