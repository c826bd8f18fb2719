// The welcome page (first of the setup's pages before the installation, Order 5): what the setup
// installs and what the user should close first.
#pragma once
#include "installer/setup/DemoPage.h"

namespace ostra {

class TWelcomeForm : public TDemoPage {
public:
    // The first "Product" of the introduction names the product (TMainForm::GetProductCaption).
    explicit TWelcomeForm(QWidget* owner = nullptr);
    static const TInstallFormClass Class;
    TTranslateLabel* lblIntro;
    TTranslateLabel* Label2;
    TTranslateLabel* TranslateLabel1;
    TTranslateLabel* Label3;
};

}  // namespace ostra
