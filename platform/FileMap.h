// A read-only shared memory map of an open file, from which byte ranges are copied out: a read of
// bytes the operating system already holds costs a copy instead of a system call.
//
// What the map promises is what File::Read promises. Read has File::Read's contract (counts,
// short reads at the end of the file, last errors) and passes through the fault hook of
// FileFault.h as one Read of the handle, so a test that fails the N-th read fails it whichever
// road the bytes take. The map is never lent out: bytes are copied into the caller's buffer, so
// another process's write to the file never changes memory the caller holds.
//
// Which bytes come from the map: only those of blocks of the file read often enough before (see
// below), and that end before the last system page of the file's extent (the length it was last
// seen to have: its size when mapped, raised by every read that found bytes further on, lowered by
// every read that found fewer). Everything else, and any range whose copy faults, is read with
// pread, which tells the real outcome. The mapping is shared, so it sees every write to the file
// (this process's and other processes') as pread does.
//
// Warm blocks. The first touch of a mapped page faults, and the fault maps the pages around it
// too (the system's fault-around, 16 pages by default). On the virtual machines this runs on such
// a fault costs 10-17 us, a pread of pages the system holds about 1.9 us (1.5 of it the system
// call), and the first copy of a page the processor has not held about 1 us either way. So the
// map pays only for blocks read again and again: the file is counted in blocks of CBlockPages
// system pages, and a read takes its bytes from the map once every block it touches has been read
// CWarmReads times through pread (about the price of one fault). Key searches whose pages leave
// the caller's cache and come back read each block hundreds of times and soon copy everything
// out of the map; a walk or a filter that reads each page once or twice stays with pread, and
// the pages it read never become part of the process's resident memory.
//
// Faults. Another process may cut the file back under the map, and an I/O error under a mapping
// arrives as a SIGBUS, not as an error code. The copy runs under a guard: a process-wide SIGBUS
// handler, installed at the first map, turns a fault whose address lies inside the range a thread
// is copying into a failed copy (the thread jumps back out of the copy), after which that read
// goes to pread and the extent drops to what pread found. Every other SIGBUS goes on to the
// handler installed before (or to the default action, which ends the process). The guard is
// per thread and its handler touches nothing but that thread's guard and the saved handler, so
// it is thread-safe and async-signal-safe. A handler installed after the first map replaces the
// guard's; a fault in a guarded copy then takes that handler's course.
//
// A cut in the middle of a system page does not fault there: the rest of that page reads as
// zeros. So every copy ends by reading one byte of the system page after its last one (which
// lies inside the extent, as above): when the file was cut anywhere inside the bytes copied,
// that page lies wholly beyond the end and the read faults. A copy is thus either what the file
// held before any cut that ended during it, or a failed copy that goes to pread. (A read racing
// with a write into the same bytes may see part of each, through the map as through pread.)
//
// Resident memory: pages copied out of the map count in the process's resident set (the system
// maps the pages around a touched one too). They are the system's file cache, shared and clean,
// but a process that kept every page it ever copied would show the whole file as its own; so the
// map serves only files of at most CResidentBlocks blocks. A file that grows beyond that is read
// with pread only, and the pages the map held are dropped from it at once (MADV_DONTNEED, which
// leaves them in the system's cache; every count starts again). A bound on the warm blocks of a
// larger file was tried and cost more than pread alone: a block warmed and dropped again pays its
// fault and a copy of cold memory, and each drop makes every processor flush its address
// translations (about 0.6 ms on the virtual machines this runs on); a key search child over a
// 44 MB file took 2.5 s against 1.1 with pread alone. Reads that stream through the file once (ReadThrough) never come from the
// map and warm nothing.
//
// Growth. The map covers Window bytes of the file (the furthest the caller ever reads) where the
// address space allows, so pages the file gains later come into view without a remap. Where it
// does not, the map covers twice the file's size (at least 64 MiB), and bytes beyond it are read
// with pread. When no map can be made, every read goes to pread.
//
// Locks. A mapping holds the handle's open file description, and so the handle's locks (its
// share mode, its presence, its byte ranges): they end only when the handle is closed and the
// map is gone. So Unmap comes before the handle's Close, and a forked child does not inherit the
// map (it would hold them for as long as it lives).
//
// States: detached (no file) -> Map -> mapped, or refused (reads go to pread) -> Unmap ->
// detached. One thread at a time per map, as per handle; the File must stay open while mapped.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/File.h"

