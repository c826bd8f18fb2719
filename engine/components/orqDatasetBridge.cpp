// orqDatasetBridge: TOrqDatasetBridge, the cursor of a single-table join provider
// (orqJoinDataProviderUnit.h): its moves, raw column reads, the rows it reaches for a join's
// hash, its join index range and the filter a join hands it.
#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/components/orqFilterMgr.h"
#include "engine/components/orqJoinDataProviderUnit.h"
#include "engine/components/orqJoinKey.h"
#include "engine/sql/orqFilterEvaluator.h"
#include "engine/sql/orqFilterOptimizer.h"
#include "engine/storage/orqCompoundList.h"
#include "engine/storage/orqDisk.h"
#include "engine/storage/orqIndexUnit.h"
#include "host/Collation.h"
#include "host/Streams.h"

namespace ostra {

namespace {

// A table read lock for the life of the object, taken only when the cursor holds none.
class TBridgeReadLock {
public:
    explicit TBridgeReadLock(TOrqDataSet& Cursor) : FCursor(Cursor) {
        if (!Cursor.TableLocked()) FTook = Cursor.ReadLockTable();
    }
    ~TBridgeReadLock() {
        if (!FTook) return;
        try {
            FCursor.UnlockTable();
        } catch (...) {
        }
    }
    TBridgeReadLock(const TBridgeReadLock&) = delete;
    TBridgeReadLock& operator=(const TBridgeReadLock&) = delete;

private:
    TOrqDataSet& FCursor;
    bool FTook = false;
};

}  // namespace

void TJoinKeyList::Clear() {
    Addresses.clear();
    Ends.clear();
    Bytes.clear();
    MaxKeySize = 0;
}

TOrqDatasetBridge::TOrqDatasetBridge() : TOrqBaseTable(nullptr) {}

TOrqDatasetBridge::~TOrqDatasetBridge() = default;

void TOrqDatasetBridge::OpenBridge() {
    if (Active()) return;
    FOpening = true;
    struct TOpening {
        bool& Flag;
        ~TOpening() { Flag = false; }
    } opening{FOpening};
    Open();
    FOpenedIndexName = IndexName();
}

TGetResult TOrqDatasetBridge::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
    if (FOpening) return grEOF;
    return TOrqBaseTable::GetRecord(Buffer, GetMode, DoCheck);
}

void TOrqDatasetBridge::PrepareForReuse() {
    ClearKeyMatch();
    EndStorageOrderSteps();
    ClearBridgeIndexRange();
    ClearJoinSelectExpr();
    // Also drops rows read ahead and the tree cursors' positions: the next move reads afresh.
    if (!FOpenedIndexName.empty()) InternalSetIndexName(FOpenedIndexName);
    FBaseFilterText.clear();
}

bool TOrqDatasetBridge::Moved(bool Found) {
    FAtEnd = !Found;
    return Found;
}

bool TOrqDatasetBridge::FirstBridgeRecord() {
    if (FKeyMatch) {
        FindKeyMatch();
        return NextKeyMatch();
    }
    if (FStorageOrder) {
        RecordMgr().StartStorageOrderWalk();
        return Moved(NextInStorageOrderSteps());
    }
    return Moved(InternalActive() && DataSetFirst());
}

bool TOrqDatasetBridge::NextBridgeRecord() {
    if (FAtEnd || !InternalActive()) return false;
    if (FKeyMatch) return NextKeyMatch();
    return Moved(FStorageOrder ? NextInStorageOrderSteps() : DataSetNext());
}

void TOrqDatasetBridge::RankCursorOrder(TRecordRanks& Ranks, std::size_t MaxBytes) {
    // Listed again for each span of the storage the walk reaches (under the same locks).
    Ranks.Start(
        *RecordMgr().IOInterface(),
        [this](TRecordRanks::TListing& Visit) {
            VisitCursorOrder([&Visit](uint32_t Address, int) {
                Visit(Address);
                return true;
            });
        },
        MaxBytes);
}

