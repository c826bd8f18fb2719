// What the tests of the install dialogs share: a form with an install root whose answer to a
// cancel and whose restart flag the test sets, the dialog units started, a modal hook that runs a
// test's answer for each dialog it is shown, and finding a form's controls by name.
#pragma once
#include <QAbstractButton>
#include <QDialog>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/Graphics.h"
#include "host/UIServices.h"
#include "host/ui/ModalRun.h"
#include "installer/library/tests/support/InstallTree.h"
#include "installer/library/tests/support/TestMachine.h"

namespace ostra::test {

class TDialogTestRoot : public TTestInstall {
public:
    using TTestInstall::TTestInstall;
    bool ConfirmUserAbort() override {
        ++AbortQuestions;
        return ConfirmAbort;
    }
    bool Reboot() const override { return RebootFlag; }
    void SetReboot(bool value) override { RebootFlag = value; }
    const TPicture* DialogThemeBitmap() const override { return &Theme; }

    bool ConfirmAbort = true;
    int AbortQuestions = 0;
    bool RebootFlag = false;
    TPicture Theme;  // empty unless a test sets it
};

// Finds the child of `form` with the object name, failing the test when there is none.
template <class T = QWidget>
T* Child(QWidget* form, const char* name) {
    T* child = form->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Clicks the named button of the form.
void Click(QWidget* form, const char* name);

// Answers the modal runs of its lifetime: each calls the next answer with the dialog and returns
// what the run returns (the dialog's result unless the answer decides otherwise). A run with no
// answer left, and an answer left unused at the end, fail the test.
struct ModalAnswers {
    ModalAnswers();
    ~ModalAnswers();
    ModalAnswers(const ModalAnswers&) = delete;
    ModalAnswers& operator=(const ModalAnswers&) = delete;

    std::vector<std::function<void(QDialog&)>> answers;
    size_t modalRuns = 0;

private:
    TModalRunHookScope FHook;
};

struct DialogFixture : ::testing::Test, ModalAnswers {
    DialogFixture();

    TestMachine machine;
    TComponent form{nullptr};
    TDialogTestRoot* root;
};

}  // namespace ostra::test
