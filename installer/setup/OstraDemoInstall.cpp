// OstraDemoInstall: the setup program of the Ostra Database Engine. The loading program starts it
// with "-s" (the setup's folder) and, for a self-extracting setup, "-e" and "-c"; "-b" builds the
// distribution from "BUILD.INF" beside the program, "-r" completes an installation after a
// restart. The whole install project is the main form's stream (frmMain.h); the install component
// runs the installation when the main window is first shown.
//
// Exit code: 0 after a good installation (or build, or completion run), 1 after one that failed or
// was cancelled, and 1 when the project cannot even start (a wrong command line: said first).
#include <QCoreApplication>

#include "host/Forms.h"
#include "host/UIServices.h"
#include "host/ui/Application.h"
#include "installer/setup/DemoPage.h"
#include "installer/setup/frmMain.h"
#include "installer/setup/frmMainWindow.h"
#include "installer/ui/InstallDialogUnits.h"

int main(int argc, char** argv) {
    ostra::TApplication application(argc, argv);
    ostra::InitializeInstallDialogUnits();
    ostra::RegisterSetupPages();
    int result = 0;
    try {
        ostra::TMainForm form;
        // A build, a floppy transfer or a completion run has done its work while the form loaded.
        if (!ostra::ApplicationTerminateRequested()) {
            ostra::TMainWindow window(form);
            // The backdrop fills the screen behind the wizard unless the project says otherwise.
            if (form.Install1->AutoMaximizeWindow())
                window.showMaximized();
            else
                window.show();
            result = application.Run();
        }
        if (form.Install1->ExitCode() != 0) result = form.Install1->ExitCode();
    } catch (const std::exception&) {
        ostra::ApplicationHandleException(nullptr);
        result = 1;
    }
    ostra::UnregisterSetupPages();
    ostra::FinalizeInstallDialogUnits();
    return result;
}
