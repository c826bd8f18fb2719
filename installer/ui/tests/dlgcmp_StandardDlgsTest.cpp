// The standard install dialogs on Qt's offscreen platform: the licence, readme, bad-installation
// and restart pages shown by their components on their own or in a wizard, the change-disk prompt,
// the copy-progress window and the status texts.
#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QTreeView>
#include <gtest/gtest.h>

#include "host/ComponentText.h"
#include "installer/library/InstallTheme.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/cmp_TTranslator.h"
#include "installer/library/cmp_TFrnmCompress.h"
#include "installer/library/cmp_TNetInstallLocation.h"
#include "installer/ui/InstallDialogUnits.h"
#include "installer/ui/cmp_TOpenFolderDialog.h"
#include "installer/ui/dlgcmp_StandardDlgs.h"
#include "installer/ui/ordlg_StageForms.h"
#include "installer/ui/ordlg_WizardPages.h"
#include "installer/ui/tests/support/DialogFixture.h"
#include "testsupport/TestFiles.h"

using namespace ostra;
using namespace ostra::test;

namespace {

struct StandardDialogs : DialogFixture {
    TDialogManager* Manager(TManagerType type) {
        auto* m = CreateComponent<TDialogManager>(&form);
        m->ManagerType = type;
        m->SetContainer(root);
        return m;
    }
    template <class D>
    D* Dialog() {
        auto* d = CreateComponent<D>(&form);
        d->SetContainer(root);
        return d;
    }
};

}  // namespace

