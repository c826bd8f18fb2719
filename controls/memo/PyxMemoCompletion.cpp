// The memo core's autocompletion list, parameter hint, tooltips and timers. The list and the hint
// are state here; the view shows them in pop-ups that never take the focus, so every key reaches
// the memo, and an open list takes the keys first (CompletionKeyDown).
//
// The replaced span. The list completes the text typed before the caret: in member mode the
// token from the completion start (just after the last token delimiter, a full stop for one) to
// the caret, otherwise the blank-delimited word that ends at the caret. The list filters by that
// text, and accepting an entry replaces exactly that span: text after the caret stays.
#include <algorithm>

#include "controls/memo/PyxCustomMemo.h"
#include "host/SysUtils.h"

namespace ostra {

namespace {

// The column where the run of characters that `IsDelimiter` rejects, ending at `Column` of
// `Line` (at most the line's end), starts.
template <class Pred>
int RunStartBefore(const std::string& Line, int Column, Pred IsDelimiter) {
    // Clamping lets a caret beyond the line's end act as if it stood at the end: for "ab cd" with
    // Column 9 and `IsBlank`, the scan starts at 5 and stops at 3, because Line[2] is a blank.
    int start = std::min(Column, static_cast<int>(Line.size()));
    while (start > 0 && !IsDelimiter(Line[static_cast<size_t>(start - 1)])) --start;
    // The result is Column itself when the character just before it is a delimiter, which gives an
    // empty run, and 0 when no delimiter comes before it.
    return start;
}

bool IsBlank(char C) {
    // Only the space counts as blank here, so a tab does not end a word for the completion code.
    return C == ' ';
}

// `Font` with bold added into `Bold`.
void AssignBold(TFont& Bold, const TFont& Font) {
    Bold.Assign(&Font);
    // The style comes from Font and not from Bold, so bold is added to whatever Font already has;
    // an italic font becomes bold italic.
    TFontStyles style = Font.Style();
    style.Include(fsBold);
    Bold.SetStyle(style);
}

}  // namespace

// ---- Timers

void TPyxCustomMemo::StartTimer(TPyxMemoTimer Timer, int Interval) {
    // The flag is set even without a view, because it is the flag that TimerFired and StopTimer
    // check.
    FTimerRunning[Timer] = true;
    if (FView) FView->StartTimer(Timer, Interval);
}

void TPyxCustomMemo::StopTimer(TPyxMemoTimer Timer) {
    // Stopping a timer that is not running does nothing, so the view is never told to stop a timer
    // it was not given.
    if (!FTimerRunning[Timer]) return;
    FTimerRunning[Timer] = false;
    if (FView) FView->StopTimer(Timer);
}

void TPyxCustomMemo::TimerFired(TPyxMemoTimer Timer) {
    // A firing that arrives after StopTimer is ignored, because the flag is already false.
    if (!FTimerRunning[Timer]) return;
    // Stopping first makes each timer one-shot: it fires once for each StartTimer.
    StopTimer(Timer);
    if (Timer == mtParameterHint) {
        // The hint's timer only hides the hint; ComputeParameterHint restarts it on every
        // computation, so the hint lasts for FParameterHintInterval after the last one.
        HideParameterHint();
        return;
    }
    // A full stop typed a moment ago: the member list of what stands before the caret.
    if (!CompletionActive() || FCompletionVisible) return;
    const std::string line = LineText(FCaretLine);
    const int end = std::min(FCaretColumn, static_cast<int>(line.size()));
    const int start = RunStartBefore(line, end, IsBlank);
    const std::string word = line.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    // For "  obj." with the caret at 6, the word is "obj." and the list opens; a lone "." or
    // nothing before the caret opens no list.
    if (word.empty() || word == ".") return;
    FMemberMode = true;
    // The member starts at the caret, just after the full stop, so CompletionPrefix is empty at
    // first and grows as letters are typed.
    FCompletionStartColumn = FCaretColumn;
    FCompletionStartLine = FCaretLine;
    ShowAutoCompletion();
}

// ---- Opening the list

std::string TPyxCustomMemo::CompletionPrefix(int* StartColumn) const {
    const std::string line = LineText(FCaretLine);
    const int end = std::min(FCaretColumn, static_cast<int>(line.size()));
    int start = end;
    // Outside member mode the prefix is the blank-delimited word. In member mode it runs from the
    // start column while the caret stays on that line at or after it; otherwise start stays at end
    // and the prefix is empty. For "obj.Le" with start 4 and caret 6, the prefix is "Le".
    if (!FMemberMode)
        start = RunStartBefore(line, end, IsBlank);
    else if (FCaretLine == FCompletionStartLine && FCompletionStartColumn <= end)
        start = FCompletionStartColumn;
    // AcceptCompletion uses this column as the left end of the span it replaces.
    if (StartColumn) *StartColumn = start;
    return line.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

void TPyxCustomMemo::OpenAutoCompletion() {
    const std::string line = LineText(FCaretLine);
    const int end = std::min(FCaretColumn, static_cast<int>(line.size()));
    const int wordStart = RunStartBefore(line, end, IsBlank);
    // Member mode is chosen when the blank-delimited word before the caret holds a full stop
    // anywhere: "a.bc" does, "abc" does not.
    FMemberMode = line.substr(static_cast<size_t>(wordStart), static_cast<size_t>(end - wordStart)).find('.') !=
                  std::string::npos;
    if (FMemberMode) {
        // The member typed so far starts after the last token delimiter before the caret.
        FCompletionStartLine = FCaretLine;
        // For "a.bc" with the caret at 4, the full stop is a token delimiter, so the start column
        // is 2 and the prefix is "bc".
        FCompletionStartColumn = RunStartBefore(line, end, [this](char c) { return IsTokenDelimiter(c); });
    }
    ShowAutoCompletion();
}

void TPyxCustomMemo::ShowAutoCompletion() {
    TPyxCustomMemoStyler* styler = EffectiveStyler();
    // An empty styler list blocks the list even in member mode, where that list is not matched.
    if (!CompletionActive() || FReadOnly || !styler || styler->AutoCompletion().Count() == 0) return;
    const std::string line = LineText(FCaretLine);
    const int end = std::min(FCaretColumn, static_cast<int>(line.size()));
    const int wordStart = RunStartBefore(line, end, IsBlank);
    // The token is the whole upper-cased blank word, even in member mode: for "obj.Le" it is
    // "OBJ.LE". Both events receive it, and outside member mode it also does the matching.
    const std::string token = UpperCase(line.substr(static_cast<size_t>(wordStart), static_cast<size_t>(end - wordStart)));
    bool show = true;
    // The event can veto the list by setting show to false.
    if (OnBeforeAutoCompletion) OnBeforeAutoCompletion(this, token, show);
    if (!show) return;

    FCompletionCandidates.Clear();
    if (!FMemberMode) {
        const TStringList& words = styler->AutoCompletion();
        for (int i = 0; i < words.Count(); ++i)
            if (CompletionEntryMatches(words.Strings(i), token))
                FCompletionCandidates.AddObject(words.Strings(i), words.Objects(i));
    }
    // The event receives the already matched candidates and may add, remove or replace entries.
    if (OnGetAutoCompletionList) OnGetAutoCompletionList(this, token, FCompletionCandidates);
    if (FCompletionCandidates.Count() == 0) return;
    // OnSortAutoCompletionList, when set, decides the order of each pair; otherwise
    // CompareCompletionKeys compares the entry strings.
    FCompletionCandidates.CustomSort([this](TStringList& List, int Index1, int Index2) {
        return OnSortAutoCompletionList ? OnSortAutoCompletionList(this, List, Index1, Index2)
                                        : CompareCompletionKeys(List.Strings(Index1), List.Strings(Index2));
    });

    // Below the caret's cell, as wide and high as the settings say.
    EnsureCellSize();
    // With a gutter of 40, caret column 12, first visible column 2 and cells 8 wide, left is 40 +
    // 10 * 8 = 120.
    const int left = EffectiveGutterWidth() + (FCaretColumn - FFirstVisibleColumn) * FCellWidth;
    const int top = (FCaretLine - FFirstVisibleLine + 1) * FCellHeight;
    FCompletionRect = {left, top, left + FAutoCompletion->Width(), top + FAutoCompletion->Height()};
    // Items are the shown subset; candidates keep the full sorted list, so every refilter starts
    // from it again.
    FCompletionItems.Assign(&FCompletionCandidates);
    // OnStartAutoCompletion sees the final items before they are measured, so the widths fit what
    // it leaves.
    if (OnStartAutoCompletion) OnStartAutoCompletion(this);
    const int measured = MeasureCompletionList();
    // With SizeDropDown the width follows the widest entry instead of the setting; the height
    // stays as set.
    if (FAutoCompletion->SizeDropDown()) FCompletionRect.Right = left + measured;
    FCompletionIndex = FCompletionItems.Count() > 0 ? 0 : -1;
    FCompletionVisible = true;
    if (FView) FView->ShowCompletionList(FCompletionRect);
    // Outside member mode the candidates already match the token, so the view only needs telling.
    // In member mode the list is narrowed at once to the member typed after the start column.
    const std::string prefix = FMemberMode ? UpperCase(CompletionPrefix()) : std::string();
    if (!prefix.empty())
        FilterCompletionList(prefix);
    else if (FView)
        FView->CompletionListChanged();
}

int TPyxCustomMemo::MeasureCompletionList() {
    const TFont& font = FAutoCompletion->Font();
    TFont bold;
    AssignBold(bold, font);
    auto width = [this](const TFont& Font, const std::string& Text) {
        return FView && !Text.empty() ? FView->TextExtent(Font, Text).cx : 0;
    };
    // The kind column is as wide as the widest prefix in the plain font, so the text of every
    // prefixed entry starts at the same x.
    FCompletionKindColumnWidth = 0;
    for (int i = 0; i < FCompletionItems.Count(); ++i) {
        const TCompletionEntry entry = ParseCompletionEntry(FCompletionItems.Strings(i));
        if (!entry.Prefix.empty()) FCompletionKindColumnWidth = std::max(FCompletionKindColumnWidth, width(font, entry.Prefix));
    }
    int widest = 0;
    for (int i = 0; i < FCompletionItems.Count(); ++i) {
        const TCompletionEntry entry = ParseCompletionEntry(FCompletionItems.Strings(i));
        int w = entry.Prefix.empty() ? 0 : FCompletionKindColumnWidth;
        // Names are measured bold and parameters plain, which matches the split of bold and
        // regular fonts here. Without a view every width is 0.
        w += entry.Params.empty() ? width(bold, entry.Text) : width(bold, entry.Name) + width(font, entry.Params);
        widest = std::max(widest, w);
    }
    // "h_" covers ascender and descender; a row is never lower than 16 pixels.
    FCompletionItemHeight = std::max(16, FView ? FView->TextExtent(font, "h_").cy : 0);
    // The total adds 20 for images when shown, 8 for margins and the scroll bar's width: a widest
    // entry of 150 with images and a scroll bar of 17 gives 195.
    return widest + (FAutoCompletion->ShowImages() ? 20 : 0) + 8 + FScrollBarExtent;
}

// ---- The open list

void TPyxCustomMemo::FilterCompletionList(const std::string& Prefix) {
    FCompletionItems.Clear();
    // The kept entries stay in the candidates' sorted order. If none match, the list stays open
    // but empty, with no selection (-1).
    for (int i = 0; i < FCompletionCandidates.Count(); ++i)
        if (CompletionEntryMatches(FCompletionCandidates.Strings(i), Prefix))
            FCompletionItems.AddObject(FCompletionCandidates.Strings(i), FCompletionCandidates.Objects(i));
    FCompletionIndex = FCompletionItems.Count() > 0 ? 0 : -1;
    if (FView && FCompletionVisible) FView->CompletionListChanged();
}

void TPyxCustomMemo::SetCompletionIndex(int Value) {
    // The range is 0 to Count - 1, or -1 for an empty list: with 5 items, 9 becomes 4 and -3
    // becomes 0.
    Value = std::clamp(Value, FCompletionItems.Count() > 0 ? 0 : -1, FCompletionItems.Count() - 1);
    // An unchanged index does not make the view repaint.
    if (Value == FCompletionIndex) return;
    FCompletionIndex = Value;
    if (FView && FCompletionVisible) FView->CompletionListChanged();
}

void TPyxCustomMemo::RefilterCompletion() {
    if (FMemberMode) {
        const std::string line = LineText(FCaretLine);
        const int end = std::min(FCaretColumn, static_cast<int>(line.size()));
        const int start = RunStartBefore(line, end, IsBlank);
        // The member list ends when the caret leaves the start line or the full stop is gone from
        // the word before the caret, for instance after Backspace has deleted it.
        if (FCaretLine != FCompletionStartLine ||
            line.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)).find('.') == std::string::npos) {
            // The full stop is gone: there is no member to complete.
            HideCompletion();
            ShowCaretAt(true);
            return;
        }
    }
    // Outside member mode the blank-delimited word before the caret is the new filter.
    FilterCompletionList(UpperCase(CompletionPrefix()));
}

