// frmLogViewer: TLogViewerForm, the engine's trace log in a read-only text (pmLog: maroon, both
// scroll bars, no wrapping) with a close button (BitBtn1) below.
#pragma once
#include <QDialog>
#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;

namespace ostra {

class TLogViewerForm : public QDialog {
public:
    explicit TLogViewerForm(QWidget* Parent = nullptr);
    // Appends the lines (Windows-1252) to the memo.
    void AddLines(const std::vector<std::string>& Lines);

    QPlainTextEdit* pmLog;
    QPushButton* BitBtn1;
};

}  // namespace ostra
