// frmNewUser: TNewUserForm, the small user dialog ("Add new user"): a user name and a password
// typed twice (masked), each at most 30 characters, with Cancel (BitBtn1) and OK (BitBtn2). In
// password mode (SetPasswordMode) the user name is fixed and the caption reads "Change user
// password". ShowUser runs it modally over the entries of a password loop (GroupMgtRules.h).
#pragma once
#include <QDialog>
#include <string>

#include "editor/core/GroupMgtRules.h"

class QLineEdit;
class QPushButton;

namespace ostra {

class TNewUserForm : public QDialog {
public:
    explicit TNewUserForm(QWidget* Parent = nullptr);
    // The user name box disabled, painted in the button face colour and filled with UserName;
    // the caption "Change user password".
    void SetPasswordMode(const std::string& UserName);
    // Shows the dialog modally with Entries' passwords (and name, outside password mode) in the
    // boxes; on OK the boxes' texts go back into Entries and the result is true.
    bool ShowUser(TUserEntries& Entries);

    QLineEdit* ebUsername;
    QLineEdit* ebPassword1;
    QLineEdit* ebPassword2;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
};

}  // namespace ostra
