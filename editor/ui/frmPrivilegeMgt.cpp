// The group privileges dialog.
#include "editor/ui/frmPrivilegeMgt.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/ui/frmListDialog.h"
#include "editor/ui/frmObjPriv.h"
#include "host/ui/Application.h"
#include "host/ui/FormHelpers.h"
#include "host/ui/ModalRun.h"
#include "host/ui/QtText.h"

namespace ostra {

namespace {

// Builds a flat list with one column per entry of Columns, each with its caption and width in
// pixels. Clicking selects whole rows.
QTreeWidget* CheckList(const char* Name, std::initializer_list<std::pair<const char*, int>> Columns) {
    auto* list = Named(new QTreeWidget, Name);
    list->setRootIsDecorated(false);
    list->setColumnCount(int(Columns.size()));
    QStringList captions;
    for (const auto& column : Columns) captions << column.first;
    list->setHeaderLabels(captions);
    int i = 0;
    for (const auto& column : Columns) list->setColumnWidth(i++, column.second);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    return list;
}

// Adds a row with a check box in column 0, unchecked at first; ShowState sets the real check
// state.
QTreeWidgetItem* CheckRow(QTreeWidget* List, const char* Caption) {
    auto* item = new QTreeWidgetItem(List, QStringList{Caption});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    return item;
}

}  // namespace

TPrivilegeMgtForm::TPrivilegeMgtForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("PrivilegeMgtForm");
    setWindowTitle("Privileges");
    pcGroup = Named(new QTabWidget, "pcGroup");
    tsObjPriv = Named(new QWidget, "tsObjPriv");
    tsSysPriv = Named(new QWidget, "tsSysPriv");
    pcGroup->addTab(tsObjPriv, "Data Object Privileges");
    pcGroup->addTab(tsSysPriv, "System Privileges");
    lvTables = Named(new QListWidget, "lvTables");
    cbCreateObjPriv = Named(new QCheckBox("Can create new objects of this type"), "cbCreateObjPriv");
    lvObjPrivileges = CheckList("lvObjPrivileges", {{"Privilege Type", 120}, {"Applicable Fields", 260}});
    // Rows follow CObjectPrivilegeRows, so list row i is entry i. ShowState and the handlers index
    // by that.
    for (TObjectPrivilegeType type : CObjectPrivilegeRows) CheckRow(lvObjPrivileges, C_ObjectPrivilegeStr[type]);
    lvSysPrivileges = CheckList("lvSysPrivileges", {{"Privilege Type", 180}});
    // The system rows follow CSystemPrivilegeRows in the same way.
    for (TSystemPrivilegeType type : CSystemPrivilegeRows) CheckRow(lvSysPrivileges, C_SystemPrivilegeStr[type]);
    btnAddTable = Named(new QPushButton("Add table"), "btnAddTable");
    btnDeleteTable = Named(new QPushButton("Delete table"), "btnDeleteTable");
    btnDeletePriv = Named(new QPushButton("Delete Object Privilege"), "btnDeletePriv");
    btnEditPriv = Named(new QPushButton("Set Object Privilege Fields"), "btnEditPriv");
    BitBtn2 = Named(new QPushButton("Cancel"), "BitBtn2");
    BitBtn1 = Named(new QPushButton("Done"), "BitBtn1");
    BitBtn1->setDefault(true);
    btnApply = Named(new QPushButton("Apply"), "btnApply");

