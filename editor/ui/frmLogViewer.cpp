// The log viewer.
#include "editor/ui/frmLogViewer.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "host/ui/FormHelpers.h"
#include "host/ui/QtText.h"

namespace ostra {

TLogViewerForm::TLogViewerForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("LogViewerForm");
    setWindowTitle("LogViewerForm");
    resize(640, 420);
    pmLog = LogPane("pmLog");
    QPalette palette = pmLog->palette();
    palette.setColor(QPalette::Text, QColor(128, 0, 0));
    pmLog->setPalette(palette);
    BitBtn1 = new QPushButton("&Close");
    BitBtn1->setObjectName("BitBtn1");
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pmLog, 1);
    layout->addLayout(ButtonRow({BitBtn1}));
}

void TLogViewerForm::AddLines(const std::vector<std::string>& Lines) {
    for (const std::string& line : Lines) pmLog->appendPlainText(ToQString(line));
}

}  // namespace ostra
