// The editor's main window.
#include "editor/ui/MainEditorUnit.h"
#include "editor/core/PrintPipeline.h"
#include "editor/ui/EditorHelpKey.h"
#include "editor/ui/frmBrowserWnd.h"
#include "editor/ui/frmSQL.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QRadioButton>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/core/EditorPaths.h"
#include "editor/core/EditorProgram.h"
#include "editor/core/MainEditorRules.h"
#include "editor/ui/frmDBProperties.h"
#include "editor/ui/frmDataWizard.h"
#include "editor/ui/frmTableImport.h"
#include "editor/ui/frmGroupMgt.h"
#include "editor/ui/frmNewUser.h"
#include "editor/ui/frmPrivilegeMgt.h"
#include "editor/ui/frmLogViewer.h"
#include "editor/ui/frmOpenedDB.h"
#include "editor/ui/frmSelectDB.h"
#include "editor/ui/frmTableData.h"
#include "editor/ui/frmTableEditor.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqSecurityManager.h"
#include "engine/components/orqTable.h"
#include "engine/storage/orqCommon.h"
#include "host/AnsiCodec.h"
#include "host/DateTime.h"
#include "host/Exceptions.h"
#include "host/StringList.h"
#include "host/SysUtils.h"
#include "host/UIServices.h"
#include "host/ui/Application.h"
#include "host/ui/ModalRun.h"
#include "host/ui/QtText.h"
#include "platform/File.h"

namespace ostra {

namespace {

// The filter is a description and a pattern joined by a bar, the form the file dialog requests
// take. Opening, creating and rebuilding a database all use it, so only .orq files are offered.
constexpr const char* COrqFilter = "ORQ files (*.orq)|*.orq";

// Database file names are the system's bytes, as the file dialogs give them and the engine opens them.
bool DatabaseFileExists(const std::string& Path) { return platform::FileExists(Path); }

// Each plain notice of the form goes through here: an information box with a single OK button and
// no result to check.
void ShowMessage(const std::string& Text) { MessageDlg(Text, mtInformation, TMsgDlgButtons{mbOK}); }

// The toolbar's printer: Qt's own icons have none.
QIcon PrinterIcon() {
    // The pixmap matches the 24x24 icon size that BuildToolBar sets. The transparent fill leaves
    // only the drawn shapes. The half-pixel rectangle corners put the 1-pixel antialiased outlines
    // on pixel centres, so the edges stay sharp.
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(70, 70, 70), 1));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(6.5, 2.5, 11, 8));     // the paper going in
    painter.setBrush(QColor(150, 150, 155));
    painter.drawRoundedRect(QRectF(2.5, 9.5, 19, 9), 2, 2);  // the body
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(6.5, 15.5, 11, 6));    // the printed sheet
    painter.setPen(QColor(60, 160, 60));
    painter.drawPoint(QPointF(19, 12));            // the power light
    return QIcon(pixmap);
}

// An action named as its component.
QAction* Action(QWidget* Owner, const char* Caption, const char* Name) {
    // The action is parented to Owner, so Qt deletes it with the window. The object name is what
    // findChild and similar lookups by name match on.
    auto* action = new QAction(Caption, Owner);
    action->setObjectName(Name);
    return action;
}

}  // namespace

// Shuts the user's input out for the scope: menus, toolbar and child windows disabled, hourglass.
class TMainEditorForm::TBusyScope {
public:
    // FBusy is raised first because closeEvent reads it to refuse closing the window while the
    // work runs. Disabling the menu bar, toolbar and client area also disables every child window
    // inside the client area. Each setOverrideCursor call stacks, and the destructor's restore
    // pops it again.
    explicit TBusyScope(TMainEditorForm& Form) : FForm(Form) {
        FForm.FBusy = true;
        for (QWidget* part : Parts()) part->setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // The destructor also runs when the work throws, so the cursor and the parts come back before
    // CallHandled reports the error. The steps undo the constructor's in reverse order.
    ~TBusyScope() {
        QApplication::restoreOverrideCursor();
        for (QWidget* part : Parts()) part->setEnabled(true);
        FForm.FBusy = false;
    }
    // A copy would restore the cursor, re-enable the parts and clear FBusy a second time, so
    // copying is deleted.
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    // These three widgets together hold every command route: the menus, the toolbar buttons and
    // the child windows.
    std::array<QWidget*, 3> Parts() const { return {FForm.menuBar(), FForm.ToolBar1, FForm.ClientArea}; }
    TMainEditorForm& FForm;
};

// While a cancellable work runs under the progress panel: drops every input event of the
// program, and turns Esc into a cancel request.
class TMainEditorForm::TCancelKeyFilter : public QObject {
public:
    // The form is kept only to pass an Esc press on as a cancel request.
    explicit TCancelKeyFilter(TMainEditorForm& Form) : FForm(Form) {}

protected:
    // BeginProgressPanel installs the filter on the application, so it sees every object's events.
    // Returning true consumes an event. Paint, timer and other events return false and pass
    // through, so the panel still repaints while ShowProgress runs processEvents with all events.
    // An Esc press is consumed after the cancel request, so no widget also acts on it.
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        switch (Event->type()) {
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) FForm.RequestProgressCancel();
                return true;
            case QEvent::KeyRelease: case QEvent::ShortcutOverride: case QEvent::Shortcut:
            case QEvent::MouseButtonPress: case QEvent::MouseButtonRelease: case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove: case QEvent::Wheel: case QEvent::ContextMenu: case QEvent::InputMethod:
            case QEvent::TouchBegin: case QEvent::TouchUpdate: case QEvent::TouchEnd: case QEvent::Drop:
                return true;
            case QEvent::Close:  // no window closes under the work
                // A close aimed at a widget that is not a window passes through unchanged. A close
                // event starts out accepted, so consuming it alone would not keep the window open.
                // ignore() makes the close fail.
                if (!Watched->isWidgetType() || !static_cast<QWidget*>(Watched)->isWindow()) return false;
                Event->ignore();
                return true;
            default:
                return false;
        }
    }

private:
    TMainEditorForm& FForm;
};

// The order matters. BuildMenus creates the actions that BuildRecentMenu and UpdateMenusAndStatus
// use. BuildStatus creates ClientArea and the status panels. The recent list is loaded before the
// menu is built from it. UpdateMenusAndStatus runs last, on a database that is not connected, so
// the database commands start disabled.
TMainEditorForm::TMainEditorForm() : FDataBase(std::make_unique<TOrqDataBase>(nullptr)) {
    setObjectName("MainEditorForm");
    setWindowTitle(CMainCaption);
    resize(762, 599);
    FTableImage = style()->standardIcon(QStyle::SP_FileDialogDetailedView);
    BuildMenus();
    BuildToolBar();
    BuildStatus();
    InstallHelpKey(this);
    FDataStore = std::make_unique<TDataStore>(GetProgramFolder() + COstraEdIni);
    FDataStore->LoadRecentFiles(FRecentFiles);
    BuildRecentMenu();
    UpdateMenusAndStatus();
}

TMainEditorForm::~TMainEditorForm() {
    // Children first (they refer to the database), then the database, which disconnects.
    for (QMdiSubWindow* child : ClientArea->subWindowList()) delete child;
    FDataBase.reset();
}

