// The Database window.
#include "editor/ui/frmOpenedDB.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "editor/core/MainEditorRules.h"
#include "editor/ui/MainEditorUnit.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "host/StringList.h"
#include "host/UIServices.h"
#include "host/ui/Application.h"
#include "host/ui/QtText.h"

namespace ostra {

namespace {

// Makes a push button with no parent; the layout that takes it gives it one.
QPushButton* Button(const char* Caption, const char* Name) {
    auto* button = new QPushButton(Caption);
    button->setObjectName(Name);
    return button;
}

}  // namespace

TOpenDataBaseForm::TOpenDataBaseForm(TMainEditorForm& Main, QWidget* Parent) : QWidget(Parent), FMain(Main) {
    setObjectName("OpenDataBaseForm");
    setWindowTitle("Database");
    resize(503, 338);
    PageControl1 = new QTabWidget;
    PageControl1->setObjectName("PageControl1");
    tsTables = new QWidget;
    tsTables->setObjectName("tsTables");
    Panel1 = new QFrame;
    Panel1->setObjectName("Panel1");
    // The list panel is kept at least 300 pixels wide.
    Panel1->setMinimumWidth(300);
    ListView1 = new QListWidget;
    ListView1->setObjectName("ListView1");
    // Names cannot be edited in the list; renaming goes through btnRename.
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setIconSize(QSize(16, 16));
    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(ListView1);

    btnOpen = Button("&Open Table", "btnOpen");
    btnNew = Button("&New Table", "btnNew");
    btnViewStructure = Button("&View Structure", "btnViewStructure");
    btnDelete = Button("&Delete Table", "btnDelete");
    btnRestructure = Button("&Restructure", "btnRestructure");
    btnRename = Button("R&ename table", "btnRename");
    btnClose = Button("&Close database", "btnClose");
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {btnOpen, btnNew, btnViewStructure, btnDelete, btnRestructure, btnRename, btnClose})
        buttons->addWidget(button);
    buttons->addStretch();
    auto* pageLayout = new QHBoxLayout(tsTables);
    pageLayout->addWidget(Panel1, 1);
    pageLayout->addLayout(buttons);
    PageControl1->addTab(tsTables, "Tables");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(PageControl1);

    // Each button is paired with its handler so one loop can connect them all.
    const std::pair<QPushButton*, void (TOpenDataBaseForm::*)()> handlers[] = {
        {btnOpen, &TOpenDataBaseForm::btnOpenClick},
        {btnNew, &TOpenDataBaseForm::btnNewClick},
        {btnViewStructure, &TOpenDataBaseForm::btnViewStructureClick},
        {btnDelete, &TOpenDataBaseForm::btnDeleteClick},
        {btnRestructure, &TOpenDataBaseForm::btnRestructureClick},
        {btnRename, &TOpenDataBaseForm::btnRenameClick},
        {btnClose, &TOpenDataBaseForm::btnCloseClick}};
    for (const auto& [button, handler] : handlers)
        connect(button, &QPushButton::clicked, this, [this, handler] { CallHandled([&] { (this->*handler)(); }); });
    connect(ListView1, &QListWidget::itemDoubleClicked, this, [this] { CallHandled([this] { btnOpenClick(); }); });
}

void TOpenDataBaseForm::SetDatabase(TOrqDataBase* DataBase) {
    FDataBase = DataBase;
    LoadTableNames();
    // The flags come from the database's exclusive and read-only modes. Delete, Restructure and
    // Rename all follow the Delete flag, and New follows its own.
    const TTableButtons enabled = DatabaseWindowButtons(DataBase->Exclusive(), DataBase->ReadOnly());
    btnDelete->setEnabled(enabled.Delete);
    btnRestructure->setEnabled(enabled.Delete);
    btnRename->setEnabled(enabled.Delete);
    btnNew->setEnabled(enabled.New);
    ListView1->setFocus();
}

void TOpenDataBaseForm::LoadTableNames() {
    TStringList names;
    FDataBase->GetTableNames(&names, false);
    ListView1->clear();
    // One icon from the main window is shared by every row.
    const QIcon icon = FMain.TableImage();
    for (int i = 0; i < names.Count(); ++i) ListView1->addItem(new QListWidgetItem(icon, ToQString(names.Strings(i))));
    // clear() leaves nothing selected, so any non-empty list starts with row 0 current and
    // selected.
    if (ListView1->count() > 0 && ListView1->selectedItems().isEmpty()) ListView1->setCurrentRow(0);
}

