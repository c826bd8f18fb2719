// Paradox tables written with pxlib, read back through the header check and pxlib into a memory
// table and copied into a database (BCD as currency; memo, formatted memo, blob and graphic
// values of every size from the records and the blob file; AutoInc numbers kept); damaged headers,
// block chains and blob files refused with their reason; random byte changes either read or
// refuse.
#include <gtest/gtest.h>
extern "C" {
#include <paradox.h>  // pxlib declares no C linkage of its own
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "editor/core/TableImportRules.h"
#include "editor/core/osParadoxTable.h"
#include "editor/core/tests/support/ParadoxFixture.h"
#include "engine/components/orqDataBase.h"
#include "engine/components/orqTable.h"
#include "host/DateTime.h"
#include "host/Exceptions.h"
#include "host/FormatSettings.h"
#include "host/StringList.h"
#include "host/db/Field.h"
#include "host/db/FieldDefs.h"
#include "testsupport/TestFiles.h"

using namespace ostra;
using test::TempDir;

namespace {

void* Alloc(pxdoc_t*, size_t Size, const char*) { return std::calloc(1, Size ? Size : 1); }
void* Realloc(pxdoc_t*, void* Mem, size_t Size, const char*) { return std::realloc(Mem, Size); }
void Free(pxdoc_t*, void* Mem) { std::free(Mem); }
void Quiet(pxdoc_t*, int, const char*, void*) {}

char* Dup(const char* S) {
    char* copy = static_cast<char*>(std::malloc(std::strlen(S) + 1));
    std::strcpy(copy, S);
    return copy;
}

// Writes the table "CUSTOMER.DB" with pxlib: ten fields of the kinds kept in the record, and Rows
// rows (every third holding nulls).
std::string WriteParadoxTable(const std::string& Path, int Rows) {
    pxdoc_t* doc = PX_new3(Quiet, Alloc, Realloc, Free, nullptr);
    const int n = 10;
    auto* f = static_cast<pxfield_t*>(std::calloc(n, sizeof(pxfield_t)));
    const struct { const char* Name; char Type; int Len; int Dc; } columns[n] = {
        {"NAME", pxfAlpha, 20, 0},   {"QTY", pxfShort, 2, 0},     {"COUNT", pxfLong, 4, 0},
        {"RATE", pxfNumber, 8, 0},   {"PRICE", pxfCurrency, 8, 0}, {"DUE", pxfDate, 4, 0},
        {"AT", pxfTime, 4, 0},       {"STAMP", pxfTimestamp, 8, 0}, {"OK", pxfLogical, 1, 0},
        {"TOTAL", pxfBCD, 17, 2}};
    for (int i = 0; i < n; ++i) f[i] = {Dup(columns[i].Name), columns[i].Type, columns[i].Len, columns[i].Dc};
    if (PX_create_file(doc, f, n, Path.c_str(), pxfFileTypNonIndexDB) < 0) throw std::runtime_error("pxlib create");
    PX_set_parameter(doc, "tablename", "customer");
    for (int r = 1; r <= Rows; ++r) {
        pxval_t* v[n];
        for (int i = 0; i < n; ++i) {
            v[i] = static_cast<pxval_t*>(std::calloc(1, sizeof(pxval_t)));
            v[i]->type = columns[i].Type;
            v[i]->isnull = r % 3 == 0 && i > 0;
        }
        std::string name = "Customer " + std::to_string(r), total = std::to_string(r) + ".25";
        v[0]->value.str.val = name.data();
        v[0]->value.str.len = static_cast<int>(name.size());
        v[1]->value.lval = -r;
        v[2]->value.lval = r * 1000;
        v[3]->value.dval = r / 4.0;
        v[4]->value.dval = r * 1.5;
        v[5]->value.lval = 730120 + r;          // days from 1 January of year 1
        v[6]->value.lval = (r % 24) * 3600000;  // milliseconds from midnight
        v[7]->value.dval = (730120.0 + r) * 86400000.0 + 43200000.0;
        v[8]->value.lval = r % 2;
        v[9]->value.str.val = total.data();
        v[9]->value.str.len = static_cast<int>(total.size());
        PX_insert_record(doc, v);
        for (pxval_t* p : v) std::free(p);
    }
    PX_close(doc);
    PX_delete(doc);
    std::ifstream in(Path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class ParadoxTable : public ::testing::Test {
protected:
    // Copies the Paradox table Path into the target database as the dialog does.
    void Copy(const std::string& Path) {
        TOrqTable source(nullptr);
        TTableCopier copier(DataBase);
        std::vector<bool> checked{true};
        copier.CopyTables(
            {Path}, checked, skParadox,
            [&](const std::string& File) -> TDataSet& {
                TParadoxTable table(File);
                table.FillMemoryTable(DataBase, source, "PX$SOURCE");
                return source;
            },
            nullptr);
        EXPECT_FALSE(checked[0]);
    }
    void SetUp() override {
        DataBase.SetDataBaseName(Dir.File("target.orq"));
        DataBase.CreateDatabase();
        DataBase.SetConnected(true);
    }
    std::string Write(const std::string& Name, const std::string& Bytes) {
        std::ofstream(Dir.File(Name), std::ios::binary) << Bytes;
        return Dir.File(Name);
    }
    TFormatSettingsScope Locale{TFormatSettings{}};
    TempDir Dir;
    TOrqDataBase DataBase{nullptr};
};

}  // namespace

TEST_F(ParadoxTable, ATableWrittenWithPxlibIsCopiedWithItsTypesAndValues) {
    WriteParadoxTable(Dir.File("CUSTOMER.DB"), 50);
    TParadoxTable px(Dir.File("CUSTOMER.DB"));
    EXPECT_EQ(px.RecordCount(), 50);
    ASSERT_EQ(px.Fields().size(), 10u);
    EXPECT_EQ(ParadoxFieldType(pxfBCD), ftBCD);
    EXPECT_EQ(ParadoxFieldType(pxfMemoBLOb), ftMemo);

    Copy(Dir.File("CUSTOMER.DB"));
    TOrqTable t(nullptr);
    t.SetDataBase(&DataBase);
    t.SetTableName("CUSTOMER");
    t.Open();
    const TFieldType types[] = {ftString, ftSmallint, ftInteger, ftFloat, ftCurrency,
                                ftDate,   ftTime,     ftDateTime, ftBoolean, ftCurrency};
    ASSERT_EQ(t.FieldCount(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t.Fields()[i]->DataType(), types[i]) << i;
    EXPECT_EQ(t.FieldDefs()[0]->Size(), 20);
    ASSERT_EQ(t.RecordCount(), 50);
    t.First();
    for (int r = 1; r <= 50; ++r, t.Next()) {
        SCOPED_TRACE(r);
        EXPECT_EQ(t.FieldByName("NAME")->AsString(), "Customer " + std::to_string(r));
        if (r % 3 == 0) {
            for (int i = 1; i < 10; ++i) EXPECT_TRUE(t.Fields()[i]->IsNull()) << i;
            continue;
        }
        EXPECT_EQ(t.FieldByName("QTY")->AsInteger(), -r);
        EXPECT_EQ(t.FieldByName("COUNT")->AsInteger(), r * 1000);
        EXPECT_DOUBLE_EQ(t.FieldByName("RATE")->AsFloat(), r / 4.0);
        EXPECT_DOUBLE_EQ(t.FieldByName("PRICE")->AsFloat(), r * 1.5);
        EXPECT_DOUBLE_EQ(t.FieldByName("DUE")->AsDateTime(), 730120.0 + r - 693594.0);
        EXPECT_NEAR(t.FieldByName("AT")->AsDateTime(), (r % 24) / 24.0, 1e-9);
        EXPECT_NEAR(t.FieldByName("STAMP")->AsDateTime(), 730120.0 + r - 693594.0 + 0.5, 1e-6);
        EXPECT_EQ(t.FieldByName("OK")->AsBoolean(), r % 2 == 1);
        EXPECT_DOUBLE_EQ(t.FieldByName("TOTAL")->AsFloat(), r + 0.25);
    }
}

TEST_F(ParadoxTable, DamagedHeadersAndChainsAreRefusedWithTheirReason) {
    const std::string good = WriteParadoxTable(Dir.File("good.db"), 40);
    ASSERT_NO_THROW(CheckParadoxHeader(good, "good.db"));
    const size_t headerSize = static_cast<unsigned char>(good[2]) | (static_cast<unsigned char>(good[3]) << 8);
    auto with = [&](size_t At, std::initializer_list<unsigned char> Bytes) {
        std::string b = good;
        for (unsigned char c : Bytes) b[At++] = static_cast<char>(c);
        return b;
    };
    const struct { const char* Reason; std::string Bytes; } cases[] = {
        {"the file is shorter than a table header", good.substr(0, 40)},
        {"the record size is 0", with(0, {0, 0})},
        {"the block size is not valid", with(5, {0})},
        {"the header size does not fit the file", with(2, {0xFF, 0xFF})},
        {"the blocks run past the end of the file", good.substr(0, good.size() - 100)},
        {"the record count does not fit the blocks", with(6, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"the record count does not match the data blocks", with(6, {1, 0, 0, 0})},
        {"the chain of data blocks is broken", with(headerSize, {1, 0})},  // block 1 leads to itself
        {"the fields do not make up the record size", with(0, {0x10, 0})},
        {"the file is no table", with(4, {1})},
        // A number of 9 bytes would overrun pxlib's 8-byte copy of it.
        {"field 4 has an unknown type or a size its type cannot have", with(0x78 + 2 * 3, {pxfNumber, 9})},
    };
    for (const auto& c : cases) {
        try {
            CheckParadoxHeader(c.Bytes, "bad.db");
            ADD_FAILURE() << c.Reason;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), std::string("bad.db is not a readable Paradox table: ") + c.Reason);
        }
    }
    // Through the reader too, from a file.
    EXPECT_THROW(TParadoxTable(Write("short.db", good.substr(0, 40))), Exception);
}

// Small random changes of a written table: each file is either read whole or refused with an
// Exception, never a crash or a run without end (the test's time bounds the latter).
TEST_F(ParadoxTable, RandomByteChangesReadOrRefuse) {
    const std::string good = WriteParadoxTable(Dir.File("m.db"), 30);
    std::mt19937 random(48);
    TOrqTable memory(nullptr);
    int read = 0;
    for (int i = 0; i < 300; ++i) {
        std::string b = good;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < changes; ++k) {
            const size_t at = random() % (random() % 2 ? 0x100 : b.size());
            b[at] = static_cast<char>(random());
        }
        const std::string path = Write("m" + std::to_string(i) + ".db", b);
        try {
            TParadoxTable px(path);
            px.FillMemoryTable(DataBase, memory, "PX$M" + std::to_string(i));
            ++read;
            memory.Close();
            DataBase.DeleteTable("PX$M" + std::to_string(i), true);
        } catch (const Exception&) {
            memory.Close();
        }
    }
    EXPECT_GT(read, 0);
}

namespace {

// Size bytes of text (Seed varies it) and of binary data holding every byte value.
std::string Text(size_t Size, int Seed) {
    std::string t;
    while (t.size() < Size)
        t += "line " + std::to_string(Seed) + " of a note, " + std::to_string(t.size()) + "\r\n";
    return t.substr(0, Size);
}
std::string Binary(size_t Size, int Seed) {
    std::string b(Size, '\0');
    for (size_t i = 0; i < Size; ++i) b[i] = static_cast<char>((i * 7 + static_cast<size_t>(Seed)) & 0xFF);
    return b;
}

}  // namespace

// Memo, formatted memo, blob and graphic values of every size: none, inside the record (shorter
// than, as long as the leader), in blocks of small values and in blocks of their own (one and
// several blocks long); AutoInc numbers with gaps are kept and the copy numbers on after them.
TEST_F(ParadoxTable, BlobValuesOfEverySizeAndAutoIncNumbersAreCopied) {
    const size_t sizes[] = {0, 3, 5, 8, 20, 21, 100, 999, 1001, 3000, 5000, 20000};
    std::vector<test::TParadoxBlobRow> rows;
    int id = 0;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        id += static_cast<int>(i % 3) + 1;  // 1, 3, 6, 7, ...: numbers with gaps
        const int seed = static_cast<int>(i);
        rows.push_back({id, Text(sizes[i], seed), "{\\rtf1 " + Text(sizes[i], seed + 50) + "}",
                        Binary(sizes[i], seed), Binary(sizes[i], seed + 100), "row " + std::to_string(i)});
        if (sizes[i] == 0) rows.back().Fmt.clear();
    }
    test::WriteParadoxBlobTable(Dir.File("NOTES.DB"), Dir.File("NOTES.MB"), rows);
    Copy(Dir.File("NOTES.DB"));

    TOrqTable t(nullptr);
    t.SetDataBase(&DataBase);
    t.SetTableName("NOTES");
    t.Open();
    const TFieldType types[] = {ftAutoInc, ftMemo, ftFmtMemo, ftBlob, ftGraphic, ftString};
    ASSERT_EQ(t.FieldCount(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(t.Fields()[i]->DataType(), types[i]) << i;
    ASSERT_EQ(t.RecordCount(), static_cast<int>(rows.size()));
    t.First();
    for (const test::TParadoxBlobRow& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(t.FieldByName("ID")->AsInteger(), row.Id);
        const struct {
            const char* Field;
            const std::string& Value;
        } values[] = {{"NOTE", row.Note}, {"FMT", row.Fmt}, {"DATA", row.Data}, {"PIC", row.Picture}};
        for (const auto& v : values) {
            EXPECT_EQ(t.FieldByName(v.Field)->IsNull(), v.Value.empty()) << v.Field;
            EXPECT_TRUE(t.FieldByName(v.Field)->AsString() == v.Value)
                << v.Field << " of " << v.Value.size() << " bytes";
        }
        t.Next();
    }
    // The counter goes on after the highest number copied.
    t.Append();
    t.FieldByName("NAME")->SetAsString("new");
    t.Post();
    t.Last();
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), rows.back().Id + 1);
}

// A field type the engine cannot hold (OLE) stops the copy with the engine's message.
TEST_F(ParadoxTable, AnOleFieldStopsTheCopyAsAnInvalidFieldType) {
    pxdoc_t* doc = PX_new3(Quiet, Alloc, Realloc, Free, nullptr);
    auto* f = static_cast<pxfield_t*>(std::calloc(2, sizeof(pxfield_t)));
    f[0] = {Dup("NAME"), pxfAlpha, 10, 0};
    f[1] = {Dup("DOC"), pxfOLE, 10, 0};
    ASSERT_GE(PX_create_file(doc, f, 2, Dir.File("OLE.DB").c_str(), pxfFileTypNonIndexDB), 0);
    PX_close(doc);
    PX_delete(doc);
    try {
        Copy(Dir.File("OLE.DB"));
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid field type"), std::string::npos) << e.what();
    }
    TStringList names;
    DataBase.GetTableNames(&names, false);
    EXPECT_EQ(names.IndexOf("OLE"), -1);
}

namespace {

// A table whose blob file holds a value of 100 bytes in a block of small values (record 1) and
// one of 3,000 in a block of its own (record 2); where they lie.
struct TBlobFixture {
    std::string Db, Mb;
    size_t SmallBlock = 0, OwnBlock = 0;  // offsets in Mb
    size_t Reference[2] = {0, 0};         // the DATA field's reference of each record, in Db
};

TBlobFixture MakeBlobFixture(const TempDir& Dir) {
    TBlobFixture x;
    test::WriteParadoxBlobTable(
        Dir.File("B.DB"), Dir.File("B.MB"),
        {{1, "", "", Binary(100, 1), "", "a"}, {2, "", "", Binary(3000, 2), "", "b"}});
    x.Db = test::ReadBytes(Dir.File("B.DB"));
    x.Mb = test::ReadBytes(Dir.File("B.MB"));
    for (size_t at = 4096; at < x.Mb.size(); at += 4096) {
        if (x.Mb[at] == 3 && !x.SmallBlock) x.SmallBlock = at;
        if (x.Mb[at] == 2 && !x.OwnBlock) x.OwnBlock = at;
    }
    const size_t recordSize = 87, headerSize = static_cast<unsigned char>(x.Db[2]) |
                                               (static_cast<unsigned char>(x.Db[3]) << 8);
    for (size_t r = 0; r < 2; ++r) x.Reference[r] = headerSize + 6 + r * recordSize + 4 + 30 + 15 + 8;
    return x;
}

}  // namespace

TEST_F(ParadoxTable, DamagedBlobFilesAreRefusedWithTheirReason) {
    const TBlobFixture good = MakeBlobFixture(Dir);
    ASSERT_NE(good.SmallBlock, 0u);
    ASSERT_NE(good.OwnBlock, 0u);
    auto with = [](std::string B, size_t At, std::initializer_list<unsigned char> Bytes) {
        for (unsigned char c : Bytes) B[At++] = static_cast<char>(c);
        return B;
    };
    const struct {
        const char* Reason;
        std::string Db, Mb;
        bool NoMb;
    } cases[] = {
        {"the file is missing, and a value lies in it", good.Db, good.Mb, true},
        {"a value runs past the end of the file", good.Db, good.Mb.substr(0, good.OwnBlock + 100), false},
        {"a value's block is not a block of its own, as its record says", good.Db,
         with(good.Mb, good.OwnBlock, {3}), false},
        {"a value's block gives another length than its record", good.Db,
         with(good.Mb, good.OwnBlock + 3, {0xB9}), false},
        {"a value runs past its blocks", good.Db, with(good.Mb, good.OwnBlock + 1, {0, 0}), false},
        {"a value's block is not a block of small values, as its record says", good.Db,
         with(good.Mb, good.SmallBlock, {2}), false},
        {"a value's slot gives another length than its record", good.Db,
         with(good.Mb, good.SmallBlock + 12 + 4, {5}), false},
        {"a value lies outside its block", good.Db, with(good.Mb, good.SmallBlock + 12, {1}), false},
        {"a value lies outside its block", good.Db, with(good.Mb, good.SmallBlock + 12, {0xFF}), false},
        {"a value points into the file's header", with(good.Db, good.Reference[0], {0, 0, 0, 0}), good.Mb,
         false},
        {"a value's slot lies outside its block's slots", with(good.Db, good.Reference[0], {64}), good.Mb,
         false},
        {"a value is longer than the file", with(good.Db, good.Reference[1] + 4, {0xFF, 0xFF, 0xFF, 0x7F}),
         good.Mb, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reason);
        test::WriteBytes(Dir.File("B.DB"), c.Db);
        std::remove(Dir.File("B.MB").c_str());
        if (!c.NoMb) test::WriteBytes(Dir.File("B.MB"), c.Mb);
        TOrqTable memory(nullptr);
        try {
            TParadoxTable px(Dir.File("B.DB"));
            px.FillMemoryTable(DataBase, memory, "PX$B");
            ADD_FAILURE() << "read";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("B.MB is not a readable Paradox blob file: ") + c.Reason);
        }
        memory.Close();
        TStringList names;
        DataBase.GetTableNames(&names, true);
        if (names.IndexOf("PX$B") >= 0) DataBase.DeleteTable("PX$B", true);
    }
}

