// orqInterfaceUnit: fixed-size block storage and the blob chains stored in it.
//
// A block storage keeps blocks of one size for one owner (a table id and a usage code) and
// hands out their addresses, which the layers above store: records (one block per record),
// blob chain blocks, index pages and table headers all live in such storages.
//
//   TBaseIOInterface     the operations and the set-up every storage shares; the base answers
//                        the operations it cannot do with error 10065.
//   TDiskIOInterface     blocks in page runs of the database file, reached through TDiskMgr
//                        (orqDisk.h); free blocks are threaded into a first-empty chain of runs.
//   TMemoryIOInterface   blocks in memory for in-memory tables; addresses are 32-bit handles.
//   TBlobInterface       one blob value as a singly linked chain of blocks of a blob storage.
//
// Free blocks on disk. Free blocks form runs of consecutive blocks inside one page run of the
// map (the pages one allocation took together: GetBestPageRequestSize(BlockSize, PageSize)
// bytes). FirstEmpty points at the head block of the first run; each head links to the next
// run. The other blocks of a run are zero-filled.
//
//   | Offset in the head block | Size | Meaning                                              |
//   |--------------------------|------|------------------------------------------------------|
//   | 0                        | 8    | zero                                                 |
//   | 8                        | 4    | address of the next run's head block; 0 = last run   |
//   | 12                       | 4    | number of free blocks in this run, the head included |
//   | 16                       | rest | zero                                                 |
//
// FirstEmpty is kept either in the global header (a "global" storage: GlobalFirstEmptyOffset
// is the header offset, and the chain is reloaded and stored under the header write lock on
// every allocation and release) or by the owner (the table header keeps the record and blob
// chains; the owner sets FirstEmpty and FirstEmptyValid before, and reads FirstEmpty after).
// The global storages are the two table-header storages: their blocks all belong to table 0.
//
// Whole-page storages (WholePages): every block starts a page run of its own (BlockSize rounded
// up to whole pages), taken from the map when the block is allocated and given back to it when
// the block is released; there is no free chain, and FirstEmpty is neither read nor written. A
// table's index storage is one (orqTableMgrUnit.h). Why: a free chain shared by the index
// storages of all tables (global header offset 36, as files with pages above 4096 once used)
// let one page hold index blocks of several tables, so dropping, emptying or re-indexing one
// table freed and zero-filled pages in which other tables' trees lived, and a page was encrypted
// with whichever table wrote it last; a chain per table would have to live in the table header,
// in step with every index change the cursor makes. Owning whole pages costs index space only
// where pages are larger than an index block, and keeps the invariant that every page of index
// usage holds blocks of its owner table alone, so the map says which table a page's bytes
// belong to and any page of a table may be freed with the table.
//
// Blob block (BlobBlockSize bytes, integers little-endian):
//
//   | Offset | Size               | Meaning                                                 |
//   |--------|--------------------|---------------------------------------------------------|
//   | 0      | 4                  | address of the next block of the chain; 0 in the last   |
//   | 4      | 4                  | data bytes in this block, 1 to BlobBlockSize - 8        |
//   | 8      | BlobBlockSize - 8  | data, zero-padded after the count                       |
//
// A blob of length L takes ceil(L / (BlobBlockSize - 8)) blocks; a chain written in one piece
// has full blocks first and the remainder in its last block. An empty blob has no chain (0).
//
// Stored data is not trusted: a free-chain head, a chain link or a block count read from a
// block is checked before it is used (CheckLinkAddress, counts within their range, chains
// without a repeated block); a bad one raises a data-corrupt error (8962 for free chains,
// 8963 for blob chains), so no walk runs away or writes over blocks in use.
//
// Life cycle of every storage: created -> configured with the setters -> Open -> transfers ->
// Close -> destroyed. One thread at a time.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/storage/orqCommon.h"
#include "engine/storage/orqPageEdit.h"
#include "engine/storage/orqSpillFile.h"
#include "host/Object.h"
#include "platform/File.h"
#include "platform/Memory.h"

namespace ostra {

class TDiskMgr;
class TStream;
class TStrings;
class TStringList;
class TMemoryStream;

// The kind of a storage.
enum TIOMode : uint8_t { iomNone, iomMemory, iomDiskFixedSize, iomDiskVariableSize };

// Free-run head fields: 8 zero bytes + 4-byte next-run link + 4-byte block count.
inline constexpr uint32_t CFreeRunLinkOffset = 8;
inline constexpr uint32_t CFreeRunCountOffset = 12;
inline constexpr uint32_t CFreeRunHeadSize = 16;

// Blob block prefix: 4-byte next link + 4-byte data count.
inline constexpr uint32_t CBlobLinkOffset = 0;
inline constexpr uint32_t CBlobCountOffset = 4;
inline constexpr uint32_t CBlobBlockPrefix = 8;
// The blob block size of a table that does not set one.
inline constexpr uint32_t CDefaultBlobBlockSize = 512;

// Pages a pass over a storage read past the page cache (TBaseIOInterface::ReadPassPage): Bytes
// bytes of the file from Base lie in Buffer (none while Bytes is 0). The pass owns it.
struct TPassSpan {
    std::vector<uint8_t> Buffer;
    uint32_t Base = 0;
    uint32_t Bytes = 0;
};

// The storage of fixed-size blocks of one owner; the base of the disk and memory variants.
// Virtual operations (in this order): Open, Close, Empty, AllocateNewAddress, ReleaseBlock,
// WriteBlock, WriteBlockByRef, ReadBlock, ReadBlockByRef, WriteBlockHeader, ReadBlockHeader,
// ShowBlocks, ListBlocks, CheckPageValid, ShowStatus, GetNextMemoryBlockAddress,
// CheckBlockAddressValid, NotifyPageChange, NotifyTableClosed; then CheckLinkAddress, the check
// of stored links, and ReadBlockStamped / ReadBlockView / WriteBlockStamped / WriteBlockPart,
// the transfers that name the content they moved.
class TBaseIOInterface : public TObject {
public:
    TBaseIOInterface() = default;
    ~TBaseIOInterface() override = default;
    TBaseIOInterface(const TBaseIOInterface&) = delete;
    TBaseIOInterface& operator=(const TBaseIOInterface&) = delete;

