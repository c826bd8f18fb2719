// orqKeyOrderSpread: an index walk's records spread by position into a spill file in one pass
// over the table. See orqKeyOrderSpread.h.
#include "engine/storage/orqKeyOrderSpread.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/orqBTree.h"
#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqFile.h"
#include "engine/storage/orqIndexUnit.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "engine/storage/orqRecordMgr.h"
#include "engine/storage/orqRecordPositions.h"

namespace ostra {

namespace {

// The buckets' write buffers: each between 8 and 32 KiB, as large as the 7 MiB the pass may
// hold beside the positions (about 4 bytes a record) allows. A write to the spill file costs a
// system call whatever its size, about as much as copying a few pages, so each bucket writes
// pieces as large as its share: 8 KiB pieces were half the pass at 800,000 records.
constexpr std::size_t CPassBytes = 7 << 20;
constexpr std::size_t CBufferMinBytes = 8 << 10;
constexpr std::size_t CBufferMaxBytes = 32 << 10;
constexpr std::size_t CReadBytes = 256 << 10;     // ReadBucket's piece
constexpr std::size_t CEntryHeader = 8;           // position + address
constexpr std::size_t CAhead = 64;                // slots fetched ahead while numbering

}  // namespace

std::size_t TKeyOrderSpread::BucketSize(std::size_t Bucket) const {
    const std::size_t first = Bucket * FBucketRecords;
    return first >= FCount ? 0 : std::min(FBucketRecords, FCount - first);
}

bool TKeyOrderSpread::FlushBucket(std::size_t Bucket) {
    const uint32_t bytes = FPendingBytes[Bucket];
    if (bytes == 0) return true;
    const int64_t at = int64_t(Bucket * FBucketRecords * FEntrySize + FWritten[Bucket]);
    if (!FSpill.WritePiece(at, FPending.get() + Bucket * FBufferBytes, bytes)) return false;
    FWritten[Bucket] += bytes;
    FPendingBytes[Bucket] = 0;
    return true;
}

bool TKeyOrderSpread::Build(TIndexItem& Index, TRecordMgr& Records, std::size_t BucketRecords) {
    Close();
    TBaseIOInterface* io = Records.IOInterface();
    TRecordPositions positions;
    if (!io || BucketRecords == 0 || Records.RecordSize() <= 0 || !positions.Map(*io)) {
        Close();
        return false;
    }
    FRecordSize = std::size_t(Records.RecordSize());
    FEntrySize = CEntryHeader + FRecordSize;
    // Every entry's position, by its record's block. The entries come in key order, their
    // blocks at random over the table: each slot is fetched CAhead entries before it is set, so
    // that the cache misses overlap.
    std::size_t count = 0;
    bool ok = true;
    TRecordPositionsSetter setter(positions, CAhead);
    Index.Tree().VisitAddressesForward([&](uint32_t Address, int) {
        std::size_t slot = 0;
        ok = count < TRecordPositions::CNone && positions.SlotOf(Address, slot) && setter.Add(slot, uint32_t(count));
        count += ok;
        return ok;
    });
    ok = setter.Finish() && ok;
    if (!ok || count == 0) {
        Close();
        return false;
    }
    FCount = count;
    FBucketRecords = std::min(BucketRecords, count);
    const std::size_t buckets = BucketCount();
    const bool encrypted = (io->AccessFlags() & (OrqAccessXOR | OrqAccessBlowfish)) != 0;
    if (!FSpill.Open(".ostra-walk-", encrypted)) {
        Close();
        return false;
    }
    const std::size_t spare = CPassBytes - std::min(CPassBytes, count * 4);
    FBufferBytes = std::max(std::clamp(spare / buckets, CBufferMinBytes, CBufferMaxBytes), FEntrySize);
    FPending = platform::AllocatePages(buckets * FBufferBytes);
    FPendingBytes.assign(buckets, 0);
    FWritten.assign(buckets, 0);
    // One pass in storage order: each record to its bucket, the buckets written as they fill.
    std::size_t met = 0;
    std::vector<uint8_t> record(FRecordSize);
    Records.StartStorageOrderWalk();
    for (uint32_t address = 0; Records.NextInStorageOrder(address, record.data());) {
        const uint32_t position = ok ? positions.Take(address) : TRecordPositions::CNone;
        if (position == TRecordPositions::CNone) continue;
        const std::size_t bucket = position / FBucketRecords;
        if (FPendingBytes[bucket] + FEntrySize > FBufferBytes && !FlushBucket(bucket)) {
            ok = false;
            continue;
        }
        uint8_t* entry = FPending.get() + bucket * FBufferBytes + FPendingBytes[bucket];
        Store32(entry, position);
        Store32(entry + 4, address);
        std::memcpy(entry + CEntryHeader, record.data(), FRecordSize);
        FPendingBytes[bucket] += uint32_t(FEntrySize);
        ++met;
    }
    for (std::size_t b = 0; ok && b < buckets; ++b) ok = FlushBucket(b) && FWritten[b] == BucketSize(b) * FEntrySize;
    ok = ok && met == count;
    FPending.reset();
    std::vector<uint32_t>().swap(FPendingBytes);
    std::vector<uint64_t>().swap(FWritten);
    if (!ok) Close();
    return ok;
}

bool TKeyOrderSpread::ReadBucket(std::size_t Bucket, const TVisit& Visit) {
    if (!Built() || Bucket >= BucketCount()) return false;
    const std::size_t perPiece = std::max<std::size_t>(CReadBytes / FEntrySize, 1);
    FReadBuffer.resize(perPiece * FEntrySize);
    int64_t at = int64_t(Bucket * FBucketRecords * FEntrySize);
    for (std::size_t left = BucketSize(Bucket); left > 0;) {
        const std::size_t take = std::min(left, perPiece);
        const std::size_t bytes = take * FEntrySize;
        if (FSpill.Read(at, FReadBuffer.data(), bytes) != int64_t(bytes)) return false;
        for (std::size_t i = 0; i < take; ++i) {
            const uint8_t* entry = FReadBuffer.data() + i * FEntrySize;
            Visit(Load32(entry), Load32(entry + 4), entry + CEntryHeader);
        }
        at += int64_t(bytes);
        left -= take;
    }
    return true;
}

void TKeyOrderSpread::Close() {
    FSpill.Close();
    FCount = FBucketRecords = 0;
    FPending.reset();
    std::vector<uint32_t>().swap(FPendingBytes);
    std::vector<uint64_t>().swap(FWritten);
    std::vector<uint8_t>().swap(FReadBuffer);
}

}  // namespace ostra
