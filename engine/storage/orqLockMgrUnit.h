// orqLockMgrUnit: everything that coordinates connections through the lock file.
//
// Every database file that may be written has a lock file beside it (GetLockFileName). The
// file itself holds only a zero header and one 4096-byte slot per connected computer and user;
// all coordination is done with byte-range locks of the platform layer (platform/File.h), most
// of them far beyond the end of the file. Locks belong to a handle: two connections in one
// process conflict exactly as two processes do, and the operating system drops the locks of a
// process that dies, which is how dead connections are recognised.
//
//   TDBUserMonitor   creates, joins, leaves and deletes the lock file; keeps the user slots and
//                    the one-byte connection lock that marks this connection as live.
//   TBaseLockMgr     turns "lock id N for reading / writing" into byte-range locks on the lock
//                    file and remembers what it holds (TLockCollection of TLockItem).
//   TWinLockMgr      the lock manager on the platform's byte-range locks (the only descendant).
//   TLockRefusalHook a test hook that refuses lock requests on demand.
//
// Lock-file address map. Every range is disjoint from every other one; all addresses are
// 64-bit, so no id can wrap into another range:
//
//   Address                          Length          Holder
//   0                                1               slot mutex (held while slots change)
//   0 .. 4096                        4096            file header (data, not a lock): zero but for
//                                                    the database file's change counter at 64
//                                                    (orqChangeCounter.h) and the release bells
//                                                    at 1024 (below), mapped by every connection
//   4096 * k, k = 1..1023            4096            slot k: "computer,user" text (data)
//   0x400000 + 4096 * k              4096            connection bytes of slot k: every live
//                                                    connection of that slot holds one byte
//   0x800000 + 8192 * t              8192            table lock region of table id t
//                                                    (t < 3071; id 0 is the header lock)
//   0x1FFE000 + t                    1               transaction lock of table id t (t < 8192)
//   0x2000000 + a                    1               record lock of record address a (32-bit)
//   0x102000000 + 64 * t             64              intent bytes of table lock t: a writer
//                                                    waiting for its region holds all 64 (a
//                                                    pending lock), a reader one while it
//                                                    takes its read byte
//   0x102100000 + 64 * t             64              intent bytes of transaction lock t: each
//                                                    waiter holds one while it waits its turn
//   0x102200000 + 64 * t             64              record-lock cover of table id t (t < 8192):
//                                                    a transaction that has locked many rows of
//                                                    the table holds all 64 instead of a byte per
//                                                    further row; every other record lock on a
//                                                    row of the table passes through one of them
//   0x102280000 + 64 * t             64              waiting read holders of table id t: a
//                                                    connection that waits for the table's
//                                                    transaction lock while it holds the table's
//                                                    read lock since before its transaction
//                                                    holds one while it waits
//   0x102300000 + 64 * t             64              upgrading read holders of table id t: a
//                                                    commit that turns the read lock it held
//                                                    since before its transaction into the write
//                                                    lock holds one while it waits
//   0x102380000 + 64 * t             64              waiting transaction-lock holders: the
//                                                    holder of table id t's transaction lock
//                                                    holds one while it waits for another one
//
// On the database file: byte 8192 is the parent lock, held while the lock file is created,
// while a new connection opens it, and while it is deleted.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/storage/orqChangeCounter.h"
#include "host/Collection.h"
#include "host/Object.h"
#include "platform/File.h"
#include "platform/SharedRegion.h"

