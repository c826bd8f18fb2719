// The group and user management dialog.
#include "editor/ui/frmGroupMgt.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "editor/ui/frmNewUser.h"
#include "editor/ui/frmPrivilegeMgt.h"
#include "host/ui/Application.h"
#include "host/ui/FormHelpers.h"
#include "host/ui/ModalRun.h"
#include "host/ui/QtText.h"

namespace ostra {

namespace {

// Both clear() and setCurrentRow() can emit currentRowChanged, which is why ShowState sets
// FShowing around these calls.
void FillList(QListWidget* List, const std::vector<std::string>& Items, int Selected) {
    List->clear();
    for (const std::string& item : Items) List->addItem(ToQString(item));
    List->setCurrentRow(Selected);
}

}  // namespace

TGroupMgtForm::TGroupMgtForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("GroupMgtForm");
    setWindowTitle("Groups and Users");
    pcGroup = Named(new QTabWidget, "pcGroup");
    tsUsers = Named(new QWidget, "tsUsers");
    pcGroup->addTab(tsUsers, "Group and User Management");
    lbGroups = Named(new QListWidget, "lbGroups");
    lbUsers = Named(new QListWidget, "lbUsers");
    btnAddGroup = Named(new QPushButton("Add Group"), "btnAddGroup");
    btnDeleteGroup = Named(new QPushButton("Delete Group"), "btnDeleteGroup");
    btnRenameGroup = Named(new QPushButton("Rename Group"), "btnRenameGroup");
    btnViewGroup = Named(new QPushButton("Edit Privileges"), "btnViewGroup");
    btnAddUser = Named(new QPushButton("Add User"), "btnAddUser");
    btnDeleteUser = Named(new QPushButton("Delete User"), "btnDeleteUser");
    btnChangePword = Named(new QPushButton("Change Password"), "btnChangePword");
    BitBtn1 = Named(new QPushButton("Close"), "BitBtn1");
    // As the default button, Close is what Enter triggers while the lists have focus.
    BitBtn1->setDefault(true);

    // Each list takes column 0 with its own button stack in column 1: groups in rows 0 and 1,
    // users in rows 2 and 3. The addStretch calls keep the buttons at the top of each stack.
    auto* page = new QGridLayout(tsUsers);
    page->addWidget(Named(new QLabel("Groups:"), "Label1"), 0, 0);
    page->addWidget(lbGroups, 1, 0);
    auto* groupButtons = new QVBoxLayout;
    for (QPushButton* button : {btnAddGroup, btnDeleteGroup, btnRenameGroup, btnViewGroup})
        groupButtons->addWidget(button);
    groupButtons->addStretch();
    page->addLayout(groupButtons, 1, 1);
    page->addWidget(Named(new QLabel("Users:"), "Label2"), 2, 0);
    page->addWidget(lbUsers, 3, 0);
    auto* userButtons = new QVBoxLayout;
    for (QPushButton* button : {btnAddUser, btnDeleteUser, btnChangePword}) userButtons->addWidget(button);
    userButtons->addStretch();
    page->addLayout(userButtons, 3, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcGroup);
    layout->addLayout(ButtonRow({BitBtn1}));
    setFixedSize(440, 460);

    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    // Without the FShowing guard, refilling the lists in ShowState would send each intermediate
    // row back into the state through Run. That Run would call ShowState again and refill the
    // lists while they are still being filled.
    connect(lbGroups, &QListWidget::currentRowChanged, this, [this](int Row) {
        if (!FShowing) Run([Row](TGroupMgtState& State) { State.SelectGroup(Row); });
    });
    connect(lbUsers, &QListWidget::currentRowChanged, this, [this](int Row) {
        if (!FShowing) Run([Row](TGroupMgtState& State) { State.SelectUser(Row); });
    });
    // This builds a state command that creates a TNewUserForm on the stack and hands the state
    // only a callback. The state therefore decides whether and with which entries the dialog is
    // shown. The callback captures the dialog by reference and is valid only while this command
    // runs. In password mode, the dialog is first set up for the user selected now.
    auto userDialog = [this](bool PasswordMode) {
        return [this, PasswordMode](TGroupMgtState& State) {
            TNewUserForm dialog(this);
            if (PasswordMode) dialog.SetPasswordMode(State.SelectedUser());
            const TShowUserDialog show = [&dialog](TUserEntries& Entries) { return dialog.ShowUser(Entries); };
            PasswordMode ? State.ChangePassword(show) : State.AddUser(show);
        };
    };
    connect(btnAddGroup, &QPushButton::clicked, this, [this] { Run(&TGroupMgtState::AddGroup); });
    connect(btnRenameGroup, &QPushButton::clicked, this, [this] { Run(&TGroupMgtState::RenameGroup); });
    connect(btnDeleteGroup, &QPushButton::clicked, this, [this] { Run(&TGroupMgtState::DeleteGroup); });
    connect(btnDeleteUser, &QPushButton::clicked, this, [this] { Run(&TGroupMgtState::DeleteUser); });
    connect(btnAddUser, &QPushButton::clicked, this, [this, userDialog] { Run(userDialog(false)); });
    connect(btnChangePword, &QPushButton::clicked, this, [this, userDialog] { Run(userDialog(true)); });
    // Editing privileges does not go through Run because it does not change the state's lists, so
    // no ShowState follows it.
    connect(btnViewGroup, &QPushButton::clicked, this, [this] { CallHandled([this] { EditPrivileges(); }); });
}

TGroupMgtForm::~TGroupMgtForm() = default;

// Any earlier state is replaced by the new one. Until this is called FState is null, and every Run
// returns at once.
void TGroupMgtForm::OpenOnDatabase(TOrqDataBase* Database) {
    FDatabase = Database;
    FState = std::make_unique<TGroupMgtState>(*Database);
    FState->LoadGroups("");
    ShowState();
}

// FShowing is reset before the buttons are read; only the list filling emits row signals.
void TGroupMgtForm::ShowState() {
    FShowing = true;
    FillList(lbGroups, FState->Groups(), FState->GroupIndex());
    FillList(lbUsers, FState->Users(), FState->UserIndex());
    FShowing = false;
    const TGroupButtons buttons = FState->Buttons();
    btnRenameGroup->setEnabled(buttons.RenameGroup);
    btnDeleteGroup->setEnabled(buttons.DeleteGroup);
    btnViewGroup->setEnabled(buttons.EditPrivileges);
    btnDeleteUser->setEnabled(buttons.DeleteUser);
    btnChangePword->setEnabled(buttons.ChangePassword);
}

// Command is called through CallHandled, so an exception in it is reported and does not stop
// ShowState. The lists and buttons are then redrawn from whatever the state holds.
void TGroupMgtForm::Run(const std::function<void(TGroupMgtState&)>& Command) {
    if (!FState) return;
    CallHandled([&] { Command(*FState); });
    ShowState();
}

// With no group selected, the name is empty and no dialog opens. The privilege dialog runs modally
// and changes nothing this form shows.
void TGroupMgtForm::EditPrivileges() {
    const std::string group = FState->SelectedGroup();
    if (group.empty()) return;
    TPrivilegeMgtForm dialog(this);
    dialog.OpenForGroup(FDatabase, group, false);
    RunModal(dialog);
}

}  // namespace ostra
