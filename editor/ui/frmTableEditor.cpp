// The table structure editor.
#include "editor/ui/frmTableEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/core/TableEditorRules.h"
#include "editor/ui/frmIndexDef.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "host/UIServices.h"
#include "host/ui/Application.h"
#include "host/ui/FormHelpers.h"
#include "host/ui/ModalRun.h"
#include "host/ui/QtText.h"

namespace ostra {

namespace {

// The "Data Type" column's editor: the pick list, in which any other type name may be typed.
class TTypePickDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Each editor is a new editable combo box filled with the pick list. Because it is editable,
    // currentText may be a name the user typed that is not in the list.
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* box = new QComboBox(Parent);
        box->setEditable(true);
        for (const char* name : CFieldTypePickList) box->addItem(name);
        return box;
    }
    void setEditorData(QWidget* Editor, const QModelIndex& Index) const override {
        auto* box = static_cast<QComboBox*>(Editor);
        // On an editable combo box setCurrentText puts the text into the edit field even when the
        // list has no such entry.
        box->setCurrentText(Index.data().toString());
        box->lineEdit()->selectAll();  // a type typed over the cell replaces the old one
    }
    void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override {
        // The text is stored as it stands. The check of the type name happens when the grid's
        // cellChanged runs CellChanged, which passes the text to FData.
        Model->setData(Index, static_cast<QComboBox*>(Editor)->currentText());
    }
};

// An edit or list painted as the window when enabled, as the menu when not.
void PaintEnabled(QWidget* Control, bool Enabled) {
    // A disabled control gets the button colour as its base. The colours come from the application
    // palette, not the control's own, so repeated calls always switch between the same two
    // colours.
    Control->setEnabled(Enabled);
    QPalette palette = Control->palette();
    palette.setColor(QPalette::Base, QApplication::palette().color(Enabled ? QPalette::Base : QPalette::Button));
    Control->setPalette(palette);
}

// Shows an information box with only an OK button.
void ShowMessage(const std::string& Text) { MessageDlg(Text, mtInformation, TMsgDlgButtons{mbOK}); }

// The opener's progress panel for a scope, swapped back also when the work fails.
class TProgressPanelScope {
public:
    // A null host means there is no progress panel: Begin, End and Cancelled are then skipped or
    // give false.
    explicit TProgressPanelScope(TTableEditorHost* Host) : FHost(Host) {
        if (FHost) FHost->BeginProgressPanel();
    }
    // The destructor runs on every exit from the scope, also when the work throws, so the panel is
    // always swapped back.
    ~TProgressPanelScope() {
        if (FHost) FHost->EndProgressPanel();
    }
    // Copying is deleted, so each BeginProgressPanel is matched by exactly one EndProgressPanel.
    TProgressPanelScope(const TProgressPanelScope&) = delete;
    TProgressPanelScope& operator=(const TProgressPanelScope&) = delete;
    // The user asked to cancel the work.
    bool Cancelled() const { return FHost && FHost->ProgressCancelDelivered(); }

private:
    TTableEditorHost* FHost;
};

}  // namespace

