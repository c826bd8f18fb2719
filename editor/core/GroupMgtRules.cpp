// The group and user management dialog's state and commands.
#include "editor/core/GroupMgtRules.h"

#include "engine/components/orqDataBase.h"
#include "engine/components/orqSecurityManager.h"
#include "host/Collation.h"
#include "host/Exceptions.h"
#include "host/StringList.h"
#include "host/SysUtils.h"
#include "host/UIServices.h"

namespace ostra {

namespace {

// Copies the list's strings in order into a vector, so the state's lists do not depend on a
// TStringList outliving the call.
std::vector<std::string> Lines(const TStringList& List) {
    std::vector<std::string> lines;
    for (int i = 0; i < List.Count(); ++i) lines.push_back(List.Strings(i));
    return lines;
}

}  // namespace

// Both entries are compared byte for byte, so a difference in case alone is a mismatch. Apply runs
// outside the loop, after the dialog has closed, and anything it raises reaches the caller. The
// dialog is never shown again after Apply has run.
bool RunPasswordLoop(TUserEntries& Entries, const TShowUserDialog& Show,
                     const std::function<void(const TUserEntries&)>& Apply) {
    for (;;) {
        if (!Show(Entries)) return false;
        if (Entries.Password1 == Entries.Password2) break;
        MessageDlg(CPasswordsDoNotMatch, mtError, TMsgDlgButtons{mbOK});
    }
    Apply(Entries);
    return true;
}

// The limits are checked on the trimmed name's length in bytes. For example, with MinLength 3, "
// ab " trims to "ab", which has 2 characters and raises the Exception.
std::string GroupNameOf(const std::string& Typed, int MinLength) {
    const std::string name = Trim(Typed);
    if (int(name.size()) < MinLength || int(name.size()) > C_MaxSecurityNameLength)
        throw Exception(Format("A group name has %d to %d characters", {MinLength, C_MaxSecurityNameLength}));
    return name;
}

// AnsiSameText ignores case, so "Administrators" or "ADMINISTRATORS" also keeps Rename and Delete
// disabled. An empty SelectedGroup means no group is selected.
TGroupButtons GroupButtons(const std::string& SelectedGroup, const std::string& SelectedUser) {
    TGroupButtons buttons;
    const bool group = !SelectedGroup.empty();
    buttons.RenameGroup = buttons.DeleteGroup = group && !AnsiSameText(SelectedGroup, C_AdministratorsGroup);
    buttons.EditPrivileges = group;
    buttons.DeleteUser = buttons.ChangePassword = !SelectedUser.empty();
    return buttons;
}

// The index is either -1 or within FGroups, because only LoadGroups and SelectGroup set it, and
// both check it against the list they hold.
std::string TGroupMgtState::SelectedGroup() const { return FGroupIndex >= 0 ? FGroups[FGroupIndex] : ""; }
std::string TGroupMgtState::SelectedUser() const { return FUserIndex >= 0 ? FUsers[FUserIndex] : ""; }

// The selection is reset to -1 before the search, so a Select that is not listed leaves no group
// selected and no users. The search is case-sensitive and does not stop at a match, so if two
// names are equal the last one is selected.
void TGroupMgtState::LoadGroups(const std::string& Select) {
    TStringList list;
    FDatabase.SecurityManager().ListGroupNames(&list);
    FGroups = Lines(list);
    FGroupIndex = -1;
    if (!FGroups.empty()) {
        if (Select.empty()) {
            FGroupIndex = 0;
        } else {
            for (size_t i = 0; i < FGroups.size(); ++i)
                if (FGroups[i] == Select) FGroupIndex = int(i);
        }
    }
    // The users always follow the group selection chosen above, including the case of no selection
    // (empty users).
    LoadUsers();
}

// The users are cleared before the early return, so no selected group always means an empty user
// list with no selection.
void TGroupMgtState::LoadUsers() {
    FUsers.clear();
    FUserIndex = -1;
    if (FGroupIndex < 0) return;
    TStringList list;
    FDatabase.SecurityManager().ListUserNames(SelectedGroup(), &list);
    FUsers = Lines(list);
    if (!FUsers.empty()) FUserIndex = 0;
}

// Any index out of range, including -1, clears the selection and so also empties the users.
void TGroupMgtState::SelectGroup(int Index) {
    FGroupIndex = Index >= 0 && Index < int(FGroups.size()) ? Index : -1;
    LoadUsers();
}

void TGroupMgtState::SelectUser(int Index) { FUserIndex = Index >= 0 && Index < int(FUsers.size()) ? Index : -1; }

void TGroupMgtState::AddGroup() {
    std::string name;
    if (!UIServices().InputQuery("Add new group", "Enter a group name", name)) return;
    // GroupNameOf raises before the security manager is called, so a bad name changes nothing. The
    // reload then selects the new group by its trimmed name.
    name = GroupNameOf(name, FDatabase.SecurityManager().MinimumGroupNameLength());
    FDatabase.SecurityManager().AddGroup(name);
    LoadGroups(name);
}

void TGroupMgtState::RenameGroup() {
    // The old name is taken before the input box opens, so the rename applies to the group that
    // was selected when the command started.
    const std::string old = SelectedGroup();
    if (old.empty()) return;
    std::string name;
    if (!UIServices().InputQuery("Rename the group: " + old, "Enter the new group name", name)) return;
    name = GroupNameOf(name, FDatabase.SecurityManager().MinimumGroupNameLength());
    FDatabase.SecurityManager().RenameGroup(old, name);
    LoadGroups(name);
}

void TGroupMgtState::DeleteGroup() {
    const std::string group = SelectedGroup();
    if (group.empty()) return;
    if (MessageDlg("Delete this group and all it's users? Warning - all users in this group will be permenantly "
                   "deleted.",
                   mtWarning, TMsgDlgButtons{mbYes, mbNo}) != mrYes)
        return;
    FDatabase.SecurityManager().DeleteGroup(group);
    // The deleted group cannot be selected again, so the empty Select picks the first remaining
    // group.
    LoadGroups("");
}

void TGroupMgtState::AddUser(const TShowUserDialog& Show) {
    // The lambda captures this local copy, so the user is added to the group that was selected
    // when the dialog opened. The users are reloaded only after AddUser succeeded. The loop's
    // result is not used, because a cancel simply leaves everything as it was.
    const std::string group = SelectedGroup();
    if (group.empty()) return;
    TUserEntries entries;
    RunPasswordLoop(entries, Show, [&](const TUserEntries& E) {
        FDatabase.SecurityManager().AddUser(E.UserName, E.Password1, group);
        LoadUsers();
    });
}

void TGroupMgtState::DeleteUser() {
    const std::string user = SelectedUser();
    if (user.empty()) return;
    if (MessageDlg("Delete the user: " + user, mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) == mrYes)
        FDatabase.SecurityManager().DeleteUser(user);
    // The reload runs whether or not the user answered Yes, so the selection always moves back to
    // the first user.
    LoadUsers();
}

void TGroupMgtState::ChangePassword(const TShowUserDialog& Show) {
    const std::string user = SelectedUser();
    if (user.empty()) return;
    TUserEntries entries;
    // The name is prefilled for the dialog, but the change below uses user and not E.UserName, so
    // editing the name in the dialog has no effect.
    entries.UserName = user;
    RunPasswordLoop(entries, Show, [&](const TUserEntries& E) {
        FDatabase.SecurityManager().ChangePassword(user, E.Password1);
    });
}

}  // namespace ostra
