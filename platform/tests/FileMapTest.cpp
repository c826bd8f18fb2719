// The read-only file map against pread: the same bytes, counts and last errors wherever a read
// lies, after the file grew or was cut back by another process (also while threads read), with
// injected faults; and SIGBUS that is no guarded copy's still takes the course it took before.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/File.h"
#include "platform/FileFault.h"
#include "platform/FileMap.h"
#include "platform/tests/support/TestFiles.h"

extern char** environ;

using namespace ostra::platform;
using ostra::platform::test::Child;
using ostra::platform::test::TempDir;

namespace {

const int64_t Page = sysconf(_SC_PAGESIZE);

// The byte at position i of every test file: never zero, so a zero read in its place shows.
uint8_t PatternByte(int64_t i) { return uint8_t(1 + (i * 131 + i / 4093) % 255); }

std::vector<uint8_t> Pattern(int64_t from, int64_t count) {
    std::vector<uint8_t> bytes(std::size_t(count > 0 ? count : 0));
    for (int64_t i = 0; i < count; ++i) bytes[std::size_t(i)] = PatternByte(from + i);
    return bytes;
}

// Writes the pattern's bytes [from, to) into the file at path.
void WritePattern(const std::string& path, int64_t from, int64_t to) {
    File f;
    ASSERT_TRUE(f.Open(path, FileAccess::ReadWrite, FileShare::DenyNone, FileCreate::OpenAlways));
    const std::vector<uint8_t> bytes = Pattern(from, to - from);
    ASSERT_EQ(f.Write(from, bytes.data(), to - from), to - from);
}

// The file's whole 32-bit address range: the window the engine maps.
constexpr uint64_t Window = uint64_t(1) << 32;

// A pattern file of Size bytes in a folder of its own, open for reading and mapped.
struct TMappedFile {
    TempDir Dir;
    std::string Path;
    File Handle;
    FileMap Map;
    explicit TMappedFile(int64_t Size) : Path(Dir.File("m.dat")) {
        WritePattern(Path, 0, Size);
        EXPECT_TRUE(Handle.Open(Path, FileAccess::Read, FileShare::DenyNone, FileCreate::OpenExisting));
        EXPECT_TRUE(Map.Map(Handle, Window));
    }
};

// Reads that warm every block of the file's first Size bytes: the map serves what follows.
void Warm(FileMap& Map, int64_t Size) {
    for (int read = 0; read < FileMap::CWarmReads; ++read)
        for (int64_t at = 0; at < Size; at += int64_t(FileMap::BlockSize())) {
            char byte;
            Map.Read(at, &byte, 1);
        }
}

struct TReadResult {
    int64_t Count;
    int Error;  // the last error when the read came short or failed; 0 otherwise
    std::vector<uint8_t> Bytes;
    bool operator==(const TReadResult&) const = default;
};

template <typename TRead>
TReadResult ReadWith(TRead read, int64_t position, int64_t count) {
    std::vector<uint8_t> bytes(std::size_t(std::max<int64_t>(count, 0)), 0);
    SetLastError(0);
    const int64_t n = read(position, bytes.data(), count);
    bytes.resize(std::size_t(std::max<int64_t>(n, 0)));
    return {n, n < count ? GetLastError() : 0, bytes};
}

TReadResult MapRead(FileMap& map, int64_t position, int64_t count) {
    return ReadWith([&](int64_t p, void* b, int64_t c) { return map.Read(p, b, c); }, position, count);
}

TReadResult FileRead(File& file, int64_t position, int64_t count) {
    return ReadWith([&](int64_t p, void* b, int64_t c) { return file.Read(p, b, c); }, position, count);
}

// Checks a read of the pattern file made while its length changed: a prefix of the pattern, short
// only at the end of the file. Returns false (and says why) otherwise.
bool IsPatternPrefix(const TReadResult& r, int64_t position, int64_t count, std::string& why) {
    if (r.Count < 0 || r.Count > count) {
        why = "count " + std::to_string(r.Count) + " error " + std::to_string(r.Error);
        return false;
    }
    if (r.Count < count && r.Error != ErrorHandleEof) {
        why = "short without the end of the file: error " + std::to_string(r.Error);
        return false;
    }
    if (r.Bytes != Pattern(position, r.Count)) {
        why = "bytes differ at " + std::to_string(position);
        return false;
    }
    return true;
}

}  // namespace