bool TPyxCustomMemo::CompletionKeyDown(uint16_t Key, TShiftState Shift) {
    // A true result means the key was used here; KeyDown then clears FAcceptNextChar, so KeyPress
    // does not type its character again.
    const TCompletionKeyAction action = CompletionKeyAction(Key);
    switch (action) {
        case ckaBackspace:
            // The list stays open while Backspace shortens the prefix, and it is refiltered to
            // match.
            if (!FReadOnly) Backspace();
            RefilterCompletion();
            return true;
        case ckaClose:
            HideCompletion();
            ShowCaretAt(true);
            return true;
        case ckaAccept:
            AcceptCompletion(false);
            return true;
        case ckaNavigate: {
            // A page is the number of rows that fit, less one, and at least 1: a height of 200
            // with rows of 16 gives 200 / 16 - 1 = 11.
            const int page = std::max(1, FCompletionRect.Height() / std::max(1, FCompletionItemHeight) - 1);
            int index = FCompletionIndex;
            switch (Key) {
                case VK_UP: case VK_LEFT: --index; break;
                case VK_DOWN: case VK_RIGHT: ++index; break;
                case VK_PRIOR: index -= page; break;
                case VK_NEXT: index += page; break;
                case VK_HOME: index = 0; break;
                case VK_END: index = FCompletionItems.Count() - 1; break;
                default: break;  // Shift, Ctrl and Alt alone
            }
            // The lower bound of 0 keeps Up at the first entry there; on an empty list
            // SetCompletionIndex still returns -1.
            SetCompletionIndex(std::max(0, index));
            return true;
        }
        case ckaDelete:
            // Delete removes text after the caret, which is not part of the prefix, so no refilter
            // is needed.
            if (!FReadOnly) DeleteChar();
            return true;
        case ckaLetter:
            // A letter with Ctrl or Alt is a command of the memo (Ctrl+C, ...), not typing.
            if (!Shift.Contains(ssCtrl) && !Shift.Contains(ssAlt)) {
                // Key is an upper-case virtual-key letter; without Shift it is moved to lower
                // case, so 'D' becomes 'd'. It is typed here rather than in KeyPress.
                InsertChar(static_cast<char>(Shift.Contains(ssShift) ? Key : Key - 'A' + 'a'));
                RefilterCompletion();
                return true;
            }
            [[fallthrough]];
        case ckaCancel:
        default:
            // The list closes and the key does what it does in the memo.
            CancelCompletion();
            ShowCaretAt(true);
            return false;
    }
}