// The two page builders create the grid, the tree and the buttons that bind and connect use below.
// SetEditMode needs the option controls, so it runs last.
TTableEditorForm::TTableEditorForm(TTableEditorHost* Host, QWidget* Parent)
    : QDialog(Parent), FHost(Host), FData(std::make_unique<TTableEditorData>()) {
    setObjectName("TableEditorForm");
    setWindowTitle(CTableEditorCaption);
    PageControl1 = Named(new QTabWidget, "PageControl1");
    tsFields = Named(new QWidget, "tsFields");
    tsIndexes = Named(new QWidget, "tsIndexes");
    BuildFieldsPage();
    BuildIndexesPage();
    PageControl1->addTab(tsFields, "Fields");
    PageControl1->addTab(tsIndexes, "Indexes");
    btnSave = Named(new QPushButton("Save"), "btnSave");
    BitBtn7 = Named(new QPushButton("Cancel"), "BitBtn7");
    btnBorrowStructure = Named(new QPushButton("Borrow Structure"), "btnBorrowStructure");
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnBorrowStructure);
    bottom->addStretch();
    bottom->addWidget(btnSave);
    bottom->addWidget(BitBtn7);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(bottom);
    resize(660, 430);

    auto bind = [this](QAbstractButton* Button, void (TTableEditorForm::*Handler)()) {
        // The member pointer is captured by value, and each click runs its handler inside
        // CallHandled.
        connect(Button, &QAbstractButton::clicked, this, [this, Handler] { CallHandled([&] { (this->*Handler)(); }); });
    };
    bind(btnAddField, &TTableEditorForm::btnAddFieldClick);
    bind(btnDeleteField, &TTableEditorForm::btnDeleteFieldClick);
    bind(btnUp, &TTableEditorForm::btnUpClick);
    bind(btnDown, &TTableEditorForm::btnDownClick);
    bind(btnAddIndex, &TTableEditorForm::btnAddIndexClick);
    bind(btnDeleteIndex, &TTableEditorForm::btnDeleteIndexClick);
    bind(btnBorrowStructure, &TTableEditorForm::btnBorrowStructureClick);
    bind(btnSave, &TTableEditorForm::btnSaveClick);
    // Cancel only rejects the dialog; nothing is written to the table.
    connect(BitBtn7, &QPushButton::clicked, this, &QDialog::reject);
    connect(tvIndexes, &QTreeWidget::itemDoubleClicked, this, [this] { CallHandled([this] { tvIndexesDblClick(); }); });
    connect(tvIndexes, &QTreeWidget::currentItemChanged, this, [this] { CallHandled([this] { ShowIndexDetails(); }); });
    // Each page switch rebuilds the index tree from FData and selects the first index again.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { CallHandled([this] { FillIndexTree(); }); });
    // activated fires only on the user's choice, so setting the current index in SetupEditor does
    // not mark the sort order as changed.
    connect(cbSortOrder, &QComboBox::activated, this, [this] { FSortOrderChanged = true; });
    // textEdited fires only on typing, not on setText in SetupEditor, so only the user's edits
    // mark the block size as modified.
    connect(ebBlobBlockSize, &QLineEdit::textEdited, this, [this] { FBlobSizeModified = true; });
    // clicked is not emitted by setChecked, so SetEditMode's resets leave the painting of the
    // edits to ApplyControls.
    connect(cbResetAutoInc, &QCheckBox::clicked, this, [this](bool On) { PaintEnabled(ebResetAutoInc, On); });
    connect(cbResetBlob, &QCheckBox::clicked, this, [this](bool On) { PaintEnabled(ebBlobBlockSize, On); });
    // cellChanged also fires for the items RefreshGrid creates; FRefreshing makes CellChanged
    // ignore those.
    connect(DBGrid1, &QTableWidget::cellChanged, this,
            [this](int Row, int Column) { CallHandled([&] { CellChanged(Row, Column); }); });
    connect(DBGrid1, &QTableWidget::currentCellChanged, this, [this](int Row, int, int Previous, int) {
        CallHandled([&] { CurrentRowChanged(Row, Previous); });
    });
    // The editor starts in view mode with no source table, so ApplyControls gets false for
    // encryption.
    SetEditMode(temView);
}

TTableEditorForm::~TTableEditorForm() = default;

