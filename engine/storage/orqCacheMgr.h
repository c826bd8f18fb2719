// orqCacheMgr: the page cache and the block cache that sit between the paged file (orqFile.h)
// and the disk, and that together hold the engine's transactions.
//
// TCacheMgr, the page cache, holds whole pages of table data: every transfer whose access flags
// have the cache bit (1). Its pages hold plain text; the paged file encrypts and decrypts in its
// page procedures. Outside a transaction it is a read cache with write-through; inside one it
// keeps every written page dirty until commit, in memory up to its dirty budget and beyond it in
// the owner's spill store (see Spilled pages below).
//
// TCacheBlockMgr, the block cache, exists only during a transaction and holds the byte ranges
// of all other writes of that transaction (global header, map pages, table maps, the
// definition record, released pages) as raw file bytes. Its ranges never overlap: a write
// replaces whatever part of older ranges it covers, so the newest bytes always win, and a read
// takes the file's bytes where no range covers them.
//
// Both caches reach the file only through the procedures their owner gives them (SetReadIO,
// SetWriteIO), so that a test can drive them over a plain byte vector.
//
// Page states and the lists that hold them. A page is in exactly one list, by its state:
//   cpEmpty  holds nothing valid; not in the hash; in the empty list (taken first on a miss).
//   cpClean  equals the file (or, inside a transaction, the file as the transaction sees it);
//            in the hash under (UpperAddress, LowerAddress); in the LRU list, least recently
//            used first. Clean pages may be evicted at any time, also inside a transaction,
//            because the file does not change before commit.
//   cpDirty  changed in a transaction, not yet written; in the hash; in the dirty list, least
//            recently used first. Never evicted: when no empty or clean page is left, the cache
//            grows by one page, and the grown size stays until Close. Past the dirty budget the
//            least recently used dirty pages are spilled (below), which bounds that growth.
// So a lookup is one hash probe and a victim is the head of a list: O(1) per page transfer.
//
// Read-ahead. Outside a transaction, a miss on the page that follows the last pages loaded, or
// on a page less than the last run's length past it (a walk that skips cached pages or pages it
// does not need), is a sequential read (a walk over records stored one after the other): it loads
// the pages after it that are not cached along with it, in one transfer of the run read
// procedure, twice as many as the last time up to CMaxReadAhead. Any other miss loads its page
// alone. A page read ahead is
// read as a page of the table that missed; if it belongs to another, that table finds it under
// the wrong owner and reads it again; the same table reading it under other access flags (an
// encryption the guess did not match) reads it again too.
//
// Kept pages. A reader may ask for a page to be kept (ReadCacheByRef with Keep): the B+-tree
// pages of the indexes, which every key search passes through, while a record page serves one
// record. Clean kept pages have an LRU list of their own, and a victim comes from the other clean
// pages as long as those hold more than an eighth of the cache (CKeptShare), so that key searches
// over an index that fits the cache read only the record page from the file, whatever order the
// records are read in. A kept page not used while the cache loaded the last CKeptTurns x Count()
// pages is a victim first: an index no longer searched does not hold the cache once other pages
// come in. The age counts loads, not accesses: key searches over an index larger than the cache
// use each of its pages once per sweep over it, many accesses apart, yet the index is in use as
// long as its pages come back before the cache has turned over a few times. When the index pages
// in use outgrow the cache, a kept page loaded in the place of a kept page in use comes in as the
// next victim (one in CKeptEntry as the most recently used), and moves up only when it is used
// again: searches sweeping over an index larger than the cache, which a least-recently-used list
// would miss every time, find the pages that stay, and a new set of index pages in use still comes
// in, one page in CKeptEntry loads.
//
// Working size. The cache holds at most PageCount() pages of data (its capacity, a bound in
// memory that its owner sets: beyond it only dirty pages that cannot go elsewhere), but it takes
// page buffers from the system only as it shows
// that it needs them, since the first touch of new memory costs more than reading a page the
// system holds: it starts with a working size of CStartPages (at most the capacity) and, once it
// holds that many pages, reuses the least recently used clean page instead of taking a new buffer.
// Every clean page it lets go for that reason is remembered as a ghost (its key and the number of
// the eviction). A later miss on it tells how long an LRU list would have had to be to keep it:
// about the pages held now plus the pages let go after it. A length from the present working
// size up to the capacity marks a miss a larger cache would have served; the working size grows
// by a sixteenth (at least one page, up to the capacity) when such misses are at least a
// CGhostShare-th of the loads since it last grew (counted over about the capacity's loads, and
// at least two of them). So memory is added only where it turns a good share of the misses into
// hits: a walk that reads each page once never misses a ghost and keeps to the working size; key
// searches whose index a larger cache would hold grow it to the capacity after a few dozen such
// misses; random reads over far more pages than the capacity (a large table's records, the
// leaves of an index many times its size) would mostly miss at any size, and the cache stays at
// the size that the pages read again (the index's upper levels) showed to be worth it. A batch
// of pages about to be used together
// (LoadPages) widens the working size to hold the batch. Buffers come in populated chunks of
// CChunkPages, up to CChunkPagesMost as the cache grows (taken from the system in one call,
// cheaper than a fault per page): the cache takes a chunk only when it needs a new page, and
// every page of it is soon used. The chunks lie in a few reserved regions
// (platform::TPageRegions), so Close gives them all back in a few calls to the system rather
// than one a chunk. A chunk comes first from the pages this thread's arena chunks gave back
// (platform::TMemoryChunk: a finished filter's, a sort's): on the virtual machines the engine
// runs on a new page costs tens of microseconds at its first write, one used before a clearing,
// and a cache that grows after such work holds what the work left resident instead of adding
// to it. Once the cache holds a large page's worth of buffers (platform::CLargePageBytes) and
// has room for another within its capacity, it takes the next ones as one large page
// (platform::AllocateLargePages): key searches over a file of a few MiB touch every buffer, and
// on those machines the first write to each small page costs 20-50 us, to a large page about as
// much as to one small one, so a cache of 6 MiB grows for a few milliseconds instead of 30-60.
// Where the system gives no large page the buffers come as small pages, as before.
//
// Held pages. A reader that will use the same pages again and again (ranges over a table whose
// record pages outgrow half the cache, each range reading a good part of them) asks the cache to
// hold them (HoldPages): the working size grows to that many pages at once, up to the capacity,
// so that the pages are read from the file once rather than once per use without waiting for the
// ghosts to show it. Such a reader's pages may come from a read of its own past the cache
// (AdoptPage), which reads only the pages it wants rather than what lies between them.
//
// Reads past the cache. A reader that wants a few bytes of a page (one record found by a key
// search), or a whole page for one look (the leaf a key search lands on, of which the search copies
// what it keeps, where a load would make it the next victim: ReadsKeptPastCache), may take them
// straight from the file when loading the page would cost the cache a page it holds: the cache is
// at its working size, the page is not cached and does not continue a sequential load. Such a read
// counts toward the working size's growth as a load of the page and its letting go at once. Random
// reads over records spread across a file many times the cache's size come back to the same page
// seldom; a loaded page would evict an index page the next search needs, and the whole-page copy
// costs more than the record. The pages so read are remembered (CPastSlots slots by hash): a second
// read of one of them soon after loads the page, so a reader that keeps coming back to a page (a
// walk record by record, neighbours on a page) gets it cached after one read past the cache. The
// cache decides; the owner reads (orqFile.h), and only pages whose bytes the file holds as they are
// read (no encryption).
//
// Parked pages. When the last user of a table lets it go (ParkOwnedPages), its clean pages stay
// cached, so that the table opened again finds them (its owner decides whether they are still
// the file's: orqTableHeader.h), but they leave the LRU and kept lists for a list of their own
// whose head is the first victim of all: the pages of tables in use never make room for them.
// They lose their kept mark; a parked page used again returns to the clean list.
//
// Spilled pages. With a dirty budget and spill procedures set (SetDirtyBudget, SetSpillIO), a
// page made dirty while more than the budget's pages are dirty in memory sends the least recently
// used dirty pages (never the page being used) to the spill store, each at a slot of its own, and
// they leave memory. They go a batch at a time (a quarter of the budget, at most CSpillBatch),
// ordered by address and given consecutive slots where they have none yet, so that a batch is one
// write and the commit reads adjacent pages back with one read: a spilled page is dirty still, but held only in the store, in no list and not
// in the hash, under its key in the spilled index with its slot, owner and access flags. A
// transfer that needs a spilled page reads it back from its slot and it is a dirty page in memory
// again (keeping its slot, which a later spill writes over), so every read and write of the
// transaction sees its latest bytes. Commit writes spilled pages among the dirty ones, in address
// order and in the same runs of adjacent pages; Rollback forgets them. The file never receives a
// dirty page before Commit, so another connection never sees one. A spill that fails leaves its
// page dirty in memory and stops spilling until the transaction ends: memory grows as without a
// budget, nothing is lost, and the transfer that triggered it succeeds. A page read back that
// fails raises as a failed file read would, and the page stays spilled.
// The budget may start lower than its bound (SetDirtyBudget's Start) and grow by a page each time
// a spilled page is read back, until the bound: a transaction whose pages, once spilled, are not
// wanted again (a DELETE of a key range, an UPDATE) keeps to the lower budget, while one that
// keeps coming back to pages all over (inserts in random key order) soon has the whole bound,
// which saves it the spill's writes and reads. Each transaction starts again from the start.
// Invariants: a key is never both spilled and hashed; no page is spilled outside a transaction;
// DirtyCount counts dirty pages in memory and spilled ones alike.
//
// Transaction states of both caches: no transaction (nothing dirty) -> StartTransaction ->
// active -> Commit (dirty items written, clean) or Rollback (dirty items dropped) -> none.
// A failed write during Commit leaves the items not yet written dirty and the transaction on.
//
// One thread at a time per cache; the caches know nothing of other processes.
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/storage/orqPageEdit.h"
#include "host/Object.h"
#include "platform/Memory.h"