// With no manager for its stage, the licence dialog shows only for dcShowLicense; of the two
// queued answers, the first accepts and the second cancels, so the second dcShowLicense ends in
// EAIUserAbort.
TEST_F(StandardDialogs, LicenseOnItsOwnOnlyOnItsCode) {
    auto* license = Dialog<TLicenseDlg>();
    license->LicenseAgreement().Add("Line one");
    license->LicenseAgreement().Add("Line two");
    // Precondition of the whole test: no dmBeforeInstall manager exists, so the licence is
    // stand-alone and its page hides Back.
    ASSERT_EQ(license->DialogManager(), nullptr);
    // A normal run sends no -981: nothing shows.
    SendDialogCode(root, root, dcBeforeInstallWizard, nullptr);
    // First answer: checks the title and the missing Back button, and that the agreement lines are
    // joined with a newline, then accepts with Proceed.
    answers.push_back([](QDialog& d) {
        auto& page = dynamic_cast<TLicenseForm&>(d);
        EXPECT_EQ(page.windowTitle(), "Software license agreement");
        EXPECT_FALSE(page.BackBtn->isVisibleTo(&page));
        EXPECT_EQ(page.Agreement->toPlainText(), "Line one\nLine two");
        Click(&page, "ProceedBtn");  // Accept closes with OK
    });
    answers.push_back([](QDialog& d) { Click(&d, "CancelBtn"); });
    std::vector<std::string> events;
    // Both handlers are in place before the first send; events is checked right after it, so the
    // pair comes from that single run.
    license->OnBeforeExecute = [&](TCustomBaseInstallDlg*) { events.push_back("before"); };
    license->OnAfterExecute = [&](TCustomBaseInstallDlg*) { events.push_back("after"); };
    SendDialogCode(root, root, dcShowLicense, nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
    EXPECT_THROW(SendDialogCode(root, root, dcShowLicense, nullptr), EAIUserAbort);
    // A silent abort in a handler ends Execute quietly, without the form.
    license->OnBeforeExecute = [](TCustomBaseInstallDlg*) { throw EAbort("stop"); };
    EXPECT_FALSE(license->Execute());
    EXPECT_EQ(license->Form(), nullptr);
}

// The license page's picture comes from the root's theme, unless the dialog has one of its own;
// with neither, it stays empty.
TEST_F(StandardDialogs, PagesShowTheThemeOfTheInstallUnlessTheirOwn) {
    // TDialogTestRoot::DialogThemeBitmap returns this picture, which is what the pages read when
    // the dialog gives none.
    root->Theme.SetData(DefaultDialogTheme());
    auto* license = Dialog<TLicenseDlg>();
    QSize shown;
    // Records the size of the page's theme pixmap and accepts; it is pushed again before each send
    // because every modal run uses one answer.
    auto look = [&](QDialog& d) {
        shown = dynamic_cast<TLicenseForm&>(d).ThemeBitmap->pixmap().size();
        Click(&d, "ProceedBtn");
    };
    answers.push_back(look);
    SendDialogCode(root, root, dcShowLicense, nullptr);
    EXPECT_EQ(shown, QSize(DialogThemeWidth, DialogThemeHeight));
    // A page made on its own takes the theme when it is created.
    TLicenseForm page(nullptr);
    EXPECT_EQ(page.ThemeBitmap->pixmap().size(), QSize(DialogThemeWidth, DialogThemeHeight));
    // The dialog's own picture wins.
    QPixmap own(20, 30);
    own.fill(Qt::red);
    // The dialog's own pixmap takes precedence over the root theme, which is still set here.
    license->SetThemeBitmap(own);
    answers.push_back(look);
    SendDialogCode(root, root, dcShowLicense, nullptr);
    EXPECT_EQ(shown, QSize(20, 30));
    // Without any picture the image stays empty.
    root->Theme.SetData("");
    // A null QPixmap clears the dialog's own picture, so neither source gives one and the recorded
    // size is empty.
    license->SetThemeBitmap(QPixmap());
    answers.push_back(look);
    SendDialogCode(root, root, dcShowLicense, nullptr);
    EXPECT_TRUE(shown.isEmpty());
}

// The four standard pages in their stages' wizards with the install's theme, kept as pictures in
// the build folder's artefacts/screenshots/ for a person to look at.
TEST_F(StandardDialogs, WizardPagesInPictures) {
    root->Theme.SetData(DefaultDialogTheme());
    // Pairs a manager type with the dialog code that runs that stage's wizard and the suffix of
    // the screenshot's file name.
    struct Stage {
        TManagerType Type;
        int Code;
        const char* Picture;
    };
    const Stage stages[] = {{dmBeforeInstall, dcBeforeInstallWizard, "License"},
                            {dmAfterGoodInstall, dcGoodInstallWizard, "Readme"},
                            {dmAfterBadInstall, dcBadInstallWizard, "BadInstallation"},
                            {dmReboot, dcReboot, "Reboot"}};
    // The managers are made before the dialogs, so each dialog created below takes the manager of
    // its stage (see the next test).
    for (const Stage& stage : stages) Manager(stage.Type);
    auto* license = Dialog<TLicenseDlg>();
    for (const char* line : {"OSTRA DATABASE ENGINE - LICENCE AGREEMENT", "",
                             "You may install and use the software on any number of computers.",
                             "You may not sell it as your own."})
        license->LicenseAgreement().Add(line);
    auto* readme = Dialog<TReadmeDlg>();
    readme->ReadmeText().Add("Thank you for installing the Ostra database engine.");
    readme->ReadmeText().Add("Start the editor from the Start menu to open your first database.");
    // The bad-installation and reboot pages are shown with no content set.
    Dialog<TBadInstallationDlg>();
    Dialog<TRebootDlg>();
    // Each pass pushes one answer and sends one code, so answer n is used by the wizard of stage
    // n.
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.Picture);
        // Capturing stage by reference is sound because the answer runs inside SendDialogCode in
        // the same pass.
        answers.push_back([&](QDialog& d) {
            // Showing the dialog and processing events lays out the offscreen wizard, so widget
            // sizes, visibility and grab() reflect the real page.
            d.show();
            QApplication::processEvents();
            // The dialog is the wizard; the stage's page is found as a TWizardStylePage child of
            // it.
            auto* page = d.findChild<TWizardStylePage*>();
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->ThemeBitmap->pixmap().size(), QSize(DialogThemeWidth, DialogThemeHeight));
            EXPECT_TRUE(page->ThemeBitmap->isVisible());
            // The label must be at least as wide as the theme, so the picture is not clipped.
            EXPECT_GE(page->ThemeBitmap->width(), DialogThemeWidth);
            const QImage shot = d.grab().toImage();
            EXPECT_TRUE(shot.save(QString::fromStdString(test::ScreenshotFolder() + "/StandardDialogs.WizardPage" +
                                                         stage.Picture + ".png")));
            // The picture's deep blue shows on the page's left.
            const QPoint inPicture = page->ThemeBitmap->mapTo(&d, page->ThemeBitmap->rect().center());
            // The bitmap's centre is mapped into dialog coordinates because the grabbed image
            // covers the whole dialog.
            EXPECT_GT(qBlue(shot.pixel(inPicture)), qRed(shot.pixel(inPicture)));
            // Clicks the first of Finish or Proceed that is visible on the page, so that the
            // wizard closes.
            for (const char* button : {"FinishBtn", "ProceedBtn"})
                if (auto* b = page->findChild<QAbstractButton*>(button); b && b->isVisibleTo(page)) {
                    b->click();
                    break;
                }
        });
        SendDialogCode(root, root, stage.Code, nullptr);
    }
    // Each of the four stage codes showed exactly one modal wizard.
    EXPECT_EQ(modalRuns, 4u);
}

