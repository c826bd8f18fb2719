// The print preview (see the header).
#include "editor/ui/frmBrowserWnd.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "host/Exceptions.h"
#include "host/ui/Application.h"
#include "host/ui/FormHelpers.h"
#include "host/ui/ModalRun.h"
#include "host/ui/QtText.h"

namespace ostra {

TWebBrowserForm::TWebBrowserForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("WebBrowserForm");
    setWindowTitle("Ostra Print Preview");
    resize(696, 480);
    auto* top = Named(new QWidget, "Panel1");
    top->setFixedHeight(41);
    BitBtn1 = Named(new QPushButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView), "Print"), "BitBtn1");
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(6, 4, 6, 4);
    row->addWidget(BitBtn1);
    row->addStretch(1);
    WebBrowser1 = Named(new QTextBrowser, "WebBrowser1");
    WebBrowser1->setOpenLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addWidget(WebBrowser1, 1);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { CallHandled([this] { BitBtn1Click(); }); });
}

void TWebBrowserForm::Navigate(const std::string& HtmlFile) {
    QFile file(QString::fromLocal8Bit(HtmlFile.c_str()));
    if (!file.open(QIODevice::ReadOnly)) throw Exception("Cannot open the page \"" + HtmlFile + "\"");
    WebBrowser1->setHtml(QString::fromUtf8(file.readAll()));
}

void TWebBrowserForm::BitBtn1Click() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (RunModal(dialog) != QDialog::Accepted) return;
    PrintPage(printer);
}

void TWebBrowserForm::PrintPage(QPrinter& Printer) const { WebBrowser1->document()->print(&Printer); }

}  // namespace ostra