    // Computes the owner word (TableID << 4) | Usage.
    virtual void Open();
    // Nothing here.
    virtual void Close() {}
    // Frees every block (disk: every page of the owner, or of the table when not Exact).
    // Base: 10065.
    virtual void Empty(bool Exact);
    // A new block holding the first Size bytes of Buffer (the rest zero; Buffer may be null
    // for a zero block); returns its address. Base: 10065.
    virtual uint32_t AllocateNewAddress(uint32_t Size, const void* Buffer);
    // Gives the Size bytes at Address back to the storage. Base: 10065.
    virtual void ReleaseBlock(uint32_t Address, uint32_t Size);
    // Takes now whatever lock a later ReleaseBlock(Address, Size) inside the running transaction
    // would ask for, so that a refusal comes before the caller has changed anything (a lock taken
    // in a transaction is kept to its end). Base: nothing.
    virtual void PrepareRelease(uint32_t Address, uint32_t Size) {}
    // The same for Count later AllocateNewAddress calls: takes now the lock they would ask for.
    // Base: nothing.
    virtual void PrepareAllocate(uint32_t Count) {}
    // Writes Size bytes of Buffer at Address. Base: 10065.
    virtual void WriteBlock(uint32_t Address, uint32_t Size, const void* Buffer);
    // Declares a block changed in place through ReadBlockByRef as written. Base: nothing.
    virtual void WriteBlockByRef(uint32_t Address, uint32_t Size, const void* Buffer) {}
    // Reads Size bytes at Address into Buffer. Base: nothing.
    virtual void ReadBlock(uint32_t Address, uint32_t Size, void* Buffer) {}
    // Buffer := a pointer to the stored block (no copy); valid until the next transfer.
    // Base: nothing.
    virtual void ReadBlockByRef(uint32_t Address, uint32_t Size, uint8_t*& Buffer) {}
    // Reads Count blocks of Size bytes, block i at Addresses[i] into Buffers[i], as ReadBlock
    // would one after the other (in whatever order suits the storage). HoldPages (not 0): the
    // reader will come back to the pages of this storage again and again, about that many of
    // them, and a storage with a page cache may hold them. Base: ReadBlock each.
    virtual void ReadBlocks(const uint32_t* Addresses, uint8_t* const* Buffers, std::size_t Count, uint32_t Size,
                            int32_t HoldPages = 0) {
        for (std::size_t i = 0; i < Count; ++i) ReadBlock(Addresses[i], Size, Buffers[i]);
    }
    // The pages at Bases (Count page addresses in ascending order) are about to be read: a
    // storage with a page cache loads those it does not hold, runs of adjacent ones with one
    // transfer each. A hint only: nothing changes what a read returns. Base: nothing.
    virtual void LoadPages(const uint32_t* Bases, std::size_t Count) {}
    // The blocks at Addresses (Count of them, ascending) are about to be read one by one: a
    // storage with a page cache loads now each page that holds two or more of them, so that they
    // cost one transfer of the page (a lone block's read may go past the cache, and its
    // neighbour's would then read the page again). A hint only. Base: nothing.
    virtual void LoadPagesOfBlocks(const uint32_t* Addresses, std::size_t Count) {}
    // A pass over the storage's pages (the walk in storage order, which reads each page once),
    // about Pages of them: true when it reads them past the page cache now (ReadPassPage);
    // otherwise it loads them through the cache (LoadPages). Base: false.
    virtual bool PassReadable(uint64_t Pages) { return false; }
    // The pass's page at Base read past the page cache: a pointer to its bytes, Avail of them in
    // memory from there (a page, or more where the pages after it were read along and the cache
    // holds none of them), nullptr when the page goes through the page cache (the cache holds it,
    // or the file cannot be read past it now). The bytes lie in Span, the pass's own scratch,
    // which keeps them for the next calls: Ahead (Count addresses, ascending) are the pages the
    // pass takes next, which one read may take along with the pages between them. Each call asks
    // the cache again, so a page it holds (this connection's changes among them) never comes
    // from an earlier read. Base: nullptr.
    virtual const uint8_t* ReadPassPage(uint32_t Base, const uint32_t* Ahead, std::size_t Count, TPassSpan& Span,
                                        uint32_t& Avail) {
        Avail = 0;
        return nullptr;
    }
    // Writes / reads the first Size bytes of a block. Base: 10065 / nothing.
    virtual void WriteBlockHeader(uint32_t Address, uint32_t Size, const void* Buffer);
    virtual void ReadBlockHeader(uint32_t Address, uint32_t Size, void* Buffer) {}
    // Debug listing of the blocks. Base: nothing.
    virtual void ShowBlocks(TStrings* List) {}
    // List := the address of every block held, in storage order. Base: nothing.
    virtual void ListBlocks(std::vector<uint32_t>& List) {}
    // The same blocks as page runs, for a walk that takes them a page at a time without a list
    // of them all: Runs := the first address of each run, in storage order, whose blocks lie
    // back to back from its start, as many as fit whole in RunBytes. False (nothing listed) when
    // the storage has no runs: then ListBlocks. Base: false.
    virtual bool ListBlockRuns(std::vector<uint32_t>& Runs, uint32_t& RunBytes) { return false; }
    // True when Address is a block of this storage (memory only). Base: false.
    virtual bool CheckPageValid(uint32_t Address) { return false; }
    // Debug status lines. Base: nothing.
    virtual void ShowStatus(TStringList* List) {}
    // Memory storage walk in allocation order: 0 gives the first block, a block the one after
    // it; 0 after the last. Base: 0.
    virtual uint32_t GetNextMemoryBlockAddress(uint32_t Address) { return 0; }
    // True when Address is a block of this storage (memory only). Base: false.
    virtual bool CheckBlockAddressValid(uint32_t Address) { return false; }
    // A count that moves on with every change of the storage's blocks (a write, a pointer lent
    // for writing, an allocation, a release, an emptying): while it stays, every block holds what
    // it held. 0: not counted. Base: 0 (only memory storages count).
    virtual uint64_t ContentChanges() const { return 0; }
    // Drops the cached pages of TableID so that the next reads see other connections' writes.
    // Base: nothing.
    virtual void NotifyPageChange(uint32_t TableID) {}
    // The last user of TableID let it go: its cached pages stay, first to make room. Base: nothing.
    virtual void NotifyTableClosed(uint32_t TableID) {}
    // True when a block address read from stored data (a chain link, a free-chain head, a map
    // entry) can be a block of this storage; callers raise a data-corrupt error when not.
    // Base: any non-zero address.
    virtual bool CheckLinkAddress(uint32_t Address) { return Address != 0; }
    // ReadBlock, and Stamp := a value naming the stored content read: it changes whenever that
    // content may have changed (read again from the file, written by anyone) and never names
    // other content, so a reader that checked the block need not check it again while the stamp
    // stays. 0 = not known (check it). Base: ReadBlock, 0.
    virtual void ReadBlockStamped(uint32_t Address, uint32_t Size, void* Buffer, uint64_t& Stamp) {
        ReadBlock(Address, Size, Buffer);
        Stamp = 0;
    }
    // The stored block at Address without a copy, when the storage can lend it: a pointer valid
    // until the next call of this storage (nothing may be written through it), and Stamp as
    // ReadBlockStamped's. nullptr when it cannot (then read with a copy). Base: nullptr.
    virtual const uint8_t* ReadBlockView(uint32_t Address, uint32_t Size, uint64_t& Stamp) {
        Stamp = 0;
        return nullptr;
    }
    // ReadBlockView for a reader that passes the block once (a walk stepping onto the next leaf
    // of an index): a page cache need not keep its page before other pages. Base: ReadBlockView.
    virtual const uint8_t* ReadBlockViewPassing(uint32_t Address, uint32_t Size, uint64_t& Stamp) {
        return ReadBlockView(Address, Size, Stamp);
    }
    // ReadBlockView for a reader that looks at the block once and copies what it keeps (a key
    // search's leaf): a page cache may lend it from a read past the cache (Stamp 0: not the
    // cache's content), valid until the next call of this storage. Base: ReadBlockView.
    virtual const uint8_t* ReadBlockViewOnce(uint32_t Address, uint32_t Size, uint64_t& Stamp) {
        return ReadBlockView(Address, Size, Stamp);
    }
    // WriteBlock, and Stamp := the stamp of the content written (0 = not known). Base: WriteBlock, 0.
    virtual void WriteBlockStamped(uint32_t Address, uint32_t Size, const void* Buffer, uint64_t& Stamp) {
        WriteBlock(Address, Size, Buffer);
        Stamp = 0;
    }
    // Writes the bytes [Offset, Offset + Size) of the block of BlockSize bytes at Address, whose
    // whole new content is at Block (the bytes outside the range are those stored); Stamp as
    // WriteBlockStamped's. Base: the whole block through WriteBlockStamped.
    virtual void WriteBlockPart(uint32_t Address, uint32_t BlockSize, uint32_t Offset, uint32_t Size,
                                const void* Block, uint64_t& Stamp) {
        WriteBlockStamped(Address, BlockSize, Block, Stamp);
    }
    // Changes the blocks of Edits (Count blocks of BlockSize bytes, each at a distinct Address)
    // where they lie, when the storage holds each as a page the running transaction made dirty
    // already with its content still the one named by its ExpectStamp (ReadBlockView's stamp),
    // each changed as TPageEdit::Apply changes it. The bytes are then this transaction's as
    // after WriteBlockPart (a commit stores them, a rollback drops them), each Stamp := its new
    // content's stamp, and a view of a block taken before stays valid and shows the new content.
    // All or none: false, with nothing done and any view still valid, when any block is not such
    // a page. Base: false.
    virtual bool EditDirtyBlocks(uint32_t BlockSize, TPageEdit* Edits, std::size_t Count) { return false; }
    // True when EditDirtyBlocks may succeed now (a transaction the application started is
    // running): a caller that prepares for it only then. Base: false.
    virtual bool MayEditDirtyBlocks() const { return false; }

