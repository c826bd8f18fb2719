// frmBrowserWnd: TWebBrowserForm, the print preview ("Ostra Print Preview"): the page the print
// pipeline made, shown in a text browser under a top panel with the "Print" button, which prints
// it through the print dialog.
#pragma once
#include <QDialog>
#include <string>

class QPrinter;
class QPushButton;
class QTextBrowser;

namespace ostra {

class TWebBrowserForm : public QDialog {
public:
    explicit TWebBrowserForm(QWidget* Parent = nullptr);

    QPushButton* BitBtn1;
    QTextBrowser* WebBrowser1;

    // Shows the page HtmlFile (read at once: the file may be deleted afterwards).
    void Navigate(const std::string& HtmlFile);
    // Print: the print dialog; the page printed on the printer chosen there, nothing when cancelled.
    void BitBtn1Click();
    // Prints the page on Printer (set up by the caller: a printer or a PDF file).
    void PrintPage(QPrinter& Printer) const;
};

}  // namespace ostra
