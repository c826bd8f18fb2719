// Table headers and table maps on a real database file (and on the in-memory header storage):
// the stored bytes at their offsets, identifiers given and given again, the full map, shared
// open headers, the change counter that makes a connection drop its cached pages when another
// connection wrote, and stored headers and maps that cannot be right.
#include "engine/storage/orqTableHeader.h"

#include <gtest/gtest.h>
#include <functional>
#include "engine/storage/orqByteOrder.h"

#include "engine/storage/orqConsts.h"
#include "engine/storage/orqDisk.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/orqInterfaceUnit.h"
#include "host/StringList.h"
#include "support/DiskTestSupport.h"
#include "testsupport/TestFiles.h"

namespace ostra {
namespace {

using namespace disktest;

// The user map's file address, three pages in; each map entry is eight bytes, the table identifier
// at 0 and the header block's address at 4, which is how the tests below read the raw map.
constexpr uint32_t UserMap = 3 * PS;
// The system map lies one page in, ahead of the user map; Connection gives its identifiers a base
// of 1024, so they never meet the user map's identifiers starting at 1.
constexpr uint32_t SystemMap = PS;

// One connection: the disk manager, the header storages and the two map managers as the
// database component sets them up.
struct Connection {
    // Builds both header storages the same way except for the global header offset that keeps each
    // one's first-empty address, then opens each map manager over its own storage.
    explicit Connection(const std::string& Path) : Disk(OpenDatabase(Path)) {
        // The structured binding copies each pointer/offset pair, so io points at the member
        // storage itself, not at a copy.
        for (auto [io, offset] : {std::pair{&UserHeaders, CHdrTableHeadersFirstEmpty},
                                  std::pair{&SystemHeaders, CHdrSystemHeadersFirstEmpty}}) {
            io->SetDiskMgr(Disk.get());
            io->SetBlockSize(CTableHeaderBlockSize);
            io->SetUsage(1);
            io->SetTableID(0);
            io->SetAccessFlags(0);
            // The storage keeps its next free header block at this global header offset; the first
            // test finds it advanced by 256 after one AddTable.
            io->SetGlobalFirstEmptyOffset(offset);
            io->Open();
        }
        User.SetBaseAddress(UserMap);
        // User identifiers count from 1 and system identifiers from 1024, as
        // IdentifiersStartAtTheMapBaseAndAreGivenAgainLowestFirst checks.
        User.SetBaseTableID(1);
        User.Open(&UserHeaders);
        System.SetBaseAddress(SystemMap);
        System.SetBaseTableID(1024);
        System.Open(&SystemHeaders);
    }
    // Declared first, so the disk manager is built before the storages and maps that the
    // constructor body hands it to, and is destroyed after them.
    std::unique_ptr<TDiskMgr> Disk;
    TDiskIOInterface UserHeaders, SystemHeaders;
    TTableHeaderMgr User, System;
};

// Each test gets a fresh database file in its own temporary directory and one open connection to
// it.
class TableHeaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateDatabase(Path);
        Conn = std::make_unique<Connection>(Path);
    }
    TTableHeaderMgr& User() { return Conn->User; }
    // Reads the header block straight from the file, past every cache, so it shows only what was
    // actually written.
    std::string StoredHeader(uint32_t Address) { return ReadRange(Path, Address, CTableHeaderBlockSize); }

    test::TempDir Dir;
    // Initialised from Dir, which is declared just above; member order makes the directory exist
    // before the path is taken from it.
    std::string Path = Dir.File("hdr.orq");
    std::unique_ptr<Connection> Conn;
};

