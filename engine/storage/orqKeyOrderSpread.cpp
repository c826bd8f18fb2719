// orqKeyOrderSpread: an index walk's records spread by position into a spill file in one pass
// over the table. See orqKeyOrderSpread.h.
#include "engine/storage/orqKeyOrderSpread.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/storage/orqBTree.h"
#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqFile.h"
#include "engine/storage/orqIndexUnit.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "engine/storage/orqRecordMgr.h"
#include "engine/storage/orqRecordPositions.h"

namespace ostra {

namespace {

// The buckets' write buffers: each between 8 and 32 KiB, as large as the 5 MiB the pass may
// hold beside the positions (about 4 bytes a record, at most CPositionBytes) allows: each piece
// is read back with a system call of its own. The positions are kept for a window of the
// table's blocks of at most CPositionBytes, so that the pass's memory does not grow with the
// table (a larger table lists the index once more for each further window).
constexpr std::size_t CPassBytes = 5 << 20;
constexpr std::size_t CPositionBytes = 3 << 20;
constexpr std::size_t CBufferMinBytes = 8 << 10;
constexpr std::size_t CBufferMaxBytes = 32 << 10;
constexpr std::size_t CStageBytes = 64 << 10;     // the pieces appended in one write
constexpr std::size_t CPieceHeader = 12;          // the bucket's piece before: where, its size
constexpr std::size_t CAhead = 64;                // slots fetched ahead while numbering

}  // namespace

std::size_t TKeyOrderSpread::BucketSize(std::size_t Bucket) const {
    const std::size_t first = Bucket * FBucketRecords;
    return first >= FCount ? 0 : std::min(FBucketRecords, FCount - first);
}

bool TKeyOrderSpread::FlushBucket(std::size_t Bucket) {
    const uint32_t bytes = FPendingBytes[Bucket];
    if (bytes <= CPieceHeader) return true;
    if (FStageUsed + bytes > FStageBytes && !FlushStage()) return false;
    uint8_t* piece = FPending.get() + Bucket * FBufferBytes;
    Store64(piece, uint64_t(FLastAt[Bucket]));
    Store32(piece + 8, FLastBytes[Bucket]);
    std::memcpy(FStage.get() + FStageUsed, piece, bytes);
    FLastAt[Bucket] = FFileEnd + int64_t(FStageUsed);
    FLastBytes[Bucket] = bytes;
    FStageUsed += bytes;
    FWritten[Bucket] += bytes - CPieceHeader;
    FPendingBytes[Bucket] = uint32_t(CPieceHeader);
    return true;
}

bool TKeyOrderSpread::FlushStage() {
    if (FStageUsed == 0) return true;
    if (!FSpill.WritePiece(FFileEnd, FStage.get(), FStageUsed)) return false;
    FFileEnd += int64_t(FStageUsed);
    FStageUsed = 0;
    return true;
}

bool TKeyOrderSpread::Build(TIndexItem& Index, TRecordMgr& Records, std::size_t BucketRecords,
                            const std::function<bool()>& Reposition) {
    Close();
    TBaseIOInterface* io = Records.IOInterface();
    if (!io || BucketRecords == 0 || Records.RecordSize() <= 0) return false;
    FRecordSize = std::size_t(Records.RecordSize());
    FEntrySize = CEntryHeader + FRecordSize;
    // Every entry's position (its rank less one), by its record's block, for a window of the
    // blocks at a time (the index listed again, from the entry the walk starts on, when the
    // storage walk passes into the next window): without Reposition one window holds them all.
    // The entries come in key order, their blocks at random over the table: each slot is fetched
    // CAhead entries before it is set, so that the cache misses overlap.
    bool ok = true;
    std::size_t listings = 0;
    TRecordRanks ranks;
    ranks.Start(
        *io,
        [&](TRecordRanks::TListing& Visit) {
            if (listings++ > 0 && !Reposition()) {
                ok = false;
                return;
            }
            Index.Tree().VisitAddressesForward([&](uint32_t Address, int) {
                Visit(Address);
                return true;
            });
        },
        Reposition ? CPositionBytes : std::numeric_limits<std::size_t>::max(), CAhead, false);
    const std::size_t count = ranks.Count();
    if (!ok || !ranks.Mapped() || count == 0 || count >= TRecordPositions::CNone) {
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
    const std::size_t spare = CPassBytes - std::min(CPassBytes, std::min(count * 4, CPositionBytes) + CStageBytes);
    FBufferBytes = std::max(std::clamp(spare / buckets, CBufferMinBytes, CBufferMaxBytes), CPieceHeader + FEntrySize);
    FPending = platform::AllocatePages(buckets * FBufferBytes);
    FStageBytes = std::max(CStageBytes, FBufferBytes);
    FStage = platform::AllocatePages(FStageBytes);
    FStageUsed = 0;
    FFileEnd = 0;
    FPendingBytes.assign(buckets, uint32_t(CPieceHeader));
    FWritten.assign(buckets, 0);
    FLastAt.assign(buckets, -1);
    FLastBytes.assign(buckets, 0);
    // One pass in storage order: each record to its bucket, the buckets written as they fill.
    // Each record is copied from where the walk read it straight into its bucket.
    std::size_t met = 0;
    const uint8_t* record = nullptr;
    Records.StartStorageOrderWalk();
    for (uint32_t address = 0; Records.NextInStorageOrderInPlace(address, record);) {
        const uint32_t rank = ok ? ranks.Take(address) : 0;
        if (rank == 0) continue;
        const uint32_t position = rank - 1;
        const std::size_t bucket = position / FBucketRecords;
        if (FPendingBytes[bucket] + FEntrySize > FBufferBytes && !FlushBucket(bucket)) {
            ok = false;
            continue;
        }
        uint8_t* entry = FPending.get() + bucket * FBufferBytes + FPendingBytes[bucket];
        Store32(entry, position);
        Store32(entry + 4, address);
        std::memcpy(entry + CEntryHeader, record, FRecordSize);
        FPendingBytes[bucket] += uint32_t(FEntrySize);
        ++met;
    }
    for (std::size_t b = 0; ok && b < buckets; ++b) ok = FlushBucket(b) && FWritten[b] == BucketSize(b) * FEntrySize;
    // ok again: a listing for the next window may have failed to find its first entry.
    ok = ok && FlushStage() && met == count;
    FPending.reset();
    FStage.reset();
    std::vector<uint32_t>().swap(FPendingBytes);
    std::vector<uint64_t>().swap(FWritten);
    if (!ok) Close();
    return ok;
}

bool TKeyOrderSpread::FirstPiece(std::size_t Bucket, TPieceCursor& Piece) const {
    if (!Built() || Bucket >= BucketCount()) return false;
    Piece.At = FLastAt[Bucket];
    Piece.Bytes = FLastBytes[Bucket];
    Piece.Left = BucketSize(Bucket);
    return true;
}

bool TKeyOrderSpread::ReadPiece(TPieceCursor& Piece, const uint8_t*& Entry, std::size_t& Entries) {
    // A piece holds whole entries, no more than the bucket has left, and lies within the file.
    const uint32_t bytes = Piece.Bytes;
    const std::size_t entries = bytes < CPieceHeader ? 0 : (bytes - CPieceHeader) / FEntrySize;
    if (Piece.At < 0 || Piece.At + int64_t(bytes) > FFileEnd || entries == 0 ||
        CPieceHeader + entries * FEntrySize != bytes || entries > Piece.Left)
        return false;
    // One buffer for every piece: no piece is larger than a bucket buffer.
    if (FReadBuffer.size() < bytes) FReadBuffer.resize(std::max(std::size_t(bytes), FBufferBytes));
    if (FSpill.Read(Piece.At, FReadBuffer.data(), bytes) != int64_t(bytes)) return false;
    Piece.Left -= entries;
    Piece.At = int64_t(Load64(FReadBuffer.data()));
    Piece.Bytes = Load32(FReadBuffer.data() + 8);
    Entry = FReadBuffer.data() + CPieceHeader;
    Entries = entries;
    return true;
}

void TKeyOrderSpread::Close() {
    FSpill.Close();
    FCount = FBucketRecords = 0;
    FPending.reset();
    FStage.reset();
    FStageUsed = 0;
    FFileEnd = 0;
    std::vector<int64_t>().swap(FLastAt);
    std::vector<uint32_t>().swap(FLastBytes);
    std::vector<uint32_t>().swap(FPendingBytes);
    std::vector<uint64_t>().swap(FWritten);
    std::vector<uint8_t>().swap(FReadBuffer);
}

}  // namespace ostra
