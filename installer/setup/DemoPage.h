// What the setup program's five wizard pages share: the wizard-style layout of the library's
// standard pages with the theme picture, the bottom buttons Back ("< Previous"), Next ("Next >",
// the default button) and Cancel, and the usual preparation before a page shows (Back hidden on
// the first page of the sequence, Next focused). RegisterSetupPages is the start-up step of the
// five page units: each registers its page class with the wizard-page registry, without a dialog
// component, so that the managers of their stages show them.
#pragma once
#include <QLayout>

#include "installer/ui/ordlg_WizardPages.h"

namespace ostra {

class TDemoPage : public TWizardStylePage {
public:
    TDemoPage(QWidget* owner, const char* name, const char* caption, TManagerType stage, int order,
              bool stayOnTop = false);
    void BeforeShow() override;

protected:
    // Back, Next and Cancel in the bottom panel.
    void AddNavigationButtons();
    // An empty label between two texts.
    void AddSpacer();
    // Room below the texts, so that they stay at the top of the page.
    void AddStretch();
};

// Registers the five page classes; the program calls it after InitializeInstallDialogUnits. A
// second call does nothing until UnregisterSetupPages has freed their entries again.
void RegisterSetupPages();
void UnregisterSetupPages();

}  // namespace ostra
