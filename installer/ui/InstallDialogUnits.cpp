// Start-up order of the install dialog units (see the header).
#include "installer/ui/InstallDialogUnits.h"

#include "installer/library/InstallerClasses.h"
#include "installer/ui/dlgcmp_StandardDlgs.h"
#include "installer/ui/dlgcmp_TBaseDlg.h"
#include "installer/ui/ordlg_StageForms.h"
#include "installer/ui/ordlg_WizardPages.h"

namespace ostra {

namespace {
// Makes repeated initialisation a no-op, and makes finalisation do nothing unless initialisation
// ran.
bool gInitialized = false;
// Kept only so that FinalizeInstallDialogUnits can delete them.
TBIFEntry* gChangeDiskEntry = nullptr;
TBIFEntry* gCopyEntry = nullptr;
}  // namespace

void InitializeInstallDialogUnits() {
    if (gInitialized) return;
    gInitialized = true;
    // 0. The component classes that form streams name.
    RegisterInstallerClasses();
    RegisterStandardDialogClasses();
    // 1. The form units.
    TBIFEntry* license = RegisterInstallForm(&TLicenseForm::Class, nullptr, 0);
    TBIFEntry* readme = RegisterInstallForm(&TReadmeForm::Class, nullptr, 0);
    TBIFEntry* good = RegisterInstallForm(&TGoodInstallForm::Class, nullptr, 0);
    TBIFEntry* bad = RegisterInstallForm(&TBadInstallForm::Class, nullptr, 0);
    TBIFEntry* reboot = RegisterInstallForm(&TRebootForm::Class, nullptr, 0);
    gChangeDiskEntry = RegisterChangeDiskForm(&TChangeDiskForm::Class, nullptr, 0);
    gCopyEntry = RegisterDuringCopyForm(&TCopyFileForm::Class, nullptr, 0);
    // 2. The component units withdraw them.
    UnregisterInstallForm(license);
    UnregisterInstallForm(readme);
    UnregisterInstallForm(good);
    UnregisterInstallForm(bad);
    UnregisterInstallForm(reboot);
    // The change-disk and copy entries are withdrawn but kept for deletion later; the install-form
    // entries are not kept.
    WithdrawChangeDiskForm(gChangeDiskEntry);
    WithdrawDuringCopyForm(gCopyEntry);
    // 3. The stage display.
    InstallQtDialogStageDisplay();
}

void FinalizeInstallDialogUnits() {
    if (!gInitialized) return;
    gInitialized = false;
    // Deleting a null pointer does nothing, and the pointers are cleared afterwards so no stale
    // value remains.
    delete gChangeDiskEntry;
    delete gCopyEntry;
    gChangeDiskEntry = gCopyEntry = nullptr;
    while (InstallFormCount() > 0) UnregisterInstallForm(GetInstallFormEntry(InstallFormCount() - 1));
    while (!DuringCopyForms().empty()) UnregisterDuringCopyForm(DuringCopyForms().back());
    while (!ChangeDiskForms().empty()) UnregisterChangeDiskForm(ChangeDiskForms().back());
    // Undoes step 3 last, after the registered forms of each kind have been removed from the end
    // of their list until none remain.
    RemoveQtDialogStageDisplay();
}

}  // namespace ostra
