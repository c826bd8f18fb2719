// orqFile: TOrqFile, the database file as the operating system sees it. One platform::File
// handle with its access and share mode, positioned reads and writes, the per-page encryption,
// the file-level state of a transaction, the byte-range locks on the file itself and a byte
// copy of the file. The disk manager reaches the file only through this class.
//
// Routing of a transfer (SeekAndReadOrqFile / SeekAndWriteOrqFile):
//   access bit 1 and (cache active or transaction)  -> the page cache (orqCacheMgr.h), which
//                                                      calls back InternalReadPage/WritePage,
//                                                      the only path that encrypts;
//   otherwise, no transaction                       -> the file directly, never encrypted;
//   otherwise (transaction, uncached)               -> the block cache.
// Access flags: 1 = through the page cache, 2 = XOR-scrambled page, 4 = Blowfish page.
//
// States: closed -> CreateOrqFile / OpenOrqFile -> open (no transaction <-> transaction) ->
// CloseOrqFile -> closed. Closing during a transaction discards it.
//
// Invariants while a transaction runs (they make the two caches one consistent view of the
// file, so that the newest bytes of any address win whichever cache they went to):
//   A. every page held by the page cache holds the current content of its range: a page is
//      loaded from the file with the block cache's ranges laid over it, and a block write
//      over a cached page drops the page (clean, or wholly covered) or patches it (dirty);
//   B. no block-cache range overlaps a dirty page: dirtying a page cuts the block ranges over
//      it away, because the page is written whole at commit;
//   C. reads through the block cache see dirty pages (encoded as stored) over the file.
// Outside a transaction nothing is dirty, and a write that bypasses the page cache drops the
// cached pages it overlaps, so the page cache never holds bytes the file does not.
// Dirty pages count as held by the page cache in A-C whether in memory or spilled.
//
// Spill file. Past the dirty budget (SetDirtyPageBudget) the page cache spills dirty pages to a
// side file of this connection alone: created on the first spill beside the database (or in the
// temporary folder when its folder refuses), exclusively and through no link, and unlinked at
// once, so that no other process can open it and a crash leaves nothing behind. Its pages are
// stored encoded as the database stores them (encrypted pages encrypted), never as plain text.
// It is closed, and so gone, when the transaction ends (commit or rollback) and at close. The
// database file receives no dirty page before the commit writes it.
//
// Reading the file. Every load from the database file (single pages, runs of adjacent pages, the
// block ranges, the byte copy) goes through a read-only shared map of the file
// (platform/FileMap.h): copied out of it where the map's blocks were read often enough, read with
// pread elsewhere, so a page that keeps coming back costs a copy instead of a system call. The bytes land in the page
// cache's own buffers (or the caller's) exactly as pread put them there; nothing keeps a pointer
// into the map, so another process's commit never changes bytes a tree has checked. A read past
// the file's end, or one that faults in the map (the file cut back by another process's undone
// commit, a failing disk), ends as pread's would: 9217. Writes go through pwrite.
//
// Commit is atomic (orqJournal.h has the states): under the journal lock, the old content of
// every range it will overwrite (PendingWrites) goes to the rollback journal beside the file,
// which is flushed; then the pages and ranges are written in place and the file is flushed; then
// the journal is made invalid and deleted. A commit that fails part-way writes the journal back,
// ends the transaction as rolled back and raises the error; a commit that dies part-way leaves
// the journal, which the next reader replays (TDiskMgr::RecoverInterruptedCommit). The only
// exceptions are a file set not durable (SetDurable) and the benchmark hook
// TUnjournaledCommitsForBenchmark at the end of this file.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/orqCacheMgr.h"
#include "engine/storage/orqChangeCounter.h"
#include "engine/storage/orqCrypt.h"
#include "engine/storage/orqJournal.h"
#include "host/Object.h"
#include "platform/File.h"
#include "platform/FileMap.h"

namespace ostra {

// How far a file copy is: Done of Total bytes. Answers false to stop the copy.
using TFileCopyProgress = std::function<bool(int64_t Done, int64_t Total)>;

// A byte range of the file: what a commit will overwrite.
struct TFileRange {
    uint64_t Position;
    uint64_t Size;
};

// Access flag bits of a transfer.
inline constexpr uint32_t OrqAccessCache = 1;
inline constexpr uint32_t OrqAccessXOR = 2;
inline constexpr uint32_t OrqAccessBlowfish = 4;

// Block addresses and file sizes are 32-bit: a file never grows past this many bytes.
inline constexpr uint64_t CAddressSpace = uint64_t(1) << 32;

// The address the file-level locks are based at: offset 1 is 0x0FF10000.
inline constexpr uint64_t OrqFileLockBase = 0x0FF0FFFF;

// The paged database file.
class TOrqFile : public TObject {
public:
    // Page size 4096, both caches created (not open).
    TOrqFile();
    // CloseOrqFile.
    ~TOrqFile() override;
    TOrqFile(const TOrqFile&) = delete;
    TOrqFile& operator=(const TOrqFile&) = delete;

