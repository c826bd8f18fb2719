// The copy-tables dialog.
#include "editor/ui/frmTableImport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/core/osParadoxTable.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "host/Exceptions.h"
#include "host/StringList.h"
#include "host/UIServices.h"
#include "host/ui/Application.h"
#include "host/ui/FormHelpers.h"
#include "host/ui/QtText.h"

namespace ostra {

namespace {
// The in-memory table through which a Paradox file is copied.
constexpr const char* CParadoxSourceName = "PX$SOURCE";
// Thrown by btnBrowseClick when several files are chosen and the first of them is judged a
// database file.
const char* const SOneDatabaseAtATime =
    "Tables are copied from one database file at a time. Choose one database file, or one or more "
    "Paradox tables (.db).";
}  // namespace

TImportForm::TImportForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("ImportForm");
    setWindowTitle("Copy Tables and Import Data");
    resize(480, 400);
    // The source database is opened read-only and not exclusive with ANSI sort order, since the
    // copy only reads from it. FParadoxSource gets no database here; FillMemoryTable is handed the
    // target database when a Paradox file is read.
    orqSourceDB = std::make_unique<TOrqDataBase>(nullptr);
    orqSourceDB->SetExclusive(false);
    orqSourceDB->SetReadOnly(true);
    orqSourceDB->SetDefaultSortOrder(soANSI);
    orqSourceTbl = std::make_unique<TOrqTable>(nullptr);
    orqSourceTbl->SetDataBase(orqSourceDB.get());
    orqSourceTbl->SetReadOnly(true);
    FParadoxSource = std::make_unique<TOrqTable>(nullptr);

