// The standard dialog components (see the header).
#include "installer/ui/dlgcmp_StandardDlgs.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "host/ClassRegistry.h"
#include "host/PropertyRegistry.h"
#include "host/UIServices.h"
#include "installer/ui/QtEdge.h"
#include "installer/ui/ordlg_StageForms.h"
#include "installer/ui/ordlg_WizardPages.h"

namespace ostra {

namespace {

// The settings that every dialog component publishes (the page dialogs also publish Order; the
// status dialog has no DialogManager).
template <class T>
TPublisher<T>& PublishCommon(TPublisher<T>&& publisher, bool withManager = true) {
    // Both flags default to true, so only a stored false is written to the stream.
    publisher.Boolean("AutoSetFont", &T::AutoSetFont, [](T& d, bool v) { d.AutoSetFont = v; })
        .Default(true)
        .Boolean("AutoTranslate", &T::AutoTranslate, [](T& d, bool v) { d.AutoTranslate = v; })
        .Default(true);
    // Every dialog except the status dialog publishes its DialogManager as a component reference.
    if (withManager) publisher.Component("DialogManager", &T::DialogManager, &T::SetDialogManager);
    return publisher.Boolean("OverrideMainTranslator", &T::OverrideMainTranslator,
                 [](T& d, bool v) { d.OverrideMainTranslator = v; })
        .Default(false)
        .Enum("TranslateIntoLanguage", &T::TranslateIntoLanguage,
              [](T& d, TFrnmLanguage v) { d.TranslateIntoLanguage = v; }, FrnmLanguageIdents)
        .Default(flUser);
}

// These defaults equal the values TCopyFileDlg's constructor sets: 474 by 146 pixels, bottom
// centre, top offset 30, left offset 0.
template <class T>
TPublisher<T>& PublishPlacement(TPublisher<T>& publisher) {
    return publisher.Integer("Height", &T::Height, [](T& d, int v) { d.Height = v; })
        .Default(146)
        .Enum("Position", &T::Position, [](T& d, TFernmoorDialogPosition v) { d.Position = v; },
              DialogPositionNames)
        .Default(fdpBottomCenter)
        .Integer("RelativeLeftOffset", &T::RelativeLeftOffset, [](T& d, int v) { d.RelativeLeftOffset = v; })
        .Default(0)
        .Integer("RelativeTopOffset", &T::RelativeTopOffset, [](T& d, int v) { d.RelativeTopOffset = v; })
        .Default(30)
        .Integer("Width", &T::Width, [](T& d, int v) { d.Width = v; })
        .Default(474);
}

// The && chain runs every publication in one static initialisation. Order is published for the
// page dialogs only, through TInstallContainer's accessors.
[[maybe_unused]] const bool kStandardDlgsPublished =
    PublishCommon(Publish<TBaseInstallDlg, TInstallObject>())
        .Integer("Order", &TInstallContainer::Order, &TInstallContainer::SetOrder) &&
    Publish<TLicenseDlg, TBaseInstallDlg>().Object("LicenseAgreement",
                                                   [](const TLicenseDlg& d) {
                                                       // The publisher hands over a const dialog, but the
                                                       // list accessor is non-const, so the const is cast
                                                       // away to reach the owned list.
                                                       return &const_cast<TLicenseDlg&>(d).LicenseAgreement();
                                                   }) &&
    Publish<TReadmeDlg, TBaseInstallDlg>().Object(
        "ReadmeText", [](const TReadmeDlg& d) { return &const_cast<TReadmeDlg&>(d).ReadmeText(); }) &&
    Publish<TBadInstallationDlg, TBaseInstallDlg>() && Publish<TRebootDlg, TBaseInstallDlg>() &&
    PublishCommon(Publish<TChangeDiskDlg, TInstallObject>()) &&
    PublishPlacement(PublishCommon(Publish<TCopyFileDlg, TInstallObject>())) &&
    PublishCommon(Publish<TInstallStatusDlg, TInstallObject>(), false);

}  // namespace

// This registers the seven dialog component classes by their class names, so form streams can
// create them.
void RegisterStandardDialogClasses() {
    RegisterClass<TLicenseDlg>();
    RegisterClass<TReadmeDlg>();
    RegisterClass<TBadInstallationDlg>();
    RegisterClass<TRebootDlg>();
    RegisterClass<TChangeDiskDlg>();
    RegisterClass<TCopyFileDlg>();
    RegisterClass<TInstallStatusDlg>();
}

// --- page dialogs

TStandardPageDlg::TStandardPageDlg(TComponent* AOwner, const TInstallFormClass* FormClass, TManagerType stage,
                                   int order, int standAloneCode)
    : TBaseInstallDlg(AOwner, &stage), FFormClass(FormClass), FStandAloneCode(standAloneCode) {
    // The order places the page among other pages of its stage: bad install and reboot use 10,
    // licence 20, readme 30.
    SetOrder(order);
    // Each page dialog adds its own entry for its form class. The destructor withdraws that entry.
    FEntry = RegisterInstallForm(FormClass, this, 0);
}

TStandardPageDlg::~TStandardPageDlg() { UnregisterInstallForm(FEntry); }

void TStandardPageDlg::DoDialogEvent(TInstallContainer* Sender, int Code, TObject* Parameter) {
    TBaseInstallDlg::DoDialogEvent(Sender, Code, Parameter);
    // Without a DialogManager, the dialog's own event code runs it directly; dcShowLicense, for
    // example, shows the licence page on its own.
    if (Code == FStandAloneCode && !DialogManager()) Execute();
}

void TStandardPageDlg::AssignDialogProperties() {
    TBaseInstallDlg::AssignDialogProperties();
    auto* page = dynamic_cast<TWizardStylePage*>(Form());
    if (!page) return;
    // A page shown on its own has no back step. Proceed and finish return mrOk, which ends the
    // modal run.
    page->BackBtn->hide();
    for (QPushButton* button : {static_cast<QPushButton*>(page->ProceedBtn), static_cast<QPushButton*>(page->FinishBtn)})
        if (button) button->setProperty("modalResult", mrOk);
    LoadDialogTheme(page->ThemeBitmap);
}

namespace {
// The strings are joined with newlines, so an empty list gives an empty editor.
void LinesInto(const TStringList& lines, QTextEdit* edit) {
    QStringList text;
    for (int i = 0; i < lines.Count(); ++i) text << ToQString(lines.Strings(i));
    edit->setPlainText(text.join('\n'));
}
}  // namespace

TLicenseDlg::TLicenseDlg(TComponent* AOwner)
    : TStandardPageDlg(AOwner, &TLicenseForm::Class, dmBeforeInstall, 20, dcShowLicense) {}

void TLicenseDlg::AssignDialogProperties() {
    TStandardPageDlg::AssignDialogProperties();
    if (auto* page = dynamic_cast<TLicenseForm*>(Form())) LinesInto(FLicenseAgreement, page->Agreement);
}

TReadmeDlg::TReadmeDlg(TComponent* AOwner)
    : TStandardPageDlg(AOwner, &TReadmeForm::Class, dmAfterGoodInstall, 30, dcShowReadme) {}

void TReadmeDlg::AssignDialogProperties() {
    TStandardPageDlg::AssignDialogProperties();
    if (auto* page = dynamic_cast<TReadmeForm*>(Form())) LinesInto(FReadmeText, page->Information);
}

TBadInstallationDlg::TBadInstallationDlg(TComponent* AOwner)
    : TStandardPageDlg(AOwner, &TBadInstallForm::Class, dmAfterBadInstall, 10, dcBadInstall) {}

TRebootDlg::TRebootDlg(TComponent* AOwner) : TStandardPageDlg(AOwner, &TRebootForm::Class, dmReboot, 10, dcReboot) {}

void TRebootDlg::AssignDialogProperties() {
    TStandardPageDlg::AssignDialogProperties();
    if (auto* page = dynamic_cast<TRebootForm*>(Form())) {
        // BeforeShow runs first, and the back button is hidden again after it, so it stays hidden
        // whatever BeforeShow does with it.
        page->BeforeShow();
        page->BackBtn->hide();
    }
}

// --- change disk and copy

namespace {
// The base constructor takes its stage by address, so the stages are kept as named constants here.
const TManagerType ChangeDiskStage = dmChangeDisk;
const TManagerType CopyStage = dmDuringCopyFiles;
}  // namespace

TChangeDiskDlg::TChangeDiskDlg(TComponent* AOwner) : TCustomBaseInstallDlg(AOwner, &ChangeDiskStage) {
    // The entry goes into the change-disk list and is taken out again by the destructor.
    FEntry = RegisterChangeDiskForm(&TChangeDiskForm::Class, this, 0);
}
TChangeDiskDlg::~TChangeDiskDlg() { UnregisterChangeDiskForm(FEntry); }
const TInstallFormClass* TChangeDiskDlg::DialogClass() const { return &TChangeDiskForm::Class; }

TCopyFileDlg::TCopyFileDlg(TComponent* AOwner) : TCustomBaseInstallDlg(AOwner, &CopyStage) {
    Width = 474;
    Height = 146;
    Position = fdpBottomCenter;
    RelativeTopOffset = 30;
    FEntry = RegisterDuringCopyForm(&TCopyFileForm::Class, this, 0);
}
TCopyFileDlg::~TCopyFileDlg() { UnregisterDuringCopyForm(FEntry); }
const TInstallFormClass* TCopyFileDlg::DialogClass() const { return &TCopyFileForm::Class; }

// --- status texts

TInstallStatusDlg::TInstallStatusDlg(TComponent* AOwner) : TCustomBaseInstallDlg(AOwner, nullptr) {}
TInstallStatusDlg::~TInstallStatusDlg() = default;
const TInstallFormClass* TInstallStatusDlg::DialogClass() const { return &TInstallStatusForm::Class; }

void TInstallStatusDlg::Translate() {
    TCustomBaseInstallDlg::Translate();
    // Whatever language was translated into, the dialog and its form end up recording English as
    // their last language.
    LastLanguage = flEnglish;
    if (Form()) Form()->LastLanguage = flEnglish;
}

void TInstallStatusDlg::DoDialogEvent(TInstallContainer* Sender, int Code, TObject* Parameter) {
    TCustomBaseInstallDlg::DoDialogEvent(Sender, Code, Parameter);
    // With a DialogManager, the dialog does nothing beyond the base handling.
    if (DialogManager()) return;
    if (Code == dcShowStatusText) {
        if (!Parameter) throw IException("%s got a nil PO parameter", {Name()});
        auto* message = dynamic_cast<TMessageParameter*>(Parameter);
        if (!message) throw IException("The PO object passed to %s is not a TMessageParameter object", {Name()});
        FMessage = message->Message;
        // The messages form a stack. Show A, show B, then hide brings A back; a second hide hides
        // the form. A hide with an empty stack is ignored.
        FMessages.push_back(FMessage);
        ShowMessage();
    } else if (Code == dcHideStatusText) {
        if (!FMessages.empty()) FMessages.pop_back();
        if (!FMessages.empty()) {
            FMessage = FMessages.back();
            ShowMessage();
        } else {
            FMessage.clear();
            if (FStatusForm) FStatusForm->hide();
            // Processing events lets the hide take effect at once, even in the middle of long
            // work.
            ApplicationProcessMessages();
        }
    }
}

void TInstallStatusDlg::ShowMessage() {
    if (!FStatusForm) {
        // The form is made on the first message only, owned by FStatusForm, and reused after that.
        FStatusForm.reset(static_cast<TInstallStatusForm*>(TInstallStatusForm::Class.Create(nullptr)));
        SetForm(FStatusForm.get());
        AssignDialogProperties();
    }
    TInstallStatusForm* form = FStatusForm.get();
    QLabel* label = form->lblMessage;
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(false);
    label->setText(ToQString(FMessage));
    Translate();
    label->adjustSize();
    // The label is centred vertically: a 100-pixel form and a 20-pixel label put it at y 40.
    label->move(label->x(), static_cast<int>(std::nearbyint(form->height() / 2.0 - label->height() / 2.0)));
    // The form's width is the text width, plus the label's offsets inside its panels, plus a
    // 25-pixel margin.
    int width = QFontMetrics(label->font()).horizontalAdvance(label->text()) + form->pnlBack->x() +
                form->pnlMessage->x() + label->x() + 25;
    QScreen* screen = QGuiApplication::primaryScreen();
    // If there is no primary screen, a 1024-pixel width is assumed.
    int screenWidth = screen ? screen->size().width() : 1024;
    // The form is centred horizontally: screenWidth 1024 and width 300 give x = 512 - 150 = 362.
    // The form keeps its y and height.
    form->setGeometry(static_cast<int>(std::nearbyint(screenWidth / 2.0 - width / 2.0)), form->y(), width,
                      form->height());
    form->pnlBack->resize(width, form->height());
    form->pnlMessage->resize(width - form->pnlMessage->x(), form->pnlMessage->height());
    form->show();
    form->repaint();
    // The show and the repaint are followed by event processing, so the message appears even while
    // the caller blocks.
    ApplicationProcessMessages();
}

}  // namespace ostra