// Reads anywhere in the file, through a read-write and a read-only handle, give what pread gives;
// so do the reads of a handle that cannot be mapped and of a detached map.
TEST(FileMap, ReadsMatchPreadWhereverTheyLie) {
    TempDir dir;
    const std::string path = dir.File("m.dat");
    const int64_t size = 6 * Page + 100;
    WritePattern(path, 0, size);
    for (FileAccess access : {FileAccess::ReadWrite, FileAccess::Read}) {
        File f;
        ASSERT_TRUE(f.Open(path, access, FileShare::DenyNone, FileCreate::OpenExisting));
        FileMap map;
        ASSERT_TRUE(map.Map(f, Window));
        EXPECT_TRUE(map.IsMapped());
        EXPECT_EQ(map.Extent(), size);
        Warm(map, size);
        const struct {
            int64_t Position, Count;
        } cases[] = {
            {0, 1}, {0, Page}, {10, 2 * Page}, {Page - 1, 2}, {0, size}, {0, size + 50},
            {4 * Page + 7, Page},  // to the start of the last whole page: the map serves it all
            {5 * Page - 3, Page},  // across the last system page: pread finishes it
            {6 * Page, 100}, {6 * Page + 50, 100}, {size, 10}, {size + Page, 10}, {3 * Page, 0},
            {-1, 10}, {0, -1},
        };
        for (const auto& c : cases)
            EXPECT_EQ(MapRead(map, c.Position, c.Count), FileRead(f, c.Position, c.Count))
                << c.Position << "+" << c.Count;
        std::mt19937 random(7);
        for (int i = 0; i < 2000; ++i) {
            const int64_t position = int64_t(random() % uint64_t(size + Page));
            const int64_t count = int64_t(random() % uint64_t(3 * Page));
            ASSERT_EQ(MapRead(map, position, count), FileRead(f, position, count)) << position << "+" << count;
        }
        map.Unmap();
        EXPECT_EQ(MapRead(map, 0, 10).Count, -1);
        EXPECT_EQ(GetLastError(), EBADF);
    }
    // A handle that may not read cannot be mapped: reads fail as its own do.
    File writer;
    ASSERT_TRUE(writer.Open(path, FileAccess::Write, FileShare::DenyNone, FileCreate::OpenExisting));
    FileMap map;
    EXPECT_FALSE(map.Map(writer, Window));
    EXPECT_FALSE(map.IsMapped());
    EXPECT_EQ(MapRead(map, 0, 10), FileRead(writer, 0, 10));
}

// A block's first CWarmReads reads go to pread; then reads wholly inside warm blocks copy their
// bytes out of the map, and a read that reaches into a cold block still goes to pread.
TEST(FileMap, BlocksReadOftenComeFromTheMap) {
    const int64_t block = int64_t(FileMap::BlockSize());
    TMappedFile file(3 * block + Page);
    FileMap& map = file.Map;
    for (int read = 0; read < FileMap::CWarmReads; ++read) {
        EXPECT_EQ(MapRead(map, (read % 4) * Page + 10, 100).Bytes, Pattern((read % 4) * Page + 10, 100));
        EXPECT_EQ(map.Copies(), 0) << read;
    }
    EXPECT_EQ(MapRead(map, 5 * Page, Page).Bytes, Pattern(5 * Page, Page));
    EXPECT_EQ(map.Copies(), 1);
    EXPECT_EQ(MapRead(map, block - Page, 2 * Page).Bytes, Pattern(block - Page, 2 * Page));  // into block 1
    EXPECT_EQ(map.Copies(), 1);
    for (int read = 1; read < FileMap::CWarmReads; ++read) MapRead(map, block + Page, 10);
    EXPECT_EQ(MapRead(map, block - Page, 2 * Page).Bytes, Pattern(block - Page, 2 * Page));
    EXPECT_EQ(map.Copies(), 2);
    map.Unmap();
    ASSERT_TRUE(map.Map(file.Handle, Window));  // a new map starts cold
    EXPECT_EQ(MapRead(map, 5 * Page, Page).Count, Page);
    EXPECT_EQ(map.Copies(), 0);
}

