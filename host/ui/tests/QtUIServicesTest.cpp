// Message boxes, input boxes and file dialogs on Qt, answered through the modal-run hook: caption,
// icon, text, buttons in order with the first as default, the result of the button clicked or of
// the escape button, the error box of an exception report; and the headless services' scripted
// input, file and help answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "host/Exceptions.h"
#include "host/ui/ModalRun.h"
#include "host/ui/QtUIServices.h"
#include "host/ui/tests/support/OffscreenApp.h"
#include "testsupport/TestFiles.h"

using namespace ostra;
using ostra::test::OffscreenApp;
using ostra::test::TempDir;
using ostra::test::WriteAll;

namespace {

// What a box showed.
struct Shown {
    // Default holds the text of the box's default button, or stays empty when the box has none;
    // Buttons holds every button's text in the order the box lists them.
    QString Caption, Text, Default;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Buttons;
};

// A hook that notes the box and clicks the button with the caption (none: closes it unclicked).
TModalRunHook Answer(Shown& shown, const QString& click) {
    // Captures shown by reference, so the Shown must outlive the hook scope. The hook always
    // returns 0, yet the cases below expect different results, so MessageDlg takes its result from
    // the button the box records as clicked, not from this return value.
    return [&shown, click](QDialog& dialog) {
        // A dialog that is not a QMessageBox makes the reference cast throw std::bad_cast, which
        // fails the test instead of reading the wrong kind of dialog.
        auto& box = dynamic_cast<QMessageBox&>(dialog);
        shown.Caption = box.windowTitle();
        shown.Text = box.text();
        shown.Icon = box.icon();
        shown.Default = box.defaultButton() ? box.defaultButton()->text() : QString();
        shown.Buttons.clear();
        for (QAbstractButton* button : box.buttons()) shown.Buttons << button->text();
        // Texts are compared with their '&' mnemonic markers, so a click is named "&No" or "N&o to
        // All", while "OK" has none.
        for (QAbstractButton* button : box.buttons())
            if (button->text() == click) button->click();
        // An empty caption clicks nothing and rejects the box, as Escape would, so the result is
        // that of the box's escape button.
        if (click.isEmpty()) box.reject();
        return 0;
    };
}

}  // namespace

TEST(QtUIServices, MessageBoxesShowTheirTypeAndAnswerWithTheButtonClicked) {
    OffscreenApp();
    TQtUIServices services;
    struct Case {
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        const char* click;
        int result;
    };
    // With no click, the escape result depends on the buttons: Cancel when offered, No for Yes/No,
    // OK when it is alone, and Cancel again for Abort/Retry/Ignore although no Cancel button is
    // shown.
    const Case cases[] = {
        {mtConfirmation, TMsgDlgButtons{mbYes, mbNo}, "&No", mrNo},
        {mtConfirmation, TMsgDlgButtons{mbNo, mbYes}, "&Yes", mrYes},
        {mtWarning, TMsgDlgButtons{mbYes, mbNo, mbCancel}, "", mrCancel},
        {mtConfirmation, TMsgDlgButtons{mbYes, mbNo}, "", mrNo},
        {mtInformation, TMsgDlgButtons{mbOK}, "", mrOk},
        {mtError, TMsgDlgButtons{mbAbort, mbRetry, mbIgnore}, "&Retry", mrRetry},
        {mtError, TMsgDlgButtons{mbAbort, mbRetry, mbIgnore}, "", mrCancel},
        {mtCustom, TMsgDlgButtons{mbYesToAll, mbNoToAll, mbAll}, "N&o to All", mrNoToAll},
    };
    // Each case gets a fresh Shown and its own hook scope, which ends with the iteration, so no
    // hook carries over into the next case.
    for (const Case& c : cases) {
        Shown shown;
        TModalRunHookScope hook(Answer(shown, c.click));
        // The message is passed as Windows-1252 bytes (0xE9 is é), and the box must show it as the
        // Unicode é, so MessageDlg converts the text through the codec rather than as UTF-8.
        EXPECT_EQ(services.MessageDlg("Delete caf\xE9.dll?", c.type, c.buttons, 0), c.result) << c.click;
        EXPECT_EQ(shown.Text, QString::fromUtf8("Delete caf\xC3\xA9.dll?"));
    }

    Shown shown;
    TModalRunHookScope hook(Answer(shown, "OK"));
    // mbYes is listed last but becomes the default, so the order of the buttons comes from the
    // button set itself, not from the order in the braces.
    services.MessageDlg("x", mtConfirmation, TMsgDlgButtons{mbCancel, mbOK, mbYes}, 0);
    EXPECT_EQ(shown.Caption, "Confirm");
    EXPECT_EQ(shown.Icon, QMessageBox::Question);
    EXPECT_EQ(shown.Default, "&Yes");
    EXPECT_EQ(shown.Buttons.size(), 3);
    // The same hook scope answers this second box; an mtCustom box shows the caption "Ostra",
    // matching the application name OffscreenApp sets, and no icon.
    services.MessageDlg("x", mtCustom, TMsgDlgButtons{mbOK}, 0);
    EXPECT_EQ(shown.Caption, "Ostra");
    EXPECT_EQ(shown.Icon, QMessageBox::NoIcon);
    EXPECT_EQ(shown.Buttons, QStringList{"OK"});
}

