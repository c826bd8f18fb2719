// The folder browser on Qt's offscreen platform, on a test machine's drive: the machine's drives
// only, the start on the nearest existing folder, a typed path created on OK, a folder that no
// installation can take refused with a warning, the create button asking for a name and reopening
// on the new folder, a refused creation, and Cancel.
#include <QInputDialog>
#include <QLineEdit>
#include <QTreeView>
#include <gtest/gtest.h>

#include <filesystem>

#include "host/UIServices.h"
#include "host/ui/QtText.h"
#include "installer/library/WinFileSystem.h"
#include "installer/ui/cmp_TOpenFolderDialog.h"
#include "installer/ui/tests/support/DialogFixture.h"
#include "platform/Machine.h"

using namespace ostra;
using namespace ostra::test;

namespace {

// Returns the PathRole of the tree's current index, or an empty string when nothing is selected.
std::string Selected(QDialog& browser) {
    QModelIndex index = Child<QTreeView>(&browser, "FolderTree")->currentIndex();
    return index.isValid() ? FromQString(index.data(TOpenFolderDialog::PathRole).toString()) : "";
}

// Clearing first makes the insert replace the whole path instead of adding to it.
void Type(QDialog& browser, const char* text) {
    auto* edit = Child<QLineEdit>(&browser, "PathEdit");
    edit->setFocus();
    edit->clear();
    edit->insert(text);  // as typing does: textEdited follows
}

// Before each test, C:\Apps\Old is created. The scope routes the dialog's messages to the headless
// services for the fixture's lifetime, so tests can read them afterwards.
struct FolderBrowser : DialogFixture {
    void SetUp() override { ASSERT_TRUE(WinForceDirectories("C:\\Apps\\Old")); }
    TOpenFolderDialog dialog;
    THeadlessUIServices services;
    TUIServicesScope scope{services};
};

}  // namespace