    auto* objects = new QGridLayout(tsObjPriv);
    objects->addWidget(Named(new QLabel("Tables with privileges allocated"), "Label1"), 0, 0);
    objects->addWidget(Named(new QLabel("Table Privileges"), "Label2"), 0, 1);
    objects->addWidget(lvTables, 1, 0, 2, 1);
    objects->addWidget(cbCreateObjPriv, 1, 1);
    objects->addWidget(lvObjPrivileges, 2, 1);
    auto* tableButtons = new QHBoxLayout;
    tableButtons->addWidget(btnAddTable);
    tableButtons->addWidget(btnDeleteTable);
    objects->addLayout(tableButtons, 3, 0);
    auto* privilegeButtons = new QHBoxLayout;
    privilegeButtons->addStretch();
    privilegeButtons->addWidget(btnDeletePriv);
    privilegeButtons->addWidget(btnEditPriv);
    objects->addLayout(privilegeButtons, 3, 1);
    objects->setColumnStretch(0, 2);
    objects->setColumnStretch(1, 5);
    auto* system = new QVBoxLayout(tsSysPriv);
    system->addWidget(lvSysPrivileges);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcGroup, 1);
    layout->addLayout(ButtonRow({BitBtn2, BitBtn1, btnApply}));
    resize(640, 400);

    connect(BitBtn2, &QPushButton::clicked, this, [this] {
        // FCancelling makes done skip ConfirmClose, because the changes have just been discarded.
        // It is reset after reject, so a later close asks again.
        FCancelling = true;
        if (FState) FState->DiscardChanges();
        reject();
        FCancelling = false;
    });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    // Apply goes through Run like every other command, so the view is redrawn after it.
    connect(btnApply, &QPushButton::clicked, this, [this] { Run([this] { FState->Apply(); }); });
    connect(lvTables, &QListWidget::currentRowChanged, this, [this](int Row) {
        // ShowState's own setCurrentRow also emits currentRowChanged. FShowing keeps that redraw
        // from being fed back into the state as a user selection.
        if (!FShowing) Run([this, Row] { FState->SelectRow(Row); });
    });
    connect(lvObjPrivileges, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item) {
        // Moving the current privilege row tells the state which privilege is selected, by its
        // index in the list.
        if (!FShowing && Item) Run([this, Item] { FState->SelectPrivilege(lvObjPrivileges->indexOfTopLevelItem(Item)); });
    });
    connect(lvObjPrivileges, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int Column) {
        // Only changes to column 0, the check box, count. ShowState's setText on column 1 and
        // setCheckState both emit itemChanged, but FShowing drops those.
        if (FShowing || Column != 0) return;
        const int row = lvObjPrivileges->indexOfTopLevelItem(Item);
        Run([&] {
            // The checked row is made the selected privilege first, so SetObjectPrivilege applies
            // to that row.
            FState->SelectPrivilege(row);
            FState->SetObjectPrivilege(row, Item->checkState(0) == Qt::Checked);
        });
    });
    connect(lvSysPrivileges, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int Column) {
        if (FShowing || Column != 0) return;
        const int row = lvSysPrivileges->indexOfTopLevelItem(Item);
        // The list row is turned into a system privilege through CSystemPrivilegeRows.
        Run([&] { FState->SetSystemPrivilege(CSystemPrivilegeRows[row], Item->checkState(0) == Qt::Checked); });
    });
    connect(cbCreateObjPriv, &QCheckBox::toggled, this, [this](bool On) {
        // The [&] captures are safe because Run calls the command before the slot returns.
        if (!FShowing) Run([&] { FState->SetCreateObject(On); });
    });
    connect(btnAddTable, &QPushButton::clicked, this, [this] { Run([this] { AddTable(); }); });
    connect(btnDeleteTable, &QPushButton::clicked, this, [this] { Run([this] { FState->DeleteTable(); }); });
    connect(btnDeletePriv, &QPushButton::clicked, this, [this] { Run([this] { FState->DeletePrivilege(); }); });
    connect(btnEditPriv, &QPushButton::clicked, this, [this] { Run([this] { EditPrivilegeFields(); }); });
}

TPrivilegeMgtForm::~TPrivilegeMgtForm() = default;

void TPrivilegeMgtForm::OpenForGroup(TOrqDataBase* Database, const std::string& GroupName, bool ReadOnly) {
    // Each call builds a new state, which replaces the state of any group shown before.
    FState = std::make_unique<TPrivilegeMgtState>(*Database, GroupName, ReadOnly);
    for (QWidget* list : {static_cast<QWidget*>(lvTables), static_cast<QWidget*>(lvObjPrivileges),
                          static_cast<QWidget*>(lvSysPrivileges)}) {
        QPalette palette = list->palette();
        // Read-only lists get the window colour as background; editable lists keep their base
        // colour.
        palette.setColor(QPalette::Base, ReadOnly ? palette.color(QPalette::Window) : palette.color(QPalette::Base));
        list->setPalette(palette);
    }
    // lvTables stays enabled in read-only mode so tables can still be browsed; only the two
    // privilege lists are disabled.
    lvObjPrivileges->setEnabled(!ReadOnly);
    lvSysPrivileges->setEnabled(!ReadOnly);
    setWindowTitle(ToQString("Privileges for the group: " + GroupName));
    pcGroup->setCurrentWidget(tsObjPriv);
    // The state is loaded before ShowState, which reads everything it shows from the state.
    FState->Load();
    ShowState();
}