    // True while a file is open.
    bool CheckOpen() const { return FFile.IsOpen(); }

    // Closes an open file, creates Name (truncating an existing file; read and write, exclusive)
    // and readies the caches. Returns a positive value, or -1 when the file could not be created
    // (the platform's last error says why). Page size 0: 8581.
    int32_t CreateOrqFile(const std::string& Name);
    // Closes an open file and opens the existing Name with the open flags; sizes the page cache by
    // CachePages (by default CachePagesFor the file). Returns a positive value. Page size 0: 8581
    // "Database page size not set on opening"; no XOR key: 8581 "Crypt key not set before
    // opening"; refused: 8449 "Unable to open file. Error type of: " and the system message.
    int32_t OpenOrqFile(const std::string& Name);
    // Drops both caches (written or not) and any transaction, closes the handle, frees the
    // buffers and the XOR key. The Blowfish state stays.
    void CloseOrqFile();

    // The routed transfers (see above); return Size. A table id above 2048 writes the trace line
    // "Invalid table id" and goes on. Short reads: 9217; short writes: 9218; a write beyond the
    // 32-bit address space: 9600. When Stamp is given: the stamp of the cached page the range
    // lies in (TCachePage::Stamp; it changes whenever the page's content may have), 0 when the
    // transfer did not go through one page of the page cache.
    int32_t SeekAndReadOrqFile(void* Buffer, uint32_t Position, int32_t Size, uint32_t TableID, uint32_t AccessFlags,
                               uint64_t* Stamp = nullptr);
    int32_t SeekAndWriteOrqFile(const void* Buffer, uint32_t Position, int32_t Size, uint32_t TableID,
                                uint32_t AccessFlags, uint64_t* Stamp = nullptr);
    // SeekAndWriteOrqFile of the range's bytes Content describes: through the page cache they are
    // made in its page buffers (TCacheMgr::WriteRunCache); past it, from a buffer.
    int32_t SeekAndWriteRun(const TRunContent& Content, uint32_t Position, int32_t Size, uint32_t TableID,
                            uint32_t AccessFlags);
    // The common write of a transaction, a piece of one page it made dirty already, as
    // SeekAndWriteOrqFile makes it: true when done; false (nothing changed) for any other write.
    bool WriteDirtyPiece(const void* Buffer, uint32_t Position, int32_t Size, uint32_t TableID, uint32_t AccessFlags,
                         uint64_t* Stamp) {
        if (!FTransactionActive || !(AccessFlags & OrqAccessCache) ||
            !FPageCache.WriteDirtyPiece(Buffer, TableID, AccessFlags, Position, Size, Stamp))
            return false;
        NoteTransactionWrite(Position, uint32_t(Size));
        return true;
    }
    // The pages of Edits changed in place (TCacheMgr::EditDirtyPages), as writes of the bytes
    // they reach would change them: true when done; false (nothing changed) when any page is not
    // one the running transaction holds dirty in memory with its ExpectStamp.
    bool EditDirtyPages(uint32_t TableID, uint32_t AccessFlags, TPageEdit* Edits, std::size_t Count) {
        if (!FTransactionActive || !(AccessFlags & OrqAccessCache) ||
            !FPageCache.EditDirtyPages(TableID, AccessFlags, Edits, Count))
            return false;
        for (std::size_t i = 0; i < Count; ++i)
            NoteTransactionWrite(Edits[i].Address + Edits[i].From(), Edits[i].To() - Edits[i].From());
        return true;
    }
    // In-place variants through the page cache only (assertions "SeekAndReadOrqFileByRef failed to
    // access cache" / "SeekAndWriteOrqFileByRef accessed in error" otherwise).
    // Keep: the page is kept in the page cache before others (TCacheMgr::ReadCacheByRef).
    // A read that asks neither a stamp nor a keep wants the bytes only: part of a page that the
    // page cache lets go past it (ReadPastCache) comes straight from the file into a buffer of
    // the file's, so that a record found by a key search costs no page of the cache. Either way
    // Buffer is valid until the next transfer, and is read only (a change through it reaches
    // nothing).
    int32_t SeekAndReadOrqFileByRef(uint32_t Position, int32_t Size, uint32_t TableID, uint32_t AccessFlags,
                                    uint8_t*& Buffer, uint64_t* Stamp = nullptr, bool Keep = false);
    // The page at Position (a page's start) when the page cache holds it for TableID as it is
    // (TCacheMgr::HitPage), its stamp in Stamp; nullptr, with nothing read, otherwise. For a
    // caller that checked TransfersByRef and the range: a search's view of an index page.
    const uint8_t* CachedPage(uint32_t Position, uint32_t TableID, uint64_t& Stamp, bool Keep) {
        CheckTableID(TableID);
        return FPageCache.HitPage(TableID, Position, 0, Stamp, Keep);
    }
    // True when a transfer with these access flags can go by reference (through the page cache).
    bool TransfersByRef(uint32_t AccessFlags) const {
        return (AccessFlags & OrqAccessCache) && (FCacheActive || FTransactionActive) && CheckOpen();
    }
    int32_t SeekAndWriteOrqFileByRef(const void* Buffer, uint32_t Position, int32_t Size, uint32_t TableID,
                                     uint32_t AccessFlags);
    // Writes Size bytes at the end of the file (the transaction's end while one runs) and returns
    // the position written. End unknown or beyond the 32-bit address space: 9600.
    uint32_t SeekAndAppendOrqFile(const void* Buffer, int32_t Size, uint32_t TableID, uint32_t AccessFlags);
    // Transfers that never use the page cache and never encrypt: inside a transaction through the
    // block cache, outside straight to the file.
    void ReadThroughOrqFile(void* Buffer, uint32_t Position, int32_t Size);
    void WriteThroughOrqFile(const void* Buffer, uint32_t Position, int32_t Size);
    // Writes the page-sized Buffer (zeros) at Address, raw; the page cache drops its copy.
    void ReleasePage(uint32_t Address, const void* Buffer);
    // ReleasePage for Count adjacent pages from Address (Buffer: Count pages of zeros), as one
    // write (one block of the transaction's block cache).
    void ReleasePages(uint32_t Address, uint32_t Count, const void* Buffer);