    uint32_t BlockSize() const { return FBlockSize; }
    void SetBlockSize(uint32_t Value) { FBlockSize = Value; }
    TIOMode IOMode() const { return FIOMode; }
    void SetIOMode(TIOMode Value) { FIOMode = Value; }
    // Optional target of debug output; not owned.
    TStrings* DebugStrings() const { return FDebugStrings; }
    void SetDebugStrings(TStrings* Value) { FDebugStrings = Value; }
    uint16_t Usage() const { return FUsage; }
    void SetUsage(uint16_t Value) { FUsage = Value; }
    uint16_t TableID() const { return FTableID; }
    void SetTableID(uint16_t Value) { FTableID = Value; }
    // (TableID << 4) | Usage, as computed by Open.
    uint16_t Owner() const { return FOwner; }
    // Head of the first free run; 0 = none.
    uint32_t FirstEmpty() const { return FFirstEmpty; }
    void SetFirstEmpty(uint32_t Value) { FFirstEmpty = Value; }
    // The database file manager of a disk storage; not owned.
    TDiskMgr* DiskMgr() const { return FDiskMgr; }
    void SetDiskMgr(TDiskMgr* Value) { FDiskMgr = Value; }
    // Offset in the global header where FirstEmpty is kept; 0 when the owner keeps it.
    int32_t GlobalFirstEmptyOffset() const { return FGlobalFirstEmptyOffset; }
    void SetGlobalFirstEmptyOffset(int32_t Value) { FGlobalFirstEmptyOffset = Value; }
    bool FirstEmptyValid() const { return FFirstEmptyValid; }
    void SetFirstEmptyValid(bool Value) { FFirstEmptyValid = Value; }
    // Access flags of every transfer: 1, 3 or 5 for table data, 0 for table headers.
    uint32_t AccessFlags() const { return FAccessFlags; }
    void SetAccessFlags(uint32_t Value) { FAccessFlags = Value; }

protected:
    // Raises 10065 "Invalid procedure name" with Caller.
    [[noreturn]] void NotImplemented(const char* Caller);

    uint32_t FBlockSize = 0;
    TIOMode FIOMode = iomNone;
    TStrings* FDebugStrings = nullptr;
    uint16_t FUsage = 0;
    uint16_t FTableID = 0;
    uint16_t FOwner = 0;
    uint32_t FFirstEmpty = 0;
    TDiskMgr* FDiskMgr = nullptr;
    int32_t FGlobalFirstEmptyOffset = 0;
    bool FFirstEmptyValid = false;
    uint32_t FAccessFlags = 0;
};

// Block storage in the database file: blocks lie in page runs that TDiskMgr hands out, and
// free blocks are recycled through the first-empty chain (last released, first reused), or, in
// a whole-page storage, each block is a page run of its own that goes back to the map.
//
// Invariants: every free run lies inside one page run of the owner and the blocks after its
// head are zero; a released run is pushed in front of the chain (runs are not merged); the
// chain of a global storage is changed only under the header write lock. A whole-page storage
// has no chain: each of its blocks starts the first page of a run the owner holds alone.
class TDiskIOInterface : public TBaseIOInterface {
public:
    TDiskIOInterface();
    ~TDiskIOInterface() override;

