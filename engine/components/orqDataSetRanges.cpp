// orqDataSetRanges: the cursor's range (the records of the current index between a start key and
// an end key), the cached record numbers of its two ends, the record lists that filters, joins and
// set deletions work on, and the cursor's side of dataset filters.
//
// Each range end has a record buffer (the bound's values; a null flag 2 or 4 leaves a field
// unbounded), a key built from it for the current index, a key-marker list and a cache of the
// address and record number of the record at that end. The range is valid when its start key
// does not sort after its end key; an invalid range is on but admits nothing.
#include <algorithm>
#include <cstring>

#include "engine/components/orqDataSet.h"
#include "engine/components/orqDataSetScopes.h"
#include "engine/storage/orqBTree.h"
#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqCompoundList.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqHash.h"
#include "engine/storage/orqIndexUnit.h"
#include "engine/storage/orqKeyEntry.h"
#include "engine/storage/orqReadAheadBuffer.h"
#include "engine/storage/orqRecordLayout.h"
#include "host/Lists.h"
#include "host/Collation.h"
#include "host/StringList.h"

namespace ostra {

// ---------------------------------------------------------------------------------------------
// Ranges

void TOrqDataSet::InitializeRangeBuffers(TRangeMode Mode) {
    std::vector<uint8_t>& buffer = FRangeRecBuf[Mode];
    if (buffer.empty()) return;
    SetAllNullFlags(buffer.data(), Mode == rmRangeStart ? C_FIELDLOWEST : C_FIELDHIGHEST);
}

uint8_t* TOrqDataSet::GetRangeRecBuf(TRangeMode Mode) const {
    return FRangeRecBuf[Mode].empty() ? nullptr : const_cast<uint8_t*>(FRangeRecBuf[Mode].data());
}

void TOrqDataSet::SetRangeOn(bool Value) {
    CheckInternalActive();
    if (Value) {
        TIndexItem& current = CurrentIndex("TOrqDataSet.SetRangeOn");
        // A detail's range is set again at every move of its master with other values only.
        if (!RenewRangeKeys(current)) {
            for (int mode = rmRangeStart; mode <= rmRangeEnd; ++mode) {
                // The hidden key field is unbounded: lowest at the start, highest at the end.
                BuildKeyMarkerList(*current.KeyFields(), FRangeRecBuf[mode].data(),
                                   mode == rmRangeStart ? C_FIELDLOWEST : C_FIELDHIGHEST, FRangeMarkers[mode]);
                std::fill(FRangeKeyBuf[mode].begin(), FRangeKeyBuf[mode].end(), 0);
                current.CreateTempKeyBuffer(FRangeRecBuf[mode].data(), FRangeKeyBuf[mode].data(),
                                            &FRangeMarkers[mode]);
            }
            NoteRangeLead(current);
            NoteRangeKeyShape(current);
        }
        const TRangeLead& lead = FRangeLead;
        if (lead.Usable[rmRangeStart] && lead.Usable[rmRangeEnd] &&
            (lead.Value[rmRangeStart] != lead.Value[rmRangeEnd] || lead.Tie[rmRangeStart] != lead.Tie[rmRangeEnd]))
            // The leading values decide, or on a tie the markers after them (the start's before
            // the end's: a range over the leading field's values alone).
            FRangeValid = lead.Value[rmRangeStart] != lead.Value[rmRangeEnd]
                              ? lead.Value[rmRangeStart] < lead.Value[rmRangeEnd]
                              : lead.Tie[rmRangeStart] < lead.Tie[rmRangeEnd];
        else
            FRangeValid = current.CompareKeyBuffers(FRangeKeyBuf[rmRangeStart].data(), FRangeKeyBuf[rmRangeEnd].data(),
                                                    &FRangeMarkers[rmRangeStart], &FRangeMarkers[rmRangeEnd]) <= 0;
    } else {
        DataSetClearRange();
    }
    FRangeOn = Value;
    FRangeCached[0] = FRangeCached[1] = false;
    if (FFilterMgr->Active()) FFilterMgr->ResetFilter();
    InvalidateReadAhead(false);
}

namespace {

// True when Key holds its first field's value (its null flag set) and is of a size the tree's
// keys can have: its leading integer may then be compared in place.
bool LeadingValueComparable(const uint8_t* Key, const TBTree& Tree) {
    return (Key[C_KEYHEADERSIZE] & 128u) != 0 && Load16(Key + C_KEYSIZEOFFSET) <= Tree.MaximumKeySize();
}

}  // namespace

void TOrqDataSet::NoteRangeLead(TIndexItem& Index) {
    // The tree's planned comparison (TBTree::CompareKeys) of a range end against an entry looks
    // at the markers of the first field, then (both values present) compares the values; on a
    // tie the next field's markers differ when the end's is a forced one and decide alone.
    FRangeLead = {};
    TBTree& tree = Index.Tree();
    const int offset = tree.LeadingInt32Offset();
    if (offset < 0) return;
    const int fields = tree.ComparedFieldCount(0);
    for (int mode = rmRangeStart; mode <= rmRangeEnd; ++mode) {
        const TKeyMarkerList& markers = FRangeMarkers[mode];
        const uint8_t* key = FRangeKeyBuf[mode].data();
        const int first = markers.empty() ? int(fcDefault) : markers[0];
        const int next = markers.size() > 1 ? markers[1] : int(fcDefault);
        if (first != fcDefault || !LeadingValueComparable(key, tree) || (fields > 1 && next == fcDefault))
            continue;
        FRangeLead.Usable[mode] = true;
        std::memcpy(&FRangeLead.Value[mode], key + offset, sizeof(int32_t));
        FRangeLead.Tie[mode] = fields > 1 ? next - int(fcDefault) : 0;
    }
    FRangeLead.Index = &Index;
    FRangeLead.Offset = offset;
}

void TOrqDataSet::NoteRangeKeyShape(TIndexItem& Index) {
    FRangeKeyShape = {};
    if (!FRangeLead.Usable[rmRangeStart] || !FRangeLead.Usable[rmRangeEnd]) return;
    // The key buffers are built from the tree's key fields (every field's flag read), the
    // markers from the index's (a record field's flag; the hidden field's is the end's own).
    const TKeyFields& built = Index.Tree().KeyFields();
    const TKeyFields& marked = *Index.KeyFields();
    TRangeKeyShape shape;
    auto note = [&shape](int32_t Offset) {
        if (shape.Count < TRangeKeyShape::Room) shape.Offsets[shape.Count] = Offset;
        ++shape.Count;
    };
    for (int i = 0; i < built.Count(); ++i) note(built.GetIndex(i)->NullFlagOffset());
    for (int i = 0; i < marked.Count(); ++i)
        if (marked.GetIndex(i)->PhysicalFieldNo() >= 0) note(marked.GetIndex(i)->NullFlagOffset());
    // The leading value's length is its field's size, not a size marker's.
    if (built.Count() == 0 || shape.Count > TRangeKeyShape::Room || built.GetIndex(0)->SizeMarkerOffset() > 0) return;
    for (int mode = rmRangeStart; mode <= rmRangeEnd; ++mode) {
        const uint8_t* record = FRangeRecBuf[mode].data();
        for (int i = 0; i < built.Count(); ++i)
            if ((record[shape.Offsets[i]] == C_FIELDNOTNULL) != (i == 0)) return;
        for (int k = 0; k < shape.Count; ++k) shape.Flags[mode][k] = record[shape.Offsets[k]];
    }
    shape.Index = &Index;
    shape.Lead = FRangeLead;
    shape.ValueOffset = built.GetIndex(0)->RecBufOffset();
    FRangeKeyShape = shape;
}

bool TOrqDataSet::RenewRangeKeys(TIndexItem& Index) {
    const TRangeKeyShape& shape = FRangeKeyShape;
    if (shape.Index != &Index || Index.Tree().LeadingInt32Offset() != shape.Lead.Offset) return false;
    for (int mode = rmRangeStart; mode <= rmRangeEnd; ++mode) {
        const uint8_t* record = FRangeRecBuf[mode].data();
        for (int k = 0; k < shape.Count; ++k)
            if (record[shape.Offsets[k]] != shape.Flags[mode][k]) return false;
    }
    // The keys built from such buffers differ in the leading value only, written where the key
    // holds it; the markers stay as built.
    FRangeLead = shape.Lead;
    for (int mode = rmRangeStart; mode <= rmRangeEnd; ++mode) {
        std::memcpy(&FRangeLead.Value[mode], FRangeRecBuf[mode].data() + shape.ValueOffset, sizeof(int32_t));
        std::memcpy(FRangeKeyBuf[mode].data() + shape.Lead.Offset, &FRangeLead.Value[mode], sizeof(int32_t));
    }
    return true;
}

void TOrqDataSet::DataSetClearRange() {
    FRangeLead = {};
    FRangeOn = FRangeValid = false;
    InitializeRangeBuffers(rmRangeStart);
    InitializeRangeBuffers(rmRangeEnd);
}

bool TOrqDataSet::CheckKeyBufInRange(const uint8_t* KeyBuf, TRangeMode Mode) {
    // The end's leading integer against the entry's, as the tree's comparison takes them (an
    // entry without that value, or of a size beyond the tree's, goes the general way).
    const TRangeLead& lead = FRangeLead;
    if (lead.Index == FCurrentIndex && lead.Usable[Mode] &&
        LeadingValueComparable(KeyBuf, FCurrentIndex->Tree()) &&
        FCurrentIndex->Tree().LeadingInt32Offset() == lead.Offset) {
        int32_t value;
        std::memcpy(&value, KeyBuf + lead.Offset, sizeof value);
        const int32_t bound = lead.Value[Mode];
        const int result = bound < value ? -1 : (bound > value ? 1 : lead.Tie[Mode]);
        return Mode == rmRangeStart ? result <= 0 : result >= 0;
    }
    const int result =
        FCurrentIndex->CompareKeyBuffers(FRangeKeyBuf[Mode].data(), KeyBuf, &FRangeMarkers[Mode], nullptr);
    return Mode == rmRangeStart ? result <= 0 : result >= 0;
}

bool TOrqDataSet::MoveToRangeEnd(TRangeMode Mode, bool* Filled) {
    CheckInternalActive();
    TIndexItem& current = CurrentIndex("TOrqDataSet.MoveToRangeEnd");
    TReadLockScope lock(*this);
    FTreeCursorsStale = true;
    current.CopyKeyBuffer(FRangeKeyBuf[Mode].data(), &FRangeMarkers[Mode]);
    if (current.FullIndexSearch(Mode == rmRangeStart ? stGE : stLE) != 0) return false;
    const uint32_t address = current.GetRecordAddress();
    if (address == 0) return false;
    // The range's first record of a fill still proved (a First again after the master's scroll
    // positioned the detail) is taken from it.
    const TReadAheadBufferItem* kept = ReadAheadProved() ? FReadAheadBuffer->GetBufferItem(address) : nullptr;
    if (!kept && Filled && RangeReadsAhead()) {
        // The fill reads the first record with those after it, grouped by page: the records of a
        // short range mostly share one page, read once instead of the first record on its own
        // and then its page again.
        FBufferState = 0;
        FillReadAheadBuffer(std::max(FReadAheadBatch, FReadAheadBufferSize), rdForwards,
                            Mode == rmRangeStart);
        *Filled = true;
        if (FReadAheadBuffer->Count() > 0 && FReadAheadBuffer->GetItems(0)->RecAddr() == address)
            kept = FReadAheadBuffer->GetItems(0);
    }
    // A fill whose head is the range's first record lets a First again skip this search.
    if (Mode == rmRangeStart && kept && kept == FReadAheadBuffer->GetItems(0)) FReadAheadRangeStart = address;
    if (kept) {
        std::memcpy(FRecBuf.data(), kept->RecBuf(), size_t(FRecordSize));
        FRecordMgr->KeepCopy(FRecBuf.data());
    } else {
        ReadRecordAt(address, FRecBuf.data(), true);
    }
    // A fill just made from the search's entry numbered its head as the index numbers that entry.
    const bool head = Filled && *Filled && kept && kept == FReadAheadBuffer->GetItems(0);
    const int32_t recNo = head ? kept->RecNo() : current.GetRecordNo();
    SetTrailer(FRecBuf.data(), address, recNo);
    FBufferState = 1;
    FTreeCursorsStale = false;
    SetTrailer(FRangeRecBuf[Mode].data(), address, recNo);
    FRangeCached[Mode] = true;
    return true;
}

int TOrqDataSet::GetRangeEndRecNo(TRangeMode Mode) {
    if (!FRangeOn || !FRangeValid) return 0;
    if (FRangeCached[Mode]) return TrailerRecNo(FRangeRecBuf[Mode].data());
    TIndexItem& current = CurrentIndex("TOrqDataSet.GetRangeEndRecNo");
    TReadLockScope lock(*this);
    int32_t recNo = 0;
    FTreeCursorsStale = true;
    current.CopyKeyBuffer(FRangeKeyBuf[Mode].data(), &FRangeMarkers[Mode]);
    if (current.FullIndexSearch(Mode == rmRangeStart ? stGE : stLE) == 0) {
        const uint32_t address = current.GetRecordAddress();
        if (address != 0) {
            recNo = current.GetRecordNo();
            SetTrailer(FRangeRecBuf[Mode].data(), address, recNo);
            FRangeCached[Mode] = true;
        }
    }
    // The search moved the index: back to the cursor's own record.
    InternalFind(stEQ, FIndexName, nullptr);
    return recNo;
}

bool TOrqDataSet::ValidateRecBufPostDataChange() {
    if (!FRangeOn || !FRangeValid) return true;
    const uint8_t* key = FCurrentIndex->GetCurrentKeyBuf();
    if (!CheckKeyBufInRange(key, rmRangeStart)) {
        MoveToRangeEnd(rmRangeStart);
        return false;
    }
    if (!CheckKeyBufInRange(key, rmRangeEnd)) {
        MoveToRangeEnd(rmRangeEnd);
        return false;
    }
    return true;
}

void TOrqDataSet::SetNullIndexFieldsToRangeEnd(uint8_t* Buf, const std::string& IndexName, TRangeMode Mode,
                                               const TStrings* FieldNames) {
    const TIndexItem* index = FIndexMgr->FindIndex(IndexName);
    if (!index) return;
    const uint8_t marker = Mode == rmRangeStart ? C_FIELDLOWEST : C_FIELDHIGHEST;
    const TKeyFields& keys = *index->KeyFields();
    for (int k = 0; k < keys.Count(); ++k) {
        const TKeyFieldItem& key = *keys.GetIndex(k);
        if (key.PhysicalFieldNo() < 0 || Buf[key.NullFlagOffset()] != C_FIELDISNULL) continue;
        bool named = false;
        if (FieldNames)
            for (int i = 0; i < FieldNames->Count() && !named; ++i)
                named = AnsiCompareText(FieldNames->Strings(i), key.FieldName()) == 0;
        if (!named) Buf[key.NullFlagOffset()] = marker;
    }
    Store32(Buf + FRecordSize + C_TRAILERMARKEROFFSET, marker);
}

// ---------------------------------------------------------------------------------------------
// Record lists

int TOrqDataSet::InternalPrepareMasterRecordList(TCompoundList& List) {
    CheckInternalActive();
    TIndexItem& current = CurrentIndex("TOrqDataSet.InternalPrepareMasterRecordList");
    uint32_t endAddress = 0;
    bool started = false;
    if (FRangeOn) {
        if (FRangeValid) {
            current.CopyKeyBuffer(FRangeKeyBuf[rmRangeEnd].data(), &FRangeMarkers[rmRangeEnd]);
            if (current.FullIndexSearch(stLE) == 0) {
                endAddress = current.GetRecordAddress();
                current.CopyKeyBuffer(FRangeKeyBuf[rmRangeStart].data(), &FRangeMarkers[rmRangeStart]);
                started = current.FullIndexSearch(stGE) == 0 &&
                          CheckKeyBufInRange(current.GetCurrentKeyBuf(), rmRangeEnd);
            }
        }
    } else {
        std::vector<uint8_t> scratch(size_t(FRecBufSize), 0);
        SetKeyFlagsToBOF(scratch.data());
        started = InternalSearchOnly(scratch.data(), stGE, FIndexName, nullptr) == 0;
    }
    FTreeCursorsStale = true;
    if (!started) return 0;
    const int base = current.GetRecordNo();
    bool flag = false;
    current.ListMatchingRecords(nullptr, 0, endAddress, stGE, true, List, flag);
    return base;
}

void TOrqDataSet::VisitCursorOrder(const std::function<bool(uint32_t, int)>& Visit) {
    CheckInternalActive();
    TIndexItem& current = CurrentIndex("TOrqDataSet.VisitCursorOrder");
    std::vector<uint8_t> scratch(size_t(FRecBufSize), 0);
    SetKeyFlagsToBOF(scratch.data());
    FTreeCursorsStale = true;
    if (InternalSearchOnly(scratch.data(), stGE, FIndexName, nullptr) == 0) current.Tree().VisitAddressesForward(Visit);
}

void TOrqDataSet::LoadCompleteListOfRecords(TList& List) {
    CheckInternalActive();
    TReadLockScope lock(*this);
    TCompoundList records;
    InternalPrepareMasterRecordList(records);
    List.SetCapacity(List.Count() + records.Count());
    for (uint32_t address : records.List1()) List.Add(reinterpret_cast<void*>(uintptr_t(address)));
}

void TOrqDataSet::LoadHashListOfRecords(TOrqBaseHash& Hash, TList* List, bool OuterJoin) {
    CheckInternalActive();
    const TInternalFieldItem* field = FRecordMgr->Fields().FindField(Hash.SourceFieldName());
    if (!field) throw EAssertionFailed("Field not found in LoadHashListOfRecords: " + Hash.SourceFieldName());
    const int fieldNo = field->FieldIndex();
    // Adds the field's non-null value of every record of Addresses (sorted first) to the hash.
    auto addRecords = [this, &Hash, fieldNo](std::vector<uint32_t> Addresses) {
        std::sort(Addresses.begin(), Addresses.end());
        for (uint32_t address : Addresses) {
            uint8_t* record = nullptr;
            FRecordMgr->ReadRecordByRef(address, record);
            bool isNull = true;
            const uint8_t* data = nullptr;
            int length = 0;
            DataSetGetFieldDataByReference(record, fieldNo, isNull, data, length);
            if (!isNull) Hash.Add(reinterpret_cast<const char*>(data), length, address);
        }
    };

    if (FFilterMgr->Active() && List) {
        List->Clear();
        std::vector<uint32_t> addresses;
        if (const TCompoundList* filtered = FFilterMgr->GetCurrentFilterList()) addresses = filtered->List1();
        for (uint32_t address : addresses) List->Add(reinterpret_cast<void*>(uintptr_t(address)));
        if (!OuterJoin) {
            addRecords(addresses);
            return;
        }
    }
    // An index with the field among its key fields fills the hash from its keys.
    const TIndexItem* index = nullptr;
    int keyPosition = -1;
    auto keyPositionIn = [field](const TIndexItem& Item) {
        const TKeyFields& keys = *Item.KeyFields();
        for (int k = 0; k < keys.Count(); ++k)
            if (keys.GetIndex(k)->PhysicalFieldNo() == field->FieldIndex()) return k;
        return -1;
    };
    if (FCurrentIndex && (keyPosition = keyPositionIn(*FCurrentIndex)) >= 0) index = FCurrentIndex;
    for (int i = 0; i < FIndexMgr->Count() && !index; ++i)
        if ((keyPosition = keyPositionIn(*FIndexMgr->GetItems(i))) >= 0) index = FIndexMgr->GetItems(i);
    if (index) {
        SetKeyFlagsToBOF(RecordBuffer());
        if (InternalSearchOnly(RecordBuffer(), stGE, index->IndexName(), nullptr) == 0)
            FIndexMgr->FindIndex(index->IndexName())->FillHashTable(keyPosition, Hash);
        FTreeCursorsStale = true;
        return;
    }
    TCompoundList records;
    InternalPrepareMasterRecordList(records);
    addRecords(records.List1());
}

// ---------------------------------------------------------------------------------------------
// Filter hooks

void TOrqDataSet::InternalSetFilter() {
    InvalidateReadAhead(false);  // records read ahead through another filter, or none
    const bool wanted = !Filter().empty() || static_cast<bool>(OnFilterRecord());
    if (FFilterMgr->Active() &&
        !(FFilterMgr->FilterText() == Filter() && FFilterMgr->FilterOptions() == FilterOptions() && wanted))
        FFilterMgr->CloseFilter();
    if (!wanted) return;
    if (FFilterMgr->Active()) {
        FFilterMgr->RefreshDataProvider();
        return;
    }
    FFilterMgr->SetFilterText(Filter());
    FFilterMgr->SetFilterOptions(FilterOptions());
    if (!FFilterMgr->OpenFilter(*this))
        OrqDatabaseError(10051, "TOrqDataSet.InternalSetFilter", FFilterMgr->ErrorText(), this);
}

void TOrqDataSet::InternalClearFilter() {
    InvalidateReadAhead(false);
    FFilterMgr->SetQueryActive(FDataBase ? FDataBase->QueryActive() : false);
    FFilterMgr->CloseFilter();
}

bool TOrqDataSet::PassFilterEvent(uint32_t Address) {
    if (!FFilterHandler) return true;
    ReadRecordAt(Address, FFilterBuf.data(), false);
    return FFilterHandler(FFilterBuf.data());
}

}  // namespace ostra