void TPyxCustomMemo::AcceptCompletion(bool ByMouse) {
    // Accepting does nothing without a shown list and a selected entry.
    if (!FCompletionVisible || FCompletionIndex < 0 || FCompletionIndex >= FCompletionItems.Count()) return;
    std::string entry = FCompletionItems.Strings(FCompletionIndex);
    const std::string chosen = entry;
    // If the event changes the entry, the new text is inserted exactly as given, without key
    // extraction or parentheses.
    if (OnInsertAutoCompletionEntry) OnInsertAutoCompletionEntry(this, entry);
    bool withParentheses = false;
    if (entry == chosen) {
        // The name alone; by keyboard a function's with "()" and the caret between.
        withParentheses = !ByMouse && !ParseCompletionEntry(entry).Params.empty();
        entry = CompletionKey(entry);
        if (withParentheses) entry += "()";
    }
    int start = 0;
    CompletionPrefix(&start);
    const int end = std::min(FCaretColumn, static_cast<int>(LineText(FCaretLine).size()));
    // The selection runs from the prefix start to the caret, clamped to the line's end. In "x =
    // obj.Le" with the caret at 10 and start 8, "Le" becomes "Length" and text after the caret
    // stays.
    SetSelection(start, FCaretLine, end, FCaretLine);
    if (OnAutoCompletion) OnAutoCompletion(this);
    InsertText(entry);
    if (withParentheses) {
        // The caret steps back one column, between the parentheses, so the parameter hint is found
        // for the call just inserted.
        SetCaretColumn(FCaretColumn - 1);
        CollapseSelection();
        ShowParameterHint();
    }
    // Hiding after an accept does not fire the cancel event, unlike CancelCompletion.
    HideCompletion();
    ShowCaretAt(true);
}

