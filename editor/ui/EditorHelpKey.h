// EditorHelpKey: the help key of the editor's windows. F1 opens the help page of the window it is
// pressed in, as editor/core/EditorProgram.h's HelpTopicOf gives it: the innermost window or child
// window around the focus that has a page of its own (a dialog, a table data window inside the
// main window, the main window), else the application's help file. A missing page is reported
// through the exception report.
#pragma once

class QObject;

namespace ostra {

// Makes F1 the help key of the whole program for as long as Owner lives.
void InstallHelpKey(QObject* Owner);

}  // namespace ostra