namespace ostra {

class TStrings;

// ---------------------------------------------------------------------------------------------
// Lock-file layout

inline constexpr uint32_t CLockSlotSize = 4096;               // header and every slot
// Release bells: CReleaseBellCount 32-bit words of the mapped header. A lock manager that gives
// back a lock (or intent bytes) of an id raises the id's bell and wakes the connections waiting
// on it, so a wait goes on as soon as the lock goes instead of at its next retry. Ids share
// bells (a hash of manager and id): a bell rung for another id only costs the waiter a try.
// The CReleaseBellCount words after them count the connections waiting on each bell
// (platform::WaitWhileWordIs), so that a release with nobody waiting makes no system call.
inline constexpr uint64_t CReleaseBellsOffset = 1024;
inline constexpr uint32_t CReleaseBellCount = 64;
inline constexpr uint32_t CLockFileMaxSlots = 1023;           // slots 1..1023: the file stays below 4 MiB
inline constexpr uint64_t CLockSlotMutexAddr = 0;             // one byte
inline constexpr uint64_t CLockConnectionBase = 0x400000;     // + slot address: 4096 connection bytes
inline constexpr uint64_t CParentLockAddr = 8192;             // one byte of the database file
inline constexpr uint64_t CTableLockBase = 0x800000;          // region CTableLockRegionSize per id
inline constexpr int32_t CTableLockRegionSize = 8192;
inline constexpr uint64_t CTransactionLockBase = 0x1FFE000;   // region 1 per table id
inline constexpr uint64_t CRecordLockBase = 0x2000000;        // region 1 per record address
inline constexpr uint64_t CRecordLockEnd = CRecordLockBase + (uint64_t(1) << 32);
// Intent bytes: CLockIntentSize per id; table ids (below 3071) need 64 x 3071 bytes, transaction
// ids (below 8192) 64 x 8192 bytes, so both ranges fit in the 1 MiB steps chosen here.
inline constexpr uint32_t CLockIntentSize = 64;
inline constexpr uint64_t CTableIntentBase = CRecordLockEnd;
inline constexpr uint64_t CTransactionIntentBase = CRecordLockEnd + 0x100000;
// Record-lock covers: CRecordCoverSize bytes per table id (below 8192: 512 KiB).
inline constexpr uint64_t CRecordCoverBase = CRecordLockEnd + 0x200000;
inline constexpr int32_t CRecordCoverSize = 64;
inline constexpr uint64_t CRecordCoverEnd = CRecordCoverBase + uint64_t(8192) * CRecordCoverSize;
// Waiting read holders: CHeldReadWaitSize bytes per table id (below 8192: 512 KiB).
inline constexpr uint64_t CHeldReadWaitBase = CRecordCoverEnd;
inline constexpr int32_t CHeldReadWaitSize = 64;
inline constexpr uint64_t CHeldReadWaitEnd = CHeldReadWaitBase + uint64_t(8192) * CHeldReadWaitSize;
// Upgrading read holders and waiting transaction-lock holders: CMarkSize bytes per table id
// (below 8192: 512 KiB each).
inline constexpr int32_t CMarkSize = 64;
inline constexpr uint64_t CUpgradeMarkBase = CHeldReadWaitEnd;
inline constexpr uint64_t CUpgradeMarkEnd = CUpgradeMarkBase + uint64_t(8192) * CMarkSize;
inline constexpr uint64_t CWaitingHolderBase = CUpgradeMarkEnd;
inline constexpr uint64_t CWaitingHolderEnd = CWaitingHolderBase + uint64_t(8192) * CMarkSize;

// The retry rule of the slot mutex and the parent lock: one attempt, then this many more,
// each after a pause of this many milliseconds.
inline constexpr int32_t CLockFileRetryCount = 20;
inline constexpr int32_t CLockFileRetryInterval = 100;

// The lock type values of lock items and lock queries.
inline constexpr int32_t CLockTypeNone = 0;
inline constexpr int32_t CLockTypeRead = 1;
inline constexpr int32_t CLockTypeWrite = 4;

// The lock file of a database file. When the lower-cased name contains ".orq" the name itself is
// the base; otherwise the base is the folder part (kept as it is, empty for a bare name, so the
// lock file lands beside the database), the file name with every "." replaced by "_", and the
// name's extension. The result is the base with its extension replaced by ".lck":
// "/d/Shop.orq" -> "/d/Shop.lck", "/d/Shop.db" -> "/d/Shop_db.lck", "Shop" -> "Shop.lck".
std::string GetLockFileName(const std::string& DatabaseFileName);

// The end (exclusive) of the lock-file range that starts at BaseAddress: the start of the next
// range of the layout above, or BaseAddress + 2^32 regions beyond the last one.
uint64_t LockRangeEnd(uint64_t BaseAddress, int32_t RegionSize);

// Unit start: seeds the random generator that picks read-lock bytes (from the clock and the
// process id); only the first call of the process seeds, later ones do nothing. The runtime
// package's entry calls it when the package is loaded; a program that links the static
// libraries gets the call from a static object in orqLockMgrUnit.cpp.
void StartLockMgrUnit();

// ---------------------------------------------------------------------------------------------
// TDBUserMonitor

// The lock file and this connection's user slot.
//
// States: closed (no handle, no slot, no connection byte) -> Open -> open (lock file handle
// open, a slot holding this computer and user, normally one connection byte of that slot held)
// -> Close -> closed. The lock file exists from the first Open until the Close that finds no
// live slot and no other handle on the file.
//
// Invariants: slots change only under the slot mutex; the lock file is created and deleted only
// under the parent lock (when a database handle is given); a slot whose whole connection range
// can be locked belongs to no live connection and is freed by the next Open or Close of any
// connection (dead processes lose their byte locks).
class TDBUserMonitor : public TObject {
public:
    // DatabaseHandle: the database file, carrier of the parent lock; not owned, may be null
    // (then no parent lock is taken). LockFileName: the lock file's path.
    TDBUserMonitor(platform::File* DatabaseHandle, const std::string& LockFileName);
    // Close.
    ~TDBUserMonitor() override;
    TDBUserMonitor(const TDBUserMonitor&) = delete;
    TDBUserMonitor& operator=(const TDBUserMonitor&) = delete;

