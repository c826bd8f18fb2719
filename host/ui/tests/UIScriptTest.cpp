// The scripted services of programs that tests start: answers in order and then the headless
// default, the log of boxes, exceptions and clicks, lines that are not understood, and clicks on
// buttons found by name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include "host/Exceptions.h"
#include "host/ui/UIScript.h"
#include "host/ui/tests/support/OffscreenApp.h"
#include "testsupport/TestFiles.h"

using namespace ostra;
using ostra::test::OffscreenApp;
using ostra::test::ReadAll;
using ostra::test::TempDir;
using ostra::test::WriteAll;

TEST(UIScript, AnswersInOrderThenTheDefaultAndEveryBoxLogged) {
    TempDir dir;
    // Covers a comment line, a blank line and a line with spaces around it; all three are skipped
    // or trimmed.
    WriteAll(dir.File("script"), "# the questions\nanswer No\n\n  answer YesToAll  \nclick StartBtn\nclick CloseBtn\n");
    TScriptedUIServices services;
    std::string error;
    ASSERT_TRUE(services.LoadScript(dir.File("script"), error)) << error;
    // The log is appended to as each box is answered, so it must be set before the calls below.
    services.SetLogPath(dir.File("log"));

    // The "\r\n" in the text is logged as the two characters "\n", so each box still takes exactly
    // one line of the log.
    EXPECT_EQ(services.MessageDlg("first\r\nline", mtConfirmation, TMsgDlgButtons{mbYes, mbNo}, 0), mrNo);
    EXPECT_EQ(services.MessageDlg("second", mtConfirmation, TMsgDlgButtons{mbYesToAll, mbNo}, 0), mrYesToAll);
    // No answers are left, so this box takes the headless default, the first button offered: Yes.
    EXPECT_EQ(services.MessageDlg("third", mtConfirmation, TMsgDlgButtons{mbYes, mbNo}, 0), mrYes);
    services.HandleException(nullptr, Exception("Unable to write"));
    // An EAbort is reported silently and leaves no line in the log.
    services.HandleException(nullptr, EAbort("silent"));
    EXPECT_EQ(ReadAll(dir.File("log")),
              "message No first\\nline\nmessage YesToAll second\nmessage Yes third\nexception Unable to write\n");
    // Loading the script only stores the click lines; nothing is clicked until Click is called.
    EXPECT_EQ(services.Clicks(), (std::vector<std::string>{"StartBtn", "CloseBtn"}));
    // All three boxes are recorded, including the one answered by the default.
    EXPECT_EQ(services.Messages().size(), 3u);
}

TEST(UIScript, LinesNotUnderstoodAreNamed) {
    TempDir dir;
    // An error names the script path, then ":" with the line number, then ": not understood: " and
    // the line as written.
    const std::pair<const char*, const char*> cases[] = {
        {"answer Yes\nanswer Maybe\n", ":2: not understood: answer Maybe"},
        {"click\n", ":1: not understood: click"},
        {"press StartBtn\n", ":1: not understood: press StartBtn"},
    };
    for (const auto& [script, message] : cases) {
        WriteAll(dir.File("script"), script);
        TScriptedUIServices services;
        std::string error;
        EXPECT_FALSE(services.LoadScript(dir.File("script"), error));
        EXPECT_EQ(error, dir.File("script") + message);
    }
    TScriptedUIServices services;
    std::string error;
    // A script that cannot be read gives its own message, with no line number.
    EXPECT_FALSE(services.LoadScript(dir.File("missing"), error));
    EXPECT_EQ(error, "the script " + dir.File("missing") + " cannot be read");
}

TEST(UIScript, ClicksFindVisibleEnabledButtonsByName) {
    OffscreenApp();
    TempDir dir;
    TScriptedUIServices services;
    services.SetLogPath(dir.File("log"));
    // The window owns the button, and the button is deleted together with it.
    QWidget window;
    auto* go = new QPushButton("&Go", &window);
    go->setObjectName("Go");
    int clicks = 0;
    QObject::connect(go, &QPushButton::clicked, [&] { ++clicks; });
    // This window is never shown, so its button is logged as "not found" rather than as hidden.
    QWidget hidden;
    (new QPushButton("&Hidden", &hidden))->setObjectName("Hidden");

    window.show();
    services.Click("Go");
    // A disabled button is found but not clicked, and it is logged with ": disabled".
    go->setEnabled(false);
    services.Click("Go");
    services.Click("Hidden");
    services.Click("Missing");
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(ReadAll(dir.File("log")), "click Go\nclick Go: disabled\nclick Hidden: not found\nclick Missing: not found\n");
}

TEST(UIScript, InputAndFileAnswersInOrderAndLogged) {
    TempDir dir;
    // An input or file answer takes the rest of the line, spaces included, as in "/data/x y.orq".
    WriteAll(dir.File("script"), "input New Orders\ncancel input\nfile /data/x y.orq\ncancel file\n");
    TScriptedUIServices services;
    std::string error;
    ASSERT_TRUE(services.LoadScript(dir.File("script"), error)) << error;
    services.SetLogPath(dir.File("log"));
    std::string value;
    EXPECT_TRUE(services.InputQuery("Rename", "New name:", value));
    EXPECT_EQ(value, "New Orders");
    EXPECT_FALSE(services.InputQuery("Rename", "New name:", value));
    TFileDialogRequest request;
    EXPECT_TRUE(services.FileDialog(request));
    EXPECT_EQ(request.FileName, "/data/x y.orq");
    // A cancelled file dialog logs the proposed path it was given.
    request.FileName = "proposed";
    EXPECT_FALSE(services.FileDialog(request));
    // The script has no answers left, so this dialog is cancelled by default and is logged in the
    // same way.
    EXPECT_FALSE(services.FileDialog(request));  // nothing left: cancelled
    // A help call is logged with its path and context, even though the file does not exist.
    services.ShowHelpFile(dir.File("help.html"), 10);
    EXPECT_EQ(ReadAll(dir.File("log")), "input OK New name:\ninput Cancel New name:\nfile OK /data/x y.orq\n"
                                        "file Cancel proposed\nfile Cancel proposed\nhelp " + dir.File("help.html") + " 10\n");

    // "cancel" accepts only "input" and "file" after it, so this script fails to load.
    WriteAll(dir.File("bad"), "cancel answer\n");
    EXPECT_FALSE(services.LoadScript(dir.File("bad"), error));
}