    // The file position: 0; the end of the file (-1 on error; while a transaction runs, the end
    // of its own writes when they reach further); Position.
    int64_t SeekOrqBof();
    int64_t SeekOrqEof();
    // The furthest end of the running transaction's own writes; 0 outside one.
    int64_t TransactionEOF() const { return FTransactionEOF; }
    // Takes back pages the running transaction appended (or began to) at [Position, Position +
    // Size), the last of its writes: both caches forget them and the transaction's end goes back to EndBefore
    // (TransactionEOF before the append), so that the next append lands there again and the
    // commit writes nothing of them. False, with nothing changed, outside a transaction or when
    // the transaction wrote beyond them since.
    bool WithdrawAppend(uint32_t Position, uint32_t Size, int64_t EndBefore);
    // Transactions started on this file so far: names the running one.
    uint64_t TransactionsStarted() const { return FTransactionsStarted; }
    int64_t SeekOrqPosition(int64_t Position);

    // Starts a transaction: 10256 when one is active, 8450 "File handle is invalid" when closed.
    void StartTransaction();
    // Writes the transaction's pages and ranges atomically through the rollback journal and
    // flushes the file. No transaction: 10257. A file open for reading only: 10501. The journal
    // lock not to be had, or the valid journal of an interrupted commit beside the file: 10249.
    // On any failure the file is as it was before, the transaction is over (rolled back, no
    // cached page of it left) and the error is raised.
    void Commit();
    // Drops the transaction's pages and ranges, and every clean cached page with them (the
    // locks that kept them current go with the transaction). No transaction: 10257.
    void Rollback();
    bool GetTransactionActive() const { return CheckOpen() && FTransactionActive; }
    // What Commit would write now, in address order: the dirty pages and the block ranges,
    // adjacent ones joined while they fit one journal record (CJournalMaxRecord).
    std::vector<TFileRange> PendingWrites() const;

