// orqDataSetNavigation: the cursor's current index, moves, key searches, positioning on records
// and bookmarks, record numbers and counts, the refresh after changes, read-ahead and locating.
//
// Every move leaves the record it reached in the record buffer, with its address and its number
// in the current index in the trailer. A move that needs storage takes the table read lock for
// its duration unless the cursor holds a table lock.
//
// Read-ahead: a Next or Prior that has to search its key lists up to ReadAheadBufferSize entries of
// the current index's leaf from the record it found, in the direction of the walk, and reads their
// records, so that the following moves are served from memory. A walk that used up a fill lists
// twice as many at the next (up to C_MAXREADAHEADBATCH records, C_READAHEADBATCHBYTES bytes), so
// that a long walk outside a lock takes one lock per few hundred records. (A search that only positions the
// cursor reads no records ahead: the first step after it does.) The records are trusted for 10 seconds
// and dropped at once when a lock finds the table header changed. Inside a batch of the
// framework's fetches (read-ahead mode active) a move that must go to the index steps the tree
// cursor by record-number difference instead of searching its key from the root, as long as the
// tree cursor is still where the last search left it.
#include <algorithm>
#include <cstring>

#include "engine/components/orqDataSet.h"
#include "engine/components/orqDataSetScopes.h"
#include "engine/components/orqFilterMgr.h"
#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqCacheMgr.h"
#include "engine/storage/orqConsts.h"
#include "engine/storage/orqDisk.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqIndexUnit.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "engine/storage/orqKeyOrderSpread.h"
#include "engine/storage/orqLogger.h"
#include "engine/storage/orqReadAheadBuffer.h"
#include "engine/storage/orqRecordLayout.h"
#include "engine/storage/orqSearchKey.h"
#include "engine/storage/orqTableHeader.h"
#include "engine/storage/orqTableMgrUnit.h"
#include "host/Collation.h"
#include "host/StringList.h"

