// Wizard container and form bases (see the header).
#include "installer/ui/dlgcmp_TBaseContainer.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "host/UIServices.h"
#include "host/ui/Application.h"
#include "installer/library/cmp_TFrnmCompress.h"
#include "installer/library/cmp_TNetInstallLocation.h"
#include "installer/library/cmp_TTranslator.h"
#include "installer/ui/QtEdge.h"
#include "installer/ui/dlgcmp_TBaseDlg.h"

namespace ostra {

// Returns true when there is no install root, so a cancel without a root still goes ahead;
// otherwise the root's ConfirmUserAbort decides.
bool ConfirmUserAbortOfRoot() {
    IInstallRoot* root = CurrentInstall();
    return !root || root->ConfirmUserAbort();
}

void MoveOnScreen(QWidget* window, TFernmoorDialogPosition Position, int Width, int Height, int LeftOffset,
                  int TopOffset, TCentreRounding Rounding) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, the placement assumes a 1024x768 screen.
    QSize size = screen ? screen->size() : QSize(1024, 768);
    int caption = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    TScreenPoint p = PlaceOnScreen(Position, size.width(), size.height(), caption, Width, Height, LeftOffset,
                                   TopOffset, Rounding);
    window->setGeometry(p.Left, p.Top, Width, Height);
}

// --- TBaseInstallForm

TBaseInstallForm::TBaseInstallForm(QWidget* owner)
    : TBaseFernmoorForm(owner), FContainer(dynamic_cast<TBaseFormContainer*>(owner)) {
    // A page created with an owner is turned into an embedded widget and kept hidden until
    // ShowPage. A page created without an owner keeps its dialog window flags, which is how
    // ShowDialog runs it as a modal window of its own.
    if (owner) {
        setWindowFlags(Qt::Widget);
        hide();
    }
}

// Both are false for a page with no container.
bool TBaseInstallForm::IsFirstPage() { return FContainer && FContainer->IsFirstPage(); }
bool TBaseInstallForm::IsLastPage() { return FContainer && FContainer->IsLastPage(); }

void TBaseInstallForm::AbortWizard() {
    // Inside a container this closes the whole wizard, because the container's done lets mrAbort
    // through. On its own, the page closes with mrAbort, and ShowDialog turns that into
    // EAIUserAbort.
    if (FContainer)
        FContainer->done(mrAbort);
    else
        done(mrAbort);
}

void TBaseInstallForm::GoNext() {
    if (FContainer) FContainer->NextPage();
}

void TBaseInstallForm::GoBack() {
    if (FContainer) FContainer->PreviousPage();
}

void TBaseInstallForm::ShowPage() {
    // Only an embedded page shows itself here; a stand-alone page is shown by RunModal.
    if (!parentWidget()) return;
    BeforeShow();
    show();
    raise();
}

void TBaseInstallForm::CancelClick() {
    if (ConfirmUserAbortOfRoot()) AbortWizard();
}

void TBaseInstallForm::LoadThemeBitmap(QLabel* picture) const {
    IInstallRoot* root = CurrentInstall();
    if (!picture || !root || !root->DialogThemeBitmap()) return;
    picture->setPixmap(ToQPixmap(*root->DialogThemeBitmap()));
}

void TBaseInstallForm::OnClick(QAbstractButton* button, std::function<void()> Action) {
    QObject::connect(button, &QAbstractButton::clicked, this, [this, button, Action] {
        // The modalResult property is read after Action has run. Inside a container it is ignored,
        // so only the navigation calls move the wizard. For example, a stand-alone page whose
        // button has modalResult mrOk closes with mrOk, and ShowDialog then returns true.
        CallHandled([&] {
            Action();
            QVariant result = button->property("modalResult");
            if (!FContainer && result.isValid() && result.toInt() != mrNone) done(result.toInt());
        });
    });
}

// --- TBaseFormContainer

TBaseFormContainer::TBaseFormContainer() : TBaseFernmoorForm(nullptr), DisplayPanel(new QStackedWidget(this)) {
    setObjectName("BaseFormContainer");
    setWindowTitle("BaseFormContainer");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DisplayPanel);
    resize(478, 395);
    // FFlow sees the pages only through these three callbacks, which index FPages, so the vector
    // must be filled and sorted before FFlow starts.
    FFlow.Count = [this] { return static_cast<int>(FPages.size()); };
    FFlow.SkipPage = [this](int i) { return FPages[i]->SkipPage(); };
    FFlow.Show = [this](int i) {
        TBaseInstallForm* page = FPages[i];
        // LeavePage runs on the old page only when the page really changes; showing the same index
        // again does not call it.
        if (TBaseInstallForm* leaving = CurrentPage(); leaving && leaving != page) leaving->LeavePage();
        DisplayPanel->setCurrentWidget(page);
        setWindowTitle(page->windowTitle());
        page->ShowPage();
    };
}

