// Searching and filtering through the dataset face: the index Locate chooses (whole field names,
// exact indexes, case-insensitive locates), Locate and Lookup results, a failing filter text
// keeping the previous one, FindFirst through the filter of an unfiltered table, the filter event
// together with the text, and blob streams in every mode.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "engine/components/orqBlobStream.h"
#include "engine/storage/orqErrors.h"
#include "engine/components/orqFilterMgr.h"
#include "host/db/BlobFields.h"
#include "platform/Memory.h"
#include "support/orqTableTest.h"

namespace ostra::componentstest {
namespace {

// A table component whose index choice the tests can ask for.
class TProbeTable : public TOrqTable {
public:
    using TOrqTable::TOrqTable;
    std::string Choose(const std::vector<std::string>& Fields, bool CaseInsensitive) {
        std::string name;
        return MapFieldsToIndex(Fields, CaseInsensitive, name) ? name : "-";
    }
};

class BaseTableSearchTest : public TTableTest {
protected:
    std::unique_ptr<TOrqTable> Filled(int Count) {
        auto table = Table("People", "PK");
        table->Open();
        for (int id = 1; id <= Count; ++id) AddRow(*table, id, "n" + std::to_string(id), id % 7);
        return table;
    }
    // Records 1 to 4 ("x" 30, "x" 5, "y" 5, "z" 30): under a filter AGE < 10, or a range of IDs
    // 2 to 3, only 2 and 3 show, and in ixName's order the hidden record 1 comes before record 2
    // with the same name.
    static void AddHiddenFirst(TOrqTable& T) {
        AddRow(T, 1, "x", 30);
        AddRow(T, 2, "x", 5);
        AddRow(T, 3, "y", 5);
        AddRow(T, 4, "z", 30);
    }
    static std::string Note(TOrqTable& T) { return T.FieldByName("NOTE")->AsString(); }
    static void WriteNote(TOrqTable& T, TBlobStreamMode Mode, const std::string& Text, bool Seek = false) {
        auto stream = T.CreateBlobStream(T.FieldByName("NOTE"), Mode);
        if (Seek) stream->Seek(0, soFromEnd);
        if (!Text.empty()) stream->Write(Text.data(), int64_t(Text.size()));
    }
    static std::string ReadAll(TStream& S) {
        std::string text(size_t(S.Size()), '\0');
        S.Read(text.data(), S.Size());
        return text;
    }
};

TEST_P(BaseTableSearchTest, LocateChoosesTheBestIndexByWholeFieldNames) {
    Create("Cities", {{"ID", ftInteger}, {"NAME", ftString, 12}, {"SURNAME", ftString, 12}, {"CODE", ftInteger}},
           {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}},
            {"ixNameCode", "NAME;CODE", {}},
            {"ixName", "NAME", {}},
            {"ixNameSur", "NAME;SURNAME", {}, "", "SURNAME"},
            {"ixCaseName", "SURNAME", TIndexOptions{ixCaseInsensitive}}});
    TProbeTable table(nullptr);
    table.SetDataBase(DataBase.get());
    table.SetTableName("Cities");
    table.SetMemory(Memory());
    table.Open();
    EXPECT_EQ(table.Choose({"NAME"}, false), "ixName");  // exact beats the longer index before it
    EXPECT_EQ(table.Choose({"NAME", "CODE"}, false), "ixNameCode");
    EXPECT_EQ(table.Choose({"CODE"}, false), "-");
    // Case-insensitive: "NAME" is not "SURNAME" in the case-insensitive fields of ixNameSur.
    EXPECT_EQ(table.Choose({"NAME"}, true), "-");
    EXPECT_EQ(table.Choose({"SURNAME"}, true), "ixCaseName");
}

