// The table data window.
#include "editor/ui/frmTableData.h"

#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/ui/BlobViewer.h"
#include "editor/core/PrintPipeline.h"
#include "editor/ui/DBGridModel.h"
#include "editor/ui/GridColumns.h"
#include "editor/ui/frmFind.h"
#include "editor/ui/frmRange.h"
#include "engine/components/orqTable.h"
#include "host/StringList.h"
#include "host/SysUtils.h"
#include "host/UIServices.h"
#include "host/db/DataSource.h"
#include "host/db/Field.h"
#include "host/ui/Application.h"
#include "host/ui/ModalRun.h"
#include "host/ui/QtText.h"
#include "platform/Clock.h"

namespace ostra {

namespace {

// Each navigator command becomes a toolbar action with the current style's standard icon. The hint
// is used both as the action's text and as its tooltip, and the object name matches the member the
// action is stored in.
QAction* NavAction(QToolBar* Bar, const char* Name, const char* Hint, QStyle::StandardPixmap Pixmap) {
    QAction* action = Bar->addAction(Bar->style()->standardIcon(Pixmap), Hint);
    action->setObjectName(Name);
    action->setToolTip(Hint);
    return action;
}

// Opening a cell editor starts the edit of its record, as typing into a data-aware grid does: the
// record lock is taken first, and a record that cannot be edited gets no editor.
class TGridDelegate : public QStyledItemDelegate {
public:
    // The model is held by reference. The window's destructor detaches the model from the grid
    // before freeing it, so the grid asks for no editor after that.
    TGridDelegate(TDBGridModel& Model, QObject* Parent) : QStyledItemDelegate(Parent), FModel(Model) {}
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        // A null editor makes the view open nothing. The key press or click that started the edit
        // then leaves the cell as it was whenever EditRow refuses the row.
        if (!FModel.EditRow(Index.row())) return nullptr;
        return QStyledItemDelegate::createEditor(Parent, Option, Index);
    }

private:
    TDBGridModel& FModel;
};

}  // namespace

// Order matters here. BuildGrid lays out PageControl1, so BuildPages must run first.
// UpdateNavigator enables Emptytable1, so it runs only after the menu exists. The data source
// starts with no dataset, and OpenTable attaches one later.
TTableDataForm::TTableDataForm(QWidget* Parent)
    : QWidget(Parent), FDataSource(std::make_unique<TDataSource>(nullptr)) {
    setObjectName("TableDataForm");
    resize(553, 387);
    BuildPages();
    BuildGrid();
    Table1 = new QMenu("&Table", this);
    Table1->setObjectName("Table1");
    Emptytable1 = Table1->addAction("&Empty table");
    Emptytable1->setObjectName("Emptytable1");
    connect(Emptytable1, &QAction::triggered, this, [this] { Handled(&TTableDataForm::Emptytable1Click); });
    // FormCreate
    PageControl1->setCurrentWidget(TabSheet1);
    // No table is open yet, so active is false and every command and the Empty table entry start
    // disabled.
    UpdateNavigator();
}

TTableDataForm::~TTableDataForm() {
    // The model leaves the data source before the table closes; the table is freed with the window.
    DBGrid1->setModel(nullptr);
    FModel.reset();
    // The data source is pointed away from the table before the table is destroyed, so it never
    // holds a freed table.
    FDataSource->SetDataSet(nullptr);
    FTable.reset();
}

// Every control handler goes through here, so an exception from a handler is reported by
// CallHandled rather than leaving the Qt slot.
void TTableDataForm::Handled(void (TTableDataForm::*Handler)()) {
    CallHandled([&] { (this->*Handler)(); });
}

