// The change-disk, copy-progress and status forms (see the header).
#include "installer/ui/ordlg_StageForms.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "host/SysUtils.h"
#include "host/UIServices.h"
#include "host/ui/Application.h"
#include "host/ui/FormHelpers.h"
#include "installer/library/cmp_TTranslator.h"
#include "installer/ui/QtEdge.h"
#include "installer/ui/cmp_TOpenFolderDialog.h"

namespace ostra {

namespace {
TTranslateLabel* Label(QWidget* parent, const char* name, const char* text, int glid) {
    auto* label = Named(new TTranslateLabel(parent), name);
    label->setText(text);
    label->SetGLID(glid);
    return label;
}
TTranslateBitBtn* Button(QWidget* parent, const char* name, const char* text, int glid) {
    auto* button = Named(new TTranslateBitBtn(parent), name);
    button->setText(text);
    button->SetGLID(glid);
    button->setAutoDefault(false);
    return button;
}
void Connect(QAbstractButton* button, QObject* receiver, std::function<void()> action) {
    QObject::connect(button, &QAbstractButton::clicked, receiver, [action] { CallHandled(action); });
}
}  // namespace

// --- change disk

const TInstallFormClass TChangeDiskForm::Class{"TChangeDiskForm", [](QWidget* o) { return new TChangeDiskForm(o); }};

// Builds the change-disk dialog. The title bar shows no close button, so the dialog ends only
// through Proceed or Cancel. DM comes from FindDialogManager for dmChangeDisk.
TChangeDiskForm::TChangeDiskForm(QWidget* owner) : TBaseChangeDiskForm(owner) {
    setObjectName("ChangeDiskForm");
    setWindowTitle("Setup needs the next disk");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    DM = FindDialogManager(dmChangeDisk);
    // The "%d" stays in this text only until BeforeShow replaces the label with the translated and
    // formatted prompt.
    PromptDiskLabel = Label(this, "PromptDiskLabel", "Please insert disk number %d", 45);
    Label2 = Label(this, "Label2",
                   "If the files on this disk can be found in another location, for example, in another drive, "
                   "enter its full path or click the Browse button to select its path.",
                   46);
    Label2->setWordWrap(true);
    Label4 = Label(this, "Label4", "Path:", 47);
    PathEdit = Named(new QLineEdit(this), "PathEdit");
    // The path can't be typed: it changes only through Browse or through ShowPath.
    PathEdit->setReadOnly(true);
    BrowseBtn = Button(this, "BrowseBtn", "&Browse...", 48);
    InstallBtn = Button(this, "InstallBtn", "Proceed", 49);
    CancelBtn = Button(this, "CancelBtn", "Cancel", 6);
    ThemeBitmap = Named(new QLabel(this), "ThemeBitmap");
    auto* grid = new QGridLayout(this);
    // ThemeBitmap spans all four rows of column 0. The texts, the path row and the button row
    // share columns 1 to 3, and only the path edit sits alone in column 2.
    grid->addWidget(ThemeBitmap, 0, 0, 4, 1);
    grid->addWidget(PromptDiskLabel, 0, 1, 1, 3);
    grid->addWidget(Label2, 1, 1, 1, 3);
    grid->addWidget(Label4, 2, 1);
    grid->addWidget(PathEdit, 2, 2);
    grid->addWidget(BrowseBtn, 2, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(InstallBtn);
    buttons->addWidget(CancelBtn);
    grid->addLayout(buttons, 3, 1, 1, 3);
    // textChanged also fires on setText. The handler copies the text into DiskParameter->Path only
    // when FSettingPath is false, which it never is during ShowPath, and only when a DiskParameter
    // exists.
    QObject::connect(PathEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!FSettingPath && DiskParameter) DiskParameter->Path = FromQString(text);
    });
    Connect(BrowseBtn, this, [this] { BrowseClick(); });
    // Proceed closes with mrOk straight away, because BrowseClick has already stored the chosen
    // path in DiskParameter.
    Connect(InstallBtn, this, [this] { done(mrOk); });
    Connect(CancelBtn, this, [this] { CancelClick(); });
}

// FSettingPath is raised around setText so the textChanged handler doesn't write this path back
// into DiskParameter.
void TChangeDiskForm::ShowPath(const std::string& path) {
    FSettingPath = true;
    PathEdit->setText(ToQString(path));
    FSettingPath = false;
}

// Without a DiskParameter the form is shown unchanged. With DiskNumber 2 and no translation, the
// prompt reads "Please insert disk number 2". The stored path is then shown, and focus goes to
// Proceed.
void TChangeDiskForm::BeforeShow() {
    if (!DiskParameter) return;
    FSettingPath = true;
    PromptDiskLabel->setText(
        ToQString(Format(TranslateMessageText("Please insert disk number %d"), {DiskParameter->DiskNumber})));
    FSettingPath = false;
    ShowPath(DiskParameter->Path);
    InstallBtn->setFocus();
}