TEST_P(BaseTableSearchTest, LocateMovesAndLookupDoesNot) {
    auto table = Filled(20);
    EXPECT_TRUE(table->Locate("NAME", Variant("n12"), {}));
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 12);
    EXPECT_TRUE(table->Locate("NAME;AGE", VarArrayOf({Variant("n9"), Variant(2)}), {}));
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 9);
    EXPECT_TRUE(table->Locate("NAME", Variant("N5"), TLocateOptions{loCaseInsensitive}));
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 5);
    EXPECT_FALSE(table->Locate("NAME", Variant("zz"), {}));
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 5);
    EXPECT_EQ(table->Lookup("ID", Variant(17), "NAME").AsString(), "n17");
    EXPECT_TRUE(VarIsNull(table->Lookup("ID", Variant(99), "NAME")));
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 5);
}

// Locate and Lookup search through the index that suits the key fields, which may hold records
// the cursor does not show: a record hidden by the filter or outside the range of the current
// index that matches first must not hide a later one the cursor shows, nor lend its values.
TEST_P(BaseTableSearchTest, LocateAndLookupFindOnlyRecordsTheCursorShows) {
    struct TCase {
        const char* Name;
        std::function<void(TOrqTable&)> Restrict;
    };
    const std::vector<TCase> cases = {
        {"filter text", [](TOrqTable& T) { T.SetFilterText("AGE < 10"); T.SetFiltered(true); }},
        {"filter event",
         [](TOrqTable& T) {
             T.SetOnFilterRecord([](TDataSet* D, bool& Accept) { Accept = D->FieldByName("AGE")->AsInteger() < 10; });
             T.SetFiltered(true);
         }},
        {"range of the current index", [](TOrqTable& T) { T.SetRange({Variant(2)}, {Variant(3)}); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto table = Table("People", "PK");
        table->Open();
        if (table->IsEmpty()) AddHiddenFirst(*table);
        c.Restrict(*table);
        ASSERT_EQ(table->RecordCount(), 2);
        EXPECT_TRUE(table->Locate("NAME", Variant("x"), {}));
        EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 2);
        EXPECT_TRUE(table->Locate("NAME", Variant("X"), TLocateOptions{loCaseInsensitive}));
        EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 2);
        EXPECT_FALSE(table->Locate("ID", Variant(1), {}));
        EXPECT_FALSE(table->Locate("AGE", Variant(30), {}));
        EXPECT_EQ(table->Lookup("NAME", Variant("x"), "ID").AsString(), "2");
        EXPECT_TRUE(VarIsNull(table->Lookup("AGE", Variant(30), "ID")));
    }
}

// FindKey and GotoKey under a filter: the index's first record with the key may be one the
// filter hides while a later record with the same key passes; that one is found.
TEST_P(BaseTableSearchTest, FindKeyUnderAFilterFindsAPassingRecordWithTheKey) {
    for (const bool event : {false, true}) {
        SCOPED_TRACE(event ? "filter event" : "filter text");
        auto table = Table("People", "ixName");
        table->Open();
        if (table->IsEmpty()) AddHiddenFirst(*table);
        if (event)
            table->SetOnFilterRecord([](TDataSet* D, bool& Accept) { Accept = D->FieldByName("AGE")->AsInteger() < 10; });
        else
            table->SetFilterText("AGE < 10");
        table->SetFiltered(true);
        table->Last();
        EXPECT_TRUE(table->FindKey({Variant("x")}));
        EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 2);
        table->Last();
        table->SetKey();
        table->FieldByName("NAME")->SetAsString("x");
        EXPECT_TRUE(table->GotoKey());
        EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 2);
        EXPECT_FALSE(table->FindKey({Variant("z")}));  // only a hidden record holds it
        EXPECT_FALSE(table->FindKey({Variant("w")}));
        EXPECT_EQ(table->RecordCount(), 2);
    }
}

