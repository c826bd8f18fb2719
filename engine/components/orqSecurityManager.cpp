// orqSecurityManager: logon, users, groups and privileges over the security tables (see the
// header). Every lookup chooses its index itself and gives the table back in the order it found.
#include "engine/components/orqSecurityManager.h"

#include <algorithm>
#include <cstring>

#include "engine/components/orqDataBase.h"
#include "engine/components/orqDataBaseScopes.h"
#include "engine/components/orqTable.h"
#include "engine/storage/orqConsts.h"
#include "engine/storage/orqCrypt.h"
#include "engine/storage/orqErrors.h"
#include "host/Collation.h"
#include "host/DateTime.h"
#include "host/StringList.h"
#include "host/SysUtils.h"
#include "host/db/Field.h"

namespace ostra {

namespace {

// Index names of the security tables.
constexpr char ixGroupName[] = "ixGroupName";
constexpr char ixGroupID[] = "ixGroupID";
constexpr char ixUserName[] = "ixUserName";
constexpr char ixGroupUsers[] = "ixGroupUsers";
constexpr char ixGroupPriv[] = "ixGroupPriv";
// Five integer columns that hold a user's password digest. Word i from PasswordDigest is stored in
// PwdFields[i], both when the password is written and when it is checked.
constexpr const char* PwdFields[] = {"Pwd0", "Pwd1", "Pwd2", "Pwd3", "Pwd4"};

// The table in the order of Index for the life of the object; the order it had comes back after.
class TOrderScope {
public:
    // The old index name is saved before any switch. SetIndexName is called only when the index
    // really differs, so a table already in that order is left alone.
    TOrderScope(TOrqTable& Table, const std::string& Index) : FTable(Table), FSaved(Table.IndexName()) {
        if (FSaved != Index) FTable.SetIndexName(Index);
    }
    // A destructor can run while an exception is unwinding, so any failure here is swallowed. A
    // table that is no longer active gets no index change.
    ~TOrderScope() {
        try {
            if (FTable.Active() && FTable.IndexName() != FSaved) FTable.SetIndexName(FSaved);
        } catch (...) {
        }
    }
    TOrderScope(const TOrderScope&) = delete;
    TOrderScope& operator=(const TOrderScope&) = delete;

private:
    TOrqTable& FTable;
    std::string FSaved;
};

// A range on the current index for the life of the object.
class TRangeScope {
public:
    // Using the same Key for both ends limits the table to rows whose leading index values equal
    // Key. Key may hold fewer values than the index has fields, as in the callers' group-only keys
    // on ixGroupPriv, which cover every row of one group.
    TRangeScope(TOrqTable& Table, const std::vector<Variant>& Key) : FTable(Table) { FTable.SetRange(Key, Key); }
    // When a TRangeScope is declared after a TOrderScope on the same table, this destructor runs
    // first. The range is then cancelled while its own index is still current, and only afterwards
    // is the earlier order restored.
    ~TRangeScope() {
        try {
            if (FTable.Active()) FTable.CancelRange();
        } catch (...) {
        }
    }
    TRangeScope(const TRangeScope&) = delete;
    TRangeScope& operator=(const TRangeScope&) = delete;

private:
    TOrqTable& FTable;
};

// Dereferences FieldByName without a check, so Name must be a column of Table.
TField& F(TOrqTable& Table, const char* Name) { return *Table.FieldByName(Name); }

// The field identifiers of the object-privilege row: the short column, else the long one.
std::string FieldList(TOrqTable& Table) {
    TField& shortList = F(Table, "FieldsShort");
    return !shortList.IsNull() ? shortList.AsString() : F(Table, "FieldsLong").AsString();
}

// Fills the record the table is editing or inserting and posts it; a failure cancels the change.
void PostOrCancel(TOrqTable& Table, const std::function<void()>& Fill) {
    // Fill runs inside the try, so a failing field assignment is cancelled too, not only a failing
    // Post. The table must already be in Append or Edit state, and the exception is rethrown after
    // Cancel.
    try {
        Fill();
        Table.Post();
    } catch (...) {
        Table.Cancel();
        throw;
    }
}

// A user or group name: MinLength to 30 characters, else 9605.
void ValidateName(const std::string& Name, int32_t MinLength, const char* Caller) {
    // With MinLength 3, a two-character name fails, and so does one longer than
    // C_MaxSecurityNameLength. When MinLength is 0 or less, an empty name passes this check.
    if (int(Name.size()) < MinLength || int(Name.size()) > C_MaxSecurityNameLength)
        OrqDatabaseErrorFmt(9605, Caller, SorqStringInvalidFmt, {Name, MinLength, C_MaxSecurityNameLength}, nullptr);
}

// The table positioned on the row of Name in the order of Index; false when none.
bool FindName(TOrqTable& Table, const char* Index, const std::string& Name) {
    // An empty or too-long name cannot be a stored key, so it answers false without touching the
    // index.
    if (Name.empty() || int(Name.size()) > C_MaxSecurityNameLength) return false;
    // The earlier index comes back when this returns. Callers such as RequireGroupID still read
    // the fields of the row FindKey landed on.
    TOrderScope order(Table, Index);
    return Table.FindKey({Variant(Name)});
}

// The privilege-type order of every object privilege a group can hold.
constexpr TObjectPrivilegeType AllObjectPrivilegeTypes[] = {opCreateObj,  opDeleteObj,  opExecuteObj, opAlterObj,
                                                            opInsertData, opDeleteData, opReadData,   opUpdateData};
// Every system privilege. GetPrivileges lists these for the administrators group, which holds all
// of them without any stored rows.
constexpr TSystemPrivilegeType AllSystemPrivilegeTypes[] = {spViewUsers, spEditUsers, spViewGroups, spEditGroups};

// An object name meaning every table.
bool MeansAllObjects(const std::string& Name) { return Name.empty() || Name == "*" || Name == C_AllObjectsName; }

}  // namespace

// FLogonPrivileges is made once here and after that only cleared, so the methods that dereference
// it need no null check.
TSecurityManager::TSecurityManager() : FLogonPrivileges(std::make_unique<TInternalPrivileges>()) {}

// Close also logs off, so a destroyed manager leaves no logon behind.
TSecurityManager::~TSecurityManager() { Close(); }

// ---------------------------------------------------------------------------------------------
// Lifecycle and logon

void TSecurityManager::Open(TOrqDataBase* Database, TOrqTable* UsersTable, TOrqTable* ObjectIDTable,
                            TOrqTable* SysPrivTable, TOrqTable* ObjPrivTable, TOrqTable* GroupsTable) {
    // Only the pointers are stored. Nothing is opened or checked here; Logon refuses when the
    // users or groups table is null.
    FDatabase = Database;
    FUsersTable = UsersTable;
    FObjectIDTable = ObjectIDTable;
    FSysPrivTable = SysPrivTable;
    FObjPrivTable = ObjPrivTable;
    FGroupsTable = GroupsTable;
    FActive = true;
}

// Logoff runs first, while the privilege object is still in use, then every table pointer is
// dropped.
void TSecurityManager::Close() {
    Logoff();
    FActive = false;
    FDatabase = nullptr;
    FUsersTable = FObjectIDTable = FSysPrivTable = FObjPrivTable = FGroupsTable = nullptr;
}

void TSecurityManager::CheckIsOpen(const char* Caller) const {
    if (!FActive) OrqDatabaseError(8581, Caller, "The security manager is not active", nullptr);
}

// Bit is a mask from MapSystemPrivTypeToConst. An administrator passes without a mask test. Anyone
// else needs that bit in the mask built at logon, or gets error 10624.
void TSecurityManager::CheckAccess(int32_t Bit, const char* Caller) {
    CheckIsOpen(Caller);
    if (IsAdministrator()) return;
    if ((FLogonPrivileges->SysPrivs()->PrivilegeMask() & Bit) == 0) OrqDatabaseError(10624, Caller, "", nullptr);
}

bool TSecurityManager::Logon(const std::string& UserName, const std::string& Password,
                             const std::string& DataBaseName) {
    static constexpr const char* Caller = "TSecurityManager.Logon";
    CheckIsOpen(Caller);
    if (!FUsersTable || !FGroupsTable) OrqDatabaseError(8581, Caller, "The security tables are not open", nullptr);
    // Logging off first means a logon that fails at any later step leaves nobody logged on. The
    // previous user's privileges are gone either way.
    Logoff();
    // A successful FindUser leaves the users table on that user's row. VerifyPassword and the
    // reads below all use that row.
    if (!FindUser(UserName)) {
        // The first logon of a new secured database makes its administrator with the password
        // given, which must not be empty: whoever logs on first chooses it. The group and the
        // user are made together, so a failure leaves neither (a group without its administrator
        // would refuse every later first logon).
        // Before that logon no user exists, so any other name is told what the first logon needs
        // (whoever gets this far holds the master key already).
        if (FindGroup(C_AdministratorsGroup)) OrqDatabaseError(10036, Caller, "", nullptr);
        if (UserName != C_AdministratorUser)
            OrqDatabaseError(10036, Caller, SorqFirstLogonAsAdministrator, nullptr);
        if (Password.empty()) OrqDatabaseError(10036, Caller, SorqAdministratorPasswordEmpty, nullptr);
        // InTransaction joins a transaction the database already has, or else starts one and
        // commits it.
        InTransaction([&] {
            InternalAddGroup(C_AdministratorsGroup);
            InternalAddUser(C_AdministratorUser, Password, C_AdministratorsGroup);
        });
        // The new row is found again so the users table is positioned on it. VerifyPassword is
        // skipped here because the row was just written from this same password.
        if (!FindUser(UserName)) OrqDatabaseError(10036, Caller, "", nullptr);
    } else if (!VerifyPassword(Password)) {
        OrqDatabaseError(10036, Caller, "", nullptr);
    }
    // The administrator never expires, and a period below 1 turns expiry off. For example, with a
    // last change at D and a period of 30, logon fails once D + 30 falls before Now().
    if (UserName != C_AdministratorUser && FPasswordExpiryPeriod >= 1 &&
        F(*FUsersTable, "DateLastPWordChange").AsDateTime() + FPasswordExpiryPeriod < Now())
        OrqDatabaseError(10036, Caller, SorqPWordExpired, nullptr);
    // The name and group come from the stored row, not from the arguments.
    const std::string name = F(*FUsersTable, "UserName").AsString();
    const int32_t groupID = F(*FUsersTable, "GroupID").AsInteger();
    // GetGroupNameFromID raises 8579 for a missing group. That happens before any logon state is
    // set, so FLoggedOn stays false.
    FGroupName = GetGroupNameFromID(groupID);
    FGroupID = groupID;
    FUserName = name;
    FDataBaseName = DataBaseName;
    FLoggedOn = true;
    // This must follow the FGroupID assignment, because the privilege rows are read by that group.
    InternalSetLogonPrivileges();
    return true;
}

void TSecurityManager::Logoff() {
    FUserName.clear();
    FLoggedOn = false;
    // The list is cleared and both masks are zeroed. A check made after logoff then finds no bit
    // set.
    FLogonPrivileges->Clear();
    FLogonPrivileges->ObjPrivs()->SetTablePrivilegeMask(0);
    FLogonPrivileges->SysPrivs()->SetPrivilegeMask(0);
}

// Rebuilds the logon's privilege cache from the group's rows, then recomputes the masks.
void TSecurityManager::InternalSetLogonPrivileges() {
    FLogonPrivileges->Clear();
    // An administrator's lists stay empty: IsAdministrator answers every check before the masks
    // are consulted.
    if (!IsAdministrator()) {
        {
            // The inner block ends the object-privilege range and order before the
            // system-privilege table is read.
            TOrderScope order(*FObjPrivTable, ixGroupPriv);
            TRangeScope range(*FObjPrivTable, {Variant(FGroupID)});
            for (FObjPrivTable->First(); !FObjPrivTable->Eof(); FObjPrivTable->Next()) {
                TInternalObjPriv& entry = *FLogonPrivileges->ObjPrivs()->Add();
                entry.SetObjectType(F(*FObjPrivTable, "ObjectType").AsInteger());
                entry.SetObjectID(F(*FObjPrivTable, "ObjectID").AsInteger());
                entry.SetPrivilegeID(F(*FObjPrivTable, "PrivilegeID").AsInteger());
                entry.SetGrantOption(F(*FObjPrivTable, "GrantOption").AsBoolean());
                const bool all = F(*FObjPrivTable, "ALL").AsBoolean();
                // The field list is read only when the row is limited to some fields. ALL set
                // means an empty list.
                entry.SetFields(all, all ? std::string() : FieldList(*FObjPrivTable));
            }
        }
        TOrderScope order(*FSysPrivTable, ixGroupPriv);
        TRangeScope range(*FSysPrivTable, {Variant(FGroupID)});
        for (FSysPrivTable->First(); !FSysPrivTable->Eof(); FSysPrivTable->Next()) {
            TInternalSysPriv& entry = *FLogonPrivileges->SysPrivs()->Add();
            entry.SetPrivilegeID(F(*FSysPrivTable, "PrivilegeID").AsInteger());
            entry.SetGrantOption(F(*FSysPrivTable, "GrantOption").AsBoolean());
        }
    }
    // The masks are recomputed even when the lists are empty, so an administrator or a group with
    // no rows ends with zero masks.
    FLogonPrivileges->ObjPrivs()->SetMasks();
    FLogonPrivileges->SysPrivs()->SetMask();
}

// ---------------------------------------------------------------------------------------------
// Privilege questions

bool TSecurityManager::CheckIfLogonHasSystemPrivilege(TSystemPrivilegeType PrivilegeType) {
    CheckIsOpen("TSecurityManager.CheckIfLogonHasSystemPrivilege");
    if (IsAdministrator()) return true;
    // A privilege type that maps to 0 can never match a mask, so it answers false.
    const int32_t bit = MapSystemPrivTypeToConst(PrivilegeType);
    return bit != 0 && (FLogonPrivileges->SysPrivs()->PrivilegeMask() & bit) != 0;
}

bool TSecurityManager::CheckIfLogonHasObjectPrivilege(TDatabaseObjectType, const std::string& ObjectName,
                                                      TObjectPrivilegeType PrivilegeType) {
    CheckIsOpen("TSecurityManager.CheckIfLogonHasObjectPrivilege");
    if (IsAdministrator()) return true;
    // Object ID 0 stands for all tables, as in the stored rows.
    const int32_t id = MeansAllObjects(ObjectName) ? 0 : GetObjectIDFromName(ObjectName);
    const int32_t bit = MapObjectPrivTypeToConst(PrivilegeType);
    const TInternalObjPrivs& privileges = *FLogonPrivileges->ObjPrivs();
    if (privileges.CheckPrivilegeExists(id, bit)) return true;
    // What the group holds on all tables answers only where it holds nothing on this one: the
    // rule opening a table follows.
    if (id == 0) return false;
    // For example, a group holds ReadData on all tables and InsertData on T. Asking ReadData on T
    // finds no (T, read) row, and the loop then finds the InsertData row on T, so the answer is
    // false. Asking the same of a table U with no rows falls through to the all-tables test and
    // answers true.
    for (int i = 0; i < privileges.Count(); ++i)
        if (privileges.GetItems(i)->ObjectID() == id) return false;
    return privileges.CheckPrivilegeExists(0, bit);
}

// Object names and IDs are resolved by the database. The manager only checks that it is open.
int32_t TSecurityManager::GetObjectIDFromName(const std::string& Name) {
    CheckIsOpen("TSecurityManager.GetObjectIDFromName");
    return FDatabase->InternalGetObjectIDFromName(Name);
}

std::string TSecurityManager::GetObjectNameFromID(int32_t ID) {
    CheckIsOpen("TSecurityManager.GetObjectNameFromID");
    return FDatabase->InternalGetObjectNameFromID(ID);
}

// ---------------------------------------------------------------------------------------------
// Groups

void TSecurityManager::ValidateGroupName(const std::string& Name) const {
    ValidateName(Name, FMinimumGroupNameLength, "TSecurityManager.ValidateGroupName");
}

// On success the groups table is left on that group's row.
bool TSecurityManager::FindGroup(const std::string& GroupName) { return FindName(*FGroupsTable, ixGroupName, GroupName); }

// Raises 8579 for an unknown group. Otherwise it leaves the groups table on the group's row and
// returns its GroupID.
int32_t TSecurityManager::RequireGroupID(const std::string& GroupName, const char* Caller) {
    if (!FindGroup(GroupName)) OrqDatabaseError(8579, Caller, GroupName, nullptr);
    return F(*FGroupsTable, "GroupID").AsInteger();
}

int32_t TSecurityManager::AddGroup(const std::string& GroupName) {
    // Adding a group needs the edit-groups privilege. The first logon calls InternalAddGroup
    // directly, since no one holds privileges yet.
    CheckAccess(MapSystemPrivTypeToConst(spEditGroups), "TSecurityManager.AddGroup");
    return InternalAddGroup(GroupName);
}

int32_t TSecurityManager::InternalAddGroup(const std::string& GroupName) {
    ValidateGroupName(GroupName);
    if (FindGroup(GroupName)) OrqDatabaseError(8580, "TSecurityManager.AddGroup", GroupName, nullptr);
    // Only GroupName is filled. The ID is read back from the posted row by name, so the table
    // assigns it.
    FGroupsTable->Append();
    PostOrCancel(*FGroupsTable, [&] {
        F(*FGroupsTable, "GroupName").SetAsString(GroupName);
    });
    return RequireGroupID(GroupName, "TSecurityManager.AddGroup");
}

int32_t TSecurityManager::RenameGroup(const std::string& OldName, const std::string& NewName) {
    static constexpr const char* Caller = "TSecurityManager.RenameGroup";
    CheckAccess(MapSystemPrivTypeToConst(spEditGroups), Caller);
    // The checks run in a fixed order: access, then the new name's form, then a clash.
    // RequireGroupID comes after the clash test, so the groups table ends on OldName's row, which
    // Edit changes.
    ValidateGroupName(NewName);
    // Another spelling of the group's own name is no clash.
    if (!AnsiSameText(OldName, NewName) && FindGroup(NewName)) OrqDatabaseError(8580, Caller, NewName, nullptr);
    const int32_t id = RequireGroupID(OldName, Caller);
    // The group that holds every privilege keeps its name: a rename would make it ordinary.
    if (AnsiSameText(OldName, C_AdministratorsGroup)) OrqDatabaseError(10123, Caller, C_AdministratorsGroup, nullptr);
    // The cursor is still on OldName's row from RequireGroupID. The administrators check above
    // raises before any edit.
    FGroupsTable->Edit();
    PostOrCancel(*FGroupsTable, [&] {
        F(*FGroupsTable, "GroupName").SetAsString(NewName);
    });
    return id;
}

// Deletes every row matching Key on the table's current index. Each Delete moves to the next row
// in the range, and the loop ends when none is left. For example, a group with three privilege
// rows takes three deletes.
void TSecurityManager::DeleteRange(TOrqTable& Table, const std::vector<Variant>& Key) {
    TRangeScope range(Table, Key);
    Table.First();
    while (!Table.Eof()) Table.Delete();
}

bool TSecurityManager::DeleteGroup(const std::string& GroupName) {
    static constexpr const char* Caller = "TSecurityManager.DeleteGroup";
    CheckAccess(MapSystemPrivTypeToConst(spEditGroups), Caller);
    if (AnsiSameText(GroupName, C_AdministratorsGroup)) OrqDatabaseError(10124, Caller, C_AdministratorsGroup, nullptr);
    const int32_t id = RequireGroupID(GroupName, Caller);
    // Refusing when a transaction is already open makes InTransaction below start and commit its
    // own transaction, not join a caller's.
    if (FDatabase->InTransaction()) OrqDatabaseError(10122, Caller, "", nullptr);
    InTransaction([&] {
        // The group is found again inside the transaction so the delete acts on its row as the
        // transaction sees it. Its object privileges, system privileges and users are then deleted
        // with it.
        if (!FindGroup(GroupName)) OrqDatabaseError(8579, Caller, GroupName, nullptr);
        FGroupsTable->Delete();
        {
            TOrderScope order(*FObjPrivTable, ixGroupPriv);
            DeleteRange(*FObjPrivTable, {Variant(id)});
        }
        {
            TOrderScope order(*FSysPrivTable, ixGroupPriv);
            DeleteRange(*FSysPrivTable, {Variant(id)});
        }
        // The users of the deleted group are deleted as well, not moved elsewhere.
        TOrderScope order(*FUsersTable, ixGroupUsers);
        DeleteRange(*FUsersTable, {Variant(id)});
    });
    return true;
}

// Runs Change inside a transaction. A transaction already open is joined, and its commit or
// rollback is left to its owner.
void TSecurityManager::InTransaction(const std::function<void()>& Change) {
    if (FDatabase->InTransaction()) {
        Change();
        return;
    }
    FDatabase->StartTransaction();
    try {
        Change();
    } catch (...) {
        // A rollback that fails is logged, so the exception rethrown is the one Change raised.
        try {
            FDatabase->Rollback();
        } catch (...) {
            LogCurrentFailure("TSecurityManager.InTransaction");
        }
        throw;
    }
    // A commit that fails has rolled back itself.
    FDatabase->Commit();
}

// Appends to List without clearing it, in ixGroupName order.
void TSecurityManager::ListGroupNames(TStrings* List) {
    CheckAccess(MapSystemPrivTypeToConst(spViewGroups), "TSecurityManager.ListGroupNames");
    TOrderScope order(*FGroupsTable, ixGroupName);
    for (FGroupsTable->First(); !FGroupsTable->Eof(); FGroupsTable->Next())
        List->Add(F(*FGroupsTable, "GroupName").AsString());
}

int32_t TSecurityManager::GetGroupIDFromName(const std::string& Name) {
    CheckIsOpen("TSecurityManager.GetGroupIDFromName");
    return RequireGroupID(Name, "TSecurityManager.GetGroupIDFromName");
}

// Raises 8579 carrying the ID as text when no group has it.
std::string TSecurityManager::GetGroupNameFromID(int32_t ID) {
    static constexpr const char* Caller = "TSecurityManager.GetGroupNameFromID";
    CheckIsOpen(Caller);
    TOrderScope order(*FGroupsTable, ixGroupID);
    if (!FGroupsTable->FindKey({Variant(ID)})) OrqDatabaseError(8579, Caller, std::to_string(ID), nullptr);
    return F(*FGroupsTable, "GroupName").AsString();
}

// ---------------------------------------------------------------------------------------------
// Users

void TSecurityManager::ValidateUserName(const std::string& Name) const {
    ValidateName(Name, FMinimumUserNameLength, "TSecurityManager.ValidateUserName");
}

bool TSecurityManager::FindUser(const std::string& UserName) { return FindName(*FUsersTable, ixUserName, UserName); }

// Returns the SHA-1 digest of the password as five signed 32-bit words to fit the integer columns.
// An empty password is hashed like any other.
std::vector<int32_t> TSecurityManager::PasswordDigest(const std::string& Password) {
    TSha1Stream sha;
    sha.Write(Password.data(), int64_t(Password.size()));
    uint8_t digest[OrqSha1DigestSize];
    sha.GetDigest(digest);
    // GetDigest writes each state word least significant byte first.
    std::vector<int32_t> words(5);
    for (int i = 0; i < 5; ++i) {
        uint32_t word = 0;
        // Bytes are read from the fourth to the first, so the first byte lands lowest. For
        // example, bytes 01 02 03 04 give the word 0x04030201.
        for (int b = 3; b >= 0; --b) word = (word << 8) | digest[4 * i + b];
        words[i] = int32_t(word);
    }
    return words;
}

// Compares with the row the users table is on, so FindUser must have positioned it first. One
// differing word is enough to fail.
bool TSecurityManager::VerifyPassword(const std::string& Password) {
    const std::vector<int32_t> words = PasswordDigest(Password);
    for (int i = 0; i < 5; ++i)
        if (F(*FUsersTable, PwdFields[i]).AsInteger() != words[i]) return false;
    return true;
}

// Writes into the record being edited or appended. It is called only inside a PostOrCancel fill.
void TSecurityManager::SetUserPasswordFields(const std::string& Password) {
    const std::vector<int32_t> words = PasswordDigest(Password);
    for (int i = 0; i < 5; ++i) F(*FUsersTable, PwdFields[i]).SetAsInteger(words[i]);
}

void TSecurityManager::AddUser(const std::string& UserName, const std::string& Password,
                               const std::string& GroupName) {
    CheckAccess(MapSystemPrivTypeToConst(spEditUsers), "TSecurityManager.AddUser");
    InternalAddUser(UserName, Password, GroupName);
}

void TSecurityManager::InternalAddUser(const std::string& UserName, const std::string& Password,
                                       const std::string& GroupName) {
    static constexpr const char* Caller = "TSecurityManager.AddUser";
    ValidateUserName(UserName);
    // Checks run before Append, so a duplicate name or an unknown group raises with no record
    // open.
    if (FindUser(UserName)) OrqDatabaseError(8580, Caller, UserName, nullptr);
    const int32_t groupID = RequireGroupID(GroupName, Caller);
    // The three dates get the same instant, so a new user's password age starts at creation.
    FUsersTable->Append();
    PostOrCancel(*FUsersTable, [&] {
        const TDateTime now = Now();
        F(*FUsersTable, "UserName").SetAsString(UserName);
        F(*FUsersTable, "GroupID").SetAsInteger(groupID);
        SetUserPasswordFields(Password);
        F(*FUsersTable, "DateCreated").SetAsDateTime(now);
        F(*FUsersTable, "DateLastModified").SetAsDateTime(now);
        F(*FUsersTable, "DateLastPWordChange").SetAsDateTime(now);
    });
}

void TSecurityManager::DeleteUser(const std::string& UserName) {
    static constexpr const char* Caller = "TSecurityManager.DeleteUser";
    CheckAccess(MapSystemPrivTypeToConst(spEditUsers), Caller);
    // IsLastAdministrator moves the users table within its own scopes. FindUser repositions it on
    // the user before the delete. An unknown user is ignored silently.
    if (IsLastAdministrator(UserName)) OrqDatabaseError(10124, Caller, C_AdministratorsGroup, nullptr);
    if (FindUser(UserName)) FUsersTable->Delete();
}

void TSecurityManager::ChangeGroup(const std::string& UserName, const std::string& GroupName) {
    static constexpr const char* Caller = "TSecurityManager.ChangeGroup";
    // Moving a user between groups needs the edit-groups privilege, not edit-users.
    CheckAccess(MapSystemPrivTypeToConst(spEditGroups), Caller);
    const int32_t groupID = RequireGroupID(GroupName, Caller);
    if (!FindUser(UserName)) OrqDatabaseError(8579, Caller, UserName, nullptr);
    // Moving into the administrators group is always allowed. Moving out is refused only for its
    // last member.
    if (!AnsiSameText(GroupName, C_AdministratorsGroup) && IsLastAdministrator(UserName))
        OrqDatabaseError(10123, Caller, C_AdministratorsGroup, nullptr);
    // IsLastAdministrator may have left the users table on another row, so the user is found again
    // before the edit.
    if (!FindUser(UserName)) OrqDatabaseError(8579, Caller, UserName, nullptr);
    FUsersTable->Edit();
    PostOrCancel(*FUsersTable, [&] {
        F(*FUsersTable, "GroupID").SetAsInteger(groupID);
        F(*FUsersTable, "DateLastModified").SetAsDateTime(Now());
    });
}

void TSecurityManager::ChangePassword(const std::string& UserName, const std::string& NewPassword) {
    static constexpr const char* Caller = "TSecurityManager.ChangePassword";
    CheckIsOpen(Caller);
    // A logged-on user may change their own password, matched case-insensitively, without the
    // edit-users privilege. Changing anyone else's needs it.
    if (!(FLoggedOn && AnsiSameText(UserName, FUserName))) CheckAccess(MapSystemPrivTypeToConst(spEditUsers), Caller);
    if (!FindUser(UserName)) OrqDatabaseError(8579, Caller, UserName, nullptr);
    // The first logon refuses an empty password for the administrator; so does every change.
    if (NewPassword.empty() && F(*FUsersTable, "UserName").AsString() == C_AdministratorUser)
        OrqDatabaseError(10036, Caller, SorqAdministratorPasswordCannotBeEmpty, nullptr);
    FUsersTable->Edit();
    PostOrCancel(*FUsersTable, [&] {
        const TDateTime now = Now();
        SetUserPasswordFields(NewPassword);
        F(*FUsersTable, "DateLastModified").SetAsDateTime(now);
        F(*FUsersTable, "DateLastPWordChange").SetAsDateTime(now);
    });
}

void TSecurityManager::ListUserNames(const std::string& GroupName, TStrings* List) {
    static constexpr const char* Caller = "TSecurityManager.ListUserNames";
    CheckAccess(MapSystemPrivTypeToConst(spViewUsers), Caller);
    // An empty group name lists every user by name. Otherwise only that group's users are listed,
    // and an unknown group raises 8579. Either way names are appended to List.
    if (GroupName.empty()) {
        TOrderScope order(*FUsersTable, ixUserName);
        for (FUsersTable->First(); !FUsersTable->Eof(); FUsersTable->Next())
            List->Add(F(*FUsersTable, "UserName").AsString());
        return;
    }
    const int32_t id = RequireGroupID(GroupName, Caller);
    TOrderScope order(*FUsersTable, ixGroupUsers);
    TRangeScope range(*FUsersTable, {Variant(id)});
    for (FUsersTable->First(); !FUsersTable->Eof(); FUsersTable->Next())
        List->Add(F(*FUsersTable, "UserName").AsString());
}

// False when the user or the administrators group is missing, or when the user is in another
// group.
bool TSecurityManager::IsLastAdministrator(const std::string& UserName) {
    if (!FindUser(UserName) || !FindGroup(C_AdministratorsGroup)) return false;
    const int32_t adminsID = F(*FGroupsTable, "GroupID").AsInteger();
    if (F(*FUsersTable, "GroupID").AsInteger() != adminsID) return false;
    TOrderScope order(*FUsersTable, ixGroupUsers);
    TRangeScope range(*FUsersTable, {Variant(adminsID)});
    // Within the administrators range, First lands on one member. If Next then reaches Eof, that
    // member is the only one. Two members leave Eof false.
    FUsersTable->First();
    FUsersTable->Next();
    return FUsersTable->Eof();
}

std::string TSecurityManager::GetUserGroupName(const std::string& UserName) {
    static constexpr const char* Caller = "TSecurityManager.GetUserGroupName";
    CheckIsOpen(Caller);
    // A user may ask for their own group without the view-groups privilege. An unknown user gives
    // an empty string, not an error.
    if (!(FLoggedOn && AnsiSameText(UserName, FUserName))) CheckAccess(MapSystemPrivTypeToConst(spViewGroups), Caller);
    if (!FindUser(UserName)) return "";
    return GetGroupNameFromID(F(*FUsersTable, "GroupID").AsInteger());
}

// ---------------------------------------------------------------------------------------------
// Privileges of a group

void TSecurityManager::GetPrivileges(TDatabaseObjectType, const std::string& ObjectName, TPrivileges& Privileges) {
    static constexpr const char* Caller = "TSecurityManager.GetPrivileges";
    CheckIsOpen(Caller);
    const std::string& group = Privileges.GroupName();
    // The caller's own group, compared case-insensitively, needs no view-groups privilege.
    if (!AnsiSameText(group, FGroupName)) CheckAccess(MapSystemPrivTypeToConst(spViewGroups), Caller);
    const std::string name = MeansAllObjects(ObjectName) ? std::string(C_AllObjectsName) : ObjectName;
    Privileges.ClearPrivileges();
    // The administrators group has no stored rows. Every object privilege on the named object,
    // with all fields, and every system privilege are listed instead.
    if (AnsiSameText(group, C_AdministratorsGroup)) {
        for (TObjectPrivilegeType type : AllObjectPrivilegeTypes) {
            TObjectPrivilege& privilege = *Privileges.ObjectPrivileges()->Add();
            privilege.SetObjectType(doTable);
            privilege.SetObjectName(name);
            privilege.SetPrivilegeType(type);
            privilege.SetFields(C_AllObjectsName);
        }
        for (TSystemPrivilegeType type : AllSystemPrivilegeTypes)
            Privileges.SystemPrivileges()->Add()->SetPrivilegeType(type);
        return;
    }
    const int32_t groupID = RequireGroupID(group, Caller);
    const bool all = name == C_AllObjectsName;
    // The key names the group and stored tables. With a specific object its ID is added, so only
    // that table's rows match. Without one, rows on every table of the group match.
    std::vector<Variant> key = {Variant(groupID), Variant(C_StoredTableObjectType)};
    if (!all) key.push_back(Variant(GetObjectIDFromName(name)));
    // The rows are read first: naming them reads other tables.
    struct TRow {
        int32_t ObjectID, PrivilegeID;
        bool AllFields;
        std::string Fields;
    };
    std::vector<TRow> rows;
    {
        TOrderScope order(*FObjPrivTable, ixGroupPriv);
        TRangeScope range(*FObjPrivTable, key);
        for (FObjPrivTable->First(); !FObjPrivTable->Eof(); FObjPrivTable->Next()) {
            const bool all = F(*FObjPrivTable, "ALL").AsBoolean();
            rows.push_back({F(*FObjPrivTable, "ObjectID").AsInteger(), F(*FObjPrivTable, "PrivilegeID").AsInteger(), all,
                            all ? std::string() : FieldList(*FObjPrivTable)});
        }
    }
    for (const TRow& row : rows) {
        TObjectPrivilege& privilege = *Privileges.ObjectPrivileges()->Add();
        privilege.SetObjectType(doTable);
        const std::string objectName = GetObjectNameFromID(row.ObjectID);
        privilege.SetObjectName(objectName);
        privilege.SetPrivilegeType(MapObjectPrivConstToType(row.PrivilegeID));
        // A row with all fields, an all-tables row, or an object whose name no longer resolves
        // gets the all-fields mark, with no field lookup.
        if (row.AllFields || row.ObjectID == 0 || objectName.empty()) {
            privilege.SetFields(C_AllObjectsName);
            continue;
        }
        // The listed identifiers of fields the table still has, by name.
        std::vector<TFieldIDEntry> fields;
        ReadTableDefValues(objectName, &fields);
        TStringList ids;
        ids.SetCommaText(row.Fields);
        std::string names;
        for (const TFieldIDEntry& field : fields)
            if (ids.IndexOf(std::to_string(field.ID)) >= 0) names += (names.empty() ? "" : ",") + field.Name;
        privilege.SetFields(names);
    }
    TOrderScope order(*FSysPrivTable, ixGroupPriv);
    TRangeScope range(*FSysPrivTable, {Variant(groupID)});
    for (FSysPrivTable->First(); !FSysPrivTable->Eof(); FSysPrivTable->Next())
        Privileges.SystemPrivileges()->Add()->SetPrivilegeType(
            MapSystemPrivConstToType(F(*FSysPrivTable, "PrivilegeID").AsInteger()));
}

void TSecurityManager::SetPrivileges(const TPrivileges& Privileges, bool Replace) {
    static constexpr const char* Caller = "TSecurityManager.SetPrivileges";
    CheckIsOpen(Caller);
    // Only a logon in the administrators group may set privileges, and that group's own privileges
    // can't be changed.
    if (!AnsiSameText(FGroupName, C_AdministratorsGroup)) OrqDatabaseError(10624, Caller, "", nullptr);
    if (AnsiSameText(Privileges.GroupName(), C_AdministratorsGroup))
        OrqDatabaseError(10123, Caller, C_AdministratorsGroup, nullptr);
    // Object and system privileges are written in one transaction, so a failure in either leaves
    // both unchanged.
    InTransaction([&] {
        InternalSetObjectPrivileges(Privileges.GroupName(), *Privileges.ObjectPrivileges(), Replace);
        InternalSetSystemPrivileges(Privileges.GroupName(), *Privileges.SystemPrivileges(), Replace);
    });
}

void TSecurityManager::RevokePrivileges(const std::string& GroupName) {
    // An empty set written with Replace deletes every stored-table object privilege and every
    // system privilege of the group. SetPrivileges repeats these checks.
    TPrivileges none;
    none.SetGroupName(GroupName);
    CheckIsOpen("TSecurityManager.RevokePrivileges");
    if (!AnsiSameText(FGroupName, C_AdministratorsGroup))
        OrqDatabaseError(10624, "TSecurityManager.RevokePrivileges", "", nullptr);
    if (AnsiSameText(GroupName, C_AdministratorsGroup))
        OrqDatabaseError(10123, "TSecurityManager.RevokePrivileges", C_AdministratorsGroup, nullptr);
    SetPrivileges(none, true);
}

void TSecurityManager::InternalSetObjectPrivileges(const std::string& GroupName, const TObjectPrivileges& List,
                                                   bool Replace) {
    static constexpr const char* Caller = "TSecurityManager.InternalSetObjectPrivileges";
    const int32_t groupID = RequireGroupID(GroupName, Caller);
    InTransaction([&] {
        TOrderScope order(*FObjPrivTable, ixGroupPriv);
        // Replace deletes only the group's stored-table rows. The order set just above stays on
        // ixGroupPriv, which the FindKey lookups below rely on.
        if (Replace) DeleteRange(*FObjPrivTable, {Variant(groupID), Variant(C_StoredTableObjectType)});
        // The capacity of the short column decides below which column a field list goes to.
        const int shortSize = F(*FObjPrivTable, "FieldsShort").Size();
        for (int i = 0; i < List.Count(); ++i) {
            const TObjectPrivilege& entry = *List.GetItems(i);
            const int32_t bit = MapObjectPrivTypeToConst(entry.PrivilegeType());
            const int32_t objectID = MeansAllObjects(entry.ObjectName()) ? 0 : GetObjectIDFromName(entry.ObjectName());
            bool allFields = true;
            std::string fields;
            // Only read and update privileges on a specific table with an explicit field list are
            // limited. Anything else is stored with all fields.
            const bool fieldLimited = (entry.PrivilegeType() == opReadData || entry.PrivilegeType() == opUpdateData) &&
                                      objectID != 0 && entry.Fields() != C_AllObjectsName && entry.Fields() != "*" &&
                                      !entry.Fields().empty();
            if (fieldLimited) {
                std::vector<TFieldIDEntry> tableFields;
                ReadTableDefValues(entry.ObjectName(), &tableFields);
                fields = entry.Fields();
                // Names become IDs here. A list naming every field of the table turns back into
                // all fields.
                ConvertFieldNamesToFieldIDList(tableFields, fields, allFields);
            }
            const std::vector<Variant> key = {Variant(groupID), Variant(C_StoredTableObjectType), Variant(objectID),
                                              Variant(bit)};
            // An existing row for this group, object and privilege is updated in place. Setting
            // the same privilege twice therefore leaves one row.
            if (FObjPrivTable->FindKey(key)) {
                FObjPrivTable->Edit();
            } else {
                // The key fields are set only on a new row. An edited row already holds them.
                FObjPrivTable->Append();
                F(*FObjPrivTable, "GroupID").SetAsInteger(groupID);
                F(*FObjPrivTable, "ObjectType").SetAsInteger(C_StoredTableObjectType);
                F(*FObjPrivTable, "ObjectID").SetAsInteger(objectID);
                F(*FObjPrivTable, "PrivilegeID").SetAsInteger(bit);
            }
            PostOrCancel(*FObjPrivTable, [&] {
                F(*FObjPrivTable, "ALL").SetAsBoolean(allFields);
                F(*FObjPrivTable, "GrantOption").SetAsBoolean(false);
                // Both lists are written afresh: a list left in the other column by an earlier
                // value of the row would outlive its replacement.
                F(*FObjPrivTable, "FieldsShort").Clear();
                F(*FObjPrivTable, "FieldsLong").Clear();
                // A list too long for the short column goes to the long one (whose value the
                // table component reaches as a blob field).
                if (!allFields) {
                    // For example, with a short column of size 40, the list "3,7,12" of length 6
                    // goes to FieldsShort. A list of 40 or more characters goes to FieldsLong.
                    if (int(fields.size()) < shortSize)
                        F(*FObjPrivTable, "FieldsShort").SetAsString(fields);
                    else
                        F(*FObjPrivTable, "FieldsLong").SetAsString(fields);
                }
            });
        }
    });
}

void TSecurityManager::InternalSetSystemPrivileges(const std::string& GroupName, const TSystemPrivileges& List,
                                                   bool Replace) {
    const int32_t groupID = RequireGroupID(GroupName, "TSecurityManager.InternalSetSystemPrivileges");
    InTransaction([&] {
        TOrderScope order(*FSysPrivTable, ixGroupPriv);
        // Replace deletes every system privilege of the group before the list is written.
        if (Replace) DeleteRange(*FSysPrivTable, {Variant(groupID)});
        for (int i = 0; i < List.Count(); ++i) {
            const int32_t bit = MapSystemPrivTypeToConst(List.GetItems(i)->PrivilegeType());
            // Looked up by group and privilege bit, so a privilege given twice stays one row. Its
            // grant option is always written false.
            if (FSysPrivTable->FindKey({Variant(groupID), Variant(bit)})) {
                FSysPrivTable->Edit();
            } else {
                FSysPrivTable->Append();
                F(*FSysPrivTable, "GroupID").SetAsInteger(groupID);
                F(*FSysPrivTable, "PrivilegeID").SetAsInteger(bit);
            }
            PostOrCancel(*FSysPrivTable, [&] {
                F(*FSysPrivTable, "GrantOption").SetAsBoolean(false);
            });
        }
    });
}

int32_t TSecurityManager::ReadTableDefValues(const std::string& TableName, std::vector<TFieldIDEntry>* List) {
    return FDatabase->ReadTableFieldIDs(TableName, List);
}

// For example, with table fields 1:A, 2:B, 3:C and Fields " b , C", trimmed names match
// case-insensitively, giving "2,3" and AllFields false. Naming all three gives C_AllObjectsName
// and AllFields true. Names the table lacks are dropped.
void TSecurityManager::ConvertFieldNamesToFieldIDList(const std::vector<TFieldIDEntry>& List, std::string& Fields,
                                                      bool& AllFields) {
    TStringList names;
    names.SetCommaText(Fields);
    std::vector<int32_t> found;
    for (const TFieldIDEntry& field : List)
        for (int i = 0; i < names.Count(); ++i)
            if (AnsiSameText(Trim(names.Strings(i)), field.Name)) {
                found.push_back(field.ID);
                break;
            }
    // An empty table field list never counts as all fields, so nothing matched leaves Fields empty
    // and AllFields false.
    AllFields = !List.empty() && found.size() == List.size();
    if (AllFields) {
        Fields = C_AllObjectsName;
        return;
    }
    Fields.clear();
    // IDs follow the table's field order, not the order they were named. Each field is added at
    // most once, because the inner loop stops at its first match.
    for (int32_t id : found) Fields += (Fields.empty() ? "" : ",") + std::to_string(id);
}

}  // namespace ostra
