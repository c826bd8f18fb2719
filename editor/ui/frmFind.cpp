// The key search dialog.
#include "editor/ui/frmFind.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "engine/components/orqTable.h"
#include "host/ui/Application.h"

namespace ostra {

// Fields and Key Value are the base grid's column headers; sgRange, laid out below, is the grid
// the base dialog owns. Apply runs inside CallHandled, so an error from the key search is reported
// there instead of leaving the slot. Close needs no wrapping.
TKeyForm::TKeyForm(QWidget* Parent) : TKeyGridDialog(Parent, {"Fields", "Key Value"}, 120) {
    setObjectName("KeyForm");
    setWindowTitle("Set Table Key");
    auto* label = new QLabel("Search Settings");
    rgSearchType = new QGroupBox("Search type: ");
    rgSearchType->setObjectName("rgSearchType");
    rbFindExact = new QRadioButton("Find Exact");
    rbFindExact->setObjectName("rbFindExact");
    // Exact search is the default. BitBtn1Click reads this button at each click, so switching to
    // Find Nearest applies to the next Apply.
    rbFindExact->setChecked(true);
    rbFindNearest = new QRadioButton("Find Nearest");
    rbFindNearest->setObjectName("rbFindNearest");
    auto* radios = new QHBoxLayout(rgSearchType);
    radios->addWidget(rbFindExact);
    radios->addWidget(rbFindNearest);
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), "Apply");
    BitBtn1->setObjectName("BitBtn1");
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), "Close");
    BitBtn2->setObjectName("BitBtn2");
    connect(BitBtn1, &QPushButton::clicked, this, [this] { CallHandled([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(sgRange, 1);
    layout->addWidget(rgSearchType);
    layout->addLayout(buttons);
    resize(sizeHint().width(), 240);
}

void TKeyForm::SetTable(TOrqTable* Table) {
    BindTable(Table);
    // EditKey must come before ReadKeyValues so that column 1 is filled from the search key last
    // set rather than from the current record.
    ReadKeys([this] {
        FTable->EditKey();
        ReadKeyValues(1);
    });
}

// SetKey must come first so that AssignKeyValues writes the cells of column 1 into the key buffer.
// ApplyKey then searches, exactly when its argument is true and nearest when it is false.
void TKeyForm::BitBtn1Click() {
    FTable->SetKey();
    AssignKeyValues(1);
    FTable->ApplyKey(rbFindExact->isChecked());
}

// The dialog has nothing to undo, because each Apply already moved the table.
void TKeyForm::BitBtn2Click() { done(QDialog::Accepted); }

// This overrides the base's hook for leaving key state: CancelKey drops the key being edited and
// returns the table to its former state.
void TKeyForm::LeaveKeyState() { FTable->CancelKey(); }

}  // namespace ostra
