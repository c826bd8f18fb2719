// The one application object of a GUI test program, on Qt's offscreen platform, so that windows
// and message boxes are made and painted without a display.
#pragma once

class QApplication;

namespace ostra::test {

// Creates the application object at the first call (setting QT_QPA_PLATFORM to "offscreen" and
// the application name to "Ostra"); later calls return the same one.
QApplication& OffscreenApp();

// True when the tests are to run on the display (OSTRA_GUI_ON_DISPLAY=1 and a DISPLAY, as under
// the screenshot pass of tools/screenshots.sh) rather than offscreen.
bool OnDisplay();
// The application of window tests that keep screenshots: on the display when OnDisplay, else the
// offscreen one; made at the first call.
void EnsureTestApplication();

}  // namespace ostra::test