bool TOrqDatasetBridge::OrderKeyField(TIntegerKey& Key) {
    TIndexItem& index = CurrentIndex("TOrqDatasetBridge.OrderKeyField");
    // Unique: no hidden field after the value, and no two rows with one value (one NULL at most).
    // Ascending only: a descending index keeps the ranks' road.
    return index.KeysCanCollide() && index.KeyFields() != nullptr && index.KeyFields()->Count() == 1 &&
           index.KeyFields()->GetIndex(0)->PhysicalFieldNo() >= 0 && Key.Prepare(*index.KeyFields());
}

bool TOrqDatasetBridge::BeginStorageOrderSteps() {
    if (!InternalActive() || !TableLocked() || FilterMgr().Active() || RangeOn()) return false;
    FOrderByValue = OrderKeyField(FOrderKey);
    if (!FOrderByValue) RankCursorOrder(FStorageOrderRanks, TRecordRanks::CSpanBytes);
    FStorageOrder = true;
    FStorageOrderKey = 0;
    FAtEnd = true;
    return true;
}

void TOrqDatasetBridge::EndStorageOrderSteps() {
    if (!FStorageOrder) return;
    FStorageOrder = false;
    FStorageOrderRanks.Clear();
    FOrderByValue = false;
    FStorageOrderKey = 0;
    FAtEnd = true;
    // The index trees' cursors did not follow the rows: the next move searches afresh.
    InvalidateTreeCursors();
}

namespace {

// The order key of a record by its one ascending integer key field (see StorageOrderKey): 1 for
// NULL, which the key order puts before every value, else the value shifted to lie above it.
uint64_t ValueOrderKey(const TIntegerKey& Key, const uint8_t* Record) {
    int64_t value = 0;
    if (!Key.Value(Record, value)) value = -(int64_t(1) << 32);
    // NULL -2^32, values -2^31 .. 2^31 - 1: shifted to 1, 2^31 + 1 .. 2^32 + 2^31.
    return uint64_t(value + (int64_t(1) << 32) + 1);
}

}  // namespace

void TOrqDatasetBridge::RestoreStep(uint32_t Address, uint32_t Rank) {
    uint8_t* buffer = RecordBuffer();
    ReadRecordAt(Address, buffer, false);
    FStorageOrderKey = FOrderByValue ? ValueOrderKey(FOrderKey, buffer) : Rank;
    SetTrailer(buffer, Address, int32_t(Rank));
    FAtEnd = false;
}

bool TOrqDatasetBridge::NextInStorageOrderSteps() {
    uint8_t* buffer = RecordBuffer();
    for (uint32_t address = 0; RecordMgr().NextInStorageOrder(address, buffer);) {
        if (FOrderByValue) {
            // Every record is in a unique index; its place there is not known.
            FStorageOrderKey = ValueOrderKey(FOrderKey, buffer);
            SetTrailer(buffer, address, 0);
            return true;
        }
        // A record the index does not reach is not one its order would give.
        const uint32_t rank = FStorageOrderRanks.Take(address);
        if (rank == 0) continue;
        FStorageOrderKey = rank;
        SetTrailer(buffer, address, int32_t(rank));
        return true;
    }
    FStorageOrderKey = 0;
    return false;
}

bool TOrqDatasetBridge::LastBridgeRecord() {
    if (FKeyMatch) {
        // At most one record: the first is the last.
        FindKeyMatch();
        return NextKeyMatch();
    }
    return Moved(InternalActive() && DataSetLast());
}

namespace {

// The index of the cursor, open, whose whole key is the one integer field Name and whose keys
// are unique; null when there is none.
TIndexItem* UniqueIntegerKeyIndex(TIndexManager& Indexes, const std::string& Name) {
    for (int i = 0; i < Indexes.Count(); ++i) {
        TIndexItem* index = Indexes.GetItems(i);
        if (!index->IsOpen() || !index->KeysCanCollide()) continue;
        const TKeyFields& keys = index->Tree().KeyFields();
        if (keys.Count() != 1) continue;
        const TKeyFieldItem& key = *keys.GetIndex(0);
        // Not a Boolean key, which a number equals as the truth value it stands for.
        const TFieldType type = key.DataType();
        const bool integer = type == ftSmallint || type == ftWord || type == ftInteger || type == ftAutoInc;
        if (key.PhysicalFieldNo() >= 0 && integer && AnsiSameText(key.FieldName(), Name)) return index;
    }
    return nullptr;
}

}  // namespace