void TTableEditorForm::BuildFieldsPage() {
    // Four columns with headers from CFieldColumnNames, addressed below as fcName, fcDataType,
    // fcSize and fcRequired.
    DBGrid1 = Named(new QTableWidget(0, 4), "DBGrid1");
    for (int c = 0; c < 4; ++c) DBGrid1->setHorizontalHeaderItem(c, new QTableWidgetItem(CFieldColumnNames[c]));
    // With the scroll bar always shown, the stretched name column keeps its width when rows start
    // or stop overflowing.
    DBGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->setDefaultSectionSize(22);
    // The name column takes the room left, so that a name of 40 characters shows whole.
    DBGrid1->horizontalHeader()->setSectionResizeMode(fcName, QHeaderView::Stretch);
    DBGrid1->setColumnWidth(fcDataType, 110);
    DBGrid1->setColumnWidth(fcSize, 50);
    DBGrid1->setColumnWidth(fcRequired, 70);
    // Only the type column gets the pick list; the other columns use the default editors.
    DBGrid1->setItemDelegateForColumn(fcDataType, new TTypePickDelegate(DBGrid1));
    auto glyph = [this](const char* Name, QStyle::StandardPixmap Pixmap, const char* Hint) {
        auto* button = Named(new QToolButton, Name);
        button->setIcon(style()->standardIcon(Pixmap));
        button->setToolTip(Hint);
        button->setFixedSize(30, 30);
        return button;
    };
    btnUp = glyph("btnUp", QStyle::SP_ArrowUp, "Move field up");
    btnDown = glyph("btnDown", QStyle::SP_ArrowDown, "Move field down");
    btnAddField = glyph("btnAddField", QStyle::SP_FileDialogNewFolder, "Add field");
    btnDeleteField = glyph("btnDeleteField", QStyle::SP_TrashIcon, "Delete field");
    // Add and Delete show "+" and a minus sign as text, so the icons glyph set for them are
    // cleared.
    btnAddField->setIcon(QIcon());
    btnAddField->setText("+");
    btnDeleteField->setIcon(QIcon());
    btnDeleteField->setText("\u2212");
    auto* moves = new QVBoxLayout;
    for (QToolButton* button : {btnUp, btnDown}) moves->addWidget(button);
    moves->addStretch();
    for (QToolButton* button : {btnAddField, btnDeleteField}) moves->addWidget(button);
    auto* gridRow = new QHBoxLayout;
    gridRow->addLayout(moves);
    gridRow->addWidget(DBGrid1, 1);

    cbResetAutoInc = Named(new QCheckBox("Reset Auto-Inc Values"), "cbResetAutoInc");
    ebResetAutoInc = Named(new QLineEdit, "ebResetAutoInc");
    cbResetBlob = Named(new QCheckBox("Reset Blob BlockSize"), "cbResetBlob");
    ebBlobBlockSize = Named(new QLineEdit, "ebBlobBlockSize");
    cbEncryption = Named(new QComboBox, "cbEncryption");
    for (const char* item : {"None", "Weak", "Strong"}) cbEncryption->addItem(item);
    cbSortOrder = Named(new QComboBox, "cbSortOrder");
    for (const char* item : {"ANSI sort order", "ASCII sort order"}) cbSortOrder->addItem(item);
    auto* options = new QGridLayout;
    options->addWidget(cbResetAutoInc, 0, 0);
    options->addWidget(new QLabel("Auto-Inc Value"), 0, 1);
    options->addWidget(ebResetAutoInc, 0, 2);
    options->addWidget(new QLabel("Encryption"), 0, 3);
    options->addWidget(cbEncryption, 0, 4);
    options->addWidget(cbResetBlob, 1, 0);
    options->addWidget(new QLabel("Blob Block Size"), 1, 1);
    options->addWidget(ebBlobBlockSize, 1, 2);
    options->addWidget(new QLabel("Sort Order"), 1, 3);
    options->addWidget(cbSortOrder, 1, 4);
    auto* layout = new QVBoxLayout(tsFields);
    layout->addLayout(gridRow, 1);
    layout->addLayout(options);
}

