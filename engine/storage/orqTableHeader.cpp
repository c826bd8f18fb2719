// orqTableHeader: the open table headers and the table map manager.
#include "engine/storage/orqTableHeader.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/storage/orqCommon.h"
#include "engine/storage/orqConsts.h"
#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "host/Exceptions.h"
#include "host/StringList.h"
#include "host/SysUtils.h"

namespace ostra {
namespace {


// The message that every out-of-range offset error raised by a header carries, built once for all
// of them.
const std::string COffsetOutOfRange = std::string("Table header: ") + SorqOffsetValueIsOutOfRange;

// The most index slots a header of Size bytes holds.
uint32_t SlotsFor(uint32_t Size) {
    // Whole slots after CThIndexBase, with any remainder dropped: Size = CThIndexBase + 2 *
    // CThIndexSlotSize + 1 gives 2. A Size below CThIndexBase gives 0 instead of an unsigned
    // underflow.
    return Size < CThIndexBase ? 0 : (Size - CThIndexBase) / CThIndexSlotSize;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TTableHeader

TTableHeader::TTableHeader(TCollection* ACollection) : TCollectionItem(ACollection) {}

// Headers live only in a TTableHeaderMgr, so the owning collection is cast to it.
TTableHeaderMgr* TTableHeader::Mgr() const {
    return static_cast<TTableHeaderMgr*>(Collection());
}

// Every block read or write of a header goes through this, so a header must belong to a manager
// that has been opened with an IO interface.
TBaseIOInterface& TTableHeader::Storage() const {
    TTableHeaderMgr* mgr = Mgr();
    Assert(mgr != nullptr && mgr->IOInterface() != nullptr, "TableHeader: IOInterface = nil");
    return *mgr->IOInterface();
}

// The bound is checked in 64 bits so a large Offset cannot wrap. In 32 bits, Offset 0xFFFFFFFE + 4
// would wrap to 2 and pass the check.
uint32_t TTableHeader::InternalGet(uint32_t Offset) const {
    if (uint64_t(Offset) + 4 > FBuffer.size())
        OrqDatabaseError(8581, "TTableHeader.InternalGetValue", COffsetOutOfRange, const_cast<TTableHeader*>(this));
    return Load32(FBuffer.data() + Offset);
}

// Writing the value already held changes nothing. A new value marks the buffer dirty and drops
// FProof and FStamp, because the stored block no longer matches the buffer, and the read shortcuts
// in ReadHeader and StoredUnderStamp need a clean buffer.
void TTableHeader::InternalSet(uint32_t Offset, uint32_t Value) {
    if (uint64_t(Offset) + 4 > FBuffer.size())
        OrqDatabaseError(8581, "TTableHeader.InternalSetValue", COffsetOutOfRange, this);
    if (Load32(FBuffer.data() + Offset) == Value) return;
    Store32(FBuffer.data() + Offset, Value);
    FDirty = true;
    FProof = 0;
    FStamp = 0;
}

// Index must be below the stored index count. Each slot holds a 4-byte root at its start and a
// 2-byte depth 4 bytes in.
uint32_t TTableHeader::InternalGetIndexOffset(int Index) const {
    if (Index < 0 || uint32_t(Index) >= GetIndexCount())
        OrqDatabaseError(8581, "TTableHeader.InternalGetIndexOffset", COffsetOutOfRange,
                         const_cast<TTableHeader*>(this));
    return CThIndexBase + CThIndexSlotSize * uint32_t(Index);
}

uint32_t TTableHeader::GetIndexRoot(int Index) const {
    return InternalGet(InternalGetIndexOffset(Index));
}

void TTableHeader::SetIndexRoot(int Index, uint32_t Value) {
    InternalSet(InternalGetIndexOffset(Index), Value);
}

// The depth gets its own bound check, because a count larger than the buffer can hold may leave
// the slot's start in range but its depth outside.
uint16_t TTableHeader::GetIndexDepth(int Index) const {
    const uint32_t offset = InternalGetIndexOffset(Index) + 4;
    if (uint64_t(offset) + 2 > FBuffer.size())
        OrqDatabaseError(8581, "TTableHeader.GetIndexDepth", COffsetOutOfRange, const_cast<TTableHeader*>(this));
    // The depth is assembled low byte first: bytes 0x03, 0x01 give 0x0103 = 259.
    return uint16_t(FBuffer[offset] | FBuffer[offset + 1] << 8);
}

// Fast path that reads root and depth with one range check. Any index it cannot vouch for goes
// through the single getters, so errors stay the same.
void TTableHeader::GetIndexSlot(int Index, uint32_t& Root, uint16_t& Depth) const {
    const uint8_t* data = FBuffer.data();
    // Computed in 64 bits so the product cannot wrap. A negative Index becomes huge here but is
    // rejected by the test below.
    const uint64_t slot = CThIndexBase + CThIndexSlotSize * uint64_t(uint32_t(Index));
    // The buffer size is tested first so the count field is loaded only when it lies inside the
    // buffer.
    if (FBuffer.size() < CThIndexCount + 4 || Index < 0 || uint32_t(Index) >= Load32(data + CThIndexCount) ||
        slot + CThIndexSlotSize > FBuffer.size()) {
        // Out of range: raised as the single getters raise it.
        Root = GetIndexRoot(Index);
        Depth = GetIndexDepth(Index);
        return;
    }
    Root = Load32(data + slot);
    Depth = Load16(data + slot + 4);
}

// Same checks as GetIndexSlot. Changing root and depth together marks the header dirty once.
void TTableHeader::SetIndexSlot(int Index, uint32_t Root, uint16_t Depth) {
    uint8_t* data = FBuffer.data();
    const uint64_t slot = CThIndexBase + CThIndexSlotSize * uint64_t(uint32_t(Index));
    if (FBuffer.size() < CThIndexCount + 4 || Index < 0 || uint32_t(Index) >= Load32(data + CThIndexCount) ||
        slot + CThIndexSlotSize > FBuffer.size()) {
        // Out of range: raised as the single setters raise it.
        SetIndexRoot(Index, Root);
        SetIndexDepth(Index, Depth);
        return;
    }
    // An unchanged pair leaves the dirty flag, proof and stamp as they were.
    if (Load32(data + slot) == Root && Load16(data + slot + 4) == Depth) return;
    Store32(data + slot, Root);
    Store16(data + slot + 4, Depth);
    FDirty = true;
    FProof = 0;
    FStamp = 0;
}

// Stored low byte first, mirroring GetIndexDepth.
void TTableHeader::SetIndexDepth(int Index, uint16_t Value) {
    const uint32_t offset = InternalGetIndexOffset(Index) + 4;
    if (uint64_t(offset) + 2 > FBuffer.size())
        OrqDatabaseError(8581, "TTableHeader.SetIndexDepth", COffsetOutOfRange, this);
    if (GetIndexDepth(Index) == Value) return;
    FBuffer[offset] = uint8_t(Value);
    FBuffer[offset + 1] = uint8_t(Value >> 8);
    FDirty = true;
    FProof = 0;
    FStamp = 0;
}

// Discards the contents and zero-fills Size bytes. The size is written into its own field when it
// fits, since ReadHeader later checks that field against the buffer size. FDirty is left as it
// was.
void TTableHeader::SetHeaderSize(uint32_t Size) {
    FProof = 0;
    FStamp = 0;
    FBuffer.assign(Size, 0);
    if (Size >= CThHeaderSize + 4) Store32(FBuffer.data() + CThHeaderSize, Size);
}

// Unless Clear is set, the leading min(old, new) bytes are kept. Growing 100 -> 120 keeps 100
// bytes and zeroes the last 20; shrinking 120 -> 100 keeps the first 100. The size field is then
// set to NewSize.
void TTableHeader::ResetHeaderSize(uint32_t NewSize, bool Clear) {
    FProof = 0;
    FStamp = 0;
    std::vector<uint8_t> old;
    old.swap(FBuffer);
    FBuffer.assign(NewSize, 0);
    if (!Clear) std::memcpy(FBuffer.data(), old.data(), std::min<size_t>(old.size(), NewSize));
    if (NewSize >= CThHeaderSize + 4) Store32(FBuffer.data() + CThHeaderSize, NewSize);
}

// Zeroes every byte, the size field included, but keeps the buffer's length. FDirty is left as it
// was.
void TTableHeader::ClearHeader() {
    FProof = 0;
    FStamp = 0;
    std::fill(FBuffer.begin(), FBuffer.end(), 0);
}

// True only for a clean, not forgotten buffer read or written under a stamp. If no memory block
// has been stamped since, the buffer is current without a lookup. Otherwise only memory storage,
// which has no disk manager, is asked for the block's stamp.
bool TTableHeader::StoredUnderStamp() const {
    if (FStamp == 0 || FDirty || FForgotten || FBuffer.size() < CThIndexBase) return false;
    // No memory block stamped, released or emptied anywhere since this one was stamped.
    if (FStamp == LastMemoryBlockStamp()) return true;
    TBaseIOInterface& storage = Storage();
    return !storage.DiskMgr() && StoredUnderStampIn(storage);
}

// The block's current stamp is new whenever its bytes may have changed, so an equal stamp means
// the block still holds the buffer's bytes.
bool TTableHeader::StoredUnderStampIn(TBaseIOInterface& MemoryStorage) const {
    if (FStamp == 0 || FDirty || FForgotten || FBuffer.size() < CThIndexBase) return false;
    uint64_t stamp = 0;
    return MemoryStorage.ReadBlockView(FBaseAddress, uint32_t(FBuffer.size()), stamp) != nullptr && stamp == FStamp;
}

// The cheap shortcuts are tried first: the global stamp, then the disk proof, then the block's own
// stamp. Only when all fail is the block read, validated and swapped in.
void TTableHeader::ReadHeader() {
    static constexpr char Caller[] = "TTableHeader.ReadHeader";
    // The buffer must already be sized (SetHeaderSize), because its length is the number of bytes
    // read.
    if (FBuffer.size() < CThIndexBase) OrqDatabaseError(8576, Caller, "", this);
    // In memory (only there is a stamp held): no memory block anywhere changed since the buffer
    // was read or written under the last stamp given.
    if (FStamp != 0 && FStamp == LastMemoryBlockStamp() && !FDirty && !FForgotten) return;
    const uint32_t size = uint32_t(FBuffer.size());
    TBaseIOInterface& storage = Storage();
    TDiskMgr* disk = storage.DiskMgr();
    // Held since it was read or written under the table's lock, which this connection still
    // holds, with no write of the header since: nobody can have changed it.
    if (disk && FProof != 0 && !FDirty && !FForgotten && FProof == disk->HeaderProof(GetTableID())) return;
    // The block holds the header as last written only once a write held back is stored.
    StorePending();
    // In memory: the block's stamp is new whenever its bytes may have changed, so a block still
    // under the stamp the buffer was read or written with holds what the buffer holds.
    if (!disk && StoredUnderStampIn(storage)) return;
    // The counter, generation and id are taken from the buffer before it is replaced, so they can
    // be compared with the stored ones.
    const uint32_t oldFlag = GetModifiedFlag();
    const uint32_t oldGeneration = GetGeneration();
    const uint32_t expectedID = GetTableID();
    std::vector<uint8_t> stored(size);
    uint64_t stamp = 0;
    storage.ReadBlockStamped(FBaseAddress, size, stored.data(), stamp);
    const uint32_t id = Load32(stored.data() + CThTableID);
    const uint32_t storedSize = Load32(stored.data() + CThHeaderSize);
    const uint32_t indexCount = Load32(stored.data() + CThIndexCount);
    // An expected id of 0 (none set yet) accepts any nonzero stored id. A buffer of 300 bytes
    // whose stored size field says 256 fails here with 8961.
    if ((expectedID != 0 && id != expectedID) || id == 0 || storedSize != size || indexCount > SlotsFor(size))
        OrqDatabaseErrorFmt(8961, Caller, "Table header at %u: id %u, size %u, index count %u",
                            {FBaseAddress, id, storedSize, indexCount}, this);
    FBuffer.swap(stored);
    FDirty = false;
    // A forgotten header's earlier contents cannot vouch for the table, so its change is always
    // announced.
    const bool known = !FForgotten;
    FForgotten = false;
    // On disk the header is tracked by proof, in memory by stamp, never both.
    FProof = disk ? disk->HeaderProof(id) : 0;
    FStamp = disk ? 0 : stamp;
    // The counter moves on with every change of the table; the generation tells a table made
    // again under this identifier (its counter starts anew) from the one held.
    if (known && oldFlag != 0 && oldFlag == GetModifiedFlag() && oldGeneration == GetGeneration()) return;
    storage.NotifyPageChange(id);
}

// The counter is moved on, then the header is either held back for the commit or written at once.
// A held-back copy goes to FPendingBytes and clears FDirty, although the block itself is still
// old.
void TTableHeader::WriteHeader(bool MayWait) {
    static constexpr char Caller[] = "TTableHeader.WriteHeader";
    if (FBuffer.size() < CThIndexBase) OrqDatabaseError(8576, Caller, "", this);
    // Every write moves the counter on, so a reader comparing counters sees the change: 7 becomes
    // 8.
    Store32(FBuffer.data() + CThModifiedFlag, GetModifiedFlag() + 1);
    TBaseIOInterface& storage = Storage();
    // Both are dropped before the write, so a write that fails leaves no stale shortcut.
    FProof = 0;
    FStamp = 0;
    if (TDiskMgr* disk = storage.DiskMgr(); MayWait && disk) {
        // A row written after row in one transaction: the block is written once, at the commit.
        if (const uint64_t proof = disk->HoldBackTableHeader(GetTableID()); proof != 0) {
            FPendingBytes.assign(FBuffer.begin(), FBuffer.end());
            FDirty = false;
            FProof = proof;
            return;
        }
    }
    uint64_t stamp = 0;
    storage.WriteBlockStamped(FBaseAddress, uint32_t(FBuffer.size()), FBuffer.data(), stamp);
    // The full buffer just written supersedes any held-back copy.
    FPendingBytes.clear();
    FDirty = false;
    if (!storage.DiskMgr()) FStamp = stamp;
    if (TDiskMgr* disk = storage.DiskMgr()) {
        disk->TableHeaderWritten(GetTableID());
        FProof = disk->HeaderProof(GetTableID());
    }
}

// A dirty buffer is written in full, which also supersedes any held-back copy. A clean one stores
// only what was held back, if anything.
void TTableHeader::StoreOwed() {
    if (FDirty)
        WriteHeader();
    else
        StorePending();
}

void TTableHeader::StorePending() {
    if (FPendingBytes.empty()) return;
    TBaseIOInterface& storage = Storage();
    uint64_t stamp = 0;
    // The held-back bytes are written as they were taken, so the buffer may have changed since.
    storage.WriteBlockStamped(FBaseAddress, uint32_t(FPendingBytes.size()), FPendingBytes.data(), stamp);
    FPendingBytes.clear();
    if (TDiskMgr* disk = storage.DiskMgr()) {
        disk->TableHeaderWritten(GetTableID());
        // The buffer, unchanged since, is what is stored now.
        FProof = !FDirty && !FForgotten ? disk->HeaderProof(GetTableID()) : 0;
    }
}

// Takes state as given without reading the block. A Proof of 0 makes the next ReadHeader read the
// block, while the restored bytes still supply the old counter and generation for its comparison.
void TTableHeader::Restore(const std::vector<uint8_t>& Bytes, uint32_t Address, uint64_t Proof) {
    FPendingBytes.clear();
    FBuffer = Bytes;
    FBaseAddress = Address;
    FDirty = false;
    FForgotten = false;
    FProof = Proof;
    FStamp = 0;
}

void TTableHeader::DebugDumpStatus(TStrings* Lines) const {
    if (!Lines || FBuffer.size() < CThIndexBase) return;
    Lines->Add(Format("TableID=%d BaseAddr=%d HdrSize=%d UserCount=%d",
                      {GetTableID(), FBaseAddress, GetHeaderSize(), FUserCount}));
    Lines->Add(Format("RecFirstEmpty=%d BlobFE=%d", {GetRecordFirstEmpty(), GetBlobFirstEmpty()}));
    Lines->Add(Format("AutoInc=%d LogRecNo=%d IdxCount=%d",
                      {GetRecordAutoIncVal(), GetLogicalRecordNo(), GetIndexCount()}));
    // Capped at the slots the buffer holds, so a corrupt count cannot make the dump raise.
    const uint32_t count = std::min(GetIndexCount(), SlotsFor(uint32_t(FBuffer.size())));
    for (uint32_t i = 0; i < count; ++i)
        Lines->Add(Format("   Idx=%d Root=%d Depth=%d", {i, GetIndexRoot(int(i)), unsigned(GetIndexDepth(int(i)))}));
}

// ---------------------------------------------------------------------------------------------
// TTableHeaderMgr

TTableHeaderMgr::TTableHeaderMgr() : TCollection(ItemClassOf<TTableHeader>()), FMap(CTableMapSize, 0) {}

TTableHeaderMgr::~TTableHeaderMgr() {
    try {
        // Stores every header still owed before the collection is cleared.
        Close();
    } catch (...) {
        // Dropped: a destructor cannot pass it on.
    }
}

TTableHeader* TTableHeaderMgr::GetItems(int Position) const {
    return static_cast<TTableHeader*>(Items(Position));
}

TTableHeader* TTableHeaderMgr::Add() {
    return static_cast<TTableHeader*>(TCollection::Add());
}

// The entry is not bounds-checked; callers keep it within 0 .. CTableMapEntries - 1. The id lies
// at the entry's start and the address 4 bytes in.
uint32_t TTableHeaderMgr::MapTableID(int Entry) const {
    return Load32(FMap.data() + CTableMapEntrySize * Entry);
}

uint32_t TTableHeaderMgr::MapAddress(int Entry) const {
    return Load32(FMap.data() + CTableMapEntrySize * Entry + 4);
}

void TTableHeaderMgr::SetMapEntry(int Entry, uint32_t TableID, uint32_t Address) {
    Store32(FMap.data() + CTableMapEntrySize * Entry, TableID);
    Store32(FMap.data() + CTableMapEntrySize * Entry + 4, Address);
}

void TTableHeaderMgr::InternalReadMap() {
    Assert(FIOInterface != nullptr, "InternalReadMap: IOInterface = nil");
    // The whole map block is read again at each change, so the copy in FMap is only as fresh as
    // the last read.
    FIOInterface->ReadBlock(FBaseAddress, CTableMapSize, FMap.data());
}

void TTableHeaderMgr::InternalWriteMap() {
    Assert(FIOInterface != nullptr, "InternalReadMap: IOInterface = nil");
    FIOInterface->WriteBlock(FBaseAddress, CTableMapSize, FMap.data());
}

// The base address must be set before opening. The manager registers with the disk manager as a
// header keeper and leaves any earlier keeper.
void TTableHeaderMgr::Open(TBaseIOInterface* IOInterface) {
    if (FBaseAddress == 0)
        OrqDatabaseError(8581, "TTableHeaderMgr.Open", "Base address of table header mapper has not been set", this);
    FIOInterface = IOInterface;
    FClosed.clear();
    InternalReadMap();
    TDiskMgr* disk = IOInterface ? IOInterface->DiskMgr() : nullptr;
    if (FKeptBy && FKeptBy != disk) FKeptBy->RemoveTableHeaderKeeper(this);
    FKeptBy = disk;
    if (disk) disk->AddTableHeaderKeeper(this);
}

// Every owed header is tried even after one fails, and only the first failure is kept. The
// collection and keeper registration are released before it is rethrown, so the manager ends
// closed either way.
void TTableHeaderMgr::Close() {
    std::exception_ptr failure;
    for (int i = 0; i < Count(); ++i) {
        TTableHeader* header = GetItems(i);
        if (!header->Dirty() && !header->Pending()) continue;
        try {
            header->StoreOwed();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    Clear();
    FClosed.clear();
    if (FKeptBy) FKeptBy->RemoveTableHeaderKeeper(this);
    FKeptBy = nullptr;
    if (failure) std::rethrow_exception(failure);
}

bool TTableHeaderMgr::BumpTableHeader(uint32_t TableID) {
    static constexpr char Caller[] = "TTableHeaderMgr.BumpTableHeader";
    // Ids served here run from FBaseTableID to FBaseTableID + CTableMapEntries - 1. The range is
    // compared in 64 bits so neither end can wrap.
    if (!FIOInterface || int64_t(TableID) < FBaseTableID ||
        int64_t(TableID) >= FBaseTableID + CTableMapEntries)
        return false;
    // The stored header changes behind what is remembered of it.
    FClosed.erase(TableID);
    // A write held back: stored now, its counter moved on already.
    if (TTableHeader* open = FindHdrItemByID(TableID); open && open->Pending()) {
        // Storing it is the bump, because the counter moved when WriteHeader held the write back.
        open->StorePending();
        return true;
    }
    InternalReadMap();
    int position;
    if (!FindTableHeaderInMap(TableID, position)) return false;
    const uint32_t address = CheckedMapAddress(position, Caller);
    const uint32_t size = ReadHeaderSize(address);
    std::vector<uint8_t> stored(size);
    FIOInterface->ReadBlock(address, size, stored.data());
    TTableHeader* open = FindHdrItemByID(TableID);
    // An open header that matches the block is written through itself, so its buffer, counter,
    // proof and stamp stay consistent with the store.
    if (open && open->BaseAddress() == address && open->Buffer() == stored) {
        open->WriteHeader();
        return true;
    }
    // Only the counter: values the caller did not write are not the engine's to write.
    Store32(stored.data() + CThModifiedFlag, Load32(stored.data() + CThModifiedFlag) + 1);
    // Only the counter changes in the stored bytes, one above its stored value.
    FIOInterface->WriteBlock(address, size, stored.data());
    return true;
}

// Drops the remembered bytes and marks any open header forgotten, so neither is trusted again.
void TTableHeaderMgr::ForgetTableHeader(uint32_t TableID) {
    FClosed.erase(TableID);
    if (TTableHeader* open = FindHdrItemByID(TableID)) open->Forget();
}

// The map is packed: the first zero id ends the search, and DeleteTable and AddTable keep it that
// way.
bool TTableHeaderMgr::FindTableHeaderInMap(uint32_t TableID, int& Position) const {
    for (int k = 0; k < CTableMapEntries; ++k) {
        const uint32_t id = MapTableID(k);
        if (id == 0) break;
        if (id == TableID) {
            Position = k;
            return true;
        }
    }
    return false;
}

uint32_t TTableHeaderMgr::CheckedMapAddress(int Entry, const char* Caller) {
    const uint32_t address = MapAddress(Entry);
    if (!FIOInterface->CheckLinkAddress(address))
        OrqDatabaseErrorFmt(8962, Caller, "Table map entry %d: table %u has the invalid header address %u",
                            {Entry, MapTableID(Entry), address}, this);
    return address;
}

// Entry is the first zero slot, and TableID is the lowest unused id in the range. With base 1000
// and ids 1000, 1001 and 1003 in use, 1002 is chosen. An id outside the range raises 8962.
void TTableHeaderMgr::FindFreeMapEntry(int& Entry, uint32_t& TableID) const {
    bool used[CTableMapEntries] = {};
    Entry = -1;
    for (int k = 0; k < CTableMapEntries; ++k) {
        const uint32_t id = MapTableID(k);
        if (id == 0) {
            if (Entry < 0) Entry = k;
            continue;
        }
        const int64_t relative = int64_t(id) - FBaseTableID;
        if (relative < 0 || relative >= CTableMapEntries)
            OrqDatabaseErrorFmt(8962, "TTableHeaderMgr.AddTableHeaderToMap", "Table map entry %d holds table id %u",
                                {k, id}, const_cast<TTableHeaderMgr*>(this));
        used[relative] = true;
    }
    if (Entry < 0)
        OrqDatabaseError(9601, "TTableHeaderMgr.AddTableHeaderToMap", "", const_cast<TTableHeaderMgr*>(this));
    // There are at most 999 used entries here, so a free identifier exists.
    int relative = 0;
    while (used[relative]) ++relative;
    // A free entry means fewer than CTableMapEntries ids are in use, so the scan above stops on a
    // false slot within the array.
    TableID = uint32_t(FBaseTableID + relative);
}

// Only a probe is read to learn the size, which must lie between CThIndexBase and
// CTableHeaderBlockSize, else 8961 is raised.
uint32_t TTableHeaderMgr::ReadHeaderSize(uint32_t Address) {
    Assert(FIOInterface != nullptr, "InternalReadMap: IOInterface = nil");
    uint8_t probe[CTableHeaderProbeSize];
    FIOInterface->ReadBlock(Address, CTableHeaderProbeSize, probe);
    const uint32_t size = Load32(probe + CThHeaderSize);
    if (size < CThIndexBase || size > CTableHeaderBlockSize)
        OrqDatabaseErrorFmt(8961, "TTableHeaderMgr.ReadHeaderSize", "Table header at %u: size %u", {Address, size},
                            this);
    return size;
}

int32_t TTableHeaderMgr::AddTable(int IndexCount) {
    static constexpr char Caller[] = "TTableHeaderMgr.AddTable";
    InternalReadMap();
    // In a packed map the last entry is used only when the map is full.
    if (MapTableID(CTableMapEntries - 1) != 0) OrqDatabaseError(9601, Caller, "", this);
    if (IndexCount < 0) throw Exception("Debug check -  header size <> 256");
    const uint32_t size = uint32_t(CalcTableHeaderSize(IndexCount));
    int entry;
    uint32_t id;
    FindFreeMapEntry(entry, id);
    // Any bytes remembered for an earlier table under this id must not be restored into the new
    // one.
    FClosed.erase(id);
    TDiskMgr* disk = FIOInterface->DiskMgr();
    // A new generation tells this table from an earlier one made under the same id. In memory it
    // stays 0.
    const uint32_t generation = disk ? disk->NewTableGeneration() : 0;

    const std::vector<uint8_t> zeros(size, 0);
    FIOInterface->SetFirstEmptyValid(false);
    const uint32_t address = FIOInterface->AllocateNewAddress(size, zeros.data());
    Assert(address != 0, "HeaderMgr. AddTable allocate = 0");
    try {
        // The header is written before the map names it, so the map never points at a block
        // that is not yet a header.
        TTableHeader* header = Add();
        try {
            header->SetBaseAddress(address);
            header->SetHeaderSize(size);
            header->SetIndexCount(uint32_t(IndexCount));
            header->SetTableID(id);
            header->SetGeneration(generation);
            header->WriteHeader();
        } catch (...) {
            delete header;
            throw;
        }
        // The header is only written here and not kept open; OpenTable reads it when needed.
        delete header;
        SetMapEntry(entry, id, address);
        InternalWriteMap();
    } catch (...) {
        // The block goes back; the map is read again by the next change.
        try {
            FIOInterface->SetFirstEmptyValid(false);
            FIOInterface->ReleaseBlock(address, size);
        } catch (...) {
        }
        throw;
    }
    return int32_t(id);
}

// Entries after the deleted one move down by one to keep the map packed. [A,B,C,D,0] with B
// deleted at position 1 gives last = 3, moves C and D to positions 1 and 2, and zeroes entry 3,
// leaving [A,C,D,0,0].
void TTableHeaderMgr::DeleteTable(uint32_t TableID) {
    static constexpr char Caller[] = "TTableHeaderMgr.DeleteTable";
    InternalReadMap();
    int position;
    if (!FindTableHeaderInMap(TableID, position)) OrqDatabaseError(8579, Caller, "Delete table", this);
    const uint32_t address = CheckedMapAddress(position, Caller);
    const uint32_t size = ReadHeaderSize(address);
    // The map forgets the header before its block is freed, so the map never names a free block.
    int last = position;
    while (last + 1 < CTableMapEntries && MapTableID(last + 1) != 0) ++last;
    std::memmove(FMap.data() + CTableMapEntrySize * position, FMap.data() + CTableMapEntrySize * (position + 1),
                 CTableMapEntrySize * (last - position));
    SetMapEntry(last, 0, 0);
    InternalWriteMap();
    FIOInterface->SetFirstEmptyValid(false);
    FIOInterface->ReleaseBlock(address, size);
    FClosed.erase(TableID);
    // The disk manager is told the header changed.
    if (TDiskMgr* disk = FIOInterface->DiskMgr()) disk->TableHeaderChanged(TableID);
}

TTableHeader* TTableHeaderMgr::FindHdrItemByID(uint32_t TableID) const {
    for (int i = 0; i < Count(); ++i)
        if (GetItems(i)->GetTableID() == TableID) return GetItems(i);
    return nullptr;
}

// An open header gains a user. A closed header whose proof is unchanged is restored without any
// read. Otherwise the map and header are read, with the remembered bytes restored first so
// ReadHeader can tell whether the cached pages still hold.
TTableHeader* TTableHeaderMgr::OpenTable(uint32_t TableID) {
    static constexpr char Caller[] = "TTableHeaderMgr.OpenTable";
    if (TTableHeader* open = FindHdrItemByID(TableID)) {
        open->SetUserCount(open->UserCount() + 1);
        return open;
    }
    TDiskMgr* disk = FIOInterface ? FIOInterface->DiskMgr() : nullptr;
    const auto closed = FClosed.find(TableID);
    if (closed != FClosed.end() && disk && closed->second.Proof != 0 &&
        closed->second.Proof == disk->HeaderProof(TableID)) {
        // Closed and opened again under one lock of this connection, with no write of the header
        // between: neither the header nor the map entry that finds it can have changed.
        TTableHeader* header = Add();
        header->Restore(closed->second.Bytes, closed->second.BaseAddress, closed->second.Proof);
        header->SetUserCount(1);
        FClosed.erase(closed);
        return header;
    }
    InternalReadMap();
    int position;
    if (!FindTableHeaderInMap(TableID, position))
        OrqDatabaseError(8581, Caller, "The TableID could not be found: " + IntToStr(int64_t(TableID)), this);
    const uint32_t address = CheckedMapAddress(position, Caller);
    const uint32_t size = ReadHeaderSize(address);
    TTableHeader* header = Add();
    try {
        // The size is set first, because SetHeaderSize wipes the buffer and would erase a base
        // address or id set before it.
        header->SetHeaderSize(size);
        header->SetBaseAddress(address);
        header->SetTableID(TableID);
        // What was held at the close: the header read now keeps the table's cached pages when
        // its counter and generation are still those (TTableHeader::ReadHeader).
        if (closed != FClosed.end() && closed->second.BaseAddress == address && closed->second.Bytes.size() == size)
            header->Restore(closed->second.Bytes, address, 0);
        header->ReadHeader();
    } catch (...) {
        delete header;
        throw;
    }
    // A remembered header is used once, then dropped.
    if (closed != FClosed.end()) FClosed.erase(closed);
    header->SetUserCount(1);
    // The header opens clean even though SetTableID marked it dirty.
    header->SetDirty(false);
    return header;
}

// Only the last user stores what is owed. The header's bytes and proof are then remembered for a
// later OpenTable, and it is deleted.
void TTableHeaderMgr::CloseTable(TTableHeader* Header) {
    if (!Header) OrqDatabaseError(8581, "TTableHeaderMgr.CloseTable", SorqObjectNotAssigned, this);
    Header->SetUserCount(Header->UserCount() - 1);
    if (Header->UserCount() > 0) return;
    // A failed write keeps the header (dirty, no users) for Close to try again.
    Header->StoreOwed();
    const uint32_t id = Header->GetTableID();
    // A forgotten header, or one whose counter is 0, is not remembered, since ReadHeader never
    // keeps cached pages for a zero counter.
    if (!Header->Forgotten() && Header->GetModifiedFlag() != 0)
        FClosed[id] = TClosedHeader{Header->BaseAddress(), Header->Buffer(), Header->Proof()};
    delete Header;
    if (FIOInterface) FIOInterface->NotifyTableClosed(id);
}

// Open headers are listed first, then the whole map is walked. Any id found after a zero entry
// breaks the packing and is reported.
void TTableHeaderMgr::DebugDumpAllHeaders(TStrings* Lines) const {
    if (!Lines) return;
    Lines->Add("Current Headers");
    for (int i = 0; i < Count(); ++i) {
        Lines->Add("Header Item index=" + IntToStr(i));
        GetItems(i)->DebugDumpStatus(Lines);
    }
    Lines->Add("All Headers");
    bool emptySeen = false;
    for (int k = 0; k < CTableMapEntries; ++k) {
        const uint32_t id = MapTableID(k);
        if (id == 0) {
            emptySeen = true;
        } else if (emptySeen) {
            Lines->Add(Format("Eror. Found Table in map above 0 entry: ID = %d Addr=%d", {id, MapAddress(k)}));
        } else {
            Lines->Add(Format("Header MapPos=%d TableID=%d", {2 * k, id}));
        }
    }
}

}  // namespace ostra
