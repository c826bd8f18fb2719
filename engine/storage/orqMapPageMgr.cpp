// orqMapPageMgr: the allocation map's algorithms (layout and invariants in orqMapPageMgr.h).
// All I/O goes through the disk manager; every value read from a map page is checked before it
// is followed.
#include "engine/storage/orqMapPageMgr.h"
#include "engine/storage/orqFile.h"

#include <algorithm>
#include <bit>

#include "engine/storage/orqDisk.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqGlobalHdr.h"
#include "host/StringList.h"
#include "host/SysUtils.h"

namespace ostra {
namespace {

constexpr int CCodeInternal = 8581;    // caller faults: addresses outside the mapped range
constexpr int CCodeMapCorrupt = 8964;  // "BitMap is corrupt (Internal error)"
constexpr int CCodeHdrCorrupt = 8961;  // "Corrupt Header"

constexpr char CMapCorruptedText[] = "Error in setting map flags - mapping corrupted";
constexpr char CEmptySegmentText[] = "Empty segment found is invalid";
constexpr char CMapAddressText[] = "Map Page address invalid";
constexpr char CIllegalMapAddressText[] = "Illegal map page address";


}  // namespace

// Each map entry takes 2 bytes after the map header, so (PageSize - CMapHeaderSize) / 2 entries
// fit on one map page. The shift is the bit width of PageSize / 2, which equals log2 PageSize for
// a power of two: 4096 gives 2048, whose bit width is 12.
TMapPageMgr::TMapPageMgr(int32_t PageSize)
    : FEntriesPerPage((PageSize - CMapHeaderSize) / 2),
      // The number of significant bits of PageSize / 2: log2 PageSize for a power of two.
      FPageShift(int32_t(std::bit_width(uint32_t(PageSize) / 2))),
      FPageSize(PageSize),
      FMapBuffer(std::size_t(PageSize), 0) {
    // The members above are computed before this check runs, so FPageShift equals log2 PageSize
    // only for sizes that pass it: powers of two from 128 to 32768.
    if (PageSize < 128 || PageSize > 32768 || !std::has_single_bit(uint32_t(PageSize)))
        InternalError("TMapPageMgr.Create", "Invalid database page size");
}

// ---------------------------------------------------------------------------------------------
// Buffer access

uint16_t TMapPageMgr::Get16(int32_t Offset) const {
    // Reads a 16-bit value low byte first, whatever the host's byte order; for example, bytes
    // 0x34, 0x12 give 0x1234. There is no bounds check, so Offset + 1 must lie inside the page
    // buffer.
    return uint16_t(FMapBuffer[std::size_t(Offset)] | FMapBuffer[std::size_t(Offset) + 1] << 8);
}

// Writes a 16-bit value low byte first, matching Get16.
void TMapPageMgr::Put16(int32_t Offset, uint16_t Value) {
    FMapBuffer[std::size_t(Offset)] = uint8_t(Value);
    FMapBuffer[std::size_t(Offset) + 1] = uint8_t(Value >> 8);
}

// Reads a 32-bit value low byte first; Offset + 3 must lie inside the buffer.
uint32_t TMapPageMgr::Get32(int32_t Offset) const {
    const uint8_t* p = FMapBuffer.data() + Offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Writes a 32-bit value low byte first, matching Get32.
void TMapPageMgr::Put32(int32_t Offset, uint32_t Value) {
    uint8_t* p = FMapBuffer.data() + Offset;
    p[0] = uint8_t(Value);
    p[1] = uint8_t(Value >> 8);
    p[2] = uint8_t(Value >> 16);
    p[3] = uint8_t(Value >> 24);
}

// FGlobalHdr must be set before any map operation, since the map page count lives in the global
// header.
uint32_t TMapPageMgr::MapPageCount() const { return FGlobalHdr->MapPageCount(); }

// Entry Index of the buffered map page covers file page ID * FEntriesPerPage + Index, and the
// shift turns that page number into a byte offset. The result is valid only while the buffer holds
// the intended map page.
uint64_t TMapPageMgr::EntryAddress(uint32_t Index) const {
    return (uint64_t(CurrentMapPageID()) * uint64_t(FEntriesPerPage) + Index) << FPageShift;
}

// An entry keeps the owner above bit 4 and the usage in the low 4 bits. Exact compares the whole
// entry. Otherwise any in-use entry (nonzero, free bit clear) with the same owner matches,
// whatever its usage.
bool TMapPageMgr::Matches(uint16_t Entry, uint16_t Owner, uint16_t Usage, bool Exact) {
    if (Exact) return Entry == uint16_t((Owner << 4) | Usage);
    return Entry != 0 && !(Entry & CMapEntryFree) && (Entry >> 4) == Owner;
}

// Reports under the map-corrupt code; the const_cast only lets const members pass this object to
// OrqDatabaseError.
void TMapPageMgr::MapCorrupt(const char* Caller, const std::string& Text) const {
    OrqDatabaseError(CCodeMapCorrupt, Caller, Text, const_cast<TMapPageMgr*>(this));
}

// Reports under the caller-fault code, for addresses or counts that the caller got wrong.
void TMapPageMgr::InternalError(const char* Caller, const std::string& Text) const {
    OrqDatabaseError(CCodeInternal, Caller, Text, const_cast<TMapPageMgr*>(this));
}

// ---------------------------------------------------------------------------------------------
// The chain of map pages

void TMapPageMgr::SyncMapChain(uint32_t Count) {
    // If the cached first address no longer matches the header's first map page, the whole cache
    // is stale and is emptied. Otherwise only the positions at or beyond Count are dropped, and
    // FChainIndex is kept in step with FChain.
    if (!FChain.empty() && FGlobalHdr && FChain.front() != FGlobalHdr->FirstMapPage()) Count = 0;
    while (FChain.size() > Count) {
        FChainIndex.erase(FChain.back());
        FChain.pop_back();
    }
}

// The position stored is the current chain length, so addresses must be added in chain order.
void TMapPageMgr::AddToChain(uint32_t Address) {
    FChainIndex.emplace(Address, uint32_t(FChain.size()));
    FChain.push_back(Address);
}

// FBufferAddress is cleared first, so that a failed read or a wrong page ID leaves no address
// WriteMapPage could write a stray buffer to. The ID stored in the page must equal its position in
// the chain.
void TMapPageMgr::ReadMapPage(uint32_t Address, uint32_t Index) {
    FBufferAddress = 0;
    FDiskMgr->ReadPages(Address, 1, 0, 0, FMapBuffer.data());
    if (CurrentMapPageID() != Index) MapCorrupt("TMapPageMgr.SearchMapsForMapPage", CMapAddressText);
    FBufferAddress = Address;
}

// The buffer is written back to the address it was read from; the assert stops a write when no map
// page has been loaded.
void TMapPageMgr::WriteMapPage() {
    Assert(FBufferAddress != 0, "TMapPageMgr: no map page in the buffer");
    ++FMapWrites;
    FDiskMgr->WritePages(FBufferAddress, 1, 0, 0, FMapBuffer.data());
}

// Extends the cached chain lazily by reading the last known page and following its next link. For
// example, with only the first map page cached and Count 3, it reads page 0 to learn page 1, then
// page 1 to learn page 2. The buffer is left holding the last page read.
void TMapPageMgr::EnsureChain(uint32_t Count) {
    if (FChain.empty()) AddToChain(FGlobalHdr->FirstMapPage());
    if (FChain.size() >= Count) return;
    const uint64_t fileSize = FDiskMgr->GetFileSize();
    while (FChain.size() < Count) {
        const uint32_t index = uint32_t(FChain.size());
        ReadMapPage(FChain.back(), index - 1);
        const uint32_t next = Get32(CMapNextPageOffset);
        // A link must name a page after the fixed area, inside the file, not yet in the chain.
        if (next == 0 || next % uint32_t(FPageSize) != 0 || (next >> FPageShift) < CFixedAreaPages ||
            uint64_t(next) + uint32_t(FPageSize) > fileSize || FChainIndex.count(next))
            MapCorrupt("TMapPageMgr.SearchMapsForMapPage", CMapAddressText);
        // The FChainIndex check above rejects an address already in the chain, so a cyclic chain
        // is caught here instead of looping forever.
        AddToChain(next);
    }
}

// Returns the chain position of a map page address, or -1. On a cache miss the whole chain is
// built before giving up. A cached position at or beyond the current MapPageCount also counts as
// not found.
int64_t TMapPageMgr::ChainIndexOf(uint32_t Address) {
    auto it = FChainIndex.find(Address);
    if (it == FChainIndex.end()) {
        EnsureChain(MapPageCount());
        it = FChainIndex.find(Address);
        if (it == FChainIndex.end()) return -1;
    }
    return it->second < MapPageCount() ? int64_t(it->second) : -1;
}

// Only map pages already in the cached chain are recognised here, along with the fixed area.
bool TMapPageMgr::IsReservedPage(uint64_t Address) const {
    return (Address >> FPageShift) < CFixedAreaPages || FChainIndex.count(uint32_t(Address)) != 0;
}

// Loads map page Index into the buffer and returns its address. A negative Index returns the first
// map page's address without reading anything. Index must be below MapPageCount.
uint32_t TMapPageMgr::SearchMapsForMapPage(int64_t Index) {
    const uint32_t count = MapPageCount();
    if (Index >= int64_t(count)) InternalError("TMapPageMgr.SearchMapsForMapPage", "Map Page pageno invalid");
    if (Index < 0) return FGlobalHdr->FirstMapPage();
    EnsureChain(uint32_t(Index) + 1);
    const uint32_t address = FChain[std::size_t(Index)];
    ReadMapPage(address, uint32_t(Index));
    return address;
}

// Reads map page Index and writes it back unchanged, so the disk manager receives a write of that
// page.
void TMapPageMgr::WriteMapPageIntoTransaction(int64_t Index) {
    SearchMapsForMapPage(Index);
    WriteMapPage();
}

// The new page is appended with ID count and no entries, then the old last page (count - 1) is
// reloaded and linked to it. Afterwards the buffer is rebuilt as the new page's image, so the
// caller can fill entries and write it. The header's map page count is left to the caller, as
// SetMapEntryFlags does.
uint32_t TMapPageMgr::AddNewMapPage() {
    const uint32_t count = MapPageCount();
    EnsureChain(count);
    std::fill(FMapBuffer.begin(), FMapBuffer.end(), 0);
    Put32(CMapPageIDOffset, count);
    // The buffer holds an unwritten image at this point, not a page at a known address, so
    // FBufferAddress is cleared.
    FBufferAddress = 0;
    ++FMapWrites;
    const uint32_t address = FDiskMgr->AppendNewPages(FMapBuffer.data(), 1, 0, 0);
    // Link it behind the last map page of the chain.
    SearchMapsForMapPage(int64_t(count) - 1);
    Put32(CMapNextPageOffset, address);
    WriteMapPage();
    AddToChain(address);
    std::fill(FMapBuffer.begin(), FMapBuffer.end(), 0);
    Put32(CMapPageIDOffset, count);
    FBufferAddress = address;
    return address;
}

// ---------------------------------------------------------------------------------------------
// Free lists

bool TMapPageMgr::ValidListOffset(uint32_t Offset) const {
    // A valid offset points at the start of an entry inside the entry area, with room for both of
    // its bytes.
    return Offset >= uint32_t(CMapHeaderSize) && Offset <= uint32_t(FPageSize) - 2 &&
           (Offset - CMapHeaderSize) % 2 == 0;
}

// Walks the free list from the head in the map header and marks each entry index found. The walk
// fails on an out-of-range offset, an entry visited twice (a cycle), or an entry whose free bit is
// clear.
void TMapPageMgr::CollectFreeList(std::vector<bool>& Marks) const {
    Marks.assign(std::size_t(FEntriesPerPage), false);
    uint32_t offset = Get16(CMapFirstEmptyOffset);
    while (offset != 0) {
        if (!ValidListOffset(offset)) MapCorrupt("TMapPageMgr.OrderEmptySegments", CEmptySegmentText);
        const std::size_t index = (offset - CMapHeaderSize) / 2;
        const uint16_t entry = Get16(int32_t(offset));
        if (Marks[index] || !(entry & CMapEntryFree)) MapCorrupt("TMapPageMgr.OrderEmptySegments", CEmptySegmentText);
        Marks[index] = true;
        offset = entry & CMapLinkMask;
    }
}

// Rebuilds the free list in ascending entry order. The head holds a plain offset, and each member
// holds the free bit plus the next offset. For example, marks at 2 and 5 give head = offset(2),
// entry 2 = free | offset(5), entry 5 = free with link 0. With no marks, the head becomes 0.
void TMapPageMgr::WriteFreeList(const std::vector<bool>& Marks) {
    int32_t previous = CMapFirstEmptyOffset;  // where the link to the next entry goes
    for (std::size_t i = 0; i < Marks.size(); ++i) {
        if (!Marks[i]) continue;
        const int32_t offset = EntryOffset(uint32_t(i));
        Put16(previous, previous == CMapFirstEmptyOffset ? uint16_t(offset) : uint16_t(CMapEntryFree | offset));
        previous = offset;
    }
    Put16(previous, previous == CMapFirstEmptyOffset ? uint16_t(0) : CMapEntryFree);
}

// Sorting the list makes neighbouring free entries follow each other in it, which is the only kind
// of run FindEmptyPagesInMap can find.
void TMapPageMgr::OrderEmptySegments() {
    std::vector<bool> marks;
    CollectFreeList(marks);
    WriteFreeList(marks);
}

// Looks for Count entries that follow each other both in the list and on the page, then unlinks
// them and returns the first one's index. Example: list 3,4,7,8 with Count 2 takes 3 and 4, and
// the head becomes 7. With Count 3 it returns -1. Only the buffer changes; the caller writes it.
int32_t TMapPageMgr::FindEmptyPagesInMap(int32_t Count) {
    static constexpr const char* Caller = "TMapPageMgr.FindEmptyPagesInMap";
    if (Count < 1) InternalError(Caller, "Invalid page count");
    const uint32_t first = Get16(CMapFirstEmptyOffset);
    if (first == 0) return -1;
    if (!ValidListOffset(first) || !(Get16(int32_t(first)) & CMapEntryFree)) MapCorrupt(Caller, CEmptySegmentText);

    uint32_t runStart = first;  // first entry of the current run
    uint32_t beforeRun = 0;     // the list entry before the run; 0 when the run starts the list
    int32_t runLength = 1;
    uint32_t current = first;
    // A list visits each entry once, so more steps than entries mean a cycle.
    int32_t steps = 0;
    while (runLength < Count) {
        const uint32_t next = Get16(int32_t(current)) & CMapLinkMask;
        if (next == 0) return -1;
        if (!ValidListOffset(next) || !(Get16(int32_t(next)) & CMapEntryFree) || ++steps > FEntriesPerPage)
            MapCorrupt(Caller, CEmptySegmentText);
        // Each entry is 2 bytes, so the next entry on the page sits at current + 2.
        if (next == current + 2) {
            ++runLength;
        } else {
            beforeRun = current;
            runStart = next;
            runLength = 1;
        }
        current = next;
    }
    // Unlink the run: whatever followed its last entry takes its place in the list.
    const uint32_t link = Get16(int32_t(current)) & CMapLinkMask;
    // The link left behind is checked before it becomes the head or another member's link.
    if (link != 0 && !ValidListOffset(link)) MapCorrupt(Caller, CEmptySegmentText);
    if (beforeRun == 0)
        Put16(CMapFirstEmptyOffset, uint16_t(link));
    else
        Put16(int32_t(beforeRun), uint16_t(CMapEntryFree | link));
    // Converts the run's first offset into an entry index.
    return int32_t((runStart - CMapHeaderSize) / 2);
}

// ---------------------------------------------------------------------------------------------
// Finding free runs

int64_t TMapPageMgr::TakeRunFromBuffer(int32_t Count) {
    // The unlinked entries keep their free bit; SetMapEntryFlags marks them as owned later. The
    // buffer is written only after the run passes the checks below.
    const int32_t index = FindEmptyPagesInMap(Count);
    if (index < 0) return -1;
    const uint64_t address = EntryAddress(uint32_t(index));
    // The run must be pages of the file that can be handed out: not the fixed area, not a map
    // page, not beyond the end.
    const uint64_t end = address + (uint64_t(Count) << FPageShift);
    if (end > FDiskMgr->GetFileSize()) MapCorrupt("TMapPageMgr.FindEmptyPages", CEmptySegmentText);
    for (uint64_t page = address; page < end; page += uint32_t(FPageSize))
        if (IsReservedPage(page)) MapCorrupt("TMapPageMgr.FindEmptyPages", CEmptySegmentText);
    WriteMapPage();
    return int64_t(address);
}

// The header's hint names the first map page that may have free entries; 0 means none has any, so
// -1 is returned without scanning. A hint that is not a map page in the chain is reported as a
// corrupt header.
int64_t TMapPageMgr::FindEmptyPages(int32_t Count) {
    const uint32_t hint = FGlobalHdr->FirstMapPageEmpty();
    if (hint == 0) return -1;
    const int64_t index = ChainIndexOf(hint);
    if (index < 0)
        OrqDatabaseError(CCodeHdrCorrupt, "TMapPageMgr.FindEmptyPages", "FirstMapPageEmpty is not a map page", this);
    SearchMapsForMapPage(index);
    const int64_t address = TakeRunFromBuffer(Count);
    if (address >= 0) return address;
    // No map page before the hint has free entries: search on after it.
    return SearchMapsForEmptyPages(Count, uint32_t(index) + 1);
}

// 0 stands for "no run found", since address 0 lies in the fixed area and is never handed out.
uint32_t TMapPageMgr::GetNextEmptyPageAddress(int32_t Count) {
    const int64_t address = FindEmptyPages(Count);
    return address < 0 ? 0 : uint32_t(address);
}

// Runs never span map pages: each map page is searched on its own, and the first run found wins.
int64_t TMapPageMgr::SearchMapsForEmptyPages(int32_t Count, uint32_t StartIndex) {
    const uint32_t count = MapPageCount();
    for (uint32_t index = StartIndex; index < count; ++index) {
        SearchMapsForMapPage(index);
        const int64_t address = TakeRunFromBuffer(Count);
        if (address >= 0) return address;
    }
    return -1;
}

// Returns the first map page from StartIndex on whose free list is not empty, or 0. The buffer is
// left on the last page read.
uint32_t TMapPageMgr::SearchMapsForFirstEmptyMapPage(uint32_t StartIndex) {
    const uint32_t count = MapPageCount();
    for (uint32_t index = StartIndex; index < count; ++index) {
        const uint32_t address = SearchMapsForMapPage(index);
        if (Get16(CMapFirstEmptyOffset) != 0) return address;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Marking pages

void TMapPageMgr::AdjustMapPageFlags(uint16_t Flags, uint32_t Address, int32_t Count) {
    // Splits a page range at map page boundaries. For example, a range starting at entry E - 2
    // with Count 5 (E entries per page) sets 2 entries on one map page and 3 on the next. A Count
    // of zero or less does nothing.
    if (Count < 2) {
        if (Count == 1) SetMapEntryFlags(Flags, Address, 1);
        return;
    }
    uint64_t address = Address;
    int64_t left = Count;
    while (left > 0) {
        if (address >= CAddressSpace) InternalError("TMapPageMgr.AdjustMapPageFlags", CMapCorruptedText);
        const uint64_t page = address >> FPageShift;
        const int64_t inThisMap = FEntriesPerPage - int64_t(page % uint64_t(FEntriesPerPage));
        const int32_t stretch = int32_t(std::min(left, inThisMap));
        SetMapEntryFlags(Flags, uint32_t(address), stretch);
        address += uint64_t(stretch) << FPageShift;
        left -= stretch;
    }
}

// Sets Count entries on a single map page. A Flags value without the free bit marks the pages as
// owned; with the free bit it returns them to the free list.
void TMapPageMgr::SetMapEntryFlags(uint16_t Flags, uint32_t Address, int32_t Count) {
    static constexpr const char* Caller = "TMapPageMgr.SetMapEntryFlags";
    if (Count < 1 || Address % uint32_t(FPageSize) != 0) InternalError(Caller, CMapCorruptedText);
    const uint32_t page = Address >> FPageShift;
    const uint32_t mapIndex = page / uint32_t(FEntriesPerPage);
    const uint32_t first = page % uint32_t(FEntriesPerPage);
    // The range must fit within one map page; AdjustMapPageFlags does the splitting.
    if (int64_t(first) + Count > FEntriesPerPage) InternalError(Caller, CMapCorruptedText);
    const bool owned = !(Flags & CMapEntryFree);
    const uint32_t count = MapPageCount();
    // Marking as owned may reach one map page past the last, because the file grows at its end.
    // Freeing may only touch pages that are already mapped.
    if ((owned && mapIndex > count) || (!owned && mapIndex >= count)) InternalError(Caller, CMapCorruptedText);

    uint32_t addedMapPage = 0;
    if (mapIndex == count) {
        // The pages lie just beyond the last map page's range: that range needs its map page.
        addedMapPage = AddNewMapPage();
        FGlobalHdr->SetMapPageCount(count + 1);
    } else {
        SearchMapsForMapPage(mapIndex);
    }

    if (owned) {
        // The pages came off a free list (FindEmptyPagesInMap) or from the end of the file.
        for (int32_t i = 0; i < Count; ++i) Put16(EntryOffset(first + uint32_t(i)), Flags);
    } else {
        // Only pages that were handed out can come back: never a fixed or map page, nor a page that
        // was never used (it may lie beyond the end of the file).
        for (int32_t i = 0; i < Count; ++i)
            if (IsReservedPage(EntryAddress(first + uint32_t(i))) || Get16(EntryOffset(first + uint32_t(i))) == 0)
                InternalError(Caller, CMapCorruptedText);
        std::vector<bool> marks;
        CollectFreeList(marks);
        // The freed entries join the existing free list, which is then rewritten in sorted order.
        // An entry that was already free is simply marked twice.
        for (int32_t i = 0; i < Count; ++i) marks[first + uint32_t(i)] = true;
        WriteFreeList(marks);
    }
    WriteMapPage();

    // Keep the hint: the first map page with free entries.
    const uint32_t here = FBufferAddress;
    const uint32_t hint = FGlobalHdr->FirstMapPageEmpty();
    if (Get16(CMapFirstEmptyOffset) == 0) {
        // Pages before the hint have no free entries, so only the pages after this one can.
        if (hint == here) FGlobalHdr->SetFirstMapPageEmpty(SearchMapsForFirstEmptyMapPage(mapIndex + 1));
    } else if (hint != here) {
        // A hint that names no map page in the chain is reported as a corrupt header.
        const int64_t hintIndex = hint == 0 ? -1 : ChainIndexOf(hint);
        if (hint != 0 && hintIndex < 0)
            OrqDatabaseError(CCodeHdrCorrupt, Caller, "FirstMapPageEmpty is not a map page", this);
        // This page gained free entries, so it becomes the hint when there was none or the hint
        // lies after it.
        if (hint == 0 || hintIndex > int64_t(mapIndex)) FGlobalHdr->SetFirstMapPageEmpty(here);
    }

    // The new map page's own entry is marked last, because the recursive call reuses the buffer.
    // Its usage is CUsageMapPage.
    if (addedMapPage != 0) SetMapEntryFlags(CUsageMapPage, addedMapPage, 1);
}

// ---------------------------------------------------------------------------------------------
// Owners

void TMapPageMgr::DeleteOwnedPages(uint16_t Owner, uint16_t Usage, bool Exact, std::vector<uint32_t>& List,
                                   uint32_t MaxPages) {
    // Frees every matching entry on every map page, skipping fixed and map pages. It stops once
    // MaxPages addresses are listed, where 0 means no limit. Each changed page's free list is
    // collected once and then rewritten in order.
    List.clear();
    const uint32_t count = MapPageCount();
    uint32_t firstWithFree = 0;
    std::vector<bool> marks;
    const auto full = [&] { return MaxPages > 0 && List.size() >= MaxPages; };
    for (uint32_t index = 0; index < count && !full(); ++index) {
        const uint32_t address = SearchMapsForMapPage(index);
        bool changed = false;
        for (uint32_t i = 0; i < uint32_t(FEntriesPerPage) && !full(); ++i) {
            if (!Matches(Get16(EntryOffset(i)), Owner, Usage, Exact)) continue;
            const uint64_t pageAddress = EntryAddress(i);
            if (IsReservedPage(pageAddress)) continue;
            if (!changed) CollectFreeList(marks);
            changed = true;
            marks[i] = true;
            List.push_back(uint32_t(pageAddress));
        }
        if (changed) {
            WriteFreeList(marks);
            WriteMapPage();
        }
        // Pages are visited from index 0, so the first visited page with free entries is the
        // earliest one; if none is found the hint is left as it was.
        if (firstWithFree == 0 && Get16(CMapFirstEmptyOffset) != 0) firstWithFree = address;
    }
    if (firstWithFree != 0) FGlobalHdr->SetFirstMapPageEmpty(firstWithFree);
}

// Unlike DeleteOwnedPages, this lists matching fixed-area and map pages too, and it changes
// nothing.
void TMapPageMgr::ListPagesUsedByOwner(uint16_t Owner, uint16_t Usage, bool Exact, std::vector<uint32_t>& List) {
    List.clear();
    const uint32_t count = MapPageCount();
    for (uint32_t index = 0; index < count; ++index) {
        SearchMapsForMapPage(index);
        for (uint32_t i = 0; i < uint32_t(FEntriesPerPage); ++i)
            if (Matches(Get16(EntryOffset(i)), Owner, Usage, Exact)) List.push_back(uint32_t(EntryAddress(i)));
    }
}

// ---------------------------------------------------------------------------------------------
// Debug aids

void TMapPageMgr::DebugDumpMapContents(TStrings* List) {
    // Each entry prints as "i:X 0" when unused, "i:E link" when free, or "i:U owner,usage" when in
    // use, with the usage in hex.
    if (!List) return;
    const uint32_t count = MapPageCount();
    for (uint32_t index = 0; index < count; ++index) {
        const uint32_t address = SearchMapsForMapPage(index);
        List->Add(Format("Map Addr= %d ID= %d NextAddr= %d FirstE= %d",
                         {address, CurrentMapPageID(), Get32(CMapNextPageOffset), unsigned(Get16(CMapFirstEmptyOffset))}));
        std::string line;
        for (uint32_t i = 0; i < uint32_t(FEntriesPerPage); ++i) {
            const uint16_t entry = Get16(EntryOffset(i));
            if (i > 0) line += "  ";
            if (entry == 0)
                line += Format("%d:X 0", {i});
            else if (entry & CMapEntryFree)
                line += Format("%d:E %d", {i, unsigned(entry & CMapLinkMask)});
            else
                line += Format("%d:U %d,%x", {i, unsigned(entry >> 4), unsigned(entry & 0xF)});
        }
        List->Add(line);
    }
}

// Lists, as four hex digits, every entry whose value lies from 9 to 32767.
void TMapPageMgr::DebugCheckContents(TStrings* List) {
    if (!List) return;
    const uint32_t count = MapPageCount();
    for (uint32_t index = 0; index < count; ++index) {
        SearchMapsForMapPage(index);
        for (uint32_t i = 0; i < uint32_t(FEntriesPerPage); ++i) {
            const uint16_t entry = Get16(EntryOffset(i));
            if (entry >= 9 && entry <= 32767) List->Add(IntToHex(entry, 4));
        }
    }
}

// The map needs one page per FEntriesPerPage file pages, rounded up; for example, 1000 file pages
// with 2000 entries per page need 1. A mismatch returns the text, and a match returns an empty
// string.
std::string TMapPageMgr::DebugCheckStatus() {
    const uint64_t pages = FDiskMgr->GetFileSize() / uint32_t(FPageSize);
    const uint64_t needed = pages / uint32_t(FEntriesPerPage) + (pages % uint32_t(FEntriesPerPage) ? 1 : 0);
    return needed != MapPageCount() ? "Map page count/file size out of sync" : "";
}

// Returns 0 when the whole entry, owner and usage together, equals Owner. It returns -2 when the
// entry is free, and otherwise Owner. An address beyond the mapped range is a caller fault.
int32_t TMapPageMgr::DebugCheckAddressOwnerFlags(uint16_t Owner, uint32_t Address) {
    const uint32_t page = Address >> FPageShift;
    const uint32_t mapIndex = page / uint32_t(FEntriesPerPage);
    if (mapIndex >= MapPageCount()) InternalError("TMapPageMgr.DebugCheckAddressOwnerFlags", CIllegalMapAddressText);
    SearchMapsForMapPage(mapIndex);
    const uint16_t entry = Get16(EntryOffset(page % uint32_t(FEntriesPerPage)));
    if (entry == Owner) return 0;
    if (entry & CMapEntryFree) return -2;
    return Owner;
}

}  // namespace ostra
