// The SQL query window (see the header).
#include "editor/ui/frmSQL.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/core/PrintPipeline.h"
#include "editor/core/QueryFormRules.h"
#include "editor/ui/GridColumns.h"
#include "editor/ui/QueryResultModel.h"
#include "engine/components/orqSQL.h"
#include "host/StringList.h"
#include "host/UIServices.h"
#include "host/ui/Application.h"
#include "host/ui/FormHelpers.h"
#include "host/ui/QtText.h"
#include "platform/Clock.h"

namespace ostra {

namespace {

// Builds a flat tool button named Name, with Hint as its tool tip and a 20 by 20 standard icon
// taken from Owner's style.
QToolButton* SpeedButton(const char* Name, const char* Hint, QStyle::StandardPixmap Picture, QWidget* Owner) {
    auto* button = Named(new QToolButton, Name);
    button->setToolTip(Hint);
    button->setIcon(Owner->style()->standardIcon(Picture));
    button->setAutoRaise(true);
    button->setIconSize({20, 20});
    return button;
}

}  // namespace

// Defined here, where TOrqQuery is a complete type; the header only declares it, and the memo file
// may not include engine headers.
void TQueryForm::TQueryDeleter::operator()(TOrqQuery* Query) const { delete Query; }

TQueryForm::TQueryForm(QWidget* Parent) : QWidget(Parent), OrqQuery1(new TOrqQuery(nullptr)) {
    setObjectName("QueryForm");
    setWindowTitle(CQueryCaption);
    resize(544, 375);
    // Max Records 0 and not live, matching the "0" in ebMaxRecords and the unchecked
    // cbRequestLive.
    OrqQuery1->SetMaxRecords(0);
    OrqQuery1->SetRequestLive(false);

    // "SQL": the top panel and the memo.
    tsSQL = Named(new QWidget, "tsSQL");
    auto* top = Named(new QWidget, "Panel1");
    top->setFixedHeight(41);
    btnNew = SpeedButton("btnNew", "New Query", QStyle::SP_FileIcon, this);
    btnLoad = SpeedButton("btnLoad", "Open query", QStyle::SP_DialogOpenButton, this);
    btnSave = SpeedButton("btnSave", "Save Query", QStyle::SP_DialogSaveButton, this);
    cbRequestLive = Named(new QCheckBox("Request Live Result"), "cbRequestLive");
    auto* maxLabel = Named(new QLabel("Max Records in result set:"), "Label1");
    ebMaxRecords = Named(new QLineEdit("0"), "ebMaxRecords");
    ebMaxRecords->setFixedWidth(60);
    SpeedButton1 = SpeedButton("SpeedButton1", "Prepare", QStyle::SP_DialogApplyButton, this);
    SpeedButton2 = SpeedButton("SpeedButton2", "Open Query", QStyle::SP_MediaPlay, this);
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(4, 2, 4, 2);
    for (QWidget* w : std::initializer_list<QWidget*>{btnNew, btnLoad, btnSave}) row->addWidget(w);
    row->addSpacing(12);
    row->addWidget(cbRequestLive);
    row->addSpacing(12);
    row->addWidget(maxLabel);
    row->addWidget(ebMaxRecords);
    row->addStretch(1);
    row->addWidget(SpeedButton1);
    row->addWidget(SpeedButton2);

    // Built in frmSQLMemo.cpp together with the SQL styler; pmSQL is set from here on.
    QWidget* memo = CreateMemo();
    auto* sqlPage = new QVBoxLayout(tsSQL);
    sqlPage->setContentsMargins(0, 0, 0, 0);
    sqlPage->setSpacing(0);
    sqlPage->addWidget(top);
    sqlPage->addWidget(memo, 1);

    // "Data": the grid over the query's result.
    tsData = Named(new QWidget, "tsData");
    DBGrid1 = Named(new QTableView, "DBGrid1");
    FModel = new TQueryResultModel(this);
    DBGrid1->setModel(FModel);
    // Grid rows are the font's height plus 4 pixels, e.g. a 16 pixel font gives 20 pixel rows.
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 4);
    auto* dataPage = new QVBoxLayout(tsData);
    dataPage->setContentsMargins(0, 0, 0, 0);
    dataPage->addWidget(DBGrid1);

