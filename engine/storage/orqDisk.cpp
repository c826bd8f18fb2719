// orqDisk: TDiskMgr (states and invariants in orqDisk.h), the security header and the unit's
// two free routines.
#include "engine/storage/orqDisk.h"
#include "engine/storage/orqFile.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqCommon.h"
#include "engine/storage/orqConsts.h"
#include "engine/storage/orqCrypt.h"
#include "engine/storage/orqErrors.h"
#include "host/DateTime.h"
#include "host/Exceptions.h"
#include "host/StringList.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Random.h"

namespace ostra {
namespace {

constexpr uint32_t CMaxTableID = 2047;  // the owner word's top bit marks free entries
constexpr int32_t CAccessMask = 0x07;
constexpr int32_t CShareMask = 0x70;
constexpr int32_t CShareExclusive = 0x10;

// Runs each step of a teardown, keeping the first failure to raise after the last step.
class TFirstFailure {
public:
    template <class F>
    void Run(F&& Step) noexcept {
        try {
            Step();
        } catch (...) {
            if (!FFailure) FFailure = std::current_exception();
        }
    }
    void RaiseIfAny() {
        if (FFailure) std::rethrow_exception(FFailure);
    }

private:
    std::exception_ptr FFailure;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Security header

void TSecurityHeader::Encode(uint8_t* Bytes) const {
    std::memset(Bytes, 0, CSecurityHeaderSize);
    Store32(Bytes, HeaderSize);
    const uint64_t time = std::bit_cast<uint64_t>(WrittenAt);
    Store32(Bytes + 4, uint32_t(time));
    Store32(Bytes + 8, uint32_t(time >> 32));
    Bytes[12] = uint8_t(Marker1);
    Bytes[13] = uint8_t(Marker1 >> 8);
    Bytes[14] = uint8_t(Marker2);
    Bytes[15] = uint8_t(Marker2 >> 8);
    std::memcpy(Bytes + 16, KeyDigest, sizeof KeyDigest);
    Store32(Bytes + 36, HeaderCRC);
}

void TSecurityHeader::Decode(const uint8_t* Bytes) {
    HeaderSize = Load32(Bytes);
    WrittenAt = std::bit_cast<double>(uint64_t(Load32(Bytes + 4)) | uint64_t(Load32(Bytes + 8)) << 32);
    Marker1 = uint16_t(Bytes[12] | Bytes[13] << 8);
    Marker2 = uint16_t(Bytes[14] | Bytes[15] << 8);
    std::memcpy(KeyDigest, Bytes + 16, sizeof KeyDigest);
    HeaderCRC = Load32(Bytes + 36);
}

// ---------------------------------------------------------------------------------------------
// Unit routines

uint32_t GetBestPageRequestSize(uint32_t BlockSize, uint32_t PageSize) {
    Assert(BlockSize != 0 && PageSize != 0, "Invalid block size of 0 in GetBestPageRequestSize");
    const uint64_t base = (uint64_t(BlockSize) + PageSize - 1) / PageSize * PageSize;
    if (PageSize >= BlockSize && base % BlockSize <= PageSize / 4) return uint32_t(base);
    uint64_t best = base;
    uint64_t bestWaste = base % BlockSize;
    const uint64_t limit = std::min<uint64_t>(10 * base, CAddressSpace);
    for (uint64_t candidate = base + PageSize; candidate < limit; candidate += PageSize) {
        const uint64_t waste = candidate % BlockSize;
        if (waste < bestWaste) {
            best = candidate;
            bestWaste = waste;
        }
    }
    return uint32_t(best);
}

bool DoCopyFile(const std::string& Source, const std::string& Dest, bool Overwrite) {
    return platform::CopyFile(Source, Dest, !Overwrite, platform::FileLinks::Refuse);
}

// ---------------------------------------------------------------------------------------------
// Header lock scopes of one operation

class TDiskMgr::THeaderLockScope {
public:
    THeaderLockScope(TDiskMgr& Disk, bool Write)
        : FDisk(Disk), FHeldOnEntry(Disk.FHeaderReadLocked || Disk.FHeaderWriteLocked) {
        if (Write) {
            if (!Disk.FHeaderWriteLocked) Disk.SetHeaderWriteLock();
        } else if (!FHeldOnEntry) {
            Disk.SetHeaderReadLock();
        }
    }
    ~THeaderLockScope() {
        if (!FReleased && !FHeldOnEntry) FDisk.AbandonHeaderLock();
    }
    THeaderLockScope(const THeaderLockScope&) = delete;
    THeaderLockScope& operator=(const THeaderLockScope&) = delete;
    // The operation succeeded: the header is written and the lock given back (if taken here).
    void Release() {
        if (!FHeldOnEntry) FDisk.ReleaseHeaderLock();
        FReleased = true;
    }

private:
    TDiskMgr& FDisk;
    bool FHeldOnEntry;
    bool FReleased = false;
};

class TDiskMgr::THeaderWriteScope : public THeaderLockScope {
public:
    explicit THeaderWriteScope(TDiskMgr& Disk) : THeaderLockScope(Disk, true) {}
};

class TDiskMgr::THeaderReadScope : public THeaderLockScope {
public:
    explicit THeaderReadScope(TDiskMgr& Disk) : THeaderLockScope(Disk, false) {}
};

class TDiskMgr::TTableRegionLock {
public:
    TTableRegionLock(TDiskMgr& Disk, const char* Caller) {
        if (!Disk.FUsesLockFile || !Disk.FUserMonitor) return;
        FHandle = Disk.FUserMonitor->LockFileHandle();
        // The whole table-lock range (the header lock is table 0) minus this connection's own
        // locks, which keep everyone else out of their bytes already.
        std::vector<std::pair<uint64_t, uint64_t>> own;
        if (Disk.FTableLockMgr)
            for (int i = 0; i < Disk.FTableLockMgr->Locks().Count(); ++i) {
                const TLockItem* item = Disk.FTableLockMgr->Locks().LockItems(i);
                own.emplace_back(item->LckAddr(), item->LckSize());
            }
        std::sort(own.begin(), own.end());
        std::vector<std::pair<uint64_t, uint64_t>> pieces;
        uint64_t cursor = CTableLockBase;
        const uint64_t end = LockRangeEnd(CTableLockBase, CTableLockRegionSize);
        for (const auto& [address, size] : own) {
            if (address > cursor) pieces.emplace_back(cursor, address - cursor);
            cursor = std::max(cursor, address + size);
        }
        if (cursor < end) pieces.emplace_back(cursor, end - cursor);
        // Like a writer of every table, it first holds the intent bytes of every table: no new
        // reader gets in while the readers already in leave (the pending rule of the table locks).
        const std::pair<uint64_t, uint64_t> intents{
            CTableIntentBase, (end - CTableLockBase) / uint64_t(CTableLockRegionSize) * CLockIntentSize};
        const int32_t attempts = std::max(Disk.FLockRetryCount, 1);
        for (int32_t attempt = 0; attempt < attempts; ++attempt) {
            if (FTaken.empty() && FHandle->Lock(intents.first, intents.second)) FTaken.push_back(intents);
            if (!FTaken.empty()) {
                std::size_t taken = 0;
                for (const auto& piece : pieces) {
                    if (!FHandle->Lock(piece.first, piece.second)) break;
                    FTaken.push_back(piece);
                    ++taken;
                }
                if (taken == pieces.size()) return;
                // The pieces go back; the intent bytes stay until the regions are had or time is up.
                for (std::size_t i = 0; i < taken; ++i) {
                    FHandle->Unlock(FTaken.back().first, FTaken.back().second);
                    FTaken.pop_back();
                }
            }
            if (attempt + 1 < attempts) platform::Sleep(uint32_t(std::max(Disk.FLockRetryInterval, 0)));
        }
        Unlock();
        OrqDatabaseError(10249, Caller, "The database could not be locked to recover an interrupted commit", &Disk);
    }
    ~TTableRegionLock() { Unlock(); }
    TTableRegionLock(const TTableRegionLock&) = delete;
    TTableRegionLock& operator=(const TTableRegionLock&) = delete;

private:
    void Unlock() noexcept {
        for (const auto& piece : FTaken) FHandle->Unlock(piece.first, piece.second);
        FTaken.clear();
    }

