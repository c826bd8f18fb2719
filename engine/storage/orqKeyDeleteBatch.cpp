// orqKeyDeleteBatch: the index entries of many records collected in bounded sorted runs (spilled
// past the bound), merged per index and deleted in key order; put back after a failure.
#include "engine/storage/orqKeyDeleteBatch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/storage/orqBTree.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqIndexUnit.h"
#include "engine/storage/orqInterfaceUnit.h"

namespace ostra {

namespace {

std::size_t RunBytes = TKeyDeleteBatch::CRunBytes;
// The bounds of the piece of one run a merge reads at a time.
constexpr std::size_t CMinPieceBytes = std::size_t(4) << 10;
constexpr std::size_t CMaxPieceBytes = std::size_t(64) << 10;

uint32_t AddressOf(const uint8_t* Entry, std::size_t KeySize) {
    uint32_t address;
    std::memcpy(&address, Entry + KeySize, sizeof address);
    return address;
}

}  // namespace

void TKeyDeleteBatch::SetRunBytes(std::size_t Bytes) { RunBytes = Bytes == 0 ? CRunBytes : Bytes; }

TKeyDeleteBatch::TIndexEntries::TIndexEntries(TIndexItem& Item, TBTree& Tree)
    : Index(&Item),
      Tree(&Tree),
      KeySize(std::size_t(Item.MaximumKeySize())),
      Size(KeySize + sizeof(uint32_t)),
      Prefix(Tree),
      // Entries whose first field is a number and equal keep address order (for a table filled
      // in order that of their record numbers, the hidden key field of a non-unique index);
      // whole keys are compared only where the number cannot tell apart different values
      // (strings that begin alike, other types).
      NumberDecides(Prefix.Orders() && !Prefix.OfString()) {}

TKeyDeleteBatch::TKeyDeleteBatch(TIndexManager& Indexes, bool EncryptSpill)
    : FIndexes(Indexes), FRunBytes(RunBytes), FEncryptSpill(EncryptSpill) {
    FEntries.reserve(std::size_t(Indexes.Count()));
    for (int i = 0; i < Indexes.Count(); ++i) {
        TIndexItem& index = *Indexes.GetItems(i);
        FEntries.emplace_back(index, index.Tree());
        FEntryBytes += FEntries.back().Size;
        const TBaseIOInterface* io = index.Tree().IOInterface();
        if (io && (io->AccessFlags() & (OrqAccessXOR | OrqAccessBlowfish)) != 0) FEncryptSpill = true;
    }
}

std::size_t TKeyDeleteBatch::SpilledRuns() const {
    std::size_t runs = 0;
    for (const TIndexEntries& entries : FEntries) runs += entries.Runs.size();
    return runs;
}

void TKeyDeleteBatch::Add(const uint8_t* RecBuf, uint32_t Address) {
    for (TIndexEntries& entries : FEntries) {
        const std::size_t at = entries.Entries.size();
        if (at + entries.Size > entries.Entries.capacity()) {
            // The runs grow as entries come, up to the index's share of the bound: no more.
            const std::size_t share = FRunBytes / FEntryBytes * entries.Size + entries.Size;
            entries.Entries.reserve(std::min(std::max(entries.Entries.capacity() * 2, 64 * entries.Size), share));
        }
        // The entry is built into the tree's scratch key, MaximumKeySize bytes copied out.
        entries.Entries.resize(at + entries.Size);
        entries.Index->CreateTempKeyBuffer(RecBuf, entries.Entries.data() + at, nullptr);
        std::memcpy(entries.Entries.data() + at + entries.KeySize, &Address, sizeof Address);
        FMemoryBytes += entries.Size;
    }
    ++FCount;
    if (FMemoryBytes >= FRunBytes) SpillRuns();
}

void TKeyDeleteBatch::SortRun(TIndexEntries& Index) {
    const std::size_t count = Index.Entries.size() / Index.Size;
    const uint8_t* const entries = Index.Entries.data();
    // The number that orders the first key field, and the entry's place in the run. The order
    // only has to bring the entries of one leaf together; the merge of spilled runs compares
    // as this sort does.
    std::vector<std::pair<uint64_t, uint32_t>> keys(count);
    for (std::size_t k = 0; k < count; ++k) keys[k] = {Index.Prefix.Of(entries + k * Index.Size), uint32_t(k)};
    std::sort(keys.begin(), keys.end(), [&](const auto& A, const auto& B) {
        if (A.first != B.first) return A.first < B.first;
        if (!Index.NumberDecides) {
            const int order = Index.Tree->CompareKeys(0, nullptr, nullptr, entries + std::size_t(A.second) * Index.Size,
                                                      entries + std::size_t(B.second) * Index.Size);
            if (order != 0) return order < 0;
        }
        return A.second < B.second;  // added in address order
    });
    std::vector<uint8_t> sorted(Index.Entries.size());
    for (std::size_t k = 0; k < count; ++k)
        std::memcpy(sorted.data() + k * Index.Size, entries + std::size_t(keys[k].second) * Index.Size, Index.Size);
    Index.Entries.swap(sorted);
}

void TKeyDeleteBatch::SpillRuns() {
    static constexpr char Caller[] = "TKeyDeleteBatch.Add";
    if (!FSpill.IsOpen() && !FSpill.Open(".ostra-keys-", FEncryptSpill))
        OrqDatabaseError(8459, Caller, std::strerror(errno), nullptr);
    for (TIndexEntries& entries : FEntries) {
        if (entries.Entries.empty()) continue;
        SortRun(entries);
        TRun run;
        run.Start = FSpillEnd;
        run.Bytes = int64_t(entries.Entries.size());
        // The run is written from its own memory, encrypted there when the file is: it goes next.
        if (!FSpill.WritePiece(run.Start, entries.Entries.data(), entries.Entries.size()))
            OrqDatabaseError(9218, Caller, std::strerror(errno), nullptr);
        FSpillEnd += run.Bytes;
        entries.Runs.push_back(run);
        entries.Entries.clear();
    }
    FMemoryBytes = 0;
}

template <class TEach>
void TKeyDeleteBatch::VisitInOrder(TIndexEntries& Index, std::size_t First, std::size_t Last, bool WithMemory,
                                   std::size_t Limit, TEach&& Each) {
    // A source of entries in key order: a spilled run read a piece at a time, or the sorted run
    // in memory (Run null), with the entry at its head and that entry's number.
    struct TSource {
        const TRun* Run = nullptr;
        int64_t Read = 0;  // bytes of the run read so far
        std::vector<uint8_t> Piece;
        const uint8_t* At = nullptr;
        const uint8_t* End = nullptr;
        uint64_t Prefix = 0;
    };
    const std::size_t size = Index.Size;
    const std::size_t pieceBytes =
        std::max(std::clamp(CMergeBytes / std::max<std::size_t>(Last - First, 1), CMinPieceBytes, CMaxPieceBytes) / size,
                 std::size_t(1)) * size;
    // Reads the next piece of a spilled run whose piece is used up; false when Source has no
    // entry left, else Source's number is that of its head entry.
    const auto ready = [&](TSource& Source) {
        if (Source.At == Source.End && Source.Run) {
            const std::size_t bytes = std::size_t(std::min<int64_t>(int64_t(pieceBytes), Source.Run->Bytes - Source.Read));
            Source.Piece.resize(bytes);
            if (bytes > 0 && FSpill.Read(Source.Run->Start + Source.Read, Source.Piece.data(), bytes) != int64_t(bytes))
                OrqDatabaseError(11108, "TKeyDeleteBatch.DeleteAll", "A sorted run of index entries could not be read back",
                                 nullptr);
            Source.Read += int64_t(bytes);
            Source.At = Source.Piece.data();
            Source.End = Source.At + bytes;
        }
        if (Source.At == Source.End) return false;
        Source.Prefix = Index.Prefix.Of(Source.At);
        return true;
    };
    std::vector<TSource> sources(Last - First);
    for (std::size_t k = First; k < Last; ++k) sources[k - First].Run = &Index.Runs[k];
    if (WithMemory && !Index.Entries.empty()) {
        TSource& memory = sources.emplace_back();
        memory.At = Index.Entries.data();
        memory.End = memory.At + Index.Entries.size();
    }
    // The sources by their head entries, the least first (a heap on "comes after").
    std::vector<TSource*> heap;
    for (TSource& source : sources)
        if (ready(source)) heap.push_back(&source);
    const auto after = [&](const TSource* A, const TSource* B) {
        if (A->Prefix != B->Prefix) return A->Prefix > B->Prefix;
        if (!Index.NumberDecides) {
            const int order = Index.Tree->CompareKeys(0, nullptr, nullptr, A->At, B->At);
            if (order != 0) return order > 0;
        }
        return AddressOf(A->At, Index.KeySize) > AddressOf(B->At, Index.KeySize);
    };
    std::make_heap(heap.begin(), heap.end(), after);
    for (std::size_t done = 0; done < Limit && !heap.empty(); ++done) {
        std::pop_heap(heap.begin(), heap.end(), after);
        TSource& least = *heap.back();
        Each(least.At);
        least.At += size;
        if (ready(least))
            std::push_heap(heap.begin(), heap.end(), after);
        else
            heap.pop_back();
    }
}

void TKeyDeleteBatch::ReduceRuns(TIndexEntries& Index) {
    static constexpr char Caller[] = "TKeyDeleteBatch.DeleteAll";
    std::vector<uint8_t> piece;
    while (Index.Runs.size() > CMaxMergeRuns) {
        // The first runs merged into one at the file's end, which replaces them.
        TRun merged;
        merged.Start = FSpillEnd;
        piece.reserve(CMaxPieceBytes / Index.Size * Index.Size);
        const auto write = [&] {
            if (piece.empty()) return;
            if (!FSpill.WritePiece(merged.Start + merged.Bytes, piece.data(), piece.size()))
                OrqDatabaseError(9218, Caller, std::strerror(errno), nullptr);
            merged.Bytes += int64_t(piece.size());
            piece.clear();
        };
        VisitInOrder(Index, 0, CMaxMergeRuns, false, std::size_t(-1), [&](const uint8_t* Entry) {
            if (piece.size() + Index.Size > piece.capacity()) write();
            piece.insert(piece.end(), Entry, Entry + Index.Size);
        });
        write();
        FSpillEnd += merged.Bytes;
        Index.Runs.erase(Index.Runs.begin(), Index.Runs.begin() + std::ptrdiff_t(CMaxMergeRuns));
        Index.Runs.push_back(merged);
    }
}

void TKeyDeleteBatch::DeleteAll(const std::function<void(TIndexItem& Index, bool Missing)>& Fail) {
    // Once runs were spilled, the runs still in memory follow them, and their memory goes back
    // before the first delete; else they are sorted where they are.
    if (FSpill.IsOpen() && FMemoryBytes > 0) SpillRuns();
    for (TIndexEntries& entries : FEntries) {
        if (entries.Runs.empty()) {
            SortRun(entries);
        } else {
            std::vector<uint8_t>().swap(entries.Entries);
            ReduceRuns(entries);
        }
        TIndexItem& index = *entries.Index;
        VisitInOrder(entries, 0, entries.Runs.size(), true, FCount, [&](const uint8_t* Entry) {
            ++entries.Reached;
            index.CopyKeyBuffer(Entry, nullptr);
            if (index.FullIndexSearch(stEQ) != 0) Fail(index, true);
            if (index.DeleteKey() != 0) Fail(index, false);
        });
    }
}

void TKeyDeleteBatch::Restore(uint64_t FirstKept) noexcept {
    // A failed write may have left a tree's cached page ahead of the stored one: every tree reads
    // its pages again. An entry still there is refused by the insert, so an entry whose delete
    // never reached the file comes to no harm.
    try {
        FIndexes.InvalidateInternalBuffers();
    } catch (...) {
    }
    for (TIndexEntries& entries : FEntries) {
        try {
            VisitInOrder(entries, 0, entries.Runs.size(), true, entries.Reached, [&](const uint8_t* Entry) {
                const uint32_t address = AddressOf(Entry, entries.KeySize);
                if (address < FirstKept) return;
                try {
                    entries.Index->CopyKeyBuffer(Entry, nullptr);
                    entries.Index->InsertKey(address);
                } catch (...) {
                }
            });
        } catch (...) {
        }
    }
}

}  // namespace ostra