    // Flushes the file to stable storage; nothing when not open. Failure: 8450 "The file buffers
    // could not be flushed".
    void FlushBuffers();
    // Copies the file (as stored: a running transaction is not part of it) to DestName, replacing
    // a file of that name. Progress, when given, hears how far the copy is after each 64 KiB and
    // may stop it: then false, and nothing is left under DestName. Else true. Not open: 8449; a
    // copy of the wrong size: 8450.
    bool CopyOrqFile(const std::string& DestName, const TFileCopyProgress& Progress = {});
    // Copies the last committed state of the database file Source to DestName (replacing a file
    // of that name) while other connections may be committing to it, through a handle of its own
    // that reads and shares the file: under the recovery and the journal lock, taken as a commit
    // takes them (LockRetryCount attempts LockRetryInterval ms apart; out of attempts: 10249), no
    // commit writes, and when the valid journal of a commit that died lies beside the file its old
    // content is written into the copy. Errors as OpenOrqFile's and CopyOrqFile's; the valid
    // journal of another page size: 10249. No partial copy is left on failure. Progress as
    // CopyOrqFile's: false when it stopped the copy.
    static bool CopyCommittedFile(const std::string& Source, const std::string& DestName, int32_t PageSize,
                                  int32_t LockRetryCount, int32_t LockRetryInterval,
                                  const TFileCopyProgress& Progress = {});

    // Keeps a copy of the weak key. Open file: 8581 "Cannot set Crypt key on an opened file".
    void SetXORKeyBuf(const char* Key, int32_t Len);
    // Sets up the Blowfish state with the Len key bytes (8 x Len bits, no IV); allowed while open.
    // A length outside 1..56: 8581 "Crypt key length is out of range" (the old key would stay).
    void SetBlowKeyBuf(const char* Key, int32_t Len);

    // Takes effect at the next open; an open file keeps the page size it was opened with.
    void SetPageSize(int32_t Value) { FPageSize = Value; }
    int32_t PageSize() const { return FPageSize; }
    // The number of pages the page cache holds at most (its capacity) from the next open or
    // create; 0 (the default) sizes it by memory: CachePagesFor the file at open, CMinCachePages
    // for a file created. Inside a transaction the cache grows beyond it by the pages the
    // transaction changes.
    void SetCachePages(int32_t Value) { FCachePages = std::max(Value, 0); }
    // The default capacity for a file of FileSize bytes: every page of the file while they take
    // at most CCacheBytes, else CCacheBytes of pages; at least CMinCachePages. A cache holds
    // buffers only for the pages it reads again (orqCacheMgr.h, Working size), so the bound is
    // what key searches over a large file may take, not what every open costs: a whole small
    // file stays cached, and the index and as many records as fit of a larger one. Nor does a
    // cache grow to the bound where the pages it would hold buy few hits (random reads over a
    // file many times its size).
    static int32_t CachePagesFor(int64_t FileSize, int32_t PageSize);
    static constexpr int64_t CCacheBytes = int64_t(6) << 20;
    static constexpr int32_t CMinCachePages = 50;
    // The dirty pages a transaction keeps in memory before it spills (see Spill file above),
    // taking effect at the next open or create; 0 (the default): three quarters of the cache's
    // pages, and never less than CDirtyBytes of pages, where a transaction starts from
    // CDirtyStartBytes of pages and grows its budget only as it reads spilled pages back
    // (orqCacheMgr.h, Spilled pages). The environment variable OSTRA_DIRTY_PAGE_BUDGET, a number
    // of pages, replaces the default (tests run whole suites with a small budget through it).
    void SetDirtyPageBudget(int32_t Value) { FDirtyPageBudget = std::max(Value, 0); }
    // A transaction over a large table changes index pages all over it, far more than any budget
    // holds, so spills come at nearly the same rate whatever the budget; a small table's changes
    // fit in this many bytes. Inserts in random key order come back to their spilled pages, and
    // the larger budget halves their spills; a DELETE or an UPDATE does not, and keeps to the
    // start, 2 MiB less resident.
    static constexpr int64_t CDirtyBytes = int64_t(4) << 20;
    static constexpr int64_t CDirtyStartBytes = int64_t(2) << 20;
    int32_t DirtyPageBudget() const { return FDirtyPageBudget; }
    // The budget the open page cache works with (0: no limit).
    int32_t EffectiveDirtyPageBudget() const { return FPageCache.DirtyBudget(); }
    // Dirty pages of the running transaction held in the spill file now.
    int32_t SpilledPageCount() const { return FPageCache.SpilledCount(); }
    int32_t CachePages() const { return FCachePages; }
    void SetOpenRead(bool Value) { FOpenRead = Value; }
    void SetOpenWrite(bool Value) { FOpenWrite = Value; }
    void SetOpenReadExclusive(bool Value) { FOpenReadExclusive = Value; }
    void SetOpenWriteExclusive(bool Value) { FOpenWriteExclusive = Value; }
    void SetLockRetryCount(int32_t Value) { FLockRetryCount = Value; }
    void SetLockRetryInterval(int32_t Value) { FLockRetryInterval = Value; }
    void SetBeepOnLockRetry(bool Value) { FBeepOnLockRetry = Value; }
    // Durability (on by default). A file that is not durable commits without the rollback journal
    // and flushes nothing: the pages are written in place, so a crash or a failed write leaves it
    // torn. Only for a file nobody else uses and that is thrown away when its work fails (the new
    // file of a database rebuild); once a commit of it failed part-way, every later commit and
    // SetDurable(true) raise 8450. SetDurable(true) flushes the file once, so everything committed
    // before is on stable storage when it returns. Closing the file makes the setting durable
    // again (without a flush).
    void SetDurable(bool Value);
    bool Durable() const { return FDurable; }
    // Transfers with access bit 1 use the page cache outside transactions.
    void SetCacheActive(bool Value) { FCacheActive = Value; }
    bool CacheActive() const { return FCacheActive; }