// A read through (ReadThrough) never takes bytes from the map and warms nothing. The map serves
// a file of at most CResidentBlocks blocks; once the file grows beyond, every read goes to pread
// (with the file's bytes), the blocks warmed before go cold and the mapping's resident part is
// dropped.
TEST(FileMap, ServesSmallFilesOnlyAndReadThroughWarmsNothing) {
    const int64_t block = int64_t(FileMap::BlockSize());
    const int64_t blocks = int64_t(FileMap::CResidentBlocks) + 40;
    const int64_t small = int64_t(FileMap::CResidentBlocks) * block;
    TMappedFile file(small);
    FileMap& map = file.Map;
    for (int64_t b = 0; b + 1 < int64_t(FileMap::CResidentBlocks); ++b)
        EXPECT_EQ(ReadWith([&](int64_t p, void* d, int64_t c) { return map.ReadThrough(p, d, c); }, b * block + 7, 3 * Page)
                      .Bytes,
                  Pattern(b * block + 7, 3 * Page));
    EXPECT_EQ(map.WarmBlocks(), 0u);
    EXPECT_EQ(map.Copies(), 0);
    Warm(map, small - Page);
    EXPECT_EQ(map.WarmBlocks(), FileMap::CResidentBlocks);
    int64_t copies = map.Copies();
    EXPECT_EQ(MapRead(map, 100, Page).Bytes, Pattern(100, Page));
    EXPECT_EQ(map.Copies(), ++copies);
    // The file grows beyond the bound: pread only, the warm blocks cold.
    WritePattern(file.Path, small, blocks * block + Page);
    EXPECT_EQ(MapRead(map, (blocks - 1) * block, Page).Bytes, Pattern((blocks - 1) * block, Page));
    Warm(map, blocks * block);
    for (int64_t b = 0; b < blocks; ++b) EXPECT_EQ(MapRead(map, b * block + 9, 2 * Page).Bytes, Pattern(b * block + 9, 2 * Page));
    EXPECT_EQ(map.Copies(), copies);
    EXPECT_EQ(map.WarmBlocks(), 0u);
    int64_t resident = 0;
    FILE* maps = std::fopen("/proc/self/smaps", "r");
    ASSERT_NE(maps, nullptr);
    char line[512];
    bool ours = false;
    while (std::fgets(line, sizeof line, maps)) {
        // A mapping's first line starts with its address (lower-case hex); its fields' lines with
        // a capitalised name.
        if (std::isdigit(uint8_t(line[0])) || std::islower(uint8_t(line[0]))) ours = std::strstr(line, "m.dat") != nullptr;
        long kib = 0;
        if (ours && std::sscanf(line, "Rss: %ld kB", &kib) == 1) resident += kib;
    }
    std::fclose(maps);
    EXPECT_LE(resident * 1024, 2 * block);
}

// Bytes the file gains after the map was made (through another handle, or beyond a window
// smaller than the file) are read, and the extent follows them.
TEST(FileMap, BytesGainedAfterTheMapAreRead) {
    TMappedFile file(2 * Page);
    File& f = file.Handle;
    FileMap& map = file.Map;
    WritePattern(file.Path, 2 * Page, 9 * Page);
    EXPECT_EQ(MapRead(map, 5 * Page, Page).Bytes, Pattern(5 * Page, Page));
    EXPECT_EQ(map.Extent(), 6 * Page);
    EXPECT_EQ(MapRead(map, Page, 3 * Page).Bytes, Pattern(Page, 3 * Page));
    EXPECT_EQ(MapRead(map, 8 * Page, 2 * Page), FileRead(f, 8 * Page, 2 * Page));
    EXPECT_EQ(map.Extent(), 9 * Page);

    FileMap small;  // a window of three pages: the rest is read with pread
    ASSERT_TRUE(small.Map(f, uint64_t(3 * Page)));
    EXPECT_EQ(small.Extent(), 3 * Page);
    for (int64_t position : {int64_t(0), Page + 5, 2 * Page, 4 * Page, 8 * Page + 1})
        EXPECT_EQ(MapRead(small, position, 2 * Page), FileRead(f, position, 2 * Page)) << position;
}