void TMainEditorForm::BuildMenus() {
    // Runs a handler with the exception report around it, as every command does.
    auto bind = [this](QAction* action, void (TMainEditorForm::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { CallHandled([&] { (this->*handler)(); }); });
    };

    // The File menu is laid out as: the database commands, the Import submenu, Print, the
    // recent-file slots between two separators, and Exit. miRecentTop is kept so that
    // BuildRecentMenu can hide it when the list is empty.
    File1 = menuBar()->addMenu("&File");
    File1->setObjectName("File1");
    Newdatabase1 = Action(this, "&New database", "Newdatabase1");
    Newdatabase1->setShortcut(QKeySequence("Ctrl+N"));
    Openshared1 = Action(this, "&Open shared", "Openshared1");
    Openshared1->setShortcut(QKeySequence("Ctrl+O"));
    Open1 = Action(this, "Open &exclusive", "Open1");
    Openreadonly1 = Action(this, "Open &read only", "Openreadonly1");
    Close1 = Action(this, "&Close", "Close1");
    Properties2 = Action(this, "&Database Properties", "Properties2");
    for (QAction* action : {Newdatabase1, Openshared1, Open1, Openreadonly1, Close1, Properties2}) File1->addAction(action);
    ImportData1 = File1->addMenu("&Import Data");
    ImportData1->setObjectName("ImportData1");
    CreateandImportTables1 = Action(this, "&Create and import tables", "CreateandImportTables1");
    Importintoexistingtables1 = Action(this, "&Import into current table", "Importintoexistingtables1");
    ImportData1->addAction(CreateandImportTables1);
    ImportData1->addAction(Importintoexistingtables1);
    Print1 = Action(this, "&Print", "Print1");
    File1->addAction(Print1);
    miRecentTop = File1->addSeparator();
    miRecentTop->setObjectName("miRecentTop");
    // All CRecentMenuItems slots are created once here, and BuildRecentMenu later only sets their
    // text and visibility. Object names count from 1, while the index passed to miRecent1Click
    // counts from 0 and indexes FRecentFiles directly.
    for (int i = 0; i < CRecentMenuItems; ++i) {
        miRecent[i] = Action(this, "", ("miRecent" + std::to_string(i + 1)).c_str());
        File1->addAction(miRecent[i]);
        connect(miRecent[i], &QAction::triggered, this, [this, i] { CallHandled([&] { miRecent1Click(i); }); });
    }
    miRecentBottom = File1->addSeparator();
    miRecentBottom->setObjectName("miRecentBottom");
    Exit1 = Action(this, "&Exit", "Exit1");
    File1->addAction(Exit1);

    Database1 = menuBar()->addMenu("&Database");
    Database1->setObjectName("Database1");
    LockDatabase1 = Action(this, "&Lock Database", "LockDatabase1");
    UnlockDatabase1 = Action(this, "&Unlock Database", "UnlockDatabase1");
    StartTransaction1 = Action(this, "&Start Transaction", "StartTransaction1");
    Commit1 = Action(this, "C&ommit", "Commit1");
    Rollback1 = Action(this, "Roll&back", "Rollback1");
    InTransaction1 = Action(this, "InTransaction", "InTransaction1");
    // InTransaction1 has no handler. Database1Click sets its check mark each time the menu opens,
    // so a click's toggle is overwritten on the next opening.
    InTransaction1->setCheckable(true);
    ViewLog = Action(this, "&View Log", "ViewLog");
    Rebuilddatabase1 = Action(this, "&Rebuild database", "Rebuilddatabase1");
    Copydatabase1 = Action(this, "&Copy database", "Copydatabase1");
    for (QAction* action : {LockDatabase1, UnlockDatabase1}) Database1->addAction(action);
    Database1->addSeparator();
    for (QAction* action : {StartTransaction1, Commit1, Rollback1, InTransaction1}) Database1->addAction(action);
    Database1->addSeparator();
    for (QAction* action : {ViewLog, Rebuilddatabase1, Copydatabase1}) Database1->addAction(action);
    Database1->addSeparator();
    DatabaseSecurity1 = Database1->addMenu("Database Security");
    DatabaseSecurity1->setObjectName("DatabaseSecurity1");
    ManageGroupsandUsers1 = Action(this, "Manage Groups and Users", "ManageGroupsandUsers1");
    ChangeLogonPasswrd1 = Action(this, "Change Logon Password", "ChangeLogonPasswrd1");
    ViewCurrentPrivileges1 = Action(this, "View Current Privileges", "ViewCurrentPrivileges1");
    for (QAction* action : {ManageGroupsandUsers1, ChangeLogonPasswrd1, ViewCurrentPrivileges1})
        DatabaseSecurity1->addAction(action);

    Help1 = menuBar()->addMenu("&Help");
    Help1->setObjectName("Help1");
    Orqhelp1 = Action(this, "&Orq help", "Orqhelp1");
    About1 = Action(this, "&About", "About1");
    Help1->addAction(Orqhelp1);
    Help1->addAction(About1);

    using THandler = void (TMainEditorForm::*)();
    // These actions are all bound in one loop. The import and security commands are bound just
    // below. Exit goes straight to close(), so closeEvent's close queries decide whether the
    // program ends.
    const std::pair<QAction*, THandler> commands[] = {
        {Newdatabase1, &TMainEditorForm::Newdatabase1Click},     {Openshared1, &TMainEditorForm::Openshared1Click},
        {Open1, &TMainEditorForm::Open1Click},                   {Openreadonly1, &TMainEditorForm::Openreadonly1Click},
        {Close1, &TMainEditorForm::Close1Click},                 {Properties2, &TMainEditorForm::Properties2Click},
        {Print1, &TMainEditorForm::Print1Click},                 {LockDatabase1, &TMainEditorForm::LockDatabase1Click},
        {UnlockDatabase1, &TMainEditorForm::UnlockDatabase1Click},
        {StartTransaction1, &TMainEditorForm::StartTransaction1Click},
        {Commit1, &TMainEditorForm::Commit1Click},               {Rollback1, &TMainEditorForm::Rollback1Click},
        {ViewLog, &TMainEditorForm::ViewLogClick},               {Rebuilddatabase1, &TMainEditorForm::Rebuilddatabase1Click},
        {Copydatabase1, &TMainEditorForm::Copydatabase1Click},   {Orqhelp1, &TMainEditorForm::Orqhelp1Click},
        {About1, &TMainEditorForm::About1Click}};
    for (const auto& [action, handler] : commands) bind(action, handler);
    connect(Exit1, &QAction::triggered, this, &QWidget::close);
    bind(CreateandImportTables1, &TMainEditorForm::CreateandImportTables1Click);
    bind(Importintoexistingtables1, &TMainEditorForm::Importintoexistingtables1Click);
    bind(ManageGroupsandUsers1, &TMainEditorForm::ManageGroupsandUsers1Click);
    bind(ChangeLogonPasswrd1, &TMainEditorForm::ChangeLogonPasswrd1Click);
    bind(ViewCurrentPrivileges1, &TMainEditorForm::ViewCurrentPrivileges1Click);
    // These run just before a menu opens and set the enabled and checked states from the current
    // database and active window, so those states need no tracking anywhere else.
    connect(File1, &QMenu::aboutToShow, this, [this] { CallHandled([this] { File1Click(); }); });
    connect(Database1, &QMenu::aboutToShow, this, [this] { CallHandled([this] { Database1Click(); }); });
    connect(ImportData1, &QMenu::aboutToShow, this, [this] { CallHandled([this] { ImportData1Click(); }); });
}