    // Joins the database: creates the lock file if needed, frees dead slots, takes this
    // computer and user's slot (the existing one, else the first free one, else a new one at
    // the end) and one byte of its connection range. Closes first when open. Raises 10249 when
    // the parent lock or slot mutex cannot be had, 9486 when all 1023 slots are live, and
    // assertion failures when the lock file cannot be created, opened or written; on failure
    // the monitor is closed.
    void Open(const std::string& UserName, const std::string& ComputerName);
    // Leaves the database: drops the connection byte, frees dead slots (this one too when no
    // other connection of the slot is live) and, when no live slot is left, deletes the lock
    // file unless another handle still has it open. Never raises: when the slot mutex or the
    // parent lock cannot be had, the slot is left for a later sweep and the file stays.
    void Close();

    // Clears List and adds the text of every slot in file order (free slots as ""). Slot mutex.
    void GetCurrentUsers(TStrings* List);
    // The number of slots with at least one live connection. Slot mutex.
    int32_t GetCurrentUserCount();
    // The number of live connections over all slots (this one included). Slot mutex.
    int32_t GetCurrentConnectionCount();
    // The live connections of the slot whose connection range starts at LockAddress: the
    // bytes of the 4096 that cannot be locked (this connection's own byte counts).
    int32_t CountConnectionsForUser(uint64_t LockAddress);
    // Frees every slot without a live connection; the number of live slots. Slot mutex.
    int32_t SweepLockFile();
    // Per slot "User <k>  :  <text> - connections <n>", then "Total Users <slots>". Slot mutex.
    void DebugDumpStatus(TStrings* List);
    // The custom text of error 10249 ("A lock could not be obtained on the lock file").
    void SetLockErrMsg(const std::string& Text) { FLockErrMsg = Text; }

    // The slot mutex and parent lock retry rule (CLockFileRetryCount / CLockFileRetryInterval).
    int32_t LockRetryCount() const { return FLockRetryCount; }
    void SetLockRetryCount(int32_t Value) { FLockRetryCount = Value; }
    int32_t LockRetryInterval() const { return FLockRetryInterval; }
    void SetLockRetryInterval(int32_t Value) { FLockRetryInterval = Value; }

