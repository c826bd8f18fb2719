// The autocompletion list and the parameter hint as tool-tip windows.
#include "controls/memo/PyxMemoPopups.h"

#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "controls/memo/PyxCustomMemo.h"
#include "controls/memo/PyxQtGraphics.h"
#include "host/UIServices.h"

namespace ostra {

namespace {

// The flags of a window that shows without taking the focus or activating.
void MakeToolTipWindow(QWidget& Window) {
    // Qt::ToolTip makes the popup a top-level window that floats over others, and together with
    // WA_ShowWithoutActivating and NoFocus, showing or clicking it leaves the keyboard focus with
    // the widget that had it.
    Window.setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    Window.setAttribute(Qt::WA_ShowWithoutActivating);
    Window.setFocusPolicy(Qt::NoFocus);
}

// The font of a font description with bold added or not.
QFont WithBold(const TFont& Font, bool Bold) {
    // The font's own styles are kept and bold is only ever added, so a font that is already bold
    // stays bold even when Bold is false.
    TFontStyles style = Font.Style();
    if (Bold) style.Include(fsBold);
    return ToQFont(Font, style);
}

// A small picture of an entry kind (1 variable, 2 property, 3 event, 4 method, 5 and 6
// procedure): a letter on a coloured tile; null for the identifier.
QPixmap KindImage(int Kind) {
    static const struct {
        char Letter;
        QColor Tile;
    } kinds[] = {{'V', QColor(0, 0, 200)},  {'P', QColor(0, 128, 128)}, {'E', QColor(200, 0, 0)},
                 {'M', QColor(0, 0, 128)},  {'F', QColor(128, 0, 128)}, {'F', QColor(128, 0, 128)}};
    // Any kind outside 1..6, such as 0, gives a null pixmap, which the completion delegate checks
    // for and skips.
    if (Kind < 1 || Kind > 6) return {};
    QPixmap image(16, 16);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Kind 4 reads kinds[3], an 'M' on navy; kinds 5 and 6 both get the same 'F' tile.
    painter.setBrush(kinds[Kind - 1].Tile);
    painter.setPen(Qt::NoPen);
    // The tile is inset one pixel on every side of the 16x16 image, with 3-pixel rounded corners.
    painter.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
    QFont font;
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(QChar(kinds[Kind - 1].Letter)));
    return image;
}

}  // namespace

// ---- The completion list

// Draws one entry as the memo's settings say.
class TPyxCompletionPopup::TDelegate : public QStyledItemDelegate {
public:
    TDelegate(TPyxCustomMemo& Memo, QObject* Parent) : QStyledItemDelegate(Parent), FMemo(Memo) {}

    // Every row has the memo's completion item height and the option's width, which matches
    // setUniformItemSizes on the list.
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        return {Option.rect.width(), FMemo.CompletionItemHeight()};
    }

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        const TAutoCompletion& settings = FMemo.AutoCompletion();
        const bool selected = Option.state & QStyle::State_Selected;
        Painter->save();
        Painter->fillRect(Option.rect, ToQColor(selected ? clHighlight : settings.Color()));
        const int row = Index.row();
        // The delegate reads each entry from the memo's list rather than the item's text, so a row
        // the memo no longer has gets only its background.
        if (row >= 0 && row < FMemo.CompletionItems().Count()) {
            const std::string item = FMemo.CompletionItems().Strings(row);
            const int kind = CompletionKindOf(FMemo.CompletionItems().Objects(row));
            const TCompletionEntry entry = ParseCompletionEntry(item);
            int x = Option.rect.left();
            if (settings.ShowImages()) {
                const QPixmap image = KindImage(kind);
                if (!image.isNull()) Painter->drawPixmap(x, Option.rect.top(), image);
                // The text starts 20 pixels right whenever images are shown, even for a kind with
                // no image, so names stay aligned.
                x += 20;
            }
            const TFont& font = settings.Font();
            const QColor text = ToQColor(selected ? clHighlightText : font.Color());
            const QRect line(x, Option.rect.top(), Option.rect.right() - x, Option.rect.height());
            // Returns the x just after the drawn text, so the next part can follow it directly.
            auto draw = [&](const std::string& Text, bool Bold, const QColor& Colour, int Left) {
                const QFont qfont = WithBold(font, Bold);
                Painter->setFont(qfont);
                Painter->setPen(Colour);
                const QString s = ToQString(Text);
                Painter->drawText(QRect(Left, line.top(), line.right() - Left, line.height()),
                                  Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, s);
                return Left + QFontMetrics(qfont).horizontalAdvance(s);
            };
            if (!entry.Prefix.empty()) {
                draw(entry.Prefix, false, selected ? text : ToQColor(settings.KindColor(kind)), x);
                // x moves by a fixed column width rather than the prefix's measured width, so
                // names start at the same x whatever the prefix.
                x += FMemo.CompletionKindColumnWidth();
            }
            // Without parameters, the whole text is drawn bold; with them, only the name is bold
            // and the parameters follow in regular weight.
            x = draw(entry.Params.empty() ? entry.Text : entry.Name, true, text, x);
            if (!entry.Params.empty()) draw(entry.Params, false, text, x);
        }
        // Undoes the font and pen changes made by draw before the view paints the next row.
        Painter->restore();
    }

