// CrashHarness: kill points through the file fault hook, the kill-at-every-write loop, and the
// structural checks of a database file and of a stored B+-tree (see CrashHarness.h).
#include "CrashHarness.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <filesystem>
#include <exception>
#include <functional>
#include <set>
#include <thread>

#include "engine/storage/orqBTree.h"
#include "engine/storage/orqGlobalHdr.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "engine/storage/orqJournal.h"
#include "engine/storage/orqKeyEntry.h"
#include "engine/storage/orqMapPageMgr.h"
#include "engine/storage/orqNode.h"
#include "platform/File.h"
#include "platform/FileFault.h"
#include "testsupport/TestFiles.h"

namespace ostra::crashtest {
namespace {

// Reads a little-endian 16-bit value, so the bytes 0x34, 0x12 at Offset give 0x1234. Offset + 1
// must lie inside Bytes.
uint16_t Get16(const std::string& Bytes, std::size_t Offset) {
    return uint16_t(uint8_t(Bytes[Offset]) | uint8_t(Bytes[Offset + 1]) << 8);
}

// Builds the value from two little-endian halves, low half first, so the four bytes from Offset
// must lie inside Bytes.
uint32_t Get32(const std::string& Bytes, std::size_t Offset) {
    return uint32_t(Get16(Bytes, Offset)) | uint32_t(Get16(Bytes, Offset + 2)) << 16;
}

// Keeps the trailing slash, so "data/db.bin" gives "data/". A path without a slash gives "", and
// as the injector's prefix that matches every path.
std::string Folder(const std::string& Path) {
    const std::size_t slash = Path.rfind('/');
    return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

// The first offset where A and B differ, or -1.
int64_t FirstDifference(const std::string& A, const std::string& B) {
    // Examples: "abc" and "abd" give 2. "ab" and "abc" give 2, the shorter length, because the
    // shared prefix matches. Equal strings give -1.
    const std::size_t n = std::min(A.size(), B.size());
    for (std::size_t i = 0; i < n; ++i)
        if (A[i] != B[i]) return int64_t(i);
    return A.size() == B.size() ? -1 : int64_t(n);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Kill points

class TCrashPoint::TInjector : public platform::FileFaultInjector {
public:
    TInjector(std::string Folder, int64_t KillAt) : FFolder(std::move(Folder)), FKillAt(KillAt) {}
    platform::FileFault Decide(platform::FileOp Op, const std::string& Path, int64_t, int64_t) override {
        // Reads are never counted, and neither are calls on files outside the folder or calls made
        // while unarmed. Opening the database before Run therefore does not shift the numbering of
        // the commit's calls.
        if (!FArmed || Op == platform::FileOp::Read || Path.compare(0, FFolder.size(), FFolder) != 0)
            return {};
        // FCalls counts from 1, so with FKillAt 0 the test never holds and a counting run never
        // dies. In a kill run the process dies inside the hook, while it is deciding on call
        // number FKillAt.
        if (++FCalls == FKillAt) ::kill(::getpid(), SIGKILL);
        // Only a counting run records letters, one per counted call, so the trace's length equals
        // Calls().
        if (FKillAt == 0) {
            const bool write = Op == platform::FileOp::Write;
            // A write is 'w' only when the previous counted call was a write to the same path.
            // Writes to the database, the database again, then another file, then a flush give
            // "WwWF". Any other mutating op is 'S'.
            FTrace += write ? (FLastWasWrite && Path == FLastPath ? 'w' : 'W') : Op == platform::FileOp::Flush ? 'F' : 'S';
            FLastWasWrite = write;
            FLastPath = Path;
        }
        return {};
    }
    std::string FFolder;
    int64_t FKillAt;
    std::atomic<int64_t> FCalls{0};
    bool FArmed = false;
    std::string FTrace;
    std::string FLastPath;
    bool FLastWasWrite = false;
};

TCrashPoint::TCrashPoint(std::string Folder, int64_t KillAt)
    : FInjector(std::make_unique<TInjector>(std::move(Folder), KillAt)) {}

TCrashPoint::~TCrashPoint() = default;

void TCrashPoint::Run(const std::function<void()>& Commit) {
    // The scope keeps the injector in place for the whole of Run. FArmed is cleared on both the
    // normal and the exception path, so nothing after Commit is counted.
    platform::ScopedFileFaultInjector scope(*FInjector);
    FInjector->FArmed = true;
    try {
        Commit();
    } catch (...) {
        FInjector->FArmed = false;
        throw;
    }
    FInjector->FArmed = false;
}

int64_t TCrashPoint::Calls() const {
    return FInjector->FCalls.load();
}

const std::string& TCrashPoint::Trace() const {
    return FInjector->FTrace;
}

// Points are 1-based: point p kills just before call p.
std::vector<int64_t> SelectKillPoints(const std::string& Trace, bool SampleWriteRuns) {
    std::vector<int64_t> points;
    const int64_t n = int64_t(Trace.size());
    for (int64_t i = 0; i < n; ++i) {
        // Every letter other than 'w' is a kill point. Without sampling, so is every 'w'.
        if (!SampleWriteRuns || Trace[size_t(i)] != 'w') {
            points.push_back(i + 1);
            continue;
        }
        // Inside a run of writes to one file: its second, middle and last call are kept.
        int64_t start = i, end = i;
        while (start > 0 && Trace[size_t(start)] == 'w') --start;
        while (end + 1 < n && Trace[size_t(end + 1)] == 'w') ++end;
        // start ends on the 'W' that opened the run and end on its last 'w'. For "FWwwwwS" and i
        // from 2 to 5: start is 1 and end is 5. Kept are i = 2 (second call), i = 3 (middle,
        // (1+5+1)/2) and i = 5 (last). The points are 1, 2, 3, 4, 6, 7 and 8.
        if (i == start + 1 || i == end || i == (start + end + 1) / 2) points.push_back(i + 1);
    }
    // n + 1 lies beyond the last call, so this run goes through the same injector but completes
    // its commit.
    points.push_back(n + 1);
    return points;
}

// ---------------------------------------------------------------------------------------------
// The loop

TCrashReport RunCrashHarness(TCrashWorkload& Workload, const std::string& Path, const TCrashOptions& Options) {
    TCrashReport report;
    const std::string folder = Folder(Path);
    Workload.Prepare(Path);
    // Every kill run restores exactly these bytes before it starts.
    report.Snapshots.Before = test::ReadAll(Path);

    // A child that is not killed: the calls of its commit, and the state after it.
    std::string trace;
    {
        // The counting child runs the workload with KillAt 0 and sends its trace one character at
        // a time, ending with '\n'.
        test::Child child([&](test::Child& Self) {
            TCrashPoint point(folder, 0);
            Workload.Run(Path, point);
            for (char call : point.Trace()) Self.Send(call);
            Self.Send('\n');
            return 0;
        });
        // Reading stops at '\n' or '\0'. A child that fails before sending leaves trace empty,
        // which is reported below.
        for (char c = child.Receive(); c != '\n' && c != '\0'; c = child.Receive()) trace += c;
        const int code = child.Wait();
        if (code != 0 || trace.empty()) {
            report.Problems.push_back("the transaction does not commit in a child (exit code " +
                                      std::to_string(code) + ")");
            return report;
        }
        // N: every later kill point from 1 to N interrupts the commit.
        report.CommitCalls = int64_t(trace.size());
    }
    report.Snapshots.After = test::ReadAll(Path);
    // If the commit leaves the bytes unchanged, Before and After cannot be told apart, so no kill
    // runs are made.
    if (report.Snapshots.After == report.Snapshots.Before) {
        report.Problems.push_back("the transaction changes nothing in the file");
        return report;
    }

    // Kill run k on a copy of the file at WorkPath: Before restored, the transaction killed before
    // call k (or finished, for k = N + 1).
    auto startKill = [&](int64_t k, const std::string& WorkPath) {
        // Removes any journal a previous run in this slot left behind and resets the file to
        // Before, so each kill run starts from the same state.
        platform::DeleteFile(GetJournalFileName(WorkPath));
        test::WriteAll(WorkPath, report.Snapshots.Before);
        // k and WorkPath are captured by value because they are startKill's parameters and end
        // when it returns.
        return std::make_unique<test::Child>([&, k, WorkPath](test::Child&) {
            TCrashPoint point(Folder(WorkPath), k);
            Workload.Run(WorkPath, point);
            return 0;
        });
    };
    // Its end and the check of the file through a fresh connection.
    auto finishKill = [&](int64_t k, test::Child& Child, const std::string& WorkPath) {
        const std::string at = "k=" + std::to_string(k) + ": ";
        const int code = Child.Wait();
        // Runs with k up to N must die by SIGKILL, and the run with k = N + 1 must exit 0. With N
        // = 3: k = 3 expects 128 + SIGKILL and k = 4 expects 0.
        const bool killed = k <= report.CommitCalls;
        if (code != (killed ? 128 + SIGKILL : 0)) {
            report.Problems.push_back(at + "the child ended with code " + std::to_string(code));
            return;
        }
        // Check opens WorkPath afresh, so recovery of the interrupted commit happens inside it.
        const TCrashVerdict verdict = Workload.Check(WorkPath, report.Snapshots);
        if (!verdict.Problem.empty() || verdict.State == TCrashState::Broken) {
            report.Problems.push_back(at + (verdict.Problem.empty() ? "torn state" : verdict.Problem));
            return;
        }
        // A journal file cut shorter than its header (one a kill left before any record) is none.
        if (JournalMayBeValid(GetJournalFileName(WorkPath)))
            report.Problems.push_back(at + "the journal is still there after an open");
        // An interrupted commit may leave either state, but one that ran to the end must show
        // After.
        if (!killed && verdict.State != TCrashState::After)
            report.Problems.push_back(at + "a commit that was not interrupted is not there");
        (verdict.State == TCrashState::Before ? report.Before : report.After) += 1;
    };

    std::vector<int64_t> points = SelectKillPoints(trace, Options.SampleWriteRuns);
    // Sampling applies only with ShortFormRuns above 0 and long tests off. It picks among the
    // already selected points, so write-run sampling and short form combine.
    if (Options.ShortFormRuns > 0 && !test::LongTests()) {
        std::vector<int64_t> sample;
        for (size_t i : test::SpreadSample(points.size(), size_t(Options.ShortFormRuns))) sample.push_back(points[i]);
        points = std::move(sample);
    }
    // This includes the point N + 1, the run that is not killed.
    report.KillRuns = int64_t(points.size());
    // Several kill runs at a time, each on a copy of the file in a folder of its own beside the
    // database; the checks run here, one after the other, while the next runs go on.
    std::vector<std::string> slots{Path};
    const std::string name = Path.substr(folder.size());
    for (int w = 1; w < Options.Workers; ++w) {
        const std::string slot = folder + "crash-worker-" + std::to_string(w) + "/";
        std::filesystem::create_directories(slot);
        slots.push_back(slot + name);
    }
    struct TRunning {
        int64_t K;
        size_t Slot;
        std::unique_ptr<test::Child> Child;
    };
    std::deque<TRunning> running;
    std::vector<size_t> freeSlots;
    // Slots are pushed in descending order, so back() hands out slot 0 first.
    for (size_t w = slots.size(); w-- > 0;) freeSlots.push_back(w);
    // While points remain and a slot is free, a new run starts. Otherwise the oldest running run
    // is finished, so checks and problems come in the order of the points.
    for (size_t next = 0; next < points.size() || !running.empty();) {
        if (next < points.size() && !freeSlots.empty()) {
            const size_t slot = freeSlots.back();
            freeSlots.pop_back();
            const int64_t k = points[next++];
            running.push_back({k, slot, startKill(k, slots[slot])});
            continue;
        }
        // finishKill waits for this oldest child even when a later one ended first, and its slot
        // is reused only after its check.
        TRunning run = std::move(running.front());
        running.pop_front();
        finishKill(run.K, *run.Child, slots[run.Slot]);
        freeSlots.push_back(run.Slot);
    }
    return report;
}

int ParallelCrashWorkers() {
    // 16 processors give 8, clamped to 4, and 2 give 1. A hardware_concurrency of 0 also clamps to
    // 1.
    return int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
}

TCrashVerdict ClassifyBytes(const std::string& Bytes, const TCrashSnapshots& Snapshots) {
    // Before is compared first, so bytes that equal both snapshots count as Before.
    if (Bytes == Snapshots.Before) return {TCrashState::Before, ""};
    if (Bytes == Snapshots.After) return {TCrashState::After, ""};
    return {TCrashState::Broken, "the file is neither as before (differs at " +
                                     std::to_string(FirstDifference(Bytes, Snapshots.Before)) +
                                     ") nor as after (differs at " +
                                     std::to_string(FirstDifference(Bytes, Snapshots.After)) + ")"};
}

// ---------------------------------------------------------------------------------------------
// Structure of a database file

std::vector<TMapEntry> ReadMapEntries(const std::string& Bytes, uint32_t PageSize) {
    std::vector<TMapEntry> entries;
    // Each entry takes 2 bytes after the map page header.
    const uint32_t perPage = (PageSize - CMapHeaderSize) / 2;
    // A file too short to hold the global header yields no entries.
    if (Bytes.size() < uint64_t(CGlobalHdrAddress) + CGlobalHdrSize) return entries;
    uint64_t address = Get32(Bytes, CGlobalHdrAddress + CHdrFirstMapPage);
    const uint32_t count = Get32(Bytes, CGlobalHdrAddress + CHdrMapPageCount);
    // The walk stops after count map pages, at a zero link, or at a map page not wholly inside
    // Bytes.
    for (uint32_t i = 0; i < count && address != 0 && address + PageSize <= Bytes.size(); ++i) {
        for (uint32_t j = 0; j < perPage; ++j)
            entries.push_back({uint32_t((uint64_t(i) * perPage + j) * PageSize),
                               Get16(Bytes, address + CMapHeaderSize + 2 * j)});
        address = Get32(Bytes, address + CMapNextPageOffset);
    }
    return entries;
}

std::string CheckStorageStructure(const std::string& Bytes, uint32_t PageSize) {
    std::string problems;
    auto problem = [&](const std::string& Text) {
        if (!problems.empty()) problems += "; ";
        problems += Text;
    };
    // This returns at once, because every later read assumes the fixed area is present.
    if (Bytes.size() % PageSize != 0 || Bytes.size() < uint64_t(CFixedAreaPages) * PageSize)
        return "the file is not a whole number of pages (" + std::to_string(Bytes.size()) + " bytes)";
    const uint64_t pages = Bytes.size() / PageSize;
    const uint32_t perPage = (PageSize - CMapHeaderSize) / 2;
    const uint32_t first = Get32(Bytes, CGlobalHdrAddress + CHdrFirstMapPage);
    const uint32_t count = Get32(Bytes, CGlobalHdrAddress + CHdrMapPageCount);
    const uint32_t hint = Get32(Bytes, CGlobalHdrAddress + CHdrFirstMapPageEmpty);
    // The map chain must start at page 5, right after pages 0 to 4, which are checked below as the
    // fixed area.
    if (first != 5 * PageSize) return "FirstMapPage is " + std::to_string(first);
    // The map must have an entry for every page. With a perPage of 2000, a file of 4500 pages
    // needs a count of at least 3.
    if (count == 0 || uint64_t(count) * perPage < pages)
        return "MapPageCount " + std::to_string(count) + " does not cover " + std::to_string(pages) +
               " pages";

    // The chain: ids, links, the map pages themselves.
    std::vector<uint32_t> chain;
    std::set<uint64_t> mapPages;
    uint64_t address = first;
    for (uint32_t i = 0; i < count; ++i) {
        // A misplaced map page ends the check, because its id and link cannot be read.
        if (address % PageSize != 0 || address + PageSize > Bytes.size())
            return "map page " + std::to_string(i) + " lies at " + std::to_string(address);
        if (Get32(Bytes, address + CMapPageIDOffset) != i)
            problem("map page " + std::to_string(i) + " has another id");
        chain.push_back(uint32_t(address));
        mapPages.insert(address / PageSize);
        address = Get32(Bytes, address + CMapNextPageOffset);
        // The link must be 0 on the last counted page and nonzero on every page before it.
        if ((i + 1 == count) != (address == 0))
            problem("the map chain does not end after MapPageCount pages");
        // A chain shorter than count leaves chain incomplete, so the entry checks below are
        // skipped.
        if (i + 1 < count && address == 0) return problems;
    }

    bool freeSeen = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t map = chain[i];
        // Entries and the free list of this map page.
        std::set<uint32_t> freeEntries;
        for (uint32_t j = 0; j < perPage; ++j) {
            const uint64_t page = uint64_t(i) * perPage + j;
            const uint16_t entry = Get16(Bytes, map + CMapHeaderSize + 2 * j);
            const std::string which = "page " + std::to_string(page);
            // Entries past the last page of the file must be 0.
            if (page >= pages) {
                if (entry != 0)
                    problem(which + " lies beyond the file but has entry " + std::to_string(entry));
                continue;
            }
            // Order of the checks: a missing entry, the fixed area, map pages, then free pages.
            // Any other nonzero entry is accepted as it is.
            if (entry == 0) {
                problem(which + " has no map entry");
            } else if (page < 5) {
                if (entry != CUsageSystem)
                    problem(which + " of the fixed area has entry " + std::to_string(entry));
            } else if (mapPages.count(page)) {
                if (entry != CUsageMapPage) problem("map " + which + " has entry " + std::to_string(entry));
            } else if (entry & CMapEntryFree) {
                freeEntries.insert(j);
                // Since page < pages, the whole page lies inside Bytes.
                const std::string_view content(Bytes.data() + page * PageSize, PageSize);
                if (content.find_first_not_of('\0') != std::string_view::npos)
                    problem("free " + which + " is not zeros");
            }
        }
        std::set<uint32_t> listed;
        uint32_t previous = 0;
        // The list starts at the header's first-empty offset. Each link is an offset in this map
        // page of a free entry, the next link is that entry's CMapLinkMask bits, and 0 ends the
        // list.
        for (uint32_t offset = Get16(Bytes, map + CMapFirstEmptyOffset); offset != 0;) {
            // Requiring strictly ascending offsets also makes the walk end, because a cycle would
            // have to come back to a smaller offset.
            if (offset < uint32_t(CMapHeaderSize) || offset >= PageSize ||
                (offset - CMapHeaderSize) % 2 != 0 || offset <= previous) {
                problem("the free list of map page " + std::to_string(i) +
                        " is out of order or out of range");
                break;
            }
            // Offsets map to entries as offset = CMapHeaderSize + 2 * index.
            const uint32_t index = (offset - CMapHeaderSize) / 2;
            if (!freeEntries.count(index)) {
                problem("the free list of map page " + std::to_string(i) + " holds a page that is not free");
                break;
            }
            listed.insert(index);
            previous = offset;
            offset = Get16(Bytes, map + offset) & CMapLinkMask;
        }
        // The loop above admits only free entries, so any difference here means a free entry
        // missing from the list.
        if (listed != freeEntries)
            problem("map page " + std::to_string(i) + " has free pages off its free list");
        // The hint: no map page before it has free entries.
        if (!freeEntries.empty() && !freeSeen) {
            freeSeen = true;
            // chain.begin() + i + 1 bounds the search to map pages 0 to i.
            if (hint == 0 || std::find(chain.begin(), chain.begin() + i + 1, hint) == chain.begin() + i + 1)
                problem("FirstMapPageEmpty " + std::to_string(hint) + " lies after map page " +
                        std::to_string(i) + ", which has free pages");
        }
    }
    // Even when no page is free, a nonzero hint must be one of the chain's map pages.
    if (hint != 0 && std::find(chain.begin(), chain.end(), hint) == chain.end())
        problem("FirstMapPageEmpty " + std::to_string(hint) + " is no map page");
    return problems;
}

// ---------------------------------------------------------------------------------------------
// Structure of a stored B+-tree

std::string CheckTreePages(TBaseIOInterface& IO, const TBTree& Tree, uint32_t Root, uint32_t Depth,
                           uint32_t PageSize, std::vector<uint32_t>& Pages, std::vector<uint32_t>& Addresses) {
    // Both outputs are cleared, then filled as walk goes, so after a fault they hold what was
    // visited up to it.
    Pages.clear();
    Addresses.clear();
    if (Root == 0 || Depth == 0) return "no tree (root " + std::to_string(Root) + ", depth " +
                                        std::to_string(Depth) + ")";
    // Bounding Depth also bounds walk's recursion, which goes one level per call.
    if (Depth > C_MAXTREEDEPTH) return "depth " + std::to_string(Depth);
    const uint32_t k = uint32_t(Tree.MaximumKeySize());
    // An entry must be longer than its key header, and a page must hold its header plus one entry.
    if (k <= uint32_t(C_KEYHEADERSIZE) || PageSize <= uint32_t(C_NODEHEADERSIZE) + k)
        return "key size " + std::to_string(k) + " does not fit the page size";
    auto less = [&](const uint8_t* A, const uint8_t* B) { return Tree.CompareKeys(0, nullptr, nullptr, A, B) < 0; };
    // Little-endian 32-bit read from page bytes.
    auto u32 = [](const uint8_t* P) { return uint32_t(P[0] | P[1] << 8 | P[2] << 16 | uint32_t(P[3]) << 24); };

    // seen catches both cycles and a page that two parents point to.
    std::set<uint32_t> seen;
    std::vector<uint32_t> leaves;
    std::vector<std::vector<uint8_t>> leafPages;
    std::string fault;
    // The record count of the subtree at Address; First := its first entry (empty when none).
    std::function<int64_t(uint32_t, uint32_t, std::vector<uint8_t>&)> walk =
        [&](uint32_t Address, uint32_t Level, std::vector<uint8_t>& First) -> int64_t {
        const std::string at = "page " + std::to_string(Address) + " level " + std::to_string(Level) + ": ";
        // The comma expression stores the fault and returns 0. Each caller tests fault after the
        // call.
        if (!seen.insert(Address).second) return fault = at + "reached twice", 0;
        Pages.push_back(Address);
        std::vector<uint8_t> page(PageSize);
        try {
            IO.ReadBlock(Address, PageSize, page.data());
        } catch (const std::exception& e) {
            return fault = at + "cannot be read: " + e.what(), 0;
        }
        // Levels count from 0 at the root, so leaves are at Depth - 1, and with Depth 1 the root
        // is a leaf.
        const bool leaf = Level + 1 == Depth;
        const uint32_t used = u32(&page[C_NODEUSEDOFFSET]);
        // The type field is nonzero exactly on leaves.
        if ((u32(&page[C_NODETYPEOFFSET]) != 0) != leaf) return fault = at + "wrong node type", 0;
        if (used % k != 0 || used > PageSize - C_NODEHEADERSIZE)
            return fault = at + "used " + std::to_string(used), 0;
        // A node must keep room for one more entry. For example, with PageSize 4096 and k 64, used
        // + C_NODEHEADERSIZE must stay below 4032.
        if (used + C_NODEHEADERSIZE + k >= PageSize) return fault = at + "left full", 0;
        // Only the root may be empty, which is an empty tree.
        if (used == 0 && Level > 0) return fault = at + "empty page below the root", 0;
        const uint8_t* data = &page[C_NODEHEADERSIZE];
        for (uint32_t p = 0; p < used; p += k) {
            // The first two bytes of each entry hold its size, which must be k.
            if (uint32_t(data[p] | data[p + 1] << 8) != k) return fault = at + "entry of another size", 0;
            // The comparison is strict, so two equal keys in a row fail.
            if (p > 0 && !less(data + p - k, data + p)) return fault = at + "entries out of order", 0;
        }
        // First gets the page's first entry, or stays empty when used is 0, which only the root
        // can be.
        First.assign(data, data + std::min(used, k));
        if (leaf) {
            // Children are visited in entry order, so leaves, and their record addresses, are
            // collected in key order.
            leaves.push_back(Address);
            leafPages.push_back(page);
            for (uint32_t p = 0; p < used; p += k) Addresses.push_back(u32(data + p + C_KEYADDROFFSET));
            return used / k;
        }
        int64_t total = 0;
        for (uint32_t p = 0; p < used; p += k) {
            std::vector<uint8_t> childFirst;
            const int64_t count = walk(u32(data + p + C_KEYADDROFFSET), Level + 1, childFirst);
            if (!fault.empty()) return 0;
            // An empty child, or one whose first key bytes differ from this entry's, fails here.
            if (childFirst.size() != k ||
                std::memcmp(childFirst.data() + C_KEYHEADERSIZE, data + p + C_KEYHEADERSIZE, k - C_KEYHEADERSIZE) != 0)
                return fault = at + "entry key differs from its child's first key", 0;
            // The entry's stored count must equal the records of the whole subtree below it, not
            // just the child's own entries.
            if (u32(data + p + C_KEYCOUNTOFFSET) != count)
                return fault = at + "entry count " + std::to_string(u32(data + p + C_KEYCOUNTOFFSET)) +
                               " but the child holds " + std::to_string(count),
                       0;
            total += count;
        }
        return total;
    };
    std::vector<uint8_t> first;
    // The total record count walk returns is not used, only fault and the collected pages.
    walk(Root, 0, first);
    if (!fault.empty()) return fault;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        const std::vector<uint8_t>& page = leafPages[i];
        const std::string at = "leaf " + std::to_string(leaves[i]) + ": ";
        // The first leaf's prior link and the last leaf's next link must be 0.
        if (u32(&page[C_NODEPRIOROFFSET]) != (i > 0 ? leaves[i - 1] : 0u)) return at + "bad prior link";
        if (u32(&page[C_NODENEXTOFFSET]) != (i + 1 < leaves.size() ? leaves[i + 1] : 0u)) return at + "bad next link";
        if (i > 0) {
            const std::vector<uint8_t>& before = leafPages[i - 1];
            // Leaves below the root hold at least one entry, so for i > 0 usedBefore is at least k
            // and the previous leaf's last entry starts at C_NODEHEADERSIZE + usedBefore - k.
            const uint32_t usedBefore = u32(&before[C_NODEUSEDOFFSET]);
            if (!less(&before[C_NODEHEADERSIZE + usedBefore - k], &page[C_NODEHEADERSIZE]))
                return at + "out of order with the leaf before it";
        }
    }
    return "";
}

}  // namespace ostra::crashtest
