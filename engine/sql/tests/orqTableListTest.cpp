// The table list (name searches, copies, merges, field sizes) and the word mappers.
#include <gtest/gtest.h>

#include "engine/sql/orqMappers.h"
#include "engine/sql/orqTableList.h"
#include "engine/sql/tests/support/TestTableFields.h"
#include "host/Exceptions.h"

namespace ostra {
namespace {

using test::TTestTableFields;

// Appends an item with the given name and alias and hands it a field list built from the given
// fields. The tests expect the item to keep its own copy, because f ends with this call and its
// fields are still looked up afterwards.
TTableNameItem* AddTable(TTableList& list, const std::string& name, const std::string& alias,
                         std::vector<test::TestField> fields = {}) {
    TTableNameItem* item = list.Add();
    item->SetTableName(name);
    item->SetCorrelationName(alias);
    TTestTableFields f(std::move(fields));
    item->SetTableFields(&f);
    return item;
}

TEST(TableList, FindTableByAliasOrNameFromTheLast) {
    TTableList list;
    TTableNameItem* ta = AddTable(list, "t", "a");
    TTableNameItem* tb = AddTable(list, "t", "b");
    // Both the name and the alias match regardless of case.
    EXPECT_EQ(list.FindTableAndCorrelationName("T", "B"), tb);
    EXPECT_EQ(list.FindTableAndCorrelationName("t", "a"), ta);
    // An empty alias matches neither item, since both items carry one.
    EXPECT_EQ(list.FindTableAndCorrelationName("t", ""), nullptr);
    EXPECT_EQ(list.FindTable("a"), ta);
    // Two aliased copies hide the table name: it names neither.
    EXPECT_EQ(list.FindTable("t"), nullptr);
    EXPECT_TRUE(list.HidesAmbiguously("T"));
    EXPECT_FALSE(list.HidesAmbiguously("a"));
    // FindTableName searches from the last item, so of the two "t" items it returns tb.
    EXPECT_EQ(list.FindTableName("T"), tb);
    EXPECT_EQ(list.FindTable("x"), nullptr);
    EXPECT_EQ(list.Last(), tb);
    // An empty name picks a table only when there is no choice.
    EXPECT_EQ(list.FindTable(""), nullptr);
    TTableList one;
    TTableNameItem* only = AddTable(one, "orders", "o");
    EXPECT_EQ(one.FindTable(""), only);
    EXPECT_EQ(one.FindTable("orders"), only) << "one aliased copy is found by its table name";
    EXPECT_FALSE(one.HidesAmbiguously("orders"));
    // With a single item, the pair search returns it even though the name is empty and the alias
    // matches nothing.
    EXPECT_EQ(one.FindTableAndCorrelationName("", "zzz"), only);
    TTableList none;
    EXPECT_EQ(none.FindTable(""), nullptr);
    EXPECT_EQ(none.Last(), nullptr);
}

TEST(TableList, FieldLookupTypesAndSizes) {
    TTableList list;
    AddTable(list, "a", "", {{"Id", ftInteger, 4}, {"Name", ftString, 11}});
    TTableNameItem* b = AddTable(list, "b", "", {{"id", ftAutoInc, 4}, {"Wide", ftWideString, 22}});
    AddTable(list, "c", "");
    // Both a and b have an "id" field. The later table wins, as in the name searches.
    EXPECT_EQ(list.FindTableForField("ID"), b);
    EXPECT_EQ(list.FindTableForField("name"), list.Items(0));
    EXPECT_EQ(list.FindTableForField("missing"), nullptr);
    const TTableNameItem* a = list.Items(0);
    EXPECT_EQ(a->GetFieldType("NAME"), ftString);
    // The sizes come back adjusted by type. An integer keeps its 4, a string declared as 11
    // reports 10, and a wide string declared as 22 also reports 10.
    EXPECT_EQ(a->GetFieldSize("NAME"), 10);
    EXPECT_EQ(a->GetFieldSize("id"), 4);
    EXPECT_EQ(b->GetFieldSize("wide"), 10);
    EXPECT_EQ(b->GetFieldType("wide"), ftWideString);
    EXPECT_EQ(a->GetFieldType("nope"), ftUnknown);
    EXPECT_EQ(a->GetFieldSize("nope"), 0);
    // An item built with nullptr has no field list. Its lookups return ftUnknown instead of
    // failing.
    TTableNameItem bare(nullptr);
    EXPECT_EQ(bare.TableFields(), nullptr);
    EXPECT_EQ(bare.GetFieldType("x"), ftUnknown);
}

TEST(TableList, AssignCopiesItemsAndFieldLists) {
    TTableList source;
    TTableNameItem* s = AddTable(source, "t", "x", {{"f", ftFloat, 8}});
    s->SetMemory(true);
    s->SetMemorySpecified(true);
    s->SetInCorrelatedSubquery(true);
    s->SetCorrelatedSubqueryID(7);
    TTableList copy;
    AddTable(copy, "stale", "");
    // Assign replaces the "stale" item rather than appending to it, so the count is 1.
    copy.Assign(source);
    ASSERT_EQ(copy.Count(), 1);
    const TTableNameItem* c = copy.Items(0);
    EXPECT_EQ(c->TableName(), "t");
    EXPECT_EQ(c->CorrelationName(), "x");
    EXPECT_TRUE(c->Memory());
    EXPECT_TRUE(c->MemorySpecified());
    EXPECT_TRUE(c->InCorrelatedSubquery());
    EXPECT_EQ(c->CorrelatedSubqueryID(), 7);
    // The copy holds its own field list, not the source's pointer.
    EXPECT_NE(c->TableFields(), s->TableFields());
    s->SetTableFields(nullptr);
    // The source's list was just cleared, yet the copy still finds F.
    EXPECT_EQ(c->GetFieldType("F"), ftFloat);  // the copy's own field list
    // SetItems copies the source item as it stands now, field list cleared, so the copy loses its
    // fields too.
    copy.SetItems(0, source.Items(0));
    EXPECT_EQ(copy.Items(0)->TableFields(), nullptr);
    // Assigning a whole table list to one item is refused with EConvertError.
    EXPECT_THROW(copy.Items(0)->Assign(&source), EConvertError);
}

TEST(TableList, MergeListsAddsOnlyUnknownReferences) {
    TTableList a, b, merged;
    AddTable(a, "t", "x");
    AddTable(a, "u", "");
    AddTable(b, "T", "X");  // the same reference as a's first
    AddTable(b, "t", "y");
    AddTable(merged, "old", "");
    // The old contents are dropped. Then a's items are added, followed by b's items unless their
    // name and alias equal one already present, ignoring case. Here T/X matches t/x, so the result
    // is t/x, u and t/y.
    merged.MergeLists(&a, &b);
    ASSERT_EQ(merged.Count(), 3);
    EXPECT_EQ(merged.Items(0)->TableName(), "t");
    EXPECT_EQ(merged.Items(1)->TableName(), "u");
    EXPECT_EQ(merged.Items(2)->CorrelationName(), "y");
    // A null first source leaves only b's two items.
    merged.MergeLists(nullptr, &b);
    EXPECT_EQ(merged.Count(), 2);
    // Before this call merged holds T/X and t/y. Of a's items, t/x matches T/X, so only u is
    // added.
    merged.MergeLists(&merged, &a);  // merging into one of the sources: only u is new
    ASSERT_EQ(merged.Count(), 3);
    EXPECT_EQ(merged.Items(2)->TableName(), "u");
    merged.MergeLists(&a, nullptr);
    EXPECT_EQ(merged.Count(), 2);
}

TEST(Mappers, RecogniseTheirWordsIgnoringCase) {
    TAggFuncMapper agg;
    TStrFuncMapper str;
    TDataTypeMapper types;
    struct Case {
        TBaseMapper* Mapper;
        const char* Word;
        const char* Next;
        // The number of words the mapper takes. 0 means the word is not one of its members, and 2
        // means Next completes a two-word entry.
        int Members;
        int Ordinal;
        // clang-format off
    } cases[] = {
        {&agg, "count", "", 1, oafCount}, {&agg, "Avg", "", 1, oafAvg},   {&agg, "SUM", "", 1, oafSum},
        {&agg, "max", "", 1, oafMax},     {&agg, "MIN", "", 1, oafMin},   {&agg, "total", "", 0, oafUnknown},
        {&str, "substring", "", 1, osfSubstring}, {&str, "Upper", "", 1, osfUpper},
        {&str, "LOWER", "", 1, osfLower}, {&str, "trim", "", 1, osfTrim}, {&str, "ltrim", "", 0, osfUnknown},
        {&types, "character", "", 1, ftString}, {&types, "CHAR", "", 1, ftString},
        {&types, "VarChar", "", 1, ftString},   {&types, "numeric", "", 1, ftFloat},
        {&types, "DECIMAL", "", 1, ftFloat},    {&types, "dec", "", 1, ftFloat},
        {&types, "INTEGER", "", 1, ftInteger},  {&types, "int", "", 1, ftInteger},
        {&types, "SMALLINT", "", 1, ftSmallint}, {&types, "float", "", 1, ftFloat},
        {&types, "REAL", "", 1, ftFloat},       {&types, "Date", "", 1, ftDate},
        {&types, "TIME", "", 1, ftTime},        {&types, "timestamp", "", 1, ftDateTime},
        {&types, "double", "precision", 2, ftFloat}, {&types, "DOUBLE PRECISION", "", 1, ftFloat},
        {&types, "DOUBLE", "", 0, ftUnknown},   {&types, "BOOLEAN", "", 0, ftUnknown},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Next supplies the following word. "double" takes "precision" as a second word, while
        // "DOUBLE" alone is not a member.
        EXPECT_EQ(c.Mapper->IsMemberToken(c.Word, c.Next), c.Members) << c.Word;
        EXPECT_EQ(c.Mapper->GetCustomOrdinal(c.Word, c.Next), c.Ordinal) << c.Word;
    }
    // The second word is also matched regardless of case.
    EXPECT_EQ(types.GetDataType("double", "Precision"), ftFloat);
    EXPECT_EQ(types.WordCount(), 2);
}

}  // namespace
}  // namespace ostra