TEST_F(StandardDialogs, ComponentsTakeTheManagerOfTheirStage) {
    TDialogManager* good = Manager(dmAfterGoodInstall);
    // A second manager of the same type is not taken; the readme keeps the first one it found.
    Manager(dmAfterGoodInstall);  // a second one of the same type is not taken
    auto* readme = Dialog<TReadmeDlg>();
    EXPECT_EQ(readme->DialogManager(), good);
    EXPECT_EQ(readme->Order(), 30);
    // Being taken as a preset does not add the dialog to the manager's list; the explicit
    // SetDialogManager below does.
    EXPECT_TRUE(good->Dialogs().empty());  // the preset does not list it
    TDialogManager* other = Manager(dmBeforeInstall);
    readme->SetDialogManager(other);
    EXPECT_EQ(other->Dialogs(), std::vector<TInstallContainer*>{readme});
    // Deleting a manager clears the reference held by its dialog, so the readme is stand-alone
    // again.
    delete other;
    EXPECT_EQ(readme->DialogManager(), nullptr);
    // With no form built yet, AssignDialogProperties throws an Exception whose message names the
    // component.
    try {
        readme->AssignDialogProperties();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot AssignDialogProperties for " + readme->Name() + " because the Dialog is Nil");
    }
    // The readme on its own: its text, Next closes.
    readme->ReadmeText().Add("Read me");
    answers.push_back([](QDialog& d) {
        auto& page = dynamic_cast<TReadmeForm&>(d);
        EXPECT_EQ(page.Information->toPlainText(), "Read me");
        Click(&page, "ProceedBtn");
    });
    // With its manager gone, the readme answers dcShowReadme on its own.
    SendDialogCode(root, root, dcShowReadme, nullptr);
}

TEST_F(StandardDialogs, BadInstallationOnItsOwnAndInItsStage) {
    auto* bad = Dialog<TBadInstallationDlg>();
    answers.push_back([](QDialog& d) {
        auto& page = dynamic_cast<TBadInstallForm&>(d);
        EXPECT_EQ(page.windowTitle(), "Setup incomplete");
        Click(&page, "ProceedBtn");
    });
    // With no manager, dcBadInstall shows the form as a plain dialog.
    SendDialogCode(root, root, dcBadInstall, nullptr);
    // In its stage it is the only page: no Back, no Next, Finish ends the wizard.
    bad->SetDialogManager(Manager(dmAfterBadInstall));
    SendDialogCode(root, root, dcBadInstall, nullptr);  // with a manager the stand-alone code is ignored
    // Answer for the wizard run: the single page shows only Finish.
    answers.push_back([](QDialog& d) {
        d.show();
        auto* page = d.findChild<TBadInstallForm*>();
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(page->BackBtn->isVisibleTo(page));
        EXPECT_FALSE(page->ProceedBtn->isVisibleTo(page));
        EXPECT_TRUE(page->FinishBtn->isVisibleTo(page));
        Click(page, "FinishBtn");
        // Finish closes the wizard with mrOk as its result.
        EXPECT_EQ(d.result(), mrOk);
    });
    SendDialogCode(root, root, dcBadInstallWizard, nullptr);
}

