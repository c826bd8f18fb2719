// The standard wizard-style pages (see the header).
#include "installer/ui/ordlg_WizardPages.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>


namespace ostra {

// Builds the common page frame. A top row holds ThemeBitmap and ClientPanel, which takes the extra
// width. Below it come a horizontal bevel and ButtonPanel. Order and the dialog manager of the
// given stage are stored for the page.
TWizardStylePage::TWizardStylePage(QWidget* owner, const char* name, const char* caption, TManagerType stage,
                                   int order, bool stayOnTop)
    : TBaseInstallForm(owner), ThemeBitmap(new QLabel(this)), ClientPanel(new QWidget(this)),
      ButtonPanel(new QWidget(this)) {
    setObjectName(name);
    setWindowTitle(caption);
    // Window flags are set only for a page without an owner. stayOnTop adds WindowStaysOnTopHint
    // to the title and system-menu flags.
    if (!owner) {
        Qt::WindowFlags flags = Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint;
        if (stayOnTop) flags |= Qt::WindowStaysOnTopHint;
        setWindowFlags(flags);
    }
    // An 11-pixel Arial font set on the page is inherited by every child widget that doesn't set
    // its own.
    QFont arial("Arial");
    arial.setPixelSize(11);
    setFont(arial);
    DM = FindDialogManager(stage);
    Order = order;
    ThemeBitmap->setObjectName("ThemeBitmap");
    ThemeBitmap->setAlignment(Qt::AlignCenter);
    auto* top = new QHBoxLayout;
    top->addWidget(ThemeBitmap);
    top->addWidget(ClientPanel, 1);
    // AddLabel, AddRichText and the radio buttons reach this layout through ClientPanel->layout(),
    // so it has to exist before any of them is called.
    new QVBoxLayout(ClientPanel);
    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    auto* buttons = new QHBoxLayout(ButtonPanel);
    // The leading stretch pushes every button to the right, and buttons then appear left to right
    // in the order of their AddButton calls.
    buttons->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top, 1);
    outer->addWidget(bevel);
    outer->addWidget(ButtonPanel);
    // A page without a picture of its own shows the install's theme.
    if (ThemeBitmap->pixmap().isNull()) LoadThemeBitmap(ThemeBitmap);
}

// Creates a translatable button in ButtonPanel and appends it after the earlier ones. Action is a
// member of TBaseInstallForm and is called on this page. For example, the licence page's calls
// give Previous, Accept and Cancel from left to right. autoDefault is off, so focus alone doesn't
// make a button answer Enter.
TTranslateBitBtn* TWizardStylePage::AddButton(const char* name, const char* caption, int glid,
                                              void (TBaseInstallForm::*Action)()) {
    auto* button = new TTranslateBitBtn(ButtonPanel);
    button->setObjectName(name);
    button->setText(caption);
    button->SetGLID(glid);
    button->setAutoDefault(false);
    ButtonPanel->layout()->addWidget(button);
    OnClick(button, [this, Action] { (this->*Action)(); });
    return button;
}

// Labels stack top to bottom in ClientPanel in call order and wrap to the panel's width.
TTranslateLabel* TWizardStylePage::AddLabel(const char* name, const char* text, int glid) {
    auto* label = new TTranslateLabel(ClientPanel);
    label->setObjectName(name);
    label->setText(text);
    label->SetGLID(glid);
    label->setWordWrap(true);
    ClientPanel->layout()->addWidget(label);
    return label;
}

// The placeholder is set as plain text, so any markup in it shows literally. The vertical scroll
// bar shows even when the text fits.
QTextEdit* TWizardStylePage::AddRichText(const char* name, const char* placeholder) {
    auto* edit = new QTextEdit(ClientPanel);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setPlainText(placeholder);
    ClientPanel->layout()->addWidget(edit);
    return edit;
}

// Next and Finish both call GoNext. SetUpButtons decides which of the two is visible.
void TWizardStylePage::AddCompletionButtons() {
    BackBtn = AddButton("BackBtn", "< Previous", 4, &TBaseInstallForm::GoBack);
    ProceedBtn = AddButton("ProceedBtn", "Next >", 5, &TBaseInstallForm::GoNext);
    FinishBtn = AddButton("FinishBtn", "Finish", 72, &TBaseInstallForm::GoNext);
}

// Back is hidden on the first page, and Next on the last. Finish is shown exactly when Next is
// hidden. isHidden is used instead of isVisible because isVisible is false for every button until
// the window itself is shown. Focus goes to Next when it is shown, and otherwise to Finish only
// when focusFinish is set.
void TWizardStylePage::SetUpButtons(bool focusFinish) {
    BackBtn->setVisible(!IsFirstPage());
    ProceedBtn->setVisible(!IsLastPage());
    FinishBtn->setVisible(ProceedBtn->isHidden());
    if (!ProceedBtn->isHidden())
        ProceedBtn->setFocus();
    else if (focusFinish)
        FinishBtn->setFocus();
}

// --- licence

const TInstallFormClass TLicenseForm::Class{"TLicenseForm", [](QWidget* o) { return new TLicenseForm(o); }};

// The licence page belongs to dmBeforeInstall with order 20 and stays on top. It has no Finish
// button.
TLicenseForm::TLicenseForm(QWidget* owner)
    : TWizardStylePage(owner, "LicenseForm", "Software license agreement", dmBeforeInstall, 20, true) {
    Label1 = AddLabel("Label1", "Please read the following License Agreement.", 2);
    Agreement = AddRichText("Agreement",
                            "Put the license in the Agreement property. This is a \n"
                            "TRichEdit control, so you can add any formatting \n"
                            "information necessary.");
    Label2 = AddLabel("Label2",
                      "By clicking on the Accept button below, you agree to all terms stated in the License "
                      "Agreement. You may cancel the installation by clicking on the Cancel button.",
                      3);
    BackBtn = AddButton("BackBtn", "< Previous", 4, &TBaseInstallForm::GoBack);
    ProceedBtn = AddButton("ProceedBtn", "Accept >", 88, &TBaseInstallForm::GoNext);
    CancelBtn = AddButton("CancelBtn", "Cancel", 6, &TBaseInstallForm::CancelClick);
}