    bool IsOpen() const { return FLockFile.IsOpen(); }
    const std::string& LockFileName() const { return FLockFileName; }
    // The slot text of this connection (the comma text of computer name, user name).
    const std::string& UserEntry() const { return FUserEntry; }
    // The lock-file address of the connection byte held; 0 when none.
    uint64_t ConnectionLockAddress() const { return FConnectionLockAddr; }
    // The lock file handle: the lock managers of this connection lock through it.
    platform::File* LockFileHandle() { return &FLockFile; }
    // The database file's change counter in the lock file's header page (orqChangeCounter.h),
    // mapped while the monitor is open.
    TChangeCounter* ChangeCounter() { return FChangeCounter.Attached() ? &FChangeCounter : nullptr; }
    // The release bells in the mapped header page, while the monitor is open; else nullptr.
    uint32_t* ReleaseBells() {
        return FSharedHeader.Base() ? reinterpret_cast<uint32_t*>(static_cast<char*>(FSharedHeader.Base()) + CReleaseBellsOffset)
                                    : nullptr;
    }

private:
    void InternalSetLock();
    void InternalReleaseLock();
    void InternalSetParentLock();
    void InternalReleaseParentLock();
    // One attempt at Address, then LockRetryCount more after a pause each; true when held.
    bool LockWithRetries(platform::File& Handle, uint64_t Address);
    // Writes the 4096-byte header when the file is shorter (a new or half-made file).
    void CreateLockFile();
    // Maps the header page and attaches the change counter, giving a file without a generation
    // its own; raises 8449 when the page cannot be mapped. Under the parent lock.
    void MapSharedHeader();
    void UnmapSharedHeader();
    // The full slots of the file (at most CLockFileMaxSlots), slot k at (k - 1) * 4096;
    // raises 8450 with the system's message when the file cannot be read.
    std::vector<char> ReadSlots();
    // The slot number (from 1) whose text equals the user entry ignoring case; 0 when none.
    uint32_t FindUserEntry(const std::vector<char>& Slots) const;
    // The first slot whose first byte is 0; 0 when none.
    uint32_t FindFirstEmptyUserSlot(const std::vector<char>& Slots) const;
    // Writes the user entry into slot SlotAddress / 4096.
    void AddUserEntry(uint64_t SlotAddress);
    // Writes the user entry as a new slot after the last full one; its address.
    uint64_t AppendUserEntry(uint32_t SlotCount);
    // Overwrites the slot at SlotAddress with zeros.
    void DeleteUserEntry(uint64_t SlotAddress);
    // Writes Text zero-padded to 4096 bytes at SlotAddress.
    void WriteUserEntry(uint64_t SlotAddress, const std::string& Text);
    // Frees the dead slots of Slots (as read by ReadSlots) in the file and in Slots; the
    // number of live slots. The caller holds the slot mutex. A slot that cannot be written
    // stays for a later sweep.
    int32_t InternalSweep(std::vector<char>& Slots);
    bool SlotRangeIsFree(uint64_t SlotAddress);

    std::string FUserEntry;
    std::string FLockFileName;
    platform::File FLockFile;
    platform::SharedRegion FSharedHeader;  // the header page, mapped before and unmapped after FLockFile's use
    TChangeCounter FChangeCounter;
    uint64_t FConnectionLockAddr = 0;
    platform::File* FDatabaseHandle;
    std::string FLockErrMsg;
    int32_t FLockRetryCount = CLockFileRetryCount;
    int32_t FLockRetryInterval = CLockFileRetryInterval;
};

// ---------------------------------------------------------------------------------------------
// Lock items

// One byte-range lock held for an id: LckSize bytes from LckAddr, of type 1 (read) or 4 (write).
class TLockItem : public TCollectionItem {
public:
    explicit TLockItem(TCollection* ACollection);
    ~TLockItem() override;

    uint32_t LckSize() const { return FLckSize; }
    void SetLckSize(uint32_t Value) { FLckSize = Value; }
    int32_t LckType() const { return FLckType; }
    void SetLckType(int32_t Value) { FLckType = Value; }
    // The first lock-file address locked (64-bit: record locks reach beyond 4 GiB).
    uint64_t LckAddr() const { return FLckAddr; }
    void SetLckAddr(uint64_t Value) { FLckAddr = Value; }
    uint32_t RqID() const { return FRqID; }
    void SetRqID(uint32_t Value);

private:
    uint32_t FLckSize = 0;
    int32_t FLckType = 0;
    uint64_t FLckAddr = 0;
    uint32_t FRqID = 0;
};

// The locks a manager holds, in the order they were taken, with a per-id index so that lookups
// stay O(1) however many record locks a transaction collects.
class TLockCollection : public TCollection {
public:
    TLockCollection();
    ~TLockCollection() override;