    // The page procedures of the page cache. Read: the stored page (the transaction's view while
    // one runs), decrypted into Buffer when AccessFlags has bit 2 or 4; fewer than PageSize bytes:
    // 9217. Write: Buffer encrypted into the work buffer (Buffer is never changed) and written;
    // a short write: 9218.
    void InternalReadPage(uint8_t* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position,
                          uint32_t HighPosition);
    void InternalWritePage(const uint8_t* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position,
                           uint32_t HighPosition);
    // The page cache's run procedure: Count adjacent pages (each encrypted as its flags say) in
    // one write; a short write: 9218.
    void WritePageRun(TCachePage* const* Pages, int Count);
    // The page cache's run read procedure: Count adjacent pages in one read, each decoded for
    // TableID and AccessFlags; returns how many the file holds whole. Inside a transaction that
    // wrote blocks behind the page cache (the block cache holds some), or when the run cannot be
    // read whole from its first page, the first page alone is read as InternalReadPage reads it.
    int ReadPageRun(TCachePage* const* Pages, int Count, uint32_t TableID, uint32_t AccessFlags);
    // Count adjacent pages from Position (HighPosition 0) in one read into Buffer (Count pages),
    // each decoded for TableID and AccessFlags, past the page cache and the map (pread: pages
    // read once by a pass over a table). Returns how many the file holds whole from the first;
    // 0 when the caller must read through the page cache instead: inside a transaction that wrote
    // blocks behind the page cache. The caller takes pages that the
    // page cache holds (TCacheMgr::Holds) from the cache, not from here.
    int ReadPlainRun(uint8_t* Buffer, int Count, uint32_t TableID, uint32_t AccessFlags, uint32_t Position);
    // Size bytes from Position straight from the file as ReadPlainRun reads pages, for plain
    // pages only: returns how many the file holds (fewer at its end); 0 when the caller must
    // read whole pages instead (encrypted pages, or ReadPlainRun would read none now).
    uint32_t ReadPlainBytes(uint8_t* Buffer, uint32_t Position, uint32_t Size, uint32_t AccessFlags);
    // True when ReadPlainRun reads now: no transaction, or one that wrote no block behind the
    // page cache.
    bool PlainRunsReadable() const { return !FTransactionActive || FBlockCache.Count() == 0; }
    // A routed read of Size bytes within one page that the page cache lets go past it
    // (TCacheMgr::ReadsPastCache): the bytes straight from the file, true. False, with nothing
    // read, for a whole page, a range across pages, an encrypted page or one the cache loads.
    bool ReadPastCache(uint8_t* Buffer, uint32_t Position, uint32_t Size, uint32_t AccessFlags);
    // The whole page at Position (a page's start), an index page, that the page cache lets go past
    // it (TCacheMgr::ReadsKeptPastCache), read from the file into the buffer
    // SeekAndReadOrqFileByRef lends such reads in: valid until the next transfer. nullptr, with
    // nothing read, for an encrypted page or one the cache loads.
    const uint8_t* ViewPagePastCache(uint32_t Position, uint32_t AccessFlags);
    // The page cache's spill procedures: a dirty page, encoded as stored, to or from Slot of
    // the spill file (opened on the first write). Failures: 9218 / 9217.
    void SpillWritePages(const TSpillTransfer* Pages, int Count, uint32_t FirstSlot);
    void SpillReadPages(const TSpillTransfer* Pages, int Count, uint32_t FirstSlot);
    uint8_t* SpillBuffer(int Count);
    // Creates the spill file (see the file comment); raises 9218 when no folder takes it.
    void OpenSpillFile();
    // The block procedures: Size bytes at Position, straight from and to the file. A short read:
    // 9217 "Unable to complete file read operation"; a short write: 9218 "Unable to complete
    // file write operation". TableID, AccessFlags are ignored.
    void InternalRead(uint8_t* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position,
                      uint32_t HighPosition, uint32_t Size);
    void InternalWrite(const uint8_t* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position,
                       uint32_t HighPosition, uint32_t Size);
    // Bit 2: the XOR scheme with the stored key and TableID as offset (the same call both ways);
    // otherwise Blowfish 8-bit CFB (Encrypt or decrypt), then the IV is reset, so every page
    // starts from the same IV. Src and Dst must not overlap.
    void InternalCryptBuf(bool Encrypt, const uint8_t* Src, uint8_t* Dst, uint32_t AccessFlags, uint32_t TableID,
                          int32_t Count);

