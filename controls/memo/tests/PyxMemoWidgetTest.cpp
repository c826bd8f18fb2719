// The memo widget on the offscreen platform, driven with QTest: the context menu, gutter clicks,
// paging, strict scrolling, the wheel, double-clicks, the clipboard, the caret, the tab chain,
// fonts, the mirrored scroll bars, the shared document moving between two widgets, and the
// autocompletion and hint pop-ups with their timers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QToolTip>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "controls/memo/PyxMemoPopups.h"
#include "controls/memo/PyxMemoSource.h"
#include "controls/memo/PyxMemoWidget.h"
#include "controls/memo/PyxQtGraphics.h"
#include "controls/memo/pyxmsqls.h"
#include "controls/memo/tests/support/MemoTestKit.h"
#include "controls/memo/tests/support/OffscreenApp.h"
#include "host/Exceptions.h"
#include "host/UIServices.h"

namespace ostra::test {
namespace {

// A shown, focused memo widget; the exceptions its handlers hand on are recorded, and a test
// ends with none.
struct WidgetKit {
    // Initialised first, since members are built in declaration order, so the one QApplication
    // exists before the widget below is constructed.
    QApplication& Application = OffscreenApp();
    THeadlessUIServices Services;
    // Declared before Widget, so it is built before the widget and destroyed after it: members go
    // in reverse order.
    TUIServicesScope Scope{Services};
    TPyxMemoWidget Widget;
    TPyxMemo& Memo = Widget.Memo();

    // Key events reach only the focused widget, so every test that types relies on the window
    // being active and the widget focused before its first step.
    explicit WidgetKit(QSize Size = {350, 250}) {
        Widget.resize(Size);
        Widget.show();
        Widget.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Widget));
        Widget.setFocus();
        EXPECT_TRUE(Widget.hasFocus());
    }
    ~WidgetKit() {
        // Reported from the destructor, so an exception handed on at any step fails the test even
        // when its own checks passed.
        for (const auto& call : Services.Exceptions()) ADD_FAILURE() << "unexpected exception: " << call.Message;
    }
    QWidget* Viewport() { return Widget.viewport(); }
    // The viewport point in the middle of the cell of (Column, Line) as the view stands now.
    QPoint At(int Column, int Line) {
        const TPoint p = CellPoint(Memo, Column - Memo.FirstVisibleColumn(), Line - Memo.FirstVisibleLine());
        return {p.X, p.Y};
    }
    void Key(int QtKey, Qt::KeyboardModifiers Modifiers = Qt::NoModifier, int Times = 1) {
        // Each click is a press and a release; Times repeats it, so Key(Qt::Key_Down,
        // Qt::NoModifier, 60) is sixty separate moves.
        for (int i = 0; i < Times; ++i) QTest::keyClick(&Widget, static_cast<Qt::Key>(QtKey), Modifiers);
    }
    // A double-click as the window system delivers it: a click, then the second press as a
    // double-click, then its release.
    void DoubleClick(QPoint Pos) {
        QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, Pos);
        QTest::mouseDClick(Viewport(), Qt::LeftButton, Qt::NoModifier, Pos);
        QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, Pos);
    }
    void Wheel(int AngleDelta) {
        const QPointF pos(100, 100);
        // Only the angle delta is set, in eighths of a degree: 120 is one standard notch, and a
        // negative value scrolls down.
        QWheelEvent event(pos, Viewport()->mapToGlobal(pos), QPoint(), QPoint(0, AngleDelta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Viewport(), &event);
    }
    // Opens the context menu for a right click at `Pos`; the menu shown, or null.
    QMenu* OpenContextMenu(QPoint Pos) {
        // Sent synchronously, so a menu the handler shows is already visible when sendEvent
        // returns.
        QContextMenuEvent event(QContextMenuEvent::Mouse, Pos, Viewport()->mapToGlobal(Pos));
        QApplication::sendEvent(Viewport(), &event);
        // Only menus among the widget's children are searched, so a shown menu parented elsewhere
        // yields null, as with the application's own menu below.
        for (QMenu* menu : Widget.findChildren<QMenu*>())
            if (menu->isVisible()) return menu;
        return nullptr;
    }
};

std::string Lines(int Count, const std::string& Prefix = "line ") {
    std::string text;
    for (int i = 0; i < Count; ++i) text += (i ? "\n" : "") + Prefix + std::to_string(i);
    return text;
}