namespace ostra {

class TStrings;

// The state of a cached page or block.
enum TCachePageState : uint8_t { cpEmpty, cpClean, cpDirty };
// Names of the states in debug dumps.
inline constexpr const char* CCachePageStateNames[] = {"Empty", "Clean", "Dirty"};

// Page procedures: transfer exactly PageSize bytes at (HighPosition, Position). Failures raise.
using TPageReadProc =
    std::function<void(uint8_t* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position, uint32_t HighPosition)>;
using TPageWriteProc = std::function<void(const uint8_t* Buffer, uint32_t TableID, uint32_t AccessFlags,
                                          uint32_t Position, uint32_t HighPosition)>;
// Writes Count pages, adjacent in address order (the first at the lowest address), with one
// transfer. Failures raise.
class TCachePage;
using TPageRunWriteProc = std::function<void(TCachePage* const* Pages, int Count)>;
// Reads Count pages, adjacent in address order (the first at the lowest address), with one
// transfer, each as plain text for TableID and AccessFlags; returns how many of them, from the
// first on, the file holds whole (at least 1: a first page it cannot read raises as the page read
// procedure does).
using TPageRunReadProc =
    std::function<int(TCachePage* const* Pages, int Count, uint32_t TableID, uint32_t AccessFlags)>;
// Spill procedures: transfer the plain text of Count dirty pages (PageSize bytes each, as the cache
// holds them for their TableID and AccessFlags) to or from Count consecutive slots of the spill
// store, the first at FirstSlot, in one go where the store allows. Failures raise; a failed
// transfer counts as not done at all (a read's buffers are then left undefined).
struct TSpillTransfer {
    uint8_t* Buffer;
    uint32_t TableID;
    uint32_t AccessFlags;
};
using TSpillWriteProc = std::function<void(const TSpillTransfer* Pages, int Count, uint32_t FirstSlot)>;
using TSpillReadProc = std::function<void(const TSpillTransfer* Pages, int Count, uint32_t FirstSlot)>;
// Re-encodes a page's plain text that was read under one table id and access flags as the plain
// text the same stored bytes give under another: decode(New, encode(Old, Buffer)), in place.
using TPageRecodeProc = std::function<void(uint8_t* Buffer, uint32_t OldTableID, uint32_t OldAccessFlags,
                                           uint32_t NewTableID, uint32_t NewAccessFlags)>;
// Block procedures: transfer Size bytes at (HighPosition, Position). Failures raise.
using TBlockReadProc = std::function<void(uint8_t* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position,
                                          uint32_t HighPosition, uint32_t Size)>;
using TBlockWriteProc = std::function<void(const uint8_t* Buffer, uint32_t TableID, uint32_t AccessFlags,
                                           uint32_t Position, uint32_t HighPosition, uint32_t Size)>;

// One page of the page cache: a buffer of PageSize bytes and where it came from.
class TCachePage {
public:
    explicit TCachePage(int32_t Index) : FIndex(Index) {}