    platform::File* FHandle = nullptr;
    std::vector<std::pair<uint64_t, uint64_t>> FTaken;  // the intent bytes first, then the pieces
};

class TDiskMgr::TRecoveryLock {
public:
    TRecoveryLock(TDiskMgr& Disk, const char* Caller) : FDisk(Disk), FCaller(Caller) { Take(); }
    ~TRecoveryLock() { Release(); }
    TRecoveryLock(const TRecoveryLock&) = delete;
    TRecoveryLock& operator=(const TRecoveryLock&) = delete;
    // Waits for the lock (held only for a look at a journal or a replay, which wait for nothing).
    void Take() {
        if (!FDisk.FFile->LockRecovery(true))
            OrqDatabaseError(10249, FCaller, "Another connection is recovering an interrupted commit", &FDisk);
    }
    void Release() noexcept { FDisk.FFile->UnlockRecovery(); }

private:
    TDiskMgr& FDisk;
    const char* FCaller;
};

// ---------------------------------------------------------------------------------------------
// Life cycle

TDiskMgr::TDiskMgr() : FFile(std::make_unique<TOrqFile>()) {
    FFile->SetLockRetryInterval(FLockRetryInterval);
    FFile->SetLockRetryCount(FLockRetryCount);
}

TDiskMgr::~TDiskMgr() {
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; Close has closed everything regardless.
    }
}

void TDiskMgr::SetLockRetryCount(int32_t Value) {
    FLockRetryCount = Value;
    FFile->SetLockRetryCount(Value);
    // An open file's lock managers wait by the new setting too.
    if (FTableLockMgr) FTableLockMgr->SetLockRetryCount(Value);
    if (FRecordLockMgr) FRecordLockMgr->SetLockRetryCount(Value);
}

void TDiskMgr::SetLockRetryInterval(int32_t Value) {
    FLockRetryInterval = Value;
    FFile->SetLockRetryInterval(Value);
    if (FTableLockMgr) FTableLockMgr->SetLockRetryInterval(Value);
    if (FRecordLockMgr) FRecordLockMgr->SetLockRetryInterval(Value);
}

void TDiskMgr::SetCryptKey(const std::string& Key) {
    if (Key.empty()) {
        FFile->SetBlowKeyBuf(OrqDefaultStrongCryptKey, OrqDefaultStrongCryptKeyLength);
        FCryptKey = OrqDefaultStrongCryptKey;
        return;
    }
    // Blowfish takes at most 448 key bits; a longer key must not silently leave the old one.
    if (Key.size() > 56)
        OrqDatabaseError(9602, "TDiskMgr.SetCryptKey", "The master key is longer than 56 characters", this);
    FFile->SetBlowKeyBuf(Key.data(), int32_t(Key.size()));
    FCryptKey = Key;
}

void TDiskMgr::CheckPageSize(const char* Caller) const {
    if (FPageSize < CMinPageSize || FPageSize > CMaxPageSize || !std::has_single_bit(FPageSize))
        OrqDatabaseError(8581, Caller, "Invalid database page size", const_cast<TDiskMgr*>(this));
}

void TDiskMgr::RequireOpen(const char* Caller) {
    if (!FFile->CheckOpen() || !FGlobalHdr || !FMapMgr) OrqDatabaseError(8450, Caller, "File handle is invalid", this);
}

void TDiskMgr::Open() {
    Close();
    try {
        InternalOpen();
    } catch (...) {
        // Nothing stays half open: no slot in the lock file, no handle on the database.
        try {
            Close();
        } catch (...) {
            // The failure of the open is the one to report.
        }
        throw;
    }
}

void TDiskMgr::InternalOpen() {
    static constexpr const char* Caller = "TDiskMgr.Open";
    if (FPageSize == 0) OrqDatabaseError(8581, Caller, "PageSize is 0", this);
    CheckPageSize(Caller);
    if (!platform::FileExists(FFileName)) OrqDatabaseError(11010, Caller, FFileName, this);

    FUsesLockFile = !platform::FileIsReadOnly(FFileName);
    FFile->SetXORKeyBuf(OrqWeakCryptKey, OrqWeakCryptKeyLength);
    const int32_t access = FOpenFlags & CAccessMask;
    FExclusive = (FOpenFlags & CShareMask) == CShareExclusive;
    FReadOnly = access == 0;
    FFile->SetPageSize(int32_t(FPageSize));
    FFile->SetOpenRead(true);
    FFile->SetOpenWrite(access == 1 || access == 2);
    FFile->SetOpenReadExclusive(FExclusive);
    FFile->SetOpenWriteExclusive(FExclusive);
    FFile->SetLockRetryCount(FLockRetryCount);
    FFile->SetLockRetryInterval(FLockRetryInterval);
    FFile->OpenOrqFile(FFileName);

    if (FUsesLockFile) {
        FUserMonitor = std::make_unique<TDBUserMonitor>(&FFile->Handle(), GetLockFileName(FFileName));
        FUserMonitor->Open(GetCurrentUser(), GetCurrentComputer());
        FChangeCounter = FUserMonitor->ChangeCounter();
        FFile->SetChangeCounter(FChangeCounter);
        platform::File* lockFile = FUserMonitor->LockFileHandle();
        FTableLockMgr = GetLockManager(&FFile->Handle(), lockFile, CTableLockBase, CTableLockRegionSize, false);
        FTableLockMgr->SetLockRetryCount(FLockRetryCount);
        FTableLockMgr->SetLockRetryInterval(FLockRetryInterval);
        FTableLockMgr->SetReadLockErrMsg(SorqTableReadLockErr);
        FTableLockMgr->SetWriteLockErrMsg(SorqTableWriteLockErr);
        // A writer waiting for a table (or the header) keeps new readers out until it has it.
        FTableLockMgr->SetWaitRule(lwrPending, CTableIntentBase);
        FRecordLockMgr = GetLockManager(&FFile->Handle(), lockFile, CRecordLockBase, 1, false);
        FRecordLockMgr->SetLockRetryCount(FLockRetryCount);
        FRecordLockMgr->SetLockRetryInterval(FLockRetryInterval);
        FRecordLockMgr->SetReadLockErrMsg(SorqRecordLockErr);
        FRecordLockMgr->SetWriteLockErrMsg(SorqRecordLockErr);
        FTransactionLockMgr = GetLockManager(&FFile->Handle(), lockFile, CTransactionLockBase, 1, true);
        FTransactionLockMgr->SetLockRetryCount(20);
        FTransactionLockMgr->SetLockRetryInterval(80 + platform::Random(40));
        FTransactionLockMgr->SetReadLockErrMsg(SorqTransactionLockErr);
        FTransactionLockMgr->SetWriteLockErrMsg(SorqTransactionLockErr);
        // Writers take turns: the one that just committed waits behind those already waiting.
        FTransactionLockMgr->SetWaitRule(lwrTurns, CTransactionIntentBase);
        // Covers are only ever tried once (TryWriteLock); they never wait.
        FRecordCoverMgr = GetLockManager(&FFile->Handle(), lockFile, CRecordCoverBase, CRecordCoverSize, false);
        // Marks are taken at once: only another mark on the same byte or a look at the whole
        // region (for a moment) stands in the way.
        FHeldReadWaitMgr = GetLockManager(&FFile->Handle(), lockFile, CHeldReadWaitBase, CHeldReadWaitSize, false);
        FHeldReadWaitMgr->SetLockRetryCount(20);
        FHeldReadWaitMgr->SetLockRetryInterval(1);
        // A transaction that holds a table's transaction lock and waits for the table (its read
        // lock, or at its commit the write lock) gives way to a connection that holds a read lock
        // on the table since before its own transaction and waits for that transaction lock: the
        // wait could only end when that read lock goes (the commit waits for it; a reader waits
        // only behind a writer that waits for it), and that connection waits for this one.
        //
        // One side of each such pair gives way, never both, so that the other goes on:
        // - A plain transaction (the table not read-locked before it began) gives way to a waiting
        //   read holder of the table.
        // - A read holder whose own transaction took the transaction lock to change the table does
        //   not: it marks its upgrade, and a read holder of the table waiting for a transaction
        //   lock gives way to it instead (TakeTransactionLock). Otherwise two read holders that
        //   change the table in turn would each refuse the other's commit for ever.
        // - Two such upgrades that wait for each other's read locks: the one upgrading the table of
        //   the higher id gives way.
        // - Transaction locks are waited for in the order of table ids: a wait for a lower id than
        //   one the transaction took gives way when the holder of the lock waited for waits itself,
        //   which breaks every cycle of transaction-lock waits at one place. A table read-locked
        //   before the transaction counts as taken first: a transaction waiting for its
        //   transaction lock while a read holder of it waits gives way.
        FHeldReadWaitMgr->SetLockRetryInterval(1);
        FUpgradeMarkMgr = GetLockManager(&FFile->Handle(), lockFile, CUpgradeMarkBase, CMarkSize, false);
        FUpgradeMarkMgr->SetLockRetryCount(20);
        FUpgradeMarkMgr->SetLockRetryInterval(1);
        FWaitingHolderMgr = GetLockManager(&FFile->Handle(), lockFile, CWaitingHolderBase, CMarkSize, false);
        FWaitingHolderMgr->SetLockRetryCount(20);
        FWaitingHolderMgr->SetLockRetryInterval(1);
        for (TBaseLockMgr* manager : {FTableLockMgr.get(), FRecordLockMgr.get(), FTransactionLockMgr.get(),
                                      FHeldReadWaitMgr.get(), FUpgradeMarkMgr.get(), FWaitingHolderMgr.get()})
            manager->SetReleaseBells(FUserMonitor->ReleaseBells());
        FTableLockMgr->SetGiveWay([this](uint32_t TableID) {
            if (TableID == 0 || !IsTransactionActive() || !FTransactionLockMgr ||
                FTransactionLockMgr->QueryLockType(TableID) == CNoLock)
                return false;
            if (HeldSinceStart(TableID) != CLockTypeRead) return FHeldReadWaitMgr->HeldByOthers(TableID);
            for (const auto& [table, kind] : FHeldAtStart)
                if (kind == CLockTypeRead && table != 0 && table < TableID &&
                    FTableLockMgr->QueryLockType(table) == CLockTypeRead && FUpgradeMarkMgr->QueryLockType(table) == CNoLock &&
                    FUpgradeMarkMgr->HeldByOthers(table))
                    return true;
            return false;
        });
        FTransactionLockMgr->SetGiveWay([this](uint32_t TableID) {
            if (!IsTransactionActive()) return false;
            for (const auto& [table, kind] : FHeldAtStart)
                if (kind == CLockTypeRead && table != 0 && FUpgradeMarkMgr->HeldByOthers(table)) return true;
            // Holding nothing another can wait for, this wait closes no cycle.
            const std::vector<uint32_t> held = HeldIDs(*FTransactionLockMgr);
            if (held.empty()) return false;
            // A read holder of the table since before its transaction waits itself: the transaction
            // lock stays with that holder's read lock (its turn is kept), so this wait is long.
            // (A look at a region this connection marks itself would drop its own mark.)
            if (TableID != 0 && FHeldReadWaitMgr->QueryLockType(TableID) == CNoLock && FHeldReadWaitMgr->HeldByOthers(TableID))
                return true;
            // The order of ids counts the tables taken in the transaction; one read-locked before it
            // came first, and its holder keeps its turn (the other side gives way, above).
            return std::any_of(held.begin(), held.end(),
                               [&](uint32_t Held) { return Held > TableID && HeldSinceStart(uint16_t(Held)) != CLockTypeRead; }) &&
                   FWaitingHolderMgr->HeldByOthers(TableID);
        });
    }

    FFile->SetCacheActive(true);
    FGlobalHdr = std::make_unique<TGlobalHdr>(CGlobalHdrSize, CGlobalHdrAddress);
    FMapMgr = std::make_unique<TMapPageMgr>(int32_t(FPageSize));
    FMapMgr->SetDiskMgr(this);
    FMapMgr->SetGlobalHdr(FGlobalHdr.get());

    // An interrupted commit is undone before anything of the file is read.
    RecoverInterruptedCommit();

    // Reads and checks the header; a failed read gives the lock back itself.
    SetHeaderReadLock();
    ReleaseHeaderLock();
    // The layout is fixed when the file is made, so the first read decides it.
    FIndexPagesMayBeShared =
        FPageSize > CMinPageSize && FGlobalHdr->IndexPageLayout() != CIndexPagesOwnedAlone;

    // Held while the database is open; whether another connection holds it does not matter.
    FOpenLockHeld = FFile->Handle().Lock(CDatabaseOpenLockAddress, CDatabaseOpenLockSize);
}

void TDiskMgr::CreateNewFile(bool Overwrite) {
    static constexpr const char* Caller = "TDiskMgr.CreateNewFile";
    Close();
    CheckPageSize(Caller);
    if (!Overwrite && platform::FileExists(FFileName)) OrqDatabaseError(11043, Caller, "", this);
    FFile->SetPageSize(int32_t(FPageSize));
    if (FFile->CreateOrqFile(FFileName) < 0)
        OrqDatabaseError(8582, Caller,
                         FFileName + ". Error type of: " + platform::SysErrorMessage(platform::GetLastError()), this);

    struct TCleanUp {
        TDiskMgr& Disk;
        ~TCleanUp() {
            Disk.FFile->CloseOrqFile();
            Disk.FMapMgr.reset();
            Disk.FGlobalHdr.reset();
        }
    } cleanUp{*this};
    FGlobalHdr = std::make_unique<TGlobalHdr>(CGlobalHdrSize, CGlobalHdrAddress);
    FMapMgr = std::make_unique<TMapPageMgr>(int32_t(FPageSize));
    FMapMgr->SetDiskMgr(this);
    FMapMgr->SetGlobalHdr(FGlobalHdr.get());
    // A journal of an earlier file of this name must never be replayed into the new one.
    if (!TOrqJournal(FFile->JournalFileName()).Erase())
        OrqDatabaseError(8582, Caller, "The rollback journal of an earlier file could not be removed", this);

    const std::vector<uint8_t> zero(FPageSize, 0);
    for (uint32_t page = 0; page < CFixedAreaPages; ++page)
        FFile->SeekAndWriteOrqFile(zero.data(), page * FPageSize, int32_t(FPageSize), 0, 0);

    const uint32_t firstMapPage = 5 * FPageSize;
    FGlobalHdr->SetFirstMapPage(firstMapPage);
    FGlobalHdr->SetMapPageCount(1);
    FGlobalHdr->SetFirstMapPageEmpty(firstMapPage);
    if (FPageSize > CMinPageSize) FGlobalHdr->SetIndexPageLayout(CIndexPagesOwnedAlone);
    InternalWriteHeader();

    // Marking the fixed area changes the hint in memory only: the new file keeps the header as
    // written above.
    FMapMgr->AdjustMapPageFlags(CUsageSystem, 0, 5);
    FMapMgr->SetMapEntryFlags(CUsageMapPage, firstMapPage, 1);
    FFile->FlushBuffers();
}

void TDiskMgr::FreeLockManagers() noexcept {
    // Their destructors release what they still hold and never raise.
    FTableLockMgr.reset();
    FRecordLockMgr.reset();
    FTransactionLockMgr.reset();
    FRecordCoverMgr.reset();
    FHeldReadWaitMgr.reset();
    FUpgradeMarkMgr.reset();
    FWaitingHolderMgr.reset();
}

void TDiskMgr::Close() {
    RollbackAutoTransaction();
    TFirstFailure failure;
    if (FFile->CheckOpen()) {
        if (FOpenLockHeld)
            failure.Run([&] { FFile->Handle().Unlock(CDatabaseOpenLockAddress, CDatabaseOpenLockSize); });
        // A header changed under a write lock held outside a transaction is still owed to the file.
        if (FGlobalHdr && FGlobalHdr->Dirty() && FHeaderWriteLocked && !IsTransactionActive())
            failure.Run([&] { InternalWriteHeader(); });
        failure.Run([&] { ReleaseAllLocks(); });
    }
    FOpenLockHeld = false;
    for (TTableHeaderKeeper* keeper : FKeepers) keeper->DiskMgrClosed();
    FKeepers.clear();
    FHeadersOwed.clear();
    FHeadersWritten.clear();
    FLastChangedTable = 0;
    FHeaderProofs.clear();
    ForgetUnlockedReads();
    FreeLockManagers();
    FFile->SetChangeCounter(nullptr);
    FChangeCounter = nullptr;
    if (FUserMonitor) {
        failure.Run([&] { FUserMonitor->Close(); });
        FUserMonitor.reset();
    }
    failure.Run([&] { FFile->CloseOrqFile(); });
    FExclusive = false;
    FHeaderReadLocked = false;
    FHeaderWriteLocked = false;
    FHeaderKeptInTransaction = false;
    FHeaderKeptForWrite = false;
    FTableLocksBefore.clear();
    FRecordLocksBefore.clear();
    FHeldAtStart.clear();
    FRecordLocksTaken.clear();
    FRecordsHeldAtCover.clear();
    FTablesChanged.clear();
    FUsesLockFile = false;
    FNoTransactionLock = false;
    FIndexPagesMayBeShared = false;
    FMapMgr.reset();
    FGlobalHdr.reset();
    Assert(!FTableLockMgr, "TableLockMgr is not nil");
    Assert(!FRecordLockMgr, "RecordLockMgr is not nil");
    Assert(!FTransactionLockMgr, "TransactionLockMgr is not nil");
    Assert(!FUserMonitor, "UserMonitor is not nil");
    failure.RaiseIfAny();
}

// ---------------------------------------------------------------------------------------------
// Page transfers

uint32_t TDiskMgr::Owner(uint16_t TableID, uint16_t Usage) const {
    if (TableID > CMaxTableID || Usage == 0 || Usage > 0xF)
        OrqDatabaseError(8581, "TDiskMgr.WriteNewPages", "Invalid page owner", const_cast<TDiskMgr*>(this));
    return uint32_t(TableID) << 4 | Usage;
}

uint32_t TDiskMgr::ByteCount(uint32_t PageCount, const char* Caller) {
    const uint64_t bytes = uint64_t(PageCount) * FPageSize;
    if (bytes > uint64_t(std::numeric_limits<int32_t>::max())) OrqDatabaseError(8581, Caller, "Invalid page count", this);
    return uint32_t(bytes);
}

void TDiskMgr::ReadPages(uint32_t Address, uint32_t PageCount, uint32_t TableID, uint32_t AccessFlags, void* Buffer) {
    RequireOpen("TDiskMgr.ReadPages");
    FFile->SeekAndReadOrqFile(Buffer, Address, int32_t(ByteCount(PageCount, "TDiskMgr.ReadPages")), TableID,
                              AccessFlags);
}

void TDiskMgr::WritePages(uint32_t Address, uint32_t PageCount, uint32_t TableID, uint32_t AccessFlags,
                          const void* Buffer) {
    RequireOpen("TDiskMgr.WritePages");
    NoteTableChange(TableID);
    FFile->SeekAndWriteOrqFile(Buffer, Address, int32_t(ByteCount(PageCount, "TDiskMgr.WritePages")), TableID,
                               AccessFlags);
}

uint32_t TDiskMgr::WriteNewPages(uint16_t TableID, uint32_t AccessFlags, uint16_t Usage, uint32_t PageCount,
                                 const void* Buffer) {
    return WriteNewPages(TableID, AccessFlags, Usage, PageCount,
                         TRunContent{static_cast<const uint8_t*>(Buffer), ByteCount(PageCount, "TDiskMgr.WriteNewPages")});
}

uint32_t TDiskMgr::WriteNewPages(uint16_t TableID, uint32_t AccessFlags, uint16_t Usage, uint32_t PageCount,
                                 const TRunContent& Content) {
    static constexpr const char* Caller = "TDiskMgr.WriteNewPages";
    RequireOpen(Caller);
    const uint16_t owner = uint16_t(Owner(TableID, Usage));
    if (PageCount == 0) OrqDatabaseError(8581, Caller, "Invalid page count", this);
    const uint32_t bytes = ByteCount(PageCount, Caller);
    THeaderWriteScope header(*this);
    uint32_t address = FMapMgr->GetNextEmptyPageAddress(int32_t(PageCount));
    const bool reused = address != 0;
    // What a failure below must take back: nothing outlives a failed allocation (a statement's
    // undo puts rows back, not pages, so a run left half made would stay in the file for good).
    const int64_t endBefore = FFile->TransactionEOF();
    const uint64_t mapWritesBefore = FMapMgr->MapWrites();
    try {
        if (reused) {
            NoteTableChange(TableID);
            FFile->SeekAndWriteRun(Content, address, int32_t(bytes), TableID, AccessFlags);
        } else {
            address = AppendNewPages(Content, PageCount, TableID, AccessFlags);
        }
        FMapMgr->AdjustMapPageFlags(owner, address, int32_t(PageCount));
        header.Release();
    } catch (...) {
        if (reused) {
            // The run was taken off its map page's free list, then written or marked in part: it
            // goes back on the list. Should that fail too, the error on its way already says
            // the transaction cannot commit cleanly.
            try {
                FreeRun(address, PageCount);
            } catch (...) {
            }
        } else if (address != 0 && FMapMgr->MapWrites() == mapWritesBefore) {
            // Appended, and the maps still know nothing of the pages.
            FFile->WithdrawAppend(address, bytes, endBefore);
        }
        throw;
    }
    return address;
}

uint32_t TDiskMgr::AppendNewPages(const void* Buffer, uint32_t PageCount, uint32_t TableID, uint32_t AccessFlags) {
    return AppendNewPages(TRunContent{static_cast<const uint8_t*>(Buffer), ByteCount(PageCount, "TDiskMgr.AppendNewPages")},
                          PageCount, TableID, AccessFlags);
}

uint32_t TDiskMgr::AppendNewPages(const TRunContent& Content, uint32_t PageCount, uint32_t TableID,
                                  uint32_t AccessFlags) {
    static constexpr const char* Caller = "TDiskMgr.AppendNewPages";
    RequireOpen(Caller);
    if (PageCount == 0) OrqDatabaseError(8581, Caller, "Invalid page count", this);
    const uint32_t bytes = ByteCount(PageCount, Caller);
    NoteTableChange(TableID);
    THeaderWriteScope header(*this);
    // The end as it is now that the header lock is held: other connections may have appended
    // since this connection's transaction began (the transaction's end is never below the file's).
    const int64_t end = WritesHeld() ? TransactionFileEnd() : FFile->Handle().Size();
    if (end < 0) OrqDatabaseError(9600, Caller, "", this);
    const uint64_t address = (uint64_t(end) + FPageSize - 1) / FPageSize * FPageSize;
    if (address + bytes > CAddressSpace) OrqDatabaseError(9600, Caller, "", this);
    FFile->SeekAndWriteRun(Content, uint32_t(address), int32_t(bytes), TableID, AccessFlags);
    header.Release();
    return uint32_t(address);
}

void TDiskMgr::ReleasePages(uint32_t Address, uint32_t PageCount) {
    RequireOpen("TDiskMgr.ReleasePages");
    ByteCount(PageCount, "TDiskMgr.ReleasePages");
    THeaderWriteScope header(*this);
    FreeRun(Address, PageCount);
    header.Release();
}

void TDiskMgr::PrepareReleasePages(uint32_t Address, uint32_t PageCount) {
    RequireOpen("TDiskMgr.PrepareReleasePages");
    if (!WritesHeld() || PageCount == 0) return;
    THeaderWriteScope header(*this);
    // The map pages of the run's first and last page (a run crosses at most one map's end).
    const uint64_t entries = uint64_t(FMapMgr->EntriesPerPage());
    const uint64_t first = (uint64_t(Address) / FPageSize) / entries;
    const uint64_t last = ((uint64_t(Address) + uint64_t(PageCount - 1) * FPageSize) / FPageSize) / entries;
    for (uint64_t map = first; map <= last; ++map)
        if (map < FGlobalHdr->MapPageCount()) FMapMgr->WriteMapPageIntoTransaction(int64_t(map));
    header.Release();
}

void TDiskMgr::FreeRun(uint32_t Address, uint32_t PageCount) {
    FMapMgr->AdjustMapPageFlags(CMapEntryFree, Address, int32_t(PageCount));
    std::vector<uint32_t> pages(PageCount);
    for (uint32_t i = 0; i < PageCount; ++i) pages[i] = uint32_t(Address + uint64_t(i) * FPageSize);
    ZeroReleasedPages(pages);
}

uint32_t TDiskMgr::DeleteOwnedPages(uint16_t TableID, uint16_t Usage, bool Exact, uint32_t MaxPages) {
    RequireOpen("TDiskMgr.DeleteOwnedPages");
    NoteTableChange(TableID);
    THeaderWriteScope header(*this);
    FFile->PageCache().ClearOwnedPages(TableID);
    if (FIndexPagesMayBeShared && (!Exact || Usage == CUsageIndex)) {
        // Other tables' index blocks may lie in these pages: they leave the table, not the file.
        std::vector<uint32_t> kept;
        FMapMgr->ListPagesUsedByOwner(TableID, CUsageIndex, true, kept);
        for (std::size_t i = 0; i < kept.size();) {
            std::size_t n = 1;  // the run of adjacent pages from kept[i]
            while (i + n < kept.size() && kept[i + n] == kept[i] + uint64_t(n) * FPageSize) ++n;
            FMapMgr->AdjustMapPageFlags(CKeptIndexPageOwner, kept[i], int32_t(n));
            i += n;
        }
    }
    std::vector<uint32_t> freed;
    FMapMgr->DeleteOwnedPages(TableID, Usage, Exact, freed, MaxPages);
    if (FGlobalHdr->Dirty()) WriteHeader();
    ZeroReleasedPages(freed);
    header.Release();
    return uint32_t(freed.size());
}

void TDiskMgr::ZeroReleasedPages(const std::vector<uint32_t>& Pages) {
    // Each run of adjacent pages, up to 64 KiB, is one write: a write and a block of the
    // transaction's block cache a page made dropping a table cost more than the bytes. (Larger
    // blocks would each be memory mapped afresh.)
    const std::size_t most = std::max<std::size_t>(1, (std::size_t(64) << 10) / FPageSize);
    std::vector<uint8_t> zero;
    for (std::size_t i = 0; i < Pages.size();) {
        std::size_t n = 1;
        while (i + n < Pages.size() && n < most && uint64_t(Pages[i + n]) == uint64_t(Pages[i]) + n * FPageSize)
            ++n;
        if (zero.size() < n * FPageSize) zero.resize(n * FPageSize, 0);
        FFile->ReleasePages(Pages[i], uint32_t(n), zero.data());
        i += n;
    }
}

// ---------------------------------------------------------------------------------------------
// Byte-range transfers

int32_t TDiskMgr::TransferSize(uint32_t Size, const char* Caller) {
    if (Size > uint32_t(std::numeric_limits<int32_t>::max())) OrqDatabaseError(8581, Caller, "Invalid transfer size", this);
    return int32_t(Size);
}

void TDiskMgr::ReadCustomSize(uint32_t Address, uint32_t Size, uint32_t TableID, uint32_t AccessFlags, void* Buffer,
                              uint64_t* Stamp) {
    RequireOpen("TDiskMgr.ReadCustomSize");
    FFile->SeekAndReadOrqFile(Buffer, Address, TransferSize(Size, "TDiskMgr.ReadCustomSize"), TableID, AccessFlags,
                              Stamp);
}

void TDiskMgr::WriteCustomSize(uint32_t Address, uint32_t Size, uint32_t TableID, uint32_t AccessFlags,
                               const void* Buffer, uint64_t* Stamp) {
    // Rows written in a transaction mostly change pages it made dirty already: such a piece goes
    // straight into the cached page (the file is open while its transaction runs).
    if (TableID <= CMaxTableID && Size <= uint32_t(std::numeric_limits<int32_t>::max()) &&
        FFile->WriteDirtyPiece(Buffer, Address, int32_t(Size), TableID, AccessFlags, Stamp)) {
        NoteTableChange(TableID);
        return;
    }
    RequireOpen("TDiskMgr.WriteCustomSize");
    NoteTableChange(TableID);
    FFile->SeekAndWriteOrqFile(Buffer, Address, TransferSize(Size, "TDiskMgr.WriteCustomSize"), TableID, AccessFlags,
                               Stamp);
}

bool TDiskMgr::EditDirtyPages(uint32_t TableID, uint32_t AccessFlags, TPageEdit* Edits, std::size_t Count) {
    if (TableID > CMaxTableID || !FFile->EditDirtyPages(TableID, AccessFlags, Edits, Count)) return false;
    NoteTableChange(TableID);
    return true;
}

void TDiskMgr::ReadCustomSizeByRef(uint32_t Address, uint32_t Size, uint32_t TableID, uint32_t AccessFlags,
                                   uint8_t*& Buffer, uint64_t* Stamp, bool Keep) {
    RequireOpen("TDiskMgr.ReadCustomSizeByRef");
    FFile->SeekAndReadOrqFileByRef(Address, TransferSize(Size, "TDiskMgr.ReadCustomSizeByRef"), TableID, AccessFlags,
                                   Buffer, Stamp, Keep);
}

void TDiskMgr::WriteCustomSizeByRef(uint32_t Address, uint32_t Size, uint32_t TableID, uint32_t AccessFlags,
                                    const void* Buffer) {
    RequireOpen("TDiskMgr.WriteCustomSizeByRef");
    NoteTableChange(TableID);
    FFile->SeekAndWriteOrqFileByRef(Buffer, Address, TransferSize(Size, "TDiskMgr.WriteCustomSizeByRef"), TableID,
                                    AccessFlags);
}

// ---------------------------------------------------------------------------------------------
// Global header and header lock

void TDiskMgr::CheckHeader() {
    const uint64_t size = GetFileSize();
    const uint64_t pages = size / FPageSize;
    const uint64_t entriesPerPage = FMapMgr->EntriesPerPage();
    const uint64_t maxMapPages = pages / entriesPerPage + (pages % entriesPerPage ? 1 : 0);
    const uint32_t first = FGlobalHdr->FirstMapPage();
    const uint32_t count = FGlobalHdr->MapPageCount();
    const uint32_t hint = FGlobalHdr->FirstMapPageEmpty();
    const bool hintValid =
        hint == 0 || (hint % FPageSize == 0 && hint >= first && uint64_t(hint) + FPageSize <= size);
    const uint32_t layout = FGlobalHdr->IndexPageLayout();
    if (first != 5 * FPageSize || count == 0 || count > maxMapPages || !hintValid ||
        (layout != 0 && layout != CIndexPagesOwnedAlone)) {
        FGlobalHdr->SetValid(false);
        OrqDatabaseError(8961, "TDiskMgr.ReadHeader", "Global header values are out of range", this);
    }
}

void TDiskMgr::ReadHeader() {
    RequireOpen("TDiskMgr.ReadHeader");
    if (!FHeaderReadLocked && !FHeaderWriteLocked) OrqDatabaseError(10248, "TDiskMgr.ReadHeader", "", this);
    uint8_t bytes[CGlobalHdrSize];
    FGlobalHdr->SetValid(false);
    FFile->SeekAndReadOrqFile(bytes, FGlobalHdr->BaseAddress(), int32_t(FGlobalHdr->HeaderSize()), 0, 0);
    std::memcpy(FGlobalHdr->Buffer(), bytes, FGlobalHdr->HeaderSize());
    FGlobalHdr->SetDirty(false);
    CheckHeader();
    FGlobalHdr->SetValid(true);
    FMapMgr->SyncMapChain(FGlobalHdr->MapPageCount());
}

void TDiskMgr::InternalWriteHeader() {
    FFile->SeekAndWriteOrqFile(FGlobalHdr->Buffer(), FGlobalHdr->BaseAddress(), int32_t(FGlobalHdr->HeaderSize()), 0,
                               0);
    FGlobalHdr->SetDirty(false);
}

void TDiskMgr::WriteHeader() {
    RequireOpen("TDiskMgr.WriteHeader");
    if (!FHeaderWriteLocked) SetHeaderWriteLock();
    InternalWriteHeader();
}

void TDiskMgr::SetHeaderReadLock() { TakeHeaderLock("TDiskMgr.SetHeaderReadLock", CReadLock); }

void TDiskMgr::SetHeaderWriteLock() { TakeHeaderLock("TDiskMgr.SetHeaderWriteLock", CWriteLock); }

void TDiskMgr::TakeHeaderLock(const char* Caller, uint8_t LockType) {
    RequireOpen(Caller);
    const bool held = FHeaderReadLocked || FHeaderWriteLocked;
    if (!held && FHeaderKeptInTransaction && WritesHeld() && FGlobalHdr->Valid() &&
        (LockType == CReadLock || FHeaderKeptForWrite)) {
        // Taken earlier in this transaction and held since: no other connection can have changed
        // the header, so the header in memory is current. A write lock asked for the first time
        // in the transaction takes what a write lock takes (the header's transaction lock).
        FHeaderReadLocked = true;
        if (LockType == CWriteLock) FHeaderWriteLocked = true;
        return;
    }
    SetTableLock(0, LockType);
    if (!held) ++FHeaderTakings;
    FHeaderReadLocked = true;
    if (LockType == CWriteLock) FHeaderWriteLocked = true;
    if (held) return;
    try {
        ReadHeader();
    } catch (...) {
        AbandonHeaderLock();
        throw;
    }
}

void TDiskMgr::ReleaseHeaderLock() {
    if (FGlobalHdr && FGlobalHdr->Dirty() && FFile->CheckOpen()) WriteHeader();
    if (FHeaderReadLocked && !FHeaderWriteLocked && IsTransactionActive() && FUsesLockFile && FTableLockMgr &&
        FTransactionLockMgr && FTransactionLockMgr->QueryLockType(0) == CLockTypeNone &&
        FTableLockMgr->QueryLockType(0) == CLockTypeRead && FFile->CheckOpen()) {
        // Only read in this transaction: nothing of the maps or the global header is held in it,
        // so the lock goes now, as outside one (the next one is taken fresh and reads the header
        // again). Kept to the end, it would stop every other connection that hands out pages
        // for as long as this transaction stays open.
        std::erase_if(FTableLocksBefore, [](const auto& Lock) { return Lock.first == 0; });
        ForgetHeaderProof(0);
        FTableLockMgr->ReleaseLock(0);
        FHeaderReadLocked = false;
        return;
    }
    // Inside a transaction (an automatic one too) the lock itself stays until it ends.
    if ((FHeaderReadLocked || FHeaderWriteLocked) && WritesHeld()) {
        FHeaderKeptInTransaction = true;
        if (FHeaderWriteLocked) FHeaderKeptForWrite = true;
    }
    if (FFile->CheckOpen()) ReleaseTableLock(0);
    FHeaderReadLocked = false;
    FHeaderWriteLocked = false;
}

void TDiskMgr::AbandonHeaderLock() noexcept {
    if (FGlobalHdr) {
        FGlobalHdr->SetDirty(false);
        FGlobalHdr->SetValid(false);
    }
    try {
        if (FFile->CheckOpen()) ReleaseTableLock(0);
    } catch (...) {
        // The lock goes with ReleaseAllLocks or Close at the latest.
    }
    FHeaderReadLocked = false;
    FHeaderWriteLocked = false;
}

// ---------------------------------------------------------------------------------------------
// Security header

void TDiskMgr::WriteSecurityHeader(TSecurityHeader& Header) {
    RequireOpen("TDiskMgr.WriteSecurityHeader");
    Header.HeaderSize = CSecurityHeaderSize;
    Header.WrittenAt = Now();
    Header.Marker1 = 1;
    Header.Marker2 = 1;
    GetSHA1FromString(FCryptKey, Header.KeyDigest);
    Header.HeaderCRC = 0;
    uint8_t bytes[CSecurityHeaderSize];
    Header.Encode(bytes);
    Header.HeaderCRC = CalcCRC(bytes, CSecurityHeaderSize);
    Store32(bytes + 36, Header.HeaderCRC);
    FFile->SeekAndWriteOrqFile(bytes, CSecurityHeaderAddress, CSecurityHeaderSize, 0, 0);
}

void TDiskMgr::ReadSecurityHeader(TSecurityHeader& Header) {
    static constexpr const char* Caller = "TDiskMgr.ReadSecurityHeader";
    RequireOpen(Caller);
    uint8_t bytes[CSecurityHeaderSize];
    FFile->SeekAndReadOrqFile(bytes, CSecurityHeaderAddress, CSecurityHeaderSize, 0, 0);
    const uint32_t stored = Load32(bytes + 36);
    Store32(bytes + 36, 0);
    const uint32_t crc = CalcCRC(bytes, CSecurityHeaderSize);
    if (crc != stored) OrqDatabaseError(8451, Caller, "The Security Header CRC is incorrect", this);
    Store32(bytes + 36, crc);
    Header.Decode(bytes);
    uint8_t digest[OrqSha1DigestSize];
    GetSHA1FromString(FCryptKey, digest);
    if (std::memcmp(digest, Header.KeyDigest, sizeof digest) != 0)
        // A mistyped key is no damage: the file is sound, the key does not open it.
        OrqDatabaseErrorAs(8451, "Wrong master key", Caller,
                           "The master key given does not open this database", this);
}

// ---------------------------------------------------------------------------------------------
// Locks

namespace {

// Marks (a byte of an id's region in a marker manager) held for the length of a wait, so that the
// connection waited for can tell. A mark that cannot be had only leaves that connection unaware.
class TWaitMarks {
public:
    TWaitMarks() = default;
    TWaitMarks(const TWaitMarks&) = delete;
    TWaitMarks& operator=(const TWaitMarks&) = delete;
    ~TWaitMarks() {
        for (const auto& [manager, id] : FHeld) {
            try {
                manager->ReleaseLock(id);
            } catch (...) {
            }
        }
    }
    void Add(TBaseLockMgr& Manager, uint32_t ID) {
        if (Manager.QueryLockType(ID) != CLockTypeNone) return;
        try {
            Manager.SetReadLock(ID, 1);
            FHeld.emplace_back(&Manager, ID);
        } catch (const EOrqDatabaseError&) {
        }
    }

private:
    std::vector<std::pair<TBaseLockMgr*, uint32_t>> FHeld;
};

}  // namespace

uint8_t TDiskMgr::SetTableLock(uint16_t TableID, uint8_t LockType, bool SharedRead) {
    const bool locking = FUsesLockFile && FTableLockMgr;
    // Asked for again before an automatic transaction's end released it: it stays held.
    if (FAutoTransaction) std::erase(FAutoReleases, TableID);
    if (locking && TakeUnlockedRead(TableID, LockType)) return CReadLock;
    bool tookTransactionLock = false;
    if (IsTransactionActive()) {
        // A table this transaction changes takes its transaction lock, so that two transactions
        // never change one table: both would hold it as a read lock until their commits, and each
        // commit's upgrade would wait for the other. A table it reads takes it too: a reader that
        // went on to change the table would otherwise wait for the lock while holding its read
        // lock, which the holder's commit waits for, and both would fail. A shared read takes
        // none (its read lock keeps other commits away from the table), nor does a read of the
        // header, which every connection reads and which goes when it is given back
        // (ReleaseHeaderLock). The header's write lock always takes it: two transactions that
        // both held the header as a read lock could hand out the same free pages and overwrite
        // each other's maps.
        const bool takes = TakesTransactionLock(TableID, LockType, SharedRead);
        if (locking) {
            // Asked again inside the transaction (a row written after row): with the table's lock
            // and, where one is taken, its transaction lock held already, nothing below would
            // change: the lock held is the answer.
            const int32_t held = FTableLockMgr->QueryLockType(TableID);
            if (held != CNoLock && (!takes || FTransactionLockMgr->QueryLockType(TableID) == CLockTypeWrite))
                return uint8_t(held);
        }
        if (locking && takes) tookTransactionLock = TakeTransactionLock(TableID);
        // Inside a transaction a table is write-locked only at commit.
        LockType = CReadLock;
    }
    if (!locking) return LockType;
    const bool heldBefore = FTableLockMgr->QueryLockType(TableID) != CNoLock;
    // A transaction lock kept after the table lock failed would stop every other transaction's
    // writer of the table until this transaction ends, though this one holds nothing of it.
    auto giveBackTransactionLock = [&] {
        if (tookTransactionLock) FTransactionLockMgr->ReleaseLock(TableID);
    };
    try {
        if (LockType == CWriteLock)
            FTableLockMgr->SetWriteLock(TableID, 0);
        else
            FTableLockMgr->SetReadLock(TableID, 1);
    } catch (...) {
        giveBackTransactionLock();
        throw;
    }
    // The lock may have been waited for while a commit held the table: when that commit died, its
    // journal is replayed before anything is read under this lock. A lock this connection held
    // before the call was checked so when it was taken and has been held without a break since
    // (an upgrade keeps the read byte until the write lock is in place): no other connection can
    // have written this table meanwhile, since its commit needs the table's write lock, so no
    // dead commit's journal holds any of its pages.
    if (heldBefore) return uint8_t(FTableLockMgr->QueryLockType(TableID));
    try {
        if (IsOpen()) RecoverInterruptedCommit();
    } catch (...) {
        if (!heldBefore) FTableLockMgr->ReleaseLock(TableID);
        giveBackTransactionLock();
        throw;
    }
    // A lock taken fresh: what was read of the table's header before proves nothing now.
    FHeaderProofs.emplace_back(TableID, NextHeaderProof());
    // Before the caller reads the header: a write of the file from now on moves the counter.
    FLockCounters[TableID] =
        FChangeCounter && !IsTransactionActive() && !FAutoTransaction ? FChangeCounter->QuietValue() : 0;
    return uint8_t(FTableLockMgr->QueryLockType(TableID));
}

bool TDiskMgr::TakeUnlockedRead(uint16_t TableID, uint8_t LockType) {
    if (std::find(FUnlockedReads.begin(), FUnlockedReads.end(), TableID) != FUnlockedReads.end()) {
        // Another cursor's read shares the hold; anything else takes the lock itself, fresh.
        if (LockType == CReadLock && !IsTransactionActive() && !FAutoTransaction) return true;
        ReleaseUnlockedRead(TableID);
        return false;
    }
    if (!FUnlockedReadsAllowed || LockType != CReadLock || TableID == 0 || !FChangeCounter ||
        IsTransactionActive() || FAutoTransaction || FTableLockMgr->QueryLockType(TableID) != CNoLock)
        return false;
    const auto proven = FProvenReads.find(TableID);
    if (proven == FProvenReads.end() || proven->second.Generation != FChangeCounter->Generation()) return false;
    // Nobody has written a byte of the file since the table's last lock was taken: the header
    // read under it, and every page this connection holds, are what the file holds. Another
    // table held so proves the same moment, or none.
    const uint64_t quiet = FChangeCounter->QuietValue();
    if (quiet == 0 || quiet != proven->second.Counter || (!FUnlockedReads.empty() && quiet != FUnlockedCounter))
        return false;
    FUnlockedReads.push_back(TableID);
    FUnlockedCounter = quiet;
    ++FUnlockedReadCount;
    FFile->CheckReadsAgainst(quiet);
    FHeaderProofs.emplace_back(TableID, proven->second.Proof);
    return true;
}

bool TDiskMgr::TakeUnlockedReadAlone(uint16_t TableID, uint64_t Proof) {
    // A hold another reader shares would end at that reader's release, under this one.
    if (!FUsesLockFile || !FTableLockMgr || Proof == 0 ||
        std::find(FUnlockedReads.begin(), FUnlockedReads.end(), TableID) != FUnlockedReads.end())
        return false;
    const auto proven = FProvenReads.find(TableID);
    if (proven == FProvenReads.end() || proven->second.Proof != Proof) return false;
    return TakeUnlockedRead(TableID, CReadLock);
}

bool TDiskMgr::ReleaseUnlockedRead(uint16_t TableID) {
    const auto unlocked = std::find(FUnlockedReads.begin(), FUnlockedReads.end(), TableID);
    if (unlocked == FUnlockedReads.end()) return false;
    FUnlockedReads.erase(unlocked);
    if (FUnlockedReads.empty()) FFile->StopReadChecks();
    ForgetHeaderProof(TableID);
    return true;
}

void TDiskMgr::NoteProvenRead(uint16_t TableID) {
    // The proof the table's lock ends with, and the counter taken when the lock was: while the
    // counter stays, the next read may go without the lock (TakeUnlockedRead).
    const auto sample = FLockCounters.find(TableID);
    const uint64_t counter = sample == FLockCounters.end() ? 0 : sample->second;
    if (sample != FLockCounters.end()) FLockCounters.erase(sample);
    uint64_t proof = 0;
    for (const auto& [table, held] : FHeaderProofs)
        if (table == TableID) proof = held;
    if (counter == 0 || proof == 0 || !FChangeCounter) {
        FProvenReads.erase(TableID);
        return;
    }
    FProvenReads[TableID] = {proof, counter, FChangeCounter->Generation()};
}

TCounterMoment TDiskMgr::HeldReadMoment(uint16_t TableID) const {
    if (!FChangeCounter || !FTableLockMgr || IsTransactionActive() || FAutoTransaction) return {};
    if (std::find(FUnlockedReads.begin(), FUnlockedReads.end(), TableID) != FUnlockedReads.end())
        return {FUnlockedCounter, FChangeCounter->Generation()};
    const auto sample = FLockCounters.find(TableID);
    if (sample == FLockCounters.end() || FTableLockMgr->QueryLockType(TableID) == CNoLock) return {};
    return {sample->second, FChangeCounter->Generation()};
}

bool TDiskMgr::ReadUnwrittenSince(uint16_t TableID, const TCounterMoment& Moment) {
    if (Moment.Quiet == 0 || !FChangeCounter || !FTableLockMgr || IsTransactionActive() || FAutoTransaction ||
        FTableLockMgr->QueryLockType(TableID) != CNoLock ||
        std::find(FUnlockedReads.begin(), FUnlockedReads.end(), TableID) != FUnlockedReads.end())
        return false;
    if (FChangeCounter->Generation() != Moment.Generation || FChangeCounter->QuietValue() != Moment.Quiet) return false;
    ++FUnlockedReadCount;
    return true;
}

void TDiskMgr::ForgetUnlockedReads() noexcept {
    FProvenReads.clear();
    FLockCounters.clear();
    FUnlockedReads.clear();
    if (FFile) FFile->StopReadChecks();
}

uint64_t TDiskMgr::NextHeaderProof() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint64_t TDiskMgr::HeaderProof(uint32_t TableID) const {
    for (const auto& [table, proof] : FHeaderProofs)
        if (table == TableID)
            return (FTableLockMgr && FTableLockMgr->QueryLockType(TableID) != CNoLock) ||
                           std::find(FUnlockedReads.begin(), FUnlockedReads.end(), TableID) != FUnlockedReads.end()
                       ? proof
                       : 0;
    return 0;
}

uint64_t TDiskMgr::HeaderProofHeldForTransaction(uint16_t TableID, bool Write) const {
    if (!IsTransactionActive() || !FUsesLockFile || !FTableLockMgr) return 0;
    for (const auto& [table, proof] : FHeaderProofs) {
        if (table != TableID) continue;
        if (FTableLockMgr->QueryLockType(TableID) == CLockTypeNone) return 0;
        // A write lock asked again would take the table's transaction lock where it is not held.
        if (Write && TakesTransactionLock(TableID, CWriteLock, false) &&
            FTransactionLockMgr->QueryLockType(TableID) != CLockTypeWrite)
            return 0;
        return proof;
    }
    return 0;
}

void TDiskMgr::TableHeaderChanged(uint32_t TableID) {
    for (auto& [table, proof] : FHeaderProofs)
        if (table == TableID) proof = NextHeaderProof();
}

void TDiskMgr::ForgetHeaderProof(uint32_t TableID) {
    std::erase_if(FHeaderProofs, [TableID](const auto& Entry) { return Entry.first == TableID; });
}

void TDiskMgr::ReleaseTableLock(uint16_t TableID) {
    if (IsTransactionActive()) {
        // Held since before the transaction and given back now: it goes at the end with the
        // transaction's own locks.
        std::erase_if(FTableLocksBefore, [TableID](const auto& Lock) { return Lock.first == TableID; });
        return;
    }
    if (!FUsesLockFile || !FTableLockMgr) return;
    if (ReleaseUnlockedRead(TableID)) return;
    if (FAutoTransaction) {
        // Nobody may read what the automatic transaction has not committed yet: released at its end.
        if (std::find(FAutoReleases.begin(), FAutoReleases.end(), TableID) == FAutoReleases.end())
            FAutoReleases.push_back(TableID);
        return;
    }
    // A table changed under its write lock announces the change before anyone else may read it.
    if (FHeadersOwed.count(TableID) && FTableLockMgr->QueryLockType(TableID) == CLockTypeWrite) {
        try {
            BumpTableHeader(TableID);
        } catch (...) {
            ForgetHeaderProof(TableID);
            FTableLockMgr->ReleaseLock(TableID);
            if (FTransactionLockMgr) FTransactionLockMgr->ReleaseLock(TableID);
            throw;
        }
    }
    NoteProvenRead(TableID);
    ForgetHeaderProof(TableID);
    FTableLockMgr->ReleaseLock(TableID);
    // The transaction lock kept with the table's read lock after a transaction goes with it.
    if (FTransactionLockMgr) FTransactionLockMgr->ReleaseLock(TableID);
}

bool TDiskMgr::TakesTransactionLock(uint16_t TableID, uint8_t LockType, bool SharedRead) const {
    // A table whose write lock the connection held when the transaction began (and holds to its
    // end) is nobody else's to read or change meanwhile: its transaction lock would add nothing
    // but a wait for a connection that waits for this one's table lock.
    // So is a table whose read lock it held then, for a read: the transaction read it first, before
    // it began, and a read asked for again changes nothing. (A change of it takes the transaction
    // lock, which then stays with the read lock after the transaction: ReleaseTransactionLocks.)
    const int32_t heldBefore = HeldSinceStart(TableID);
    if (heldBefore == CLockTypeWrite || (heldBefore == CLockTypeRead && LockType != CWriteLock)) return false;
    return LockType == CWriteLock ? !FNoTransactionLock || TableID == 0
                                  : !FNoTransactionLock && TableID != 0 && !SharedRead;
}

bool TDiskMgr::HeldAtCover(uint16_t TableID, uint32_t RecordID) const {
    const auto table = FRecordsHeldAtCover.find(TableID);
    if (table == FRecordsHeldAtCover.end()) return true;
    const auto& held = table->second;
    auto after = std::upper_bound(held.begin(), held.end(), RecordID,
                                  [](uint32_t ID, const std::pair<uint32_t, uint32_t>& Range) { return ID < Range.first; });
    return after != held.begin() && std::prev(after)->second >= RecordID;
}

int32_t TDiskMgr::HeldSinceStart(uint16_t TableID) const {
    for (const auto& [table, kind] : FHeldAtStart)
        if (table == TableID) return kind;
    return CLockTypeNone;
}

bool TDiskMgr::TableLockHeldForTransaction(uint16_t TableID) const {
    if (!IsTransactionActive() || !FUsesLockFile || !FTableLockMgr) return false;
    // Every table lock held inside a transaction stays held to its end.
    return FTableLockMgr->QueryLockType(TableID) != CLockTypeNone;
}

uint8_t TDiskMgr::QueryTableLockStatus(uint16_t TableID) const {
    if (!FUsesLockFile || !FTableLockMgr) return CReadLock;
    return uint8_t(FTableLockMgr->QueryLockType(TableID));
}

uint8_t TDiskMgr::SetRecordLock(uint32_t RecordID, uint16_t TableID) {
    if (!FUsesLockFile || !FRecordLockMgr) return CReadLock;
    const bool inTransaction = IsTransactionActive();
    const bool tookTransactionLock =
        inTransaction && HeldSinceStart(TableID) != CLockTypeWrite && TakeTransactionLock(TableID);
    try {
        if (FRecordLockMgr->QueryLockType(RecordID) != CNoLock) return CWriteLock;
        if (inTransaction && FRecordCoverMgr->QueryLockType(TableID) != CNoLock) {
            // The cover stands for the row: no other connection gets a lock on a row of the table
            // while it is held. One that held the row's lock when the cover was taken keeps it, and
            // the row is not changed under it; any other row needs no lock call at all.
            if (HeldAtCover(TableID, RecordID)) FRecordLockMgr->WaitUntilUnheld(RecordID);
            return CWriteLock;
        }
        FRecordLockMgr->SetWriteLockThrough(RecordID, FRecordCoverMgr->GetCalculatedLockAddr(TableID),
                                            uint32_t(CRecordCoverSize));
    } catch (...) {
        if (tookTransactionLock) FTransactionLockMgr->ReleaseLock(TableID);
        throw;
    }
    // Each lock a transaction holds is one more range the kernel walks at every lock call of every
    // connection on the lock file. Past a few rows of one table the transaction covers the table's
    // rows instead (tried once, and again after as many rows more while someone else is taking a
    // row of it at that moment).
    if (inTransaction && ++FRecordLocksTaken[TableID] % FRecordLocksBeforeCover == 0) TryCover(TableID);
    return uint8_t(FRecordLockMgr->QueryLockType(RecordID));
}

bool TDiskMgr::TryCover(uint16_t TableID) {
    if (!FRecordCoverMgr->TryWriteLock(TableID)) return false;
    // Which record locks other connections hold now: no other can be taken while the cover is
    // held. (When the lock file cannot tell, every row is asked about.)
    auto& held = FRecordsHeldAtCover[TableID];
    if (!FRecordLockMgr->IdsHeldByOthers(held)) held.assign(1, {0, UINT32_MAX});
    return true;
}

bool TDiskMgr::CoverRecords(uint16_t TableID, size_t Rows) {
    if (!FUsesLockFile || !FRecordLockMgr || !FRecordCoverMgr || !IsTransactionActive()) return false;
    if (FRecordCoverMgr->QueryLockType(TableID) != CNoLock) return true;
    const auto taken = FRecordLocksTaken.find(TableID);
    if ((taken == FRecordLocksTaken.end() ? 0 : taken->second) + Rows < FRecordLocksBeforeCover) return false;
    // The rows' changes would take the table's transaction lock with their first lock.
    const bool tookTransactionLock = HeldSinceStart(TableID) != CLockTypeWrite && TakeTransactionLock(TableID);
    bool covered = false;
    try {
        covered = TryCover(TableID);
    } catch (...) {
        if (tookTransactionLock) FTransactionLockMgr->ReleaseLock(TableID);
        throw;
    }
    if (!covered && tookTransactionLock) FTransactionLockMgr->ReleaseLock(TableID);
    return covered;
}

bool TDiskMgr::RecordCovered(uint32_t RecordID, uint16_t TableID) const {
    return FUsesLockFile && FRecordCoverMgr && IsTransactionActive() &&
           FRecordCoverMgr->QueryLockType(TableID) != CNoLock && !HeldAtCover(TableID, RecordID);
}

bool TDiskMgr::TakeTransactionLock(uint16_t TableID) {
    if (FTransactionLockMgr->QueryLockType(TableID) != CNoLock) return false;
    TWaitMarks marks;
    // Waiting for a transaction lock while holding tables' read locks since before the
    // transaction: the holder of the transaction lock may have changed one of them, and then its
    // commit waits for this read lock. The marks held meanwhile tell it to give way.
    for (const auto& [table, kind] : FHeldAtStart)
        if (kind == CLockTypeRead && table != 0) marks.Add(*FHeldReadWaitMgr, table);
    // And the transaction locks held: a waiter for one of them sees that its holder waits too.
    for (uint32_t table : HeldIDs(*FTransactionLockMgr)) marks.Add(*FWaitingHolderMgr, table);
    FTransactionLockMgr->SetWriteLock(TableID, 0);
    return true;
}

void TDiskMgr::ReleaseRecordLock(uint32_t RecordID) {
    if (IsTransactionActive()) {
        std::erase(FRecordLocksBefore, RecordID);  // goes at the end, as ReleaseTableLock's
        return;
    }
    if (!FUsesLockFile || !FRecordLockMgr) return;
    FRecordLockMgr->ReleaseLock(RecordID);
}

uint8_t TDiskMgr::QueryRecordLockStatus(uint32_t RecordID) const {
    if (!FUsesLockFile || !FRecordLockMgr) return CReadLock;
    return uint8_t(FRecordLockMgr->QueryLockType(RecordID));
}

uint8_t TDiskMgr::QueryRecordLockStatus(uint32_t RecordID, uint16_t TableID) const {
    if (FUsesLockFile && FRecordCoverMgr && FRecordCoverMgr->QueryLockType(TableID) != CNoLock) return CWriteLock;
    return QueryRecordLockStatus(RecordID);
}

void TDiskMgr::ReleaseAllLocks() {
    // The header lock is table lock 0: whatever the flags said, it is gone now.
    FHeaderReadLocked = false;
    FHeaderWriteLocked = false;
    FHeaderKeptInTransaction = false;
    FHeaderKeptForWrite = false;
    FHeaderProofs.clear();
    ForgetUnlockedReads();
    FTableLocksBefore.clear();
    FRecordLocksBefore.clear();
    FHeldAtStart.clear();
    FRecordLocksTaken.clear();
    FRecordsHeldAtCover.clear();
    if (!FFile->CheckOpen() || !FUsesLockFile) return;
    if (FTableLockMgr) FTableLockMgr->ReleaseAllLocks();
    if (FRecordLockMgr) FRecordLockMgr->ReleaseAllLocks();
    if (FTransactionLockMgr) FTransactionLockMgr->ReleaseAllLocks();
    if (FRecordCoverMgr) FRecordCoverMgr->ReleaseAllLocks();
}

void TDiskMgr::GetCurrentUsers(TStrings* List) {
    if (!FUsesLockFile || !FUserMonitor)
        OrqDatabaseError(10501, "TDiskMgr.GetCurrentUsers", "Connection details unavailable for read only database files",
                         this);
    FUserMonitor->GetCurrentUsers(List);
}

// ---------------------------------------------------------------------------------------------
// Transactions

void TDiskMgr::DiskStartTransaction(bool NoTransactionLock) {
    RequireOpen("TDiskMgr.DiskStartTransaction");
    FFile->StartTransaction();
    FNoTransactionLock = NoTransactionLock;
    FHeadersWritten.clear();
    FTablesChanged.clear();
    FLastChangedTable = 0;
    FTableLocksBefore.clear();
    FRecordLocksBefore.clear();
    FHeldAtStart.clear();
    FRecordLocksTaken.clear();
    FRecordsHeldAtCover.clear();
    if (!FUsesLockFile) return;
    if (FTableLockMgr)
        for (uint32_t table : HeldIDs(*FTableLockMgr))
            FTableLocksBefore.emplace_back(uint16_t(table), FTableLockMgr->QueryLockType(table));
    FHeldAtStart = FTableLocksBefore;
    if (FRecordLockMgr) FRecordLocksBefore = HeldIDs(*FRecordLockMgr);
}

std::vector<uint32_t> TDiskMgr::HeldIDs(const TBaseLockMgr& Manager) {
    std::vector<uint32_t> ids;
    std::unordered_set<uint32_t> seen;
    const TLockCollection& locks = Manager.Locks();
    for (int i = 0; i < locks.Count(); ++i) {
        const uint32_t id = locks.LockItems(i)->RqID();
        if (seen.insert(id).second) ids.push_back(id);
    }
    return ids;
}

void TDiskMgr::DiskCommit() {
    static constexpr const char* Caller = "TDiskMgr.DiskCommit";
    RequireOpen(Caller);
    if (!IsTransactionActive()) OrqDatabaseError(10257, Caller, "", this);
    try {
        CommitHeldWrites(true);
    } catch (...) {
        CommitFailed();
        throw;
    }
    EndTableChanges(true);
    ReleaseTransactionLocks();
}

void TDiskMgr::CommitHeldWrites(bool UpgradeLocks) {
    BumpOwedTableHeaders();
    if (FGlobalHdr->Dirty()) WriteHeader();
    // The pages are written under write locks only. A transaction that only read writes
    // nothing: its read locks are given back as they are, without the upgrade's waits. One that
    // wrote upgrades the locks of what it changed: the tables whose pages it wrote, and the
    // header when it asked for the header's write lock (the maps and the global header change
    // only under it). A table it only read keeps its read lock: none of its pages is written,
    // and a reader of it in another connection need not stop this commit.
    if (FUsesLockFile && FTableLockMgr && !FFile->PendingWrites().empty()) {
        // A table read-locked since before the transaction is upgraded under a mark: a read
        // holder of it that waits for a transaction lock gives way to this commit.
        TWaitMarks marks;
        if (UpgradeLocks)
            for (const auto& [table, kind] : FHeldAtStart)
                if (kind == CLockTypeRead && table != 0 && FTablesChanged.count(table) > 0) marks.Add(*FUpgradeMarkMgr, table);
        if (UpgradeLocks)
            FTableLockMgr->UpgradeReadLocks([this](uint32_t TableID) {
                return TableID == 0 ? FTransactionLockMgr && FTransactionLockMgr->QueryLockType(0) != CLockTypeNone
                                    : FTablesChanged.count(TableID) > 0;
            });
        RecoverInterruptedCommit();  // a commit that died meanwhile is undone before this one
    }
    FFile->Commit();
}

void TDiskMgr::ReleaseTransactionLocks() {
    std::vector<std::pair<uint16_t, int32_t>> kept;
    kept.swap(FTableLocksBefore);
    std::vector<uint32_t> keptRecords;
    keptRecords.swap(FRecordLocksBefore);
    FHeldAtStart.clear();
    FRecordLocksTaken.clear();
    FRecordsHeldAtCover.clear();
    if (FRecordCoverMgr && FFile->CheckOpen() && FUsesLockFile) FRecordCoverMgr->ReleaseAllLocks();
    if (kept.empty() && keptRecords.empty()) {
        ReleaseAllLocks();
        return;
    }
    FHeaderKeptInTransaction = false;
    FHeaderKeptForWrite = false;
    FHeaderProofs.clear();
    ForgetUnlockedReads();
    FHeaderReadLocked = false;
    FHeaderWriteLocked = false;
    if (!FFile->CheckOpen() || !FUsesLockFile) return;
    // A table read-locked since before the transaction keeps the transaction lock the transaction
    // took for it (to change it) while the read lock stays: the connection that holds the table
    // across its transactions and changes it in them keeps its turn, and another transaction
    // waits for its UnlockTable at its first use of the table, rather than changing it meanwhile
    // and leaving each waiting for the other (its commit for this read lock, this connection's
    // next change for its transaction lock).
    if (FTransactionLockMgr)
        for (uint32_t table : HeldIDs(*FTransactionLockMgr))
            if (table == 0 || std::find(kept.begin(), kept.end(), std::pair<uint16_t, int32_t>(uint16_t(table), CLockTypeRead)) ==
                                  kept.end())
                FTransactionLockMgr->ReleaseLock(table);
    if (FRecordLockMgr && keptRecords.empty())
        FRecordLockMgr->ReleaseAllLocks();
    else if (FRecordLockMgr)
        for (uint32_t record : HeldIDs(*FRecordLockMgr))
            if (std::find(keptRecords.begin(), keptRecords.end(), record) == keptRecords.end())
                FRecordLockMgr->ReleaseLock(record);
    if (!FTableLockMgr) return;
    for (uint32_t table : HeldIDs(*FTableLockMgr)) {
        const auto before = std::find_if(kept.begin(), kept.end(), [table](const auto& Lock) { return Lock.first == table; });
        if (before == kept.end()) {
            FTableLockMgr->ReleaseLock(table);
            continue;
        }
        // A read lock the commit upgraded is a read lock again: other readers may come back.
        if (before->second == CLockTypeRead) FTableLockMgr->DowngradeToReadLock(table);
        // Held throughout, but what was read under it inside the transaction may be gone (a
        // rollback) or rewritten: a copy of the header read before proves nothing now.
        FHeaderProofs.emplace_back(table, NextHeaderProof());
        if (table == 0) {
            FHeaderReadLocked = true;
            FHeaderWriteLocked = FTableLockMgr->QueryLockType(0) == CLockTypeWrite;
        }
    }
}

void TDiskMgr::ReadStoredHeader() {
    if (FHeaderReadLocked || FHeaderWriteLocked) {
        // Still held (it outlasted the transaction): nothing was replayed when it was taken.
        RecoverInterruptedCommit();
        ReadHeader();
        return;
    }
    // A lock taken fresh replays a journal that an undone commit had to leave.
    SetHeaderReadLock();
    ReleaseHeaderLock();
}

void TDiskMgr::CommitFailed() noexcept {
    try {
        if (IsTransactionActive()) FFile->Rollback();
    } catch (...) {
    }
    EndTableChanges(false);
    try {
        ReleaseTransactionLocks();
    } catch (...) {
    }
    // The header as the file now holds it (the transaction's changes to it are gone).
    try {
        ReadStoredHeader();
    } catch (...) {
        AbandonHeaderLock();
    }
}

void TDiskMgr::DiskRollback() {
    static constexpr const char* Caller = "TDiskMgr.DiskRollback";
    RequireOpen(Caller);
    if (!IsTransactionActive()) OrqDatabaseError(10257, Caller, "", this);
    FFile->Rollback();
    EndTableChanges(false);
    TFirstFailure failure;
    failure.Run([&] { ReleaseTransactionLocks(); });
    // The header as stored: the transaction's changes to it are gone.
    failure.Run([&] { ReadStoredHeader(); });
    failure.RaiseIfAny();
}

void TDiskMgr::ForceToDisk() {
    RequireOpen("TDiskMgr.ForceToDisk");
    if (IsTransactionActive()) {
        try {
            CommitHeldWrites(true);
        } catch (...) {
            CommitFailed();
            throw;
        }
        EndTableChanges(true);
        FFile->StartTransaction();
        return;
    }
    if (FGlobalHdr->Dirty() && FHeaderWriteLocked) InternalWriteHeader();
    FFile->FlushBuffers();
}

void TDiskMgr::StartAutoTransaction() {
    RequireOpen("TDiskMgr.StartAutoTransaction");
    FFile->StartTransaction();  // 10256 when one is active
    FAutoTransaction = true;
    FAutoHeaderHeld = FHeaderReadLocked || FHeaderWriteLocked;
    FAutoReleases.clear();
    FHeadersWritten.clear();
    FTablesChanged.clear();
    FLastChangedTable = 0;
}

void TDiskMgr::CommitAutoTransaction() {
    static constexpr const char* Caller = "TDiskMgr.CommitAutoTransaction";
    RequireOpen(Caller);
    if (!FAutoTransaction) OrqDatabaseError(10257, Caller, "", this);
    try {
        // The write locks are held since before the first write.
        CommitHeldWrites(false);
    } catch (...) {
        RollbackAutoTransaction();
        throw;
    }
    EndTableChanges(true);
    EndAutoTransaction();
}

void TDiskMgr::RollbackAutoTransaction() noexcept {
    if (!FAutoTransaction) return;
    try {
        if (FFile->GetTransactionActive()) FFile->Rollback();
    } catch (...) {
    }
    EndTableChanges(false);
    if (FGlobalHdr) {
        FGlobalHdr->SetDirty(false);
        FGlobalHdr->SetValid(false);
        // A header lock held since before the transaction stays: the header as stored under it.
        if (FAutoHeaderHeld && (FHeaderReadLocked || FHeaderWriteLocked)) {
            try {
                ReadHeader();
            } catch (...) {
            }
        }
    }
    EndAutoTransaction();
}

void TDiskMgr::EndAutoTransaction() noexcept {
    FAutoTransaction = false;
    std::vector<uint16_t> releases;
    releases.swap(FAutoReleases);
    const bool headerHeld = FAutoHeaderHeld && (FHeaderReadLocked || FHeaderWriteLocked);
    if (!headerHeld) {
        // Taken in the transaction: it goes with it, and the next one reads the header afresh.
        FHeaderKeptInTransaction = false;
        FHeaderReadLocked = false;
        FHeaderWriteLocked = false;
        if (FTableLockMgr && FTableLockMgr->QueryLockType(0) != CNoLock &&
            std::find(releases.begin(), releases.end(), 0) == releases.end())
            releases.push_back(0);
    }
    for (uint16_t table : releases) {
        if (table == 0 && headerHeld) continue;
        try {
            ReleaseTableLock(table);
        } catch (...) {
            // Unlocking only fails when the lock is gone already.
        }
    }
}

bool TDiskMgr::RecoverInterruptedCommit() {
    static constexpr const char* Caller = "TDiskMgr.RecoverInterruptedCommit";
    RequireOpen(Caller);
    const std::string journalName = FFile->JournalFileName();
    if (!JournalMayBeValid(journalName)) return false;
    const bool writable = FFile->Handle().Access() != platform::FileAccess::Read;
    TOrqJournal journal(journalName);
    // True when the journal must be replayed; one that is not valid is removed.
    auto mustReplay = [&] {
        switch (journal.Inspect(FPageSize, writable)) {
            case jsMissing:
                return false;
            case jsInvalid:
                // Committed, or cut short before the file was touched: nothing to undo.
                if (writable) journal.Erase();
                return false;
            case jsOtherPageSize:
                OrqDatabaseError(8451, Caller, "The rollback journal was written with another page size",
                                 this);
            case jsValid:
                break;
        }
        return true;
    };
    // Whoever inspects or replays a journal holds the recovery lock with the journal lock. So,
    // with the recovery lock held, the journal lock held by another handle means a live commit,
    // which has write-locked every table it writes and touches nothing that the locks of this
    // connection protect: its journal is left alone. (Without the recovery lock, a connection
    // that is only inspecting a dead commit's journal would pass for a live commit, and this one
    // would read the dead commit's pages and keep them, with its header counter, in its cache.)
    TRecoveryLock recovery(*this, Caller);
    if (!FFile->LockJournal(false)) return false;
    struct TJournalUnlock {
        TOrqFile& File;
        ~TJournalUnlock() { File.UnlockJournal(); }
    } unlock{*FFile};
    if (!mustReplay()) return false;
    if (!writable)
        OrqDatabaseError(10501, Caller,
                         "The database must be recovered from an interrupted commit: open it with write access", this);
    // The regions are waited for holding neither lock: a reader that got in meanwhile finds the
    // journal lock free, inspects the journal itself and does not read the dead commit's pages;
    // and the connections this one waits for are not kept waiting for the recovery lock.
    FFile->UnlockJournal();
    recovery.Release();
    TTableRegionLock regions(*this, Caller);
    recovery.Take();
    if (!FFile->LockJournal(false)) OrqDatabaseError(10249, Caller, "The rollback journal is in use", this);
    if (!mustReplay()) return false;  // another connection replayed it meanwhile
    FFile->RecoverJournal(journal);
    // Holding every table region and the journal, nobody writes the file now: what a writer
    // killed inside a write left open in the shared counter ends here.
    if (FChangeCounter) FChangeCounter->Settle();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Table changes and their headers

void TDiskMgr::AddTableHeaderKeeper(TTableHeaderKeeper* Keeper) {
    if (Keeper && std::find(FKeepers.begin(), FKeepers.end(), Keeper) == FKeepers.end())
        FKeepers.push_back(Keeper);
}

void TDiskMgr::RemoveTableHeaderKeeper(TTableHeaderKeeper* Keeper) {
    FKeepers.erase(std::remove(FKeepers.begin(), FKeepers.end(), Keeper), FKeepers.end());
}

void TDiskMgr::NoteNewTableChange(uint32_t TableID) {
    if (TableID == 0 || TableID > CMaxTableID) return;  // the database's own areas, or no table
    FLastChangedTable = TableID;
    if (WritesHeld()) FTablesChanged.insert(TableID);
    // Announced once in a transaction: the counter other connections hold differs at its end.
    if (WritesHeld() && FHeadersWritten.count(TableID)) return;
    FHeadersOwed.insert(TableID);
}

void TDiskMgr::TableHeaderWritten(uint32_t TableID) {
    TableHeaderChanged(TableID);
    FHeadersOwed.erase(TableID);
    FLastChangedTable = 0;
    if (WritesHeld()) FHeadersWritten.insert(TableID);
}

uint64_t TDiskMgr::HoldBackTableHeader(uint32_t TableID) {
    if (TableID == 0 || TableID > CMaxTableID || !TableLockHeldForTransaction(uint16_t(TableID))) return 0;
    uint64_t proof = 0;
    for (auto& [table, held] : FHeaderProofs)
        if (table == TableID) held = proof = NextHeaderProof();
    if (proof != 0 && !FHeadersOwed.count(TableID)) FHeadersOwed.insert(TableID);
    return proof;
}

void TDiskMgr::BumpTableHeader(uint32_t TableID) {
    for (TTableHeaderKeeper* keeper : std::vector<TTableHeaderKeeper*>(FKeepers))
        if (keeper->BumpTableHeader(TableID)) {
            TableHeaderWritten(TableID);
            return;
        }
    FHeadersOwed.erase(TableID);  // a table no open header manager knows has nobody to tell
}

uint32_t TDiskMgr::NewTableGeneration() {
    RequireOpen("TDiskMgr.NewTableGeneration");
    THeaderWriteScope header(*this);
    uint32_t generation = FGlobalHdr->LastTableGeneration() + 1;
    if (generation == 0) generation = 1;  // 0 names the tables of files made before generations
    FGlobalHdr->SetLastTableGeneration(generation);
    header.Release();
    return generation;
}

void TDiskMgr::BumpOwedTableHeaders() {
    for (uint32_t table : TablesOwingHeaders()) BumpTableHeader(table);
}

void TDiskMgr::EndTableChanges(bool Committed) noexcept {
    if (!Committed) {
        ++FChangeCount;  // the transaction's bytes are gone: what was read of them is stale
        std::set<uint32_t> changed = FHeadersOwed;
        changed.insert(FHeadersWritten.begin(), FHeadersWritten.end());
        for (uint32_t table : changed)
            for (TTableHeaderKeeper* keeper : FKeepers) {
                try {
                    keeper->ForgetTableHeader(table);
                } catch (...) {
                    // Forgetting only clears what is held.
                }
            }
    }
    FHeadersOwed.clear();
    FHeadersWritten.clear();
    FTablesChanged.clear();
    FLastChangedTable = 0;
}

// ---------------------------------------------------------------------------------------------
// Other

uint32_t TDiskMgr::GetFileSize() {
    // A transaction's end is never below the file's (SeekOrqEof).
    const int64_t size = !FFile->CheckOpen() ? -1 : WritesHeld() ? TransactionFileEnd() : FFile->Handle().Size();
    if (size < 0) OrqDatabaseError(8581, "TDiskMgr.GetFileSize", "Unable to get file size", this);
    return uint32_t(std::min<int64_t>(size, int64_t(CAddressSpace - 1)));
}

int64_t TDiskMgr::TransactionFileEnd() {
    // In a transaction, on an open file.
    const uint64_t transaction = FFile->TransactionsStarted();
    if (!FHeaderWriteLocked || FDiskEndSeen < 0 || FDiskEndTaking != FHeaderTakings ||
        FDiskEndTransaction != transaction) {
        const int64_t size = FFile->Handle().Size();
        if (size < 0) return -1;
        FDiskEndSeen = FHeaderWriteLocked ? size : -1;
        FDiskEndTaking = FHeaderTakings;
        FDiskEndTransaction = transaction;
        // Another connection may have appended since the transaction started (before this one
        // held the header lock): the transaction's end is never below the file's end.
        return std::max(size, FFile->TransactionEOF());
    }
    return std::max(FDiskEndSeen, FFile->TransactionEOF());
}

int64_t TDiskMgr::DiskCacheSize() { return FFile->CheckOpen() ? FFile->PageCache().TotalCacheSize() : 0; }

bool TDiskMgr::CopyCurrentFile(const std::string& DestName, const TFileCopyProgress& Progress) {
    return FFile->CopyOrqFile(DestName, Progress);
}

void TDiskMgr::ListAllocatedFixedBlocks(uint32_t BlockSize, uint16_t TableID, uint16_t Usage,
                                        std::vector<uint32_t>& List) {
    List.clear();
    std::vector<uint32_t> runs;
    const uint32_t runSize = ListAllocatedFixedBlockRuns(BlockSize, TableID, Usage, runs);
    List.reserve(runs.size() * (runSize / BlockSize));
    for (const uint32_t run : runs)
        for (uint64_t block = run; block + BlockSize <= uint64_t(run) + runSize; block += BlockSize)
            List.push_back(uint32_t(block));
}

uint32_t TDiskMgr::ListAllocatedFixedBlockRuns(uint32_t BlockSize, uint16_t TableID, uint16_t Usage,
                                               std::vector<uint32_t>& Runs) {
    Assert(BlockSize != 0, "Invalid block size of 0 in ListAllocatedFixedBlocks");
    Runs.clear();
    RequireOpen("TDiskMgr.ListAllocatedFixedBlocks");
    THeaderReadScope header(*this);
    const uint32_t runSize = GetBestPageRequestSize(BlockSize, FPageSize);
    Assert(runSize >= FPageSize, "Invalid request size returned from GetBestPageRequestSize");
    const uint32_t pagesPerRun = runSize / FPageSize;
    std::vector<uint32_t> pages;
    FMapMgr->ListPagesUsedByOwner(TableID, Usage, true, pages);
    // A run is pagesPerRun adjacent pages of the list.
    Runs.reserve(pages.size() / pagesPerRun);
    for (std::size_t i = 0; i < pages.size(); i += pagesPerRun) {
        for (uint32_t k = 1; k < pagesPerRun; ++k)
            if (i + k >= pages.size() || uint64_t(pages[i + k]) != uint64_t(pages[i]) + uint64_t(k) * FPageSize)
                OrqDatabaseError(8964, "TDiskMgr.ListAllocatedFixedBlocks", "Invalid requestpage/pagelist sequence", this);
        Runs.push_back(pages[i]);
    }
    header.Release();
    return runSize;
}

// ---------------------------------------------------------------------------------------------
// Debug aids

void TDiskMgr::DebugListOwnedPages(uint16_t TableID, std::vector<uint32_t>& List) {
    RequireOpen("TDiskMgr.DebugListOwnedPages");
    THeaderReadScope header(*this);
    FMapMgr->ListPagesUsedByOwner(TableID, 0, false, List);
    header.Release();
}

int32_t TDiskMgr::DebugCheckAddressOwnerFlags(uint16_t Owner, uint32_t Address) {
    RequireOpen("TDiskMgr.DebugCheckAddressOwnerFlags");
    THeaderReadScope header(*this);
    const int32_t result = FMapMgr->DebugCheckAddressOwnerFlags(Owner, Address);
    header.Release();
    return result;
}

void TDiskMgr::DebugCheckContents(TStrings* List) {
    RequireOpen("TDiskMgr.DebugCheckContents");
    THeaderReadScope header(*this);
    FMapMgr->DebugCheckContents(List);
    header.Release();
}

void TDiskMgr::DebugDumpContents() {
    if (!FDebugStrings) return;
    RequireOpen("TDiskMgr.DebugDumpContents");
    THeaderReadScope header(*this);
    FGlobalHdr->DebugDumpContents(FDebugStrings);
    FMapMgr->DebugDumpMapContents(FDebugStrings);
    header.Release();
}

std::string TDiskMgr::DebugCheckStatus() {
    RequireOpen("TDiskMgr.DebugCheckStatus");
    THeaderReadScope header(*this);
    std::string result = FMapMgr->DebugCheckStatus();
    // Entries that say "never used" for pages inside the file: such pages are lost for good.
    std::vector<uint32_t> unmarked;
    FMapMgr->ListPagesUsedByOwner(0, 0, true, unmarked);
    const uint64_t size = GetFileSize();
    std::size_t count = 0;
    uint32_t first = 0;
    for (uint32_t address : unmarked)
        if (address < size && count++ == 0) first = address;
    if (count > 0)
        result += (result.empty() ? "" : "; ") + std::string("Pages without a map entry: ") +
                  std::to_string(count) + ", the first at " + std::to_string(first);
    header.Release();
    return result;
}

}  // namespace ostra
