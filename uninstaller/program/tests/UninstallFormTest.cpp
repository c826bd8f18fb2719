// The uninstaller's window on the offscreen platform: its caption and components, the window
// without a product or with a name that is no product's (only "&Close" works), a removal that ticks
// every step and terminates, and a removal that fails part-way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "host/UIServices.h"
#include "host/ui/tests/support/OffscreenApp.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/routines_Registry.h"
#include "installer/library/routines_UninstallRecord.h"
#include "installer/library/tests/support/TestMachine.h"
#include "platform/Registry.h"
#include "testsupport/TestFiles.h"
#include "uninstaller/program/UninstallForm.h"
#include "uninstaller/tests/support/UninstallFixture.h"

using namespace ostra;
using namespace ostra::test;

namespace {

// Given to the form as its own path; the removal tests create this file first and expect it gone
// afterwards.
const std::string Program = "C:\\Program Files\\Ostra\\uninstall.exe";

// One entry per step from rsAliases to rsRegistry, true when that step's box is shown.
std::vector<bool> Visible(const TForm1& form) {
    std::vector<bool> out;
    for (int step = rsAliases; step <= rsRegistry; ++step) out.push_back(!form.StepBox(TRemovalStep(step))->isHidden());
    return out;
}

// One entry per step in the same order, true when that step's box is ticked.
std::vector<bool> Ticked(const TForm1& form) {
    std::vector<bool> out;
    for (int step = rsAliases; step <= rsRegistry; ++step) out.push_back(form.StepBox(TRemovalStep(step))->isChecked());
    return out;
}

}  // namespace

// Only DisplayName is written under the record. The three parameters are joined with blanks into
// the product name, which gives the title "Remove Ostra Database Engine".
TEST(UninstallForm, TheCaptionNamesTheProductAndTheStepsWaitHidden) {
    OffscreenApp();
    TestMachine machine;
    WriteRegistryString(LocalMachine, UninstallRecordKey("Ostra Database Engine"), "DisplayName", "Ostra Database Engine");
    TForm1 form({"Ostra", "Database", "Engine"}, Program);
    EXPECT_EQ(form.windowTitle(), "Remove Ostra Database Engine");
    EXPECT_EQ(form.Uninstaller()->RecordKey(), "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostra Database Engine");
    EXPECT_EQ(form.size(), QSize(469, 328));
    EXPECT_TRUE(form.StartBtn->isEnabled());
    EXPECT_EQ(form.StartBtn->text(), "&Start");
    EXPECT_EQ(form.findChild<QPushButton*>("CloseBtn"), form.CloseBtn);
    // Before Start all six boxes are hidden and disabled.
    EXPECT_EQ(Visible(form), std::vector<bool>(6, false));
    for (int step = rsAliases; step <= rsRegistry; ++step) EXPECT_FALSE(form.StepBox(TRemovalStep(step))->isEnabled());
    EXPECT_EQ(form.findChild<QLabel*>("Label2")->text(), "INI file entries");
    EXPECT_EQ(form.StepBox(rsActiveX)->geometry().topLeft(), QPoint(144, 102));
    EXPECT_TRUE(form.ProgressBar1->isHidden());
    EXPECT_TRUE(form.Label1->text().contains("<u>S</u>tart"));
}

// No parameters: the constructor reports one exception, Uninstaller() is null, so ExitCode is 1
// even before Start.
TEST(UninstallForm, WithoutAProductOnlyCloseWorks) {
    OffscreenApp();
    THeadlessUIServices ui;
    TUIServicesScope scope(ui);
    TForm1 form({}, Program);
    EXPECT_EQ(form.windowTitle(), "Uninstall program");
    EXPECT_FALSE(form.StartBtn->isEnabled());
    EXPECT_EQ(form.Uninstaller(), nullptr);
    EXPECT_EQ(form.ExitCode(), 1);
    ASSERT_EQ(ui.Exceptions().size(), 1u);
    EXPECT_EQ(ui.Exceptions()[0].Message, "Please remove this software from the Add/Remove Programs from the Control Panel");
    form.show();
    // A click on the disabled button emits nothing, so the removal never runs and Terminated stays
    // false.
    form.StartBtn->click();
    EXPECT_FALSE(form.Terminated());
    form.CloseBtn->click();
    EXPECT_FALSE(form.isVisible());
}

