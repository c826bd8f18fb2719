// orqChangeCounter: the database file's change counter, shared by every connection through the
// lock file's header page (mapped by TDBUserMonitor), so that a reader can tell without a system
// call that nobody has written the database file since it last read under a lock.
//
// Three 64-bit words at CChangeCounterOffset of the lock file:
//   Generation  random, non-zero, written when the lock file is made: counters of a lock file made
//               again start over (at one), and a value remembered from another file never matches
//   Begun       raised by one before every write of the database file (pages, a journal's replay
//               or undo, a change of its length)
//   Ended       raised by one after each such write
// Every write of the database file is bracketed (TChangeCounter::TWriteMark), so Begun == Ended
// means no write is under way, and Begun unchanged since a moment when no write was under way
// means nobody has written a byte since. A writer killed inside a write leaves Begun ahead of
// Ended: no reader trusts the counter again until a recovery, which replays the dead commit's
// journal holding every table region, sets Ended to Begun (Settle).
//
// A reader trusts a value only together with the generation it came from. The words are read and
// raised with lock-free 64-bit atomics on the shared page; the ordering is a sequence lock's: the
// writer raises Begun before its bytes reach the file, and a reader that copied bytes of the file
// reads Begun after the copy (CheckUnchanged) to prove no write overlapped it.
#pragma once
#include <atomic>
#include <cstdint>
#include <exception>

namespace ostra {

// Offset of the three words in the lock file (inside its all-zero 4096-byte header).
inline constexpr uint64_t CChangeCounterOffset = 64;
inline constexpr uint64_t CChangeCounterSize = 24;

// Raised by a read of the database file made without a table lock when the file was written
// since the reader's proof (TDiskMgr::SetTableLock's unlocked read): the bytes may be a half
// commit's. Nothing read is kept; the operation is made again under a lock.
class EChangedWhileRead : public std::exception {
public:
    const char* what() const noexcept override { return "The database file changed during an unlocked read"; }
};

// A moment of the counter a reader can prove its reads by: a quiet value (0: none) and the
// generation it came from.
struct TCounterMoment {
    uint64_t Quiet = 0;
    uint64_t Generation = 0;
};

class TChangeCounter {
public:
    // Region: the mapped words (CChangeCounterSize bytes, 8-aligned); nullptr detaches.
    void Attach(void* Region);
    bool Attached() const { return FWords != nullptr; }

    uint64_t Generation() const;
    // Begun, read after every copy of the file's bytes made before the call.
    uint64_t Begun() const;
    // Begun when no write of the file is under way (Ended read first, then Begun, equal), else 0.
    uint64_t QuietValue() const;

    // Writer side: one write of the database file.
    class TWriteMark {
    public:
        explicit TWriteMark(TChangeCounter* Counter);
        ~TWriteMark();
        TWriteMark(const TWriteMark&) = delete;
        TWriteMark& operator=(const TWriteMark&) = delete;

    private:
        TChangeCounter* FCounter;
    };

    // Ends what a writer killed inside a write left open. Only while nobody can be writing the
    // file: the caller holds every table region and the journal.
    void Settle();

    // Sets a new generation and zero counts: a lock file whose header has none (made new).
    void Initialise(uint64_t Generation);

private:
    std::atomic_ref<uint64_t> Word(int Index) const { return std::atomic_ref<uint64_t>(FWords[Index]); }
    uint64_t* FWords = nullptr;
};

static_assert(std::atomic_ref<uint64_t>::is_always_lock_free, "the counter is shared between processes");

}  // namespace ostra
