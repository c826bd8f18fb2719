// Filters of the engine cursor through TFilterMgr: which conditions the indexes answer and how
// completely, the results against a forced full scan (a table of chosen cases and a randomized
// run with nulls, duplicates, collation edges and both null rules), the moves through a filter
// with and without a record event, query mode, and bad filter texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <random>

#include "engine/components/orqFilterMgr.h"
#include "engine/sql/tests/support/TestExprParsing.h"
#include "engine/sql/tests/support/TestTableFields.h"
#include "engine/storage/orqCacheMgr.h"
#include "engine/storage/orqCompoundList.h"
#include "engine/storage/orqDisk.h"
#include "host/SysUtils.h"
#include "platform/FileFault.h"
#include "support/orqCursorTest.h"

namespace ostra::componentstest {
namespace {

// The texts the string fields take: a prefix and its extensions (a blank, a character above
// 255's place in the collation, 255 itself), case variants, the empty text and NULL.
const std::vector<std::string> CTexts = {"ab", "ab ", "abc", "Abc", "ABD", "ab\xB5x", "ab\xFF", "b",
                                        "ba", "zz", "a*", "", "aB"};

// An expression of the query engine over "Items" (ID, NUM), with its driver for AssignExpr.
struct TItemsExpr {
    TTableList Tables;
    const test::TTestTableFields Fields{{{"ID", ftInteger, 4}, {"NUM", ftInteger, 4}}};
    test::TExprParse Parse;
    TOrqFilterExprDriver Driver;

    explicit TItemsExpr(const std::string& Text) {
        TTableNameItem* item = Tables.Add();
        item->SetTableName("Items");
        item->SetTableFields(&Fields);
        Parse.Parser.SetTableList(&Tables);
        TOrqParserOptions options;
        options.Include(opoExtSyntax);
        EXPECT_TRUE(Parse.Parse(Text, options)) << Text;
        Driver.SetFilterExpr(Parse.Parser.Expr());
    }
};

class FilterTest : public TCursorTest {
protected:
    // "Items": ID primary; NUM (ixNum) and DNUM (ixDNum, descending) with duplicates and NULLs;
    // NAME (ixName, case-sensitive); CNOTE (ixCNote, case-insensitive); NOTE and AMT without
    // index.
    void SetUp() override {
        TCursorTest::SetUp();
        Create("Items",
               {{"ID", ftInteger}, {"NUM", ftInteger}, {"DNUM", ftInteger}, {"NAME", ftString, 6},
                {"CNOTE", ftString, 6}, {"NOTE", ftString, 6}, {"AMT", ftFloat}},
               {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}},
                {"ixNum", "NUM", {}},
                {"ixDNum", "DNUM", TIndexOptions{ixDescending}},
                {"ixName", "NAME", {}},
                {"ixCNote", "CNOTE", TIndexOptions{ixCaseInsensitive}}});
        Cursor = Open("Items", "ixNum");
    }
    // Count rows with random values (seeded), NULL about one time in seven.
    void Fill(int Count, unsigned Seed) {
        std::mt19937 random(Seed);
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        auto maybeNull = [&](Variant v) { return pick(7) == 0 ? Null() : v; };
        for (int id = 1; id <= Count; ++id)
            Insert(*Cursor, {{"ID", id},
                             {"NUM", maybeNull(pick(10))},
                             {"DNUM", maybeNull(pick(10))},
                             {"NAME", maybeNull(CTexts[size_t(pick(int(CTexts.size())))])},
                             {"CNOTE", maybeNull(CTexts[size_t(pick(int(CTexts.size())))])},
                             {"NOTE", maybeNull(CTexts[size_t(pick(int(CTexts.size())))])},
                             {"AMT", maybeNull(pick(20) / 2.0)}});
    }
    TFilterMgr& Mgr(TOrqDataSet& C) { return static_cast<TFilterMgr&>(C.FilterMgr()); }
    // The records (IDs, in cursor order) that Text selects, through the indexes or by a full scan.
    std::vector<int> Select(TOrqDataSet& C, const std::string& Text, TFilterOptions Options = {},
                            bool FullScan = false, bool ExcludeNulls = false) {
        C.InternalClearFilter();
        C.SetFilterText(Text);
        C.SetFilterOptions(Options);
        Mgr(C).SetForceFullScan(FullScan);
        Mgr(C).SetExcludeRelopNulls(ExcludeNulls);
        C.InternalSetFilter();
        std::vector<int> ids;
        for (uint32_t address : Mgr(C).GetCurrentFilterList()->List1()) {
            C.ReadRecordBuffer(address, nullptr);
            ids.push_back(GetValue(C, "ID").AsInteger());
        }
        return ids;
    }
    TOrqFilterOptimisationLevel Level(TOrqDataSet& C) { return Mgr(C).Evaluator()->OptimisationLevel(); }
    // Whether every record number of the current filter is the record's number in cursor order.
    bool NumbersAreTheCursors(TOrqDataSet& C) {
        TCompoundList all;
        C.InternalPrepareMasterRecordList(all);
        std::map<uint32_t, int32_t> number;
        for (int i = 0; i < all.Count(); ++i) number[all.List1()[size_t(i)]] = all.List2()[size_t(i)];
        const TCompoundList& list = *Mgr(C).GetCurrentFilterList();
        for (int i = 0; i < list.Count(); ++i)
            if (number[list.List1()[size_t(i)]] != list.List2()[size_t(i)]) return false;
        return true;
    }

    std::unique_ptr<TOrqDataSet> Cursor;
};

