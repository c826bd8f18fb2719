// The one Qt application object of a memo test program, on the offscreen platform (no display
// needed). Fontconfig's process-long caches are left out of the leak report by the GUI services'
// suppressions, which every program linking the memo gets (host/ui/leaks).
#pragma once

class QApplication;

namespace ostra::test {

// Creates the application on the offscreen platform at the first call; the same object after.
QApplication& OffscreenApp();

}  // namespace ostra::test