namespace ostra {

// ---------------------------------------------------------------------------------------------
// Current index and moves

void TOrqDataSet::InternalSetIndexName(const std::string& Name) {
    FIndexName = Name;
    FIndexMgr->SetCurrentIndexName(Name);
    FCurrentIndex = FIndexMgr->FindIndex(Name);
    FTreeCursorsStale = true;
    DropSpread(false);
    FReadAheadBuffer->Close();
    if (FInternalActive && FCurrentIndex)
        FReadAheadBuffer->Open(FRecBufSize, FCurrentIndex->MaximumKeySize(), C_READAHEADVALIDFOR);
}

bool TOrqDataSet::DataSetFirst() {
    return FFilterMgr->Active() ? InternalMoveToFilterRecord(spFromStart, 0) : DataSetInternalFirst();
}

bool TOrqDataSet::DataSetLast() {
    return FFilterMgr->Active() ? InternalMoveToFilterRecord(spFromEnd, 0) : DataSetInternalLast();
}

bool TOrqDataSet::DataSetNext() {
    return FFilterMgr->Active() ? InternalMoveToFilterRecord(spFromCurrent, 1) : DataSetInternalNext();
}

bool TOrqDataSet::DataSetPrior() {
    return FFilterMgr->Active() ? InternalMoveToFilterRecord(spFromCurrent, -1) : DataSetInternalPrior();
}

bool TOrqDataSet::DataSetInternalFirst() {
    if (!FRangeOn) return DataSetMoveToEnd(true);
    if (!FRangeValid) {
        SetKeyFlagsToBOF(RecordBuffer());
        return false;
    }
    // A range's First comes again and again (a detail's at every move of its master): while
    // nobody has written the file since this table's last lock, it goes without the lock
    // (TDiskMgr::AllowUnlockedReads). A commit that began meanwhile stops it at its next read of
    // the file: what it read is dropped and the First is made under the lock. A First again
    // right after (the program's own, after the master's scroll made one) takes the range's
    // first record from the fill that one read, with no lock at all.
    // The record buffer holds the start's key flags until a record is found (a First served by
    // the fill overwrites all of it without them).
    if (TDiskMgr* disk = UnlockedReadDisk()) {
        if (TakeRangeStartFromFill(disk)) return true;
        SetKeyFlagsToBOF(RecordBuffer());
        try {
            disk->AllowUnlockedReads(true);
            struct TDisallow {
                TDiskMgr& Disk;
                ~TDisallow() { Disk.AllowUnlockedReads(false); }
            } disallow{*disk};
            return RangeFirst();
        } catch (const EChangedWhileRead&) {
            // The header is read again in full under the lock, which drops the trees' pages and
            // the read-ahead records.
            FHeaderStale = true;
            InvalidateReadAhead(true);
        }
        return RangeFirst();
    }
    SetKeyFlagsToBOF(RecordBuffer());
    return RangeFirst();
}

bool TOrqDataSet::RangeFirst() {
    TReadLockScope lock(*this);
    if (TakeRangeStartFromFill(nullptr)) return true;
    bool filled = false;
    if (!MoveToRangeEnd(rmRangeStart, &filled)) return false;
    // The record found lies before the range's end when the fill just made begins at it (the
    // fill kept only the range's records); else its key says.
    if (!(filled && FReadAheadRangeStart == TrailerAddress(FRecBuf.data())) &&
        !CheckKeyBufInRange(FCurrentIndex->GetCurrentKeyBuf(), rmRangeEnd))
        return false;
    if (!filled) ReadRangeAhead();
    return true;
}

bool TOrqDataSet::TakeRangeStartFromFill(TDiskMgr* Unlocked) {
    // A detail's First comes twice for one master row (at the master's scroll and the program's
    // own): while the fill the first one made is proved, the table is as it was when its search
    // found the range's first record at the fill's head, so that record is taken from there.
    // Under RangeFirst's lock the lock proves it (ReadAheadProved). Without one (the program's
    // First right after the scroll's), the lock the fill was read under proved the table as of a
    // moment of the change counter: while nobody has written the file since, the fill is still
    // the table's, and the First needs no lock, header read or search.
    if (FReadAheadRangeStart == 0 || !FRangeCached[rmRangeStart]) return false;
    if (Unlocked ? FReadAheadMoment.Quiet == 0 || FHeaderStale || !ReadAheadHolds() ||
                       !Unlocked->ReadUnwrittenSince(uint16_t(FTableDef->TableID()), FReadAheadMoment)
                 : !ReadAheadProved())
        return false;
    const TReadAheadBufferItem* head = FReadAheadBuffer->GetItems(0);
    const uint8_t* start = FRangeRecBuf[rmRangeStart].data();
    if (head->RecAddr() != FReadAheadRangeStart || TrailerAddress(start) != FReadAheadRangeStart) return false;
    // The whole record buffer is the record's (the blob streams of the one before are dropped).
    FRecordMgr->BlobMgr().InvalidateStreams();
    std::memcpy(FRecBuf.data(), head->RecBuf(), size_t(FRecordSize));
    FRecordMgr->KeepCopy(FRecBuf.data());
    SetTrailer(FRecBuf.data(), FReadAheadRangeStart, TrailerRecNo(start));
    FBufferState = 1;
    // The index's cursor stands wherever the fill's listing left it: a step that needs the
    // index searches from the record's key.
    FTreeCursorsStale = true;
    return true;
}

bool TOrqDataSet::RangeReadsAhead() const {
    // A table in memory under a lock steps its tree cursor instead, as InternalStep does.
    return FUseReadAheadBuffer && FReadAheadBufferSize >= 2 && !(FTableLocked && StorageChangeCount() == 0);
}

TDiskMgr* TOrqDataSet::UnlockedReadDisk() const {
    if (FTableLocked || !FTableDef || FTableDef->Memory()) return nullptr;
    TBaseIOInterface* records = FTableDef->RecordInterface();
    TDiskMgr* disk = records && records->IOMode() != iomMemory ? records->DiskMgr() : nullptr;
    return disk && disk->IsOpen() && !disk->IsTransactionActive() && !disk->UnlockedReadsAllowed() ? disk : nullptr;
}

void TOrqDataSet::ReadRangeAhead() {
    // A range is mostly walked from its first record on: the records after it are read under the
    // lock that found it, and a fill that reaches the range's end lets the step past its last
    // record end without a lock (StandsOnRangeEnd).
    if (!RangeReadsAhead()) return;
    // A fill that holds the range from this record to its end is what a new fill would read.
    if (FReadAheadRangeEnd != 0 && ReadAheadProved() &&
        FReadAheadBuffer->GetItems(0)->RecAddr() == TrailerAddress(FRecBuf.data()))
        return;
    FillReadAheadBuffer(std::max(FReadAheadBatch, FReadAheadBufferSize), rdForwards);
}

bool TOrqDataSet::ReadAheadProved() {
    // Under a lock whose header read found the table unchanged (one that found it changed
    // dropped the fill), with this connection's storage as it was at the fill, the fill's
    // records are the table's.
    return FTableLocked && ReadAheadHolds();
}

bool TOrqDataSet::ReadAheadHolds() {
    TReadAheadBuffer& buffer = *FReadAheadBuffer;
    return !FReadAheadOfFilter && buffer.Count() > 0 && buffer.IsValid(GetMSTimeMarker()) &&
           ReadAheadCurrent() && FReadAheadChanges == StorageChangeCount();
}

bool TOrqDataSet::DataSetInternalLast() {
    if (!FRangeOn) return DataSetMoveToEnd(false);
    SetKeyFlagsToEOF(RecordBuffer());
    if (!FRangeValid) return false;
    TReadLockScope lock(*this);
    return MoveToRangeEnd(rmRangeEnd) && CheckKeyBufInRange(FCurrentIndex->GetCurrentKeyBuf(), rmRangeStart);
}

bool TOrqDataSet::DataSetMoveToEnd(bool First) {
    CheckInternalActive();
    if (FReadAheadMode == raReadAheadActive) FReadAheadMode = raReadAheadUninitialized;
    FSpreadRefused = false;
    // The tree goes down its first or last entries without a search. A record found overwrites
    // the whole record buffer (record and trailer); otherwise, and on a failure, the buffer holds
    // the end's key flags, as a search from it would leave them when the index is empty.
    const auto endFlags = [this, First] {
        if (First)
            SetKeyFlagsToBOF(RecordBuffer());
        else
            SetKeyFlagsToEOF(RecordBuffer());
    };
    // The only entry of a table in memory storage that stays so is read without a lock: the
    // table is this connection's own, and its index pages show that no key changed.
    if (TakeLoneEntryAgain()) return true;
    bool found = false;
    try {
        TReadLockScope lock(*this);
        TIndexItem& index = FCurrentIndex ? *FCurrentIndex : RequireIndex(FIndexName, "TOrqDataSet.InternalFind");
        FTreeCursorsStale = true;
        found = index.SearchEnd(First) == 0 && TakeFoundEntry(index, 0);
        if (!found) endFlags();
        FLoneEntryAddress = 0;
        const bool restricted = RestrictFound(found, First ? stGE : stLE);
        if (restricted) NoteLoneEntry();
        return restricted;
    } catch (...) {
        if (!found) endFlags();
        throw;
    }
}

void TOrqDataSet::NoteLoneEntry() {
    FLoneEntryAddress = 0;
    if (!FTableDef->Memory() || FRangeOn || FFilterMgr->Active() || FCurrentIndex == nullptr) return;
    const TBaseIOInterface* indexStorage = FTableDef->IndexInterface();
    const uint64_t changes = indexStorage ? indexStorage->ContentChanges() : 0;
    // A tree of one page holds its count in that page: nothing is read to learn it.
    TIndexItem& index = *FCurrentIndex;
    if (changes == 0 || index.Tree().Depth() != 1 || index.GetRecordCount(false) != 1) return;
    FLoneEntryAddress = TrailerAddress(FRecBuf.data());
    FLoneEntryIndex = FCurrentIndex;
    FLoneEntryGeneration = FIndexMgrGeneration;
    FLoneEntryChanges = changes;
}

bool TOrqDataSet::LoneEntryStays() const {
    if (FLoneEntryAddress == 0 || FLoneEntryIndex != FCurrentIndex || FLoneEntryGeneration != FIndexMgrGeneration ||
        FRangeOn || FFilterMgr->Active())
        return false;
    // Any key added, removed or moved in memory storage writes an index page; records written
    // over in place (a result refilled row for row) leave the entries as they were.
    const TBaseIOInterface* indexStorage = FTableDef->IndexInterface();
    return indexStorage && indexStorage->ContentChanges() == FLoneEntryChanges;
}

bool TOrqDataSet::StandsOnLoneEntry() const {
    return FLoneEntryAddress != 0 && FLoneEntryAddress == TrailerAddress(FRecBuf.data()) && LoneEntryStays();
}

bool TOrqDataSet::StandsOnRangeEnd() const {
    TReadAheadBuffer& buffer = *FReadAheadBuffer;
    const uint32_t address = TrailerAddress(FRecBuf.data());
    return FReadAheadRangeEnd != 0 && FReadAheadRangeEnd == address && FRangeOn && FRangeValid &&
           !FReadAheadOfFilter && !FFilterMgr->Active() && buffer.Count() > 0 &&
           buffer.Last()->RecAddr() == address && buffer.IsValid(GetMSTimeMarker()) && ReadAheadCurrent() &&
           FReadAheadChanges == StorageChangeCount();
}

bool TOrqDataSet::TakeLoneEntryAgain() {
    // Not when the move would read records ahead (a walk's direction left from before), nor for
    // a table with blobs, whose cached values only a lock that finds the header changed drops.
    if (!LoneEntryStays() || FTableDef->UsesBlobs() ||
        (FUseReadAheadBuffer && FReadAheadDirection != rdCenter && FReadAheadDirection != rdNone))
        return false;
    // Its record is read again (a refill may have written it over); the tree cursor stays
    // unplaced, so that a move other than a step past the entry searches its key.
    uint8_t* rec = FRecBuf.data();
    FTreeCursorsStale = true;
    ReadRecordAt(FLoneEntryAddress, rec, true);
    SetTrailer(rec, FLoneEntryAddress, 1);
    FBufferState = 1;
    FReadAheadDirection = rdCenter;
    return true;
}

bool TOrqDataSet::DataSetInternalNext() { return InternalStep(true); }

bool TOrqDataSet::DataSetInternalPrior() { return InternalStep(false); }

bool TOrqDataSet::InternalStep(bool Forward) {
    CheckInternalActive();
    // Under a lock held across steps the table header is not read again, and another cursor of
    // this connection may have changed the table since the last step: what this cursor holds of
    // it (read-ahead records, the trees' pages and tree cursors) is then dropped, as a lock that
    // finds the header changed drops it.
    if (FTableLocked) {
        const uint64_t changes = StorageChangeCount();
        if (changes != FStepChanges) {
            FIndexMgr->InvalidateInternalBuffers();
            FTreeCursorsStale = true;
            InvalidateReadAhead(false);
            FStepChanges = changes;
        }
    }
    bool found;
    if (GetFromReadAheadBuffer(Forward ? rdForwards : rdBackwards)) {
        // The records kept lie inside the range: the fill dropped every other one.
        found = !FRangeOn || FRangeValid;
    } else if (StandsOnLoneEntry() || (Forward && StandsOnRangeEnd())) {
        // Past the index's only entry lies nothing, nor past the range's last record of a fill
        // that listed the range to its end (the fill's records are trusted as long), with no
        // lock or search to learn it; the record buffer stays on the entry, as a step that finds
        // nothing leaves it.
        FReadAheadBatch = NextReadAheadBatch(Forward);
        FReadAheadDirection = rdCenter;
        found = false;
    } else {
        FReadAheadBatch = NextReadAheadBatch(Forward);
        // Without a lock held by the caller, the records read ahead spare the next moves their
        // locks. Under one they are read page by page instead of a random page per record, and
        // serve while this connection changes nothing (ReadAheadCurrent). A table in memory
        // under a lock steps its tree cursor: its records cost no page reads.
        FReadAheadDirection = FTableLocked && StorageChangeCount() == 0 ? rdNone
                              : Forward                                 ? rdForwards
                                                                        : rdBackwards;
        TReadLockScope lock(*this);
        found = InternalFind(Forward ? stGT : stLT, FIndexName, nullptr);
        // A step that found nothing leaves no direction behind: the search that positions the
        // cursor next (a First after the end of a walk) reads no records ahead.
        if (!found) FReadAheadDirection = rdCenter;
        if (found && FRangeOn) {
            const uint8_t* key = FCurrentIndex->GetCurrentKeyBuf();
            found = FRangeValid && CheckKeyBufInRange(key, rmRangeStart) && CheckKeyBufInRange(key, rmRangeEnd);
        }
    }
    if (found && FReadAheadMode == raReadAheadUninitialized) FReadAheadMode = raReadAheadActive;
    return found;
}

void TOrqDataSet::SetKeyFlagsToBOF(uint8_t* Buf) {
    ClearRecord(Buf);
    uint8_t* target = Buf ? Buf : RecordBuffer();
    SetAllNullFlags(target, C_FIELDLOWEST);
    Store32(target + FRecordSize + C_TRAILERMARKEROFFSET, C_FIELDLOWEST);
}

void TOrqDataSet::SetKeyFlagsToEOF(uint8_t* Buf) {
    ClearRecord(Buf);
    uint8_t* target = Buf ? Buf : RecordBuffer();
    SetAllNullFlags(target, C_FIELDHIGHEST);
    Store32(target + FRecordSize + C_TRAILERMARKEROFFSET, C_FIELDHIGHEST);
}

void TOrqDataSet::SetFieldKeyFlagToMax(int FieldNo) {
    CheckInternalActive();
    FRecBuf[size_t(Field(FieldNo).NullFlagOffset())] = C_FIELDHIGHEST;
    Store32(FRecBuf.data() + FRecordSize + C_TRAILERMARKEROFFSET, C_FIELDHIGHEST);
}

// ---------------------------------------------------------------------------------------------
// Searches

bool TOrqDataSet::StepTreeCursor(TIndexItem& Index, TIndexSearchType SearchType, bool& Found) {
    const uint8_t* rec = FRecBuf.data();
    const uint32_t address = TrailerAddress(rec);
    if (&Index != FCurrentIndex || FTreeCursorsStale || FBufferState != 1 || address == 0 || TrailerMarker(rec) != 0 ||
        !Index.Tree().NodesValid() || !Index.Tree().PathValid())
        return false;
    // The record buffer's record is the tree cursor's, or lies a few entries from it (read-ahead
    // records served since): reach it by steps and check that it is the one.
    if (Index.GetRecordAddress() != address) {
        const int distance = TrailerRecNo(rec) - Index.GetRecordNo();
        if (distance < -C_MAXTREESTEPS || distance > C_MAXTREESTEPS || !Index.MoveBy(distance) ||
            Index.GetRecordAddress() != address) {
            FTreeCursorsStale = true;
            return false;
        }
    }
    Found = SearchType == stGT ? Index.NextKey() : SearchType == stLT ? Index.PriorKey() : true;
    return true;
}

bool TOrqDataSet::InternalFind(TIndexSearchType SearchType, const std::string& IndexName,
                               const TSearchModifier* Modifier, bool CheckHeader) {
    CheckInternalActive();
    TReadLockScope lock(*this, CheckHeader || !FTableLocked);
    TIndexItem& index = FCurrentIndex && (&IndexName == &FIndexName || IndexName == FIndexName) ? *FCurrentIndex
                                                                  : RequireIndex(IndexName, "TOrqDataSet.InternalFind");
    uint8_t* rec = FRecBuf.data();
    if (FReadAheadMode == raReadAheadActive && SearchType != stLT && SearchType != stEQ && SearchType != stGT)
        OrqDatabaseError(8581, "TOrqDataSet.InternalFind", "Unexpected seek type in Internal Find", this);
    bool found = false;
    const bool step = SearchType == stLT || SearchType == stGT || (SearchType == stEQ && FReadAheadMode == raReadAheadActive);
    // A step knows the record number it reaches: one on from the record buffer's.
    int32_t steppedRecNo = 0;
    if (step && StepTreeCursor(index, SearchType, found)) {
        steppedRecNo = TrailerRecNo(rec) + (SearchType == stGT ? 1 : SearchType == stLT ? -1 : 0);
    } else {
        FTreeCursorsStale = true;
        BuildSearchKey(index, rec);
        found = SearchIndex(index, SearchType, Modifier);
    }
    if (!found) return false;
    return TakeFoundEntry(index, steppedRecNo);
}

bool TOrqDataSet::TakeFoundEntry(TIndexItem& Index, int32_t SteppedRecNo, const uint8_t* Record) {
    uint8_t* rec = FRecBuf.data();
    const uint32_t address = Index.GetRecordAddress();
    if (address == 0) return false;

    if (Record) {
        std::memmove(rec, Record, size_t(FRecordSize));
        FRecordMgr->KeepCopy(rec);
    } else {
        ReadRecordAt(address, rec, true);
    }
    int32_t recNo;
    if (&Index != FCurrentIndex) {
        // The cursor's order stays the current index's: find the record there too.
        TIndexItem& current = CurrentIndex("TOrqDataSet.InternalFind");
        SetTrailer(rec, address, 0);
        current.CreateKeyBuffer(rec, nullptr);
        CheckState(current.FullIndexSearch(stEQ) == 0, "Key found but not in current index");
        recNo = current.GetRecordNo();
    } else {
        recNo = SteppedRecNo > 0 ? SteppedRecNo : Index.GetRecordNo();
    }
    SetTrailer(rec, address, recNo);
    FBufferState = 1;
    FTreeCursorsStale = false;
    if (!FReadAheadBuffer->RecordCountValid()) {
        try {
            FReadAheadBuffer->SetLastRecordCount(Index.GetRecordCount(false));
            FReadAheadBuffer->SetRecordCountValid(true);
        } catch (...) {
            FReadAheadBuffer->SetRecordCountValid(false);
        }
    }
    // A step of a walk reads ahead in its direction; a search that positions the cursor does not
    // (the first step after it does), so random searches read one record each.
    if (FUseReadAheadBuffer && FReadAheadDirection != rdCenter && FReadAheadDirection != rdNone &&
        FReadAheadBufferSize >= 2 && !FReadAheadBuffer->GetBufferItem(address))
        FillReadAheadBuffer(std::max(FReadAheadBatch, FReadAheadBufferSize), FReadAheadDirection);
    FReadAheadDirection = rdCenter;
    return true;
}

bool TOrqDataSet::Find(TIndexSearchType SearchType, const std::string& IndexName, const TSearchModifier* Modifier) {
    TReadLockScope lock(*this);
    return RestrictFound(InternalFind(SearchType, IndexName, Modifier), SearchType);
}

bool TOrqDataSet::RestrictFound(bool Found, TIndexSearchType SearchType) {
    if (Found && FRangeOn) {
        if (!FRangeValid) {
            Found = false;
        } else {
            if (!CheckKeyBufInRange(FCurrentIndex->GetCurrentKeyBuf(), rmRangeEnd))
                Found = (SearchType == stLT || SearchType == stLE || SearchType == stLEG) &&
                        MoveToRangeEnd(rmRangeEnd);
            if (Found && !CheckKeyBufInRange(FCurrentIndex->GetCurrentKeyBuf(), rmRangeStart))
                Found = (SearchType == stGE || SearchType == stGT || SearchType == stLEG) &&
                        MoveToRangeEnd(rmRangeStart);
        }
    }
    if (Found && FFilterMgr->Active()) {
        const uint32_t address = DatasetGetRecAddr();
        const uint32_t filtered = FFilterMgr->FindFilterRecord(address, SearchType);
        if (filtered == 0)
            Found = false;
        else if (filtered != address)
            Found = SetToRecord(filtered, nullptr, true, true);
    }
    return Found;
}

bool TOrqDataSet::FindBuf(const uint8_t* Buf, TIndexSearchType SearchType, const std::string& IndexName,
                          const TSearchModifier* Modifier, bool RefreshIfNotFound, bool InScope) {
    CheckInternalActive();
    SetRecordBuffer(Buf, FRecBufSize);
    // Under the caller's fresh scope the search needs neither Find's scope nor its check: the
    // copy above ran no handler, and nothing else runs before the search.
    bool found = InScope && FTableLocked
                     ? RestrictFound(InternalFind(SearchType, IndexName, Modifier, false), SearchType)
                     : Find(SearchType, IndexName, Modifier);
    if (!found && SearchType == stEQ && FFilterMgr->Active()) found = FindPassingEqual(Buf, IndexName, Modifier);
    if (!found && RefreshIfNotFound) RefreshDataSet(stLEG, RecordBuffer());
    return found;
}

bool TOrqDataSet::FindPassingEqual(const uint8_t* Buf, const std::string& IndexName, const TSearchModifier* Modifier) {
    const int count = Modifier && Modifier->LimitedSearch() ? Modifier->IncludedKeyFieldCount() : 0;
    if (count <= 0 || !FCurrentIndex || IndexName != FIndexName) return false;
    const std::vector<uint8_t> failed(FRecBuf);
    const std::vector<uint8_t> wanted(Buf, Buf + FRecBufSize);
    TIndexItem& index = *FCurrentIndex;
    SetRecordBuffer(wanted.data(), FRecBufSize);
    bool found = Find(stGE, IndexName, Modifier);
    if (found) {
        // The record reached against the searched key, both as index entries.
        const TKeyMarkerList markers = MarkerList(index, wanted.data());
        TOptimizedSearchKey key;
        key.SetDataFromRecBuf(*index.KeyFields(), TrailerMarker(wanted.data()) < 1 ? nullptr : &markers, wanted.data());
        std::vector<uint8_t> entry(size_t(index.MaximumKeySize()) + 1, 0);
        index.CreateTempKeyBuffer(FRecBuf.data(), entry.data(), nullptr);
        found = index.Tree().CompareDecodedKey(key, count, entry.data()) == 0;
    }
    if (!found) SetRecordBuffer(failed.data(), FRecBufSize);
    return found;
}

int TOrqDataSet::InternalSearchOnly(const uint8_t* Buf, TIndexSearchType SearchType, const std::string& IndexName,
                                    const TSearchModifier* Modifier) {
    TIndexItem& index = RequireIndex(IndexName, "TOrqDataSet.InternalSearchOnly");
    FTreeCursorsStale = true;
    BuildSearchKey(index, Buf);
    return SearchIndex(index, SearchType, Modifier) ? 0 : 1;
}

std::string TOrqDataSet::FindIndexForFields(const std::string& FieldNames) {
    CheckInternalActive();
    TStringList names;
    ConvertFieldNamesToList(FieldNames, &names);
    const TIndexItem* index = FIndexMgr->FindIndexForFields(names, false);
    if (!index) OrqDatabaseError(9997, "TOrqDataSet.FindIndexForFields", FieldNames, this);
    return index->IndexName();
}

// ---------------------------------------------------------------------------------------------
// Positioning on a record

bool TOrqDataSet::SetToRecord(uint32_t Address, const uint8_t* Buf, bool CheckBuffer, bool Reposition) {
    CheckInternalActive();
    if (Address == 0) OrqDatabaseError(8581, "TOrqDataSet.SetToRecord", "Invalid address of 0 for SetToRecord", this);
    TReadLockScope lock(*this);
    uint8_t* rec = FRecBuf.data();
    // Read aside first: Buf may be the record buffer itself.
    std::vector<uint8_t> stored(size_t(FRecBufSize), 0);
    ReadRecordAt(Address, stored.data(), false);
    TIndexSearchType searchType;
    if (InternalCheckRecordValid(stored.data())) {
        if (CheckBuffer && Buf && !InternalCheckRecordFlags(stored.data(), Buf, true, false))
            OrqDatabaseError(8708, "TOrqDataSet.SetToRecord", "", this);
        std::memcpy(rec, stored.data(), size_t(FRecordSize));
        if (Reposition) FRecordMgr->KeepCopy(rec);
        searchType = stEQ;
        SetTrailer(rec, Address, 0);
    } else {
        // Deleted or reused: position on the nearest key of the record as it was known.
        if (Buf)
            std::memmove(rec, Buf, size_t(FRecordSize));
        else
            FRecordMgr->RestoreBufferFromInternalBuffer(rec);
        searchType = stLEG;
    }
    if (!Reposition) return true;

    TIndexItem& current = CurrentIndex("TOrqDataSet.SetToRecord");
    FTreeCursorsStale = true;
    current.CreateKeyBuffer(rec, nullptr);
    if (!SearchIndex(current, searchType, nullptr)) {
        if (RecordCount() > 0) OrqDatabaseError(8708, "TOrqDataSet.SetToRecord", "", this);
        return false;
    }
    uint32_t address = Address;
    if (searchType == stLEG) {
        address = current.GetRecordAddress();
        CheckState(address != 0, "The record cannot be found - the address is invalid");
        ReadRecordAt(address, rec, true);
    }
    FBufferState = 1;
    SetTrailer(rec, address, current.GetRecordNo());
    FTreeCursorsStale = false;
    return FFilterMgr->Active() ? FFilterMgr->CheckRecordInFilter(address) : true;
}

bool TOrqDataSet::SetToRecordBuffer(const uint8_t* Buf, bool CheckBuffer, bool Reposition) {
    CheckInternalActive();
    if (!Buf) return false;
    const uint32_t address = TrailerAddress(Buf);
    if (address == 0 && !Reposition) {
        DataSetInternalFirst();
        return false;
    }
    return SetToRecord(address, Buf, CheckBuffer, Reposition);
}

bool TOrqDataSet::DataSetSetToBookmark(const uint8_t* Bookmark) {
    CheckInternalActive();
    if (!Bookmark) return false;
    try {
        return SetToRecord(Load32(Bookmark), nullptr, false, true);
    } catch (const Exception&) {
        return false;
    }
}

bool TOrqDataSet::DataSetSetToFlags(uint32_t Address, uint32_t ModFlag) {
    const bool found = SetToRecord(Address, nullptr, false, true) && DatasetGetRecAddr() == Address &&
                       DataSetGetRecordModFlag() == ModFlag;
    if (!found) OrqDatabaseError(8708, "TOrqDataSet.DataSetSetToFlags", "", this);
    if (TRecordBuffer active = ActiveBuffer()) std::memcpy(active, FRecBuf.data(), size_t(FRecBufSize));
    return true;
}

void TOrqDataSet::DataSetSetToUnorderedRecord(uint32_t Address) {
    CheckInternalActive();
    TReadLockScope lock(*this);
    ReadRecordAt(Address, FRecBuf.data(), true);
    SetTrailer(FRecBuf.data(), Address, 0);
    FBufferState = 1;
    // A statement updating by address under its write lock changes this record next: the
    // stored bytes are kept, as nothing else can change them before, instead of read again.
    FScratchHoldsAddress = 0;
    if (FUpdatingByAddress && FWriteLocked) {
        std::memcpy(FScratchBuf.data(), FRecBuf.data(), size_t(FRecordSize));
        FScratchHoldsAddress = Address;
    }
}

void TOrqDataSet::ReadRecordBuffer(uint32_t Address, uint8_t* Buf) {
    CheckInternalActive();
    ReadRecordAt(Address, Buf ? Buf : FRecBuf.data(), false);
}

void TOrqDataSet::GetRecordBuffer(uint8_t* Dest) const { std::memcpy(Dest, FRecBuf.data(), size_t(FRecBufSize)); }

void TOrqDataSet::SetRecordBuffer(const uint8_t* Src, int Size) {
    CheckInternalActive();
    std::memcpy(FRecBuf.data(), Src, size_t(std::min(Size, FRecBufSize)));
    FBufferState = 2;
}

// ---------------------------------------------------------------------------------------------
// Record numbers, counts and bookmarks

int TOrqDataSet::InternalGetRecordNoFromBuf(const uint8_t* Buf) const { return TrailerRecNo(Buf); }

int TOrqDataSet::DataSetGetRecordNoFromBuf(const uint8_t* Buf) {
    CheckInternalActive();
    int recNo = TrailerRecNo(Buf);
    if (recNo >= 1 && FRangeOn) {
        const int base = FFilterMgr->Active() ? FFilterMgr->GetBaseRecNo() : GetRangeEndRecNo(rmRangeStart);
        if (base >= 1) recNo = recNo - base + 1;
    }
    return recNo;
}

int TOrqDataSet::DataSetGetRecordNo() { return DataSetGetRecordNoFromBuf(RecordBuffer()); }

int64_t TOrqDataSet::DataSetSetRecordNo(int RecNo) {
    CheckInternalActive();
    if (RecNo < 1) return -1;
    TReadLockScope lock(*this);
    int64_t absolute = RecNo;
    int64_t upper;
    if (FRangeOn) {
        const int base = FFilterMgr->Active() ? FFilterMgr->GetBaseRecNo() : GetRangeEndRecNo(rmRangeStart);
        upper = GetRangeEndRecNo(rmRangeEnd);
        if (base > 0) absolute = int64_t(base) + RecNo - 1;
    } else {
        // A bare cursor has no framework record count: the index's count serves.
        const int count = RecordCount();
        upper = count >= 0 ? count : GetTotalRecordCount();
    }
    if (absolute < 1 || absolute > upper) return -1;
    const uint32_t address = CurrentIndex("TOrqDataSet.DataSetSetRecordNo").SetRecordNo(int(absolute));
    if (address == 0) return -1;
    SetToRecord(address, nullptr, false, true);
    return address;
}

int TOrqDataSet::InternalGetRecordSize() const {
    CheckInternalActive();
    return FRecBufSize;
}

int TOrqDataSet::GetTotalRecordCount() {
    if (!FInternalActive) return 0;
    if (FReadAheadBuffer->RecordCountValid()) return FReadAheadBuffer->LastRecordCount();
    TReadLockScope lock(*this);
    const int count = CurrentIndex("TOrqDataSet.GetTotalRecordCount").GetRecordCount(true);
    FReadAheadBuffer->SetLastRecordCount(count);
    FReadAheadBuffer->SetRecordCountValid(true);
    return count;
}

int TOrqDataSet::GetCurrentRecordCount() {
    if (!FInternalActive) return 0;
    if (FFilterMgr->Active()) return FFilterMgr->GetFilterRecordCount();
    if (!FRangeOn) return GetTotalRecordCount();
    if (!FRangeValid) return 0;
    TReadLockScope lock(*this);
    const int start = GetRangeEndRecNo(rmRangeStart);
    const int end = GetRangeEndRecNo(rmRangeEnd);
    const int count = start < 1 || end < 1 ? 0 : std::max(0, end - start + 1);
    if (count > 0 && RecNo() == 0)
        if (TDBLogger* logger = GDBLogger())
            logger->LogItem("TOrqDataSet.GetCurrentRecordCount",
                            "Invalid recno/count. Resetting to range start " + FTableName);
    return count;
}

void TOrqDataSet::GetBookMarkFromBuf(const uint8_t* Buf, uint8_t* Bookmark) const {
    Store32(Bookmark, TrailerAddress(Buf));
    Store32(Bookmark + 4, Load32(Buf + C_RECLOGICALNOOFFSET));
}

void TOrqDataSet::SetBookMarkToBuf(uint8_t* Buf, const uint8_t* Bookmark) const {
    Store32(Buf + FRecordSize + C_TRAILERADDROFFSET, Load32(Bookmark));
    Store32(Buf + C_RECLOGICALNOOFFSET, Load32(Bookmark + 4));
}

bool TOrqDataSet::CheckBookMarkValid(const uint8_t* Bookmark) {
    if (!FInternalActive || !Bookmark) return false;
    const uint32_t address = Load32(Bookmark);
    if (address == 0) return false;
    try {
        TReadLockScope lock(*this);
        std::vector<uint8_t> scratch(size_t(FRecBufSize), 0);
        ReadRecordAt(address, scratch.data(), false);
        // A freed block, or one reused by another record, holds another logical number (and a
        // freed one no valid status): the bookmark is stale.
        return InternalCheckRecordValid(scratch.data()) &&
               Load32(scratch.data() + C_RECLOGICALNOOFFSET) == Load32(Bookmark + 4);
    } catch (const Exception&) {
        return false;
    }
}

uint32_t TOrqDataSet::DatasetGetRecAddr() const { return FRecBuf.empty() ? 0 : TrailerAddress(FRecBuf.data()); }

uint32_t TOrqDataSet::DataSetGetRecordModFlag() const {
    return FRecBuf.empty() ? 0 : Load32(FRecBuf.data() + C_RECMODCOUNTOFFSET);
}

bool TOrqDataSet::CheckBufferWritten(const uint8_t* Buf) const { return TrailerRecNo(Buf) >= 1; }

// ---------------------------------------------------------------------------------------------
// Refresh

uint32_t TOrqDataSet::RefreshDataSet(TIndexSearchType SearchType, uint8_t* Buf) {
    CheckInternalActive();
    TIndexItem& current = CurrentIndex("TOrqDataSet.RefreshDataSet");
    FTreeCursorsStale = true;
    current.CreateKeyBuffer(FRecordMgr->InternalBuffer(), nullptr);
    if (!SearchIndex(current, SearchType, nullptr)) return 0;
    const uint32_t address = current.GetRecordAddress();
    CheckState(address != 0, "Address of 0 return from successful search");
    ReadRecordAt(address, Buf, Buf == FRecBuf.data());
    SetTrailer(Buf, address, current.GetRecordNo());
    FTreeCursorsStale = Buf != FRecBuf.data();
    if (SearchType == stLEG) {
        FRangeCached[0] = FRangeCached[1] = false;
        ValidateRecBufPostDataChange();
    }
    return address;
}

void TOrqDataSet::RefreshDataSetIndex(uint32_t Address, bool Positioned) {
    CheckInternalActive();
    TIndexItem& current = CurrentIndex("TOrqDataSet.RefreshDataSetIndex");
    FTreeCursorsStale = true;
    if (!Positioned) {
        current.CreateKeyBuffer(FRecBuf.data(), nullptr);
        if (current.FullIndexSearch(stEQ) != 0) OrqDatabaseError(8708, "TOrqDataSet.RefreshDataSetIndex", "", this);
    }
    if (Address != 0 && Address != current.GetRecordAddress())
        if (TDBLogger* logger = GDBLogger())
            logger->LogItem("TOrqDataSet.RefreshDataSetIndex", "RefreshDataSetIndex failed " + FTableName);
}

bool TOrqDataSet::DataSetRefresh(uint8_t* Buf, bool Exact) {
    CheckInternalActive();
    TReadLockScope lock(*this);
    InvalidateReadAhead(false);
    return RefreshDataSet(Exact ? stEQ : stLEG, Buf) != 0;
}

// ---------------------------------------------------------------------------------------------
// Read-ahead

void TOrqDataSet::ClearReadAheadMode() {
    FReadAheadCount = 0;
    FReadAheadMode = raReadAheadInactive;
}

int TOrqDataSet::NextReadAheadBatch(bool Forward) {
    const TReadAheadBuffer& buffer = *FReadAheadBuffer;
    const TReadAheadBufferItem* edge = buffer.Count() < 2 ? nullptr : Forward ? buffer.Last() : buffer.GetItems(0);
    if (!edge || edge->RecAddr() != TrailerAddress(FRecBuf.data())) return FReadAheadBufferSize;
    int most = ReadAheadBatchLimit();
    // Inside a range a fill lists its entries up to the leaf where the range ends, but reserves
    // pooled items for all it may list: past C_MAXRANGEBATCH records those would mostly stay
    // unused.
    if (FRangeOn) most = std::min(most, std::max(C_MAXRANGEBATCH, FReadAheadBufferSize));
    // A fill of a walk past the page cache costs a pass over the pages its records lie on,
    // whatever its size: such walks grow eight times a fill instead of two, and once a fill
    // has outgrown C_MAXREADAHEADBATCH (a walk that goes on) to the largest fill at once.
    const bool pastCache = most > C_MAXREADAHEADBATCH && FReadAheadBatch > FReadAheadBufferSize;
    // (Not inside a range: its fills stay at C_MAXRANGEBATCH.)
    if (pastCache && !FRangeOn && FReadAheadBatch > C_MAXREADAHEADBATCH) return std::max(most, FReadAheadBufferSize);
    const int64_t grown = int64_t(std::max(FReadAheadBatch, FReadAheadBufferSize)) * (pastCache ? 8 : 2);
    return std::max(int(std::min<int64_t>(grown, most)), FReadAheadBufferSize);
}

int TOrqDataSet::ReadAheadBatchLimit() {
    const int small = std::min(C_MAXREADAHEADBATCH, C_READAHEADBATCHBYTES / std::max(FRecBufSize, 1));
    const TBaseIOInterface* records = FRecordMgr->IOInterface();
    TDiskMgr* disk = records && records->IOMode() != iomMemory ? records->DiskMgr() : nullptr;
    if (!disk || !disk->IsOpen() || !FReadAheadBuffer->RecordCountValid()) return small;
    const int64_t tableBytes = int64_t(FReadAheadBuffer->LastRecordCount()) * FRecordMgr->RecordSize();
    const int64_t cacheBytes = int64_t(disk->File().PageCache().PageCount()) * disk->PageSize();
    if (tableBytes * 2 <= cacheBytes) return small;
    // Records that lie in the index's order (four or more a page on average in the last fill)
    // are read a page once whatever the fill's size: larger fills would only cost fresh memory.
    if (FReadAheadListed >= 16 && FReadAheadPageChanges * 4 <= FReadAheadListed) return small;
    // Items of half the table's record bytes at most: the first touch of a fresh page costs more
    // than a pass over a small table's record pages.
    // An item: its record and key copies, its place in the pool and the fill's lists.
    const int item = FRecordSize + (FCurrentIndex ? FCurrentIndex->MaximumKeySize() : 0) + 48;
    const int64_t bytes = std::min<int64_t>(C_WALKBATCHBYTES, tableBytes / 2);
    return std::max(small, std::min<int>(C_MAXWALKBATCH, int(bytes / std::max(item, 1))));
}

int32_t TOrqDataSet::RangeHeldPages() {
    const TBaseIOInterface* records = FRecordMgr->IOInterface();
    TDiskMgr* disk = records && records->IOMode() != iomMemory ? records->DiskMgr() : nullptr;
    if (!FRangeOn || !disk || !disk->IsOpen() || !FReadAheadBuffer->RecordCountValid()) return 0;
    const int64_t pageSize = disk->PageSize();
    const int64_t pages =
        (int64_t(FReadAheadBuffer->LastRecordCount()) * FRecordMgr->RecordSize() + pageSize - 1) / pageSize;
    // A share more for the index pages the ranges' searches keep in the cache beside them.
    const int64_t held = pages + pages / 8;
    const int32_t capacity = disk->File().PageCache().PageCount();
    if (pages * 2 <= capacity || held > capacity) return 0;
    return int32_t(held);
}

void TOrqDataSet::FillReadAheadBuffer(int Count, TReadAheadDirection Direction, bool AtRangeStart) {
    if (!FUseReadAheadBuffer || Direction == rdNone || Count < 2) return;
    CheckState(FCurrentIndex != nullptr, "Current Index item is not assigned");
    FReadAheadRangeEnd = FReadAheadRangeStart = 0;
    if (Direction == rdForwards && FillFromSpread(Count)) return;
    TReadAheadBuffer& buffer = *FReadAheadBuffer;
    buffer.Invalidate();
    FReadAheadOfFilter = false;
    if (FRangeOn) {
        if (!FRangeValid) return;
        // The step reached an entry outside the range (its end): nothing of the range to read.
        // A forward listing starts at that entry and KeepRangeItems checks it among the entries
        // listed, whose keys the listing decoded anyway (the current entry's key is decoded
        // again otherwise, which costs more than the comparison).
        if (Direction != rdForwards) {
            const uint8_t* key = FCurrentIndex->GetCurrentKeyBuf();
            if (!CheckKeyBufInRange(key, rmRangeStart) || !CheckKeyBufInRange(key, rmRangeEnd)) return;
        }
    }
    // Inside a range the listing stops at the leaf where the range ends. The first fill of a
    // walk in the range lists as many entries as the largest usual fill: when the rest of the
    // range lies among them, it takes it all (a range is mostly read to its end, and each fill
    // costs a lock and a search); else it keeps to its size and the fills grow as they would.
    std::function<bool(const uint8_t*)> pastEnd;
    int listed = Count;
    // The buffer's count when the listing found its last entry past the range's end (-1: not
    // so): KeepRangeItems does not compare that entry again.
    int pastAt = -1;
    // What the check below needs, captured by one reference: the function holds it in place,
    // with no allocation per fill.
    struct TPastEnd {
        TOrqDataSet& Cursor;
        TReadAheadBuffer& Buffer;
        int& At;
    } past{*this, buffer, pastAt};
    if (FRangeOn && Direction == rdForwards) {
        pastEnd = [&past](const uint8_t* KeyBuf) {
            const bool beyond = !past.Cursor.CheckKeyBufInRange(KeyBuf, rmRangeEnd);
            if (beyond && past.Buffer.Count() > 0 && past.Buffer.Last()->KeyBuf() == KeyBuf)
                past.At = past.Buffer.Count();
            return beyond;
        };
        if (Count <= FReadAheadBufferSize) listed = std::max(Count, C_MAXREADAHEADBATCH);
    }
    buffer.Reserve(listed);
    const int got = FCurrentIndex->ListReadAheadRecords(Direction, listed, buffer, pastEnd);
    buffer.SetValidTimeStamp(GetMSTimeMarker());
    if (FRangeOn) {
        KeepRangeItems(buffer, AtRangeStart && Direction == rdForwards, pastAt == got && got > 0);
        // A forward listing from a record in the range that stopped short (the range's end or
        // the index's reached) or dropped entries past the range's end holds the range's rest.
        if (Direction == rdForwards && buffer.Count() > 0 && (got < listed || buffer.Count() < got))
            FReadAheadRangeEnd = buffer.Last()->RecAddr();
        // The range goes on past what was listed: the fill keeps to its size.
        if (buffer.Count() == got && got == listed && buffer.Count() > Count)
            buffer.DeleteItems(Count, buffer.Count() - Count);
    }
    // The record the listing starts from was read into the record buffer under this lock.
    const bool first = buffer.Count() > 0 && FBufferState == 1 &&
                       buffer.GetItems(0)->RecAddr() == TrailerAddress(FRecBuf.data());
    if (first) {
        std::memcpy(buffer.GetItems(0)->RecBuf(), FRecBuf.data(), size_t(FRecordSize));
        FReadAheadKept.assign(size_t(buffer.Count()), 0);
        FReadAheadKept[0] = 1;
    }
    ReadReadAheadRecords(first);
}

void TOrqDataSet::KeepRangeItems(TReadAheadBuffer& Buffer, bool HeadInRange, bool LastPastEnd) {
    // The items lie in the index's order, so those inside the range are one run of them: its
    // two ends are found by halving (a key comparison costs hundreds of instructions, and a
    // listing ends up to a leaf beyond the range), and the items before and after it go. What
    // the caller knows is not compared again: the head at or after the range's start (a listing
    // from the entry a search for the start found), the last item past its end (the listing's
    // own check).
    const int count = Buffer.Count();
    if (count == 0) return;
    auto afterStart = [&](int I) { return CheckKeyBufInRange(Buffer.GetItems(I)->KeyBuf(), rmRangeStart); };
    auto beforeEnd = [&](int I) { return CheckKeyBufInRange(Buffer.GetItems(I)->KeyBuf(), rmRangeEnd); };
    // The first item at or after the range's start, and the first one past its end.
    const int searched = LastPastEnd ? count - 1 : count;
    auto firstWhere = [searched](int Low, auto&& Holds) {
        int high = searched;
        while (Low < high) {
            const int middle = Low + (high - Low) / 2;
            if (Holds(middle))
                high = middle;
            else
                Low = middle + 1;
        }
        return Low;
    };
    const int first = HeadInRange || afterStart(0) ? 0 : firstWhere(1, afterStart);
    int end = count;
    if (first >= searched)
        end = std::max(first, searched);
    else if (LastPastEnd || !beforeEnd(count - 1))
        end = firstWhere(first, [&](int I) { return !beforeEnd(I); });
    Buffer.DeleteItems(end, count - end);
    Buffer.DeleteItems(0, first);
}

void TOrqDataSet::ReadReadAheadRecords(bool SkipKept) {
    TReadAheadBuffer& buffer = *FReadAheadBuffer;
    FReadAheadLocked = FTableLocked;
    FReadAheadChanges = StorageChangeCount();
    FReadAheadMoment = {};
    auto kept = [&](int I) { return SkipKept && size_t(I) < FReadAheadKept.size() && FReadAheadKept[size_t(I)] != 0; };
    const TBaseIOInterface* records = FRecordMgr->IOInterface();
    if (!records || records->IOMode() == iomMemory) {
        // Read under the lock that read the header: its stamp stays while nothing changes.
        const TTableHeader* header = FTableDef->TableHeader();
        FReadAheadStamp = header != nullptr && FTableLocked ? header->Stamp() : 0;
        for (int i = 0; i < buffer.Count(); ++i) {
            TReadAheadBufferItem* item = buffer.GetItems(i);
            if (!kept(i)) ReadRecordAt(item->RecAddr(), item->RecBuf(), false);
        }
        return;
    }
    if (FTableLocked && records->DiskMgr())
        FReadAheadMoment = records->DiskMgr()->HeldReadMoment(uint16_t(FTableDef->TableID()));
    FReadAheadAddresses.clear();
    FReadAheadTargets.clear();
    for (int i = 0; i < buffer.Count(); ++i) {
        TReadAheadBufferItem* item = buffer.GetItems(i);
        if (kept(i)) continue;
        FReadAheadAddresses.push_back(item->RecAddr());
        FReadAheadTargets.push_back(item->RecBuf());
    }
    FRecordMgr->ReadRecords(FReadAheadAddresses.data(), FReadAheadTargets.data(), FReadAheadAddresses.size(),
                            RangeHeldPages());
    // How scattered the records lie: how often the next one in the index's order is on another
    // page (ReadAheadBatchLimit sizes the next fills by it).
    const TDiskMgr* disk = records->DiskMgr();
    const uint32_t pageSize = disk && disk->IsOpen() ? disk->PageSize() : 0;
    FReadAheadListed = int(FReadAheadAddresses.size());
    FReadAheadPageChanges = 0;
    if (pageSize != 0)
        for (size_t i = 1; i < FReadAheadAddresses.size(); ++i)
            FReadAheadPageChanges += FReadAheadAddresses[i] / pageSize != FReadAheadAddresses[i - 1] / pageSize;
}

TContentStamp TOrqDataSet::ContentStamp() const {
    const TTableHeader* header = FTableDef->TableHeader();
    if (header == nullptr || header->Forgotten()) return {0, 0, StorageChangeCount()};
    return {header->GetModifiedFlag(), header->GetGeneration(), StorageChangeCount()};
}

bool TOrqDataSet::SpreadCurrent() const {
    const TContentStamp now = ContentStamp();
    return now.Counter != 0 && now == FSpreadStamp;
}

void TOrqDataSet::DropSpread(bool Refuse) {
    if (FSpread) FSpread->Close();
    FSpreadIndex = nullptr;
    FSpreadKept = false;
    FSpreadRefused = FSpreadRefused || Refuse;
}

bool TOrqDataSet::FillFromSpread(int Count) {
    if (FRangeOn || FFilterMgr->Active() || FCurrentIndex == nullptr) return false;
    const uint8_t* rec = FRecBuf.data();
    const uint32_t address = TrailerAddress(rec);
    const int32_t recNo = TrailerRecNo(rec);
    if (address == 0 || recNo < 1) return false;
    // A spread kept from a walk that went through it serves the next walk of the same index over
    // the same table; a change, or another index, drops it without refusing a new one.
    if (FSpreadKept && (FSpreadIndex != FCurrentIndex || !SpreadCurrent())) DropSpread(false);
    if (FSpreadIndex != nullptr && (FSpreadIndex != FCurrentIndex || !SpreadCurrent())) DropSpread(true);
    // Made at a walk's largest fill (NextReadAheadBatch: a walk past the page cache over records
    // out of the index's order) when at least two more such fills are left: each of them would
    // read the record pages once more, the spread reads them once for all.
    const TBaseIOInterface* records = FRecordMgr->IOInterface();
    const int32_t total = FReadAheadBuffer->RecordCountValid() ? FReadAheadBuffer->LastRecordCount() : 0;
    const bool worth = !FSpreadRefused && Count > C_MAXREADAHEADBATCH && FReadAheadBatch > C_MAXREADAHEADBATCH &&
                       records && records->IOMode() != iomMemory && int64_t(total) - recNo + 1 > 3 * int64_t(Count);
    // Where a kept spread cannot start this walk's fill (it starts elsewhere, or on no bucket), a
    // walk that would make its own makes it.
    if (FSpreadKept && worth) {
        const std::size_t position = std::size_t(recNo - FSpreadFirstRecNo);
        if (recNo < FSpreadFirstRecNo || position % FSpread->BucketRecords() != 0 || position >= FSpread->Count())
            DropSpread(false);
    }
    if (FSpreadIndex == nullptr) {
        if (!worth) return false;
        if (!FSpread) FSpread = std::make_unique<TKeyOrderSpread>();
        // Buckets of about 1 MiB of records, and at most 128 of them (their write buffers).
        const std::size_t left = std::size_t(total - recNo + 1);
        const std::size_t bucket = std::max<std::size_t>(
            std::size_t(C_SPREADBUCKETBYTES) / std::size_t(std::max(FRecordSize, 1)), (left + 127) / 128);
        // The spread lists the index from the current record (its tree's path made valid by a
        // search), and leaves the path anywhere: the index is put back on the record after.
        auto positionOnCurrent = [&] {
            FTreeCursorsStale = true;
            BuildSearchKey(*FCurrentIndex, FRecBuf.data());
            if (FCurrentIndex->FullIndexSearch(stEQ) != 0 || FCurrentIndex->GetRecordAddress() != address)
                OrqDatabaseError(8708, "TOrqDataSet.FillFromSpread", "", this);
        };
        positionOnCurrent();
        const bool built = FSpread->Build(*FCurrentIndex, *FRecordMgr, bucket, [&] {
            positionOnCurrent();
            return true;
        });
        positionOnCurrent();
        if (!built) {
            DropSpread(true);
            return false;
        }
        FSpreadIndex = FCurrentIndex;
        FSpreadFirstRecNo = recNo;
        FSpreadStamp = ContentStamp();
    }
    // Served only from the start of a bucket: a walk's fills follow one another bucket by bucket.
    const std::size_t position = std::size_t(recNo - FSpreadFirstRecNo);
    const std::size_t size = FSpread->BucketRecords();
    if (recNo < FSpreadFirstRecNo || position % size != 0 || position >= FSpread->Count()) return false;
    const std::size_t bucket = position / size;
    const int n = int(FSpread->BucketSize(bucket));
    TReadAheadBuffer& buffer = *FReadAheadBuffer;
    buffer.Invalidate();
    buffer.Reserve(n);
    for (int i = 0; i < n; ++i) buffer.Add();
    int placed = 0;
    const bool read = FSpread->ReadBucket(bucket, [&](uint32_t Position, uint32_t Address, const uint8_t* Record) {
        const std::size_t i = Position - position;
        if (Position < position || i >= std::size_t(n)) return;
        TReadAheadBufferItem* item = buffer.GetItems(int(i));
        if (item->RecAddr() == 0) ++placed;
        item->SetRecAddr(Address);
        item->SetRecNo(recNo + int32_t(i));
        std::memcpy(item->RecBuf(), Record, size_t(FRecordSize));
    });
    if (!read || placed != n || buffer.GetItems(0)->RecAddr() != address) {
        buffer.Invalidate();
        DropSpread(true);
        return false;
    }
    FReadAheadOfFilter = false;
    FReadAheadLocked = FTableLocked;
    FReadAheadChanges = StorageChangeCount();
    FReadAheadMoment = {};
    FReadAheadListed = FReadAheadPageChanges = n;
    buffer.SetValidTimeStamp(GetMSTimeMarker());
    // The next step searches the index from the last record served.
    FTreeCursorsStale = true;
    // Past its last bucket the spread is kept for the next walk (SpreadCurrent decides then).
    FSpreadKept = bucket + 1 == FSpread->BucketCount();
    return true;
}

bool TOrqDataSet::ReadAheadCurrent() const {
    const TBaseIOInterface* records = FRecordMgr->IOInterface();
    if (records == nullptr || records->IOMode() == iomMemory) {
        // A table in memory is read ahead while its header block is under the stamp of the
        // fill: every change of the table by any cursor writes the header anew.
        const TTableHeader* header = FTableDef->TableHeader();
        return FReadAheadStamp != 0 && header != nullptr && header->Stamp() == FReadAheadStamp &&
               header->StoredUnderStamp();
    }
    return !FReadAheadLocked || FReadAheadChanges == StorageChangeCount();
}

uint64_t TOrqDataSet::StorageChangeCount() const {
    const TBaseIOInterface* records = FRecordMgr->IOInterface();
    const TDiskMgr* disk = records && records->IOMode() != iomMemory ? records->DiskMgr() : nullptr;
    // One more than the count, so that a table on disk never answers 0.
    return disk ? disk->ChangeCount() + 1 : 0;
}

void TOrqDataSet::FillFilterReadAhead(uint32_t Address, bool Forward, int Count) {
    TReadAheadBuffer& buffer = *FReadAheadBuffer;
    buffer.Invalidate();
    FReadAheadOfFilter = true;
    FReadAheadRangeEnd = FReadAheadRangeStart = 0;
    // In the buffer's order (the filter's): the current record first going forwards, last going
    // backwards.
    std::vector<uint32_t> addresses;
    std::vector<int> numbers;
    FFilterMgr->ListFrom(Address, Forward ? 1 : -1, Count, addresses, numbers);
    if (addresses.size() < 2) return;
    if (!Forward) {
        std::reverse(addresses.begin(), addresses.end());
        std::reverse(numbers.begin(), numbers.end());
    }
    // The records the filter's evaluating walk kept, while they are current, are taken as they
    // are: only the others are read.
    TOrqExprDBDataProvider* kept = FFilterMgr->KeptMatches();
    FReadAheadKept.assign(addresses.size(), 0);
    for (size_t i = 0; i < addresses.size(); ++i) {
        TReadAheadBufferItem* item = buffer.Add();
        item->SetRecAddr(addresses[i]);
        item->SetRecNo(numbers[i]);
        if (const uint8_t* record = kept ? kept->KeptMatch(addresses[i]) : nullptr) {
            std::memcpy(item->RecBuf(), record, size_t(FRecordSize));
            FReadAheadKept[i] = 1;
        }
    }
    ReadReadAheadRecords(kept != nullptr);
    buffer.SetValidTimeStamp(GetMSTimeMarker());
}

bool TOrqDataSet::ServeFilterStep(int Offset) {
    // The filter's list may have been built again since the fill (a new expression, a reset):
    // the step is served only when the record read ahead is still the list's next one, and it
    // takes its number from the list as it is now.
    const uint32_t current = DatasetGetRecAddr();
    const uint32_t next = FFilterMgr->CheckRecordInFilter(current) ? FFilterMgr->MoveBy(current, Offset) : 0;
    if (next == 0) return false;
    const TReadAheadBuffer& buffer = *FReadAheadBuffer;
    const TReadAheadBufferItem* item =
        Offset > 0 ? buffer.GetNextBufferItem(current) : buffer.GetPriorBufferItem(current);
    if (!item || item->RecAddr() != next || !GetFromReadAheadBuffer(Offset > 0 ? rdForwards : rdBackwards))
        return false;
    SetTrailer(FRecBuf.data(), next, FFilterMgr->GetRecNo(next));
    return true;
}

bool TOrqDataSet::GetFromReadAheadBuffer(TReadAheadDirection Direction) {
    TReadAheadBuffer& buffer = *FReadAheadBuffer;
    // Records of the filter serve moves through the filter only, and those of the index the
    // others.
    if (FReadAheadOfFilter != FFilterMgr->Active()) return false;
    if (buffer.Count() == 0 || !buffer.IsValid(GetMSTimeMarker())) return false;
    if (!ReadAheadCurrent()) {
        buffer.Invalidate();
        return false;
    }
    const uint32_t address = TrailerAddress(FRecBuf.data());
    const TReadAheadBufferItem* item = Direction == rdCenter      ? buffer.GetBufferItem(address)
                                       : Direction == rdBackwards ? buffer.GetPriorBufferItem(address)
                                                                  : buffer.GetNextBufferItem(address);
    if (!item) return false;
    std::memcpy(FRecBuf.data(), item->RecBuf(), size_t(FRecordSize));
    SetTrailer(FRecBuf.data(), item->RecAddr(), item->RecNo());
    // The record reached is now the one an update starts from.
    FRecordMgr->KeepCopy(FRecBuf.data());
    FBufferState = 1;
    return true;
}

namespace {

// Runs Fetch, one of the framework's fetches, inside read-ahead mode.
template <class TFetch>
auto InReadAheadMode(TOrqDataSet& Cursor, const TFetch& Fetch) {
    Cursor.SetReadAheadMode(raReadAheadUninitialized);
    try {
        const auto result = Fetch();
        Cursor.ReleaseReadAheadMode();
        return result;
    } catch (...) {
        Cursor.ReleaseReadAheadMode();
        throw;
    }
}

}  // namespace

bool TOrqDataSet::GetNextRecord() {
    return InReadAheadMode(*this, [this] { return TDataSet::GetNextRecord(); });
}

bool TOrqDataSet::GetPriorRecord() {
    return InReadAheadMode(*this, [this] { return TDataSet::GetPriorRecord(); });
}

int TOrqDataSet::GetNextRecords() {
    if (WindowFull()) return 0;
    return InReadAheadMode(*this, [this] { return TDataSet::GetNextRecords(); });
}

int TOrqDataSet::GetPriorRecords() {
    if (WindowFull()) return 0;
    return InReadAheadMode(*this, [this] { return TDataSet::GetPriorRecords(); });
}

bool TOrqDataSet::WindowFull() {
    // A window already full fetches nothing (a cursor without controls has a window of one
    // record after every search): the read-ahead mode ends as the fetch's own mode would end it.
    if (BufferedRecordCount() < BufferCount()) return false;
    if (FReadAheadCount == 0) FReadAheadMode = raReadAheadInactive;
    return true;
}

void TOrqDataSet::Resync(TResyncMode Mode) {
    FUseReadAheadBuffer = true;
    FReadAheadBufferSize = BufferCount();
    SetReadAheadMode(raReadAheadUninitialized);
    try {
        TReadLockScope lock(*this);
        TDataSet::Resync(Mode);
        lock.Release();
    } catch (...) {
        ClearReadAheadMode();
        throw;
    }
    ClearReadAheadMode();
}

bool TOrqDataSet::IsSequenced() { return !FFilterMgr->Active(); }

// ---------------------------------------------------------------------------------------------
// Moving through a filter

bool TOrqDataSet::InternalMoveToFilterRecord(TSeekPosition Position, int Offset) {
    CheckInternalActive();
    // A step of a walk outside a lock: served from the records read ahead when it can be, and
    // otherwise it reads the following passing records ahead under the lock it takes, as a step
    // through the index does.
    const bool step = Position == spFromCurrent && (Offset == 1 || Offset == -1);
    const bool lockWanted = !(FDataBase && FDataBase->QueryActive());
    const bool readAhead = step && lockWanted && !FTableLocked && FUseReadAheadBuffer && FReadAheadBufferSize >= 2;
    if (readAhead && ServeFilterStep(Offset)) return true;
    int batch = readAhead ? NextReadAheadBatch(Offset > 0) : 0;
    TReadLockScope lock(*this, lockWanted);
    uint32_t address =
        Position == spFromCurrent ? DatasetGetRecAddr() : FFilterMgr->MoveToEnd(Position == spFromStart);
    if (!FFilterMgr->CheckRecordInFilter(address))
        address = FFilterMgr->FindFilterRecord(address, Offset < 0 ? stLE : stGE);
    else if (Offset != 0)
        address = FFilterMgr->MoveBy(address, Offset);
    if (address == 0) return false;
    // A record the filter's evaluating walk kept, while it is current, is taken as it is (a
    // query's fill through the filter reads no page again).
    TOrqExprDBDataProvider* matches = FFilterMgr->KeptMatches();
    if (const uint8_t* kept = matches ? matches->KeptMatch(address) : nullptr) {
        std::memcpy(FRecBuf.data(), kept, size_t(FRecordSize));
        FRecordMgr->KeepCopy(FRecBuf.data());
    } else {
        ReadRecordAt(address, FRecBuf.data(), true);
    }
    SetTrailer(FRecBuf.data(), address, FFilterMgr->GetRecNo(address));
    FBufferState = 1;
    if (readAhead) {
        // When the evaluating walk kept every match, a fill reads no page: a large one would
        // only cost fresh memory.
        if (matches && matches->KeptAll()) batch = std::min(batch, C_MAXREADAHEADBATCH);
        FReadAheadBatch = batch;
        FillFilterReadAhead(address, Offset > 0, batch);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Locating

void TOrqDataSet::BuildLocateSearchFields(TIndexItem& Index, std::vector<std::string>& FieldNames,
                                          bool CaseInsensitive, bool Partial, TSearchFields& SearchFields) {
    const TKeyFields& keys = *Index.KeyFields();
    // Bring every key field named in the list to its key position.
    for (int k = 0; k < keys.Count() && k < int(FieldNames.size()); ++k) {
        const TKeyFieldItem* key = keys.GetIndex(k);
        if (key->PhysicalFieldNo() < 0) continue;
        for (size_t p = 0; p < FieldNames.size(); ++p)
            if (int(p) != k && AnsiCompareText(FieldNames[p], key->FieldName()) == 0) {
                std::swap(FieldNames[p], FieldNames[size_t(k)]);
                break;
            }
    }
    const TInternalFields& layout = FRecordMgr->Fields();
    size_t i = 0;
    // The leading run of names that are key fields at their own key position.
    for (; i < FieldNames.size() && int(i) < keys.Count(); ++i) {
        const TKeyFieldItem* key = keys.GetIndex(int(i));
        if (key->PhysicalFieldNo() < 0 || AnsiCompareText(FieldNames[i], key->FieldName()) != 0) break;
        if (CaseInsensitive && key->DataType() == ftString && !key->CaseInsensitive()) break;
        // A descending index holds the values that begin with a text before the text itself:
        // a search from the text's position would pass them by.
        if (Partial && key->DataType() == ftString && key->Descending()) break;
        const TInternalFieldItem* field = layout.FindField(FieldNames[i]);
        if (!field) OrqDatabaseError(10116, "TOrqDataSet.DoLocate", FieldNames[i], this);
        TSearchFieldItem* item = SearchFields.Add();
        item->Assign(field);
        item->SetInIndex(true);
        item->SetDescending(key->Descending());
    }
    for (; i < FieldNames.size(); ++i) {
        const TInternalFieldItem* field = layout.FindField(FieldNames[i]);
        if (!field) OrqDatabaseError(10116, "TOrqDataSet.DoLocate", FieldNames[i], this);
        TSearchFieldItem* item = SearchFields.Add();
        item->Assign(field);
        item->SetInIndex(false);
    }
}

struct TOrqDataSet::TLocatePlan {
    const TIndexItem* Index = nullptr;
    std::string FieldNames;
    bool CaseInsensitive = false;
    bool Partial = false;
    TSearchFields Fields;
    // Null flags of the key fields the list does not name: a null there searches from the
    // lowest value.
    std::vector<int> UnnamedKeyNullFlags;
    // Null flags of the key fields after the leading run of searched key fields: the index
    // search runs over that run only, every later key field from its lowest value.
    std::vector<int> KeyNullFlagsAfterRun;
    std::vector<uint8_t> Work;  // the search buffer of the index search
};

void TOrqDataSet::TLocatePlanDelete::operator()(TLocatePlan* Plan) const { delete Plan; }

TOrqDataSet::TLocatePlan& TOrqDataSet::LocatePlan(TIndexItem& Index, const std::string& FieldNames,
                                                   bool CaseInsensitive, bool Partial) {
    if (FLocatePlan && FLocatePlan->Index == &Index && FLocatePlan->CaseInsensitive == CaseInsensitive &&
        FLocatePlan->Partial == Partial && FLocatePlan->FieldNames == FieldNames)
        return *FLocatePlan;
    FLocatePlan.reset();
    std::unique_ptr<TLocatePlan, TLocatePlanDelete> plan(new TLocatePlan);
    plan->Index = &Index;
    plan->FieldNames = FieldNames;
    plan->CaseInsensitive = CaseInsensitive;
    plan->Partial = Partial;
    TStringList names;
    ConvertFieldNamesToList(FieldNames, &names);
    std::vector<std::string> list;
    for (int i = 0; i < names.Count(); ++i) list.push_back(names.Strings(i));
    const TKeyFields& keys = *Index.KeyFields();
    for (int k = 0; k < keys.Count(); ++k) {
        const TKeyFieldItem& key = *keys.GetIndex(k);
        if (key.PhysicalFieldNo() < 0) continue;
        bool named = false;
        for (size_t i = 0; i < list.size() && !named; ++i) named = AnsiCompareText(list[i], key.FieldName()) == 0;
        if (!named) plan->UnnamedKeyNullFlags.push_back(key.NullFlagOffset());
    }
    BuildLocateSearchFields(Index, list, CaseInsensitive, Partial, plan->Fields);
    int inIndex = 0;
    while (inIndex < plan->Fields.Count() && plan->Fields.GetItems(inIndex)->InIndex()) ++inIndex;
    for (int k = inIndex; k < keys.Count(); ++k) {
        const TKeyFieldItem* key = keys.GetIndex(k);
        if (key->PhysicalFieldNo() >= 0) plan->KeyNullFlagsAfterRun.push_back(key->NullFlagOffset());
    }
    FLocatePlan = std::move(plan);
    return *FLocatePlan;
}

bool TOrqDataSet::DoLocate(const std::string& IndexName, uint8_t* SearchBuf, uint8_t* ResultBuf,
                           const std::string& FieldNames, TLocateOptions Options, bool UseNamedIndex, bool SyncCursor) {
    CheckInternalActive();
    TIndexItem& index =
        UseNamedIndex ? RequireIndex(IndexName, "TOrqDataSet.DoLocate") : CurrentIndex("TOrqDataSet.DoLocate");
    const bool caseInsensitive = Options.Contains(loCaseInsensitive);
    TLocatePlan& plan = LocatePlan(index, FieldNames, caseInsensitive, Options.Contains(loPartialKey));
    // A null key field the list does not name searches from its lowest value.
    for (const int flag : plan.UnnamedKeyNullFlags)
        if (SearchBuf[flag] == C_FIELDISNULL) SearchBuf[flag] = C_FIELDLOWEST;
    Store32(SearchBuf + FRecordSize + C_TRAILERMARKEROFFSET, C_FIELDLOWEST);

    std::vector<uint8_t>& work = plan.Work;
    work.assign(SearchBuf, SearchBuf + FRecBufSize);
    TReadLockScope lock(*this);
    TSearchFields& fields = plan.Fields;
    for (const int flag : plan.KeyNullFlagsAfterRun) work[size_t(flag)] = C_FIELDLOWEST;
    Store32(work.data() + FRecordSize + C_TRAILERMARKEROFFSET, C_FIELDLOWEST);

    if (InternalSearchOnly(work.data(), stGE, index.IndexName(), nullptr) != 0) return false;
    if (FRangeOn) {
        if (!FRangeValid) return false;
        if (&index == FCurrentIndex && !CheckKeyBufInRange(index.GetCurrentKeyBuf(), rmRangeStart) &&
            !MoveToRangeEnd(rmRangeStart))
            return false;
    }
    const bool found = InternalSequentialSearch(SearchBuf, ResultBuf, fields, index, caseInsensitive,
                                                Options.Contains(loPartialKey)) == 0;
    if (!found || !SyncCursor) return found;
    // The searched index's tree cursor stands on the record found: it becomes the cursor's
    // record from there, as a search of its key would make it, without that search (nor a
    // second read of the record).
    return RestrictFound(TakeFoundEntry(index, 0, ResultBuf), stEQ);
}

int TOrqDataSet::InternalSequentialSearch(const uint8_t* SearchBuf, uint8_t* ResultBuf, TSearchFields& SearchFields,
                                          TIndexItem& Index, bool CaseInsensitive, bool Partial) {
    if (FRangeOn && !FRangeValid) return -1;
    FTreeCursorsStale = true;
    std::vector<uint8_t> scratch(size_t(FRecBufSize), 0);
    uint32_t address = Index.GetRecordAddress();
    ReadRecordAt(address, scratch.data(), false);
    int diff = -1;
    // A match the cursor does not show (outside the range, or filtered out) counts as a record
    // that differs outside the index, so the scan goes on to the next one.
    const auto compare = [&] {
        int result = InternalCompareRecords(SearchBuf, scratch.data(), SearchFields, CaseInsensitive, Partial, diff);
        if (result == 0 && !LocateSees(Index, scratch.data(), address)) {
            result = 1;
            diff = -1;
        }
        return result;
    };
    // A searched key field that sorts before the record's: no later record can match. A
    // case-sensitive search over a string key field goes by the key's own order there when it
    // keeps the case variants of a text together: a case-insensitive key, or the dictionary
    // order, where case decides only between texts otherwise equal (a value that begins with
    // the searched text can follow a case variant of the text's own length). Then only a value
    // that sorts after the searched one when case is ignored ends the scan.
    const auto pastMatches = [&](int result) {
        if (diff < 0 || result >= 0 || !SearchFields.GetItems(diff)->InIndex()) return false;
        const TSearchFieldItem& field = *SearchFields.GetItems(diff);
        const bool variantsTogether = Index.KeyFields()->GetIndex(diff)->CaseInsensitive() || FSortOrder != soASCII;
        if (CaseInsensitive || field.DataType() != ftString || !variantsTogether ||
            SearchBuf[field.NullFlagOffset()] == C_FIELDISNULL || scratch[field.NullFlagOffset()] == C_FIELDISNULL)
            return true;
        const int len1 = std::min<int>(Load16(SearchBuf + field.SizeMarkerOffset()), field.FieldSize());
        const int len2 = std::min<int>(Load16(scratch.data() + field.SizeMarkerOffset()), field.FieldSize());
        const int ignoringCase =
            FStringCompare(reinterpret_cast<const char*>(SearchBuf + field.DataOffset()),
                           reinterpret_cast<const char*>(scratch.data() + field.DataOffset()), len1, len2, true, Partial);
        return (field.Descending() ? -ignoringCase : ignoringCase) < 0;
    };
    int result = compare();
    while (result != 0) {
        if (pastMatches(result)) break;
        if (!Index.NextKey()) break;
        if (&Index == FCurrentIndex && FRangeOn && !CheckKeyBufInRange(Index.GetCurrentKeyBuf(), rmRangeEnd)) break;
        address = Index.GetRecordAddress();
        ReadRecordAt(address, scratch.data(), false);
        result = compare();
    }
    if (result == 0) {
        SetTrailer(scratch.data(), address, 0);
        std::memcpy(ResultBuf, scratch.data(), size_t(FRecBufSize));
    }
    return result;
}

bool TOrqDataSet::LocateSees(TIndexItem& Index, const uint8_t* Rec, uint32_t Address) {
    if (FRangeOn && &Index != FCurrentIndex) {
        if (!FRangeValid) return false;
        std::vector<uint8_t> key(size_t(FCurrentIndex->MaximumKeySize()) + 1, 0);
        FCurrentIndex->CreateTempKeyBuffer(Rec, key.data(), nullptr);
        if (!CheckKeyBufInRange(key.data(), rmRangeStart) || !CheckKeyBufInRange(key.data(), rmRangeEnd)) return false;
    }
    return !FFilterMgr->Active() || FFilterMgr->CheckRecordInFilter(Address);
}

namespace {

template <class T>
int Sign(T A, T B) {
    return (A > B) - (A < B);
}

}  // namespace

int TOrqDataSet::InternalCompareRecords(const uint8_t* Buf1, const uint8_t* Buf2, TSearchFields& Fields,
                                        bool CaseInsensitive, bool Partial, int& DiffIndex) {
    for (int i = 0; i < Fields.Count(); ++i) {
        const TSearchFieldItem& field = *Fields.GetItems(i);
        int flag1 = Buf1[field.NullFlagOffset()];
        int flag2 = Buf2[field.NullFlagOffset()];
        if (flag1 == C_FIELDISNULL) flag1 = 3;
        if (flag2 == C_FIELDISNULL) flag2 = 3;
        int result = flag1 - flag2;
        if (result == 0 && flag1 != 3) {
            const uint8_t* v1 = Buf1 + field.DataOffset();
            const uint8_t* v2 = Buf2 + field.DataOffset();
            switch (field.DataType()) {
                case ftString: {
                    const int len1 = std::min<int>(Load16(Buf1 + field.SizeMarkerOffset()), field.FieldSize());
                    const int len2 = std::min<int>(Load16(Buf2 + field.SizeMarkerOffset()), field.FieldSize());
                    result = FStringCompare(reinterpret_cast<const char*>(v1), reinterpret_cast<const char*>(v2), len1,
                                            len2, CaseInsensitive, Partial);
                    // A partial search matches a value that begins with the searched text; a
                    // shorter value sorts before it.
                    if (result == 0 && Partial && len2 < len1) result = 1;
                    break;
                }
                case ftSmallint: result = Sign(int16_t(Load16(v1)), int16_t(Load16(v2))); break;
                case ftWord: result = Sign(Load16(v1), Load16(v2)); break;
                case ftInteger:
                case ftAutoInc: result = Sign(int32_t(Load32(v1)), int32_t(Load32(v2))); break;
                case ftBoolean: result = int(v1[0]) - int(v2[0]); break;
                case ftFloat:
                case ftCurrency:
                case ftDate:
                case ftTime:
                case ftDateTime: {
                    double d1, d2;
                    std::memcpy(&d1, v1, sizeof d1);
                    std::memcpy(&d2, v2, sizeof d2);
                    result = CompareReals(d1, d2);
                    break;
                }
                default: result = 0; break;
            }
        }
        if (field.Descending()) result = -result;
        if (result != 0) {
            DiffIndex = i;
            return result;
        }
    }
    DiffIndex = -1;
    return 0;
}

}  // namespace ostra
