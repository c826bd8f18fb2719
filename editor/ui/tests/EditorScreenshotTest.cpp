// Screenshots of the editor's windows with the demonstration database of `make run`: the start
// dialog offering it, and the main window with its Database window open after the start dialog
// opened it. Saved in the build folder's artefacts/screenshots/ (on Xvfb under `make screenshots`,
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

#include "editor/core/UEditorDataStore.h"
#include "editor/ui/frmOpenedDB.h"
#include "editor/ui/frmSelectDB.h"
#include "editor/ui/tests/support/EditorFixture.h"
#include "editor/ui/tests/support/Screenshots.h"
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
