// The table component: the current index by name and by field names, key searches (first match
// on a non-unique index, leading fields only, the nearest record, integer keys written as the
// field writes them), ranges (empty, open-ended,
// record numbers from the range start), master-detail (the detail range follows the master, a new
// detail record takes the master's values, a disabled master cancels the range, circular links
// refused, the detail against a model through random master moves and changes), the checks of
// the structure operations, and the import of another dataset with its progress, cancel,
// failures and log.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "engine/storage/orqErrors.h"
#include "engine/storage/orqLogger.h"
#include "engine/storage/orqRestructureDefs.h"
#include "host/db/DataLink.h"
#include "host/db/DataSource.h"
#include "support/orqTableTest.h"

namespace ostra::componentstest {
namespace {

class TableTest : public TTableTest {
protected:
    // IDs 1..10; NAME "a".."e" twice (ID 1 and 6 "a", ...); AGE = ID * 10.
    std::unique_ptr<TOrqTable> Filled(const std::string& IndexName = "PK") {
        auto table = Table("People", IndexName);
        table->Open();
        const char* names[] = {"a", "b", "c", "d", "e"};
        for (int id = 1; id <= 10; ++id) AddRow(*table, id, names[(id - 1) % 5], id * 10);
        table->First();
        return table;
    }
    int ID(TOrqTable& T, const std::string& Field = "ID") { return T.FieldByName(Field)->AsInteger(); }
};

TEST_P(TableTest, IndexByNameAndByFieldNames) {
    auto table = Filled();
    EXPECT_EQ(table->IndexName(), "PK");
    EXPECT_EQ(table->IndexFieldNames(), "ID");
    table->SetIndexName("ixAge");
    EXPECT_EQ(Column(*table, "ID").front(), "10") << "descending";
    table->SetIndexFieldNames("NAME");
    EXPECT_EQ(table->IndexName(), "ixName");
    EXPECT_EQ(table->IndexFieldNames(), "NAME");
    EXPECT_EQ(table->GetIndexField(0)->FieldName(), "NAME");
    EXPECT_EQ(table->GetIndexCount(), 3);
    EXPECT_EQ(ErrorCode([&] { table->SetIndexName("nope"); }), 9997);
    EXPECT_EQ(ErrorCode([&] { table->SetIndexFieldNames("BORN"); }), 9997);
    EXPECT_EQ(table->IndexName(), "ixName");

    // Set while closed: the name or the field names choose the index at open.
    table->Close();
    table->SetIndexFieldNames("AGE");
    EXPECT_EQ(table->IndexFieldNames(), "AGE");
    table->Open();
    EXPECT_EQ(table->IndexName(), "ixAge");
    table->Close();
    table->SetIndexName("nope");
    EXPECT_EQ(ErrorCode([&] { table->Open(); }), 9997);
    EXPECT_FALSE(table->Active());

    // Without indexes the built-in order reads as no name.
    Create("Plain", {{"X", ftInteger}}, {});
    auto plain = Table("Plain");
    plain->Open();
    EXPECT_EQ(plain->IndexName(), "");
    EXPECT_EQ(ErrorCode([&] { plain->SetIndexName("PK"); }), 9997);
}

TEST_P(TableTest, KeySearches) {
    auto table = Filled("ixName");
    // The first match of a non-unique index.
    EXPECT_TRUE(table->FindKey({Variant("c")}));
    EXPECT_EQ(ID(*table), 3);
    EXPECT_FALSE(table->FindKey({Variant("zz")}));
    EXPECT_EQ(table->State(), dsBrowse);
    table->FindNearest({Variant("cc")});
    EXPECT_EQ(ID(*table), 4) << "the first record after the key";
    table->Next();
    EXPECT_EQ(ID(*table), 9) << "the walk goes on from the record found";

    table->SetKey();
    table->FieldByName("NAME")->SetAsString("e");
    EXPECT_TRUE(table->GotoKey());
    EXPECT_EQ(ID(*table), 5);
    EXPECT_EQ(table->KeyMode(), kmNone);

    table->SetIndexName("PK");
    table->SetKey();
    EXPECT_EQ(ErrorCode([&] { table->SetKeyFieldCount(2); }), 9985);
    table->SetKeyFieldCount(1);
    table->FieldByName("ID")->SetAsInteger(7);
    EXPECT_TRUE(table->GotoKey());
    EXPECT_EQ(ID(*table), 7);
    table->SetKey();
    table->FieldByName("ID")->SetAsInteger(70);
    table->GotoNearest();
    EXPECT_EQ(ID(*table), 10) << "the nearest key at or after";
    table->SetKey();
    table->CancelKey();
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_THROW(table->SetKeyFieldCount(1), EDatabaseError);
    // More values than key fields: the extra ones are ignored.
    EXPECT_TRUE(table->FindKey({Variant(2), Variant("ignored")}));
    EXPECT_EQ(ID(*table), 2);

    // Each search takes the fields of the index it runs on, also after the index changed back
    // and forth and after the fields were made again by a new open.
    table->SetIndexName("ixName");
    EXPECT_TRUE(table->FindKey({Variant("d")}));
    EXPECT_EQ(ID(*table), 4);
    table->SetIndexName("PK");
    EXPECT_TRUE(table->FindKey({Variant(8)}));
    EXPECT_EQ(ID(*table), 8);
    table->Close();
    table->Open();
    EXPECT_TRUE(table->FindKey({Variant(3)}));
    EXPECT_EQ(ID(*table), 3);
}

TEST_P(TableTest, IntegerKeySearchesWriteTheKeyAsTheFieldWould) {
    Create("Pairs", {{"A", ftInteger}, {"B", ftInteger}, {"S", ftSmallint}, {"X", ftInteger}},
           {{"PK", "A;B", TIndexOptions{ixPrimary, ixUnique}}, {"ixS", "S", {}}, {"ixX", "X", {}}});
    auto table = Table("Pairs", "PK");
    table->Open();
    // (A, B, S, X); X is NULL in the first row and 0 in the second.
    const std::vector<std::vector<Variant>> rows = {
        {Variant(5), Variant(1), Variant(1), Null()}, {Variant(5), Variant(7), Variant(2), Variant(0)},
        {Variant(6), Variant(1), Variant(3), Variant(-4)}};
    for (const auto& row : rows) {
        table->Append();
        for (int i = 0; i < 4; ++i) table->Fields()[i]->AssignValue(row[size_t(i)]);
        table->Post();
    }
    auto pair = [&] { return std::to_string(ID(*table, "A")) + "," + std::to_string(ID(*table, "B")); };
    struct TCase {
        const char* Index;
        std::vector<Variant> Key;
        const char* Found;  // "A,B" of the record found, "" for none
    };
    const TCase cases[] = {
        {"PK", {Variant(5), Variant(7)}, "5,7"},  // both fields of a compound key compared
        {"PK", {Variant(5), Variant(8)}, ""},
        {"PK", {Variant(6)}, "6,1"},  // the leading field only
        {"ixX", {Null()}, "5,1"},     // NULL finds the NULL, not 0
        {"ixX", {Variant(0)}, "5,7"},
        {"ixX", {Variant(-4)}, "6,1"},
        {"ixX", {Variant("-4")}, "6,1"},  // text, converted by the field
        {"ixX", {Variant(7)}, ""},
        {"ixS", {Variant(short(2))}, "5,7"},
        {"ixS", {Variant(3)}, "6,1"},
    };
    for (const TCase& c : cases) {
        table->SetIndexName(c.Index);
        const bool found = table->FindKey(c.Key);
        EXPECT_EQ(found ? pair() : std::string(), c.Found) << c.Index << " " << VarToStr(c.Key[0]);
        EXPECT_EQ(table->State(), dsBrowse);
    }
    // A value the narrower field cannot hold is refused by it.
    EXPECT_THROW(table->FindKey({Variant(70000)}), EDatabaseError);
    EXPECT_EQ(table->State(), dsBrowse);

    // The key field's handlers see the value; the key buffer keeps it.
    table->SetIndexName("ixX");
    TField* x = table->FieldByName("X");
    int changes = 0, validated = -1;
    x->OnValidate = [&](TField* F) {
        validated = F->AsInteger();
        if (validated == 99) throw EDatabaseError("refused");
    };
    x->OnChange = [&](TField*) { ++changes; };
    EXPECT_TRUE(table->FindKey({Variant(0)}));
    EXPECT_EQ(pair(), "5,7");
    EXPECT_EQ(validated, 0);
    EXPECT_EQ(changes, 1);
    EXPECT_THROW(table->FindKey({Variant(99)}), EDatabaseError);
    EXPECT_EQ(changes, 1) << "a refused value is not stored";
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_EQ(pair(), "5,7") << "the cursor stays where it was";
    x->OnValidate = nullptr;
    EXPECT_TRUE(table->FindKey({Variant(-4)}));
    table->EditKey();
    EXPECT_EQ(x->AsInteger(), -4);
    table->CancelKey();
}

// Key searches under a held read lock take every change made meanwhile by another component of
// the connection, also one made by a scroll handler in the middle of a search, and fill a
// control's window around the record found.
TEST_P(TableTest, KeySearchesUnderALockSeeChangesMadeMeanwhileAndFillTheWindow) {
    auto table = Table("People", "PK");
    table->Open();
    for (int id = 1; id <= 200; ++id) AddRow(*table, id, "n", id);
    auto writer = Table("People", "PK");
    writer->Open();
    TDataSource source(nullptr);
    source.SetDataSet(table.get());
    TDataLink link;
    link.SetBufferCount(5);
    link.SetDataSource(&source);
    // The IDs of the control's window, and the row the cursor stands on.
    auto window = [&] {
        std::string ids;
        const int active = link.ActiveRecord();
        for (int i = 0; i < link.RecordCount(); ++i) {
            link.SetActiveRecord(i);
            ids += (i ? "," : "") + std::to_string(ID(*table));
        }
        link.SetActiveRecord(active);
        return ids + " @" + std::to_string(ID(*table));
    };

    table->ReadLockTable();
    EXPECT_TRUE(table->FindKey({Variant(100)}));
    EXPECT_EQ(window(), "98,99,100,101,102 @100");
    EXPECT_TRUE(table->FindKey({Variant(200)}));
    EXPECT_EQ(window(), "196,197,198,199,200 @200") << "the last record: the window fills backwards";
    // Rows from the other component, enough to split the root.
    for (int id = 201; id <= 600; ++id) AddRow(*writer, id, "w", id);
    EXPECT_TRUE(table->FindKey({Variant(599)}));
    EXPECT_EQ(window(), "596,597,598,599,600 @599");
    EXPECT_FALSE(table->FindKey({Variant(601)}));

    // A handler that runs inside the search adds rows; the next search finds them, and the
    // record found then is the one the cursor shows.
    int scrolls = 0;
    table->BeforeScroll = [&](TDataSet*) {
        if (scrolls++ == 0)
            for (int id = 601; id <= 700; ++id) AddRow(*writer, id, "h", id);
    };
    table->AfterScroll = [&](TDataSet*) { writer->FindKey({Variant(7)}); };
    EXPECT_TRUE(table->FindKey({Variant(5)}));
    EXPECT_EQ(window(), "3,4,5,6,7 @5");
    EXPECT_TRUE(table->FindKey({Variant(700)}));
    EXPECT_EQ(window(), "696,697,698,699,700 @700");
    EXPECT_EQ(table->FieldByName("NAME")->AsString(), "h");
    EXPECT_EQ(table->RecNo(), 700);
    table->BeforeScroll = nullptr;
    table->AfterScroll = nullptr;

    // The index named in another case is the same index.
    table->SetIndexName("pk");
    EXPECT_TRUE(table->FindKey({Variant(345)}));
    EXPECT_EQ(table->RecNo(), 345);
    table->UnlockTable();
    link.SetDataSource(nullptr);
}

// Key searches over an index of three levels (long text keys), under a held read lock and
// outside one, after another component of the connection added rows between every key (the
// index's pages split up to the level below the root) and deleted others: every search finds
// what the table holds, with its record number, and misses what it no longer holds.
TEST_P(TableTest, KeySearchesOfADeepIndexFollowAnotherComponentsChanges) {
    Create("Deep", {{"ID", ftInteger}, {"CODE", ftString, 120}},
           {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}, {"ixCode", "CODE", TIndexOptions{ixUnique}}});
    // Codes sort as their numbers; their length makes an index page hold a few dozen entries.
    auto code = [](int N) {
        std::string digits = std::to_string(N);
        return std::string(7 - digits.size(), '0') + digits + std::string(100, 'x');
    };
    auto writer = Table("Deep", "ixCode");
    writer->Open();
    auto add = [&](int N) {
        writer->Append();
        writer->FieldByName("ID")->SetAsInteger(N);
        writer->FieldByName("CODE")->SetAsString(code(N));
        writer->Post();
    };
    std::set<int> held;
    if (!Memory()) DataBase->StartTransaction();
    for (int n = 10; n <= 30000; n += 10) {
        add(n);
        held.insert(n);
    }
    if (!Memory()) DataBase->Commit();
    auto table = Table("Deep", "ixCode");
    table->Open();
    auto check = [&](int N, const char* When) {
        const auto it = held.find(N);
        ASSERT_EQ(table->FindKey({Variant(code(N))}), it != held.end()) << When << " " << N;
        if (it == held.end()) return;
        EXPECT_EQ(table->FieldByName("ID")->AsInteger(), N) << When;
        EXPECT_EQ(table->RecNo(), int(std::distance(held.begin(), it)) + 1) << When << " " << N;
    };
    for (bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "in a read lock" : "outside a lock");
        if (locked) table->ReadLockTable();
        // Every page of the index met once.
        for (int n = 10; n <= 30000; n += 70) check(n, "before");
        // Rows between the keys from the other component, and rows taken away.
        const int offset = locked ? 3 : 7;
        for (int n = 10 + offset; n <= 30000; n += 20) {
            add(n);
            held.insert(n);
        }
        const int gone = locked ? 50 : 250;
        for (int n = gone; n <= 30000; n += 400) {
            ASSERT_TRUE(writer->FindKey({Variant(code(n))}));
            writer->Delete();
            held.erase(n);
        }
        for (int n = 10; n <= 30000; n += 13) check(n, "after");
        for (int n = gone; n <= 30000; n += 400) check(n, "deleted");
        if (locked) table->UnlockTable();
    }
}