void TTableDataForm::BuildPages() {
    PageControl1 = new QTabWidget;
    PageControl1->setObjectName("PageControl1");
    // As high as its tabs and its tallest page need in the style and font in use: the tabs keep
    // the style's own look, so they read as tabs.
    PageControl1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    DBNavigator1 = new QToolBar;
    DBNavigator1->setObjectName("DBNavigator1");
    DBNavigator1->setIconSize(QSize(16, 16));
    nbFirst = NavAction(DBNavigator1, "nbFirst", "First record", QStyle::SP_MediaSkipBackward);
    nbPrior = NavAction(DBNavigator1, "nbPrior", "Prior record", QStyle::SP_MediaSeekBackward);
    nbNext = NavAction(DBNavigator1, "nbNext", "Next record", QStyle::SP_MediaSeekForward);
    nbLast = NavAction(DBNavigator1, "nbLast", "Last record", QStyle::SP_MediaSkipForward);
    nbInsert = NavAction(DBNavigator1, "nbInsert", "Insert record", QStyle::SP_FileDialogNewFolder);
    nbDelete = NavAction(DBNavigator1, "nbDelete", "Delete record", QStyle::SP_TrashIcon);
    nbEdit = NavAction(DBNavigator1, "nbEdit", "Edit record", QStyle::SP_FileDialogDetailedView);
    nbPost = NavAction(DBNavigator1, "nbPost", "Post edit", QStyle::SP_DialogApplyButton);
    nbCancel = NavAction(DBNavigator1, "nbCancel", "Cancel edit", QStyle::SP_DialogCancelButton);
    nbRefresh = NavAction(DBNavigator1, "nbRefresh", "Refresh data", QStyle::SP_BrowserReload);
    // Wraps each navigator body so it runs only while a table is open and active; otherwise the
    // click does nothing. Body is copied into the slot's lambda, so it lives as long as the
    // connection.
    auto command = [this](QAction* Action, std::function<void(TOrqTable&)> Body) {
        connect(Action, &QAction::triggered, this, [this, Body] {
            CallHandled([&] {
                if (FTable && FTable->Active()) Body(*FTable);
            });
        });
    };
    command(nbFirst, [](TOrqTable& T) { T.First(); });
    command(nbPrior, [](TOrqTable& T) { T.Prior(); });
    command(nbNext, [](TOrqTable& T) { T.Next(); });
    command(nbLast, [](TOrqTable& T) { T.Last(); });
    command(nbInsert, [](TOrqTable& T) { T.Insert(); });
    command(nbDelete, [](TOrqTable& T) {
        // Only OK deletes. Cancel, or closing the message box, keeps the record.
        if (MessageDlg("Delete record?", mtConfirmation, TMsgDlgButtons{mbOK, mbCancel}) == mrOk) T.Delete();
    });
    command(nbEdit, [](TOrqTable& T) { T.Edit(); });
    command(nbPost, [this](TOrqTable& T) {
        // The open cell editor's text is written into the field first; otherwise the last typed
        // value would still sit in the editor when the record is posted.
        EndGridEdit(true);
        T.Post();
    });
    command(nbCancel, [this](TOrqTable& T) {
        // The cell editor is closed without writing, so Cancel drops what was typed in the cell as
        // well as the record's pending changes.
        EndGridEdit(false);
        T.Cancel();
    });
    command(nbRefresh, [](TOrqTable& T) { T.Refresh(); });
    BitBtn1 = new QPushButton("Search");
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    connect(BitBtn1, &QPushButton::clicked, this, [this] { Handled(&TTableDataForm::BitBtn1Click); });
    // The navigator and Search share one row, and the stretch at the end keeps both at their
    // natural size on the left.
    auto* nav = new QHBoxLayout(TabSheet1);
    nav->setContentsMargins(4, 2, 4, 2);
    nav->addWidget(DBNavigator1);
    nav->addSpacing(12);
    nav->addWidget(BitBtn1);
    nav->addStretch(1);
    PageControl1->addTab(TabSheet1, "Navigation");

    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    auto* indexLabel = new QLabel("Index Name");
    cbIndexNames = new QComboBox;
    cbIndexNames->setObjectName("cbIndexNames");
    cbIndexNames->setMinimumWidth(140);
    auto* fieldsLabel = new QLabel("Index Field Names");
    stIndexFieldNames = new QLabel;
    stIndexFieldNames->setObjectName("stIndexFieldNames");
    stIndexFieldNames->setFrameShape(QFrame::Panel);
    stIndexFieldNames->setFrameShadow(QFrame::Sunken);
    stIndexFieldNames->setMinimumWidth(140);
    btnRange = new QPushButton("Range Settings");
    btnRange->setObjectName("btnRange");
    cbRangeOn = new QCheckBox("Range Active");
    cbRangeOn->setObjectName("cbRangeOn");
    // Labels sit in row 0 above their controls in row 1, and column 4 takes any spare width so the
    // controls stay packed on the left.
    auto* sort = new QGridLayout(TabSheet2);
    sort->setContentsMargins(4, 0, 4, 0);
    sort->setVerticalSpacing(0);
    sort->addWidget(indexLabel, 0, 0);
    sort->addWidget(fieldsLabel, 0, 1);
    sort->addWidget(cbIndexNames, 1, 0);
    sort->addWidget(stIndexFieldNames, 1, 1);
    sort->addWidget(btnRange, 1, 2);
    sort->addWidget(cbRangeOn, 1, 3);
    sort->setColumnStretch(4, 1);
    // activated fires only when the user picks an entry, not when OpenTable sets the current
    // index, so opening a table does not set its index again.
    connect(cbIndexNames, &QComboBox::activated, this, [this] { Handled(&TTableDataForm::cbIndexNamesChange); });
    connect(btnRange, &QPushButton::clicked, this, [this] { Handled(&TTableDataForm::btnRangeClick); });
    connect(cbRangeOn, &QCheckBox::toggled, this, [this] { Handled(&TTableDataForm::cbRangeOnClick); });
    PageControl1->addTab(TabSheet2, "Sort Order/Range");

    TabSheet3 = new QWidget;
    TabSheet3->setObjectName("TabSheet3");
    auto* filterLabel = new QLabel("Filter text:");
    ebFilter = new QLineEdit;
    ebFilter->setObjectName("ebFilter");
    // The window watches the filter edit, so losing focus applies the typed text to the table (see
    // eventFilter).
    ebFilter->installEventFilter(this);
    cbFiltered = new QCheckBox("Filter Active");
    cbFiltered->setObjectName("cbFiltered");
    cbCaseInsens = new QCheckBox("Case Insensitive Filter");
    cbCaseInsens->setObjectName("cbCaseInsens");
    cbNoPartial = new QCheckBox("No Partial Comparison");
    cbNoPartial->setObjectName("cbNoPartial");
    auto* filter = new QGridLayout(TabSheet3);
    filter->setContentsMargins(4, 0, 4, 0);
    filter->setVerticalSpacing(0);
    filter->addWidget(filterLabel, 0, 0);
    filter->addWidget(ebFilter, 0, 1, 1, 3);
    filter->addWidget(cbFiltered, 1, 1);
    filter->addWidget(cbCaseInsens, 1, 2);
    filter->addWidget(cbNoPartial, 1, 3);
    filter->setColumnStretch(4, 1);
    connect(cbFiltered, &QCheckBox::toggled, this, [this] { Handled(&TTableDataForm::cbFilteredClick); });
    connect(cbCaseInsens, &QCheckBox::toggled, this, [this] { Handled(&TTableDataForm::cbCaseInsensClick); });
    connect(cbNoPartial, &QCheckBox::toggled, this, [this] { Handled(&TTableDataForm::cbNoPartialClick); });
    PageControl1->addTab(TabSheet3, "Filter");
}

