// frmLogViewer: TLogViewerForm, the engine's trace log in a read-only text (pmLog: maroon, both
// scroll bars, no wrapping) with a close button (BitBtn1) below.
#pragma once
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace ostra {

class TStrings;

class TLogViewerForm : public QDialog {
public:
    // The most lines the viewer shows: the newest of a longer log, so that the log opens at once
    // whatever it holds (the engine's log keeps its own line limit, which may be switched off).
    static constexpr int MaxLines = 5000;

    explicit TLogViewerForm(QWidget* Parent = nullptr);
    // Appends the lines (Windows-1252) to the memo in one step: all of them up to MaxLines; of
    // more, a first line saying that earlier lines are not shown, then the last MaxLines.
    void AddLines(const TStrings& Lines);

    QPlainTextEdit* pmLog;
    QPushButton* BitBtn1;
};

}  // namespace ostra