// "text" or "-text" (disabled) of each action, "|" for a separator.
std::vector<std::string> MenuItems(QMenu& Menu) {
    std::vector<std::string> items;
    for (QAction* action : Menu.actions())
        items.push_back(action->isSeparator() ? "|" : (action->isEnabled() ? "" : "-") + action->text().toStdString());
    return items;
}

void CloseMenu(QMenu* Menu) {
    Menu->close();
    // No event loop runs between the steps of a test, so pending deferred deletions are delivered
    // here; otherwise a menu deleted later would linger among the widget's children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(MemoWidget, ContextMenuOffersFourCommandsEnabledByTheStateAndNoneOverTheGutter) {
    WidgetKit kit;
    SetText(kit.Memo, "alpha beta");
    // An empty clipboard disables Paste; with no selection Copy and Cut are disabled too, which
    // leaves only Select All enabled.
    QGuiApplication::clipboard()->clear();

    QMenu* menu = kit.OpenContextMenu(kit.At(2, 0));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(MenuItems(*menu),
              (std::vector<std::string>{"-Copy\tCtrl-C", "-Cut\tCtrl-X", "-Paste\tCtrl-V", "|", "Select All\tCtrl-A"}));
    menu->actions().back()->trigger();
    EXPECT_EQ(kit.Memo.GetSelectedText(), "alpha beta");
    CloseMenu(menu);

    // Clipboard text enables Paste, and the selection left by Select All enables Copy and Cut.
    QGuiApplication::clipboard()->setText("x");
    menu = kit.OpenContextMenu(kit.At(2, 0));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(MenuItems(*menu),
              (std::vector<std::string>{"Copy\tCtrl-C", "Cut\tCtrl-X", "Paste\tCtrl-V", "|", "Select All\tCtrl-A"}));
    // The index counts every action in order: Copy is 0 and the separator is 3.
    menu->actions()[1]->trigger();  // Cut
    EXPECT_EQ(Text(kit.Memo), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "alpha beta");
    CloseMenu(menu);

    // The gutter offers no menu, and a menu of the application's own replaces the built-in one.
    EXPECT_EQ(kit.OpenContextMenu(QPoint(10, 10)), nullptr);
    // Not a child of the widget, so OpenContextMenu returns null for it even while it is shown.
    QMenu own;
    own.addAction("Own");
    kit.Widget.SetPopupMenu(&own);
    EXPECT_EQ(kit.OpenContextMenu(kit.At(2, 0)), nullptr);
    EXPECT_TRUE(own.isVisible());
    own.close();
}

TEST(MemoWidget, GutterClickMovesTheCaretToThatLine) {
    WidgetKit kit;
    SetText(kit.Memo, Lines(30));
    QTest::mouseClick(kit.Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, kit.At(0, 11).y()));
    EXPECT_EQ(kit.Memo.CaretLine(), 11);
}

TEST(MemoWidget, PageDownWithTwentyVisibleRowsMovesNineteenLines) {
    // A kit of its own, used only to measure the row height of the default font before the real
    // kit is sized.
    WidgetKit probe;
    const int cell = probe.Memo.CellHeight();
    ASSERT_GT(cell, 0);
    // A text area 20 rows and 3 pixels high (the frame takes 1 pixel above and below).
    WidgetKit kit(QSize(350, 20 * cell + 5));
    SetText(kit.Memo, Lines(100));
    // Guards the arithmetic below: the 3 spare pixels make no 21st row.
    ASSERT_EQ(kit.Memo.VisibleCount(1), 20);
    kit.Key(Qt::Key_PageDown);
    EXPECT_EQ(kit.Memo.CaretLine(), 19);
    EXPECT_EQ(kit.Memo.FirstVisibleLine(), 0);
    kit.Key(Qt::Key_PageDown);
    // A second page adds 19 more lines: 19 + 19 = 38.
    EXPECT_EQ(kit.Memo.CaretLine(), 38);
    EXPECT_EQ(kit.Memo.FirstVisibleLine(), 19);  // just enough to show it on the last full row
    // The vertical bar's value mirrors the first visible line.
    EXPECT_EQ(kit.Widget.verticalScrollBar()->value(), 19);
    kit.Key(Qt::Key_PageDown, Qt::ControlModifier);
    // Ctrl+PageDown goes to the last of the 100 lines, whatever the page size.
    EXPECT_EQ(kit.Memo.CaretLine(), 99);
}