TEST_F(StandardDialogs, RebootPagePreselectsWithoutChangingTheFlag) {
    Manager(dmReboot);
    Dialog<TRebootDlg>();
    // Root::Reboot() returns this flag, and the page preselects Yes from it.
    root->RebootFlag = true;
    answers.push_back([&](QDialog& d) {
        d.show();
        auto* page = d.findChild<TRebootForm*>();
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->RebootYes->isChecked());
        Click(page, "FinishBtn");
    });
    SendDialogCode(root, root, dcReboot, nullptr);
    // Finishing with the preselected Yes leaves the flag unchanged.
    EXPECT_TRUE(root->RebootFlag);
    answers.push_back([&](QDialog& d) {
        d.show();
        auto* page = d.findChild<TRebootForm*>();
        // Each radio click writes through SetReboot at once, before Finish.
        page->RebootNo->click();
        EXPECT_FALSE(root->RebootFlag);
        // Toggling back and forth: the last choice, No, is what remains after Finish.
        page->RebootYes->click();
        page->RebootNo->click();
        Click(page, "FinishBtn");
    });
    SendDialogCode(root, root, dcReboot, nullptr);
    EXPECT_FALSE(root->RebootFlag);
    // With the flag false, No is preselected.
    root->RebootFlag = false;
    answers.push_back([&](QDialog& d) {
        d.show();
        EXPECT_TRUE(d.findChild<TRebootForm*>()->RebootNo->isChecked());
        Click(d.findChild<TRebootForm*>(), "FinishBtn");
    });
    SendDialogCode(root, root, dcReboot, nullptr);
}

TEST_F(StandardDialogs, ChangeDiskPromptsAndKeepsTheConfirmedFolder) {
    Manager(dmChangeDisk);
    Dialog<TChangeDiskDlg>();
    // A test file component is the requester of the disk, and the test checks its Tag after the
    // prompt.
    auto* file = CreateComponent<TTestFile>(&form);
    TDiskParameter disk;
    disk.DiskNumber = 3;
    disk.Path = "D:\\Disk2";
    // The pair of the file and its disk parameter is the parameter that dcNewDisk takes.
    TParameterPair request(file, &disk);
    answers.push_back([](QDialog& d) {
        auto& prompt = dynamic_cast<TChangeDiskForm&>(d);
        // The prompt's label carries DiskNumber, and the edit starts with Path.
        EXPECT_EQ(prompt.PromptDiskLabel->text(), "Please insert disk number 3");
        EXPECT_EQ(prompt.PathEdit->text(), "D:\\Disk2");
        prompt.PathEdit->setText("E:\\Volume3");  // as the user's edit would
        Click(&prompt, "InstallBtn");
    });
    SendDialogCode(root, root, dcNewDisk, &request);
    // The folder confirmed with Install is written back into the request's disk parameter.
    EXPECT_EQ(disk.Path, "E:\\Volume3");
    // After the confirmed prompt, the requesting file's Tag is 1.
    EXPECT_EQ(file->Tag(), 1);
    // Cancel refused by the root keeps the prompt; agreed, the request ends in a user abort.
    answers.push_back([&](QDialog& d) {
        // While ConfirmUserAbort returns false, Cancel leaves the prompt open with result 0; once
        // it returns true, Cancel closes it.
        root->ConfirmAbort = false;
        Click(&d, "CancelBtn");
        EXPECT_EQ(d.result(), 0);
        root->ConfirmAbort = true;
        Click(&d, "CancelBtn");
    });
    // The agreed cancel surfaces as EAIUserAbort from the send.
    EXPECT_THROW(SendDialogCode(root, root, dcNewDisk, &request), EAIUserAbort);
    // No dialog manager stays current after the request ends in the exception.
    EXPECT_EQ(CurrentDialogManager(), nullptr);
}

TEST_F(StandardDialogs, ChangeDiskBrowseTakesTheChosenFolder) {
    Manager(dmChangeDisk);
    Dialog<TChangeDiskDlg>();
    // Only Disk3 is created; the requested Missing folder does not exist.
    ASSERT_TRUE(WinForceDirectories("C:\\Install\\Disk3"));
    auto* file = CreateComponent<TTestFile>(&form);
    TDiskParameter disk;
    disk.DiskNumber = 3;
    disk.Path = "C:\\Install\\Missing";
    TParameterPair request(file, &disk);
    // Browse opens a nested modal run, which uses the next answer before Install is clicked.
    answers.push_back([](QDialog& d) { Click(&d, "BrowseBtn"); Click(&d, "InstallBtn"); });
    // The folder browser has no path edit and no Create button.
    answers.push_back([](QDialog& browser) {
        EXPECT_EQ(browser.findChild<QLineEdit*>("PathEdit"), nullptr);
        EXPECT_EQ(browser.findChild<QWidget*>("CreateBtn"), nullptr);
        auto* tree = Child<QTreeView>(&browser, "FolderTree");
        // The browser opened on the nearest existing folder; choose its child.
        QModelIndex start = tree->currentIndex();
        ASSERT_TRUE(start.isValid());
        // Missing does not exist, so the tree starts on its existing parent C:\Install.
        EXPECT_EQ(start.data(TOpenFolderDialog::PathRole).toString(), "C:\\Install");
        tree->expand(start);
        // Expects Disk3 as the first child row of C:\Install once it is expanded.
        QModelIndex child = tree->model()->index(0, 0, start);
        EXPECT_EQ(child.data(TOpenFolderDialog::PathRole).toString(), "C:\\Install\\Disk3");
        tree->setCurrentIndex(child);
        Click(&browser, "OkBtn");
    });
    SendDialogCode(root, root, dcNewDisk, &request);
    // The folder chosen in the browser becomes the disk path that Install confirms.
    EXPECT_EQ(disk.Path, "C:\\Install\\Disk3");
}