    auto* dirLabel = new QLabel("Directory:");
    stDirName = Named(new QLabel, "stDirName");
    stDirName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnBrowse = Named(new QPushButton("&Browse"), "btnBrowse");
    clbFiles = Named(new QListWidget, "clbFiles");
    clbFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    pmSelect = Named(new QMenu(this), "pmSelect");
    pmSelect->addAction("Select All", this, [this] { SelectAll1Click(); })->setObjectName("SelectAll1");
    pmSelect->addAction("Unselect All", this, [this] { UnselectAl1Click(); })->setObjectName("UnselectAl1");
    // The pick list's right-click point is in viewport coordinates, so it is mapped to global ones
    // before the menu pops up there.
    connect(clbFiles, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { pmSelect->popup(clbFiles->viewport()->mapToGlobal(At)); });
    BitBtn2 = Named(new QPushButton("Copy Tables and Import Data"), "BitBtn2");
    BitBtn3 = Named(new QPushButton("&Close"), "BitBtn3");
    // Both clicks go through CallHandled because both handlers can throw: btnBrowseClick on a
    // database chosen with other files, and BitBtn2Click when it rethrows a failed copy.
    connect(btnBrowse, &QPushButton::clicked, this, [this] { CallHandled([this] { btnBrowseClick(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { CallHandled([this] { BitBtn2Click(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::accept);

    pnlImport = Named(new QWidget, "pnlImport");
    lblStatus = Named(new QLabel("Import"), "lblStatus");
    lblStatus->hide();
    lblPercentDone = Named(new QLabel, "lblPercentDone");
    // The label is held at the width of "100%" plus 4 pixels, so it does not grow while the
    // percentage climbs.
    lblPercentDone->setMinimumWidth(lblPercentDone->fontMetrics().horizontalAdvance("100%") + 4);
    ProgressBar1 = Named(new QProgressBar, "ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    auto* bottom = new QHBoxLayout(pnlImport);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(lblStatus, 1);
    bottom->addWidget(lblPercentDone);
    bottom->addWidget(ProgressBar1, 1);

    auto* top = new QHBoxLayout;
    top->addWidget(dirLabel);
    top->addWidget(stDirName, 1);
    top->addWidget(btnBrowse);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(clbFiles, 1);
    layout->addLayout(ButtonRow({BitBtn2, BitBtn3}));
    layout->addWidget(pnlImport);
}

TImportForm::~TImportForm() {
    try {
        // A Paradox file's in-memory copy may be left in the target database. It is dropped only
        // while that database is set and connected, because DropParadoxSource uses it. Any
        // exception is swallowed so the destructor never throws.
        if (FDataBase && FDataBase->Connected()) DropParadoxSource();
        orqSourceTbl->Close();
        orqSourceDB->SetConnected(false);
    } catch (...) {
    }
}

void TImportForm::SetDirectory(const std::string& Directory) { stDirName->setText(FileNameToQString(Directory)); }

void TImportForm::btnBrowseClick() {
    TFileDialogRequest request;
    request.Kind = fdOpen;
    request.Filter = "Ostra databases (*.orq)|*.orq|BDE tables (*.db)|*.db|All files (*.*)|*.*";
    request.MultiSelect = true;
    // A cancelled dialog or an empty choice leaves the directory, the kind and the list as they
    // were.
    if (!UIServices().FileDialog(request) || request.FileNames.empty()) return;
    const std::vector<std::string>& paths = request.FileNames;
    const std::string& path = paths.front();
    const TImportSourceKind kind = ImportSourceKind(path, FKind);
    // A database's tables are listed from one file; Paradox tables are files of their own.
    if (kind == skDatabase && paths.size() > 1) throw Exception(SOneDatabaseAtATime);
    FKind = kind;
    // The directory is the first path up to and including its last '/', so "/data/x.orq" shows
    // "/data/". A path with no '/' gives npos + 1 = 0, which shows an empty directory.
    SetDirectory(path.substr(0, path.rfind('/') + 1));
    orqSourceTbl->Close();
    orqSourceDB->SetConnected(false);
    // The list and FSourceNames are emptied together and refilled in the same order. BitBtn2Click
    // relies on item i matching FSourceNames[i].
    clbFiles->clear();
    FSourceNames.clear();
    if (FKind == skParadox) {
        // For Paradox files the names are the full chosen paths, which OpenSource later opens as
        // files.
        FSourceNames = paths;
    } else {
        orqSourceDB->SetDataBaseName(path);
        orqSourceDB->SetConnected(true);
        TStringList names;
        orqSourceDB->GetTableNames(&names, false);
        for (int i = 0; i < names.Count(); ++i) FSourceNames.push_back(names.Strings(i));
    }
    for (const std::string& name : FSourceNames) {
        // A database's table names are engine text; Paradox tables are named by their files.
        auto* item = new QListWidgetItem(FKind == skParadox ? FileNameToQString(name) : ToQString(name), clbFiles);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Every new item starts ticked.
        item->setCheckState(Qt::Checked);
    }
}

void TImportForm::SelectAll1Click() {
    for (int i = 0; i < clbFiles->count(); ++i) clbFiles->item(i)->setCheckState(Qt::Checked);
}

void TImportForm::UnselectAl1Click() {
    for (int i = 0; i < clbFiles->count(); ++i) clbFiles->item(i)->setCheckState(Qt::Unchecked);
}

TDataSet& TImportForm::OpenSource(const std::string& Name) {
    if (FKind == skDatabase) {
        OpenDatabaseSource(*orqSourceTbl, Name);
        return *orqSourceTbl;
    }
    // A Paradox file is checked, read into an in-memory table of the target database (with the
    // values of its blob file) and copied from there.
    DropParadoxSource();
    TParadoxTable table(Name);
    table.FillMemoryTable(*FDataBase, *FParadoxSource, CParadoxSourceName);
    // The reference is to a member, so it stays valid after the call returns.
    return *FParadoxSource;
}

void TImportForm::DropParadoxSource() {
    FParadoxSource->Close();
    std::unique_ptr<TStringList> names = std::make_unique<TStringList>();
    FDataBase->GetTableNames(names.get(), true);
    // The table is deleted only when it is among the target's tables, so the call does nothing
    // when no copy exists.
    if (names->IndexOf(CParadoxSourceName) >= 0) FDataBase->DeleteTable(CParadoxSourceName, true);
}

void TImportForm::CopyProgress(int Percent) {
    lblPercentDone->setText(QString::number(Percent) + "%");
    lblPercentDone->repaint();
    ProgressBar1->setValue(Percent);
    // Repainting and processing events while excluding user input lets the label and the bar
    // redraw during a long copy without clicks reaching the dialog.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TImportForm::BitBtn2Click() {
    if (clbFiles->count() == 0) return;
    TTableCopier copier(*FDataBase);
    copier.OnStatus = [this](const std::string& Text) {
        lblStatus->setText(ToQString(Text));
        lblStatus->repaint();
    };
    copier.OnProgress = [this](int Percent, bool&) { CopyProgress(Percent); };
    std::vector<bool> checked;
    // The tick states are taken as a snapshot before the copy. This vector is what the copier
    // gets, paired by index with FSourceNames.
    for (int i = 0; i < clbFiles->count(); ++i) checked.push_back(clbFiles->item(i)->checkState() == Qt::Checked);
    lblStatus->show();
    ProgressBar1->show();  // shown again for every run
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // apply is run on success and on failure alike. It drops a Paradox in-memory copy, puts the
    // ticks back as captured, and restores the cursor pushed above.
    auto apply = [&] {
        if (FKind == skParadox) DropParadoxSource();
        for (int i = 0; i < clbFiles->count(); ++i)
            clbFiles->item(i)->setCheckState(checked[static_cast<size_t>(i)] ? Qt::Checked : Qt::Unchecked);
        QApplication::restoreOverrideCursor();
    };
    try {
        copier.CopyTables(FSourceNames, checked, FKind, [this](const std::string& Name) -> TDataSet& { return OpenSource(Name); },
                          FKind == skDatabase ? orqSourceDB.get() : nullptr);
    } catch (...) {
        apply();
        // The copier's exception is rethrown after the cleanup, for CallHandled to report.
        throw;
    }
    apply();
    // Only a successful run hides the bar; after a failure it stays at its last percentage.
    ProgressBar1->hide();
}

}  // namespace ostra
