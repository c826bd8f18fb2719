// TDataSet: the buffer ring (see DataSet.h for its invariants), fetching records into it,
// navigation, Resync and Refresh, and bookmarks.
#include <algorithm>
#include <vector>

#include "host/db/DBConsts.h"
#include "host/db/DataLink.h"
#include "host/db/DataSet.h"
#include "host/db/Field.h"

namespace ostra {

namespace {

// The most buffers a dataset keeps, whatever its links ask for.
constexpr int kMaxBufferCount = 1024;

}  // namespace

// ---- The ring ------------------------------------------------------------------------------------

TRecordBuffer TDataSet::ActiveBuffer() const {
    // Yields null while no buffers are allocated; otherwise the buffer at FActiveRecord.
    return FBuffers.empty() ? nullptr : FBuffers[static_cast<size_t>(FActiveRecord)];
}

// Records where a field's null marker and data sit in the record buffer, in a slot indexed by
// FieldNo - 1. Null fields, field numbers below 1, sizes of zero or less and date or time types
// are ignored.
void TDataSet::SetFieldInPlace(const TField* Field, int NullOffset, uint8_t NullMarker, int DataOffset, int Size) {
    // Dates and times convert on the way out: never read in place.
    const TFieldType type = Field ? Field->DataType() : ftUnknown;
    if (!Field || Field->FieldNo() < 1 || Size <= 0 || type == ftDate || type == ftTime || type == ftDateTime) return;
    const size_t no = static_cast<size_t>(Field->FieldNo()) - 1;
    // Sized once for every field a dataset usually names at its open.
    if (FInPlace.size() <= no) FInPlace.resize(std::max(no + 1, static_cast<size_t>(FieldCount())));
    FInPlace[no] = TInPlaceField{Field, NullOffset, DataOffset, Size, NullMarker};
}

// Same as SetFieldInPlace for text, which also keeps the offset of its length and sets the text
// flag; date and time types are not filtered here.
void TDataSet::SetTextInPlace(const TField* Field, int NullOffset, uint8_t NullMarker, int DataOffset,
                              int LengthOffset, int Size) {
    if (!Field || Field->FieldNo() < 1 || Size <= 0) return;
    const size_t no = static_cast<size_t>(Field->FieldNo()) - 1;
    if (FInPlace.size() <= no) FInPlace.resize(std::max(no + 1, static_cast<size_t>(FieldCount())));
    FInPlace[no] = TInPlaceField{Field, NullOffset, DataOffset, Size, NullMarker, true, LengthOffset};
}

// A negative size counts as zero. An empty list is first offered to TakeBufListAside, and nothing
// more happens if that fills it. Otherwise buffers are freed from the back, then new ones are
// appended, so the buffers at the front keep their places.
void TDataSet::SetBufListSize(int Value) {
    size_t size = static_cast<size_t>(std::max(Value, 0));
    if (FBuffers.empty() && size > 0 && TakeBufListAside(FBuffers, size)) return;
    while (FBuffers.size() > size) {
        TRecordBuffer buffer = FBuffers.back();
        FBuffers.pop_back();
        FreeRecordBuffer(buffer);
    }
    while (FBuffers.size() < size) FBuffers.push_back(AllocRecordBuffer());
}

// Clamped to 1..1024. The ring holds one more buffer than the count: the slot at FRecordCount is
// the scratch buffer that each fetch reads into. Example: Value 3, five records, active 4: drop is
// 4 - 2 = 2, records 2..4 rotate to the front, active becomes 2 and the count becomes 3.
void TDataSet::SetBufferCount(int Value) {
    Value = std::clamp(Value, 1, kMaxBufferCount);
    if (Value == FBufferCount) return;
    if (Value < FRecordCount) {
        // Keep the active record: drop records before it first, then after it.
        int drop = FActiveRecord - (Value - 1);
        if (drop > 0) {
            // The dropped buffers move behind the kept records inside the record range, so every
            // buffer stays allocated.
            std::rotate(FBuffers.begin(), FBuffers.begin() + drop, FBuffers.begin() + FRecordCount);
            FActiveRecord -= drop;
            FRecordCount -= drop;
            FCurrentRecord = FCurrentRecord >= drop ? FCurrentRecord - drop : -1;
            FBOF = false;
            AdjustFirstRecord(-drop);
        }
        // Records past the window are still in the dataset, so the window no longer reaches the
        // end.
        if (FRecordCount > Value) {
            FRecordCount = Value;
            FEOF = false;
        }
        // -1 makes the next SetCurrentRecord reposition the cursor.
        if (FCurrentRecord >= FRecordCount) FCurrentRecord = -1;
    }
    SetBufListSize(Value + 1);
    FBufferCount = Value;
    // The window is filled forward first, then backward; the number of records fetched backward is
    // passed to AdjustFirstRecord.
    GetNextRecords();
    AdjustFirstRecord(GetPriorRecords());
    for (TDataLink* link : AllDataLinks())
        if (link->Active()) link->UpdateRange(0);
}

// Empties the window without freeing any buffer.
void TDataSet::ClearBuffers() {
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    FBOF = true;
    FEOF = true;
}

// Makes a window of one record, the one just fetched into buffer 0.
void TDataSet::ActivateBuffers() {
    FRecordCount = 1;
    FActiveRecord = 0;
    FBOF = false;
    FEOF = false;
}

// Example: moving from 0 to 3 turns [A,B,C,D] into [B,C,D,A], and a current record at 2 becomes 1.
void TDataSet::MoveBuffer(int CurIndex, int NewIndex) {
    if (CurIndex == NewIndex) return;
    // One buffer moves and the ones between shift by one place (a rotation by one; this runs
    // once per record fetched past the window, so it avoids the general rotation's set-up).
    TRecordBuffer* buffers = FBuffers.data();
    TRecordBuffer moved = buffers[CurIndex];
    // Neighbouring slots simply swap.
    if (NewIndex == CurIndex + 1 || CurIndex == NewIndex + 1)
        buffers[CurIndex] = buffers[NewIndex];
    else if (CurIndex < NewIndex)
        for (int i = CurIndex; i < NewIndex; ++i) buffers[i] = buffers[i + 1];
    else
        for (int i = CurIndex; i > NewIndex; --i) buffers[i] = buffers[i - 1];
    buffers[NewIndex] = moved;
    // CurrentRecord follows the buffer that holds the cursor's record.
    if (FCurrentRecord == CurIndex)
        FCurrentRecord = NewIndex;
    else if (CurIndex < NewIndex && FCurrentRecord > CurIndex && FCurrentRecord <= NewIndex)
        --FCurrentRecord;
    else if (CurIndex > NewIndex && FCurrentRecord >= NewIndex && FCurrentRecord < CurIndex)
        ++FCurrentRecord;
}

// Positions the underlying cursor on the record in buffer Index, chosen by its bookmark flag:
// bfBOF goes to the first record, bfEOF to the last, and any other flag moves nothing. The index
// is recorded in every case, and -1 forces a reposition.
void TDataSet::SetCurrentRecord(int Index) {
    if (FCurrentRecord == Index) return;
    TRecordBuffer buffer = FBuffers[static_cast<size_t>(Index)];
    switch (GetBookmarkFlag(buffer)) {
        case bfCurrent:
        case bfInserted:
            InternalSetToRecord(buffer);
            break;
        case bfBOF:
            InternalFirst();
            break;
        case bfEOF:
            InternalLast();
            break;
    }
    FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
    // Does nothing while the window is empty.
    if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

// Fetches the record after the window's last one into the scratch buffer. On failure the window is
// unchanged. On success it either starts a one-record window, grows the window by one, or, when
// full, sends the oldest buffer to the scratch slot: [A,B,C,N] becomes [B,C,N,A]. FActiveRecord is
// left for the caller to set.
bool TDataSet::GetNextRecord() {
    TGetMode mode = gmNext;
    if (FRecordCount > 0) {
        SetCurrentRecord(FRecordCount - 1);
        // The last buffer is a new record standing where the cursor's record was: that record,
        // pushed out of the ring, is the next one.
        if (FState == dsInsert && FCurrentRecord == FActiveRecord && GetBookmarkFlag(ActiveBuffer()) == bfInserted)
            mode = gmCurrent;
    }
    bool ok = GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], mode, true) == grOK;
    if (!ok) {
        CursorPosChanged();
        return false;
    }
    if (FRecordCount == 0)
        ActivateBuffers();
    else if (FRecordCount < FBufferCount)
        ++FRecordCount;
    else
        MoveBuffer(0, FRecordCount);
    // The cursor now sits on the record just fetched, which is last in the window.
    FCurrentRecord = FRecordCount - 1;
    return true;
}