bool TOrqDatasetBridge::SetKeyMatch(const TOrqExpr& Expr) {
    FKeyMatch = false;
    const TOrqExprNode* e = Expr.FirstNode();
    if (!InternalActive() || e == nullptr || e->Kind() != enkRelOperator || e->Operator() != oeoEQ) return false;
    const TOrqExprNode* field = e->Left();
    const TOrqExprNode* value = e->Right();
    // The filter's optimizer lists an index for "field = constant" written in that order only.
    if (field == nullptr || field->Kind() != enkField || value == nullptr || value->Kind() != enkConst ||
        value->Left() != nullptr || value->Right() != nullptr || value->PartialLength() > 0)
        return false;
    // A text constant compares with a number key by the rows' rules, which the index does not
    // follow (the filter evaluates such rows one by one).
    if (TextValue(*value)) return false;
    // The index found for the field stays while the cursor's trees do (a kept plan's next run).
    const std::string* name = field->Data().StringValue();
    if (name == nullptr) return false;
    if (FKeyIndex == nullptr || FKeyGeneration != IndexMgrGeneration() || *name != FKeyFieldName) {
        FKeyFieldName = *name;
        if (!FindKeyIndex()) return false;
    }
    return TakeKeyValue(value->Data());
}

bool TOrqDatasetBridge::TextValue(const TOrqExprNode& Value) {
    const TFieldType type = Value.DataType();
    return type == ftString || type == ftWideString || type == ftFixedChar;
}

bool TOrqDatasetBridge::TakeKeyValue(const Variant& Value) {
    // NULL equals nothing, and so does a number no key holds (a fraction, one beyond the key's
    // range: the filter's listing finds none either); any other value the index cannot compare
    // (a text) is the filter's.
    const bool isNull = VarIsNull(Value);
    const bool held = !isNull && FKeyIndex->CanHoldValue(Value);
    if (!isNull && !held && !FKeyIndex->CanCompareValue(Value)) return false;
    ClearJoinSelectExpr();
    FKeyValue = Value;
    FKeyNone = !held;
    FKeyMatch = true;
    FKeyAddress = 0;
    return true;
}

bool TOrqDatasetBridge::RekeyMatch(const TOrqExpr& Expr) {
    // The condition SetKeyMatch took last, its value rebound in place: only the value is new,
    // while the index found for the field stands over the cursor's present trees.
    const TOrqExprNode* e = Expr.FirstNode();
    if (!FKeyMatch || FKeyIndex == nullptr || FKeyGeneration != IndexMgrGeneration() || !InternalActive() ||
        e == nullptr || e->Right() == nullptr)
        return SetKeyMatch(Expr);
    FKeyMatch = false;
    const TOrqExprNode& value = *e->Right();
    return !TextValue(value) && TakeKeyValue(value.Data());
}

bool TOrqDatasetBridge::KeyMatchKept() const {
    return FKeyMatch && InternalActive() && FKeyIndex != nullptr && FKeyGeneration == IndexMgrGeneration() &&
           !FStorageOrder && !RangeOn();
}

bool TOrqDatasetBridge::FindKeyIndex() {
    FKeyIndex.reset();
    TIndexItem* index = UniqueIntegerKeyIndex(IndexMgr(), FKeyFieldName);
    if (index == nullptr) return false;
    FKeyIndex = std::make_unique<TIndexDataInterface>(index->IndexName(), &index->Tree());
    FKeyIndex->SetExcludeRelopNulls(true);
    FKeyGeneration = IndexMgrGeneration();
    return true;
}