TEST_F(TableHeaderTest, HeaderItemsLieAtTheirOffsetsInTheFile) {
    // The argument becomes the stored index count at offset 36; the identifier returned is the
    // map's base, 1.
    EXPECT_EQ(User().AddTable(2), 1);
    const std::string map = ReadRange(Path, UserMap, CTableMapSize);
    const uint32_t address = U32(map, 4);
    EXPECT_EQ(U32(map, 0), 1u);
    EXPECT_EQ(address, 6 * PS) << "the first block of the header storage";
    EXPECT_EQ(map.find_first_not_of('\0', 8), std::string::npos);
    // The first-empty pointer moves past the new header by its size (offset 8 holds 256), e.g.
    // from 6 * PS to 6 * PS + 256.
    EXPECT_EQ(U32(ReadRange(Path, CGlobalHdrAddress + CHdrTableHeadersFirstEmpty, 4), 0), address + 256);

    std::string bytes = StoredHeader(address);
    EXPECT_EQ(U32(bytes, 0), 1u);
    // Offset 4 is the modified counter; each WriteHeader raises it, as HeaderItemRules shows.
    EXPECT_EQ(U32(bytes, 4), 1u) << "a new header was written once";
    EXPECT_EQ(U32(bytes, 8), 256u);
    EXPECT_EQ(U32(bytes, 36), 2u);
    EXPECT_EQ(U32(bytes, 40), 0u);
    EXPECT_EQ(U32(bytes, 44), 1u) << "the generation of the first table made";
    EXPECT_EQ(bytes.find_first_not_of('\0', 48), std::string::npos);

    TTableHeader* h = User().OpenTable(1);
    EXPECT_EQ(h->BaseAddress(), address);
    h->SetRecordFirstEmpty(0x1111);
    h->SetRecordAutoIncVal(0x2222);
    h->SetLogicalRecordNo(0x3333);
    h->SetBlobFirstEmpty(0x4444);
    h->SetGenerator1(0x5555);
    h->SetGenerator2(0x6666);
    h->SetInternalGenerator(0x7777);
    h->SetIndexRoot(0, 0x88888888);
    h->SetIndexDepth(0, 3);
    // Sets root and depth of index 1 in one call; slots are six bytes from offset 48 (four for the
    // root, two for the depth), so slot 1 lies at 54 and 58.
    h->SetIndexSlot(1, 0x99999999, 0xABCD);
    EXPECT_TRUE(h->Dirty());
    h->WriteHeader();
    EXPECT_FALSE(h->Dirty());

    bytes = StoredHeader(address);
    struct Item {
        size_t Offset;
        uint32_t Value;
    } items[] = {{0, 1},       {4, 2},       {8, 256},          {12, 0x1111},     {16, 0x2222},
                 {20, 0x3333}, {24, 0x4444}, {28, 0x5555},      {32, 0x6666},     {36, 2},
                 {40, 0x7777}, {44, 1},      {48, 0x88888888u}, {54, 0x99999999u}};
    for (const Item& item : items) EXPECT_EQ(U32(bytes, item.Offset), item.Value) << "offset " << item.Offset;
    EXPECT_EQ(U16(bytes, 52), 3u);
    EXPECT_EQ(U16(bytes, 58), 0xABCDu);
    // Writing back the values already held leaves the header clean.
    h->SetIndexSlot(1, 0x99999999, 0xABCD);
    EXPECT_FALSE(h->Dirty()) << "the same slot changes nothing";
    h->SetIndexSlot(1, 0x99999999, 7);
    EXPECT_TRUE(h->Dirty());
    EXPECT_EQ(h->GetIndexDepth(1), 7u);
    // Restored before closing, because the last close writes a dirty header, so the new connection
    // reads 0xABCD as the depth of index 1.
    h->SetIndexSlot(1, 0x99999999, 0xABCD);
    EXPECT_EQ(U16(bytes, 58), 0xABCDu);
    EXPECT_EQ(bytes.find_first_not_of('\0', 60), std::string::npos) << "zero after the last slot";
    User().CloseTable(h);

    // A new connection reads the same values.
    Conn.reset();
    Conn = std::make_unique<Connection>(Path);
    h = User().OpenTable(1);
    EXPECT_EQ(h->GetGenerator2(), 0x6666u);
    EXPECT_EQ(h->GetIndexDepth(1), 0xABCD);
}

