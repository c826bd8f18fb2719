// Index definitions: derivation from requested indexes (key fields, hidden field, key sizes,
// limits and errors), copies, the key-size routines and the stored component text.
#include "engine/storage/orqIndexDefs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/orqConsts.h"
#include "engine/storage/orqErrors.h"
#include "host/ComponentText.h"
#include "host/PropertyRegistry.h"
#include "support/orqLayoutFixture.h"
#include "testsupport/TestFiles.h"

using namespace ostra;
using ostra::test::Crlf;
using ostra::testing::FieldShape;
using ostra::testing::MakeLayout;

namespace {

// A table's definitions being built: its fields, key fields and index definitions.
struct Table {
    // Fields is laid out from the shapes by MakeLayout. KeyFields and IndexDefs start empty, and
    // each Derive call adds to them.
    explicit Table(const std::vector<FieldShape>& Shapes) : Fields(MakeLayout(Shapes)) {}

    // Each call passes the table's own collections, so later indexes are derived next to earlier
    // ones: the second definition in a table gets IndexSequence 1. Fmt picks the wording of the
    // key-size error. With the default, the message ends "big has not been set or is out of
    // range"; with SorqIndexFmt, it reads "Index big2".
    TInternalIndexDef* Derive(const TIndexRequest& Request, bool Hidden = false, bool Memory = false,
                              const std::string& Fmt = SorqValueInvalidFmt) {
        return DeriveIndexDef(Request, Hidden, Memory, *Fields, KeyFields, IndexDefs, Fmt,
                              "TOrqDataSet.SetTableDef", nullptr);
    }
    // The key fields of the named index, in order.
    std::vector<const TKeyFieldItem*> KeysOf(const std::string& IndexName) const {
        // KeyFields holds the keys of every derived index one after another. This filter compares
        // names exactly, while FindFieldCountForIndex and FindIndexDef ignore case.
        std::vector<const TKeyFieldItem*> keys;
        for (int i = 0; i < KeyFields.Count(); ++i)
            if (KeyFields.GetIndex(i)->IndexName() == IndexName) keys.push_back(KeyFields.GetIndex(i));
        return keys;
    }

