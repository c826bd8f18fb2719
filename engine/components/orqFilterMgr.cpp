// orqFilterMgr: the cursor's filter manager, its row source and its table-bound evaluator.
#include "engine/components/orqFilterMgr.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/components/orqDataSet.h"
#include "engine/components/orqDataSetScopes.h"
#include "engine/components/orqSortByNumber.h"
#include "engine/storage/orqBTreeBulkLoad.h"
#include "engine/storage/orqCacheMgr.h"
#include "engine/storage/orqDisk.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqIndexUnit.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "engine/storage/orqRecordLayout.h"
#include "engine/storage/orqRecordMgr.h"
#include "engine/storage/orqTableHeader.h"
#include "engine/storage/orqTableMgrUnit.h"
#include "host/Collation.h"
#include "host/Streams.h"

namespace ostra {

// ---------------------------------------------------------------------------------------------
// TCursorTableFields

TCursorTableFields::TCursorTableFields(const TInternalFields& Fields) {
    for (int i = 0; i < Fields.Count(); ++i) {
        const TInternalFieldItem* f = Fields.GetIndex(i);
        if ((f->PrivilegeFlags() & C_PRIVREAD) != 0)
            FFields.push_back({f->FieldName(), f->DataType(), f->FieldSize()});
        else
            FUnreadable.push_back(f->FieldName());
    }
}

std::unique_ptr<IOrqTableFields> TCursorTableFields::Clone() const { return std::make_unique<TCursorTableFields>(*this); }

int TCursorTableFields::IndexOfField(const std::string& Name) const {
    for (size_t i = 0; i < FFields.size(); ++i)
        if (AnsiSameText(FFields[i].Name, Name)) return int(i);
    for (const std::string& hidden : FUnreadable)
        if (AnsiSameText(hidden, Name)) OrqDatabaseError(10624, "TCursorTableFields.IndexOfField", hidden, nullptr);
    return -1;
}

// ---------------------------------------------------------------------------------------------
// TOrqExprDBDataProvider

// ---------------------------------------------------------------------------------------------
// TChunkedBlocks

void TChunkedBlocks::Reset(std::size_t BlockSize) {
    FChunks.clear();
    FBlockSize = BlockSize;
    const std::size_t size = std::max<std::size_t>(BlockSize, 1);
    // At least CChunkBytes a small chunk; a large one within one large page (a block more would
    // make the system clear a second large page for a few bytes).
    FPerChunk = (CChunkBytes + size - 1) / size;
    FPerLargeChunk = std::max<std::size_t>(CLargeChunkBytes / size, 1);
    FSmallBlocks = CSmallChunks * FPerChunk;
    FCount = 0;
    FCapacity = 0;
}

uint8_t* TChunkedBlocks::Append() {
    if (FCount == FCapacity) {
        const std::size_t blocks = FChunks.size() < CSmallChunks ? FPerChunk : FPerLargeChunk;
        FChunks.emplace_back(blocks * std::max<std::size_t>(FBlockSize, 1));
        FCapacity += blocks;
    }
    return const_cast<uint8_t*>(At(FCount++));
}

void TOrqExprDBDataProvider::Initialize(TOrqDataSet* Table) {
    Assert(Table != nullptr, "ExprDBDataProvider - source table is not assigned");
    FTable = Table;
    TInternalFields& fields = ProviderFields();
    fields.Assign(&Table->GetInternalFields());
    // The evaluator asks for values by FieldNo: make it the cursor's field number.
    for (int i = 0; i < fields.Count(); ++i) fields.GetIndex(i)->SetFieldNo(fields.GetIndex(i)->FieldIndex());
    Refresh();
}

void TOrqExprDBDataProvider::Refresh() {
    SetDBStringCompare(FTable->StringCompare());
    SetHasPassFilterEvent(FTable->HasFilterEventHandler());
    FFilterBuffer.assign(size_t(FTable->InternalGetRecordSize() + C_RECTRAILERSIZE), 0);
}

void TOrqExprDBDataProvider::Open() {
    TOrqExprDataProvider::Open();
    Refresh();
}

const uint8_t* TOrqExprDBDataProvider::Buffer() const {
    return FReadDataFromRecBuf ? FTable->RecordBuffer() : FFilterBuffer.data();
}

Variant TOrqExprDBDataProvider::GetDataAsVariant(int FieldNo) {
    if (FTable->IsFieldTextBlob(FieldNo)) {
        TStringStream stream;
        bool isNull = true;
        FTable->DataSetGetFieldStreamFromRecBuf(Buffer(), FieldNo, isNull, stream);
        return isNull ? Null() : Variant(stream.DataString());
    }
    Variant value;
    FTable->DataSetGetFieldDataFromRecBufAsVariant(Buffer(), FieldNo, value);
    return value;
}

bool TOrqExprDBDataProvider::IsFieldNull(int FieldNo) { return FTable->GetIsFieldNullFromRecBuf(Buffer(), FieldNo); }

bool TOrqExprDBDataProvider::GetFieldNumber(int FieldNo, double& Value) {
    return FTable->GetFieldNumberFromRecBuf(Buffer(), FieldNo, Value);
}

bool TOrqExprDBDataProvider::GetFieldText(int FieldNo, const char*& Text, size_t& Length) {
    return !FTable->IsFieldTextBlob(FieldNo) && FTable->GetFieldTextFromRecBuf(Buffer(), FieldNo, Text, Length);
}

void TOrqExprDBDataProvider::GetDefaultRecordList(TCompoundList& List) {
    SetBaseRecNo(FTable->InternalPrepareMasterRecordList(List));
}

bool TOrqExprDBDataProvider::MoveToRecord(uint32_t RecNo) {
    FTable->ReadRecordBuffer(RecNo, FFilterBuffer.data());
    return true;
}

namespace {
std::size_t GKeptMatchBytes = TOrqExprDBDataProvider::CKeptMatchBytes;
}  // namespace

bool TOrqExprDBDataProvider::StartStorageWalk(bool Ordered) {
    DropWalkKeys();
    DropKeyCensus();
    DropMatches();
    FWalkKeysCut = false;
    if (FTable->RangeOn()) return false;
    TIndexItem* index = FTable->IndexMgr().CurrentIndex();
    const std::size_t records = index && index->IsOpen() ? std::size_t(std::max(index->GetRecordCount(false), 0)) : 0;
    if (Ordered && index && index->IsOpen()) {
        // Keys for at most a 32nd of the table: a larger result is put in order by a walk of
        // the index (TOrqFilterEvaluator::OrderMatches), which needs none. Keys go in chunks, and
        // no further than the small ones (as many bytes as the records kept in memory beside a
        // spill): a large chunk is a large page taken at once (2 MiB for a few hundred KiB of
        // keys past the small chunks at 2,000,000 rows), which stays with the process's kept
        // pages once the keys go. A result past that many keys is put in order by the walk of
        // the index too.
        FWalkKeyIndex = index;
        const std::size_t keySize = std::size_t(std::max(index->Tree().MaximumKeySize(), 1));
        FWalkKeys.Reset(std::size_t(index->Tree().MaximumKeySize()));
        FWalkKeyLimit = std::min({records / 32, FWalkKeys.SmallCapacity(),
                                  std::max<std::size_t>(GKeptMatchBytes / CSpillShare / keySize, 1)});
        FWalkKeysCutAtLimit = FWalkKeyLimit < records / 32;
        // Room for as many addresses as may be kept: growing would copy them again and again (a
        // large allocation costs memory only as it is filled).
        FWalkKeyAddresses.reserve(FWalkKeyLimit);
        // A unique integer key's values, noted as the walk reads every record, number the
        // matches without a walk of the index (OrderMatches).
        if (records > 0) StartKeyCensus(*index, records);
    }
    // The records passed are kept for the walk that follows (a filtered walk, or a query's fill
    // through its table's filter), so that it does not read their pages again: on disk only (a
    // table in memory reads a record without a page). For an ordered result up to a quarter of
    // the table, those past the memory's bound in a spill file; else up to an eighth.
    KeepMatches(Ordered ? records / 4 : records / 8, Ordered);
    FTable->RecordMgr().StartStorageOrderWalk();
    return true;
}

void TOrqExprDBDataProvider::StartKeyCensus(TIndexItem& Index, std::size_t Records) {
    TBTree& tree = Index.Tree();
    if (Records > std::size_t(INT32_MAX) || !FKeyCensus.Prepare(tree)) return;
    // The span of values: the first and the last entries' records (two record reads).
    const uint32_t first = tree.GetAddrOfRecNo(1), last = tree.GetAddrOfRecNo(int(Records));
    if (first == 0 || last == 0) return;
    int64_t low = 0, high = 0;
    FTable->ReadRecordBuffer(first, FFilterBuffer.data());
    if (!FKeyCensus.Value(FFilterBuffer.data(), low)) return;
    FTable->ReadRecordBuffer(last, FFilterBuffer.data());
    if (!FKeyCensus.Value(FFilterBuffer.data(), high)) return;
    if (FKeyCensus.Start(low, high, Records)) FCensusIndex = &Index;
}

void TOrqExprDBDataProvider::SetKeptMatchBytes(std::size_t Bytes) { GKeptMatchBytes = std::max<std::size_t>(Bytes, 1); }

void TOrqExprDBDataProvider::KeepMatches(std::size_t Limit, bool Spill) {
    if (Limit == 0 || FTable->StorageChangeCount() == 0) return;
    FMatchSize = std::size_t(FTable->RecordMgr().RecordSize());
    // Where the records past memory are spilled, memory keeps few: new memory costs more (a
    // page fault per page) than writing the records to a file and reading them back.
    const std::size_t memoryBytes = Spill ? GKeptMatchBytes / CSpillShare : GKeptMatchBytes;
    FMatchMemoryLimit = std::min(Limit, std::max<std::size_t>(memoryBytes / std::max<std::size_t>(FMatchSize, 1), 1));
    FMatchSpillWanted = Spill && FMatchSize > 0 && FMatchSize <= CSpillPieceBytes;
    FMatchLimit = FMatchSpillWanted ? Limit : FMatchMemoryLimit;
    FMatchStamp = FTable->ContentStamp();
    FMatchRecords.Reset(FMatchSize);
    FMatchAddresses.reserve(FMatchLimit);
}

bool TOrqExprDBDataProvider::SpillEncrypted() const { return FTable->RecordsEncrypted(); }

bool TOrqExprDBDataProvider::SpillMatch() {
    if (!FMatchSpill.IsOpen()) {
        if (!FMatchSpill.Open(".ostra-matches-", SpillEncrypted())) return false;
        FSpillPiece.reserve(CSpillPieceBytes);
    }
    if (FSpillPiece.size() + FMatchSize > CSpillPieceBytes && !FlushSpillPiece()) return false;
    FSpillPiece.insert(FSpillPiece.end(), FFilterBuffer.data(), FFilterBuffer.data() + FMatchSize);
    return true;
}

bool TOrqExprDBDataProvider::FlushSpillPiece() {
    if (FSpillPiece.empty()) return true;
    if (!FMatchSpill.WritePiece(int64_t(FSpilledBytes), FSpillPiece.data(), FSpillPiece.size())) {
        // The spilled records are lost: the walk keeps what memory holds, its matches past
        // that are read from their pages.
        FMatchSpill.Close();
        FMatchAddresses.resize(FMatchRecords.Count());
        FMatchLimit = FMatchRecords.Count();
        FMatchOverflow = true;
        FSpilledBytes = 0;
        std::vector<uint8_t>().swap(FSpillPiece);
        return false;
    }
    FSpilledBytes += FSpillPiece.size();
    FSpillPiece.clear();
    return true;
}

void TOrqExprDBDataProvider::StartCandidateEvaluation() {
    DropWalkKeys();
    DropKeyCensus();
    DropMatches();
    FWalkKeysCut = false;
    TIndexItem* index = FTable->IndexMgr().CurrentIndex();
    if (FReadDataFromRecBuf || !index || !index->IsOpen()) return;
    KeepMatches(std::size_t(std::max(index->GetRecordCount(false), 0)) / 8, false);
}

void TOrqExprDBDataProvider::StorageWalkMatch(uint32_t Address) {
    FKeyCensus.NoteMatch();
    // Records are kept up to their limit; a walk reads the matches past it from their pages.
    if (FMatchSize > 0) {
        if (FMatchRecords.Count() < FMatchMemoryLimit) {
            std::memcpy(FMatchRecords.Append(), FFilterBuffer.data(), FMatchSize);
            FMatchAddresses.push_back(Address);
        } else if (FMatchAddresses.size() < FMatchLimit && FMatchSpillWanted && SpillMatch()) {
            FMatchAddresses.push_back(Address);
        } else {
            FMatchOverflow = true;
            // A failed spill keeps no more.
            if (FMatchSpillWanted && !FMatchSpill.IsOpen()) FMatchSpillWanted = false;
        }
    }
    if (!FWalkKeyIndex) return;
    if (FWalkKeyAddresses.size() >= FWalkKeyLimit) {
        FWalkKeysCut = FWalkKeysCutAtLimit;
        DropWalkKeys();
        return;
    }
    FWalkKeyAddresses.push_back(Address);
    FWalkKeyIndex->CreateTempKeyBuffer(FFilterBuffer.data(), FWalkKeys.Append(), nullptr);
}

const TChunkedBlocks* TOrqExprDBDataProvider::WalkKeys(const TIndexItem& Index,
                                                       const TCompoundList& Matching) const {
    if (FWalkKeyIndex != &Index || FWalkKeyAddresses != Matching.List1()) return nullptr;
    return &FWalkKeys;
}

bool TOrqExprDBDataProvider::MatchesCurrent() const {
    return !FMatchAddresses.empty() && FTable->ContentStamp() == FMatchStamp;
}

std::size_t TOrqExprDBDataProvider::MatchPosition(uint32_t Address) {
    if (!FMatchChecked) {
        FMatchChecked = true;
        if (!std::is_sorted(FMatchAddresses.begin(), FMatchAddresses.end())) {
            FMatchOrder.resize(FMatchAddresses.size());
            for (std::size_t i = 0; i < FMatchOrder.size(); ++i) FMatchOrder[i] = uint32_t(i);
            std::sort(FMatchOrder.begin(), FMatchOrder.end(),
                      [&](uint32_t A, uint32_t B) { return FMatchAddresses[A] < FMatchAddresses[B]; });
        }
    }
    if (FMatchOrder.empty()) {
        const auto at = std::lower_bound(FMatchAddresses.begin(), FMatchAddresses.end(), Address);
        return at == FMatchAddresses.end() || *at != Address ? SIZE_MAX : std::size_t(at - FMatchAddresses.begin());
    }
    const auto at = std::lower_bound(FMatchOrder.begin(), FMatchOrder.end(), Address,
                                     [&](uint32_t P, uint32_t A) { return FMatchAddresses[P] < A; });
    return at == FMatchOrder.end() || FMatchAddresses[*at] != Address ? SIZE_MAX : std::size_t(*at);
}

void TOrqExprDBDataProvider::RankKeptMatches(const TCompoundList& Matching, std::vector<uint32_t>& KeptRanks) {
    if (!FMatchSpill.IsOpen() || FRanked) return;
    if (!FlushSpillPiece()) return;
    const std::size_t kept = FMatchAddresses.size(), entry = 8 + FMatchSize;
    FRankCount = std::size_t(Matching.Count());
    if (KeptRanks.size() == kept) {
        // The ordering's walk numbered the kept records: their ranks are at hand.
        FRankOf = std::move(KeptRanks);
    } else {
        FRankOf.assign(kept, UINT32_MAX);
        const std::vector<uint32_t>& addresses = Matching.List1();
        for (std::size_t r = 0; r < addresses.size(); ++r) {
            const std::size_t p = MatchPosition(addresses[r]);
            if (p != SIZE_MAX) FRankOf[p] = uint32_t(r);
        }
    }
    // Segments of slots (address and record) as large as the records kept in memory; at most
    // 256 of them, so that the pieces written while the records are spread stay large enough.
    FSegmentSlots = std::max<std::size_t>({GKeptMatchBytes / CSpillShare / (4 + FMatchSize), (FRankCount + 255) / 256, 1});
    const std::size_t segments = std::max<std::size_t>((FRankCount + FSegmentSlots - 1) / FSegmentSlots, 1);
    FSegmentFill.assign(segments, 0);
    // A piece of CSpillPieceBytes / 2 a segment, within as much memory as the records kept in
    // memory take (they go as they are placed) and never less than CSpillPieceBytes in all:
    // pieces of a 64 KiB share were a few KiB each, a write each (9,700 writes for the 250,000
    // matches of 2,000,000 rows), and a piece larger than half a spill piece saves few writes
    // for the fresh memory it costs.
    const std::size_t share = std::clamp(segments * (CSpillPieceBytes / 2), CSpillPieceBytes,
                                         std::max(GKeptMatchBytes / CSpillShare, CSpillPieceBytes));
    const std::size_t perPiece = std::max<std::size_t>(share / segments / entry, 1);
    const std::size_t pieceBytes = perPiece * entry;
    std::vector<uint8_t> pieces(segments * pieceBytes);
    std::vector<std::size_t> used(segments, 0);
    bool ok = FRankSpill.Open(".ostra-ranked-", SpillEncrypted());
    auto write = [&](std::size_t Segment) {
        if (!ok || used[Segment] == 0) return;
        const int64_t at = int64_t(Segment * FSegmentSlots * entry + FSegmentFill[Segment]);
        ok = FRankSpill.WritePiece(at, pieces.data() + Segment * pieceBytes, used[Segment]);
        FSegmentFill[Segment] += used[Segment];
        used[Segment] = 0;
    };
    auto place = [&](std::size_t Position, const uint8_t* Record) {
        const uint32_t rank = FRankOf[Position];
        if (!ok || rank == UINT32_MAX) return;
        const std::size_t segment = rank / FSegmentSlots;
        if (used[segment] + entry > pieceBytes) write(segment);
        uint8_t* to = pieces.data() + segment * pieceBytes + used[segment];
        std::memcpy(to, &rank, 4);
        std::memcpy(to + 4, &FMatchAddresses[Position], 4);
        std::memcpy(to + 8, Record, FMatchSize);
        used[segment] += entry;
    };
    // The records in memory, then the spilled ones read back front to back.
    const std::size_t inMemory = FMatchRecords.Count();
    for (std::size_t p = 0; ok && p < inMemory; ++p) place(p, FMatchRecords.At(p));
    FMatchRecords.Reset(FMatchSize);
    std::vector<uint8_t> read(CSpillPieceBytes / FMatchSize * FMatchSize);
    for (std::size_t offset = 0; ok && offset < FSpilledBytes;) {
        const std::size_t want = std::min(read.size(), FSpilledBytes - offset);
        if (FMatchSpill.Read(int64_t(offset), read.data(), want) != int64_t(want)) {
            ok = false;
            break;
        }
        const std::size_t first = inMemory + offset / FMatchSize;
        for (std::size_t i = 0; i < want / FMatchSize; ++i) place(first + i, read.data() + i * FMatchSize);
        offset += want;
    }
    for (std::size_t s = 0; ok && s < segments; ++s) write(s);
    FMatchSpill.Close();
    FSpilledBytes = 0;
    std::vector<uint8_t>().swap(FSpillPiece);
    if (!ok) {
        DropMatches();
        return;
    }
    FRanked = true;
    FLoadedSegment = SIZE_MAX;
    FRankHint = 0;
}

bool TOrqExprDBDataProvider::LoadSegment(std::size_t Segment) {
    const std::size_t slot = 4 + FMatchSize, entry = 8 + FMatchSize;
    if (!FSegment) FSegment = std::make_unique<platform::TMemoryChunk>(FSegmentSlots * slot);
    FLoadedSegment = SIZE_MAX;
    uint8_t* slots = FSegment->Data();
    const std::size_t first = Segment * FSegmentSlots;
    const std::size_t count = std::min(FSegmentSlots, FRankCount - std::min(FRankCount, first));
    for (std::size_t i = 0; i < count; ++i) std::memset(slots + i * slot, 0, 4);
    std::vector<uint8_t> read(std::max<std::size_t>(CSpillPieceBytes / entry, 1) * entry);
    const int64_t base = int64_t(Segment * FSegmentSlots * entry);
    for (std::size_t offset = 0; offset < FSegmentFill[Segment];) {
        const std::size_t want = std::min(read.size(), FSegmentFill[Segment] - offset);
        if (FRankSpill.Read(base + int64_t(offset), read.data(), want) != int64_t(want)) return false;
        for (std::size_t i = 0; i + entry <= want; i += entry) {
            uint32_t rank;
            std::memcpy(&rank, read.data() + i, 4);
            if (rank < first || rank - first >= count) return false;
            std::memcpy(slots + (rank - first) * slot, read.data() + i + 4, slot);
        }
        offset += want;
    }
    FLoadedSegment = Segment;
    return true;
}

const uint8_t* TOrqExprDBDataProvider::RankedMatch(uint32_t Address) {
    const std::size_t slot = 4 + FMatchSize;
    auto at = [&](std::size_t Rank) -> const uint8_t* {
        if (Rank >= FRankCount || Rank / FSegmentSlots != FLoadedSegment) return nullptr;
        const uint8_t* entry = FSegment->Data() + (Rank % FSegmentSlots) * slot;
        uint32_t address;
        std::memcpy(&address, entry, 4);
        return address == Address && Address != 0 ? entry + 4 : nullptr;
    };
    // A walk asks for the records in their order: the one after the last served first.
    std::size_t rank = FRankHint;
    const uint8_t* record = at(rank);
    if (!record) {
        const std::size_t position = MatchPosition(Address);
        if (position == SIZE_MAX || FRankOf[position] == UINT32_MAX) return nullptr;
        rank = FRankOf[position];
        if (rank / FSegmentSlots != FLoadedSegment && !LoadSegment(rank / FSegmentSlots)) return nullptr;
        record = at(rank);
        if (!record) return nullptr;
    }
    FRankHint = rank + 1;
    return record;
}

const uint8_t* TOrqExprDBDataProvider::KeptMatch(uint32_t Address) {
    if (FMatchAddresses.empty()) return nullptr;
    if (FRanked) return RankedMatch(Address);
    // A walk asks for the records in their order: the one after the last found first (the
    // walk passes the blocks mostly in address order).
    std::size_t position = FMatchHint;
    if (position >= FMatchAddresses.size() || FMatchAddresses[position] != Address) {
        position = MatchPosition(Address);
        if (position == SIZE_MAX) return nullptr;
    }
    // Spilled records are served once ranked only.
    if (position >= FMatchRecords.Count()) return nullptr;
    FMatchHint = position + 1;
    return FMatchRecords.At(position);
}

void TOrqExprDBDataProvider::DropMatches() {
    FMatchSize = 0;
    FMatchLimit = 0;
    FMatchHint = 0;
    std::vector<uint32_t>().swap(FMatchAddresses);
    std::vector<uint32_t>().swap(FMatchOrder);
    FMatchRecords.Reset(0);
    FMatchChecked = false;
    FMatchMemoryLimit = 0;
    FMatchSpillWanted = false;
    FMatchOverflow = false;
    FMatchSpill.Close();
    std::vector<uint8_t>().swap(FSpillPiece);
    FSpilledBytes = 0;
    FRanked = false;
    FRankSpill.Close();
    std::vector<uint32_t>().swap(FRankOf);
    std::vector<std::size_t>().swap(FSegmentFill);
    FSegmentSlots = 0;
    FRankCount = 0;
    FSegment.reset();
    FLoadedSegment = SIZE_MAX;
    FRankHint = 0;
}

void TOrqExprDBDataProvider::DropWalkKeys() {
    FWalkKeyIndex = nullptr;
    FWalkKeyLimit = 0;
    FWalkKeysCutAtLimit = false;
    std::vector<uint32_t>().swap(FWalkKeyAddresses);
    FWalkKeys.Reset(0);
}

void TOrqExprDBDataProvider::DropKeyCensus() {
    FKeyCensus.Clear();
    FCensusIndex = nullptr;
}

int TOrqExprDBDataProvider::IndexRoadShare(bool FoundOrder) {
    TBaseIOInterface* records = FTable->RecordMgr().IOInterface();
    if (!records) return 0;
    if (records->IOMode() == iomMemory) return C_INDEXROADWARMSHARE;
    TDiskMgr* disk = records->DiskMgr();
    if (!disk || !disk->IsOpen()) return 0;
    const TCacheMgr& cache = disk->File().PageCache();
    // A listed record found in the cache costs a lookup and a key search, one read from the file
    // costs about as much as a thousand records of the walk (a few dozen when it is not numbered
    // in the cursor's order): the expected cost of a listed one for the share Held of the record
    // pages the cache holds.
    const int fromFile = FoundOrder ? C_INDEXROADFOUNDSHARE : C_INDEXROADSHARE;
    auto share = [fromFile](double Held) {
        return C_INDEXROADWARMSHARE + int((fromFile - C_INDEXROADWARMSHARE) * (1 - std::clamp(Held, 0.0, 1.0)));
    };
    // A cache holding few pages beside the table's record pages holds at most that share of
    // them: no need to ask which (the table's size from its records and their blocks).
    TIndexItem* index = FTable->IndexMgr().CurrentIndex();
    const double recordPages = index && index->IsOpen() && disk->PageSize() > 0
                                   ? double(std::max(index->GetRecordCount(false), 0)) * records->BlockSize() /
                                         disk->PageSize()
                                   : 0;
    const double most = recordPages > 0 ? cache.CachedCount() / recordPages : 1;
    if (most < 0.5) return share(most);
    // The pages to ask about, spread over the record pages, while the table is as it was when
    // they were picked (listing the pages reads the file's map).
    const TContentStamp stamp = FTable->ContentStamp();
    if (FSamplePages.empty() || !(stamp == FSampleStamp)) {
        FSamplePages.clear();
        std::vector<uint32_t> runs;
        uint32_t runBytes = 0;
        if (!records->ListBlockRuns(runs, runBytes) || runs.empty()) return 0;
        const uint32_t pageSize = disk->PageSize();
        const std::size_t perRun = std::max<std::size_t>((std::size_t(runBytes) + pageSize - 1) / pageSize, 1);
        const std::size_t pages = runs.size() * perRun;
        const std::size_t samples = std::min(pages, CResidencySamples);
        for (std::size_t i = 0; i < samples; ++i) {
            const std::size_t page = (2 * i + 1) * pages / (2 * samples);
            FSamplePages.push_back(runs[page / perRun] + uint32_t(page % perRun) * pageSize);
        }
        FSampleStamp = stamp;
    }
    const std::size_t held = std::size_t(
        std::count_if(FSamplePages.begin(), FSamplePages.end(), [&](uint32_t Base) { return cache.Holds(Base); }));
    return share(double(held) / double(FSamplePages.size()));
}

bool TOrqExprDBDataProvider::NextInStorageWalk(uint32_t& Address) {
    if (!FTable->RecordMgr().NextInStorageOrder(Address, FFilterBuffer.data())) return false;
    FKeyCensus.Note(FFilterBuffer.data());
    return true;
}

const uint8_t* TOrqExprDBDataProvider::StorageWalkRecord() const {
    return FReadDataFromRecBuf ? nullptr : FFilterBuffer.data();
}

const TInternalFieldItem* TOrqExprDBDataProvider::RecordField(int FieldNo) const {
    // The descriptor GetFieldNumber and GetFieldText read by (the cursor's Field(FieldNo)).
    const TInternalFields& fields = FTable->GetInternalFields();
    for (int i = 0; i < fields.Count(); ++i)
        if (fields.GetIndex(i)->FieldIndex() == FieldNo) return fields.GetIndex(i);
    return nullptr;
}

TInternalFieldItem* TOrqExprDBDataProvider::FindField(const TParserToken*, const std::string& Name) {
    return ProviderFields().FindField(Name);
}

bool TOrqExprDBDataProvider::PassFilterEvent(int RecNo) { return FTable->PassFilterEvent(uint32_t(RecNo)); }

void TOrqExprDBDataProvider::CopyFilterBufFromRecBuf() {
    std::memcpy(FFilterBuffer.data(), FTable->RecordBuffer(), FFilterBuffer.size());
}

// ---------------------------------------------------------------------------------------------
// TOrqFilterEvaluator

TOrqFilterEvaluator::TOrqFilterEvaluator(TOrqDataSet& Table)
    : FProvider(std::make_unique<TOrqExprDBDataProvider>()), FTableList(std::make_unique<TTableList>()) {
    FProvider->Initialize(&Table);
    SetDataProvider(FProvider.get());
    TTableNameItem* item = FTableList->Add();
    item->SetTableName(Table.TableName());
    TCursorTableFields fields(Table.GetInternalFields());
    item->SetTableFields(&fields);
    SetTables(FTableList.get());
    TIndexManager& indexes = Table.IndexMgr();
    for (int i = 0; i < indexes.Count(); ++i) {
        TIndexItem* index = indexes.GetItems(i);
        if (index->IsOpen()) IndexQueryMgr().Add(index->IndexName(), &index->Tree());
    }
}

TOrqFilterEvaluator::~TOrqFilterEvaluator() {
    // The base's lists and optimizer go before the row source and table list they refer to.
    Close();
}

int TOrqFilterEvaluator::SearchRecordNo(TIndexItem& Index, const uint8_t* Record) {
    Index.CreateKeyBuffer(Record, nullptr);
    return SearchedRecordNo(Index);
}

int TOrqFilterEvaluator::SearchedRecordNo(TIndexItem& Index) {
    return Index.FullIndexSearch(stEQ) == 0 ? Index.GetRecordNo() : 0;
}

int TOrqFilterEvaluator::CursorRecordNo(uint32_t Address) {
    TOrqDataSet& table = *FProvider->Table();
    TIndexItem* index = table.IndexMgr().CurrentIndex();
    FRecord.resize(size_t(table.InternalGetRecordSize() + C_RECTRAILERSIZE));
    table.ReadRecordBuffer(Address, FRecord.data());
    const int recNo = SearchRecordNo(*index, FRecord.data());
    table.InvalidateTreeCursors();
    return recNo;
}

namespace {

// Puts Keyed (positions of Keys, rising) in the order of their keys: by a number from the first key
// field (Number), whole keys compared where the numbers tie, and the positions (Position) where
// the keys tie too.
template <class T, class TNumber, class TPosition>
void SortByKeys(std::vector<T>& Keyed, TNumber Number, TPosition Position, const TChunkedBlocks& Keys,
                TIndexItem& Index) {
    SortByNumber(Keyed, Number);
    for (std::size_t i = 0; i < Keyed.size();) {
        std::size_t end = i + 1;
        while (end < Keyed.size() && Number(Keyed[end]) == Number(Keyed[i])) ++end;
        if (end - i > 1)
            std::sort(Keyed.begin() + std::ptrdiff_t(i), Keyed.begin() + std::ptrdiff_t(end), [&](const T& A, const T& B) {
                const int order = Index.CompareKeyBuffers(Keys.At(Position(A)), Keys.At(Position(B)), nullptr, nullptr);
                return order != 0 ? order < 0 : Position(A) < Position(B);
            });
        i = end;
    }
}

}  // namespace

bool TOrqFilterEvaluator::OrderMatches(TCompoundList& Matching, bool FromStorageWalk) {
    std::vector<uint32_t> ranks;
    if (!PutInCursorOrder(Matching, FromStorageWalk, ranks)) return false;
    // The records the walk spilled follow the result's order.
    FProvider->RankKeptMatches(Matching, ranks);
    return true;
}

bool TOrqFilterEvaluator::PutInCursorOrder(TCompoundList& Matching, bool FromStorageWalk, std::vector<uint32_t>& KeptRanks) {
    FOrderedByKeyCensus = false;
    TOrqDataSet& table = *FProvider->Table();
    TIndexItem* current = table.IndexMgr().CurrentIndex();
    // The storage walk's keys of the matches, taken here or never.
    const TChunkedBlocks* keys = FromStorageWalk && current ? FProvider->WalkKeys(*current, Matching) : nullptr;
    struct TDropKeys {
        TOrqExprDBDataProvider& Provider;
        ~TDropKeys() {
            Provider.DropWalkKeys();
            Provider.DropKeyCensus();
        }
    } dropKeys{*FProvider};
    if (table.RangeOn()) return false;
    FOrderedByKeyCensus = FromStorageWalk && OrderByKeyCensus(Matching, KeptRanks);
    if (FOrderedByKeyCensus) return true;
    TIndexItem& index = *current;
    // A share of the table this large is taken in one walk of the index: searching or stepping
    // to each match costs more than passing every entry. So is a storage walk's result past the
    // keys it could keep (each match would be read again for its key).
    constexpr int64_t WalkShare = 32;
    if ((int64_t(Matching.Count()) * WalkShare >= index.GetRecordCount(false) ||
         (FromStorageWalk && FProvider->WalkKeysCut())) &&
        OrderByIndexWalk(Matching, KeptRanks))
        return true;
    if (int64_t(Matching.Count()) * 8 > index.GetRecordCount(false)) return false;
    const std::vector<uint32_t>& addresses = Matching.List1();
    // One 8-byte slot a match serves every step below (new memory costs a page fault per
    // 4 KiB): first the matches' positions in the order they are taken (the low 32 bits), then
    // each match's record number and address packed (the number above: numbers are positive,
    // so the slots sort as the pairs would).
    std::vector<uint64_t> slots;
    // The matches are taken in key order when their keys are at hand (then no record is read
    // again, and neighbouring matches are mostly reached by steps), else in the order given.
    if (keys) {
        // A number from the first key field orders most pairs (TKeySortPrefix). When the numbers
        // span less than 2^32, each goes with its position into the slot.
        const TKeySortPrefix prefix(index.Tree());
        slots.resize(addresses.size());
        uint64_t low = UINT64_MAX, high = 0;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            slots[i] = prefix.Of(keys->At(i));
            low = std::min(low, slots[i]);
            high = std::max(high, slots[i]);
        }
        if (high - low <= UINT32_MAX) {
            for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = (slots[i] - low) << 32 | i;
            SortByKeys(slots, [](uint64_t V) { return V >> 32; }, [](uint64_t V) { return uint32_t(V); }, *keys, index);
        } else {
            std::vector<std::pair<uint64_t, uint32_t>> keyed(slots.size());
            for (std::size_t i = 0; i < keyed.size(); ++i) keyed[i] = {slots[i], uint32_t(i)};
            SortByKeys(keyed, [](const auto& P) { return P.first; }, [](const auto& P) { return P.second; }, *keys, index);
            for (std::size_t i = 0; i < keyed.size(); ++i) slots[i] = keyed[i].second;
        }
    } else {
        slots.resize(addresses.size());
        for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = i;
    }
    // Matches often come in the index's own order a few entries apart (matches taken in key
    // order, a storage-order result of a table filled in key order, an index answer whose keys
    // end in the record number): the tree cursor then steps from the last match to the next
    // one, and the record number counts the steps. A match not found within MaxSteps is
    // searched by its key; when steps rarely find the next match, they are no longer tried.
    constexpr int MaxSteps = 32;
    int lastRecNo = 0;  // the tree cursor's entry, when it stands on the last match
    int stepHits = 0, stepMisses = 0;
    std::size_t found = 0;  // slots before it hold matches with their record numbers
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const uint32_t position = uint32_t(slots[i]);
        const uint32_t address = addresses[position];
        int recNo = 0;
        if (lastRecNo > 0) {
            for (int step = 1; step <= MaxSteps && index.NextKey(); ++step)
                if (index.GetRecordAddress() == address) {
                    recNo = lastRecNo + step;
                    break;
                }
            if (recNo > 0) {
                ++stepHits;
            } else if (++stepMisses >= 16 && stepMisses > 4 * stepHits) {
                lastRecNo = -1;  // steps are not worth trying in this list
            }
        }
        if (recNo == 0 && keys) {
            index.CopyKeyBuffer(keys->At(position), nullptr);
            recNo = SearchedRecordNo(index);
        } else if (recNo == 0) {
            // The record as the evaluation kept it while the table is unchanged, else its page.
            const uint8_t* kept = FProvider->MatchesCurrent() ? FProvider->KeptMatch(address) : nullptr;
            if (!kept) {
                uint8_t* record = nullptr;
                table.RecordMgr().ReadRecordByRef(address, record);
                kept = record;
            }
            recNo = SearchRecordNo(index, kept);
        }
        if (lastRecNo >= 0) lastRecNo = recNo;
        if (recNo > 0) slots[found++] = uint64_t(uint32_t(recNo)) << 32 | address;
    }
    slots.resize(found);
    table.InvalidateTreeCursors();
    // Taken in key order the matches mostly come with rising record numbers already.
    if (!std::is_sorted(slots.begin(), slots.end())) std::sort(slots.begin(), slots.end());
    Matching.Clear();
    Matching.Reserve(int(slots.size()));
    for (const uint64_t slot : slots) Matching.Add(uint32_t(slot), int32_t(slot >> 32));
    return true;
}

