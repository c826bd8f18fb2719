// The database properties dialog.
#include "editor/ui/frmDBProperties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "host/UIServices.h"
#include "host/ui/FormHelpers.h"

namespace ostra {

namespace {

// An edit painted as the window (enabled) or as the menu (disabled or read-only).
void Paint(QLineEdit* Edit, bool AsWindow) {
    // Works on a copy of the edit's palette and changes only Base, taking the Active group's Base
    // or Button colour.
    QPalette palette = Edit->palette();
    palette.setColor(QPalette::Base, AsWindow ? palette.color(QPalette::Active, QPalette::Base)
                                              : palette.color(QPalette::Active, QPalette::Button));
    Edit->setPalette(palette);
}

}  // namespace

TDBPropertiesForm::TDBPropertiesForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("DBPropertiesForm");
    setWindowTitle("Database Properties");
    resize(420, 330);
    PageControl1 = Named(new QTabWidget(this), "PageControl1");

    auto* summary = Named(new QWidget, "tsDBProperties");
    auto* form = new QFormLayout(summary);
    ebDBName = Named(new QLineEdit, "ebDBName");
    ebVersion = Named(new QLineEdit, "ebVersion");
    ebVersion->setReadOnly(true);
    // Read-only fields are painted in the menu colour from the start.
    Paint(ebVersion, false);
    ebOwner = Named(new QLineEdit, "ebOwner");
    ebDateCreated = Named(new QLineEdit, "ebDateCreated");
    ebDateCreated->setReadOnly(true);
    Paint(ebDateCreated, false);
    cbDefaultSort = Named(new QComboBox, "cbDefaultSort");
    form->addRow("Database Name: ", ebDBName);
    form->addRow("Database Version", ebVersion);
    form->addRow("Owner:", ebOwner);
    form->addRow("Date Created:", ebDateCreated);
    form->addRow("Default Sort Order: ", cbDefaultSort);
    PageControl1->addTab(summary, "Summary");

    auto* security = Named(new QWidget, "TabSheet1");
    auto* group = Named(new QGroupBox("Security Options"), "GroupBox1");
    auto* groupLayout = new QVBoxLayout(group);
    cbEncryption = Named(new QCheckBox("Use Data Encryption"), "cbEncryption");
    groupLayout->addWidget(cbEncryption);
    groupLayout->addWidget(new QLabel("Master Database Key/Password"));
    auto* keys = new QFormLayout;
    ebMasterKey1 = Named(new QLineEdit, "ebMasterKey1");
    ebMasterKey2 = Named(new QLineEdit, "ebMasterKey2");
    // The key is a password: masked while it is typed, as in the login dialog.
    for (QLineEdit* key : {ebMasterKey1, ebMasterKey2}) key->setEchoMode(QLineEdit::Password);
    keys->addRow("Key value", ebMasterKey1);
    keys->addRow("Check value", ebMasterKey2);
    groupLayout->addLayout(keys);
    cbPasswordAccess = Named(new QCheckBox("Implement User and Group management"), "cbPasswordAccess");
    groupLayout->addWidget(cbPasswordAccess);
    groupLayout->addStretch();
    (new QVBoxLayout(security))->addWidget(group);
    PageControl1->addTab(security, "Security");

    btnCreate = Named(new QPushButton("OK"), "btnCreate");
    btnCreate->setDefault(true);
    BitBtn2 = Named(new QPushButton("Cancel"), "BitBtn2");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addLayout(ButtonRow({btnCreate, BitBtn2}));

    // Connected to clicked, which only the user's click emits. Hence SetViewMode calls
    // cbEncryptionClick itself.
    connect(cbEncryption, &QCheckBox::clicked, this, [this] { cbEncryptionClick(); });
    connect(btnCreate, &QPushButton::clicked, this, [this] {
        // The flag tells done that it was reached from OK, not from Escape or the close box.
        FOKPressed = true;
        done(Accepted);
    });
    connect(BitBtn2, &QPushButton::clicked, this, [this] {
        FOKPressed = false;
        done(Rejected);
    });
}

void TDBPropertiesForm::cbEncryptionClick() {
    const bool on = cbEncryption->isChecked();
    cbPasswordAccess->setEnabled(on);
    ebMasterKey1->setEnabled(on);
    Paint(ebMasterKey1, on);
    if (!on) ebMasterKey1->clear();
    ebMasterKey2->setEnabled(on);
    Paint(ebMasterKey2, on);
    ebMasterKey2->setText(ebMasterKey1->text());
}

void TDBPropertiesForm::SetViewMode(bool ViewOnly) {
    // Syncs the key fields with the checkbox first; view mode then disables everything.
    cbEncryptionClick();
    for (QWidget* control : std::initializer_list<QWidget*>{ebDBName, ebVersion, ebOwner, ebDateCreated, ebMasterKey1,
                                                            ebMasterKey2, cbDefaultSort, cbEncryption, cbPasswordAccess})
        control->setEnabled(!ViewOnly);
    // In view mode every edit is painted as disabled. In create mode the key fields keep the
    // colours that cbEncryptionClick set.
    if (ViewOnly)
        for (QLineEdit* edit : {ebDBName, ebVersion, ebOwner, ebDateCreated, ebMasterKey1, ebMasterKey2})
            Paint(edit, false);
    btnCreate->setText(ViewOnly ? "Done" : "Create");
}

void TDBPropertiesForm::done(int Result) {
    const bool ok = FOKPressed;
    // Cleared on each call, so a later done that did not come from OK skips the check.
    FOKPressed = false;
    // The keys are compared only when OK was pressed and the key field is enabled, which means
    // encryption is ticked and the form is not in view mode.
    if (ok && Result == Accepted && ebMasterKey1->isEnabled() && ebMasterKey1->text() != ebMasterKey2->text()) {
        MessageDlg("The master key/password values do not match", mtWarning, TMsgDlgButtons{mbOK});
        return;
    }
    QDialog::done(Result);
}

}  // namespace ostra