    std::unique_ptr<TInternalFields> Fields;
    TKeyFields KeyFields;
    TInternalIndexDefs IndexDefs;
};

// The engine error a call raises: its code and full message; code 0 when it raises none.
struct Raised {
    int Code = 0;
    std::string Message;
};
// Only EOrqDatabaseError is caught and turned into a code and message. Any other exception escapes
// and fails the test outright, not as a wrong code.
Raised Catch(const std::function<void()>& Call) {
    try {
        Call();
    } catch (const EOrqDatabaseError& e) {
        return {e.ErrorCode, e.what()};
    }
    return {};
}
bool Contains(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
}

TEST(IndexDerivation, UniqueIntegerIndex) {
    Table t({{"Name", ftString, 10}, {"Id", ftInteger}});
    // The request spells the field "id", and the lookup ignores case. Being unique, the index gets
    // no hidden record-number key, so exactly one key field is added. The last two arguments make
    // it visible and in memory.
    TInternalIndexDef* def = t.Derive({.IndexName = "ById", .Fields = "id", .Unique = true}, false, true);
    EXPECT_EQ(def->IndexName(), "ById");
    EXPECT_TRUE(def->Unique());
    EXPECT_FALSE(def->Primary());
    EXPECT_TRUE(def->Maintained());
    EXPECT_TRUE(def->Memory());
    EXPECT_FALSE(def->Hidden());
    EXPECT_EQ(def->IndexSequence(), 0);
    EXPECT_EQ(def->KeyDataOffset(), 1);
    // 15 follows the same sum the other tests spell out: 10 + 4 for the integer + 1. Since 15 is
    // below 4080, the page stays 4096.
    EXPECT_EQ(def->MaximumKeySize(), 15);
    EXPECT_EQ(def->IndexPageSize(), 4096u);

    ASSERT_EQ(t.KeyFields.Count(), 1);
    const TKeyFieldItem* k = t.KeyFields.GetIndex(0);
    const TInternalFieldItem* f = t.Fields->GetIndex(1);
    EXPECT_EQ(k->FieldName(), "Id");  // the field's own spelling
    EXPECT_EQ(k->IndexName(), "ById");
    EXPECT_EQ(k->DataType(), ftInteger);
    EXPECT_EQ(k->FieldSize(), 4);
    EXPECT_EQ(k->RecBufOffset(), f->DataOffset());
    EXPECT_EQ(k->NullFlagOffset(), f->NullFlagOffset());
    // A fixed-size key has no size marker. A string key takes its field's marker offset instead.
    EXPECT_EQ(k->SizeMarkerOffset(), 0);
    // This is the field's position in the layout, counted from 0; Id is second.
    EXPECT_EQ(k->PhysicalFieldNo(), 1);
    EXPECT_EQ(k->KeyIndex(), 0);
    EXPECT_FALSE(k->Hidden());
}

TEST(IndexDerivation, NonUniqueIndexEndsInTheHiddenLogicalRecordNumber) {
    Table t({{"Name", ftString, 19}});
    TInternalIndexDef* def = t.Derive({.IndexName = "ByName", .Fields = "Name"});
    EXPECT_EQ(def->KeyDataOffset(), 1);
    // A String 19 key costs 2 for the size marker plus 20 bytes of text. The hidden integer adds 4
    // on top of the base 10 and the final 1.
    EXPECT_EQ(def->MaximumKeySize(), 10 + 2 + 20 + 4 + 1);
    auto keys = t.KeysOf("ByName");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0]->SizeMarkerOffset(), t.Fields->GetIndex(0)->SizeMarkerOffset());
    EXPECT_TRUE(keys[0]->IsVariable());
    const TKeyFieldItem* h = keys[1];
    EXPECT_TRUE(h->Hidden());
    EXPECT_EQ(h->FieldName(), "");
    EXPECT_EQ(h->DataType(), ftInteger);
    EXPECT_EQ(h->FieldSize(), 4);
    // The hidden key has no field behind it. It has no name, no null flag, physical number -1 and
    // a fixed buffer offset; the text output shows the same values.
    EXPECT_EQ(h->RecBufOffset(), 6);
    EXPECT_EQ(h->NullFlagOffset(), 0);
    EXPECT_EQ(h->PhysicalFieldNo(), -1);
    EXPECT_EQ(h->KeyIndex(), 1);
    EXPECT_FALSE(h->Descending());
    EXPECT_FALSE(h->CaseInsensitive());

    // The default index of a table without indexes: no fields, only the hidden one.
    TInternalIndexDef* logical = t.Derive({.IndexName = "_LogicalRecNo"}, true);
    EXPECT_TRUE(logical->Hidden());
    EXPECT_EQ(logical->IndexSequence(), 1);
    EXPECT_EQ(logical->MaximumKeySize(), 10 + 4 + 1);
    ASSERT_EQ(t.KeysOf("_LogicalRecNo").size(), 1u);
    // Both lookups find the index whatever the case of the name. A missing name gives nullptr.
    EXPECT_EQ(t.KeyFields.FindFieldCountForIndex("_LOGICALRECNO"), 1);
    EXPECT_EQ(t.KeyFields.FindFieldCountForIndex("byname"), 2);
    EXPECT_EQ(t.IndexDefs.FindIndexDef("BYNAME"), t.IndexDefs.GetItems(0));
    EXPECT_EQ(t.IndexDefs.FindIndexDef("nope"), nullptr);
}