    // Byte-range locks on the file itself at Offset + 0x0FF0FFFF, up to LockRetryCount attempts
    // LockRetryInterval ms apart; out of attempts: 10249.
    // Read lock: 1 when locked; 2 when, unless NoProbe, the range at Offset + 0x0FF10000 could be
    // locked (and was unlocked again). Closed file: 8449.
    uint16_t ReadLockOrqFile(uint32_t Offset, uint32_t Size, bool NoProbe);
    // Write lock: 4. Closed file: 8450 "File handle is invalid".
    uint16_t WriteLockOrqFile(uint32_t Offset, uint32_t Size);
    // Unlocks Size bytes at Offset + 0x0FF0FFFF; for Size 2 falls back to one byte there and one
    // at Offset + 0x0FF10000. Closed file: 8450 "File handle is invalid".
    bool UnlockOrqFile(uint32_t Offset, uint32_t Size);

    // ----- Rollback journal (orqJournal.h)
    // The journal beside the open file (GetJournalFileName of the name it was opened by); "" when
    // closed.
    const std::string& JournalFileName() const { return FJournalName; }
    // Takes the journal lock on the file: one attempt, or with Wait the lock retry rule above.
    // True when it is held; false when closed or another handle holds it.
    bool LockJournal(bool Wait);
    // Gives the journal lock back.
    void UnlockJournal();
    // The recovery lock (CRecoveryLockAddress), taken like the journal lock. Whoever looks at a
    // journal it did not write holds it, and a commit holds it while it takes the journal lock
    // and makes sure no other journal lies beside the file: so the journal lock held without it
    // always belongs to a live commit whose journal is the one beside the file (orqJournal.h).
    bool LockRecovery(bool Wait);
    void UnlockRecovery();
    // With the journal lock held and Journal found valid by Inspect: writes the old content back
    // into the file, flushes it, removes the journal, drops the clean cached pages and, inside a
    // transaction, re-bases the transaction's end of file (its own writes stay). A file open for
    // reading only: 10501. A failure of the replay is raised and leaves the journal valid.
    void RecoverJournal(TOrqJournal& Journal);

    // The caches, for the disk manager (ClearOwnedPages, cache size) and for tests.
    TCacheMgr& PageCache() { return FPageCache; }
    TCacheBlockMgr& BlockCache() { return FBlockCache; }
    // The platform handle, for locks the disk manager takes on the database file.
    platform::File& Handle() { return FFile; }