// The filter-to-index table: the level each condition reaches, and the same rows as a full scan.
TEST_P(FilterTest, IndexesAnswerWhatTheyCanAndAgreeWithAFullScan) {
    Fill(150, 7);
    struct TCase {
        const char* Text;
        TOrqFilterOptimisationLevel Level;
        bool CaseInsensitive;
    };
    const TCase cases[] = {
        {"NUM = 5", olFull, false},
        {"NUM <> 5", olFull, false},
        {"NUM < 5", olFull, false},
        {"NUM <= 5", olFull, false},
        {"NUM > 5", olFull, false},
        {"NUM >= 5", olFull, false},
        {"5 > NUM", olFull, false},
        {"DNUM < 4", olFull, false},
        {"DNUM BETWEEN 3 AND 7", olFull, false},
        {"NUM BETWEEN 3 AND 7", olFull, false},
        {"NUM NOT BETWEEN 3 AND 7", olFull, false},
        {"NAME LIKE 'ab%'", olPartial, false},
        {"NAME LIKE 'a%c'", olPartial, false},
        {"NAME LIKE '%b'", olNone, false},
        {"NAME NOT LIKE 'ab%'", olNone, false},
        {"NAME = 'ab*'", olPartial, false},
        {"NAME < 'ab*'", olPartial, false},
        {"NAME <> 'ab*'", olNone, false},
        {"NUM IN (1, 2, 3)", olFull, false},
        {"NUM IN (1, 1)", olFull, false},
        {"NUM NOT IN (1, 2, 3)", olNone, false},
        {"NUM IS NULL", olFull, false},
        {"NAME IS NOT NULL", olFull, false},
        {"NUM = 1 AND AMT = 2", olPartial, false},
        {"NUM = 1 OR AMT = 2", olNone, false},
        {"NUM = 1 OR NAME = 'ab'", olFull, false},
        {"NOT (NUM = 1 AND AMT = 2)", olNone, false},
        // A condition is null when it is unknown: the rows decide.
        {"(NUM = 1 AND AMT = 2) IS NOT NULL", olNone, false},
        {"(NUM = 1 AND AMT = 2) IS NULL", olNone, false},
        {"NUM + 1 IS NULL", olNone, false},
        {"NUM > 5 OR NUM < 10", olFull, false},  // every row, also the null ones
        {"NUM > 5 OR AMT < 3", olNone, false},   // two fields: not every row
        {"NUM > 5 OR DNUM < 3", olFull, false},
        {"1 = 1", olFull, false},
        {"1 = 2 OR NUM = 3", olFull, false},
        {"AMT > 5", olNone, false},
        {"NOTE = 'ab'", olNone, false},  // "NOTE" is not "CNOTE"
        {"CNOTE = 'ab'", olNone, false},
        {"CNOTE = 'ab'", olFull, true},
        {"NAME = 'ab'", olNone, true},
        {"CNOTE LIKE 'AB%'", olPartial, true},
        {"NAME = 'abcdefghij'", olNone, false},  // longer than the field: rows decide
        // Numbers an integer key cannot hold: the whole numbers next to them.
        {"NUM = 4.5", olFull, false},
        {"NUM <> 4.5", olFull, false},
        {"NUM <= 4.5", olFull, false},
        {"DNUM > 4.5", olFull, false},
        {"NUM BETWEEN 2.5 AND 30000000000", olFull, false},
        {"DNUM NOT BETWEEN 2.5 AND 6.5", olFull, false},
        {"NUM IN (4.5, 5, -30000000000)", olFull, false},
        {"NUM < -30000000000", olFull, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TFilterOptions options;
        if (c.CaseInsensitive) options.Include(foCaseInsensitive);
        const std::vector<int> indexed = Select(*Cursor, c.Text, options);
        EXPECT_EQ(Level(*Cursor), c.Level);
        EXPECT_EQ(indexed, Select(*Cursor, c.Text, options, true));
    }
}

TEST_P(FilterTest, KnownShapesSelectTheRightRows) {
    Insert(*Cursor, {{"ID", 1}, {"NUM", 1}, {"NAME", "ab"}, {"AMT", 1.0}});
    Insert(*Cursor, {{"ID", 2}, {"NUM", 7}, {"NAME", "ab "}, {"AMT", 20.0}});
    Insert(*Cursor, {{"ID", 3}, {"NAME", "ab\xB5z"}, {"AMT", 20.0}});  // NUM null
    Insert(*Cursor, {{"ID", 4}, {"NUM", 1}, {"NAME", "ac"}});
    Insert(*Cursor, {{"ID", 5}, {"NUM", 9}, {"NAME", "Ab"}, {"AMT", 3.0}});
    // Two ranges of one field cover every row (a null is below every value).
    EXPECT_EQ(Select(*Cursor, "NUM > 5 OR NUM < 10"), (std::vector<int>{3, 1, 4, 2, 5}));
    // Two fields do not (a null AMT is below 2).
    EXPECT_EQ(Select(*Cursor, "NUM > 5 OR AMT < 2"), (std::vector<int>{1, 4, 2, 5}));
    // The prefix range ends where the collation says, past "ab" + character 255.
    EXPECT_EQ(Select(*Cursor, "NAME LIKE 'ab%'"), (std::vector<int>{3, 1, 2}));
    // A repeated IN value gives its records once.
    EXPECT_EQ(Select(*Cursor, "NUM IN (1, 1)"), (std::vector<int>{1, 4}));
    // Null rows: listed by < through the index as by the scan, excluded with the null rule.
    EXPECT_EQ(Select(*Cursor, "NUM < 5"), (std::vector<int>{3, 1, 4}));
    EXPECT_EQ(Select(*Cursor, "NUM < 5", {}, false, true), (std::vector<int>{1, 4}));
    EXPECT_EQ(Select(*Cursor, "NUM <> 7", {}, false, true), (std::vector<int>{1, 4, 5}));
    // The cursor walks the filtered records in its order.
    EXPECT_EQ(Walk(*Cursor, "ID"), Ints({1, 4, 5}));
    EXPECT_EQ(Walk(*Cursor, "ID", false), Ints({5, 4, 1}));
}

// A number that an integer key cannot hold (a fraction, a number beyond the 32-bit range, a text
// that reads as one) compares as a number: through the index, ascending or descending, as by a
// full scan, under both null rules (a null is below every value unless nulls are excluded).
TEST_P(FilterTest, NumbersTheKeyCannotHoldCompareAsNumbers) {
    const Variant nums[] = {77, 78, -2, Null(), 0, 77};
    for (int id = 1; id <= 6; ++id) Insert(*Cursor, {{"ID", id}, {"NUM", nums[id - 1]}, {"DNUM", nums[id - 1]}});
    struct TCase {
        const char* Condition;  // on F
        std::vector<int> Ids;   // with nulls excluded
        bool NullBelow;         // and the null row 4 when they are not
    };
    const TCase cases[] = {
        {"F = 77.5", {}, false},
        {"F <> 77.5", {1, 2, 3, 5, 6}, true},
        {"F < 77.5", {1, 3, 5, 6}, true},
        {"F <= 77.5", {1, 3, 5, 6}, true},
        {"F > 77.5", {2}, false},
        {"F >= 77.5", {2}, false},
        {"77.5 < F", {2}, false},
        {"F < -1.5", {3}, true},
        {"F > -2.5", {1, 2, 3, 5, 6}, false},
        {"F <= '77.5'", {1, 3, 5, 6}, true},
        {"F = 77", {1, 6}, false},
        {"F BETWEEN 0.5 AND 77.5", {1, 6}, false},
        {"F BETWEEN -0.5 AND 0.5", {5}, false},
        {"F BETWEEN 0.2 AND 0.8", {}, false},
        {"F IN (77.5, 78, -2.5)", {2}, false},
        {"F = 30000000000", {}, false},
        {"F <> 30000000000", {1, 2, 3, 5, 6}, true},
        {"F < 30000000000", {1, 2, 3, 5, 6}, true},
        {"F <= -30000000000", {}, true},
        {"F > 30000000000", {}, false},
        {"F >= -30000000000", {1, 2, 3, 5, 6}, false},
        {"F < 2147483647.5", {1, 2, 3, 5, 6}, true},
        {"F > 2147483646.5", {}, false},
        {"F BETWEEN -30000000000 AND 77", {1, 3, 5, 6}, false},
        {"F BETWEEN 78 AND 30000000000", {2}, false},
        {"F BETWEEN 30000000000 AND 40000000000", {}, false},
    };
    for (const char* field : {"NUM", "DNUM"})
        for (const TCase& c : cases)
            for (bool excludeNulls : {false, true}) {
                std::string condition = c.Condition;
                condition.replace(condition.find('F'), 1, field);
                SCOPED_TRACE(condition + (excludeNulls ? " [nulls excluded]" : ""));
                std::vector<int> expected = c.Ids;
                if (c.NullBelow && !excludeNulls) expected.push_back(4);
                std::sort(expected.begin(), expected.end());
                std::vector<int> indexed = Select(*Cursor, condition, {}, false, excludeNulls);
                EXPECT_EQ(Level(*Cursor), olFull);
                std::vector<int> scanned = Select(*Cursor, condition, {}, true, excludeNulls);
                std::sort(indexed.begin(), indexed.end());
                std::sort(scanned.begin(), scanned.end());
                EXPECT_EQ(indexed, expected);
                EXPECT_EQ(scanned, expected);
            }
}

// Random conditions over random rows: through the indexes and by a full scan, the same records
// in the same (cursor) order, under both null rules and every filter option; and again with the
// ranges wider than an eighth of the table left to the rows (the choice a large table makes).
TEST_P(FilterTest, RandomConditionsAgreeWithAFullScan) {
    Fill(250, 11);
    std::vector<std::unique_ptr<TOrqDataSet>> cursors;
    for (const char* index : {"ixNum", "PK", "ixName", "ixDNum"}) cursors.push_back(Open("Items", index));
    std::mt19937 random(12345);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const std::vector<std::string> numbers = {"NUM", "DNUM", "ID", "AMT"};
    const std::vector<std::string> strings = {"NAME", "CNOTE", "NOTE"};
    const std::vector<std::string> ops = {"=", "<>", "<", "<=", ">", ">="};
    auto number = [&]() { return IntToStr(pick(12) - 1) + (pick(4) == 0 ? ".5" : ""); };
    auto text = [&]() {
        std::string t = CTexts[size_t(pick(int(CTexts.size())))];
        if (pick(4) == 0 && !t.empty()) t += "*";
        return "'" + t + "'";
    };
    auto atom = [&]() -> std::string {
        const bool str = pick(2) == 0;
        const std::string f = str ? strings[size_t(pick(3))] : numbers[size_t(pick(4))];
        auto value = [&]() { return str ? text() : number(); };
        switch (pick(9)) {
            case 0:
                return f + (pick(2) ? " BETWEEN " : " NOT BETWEEN ") + value() + " AND " + value();
            case 1:
                return f + (pick(3) ? " IN (" : " NOT IN (") + value() + ", " + value() + ", " + value() + ")";
            case 2:
                return f + (pick(2) ? " IS NULL" : " IS NOT NULL");
            case 3: {
                if (!str) return value() + " " + ops[size_t(pick(6))] + " " + f;
                const char* patterns[] = {"'ab%'", "'a%'", "'A_%'", "'%b'", "'ab'", "'b_'", "'z%'"};
                return f + (pick(4) ? " LIKE " : " NOT LIKE ") + patterns[pick(7)];
            }
            case 4:
                return f + (pick(2) ? " > " : " >= ") + value() + " OR " + f + (pick(2) ? " < " : " <= ") + value();
            case 5:
                return pick(2) ? "1 = 1" : "1 = 2";
            default:
                return f + " " + ops[size_t(pick(6))] + " " + value();
        }
    };
    auto expr = [&](auto&& self, int Depth) -> std::string {
        if (Depth == 0) return atom();
        switch (pick(5)) {
            case 0:
                return "(" + self(self, Depth - 1) + ") AND (" + self(self, Depth - 1) + ")";
            case 1:
                return "(" + self(self, Depth - 1) + ") OR (" + self(self, Depth - 1) + ")";
            case 2:
                return "NOT (" + self(self, Depth - 1) + ")";
            default:
                return atom();
        }
    };
    int optimised = 0, declined = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string text = expr(expr, pick(4));
        TFilterOptions options;
        if (pick(2)) options.Include(foCaseInsensitive);
        if (pick(3) == 0) options.Include(foNoPartialCompare);
        const bool excludeNulls = pick(2) == 0;
        TOrqDataSet& cursor = *cursors[size_t(round) % cursors.size()];
        SCOPED_TRACE(text + (options.Contains(foCaseInsensitive) ? " [case-insensitive]" : "") +
                     (options.Contains(foNoPartialCompare) ? " [no partial]" : "") +
                     (excludeNulls ? " [nulls excluded]" : ""));
        std::vector<int> scanned, indexed;
        std::string scanError, indexError;
        try {
            scanned = Select(cursor, text, options, true, excludeNulls);
        } catch (const Exception& e) {
            scanError = e.Message();
        }
        TOrqFilterOptimisationLevel level = olNone;
        try {
            indexed = Select(cursor, text, options, false, excludeNulls);
            level = Level(cursor);
            if (level != olNone) ++optimised;
        } catch (const Exception& e) {
            indexError = e.Message();
        }
        ASSERT_EQ(indexError, scanError);
        ASSERT_EQ(indexed, scanned);
        if (indexError.empty()) {
            ASSERT_TRUE(NumbersAreTheCursors(cursor));
            Mgr(cursor).SetIndexRoadLimits(0, 8);
            const std::vector<int> chosen = Select(cursor, text, options, false, excludeNulls);
            if (Level(cursor) != level) ++declined;
            Mgr(cursor).SetIndexRoadLimits(C_INDEXROADMINRECORDS, 0);
            ASSERT_EQ(chosen, scanned);
            ASSERT_TRUE(NumbersAreTheCursors(cursor));
        }
    }
    EXPECT_GT(optimised, 100);  // the run exercised the indexes, not only scans
    EXPECT_GT(declined, 30);    // and the choice of the ranges worth listing
}