void TTableEditorForm::BuildIndexesPage() {
    tvIndexes = Named(new QTreeWidget, "tvIndexes");
    tvIndexes->setHeaderHidden(true);
    tvIndexes->setRootIsDecorated(false);
    lvIndexDetails = Named(new QTreeWidget, "lvIndexDetails");
    lvIndexDetails->setColumnCount(3);
    lvIndexDetails->setHeaderLabels({"Fields", "Case-Insens.", "Desc."});
    lvIndexDetails->setRootIsDecorated(false);
    lvIndexDetails->setColumnWidth(0, 150);
    lvIndexDetails->setColumnWidth(1, 80);
    lvIndexDetails->setColumnWidth(2, 70);
    btnAddIndex = Named(new QToolButton, "btnAddIndex");
    btnAddIndex->setText("+");
    btnAddIndex->setToolTip("Add index");
    btnDeleteIndex = Named(new QToolButton, "btnDeleteIndex");
    btnDeleteIndex->setText("\u2212");
    btnDeleteIndex->setToolTip("Delete index");
    for (QToolButton* button : {btnAddIndex, btnDeleteIndex}) button->setFixedSize(30, 30);
    gbOptions = Named(new QGroupBox("Options "), "gbOptions");
    // The group only displays the selected index's options. Changes to an index go through the
    // index dialog, opened by double-click or the add button.
    gbOptions->setEnabled(false);
    cbUnique = Named(new QCheckBox("Unique"), "cbUnique");
    cbPrimary = Named(new QCheckBox("Primary"), "cbPrimary");
    cbCaseInsens = Named(new QCheckBox("Case Insensitive"), "cbCaseInsens");
    cbDesc = Named(new QCheckBox("Descending"), "cbDesc");
    auto* optionsLayout = new QHBoxLayout(gbOptions);
    for (QCheckBox* box : {cbUnique, cbPrimary, cbCaseInsens, cbDesc}) optionsLayout->addWidget(box);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnAddIndex);
    buttons->addWidget(btnDeleteIndex);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(buttons);
    top->addWidget(tvIndexes, 1);
    top->addWidget(lvIndexDetails, 1);
    // 150 + 80 + 70 = 300 pixels for the three detail columns, plus 8, so all three columns fit
    // without a horizontal scroll.
    lvIndexDetails->setMinimumWidth(150 + 80 + 70 + 8);
    auto* layout = new QVBoxLayout(tsIndexes);
    layout->addLayout(top, 1);
    layout->addWidget(gbOptions);
}

// ---------------------------------------------------------------------------------------------
// The opener's calls

void TTableEditorForm::ApplyControls(int Mode, bool UseEncryption) {
    // TableEditorControls decides from the mode and the encryption flag which controls are usable;
    // this only applies its result to the widgets.
    const TTableEditorControls controls = TableEditorControls(Mode, UseEncryption);
    // A read-only grid opens no editor. The Required box's checkability is set per item in
    // RefreshGrid.
    DBGrid1->setEditTriggers(controls.GridReadOnly ? QAbstractItemView::NoEditTriggers
                                                   : QAbstractItemView::AllEditTriggers);
    for (QToolButton* button : {btnAddIndex, btnDeleteIndex, btnUp, btnDown, btnAddField, btnDeleteField})
        button->setEnabled(controls.EditButtons);
    btnBorrowStructure->setEnabled(controls.Borrow);
    btnSave->setText(ToQString(controls.SaveCaption));
    cbResetAutoInc->setEnabled(controls.ResetOptions);
    cbResetBlob->setEnabled(controls.ResetOptions);
    PaintEnabled(ebResetAutoInc, controls.ResetOptions);
    PaintEnabled(ebBlobBlockSize, controls.BlobAndSort);
    PaintEnabled(cbSortOrder, controls.BlobAndSort);
    PaintEnabled(cbEncryption, controls.Encryption);
}

void TTableEditorForm::SetEditMode(int Mode) {
    // Each mode change clears both reset boxes and the two modified flags, so choices made in an
    // earlier mode do not reach Save.
    FData->SetMode(Mode);
    cbResetAutoInc->setChecked(false);
    cbResetBlob->setChecked(false);
    FBlobSizeModified = false;
    FSortOrderChanged = false;
    const TOrqTable* source = FData->SourceTable();
    // Encryption counts only when there is a source table whose database uses encryption.
    ApplyControls(Mode, source && source->DataBase() && source->DataBase()->UseEncryption());
}

void TTableEditorForm::SetSourceTable(TOrqTable* Table) { FData->SetSourceTable(Table); }