void TPyxCustomMemo::CancelCompletion() {
    if (!FCompletionVisible) return;
    // The cancel event fires only while a list is showing.
    if (OnCanceltAutoCompletion) OnCanceltAutoCompletion(this);
    HideCompletion();
}

void TPyxCustomMemo::HideCompletion() {
    // Hiding twice is harmless, and the view is told only once.
    if (!FCompletionVisible) return;
    FCompletionVisible = false;
    if (FView) FView->HideCompletionList();
}

// ---- Parameter hint

bool TPyxCustomMemo::ComputeParameterHint() {
    const TPyxCustomMemoStyler* styler = EffectiveStyler();
    if (!styler || EffectiveLines().Count() == 0) return false;
    const THintParameter& settings = styler->HintParameter();
    // Unless FCaseSensitive is set, both the caret line and the hint entries are upper-cased, so
    // names match in any case.
    auto normalize = [this](const std::string& S) { return FCaseSensitive ? S : UpperCase(S); };
    const TCallStart call = FindCallStart(normalize(LineText(FCaretLine)), FCaretColumn, settings);
    if (!call.Found) {
        HideParameterHint();
        return false;
    }
    // A call found without a name returns false without hiding here; ShowParameterHint hides the
    // hint on any false result.
    if (call.Name.empty()) return false;
    std::string entry;
    bool handled = false;
    // Setting handled makes the event's entry final, even when it is empty, and skips the list
    // search.
    if (OnGetParameterHint) OnGetParameterHint(this, call.Name, entry, handled);
    if (!handled) {
        // The first entry that holds the name anywhere.
        const TStringList& entries = settings.Parameters();
        for (int i = 0; i < entries.Count(); ++i)
            if (normalize(entries.Strings(i)).find(call.Name) != std::string::npos) {
                entry = entries.Strings(i);
                break;
            }
    }
    if (entry.empty()) {
        HideParameterHint();
        return false;
    }
    // The entry is cut around the argument at ArgumentIndex; BoldPart tells which of the parts is
    // drawn bold.
    const THintParts parts = SplitParameterHint(entry, call.ArgumentIndex, settings);
    FHintBefore = parts.Before;
    FHintCurrent = parts.Current;
    FHintAfter = parts.After;
    FHintBoldPart = parts.BoldPart;
    StopTimer(mtParameterHint);
    // Restarting the timer on each computation keeps the hint up while the caret moves inside the
    // call.
    StartTimer(mtParameterHint, FParameterHintInterval);
    return true;
}

