// The key range dialog.
#include "editor/ui/frmRange.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "engine/components/orqTable.h"
#include "host/ui/Application.h"

namespace ostra {

// Apply and Clear range run inside CallHandled, so an error the table raises while setting or
// cancelling the range is handled there rather than leaving the slot; Close calls done directly.
TRangeForm::TRangeForm(QWidget* Parent) : TKeyGridDialog(Parent, {"Fields", "Range Start", "Range End"}, 106) {
    setObjectName("RangeForm");
    setWindowTitle("Set Table Range");
    auto* label = new QLabel("Range Settings");
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), "Apply");
    BitBtn1->setObjectName("BitBtn1");
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), "Close");
    BitBtn2->setObjectName("BitBtn2");
    BitBtn3 = new QPushButton(style()->standardIcon(QStyle::SP_DialogResetButton), "Clear range");
    BitBtn3->setObjectName("BitBtn3");
    connect(BitBtn1, &QPushButton::clicked, this, [this] { CallHandled([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { CallHandled([this] { BitBtn3Click(); }); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {BitBtn1, BitBtn3, BitBtn2}) buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(sgRange, 1);
    layout->addLayout(buttons);
    resize(sizeHint().width(), 220);
}

// Each EditRange call comes before the read of its column, so column 1 is filled from the start
// key and column 2 from the end key. Both reads run inside ReadKeys, after BindTable has set
// FTable.
void TRangeForm::SetTable(TOrqTable* Table) {
    BindTable(Table);
    ReadKeys([this] {
        FTable->EditRangeStart();
        ReadKeyValues(1);
        FTable->EditRangeEnd();
        ReadKeyValues(2);
    });
}

// ApplyRange comes last, so the range is put in force only after both keys have been assigned.
// Each SetRange call picks the key that the following AssignKeyValues fills.
void TRangeForm::BitBtn1Click() {
    FTable->SetRangeStart();
    AssignKeyValues(1);
    FTable->SetRangeEnd();
    AssignKeyValues(2);
    FTable->ApplyRange();
}

void TRangeForm::BitBtn2Click() { done(QDialog::Accepted); }

// The cells are emptied first. Both bounds are then begun with nothing assigned from the cells
// before the range is cancelled.
void TRangeForm::BitBtn3Click() {
    ClearCells(false);
    FTable->SetRangeStart();
    FTable->SetRangeEnd();
    FTable->CancelRange();
}

// Leaving the key state here drops the range in force on FTable.
void TRangeForm::LeaveKeyState() { FTable->CancelRange(); }

}  // namespace ostra