    // DiskMgr null, Usage 0, BlockSize 0: 8581 "Unable to open Disk IOInterface - ..."; a block
    // size below 16 (a free-run head does not fit): 8581. Allocates the work buffer (or, when it
    // exists, writes the trace line "Open- BlockSize %d FirstEmpty %d"), computes the owner word.
    void Open() override;
    // Frees the work buffer.
    void Close() override;
    // TDiskMgr::DeleteOwnedPages(TableID, Usage, Exact); FirstEmptyValid := false.
    void Empty(bool Exact) override;
    // Reuses the head of the first free run, or takes a new page run whose spare blocks become
    // the new first run (a whole-page storage always takes a new run and keeps no spare). A
    // reused block leaves the chain (FirstEmpty moved on, a global header written) before its
    // data is written, so a failed write loses the block at worst and the chain never names a
    // block in use. Size above BlockSize: 8581 "Block request sizes < block
    // size"; a non-global storage without a valid FirstEmpty: 8581 "DiskIOInterface - non global
    // first empty not set"; a bad free-chain head: 8962.
    uint32_t AllocateNewAddress(uint32_t Size, const void* Buffer) override;
    // Whole pages (Size >= PageSize, both page multiples) go back to the map; otherwise the
    // ceil(Size / BlockSize) blocks at Address become a run pushed in front of the chain. An
    // address that cannot start such a run: 8962. A whole-page storage gives the block's run
    // back to the map (Size is not used); an index storage in a file whose index pages may be
    // shared (TDiskMgr::IndexPagesMayBeShared) keeps it, as it may hold other tables' blocks.
    void ReleaseBlock(uint32_t Address, uint32_t Size) override;
    // The header's write lock, where ReleaseBlock would take it (pages back to the map, or a
    // chain head kept in the global header); pages going back to the map also have their map
    // pages read (TDiskMgr::PrepareReleasePages).
    void PrepareRelease(uint32_t Address, uint32_t Size) override;
    // The header's write lock, where the allocations would take it: new pages from the map (a
    // whole-page storage, or more blocks than the free runs hold), or a chain head kept in the
    // global header. The free runs' heads are read to count their blocks.
    void PrepareAllocate(uint32_t Count) override;
    void WriteBlock(uint32_t Address, uint32_t Size, const void* Buffer) override;
    void WriteBlockByRef(uint32_t Address, uint32_t Size, const void* Buffer) override;
    void ReadBlock(uint32_t Address, uint32_t Size, void* Buffer) override;
    // The stamp of the page cache's page the block lies in (0 when it spans pages).
    void ReadBlockStamped(uint32_t Address, uint32_t Size, void* Buffer, uint64_t& Stamp) override;
    // The block in the page cache's page, when the block lies in one page and its transfers go
    // through the page cache.
    const uint8_t* ReadBlockView(uint32_t Address, uint32_t Size, uint64_t& Stamp) override;
    // The same, never asking the page cache to keep the page.
    const uint8_t* ReadBlockViewPassing(uint32_t Address, uint32_t Size, uint64_t& Stamp) override;
    // A whole page the page cache does not hold, outside a transaction, comes from a read past
    // the cache when the cache lets it (TOrqFile::ViewPagePastCache); else as ReadBlockView.
    const uint8_t* ReadBlockViewOnce(uint32_t Address, uint32_t Size, uint64_t& Stamp) override;
    void WriteBlockStamped(uint32_t Address, uint32_t Size, const void* Buffer, uint64_t& Stamp) override;
    // Only the range goes to the file (its page in the page cache).
    void WriteBlockPart(uint32_t Address, uint32_t BlockSize, uint32_t Offset, uint32_t Size, const void* Block,
                        uint64_t& Stamp) override;
    // Whole pages dirty in the page cache, changed there.
    bool EditDirtyBlocks(uint32_t BlockSize, TPageEdit* Edits, std::size_t Count) override;
    bool MayEditDirtyBlocks() const override;
    void ReadBlockByRef(uint32_t Address, uint32_t Size, uint8_t*& Buffer) override;
    // Through the page cache: the blocks grouped by page in address order, the missing pages
    // loaded first in runs of adjacent pages (TCacheMgr::LoadPages), then each page found once
    // and its blocks copied out of it. Otherwise (or for a block that spans pages) ReadBlock.
    // Blocks spread over more pages than CStreamPages (a key-order walk's batch over records
    // stored in another order) are read past the page cache instead: the pages it does not hold
    // in spans of up to CStreamSpan pages (gaps of a few pages read along) with one read each
    // into a scratch buffer, so a batch costs one pass over the pages it touches and leaves the
    // cache, and the process's memory, as they were. With HoldPages the page cache holds that
    // many pages (TCacheMgr::HoldPages: up to its capacity), and every batch of
    // blocks on more than one page is read so, the wanted pages it reads then cached
    // (TCacheMgr::AdoptPage): the reader's next batches find them there.
    void ReadBlocks(const uint32_t* Addresses, uint8_t* const* Buffers, std::size_t Count, uint32_t Size,
                    int32_t HoldPages = 0) override;
    // TCacheMgr::LoadPages for this table, where reads go through the page cache.
    void LoadPages(const uint32_t* Bases, std::size_t Count) override;
    void LoadPagesOfBlocks(const uint32_t* Addresses, std::size_t Count) override;
    // Pages past the page cache while its transfers go through it and the file can be read
    // past it (TOrqFile::ReadPlainRun), for a pass too long for half the cache's capacity (a
    // shorter one loads its pages into the cache, where the next pass, and the reads of the
    // records an index answer names, find them beside the table's index pages):
    // the page at Base and the pages ahead that follow within CStreamGap pages of each other,
    // up to CPassSpan pages from Base and none held by the cache, in one read into the pass's
    // span, served from there while the pass stays in it.
    bool PassReadable(uint64_t Pages) override;
    const uint8_t* ReadPassPage(uint32_t Base, const uint32_t* Ahead, std::size_t Count, TPassSpan& Span,
                                uint32_t& Avail) override;
    void WriteBlockHeader(uint32_t Address, uint32_t Size, const void* Buffer) override;
    void ReadBlockHeader(uint32_t Address, uint32_t Size, void* Buffer) override;
    // TDiskMgr::ListAllocatedFixedBlocks(BlockSize, TableID, Usage, List); for a whole-page
    // storage the first address of each of its page runs.
    void ListBlocks(std::vector<uint32_t>& List) override;
    // TDiskMgr::ListAllocatedFixedBlockRuns; false for a whole-page storage.
    bool ListBlockRuns(std::vector<uint32_t>& Runs, uint32_t& RunBytes) override;
    // Every page of the page cache owned by TableID becomes empty.
    void NotifyPageChange(uint32_t TableID) override;
    // Every clean page of the page cache owned by TableID is parked (TCacheMgr::ParkOwnedPages).
    void NotifyTableClosed(uint32_t TableID) override;
    // True when Address starts a block of a page run of this block size (beyond the file's
    // fixed areas, at a block boundary of the run; in a whole-page storage at the run's start,
    // unless index pages may be shared) and the block lies within the file.
    bool CheckLinkAddress(uint32_t Address) override;

    // Each block a page run of its own, without a free chain (see the file comment). Set before
    // the first allocation.
    bool WholePages() const { return FWholePages; }
    void SetWholePages(bool Value) { FWholePages = Value; }
    // The blocks ReadBlockView lends are kept in the page cache before other pages
    // (orqCacheMgr.h): set for index storages, whose pages every key search passes through.
    bool KeptInCache() const { return FKeptInCache; }
    void SetKeptInCache(bool Value) { FKeptInCache = Value; }

    // Loads FirstEmpty from the global header (read first when not valid); FirstEmptyValid :=
    // true. Not a global storage: 8581 "Unable to get a global first empty. Not a global
    // interface".
    uint32_t GetGlobalFirstEmpty();
    // Stores FirstEmpty in the global header. FirstEmptyValid false: 8581 "Attempt to write non
    // validated first empty to global header". Nothing for a non-global storage.
    void SetGlobalFirstEmpty();

private:
    // The header write lock of a global storage's chain operation (see the .cpp).
    class TChainScope;