// Mirrors GetNextRecord: the fetched record moves to index 0. While there is room, the count and
// the active index both grow, so the active index keeps its record. When the window is full, the
// last buffer becomes the scratch slot.
bool TDataSet::GetPriorRecord() {
    if (FRecordCount > 0) SetCurrentRecord(0);
    bool ok = GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], gmPrior, true) == grOK;
    if (!ok) {
        CursorPosChanged();
        return false;
    }
    if (FRecordCount == 0) {
        ActivateBuffers();
    } else {
        MoveBuffer(FRecordCount, 0);
        if (FRecordCount < FBufferCount) {
            ++FRecordCount;
            ++FActiveRecord;
        }
    }
    FCurrentRecord = 0;
    return true;
}

// Fetches until the window is full or no record is left, and returns how many it fetched.
// CursorPosChanged runs before an exception is passed on.
int TDataSet::GetNextRecords() {
    int count = 0;
    try {
        while (FRecordCount < FBufferCount && GetNextRecord()) ++count;
    } catch (...) {
        CursorPosChanged();
        throw;
    }
    return count;
}

int TDataSet::GetPriorRecords() {
    int count = 0;
    try {
        while (FRecordCount < FBufferCount && GetPriorRecord()) ++count;
    } catch (...) {
        CursorPosChanged();
        throw;
    }
    return count;
}

