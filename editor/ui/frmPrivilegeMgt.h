// frmPrivilegeMgt: TPrivilegeMgtForm, the privileges of one group ("Privileges for the group: "
// and its name). Page "Data Object Privileges": the tables with privileges (lvTables, "<default>"
// first), the object privileges of the selected table with their fields (lvObjPrivileges, check
// boxes), "Can create new objects of this type" (cbCreateObjPriv, defaults only) and the buttons
// Add table, Delete table, Delete Object Privilege and Set Object Privilege Fields. Page "System
// Privileges": lvSysPrivileges. Below: Cancel (BitBtn2, discards), Done (BitBtn1) and Apply.
//
// It edits TPrivilegeMgtState's working copy (editor/core/PrivilegeMgtRules.h) and stores it as
// a whole on Apply or when closed with the save question answered Yes. Read-only, it shows the
// logged-on user's own privileges and nothing reacts but the table list, Done and Cancel.
#pragma once
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "editor/core/PrivilegeMgtRules.h"

class QCheckBox;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace ostra {

class TOrqDataBase;

class TPrivilegeMgtForm : public QDialog {
public:
    explicit TPrivilegeMgtForm(QWidget* Parent = nullptr);
    ~TPrivilegeMgtForm() override;
    // Loads GroupName's privileges from Database; ReadOnly: the view of the own privileges.
    void OpenForGroup(TOrqDataBase* Database, const std::string& GroupName, bool ReadOnly);
    const TPrivilegeMgtState& State() const { return *FState; }

    QTabWidget* pcGroup;
    QWidget *tsObjPriv, *tsSysPriv;
    QListWidget* lvTables;
    QCheckBox* cbCreateObjPriv;
    QTreeWidget* lvObjPrivileges;
    QTreeWidget* lvSysPrivileges;
    QPushButton *btnAddTable, *btnDeleteTable, *btnDeletePriv, *btnEditPriv;
    QPushButton *BitBtn2, *BitBtn1, *btnApply;

    // Closing other than by Cancel asks the save question when there are changes.
    void done(int Result) override;

private:
    void ShowState();
    void Run(const std::function<void()>& Command);
    void AddTable();
    void EditPrivilegeFields();

    std::unique_ptr<TPrivilegeMgtState> FState;
    bool FShowing = false;
    bool FCancelling = false;
};

}  // namespace ostra