// Another process cuts the file back under the map, inside a system page and at its start: every
// read gives what pread gives (the bytes left, short at the new end), none crashes, and reads
// that faulted in the map are counted.
TEST(FileMap, CutBackByAnotherProcessReadsAsPread) {
    TempDir dir;
    const std::string path = dir.File("c.dat");
    File f;
    FileMap map;
    for (int64_t cut : {2 * Page + Page / 2, 2 * Page, Page / 3}) {
        WritePattern(path, 0, 8 * Page);
        ASSERT_TRUE(f.Open(path, FileAccess::Read, FileShare::DenyNone, FileCreate::OpenExisting));
        ASSERT_TRUE(map.Map(f, Window));
        Warm(map, 8 * Page);
        for (int64_t page = 0; page < 7; ++page) ASSERT_EQ(MapRead(map, page * Page, Page).Count, Page);
        Child cutter([&](Child&) {
            File w;
            return w.Open(path, FileAccess::ReadWrite, FileShare::DenyNone, FileCreate::OpenExisting) && w.SetSize(cut)
                       ? 0
                       : 1;
        });
        ASSERT_EQ(cutter.Wait(), 0);
        const int64_t faultsBefore = FileMap::FaultedCopies();
        for (int64_t page = 0; page < 7; ++page) {
            const TReadResult read = MapRead(map, page * Page, Page);
            EXPECT_EQ(read, FileRead(f, page * Page, Page)) << "cut " << cut << " page " << page;
            std::string why;
            EXPECT_TRUE(IsPatternPrefix(read, page * Page, Page, why)) << why;
        }
        EXPECT_GT(FileMap::FaultedCopies(), faultsBefore) << "cut " << cut;
        EXPECT_EQ(map.Extent(), cut);
        map.Unmap();
        f.Close();
    }
}

// A real second process cuts the file back to whole pages and writes the pages back, over and
// over, while two threads read it through maps of their own: every read is a prefix of the
// file's bytes, short only at the end, and the process lives.
TEST(FileMap, ThreadsReadWhileAnotherProcessCutsAndRestores) {
    TempDir dir;
    const std::string path = dir.File("r.dat");
    const int64_t pages = 24;
    WritePattern(path, 0, pages * Page);
    Child changer([&](Child& self) {
        File w;
        if (!w.Open(path, FileAccess::ReadWrite, FileShare::DenyNone, FileCreate::OpenExisting)) return 1;
        const std::vector<uint8_t> whole = Pattern(0, pages * Page);
        std::mt19937 random(11);
        self.Send('r');
        for (int round = 0; round < 400; ++round) {
            const int64_t cut = int64_t(random() % uint64_t(pages)) * Page;
            if (!w.SetSize(cut)) return 2;
            usleep(200);
            if (w.Write(cut, whole.data() + cut, pages * Page - cut) != pages * Page - cut) return 3;
            usleep(200);
        }
        return 0;
    });
    ASSERT_EQ(changer.Receive(), 'r');
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int64_t> reads{0};
    std::string firstWhy;
    auto reader = [&](unsigned seed) {
        File f;
        FileMap map;
        if (!f.Open(path, FileAccess::Read, FileShare::DenyNone, FileCreate::OpenExisting) || !map.Map(f, Window)) {
            ++bad;
            return;
        }
        std::mt19937 random(seed);
        while (!stop.load()) {
            const int64_t position = int64_t(random() % uint64_t(pages * Page));
            const int64_t count = int64_t(1 + random() % uint64_t(3 * Page));
            std::string why;
            if (!IsPatternPrefix(MapRead(map, position, count), position, count, why) && bad++ == 0) firstWhy = why;
            ++reads;
        }
    };
    const int64_t faultsBefore = FileMap::FaultedCopies();
    std::thread first(reader, 1u), second(reader, 2u);
    const int status = changer.Wait();
    stop = true;
    first.join();
    second.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bad.load(), 0) << firstWhy;
    EXPECT_GT(reads.load(), 100);
    std::printf("%lld reads, %lld faulted in the map\n", (long long)reads.load(),
                (long long)(FileMap::FaultedCopies() - faultsBefore));
}

// Injected faults hit reads through the map as they hit pread: the N-th read fails or comes
// short with the injected error, once per call whichever road its bytes take.
TEST(FileMap, FaultInjectionFailsTheNthRead) {
    TMappedFile file(8 * Page);
    FileMap& map = file.Map;
    Warm(map, 8 * Page);
    {
        NthCallFault fault(FileOps(FileOp::Read), 3, {EIO});
        ScopedFileFaultInjector scope(fault);
        EXPECT_EQ(MapRead(map, 0, Page).Count, Page);
        EXPECT_EQ(MapRead(map, 6 * Page, 2 * Page).Count, 2 * Page);  // partly from pread: one call
        EXPECT_EQ(MapRead(map, Page, Page).Count, -1);
        EXPECT_EQ(GetLastError(), EIO);
        EXPECT_EQ(MapRead(map, Page, Page).Count, Page);
        EXPECT_EQ(fault.Calls(), 4);
    }
    {
        NthCallFault fault(FileOps(FileOp::Read), 1, {EIO, 100});
        ScopedFileFaultInjector scope(fault);
        const TReadResult read = MapRead(map, 2 * Page, Page);
        EXPECT_EQ(read.Count, 100);
        EXPECT_EQ(read.Error, EIO);
        EXPECT_EQ(read.Bytes, Pattern(2 * Page, 100));
    }
}