    // Appends an item and returns it.
    TLockItem* AddLock(uint32_t RqID, uint64_t LckAddr, int32_t LckType, uint32_t LckSize);
    // The first item of RqID with that type; null when none.
    TLockItem* FindLockInRegion(uint32_t RqID, int32_t LckType) const;
    // The type of the first item of RqID; 0 when none.
    int32_t FindLockType(uint32_t RqID) const;
    // The items of RqID in the order they were taken (empty when none).
    std::vector<TLockItem*> ItemsOf(uint32_t RqID) const;
    TLockItem* LockItems(int Index) const { return static_cast<TLockItem*>(Items(Index)); }
    // "TLockCollection.DebugDumpStatus - start", "Locks present - <n>", one
    // "Lock <i>: Addr <a> Size <s> Type <t>" per item, "TLockCollection.DebugDumpStatus - end".
    void DebugDumpStatus(TStrings* List) const;

private:
    friend class TLockItem;
    void IndexItem(TLockItem* Item);
    void UnindexItem(TLockItem* Item);
    std::unordered_map<uint32_t, std::vector<TLockItem*>> FByID;
};

// ---------------------------------------------------------------------------------------------
// Lock managers

// How the waits for a manager's locks are ordered; every wait still ends under the retry rule.
//   lwrNone     first come when the bytes happen to be free (the plain byte-range locks).
//   lwrPending  for ids that readers share: a writer holds all intent bytes of the id while it
//               waits for its region (a fresh write lock or an upgrade), and every read-lock
//               attempt must hold one intent byte while it takes its read byte, so no new reader
//               gets in while a writer waits; the readers already in finish and leave.
//   lwrTurns    for write-only ids: waiters take turns, in batches. A request that finds nobody
//               waiting is a senior (it holds one of intent bytes 0..31 while it waits) and
//               takes the lock whenever it finds it free. A request that finds anyone waiting
//               is a junior (bytes 32..63) and leaves the lock alone until no senior is left;
//               then it is a senior itself. So every waiter gets its turn before anyone gets a
//               second one, and the connection that just released the lock cannot take it
//               straight back while others wait, whatever their polling intervals.
enum TLockWaitRule { lwrNone, lwrPending, lwrTurns };

// Locks on ids: id N owns RegionSize bytes at BaseAddress + N * RegionSize of the lock file. A
// read lock holds Size bytes of the region at a random place, so that many readers can share an
// id; a write lock holds the whole region, so it excludes every reader and writer.
//
// Retry rule of every waiting operation: up to LockRetryCount attempts (at least one); after each
// failed attempt a beep when BeepOnLockRetry is set and a pause of LockRetryInterval ms (under a
// wait rule the lock is tried again eight times within each pause).
//
// Wait rule (SetWaitRule): the order in which waiting connections get a lock. Intent bytes are
// held only during a call, never between calls, so a connection that dies or gives up frees them.
//
// Per id the states are: none -> read (Size bytes) -> write (after an upgrade: the read item,
// retyped as write, and the write items around it) -> none; or none -> write -> none.
// QueryLockType always answers the strongest lock the id holds.
class TBaseLockMgr : public TObject {
public:
    // FileHandle: the lock file (not owned); a null or closed handle fails the assertion "File
    // handle is not set", a RegionSize <= 0 "Lock region size is 0". Ids whose region would
    // pass LockRangeEnd(BaseAddress, RegionSize) fail "Lock Request address is out of range".
    TBaseLockMgr(platform::File* FileHandle, uint64_t BaseAddress, int32_t RegionSize);
    // Releases every lock (never raises).
    ~TBaseLockMgr() override;
    TBaseLockMgr(const TBaseLockMgr&) = delete;
    TBaseLockMgr& operator=(const TBaseLockMgr&) = delete;