// The start folder's tail Gone\Deeper doesn't exist, so the tree opens on C:\Apps\Old, the nearest
// existing ancestor. On OK the whole typed path C:\Apps\New\Sub is created, not only its last
// part.
TEST_F(FolderBrowser, TypedPathIsCreatedOnOk) {
    dialog.Folder = "C:\\Apps\\Old\\Gone\\Deeper";
    answers.push_back([](QDialog& b) {
        EXPECT_EQ(Selected(b), "C:\\Apps\\Old");
        EXPECT_EQ(Child<QLineEdit>(&b, "PathEdit")->text(), "C:\\Apps\\Old");
        EXPECT_TRUE(Child<QWidget>(&b, "CreateBtn")->isVisibleTo(&b));
        Type(b, "C:\\Apps");  // an existing folder is selected as it is typed
        EXPECT_EQ(Selected(b), "C:\\Apps");
        Type(b, "C:\\Apps\\New\\Sub");
        Click(&b, "OkBtn");
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Folder, "C:\\Apps\\New\\Sub");
    EXPECT_TRUE(WinDirectoryExists("C:\\Apps\\New\\Sub"));
}

// Three modal runs are answered in order: the browser, the name question, and the browser reopened
// on C:\Apps\Old\Fresh. The handler sees CreateBtn as its sender.
TEST_F(FolderBrowser, CreateButtonAsksForANameAndReopensOnTheNewFolder) {
    dialog.Folder = "C:\\Apps\\Old";
    std::string sender;
    dialog.OnCreateFolder = [&](QObject* s, bool&) { sender = s->objectName().toStdString(); };
    answers.push_back([](QDialog& b) { Click(&b, "CreateBtn"); });
    answers.push_back([](QDialog& question) {
        auto& input = dynamic_cast<QInputDialog&>(question);
        EXPECT_EQ(input.labelText(), TOpenFolderDialog::NewFolderPrompt);
        input.setTextValue("Fresh");
        input.accept();
    });
    answers.push_back([](QDialog& b) {
        EXPECT_EQ(Selected(b), "C:\\Apps\\Old\\Fresh");
        Click(&b, "OkBtn");
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Folder, "C:\\Apps\\Old\\Fresh");
    EXPECT_TRUE(WinDirectoryExists("C:\\Apps\\Old\\Fresh"));
    EXPECT_EQ(sender, "CreateBtn");
}

// The first click is refused by the handler, so no question opens. The second click opens the
// question, which the second answer rejects. The browser stays open with result 0 until Cancel,
// and Folder keeps its start value.
TEST_F(FolderBrowser, RefusedOrCancelledCreationAndCancelChangeNothing) {
    dialog.Folder = "C:\\Apps\\Old";
    bool allow = false;
    dialog.OnCreateFolder = [&](QObject*, bool& Allow) { Allow = allow; };
    answers.push_back([&](QDialog& b) {
        Click(&b, "CreateBtn");  // refused by the handler: nothing asked
        allow = true;
        Click(&b, "CreateBtn");  // the name question is cancelled
        EXPECT_EQ(b.result(), 0);
        Click(&b, "CancelBtn");
    });
    answers.push_back([](QDialog& question) { question.reject(); });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.Folder, "C:\\Apps\\Old");
}

// Without a path edit, the missing tail is dropped: the result is the selected existing ancestor,
// C:\Apps\Old, and Missing is never created.
TEST_F(FolderBrowser, WithoutPathEditTheChosenFolderCounts) {
    dialog.ShowPathEdit = false;
    dialog.ShowCreateButton = false;
    dialog.Folder = "C:\\Apps\\Old\\Missing";
    answers.push_back([](QDialog& b) {
        EXPECT_EQ(b.findChild<QLineEdit*>("PathEdit"), nullptr);
        EXPECT_EQ(Selected(b), "C:\\Apps\\Old");
        Click(&b, "OkBtn");
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Folder, "C:\\Apps\\Old");
    EXPECT_FALSE(WinDirectoryExists("C:\\Apps\\Old\\Missing"));
}

// Creating the drive folder gives the machine a D: drive, so the tree lists exactly C: and D:.
// Three OK attempts are refused with result 0: Z: isn't a drive, "|" isn't allowed in a name, and
// the Cyrillic letter raises the code-page message. That makes three messages, and nothing new
// appears under C:\Apps.
TEST_F(FolderBrowser, OffersTheMachinesDrivesOnlyAndRefusesFoldersNoInstallationCanTake) {
    std::filesystem::create_directories(platform::DriveFolder('d'));  // the machine gets a drive D:
    ASSERT_TRUE(WinForceDirectories("D:\\Data"));
    dialog.Folder = "D:\\Data\\Ostra";
    answers.push_back([](QDialog& b) {
        auto* tree = Child<QTreeView>(&b, "FolderTree");
        std::vector<std::string> drives;
        for (int row = 0; row < tree->model()->rowCount(); ++row)
            drives.push_back(FromQString(tree->model()->index(row, 0).data().toString()));
        EXPECT_EQ(drives, (std::vector<std::string>{"C:", "D:"}));
        EXPECT_EQ(Selected(b), "D:\\Data");
        for (const char* typed : {"Z:\\tmp\\Ostra", "C:\\Apps\\Bad|Name"}) {
            Type(b, typed);
            Click(&b, "OkBtn");
            EXPECT_EQ(b.result(), 0) << typed;
        }
        auto* edit = Child<QLineEdit>(&b, "PathEdit");
        edit->clear();
        edit->insert(QString::fromUtf8("C:\\Apps\\\xD0\x96"));  // a Cyrillic letter
        Click(&b, "OkBtn");
        EXPECT_EQ(b.result(), 0);
        Click(&b, "CancelBtn");
    });
    EXPECT_FALSE(dialog.Execute());
    ASSERT_EQ(services.Messages().size(), 3u);
    EXPECT_EQ(services.Messages()[0].Msg,
              "Z:\\tmp\\Ostra is not a full path on a drive of this computer, such as C:\\Program Files\\Product.");
    EXPECT_EQ(services.Messages()[2].Msg, TOpenFolderDialog::CodePageMessage);
    EXPECT_EQ(WinFolderEntries("C:\\Apps"), std::vector<std::string>{"Old"});
}
