// The log viewer.
#include "editor/ui/frmLogViewer.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "host/StringList.h"
#include "host/ui/FormHelpers.h"
#include "host/ui/QtText.h"

namespace ostra {

TLogViewerForm::TLogViewerForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("LogViewerForm");
    setWindowTitle("LogViewerForm");
    resize(640, 420);
    pmLog = LogPane("pmLog");
    QPalette palette = pmLog->palette();
    // The log text is drawn in maroon.
    palette.setColor(QPalette::Text, QColor(128, 0, 0));
    pmLog->setPalette(palette);
    BitBtn1 = new QPushButton("&Close");
    BitBtn1->setObjectName("BitBtn1");
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pmLog, 1);
    layout->addLayout(ButtonRow({BitBtn1}));
}

void TLogViewerForm::AddLines(const TStrings& Lines) {
    if (Lines.Count() == 0) return;
    const int first = Lines.Count() > MaxLines ? Lines.Count() - MaxLines : 0;
    std::string text = first > 0 ? "(Earlier lines of the log are not shown.)\n" : "";
    for (int i = first; i < Lines.Count(); ++i) {
        text += Lines.Strings(i);
        // No newline is added after the last line, because appendPlainText starts a paragraph of
        // its own.
        if (i + 1 < Lines.Count()) text += '\n';
    }
    // One append lays the text out once; an append per line lays it out once per line.
    pmLog->appendPlainText(ToQString(text));
}

}  // namespace ostra