    // A read lock of Size bytes (0 counts as 1) on RqID; true at once when the id holds any
    // lock. Each attempt tries several random places before it pauses. Raises 8449 for an
    // invalid handle, 10249 with the read failure text when every attempt fails.
    bool SetReadLock(uint32_t RqID, uint32_t Size);
    // A write lock on RqID (Size 0 = the whole region); returns 4. Held write lock: 4 at once;
    // held read lock: upgraded. Raises 8450 for an invalid handle, 10249 with the write failure
    // text when it cannot be had.
    uint16_t SetWriteLock(uint32_t RqID, uint32_t Size);
    // As SetWriteLock for an id that holds no lock, each attempt made while holding one byte of
    // the gate (GateSize bytes from GateStart, taken at a random place and given back after the
    // attempt): while another connection holds the whole gate, no such request succeeds.
    uint16_t SetWriteLockThrough(uint32_t RqID, uint64_t GateStart, uint32_t GateSize);
    // One attempt at the whole region of RqID, which holds no lock: true, and held as a write
    // lock, when nobody holds any of it; false otherwise (nothing waits, nothing is raised).
    bool TryWriteLock(uint32_t RqID);
    // Waits under the retry rule until no other connection holds any byte of RqID's region, which
    // this manager does not hold; takes nothing. 10249 with the write failure text when the
    // retries run out.
    void WaitUntilUnheld(uint32_t RqID);
    // True when another connection holds a byte of RqID's region, which this manager does not
    // hold; one look, nothing taken.
    bool HeldByOthers(uint32_t RqID);
    // The ids of this manager's range whose regions other connections hold a byte of, as sorted
    // inclusive ranges [first, last] of ids; a look per lock found, nothing taken. False when it
    // cannot be told.
    bool IdsHeldByOthers(std::vector<std::pair<uint32_t, uint32_t>>& Ids);
    // Turns the id's read lock into a write lock under the retry rule (under lwrPending holding
    // every intent byte of the id, so no new reader gets in meanwhile, unless a writer waiting for
    // the id holds them, which keeps readers out as well); 10249 with the write failure text on
    // failure (the read lock then stays as it was).
    void UpgradeReadLockToWriteLock(uint32_t RqID, uint32_t Size);
    // Every read lock held becomes a write lock, in the order taken (with Which, only those of
    // the ids it answers true for); a failure raises 10249 and keeps the upgrades made so far.
    void UpgradeReadLocks(const std::function<bool(uint32_t RqID)>& Which = nullptr);
    // A write lock made by an upgrade becomes the read lock it was made from again: the items
    // around the read bytes are unlocked and forgotten, the read bytes stay locked throughout.
    // False, and nothing changes, when the id holds no such lock (none, a read lock, or a write
    // lock taken whole, which has no read bytes to fall back on).
    bool DowngradeToReadLock(uint32_t RqID);
    // Unlocks and forgets every item of RqID, last first; always true.
    bool ReleaseLock(uint32_t RqID);
    // Unlocks and forgets every item, last first.
    void ReleaseAllLocks();

    // The type the id holds: 4 write (also after an upgrade), 1 read, 0 none.
    int32_t QueryLockType(uint32_t RqID) const { return FLocks.FindLockType(RqID); }
    // True when the id holds an item of that type.
    bool LockExists(uint32_t RqID, int32_t LckType) const { return FLocks.FindLockInRegion(RqID, LckType) != nullptr; }
    int32_t GetLockCount() const { return FLocks.Count(); }
    // The start of the id's region: BaseAddress + RqID (RegionSize below 2) or
    // BaseAddress + RqID * RegionSize, in 64 bits.
    uint64_t GetCalculatedLockAddr(uint32_t RqID) const;

