// The memo core's geometry and movement: the text area and cell arithmetic, the two caret
// setters on which every other operation relies (they pad and trim lines, keep the caret in
// view and fire the status events), keyboard moves, the selection model, the caret, the scroll
// bars, and the word functions.
#include "controls/memo/PyxCustomMemo.h"

#include <algorithm>

#include "host/SysUtils.h"

namespace ostra {

namespace {

// The character at 0-based `Index` of `S`; 0 past either end.
char CharAt(const std::string& S, int Index) {
    // Callers such as WordLeft and WordRight probe one column before or at the caret; out-of-range
    // columns read as 0 instead of indexing past the string.
    return Index >= 0 && Index < static_cast<int>(S.size()) ? S[static_cast<size_t>(Index)] : '\0';
}

bool ScrollsVertically(TScrollStyle Style) {
    return Style == ssVertical || Style == ssBoth;
}

bool ScrollsHorizontally(TScrollStyle Style) {
    return Style == ssHorizontal || Style == ssBoth;
}

}  // namespace

// ---- Geometry

TRect TPyxCustomMemo::TextRect() const {
    TRect r;
    const int gutter = EffectiveGutterWidth();
    // A gutter narrower than 3 pixels is treated as absent. Example: gutter 45 and FTextMargin 3
    // give Left = 50.
    r.Left = (gutter < 3 ? 2 : gutter + 2) + FTextMargin;
    r.Top = 2;
    r.Right = FWidth - 2;
    if (ScrollsVertically(FScrollBars) && FVertScrollBar.Visible) r.Right -= FVertScrollBar.Bounds.Width();
    r.Bottom = FHeight - 2;
    if (ScrollsHorizontally(FScrollBars) && FHorzScrollBar.Visible) r.Bottom -= FHorzScrollBar.Bounds.Height();
    // Without a border the 2-pixel frame is given back to the text; a flat single border gives
    // back 1.
    if (FBorderStyle == bsNone)
        r = InflateRect(r, 2);
    else if (!FCtl3D)
        r = InflateRect(r, 1);
    return r;
}

TRect TPyxCustomMemo::CellRect(int Column, int Row) const {
    const TRect text = TextRect();
    // Column and Row are relative to the first visible cell; callers subtract
    // FFirstVisibleColumn/FFirstVisibleLine. Rows start one pixel below the text area's top.
    return {Column * FCellWidth + text.Left, Row * FCellHeight + text.Top + 1, (Column + 1) * FCellWidth + text.Left,
            (Row + 1) * FCellHeight + text.Top + 1};
}

TRect TPyxCustomMemo::LineRect(int Line) const {
    const TRect text = TextRect();
    const int top = text.Top + (Line - FFirstVisibleLine) * FCellHeight;
    return {text.Left, top, text.Right, top + FCellHeight};
}

TPoint TPyxCustomMemo::PointToCell(int X, int Y) {
    EnsureCellSize();
    // With no cell size yet, division is avoided and the origin cell is returned.
    if (FCellWidth == 0 || FCellHeight == 0) return {0, 0};
    const TRect text = TextRect();
    // Integer division truncates toward zero, so a point up to one cell left of or above the text
    // area (e.g. X - Left = -3 with 8-pixel cells) still maps to cell 0.
    return {(X - text.Left) / FCellWidth, (Y - text.Top) / FCellHeight};
}

TPoint TPyxCustomMemo::PointToPosition(int X, int Y) {
    EnsureCellSize();
    if (FCellWidth == 0 || FCellHeight == 0) return {1, 1};
    TPoint cell = PointToCell(X, Y);
    // Adds the scroll offsets to turn a visible cell into a text position.
    return {cell.X + FFirstVisibleColumn, cell.Y + FFirstVisibleLine};
}

int TPyxCustomMemo::VisibleCount(int Kind) {
    const TRect text = TextRect();
    // Kind 0 and 1 give the index of the cell holding the last pixel: a text area 100 wide with
    // 8-pixel cells gives 99 / 8 = 12 columns. Kinds 2 and 3 turn that into the last visible
    // absolute column or line, 12 + first - 1.
    const TPoint cell = PointToCell(text.Right - 1, text.Bottom - 1);
    switch (Kind) {
        case 0: return cell.X;
        case 1: return cell.Y;
        case 2: return cell.X + FFirstVisibleColumn - 1;
        default: return cell.Y + FFirstVisibleLine - 1;
    }
}

// ---- The caret setters

void TPyxCustomMemo::SetCaretColumn(int Column) {
    if (Column == FCaretColumn) return;
    if (Column < 0) {
        if (FCaretLine > 0) {
            SetCaretLine(FCaretLine - 1);
            Column = static_cast<int>(LineText(FCaretLine).size());
        } else {
            Column = 0;
        }
        if (Column == FCaretColumn) return;
    }
    FCaretColumn = Column;
    TPyxMemoStrings& lines = EffectiveLines();
    if (FCaretLine < lines.Count()) {
        TNotifyOff off(*this);
        // Moving past the longest line widens it and scrolls so the caret sits near the right
        // edge: column 100 with 60 visible columns makes column 40 the first shown.
        if (FLongestLineLength < Column) {
            FFirstVisibleColumn = std::max(0, Column - VisibleCount(0));
            FLongestLineLength = Column;
        } else {
            RecalcLongestLine();
        }
        std::string s = lines.Strings(FCaretLine);
        // A caret beyond the line's end pads the line with blanks up to the caret; SetCaretLine
        // trims them again when the caret leaves the line.
        if (static_cast<int>(s.size()) < Column) {
            s.append(static_cast<size_t>(Column) - s.size(), ' ');
            lines.SetStrings(FCaretLine, s);
            Invalidate();
        }
    }
    // The caret is moved to its new cell only if it was visible before the scroll; a hidden caret
    // stays hidden.
    const bool caretWasShown = FCaretShown;
    ScrollCaretIntoView();
    UpdateScrollBars();
    StatusChanged();
    if (caretWasShown) ShowCaretAt(true);
    if (FAutoHintParameters == hpAuto && FLastKeyWithoutCtrl) ShowParameterHint();
    CursorChanged();
}

void TPyxCustomMemo::SetCaretLine(int Line) {
    TPyxMemoStrings& lines = EffectiveLines();
    // Guarantees at least one line, so the clamp below has a valid range and FCaretLine always
    // indexes a line.
    if (lines.Count() == 0) lines.Add("");
    Line = std::clamp(Line, 0, lines.Count() - 1);
    const int oldLine = FCaretLine;
    FCaretLine = Line;
    const bool lineChanged = Line != oldLine;
    // Leaving a line trims its trailing blanks, undoing padding made by SetCaretColumn, and closes
    // the parameter hint.
    if (lineChanged && oldLine >= 0 && oldLine < lines.Count()) {
        TNotifyOff off(*this);
        const std::string s = lines.Strings(oldLine);
        const std::string trimmed = TrimRight(s);
        if (trimmed.size() != s.size()) lines.SetStrings(oldLine, trimmed);
        HideParameterHint();
    }
    const bool caretWasShown = FCaretShown;
    SetCaretColumn(FCaretColumn);
    ScrollCaretIntoView();
    UpdateScrollBars();
    StatusChanged();
    if (caretWasShown) ShowCaretAt(true);
    if (FAutoHintParameters == hpAuto && FLastKeyWithoutCtrl) ShowParameterHint();
    // CursorChanged fires here only for a real line change; SetCaretColumn fires it for column
    // moves.
    if (lineChanged) CursorChanged();
}

void TPyxCustomMemo::PlaceCaretUnpadded(int Column, int Line) {
    // Writing the field directly skips padding: SetCaretLine's call to SetCaretColumn then sees an
    // unchanged column and returns at once.
    FCaretColumn = std::max(0, Column);
    SetCaretLine(Line);
}

// ---- Keyboard moves

void TPyxCustomMemo::MoveCaret(int DX, int DY, TShiftState Shift) {
    // Shift extends only when the caret is at the selection's moving end; otherwise the move
    // starts a new selection from the caret.
    const bool extend = Shift.Contains(ssShift) && FCaretColumn == FSelTrackColumn && FCaretLine == FSelTrackLine;
    // With Ctrl, DX moves by words and DY is ignored.
    if (Shift.Contains(ssCtrl)) {
        if (DX > 0) WordRight();
        if (DX < 0) WordLeft();
    } else {
        // The line is set before the column, so a column move that wraps uses the new line.
        SetCaretLine(FCaretLine + DY);
        SetCaretColumn(FCaretColumn + DX);
    }
    if (extend)
        ExtendSelection();
    else
        CollapseSelection();
}

void TPyxCustomMemo::WordLeft() {
    // One step left first (wrapping to the previous line if at column 0), then leftwards until the
    // character before the caret is a symbol and the one at the caret is not a blank.
    SetCaretColumn(FCaretColumn - 1);
    const std::string s = TrimRight(LineText(FCaretLine));
    while (FCaretColumn > 0 && FCaretColumn <= static_cast<int>(s.size()) &&
           !(IsSymbolChar(CharAt(s, FCaretColumn - 1)) && CharAt(s, FCaretColumn) != ' '))
        SetCaretColumn(FCaretColumn - 1);
}

void TPyxCustomMemo::WordRight() {
    const std::string s = TrimRight(LineText(FCaretLine));
    const int n = static_cast<int>(s.size());
    // Goes right until the character before the caret is a symbol and the one at it is not blank;
    // past the text's end the caret goes to column 0 of the next line, if any.
    SetCaretColumn(FCaretColumn + 1);
    while (FCaretColumn < n && (!IsSymbolChar(CharAt(s, FCaretColumn - 1)) || CharAt(s, FCaretColumn) == ' '))
        SetCaretColumn(FCaretColumn + 1);
    if (FCaretColumn > n && FCaretLine < EffectiveLines().Count() - 1) {
        SetCaretColumn(0);
        SetCaretLine(FCaretLine + 1);
    }
}

void TPyxCustomMemo::PageMove(int Direction, TShiftState Shift) {
    if (FCellHeight == 0) return;
    const bool extend = Shift.Contains(ssShift) && FCaretColumn == FSelTrackColumn && FCaretLine == FSelTrackLine;
    // One line less than a full page stays in view: a text area 300 high with 15-pixel cells moves
    // 19 lines.
    const int page = TextRect().Height() / FCellHeight - 1;
    SetCaretLine(FCaretLine + Direction * page);
    // Ctrl jumps to the very start, or to the end of the last line.
    if (Shift.Contains(ssCtrl)) {
        if (Direction < 0) {
            SetCaretLine(0);
            SetCaretColumn(0);
        } else {
            SetCaretLine(EffectiveLines().Count() - 1);
            SetCaretColumn(static_cast<int>(LineText(FCaretLine).size()));
        }
    }
    if (extend)
        ExtendSelection();
    else
        CollapseSelection();
}

void TPyxCustomMemo::CaretHome(TShiftState Shift) {
    if (Shift.Contains(ssCtrl)) {
        SetCaretColumn(0);
        SetCaretLine(0);
    }
    // Extend is decided after the Ctrl jump, against the caret's position at that point.
    const bool extend = Shift.Contains(ssShift) && FCaretColumn == FSelTrackColumn && FCaretLine == FSelTrackLine;
    SetCaretColumn(0);
    // Home also scrolls fully left, even when column 0 was already in view.
    if (FFirstVisibleColumn != 0) {
        FFirstVisibleColumn = 0;
        UpdateScrollBars();
        Invalidate();
    }
    if (extend)
        ExtendSelection();
    else
        CollapseSelection();
}

void TPyxCustomMemo::CaretEnd(TShiftState Shift) {
    if (Shift.Contains(ssCtrl)) {
        SetCaretLine(EffectiveLines().Count() - 1);
        SetCaretColumn(static_cast<int>(LineText(FCaretLine).size()));
    }
    const bool extend = Shift.Contains(ssShift) && FCaretColumn == FSelTrackColumn && FCaretLine == FSelTrackLine;
    // End goes to the end of the text without trailing blanks.
    SetCaretColumn(static_cast<int>(TrimRight(LineText(FCaretLine)).size()));
    if (extend)
        ExtendSelection();
    else
        CollapseSelection();
}

// ---- Selection

void TPyxCustomMemo::CollapseSelection() {
    const bool wasSelected = !SelectionEmpty();
    // Anchor, moving end and caret all meet, giving an empty selection.
    FSelStartColumn = FSelEndColumn = FSelTrackColumn = FCaretColumn;
    FSelStartLine = FSelEndLine = FSelTrackLine = FCaretLine;
    // Listeners and the repaint are only triggered when a selection actually vanished.
    if (wasSelected) {
        SelectionChanged();
        Invalidate();
    }
}

void TPyxCustomMemo::ExtendSelection() {
    const int oldTrackLine = FSelTrackLine;
    // The start stays as anchor; only the moving end follows the caret.
    FSelEndColumn = FSelTrackColumn = FCaretColumn;
    FSelEndLine = FSelTrackLine = FCaretLine;
    SelectionChanged();
    // Repaints only the band between the previous moving-end line and the caret's line.
    InvalidateRect(UnionRect(LineRect(oldTrackLine), LineRect(FCaretLine)));
}

// ---- The caret

void TPyxCustomMemo::ShowCaretAt(bool Show) {
    if (!FView) return;
    if (!Show) {
        if (FCaretShown) FView->HideCaret();
        FCaretShown = false;
        return;
    }
    // Show requests are ignored without focus or with HiddenCaret.
    if (!FView->Focused() || FHiddenCaret) return;
    const TRect cell = CellRect(FCaretColumn - FFirstVisibleColumn, FCaretLine - FFirstVisibleLine);
    // The platform caret is moved only when the cell changed, avoiding redundant repositioning.
    if (cell.Left != FLastCaretX || cell.Top + 1 != FLastCaretY) {
        FView->SetCaretPos(cell.Left, cell.Top + 1);
        FLastCaretX = cell.Left;
        FLastCaretY = cell.Top + 1;
    }
    if (!FCaretShown) {
        FView->ShowCaret();
        FCaretShown = true;
    }
}

// ---- Scrolling

void TPyxCustomMemo::ScrollCaretIntoView() {
    // Without a cell size nothing is known to be visible: there is nothing to scroll to.
    EnsureCellSize();
    // Left of the view it scrolls so two columns of context remain left of the caret.
    if (FCellWidth <= 0 || FCellHeight <= 0) return;
    const int oldColumn = FFirstVisibleColumn;
    const int oldLine = FFirstVisibleLine;
    if (FCaretColumn < FFirstVisibleColumn) FFirstVisibleColumn = std::max(0, FCaretColumn - 2);
    // A text area smaller than one cell makes the last visible column or line negative: the
    // caret is kept at 0 then, never chased below it.
    const int lastColumn = VisibleCount(2);
    if (FCaretColumn > lastColumn) {
        // In strict mode without a horizontal bar the caret is pulled back to the last visible
        // column instead of scrolling.
        if (FScrollMode == smStrict && !ScrollsHorizontally(FScrollBars)) {
            const int target = std::max(0, lastColumn);
            if (target != FCaretColumn) SetCaretColumn(target);
        } else {
            // Scrolls so the caret lands two columns inside the right edge: caret 50, last visible
            // 40, first 10 give first 22.
            FFirstVisibleColumn = std::max(0, FFirstVisibleColumn + FCaretColumn - lastColumn + 2);
        }
    }
    if (FCaretLine < FFirstVisibleLine) FFirstVisibleLine = std::max(0, FCaretLine);
    const int lastLine = VisibleCount(3);
    if (FCaretLine > lastLine) {
        if (FScrollMode == smStrict && !ScrollsVertically(FScrollBars)) {
            const int target = std::max(0, lastLine);
            if (target != FCaretLine) SetCaretLine(target);
        } else {
            // Vertically the view moves by exactly the overflow, so the caret ends on the last
            // visible line.
            FFirstVisibleLine += FCaretLine - lastLine;
        }
    }
    if (FFirstVisibleColumn != oldColumn || FFirstVisibleLine != oldLine) Invalidate();
}

void TPyxCustomMemo::UpdateScrollBars() {
    // Showing one bar narrows the text area and may call for the other: a few passes settle it.
    for (int pass = 0; pass < 4; ++pass) {
        if (!ScrollsVertically(FScrollBars)) FVertScrollBar.Visible = false;
        if (!ScrollsHorizontally(FScrollBars)) FHorzScrollBar.Visible = false;
        // While notifications are suspended only the bars that the style forbids are hidden; sizes
        // and positions wait for a later call.
        if (!FChangeNotifying) return;
        const bool vertWasVisible = FVertScrollBar.Visible;
        const bool horzWasVisible = FHorzScrollBar.Visible;
        const TRect text = TextRect();

        if (ScrollsVertically(FScrollBars)) {
            TPyxScrollBar& bar = FVertScrollBar;
            bar.Bounds = {text.Right, bar.Bounds.Top, text.Right + FScrollBarExtent, bar.Bounds.Top + text.Height() + 1};
            const int rows = VisibleCount(1);
            const int count = EffectiveLines().Count();
            if (rows < 1 || rows >= count) {
                bar.PageSize = -1;
                bar.Position = 0;
                FFirstVisibleLine = 0;
                bar.Visible = false;
            } else {
                bar.Max = count;
                bar.SetPosition(FFirstVisibleLine);
                // PageSize is one more than the visible rows; VertScrollChanged uses it to cap the
                // position.
                bar.PageSize = rows + 1;
                bar.Visible = true;
            }
        }
        if (ScrollsHorizontally(FScrollBars)) {
            TPyxScrollBar& bar = FHorzScrollBar;
            int width = FWidth - 4;
            // With both bars the horizontal one stops short of the vertical one.
            if (FScrollBars == ssBoth && FVertScrollBar.Visible) width -= FVertScrollBar.Bounds.Width();
            bar.Bounds = {2, text.Bottom, 2 + width, text.Bottom + FScrollBarExtent};
            const int columns = VisibleCount(0);
            if (columns > 0 && columns < FLongestLineLength) {
                bar.Max = FLongestLineLength;
                bar.PageSize = columns + 1;
                bar.SetPosition(FFirstVisibleColumn);
                bar.Visible = true;
            } else {
                // When the text fits, the bar is hidden only if the caret is also inside the
                // visible columns; the view returns to column 0 in either case.
                if (FCaretColumn < columns) {
                    bar.Visible = false;
                    bar.PageSize = -1;
                    bar.Position = 0;
                }
                FFirstVisibleColumn = 0;
            }
        }
        if (FVertScrollBar.Visible == vertWasVisible && FHorzScrollBar.Visible == horzWasVisible) break;
    }
    if (!FChangeNotifying) return;
    InvalidateRect(FGutter.Rect());
    InvalidateRect(TextRect());
    // Applies the bars' possibly capped positions back to the first visible line and column.
    if (ScrollsVertically(FScrollBars)) VertScrollChanged();
    if (ScrollsHorizontally(FScrollBars)) HorzScrollChanged();
    if (FView) FView->ScrollBarsChanged();
}

void TPyxCustomMemo::VertScrollChanged() {
    TPyxScrollBar& bar = FVertScrollBar;
    if (!bar.Visible) return;
    // A position past the last full page is pulled back to it before becoming the first visible
    // line.
    if (bar.PageSize > 0 && bar.Position > bar.LastPosition()) bar.Position = bar.LastPosition();
    FFirstVisibleLine = bar.Position;
}

void TPyxCustomMemo::HorzScrollChanged() {
    TPyxScrollBar& bar = FHorzScrollBar;
    if (!bar.Visible) return;
    if (bar.PageSize > 0 && bar.Position > bar.LastPosition()) bar.Position = bar.LastPosition();
    FFirstVisibleColumn = bar.Position;
}

void TPyxCustomMemo::UpdateLayout() {
    UpdateScrollBars();
    UpdateGutterHeight();
    ScrollCaretIntoView();
    Invalidate();
}

void TPyxCustomMemo::UpdateGutterHeight() {
    FGutter.Height = TextRect().Height();
}

void TPyxCustomMemo::RecalcLongestLine() {
    const TPyxMemoStrings& lines = EffectiveLines();
    // The cached longest length is only trusted when the length cache covers every line; otherwise
    // the old value stays.
    if (static_cast<int>(lines.LineLengths().size()) == lines.Count()) FLongestLineLength = lines.LongestLength();
}

void TPyxCustomMemo::ScrollBy(TScrollBarKind Bar, int Delta) {
    TPyxScrollBar& bar = Bar == sbVertical ? FVertScrollBar : FHorzScrollBar;
    int& first = Bar == sbVertical ? FFirstVisibleLine : FFirstVisibleColumn;
    // The new first line or column is kept within 0 .. bar.Max; a scroll that changes nothing
    // returns before any repaint.
    const int value = std::clamp(first + Delta, 0, std::max(0, bar.Max));
    if (value == first) return;
    first = value;
    bar.SetPosition(value);
    Invalidate();
    // The caret is shown only if it lies right of the first visible column; otherwise it is
    // hidden.
    ShowCaretAt(FFirstVisibleColumn < FCaretColumn);
    if (FView) FView->ScrollBarsChanged();
}

void TPyxCustomMemo::ScrollBarScroll(TScrollBarKind Bar, TScrollCode Code, int NewPosition) {
    if (FView && !FView->Focused()) FView->SetFocus();
    const TPyxScrollBar& bar = Bar == sbVertical ? FVertScrollBar : FHorzScrollBar;
    if (Bar == sbVertical) {
        // Page up/down step by the visible rows, overriding the position the bar proposed.
        if (Code == scPageUp) NewPosition = bar.Position - VisibleCount(1);
        if (Code == scPageDown) NewPosition = bar.Position + VisibleCount(1);
    }
    ScrollBy(Bar, NewPosition - bar.Position);
    // The bar now stands at the new position and reports its change, which keeps the view inside
    // the bar's range (a page down near the end stops at the last page).
    const int oldLine = FFirstVisibleLine;
    const int oldColumn = FFirstVisibleColumn;
    if (Bar == sbVertical)
        VertScrollChanged();
    else
        HorzScrollChanged();
    if ((FFirstVisibleLine != oldLine || FFirstVisibleColumn != oldColumn) && FCaretShown) ShowCaretAt(true);
    Invalidate();
    if (FView) FView->ScrollBarsChanged();
}

TPyxCaretSnapshot TPyxCustomMemo::SaveCaretSnapshot() const {
    return {FCaretColumn,    FCaretLine,    FFirstVisibleColumn, FFirstVisibleLine,
            FSelStartColumn, FSelStartLine, FSelEndColumn,       FSelEndLine};
}

void TPyxCustomMemo::RestoreCaretSnapshot(const TPyxCaretSnapshot& Snapshot) {
    // The fields are written directly, so no padding, trimming or status events happen before the
    // refresh below.
    FCaretColumn = Snapshot.CaretColumn;
    FCaretLine = Snapshot.CaretLine;
    FFirstVisibleColumn = Snapshot.FirstVisibleColumn;
    FFirstVisibleLine = Snapshot.FirstVisibleLine;
    SetSelection(Snapshot.SelStartColumn, Snapshot.SelStartLine, Snapshot.SelEndColumn, Snapshot.SelEndLine);
    // The moving end stands at the caret, so Shift+moves go on extending the selection.
    FSelTrackColumn = FCaretColumn;
    FSelTrackLine = FCaretLine;
    EffectiveDocumentChanged();
}

void TPyxCustomMemo::EffectiveDocumentChanged() {
    // Resets the per-document cached state, clamps the caret to the new text and remeasures before
    // the layout is redone.
    FStartStateLine = -1;
    FFirstSymbolChars.clear();
    ClampToText();
    RecalcLongestLine();
    if (FCaretShown) {
        // Clearing the cached caret position makes ShowCaretAt set the platform caret anew.
        FLastCaretX = FLastCaretY = 0xFFFF;
        ShowCaretAt(true);
    }
    UpdateScrollBars();
    Invalidate();
}

void TPyxCustomMemo::SetFirstVisibleLine(int Value) {
    // Rejects values that would scroll the last line above the bottom: 100 lines and 20 visible
    // rows accept at most 79.
    if (Value < 0 || Value + VisibleCount(1) >= EffectiveLines().Count()) return;
    FFirstVisibleLine = Value;
    FVertScrollBar.SetPosition(Value);
    Invalidate();
    if (FView) FView->ScrollBarsChanged();
}

void TPyxCustomMemo::MouseWheel(int Delta) {
    if (Delta < 0) {
        // Four lines, or fewer where the text ends sooner: the last line comes into view.
        const int last = EffectiveLines().Count() - VisibleCount(1) - 1;
        if (FFirstVisibleLine + VisibleCount(1) < EffectiveLines().Count())
            SetFirstVisibleLine(std::min(FFirstVisibleLine + 4, std::max(last, FFirstVisibleLine)));
    } else if (Delta > 0) {
        // Upwards it steps 4 lines, going straight to 0 from any first line below 5.
        SetFirstVisibleLine(FFirstVisibleLine < 5 ? 0 : FFirstVisibleLine - 4);
    }
}

// ---- Words

namespace {

// The run of characters that `IsDelimiter` rejects, containing column `Column` of `S` or ending
// just before it; "" when `S` is shorter than the column.
template <class Pred>
std::string RunAround(const std::string& S, int Column, Pred IsDelimiter) {
    const int n = static_cast<int>(S.size());
    // Column may equal the string's length, selecting a run that ends at the line's end.
    if (Column < 0 || Column > n) return {};
    int start = Column;
    while (start > 0 && !IsDelimiter(S[static_cast<size_t>(start - 1)])) --start;
    int end = Column;
    while (end < n && !IsDelimiter(S[static_cast<size_t>(end)])) ++end;
    return S.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

}  // namespace

std::string TPyxCustomMemo::WordAt(int Column, int Line) const {
    return RunAround(LineText(Line), Column, [this](char c) { return IsWordDelimiter(c); });
}

std::string TPyxCustomMemo::TokenAt(int Column, int Line) const {
    return RunAround(LineText(Line), Column, [this](char c) { return IsTokenDelimiter(c); });
}

std::pair<std::string, int> TPyxCustomMemo::WordBeforeCaret() {
    TPyxMemoStrings& lines = EffectiveLines();
    if (lines.Count() == 0) return {{}, 0};
    if (FCaretLine >= lines.Count()) SetCaretLine(FCaretLine);
    const std::string s = lines.Strings(FCaretLine);
    if (static_cast<int>(s.size()) < FCaretColumn) return {{}, 0};
    int start = FCaretColumn;
    while (start > 0 && !IsWordDelimiter(s[static_cast<size_t>(start - 1)])) --start;
    // Returns the part of the word left of the caret and its 1-based start column: "foo bar" with
    // the caret at 6 gives "ba" and 5.
    return {s.substr(static_cast<size_t>(start), static_cast<size_t>(FCaretColumn - start)), start + 1};
}

std::string TPyxCustomMemo::BlankWordAtCaret() {
    TPyxMemoStrings& lines = EffectiveLines();
    if (lines.Count() == 0) return {};
    if (FCaretLine >= lines.Count()) SetCaretLine(FCaretLine);
    // Only blanks delimit here, so the run keeps symbols and brackets that WordAt would split on.
    return RunAround(lines.Strings(FCaretLine), FCaretColumn, [](char c) { return c == ' '; });
}

}  // namespace ostra
