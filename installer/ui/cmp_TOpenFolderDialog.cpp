// The folder browser (see the header).
#include "installer/ui/cmp_TOpenFolderDialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "host/Exceptions.h"
#include "host/SysUtils.h"
#include "host/UIServices.h"
#include "host/ui/Application.h"
#include "host/ui/ModalRun.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/cmp_TTranslator.h"
#include "installer/library/routines_FileSystem.h"
#include "installer/library/routines_Strings.h"
#include "installer/ui/QtEdge.h"
#include "platform/LastError.h"
#include "platform/Machine.h"

namespace ostra {

namespace {

void CreateFolder(const std::string& folder) {
    // WinForceDirectories makes any missing parent folders as well. On failure, the last OS error
    // goes into the EInOutError.
    if (!WinForceDirectories(folder)) throw EInOutError("Unable to create directory " + folder, platform::GetLastError());
}

// The item of a folder whose subfolders are not listed yet holds this one child.
const char* const NotListed = "...";

// One opening of the browser.
class TFolderBrowser : public QDialog {
public:
    // The owner's flags decide whether the path edit and the create button exist. When they do
    // not, FEdit or FCreate stays null, and every use checks for that.
    TFolderBrowser(TOpenFolderDialog& owner) : FOwner(owner) {
        setObjectName("FolderBrowser");
        setWindowTitle(TOpenFolderDialog::Title);
        resize(360, 420);
        FTree = new QTreeView(this);
        FTree->setObjectName("FolderTree");
        FTree->setModel(&FModel);
        FTree->setHeaderHidden(true);
        FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // The machine's drives, each listed as it is opened.
        for (char letter = 'A'; letter <= 'Y'; ++letter) {
            // Only letters A to Y are tried. A drive item shows "C:" and holds the path "C:\".
            const std::string drive = std::string(1, letter) + ":\\";
            if (!platform::DriveInsideMachine(letter) || !WinDirectoryExists(drive)) continue;
            FModel.appendRow(MakeItem(drive.substr(0, 2), drive));
        }
        // A folder's subfolders are listed only when the user or Select first expands it.
        connect(FTree, &QTreeView::expanded, this, [this](const QModelIndex& index) { List(FModel.itemFromIndex(index)); });
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(TOpenFolderDialog::Title, this));
        layout->addWidget(FTree, 1);
        if (owner.ShowPathEdit) {
            FEdit = new QLineEdit(this);
            FEdit->setObjectName("PathEdit");
            layout->addWidget(FEdit);
            connect(FEdit, &QLineEdit::textEdited, this, [this](const QString& text) { PathTyped(text); });
        }
        auto* buttons = new QHBoxLayout;
        if (owner.ShowCreateButton) {
            FCreate = new QPushButton(TOpenFolderDialog::CreateCaption, this);
            FCreate->setObjectName("CreateBtn");
            buttons->addWidget(FCreate);
            connect(FCreate, &QPushButton::clicked, this, [this] { CallHandled([this] { CreateClick(); }); });
        }
        buttons->addStretch(1);
        FOk = new QPushButton("OK", this);
        FOk->setObjectName("OkBtn");
        FOk->setDefault(true);
        auto* cancel = new QPushButton("Cancel", this);
        cancel->setObjectName("CancelBtn");
        buttons->addWidget(FOk);
        buttons->addWidget(cancel);
        layout->addLayout(buttons);
        connect(FOk, &QPushButton::clicked, this, [this] { OkClick(); });
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& index) { SelectionChanged(index); });
        // OK starts disabled, and the create button hidden, until a tree item becomes current.
        UpdateOk(QModelIndex());
        // The initial selection: the nearest existing folder, a root keeping its backslash.
        std::string start = NearestExistingFolder(owner.Folder);
        // "C:\Data\" becomes "C:\Data", and a bare "C:" becomes "C:\", matching the paths the
        // drive items hold.
        start = start.size() > 3 ? RemoveBackslash(start) : AddBackslash(start);
        if (!start.empty() && start != "\\") Select(start);
    }

    std::string Current;  // the current folder, Windows form
    std::string Chosen;   // the selected folder, Windows form
    // Set after the create button made a folder. Execute then opens a fresh browser on that folder
    // instead of returning.
    bool Reopen = false;

