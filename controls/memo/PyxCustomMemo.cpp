// The memo core's construction, properties, font, line-change handling, undo entry points and
// URL words. Caret and scrolling live in PyxMemoCaret.cpp, edits in PyxMemoEdit.cpp, keys and
// mouse in PyxMemoInput.cpp.
#include "controls/memo/PyxCustomMemo.h"

#include <algorithm>

#include "host/Exceptions.h"
#include "host/SysUtils.h"

namespace ostra {

// ---- TAutoCorrect

void TAutoCorrect::Assign(const TPersistent* Source) {
    // Only the old and new values are copied when Source is a TAutoCorrect; any other source goes
    // to the base Assign.
    if (const auto* source = dynamic_cast<const TAutoCorrect*>(Source)) {
        FOldValue.Assign(&source->FOldValue);
        FNewValue.Assign(&source->FNewValue);
        return;
    }
    TPersistent::Assign(Source);
}

void TPrintOptions::Assign(const TPersistent* Source) {
    // Copies every print setting from another TPrintOptions; any other source goes to the base
    // Assign.
    if (const auto* source = dynamic_cast<const TPrintOptions*>(Source)) {
        FJobName = source->FJobName;
        FTitle = source->FTitle;
        FMarginLeft = source->FMarginLeft;
        FMarginRight = source->FMarginRight;
        FMarginTop = source->FMarginTop;
        FMarginBottom = source->FMarginBottom;
        FPageNr = source->FPageNr;
        FPagePrefix = source->FPagePrefix;
        return;
    }
    TPersistent::Assign(Source);
}

// ---- Construction

TPyxCustomMemo::TPyxCustomMemo(TComponent* AOwner)
    : TComponent(AOwner),
      FFont(std::make_unique<TFont>()),
      FCanvasFont(std::make_unique<TFont>()),
      FLines(std::make_unique<TPyxMemoStrings>()),
      FUndoList(std::make_unique<TPyxUndoList>(this)),
      FAutoCompletion(std::make_unique<TAutoCompletion>()),
      FUrlStyle(std::make_unique<TCharStyle>(clBlue, clWhite, TFontStyles{fsUnderline})) {
    // The font is set and copied to the canvas font before OnChange is hooked, so these first
    // settings do not run FontChanged.
    FFont->SetName("Courier New");
    FFont->SetSize(10);
    FCanvasFont->Assign(FFont.get());
    FFont->OnChange = [this](TObject*) { FontChanged(); };

    // The text starts as one empty line, added before OnChange is hooked, so LinesChanged does not
    // run during construction.
    FLines->Add("");
    FLines->OnChange = [this](TObject*) { LinesChanged(); };
    FLines->SetOwnerMemo(this);

    // Only the thickness (FScrollBarExtent) is set here; the other side of each bar's bounds is
    // left zero.
    FVertScrollBar.Kind = sbVertical;
    FVertScrollBar.Bounds = {0, 0, FScrollBarExtent, 0};
    FHorzScrollBar.Kind = sbHorizontal;
    FHorzScrollBar.Bounds = {0, 0, 0, FScrollBarExtent};
}

TPyxCustomMemo::~TPyxCustomMemo() {
    // The styler's back-pointer and the callbacks of the font, lines and undo list are cleared, so
    // those members cannot call into this memo while they are destroyed after this body.
    Destroying();
    if (FSyntaxStyles && FSyntaxStyles->AllStyles().StyledMemo() == this)
        FSyntaxStyles->AllStyles().SetStyledMemo(nullptr);
    FLines->OnChange = nullptr;
    FLines->SetOwnerMemo(nullptr);
    FFont->OnChange = nullptr;
    FUndoList->SetTargetMemo(nullptr);
}

void TPyxCustomMemo::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    FLeft = ALeft;
    FTop = ATop;
    // The position is always stored; the layout is redone only when the size changes.
    if (AWidth == FWidth && AHeight == FHeight) return;
    FWidth = AWidth;
    FHeight = AHeight;
    try {
        UpdateLayout();
    } catch (const std::exception&) {
        // A size change never fails: the next paint shows what the layout could do.
    }
}