TEST_F(TableHeaderTest, IdentifiersStartAtTheMapBaseAndAreGivenAgainLowestFirst) {
    EXPECT_EQ(Conn->System.AddTable(0), 1024);
    EXPECT_EQ(Conn->System.AddTable(0), 1025);
    EXPECT_EQ(User().AddTable(0), 1);
    EXPECT_EQ(User().AddTable(0), 2);
    EXPECT_EQ(User().AddTable(0), 3);
    // The second map entry's header address, kept to show that the table made again reuses this
    // block.
    const uint32_t second = U32(ReadRange(Path, UserMap + 8, 8), 4);

    // Deleting closes the gap: the entry of table 3 moves from position 2 to position 1 and the
    // last entry is zeroed.
    User().DeleteTable(2);
    std::string map = ReadRange(Path, UserMap, CTableMapSize);
    EXPECT_EQ(U32(map, 0), 1u);
    EXPECT_EQ(U32(map, 8), 3u) << "the following entries moved up";
    EXPECT_EQ(U32(map, 16), 0u);
    EXPECT_EQ(U32(map, 20), 0u);

    // The lowest free identifier, 2, comes back, in the first empty map entry at offset 16.
    EXPECT_EQ(User().AddTable(1), 2);
    map = ReadRange(Path, UserMap, CTableMapSize);
    EXPECT_EQ(U32(map, 16), 2u) << "the new table takes the first empty entry";
    EXPECT_EQ(U32(map, 20), second) << "and the header block freed last";
    // Every table made has a generation of its own, from one counter of the file (both maps):
    // the table made again under identifier 2 is not the one dropped.
    EXPECT_EQ(U32(StoredHeader(second), CThGeneration), 6u);
    // One counter for both maps: system tables 1024 and 1025 got generations 1 and 2, user tables
    // 1 to 3 got 3 to 5, so the table made again under identifier 2 gets 6.
    EXPECT_EQ(U32(ReadRange(Path, CGlobalHdrAddress + CHdrLastTableGeneration, 4), 0), 6u);
    // Identifiers 1 to 3 are taken again, so the next one is 4.
    EXPECT_EQ(User().AddTable(0), 4);

    // An unknown identifier is refused both when deleting and when opening, each with its own
    // message.
    EXPECT_EQ(ErrorCode([&] { User().DeleteTable(77); }), 8579);
    EXPECT_NE(ErrorText([&] { User().DeleteTable(77); }).find("Delete table"), std::string::npos);
    EXPECT_NE(ErrorText([&] { User().OpenTable(77); }).find("The TableID could not be found: 77"), std::string::npos);
    // The system map was not touched.
    EXPECT_EQ(U32(ReadRange(Path, SystemMap + 16, 4), 0), 0u);
}

TEST_F(TableHeaderTest, AFullMapRefusesAnotherTable) {
    for (int i = 1; i <= CTableMapEntries; ++i) ASSERT_EQ(User().AddTable(0), i);
    const std::string before = ReadRange(Path, UserMap, CTableMapSize);
    // A full map refuses with 9601 and leaves every stored entry as it was.
    EXPECT_EQ(ErrorCode([&] { User().AddTable(0); }), 9601);
    EXPECT_EQ(ReadRange(Path, UserMap, CTableMapSize), before);
    EXPECT_EQ(before.find_first_not_of('\0', CTableMapEntries * 8), std::string::npos);

    // Freeing an identifier in the middle of a full map makes it the one given next.
    User().DeleteTable(500);
    EXPECT_EQ(User().AddTable(0), 500);
}