// Ranges of a few percent of a table: listed from the index while the page cache holds the
// table's record pages (a table in memory always), left to the rows while it holds none; the
// same filters evaluated again as the cache fills, empties and fills again, and after rows were
// added, each time the records and numbers of a full scan.
TEST_P(FilterTest, TheIndexRoadFollowsWhatTheCacheHoldsAndAnswersTheSame) {
    Fill(600, 23);
    TOrqDataSet& cursor = *Cursor;
    // The choice made on a table this small too.
    Mgr(cursor).SetIndexRoadLimits(0, 0);
    TCacheMgr* cache = Memory() ? nullptr : &DataBase->DiskMgr()->File().PageCache();
    if (cache) cache->ResetPageCount(1000);
    // Every record read through the cache, so that it holds every record page.
    auto warm = [&] {
        if (!cache) return;
        cache->HoldPages(1000);
        TCompoundList all;
        cursor.InternalPrepareMasterRecordList(all);
        for (const uint32_t address : all.List1()) cursor.ReadRecordBuffer(address, nullptr);
    };
    auto cold = [&] {
        if (cache) cache->ClearCache();
    };
    // NUM takes ten values: each about 8% of the records.
    struct TCase {
        const char* Text;
        TOrqFilterOptimisationLevel Warm;  // cold: olNone on disk
    };
    const TCase cases[] = {{"NUM = 3", olFull},
                           {"NUM = 3 OR NUM = 8", olFull},
                           {"NUM = 3 AND AMT > 4", olPartial},
                           {"NUM BETWEEN 4 AND 4", olFull},
                           {"NUM >= 2 AND NUM <= 5", olNone}};  // a third of the table: the walk
    // The full scan reads every record page through the cache: the cache is emptied again
    // before each filter that should find it empty.
    auto check = [&](bool Warm, const std::string& Stage) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(Stage + ": " + c.Text);
            if (!Warm) cold();
            const std::vector<int> indexed = Select(cursor, c.Text);
            EXPECT_EQ(Level(cursor), Warm || Memory() ? c.Warm : olNone);
            ASSERT_TRUE(NumbersAreTheCursors(cursor));
            ASSERT_EQ(indexed, Select(cursor, c.Text, {}, true));
        }
    };
    warm();
    check(true, "cached");
    cold();
    check(false, "not cached");
    warm();
    check(true, "cached again");
    // Rows added: the filter evaluated again over the grown table, listed as before.
    for (int id = 601; id <= 700; ++id) Insert(cursor, {{"ID", id}, {"NUM", id % 10}, {"AMT", 1.0}});
    warm();
    check(true, "grown, cached");
    // The same evaluator evaluated again after rows were added elsewhere, the cache emptied
    // meanwhile: the walk that answers it first loads the pages again.
    Select(cursor, "NUM = 3");
    ASSERT_EQ(Level(cursor), olFull);
    std::unique_ptr<TOrqDataSet> other = Open("Items", "ixNum");
    for (int id = 701; id <= 720; ++id) Insert(*other, {{"ID", id}, {"NUM", 3}});
    cold();
    Mgr(cursor).ResetFilter();
    std::vector<int> ids;
    for (const uint32_t address : Mgr(cursor).GetCurrentFilterList()->List1()) {
        cursor.ReadRecordBuffer(address, nullptr);
        ids.push_back(GetValue(cursor, "ID").AsInteger());
    }
    EXPECT_EQ(ids, Select(*other, "NUM = 3", {}, true));
    EXPECT_TRUE(NumbersAreTheCursors(cursor));
}

