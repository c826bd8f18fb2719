// Bulk loading a B+-tree: a tree loaded from shuffled entries holds exactly the entries, in the
// order, of a tree filled by one insert after another (non-unique keys with NULLs, unique keys,
// descending integers, descending and case-insensitive strings; one leaf up to three levels; runs
// in memory and spilled to files), passes the page-by-page check, and takes inserts, deletes and
// searches afterwards; duplicates (also in different runs) and a tree that is not empty are refused.
// Runs of encrypted data lie encrypted in their files, and a run that cannot be written or read
// back raises the engine's error.
#include "engine/storage/orqBTreeBulkLoad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/orqByteOrder.h"
#include "engine/storage/orqKeyEntry.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqFile.h"
#include "host/Collation.h"
#include "platform/FileFault.h"
#include "testsupport/TestFiles.h"
#include "support/orqErrorCapture.h"
#include "support/orqTreeFixture.h"

using namespace ostra;
using ostra::storagetest::ErrorCode;
using ostra::testing::CheckTree;
using ostra::testing::Request;
using ostra::testing::TreeRig;

namespace {

// The key values of entry i (its address is i + 1).
using TValues = std::vector<Variant>;

// The leaf entry of Values with Address, as the tree encodes a search key.
std::vector<uint8_t> EntryOf(TreeRig& Rig, const TValues& Values, uint32_t Address) {
    Rig.Tree.ConstructKeyBufFromVariants(VarArrayOf(Values), nullptr);
    std::vector<uint8_t> entry(Rig.Tree.SearchKey(), Rig.Tree.SearchKey() + Rig.KeySize);
    Store32(entry.data() + C_KEYADDROFFSET, Address);
    return entry;
}

std::vector<uint32_t> Checked(TreeRig& Rig) {
    std::vector<uint32_t> addresses;
    EXPECT_EQ(CheckTree(Rig, addresses), "");
    return addresses;
}

struct TShape {
    const char* Name;
    bool Strings;  // a descending, case-insensitive string key; else an integer one
    int Count;
    size_t RunBytes;  // 0: everything in memory
    bool OnDisk;
    uint32_t Depth;  // of the loaded tree
    bool Descending = false;  // an integer key in descending order
    bool Unique = false;      // a unique integer key: no logical number ends the keys
    // Strings: random texts of letters with accents, ligatures, blanks and zero bytes after
    // this prefix (in place of the case variants), under Collation, ascending and case-sensitive
    // unless CaseInsensitive; in the order made, each run's texts sharing more than the prefix,
    // when not Shuffled.
    const char* Prefix = nullptr;
    TDBStringCompareFunction Collation = DBANSICompareStrings;
    bool CaseInsensitive = false;
    bool Shuffled = true;
    // Not ftUnknown: a key of this 8-byte number type (descending when Descending) whose values
    // are drawn from a few doubles that hold the edges: NaN, both zeros and infinities,
    // neighbours one unit apart.
    TFieldType Number = ftUnknown;
};

class BTreeBulkLoad : public ::testing::TestWithParam<TShape> {};

TreeRig MakeRig(const TShape& Shape) {
    if (Shape.Number != ftUnknown) return TreeRig({{"N", Shape.Number}}, Request("n", "N", false, Shape.Descending), Shape.OnDisk);
    if (Shape.Prefix)
        return TreeRig({{"S", ftString, 24}}, Request("s", "S", false, false, Shape.CaseInsensitive), Shape.OnDisk,
                       Shape.Collation);
    if (Shape.Strings)
        return TreeRig({{"S", ftString, 12}}, Request("s", "S", false, true, true), Shape.OnDisk, DBANSICompareStrings);
    return TreeRig({{"I", ftInteger}}, Request("i", "I", Shape.Unique, Shape.Descending), Shape.OnDisk);
}

// The key of Values (one or two fields) as the rig's initializer lists take it.
uint32_t Find(TreeRig& Rig, const TValues& Key) {
    return Key.size() == 1 ? Rig.Find(stEQ, {Key[0]}) : Rig.Find(stEQ, {Key[0], Key[1]});
}
int Delete(TreeRig& Rig, const TValues& Key) {
    return Key.size() == 1 ? Rig.Delete({Key[0]}) : Rig.Delete({Key[0], Key[1]});
}
int Insert(TreeRig& Rig, const TValues& Key, uint32_t Address) {
    return Key.size() == 1 ? Rig.Insert({Key[0]}, Address) : Rig.Insert({Key[0], Key[1]}, Address);
}

// Values with many repeats, NULLs, and case variants of the strings; the last field is the
// logical number a non-unique index ends its keys with.
// A unique key takes every value once and one NULL.
std::vector<TValues> MakeValues(const TShape& Shape) {
    std::mt19937 rng(42);
    std::vector<TValues> values;
    if (Shape.Unique) {
        for (int i = 0; i < Shape.Count; ++i) values.push_back({i == 0 ? Variant(Null()) : Variant(i * 3 - Shape.Count)});
        return values;
    }
    if (Shape.Prefix) {
        static const char Letters[] = {'a', 'A', 'b', '\xE1', '\xC1', '\xE6', '\xDF', ' ', '\0', 'z'};
        for (int i = 0; i < Shape.Count; ++i) {
            // Unshuffled, the texts come in blocks that each begin with a longer prefix of their own.
            std::string text = Shape.Prefix + (Shape.Shuffled ? "" : std::string(size_t(6 * i / Shape.Count + 1), 'a' + char(i % 3)));
            for (size_t n = rng() % 7; n > 0; --n) text += Letters[rng() % sizeof Letters];
            values.push_back({rng() % 29 == 0 ? Variant(Null()) : Variant(text), Variant(i + 1)});
        }
        return values;
    }
    if (Shape.Number != ftUnknown) {
        const double Edges[] = {std::nan(""), -std::nan(""), -HUGE_VAL, HUGE_VAL, 0.0, -0.0, 1.0,
                                std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0), -1.0, 0.25, -0.25,
                                1e-310, -1e-310, 1e300, -1e300, 123456.75, -98765.5};
        for (int i = 0; i < Shape.Count; ++i) {
            Variant key = Variant(Edges[rng() % std::size(Edges)]);
            if (rng() % 13 == 0) key = Null();
            values.push_back({key, Variant(i + 1)});
        }
        return values;
    }
    for (int i = 0; i < Shape.Count; ++i) {
        const int v = int(rng() % 97) - 40;
        Variant key;
        if (v % 11 == 0)
            key = Null();
        else if (Shape.Strings)
            key = Variant(std::string(v % 2 ? "abc" : "ABC") + char('a' + (v + 40) % 26) + std::to_string(v));
        else
            key = Variant(v);
        values.push_back({key, Variant(i + 1)});
    }
    return values;
}

}  // namespace