    // Allocates the zero-filled buffer. PageSize 0: 8581 "Page size = 0".
    void Open();
    // Opens the page on Slice, PageSize zero bytes that the caller owns and keeps while the page
    // is open.
    void OpenOn(uint8_t* Slice);
    // Frees the buffer (or lets go of the slice).
    void Close();
    bool IsOpen() const { return FData != nullptr; }
    // Open page: 8581 "Cannot set page size on opened cache page".
    void SetPageSize(uint32_t Value);
    // The buffer; a page that is not open: 8581 "Object not initialized".
    uint8_t* Buffer();

    int32_t Index() const { return FIndex; }            // position in the cache's collection
    uint32_t LowerAddress() const { return FLowerAddress; }  // file address of the page
    uint32_t UpperAddress() const { return FUpperAddress; }  // high word of the key; 0 in this engine
    uint32_t PageOwner() const { return FPageOwner; }      // table id of the last transfer
    uint32_t PageSize() const { return FPageSize; }
    uint32_t LRUFlag() const { return FLRUFlag; }          // the cache's use counter at the last access
    TCachePageState State() const { return FState; }
    uint32_t AccessFlags() const { return FAccessFlags; }  // of the last transfer; used at commit
    // Names the page's content: a new value, never given before in this process, whenever the
    // content may have changed (loaded, written, recoded); 0 while the page holds nothing.
    uint64_t Stamp() const { return FStamp; }

private:
    friend class TCacheMgr;
    struct TFree {
        void operator()(uint8_t* P) const { std::free(P); }
    };
    std::unique_ptr<uint8_t[], TFree> FOwned;  // the buffer, when the page allocated it
    uint8_t* FData = nullptr;                   // the buffer: FOwned, or a slice of the cache's
    int32_t FIndex;
    uint32_t FLowerAddress = 0;
    uint32_t FUpperAddress = 0;
    uint32_t FPageOwner = 0;
    uint32_t FPageSize = 0;
    uint32_t FLRUFlag = 0;
    uint32_t FLoadFlag = 0;  // the cache's load counter at the last access
    TCachePageState FState = cpEmpty;
    uint32_t FAccessFlags = 0;
    bool FHashed = false;
    bool FKept = false;  // a kept page (in the kept list while clean)
    bool FParked = false; // a clean page of a table nobody uses (in the parked list)
    bool FAhead = false; // read ahead and not used since: its access flags were a guess
    uint64_t FStamp = 0;
    int64_t FSpillSlot = -1;      // the spill store's slot given to this dirty page, or -1
    TCachePage* FPrev = nullptr;  // links in the list of the page's state
    TCachePage* FNext = nullptr;
};

// A lookup from a page key (HighPosition << 32 | page address) to a value: one flat array probed
// linearly (no allocation per entry, one cache line per lookup), kept at most half full; a
// removal shifts the entries behind it back, so no tombstones build up. TValue{} marks a free
// slot: a value stored must convert to true (a page pointer, a spilled page with its slot).
template <class TValue>
class TPageKeyTable {
public:
    // The value under Key, or TValue{}.
    TValue Find(uint64_t Key) const {
        if (FSlots.empty()) return TValue{};
        for (std::size_t i = Home(Key);; i = (i + 1) & FMask) {
            const TSlot& slot = FSlots[i];
            if (!slot.Value) return TValue{};
            if (slot.Key == Key) return slot.Value;
        }
    }
    bool Contains(uint64_t Key) const { return FCount != 0 && static_cast<bool>(Find(Key)); }
    // Value under Key (replacing what was there).
    void Put(uint64_t Key, TValue Value) {
        if ((FCount + 1) * 2 > FSlots.size()) Rehash(std::max<std::size_t>(FSlots.size() * 2, 16));
        for (std::size_t i = Home(Key);; i = (i + 1) & FMask) {
            TSlot& slot = FSlots[i];
            if (!slot.Value) {
                slot = {Key, Value};
                ++FCount;
                return;
            }
            if (slot.Key == Key) {
                slot.Value = Value;
                return;
            }
        }
    }
    // Nothing under Key any more.
    void Erase(uint64_t Key) {
        if (FCount == 0) return;
        std::size_t i = Home(Key);
        for (;; i = (i + 1) & FMask) {
            if (!FSlots[i].Value) return;
            if (FSlots[i].Key == Key) break;
        }
        // Shift back every entry of the run after i whose home does not lie between the hole and it.
        for (std::size_t j = (i + 1) & FMask;; j = (j + 1) & FMask) {
            if (!FSlots[j].Value) break;
            const std::size_t home = Home(FSlots[j].Key);
            const bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
            if (movable) {
                FSlots[i] = FSlots[j];
                i = j;
            }
        }
        FSlots[i] = TSlot{};
        --FCount;
    }
    // Nothing stored; the array is kept.
    void Clear() {
        if (FCount != 0) std::fill(FSlots.begin(), FSlots.end(), TSlot{});
        FCount = 0;
    }
    // Room for Count entries without growing.
    void Reserve(std::size_t Count) {
        const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(Count * 2, 16));
        if (capacity > FSlots.size()) Rehash(capacity);
    }
    std::size_t Count() const { return FCount; }
    bool Empty() const { return FCount == 0; }
    // Visit(Key, Value) for every entry, in no particular order; Visit must not change the table.
    template <class F>
    void ForEach(F&& Visit) const {
        if (FCount == 0) return;
        for (const TSlot& slot : FSlots)
            if (slot.Value) Visit(slot.Key, slot.Value);
    }

private:
    // Packed to 4 bytes, so that a 12-byte value takes 20 bytes a slot rather than 24.
#pragma pack(push, 4)
    struct TSlot {
        uint64_t Key = 0;
        TValue Value{};
    };
#pragma pack(pop)
    std::size_t Home(uint64_t Key) const { return std::size_t((Key * 0x9E3779B97F4A7C15u) >> FShift); }
    void Rehash(std::size_t Capacity) {
        std::vector<TSlot> old;
        old.swap(FSlots);
        FSlots.assign(Capacity, TSlot{});
        FMask = Capacity - 1;
        FShift = unsigned(64 - std::countr_zero(Capacity));
        FCount = 0;
        for (const TSlot& slot : old)
            if (slot.Value) Put(slot.Key, slot.Value);
    }

    std::vector<TSlot> FSlots;  // a power of two in size, or empty
    std::size_t FMask = 0;
    unsigned FShift = 64;
    std::size_t FCount = 0;
};

// The page cache's lookup from a page key to its cached page.
using TCachePageTable = TPageKeyTable<TCachePage*>;