// ---- Properties

void TPyxCustomMemo::SetLines(const TStrings* Value) {
    if (!Value) return;
    TPyxMemoStrings& lines = EffectiveLines();
    if (Value == &lines) {
        // Assigning the lines to themselves would empty them before reading them.
        Invalidate();
        return;
    }
    // FStartStateLine is reset to -1 here, as in StylesChanged and when a line above the view
    // changes.
    FStartStateLine = -1;
    {
        // The copy runs inside a TNotifyOff scope, and LinesChanged is called once after it.
        TNotifyOff off(*this);
        lines.Clear();
        for (int i = 0; i < Value->Count(); ++i) lines.Add(Value->Strings(i));
    }
    // The new text can be shorter than the old, so the selection, caret and first visible line are
    // pulled back into it.
    ClampToText();
    // At design time only the layout is refreshed; at run time the selection-change event is
    // raised instead.
    if (ComponentState().Contains(csDesigning)) {
        UpdateLayout();
    } else {
        SelectionChanged();
    }
    LinesChanged();
    Invalidate();
}

void TPyxCustomMemo::ClampToText() {
    const TPyxMemoStrings& lines = EffectiveLines();
    const int last = lines.Count() - 1;
    auto clampPosition = [&](int& column, int& line) {
        if (last < 0) {
            column = 0;
            line = 0;
            return;
        }
        if (line > last) {
            line = last;
            column = static_cast<int>(lines.Strings(last).size());
        }
        if (line < 0) line = 0;
        column = std::clamp(column, 0, static_cast<int>(lines.Strings(line).size()));
    };
    clampPosition(FSelStartColumn, FSelStartLine);
    clampPosition(FSelEndColumn, FSelEndLine);
    clampPosition(FSelTrackColumn, FSelTrackLine);
    // The caret line and first visible line are clamped to the text; the caret column is only kept
    // from going below 0.
    FCaretLine = std::clamp(FCaretLine, 0, std::max(0, last));
    if (FCaretColumn < 0) FCaretColumn = 0;
    FFirstVisibleLine = std::clamp(FFirstVisibleLine, 0, std::max(0, last));
}

// Stores the four values as given, without ordering, clamping or raising any event.
void TPyxCustomMemo::SetSelection(int StartColumn, int StartLine, int EndColumn, int EndLine) {
    FSelStartColumn = StartColumn;
    FSelStartLine = StartLine;
    FSelEndColumn = EndColumn;
    FSelEndLine = EndLine;
}

void TPyxCustomMemo::OrderedSelection(int& StartColumn, int& StartLine, int& EndColumn, int& EndLine) const {
    StartColumn = FSelStartColumn;
    StartLine = FSelStartLine;
    EndColumn = FSelEndColumn;
    EndLine = FSelEndLine;
    // Swaps the ends when the end comes first: start (5, 3) and end (2, 1) come back as start (2,
    // 1) and end (5, 3).
    if (EndLine < StartLine || (EndLine == StartLine && EndColumn < StartColumn)) {
        std::swap(StartColumn, EndColumn);
        std::swap(StartLine, EndLine);
    }
}

void TPyxCustomMemo::SetCaseSensitive(bool Value) {
    if (Value == FCaseSensitive) return;
    FCaseSensitive = Value;
    Invalidate();
}

void TPyxCustomMemo::PlaceGutter() {
    // With a single border the gutter is inset by 2 for Ctl3D or 1 otherwise; without a border it
    // sits at the origin, 2 wider. The placed width is kept for RefitGutter.
    FPlacedGutterWidth = EffectiveGutterWidth();
    if (FBorderStyle == bsSingle) {
        const int offset = FCtl3D ? 2 : 1;
        FGutter.Left = offset;
        FGutter.Top = offset;
        FGutter.Width = FPlacedGutterWidth;
    } else {
        FGutter.Left = 0;
        FGutter.Top = 0;
        FGutter.Width = FPlacedGutterWidth + 2;
    }
}