// A query's filter takes its rows in the order found, none numbered in the cursor's order: from a
// table whose record pages the cache does not hold, a range of 2 % of the rows is still listed
// from the index, where a cursor's filter walks every record; the same rows either way.
TEST_P(FilterTest, AQuerysNarrowRangeIsListedWhereTheCursorsIsWalked) {
    if (Memory()) GTEST_SKIP() << "a table in memory lists such a range in either order";
    Fill(600, 29);
    TOrqDataSet& cursor = *Cursor;
    Mgr(cursor).SetIndexRoadLimits(0, 0);
    TCacheMgr& cache = DataBase->DiskMgr()->File().PageCache();
    cache.ResetPageCount(1000);
    const char* text = "ID BETWEEN 100 AND 111";
    cache.ClearCache();
    const std::vector<int> walked = Select(cursor, text);
    EXPECT_EQ(Level(cursor), olNone);
    EXPECT_EQ(walked, Select(cursor, text, {}, true));
    DataBase->SetQueryActive(true);
    cache.ClearCache();
    std::vector<int> listed = Select(cursor, text);
    EXPECT_EQ(Level(cursor), olFull);
    DataBase->SetQueryActive(false);
    std::vector<int> expected = walked;
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

// One cursor's filters evaluated one after another, each list made in the memory the one before
// left (a large list's memory let go, a small one's kept): results of thousands of records, of
// one, of none, answered by an index wholly, partly and not at all, each against a full scan and
// with the cursor's record numbers.
TEST_P(FilterTest, FiltersEvaluatedInTurnHoldOnlyTheirOwnRecords) {
    Fill(2000, 7);
    TOrqDataSet& cursor = *Cursor;
    const char* texts[] = {"ID <= 1500", "ID = 7", "NUM = 3", "ID > 2000", "AMT > 6",
                           "ID <= 1300 AND AMT > 5", "ID >= 10 AND ID <= 1100", "NUM IN (1, 2)", "ID = 1999"};
    std::mt19937 random(59);
    for (int round = 0; round < 40; ++round) {
        const std::string text = texts[random() % std::size(texts)];
        SCOPED_TRACE(text);
        const std::vector<int> scanned = Select(cursor, text, {}, true);
        ASSERT_EQ(Select(cursor, text), scanned);
        ASSERT_TRUE(NumbersAreTheCursors(cursor));
    }
}

// Filters of every share of a table filled in a shuffled key order (a few records to nearly all),
// answered by an index, partly or not at all: each holds exactly the records a model selects, in
// cursor order with their record numbers, also after the same connection inserted, changed and
// deleted records between evaluations; a walk through the filtered cursor meets the same records.
TEST_P(FilterTest, FiltersOfEveryShareMatchAModelInCursorOrderUnderEdits) {
    std::mt19937 random(58);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    std::vector<int> ids(700);
    std::iota(ids.begin(), ids.end(), 1);
    std::shuffle(ids.begin(), ids.end(), random);
    std::map<int, std::pair<int, double>> rows;  // ID -> (NUM, AMT)
    for (const int id : ids) {
        rows[id] = {pick(50), pick(40) / 2.0};
        Insert(*Cursor, {{"ID", id}, {"NUM", rows[id].first}, {"AMT", rows[id].second}});
    }
    std::vector<std::unique_ptr<TOrqDataSet>> cursors;
    for (const char* index : {"PK", "ixNum"}) cursors.push_back(Open("Items", index));
    // The records the model selects, in the cursor's order with their record numbers.
    auto expected = [&](TOrqDataSet& C, const std::function<bool(int, double)>& Selects) {
        TCompoundList all, chosen;
        C.InternalPrepareMasterRecordList(all);
        for (int i = 0; i < all.Count(); ++i) {
            C.ReadRecordBuffer(all.List1()[size_t(i)], nullptr);
            const auto& [num, amt] = rows.at(GetValue(C, "ID").AsInteger());
            if (Selects(num, amt)) chosen.Add(all.List1()[size_t(i)], all.List2()[size_t(i)]);
        }
        return std::make_pair(chosen.List1(), chosen.List2());
    };
    auto edit = [&] {
        for (int k = 0; k < 40; ++k) {
            const int id = std::next(rows.begin(), pick(int(rows.size())))->first;
            Cursor->InitializeNewRecord(Cursor->RecordBuffer(), false);
            SetValue(*Cursor, "ID", id);
            ASSERT_TRUE(Cursor->Find(stEQ, "PK", nullptr));
            if (pick(2) == 0) {
                ASSERT_EQ(Cursor->DeleteRecord(nullptr), 0);
                rows.erase(id);
            } else {
                rows[id] = {pick(50), pick(40) / 2.0};
                SetValue(*Cursor, "NUM", rows[id].first);
                SetValue(*Cursor, "AMT", rows[id].second);
                Cursor->UpdateRecord();
            }
        }
        for (int k = 0; k < 30; ++k) {
            const int id = 1000 + int(rows.size()) * 7 + k;
            rows[id] = {pick(50), pick(40) / 2.0};
            Insert(*Cursor, {{"ID", id}, {"NUM", rows[id].first}, {"AMT", rows[id].second}});
        }
    };
    for (int round = 0; round < 4; ++round) {
        for (const int limit : {1, 2, 8, 25, 50}) {
            const double amount = pick(40) / 2.0;
            const std::vector<std::pair<std::string, std::function<bool(int, double)>>> cases = {
                {"NUM < " + std::to_string(limit), [&](int N, double) { return N < limit; }},
                {"NUM < " + std::to_string(limit) + " AND AMT >= " + std::to_string(amount),
                 [&](int N, double A) { return N < limit && A >= amount; }},
                {"AMT >= " + std::to_string(amount) + " OR NUM < " + std::to_string(limit),
                 [&](int N, double A) { return A >= amount || N < limit; }},
            };
            for (const auto& [text, selects] : cases)
                for (auto& cursor : cursors) {
                    SCOPED_TRACE(text + " on " + cursor->IndexName() + ", round " + std::to_string(round));
                    const auto want = expected(*cursor, selects);
                    Select(*cursor, text);
                    const TCompoundList& list = *Mgr(*cursor).GetCurrentFilterList();
                    ASSERT_EQ(list.List1(), want.first);
                    ASSERT_EQ(list.List2(), want.second);
                    std::vector<Variant> walked = Walk(*cursor, "ID"), model;
                    for (const uint32_t address : want.first) {
                        cursor->ReadRecordBuffer(address, nullptr);
                        model.push_back(GetValue(*cursor, "ID"));
                    }
                    ASSERT_EQ(walked, model);
                }
        }
        edit();
    }
}

// A field compared with a number is read without Variants: the same rows as the field inside
// arithmetic, which takes the Variant rules, for every operator, operand order, integer and
// float fields, under both null rules, and records deleted and added again.
TEST_P(FilterTest, NumberComparisonsAgreeWithTheVariantRules) {
    Fill(120, 5);
    // Free record blocks among live ones, some of them used again by the last adds.
    for (int id = 300; id < 340; ++id) {
        Insert(*Cursor, {{"ID", id}, {"NUM", 3}, {"AMT", 2.5}});
        if (id % 2 == 0) {
            ASSERT_EQ(Cursor->DeleteRecord(nullptr), 0);
        }
    }
    for (int id = 200; id < 220; ++id) Insert(*Cursor, {{"ID", id}, {"NUM", id % 7}, {"AMT", (id % 9) / 4.0}});
    // Whole numbers, fractions and numbers beyond an integer field's range.
    const std::vector<std::pair<const char*, std::vector<const char*>>> cases = {
        {"NUM", {"3", "-1", "0", "205", "3.5", "-0.5", "30000000000", "-30000000000"}},
        {"DNUM", {"3", "2.5", "-30000000000"}},
        {"ID", {"3", "-1", "0", "205", "204.5", "30000000000"}},
        {"AMT", {"3", "-1", "0", "2.5", "1.25", "205"}}};
    for (bool excludeNulls : {false, true})
        for (const auto& [field, constants] : cases)
            for (const char* op : {"=", "<>", "<", "<=", ">", ">="})
                for (const char* number : constants) {
                    // A Null operand is not a number: the general rules decide it, and they
                    // tell a field from a computed Null.
                    const std::string known = std::string(" AND ") + field + " IS NOT NULL";
                    const std::string plain = std::string(field) + " " + op + " " + number + known;
                    const std::string sum = std::string("(") + field + " + 0) " + op + " " + number + known;
                    const std::string mirrored = std::string(number) + " " + op + " " + field + known;
                    const std::string mirroredSum = std::string(number) + " " + op + " (" + field + " + 0)" + known;
                    SCOPED_TRACE(plain + (excludeNulls ? " [nulls excluded]" : ""));
                    const std::vector<int> model = Select(*Cursor, sum, {}, true, excludeNulls);
                    EXPECT_EQ(Select(*Cursor, plain, {}, true, excludeNulls), model);
                    EXPECT_EQ(Select(*Cursor, plain, {}, false, excludeNulls), model) << "through the index";
                    EXPECT_EQ(Select(*Cursor, mirrored, {}, true, excludeNulls),
                              Select(*Cursor, mirroredSum, {}, true, excludeNulls));
                }
}

// A String field compared with a text constant is evaluated without Variants: row by row it
// selects what the index answers, every operator, either side, every kind of text.
TEST_P(FilterTest, TextComparisonsEvaluatedRowByRowAgreeWithTheIndex) {
    Fill(150, 9);
    for (bool excludeNulls : {false, true})
        for (const char* field : {"NAME", "CNOTE"})
            for (const std::string op : {"=", "<>", "<", "<=", ">", ">="})
                for (const std::string& text : CTexts)
                    for (const std::string& condition :
                         {std::string(field) + " " + op + " '" + text + "'", "'" + text + "' " + op + " " + field}) {
                        SCOPED_TRACE(condition + (excludeNulls ? " [nulls excluded]" : ""));
                        EXPECT_EQ(Select(*Cursor, condition, {}, true, excludeNulls),
                                  Select(*Cursor, condition, {}, false, excludeNulls));
                    }
}

// A full scan decides an AND of field-with-constant comparisons on the bytes of each record it
// reads: random such conditions over every number type and String, with NULLs, deleted records,
// both operand orders and both null rules select what the general rules select (the same
// condition with a conjunct that only they can decide).
TEST_P(FilterTest, ComparisonsDecidedOnTheRecordAgreeWithTheGeneralRules) {
    Create("Kinds",
           {{"ID", ftInteger}, {"S", ftSmallint}, {"W", ftWord}, {"C", ftCurrency}, {"F", ftFloat}, {"T", ftString, 6}},
           {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}});
    auto kinds = Open("Kinds", "PK");
    std::mt19937 random(77);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    auto maybeNull = [&](Variant v) { return pick(6) == 0 ? Null() : v; };
    for (int id = 1; id <= 160; ++id) {
        Insert(*kinds, {{"ID", id},
                        {"S", maybeNull(pick(9) - 4)},
                        {"W", maybeNull(pick(9))},
                        {"C", maybeNull(pick(17) / 4.0)},
                        {"F", maybeNull(pick(9) / 2.0 - 2)},
                        {"T", maybeNull(CTexts[size_t(pick(int(CTexts.size())))])}});
        if (id % 9 == 0) {
            ASSERT_EQ(kinds->DeleteRecord(nullptr), 0);
        }
    }
    const std::vector<std::string> ops = {"=", "<>", "<", "<=", ">", ">="};
    auto comparison = [&]() {
        std::string field, value;
        switch (pick(5)) {
            case 0:
                field = "S", value = IntToStr(pick(9) - 4) + (pick(4) ? "" : ".5");
                break;
            case 1:
                field = "W", value = IntToStr(pick(9) - 1) + (pick(4) ? "" : ".5");
                break;
            case 2:
                field = "C", value = IntToStr(pick(5)) + (pick(2) ? ".25" : pick(2) ? "" : ".25001");
                break;
            case 3:
                field = "F", value = IntToStr(pick(5) - 2) + (pick(2) ? ".5" : "");
                break;
            default:
                field = "T", value = "'" + CTexts[size_t(pick(int(CTexts.size())))] + "'";
        }
        const std::string& op = ops[size_t(pick(6))];
        return pick(3) ? field + " " + op + " " + value : value + " " + op + " " + field;
    };
    int selected = 0;
    for (int round = 0; round < 200; ++round) {
        std::string condition = comparison();
        for (int n = pick(3); n > 0; --n) condition = "(" + condition + ") AND " + comparison();
        const bool excludeNulls = pick(2) == 0;
        SCOPED_TRACE(condition + (excludeNulls ? " [nulls excluded]" : ""));
        const std::vector<int> onRecord = Select(*kinds, condition, {}, true, excludeNulls);
        ASSERT_EQ(onRecord, Select(*kinds, condition + " AND (ID + 0) > 0", {}, true, excludeNulls));
        selected += int(onRecord.size());
    }
    EXPECT_GT(selected, 1000);  // the conditions select rows, not only nothing
}

