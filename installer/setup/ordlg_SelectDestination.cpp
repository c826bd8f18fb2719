// The choice of the destination folder (see the header).
#include "installer/setup/ordlg_SelectDestination.h"

#include <QHBoxLayout>

#include <algorithm>

#include "host/SysUtils.h"
#include "host/UIServices.h"
#include "host/ui/QtText.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/WinMachine.h"
#include "installer/library/cmp_TInstall.h"
#include "installer/library/cmp_TInstallFile.h"
#include "installer/library/cmp_TTranslator.h"
#include "installer/library/routines_FileSystem.h"
#include "installer/library/routines_Strings.h"
#include "installer/ui/cmp_TOpenFolderDialog.h"

namespace ostra {

namespace {

// The length of the longest path of the project's files below the folder, after the folder and its
// backslash: the files of every product folder, whichever the user chooses later.
size_t LongestPathBelow(const std::string& folder) {
    // The added backslash keeps sibling folders out. For D:\Apps\Ostra, the path
    // D:\Apps\Ostra2\x.dll does not begin with "D:\Apps\Ostra\".
    const std::string inside = AddBackslash(folder);
    size_t longest = 0;
    for (TCustomInstallFile* file : InstallFiles()) {
        const std::string path = file->FullDestPath();
        // The prefix test ignores case. A path no longer than the prefix is skipped. For the
        // folder C:\P, the file C:\P\Utils\a.exe counts 11, the length of "Utils\a.exe".
        if (path.size() > inside.size() && SameText(path.substr(0, inside.size()), inside))
            longest = std::max(longest, path.size() - inside.size());
    }
    // Gives 0 when no project file lies below the folder.
    return longest;
}

}  // namespace

// Registers the page under its class name, with a factory that makes it on a given owner.
const TInstallFormClass TSelectDestinationForm::Class{"TSelectDestinationForm",
                                                      [](QWidget* o) { return new TSelectDestinationForm(o); }};

TSelectDestinationForm::TSelectDestinationForm(QWidget* owner)
    : TDemoPage(owner, "SelectDestinationForm", "Choose Destination Location", dmBeforeInstall, 45) {
    lblText1 = AddLabel("lblText1", "Which directory do you want to install this program into?", 85);
    lblText2 = AddLabel("lblText2", "To install to the directory displayed below, click Next.", 86);
    lblText3 = AddLabel("lblText3", "To install to a different directory, click Browse and select another directory.",
                        87);
    gbDirectory = new QGroupBox("Destination Directory", ClientPanel);
    gbDirectory->setObjectName("gbDirectory");
    edDestDir = new QLineEdit(gbDirectory);
    edDestDir->setObjectName("edDestDir");
    BrowseBtn = new TTranslateBitBtn(gbDirectory);
    BrowseBtn->setObjectName("BrowseBtn");
    BrowseBtn->setText("&Browse");
    BrowseBtn->SetGLID(26);
    BrowseBtn->setAutoDefault(false);
    auto* row = new QHBoxLayout(gbDirectory);
    // Stretch factor 1 gives the edit the row's spare width, while the button keeps its own size.
    row->addWidget(edDestDir, 1);
    row->addWidget(BrowseBtn);
    ClientPanel->layout()->addWidget(gbDirectory);
    AddStretch();
    AddNavigationButtons();
    // FInstall stays null when there is no current install or its root container is no
    // TCustomInstall. The handlers then do nothing, and Next skips the folder check.
    if (IInstallRoot* root = CurrentInstall()) FInstall = dynamic_cast<TCustomInstall*>(root->RootContainer());
    // Text set by the program also emits textChanged, so every change reaches edDestDirChange
    // unless ShowInEdit has muted it.
    QObject::connect(edDestDir, &QLineEdit::textChanged, this, [this] { edDestDirChange(); });
    OnClick(BrowseBtn, [this] { BrowseBtnClick(); });
}

void TSelectDestinationForm::ShowInEdit(const std::string& text) {
    // The signal is delivered during setText, so edDestDirChange sees FMuted and does not take the
    // shown folder as typed text. Without the flag, the destination type would be cleared.
    FMuted = true;
    edDestDir->setText(ToQString(text));
    FMuted = false;
}

void TSelectDestinationForm::BeforeShow() {
    BackBtn->setVisible(!IsFirstPage());
    const std::string folder = FInstall ? FInstall->GetFullDestDir() : "";
    gbDirectory->setVisible(!folder.empty());
    ShowInEdit(folder);
    // Focus moves only once the page is visible.
    if (isVisible()) ProceedBtn->setFocus();
}

void TSelectDestinationForm::edDestDirChange() {
    if (FMuted || !FInstall) return;
    // Clearing the destination type makes the text the destination as typed.
    FInstall->SetDestDirType(nullptr);
    FInstall->SetDestDir(FromQString(edDestDir->text()));
}

void TSelectDestinationForm::GoNext() {
    std::string problem;
    // The code-page test comes first. Only text that passes it is checked as a folder, together
    // with the project's longest path below it.
    if (!FitsWindows1252(edDestDir->text()))
        problem = TOpenFolderDialog::CodePageMessage;
    else if (FInstall)
        problem = InstallFolderProblem(FInstall->GetFullDestDir(), LongestPathBelow(FInstall->GetFullDestDir()));
    if (problem.empty()) return TDemoPage::GoNext();
    MessageDlg(TranslateMessageText(problem), mtWarning, {mbOK});
    edDestDir->setFocus();
}

void TSelectDestinationForm::BrowseBtnClick() {
    if (!FInstall) return;
    // The trailing backslash is removed first, so "D:\Apps\Ostra\" still gives the tail "\Ostra".
    // A destination without a backslash gives an empty tail, and the chosen folder replaces it
    // whole.
    const std::string destDir = RemoveBackslash(FInstall->DestDir());
    const size_t slash = destDir.rfind('\\');
    const std::string tail = slash == std::string::npos ? "" : destDir.substr(slash);
    std::string folder = FInstall->GetFullDestDir();
    // With no destination at all the browser opens on the Program Files folder.
    if (Trim(folder).empty() && !WinGetSpecialFolderPath(csidlProgramFiles, folder)) folder = "C:\\";
    // The browser opens where the destination is: made for it when it can be (on a drive of the
    // machine), and removed again afterwards, with every folder made for it, when still empty.
    std::vector<std::string> made;
    if (InstallFolderProblem(folder).empty()) made = MissingFolders(folder);
    // If the folders cannot be made, none are removed later.
    if (!made.empty() && !WinForceDirectories(folder)) made.clear();
    auto removeMade = [&] {
        for (const std::string& one : made) WinRemoveDir(one);
    };
    TOpenFolderDialog browser;
    browser.Folder = folder;
    bool chosen = false;
    // An exception from the browser still removes the folders made for it before it propagates.
    try {
        chosen = browser.Execute();
    } catch (...) {
        removeMade();
        throw;
    }
    if (chosen) {
        FInstall->SetDestDirType(nullptr);
        // For example, E:\Tools chosen with the tail "\Ostra" gives E:\Tools\Ostra.
        FInstall->SetDestDir(RemoveBackslash(browser.Folder) + tail);
        // The destination is already set here, so it is shown muted.
        ShowInEdit(FInstall->DestDir());
    }
    removeMade();
}

}  // namespace ostra