    // The change counter shared through the lock file (orqChangeCounter.h), or nullptr: every
    // write of the file is then bracketed in it. Set by the disk manager while its lock file is
    // open.
    void SetChangeCounter(TChangeCounter* Counter) { FChangeCounter = Counter; }
    // While set, every read of the file's bytes checks after its copy that the counter's Begun
    // still is Value, and raises EChangedWhileRead (keeping nothing it read) when not: the reads
    // of a table read without its lock (TDiskMgr::SetTableLock).
    void CheckReadsAgainst(uint64_t Value) { FReadCheck = Value; }
    void StopReadChecks() { FReadCheck = 0; }
    // The checked reads that found the file written since (EChangedWhileRead raised).
    uint64_t ChangedWhileReadCount() const { return FChangedWhileRead; }

private:
    // Readies the caches and the work buffers for an open file of PageCount cache pages.
    void OpenCaches(int32_t PageCount);
    // The raw bytes of one page as the running transaction sees them (file + block ranges).
    void ReadRawPage(uint8_t* Raw, uint32_t Position, uint32_t HighPosition);
    // The block cache's read procedure: the file with the dirty pages (as stored) laid over it.
    void ReadBehindBlocks(uint8_t* Buffer, uint32_t Position, uint32_t HighPosition, uint32_t Size);
    // Stored form of a plain page (encrypted when its flags say so) into Raw, and back.
    void EncodePage(const uint8_t* Plain, uint8_t* Raw, uint32_t AccessFlags, uint32_t TableID);
    void DecodePage(const uint8_t* Raw, uint8_t* Plain, uint32_t AccessFlags, uint32_t TableID);
    // The page cache's recode procedure.
    void RecodePage(uint8_t* Buffer, uint32_t OldTableID, uint32_t OldAccessFlags, uint32_t NewTableID,
                    uint32_t NewAccessFlags);
    // A raw write outside the page cache: no transaction -> the file (dropping the cached pages it
    // overlaps); transaction -> the block cache, keeping invariants A and B. Zeros: Buffer holds
    // zeros only, which the block cache keeps without their bytes.
    void WriteUncached(const uint8_t* Buffer, uint32_t Position, uint32_t Size, bool Zeros = false);
    // A routed write's part after the dirty-piece case: Write(Stamp) puts the range into the page
    // cache when the access flags take it (Uncached() gives its bytes otherwise).
    template <class W, class U>
    int32_t WriteRouted(uint32_t Position, int32_t Size, uint32_t AccessFlags, uint64_t* Stamp, W&& Write,
                        U&& Uncached);
    // After pages of [Position, Position + Size) became dirty: cut block ranges over them (B).
    void PagesDirtied(uint32_t Position, uint32_t Size);
    // After a cached write failed part-way: PagesDirtied for the pages of the range now dirty.
    void DirtyPagesFailed(uint32_t Position, uint32_t Size);
    // Grows the transaction's end of file to cover a write.
    void NoteTransactionWrite(uint32_t Position, uint32_t Size);
    // The one place where a commit writes: the journal, then pages and block ranges, then the
    // flush, then the journal's removal; undone from the journal on failure.
    void CommitWrites();
    // A commit without the journal: the pages and ranges written in place, then, with Flush, the
    // flush. A failure part-way marks a non-durable file torn.
    void CommitInPlace(bool Flush);
    // The journal lock for a commit, taken under the recovery lock (both one attempt at a time,
    // by the lock retry rule), with no journal of another commit left beside the file; the
    // recovery lock is given back. Out of attempts, or the valid journal of a commit that died
    // beside the file: 10249.
    void LockJournalToCommit();
    // The recovery lock and then the journal lock, both one attempt at a time by the lock retry
    // rule (neither is waited for while the other is held); out of attempts: 10249 as Caller.
    void LockRecoveryAndJournal(const char* Caller);
    // One byte of the database file at Address (the journal or the recovery lock), Held telling
    // whether this object holds it: one attempt, or with Wait the lock retry rule. True when taken
    // now; false when closed, already held or held by another handle.
    bool LockFileByte(uint64_t Address, bool& Held, bool Wait);
    void UnlockFileByte(uint64_t Address, bool& Held);
    // After a rollback or a failed commit: no dirty or clean page, no block range, no transaction.
    void DropTransaction() noexcept;
    // Closes the handle and drops the caches, keeping the keys.
    void CloseHandle();
    // Closes the journal kept for this connection's commits, deleting it when it is retired and
    // unused, under the recovery and journal locks (taken at once or not at all: a journal left
    // retired is harmless).
    void CloseCommitJournal() noexcept;
    // Plain file transfers of Size bytes at Position; short: 9217 / 9218 raised as Caller.
    void RawRead(uint8_t* Buffer, uint64_t Position, uint32_t Size, const char* Caller);
    // Whether a page with these access flags may be read past the page cache now, where the
    // cache lets it (ReadPastCache, ViewPagePastCache).
    bool MayReadPastCache(uint32_t AccessFlags) const;
    void RawWrite(const uint8_t* Buffer, uint64_t Position, uint32_t Size, const char* Caller);
    void CheckTableID(uint32_t TableID) const;
    // Closed file: 8450 "File handle is invalid" raised as Caller.
    void RequireOpen(const char* Caller);