// A key search on an index of one fixed-size field stands on the first record of the key in
// the index's order (NULLs first when ascending, last when descending), for every such type,
// values at the ends of an integer's range and keys that are missing; a nearest search on the
// first record after a missing key. Enough rows for several index pages.
TEST_P(TableTest, SingleFieldKeySearchesOfEveryFixedSizeType) {
    struct TColumn {
        const char* Name;
        TFieldType Type;
        bool Descending;
        std::vector<double> Missing;  // keys no row holds
    };
    const TColumn columns[] = {{"I", ftInteger, false, {-60000, 7, 60000}}, {"D", ftInteger, true, {-60000, 7, 60000}},
                               {"S", ftSmallint, false, {-60, 60}},        {"W", ftWord, false, {101, 200}},
                               {"F", ftFloat, false, {-60, 0.125, 60}},    {"B", ftBoolean, false, {}},
                               {"C", ftCurrency, false, {-60, 0.125, 60}}, {"T", ftDate, false, {39900, 40100}}};
    std::vector<TFieldShape> fields{{"ID", ftInteger}};
    std::vector<TIndexShape> indexes{{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}};
    for (const TColumn& c : columns) {
        fields.push_back({c.Name, c.Type});
        indexes.push_back({std::string("ix") + c.Name, c.Name,
                           c.Descending ? TIndexOptions{ixDescending} : TIndexOptions{}});
    }
    Create("Typed", fields, indexes);
    auto table = Table("Typed", "PK");
    table->Open();
    // Row k's value of column c: a spread with repeats, NULL every 11th row, the integer's ends.
    auto value = [](const TColumn& c, int k) -> std::optional<double> {
        if ((k + c.Name[0]) % 11 == 0) return std::nullopt;
        const int v = (k * 37) % 101 - 50;
        switch (c.Type) {
            case ftInteger: return k == 3 ? -2147483647.0 - 1 : k == 4 ? 2147483647.0 : double(v * 1000);
            case ftSmallint: return double(v);
            case ftWord: return double(v + 50);
            case ftBoolean: return double(v > 0);
            case ftDate: return 40000.0 + v;
            default: return v / 4.0;
        }
    };
    const int rows = 600;
    if (!Memory()) DataBase->StartTransaction();  // one commit for the rows
    for (int k = 1; k <= rows; ++k) {
        table->Append();
        table->FieldByName("ID")->SetAsInteger(k);
        for (const TColumn& c : columns) {
            TField* field = table->FieldByName(c.Name);
            if (const auto v = value(c, k)) {
                if (c.Type == ftBoolean)
                    field->SetAsBoolean(*v != 0);
                else
                    field->SetAsFloat(*v);
            }
        }
        table->Post();
    }
    if (!Memory()) DataBase->Commit();
    for (const TColumn& c : columns) {
        table->SetIndexName(std::string("ix") + c.Name);
        std::vector<std::optional<double>> stored;
        for (int k = 1; k <= rows; ++k) stored.push_back(value(c, k));
        // Where a key's first record lies in the index's order: the rows that sort before it.
        auto before = [&](std::optional<double> Key) {
            int n = 0;
            for (const auto& v : stored) {
                const bool nullFirst = !c.Descending;
                if (!Key) n += v ? !nullFirst : 0;
                else if (!v) n += nullFirst;
                else n += c.Descending ? *v > *Key : *v < *Key;
            }
            return n;
        };
        std::vector<std::optional<double>> probes(stored.begin(), stored.end());
        probes.insert(probes.end(), c.Missing.begin(), c.Missing.end());
        for (const auto& key : probes) {
            const Variant k = !key ? Null() : c.Type == ftBoolean ? Variant(*key != 0) : Variant(*key);
            const bool exists = std::find(stored.begin(), stored.end(), key) != stored.end();
            const std::string what = std::string(c.Name) + " " + (key ? std::to_string(*key) : "NULL");
            ASSERT_EQ(table->FindKey({k}), exists) << what;
            if (exists) {
                EXPECT_EQ(table->RecNo(), before(key) + 1) << what;
                TField* field = table->FieldByName(c.Name);
                EXPECT_EQ(field->IsNull(), !key) << what;
                if (key) EXPECT_EQ(c.Type == ftBoolean ? double(field->AsBoolean()) : field->AsFloat(), *key) << what;
            } else if (key) {
                table->FindNearest({k});
                EXPECT_EQ(table->RecNo(), std::min(before(key) + 1, rows)) << what << " nearest";
            }
        }
        // A key field left unset is the NULL key.
        table->SetKey();
        ASSERT_TRUE(table->GotoKey()) << c.Name;
        EXPECT_EQ(table->RecNo(), before(std::nullopt) + 1) << c.Name;
        EXPECT_TRUE(table->FieldByName(c.Name)->IsNull()) << c.Name;
        // A record found through another index is placed in this one by its key, NULL or not.
        for (int id : {1, 11 - c.Name[0] % 11 + 11, rows}) {
            ASSERT_TRUE(table->Locate("ID", Variant(id), {})) << c.Name << " " << id;
            EXPECT_EQ(ID(*table), id) << c.Name;
            const auto key = stored[size_t(id - 1)];
            EXPECT_EQ(table->FieldByName(c.Name)->IsNull(), !key) << c.Name << " " << id;
            const int first = before(key) + 1;
            const int last = first - 1 + int(std::count(stored.begin(), stored.end(), key));
            EXPECT_TRUE(table->RecNo() >= first && table->RecNo() <= last)
                << c.Name << " " << id << ": " << table->RecNo() << " outside " << first << ".." << last;
        }
    }
}

