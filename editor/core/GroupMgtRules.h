// GroupMgtRules: what the group and user management dialog and the user dialog decide without a
// display. TGroupMgtState holds the dialog's two lists and their selections, reloads them through
// the database's security manager and runs the dialog's commands there; every question and input
// box goes through the user-interface services, the user dialog through a procedure the window
// passes in. The Qt dialog (editor/ui/frmGroupMgt) only shows what this state holds.
//
// An engine error ends a command unchanged: the lists are reloaded only after a step succeeded,
// so they stay as they were before the command.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace ostra {

class TOrqDataBase;

// The entries of the user dialog as the user left them.
struct TUserEntries {
    std::string UserName;
    std::string Password1;
    std::string Password2;
};
// Shows the user dialog modally over Entries (which it updates): true on OK.
using TShowUserDialog = std::function<bool(TUserEntries& Entries)>;

// The message shown when the two password entries differ.
inline constexpr char CPasswordsDoNotMatch[] = "The passwords entered do not match";

// Shows the user dialog until the user cancels (false) or both passwords agree exactly; then runs
// Apply with the entries once and returns true. A mismatch shows CPasswordsDoNotMatch and the
// dialog again with the entries as they were left.
bool RunPasswordLoop(TUserEntries& Entries, const TShowUserDialog& Show,
                     const std::function<void(const TUserEntries&)>& Apply);

// A group name as typed into an input box, without the blanks around it ("staff " would be a second
// group that is listed as "staff"), of MinLength to C_MaxSecurityNameLength characters; a name
// out of those limits raises an Exception that names the limits (not the name, which may be long).
std::string GroupNameOf(const std::string& Typed, int MinLength);

// The enabling of the group dialog's buttons ("Add Group" and "Add User" are always enabled).
struct TGroupButtons {
    bool RenameGroup = false;    // and "Delete Group": a group other than "administrators"
    bool DeleteGroup = false;
    bool EditPrivileges = false; // a group is selected
    bool DeleteUser = false;     // and "Change Password": a user is selected
    bool ChangePassword = false;
};
TGroupButtons GroupButtons(const std::string& SelectedGroup, const std::string& SelectedUser);

class TGroupMgtState {
public:
    // Bound to Database (not owned), whose security manager every command uses.
    explicit TGroupMgtState(TOrqDataBase& Database) : FDatabase(Database) {}

    const std::vector<std::string>& Groups() const { return FGroups; }
    const std::vector<std::string>& Users() const { return FUsers; }
    // The selected group / user; -1 when none.
    int GroupIndex() const { return FGroupIndex; }
    int UserIndex() const { return FUserIndex; }
    std::string SelectedGroup() const;
    std::string SelectedUser() const;
    TGroupButtons Buttons() const { return GroupButtons(SelectedGroup(), SelectedUser()); }

    // The groups in name order; Select selected (the first group for an empty Select, none when
    // Select is not listed); then LoadUsers.
    void LoadGroups(const std::string& Select);
    // The users of the selected group, the first selected.
    void LoadUsers();
    // The user clicked group Index (-1: none) / user Index.
    void SelectGroup(int Index);
    void SelectUser(int Index);

    // The commands; each asks through the services and does nothing when cancelled. A typed group
    // name goes through GroupNameOf.
    void AddGroup();
    void RenameGroup();
    void DeleteGroup();
    // Show is the user dialog as created ("Add new user").
    void AddUser(const TShowUserDialog& Show);
    void DeleteUser();
    // Show is the user dialog in password mode for the selected user.
    void ChangePassword(const TShowUserDialog& Show);

private:
    TOrqDataBase& FDatabase;
    std::vector<std::string> FGroups, FUsers;
    int FGroupIndex = -1;
    int FUserIndex = -1;
};

}  // namespace ostra