// Where the dirty pages held only in a spill store lie: by page key (HighPosition << 32 | page
// address), the slot and the page's owner and access flags. Keys of HighPosition 0 (every page
// of this engine) are found through an array by page number, 4 bytes a page of the file up to
// the highest spilled one, and the owner and flags through an array by slot of 2 bytes, the
// number of that pair among the few distinct pairs (a table and its flags): a transaction that
// spills a large table's index pages holds a few bytes a page where a hash of the keys held some
// 40 (60 while it grew), 5 to 8 MB for 90,000 spilled pages. Other keys, and pages whose pair
// would be the 65,536th distinct one, go to a hash.
class TSpilledPages {
public:
    struct TEntry {
        int32_t Slot = -1;  // -1: none; a spill store has < 2^31 slots
        uint32_t Owner = 0;
        uint32_t AccessFlags = 0;
        explicit operator bool() const { return Slot >= 0; }
    };
    // Empty, for pages of 2^PageShift bytes; the arrays' memory goes.
    void Reset(unsigned PageShift);
    // The entry under Key, or TEntry{}.
    TEntry Find(uint64_t Key) const;
    bool Contains(uint64_t Key) const { return static_cast<bool>(Find(Key)); }
    // Entry (Slot >= 0) under Key, a page start, replacing what was there.
    void Put(uint64_t Key, TEntry Entry);
    // Nothing under Key any more.
    void Erase(uint64_t Key);
    std::size_t Count() const { return FCount; }
    bool Empty() const { return FCount == 0; }
    // The keys, in ascending order.
    std::vector<uint64_t> Keys() const;

private:
    unsigned FShift = 12;
    std::vector<uint32_t> FSlotOf;  // by page number: slot + 1, 0 when not spilled
    std::vector<uint16_t> FKindOf;  // by slot: the number of its owner and access flags in FKinds
    std::vector<std::pair<uint32_t, uint32_t>> FKinds;  // the distinct owners and access flags
    TPageKeyTable<TEntry> FOthers;  // keys of HighPosition other than 0, and those of a kind past FKinds
    std::unordered_map<uint64_t, uint16_t> FKindNumbers;  // owner << 32 | flags -> its number in FKinds
    std::size_t FCount = 0;
};

// The page cache: pages keyed by (HighPosition, page address), O(1) lookup and LRU eviction.
//
// Invariants: a page is hashed exactly when its state is cpClean or cpDirty, under its own
// addresses; each page is in the list of its state; outside a transaction no page is dirty.
// A pointer handed out by ReadCacheByRef stays valid until the next call of this cache.
class TCacheMgr : public TObject {
public:
    TCacheMgr() = default;
    ~TCacheMgr() override;
    TCacheMgr(const TCacheMgr&) = delete;
    TCacheMgr& operator=(const TCacheMgr&) = delete;

    // The page procedures; read and write must be set before Open.
    void SetReadIO(TPageReadProc Proc) { FReadIO = std::move(Proc); }
    void SetWriteIO(TPageWriteProc Proc) { FWriteIO = std::move(Proc); }
    // Optional: how Commit writes a run of adjacent dirty pages at once (at most CMaxWriteRun
    // pages). Unset, every page goes through the write procedure on its own.
    void SetWriteRunIO(TPageRunWriteProc Proc) { FWriteRunIO = std::move(Proc); }
    static constexpr int CMaxWriteRun = 64;
    // Optional: how sequential misses read ahead (see the file comment). Unset, every page is
    // loaded on its own.
    void SetReadRunIO(TPageRunReadProc Proc) { FReadRunIO = std::move(Proc); }
    static constexpr int CMaxReadAhead = 16;
    // Pages not asked for that LoadPages reads through between two pages asked for.
    static constexpr int CMaxGapPages = 4;
    // Optional: how a dirty page is re-read under another table id. Unset, its plain text stays.
    void SetRecodeIO(TPageRecodeProc Proc) { FRecodeIO = std::move(Proc); }

    // Optional: where dirty pages past the dirty budget go (see Spilled pages in the file comment).
    void SetSpillIO(TSpillWriteProc Write, TSpillReadProc Read) {
        FSpillWriteIO = std::move(Write);
        FSpillReadIO = std::move(Read);
    }
    // The dirty pages a transaction keeps in memory before it spills; 0 (the default): no limit.
    // A budget below CMinDirtyBudget counts as that minimum. Start (0: Pages; at most Pages) is
    // the budget each transaction begins with: every page read back from the spill store grows
    // it by a page, up to Pages (see Spilled pages in the file comment).
    void SetDirtyBudget(int32_t Pages, int32_t Start = 0);
    // The budget the transaction works with now.
    int32_t DirtyBudget() const { return FDirtyBudget; }
    static constexpr int32_t CMinDirtyBudget = 16;
    static constexpr int32_t CSpillBatch = 32;
    // Dirty pages held only in the spill store.
    int32_t SpilledCount() const { return int32_t(FSpilled.Count()); }
    // True when the page at that address is dirty, in memory or spilled.
    bool IsDirty(uint32_t Position, uint32_t HighPosition) const;
    // The stamp of the page in memory that holds Position (HighPosition 0), or 0 when none.
    uint64_t StampOf(uint32_t Position) const {
        const TCachePage* page = LookUp(Position & FPageMask, 0);
        return page ? page->FStamp : 0;
    }
    // FindPage, reading a spilled page back first: the index of the cached page, or -1.
    int32_t FindPageLoaded(uint32_t Position, uint32_t HighPosition);

    // A cache of PageCount pages of PageSize bytes (a power of two), holding none yet: they are
    // added as they are needed (see Working size). No read procedure: 10065 "ReadIO"; no write
    // procedure: 10065 "WriteIO"; page size 0: 8581 "Page size = 0".
    void Open(int32_t PageCount, int32_t PageSize);
    // Frees every page, written or not, and the memory of TakeLasting; no transaction afterwards.
    void Close();
    bool IsOpen() const { return FOpen; }
    // Bytes of zeroed memory, each page present as it is first touched, that stays until Close
    // and goes back with the page buffers, in the same calls to the system (the paged file's
    // buffers for runs of pages).
    uint8_t* TakeLasting(std::size_t Bytes) { return FSlabs.Take(Bytes, false); }

