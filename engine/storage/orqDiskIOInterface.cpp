// orqDiskIOInterface: TDiskIOInterface (declared in orqInterfaceUnit.h), fixed-size blocks in
// page runs of the database file with a first-empty chain of free runs.
//
// Allocation takes the head block of the first free run (its successor becomes the run's head)
// or, when no block is free, a new page run from TDiskMgr whose spare blocks become the first
// run. Release pushes the released blocks in front of the chain as one run; whole pages go back
// to the map instead. Every value read from a free-run head is checked before it is used. A
// whole-page storage skips the chain altogether: a new run per block, the run back on release.
#include "engine/storage/orqInterfaceUnit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/storage/orqDisk.h"
#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqLogger.h"
#include "host/SysUtils.h"

namespace ostra {
namespace {

// The pages one read from the page at Start takes along (past the page cache): of Bases (Count
// ascending page addresses after Start), those that follow each other at most MaxStep pages apart
// and lie less than MaxSpan pages from Start, up to the first the cache holds (it may hold this
// connection's changes); an address not above the last taken is passed over. Taken: how many of
// Bases were gone through; Last: the address of the last page taken (Start when none).
struct TSpanEnd {
    std::size_t Taken = 0;
    uint32_t Last = 0;
};
TSpanEnd SpanEnd(uint32_t Start, const uint32_t* Bases, std::size_t Count, uint32_t PageSize, uint32_t MaxStep,
                 uint32_t MaxSpan, const TCacheMgr& Cache) {
    TSpanEnd end{0, Start};
    for (; end.Taken < Count; ++end.Taken) {
        const uint32_t next = Bases[end.Taken];
        if (next <= end.Last) continue;
        if ((next - end.Last) / PageSize > MaxStep || (next - Start) / PageSize >= MaxSpan || Cache.Holds(next)) break;
        end.Last = next;
    }
    return end;
}

// The pages before this one hold the file's fixed areas and the first map page; no block of a
// storage lies there.
constexpr uint64_t CFirstDataPage = 6;

// Whether Disk's changes go into a transaction (the application's or an automatic one), where a
// lock taken is kept to its end.
bool InTransaction(const TDiskMgr& Disk) { return Disk.IsTransactionActive() || Disk.AutoTransactionActive(); }


}  // namespace

// The free chain of one allocation or release. A global storage takes the header write lock
// (unless held), reloads FirstEmpty from the global header, and on Store / Commit writes it back
// (Commit also gives the lock back when it took it). When the operation fails instead, a lock
// taken here is given back without writing the header (it is read again when the lock is next
// taken). A non-global storage only checks that its owner has set FirstEmpty.
class TDiskIOInterface::TChainScope {
public:
    TChainScope(TDiskIOInterface& IO, const char* Caller) : FIO(IO), FGlobal(IO.FGlobalFirstEmptyOffset != 0) {
        if (!FGlobal) {
            if (!IO.FFirstEmptyValid)
                OrqDatabaseError(8581, Caller, "DiskIOInterface - non global first empty not set", &IO);
            return;
        }
        TDiskMgr& disk = *IO.FDiskMgr;
        FHeldOnEntry = disk.HeaderReadLocked() || disk.HeaderWriteLocked();
        if (!disk.HeaderWriteLocked()) disk.SetHeaderWriteLock();
        try {
            IO.FFirstEmpty = disk.GlobalHdr()->GlobalInterfaceGetHdrItem(IO.FGlobalFirstEmptyOffset);
            IO.FFirstEmptyValid = true;
        } catch (...) {
            Abandon();
            throw;
        }
    }
    ~TChainScope() {
        if (!FDone) Abandon();
    }
    TChainScope(const TChainScope&) = delete;
    TChainScope& operator=(const TChainScope&) = delete;

    // Stores FirstEmpty in the global header and writes the header when it changed; the lock
    // stays. Nothing for a non-global storage.
    void Store() {
        if (!FGlobal) return;
        TDiskMgr& disk = *FIO.FDiskMgr;
        disk.GlobalHdr()->GlobalInterfaceSetHdrItem(FIO.FFirstEmpty, FIO.FGlobalFirstEmptyOffset);
        if (disk.GlobalHdr()->Dirty()) disk.WriteHeader();
    }
    // Store, then the lock goes back when it was taken here.
    void Commit() {
        Store();
        FDone = true;
        if (FGlobal && !FHeldOnEntry) FIO.FDiskMgr->ReleaseHeaderLock();
    }

private:
    void Abandon() noexcept {
        FDone = true;
        if (!FGlobal || FHeldOnEntry) return;
        TDiskMgr& disk = *FIO.FDiskMgr;
        if (TGlobalHdr* hdr = disk.GlobalHdr()) {
            hdr->SetDirty(false);
            hdr->SetValid(false);
        }
        try {
            disk.ReleaseHeaderLock();
        } catch (...) {
            // The lock goes with the disk manager's ReleaseAllLocks or Close at the latest.
        }
    }