TEST_P(TableTest, Ranges) {
    auto table = Filled("ixAge");
    table->SetIndexName("PK");
    table->SetRange({Variant(3)}, {Variant(6)});
    EXPECT_EQ(table->RecordCount(), 4);
    EXPECT_EQ(Column(*table, "ID"), (std::vector<std::string>{"3", "4", "5", "6"}));
    table->First();
    EXPECT_EQ(table->RecNo(), 1);
    table->Next();
    EXPECT_EQ(table->RecNo(), 2);

    // Start above the end: on, but empty.
    table->SetRange({Variant(8)}, {Variant(2)});
    EXPECT_EQ(table->RecordCount(), 0);
    EXPECT_TRUE(table->Eof());

    // Unset ends admit every value.
    table->SetRangeStart();
    table->FieldByName("ID")->SetAsInteger(9);
    table->SetRangeEnd();
    table->ApplyRange();
    EXPECT_EQ(Column(*table, "ID"), (std::vector<std::string>{"9", "10"}));
    table->EditRangeStart();
    table->EditRangeEnd();
    table->FieldByName("ID")->SetAsInteger(9);
    table->ApplyRange();
    EXPECT_EQ(Column(*table, "ID"), (std::vector<std::string>{"9"}));

    // A range on a non-unique index holds every equal key.
    table->SetIndexName("ixName");
    EXPECT_EQ(table->RecordCount(), 10) << "a new index drops the range";
    table->SetRange({Variant("b")}, {Variant("c")});
    EXPECT_EQ(Column(*table, "ID"), (std::vector<std::string>{"2", "7", "3", "8"}));
    table->CancelRange();
    EXPECT_EQ(table->RecordCount(), 10);
}