    // Copies Size bytes of [Position, Position + Size) from the cached pages (loading missing
    // ones through the read procedure) to Buffer; returns Size (0 for a Size below 1). When
    // Stamp is given: the stamp of the page read when the range lies in one page, else 0.
    int32_t ReadCache(void* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position,
                      uint32_t HighPosition, int32_t Size, uint64_t* Stamp = nullptr);
    // Copies Size bytes from Buffer into the pages covering the range (a partial page not cached
    // is loaded first). No transaction: each page is written at once; transaction: dirty. When
    // Stamp is given: the new stamp of the page written when the range lies in one page, else 0.
    int32_t WriteCache(const void* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position,
                       uint32_t HighPosition, int32_t Size, uint64_t* Stamp = nullptr);
    // WriteCache of a range whose bytes Content describes, made straight in the page buffers: no
    // page is loaded for a piece Content covers whole, and no buffer of the range is built. As
    // for WriteCache's Buffer, Content's head must not lie in this cache's page buffers.
    int32_t WriteRunCache(const TRunContent& Content, uint32_t TableID, uint32_t AccessFlags, uint32_t Position,
                          uint32_t HighPosition, int32_t Size, uint64_t* Stamp = nullptr);
    // WriteCache's common case in a transaction, in one step: Size bytes within one page that is
    // cached and dirty already, for TableID under the same AccessFlags, copied in (the page gets a
    // new stamp, given in Stamp when asked, and counts as used). No dirty page is added, so
    // nothing spills. False, with nothing done, for any other write (WriteCache takes it).
    bool WriteDirtyPiece(const void* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position, int32_t Size,
                         uint64_t* Stamp);
    // The pages of Edits (Count distinct page starts, HighPosition 0), each cached and dirty
    // already for TableID under the same AccessFlags with the content its ExpectStamp names,
    // changed where they lie (TPageEdit::Apply), in the order given: each gets a
    // new stamp (in its Stamp) and counts as used, as after WriteDirtyPiece. No page is loaded,
    // added or moved, so a pointer to a page handed out before stays valid. All or none: false,
    // with nothing done, when any page is not such a page (an ExpectStamp 0 too), or Count is 0
    // or above CMaxPageEdits.
    bool EditDirtyPages(uint32_t TableID, uint32_t AccessFlags, TPageEdit* Edits, std::size_t Count);
    // Loads the pages at Bases (Count page addresses in ascending order, HighPosition 0) that are
    // not cached, for TableID and AccessFlags: each span of them within CMaxReadAhead pages
    // whose gaps (pages not asked for) are at most CMaxGapPages long in one transfer of the run
    // read procedure, the gaps read too (as guesses, like read-ahead pages) unless one is cached,
    // which ends the transfer there; so that a reader about to take records from many pages
    // reads them as a walk in storage order would. With the run procedure set only (else
    // nothing: the pages load one by one as they are used); in a transaction the pages it
    // changed are cached or spilled, so never loaded here. A page
    // loaded here is the most recently used; the pages already cached are not touched. Returns
    // the pages of Bases loaded.
    int LoadPages(uint32_t TableID, uint32_t AccessFlags, const uint32_t* Bases, int Count);
    // True when the page at Base (HighPosition 0) is cached or spilled: a reader past the cache
    // must take it from here, since it may hold this connection's changes.
    bool Holds(uint32_t Base) const { return LookUp(Base, 0) || FSpilled.Contains(KeyOf(Base, 0)); }
    // A reader about to use the same Pages pages again and again (see Held pages in the file
    // comment) lets the cache hold them: the working size grows to Pages at once, up to the
    // capacity. The grown size stays until Close.
    void HoldPages(int32_t Pages);
    // The page at Base (HighPosition 0), neither cached nor spilled, whose plain text for TableID
    // and AccessFlags the caller read from the file as the read procedures would, is cached from
    // Plain: a clean page, the most recently used, as if loaded.
    void AdoptPage(uint32_t TableID, uint32_t AccessFlags, uint32_t Base, const uint8_t* Plain);
    // Buffer := the address of byte Position in its cached page; the range must lie within one
    // page (assertion "ReadCacheByRef failed"). Returns Size. When Stamp is given: the page's.
    // Keep: the page is a kept page from now on (see the file comment) until it leaves the cache.
    int32_t ReadCacheByRef(uint32_t TableID, uint32_t AccessFlags, uint32_t Position, uint32_t HighPosition,
                           int32_t Size, uint8_t*& Buffer, uint64_t* Stamp = nullptr, bool Keep = false);
    // The page cached at Base when ReadCacheByRef would take it as it is (the table's own, not
    // read ahead on a guess, already kept when Keep): used now, as any read uses it, its stamp in
    // Stamp. nullptr, with nothing done, for any other page.
    uint8_t* HitPage(uint32_t TableID, uint32_t Base, uint32_t HighPosition, uint64_t& Stamp, bool Keep);
    // The page at Position, cached for TableID and changed in place, counts as written. Size must
    // be PageSize ("WriteCacheByRef - error in write size"); the page must be cached and valid
    // ("WriteCacheByRef - page not found"). Buffer is not read. Returns Size.
    int32_t WriteCacheByRef(const void* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position,
                            uint32_t HighPosition, int32_t Size);

    void StartTransaction() {
        DropSpilled();
        FTransactionActive = true;
    }
    // Writes every dirty page (in address order; runs of adjacent pages through the run
    // procedure when set) and makes it clean. No transaction: 10257.
    void Commit();
    // Every dirty page becomes empty and every spilled page is forgotten; clean pages stay.
    // No transaction: 10257.
    void Rollback();
    bool TransactionActive() const { return FTransactionActive; }

    // Every clean page owned by TableID becomes empty (read again on next use). Dirty pages
    // keep this transaction's changes.
    void ClearOwnedPages(uint32_t TableID);
    // Every clean page owned by TableID is parked (see the file comment): cached still, but the
    // first to make room, in the order parked. Dirty pages stay as they are.
    void ParkOwnedPages(uint32_t TableID);
    // Forgets the page at that address, whatever its state (spilled too): empty, owner 0,
    // addresses 0.
    void RemovePage(uint32_t Position, uint32_t HighPosition);
    // Every clean page becomes empty; dirty pages keep this transaction's changes.
    void ClearCache();

    // The page's content was changed in place outside the transfers above: it gets a new stamp.
    void PageChanged(TCachePage& Page) { Restamp(&Page); }