void TMainEditorForm::BuildToolBar() {
    ToolBar1 = addToolBar("ToolBar1");
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setIconSize(QSize(24, 24));
    // The toolbar uses its own buttons, not the menu actions, so their enabled state is set
    // separately, as UpdateMenusAndStatus does for btnClose and btnSQL.
    auto button = [this](const char* Name, const char* Hint, QStyle::StandardPixmap Pixmap,
                         void (TMainEditorForm::*Handler)()) {
        auto* tool = new QToolButton;
        tool->setObjectName(Name);
        tool->setToolTip(Hint);
        tool->setIcon(style()->standardIcon(Pixmap));
        tool->setAutoRaise(true);
        tool->setFixedSize(32, 32);
        ToolBar1->addWidget(tool);
        connect(tool, &QToolButton::clicked, this, [this, Handler] { CallHandled([&] { (this->*Handler)(); }); });
        return tool;
    };
    btnNew = button("btnNew", "New Database", QStyle::SP_FileIcon, &TMainEditorForm::Newdatabase1Click);
    btnOpen = button("btnOpen", "Open Exclusive Database", QStyle::SP_DialogOpenButton, &TMainEditorForm::Open1Click);
    btnOpenShared =
        button("btnOpenShared", "Open Shared Database", QStyle::SP_DirOpenIcon, &TMainEditorForm::Openshared1Click);
    ToolBar1->addSeparator();
    btnClose = button("btnClose", "Close Database", QStyle::SP_DialogCloseButton, &TMainEditorForm::Close1Click);
    // No database is open at start, so Close and Queries begin disabled until UpdateMenusAndStatus
    // enables them.
    btnClose->setEnabled(false);
    ToolBar1->addSeparator();
    btnSQL = button("btnSQL", "Queries", QStyle::SP_FileDialogContentsView, &TMainEditorForm::btnSQLClick);
    btnSQL->setEnabled(false);
    ToolBar1->addSeparator();
    btnPrint = button("btnPrint", "Print", QStyle::SP_DriveFDIcon, &TMainEditorForm::Print1Click);
    // The lambda needs a standard pixmap, so one is passed and then replaced by the drawn printer.
    btnPrint->setIcon(PrinterIcon());
    ToolBar1->addSeparator();
    btnHelp = button("btnHelp", "Help", QStyle::SP_MessageBoxQuestion, &TMainEditorForm::Orqhelp1Click);
}

void TMainEditorForm::BuildStatus() {
    // The central widget stacks the client area, which takes all spare height, the status bar and
    // the progress panel. The status bar and the panel take turns in the same place:
    // BeginProgressPanel hides the bar and shows the panel, and EndProgressPanel reverses that.
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ClientArea = new QMdiArea;
    ClientArea->setObjectName("ClientArea");
    // The signal also comes with a null child when no window is active, and MergeChildMenu then
    // removes any merged menu.
    connect(ClientArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* Child) { MergeChildMenu(Child); });
    layout->addWidget(ClientArea, 1);

    StatusBar1 = new QStatusBar;
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    // Minimum widths are by panel index. Panel 0 shows the file name and panels 1 to 4 show text,
    // as UpdateMenusAndStatus fills them.
    const int widths[5] = {140, 120, 120, 160, 50};
    for (int i = 0; i < 5; ++i) {
        StatusPanels[i] = new QLabel;
        StatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
        StatusPanels[i]->setFrameShape(QFrame::Panel);
        StatusPanels[i]->setFrameShadow(QFrame::Sunken);
        // Each panel is at least its width and as wide as its text needs (a long database name);
        // the last takes what is left, so that a user name is not cut at 50 pixels.
        StatusPanels[i]->setMinimumWidth(widths[i]);
        // Only the last panel gets stretch 1, so it takes the spare width.
        StatusBar1->addWidget(StatusPanels[i], i == 4 ? 1 : 0);
    }
    layout->addWidget(StatusBar1);

    pnlProgress = new QFrame;
    pnlProgress->setObjectName("pnlProgress");
    pnlProgress->setFrameShape(QFrame::Panel);
    pnlProgress->setFrameShadow(QFrame::Sunken);
    // The panel is fixed to the status bar's hinted height, so swapping the two does not move the
    // client area.
    pnlProgress->setFixedHeight(StatusBar1->sizeHint().height());
    lblProgressCaption = new QLabel;
    lblProgressCaption->setObjectName("lblProgressCaption");
    lblProgress = new QLabel("0% ");
    lblProgress->setObjectName("lblProgress");
    lblProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedWidth(325);
    auto* progressLayout = new QHBoxLayout(pnlProgress);
    progressLayout->setContentsMargins(4, 1, 4, 1);
    progressLayout->addWidget(lblProgressCaption);
    // The percentage label stretches between the caption and the hint, so the bar stays at the
    // right edge at its fixed 325 pixels.
    progressLayout->addWidget(lblProgress, 1);
    lblProgressHint = new QLabel("Esc cancels ");
    lblProgressHint->setObjectName("lblProgressHint");
    // The hint is shown only by BeginProgressPanel, that is, only while a work can be cancelled.
    lblProgressHint->hide();
    progressLayout->addWidget(lblProgressHint);
    progressLayout->addWidget(ProgressBar1);
    pnlProgress->hide();
    layout->addWidget(pnlProgress);
    setCentralWidget(central);
}

// ---------------------------------------------------------------------------------------------
// State and child windows

bool TMainEditorForm::IsDatabaseOpen() const { return FDataBase && FDataBase->Connected(); }

// The first visible child whose widget is a TOpenDataBaseForm is returned. Hidden children are
// skipped.
TOpenDataBaseForm* TMainEditorForm::FindDatabaseWindow() const {
    for (QMdiSubWindow* child : ClientArea->subWindowList())
        if (auto* form = dynamic_cast<TOpenDataBaseForm*>(child->widget()); form && !child->isHidden()) return form;
    return nullptr;
}

// A table window is known by its object name and by a title equal to the table name, compared
// exactly. ShowTableWindow, ShowTableEditor and DeleteTableByName all rely on this match.
QWidget* TMainEditorForm::FindTableWindow(const std::string& TableName) const {
    for (QMdiSubWindow* child : ClientArea->subWindowList())
        if (child->widget() && child->widget()->objectName() == "TableDataForm" && !child->isHidden() &&
            child->widget()->windowTitle() == ToQString(TableName))
            return child->widget();
    return nullptr;
}


void TMainEditorForm::ShowTableWindow(const std::string& TableName) {
    if (QWidget* window = FindTableWindow(TableName)) {
        // addSubWindow wraps each form, so the form's parent widget is the QMdiSubWindow to
        // activate.
        ClientArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(window->parentWidget()));
        return;
    }
    auto* form = new TTableDataForm;
    // The form's own size is read before it is wrapped, and ShowChild sizes the frame around it
    // from that size.
    const QSize size = form->size();
    QMdiSubWindow* child = ClientArea->addSubWindow(form);
    // A closed table window is destroyed, so the guarded pointers in CloseAllChildren read null
    // for it afterwards.
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->setWindowIcon(FTableImage);
    try {
        form->OpenTable(TableName, FDataBase.get());
    } catch (...) {
        // When OpenTable fails, the sub window and the form inside it are deleted and the error
        // goes on, so no empty window remains.
        delete child;
        throw;
    }
    ShowChild(child, size);
    ClientArea->setActiveSubWindow(child);
}