// A product name that would make another key the record (a registry path), or that has no record
// (a typo), is refused as a missing one is: only "&Close" works, the records stay, and the program
// ends with a non-zero code.
TEST(UninstallFormScreenshot, ARefusedProductNameLeavesOnlyClose) {
    OffscreenApp();
    TestMachine machine;
    WriteRegistryString(LocalMachine, UninstallRecordKey("Keep1"), "DisplayName", "Keep1");
    const std::string records = MachineKeyText("\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    // "Keep1\\.." would make another key the record, and "Keep" is a prefix of an existing record
    // without one of its own; both must be refused alike.
    for (const auto& [name, shot] : {std::pair<std::string, const char*>{"Keep1\\..", "ARefusedProductName"},
                                     {"Keep", "ANameWithoutARecord"}}) {
        // Fresh services and form for each name, so each refusal counts exactly one exception.
        THeadlessUIServices ui;
        TUIServicesScope scope(ui);
        TForm1 form({name}, Program);
        form.show();
        // Lets the shown window paint before grab takes the screenshot.
        QApplication::processEvents();
        EXPECT_TRUE(form.grab().save(QString::fromStdString(ScreenshotFolder() + "/UninstallForm." + shot + ".png")));
        EXPECT_EQ(form.windowTitle(), "Uninstall program");
        EXPECT_FALSE(form.StartBtn->isEnabled());
        ASSERT_EQ(ui.Exceptions().size(), 1u);
        EXPECT_EQ(ui.Exceptions()[0].Message, "\"" + name + "\" is not the name of an installed product");
        form.StartBtn->click();
        EXPECT_EQ(form.ExitCode(), 1);
    }
    // Neither refusal touched any record.
    EXPECT_EQ(MachineKeyText("\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"), records);
}

TEST(UninstallFormScreenshot, AfterTheRemovalEveryStepIsTicked) {
    OffscreenApp();
    TestMachine machine;
    const std::string record = UninstallRecordKey("Ostra Database Engine");
    ASSERT_TRUE(PutWinFile(Program, "program"));
    InstallFile(record, "C:\\Program Files\\Ostra\\readme.txt");
    // The folder noted in the record must be gone after Start.
    AddUninstallFolder(record, "C:\\Program Files\\Ostra");
    THeadlessUIServices ui;
    TUIServicesScope scope(ui);
    TForm1 form({"Ostra", "Database", "Engine"}, Program);
    form.show();
    form.StartBtn->click();
    // Lets the ticks paint before the screenshot.
    QApplication::processEvents();
    EXPECT_TRUE(form.grab().save(QString::fromStdString(ScreenshotFolder() + "/UninstallForm.AfterTheRemoval.png")));
    EXPECT_EQ(Ticked(form), std::vector<bool>(6, true));
    EXPECT_FALSE(WinDirectoryExists("C:\\Program Files\\Ostra"));
}

// Run is synchronous inside the click, so every check below sees the finished removal.
TEST(UninstallForm, StartRemovesTheProductAndTicksEveryStep) {
    OffscreenApp();
    TestMachine machine;
    const std::string record = UninstallRecordKey("Ostra");
    ASSERT_TRUE(PutWinFile(Program, "program"));
    InstallFile(record, "C:\\Program Files\\Ostra\\readme.txt");
    THeadlessUIServices ui;
    TUIServicesScope scope(ui);
    TForm1 form({"Ostra"}, Program);
    form.show();
    form.StartBtn->click();
    // Start stays disabled after a successful run.
    EXPECT_FALSE(form.StartBtn->isEnabled());
    EXPECT_EQ(Visible(form), std::vector<bool>(6, true));
    EXPECT_EQ(Ticked(form), std::vector<bool>(6, true));
    EXPECT_TRUE(form.ProgressBar1->isHidden());
    EXPECT_TRUE(form.Terminated());
    EXPECT_EQ(form.ExitCode(), 0);
    ASSERT_EQ(ui.Messages().size(), 1u);
    // The removal's one message names the product.
    EXPECT_EQ(ui.Messages()[0].Msg, "Ostra has finished removing itself");
    EXPECT_FALSE(WinFileExists("C:\\Program Files\\Ostra\\readme.txt"));
    // Unlike the end-to-end run, here the program file is gone at once and nothing is left for a
    // restart.
    EXPECT_FALSE(WinFileExists(Program));
    EXPECT_EQ(MachineKeyText(record), "");
}

TEST(UninstallForm, AFailedStepEndsTheRemovalThere) {
    OffscreenApp();
    TestMachine machine;
    const std::string record = UninstallRecordKey("Ostra");
    InstallFile(record, "C:\\WINDOWS\\system32\\shared.dll", 2);
    THeadlessUIServices ui;
    TUIServicesScope scope(ui);
    TForm1 form({"Ostra"}, Program);
    form.show();
    {
        // Only registry SetValue calls on a path containing "SharedDLLs" fail; every other
        // registry call succeeds. The shared count of 2 makes the files step write that key.
        platform::ScopedRegistryFaultHook hook([](platform::RegistryOp op, int, const std::string& path, const std::string&) -> long {
            return op == platform::RegistryOp::SetValue && path.find("SharedDLLs") != std::string::npos ? platform::regIoFailed
                                                                                                        : platform::regOk;
        });
        // The hook is scoped to the click alone.
        form.StartBtn->click();
    }
    ASSERT_EQ(ui.Exceptions().size(), 1u);
    // The reported message is the key whose write failed.
    EXPECT_EQ(ui.Exceptions()[0].Message, SharedDllsKey);
    // Aliases and ActiveX end ticked; Files was shown but never ticked, and the three later steps
    // never start.
    EXPECT_EQ(Visible(form), (std::vector<bool>{true, true, true, false, false, false}));
    EXPECT_EQ(Ticked(form), (std::vector<bool>{true, true, false, false, false, false}));
    EXPECT_TRUE(form.ProgressBar1->isHidden());
    EXPECT_FALSE(form.StartBtn->isEnabled());
    EXPECT_FALSE(form.Terminated());
    // FFailed stays true, so ExitCode is 1, no finish message is shown and the record is kept.
    EXPECT_EQ(form.ExitCode(), 1);
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_NE(MachineKeyText(record), "");
}
