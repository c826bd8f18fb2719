// orqKeyOrderSpread: a key-order walk's records spread once into a temporary file by their
// position in the index, so that each later stretch of the walk reads one part of that file.
//
// A walk in key order over records that lie in another order reads, for every batch of its
// records, pages from all over the table: once the table outgrows the page cache and the batch
// is a small part of the table, each batch costs a pass over the record pages, and a whole walk
// as many passes as it has batches. TKeyOrderSpread reads the table once instead: it numbers the
// index's entries from the one the index stands on to the last (positions 0, 1, ...), then walks
// the records in storage order and writes each into the bucket of its position (bucket b holds
// positions [b * BucketRecords, (b + 1) * BucketRecords)), into a spill file (orqSpillFile.h:
// unnamed, gone with the process, encrypted when the table is). A bucket is then read front to
// back; its records come in storage order, each with its position and address.
//
// The positions of the records are kept by record block while the spread is built
// (orqRecordPositions.h: 3 or 4 bytes a block), none after. Each bucket buffers its entries
// (8 to 32 KiB: as large as about 7 MiB beside the positions allows, since every write is a
// system call), in pages made present at once rather than a fault at each first touch.
//
// What was read is what the records held when Build ran: the caller keeps a proof that nothing
// changed since (the table header's counter and generation, its connection's change count) and
// drops the spread when the proof fails.
//
// States: empty -> Build (true) -> built (ReadBucket any number of times) -> Close -> empty.
// A Build that fails (no runs, an entry without a block, a record met twice or not at all, the
// spill file not made or not written) leaves it empty. Invariants while built: every position
// [0, Count) lies in exactly one bucket, stored once as (position, address, record).
//
// Bucket entry in the spill file (integers little-endian): | 0 | 4 | position | 4 | 4 | address |
// | 8 | RecordSize | the record |; bucket b starts at b * BucketRecords * entry size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/storage/orqSpillFile.h"
#include "platform/Memory.h"

namespace ostra {

class TIndexItem;
class TRecordMgr;

// An index walk's records from one entry on, spread into buckets of consecutive positions.
class TKeyOrderSpread {
public:
    // Receives one record of a bucket: its position, its address and its bytes (RecordSize).
    using TVisit = std::function<void(uint32_t Position, uint32_t Address, const uint8_t* Record)>;

    TKeyOrderSpread() = default;
    TKeyOrderSpread(const TKeyOrderSpread&) = delete;
    TKeyOrderSpread& operator=(const TKeyOrderSpread&) = delete;

    // Spreads the records of Index's entries from the one it stands on (its tree's path valid)
    // to its last, through Records (open, on disk), into buckets of BucketRecords (at least 1).
    // The index's path is not valid afterwards: the caller positions it again. False when the spread could not be made (see
    // the file's opening comment): nothing is held then.
    bool Build(TIndexItem& Index, TRecordMgr& Records, std::size_t BucketRecords);
    // Frees the spill file; empty.
    void Close();
    bool Built() const { return FSpill.IsOpen(); }

    // Entries spread (positions 0 .. Count - 1).
    std::size_t Count() const { return FCount; }
    std::size_t BucketRecords() const { return FBucketRecords; }
    std::size_t BucketCount() const { return FBucketRecords ? (FCount + FBucketRecords - 1) / FBucketRecords : 0; }
    // Records in bucket Bucket.
    std::size_t BucketSize(std::size_t Bucket) const;
    // Visits every record of bucket Bucket (< BucketCount) in storage order. False when the
    // file could not be read back whole (some records may have been visited).
    bool ReadBucket(std::size_t Bucket, const TVisit& Visit);

private:
    // Writes what bucket Bucket has buffered; false on a write error.
    bool FlushBucket(std::size_t Bucket);

    TSpillFile FSpill;
    std::size_t FCount = 0;
    std::size_t FBucketRecords = 0;
    std::size_t FRecordSize = 0;
    std::size_t FEntrySize = 0;
    // While building: each bucket's buffered entries and written bytes.
    std::size_t FBufferBytes = 0;         // a bucket's write buffer (8 to 32 KiB)
    // Bucket b's buffer: FBufferBytes at b * FBufferBytes, in pages present from the start.
    platform::TPages FPending;
    std::vector<uint32_t> FPendingBytes;  // bytes buffered per bucket
    std::vector<uint64_t> FWritten;       // bytes written per bucket
    std::vector<uint8_t> FReadBuffer;     // ReadBucket's piece
};

}  // namespace ostra