int TPyxCustomMemo::EffectiveGutterWidth() const {
    // Widths below 2 are used as given; otherwise the gutter is at least as wide as its content,
    // so 20 with content needing 34 gives 34.
    return FGutterWidth < 2 ? FGutterWidth : std::max(FGutterWidth, GutterContentWidth());
}

void TPyxCustomMemo::RefitGutter() {
    // Nothing happens when the needed width equals the placed one; while loading, the layout is
    // left for later.
    if (EffectiveGutterWidth() == FPlacedGutterWidth) return;
    PlaceGutter();
    if (!ComponentState().Contains(csLoading)) UpdateLayout();
}

void TPyxCustomMemo::SetBorderStyle(TBorderStyle Value) {
    FBorderStyle = Value;
    PlaceGutter();
    Invalidate();
}

void TPyxCustomMemo::SetCtl3D(bool Value) {
    FCtl3D = Value;
    PlaceGutter();
    Invalidate();
}

void TPyxCustomMemo::SetHiddenCaret(bool Value) {
    if (Value == FHiddenCaret) return;
    FHiddenCaret = Value;
    if (FView && FView->Focused()) ShowCaretAt(!Value);
}

void TPyxCustomMemo::SetColorIndexed(int Index, TColor Value) {
    // Index 0 is the background, 1 the selection colour, and any other index the selection
    // background.
    TColor* target = Index == 0 ? &FBkColor : (Index == 1 ? &FSelColor : &FSelBkColor);
    if (*target == Value) return;
    *target = Value;
    Invalidate();
}

void TPyxCustomMemo::SetScrollBars(TScrollStyle Value) {
    if (Value == FScrollBars) return;
    FScrollBars = Value;
    UpdateLayout();
}

void TPyxCustomMemo::SetScrollBarExtent(int Value) {
    // Negative extents are ignored; each bar's thickness changes by moving its right or bottom
    // edge.
    if (Value == FScrollBarExtent || Value < 0) return;
    FScrollBarExtent = Value;
    FVertScrollBar.Bounds.Right = FVertScrollBar.Bounds.Left + Value;
    FHorzScrollBar.Bounds.Bottom = FHorzScrollBar.Bounds.Top + Value;
    UpdateLayout();
}

void TPyxCustomMemo::SetGutterWidth(int Value) {
    FGutterWidth = Value;
    PlaceGutter();
    // The gutter is placed at once, but the layout is not redone while loading.
    if (!ComponentState().Contains(csLoading)) UpdateLayout();
}

void TPyxCustomMemo::SetGutterColor(TColor Value) {
    if (Value == FGutter.Color) return;
    FGutter.Color = Value;
    InvalidateRect(FGutter.Rect());
}

void TPyxCustomMemo::SetUndoLimit(int Value) {
    if (Value == FUndoLimit) return;
    // The limit is held in 1..100; 500 is stored as 100 and passed on to the undo list.
    FUndoLimit = std::clamp(Value, 1, 100);
    FUndoList->SetRecordLimit(FUndoLimit);
}

void TPyxCustomMemo::SetAutoHintParameters(TAutoHintParameters Value) {
    FAutoHintParameters = Value;
    HideParameterHint();
}

void TPyxCustomMemo::SetAutoHintParameterDelay(int Value) {
    FAutoHintParameterDelay = Value;
    // A delay of 0 or less is stored but leaves the hint interval as it was.
    if (Value > 0) FParameterHintInterval = Value;
}

void TPyxCustomMemo::SetRightMargin(int Value) {
    if (Value == FRightMargin) return;
    FRightMargin = Value;
    Invalidate();
}

void TPyxCustomMemo::SetRightMarginColor(TColor Value) {
    if (Value == FRightMarginColor) return;
    FRightMarginColor = Value;
    Invalidate();
}