TEST_F(TableHeaderTest, CursorsShareOneOpenHeader) {
    User().AddTable(1);
    TTableHeader* a = User().OpenTable(1);
    TTableHeader* b = User().OpenTable(1);
    EXPECT_EQ(a, b);
    // Both opens share one header item, which counts its users.
    EXPECT_EQ(a->UserCount(), 2);
    a->SetGenerator1(5);
    User().CloseTable(a);
    EXPECT_EQ(User().FindHdrItemByID(1), a);
    // Offset 28 is Generator1; with another user still holding the header, nothing has been
    // written yet.
    EXPECT_EQ(U32(StoredHeader(a->BaseAddress()), 28), 0u) << "not written while in use";
    const uint32_t address = a->BaseAddress();
    User().CloseTable(b);
    EXPECT_EQ(User().FindHdrItemByID(1), nullptr);
    const std::string bytes = StoredHeader(address);
    EXPECT_EQ(U32(bytes, 28), 5u) << "the last close writes a dirty header";
    // The counter shows two writes, one when the table was made and one at the last close.
    EXPECT_EQ(U32(bytes, 4), 2u);
    EXPECT_NE(ErrorText([&] { User().CloseTable(nullptr); }).find(SorqObjectNotAssigned), std::string::npos);

    // Close writes what the open headers hold.
    TTableHeader* c = User().OpenTable(1);
    c->SetLogicalRecordNo(42);
    // Closing the manager writes each open dirty header and drops them all; offset 20 is the
    // logical record number.
    User().Close();
    EXPECT_EQ(User().Count(), 0);
    EXPECT_EQ(U32(StoredHeader(address), 20), 42u);
}

TEST_F(TableHeaderTest, HeaderItemRules) {
    User().AddTable(2);
    TTableHeader* h = User().OpenTable(1);
    h->SetGenerator1(5);
    EXPECT_EQ(h->GetGenerator1(), 5u);
    EXPECT_EQ(h->GetGenerator2(), 0u);
    h->WriteHeader();
    h->SetGenerator1(5);
    // After a write, setting the same value again leaves the header clean.
    EXPECT_FALSE(h->Dirty()) << "the same value changes nothing";
    const uint32_t flag = h->GetModifiedFlag();
    h->WriteHeader();
    h->WriteHeader();
    // Every WriteHeader raises the counter, even with nothing changed: two writes, plus two.
    EXPECT_EQ(h->GetModifiedFlag(), flag + 2);

    // With an index count of 2 only slots 0 and 1 are valid; past the count and negative indexes
    // are both refused with 8581.
    for (int bad : {2, -1, 40}) {
        EXPECT_EQ(ErrorCode([&] { h->SetIndexRoot(bad, 1); }), 8581);
        EXPECT_EQ(ErrorCode([&] { h->SetIndexSlot(bad, 1, 1); }), 8581);
        EXPECT_EQ(ErrorCode([&] { h->GetIndexDepth(bad); }), 8581);
    }
    EXPECT_NE(ErrorText([&] { h->SetIndexRoot(2, 1); }).find("Table header: The offset value is out of range"),
              std::string::npos);
    h->SetIndexCount(40);  // more slots than a header holds
    // The count alone does not allow a slot: slot 39 would lie at 48 + 39 * 6 = 282, past the
    // 256-byte header, and is refused.
    EXPECT_EQ(ErrorCode([&] { h->SetIndexRoot(39, 1); }), 8581);
    EXPECT_EQ(ErrorCode([&] { h->SetIndexSlot(39, 1, 1); }), 8581);

    h->ResetHeaderSize(128, false);
    EXPECT_EQ(h->GetHeaderSize(), 128u);
    EXPECT_EQ(h->GetGenerator1(), 5u) << "kept unless cleared";
    // Offset 40 still lies inside the 128 bytes kept, so the internal generator can still be set.
    EXPECT_EQ(ErrorCode([&] { h->SetInternalGenerator(1); }), 0);
    h->ResetHeaderSize(256, true);
    EXPECT_EQ(h->GetGenerator1(), 0u);
    h->SetHeaderSize(40);
    // With a size of 40, the internal generator at offset 40 lies past the buffer.
    EXPECT_EQ(ErrorCode([&] { h->GetInternalGenerator(); }), 8581) << "beyond the buffer";
    h->SetHeaderSize(256);
    h->SetTableID(1);
    h->SetIndexCount(1);
    h->SetIndexRoot(0, 9);
    h->ClearHeader();
    EXPECT_EQ(h->GetHeaderSize(), 0u);

    TStringList lines;
    h->SetHeaderSize(256);
    h->SetTableID(1);
    h->SetIndexCount(1);
    h->SetIndexRoot(0, 9);
    h->SetIndexDepth(0, 2);
    h->DebugDumpStatus(&lines);
    ASSERT_EQ(lines.Count(), 4);
    // 24576 is the header block the first test finds at 6 * PS.
    EXPECT_EQ(lines.Strings(0), "TableID=1 BaseAddr=24576 HdrSize=256 UserCount=1");
    EXPECT_EQ(lines.Strings(3), "   Idx=0 Root=9 Depth=2");
}

