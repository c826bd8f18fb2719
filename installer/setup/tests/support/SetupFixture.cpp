// What the setup program's window tests share (see the header).
#include "installer/setup/tests/support/SetupFixture.h"

#include <QApplication>
#include <QMessageBox>

#include "host/Forms.h"
#include "host/ui/QtUIServices.h"
#include "installer/library/WinFileSystem.h"
#include "host/ui/tests/support/OffscreenApp.h"
#include "installer/setup/DemoPage.h"
#include "installer/setup/VCLInstall.h"
#include "installer/ui/InstallDialogUnits.h"
#include "installer/ui/tests/support/WidgetImage.h"
#include "testsupport/TestFiles.h"

namespace ostra::test {

void Next(TBaseInstallForm& page) { Click(&page, "ProceedBtn"); }

TPageAnswer Press(const std::string& button, TPageAnswer inspect) {
    // button and inspect are captured by value, so the answer outlives the call. inspect sees the
    // page before the click moves on.
    return [button, inspect](TBaseInstallForm& page) {
        if (inspect) inspect(page);
        Click(&page, button.c_str());
    };
}

SetupFixture::SetupFixture() {
    EnsureTestApplication();
    InitializeInstallDialogUnits();
    RegisterSetupPages();
    ResetInstallLog();
    // Installs a procedure that does nothing and keeps the previous one for the destructor to
    // restore.
    FOldTerminate = SetApplicationTerminateProc([] {});
    SetApplicationParameters({});
    // Puts a file at C:\Dev\OstraDemoInstall.exe and names it as the running program.
    PutWinFile("C:\\Dev\\OstraDemoInstall.exe", "the setup program");
    SetApplicationExeName(WinToNative("C:\\Dev\\OstraDemoInstall.exe"));
}

SetupFixture::~SetupFixture() {
    // The form goes first, while the application settings and registered pages it was built with
    // still hold.
    form.reset();
    SetApplicationExeName("");
    SetApplicationParameters({});
    SetApplicationTerminateProc(FOldTerminate);
    UnregisterSetupPages();
}

TMainForm& SetupFixture::Start() {
    // Replaces any form made earlier in the same test.
    form = std::make_unique<TMainForm>();
    return *form;
}

std::function<void(QDialog&)> SetupFixture::Wizard(std::vector<TPageAnswer> pageAnswers, const std::string& screenshot) {
    return [this, pageAnswers, screenshot](QDialog& dialog) {
        // A dialog that is not a TBaseFormContainer throws std::bad_cast here.
        auto& wizard = dynamic_cast<TBaseFormContainer&>(dialog);
        // A fixed size keeps the screenshots of each page alike.
        wizard.resize(478, 395);
        wizard.show();
        for (const TPageAnswer& answer : pageAnswers) {
            TBaseInstallForm* page = wizard.CurrentPage();
            // A failing ASSERT returns from this lambda only, so the remaining answers are never
            // given.
            ASSERT_NE(page, nullptr);
            // The name is recorded before the answer runs, and it also names the screenshot.
            shown.push_back(page->objectName().toStdString());
            if (!screenshot.empty())
                RenderWidget(wizard).save(QString::fromStdString(ScreenshotFolder() + "/SetupPages." + screenshot +
                                                                 "." + shown.back() + ".png"));
            answer(*page);
        }
    };
}

void SetupFixture::MessageScreenshot(const std::string& text, TMsgDlgType type, const std::string& name) {
    // For this call only, the Qt services replace the headless ones, so MessageDlg builds a real
    // box. The answer is queued before MessageDlg, so its modal run finds it.
    TQtUIServices qt;
    TUIServicesScope scope(qt);
    answers.push_back([name](QDialog& box) {
        box.show();
        box.adjustSize();
        // Lets the resized box lay out before it is rendered.
        QApplication::processEvents();
        RenderWidget(box).save(QString::fromStdString(ScreenshotFolder() + "/" + name + ".png"));
        box.accept();
    });
    MessageDlg(text, type, {mbOK});
}

}  // namespace ostra::test
