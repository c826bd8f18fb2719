// The import data log window.
#include "editor/ui/frmDataLog.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/core/DataWizardRules.h"
#include "host/ui/FormHelpers.h"
#include "host/ui/ModalRun.h"
#include "host/ui/QtText.h"

namespace ostra {

TDataLogForm::TDataLogForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("DataLogForm");
    setWindowTitle("Import Data Log");
    resize(560, 380);
    Memo1 = LogPane("Memo1");
    btnOK = new QPushButton("OK");
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    // OK closes the log with Accepted.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;  // stretch on both sides keeps the button centred
    row->addStretch(1);
    row->addWidget(btnOK);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addLayout(row);
}

void ShowDataLog(const TStrings& Log, QWidget* Parent) {
    TDataLogForm form(Parent);
    // Windows line ends from DataLogText become "\n" for the memo.
    form.Memo1->setPlainText(ToQString(DataLogText(Log)).replace("\r\n", "\n"));
    // Runs the log modally; the form is destroyed when ShowDataLog returns.
    RunModal(form);
}

}  // namespace ostra
