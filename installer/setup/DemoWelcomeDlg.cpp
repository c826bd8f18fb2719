// The welcome page (see the header).
#include "installer/setup/DemoWelcomeDlg.h"

#include "installer/setup/frmMain.h"
#include "host/ui/QtText.h"

namespace ostra {

const TInstallFormClass TWelcomeForm::Class{"TWelcomeForm", [](QWidget* o) { return new TWelcomeForm(o); }};

// Stage dmBeforeInstall, Order 5. It is the only page here that passes stayOnTop as true.
TWelcomeForm::TWelcomeForm(QWidget* owner) : TDemoPage(owner, "WelcomeForm", "Welcome", dmBeforeInstall, 5, true) {
    lblIntro = AddLabel("lblIntro", "This program will install a copy of the Product onto your computer.", 10);
    AddSpacer();
    Label2 = AddLabel("Label2",
                      "It is strongly recommended that you exit all Windows programs before running this setup. If "
                      "you need to close any programs, click Cancel to quit the setup and then close the programs.",
                      11);
    AddSpacer();
    TranslateLabel1 = AddLabel("TranslateLabel1",
                               "Ensure that neither Delphi nor C++ Builder are currently running on your system before "
                               "proceeding with the installation. In addition, ensure that your version of Delphi is up "
                               "to date.",
                               0);
    AddSpacer();
    Label3 = AddLabel("Label3", "Click Next to continue with the installation.", 12);
    AddStretch();
    AddNavigationButtons();
    // The label's current text is read back, and its first "Product" (7 characters) is replaced
    // with GetProductCaption. For example, the caption "Alpha" gives "...install a copy of the
    // Alpha onto...". When the word is absent, the text is set back unchanged. Without a main
    // form, nothing is replaced.
    if (TMainForm* form = MainForm()) {
        std::string intro = FromQString(lblIntro->text());
        const size_t at = intro.find("Product");
        if (at != std::string::npos) intro.replace(at, 7, form->GetProductCaption());
        lblIntro->setText(ToQString(intro));
    }
}

}  // namespace ostra