TEST_P(FilterTest, MovesThroughTheFilterWithARecordEvent) {
    for (int id = 1; id <= 10; ++id) Insert(*Cursor, {{"ID", id}, {"NUM", id}});
    ASSERT_EQ(Select(*Cursor, "NUM >= 3 AND NUM <= 8"), (std::vector<int>{3, 4, 5, 6, 7, 8}));
    TFilterMgr& mgr = Mgr(*Cursor);
    const std::vector<uint32_t> list = mgr.GetCurrentFilterList()->List1();
    const uint32_t third = list[0], eighth = list[5];
    EXPECT_EQ(mgr.MoveBy(eighth, 1), 0u);
    EXPECT_EQ(mgr.MoveBy(eighth, 0), eighth);
    EXPECT_EQ(mgr.MoveBy(third, 5), eighth);
    EXPECT_EQ(mgr.MoveToEnd(true), third);
    EXPECT_EQ(mgr.MoveToEnd(false), eighth);
    EXPECT_EQ(mgr.GetFilterRecordCount(), 6);
    // Records outside the filter find their neighbours in cursor order.
    TCompoundList master;
    Cursor->InternalPrepareMasterRecordList(master);
    const std::vector<uint32_t> all = master.List1();
    EXPECT_EQ(mgr.FindNearest(all[0], true), third);
    EXPECT_EQ(mgr.FindNearest(all[9], true), 0u);
    EXPECT_EQ(mgr.FindFilterRecord(all[9], stLEG), eighth);
    EXPECT_EQ(mgr.FindFilterRecord(all[1], stEQ), 0u);
    EXPECT_EQ(mgr.GetRecNo(eighth), 8);

    // An event that rejects odd NUM values, together with the text.
    Cursor->SetOnFilterRecord([](TDataSet*, bool&) {});
    const int num = Cursor->GetFieldNo("NUM");
    Cursor->SetFilterEventHandler([&](uint8_t* Record) {
        Variant v;
        Cursor->DataSetGetFieldDataFromRecBufAsVariant(Record, num, v);
        return v.AsInteger() % 2 == 0;
    });
    Cursor->InternalClearFilter();
    Cursor->InternalSetFilter();
    EXPECT_EQ(mgr.GetFilterRecordCount(), 3);
    EXPECT_EQ(mgr.MoveToEnd(true), list[1]);  // NUM 4
    EXPECT_EQ(mgr.MoveBy(list[1], 1), list[3]);
    EXPECT_EQ(mgr.MoveBy(list[1], 2), list[5]);
    EXPECT_EQ(mgr.MoveBy(list[5], -2), list[1]);
    EXPECT_FALSE(mgr.CheckRecordInFilter(list[0]));
    EXPECT_EQ(Walk(*Cursor, "NUM"), Ints({4, 6, 8}));
}

// Walks through a filter outside a lock read the following passing records ahead: forwards,
// backwards and turning at random they meet the filter's records in cursor order, and an
// update of the current record, a new filter and an emptied filter start afresh.
TEST_P(FilterTest, WalksThroughTheFilterReadAheadAndTurn) {
    Fill(1500, 11);
    const std::vector<int> model = Select(*Cursor, "AMT > 3 AND NOTE <> 'zz'", {}, true);
    ASSERT_GT(model.size(), 200u);
    std::vector<Variant> expected = Ints(model);
    EXPECT_EQ(Walk(*Cursor, "ID"), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(Walk(*Cursor, "ID", false), expected);

    std::mt19937 random(5);
    ASSERT_TRUE(Cursor->DataSetFirst());
    size_t at = 0;
    for (int move = 0; move < 3000; ++move) {
        const bool forward = random() % 5 != 0;  // mostly forwards, so the fills grow
        const bool moved = forward ? Cursor->DataSetNext() : Cursor->DataSetPrior();
        ASSERT_EQ(moved, forward ? at + 1 < model.size() : at > 0) << move;
        if (moved) at = forward ? at + 1 : at - 1;
        ASSERT_EQ(GetValue(*Cursor, "ID").AsInteger(), model[at]) << move;
        if (at + 1 == model.size()) {
            ASSERT_TRUE(Cursor->DataSetFirst());
            at = 0;
        }
    }

    // An update of the current record (outside a lock the filter's list keeps it until the
    // filter is evaluated again): the moves after it read the record as it is now, not as it
    // was read ahead.
    ASSERT_TRUE(Cursor->DataSetFirst());
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(Cursor->DataSetNext());
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(Cursor->DataSetPrior());  // served from the fill
    SetValue(*Cursor, "AMT", 0.5);
    Cursor->UpdateRecord();
    ASSERT_TRUE(Cursor->DataSetNext());
    EXPECT_EQ(GetValue(*Cursor, "ID").AsInteger(), model[29]);
    ASSERT_TRUE(Cursor->DataSetPrior());
    EXPECT_EQ(GetValue(*Cursor, "ID").AsInteger(), model[28]);
    EXPECT_EQ(GetValue(*Cursor, "AMT").AsDouble(), 0.5);

    // Another filter, then none: the records read ahead for this one serve neither.
    const std::vector<int> other = Select(*Cursor, "AMT <= 3", {}, true);
    EXPECT_EQ(Walk(*Cursor, "ID"), Ints(other));
    Cursor->InternalClearFilter();
    Cursor->SetFilterText("");
    EXPECT_EQ(Walk(*Cursor, "ID").size(), 1500u);
}

// A walk through a filter whose evaluating walk keeps hundreds of wide records (past the small
// chunks into large ones), against a model of the rows: every record in key order, with its
// bytes as stored; and filters passing more records than are kept.
TEST_P(FilterTest, AWalkKeepingManyWideRecordsAgreesWithTheRows) {
    // Four texts of up to 250 characters: records of about 1 KB.
    Create("Wide",
           {{"ID", ftInteger}, {"AMT", ftInteger}, {"T1", ftString, 250}, {"T2", ftString, 250},
            {"T3", ftString, 250}, {"T4", ftString, 250}},
           {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}});
    auto cursor = Open("Wide", "PK");
    constexpr int Rows = 6000;
    std::mt19937 random(77);
    auto text = [](int Id, int Field) { return std::string(size_t(190 + Id % 50), char('a' + (Id + Field) % 26)) + IntToStr(Id); };
    std::map<int, int> amounts;  // ID -> AMT
    for (int i = 0; i < Rows; ++i) {
        const int id = int(int64_t(i) * 4999 % Rows) + 1;  // keys in a scattered order
        const int amt = int(random() % 100);
        amounts[id] = amt;
        Insert(*cursor, {{"ID", id}, {"AMT", amt}, {"T1", text(id, 1)}, {"T2", text(id, 2)}, {"T3", text(id, 3)},
                         {"T4", text(id, 4)}});
    }
    for (int low : {88, 97, 50}) {
        SCOPED_TRACE("AMT > " + IntToStr(low));
        cursor->InternalClearFilter();
        cursor->SetFilterText("AMT > " + IntToStr(low));
        cursor->InternalSetFilter();
        std::vector<Variant> expectedIds, expectedFirst, expectedLast;
        for (const auto& [id, amt] : amounts)
            if (amt > low) {
                expectedIds.push_back(Variant(id));
                expectedFirst.push_back(Variant(text(id, 1)));
                expectedLast.push_back(Variant(text(id, 4)));
            }
        EXPECT_EQ(Walk(*cursor, "ID"), expectedIds);
        EXPECT_EQ(Walk(*cursor, "T1"), expectedFirst);
        EXPECT_EQ(Walk(*cursor, "T4"), expectedLast);
        // Positions asked out of the walk's order (the list's positions are then made): each
        // record's neighbours, and records outside the filter.
        const std::vector<uint32_t> list = Mgr(*cursor).GetCurrentFilterList()->List1();
        ASSERT_EQ(list.size(), expectedIds.size());
        for (int probe = 0; probe < 200; ++probe) {
            const size_t at = size_t(random() % list.size());
            EXPECT_EQ(Mgr(*cursor).MoveBy(list[at], 1), at + 1 < list.size() ? list[at + 1] : 0u);
            EXPECT_EQ(Mgr(*cursor).MoveBy(list[at], -1), at > 0 ? list[at - 1] : 0u);
        }
        TCompoundList all;
        cursor->InternalPrepareMasterRecordList(all);
        int outside = 0;
        for (uint32_t address : all.List1())
            if (std::find(list.begin(), list.end(), address) == list.end() && ++outside <= 50)
                EXPECT_FALSE(Mgr(*cursor).CheckRecordInFilter(address));
    }
}