TEST_F(TableHeaderTest, DebugDumpListsOpenHeadersAndMapEntries) {
    User().AddTable(0);
    User().AddTable(0);
    User().OpenTable(2);
    TStringList lines;
    User().DebugDumpAllHeaders(&lines);
    ASSERT_EQ(lines.Count(), 8);
    EXPECT_EQ(lines.Strings(0), "Current Headers");
    EXPECT_EQ(lines.Strings(1), "Header Item index=0");
    EXPECT_EQ(lines.Strings(5), "All Headers");
    EXPECT_EQ(lines.Strings(6), "Header MapPos=0 TableID=1");
    EXPECT_EQ(lines.Strings(7), "Header MapPos=2 TableID=2");
}

// Another connection writes a record and the header; the next ReadHeader here sees the new
// change counter and drops this connection's cached record pages, so the record is read anew.
TEST_F(TableHeaderTest, ChangedHeaderDropsTheTablesCachedPages) {
    const int32_t id = User().AddTable(0);
    Connection other(Path);
    // Makes a record storage for the new table on a given connection, 100-byte blocks with its
    // first empty address known to be 0, so both connections address the same records.
    auto records = [&](Connection& c) {
        auto io = std::make_unique<TDiskIOInterface>();
        io->SetDiskMgr(c.Disk.get());
        io->SetBlockSize(100);
        io->SetUsage(9);
        io->SetTableID(uint16_t(id));
        io->SetAccessFlags(1);
        io->SetFirstEmpty(0);
        io->SetFirstEmptyValid(true);
        io->Open();
        return io;
    };
    auto mine = records(*Conn);
    auto theirs = records(other);
    std::vector<uint8_t> record(100, 1), read(100);
    const uint32_t address = mine->AllocateNewAddress(100, record.data());
    TTableHeader* header = User().OpenTable(uint32_t(id));
    // This read puts the record's page in this connection's cache.
    mine->ReadBlock(address, 100, read.data());  // cached here now

    std::fill(record.begin(), record.end(), 2);
    theirs->WriteBlock(address, 100, record.data());
    mine->ReadBlock(address, 100, read.data());
    EXPECT_EQ(read[0], 1) << "the cached page does not know";

    // The stored change counter has not moved, so the cached page is kept.
    header->ReadHeader();  // unchanged header: the cache stays
    mine->ReadBlock(address, 100, read.data());
    EXPECT_EQ(read[0], 1);

    TTableHeader* theirHeader = other.User.OpenTable(uint32_t(id));
    theirHeader->SetLogicalRecordNo(1);
    // The other connection's write raises the counter this header held when it was last read.
    theirHeader->WriteHeader();
    header->ReadHeader();
    EXPECT_EQ(header->GetLogicalRecordNo(), 1u);
    mine->ReadBlock(address, 100, read.data());
    EXPECT_EQ(read[0], 2) << "the table's pages were dropped";
}

