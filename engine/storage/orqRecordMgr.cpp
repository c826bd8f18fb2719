// orqRecordMgr: the record manager, the blob entries and their list.
#include "engine/storage/orqRecordMgr.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/orqConsts.h"
#include "engine/storage/orqDisk.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "host/Exceptions.h"
#include "host/Streams.h"

namespace ostra {

// ---------------------------------------------------------------------------------------------
// TBlob, TBlobMgr

TBlob::TBlob(TCollection* ACollection) : TCollectionItem(ACollection), FStream(std::make_unique<TMemoryStream>()) {}

TBlob::~TBlob() = default;

void TBlob::Assign(const TPersistent* Source) {
    const auto* src = dynamic_cast<const TBlob*>(Source);
    if (!src) {
        TCollectionItem::Assign(Source);
        return;
    }
    if (src == this) return;
    FRecID = src->FRecID;
    FFieldNo = src->FFieldNo;
    FState = src->FState;
    FStream->Clear();
    src->FStream->SaveToStream(*FStream);
    FStream->SetPosition(0);
}

TBlobMgr::TBlobMgr() : TCollection(ItemClassOf<TBlob>()) {}

TBlob* TBlobMgr::Add() {
    return static_cast<TBlob*>(TCollection::Add());
}

TBlob* TBlobMgr::GetItems(int Position) const {
    return static_cast<TBlob*>(Items(Position));
}

void TBlobMgr::SetItems(int Position, const TBlob* Value) {
    TCollection::SetItems(Position, Value);
}

TBlob* TBlobMgr::FindBlob(uint32_t RecID, int32_t FieldNo) const {
    for (int i = 0; i < Count(); ++i) {
        TBlob* blob = GetItems(i);
        if (blob->FieldNo() == FieldNo && (RecID == 0 || blob->RecID() == RecID)) return blob;
    }
    return nullptr;
}

void TBlobMgr::InvalidateStreams() {
    for (int i = 0; i < Count(); ++i) GetItems(i)->SetState(bsInvalid);
}

TBlobState TBlobMgr::CheckBlobStates() const {
    if (Count() == 0) return bsNone;
    bool modified = false;
    for (int i = 0; i < Count(); ++i) {
        const TBlobState state = GetItems(i)->State();
        if (state == bsInvalid) return bsInvalid;
        if (state == bsModified) modified = true;
    }
    return modified ? bsModified : bsValid;
}

// ---------------------------------------------------------------------------------------------
// TRecordMgr

TRecordMgr::TRecordMgr() : FBlobMgr(std::make_unique<TBlobMgr>()), FFields(std::make_unique<TInternalFields>()) {}

TRecordMgr::~TRecordMgr() = default;

void TRecordMgr::SetRecordSize(int32_t Value) {
    Assert(FInternalBuffer.empty(), "Setting record size when buffers set");
    FRecordSize = Value;
}

void TRecordMgr::Open(TBaseIOInterface* IOInterface) {
    if (FRecordSize <= 0) OrqDatabaseError(8576, "TRecordMgr.Open", "", this);
    FInternalBuffer.assign(size_t(FRecordSize), 0);
    FIOInterface = IOInterface;
    // The field indexes come from the stored table definition: a damaged one (an index out of
    // range or given twice) is refused as such before the layout is prepared from it.
    std::vector<bool> seen(std::size_t(std::max(FFields->Count(), 0)), false);
    for (int i = 0; i < FFields->Count(); ++i) {
        const int index = FFields->GetIndex(i)->FieldIndex();
        if (index < 0 || index >= FFields->Count() || seen[std::size_t(index)])
            OrqDatabaseErrorFmt(8581, "TRecordMgr.Open", SorqValueInvalidFmt, {"FieldIndex"}, this);
        seen[std::size_t(index)] = true;
    }
    // So do the fields' offsets: every byte a field's null flag, size marker and value occupy
    // must lie inside the record, or reads and writes of the record would go past its buffers.
    for (int i = 0; i < FFields->Count(); ++i) {
        const TInternalFieldItem* field = FFields->GetIndex(i);
        const bool inside =
            field->NullFlagOffset() >= 0 && field->NullFlagOffset() < FRecordSize && field->DataOffset() >= 0 &&
            field->FieldSize() >= 0 && int64_t(field->DataOffset()) + field->FieldSize() <= FRecordSize &&
            (field->SizeMarkerOffset() == 0 ||
             (field->SizeMarkerOffset() > 0 && int64_t(field->SizeMarkerOffset()) + 2 <= FRecordSize));
        if (!inside) OrqDatabaseErrorFmt(8581, "TRecordMgr.Open", SorqValueInvalidFmt, {"FieldOffset"}, this);
    }
    FFields->Open();
    FFields->SetRecordSize(FRecordSize);
    FBlobMgr->Clear();
    for (int i = 0; i < FFields->Count(); ++i) {
        const TInternalFieldItem* field = FFields->GetIndex(i);
        if (!IsBlobFieldType(field->DataType())) continue;
        TBlob* blob = FBlobMgr->Add();
        blob->SetFieldNo(field->FieldIndex());
        blob->SetState(bsInvalid);
    }
}

void TRecordMgr::Close() {
    FFields->Close();
    FBlobMgr->Clear();
    FInternalBuffer.clear();
    FInternalBuffer.shrink_to_fit();
    ReleaseWalk();
}

void TRecordMgr::ReleaseWalk() {
    std::vector<uint32_t>().swap(FWalkBlocks);
    std::vector<uint32_t>().swap(FWalkRuns);
    std::vector<uint8_t>().swap(FWalkPage);
    std::vector<uint8_t*>().swap(FWalkPageBuffers);
    std::vector<const uint8_t*>().swap(FWalkRecords);
    std::vector<uint32_t>().swap(FWalkAheadBases);
    std::vector<uint8_t>().swap(FWalkSpan.Buffer);
    FWalkSpan.Bytes = 0;
    FWalkPast = false;
    FWalkNext = FWalkRun = FWalkPageCount = FWalkPageNext = FWalkAheadLeft = 0;
    FWalkRunOffset = 0;
}

void TRecordMgr::NotOpen(const char* Caller) {
    OrqDatabaseError(8576, Caller, "", this);
}

uint32_t TRecordMgr::AddRecord(const uint8_t* Buffer) {
    CheckOpen("TRecordMgr.AddRecord");
    const uint32_t address = FIOInterface->AllocateNewAddress(uint32_t(FRecordSize), Buffer);
    std::memcpy(FInternalBuffer.data(), Buffer, size_t(FRecordSize));
    return address;
}

void TRecordMgr::ReadRecord(uint32_t RecordID, uint8_t* Buffer, bool KeepCopy) {
    CheckOpen("TRecordMgr.ReadRecord");
    FIOInterface->ReadBlock(RecordID, uint32_t(FRecordSize), Buffer);
    if (!KeepCopy) return;
    std::memcpy(FInternalBuffer.data(), Buffer, size_t(FRecordSize));
    FBlobMgr->InvalidateStreams();
}

void TRecordMgr::ReadRecordByRef(uint32_t RecordID, uint8_t*& Buffer) {
    CheckOpen("TRecordMgr.ReadRecordByRef");
    FIOInterface->ReadBlockByRef(RecordID, uint32_t(FRecordSize), Buffer);
}

void TRecordMgr::ReadRecords(const uint32_t* RecordIDs, uint8_t* const* Buffers, std::size_t Count,
                             int32_t HoldPages) {
    CheckOpen("TRecordMgr.ReadRecords");
    FIOInterface->ReadBlocks(RecordIDs, Buffers, Count, uint32_t(FRecordSize), HoldPages);
}

void TRecordMgr::UpdateRecord(uint32_t RecordID, const uint8_t* Buffer) {
    CheckOpen("TRecordMgr.UpdateRecord");
    FIOInterface->WriteBlock(RecordID, uint32_t(FRecordSize), Buffer);
    std::memcpy(FInternalBuffer.data(), Buffer, size_t(FRecordSize));
}

void TRecordMgr::DeleteRecord(uint32_t RecordID) {
    CheckOpen("TRecordMgr.DeleteRecord");
    FIOInterface->ReleaseBlock(RecordID, uint32_t(FRecordSize));
    FBlobMgr->InvalidateStreams();
}

void TRecordMgr::StartStorageOrderWalk() {
    CheckOpen("TRecordMgr.StartStorageOrderWalk");
    FWalkBlocks.clear();
    FWalkRuns.clear();
    const TDiskMgr* disk = FIOInterface->IOMode() == iomMemory ? nullptr : FIOInterface->DiskMgr();
    FWalkByRuns = disk && disk->IsOpen() && FRecordSize > 0 && FIOInterface->BlockSize() > 0 &&
                  FIOInterface->ListBlockRuns(FWalkRuns, FWalkRunBytes);
    if (!FWalkByRuns) FIOInterface->ListBlocks(FWalkBlocks);
    const uint32_t pageSize = disk ? disk->PageSize() : 0;
    FWalkPassPages =
        FWalkByRuns && pageSize > 0 ? FWalkRuns.size() * ((uint64_t(FWalkRunBytes) + pageSize - 1) / pageSize) : 0;
    FWalkNext = 0;
    FWalkRun = 0;
    FWalkRunOffset = 0;
    FWalkPageCount = FWalkPageNext = 0;
    FWalkAheadLeft = 0;
    FWalkPast = false;
    FWalkSpan.Bytes = 0;  // pages read before may have changed since
}

bool TRecordMgr::NextWalkPage(uint32_t PageSize) {
    const uint32_t blockSize = FIOInterface->BlockSize();
    FWalkBlocks.clear();
    while (FWalkBlocks.empty()) {
        if (FWalkRun >= FWalkRuns.size()) return false;
        const uint32_t run = FWalkRuns[FWalkRun];
        const uint32_t page = (run + FWalkRunOffset) / PageSize;
        // A run starts at a page: the blocks that start in one page all lie in one run.
        while (uint64_t(FWalkRunOffset) + blockSize <= FWalkRunBytes && (run + FWalkRunOffset) / PageSize == page) {
            FWalkBlocks.push_back(run + FWalkRunOffset);
            FWalkRunOffset += blockSize;
        }
        if (uint64_t(FWalkRunOffset) + blockSize > FWalkRunBytes) {
            ++FWalkRun;
            FWalkRunOffset = 0;
        }
    }
    return true;
}

void TRecordMgr::LoadWalkPagesAhead(uint32_t PageSize) {
    // 16 pages: the page cache's longest run, and one read per 64 KiB block of the file, so
    // that a walk never makes the file's map serve it (FileMap.h: warm blocks).
    constexpr std::size_t CWalkAheadPages = 16;
    const uint32_t blockSize = FIOInterface->BlockSize();
    FWalkAheadBases.clear();
    FWalkAheadBases.push_back(FWalkBlocks.front() / PageSize * PageSize);
    // The pages the following blocks start in, from where NextWalkPage left the walk.
    std::size_t run = FWalkRun;
    uint32_t offset = FWalkRunOffset;
    while (FWalkAheadBases.size() < CWalkAheadPages && run < FWalkRuns.size()) {
        if (uint64_t(offset) + blockSize > FWalkRunBytes) {
            ++run;
            offset = 0;
            continue;
        }
        const uint32_t address = FWalkRuns[run] + offset;
        const uint32_t base = address / PageSize * PageSize;
        if (base < FWalkAheadBases.back()) break;  // runs out of address order: the batch ends
        if (base != FWalkAheadBases.back()) FWalkAheadBases.push_back(base);
        // On to the first block that starts in the next page.
        const uint64_t next = uint64_t(base) + PageSize - FWalkRuns[run];  // beyond offset
        offset += uint32_t((next - offset + blockSize - 1) / blockSize * blockSize);
    }
    // Each page is read once: past the page cache where the storage can, so that the pages are
    // neither copied into the cache nor take its room; otherwise loaded into it in runs.
    FWalkPast = FIOInterface->PassReadable(FWalkPassPages);
    if (!FWalkPast) FIOInterface->LoadPages(FWalkAheadBases.data(), FWalkAheadBases.size());
    FWalkAheadLeft = FWalkAheadBases.size() - 1;
}

bool TRecordMgr::NextInStorageOrder(uint32_t& RecordID, uint8_t* Buffer) {
    CheckOpen("TRecordMgr.NextInStorageOrder");
    const uint8_t* record = nullptr;
    if (WalkStep(RecordID, Buffer, record)) {
        if (record != Buffer) std::memcpy(Buffer, record, std::size_t(FRecordSize));
        return true;
    }
    // The walk is over: its lists (in memory 4 bytes a record) and page buffers are not kept.
    ReleaseWalk();
    return false;
}

bool TRecordMgr::NextInStorageOrderInPlace(uint32_t& RecordID, const uint8_t*& Record) {
    CheckOpen("TRecordMgr.NextInStorageOrderInPlace");
    if (WalkStep(RecordID, nullptr, Record)) return true;
    ReleaseWalk();
    return false;
}

bool TRecordMgr::WalkStep(uint32_t& RecordID, uint8_t* Buffer, const uint8_t*& Record) {
    const TDiskMgr* disk = FWalkByRuns ? FIOInterface->DiskMgr() : nullptr;
    const uint32_t pageSize = disk && disk->IsOpen() ? disk->PageSize() : 0;
    const std::size_t size = std::size_t(FRecordSize);
    if (pageSize > 0) {
        for (;;) {
            for (; FWalkPageNext < FWalkPageCount; ++FWalkPageNext) {
                const uint8_t* stored = FWalkRecords[FWalkPageNext];
                // A free block's first bytes are zero: its in-use flag is clear.
                if (stored[C_RECINUSEOFFSET] == 0) continue;
                Record = stored;
                RecordID = FWalkBlocks[FWalkPageNext++];
                return true;
            }
            // The blocks of the next page, read together.
            if (!NextWalkPage(pageSize)) return false;
            if (FWalkAheadLeft == 0)
                LoadWalkPagesAhead(pageSize);
            else
                --FWalkAheadLeft;
            const std::size_t count = FWalkBlocks.size();
            FWalkPage.resize(count * size);
            const uint32_t base = FWalkBlocks.front() / pageSize * pageSize;
            const std::size_t at = FWalkAheadBases.size() - 1 - FWalkAheadLeft;  // this page's place in the batch
            uint32_t avail = 0;
            const uint8_t* page =
                FWalkPast ? FIOInterface->ReadPassPage(base, FWalkAheadBases.data() + at, FWalkAheadBases.size() - at,
                                                       FWalkSpan, avail)
                          : nullptr;
            FWalkRecords.resize(count);
            if (page) {
                // The records are handed out from the pages read; a block reaching past the bytes
                // read goes through the cache alone.
                for (std::size_t i = 0; i < count; ++i) {
                    const uint32_t offset = FWalkBlocks[i] - base;
                    if (offset <= avail && avail - offset >= size) {
                        FWalkRecords[i] = page + offset;
                    } else {
                        FIOInterface->ReadBlock(FWalkBlocks[i], uint32_t(size), FWalkPage.data() + i * size);
                        FWalkRecords[i] = FWalkPage.data() + i * size;
                    }
                }
            } else {
                FWalkPageBuffers.resize(count);
                for (std::size_t i = 0; i < count; ++i) FWalkRecords[i] = FWalkPageBuffers[i] = FWalkPage.data() + i * size;
                FIOInterface->ReadBlocks(FWalkBlocks.data(), FWalkPageBuffers.data(), count, uint32_t(size));
            }
            FWalkPageCount = count;
            FWalkPageNext = 0;
        }
    }
    if (FWalkByRuns) return false;  // the disk was closed meanwhile
    while (FWalkNext < FWalkBlocks.size()) {
        const uint32_t address = FWalkBlocks[FWalkNext++];
        // A free block's first bytes are zero: its in-use flag is clear. (Read, not lent: a
        // storage that spills writes back what it lent.)
        uint8_t inUse = 0;
        FIOInterface->ReadBlockHeader(address, 1, &inUse);
        if (inUse == 0) continue;
        if (Buffer == nullptr) {
            FWalkPage.resize(size);
            Buffer = FWalkPage.data();
        }
        FIOInterface->ReadBlock(address, uint32_t(FRecordSize), Buffer);
        Record = Buffer;
        RecordID = address;
        return true;
    }
    return false;
}

void TRecordMgr::RestoreBufferFromInternalBuffer(uint8_t* Buffer) {
    CheckOpen("TRecordMgr.RestoreBufferFromInternalBuffer");
    std::memcpy(Buffer, FInternalBuffer.data(), size_t(FRecordSize));
}

}  // namespace ostra
