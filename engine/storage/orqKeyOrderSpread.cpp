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

constexpr std::size_t CBufferBytes = 8 << 10;     // a bucket's write buffer
constexpr std::size_t CReadBytes = 256 << 10;     // ReadBucket's piece
constexpr std::size_t CEntryHeader = 8;           // position + address

}  // namespace

std::size_t TKeyOrderSpread::BucketSize(std::size_t Bucket) const {
    const std::size_t first = Bucket * FBucketRecords;
    return first >= FCount ? 0 : std::min(FBucketRecords, FCount - first);
}

bool TKeyOrderSpread::FlushBucket(std::size_t Bucket) {
    const uint32_t bytes = FPendingBytes[Bucket];
    if (bytes == 0) return true;
    const int64_t at = int64_t(Bucket * FBucketRecords * FEntrySize + FWritten[Bucket]);
    if (!FSpill.WritePiece(at, FPending.data() + Bucket * FBufferBytes, bytes)) return false;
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
    // Every entry's position, by its record's block.
    std::size_t count = 0;
    bool ok = true;
    Index.Tree().VisitAddressesForward([&](uint32_t Address, int) {
        ok = count < TRecordPositions::CNone && positions.Set(Address, uint32_t(count));
        count += ok;
        return ok;
    });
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
    FBufferBytes = std::max(CBufferBytes, FEntrySize);
    FPending.assign(buckets * FBufferBytes, 0);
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
        uint8_t* entry = FPending.data() + bucket * FBufferBytes + FPendingBytes[bucket];
        Store32(entry, position);
        Store32(entry + 4, address);
        std::memcpy(entry + CEntryHeader, record.data(), FRecordSize);
        FPendingBytes[bucket] += uint32_t(FEntrySize);
        ++met;
    }
    for (std::size_t b = 0; ok && b < buckets; ++b) ok = FlushBucket(b) && FWritten[b] == BucketSize(b) * FEntrySize;
    ok = ok && met == count;
    std::vector<uint8_t>().swap(FPending);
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
    std::vector<uint8_t>().swap(FPending);
    std::vector<uint32_t>().swap(FPendingBytes);
    std::vector<uint64_t>().swap(FWritten);
    std::vector<uint8_t>().swap(FReadBuffer);
}

}  // namespace ostra