    // DiskMgr and a usable block size, else 8576.
    void CheckReady(const char* Caller) const;
    // True when Count blocks from Address lie inside one page run of this block size.
    bool RunSlotValid(uint32_t Address, uint32_t Count);
    // ReadBlockView, the page kept in the page cache when Keep.
    const uint8_t* ViewBlock(uint32_t Address, uint32_t Size, uint64_t& Stamp, bool Keep, bool PastCache = false);
    // True when Bytes from Address lie within the file (the file size is asked again only when
    // the range reaches beyond the end last seen).
    bool InFile(uint32_t Address, uint64_t Bytes);
    // The bytes of a page run of this block size (GetBestPageRequestSize, cached per page size;
    // for a whole-page storage the block size rounded up to whole pages).
    uint32_t RunSize();
    // True for an index storage in a file whose index pages may hold other tables' blocks.
    bool PagesMayBeShared() const;
    // Inside a transaction, with no header lock held: the header's write lock taken now and
    // kept to the transaction's end (what PrepareRelease and PrepareAllocate take).
    void KeepHeaderWriteLock();
    // True when the free runs hold Count blocks or more (their heads read in turn); false also
    // for a chain that does not look sound (the allocation reports it).
    bool FreeRunsHold(uint32_t Count);
    // Writes a new page run (TDiskMgr::WriteNewPages) holding Block at its start (zeros after its
    // head) and, when Spare is not 0, the head of a free run of Spare blocks after it; returns the
    // run's address.
    uint32_t WriteNewRun(TRunContent Block, uint32_t Spare);

    // 2 x BlockSize: a head block and a block being written; made by the first allocation that
    // needs it (most opens only read).
    std::vector<uint8_t> FWorkBuffer;
    uint32_t FOpenBlockSize = 0;  // the block size Open took; 0 while closed
    std::vector<uint8_t> FRunBuffer;   // a released run of several blocks
    // ReadBlocks' grouping of blocks by page: per hash slot its page number + 1 (0 free) and the
    // first block of its list, per block the next one of its page, the pages (number << 32 |
    // slot) and their addresses in address order.
    std::vector<uint32_t> FGroupPage;
    std::vector<int32_t> FGroupHead;
    std::vector<int32_t> FGroupNext;
    std::vector<uint64_t> FGroupPages;
    std::vector<uint32_t> FGroupBases;
    std::vector<uint8_t> FStreamBuffer;  // ReadBlocks' scratch span of pages read past the cache
    static constexpr std::size_t CStreamPages = 256;
    static constexpr uint32_t CStreamSpan = 64;
    static constexpr uint32_t CStreamGap = 4;  // pages between two wanted ones read along
    // ReadBlocks past the page cache over the grouped pages (FGroupPages, FGroupBases); Adopt:
    // each wanted page read is cached after its blocks are copied (whole pages are read), else
    // a span of plain pages is read from its first wanted block to the end of its last.
    void StreamGroupedBlocks(const uint32_t* Addresses, uint8_t* const* Buffers, uint32_t Size, uint32_t PageSize,
                             bool Adopt);
    // Copies the blocks of grouped page P that lie within [From, End) out of Bytes (the file's
    // bytes from From) into their buffers; the others are read alone.
    void CopyGroupedBlocks(std::size_t P, const uint8_t* Bytes, uint32_t From, uint32_t End,
                           const uint32_t* Addresses, uint8_t* const* Buffers, uint32_t Size);
    static constexpr uint32_t CPassSpan = 16;  // 64 KiB with 4 KiB pages: one read per block of the file
    uint32_t FRunSizeFor[2] = {0, 0};  // block size and page size FRunSize was computed for
    uint32_t FRunSize = 0;
    uint64_t FKnownFileEnd = 0;        // the file end last asked for (it only grows)
    // The head of the first free run as this storage last wrote it (the run's next link and its
    // count) and the stamp of the page written: while that page keeps the stamp, its bytes are
    // those written, so the next allocation need not read them back (0: none known).
    uint32_t FKnownHead = 0;
    uint32_t FKnownNext = 0;
    uint32_t FKnownCount = 0;
    uint64_t FKnownStamp = 0;
    bool FWholePages = false;
    bool FKeptInCache = false;
};

// Block storage in memory. A block's address is a 32-bit handle (never a pointer): handle h is
// slot h - 1, and a slot (8 bytes) holds where the block lies and its size. The slots lie in
// chunks that never move (16 slots, doubling up to 4096 a chunk). While every block has the same
// size and none was released (a table filled and read, every result), the blocks lie back to
// back in handle order and where block h lies is computed: no slot is kept ("dense"). Releasing
// the last block keeps it so (the handle and the place serve the next block); any other release
// or a block of another size writes the slots down.
//
// Where blocks lie: in one address space of the storage, made of a first frame of four small
// chunks (4, 8, 16 and 32 KiB, from the heap: a small table costs little) and then frames of
// 64 KiB. Blocks are placed back to back at the end of what is used and never straddle a chunk
// or a frame; a block larger than a frame gets frames of its own, one piece of memory that never
// leaves. A released block's bytes go to a free list of their capacity (Size rounded up to 8)
// and serve the next block of that capacity (a storage allocates blocks of one size). Frame
// memory is taken in populated pieces that double from one frame up to 256 KiB, so a table costs
// about what it holds.
//
// Spilling (SetSpillBudget): past the budget, a frame needed in memory takes the memory of the
// frame used least recently, which is written first (when it changed since it was last written)
// to a side file of the storage: created exclusively through no link in the temporary folder and
// unlinked at once, so that no other process can open it and a crash leaves nothing. A frame
// used again is read back. So a large table keeps about the budget in memory, plus its slots; it
// is read fastest in the order its blocks were placed (a frame per 64 KiB). A frame whose write
// fails stays in memory and the storage stops spilling (nothing lost, memory unbounded as
// without a budget); a frame that cannot be read back raises 9217. A storage of encrypted data
// (SetSpillEncrypted) has its side file encrypted under a random key held only in memory
// (orqSpillFile.h); each write of a frame takes a key stream offset never used before, kept in
// the frame to read it back.
//
// Allocation order: GetNextMemoryBlockAddress and ListBlocks give the live blocks in the order
// they were allocated. While no released handle has been given out again, that is the
// order of the handles; the first reuse of a released handle links the live slots in a list
// (8 bytes a slot more), kept from then on. Released handles are reused last released first;
// once the storage holds no block its handles and its space start again from the beginning
// (the frames and the side file stay for the blocks to come).
//
// Stamps (ReadBlockStamped) lie beside the slots, made at the first transfer that asks for one:
// a storage whose blocks nobody stamps (records) keeps none. Stamps come from one counter of the
// process, which also moves when a stamped block is released or a stamped storage emptied, so a
// block whose stamp is still the last one given (LastMemoryBlockStamp) is as it was then.
//
// Invariants: dense, handles 1 to FSlotCount are live, no block is free and block h lies where
// DenseLoc(h - 1) says; otherwise a slot is free (Loc 0) or live; live blocks never share bytes,
// and none lies on a free list; FCount counts the live slots; unlinked, every live handle is at
// most FSlotCount and FHead is the least of them; linked, the live slots form one list from FHead
// to FTail in allocation order. A frame is in memory (Memory set, listed in FResident unless
// pinned) or on the side file (OnFile) or holds nothing used; a frame in memory whose bytes differ
// from the file's is Dirty; at most FFrameLimit frames are listed in FResident while spilling
// works.
// The last stamp given to a block of any memory storage of the process (0: none yet). A stamped
// block whose stamp equals it has neither changed nor gone since it was stamped.
uint64_t LastMemoryBlockStamp();

class TMemoryIOInterface : public TBaseIOInterface {
public:
    TMemoryIOInterface();
    ~TMemoryIOInterface() override;

