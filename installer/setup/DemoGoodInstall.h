// The page after a good installation (Order 20, after the release notes): the environments take
// the components at their next start. Back, Next and Finish; Finish shows on the last page.
#pragma once
#include "installer/setup/DemoPage.h"

namespace ostra {

class TAfterGoodInstallDlg : public TDemoPage {
public:
    explicit TAfterGoodInstallDlg(QWidget* owner = nullptr);
    static const TInstallFormClass Class;
    void BeforeShow() override { SetUpButtons(true); }
    TTranslateLabel* Label1;
};

}  // namespace ostra
