// The index definition dialog.
#include "editor/ui/frmIndexDef.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/core/IndexDefRules.h"
#include "editor/core/TableEditorRules.h"
#include "engine/storage/orqRestructureDefs.h"
#include "host/ui/Application.h"
#include "host/ui/FormHelpers.h"
#include "host/ui/QtText.h"

namespace ostra {

namespace {

// Texts are read in display order. For SrcList that order is sorted, and for DstList it is the
// index's field order.
std::vector<std::string> Items(const QListWidget* List) {
    std::vector<std::string> items;
    for (int i = 0; i < List->count(); ++i) items.push_back(FromQString(List->item(i)->text()));
    return items;
}
// After clear(), the items are re-added in the given order. SrcList re-sorts them itself, while
// DstList keeps the order of Items.
void Fill(QListWidget* List, const std::vector<std::string>& Items) {
    List->clear();
    for (const std::string& item : Items) List->addItem(ToQString(item));
}

}  // namespace

TIndexDefForm::TIndexDefForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("IndexDefForm");
    setWindowTitle(CIndexDefCaption);
    ebIndexName = Named(new QLineEdit, "ebIndexName");
    SrcList = Named(new QListWidget, "SrcList");
    // Only SrcList sorts. DstList must keep the order in which fields were added, because Choice
    // reports that order as the index's field order.
    SrcList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SrcList->setSortingEnabled(true);
    DstList = Named(new QListWidget, "DstList");
    DstList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Every move button is a small fixed-size tool button whose caption is the arrow text.
    auto tool = [](const char* Caption, const char* Name) {
        auto* button = Named(new QToolButton, Name);
        button->setText(Caption);
        button->setFixedSize(28, 24);
        return button;
    };
    IncludeBtn = tool(">", "IncludeBtn");
    IncAllBtn = tool(">>", "IncAllBtn");
    ExcludeBtn = tool("<", "ExcludeBtn");
    ExAllBtn = tool("<<", "ExAllBtn");
    cbUnique = Named(new QCheckBox("Unique"), "cbUnique");
    cbPrimary = Named(new QCheckBox("Primary"), "cbPrimary");
    cbCaseInsens = Named(new QCheckBox("Case Insensitive"), "cbCaseInsens");
    cbDesc = Named(new QCheckBox("Descending"), "cbDesc");
    BitBtn1 = Named(new QPushButton("Cancel"), "BitBtn1");
    BitBtn2 = Named(new QPushButton("OK"), "BitBtn2");
    BitBtn2->setDefault(true);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel("Index Name "));
    nameRow->addWidget(ebIndexName, 1);
    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel("Available Fields"), 0, 0);
    lists->addWidget(new QLabel("Indexed Fields:"), 0, 2);
    lists->addWidget(SrcList, 1, 0);
    auto* moves = new QVBoxLayout;
    moves->addStretch();
    for (QToolButton* button : {IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn}) moves->addWidget(button);
    moves->addStretch();
    lists->addLayout(moves, 1, 1);
    lists->addWidget(DstList, 1, 2);
    auto* options = Named(new QGroupBox("Index Options"), "GroupBox1");
    auto* optionsLayout = new QHBoxLayout(options);
    for (QCheckBox* box : {cbUnique, cbPrimary, cbCaseInsens, cbDesc}) optionsLayout->addWidget(box);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addLayout(lists, 1);
    layout->addWidget(options);
    layout->addLayout(ButtonRow({BitBtn2, BitBtn1}));
    resize(420, 330);

    // Each handler runs through CallHandled, so an exception from BitBtn2Click's validation is
    // reported and the dialog stays open. Cancel needs no wrapping and goes straight to reject.
    auto bind = [this](QAbstractButton* Button, void (TIndexDefForm::*Handler)()) {
        connect(Button, &QAbstractButton::clicked, this, [this, Handler] { CallHandled([&] { (this->*Handler)(); }); });
    };
    bind(IncludeBtn, &TIndexDefForm::IncludeBtnClick);
    bind(ExcludeBtn, &TIndexDefForm::ExcludeBtnClick);
    bind(IncAllBtn, &TIndexDefForm::IncAllBtnClick);
    bind(ExAllBtn, &TIndexDefForm::ExcAllBtnClick);
    bind(BitBtn2, &TIndexDefForm::BitBtn2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    // Both lists are still empty here, so all four move buttons start disabled until SetLists
    // fills them.
    UpdateButtons();
}