// ---- Navigation ----------------------------------------------------------------------------------

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    // The window is rebuilt from the first record; finish runs on success and on failure, so links
    // always get deDataSetChange.
    ClearBuffers();
    auto finish = [this] {
        FBOF = true;
        DataEvent(deDataSetChange, 0);
        DoAfterScroll();
    };
    try {
        InternalFirst();
        // With the window empty, this fetch does not reposition first; it reads gmNext from where
        // InternalFirst left the cursor.
        GetNextRecord();
        GetNextRecords();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    auto finish = [this] {
        FEOF = true;
        DataEvent(deDataSetChange, 0);
        DoAfterScroll();
    };
    try {
        InternalLast();
        // With the window empty, this reads gmPrior from where InternalLast left the cursor.
        GetPriorRecord();
        GetPriorRecords();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// Returns the signed number of records actually moved. Moves inside the window only shift the
// active index; at an edge a record is fetched. Example: buffer count 3, a full window [A,B,C],
// active 2, MoveBy(2): fetching D gives shift -1 and fetching E gives -2, with result 2. If only D
// exists, FEOF is set and the result is 1.
int TDataSet::MoveBy(int Distance) {
    CheckBrowseMode();
    int result = 0;
    DoBeforeScroll();
    // DoBeforeScroll has already run, but a zero distance, or a move toward an end already
    // flagged, returns 0 without an after-scroll.
    if (!((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF))) return 0;
    FBOF = false;
    FEOF = false;
    // How far the buffered records moved inside the ring (for the links' windows).
    int shift = 0;
    auto finish = [&] {
        DataEvent(deDataSetScroll, shift);
        DoAfterScroll();
    };
    try {
        while (Distance > 0) {
            if (FActiveRecord < FRecordCount - 1) {
                ++FActiveRecord;
            } else {
                // Read before the fetch, because GetNextRecord grows the count when the window has
                // room.
                bool full = FRecordCount >= FBufferCount;
                if (!GetNextRecord()) {
                    FEOF = true;
                    break;
                }
                if (full) --shift;
                FActiveRecord = FRecordCount - 1;
            }
            --Distance;
            ++result;
        }
        while (Distance < 0) {
            if (FActiveRecord > 0) {
                --FActiveRecord;
            } else {
                if (!GetPriorRecord()) {
                    FBOF = true;
                    break;
                }
                // Each earlier record lands at index 0 and pushes the buffered records one place
                // up.
                ++shift;
                FActiveRecord = 0;
            }
            ++Distance;
            --result;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return result;
}

// Rebuilds the window around the cursor's record, read into the scratch buffer. rmExact requires
// that record and raises SRecordNotFound without it. Otherwise the current, next or prior record
// is tried in turn, and the window is cleared if none is found.
void TDataSet::Resync(TResyncMode Mode) {
    if (FBuffers.empty()) return;
    TRecordBuffer scratch = FBuffers[static_cast<size_t>(FRecordCount)];
    if (Mode.Contains(rmExact)) {
        CursorPosChanged();
        if (GetRecord(scratch, gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
    } else if (GetRecord(scratch, gmCurrent, false) != grOK && GetRecord(scratch, gmNext, false) != grOK &&
               GetRecord(scratch, gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    // Read before ActivateBuffers resets it. rmCenter asks for (FBufferCount - 1) / 2 earlier
    // records, 3 for 7 buffers; otherwise the record keeps its old window index.
    int count = Mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
    MoveBuffer(FRecordCount, 0);
    ActivateBuffers();
    // The cursor is on the record now in buffer 0, so the first GetPriorRecord does not
    // reposition. Each earlier record fetched raises FActiveRecord, which keeps it on the resynced
    // record.
    FCurrentRecord = 0;
    try {
        while (count > 0 && GetPriorRecord()) --count;
        GetNextRecords();
        // If too few later records exist, more earlier ones fill the window.
        GetPriorRecords();
    } catch (...) {
        DataEvent(deDataSetChange, 0);
        throw;
    }
    DataEvent(deDataSetChange, 0);
}

void TDataSet::Refresh() {
    DoBeforeRefresh();
    CheckBrowseMode();
    // Puts the cursor on the active record so that Resync finds it, or a neighbour, after the
    // refresh; Resync and DoAfterRefresh also run when the refresh throws.
    UpdateCursorPos();
    try {
        InternalRefresh();
    } catch (...) {
        Resync({});
        DoAfterRefresh();
        throw;
    }
    Resync({});
    DoAfterRefresh();
}

// Calls CheckActive first. deCheckBrowseMode lets links hand over pending edits. An edit or insert
// is then posted if modified and cancelled otherwise, and a key being set is posted.
void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    switch (FState) {
        case dsEdit:
        case dsInsert:
            UpdateRecord();
            if (FModified)
                Post();
            else
                Cancel();
            break;
        case dsSetKey:
            Post();
            break;
        default:
            break;
    }
}

// ---- Bookmarks -----------------------------------------------------------------------------------

bool TDataSet::BookmarkAvailable() const {
    // Rows flagged other than bfCurrent, such as an inserted row, have no bookmark, and a
    // FBookmarkSize of zero means none are kept.
    return (FState == dsBrowse || FState == dsEdit || FState == dsInsert) && !IsEmpty() && FBookmarkSize > 0 &&
           const_cast<TDataSet*>(this)->GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::Bookmark() const {
    // Yields an empty bookmark when none is available, which GotoBookmark ignores.
    if (!BookmarkAvailable()) return {};
    TBookmark result(static_cast<size_t>(FBookmarkSize), '\0');
    const_cast<TDataSet*>(this)->GetBookmarkData(ActiveBuffer(), result.data());
    return result;
}

void TDataSet::GotoBookmark(const TBookmark& Value) {
    if (Value.empty()) return;
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(Value.data());
    // The target must be fetchable, and it ends up near the middle of the window.
    Resync({rmExact, rmCenter});
    DoAfterScroll();
}

}  // namespace ostra