void TTableEditorForm::SetupEditor(int AutoIncValue, int BlobBlockSize, TIndexDefs* IndexDefs, TFieldDefs* FieldDefs) {
    // Without a source table only the field and index lists are loaded; the option edits keep
    // their contents.
    FData->SetupEditor(FieldDefs, IndexDefs);
    if (TOrqTable* source = FData->SourceTable()) {
        ebResetAutoInc->setText(QString::number(AutoIncValue));
        ebBlobBlockSize->setText(QString::number(BlobBlockSize));
        // A source table with soASCII sort order selects "ASCII sort order" (item 1); any other
        // order selects "ANSI sort order" (item 0).
        cbSortOrder->setCurrentIndex(source->SortOrder() == soASCII ? 1 : 0);
        const bool noFields = !FieldDefs || FieldDefs->Count() == 0;
        // A table with no fields shows item 0. Otherwise the item index is the table's encryption
        // level taken as a number.
        cbEncryption->setCurrentIndex(noFields ? 0 : int(source->EncryptionLevel()));
        // Controls are applied again now that the source table's database is known, keeping the
        // current mode.
        ApplyControls(FData->Mode(), source->DataBase() && source->DataBase()->UseEncryption());
    }
    FillIndexTree();
    RefreshGrid();
    PageControl1->setCurrentWidget(tsFields);
}

// ---------------------------------------------------------------------------------------------
// The field grid

void TTableEditorForm::RefreshGrid() {
    // FRefreshing silences CellChanged and CurrentRowChanged while the items are replaced, and it
    // is cleared at the end.
    FRefreshing = true;
    std::vector<TFieldRow> rows = FData->Rows();
    // FData's pending row is listed after the stored rows.
    if (FData->Pending()) rows.push_back(FData->PendingRow());
    DBGrid1->setRowCount(int(rows.size()));
    const int current = FData->CurrentFieldID();
    // The cursor starts on the pending row, but a stored row whose FieldID equals CurrentFieldID
    // takes precedence. Example: IDs 4, 7, 9 plus a pending row, with current field 7, put the
    // cursor on row 1.
    int currentRow = FData->Pending() ? int(rows.size()) - 1 : -1;
    for (int r = 0; r < int(rows.size()); ++r) {
        const TFieldRow& row = rows[size_t(r)];
        const QString texts[] = {ToQString(row.Name), ToQString(row.DataType), QString::number(row.Size), QString()};
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            // The field's ID rides in the name cell's UserRole, and the cell handlers read it from
            // there. An ID of 0 is never matched as the current field.
            if (c == fcName) item->setData(Qt::UserRole, row.FieldID);
            if (c == fcRequired) {
                // In view mode the box shows the flag but takes no click.
                const bool editable = FData->Mode() != temView;
                item->setFlags(editable ? item->flags() | Qt::ItemIsUserCheckable : item->flags() & ~Qt::ItemIsUserCheckable);
                item->setCheckState(row.Required ? Qt::Checked : Qt::Unchecked);
            }
            DBGrid1->setItem(r, c, item);
        }
        if (row.FieldID != 0 && row.FieldID == current) currentRow = r;
    }
    // The current column is kept, or column 0 when the grid has none (currentColumn gives -1).
    if (currentRow >= 0) DBGrid1->setCurrentCell(currentRow, std::max(DBGrid1->currentColumn(), 0));
    FRefreshing = false;
}

void TTableEditorForm::CellChanged(int Row, int Column) {
    if (FRefreshing) return;
    QTableWidgetItem* item = DBGrid1->item(Row, Column);
    const int id = DBGrid1->item(Row, fcName)->data(Qt::UserRole).toInt();
    // The Required column passes "True" or "False" from its check state; every other column passes
    // the cell's text.
    const std::string text = Column == fcRequired ? (item->checkState() == Qt::Checked ? "True" : "False")
                                                  : FromQString(item->text());
    try {
        FData->SetFieldValue(id, TFieldColumn(Column), text);
    } catch (...) {
        // The rebuild is queued, so it runs after this signal and the exception's report have
        // finished; the grid then shows FData's values again.
        QMetaObject::invokeMethod(this, [this] { RefreshGrid(); }, Qt::QueuedConnection);
        throw;
    }
    // With ID 0 the grid is not rebuilt, so typing into that row keeps its cursor and cells as
    // they are.
    if (id != 0) RefreshGrid();
}

void TTableEditorForm::CurrentRowChanged(int Row, int PreviousRow) {
    if (FRefreshing || Row < 0 || Row == PreviousRow) return;
    // A row without a name item counts as ID 0, and ID 0 selects no field.
    const int id = DBGrid1->item(Row, fcName) ? DBGrid1->item(Row, fcName)->data(Qt::UserRole).toInt() : 0;
    if (id == 0) return;
    // Read before SelectField, because the grid needs rebuilding only when an unposted change was
    // pending as the row was left.
    const bool wasUnposted = FData->Unposted();
    try {
        FData->SelectField(id);
    } catch (...) {
        // The row left was refused: the user stays on it with what was typed.
        QMetaObject::invokeMethod(this, [this] { RefreshGrid(); }, Qt::QueuedConnection);
        throw;
    }
    if (wasUnposted) RefreshGrid();
}