// Locate compares strings as its options say, whatever the index it searches through: without
// loCaseInsensitive only the same case matches, though a case-insensitive index holds the case
// variants of a value in no order of case; with loPartialKey a value matches when it begins with
// the searched text, so a shorter value (or an empty one) does not. The index on the text:
// case-insensitive ascending and descending, and case-sensitive, whose order puts the case
// variants of a value together too (case decides only between equal texts).
TEST_P(BaseTableSearchTest, LocateMatchesStringsExactlyAsItsOptionsSay) {
    const std::vector<std::pair<std::string, TIndexOptions>> indexes = {
        {"Words", TIndexOptions{ixCaseInsensitive}},
        {"WordsDown", TIndexOptions{ixCaseInsensitive, ixDescending}},
        {"WordsCased", TIndexOptions{}},
    };
    for (const auto& [name, options] : indexes) {
        SCOPED_TRACE(name);
        Create(name, {{"ID", ftInteger}, {"W", ftString, 10}, {"N", ftInteger}},
               {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}, {"ixW", "W", options}});
        auto table = Table(name);
        table->Open();
        int id = 0;
        for (const char* w : {"abc", "ABC", "Abc", "aBc", "", "a", "ab", "abD", "Xy", "xyz"}) {
            table->Append();
            table->FieldByName("ID")->SetAsInteger(++id);
            table->FieldByName("W")->SetAsString(w);
            table->FieldByName("N")->SetAsInteger(id % 2);
            table->Post();
        }
        struct TCase {
            const char* Fields;
            Variant Key;
            TLocateOptions Options;
            const char* Found;  // the W of the record found; null: none
        };
        const std::vector<TCase> cases = {
            {"W", Variant("abc"), {}, "abc"},
            {"W", Variant("ABC"), {}, "ABC"},
            {"W", Variant("Abc"), {}, "Abc"},
            {"W", Variant("aBc"), {}, "aBc"},
            {"W", Variant("ABc"), {}, nullptr},
            {"W;N", VarArrayOf({Variant("aBc"), Variant(0)}), {}, "aBc"},
            {"N;W", VarArrayOf({Variant(1), Variant("Abc")}), {}, "Abc"},
            {"W", Variant("aB"), TLocateOptions{loPartialKey}, "aBc"},
            {"W", Variant("abd"), TLocateOptions{loPartialKey}, nullptr},
            {"W", Variant("xy"), TLocateOptions{loPartialKey}, "xyz"},  // "Xy" lies before it
            {"W", Variant("abd"), TLocateOptions{loPartialKey, loCaseInsensitive}, "abD"},
            {"N;W", VarArrayOf({Variant(1), Variant("abd")}), TLocateOptions{loPartialKey, loCaseInsensitive}, nullptr},
            {"N;W", VarArrayOf({Variant(0), Variant("abd")}), TLocateOptions{loPartialKey, loCaseInsensitive}, "abD"},
            {"ID;W", VarArrayOf({Variant(7), Variant("abc")}), TLocateOptions{loPartialKey}, nullptr},
            {"ID;W", VarArrayOf({Variant(5), Variant("x")}), TLocateOptions{loPartialKey}, nullptr},
        };
        for (const TCase& c : cases) {
            std::string key = VarIsArray(c.Key) ? VarToStr(c.Key[0]) + ";" + VarToStr(c.Key[1]) : VarToStr(c.Key);
            SCOPED_TRACE(std::string(c.Fields) + " = " + key);
            table->First();
            const bool found = table->Locate(c.Fields, c.Key, c.Options);
            EXPECT_EQ(found, c.Found != nullptr);
            if (found && c.Found) EXPECT_EQ(table->FieldByName("W")->AsString(), c.Found);
        }
    }
}