void TTableDataForm::BuildGrid() {
    // The model reads the records through the data source, so the grid follows whatever dataset
    // the data source holds.
    FModel = std::make_unique<TDBGridModel>(*FDataSource);
    // On each data change the status text, the navigator's enabling and the grid's current cell
    // are refreshed, in that order.
    FModel->OnDataChange = [this] {
        DataSource1DataChange();
        UpdateNavigator();
        ShowCurrentRow();
    };
    DBGrid1 = new QTableView;
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->setModel(FModel.get());
    DBGrid1->setItemDelegate(new TGridDelegate(*FModel, DBGrid1));
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every row is one line of the grid's font plus 4 pixels high and cannot be resized, so all
    // rows keep the same height.
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 4);
    DBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGrid1->verticalHeader()->setMinimumWidth(14);
    // Double-click is not an edit trigger; it is left to DBGrid1DblClick for blob fields. An edit
    // starts from a key press or a click on the already selected cell.
    DBGrid1->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                             QAbstractItemView::SelectedClicked);
    // Moving the grid's current cell to another row moves the table (posting a pending edit).
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Current) {
                // FSyncing is set while ShowCurrentRow moves the grid's cell itself, so that move
                // does not travel back into the table.
                if (FSyncing || !Current.isValid()) return;
                CallHandled([&] { FModel->SetCurrentRow(Current.row()); });
                // If moving the table failed, the table is still on its old record. ShowCurrentRow
                // then puts the grid's cell back on that row.
                ShowCurrentRow();
            });
    connect(DBGrid1, &QTableView::doubleClicked, this, [this] { Handled(&TTableDataForm::DBGrid1DblClick); });

    StatusPanel0 = new QLabel;
    StatusPanel0->setObjectName("StatusPanel0");
    // At least 120 pixels, and as wide as "Record n of m" needs for a table of any size.
    StatusPanel0->setMinimumWidth(120);
    StatusPanel1 = new QLabel;
    StatusPanel1->setObjectName("StatusPanel1");
    // The second panel takes the rest of the bar: 50 pixels would cut "Filter active 15ms".
    StatusPanel1->setMinimumWidth(50);
    auto* status = new QHBoxLayout;
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(2);
    for (QLabel* panel : {StatusPanel0, StatusPanel1}) {
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
    }
    status->addWidget(StatusPanel0);
    // Stretch factor 1 gives StatusPanel1 all the width the first panel leaves.
    status->addWidget(StatusPanel1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PageControl1);
    // The grid takes all the height that the pages and the status bar leave.
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(status);
}

