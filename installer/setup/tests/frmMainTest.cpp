// The setup program's project and pages on the offscreen platform: the project as the form's
// stream makes it, the earlier installation's folder, the wizard before the installation with the
// version page's skip rule both ways, its warnings, the destination edit and Browse, the
// confirmation memo, the pages after a good installation, and the registration in two seeded
// development environments with its log lines. Each wizard page is kept as a screenshot.
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTreeView>
#include <gtest/gtest.h>

#include "installer/library/WinFileSystem.h"
#include "installer/library/cmp_TInstallFile.h"
#include "installer/library/routines_Registry.h"
#include "installer/setup/DemoDelphiVer.h"
#include "installer/setup/DemoInstallCheck.h"
#include "installer/setup/DemoWelcomeDlg.h"
#include "installer/setup/frmMain.h"
#include "installer/setup/frmMainWindow.h"
#include "installer/ui/cmp_Rotate3DLabel.h"
#include "installer/ui/cmp_TOpenFolderDialog.h"
#include "installer/setup/ordlg_SelectDestination.h"
#include "installer/setup/tests/support/SetupFixture.h"
#include "installer/ui/dlgcmp_TBaseContainer.h"
#include "installer/ui/tests/support/WidgetImage.h"
#include "testsupport/TestFiles.h"

using namespace ostra;
using namespace ostra::test;

namespace {

constexpr int HKLM = 4;

std::vector<std::string> LogFrom(int first) {
    std::vector<std::string> lines;
    for (int i = first; i < InstallLog().Count(); ++i) lines.push_back(InstallLog().Strings(i));
    return lines;
}

bool Logged(const std::string& line) { return InstallLog().IndexOf(line) >= 0; }

struct SetupFormScreenshot : SetupFixture {
    // Shows the wizard of the stage that the dialog code starts, its pages answered in turn and kept
    // as screenshots SetupPages.<name>.<page>.png.
    void RunWizard(int code, const std::string& name, std::vector<TPageAnswer> pageAnswers) {
        answers.push_back(Wizard(std::move(pageAnswers), name));
        SendDialogCode(form->Install1, form->Install1, code, nullptr);
    }
};

TEST_F(SetupFormScreenshot, ProjectAsTheStreamMakesIt) {
    TMainForm& main = Start();
    TInstall& install = *main.Install1;
    EXPECT_EQ(install.Information()->ProductName, "Ostra Database Engine");
    EXPECT_EQ(install.Information()->Version, "143");
    EXPECT_EQ(install.Information()->CompanyName, "Veltra Software");
    EXPECT_EQ(install.GetFullDestDir(), "C:\\Program Files\\Ostra");
    EXPECT_EQ(main.ProductLabelCaption(), "Ostra Database Engine");
    EXPECT_EQ(main.InstallRegistry->GetFullKey(), "\\Software\\Veltra Software\\Ostra");
    // "Ver" holds the version, "InstallPath" the main folder.
    ASSERT_EQ(main.InstallRegistry->Entries()->Count(), 2);
    EXPECT_EQ(main.InstallRegistry->Entries()->Items(0)->ExpandedText(), "143");
    EXPECT_EQ(main.InstallRegistry->Entries()->Items(1)->ExpandedText(), "C:\\Program Files\\Ostra");

    // Folders: only Delphi6 of the product folders holds files; Source is left out.
    struct Folder {
        const char* name;
        const char* path;
        bool files;
    };
    for (const Folder& f : std::initializer_list<Folder>{{"MainDir", "C:\\Program Files\\Ostra", true},
                                                         {"HelpDir", "C:\\Program Files\\Ostra\\Help", true},
                                                         {"UtilsDir", "C:\\Program Files\\Ostra\\Utils", true},
                                                         {"DemoDir", "C:\\Program Files\\Ostra\\Demo", true},
                                                         {"SysDir", "C:\\WINDOWS\\system32", true},
                                                         {"idMiscellaneous", "C:\\Program Files\\Ostra\\Uninstall", true},
                                                         {"Delphi6", "C:\\Program Files\\Ostra\\Delphi6", true},
                                                         {"Delphi3", "C:\\Program Files\\Ostra\\Delphi3", false},
                                                         {"Builder6", "C:\\Program Files\\Ostra\\Builder6", false},
                                                         {"SourceDir", "C:\\Program Files\\Ostra\\Source", false}}) {
        SCOPED_TRACE(f.name);
        TInstallDirectory* folder = main.Folder(f.name);
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->GetFullDestDir(), f.path);
        EXPECT_EQ(folder->FileCount() > 0, f.files);
    }
    EXPECT_FALSE(main.Folder("SourceDir")->Include());
    EXPECT_EQ(main.Folder("Delphi6Lib")->GetFullDestDir(), "C:\\Program Files\\Ostra\\Delphi6\\lib");

