// orqChangeCounter: the shared counter's reads, its write marks and its settling after a
// recovery.
#include "engine/storage/orqChangeCounter.h"

namespace ostra {

namespace {
constexpr int CGeneration = 0;
constexpr int CBegun = 1;
constexpr int CEnded = 2;
}  // namespace

void TChangeCounter::Attach(void* Region) { FWords = static_cast<uint64_t*>(Region); }

uint64_t TChangeCounter::Generation() const { return FWords ? Word(CGeneration).load(std::memory_order_acquire) : 0; }

uint64_t TChangeCounter::Begun() const {
    if (!FWords) return 0;
    // The copies of the file's bytes made before come first: a sequence lock's read side.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return Word(CBegun).load(std::memory_order_acquire);
}

uint64_t TChangeCounter::QuietValue() const {
    if (!FWords) return 0;
    const uint64_t ended = Word(CEnded).load(std::memory_order_acquire);
    const uint64_t begun = Word(CBegun).load(std::memory_order_acquire);
    // Ended never passes Begun: equal, read in this order, means none was under way at the read
    // of Ended. Zero stands for "none" (the counts start at one).
    return begun == ended ? begun : 0;
}

TChangeCounter::TWriteMark::TWriteMark(TChangeCounter* Counter)
    : FCounter(Counter && Counter->FWords ? Counter : nullptr) {
    // A full barrier: the raised Begun is visible before any byte this write puts in the file.
    if (FCounter) FCounter->Word(CBegun).fetch_add(1, std::memory_order_seq_cst);
}

TChangeCounter::TWriteMark::~TWriteMark() {
    if (FCounter) FCounter->Word(CEnded).fetch_add(1, std::memory_order_seq_cst);
}

void TChangeCounter::Settle() {
    if (!FWords) return;
    // Raised past every value read before, so no reader's remembered value matches again.
    const uint64_t begun = Word(CBegun).fetch_add(1, std::memory_order_seq_cst) + 1;
    Word(CEnded).store(begun, std::memory_order_seq_cst);
}

void TChangeCounter::Initialise(uint64_t Generation) {
    if (!FWords) return;
    // From one: zero stands for "no quiet value" (QuietValue).
    Word(CBegun).store(1, std::memory_order_relaxed);
    Word(CEnded).store(1, std::memory_order_relaxed);
    Word(CGeneration).store(Generation, std::memory_order_seq_cst);
}

}  // namespace ostra
