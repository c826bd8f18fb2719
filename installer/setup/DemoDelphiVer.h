// The choice of development environments (Order 40): a box per product, checked when the product
// was found on the machine and enabled when it is found and this setup brings files for it. The
// page skips itself when at most one product folder of the project holds files and such a product
// is present (then every product is chosen). Next warns and stays when no product is present or no
// enabled box is checked; otherwise the checked boxes become the choice (TMainForm::SelectProducts).
#pragma once
#include <QCheckBox>
#include <QGroupBox>
#include <array>

#include "installer/setup/DemoPage.h"
#include "installer/setup/VCLInstall.h"

namespace ostra {

class TBeforeInstallDialog1 : public TDemoPage {
public:
    explicit TBeforeInstallDialog1(QWidget* owner = nullptr);
    static const TInstallFormClass Class;
    bool SkipPage() override;
    void GoNext() override;

    static constexpr const char* NoProductWarning =
        "No Delphi products are selected or the correct version of Delphi is not present on this system. "
        "Installation is unable to proceed.";
    static constexpr const char* NoChoiceWarning =
        "Either no products are selected or present on this system. Installation is unable to proceed.";

    TTranslateLabel* Label1;
    QGroupBox* GroupBox1;
    QCheckBox* D3CB;
    QCheckBox* D4CB;
    QCheckBox* D5CB;
    QCheckBox* D6CB;
    QCheckBox* B6CB;
    QCheckBox* D7CB;
    // The boxes by product index.
    std::array<QCheckBox*, ProductCount> Boxes() const { return {D3CB, D4CB, D5CB, D6CB, B6CB, D7CB}; }
};

}  // namespace ostra
