// PrivilegeMgtRules: what the group privileges dialog and its field chooser decide without a
// display. TPrivilegeMgtState holds the working copy of one group's privileges, the rows of the
// table list with their selection, and every edit the dialog offers; it loads and stores the
// working copy through the database's security manager as a whole. TFieldChooserState holds the
// two lists of the field chooser. The Qt dialogs (editor/ui/frmPrivilegeMgt, frmObjPriv,
// frmListDialog) only show what these hold and pass the user's clicks on.
//
// Names: a table row and a privilege's object name are matched as whole names ignoring case, in
// every lookup of the dialog ("Order" is not "Orders"; "ORDERS" is "Orders"). The defaults are
// the privileges on "ALL", listed as the row "<default>".
//
// A command that raises leaves the working copy, the rows and the modified flag as they were.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "engine/storage/orqPrivileges.h"

namespace ostra {

class TOrqDataBase;

// The row of the table list that stands for the privileges on all tables.
inline constexpr char CDefaultTableRow[] = "<default>";
// The rows of the object privilege list (type 1, create, is the check box) and of the system list.
inline constexpr std::array<TObjectPrivilegeType, 7> CObjectPrivilegeRows = {
    opDeleteObj, opExecuteObj, opAlterObj, opInsertData, opDeleteData, opReadData, opUpdateData};
inline constexpr std::array<TSystemPrivilegeType, 4> CSystemPrivilegeRows = {spViewUsers, spEditUsers, spViewGroups,
                                                                            spEditGroups};
// The save question of a dialog closed with changes.
inline constexpr char CSaveChangesQuestion[] =
    "The current privileges have been altered - do you want to save the changes?";

// What the dialog shows for one table row.
struct TTablePrivilegeView {
    bool CreateObject = false;       // "Can create new objects of this type" (defaults only)
    bool CreateObjectEnabled = false;
    std::array<bool, CObjectPrivilegeRows.size()> Checked{};
    std::array<std::string, CObjectPrivilegeRows.size()> Fields;  // "Applicable Fields"
};

// The enabling of the dialog's buttons.
struct TPrivilegeButtons {
    bool AddTable = false;
    bool DeleteTable = false;
    bool DeletePrivilege = false;
    bool EditFields = false;
    bool Apply = false;
};

class TPrivilegeMgtState {
public:
    // The working copy for GroupName on Database (not owned); ReadOnly: the view of the own
    // privileges, in which nothing can be changed.
    TPrivilegeMgtState(TOrqDataBase& Database, const std::string& GroupName, bool ReadOnly);

    const std::string& GroupName() const { return FWork.GroupName(); }
    bool ReadOnly() const { return FReadOnly; }
    bool Modified() const { return FModified; }
    const TPrivileges& WorkPrivileges() const { return FWork; }
    // The table list: "<default>" first, then the tables.
    const std::vector<std::string>& Rows() const { return FRows; }
    int RowIndex() const { return FRowIndex; }
    std::string SelectedRow() const { return FRowIndex >= 0 ? FRows[FRowIndex] : ""; }
    // The selected row of the object privilege list (an index of CObjectPrivilegeRows; -1 none).
    int PrivilegeIndex() const { return FPrivilegeIndex; }
    int DatabaseTableCount() const { return FDatabaseTableCount; }

    // Reads the group's privileges (all tables) into the working copy, lists the tables, selects
    // "<default>"; unmodified.
    void Load();
    // Stores the working copy in place of the group's privileges; unmodified afterwards.
    void Save();
    // Forgets the changes (Cancel).
    void DiscardChanges() { FModified = false; }

    void SelectRow(int Index);
    void SelectPrivilege(int Index) { FPrivilegeIndex = Index; }
    // The privileges of the selected row.
    TTablePrivilegeView TableView() const;
    bool HasSystemPrivilege(TSystemPrivilegeType Type) const;
    TPrivilegeButtons Buttons() const;

    // Edits (nothing in the read-only view). Ticks or clears object privilege row Index of the
    // selected table (a new one covers all fields).
    void SetObjectPrivilege(int Index, bool On);
    void SetCreateObject(bool On);
    void SetSystemPrivilege(TSystemPrivilegeType Type, bool On);
    // "Add table": the database's user tables, which also sets the count the button compares.
    std::vector<std::string> DatabaseTables();
    // Adds the rows of Chosen that are not listed yet (whole names ignoring case) and selects the
    // last added (else keeps the selection). An empty Chosen: "No table was selected".
    void AddTables(const std::vector<std::string>& Chosen);
    // Deletes every privilege of the selected row's table and the row; the row above is selected.
    void DeleteTable();
    // Deletes the selected privilege of the selected table; when there is none, says so ("The
    // object privilege could not be found") and returns false.
    bool DeletePrivilege();
    // The selected privilege of the selected table, whose fields the chooser edits ("Internal
    // error - Object privilege could not be found" when none), and the table's field names read
    // through a read-only table component.
    std::string PrivilegeFields() const;
    std::vector<std::string> TableFieldNames() const;
    // Stores the chooser's result as the selected privilege's fields.
    void SetPrivilegeFields(const std::string& Fields);

    // The lines of the consistency check (empty: consistent).
    std::vector<std::string> ConsistencyProblems() const;
    // The check with its question: true when consistent or the user answered Yes.
    bool CheckPrivilegeConsistency() const;
    // "Apply": the check, then Save.
    void Apply();
    // Closing other than by Cancel: true when the dialog may close (unmodified; Yes with a
    // passing check and the save done; No).
    bool ConfirmClose();

private:
    // The working privilege of (Key, Type), the name compared ignoring case; null when none.
    TObjectPrivilege* Find(const std::string& Key, TObjectPrivilegeType Type) const;
    // The key of the selected row ("ALL" for "<default>").
    std::string Key() const;
    // Deletes the privileges on Key of Type (every type for opNone).
    void DeleteWhere(const std::string& Key, TObjectPrivilegeType Type);
    // Adds a privilege of Type on Key for all fields.
    void AddWhole(const std::string& Key, TObjectPrivilegeType Type);
    void CheckWritable() const;

    TOrqDataBase& FDatabase;
    TPrivileges FWork;
    bool FReadOnly;
    bool FModified = false;
    std::vector<std::string> FRows;
    int FRowIndex = -1;
    int FPrivilegeIndex = 0;
    int FDatabaseTableCount = -1;
};

// The field chooser's two lists: the available fields (sorted) and the included ones (in the
// order they were moved).
class TFieldChooserState {
public:
    // Fields "ALL": every field included; else the listed fields included (comma text) and the
    // rest of AllFields available (names compared ignoring case).
    void Load(const std::string& Fields, const std::vector<std::string>& AllFields);
    const std::vector<std::string>& Available() const { return FAvailable; }
    const std::vector<std::string>& Included() const { return FIncluded; }
    bool FieldsChanged() const { return FChanged; }
    // Moves the items at Selected (indexes of the source list) to the end of the other list,
    // the last selected first; returns the index to select in the source list afterwards (the
    // first moved one's position, clamped; -1 when the list is empty).
    int Include(const std::vector<int>& Selected);
    int Exclude(const std::vector<int>& Selected);
    // Moves every item in order.
    void IncludeAll();
    void ExcludeAll();
    // The privilege's new fields: "ALL" when no field is left available, else the comma text of
    // the included ones; "No fields were selected" when none is included.
    std::string Result() const;

private:
    int Move(std::vector<std::string>& From, std::vector<std::string>& To, std::vector<int> Selected);
    std::vector<std::string> FAvailable, FIncluded;
    bool FChanged = false;
};

}  // namespace ostra