void TMainEditorForm::ShowChild(QMdiSubWindow* Child, QSize FormSize) {
    Child->show();  // the client area places it, maximised when the active child is
    // A maximised child is sized in its normal state first, so that its own size is what a
    // restore gives, and then maximised again: it fills the client area at once.
    const bool maximised = Child->isMaximized();
    if (maximised) Child->showNormal();
    // The frame is what the sub window adds around its widget, measured in the normal state. For
    // example, FormSize 400x300, a minimum hint of 450x200, a frame of 10x30 and an area of
    // 800x600 give (450x300 + 10x30) = 460x330. An x of 500 is then clamped to 800 - 460 = 340.
    const QSize frame = Child->size() - Child->widget()->size();
    const QSize area = ClientArea->viewport()->size();
    const QSize size = (FormSize.expandedTo(Child->widget()->minimumSizeHint()) + frame).boundedTo(area);
    // max(0, …) keeps each upper bound at least 0, as std::clamp needs its high bound to be no
    // lower than its low one.
    const QPoint at(std::clamp(Child->x(), 0, std::max(0, area.width() - size.width())),
                    std::clamp(Child->y(), 0, std::max(0, area.height() - size.height())));
    Child->setGeometry(QRect(at, size));
    if (maximised) Child->showMaximized();
}

void TMainEditorForm::MergeChildMenu(QMdiSubWindow* Child) {
    // The active table data window's "&Table" menu stands before "&Help"; no other window has one.
    auto* table = Child ? dynamic_cast<TTableDataForm*>(Child->widget()) : nullptr;
    QAction* wanted = table ? table->Table1->menuAction() : nullptr;
    if (FMergedMenu && FMergedMenu != wanted) menuBar()->removeAction(FMergedMenu);
    if (wanted && FMergedMenu != wanted) menuBar()->insertAction(Help1->menuAction(), wanted);
    FMergedMenu = wanted;
}

TQueryForm* TMainEditorForm::ShowQueryWindow(const std::string& Caption, const TStrings* Lines) {
    // An existing visible query window with the same title is activated and returned, and Lines is
    // not applied to it. A query window gets no delete-on-close, so a closed one can remain as a
    // hidden child, which is why hidden children are skipped.
    for (QMdiSubWindow* child : ClientArea->subWindowList())
        if (auto* form = dynamic_cast<TQueryForm*>(child->widget());
            form && !child->isHidden() && form->windowTitle() == ToQString(Caption)) {
            ClientArea->setActiveSubWindow(child);
            return form;
        }
    // The unique_ptr deletes the form if SetDatabase throws before the form is wrapped. The form
    // is released only once it is shown.
    auto form = std::make_unique<TQueryForm>();
    form->SetDatabase(FDataBase.get(), Lines);
    // A query that changes tables makes the open table windows reload.
    form->OnTablesChanged = [this] { RefreshTableWindows(); };
    const QSize size = form->size();
    QMdiSubWindow* child = ClientArea->addSubWindow(form.get());
    child->setWindowIcon(FTableImage);
    ShowChild(child, size);
    form->setFocus();
    return form.release();
}

void TMainEditorForm::btnSQLClick() { ShowQueryWindow(""); }

void TMainEditorForm::RefreshTableWindows() {
    for (QMdiSubWindow* child : ClientArea->subWindowList()) {
        auto* window = dynamic_cast<TTableDataForm*>(child->widget());
        // Only open tables in browse state are refreshed. A table in edit or insert state keeps
        // its pending record.
        if (!window || !window->Table().Active() || window->Table().State() != dsBrowse) continue;
        // Each refresh is handled on its own, so one failure is reported and the loop goes on to
        // the other windows.
        CallHandled([window] { window->Table().Refresh(); });
    }
}

void TMainEditorForm::ShowTableEditor(TOrqTable* Table, int Mode) {
    TTableEditorForm editor(this, this);
    editor.SetEditMode(Mode);
    std::unique_ptr<TOrqTable> created;
    // These defaults are what the editor gets for a new table, which has no next value or block
    // size to read.
    int32_t autoInc = 1;
    int32_t blobSize = 512;
    // Mode 1 builds a fresh table that `created` owns for the whole dialog. Any other mode works
    // on the caller's table.
    if (Mode == 1) {
        created = std::make_unique<TOrqTable>(nullptr);
        created->SetDataBase(FDataBase.get());
        Table = created.get();
    } else {
        Table->SetDataBase(FDataBase.get());
        // Mode 2 routes the engine's progress to the progress panel and refuses to go on while the
        // table has a window or the database is not exclusive.
        if (Mode == 2) {
            Table->SetOnUpdateProgress([this](int PercentDone, bool& Cancel) { ShowProgress(PercentDone, Cancel); });
            lblProgressCaption->setText(ToQString(" Restructuring table " + Table->TableName()));
            ProgressBar1->setValue(0);
            lblProgress->setText("");
            if (FindTableWindow(Table->TableName()) || !FDataBase->Exclusive())
                throw Exception("Unable to restructure table - the table cannot be opened for exclusive access");
        }
        Table->Open();
        autoInc = Table->NextAutoIncValue();
        blobSize = Table->BlobBlockSize();
        // In Mode 2 the table is closed again after its values are read, before the editor runs.
        if (Mode == 2) Table->Close();
    }
    editor.SetSourceTable(Table);
    editor.SetupEditor(autoInc, blobSize, &Table->IndexDefs(), &Table->FieldDefs());
    struct TClearProgress {
        TOrqTable* Table;
        // The progress callback is detached when RunModal returns or throws.
        ~TClearProgress() { Table->SetOnUpdateProgress(nullptr); }
    } clear{Table};
    RunModal(editor);
    // After the editor, the database window's table list is reloaded to show created or changed
    // tables.
    if (TOpenDataBaseForm* window = FindDatabaseWindow()) window->RefreshTableList();
}

bool TMainEditorForm::PickTable(TOrqDataBase*& DataBase, std::string& TableName) {
    QDialog dialog(this);
    dialog.setObjectName("PickTableDialog");
    dialog.setWindowTitle("Database");
    // The picker is a TOpenDataBaseForm inside a plain dialog. Its close callback accepts or
    // rejects the dialog, and RunModal returns that result.
    auto* picker = new TOpenDataBaseForm(*this, &dialog);
    (new QVBoxLayout(&dialog))->addWidget(picker);
    picker->ShowAsPicker(FDataBase.get());
    picker->OnPickerClose = [&dialog](bool Chosen) { Chosen ? dialog.accept() : dialog.reject(); };
    // A pick counts only if the dialog was accepted and a table name was selected. An accepted
    // dialog with an empty selection counts as a cancel.
    const bool chosen = RunModal(dialog) == QDialog::Accepted && !picker->SelectedTable().empty();
    // DataBase is cleared before the early return, so a caller sees null on cancel, while
    // TableName is left unchanged.
    DataBase = nullptr;
    if (!chosen) return false;
    DataBase = FDataBase.get();
    TableName = picker->SelectedTable();
    return true;
}