TBaseFormContainer::~TBaseFormContainer() = default;  // the pages are child widgets

TBaseInstallForm* TBaseFormContainer::CurrentPage() const {
    int i = FFlow.Current();
    // Before StartPages the flow's index can be out of range, and then there is no current page.
    return i >= 0 && i < static_cast<int>(FPages.size()) ? FPages[i] : nullptr;
}

int TBaseFormContainer::PreparePages() {
    TDialogManager* manager = CurrentDialogManager();
    if (!manager) throw Exception(TranslateMessageText("The current dialog manager is not defined"));
    for (int i = 0; i < InstallFormCount(); ++i) {
        TBIFEntry* entry = GetInstallFormEntry(i);
        TCustomBaseInstallDlg* dialog = entry->Dialog;
        // Entries whose component belongs to another manager, or whose component has no dialog,
        // are skipped without creating a form.
        if (dialog && (dialog->DialogManager() != manager || !dialog->HasDialog())) continue;
        auto* page = dynamic_cast<TBaseInstallForm*>(entry->FormClass->Create(this));
        if (!page) continue;
        // An entry without a component is created anyway, because only the page's own DM shows
        // which stage it belongs to; a page for another stage is deleted at once.
        if (!dialog && page->DM != manager) {
            delete page;
            continue;
        }
        page->DC = dialog;
        if (dialog) {
            page->Container = dialog->Container();
            page->Order = dialog->Order();
            // SetForm must come first, because AssignDialogProperties throws when the component
            // has no form.
            dialog->SetForm(page);
            dialog->AssignDialogProperties();
        }
        // The stacked panel shows the current page only.
        DisplayPanel->addWidget(page);
        page->ApplyTranslation();
        FPages.push_back(page);
    }
    // Pages are collected in registry order and sorted by Order only at the end, so FFlow's
    // indices refer to the sorted order.
    SortByOrderExchange(FPages, [](TBaseInstallForm* p) { return p->Order; });
    return static_cast<int>(FPages.size());
}

void TBaseFormContainer::StartPages() {
    // Starts the flow only once. ShowPages has already started it before showEvent calls this
    // again, and the check keeps the first page from being shown twice.
    if (FFlow.Current() < 0) FFlow.Start();
}

void TBaseFormContainer::showEvent(QShowEvent* event) {
    TBaseFernmoorForm::showEvent(event);
    StartPages();
    activateWindow();
}

void TBaseFormContainer::NextPage() {
    // When NextPage reports true, done(mrOk) follows; the done override lets it through only if
    // the flow now counts as finished.
    if (FFlow.NextPage()) done(mrOk);
}

void TBaseFormContainer::PreviousPage() { FFlow.PreviousPage(); }

void TBaseFormContainer::PlaceOnScreen(TFernmoorDialogPosition Position, int LeftOffset, int TopOffset) {
    // Containers truncate when centring, while PlaceDialogForm uses half-even rounding.
    MoveOnScreen(this, Position, width(), height(), LeftOffset, TopOffset, TCentreRounding::Truncate);
}

void TBaseFormContainer::done(int r) {
    // Any other result, including mrOk before the flow has finished, is dropped, so a page cannot
    // close the wizard early.
    if (r == mrAbort || Finished()) TBaseFernmoorForm::done(r);
}

void TBaseFormContainer::closeEvent(QCloseEvent* event) {
    if (Finished() || result() == mrAbort)
        event->accept();
    else
        event->ignore();
}

// --- the copy and change-disk bases

void TBaseDuringCopyForm::CancelClick() {
    // A declined cancel leaves the copy running untouched.
    if (!ConfirmUserAbortOfRoot()) return;
    // The extraction stops at its next check (or, when the file was finishing, once it is
    // complete), and the run ends as a user abort.
    GlobalArchiveComponent().SetAbort(true);
    // Only the flags are set here; this form does not close itself.
    SetNetAbort(true);
}

void TBaseChangeDiskForm::CancelClick() {
    // The mrAbort result makes ShowChangeDisk raise EAIUserAbort.
    if (ConfirmUserAbortOfRoot()) done(mrAbort);
}

}  // namespace ostra