    // The index of the cached page with that address, or -1. A hash entry whose page has other
    // addresses fails the assertion "Cache hash incorrect %d %d".
    int32_t FindPage(uint32_t Position, uint32_t HighPosition);
    // A page to load into, out of the hash: an empty page, else a parked one, else a new page
    // while the cache holds fewer than its working size, else the least recently used clean page
    // (its ghost remembered), else a new page. ForKept: the page will be a kept page (one that
    // takes the place of a kept page in use comes in as the next victim: see Kept pages).
    TCachePage* GetNextEmptyPage(bool ForKept = false);
    // Appends a new empty page to the collection: on Slice (PageSize zero bytes of the cache's
    // own) when given, else on the next slice of the last chunk, or of a new one (pages added
    // one after the other lie one after the other in memory).
    TCachePage* AddPage(uint8_t* Slice = nullptr);
    uint32_t GetBaseAddress(uint32_t Address) const { return Address & FPageMask; }
    // True when the page holding Address is cached.
    bool IsBaseAddrInCache(uint32_t Address);
    // The capacity (or the pages held, when dirty ones grew the cache beyond it) x PageSize.
    int64_t TotalCacheSize() const { return int64_t(std::max<std::size_t>(FPages.size(), std::size_t(std::max(FPageCount, 0)))) * FPageSize; }
    // A read of part of the page at Base (HighPosition 0) that asks whether to take its bytes
    // from the file past the cache (see Reads past the cache in the file comment): true when the
    // page is neither cached nor spilled, the cache holds its working size, the page does not continue
    // the last sequential load and no read of it went past the cache a short while ago. False
    // otherwise; the caller then reads through the cache, which loads the page.
    bool ReadsPastCache(uint32_t Base);
    // ReadsPastCache for a whole page to keep (the leaf a key search lands on), asked only where
    // a load would bring it in as the next victim: kept pages in use make room for it (see Kept
    // pages), and it is not the one in CKeptEntry that comes in as the most recently used. Such a
    // read ages the kept pages as the load would.
    bool ReadsKeptPastCache(uint32_t Base);
    // The capacity := Count: removes pages that are not dirty from the end down to index Count;
    // the working size stays within it. Pages are added as they are needed.
    void ResetPageCount(int32_t Count);
    // Writes the counters and one line per page to the log.
    void DumpState();

    void SetHits(int32_t Value) { FHits = Value; }
    void SetMisses(int32_t Value) { FMisses = Value; }
    // Receives trace lines when set; not owned.
    void SetLog(TStrings* Log) { FLog = Log; }

    int32_t Hits() const { return FHits; }
    int32_t Misses() const { return FMisses; }
    int32_t PageCount() const { return FPageCount; }  // the capacity: the size asked for at Open
    // The pages the cache has buffers for (up to the working size; beyond it only dirty ones).
    int32_t Count() const { return int32_t(FPages.size()); }
    // The pages held before clean ones are reused (see Working size in the file comment).
    int32_t WorkingSize() const { return FWorkingSize; }
    static constexpr int32_t CStartPages = 64;
    // The working size grows while at least one load in this many would have been a hit.
    static constexpr int32_t CGhostShare = 8;
    static constexpr int32_t CChunkPages = 16;
    static constexpr int32_t CChunkPagesMost = 64;
    int32_t PageSize() const { return FPageSize; }
    // Dirty pages, in memory and spilled.
    int32_t DirtyCount() const { return FDirty.Count + int32_t(FSpilled.Count()); }
    // Dirty pages in memory.
    int32_t DirtyInMemory() const { return FDirty.Count; }
    // Pages that hold data (clean, kept, parked or dirty).
    int32_t CachedCount() const { return FClean.Count + FKept.Count + FParked.Count + FDirty.Count; }
    // Clean pages parked (see the file comment).
    int32_t ParkedCount() const { return FParked.Count; }
    // Clean pages kept (see the file comment).
    int32_t KeptCount() const { return FKept.Count; }
    // The other clean pages are victims before kept ones while they hold more than
    // Count() / CKeptShare pages; a kept page unused while the cache loaded CKeptTurns x Count()
    // pages is no longer protected.
    static constexpr int32_t CKeptShare = 8;
    // Of the kept pages loaded while kept pages in use make room, one in CKeptEntry comes in as the
    // most recently used; the others come in as the next victim (see Kept pages in the header).
    static constexpr uint32_t CKeptEntry = 32;
    static constexpr uint32_t CKeptTurns = 8;
    TCachePage& Items(int32_t Index) { return *FPages.at(std::size_t(Index)); }
    // The dirty pages in memory in address order: what Commit will write with the spilled ones.
    std::vector<TCachePage*> DirtyPages() const;
    // The keys (HighPosition << 32 | address) of the spilled pages, in address order.
    std::vector<uint64_t> SpilledPages() const;
    // Every dirty page, in memory or spilled, in address order as the cache holds them when it is
    // made (what Commit writes): Key and Page (nullptr for a spilled page) of the next one until
    // More is false; Take passes to the one after.
    class TDirtyWalk {
    public:
        explicit TDirtyWalk(const TCacheMgr& Cache) : FPages(Cache.DirtyPages()), FSpilled(Cache.SpilledPages()) {}
        bool More() const { return FNextPage < FPages.size() || FNextSpilled < FSpilled.size(); }
        uint64_t Key() const {
            return SpilledNext() ? FSpilled[FNextSpilled]
                                 : KeyOf(FPages[FNextPage]->LowerAddress(), FPages[FNextPage]->UpperAddress());
        }
        TCachePage* Page() const { return SpilledNext() ? nullptr : FPages[FNextPage]; }
        void Take() { SpilledNext() ? ++FNextSpilled : ++FNextPage; }

    private:
        bool SpilledNext() const {
            return FNextSpilled < FSpilled.size() &&
                   (FNextPage == FPages.size() ||
                    FSpilled[FNextSpilled] < KeyOf(FPages[FNextPage]->LowerAddress(), FPages[FNextPage]->UpperAddress()));
        }
        std::vector<TCachePage*> FPages;
        std::vector<uint64_t> FSpilled;
        std::size_t FNextPage = 0, FNextSpilled = 0;
    };

private:
    struct TPageList {
        TCachePage* Head = nullptr;
        TCachePage* Tail = nullptr;
        int32_t Count = 0;
    };

