// Shared helpers of the install dialog tests (see the header).
#include "installer/ui/tests/support/DialogFixture.h"

#include "host/ui/tests/support/OffscreenApp.h"
#include "installer/ui/InstallDialogUnits.h"

namespace ostra::test {

// Child records a test failure when the button is missing, so the click happens only when the
// button is found.
void Click(QWidget* form, const char* name) {
    if (auto* button = Child<QAbstractButton>(form, name)) button->click();
}

// For each modal run, takes the next answer; the result is reset to 0 first, so an answer that
// closes nothing returns 0.
ModalAnswers::ModalAnswers()
    : FHook([this](QDialog& dialog) {
          size_t run = modalRuns++;
          EXPECT_LT(run, answers.size()) << "an unexpected dialog: " << dialog.objectName().toStdString();
          // With no answer left, the failure is recorded above and the run returns 0 at once.
          if (run >= answers.size()) return 0;
          dialog.setResult(0);
          answers[run](dialog);
          return dialog.result();
      }) {}

// Every queued answer must have been used by a modal run before the fixture ends.
ModalAnswers::~ModalAnswers() { EXPECT_EQ(modalRuns, answers.size()) << "dialogs expected but not shown"; }

// The offscreen application exists before any widget is made, and the dialog units are started
// before any dialog component is created.
DialogFixture::DialogFixture() {
    OffscreenApp();
    InitializeInstallDialogUnits();
    RegisterTestTreeClasses();
    root = CreateComponent<TDialogTestRoot>(&form);
    root->SetName("Install1");
}

}  // namespace ostra::test