TEST_P(TableTest, MasterDetail) {
    Create("Orders", {{"ORDERNO", ftInteger}, {"PERSON", ftInteger}, {"ITEM", ftString, 10}},
           {{"PK", "ORDERNO", TIndexOptions{ixPrimary, ixUnique}}, {"ixPerson", "PERSON;ORDERNO", {}}});
    auto master = Filled();
    auto detail = Table("Orders", "ixPerson");
    detail->Open();
    int orderNo = 0;
    for (int person : {1, 1, 2, 3, 3, 3}) {
        detail->Append();
        detail->FieldByName("ORDERNO")->SetAsInteger(++orderNo);
        detail->FieldByName("PERSON")->SetAsInteger(person);
        detail->Post();
    }
    TDataSource source(nullptr);
    source.SetDataSet(master.get());
    detail->SetMasterSource(&source);
    detail->SetMasterFields("ID");
    master->First();
    EXPECT_EQ(Column(*detail, "ORDERNO"), (std::vector<std::string>{"1", "2"}));
    master->Next();
    EXPECT_EQ(detail->RecordCount(), 1);
    master->Next();
    EXPECT_EQ(Column(*detail, "ORDERNO"), (std::vector<std::string>{"4", "5", "6"}));
    master->Next();
    EXPECT_TRUE(detail->IsEmpty());

    // A new detail record takes the master's key.
    detail->Append();
    detail->FieldByName("ORDERNO")->SetAsInteger(50);
    detail->Post();
    EXPECT_EQ(detail->FieldByName("PERSON")->AsInteger(), 4);
    EXPECT_EQ(detail->RecordCount(), 1);

    // Circular links are refused.
    TDataSource detailSource(nullptr);
    detailSource.SetDataSet(detail.get());
    auto third = Table("People");
    EXPECT_NO_THROW(third->SetMasterSource(&detailSource));
    EXPECT_THROW(detail->SetMasterSource(&detailSource), EDatabaseError);

    // A master field with no index field to match: the detail insert says so.
    detail->SetMasterFields("ID;AGE");
    EXPECT_EQ(ErrorText([&] { detail->Append(); }), "");
    detail->Cancel();
    detail->SetIndexName("PK");
    try {
        detail->Append();
        FAIL() << "inserted without a matching index field";
    } catch (const EDatabaseError& E) {
        EXPECT_NE(std::string(E.what()).find("Master-detail errorAGE is not a valid index field for this index"),
                  std::string::npos);
    }
    detail->Cancel();

    // A disabled master cancels the range.
    detail->SetIndexName("ixPerson");
    detail->SetMasterFields("ID");
    master->First();
    EXPECT_EQ(detail->RecordCount(), 2);
    source.SetEnabled(false);
    EXPECT_EQ(detail->RecordCount(), 7);
    detail->SetMasterSource(nullptr);
    third->SetMasterSource(nullptr);
}