void TPyxCustomMemo::SetCursor(TPyxCursor Value) {
    // FSavedCursor is set too, so the cursor saved for restoring is the new one.
    FCursor = Value;
    FSavedCursor = Value;
}

void TPyxCustomMemo::SetUrlAware(bool Value) {
    if (Value == FUrlAware) return;
    FUrlAware = Value;
    StylesChanged();
    Invalidate();
}

void TPyxCustomMemo::LineTextChanged(int Index) {
    // Only a change above the first visible line resets FStartStateLine.
    if (Index < FFirstVisibleLine) FStartStateLine = -1;
}

void TPyxCustomMemo::StylesChanged() {
    // Also empties the cached symbol characters, so IsSymbolChar reloads them from the current
    // styler.
    EffectiveLines().ClearLineStates();
    FStartStateLine = -1;
    FFirstSymbolChars.clear();
}

void TPyxCustomMemo::SetSyntaxStyles(TPyxCustomMemoStyler* Value) {
    // The old styler's back-pointer is cleared only when it still points at this memo.
    if (FSyntaxStyles && FSyntaxStyles != Value) {
        if (FSyntaxStyles->AllStyles().StyledMemo() == this) FSyntaxStyles->AllStyles().SetStyledMemo(nullptr);
        RemoveFreeNotification(FSyntaxStyles);
    }
    FSyntaxStyles = Value;
    if (Value) {
        // Each side hears of the other's destruction, also as siblings on one form.
        FreeNotification(Value);
        Value->FreeNotification(this);
        Value->AllStyles().SetStyledMemo(this);
    }
    StylesChanged();
    Invalidate();
}

void TPyxCustomMemo::Notification(TComponent* AComponent, TOperation Operation) {
    // When the styler is removed, the pointer is dropped and all cached styling is reset.
    if (Operation == opRemove && AComponent == FSyntaxStyles) {
        FSyntaxStyles = nullptr;
        StylesChanged();
        Invalidate();
    }
    TComponent::Notification(AComponent, Operation);
}

char TPyxCustomMemo::EscapeChar() const {
    const TPyxCustomMemoStyler* styler = EffectiveStyler();
    // The first character of the styler's escape text; '\0' when there is no styler or the text is
    // empty, and SplitUrlWords treats '\0' as no escape.
    return styler && !styler->EscapeCharText().empty() ? styler->EscapeCharText()[0] : '\0';
}

// ---- Font

void TPyxCustomMemo::SetFont(const TFont& Value) {
    ApplyFont(Value);
}

void TPyxCustomMemo::ApplyFont(const TFont& Value) {
    TSize w;
    // With a view, Value is measured before anything changes; a face whose "W" and "i" differ in
    // width is refused with EAbort.
    if (FView) {
        w = FView->TextExtent(Value, "W");
        if (w.cx != FView->TextExtent(Value, "i").cx) throw EAbort("Monospace font required");
    }
    {
        // FApplyingFont stays set while both fonts are assigned, so FontChanged, run through
        // FFont's OnChange, returns at once; the guard clears the flag also when Assign throws.
        struct TApplying {
            bool& Flag;
            ~TApplying() { Flag = false; }
        } applying{FApplyingFont};
        FApplyingFont = true;
        FFont->Assign(&Value);
        FCanvasFont->Assign(&Value);
    }
    FCellWidth = w.cx;
    FCellHeight = w.cy;
    RecreateCaret();
    RefitGutter();
    Invalidate();
}

// Runs when FFont changes other than through ApplyFont.
void TPyxCustomMemo::FontChanged() {
    if (FApplyingFont) return;
    if (!FView) {
        // No window yet: the face is checked and measured when the cell size is first needed.
        FCanvasFont->Assign(FFont.get());
        FCellWidth = 0;
        FCellHeight = 0;
        return;
    }
    TSize w = FView->TextExtent(*FFont, "W");
    // The check runs after FFont has already changed, so on EAbort the canvas font and cell size
    // keep the previous font.
    if (w.cx != FView->TextExtent(*FFont, "i").cx) throw EAbort("Monospace font required");
    FCanvasFont->Assign(FFont.get());
    FCellWidth = w.cx;
    FCellHeight = w.cy;
    RecreateCaret();
    RefitGutter();
    UpdateScrollBars();
    Invalidate();
}