TEST_F(StandardDialogs, CopyFormFollowsFilesAndDownloadsUntilTheStepEnds) {
    Manager(dmDuringCopyFiles);
    Dialog<TCopyFileDlg>();
    // Finds the open TCopyFileForm among the install forms, or returns null when there is none.
    auto copyForm = [] {
        for (TBaseFernmoorForm* f : OpenInstallForms())
            if (auto* copy = dynamic_cast<TCopyFileForm*>(f)) return copy;
        return static_cast<TCopyFileForm*>(nullptr);
    };
    // There is no copy window until the first status code arrives.
    EXPECT_EQ(copyForm(), nullptr);
    TFileStatusParameter status;
    status.FileName = "orq14rd6.bpl";
    status.FilePercent = 40;
    status.TotalPercent = 10;
    // The first file status creates and shows the non-modal copy window; there is no modal run, so
    // no answer is queued.
    SendDialogCode(root, root, dcFileStatus, &status);
    TCopyFileForm* form = copyForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), "Copying installation files");
    // Bar 1 follows the current file's percent, and bar 2 follows the total.
    EXPECT_EQ(form->ProgressBar1->value(), 40);
    EXPECT_EQ(form->ProgressBar2->value(), 10);
    EXPECT_EQ(form->lblCopyingFile->text(), "orq14rd6.bpl");
    // The transfer picture stays hidden while local files are copied.
    EXPECT_FALSE(form->TransferBitmap->isVisibleTo(form));
    EXPECT_EQ(form->geometry().size(), QSize(474, 146));
    TDownloadStatusParameter download;
    download.FileName = "files.2";
    download.Percent = 75;
    // A download status reuses the same window: it shows the transfer picture, puts the download
    // percent in bar 1 and keeps the total.
    SendDialogCode(root, root, dcDownloadStatus, &download);
    EXPECT_EQ(copyForm(), form);
    EXPECT_TRUE(form->TransferBitmap->isVisibleTo(form));
    EXPECT_EQ(form->ProgressBar1->value(), 75);
    EXPECT_EQ(form->ProgressBar2->value(), 10);
    EXPECT_EQ(form->lblCopyingFile->text(), "files.2");
    // Cancel does not close the window; it asks the extraction and the downloads to stop.
    SetNetAbort(false);
    GlobalArchiveComponent().SetAbort(false);
    Click(form, "CancelBtn");
    EXPECT_TRUE(NetAbort());
    EXPECT_TRUE(GlobalArchiveComponent().Abort());
    EXPECT_TRUE(form->isVisible());
    // Cleared again, because both flags are global and outlive this test.
    SetNetAbort(false);
    GlobalArchiveComponent().SetAbort(false);
    // The end of the step closes the copy window.
    SendDialogCode(root, root, dcStepEnded, nullptr);
    EXPECT_EQ(copyForm(), nullptr);
}