    bool BeepOnLockRetry() const { return FBeepOnLockRetry; }
    void SetBeepOnLockRetry(bool Value) { FBeepOnLockRetry = Value; }
    int32_t LockRetryCount() const { return FLockRetryCount; }
    void SetLockRetryCount(int32_t Value) { FLockRetryCount = Value; }
    int32_t LockRetryInterval() const { return FLockRetryInterval; }
    void SetLockRetryInterval(int32_t Value) { FLockRetryInterval = Value; }
    void SetReadLockErrMsg(const std::string& Text) { FReadLockErrMsg = Text; }
    void SetWriteLockErrMsg(const std::string& Text) { FWriteLockErrMsg = Text; }
    // Orders the waits by Rule with the intent bytes of id N at IntentBase + N * CLockIntentSize
    // (lwrNone: no intent bytes). Set before the first lock is taken.
    void SetWaitRule(TLockWaitRule Rule, uint64_t IntentBase);
    // A read lock, a write lock or an upgrade that finds the id held by others asks GiveWay(id)
    // after each failed attempt; true ends its wait at once with 10249 (what it waits for waits
    // for it).
    void SetGiveWay(std::function<bool(uint32_t RqID)> GiveWay) { FGiveWay = std::move(GiveWay); }
    TLockWaitRule WaitRule() const { return FWaitRule; }
    // The lock file's release bells (TDBUserMonitor::ReleaseBells; mapped for as long as this
    // manager lives), or nullptr: then a wait looks again only at its retry slices.
    void SetReleaseBells(uint32_t* Bells) { FBells = Bells; }
    // The first of the id's CLockIntentSize intent bytes.
    uint64_t IntentAddress(uint32_t RqID) const { return FIntentBase + uint64_t(RqID) * CLockIntentSize; }

    uint64_t BaseAddress() const { return FBaseAddress; }
    int32_t RegionSize() const { return FRegionSize; }
    const TLockCollection& Locks() const { return FLocks; }

    // "TBaseLockMgr.DebugDumpStatus", "Hnd - <lock file path>", then the collection's dump.
    void DebugDumpStatus(TStrings* List) const;

protected:
    // Removes a byte-range lock; the base answers false.
    virtual bool InternalReleaseFileLock(uint64_t Address, uint32_t Size);
    // Takes a byte-range lock, one attempt; the base answers false.
    virtual bool InternalLockFile(uint64_t Address, uint32_t Size, uint8_t LockType);
    // Locks the rest of the id's region around its read item, one attempt; the base answers false.
    virtual bool InternalUpgradeReadLock(uint32_t RqID, uint32_t Size);
    // The ranges of [Address, Address + Size) that other handles hold locks on, sorted; the base
    // answers false (cannot tell).
    virtual bool InternalRangesHeldByOthers(uint64_t Address, uint64_t Size, std::vector<std::pair<uint64_t, uint64_t>>& Ranges);

    // Runs Attempt under the retry rule for a lock of RqID; true as soon as one attempt succeeds.
    template <class F>
    bool WithRetries(uint32_t RqID, F&& Attempt);
    // The id's region start, checked to lie wholly inside this manager's range.
    uint64_t RegionStart(uint32_t RqID) const;
    bool HandleValid() const { return FFileHandle && FFileHandle->IsOpen(); }
    // ReleaseAllLocks for destructors: never raises, always empties the collection. Each
    // descendant that unlocks calls it in its own destructor, where its overrides still apply.
    void ReleaseAllLocksQuietly() noexcept;

    platform::File* FFileHandle;
    TLockCollection FLocks;

private:
    // The tries per retry interval under a wait rule.
    static constexpr int32_t CWaitSlices = 8;
    // Where a wait under the retry rule stands.
    struct TRetryWait {
        int64_t StartUs;    // steady clock, microseconds
        int64_t Next = 1;   // the scheduled try due next (the first is made at once)
        uint32_t Seen = 0;  // the bell as read before the last try
    };
    TRetryWait BeginRetryWait() const;
    // Before a try: reads the id's bell.
    void BeforeTry(TRetryWait& Wait, uint32_t RqID) const;
    // After a failed try: false when the wait is over (every scheduled try made and every retry
    // interval passed); else pauses until the next scheduled try, or until the id's bell rings,
    // and true.
    bool PauseAfterFailure(TRetryWait& Wait, uint32_t RqID);
    // The id's bell, or nullptr when the manager has none.
    uint32_t* Bell(uint32_t RqID) const;
    // Wakes the waits for the id: a lock or intent bytes of it were given back.
    void Ring(uint32_t RqID) const;
    // A write lock of Size bytes at Start under the retry rule and the wait rule; false when it
    // could not be had, or GaveWay (and the lock not held) when the give-way test ended the wait.
    bool WaitForWriteLock(uint32_t RqID, uint64_t Start, uint32_t Size, bool& GaveWay);
    // One attempt at intent bytes From .. From + Count - 1 of the id: all of them, or with One a
    // single one at a random place (a few places tried); Address := the first byte locked.
    bool LockIntent(uint32_t RqID, uint32_t From, uint32_t Count, bool One, uint64_t& Address);
    // True when another connection holds one of the id's intent bytes From .. From + Count - 1.
    bool IntentHeld(uint32_t RqID, uint32_t From, uint32_t Count);