TEST(QtUIServices, ExceptionsAreShownInAnErrorBoxAndAbortsAreSilent) {
    OffscreenApp();
    TQtUIServices services;
    Shown shown;
    int boxes = 0;
    // Counts the boxes shown and passes each one on to an Answer hook that clicks OK, so the test
    // can see whether a box appeared at all.
    TModalRunHookScope hook([&](QDialog& dialog) {
        ++boxes;
        return Answer(shown, "OK")(dialog);
    });
    services.HandleException(nullptr, Exception("Unable to write to C:\\x.ini"));
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(shown.Text, "Unable to write to C:\\x.ini");
    EXPECT_EQ(shown.Icon, QMessageBox::Critical);
    EXPECT_EQ(shown.Caption, "Error") << "captioned as MessageDlg's error boxes are";
    // An EAbort is reported without any box, so the count stays at 1.
    services.HandleException(nullptr, EAbort("silent"));
    EXPECT_EQ(boxes, 1);
}

TEST(QtUIServices, TheMessagePumpHandlesWaitingEvents) {
    OffscreenApp();
    TQtUIServices services;
    // The free ApplicationProcessMessages below goes through the services this scope installs.
    TUIServicesScope scope(services);
    bool handled = false;
    // A queued call runs only when events are processed, so handled is still false until the pump
    // runs.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { handled = true; }, Qt::QueuedConnection);
    EXPECT_FALSE(handled);
    ApplicationProcessMessages();
    EXPECT_TRUE(handled);
}

