// A screenshot of the editor with the demonstration database and two query windows side by side:
// one with 200 lines of styled SQL and its completion list open, one with a result in its grid.
// Saved as QueryWindow.png in the build folder's artefacts/screenshots/ (on Xvfb under
// `make screenshots`, the screen's pixels with the completion pop-up; offscreen, the window with
// the pop-up drawn in its place). The test also checks what a user would see.
#include <QDir>
#include <QLabel>
#include <QToolButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "controls/memo/PyxMemoPopups.h"
#include "controls/memo/PyxMemoWidget.h"
#include "editor/ui/GridColumns.h"
#include "editor/ui/QueryResultModel.h"
#include "editor/ui/frmOpenedDB.h"
#include "editor/ui/frmSQL.h"
#include "editor/ui/tests/support/EditorFixture.h"
#include "host/StringList.h"
#include "tools/DemoDatabase.h"

using namespace ostra;
using namespace ostra::test;

namespace {

// 200 lines of SQL: a commented header and selects, joins, updates and inserts over the demo's
// tables; the last line is where the next word is being typed.
std::string TwoHundredLines() {
    std::string text = "/* Order reports for the sales team */\n";
    int line = 1;
    while (line < 196) {
        text += "SELECT o.OrderNo, c.Name, p.Description, o.Quantity * p.Price AS Amount\n"
                "FROM orders o JOIN customers c ON c.CustNo = o.CustNo\n"
                "  JOIN parts p ON p.PartNo = o.PartNo\n"
                "WHERE o.Quantity > " + std::to_string(line) + " AND c.Country = 'France'\n"
                "ORDER BY o.SaleDate DESC;\n";
        line += 5;
    }
    text += "UPDATE parts SET OnHand = OnHand - 1 WHERE PartNo = 17;\n"
            "-- customers without orders\n"
            "SELECT Name, City FROM customers\n"
            "  ";
    return text;
}

}  // namespace

class QueryScreenshot : public TEditorTest {};

TEST_F(QueryScreenshot, QueryWindowsWithStyledSqlCompletionAndGrid) {
    const std::string demo = File("demo.orq");
    MakeDemoDatabase(demo);
    TMainEditorForm& form = Form();
    form.setGeometry(0, 0, 1200, 760);  // wholly on the 1280-pixel screen the picture is taken from
    form.OpenDatabase(demo, false, false);
    form.FindDatabaseWindow()->parentWidget()->showMinimized();

    TStringList sql;
    sql.SetText("SELECT OrderNo, CustNo, PartNo, Quantity, SaleDate\nFROM orders\nWHERE Quantity > 2");
    TQueryForm* result = form.ShowQueryWindow("", &sql);
    result->SpeedButton2->click();
    ASSERT_TRUE(Exceptions().empty()) << Exceptions().front();

    sql.SetText(TwoHundredLines());
    TQueryForm* editor = form.ShowQueryWindow("", &sql);
    ASSERT_EQ(editor->pmSQL->Memo().Lines().Count(), 200);
    form.ClientArea->tileSubWindows();
    // The minimised Database window lies at the bottom; the two query windows share the rest.
    QMdiSubWindow* left = qobject_cast<QMdiSubWindow*>(editor->parentWidget());
    QMdiSubWindow* right = qobject_cast<QMdiSubWindow*>(result->parentWidget());
    const QSize area = form.ClientArea->viewport()->size();
    left->setGeometry(0, 0, area.width() / 2, area.height() - 34);
    right->setGeometry(area.width() / 2, 0, area.width() - area.width() / 2, area.height() - 34);
    Settle();

    form.ClientArea->setActiveSubWindow(left);
    editor->pmSQL->setFocus();
    TPyxMemo& memo = editor->pmSQL->Memo();
    editor->pmSQL->SetCaretBlinkInterval(0);
    memo.SetCaretLine(199);
    memo.SetCaretColumn(2);
    memo.ScrollCaretIntoView();
    Settle();
    memo.OpenAutoCompletion();
    Settle();
    QTest::qWait(OnDisplay() ? 300 : 10);
    ASSERT_NE(editor->pmSQL->CompletionPopup(), nullptr);
    EXPECT_TRUE(editor->pmSQL->CompletionPopup()->isVisible());
    EXPECT_GT(result->ResultModel().rowCount(), 10);
    EXPECT_LE(result->ResultModel().RowsRead(), TQueryResultModel::CBatchRows);
    EXPECT_EQ(result->PageControl->currentWidget(), result->tsData);
    // As in the table grid: numbers to the right, each column as wide as its field's display width.
    const QModelIndex number = result->ResultModel().index(0, 0);
    EXPECT_EQ(result->ResultModel().data(number, Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);
    for (int c = 0; c < result->ResultModel().columnCount(); ++c)
        EXPECT_GE(result->DBGrid1->columnWidth(c),
                  FieldColumnWidth(result->DBGrid1->fontMetrics(), *result->ResultModel().ColumnField(c)));
    for (QLabel* panel : result->StatusPanels)
        EXPECT_LE(panel->fontMetrics().horizontalAdvance(panel->text()), panel->contentsRect().width())
            << panel->text().toStdString();

    QPixmap shot;
    if (OnDisplay()) {
        shot = form.screen()->grabWindow(0, form.geometry().x(), form.geometry().y(), form.width(), form.height());
    } else {
        shot = form.grab();
        QPainter painter(&shot);
        QWidget* popup = editor->pmSQL->CompletionPopup();
        painter.drawPixmap(form.mapFromGlobal(popup->geometry().topLeft()), popup->grab());
    }
    QDir().mkpath(OSTRA_SCREENSHOT_DIR);
    const std::string path = std::string(OSTRA_SCREENSHOT_DIR) + "/QueryWindow.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(path)));
    std::printf("%s\n", path.c_str());
    memo.HideCompletion();
}
