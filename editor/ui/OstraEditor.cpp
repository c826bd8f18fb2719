// OstraEditor: the database editor program. It reads no command-line arguments: it starts the
// application, installs the engine's login dialog for encrypted and secured databases, and shows
// the main window, over which the start dialog comes once the window is up.
#include "editor/ui/MainEditorUnit.h"
#include "engine/ui/orqPasswordDialog.h"
#include "host/ui/Application.h"

int main(int argc, char** argv) {
    ostra::TApplication application(argc, argv);
    ostra::InstallOrqLoginDialog();
    int result = 0;
    {
        ostra::TMainEditorForm form;
        form.show();
        result = application.Run();
        // The settings are written when the window closes; a loop ended otherwise writes them here.
        form.SaveSettings();
    }
    return result;
}