// KeyDataOffset grows with the number of key fields, the hidden one included. The tested counts
// fit count / 8 + 1: 7 fields give 1, 8 give 2, and 32 (in the limit test) give 5.
TEST(IndexDerivation, KeyDataOffsetCountsTheHiddenField) {
    std::vector<FieldShape> shapes;
    std::string names;
    for (int i = 0; i < 8; ++i) {
        shapes.push_back({"f" + std::to_string(i), ftBoolean});
        // names lists f0 to f6 joined by semicolons; f7 is only added for the primary index.
        if (i < 7) names += (i ? ";f" : "f") + std::to_string(i);
    }
    Table t(shapes);
    // Seven fields plus the hidden key make eight, which crosses into offset 2. The unique index
    // over the same seven fields has no hidden key and stays at 1.
    EXPECT_EQ(t.Derive({.IndexName = "seven", .Fields = names})->KeyDataOffset(), 2);  // 7 + hidden
    EXPECT_EQ(t.Derive({.IndexName = "six", .Fields = "f0;f1;f2;f3;f4;f5"})->KeyDataOffset(), 1);
    EXPECT_EQ(t.Derive({.IndexName = "u7", .Fields = names, .Unique = true})->KeyDataOffset(), 1);
    EXPECT_EQ(t.Derive({.IndexName = "p8", .Fields = names + ";f7", .Primary = true})->KeyDataOffset(), 2);
}

TEST(IndexDerivation, DirectionAndCaseOfEachField) {
    Table t({{"Id", ftInteger}, {"CustId", ftInteger}, {"Name", ftString, 5}});
    struct Case {
        TIndexRequest Request;
        std::vector<bool> Descending, CaseInsensitive;  // per key field, hidden one last
    };
    // a: whole-index flags make every key descending, the hidden one included, but only real
    // fields case-insensitive. b: with DescFields given, only the listed field is descending,
    // while the hidden key still follows Descending. c: list entries are trimmed and matched
    // ignoring case, and an unknown name such as x is skipped; the list marks Name even though the
    // index-wide flags are off.
    const std::vector<Case> cases = {
        {{.IndexName = "a", .Fields = "Id;Name", .Descending = true, .CaseInsensitive = true},
         {true, true, true},
         {true, true, false}},
        {{.IndexName = "b", .Fields = "Id;Name", .DescFields = "Name", .Descending = true},
         {false, true, true},
         {false, false, false}},
        {{.IndexName = "c", .Fields = "Id;Name", .CaseInsFields = "name", .DescFields = " NAME ; x"},
         {false, true, false},
         {false, true, false}},
        // A listed name marks only the field of that name, not every field it contains.
        {{.IndexName = "d", .Fields = "Id;CustId", .DescFields = "CustId", .Unique = true},
         {false, true},
         {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Request.IndexName);
        t.Derive(c.Request);
        auto keys = t.KeysOf(c.Request.IndexName);
        ASSERT_EQ(keys.size(), c.Descending.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i]->Descending(), c.Descending[i]) << i;
            EXPECT_EQ(keys[i]->CaseInsensitive(), c.CaseInsensitive[i]) << i;
        }
    }
}

TEST(IndexDerivation, KeySizeLimitIs500Bytes) {
    // Unique on (String 255, String L): 10 + (2 + 256) + (2 + L + 1) + 1 = 272 + L.
    Table t({{"A", ftString, 255}, {"B", ftString, 228}, {"C", ftString, 229}});
    // With B at 228 bytes, the sum is 272 + 228 = 500, exactly the limit, and the index is
    // accepted.
    EXPECT_EQ(t.Derive({.IndexName = "ok", .Fields = "A;B", .Unique = true})->MaximumKeySize(), 500);

    // C is one byte longer, so the sum is 501 and the index is refused with 9602.
    Raised r = Catch([&] { t.Derive({.IndexName = "big", .Fields = "A;C", .Unique = true}); });
    EXPECT_EQ(r.Code, 9602);
    EXPECT_TRUE(Contains(r.Message,
                         "Key size too large (error code #9602) - big has not been set or is out of range"))
        << r.Message;
    r = Catch([&] {
        t.Derive({.IndexName = "big2", .Fields = "A;C", .Primary = true}, false, false, SorqIndexFmt);
    });
    EXPECT_EQ(r.Code, 9602);
    EXPECT_TRUE(Contains(r.Message, "Key size too large (error code #9602) - Index big2")) << r.Message;
}