TEST(MemoWidget, StrictScrollingWithoutBarsKeepsTheCaretInView) {
    WidgetKit kit;
    kit.Memo.SetScrollMode(smStrict);
    kit.Memo.SetScrollBars(ssNone);
    // Each line is 80 'x' followed by its number, wider than the view, so the caret can overrun it
    // in both directions.
    SetText(kit.Memo, Lines(100, std::string(80, 'x')));
    // 60 lines down and 120 columns right are more than the view shows either way; in strict mode
    // without bars the caret stops at the edge instead of scrolling.
    kit.Key(Qt::Key_Down, Qt::NoModifier, 60);
    kit.Key(Qt::Key_Right, Qt::NoModifier, 120);
    EXPECT_EQ(kit.Memo.CaretLine(), kit.Memo.VisibleCount(3));
    EXPECT_EQ(kit.Memo.CaretColumn(), kit.Memo.VisibleCount(2));
    EXPECT_EQ(kit.Memo.FirstVisibleLine(), 0);
    EXPECT_EQ(kit.Memo.FirstVisibleColumn(), 0);
    EXPECT_EQ(kit.Widget.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(kit.Widget.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // With bars the same moves scroll the view instead.
    kit.Memo.SetScrollBars(ssBoth);
    // The caret already sits on the last row, so each further Down has to scroll the view.
    kit.Key(Qt::Key_Down, Qt::NoModifier, 60);
    EXPECT_GT(kit.Memo.FirstVisibleLine(), 0);
    EXPECT_EQ(kit.Widget.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(kit.Widget.verticalScrollBar()->value(), kit.Memo.FirstVisibleLine());
}

TEST(MemoWidget, WheelScrollsFourLinesPerNotchWithinTheText) {
    WidgetKit kit;
    SetText(kit.Memo, Lines(40));
    const int rows = kit.Memo.VisibleCount(1);
    // One notch scrolls 4 lines.
    kit.Wheel(-120);
    EXPECT_EQ(kit.Memo.FirstVisibleLine(), 4);
    kit.Wheel(-60);  // half a notch waits for the other half
    EXPECT_EQ(kit.Memo.FirstVisibleLine(), 4);
    kit.Wheel(-60);
    EXPECT_EQ(kit.Memo.FirstVisibleLine(), 8);
    EXPECT_EQ(kit.Widget.verticalScrollBar()->value(), 8);
    // The notches stop with the last line on the last row, also when fewer than four remain.
    ASSERT_NE((40 - rows - 1) % 4, 0);
    // 20 notches ask for 80 lines, far past the end of the 40.
    for (int i = 0; i < 20; ++i) kit.Wheel(-120);
    EXPECT_EQ(kit.Memo.FirstVisibleLine(), 40 - rows - 1);

    kit.Memo.SetFirstVisibleLine(3);
    kit.Wheel(120);
    EXPECT_EQ(kit.Memo.FirstVisibleLine(), 0);
}

TEST(MemoWidget, ScrollBarMovesReachTheMemoAndStopAtTheLastPage) {
    WidgetKit kit;
    SetText(kit.Memo, Lines(40));
    QScrollBar* bar = kit.Widget.verticalScrollBar();
    // triggerAction moves the bar as a click on its arrow would, and the memo follows at once.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(kit.Memo.FirstVisibleLine(), 1);
    bar->setSliderPosition(10);  // dragging the thumb
    EXPECT_EQ(kit.Memo.FirstVisibleLine(), 10);
    // Five pages overshoot the end of 40 lines; the bar and the memo both stop at the memo's last
    // position.
    for (int i = 0; i < 5; ++i) bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(kit.Memo.FirstVisibleLine(), kit.Memo.VertScrollBar().LastPosition());
    EXPECT_EQ(bar->value(), kit.Memo.FirstVisibleLine());
    // The bar's maximum equals the memo's last position, so the thumb cannot go beyond what the
    // memo allows.
    EXPECT_EQ(bar->maximum(), kit.Memo.FirstVisibleLine());
}

TEST(MemoWidget, DoubleClickSelectsAWordAndNothingOnABlank) {
    WidgetKit kit;
    // Columns 5 to 7 are blanks, and "beta" spans columns 8 to 11.
    SetText(kit.Memo, "alpha   beta");
    // Column 6 is a blank between the words, so nothing is selected and the caret stays on the
    // clicked cell.
    kit.DoubleClick(kit.At(6, 0));
    EXPECT_TRUE(kit.Memo.SelectionEmpty());
    EXPECT_EQ(Caret(kit.Memo), "(6,0)");
    // Column 9 lies inside "beta": the whole word is selected, while the caret stays at the
    // clicked column.
    kit.DoubleClick(kit.At(9, 0));
    EXPECT_EQ(kit.Memo.GetSelectedText(), "beta");
    EXPECT_EQ(Caret(kit.Memo), "(9,0)");
}

TEST(MemoWidget, ClipboardRoundTripKeepsLinesAndWindows1252Text) {
    WidgetKit kit;
    // The memo holds single bytes; Copy turns them into the Unicode text expected below.
    SetText(kit.Memo, "caf\xE9 \x80\nsecond");
    kit.Key(Qt::Key_A, Qt::ControlModifier);
    kit.Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("caf\u00e9 \u20ac\nsecond"));

    // Ctrl+End puts the caret after "second", so the paste continues that line with no break.
    kit.Key(Qt::Key_End, Qt::ControlModifier);
    kit.Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Text(kit.Memo), "caf\xE9 \x80\nsecondcaf\xE9 \x80\nsecond");
    // Text of other programs: lone line feeds become line breaks, characters without a byte '?'.
    QGuiApplication::clipboard()->setText(QString::fromUtf8("\nx\u03a9"));
    // Shift+Insert pastes like Ctrl+V; the leading line feed breaks the line after "second".
    kit.Key(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(Text(kit.Memo), "caf\xE9 \x80\nsecondcaf\xE9 \x80\nsecond\nx?");
}

TEST(MemoWidget, CaretIsDrawnOnTheWidgetsOwnTimerAndHeldKeysStopTheBlinking) {
    WidgetKit kit;
    SetText(kit.Memo, "abc");
    kit.Key(Qt::Key_End);
    ASSERT_TRUE(kit.Widget.CaretDrawn());
    const TRect cell = kit.Memo.CellRect(3, 0);
    // The caret is a bar 2 pixels wide at column 3, where End left it, and one pixel short of the
    // cell's top and bottom.
    EXPECT_EQ(kit.Widget.CaretRect(), QRect(cell.Left, cell.Top + 1, 2, kit.Memo.CellHeight() - 2));

    // The caret inverts its bar: black on the white background.
    kit.Widget.SetCaretBlinkInterval(0);
    const QImage shot = kit.Viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(kit.Widget.CaretRect().center()), QColor(Qt::black));

    // A 20 ms interval lets the waits below see the caret go off and come back well within their 2
    // s limit.
    kit.Widget.SetCaretBlinkInterval(20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !kit.Widget.CaretDrawn(); }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return kit.Widget.CaretDrawn(); }, 2000));
    // A press with no release is a held key, and blinking stops at once.
    QTest::keyPress(&kit.Widget, Qt::Key_Left);
    EXPECT_FALSE(kit.Widget.CaretBlinking());
    // 80 ms is four intervals of 20 ms, and the caret stays drawn the whole time the key is held.
    QTest::qWait(80);
    EXPECT_TRUE(kit.Widget.CaretDrawn());
    QTest::keyRelease(&kit.Widget, Qt::Key_Left);
    EXPECT_TRUE(kit.Widget.CaretBlinking());

    // Without the focus there is no caret.
    kit.Widget.clearFocus();
    EXPECT_FALSE(kit.Widget.CaretDrawn());
}

