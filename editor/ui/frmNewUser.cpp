// The user dialog.
#include "editor/ui/frmNewUser.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/components/orqSecurityManager.h"
#include "host/ui/FormHelpers.h"
#include "host/ui/ModalRun.h"
#include "host/ui/QtText.h"

namespace ostra {

TNewUserForm::TNewUserForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("NewUserForm");
    setWindowTitle("Add new user");
    ebUsername = Named(new QLineEdit, "ebUsername");
    ebPassword1 = Named(new QLineEdit, "ebPassword1");
    ebPassword2 = Named(new QLineEdit, "ebPassword2");
    for (QLineEdit* edit : {ebUsername, ebPassword1, ebPassword2}) {
        // The password boxes get the same length limit as the name box: C_MaxSecurityNameLength
        // characters.
        edit->setMaxLength(C_MaxSecurityNameLength);
        edit->setMinimumWidth(180);
    }
    ebPassword1->setEchoMode(QLineEdit::Password);
    ebPassword2->setEchoMode(QLineEdit::Password);
    BitBtn1 = Named(new QPushButton("Cancel"), "BitBtn1");
    BitBtn2 = Named(new QPushButton("OK"), "BitBtn2");
    BitBtn2->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::accept);
    auto* fields = new QFormLayout;
    fields->addRow("User name:", ebUsername);
    fields->addRow("Password:", ebPassword1);
    fields->addRow("Confirm password:", ebPassword2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(ButtonRow({BitBtn2, BitBtn1}));
    // The dialog is fixed at the size its layout asks for, so it cannot be resized.
    setFixedSize(sizeHint());
}

void TNewUserForm::SetPasswordMode(const std::string& UserName) {
    ebUsername->setEnabled(false);
    QPalette palette = ebUsername->palette();
    // The base colour is swapped for the button colour so the fixed name reads as not editable.
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    ebUsername->setPalette(palette);
    ebUsername->setText(ToQString(UserName));
    setWindowTitle("Change user password");
}

bool TNewUserForm::ShowUser(TUserEntries& Entries) {
    // In password mode the name from SetPasswordMode stays, and Entries.UserName is not shown.
    if (ebUsername->isEnabled()) ebUsername->setText(ToQString(Entries.UserName));
    ebPassword1->setText(ToQString(Entries.Password1));
    ebPassword2->setText(ToQString(Entries.Password2));
    (ebUsername->isEnabled() ? ebUsername : ebPassword1)->setFocus();
    // On Cancel, Entries is left exactly as it came in.
    if (RunModal(*this) != QDialog::Accepted) return false;
    // In password mode the box still holds the SetPasswordMode name, so that name is written back
    // into Entries.UserName.
    Entries.UserName = FromQString(ebUsername->text());
    Entries.Password1 = FromQString(ebPassword1->text());
    Entries.Password2 = FromQString(ebPassword2->text());
    return true;
}

}  // namespace ostra