// A SIGBUS outside a guarded copy takes the course it took before the first map: the handler
// installed before, or the default action. Each case runs in a fresh process (this program run
// again for this test alone), whose first map installs the guard after the case's own set-up.
TEST(FileMapFaults, OtherBusErrorsGoWhereTheyWent) {
    const char* role = std::getenv("OSTRA_FILEMAP_FAULT_ROLE");
    if (role != nullptr) {
        // The child: role "handler" installs a handler first; "control" makes no map.
        const std::string which = role;
        if (which == "handler") {
            struct sigaction action {};
            action.sa_sigaction = [](int, siginfo_t* info, void*) { _exit(info->si_code > 0 ? 42 : 43); };
            action.sa_flags = SA_SIGINFO;
            sigaction(SIGBUS, &action, nullptr);
        }
        TempDir dir;
        const std::string path = dir.File("b.dat");
        WritePattern(path, 0, 4 * Page);
        File f;
        FileMap map;
        if (!f.Open(path, FileAccess::ReadWrite, FileShare::DenyNone, FileCreate::OpenExisting)) _exit(2);
        if (which != "control") {
            if (!map.Map(f, Window)) _exit(3);
            // A guarded fault first (the map serves the warm page): it is the map's, and no
            // handler sees it.
            Warm(map, 4 * Page);
            char page[64];
            if (map.Read(2 * Page, page, sizeof page) != sizeof page || !f.SetSize(Page)) _exit(4);
            if (map.Read(2 * Page, page, sizeof page) != 0 || FileMap::FaultedCopies() != 1) _exit(5);
        }
        // Then a fault of a mapping of the process's own, which nothing guards.
        void* own = mmap(nullptr, std::size_t(4 * Page), PROT_READ, MAP_SHARED, open(path.c_str(), O_RDONLY), 0);
        if (own == MAP_FAILED || !f.SetSize(0)) _exit(6);
        (void)*static_cast<volatile char*>(own);
        _exit(7);  // the fault did not end the process
    }
    auto run = [](const char* which) {
        std::string variable = std::string("OSTRA_FILEMAP_FAULT_ROLE=") + which;
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        env.push_back(variable.data());
        env.push_back(nullptr);
        std::string filter = "--gtest_filter=FileMapFaults.OtherBusErrorsGoWhereTheyWent";
        std::string self = "/proc/self/exe";
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_t pid;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, env.data()) != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    };
    EXPECT_EQ(run("handler"), 42);
    const int control = run("control");
    EXPECT_NE(control, 7);
    EXPECT_EQ(run("default"), control);
}

// A map holds its handle's open file description, and so the handle's locks: a child forked
// while the map lived must not keep them after the handle's close (another handle then opens
// the file exclusively).
TEST(FileMap, AForkedChildKeepsNoLockOfAClosedHandle) {
    TempDir dir;
    const std::string path = dir.File("k.dat");
    WritePattern(path, 0, 4 * Page);
    File f;
    ASSERT_TRUE(f.Open(path, FileAccess::ReadWrite, FileShare::DenyWrite, FileCreate::OpenExisting));
    ASSERT_TRUE(f.Lock(1000, 10));
    FileMap map;
    ASSERT_TRUE(map.Map(f, Window));
    Child child([](Child& self) {
        self.Send('r');
        self.Receive();
        return 0;
    });
    ASSERT_EQ(child.Receive(), 'r');
    map.Unmap();
    f.Close();
    File other;
    EXPECT_TRUE(other.Open(path, FileAccess::ReadWrite, FileShare::Exclusive, FileCreate::OpenExisting));
    EXPECT_TRUE(other.Lock(1000, 10));
    child.Send('q');
    EXPECT_EQ(child.Wait(), 0);
}
