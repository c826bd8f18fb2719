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
// unnamed, gone with the process, encrypted when the table is). A bucket is then read piece by
// piece; its records come with their positions and addresses.
//
// The positions of the records are kept by record block while the spread is built
// (orqRecordPositions.h' TRecordRanks: 3 or 4 bytes a block, for a window of the blocks of at most
// 3 MiB at a time, the index listed again for each further window), none after. Each bucket buffers its entries
// (8 to 32 KiB: as large as about 7 MiB beside the positions allows), in pages made present at
// once rather than a fault at each first touch. A full bucket buffer becomes a piece of the file,
// and pieces are gathered in a staging buffer and appended 64 KiB at a time, whatever bucket
// they belong to: the system's cost of a written byte falls steeply with the size of the write
// (whole pages, and larger cache units, are made for it at once), and 8 KiB writes made the file
// more than twice as dear to write, read back and drop as 64-128 KiB ones. Each piece names the one
// written before it for its bucket, so a bucket is read from its last piece back to its first
// and the spread keeps nothing in memory a piece.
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
// The spill file is a sequence of pieces (integers little-endian): | 0 | 8 | where the bucket's
// piece before lies (all ones: none) | 8 | 4 | its size in bytes | 12 | the entries |. Entry:
// | 0 | 4 | position | 4 | 4 | address | 8 | RecordSize | the record |.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqSpillFile.h"
#include "platform/Memory.h"

namespace ostra {

class TIndexItem;
class TRecordMgr;

// An index walk's records from one entry on, spread into buckets of consecutive positions.
class TKeyOrderSpread {
public:
    TKeyOrderSpread() = default;
    TKeyOrderSpread(const TKeyOrderSpread&) = delete;
    TKeyOrderSpread& operator=(const TKeyOrderSpread&) = delete;

    // Spreads the records of Index's entries from the one it stands on (its tree's path valid)
    // to its last, through Records (open, on disk), into buckets of BucketRecords (at least 1).
    // Reposition, when given, puts Index back on that entry (false: it could not) so that the
    // entries can be listed again for the next window of positions; without it every position
    // is held at once. The index's path is not valid afterwards: the caller positions it again.
    // False when the spread could not be made (see the file's opening comment): nothing is held
    // then.
    bool Build(TIndexItem& Index, TRecordMgr& Records, std::size_t BucketRecords,
               const std::function<bool()>& Reposition = {});
    // Frees the spill file; empty.
    void Close();
    bool Built() const { return FSpill.IsOpen(); }

    // Entries spread (positions 0 .. Count - 1).
    std::size_t Count() const { return FCount; }
    std::size_t BucketRecords() const { return FBucketRecords; }
    std::size_t BucketCount() const { return FBucketRecords ? (FCount + FBucketRecords - 1) / FBucketRecords : 0; }
    // Records in bucket Bucket.
    std::size_t BucketSize(std::size_t Bucket) const;
    // Visits every record of bucket Bucket (< BucketCount): piece by piece from the last written,
    // each piece's in storage order, as Visit(uint32_t Position, uint32_t Address, const uint8_t*
    // Record) with the record's RecordSize bytes where the piece was read (valid during the
    // call). False when the file could not be read back whole (some records may have been
    // visited). A template, so that the visit of each record is no call through a pointer.
    template <class TVisitor>
    bool ReadBucket(std::size_t Bucket, TVisitor&& Visit) {
        TPieceCursor piece;
        if (!FirstPiece(Bucket, piece)) return false;
        while (piece.Bytes > 0) {
            const uint8_t* entry = nullptr;
            std::size_t entries = 0;
            if (!ReadPiece(piece, entry, entries)) return false;
            for (; entries > 0; --entries, entry += FEntrySize)
                Visit(Load32(entry), Load32(entry + 4), entry + CEntryHeader);
        }
        return piece.Left == 0;
    }

private:
    static constexpr std::size_t CEntryHeader = 8;  // position + address
    // Where ReadBucket stands: the next piece to read (Bytes 0: none) and the records of the
    // bucket not met yet.
    struct TPieceCursor {
        int64_t At = -1;
        uint32_t Bytes = 0;
        std::size_t Left = 0;
    };
    // Piece := bucket Bucket's last piece; false when the spread is not built or has no such
    // bucket.
    bool FirstPiece(std::size_t Bucket, TPieceCursor& Piece) const;
    // Reads Piece's piece: Entry := its first entry, Entries := how many, Piece := the piece
    // before it; false when it is no whole piece of the bucket or could not be read.
    bool ReadPiece(TPieceCursor& Piece, const uint8_t*& Entry, std::size_t& Entries);
    // Makes what bucket Bucket has buffered a piece (staged, or the stage written first when it
    // is full); false on a write error.
    bool FlushBucket(std::size_t Bucket);
    // Appends the staged pieces to the file; false on a write error.
    bool FlushStage();

    TSpillFile FSpill;
    std::size_t FCount = 0;
    std::size_t FBucketRecords = 0;
    std::size_t FRecordSize = 0;
    std::size_t FEntrySize = 0;
    // While building: each bucket's buffered entries and written bytes.
    std::size_t FBufferBytes = 0;         // a bucket's write buffer (8 to 32 KiB)
    // Bucket b's buffer: FBufferBytes at b * FBufferBytes, in pages present from the start; its
    // first bytes are the piece's header.
    platform::TPages FPending;
    std::vector<uint32_t> FPendingBytes;  // bytes buffered per bucket, the header's included
    std::vector<uint64_t> FWritten;       // entry bytes made pieces per bucket
    platform::TPages FStage;              // pieces waiting to be appended (FStageBytes)
    std::size_t FStageBytes = 0;
    std::size_t FStageUsed = 0;
    int64_t FFileEnd = 0;                 // where the next append goes
    // Each bucket's last piece: where it lies and its size (0: none).
    std::vector<int64_t> FLastAt;
    std::vector<uint32_t> FLastBytes;
    std::vector<uint8_t> FReadBuffer;     // ReadBucket's piece
};

}  // namespace ostra
