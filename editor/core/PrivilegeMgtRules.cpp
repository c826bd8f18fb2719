// The group privileges dialog's state and edits, and its field chooser's lists.
#include "editor/core/PrivilegeMgtRules.h"

#include <algorithm>

#include "engine/components/orqDataBase.h"
#include "engine/components/orqSecurityManager.h"
#include "engine/components/orqTable.h"
#include "host/Collation.h"
#include "host/Exceptions.h"
#include "host/StringList.h"
#include "host/UIServices.h"

namespace ostra {

namespace {

// The "<default>" row is matched exactly, so case counts here, unlike table names. It maps to the
// "ALL" key, so its privileges are the ones stored on all objects.
bool IsDefaultRow(const std::string& Row) { return Row == CDefaultTableRow; }
std::string KeyOfRow(const std::string& Row) { return IsDefaultRow(Row) ? C_AllObjectsName : Row; }

// Membership ignoring case. Load and AddTables use it to keep each table to a single row, and the
// field chooser uses it to split the included fields from the available ones.
bool Listed(const std::vector<std::string>& List, const std::string& Name) {
    return std::any_of(List.begin(), List.end(), [&](const std::string& s) { return AnsiSameText(s, Name); });
}

// The data types whose table needs its own "Open object" privilege.
constexpr TObjectPrivilegeType CDataPrivileges[] = {opInsertData, opDeleteData, opReadData, opUpdateData};

}  // namespace

// Only the group name is set here. Load must run before the rows, the selection or the working
// copy mean anything.
TPrivilegeMgtState::TPrivilegeMgtState(TOrqDataBase& Database, const std::string& GroupName, bool ReadOnly)
    : FDatabase(Database), FReadOnly(ReadOnly) {
    FWork.SetGroupName(GroupName);
}

void TPrivilegeMgtState::Load() {
    // The whole working copy is replaced by the group's table privileges. The empty object name is
    // what asks for all tables at once.
    FDatabase.SecurityManager().GetPrivileges(doTable, "", FWork);
    // "<default>" is always row 0. Buttons, DeleteTable, PrivilegeFields and ConsistencyProblems
    // rely on that, treating only rows above 0 as tables.
    FRows = {CDefaultTableRow};
    for (int i = 0; i < FWork.ObjectPrivileges()->Count(); ++i) {
        const std::string& name = FWork.ObjectPrivileges()->GetItems(i)->ObjectName();
        // Each table has one privilege per type but gets a single row. "ALL" gets none, because
        // "<default>" shows it. Example: Orders/read, ORDERS/update and ALL/create give the rows
        // "<default>" and "Orders".
        if (!AnsiSameText(name, C_AllObjectsName) && !Listed(FRows, name)) FRows.push_back(name);
    }
    // A reload always starts on the "<default>" row with the first privilege row selected, and
    // nothing counts as changed.
    FRowIndex = 0;
    FPrivilegeIndex = 0;
    FModified = false;
}

void TPrivilegeMgtState::Save() {
    // The read-only check comes before any store, so a read-only view never writes.
    CheckWritable();
    FDatabase.SecurityManager().SetPrivileges(FWork, true);
    // The flag is cleared only after the store returns, so a store that raises leaves the changes
    // marked as unsaved.
    FModified = false;
}

void TPrivilegeMgtState::SelectRow(int Index) {
    // An index out of range selects nothing (-1). Key() then yields "", TableView comes back
    // empty, and the edits ignore the call. Resetting the privilege index keeps an old one from
    // applying to the new table.
    FRowIndex = Index >= 0 && Index < int(FRows.size()) ? Index : -1;
    FPrivilegeIndex = 0;
}

std::string TPrivilegeMgtState::Key() const { return FRowIndex >= 0 ? KeyOfRow(FRows[FRowIndex]) : ""; }

// A linear search that takes the first table entry of that type whose name matches ignoring case.
// It returns a writable pointer into FWork, which SetPrivilegeFields edits through.
TObjectPrivilege* TPrivilegeMgtState::Find(const std::string& Key, TObjectPrivilegeType Type) const {
    const TObjectPrivileges& list = *FWork.ObjectPrivileges();
    for (int i = 0; i < list.Count(); ++i) {
        TObjectPrivilege* privilege = list.GetItems(i);
        if (privilege->ObjectType() == doTable && privilege->PrivilegeType() == Type &&
            AnsiSameText(privilege->ObjectName(), Key))
            return privilege;
    }
    return nullptr;
}

void TPrivilegeMgtState::DeleteWhere(const std::string& Key, TObjectPrivilegeType Type) {
    TObjectPrivileges& list = *FWork.ObjectPrivileges();
    // The loop runs backwards so that Delete(i) never shifts an entry not yet visited. It matches
    // by name alone, and opNone takes every type, which is how DeleteTable clears a table. Unlike
    // AddWhole, it leaves the modified flag to its callers.
    for (int i = list.Count() - 1; i >= 0; --i) {
        const TObjectPrivilege& privilege = *list.GetItems(i);
        if (AnsiSameText(privilege.ObjectName(), Key) && (Type == opNone || privilege.PrivilegeType() == Type))
            list.Delete(i);
    }
}

void TPrivilegeMgtState::AddWhole(const std::string& Key, TObjectPrivilegeType Type) {
    // The field list "ALL" stands for every field. The flag is set here, so callers that add need
    // not set it.
    TObjectPrivilege& privilege = *FWork.ObjectPrivileges()->Add();
    privilege.SetObjectType(doTable);
    privilege.SetObjectName(Key);
    privilege.SetFields(C_AllObjectsName);
    privilege.SetPrivilegeType(Type);
    FModified = true;
}

void TPrivilegeMgtState::CheckWritable() const {
    if (FReadOnly) throw Exception("The privileges are shown read-only");
}

TTablePrivilegeView TPrivilegeMgtState::TableView() const {
    TTablePrivilegeView view;
    const std::string key = Key();
    // With no row selected, the view stays all false and empty.
    if (key.empty()) return view;
    // Create object belongs only to the defaults. It is shown, and editable when writable, only on
    // the "<default>" row.
    view.CreateObjectEnabled = key == C_AllObjectsName && !FReadOnly;
    view.CreateObject = key == C_AllObjectsName && Find(C_AllObjectsName, opCreateObj);
    // Checked and Fields are indexed like CObjectPrivilegeRows. Example: Orders holding opReadData
    // with fields "Name,City" sets Checked[5] and Fields[5] to "Name,City".
    for (size_t row = 0; row < CObjectPrivilegeRows.size(); ++row)
        if (const TObjectPrivilege* privilege = Find(key, CObjectPrivilegeRows[row])) {
            view.Checked[row] = true;
            view.Fields[row] = privilege->Fields();
        }
    return view;
}

bool TPrivilegeMgtState::HasSystemPrivilege(TSystemPrivilegeType Type) const {
    return FWork.SystemPrivileges()->FindPrivilege(Type) != nullptr;
}

TPrivilegeButtons TPrivilegeMgtState::Buttons() const {
    TPrivilegeButtons buttons;
    // In the read-only view every button, Apply included, stays disabled.
    if (FReadOnly) return buttons;
    // FDatabaseTableCount is -1 until DatabaseTables has run, and then the button stays enabled.
    // Afterwards the table rows, not counting "<default>", must be fewer than the database's
    // tables. Example: rows "<default>", A and B against 2 tables gives 2 < 2, so the button is
    // disabled.
    buttons.AddTable = FDatabaseTableCount < 0 || int(FRows.size()) - 1 < FDatabaseTableCount;
    // The "<default>" row stays: its privileges (on "ALL") could not be reached without it.
    buttons.DeleteTable = FRowIndex > 0;
    // A privilege row can be deleted only when it is in range and the selected table actually
    // holds that privilege.
    const bool ticked = FRowIndex >= 0 && FPrivilegeIndex >= 0 && FPrivilegeIndex < int(CObjectPrivilegeRows.size()) &&
                        Find(Key(), CObjectPrivilegeRows[FPrivilegeIndex]);
    buttons.DeletePrivilege = ticked;
    // Field lists are edited only for read and update on a real table. The "<default>" row (index
    // 0) has no columns to choose from.
    buttons.EditFields = ticked && FRowIndex > 0 &&
                         (CObjectPrivilegeRows[FPrivilegeIndex] == opReadData ||
                          CObjectPrivilegeRows[FPrivilegeIndex] == opUpdateData);
    buttons.Apply = FModified;
    return buttons;
}

void TPrivilegeMgtState::SetObjectPrivilege(int Index, bool On) {
    // Edits in the read-only view, with no row selected or with a bad index, are ignored without a
    // message.
    if (FReadOnly || FRowIndex < 0 || Index < 0 || Index >= int(CObjectPrivilegeRows.size())) return;
    const TObjectPrivilegeType type = CObjectPrivilegeRows[Index];
    const std::string key = Key();
    // The list changes only when the tick differs from what is held, so ticking the same state
    // twice leaves the modified flag alone. DeleteWhere does not set the flag, so it is set here,
    // while AddWhole sets it itself.
    if (!On && Find(key, type)) {
        DeleteWhere(key, type);
        FModified = true;
    } else if (On && !Find(key, type)) {
        AddWhole(key, type);
    }
}

void TPrivilegeMgtState::SetCreateObject(bool On) {
    if (FReadOnly) return;
    // The create privilege always lives on "ALL", whichever row is selected.
    const bool held = Find(C_AllObjectsName, opCreateObj);
    if (On && !held) {
        AddWhole(C_AllObjectsName, opCreateObj);
    } else if (!On && held) {
        DeleteWhere(C_AllObjectsName, opCreateObj);
        FModified = true;
    }
}

void TPrivilegeMgtState::SetSystemPrivilege(TSystemPrivilegeType Type, bool On) {
    if (FReadOnly) return;
    TSystemPrivileges& list = *FWork.SystemPrivileges();
    const bool held = list.FindPrivilege(Type);
    if (On && !held) {
        list.Add()->SetPrivilegeType(Type);
        FModified = true;
    } else if (!On && held) {
        // Every entry of that type is removed, duplicates included. The loop runs backwards so the
        // deletions do not skip entries.
        for (int i = list.Count() - 1; i >= 0; --i)
            if (list.GetItems(i)->PrivilegeType() == Type) list.Delete(i);
        FModified = true;
    }
}

std::vector<std::string> TPrivilegeMgtState::DatabaseTables() {
    TStringList names;
    FDatabase.GetTableNames(&names, false);
    std::vector<std::string> tables;
    for (int i = 0; i < names.Count(); ++i) tables.push_back(names.Strings(i));
    // This count is what Buttons compares the table rows against for "Add table".
    FDatabaseTableCount = int(tables.size());
    return tables;
}

void TPrivilegeMgtState::AddTables(const std::vector<std::string>& Chosen) {
    CheckWritable();
    // An empty choice raises before anything changes.
    if (Chosen.empty()) throw Exception("No table was selected");
    int added = -1;
    // Names already listed (ignoring case) and "<default>" are skipped. Since FRows grows as the
    // loop runs, repeats inside Chosen are caught too. Example: rows "<default>" and "Orders" with
    // Chosen "orders", "Items", "ITEMS" add only Items, at index 2, and select it.
    for (const std::string& name : Chosen)
        if (!Listed(FRows, name) && name != CDefaultTableRow) {
            FRows.push_back(name);
            added = int(FRows.size()) - 1;
        }
    // When nothing was new, the flag and the selection stay as they were.
    if (added < 0) return;
    FModified = true;
    SelectRow(added);
}

void TPrivilegeMgtState::DeleteTable() {
    CheckWritable();
    // "<default>" (row 0) and "no selection" (-1) are never deleted.
    if (FRowIndex <= 0) return;
    // The privileges go before the row is erased, because the erase makes FRows[FRowIndex] name
    // another table. The row name is usable as the key because only rows above 0 get here.
    DeleteWhere(FRows[FRowIndex], opNone);
    FRows.erase(FRows.begin() + FRowIndex);
    FModified = true;
    // The row above is selected. Deleting row 1 selects "<default>".
    SelectRow(FRowIndex - 1);
}

bool TPrivilegeMgtState::DeletePrivilege() {
    CheckWritable();
    if (FRowIndex < 0 || FPrivilegeIndex < 0 || FPrivilegeIndex >= int(CObjectPrivilegeRows.size())) return false;
    const TObjectPrivilegeType type = CObjectPrivilegeRows[FPrivilegeIndex];
    if (!Find(Key(), type)) {
        // The message says nothing changed, and the false return tells the caller the same.
        MessageDlg("The object privilege could not be found", mtInformation, TMsgDlgButtons{mbOK});
        return false;
    }
    DeleteWhere(Key(), type);
    FModified = true;
    return true;
}

std::string TPrivilegeMgtState::PrivilegeFields() const {
    // FRowIndex > 0 excludes "<default>", so asking for its fields raises.
    const TObjectPrivilege* privilege =
        FRowIndex > 0 && FPrivilegeIndex >= 0 && FPrivilegeIndex < int(CObjectPrivilegeRows.size())
            ? Find(Key(), CObjectPrivilegeRows[FPrivilegeIndex])
            : nullptr;
    if (!privilege) throw Exception("Internal error - Object privilege could not be found");
    return privilege->Fields();
}

std::vector<std::string> TPrivilegeMgtState::TableFieldNames() const {
    // A temporary read-only table component is opened only to read the selected table's field
    // names, then closed.
    TOrqTable table(nullptr);
    table.SetDataBase(&FDatabase);
    table.SetTableName(Key());
    table.SetReadOnly(true);
    table.Open();
    TStringList names;
    table.GetFieldNames(names);
    table.Close();
    std::vector<std::string> fields;
    for (int i = 0; i < names.Count(); ++i) fields.push_back(names.Strings(i));
    return fields;
}

void TPrivilegeMgtState::SetPrivilegeFields(const std::string& Fields) {
    CheckWritable();
    // This call is made for its raise. Once it returns, FPrivilegeIndex is in range and Find
    // cannot return null, so the dereference on the next line is covered.
    PrivilegeFields();  // the privilege must exist
    TObjectPrivilege& privilege = *Find(Key(), CObjectPrivilegeRows[FPrivilegeIndex]);
    privilege.SetObjectType(doTable);
    // The row's own spelling replaces the stored name, since the two were matched ignoring case.
    privilege.SetObjectName(Key());
    privilege.SetFields(Fields);
    FModified = true;
}

std::vector<std::string> TPrivilegeMgtState::ConsistencyProblems() const {
    std::vector<std::string> lines;
    // Row 0 is skipped because defaults are not checked. Tables that hold the execute privilege
    // are skipped too.
    for (size_t row = 1; row < FRows.size(); ++row) {
        if (Find(FRows[row], opExecuteObj)) continue;
        // Each data privilege held without the execute privilege yields one line. Example: Orders
        // with read and update but no execute yields two lines, both starting "Orders: ".
        for (TObjectPrivilegeType type : CDataPrivileges)
            if (Find(FRows[row], type))
                lines.push_back(FRows[row] + ": " + C_ObjectPrivilegeStr[type] + " privilege allocated without " +
                                C_ObjectPrivilegeStr[opExecuteObj] + " privilege");
    }
    return lines;
}

bool TPrivilegeMgtState::CheckPrivilegeConsistency() const {
    const std::vector<std::string> lines = ConsistencyProblems();
    if (lines.empty()) return true;
    std::string question = "There are possible inconsistancies in privilege allocations: \r\n";
    for (const std::string& line : lines) question += line + "\r\n";
    question += "Proceed?";
    // Only Yes lets the caller go on. No, or closing the message, stops the save.
    return MessageDlg(question, mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) == mrYes;
}

void TPrivilegeMgtState::Apply() {
    // A failed check with No leaves the working copy modified and unsaved.
    if (CheckPrivilegeConsistency()) Save();
}

bool TPrivilegeMgtState::ConfirmClose() {
    if (!FModified) return true;
    // Yes with a failed check keeps the dialog open. Cancel, or any answer other than Yes and No,
    // keeps it open too.
    switch (MessageDlg(CSaveChangesQuestion, mtConfirmation, TMsgDlgButtons{mbYes, mbNo, mbCancel})) {
        case mrYes:
            if (!CheckPrivilegeConsistency()) return false;
            Save();
            return true;
        case mrNo:
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------------
// The field chooser

void TFieldChooserState::Load(const std::string& Fields, const std::vector<std::string>& AllFields) {
    // Both lists and the changed flag are reset, so a chooser can be loaded again.
    FAvailable.clear();
    FIncluded.clear();
    FChanged = false;
    // The comparison with "ALL" is exact. With "ALL", every field is included in AllFields' own
    // order and none is available.
    if (Fields == C_AllObjectsName) {
        FIncluded = AllFields;
        return;
    }
    TStringList listed;
    // The listed names are not checked against AllFields, so a name the table no longer has stays
    // included.
    listed.SetCommaText(Fields);
    for (int i = 0; i < listed.Count(); ++i) FIncluded.push_back(listed.Strings(i));
    for (const std::string& field : AllFields)
        if (!Listed(FIncluded, field)) FAvailable.push_back(field);
    // The available list starts sorted ignoring case. Exclude and ExcludeAll keep it that way.
    std::sort(FAvailable.begin(), FAvailable.end(),
              [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
}

// Selected is taken by value so it can be sorted and trimmed here.
int TFieldChooserState::Move(std::vector<std::string>& From, std::vector<std::string>& To, std::vector<int> Selected) {
    std::sort(Selected.begin(), Selected.end());
    // Repeated and out-of-range indexes are dropped, so each item moves at most once.
    Selected.erase(std::unique(Selected.begin(), Selected.end()), Selected.end());
    Selected.erase(std::remove_if(Selected.begin(), Selected.end(), [&](int i) { return i < 0 || i >= int(From.size()); }),
                   Selected.end());
    // When nothing valid is selected, nothing moves and the flag stays. The result is 0, or -1 for
    // an empty source.
    if (Selected.empty()) return From.empty() ? -1 : 0;
    // Indexes are taken from the highest down, so each erase leaves the lower indexes in place.
    // The target therefore gains them in reverse order. Example: From A,B,C,D with Selected 2,0
    // moves C then A, leaves B,D and returns min(0, 1) = 0.
    for (auto it = Selected.rbegin(); it != Selected.rend(); ++it) {
        To.push_back(From[*it]);
        From.erase(From.begin() + *it);
    }
    FChanged = true;
    if (From.empty()) return -1;
    // The first moved position is clamped to the new end. Example: From A,B,C with Selected 2
    // leaves A,B and returns min(2, 1) = 1.
    return std::min(Selected.front(), int(From.size()) - 1);
}

int TFieldChooserState::Include(const std::vector<int>& Selected) { return Move(FAvailable, FIncluded, Selected); }

int TFieldChooserState::Exclude(const std::vector<int>& Selected) {
    const int next = Move(FIncluded, FAvailable, Selected);
    // Excluded fields are appended and then re-sorted ignoring case. The stable sort keeps names
    // that differ only in case in their order.
    std::stable_sort(FAvailable.begin(), FAvailable.end(),
                     [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
    return next;
}

void TFieldChooserState::IncludeAll() {
    // IncludeAll keeps the available order, and the included ones stay first.
    FIncluded.insert(FIncluded.end(), FAvailable.begin(), FAvailable.end());
    FAvailable.clear();
    FChanged = true;
}

void TFieldChooserState::ExcludeAll() {
    FAvailable.insert(FAvailable.end(), FIncluded.begin(), FIncluded.end());
    FIncluded.clear();
    std::stable_sort(FAvailable.begin(), FAvailable.end(),
                     [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
    FChanged = true;
}

std::string TFieldChooserState::Result() const {
    if (FIncluded.empty()) throw Exception("No fields were selected");
    // When nothing is left available the result is "ALL", whatever order the included fields are
    // in. Example: Included City and Name with Id available gives the comma text of City and Name.
    if (FAvailable.empty()) return C_AllObjectsName;
    TStringList list;
    for (const std::string& field : FIncluded) list.Add(field);
    return list.CommaText();
}

}  // namespace ostra
