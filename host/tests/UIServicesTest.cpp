// The user-interface services: the headless default's answers and records, scripting, and the
// exception handler behind TDataSet::InternalHandleException.
#include <gtest/gtest.h>

#include "host/Exceptions.h"
#include "host/Object.h"
#include "host/UIServices.h"

namespace ostra::test {
namespace {

// With no script, each dialog answers with the result of the first offered button. A scripted
// answer replaces that for the next dialog. Every dialog is logged with its text, type and result.
TEST(UIServices, HeadlessDialogsAnswerWithTheFirstOfferedButtonOrTheScript) {
    THeadlessUIServices ui;
    // While the scope lives, MessageDlg and ApplicationHandleException go to ui, as the records in
    // ui show.
    TUIServicesScope scope(ui);
    EXPECT_EQ(MessageDlg("Saved", mtInformation, {mbOK}), mrOk);
    EXPECT_EQ(MessageDlg("Save changes?", mtConfirmation, {mbYes, mbNo}), mrYes);
    EXPECT_EQ(MessageDlg("Retry?", mtError, {mbAbort, mbRetry, mbIgnore}), mrAbort);
    ui.ScriptAnswer(mrNo);
    EXPECT_EQ(MessageDlg("Save changes?", mtConfirmation, {mbYes, mbNo}), mrNo);
    ASSERT_EQ(ui.Messages().size(), 4u);
    EXPECT_EQ(ui.Messages()[3].Msg, "Save changes?");
    EXPECT_EQ(ui.Messages()[3].DlgType, mtConfirmation);
    EXPECT_EQ(ui.Messages()[3].Result, mrNo);
    ui.ClearLog();
    EXPECT_TRUE(ui.Messages().empty());
}

TEST(UIServices, HeadlessLoginAnswersFromTheScriptThenFromTheInstalledDialog) {
    THeadlessUIServices ui;
    TUIServicesScope scope(ui);
    // Clears the installed dialog, keeping the old one to put back at the end. With neither a
    // script nor a dialog, the first call returns false.
    const TLoginDialogProc saved = SetLoginDialogProc({});
    TLoginRequest request{"shop.orq", 3, "", "", ""};
    EXPECT_FALSE(ui.LoginDialog(request));  // no script, no dialog: cancelled
    int shown = 0;
    SetLoginDialogProc([&](TLoginRequest& Request) {
        ++shown;
        Request.UserName = "typed";
        return true;
    });
    // The scripted login serves one call. The next call falls through to the installed dialog,
    // which therefore runs only once. All three calls, including the cancelled one, are logged.
    ui.ScriptLogin(true, "key", "scripted", "pw");
    EXPECT_TRUE(ui.LoginDialog(request));
    EXPECT_EQ(request.UserName, "scripted");
    EXPECT_TRUE(ui.LoginDialog(request));
    EXPECT_EQ(request.UserName, "typed");
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(ui.LoginRequests().size(), 3u);
    SetLoginDialogProc(saved);
}

// The handler records the exception in flight together with its sender, skips EAbort, and does
// nothing when called outside a catch.
TEST(UIServices, TheExceptionHandlerRecordsAllButAborts) {
    THeadlessUIServices ui;
    {
        TUIServicesScope scope(ui);
        EXPECT_EQ(&UIServices(), &ui);
        TObject sender;
        try {
            throw EDatabaseError("broken");
        } catch (...) {
            ApplicationHandleException(&sender);
        }
        try {
            throw EAbort("quiet");
        } catch (...) {
            ApplicationHandleException(&sender);
        }
        ApplicationHandleException(&sender);  // no exception in flight: nothing
        ASSERT_EQ(ui.Exceptions().size(), 1u);
        EXPECT_EQ(ui.Exceptions()[0].Message, "broken");
        EXPECT_EQ(ui.Exceptions()[0].Sender, &sender);
    }
    // After the scope ends, UIServices() no longer returns ui.
    EXPECT_NE(&UIServices(), &ui) << "the scope restores the previous services";
}

}  // namespace
}  // namespace ostra::test