void TTableEditorForm::btnAddFieldClick() {
    FData->AddField();
    RefreshGrid();
    // The cursor goes to the last row's name cell, so the name is typed first.
    DBGrid1->setCurrentCell(DBGrid1->rowCount() - 1, fcName);
}

void TTableEditorForm::btnDeleteFieldClick() {
    FData->DeleteField();
    RefreshGrid();
}

void TTableEditorForm::btnUpClick() {
    FData->MoveField(true);
    RefreshGrid();
}

void TTableEditorForm::btnDownClick() {
    FData->MoveField(false);
    RefreshGrid();
}

// ---------------------------------------------------------------------------------------------
// Indexes

void TTableEditorForm::FillIndexTree() {
    // The tree is rebuilt from FData's captions, and the first index, if any, becomes current.
    tvIndexes->clear();
    for (const std::string& caption : FData->IndexCaptions())
        tvIndexes->addTopLevelItem(new QTreeWidgetItem(QStringList{ToQString(caption)}));
    if (tvIndexes->topLevelItemCount() > 0)
        tvIndexes->setCurrentItem(tvIndexes->topLevelItem(0));
    // Also runs for an empty tree, which clears the details and unchecks every option box.
    ShowIndexDetails();
}

void TTableEditorForm::ShowIndexDetails() {
    lvIndexDetails->clear();
    QTreeWidgetItem* node = tvIndexes->currentItem();
    // The node's caption is the key for the index lookup in FData.
    const TRestructureIndexDef* index = node ? FData->FindIndex(FromQString(node->text(0))) : nullptr;
    // With no index the options are empty, so all four boxes are unchecked.
    const TIndexOptions options = index ? index->Options() : TIndexOptions{};
    cbPrimary->setChecked(options.Contains(ixPrimary));
    cbUnique->setChecked(options.Contains(ixUnique));
    cbCaseInsens->setChecked(options.Contains(ixCaseInsensitive));
    cbDesc->setChecked(options.Contains(ixDescending));
    if (!index) return;
    for (const TIndexDetail& detail : FData->IndexDetails(FromQString(node->text(0))))
        lvIndexDetails->addTopLevelItem(new QTreeWidgetItem(QStringList{
            ToQString(detail.FieldName), detail.CaseInsensitive ? "Yes" : "No", detail.Descending ? "Yes" : "No"}));
}

void TTableEditorForm::EditIndex(TRestructureIndexDef* Index) {
    // A null Index is the add button's case. The lists give the index dialog its available fields
    // and the index's own fields.
    const TIndexDialogLists lists = FData->IndexDialogLists(Index);
    TIndexDefForm dialog(this);
    dialog.SetLists(lists.AvailableFields, lists.IndexFields);
    dialog.SetupIndexDialog(Index, &FData->EditIndexes());
    // Closing the dialog without accepting leaves FData unchanged.
    if (RunModal(dialog) != QDialog::Accepted) return;
    TRestructureIndexDef* changed = FData->ApplyIndexChoice(Index, dialog.Choice());
    // An unnamed index is listed under CUnnamedIndex, so the caption is built the same way to find
    // its node.
    const QString caption = ToQString(changed->Name().empty() ? std::string(CUnnamedIndex) : changed->Name());
    FillIndexTree();
    // The rebuild selected the first index, so the edited one is found by its caption and selected
    // again.
    const QList<QTreeWidgetItem*> found = tvIndexes->findItems(caption, Qt::MatchExactly);
    Assert(!found.isEmpty(), "Assertion failed: no selected index node (frmTableEditor)");
    tvIndexes->setCurrentItem(found.front());
}

void TTableEditorForm::btnAddIndexClick() { EditIndex(nullptr); }

