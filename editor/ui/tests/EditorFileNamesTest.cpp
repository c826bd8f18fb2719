// File names through the editor's real file dialogs and input box (Qt's own, answered as a user
// types): a name in ASCII, one with a Windows-1252 letter and one with a letter beyond it, each
// through New twice (the second asks before it overwrites), Open, the recent list, Copy (twice:
// the second asks) and Rebuild. Every road must name the file the dialog named: the bytes the
// system's dialog gives, never their Windows-1252 reading.
#include <QAction>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <cstdio>

#include "editor/ui/frmDBProperties.h"
#include "editor/ui/tests/support/EditorFixture.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "host/AnsiCodec.h"
#include "host/ui/QtUIServices.h"
#include "platform/File.h"

using namespace ostra;
using namespace ostra::test;

namespace {

// Qt's file dialogs and input boxes (through the modal-run hook, so the test answers them);
// messages and exception reports go to the fixture's headless services, which script and record
// them.
class TRealDialogs : public TQtUIServices {
public:
    explicit TRealDialogs(THeadlessUIServices& Log) : FLog(Log) {}
    int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) override {
        // Shown as the program's own box too when a step wants its screenshot.
        if (ShowBoxes) TQtUIServices::MessageDlg(Msg, DlgType, Buttons, HelpCtx);
        return FLog.MessageDlg(Msg, DlgType, Buttons, HelpCtx);
    }
    bool ShowBoxes = false;
    void HandleException(TObject* Sender, const std::exception& E) override { FLog.HandleException(Sender, E); }

private:
    THeadlessUIServices& FLog;
};

class EditorFileNames : public TEditorTest {
protected:
    // The next file dialog gets Path chosen, as a user picks or types it.
    void ChooseFile(const QString& Path) {
        Answer([Path](QDialog& Dialog) {
            auto& files = dynamic_cast<QFileDialog&>(Dialog);
            files.selectFile(Path);
            QMetaObject::invokeMethod(&files, "accept");
            return files.result();
        });
    }
    // The next input box gets Text typed.
    void Type(const QString& Text) {
        Answer([Text](QDialog& Dialog) {
            auto& box = dynamic_cast<QInputDialog&>(Dialog);
            box.setTextValue(Text);
            box.accept();
            return box.result();
        });
    }
    // The new-database dialog gets Name typed and Create pressed.
    void CreateStep(const QString& Name) {
        Answer([Name](QDialog& Dialog) {
            static_cast<TDBPropertiesForm&>(Dialog).ebDBName->setText(Name);
            return Press(Dialog, "btnCreate");
        });
    }
    QString Q(const std::string& Utf8) const { return QString::fromUtf8(Utf8.c_str()); }
    // The next dialog is a message box: kept as the screenshot Name.
    void Shot(const std::string& Name) {
        Answer([Name](QDialog& Dialog) {
            Dialog.show();
            Settle();
            std::printf("%s\n", SaveShot(Dialog, Name).c_str());
            Dialog.hide();
            return int(QDialog::Accepted);
        });
    }
};

}  // namespace

TEST_F(EditorFileNames, EveryCommandNamesTheFileTheDialogNamed) {
    TRealDialogs dialogs(Ui);
    TUIServicesScope scope(dialogs);
    TMainEditorForm& form = Form();
    // ASCII, a Windows-1252 letter, a letter beyond Windows-1252.
    const std::string kBeyond = "\xD0\x96\xD1\x83\xD0\xBA";  // a letter beyond Windows-1252
    for (const std::string stem : {std::string("plain"), std::string("na\xC3\xAFve"), kBeyond}) {
        SCOPED_TRACE(stem);
        const std::string path = File(stem + ".orq");  // the system's bytes (UTF-8)
        const size_t exceptions = Exceptions().size();

        // New: the file is made under the name the dialog gave, and a table is added to it.
        CreateStep(Q(stem));
        ChooseFile(Q(path));
        form.Newdatabase1->trigger();
        Settle();
        ASSERT_TRUE(form.IsDatabaseOpen()) << (Exceptions().empty() ? "" : Exceptions().back());
        ASSERT_TRUE(platform::FileExists(path));
        EXPECT_EQ(form.windowTitle(), "Ostra: " + Q(stem + ".orq"));
        {
            TOrqTable table(nullptr);
            table.SetDataBase(&form.DataBase());
            table.SetTableName("kept");
            table.FieldDefs().Add("ID", ftInteger);
            table.CreateTable();
        }
        // New again under the same name: the question comes, and No leaves the file as it is.
        CreateStep(Q(stem));
        ChooseFile(Q(path));
        Ui.ScriptAnswer(mrNo);
        const bool shot = stem == "na\xC3\xAFve";
        dialogs.ShowBoxes = shot;
        if (shot) Shot("EditorFileNamesOverwriteQuestion");
        form.Newdatabase1->trigger();
        dialogs.ShowBoxes = false;
        Settle();
        EXPECT_EQ(Messages().back(),
                  "The database " + FileNameToAnsi(path) + " already exists. Overwrite existing database?");
        EXPECT_EQ(CountRows(path, "kept"), 0) << "the table made before is there";

        // Copy: a typed name beside the database; a second copy asks before it overwrites.
        const std::string copy = File(stem + "-copy.orq");
        Type(Q(stem + "-copy.orq"));
        form.Copydatabase1->trigger();
        Settle();
        EXPECT_EQ(Messages().back(), "The database was successfully copied");
        EXPECT_EQ(CountRows(copy, "kept"), 0);
        Type(Q(stem + "-copy.orq"));
        Ui.ScriptAnswer(mrNo);
        form.Copydatabase1->trigger();
        Settle();
        EXPECT_EQ(Messages().back(), "The file " + FileNameToAnsi(copy) + " exists. Overwrite existing file?");

        // Open through the dialog, and again through the recent list.
        form.Close1->trigger();
        ChooseFile(Q(path));
        form.Openshared1->trigger();
        Settle();
        ASSERT_TRUE(form.IsDatabaseOpen()) << (Exceptions().empty() ? "" : Exceptions().back());
        EXPECT_EQ(form.DataBase().DataBaseName(), stem + ".orq");
        EXPECT_EQ(form.StatusPanels[0]->text(), Q(stem + ".orq"));
        EXPECT_EQ(form.miRecent[0]->text(), Q(path));
        // The window with the name beyond Windows-1252 in its caption, status bar and recent list.
        if (stem == kBeyond) std::printf("%s\n", SaveShot(form, "EditorFileNames").c_str());
        form.Close1->trigger();
        form.miRecent[0]->trigger();
        Settle();
        EXPECT_TRUE(form.IsDatabaseOpen());
        form.Close1->trigger();

        // Rebuild: the backup is made beside the file under its own name.
        ChooseFile(Q(path));
        form.Rebuilddatabase1->trigger();
        Settle();
        EXPECT_EQ(Messages().back(), "Database Rebuilt");
        EXPECT_TRUE(platform::FileExists(File(stem + ".orx")));
        EXPECT_EQ(CountRows(path, "kept"), 0);
        EXPECT_EQ(Exceptions().size(), exceptions) << Exceptions().back();
    }
}