void TOpenDataBaseForm::ShowAsDatabaseWindow(TOrqDataBase* DataBase) {
    SetDatabase(DataBase);
    // Each mode sets all four buttons, so rebinding the window in the other mode leaves none of
    // them in the old mode's state.
    for (QPushButton* button : {btnNew, btnDelete, btnViewStructure, btnRestructure}) button->setVisible(true);
    // This flag decides what Open and Close do, and whether closing the window closes the
    // database.
    FPickerMode = false;
}

void TOpenDataBaseForm::ShowAsPicker(TOrqDataBase* DataBase) {
    SetDatabase(DataBase);
    for (QPushButton* button : {btnNew, btnDelete, btnViewStructure, btnRestructure}) button->setVisible(false);
    FPickerMode = true;
}

void TOpenDataBaseForm::RefreshTableList() { LoadTableNames(); }

std::string TOpenDataBaseForm::SelectedTable() const {
    const QList<QListWidgetItem*> selected = ListView1->selectedItems();
    // Takes the first selected item; gives an empty string when nothing is selected.
    return selected.isEmpty() ? std::string() : FromQString(selected.first()->text());
}

void TOpenDataBaseForm::btnOpenClick() {
    if (FPickerMode) {
        // In picker mode, Open only reports the choice; the caller reads SelectedTable itself.
        if (OnPickerClose) OnPickerClose(true);
        return;
    }
    const std::string name = SelectedTable();
    if (name.empty()) return;
    FMain.ShowTableWindow(name);
}

// The table editor opens with no table in mode 1.
void TOpenDataBaseForm::btnNewClick() { FMain.ShowTableEditor(nullptr, 1); }

void TOpenDataBaseForm::ShowStructure(int Mode) {
    const std::string name = SelectedTable();
    if (name.empty()) return;
    // The table component is local, has only its name set, and is destroyed when ShowStructure
    // returns.
    TOrqTable table(nullptr);
    table.SetTableName(name);
    FMain.ShowTableEditor(&table, Mode);
}

// View Structure uses mode 0; Restructure uses mode 2.
void TOpenDataBaseForm::btnViewStructureClick() { ShowStructure(0); }

void TOpenDataBaseForm::btnRestructureClick() { ShowStructure(2); }

void TOpenDataBaseForm::btnDeleteClick() {
    const std::string name = SelectedTable();
    if (name.empty()) return;
    if (MessageDlg("Confirm delete of the table - " + name + ". All data will be lost", mtWarning,
                   TMsgDlgButtons{mbYes, mbNo}) == mrYes)
        FMain.DeleteTableByName(name);
    // The list is read again whether the table was deleted or the user declined.
    LoadTableNames();
}

void TOpenDataBaseForm::btnRenameClick() {
    const std::string name = SelectedTable();
    if (name.empty()) return;
    std::string newName;
    if (UIServices().InputQuery("Rename table", "Enter a new name for the table - " + name, newName)) {
        // If CheckNewTableName throws, the rename and the reload below are skipped, and the
        // exception goes up to the click's CallHandled.
        CheckNewTableName(newName);
        FDataBase->RenameTable(name, newName);
    }
    // The list is read again whether the table was renamed or the query was cancelled.
    LoadTableNames();
}

void TOpenDataBaseForm::btnCloseClick() {
    if (FPickerMode) {
        if (OnPickerClose) OnPickerClose(false);
        return;
    }
    FMain.Close1Click();
}

void TOpenDataBaseForm::closeEvent(QCloseEvent* Event) {
    // Only the normal window closes the database. It does so only while the database is open and
    // the main window is not already closing its children.
    if (!FPickerMode && FMain.IsDatabaseOpen() && !FMain.ClosingChildren()) {
        try {
            FMain.CloseDatabase();
        } catch (...) {
            // The database stays open (a failed commit or disconnect): so does its window.
            ApplicationHandleException(nullptr);
            // Ignoring the event keeps the window open together with its database.
            Event->ignore();
            return;
        }
    }
    Event->accept();
}

}  // namespace ostra