void TPyxCustomMemo::EnsureCellSize() {
    // Measures only while the cell height is still 0 and a view exists, using the canvas font.
    if (FCellHeight != 0 || !FView) return;
    TSize w = FView->TextExtent(*FCanvasFont, "W");
    FCellWidth = w.cx;
    FCellHeight = w.cy;
    RefitGutter();
}

void TPyxCustomMemo::RecreateCaret() {
    // Only a shown caret is rebuilt: 2 pixels wide and 2 shorter than a cell.
    if (!FCaretShown || !FView) return;
    FView->HideCaret();
    FView->DestroyCaret();
    FView->CreateCaret(2, FCellHeight - 2);
    FView->ShowCaret();
}

// ---- Change handling

void TPyxCustomMemo::SelectionChanged() {
    if (OnSelectionChange) OnSelectionChange(this);
}

void TPyxCustomMemo::StatusChanged() {
    if (OnStatusChange) OnStatusChange(this);
}

void TPyxCustomMemo::CursorChanged() {
    if (OnCursorChange) OnCursorChange(this);
}

bool TPyxCustomMemo::IsWordDelimiter(char Ch) const {
    return Ch == ' ';
}

bool TPyxCustomMemo::IsTokenDelimiter(char Ch) const {
    switch (Ch) {
        case ' ': case '"': case '\'': case '(': case ')': case ',': case '.':
        case ':': case ';': case '=': case '[': case ']':
            return true;
        default:
            return false;
    }
}

bool TPyxCustomMemo::IsSymbolChar(char Ch) const {
    // The symbol characters come from the first stSymbol style and are cached until StylesChanged;
    // without a styler only the space counts and nothing is cached, and a styler without a symbol
    // style matches nothing.
    if (FFirstSymbolChars.empty()) {
        const TPyxCustomMemoStyler* styler = EffectiveStyler();
        if (!styler) return Ch == ' ';
        const TElementStyles& styles = styler->AllStyles();
        for (int i = 0; i < styles.Count(); ++i)
            if (styles.Style(i)->StyleType() == stSymbol) {
                FFirstSymbolChars = styles.Style(i)->Symbols();
                break;
            }
    }
    return FFirstSymbolChars.find(Ch) != std::string::npos;
}

void TPyxCustomMemo::LinesChanged() {
    // Does nothing while notifications are off; otherwise OnChange is raised before the longest
    // line, gutter and scroll bars are recomputed.
    if (!FChangeNotifying) return;
    if (OnChange) OnChange(this);
    RecalcLongestLine();
    RefitGutter();
    UpdateScrollBars();
    Invalidate();
}

void TPyxCustomMemo::Clear() {
    FCaretColumn = 0;
    FCaretLine = 0;
    FFirstVisibleColumn = 0;
    FFirstVisibleLine = 0;
    {
        TNotifyOff off(*this);
        EffectiveLines().Clear();
        Invalidate();
        SetCaretLine(0);
        SetCaretColumn(0);
        SetSelection(0, 0, 0, 0);
        FSelTrackColumn = 0;
        FSelTrackLine = 0;
    }
    // FChangeNotifying is set to true after the TNotifyOff scope, so the LinesChanged call that
    // follows is not skipped.
    FChangeNotifying = true;
    LinesChanged();
    EffectiveLines().ClearLineStates();
    FStartStateLine = -1;
}

void TPyxCustomMemo::Invalidate() {
    if (FView) FView->Invalidate();
}

void TPyxCustomMemo::InvalidateRect(const TRect& Rect) {
    if (FView) FView->InvalidateRect(Rect);
}