void TPyxCustomMemo::ShowParameterHint() {
    if (!EffectiveStyler()) return;
    // The hint appears only while the caret's line is visible; the bound includes the line at
    // FFirstVisibleLine + VisibleCount(1).
    if (FCaretLine < FFirstVisibleLine || FCaretLine > FFirstVisibleLine + VisibleCount(1)) return;
    if (!ComputeParameterHint()) {
        HideParameterHint();
        return;
    }
    EnsureCellSize();
    const int row = FCaretLine - FFirstVisibleLine;
    const int left = EffectiveGutterWidth() + (FCaretColumn - FFirstVisibleColumn) * FCellWidth;
    // The hint goes one row below or one row above the caret's row, as FAutoHintParameterPosition
    // says.
    const int top = (FAutoHintParameterPosition == hpBelowCode ? row + 1 : row - 1) * FCellHeight;
    TFont bold;
    AssignBold(bold, FHintFont);
    auto extent = [this](const TFont& Font, const std::string& Text) {
        return FView && !Text.empty() ? FView->TextExtent(Font, Text) : TSize{};
    };
    // With BoldPart 1 the text before the argument is bold; otherwise the current argument is. The
    // remaining two parts are measured together in the plain font.
    const std::string regular = FHintBoldPart == 1 ? FHintCurrent + FHintAfter : FHintBefore + FHintAfter;
    const std::string boldText = FHintBoldPart == 1 ? FHintBefore : FHintCurrent;
    // "h,g_`" spans the font's full height; 4 pixels of padding are added to it, and 6 to the
    // width.
    const int height = extent(FHintFont, "h,g_`").cy + 4;
    const int width = extent(FHintFont, regular).cx + extent(bold, boldText).cx + 6;
    FHintRect = {left, top, left + width, top + height};
    // FocusOut reads FHintBeingShown and leaves the hint alone while the view is putting it up.
    FHintBeingShown = true;
    FHintVisible = true;
    if (FView) FView->ShowParameterHint(FHintRect);
    FHintBeingShown = false;
}