void TTableDataForm::OpenTable(const std::string& TableName, TOrqDataBase* DataBase) {
    PageControl1->setCurrentWidget(TabSheet2);
    FTable = std::make_unique<TOrqTable>(nullptr);
    FTable->SetDataBase(DataBase);
    FTable->SetTableName(TableName);
    FDataSource->SetDataSet(FTable.get());
    FTable->Open();
    setWindowTitle(ToQString(TableName));

    TStringList names;
    FTable->GetIndexNames(names);
    cbIndexNames->clear();
    for (int i = 0; i < names.Count(); ++i) cbIndexNames->addItem(ToQString(names.Strings(i)));
    // findText gives -1 when the table's index name is not among the listed names, and that leaves
    // the box with no selection.
    cbIndexNames->setCurrentIndex(cbIndexNames->findText(ToQString(FTable->IndexName())));
    cbRangeOn->setChecked(FTable->RangeOn());
    stIndexFieldNames->setText(ToQString(FTable->IndexFieldNames()));
    // A table with no index definitions gets the sort page disabled, since there is no index to
    // choose.
    PageControl1->setTabEnabled(PageControl1->indexOf(TabSheet2), FTable->IndexDefs().Count() > 0);
    ebFilter->setText(ToQString(FTable->Filter()));
    cbCaseInsens->setChecked(FTable->FilterOptions().Contains(foCaseInsensitive));
    cbNoPartial->setChecked(FTable->FilterOptions().Contains(foNoPartialCompare));
    // Each box starts unchecked in a new window, so a true value here fires its toggled handler,
    // which writes the same value back to the table. For cbFiltered this also times switching the
    // filter on and shows the time in the second panel.
    cbFiltered->setChecked(FTable->Filtered());
    PageControl1->setCurrentWidget(TabSheet1);
    // Each column as wide as its field's display width, or its rows on screen where they are wider.
    FitColumnsToFields(*DBGrid1, [this](int Column) { return FModel->ColumnField(Column); });
    ShowCurrentRow();
}

void TTableDataForm::DataSource1DataChange() {
    if (!FTable || !FTable->Active()) {
        StatusPanel0->clear();
        StatusPanel1->clear();
        return;
    }
    // The grid's row: under a filter the table's RecNo is the record's place in the whole index.
    StatusPanel0->setText(ToQString(Format("Record %d of %d", {FModel->CurrentRow() + 1, FTable->RecordCount()})));
    // The filter timing is cleared on every data change, so it shows only until the next move or
    // edit.
    StatusPanel1->clear();
}