    // Raises EChangedWhileRead when reads are checked and the file was written since.
    void CheckReadUnchanged() {
        if (FReadCheck != 0 && FChangeCounter && FChangeCounter->Begun() != FReadCheck) {
            ++FChangedWhileRead;
            throw EChangedWhileRead();
        }
    }

    platform::File FFile;
    platform::FileMap FMap;            // the read-only map of FFile that loads read from
    TChangeCounter* FChangeCounter = nullptr;
    uint64_t FReadCheck = 0;           // CheckReadsAgainst's value, 0 when reads are not checked
    uint64_t FChangedWhileRead = 0;    // see ChangedWhileReadCount
    std::vector<uint8_t> FPageBuffer;  // raw I/O of one page (reads and encrypted writes)
    std::vector<uint8_t> FCodeBuffer;  // encoding of cached pages outside the I/O path
    // A buffer that only grows, in memory of the page cache (TCacheMgr::TakeLasting) given back
    // with its pages at the cache's close, without a call to the system of its own (each costs
    // a flush of the address translations; these buffers outgrow what the heap serves itself).
    struct TLastingBuffer {
        uint8_t* Data = nullptr;
        std::size_t Bytes = 0;
    };
    // Buffer holding at least Bytes (its contents undefined): its memory, or a new piece of at
    // least CLastingBufferBytes.
    uint8_t* Grown(TLastingBuffer& Buffer, std::size_t Bytes);
    static constexpr std::size_t CLastingBufferBytes = std::size_t(256) << 10;
    TLastingBuffer FRunBuffer;         // a run of pages written at commit or read ahead, as stored
    std::vector<uint8_t> FPastBuffer;  // the bytes of the last read by reference past the cache
    // FRunBuffer holding at least Bytes (its contents undefined).
    uint8_t* RunBuffer(std::size_t Bytes);
    TLastingBuffer FSpillBuffer;       // pages to or from the spill file, as stored
    platform::File FSpillFile;         // the running transaction's spill file, unlinked; or closed
    std::string FXORKey;
    uint64_t FTransactionsStarted = 0;
    int64_t FTransactionEOF = 0;  // the furthest end of the running transaction's own writes; 0 outside
    TCacheMgr FPageCache;
    TCacheBlockMgr FBlockCache;
    bool FOpenWrite = false;
    bool FOpenRead = false;
    bool FOpenReadExclusive = false;
    bool FOpenWriteExclusive = false;
    bool FBeepOnLockRetry = false;
    int32_t FLockRetryInterval = 200;
    int32_t FLockRetryCount = 10;
    int32_t FPageSize = 4096;
    int32_t FOpenPageSize = 0;  // the page size of the open file
    int32_t FCachePages = 0;    // the page cache's size at open; 0 = by the file's size
    int32_t FDirtyPageBudget = 0;  // SetDirtyPageBudget
    bool FCacheActive = false;
    bool FTransactionActive = false;
    TBlowfishData FBlowfish;
    bool FBlowKeySet = false;
    std::string FJournalName;   // the journal of the open file
    std::unique_ptr<TOrqJournal> FCommitJournal;  // kept open from one commit to the next (Retire)
    bool FJournalLocked = false;  // the journal lock is held
    bool FDurable = true;         // commits go through the journal and flush (SetDurable)
    bool FTorn = false;           // a commit of the non-durable file failed part-way
    bool FRecoveryLocked = false;  // the recovery lock is held
};

// Benchmark hook: while an object of this class lives, every TOrqFile of the process commits
// without the rollback journal -- no journal lock, no journal file, no undo: the pages and ranges
// are written in place and the file is flushed, so a commit that dies or fails part-way leaves
// the file torn. It exists only so that bench/bench_commit.cpp can measure what the journal
// costs against the same commit without it. Nothing in the product creates one, and no setting,
// open flag, file or environment variable leads to it; a test or benchmark that wants it must
// name this class. Create and destroy it only while no commit runs (the count is process-wide).
class TUnjournaledCommitsForBenchmark {
public:
    TUnjournaledCommitsForBenchmark();
    ~TUnjournaledCommitsForBenchmark();
    TUnjournaledCommitsForBenchmark(const TUnjournaledCommitsForBenchmark&) = delete;
    TUnjournaledCommitsForBenchmark& operator=(const TUnjournaledCommitsForBenchmark&) = delete;
    // True while at least one such object lives.
    static bool Active();
};

}  // namespace ostra