    // Frees every block, the frames and the side file; the handles start again at 1.
    void Empty(bool Exact) override;
    // A block of Size zero-filled bytes with Buffer's Size bytes copied in (Buffer may be
    // null), appended to the allocation order; returns its handle. Bytes that Buffer gives are
    // not zeroed first.
    uint32_t AllocateNewAddress(uint32_t Size, const void* Buffer) override;
    // A listed block is freed (its bytes kept for the next block of its capacity); any other
    // address is ignored.
    void ReleaseBlock(uint32_t Address, uint32_t Size) override;
    // Unlisted address: nothing. Null Buffer: 8581 "Write page error - nil pointer"; more bytes
    // than the block holds: 8581 "Write page error - size out of range".
    void WriteBlock(uint32_t Address, uint32_t Size, const void* Buffer) override;
    // The block was changed in place: its frame is marked changed and its stamp renewed.
    void WriteBlockByRef(uint32_t Address, uint32_t Size, const void* Buffer) override;
    // Unlisted address: 8581 "Read page error - block address not found" and the address;
    // Buffer being the block: "Read page error - buffers equal"; null Buffer: "Unassigned memory
    // pointer"; more bytes than the block holds: "Read page error - size out of range".
    void ReadBlock(uint32_t Address, uint32_t Size, void* Buffer) override;
    // Buffer := the block, valid until the next call of this storage; the caller may write
    // through it (its frame counts as changed). Unlisted address: 8581 "Read page error - block
    // address not found".
    void ReadBlockByRef(uint32_t Address, uint32_t Size, uint8_t*& Buffer) override;
    // As WriteBlock / ReadBlock for the first Size bytes; unlisted address: nothing; null
    // Buffer: 8581 "Write header error - nil pointer" / "Read header error - nil pointer".
    void WriteBlockHeader(uint32_t Address, uint32_t Size, const void* Buffer) override;
    void ReadBlockHeader(uint32_t Address, uint32_t Size, void* Buffer) override;
    // List := every handle in allocation order.
    void ListBlocks(std::vector<uint32_t>& List) override;
    bool CheckPageValid(uint32_t Address) override { return Listed(Address); }
    // 0: the first block (0 when none); a listed block: the next one (0 after the last); an
    // unlisted address: 0.
    uint32_t GetNextMemoryBlockAddress(uint32_t Address) override;
    bool CheckBlockAddressValid(uint32_t Address) override { return Listed(Address); }
    bool CheckLinkAddress(uint32_t Address) override { return Listed(Address); }
    // Every block carries a stamp drawn from one process-wide counter, renewed by every transfer
    // that may change it (writes, headers, a pointer lent by ReadBlockByRef) and by a new
    // allocation of its handle: a stamp never names two contents of one address.
    void ReadBlockStamped(uint32_t Address, uint32_t Size, void* Buffer, uint64_t& Stamp) override;
    // The block itself, valid until the next call of this storage (without a spill budget it
    // stays where it is until released); unlisted address or too large a size: nullptr, and the
    // copy's read raises.
    const uint8_t* ReadBlockView(uint32_t Address, uint32_t Size, uint64_t& Stamp) override;
    void WriteBlockStamped(uint32_t Address, uint32_t Size, const void* Buffer, uint64_t& Stamp) override;
    // Only the range is copied.
    void WriteBlockPart(uint32_t Address, uint32_t BlockSize, uint32_t Offset, uint32_t Size, const void* Block,
                        uint64_t& Stamp) override;

    // The number of live blocks.
    uint32_t Count() const { return FCount; }
    uint64_t ContentChanges() const override { return FContentChanges; }
    // The bytes of frames a storage keeps in memory before it spills (see the class comment);
    // 0 (the default) never spills. At least two frames.
    size_t SpillBudget() const { return FSpillBudget; }
    void SetSpillBudget(size_t Bytes);
    // The blocks hold data of an encrypted table: the side file is encrypted under a random key
    // of its own (orqSpillFile.h), each frame written at a fresh key stream offset. A side file
    // in clear is dropped when it holds no frame, else the storage spills no more. Off by default.
    bool SpillEncrypted() const { return FSpillEncrypted; }
    void SetSpillEncrypted(bool Value);
    // The frames written to the side file (each 64 KiB), and the memory held for blocks and
    // slots, for tests and measurements.
    uint32_t SpilledFrames() const { return FSpilledFrames; }
    size_t HeldBytes() const;

private:
    // A slot: Loc = the block's offset in the storage's space / 8 + 1; 0 = free.
    struct TSlot {
        uint32_t Loc = 0;
        uint32_t Size = 0;
    };
    // The largest Loc + 1: a storage holds at most 32 GiB.
    static constexpr uint32_t CLocLimit = 0xFFFFFFFFu;
    // Slot chunk k holds CSlotChunkFirst << k slots up to CSlotChunkLast, then CSlotChunkLast
    // each: the table grows without moving a slot, and wastes less than one chunk.
    static constexpr uint32_t CSlotChunkFirst = 16;
    static constexpr uint32_t CSlotChunkLast = 4096;
    static constexpr uint32_t CSlotGrowingChunks = 9;  // 16 << 8 == 4096
    static constexpr uint32_t CSlotsInGrowingChunks = CSlotChunkFirst * ((uint32_t(1) << CSlotGrowingChunks) - 1);
    // Frames of 64 KiB; frame 0 holds the small chunks 4 << k KiB at 4 KiB * (2^k - 1), k < 4.
    static constexpr uint32_t CFrameShift = 16;
    static constexpr uint32_t CFrameBytes = uint32_t(1) << CFrameShift;
    static constexpr uint32_t CSmallChunks = 4;
    static constexpr uint32_t CSmallChunkFirst = 4096;
    // The largest piece of frame memory taken at once (pieces are populated: a small last piece
    // wastes little).
    static constexpr size_t CFramePieceMax = size_t(256) << 10;

    struct TFrame {
        uint8_t* Memory = nullptr;  // null when not in memory
        uint64_t Used = 0;          // the storage's clock at its last use
        bool Dirty = false;         // in memory, differs from the side file
        bool OnFile = false;        // its last content is on the side file
        bool Pinned = false;        // a large block's frames: never leave memory
        uint64_t Stream = 0;        // on an encrypted side file: the key stream offset it was written at
    };