void TPyxCustomMemo::HideParameterHint() {
    if (!FHintVisible) return;
    FHintVisible = false;
    if (FView) FView->HideParameterHint();
}

// ---- Tooltips

bool TPyxCustomMemo::HintForPoint(int X, int Y, std::string& Text) {
    const TPoint cell = PointToCell(X, Y);
    FHintCellColumn = cell.X < 0 ? 0 : cell.X + FFirstVisibleColumn;
    FHintCellLine = cell.Y < 0 ? 0 : cell.Y + FFirstVisibleLine;
    bool show = true;
    // The event may keep the value as the tooltip, change it, or refuse it (Show false).
    auto ask = [&](const TMemoHintEvent& Event, const std::string& Value) {
        // An event answers only for a non-empty word or token; without an event or a value, the
        // next source is tried.
        if (!Event || Value.empty()) return false;
        std::string hint = Value;
        Event(this, FHintCellColumn, FHintCellLine, Value, hint, show);
        if (show) Text = hint;
        return show;
    };
    // The word under the cell is asked first, then the token.
    if (ask(OnHintForWord, WordAt(FHintCellColumn, FHintCellLine))) return true;
    if (ask(OnHintForToken, TokenAt(FHintCellColumn, FHintCellLine))) return true;
    // This line is reached when no event gave a tooltip. Show is still false if an event refused,
    // so the memo's own FHint is then not shown either.
    Text = FHint;
    return show;
}

}  // namespace ostra