TEST_F(StandardDialogs, StatusTextsStackAndTheLastDropHidesTheForm) {
    auto* status = Dialog<TInstallStatusDlg>();
    status->SetName("Status");
    try {
        SendDialogCode(root, root, dcShowStatusText, nullptr);
        FAIL();
    } catch (const IException& e) {
        EXPECT_EQ(e.Message(), "Status got a nil PO parameter");
    }
    TDiskParameter wrong;
    // A parameter of the wrong type is refused in the same way.
    EXPECT_THROW(SendDialogCode(root, root, dcShowStatusText, &wrong), IException);
    TMessageParameter first("Reading the archive"), second("Registering the components of the product");
    SendDialogCode(root, root, dcShowStatusText, &first);
    TInstallStatusForm* form = status->StatusForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->lblMessage->text(), "Reading the archive");
    // The form is expected to widen to fit a longer message.
    int narrow = form->width();
    SendDialogCode(root, root, dcShowStatusText, &second);
    EXPECT_EQ(form->lblMessage->text(), "Registering the components of the product");
    EXPECT_GT(form->width(), narrow);
    // Hiding drops the top text and shows the previous one again; the form stays visible while
    // texts remain.
    SendDialogCode(root, root, dcHideStatusText, nullptr);
    EXPECT_EQ(form->lblMessage->text(), "Reading the archive");
    EXPECT_TRUE(form->isVisible());
    // Dropping the last text hides the form.
    SendDialogCode(root, root, dcHideStatusText, nullptr);
    EXPECT_FALSE(form->isVisible());
    // An extra hide is harmless, and the same form object is kept for reuse.
    SendDialogCode(root, root, dcHideStatusText, nullptr);  // nothing left to drop
    EXPECT_EQ(status->StatusForm(), form);
}

TEST_F(StandardDialogs, ProjectWithDialogsReadFromItsFormText) {
    const char* text =
        "object Project: TComponent\n"
        "  object LicenseDlg1: TLicenseDlg\n"
        "    DialogManager = Pages\n"
        "    LicenseAgreement.Strings = (\n"
        "      'Terms'\n"
        "      'More terms')\n"
        "    Order = 15\n"
        "    TranslateIntoLanguage = flGerman\n"
        "  end\n"
        "  object Pages: TDialogManager\n"
        "    ManagerType = dmReboot\n"
        "    Position = fdpTopLeft\n"
        "    Width = 500\n"
        "  end\n"
        "  object CopyFileDlg1: TCopyFileDlg\n"
        "  end\n"
        "end\n";
    TComponent project(nullptr);
    // Parses the form text into children of project; the licence refers to Pages before it is
    // declared.
    TextToComponent(text, &project);
    auto* license = dynamic_cast<TLicenseDlg*>(project.FindComponent("LicenseDlg1"));
    auto* pages = dynamic_cast<TDialogManager*>(project.FindComponent("Pages"));
    auto* copy = dynamic_cast<TCopyFileDlg*>(project.FindComponent("CopyFileDlg1"));
    ASSERT_TRUE(license && pages && copy);
    // The streamed manager replaces the preset and lists the dialog.
    EXPECT_EQ(license->DialogManager(), pages);
    EXPECT_EQ(pages->Dialogs(), std::vector<TInstallContainer*>{license});
    // The strings come back joined with CRLF, with one after the last line as well.
    EXPECT_EQ(license->LicenseAgreement().Text(), "Terms\r\nMore terms\r\n");
    EXPECT_EQ(license->Order(), 15);
    EXPECT_EQ(license->TranslateIntoLanguage, flGerman);
    EXPECT_EQ(pages->ManagerType, dmReboot);
    EXPECT_EQ(pages->Position, fdpTopLeft);
    EXPECT_EQ(pages->Width, 500);
    // Height was not streamed, so it keeps its default of 395.
    EXPECT_EQ(pages->Height, 395);
    // The copy dialog was streamed empty, so both values are its defaults.
    EXPECT_EQ(copy->Position, fdpBottomCenter);
    EXPECT_EQ(copy->RelativeTopOffset, 30);
    // Written again, only what differs from the defaults appears.
    std::string written = ComponentToText(&project);
    EXPECT_NE(written.find("ManagerType = dmReboot"), std::string::npos);
    // A property that still has its default, such as Height, is not written.
    EXPECT_EQ(written.find("Height"), std::string::npos);
    TComponent again(nullptr);
    TextToComponent(written, &again);
    // Reading the written text and writing it again gives the same text.
    EXPECT_EQ(ComponentToText(&again), written);
}