TEST(IndexDerivation, AtMost32KeyFieldsWithTheHiddenOne) {
    std::vector<FieldShape> shapes;
    std::string names;
    for (int i = 0; i < 32; ++i) {
        shapes.push_back({"f" + std::to_string(i), ftBoolean});
        names += (i ? ";f" : "f") + std::to_string(i);
    }
    Table t(shapes);
    EXPECT_EQ(t.Derive({.IndexName = "u32", .Fields = names, .Unique = true})->KeyDataOffset(), 5);
    // Cutting at the last semicolon drops f31, leaving 31 fields. The hidden key brings the count
    // back to 32.
    const std::string first31 = names.substr(0, names.rfind(';'));
    EXPECT_EQ(t.Derive({.IndexName = "n31", .Fields = first31})->KeyDataOffset(), 5);
    // 32 named fields plus the hidden key make 33, one over the limit.
    Raised r = Catch([&] { t.Derive({.IndexName = "n32", .Fields = names}); });
    EXPECT_EQ(r.Code, 9603);
    EXPECT_TRUE(Contains(r.Message, "Too many fields in index (error code #9603) - Maximum allowed is 32"))
        << r.Message;
}

TEST(IndexDerivation, RefusesUnknownAndUnindexableFields) {
    Table t({{"Id", ftInteger},
             {"Raw", ftBytes, 4},
             {"Pic", ftGraphic},
             {"Notes", ftMemo},
             {"Name", ftString, 4}});
    struct Case {
        const char* Fields;
        int Code;
        const char* Text;
    };
    const Case cases[] = {
        {"Id;Missing", 10116, "No such field (error code #10116) - Missing"},
        {"Id;", 10116, "(error code #10116). No such field"},  // an empty name: no custom text
        {"Raw", 10117, "Field type cannot be indexed (error code #10117) - Bytes"},
        {"Pic", 10117, "Field type cannot be indexed (error code #10117) - Graphic"},
        {"Id;notes", 10117, "Field type cannot be indexed (error code #10117) - Memo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Fields);
        Raised r = Catch([&] { t.Derive({.IndexName = "x", .Fields = c.Fields}); });
        EXPECT_EQ(r.Code, c.Code);
        EXPECT_TRUE(Contains(r.Message, c.Text)) << r.Message;
    }

    // This zeroes the string field's size marker offset. Deriving a key on that field then fails
    // with 8581 rather than yielding a key without a marker.
    t.Fields->GetIndex(4)->SetSizeMarkerOffset(0);
    Raised r = Catch([&] { t.Derive({.IndexName = "y", .Fields = "Name"}); });
    EXPECT_EQ(r.Code, 8581);
    EXPECT_TRUE(Contains(r.Message, "(error code #8581) - KeyOffset has not been set or is out of range"))
        << r.Message;
}

TEST(KeySizes, MaximumKeySizeAndPageSize) {
    TKeyFields keys;
    // An empty key list still costs the base 10 bytes.
    EXPECT_EQ(CalculateMaximumKeySize(keys), 10);
    struct Field {
        TFieldType Type;
        int Size;
    };
    for (Field f : {Field{ftString, 21},
                    {ftWideString, 40},
                    {ftSmallint, 2},
                    {ftWord, 2},
                    {ftInteger, 4},
                    {ftAutoInc, 4},
                    {ftBoolean, 1},
                    {ftFloat, 8},
                    {ftCurrency, 8},
                    {ftBCD, 8},
                    {ftDate, 8},
                    {ftTime, 8},
                    {ftDateTime, 8}}) {
        TKeyFieldItem* k = keys.Add();
        k->SetDataType(f.Type);
        k->SetFieldSize(f.Size);
        // Only the string types get a nonzero marker offset; its value, 30, plays no part in the
        // sum. Each string adds 2 + FieldSize, so here 2 + 21 and 2 + 40.
        k->SetSizeMarkerOffset(f.Type == ftString || f.Type == ftWideString ? 30 : 0);
    }
    EXPECT_EQ(CalculateMaximumKeySize(keys), 10 + (2 + 21) + (2 + 40) + 2 + 2 + 4 + 4 + 1 + 8 * 6);
    // Bytes has no size rule, so the whole calculation throws. It does not skip the field.
    keys.Add()->SetDataType(ftBytes);
    try {
        CalculateMaximumKeySize(keys);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Error in setting CoreDataSize - field type not found: Bytes");
    }

    // The pairs fit a rule: the page is the smallest of 4096, 6144 and 8192 that is at least the
    // key size + 17. For example, 4079 + 17 = 4096 fits, but 4080 needs 6144.
    const int pageSizes[][2] = {{0, 4096},    {15, 4096},   {4079, 4096},
                                {4080, 6144}, {6127, 6144}, {6128, 8192}};
    for (const auto& p : pageSizes) EXPECT_EQ(CalculateIndexPageSize(p[0]), p[1]) << p[0];
}

TEST(KeyFieldCopies, AssignCopiesEveryPropertyButNotTheListsDataOffset) {
    Table t({{"Name", ftString, 8}, {"Id", ftInteger}});
    t.Derive({.IndexName = "n",
              .Fields = "Name;Id",
              .CaseInsFields = "Name",
              .DescFields = "Id",
              .CaseInsensitive = true});
    // The offset set on the source list must not reach the copy, which stays at 0.
    t.KeyFields.SetDataOffset(3);
    TKeyFields copy;
    copy.Assign(&t.KeyFields);
    EXPECT_EQ(copy.DataOffset(), 0);
    ASSERT_EQ(copy.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const TKeyFieldItem* a = t.KeyFields.GetIndex(i);
        const TKeyFieldItem* b = copy.GetIndex(i);
        EXPECT_EQ(ObjectToText(b, "k"), ObjectToText(a, "k"));  // all published properties
    }
    // The copy keeps name lookup, ignoring case, on its own items.
    EXPECT_EQ(copy.FindField("NAME"), copy.GetIndex(0));

    // Neither item belongs to a list. Both start as copies of the string key Name.
    TKeyFieldItem broken(nullptr);
    broken.Assign(t.KeyFields.GetIndex(0));
    TKeyFieldItem source(nullptr);
    source.Assign(t.KeyFields.GetIndex(0));
    source.SetSizeMarkerOffset(0);
    try {
        // The source is the same string key with its size marker offset zeroed. Assign then throws
        // EAssertionFailed instead of copying.
        broken.Assign(&source);
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "Internal status error in assign KeyField");
    }
}