private:
    QStandardItem* MakeItem(const std::string& text, const std::string& winPath) {
        auto* item = new QStandardItem(ToQString(text));
        item->setData(ToQString(winPath), TOpenFolderDialog::PathRole);
        // The placeholder child makes the tree offer an expand arrow without listing the folder
        // yet. HasSubfolder still reads the folder's entries to decide this.
        if (HasSubfolder(winPath)) item->appendRow(new QStandardItem(NotListed));
        return item;
    }

    static bool HasSubfolder(const std::string& folder) {
        for (const std::string& name : WinFolderEntries(folder))
            if (WinDirectoryExists(AddBackslash(folder) + name)) return true;
        return false;
    }

    // Lists the subfolders of an item the first time it is opened.
    void List(QStandardItem* item) {
        // The placeholder carries no PathRole data. An item counts as listed when it does not have
        // exactly one child, or when its one child holds a path, as a lone real subfolder does.
        if (!item || item->rowCount() != 1 || item->child(0)->data(TOpenFolderDialog::PathRole).isValid()) return;
        item->removeRow(0);
        const std::string folder = FromQString(item->data(TOpenFolderDialog::PathRole).toString());
        for (const std::string& name : WinFolderEntries(folder)) {
            const std::string path = AddBackslash(folder) + name;
            if (WinDirectoryExists(path)) item->appendRow(MakeItem(name, path));
        }
    }

    // Selects the folder, opening the tree down to it; a folder that is not on a drive of the
    // machine, or not there, selects the nearest one that is.
    void Select(const std::string& winPath) {
        // At least "X:\" is needed, since the drive is matched on the first three characters,
        // ignoring case.
        if (winPath.size() < 3) return;
        QStandardItem* item = nullptr;
        for (int row = 0; row < FModel.rowCount() && !item; ++row)
            if (SameText(FromQString(FModel.item(row)->data(TOpenFolderDialog::PathRole).toString()), winPath.substr(0, 3)))
                item = FModel.item(row);
        if (!item) return;
        // For "C:\Program Files\App\", below becomes "Program Files\App", and the loop walks
        // "Program Files" and then "App".
        const std::string below = RemoveBackslash(winPath.substr(3));
        for (size_t start = 0; start < below.size();) {
            // When there is no further backslash, find returns npos, and min takes the rest of the
            // string as the last name.
            const size_t end = std::min(below.find('\\', start), below.size());
            const std::string name = below.substr(start, end - start);
            start = end + 1;
            List(item);
            QStandardItem* next = nullptr;
            for (int row = 0; row < item->rowCount() && !next; ++row)
                if (SameText(FromQString(item->child(row)->text()), name)) next = item->child(row);
            // The walk stops at the first name with no matching subfolder, so the deepest folder
            // found is the one selected.
            if (!next) break;
            FTree->expand(item->index());
            item = next;
        }
        // Kept true while the tree moves its selection, so PathTyped ignores any edit during it.
        FSelecting = true;
        FTree->setCurrentIndex(item->index());
        FTree->scrollTo(item->index());
        FSelecting = false;
    }

    void SelectionChanged(const QModelIndex& index) {
        UpdateOk(index);
        if (!index.isValid()) return;
        // Chosen changes only through the tree. A typed path that does not exist changes Current
        // alone.
        Chosen = FromQString(index.data(TOpenFolderDialog::PathRole).toString());
        Current = Chosen;
        // Text is not overwritten while the user is typing in the edit.
        if (FEdit && !FEdit->hasFocus()) FEdit->setText(ToQString(Current));
    }

    void UpdateOk(const QModelIndex& index) {
        FOk->setEnabled(index.isValid());
        if (FCreate) FCreate->setVisible(FOk->isEnabled());
    }

    void PathTyped(const QString& text) {
        if (FSelecting) return;
        std::string typed = FromQString(text);
        // The tree follows only paths that exist, but Current always takes the typed text, so OK
        // can later create it.
        if (WinDirectoryExists(typed)) Select(typed);
        Current = typed;
    }

    // The folder taken with the path edit (and made when missing) must be one an installation can
    // take: its name, its drive, its way there, and this program may write in it. Else the user
    // is told why and the browser stays.
    bool MayCreate(const std::string& folder, bool typed) {
        std::string problem;
        // The code-page check looks at the edit's QString before it is converted to 8-bit text. It
        // applies only to typed text.
        if (typed && FEdit && !FitsWindows1252(FEdit->text()))
            problem = TOpenFolderDialog::CodePageMessage;
        else
            problem = InstallFolderProblem(folder);
        if (problem.empty()) return true;
        MessageDlg(TranslateMessageText(problem), mtWarning, {mbOK});
        return false;
    }

    void OkClick() {
        // Without a path edit, OK takes the tree's chosen folder unchecked.
        if (FEdit && !MayCreate(Current, true)) return;
        accept();
    }

    void CreateClick() {
        bool allow = true;
        // The owner's handler may veto the creation by clearing allow.
        if (FOwner.OnCreateFolder) FOwner.OnCreateFolder(FCreate, allow);
        if (!allow) return;
        std::string folder;
        bool typed = false;
        // With no edit, or an edit naming an existing folder, a new name is asked for and placed
        // under Current. Otherwise the typed path that does not exist yet is the folder to make.
        if (!FEdit || WinDirectoryExists(FromQString(FEdit->text()))) {
            QInputDialog question(this);
            question.setObjectName("NewFolderQuestion");
            question.setWindowTitle(TOpenFolderDialog::CreateCaption);
            question.setLabelText(TOpenFolderDialog::NewFolderPrompt);
            question.setTextValue("");
            if (RunModal(question) != QDialog::Accepted) return;
            if (!FitsWindows1252(question.textValue())) {
                MessageDlg(TranslateMessageText(TOpenFolderDialog::CodePageMessage), mtWarning, {mbOK});
                return;
            }
            folder = AddBackslash(Current) + FromQString(question.textValue());
        } else {
            folder = FromQString(FEdit->text());
            typed = true;
        }
        // On any failed check a warning has been shown and the browser stays open.
        if (!MayCreate(folder, typed)) return;
        Current = folder;
        // If the folder cannot be made, this throws. CallHandled, around the click, receives the
        // exception.
        CreateFolder(Current);
        Reopen = true;
        accept();
    }

    TOpenFolderDialog& FOwner;
    QStandardItemModel FModel;
    QTreeView* FTree;
    QLineEdit* FEdit = nullptr;
    QPushButton* FCreate = nullptr;
    QPushButton* FOk;
    bool FSelecting = false;
};

}  // namespace

// Each create closes the browser and opens a new one on the new folder, with Folder already set to
// it. A later Cancel still returns false with Folder changed. OK with a path edit makes the
// current folder and its parents, which may already exist; it raises EInOutError on failure.
bool TOpenFolderDialog::Execute() {
    for (;;) {
        TFolderBrowser browser(*this);
        if (RunModal(browser) != QDialog::Accepted) return false;
        if (browser.Reopen) {
            Folder = browser.Current;
            continue;
        }
        if (ShowPathEdit) {
            CreateFolder(browser.Current);
            Folder = browser.Current;
        } else {
            Folder = browser.Chosen;
        }
        return true;
    }
}

}  // namespace ostra