    // Files: identifiers unique, from 10 on (the uninstaller 0); the runtime package in the system
    // folder keeps a newer copy and counts its users.
    std::set<int> ids;
    TCustomInstallFile* package = nullptr;
    for (TCustomInstallFile* file : InstallFiles()) {
        EXPECT_TRUE(ids.insert(file->UniqueID()).second) << file->Name();
        if (file->Container() == main.Folder("SysDir")) package = file;
    }
    EXPECT_EQ(*ids.begin(), 0);
    EXPECT_EQ(*std::next(ids.begin()), 10);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->FileName(), "liborq14rd6.so");
    EXPECT_EQ(package->OverwriteMode(), owVersionDate);
    EXPECT_TRUE(package->UpdateDLLCounter());

    EXPECT_EQ(LogFrom(0).front(), "Commencing Installation - Ostra Database Engine");
    EXPECT_TRUE(Logged("Finished finding products"));

    // The main window: the backdrop with the product's name, which is also its title (not shown,
    // so nothing starts).
    TMainWindow window(main);
    EXPECT_EQ(window.ProductLabel->Caption(), "Ostra Database Engine");
    EXPECT_EQ(window.windowTitle(), "Ostra Database Engine");
    RenderWidget(window).save(QString::fromStdString(ScreenshotFolder() + "/SetupPages.MainWindow.png"));
}

TEST_F(SetupFormScreenshot, AnEarlierInstallationsFolderWins) {
    WriteRegistryString(HKLM, "\\Software\\Veltra Software\\Ostra", "InstallPath", "D:\\Apps\\Ostra");
    TMainForm& main = Start();
    main.Install1AfterInitialized(nullptr);
    EXPECT_EQ(main.Install1->DestDirType(), nullptr);
    EXPECT_EQ(main.Install1->GetFullDestDir(), "D:\\Apps\\Ostra");
    // The log stays in the temporary folder until the installation is complete.
    EXPECT_EQ(InstallLogFolder(), GetTempFolder());
    EXPECT_TRUE(Logged("Install1AfterInitialized. Moving Dir to: D:\\Apps\\Ostra"));
    EXPECT_EQ(InstallLog().Strings(InstallLog().Count() - 1), "Install1AfterInitialized");
}

// Delphi 6 and 7 on the machine, Delphi 6 the only product folder with files: Welcome, licence,
// destination and confirmation; the version page skips itself and chooses Delphi 6.
TEST_F(SetupFormScreenshot, WizardSkipsTheVersionPageForTheOneProductPresent) {
    machine.SeedEnvironment(piDelphi6, "C:\\Borland\\Delphi6");
    machine.SeedEnvironment(piDelphi7, "C:\\Borland\\Delphi7");
    TMainForm& main = Start();
    RunWizard(dcBeforeInstallWizard, "Skipped",
              {[](TBaseInstallForm& page) {
                   auto& welcome = dynamic_cast<TWelcomeForm&>(page);
                   EXPECT_EQ(welcome.lblIntro->text().toStdString(),
                             "This program will install a copy of the Ostra evaluation version for Delphi 6 onto "
                             "your computer.");
                   EXPECT_TRUE(welcome.BackBtn->isHidden());
                   Next(page);
               },
               Next,
               [](TBaseInstallForm& page) {
                   auto& destination = dynamic_cast<TSelectDestinationForm&>(page);
                   EXPECT_EQ(destination.edDestDir->text().toStdString(), "C:\\Program Files\\Ostra");
                   EXPECT_FALSE(destination.BackBtn->isHidden());
                   Next(page);
               },
               [&](TBaseInstallForm& page) {
                   EXPECT_EQ(dynamic_cast<TConfirmInstall&>(page).Memo1->toPlainText().toStdString(),
                             " \nOstra Database Engine V143\nDemonstration version\n \nProduct Versions to install:\n"
                             "     Delphi 6\n \nInstallation directory:\nC:\\Program Files\\Ostra");
                   Next(page);
               }});
    EXPECT_EQ(shown, (std::vector<std::string>{"WelcomeForm", "LicenseForm", "SelectDestinationForm", "ConfirmInstall"}));
    EXPECT_TRUE(main.ProductFolders[piDelphi6]->Include());
    for (int other : {piDelphi3, piDelphi4, piDelphi5, piBuilder6, piDelphi7})
        EXPECT_FALSE(main.ProductFolders[other]->Include()) << other;
    for (int index = 0; index < ProductCount; ++index) EXPECT_TRUE(main.ProductChoice(index));
    // The rule was asked many times; its answer was logged once, and the log was written.
    int skipLines = 0;
    for (const std::string& line : LogFrom(0)) skipLines += line == "Delphi Ver Dlg skip - True" ? 1 : 0;
    EXPECT_EQ(skipLines, 1);
    EXPECT_TRUE(Logged("Installation Settings"));
    EXPECT_TRUE(Logged("     Delphi 6"));
}