void TOrqDatasetBridge::FindKeyMatch() {
    FKeyAddress = 0;
    if (FKeyNone || !InternalActive()) return;
    // The cursor's trees are made anew when the table's indexes are (another process's
    // restructure is refused while the table is open; an emptied or re-indexed table is not).
    if (FKeyGeneration != IndexMgrGeneration()) Assert(FindKeyIndex(), "The key match's index is gone");
    TBridgeReadLock lock(*this);
    FKeyAddress = FKeyIndex->FindUniqueKey(FKeyValue);
    // The search moved the index's tree cursor: the cursor's next move searches afresh.
    InvalidateTreeCursors();
}

bool TOrqDatasetBridge::NextKeyMatch() {
    const uint32_t address = FKeyAddress;
    FKeyAddress = 0;
    return address != 0 ? MoveToRecAddr(address) : Moved(false);
}

void TOrqDatasetBridge::PlaceRecordSpans(uint32_t Address, const uint8_t* Bytes,
                                         const std::vector<std::pair<int, int>>& Spans) {
    uint8_t* buffer = RecordBuffer();
    for (const auto& [offset, length] : Spans) {
        std::memcpy(buffer + offset, Bytes, size_t(length));
        Bytes += length;
    }
    SetTrailer(buffer, Address, 0);
    FAtEnd = false;
}

bool TOrqDatasetBridge::FindProbeIndex(const std::string& FieldName, bool& Unique) {
    Unique = false;
    if (!InternalActive()) return false;
    if (!FProbeIndex || FProbeGeneration != IndexMgrGeneration() || FProbeFieldName != FieldName) {
        FProbeIndex.reset();
        TIndexManager& indexes = IndexMgr();
        for (int i = 0; i < indexes.Count() && !FProbeIndex; ++i) {
            TIndexItem* index = indexes.GetItems(i);
            if (!index->IsOpen()) continue;
            const TKeyFields& keys = index->Tree().KeyFields();
            if (keys.Count() < 1) continue;
            const TKeyFieldItem& key = *keys.GetIndex(0);
            const TFieldType type = key.DataType();
            const bool integer = type == ftSmallint || type == ftWord || type == ftInteger || type == ftAutoInc;
            if (!integer || key.PhysicalFieldNo() < 0 || !AnsiSameText(key.FieldName(), FieldName)) continue;
            FProbeIndex = std::make_unique<TIndexDataInterface>(index->IndexName(), &index->Tree());
            FProbeIndexName = index->IndexName();
            FProbeIndex->SetExcludeRelopNulls(true);
            FProbeUnique = keys.Count() == 1 && index->KeysCanCollide();
        }
        FProbeGeneration = IndexMgrGeneration();
        FProbeFieldName = FieldName;
    }
    Unique = FProbeIndex && FProbeUnique;
    return FProbeIndex != nullptr;
}

bool TOrqDatasetBridge::UniqueKeyBounds(const std::string& FieldName, int64_t& Low, int64_t& High) {
    bool unique = false;
    if (!FindProbeIndex(FieldName, unique) || !unique) return false;
    const TInternalFieldItem* field = GetInternalFields().FindField(FieldName);
    Variant low, high;
    if (field == nullptr || !GetIndexKeyBounds(FProbeIndexName, field->FieldNo(), low, high) || VarIsNull(low) ||
        VarIsNull(high))
        return false;
    Low = low.AsInt64();
    High = high.AsInt64();
    return true;
}

void TOrqDatasetBridge::ProbeKey(const Variant& Value, std::vector<uint32_t>& Addresses) {
    if (!FProbeIndex || VarIsNull(Value) || !FProbeIndex->CanCompareValue(Value)) return;
    // The cursor's trees are made anew when the table's indexes are.
    if (FProbeGeneration != IndexMgrGeneration()) {
        bool unique = false;
        Assert(FindProbeIndex(FProbeFieldName, unique), "The join probe's index is gone");
    }
    TBridgeReadLock lock(*this);
    if (FProbeUnique) {
        if (!FProbeIndex->CanHoldValue(Value)) return;
        if (const uint32_t address = FProbeIndex->FindUniqueKey(Value); address != 0) Addresses.push_back(address);
    } else {
        const size_t first = Addresses.size();
        // Mostly the leaf that one search reaches holds the whole run; else the index's listing.
        if (!FProbeIndex->CanHoldValue(Value) ||
            FProbeIndex->BTree()->ListKeyAddresses(Value, Addresses) < 0) {
            TCompoundList list;
            TIndexDataInterface::TUnnumbered addressesOnly(*FProbeIndex);
            FProbeIndex->GetRecordList(oeoEQ, Value, list, false);
            Addresses.insert(Addresses.end(), list.List1().begin(), list.List1().end());
        }
        std::sort(Addresses.begin() + std::ptrdiff_t(first), Addresses.end());
    }
    // The search moved the index's tree cursor: the cursor's next move searches afresh.
    InvalidateTreeCursors();
}