std::string TPyxCustomMemo::LineText(int Line) const {
    const TPyxMemoStrings& lines = EffectiveLines();
    // A line outside the text gives an empty string.
    if (Line < 0 || Line >= lines.Count()) return {};
    return lines.Strings(Line);
}

void TPyxCustomMemo::PutLine(int Line, const std::string& S) {
    TPyxMemoStrings& lines = EffectiveLines();
    // The line is written only when its text differs, so an unchanged line raises no change.
    if (lines.Strings(Line) != S) lines.SetStrings(Line, S);
}

// ---- Undo

void TPyxCustomMemo::AddUndo(std::unique_ptr<TUndo> Record) {
    EffectiveUndoList().AddUndo(std::move(Record));
}

void TPyxCustomMemo::Undo() {
    EffectiveUndoList().Undo();
}

void TPyxCustomMemo::Redo() {
    EffectiveUndoList().Redo();
}

void TPyxCustomMemo::ClearUndoList() {
    EffectiveUndoList().Clear();
}

bool TPyxCustomMemo::Modified() const {
    // Modified means the undo list holds any record; SetModified(false) empties the list, and
    // SetModified(true) does nothing.
    return EffectiveUndoList().Count() > 0;
}

void TPyxCustomMemo::SetModified(bool Value) {
    if (!Value) ClearUndoList();
}

void TPyxCustomMemo::UndoChanged(bool CanUndo, bool CanRedo) {
    if (OnUndoChange) OnUndoChange(this, CanUndo, CanRedo);
}

// ---- URL words

std::vector<std::string> TPyxCustomMemo::SplitUrlWords(const std::string& Line) const {
    if (!FUrlAware) return {Line};
    std::vector<std::string> runs;
    std::string current;
    bool currentIsDelimiter = false;
    const char escape = EscapeChar();
    for (size_t i = 0; i < Line.size(); ++i) {
        const char c = Line[i];
        if (escape != 0 && c == escape) {
            // The escape character and the one it escapes stay in the current run.
            if (current.empty()) currentIsDelimiter = false;
            current += c;
            if (i + 1 < Line.size()) current += Line[++i];
            continue;
        }
        const bool delimiter = FUrlDelimiters.find(c) != std::string::npos;
        // A run ends where the character class changes.
        if (!current.empty() && delimiter != currentIsDelimiter) {
            runs.push_back(std::move(current));
            current.clear();
        }
        if (current.empty()) currentIsDelimiter = delimiter;
        current += c;
    }
    if (!current.empty()) runs.push_back(std::move(current));
    return runs;
}

bool TPyxCustomMemo::IsUrlWord(const std::string& Word) {
    const std::string lower = LowerCase(Word.substr(0, 7));
    return lower == "http://" || lower == "mailto:";
}

namespace {

// The run of `Runs` that covers `Column` (nullptr when the column lies past them all).
const std::string* RunAt(const std::vector<std::string>& Runs, int Column) {
    int start = 0;
    for (const std::string& run : Runs) {
        const int end = start + static_cast<int>(run.size());
        // Runs cover half-open column ranges: with "go", " ", "http", column 3 falls in [3, 7) and
        // gives "http".
        if (start <= Column && Column < end) return &run;
        start = end;
    }
    return nullptr;
}

}  // namespace

bool TPyxCustomMemo::IsUrlAt(const std::string& Line, int Column) const {
    if (!FUrlAware) return false;
    const std::vector<std::string> runs = SplitUrlWords(Line);
    const std::string* run = RunAt(runs, Column);
    return run && IsUrlWord(*run);
}

void TPyxCustomMemo::UrlClick(const std::string& Line) {
    // The run under the caret column, not under the mouse, is tested, and the whole run is passed
    // to OnURLClick.
    if (!FUrlAware || !OnURLClick) return;
    const std::vector<std::string> runs = SplitUrlWords(Line);
    const std::string* run = RunAt(runs, FCaretColumn);
    if (run && IsUrlWord(*run)) OnURLClick(this, *run);
}

}  // namespace ostra