TEST(IndexDefCopies, AssignCopiesEveryProperty) {
    TInternalIndexDefs defs;
    TInternalIndexDef* d = defs.Add();
    d->SetIndexName("Primary");
    d->SetUnique(true);
    d->SetPrimary(true);
    d->SetHidden(true);
    d->SetMaintained(true);
    d->SetMemory(true);
    d->SetMaximumKeySize(77);
    d->SetKeyDataOffset(2);
    d->SetIndexPageSize(8192);
    d->SetIndexSequence(4);
    d->SetIndexKeyType(ikMinStringLen);
    defs.Add()->SetIndexName("Second");
    TInternalIndexDefs copy;
    copy.Assign(&defs);
    ASSERT_EQ(copy.Count(), 2);
    // Comparing whole texts checks every published property that was set above, not just the name.
    EXPECT_EQ(ObjectToText(copy.GetItems(0), "d"), ObjectToText(d, "d"));
    EXPECT_EQ(copy.GetItems(1)->IndexName(), "Second");
}

// Holds key fields and index definitions as published collections, as a table definition does.
class TIndexHolder : public TPersistent {
public:
    TKeyFields* KeyFields() const { return FKeyFields.get(); }
    TInternalIndexDefs* IndexDefs() const { return FIndexDefs.get(); }

private:
    // Both collections are created with the holder as owner and are freed with it.
    std::unique_ptr<TKeyFields> FKeyFields = std::make_unique<TKeyFields>(this);
    std::unique_ptr<TInternalIndexDefs> FIndexDefs = std::make_unique<TInternalIndexDefs>(this);
};