// No Delphi on the machine: the version page shows with every box disabled; Next warns and stays.
TEST_F(SetupFormScreenshot, WithoutDelphiTheVersionPageWarnsAndStays) {
    Start();
    EXPECT_THROW(RunWizard(dcBeforeInstallWizard, "NoDelphi",
                           {Next, Next,
                            [&](TBaseInstallForm& page) {
                                auto& version = dynamic_cast<TBeforeInstallDialog1&>(page);
                                for (QCheckBox* box : version.Boxes()) {
                                    EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
                                    EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
                                }
                                Next(page);
                                EXPECT_EQ(version.FormContainer()->CurrentPage(), &page);
                                page.AbortWizard();
                            }}),
                 EAIUserAbort);
    EXPECT_EQ(shown, (std::vector<std::string>{"WelcomeForm", "LicenseForm", "BeforeInstallDialog1"}));
    ASSERT_EQ(services.Messages().size(), 1u);
    EXPECT_EQ(services.Messages()[0].Msg, TBeforeInstallDialog1::NoProductWarning);
    EXPECT_TRUE(Logged("Delphi Ver Dlg skip - False"));
}

// Two product folders with files always show the page: nothing chosen warns, Delphi 7 alone is
// chosen alone.
TEST_F(SetupFormScreenshot, TwoSupportedProductsAreChosenOnThePage) {
    machine.SeedEnvironment(piDelphi6, "C:\\Borland\\Delphi6");
    machine.SeedEnvironment(piDelphi7, "C:\\Borland\\Delphi7");
    TMainForm& main = Start();
    auto* file = CreateComponent<TInstallFile>(&main);
    file->SetFileName("dclorq14d7.bpl");
    file->SetContainer(main.ProductFolders[piDelphi7]);
    auto page = std::make_unique<TBeforeInstallDialog1>();
    EXPECT_FALSE(page->SkipPage());
    EXPECT_TRUE(page->D6CB->isEnabled() && page->D6CB->isChecked());
    EXPECT_TRUE(page->D7CB->isEnabled() && page->D7CB->isChecked());
    EXPECT_FALSE(page->D5CB->isEnabled());
    page->D6CB->setChecked(false);
    page->D7CB->setChecked(false);
    page->GoNext();
    ASSERT_EQ(services.Messages().size(), 1u);
    EXPECT_EQ(services.Messages()[0].Msg, TBeforeInstallDialog1::NoChoiceWarning);
    page->D7CB->setChecked(true);
    page->GoNext();
    EXPECT_EQ(services.Messages().size(), 1u);
    EXPECT_TRUE(main.ProductChoice(piDelphi7));
    EXPECT_FALSE(main.ProductChoice(piDelphi6));
    EXPECT_TRUE(main.ProductFolders[piDelphi7]->Include());
    EXPECT_FALSE(main.ProductFolders[piDelphi6]->Include());
    EXPECT_TRUE(Logged("GetComponentInstallationCount 2") || Logged("CheckComponentSupportVersion Delphi 7: True"));
}

