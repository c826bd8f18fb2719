// The memo core's decisions on keys, mouse, menu and focus: which key moves, which edits and
// which does nothing (also in a read-only memo), how the mouse places the caret and selects,
// the word completion and autocorrection of a typed Tab, Enter or blank, and the built-in
// context menu. The widget forwards its events here and shows what the core asks for.
#include <algorithm>

#include "controls/memo/PyxCustomMemo.h"
#include "host/SysUtils.h"

namespace ostra {

namespace {

bool IsArrowKey(uint16_t Key) {
    // This relies on the virtual-key codes Left, Up, Right and Down being consecutive.
    return Key >= VK_LEFT && Key <= VK_DOWN;
}

}  // namespace

bool TPyxCustomMemo::OnlyCtrl(TShiftState Shift) {
    // The intersection drops mouse-button states from Shift, so only Ctrl may be held among Shift,
    // Alt and Ctrl.
    return Shift * TShiftState{ssShift, ssAlt, ssCtrl} == TShiftState{ssCtrl};
}

// ---- Keys

void TPyxCustomMemo::KeyDown(uint16_t Key, TShiftState Shift) {
    // An open completion list takes the keys first; the character of a key it took is not typed.
    if (FCompletionVisible && CompletionKeyDown(Key, Shift)) {
        FAcceptNextChar = false;
        return;
    }
    // Any key cancels a pending member list from a full stop; KeyPress restarts the timer only
    // when the new character is a full stop.
    StopTimer(mtCompletion);
    // The caret stops blinking while a key is down; KeyUp turns blinking back on.
    if (FView) FView->SetCaretBlinking(false);
    FAcceptNextChar = true;
    FLastKeyWithoutCtrl = !Shift.Contains(ssCtrl);
    if (!IsArrowKey(Key)) {
        // Re-applying the caret re-clamps its line and brings it into view.
        SetCaretColumn(FCaretColumn);
        SetCaretLine(FCaretLine);
    }
    switch (Key) {
        case VK_BACK:
            // Alt+Backspace undoes and Alt+Shift+Backspace redoes; plain Backspace edits.
            if (!Shift.Contains(ssAlt))
                EditCommand(VK_BACK, Shift);
            else if (Shift.Contains(ssShift))
                Redo();
            else
                Undo();
            break;
        case VK_TAB:
            // Ctrl+Tab does nothing here.
            if (Shift.Contains(ssCtrl)) break;
            if (Shift.Contains(ssShift))
                SetCaretColumn(FCaretColumn <= FTabSize ? 0 : FCaretColumn - FTabSize);
            else if (MayEdit())
                InsertChar('\t');
            break;
        case VK_SPACE:
            if (OnlyCtrl(Shift) && CompletionActive()) {
                // Clearing FAcceptNextChar keeps the blank of Ctrl+Space from being typed.
                FAcceptNextChar = false;
                OpenAutoCompletion();
            } else if (Shift * TShiftState{ssShift, ssAlt, ssCtrl} == TShiftState{ssShift, ssCtrl} &&
                       FAutoHintParameters != hpNone) {
                // Ctrl+Shift+Space shows the hint unless hints are off.
                ShowParameterHint();
            }
            break;
        case VK_PRIOR:
        case VK_NEXT:
        case VK_END:
        case VK_HOME:
        case VK_INSERT:
        case VK_DELETE:
            // EditCommand returns at once in a read-only memo, for these keys too.
            EditCommand(Key, Shift);
            break;
        case VK_LEFT: MoveCaret(-1, 0, Shift); break;
        case VK_UP: MoveCaret(0, -1, Shift); break;
        case VK_RIGHT: MoveCaret(1, 0, Shift); break;
        case VK_DOWN: MoveCaret(0, 1, Shift); break;
        case 'F':
            // Ctrl+F and Ctrl+H only raise events; the memo itself does no find or replace.
            if (Shift.Contains(ssCtrl) && OnFind) OnFind(this);
            break;
        case 'H':
            if (Shift.Contains(ssCtrl) && OnReplace) OnReplace(this);
            break;
        default:
            break;
    }
}

void TPyxCustomMemo::KeyPress(char& Key) {
    // A character is dropped when editing is not allowed, or when completion is on and KeyDown
    // took the key.
    if (!MayEdit() || (CompletionActive() && !FAcceptNextChar)) return;
    if (OnKeyPress) OnKeyPress(this, Key);
    // Tab, Enter and blank correct the word before the caret before their own character goes in.
    if (Key == '\t' || Key == '\r' || Key == ' ') CompleteWord();
    const auto code = static_cast<unsigned char>(Key);
    // Printable ASCII and every byte from 128 up are typed. Other control codes go to EditCommand:
    // 13 makes a new line, and Ctrl+letter codes such as 1 for Ctrl+A run commands.
    if ((code >= 32 && code <= 126) || code >= 128) {
        if (FDelErase && !SelectionEmpty()) DeleteSelection(true);
        InsertChar(Key);
    } else if (code != VK_BACK) {
        EditCommand(code, {});
    }
    // After the delay, TimerFired opens the member list for what stands before the full stop.
    if (Key == '.' && CompletionActive()) StartTimer(mtCompletion, FAutoCompletion->Delay());
}

void TPyxCustomMemo::KeyUp(uint16_t Key, TShiftState Shift) {
    if (FView) FView->SetCaretBlinking(true);
    // A caret hidden on purpose stays hidden after the key.
    if (!FHiddenCaret) ShowCaretAt(true);
}

void TPyxCustomMemo::CompleteWord() {
    // With neither an event nor an autocorrect list, there is nothing to do.
    if (!OnWordComplete && FAutoCorrect.OldValue().Count() == 0) return;
    const auto [word, start] = WordBeforeCaret();
    if (word.empty()) return;
    std::string newWord = word;
    const TStringList& oldValues = FAutoCorrect.OldValue();
    for (int i = 0; i < oldValues.Count(); ++i) {
        // The match is exact and case-sensitive, and the first equal entry wins.
        if (oldValues.Strings(i) != word) continue;
        // A missing replacement leaves the word as it is.
        if (i < FAutoCorrect.NewValue().Count()) newWord = FAutoCorrect.NewValue().Strings(i);
        break;
    }
    // The event sees the proposed replacement and may change it.
    if (OnWordComplete) OnWordComplete(this, word, newWord);
    if (newWord == word) return;
    const int beforeColumn = FCaretColumn;
    const int line = FCaretLine;
    // The word ends at the caret: for "teh" with the caret at 7, the replacement starts at 4.
    const int wordColumn = FCaretColumn - static_cast<int>(word.size());
    const std::string s = LineText(line);
    PutLine(line, s.substr(0, static_cast<size_t>(wordColumn)) + newWord + s.substr(static_cast<size_t>(FCaretColumn)));
    // The caret moves by the length difference, so it stays after the replaced word.
    SetCaretColumn(FCaretColumn + static_cast<int>(newWord.size()) - static_cast<int>(word.size()));
    // The replacement is undoable like any edit: undo brings the typed word back.
    auto record = std::make_unique<TWordReplaceUndo>(beforeColumn, line, FCaretColumn, FCaretLine, newWord);
    // The record places the edit at the word's column, with the old word as the removed line and
    // newWord split into lines as the inserted text.
    record->SetEdit(wordColumn, line, {word}, SplitTextLines(newWord));
    AddUndo(std::move(record));
}

void TPyxCustomMemo::EditCommand(uint16_t Key, TShiftState Shift) {
    // A read-only memo ignores every command here, including copy, select all and caret moves.
    if (FReadOnly) return;
    const bool ctrl = Shift.Contains(ssCtrl);
    const bool shift = Shift.Contains(ssShift);
    switch (Key) {
        // Codes 1, 3, 22, 24 and 25 are the control characters of Ctrl+A, C, V, X and Y.
        case 1: SelectAll(); break;
        case 3: CopyToClipboard(); break;
        case VK_BACK:
            // Only Backspace also checks CanEdit.
            if (!CanEdit()) break;
            if (ctrl)
                DeleteWordBack();
            else if (!FDelErase || SelectionEmpty())
                Backspace();
            else
                DeleteSelection(true);
            break;
        case VK_RETURN: NewLine(); break;
        case 22: PasteFromClipboard(); break;
        case 24: CutToClipboard(); break;
        case 25: DeleteCurrentLine(); break;
        case VK_PRIOR: PageMove(-1, Shift); break;
        case VK_NEXT: PageMove(1, Shift); break;
        case VK_END:
            CaretEnd(Shift);
            // Ctrl+Shift+End and Ctrl+Shift+Home move the caret and then select everything.
            if (ctrl && shift) SelectAll();
            break;
        case VK_HOME:
            CaretHome(Shift);
            if (ctrl && shift) SelectAll();
            break;
        case VK_INSERT:
            // Shift+Insert pastes and Ctrl+Insert copies; plain Insert toggles overwrite mode
            // unless OnOverwriteToggle refuses.
            if (shift) {
                PasteFromClipboard();
            } else if (ctrl) {
                CopyToClipboard();
            } else {
                bool allow = true;
                if (OnOverwriteToggle) OnOverwriteToggle(this, allow);
                if (allow) FOverwriteMode = !FOverwriteMode;
            }
            break;
        case VK_DELETE:
            // Shift+Delete cuts; with FDelErase and a selection, Delete erases the selection
            // instead of one character.
            if (shift)
                CutToClipboard();
            else if (!FDelErase || SelectionEmpty())
                DeleteChar();
            else
                DeleteSelection(true);
            break;
        default:
            break;
    }
}

// ---- Mouse

void TPyxCustomMemo::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // A click into the memo leaves an open completion list.
    CancelCompletion();
    if (FView && !FView->Focused()) FView->SetFocus();
    const bool inGutter = FGutter.Rect().ContainsWithEdges(X, Y);
    // A right click in the gutter reports the line under the point, but only if that line exists.
    if (Button == mbRight && OnGutterRightClick && inGutter) {
        const int line = PointToPosition(X, Y).Y;
        if (line >= 0 && line < EffectiveLines().Count()) OnGutterRightClick(this, line);
    }
    // Everything after this point is for the left button only.
    if (Button != mbLeft) return;
    if (TextRect().ContainsWithEdges(X, Y)) {
        ShowCaretAt(false);
        TPoint cell = PointToCell(X, Y);
        // Clicks left of or above the text clamp to the first cell.
        cell.X = std::max(0, cell.X);
        cell.Y = std::max(0, cell.Y);
        TPyxMemoStrings& lines = EffectiveLines();
        if (lines.Count() == 0) SetCaretLine(0);
        const int oldLine = FCaretLine;
        // The line is stored before SetCaretColumn, so the column is set with the clicked line as
        // the caret's line.
        FCaretLine = std::clamp(cell.Y + FFirstVisibleLine, 0, lines.Count() - 1);
        SetCaretColumn(cell.X + FFirstVisibleColumn);
        SetCaretLine(FCaretLine);
        // When a click leaves a line, its trailing blanks are stripped: "ab  " becomes "ab". Lines
        // that are unchanged are not written back.
        if (FCaretLine != oldLine && oldLine >= 0 && oldLine < lines.Count()) {
            TNotifyOff off(*this);
            const std::string s = lines.Strings(oldLine);
            const std::string trimmed = TrimRight(s);
            if (trimmed.size() != s.size()) lines.SetStrings(oldLine, trimmed);
        }
        // Shift+click extends the selection to the new caret; a plain click collapses it.
        if (Shift.Contains(ssShift))
            ExtendSelection();
        else
            CollapseSelection();
        // MouseMove extends the selection only while this flag is set; MouseUp clears it.
        FMouseSelecting = true;
        UrlClick(LineText(FCaretLine));
    }
    if (OnGutterClick && inGutter) {
        const int line = PointToPosition(X, Y).Y;
        if (line >= 0 && line < EffectiveLines().Count()) OnGutterClick(this, line);
    }
}

