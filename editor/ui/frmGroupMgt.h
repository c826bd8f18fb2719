// frmGroupMgt: TGroupMgtForm, the group and user management dialog of a secured database: the
// groups (lbGroups) with Add, Delete and Rename Group and Edit Privileges, the users of the
// selected group (lbUsers) with Add User, Delete User and Change Password, and Close (BitBtn1).
// Its lists and commands are TGroupMgtState's (editor/core/GroupMgtRules.h); an engine error is
// shown by the exception report and leaves the lists as they were.
#pragma once
#include <QDialog>
#include <memory>

#include "editor/core/GroupMgtRules.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace ostra {

class TOrqDataBase;

class TGroupMgtForm : public QDialog {
public:
    explicit TGroupMgtForm(QWidget* Parent = nullptr);
    ~TGroupMgtForm() override;
    // Binds the dialog to Database and lists its groups, the first one selected.
    void OpenOnDatabase(TOrqDataBase* Database);

    QTabWidget* pcGroup;
    QWidget* tsUsers;
    QListWidget* lbGroups;
    QListWidget* lbUsers;
    QPushButton *btnAddGroup, *btnDeleteGroup, *btnRenameGroup, *btnViewGroup;
    QPushButton *btnAddUser, *btnDeleteUser, *btnChangePword;
    QPushButton* BitBtn1;

private:
    // Shows the state's lists, selections and button enabling.
    void ShowState();
    // Runs a command of the state and shows the result (also after an error).
    void Run(const std::function<void(TGroupMgtState&)>& Command);
    void EditPrivileges();

    TOrqDataBase* FDatabase = nullptr;
    std::unique_ptr<TGroupMgtState> FState;
    bool FShowing = false;
};

}  // namespace ostra