void TOrqDatasetBridge::WillReadRecords(const std::vector<uint32_t>& Addresses) {
    // Only under a lock the caller holds (a join's walk): a lock of its own would cost more than
    // the read it saves.
    TBaseIOInterface* records = RecordMgr().IOInterface();
    if (Addresses.size() < 2 || !InternalActive() || !TableLocked() || !records) return;
    records->LoadPagesOfBlocks(Addresses.data(), Addresses.size());
}

Variant TOrqDatasetBridge::GetFieldDataAsVariant(int FieldNo) {
    if (IsFieldTextBlob(FieldNo)) {
        TStringStream stream;
        bool isNull = true;
        DataSetGetFieldStream(FieldNo, isNull, stream);
        return isNull ? Null() : Variant(stream.DataString());
    }
    Variant value;
    DataSetGetFieldDataFromRecBufAsVariant(RecordBuffer(), FieldNo, value);
    return value;
}

void TOrqDatasetBridge::GetRawFieldData(int FieldNo, TDataHolder& Holder) {
    if (IsFieldBlob(FieldNo)) {
        TMemoryStream& stream = Holder.Stream();
        stream.Clear();
        bool isNull = true;
        DataSetGetFieldStream(FieldNo, isNull, stream);
        Holder.IsNull = isNull;
        Holder.Length = int32_t(stream.Size());
        Holder.Data = nullptr;
        Holder.UsesStream = true;
        stream.SetPosition(0);
        return;
    }
    bool isNull = true;
    const uint8_t* data = nullptr;
    int length = 0;
    DataSetGetFieldDataByReferenceFromRecBuf(FieldNo, isNull, data, length);
    Holder.IsNull = isNull;
    Holder.Data = data;
    Holder.Length = length;
    Holder.UsesStream = false;
}

uint32_t TOrqDatasetBridge::GetRecAddr() const {
    return InternalActive() && !FAtEnd ? DatasetGetRecAddr() : 0;
}

uint32_t TOrqDatasetBridge::GetRecModFlag() const { return DataSetGetRecordModFlag(); }

int TOrqDatasetBridge::GetTotalBridgeRecordCount() { return InternalActive() ? GetTotalRecordCount() : 0; }

int TOrqDatasetBridge::GetBridgeRecordCount() { return InternalActive() ? GetCurrentRecordCount() : 0; }

bool TOrqDatasetBridge::MoveToRecAddr(uint32_t Addr) {
    if (!InternalActive() || Addr == 0) return Moved(false);
    DataSetSetToUnorderedRecord(Addr);
    return Moved(InternalCheckRecordValid(RecordBuffer()));
}

bool TOrqDatasetBridge::MoveToRecAddrAndValidate(uint32_t Addr, uint32_t Flags) {
    return Moved(DataSetSetToFlags(Addr, Flags));
}

bool TOrqDatasetBridge::FewBesideTheFile() {
    // The storage-order walk finds the table's record blocks in the file's page map, a pass over
    // an entry for every page of the file; the index lists a table's records at a cost for each
    // record. A table of a few rows in a large file (a list of parts beside a million orders)
    // is listed through its index, so its cost does not grow with the other tables.
    TBaseIOInterface* storage = RecordMgr().IOInterface();
    TDiskMgr* disk = storage->IOMode() == iomMemory ? nullptr : storage->DiskMgr();
    if (disk == nullptr || !disk->IsOpen() || disk->PageSize() == 0) return false;
    const uint64_t pages = uint64_t(disk->GetFileSize()) / disk->PageSize();
    return uint64_t(std::max(0, GetTotalBridgeRecordCount())) * CListedRowPages < pages;
}