    bool Listed(uint32_t Address) const {
        return Address != 0 && Address <= FSlotCount && (FDense || Slot(Address - 1).Loc != 0);
    }
    const TSlot& Slot(uint32_t Index) const {
        if (Index < CSlotsInGrowingChunks) {
            // Growing chunk k starts at slot CSlotChunkFirst * (2^k - 1).
            const uint32_t k = uint32_t(std::bit_width(Index / CSlotChunkFirst + 1)) - 1;
            return FSlots[k][Index - CSlotChunkFirst * ((uint32_t(1) << k) - 1)];
        }
        const uint32_t rest = Index - CSlotsInGrowingChunks;
        return FSlots[CSlotGrowingChunks + rest / CSlotChunkLast][rest % CSlotChunkLast];
    }
    TSlot& Slot(uint32_t Index) { return const_cast<TSlot&>(std::as_const(*this).Slot(Index)); }
    // The slot of a listed handle (computed while dense).
    TSlot Block(uint32_t Address) const { return FDense ? TSlot{DenseLoc(Address - 1), FDenseSize} : Slot(Address - 1); }
    // Where the block of slot Index lies in the dense layout (the place TakeBytes gives the
    // Index-th block of FDenseSize bytes in an empty space).
    uint32_t DenseLoc(uint32_t Index) const {
        uint64_t offset;
        if (Index < FDenseSmall[CSmallChunks - 1]) {
            uint32_t k = 0;
            while (Index >= FDenseSmall[k]) ++k;
            offset = uint64_t(CSmallChunkFirst) * ((uint64_t(1) << k) - 1) +
                     uint64_t(Index - (k ? FDenseSmall[k - 1] : 0)) * FDenseCapacity;
        } else {
            const uint32_t i = Index - FDenseSmall[CSmallChunks - 1];
            offset = FDensePerFrame ? ((uint64_t(1) + i / FDensePerFrame) << CFrameShift) + uint64_t(i % FDensePerFrame) * FDenseCapacity
                                    : (uint64_t(1) + uint64_t(i) * FDenseFrames) << CFrameShift;
        }
        return uint32_t(offset / 8 + 1);
    }
    // The dense layout of blocks of Size bytes.
    void SetDenseLayout(uint32_t Size);
    // The slots written down: the storage is dense no more.
    void Materialize();
    // The bytes of a live slot (its frame brought into memory; marked changed when Write).
    uint8_t* Bytes(const TSlot& Block, bool Write) { return Where(uint64_t(Block.Loc - 1) * 8, Write); }
    // The memory at offset Offset of the space (its frame in memory).
    uint8_t* Where(uint64_t Offset, bool Write) {
        if (Offset < CFrameBytes) {
            const uint32_t k = uint32_t(std::bit_width(Offset / CSmallChunkFirst + 1)) - 1;
            return FSmall[k]->Data() + (Offset - uint64_t(CSmallChunkFirst) * ((uint64_t(1) << k) - 1));
        }
        TFrame& frame = FFrames[Offset >> CFrameShift];
        if (!frame.Memory) LoadFrame(uint32_t(Offset >> CFrameShift));
        frame.Used = ++FClock;
        if (Write) frame.Dirty = true;
        return frame.Memory + (Offset & (CFrameBytes - 1));
    }
    // A handle for a new live slot of Size bytes at Loc, appended to the allocation order.
    uint32_t NewHandle(uint32_t Size, uint32_t Loc);
    // A new slot at the end of the table; its handle.
    uint32_t AddSlot();
    // The offset of Capacity bytes for a block: from the free list of that capacity, else
    // after the blocks placed.
    uint64_t TakeBytes(uint32_t Capacity);
    // Makes the small chunk or frame that begins at Offset usable for new blocks.
    void EnterRegion(uint64_t Offset);
    // Frames of a block larger than a frame, from Offset (a frame boundary).
    void AddLargeFrames(uint64_t Offset, uint32_t Capacity);
    // Memory for one frame: a free piece, else the least recently used frame's (written to the
    // side file first when needed) while the budget is reached, else new memory.
    uint8_t* TakeFrameMemory();
    // Writes Frame to the side file; false when that failed (the storage then stops spilling).
    bool WriteFrame(uint32_t Frame);
    // Reads Frame back from the side file into memory (9217 when it cannot).
    void LoadFrame(uint32_t Frame);
    // Opens the side file; false when no folder takes it.
    bool OpenSideFile();
    // Links the live slots in allocation order (the order of their handles so far).
    void LinkSlots();
    // Nothing is left: handles and space start again from the beginning.
    void Rewind();
    // The stamps, made for every live block at the first call that asks for one.
    uint64_t* Stamps() { return FStamped ? FStamps.data() : MakeStamps(); }
    uint64_t* MakeStamps();
    void Restamp(uint32_t Address);
    // A stamped block released: no stamp, and the counter moved on (LastMemoryBlockStamp).
    void ReleaseStamp(uint32_t Address);
    // Writes the debug lines of a lookup failure to DebugStrings.
    void DebugNotFound(uint32_t Address);

    std::vector<TSlot*> FSlots;  // the slot chunks, in FSlotChunks
    std::vector<platform::TMemoryChunk> FSlotChunks;
    uint32_t FSlotCount = 0;
    std::vector<uint32_t> FFreeSlots;  // released handles, last released on top
    uint32_t FCount = 0;
    uint32_t FHead = 0;  // the first live handle in allocation order
    uint32_t FTail = 0;  // the last one (linked only)
    bool FLinked = false;
    // Dense: the blocks' size and capacity, the blocks of the small chunks (counted from the
    // first), of a frame (0 for blocks larger than a frame) and a large block's frames.
    bool FDense = true;
    uint32_t FDenseSize = 0;
    uint32_t FDenseCapacity = 8;
    uint32_t FDenseSmall[CSmallChunks] = {};
    uint32_t FDensePerFrame = 0;
    uint32_t FDenseFrames = 0;
    std::vector<std::pair<uint32_t, uint32_t>> FLinks;  // linked: per slot its previous and next handle
    std::vector<uint64_t> FStamps;                      // per slot, once asked for
    bool FStamped = false;
    uint64_t FContentChanges = 1;  // ContentChanges: never 0
    // The space: the small chunks, the frames, where the next block goes, the free bytes by
    // capacity (a storage has one or two capacities: a short list).
    std::unique_ptr<platform::TMemoryChunk> FSmall[CSmallChunks];
    std::vector<TFrame> FFrames;  // index = frame number; frame 0 is the small chunks'
    uint64_t FNext = 0;
    uint64_t FRegionEnd = 0;  // the end of the small chunk or frame FNext lies in
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> FFreeBytes;
    // Frame memory: the pieces taken, the frames of memory not in use, the frames in memory
    // that may leave it (not pinned), the clock of uses.
    std::vector<platform::TMemoryChunk> FPieces;
    size_t FPieceBytes = 0;    // the size of the last piece
    uint8_t* FPieceNext = nullptr;  // its frames not yet used
    size_t FPieceLeft = 0;
    uint32_t FFramesMade = 0;  // frames of memory taken in pieces
    std::vector<platform::TMemoryChunk> FLarge;  // the memory of blocks larger than a frame
    std::vector<uint8_t*> FFreeFrames;
    std::vector<uint32_t> FResident;
    uint64_t FClock = 0;
    // Spilling.
    size_t FSpillBudget = 0;
    uint32_t FFrameLimit = 0;  // 0: no limit
    bool FSpillFailed = false;
    uint32_t FSpilledFrames = 0;
    bool FSpillEncrypted = false;
    uint64_t FNextStream = 0;  // an encrypted side file: the key stream offset of the next write
    TSpillFile FSideFile;      // the side file once a frame spilled (unnamed)
};

// One blob value as a chain of blocks in a table's blob storage: insert, read, rewrite and
// delete, moving the bytes between host streams and the chain. One block buffer serves every
// block; a new chain is written from the stream's end backwards so that each block is written
// once, already carrying its successor's address.
class TBlobInterface : public TObject {
public:
    // Creates the temporary stream.
    TBlobInterface();
    // Close, then the stream goes.
    ~TBlobInterface() override;
    TBlobInterface(const TBlobInterface&) = delete;
    TBlobInterface& operator=(const TBlobInterface&) = delete;