void TTableDataForm::UpdateNavigator() {
    // Every flag begins with active. With no open table each one is false, and the && stops any
    // FTable call below from running.
    const bool active = FTable && FTable->Active();
    const bool browse = active && FTable->State() == dsBrowse;
    const bool editing = active && (FTable->State() == dsEdit || FTable->State() == dsInsert);
    const bool canModify = active && FTable->CanModify();
    const bool empty = !active || FTable->IsEmpty();
    // At the start of the table First and Prior are off, and at the end Next and Last are. All
    // four need browse state, so they are off while an edit or insert is pending.
    nbFirst->setEnabled(browse && !FTable->Bof());
    nbPrior->setEnabled(browse && !FTable->Bof());
    nbNext->setEnabled(browse && !FTable->Eof());
    nbLast->setEnabled(browse && !FTable->Eof());
    nbInsert->setEnabled(canModify);
    // Delete needs a record. Edit also needs browse state, so it is off while an edit or insert is
    // open; Post and Cancel are on then.
    nbDelete->setEnabled(canModify && !empty);
    nbEdit->setEnabled(canModify && browse && !empty);
    nbPost->setEnabled(editing);
    nbCancel->setEnabled(editing);
    nbRefresh->setEnabled(active);
    Emptytable1->setEnabled(canModify);
}

