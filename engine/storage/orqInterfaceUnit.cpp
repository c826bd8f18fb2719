// orqInterfaceUnit: the block storage base and the in-memory block storage. The disk storage
// is in orqDiskIOInterface.cpp and the blob chains in orqBlobInterface.cpp (one header for all).
#include "engine/storage/orqInterfaceUnit.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/storage/orqErrors.h"
#include "host/StringList.h"
#include "host/SysUtils.h"

namespace ostra {

// ---------------------------------------------------------------------------------------------
// TBaseIOInterface

void TBaseIOInterface::NotImplemented(const char* Caller) {
    // Each of the base's block operations below ends here, raising a database error that carries
    // the caller's name.
    OrqDatabaseError(10065, Caller, "", this);
}

void TBaseIOInterface::Open() {
    // The owner packs FTableID shifted four bits left with FUsage ORed into the low bits; for
    // example, table 3 with usage 2 gives (3 << 4) | 2 = 50, and the 16-bit cast drops any higher
    // table bits.
    FOwner = static_cast<uint16_t>((FTableID << 4) | FUsage);
}

void TBaseIOInterface::Empty(bool Exact) {
    NotImplemented("TBaseIOInterface.Empty");
}

uint32_t TBaseIOInterface::AllocateNewAddress(uint32_t Size, const void* Buffer) {
    NotImplemented("TBaseIOInterface.AllocateNewAddress");
}

void TBaseIOInterface::ReleaseBlock(uint32_t Address, uint32_t Size) {
    NotImplemented("TBaseIOInterface.ReleaseBlock");
}

void TBaseIOInterface::WriteBlock(uint32_t Address, uint32_t Size, const void* Buffer) {
    NotImplemented("TBaseIOInterface.WriteBlock");
}

void TBaseIOInterface::WriteBlockHeader(uint32_t Address, uint32_t Size, const void* Buffer) {
    NotImplemented("TBaseIOInterface.WriteBlockHeader");
}

// ---------------------------------------------------------------------------------------------
// TMemoryIOInterface

namespace {

// Stamps of memory blocks: unique in the process, so that a tree that checked a page under one
// stamp never takes another content (another storage's, or a reused handle's) for it.
std::atomic<uint64_t> GMemoryBlockStamp{0};

// fetch_add returns the old value, so adding 1 makes the first stamp 1 and keeps 0 free to mean no
// stamp, as in ReleaseStamp and the unlisted entries of MakeStamps.
uint64_t NewMemoryBlockStamp() { return GMemoryBlockStamp.fetch_add(1, std::memory_order_relaxed) + 1; }

// At least eight bytes, so that a live block always has bytes, and blocks stay aligned.
uint32_t CapacityOf(uint32_t Size) { return Size > 0 ? uint32_t((uint64_t(Size) + 7) & ~uint64_t(7)) : 8; }

constexpr char CWriteCaller[] = "TMemoryIOInterface.WriteBlock";
constexpr char CReadCaller[] = "TMemoryIOInterface.ReadBlock";

}  // namespace

// This is the latest stamp given in the process, or 0 before any. Empty and ReleaseStamp advance
// the counter, so the stamp of a block that is gone is never the latest one.
uint64_t LastMemoryBlockStamp() { return GMemoryBlockStamp.load(std::memory_order_relaxed); }

TMemoryIOInterface::TMemoryIOInterface() {
    FIOMode = iomMemory;
}

TMemoryIOInterface::~TMemoryIOInterface() {
    Empty(false);
}

void TMemoryIOInterface::Empty(bool Exact) {
    // Empty resets the storage to the state of a new one: slots, free lists, links, stamps, small
    // chunks, frames, pieces and large blocks. The swap and shrink idioms return the memory
    // instead of only clearing sizes, and the content-change count moves as in every mutating call
    // here.
    ++FContentChanges;
    FSlots.clear();
    FSlots.shrink_to_fit();
    FSlotChunks.clear();
    FSlotChunks.shrink_to_fit();
    FSlotCount = 0;
    std::vector<uint32_t>().swap(FFreeSlots);
    FCount = FHead = FTail = 0;
    FLinked = false;
    FDense = true;
    std::vector<std::pair<uint32_t, uint32_t>>().swap(FLinks);
    // Blocks that were stamped are gone: the last stamp given names none of them any more.
    if (FStamped) NewMemoryBlockStamp();
    std::vector<uint64_t>().swap(FStamps);
    FStamped = false;
    for (auto& chunk : FSmall) chunk.reset();
    std::vector<TFrame>().swap(FFrames);
    FNext = FRegionEnd = 0;
    FFreeBytes.clear();
    std::vector<platform::TMemoryChunk>().swap(FPieces);
    FPieceBytes = FPieceLeft = 0;
    FPieceNext = nullptr;
    FFramesMade = 0;
    std::vector<platform::TMemoryChunk>().swap(FLarge);
    std::vector<uint8_t*>().swap(FFreeFrames);
    std::vector<uint32_t>().swap(FResident);
    FClock = 0;
    // Closing the side file drops all spilled frames, and FSpillFailed is cleared so a later spill
    // may open a new file.
    FSideFile.Close();
    FSpillFailed = false;
    FSpilledFrames = 0;
}

void TMemoryIOInterface::SetSpillBudget(size_t Bytes) {
    // The byte budget becomes a limit on resident frames, where 0 means no limit and any other
    // budget allows at least 2 frames. For example, a budget of 3.5 frames gives 3, and a budget
    // of half a frame still gives 2.
    FSpillBudget = Bytes;
    FFrameLimit = Bytes == 0 ? 0 : uint32_t(std::clamp<size_t>(Bytes / CFrameBytes, 2, std::numeric_limits<uint32_t>::max()));
}

void TMemoryIOInterface::SetSpillEncrypted(bool Value) {
    FSpillEncrypted = Value;
    // Work is needed only when encryption is turned on over an open side file in clear; otherwise
    // the flag is just recorded.
    if (!Value || !FSideFile.IsOpen() || FSideFile.Encrypted()) return;
    // A side file in clear may take no frame of encrypted data: with none of its frames used it
    // goes (the next spill opens an encrypted one), else this storage spills no more.
    const bool used = std::any_of(FFrames.begin(), FFrames.end(), [](const TFrame& Frame) { return Frame.OnFile; });
    if (!used) FSideFile.Close();
    // A set FSpillFailed stops TakeFrameMemory from evicting, so frames then stay in memory past
    // the budget.
    FSpillFailed = used;
}

size_t TMemoryIOInterface::HeldBytes() const {
    // The sum counts memory held, not memory in use. Each small chunk counts at its full size,
    // which doubles from CSmallChunkFirst by index. Every frame carved from pieces counts, along
    // with the slot chunks at their growing sizes and the capacities of links and stamps. Pinned
    // frames count separately because their memory comes from FLarge, not from pieces.
    size_t bytes = 0;
    for (uint32_t k = 0; k < CSmallChunks; ++k)
        if (FSmall[k]) bytes += size_t(CSmallChunkFirst) << k;
    bytes += size_t(FFramesMade) * CFrameBytes;
    for (size_t k = 0; k < FSlotChunks.size(); ++k)
        bytes += size_t(k < CSlotGrowingChunks ? CSlotChunkFirst << k : CSlotChunkLast) * sizeof(TSlot);
    bytes += FLinks.capacity() * sizeof(FLinks[0]) + FStamps.capacity() * sizeof(uint64_t);
    for (const TFrame& frame : FFrames)
        if (frame.Pinned) bytes += CFrameBytes;
    return bytes;
}

uint32_t TMemoryIOInterface::AddSlot() {
    // Handles are 1-based, with 0 meaning none, so the slot count stops short of the 32-bit
    // maximum.
    if (FSlotCount >= std::numeric_limits<uint32_t>::max() - 1)
        OrqDatabaseError(8581, "TMemoryIOInterface.AllocateNewAddress", "Memory storage is full", this);
    // Slot chunks double from CSlotChunkFirst for the first CSlotGrowingChunks chunks, then stay
    // at CSlotChunkLast. slotsInChunks is what the existing chunks hold: with 3 growing chunks of
    // first size F, that is F + 2F + 4F = F * (2^3 - 1) = 7F.
    const uint32_t chunks = uint32_t(FSlots.size());
    const uint32_t slotsInChunks = chunks <= CSlotGrowingChunks
                                       ? CSlotChunkFirst * ((uint32_t(1) << chunks) - 1)
                                       : CSlotsInGrowingChunks + (chunks - CSlotGrowingChunks) * CSlotChunkLast;
    // A chunk is added only when every existing slot is in use. Its slots are value-initialised in
    // place, and FSlots records a pointer to its first slot.
    if (FSlotCount == slotsInChunks) {
        const uint32_t slots = chunks < CSlotGrowingChunks ? CSlotChunkFirst << chunks : CSlotChunkLast;
        FSlotChunks.emplace_back(size_t(slots) * sizeof(TSlot));
        FSlots.push_back(std::uninitialized_value_construct_n(reinterpret_cast<TSlot*>(FSlotChunks.back().Data()), slots) -
                         slots);
    }
    // A chunk kept from before a rewind holds old slots.
    Slot(FSlotCount) = TSlot{};
    // The returned handle is the slot index plus one.
    return ++FSlotCount;
}

uint32_t TMemoryIOInterface::NewHandle(uint32_t Size, uint32_t Loc) {
    uint32_t handle;
    // A released handle is reused before a new slot is added, with the one released last taken
    // first.
    if (!FFreeSlots.empty()) {
        handle = FFreeSlots.back();
        // The allocation order is the handles' order no more: it is kept in links from now on.
        if (!FLinked) LinkSlots();
        FFreeSlots.pop_back();
    } else {
        handle = AddSlot();
    }
    TSlot& slot = Slot(handle - 1);
    slot.Loc = Loc;
    slot.Size = Size;
    // With links, the new handle joins the tail, so the list keeps allocation order. Without
    // links, ascending handles already are that order, so only an empty head needs setting.
    if (FLinked) {
        if (FLinks.size() < FSlotCount) FLinks.resize(FSlotCount);
        FLinks[handle - 1] = {FTail, 0};
        if (FTail)
            FLinks[FTail - 1].second = handle;
        else
            FHead = handle;
        FTail = handle;
    } else if (FHead == 0) {
        FHead = handle;  // a new handle is the largest
    }
    // Stamps are kept only once MakeStamps has run, and each new block then takes a fresh stamp.
    if (FStamped) {
        if (FStamps.size() < FSlotCount) FStamps.resize(FSlotCount);
        FStamps[handle - 1] = NewMemoryBlockStamp();
    }
    ++FCount;
    return handle;
}

// This builds the (previous, next) list over the listed handles in ascending order, which until
// now was the allocation order. From then on, NewHandle and ReleaseBlock keep the list up to date.
void TMemoryIOInterface::LinkSlots() {
    FLinks.assign(FSlotCount, {0, 0});
    uint32_t previous = 0;
    FHead = 0;
    for (uint32_t h = 1; h <= FSlotCount; ++h) {
        if (!Listed(h)) continue;
        FLinks[h - 1].first = previous;
        if (previous)
            FLinks[previous - 1].second = h;
        else
            FHead = h;
        previous = h;
    }
    FTail = previous;
    FLinked = true;
}

// Rewind runs when the last block goes. Handles restart from 1 and space from offset 0, but slot
// chunks, small chunks and frame memory are kept for reuse, and AddSlot clears each reused slot.
void TMemoryIOInterface::Rewind() {
    FSlotCount = 0;
    FDense = true;
    FFreeSlots.clear();
    FHead = FTail = 0;
    FLinked = false;
    FLinks.clear();
    FStamps.clear();
    FFreeBytes.clear();
    // The first small chunk, when there is one, is the region of the next block again (its bytes
    // were all released).
    FNext = 0;
    FRegionEnd = FSmall[0] ? CSmallChunkFirst : 0;
    // What the frames hold is used no more: nothing is written or read back.
    for (TFrame& frame : FFrames) frame.Dirty = frame.OnFile = false;
}

// Stamping is turned on here, and every listed block takes a fresh stamp while unlisted handles
// keep 0.
uint64_t* TMemoryIOInterface::MakeStamps() {
    FStamped = true;
    FStamps.assign(FSlotCount, 0);
    for (uint32_t h = 1; h <= FSlotCount; ++h)
        if (Listed(h)) FStamps[h - 1] = NewMemoryBlockStamp();
    return FStamps.data();
}

void TMemoryIOInterface::Restamp(uint32_t Address) {
    // Every write path calls Restamp, so a block's stamp changes whenever its bytes may have
    // changed.
    ++FContentChanges;
    if (FStamped) FStamps[Address - 1] = NewMemoryBlockStamp();
}

void TMemoryIOInterface::ReleaseStamp(uint32_t Address) {
    // The block goes: the counter moves on, so that its last stamp is not the last one given.
    FStamps[Address - 1] = 0;
    NewMemoryBlockStamp();
}

// ----- The space

uint64_t TMemoryIOInterface::TakeBytes(uint32_t Capacity) {
    // The next block of the region (the common case).
    if (FFreeBytes.empty() && FNext + Capacity <= FRegionEnd && Capacity <= CFrameBytes) {
        const uint64_t offset = FNext;
        FNext += Capacity;
        return offset;
    }
    // A released block of the same capacity is reused before new space is taken. List entries are
    // Loc values, where Loc = offset / 8 + 1, so Loc 5 means offset 32.
    for (auto& [capacity, list] : FFreeBytes)
        if (capacity == Capacity && !list.empty()) {
            const uint64_t offset = uint64_t(list.back() - 1) * 8;
            list.pop_back();
            return offset;
        }
    // The small chunks double from S = CSmallChunkFirst and sit back to back, so chunk k starts at
    // S * (2^k - 1). For example, chunk 2 starts at 3S and is 4S long, and smallEnd is where the
    // last chunk ends.
    const uint64_t smallEnd = uint64_t(CSmallChunkFirst) * ((uint64_t(1) << CSmallChunks) - 1);
    uint64_t offset = FNext;
    bool newRegion = false;
    if (Capacity > CFrameBytes) {
        // Frames of its own, from the next frame boundary.
        offset = std::max<uint64_t>(CFrameBytes, (FNext + CFrameBytes - 1) & ~uint64_t(CFrameBytes - 1));
    } else if (FNext + Capacity > FRegionEnd) {
        // The rest of the region is left unused (less than one block: a storage's blocks have one
        // size): the next small chunk that holds the block, else the next frame.
        offset = FRegionEnd;
        newRegion = true;
        for (;;) {
            if (offset >= smallEnd) {
                offset = std::max<uint64_t>(offset, CFrameBytes);
                break;
            }
            // k is the small chunk that holds offset, because offset / S + 1 lies in [2^k,
            // 2^(k+1)). For example, offset 3S gives 4, whose bit width is 3, so k = 2.
            const uint32_t k = uint32_t(std::bit_width(offset / CSmallChunkFirst + 1)) - 1;
            // The block is placed at the start of chunk k only if its capacity is at most that
            // chunk's size; otherwise the whole chunk is skipped.
            if (Capacity <= (uint64_t(CSmallChunkFirst) << k)) break;
            offset += uint64_t(CSmallChunkFirst) << k;
        }
    }
    // A large block's end is rounded up to whole frames, so a capacity of 1.5 frames takes 2.
    const uint64_t end = offset + (Capacity > CFrameBytes ? (uint64_t(Capacity) + CFrameBytes - 1) & ~uint64_t(CFrameBytes - 1)
                                                          : Capacity);
    uint64_t regionEnd = FRegionEnd;
    if (newRegion) {
        const uint32_t k = uint32_t(std::bit_width(offset / CSmallChunkFirst + 1)) - 1;
        // A new region ends with its small chunk, or with its frame when it lies past the small
        // chunks.
        regionEnd = offset < smallEnd ? offset + (uint64_t(CSmallChunkFirst) << k) : offset + CFrameBytes;
    }
    // Every block of a region entered lies below the limit.
    if (std::max(end, regionEnd) / 8 >= CLocLimit - 1)
        OrqDatabaseError(8581, "TMemoryIOInterface.AllocateNewAddress", "Memory storage is full", this);
    if (Capacity > CFrameBytes) {
        AddLargeFrames(offset, Capacity);
        // Both FNext and FRegionEnd move past a large block, so the next small block always starts
        // a new region.
        FNext = FRegionEnd = end;
    } else {
        if (newRegion) {
            EnterRegion(offset);
            FRegionEnd = regionEnd;
        }
        FNext = end;
    }
    return offset;
}

void TMemoryIOInterface::EnterRegion(uint64_t Offset) {
    // Offsets below CFrameBytes are small chunks, each made once and kept across Rewind. Higher
    // offsets are frames, which get memory on first entry and join the resident list.
    if (Offset < CFrameBytes) {
        const uint32_t k = uint32_t(std::bit_width(Offset / CSmallChunkFirst + 1)) - 1;
        const size_t bytes = size_t(CSmallChunkFirst) << k;
        if (!FSmall[k]) FSmall[k] = std::make_unique<platform::TMemoryChunk>(bytes);
        platform::PoisonMemory(FSmall[k]->Data(), bytes);  // bytes not yet given out
        return;
    }
    const uint32_t number = uint32_t(Offset >> CFrameShift);
    if (FFrames.size() <= number) FFrames.resize(size_t(number) + 1);
    if (!FFrames[number].Memory) {
        uint8_t* memory = TakeFrameMemory();
        FFrames[number].Memory = memory;
        FResident.push_back(number);
    }
    TFrame& frame = FFrames[number];
    // New blocks are about to be written into the frame, so it is marked dirty, its file copy
    // stops counting, and its use time becomes the newest.
    frame.Dirty = true;
    frame.OnFile = false;
    frame.Used = ++FClock;
    platform::PoisonMemory(frame.Memory, CFrameBytes);
}

void TMemoryIOInterface::AddLargeFrames(uint64_t Offset, uint32_t Capacity) {
    const uint32_t first = uint32_t(Offset >> CFrameShift);
    const uint32_t count = uint32_t((uint64_t(Capacity) + CFrameBytes - 1) >> CFrameShift);
    if (FFrames.size() < size_t(first) + count) FFrames.resize(size_t(first) + count);
    // One piece, so that the block's bytes are contiguous.
    FLarge.emplace_back(size_t(count) << CFrameShift);
    uint8_t* memory = FLarge.back().Data();
    platform::PoisonMemory(memory, size_t(count) << CFrameShift);
    for (uint32_t i = 0; i < count; ++i) {
        TFrame& frame = FFrames[first + i];
        // Pooled memory that an unpinned frame already had goes back to the free frames. Pinned
        // frames are left off the resident list, so eviction in TakeFrameMemory never picks them.
        if (frame.Memory && !frame.Pinned) {
            FResident.erase(std::find(FResident.begin(), FResident.end(), first + i));
            FFreeFrames.push_back(frame.Memory);
        }
        frame.Memory = memory + (size_t(i) << CFrameShift);
        frame.Pinned = true;
        frame.Dirty = frame.OnFile = false;
    }
}

uint8_t* TMemoryIOInterface::TakeFrameMemory() {
    // Past the budget, the frames used least recently leave memory.
    while (FFrameLimit != 0 && !FSpillFailed && FResident.size() >= FFrameLimit) {
        // A linear scan finds the resident frame with the smallest use time.
        size_t victim = 0;
        for (size_t i = 1; i < FResident.size(); ++i)
            if (FFrames[FResident[i]].Used < FFrames[FResident[victim]].Used) victim = i;
        TFrame& frame = FFrames[FResident[victim]];
        // A dirty victim is written to the side file first. If that fails, eviction stops and
        // memory grows past the budget.
        if (frame.Dirty && !WriteFrame(FResident[victim])) break;
        FFreeFrames.push_back(frame.Memory);
        frame.Memory = nullptr;
        frame.Dirty = false;
        // The victim is swap-removed, since order in the resident list does not matter when the
        // victim is found by scan.
        FResident[victim] = FResident.back();
        FResident.pop_back();
    }
    if (!FFreeFrames.empty()) {
        uint8_t* memory = FFreeFrames.back();
        FFreeFrames.pop_back();
        return memory;
    }
    if (FPieceLeft == 0) {
        // Pieces double up to CFramePieceMax, and stop at the budget.
        size_t bytes = std::min(std::max<size_t>(FPieceBytes * 2, CFrameBytes), CFramePieceMax);
        // For example, with a limit of 10 frames and 8 already made, the piece holds at most 2
        // frames, so while spilling works no more frames are carved than the limit allows.
        if (FFrameLimit != 0 && !FSpillFailed && FFramesMade < FFrameLimit)
            bytes = std::min(bytes, size_t(FFrameLimit - FFramesMade) << CFrameShift);
        FPieces.emplace_back(bytes);
        FPieceBytes = bytes;
        FPieceNext = FPieces.back().Data();
        FPieceLeft = bytes;
    }
    // Frames are carved from the current piece one at a time, and pieces are freed only by Empty.
    uint8_t* memory = FPieceNext;
    FPieceNext += CFrameBytes;
    FPieceLeft -= CFrameBytes;
    ++FFramesMade;
    return memory;
}

bool TMemoryIOInterface::OpenSideFile() { return FSideFile.Open(".ostra-memory-", FSpillEncrypted); }

bool TMemoryIOInterface::WriteFrame(uint32_t Frame) {
    TFrame& frame = FFrames[Frame];
    // On any failure FSpillFailed is set, which stops further eviction in TakeFrameMemory.
    if (!FSideFile.IsOpen() && !OpenSideFile()) {
        FSpillFailed = true;
        return false;
    }
    // Released blocks' bytes go too: the file takes the frame whole.
    platform::UnpoisonMemory(frame.Memory, CFrameBytes);
    // A frame written again takes a key stream offset never used before.
    if (!FSideFile.Write(int64_t(Frame - 1) << CFrameShift, frame.Memory, CFrameBytes, FNextStream)) {
        FSpillFailed = true;
        return false;
    }
    // The file position is (Frame - 1) frames, placing frame 1 at 0, because frame 0's range is
    // the small chunks, which never spill. The stream offset is kept per frame so LoadFrame can
    // read the frame back with it.
    frame.Stream = FNextStream;
    FNextStream += CFrameBytes;
    frame.OnFile = true;
    frame.Dirty = false;
    ++FSpilledFrames;
    return true;
}

void TMemoryIOInterface::LoadFrame(uint32_t Frame) {
    // TakeFrameMemory may evict another resident frame to make room.
    uint8_t* memory = TakeFrameMemory();
    // The frame comes back whole, released blocks' bytes too.
    platform::UnpoisonMemory(memory, CFrameBytes);
    // A frame that was never written, or whose side file is closed, cannot come back. Its memory
    // goes back to the free frames before the error is raised.
    if (!FFrames[Frame].OnFile || !FSideFile.IsOpen() ||
        FSideFile.Read(int64_t(Frame - 1) << CFrameShift, memory, CFrameBytes, FFrames[Frame].Stream) != int64_t(CFrameBytes)) {
        FFreeFrames.push_back(memory);
        OrqDatabaseError(9217, CReadCaller, "Unable to complete file read operation", this);
    }
    TFrame& frame = FFrames[Frame];
    frame.Memory = memory;
    frame.Dirty = false;
    FResident.push_back(Frame);
}

// ----- Blocks

void TMemoryIOInterface::SetDenseLayout(uint32_t Size) {
    // A dense storage keeps no slots: all its blocks share one size, so each handle's place
    // follows from its number. FDenseSmall[k] counts the blocks in small chunks 0..k, with each
    // chunk's remainder left unused. For example, chunks of 64 and 128 bytes at capacity 48 hold 1
    // and 2 blocks, which gives counts of 1 and 3.
    FDenseSize = Size;
    FDenseCapacity = CapacityOf(Size);
    uint32_t blocks = 0;
    for (uint32_t k = 0; k < CSmallChunks; ++k) {
        if (FDenseCapacity <= CFrameBytes) blocks += (CSmallChunkFirst << k) / FDenseCapacity;
        FDenseSmall[k] = blocks;
    }
    FDensePerFrame = FDenseCapacity <= CFrameBytes ? CFrameBytes / FDenseCapacity : 0;
    FDenseFrames = uint32_t((uint64_t(FDenseCapacity) + CFrameBytes - 1) >> CFrameShift);
}

// A dense storage becomes slotted here: each handle's derived location is stored in a slot,
// rebuilt from handle 1 in order so every handle keeps its number.
void TMemoryIOInterface::Materialize() {
    if (!FDense) return;
    const uint32_t count = FSlotCount;
    std::vector<uint32_t> locs(count);
    for (uint32_t i = 0; i < count; ++i) locs[i] = DenseLoc(i);
    FDense = false;
    FSlotCount = 0;
    for (uint32_t i = 0; i < count; ++i) Slot(AddSlot() - 1) = TSlot{locs[i], FDenseSize};
}

uint32_t TMemoryIOInterface::AllocateNewAddress(uint32_t Size, const void* Buffer) {
    ++FContentChanges;
    // A block of a different size ends the dense layout, for example 40-byte rows followed by one
    // of 48 bytes.
    if (FDense && FSlotCount > 0 && Size != FDenseSize) Materialize();
    const uint32_t capacity = CapacityOf(Size);
    // A block of a dense storage that follows the last one in its region lies where the layout
    // puts it; one that starts a region is checked against the layout.
    const bool follows = FDense && FSlotCount > 0 && FNext + capacity <= FRegionEnd && capacity <= CFrameBytes;
    const uint64_t offset = TakeBytes(capacity);
    uint32_t handle;
    if (FDense) {
        // The first block of a dense storage fixes the layout from its size.
        if (FSlotCount == 0) SetDenseLayout(Size);
        if (FSlotCount >= std::numeric_limits<uint32_t>::max() - 1 ||
            (!follows && DenseLoc(FSlotCount) != uint32_t(offset / 8 + 1)))
            OrqDatabaseError(8581, "TMemoryIOInterface.AllocateNewAddress", "Memory storage layout error", this);
        handle = ++FSlotCount;
        // Dense handles are always in allocation order, so only an empty head needs setting.
        if (FHead == 0) FHead = handle;
        if (FStamped) {
            if (FStamps.size() < FSlotCount) FStamps.resize(FSlotCount);
            FStamps[handle - 1] = NewMemoryBlockStamp();
        }
        ++FCount;
    } else {
        handle = NewHandle(Size, uint32_t(offset / 8 + 1));
    }
    uint8_t* bytes = Where(offset, true);
    platform::UnpoisonMemory(bytes, capacity);
    // Bytes that Buffer gives are not zeroed first.
    if (Buffer && Size > 0) {
        std::memcpy(bytes, Buffer, Size);
        // The rounding tail past Size is zeroed; for example, Size 13 gives capacity 16 and 3 zero
        // bytes.
        std::memset(bytes + Size, 0, capacity - Size);
    } else {
        std::memset(bytes, 0, capacity);
    }
    return handle;
}

void TMemoryIOInterface::ReleaseBlock(uint32_t Address, uint32_t Size) {
    // Unknown or already released handles are ignored.
    if (!Listed(Address)) return;
    ++FContentChanges;
    if (FDense && Address == FSlotCount) {
        // The last block of a dense storage: the space and the handle go back as they were, so
        // the next block takes both again (a result emptied and filled again row by row).
        const uint64_t offset = uint64_t(DenseLoc(Address - 1) - 1) * 8;
        // Bytes are poisoned only when they are in memory, so an evicted frame is not loaded back
        // for that.
        if (offset < CFrameBytes || FFrames[offset >> CFrameShift].Memory)
            platform::PoisonMemory(Where(offset, false), FDenseCapacity);
        // FNext returns to the block's offset, so the fast path of the next TakeBytes lands
        // exactly there.
        FNext = offset;
        const uint64_t smallEnd = uint64_t(CSmallChunkFirst) * ((uint64_t(1) << CSmallChunks) - 1);
        // A large block leaves no region behind. A block in a small chunk gets a region ending
        // with its chunk, so offset 3S lies in chunk 2, which ends at 7S. A block in a frame gets
        // a region ending at the next frame boundary.
        if (FDenseCapacity > CFrameBytes)
            FRegionEnd = offset;
        else if (offset < smallEnd)
            FRegionEnd = uint64_t(CSmallChunkFirst) * ((uint64_t(2) << (std::bit_width(offset / CSmallChunkFirst + 1) - 1)) - 1);
        else
            FRegionEnd = (offset & ~uint64_t(CFrameBytes - 1)) + CFrameBytes;
        if (FStamped) ReleaseStamp(Address);
        --FSlotCount;
        --FCount;
        // The head goes only if it was the removed handle.
        if (FHead > FSlotCount) FHead = 0;
        // Once no blocks are left, Rewind resets handles and space for reuse.
        if (FCount == 0) Rewind();
        return;
    }
    // Any other release leaves a hole that the dense layout cannot express, so real slots are
    // needed.
    Materialize();
    TSlot& block = Slot(Address - 1);
    const uint32_t capacity = CapacityOf(block.Size);
    // The location joins the free list for its capacity, and TakeBytes takes from that list last
    // in, first out.
    auto list = std::find_if(FFreeBytes.begin(), FFreeBytes.end(), [&](const auto& Item) { return Item.first == capacity; });
    if (list == FFreeBytes.end()) list = FFreeBytes.insert(FFreeBytes.end(), {capacity, {}});
    list->second.push_back(block.Loc);
    // A released block is not to be touched (its frame is not brought back for that).
    const uint64_t offset = uint64_t(block.Loc - 1) * 8;
    if (offset < CFrameBytes || FFrames[offset >> CFrameShift].Memory)
        platform::PoisonMemory(Where(offset, false), capacity);
    block = TSlot{};
    // With links, the handle is unlinked in constant time. Without them, handles are in order, so
    // only a removed head needs a scan for the next listed handle.
    if (FLinked) {
        const auto [previous, next] = FLinks[Address - 1];
        if (previous)
            FLinks[previous - 1].second = next;
        else
            FHead = next;
        if (next)
            FLinks[next - 1].first = previous;
        else
            FTail = previous;
        FLinks[Address - 1] = {0, 0};
    } else if (Address == FHead) {
        FHead = 0;
        for (uint32_t h = Address + 1; h <= FSlotCount; ++h)
            if (Listed(h)) {
                FHead = h;
                break;
            }
    }
    if (FStamped) ReleaseStamp(Address);
    --FCount;
    // NewHandle reuses this handle later, switching to links because handle order then breaks.
    FFreeSlots.push_back(Address);
    if (FCount == 0) Rewind();
}

void TMemoryIOInterface::DebugNotFound(uint32_t Address) {
    // With a debug string list only, the missing address is recorded in decimal and hex, followed
    // by each listed handle in list order.
    if (!FDebugStrings) return;
    FDebugStrings->Add(IntToStr(Address) + ":::" + IntToHex(Address, 8));
    for (uint32_t h = FHead; h; h = GetNextMemoryBlockAddress(h)) FDebugStrings->Add(IntToHex(h, 8));
}

void TMemoryIOInterface::WriteBlock(uint32_t Address, uint32_t Size, const void* Buffer) {
    // A write to an unlisted handle is ignored here, whereas ReadBlock raises an error for one.
    if (!Listed(Address)) return;
    if (!Buffer) OrqDatabaseError(8581, CWriteCaller, "Write page error - nil pointer", this);
    const TSlot block = Block(Address);
    // Size may be less than the block's size, in which case only that prefix is copied.
    if (Size > block.Size) OrqDatabaseError(8581, CWriteCaller, "Write page error - size out of range", this);
    std::memcpy(Bytes(block, true), Buffer, Size);
    Restamp(Address);
}

void TMemoryIOInterface::WriteBlockByRef(uint32_t Address, uint32_t Size, const void* Buffer) {
    if (!Listed(Address)) return;
    // No bytes are copied: the block is brought in for writing and restamped, so a change made
    // through a pointer from ReadBlockByRef counts as new content.
    Bytes(Block(Address), true);
    Restamp(Address);
}

void TMemoryIOInterface::ReadBlock(uint32_t Address, uint32_t Size, void* Buffer) {
    if (!Listed(Address)) {
        DebugNotFound(Address);
        OrqDatabaseError(8581, CReadCaller, "Read page error - block address not found" + IntToStr(Address), this);
    }
    const TSlot block = Block(Address);
    const uint8_t* data = Bytes(block, false);
    // Reading a block onto its own bytes is refused.
    if (Buffer == data) OrqDatabaseError(8581, CReadCaller, "Read page error - buffers equal", this);
    if (!Buffer) OrqDatabaseError(8581, CReadCaller, "Unassigned memory pointer", this);
    if (Size > block.Size) OrqDatabaseError(8581, CReadCaller, "Read page error - size out of range", this);
    std::memcpy(Buffer, data, Size);
}

void TMemoryIOInterface::ReadBlockByRef(uint32_t Address, uint32_t Size, uint8_t*& Buffer) {
    static constexpr char Caller[] = "TMemoryIOInterface.ReadBlockByRef";
    if (!Listed(Address))
        OrqDatabaseError(8581, Caller, "Read page error - block address not found" + IntToStr(Address), this);
    const TSlot block = Block(Address);
    if (Size > block.Size) OrqDatabaseError(8581, Caller, "Read page error - size out of range", this);
    // The caller may write through the pointer.
    Buffer = Bytes(block, true);
    // The block is restamped at once, since the caller may change its bytes through Buffer without
    // any later write call.
    Restamp(Address);
}

void TMemoryIOInterface::ReadBlockStamped(uint32_t Address, uint32_t Size, void* Buffer, uint64_t& Stamp) {
    ReadBlock(Address, Size, Buffer);
    Stamp = Stamps()[Address - 1];
}

const uint8_t* TMemoryIOInterface::ReadBlockView(uint32_t Address, uint32_t Size, uint64_t& Stamp) {
    // An unknown handle or a size past the block gives null with stamp 0, where ReadBlock would
    // raise an error.
    Stamp = 0;
    if (!Listed(Address)) return nullptr;
    const TSlot block = Block(Address);
    if (Size > block.Size) return nullptr;
    Stamp = Stamps()[Address - 1];
    return Bytes(block, false);
}

void TMemoryIOInterface::WriteBlockStamped(uint32_t Address, uint32_t Size, const void* Buffer, uint64_t& Stamp) {
    WriteBlock(Address, Size, Buffer);
    // Stamp 0 tells the caller that nothing was written, since WriteBlock ignores unlisted
    // handles.
    Stamp = Listed(Address) ? Stamps()[Address - 1] : 0;
}

void TMemoryIOInterface::WriteBlockPart(uint32_t Address, uint32_t BlockSize, uint32_t Offset, uint32_t Size,
                                        const void* Block, uint64_t& Stamp) {
    Stamp = 0;
    if (!Listed(Address)) return;
    if (!Block) OrqDatabaseError(8581, CWriteCaller, "Write page error - nil pointer", this);
    const TSlot block = this->Block(Address);
    // The checks avoid unsigned overflow by testing Size against BlockSize - Offset only after
    // Offset <= BlockSize holds. For example, BlockSize 100 with Offset 90 allows a Size of up to
    // 10.
    if (BlockSize > block.Size || Offset > BlockSize || Size > BlockSize - Offset)
        OrqDatabaseError(8581, CWriteCaller, "Write page error - size out of range", this);
    // Block is an image of the whole block, and only bytes [Offset, Offset + Size) are copied from
    // it to the same place.
    std::memcpy(Bytes(block, true) + Offset,
                static_cast<const uint8_t*>(Block) + Offset, Size);
    Stamps();
    Restamp(Address);
    Stamp = FStamps[Address - 1];
}

void TMemoryIOInterface::WriteBlockHeader(uint32_t Address, uint32_t Size, const void* Buffer) {
    static constexpr char Caller[] = "TMemoryIOInterface.WriteBlockHeader";
    if (!Listed(Address)) return;
    if (!Buffer) OrqDatabaseError(8581, Caller, "Write header error - nil pointer", this);
    const TSlot block = Block(Address);
    if (Size > block.Size) OrqDatabaseError(8581, Caller, "Write page error - size out of range", this);
    std::memcpy(Bytes(block, true), Buffer, Size);
    Restamp(Address);
}

void TMemoryIOInterface::ReadBlockHeader(uint32_t Address, uint32_t Size, void* Buffer) {
    static constexpr char Caller[] = "TMemoryIOInterface.ReadBlockHeader";
    if (!Listed(Address)) return;
    if (!Buffer) OrqDatabaseError(8581, Caller, "Read header error - nil pointer", this);
    const TSlot block = Block(Address);
    if (Size > block.Size) OrqDatabaseError(8581, Caller, "Read page error - size out of range", this);
    const uint8_t* data = Bytes(block, false);
    // The equality test and memmove let Buffer be, or overlap, the block's own bytes, unlike
    // ReadBlock.
    if (Buffer != data) std::memmove(Buffer, data, Size);
}

void TMemoryIOInterface::ListBlocks(std::vector<uint32_t>& List) {
    List.clear();
    List.reserve(FCount);
    // The list follows GetNextMemoryBlockAddress: link order with links, handle order otherwise.
    for (uint32_t h = FHead; h; h = GetNextMemoryBlockAddress(h)) List.push_back(h);
}

uint32_t TMemoryIOInterface::GetNextMemoryBlockAddress(uint32_t Address) {
    // Address 0 starts a traversal at the head, and a returned 0 ends it.
    if (Address == 0) return FHead;
    if (!Listed(Address)) return 0;
    if (FLinked) return FLinks[Address - 1].second;
    if (FDense) return Address < FSlotCount ? Address + 1 : 0;
    // When neither linked nor dense, handles ascend, so the next listed handle is found by
    // scanning past released ones.
    for (uint32_t h = Address + 1; h <= FSlotCount; ++h)
        if (Listed(h)) return h;
    return 0;
}

}  // namespace ostra