bool TOrqFilterEvaluator::OrderByKeyCensus(TCompoundList& Matching, std::vector<uint32_t>& KeptRanks) {
    TOrqDataSet& table = *FProvider->Table();
    TIndexItem* current = table.IndexMgr().CurrentIndex();
    TKeyCensus* census = current ? FProvider->KeyCensus(*current) : nullptr;
    const std::size_t entries = census ? std::size_t(std::max(current->GetRecordCount(false), 0)) : 0;
    const std::size_t count = std::size_t(Matching.Count());
    if (!census || !census->Complete(entries, count)) return false;
    // The addresses in the walk's order (the census's), read while the ordered pairs go into
    // Matching's own lists, whose pages the walk touched already. When they are the very list of
    // the records the provider kept, that list serves; else Matching's is taken over.
    const std::vector<uint32_t>& kept = FProvider->KeptAddresses();
    const bool sharesKept = Matching.List1() == kept;
    std::vector<uint32_t> own;
    if (!sharesKept) own = Matching.TakeList1();
    const std::vector<uint32_t>& addresses = sharesKept ? kept : own;
    TCompoundList ordered = std::move(Matching);
    std::vector<uint32_t> ranks;
    ordered.Resize(int(count));
    const bool done = census->Finish(entries, count, ranks, [&](std::size_t I, uint32_t Place, int32_t RecordNo) {
        ordered.SetPair(int(Place), addresses[I], RecordNo);
    });
    if (!done) {
        // Matching as it came (its numbers are all 0 after a storage walk).
        ordered.Clear();
        for (const uint32_t address : addresses) ordered.Add(address, 0);
        Matching = std::move(ordered);
        return false;
    }
    // The ranks of the kept records: the kept records are the first matches in the walk's order.
    KeptRanks.clear();
    if (sharesKept) {
        KeptRanks = std::move(ranks);
    } else if (!kept.empty() && kept.size() <= addresses.size() &&
               std::equal(kept.begin(), kept.end(), addresses.begin())) {
        ranks.resize(kept.size());
        KeptRanks = std::move(ranks);
    }
    Matching = std::move(ordered);
    return true;
}

