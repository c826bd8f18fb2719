// The confirmation page (see the header).
#include "installer/setup/DemoInstallCheck.h"

#include "host/StringList.h"
#include "host/ui/QtText.h"
#include "installer/setup/frmMain.h"

namespace ostra {

// Class pairs the class name with a factory that builds the page on the given owner;
// RegisterSetupPages hands it to the wizard-page registry.
const TInstallFormClass TConfirmInstall::Class{"TConfirmInstall", [](QWidget* o) { return new TConfirmInstall(o); }};

TConfirmInstall::TConfirmInstall(QWidget* owner)
    : TDemoPage(owner, "ConfirmInstall", "Confirm install details", dmBeforeInstall, 60) {
    Label1 = AddLabel("Label1",
                      "The installation is about to commence. Check the following settings are correct and press "
                      "'Next'  to proceed or 'Previous' to  change",
                      0);
    // The memo is read-only and gets a scroll bar that always shows. Its background takes the
    // palette's button colour, so it reads as a summary rather than an input.
    Memo1 = new QPlainTextEdit(ClientPanel);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette palette = Memo1->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    Memo1->setPalette(palette);
    // It is added to ClientPanel's layout after the label, so it sits under the text.
    ClientPanel->layout()->addWidget(Memo1);
    AddNavigationButtons();
}

// The memo is rebuilt on every show, so changes made on earlier pages appear when the user comes
// back. Without a main form, the previous text stays.
void TConfirmInstall::BeforeShow() {
    if (TMainForm* form = MainForm()) {
        TStringList lines;
        form->FillConfirmMemo(lines);
        QStringList text;
        // Each line of the string list is converted on its own, then all are joined with '\n'.
        for (int i = 0; i < lines.Count(); ++i) text << ToQString(lines.Strings(i));
        Memo1->setPlainText(text.join('\n'));
    }
    // The base runs last to hide Back on the first page and focus Next.
    TDemoPage::BeforeShow();
}

}  // namespace ostra