// The skip rule needs no log file: one it cannot write costs nothing.
TEST_F(SetupFormScreenshot, SkipRuleStandsAnUnwritableLog) {
    machine.SeedEnvironment(piDelphi6, "C:\\Borland\\Delphi6");
    TMainForm& main = Start();
    ASSERT_TRUE(WinForceDirectories("C:\\Logs\\instlog.txt"));
    InstallLogFolder() = "C:\\Logs";
    bool skipped = false;
    EXPECT_NO_THROW(skipped = main.VersionPageSkipped());
    EXPECT_TRUE(skipped);
    EXPECT_TRUE(Logged("Delphi Ver Dlg skip - True"));
}

TEST_F(SetupFormScreenshot, TypingAndBrowsingChooseTheDestination) {
    TMainForm& main = Start();
    auto page = std::make_unique<TSelectDestinationForm>();
    page->BeforeShow();
    EXPECT_EQ(page->edDestDir->text().toStdString(), "C:\\Program Files\\Ostra");
    // Typing makes the text the destination, without a specifier, at the first keystroke.
    page->edDestDir->setFocus();
    page->edDestDir->end(false);
    page->edDestDir->insert("X");
    EXPECT_EQ(main.Install1->DestDirType(), nullptr);
    EXPECT_EQ(main.Install1->DestDir(), "C:\\Program Files\\OstraX");
    page->edDestDir->setText("C:\\Apps\\Ostra");
    TStringList memo;
    main.FillConfirmMemo(memo);
    EXPECT_EQ(memo.Strings(memo.Count() - 1), "C:\\Apps\\Ostra");

    // Browse opens where the destination is (made for it and removed again, with the folder made
    // on its way) and keeps its last part. The browser offers the machine's drive.
    answers.push_back([](QDialog& browser) {
        EXPECT_TRUE(WinDirectoryExists("C:\\Apps\\Ostra"));
        browser.resize(360, 420);
        RenderWidget(browser).save(QString::fromStdString(ScreenshotFolder() + "/SetupPages.Browse.FolderBrowser.png"));
        auto* tree = Child<QTreeView>(&browser, "FolderTree");
        EXPECT_EQ(tree->model()->rowCount(), 1);
        EXPECT_EQ(tree->currentIndex().data(TOpenFolderDialog::PathRole).toString().toStdString(), "C:\\Apps\\Ostra");
        auto* edit = Child<QLineEdit>(&browser, "PathEdit");
        EXPECT_EQ(edit->text().toStdString(), "C:\\Apps\\Ostra");
        edit->clear();
        edit->insert("C:\\Tools\\");
        Click(&browser, "OkBtn");
    });
    page->BrowseBtnClick();
    EXPECT_EQ(main.Install1->DestDir(), "C:\\Tools\\Ostra");
    EXPECT_EQ(page->edDestDir->text().toStdString(), "C:\\Tools\\Ostra");
    EXPECT_FALSE(WinDirectoryExists("C:\\Apps"));

    // An empty destination opens the browser on Program Files, and Cancel changes nothing.
    page->edDestDir->clear();
    answers.push_back([](QDialog& browser) {
        EXPECT_EQ(Child<QLineEdit>(&browser, "PathEdit")->text().toStdString(), "C:\\Program Files");
        browser.reject();
    });
    page->BrowseBtnClick();
    EXPECT_EQ(main.Install1->DestDir(), "");
    EXPECT_TRUE(services.Exceptions().empty());
}

// Next on the destination page stays there, with a warning, for a folder outside the machine or
// with a character the code page cannot hold; a good folder goes on.
TEST_F(SetupFormScreenshot, TheDestinationPageRefusesFoldersNoInstallationCanTake) {
    machine.SeedEnvironment(piDelphi6, "C:\\Borland\\Delphi6");  // the version page skips itself
    Start();
    auto type = [](const QString& folder) {
        return [folder](TBaseInstallForm& page) {
            auto& destination = dynamic_cast<TSelectDestinationForm&>(page);
            destination.edDestDir->selectAll();
            destination.edDestDir->insert(folder);
            Click(&page, "ProceedBtn");
        };
    };
    EXPECT_THROW(RunWizard(dcBeforeInstallWizard, "RefusedDestination",
                           {Next, Next, type("Z:\\home\\Ostra"), type(QString::fromUtf8("C:\\\xD0\x96")),
                            type("C:\\Apps\\Ostra"), Press("CancelBtn")}),
                 EAIUserAbort);
    EXPECT_EQ(shown, (std::vector<std::string>{"WelcomeForm", "LicenseForm", "SelectDestinationForm",
                                               "SelectDestinationForm", "SelectDestinationForm", "ConfirmInstall"}));
    ASSERT_EQ(services.Messages().size(), 2u);
    EXPECT_EQ(services.Messages()[0].Msg,
              "Z:\\home\\Ostra is not a full path on a drive of this computer, such as C:\\Program Files\\Product.");
    EXPECT_EQ(services.Messages()[1].Msg, TOpenFolderDialog::CodePageMessage);
    EXPECT_EQ(form->Install1->GetFullDestDir(), "C:\\Apps\\Ostra");
    EXPECT_FALSE(WinDirectoryExists("C:\\Apps"));  // checked, not made
}