    static uint64_t KeyOf(uint32_t Position, uint32_t HighPosition) {
        return (uint64_t(HighPosition) << 32) | Position;
    }
    // The list a page of its state belongs in (clean pages: parked, kept or neither).
    TPageList& ListOf(const TCachePage* Page);
    void Unlink(TCachePage* Page);
    void LinkTail(TCachePage* Page);
    // Links Page at the head of its list: the next victim of that list.
    void LinkHead(TCachePage* Page);
    // Moves the page into the list of State (as most recently used when clean).
    void SetPageState(TCachePage* Page, TCachePageState State);
    // Hashes the page under its addresses.
    void HashPage(TCachePage* Page, uint32_t Position, uint32_t HighPosition);
    // Takes the page out of the hash, empty, owner and addresses 0.
    void ForgetPage(TCachePage* Page);
    // Records an access: LRUFlag := use counter, counter + 1, most recently used.
    void Touch(TCachePage* Page);
    // A clean page that held Key is let go to make room while the working size is below the
    // capacity: its ghost is remembered.
    void RememberGhost(uint64_t Key);
    // Forgets Key's ghost; returns the pages let go after it, or -1 when it has none.
    int64_t TakeGhost(uint64_t Key);
    // The page under Key is loaded to be used: counts the load, and a miss on a ghost a larger
    // cache would have kept toward the working size's growth.
    void NoteLoad(uint64_t Key);
    // The page's content is new: a stamp of its own.
    static void Restamp(TCachePage* Page);
    // The page at Base when it is cached and dirty for TableID under the same AccessFlags (and,
    // ExpectStamp not 0, holds that content); nullptr otherwise. The common test of
    // WriteDirtyPiece and EditDirtyPages, which then count the page as a hit (TakeOwnDirtyPage).
    TCachePage* FindOwnDirtyPage(uint32_t TableID, uint32_t AccessFlags, uint32_t Base, uint64_t ExpectStamp) const;
    void TakeOwnDirtyPage(TCachePage* Page);
    // A page FindOwnDirtyPage gave, after its bytes changed in place: a new stamp, used now.
    void DirtyPageChanged(TCachePage* Page);
    // The page for Base valid for TableID: cached, recoded, or loaded (when Load) into a free page
    // (one for a kept page when ForKept).
    TCachePage* LocatePage(uint32_t TableID, uint32_t AccessFlags, uint32_t Base, uint32_t HighPosition, bool Load,
                           bool ForKept = false);
    // Loads Page (fresh from GetNextEmptyPage) for Base and, in the same transfer, up to Window - 1
    // following pages that are not cached; returns the number of pages loaded.
    int LoadRun(TCachePage* Page, uint32_t TableID, uint32_t AccessFlags, uint32_t Base, uint32_t HighPosition,
                int Window);
    void CheckRange(uint32_t Position, uint32_t HighPosition, int32_t Size) const;
    // Visit(Base, Offset, Count) for each page piece of [Position, Position + Size) in address
    // order: the page's address, the piece's offset in it and its byte count (defined in the .cpp).
    template <class F>
    void ForEachPagePiece(uint32_t Position, int32_t Size, F&& Visit) const;
    // WriteCache with the bytes of each piece put by Put(Target, Offset in the range, Size).
    template <class F>
    int32_t WritePieces(uint32_t TableID, uint32_t AccessFlags, uint32_t Position, uint32_t HighPosition, int32_t Size,
                        uint64_t* Stamp, F&& Put);
    // The cached page with that address, or nullptr; the check of FindPage.
    TCachePage* LookUp(uint32_t Position, uint32_t HighPosition) const;
    // A trace line to the log when one is set (build a composed line only when FLog is set).
    void Log(const char* Text);
    void Log(const std::string& Text);
    // Spills least recently used dirty pages other than Using while more than the budget are in
    // memory (see the file comment).
    void SpillOverBudget(const TCachePage* Using);
    // Reads the spilled page under Key back into a free page, dirty; raises as the read does.
    // Read false: the page is about to be wholly overwritten, its bytes are not read.
    TCachePage* Unspill(uint64_t Key, bool Read);

    // A dirty page held only in the spill store.
    using TSpilled = TSpilledPages::TEntry;
    TSpilledPages FSpilled;  // by page key
    std::vector<int64_t> FFreeSlots;                  // slots of pages forgotten while spilled
    int64_t FNextSlot = 0;                            // the first slot never given in this transaction
    int32_t FDirtyBudget = 0;       // now: from FDirtyBudgetStart up to FDirtyBudgetMost
    int32_t FDirtyBudgetStart = 0;  // at each transaction's start
    int32_t FDirtyBudgetMost = 0;   // SetDirtyBudget's Pages
    bool FSpillFailed = false;  // a spill failed in this transaction: no more until it ends
    TSpillWriteProc FSpillWriteIO;
    TSpillReadProc FSpillReadIO;
    // Forgets every spilled page and slot (the transaction ended); the budget is back at its
    // start.
    void DropSpilled();

    // The page buffers, in populated chunks of CChunkPages to CChunkPagesMost pages (see Working
    // size in the file comment), kept until Close, which gives them back a region at a time.
    platform::TPageRegions FSlabs;
    std::vector<platform::TPages> FLargeSlabs;  // buffers past a large page's worth, a large page each
    uint8_t* FGrowthNext = nullptr;  // the next unused slice of the last chunk
    int32_t FGrowthLeft = 0;         // slices left there
    int32_t FWorkingSize = 0;        // pages held before clean ones are reused; <= FPageCount
    // The ghosts of clean pages let go below the capacity, one slot per key hash in twice as many
    // slots as the capacity (a collision forgets the older ghost); Eviction 0 marks a free slot.
    struct TGhost {
        uint64_t Key = 0;
        uint64_t Eviction = 0;
    };
    std::vector<TGhost> FGhosts;
    uint64_t FEvictions = 0;  // clean pages let go to make room since Open
    TGhost& GhostSlot(uint64_t Key) {
        return FGhosts[std::size_t((Key * 0x9E3779B97F4A7C15u) >> 32) & (FGhosts.size() - 1)];
    }
    // Loads, and misses a full cache would have served, since the working size last grew (both
    // halved as the loads pass the capacity).
    int32_t FLoadsSinceGrowth = 0;
    int32_t FGhostHitsSinceGrowth = 0;
    std::vector<std::unique_ptr<TCachePage>> FPages;  // the collection; Index() = position
    TCachePageTable FHash;
    TPageList FEmpty, FClean, FKept, FParked, FDirty;
    int32_t FPageCount = 0;
    int32_t FPageSize = 0;
    uint32_t FPageMask = 0;
    uint32_t FUseCounter = 0;
    uint32_t FLoadCounter = 0;  // pages taken for new contents since Open (the kept pages' age)
    bool FTransactionActive = false;
    bool FOpen = false;
    TStrings* FLog = nullptr;
    int32_t FMisses = 0;
    int32_t FHits = 0;
    TPageReadProc FReadIO;
    TPageWriteProc FWriteIO;
    TPageRunWriteProc FWriteRunIO;
    TPageRunReadProc FReadRunIO;
    TPageRecodeProc FRecodeIO;
    // The pages last read past the cache, one slot per page hash (a collision forgets the
    // older one); 0 marks a free slot, else the page number + 1.
    static constexpr std::size_t CPastSlots = 64;
    std::vector<uint32_t> FReadPast;
    bool FKeptMadeRoom = false;  // the last page loaded took the place of a kept page in use
    uint32_t FKeptEntries = 0;   // kept pages loaded so, for one in CKeptEntry
    uint64_t FNextSequential = ~uint64_t(0);  // the page key after the last pages loaded
    int FReadWindow = 1;                      // pages the last load took
};