// Opens a folder browser that has no create button and no path edit, starting at the stored path,
// or at the empty string without a DiskParameter. Cancelling, or having no DiskParameter, changes
// nothing. Otherwise the folder is stored first and then shown.
void TChangeDiskForm::BrowseClick() {
    TOpenFolderDialog browser;
    browser.ShowCreateButton = false;
    browser.ShowPathEdit = false;
    browser.Folder = DiskParameter ? DiskParameter->Path : "";
    if (!browser.Execute() || !DiskParameter) return;
    DiskParameter->Path = browser.Folder;
    ShowPath(browser.Folder);
}

// --- copy progress

const TInstallFormClass TCopyFileForm::Class{"TCopyFileForm", [](QWidget* o) { return new TCopyFileForm(o); }};

TCopyFileForm::TCopyFileForm(QWidget* owner) : TBaseDuringCopyForm(owner) {
    setObjectName("CopyFileForm");
    setWindowTitle("Copying installation files");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    DM = FindDialogManager(dmDuringCopyFiles);
    UnZipImage = Named(new QLabel(this), "UnZipImage");
    TransferBitmap = Named(new QLabel(this), "TransferBitmap");
    // The transfer picture stays hidden until UpdateStatus reports a download.
    TransferBitmap->hide();
    CancelBtn = Button(this, "CancelBtn", "Cancel", 6);
    lblCopyFileHeader = Label(this, "lblCopyFileHeader", "Processing", 14);
    lblCopyingFile = Named(new QLabel("---", this), "lblCopyingFile");
    Label1 = Label(this, "Label1", "File progress", 15);
    ProgressBar1 = Named(new QProgressBar(this), "ProgressBar1");
    Label2 = Label(this, "Label2", "Total progress", 16);
    ProgressBar2 = Named(new QProgressBar(this), "ProgressBar2");
    // Both bars take whole percentages from 0 to 100.
    for (QProgressBar* bar : {ProgressBar1, ProgressBar2}) bar->setRange(0, 100), bar->setValue(0);
    auto* middle = new QVBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{lblCopyFileHeader, lblCopyingFile, Label1, ProgressBar1, Label2,
                                                      ProgressBar2})
        middle->addWidget(w);
    auto* row = new QHBoxLayout(this);
    // The dialog component sizes the window; the layout must not widen it.
    row->setSizeConstraint(QLayout::SetNoConstraint);
    middle->setSpacing(2);
    row->addWidget(UnZipImage);
    row->addWidget(TransferBitmap);
    row->addLayout(middle, 1);
    row->addWidget(CancelBtn, 0, Qt::AlignTop);
    Connect(CancelBtn, this, [this] { CancelClick(); });
}

// A file report takes precedence over a download report: ProgressBar1 gets the file's percent and
// ProgressBar2 the total. A download moves only ProgressBar1, so the total bar keeps its last
// value. With both pointers null, only the repaint happens. repaint() paints at once rather than
// waiting for the event loop.
void TCopyFileForm::UpdateStatus(TFileStatusParameter* File, TDownloadStatusParameter* Download) {
    if (File) {
        TransferBitmap->hide();
        ProgressBar2->setValue(File->TotalPercent);
        ProgressBar1->setValue(File->FilePercent);
        lblCopyingFile->setText(ToQString(File->FileName));
    } else if (Download) {
        TransferBitmap->show();
        ProgressBar1->setValue(Download->Percent);
        lblCopyingFile->setText(ToQString(Download->FileName));
    }
    repaint();
}

// --- status message

const TInstallFormClass TInstallStatusForm::Class{"TInstallStatusForm",
                                                  [](QWidget* o) { return new TInstallStatusForm(o); }};

// The status form is frameless and placed with fixed coordinates. The 32-pixel image sits at x 8,
// ending at 40, and the message panel starts at x 48. The panel is 247 wide, so it ends at 295 and
// leaves 5 pixels inside the 300-pixel form.
TInstallStatusForm::TInstallStatusForm(QWidget* owner) : TBaseFernmoorForm(owner) {
    setObjectName("InstallStatusForm");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Placed by hand: the status dialog sizes the form to its message.
    resize(300, 64);
    pnlBack = Named(new QWidget(this), "pnlBack");
    pnlBack->setGeometry(0, 0, 300, 64);
    Image1 = Named(new QLabel(pnlBack), "Image1");
    Image1->setGeometry(8, 16, 32, 32);
    pnlMessage = Named(new QWidget(pnlBack), "pnlMessage");
    pnlMessage->setGeometry(48, 5, 247, 54);
    lblMessage = Named(new QLabel(pnlMessage), "lblMessage");
    lblMessage->move(5, 5);
}

}  // namespace ostra