    TDiskIOInterface& FIO;
    bool FGlobal;
    bool FHeldOnEntry = false;
    bool FDone = false;
};

TDiskIOInterface::TDiskIOInterface() {
    FIOMode = iomDiskFixedSize;
}

TDiskIOInterface::~TDiskIOInterface() {
    Close();
}

void TDiskIOInterface::Open() {
    static constexpr char Caller[] = "TDiskIOInterface.Open";
    if (!FDiskMgr) OrqDatabaseError(8581, Caller, "Unable to open Disk IOInterface - DiskMgr is null", this);
    if (FUsage == 0) OrqDatabaseError(8581, Caller, "Unable to open Disk IOInterface - Usage is not set", this);
    if (FBlockSize == 0) OrqDatabaseError(8581, Caller, "Unable to open Disk IOInterface - Block size is 0", this);
    if (FBlockSize < CFreeRunHeadSize)
        OrqDatabaseError(8581, Caller, "Unable to open Disk IOInterface - Block size is below 16", this);
    if (FOpenBlockSize != 0 && GDBLogger())
        GDBLogger()->LogItem("DiskInterface",
                             Format("Open- BlockSize %d FirstEmpty %d", {FBlockSize, FFirstEmpty}));
    FWorkBuffer.clear();
    FOpenBlockSize = FBlockSize;
    TBaseIOInterface::Open();
}

void TDiskIOInterface::Close() {
    FOpenBlockSize = 0;
    FWorkBuffer.clear();
    FWorkBuffer.shrink_to_fit();
    FRunBuffer.clear();
    FRunBuffer.shrink_to_fit();
}

void TDiskIOInterface::CheckReady(const char* Caller) const {
    if (!FDiskMgr || FBlockSize < CFreeRunHeadSize || FDiskMgr->PageSize() == 0 ||
        FOpenBlockSize != FBlockSize)
        OrqDatabaseError(8576, Caller, "", const_cast<TDiskIOInterface*>(this));
}

uint32_t TDiskIOInterface::RunSize() {
    const uint32_t pageSize = FDiskMgr->PageSize();
    if (FRunSizeFor[0] != FBlockSize || FRunSizeFor[1] != pageSize) {
        FRunSize = FWholePages ? uint32_t((uint64_t(FBlockSize) + pageSize - 1) / pageSize * pageSize)
                               : GetBestPageRequestSize(FBlockSize, pageSize);
        FRunSizeFor[0] = FBlockSize;
        FRunSizeFor[1] = pageSize;
    }
    return FRunSize;
}

bool TDiskIOInterface::PagesMayBeShared() const {
    return FUsage == CUsageIndex && FDiskMgr->IndexPagesMayBeShared();
}

bool TDiskIOInterface::RunSlotValid(uint32_t Address, uint32_t Count) {
    if (!FDiskMgr || FBlockSize == 0 || Count == 0) return false;
    const uint64_t pageSize = FDiskMgr->PageSize();
    if (pageSize == 0) return false;
    const uint64_t first = CFirstDataPage * pageSize;
    if (Address < first) return false;
    const uint64_t runSize = RunSize();
    const uint64_t blocksPerRun = runSize / FBlockSize;
    const uint64_t pagesPerRun = runSize / pageSize;
    // The run holding Address starts j pages before Address's page, for some j below
    // pagesPerRun; Address must then be a block boundary of that run with Count blocks left.
    const uint64_t page = Address - Address % pageSize;
    for (uint64_t j = 0; j < pagesPerRun && page >= first + j * pageSize; ++j) {
        const uint64_t offset = Address - (page - j * pageSize);
        if (offset % FBlockSize == 0 && offset / FBlockSize + Count <= blocksPerRun) return true;
    }
    return false;
}

bool TDiskIOInterface::InFile(uint32_t Address, uint64_t Bytes) {
    const uint64_t end = uint64_t(Address) + Bytes;
    if (end > FKnownFileEnd) FKnownFileEnd = FDiskMgr->GetFileSize();
    return end <= FKnownFileEnd;
}

bool TDiskIOInterface::CheckLinkAddress(uint32_t Address) {
    const uint32_t pageSize = FDiskMgr ? FDiskMgr->PageSize() : 0;
    // Blocks of a page each (index pages at the file's page size): any data page of the file.
    // Tree descents check every child address, so this common case skips the run arithmetic.
    if (FWholePages && pageSize != 0 && FBlockSize == pageSize)
        return Address % pageSize == 0 && Address >= uint64_t(CFirstDataPage) * pageSize &&
               InFile(Address, FBlockSize);
    // A block of a whole-page storage starts a page, unless it is one of an earlier file's index
    // blocks packed several to a page.
    if (FWholePages && pageSize != 0 && Address % pageSize != 0 && !PagesMayBeShared()) return false;
    return RunSlotValid(Address, 1) && InFile(Address, FBlockSize);
}

uint32_t TDiskIOInterface::AllocateNewAddress(uint32_t Size, const void* Buffer) {
    static constexpr char Caller[] = "TDiskIOInterface.AllocateNewAddress";
    CheckReady(Caller);
    if (Size > FBlockSize) OrqDatabaseError(8581, Caller, "Block request sizes < block size", this);

    // The block to write: Buffer's Size bytes, zeros after them.
    const TRunContent content{static_cast<const uint8_t*>(Buffer), Buffer ? Size : 0};
    if (FWholePages) return WriteNewRun(content, 0);

    TChainScope chain(*this, Caller);
    uint32_t address;
    if (FFirstEmpty != 0) {
        // The work buffer holds the block and after it the head of the next free block, so that
        // the two go out as one write when they are neighbours on one page.
        FWorkBuffer.resize(size_t(FBlockSize) * 2);
        uint8_t* block = FWorkBuffer.data();
        uint8_t* head = block + FBlockSize;
        content.Put(block, 0, FBlockSize);
        // Reuse the head of the first free run.
        address = FFirstEmpty;
        uint32_t next = 0;
        uint32_t count = 0;
        if (address != 0 && address == FKnownHead && FKnownStamp != 0 &&
            FDiskMgr->File().PageCache().StampOf(address) == FKnownStamp) {
            // The head this storage wrote last, its page untouched since: what it wrote, checked
            // when the run was first read.
            next = FKnownNext;
            count = FKnownCount;
        } else {
            if (!CheckLinkAddress(address))
                OrqDatabaseErrorFmt(8962, Caller, "Invalid free block address %u", {address}, this);
            FDiskMgr->ReadCustomSize(address, FBlockSize, FTableID, FAccessFlags, head);
            next = Load32(head + CFreeRunLinkOffset);
            count = Load32(head + CFreeRunCountOffset);
            const bool zeroPrefix = Load32(head) == 0 && Load32(head + 4) == 0;
            if (!zeroPrefix || count == 0 || !RunSlotValid(address, count) ||
                !InFile(address, uint64_t(count) * FBlockSize) || (next != 0 && !CheckLinkAddress(next)))
                OrqDatabaseErrorFmt(8962, Caller, "Invalid free block at %u (next %u, count %u)",
                                    {address, next, count}, this);
        }
        FKnownHead = 0;
        // The block leaves the chain before its data is written: the run's new head first, then
        // FirstEmpty (stored in the global header at once), then the block. A failure before the
        // block is written leaves the chain as it was or loses the one block, never a chain that
        // names a block in use. The FirstEmpty of a table's storage is written with the table
        // header later: when the block and the new head lie on one page, they are written
        // together (one page changes, or none).
        const uint32_t pageSize = FDiskMgr->PageSize();
        const bool together = count > 1 && FGlobalFirstEmptyOffset == 0 &&
                              address / pageSize == (uint64_t(address) + 2 * uint64_t(FBlockSize) - 1) / pageSize;
        if (count > 1) {
            std::memset(head, 0, FBlockSize);
            Store32(head + CFreeRunLinkOffset, next);
            Store32(head + CFreeRunCountOffset, count - 1);
            if (!together) FDiskMgr->WriteCustomSize(address + FBlockSize, FBlockSize, FTableID, FAccessFlags, head);
        }
        if (together) {
            uint64_t stamp = 0;
            FDiskMgr->WriteCustomSize(address, 2 * FBlockSize, FTableID, FAccessFlags, block, &stamp);
            FFirstEmpty = address + FBlockSize;
            FKnownHead = FFirstEmpty;
            FKnownNext = next;
            FKnownCount = count - 1;
            FKnownStamp = stamp;
        } else {
            FFirstEmpty = count > 1 ? address + FBlockSize : next;
            chain.Store();
            FDiskMgr->WriteCustomSize(address, FBlockSize, FTableID, FAccessFlags, block);
        }
    } else {
        // A new page run: the block at its start, the spare blocks as the one free run.
        const uint32_t spare = (RunSize() - FBlockSize) / FBlockSize;
        address = WriteNewRun(content, spare);
        if (spare > 0) FFirstEmpty = address + FBlockSize;
    }
    chain.Commit();
    return address;
}

uint32_t TDiskIOInterface::WriteNewRun(TRunContent Block, uint32_t Spare) {
    const uint32_t runSize = RunSize();
    // Made where the pages go (the page cache's buffers), not in a buffer of the run first.
    if (Spare > 0) {
        Block.MarkAt = FBlockSize + CFreeRunCountOffset;
        Block.Mark = Spare;
    }
    const uint32_t address =
        FDiskMgr->WriteNewPages(FTableID, FAccessFlags, FUsage, runSize / FDiskMgr->PageSize(), Block);
    FKnownFileEnd = std::max<uint64_t>(FKnownFileEnd, uint64_t(address) + runSize);
    return address;
}

void TDiskIOInterface::ReleaseBlock(uint32_t Address, uint32_t Size) {
    static constexpr char Caller[] = "TDiskIOInterface.ReleaseBlock";
    CheckReady(Caller);
    const uint32_t pageSize = FDiskMgr->PageSize();
    if (FWholePages) {
        // A block of an earlier file's index page may share it with other tables: it stays.
        if (PagesMayBeShared()) return;
        if (Address % pageSize != 0 || uint64_t(Address) < CFirstDataPage * pageSize ||
            !InFile(Address, RunSize()))
            OrqDatabaseErrorFmt(8962, Caller, "Invalid block address %u", {Address}, this);
        FDiskMgr->ReleasePages(Address, RunSize() / pageSize);
        return;
    }
    TChainScope chain(*this, Caller);
    if (Size >= pageSize && Address % pageSize == 0 && Size % pageSize == 0) {
        if (uint64_t(Address) < CFirstDataPage * pageSize)
            OrqDatabaseErrorFmt(8962, Caller, "Invalid block address %u", {Address}, this);
        FDiskMgr->ReleasePages(Address, Size / pageSize);
    } else {
        const uint32_t count = Size == 0 ? 1 : uint32_t((uint64_t(Size) + FBlockSize - 1) / FBlockSize);
        const uint64_t bytes = uint64_t(count) * FBlockSize;
        if (!RunSlotValid(Address, count) || !InFile(Address, bytes))
            OrqDatabaseErrorFmt(8962, Caller, "Invalid block address %u", {Address}, this);
        FRunBuffer.assign(bytes, 0);
        Store32(FRunBuffer.data() + CFreeRunLinkOffset, FFirstEmpty);
        Store32(FRunBuffer.data() + CFreeRunCountOffset, count);
        FDiskMgr->WriteCustomSize(Address, uint32_t(bytes), FTableID, FAccessFlags, FRunBuffer.data());
        FFirstEmpty = Address;
    }
    chain.Commit();
}

void TDiskIOInterface::PrepareRelease(uint32_t Address, uint32_t Size) {
    CheckReady("TDiskIOInterface.PrepareRelease");
    const uint32_t pageSize = FDiskMgr->PageSize();
    if (FWholePages ? !PagesMayBeShared() : Size >= pageSize && Address % pageSize == 0 && Size % pageSize == 0) {
        FDiskMgr->PrepareReleasePages(Address, (FWholePages ? RunSize() : Size) / pageSize);
        return;
    }
    if (FGlobalFirstEmptyOffset != 0) KeepHeaderWriteLock();
}

void TDiskIOInterface::PrepareAllocate(uint32_t Count) {
    CheckReady("TDiskIOInterface.PrepareAllocate");
    if (Count == 0 || !InTransaction(*FDiskMgr) || FDiskMgr->HeaderReadLocked() || FDiskMgr->HeaderWriteLocked()) return;
    if (FWholePages || FGlobalFirstEmptyOffset != 0 || !FreeRunsHold(Count)) KeepHeaderWriteLock();
}

void TDiskIOInterface::KeepHeaderWriteLock() {
    // (A header lock held already is the caller's to keep: the operation works under it.)
    if (!InTransaction(*FDiskMgr) || FDiskMgr->HeaderReadLocked() || FDiskMgr->HeaderWriteLocked()) return;
    // Released at once: inside the transaction the lock itself stays to its end, and the
    // operation's own request is answered without asking the lock manager again.
    FDiskMgr->SetHeaderWriteLock();
    FDiskMgr->ReleaseHeaderLock();
}

bool TDiskIOInterface::FreeRunsHold(uint32_t Count) {
    if (!FFirstEmptyValid) return false;
    uint8_t head[CFreeRunCountOffset + 4];
    uint64_t found = 0;
    // At most Count runs: each holds a block at least.
    for (uint32_t address = FFirstEmpty, runs = 0; address != 0 && found < Count && runs < Count; ++runs) {
        if (!CheckLinkAddress(address)) return false;
        FDiskMgr->ReadCustomSize(address, sizeof head, FTableID, FAccessFlags, head);
        found += Load32(head + CFreeRunCountOffset);
        address = Load32(head + CFreeRunLinkOffset);
    }
    return found >= Count;
}

void TDiskIOInterface::Empty(bool Exact) {
    if (!FDiskMgr) OrqDatabaseError(8576, "TDiskIOInterface.Empty", "", this);
    FDiskMgr->DeleteOwnedPages(FTableID, FUsage, Exact);
    FFirstEmptyValid = false;
}

void TDiskIOInterface::WriteBlock(uint32_t Address, uint32_t Size, const void* Buffer) {
    if (!FDiskMgr) OrqDatabaseError(8576, "TDiskIOInterface.WriteBlock", "", this);
    FDiskMgr->WriteCustomSize(Address, Size, FTableID, FAccessFlags, Buffer);
}

void TDiskIOInterface::WriteBlockByRef(uint32_t Address, uint32_t Size, const void* Buffer) {
    if (!FDiskMgr) OrqDatabaseError(8576, "TDiskIOInterface.WriteBlockByRef", "", this);
    FDiskMgr->WriteCustomSizeByRef(Address, Size, FTableID, FAccessFlags, Buffer);
}

void TDiskIOInterface::ReadBlock(uint32_t Address, uint32_t Size, void* Buffer) {
    if (!FDiskMgr) OrqDatabaseError(8576, "TDiskIOInterface.ReadBlock", "", this);
    FDiskMgr->ReadCustomSize(Address, Size, FTableID, FAccessFlags, Buffer);
}

void TDiskIOInterface::ReadBlockStamped(uint32_t Address, uint32_t Size, void* Buffer, uint64_t& Stamp) {
    if (!FDiskMgr) OrqDatabaseError(8576, "TDiskIOInterface.ReadBlockStamped", "", this);
    FDiskMgr->ReadCustomSize(Address, Size, FTableID, FAccessFlags, Buffer, &Stamp);
}

const uint8_t* TDiskIOInterface::ReadBlockView(uint32_t Address, uint32_t Size, uint64_t& Stamp) {
    return ViewBlock(Address, Size, Stamp, FKeptInCache);
}

const uint8_t* TDiskIOInterface::ReadBlockViewPassing(uint32_t Address, uint32_t Size, uint64_t& Stamp) {
    return ViewBlock(Address, Size, Stamp, false);
}

const uint8_t* TDiskIOInterface::ReadBlockViewOnce(uint32_t Address, uint32_t Size, uint64_t& Stamp) {
    // In a transaction the page may be changed next (an insert after its search), which wants
    // it in the cache.
    return ViewBlock(Address, Size, Stamp, FKeptInCache, FDiskMgr && !InTransaction(*FDiskMgr));
}

const uint8_t* TDiskIOInterface::ViewBlock(uint32_t Address, uint32_t Size, uint64_t& Stamp, bool Keep,
                                           bool PastCache) {
    Stamp = 0;
    if (!FDiskMgr || !FDiskMgr->IsOpen() || !FDiskMgr->File().TransfersByRef(FAccessFlags)) return nullptr;
    const uint32_t pageSize = FDiskMgr->PageSize();
    if (Size == 0 || Size > pageSize || Address % pageSize > pageSize - Size) return nullptr;
    // Checked above as the disk manager checks a transfer: straight to the paged file, and for
    // a whole page the cache holds (an index page a search views), straight to that page.
    if (Size == pageSize && Address % pageSize == 0) {
        if (const uint8_t* page = FDiskMgr->File().CachedPage(Address, FTableID, Stamp, Keep)) return page;
        if (PastCache)
            if (const uint8_t* page = FDiskMgr->File().ViewPagePastCache(Address, FAccessFlags)) return page;
    }
    uint8_t* block = nullptr;
    FDiskMgr->File().SeekAndReadOrqFileByRef(Address, int32_t(Size), FTableID, FAccessFlags, block, &Stamp, Keep);
    return block;
}

void TDiskIOInterface::WriteBlockStamped(uint32_t Address, uint32_t Size, const void* Buffer, uint64_t& Stamp) {
    if (!FDiskMgr) OrqDatabaseError(8576, "TDiskIOInterface.WriteBlockStamped", "", this);
    FDiskMgr->WriteCustomSize(Address, Size, FTableID, FAccessFlags, Buffer, &Stamp);
}

void TDiskIOInterface::WriteBlockPart(uint32_t Address, uint32_t BlockSize, uint32_t Offset, uint32_t Size,
                                      const void* Block, uint64_t& Stamp) {
    if (!FDiskMgr) OrqDatabaseError(8576, "TDiskIOInterface.WriteBlockPart", "", this);
    if (Offset > BlockSize || Size > BlockSize - Offset)
        OrqDatabaseError(8581, "TDiskIOInterface.WriteBlockPart", "Block part out of range", this);
    FDiskMgr->WriteCustomSize(Address + Offset, Size, FTableID, FAccessFlags, static_cast<const uint8_t*>(Block) + Offset,
                              &Stamp);
}

bool TDiskIOInterface::MayEditDirtyBlocks() const {
    return FDiskMgr && FDiskMgr->IsOpen() && FDiskMgr->IsTransactionActive();
}

bool TDiskIOInterface::EditDirtyBlocks(uint32_t BlockSize, TPageEdit* Edits, std::size_t Count) {
    if (!FDiskMgr || !FDiskMgr->IsOpen() || BlockSize != FDiskMgr->PageSize()) return false;
    for (std::size_t i = 0; i < Count; ++i)
        if (Edits[i].Address % BlockSize != 0 || !Edits[i].Fits(BlockSize)) return false;
    return FDiskMgr->EditDirtyPages(FTableID, FAccessFlags, Edits, Count);
}

void TDiskIOInterface::ReadBlockByRef(uint32_t Address, uint32_t Size, uint8_t*& Buffer) {
    if (!FDiskMgr) OrqDatabaseError(8576, "TDiskIOInterface.ReadBlockByRef", "", this);
    FDiskMgr->ReadCustomSizeByRef(Address, Size, FTableID, FAccessFlags, Buffer);
}

void TDiskIOInterface::LoadPages(const uint32_t* Bases, std::size_t Count) {
    if (!FDiskMgr || !FDiskMgr->IsOpen() || Count < 2 || Count >= (std::size_t(1) << 31) ||
        !FDiskMgr->File().TransfersByRef(FAccessFlags))
        return;
    FDiskMgr->File().PageCache().LoadPages(FTableID, FAccessFlags, Bases, int(Count));
}

void TDiskIOInterface::LoadPagesOfBlocks(const uint32_t* Addresses, std::size_t Count) {
    if (!FDiskMgr || !FDiskMgr->IsOpen() || Count < 2 || !FDiskMgr->File().TransfersByRef(FAccessFlags)) return;
    TCacheMgr& cache = FDiskMgr->File().PageCache();
    const uint32_t pageSize = uint32_t(FDiskMgr->PageSize());
    for (std::size_t i = 0; i < Count;) {
        const uint32_t base = Addresses[i] / pageSize * pageSize;
        std::size_t end = i + 1;
        while (end < Count && Addresses[end] / pageSize * pageSize == base) ++end;
        if (end - i > 1 && !cache.Holds(base)) {
            uint8_t* page = nullptr;  // loaded through the cache, as a read it may not go past
            cache.ReadCacheByRef(FTableID, FAccessFlags, base, 0, 1, page);
        }
        i = end;
    }
}

bool TDiskIOInterface::PassReadable(uint64_t Pages) {
    return FDiskMgr && FDiskMgr->IsOpen() && FDiskMgr->File().TransfersByRef(FAccessFlags) &&
           FDiskMgr->File().PlainRunsReadable() &&
           Pages > uint64_t(std::max(FDiskMgr->File().PageCache().PageCount(), 0)) / 2;
}

const uint8_t* TDiskIOInterface::ReadPassPage(uint32_t Base, const uint32_t* Ahead, std::size_t Count,
                                              TPassSpan& Span, uint32_t& Avail) {
    Avail = 0;
    if (!FDiskMgr || !FDiskMgr->IsOpen() || !FDiskMgr->File().TransfersByRef(FAccessFlags) ||
        !FDiskMgr->File().PlainRunsReadable()) {
        Span.Bytes = 0;
        return nullptr;
    }
    TOrqFile& file = FDiskMgr->File();
    const TCacheMgr& cache = file.PageCache();
    const uint32_t pageSize = FDiskMgr->PageSize();
    // A page the cache holds may hold this connection's changes: it is read from there.
    if (cache.Holds(Base)) return nullptr;
    if (Span.Bytes == 0 || Base < Span.Base || Base - Span.Base >= Span.Bytes) {
        // A new span from Base: the pages ahead with at most CStreamGap pages between them.
        const uint32_t last = SpanEnd(Base, Ahead, Count, pageSize, CStreamGap + 1, CPassSpan, cache).Last;
        const int span = int((last - Base) / pageSize) + 1;
        if (Span.Buffer.size() < std::size_t(CPassSpan) * pageSize) Span.Buffer.resize(std::size_t(CPassSpan) * pageSize);
        Span.Base = Base;
        Span.Bytes =
            uint32_t(std::max(file.ReadPlainRun(Span.Buffer.data(), span, FTableID, FAccessFlags, Base), 0)) * pageSize;
        if (Span.Bytes == 0) return nullptr;
    }
    const uint32_t offset = Base - Span.Base;
    Avail = Span.Bytes - offset;
    // A block that runs on into the next page takes it from the span unless the cache holds it.
    if (Avail > pageSize && cache.Holds(Base + pageSize)) Avail = pageSize;
    return Span.Buffer.data() + offset;
}

void TDiskIOInterface::ReadBlocks(const uint32_t* Addresses, uint8_t* const* Buffers, std::size_t Count,
                                  uint32_t Size, int32_t HoldPages) {
    if (!FDiskMgr) OrqDatabaseError(8576, "TDiskIOInterface.ReadBlocks", "", this);
    const uint32_t pageSize = FDiskMgr->IsOpen() ? FDiskMgr->PageSize() : 0;
    if (Count < 2 || Size == 0 || Size > pageSize || Count >= (std::size_t(1) << 31) ||
        !FDiskMgr->File().TransfersByRef(FAccessFlags)) {
        TBaseIOInterface::ReadBlocks(Addresses, Buffers, Count, Size);
        return;
    }
    // Blocks of one page (a storage-order walk's, a detail's few records): the bytes from the
    // first block to the end of the last are read once, the blocks copied. A page the cache does
    // not hold may so be read past it (TOrqFile::ReadPastCache), the span only.
    const uint32_t firstBase = Addresses[0] / pageSize * pageSize;
    uint32_t low = Addresses[0], high = Addresses[0];
    bool onePage = true;
    for (std::size_t i = 0; i < Count && onePage; ++i) {
        onePage = Addresses[i] - firstBase <= pageSize - Size && Addresses[i] >= firstBase;
        low = std::min(low, Addresses[i]);
        high = std::max(high, Addresses[i]);
    }
    if (onePage) {
        uint8_t* span = nullptr;
        FDiskMgr->ReadCustomSizeByRef(low, high - low + Size, FTableID, FAccessFlags, span, nullptr,
                                      FKeptInCache);
        for (std::size_t i = 0; i < Count; ++i) std::memcpy(Buffers[i], span + (Addresses[i] - low), Size);
        return;
    }
    // The blocks grouped by page (a hash of the page numbers, each page heading a list of its
    // blocks), then the pages in address order: each page is found in the cache once, and the
    // pages missing from it are read in runs first.
    // The slots: twice the pages the blocks can lie on at most (a large fill's blocks lie on
    // far fewer pages than there are blocks).
    uint32_t lowPage = UINT32_MAX, highPage = 0;
    for (std::size_t i = 0; i < Count; ++i) {
        lowPage = std::min(lowPage, Addresses[i] / pageSize);
        highPage = std::max(highPage, Addresses[i] / pageSize);
    }
    const std::size_t pagesAtMost = std::min<std::size_t>(Count, std::size_t(highPage - lowPage) + 1);
    std::size_t slots = 16;
    while (slots < 2 * pagesAtMost) slots <<= 1;
    FGroupPage.assign(slots, 0);
    FGroupHead.resize(slots);
    FGroupNext.resize(Count);
    FGroupPages.clear();
    for (std::size_t i = 0; i < Count; ++i) {
        const uint32_t page = Addresses[i] / pageSize + 1;  // 0 marks a free slot
        std::size_t slot = (uint64_t(page) * 0x9E3779B97F4A7C15u >> 40) & (slots - 1);
        while (FGroupPage[slot] != 0 && FGroupPage[slot] != page) slot = (slot + 1) & (slots - 1);
        if (FGroupPage[slot] == 0) {
            FGroupPage[slot] = page;
            FGroupHead[slot] = -1;
            FGroupPages.push_back(uint64_t(page - 1) << 32 | slot);
        }
        FGroupNext[i] = FGroupHead[slot];
        FGroupHead[slot] = int32_t(i);
    }
    std::sort(FGroupPages.begin(), FGroupPages.end());
    FGroupBases.resize(FGroupPages.size());
    for (std::size_t p = 0; p < FGroupPages.size(); ++p) FGroupBases[p] = uint32_t(FGroupPages[p] >> 32) * pageSize;
    if (HoldPages > 0) {
        // The reader comes back to these pages: the cache holds them, and those it misses are
        // read without the pages between them (which would take the place of wanted ones).
        FDiskMgr->File().PageCache().HoldPages(HoldPages);
        StreamGroupedBlocks(Addresses, Buffers, Size, pageSize, true);
        return;
    }
    if (FGroupBases.size() > CStreamPages) {
        StreamGroupedBlocks(Addresses, Buffers, Size, pageSize, false);
        return;
    }
    if (FGroupBases.size() > 1)
        FDiskMgr->File().PageCache().LoadPages(FTableID, FAccessFlags, FGroupBases.data(), int(FGroupBases.size()));
    for (std::size_t p = 0; p < FGroupPages.size(); ++p) {
        uint8_t* page = nullptr;
        FDiskMgr->ReadCustomSizeByRef(FGroupBases[p], pageSize, FTableID, FAccessFlags, page, nullptr, FKeptInCache);
        CopyGroupedBlocks(p, page, FGroupBases[p], FGroupBases[p] + pageSize, Addresses, Buffers, Size);
    }
}

void TDiskIOInterface::CopyGroupedBlocks(std::size_t P, const uint8_t* Bytes, uint32_t From, uint32_t End,
                                         const uint32_t* Addresses, uint8_t* const* Buffers, uint32_t Size) {
    const std::size_t slot = std::size_t(uint32_t(FGroupPages[P]));
    auto inside = [&](int32_t I) {
        return Addresses[I] >= From && Addresses[I] < End && End - Addresses[I] >= Size;
    };
    bool outside = false;
    for (int32_t i = FGroupHead[slot]; i >= 0; i = FGroupNext[std::size_t(i)]) {
        if (inside(i))
            std::memcpy(Buffers[i], Bytes + (Addresses[i] - From), Size);
        else
            outside = true;  // read once the bytes are let go
    }
    if (outside)
        for (int32_t i = FGroupHead[slot]; i >= 0; i = FGroupNext[std::size_t(i)])
            if (!inside(i)) ReadBlock(Addresses[i], Size, Buffers[i]);
}

void TDiskIOInterface::StreamGroupedBlocks(const uint32_t* Addresses, uint8_t* const* Buffers, uint32_t Size,
                                           uint32_t PageSize, bool Adopt) {
    TOrqFile& file = FDiskMgr->File();
    TCacheMgr& cache = file.PageCache();
    // A span's bytes may run on into the page after its last (a block across the two).
    FStreamBuffer.resize(std::size_t(CStreamSpan + 1) * PageSize);
    // The first byte of grouped page P's blocks, and the end of the last.
    auto blocksOf = [&](std::size_t P) {
        uint32_t low = UINT32_MAX, high = 0;
        for (int32_t i = FGroupHead[std::size_t(uint32_t(FGroupPages[P]))]; i >= 0;
             i = FGroupNext[std::size_t(i)]) {
            low = std::min(low, Addresses[i]);
            high = std::max(high, Addresses[i] + Size);
        }
        return std::pair{low, high};
    };
    const std::size_t pages = FGroupBases.size();
    for (std::size_t p = 0; p < pages;) {
        const uint32_t base = FGroupBases[p];
        // The span from this page: the wanted pages that follow within a few pages of each other
        // and that the cache does not hold (those may hold this connection's changes).
        const bool held = cache.Holds(base);
        const std::size_t last = held ? p
                                      : p + SpanEnd(base, FGroupBases.data() + p + 1, pages - p - 1, PageSize,
                                                    CStreamGap, CStreamSpan, cache)
                                                .Taken;
        // The file's bytes from `from`: of plain pages read only for their blocks, those from the
        // first block to the end of the last (into the page after the span's last unless the
        // cache holds that one); else, and for pages to adopt, the span's whole pages.
        uint32_t from = base, got = 0;
        if (!held && !Adopt) {
            from = blocksOf(p).first;
            const uint32_t lastEnd = FGroupBases[last] + PageSize;
            const uint32_t lastBlocksEnd = blocksOf(last).second;
            const uint32_t to = cache.Holds(lastEnd) ? std::min(lastBlocksEnd, lastEnd) : lastBlocksEnd;
            got = file.ReadPlainBytes(FStreamBuffer.data(), from, to - from, FAccessFlags);
        }
        if (!held && got == 0) {
            from = base;
            got = uint32_t(file.ReadPlainRun(FStreamBuffer.data(),
                                             int((FGroupBases[last] - base) / PageSize) + 1, FTableID,
                                             FAccessFlags, base)) *
                  PageSize;
        }
        if (got == 0) {
            // Cached, or not readable past the cache: through the cache as any read.
            uint8_t* page = nullptr;
            FDiskMgr->ReadCustomSizeByRef(base, PageSize, FTableID, FAccessFlags, page, nullptr, FKeptInCache);
            CopyGroupedBlocks(p, page, base, base + PageSize, Addresses, Buffers, Size);
            ++p;
            continue;
        }
        // The wanted pages the bytes reach; any after them go through the next round. A block
        // that runs on into the next page is copied from the bytes too, unless the cache holds
        // that page (it may hold this connection's changes).
        const uint32_t end = from + got;
        for (; p <= last && FGroupBases[p] < end; ++p) {
            const uint32_t pageEnd = FGroupBases[p] + PageSize;
            const bool nextHeld = pageEnd < end && cache.Holds(pageEnd);
            CopyGroupedBlocks(p, FStreamBuffer.data(), from, nextHeld ? pageEnd : end, Addresses, Buffers,
                              Size);
            // (A block that ran on into a page the cache holds was read through the cache: its
            // own page may be cached by now.)
            if (Adopt && !cache.Holds(FGroupBases[p]))
                cache.AdoptPage(FTableID, FAccessFlags, FGroupBases[p],
                                FStreamBuffer.data() + (FGroupBases[p] - from));
        }
    }
}

void TDiskIOInterface::WriteBlockHeader(uint32_t Address, uint32_t Size, const void* Buffer) {
    if (!FDiskMgr) OrqDatabaseError(8576, "TDiskIOInterface.WriteBlockHeader", "", this);
    FDiskMgr->WriteCustomSize(Address, Size, FTableID, FAccessFlags, Buffer);
}

void TDiskIOInterface::ReadBlockHeader(uint32_t Address, uint32_t Size, void* Buffer) {
    if (!FDiskMgr) OrqDatabaseError(8576, "TDiskIOInterface.ReadBlockHeader", "", this);
    FDiskMgr->ReadCustomSize(Address, Size, FTableID, FAccessFlags, Buffer);
}

void TDiskIOInterface::ListBlocks(std::vector<uint32_t>& List) {
    if (!FDiskMgr) OrqDatabaseError(8576, "TDiskIOInterface.ListBlocks", "", this);
    FDiskMgr->ListAllocatedFixedBlocks(FWholePages ? RunSize() : FBlockSize, FTableID, FUsage, List);
}

bool TDiskIOInterface::ListBlockRuns(std::vector<uint32_t>& Runs, uint32_t& RunBytes) {
    if (!FDiskMgr) OrqDatabaseError(8576, "TDiskIOInterface.ListBlockRuns", "", this);
    Runs.clear();
    if (FWholePages) return false;
    RunBytes = FDiskMgr->ListAllocatedFixedBlockRuns(FBlockSize, FTableID, FUsage, Runs);
    return true;
}

void TDiskIOInterface::NotifyPageChange(uint32_t TableID) {
    if (FDiskMgr && FDiskMgr->IsOpen()) FDiskMgr->File().PageCache().ClearOwnedPages(TableID);
}

void TDiskIOInterface::NotifyTableClosed(uint32_t TableID) {
    if (FDiskMgr && FDiskMgr->IsOpen()) FDiskMgr->File().PageCache().ParkOwnedPages(TableID);
}

uint32_t TDiskIOInterface::GetGlobalFirstEmpty() {
    static constexpr char Caller[] = "TDiskIOInterface.GetGlobalFirstEmpty";
    if (FGlobalFirstEmptyOffset == 0)
        OrqDatabaseError(8581, Caller, "Unable to get a global first empty. Not a global interface", this);
    if (!FDiskMgr || !FDiskMgr->GlobalHdr()) OrqDatabaseError(8576, Caller, "", this);
    TGlobalHdr* hdr = FDiskMgr->GlobalHdr();
    if (!hdr->Valid()) {
        if (FDiskMgr->HeaderReadLocked() || FDiskMgr->HeaderWriteLocked()) {
            FDiskMgr->ReadHeader();
        } else {
            // Reading the header needs the header lock; take it for the read only.
            FDiskMgr->SetHeaderReadLock();
            FDiskMgr->ReleaseHeaderLock();
        }
    }
    FFirstEmpty = hdr->GlobalInterfaceGetHdrItem(FGlobalFirstEmptyOffset);
    FFirstEmptyValid = true;
    return FFirstEmpty;
}

void TDiskIOInterface::SetGlobalFirstEmpty() {
    static constexpr char Caller[] = "TDiskIOInterface.SetGlobalFirstEmpty";
    if (FGlobalFirstEmptyOffset == 0) return;
    if (!FFirstEmptyValid)
        OrqDatabaseError(8581, Caller, "Attempt to write non validated first empty to global header", this);
    if (!FDiskMgr || !FDiskMgr->GlobalHdr()) OrqDatabaseError(8576, Caller, "", this);
    FDiskMgr->GlobalHdr()->GlobalInterfaceSetHdrItem(FFirstEmpty, FGlobalFirstEmptyOffset);
}

}  // namespace ostra
