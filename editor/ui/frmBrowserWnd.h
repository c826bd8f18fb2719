// frmBrowserWnd: TWebBrowserForm, the print preview ("Ostra Print Preview"): the pages the print
// pipeline makes (editor/core/PrintPipeline.h), shown one at a time in a text browser under a top
// panel with the "Print" button, the page chooser and, while work runs, its progress and Cancel.
//
// The preview opens on the first page and makes the others a page per turn of the event loop, so
// it answers the user between any two pages: the page chooser grows as pages come, Print waits
// for the last one, and Cancel (or closing the window) ends the print run there. Print sends every
// page through the print dialog's printer as one job, a page of the preview after the other, with
// the same progress and a Cancel that stops the printing and keeps the preview.
#pragma once
#include <QDialog>
#include <string>

class QLabel;
class QPrinter;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTextBrowser;
class QTimer;
class QToolButton;

namespace ostra {

class TPrintPages;

class TWebBrowserForm : public QDialog {
public:
    explicit TWebBrowserForm(QWidget* Parent = nullptr);

    QPushButton* BitBtn1;
    QToolButton *btnPriorPage, *btnNextPage;
    QSpinBox* sePage;            // the page shown, from 1
    QLabel* lblPageCount;        // "of <pages>"
    QLabel* lblProgress;
    QProgressBar* ProgressBar1;
    QPushButton* btnCancel;
    QTextBrowser* WebBrowser1;

    // Shows the first page of Pages (which outlives the window) and makes the rest while the
    // window runs.
    void ShowPages(TPrintPages& Pages);
    // Shows page Index (0-based) of the pages made.
    void ShowPage(int Index);
    // The page shown (0-based).
    int CurrentPage() const;
    // True while the window makes pages: until the last one is made, the run is cancelled or
    // making one failed.
    bool Preparing() const;
    // Print: the print dialog; every page printed on the printer chosen there, nothing when
    // cancelled.
    void BitBtn1Click();
    // Prints every page on Printer (set up by the caller: a printer or a PDF file) as one job,
    // with progress; false when the user cancelled (the job is aborted, and a file printed to is
    // removed and the user told, SPrintToFileCancelled).
    bool PrintPages(QPrinter& Printer);
    // Cancel: stops the printing under way, else ends the print run (the window closes).
    void btnCancelClick();

    // While printing, closing the window cancels the printing instead.
    void reject() override;

private:
    // Makes one more page; closes the window with the error reported when that fails.
    void MakeNextPage();
    // The page chooser, the progress and Print as the pages and the work stand.
    void UpdateControls();

    TPrintPages* FPages = nullptr;
    QTimer* FPageMaker;
    int FCurrentPage = 0;
    bool FPrinting = false;
    bool FCancelPrinting = false;
};

}  // namespace ostra