// A detail's First right after the master's scroll takes the range's first row from the rows the
// scroll read ahead: the row's memo is that row's, not the one of the row the detail stood on
// before, in each order of reading them.
TEST_P(TableTest, MasterDetailFirstAgainShowsTheFirstRowsMemo) {
    Create("Notes", {{"OWNER", ftInteger}, {"NO", ftInteger}, {"TEXT", ftMemo}},
           {{"PK", "OWNER;NO", TIndexOptions{ixPrimary, ixUnique}}});
    auto master = Filled();
    auto detail = Table("Notes", "PK");
    detail->Open();
    for (int owner = 1; owner <= 3; ++owner)
        for (int no = 1; no <= 3; ++no) {
            detail->Append();
            detail->FieldByName("OWNER")->SetAsInteger(owner);
            detail->FieldByName("NO")->SetAsInteger(no);
            detail->FieldByName("TEXT")->SetAsString("note " + std::to_string(owner) + "." + std::to_string(no));
            detail->Post();
        }
    TDataSource source(nullptr);
    source.SetDataSet(master.get());
    detail->SetMasterSource(&source);
    detail->SetMasterFields("ID");
    TField* text = detail->FieldByName("TEXT");
    for (int owner = 1; owner <= 3; ++owner) {
        SCOPED_TRACE("owner " + std::to_string(owner));
        const std::string first = "note " + std::to_string(owner) + ".1";
        EXPECT_EQ(text->AsString(), first);
        detail->Next();
        EXPECT_EQ(text->AsString(), "note " + std::to_string(owner) + ".2");
        detail->First();
        EXPECT_EQ(text->AsString(), first);
        detail->First();
        EXPECT_EQ(detail->FieldByName("NO")->AsInteger(), 1);
        EXPECT_EQ(text->AsString(), first);
        master->Next();
    }
}