TEST(QtUIServices, InputBoxesAnswerWithTheTextTyped) {
    OffscreenApp();
    TQtUIServices services;
    QString label, caption, start;
    // Builds a hook that types "Café €" into the input box and then accepts it or cancels it.
    auto type = [&](bool accept) {
        return [&, accept](QDialog& dialog) {
            auto& input = dynamic_cast<QInputDialog&>(dialog);
            caption = input.windowTitle();
            label = input.labelText();
            start = input.textValue();
            input.setTextValue(QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC"));
            accept ? input.accept() : input.reject();
            return input.result();
        };
    };
    // The byte 0x80 must show in the box as € (U+20AC), as checked below, so the starting value
    // goes through the Windows-1252 codec.
    std::string value = "old \x80";
    {
        // The scope sits in a block so that it ends before the cancelling hook below is installed.
        TModalRunHookScope hook(type(true));
        EXPECT_TRUE(services.InputQuery("Rename Table", "New name:", value));
    }
    EXPECT_EQ(caption, "Rename Table");
    EXPECT_EQ(label, "New name:");
    EXPECT_EQ(start, QString::fromUtf8("old \xE2\x82\xAC"));
    // The typed Unicode text comes back as Windows-1252 bytes: é as 0xE9 and € as 0x80.
    EXPECT_EQ(value, "Caf\xE9 \x80");
    TModalRunHookScope hook(type(false));
    EXPECT_FALSE(services.InputQuery("Rename Table", "New name:", value));
    // Cancelling leaves the value untouched, even though the hook typed new text into the box.
    EXPECT_EQ(value, "Caf\xE9 \x80");
}

TEST(QtUIServices, FileDialogsAreQtsOwnWithTheFiltersAndTheChoice) {
    OffscreenApp();
    TempDir dir;
    WriteAll(dir.File("a.orq"), "x");
    // Filters come as "description|patterns" pairs. A description that already shows its patterns
    // is kept as it is, while "CSV|*.csv;*.tsv" becomes "CSV (*.csv *.tsv)", with ';' turned into
    // spaces.
    EXPECT_EQ(FileDialogNameFilters("ORQ files (*.orq)|*.orq"), QStringList{"ORQ files (*.orq)"});
    EXPECT_EQ(FileDialogNameFilters("Text files (*.txt)|*.txt|CSV|*.csv;*.tsv"),
              (QStringList{"Text files (*.txt)", "CSV (*.csv *.tsv)"}));
    EXPECT_TRUE(FileDialogNameFilters("").isEmpty());

    TQtUIServices services;
    QFileDialog::AcceptMode mode{};
    QStringList filters;
    QString suffix, title;
    // An empty name rejects the dialog; any other name is selected and then accepted.
    auto choose = [&](const QString& name) {
        return [&, name](QDialog& dialog) {
            auto& files = dynamic_cast<QFileDialog&>(dialog);
            mode = files.acceptMode();
            filters = files.nameFilters();
            suffix = files.defaultSuffix();
            title = files.windowTitle();
            if (name.isEmpty()) {
                files.reject();
            } else {
                files.selectFile(name);
                // QFileDialog's own accept is not public, so it is called by name through the
                // meta-object system, which runs the file dialog's accept rather than only
                // QDialog's.
                QMetaObject::invokeMethod(&files, "accept");
            }
            return files.result();
        };
    };
    // A single-selection open dialog titled "Open", starting in the temporary folder with no
    // proposed name.
    TFileDialogRequest open{fdOpen, "Open", "ORQ files (*.orq)|*.orq", "orq", dir.Path(), "", false, {}};
    {
        TModalRunHookScope hook(choose(QString::fromStdString(dir.File("a.orq"))));
        EXPECT_TRUE(services.FileDialog(open));
    }
    EXPECT_EQ(open.FileName, dir.File("a.orq"));
    EXPECT_EQ(mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(filters, QStringList{"ORQ files (*.orq)"});
    EXPECT_EQ(suffix, "orq");
    EXPECT_EQ(title, "Open");

    TFileDialogRequest save{fdSave, "", "ORQ files (*.orq)|*.orq", "orq", dir.Path(), "new", false, {}};
    {
        TModalRunHookScope hook(choose(QString::fromStdString(dir.File("new"))));
        EXPECT_TRUE(services.FileDialog(save));
    }
    EXPECT_EQ(mode, QFileDialog::AcceptSave);
    // The name "new" was chosen without an extension, and the default suffix "orq" is added to it.
    EXPECT_EQ(save.FileName, dir.File("new.orq"));  // the default extension is added
    // An existing file is chosen without a question of Qt's own (it would bypass the hook).
    TFileDialogRequest again{fdSave, "", "ORQ files (*.orq)|*.orq", "orq", dir.Path(), "", false, {}};
    {
        TModalRunHookScope hook(choose(QString::fromStdString(dir.File("a.orq"))));
        EXPECT_TRUE(services.FileDialog(again));
    }
    EXPECT_EQ(again.FileName, dir.File("a.orq"));

    // This hook stays for the rest of the test and cancels the dialog, so FileName keeps the
    // proposed "kept".
    TModalRunHookScope hook(choose(""));
    TFileDialogRequest cancelled{fdOpen, "", "", "", dir.Path(), "kept", false, {}};
    EXPECT_FALSE(services.FileDialog(cancelled));
    EXPECT_EQ(cancelled.FileName, "kept");
}

// An open dialog with MultiSelect takes several files typed at once, as the user types them.
TEST(QtUIServices, AMultiSelectOpenDialogTakesSeveralFilesTypedAtOnce) {
    OffscreenApp();
    TempDir dir;
    WriteAll(dir.File("ALLTYPES.DB"), "x");
    WriteAll(dir.File("SPILL.DB"), "x");
    TQtUIServices services;
    QFileDialog::FileMode mode{};
    TModalRunHookScope hook([&](QDialog& dialog) {
        auto& files = dynamic_cast<QFileDialog&>(dialog);
        mode = files.fileMode();
        // Types two quoted names, relative to the dialog's folder, into Qt's own file-name field.
        // findChild returns null if no such field exists, and the test would crash.
        files.findChild<QLineEdit*>("fileNameEdit")->setText("\"ALLTYPES.DB\" \"SPILL.DB\"");
        QMetaObject::invokeMethod(&files, "accept");
        return files.result();
    });
    TFileDialogRequest request{fdOpen, "", "BDE tables (*.db)|*.db", "", dir.Path(), "", true, {}};
    ASSERT_TRUE(services.FileDialog(request));
    // MultiSelect makes the dialog accept only existing files, several at once.
    EXPECT_EQ(mode, QFileDialog::ExistingFiles);
    EXPECT_EQ(request.FileNames, (std::vector<std::string>{dir.File("ALLTYPES.DB"), dir.File("SPILL.DB")}));
    // FileName is set to the first of the chosen files.
    EXPECT_EQ(request.FileName, dir.File("ALLTYPES.DB"));
}

TEST(QtUIServices, HelpFilesMustExist) {
    OffscreenApp();
    TQtUIServices services;
    TempDir dir;
    // The help file does not exist, so ShowHelpFile returns false.
    EXPECT_FALSE(services.ShowHelpFile(dir.File("missing.html"), 10));
}

TEST(HeadlessUIServices, InputFileAndHelpAnswersAreScriptedAndRecorded) {
    THeadlessUIServices services;
    std::string value = "start";
    // No answer is scripted, so the box is cancelled. The call is still recorded, which makes
    // three records below.
    EXPECT_FALSE(services.InputQuery("C", "P", value));  // nothing scripted: cancelled
    services.ScriptInput(true, "typed");
    // Queues a cancel after the typed answer; answers are used in the order they were queued.
    services.ScriptInput(false);
    EXPECT_TRUE(services.InputQuery("C", "P", value));
    EXPECT_EQ(value, "typed");
    EXPECT_FALSE(services.InputQuery("C", "P", value));
    EXPECT_EQ(value, "typed");
    ASSERT_EQ(services.Inputs().size(), 3u);
    // The record holds the value as it was passed in ("start"), not the answer typed.
    EXPECT_EQ(services.Inputs()[1].Value, "start");

    TFileDialogRequest request{fdSave, "Save", "ORQ files (*.orq)|*.orq", "orq", "/tmp", "x", false, {}};
    EXPECT_FALSE(services.FileDialog(request));
    services.ScriptFileName(true, "/data/new.orq");
    EXPECT_TRUE(services.FileDialog(request));
    EXPECT_EQ(request.FileName, "/data/new.orq");
    ASSERT_EQ(services.FileDialogs().size(), 2u);
    // The record keeps the proposed name "x", not the scripted path.
    EXPECT_EQ(services.FileDialogs()[1].FileName, "x");
    // Several paths at once: all of them for a MultiSelect dialog, the first for another.
    TFileDialogRequest several{fdOpen, "", "", "", "/data", "", true, {}};
    // One scripted answer that carries several paths.
    services.ScriptFileNames({"/data/A.DB", "/data/B.DB"});
    EXPECT_TRUE(services.FileDialog(several));
    EXPECT_EQ(several.FileNames, (std::vector<std::string>{"/data/A.DB", "/data/B.DB"}));
    EXPECT_EQ(several.FileName, "/data/A.DB");
    services.ScriptFileNames({"/data/A.DB", "/data/B.DB"});
    // A dialog without MultiSelect keeps only the first of the scripted paths.
    EXPECT_TRUE(services.FileDialog(request));
    EXPECT_EQ(request.FileNames, std::vector<std::string>{"/data/A.DB"});

    TempDir dir;
    WriteAll(dir.File("help.html"), "<html/>");
    EXPECT_TRUE(services.ShowHelpFile(dir.File("help.html"), 10));
    EXPECT_FALSE(services.ShowHelpFile(dir.File("none.html"), 0));
    // Both help calls are recorded, whether or not the file exists.
    ASSERT_EQ(services.HelpCalls().size(), 2u);
    EXPECT_EQ(services.HelpCalls()[0].Context, 10);
}