// Names Windows refuses stay on the destination page with a warning each: device names in any
// component, in any case, with or without an extension; a folder name ending in a dot or a blank;
// a folder so long that the project's longest file path below it would reach 260 characters (one
// character shorter goes on). The warnings are kept as screenshots.
TEST_F(SetupFormScreenshot, TheDestinationPageRefusesNamesWindowsRefuses) {
    machine.SeedEnvironment(piDelphi6, "C:\\Borland\\Delphi6");
    Start();
    // The longest path of the project's files below a destination, after its backslash.
    form->Install1->SetDestDirType(nullptr);
    form->Install1->SetDestDir("C:\\P");
    size_t longest = 0;
    for (TCustomInstallFile* file : InstallFiles())
        if (file->FullDestPath().rfind("C:\\P\\", 0) == 0) longest = std::max(longest, file->FullDestPath().size() - 5);
    ASSERT_GT(longest, 40u);
    // A folder of the given length: C:\ and names of 100 characters at most.
    auto folderOf = [](size_t length) {
        std::string folder = "C:";
        while (folder.size() < length) folder += "\\" + std::string(std::min<size_t>(100, length - folder.size() - 1), 'a');
        return folder;
    };
    const std::string tooLong = folderOf(259 - longest), fits = folderOf(258 - longest);
    const std::string device = " is no valid folder: Windows keeps the name ";
    const std::string dotOrBlank = " is no valid folder: a folder name cannot end in a dot or a blank.";
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"C:\\CON\\Ostra", "C:\\CON\\Ostra" + device + "CON for a device."},
        {"C:\\Program Files\\NUL", "C:\\Program Files\\NUL" + device + "NUL for a device."},
        {"C:\\Program Files\\lpt1.txt", "C:\\Program Files\\lpt1.txt" + device + "lpt1.txt for a device."},
        {"C:\\Program Files\\aux .log\\Ostra", "C:\\Program Files\\aux .log\\Ostra" + device + "aux .log for a device."},
        {"C:\\Apps\\Com9\\Ostra", "C:\\Apps\\Com9\\Ostra" + device + "Com9 for a device."},
        {"C:\\Program Files\\Ostra.", "C:\\Program Files\\Ostra." + dotOrBlank},
        {"C:\\Program Files\\Ostra \\Data", "C:\\Program Files\\Ostra \\Data" + dotOrBlank},
        {tooLong, "The folder is too long: the installation would make paths of 260 characters there, "
                  "and Windows allows at most 259. Please choose a shorter folder."},
    };
    auto type = [](const std::string& folder) {
        return [folder](TBaseInstallForm& page) {
            auto& destination = dynamic_cast<TSelectDestinationForm&>(page);
            destination.edDestDir->selectAll();
            destination.edDestDir->insert(QString::fromStdString(folder));
            Click(&page, "ProceedBtn");
        };
    };
    std::vector<TPageAnswer> pages = {Next, Next};
    for (const auto& name : refused) pages.push_back(type(name.first));
    pages.push_back(type(fits));
    pages.push_back(Press("CancelBtn"));
    EXPECT_THROW(RunWizard(dcBeforeInstallWizard, "RefusedWindowsNames", pages), EAIUserAbort);
    ASSERT_EQ(services.Messages().size(), refused.size());
    for (size_t i = 0; i < refused.size(); ++i) EXPECT_EQ(services.Messages()[i].Msg, refused[i].second) << i;
    EXPECT_EQ(form->Install1->GetFullDestDir(), fits);
    MessageScreenshot(refused[2].second, mtWarning, "SetupPages.RefusedWindowsNames.DeviceName");
    MessageScreenshot(refused[5].second, mtWarning, "SetupPages.RefusedWindowsNames.TrailingDot");
    MessageScreenshot(refused.back().second, mtWarning, "SetupPages.RefusedWindowsNames.TooLong");
}