// One byte range held by the block cache: raw file bytes at (HighAddress, LowAddress). A range
// of zeros (pages freed in a transaction) holds no memory for them until its bytes are asked
// for.
class TCacheBlock {
public:
    TCacheBlock(uint32_t LowAddress, uint32_t HighAddress, uint32_t Owner, uint32_t AccessFlags, uint32_t Size,
                bool Zeros = false)
        : FBuffer(Zeros ? 0 : Size), FSize(Size), FZeros(Zeros), FLowAddress(LowAddress), FHighAddress(HighAddress),
          FBlockOwner(Owner), FAccessFlags(AccessFlags) {}

    // The bytes (those of a range of zeros are made now).
    uint8_t* Buffer() {
        if (FZeros) {
            FBuffer.assign(FSize, 0);
            FZeros = false;
        }
        return FBuffer.data();
    }
    // Every byte is zero and none is held.
    bool Zeros() const { return FZeros; }
    uint32_t LowAddress() const { return FLowAddress; }
    uint32_t HighAddress() const { return FHighAddress; }
    uint32_t BlockOwner() const { return FBlockOwner; }
    uint32_t BlockSize() const { return FSize; }
    TCachePageState State() const { return FState; }
    uint32_t AccessFlags() const { return FAccessFlags; }

private:
    friend class TCacheBlockMgr;
    // Keeps the first Size bytes.
    void Shrink(uint32_t Size) {
        FSize = Size;
        if (!FZeros) FBuffer.resize(Size);
    }
    std::vector<uint8_t> FBuffer;  // FSize bytes, none while FZeros
    uint32_t FSize;
    bool FZeros;
    uint32_t FLowAddress;
    uint32_t FHighAddress;
    uint32_t FBlockOwner;
    uint32_t FAccessFlags;
    TCachePageState FState = cpEmpty;
};

// The block cache: the byte ranges a transaction writes outside the page cache.
//
// Invariant: the blocks do not overlap; they are kept in address order. A write of exactly a
// cached block's range updates that block; any other write first cuts the parts of older blocks
// it covers away, so no stale byte is ever written at commit.
class TCacheBlockMgr : public TObject {
public:
    TCacheBlockMgr() = default;
    TCacheBlockMgr(const TCacheBlockMgr&) = delete;
    TCacheBlockMgr& operator=(const TCacheBlockMgr&) = delete;

    // The block procedures; both must be set before Open.
    void SetReadIO(TBlockReadProc Proc) { FReadIO = std::move(Proc); }
    void SetWriteIO(TBlockWriteProc Proc) { FWriteIO = std::move(Proc); }

    // No read procedure: 10065 "ReadIO"; no write procedure: 10065 "WriteIO"; hits, misses := 0.
    void Open();
    // Drops every block, written or not.
    void Close() { FBlocks.clear(); }
    // Open, then transaction active.
    void StartTransaction();
    // Writes every dirty block (in address order), then drops all blocks. No transaction: 10257.
    void Commit();
    // Drops all blocks. No transaction: 10257.
    void Rollback();
    bool TransactionActive() const { return FTransactionActive; }

    // Copies [Position, Position + Size) to Buffer: cached bytes from the blocks, the rest through
    // the read procedure (the block cache does not keep what it reads). Returns Size.
    int32_t ReadBlock(void* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position,
                      uint32_t HighPosition, int32_t Size);
    // Holds Size bytes of Buffer for [Position, Position + Size) as a dirty block. Returns Size.
    int32_t WriteBlock(const void* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position,
                       uint32_t HighPosition, int32_t Size);
    // WriteBlock of Size zero bytes, held without memory for them (written from a buffer of
    // zeros at commit).
    int32_t WriteZeros(uint32_t TableID, uint32_t AccessFlags, uint32_t Position, uint32_t HighPosition, int32_t Size);
    // Cuts [Position, Position + Size) out of the cached blocks (another cache holds newer bytes).
    void DiscardRange(uint32_t Position, uint32_t HighPosition, uint64_t Size);

    // The block that starts at that address, or nullptr.
    TCacheBlock* FindBlock(uint32_t Position, uint32_t HighPosition);
    // True when a block starts at Address.
    bool IsBaseAddrInCache(uint32_t Address) { return FindBlock(Address, 0) != nullptr; }
    // The blocks in address order.
    std::vector<TCacheBlock*> Blocks() const;
    int32_t Count() const { return int32_t(FBlocks.size()); }
    // Writes one line per block to the log.
    void DumpState();

    void SetHits(int32_t Value) { FHits = Value; }
    void SetMisses(int32_t Value) { FMisses = Value; }
    void SetLog(TStrings* Log) { FLog = Log; }
    int32_t Hits() const { return FHits; }
    int32_t Misses() const { return FMisses; }

private:
    static uint64_t KeyOf(uint32_t Position, uint32_t HighPosition) {
        return (uint64_t(HighPosition) << 32) | Position;
    }
    // The first block that ends after Key.
    std::map<uint64_t, std::unique_ptr<TCacheBlock>>::iterator FirstEndingAfter(uint64_t Key);
    // WriteBlock (Buffer null: WriteZeros).
    int32_t Write(const void* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position, uint32_t HighPosition,
                  int32_t Size);
    // A trace line to the log when one is set (build a composed line only when FLog is set).
    void Log(const char* Text);
    void Log(const std::string& Text);

    std::map<uint64_t, std::unique_ptr<TCacheBlock>> FBlocks;  // keyed by (High, Low) address
    bool FTransactionActive = false;
    TStrings* FLog = nullptr;
    int32_t FMisses = 0;
    int32_t FHits = 0;
    TBlockReadProc FReadIO;
    TBlockWriteProc FWriteIO;
};

}  // namespace ostra
