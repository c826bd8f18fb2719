// The page after a good installation (see the header).
#include "installer/setup/DemoGoodInstall.h"

namespace ostra {

// Class pairs the class name with a factory that builds the page on the given owner;
// RegisterSetupPages hands it to the wizard-page registry.
const TInstallFormClass TAfterGoodInstallDlg::Class{"TAfterGoodInstallDlg",
                                                    [](QWidget* o) { return new TAfterGoodInstallDlg(o); }};

TAfterGoodInstallDlg::TAfterGoodInstallDlg(QWidget* owner)
    : TDemoPage(owner, "AfterGoodInstallDlg", "Installation complete", dmAfterGoodInstall, 20) {
    Label1 = AddLabel("Label1",
                      "The software has been properly installed. The component/s should be available when you next "
                      "start your Borland product.",
                      38);
    // The stretch takes the spare height under the label so the text stays at the top, and the
    // completion buttons go below it.
    AddStretch();
    AddCompletionButtons();
}

}  // namespace ostra