void TPyxCustomMemo::MouseMove(TShiftState Shift, int X, int Y) {
    const TPoint raw = PointToCell(X, Y);
    // This mapping matches HintForPoint's, so the cell comparison below is like for like.
    const int column = raw.X < 0 ? 0 : raw.X + FFirstVisibleColumn;
    const int line = raw.Y < 0 ? 0 : raw.Y + FFirstVisibleLine;
    // A tooltip belongs to its cell: the mouse in another cell withdraws it.
    if (FShowHint && FHintCellColumn >= 0 && FHintCellLine >= 0 && (FHintCellColumn != column || FHintCellLine != line)) {
        if (FView) FView->CancelHint();
        // Setting -1 keeps the tooltip from being cancelled again until HintForPoint records a new
        // cell.
        FHintCellColumn = -1;
        FHintCellLine = -1;
    }
    if (FView) {
        const bool overUrl = line < EffectiveLines().Count() && IsUrlAt(LineText(line), column);
        // The cursor is a hand over a URL and FSavedCursor elsewhere.
        FView->SetCursorShape(overUrl ? crPyxHandPoint : FSavedCursor);
    }
    // Selecting by dragging needs the left button held and a press that started in the text.
    if (!Shift.Contains(ssLeft) || !FMouseSelecting) return;
    const int oldEndColumn = FSelEndColumn;
    const int oldEndLine = FSelEndLine;
    // Dragging left of the text scrolls back to the first column and puts the caret at 0.
    if (raw.X < 0) {
        SetCaretColumn(0);
        if (FFirstVisibleColumn != 0) {
            FFirstVisibleColumn = 0;
            Invalidate();
        }
    } else {
        SetCaretColumn(raw.X + FFirstVisibleColumn);
    }
    SetCaretLine(raw.Y + FFirstVisibleLine);
    ExtendSelection();
    // The view repaints only when the selection's end has moved.
    if ((FSelEndColumn != oldEndColumn || FSelEndLine != oldEndLine) && FView) FView->Update();
}

