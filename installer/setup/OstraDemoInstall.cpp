// OstraDemoInstall: the setup program of the Ostra Database Engine. The loading program starts it
// with "-s" (the setup's folder) and, for a self-extracting setup, "-e" and "-c"; "-b" builds the
// distribution from "BUILD.INF" beside the program, "-r" completes an installation after a
// restart. The whole install project is the main form's stream (frmMain.h); the install component
// runs the installation when the main window is first shown.
#include <QCoreApplication>

#include "host/Forms.h"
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
    {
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
    }
    ostra::UnregisterSetupPages();
    ostra::FinalizeInstallDialogUnits();
    return result;
}