// A filter whose kept records outgrow their memory (made small here): the rest go to a spill
// file and come back in cursor order a segment at a time. Against a model of the rows, walked
// forwards, backwards and by random steps, for results ordered by their keys, by a walk of the
// index and past the share of kept records, on a plain and an encrypted table; when a spill file
// cannot be made, written or read the walk reads the pages and agrees just the same; a record
// changed by another cursor shows at once.
TEST_P(FilterTest, AWalkWhoseKeptRecordsSpillAgreesWithTheRows) {
    struct TSmallKeptMemory {
        TSmallKeptMemory() { TOrqExprDBDataProvider::SetKeptMatchBytes(16 << 10); }
        ~TSmallKeptMemory() { TOrqExprDBDataProvider::SetKeptMatchBytes(TOrqExprDBDataProvider::CKeptMatchBytes); }
    } small;
    // Fails every call Op on a file whose name holds Prefix after the first Skip of them.
    struct TFailSpill : platform::FileFaultInjector {
        std::string Prefix;
        platform::FileOp Op = platform::FileOp::Write;
        int Skip = 0;
        platform::FileFault Decide(platform::FileOp Call, const std::string& Path, int64_t, int64_t) override {
            if (Call == Op && Path.find(Prefix) != std::string::npos && Skip-- <= 0) return {EIO, -1};
            return {};
        }
    };
    struct TCase {
        const char* Name;
        const char* Prefix;  // empty: no fault
        platform::FileOp Op;
        int Skip;
        bool KeptAll;  // every match of "AMT > 90" stays kept (on disk)
    };
    const TCase cases[] = {{"no fault", "", platform::FileOp::Write, 0, true},
                           {"spill write", ".ostra-matches-", platform::FileOp::Write, 0, false},
                           {"later spill write", ".ostra-matches-", platform::FileOp::Write, 1, true},
                           {"spill read", ".ostra-matches-", platform::FileOp::Read, 0, false},
                           {"ranked write", ".ostra-ranked-", platform::FileOp::Write, 3, false},
                           {"ranked read", ".ostra-ranked-", platform::FileOp::Read, 2, true},
                           {"no temporary folder", nullptr, platform::FileOp::Write, 0, false}};
    constexpr int Rows = 2000;
    auto text = [](int Id) { return std::string(size_t(120 + Id % 40), char('a' + Id % 26)) + IntToStr(Id); };
    for (const TEncryptionLevel level : {encNone, encStrong}) {
        const std::string table = level == encNone ? "Spill" : "SpillStrong";
        CreateTable(*DataBase, table, {{"ID", ftInteger}, {"AMT", ftInteger}, {"T1", ftString, 200}},
                    {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}}, Memory(), level);
        auto cursor = Open(table, "PK");
        std::mt19937 random(91);
        std::map<int, int> amounts;  // ID -> AMT
        // The rows in one transaction on a file: they lie where autocommitted inserts put them,
        // and the walks start from an empty page cache rather than one holding the transaction's.
        if (!Memory()) DataBase->StartTransaction();
        for (int i = 0; i < Rows; ++i) {
            const int id = int(int64_t(i) * 1333 % Rows) + 1;  // keys in a scattered order
            amounts[id] = int(random() % 100);
            Insert(*cursor, {{"ID", id}, {"AMT", amounts[id]}, {"T1", text(id)}});
        }
        if (!Memory()) {
            DataBase->Commit();
            DataBase->DiskMgr()->File().PageCache().ClearCache();
        }
        for (const TCase& c : cases)
            // 1% (ordered by keys), 9% (by a walk of the index), 40% (past a quarter kept); the
            // encrypted table's spill without faults.
            for (const int low : {98, 90, 59}) {
                if (level != encNone && &c != &cases[0]) continue;
                SCOPED_TRACE(table + ", " + c.Name + ", AMT > " + IntToStr(low));
                TFailSpill fail;
                fail.Prefix = c.Prefix ? c.Prefix : "";
                fail.Op = c.Op;
                fail.Skip = c.Skip;
                std::unique_ptr<platform::ScopedFileFaultInjector> injected;
                if (c.Prefix && *c.Prefix) injected = std::make_unique<platform::ScopedFileFaultInjector>(fail);
                const char* tmp = std::getenv("TMPDIR");
                const std::string savedTmp = tmp ? tmp : "";
                if (!c.Prefix) ::setenv("TMPDIR", (Dir.Path() + "/missing").c_str(), 1);
                cursor->InternalClearFilter();
                cursor->SetFilterText("AMT > " + IntToStr(low));
                cursor->InternalSetFilter();
                if (!c.Prefix) {
                    if (tmp) ::setenv("TMPDIR", savedTmp.c_str(), 1);
                    else ::unsetenv("TMPDIR");
                }
                if (!Memory() && low == 90) {
                    EXPECT_EQ(Mgr(*cursor).Evaluator()->Provider().KeptAll(), c.KeptAll);
                }
                std::vector<int> ids;
                std::vector<Variant> expectedIds, expectedTexts;
                for (const auto& [id, amt] : amounts)
                    if (amt > low) {
                        ids.push_back(id);
                        expectedIds.push_back(Variant(id));
                        expectedTexts.push_back(Variant(text(id)));
                    }
                EXPECT_EQ(Walk(*cursor, "ID"), expectedIds);
                EXPECT_EQ(Walk(*cursor, "T1"), expectedTexts);
                std::reverse(expectedTexts.begin(), expectedTexts.end());
                EXPECT_EQ(Walk(*cursor, "T1", false), expectedTexts);
                // Random steps, mostly forwards, with jumps back to the start.
                ASSERT_TRUE(cursor->DataSetFirst());
                size_t at = 0;
                for (int move = 0; move < 250; ++move) {
                    const bool forward = random() % 4 != 0;
                    const bool moved = forward ? cursor->DataSetNext() : cursor->DataSetPrior();
                    ASSERT_EQ(moved, forward ? at + 1 < ids.size() : at > 0) << move;
                    if (moved) at = forward ? at + 1 : at - 1;
                    ASSERT_EQ(GetValue(*cursor, "ID").AsInteger(), ids[at]) << move;
                    ASSERT_EQ(GetValue(*cursor, "T1").AsString(), text(ids[at])) << move;
                    if (random() % 50 == 0) {
                        ASSERT_TRUE(cursor->DataSetFirst());
                        at = 0;
                    }
                }
            }
        // A record changed by another cursor after the evaluation shows at the next step.
        cursor->InternalClearFilter();
        cursor->SetFilterText("AMT > 90");
        cursor->InternalSetFilter();
        std::vector<int> ids;
        for (const auto& [id, amt] : amounts)
            if (amt > 90) ids.push_back(id);
        ASSERT_GT(ids.size(), 100u);
        ASSERT_TRUE(cursor->DataSetFirst());
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(cursor->DataSetNext());
        auto other = Open(table, "PK");
        ASSERT_TRUE(other->DataSetFirst());
        while (GetValue(*other, "ID").AsInteger() != ids[80]) ASSERT_TRUE(other->DataSetNext());
        SetValue(*other, "T1", "changed");
        other->UpdateRecord();
        for (size_t i = 11; i <= 80; ++i) {
            ASSERT_TRUE(cursor->DataSetNext());
            ASSERT_EQ(GetValue(*cursor, "ID").AsInteger(), ids[i]);
            ASSERT_EQ(GetValue(*cursor, "T1").AsString(), i == 80 ? std::string("changed") : text(ids[i]));
        }
    }
}

// An ordered storage walk keeps its matches' keys up to a bound of memory (made small here, so
// that a wide key reaches it well below a 32nd of the table): a result past it is put in order
// by a walk of the index, one within it by its keys, and either way the list, its record numbers
// and the walk are the model's, forwards and backwards.
TEST_P(FilterTest, AResultPastTheKeysKeptIsOrderedByTheIndex) {
    struct TSmallKeptMemory {
        TSmallKeptMemory() { TOrqExprDBDataProvider::SetKeptMatchBytes(16 << 10); }
        ~TSmallKeptMemory() { TOrqExprDBDataProvider::SetKeptMatchBytes(TOrqExprDBDataProvider::CKeptMatchBytes); }
    } small;
    constexpr int Rows = 3000;
    CreateTable(*DataBase, "Wide", {{"ID", ftInteger}, {"CODE", ftString, 40}, {"AMT", ftInteger}},
                {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}, {"ixCode", "CODE", TIndexOptions{ixUnique}}}, Memory());
    auto cursor = Open("Wide", "ixCode");
    std::mt19937 random(58);
    std::map<std::string, int> amounts;  // CODE -> AMT
    auto code = [](int Id) { return std::string(30, 'k') + IntToStr(int64_t(Id) * 7919 % 100003); };
    if (!Memory()) DataBase->StartTransaction();
    for (int id = 1; id <= Rows; ++id) {
        amounts[code(id)] = int(random() % 1000);
        Insert(*cursor, {{"ID", id}, {"CODE", code(id)}, {"AMT", amounts[code(id)]}});
    }
    if (!Memory()) DataBase->Commit();
    // About 0.7% of the rows (within the keys kept) and 2.5% (past them, below a 32nd).
    for (const auto& [below, cut] : {std::pair{7, false}, std::pair{25, true}}) {
        SCOPED_TRACE("AMT < " + IntToStr(below));
        cursor->InternalClearFilter();
        cursor->SetFilterText("AMT < " + IntToStr(below));
        cursor->InternalSetFilter();
        EXPECT_EQ(Mgr(*cursor).Evaluator()->Provider().WalkKeysCut(), cut);
        std::vector<Variant> expected;
        for (const auto& [text, amt] : amounts)
            if (amt < below) expected.push_back(Variant(text));
        ASSERT_GT(expected.size(), 10u);
        EXPECT_EQ(Walk(*cursor, "CODE"), expected);
        EXPECT_TRUE(NumbersAreTheCursors(*cursor));
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(Walk(*cursor, "CODE", false), expected);
    }
}