TEST_F(TableHeaderTest, StoredDataThatCannotBeRightIsRefused) {
    User().AddTable(1);
    User().AddTable(1);
    const std::string map = ReadRange(Path, UserMap, CTableMapSize);
    const uint32_t first = U32(map, 4);
    struct Case {
        const char* Name;
        uint64_t Offset;  // file offset patched
        uint32_t Value;
        int32_t OpenCode;  // OpenTable(1)
        int32_t AddCode;   // AddTable
    } cases[] = {
        {"map id outside the map", UserMap + 8, 5000, 0, 8962},
        {"map address in the fixed areas", UserMap + 4, 1024, 8962, 0},
        {"map address between blocks", UserMap + 4, first + 100, 8962, 0},
        {"map address beyond the file", UserMap + 4, 0x7FFFFF00u, 8962, 0},
        {"header of another table", first + 0, 2, 8961, 0},
        {"header without id", first + 0, 0, 8961, 0},
        {"header size zero", first + 8, 0, 8961, 0},
        {"header size too large", first + 8, 300, 8961, 0},
        {"index count too large", first + 36, 35, 8961, 0},
    };
    // Each case patches four bytes, checks what is refused, and puts the bytes back, so each case
    // starts from the good file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string original = ReadRange(Path, c.Offset, 4);
        PatchU32(Path, c.Offset, c.Value);
        EXPECT_EQ(ErrorCode([&] { User().OpenTable(1); }), c.OpenCode);
        // An open that succeeds is closed again, so that no header stays open into the next case.
        if (c.OpenCode == 0) User().CloseTable(User().FindHdrItemByID(1));
        // Only a bad identifier in the map makes AddTable refuse; a bad address or header does not
        // stop it.
        if (c.AddCode != 0) {
            EXPECT_EQ(ErrorCode([&] { User().AddTable(0); }), c.AddCode);
        }
        // A map entry that is refused on open is refused by DeleteTable too, with the same code.
        if (c.OpenCode == 8962) {
            EXPECT_EQ(ErrorCode([&] { User().DeleteTable(1); }), 8962);
        }
        PatchFile(Path, c.Offset, original);
    }
    EXPECT_EQ(User().Count(), 0) << "no header stays open after a refused read";
    // The refused calls changed nothing in the map, and the restored table opens as made, with one
    // index.
    EXPECT_EQ(ReadRange(Path, UserMap, CTableMapSize), map);
    EXPECT_EQ(User().OpenTable(1)->GetIndexCount(), 1u);
}

// The in-memory header storage, as in-memory tables use it: the map is a block of the storage.
class SpyStorage : public TMemoryIOInterface {
public:
    // Records each table whose cached pages a header read asks to drop.
    void NotifyPageChange(uint32_t TableID) override { Notified.push_back(TableID); }
    std::vector<uint32_t> Notified;
};

TEST(MemoryTableHeaders, MapInTheStorageAndNotificationOnChange) {
    SpyStorage storage;
    storage.SetBlockSize(4096);
    const std::vector<uint8_t> zeros(CTableMapSize, 0);
    TTableHeaderMgr mgr;
    // Opening before a base address is set is refused.
    EXPECT_NE(ErrorText([&] { mgr.Open(&storage); }).find("Base address of table header mapper has not been set"),
              std::string::npos);
    // The map is allocated as a block of the same storage that holds the headers.
    mgr.SetBaseAddress(storage.AllocateNewAddress(CTableMapSize, zeros.data()));
    mgr.SetBaseTableID(1);
    mgr.Open(&storage);
    EXPECT_EQ(mgr.AddTable(1), 1);
    EXPECT_EQ(mgr.AddTable(1), 2);

    TTableHeader* h = mgr.OpenTable(2);
    EXPECT_EQ(storage.Notified, std::vector<uint32_t>{2}) << "the first read";
    h->ReadHeader();
    EXPECT_EQ(storage.Notified.size(), 1u) << "unchanged counter";

    // Another manager on the same storage writes the header.
    TTableHeaderMgr second;
    second.SetBaseAddress(mgr.BaseAddress());
    second.SetBaseTableID(1);
    second.Open(&storage);
    TTableHeader* other = second.OpenTable(2);
    other->WriteHeader();
    h->ReadHeader();
    EXPECT_EQ(storage.Notified.back(), 2u);
    // Three notices: the first open here, the other manager's own first read, and this reread
    // after the counter changed.
    EXPECT_EQ(storage.Notified.size(), 3u);

    mgr.DeleteTable(1);
    EXPECT_EQ(mgr.AddTable(0), 1);
    // Table 1 made again reuses the freed header block instead of allocating a new one.
    EXPECT_EQ(storage.Count(), 3u) << "the map and two headers";
}

// A header in memory is read again only when its block may have changed: by another header's
// write, a write of the block, or a by-reference read that may write through the pointer; its own
// write or a local change keeps the buffer's content known.
class CountingStorage : public TMemoryIOInterface {
public:
    // Counts each block read so the test can tell whether ReadHeader went to the storage.
    void ReadBlock(uint32_t Address, uint32_t Size, void* Buffer) override {
        ++Reads;
        TMemoryIOInterface::ReadBlock(Address, Size, Buffer);
    }
    int Reads = 0;
};