void TMainEditorForm::DeleteTableByName(const std::string& TableName) {
    // A table is deleted only when no window shows it and this program holds the database
    // exclusively.
    if (FindTableWindow(TableName) || !FDataBase->Exclusive())
        throw Exception("Unable to delete table - the table cannot be opened for exclusive access");
    FDataBase->DeleteTable(TableName, false);
    ShowMessage("The table " + TableName + " has been deleted");
}

std::vector<QPointer<QMdiSubWindow>> TMainEditorForm::Children() const {
    // QPointer snapshots let a child that is deleted during the loop, by delete-on-close or in a
    // nested event loop, read as null instead of dangling.
    std::vector<QPointer<QMdiSubWindow>> children;
    for (QMdiSubWindow* child : ClientArea->subWindowList()) children.emplace_back(child);
    return children;
}

void TMainEditorForm::CloseAllChildren() {
    // FClosingChildren is raised for the whole call. TClosing lowers it on any exit, including the
    // throws below.
    FClosingChildren = true;
    struct TClosing {
        bool& Flag;
        ~TClosing() { Flag = false; }
    } closing{FClosingChildren};
    // A child's close may run a nested loop (a question) in which others go: guarded pointers.
    // Query windows with modified SQL ask first, before anything closes: Yes with a save that is
    // cancelled or fails stops the command here, the database open and every window as it was.
    for (const QPointer<QMdiSubWindow>& child : Children())
        if (auto* query = child ? dynamic_cast<TQueryForm*>(child->widget()) : nullptr; query && !query->AgreeToClose())
            throw EAbort("");
    // Then table data windows: one whose change could not be saved stays open, and then the
    // command stops before the database closes under it.
    auto isTableWindow = [](QMdiSubWindow* Child) { return dynamic_cast<TTableDataForm*>(Child->widget()) != nullptr; };
    // Closing a table window runs its own save handling. A closed table window is deleted, so its
    // pointer reads null in the check that follows.
    for (const QPointer<QMdiSubWindow>& child : Children())
        if (child && isTableWindow(child)) child->close();
    // A table window that is still shown refused its close, and the command stops before the
    // database is closed.
    for (const QPointer<QMdiSubWindow>& child : Children())
        if (child && isTableWindow(child) && !child->isHidden())
            throw Exception("The table window " + FromQString(child->widget()->windowTitle()) + " could not be closed");
    // Everything left closes last, the database window among it.
    for (const QPointer<QMdiSubWindow>& child : Children())
        if (child) child->close();
}

void TMainEditorForm::UpdateMenusAndStatus() {
    // EditorMenuState gives the enabled flags and the panel texts from the database. The
    // transaction, lock and import commands need Writable, while Properties, Close and Queries
    // need only Open.
    const TEditorMenuState state = EditorMenuState(*FDataBase);
    for (QAction* action : {LockDatabase1, UnlockDatabase1, StartTransaction1, Commit1, Rollback1, InTransaction1})
        action->setEnabled(state.Writable);
    ImportData1->setEnabled(state.Writable);
    Properties2->setEnabled(state.Open);
    btnClose->setEnabled(state.Open);
    btnSQL->setEnabled(state.Open);
    DatabaseSecurity1->setEnabled(state.Security);
    ManageGroupsandUsers1->setEnabled(state.ManageGroups);
    ChangeLogonPasswrd1->setEnabled(state.SecurityViews);
    ViewCurrentPrivileges1->setEnabled(state.SecurityViews);
    // Panel 0 names the database file: a file name, shown as the system names it.
    StatusPanels[0]->setText(FileNameToQString(state.Panels[0]));
    // Panels 1 to 4 are plain text, unlike the file name in panel 0.
    for (int i = 1; i < 5; ++i) StatusPanels[i]->setText(ToQString(state.Panels[i]));
}

void TMainEditorForm::BeginProgressPanel() {
    // Both cancel flags are reset before each work, so an earlier cancel does not carry into this
    // one.
    FProgressCancel = false;
    FProgressCancelDelivered = false;
    FCancelKeyFilter = std::make_unique<TCancelKeyFilter>(*this);
    qApp->installEventFilter(FCancelKeyFilter.get());
    lblProgressHint->show();
    StatusBar1->hide();
    pnlProgress->show();
    // One pass of events, without user input, paints the panel before the work takes the thread.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TMainEditorForm::EndProgressPanel() {
    FCancelKeyFilter.reset();  // removes itself from the application
    lblProgressHint->hide();
    pnlProgress->hide();
    StatusBar1->show();
}