TEST_P(BTreeBulkLoad, GivesTheTreeOfOneInsertAfterAnother) {
    const TShape& shape = GetParam();
    const std::vector<TValues> values = MakeValues(shape);
    std::vector<uint32_t> order(values.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
    if (shape.Shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(7));

    TreeRig inserted = MakeRig(shape);
    for (uint32_t i : order) {
        inserted.Tree.ConstructKeyBufFromVariants(VarArrayOf(values[i]), nullptr);
        inserted.Tree.SetKeyBufAddr(i + 1);
        ASSERT_EQ(inserted.Tree.InsertKey(), 0);
    }

    TreeRig loaded = MakeRig(shape);
    const uint32_t root = loaded.Root;
    ASSERT_TRUE(TBTreeBulkLoad::CanLoad(loaded.Tree));
    TBTreeBulkLoad load(loaded.Tree, shape.RunBytes ? shape.RunBytes : size_t(64) << 20);
    for (uint32_t i : order) {
        load.Add(EntryOf(loaded, values[i], i + 1).data());
        load.SpillIfFull();
    }
    EXPECT_EQ(load.SpilledRuns() > 0, shape.RunBytes > 0);
    loaded.Depth = load.Build();
    EXPECT_EQ(loaded.Root, root) << "the root keeps its address";
    EXPECT_EQ(loaded.Depth, shape.Depth);
    EXPECT_FALSE(TBTreeBulkLoad::CanLoad(loaded.Tree) && shape.Count > 0);

    const std::vector<uint32_t> expected = Checked(inserted);
    ASSERT_EQ(expected.size(), values.size());
    EXPECT_EQ(Checked(loaded), expected);
    EXPECT_EQ(loaded.Tree.GetRecordCount(true), shape.Count);
    EXPECT_LE(loaded.Storage.PageCount(), inserted.Storage.PageCount());

    // The loaded tree is an ordinary tree: it finds, takes and gives up keys like the other.
    for (int i = 0; i < shape.Count; i += std::max(1, shape.Count / 50)) {
        const TValues& key = values[size_t(i)];
        EXPECT_EQ(Find(loaded, key), uint32_t(i + 1));
        EXPECT_EQ(Delete(loaded, key), 0);
        EXPECT_EQ(Delete(inserted, key), 0);
    }
    for (int i = 0; i < 300; ++i) {
        TValues key{Variant(shape.Strings ? Variant(std::string("m") + std::to_string(i)) : Variant(i * 7 + 1)),
                    Variant(shape.Count + i + 1)};
        // A unique key takes values the table does not hold yet.
        if (shape.Unique) key = {Variant(shape.Count * 3 + i)};
        ASSERT_EQ(Insert(loaded, key, uint32_t(shape.Count + i + 1)), 0);
        ASSERT_EQ(Insert(inserted, key, uint32_t(shape.Count + i + 1)), 0);
    }
    EXPECT_EQ(Checked(loaded), Checked(inserted));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BTreeBulkLoad,
    ::testing::Values(TShape{"Empty", false, 0, 0, false, 1}, TShape{"OneLeaf", false, 40, 0, false, 1},
                      TShape{"TwoLevels", false, 2000, 0, true, 2},
                      TShape{"ThreeLevelsSpilled", false, 60000, 100000, true, 3},
                      TShape{"IntegersDescending", false, 3000, 0, false, 2, true},
                      TShape{"StringsDescendingCaseInsensitive", true, 5000, 0, false, 2},
                      TShape{"StringsSpilledOnDisk", true, 5000, 4096, true, 2},
                      TShape{"UniqueSpilledOnDisk", false, 60000, 100000, true, 2, false, true},
                      TShape{"UniqueDescending", false, 3000, 0, false, 2, true, true},
                      // Texts that share a beginning, in the two collations: the sort leaves the
                      // shared bytes out of its prefixes, in memory and across spilled runs.
                      TShape{"SharedPrefixAnsi", true, 4000, 0, false, 2, false, false, "Order 0"},
                      TShape{"SharedPrefixAnsiCaseInsensitiveSpilled", true, 4000, 8192, false, 2, false, false,
                             "Order 0", DBANSICompareStrings, true},
                      TShape{"SharedPrefixAsciiSpilled", true, 4000, 8192, false, 2, false, false, "Order 0",
                             DBASCIICompareStrings},
                      TShape{"SharedPrefixAsciiCaseInsensitive", true, 4000, 0, false, 2, false, false, "x",
                             DBASCIICompareStrings, true},
                      TShape{"DoublesSpilledOnDisk", false, 6000, 8192, true, 2, false, false, nullptr,
                             DBANSICompareStrings, false, true, ftFloat},
                      TShape{"DoublesDescending", false, 3000, 0, false, 2, true, false, nullptr,
                             DBANSICompareStrings, false, true, ftFloat},
                      TShape{"DatesSpilled", false, 6000, 8192, false, 2, false, false, nullptr,
                             DBANSICompareStrings, false, true, ftDateTime},
                      TShape{"RunsWithTheirOwnPrefixes", true, 4000, 8192, false, 2, false, false, "Order ",
                             DBANSICompareStrings, false, false}),
    [](const ::testing::TestParamInfo<TShape>& Info) { return std::string(Info.param.Name); });

// Entries that carry a payload (a record placed in key order by the caller) go through the sort
// and the spilled runs with it: the visit sees every entry once, in key order, with the payload
// added with it, and the address the visit leaves in an entry is the one its leaf holds. Entries
// added in key order (no sort needed) come out the same way.
TEST(BTreeBulkLoadPayload, EntriesCarryTheirPayloadsAndTakeTheVisitsAddresses) {
    for (const bool sorted : {false, true}) {
        for (const size_t runBytes : {size_t(1) << 20, size_t(4096)}) {
            SCOPED_TRACE(std::string(sorted ? "sorted" : "shuffled") + (runBytes < 8192 ? ", spilled" : ""));
            TreeRig rig({{"I", ftInteger}}, Request("i", "I", false), true);
            constexpr size_t PayloadSize = 37;
            TBTreeBulkLoad load(rig.Tree, runBytes, PayloadSize);
            std::vector<int> keys(3000);
            for (int i = 0; i < int(keys.size()); ++i) keys[size_t(i)] = i / 3;  // ties: the logical numbers decide
            if (!sorted) std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
            for (size_t i = 0; i < keys.size(); ++i) {
                uint8_t payload[PayloadSize];
                for (size_t b = 0; b < PayloadSize; ++b) payload[b] = uint8_t(keys[i] * 7 + int(b));
                std::memcpy(payload, &i, sizeof(uint32_t));  // the entry it came with
                // The second value is the logical number a non-unique index ends its keys with.
                load.Add(EntryOf(rig, {Variant(keys[i]), Variant(int(i + 1))}, uint32_t(i + 1)).data(), payload);
                load.SpillIfFull();
            }
            EXPECT_EQ(load.SpilledRuns() > 0, runBytes < 8192);
            int last = -1;
            uint32_t next = 1000;  // the addresses the visit gives, in key order
            size_t visits = 0;
            rig.Depth = load.Build([&](uint8_t* Entry, const uint8_t* Payload) {
                uint32_t added;
                std::memcpy(&added, Payload, sizeof added);
                ASSERT_EQ(Load32(Entry + C_KEYADDROFFSET), added + 1) << "the payload added with the entry";
                const int key = keys[added];
                ASSERT_GE(key, last);
                last = key;
                for (size_t b = sizeof(uint32_t); b < PayloadSize; ++b) ASSERT_EQ(Payload[b], uint8_t(key * 7 + int(b)));
                Store32(Entry + C_KEYADDROFFSET, next++);
                ++visits;
            });
            EXPECT_EQ(visits, keys.size());
            std::vector<uint32_t> expected(keys.size());
            for (size_t i = 0; i < expected.size(); ++i) expected[i] = uint32_t(1000 + i);
            EXPECT_EQ(Checked(rig), expected) << "the leaves hold the visit's addresses in key order";
        }
    }
}

TEST(BTreeBulkLoadRefusals, DuplicatesAndATreeThatIsNotEmpty) {
    TreeRig rig({{"I", ftInteger}}, Request("i", "I", true));
    TBTreeBulkLoad load(rig.Tree, 1 << 20);
    load.Add(EntryOf(rig, {Variant(5)}, 1).data());
    load.Add(EntryOf(rig, {Variant(3)}, 2).data());
    load.Add(EntryOf(rig, {Variant(5)}, 3).data());
    EXPECT_FALSE(load.FoundDuplicate());
    EXPECT_EQ(ErrorCode([&] { load.Build(); }), 8581);
    EXPECT_TRUE(load.FoundDuplicate());
    EXPECT_EQ(ErrorCode([&] { load.Build(); }), 8581) << "once only";

    // Equal keys in different spilled runs meet while the runs are merged; NULLs are equal too.
    for (const Variant& repeated : {Variant(700), Variant(Null())}) {
        TreeRig spilled({{"I", ftInteger}}, Request("i", "I", true), true);
        TBTreeBulkLoad merged(spilled.Tree, 64);
        for (int i = 0; i < 1000; ++i) {
            merged.Add(EntryOf(spilled, {i == 999 ? repeated : (i == 0 ? Variant(Null()) : Variant(i))}, uint32_t(i + 1)).data());
            merged.SpillIfFull();
        }
        ASSERT_GT(merged.SpilledRuns(), 2u);
        EXPECT_EQ(ErrorCode([&] { merged.Build(); }), 8581);
        EXPECT_TRUE(merged.FoundDuplicate());
    }

    TreeRig full({{"I", ftInteger}}, Request("i", "I", true));
    ASSERT_EQ(full.Insert({Variant(1)}, 1), 0);
    EXPECT_FALSE(TBTreeBulkLoad::CanLoad(full.Tree));
    EXPECT_EQ(ErrorCode([&] { TBTreeBulkLoad refused(full.Tree, 1 << 20); }), 8581);
}

namespace {

// The text of needle N: "needle-" and N in four digits (so that every collation orders them as
// their numbers).
std::string Needle(int N) {
    std::string digits = std::to_string(N);
    return "needle-" + std::string(4 - digits.size(), '0') + digits;
}

// A rig with a unique string key of needles and a load of them spilled in runs of 4 KiB.
struct TNeedles {
    explicit TNeedles(bool EncryptRuns, uint32_t AccessFlags = 0)
        : Rig({{"S", ftString, 16}}, Request("s", "S", true), false, DBANSICompareStrings) {
        Rig.Storage.IO->SetAccessFlags(AccessFlags);
        Load = std::make_unique<TBTreeBulkLoad>(Rig.Tree, 4096, 0, EncryptRuns);
        for (int i = 0; i < Count; ++i) {
            const int n = i * 7919 % Count;  // every number once, out of order
            Load->Add(EntryOf(Rig, {Variant(Needle(n))}, uint32_t(n + 1)).data());
            Load->SpillIfFull();
        }
    }
    static constexpr int Count = 2000;
    TreeRig Rig;
    std::unique_ptr<TBTreeBulkLoad> Load;
};

}  // namespace

// What a load spills lies on the disk readable only when its data is not encrypted: the caller
// says it is, or the tree's storage encrypts its pages. Encrypted or not, the runs merge into the
// same tree.
TEST(BTreeBulkLoadSpills, RunsOfEncryptedDataHoldNoKeyInClear) {
    struct TCase {
        const char* Name;
        bool EncryptRuns;
        uint32_t AccessFlags;
        bool Readable;
    };
    for (const TCase& c : {TCase{"clear", false, OrqAccessCache, true}, TCase{"asked", true, 0, false},
                           TCase{"weak pages", false, OrqAccessCache | OrqAccessXOR, false},
                           TCase{"strong pages", false, OrqAccessCache | OrqAccessBlowfish, false}}) {
        SCOPED_TRACE(c.Name);
        TNeedles needles(c.EncryptRuns, c.AccessFlags);
        EXPECT_EQ(needles.Load->EncryptsRuns(), !c.Readable);
        const std::vector<std::string> files = test::OpenFileContents(".ostra-sort-");
        ASSERT_GT(needles.Load->SpilledRuns(), 3u);
        ASSERT_EQ(files.size(), 1u) << "the runs of a load share a file, seen while the load runs";
        EXPECT_GE(files[0].size(), 4096 * needles.Load->SpilledRuns());
        EXPECT_EQ(files[0].find("needle-") != std::string::npos, c.Readable);
        needles.Rig.Depth = needles.Load->Build();
        std::vector<uint32_t> addresses;
        ASSERT_EQ(CheckTree(needles.Rig, addresses), "");
        std::vector<uint32_t> expected(TNeedles::Count);
        for (size_t i = 0; i < expected.size(); ++i) expected[i] = uint32_t(i + 1);
        EXPECT_EQ(addresses, expected) << "the needles in their order";
        EXPECT_TRUE(test::OpenFileContents(".ostra-sort-").empty()) << "the files go with the build";
    }
}

// A run that cannot be written fails the spill (9218); one that cannot be read back whole, or at
// all, fails the build (11108); encrypted or not.
TEST(BTreeBulkLoadSpills, ARunThatCannotBeWrittenOrReadBackRaises) {
    struct TCase {
        const char* Name;
        platform::FileOp Op;
        platform::FileFault Fault;
        int Code;
    };
    for (const bool encrypt : {false, true})
        for (const TCase& c : {TCase{"write fails", platform::FileOp::Write, {ENOSPC, -1}, 9218},
                               TCase{"write cut short", platform::FileOp::Write, {ENOSPC, 100}, 9218},
                               TCase{"read fails", platform::FileOp::Read, {EIO, -1}, 11108},
                               TCase{"read cut short", platform::FileOp::Read, {EIO, 8}, 11108}}) {
            SCOPED_TRACE(std::string(c.Name) + (encrypt ? ", encrypted" : ""));
            platform::NthCallFault fault(platform::FileOps(c.Op), 2, c.Fault, false, ".ostra-sort-");
            platform::ScopedFileFaultInjector hook(fault);
            const int code = ErrorCode([&] {
                TNeedles needles(encrypt);
                needles.Load->Build();
            });
            EXPECT_EQ(code, c.Code);
            EXPECT_EQ(fault.Injected(), 1);
        }
}

// Entries of a tree in memory that come in key order go to its pages as they come, whatever the
// run's bound: no run, no file. The first one out of order, even after many pages were written,
// takes them back into the sort and gives their pages up; a repeat of the key before is refused
// at the build as in any run. Either way the tree is the one of one insert after another and
// holds no page more. A tree on disk is not written before the build.
TEST(BTreeBulkLoadStreaming, EntriesInKeyOrderGoStraightToThePages) {
    struct TCase {
        const char* Name;
        bool OnDisk;
        int Count;
        int OddAt;  // this entry takes the key 2 * OddAt - 1 (the one before plus one), -1: none
        bool Repeat;  // it takes the key before instead
        size_t RunBytes;
        bool Streams;
    };
    for (const TCase& c : {TCase{"in order", false, 60000, -1, false, 4096, true},
                           TCase{"out of order after pages, spilled", false, 20000, 15000, false, 4096, false},
                           TCase{"out of order after pages, in memory", false, 20000, 15000, false, 64 << 20, false},
                           TCase{"out of order at the second entry", false, 3000, 1, false, 4096, false},
                           TCase{"a repeat after pages", false, 20000, 15000, true, 64 << 20, false},
                           TCase{"on disk", true, 5000, -1, false, 4096, false}}) {
        SCOPED_TRACE(c.Name);
        std::vector<int> keys(size_t(c.Count));
        for (int i = 0; i < c.Count; ++i) keys[size_t(i)] = i * 2;
        // 2 * OddAt - 1 lies between the keys of entries OddAt - 1 and OddAt, and after every
        // entry before it but the last; the key of OddAt itself is not used.
        if (c.OddAt >= 0) keys[size_t(c.OddAt)] = c.Repeat ? keys[size_t(c.OddAt - 1)] : 2 * c.OddAt - 1;
        if (c.OddAt >= 0 && !c.Repeat) std::swap(keys[size_t(c.OddAt)], keys[size_t(c.OddAt - 1)]);

        TreeRig inserted({{"I", ftInteger}}, Request("i", "I", true), c.OnDisk);
        TreeRig loaded({{"I", ftInteger}}, Request("i", "I", true), c.OnDisk);
        const size_t emptyPages = loaded.Storage.PageCount();
        TBTreeBulkLoad load(loaded.Tree, c.RunBytes);
        for (size_t i = 0; i < keys.size(); ++i) {
            load.Add(EntryOf(loaded, {Variant(keys[i])}, uint32_t(i + 1)).data());
            load.SpillIfFull();
            if (!c.Repeat) ASSERT_EQ(inserted.Insert({Variant(keys[i])}, uint32_t(i + 1)), 0);
        }
        EXPECT_EQ(load.Streaming(), c.Streams);
        EXPECT_EQ(load.SpilledRuns() > 0, !c.Streams && c.RunBytes < 8192);
        EXPECT_EQ(loaded.Storage.PageCount() > emptyPages, c.Streams) << "pages written before the build";
        if (c.Repeat) {
            EXPECT_EQ(ErrorCode([&] { load.Build(); }), 8581);
            EXPECT_TRUE(load.FoundDuplicate());
            continue;
        }
        loaded.Depth = load.Build();
        EXPECT_GE(loaded.Depth, 2u);
        const std::vector<uint32_t> expected = Checked(inserted);
        ASSERT_EQ(expected.size(), keys.size());
        EXPECT_EQ(Checked(loaded), expected);
        EXPECT_LE(loaded.Storage.PageCount(), inserted.Storage.PageCount());
        // An ordinary tree afterwards.
        EXPECT_EQ(loaded.Find(stEQ, {Variant(keys[keys.size() / 2])}), uint32_t(keys.size() / 2 + 1));
        ASSERT_EQ(loaded.Insert({Variant(-5)}, 99999), 0);
        ASSERT_EQ(inserted.Insert({Variant(-5)}, 99999), 0);
        EXPECT_EQ(Checked(loaded), Checked(inserted));
    }
}