// Registering the two collections under these names makes them appear, and be read back, as
// KeyFields and InternalIndexDefs in the text. This runs during static initialization, before any
// test.
[[maybe_unused]] const bool kHolderPublished = Publish<TIndexHolder, TPersistent>()
                                                   .Collection("KeyFields", &TIndexHolder::KeyFields)
                                                   .Collection("InternalIndexDefs", &TIndexHolder::IndexDefs);

TEST(IndexDefText, PublishedInTheirOrderWithDefaultsLeftOut) {
    Table t({{"Id", ftInteger}, {"Name", ftString, 10}});
    // The primary, unique index on Id adds one key. The second index, non-unique on Name, adds
    // Name and a hidden key, three items in all.
    t.Derive({.IndexName = "ById", .Fields = "Id", .Primary = true, .Unique = true});
    t.Derive({.IndexName = "ByName", .Fields = "Name", .Descending = true, .CaseInsensitive = true});
    TIndexHolder holder;
    holder.KeyFields()->Assign(&t.KeyFields);
    holder.IndexDefs()->Assign(&t.IndexDefs);

    const std::string text = ObjectToText(&holder, "Def");
    // Properties at their default values are left out. For example, there is no FieldName for the
    // hidden key and no CaseInsensitive for Id. FieldSize 11 is the String 10 key's stored size,
    // and 28 = 10 + 2 + 11 + 4 + 1. The hidden key of ByName is descending because the index is.
    EXPECT_EQ(text, Crlf(R"(object Def: TIndexHolder
  KeyFields = <
    item
      FieldName = 'Id'
      DataType = ftInteger
      FieldSize = 4
      RecBufOffset = 16
      NullFlagOffset = 14
      SizeMarkerOffset = 0
      PhysicalFieldNo = 0
      IndexName = 'ById'
      Hidden = False
      KeyIndex = 0
    end
    item
      FieldName = 'Name'
      DataType = ftString
      FieldSize = 11
      CaseInsensitive = True
      Descending = True
      IsVariable = True
      RecBufOffset = 22
      NullFlagOffset = 15
      SizeMarkerOffset = 20
      PhysicalFieldNo = 1
      IndexName = 'ByName'
      Hidden = False
      KeyIndex = 0
    end
    item
      DataType = ftInteger
      FieldSize = 4
      Descending = True
      RecBufOffset = 6
      NullFlagOffset = 0
      SizeMarkerOffset = 0
      PhysicalFieldNo = -1
      IndexName = 'ByName'
      Hidden = True
      KeyIndex = 1
    end>
  InternalIndexDefs = <
    item
      IndexSequence = 0
      IndexName = 'ById'
      Unique = True
      Primary = True
      Maintained = True
      MaximumKeySize = 15
      KeyDataOffset = 1
      IndexPageSize = 4096
      IndexKeyType = ikFixed
    end
    item
      IndexSequence = 1
      IndexName = 'ByName'
      Maintained = True
      MaximumKeySize = 28
      KeyDataOffset = 1
      IndexPageSize = 4096
      IndexKeyType = ikFixed
    end>
end
)"));

    // Reading the text into a fresh holder and writing it again must reproduce it exactly. Flags
    // such as Hidden and Descending on the nameless key must also survive the round trip.
    TIndexHolder back;
    TextToObject(text, &back);
    EXPECT_EQ(ObjectToText(&back, "Def"), text);
    ASSERT_EQ(back.KeyFields()->Count(), 3);
    EXPECT_TRUE(back.KeyFields()->GetIndex(2)->Hidden());
    EXPECT_TRUE(back.KeyFields()->GetIndex(2)->Descending());
    EXPECT_EQ(back.IndexDefs()->GetItems(1)->MaximumKeySize(), 28);
}

}  // namespace