void TTableDataForm::EndGridEdit(bool Commit) {
    // The cell editors are the viewport's child widgets (the grid has no index widgets).
    for (QWidget* editor : DBGrid1->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!editor->isVisible()) continue;
        // commitData and closeEditor are protected slots of QAbstractItemView, so they are reached
        // by name. DirectConnection runs them now, before the caller's Post or Cancel.
        if (Commit) QMetaObject::invokeMethod(DBGrid1, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
        // NoHint closes the editor without moving to another cell or opening a new editor.
        QMetaObject::invokeMethod(DBGrid1, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget*, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
}

void TTableDataForm::ShowCurrentRow() {
    const int row = FModel->CurrentRow();
    const QModelIndex current = DBGrid1->currentIndex();
    // Nothing is done when the table has no current row (-1) or the grid is already on it.
    // Example: table row 3 with the grid on row 3, column 2, returns; with the grid on row 5, the
    // grid moves to row 3, column 2.
    if (row < 0 || (current.isValid() && current.row() == row)) return;
    FSyncing = true;
    // The grid's column is kept, so moving between records does not jump the cursor to the first
    // column. Column 0 is used when there is no current cell.
    DBGrid1->setCurrentIndex(FModel->index(row, current.isValid() ? current.column() : 0));
    FSyncing = false;
}

void TTableDataForm::cbIndexNamesChange() {
    FTable->SetIndexName(FromQString(cbIndexNames->currentText()));
    // The field names are read back from the table after the index change, so they belong to the
    // index now in use.
    stIndexFieldNames->setText(ToQString(FTable->IndexFieldNames()));
}

void TTableDataForm::btnRangeClick() {
    {
        TRangeForm dialog(this);
        dialog.SetTable(FTable.get());
        RunModal(dialog);
    }
    // If the box changes state here, toggled runs cbRangeOnClick, which applies or cancels the
    // range again to match. An unchanged state fires nothing.
    cbRangeOn->setChecked(FTable->RangeOn());
}

void TTableDataForm::cbRangeOnClick() {
    // Checked applies the range last set on the table; unchecked cancels it.
    if (cbRangeOn->isChecked())
        FTable->ApplyRange();
    else
        FTable->CancelRange();
}

// Runs on focus loss, so typed text reaches the table when the user leaves the field, also while
// the filter is off.
void TTableDataForm::ebFilterExit() { FTable->SetFilter(FromQString(ebFilter->text())); }

void TTableDataForm::cbFilteredClick() {
    // The tick count is an unsigned 32-bit value, so the unsigned subtraction below stays correct
    // across a wrap. Example: start 4294967290 and end 10 give 16 ms.
    const uint32_t start = platform::GetTickCount();
    try {
        FTable->SetFiltered(cbFiltered->isChecked());
    } catch (...) {
        // A filter that does not evaluate stays off, and the box says so.
        const QSignalBlocker block(cbFiltered);
        cbFiltered->setChecked(FTable->Filtered());
        throw;
    }
    const uint32_t elapsed = platform::GetTickCount() - start;
    // Only switching the filter on shows the time, for example "Filter active 15ms". Switching it
    // off clears the panel.
    StatusPanel1->setText(cbFiltered->isChecked() ? QString("Filter active %1ms").arg(elapsed) : QString());
}

void TTableDataForm::cbCaseInsensClick() {
    TFilterOptions options = FTable->FilterOptions();
    // Starting from the table's current options keeps the other flag; only this box's flag is
    // added or removed.
    cbCaseInsens->isChecked() ? options.Include(foCaseInsensitive) : options.Exclude(foCaseInsensitive);
    FTable->SetFilterOptions(options);
}

void TTableDataForm::cbNoPartialClick() {
    TFilterOptions options = FTable->FilterOptions();
    // As with case insensitivity: only the no-partial flag changes, and the rest of the options
    // stay as the table has them.
    cbNoPartial->isChecked() ? options.Include(foNoPartialCompare) : options.Exclude(foNoPartialCompare);
    FTable->SetFilterOptions(options);
}

void TTableDataForm::BitBtn1Click() {
    // The search dialog works on this window's table; it is modal, and it is destroyed when this
    // method returns.
    TKeyForm dialog(this);
    dialog.SetTable(FTable.get());
    RunModal(dialog);
}

void TTableDataForm::Emptytable1Click() {
    // Only Yes empties the table. No, or closing the box, returns with every record kept.
    if (MessageDlg("Do you want to delete every record of the table " + FTable->TableName() + "?", mtConfirmation,
                   TMsgDlgButtons{mbYes, mbNo}) != mrYes)
        return;
    FTable->EmptyTable();
}

void TTableDataForm::DBGrid1DblClick() {
    TField* field = FModel->ColumnField(DBGrid1->currentIndex().column());
    // A null field, or a field that is not a blob field, opens nothing.
    if (!field || !field->IsBlob()) return;
    // The viewer has one owner, this scope: closing it only hides it.
    TBlobForm viewer(this);
    // The viewer reads the field through the window's data source.
    viewer.SetField(FDataSource.get(), field);
    RunModal(viewer);
}

bool TTableDataForm::eventFilter(QObject* Watched, QEvent* Event) {
    // Only the filter edit's focus loss is acted on, and the event still goes to the base class,
    // so it is not consumed.
    if (Watched == ebFilter && Event->type() == QEvent::FocusOut) Handled(&TTableDataForm::ebFilterExit);
    return QWidget::eventFilter(Watched, Event);
}

void TTableDataForm::closeEvent(QCloseEvent* Event) {
    bool closing = true;
    CallHandled([&] {
        // An open cell editor's text is written into the record first, so Modified below takes
        // that typing into account.
        EndGridEdit(true);
        // With no table, an inactive table or no unposted change, the window closes without
        // asking.
        if (!FTable || !FTable->Active() || !FTable->Modified()) return;
        // closing is cleared before the question and set again only after Post or Cancel returns.
        // A Post that throws leaves it false, so the close is refused; a throw from EndGridEdit
        // leaves it true.
        closing = false;
        if (MessageDlg("The table has been modified but not saved. Do you want to save changes?", mtConfirmation,
                       TMsgDlgButtons{mbYes, mbNo}) == mrYes)
            FTable->Post();
        else
            FTable->Cancel();
        closing = true;
    });
    if (closing)
        Event->accept();
    else
        Event->ignore();
}

TPrintData TTableDataForm::PrintData() const {
    // Each grid column is named by its field; a column without a field gets an empty name.
    const TDisplayColumns columns = GridDisplayColumns(*DBGrid1, [this](int Column) {
        const TField* field = FModel->ColumnField(Column);
        return field ? field->FieldName() : std::string();
    });
    // The print data points into this window's table and its index definitions, so it is valid
    // only while the window and its table exist.
    return {FTable.get(), columns, &FTable->IndexDefs()};
}

}  // namespace ostra