void TPrivilegeMgtForm::ShowState() {
    // FShowing stays set for the whole redraw, so the signals the widgets emit along the way are
    // ignored.
    FShowing = true;
    const TPrivilegeMgtState& state = *FState;
    lvTables->clear();
    for (const std::string& row : state.Rows()) lvTables->addItem(ToQString(row));
    lvTables->setCurrentRow(state.RowIndex());
    const TTablePrivilegeView view = state.TableView();
    cbCreateObjPriv->setChecked(view.CreateObject);
    cbCreateObjPriv->setEnabled(view.CreateObjectEnabled);
    // Row i shows view.Checked[i] in its check box and view.Fields[i] in the Applicable Fields
    // column.
    for (int i = 0; i < int(CObjectPrivilegeRows.size()); ++i) {
        QTreeWidgetItem* item = lvObjPrivileges->topLevelItem(i);
        item->setCheckState(0, view.Checked[i] ? Qt::Checked : Qt::Unchecked);
        item->setText(1, ToQString(view.Fields[i]));
    }
    // When no privilege is selected, PrivilegeIndex is negative, and row 0 is made current
    // instead.
    lvObjPrivileges->setCurrentItem(lvObjPrivileges->topLevelItem(std::max(0, state.PrivilegeIndex())));
    for (int i = 0; i < int(CSystemPrivilegeRows.size()); ++i)
        lvSysPrivileges->topLevelItem(i)->setCheckState(
            0, state.HasSystemPrivilege(CSystemPrivilegeRows[i]) ? Qt::Checked : Qt::Unchecked);
    const TPrivilegeButtons buttons = state.Buttons();
    btnAddTable->setEnabled(buttons.AddTable);
    btnDeleteTable->setEnabled(buttons.DeleteTable);
    btnDeletePriv->setEnabled(buttons.DeletePrivilege);
    btnEditPriv->setEnabled(buttons.EditFields);
    btnApply->setEnabled(buttons.Apply);
    FShowing = false;
}

void TPrivilegeMgtForm::Run(const std::function<void()>& Command) {
    // With no group bound, commands do nothing and the view is not redrawn.
    if (!FState) return;
    CallHandled(Command);
    // The view is redrawn after every command, so the widgets always show the state as the command
    // left it.
    ShowState();
}

void TPrivilegeMgtForm::AddTable() {
    TListDlgForm picker(this);
    picker.SetItems(FState->DatabaseTables());
    // Cancelling the picker adds no tables.
    if (RunModal(picker) != QDialog::Accepted) return;
    FState->AddTables(picker.SelectedItems());
}

void TPrivilegeMgtForm::EditPrivilegeFields() {
    const std::string fields = FState->PrivilegeFields();
    TObjPrivForm chooser(this);
    chooser.LoadFieldLists(fields, FState->TableFieldNames());
    // Nothing is written back when the chooser is cancelled or its fields are unchanged.
    if (RunModal(chooser) != QDialog::Accepted || !chooser.FieldsChanged()) return;
    FState->SetPrivilegeFields(chooser.State().Result());
}

void TPrivilegeMgtForm::done(int Result) {
    bool close = true;
    // Every close other than Cancel goes through here: Done, Escape and the window's close button.
    // close starts false, so the dialog stays open unless ConfirmClose returns true.
    if (!FCancelling && FState) {
        close = false;
        CallHandled([&] { close = FState->ConfirmClose(); });
        // The view is redrawn after ConfirmClose, as after any other command.
        ShowState();
    }
    if (close) QDialog::done(Result);
}

}  // namespace ostra