    PageControl = Named(new QTabWidget, "PageControl1");
    PageControl->addTab(tsSQL, "SQL");
    PageControl->addTab(tsData, "Data");

    // Five panels; the last takes the rest of the bar so that large counts are not cut.
    StatusBar1 = Named(new QStatusBar, "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    // Panels 0 to 3 are at least 100 pixels wide and do not stretch; panel 4 has a 50 pixel
    // minimum and stretch 1.
    for (int i = 0; i < 5; ++i) {
        StatusPanels[i] = Named(new QLabel, ("StatusPanel" + std::to_string(i)).c_str());
        StatusPanels[i]->setMinimumWidth(i < 4 ? 100 : 50);
        StatusBar1->addWidget(StatusPanels[i], i < 4 ? 0 : 1);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PageControl, 1);
    layout->addWidget(StatusBar1);
    // At least as wide as the top panel's controls need in the font in use.
    resize(std::max(width(), minimumSizeHint().width()), height());

    // Turns a member handler into a slot that runs it inside CallHandled, so an error from a load,
    // save, prepare or run is handled there and not thrown out of the Qt slot.
    const auto handled = [this](void (TQueryForm::*Handler)()) {
        return [this, Handler] { CallHandled([this, Handler] { (this->*Handler)(); }); };
    };
    connect(btnNew, &QToolButton::clicked, this, handled(&TQueryForm::btnNewClick));
    connect(btnLoad, &QToolButton::clicked, this, handled(&TQueryForm::btnLoadClick));
    connect(btnSave, &QToolButton::clicked, this, handled(&TQueryForm::btnSaveClick));
    connect(SpeedButton1, &QToolButton::clicked, this, handled(&TQueryForm::SpeedButton1Click));
    connect(SpeedButton2, &QToolButton::clicked, this, handled(&TQueryForm::SpeedButton2Click));
    // A row of a live result edited in the grid is posted to its table at once.
    connect(FModel, &QAbstractItemModel::dataChanged, this, [this] {
        if (OnTablesChanged) OnTablesChanged();
    });
    // Focusing the window passes the focus on to the memo.
    setFocusProxy(memo);
}

// The model lets go of the query before the query closes, so the grid never reads a closed data
// set.
void TQueryForm::SetDatabase(TOrqDataBase* DataBase, const TStrings* Lines) {
    FModel->SetDataSet(nullptr);
    OrqQuery1->Close();
    OrqQuery1->SetDatabase(DataBase);
    ClearSql();
    if (Lines) SqlLines().Assign(Lines);
    SetSqlNotModified();
    UpdateStatus();
}

// The database check comes first and raises before anything changes. The model is then detached
// before the query is closed. UpdateStatus is reached only when every engine call succeeds, so a
// raised error leaves the panels as they were.
void TQueryForm::RunQuery(bool PrepareOnly) {
    CheckQueryDatabaseOpen(OrqQuery1->Database());
    FModel->SetDataSet(nullptr);
    if (OrqQuery1->Active()) OrqQuery1->Close();
    OrqQuery1->SetSQL(&SqlLines());
    OrqQuery1->SetMaxRecords(MaxRecordsFromText(FromQString(ebMaxRecords->text())));
    OrqQuery1->SetRequestLive(cbRequestLive->isChecked());
    // Times are tick differences kept in uint32_t, so they stay right across a counter wrap. For
    // example, a start of 4294967000 and a later reading of 204 give 500.
    uint32_t start = platform::GetTickCount();
    OrqQuery1->Prepare();
    FPrepareTime = platform::GetTickCount() - start;
    if (PrepareOnly) {
        // A prepare alone reports no execute time.
        FExecuteTime = 0;
    } else if (OrqQuery1->GetSQLStatementType() == osSQLSelect) {
        start = platform::GetTickCount();
        OrqQuery1->Open();
        FExecuteTime = platform::GetTickCount() - start;
        FModel->SetDataSet(OrqQuery1.get());
        // The table grid's widths: each column as wide as its field's display width, or as the
        // first rows read where they are wider.
        FitColumnsToFields(*DBGrid1, [this](int Column) { return FModel->ColumnField(Column); });
        PageControl->setCurrentWidget(tsData);
    } else {
        start = platform::GetTickCount();
        OrqQuery1->ExecSQL();
        FExecuteTime = platform::GetTickCount() - start;
        // Other windows are told about changed tables before the modal "Query completed" message,
        // not after it is dismissed.
        if (OnTablesChanged) OnTablesChanged();
        MessageDlg(CQueryCompleted, mtInformation, TMsgDlgButtons{mbOK});
    }
    UpdateStatus();
}

// An unprepared query leaves every field but Prepared at its default. Record counts are read only
// from an open result, and affected rows only for statements other than a select.
void TQueryForm::UpdateStatus() {
    TQueryRunState state;
    TOrqQuery& query = *OrqQuery1;
    state.Prepared = query.Prepared();
    if (state.Prepared) {
        state.Select = query.GetSQLStatementType() == osSQLSelect;
        state.Active = query.Active();
        state.ReadOnly = query.ReadOnly();
        state.RecordCount = state.Active ? query.RecordCount() : 0;
        state.RowsAffected = state.Select ? 0 : query.RowsAffected();
        state.PrepareTime = FPrepareTime;
        state.ExecuteTime = FExecuteTime;
    }
    // The five texts come from QueryStatusPanels in the order of StatusPanels.
    const std::array<std::string, 5> panels = QueryStatusPanels(state);
    for (int i = 0; i < 5; ++i) StatusPanels[i]->setText(ToQString(panels[i]));
}

bool TQueryForm::CanDiscardQuery() {
    // The save callback lets a Yes answer save first. A cancelled save then returns false, which
    // keeps the query.
    return CanDiscardQueryText(SqlModified(), [this] { return SaveQuery(); });
}

bool TQueryForm::AgreeToClose() {
    if (!CanDiscardQuery()) return false;
    // Clearing the modified flag means the close that follows does not ask again.
    SetSqlNotModified();
    return true;
}

bool TQueryForm::SaveQuery() {
    TFileDialogRequest request;
    request.Kind = fdSave;
    request.Filter = CQueryFileFilter;
    // A cancelled file dialog returns false and leaves the modified flag as it was. A write error
    // raises before SetSqlNotModified, so the memo stays modified.
    if (!UIServices().FileDialog(request)) return false;
    SqlLines().SaveToFile(request.FileName);
    SetSqlNotModified();
    return true;
}

void TQueryForm::btnNewClick() {
    if (!CanDiscardQuery()) return;
    ClearSql();
    SetSqlNotModified();
}

void TQueryForm::btnLoadClick() {
    TFileDialogRequest request;
    request.Kind = fdOpen;
    request.Filter = CQueryFileFilter;
    // The file is chosen before the discard question. Cancelling either one leaves the memo
    // untouched.
    if (!UIServices().FileDialog(request) || !CanDiscardQuery()) return;
    LoadSql(request.FileName);
    // Reached only when LoadSql did not raise, so a failed load keeps the old lines and their
    // modified state.
    SetSqlNotModified();
}

void TQueryForm::btnSaveClick() { SaveQuery(); }

void TQueryForm::SpeedButton1Click() { RunQuery(true); }

void TQueryForm::SpeedButton2Click() { RunQuery(false); }

bool TQueryForm::QueryActive() const { return OrqQuery1->Active(); }

TDisplayColumns TQueryForm::GridColumns() const {
    return GridDisplayColumns(*DBGrid1, [this](int Column) { return FModel->ColumnFieldName(Column); });
}

TPrintData TQueryForm::PrintData() const {
    // The print walks the result from its first row; the grid reads on from its rows' bookmarks.
    return {OrqQuery1.get(), GridColumns(), nullptr};
}

// If AgreeToClose raises, mayClose stays false and the window stays open. Errors from closing and
// unbinding the query are handled, and the close is still accepted.
void TQueryForm::closeEvent(QCloseEvent* Event) {
    bool mayClose = false;
    CallHandled([&] { mayClose = AgreeToClose(); });
    if (!mayClose) return Event->ignore();
    FModel->SetDataSet(nullptr);
    CallHandled([this] {
        OrqQuery1->Close();
        OrqQuery1->SetDatabase(nullptr);
    });
    Event->accept();
}

}  // namespace ostra
