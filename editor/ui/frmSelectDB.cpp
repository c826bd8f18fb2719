// The start dialog.
#include "editor/ui/frmSelectDB.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "host/ui/FormHelpers.h"
#include "host/ui/QtText.h"

namespace ostra {

namespace {

// A 32 by 32 standard icon from the application's style, centred in a fixed 40 by 40 label.
QLabel* Picture(QStyle::StandardPixmap Pixmap, const char* Name) {
    auto* label = new QLabel;
    label->setObjectName(Name);
    label->setPixmap(QApplication::style()->standardIcon(Pixmap).pixmap(32, 32));
    label->setFixedSize(40, 40);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

TSelectDBForm::TSelectDBForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("SelectDBForm");
    setWindowTitle("Ostra");
    resize(460, 300);
    Image1 = Picture(QStyle::SP_FileIcon, "Image1");
    Image2 = Picture(QStyle::SP_DirOpenIcon, "Image2");
    rbNewDB = new QRadioButton("Create a new database");
    rbNewDB->setObjectName("rbNewDB");
    rbOpenDB = new QRadioButton("Open an existing database");
    rbOpenDB->setObjectName("rbOpenDB");
    // Opening an existing database is the default choice, so the list starts enabled.
    rbOpenDB->setChecked(true);
    lbOpenList = new QListWidget;
    lbOpenList->setObjectName("lbOpenList");
    // The CMoreFiles entry is row 0, and recent files are appended after it.
    lbOpenList->addItem(CMoreFiles);
    btnOK = new QPushButton("OK");
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton("Cancel");
    btnCancel->setObjectName("btnCancel");

    auto* newRow = new QHBoxLayout;
    newRow->addWidget(Image1);
    newRow->addWidget(rbNewDB, 1);
    auto* openRow = new QHBoxLayout;
    openRow->addWidget(Image2);
    openRow->addWidget(rbOpenDB, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(newRow);
    layout->addLayout(openRow);
    layout->addWidget(lbOpenList, 1);
    layout->addLayout(ButtonRow({btnOK, btnCancel}));

    connect(rbOpenDB, &QRadioButton::clicked, this, [this] { rbOpenDBClick(); });
    connect(rbNewDB, &QRadioButton::clicked, this, [this] { rbNewDBClick(); });
    // The filter catches a double click on the radio button itself; see eventFilter.
    rbNewDB->installEventFilter(this);
    connect(lbOpenList, &QListWidget::itemDoubleClicked, this, [this] {
        // A double click on the list closes it with OK only while an item is selected.
        if (SelectedIndex() >= 0) accept();
    });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    btnOK->setFocus();
}

bool TSelectDBForm::eventFilter(QObject* Watched, QEvent* Event) {
    // A double click on "Create a new database" chooses it and closes the dialog with OK.
    if (Watched == rbNewDB && Event->type() == QEvent::MouseButtonDblClick) {
        rbNewDB->setChecked(true);
        rbNewDBClick();
        accept();
        // Returning true keeps the double click from reaching the radio button.
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TSelectDBForm::SetRecentFiles(const TRecentFiles& List) {
    for (const TRecentFile& entry : List) lbOpenList->addItem(FileNameToQString(entry.Path));
    // Row 0 is the CMoreFiles entry added in the constructor, not the first recent file, so that
    // entry starts out current.
    if (lbOpenList->count() > 0) lbOpenList->setCurrentRow(0);
}

void TSelectDBForm::rbOpenDBClick() {
    lbOpenList->setEnabled(true);
    QPalette palette = lbOpenList->palette();
    palette.setColor(QPalette::Text, Qt::black);
    // Text is black while the list is enabled.
    lbOpenList->setPalette(palette);
}

void TSelectDBForm::rbNewDBClick() {
    lbOpenList->setEnabled(false);
    QPalette palette = lbOpenList->palette();
    // While the list is disabled, its text takes the palette's disabled window text colour.
    palette.setColor(QPalette::Text, palette.color(QPalette::Disabled, QPalette::WindowText));
    lbOpenList->setPalette(palette);
}

int TSelectDBForm::SelectedIndex() const {
    // A current row that is not selected counts as no choice and gives -1, as does no current
    // item.
    return lbOpenList->currentItem() && lbOpenList->currentItem()->isSelected() ? lbOpenList->currentRow() : -1;
}

}  // namespace ostra
