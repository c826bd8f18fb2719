// The choice of development environments (see the header).
#include "installer/setup/DemoDelphiVer.h"

#include <QVBoxLayout>

#include "host/UIServices.h"
#include "installer/setup/frmMain.h"

namespace ostra {

// Registers the page class by name with a factory that builds it on a given owner.
const TInstallFormClass TBeforeInstallDialog1::Class{"TBeforeInstallDialog1",
                                                     [](QWidget* o) { return new TBeforeInstallDialog1(o); }};

TBeforeInstallDialog1::TBeforeInstallDialog1(QWidget* owner)
    : TDemoPage(owner, "BeforeInstallDialog1", "Delphi version selection", dmBeforeInstall, 40) {
    Label1 = AddLabel("Label1",
                      "The component/s can install into the following Borland products if these are detected on "
                      "your computer. Select the versions you want to install into.",
                      0);
    GroupBox1 = new QGroupBox("Borland Products", ClientPanel);
    GroupBox1->setObjectName("GroupBox1");
    auto* boxes = new QVBoxLayout(GroupBox1);
    // Each box takes its caption from the product's traits and joins the vertical layout in call
    // order, which sets its place on screen; GroupBox1 is its parent.
    auto box = [&](const char* name, int index) {
        auto* check = new QCheckBox(ProductTraits(index).Name, GroupBox1);
        check->setObjectName(name);
        boxes->addWidget(check);
        return check;
    };
    // Boxes() returns these boxes in this same order, and the loops treat position i as product
    // index i.
    D3CB = box("D3CB", piDelphi3);
    D4CB = box("D4CB", piDelphi4);
    D5CB = box("D5CB", piDelphi5);
    D6CB = box("D6CB", piDelphi6);
    B6CB = box("B6CB", piBuilder6);
    D7CB = box("D7CB", piDelphi7);
    ClientPanel->layout()->addWidget(GroupBox1);
    AddStretch();
    AddNavigationButtons();
    // The wizards of the other stages make the page too, only to drop it.
    TMainForm* form = CurrentDialogManager() && DM != CurrentDialogManager() ? nullptr : MainForm();
    const std::array<QCheckBox*, ProductCount> checks = Boxes();
    for (int i = 0; i < ProductCount; ++i) {
        // && stops before form-> is used when there is no form or package installer; a box is
        // enabled only when its product was found and the form supports that version.
        const bool found = form && form->PackageInstaller() && form->PackageInstaller()->GetProductInfo(i).Found;
        checks[i]->setChecked(found);
        checks[i]->setEnabled(found && form->CheckComponentSupportVersion(i));
    }
}

// Without a main form the page is always shown.
bool TBeforeInstallDialog1::SkipPage() { return MainForm() && MainForm()->VersionPageSkipped(); }

void TBeforeInstallDialog1::GoNext() {
    TMainForm* form = MainForm();
    // No form at all gives the same warning as no product present.
    if (!form || !form->IsAnyProductPresent()) {
        MessageDlg(NoProductWarning, mtWarning, {mbOK});
        return;
    }
    std::array<bool, ProductCount> choices{};
    bool any = false;
    const std::array<QCheckBox*, ProductCount> checks = Boxes();
    for (int i = 0; i < ProductCount; ++i) {
        // Every checked box goes into the choice, even a disabled one, but only an enabled checked
        // box counts for any; a product that was found but is unsupported is checked and disabled,
        // so any stays false and the second warning shows.
        choices[i] = checks[i]->isChecked();
        any = any || (checks[i]->isEnabled() && checks[i]->isChecked());
    }
    if (!any) {
        MessageDlg(NoChoiceWarning, mtWarning, {mbOK});
        return;
    }
    // The choice is handed over only after both checks pass, and the base GoNext then moves on.
    form->SelectProducts(choices);
    TDemoPage::GoNext();
}

}  // namespace ostra
