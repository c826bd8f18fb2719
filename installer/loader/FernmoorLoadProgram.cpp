// FernmoorLoadProgram: the loading program of a self-extracting setup. Started as "setup.exe" (a
// copy of this program with the archives and the trailer appended, installer/library/SelfExtract.h),
// it checks the trailer, unpacks the setup program and its extra files into a new folder of the
// machine's temporary folder, and starts the setup program there with "-s" (the folder of
// "setup.exe"), "-e" (its file name) and "-c" (remove the loader's folder at the end), followed by
// its own arguments. It waits for the setup program and ends with its exit code.
//
// A file without a valid trailer (a plain copy, a damaged download) is refused with exit code 1
// before anything is unpacked. The message goes to standard error and, for someone who started the
// setup from a file manager, into a window: whenever there is a screen that someone may see (a
// display, or the scripted user of OSTRA_UI_SCRIPT; never the unattended offscreen platform).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/AnsiCodec.h"
#include "host/Forms.h"
#include "host/UIServices.h"
#include "host/ui/Application.h"
#include "installer/library/SelfExtract.h"
#include "installer/library/WinFileSystem.h"
#include "installer/library/cmp_TProgramLauncher.h"

using namespace ostra;

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Shows the message in a window when someone may see it.
void ShowInWindow(int argc, char** argv, const std::string& text) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool unattended = platform && (std::string(platform) == "offscreen" || std::string(platform) == "minimal");
    const bool screen = Set("OSTRA_UI_SCRIPT") || (!unattended && (Set("DISPLAY") || Set("WAYLAND_DISPLAY")));
    if (!screen) return;
    try {
        TApplication application(argc, argv);
        MessageDlg(text, mtError, {mbOK});
    } catch (const std::exception&) {
        // Standard error has it.
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string self = NativeToWin(ApplicationExeName());
        std::string folder;
        const std::string program = UnpackSelfExtractingSetup(self, folder);
        std::vector<std::string> arguments;
        for (int i = 1; i < argc; ++i) arguments.push_back(Utf8ToAnsi(argv[i]));
        TProgramLauncher launcher(nullptr);
        launcher.SetFileName(program);
        launcher.SetParameters(LoaderSetupParameters(self, arguments));
        int exitCode = 0;
        try {
            // The wait is bounded (about 49 days); a setup program still running then is left to run.
            return launcher.ExecuteAndWait(UINT32_MAX, exitCode) ? exitCode : 0;
        } catch (...) {
            // A setup program that cannot start leaves nothing behind.
            for (const std::string& entry : WinFolderEntries(folder)) WinDeleteFile(folder + "\\" + entry);
            WinRemoveDir(folder);
            throw;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        ShowInWindow(argc, argv, error.what());
        return 1;
    }
}