void TPyxCustomMemo::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == mbLeft) ShowCaretAt(true);
    // Selecting ends on the release of any button.
    FMouseSelecting = false;
}

void TPyxCustomMemo::DblClick(int X, int Y) {
    // A double-click counts only in the text area, right of the gutter and within the memo's
    // width.
    if (X < EffectiveGutterWidth() || !TextRect().ContainsWithEdges(X, Y) || X > FWidth) return;
    const std::string s = LineText(FCaretLine);
    const int n = static_cast<int>(s.size());
    // The word is found at the caret that MouseDown placed, not at X and Y; a delimiter or a
    // column past the end selects nothing.
    if (FCaretColumn >= n || IsWordDelimiter(s[static_cast<size_t>(FCaretColumn)])) return;
    CollapseSelection();
    int start = FCaretColumn;
    while (start > 0 && !IsWordDelimiter(s[static_cast<size_t>(start - 1)])) --start;
    int end = FCaretColumn;
    while (end < n && !IsWordDelimiter(s[static_cast<size_t>(end)])) ++end;
    // For "foo.bar" with the caret at 5, and '.' a word delimiter, the selection is 4 to 7, which
    // is "bar".
    SetSelection(start, FCaretLine, end, FCaretLine);
    SelectionChanged();
    Invalidate();
}

