// orqCacheMgr: the page cache (hash + state lists) and the block cache (ordered, non-overlapping
// byte ranges). See orqCacheMgr.h for the states and invariants.
#include "engine/storage/orqCacheMgr.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "engine/storage/orqErrors.h"
#include "host/Exceptions.h"
#include "host/StringList.h"

namespace ostra {

// ---------------------------------------------------------------------------------------------
// TCachePage

void TCachePage::Open() {
    if (FPageSize == 0) OrqDatabaseError(8581, "TCachePage.Open", "Page size = 0", nullptr);
    if (FData) return;
    FOwned.reset(static_cast<uint8_t*>(std::calloc(FPageSize, 1)));
    if (!FOwned) throw std::bad_alloc();
    FData = FOwned.get();
}

void TCachePage::OpenOn(uint8_t* Slice) {
    if (FPageSize == 0) OrqDatabaseError(8581, "TCachePage.Open", "Page size = 0", nullptr);
    FOwned.reset();
    FData = Slice;
}

void TCachePage::Close() {
    FOwned.reset();
    FData = nullptr;
}

void TCachePage::SetPageSize(uint32_t Value) {
    if (FData) OrqDatabaseError(8581, "TCachePage.SetPageSize", "Cannot set page size on opened cache page", nullptr);
    FPageSize = Value;
}

uint8_t* TCachePage::Buffer() {
    if (!FData) OrqDatabaseError(8581, "TCachePage.Buffer", "Object not initialized", nullptr);
    return FData;
}

// ---------------------------------------------------------------------------------------------
// TCacheMgr: lists and hash

TCacheMgr::~TCacheMgr() { Close(); }

TCacheMgr::TPageList& TCacheMgr::ListOf(const TCachePage* Page) {
    switch (Page->FState) {
        case cpClean: return Page->FParked ? FParked : Page->FKept ? FKept : FClean;
        case cpDirty: return FDirty;
        default: return FEmpty;
    }
}

void TCacheMgr::Unlink(TCachePage* Page) {
    TPageList& list = ListOf(Page);
    (Page->FPrev ? Page->FPrev->FNext : list.Head) = Page->FNext;
    (Page->FNext ? Page->FNext->FPrev : list.Tail) = Page->FPrev;
    Page->FPrev = Page->FNext = nullptr;
    --list.Count;
}

void TCacheMgr::LinkTail(TCachePage* Page) {
    TPageList& list = ListOf(Page);
    Page->FPrev = list.Tail;
    Page->FNext = nullptr;
    (list.Tail ? list.Tail->FNext : list.Head) = Page;
    list.Tail = Page;
    ++list.Count;
}

void TCacheMgr::LinkHead(TCachePage* Page) {
    TPageList& list = ListOf(Page);
    Page->FPrev = nullptr;
    Page->FNext = list.Head;
    (list.Head ? list.Head->FPrev : list.Tail) = Page;
    list.Head = Page;
    ++list.Count;
}

void TCacheMgr::SetPageState(TCachePage* Page, TCachePageState State) {
    Unlink(Page);
    Page->FState = State;
    if (State != cpClean) Page->FParked = false;  // only clean pages are parked
    LinkTail(Page);
}

void TCacheMgr::HashPage(TCachePage* Page, uint32_t Position, uint32_t HighPosition) {
    if (Page->FHashed) {
        if (Page->FLowerAddress == Position && Page->FUpperAddress == HighPosition) return;
        FHash.Erase(KeyOf(Page->FLowerAddress, Page->FUpperAddress));
    }
    Page->FLowerAddress = Position;
    Page->FUpperAddress = HighPosition;
    FHash.Put(KeyOf(Position, HighPosition), Page);
    Page->FHashed = true;
}

void TCacheMgr::ForgetPage(TCachePage* Page) {
    if (Page->FSpillSlot >= 0) FFreeSlots.push_back(Page->FSpillSlot);
    Page->FSpillSlot = -1;
    if (Page->FHashed) FHash.Erase(KeyOf(Page->FLowerAddress, Page->FUpperAddress));
    Page->FHashed = false;
    Page->FStamp = 0;
    Page->FPageOwner = 0;
    Page->FLowerAddress = 0;
    Page->FUpperAddress = 0;
    if (Page->FState != cpEmpty) SetPageState(Page, cpEmpty);
    Page->FKept = false;
    Page->FParked = false;
    Page->FAhead = false;
}

void TCacheMgr::Touch(TCachePage* Page) {
    Page->FLRUFlag = FUseCounter++;
    Page->FLoadFlag = FLoadCounter;
    if (Page->FParked) {
        // Its table is in use again: back among the clean pages, as the most recently used.
        Unlink(Page);
        Page->FParked = false;
        LinkTail(Page);
        return;
    }
    if (Page->FState == cpEmpty) return;
    // To the young end of its own list: the list is looked up once (every access of a page
    // passes here).
    TPageList& list = ListOf(Page);
    TCachePage* next = Page->FNext;
    if (!next) return;  // the tail already
    (Page->FPrev ? Page->FPrev->FNext : list.Head) = next;
    next->FPrev = Page->FPrev;
    Page->FPrev = list.Tail;
    Page->FNext = nullptr;
    list.Tail->FNext = Page;
    list.Tail = Page;
}

void TCacheMgr::Restamp(TCachePage* Page) {
    // One counter for the process: a stamp never names two contents, whatever the cache.
    static std::atomic<uint64_t> LastStamp{0};
    Page->FStamp = LastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TCacheMgr::Log(const char* Text) {
    if (FLog) FLog->Add(Text);
}

void TCacheMgr::Log(const std::string& Text) {
    if (FLog) FLog->Add(Text);
}

// ---------------------------------------------------------------------------------------------
// TSpilledPages

void TSpilledPages::Reset(unsigned PageShift) {
    FShift = PageShift;
    std::vector<uint32_t>().swap(FSlotOf);
    std::vector<uint16_t>().swap(FKindOf);
    FKinds.clear();
    FKindNumbers.clear();
    FOthers = TPageKeyTable<TEntry>();
    FCount = 0;
}

TSpilledPages::TEntry TSpilledPages::Find(uint64_t Key) const {
    if (FCount == 0) return TEntry{};
    if ((Key >> 32) != 0) return FOthers.Find(Key);
    const uint64_t page = Key >> FShift;
    if (page >= FSlotOf.size() || FSlotOf[page] == 0) return FOthers.Find(Key);
    const uint32_t slot = FSlotOf[page] - 1;
    const auto& [owner, flags] = FKinds[FKindOf[slot]];
    return TEntry{int32_t(slot), owner, flags};
}

void TSpilledPages::Put(uint64_t Key, TEntry Entry) {
    Assert(Entry.Slot >= 0 && (Key & ((uint64_t(1) << FShift) - 1)) == 0, "TSpilledPages.Put - no page or slot");
    if ((Key >> 32) != 0) {
        if (!FOthers.Contains(Key)) ++FCount;
        FOthers.Put(Key, Entry);
        return;
    }
    // The number of the page's owner and flags: a new pair takes the next while there is one.
    std::size_t number = FKinds.size();
    const uint64_t kind = uint64_t(Entry.Owner) << 32 | Entry.AccessFlags;
    if (const auto it = FKindNumbers.find(kind); it != FKindNumbers.end()) {
        number = it->second;
    } else if (number <= std::numeric_limits<uint16_t>::max()) {
        FKindNumbers.emplace(kind, uint16_t(number));
        FKinds.emplace_back(Entry.Owner, Entry.AccessFlags);
    } else {
        // No number left: the page goes to the hash.
        Erase(Key);
        ++FCount;
        FOthers.Put(Key, Entry);
        return;
    }
    const std::size_t page = std::size_t(Key >> FShift), slot = std::size_t(Entry.Slot);
    if (page >= FSlotOf.size()) FSlotOf.resize(std::max(page + 1, FSlotOf.size() + FSlotOf.size() / 2), 0);
    if (slot >= FKindOf.size()) FKindOf.resize(std::max(slot + 1, FKindOf.size() + FKindOf.size() / 2));
    if (FSlotOf[page] == 0) {
        if (FOthers.Contains(Key))
            FOthers.Erase(Key);
        else
            ++FCount;
    }
    FSlotOf[page] = uint32_t(slot) + 1;
    FKindOf[slot] = uint16_t(number);
}

void TSpilledPages::Erase(uint64_t Key) {
    if ((Key >> 32) != 0) {
        if (FOthers.Contains(Key)) --FCount;
        FOthers.Erase(Key);
        return;
    }
    const uint64_t page = Key >> FShift;
    if (page >= FSlotOf.size() || FSlotOf[page] == 0) {
        if (FOthers.Contains(Key)) --FCount;
        FOthers.Erase(Key);
        return;
    }
    FSlotOf[page] = 0;
    --FCount;
}

std::vector<uint64_t> TSpilledPages::Keys() const {
    std::vector<uint64_t> keys;
    keys.reserve(FCount);
    for (std::size_t page = 0; page < FSlotOf.size() && keys.size() < FCount; ++page)
        if (FSlotOf[page] != 0) keys.push_back(uint64_t(page) << FShift);
    const std::size_t low = keys.size();
    FOthers.ForEach([&](uint64_t Key, const TEntry&) { keys.push_back(Key); });
    std::sort(keys.begin() + std::ptrdiff_t(low), keys.end());
    std::inplace_merge(keys.begin(), keys.begin() + std::ptrdiff_t(low), keys.end());
    return keys;
}

// ---------------------------------------------------------------------------------------------
// TCacheMgr: life cycle

void TCacheMgr::Open(int32_t PageCount, int32_t PageSize) {
    FUseCounter = 0;
    FLoadCounter = 0;
    FPageCount = PageCount;
    FPageSize = PageSize;
    if (!FReadIO) OrqDatabaseError(10065, "TCacheMgr.Open", "ReadIO", this);
    if (!FWriteIO) OrqDatabaseError(10065, "TCacheMgr.Open", "WriteIO", this);
    if (PageSize <= 0) OrqDatabaseError(8581, "TCacheMgr.Open", "Page size = 0", this);
    // Addresses are masked to find their page, so the size must be a power of two.
    if ((PageSize & (PageSize - 1)) != 0)
        OrqDatabaseError(8581, "TCacheMgr.Open", "Page size is not a power of two", this);
    FPageMask = ~uint32_t(PageSize - 1);
    if (FSpilled.Empty()) FSpilled.Reset(unsigned(std::countr_zero(uint32_t(PageSize))));
    FWorkingSize = std::clamp(PageCount, 0, CStartPages);
    FHash.Reserve(std::size_t(std::max(FWorkingSize, 16)));
    FEvictions = 0;
    FLoadsSinceGrowth = FGhostHitsSinceGrowth = 0;
    FGhosts.clear();
    FReadPast.clear();
    FHits = 0;
    FMisses = 0;
    FOpen = true;
}

void TCacheMgr::Close() {
    FHash.Clear();
    FPages.clear();
    FSlabs.Clear();
    FLargeSlabs.clear();
    FGrowthNext = nullptr;
    FGrowthLeft = 0;
    FGhosts.clear();
    FGhosts.shrink_to_fit();
    FEvictions = 0;
    FEmpty = FClean = FKept = FParked = FDirty = TPageList{};
    DropSpilled();
    FTransactionActive = false;
    FOpen = false;
}

TCachePage* TCacheMgr::AddPage(uint8_t* Slice) {
    auto page = std::make_unique<TCachePage>(int32_t(FPages.size()));
    page->SetPageSize(uint32_t(FPageSize));
    if (!Slice) {
        if (FGrowthLeft == 0) {
            // A cache that has grown takes larger chunks (a quarter of its pages, up to
            // CChunkPagesMost): each chunk is one call to give back at Close, and on virtual
            // machines such a call costs as much as copying many pages.
            const int32_t chunk = std::clamp(int32_t(FPages.size() / 4), CChunkPages, CChunkPagesMost);
            const int32_t large = int32_t(platform::CLargePageBytes / std::size_t(FPageSize));
            if (int32_t(FPages.size()) >= large && FPageCount - int32_t(FPages.size()) >= large) {
                // A cache that showed it needs a large page's worth of buffers takes the next
                // ones as a large page: one fault for all of them instead of one a page.
                FLargeSlabs.push_back(platform::AllocateLargePages(platform::CLargePageBytes));
                FGrowthNext = FLargeSlabs.back().get();
                FGrowthLeft = large;
            } else {
                std::size_t taken = 0;
                FGrowthNext = FSlabs.TakeSome(std::size_t(chunk) * std::size_t(FPageSize), std::size_t(FPageSize), taken);
                FGrowthLeft = int32_t(taken / std::size_t(FPageSize));
            }
        }
        Slice = FGrowthNext;
        FGrowthNext += FPageSize;
        --FGrowthLeft;
    }
    page->OpenOn(Slice);
    TCachePage* result = page.get();
    FPages.push_back(std::move(page));
    LinkTail(result);  // cpEmpty
    Log("Add cache page");
    return result;
}

void TCacheMgr::RememberGhost(uint64_t Key) {
    if (FWorkingSize >= FPageCount) return;
    if (FGhosts.empty()) FGhosts.resize(std::bit_ceil(std::size_t(std::max(FPageCount, 16))) * 2);
    GhostSlot(Key) = TGhost{Key, ++FEvictions};
}

int64_t TCacheMgr::TakeGhost(uint64_t Key) {
    if (FGhosts.empty()) return -1;
    TGhost& ghost = GhostSlot(Key);
    if (ghost.Eviction == 0 || ghost.Key != Key) return -1;
    const uint64_t age = FEvictions - ghost.Eviction;
    ghost = TGhost{};
    return int64_t(std::min<uint64_t>(age, uint64_t(INT32_MAX)));
}

void TCacheMgr::NoteLoad(uint64_t Key) {
    if (FWorkingSize >= FPageCount || FGhosts.empty()) return;
    if (++FLoadsSinceGrowth > FPageCount) {
        FLoadsSinceGrowth /= 2;
        FGhostHitsSinceGrowth /= 2;
    }
    const int64_t after = TakeGhost(Key);
    if (after < 0) return;
    // Every page held now was used after it, and so was (about) every page let go after it: an
    // LRU cache of that many pages and one more would have kept it. One the cache at its present
    // working size would have kept (let go before it grew) shows no need for more.
    const int64_t depth = int64_t(Count()) + after;
    if (depth >= FPageCount || depth < FWorkingSize) return;
    // At least two such misses since it last grew, so that one lucky miss right after a step
    // does not make a share.
    if (++FGhostHitsSinceGrowth < 2 || FGhostHitsSinceGrowth * CGhostShare < FLoadsSinceGrowth) return;
    FLoadsSinceGrowth = FGhostHitsSinceGrowth = 0;
    // A sixteenth more, and all of the capacity when less than another step would be left.
    const int32_t step = std::max(FWorkingSize / 16, int32_t(1));
    FWorkingSize = FPageCount - FWorkingSize <= 2 * step ? FPageCount : FWorkingSize + step;
}

TCachePage* TCacheMgr::GetNextEmptyPage(bool ForKept) {
    ++FLoadCounter;
    if (TCachePage* page = FEmpty.Head) {
        if (FLog) Log("GetNextEmptyPage. EmptyPage: " + std::to_string(page->FIndex));
        return page;
    }
    // A parked page first: its table is not in use.
    if (TCachePage* parked = FParked.Head) {
        if (FLog) Log("GetNextEmptyPage. Replacing ParkedPage: " + std::to_string(parked->FIndex));
        ForgetPage(parked);
        return parked;
    }
    // Below the working size a new page: nothing cached has to make room.
    if (Count() < FWorkingSize) {
        Log("GetNextEmptyPage. Adding new page");
        return AddPage();
    }
    // The least recently used clean page; inside a transaction too, since a clean page equals
    // what the file holds for this transaction and can be read again at any time. Kept pages
    // go last unless the other clean pages are down to their share or the oldest kept page has
    // not been used for a long time.
    TCachePage* page = FClean.Head;
    if (TCachePage* kept = FKept.Head) {
        const uint32_t idle = FLoadCounter - kept->FLoadFlag;
        const bool keptInUse = idle <= CKeptTurns * uint32_t(Count());
        if (!page || FClean.Count <= Count() / CKeptShare || !keptInUse) {
            page = kept;
            FKeptMadeRoom = ForKept && keptInUse;
        }
    }
    if (page) {
        if (FLog) Log("GetNextEmptyPage. Replacing OldestPage: " + std::to_string(page->FIndex));
        RememberGhost(KeyOf(page->FLowerAddress, page->FUpperAddress));
        ForgetPage(page);
        return page;
    }
    Log("GetNextEmptyPage. Adding new page");
    return AddPage();
}

void TCacheMgr::ResetPageCount(int32_t Count) {
    Count = std::max(Count, 0);
    for (int32_t i = int32_t(FPages.size()) - 1; i >= Count; --i) {
        TCachePage* page = FPages[std::size_t(i)].get();
        if (page->FState == cpDirty) continue;
        ForgetPage(page);
        Unlink(page);
        FPages.erase(FPages.begin() + i);
    }
    for (std::size_t i = 0; i < FPages.size(); ++i) FPages[i]->FIndex = int32_t(i);
    FPageCount = Count;
    FWorkingSize = std::min(std::max(FWorkingSize, std::min(Count, CStartPages)), Count);
    FGhosts.clear();
    FLoadsSinceGrowth = FGhostHitsSinceGrowth = 0;
}

// ---------------------------------------------------------------------------------------------
// TCacheMgr: lookup and transfers

namespace {

// The report of a hash entry under another page's key, out of line: the look-up that checks it
// runs at every access of a page and stays small.
[[noreturn, gnu::cold, gnu::noinline]] void HashIncorrect(uint32_t Position, uint32_t HighPosition) {
    AssertionFailed("Cache hash incorrect " + std::to_string(Position) + " " + std::to_string(HighPosition));
}

}  // namespace

TCachePage* TCacheMgr::LookUp(uint32_t Position, uint32_t HighPosition) const {
    TCachePage* page = FHash.Find(KeyOf(Position, HighPosition));
    if (page && (page->FLowerAddress != Position || page->FUpperAddress != HighPosition)) [[unlikely]]
        HashIncorrect(Position, HighPosition);
    return page;
}

int32_t TCacheMgr::FindPage(uint32_t Position, uint32_t HighPosition) {
    const TCachePage* page = LookUp(Position, HighPosition);
    return page ? page->FIndex : -1;
}

bool TCacheMgr::IsBaseAddrInCache(uint32_t Address) { return FindPage(GetBaseAddress(Address), 0) >= 0; }

void TCacheMgr::CheckRange(uint32_t Position, uint32_t HighPosition, int32_t Size) const {
    (void)HighPosition;
    Assert(FOpen, "Cache not open");
    // The walk over the pages keeps to one 4 GiB address space.
    Assert(uint64_t(Position) + uint64_t(Size) <= (uint64_t(1) << 32), "Cache transfer beyond the address range");
}

TCachePage* TCacheMgr::LocatePage(uint32_t TableID, uint32_t AccessFlags, uint32_t Base, uint32_t HighPosition,
                                  bool Load, bool ForKept) {
    TCachePage* page = LookUp(Base, HighPosition);
    bool fresh = false;
    if (!page && FSpilled.Contains(KeyOf(Base, HighPosition))) {
        // Dirty, held in the spill store: its bytes come back from there (not needed for a write
        // of the whole page), and it is the dirty page in memory below.
        page = Unspill(KeyOf(Base, HighPosition), Load);
    }
    if (page) {
        if (page->FPageOwner == TableID && !(page->FAhead && page->FAccessFlags != AccessFlags)) {
            ++FHits;
            page->FAhead = false;
            return page;
        }
        if (page->FState == cpDirty) {
            // The page holds this transaction's bytes, which the file does not have yet: reading
            // the file again would lose them. The other table's view is derived from them.
            ++FMisses;
            if (FRecodeIO) FRecodeIO(page->Buffer(), page->FPageOwner, page->FAccessFlags, TableID, AccessFlags);
            Restamp(page);
            page->FPageOwner = TableID;
            page->FAccessFlags = AccessFlags;
            return page;
        }
        // A clean page of another table is read again into the same entry.
    } else {
        page = GetNextEmptyPage(ForKept);
        fresh = true;
    }
    if (Load) {
        ++FMisses;
        const uint64_t key = KeyOf(Base, HighPosition);
        if (fresh) NoteLoad(key);
        int window = 1;
        // A walk that skips a few pages (cached ones, or pages it does not need) is still
        // sequential: a miss less than the last run's length past its end continues it.
        if (fresh && FReadRunIO && !FTransactionActive && key >= FNextSequential &&
            key - FNextSequential < uint64_t(FReadWindow) * uint64_t(FPageSize))
            window = std::min(FReadWindow * 2, CMaxReadAhead);
        int loaded = 1;
        if (window > 1) {
            loaded = LoadRun(page, TableID, AccessFlags, Base, HighPosition, window);
        } else {
            try {
                FReadIO(page->Buffer(), TableID, AccessFlags, Base, HighPosition);
            } catch (...) {
                ForgetPage(page);
                throw;
            }
            Restamp(page);
        }
        FReadWindow = window;
        FNextSequential = key + uint64_t(loaded) * uint64_t(FPageSize);
    } else {
        ++FHits;  // a whole-page write needs nothing from the file
    }
    page->FAhead = false;
    page->FPageOwner = TableID;
    page->FAccessFlags = AccessFlags;
    HashPage(page, Base, HighPosition);
    if (page->FState == cpEmpty) SetPageState(page, cpClean);
    return page;
}

bool TCacheMgr::ReadsPastCache(uint32_t Base) {
    if (!FOpen || Holds(Base) || FEmpty.Count > 0 || FParked.Count > 0 || Count() < FWorkingSize) return false;
    const uint64_t key = KeyOf(Base, 0);
    if (key >= FNextSequential && key - FNextSequential < uint64_t(FReadWindow) * uint64_t(FPageSize)) return false;
    if (FReadPast.empty()) FReadPast.assign(CPastSlots, 0);
    const uint32_t page = Base / uint32_t(FPageSize) + 1;
    uint32_t& slot = FReadPast[(uint64_t(page) * 0x9E3779B97F4A7C15u >> 32) & (CPastSlots - 1)];
    if (slot == page) {
        // Read again soon: the page is loaded this time. Its ghost is dropped: a page read again
        // this soon is worth a load, not a larger cache.
        slot = 0;
        TakeGhost(key);
        return false;
    }
    // For the working size's growth the read is a load and its page one let go at once: a read
    // again of it that a larger cache would have served counts as such a miss.
    NoteLoad(key);
    if (Count() < FWorkingSize) return false;  // it grew: the page is loaded
    RememberGhost(key);
    slot = page;
    return true;
}

bool TCacheMgr::ReadsKeptPastCache(uint32_t Base) {
    // The victim a load would take (GetNextEmptyPage): a kept page in use, no other clean page
    // to go first. ReadsPastCache then asks what it asks of any page (cached, working size).
    const TCachePage* kept = FKept.Head;
    if (!kept || FLoadCounter - kept->FLoadFlag > CKeptTurns * uint32_t(Count()) ||
        (FClean.Head && FClean.Count > Count() / CKeptShare))
        return false;
    // The one in CKeptEntry is loaded, and counted, as the load does.
    if ((FKeptEntries + 1) % CKeptEntry == 0) return false;
    if (!ReadsPastCache(Base)) return false;
    ++FKeptEntries;
    ++FLoadCounter;
    return true;
}

int TCacheMgr::LoadRun(TCachePage* Page, uint32_t TableID, uint32_t AccessFlags, uint32_t Base, uint32_t HighPosition,
                       int Window) {
    // The pages of the run are hashed and clean (at the young end of the LRU list) while they are
    // gathered, so that no victim taken for the next one is one of them.
    TCachePage* pages[CMaxReadAhead];
    int count = 0;
    auto take = [&](TCachePage* P, uint32_t Address) {
        HashPage(P, Address, HighPosition);
        P->FPageOwner = TableID;
        P->FAccessFlags = AccessFlags;
        if (P->FState == cpEmpty) SetPageState(P, cpClean);
        pages[count++] = P;
    };
    take(Page, Base);
    while (count < Window) {
        const uint64_t next = uint64_t(Base) + uint64_t(count) * uint64_t(FPageSize);
        if (next >= (uint64_t(1) << 32) || LookUp(uint32_t(next), HighPosition) ||
            FSpilled.Contains(KeyOf(uint32_t(next), HighPosition)))
            break;
        // A victim must not be a page of this run: those are the youngest clean pages.
        if (FEmpty.Count == 0 && FParked.Count == 0 && Count() >= FWorkingSize && FClean.Count <= count) break;
        take(GetNextEmptyPage(), uint32_t(next));
    }
    int loaded = 0;
    try {
        loaded = std::clamp(FReadRunIO(pages, count, TableID, AccessFlags), 1, count);
    } catch (...) {
        for (int i = 0; i < count; ++i) ForgetPage(pages[i]);
        throw;
    }
    for (int i = loaded; i < count; ++i) ForgetPage(pages[i]);
    for (int i = 0; i < loaded; ++i) {
        Restamp(pages[i]);
        pages[i]->FAhead = i > 0;
    }
    return loaded;
}

int TCacheMgr::LoadPages(uint32_t TableID, uint32_t AccessFlags, const uint32_t* Bases, int Count) {
    // Inside a transaction too: the pages it changed are cached or spilled, so never missing,
    // and the run read procedure reads the rest as the file holds them (or one page alone).
    if (!FReadRunIO || !FOpen) return 0;
    auto missing = [&](uint32_t Base) {
        return !LookUp(Base, 0) && !FSpilled.Contains(KeyOf(Base, 0));
    };
    const uint32_t pageSize = uint32_t(FPageSize);
    // The end (an index into Bases) of the span read in one transfer from Bases[First], a missing
    // page: the following missing pages in address order while the span stays within
    // CMaxReadAhead pages and no more than CMaxGapPages pages not asked for lie between two of
    // them. A gap costs a page's copy, far less than a system call of its own: record pages lie
    // between index pages, and a walk asking for the record pages alone read most of them one by
    // one.
    auto spanEnd = [&](int First) {
        int end = First + 1;
        while (end < Count && Bases[end] > Bases[end - 1] &&
               (Bases[end] - Bases[end - 1]) / pageSize <= uint32_t(CMaxGapPages) + 1 &&
               (Bases[end] - Bases[First]) / pageSize < uint32_t(CMaxReadAhead) && missing(Bases[end]))
            ++end;
        return end;
    };
    // The pages of the runs are used as soon as they are loaded: the working size holds them
    // beside what the cache holds already, so that none makes room for another.
    int wanted = 0;
    for (int i = 0; i < Count;) {
        if (!missing(Bases[i])) {
            ++i;
            continue;
        }
        const int end = spanEnd(i);
        if (end - i > 1) wanted += int((Bases[end - 1] - Bases[i]) / pageSize) + 1;
        i = end;
    }
    if (wanted > 0 && FWorkingSize < FPageCount)
        FWorkingSize = std::max(FWorkingSize, std::min(FPageCount, wanted + CStartPages));
    int loaded = 0;
    for (int i = 0; i < Count;) {
        if (!missing(Bases[i])) {
            ++i;
            continue;
        }
        const int end = spanEnd(i);
        if (end - i == 1) {
            ++i;  // a lone page loads at its use, as any other miss
            continue;
        }
        ++FMisses;
        for (int k = i; k < end; ++k) NoteLoad(KeyOf(Bases[k], 0));
        const int span = int((Bases[end - 1] - Bases[i]) / pageSize) + 1;
        const int got = LoadRun(GetNextEmptyPage(), TableID, AccessFlags, Bases[i], 0, span);
        // A page asked for is the table's for these flags: no guess to check at its first use. The
        // pages of the gaps stay guesses. The run stops short at a page cached meanwhile (or at
        // the file's end): the pages beyond load at their use or in the next span.
        const uint64_t past = uint64_t(Bases[i]) + uint64_t(std::max(got, 1)) * pageSize;
        for (; i < end && Bases[i] < past; ++i) {
            if (TCachePage* page = LookUp(Bases[i], 0)) page->FAhead = false;
            ++loaded;
        }
    }
    return loaded;
}

void TCacheMgr::HoldPages(int32_t Pages) { FWorkingSize = std::max(FWorkingSize, std::min(Pages, FPageCount)); }

void TCacheMgr::AdoptPage(uint32_t TableID, uint32_t AccessFlags, uint32_t Base, const uint8_t* Plain) {
    Assert(FOpen && (Base & ~FPageMask) == 0 && !Holds(Base), "AdoptPage: a cached page or no page start");
    TCachePage* page = GetNextEmptyPage();
    NoteLoad(KeyOf(Base, 0));
    ++FMisses;
    std::memcpy(page->Buffer(), Plain, std::size_t(FPageSize));
    Restamp(page);
    page->FAhead = false;
    page->FPageOwner = TableID;
    page->FAccessFlags = AccessFlags;
    HashPage(page, Base, 0);
    if (page->FState == cpEmpty) SetPageState(page, cpClean);
    Touch(page);
}

template <class F>
void TCacheMgr::ForEachPagePiece(uint32_t Position, int32_t Size, F&& Visit) const {
    uint32_t base = Position & FPageMask;
    uint32_t offset = Position - base;
    uint32_t left = uint32_t(Size);
    while (left > 0) {
        const uint32_t n = std::min(uint32_t(FPageSize) - offset, left);
        Visit(base, offset, n);
        left -= n;
        offset = 0;
        base += uint32_t(FPageSize);
    }
}

int32_t TCacheMgr::ReadCache(void* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position,
                             uint32_t HighPosition, int32_t Size, uint64_t* Stamp) {
    if (Stamp) *Stamp = 0;
    if (Size < 1) return 0;
    CheckRange(Position, HighPosition, Size);
    auto* out = static_cast<uint8_t*>(Buffer);
    ForEachPagePiece(Position, Size, [&](uint32_t base, uint32_t offset, uint32_t n) {
        TCachePage* page = LocatePage(TableID, AccessFlags, base, HighPosition, true);
        std::memcpy(out, page->Buffer() + offset, n);
        Touch(page);
        if (Stamp) *Stamp = n == uint32_t(Size) ? page->FStamp : 0;
        out += n;
    });
    return Size;
}

int32_t TCacheMgr::WriteCache(const void* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position,
                              uint32_t HighPosition, int32_t Size, uint64_t* Stamp) {
    const auto* in = static_cast<const uint8_t*>(Buffer);
    return WritePieces(TableID, AccessFlags, Position, HighPosition, Size, Stamp,
                       [in](uint8_t* Target, uint32_t Offset, uint32_t n) { std::memcpy(Target, in + Offset, n); });
}

int32_t TCacheMgr::WriteRunCache(const TRunContent& Content, uint32_t TableID, uint32_t AccessFlags,
                                 uint32_t Position, uint32_t HighPosition, int32_t Size, uint64_t* Stamp) {
    return WritePieces(TableID, AccessFlags, Position, HighPosition, Size, Stamp,
                       [&Content](uint8_t* Target, uint32_t Offset, uint32_t n) { Content.Put(Target, Offset, n); });
}

template <class F>
int32_t TCacheMgr::WritePieces(uint32_t TableID, uint32_t AccessFlags, uint32_t Position, uint32_t HighPosition,
                               int32_t Size, uint64_t* Stamp, F&& Put) {
    if (Stamp) *Stamp = 0;
    if (Size < 1) return 0;
    CheckRange(Position, HighPosition, Size);
    uint32_t done = 0;  // bytes of the range put so far
    ForEachPagePiece(Position, Size, [&](uint32_t base, uint32_t offset, uint32_t n) {
        bool whole = n == uint32_t(FPageSize);
        TCachePage* page = LocatePage(TableID, AccessFlags, base, HighPosition, !whole);
        Put(page->Buffer() + offset, done, n);
        Restamp(page);
        page->FAccessFlags = AccessFlags;
        if (FTransactionActive) {
            if (page->FState != cpDirty) SetPageState(page, cpDirty);
        } else {
            try {
                FWriteIO(page->Buffer(), TableID, AccessFlags, base, HighPosition);
            } catch (...) {
                ForgetPage(page);  // its bytes may not be what the file holds
                throw;
            }
        }
        Touch(page);
        SpillOverBudget(page);
        if (Stamp) *Stamp = n == uint32_t(Size) ? page->FStamp : 0;
        done += n;
    });
    return Size;
}

bool TCacheMgr::WriteDirtyPiece(const void* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position,
                                int32_t Size, uint64_t* Stamp) {
    const uint32_t base = Position & FPageMask;
    if (!FTransactionActive || Size < 1 || uint64_t(Position - base) + uint64_t(Size) > uint64_t(FPageSize))
        return false;
    TCachePage* page = FindOwnDirtyPage(TableID, AccessFlags, base, 0);
    if (!page) return false;
    TakeOwnDirtyPage(page);
    std::memcpy(page->Buffer() + (Position - base), Buffer, std::size_t(Size));
    DirtyPageChanged(page);
    if (Stamp) *Stamp = page->FStamp;
    return true;
}

TCachePage* TCacheMgr::FindOwnDirtyPage(uint32_t TableID, uint32_t AccessFlags, uint32_t Base,
                                         uint64_t ExpectStamp) const {
    TCachePage* page = LookUp(Base, 0);
    if (!page || page->FState != cpDirty || page->FPageOwner != TableID || page->FAccessFlags != AccessFlags ||
        (ExpectStamp != 0 && page->FStamp != ExpectStamp))
        return nullptr;
    return page;
}

void TCacheMgr::TakeOwnDirtyPage(TCachePage* Page) {
    ++FHits;
    Page->FAhead = false;
}

void TCacheMgr::DirtyPageChanged(TCachePage* Page) {
    Restamp(Page);
    Touch(Page);
}

bool TCacheMgr::EditDirtyPages(uint32_t TableID, uint32_t AccessFlags, TPageEdit* Edits, std::size_t Count) {
    if (!FTransactionActive || Count == 0 || Count > CMaxPageEdits) return false;
    // Every page is found before any changes: all or none.
    TCachePage* pages[CMaxPageEdits];
    for (std::size_t i = 0; i < Count; ++i) {
        const TPageEdit& edit = Edits[i];
        if (edit.ExpectStamp == 0 || (edit.Address & ~FPageMask) != 0) return false;
        pages[i] = FindOwnDirtyPage(TableID, AccessFlags, edit.Address, edit.ExpectStamp);
        if (!pages[i]) return false;
    }
    for (std::size_t i = 0; i < Count; ++i) {
        TCachePage* page = pages[i];
        TakeOwnDirtyPage(page);
        Edits[i].Apply(page->Buffer());
        DirtyPageChanged(page);
        Edits[i].Stamp = page->FStamp;
    }
    return true;
}

int32_t TCacheMgr::ReadCacheByRef(uint32_t TableID, uint32_t AccessFlags, uint32_t Position, uint32_t HighPosition,
                                  int32_t Size, uint8_t*& Buffer, uint64_t* Stamp, bool Keep) {
    uint32_t base = GetBaseAddress(Position);
    Assert(Size >= 0 && uint64_t(Position - base) + uint64_t(Size) <= uint64_t(FPageSize), "ReadCacheByRef failed");
    CheckRange(Position, HighPosition, Size);
    uint64_t stamp = 0;
    if (uint8_t* hit = HitPage(TableID, base, HighPosition, stamp, Keep)) {
        Buffer = hit + (Position - base);
        if (Stamp) *Stamp = stamp;
        return Size;
    }
    FKeptMadeRoom = false;
    TCachePage* page = LocatePage(TableID, AccessFlags, base, HighPosition, true, Keep);
    Buffer = page->Buffer() + (Position - base);
    if (Keep && !page->FKept) {
        Unlink(page);
        page->FKept = true;
        LinkTail(page);
    }
    Touch(page);
    if (FKeptMadeRoom && page->FKept && page->FState == cpClean && ++FKeptEntries % CKeptEntry != 0) {
        // Kept pages in use outgrow the cache: this one goes next unless it is used again first.
        Unlink(page);
        LinkHead(page);
    }
    FKeptMadeRoom = false;
    if (Stamp) *Stamp = page->FStamp;
    return Size;
}

uint8_t* TCacheMgr::HitPage(uint32_t TableID, uint32_t Base, uint32_t HighPosition, uint64_t& Stamp, bool Keep) {
    // A hit on a page that stays as it is (the table's own, no guess of a read ahead to check, no
    // change of its kept mark) is the common case of every key search: taken here with one lookup.
    TCachePage* page = LookUp(Base, HighPosition);
    if (!page || page->FPageOwner != TableID || page->FAhead || (Keep && !page->FKept)) return nullptr;
    ++FHits;
    Touch(page);
    Stamp = page->FStamp;
    return page->Buffer();
}

int32_t TCacheMgr::WriteCacheByRef(const void* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position,
                                   uint32_t HighPosition, int32_t Size) {
    (void)Buffer;  // the page buffer already holds the data
    Assert(Size == FPageSize, "WriteCacheByRef - error in write size");
    uint32_t base = GetBaseAddress(Position);
    TCachePage* page = LookUp(base, HighPosition);
    Assert(page && page->FPageOwner == TableID, "WriteCacheByRef - page not found");
    ++FHits;
    Restamp(page);
    page->FAccessFlags = AccessFlags;
    if (FTransactionActive) {
        if (page->FState != cpDirty) SetPageState(page, cpDirty);
    } else {
        try {
            FWriteIO(page->Buffer(), TableID, AccessFlags, base, HighPosition);
        } catch (...) {
            ForgetPage(page);
            throw;
        }
    }
    Touch(page);
    SpillOverBudget(page);
    return Size;
}

// ---------------------------------------------------------------------------------------------
// TCacheMgr: transactions and clearing

std::vector<TCachePage*> TCacheMgr::DirtyPages() const {
    std::vector<TCachePage*> pages;
    pages.reserve(std::size_t(FDirty.Count));
    for (TCachePage* page = FDirty.Head; page; page = page->FNext) pages.push_back(page);
    std::sort(pages.begin(), pages.end(), [](const TCachePage* a, const TCachePage* b) {
        return KeyOf(a->FLowerAddress, a->FUpperAddress) < KeyOf(b->FLowerAddress, b->FUpperAddress);
    });
    return pages;
}

std::vector<uint64_t> TCacheMgr::SpilledPages() const {
    return FSpilled.Keys();
}

bool TCacheMgr::IsDirty(uint32_t Position, uint32_t HighPosition) const {
    if (const TCachePage* page = LookUp(Position, HighPosition)) return page->FState == cpDirty;
    return FSpilled.Contains(KeyOf(Position, HighPosition));
}

int32_t TCacheMgr::FindPageLoaded(uint32_t Position, uint32_t HighPosition) {
    const uint64_t key = KeyOf(Position, HighPosition);
    if (FSpilled.Contains(key)) return Unspill(key, true)->FIndex;
    return FindPage(Position, HighPosition);
}

void TCacheMgr::SetDirtyBudget(int32_t Pages, int32_t Start) {
    FDirtyBudgetMost = Pages > 0 ? std::max(Pages, CMinDirtyBudget) : 0;
    FDirtyBudgetStart = Start > 0 && FDirtyBudgetMost > 0 ? std::clamp(Start, CMinDirtyBudget, FDirtyBudgetMost)
                                                          : FDirtyBudgetMost;
    FDirtyBudget = FDirtyBudgetStart;
}

TCachePage* TCacheMgr::Unspill(uint64_t Key, bool Read) {
    const TSpilled spilled = FSpilled.Find(Key);
    Assert(static_cast<bool>(spilled), "Unspill - page not spilled");
    // A page wanted again after its spill: the budget was short of the pages in use.
    if (FDirtyBudget < FDirtyBudgetMost) ++FDirtyBudget;
    TCachePage* page = GetNextEmptyPage();  // empty, out of the hash: nothing to undo on failure
    if (Read) {
        const TSpillTransfer transfer{page->Buffer(), spilled.Owner, spilled.AccessFlags};
        FSpillReadIO(&transfer, 1, uint32_t(spilled.Slot));
    }
    FSpilled.Erase(Key);
    page->FSpillSlot = spilled.Slot;
    page->FPageOwner = spilled.Owner;
    page->FAccessFlags = spilled.AccessFlags;
    page->FAhead = false;
    HashPage(page, uint32_t(Key), uint32_t(Key >> 32));
    SetPageState(page, cpDirty);
    Restamp(page);
    Touch(page);
    SpillOverBudget(page);
    return page;
}

void TCacheMgr::SpillOverBudget(const TCachePage* Using) {
    if (FDirtyBudget == 0 || FSpillFailed || !FTransactionActive || !FSpillWriteIO) return;
    if (FDirty.Count <= FDirtyBudget) return;
    // A batch of the least recently used dirty pages, enough to leave the budget a batch's room.
    const int32_t batch = std::clamp(FDirtyBudget / 4, int32_t(1), CSpillBatch);
    const int32_t wanted = std::min(FDirty.Count - (FDirtyBudget - batch + 1), int32_t(CMaxWriteRun));
    TCachePage* victims[CMaxWriteRun];
    int count = 0;
    for (TCachePage* page = FDirty.Head; page && count < wanted; page = page->FNext)
        if (page != Using) victims[count++] = page;
    if (count == 0) return;
    if (FNextSlot > INT32_MAX - CMaxWriteRun) {
        // The spill store is full (8 TiB of pages): the rest of the transaction stays in memory.
        FSpillFailed = true;
        return;
    }
    // Slots by address: pages without one take consecutive new slots in address order.
    std::sort(victims, victims + count, [](const TCachePage* a, const TCachePage* b) {
        return KeyOf(a->FLowerAddress, a->FUpperAddress) < KeyOf(b->FLowerAddress, b->FUpperAddress);
    });
    for (int k = 0; k < count; ++k)
        if (victims[k]->FSpillSlot < 0) {
            if (FFreeSlots.empty()) {
                victims[k]->FSpillSlot = FNextSlot++;
            } else {
                victims[k]->FSpillSlot = FFreeSlots.back();
                FFreeSlots.pop_back();
            }
        }
    // The page keeps its slot until its run is written, so a failure loses no slot.
    std::stable_sort(victims, victims + count,
                     [](const TCachePage* a, const TCachePage* b) { return a->FSpillSlot < b->FSpillSlot; });
    TSpillTransfer transfers[CMaxWriteRun];
    for (int i = 0; i < count;) {
        int n = 1;
        while (i + n < count && victims[i + n]->FSpillSlot == victims[i]->FSpillSlot + n) ++n;
        for (int k = 0; k < n; ++k)
            transfers[k] = {victims[i + k]->Buffer(), victims[i + k]->FPageOwner, victims[i + k]->FAccessFlags};
        try {
            FSpillWriteIO(transfers, n, uint32_t(victims[i]->FSpillSlot));
        } catch (...) {
            // These pages stay dirty in memory; the transfer that asked for room goes on.
            FSpillFailed = true;
            Log("Spill failed: dirty pages stay in memory");
            return;
        }
        for (int k = i; k < i + n; ++k) {
            TCachePage* victim = victims[k];
            FSpilled.Put(KeyOf(victim->FLowerAddress, victim->FUpperAddress),
                         TSpilled{int32_t(victim->FSpillSlot), victim->FPageOwner, victim->FAccessFlags});
            victim->FSpillSlot = -1;  // the slot belongs to the spilled entry now
            ForgetPage(victim);
        }
        i += n;
    }
}

void TCacheMgr::DropSpilled() {
    // A fresh table, not a cleared one: a transaction that spilled many pages leaves an array
    // sized for them, which every later commit's walk of the spilled pages would scan.
    FSpilled.Reset(unsigned(std::countr_zero(uint32_t(std::max(FPageSize, 1)))));
    FFreeSlots.clear();
    FNextSlot = 0;
    FSpillFailed = false;
    FDirtyBudget = FDirtyBudgetStart;
}

void TCacheMgr::Commit() {
    if (!FTransactionActive) OrqDatabaseError(10257, "TCacheMgr.Commit", "", this);
    // Dirty pages in memory and spilled ones, merged in address order as the runs are taken
    // (Page nullptr: spilled); no list of them all is made, as a long transaction has tens of
    // thousands.
    struct TItem {
        uint64_t Key;
        TCachePage* Page;
    };
    TDirtyWalk walk(*this);
    // Spilled pages are read back into pages of their own, one run at a time.
    std::vector<std::unique_ptr<TCachePage>> scratch;
    std::unique_ptr<uint8_t[], TCachePage::TFree> scratchSlab;
    if (!FSpilled.Empty()) {
        scratchSlab.reset(static_cast<uint8_t*>(std::calloc(std::size_t(CMaxWriteRun), std::size_t(FPageSize))));
        if (!scratchSlab) throw std::bad_alloc();
        for (int k = 0; k < CMaxWriteRun; ++k) {
            scratch.push_back(std::make_unique<TCachePage>(-1));
            scratch.back()->SetPageSize(uint32_t(FPageSize));
            scratch.back()->OpenOn(scratchSlab.get() + std::size_t(k) * std::size_t(FPageSize));
        }
    }
    TCachePage* run[CMaxWriteRun];
    TItem items[CMaxWriteRun];
    while (walk.More()) {
        // The run of pages adjacent to the next one that go out with it.
        std::size_t n = 0;
        do {
            const TItem item{walk.Key(), walk.Page()};
            if (n > 0 && (!FWriteRunIO || n == std::size_t(CMaxWriteRun) || (item.Key >> 32) != (items[0].Key >> 32) ||
                          item.Key != items[n - 1].Key + uint64_t(FPageSize)))
                break;
            walk.Take();
            items[n++] = item;
        } while (walk.More());
        // Spilled pages of the run come back in reads of consecutive slots.
        TSpillTransfer transfers[CMaxWriteRun];
        int pending = 0;
        int64_t firstSlot = 0;
        for (std::size_t k = 0; k <= n; ++k) {
            const TSpilled spilled = k < n && !items[k].Page ? FSpilled.Find(items[k].Key) : TSpilled{};
            const TSpilled* spilledPage = spilled ? &spilled : nullptr;
            if (pending > 0 && (!spilledPage || spilledPage->Slot != firstSlot + pending)) {
                FSpillReadIO(transfers, pending, uint32_t(firstSlot));
                pending = 0;
            }
            if (k == n) break;
            if (!spilledPage) {
                run[k] = items[k].Page;
                continue;
            }
            TCachePage* page = scratch[k].get();
            page->FLowerAddress = uint32_t(items[k].Key);
            page->FUpperAddress = uint32_t(items[k].Key >> 32);
            page->FPageOwner = spilledPage->Owner;
            page->FAccessFlags = spilledPage->AccessFlags;
            if (pending == 0) firstSlot = spilledPage->Slot;
            transfers[pending++] = {page->Buffer(), spilledPage->Owner, spilledPage->AccessFlags};
            run[k] = page;
        }
        if (n == 1) {
            TCachePage* page = run[0];
            FWriteIO(page->Buffer(), page->FPageOwner, page->FAccessFlags, page->FLowerAddress, page->FUpperAddress);
        } else {
            FWriteRunIO(run, int(n));
        }
        for (std::size_t k = 0; k < n; ++k) {
            if (TCachePage* page = items[k].Page) {
                page->FSpillSlot = -1;
                SetPageState(page, cpClean);
            } else {
                FSpilled.Erase(items[k].Key);
            }
        }
    }
    DropSpilled();
    FTransactionActive = false;
}

void TCacheMgr::Rollback() {
    if (!FTransactionActive) OrqDatabaseError(10257, "TCacheMgr.Rollback", "", this);
    while (FDirty.Head) ForgetPage(FDirty.Head);
    DropSpilled();
    FTransactionActive = false;
}

void TCacheMgr::ClearOwnedPages(uint32_t TableID) {
    for (TPageList* list : {&FClean, &FKept, &FParked})
        for (TCachePage* page = list->Head; page;) {
            TCachePage* next = page->FNext;
            if (page->FPageOwner == TableID) ForgetPage(page);
            page = next;
        }
}

void TCacheMgr::ParkOwnedPages(uint32_t TableID) {
    for (TPageList* list : {&FClean, &FKept})
        for (TCachePage* page = list->Head; page;) {
            TCachePage* next = page->FNext;
            if (page->FPageOwner == TableID) {
                Unlink(page);
                page->FKept = false;
                page->FParked = true;
                LinkTail(page);
            }
            page = next;
        }
}

void TCacheMgr::RemovePage(uint32_t Position, uint32_t HighPosition) {
    if (TCachePage* page = LookUp(Position, HighPosition)) {
        ForgetPage(page);
    } else if (const TSpilled spilled = FSpilled.Find(KeyOf(Position, HighPosition))) {
        FFreeSlots.push_back(spilled.Slot);
        FSpilled.Erase(KeyOf(Position, HighPosition));
    }
}

void TCacheMgr::ClearCache() {
    while (FClean.Head) ForgetPage(FClean.Head);
    while (FKept.Head) ForgetPage(FKept.Head);
    while (FParked.Head) ForgetPage(FParked.Head);
}

void TCacheMgr::DumpState() {
    if (!FLog) return;
    Log("Cache pages " + std::to_string(FPages.size()) + "  Hits " + std::to_string(FHits) + "  Misses " +
        std::to_string(FMisses));
    for (const auto& page : FPages)
        Log("Page " + std::to_string(page->FIndex) + "  Addr " + std::to_string(page->FLowerAddress) + "  Owner " +
            std::to_string(page->FPageOwner) + "  State " + CCachePageStateNames[page->FState] + "  LRU " +
            std::to_string(page->FLRUFlag));
}

// ---------------------------------------------------------------------------------------------
// TCacheBlockMgr

void TCacheBlockMgr::Log(const char* Text) {
    if (FLog) FLog->Add(Text);
}

void TCacheBlockMgr::Log(const std::string& Text) {
    if (FLog) FLog->Add(Text);
}

void TCacheBlockMgr::Open() {
    if (!FReadIO) OrqDatabaseError(10065, "TCacheBlockMgr.Open", "ReadIO", this);
    if (!FWriteIO) OrqDatabaseError(10065, "TCacheBlockMgr.Open", "WriteIO", this);
    FHits = 0;
    FMisses = 0;
}

void TCacheBlockMgr::StartTransaction() {
    Open();
    FTransactionActive = true;
}

void TCacheBlockMgr::Commit() {
    if (!FTransactionActive) OrqDatabaseError(10257, "TCacheBlockMgr.Commit", "", this);
    std::vector<uint8_t> zeros;  // ranges of zeros are written from it, a piece at a time
    for (auto& [key, block] : FBlocks) {
        if (block->FState != cpDirty) continue;
        if (block->Zeros()) {
            constexpr uint32_t CPiece = uint32_t(256) << 10;
            if (zeros.size() < std::min(block->BlockSize(), CPiece)) zeros.assign(std::min(block->BlockSize(), CPiece), 0);
            for (uint64_t at = key; at < key + block->BlockSize();) {
                const uint32_t n = uint32_t(std::min<uint64_t>(zeros.size(), key + block->BlockSize() - at));
                FWriteIO(zeros.data(), block->FBlockOwner, block->FAccessFlags, uint32_t(at), uint32_t(at >> 32), n);
                at += n;
            }
        } else {
            FWriteIO(block->Buffer(), block->FBlockOwner, block->FAccessFlags, block->FLowAddress,
                     block->FHighAddress, block->BlockSize());
        }
        block->FState = cpClean;
    }
    Close();
    FTransactionActive = false;
}

void TCacheBlockMgr::Rollback() {
    if (!FTransactionActive) OrqDatabaseError(10257, "TCacheBlockMgr.Rollback", "", this);
    Close();
    FTransactionActive = false;
}

std::map<uint64_t, std::unique_ptr<TCacheBlock>>::iterator TCacheBlockMgr::FirstEndingAfter(uint64_t Key) {
    auto it = FBlocks.upper_bound(Key);
    if (it != FBlocks.begin()) {
        auto prev = std::prev(it);
        if (prev->first + prev->second->BlockSize() > Key) return prev;
    }
    return it;
}

TCacheBlock* TCacheBlockMgr::FindBlock(uint32_t Position, uint32_t HighPosition) {
    auto it = FBlocks.find(KeyOf(Position, HighPosition));
    TCacheBlock* block = it == FBlocks.end() ? nullptr : it->second.get();
    if (FLog) Log("Find Block: " + (block ? std::to_string(Position) : std::string("-1")));
    return block;
}

std::vector<TCacheBlock*> TCacheBlockMgr::Blocks() const {
    std::vector<TCacheBlock*> blocks;
    blocks.reserve(FBlocks.size());
    for (const auto& [key, block] : FBlocks) blocks.push_back(block.get());
    return blocks;
}

int32_t TCacheBlockMgr::ReadBlock(void* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position,
                                  uint32_t HighPosition, int32_t Size) {
    if (Size < 1) return 0;
    if (!FReadIO) OrqDatabaseError(10065, "TCacheBlockMgr.ReadBlock", "ReadIO", this);
    auto* out = static_cast<uint8_t*>(Buffer);
    const uint64_t start = KeyOf(Position, HighPosition);
    const uint64_t end = start + uint64_t(Size);
    uint64_t cursor = start;
    bool fromFile = false;
    auto readGap = [&](uint64_t from, uint64_t to) {
        FReadIO(out + (from - start), TableID, AccessFlags, uint32_t(from), uint32_t(from >> 32), uint32_t(to - from));
        fromFile = true;
    };
    for (auto it = FirstEndingAfter(start); it != FBlocks.end() && it->first < end; ++it) {
        const uint64_t blockStart = it->first;
        const uint64_t blockEnd = blockStart + it->second->BlockSize();
        if (blockStart > cursor) readGap(cursor, blockStart);
        const uint64_t from = std::max(blockStart, cursor);
        const uint64_t to = std::min(blockEnd, end);
        if (it->second->Zeros())
            std::memset(out + (from - start), 0, std::size_t(to - from));
        else
            std::memcpy(out + (from - start), it->second->Buffer() + (from - blockStart), std::size_t(to - from));
        cursor = to;
    }
    if (cursor < end) readGap(cursor, end);
    if (fromFile)
        ++FMisses;
    else
        ++FHits;
    return Size;
}

int32_t TCacheBlockMgr::WriteBlock(const void* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position,
                                   uint32_t HighPosition, int32_t Size) {
    return Size < 1 ? 0 : Write(Buffer, TableID, AccessFlags, Position, HighPosition, Size);
}

int32_t TCacheBlockMgr::WriteZeros(uint32_t TableID, uint32_t AccessFlags, uint32_t Position, uint32_t HighPosition,
                                   int32_t Size) {
    return Size < 1 ? 0 : Write(nullptr, TableID, AccessFlags, Position, HighPosition, Size);
}

int32_t TCacheBlockMgr::Write(const void* Buffer, uint32_t TableID, uint32_t AccessFlags, uint32_t Position,
                              uint32_t HighPosition, int32_t Size) {
    const uint64_t key = KeyOf(Position, HighPosition);
    auto it = FBlocks.find(key);
    TCacheBlock* block;
    if (it != FBlocks.end() && it->second->BlockSize() == uint32_t(Size)) {
        ++FHits;
        block = it->second.get();
    } else {
        ++FMisses;
        DiscardRange(Position, HighPosition, uint64_t(Size));
        auto added =
            std::make_unique<TCacheBlock>(Position, HighPosition, TableID, AccessFlags, uint32_t(Size), Buffer == nullptr);
        block = added.get();
        FBlocks.emplace(key, std::move(added));
        Log("Add cache Block");
    }
    if (Buffer) {
        std::memcpy(block->Buffer(), Buffer, std::size_t(Size));
    } else if (!block->Zeros()) {
        std::vector<uint8_t>().swap(block->FBuffer);
        block->FZeros = true;
    }
    block->FBlockOwner = TableID;
    block->FAccessFlags = AccessFlags;
    block->FState = cpDirty;
    return Size;
}

void TCacheBlockMgr::DiscardRange(uint32_t Position, uint32_t HighPosition, uint64_t Size) {
    if (Size == 0 || FBlocks.empty()) return;
    const uint64_t start = KeyOf(Position, HighPosition);
    const uint64_t end = start + Size;
    // Makes a block of the bytes [From, blockEnd) of Block.
    auto tailOf = [](TCacheBlock& Block, uint64_t BlockStart, uint64_t From) {
        auto tail = std::make_unique<TCacheBlock>(uint32_t(From), uint32_t(From >> 32), Block.FBlockOwner,
                                                  Block.FAccessFlags,
                                                  uint32_t(BlockStart + Block.BlockSize() - From), Block.Zeros());
        if (!Block.Zeros()) std::memcpy(tail->Buffer(), Block.Buffer() + (From - BlockStart), tail->BlockSize());
        tail->FState = Block.FState;
        return tail;
    };
    auto it = FirstEndingAfter(start);
    while (it != FBlocks.end() && it->first < end) {
        TCacheBlock& block = *it->second;
        const uint64_t blockStart = it->first;
        const uint64_t blockEnd = blockStart + block.BlockSize();
        if (blockStart < start) {
            // Keep the head; a block reaching past the range also keeps its tail.
            if (blockEnd > end) FBlocks.emplace(end, tailOf(block, blockStart, end));
            block.Shrink(uint32_t(start - blockStart));
            ++it;
        } else if (blockEnd > end) {
            auto tail = tailOf(block, blockStart, end);
            FBlocks.erase(it);
            FBlocks.emplace(end, std::move(tail));
            break;
        } else {
            it = FBlocks.erase(it);
        }
    }
}

void TCacheBlockMgr::DumpState() {
    if (!FLog) return;
    Log("Cache blocks " + std::to_string(FBlocks.size()) + "  Hits " + std::to_string(FHits) + "  Misses " +
        std::to_string(FMisses));
    for (const auto& [key, block] : FBlocks)
        Log("Block Addr " + std::to_string(block->FLowAddress) + "  Size " + std::to_string(block->BlockSize()) +
            "  Owner " + std::to_string(block->FBlockOwner) + "  State " + CCachePageStateNames[block->FState]);
}

}  // namespace ostra