void TMainEditorForm::ShowProgress(int PercentDone, bool& Cancel) {
    // The engine calls this during its work. repaint() paints the bar at once instead of waiting
    // for the event loop.
    lblProgress->setText(QString("%1%").arg(PercentDone));
    ProgressBar1->setValue(PercentDone);
    ProgressBar1->repaint();
    // Under a cancellable work the filter drops the input itself and lets Esc through as a cancel.
    QApplication::processEvents(FCancelKeyFilter ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    // A cancel asked for while the events ran reaches the work now.
    if (FProgressCancel) {
        // Cancel is only ever set to true here. FProgressCancelDelivered records that the request
        // reached the work, and Rebuilddatabase1Click reads it to choose its message.
        Cancel = true;
        FProgressCancelDelivered = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Opening, creating, closing

TOpenDataBaseForm* TMainEditorForm::AddDatabaseWindow(bool AtCorner) {
    // The Database window is added for the database that is now connected. AtCorner puts it at
    // 20,20; otherwise the client area places it.
    auto* form = new TOpenDataBaseForm(*this);
    QMdiSubWindow* child = ClientArea->addSubWindow(form);
    child->setWindowIcon(FTableImage);
    form->ShowAsDatabaseWindow(FDataBase.get());
    child->resize(503, 338);
    if (AtCorner) child->move(20, 20);
    child->show();
    return form;
}

void TMainEditorForm::EndActiveTransaction() {
    // Nothing is asked when no database is open or no transaction runs. Otherwise the choice goes
    // through the command handlers, so the user also sees their confirmation.
    if (!IsDatabaseOpen() || !FDataBase->InTransaction()) return;
    if (MessageDlg("There is an active transaction. Do you want to commit the transaction?", mtConfirmation,
                   TMsgDlgButtons{mbYes, mbNo}) == mrYes)
        Commit1Click();
    else
        Rollback1Click();
}

void TMainEditorForm::OpenDatabase(const std::string& Path, bool Exclusive, bool ReadOnly) {
    // Ending the transaction and closing the windows come first. Either can throw (EAbort or an
    // Exception), which leaves the current database open and unchanged.
    EndActiveTransaction();
    CloseAllChildren();
    // The connection is dropped before the mode and location are changed, and they take effect at
    // the reconnect.
    FDataBase->SetConnected(false);
    FDataBase->SetExclusive(Exclusive);
    FDataBase->SetReadOnly(ReadOnly);
    FDataBase->SetDirectory(FolderOf(Path));
    FDataBase->SetDataBaseName(NameOf(Path));
    FDataBase->SetConnected(true);
    ShowCaption();
    AddDatabaseWindow(true);
    // The recent list is updated only after the connect succeeded, and it records the mode the
    // database now has.
    AddToRecentList(Path);
    UpdateMenusAndStatus();
}

void TMainEditorForm::ShowCaption() {
    // The caption is the fixed title followed by the database name as the file system names it.
    setWindowTitle(ToQString(MainCaptionFor("")) + FileNameToQString(FDataBase->DataBaseName()));
}

void TMainEditorForm::OpenChosen(bool Exclusive, bool ReadOnly) {
    TFileDialogRequest request;
    request.Kind = fdOpen;
    request.Filter = COrqFilter;
    request.DefaultExt = "orq";
    // A cancelled file dialog leaves everything as it was.
    if (!UIServices().FileDialog(request)) return;
    OpenDatabase(request.FileName, Exclusive, ReadOnly);
}

void TMainEditorForm::Openshared1Click() { OpenChosen(false, false); }
void TMainEditorForm::Open1Click() { OpenChosen(true, false); }
void TMainEditorForm::Openreadonly1Click() { OpenChosen(false, true); }

void TMainEditorForm::CloseDatabase() {
    EndActiveTransaction();
    CloseAllChildren();
    FDataBase->SetConnected(false);
    UpdateMenusAndStatus();
}

void TMainEditorForm::Close1Click() { CloseDatabase(); }

void TMainEditorForm::Newdatabase1Click() {
    TDBPropertiesForm dialog(this);
    // New databases start with the current user as owner, today's date and the first sort order.
    dialog.ebOwner->setText(ToQString(GetCurrentUser()));
    dialog.ebVersion->setText("1.43.02");
    dialog.ebDateCreated->setText(ToQString(FormatDateTime("ddddd", Date())));
    for (const char* name : CSortOrderNames) dialog.cbDefaultSort->addItem(name);
    dialog.cbDefaultSort->setCurrentIndex(0);
    dialog.SetViewMode(false);
    // Rejecting the dialog changes nothing, and menus and status are refreshed.
    if (RunModal(dialog) != QDialog::Accepted) {
        UpdateMenusAndStatus();
        return;
    }
    TFileDialogRequest request;
    request.Kind = fdSave;
    request.Filter = COrqFilter;
    request.DefaultExt = "orq";
    // The suggested file name is the dialog's database name with the extension set to .orq.
    request.FileName = ChangeExt(FileNameFromQString(dialog.ebDBName->text()), ".orq");
    if (!UIServices().FileDialog(request)) return;
    const std::string path = request.FileName;
    if (DatabaseFileExists(path) &&
        MessageDlg("The database " + FileNameToAnsi(path) + " already exists. Overwrite existing database?", mtConfirmation,
                   TMsgDlgButtons{mbYes, mbNo}) != mrYes)
        return;
    // The keys are checked before the open database is closed: a refused key leaves it open.
    const bool encrypt = dialog.cbEncryption->isChecked() || dialog.cbPasswordAccess->isChecked();
    const std::string key = FromQString(dialog.ebMasterKey1->text());
    // A refused key throws before anything has been closed, as the comment above says.
    CheckNewDatabaseKeys(encrypt, key, FromQString(dialog.ebMasterKey2->text()));

    EndActiveTransaction();
    CloseAllChildren();
    FDataBase->SetConnected(false);
    FDataBase->SetDirectory(FolderOf(path));
    FDataBase->SetDataBaseName(NameOf(path));
    FDataBase->SetDBOwner(FromQString(dialog.ebOwner->text()));
    // Sort index 1 selects ASCII and any other index selects ANSI. Properties2Click maps the two
    // the same way back.
    FDataBase->SetDefaultSortOrder(dialog.cbDefaultSort->currentIndex() == 1 ? soASCII : soANSI);
    // Enforced security is switched off, encryption is set, and then security is set to the
    // dialog's choice.
    FDataBase->SetEnforceSecurity(false);
    FDataBase->SetUseEncryption(dialog.cbEncryption->isChecked());
    FDataBase->SetEnforceSecurity(dialog.cbPasswordAccess->isChecked());
    // The key is stored only with encryption. With password access alone it was checked but an
    // empty key is set.
    FDataBase->SetMasterKey(FDataBase->UseEncryption() ? key : std::string());
    // The file is created before the connect, with the settings above.
    FDataBase->CreateDatabase();
    FDataBase->SetConnected(true);
    ShowCaption();
    AddDatabaseWindow(false);
    AddToRecentList(path);
    UpdateMenusAndStatus();
}

void TMainEditorForm::AddToRecentList(const std::string& Path) {
    // The flags come from the database's current mode, so this runs only after that mode is set
    // and connected.
    ostra::AddToRecentList(FRecentFiles, Path, RecentFileFlags(FDataBase->Exclusive(), FDataBase->ReadOnly()));
    BuildRecentMenu();
}

void TMainEditorForm::BuildRecentMenu() {
    // Hiding the top separator with an empty list avoids two adjacent separators.
    miRecentTop->setVisible(!FRecentFiles.empty());
    const int shown = RecentMenuItemCount(int(FRecentFiles.size()));
    for (int i = 0; i < CRecentMenuItems; ++i) {
        miRecent[i]->setVisible(i < shown);
        // Qt reads a single & as a mnemonic marker, so it is doubled to show a literal ampersand.
        // Slots past the shown count are hidden and keep their old text.
        if (i < shown) miRecent[i]->setText(FileNameToQString(FRecentFiles[i].Path).replace("&", "&&"));
    }
}

void TMainEditorForm::OpenRecent(const std::string& Path) {
    // The first entry with the same path supplies the open mode. A path that is not in the list
    // opens nothing.
    for (const TRecentFile& entry : FRecentFiles)
        if (entry.Path == Path) {
            const int flags = entry.Flags;
            OpenDatabase(Path, flags & CRecentExclusive, flags & CRecentReadOnly);
            return;
        }
}

void TMainEditorForm::miRecent1Click(int Index) {
    // A slot index past the end of the list does nothing.
    if (Index >= int(FRecentFiles.size())) return;
    // The path is copied, because the erase below would invalidate a reference into the list.
    const std::string path = FRecentFiles[Index].Path;
    if (DatabaseFileExists(path)) return OpenRecent(path);
    if (MessageDlg(Format("The file %s cannot be found. Remove it from the menu?", {FileNameToAnsi(path)}), mtWarning,
                   TMsgDlgButtons{mbYes, mbNo, mbCancel}) != mrYes)
        return;
    // Yes removes the first matching entry. No and Cancel keep it.
    for (size_t i = 0; i < FRecentFiles.size(); ++i)
        if (FRecentFiles[i].Path == path) {
            FRecentFiles.erase(FRecentFiles.begin() + long(i));
            break;
        }
    BuildRecentMenu();
}

void TMainEditorForm::ShowStartDialog() {
    TSelectDBForm dialog(this);
    dialog.SetRecentFiles(FRecentFiles);
    if (RunModal(dialog) != QDialog::Accepted) return;
    if (dialog.rbNewDB->isChecked()) return Newdatabase1Click();
    const int index = dialog.SelectedIndex();
    if (index < 0) return;
    // Row 0 is "More Files...", which opens the shared-open file dialog. Row n opens
    // FRecentFiles[n - 1], so row 3 opens the third entry.
    if (index == 0) return Openshared1Click();
    // Rows beyond the list are ignored.
    if (index > int(FRecentFiles.size())) return;
    const std::string path = FRecentFiles[size_t(index) - 1].Path;  // the rows after "More Files..."
    if (DatabaseFileExists(path))
        OpenRecent(path);
    else
        MessageDlg(Format("The file %s cannot be found. ", {FileNameToAnsi(path)}), mtWarning, TMsgDlgButtons{mbOK});
}

// ---------------------------------------------------------------------------------------------
// Maintenance commands

void TMainEditorForm::Properties2Click() {
    // Properties are only shown: the dialog's result is not read and nothing is written back.
    if (!IsDatabaseOpen()) return;
    TDBPropertiesForm dialog(this);
    dialog.ebDBName->setText(FileNameToQString(FDataBase->DataBaseName()));
    dialog.ebOwner->setText(ToQString(FDataBase->DBOwner()));
    dialog.ebVersion->setText(ToQString(FDataBase->Version()));
    dialog.ebDateCreated->setText(ToQString(FormatDateTime("ddddd", FDataBase->DateCreated())));
    for (const char* name : CSortOrderNames) dialog.cbDefaultSort->addItem(name);
    dialog.cbDefaultSort->setCurrentIndex(FDataBase->DefaultSortOrder() == soASCII ? 1 : 0);
    dialog.cbEncryption->setChecked(FDataBase->UseEncryption());
    dialog.cbPasswordAccess->setChecked(FDataBase->EnforceSecurity());
    // The key fields are filled before SetViewMode and again after it only when the database
    // encrypts.
    for (QLineEdit* key : {dialog.ebMasterKey1, dialog.ebMasterKey2}) key->setText(ToQString(FDataBase->MasterKey()));
    // The database's own key is shown (masked) after the encryption box has set the key fields.
    dialog.SetViewMode(true);
    if (FDataBase->UseEncryption())
        for (QLineEdit* key : {dialog.ebMasterKey1, dialog.ebMasterKey2}) key->setText(ToQString(FDataBase->MasterKey()));
    RunModal(dialog);
}

void TMainEditorForm::StartTransaction1Click() { FDataBase->StartTransaction(); }

void TMainEditorForm::Commit1Click() {
    // EndActiveTransaction also commits through here, so opening or closing shows this message
    // too.
    FDataBase->Commit();
    ShowMessage("Transaction committed");
}

void TMainEditorForm::Rollback1Click() {
    FDataBase->Rollback();
    ShowMessage("Transaction canceled");
}

// Lock and Unlock are enabled only when the database is writable, per UpdateMenusAndStatus.
void TMainEditorForm::LockDatabase1Click() { FDataBase->SetLocked(true); }

void TMainEditorForm::UnlockDatabase1Click() { FDataBase->SetLocked(false); }

void TMainEditorForm::Copydatabase1Click() {
    std::string answer;
    if (!UIServices().InputFileName("Copy database", "Enter a new name for the database", answer)) return;
    // CopyTargetPath resolves the answer against the database's folder.
    const std::string path = CopyTargetPath(answer, FDataBase->Directory());
    bool overwrite = false;
    if (DatabaseFileExists(path)) {
        if (MessageDlg("The file " + FileNameToAnsi(path) + " exists. Overwrite existing file?", mtConfirmation,
                       TMsgDlgButtons{mbYes, mbNo}) != mrYes)
            return;
        // Overwriting is asked for only after the user has agreed to it.
        overwrite = true;
    }
    {
        // The busy scope ends before the success box, so the cursor and the commands are back
        // while it shows. An error leaves through the scope and is reported by the caller's
        // handler.
        TBusyScope busy(*this);
        FDataBase->CopyDatabase(path, overwrite);
    }
    ShowMessage("The database was successfully copied");
}

void TMainEditorForm::Rebuilddatabase1Click() {
    // A rebuild needs the database disconnected. The file chosen below is set on the same database
    // object.
    if (IsDatabaseOpen()) return ShowMessage("Cannot rebuild a connected database");
    TFileDialogRequest request;
    request.Kind = fdOpen;
    request.Filter = COrqFilter;
    request.DefaultExt = "orq";
    if (!UIServices().FileDialog(request)) return;
    FDataBase->SetDirectory(FolderOf(request.FileName));
    FDataBase->SetDataBaseName(NameOf(request.FileName));
    // Progress reaches the panel through the engine's callback, and TEnd detaches it again.
    FDataBase->OnUpdateProgress = [this](int PercentDone, bool& Cancel) { ShowProgress(PercentDone, Cancel); };
    lblProgressCaption->setText("Rebuilding database ");
    lblProgress->setText("");
    ProgressBar1->setValue(0);
    {
        // The panel goes and the status bar comes back before a result or an error is shown.
        struct TEnd {
            TMainEditorForm& Form;
            ~TEnd() {
                Form.EndProgressPanel();
                Form.FDataBase->OnUpdateProgress = nullptr;
            }
        } end{*this};
        // busy is declared after end, so it is destroyed first: the input and cursor come back,
        // and then the panel goes and the callback is cleared.
        TBusyScope busy(*this);
        // Esc cancels: the engine's rebuild then leaves the database as it was.
        BeginProgressPanel();
        FDataBase->RebuildDatabase();
    }
    // A cancel that reached the engine gives the cancelled message, and a completed rebuild gives
    // the rebuilt one.
    ShowMessage(ProgressCancelDelivered() ? SRebuildCancelled : "Database Rebuilt");
}

void TMainEditorForm::ViewLogClick() {
    TLogViewerForm viewer(this);
    // One line past what the viewer shows tells it that earlier lines are left out.
    if (std::unique_ptr<TStringList> log = FDataBase->GetLog(TLogViewerForm::MaxLines + 1)) viewer.AddLines(*log);
    RunModal(viewer);
}

void TMainEditorForm::About1Click() {
    std::string version;
    {
        // A temporary object that is never connected reports the engine's version and is gone
        // before the box shows.
        TOrqDataBase temporary(nullptr);
        version = temporary.Version();
    }
    MessageDlg(AboutText(version), mtInformation, TMsgDlgButtons{mbOK});
}

void TMainEditorForm::ManageGroupsandUsers1Click() {
    TGroupMgtForm dialog(this);
    // The group dialog works on the open database directly.
    dialog.OpenOnDatabase(FDataBase.get());
    RunModal(dialog);
}

void TMainEditorForm::ViewCurrentPrivileges1Click() {
    // Privileges are shown for the logged-on user's group, and the last argument opens them for
    // viewing.
    const std::string group = FDataBase->SecurityManager().GroupName();
    TPrivilegeMgtForm dialog(this);
    dialog.OpenForGroup(FDataBase.get(), group, true);
    RunModal(dialog);
}

void TMainEditorForm::ChangeLogonPasswrd1Click() {
    const std::string user = FDataBase->SecurityManager().UserName();
    TNewUserForm dialog(this);
    dialog.SetPasswordMode(user);
    TUserEntries entries;
    entries.UserName = user;
    // RunPasswordLoop shows the dialog and saves through the second function. The confirmation
    // appears only when it returns true.
    if (RunPasswordLoop(entries, [&dialog](TUserEntries& Entries) { return dialog.ShowUser(Entries); },
                        [&](const TUserEntries& Entries) {
                            FDataBase->SecurityManager().ChangePassword(user, Entries.Password1);
                        }))
        ShowMessage("The new password has been saved");
}

void TMainEditorForm::Orqhelp1Click() { ShowProgramHelp(COstraEdHelp, CMainHelpContext); }

bool TMainEditorForm::CanPrintActiveWindow() const {
    // Only an active query window or an open table window can print. The Database window and no
    // window at all cannot.
    QMdiSubWindow* active = ClientArea->currentSubWindow();
    QWidget* window = active ? active->widget() : nullptr;
    if (auto* query = dynamic_cast<TQueryForm*>(window)) return query->QueryActive();
    if (auto* table = dynamic_cast<TTableDataForm*>(window)) return table->Table().Active();
    return false;
}

void TMainEditorForm::Print1Click() {
    // The toolbar's print button stays enabled, so this check is repeated here rather than left to
    // the File menu's enabling.
    if (!IsDatabaseOpen() || !CanPrintActiveWindow()) return ShowMessage(SCannotPrintActiveWindow);
    PrintActiveWindow(GetPrintTempFolder());
}

void TMainEditorForm::PrintActiveWindow(const std::string& Folder) {
    QMdiSubWindow* active = ClientArea->currentSubWindow();
    // The active sub window is read again, since the caller may pass a folder without checking.
    if (!active) return ShowMessage(SNoActiveWindowToPrint);
    TPrintData data;
    if (auto* query = dynamic_cast<TQueryForm*>(active->widget())) {
        if (!query->QueryActive()) return ShowMessage(SQueryNotActive);
        data = query->PrintData();
    } else if (auto* table = dynamic_cast<TTableDataForm*>(active->widget())) {
        data = table->PrintData();
    } else {
        // Any other kind of window prints nothing and gives no message.
        return;
    }
    // RunPrint builds the pages from the grid data and the stylesheet in the program folder, in
    // Folder, and hands them to the preview, which opens maximised and modal.
    RunPrint(data, GetProgramFolder() + CPrintStylesheet,
             [this](TPrintPages& Pages) {
                 TWebBrowserForm preview(this);
                 preview.ShowPages(Pages);
                 preview.setWindowState(Qt::WindowMaximized);
                 RunModal(preview);
             },
             Folder);
}

// The File menu's Print item is enabled just as it opens, from the same test Print1Click uses.
void TMainEditorForm::File1Click() { Print1->setEnabled(IsDatabaseOpen() && CanPrintActiveWindow()); }

// The check mark reflects the engine's transaction state each time the menu opens.
void TMainEditorForm::Database1Click() { InTransaction1->setChecked(IsDatabaseOpen() && FDataBase->InTransaction()); }

void TMainEditorForm::ImportData1Click() {
    // Enabled exactly while a table data window is active.
    std::string tableName;
    // The table name filled in here is not used.
    Importintoexistingtables1->setEnabled(ActiveDataTable(tableName) != nullptr);
}

void TMainEditorForm::CreateandImportTables1Click() {
    // Closing the windows may throw and stop the command. The database is then connected with its
    // current settings for the import.
    CloseAllChildren();
    FDataBase->SetConnected(true);
    UpdateMenusAndStatus();
    {
        // The import form lives only in this block, so it is gone before the new Database window
        // is added.
        TImportForm form(this);
        form.SetDataBase(FDataBase.get());
        form.SetDirectory(FDataBase->Directory());
        RunModal(form);
    }
    AddDatabaseWindow(false);
}

TDataSet* TMainEditorForm::ActiveDataTable(std::string& TableName) const {
    // Only an open table in the active window counts. TableName is written only on success.
    QMdiSubWindow* active = ClientArea->currentSubWindow();
    auto* window = active ? dynamic_cast<TTableDataForm*>(active->widget()) : nullptr;
    if (!window || !window->Table().Active()) return nullptr;
    TableName = window->Table().TableName();
    return &window->Table();
}

void TMainEditorForm::Importintoexistingtables1Click() {
    std::string tableName;
    TDataSet* table = ActiveDataTable(tableName);
    if (!table) {
        ShowMessage("Unable to import data - the active window is not a data table");
        return;
    }
    ImportIntoTable(*table, tableName);
}

void TMainEditorForm::ImportIntoTable(TDataSet& Table, const std::string& TableName) {
    TFileDialogRequest request;  // dlgImport
    request.Kind = fdOpen;
    request.Filter = "Text files (*.txt;*.csv)|*.txt;*.csv|All files (*.*)|*.*";
    if (!UIServices().FileDialog(request)) return;
    const std::string path = request.FileName;
    // min(size, npos) turns a missing dot into an empty extension. For example, "data\a.csv" gives
    // ".CSV", and upper-casing also accepts ".Csv". "dir.x\file" gives ".X\FILE", which is
    // refused.
    const std::string ext = UpperCase(path.substr(std::min(path.size(), path.rfind('.'))));
    if (path.rfind('.') == std::string::npos || (ext != ".TXT" && ext != ".CSV")) {
        ShowMessage("Unable to import data - only text files (.txt or .csv) can be imported into a table");
        return;
    }
    TDataConvertForm wizard(this);
    // The wizard imports into the open table, named by the file name without its folder.
    wizard.SetupTextImport(path, &Table, TableName, NameOf(path));
    RunModal(wizard);
    // Menus and status are refreshed after the wizard in case the import changed the database
    // state.
    UpdateMenusAndStatus();
}

void TMainEditorForm::SaveSettings() {
    // The flag is set before saving, so the save is never tried twice, not even after a failure. A
    // failure is reported and does not stop the window from closing.
    if (FSettingsSaved) return;
    FSettingsSaved = true;
    CallHandled([this] { FDataStore->SaveRecentFiles(FRecentFiles); });
}

// ---------------------------------------------------------------------------------------------
// Window events

void TMainEditorForm::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    if (!FPlaced) {
        // The first show centres the window on its screen.
        FPlaced = true;
        // The window is centred once, on the available part of its screen, leaving out taskbars.
        if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    }
    if (FStartDialogShown) return;
    FStartDialogShown = true;
    // Once the window is on the screen, the start dialog comes over it.
    QTimer::singleShot(0, this, [this] { CallHandled([this] { ShowStartDialog(); }); });
}

void TMainEditorForm::closeEvent(QCloseEvent* Event) {
    // A close is refused while a busy scope runs.
    if (FBusy) return Event->ignore();
    // Each child's close query runs; the Database window ends the transaction and closes the database.
    for (const QPointer<QMdiSubWindow>& child : Children())
        if (child && !child->isHidden() && !child->close()) return Event->ignore();
    bool closed = false;
    // CloseAllChildren may throw (EAbort or a table window that stayed open), and CallHandled
    // reports it. closed then stays false and the window remains open.
    CallHandled([&] {
        CloseAllChildren();
        closed = true;
    });
    if (!closed) return Event->ignore();
    // Settings are saved only when the window really closes.
    SaveSettings();
    Event->accept();
}

}  // namespace ostra
