// A screenshot of the table data window on the demonstration database's orders: a range on the
// customer index in force and the field viewer open on an order's notes over it. Saved in the
// build folder's artefacts/screenshots/ (on Xvfb under `make screenshots`, else offscreen). The
// viewer is modal and its window frame belongs to the window system, so the picture is the main
// window with the viewer drawn at its place under a title bar painted by the style, as a window
// manager would frame it. The test checks what a user would see: captions, the rows of the range,
// the status text and no label or button too narrow for its text.
#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOptionTitleBar>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QCheckBox>
#include <QComboBox>
#include <QMdiArea>
#include <QTabWidget>

#include "editor/ui/BlobViewer.h"
#include "editor/ui/DBGridModel.h"
#include "editor/ui/frmRange.h"
#include "editor/ui/frmTableData.h"
#include "editor/ui/tests/support/EditorFixture.h"
#include "engine/components/orqTable.h"
#include "tools/DemoDatabase.h"

using namespace ostra;
using namespace ostra::test;

namespace {

// Main with Dialog drawn over its centre under a style-painted title bar.
QPixmap Composite(QWidget& Main, QDialog& Dialog) {
    QPixmap shot = Main.grab();
    const QPixmap dialog = Dialog.grab();
    QStyleOptionTitleBar title;
    title.initFrom(&Dialog);
    title.text = Dialog.windowTitle();
    title.titleBarFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    title.titleBarState = Qt::WindowActive;
    title.state |= QStyle::State_Active;
    title.subControls = QStyle::SC_TitleBarLabel | QStyle::SC_TitleBarCloseButton;
    const int titleHeight = Dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, &title, &Dialog);
    const QPoint at((shot.width() - dialog.width()) / 2, (shot.height() - dialog.height() - titleHeight) / 2 + 40);
    title.rect = QRect(at.x(), at.y(), dialog.width(), titleHeight);
    title.palette = Dialog.palette();
    QPainter painter(&shot);
    Dialog.style()->drawComplexControl(QStyle::CC_TitleBar, &title, &painter, &Dialog);
    painter.drawPixmap(at.x(), at.y() + titleHeight, dialog);
    painter.setPen(Dialog.palette().color(QPalette::Shadow));
    painter.drawRect(QRect(at.x(), at.y(), dialog.width(), dialog.height() + titleHeight).adjusted(0, 0, -1, -1));
    return shot;
}

class TableWindowScreenshot : public TEditorTest {};

}  // namespace

TEST_F(TableWindowScreenshot, OrdersWithARangeAndTheFieldViewer) {
    const std::string demo = File("demo.orq");
    MakeDemoDatabase(demo);
    TMainEditorForm& form = Form();
    form.resize(900, 640);
    Ui.ScriptFileName(true, demo);
    form.Openshared1->trigger();
    Settle();
    form.ShowTableWindow("orders");
    Settle();
    auto* w = dynamic_cast<TTableDataForm*>(form.FindTableWindow("orders"));
    ASSERT_NE(w, nullptr);
    auto* child = static_cast<QMdiSubWindow*>(w->parentWidget());
    child->move(0, 0);
    child->resize(form.ClientArea->viewport()->width(), form.ClientArea->viewport()->height());
    Settle();

    // The range: customers 1003 to 1009 on the customer index.
    w->cbIndexNames->setCurrentText("ixCustomer");
    emit w->cbIndexNames->activated(w->cbIndexNames->currentIndex());
    Answer([&](QDialog& Dialog) {
        auto& range = static_cast<TRangeForm&>(Dialog);
        range.sgRange->setItem(1, 1, new QTableWidgetItem("1003"));
        range.sgRange->setItem(1, 2, new QTableWidgetItem("1010"));
        Press(Dialog, "BitBtn1");
        return Press(Dialog, "BitBtn2");
    });
    w->btnRange->click();
    ASSERT_TRUE(w->cbRangeOn->isChecked());
    const int rows = w->GridModel().rowCount();
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, w->Table().RecordCount() + 1);
    for (int row = 0; row < rows; ++row) {
        const int customer = w->GridModel().data(w->GridModel().index(row, 1)).toInt();
        ASSERT_TRUE(customer >= 1003 && customer <= 1009) << row;
    }
    w->PageControl1->setCurrentWidget(w->TabSheet2);
    w->DBGrid1->resizeColumnsToContents();

    // The field viewer on the first order with notes in the range.
    int notesRow = -1;
    for (int row = 0; row < rows && notesRow < 0; ++row)
        if (w->GridModel().data(w->GridModel().index(row, 5)).toString() == "(MEMO)") notesRow = row;
    ASSERT_GE(notesRow, 0);
    w->DBGrid1->setCurrentIndex(w->GridModel().index(notesRow, 5));
    Settle();
    std::string status = w->StatusPanel0->text().toStdString();
    EXPECT_EQ(status, "Record " + std::to_string(notesRow + 1) + " of " + std::to_string(rows));
    Answer([&](QDialog& Dialog) {
        auto& viewer = static_cast<TBlobForm&>(Dialog);
        EXPECT_EQ(viewer.windowTitle(), "Viewing field [Notes] as Plain memo");
        EXPECT_EQ(viewer.DBRichEdit1->toPlainText(), "Deliver to the side entrance.");
        Dialog.show();
        Settle();
        EXPECT_EQ(Clipped(Dialog), std::vector<std::string>{});
        // Every tool button shows on the toolbar (none pushed into its overflow menu).
        for (QToolButton* button : {viewer.CopyBtn, viewer.PasteBtn, viewer.OpenBtn, viewer.SaveBtn})
            EXPECT_TRUE(button->isVisible()) << button->objectName().toStdString();
        EXPECT_EQ(Clipped(form), std::vector<std::string>{});
        QDir().mkpath(OSTRA_SCREENSHOT_DIR);
        const std::string path = std::string(OSTRA_SCREENSHOT_DIR) + "/TableWindowWithRangeAndFieldViewer.png";
        EXPECT_TRUE(Composite(form, Dialog).save(QString::fromStdString(path))) << path;
        std::printf("%s\n", path.c_str());
        Dialog.hide();
        return Press(Dialog, "BitBtn1");
    });
    w->DBGrid1DblClick();
    EXPECT_TRUE(Exceptions().empty()) << Exceptions().front();
}