TEST(MemoWidget, TabReachesTheMemoWhileItWantsTabElseMovesTheFocusOn) {
    // Called only so that the application exists before any widget is built.
    OffscreenApp();
    THeadlessUIServices services;
    TUIServicesScope scope(services);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* memo = new TPyxMemoWidget;
    auto* edit = new QLineEdit;
    layout->addWidget(memo);
    layout->addWidget(edit);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    memo->setFocus();
    // While the memo wants Tab, the key inserts four spaces and the focus stays.
    QTest::keyClick(memo, Qt::Key_Tab);
    EXPECT_TRUE(memo->hasFocus());
    EXPECT_EQ(Text(memo->Memo()), "    ");

    // From here Tab moves the focus on to the line edit and leaves the text unchanged.
    memo->Memo().SetWantTab(false);
    QTest::keyClick(memo, Qt::Key_Tab);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(Text(memo->Memo()), "    ");

    // Without TabStop, Tab passes the memo by; a click still focuses it.
    memo->SetTabStop(false);
    // Backtab from the line edit would reach the memo if it were a tab stop.
    QTest::keyClick(edit, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(memo->hasFocus());
    QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    EXPECT_TRUE(memo->hasFocus());
    // There is no WidgetKit here, so the recorded exceptions are checked by hand.
    EXPECT_TRUE(services.Exceptions().empty());
}

TEST(MemoWidget, ProportionalFontIsRefusedAndTheOldOneKept) {
    WidgetKit kit;
    const int cellWidth = kit.Memo.CellWidth();
    TFont proportional;
    proportional.SetName("DejaVu Sans");
    // A negative height is a pixel size: -13 matches the 13 pixels the widget keeps below, and -20
    // matches the 20 pixels set later.
    proportional.SetHeight(-13);
    // A font whose characters differ in width makes SetFont throw EAbort, and the memo keeps its
    // old font.
    EXPECT_THROW(kit.Memo.SetFont(proportional), EAbort);
    EXPECT_EQ(kit.Memo.Font().Name(), "COURIER NEW");

    // The same through Qt: the widget goes back to the memo's font.
    QFont qtProportional("DejaVu Sans");
    qtProportional.setPixelSize(20);
    // Qt's setFont reaches the memo; the refusal puts the widget's font back to the memo's 13
    // pixels.
    kit.Widget.setFont(qtProportional);
    EXPECT_EQ(kit.Memo.Font().Name(), "COURIER NEW");
    EXPECT_EQ(kit.Widget.font().pixelSize(), 13);
    EXPECT_EQ(kit.Memo.CellWidth(), cellWidth);

    QFont monospace("DejaVu Sans Mono");
    monospace.setPixelSize(20);
    // A monospace font is taken on, name and size alike, and its wider cells widen the columns.
    kit.Widget.setFont(monospace);
    EXPECT_EQ(kit.Memo.Font().Name(), "DejaVu Sans Mono");
    EXPECT_EQ(kit.Memo.Font().Height(), -20);
    EXPECT_GT(kit.Memo.CellWidth(), cellWidth);
    // A refused font is silent: nothing reaches the exception handler.
    EXPECT_TRUE(kit.Services.Exceptions().empty());
}

TEST(MemoWidget, SharedDocumentMovesCaretScrollSelectionAndReadOnlyBetweenTwoWidgets) {
    WidgetKit a;
    WidgetKit b;
    TPyxMemoSource source(nullptr);
    TStringList lines;
    for (int i = 0; i < 50; ++i) lines.Add("line " + std::to_string(i));
    source.SetLines(&lines);
    a.Memo.SetMemoSource(&source);
    // b's window came up last, so a's window must be activated and focused again before its keys
    // count.
    a.Widget.activateWindow();
    a.Widget.setFocus();
    a.Key(Qt::Key_Down, Qt::NoModifier, 30);
    a.Key(Qt::Key_Right, Qt::ShiftModifier, 4);
    a.Memo.SetReadOnly(true);
    // Asserted so that the scroll check on b compares a real scroll, not the initial 0.
    const int first = a.Memo.FirstVisibleLine();
    ASSERT_GT(first, 0);

    // Attaching b to the same source brings over a's caret, selection, scroll position and
    // read-only state.
    b.Memo.SetMemoSource(&source);
    EXPECT_EQ(Caret(b.Memo), "(4,30)");
    EXPECT_EQ(b.Memo.GetSelectedText(), "line");
    EXPECT_EQ(b.Memo.FirstVisibleLine(), first);
    EXPECT_EQ(b.Widget.verticalScrollBar()->value(), first);
    EXPECT_TRUE(b.Memo.ReadOnly());

    b.Widget.activateWindow();
    b.Widget.setFocus();
    b.Key(Qt::Key_X);
    EXPECT_EQ(source.Lines().Strings(30), "line 30");
    // The read-only flag set through a's memo is cleared on the source, so the flag belongs to the
    // document.
    source.SetReadOnly(false);
    b.Key(Qt::Key_X);
    EXPECT_EQ(source.Lines().Strings(30), "x 30");
    // The edit made in b shows in a through the shared source.
    EXPECT_EQ(a.Memo.EffectiveLines().Strings(30), "x 30");
}

// ---- Autocompletion and hints

// A shown memo widget with the SQL styler.
struct SqlWidgetKit : WidgetKit {
    TPyxSQLMemoStyler Styler{nullptr};
    SqlWidgetKit() { Memo.SetSyntaxStyles(&Styler); }
    // The derived destructor's body runs before its members are destroyed, so the styler is
    // detached while it still exists.
    ~SqlWidgetKit() { Memo.SetSyntaxStyles(nullptr); }
    // Each character becomes a key click of its own, so anything the text triggers fires as it is
    // typed.
    void Type(const char* Text) { QTest::keyClicks(&Widget, Text); }
    // Reads the entries in list order; the popup must exist, so callers assert that first.
    std::vector<std::string> PopupItems() {
        std::vector<std::string> items;
        QListWidget& list = Widget.CompletionPopup()->List();
        for (int i = 0; i < list.count(); ++i) items.push_back(list.item(i)->text().toStdString());
        return items;
    }
};

TEST(MemoWidgetPopups, CompletionListOpensBelowTheCaretWithoutTakingTheFocus) {
    SqlWidgetKit kit;
    kit.Type("SE");
    kit.Key(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_NE(kit.Widget.CompletionPopup(), nullptr);
    EXPECT_TRUE(kit.Widget.CompletionPopup()->isVisible());
    EXPECT_TRUE(kit.Widget.hasFocus());
    // The list opens without activating a window of its own: the memo's window stays active and
    // keeps the focus.
    EXPECT_EQ(QApplication::activeWindow(), &kit.Widget);
    EXPECT_EQ(kit.PopupItems(), (std::vector<std::string>{"SELECT"}));
    // The list's top-left corner is CompletionRect's corner, moved from viewport to global
    // coordinates.
    EXPECT_EQ(kit.Widget.CompletionPopup()->geometry().topLeft(),
              kit.Viewport()->mapToGlobal(QPoint(kit.Memo.CompletionRect().Left, kit.Memo.CompletionRect().Top)));
    // Return accepts the only entry, replacing "SE" with "SELECT", and closes the list.
    kit.Key(Qt::Key_Return);
    EXPECT_FALSE(kit.Widget.CompletionPopup()->isVisible());
    EXPECT_EQ(Text(kit.Memo), "SELECT");
}

TEST(MemoWidgetPopups, ALongListScrollsOnlyDownwards) {
    SqlWidgetKit kit;
    // Adds 40 entries, each tagged as a property.
    kit.Memo.OnGetAutoCompletionList = [](TObject*, const std::string&, TStringList& list) {
        for (int i = 0; i < 40; ++i) list.AddObject("SELECTION_" + std::to_string(i), CompletionKindObject(ckProperty));
    };
    kit.Type("SE");
    kit.Key(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_NE(kit.Widget.CompletionPopup(), nullptr);
    QListWidget& list = kit.Widget.CompletionPopup()->List();
    QApplication::processEvents();
    // At least 40, since the styler may add entries of its own.
    EXPECT_GE(list.count(), 40);
    EXPECT_TRUE(list.verticalScrollBar()->isVisible());
    // The entries are drawn to the list's width: nothing lies beyond it to scroll to.
    EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
    for (int i = 0; i < 3; ++i) {
        kit.Key(Qt::Key_PageDown);
        QApplication::processEvents();
        EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
    }
}

TEST(MemoWidgetPopups, EscapeClosesTheOpenListNotTheDialog) {
    OffscreenApp();
    THeadlessUIServices services;
    TUIServicesScope scope(services);
    TPyxSQLMemoStyler styler(nullptr);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* memo = new TPyxMemoWidget;
    layout->addWidget(memo);
    // The styler lives on the stack, so it is detached at the end of the test before it goes.
    memo->Memo().SetSyntaxStyles(&styler);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(memo->Memo().CompletionVisible());
    QTest::keyClick(memo, Qt::Key_Escape);
    EXPECT_FALSE(memo->Memo().CompletionVisible());
    EXPECT_TRUE(dialog.isVisible());
    // With no list open, Escape reaches the dialog and closes it.
    QTest::keyClick(memo, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    memo->Memo().SetSyntaxStyles(nullptr);
}

TEST(MemoWidgetPopups, MemberListFollowsAFullStopAfterTheDelayAndAcceptsAClick) {
    SqlWidgetKit kit;
    kit.Memo.OnGetAutoCompletionList = [](TObject*, const std::string&, TStringList& list) {
        list.AddObject("function Max(A; B)", CompletionKindObject(ckFunction));
        list.AddObject("Total", CompletionKindObject(ckProperty));
    };
    kit.Memo.AutoCompletion().SetDelay(100);
    // A key within the delay stops the timer.
    kit.Type(".x");
    QTest::qWait(250);
    // The popup may never have been created, hence the null check.
    EXPECT_TRUE(kit.Widget.CompletionPopup() == nullptr || !kit.Widget.CompletionPopup()->isVisible());

    // This full stop has no key after it, so the list opens once the delay has run.
    kit.Type(" o.");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return kit.Widget.CompletionPopup() && kit.Widget.CompletionPopup()->isVisible(); }, 3000));
    EXPECT_EQ(kit.PopupItems(), (std::vector<std::string>{"function Max(A; B)", "Total"}));
    EXPECT_TRUE(kit.Widget.hasFocus());
    // The entries fit the list's width: no horizontal scroll bar.
    QListWidget& list = kit.Widget.CompletionPopup()->List();
    EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
    // A click on an entry inserts its name alone.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualItemRect(list.item(0)).center());
    EXPECT_FALSE(kit.Widget.CompletionPopup()->isVisible());
    // Only the name "Max" is inserted after "o.", not the rest of the entry.
    EXPECT_EQ(Text(kit.Memo), ".x o.Max");
}

TEST(MemoWidgetPopups, ParameterHintShowsWhileTypingACallAndHidesAfterItsDelay) {
    SqlWidgetKit kit;
    // Gives the styler a call signature for MAX, whose arguments the hint shows.
    kit.Styler.HintParameter().Parameters().Add("MAX(A; B)");
    kit.Memo.SetAutoHintParameterDelay(150);
    // Typing the opening parenthesis shows the hint at once, without waiting for a delay.
    kit.Type("MAX(");
    ASSERT_NE(kit.Widget.HintPopup(), nullptr);
    EXPECT_TRUE(kit.Widget.HintPopup()->isVisible());
    EXPECT_TRUE(kit.Widget.hasFocus());
    EXPECT_EQ(kit.Widget.HintPopup()->geometry(),
              QRect(kit.Viewport()->mapToGlobal(QPoint(kit.Memo.ParameterHintRect().Left, kit.Memo.ParameterHintRect().Top)),
                    QSize(kit.Memo.ParameterHintRect().Width(), kit.Memo.ParameterHintRect().Height())));
    // The bold argument moves with the comma.
    EXPECT_EQ(kit.Memo.HintCurrent(), "A;");
    // The comma moves the current argument from "A;" to " B".
    kit.Type("1,");
    EXPECT_EQ(kit.Memo.HintCurrent(), " B");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !kit.Widget.HintPopup()->isVisible(); }, 3000));
}

TEST(MemoWidgetPopups, TooltipShowsTheWordsHintWhileShowHintIsOn) {
    SqlWidgetKit kit;
    SetText(kit.Memo, "SELECT Total");
    // The hint is the word under the pointer with "the " before it.
    kit.Memo.OnHintForWord = [](TObject*, int, int, const std::string& word, std::string& hint, bool&) {
        hint = "the " + word;
    };
    // Column 8 lies inside "Total", which spans columns 7 to 11.
    const QPoint pos = kit.At(8, 0);
    QHelpEvent request(QEvent::ToolTip, pos, kit.Viewport()->mapToGlobal(pos));
    QApplication::sendEvent(kit.Viewport(), &request);
    EXPECT_FALSE(QToolTip::isVisible());
    kit.Memo.SetShowHint(true);
    QApplication::sendEvent(kit.Viewport(), &request);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "the Total");
    // The tooltip is shared by the whole application, so it is hidden before the next test.
    QToolTip::hideText();
}

}  // namespace
}  // namespace ostra::test