// ---- Context menu, cursor, focus

std::vector<TPyxMenuItem> TPyxCustomMemo::ContextMenuItems(int X) const {
    // Clicks over the gutter get no menu.
    if (X <= EffectiveGutterWidth()) return {};
    const bool selected = SelectedTextLength() >= 1;
    // Ids 1 to 4 match ContextMenuCommand. Copy and Cut need a selection; Paste needs a clipboard
    // that has text.
    return {{1, "Copy\tCtrl-C", selected},
            {2, "Cut\tCtrl-X", selected},
            {3, "Paste\tCtrl-V", FClipboard && FClipboard->HasText()},
            {0, "", false},
            {4, "Select All\tCtrl-A", true}};
}

void TPyxCustomMemo::ContextMenuCommand(int Command) {
    switch (Command) {
        case 1: CopyToClipboard(); break;
        case 2: CutToClipboard(); break;
        case 3: PasteFromClipboard(); break;
        case 4: SelectAll(); break;
        default: break;
    }
}

TPyxCursor TPyxCustomMemo::CursorAt(int X, int Y) const {
    // The memo's cursor is used over the text and the arrow everywhere else, the gutter included.
    return TextRect().ContainsWithEdges(X, Y) ? FCursor : crPyxArrow;
}

void TPyxCustomMemo::FocusIn() {
    EnsureCellSize();
    // The caret is 2 pixels wide and 2 pixels lower than a cell.
    if (FView) FView->CreateCaret(2, FCellHeight - 2);
    FLastCaretX = 0xFFFF;
    FLastCaretY = 0xFFFF;
    ShowCaretAt(true);
    Invalidate();
}

void TPyxCustomMemo::FocusOut(bool ToScrollBar) {
    // The timer hides the hint after the interval if the hint is still up.
    StartTimer(mtParameterHint, FParameterHintInterval);
    // The hint stays while the view is putting it up.
    if (!FHintBeingShown) HideParameterHint();
    // The completion list goes with the focus.
    CancelCompletion();
    // When the focus goes to the memo's own scroll bar, the caret is kept.
    if (ToScrollBar) return;
    if (FView) {
        FView->SetCaretBlinking(true);
        FView->DestroyCaret();
    }
    FCaretShown = false;
    Invalidate();
}

}  // namespace ostra
