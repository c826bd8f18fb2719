// Screenshots of the editor's windows with the demonstration database of `make run`: the start
// dialog offering it, and the main window with its Database window open after the start dialog
// opened it; and the boxes that tell of refusals and cancels. Saved in the build folder's artefacts/screenshots/ (on Xvfb under `make screenshots`,
// else offscreen). The test also checks what a user would see: captions, the tables listed, the
// status panels, and no button or panel too narrow for its text.
#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPushButton>

#include "editor/core/GroupMgtRules.h"
#include "editor/core/MainEditorRules.h"
#include "editor/core/PrintPipeline.h"
#include "editor/core/UEditorDataStore.h"
#include "editor/ui/DBGridModel.h"
#include "editor/ui/frmOpenedDB.h"
#include "editor/ui/frmSelectDB.h"
#include "editor/ui/tests/support/EditorFixture.h"
#include "engine/components/orqSecurityManager.h"
#include "engine/storage/orqErrors.h"
#include "host/Exceptions.h"
#include "host/ui/QtUIServices.h"
#include "tools/DemoDatabase.h"

using namespace ostra;
using namespace ostra::test;

namespace {

class EditorScreenshot : public TEditorTest {};

}  // namespace

TEST_F(EditorScreenshot, MainWindowWithTheDemonstrationDatabase) {
    const std::string demo = File("demo.orq");
    MakeDemoDatabase(demo);
    TDataStore store(File(COstraEdIni));
    store.SaveRecentFiles({{demo, 0}});

    // The start dialog offers the demonstration database at once; it is chosen.
    Answer([&](QDialog& Dialog) {
        auto& start = static_cast<TSelectDBForm&>(Dialog);
        Dialog.show();
        Settle();
        EXPECT_EQ(start.lbOpenList->count(), 2);
        EXPECT_EQ(start.lbOpenList->item(1)->text().toStdString(), demo);
        start.lbOpenList->setCurrentRow(1);
        EXPECT_EQ(Clipped(Dialog), std::vector<std::string>{});
        std::printf("%s\n", SaveShot(Dialog, "StartDialog").c_str());
        Dialog.hide();
        return Press(Dialog, "btnOK");
    });
    TMainEditorForm& form = Form(true);
    Settle();
    ASSERT_TRUE(form.IsDatabaseOpen()) << (Exceptions().empty() ? "" : Exceptions().back());
    TOpenDataBaseForm* window = form.FindDatabaseWindow();
    ASSERT_NE(window, nullptr);
    Settle();

    EXPECT_EQ(form.windowTitle(), "Ostra: demo.orq");
    EXPECT_EQ(window->windowTitle(), "Database");
    EXPECT_EQ(window->parentWidget()->windowTitle(), "Database");
    std::vector<std::string> tables;
    for (int i = 0; i < window->ListView1->count(); ++i) tables.push_back(window->ListView1->item(i)->text().toStdString());
    EXPECT_EQ(tables, (std::vector<std::string>{"customers", "orders", "parts"}));
    EXPECT_EQ(window->SelectedTable(), "customers");
    std::vector<std::string> panels;
    for (QLabel* panel : form.StatusPanels) panels.push_back(panel->text().toStdString());
    EXPECT_EQ(panels, (std::vector<std::string>{"demo.orq", "Connected", "Shared", "Read/Write", ""}));
    EXPECT_EQ(Clipped(form), std::vector<std::string>{});
    // The Database window lies wholly inside the client area.
    EXPECT_TRUE(form.ClientArea->rect().contains(window->parentWidget()->geometry()));
    std::printf("%s\n", SaveShot(form, "MainWindowWithDemoDatabase").c_str());
    EXPECT_TRUE(Exceptions().empty());
}

// The boxes that tell of a refusal or a cancel, as the program shows them (its own message and
// error boxes): an edit refused on rows another user changed, a rebuild and a print to a file
// cancelled, a group name out of its limits, an empty password for the administrator. A long
// name is not repeated in a box: each text is short.
TEST_F(EditorScreenshot, TheBoxesOfRefusalsAndCancelsScreenshot) {
    auto errorOf = [](const std::function<void()>& Raise) {
        try {
            Raise();
        } catch (const std::exception& E) {
            return std::string(E.what());
        }
        return std::string();
    };
    struct TBox {
        const char* Shot;
        std::string Text;
        bool Error;
    };
    const TBox boxes[] = {
        {"BoxRowsReadAgain", SRowsReadAgain, false},
        {"BoxRebuildCancelled", SRebuildCancelled, false},
        {"BoxPrintToFileCancelled", SPrintToFileCancelled + std::string("/home/ann/reports/orders.pdf"), false},
        {"BoxGroupNameLimits", errorOf([] { GroupNameOf(std::string(1000, 's'), 2); }), true},
        {"BoxAdministratorPasswordEmpty",
         errorOf([] {
             OrqDatabaseError(10036, "TSecurityManager.ChangePassword", SorqAdministratorPasswordCannotBeEmpty, nullptr);
         }),
         true},
    };
    TQtUIServices shown;
    for (const TBox& box : boxes) {
        SCOPED_TRACE(box.Shot);
        ASSERT_FALSE(box.Text.empty());
        EXPECT_LT(box.Text.size(), 400u);
        Answer([&](QDialog& Dialog) {
            Dialog.show();
            Settle();
            std::printf("%s\n", SaveShot(Dialog, box.Shot).c_str());
            Dialog.hide();
            return int(QDialog::Accepted);
        });
        if (box.Error)
            shown.HandleException(nullptr, Exception(box.Text));
        else
            shown.MessageDlg(box.Text, mtInformation, TMsgDlgButtons{mbOK}, 0);
    }
}
