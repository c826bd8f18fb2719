// The print preview (see the header).
#include "editor/ui/frmBrowserWnd.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/core/PrintPipeline.h"
#include "host/AnsiCodec.h"
#include "host/Exceptions.h"
#include "host/UIServices.h"
#include "host/ui/Application.h"
#include "host/ui/FormHelpers.h"
#include "host/ui/ModalRun.h"
#include "host/ui/QtText.h"

namespace ostra {

namespace {

// Formats with the English locale whatever the system's locale, so thousands are grouped with
// commas: 1234567 gives "1,234,567".
QString Count(int Value) { return QLocale(QLocale::English).toString(Value); }

// Prints HTML documents one after another as one print job, each laid out as a text document
// lays itself out for a printer: 2 cm margins on the sheet, the sheet's number at the foot on
// the right, numbered on from one document to the next. The printer's page range, when one is
// set, picks the sheets.
class TSheetPrinter {
public:
    // FFirst and FLast come from the printer's page range, which Qt reports as 0 and 0 when none
    // is set. The painter begins on the printer here, so callers check Active() before printing.
    // Without a primary screen the screen DPI falls back to 96.
    TSheetPrinter(QPrinter& Printer, const QFont& Font)
        : FPrinter(Printer), FFont(Font), FFirst(Printer.fromPage()), FLast(Printer.toPage()) {
        FPainter.begin(&Printer);
        const QScreen* screen = QGuiApplication::primaryScreen();
        FScreenDpiX = screen ? screen->logicalDotsPerInchX() : 96;
        FScreenDpiY = screen ? screen->logicalDotsPerInchY() : 96;
    }
    // False when beginning on the printer failed; PrintPages then throws before it changes any
    // state.
    bool Active() const { return FPainter.isActive(); }
    // Ends the job: a file printed to is written whole and closed.
    void End() {
        // Guarded so that End after a failed begin, or a second End, does nothing.
        if (FPainter.isActive()) FPainter.end();
    }
    // Prints the sheets of Html; false once the page range is passed or the printer fails.
    bool Print(const QString& Html) {
        // A fresh document for each HTML page. Its layout measures on the printer's device, so
        // text is laid out with the printer's font metrics.
        QTextDocument document;
        document.setDefaultFont(FFont);
        document.setHtml(Html);
        document.documentLayout()->setPaintDevice(FPainter.device());
        // Margins in the document's (screen) units; the layout scales them to the printer.
        const int marginX = int(2 / 2.54 * FScreenDpiX), marginY = int(2 / 2.54 * FScreenDpiY);
        // Worked margin at 96 screen DPI: 2 cm / 2.54 = 0.787 in, times 96 = 75.59, which
        // truncates to 75 units on each side.
        QTextFrameFormat frame = document.rootFrame()->frameFormat();
        frame.setLeftMargin(marginX);
        frame.setRightMargin(marginX);
        frame.setTopMargin(marginY);
        frame.setBottomMargin(marginY);
        document.rootFrame()->setFrameFormat(frame);
        // The sheet in printer device pixels; setPageSize makes the document break its content
        // into pages of this height.
        const QSizeF sheet(FPrinter.width(), FPrinter.height());
        document.setPageSize(sheet);
        // The number's baseline point on a sheet. The x is the right edge less the margin
        // converted from screen to printer dots: 75 × 600 / 96 = 468.75 at a 600 DPI printer. The
        // y is the top of the bottom margin, plus the font's ascent, plus 5 points (5/72 in) in
        // printer dots, which puts the number just below the text area.
        const QPointF numberAt(sheet.width() - marginX * FPrinter.logicalDpiX() / FScreenDpiX,
                               sheet.height() - marginY * FPrinter.logicalDpiY() / FScreenDpiY +
                                   QFontMetrics(document.defaultFont(), FPainter.device()).ascent() +
                                   5 * FPrinter.logicalDpiY() / 72.0);
        // FSheet is a member, so numbering carries on across documents. The second document's
        // first page follows the first document's last sheet.
        for (int page = 0; page < document.pageCount(); ++page) {
            ++FSheet;
            // A positive FLast means a range is set. Returning false once past it tells the caller
            // to stop sending documents.
            if (FLast > 0 && FSheet > FLast) return false;
            // Sheets before the range still advance the count, so printed numbers stay those of
            // the whole job.
            if (FSheet < FFirst) continue;
            // The first sheet painted uses the page that begin opened. Every later sheet needs
            // newPage, and a failure there ends the job.
            if (FPrinted && !FPrinter.newPage()) return false;
            FPrinted = true;
            // This page's slice of the one tall layout. Translating by its top brings the slice to
            // the sheet's origin, and the clip keeps the next page's lines off this sheet.
            const QRectF view(0, page * sheet.height(), sheet.width(), sheet.height());
            FPainter.save();
            FPainter.translate(0, -view.top());
            FPainter.setClipRect(view);
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = view;
            // The text is forced to black, so a dark application palette does not print light
            // text.
            context.palette.setColor(QPalette::Text, Qt::black);
            document.documentLayout()->draw(&FPainter, context);
            FPainter.setClipping(false);
            FPainter.setFont(document.defaultFont());
            const QString number = QString::number(FSheet);
            // The painter is still translated by -view.top, so view.top is added back to reach the
            // sheet's bottom. Subtracting the text's advance right-aligns the number at the
            // margin.
            FPainter.drawText(qRound(numberAt.x() - FPainter.fontMetrics().horizontalAdvance(number)),
                              qRound(numberAt.y() + view.top()), number);
            // Undoes the translation and clip before the next sheet.
            FPainter.restore();
        }
        return true;
    }

private:
    // Held by reference; the printer must outlive this object.
    QPrinter& FPrinter;
    QPainter FPainter;
    QFont FFont;
    qreal FScreenDpiX = 96, FScreenDpiY = 96;
    // 1-based sheet numbers of the range; FLast is 0 when no range is set.
    int FFirst, FLast;
    // The last sheet number counted, over every Print call of the job.
    int FSheet = 0;
    // Whether any sheet has been painted yet; this decides whether the next one needs newPage.
    bool FPrinted = false;
};

}  // namespace

TWebBrowserForm::TWebBrowserForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("WebBrowserForm");
    setWindowTitle("Ostra Print Preview");
    resize(696, 480);
    auto* top = Named(new QWidget, "Panel1");
    top->setFixedHeight(41);
    BitBtn1 = Named(new QPushButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView), "Print"), "BitBtn1");
    btnPriorPage = Named(new QToolButton, "btnPriorPage");
    btnPriorPage->setArrowType(Qt::LeftArrow);
    btnPriorPage->setToolTip("Previous page");
    sePage = Named(new QSpinBox, "sePage");
    sePage->setPrefix("Page ");
    // The range is a placeholder until UpdateControls sets it from the pages made.
    sePage->setRange(1, 1);
    // valueChanged fires only on Enter or focus loss. Typing "12" therefore lays out page 12 once,
    // instead of page 1 and then page 12.
    sePage->setKeyboardTracking(false);
    lblPageCount = Named(new QLabel, "lblPageCount");
    btnNextPage = Named(new QToolButton, "btnNextPage");
    btnNextPage->setArrowType(Qt::RightArrow);
    btnNextPage->setToolTip("Next page");
    lblProgress = Named(new QLabel, "lblProgress");
    ProgressBar1 = Named(new QProgressBar, "ProgressBar1");
    ProgressBar1->setRange(0, 1000);  // per mille: a page of a million records moves it
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedWidth(100);
    btnCancel = Named(new QPushButton("Cancel"), "btnCancel");
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(6, 4, 6, 4);
    row->addWidget(BitBtn1);
    row->addSpacing(12);
    for (QWidget* control : std::initializer_list<QWidget*>{btnPriorPage, sePage, lblPageCount, btnNextPage})
        row->addWidget(control);
    row->addStretch(1);
    for (QWidget* control : std::initializer_list<QWidget*>{lblProgress, ProgressBar1, btnCancel}) row->addWidget(control);
    WebBrowser1 = Named(new QTextBrowser, "WebBrowser1");
    WebBrowser1->setOpenLinks(false);
    // A page is laid out once: a scroll bar that came and went with the page's length would make
    // the browser lay the whole table out again at the other width.
    WebBrowser1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addWidget(WebBrowser1, 1);
    // A zero interval fires whenever the event loop is idle, so one page is made per turn and
    // input is handled in between.
    FPageMaker = new QTimer(this);
    FPageMaker->setInterval(0);
    connect(FPageMaker, &QTimer::timeout, this, [this] { MakeNextPage(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { CallHandled([this] { BitBtn1Click(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    // The arrows move the spin box, and its valueChanged shows the page. At either end of the
    // range the step is clamped and nothing changes.
    connect(btnPriorPage, &QToolButton::clicked, sePage, &QSpinBox::stepDown);
    connect(btnNextPage, &QToolButton::clicked, sePage, &QSpinBox::stepUp);
    // The spin box counts from 1 and ShowPage from 0.
    connect(sePage, &QSpinBox::valueChanged, this, [this](int Page) { CallHandled([this, Page] { ShowPage(Page - 1); }); });
    // With no pages set, UpdateControls counts one page, so the chooser stays hidden.
    UpdateControls();
}

void TWebBrowserForm::ShowPages(TPrintPages& Pages) {
    FPages = &Pages;
    // Page making starts only when the pages are not complete yet. Preparing() follows this timer.
    if (!Pages.Complete()) FPageMaker->start();
    ShowPage(0);
}

void TWebBrowserForm::ShowPage(int Index) {
    // Indexes outside the pages made so far are ignored, such as any index before a first page
    // exists.
    if (!FPages || Index < 0 || Index >= FPages->PageCount()) return;
    // The page HTML is held as UTF-8 bytes.
    WebBrowser1->setHtml(QString::fromUtf8(FPages->PageHtml(Index)));
    FCurrentPage = Index;
    if (sePage->value() != Index + 1) {
        // Blocks valueChanged while the spin box is synced, so ShowPage does not run again for the
        // same page.
        const QSignalBlocker quiet(sePage);
        sePage->setValue(Index + 1);
    }
    UpdateControls();
}

int TWebBrowserForm::CurrentPage() const { return FCurrentPage; }

bool TWebBrowserForm::Preparing() const { return FPageMaker->isActive(); }

void TWebBrowserForm::MakeNextPage() {
    // Stays true unless MakePage returns normally inside CallHandled.
    bool failed = true;
    CallHandled([&] {
        FPages->MakePage();
        failed = false;
    });
    if (failed) {
        // Stops the timer before closing, so no further MakeNextPage runs. QDialog::reject is
        // called directly, past this class's override.
        FPageMaker->stop();
        QDialog::reject();
        return;
    }
    // Once complete, the timer stops. UpdateControls then hides the progress and enables Print.
    if (FPages->Complete()) FPageMaker->stop();
    UpdateControls();
}

void TWebBrowserForm::UpdateControls() {
    const int pages = FPages ? FPages->PageCount() : 1;
    // The spin box's maximum is kept at least 1, even with zero pages.
    sePage->setRange(1, std::max(pages, 1));
    lblPageCount->setText("of " + Count(pages) + (Preparing() ? " so far" : ""));
    // The chooser shows when there is more than one page, or when more may still come.
    const bool severalPages = pages > 1 || Preparing();
    for (QWidget* control : std::initializer_list<QWidget*>{btnPriorPage, sePage, lblPageCount, btnNextPage}) {
        control->setVisible(severalPages);
        control->setEnabled(!FPrinting);
    }
    btnPriorPage->setEnabled(!FPrinting && sePage->value() > 1);
    // For example, on page 3 of 3 Next is disabled and Prior enabled.
    btnNextPage->setEnabled(!FPrinting && sePage->value() < pages);
    BitBtn1->setEnabled(!Preparing() && !FPrinting);
    const bool working = Preparing() || FPrinting;
    for (QWidget* control : std::initializer_list<QWidget*>{lblProgress, ProgressBar1, btnCancel}) control->setVisible(working);
    if (Preparing()) {
        // Taking the larger of the two keeps the ratio at most 1000, even when RecordCount is 0 or
        // below the records done.
        const int total = std::max(FPages->RecordCount(), FPages->RecordsDone());
        lblProgress->setText("Preparing: " + Count(FPages->RecordsDone()) + " of " + Count(total) + " records");
        // Widened to 64 bits because 3,000,000 done × 1000 exceeds the int range. For example, 250
        // of 1,000 records gives 250 per mille.
        ProgressBar1->setValue(total > 0 ? int(int64_t(FPages->RecordsDone()) * 1000 / total) : 0);
    }
}

void TWebBrowserForm::BitBtn1Click() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    // A cancelled print dialog prints nothing.
    if (RunModal(dialog) != QDialog::Accepted) return;
    PrintPages(printer);
}

bool TWebBrowserForm::PrintPages(QPrinter& Printer) {
    if (!FPages) return false;
    // Uses the browser's default font, so the print matches the preview.
    TSheetPrinter sheets(Printer, WebBrowser1->document()->defaultFont());
    if (!sheets.Active()) throw Exception("The printer cannot be used");
    FPrinting = true;
    FCancelPrinting = false;
    UpdateControls();
    // A job that did not run to its end leaves no file: a PDF of the sheets printed so far would
    // look like the whole print of a smaller table.
    QString unfinished;
    // Records the file name only when the file was really removed, so the message below appears
    // only then.
    auto finish = [&](bool Whole) {
        sheets.End();
        if (!Whole && !Printer.outputFileName().isEmpty() && QFile::remove(Printer.outputFileName()))
            unfinished = Printer.outputFileName();
        FPrinting = false;
        UpdateControls();
    };
    // The page count is read once, before the loop.
    const int pages = FPages->PageCount();
    try {
        for (int page = 0; page < pages && !FCancelPrinting; ++page) {
            lblProgress->setText("Printing page " + Count(page + 1) + " of " + Count(pages));
            // The progress covers the pages already sent: page index 2 of 4 shows 500.
            ProgressBar1->setValue(int(int64_t(page) * 1000 / pages));
            // The progress is painted and Cancel heard between two pages.
            QApplication::processEvents();
            // A false Print (the range is passed or newPage failed) ends the loop without
            // cancelling, so the job still counts as whole.
            if (FCancelPrinting || !sheets.Print(QString::fromUtf8(FPages->PageHtml(page)))) break;
        }
    } catch (...) {
        // On a throw the job is aborted and FPrinting cleared before rethrowing, so the controls
        // are not left in the printing state.
        Printer.abort();
        finish(false);
        throw;
    }
    const bool cancelled = FCancelPrinting;
    // A cancelled job is aborted, and finish(false) removes any file printed to.
    if (cancelled) Printer.abort();
    finish(!cancelled);
    // The message comes after finish, so the controls are restored before the modal box opens.
    if (!unfinished.isEmpty())
        MessageDlg(SPrintToFileCancelled + FileNameToAnsi(FileNameFromQString(unfinished)), mtInformation,
                   TMsgDlgButtons{mbOK});
    return !cancelled;
}

void TWebBrowserForm::btnCancelClick() {
    // While printing, Cancel only raises the flag; the print loop reads it after its
    // processEvents.
    if (FPrinting)
        FCancelPrinting = true;
    else
        reject();
}

void TWebBrowserForm::reject() {
    // Closing during printing only raises the cancel flag, and the window stays open.
    if (FPrinting) {
        FCancelPrinting = true;
        return;
    }
    FPageMaker->stop();
    QDialog::reject();
}

}  // namespace ostra