// Emptying a table makes its index trees anew: an active filter text goes on selecting with the
// new trees, and an assigned expression (which only the query engine can give again) is dropped.
TEST_P(FilterTest, EmptyingTheTableKeepsTheFilterTextWorking) {
    for (int id = 1; id <= 20; ++id) Insert(*Cursor, {{"ID", id}, {"NUM", id % 10}});
    ASSERT_EQ(Select(*Cursor, "NUM >= 8").size(), 4u);
    TFilterMgr& mgr = Mgr(*Cursor);
    Cursor->DataSetEmptyTable();
    EXPECT_TRUE(mgr.Active());
    EXPECT_EQ(mgr.GetFilterRecordCount(), 0);
    Insert(*Cursor, {{"ID", 30}, {"NUM", 9}});
    Insert(*Cursor, {{"ID", 31}, {"NUM", 2}});
    mgr.ResetFilter();
    EXPECT_EQ(Walk(*Cursor, "ID"), (std::vector<Variant>{Variant(30)}));

    Cursor->InternalClearFilter();
    Cursor->SetFilterText("");
    TItemsExpr expr("NUM >= 8");
    mgr.AssignExpr(*Cursor, expr.Driver);
    EXPECT_EQ(mgr.GetFilterRecordCount(), 1);
    Cursor->DataSetEmptyTable();
    EXPECT_FALSE(mgr.Active());
    EXPECT_EQ(mgr.Evaluator(), nullptr);
}

// An index answer is put in cursor order by record numbers (a small one) or by one walk of the
// index (a large one), without the list of every record; positions, record numbers and
// neighbours are those of the full list.
TEST_P(FilterTest, ASmallIndexAnswerKeepsCursorOrderAndNeighbours) {
    for (int id = 1; id <= 80; ++id) Insert(*Cursor, {{"ID", id}, {"NUM", id % 10}});
    TFilterMgr& mgr = Mgr(*Cursor);
    TCompoundList master;
    Cursor->InternalPrepareMasterRecordList(master);
    const std::vector<uint32_t> all = master.List1();
    const std::vector<int32_t> numbers = master.List2();
    ASSERT_EQ(all.size(), 80u);
    // Each record's number and neighbours by a model: the passing records' positions in cursor
    // order.
    auto check = [&](const std::string& Text, bool FullScan, bool Small) {
        SCOPED_TRACE(Text + (FullScan ? " [full scan]" : ""));
        const std::vector<int> ids = Select(*Cursor, Text, {}, FullScan);
        EXPECT_FALSE(mgr.Evaluator()->DefaultRecordsFetched());
        std::vector<bool> passes(all.size());
        std::vector<int> expected;
        for (size_t i = 0; i < all.size(); ++i) {
            Cursor->ReadRecordBuffer(all[i], nullptr);
            const int num = GetValue(*Cursor, "NUM").AsInteger();
            passes[i] = Small ? num == 3 : num >= 3;
            if (passes[i]) expected.push_back(GetValue(*Cursor, "ID").AsInteger());
        }
        EXPECT_EQ(ids, expected);
        auto nearest = [&](size_t From, int Step) -> uint32_t {
            for (int64_t k = int64_t(From) + Step; k >= 0 && k < int64_t(all.size()); k += Step)
                if (passes[size_t(k)]) return all[size_t(k)];
            return 0;
        };
        for (size_t i = 0; i < all.size(); ++i) {
            const uint32_t a = all[i], here = passes[i] ? a : 0;
            const uint32_t below = nearest(i, -1), above = nearest(i, 1);
            EXPECT_EQ(mgr.GetRecNo(a), numbers[i]);
            EXPECT_EQ(mgr.FindFilterRecord(a, stLT), below);
            EXPECT_EQ(mgr.FindFilterRecord(a, stLE), here ? here : below);
            EXPECT_EQ(mgr.FindFilterRecord(a, stEQ), here);
            EXPECT_EQ(mgr.FindFilterRecord(a, stGE), here ? here : above);
            EXPECT_EQ(mgr.FindFilterRecord(a, stGT), above);
            EXPECT_EQ(mgr.FindFilterRecord(a, stLEG), here ? here : above ? above : below);
        }
        EXPECT_EQ(Walk(*Cursor, "ID").front().AsInteger(), expected.front());
        EXPECT_EQ(Walk(*Cursor, "ID", false).front().AsInteger(), expected.back());
    };
    for (bool fullScan : {false, true}) {
        check("NUM = 3", fullScan, true);
        check("NUM >= 3", fullScan, false);
    }
}

// A small result takes its record numbers by steps of the tree cursor when its records lie a
// few entries apart in cursor order, by key searches otherwise: records added in key order and
// in a scattered one, next to each other, 10 apart and 40 apart, from an index answer and from
// a scan in storage order.
TEST_P(FilterTest, ASmallResultIsNumberedInCursorOrder) {
    auto pk = Open("Items", "PK");
    for (bool scattered : {false, true}) {
        pk->DataSetEmptyTable();
        for (int i = 0; i < 800; ++i) {
            const int id = scattered ? (i * 307) % 800 + 1 : i + 1;
            Insert(*pk, {{"ID", id}, {"NUM", id % 10}, {"DNUM", id % 40}, {"AMT", double(id)}});
        }
        const std::pair<const char*, std::function<bool(int)>> cases[] = {
            {"AMT > 710", [](int ID) { return ID > 710; }},
            {"NUM = 3", [](int ID) { return ID % 10 == 3; }},
            {"DNUM = 7", [](int ID) { return ID % 40 == 7; }},
            {"DNUM = 7 OR AMT < 30", [](int ID) { return ID % 40 == 7 || ID < 30; }},
        };
        for (const auto& [text, passes] : cases)
            for (bool fullScan : {false, true}) {
                SCOPED_TRACE(std::string(text) + (scattered ? " [scattered]" : "") + (fullScan ? " [full scan]" : ""));
                std::vector<int> expected;
                for (int id = 1; id <= 800; ++id)
                    if (passes(id)) expected.push_back(id);
                EXPECT_EQ(Select(*pk, text, {}, fullScan), expected);
                EXPECT_FALSE(Mgr(*pk).Evaluator()->DefaultRecordsFetched());
                // The record number of ID in PK order is ID.
                const std::vector<int32_t>& numbers = Mgr(*pk).GetCurrentFilterList()->List2();
                EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.end()), expected);
            }
    }
}

// A small result of a walk over every record is put in the order of each index (ascending with
// duplicates and NULLs, descending, case-sensitive and case-insensitive text, unique) from the
// keys the walk read: against the index's whole list, with random rows and random filters on an
// unindexed field.
TEST_P(FilterTest, AScannedSmallResultTakesTheIndexOrderOfItsKeys) {
    Fill(600, 99);
    std::mt19937 random(2024);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    auto number = [](double V) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", V);
        return std::string(text);
    };
    for (const char* index : {"PK", "ixNum", "ixDNum", "ixName", "ixCNote"}) {
        auto cursor = Open("Items", index);
        TCompoundList all;
        cursor->InternalPrepareMasterRecordList(all);
        for (int round = 0; round < 12; ++round) {
            const double a = (pick(19) + 1) / 2.0, b = (pick(19) + 1) / 2.0;
            const std::string text = round % 3 == 0   ? "AMT = " + number(a)
                                     : round % 3 == 1 ? "AMT = " + number(a) + " OR AMT = " + number(b)
                                                      : "AMT = " + number(a) + " OR AMT > 9";
            SCOPED_TRACE(std::string(index) + ": " + text);
            Select(*cursor, text);
            ASSERT_EQ(Level(*cursor), olNone);
            EXPECT_FALSE(Mgr(*cursor).Evaluator()->DefaultRecordsFetched());
            // The model: the index's list of every record, kept where the record passes.
            TCompoundList expected;
            for (int i = 0; i < all.Count(); ++i) {
                cursor->ReadRecordBuffer(all.List1()[size_t(i)], nullptr);
                const Variant amt = GetValue(*cursor, "AMT");
                const double value = VarIsNull(amt) ? -1 : amt.AsDouble();
                const bool passes =
                    value == a || (round % 3 == 1 && value == b) || (round % 3 == 2 && value > 9);
                if (passes) expected.Add(all.List1()[size_t(i)], all.List2()[size_t(i)]);
            }
            const TCompoundList& found = *Mgr(*cursor).GetCurrentFilterList();
            EXPECT_EQ(found.List1(), expected.List1());
            EXPECT_EQ(found.List2(), expected.List2());
        }
    }
}