void TOrqDatasetBridge::VisitReachableRecords(const std::function<void(uint32_t, const uint8_t*)>& Visit,
                                              bool& FilterActive) {
    FilterActive = FilterMgr().Active();
    TBridgeReadLock lock(*this);
    std::vector<uint32_t> addresses;
    if (FilterActive) {
        if (const TCompoundList* filtered = FilterMgr().GetCurrentFilterList()) addresses = filtered->List1();
    } else if (!RangeOn() && !FewBesideTheFile()) {
        // Every record of the table: the storage-order walk reads the record blocks in turn.
        TRecordMgr& records = RecordMgr();
        std::vector<uint8_t> buffer(size_t(RecordBufferSize()), 0);
        records.StartStorageOrderWalk();
        for (uint32_t address = 0; records.NextInStorageOrder(address, buffer.data());) Visit(address, buffer.data());
        InvalidateTreeCursors();
        return;
    } else {
        // The range's records, or those of a table listed through its index (above).
        TCompoundList records;
        InternalPrepareMasterRecordList(records);
        addresses = records.List1();
    }
    // Addresses in storage order read the record blocks in turn.
    std::sort(addresses.begin(), addresses.end());
    for (uint32_t address : addresses) {
        uint8_t* record = nullptr;
        RecordMgr().ReadRecordByRef(address, record);
        Visit(address, record);
    }
    InvalidateTreeCursors();
}

bool TOrqDatasetBridge::VisitRankedInStorageOrder(
    const std::function<void(uint32_t, uint32_t, const uint8_t*)>& Visit) {
    if (!InternalActive() || FilterMgr().Active() || RangeOn()) return false;
    TBridgeReadLock lock(*this);
    // The walk's order first, from the current index's entries alone. The copy into a sorted
    // result costs so much more per row than a listing of the index that half the grouped
    // fill's span of ranks serves it (a listing more at most where the table is large).
    TRecordRanks ranks;
    RankCursorOrder(ranks, TRecordRanks::CSpanBytes / 2);
    FAtEnd = true;
    TRecordMgr& records = RecordMgr();
    std::vector<uint8_t> buffer(size_t(RecordBufferSize()), 0);
    records.StartStorageOrderWalk();
    for (uint32_t address = 0; records.NextInStorageOrder(address, buffer.data());) {
        // A record the index does not reach is not one the walk would give.
        if (const uint32_t rank = ranks.Take(address); rank != 0) Visit(address, rank, buffer.data());
    }
    InvalidateTreeCursors();
    return true;
}

bool TOrqDatasetBridge::VisitPendingMatches(const std::function<void(uint32_t, const uint8_t*)>& Visit) {
    if (FKeyMatch && InternalActive()) {
        TBridgeReadLock lock(*this);
        FindKeyMatch();
        if (const uint32_t address = FKeyAddress; address != 0) {
            FKeyAddress = 0;
            // Copied as a cursor's move reads it: a record page the cache lacks is read past the
            // cache, so the index pages every search passes through keep their places.
            if (MoveToRecAddr(address)) Visit(address, RecordBuffer());
        }
        FAtEnd = true;
        return true;
    }
    // A table in memory may list its blocks in another order than their addresses.
    TFilterMgr* filter = OwnFilterMgr();
    if (!InternalActive() || Memory() || RangeOn() || filter == nullptr) return false;
    TBridgeReadLock lock(*this);
    FAtEnd = true;
    const bool visited = filter->VisitPendingMatches(Visit);
    InvalidateTreeCursors();
    return visited;
}

void TOrqDatasetBridge::GetReachableRecords(std::vector<uint32_t>& List, bool& FilterActive) {
    List.clear();
    VisitReachableRecords([&List](uint32_t Address, const uint8_t*) { List.push_back(Address); }, FilterActive);
    std::sort(List.begin(), List.end());
}

