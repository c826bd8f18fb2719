// The offscreen application object of GUI test programs.
#include "host/ui/tests/support/OffscreenApp.h"

#include <QApplication>
#include <cstdlib>

namespace ostra::test {

QApplication& OffscreenApp() {
    // Kept static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "OstraGuiTest";
    static char* argv[] = {name, nullptr};
    // Made only once, at the first call, and never deleted, so every test in the program shares
    // one application.
    static QApplication* app = [] {
        // Must be set before the application is built, since the platform plugin is chosen when
        // QApplication is constructed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* created = new QApplication(argc, argv);
        QCoreApplication::setApplicationName("Ostra");
        return created;
    }();
    return *app;
}

bool OnDisplay() {
    const char* wanted = std::getenv("OSTRA_GUI_ON_DISPLAY");
    const char* display = std::getenv("DISPLAY");
    return wanted && *wanted == '1' && display && *display;
}

void EnsureTestApplication() {
    // An application made earlier is kept as it is, whichever platform it runs on.
    if (QApplication::instance()) return;
    if (!OnDisplay()) {
        OffscreenApp();
        return;
    }
    static int argc = 1;
    static char name[] = "OstraGuiTest";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QCoreApplication::setApplicationName("Ostra");
}

}  // namespace ostra::test