private:
    TPyxCustomMemo& FMemo;
};

TPyxCompletionPopup::TPyxCompletionPopup(TPyxCustomMemo& Memo, QWidget* Parent)
    : QWidget(Parent), FMemo(Memo), FList(new QListWidget(this)) {
    MakeToolTipWindow(*this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FList);
    FList->setFocusPolicy(Qt::NoFocus);
    FList->setFrameShape(QFrame::Box);
    FList->setUniformItemSizes(true);
    // Entries are drawn to the list's width (their text is cut there), so there is never anything
    // to scroll to sideways; the list is sized to its widest entry when SizeDropDown is set.
    FList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The delegate is parented to the list, so Qt deletes it along with the list.
    FList->setItemDelegate(new TDelegate(Memo, FList));
    FList->setCursor(Qt::ArrowCursor);
    // A click (press and release on one entry) accepts it.
    connect(FList, &QListWidget::itemClicked, this, [this](QListWidgetItem* Item) {
        // Exceptions from accepting are handed to ApplicationHandleException and are not let
        // through Qt's signal dispatch.
        try {
            FMemo.SetCompletionIndex(FList->row(Item));
            FMemo.AcceptCompletion(true);
        } catch (...) {
            ApplicationHandleException(&FMemo);
        }
    });
}

// The geometry is set before Sync, so that scrollToItem works on the final viewport size.
void TPyxCompletionPopup::ShowAt(const QRect& Geometry) {
    setGeometry(Geometry);
    Sync();
    show();
}

void TPyxCompletionPopup::Sync() {
    const TStringList& items = FMemo.CompletionItems();
    FList->setFont(ToQFont(FMemo.AutoCompletion().Font()));
    // The list is rebuilt only when the counts differ; with the same count, for example 5 and 5,
    // each item's text is replaced in place.
    if (FList->count() != items.Count()) {
        FList->clear();
        for (int i = 0; i < items.Count(); ++i) FList->addItem(ToQString(items.Strings(i)));
    } else {
        for (int i = 0; i < items.Count(); ++i) FList->item(i)->setText(ToQString(items.Strings(i)));
    }
    const int index = FMemo.CompletionIndex();
    FList->setCurrentRow(index);
    // An index of -1 clears the current row and skips scrolling.
    if (index >= 0) FList->scrollToItem(FList->item(index));
    // Forces a repaint, because the delegate draws from memo state that may change even when every
    // item's text is the same.
    FList->viewport()->update();
}

// ---- The parameter hint

TPyxHintPopup::TPyxHintPopup(TPyxCustomMemo& Memo, QWidget* Focus, QWidget* Parent)
    : QWidget(Parent), FMemo(Memo), FFocus(Focus) {
    MakeToolTipWindow(*this);
}

void TPyxHintPopup::ShowAt(const QRect& Geometry) {
    setGeometry(Geometry);
    show();
    // Paints at once after showing, so the hint shows the memo's current texts.
    repaint();
}

void TPyxHintPopup::paintEvent(QPaintEvent* Event) {
    QPainter painter(this);
    const TPyxCustomMemoStyler* styler = FMemo.EffectiveStyler();
    // Without a styler, the hint falls back to clInfoBk on clBlack.
    const TColor back = styler ? styler->HintParameter().BkColor() : clInfoBk;
    const TColor text = styler ? styler->HintParameter().TextColor() : clBlack;
    painter.fillRect(rect(), ToQColor(back));
    painter.setPen(QColor(0x80, 0x80, 0x80));
    // The rectangle is shrunk by one pixel so that its right and bottom edges fall inside the
    // widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(ToQColor(text));
    const TFont& font = FMemo.HintFont();
    // x starts after a 2-pixel margin, and each draw call advances it by its text's width; an
    // empty part draws nothing and leaves x alone.
    int x = 2;
    auto draw = [&](const std::string& Part, bool Bold) {
        if (Part.empty()) return;
        const QFont qfont = WithBold(font, Bold);
        painter.setFont(qfont);
        const QString s = ToQString(Part);
        // The baseline sits at 2 plus the ascent, which puts the text's top 2 pixels below the
        // border.
        painter.drawText(x, 2 + QFontMetrics(qfont).ascent(), s);
        x += QFontMetrics(qfont).horizontalAdvance(s);
    };
    // A bold part of 1 makes HintBefore bold; any other value makes HintCurrent bold between two
    // regular-weight parts.
    if (FMemo.HintBoldPart() == 1) {
        draw(FMemo.HintBefore(), true);
        draw(FMemo.HintCurrent() + FMemo.HintAfter(), false);
    } else {
        draw(FMemo.HintBefore(), false);
        draw(FMemo.HintCurrent(), true);
        draw(FMemo.HintAfter(), false);
    }
}

void TPyxHintPopup::mousePressEvent(QMouseEvent* Event) {
    // The hint is no place to work in: the memo gets the focus back, with its caret.
    FFocus->setFocus(Qt::MouseFocusReason);
    // The caret is shown again and the memo repainted, so the caret appears without waiting for
    // the focus change to redraw it.
    FMemo.ShowCaretAt(true);
    FMemo.Invalidate();
}

}  // namespace ostra