// The lists replace any earlier contents. The button states are recomputed afterwards because they
// depend only on the list counts.
void TIndexDefForm::SetLists(const std::vector<std::string>& Available, const std::vector<std::string>& Fields) {
    Fill(SrcList, Available);
    Fill(DstList, Fields);
    UpdateButtons();
}

// A null Index marks a new index: the name is blank, all four options start unchecked, and none of
// them counts as that index's own settings. FOtherNames holds the names of the other indexes for
// the name check in BitBtn2Click; a null Indexes leaves it empty.
void TIndexDefForm::SetupIndexDialog(TRestructureIndexDef* Index, TRestructureIndexDefs* Indexes) {
    FIndex = Index;
    FIndexes = Indexes;
    FNewIndex = Index == nullptr;
    FOtherNames = Indexes ? OtherIndexNames(*Indexes, Index) : std::vector<std::string>();
    ebIndexName->setText(Index ? ToQString(Index->Name()) : QString());
    const TIndexOptions options = Index ? Index->Options() : TIndexOptions{};
    cbPrimary->setChecked(options.Contains(ixPrimary));
    cbUnique->setChecked(options.Contains(ixUnique));
    cbCaseInsens->setChecked(options.Contains(ixCaseInsensitive));
    cbDesc->setChecked(options.Contains(ixDescending));
    UpdateButtons();
}

// Fields come from DstList in the order shown, and each option is copied directly from its check
// box.
TIndexChoice TIndexDefForm::Choice() const {
    TIndexChoice choice;
    choice.Name = FromQString(ebIndexName->text());
    choice.Fields = Items(DstList);
    choice.Unique = cbUnique->isChecked();
    choice.Primary = cbPrimary->isChecked();
    choice.CaseInsensitive = cbCaseInsens->isChecked();
    choice.Descending = cbDesc->isChecked();
    return choice;
}

// Both lists are copied to plain vectors together with one selection flag per Source row. For
// example, three rows with only the middle one selected give {false, true, false}.
// MoveSelectedItems changes from and to in place and returns a row to make current in Source, or a
// negative number for none. Both widgets are then refilled from the vectors.
void TIndexDefForm::MoveSelected(QListWidget* Source, QListWidget* Dest) {
    std::vector<std::string> from = Items(Source), to = Items(Dest);
    std::vector<bool> selected;
    for (int i = 0; i < Source->count(); ++i) selected.push_back(Source->item(i)->isSelected());
    const int select = MoveSelectedItems(from, selected, to);
    Fill(Source, from);
    Fill(Dest, to);
    Source->setFocus();
    if (select >= 0) Source->setCurrentRow(select);
    UpdateButtons();
}

// Focus returns to Source, which is now empty; UpdateButtons then disables both buttons that move
// out of it.
void TIndexDefForm::MoveAll(QListWidget* Source, QListWidget* Dest) {
    std::vector<std::string> from = Items(Source), to = Items(Dest);
    MoveAllItems(from, to);
    Fill(Source, from);
    Fill(Dest, to);
    Source->setFocus();
    UpdateButtons();
}

void TIndexDefForm::IncludeBtnClick() { MoveSelected(SrcList, DstList); }
void TIndexDefForm::ExcludeBtnClick() { MoveSelected(DstList, SrcList); }
void TIndexDefForm::IncAllBtnClick() { MoveAll(SrcList, DstList); }
void TIndexDefForm::ExcAllBtnClick() { MoveAll(DstList, SrcList); }

// Enabling depends only on item counts, not on selection, so Include and Exclude stay enabled even
// when no row is selected.
void TIndexDefForm::UpdateButtons() {
    IncludeBtn->setEnabled(SrcList->count() > 0);
    IncAllBtn->setEnabled(SrcList->count() > 0);
    ExcludeBtn->setEnabled(DstList->count() > 0);
    ExAllBtn->setEnabled(DstList->count() > 0);
}

// The static empty set stands in when FIndexes is null, so ValidateIndexDef always gets a valid
// reference. If ValidateIndexDef throws, accept() is never reached and the dialog stays open with
// its entries.
void TIndexDefForm::BitBtn2Click() {
    static const TRestructureIndexDefs none;
    ValidateIndexDef(FromQString(ebIndexName->text()), FOtherNames, DstList->count() > 0, cbPrimary->isChecked(),
                     FIndexes ? *FIndexes : none, FIndex);
    accept();
}

}  // namespace ostra