void TTableEditorForm::tvIndexesDblClick() {
    // View mode ignores the double-click, as does a tree with no current item.
    if (FData->Mode() == temView || !tvIndexes->currentItem()) return;
    EditIndex(FData->FindIndex(FromQString(tvIndexes->currentItem()->text(0))));
}

void TTableEditorForm::btnDeleteIndexClick() {
    // With no selected index nothing is deleted.
    if (!tvIndexes->currentItem()) return;
    FData->DeleteIndex(FromQString(tvIndexes->currentItem()->text(0)));
    FillIndexTree();
}

// ---------------------------------------------------------------------------------------------
// Borrow Structure and Save

void TTableEditorForm::btnBorrowStructureClick() {
    if (!FHost) return;
    TOrqDataBase* database = nullptr;
    std::string table;
    // Only a chosen table replaces the user's field list.
    if (!FHost->PickTable(database, table) || !database) return;
    // FData takes the chosen table's structure; the tree and the grid are then rebuilt from it,
    // and the fields page is shown.
    FData->BorrowStructure(*database, table);
    FillIndexTree();
    RefreshGrid();
    PageControl1->setCurrentWidget(tsFields);
}

TTableOptionsInput TTableEditorForm::Options() const {
    // Gathers the raw texts and flags; reading the numbers out of the texts is left to FData.
    TTableOptionsInput options;
    options.ResetAutoInc = cbResetAutoInc->isChecked();
    options.AutoIncText = FromQString(ebResetAutoInc->text());
    options.ResetBlob = cbResetBlob->isChecked();
    options.BlobSizeModified = FBlobSizeModified;
    options.BlobSizeText = FromQString(ebBlobBlockSize->text());
    options.SortOrderChanged = FSortOrderChanged;
    options.SortOrderIndex = cbSortOrder->currentIndex();
    options.EncryptionIndex = cbEncryption->currentIndex();
    return options;
}

void TTableEditorForm::btnSaveClick() {
    try {
        // A pending field is posted first. If it is refused, the grid shows FData's state, the
        // exception is reported and the dialog stays open.
        FData->PostPending();
    } catch (...) {
        RefreshGrid();
        throw;
    }
    RefreshGrid();
    switch (FData->Mode()) {
        case temView:
            // View mode has nothing to save, so Save only closes the dialog.
            accept();
            return;
        case temNew: {
            std::string name;
            // Cancelling the name prompt leaves the dialog open with nothing created.
            if (!UIServices().InputQuery("New table name", "Enter a name for the table", name)) return;
            FData->CreateNewTable(name, Options());
            ShowMessage("The table has been created");
            accept();
            return;
        }
        default:
            // Any other mode restructures the source table.
            RestructureSourceTable();
    }
}

void TTableEditorForm::RestructureSourceTable() {
    const std::string question = FData->RestructureQuestion();
    // An empty question needs no confirmation; otherwise only Yes goes on.
    if (!question.empty() &&
        MessageDlg(question, mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) != mrYes)
        return;
    // The record is built from the option controls before the progress panel appears.
    const TRestructureRecord record = TTableEditorData::RestructureRecordOf(Options());
    int result = 0;
    bool cancelled = false;
    {
        // The opener's progress panel takes the status bar's place for the work; meanwhile the
        // program takes no input but Esc, which cancels.
        TProgressPanelScope panel(FHost);
        result = FData->RunRestructure(record);
        // Read while the panel is still up, before the scope ends. A cancel from either the panel
        // or FData counts.
        cancelled = panel.Cancelled() || FData->LastRestructureCancelled();
    }
    // A cancelled restructure changed nothing: the editor stays open with the user's work.
    if (cancelled) {
        MessageDlg(CRestructureCancelled, mtInformation, TMsgDlgButtons{mbOK});
        return;
    }
    const TCopyTotals& totals = FData->LastCopyTotals();
    // A result above 0, or any lost data, makes the box a warning. Example: result 0 with nothing
    // lost gives an information box.
    MessageDlg(RestructureResultText(result, totals), result > 0 || totals.AnythingLost() ? mtWarning : mtInformation,
               TMsgDlgButtons{mbOK});
    // The dialog closes once the result has been shown.
    accept();
}

}  // namespace ostra