// The detail against a model through random master moves and changes of either table, made
// through the detail, through another component on the same tables and through the master. After
// each step the detail stands on its range's first row, and its walks from First (twice: the
// second First comes right after another) give exactly the master's rows.
TEST_P(TableTest, MasterDetailFollowsRandomMovesAndChanges) {
    Create("Orders", {{"ID", ftInteger}}, {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}});
    Create("Lines", {{"ORDERID", ftInteger}, {"LNO", ftInteger}, {"QTY", ftInteger}},
           {{"PK", "ORDERID;LNO", TIndexOptions{ixPrimary, ixUnique}}});
    std::mt19937 random(93);
    auto below = [&](int N) { return int(random() % unsigned(N)); };
    std::map<int, std::map<int, int>> model;  // ORDERID -> LNO -> QTY
    auto addOrder = [](TOrqTable& T, int ID) {
        T.Append();
        T.FieldByName("ID")->SetAsInteger(ID);
        T.Post();
    };
    auto addLine = [](TOrqTable& T, int Order, int Lno, int Qty) {
        T.Append();
        T.FieldByName("ORDERID")->SetAsInteger(Order);
        T.FieldByName("LNO")->SetAsInteger(Lno);
        T.FieldByName("QTY")->SetAsInteger(Qty);
        T.Post();
    };
    auto master = Table("Orders", "PK");
    auto other = Table("Lines", "PK");
    master->Open();
    other->Open();
    for (int id = 1; id <= 30; ++id) {
        addOrder(*master, id);
        model[id];
        for (int lno = 1, count = below(6); lno <= count; ++lno) {
            addLine(*other, id, lno, id * 100 + lno);
            model[id][lno] = id * 100 + lno;
        }
    }
    auto detail = Table("Lines", "PK");
    TDataSource source(nullptr);
    source.SetDataSet(master.get());
    detail->SetMasterSource(&source);
    detail->SetMasterFields("ID");
    detail->Open();
    master->First();

    auto row = [](TOrqTable& T) { return T.FieldByName("LNO")->AsString() + ":" + T.FieldByName("QTY")->AsString(); };
    auto expected = [&] {
        std::vector<std::string> rows;
        for (const auto& [lno, qty] : model[master->FieldByName("ID")->AsInteger()])
            rows.push_back(std::to_string(lno) + ":" + std::to_string(qty));
        return rows;
    };
    auto walk = [&] {
        std::vector<std::string> rows;
        for (detail->First(); !detail->Eof(); detail->Next()) rows.push_back(row(*detail));
        return rows;
    };
    // Moves the detail to one of its rows at random; false when it has none.
    auto pickDetailRow = [&] {
        const int count = int(model[master->FieldByName("ID")->AsInteger()].size());
        if (count == 0) return false;
        detail->First();
        detail->MoveBy(below(count));
        return true;
    };
    auto nextLno = [&](int Order) { return model[Order].empty() ? 1 : model[Order].rbegin()->first + 1; };

    for (int step = 0; step < 400; ++step) {
        const int choice = below(10);
        const int before = master->FieldByName("ID")->AsInteger();
        std::string what;
        if (choice <= 3) {
            what = "master move";
            switch (below(5)) {
                case 0: master->First(); break;
                case 1: master->Next(); break;
                case 2: master->Prior(); break;
                case 3: master->Last(); break;
                default: master->MoveBy(below(11) - 5);
            }
        } else if (choice == 4 && pickDetailRow()) {
            what = "detail edit";
            const int lno = detail->FieldByName("LNO")->AsInteger(), qty = below(1000);
            detail->Edit();
            detail->FieldByName("QTY")->SetAsInteger(qty);
            detail->Post();
            model[master->FieldByName("ID")->AsInteger()][lno] = qty;
        } else if (choice == 5) {
            what = "detail insert";
            const int order = master->FieldByName("ID")->AsInteger(), lno = nextLno(order), qty = below(1000);
            detail->Append();
            detail->FieldByName("LNO")->SetAsInteger(lno);
            detail->FieldByName("QTY")->SetAsInteger(qty);
            detail->Post();
            model[order][lno] = qty;
        } else if (choice == 6 && pickDetailRow()) {
            what = "detail delete";
            model[master->FieldByName("ID")->AsInteger()].erase(detail->FieldByName("LNO")->AsInteger());
            detail->Delete();
        } else if (choice == 7) {
            // Another component changes the lines of the master's order or of another one.
            const int order = below(2) == 0 ? master->FieldByName("ID")->AsInteger() : 1 + below(30);
            what = "other component on order " + std::to_string(order);
            if (!model.contains(order)) continue;
            auto& lines = model[order];
            if (lines.empty() || below(3) == 0) {
                const int lno = nextLno(order), qty = below(1000);
                addLine(*other, order, lno, qty);
                lines[lno] = qty;
            } else {
                auto it = lines.begin();
                std::advance(it, below(int(lines.size())));
                ASSERT_TRUE(other->FindKey({Variant(order), Variant(it->first)}));
                if (below(2) == 0) {
                    other->Delete();
                    lines.erase(it);
                } else {
                    other->Edit();
                    other->FieldByName("QTY")->SetAsInteger(it->second = below(1000));
                    other->Post();
                }
            }
        } else if (choice == 8) {
            what = "master insert";
            const int id = 100 + step;
            addOrder(*master, id);
            model[id];
        } else if (choice == 9 && model.size() > 5) {
            what = "master delete";
            model.erase(master->FieldByName("ID")->AsInteger());
            master->Delete();
        } else {
            continue;
        }
        const std::vector<std::string> rows = expected();
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what + ", order " + master->FieldByName("ID")->AsString());
        // A master that reached another row left the detail on its range's first row.
        if (what.starts_with("master") && master->FieldByName("ID")->AsInteger() != before) {
            ASSERT_EQ(detail->Eof() && detail->Bof(), rows.empty());
            if (!rows.empty()) ASSERT_EQ(row(*detail), rows.front());
        }
        ASSERT_EQ(walk(), rows);
        ASSERT_EQ(walk(), rows);
    }
}

TEST_P(TableTest, StructureOperationChecks) {
    auto table = Filled();
    EXPECT_EQ(ErrorCode([&] { table->DeleteIndex("nope"); }), 9997);
    EXPECT_TRUE(table->Active()) << "a failed change leaves an open table open";
    table->Close();
    EXPECT_EQ(ErrorCode([&] { table->DeleteIndex("nope"); }), 9997);
    EXPECT_FALSE(table->Active()) << "and a closed one closed";

    TRestructureRecord record;
    record.ResetBlobSize = true;
    for (int size : {63, 65537}) {
        record.BlobBlockSize = size;
        if (Memory())
            EXPECT_EQ(ErrorCode([&] { table->RestructureTable(record); }), 10766);
        else
            EXPECT_EQ(ErrorText([&] { table->RestructureTable(record); }).find(std::to_string(size) +
                                                                             " is not a valid value (min. length 64, "
                                                                             "max. length 65536) bytes") != std::string::npos,
                      true)
                << size;
    }
    if (!Memory()) {
        EXPECT_EQ(ErrorCode([&] { table->RestructureTable(record); }), 10029);
        DataBase->StartTransaction();
        record.BlobBlockSize = 64;
        EXPECT_EQ(ErrorCode([&] { table->RestructureTable(record); }), 10122);
        table->Open();
        EXPECT_EQ(ErrorCode([&] { table->EmptyTable(); }), 10122);
        table->Close();
        DataBase->Rollback();
        auto other = Table();
        other->Open();
        EXPECT_EQ(ErrorCode([&] { table->RestructureTable(record); }), 10031);
    }
    table->Open();
    EXPECT_THROW(table->RestructureTable(record), EDatabaseError) << "an open table";
    EXPECT_EQ(ErrorCode([&] { table->ImportData(*table); }), 8576);
}

// A source for imports: a table "Src" with N records (ID, NAME, AGE as text).
class ImportTest : public TableTest {
protected:
    std::unique_ptr<TOrqTable> Source(int N) {
        Create("Src", {{"ID", ftInteger}, {"NAME", ftString, 16}, {"AGE", ftString, 8}},
               {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}});
        auto source = Table("Src");
        source->Open();
        for (int id = 1; id <= N; ++id) {
            source->Append();
            source->FieldByName("ID")->SetAsInteger(id);
            source->FieldByName("NAME")->SetAsString("s" + std::to_string(id));
            source->FieldByName("AGE")->SetAsString(id == 3 ? "old" : std::to_string(id));
            source->Post();
        }
        return source;
    }
    static bool Logged(const std::string& Text) {
        std::unique_ptr<TStringList> lines = GDBLogger()->LogSnapshot();
        for (int i = 0; i < lines->Count(); ++i)
            if (lines->Strings(i).find(Text) != std::string::npos) return true;
        return false;
    }
};