bool TOrqFilterEvaluator::OrderByIndexWalk(TCompoundList& Matching, std::vector<uint32_t>& KeptRanks) {
    TOrqDataSet& table = *FProvider->Table();
    KeptRanks.clear();
    const std::vector<uint32_t>& kept = FProvider->KeptAddresses();
    // The matches' addresses sorted, each once. A storage walk's come in address order already,
    // and are then the very list of the records it kept when it kept them all: that list serves
    // (Matching's, 8 bytes a match with its numbers, goes at once), else Matching's is taken
    // over; only a list out of order is copied to be sorted.
    std::vector<uint32_t> own;
    bool sharesKept = false;
    {
        const std::vector<uint32_t>& list = Matching.List1();
        if (std::adjacent_find(list.begin(), list.end(), std::greater_equal<uint32_t>()) == list.end()) {
            sharesKept = list == kept;
            if (!sharesKept) own = Matching.TakeList1();
        } else {
            own = list;
            std::sort(own.begin(), own.end());
            if (std::adjacent_find(own.begin(), own.end()) != own.end()) return false;
        }
    }
    const std::vector<uint32_t>& sorted = sharesKept ? kept : own;
    // The ordered pairs go into Matching's own lists where it still has them: the storage walk
    // took room there for every match it might keep, pages already touched, where fresh lists
    // would pay a first touch of each of their pages (about 200 at 100,000 matches).
    TCompoundList ordered = std::move(Matching);
    ordered.Clear();
    std::vector<uint32_t> ranks(sorted.size(), UINT32_MAX);
    if (!sorted.empty()) {
        const uint32_t low = sorted.front(), high = sorted.back();
        std::size_t left = sorted.size();
        ordered.Reserve(int(sorted.size()));
        // The entry at Address is match I: numbered as the walk passes it.
        auto take = [&](std::size_t I, uint32_t Address, int RecordNo) {
            ranks[I] = uint32_t(ordered.Count());
            ordered.Add(Address, RecordNo);
            return --left > 0;
        };
        // Membership and position through a bitmap of cells of the address span, a cell as wide
        // as the closest two matches lie apart (a record block at most), so that each cell holds
        // one match at most: the position of a match is the count of the cells set before it
        // (a count for each word of the map and the bits below in the word). The cell of an
        // address is found by a multiplication (a reciprocal rounded up keeps addresses a cell
        // apart in different cells). Where the map would take more than a few bytes a match,
        // buckets of the address span serve instead.
        uint32_t gap = UINT32_MAX;
        for (std::size_t i = 1; i < sorted.size(); ++i) gap = std::min(gap, sorted[i] - sorted[i - 1]);
        const uint64_t reciprocal = gap == UINT32_MAX ? 1 : ((uint64_t(1) << 32) + gap - 1) / gap;
        auto cellOf = [reciprocal](uint32_t Offset) { return (uint64_t(Offset) * reciprocal) >> 32; };
        const uint64_t cells = cellOf(high - low) + 1;
        // On disk a record's address is the file offset of its block, and blocks do not
        // overlap: with cells no wider than a block, no other record shares a match's cell, and
        // an entry whose cell is set is that match (no look at the sorted list, a cache miss a
        // match).
        const TBaseIOInterface* records = table.RecordMgr().IOInterface();
        const bool exact = records && records->IOMode() == iomDiskFixedSize && gap <= records->BlockSize();
        if (cells <= uint64_t(sorted.size()) * 32) {
            const std::size_t words = std::size_t((cells + 63) / 64);
            std::vector<uint64_t> bits(words, 0);
            std::vector<uint32_t> before(words, 0);
            for (const uint32_t address : sorted) {
                const uint64_t cell = cellOf(address - low);
                bits[cell >> 6] |= uint64_t(1) << (cell & 63);
            }
            for (std::size_t w = 1; w < words; ++w)
                before[w] = before[w - 1] + uint32_t(__builtin_popcountll(bits[w - 1]));
            table.VisitCursorOrder([&](uint32_t Address, int RecordNo) {
                if (Address < low || Address > high) return true;
                const uint64_t cell = cellOf(Address - low);
                const uint64_t word = bits[cell >> 6], below = (uint64_t(1) << (cell & 63));
                if ((word & below) == 0) return true;
                const std::size_t i = before[cell >> 6] + std::size_t(__builtin_popcountll(word & (below - 1)));
                return (!exact && sorted[i] != Address) || take(i, Address, RecordNo);
            });
        } else {
            // Buckets of the address span, about one match a bucket: a match is found among the
            // few addresses of its bucket (4 bytes a match).
            int shift = 0;
            while ((uint64_t(high - low) >> shift) >= sorted.size()) ++shift;
            std::vector<uint32_t> starts(std::size_t((uint64_t(high - low) >> shift) + 2), 0);
            for (const uint32_t address : sorted) ++starts[((address - low) >> shift) + 1];
            for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
            // A bit for each eighth of a bucket that holds a match (a byte a match): most
            // entries, which match nothing, are passed on that bit.
            const int fine = std::max(shift - 3, 0);
            std::vector<uint64_t> occupied(std::size_t((uint64_t(high - low) >> fine >> 6) + 1), 0);
            for (const uint32_t address : sorted) {
                const uint32_t bit = (address - low) >> fine;
                occupied[bit >> 6] |= uint64_t(1) << (bit & 63);
            }
            table.VisitCursorOrder([&](uint32_t Address, int RecordNo) {
                if (Address < low || Address > high) return true;
                const uint32_t bit = (Address - low) >> fine;
                if ((occupied[bit >> 6] >> (bit & 63) & 1) == 0) return true;
                const uint32_t bucket = (Address - low) >> shift;
                for (uint32_t i = starts[bucket], end = starts[bucket + 1]; i < end; ++i)
                    if (sorted[i] == Address) return take(i, Address, RecordNo);
                return true;
            });
        }
        table.InvalidateTreeCursors();
    }
    // The ranks of the kept records, when the walk kept the first of the sorted matches.
    if (sharesKept) {
        KeptRanks = std::move(ranks);
    } else if (!kept.empty() && kept.size() <= sorted.size() && std::equal(kept.begin(), kept.end(), sorted.begin())) {
        ranks.resize(kept.size());
        KeptRanks = std::move(ranks);
    }
    Matching = std::move(ordered);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TPreparedFilters

std::vector<uint32_t>& TPreparedFilters::AddFilter(const std::string& Text, TFilterOptions Options) {
    auto entry = std::make_unique<TPreparedFilter>();
    entry->FilterText = Text;
    entry->FilterOptions = Options;
    const int at = IndexOf(Text, Options);
    if (at >= 0) {
        FItems[size_t(at)] = std::move(entry);
        return FItems[size_t(at)]->RecordList;
    }
    FItems.push_back(std::move(entry));
    return FItems.back()->RecordList;
}

int TPreparedFilters::IndexOf(const std::string& Text, TFilterOptions Options) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (AnsiSameText(FItems[i]->FilterText, Text)) return FItems[i]->FilterOptions == Options ? int(i) : -1;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// TFilterMgr

TFilterMgr::TFilterMgr() = default;

TFilterMgr::~TFilterMgr() {
    CloseFilter();
    FEvaluator.reset();
}

void TFilterMgr::SetQueryActive(bool Value) {
    FQueryActive = Value;
    if (!Value) FPreparedFilters.Clear();
}

void TFilterMgr::CreateEvaluator(TOrqDataSet& Table, bool SortedOutput) {
    CloseFilter();
    FEvaluator.reset();
    FEvaluatorReusable = false;
    FTable = &Table;
    FEvaluator = std::make_unique<TOrqFilterEvaluator>(Table);
    FEvaluatorAssigned = false;
    FEvaluatorGeneration = Table.IndexMgrGeneration();
    ConfigureEvaluator(Table, SortedOutput);
}

void TFilterMgr::ConfigureEvaluator(TOrqDataSet& Table, bool SortedOutput) {
    CloseFilter();
    FEvaluator->SetFilterText(Table.Filter());
    FEvaluator->SetFilterOptions(Table.FilterOptions());
    FEvaluator->SetSortedOutput(SortedOutput);
    FEvaluator->SetExcludeRelopNulls(FExcludeRelopNulls);
    FEvaluator->SetQueryActive(FQueryActive);
    FEvaluator->SetForceFullScan(FForceFullScan);
    FEvaluator->SetIndexRoadLimits(FIndexRoadMinRecords, FIndexRoadShare);
}

bool TFilterMgr::OpenFilter(TOrqDataSet& Table) {
    CreateEvaluator(Table, FOrdered);
    TOrqDataSet::TReadLockScope lock(Table);
    const bool opened = FEvaluator->Open();
    // The index scans moved the trees' cursors.
    Table.InvalidateTreeCursors();
    lock.Release();
    if (!opened) {
        FErrorText = FEvaluator->GetErrors();
        return false;
    }
    IndexLists();
    FActive = true;
    return true;
}

void TFilterMgr::AssignExpr(TOrqDataSet& Table, TOrqFilterExprDriver& Driver) {
    // The evaluator of the last expression for this table takes the next one while the table's
    // index trees are the same ones (a prepared query run again assigns its filter at every
    // run); making one costs more than a key lookup.
    if (FEvaluator && FEvaluatorReusable && FTable == &Table && Table.Filter().empty() &&
        FEvaluatorGeneration == Table.IndexMgrGeneration())
        ConfigureEvaluator(Table, Driver.EnforceExprOrder());
    else
        CreateEvaluator(Table, Driver.EnforceExprOrder());
    FEvaluatorReusable = Table.Filter().empty();
    FEvaluatorAssigned = true;
    TOrqDataSet::TReadLockScope lock(Table);
    FEvaluator->DataProvider()->Open();
    // The filter text's expression, which the driver's is combined with.
    if (!Table.Filter().empty() && !FEvaluator->Parse()) {
        FErrorText = FEvaluator->GetErrors();
        OrqDatabaseError(10051, "TFilterMgr.AssignExpr", FErrorText, nullptr);
    }
    FEvaluator->AssignExpr(Driver, oeoAND);
    Table.InvalidateTreeCursors();
    lock.Release();
    FErrorText = FEvaluator->GetErrors();
    IndexLists();
    FActive = !Driver.AssessExprOnly();
}

void TFilterMgr::ListPending() const {
    if (!FEvaluator || !FEvaluator->ListPending()) return;
    auto& self = const_cast<TFilterMgr&>(*this);
    TOrqDataSet::TReadLockScope lock(*FTable);
    FEvaluator->ListNow();
    FTable->InvalidateTreeCursors();
    lock.Release();
    self.IndexLists();
}

bool TFilterMgr::VisitPendingMatches(const TOrqBaseFilterEvaluator::TMatchVisit& Visit) {
    return FActive && FEvaluator && FEvaluator->VisitPendingMatches(Visit);
}

void TFilterMgr::CloseFilter() {
    if (FEvaluator) {
        FEvaluator->Close();
        // What the evaluation kept for walks through its result (keys, census, records) ends
        // with the filter: the next evaluation would drop it before it starts anyway.
        TOrqExprDBDataProvider& provider = FEvaluator->Provider();
        provider.DropWalkKeys();
        provider.DropKeyCensus();
        provider.DropMatches();
    }
    // The positions go with the filter, as its lists do.
    std::vector<std::pair<uint32_t, int>>().swap(FFilterPos);
    FFilterSorted = false;
    FFilterUnique = false;
    std::vector<std::pair<uint32_t, int>>().swap(FMasterPos);
    FActive = false;
}

void TFilterMgr::ResetFilter() {
    FPreparedFilters.Clear();
    if (!FEvaluator || !FTable) return;
    if (FEvaluatorGeneration != FTable->IndexMgrGeneration()) {
        // The cursor's index trees were made anew (the table emptied or re-indexed): the
        // evaluator's index lists point at the old ones. A filter text is evaluated again by a
        // new evaluator; an assigned expression, which only the query engine can give again,
        // is dropped with its evaluator.
        if (FEvaluatorAssigned) {
            CloseFilter();
            FEvaluator.reset();
            FEvaluatorReusable = false;
        } else if (!OpenFilter(*FTable)) {
            OrqDatabaseError(10051, "TFilterMgr.ResetFilter", FErrorText, nullptr);
        }
        return;
    }
    TOrqDataSet::TReadLockScope lock(*FTable);
    bool opened;
    if (FActive) {
        // The expression stays (the filter text's, or the one a query assigned): only the rows
        // are read again.
        FEvaluator->DataProvider()->Open();
        opened = FEvaluator->Evaluate();
    } else {
        opened = FEvaluator->Open();
    }
    FTable->InvalidateTreeCursors();
    lock.Release();
    IndexLists();
    FActive = opened;
}

void TFilterMgr::RefreshDataProvider() {
    if (FEvaluator) FEvaluator->Provider().Refresh();
}

namespace {

// Positions := (address, position) of List's addresses, sorted by address, each address once at
// its first position.
void IndexPositions(const std::vector<uint32_t>& List, std::vector<std::pair<uint32_t, int>>& Positions) {
    Positions.clear();
    Positions.reserve(List.size());
    for (size_t i = 0; i < List.size(); ++i) Positions.emplace_back(List[i], int(i));
    std::sort(Positions.begin(), Positions.end());
    Positions.erase(std::unique(Positions.begin(), Positions.end(),
                                [](const auto& A, const auto& B) { return A.first == B.first; }),
                    Positions.end());
}

// The position of Address in Positions (IndexPositions), or -1.
int PositionOf(const std::vector<std::pair<uint32_t, int>>& Positions, uint32_t Address) {
    const auto at = std::lower_bound(Positions.begin(), Positions.end(), std::make_pair(Address, INT_MIN));
    return at != Positions.end() && at->first == Address ? at->second : -1;
}

}  // namespace

void TFilterMgr::IndexLists() {
    FFilterPos.clear();
    FMasterPos.clear();
    FFilterSorted = false;
    FFilterUnique = false;
    // A pending list is indexed once made (ListPending).
    if (!FEvaluator || FEvaluator->ListPending()) return;
    const auto& filtered = FEvaluator->RecordList().List1();
    // A list in address order (a query's) is searched as it is; another gets its positions, at
    // once unless it is known to hold each address once (a walk then finds every position at
    // its hint and never needs them).
    FFilterSorted = std::adjacent_find(filtered.begin(), filtered.end(), std::greater_equal<uint32_t>()) == filtered.end();
    FFilterUnique = FEvaluator->RecordListUnique();
    if (!FFilterSorted && !FFilterUnique) IndexPositions(filtered, FFilterPos);
}

int TFilterMgr::FilterPosition(uint32_t RecAddr) const {
    ListPending();
    if (FEvaluator) {
        // In a list that holds each address once a match at the hint is the answer.
        const auto& list = FEvaluator->RecordList().List1();
        if (FFilterSorted || FFilterUnique || list.size() == FFilterPos.size())
            for (const size_t p : {FPositionHint, FPositionHint + 1})
                if (p < list.size() && list[p] == RecAddr) {
                    FPositionHint = p;
                    return int(p);
                }
        if (FFilterSorted) {
            const auto at = std::lower_bound(list.begin(), list.end(), RecAddr);
            if (at == list.end() || *at != RecAddr) return -1;
            FPositionHint = size_t(at - list.begin());
            return int(FPositionHint);
        }
        if (FFilterUnique && FFilterPos.size() != list.size()) IndexPositions(list, FFilterPos);
    }
    const int position = PositionOf(FFilterPos, RecAddr);
    if (position >= 0) FPositionHint = size_t(position);
    return position;
}

int TFilterMgr::MasterPosition(uint32_t RecAddr) {
    const auto& master = GetMasterList().List1();
    if (FMasterPos.size() != master.size()) IndexPositions(master, FMasterPos);
    return PositionOf(FMasterPos, RecAddr);
}

const TCompoundList& TFilterMgr::GetCurrentFilter() const {
    Assert(FEvaluator != nullptr, "ExprFilter is not assigned");
    ListPending();
    return FEvaluator->RecordList();
}

const TCompoundList& TFilterMgr::GetMasterList() const {
    Assert(FEvaluator != nullptr, "ExprFilter is not assigned");
    ListPending();
    return FEvaluator->DefaultRecords();
}

const TCompoundList* TFilterMgr::GetCurrentFilterList() {
    ListPending();
    return FEvaluator ? &FEvaluator->RecordList() : nullptr;
}

int TFilterMgr::GetBaseRecNo() {
    ListPending();
    return FEvaluator ? FEvaluator->GetBaseRecNo() : 0;
}

bool TFilterMgr::Accepted(uint32_t RecAddr) {
    return FTable == nullptr || !FTable->HasFilterEventHandler() || FTable->PassFilterEvent(RecAddr);
}

TOrqExprDBDataProvider* TFilterMgr::KeptMatches() const {
    return FEvaluator && FEvaluator->Provider().MatchesCurrent() ? &FEvaluator->Provider() : nullptr;
}

bool TFilterMgr::CheckRecordInFilter(uint32_t RecAddr) { return FActive && InFilter(RecAddr) && Accepted(RecAddr); }

int TFilterMgr::GetFilterRecordCount() {
    if (!FActive) return 0;
    const TCompoundList& list = GetCurrentFilter();
    if (FTable == nullptr || !FTable->HasFilterEventHandler()) return list.Count();
    int count = 0;
    for (uint32_t address : list.List1())
        if (FTable->PassFilterEvent(address)) ++count;
    return count;
}

int TFilterMgr::GetRecNo(uint32_t RecAddr) {
    if (FQueryActive) return int(RecAddr);
    return CursorRecNo(RecAddr);
}

int TFilterMgr::CursorRecNo(uint32_t RecAddr) {
    if (!FEvaluator || RecAddr == 0) return 0;
    // A passing record carries its number in the filter list.
    const int at = FilterPosition(RecAddr);
    if (at >= 0) return GetCurrentFilter().List2()[size_t(at)];
    if (FEvaluator->DefaultRecordsFetched()) {
        const int position = MasterPosition(RecAddr);
        return position < 0 ? 0 : GetMasterList().List2()[size_t(position)];
    }
    return FEvaluator->CursorRecordNo(RecAddr);
}

uint32_t TFilterMgr::MoveBy(uint32_t RecAddr, int Distance) {
    const int at = FilterPosition(RecAddr);
    if (at < 0) return 0;
    if (Distance == 0) return RecAddr;
    const auto& list = GetCurrentFilter().List1();
    const int count = int(list.size());
    if (FTable == nullptr || !FTable->HasFilterEventHandler()) {
        const int64_t target = int64_t(at) + Distance;
        return target < 0 || target >= count ? 0 : list[size_t(target)];
    }
    // Only records the event accepts count.
    const int step = Distance > 0 ? 1 : -1;
    int remaining = std::abs(Distance);
    for (int p = at + step; p >= 0 && p < count; p += step)
        if (FTable->PassFilterEvent(list[size_t(p)]) && --remaining == 0) return list[size_t(p)];
    return 0;
}

void TFilterMgr::ListFrom(uint32_t RecAddr, int Step, int Count, std::vector<uint32_t>& Addresses,
                          std::vector<int>& Numbers) {
    Addresses.assign(1, RecAddr);
    Numbers.assign(1, GetRecNo(RecAddr));
    const int at = FilterPosition(RecAddr);
    if (at < 0) return;
    const TCompoundList& filter = GetCurrentFilter();
    const auto& list = filter.List1();
    const auto& numbers = filter.List2();
    // Only records the event accepts count (as MoveBy's steps).
    const bool events = FTable != nullptr && FTable->HasFilterEventHandler();
    for (int p = at + Step; p >= 0 && p < int(list.size()) && int(Addresses.size()) < Count; p += Step) {
        if (events && !FTable->PassFilterEvent(list[size_t(p)])) continue;
        Addresses.push_back(list[size_t(p)]);
        // A passing record's number is the list's (GetRecNo).
        Numbers.push_back(FQueryActive ? int(list[size_t(p)]) : numbers[size_t(p)]);
    }
    FPositionHint = size_t(at);
}

uint32_t TFilterMgr::MoveToEnd(bool First) {
    const auto& list = GetCurrentFilter().List1();
    if (list.empty()) return 0;
    const uint32_t end = First ? list.front() : list.back();
    if (FTable == nullptr || !FTable->HasFilterEventHandler()) return end;
    return InternalFindNearestRecAddr(end, First ? stGE : stLE);
}

uint32_t TFilterMgr::FindNearest(uint32_t RecAddr, bool Forward) {
    return RecAddr == 0 ? 0 : InternalFindNearestRecAddr(RecAddr, Forward ? stGE : stLE);
}

uint32_t TFilterMgr::FindFilterRecord(uint32_t RecAddr, TIndexSearchType SearchType) {
    return InternalFindNearestRecAddr(RecAddr, SearchType);
}

uint32_t TFilterMgr::InternalFindNearestRecAddr(uint32_t RecAddr, TIndexSearchType SearchType) {
    Assert(FEvaluator != nullptr, "Filter allocation error. Current Filter has not been assigned");
    if (RecAddr == 0 || GetCurrentFilter().Count() == 0) return 0;
    // Where RecAddr stands: a position in the list the walks go through.
    int p = -1;
    if (FQueryActive) {
        p = FilterPosition(RecAddr);
        if (p < 0) return 0;
    } else if (FEvaluator->DefaultRecordsFetched()) {
        p = MasterPosition(RecAddr);
        if (p < 0) return 0;
    }
    // Without the master list the filter is in record-number order: RecAddr's neighbours are
    // found by its record number.
    int recNo = 0;
    if (p < 0 && !FQueryActive) {
        recNo = CursorRecNo(RecAddr);
        if (recNo == 0) return 0;
    }
    auto walk = [&](int Step) -> uint32_t {
        if (FQueryActive)
            OrqDatabaseError(8581, "TFilterMgr.InternalFindNearestRecAddr", "Error in filter find nearest in active query",
                             nullptr);
        if (p < 0) {
            const auto& list = GetCurrentFilter().List1();
            const auto& numbers = GetCurrentFilter().List2();
            int i = Step > 0 ? int(std::upper_bound(numbers.begin(), numbers.end(), recNo) - numbers.begin())
                             : int(std::lower_bound(numbers.begin(), numbers.end(), recNo) - numbers.begin()) - 1;
            for (; i >= 0 && i < int(list.size()); i += Step)
                if (Accepted(list[size_t(i)])) return list[size_t(i)];
            return 0;
        }
        const auto& master = GetMasterList().List1();
        // Only a passing record can stop the walk, so the event is asked for those alone.
        for (int i = p + Step; i >= 0 && i < int(master.size()); i += Step)
            if (InFilter(master[size_t(i)]) && Accepted(master[size_t(i)])) return master[size_t(i)];
        return 0;
    };
    const bool here = InFilter(RecAddr) && Accepted(RecAddr);
    switch (SearchType) {
        case stLT:
            return walk(-1);
        case stLE:
            return here ? RecAddr : walk(-1);
        case stEQ:
            return here ? RecAddr : 0;
        case stGE:
            return here ? RecAddr : walk(1);
        case stGT:
            return walk(1);
        case stLEG: {
            const uint32_t found = here ? RecAddr : walk(1);
            return found != 0 ? found : walk(-1);
        }
    }
    return 0;
}

}  // namespace ostra
