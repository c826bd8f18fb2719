// What the setup program's window tests share: a machine with development environments, headless
// user-interface services that record every box, the answers to modal runs, the setup's page
// units started, and the main form once a test starts it. A wizard is answered page by page; the
// pages shown are noted, and with a name each is kept as a screenshot.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/UIServices.h"
#include "installer/setup/frmMain.h"
#include "installer/setup/tests/support/SetupMachine.h"
#include "installer/ui/dlgcmp_TBaseContainer.h"
#include "installer/ui/tests/support/DialogFixture.h"

namespace ostra::test {

using TPageAnswer = std::function<void(TBaseInstallForm& Page)>;

// Clicks the page's Next button.
void Next(TBaseInstallForm& page);
// Clicks the named button after looking at the page.
TPageAnswer Press(const std::string& button, TPageAnswer inspect = {});

struct SetupFixture : ::testing::Test, ModalAnswers {
    SetupFixture();
    ~SetupFixture() override;

    // The main form, made now (the project loads and the install component chooses its mode).
    TMainForm& Start();
    // The answer to the next modal run, a wizard: each page in front gets the next page answer;
    // with a screenshot name the page is saved as SetupPages.<name>.<page>.png first.
    std::function<void(QDialog&)> Wizard(std::vector<TPageAnswer> pageAnswers, const std::string& screenshot = "");
    // Shows the text as the Qt message box the program would show, keeps it as the screenshot
    // <name>.png, and closes it with OK.
    void MessageScreenshot(const std::string& text, TMsgDlgType type, const std::string& name);

    SetupMachine machine;
    THeadlessUIServices services;
    std::unique_ptr<TMainForm> form;
    // The object names of the pages shown, in order.
    std::vector<std::string> shown;

private:
    TUIServicesScope FServicesScope{services};
    std::function<void()> FOldTerminate;
};

}  // namespace ostra::test