void TOrqDatasetBridge::LoadJoinKeys(int FieldNo, TJoinKeyList& Keys, std::vector<uint32_t>& List,
                                     bool& FilterActive, const std::function<void(uint32_t, const uint8_t*)>& Also,
                                     bool ListKeys) {
    const TFieldType type = GetInternalFields().GetField(FieldNo)->DataType();
    std::string key;
    Keys.Clear();
    List.clear();
    // Keys of one size need no ends; the filter's list only while a filter is active. Room for
    // every row at once: a doubling vector would hold twice the rows at its last growth.
    const bool fixed = JoinKeyFixed(type);
    const bool listed = FilterMgr().Active();
    const size_t rows = size_t(std::max(0, listed ? GetBridgeRecordCount() : GetTotalBridgeRecordCount()));
    if (ListKeys) Keys.Addresses.reserve(rows);
    if (ListKeys && fixed) Keys.Bytes.reserve(rows * sizeof(double));
    if (listed) List.reserve(rows);
    VisitReachableRecords(
        [&](uint32_t Address, const uint8_t* Record) {
            if (listed) List.push_back(Address);
            if (Also) Also(Address, Record);
            if (!ListKeys) return;
            bool isNull = true;
            const uint8_t* data = nullptr;
            int length = 0;
            DataSetGetFieldDataByReference(Record, FieldNo, isNull, data, length);
            if (isNull || !BuildJoinKey(type, data, length, key)) return;
            Keys.Addresses.push_back(Address);
            Keys.Bytes += key;
            if (!fixed) Keys.Ends.push_back(uint32_t(Keys.Bytes.size()));
            Keys.MaxKeySize = std::max(Keys.MaxKeySize, int(key.size()));
        },
        FilterActive);
    if (FilterActive)
        std::sort(List.begin(), List.end());
    else
        List.clear();
}

bool TOrqDatasetBridge::GetIndexKeyBounds(const std::string& IndexName, int FieldNo, Variant& Low, Variant& High) {
    // The index's own ends, whatever filter the cursor has: key searches and steps of the index.
    // The cursor keeps its order: the index it walks by is set again afterwards.
    const std::string walked = this->IndexName();
    InternalSetIndexName(IndexName);
    FAtEnd = true;
    uint8_t* buffer = RecordBuffer();
    bool found = false;
    {
        TBridgeReadLock lock(*this);
        SetKeyFlagsToBOF(buffer);
        found = InternalFind(stGE, IndexName, nullptr);
        while (found && GetIsFieldNullFromRecBuf(buffer, FieldNo)) found = DataSetInternalNext();
        if (found) {
            DataSetGetFieldDataFromRecBufAsVariant(buffer, FieldNo, Low);
            SetKeyFlagsToEOF(buffer);
            found = InternalFind(stLE, IndexName, nullptr);
            while (found && GetIsFieldNullFromRecBuf(buffer, FieldNo)) found = DataSetInternalPrior();
            if (found) DataSetGetFieldDataFromRecBufAsVariant(buffer, FieldNo, High);
        }
    }
    InternalSetIndexName(walked);
    return found;
}

void TOrqDatasetBridge::SetBridgeIndexRange(const std::string& IndexName, const Variant& Low, const Variant& High) {
    InternalSetIndexName(IndexName);
    InternalSetRange({Low}, {High});
    FAtEnd = true;
}

void TOrqDatasetBridge::ClearBridgeIndexRange() {
    if (InternalActive() && RangeOn()) DataSetClearRange();
    FAtEnd = true;
}

void TOrqDatasetBridge::SetJoinSelectExprRoot(TOrqFilterExprDriver& Driver) {
    // The bridge is read by its own moves (FirstBridgeRecord), not through the dataset's
    // buffers: it is not positioned here.
    AssignFilterExpr(Driver, false);
    FAtEnd = true;
}

void TOrqDatasetBridge::ClearJoinSelectExpr() {
    FKeyMatch = false;
    if (FilterMgr().Active()) FilterMgr().CloseFilter();
    FAtEnd = true;
}

}  // namespace ostra