// Cancel on the release notes after a complete installation only closes the pages: the
// installation stands (no bad-install page, nothing raised).
TEST_F(SetupFormScreenshot, CancelOnTheReleaseNotesIsNoFailure) {
    Start();
    answers.push_back(Wizard({Press("CancelBtn")}));
    EXPECT_NO_THROW(form->Install1->NotifyGoodInstall());
    EXPECT_EQ(shown, std::vector<std::string>{"ReadmeForm"});
    EXPECT_TRUE(services.Exceptions().empty());
}

// After a good installation: the release notes, then Installation complete with Finish; the
// chosen environments get the engine, the others keep their keys.
TEST_F(SetupFormScreenshot, GoodInstallRegistersTheChosenEnvironments) {
    machine.SeedEnvironment(piDelphi6, "C:\\Borland\\Delphi6");
    machine.SeedEnvironment(piDelphi7, "C:\\Borland\\Delphi7");
    const std::string delphi7Before = TestMachine::RegistryText(2, "\\SOFTWARE\\Borland\\Delphi\\7.0");
    TMainForm& main = Start();
    ASSERT_TRUE(main.VersionPageSkipped());
    RunWizard(dcGoodInstallWizard, "GoodInstall", {Next, [](TBaseInstallForm& page) {
                                                       EXPECT_TRUE(Child<QWidget>(&page, "ProceedBtn")->isHidden());
                                                       EXPECT_FALSE(Child<QWidget>(&page, "FinishBtn")->isHidden());
                                                       Click(&page, "FinishBtn");
                                                   }});
    EXPECT_EQ(shown, (std::vector<std::string>{"ReadmeForm", "AfterGoodInstallDlg"}));
    const int first = InstallLog().Count();
    main.Install1BeforeNotifyGoodInstall(nullptr);
    EXPECT_EQ(machine.RegistrationText(piDelphi6), machine.ExpectedRegistration(piDelphi6, "C:\\Program Files\\Ostra"));
    EXPECT_EQ(TestMachine::RegistryText(2, "\\SOFTWARE\\Borland\\Delphi\\7.0"), delphi7Before);
    EXPECT_EQ(ReadAll(WinToNative("C:\\Borland\\Delphi6\\Help\\delphi6.ohl")), SetupMachine::HelpIndexText + ":Link ostra.html\r\n");
    const std::vector<std::string> log = LogFrom(first);
    const std::vector<std::string> expectedStart{"Installing product. Pre: Delphi 3", "Installing product. Post: Delphi 3",
                                                 "Installing product. Pre: Delphi 4", "Installing product. Post: Delphi 4",
                                                 "Installing product. Product - Delphi 6 Starting",
                                                 "Install into palette. Product - Delphi 6. Found Reg Key"};
    ASSERT_GE(log.size(), expectedStart.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + expectedStart.size()), expectedStart);
    EXPECT_TRUE(Logged("Installing product. Product - Delphi 6 Done"));
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
              (std::vector<std::string>{"Installing product. Pre: Delphi 7", "Installing product. Post: Delphi 7",
                                        "Installing product. Pre: Builder 6", "Installing product. Post: Builder 6"}));
}

TEST_F(SetupFormScreenshot, NothingChosenWritesOnlyTheBracketLines) {
    machine.SeedEnvironment(piDelphi6, "C:\\Borland\\Delphi6");
    const std::string before = TestMachine::RegistryText(2, "\\SOFTWARE\\Borland");
    TMainForm& main = Start();
    const int first = InstallLog().Count();
    main.Install1BeforeNotifyGoodInstall(nullptr);
    EXPECT_EQ(TestMachine::RegistryText(2, "\\SOFTWARE\\Borland"), before);
    EXPECT_EQ(LogFrom(first), (std::vector<std::string>{
                                  "Installing product. Pre: Delphi 3", "Installing product. Post: Delphi 3",
                                  "Installing product. Pre: Delphi 4", "Installing product. Post: Delphi 4",
                                  "Installing product. Pre: Delphi 7", "Installing product. Post: Delphi 7",
                                  "Installing product. Pre: Builder 6", "Installing product. Post: Builder 6"}));
}

}  // namespace