// A walk over every record numbers its matches in a unique integer index from the key values
// it read (no walk of the index): against the index's own list of every record, for each integer
// type, negative and dense values, values too sparse for the census and a descending index
// (both ordered by the index instead), results from none to every row, and again after deletes,
// changes and inserts inside a transaction.
TEST_P(FilterTest, AWalkNumbersAUniqueIntegerKeyFromTheValuesItRead) {
    constexpr int Rows = 3000;
    struct TCase {
        const char* Name;
        TFieldType Type;
        std::function<int(int)> Key;  // the key of row I (0-based), before the shuffle
        TIndexOptions Options;
        bool Census;
    };
    const TCase cases[] = {
        {"integer", ftInteger, [](int I) { return I - Rows / 2; }, TIndexOptions{ixPrimary, ixUnique}, true},
        {"smallint", ftSmallint, [](int I) { return I * 2 - Rows; }, TIndexOptions{ixPrimary, ixUnique}, true},
        {"word", ftWord, [](int I) { return I + 7; }, TIndexOptions{ixUnique}, true},
        {"sparse", ftInteger, [](int I) { return I * 1000; }, TIndexOptions{ixPrimary, ixUnique}, false},
        {"descending", ftInteger, [](int I) { return I; }, TIndexOptions{ixUnique, ixDescending}, false},
    };
    std::mt19937 random(77);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string table = std::string("Census_") + c.Name;
        Create(table, {{"ID", c.Type}, {"V", ftInteger}}, {{"ixID", "ID", c.Options}});
        auto cursor = Open(table, "ixID");
        std::vector<int> order(Rows);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), random);
        std::map<int, int> values;  // ID -> V
        if (!Memory()) DataBase->StartTransaction();
        for (const int i : order) {
            values[c.Key(i)] = int(random() % 100);
            Insert(*cursor, {{"ID", c.Key(i)}, {"V", values[c.Key(i)]}});
        }
        if (!Memory()) DataBase->Commit();
        auto check = [&] {
            TCompoundList all;
            cursor->InternalPrepareMasterRecordList(all);
            for (const int below : {0, 1, 10, 50, 100}) {
                SCOPED_TRACE("V < " + IntToStr(below));
                Select(*cursor, "V < " + IntToStr(below));
                EXPECT_EQ(Mgr(*cursor).Evaluator()->OrderedByKeyCensus(), c.Census);
                TCompoundList expected;
                for (int i = 0; i < all.Count(); ++i) {
                    cursor->ReadRecordBuffer(all.List1()[size_t(i)], nullptr);
                    if (GetValue(*cursor, "V").AsInteger() < below) expected.Add(all.List1()[size_t(i)], all.List2()[size_t(i)]);
                }
                const TCompoundList& found = *Mgr(*cursor).GetCurrentFilterList();
                ASSERT_EQ(found.List1(), expected.List1());
                ASSERT_EQ(found.List2(), expected.List2());
                std::vector<Variant> model;
                for (const auto& [k, v] : values)
                    if (v < below) model.push_back(Variant(k));
                if (c.Options.Contains(ixDescending)) std::reverse(model.begin(), model.end());
                EXPECT_EQ(Walk(*cursor, "ID"), model);
            }
        };
        check();
        if (!Memory()) DataBase->StartTransaction();
        for (int k = 0; k < 200; ++k) {
            const int key = std::next(values.begin(), int(random() % values.size()))->first;
            cursor->InitializeNewRecord(cursor->RecordBuffer(), false);
            SetValue(*cursor, "ID", key);
            ASSERT_TRUE(cursor->Find(stEQ, "ixID", nullptr));
            if (k % 2 == 0) {
                ASSERT_EQ(cursor->DeleteRecord(nullptr), 0);
                values.erase(key);
            } else {
                values[key] = int(random() % 100);
                SetValue(*cursor, "V", values[key]);
                cursor->UpdateRecord();
            }
        }
        // New keys past both ends.
        for (const int key : {c.Key(0) - 3, c.Key(Rows - 1) + 5}) {
            values[key] = int(random() % 100);
            Insert(*cursor, {{"ID", key}, {"V", values[key]}});
        }
        check();
        if (!Memory()) DataBase->Commit();
    }
}

// An expression from the query engine: ANDed with the filter text, or in its place, or only
// assessed (its level and the limits of one field).
TEST_P(FilterTest, QueryExpressionsCombineWithTheFilterText) {
    for (int id = 1; id <= 20; ++id) Insert(*Cursor, {{"ID", id}, {"NUM", id % 10}});
    TItemsExpr expr("NUM >= 7");
    TOrqFilterExprDriver& driver = expr.Driver;
    TFilterMgr& mgr = Mgr(*Cursor);
    auto ids = [&] {
        std::vector<int> result;
        for (uint32_t address : mgr.GetCurrentFilterList()->List1()) {
            Cursor->ReadRecordBuffer(address, nullptr);
            result.push_back(GetValue(*Cursor, "ID").AsInteger());
        }
        return result;
    };
    Cursor->SetFilterText("ID <= 10");
    mgr.AssignExpr(*Cursor, driver);
    EXPECT_TRUE(mgr.Active());
    EXPECT_EQ(ids(), (std::vector<int>{7, 8, 9}));
    driver.SetOverwriteExpr(true);
    mgr.AssignExpr(*Cursor, driver);
    EXPECT_EQ(ids(), (std::vector<int>{7, 17, 8, 18, 9, 19}));
    // A reset after a change reads the rows again under the same expression.
    Insert(*Cursor, {{"ID", 21}, {"NUM", 8}});
    Insert(*Cursor, {{"ID", 22}, {"NUM", 1}});
    mgr.ResetFilter();
    EXPECT_EQ(ids(), (std::vector<int>{7, 17, 8, 18, 21, 9, 19}));
    driver.SetAssessExprOnly(true);
    driver.SetLimitFieldName("NUM");
    mgr.AssignExpr(*Cursor, driver);
    EXPECT_FALSE(mgr.Active());
    EXPECT_EQ(driver.ExprOptimizationLevel(), olFull);
    EXPECT_TRUE(driver.LimitsAssessed());
    EXPECT_TRUE(driver.LimitMinSet());
    EXPECT_FALSE(driver.LimitMaxSet());
    EXPECT_EQ(driver.LimitFieldMin().AsInteger(), 7);

    // Expressions assigned one after another (the evaluator of the last one may take the next):
    // each answers alone, the filter text only while there is one, and after the cursor's
    // indexes were made again.
    auto sorted = [&] {
        std::vector<int> result = ids();
        std::sort(result.begin(), result.end());
        return result;
    };
    auto assign = [&](const std::string& Text) {
        TItemsExpr next(Text);
        mgr.AssignExpr(*Cursor, next.Driver);
    };
    Cursor->SetFilterText("");
    assign("NUM >= 8");
    EXPECT_EQ(sorted(), (std::vector<int>{8, 9, 18, 19, 21}));
    assign("ID < 3");
    EXPECT_EQ(sorted(), (std::vector<int>{1, 2}));
    Cursor->SetFilterText("ID > 15");
    assign("NUM >= 8");
    EXPECT_EQ(sorted(), (std::vector<int>{18, 19, 21}));
    Cursor->SetFilterText("");
    assign("NUM >= 8");
    EXPECT_EQ(sorted(), (std::vector<int>{8, 9, 18, 19, 21}));
    mgr.CloseFilter();
    Cursor->DataSetEmptyTable();
    Insert(*Cursor, {{"ID", 30}, {"NUM", 9}});
    Insert(*Cursor, {{"ID", 31}, {"NUM", 2}});
    assign("NUM >= 8");
    EXPECT_EQ(sorted(), (std::vector<int>{30}));
}

TEST_P(FilterTest, QueryModeNumbersRecordsByAddress) {
    for (int id = 1; id <= 5; ++id) Insert(*Cursor, {{"ID", id}, {"NUM", id}});
    TFilterMgr& mgr = Mgr(*Cursor);
    mgr.SetQueryActive(true);
    Cursor->SetFilterText("NUM > 2");
    Cursor->InternalSetFilter();
    const uint32_t first = mgr.GetCurrentFilterList()->List1()[0];
    EXPECT_EQ(mgr.GetRecNo(first), int(first));
    EXPECT_EQ(ErrorCode([&] { mgr.FindFilterRecord(first, stGT); }), 8581);
    mgr.SetQueryActive(false);
}

TEST_P(FilterTest, BadFilterTextIsAnEngineErrorAndKeepsNothingBroken) {
    Fill(20, 3);
    std::string longChain = "NUM = 1";
    while (longChain.size() < 100000) longChain += " OR NUM = " + IntToStr(int(longChain.size() % 10));
    std::string deepArith = "AMT = AMT";
    while (deepArith.size() < 100000) deepArith += " + AMT";
    std::string nested(200, '(');
    nested += "NUM = 1" + std::string(200, ')');
    const char* bad[] = {"XYZ = 1", "NUM = 'abc'", "(NUM = 1", "NUM = 1)", "NUM = = 1", "NAME LIKE", "NUM IN ()"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ErrorCode([&] { Select(*Cursor, text); }), 10051);
        EXPECT_FALSE(Cursor->FilterMgr().Active());
    }
    // Trees taller than the parser's nesting limit are refused, a 100,000-character OR chain as
    // well as deep arithmetic; a chain of 500 terms and deep parentheses work.
    EXPECT_EQ(ErrorCode([&] { Select(*Cursor, deepArith); }), 10051);
    EXPECT_EQ(ErrorCode([&] { Select(*Cursor, longChain); }), 10051);
    std::string chain = "NUM = 1";
    for (int i = 0; i < 500; ++i) chain += " OR NUM = " + IntToStr(i % 10 + 5);
    EXPECT_EQ(Select(*Cursor, chain), Select(*Cursor, chain, {}, true));
    EXPECT_EQ(Select(*Cursor, nested), Select(*Cursor, "NUM = 1"));
    // The cursor still filters after the failures.
    EXPECT_EQ(Select(*Cursor, "ID = 4"), (std::vector<int>{4}));
}

INSTANTIATE_CURSOR_TESTS(FilterTest);

}  // namespace
}  // namespace ostra::componentstest
