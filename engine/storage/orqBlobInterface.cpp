// orqBlobInterface: TBlobInterface (declared in orqInterfaceUnit.h), blob values as chains of
// blocks in a table's blob storage.
//
// A new chain is written from the stream's end backwards, so each block is written once and
// already carries its successor's address; the first block written is the chain's last and holds
// the remainder. A rewrite keeps the first block's address: the old blocks take the new bytes in
// order, a longer value gets a new tail and a shorter one releases the surplus. The steps that
// may fail (the walk, the new tail) come before the stored chain changes (BeginEdit), so that a
// record whose chains change together can make them all first (FinishEdit then writes); blocks
// a failed write took are given back.
//
// Chains come from the file and are not trusted. Every link is checked against the storage
// before it is followed and every count against the block's data area. A read stops at the
// first repeated block (Brent's cycle test: no memory, at most about twice the chain's steps);
// a rewrite or a delete walks and checks the whole chain before it changes anything, so a bad
// chain is reported without freeing or overwriting a block twice.
#include "engine/storage/orqInterfaceUnit.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqErrors.h"
#include "host/Streams.h"

namespace ostra {
namespace {


// Data-corrupt code of blob chains ("Memo file corrupted").
constexpr int32_t CBlobCorrupt = 8963;

}  // namespace

TBlobInterface::TBlobInterface() : FTempStream(std::make_unique<TMemoryStream>()) {}

TBlobInterface::~TBlobInterface() {
    Close();
}

void TBlobInterface::Open() {
    static constexpr char Caller[] = "TBlobInterface.Open";
    if (!FIOInterface) OrqDatabaseError(8581, Caller, "Unable to create blob interface - IOInterface is null", this);
    if (FBlobBlockSize == 0) OrqDatabaseError(8581, Caller, "Unable to create blob interface - Block size is 0", this);
    if (FBlobBlockSize <= CBlobBlockPrefix)
        OrqDatabaseError(8581, Caller, "Unable to create blob interface - Block size is too small", this);
    FBlockBuffer.assign(FBlobBlockSize, 0);
}

void TBlobInterface::Close() {
    FBlockBuffer.clear();
    FBlockBuffer.shrink_to_fit();
    FBlobBlockSize = 0;
    FIOInterface = nullptr;
}

void TBlobInterface::CheckOpen(const char* Caller) const {
    if (!FIOInterface || FBlobBlockSize <= CBlobBlockPrefix || FBlockBuffer.size() != FBlobBlockSize)
        OrqDatabaseError(8576, Caller, "", const_cast<TBlobInterface*>(this));
}

void TBlobInterface::CheckLink(uint32_t Address, const char* Caller) {
    if (!FIOInterface->CheckLinkAddress(Address))
        OrqDatabaseErrorFmt(CBlobCorrupt, Caller, "Invalid blob block address %u", {Address}, this);
}

void TBlobInterface::DecompressFromTempStream(TStream& Stream) {
    FTempStream->SetPosition(0);
}

uint32_t TBlobInterface::InsertBlob(TStream& Stream) {
    CheckOpen("TBlobInterface.InsertBlob");
    return WriteNewBlocks(Stream.Size(), Stream);
}

uint32_t TBlobInterface::WriteNewBlocks(int64_t Size, TStream& Stream) {
    std::vector<uint32_t> written;
    return WriteNewChain(Size, Stream, written);
}

uint32_t TBlobInterface::WriteNewChain(int64_t Size, TStream& Stream, std::vector<uint32_t>& Written) {
    CheckOpen("TBlobInterface.WriteNewBlocks");
    Written.clear();
    const int64_t total = Stream.Size();
    Size = std::min(Size, total);
    if (Size <= 0) return 0;
    const int64_t data = DataSize();
    uint8_t* buffer = FBlockBuffer.data();
    int64_t chunk = Size % data;
    if (chunk == 0) chunk = data;
    int64_t position = total - chunk;
    int64_t remaining = Size;
    uint32_t next = 0;
    try {
        while (remaining > 0) {
            std::memset(buffer, 0, FBlobBlockSize);
            Stream.SetPosition(position);
            Stream.ReadBuffer(buffer + CBlobBlockPrefix, chunk);
            Store32(buffer + CBlobLinkOffset, next);
            Store32(buffer + CBlobCountOffset, uint32_t(chunk));
            next = FIOInterface->AllocateNewAddress(FBlobBlockSize, buffer);
            Written.push_back(next);
            remaining -= chunk;
            chunk = data;
            position -= data;
        }
    } catch (...) {
        // No chain names the blocks written so far: they would be lost to the storage for good.
        ReleaseQuietly(Written);
        Written.clear();
        throw;
    }
    return next;
}

void TBlobInterface::ReleaseQuietly(const std::vector<uint32_t>& Blocks) noexcept {
    for (uint32_t block : Blocks) {
        try {
            FIOInterface->ReleaseBlock(block, FBlobBlockSize);
        } catch (...) {
            // The error on its way already tells of the failure; a block not given back is lost
            // space, never a block named twice.
        }
    }
}

int64_t TBlobInterface::ReadBlob(uint32_t Address, TStream& Stream) {
    static constexpr char Caller[] = "TBlobInterface.ReadBlob";
    if (Address == 0) return 0;
    CheckOpen(Caller);
    uint8_t* buffer = FBlockBuffer.data();
    int64_t total = 0;
    // Brent's cycle test: Saved is compared with every later block; it moves ahead to the
    // current block after 1, 2, 4, ... steps, so it comes to rest inside any cycle and the walk
    // meets it again within one turn of the cycle.
    uint32_t saved = Address;
    uint64_t power = 1;
    uint64_t steps = 0;
    uint32_t address = Address;
    for (;;) {
        CheckLink(address, Caller);
        FIOInterface->ReadBlock(address, FBlobBlockSize, buffer);
        const uint32_t next = Load32(buffer + CBlobLinkOffset);
        const uint32_t count = Load32(buffer + CBlobCountOffset);
        if (count == 0 || count > DataSize())
            OrqDatabaseErrorFmt(CBlobCorrupt, Caller, "Invalid blob block at %u (count %u)", {address, count}, this);
        Stream.WriteBuffer(buffer + CBlobBlockPrefix, count);
        total += count;
        if (next == 0) break;
        if (next == saved)
            OrqDatabaseErrorFmt(CBlobCorrupt, Caller, "Blob chain at %u links back to block %u", {Address, next}, this);
        if (++steps == power) {
            saved = next;
            power *= 2;
            steps = 0;
        }
        address = next;
    }
    return total;
}

void TBlobInterface::CollectChain(uint32_t Address, std::vector<uint32_t>& Chain, const char* Caller) {
    Chain.clear();
    std::unordered_set<uint32_t> seen;
    uint8_t prefix[CBlobBlockPrefix];
    for (uint32_t address = Address; address != 0;) {
        CheckLink(address, Caller);
        if (!seen.insert(address).second)
            OrqDatabaseErrorFmt(CBlobCorrupt, Caller, "Blob chain at %u links back to block %u", {Address, address},
                                this);
        Chain.push_back(address);
        FIOInterface->ReadBlockHeader(address, CBlobBlockPrefix, prefix);
        const uint32_t count = Load32(prefix + CBlobCountOffset);
        if (count == 0 || count > DataSize())
            OrqDatabaseErrorFmt(CBlobCorrupt, Caller, "Invalid blob block at %u (count %u)", {address, count}, this);
        address = Load32(prefix + CBlobLinkOffset);
    }
}

uint32_t TBlobInterface::EditBlob(uint32_t Address, uint32_t Size, TStream& Stream) {
    CheckOpen("TBlobInterface.EditBlob");
    // An empty value has no chain, and a value without a chain gets a new one.
    if (Stream.Size() == 0) {
        DeleteBlob(Address, Size);
        return 0;
    }
    if (Address == 0) return InsertBlob(Stream);
    TEdit edit;
    BeginEdit(Address, Stream, edit);
    FinishEdit(Stream, edit);
    return Address;
}

void TBlobInterface::BeginEdit(uint32_t Address, TStream& Stream, TEdit& Edit) {
    static constexpr char Caller[] = "TBlobInterface.BeginEdit";
    CheckOpen(Caller);
    Edit = TEdit{};
    std::vector<uint32_t> chain;
    CollectChain(Address, chain, Caller);
    const int64_t total = Stream.Size();
    const uint64_t needed = BlocksFor(total);
    const size_t kept = size_t(std::min<uint64_t>(needed, chain.size()));
    // The bytes beyond the old chain's reach become a new tail, written first so that the last
    // kept block is written once with its final link.
    if (needed > chain.size()) Edit.Tail = WriteNewChain(total - int64_t(kept) * int64_t(DataSize()), Stream, Edit.TailBlocks);
    Edit.Chain = std::move(chain);
    Edit.Kept = kept;
}

void TBlobInterface::FinishEdit(TStream& Stream, TEdit& Edit) {
    CheckOpen("TBlobInterface.FinishEdit");
    const TEdit edit = std::exchange(Edit, TEdit{});
    const int64_t total = Stream.Size();
    const int64_t data = DataSize();
    uint8_t* buffer = FBlockBuffer.data();
    for (size_t i = 0; i < edit.Kept; ++i) {
        const int64_t position = int64_t(i) * data;
        const int64_t chunk = std::min(data, total - position);
        std::memset(buffer, 0, FBlobBlockSize);
        Stream.SetPosition(position);
        Stream.ReadBuffer(buffer + CBlobBlockPrefix, chunk);
        Store32(buffer + CBlobLinkOffset, i + 1 < edit.Kept ? edit.Chain[i + 1] : edit.Tail);
        Store32(buffer + CBlobCountOffset, uint32_t(chunk));
        FIOInterface->WriteBlock(edit.Chain[i], FBlobBlockSize, buffer);
    }
    for (size_t i = edit.Kept; i < edit.Chain.size(); ++i) FIOInterface->ReleaseBlock(edit.Chain[i], FBlobBlockSize);
}

void TBlobInterface::AbandonEdit(TEdit& Edit) noexcept {
    ReleaseQuietly(std::exchange(Edit, TEdit{}).TailBlocks);
}

std::vector<uint32_t> TBlobInterface::ChainToRelease(uint32_t Address, const char* Caller) {
    std::vector<uint32_t> chain;
    if (Address == 0) return chain;
    CheckOpen(Caller);
    CollectChain(Address, chain, Caller);
    return chain;
}

void TBlobInterface::PrepareDelete(uint32_t Address) { PrepareEdit(Address, 0); }

void TBlobInterface::PrepareEdit(uint32_t Address, int64_t Size) {
    const std::vector<uint32_t> chain = ChainToRelease(Address, "TBlobInterface.PrepareEdit");
    const uint64_t needed = BlocksFor(Size);
    if (needed > chain.size()) {
        CheckOpen("TBlobInterface.PrepareEdit");
        FIOInterface->PrepareAllocate(uint32_t(std::min<uint64_t>(needed - chain.size(), UINT32_MAX)));
    }
    for (size_t i = size_t(std::min<uint64_t>(needed, chain.size())); i < chain.size(); ++i)
        FIOInterface->PrepareRelease(chain[i], FBlobBlockSize);
}

void TBlobInterface::DeleteBlob(uint32_t Address, uint32_t Size) {
    for (uint32_t address : ChainToRelease(Address, "TBlobInterface.DeleteBlob"))
        FIOInterface->ReleaseBlock(address, FBlobBlockSize);
}

}  // namespace ostra