// Only Back's visibility is adjusted here. Focus moves to Accept only while the page itself is
// visible.
void TLicenseForm::BeforeShow() {
    BackBtn->setVisible(!IsFirstPage());
    if (!ProceedBtn->isHidden() && isVisible()) ProceedBtn->setFocus();
}

// --- readme

const TInstallFormClass TReadmeForm::Class{"TReadmeForm", [](QWidget* o) { return new TReadmeForm(o); }};

// The readme page belongs to dmAfterGoodInstall with order 0. Its Next button is the dialog
// default, so Enter proceeds even though every button has autoDefault off.
TReadmeForm::TReadmeForm(QWidget* owner)
    : TWizardStylePage(owner, "ReadmeForm", "Installation successful", dmAfterGoodInstall, 0, true) {
    Label1 = AddLabel("Label1",
                      "Installation is complete. The README file below contains information about this product "
                      "that may not be in the help files.",
                      8);
    Information = AddRichText("Information", "");
    CancelBtn = AddButton("CancelBtn", "Cancel", 6, &TBaseInstallForm::CancelClick);
    BackBtn = AddButton("BackBtn", "< Previous", 4, &TBaseInstallForm::GoBack);
    ProceedBtn = AddButton("ProceedBtn", "Next >", 5, &TBaseInstallForm::GoNext);
    ProceedBtn->setDefault(true);
}

void TReadmeForm::BeforeShow() {
    BackBtn->setVisible(!IsFirstPage());
    if (!ProceedBtn->isHidden() && isVisible()) ProceedBtn->setFocus();
}

// --- good and bad installation

const TInstallFormClass TGoodInstallForm::Class{"TGoodInstallForm",
                                                [](QWidget* o) { return new TGoodInstallForm(o); }};

// The good-install page is a single label plus Previous, Next and Finish, with no Cancel.
TGoodInstallForm::TGoodInstallForm(QWidget* owner)
    : TWizardStylePage(owner, "GoodInstallForm", "Setup complete", dmAfterGoodInstall, 10, true) {
    Label1 = AddLabel("Label1",
                      "The software has been properly installed. You may start the software by clicking on the icon.",
                      38);
    AddCompletionButtons();
}

const TInstallFormClass TBadInstallForm::Class{"TBadInstallForm", [](QWidget* o) { return new TBadInstallForm(o); }};

// Same frame as the good-install page, but registered for dmAfterBadInstall.
TBadInstallForm::TBadInstallForm(QWidget* owner)
    : TWizardStylePage(owner, "BadInstallForm", "Setup incomplete", dmAfterBadInstall, 10, true) {
    TopLabel = AddLabel("TopLabel",
                        "This software has not been properly installed and will not work correctly if you try to "
                        "use it.",
                        60);
    AddCompletionButtons();
}

// --- restart

const TInstallFormClass TRebootForm::Class{"TRebootForm", [](QWidget* o) { return new TRebootForm(o); }};

// Unlike the other pages, the restart page doesn't stay on top. Button ids 0 (Yes) and 1 (No) are
// what RGClick receives.
TRebootForm::TRebootForm(QWidget* owner)
    : TWizardStylePage(owner, "RebootForm", "Reboot windows", dmReboot, 10, false) {
    Label1 = AddLabel("Label1",
                      "Several components could not be installed on your system because they were in use. For the "
                      "installation to proceed, you will need to reboot your computer. If you decide not to reboot "
                      "now, the software will probably not work until you do reboot.",
                      52);
    RebootYes = new QRadioButton("Yes, I would like to reboot windows", ClientPanel);
    RebootNo = new QRadioButton("No, I would not like to reboot windows", ClientPanel);
    RebootYes->setObjectName("RGItem0");
    RebootNo->setObjectName("RGItem1");
    ClientPanel->layout()->addWidget(RebootYes);
    ClientPanel->layout()->addWidget(RebootNo);
    RG = new QButtonGroup(this);
    RG->setObjectName("RG");
    RG->addButton(RebootYes, 0);
    RG->addButton(RebootNo, 1);
    // Only a click counts as the user's choice; the preselection in BeforeShow does not.
    QObject::connect(RG, &QButtonGroup::idClicked, this, [this](int id) { RGClick(id); });
    // Left to right the buttons read Next, Finish, Previous, because that is the order they are
    // added in.
    ProceedBtn = AddButton("ProceedBtn", "Next >", 5, &TBaseInstallForm::GoNext);
    FinishBtn = AddButton("FinishBtn", "Finish", 72, &TBaseInstallForm::GoNext);
    BackBtn = AddButton("BackBtn", "< Previous", 4, &TBaseInstallForm::GoBack);
}

// SetUpButtons(false) keeps focus off Finish. Yes is preselected only when an install exists and
// its Reboot() is true; otherwise No is. setChecked emits no idClicked, so the preselection isn't
// stored.
void TRebootForm::BeforeShow() {
    SetUpButtons(false);
    IInstallRoot* root = CurrentInstall();
    (root && root->Reboot() ? RebootYes : RebootNo)->setChecked(true);
}

// Id 0 (Yes) sets the reboot flag and id 1 clears it. Without a current install, a click has no
// effect.
void TRebootForm::RGClick(int index) {
    if (IInstallRoot* root = CurrentInstall()) root->SetReboot(index == 0);
}

}  // namespace ostra