TEST_P(ImportTest, ImportsWithProgressFailuresAndLog) {
    GDBLogger()->Clear();
    auto source = Source(40);
    auto table = Table();
    table->Open();
    AddRow(*table, 20, "already", 1);  // the source's record 20 collides
    table->GetRestructureFieldDefs();
    std::vector<int> progress;
    table->SetOnUpdateProgress([&](int Percent, bool&) { progress.push_back(Percent); });
    EXPECT_EQ(table->ImportData(*source), 39);
    EXPECT_EQ(table->RecordCount(), 40);
    // Every second record of 40 that was added (the 20th failed): 100 per record added over 40.
    ASSERT_EQ(progress.size(), 19u);
    EXPECT_EQ(progress.front(), 5);
    EXPECT_EQ(progress.back(), 97);
    EXPECT_TRUE(table->FindKey({Variant(3)}));
    EXPECT_TRUE(table->FieldByName("AGE")->IsNull()) << "a value that does not convert is left empty";
    EXPECT_TRUE(table->FindKey({Variant(21)})) << "the records after a failed one still come";
    EXPECT_TRUE(Logged("Source field [ID] mapped to Field [ID]"));
    EXPECT_TRUE(Logged("No Source field set for Field [BORN]"));
    EXPECT_TRUE(Logged("Record 2  Source field \"AGE       \" could not be converted"));
    EXPECT_TRUE(Logged("Record 19 could not be added. Error: "));
    // The totals once, at the end: the records' progress is the handler's, not the log's.
    std::unique_ptr<TStringList> lines = GDBLogger()->LogSnapshot();
    const auto count = [&](const std::string& Text) {
        int n = 0;
        for (int i = 0; i < lines->Count(); ++i) n += lines->Strings(i).find(Text) != std::string::npos;
        return n;
    };
    EXPECT_EQ(count("Starting import"), 1);
    EXPECT_EQ(count("Errors detected = "), 1);
    EXPECT_NE(lines->Strings(lines->Count() - 2).find("People.DataImport : Errors detected = 2"), std::string::npos);
    EXPECT_NE(lines->Strings(lines->Count() - 1).find("People.DataImport : Records inserted = 39"), std::string::npos);
    EXPECT_EQ(table->State(), dsBrowse);
}

// An import into an encrypted table, or from one, keeps the source's values (and error texts,
// which may quote them) out of the log; the record numbers and field names stay.
TEST_P(ImportTest, EncryptedTablesKeepTheirValuesOutOfTheLog) {
    auto source = Source(4);  // record 3's AGE "old" is no number
    const std::vector<TFieldShape> fields{{"ID", ftInteger}, {"NAME", ftString, 16}, {"AGE", ftInteger}};
    const std::vector<TIndexShape> key{{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}};
    CreateTable(*DataBase, "Secret", fields, key, Memory(), encStrong);
    CreateTable(*DataBase, "Plain", fields, key, Memory());
    auto secret = Table("Secret");
    secret->Open();
    secret->GetRestructureFieldDefs();
    GDBLogger()->Clear();
    EXPECT_EQ(secret->ImportData(*source), 4);
    EXPECT_TRUE(Logged("Record 2  Source field \"AGE       \" could not be converted"));
    EXPECT_TRUE(Logged("Source value \"(not shown)\"   Error: (not shown)"));
    EXPECT_FALSE(Logged("old"));
    // From the encrypted table into a plain one: a repeated key fails without its text.
    auto plain = Table("Plain");
    plain->Open();
    AddRow(*plain, 2, "there", 1);
    plain->GetRestructureFieldDefs();
    GDBLogger()->Clear();
    EXPECT_EQ(plain->ImportData(*secret), 3);
    EXPECT_TRUE(Logged("Record 1 could not be added. Error: (not shown)"));
    EXPECT_FALSE(Logged("s2"));
}

TEST_P(ImportTest, CancelStopsAndSmallSourcesReportNoProgress) {
    auto source = Source(10);
    auto table = Table();
    table->Open();
    table->GetRestructureFieldDefs();
    int calls = 0;
    table->SetOnUpdateProgress([&](int, bool& Cancel) {
        ++calls;
        Cancel = true;
    });
    EXPECT_EQ(table->ImportData(*source), 10);
    EXPECT_EQ(calls, 0) << "a step of 0: no progress";
    // Now 40 records, the first 10 already imported (they fail as duplicates).
    source->First();
    for (int id = 11; id <= 40; ++id) {
        source->Append();
        source->FieldByName("ID")->SetAsInteger(id);
        source->Post();
    }
    EXPECT_EQ(table->ImportData(*source), 2) << "cancelled at the first progress call";
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Logged("Records inserted = 2"));

    // The import's lines keep the log's line limit: its failures push the oldest lines out, and
    // the totals come last.
    table->SetOnUpdateProgress(nullptr);
    GDBLogger()->Clear();
    GDBLogger()->LogItem("Before", "an earlier line");
    const int32_t limit = GDBLogger()->MaxLogItemCount();
    GDBLogger()->SetMaxLogItemCount(20);
    EXPECT_EQ(table->ImportData(*source), 28) << "the first 12 are there already";
    const int count = GDBLogger()->LogCount();
    std::unique_ptr<TStringList> lines = GDBLogger()->LogSnapshot();
    GDBLogger()->SetMaxLogItemCount(limit);
    EXPECT_LE(count, 21) << "the limit and the line LogItem adds past it";
    EXPECT_FALSE(Logged("an earlier line"));
    EXPECT_NE(lines->Strings(count - 2).find("Errors detected = "), std::string::npos);
    EXPECT_NE(lines->Strings(count - 1).find("Records inserted = 28"), std::string::npos);
}

INSTANTIATE_CURSOR_TESTS(TableTest);
INSTANTIATE_CURSOR_TESTS(ImportTest);

}  // namespace
}  // namespace ostra::componentstest

