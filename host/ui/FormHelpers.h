// Small helpers for building forms in code: a control gets its component name as its object
// name, so that tests and scripts find it (findChild, "click <name>"); a dialog's buttons sit in
// a row at the right.
#pragma once
#include <initializer_list>

class QHBoxLayout;
class QPlainTextEdit;
class QWidget;

namespace ostra {

// Gives Control the object name Name and returns it.
template <class Control>
Control* Named(Control* control, const char* name) {
    control->setObjectName(name);
    return control;
}

// A row with Buttons at its right end, in order.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> Buttons);

// A read-only text pane for a log named Name: lines are not wrapped, both scroll bars always show.
QPlainTextEdit* LogPane(const char* Name);

}  // namespace ostra