// Random byte changes of a blob file and of the records' references: read whole or refused with
// an Exception, never a crash, an overrun or a read without end.
TEST_F(ParadoxTable, RandomBlobFileChangesReadOrRefuse) {
    const TBlobFixture good = MakeBlobFixture(Dir);
    std::mt19937 random(59);
    TOrqTable memory(nullptr);
    int read = 0;
    for (int i = 0; i < 200; ++i) {
        std::string db = good.Db, mb = good.Mb;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < changes; ++k) {
            if (random() % 3 == 0) {
                db[good.Reference[random() % 2] + random() % 10] = static_cast<char>(random());
            } else {
                const size_t block = random() % 2 ? good.SmallBlock : good.OwnBlock;
                mb[block + random() % (random() % 2 ? 400 : 4096)] = static_cast<char>(random());
            }
        }
        test::WriteBytes(Dir.File("R.DB"), db);
        test::WriteBytes(Dir.File("R.MB"), mb);
        const std::string name = "PX$R" + std::to_string(i);
        try {
            TParadoxTable px(Dir.File("R.DB"));
            px.FillMemoryTable(DataBase, memory, name);
            ++read;
        } catch (const Exception&) {
        }
        memory.Close();
        TStringList names;
        DataBase.GetTableNames(&names, true);
        if (names.IndexOf(name) >= 0) DataBase.DeleteTable(name, true);
    }
    EXPECT_GT(read, 0);
}