TEST_P(BaseTableSearchTest, FilterTextEventAndFindFirst) {
    auto table = Filled(20);
    table->SetFilterText("AGE > 3");
    table->SetFiltered(true);
    EXPECT_EQ(Column(*table, "ID"), (std::vector<std::string>{"4", "5", "6", "11", "12", "13", "18", "19", "20"}));
    // A text that does not parse: the error, and the previous filter stays.
    EXPECT_EQ(ErrorCode([&] { table->SetFilterText("AGE >"); }), 10051);
    EXPECT_EQ(table->Filter(), "AGE > 3");
    EXPECT_EQ(Column(*table, "ID").size(), 9u);
    // The event on top of the text.
    table->SetOnFilterRecord([](TDataSet* D, bool& Accept) { Accept = D->FieldByName("ID")->AsInteger() % 2 == 0; });
    EXPECT_EQ(Column(*table, "ID"), (std::vector<std::string>{"4", "6", "12", "18", "20"}));
    table->SetOnFilterRecord(nullptr);
    table->SetFiltered(false);
    EXPECT_EQ(Column(*table, "ID").size(), 20u);
    // FindFirst and its kin search through the filter and leave the table unfiltered.
    table->SetFilterText("AGE = 6");
    EXPECT_TRUE(table->FindFirst());
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 6);
    EXPECT_TRUE(table->FindNext());
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 13);
    EXPECT_TRUE(table->FindLast());
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 20);
    EXPECT_TRUE(table->FindPrior());
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 13);
    EXPECT_FALSE(table->Filtered());
    EXPECT_EQ(Column(*table, "ID").size(), 20u);
}

// A filter that ends (Filtered false, the table open) gives back what its evaluation held: the
// records it kept for the walks through its result. Applied again and again it reads the same
// rows, and the pages the thread keeps for reuse do not grow with the passes.
TEST_P(BaseTableSearchTest, AFinishedFilterGivesBackWhatItHeld) {
    auto table = Filled(2000);
    TFilterMgr& filters = *table->OwnFilterMgr();
    std::vector<std::string> first;
    size_t kept = 0;
    for (int pass = 0; pass < 4; ++pass) {
        table->SetFilterText("AGE + 1 > 5 and ID > 100");
        table->SetFiltered(true);
        const std::vector<std::string> ids = Column(*table, "ID");
        ASSERT_EQ(ids.size(), 543u);
        if (pass == 0) first = ids;
        EXPECT_EQ(ids, first);
        if (!Memory()) EXPECT_FALSE(filters.Evaluator()->Provider().KeptAddresses().empty());
        table->SetFiltered(false);
        EXPECT_TRUE(filters.Evaluator()->Provider().KeptAddresses().empty());
        if (pass == 0) kept = platform::TMemoryChunk::KeptPageBytes();
        EXPECT_EQ(platform::TMemoryChunk::KeptPageBytes(), kept) << "pass " << pass;
        EXPECT_EQ(Column(*table, "ID").size(), 2000u);
    }
}

TEST_P(BaseTableSearchTest, BlobStreamsReadWriteAndReadWrite) {
    auto table = Filled(3);
    table->SetUseBlobCache(true);
    table->First();
    // Writing outside edit mode is refused.
    EXPECT_THROW(WriteNote(*table, bmWrite, "x"), EDatabaseError);
    table->Edit();
    WriteNote(*table, bmWrite, "first text");
    table->Post();
    EXPECT_EQ(Note(*table), "first text");
    // Read twice: the second read comes from the blob cache.
    {
        TBlobStream once(table->FieldByName("NOTE"), bmRead);
        EXPECT_EQ(ReadAll(once), "first text");
        TBlobStream twice(table->FieldByName("NOTE"), bmRead);
        EXPECT_TRUE(twice.Cached());
        EXPECT_EQ(ReadAll(twice), "first text");
    }
    // A read-write stream that is written to stores its content.
    table->Edit();
    WriteNote(*table, bmReadWrite, " and more", true);
    table->Post();
    EXPECT_EQ(Note(*table), "first text and more");
    // A write stream freed without a write stores an empty blob.
    table->Edit();
    WriteNote(*table, bmWrite, "");
    table->Post();
    EXPECT_EQ(Note(*table), "");
    // A read-only field refuses a write stream.
    table->FieldByName("NOTE")->SetReadOnly(true);
    table->Edit();
    EXPECT_THROW(WriteNote(*table, bmWrite, "y"), EDatabaseError);
    table->Cancel();
}

INSTANTIATE_CURSOR_TESTS(BaseTableSearchTest);

}  // namespace
}  // namespace ostra::componentstest