    uint32_t BlobBlockSize() const { return FBlobBlockSize; }
    void SetBlobBlockSize(uint32_t Size) { FBlobBlockSize = Size; }
    // The blob storage; not owned.
    TBaseIOInterface* IOInterface() const { return FIOInterface; }
    void SetIOInterface(TBaseIOInterface* Value) { FIOInterface = Value; }
    TDataCompressionMode CompressionMode() const { return FCompressionMode; }
    void SetCompressionMode(TDataCompressionMode Mode) { FCompressionMode = Mode; }

    // No storage: 8581 "Unable to create blob interface - IOInterface is null"; block size 0:
    // 8581 "Unable to create blob interface - Block size is 0"; a block with no room for data
    // (8 bytes or less): 8581 "Unable to create blob interface - Block size is too small".
    // Allocates the block buffer.
    void Open();
    // Frees the block buffer, block size 0, forgets the storage.
    void Close();

    // Writes the whole stream as a new chain; its first address (0 for an empty stream).
    uint32_t InsertBlob(TStream& Stream);
    // Appends the chain's data to Stream at its position; the number of bytes (0 for Address
    // 0, Stream unchanged). A bad link, count or a repeated block: 8963.
    int64_t ReadBlob(uint32_t Address, TStream& Stream);
    // Rewrites the chain at Address with the whole stream, in place: the first block keeps its
    // address; the chain grows by a new tail or the surplus blocks are released. Returns the
    // chain's address: Address, or a new chain when Address is 0, or 0 (chain deleted) for an
    // empty stream. Size is not used. A bad link or a repeated block: 8963 (checked before the
    // block is written).
    uint32_t EditBlob(uint32_t Address, uint32_t Size, TStream& Stream);
    // Releases every block of the chain; the chain is walked and checked before the first
    // release (8963 for a bad link or a repeated block). Size is not used.
    void DeleteBlob(uint32_t Address, uint32_t Size);
    // Everything DeleteBlob(Address) would read or lock, done now: PrepareEdit(Address, 0).
    void PrepareDelete(uint32_t Address);
    // Everything a rewrite of the chain at Address with Size bytes (EditBlob, or InsertBlob for
    // Address 0, DeleteBlob for Size 0) would read or lock before it can fail no more, done now:
    // the chain walked and checked (8963; a read failure raises here), the locks its releases
    // and its new blocks ask for taken (TBaseIOInterface::PrepareRelease, PrepareAllocate).
    // Inside a transaction, what fails after this is only the new blocks' allocation, which
    // BeginEdit makes before the stored chain changes.
    void PrepareEdit(uint32_t Address, int64_t Size);

    // A rewrite in two steps, so that a caller changing several chains can make every step that
    // may fail before it changes any of them (EditBlob is BeginEdit, then FinishEdit).
    struct TEdit {
        std::vector<uint32_t> Chain;  // the stored chain, checked; empty when no edit is begun
        size_t Kept = 0;              // its first blocks, which take the new value's first bytes
        uint32_t Tail = 0;            // the new blocks after them (0: none)
        std::vector<uint32_t> TailBlocks;  // the tail's blocks
    };
    // Walks and checks the chain at Address (not 0) and writes the new tail a longer Stream
    // needs; the stored chain is not changed. A failure gives back what it wrote.
    void BeginEdit(uint32_t Address, TStream& Stream, TEdit& Edit);
    // Rewrites the kept blocks with Stream (the last linked to the tail) and releases the
    // surplus of a shorter value; Edit is then done (empty).
    void FinishEdit(TStream& Stream, TEdit& Edit);
    // Gives back the tail of an edit begun and not finished; Edit is then empty. Nothing raises.
    void AbandonEdit(TEdit& Edit) noexcept;

    // Writes the last Size bytes of Stream as a new chain, from the end backwards; returns the
    // address of the block holding the first of them (0 for Size 0). A failure gives back the
    // blocks it took.
    uint32_t WriteNewBlocks(int64_t Size, TStream& Stream);
    // Compression hooks: they do not compress, whatever the mode says. The first does nothing,
    // the second rewinds the temporary stream.
    void CompressToTempStream(TStream& Stream) {}
    void DecompressFromTempStream(TStream& Stream);

private:
    // Block buffer and storage present, else 8576.
    void CheckOpen(const char* Caller) const;
    uint32_t DataSize() const { return FBlobBlockSize - CBlobBlockPrefix; }
    // A link read from stored data that is not 0 must pass the storage's check, else 8963.
    void CheckLink(uint32_t Address, const char* Caller);
    // Chain := the blocks of the chain at Address in chain order, checked (links, counts, no
    // repeated block; 8963) before anything is changed.
    void CollectChain(uint32_t Address, std::vector<uint32_t>& Chain, const char* Caller);
    // The checked chain at Address (CollectChain), empty for 0.
    std::vector<uint32_t> ChainToRelease(uint32_t Address, const char* Caller);
    // The blocks a value of Size bytes fills.
    uint64_t BlocksFor(int64_t Size) const { return Size <= 0 ? 0 : uint64_t((Size + DataSize() - 1) / DataSize()); }
    // WriteNewBlocks, Written := the blocks written (those taken are given back on a failure).
    uint32_t WriteNewChain(int64_t Size, TStream& Stream, std::vector<uint32_t>& Written);
    // Releases each of Blocks, every failure ignored (what a failed change gives back).
    void ReleaseQuietly(const std::vector<uint32_t>& Blocks) noexcept;

    uint32_t FBlobBlockSize = 0;
    TBaseIOInterface* FIOInterface = nullptr;
    std::vector<uint8_t> FBlockBuffer;
    std::unique_ptr<TMemoryStream> FTempStream;
    TDataCompressionMode FCompressionMode = dcNone;
};

}  // namespace ostra