namespace ostra::componentstest {
namespace {

// Structure changes need an exclusive connection to a database file.
class TableStructureTest : public ::testing::Test {
protected:
    void SetUp() override {
        DataBase = std::make_unique<TTestDataBase>();
        DataBase->SetDataBaseName(Dir.File("exclusive.orq"));
        DataBase->SetExclusive(true);
        DataBase->CreateDatabase();
        DataBase->SetConnected(true);
        CreateTable(*DataBase, "People", {{"ID", ftInteger}, {"NAME", ftString, 16}, {"NOTE", ftMemo}},
                    {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}}, false);
        Table = std::make_unique<TOrqTable>(nullptr);
        Table->SetDataBase(DataBase.get());
        Table->SetTableName("People");
        Table->Open();
        for (int id = 1; id <= 30; ++id) {
            Table->Append();
            Table->FieldByName("ID")->SetAsInteger(id);
            Table->FieldByName("NAME")->SetAsString(std::string(1, char('z' - id % 26)) + std::to_string(id));
            Table->Post();
        }
    }
    void TearDown() override {
        Table.reset();
        DataBase.reset();
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (Table->First(); !Table->Eof(); Table->Next()) names.push_back(Table->FieldByName("NAME")->AsString());
        return names;
    }

    test::TempDir Dir;
    std::unique_ptr<TTestDataBase> DataBase;
    std::unique_ptr<TOrqTable> Table;
};

TEST_F(TableStructureTest, LocateFollowsAnIndexMadeAgainTheOtherWayRound) {
    // What a locate learnt of an index (its key fields, their order) is not taken for the index
    // of the same name made again: the locates on NAME run on the new ascending index.
    Table->AddIndex("ixName", "NAME", TIndexOptions{ixDescending});
    ASSERT_TRUE(Table->Locate("NAME", Variant("y1"), {}));
    EXPECT_EQ(Table->FieldByName("ID")->AsInteger(), 1);
    Table->DeleteIndex("ixName");
    Table->AddIndex("ixName", "NAME", {});
    for (const auto& [name, id] : std::vector<std::pair<std::string, int>>{{"a25", 25}, {"y1", 1}, {"z26", 26}}) {
        ASSERT_TRUE(Table->Locate("NAME", Variant(name), {})) << name;
        EXPECT_EQ(Table->FieldByName("ID")->AsInteger(), id);
    }
    EXPECT_FALSE(Table->Locate("NAME", Variant("b1"), {}));
}

TEST_F(TableStructureTest, FindKeyFollowsAnIndexMadeAgainOnOtherFields) {
    // The key fields a search found for an index name are not taken for the index of that name
    // made again on another field, braced values or a vector alike.
    Table->AddIndex("ixKey", "NAME", {});
    Table->SetIndexName("ixKey");
    ASSERT_TRUE(Table->FindKey({Variant("y1")}));
    EXPECT_EQ(Table->FieldByName("ID")->AsInteger(), 1);
    Table->DeleteIndex("ixKey");
    Table->AddIndex("ixKey", "ID", {});
    Table->SetIndexName("ixKey");
    ASSERT_TRUE(Table->FindKey({Variant(7)}));
    EXPECT_EQ(Table->FieldByName("NAME")->AsString(), "s7");
    const std::vector<Variant> key{Variant(9)};
    ASSERT_TRUE(Table->FindKey(key));
    EXPECT_EQ(Table->FieldByName("NAME")->AsString(), "q9");
}

TEST_F(TableStructureTest, IndexesAddedAndDeletedKeepTheRecords) {
    // On an open table: it stays open, at its record.
    Table->First();
    Table->MoveBy(4);
    Table->AddIndex("ixName", "NAME", {});
    EXPECT_TRUE(Table->Active());
    EXPECT_EQ(Table->FieldByName("ID")->AsInteger(), 5);
    EXPECT_EQ(Table->IndexDefs().Count(), 2);
    Table->SetIndexName("ixName");
    std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), 30u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    // Deleting the current index clears the index name.
    Table->DeleteIndex("ixName");
    EXPECT_TRUE(Table->Active());
    EXPECT_EQ(Table->IndexName(), "PK");
    EXPECT_EQ(Table->IndexDefs().Count(), 1);
    EXPECT_EQ(Table->RecordCount(), 30);

    // On a closed table: opened to read the definitions, closed again.
    Table->Close();
    Table->AddIndex("ixName2", "NAME", TIndexOptions{ixDescending});
    EXPECT_FALSE(Table->Active());
    Table->SetIndexName("ixName2");
    Table->Open();
    names = Names();
    EXPECT_TRUE(std::is_sorted(names.rbegin(), names.rend()));
    EXPECT_ANY_THROW(Table->AddIndex("bad", "NOTE", {})) << "a blob key is refused";
    EXPECT_TRUE(Table->Active());
    EXPECT_EQ(Table->IndexDefs().Count(), 2);
}

TEST_F(TableStructureTest, RestructureReIndexAndEmpty) {
    Table->Close();
    TRestructureRecord record;
    record.ResetBlobSize = true;
    for (int size : {64, 65536}) {
        record.BlobBlockSize = size;
        EXPECT_EQ(Table->RestructureTable(record), 0) << size;
    }
    Table->Open();
    EXPECT_EQ(Table->RecordCount(), 30);
    EXPECT_TRUE(Table->ReIndex(false));
    EXPECT_EQ(Table->RecordCount(), 30);
    EXPECT_EQ(Table->FieldByName("ID")->AsInteger(), 1);
    Table->EmptyTable();
    EXPECT_EQ(Table->RecordCount(), 0);
    EXPECT_TRUE(Table->Eof());
    Table->Append();
    Table->FieldByName("ID")->SetAsInteger(1);
    Table->Post();
    EXPECT_EQ(Table->RecordCount(), 1);
}

}  // namespace
}  // namespace ostra::componentstest
