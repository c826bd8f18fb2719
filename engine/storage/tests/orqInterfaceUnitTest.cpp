// Block storage: the in-memory handles (allocation order, LIFO slot reuse, linear scans that
// delete, the arena against a model), the disk runs and free chains on real database files (first-run layout by block size,
// LIFO reuse, whole pages back to the map, the global chains shared by two connections), bad
// free-chain data, and a randomized run of both variants against a std::map model.
#include "engine/storage/orqInterfaceUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "engine/storage/orqDisk.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqGlobalHdr.h"
#include "engine/storage/orqMapPageMgr.h"
#include "host/StringList.h"
#include "platform/FileFault.h"
#include "support/DiskTestSupport.h"
#include "testsupport/TestFiles.h"

namespace ostra {
namespace {

using namespace disktest;

constexpr uint32_t FirstData = 6 * PS;  // the first page the maps hand out

std::vector<uint8_t> Filled(uint32_t Size, uint8_t Value) {
    return std::vector<uint8_t>(Size, Value);
}

// ---------------------------------------------------------------------------------------------
// Memory storage

std::vector<uint32_t> Walk(TMemoryIOInterface& io) {
    std::vector<uint32_t> order;
    for (uint32_t a = io.GetNextMemoryBlockAddress(0); a; a = io.GetNextMemoryBlockAddress(a)) order.push_back(a);
    return order;
}

TEST(MemoryIOInterface, HandlesKeepAllocationOrderAndReuseReleasedSlotsLastFirst) {
    TMemoryIOInterface io;
    io.SetBlockSize(16);
    io.Open();
    EXPECT_EQ(io.IOMode(), iomMemory);
    EXPECT_EQ(io.GetNextMemoryBlockAddress(0), 0u);

    const auto data = Filled(16, 7);
    for (uint32_t expected = 1; expected <= 4; ++expected) EXPECT_EQ(io.AllocateNewAddress(16, data.data()), expected);
    io.ReleaseBlock(2, 16);
    io.ReleaseBlock(3, 16);
    EXPECT_EQ(Walk(io), (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(io.GetNextMemoryBlockAddress(2), 0u) << "a released handle has no successor";
    EXPECT_FALSE(io.CheckBlockAddressValid(2));

    EXPECT_EQ(io.AllocateNewAddress(16, nullptr), 3u);
    EXPECT_EQ(io.AllocateNewAddress(16, nullptr), 2u);
    EXPECT_EQ(Walk(io), (std::vector<uint32_t>{1, 4, 3, 2}));
    std::vector<uint32_t> listed;
    io.ListBlocks(listed);
    EXPECT_EQ(listed, Walk(io));

    uint8_t out[16];
    io.ReadBlock(3, 16, out);
    EXPECT_EQ(out[0], 0) << "a block allocated without a buffer is zero";
    io.Empty(false);
    EXPECT_EQ(io.Count(), 0u);
    EXPECT_EQ(io.AllocateNewAddress(16, nullptr), 1u) << "handles start again after Empty";
}

// A stamp names one content of one address: every road that may change a block renews it, and a
// reused handle (in this storage or after Empty) never shows a stamp seen before.
TEST(MemoryIOInterface, StampsNameOneContentAndViewsLendTheBlock) {
    TMemoryIOInterface io;
    io.SetBlockSize(16);
    io.Open();
    const auto data = Filled(16, 7);
    const uint32_t a = io.AllocateNewAddress(16, data.data());
    std::set<uint64_t> seen;
    auto stamp = [&] {
        uint64_t s = 0;
        uint8_t out[16];
        io.ReadBlockStamped(a, 16, out, s);
        return s;
    };
    // Every change moves the storage's change count on; reads leave it.
    uint64_t changes = 0;
    auto fresh = [&](const char* What) {
        EXPECT_GT(io.ContentChanges(), changes) << What;
        changes = io.ContentChanges();
        const uint64_t s = stamp();
        EXPECT_NE(s, 0u) << What;
        EXPECT_TRUE(seen.insert(s).second) << What << ": a stamp seen before";
        EXPECT_EQ(s, LastMemoryBlockStamp()) << What << ": the last stamp given";
    };
    fresh("allocated");
    EXPECT_EQ(stamp(), *seen.rbegin()) << "a read leaves the stamp";
    uint64_t viewed = 0;
    const uint8_t* view = io.ReadBlockView(a, 16, viewed);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(io.ContentChanges(), changes) << "reads change nothing";
    EXPECT_EQ(viewed, stamp());
    EXPECT_EQ(view[15], 7);
    const auto other = Filled(16, 9);
    uint64_t written = 0;
    io.WriteBlockStamped(a, 16, other.data(), written);
    EXPECT_EQ(written, stamp());
    fresh("written");
    EXPECT_EQ(view[0], 9) << "the view is the block";
    auto part = Filled(16, 9);
    part[5] = 1;
    part[0] = 2;  // outside the range: not copied
    io.WriteBlockPart(a, 16, 5, 1, part.data(), written);
    EXPECT_EQ(view[5], 1);
    EXPECT_EQ(view[0], 9);
    fresh("part written");
    io.WriteBlock(a, 16, data.data());
    fresh("WriteBlock");
    io.WriteBlockHeader(a, 4, other.data());
    fresh("header written");
    uint8_t* ref = nullptr;
    io.ReadBlockByRef(a, 16, ref);
    fresh("lent for writing");
    io.WriteBlockByRef(a, 16, ref);
    fresh("written by reference");
    // A block that goes takes the last stamp given with it: no block holds it any more. The
    // last block of the storage and one before it go different ways.
    io.AllocateNewAddress(16, data.data());
    const uint32_t last = io.AllocateNewAddress(16, data.data());
    for (const uint32_t gone : {last, a}) {
        const uint64_t given = LastMemoryBlockStamp();
        changes = io.ContentChanges();
        io.ReleaseBlock(gone, 16);
        EXPECT_GT(LastMemoryBlockStamp(), given) << gone;
        EXPECT_GT(io.ContentChanges(), changes) << gone;
    }
    changes = io.ContentChanges();
    EXPECT_EQ(io.ReadBlockView(a, 16, viewed), nullptr) << "a released block is not lent";
    EXPECT_EQ(io.AllocateNewAddress(16, nullptr), a);
    fresh("handle reused");
    const uint64_t beforeEmpty = LastMemoryBlockStamp();
    changes = io.ContentChanges();
    io.Empty(false);
    EXPECT_GT(LastMemoryBlockStamp(), beforeEmpty) << "an emptied storage's blocks are gone";
    EXPECT_GT(io.ContentChanges(), changes) << "emptied";
    changes = io.ContentChanges();
    EXPECT_EQ(io.AllocateNewAddress(16, nullptr), a);
    fresh("handle reused after Empty");
    EXPECT_EQ(io.ReadBlockView(a, 17, viewed), nullptr) << "more than the block holds";

    // A storage whose blocks nobody stamps counts its changes too.
    TMemoryIOInterface plain;
    plain.SetBlockSize(16);
    plain.Open();
    const uint32_t b = plain.AllocateNewAddress(16, data.data());
    const uint64_t before = plain.ContentChanges();
    EXPECT_NE(before, 0u);
    plain.WriteBlock(b, 16, other.data());
    EXPECT_GT(plain.ContentChanges(), before);
}

TEST(MemoryIOInterface, ScanThatDeletesEveryRecordVisitsEachOnceInOrder) {
    // A query result or table of this size makes a quadratic walk or delete hang.
    constexpr uint32_t N = 200000;
    TMemoryIOInterface io;
    io.SetBlockSize(8);
    for (uint64_t i = 0; i < N; ++i) io.AllocateNewAddress(8, &i);
    uint32_t visited = 0;
    for (uint32_t a = io.GetNextMemoryBlockAddress(0); a;) {
        uint32_t value;
        io.ReadBlock(a, 4, &value);
        ASSERT_EQ(value, visited);
        const uint32_t next = io.GetNextMemoryBlockAddress(a);
        if (value % 2 == 0) io.ReleaseBlock(a, 8);
        a = next;
        ++visited;
    }
    EXPECT_EQ(visited, N);
    EXPECT_EQ(io.Count(), N / 2);
    uint32_t expected = 1;
    for (uint32_t a = io.GetNextMemoryBlockAddress(0); a; a = io.GetNextMemoryBlockAddress(a), expected += 2) {
        uint32_t value;
        io.ReadBlock(a, 4, &value);
        ASSERT_EQ(value, expected);
    }
}

// Blocks of several sizes (one larger than a frame), released and allocated again far beyond
// the first chunks, keep their bytes and the allocation
// order and never share bytes; without a budget they also keep the place a view lent while they
// live; with a small budget the frames go to the side file and come back. Once nothing is left
// the handles start again at 1; Empty starts afresh.
class MemoryModel : public ::testing::TestWithParam<size_t> {};

TEST_P(MemoryModel, BlocksMatchAModel) {
    const size_t budget = GetParam();
    TMemoryIOInterface io;
    io.SetBlockSize(57);
    io.SetSpillBudget(budget);
    std::mt19937 rng(20261212u);
    const uint32_t sizes[] = {57, 57, 57, 1, 8, 4096, (uint32_t(3) << 20) / 2};
    struct TLive {
        std::vector<uint8_t> Bytes;
        const uint8_t* Place = nullptr;
    };
    std::map<uint32_t, TLive> model;
    std::vector<uint32_t> order;     // handles in allocation order
    std::vector<uint32_t> released;  // newest last
    size_t largeBytes = 0;           // blocks larger than a frame: their frames stay in memory
    size_t handlesGiven = 0;         // the most handles live or released at once: slots kept
    auto check = [&] {
        ASSERT_EQ(Walk(io), order);
        ASSERT_EQ(io.Count(), model.size());
        std::vector<std::pair<const uint8_t*, size_t>> places;
        for (const auto& [handle, live] : model) {
            std::vector<uint8_t> out(live.Bytes.size() + 1);
            io.ReadBlock(handle, uint32_t(live.Bytes.size()), out.data());
            ASSERT_EQ(std::memcmp(out.data(), live.Bytes.data(), live.Bytes.size()), 0) << handle;
            if (budget != 0) continue;
            uint64_t stamp = 0;
            const uint8_t* view = io.ReadBlockView(handle, uint32_t(live.Bytes.size()), stamp);
            ASSERT_EQ(view, live.Place) << handle;
            places.emplace_back(view, live.Bytes.size());
        }
        std::sort(places.begin(), places.end());
        for (size_t i = 1; i < places.size(); ++i)
            ASSERT_LE(places[i - 1].first + places[i - 1].second, places[i].first) << "blocks share bytes";
    };
    auto randomBytes = [&](uint32_t Size) {
        std::vector<uint8_t> bytes(Size);
        for (auto& b : bytes) b = uint8_t(rng());
        return bytes;
    };
    for (int round = 0; round < 2; ++round) {
        for (int step = 0; step < 30000; ++step) {
            const unsigned op = rng() % 10;
            // Mostly allocations at first, so that the slots reach beyond the growing chunks;
            // mostly releases after.
            const bool growing = step < 20000;
            const unsigned allocate = growing ? 7 : 3, release = allocate + (growing ? 2 : 5);
            if (model.empty() || op < allocate) {
                // Two draws in a fixed order (operands of one expression are unsequenced, and
                // builds differed in the sequence they ran).
                const uint32_t kinds = rng() % 500 == 0 ? 7 : 6;
                const uint32_t size = sizes[rng() % kinds];
                std::vector<uint8_t> bytes = randomBytes(size);
                const bool given = rng() % 4 != 0;
                if (!given) std::fill(bytes.begin(), bytes.end(), 0);
                const uint32_t handle = io.AllocateNewAddress(size, given ? bytes.data() : nullptr);
                if (size > (uint32_t(64) << 10)) largeBytes += (size_t(size) + 0xFFFF) & ~size_t(0xFFFF);
                ASSERT_EQ(model.count(handle), 0u);
                if (!released.empty()) {
                    ASSERT_EQ(handle, released.back()) << "released slots are reused last first";
                    released.pop_back();
                }
                uint64_t stamp = 0;
                model[handle] = {bytes, budget != 0 ? nullptr : io.ReadBlockView(handle, size, stamp)};
                order.push_back(handle);
                handlesGiven = std::max(handlesGiven, order.size() + released.size());
            } else {
                auto it = model.begin();
                std::advance(it, rng() % model.size());
                const uint32_t handle = it->first;
                if (op < release) {
                    io.ReleaseBlock(handle, uint32_t(it->second.Bytes.size()));
                    model.erase(it);
                    order.erase(std::find(order.begin(), order.end(), handle));
                    released.push_back(handle);
                    if (model.empty()) {
                        released.clear();
                        ASSERT_EQ(io.AllocateNewAddress(8, nullptr), 1u) << "nothing left: the handles start again";
                        io.ReleaseBlock(1, 8);
                    }
                } else {
                    for (auto& b : it->second.Bytes) b = uint8_t(rng());
                    io.WriteBlock(handle, uint32_t(it->second.Bytes.size()), it->second.Bytes.data());
                }
            }
            if (step % 5000 == 0) check();
            if (HasFatalFailure()) return;
        }
        check();
        EXPECT_GT(order.size() + released.size(), 8176u) << "the slots reach the chunks of fixed size";
        if (budget != 0) {
            EXPECT_GT(io.SpilledFrames(), 0u);
            // Slots are kept for every handle given, live or released for reuse: 8 bytes each in
            // chunks of up to 4,096, and a link and a stamp of 8 bytes each in vectors that grow
            // by doubling.
            const size_t slots = (handlesGiven + 4096) * 8 + handlesGiven * 2 * 16;
            EXPECT_LT(io.HeldBytes(), budget + (size_t(64) << 10) + largeBytes + slots)
                << "the budget, the small chunks, the large blocks' frames and the slots";
        }
        io.Empty(false);
        model.clear();
        order.clear();
        released.clear();
        largeBytes = 0;
        handlesGiven = 0;
        ASSERT_EQ(io.Count(), 0u);
        ASSERT_EQ(io.GetNextMemoryBlockAddress(0), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Budgets, MemoryModel, ::testing::Values(size_t(0), size_t(256) << 10),
                         [](const ::testing::TestParamInfo<size_t>& Info) {
                             return Info.param == 0 ? std::string("InMemory") : std::string("Spilling");
                         });

// Blocks of one size allocated one after the other keep no slots (where each lies is computed);
// the last one released gives its handle and place back to the next, any other release or a
// block of another size writes the slots down, and every block keeps its bytes and place in the
// allocation order throughout. Sizes of every layout: several to a small chunk, one to a frame,
// larger than a frame.
TEST(MemoryIOInterface, BlocksOfOneSizeKeepNoSlotsUntilOneIsReleased) {
    for (const uint32_t size : {1u, 57u, 80u, 4096u, 5000u, 40000u, 70000u}) {
        SCOPED_TRACE(size);
        for (const bool otherSize : {false, true}) {
            TMemoryIOInterface io;
            const uint32_t count = size > 4096 ? 40 : 3000;
            auto bytes = [&](uint32_t Handle) {
                std::vector<uint8_t> b(size);
                for (uint32_t i = 0; i < size; ++i) b[i] = uint8_t(Handle * 31 + i);
                return b;
            };
            for (uint32_t h = 1; h <= count; ++h) {
                ASSERT_EQ(io.AllocateNewAddress(size, bytes(h).data()), h);
                // Every seventh block is released and allocated again as the last one.
                if (h % 7 == 0) {
                    io.ReleaseBlock(h, size);
                    ASSERT_EQ(io.AllocateNewAddress(size, bytes(h).data()), h);
                }
            }
            // A block above half a frame takes whole frames.
            const size_t capacity = (size + 7) & ~7u, place = capacity > 32768 ? (capacity + 65535) & ~size_t(65535) : capacity;
            EXPECT_LT(io.HeldBytes(), count * place / 16 * 17 + (size_t(1) << 18)) << "no slots while dense";
            if (otherSize)
                ASSERT_EQ(io.AllocateNewAddress(size + 8, nullptr), count + 1);
            else
                io.ReleaseBlock(count / 2, size);
            std::vector<uint8_t> out(size);
            for (uint32_t h = 1; h <= count; ++h) {
                if (!otherSize && h == count / 2) continue;
                io.ReadBlock(h, size, out.data());
                ASSERT_EQ(out, bytes(h)) << h;
            }
            const std::vector<uint32_t> order = Walk(io);
            ASSERT_EQ(order.size(), otherSize ? count + 1 : count - 1);
            EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
        }
    }
}

// Past the budget the frames go to the side file (one write a frame, in the order they were
// filled when the blocks are read in that order) and come back when read; a write that fails
// keeps the frames in memory and stops the spilling, with nothing lost; a frame that cannot be
// read back raises 9217.
TEST(MemoryIOInterface, SpillWritesFramesOnceAndSurvivesAFailedWrite) {
    constexpr uint32_t Blocks = 20000, Size = 80;
    auto fill = [&](TMemoryIOInterface& io) {
        for (uint32_t i = 0; i < Blocks; ++i) {
            std::vector<uint8_t> bytes(Size, uint8_t(i));
            std::memcpy(bytes.data(), &i, sizeof i);
            ASSERT_EQ(io.AllocateNewAddress(Size, bytes.data()), i + 1);
        }
    };
    auto verify = [&](TMemoryIOInterface& io) {
        uint8_t out[Size];
        for (uint32_t i = 0; i < Blocks; ++i) {
            io.ReadBlock(i + 1, Size, out);
            uint32_t value;
            std::memcpy(&value, out, sizeof value);
            ASSERT_EQ(value, i);
            ASSERT_EQ(out[Size - 1], uint8_t(i));
        }
    };
    {
        TMemoryIOInterface io;
        io.SetSpillBudget(size_t(128) << 10);
        fill(io);
        const uint32_t written = io.SpilledFrames();
        // 1.6 MB in 64 KiB frames, two kept in memory.
        EXPECT_GE(written, 20u);
        EXPECT_LE(written, 25u);
        verify(io);
        EXPECT_EQ(io.SpilledFrames(), written + 2) << "only the two frames in memory at the end are written again";
        verify(io);
        EXPECT_EQ(io.SpilledFrames(), written + 2) << "frames read and not changed are not written again";
        EXPECT_LT(io.HeldBytes(), size_t(512) << 10);
    }
    {
        platform::NthCallFault fault(platform::FileOps(platform::FileOp::Write), 3, {EIO, -1}, false, "ostra-memory");
        platform::ScopedFileFaultInjector scope(fault);
        TMemoryIOInterface io;
        io.SetSpillBudget(size_t(128) << 10);
        fill(io);
        EXPECT_EQ(fault.Injected(), 1);
        EXPECT_EQ(io.SpilledFrames(), 2u) << "no spill after the failed write";
        verify(io);
    }
    {
        platform::NthCallFault fault(platform::FileOps(platform::FileOp::Read), 1, {EIO, -1}, false, "ostra-memory");
        platform::ScopedFileFaultInjector scope(fault);
        TMemoryIOInterface io;
        io.SetSpillBudget(size_t(128) << 10);
        fill(io);
        uint8_t out[Size];
        // Block 1000 lies in the first frame after the small chunks, spilled long ago.
        EXPECT_EQ(ErrorCode([&] { io.ReadBlock(1000, Size, out); }), 9217);
        io.ReadBlock(1000, Size, out);
        EXPECT_EQ(out[0], uint8_t(999)) << "read again once the file answers";
    }
}

// Blocks of encrypted data spill to a side file encrypted under a key of its own: none of their
// text lies in it readable (a storage in clear shows it), frames written again at their place
// read back right, and a frame that cannot be read back raises 9217. Turned on over a side file
// in clear, the storage drops that file when it holds no frame and stops spilling otherwise.
TEST(MemoryIOInterface, EncryptedSpillsHoldNoTextInClear) {
    constexpr uint32_t Blocks = 6000, Size = 80;
    auto text = [](uint32_t I, int Round) {
        std::string t = "secret text " + std::to_string(I) + " of round " + std::to_string(Round);
        t.resize(Size, '.');
        return t;
    };
    // Round 0 and Allocate: the blocks are allocated; otherwise written again.
    auto write = [&](TMemoryIOInterface& io, int Round, bool Allocate = false) {
        for (uint32_t i = 0; i < Blocks; ++i) {
            const std::string t = text(i, Round);
            if (Round == 0 || Allocate)
                ASSERT_EQ(io.AllocateNewAddress(Size, t.data()), i + 1);
            else
                io.WriteBlock(i + 1, Size, t.data());
        }
    };
    auto verify = [&](TMemoryIOInterface& io, int Round) {
        char out[Size];
        for (uint32_t i = 0; i < Blocks; ++i) {
            io.ReadBlock(i + 1, Size, out);
            ASSERT_EQ(std::string(out, Size), text(i, Round)) << i;
        }
    };
    auto readable = [] {
        const std::vector<std::string> files = test::OpenFileContents(".ostra-memory-");
        EXPECT_EQ(files.size(), 1u);
        return !files.empty() && files[0].find("secret text") != std::string::npos;
    };
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "clear");
        TMemoryIOInterface io;
        io.SetSpillEncrypted(encrypted);
        io.SetSpillBudget(size_t(128) << 10);
        write(io, 0);
        verify(io, 0);
        write(io, 1);  // every frame written again at its place
        verify(io, 1);
        EXPECT_GT(io.SpilledFrames(), 12u);
        EXPECT_EQ(readable(), !encrypted);
        platform::NthCallFault fault(platform::FileOps(platform::FileOp::Read), 1, {EIO, -1}, false, "ostra-memory");
        platform::ScopedFileFaultInjector scope(fault);
        char out[Size];
        EXPECT_EQ(ErrorCode([&] { io.ReadBlock(1000, Size, out); }), 9217);
    }
    TMemoryIOInterface io;
    io.SetSpillBudget(size_t(128) << 10);
    write(io, 0);
    const uint32_t spilled = io.SpilledFrames();
    io.SetSpillEncrypted(true);
    write(io, 1);
    verify(io, 1);
    EXPECT_EQ(io.SpilledFrames(), spilled) << "no frame of encrypted data goes to the file in clear";
    for (uint32_t i = 1; i <= Blocks; ++i) io.ReleaseBlock(i, Size);  // the frames hold nothing used now
    io.SetSpillEncrypted(true);
    EXPECT_TRUE(test::OpenFileContents(".ostra-memory-").empty()) << "the file in clear holds nothing: dropped";
    write(io, 2, true);
    // Frames the storage holds in memory already serve first: more blocks need new ones.
    for (uint32_t i = Blocks; i < 3 * Blocks; ++i) io.AllocateNewAddress(Size, text(0, 2).data());
    verify(io, 2);
    EXPECT_GT(io.SpilledFrames(), spilled);
    EXPECT_FALSE(readable());
}

#if defined(__SANITIZE_ADDRESS__)
// The arena keeps what the heap gave: touching a released block, or bytes past the arena's last
// block, is caught by the address sanitizer.
TEST(MemoryIOInterfaceDeathTest, ReleasedAndUnusedArenaBytesAreCaught) {
    auto touch = [](const uint8_t* Bytes) { return *static_cast<const volatile uint8_t*>(Bytes); };
    TMemoryIOInterface storage;
    const uint32_t address = storage.AllocateNewAddress(40, nullptr);
    uint8_t* bytes = nullptr;
    storage.ReadBlockByRef(address, 40, bytes);
    EXPECT_EQ(touch(bytes + 39), 0);
    EXPECT_DEATH(touch(bytes + 40), "use-after-poison");  // past the block, not yet given out
    storage.ReleaseBlock(address, 40);
    EXPECT_DEATH(touch(bytes), "use-after-poison");
}
#endif

TEST(MemoryIOInterface, BadAddressesAndBuffers) {
    TMemoryIOInterface io;
    TStringList debug;
    io.SetDebugStrings(&debug);
    const auto data = Filled(32, 1);
    const uint32_t a = io.AllocateNewAddress(32, data.data());
    io.AllocateNewAddress(32, data.data());
    uint8_t buf[64] = {};
    uint8_t* ref = nullptr;

    const std::string notFound = ErrorText([&] { io.ReadBlock(77, 32, buf); });
    EXPECT_NE(notFound.find("Read page error - block address not found77"), std::string::npos) << notFound;
    ASSERT_EQ(debug.Count(), 3);
    EXPECT_EQ(debug.Strings(0), "77:::0000004D");
    EXPECT_EQ(debug.Strings(1), "00000001");

    io.ReadBlockByRef(a, 32, ref);
    struct Case {
        const char* Name;
        std::function<void()> Action;
        const char* Text;
    } cases[] = {
        {"ref unknown", [&] { io.ReadBlockByRef(77, 32, ref); }, "Read page error - block address not found"},
        {"buffers equal", [&] { io.ReadBlock(a, 32, ref); }, "Read page error - buffers equal"},
        {"nil read", [&] { io.ReadBlock(a, 32, nullptr); }, "Unassigned memory pointer"},
        {"read too long", [&] { io.ReadBlock(a, 33, buf); }, "Read page error - size out of range"},
        {"write too long", [&] { io.WriteBlock(a, 64, buf); }, "Write page error - size out of range"},
        {"nil write", [&] { io.WriteBlock(a, 32, nullptr); }, "Write page error - nil pointer"},
        {"nil header write", [&] { io.WriteBlockHeader(a, 4, nullptr); }, "Write header error - nil pointer"},
        {"nil header read", [&] { io.ReadBlockHeader(a, 4, nullptr); }, "Read header error - nil pointer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ErrorCode(c.Action), 8581);
        EXPECT_NE(ErrorText(c.Action).find(c.Text), std::string::npos) << ErrorText(c.Action);
    }
    // Writes and releases of unknown addresses are ignored.
    io.WriteBlock(77, 32, buf);
    io.WriteBlockHeader(77, 4, buf);
    io.ReadBlockHeader(77, 4, buf);
    io.ReleaseBlock(77, 32);
    io.ReleaseBlock(0, 32);
    EXPECT_EQ(io.Count(), 2u);
    EXPECT_EQ(ref[0], 1) << "the by-reference pointer is the stored block";
}

TEST(BaseIOInterface, UnimplementedOperationsRaise10065) {
    TBaseIOInterface io;
    io.SetTableID(3);
    io.SetUsage(9);
    io.Open();
    EXPECT_EQ(io.Owner(), (3 << 4) | 9);
    uint8_t b[4] = {};
    EXPECT_EQ(ErrorCode([&] { io.Empty(true); }), 10065);
    EXPECT_EQ(ErrorCode([&] { io.AllocateNewAddress(4, b); }), 10065);
    EXPECT_EQ(ErrorCode([&] { io.ReleaseBlock(1, 4); }), 10065);
    EXPECT_EQ(ErrorCode([&] { io.WriteBlock(1, 4, b); }), 10065);
    EXPECT_EQ(ErrorCode([&] { io.WriteBlockHeader(1, 4, b); }), 10065);
    EXPECT_FALSE(io.CheckBlockAddressValid(1));
    EXPECT_EQ(io.GetNextMemoryBlockAddress(0), 0u);
}

// ---------------------------------------------------------------------------------------------
// Disk storage

class DiskIO : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    // A new database file, opened.
    void Reset() {
        Disk.reset();
        CreateDatabase(Path);
        Disk = OpenDatabase(Path);
    }
    // A record-style storage (owner keeps FirstEmpty, set to 0 and valid) or, with a global
    // offset, a storage whose chain lives in the global header.
    std::unique_ptr<TDiskIOInterface> Make(uint32_t BlockSize, uint16_t Usage = 9, uint16_t Table = 5,
                                           uint32_t Flags = 1, int32_t GlobalOffset = 0, TDiskMgr* On = nullptr) {
        auto io = std::make_unique<TDiskIOInterface>();
        io->SetDiskMgr(On ? On : Disk.get());
        io->SetBlockSize(BlockSize);
        io->SetUsage(Usage);
        io->SetTableID(Table);
        io->SetAccessFlags(Flags);
        io->SetGlobalFirstEmptyOffset(GlobalOffset);
        if (GlobalOffset == 0) {
            io->SetFirstEmpty(0);
            io->SetFirstEmptyValid(true);
        }
        io->Open();
        return io;
    }
    std::vector<uint32_t> OwnedPages(uint16_t Table) {
        std::vector<uint32_t> pages;
        Disk->DebugListOwnedPages(Table, pages);
        return pages;
    }

    test::TempDir Dir;
    std::string Path = Dir.File("db.orq");
    std::unique_ptr<TDiskMgr> Disk;
};

TEST_F(DiskIO, FirstBlockTakesANewRunWhoseSpareBlocksBecomeTheFreeRun) {
    struct Case {
        uint32_t BlockSize;
        uint32_t Pages;  // pages of the first run
        uint32_t Spare;  // count in the spare run's head; 0 = no spare run
    } cases[] = {
        {100, 1, 39},   // 40 blocks of 100 in 4096, 96 left over
        {3000, 3, 3},   // four blocks of 3000 in 12288
        {256, 1, 15},
        {4096, 1, 0},   // a page per block: no spare
        {5000, 11, 8},  // nine blocks of 5000 in 45056
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.BlockSize);
        Reset();
        auto io = Make(c.BlockSize);
        const auto data = Filled(c.BlockSize, 0xAB);
        const uint32_t a = io->AllocateNewAddress(c.BlockSize, data.data());
        EXPECT_EQ(a, FirstData);
        EXPECT_EQ(OwnedPages(5).size(), c.Pages);
        const std::string run = ReadRange(Path, a, uint64_t(c.Pages) * PS);
        EXPECT_EQ(run.substr(0, c.BlockSize), std::string(c.BlockSize, char(0xAB)));
        if (c.Spare == 0) {
            EXPECT_EQ(io->FirstEmpty(), 0u);
            continue;
        }
        EXPECT_EQ(io->FirstEmpty(), a + c.BlockSize);
        EXPECT_EQ(U32(run, c.BlockSize + 0), 0u);
        EXPECT_EQ(U32(run, c.BlockSize + 4), 0u);
        EXPECT_EQ(U32(run, c.BlockSize + 8), 0u) << "next-run link";
        EXPECT_EQ(U32(run, c.BlockSize + 12), c.Spare) << "free blocks in the run";
        EXPECT_EQ(run.find_first_not_of('\0', c.BlockSize + 16), std::string::npos) << "rest of the run is zero";

        // The next block is the spare run's head; its successor becomes the head.
        EXPECT_EQ(io->AllocateNewAddress(c.BlockSize, data.data()), a + c.BlockSize);
        EXPECT_EQ(io->FirstEmpty(), c.Spare > 1 ? a + 2 * c.BlockSize : 0u);
        if (c.Spare > 1) {
            EXPECT_EQ(U32(ReadRange(Path, a + 2 * c.BlockSize, 16), 12), c.Spare - 1);
        }
    }
}

TEST_F(DiskIO, ReleasedBlocksAreReusedLastReleasedFirstThenTheRunGoesOn) {
    auto io = Make(100);
    const auto data = Filled(100, 1);
    const uint32_t a = io->AllocateNewAddress(100, data.data());
    const uint32_t b = io->AllocateNewAddress(100, data.data());
    const uint32_t c = io->AllocateNewAddress(100, data.data());
    io->ReleaseBlock(a, 100);
    io->ReleaseBlock(b, 100);
    EXPECT_EQ(io->FirstEmpty(), b);
    const std::string head = ReadRange(Path, b, 100);
    EXPECT_EQ(U32(head, 0), 0u);
    EXPECT_EQ(U32(head, 8), a) << "next-run link";
    EXPECT_EQ(U32(head, 12), 1u) << "a released block is a run of one";
    EXPECT_EQ(head.find_first_not_of('\0', 16), std::string::npos);

    EXPECT_EQ(io->AllocateNewAddress(100, data.data()), b);
    EXPECT_EQ(io->AllocateNewAddress(100, data.data()), a);
    EXPECT_EQ(io->AllocateNewAddress(100, data.data()), c + 100) << "then the spare run of the first page";

    // A release of several blocks is one run, reused block by block.
    io->ReleaseBlock(a, 200);
    EXPECT_EQ(U32(ReadRange(Path, a, 16), 12), 2u);
    EXPECT_EQ(ReadRange(Path, a + 100, 100), std::string(100, '\0'));
    EXPECT_EQ(io->AllocateNewAddress(100, data.data()), a);
    EXPECT_EQ(io->AllocateNewAddress(100, data.data()), b);
}

// A storage that wrote the head of the free run last takes its next block from what it wrote
// only while the head's page is as it left it: when another storage of the same table took
// blocks of the run and gave one back meanwhile (the head now a run of one linking further on),
// the head is read again, and the block the other one holds is never handed out twice.
TEST_F(DiskIO, AFreeRunHeadChangedByAnotherStorageIsReadAgain) {
    for (bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "alone");
        Reset();
        auto mine = Make(100);
        auto other = Make(100);
        const auto data = Filled(100, 1);
        if (inTransaction) Disk->DiskStartTransaction(false);
        const uint32_t a = mine->AllocateNewAddress(100, data.data());
        EXPECT_EQ(mine->AllocateNewAddress(100, data.data()), a + 100);
        // The other storage starts where the table's header says the chain starts.
        other->SetFirstEmpty(mine->FirstEmpty());
        EXPECT_EQ(other->AllocateNewAddress(100, data.data()), a + 200);
        EXPECT_EQ(other->AllocateNewAddress(100, data.data()), a + 300);
        other->ReleaseBlock(a + 200, 100);
        mine->SetFirstEmpty(other->FirstEmpty());
        EXPECT_EQ(mine->AllocateNewAddress(100, data.data()), a + 200);
        EXPECT_EQ(mine->AllocateNewAddress(100, data.data()), a + 400) << "not a + 300, which the other holds";
        EXPECT_EQ(mine->AllocateNewAddress(100, data.data()), a + 500);
        if (inTransaction) Disk->DiskCommit();
    }
}

TEST_F(DiskIO, WholePagesGoBackToTheMap) {
    auto io = Make(4096, 8, 5, 1, CHdrIndexesFirstEmpty);
    const auto data = Filled(4096, 3);
    const uint32_t p1 = io->AllocateNewAddress(4096, data.data());
    const uint32_t p2 = io->AllocateNewAddress(4096, data.data());
    EXPECT_EQ(OwnedPages(5), (std::vector<uint32_t>{p1, p2}));
    io->ReleaseBlock(p1, 4096);
    EXPECT_EQ(OwnedPages(5), (std::vector<uint32_t>{p2}));
    EXPECT_EQ(io->FirstEmpty(), 0u) << "the chain is not used for pages";
    EXPECT_EQ(ReadRange(Path, p1, PS), std::string(PS, '\0'));
    EXPECT_EQ(io->AllocateNewAddress(4096, data.data()), p1) << "the map hands the page out again";
}

// A whole-page storage (a table's index pages) gives every block page runs of its own at every
// page size: a block starts a page, no free chain is kept (the global header's index chain stays
// 0), a released block's pages go back to the map, and an address inside a page is no block.
TEST(WholePageStorageTest, EveryBlockHasPagesOfItsOwnAtEveryPageSize) {
    for (uint32_t pageSize : {PS, 2 * PS, 4 * PS, 8 * PS}) {
        SCOPED_TRACE(pageSize);
        test::TempDir dir;
        const std::string path = dir.File("db.orq");
        CreateDatabase(path, pageSize);
        auto disk = OpenDatabase(path, SharedRW, 3, pageSize);
        TDiskIOInterface io;
        io.SetDiskMgr(disk.get());
        io.SetWholePages(true);
        io.SetBlockSize(PS);
        io.SetUsage(CUsageIndex);
        io.SetTableID(5);
        io.SetAccessFlags(3);
        io.Open();
        const auto data = Filled(PS, 0x6C);
        const uint32_t a = io.AllocateNewAddress(PS, data.data());
        const uint32_t b = io.AllocateNewAddress(PS, data.data());
        EXPECT_EQ(a, 6 * pageSize);
        EXPECT_EQ(b, 7 * pageSize);
        std::vector<uint32_t> blocks;
        io.ListBlocks(blocks);
        EXPECT_EQ(blocks, (std::vector<uint32_t>{a, b}));
        EXPECT_EQ(io.FirstEmpty(), 0u);
        EXPECT_EQ(U32(ReadRange(path, CGlobalHdrAddress + CHdrIndexesFirstEmpty, 4), 0), 0u);
        std::vector<uint8_t> back(PS);
        io.ReadBlock(b, PS, back.data());
        EXPECT_EQ(back, data) << "scrambled with the storage's flags and read back";
        EXPECT_TRUE(io.CheckLinkAddress(b));

        io.ReleaseBlock(a, PS);
        blocks.clear();
        io.ListBlocks(blocks);
        EXPECT_EQ(blocks, (std::vector<uint32_t>{b}));
        EXPECT_EQ(ReadRange(path, a, pageSize), std::string(pageSize, '\0'));
        EXPECT_EQ(io.AllocateNewAddress(PS, data.data()), a) << "the map hands the page out again";
        if (pageSize > PS) {
            EXPECT_FALSE(io.CheckLinkAddress(b + PS));
            EXPECT_EQ(ErrorCode([&] { io.ReleaseBlock(b + PS, PS); }), 8962);
        }
        EXPECT_EQ(ErrorCode([&] { io.ReleaseBlock(5 * pageSize, PS); }), 8962) << "the first map page";
    }
}

// In a file with larger pages made before index pages were kept per table, an index page may
// hold blocks of several tables (packed there through the shared chain): a whole-page index
// storage reads such blocks, never gives one back, and ignores the old chain, whatever the
// encryption of the page it names.
TEST(WholePageStorageTest, IndexPagesOfAFileMadeBeforeAreReadButNeverGivenBack) {
    test::TempDir dir;
    const std::string path = dir.File("db.orq");
    CreateDatabase(path, 2 * PS);
    PatchU32(path, CGlobalHdrAddress + CHdrIndexPageLayout, 0);
    auto disk = OpenDatabase(path, SharedRW, 3, 2 * PS);
    ASSERT_TRUE(disk->IndexPagesMayBeShared());
    auto storage = [&](uint16_t Table, bool WholePages) {
        auto io = std::make_unique<TDiskIOInterface>();
        io->SetDiskMgr(disk.get());
        io->SetWholePages(WholePages);
        io->SetGlobalFirstEmptyOffset(WholePages ? 0 : CHdrIndexesFirstEmpty);
        io->SetBlockSize(PS);
        io->SetUsage(CUsageIndex);
        io->SetTableID(Table);
        io->SetAccessFlags(1);
        io->Open();
        return io;
    };
    // As such a file was made: table 5's page holds its block and table 6's.
    const auto data5 = Filled(PS, 5), data6 = Filled(PS, 6);
    const uint32_t block5 = storage(5, false)->AllocateNewAddress(PS, data5.data());
    const uint32_t block6 = storage(6, false)->AllocateNewAddress(PS, data6.data());
    ASSERT_EQ(block6, block5 + PS);
    storage(5, false)->AllocateNewAddress(PS, data5.data());
    const uint32_t oldChain = U32(ReadRange(path, CGlobalHdrAddress + CHdrIndexesFirstEmpty, 4), 0);
    ASSERT_NE(oldChain, 0u) << "a spare block of table 5's second page";

    auto io5 = storage(5, true);
    auto io6 = storage(6, true);
    EXPECT_TRUE(io6->CheckLinkAddress(block6));
    std::vector<uint8_t> back(PS);
    io6->ReadBlock(block6, PS, back.data());
    EXPECT_EQ(back, data6);
    io5->ReleaseBlock(block5, PS);
    io6->ReleaseBlock(block6, PS);
    EXPECT_EQ(disk->DebugCheckAddressOwnerFlags(5 << 4 | CUsageIndex, block5), 0) << "the page stays";
    EXPECT_EQ(ReadRange(path, block6, PS), std::string(PS, char(6)));
    auto weak = storage(7, true);
    weak->SetAccessFlags(3);
    const uint32_t fresh = weak->AllocateNewAddress(PS, data6.data());
    EXPECT_EQ(fresh % (2 * PS), 0u) << "a page of its own, not the old chain's block";
    EXPECT_EQ(U32(ReadRange(path, CGlobalHdrAddress + CHdrIndexesFirstEmpty, 4), 0), oldChain);
}

TEST_F(DiskIO, GlobalChainIsSharedByConnectionsThroughTheGlobalHeader) {
    auto other = OpenDatabase(Path);
    auto io1 = Make(256, 1, 0, 0, CHdrTableHeadersFirstEmpty);
    auto io2 = Make(256, 1, 0, 0, CHdrTableHeadersFirstEmpty, other.get());
    const auto data = Filled(256, 9);

    const uint32_t a1 = io1->AllocateNewAddress(256, data.data());
    EXPECT_EQ(U32(ReadRange(Path, CGlobalHdrAddress + CHdrTableHeadersFirstEmpty, 4), 0), a1 + 256);
    EXPECT_FALSE(Disk->HeaderWriteLocked()) << "the header lock taken for the chain is given back";
    const uint32_t a2 = io2->AllocateNewAddress(256, data.data());
    EXPECT_EQ(a2, a1 + 256) << "the other connection reloads the chain";
    io1->ReleaseBlock(a1, 256);
    EXPECT_EQ(io2->AllocateNewAddress(256, data.data()), a1);
    EXPECT_EQ(io2->GetGlobalFirstEmpty(), a2 + 256);

    // A header lock held by the caller stays held; the header is still written.
    Disk->SetHeaderWriteLock();
    const uint32_t a3 = io1->AllocateNewAddress(256, data.data());
    EXPECT_EQ(a3, a2 + 256);
    EXPECT_TRUE(Disk->HeaderWriteLocked());
    EXPECT_EQ(U32(ReadRange(Path, CGlobalHdrAddress + CHdrTableHeadersFirstEmpty, 4), 0), a3 + 256);
    Disk->ReleaseHeaderLock();
}

// Inside a transaction the header lock stays held from its first use; every later chain change
// must still reach the header that the commit writes, and a rollback leaves the file as it was.
TEST_F(DiskIO, GlobalChainInsideTransactions) {
    auto io = Make(256, 1, 0, 0, CHdrTableHeadersFirstEmpty);
    const auto data = Filled(256, 4);
    const uint32_t a = io->AllocateNewAddress(256, data.data());
    const std::string before = ReadRange(Path, 0, 8 * PS);

    Disk->DiskStartTransaction(true);
    io->AllocateNewAddress(256, data.data());
    const uint32_t c = io->AllocateNewAddress(256, data.data());
    Disk->DiskRollback();
    EXPECT_EQ(ReadRange(Path, 0, 8 * PS), before);
    EXPECT_EQ(io->AllocateNewAddress(256, data.data()), a + 256) << "the chain as stored";

    Disk->DiskStartTransaction(true);
    EXPECT_EQ(io->AllocateNewAddress(256, data.data()), c);
    io->ReleaseBlock(a, 256);
    EXPECT_EQ(io->AllocateNewAddress(256, data.data()), a);
    const uint32_t d = io->AllocateNewAddress(256, data.data());
    Disk->DiskCommit();
    EXPECT_EQ(U32(ReadRange(Path, CGlobalHdrAddress + CHdrTableHeadersFirstEmpty, 4), 0), d + 256);
    auto other = OpenDatabase(Path);
    auto io2 = Make(256, 1, 0, 0, CHdrTableHeadersFirstEmpty, other.get());
    EXPECT_EQ(io2->AllocateNewAddress(256, data.data()), d + 256);
}

// A write that fails in the middle of an allocation or a release is reported and the header
// lock is given back. The chain never names a block in use: afterwards it goes on handing out
// distinct blocks, none of them a live one or one whose release failed (such a block is lost to
// the storage rather than handed out twice).
TEST_F(DiskIO, FailedWritesLeaveTheChainUsable) {
    for (const bool global : {false, true}) {
        SCOPED_TRACE(global ? "global" : "owner-kept");
        Reset();
        auto io = global ? Make(256, 1, 0, 0, CHdrTableHeadersFirstEmpty) : Make(100);
        const uint32_t bs = io->BlockSize();
        std::map<uint32_t, std::vector<uint8_t>> live;
        std::set<uint32_t> lost;
        uint8_t fill = 1;
        auto allocate = [&] {
            const auto bytes = Filled(bs, fill++);
            const uint32_t a = io->AllocateNewAddress(bs, bytes.data());
            EXPECT_EQ(live.count(a), 0u) << a;
            EXPECT_EQ(lost.count(a), 0u) << a;
            live[a] = bytes;
        };
        for (int i = 0; i < 4; ++i) allocate();
        io->ReleaseBlock(live.begin()->first, bs);
        live.erase(live.begin());

        int failures = 0;
        for (int n = 1; n <= 4; ++n) {
            for (const bool release : {false, true}) {
                const uint32_t victim = live.begin()->first;
                const auto bytes = Filled(bs, 0xEE);
                uint32_t taken = 0;
                int32_t code;
                {
                    platform::NthCallFault writeFails(platform::FileOps(platform::FileOp::Write), n,
                                                      platform::FileFault{EIO}, false, "db.orq");
                    platform::ScopedFileFaultInjector injected(writeFails);
                    code = ErrorCode([&] {
                        if (release)
                            io->ReleaseBlock(victim, bs);
                        else
                            taken = io->AllocateNewAddress(bs, bytes.data());
                    });
                }
                if (release) {
                    live.erase(victim);
                    if (code != 0) lost.insert(victim);
                } else if (code == 0) {
                    EXPECT_EQ(live.count(taken), 0u);
                    live[taken] = bytes;
                }
                if (code == 0) continue;
                ++failures;
                EXPECT_EQ(code, 9218);
                EXPECT_FALSE(Disk->HeaderReadLocked());
                Disk->File().PageCache().ClearCache();  // what the file holds, not what failed to get there
            }
        }
        EXPECT_GT(failures, 0);
        for (int i = 0; i < 60; ++i) allocate();
        std::vector<uint8_t> buf(bs);
        for (const auto& [address, bytes] : live) {
            io->ReadBlock(address, bs, buf.data());
            ASSERT_EQ(buf, bytes) << address;
        }
    }
}

TEST_F(DiskIO, SetUpErrors) {
    auto io = Make(100);
    const auto data = Filled(200, 0);
    EXPECT_NE(ErrorText([&] { io->AllocateNewAddress(101, data.data()); }).find("Block request sizes < block size"),
              std::string::npos);
    io->SetFirstEmptyValid(false);
    for (auto action : {std::function<void()>([&] { io->AllocateNewAddress(100, data.data()); }),
                        std::function<void()>([&] { io->ReleaseBlock(FirstData, 100); })})
        EXPECT_NE(ErrorText(action).find("DiskIOInterface - non global first empty not set"), std::string::npos);
    EXPECT_NE(ErrorText([&] { io->GetGlobalFirstEmpty(); }).find("Not a global interface"), std::string::npos);

    struct Case {
        TDiskMgr* Mgr;
        uint16_t Usage;
        uint32_t BlockSize;
        const char* Text;
    } cases[] = {
        {nullptr, 9, 100, "Unable to open Disk IOInterface - DiskMgr is null"},
        {Disk.get(), 0, 100, "Unable to open Disk IOInterface - Usage is not set"},
        {Disk.get(), 9, 0, "Unable to open Disk IOInterface - Block size is 0"},
        {Disk.get(), 9, 12, "Unable to open Disk IOInterface - Block size is below 16"},
    };
    for (const Case& c : cases) {
        TDiskIOInterface bad;
        bad.SetDiskMgr(c.Mgr);
        bad.SetUsage(c.Usage);
        bad.SetBlockSize(c.BlockSize);
        EXPECT_EQ(ErrorCode([&] { bad.Open(); }), 8581);
        EXPECT_NE(ErrorText([&] { bad.Open(); }).find(c.Text), std::string::npos) << c.Text;
    }
    TDiskIOInterface unopened;
    unopened.SetDiskMgr(Disk.get());
    unopened.SetBlockSize(100);
    unopened.SetFirstEmptyValid(true);
    EXPECT_EQ(ErrorCode([&] { unopened.AllocateNewAddress(100, data.data()); }), 8576);
    // Open readies a storage for the block size it had then: closed again, or given another size
    // since, it is not ready either; opened again with the new size, it allocates from its free
    // chain with blocks of that size.
    auto closed = Make(100);
    closed->Close();
    EXPECT_EQ(ErrorCode([&] { closed->AllocateNewAddress(100, data.data()); }), 8576);
    auto resized = Make(100);
    resized->SetBlockSize(200);
    EXPECT_EQ(ErrorCode([&] { resized->AllocateNewAddress(100, data.data()); }), 8576);
    resized->Open();
    const auto wide = Filled(200, 7);
    const uint32_t first = resized->AllocateNewAddress(200, wide.data());
    const uint32_t second = resized->AllocateNewAddress(200, wide.data());
    EXPECT_EQ(second, first + 200) << "the second block is the head of the first one's spare run";
    std::vector<uint8_t> read(200);
    resized->ReadBlock(second, 200, read.data());
    EXPECT_EQ(read, wide);
}

// Free-chain data read from the file is checked before it is used: a bad head, count or link
// raises 8962, and the storage's FirstEmpty and the file are left as they were.
TEST_F(DiskIO, BadFreeChainDataRaisesDataCorruptError) {
    auto io = Make(100);
    const auto data = Filled(100, 5);
    const uint32_t a = io->AllocateNewAddress(100, data.data());  // spare run at a + 100, count 39
    const uint32_t head = a + 100;
    auto patchHead = [&](uint32_t Prefix, uint32_t Next, uint32_t Count) {
        std::string bytes(16, '\0');
        PutU32(bytes, 0, Prefix);
        PutU32(bytes, 8, Next);
        PutU32(bytes, 12, Count);
        PatchFile(Path, head, bytes);
        io->NotifyPageChange(5);  // the page cache must see the patched file
    };
    struct Case {
        const char* Name;
        uint32_t FirstEmpty;
        uint32_t Prefix, Next, Count;  // the head written at a + 100
    } cases[] = {
        {"head in the fixed areas", 1024, 0, 0, 39},
        {"head between blocks", a + 150, 0, 0, 39},
        {"head past the run's last block", a + 4000, 0, 0, 39},
        {"head beyond the file", 0xFFFFF000u, 0, 0, 39},
        {"count zero", head, 0, 0, 0},
        {"count past the run", head, 0, 0, 40},
        {"count wrapping", head, 0, 0, 0xFFFFFFFFu},
        {"block in use", head, 0x01, 0, 39},
        {"next link between blocks", head, 0, a + 7, 39},
        {"next link beyond the file", head, 0, 0x7FFFF000u, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        patchHead(c.Prefix, c.Next, c.Count);
        io->SetFirstEmpty(c.FirstEmpty);
        const std::string before = ReadRange(Path, a, PS);
        EXPECT_EQ(ErrorCode([&] { io->AllocateNewAddress(100, data.data()); }), 8962);
        EXPECT_EQ(io->FirstEmpty(), c.FirstEmpty);
        EXPECT_EQ(ReadRange(Path, a, PS), before);
    }
    // Releases of addresses that cannot start a run.
    io->SetFirstEmpty(head);
    for (uint32_t bad : {0u, 1024u, a + 50, a + 4000, 0xFFFFF000u})
        EXPECT_EQ(ErrorCode([&] { io->ReleaseBlock(bad, 100); }), 8962) << bad;
    EXPECT_EQ(ErrorCode([&] { io->ReleaseBlock(a + 3900, 200); }), 8962) << "two blocks past the run's end";

    // A global chain with a bad head leaves the header lock released.
    auto global = Make(256, 1, 0, 0, CHdrTableHeadersFirstEmpty);
    PatchU32(Path, CGlobalHdrAddress + CHdrTableHeadersFirstEmpty, a + 3);
    const auto header = Filled(256, 5);
    EXPECT_EQ(ErrorCode([&] { global->AllocateNewAddress(256, header.data()); }), 8962);
    EXPECT_FALSE(Disk->HeaderWriteLocked());
    EXPECT_FALSE(Disk->HeaderReadLocked());
}

// The hint that blocks are read next loads each page holding two or more of them through the
// page cache, and no other; the blocks read back as written.
TEST_F(DiskIO, LoadPagesOfBlocksLoadsThePagesThatHoldSeveral) {
    auto io = Make(100);
    std::vector<uint32_t> blocks;
    for (int i = 0; i < 120; ++i) blocks.push_back(io->AllocateNewAddress(100, Filled(100, uint8_t(i)).data()));
    TCacheMgr& cache = Disk->File().PageCache();
    ASSERT_TRUE(Disk->File().TransfersByRef(1));
    const auto page = [](uint32_t Address) { return Address / PS * PS; };
    ASSERT_EQ(page(blocks[0]), page(blocks[1]));
    ASSERT_NE(page(blocks[45]), page(blocks[0]));
    ASSERT_NE(page(blocks[90]), page(blocks[45]));
    ASSERT_EQ(page(blocks[90]), page(blocks[91]));
    cache.ClearCache();
    const std::vector<uint32_t> next = {blocks[0], blocks[1], blocks[45], blocks[90], blocks[91]};
    io->LoadPagesOfBlocks(next.data(), next.size());
    EXPECT_TRUE(cache.Holds(page(blocks[0])));
    EXPECT_FALSE(cache.Holds(page(blocks[45]))) << "a lone block's page is left to its read";
    EXPECT_TRUE(cache.Holds(page(blocks[90])));
    for (const int i : {0, 1, 45, 90, 91}) {
        std::vector<uint8_t> block(100);
        io->ReadBlock(blocks[size_t(i)], 100, block.data());
        EXPECT_EQ(block, Filled(100, uint8_t(i))) << i;
    }
}

TEST_F(DiskIO, EmptyFreesTheOwnersPages) {
    auto records = Make(100);
    auto blobs = Make(512, 10);
    const auto data = Filled(512, 1);
    records->AllocateNewAddress(100, data.data());
    blobs->AllocateNewAddress(512, data.data());
    records->Empty(true);
    EXPECT_FALSE(records->FirstEmptyValid());
    EXPECT_EQ(OwnedPages(5).size(), 1u) << "only the record pages went";
    blobs->Empty(false);
    EXPECT_TRUE(OwnedPages(5).empty());
}

// ---------------------------------------------------------------------------------------------
// Randomized: allocate, release, write and read against a model, for both variants.

struct RandomCase {
    const char* Name;
    bool Memory;
    uint32_t BlockSize;
    uint16_t Usage;
    uint32_t Flags;
    int32_t GlobalOffset;
    bool Lifo;  // a release is the next allocation (false where pages go back to the map)
};

class RandomIO : public DiskIO, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(RandomIO, MatchesAModel) {
    const RandomCase& p = GetParam();
    std::unique_ptr<TBaseIOInterface> io;
    if (p.Memory) {
        auto memory = std::make_unique<TMemoryIOInterface>();
        memory->SetBlockSize(p.BlockSize);
        memory->Open();
        io = std::move(memory);
    } else {
        io = Make(p.BlockSize, p.Usage, 5, p.Flags, p.GlobalOffset);
    }
    std::mt19937 rng(20240611u + p.BlockSize);
    std::map<uint32_t, std::vector<uint8_t>> model;
    std::vector<uint32_t> released;  // since the last allocation, newest last
    std::vector<uint8_t> buf(p.BlockSize);
    auto randomBlock = [&] {
        std::vector<uint8_t> b(p.BlockSize);
        for (auto& x : b) x = uint8_t(rng());
        b[0] |= 1;  // a live block never starts like a free-run head
        return b;
    };
    auto pick = [&] {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        return it->first;
    };
    auto verifyAll = [&] {
        for (const auto& [address, bytes] : model) {
            io->ReadBlock(address, p.BlockSize, buf.data());
            ASSERT_EQ(buf, bytes) << address;
        }
        if (!p.Memory) {
            // Live blocks never overlap.
            uint64_t end = 0;
            for (const auto& [address, bytes] : model) {
                ASSERT_GE(address, end);
                end = uint64_t(address) + p.BlockSize;
            }
        }
    };

    for (int step = 0; step < 4000; ++step) {
        const unsigned op = rng() % 10;
        if (model.empty() || op < 4) {
            const auto bytes = randomBlock();
            const uint32_t address = io->AllocateNewAddress(p.BlockSize, bytes.data());
            ASSERT_NE(address, 0u);
            ASSERT_EQ(model.count(address), 0u) << "handed out twice: " << address;
            if (p.Lifo && !released.empty()) {
                ASSERT_EQ(address, released.back());
                released.pop_back();
            }
            model[address] = bytes;
        } else if (op < 6) {
            const uint32_t address = pick();
            io->ReleaseBlock(address, p.BlockSize);
            model.erase(address);
            released.push_back(address);
        } else if (op < 8) {
            const uint32_t address = pick();
            model[address] = randomBlock();
            io->WriteBlock(address, p.BlockSize, model[address].data());
        } else {
            const uint32_t address = pick();
            io->ReadBlock(address, p.BlockSize, buf.data());
            ASSERT_EQ(buf, model[address]);
        }
        if (step % 500 == 0) verifyAll();
    }
    verifyAll();

    std::vector<uint32_t> listed;
    io->ListBlocks(listed);
    for (const auto& entry : model)
        EXPECT_NE(std::find(listed.begin(), listed.end(), entry.first), listed.end()) << entry.first;
    if (p.Memory) {
        EXPECT_EQ(listed.size(), model.size());
        return;
    }

    // Everything is in the file: a new connection reads the same blocks.
    const uint32_t firstEmpty = io->FirstEmpty();
    io.reset();
    Disk.reset();
    Disk = OpenDatabase(Path);
    auto reopened = Make(p.BlockSize, p.Usage, 5, p.Flags, p.GlobalOffset);
    if (p.GlobalOffset == 0) reopened->SetFirstEmpty(firstEmpty);
    for (const auto& [address, bytes] : model) {
        reopened->ReadBlock(address, p.BlockSize, buf.data());
        ASSERT_EQ(buf, bytes) << address;
    }
    const auto bytes = randomBlock();
    const uint32_t next = reopened->AllocateNewAddress(p.BlockSize, bytes.data());
    EXPECT_EQ(model.count(next), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, RandomIO,
    ::testing::Values(RandomCase{"Memory", true, 100, 9, 1, 0, true},
                      RandomCase{"DiskRecords", false, 100, 9, 1, 0, true},
                      RandomCase{"DiskWideRecords", false, 3000, 9, 3, 0, true},
                      RandomCase{"DiskHeaders", false, 256, 1, 0, CHdrTableHeadersFirstEmpty, true},
                      RandomCase{"DiskIndexPages", false, 4096, 8, 1, CHdrIndexesFirstEmpty, false}),
    [](const ::testing::TestParamInfo<RandomCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace ostra
