// The setup program's wizard pages: their shared base and their registration (see the header).
#include "installer/setup/DemoPage.h"

#include <vector>

#include "installer/setup/DemoDelphiVer.h"
#include "installer/setup/DemoGoodInstall.h"
#include "installer/setup/DemoInstallCheck.h"
#include "installer/setup/DemoWelcomeDlg.h"
#include "installer/setup/ordlg_SelectDestination.h"

namespace ostra {

TDemoPage::TDemoPage(QWidget* owner, const char* name, const char* caption, TManagerType stage, int order,
                     bool stayOnTop)
    : TWizardStylePage(owner, name, caption, stage, order, stayOnTop) {
    // Every page gets the same fixed size of 478 by 395.
    resize(478, 395);
}

void TDemoPage::AddNavigationButtons() {
    // Each button is tied to the base form's GoBack, GoNext or CancelClick. Next is made the
    // default button.
    BackBtn = AddButton("BackBtn", "< Previous", 4, &TBaseInstallForm::GoBack);
    ProceedBtn = AddButton("ProceedBtn", "Next >", 5, &TBaseInstallForm::GoNext);
    ProceedBtn->setDefault(true);
    CancelBtn = AddButton("CancelBtn", "Cancel", 6, &TBaseInstallForm::CancelClick);
}

// The label has no name and no text; it only adds a blank row between texts.
void TDemoPage::AddSpacer() { AddLabel("", "", 0); }

void TDemoPage::AddStretch() {
    // An expanding vertical spacer absorbs the extra height below the texts.
    ClientPanel->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void TDemoPage::BeforeShow() {
    BackBtn->setVisible(!IsFirstPage());
    // Next is focused only while it is not hidden and the page is already visible.
    if (!ProceedBtn->isHidden() && isVisible()) ProceedBtn->setFocus();
}

namespace {
std::vector<TBIFEntry*>& SetupPageEntries() {
    // As a function-local static, the list is created on first use, whichever unit calls first.
    static std::vector<TBIFEntry*> entries;
    return entries;
}
}  // namespace

void RegisterSetupPages() {
    // A non-empty list means the pages are registered already, so a second call returns without
    // adding duplicates.
    if (!SetupPageEntries().empty()) return;
    // The five classes are registered in this order, each with a null dialog component and 0.
    for (const TInstallFormClass* page : {&TWelcomeForm::Class, &TBeforeInstallDialog1::Class,
                                          &TSelectDestinationForm::Class, &TConfirmInstall::Class,
                                          &TAfterGoodInstallDlg::Class})
        SetupPageEntries().push_back(RegisterInstallForm(page, nullptr, 0));
}

void UnregisterSetupPages() {
    for (TBIFEntry* entry : SetupPageEntries()) UnregisterInstallForm(entry);
    // Clearing after unregistering lets a later RegisterSetupPages register the pages again.
    SetupPageEntries().clear();
}

}  // namespace ostra