TEST(MemoryTableHeaders, ReadAgainOnlyWhenTheBlockMayHaveChanged) {
    struct TCase {
        const char* Name;
        std::function<void(CountingStorage&, TTableHeader&, TTableHeader&)> Change;
        bool ReadsAgain;
        uint32_t AutoInc;  // what the held header shows afterwards
    };
    const TCase cases[] = {
        {"nothing", [](CountingStorage&, TTableHeader&, TTableHeader&) {}, false, 7},
        {"its own write", [](CountingStorage&, TTableHeader& h, TTableHeader&) { h.WriteHeader(); }, false, 7},
        {"a write of another block",
         [](CountingStorage& s, TTableHeader&, TTableHeader&) {
             // A block elsewhere in the storage; writing it must not make the header read again.
             const uint32_t other = s.AllocateNewAddress(16, nullptr);
             const std::vector<uint8_t> bytes(16, 3);
             s.WriteBlock(other, 16, bytes.data());
         },
         false, 7},
        {"another header's write",
         [](CountingStorage&, TTableHeader&, TTableHeader& o) {
             // Read first so the other header writes from current content, then its write changes
             // the counter.
             o.ReadHeader();
             o.SetRecordAutoIncVal(9);
             o.WriteHeader();
         },
         true, 9},
        {"a write of the block",
         [](CountingStorage& s, TTableHeader& h, TTableHeader&) {
             // Writes h's own block with a new auto-increment value, through the storage rather
             // than the header.
             std::vector<uint8_t> bytes = h.Buffer();
             Store32(bytes.data() + CThRecordAutoIncVal, 11);
             s.WriteBlock(h.BaseAddress(), uint32_t(bytes.size()), bytes.data());
         },
         true, 11},
        {"a read by reference",
         [](CountingStorage& s, TTableHeader& h, TTableHeader&) {
             // The pointer reaches the stored block itself, so the write through it changes the
             // header without a WriteHeader.
             uint8_t* block = nullptr;
             s.ReadBlockByRef(h.BaseAddress(), uint32_t(h.Buffer().size()), block);
             Store32(block + CThRecordAutoIncVal, 13);
         },
         true, 13},
        {"a change held in the buffer",
         [](CountingStorage&, TTableHeader& h, TTableHeader&) { h.SetRecordAutoIncVal(15); }, true, 7},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        CountingStorage storage;
        storage.SetBlockSize(4096);
        const std::vector<uint8_t> zeros(CTableMapSize, 0);
        TTableHeaderMgr mgr, second;
        mgr.SetBaseAddress(storage.AllocateNewAddress(CTableMapSize, zeros.data()));
        mgr.SetBaseTableID(1);
        mgr.Open(&storage);
        ASSERT_EQ(mgr.AddTable(1), 1);
        TTableHeader* h = mgr.OpenTable(1);
        h->SetRecordAutoIncVal(7);
        h->WriteHeader();
        second.SetBaseAddress(mgr.BaseAddress());
        second.SetBaseTableID(1);
        second.Open(&storage);
        TTableHeader* other = second.OpenTable(1);
        // Brings h up to date after the other manager opened, so only the case's change decides
        // the next read.
        h->ReadHeader();
        c.Change(storage, *h, *other);
        // Counts only the reads made by the next ReadHeader.
        const int before = storage.Reads;
        h->ReadHeader();
        EXPECT_EQ(storage.Reads > before, c.ReadsAgain);
        EXPECT_EQ(h->GetRecordAutoIncVal(), c.AutoInc);
        // Every case ends clean; in the last case the reread drops the unwritten 15 and shows the
        // stored 7.
        EXPECT_FALSE(h->Dirty());
        const int after = storage.Reads;
        // A second reread with nothing changed reads nothing.
        h->ReadHeader();
        EXPECT_EQ(storage.Reads, after) << "read once, then known";
    }
}

}  // namespace
}  // namespace ostra