    class TIntentHold;

    int32_t FRegionSize;
    bool FBeepOnLockRetry = false;
    int32_t FLockRetryCount = 10;
    int32_t FLockRetryInterval = 200;
    uint64_t FBaseAddress;
    uint64_t FRangeEnd;
    std::string FWriteLockErrMsg;
    std::string FReadLockErrMsg;
    TLockWaitRule FWaitRule = lwrNone;
    uint64_t FIntentBase = 0;
    std::function<bool(uint32_t RqID)> FGiveWay;
    uint32_t* FBells = nullptr;
};

template <class F>
bool TBaseLockMgr::WithRetries(uint32_t RqID, F&& Attempt) {
    TRetryWait wait = BeginRetryWait();
    do {
        BeforeTry(wait, RqID);
        if (Attempt()) return true;
    } while (PauseAfterFailure(wait, RqID));
    return false;
}

// The lock manager on the platform's byte-range locks.
class TWinLockMgr : public TBaseLockMgr {
public:
    using TBaseLockMgr::TBaseLockMgr;
    // Releases every lock (never raises).
    ~TWinLockMgr() override;

protected:
    // The handle's unlock; raises 8450 "File handle is invalid" for an invalid handle.
    bool InternalReleaseFileLock(uint64_t Address, uint32_t Size) override;
    // The handle's lock of Size bytes at Address; the lock type does not change how.
    bool InternalLockFile(uint64_t Address, uint32_t Size, uint8_t LockType) override;
    // Locks [region start, read item) and (read item, region end), one attempt; on failure undoes
    // the first part and answers false.
    bool InternalUpgradeReadLock(uint32_t RqID, uint32_t Size) override;
    // The handle's look at the locks of other handles.
    bool InternalRangesHeldByOthers(uint64_t Address, uint64_t Size, std::vector<std::pair<uint64_t, uint64_t>>& Ranges) override;
};

// Test hook: lock requests refused on demand, so that a test can meet every refusal a change can
// meet (another connection holding the lock at just that moment) without racing for it. While an
// object of this class lives, every request of every lock manager of the process that would take
// a lock (a read lock, a write lock or an upgrade not answered by a lock the manager holds) is
// shown to Refuse first; a request it refuses fails at once as a request whose every attempt
// failed: 10249 with the manager's failure text, nothing taken and nothing held changed. One hook
// at a time; create and destroy it only while no lock is being asked for. Nothing in the product
// creates one.
class TLockRefusalHook {
public:
    TLockRefusalHook();
    virtual ~TLockRefusalHook();
    TLockRefusalHook(const TLockRefusalHook&) = delete;
    TLockRefusalHook& operator=(const TLockRefusalHook&) = delete;
    // True to refuse the request of Manager (BaseAddress tells which: CTableLockBase, whose id 0
    // is the header lock, CRecordLockBase or CTransactionLockBase) for RqID; Write for a write
    // lock or an upgrade.
    virtual bool Refuse(const TBaseLockMgr& Manager, uint32_t RqID, bool Write) = 0;
    // The installed hook's answer; false when none is installed.
    static bool Refused(const TBaseLockMgr& Manager, uint32_t RqID, bool Write);
};

// A new lock manager on LockFileHandle with BaseAddress and RegionSize. DatabaseHandle and
// IsTransactionLock are not used.
std::unique_ptr<TBaseLockMgr> GetLockManager(platform::File* DatabaseHandle, platform::File* LockFileHandle,
                                             uint64_t BaseAddress, int32_t RegionSize, bool IsTransactionLock);

}  // namespace ostra