namespace ostra::platform {

// A read-only view of one open File (one that was opened with read access).
class FileMap {
public:
    FileMap() = default;
    ~FileMap() { Unmap(); }
    FileMap(const FileMap&) = delete;
    FileMap& operator=(const FileMap&) = delete;

    // Maps file, which is open with read access and is read at offsets below window only, and
    // attaches the map to it (unmapping any earlier map first). False with the last error when no
    // map could be made: the map stays attached and Read takes every byte from pread.
    bool Map(File& file, uint64_t window);
    // Unmaps and detaches; harmless when detached. Must come before the file's Close.
    void Unmap();
    // True while bytes can come from the map.
    bool IsMapped() const { return FBase != nullptr; }
    // True between Map and Unmap, whether or not the system gave a map.
    bool IsAttached() const { return FFile != nullptr; }

    // File::Read of the attached file (EBADF when detached), the bytes taken from the map where
    // it holds them (see above).
    int64_t Read(int64_t position, void* buffer, int64_t count);
    // Read, with every byte from pread and nothing counted towards warm blocks: for long reads
    // of pages used once (a pass over a table's records), where the map saves no system call
    // worth its faults and its resident pages.
    int64_t ReadThrough(int64_t position, void* buffer, int64_t count);

    // After this process changed the file's length by another road (cut it back): the extent is
    // taken again from the file's size, so that no byte cut away is read from the map.
    void LengthChanged();

    // Tests: the length the file was last seen to have (see above).
    int64_t Extent() const { return FExtent; }
    // Tests: the reads this map took bytes from the map for (whether or not the copy faulted).
    int64_t Copies() const { return FCopies; }
    // The blocks reads are counted in (in system pages), and the reads through pread after which
    // a block is served from the map.
    static constexpr uint64_t CBlockPages = 16;
    static constexpr uint8_t CWarmReads = 8;
    // The largest file the map serves, in blocks (8 MiB of 64 KiB blocks with 4 KiB pages).
    static constexpr std::size_t CResidentBlocks = 128;
    // Tests: the blocks warm now.
    std::size_t WarmBlocks() const { return FWarm.size(); }
    // Bytes in a block.
    static uint64_t BlockSize();
    // Tests: the guarded copies that faulted so far in this process.
    static int64_t FaultedCopies();

private:
    // Maps Length bytes of FFile; false when the system refuses.
    bool MapLength(uint64_t length);
    // The extent becomes Length (at most the mapped length), and the end of what the map serves.
    void SetExtent(int64_t length);
    // True when every block of the count (> 0) bytes at position is warm; otherwise this read is
    // counted for the blocks that are not.
    bool Warm(int64_t position, int64_t count);
    // Block became warm: all are cooled when more than CResidentBlocks are.
    void NoteWarm(uint64_t block);
    // Every warm block cold again, its pages dropped from the mapping.
    void CoolAll();
    // Read with the map allowed (FromMap) or not.
    int64_t ReadFrom(int64_t position, void* buffer, int64_t count, bool FromMap);

    File* FFile = nullptr;
    const char* FBase = nullptr;  // the mapping, or nullptr
    uint64_t FLength = 0;         // its length in bytes
    int64_t FExtent = 0;          // the length last seen; at most FLength while mapped
    int64_t FServedEnd = 0;       // the start of the extent's last system page: the map serves below
    std::vector<uint8_t> FBlockReads;  // per block: reads through pread, up to CWarmReads
    std::vector<uint32_t> FWarm;       // the warm blocks
    int64_t FCopies = 0;          // reads that took bytes from the map
};

}  // namespace ostra::platform