namespace {
// A translator into German that knows the Cancel button (6) and two status texts.
std::unique_ptr<TTranslator> GermanTranslator() {
    auto translator = std::make_unique<TTranslator>(nullptr);
    // Loads a language's entries from "id;text" lines through FindLanguage and SetStrings.
    auto set = [&](TFrnmLanguage language, std::initializer_list<const char*> lines) {
        TStringList list;
        for (const char* line : lines) list.Add(line);
        translator->FindLanguage(language)->SetStrings(list);
    };
    set(flEnglish, {"6;Cancel", "300;Reading the archive", "301;Copying files"});
    set(flGerman, {"6;Abbrechen", "300;Archiv wird gelesen", "301;Dateien werden kopiert"});
    set(flFrench, {"6;Annuler"});
    // German is the translator's target; French has only the Cancel entry.
    translator->SetTranslateIntoLanguage(flGerman);
    return translator;
}
}  // namespace

TEST_F(StandardDialogs, FormsAreTranslatedIntoTheInstallLanguage) {
    // The translator is kept alive for the whole test and destroyed when it ends.
    auto translator = GermanTranslator();
    auto* license = Dialog<TLicenseDlg>();
    answers.push_back([](QDialog& d) {
        EXPECT_EQ(Child<QAbstractButton>(&d, "CancelBtn")->text(), "Abbrechen");
        Click(&d, "ProceedBtn");
    });
    SendDialogCode(root, root, dcShowLicense, nullptr);
    // The dialog records the language its form was translated into.
    EXPECT_EQ(license->LastLanguage, flGerman);
    // Into a language of the component's own choice.
    auto* french = Dialog<TLicenseDlg>();
    // With OverrideMainTranslator set, the dialog's own TranslateIntoLanguage is used instead of
    // the translator's German.
    french->OverrideMainTranslator = true;
    french->TranslateIntoLanguage = flFrench;
    answers.push_back([](QDialog& d) {
        EXPECT_EQ(Child<QAbstractButton>(&d, "CancelBtn")->text(), "Annuler");
        Click(&d, "ProceedBtn");
    });
    // Executed directly, not through a dialog code; it still uses the next answer.
    french->Execute();
    delete license;
    delete french;
    // Each status text is translated from English, also after an earlier one.
    auto* status = Dialog<TInstallStatusDlg>();
    // The texts match the English entries 300 and 301, so their German lines are shown.
    TMessageParameter first("Reading the archive"), second("Copying files");
    SendDialogCode(root, root, dcShowStatusText, &first);
    EXPECT_EQ(status->StatusForm()->lblMessage->text(), "Archiv wird gelesen");
    SendDialogCode(root, root, dcShowStatusText, &second);
    EXPECT_EQ(status->StatusForm()->lblMessage->text(), "Dateien werden kopiert");
    EXPECT_EQ(status->LastLanguage, flEnglish);
}

TEST_F(StandardDialogs, PagesAreRegisteredWhileTheirComponentsLive) {
    // After start-up the component units have withdrawn every standard form.
    EXPECT_EQ(InstallFormCount(), 0);
    EXPECT_TRUE(DuringCopyForms().empty());
    EXPECT_TRUE(ChangeDiskForms().empty());
    auto* license = Dialog<TLicenseDlg>();
    auto* copy = Dialog<TCopyFileDlg>();
    // The licence adds one install-form entry; the copy dialog adds to DuringCopyForms instead and
    // is not counted here.
    ASSERT_EQ(InstallFormCount(), 1);
    EXPECT_EQ(GetInstallFormEntry(0)->FormClass, &TLicenseForm::Class);
    EXPECT_EQ(GetInstallFormEntry(0)->Dialog, license);
    ASSERT_EQ(DuringCopyForms().size(), 1u);
    EXPECT_EQ(DuringCopyForms()[0]->Dialog, copy);
    try {
        // Index 1 is past the only entry, so GetInstallFormEntry throws.
        GetInstallFormEntry(1);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "1 is an invalid index in the BIFList");
    }
    // Deleting the components withdraws their entries.
    delete license;
    delete copy;
    EXPECT_EQ(InstallFormCount(), 0);
    EXPECT_TRUE(DuringCopyForms().empty());
    // Shutting the units down and starting them again gives the same state.
    FinalizeInstallDialogUnits();
    // Finalizing clears the stage display, and initializing again restores it with no forms
    // registered.
    EXPECT_EQ(DialogStageDisplay(), nullptr);
    InitializeInstallDialogUnits();
    EXPECT_EQ(InstallFormCount(), 0);
    EXPECT_NE(DialogStageDisplay(), nullptr);
}
