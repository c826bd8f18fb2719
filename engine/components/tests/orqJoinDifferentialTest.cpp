// Every join type and every way of matching against a brute-force nested loop
// (orqJoinTestModel.h) on generated tables: NULL and duplicate keys, integer, float and text
// keys (integer against float too), indexed and unindexed join columns (so hash, index range,
// index searches of a large table, left joins driven from their inner side and expression loop
// all run), AND and OR conditions and terms beside an equality, conditions that no hash can take, filtered
// sides, three and four tables in left-deep and bushy trees, and residual conditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/orqCursorTest.h"
#include "support/orqJoinTestModel.h"

namespace ostra::componentstest {
namespace {

class JoinDifferentialTest : public TCursorTest {
protected:
    void TearDown() override {
        World.reset();
        TCursorTest::TearDown();
    }

    // Tables a, b, c, d: ID unique, K integer, F float, S text, each NULL about one time in six
    // and drawn from few values; each table indexes a random choice of K, F and S.
    void Generate(unsigned Seed) {
        std::mt19937 random(Seed);
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        World = std::make_unique<TJoinWorld>(*DataBase, Memory());
        const std::vector<Variant> floats = {0.0, 1.0, 2.0, 2.5, 3.0, 4.0};
        const std::vector<Variant> texts = {"", "a", "b", "ab", "B"};
        for (const char* alias : {"a", "b", "c", "d"}) {
            TJoinTable table;
            table.Name = std::string("T") + alias + std::to_string(Seed);
            table.Alias = alias;
            table.Fields = {{"ID", ftInteger}, {"K", ftInteger}, {"F", ftFloat}, {"S", ftString, 3}};
            table.Indexes = {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}};
            for (const char* field : {"K", "F", "S"})
                if (pick(2)) table.Indexes.push_back({std::string("ix") + field, field, {}});
            const int rows = pick(5) == 0 ? pick(2) : 4 + pick(12);
            for (int id = 1; id <= rows; ++id) {
                auto maybeNull = [&](Variant v) { return pick(6) == 0 ? Null() : v; };
                table.Rows.push_back({id, maybeNull(pick(5)), maybeNull(floats[size_t(pick(6))]),
                                      maybeNull(texts[size_t(pick(5))])});
            }
            World->AddTable(std::move(table));
        }
        // e: many rows and K always indexed, so that a small side searches e's indexes (ID
        // unique, K repeated) for each of its rows instead of hashing e.
        TJoinTable large;
        large.Name = "Te" + std::to_string(Seed);
        large.Alias = "e";
        large.Fields = {{"ID", ftInteger}, {"K", ftInteger}, {"F", ftFloat}, {"S", ftString, 3}};
        large.Indexes = {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}, {"ixK", "K", {}}};
        for (int id = 1; id <= 48; ++id)
            large.Rows.push_back({id, pick(8) == 0 ? Null() : Variant(pick(5)), floats[size_t(pick(6))],
                                  texts[size_t(pick(5))]});
        World->AddTable(std::move(large));
    }

    // How the root join of a tree ran.
    struct TRun {
        TJoinModeType Mode = jmtJoinExpr;
        bool Reversed = false;
    };
    // The rows of Shape through the providers must be the nested loop's.
    TRun Expect(const TJoinShapePtr& Shape, const std::string& Description, const std::string& Where = "") {
        SCOPED_TRACE(Description + (Where.empty() ? "" : " WHERE " + Where));
        TOrqJoinDataProviderMgr mgr;
        World->Build(mgr, Shape);
        EXPECT_EQ(World->Rows(mgr, Where), World->ModelRows(Shape, Where));
        auto* join = dynamic_cast<TOrqStdJoinDataProvider*>(mgr.RootProvider());
        if (join == nullptr) return {};
        return {join->JoinEvaluator().JoinModeType(), join->JoinEvaluator().Reversed()};
    }

    std::unique_ptr<TJoinWorld> World;
};

// Conditions between two tables X and Y: hashable ones first, then ones for the expression loop.
const std::vector<std::string> CConditions = {
    "X.K = Y.K",
    "X.K = Y.F",
    "X.S = Y.S",
    "X.K = Y.K AND X.S = Y.S",
    "X.K = Y.K OR X.F = Y.F",
    "X.K = Y.K AND Y.F > 1",
    "X.K < Y.K",
    "X.K = Y.K AND X.F = 2",
    // Hashed on the equalities, the other terms checked on one side or over the pair.
    "X.S = Y.S AND Y.K IS NOT NULL AND X.F < Y.F",
    "(X.K = Y.K AND X.F = Y.F) AND (Y.S = 'a' OR X.K > 2)",
};
// The tables' own conditions (empty: none).
const std::vector<std::string> CFilters = {"", "", "T.F > 1", "T.K <> 2", "T.S = 'a'"};
const std::vector<TOrqJoinType> CJoinTypes = {jtInnerJoin, jtLeftOuterJoin, jtRightOuterJoin, jtFullOuterJoin};

std::string Between(std::string Text, const std::string& X, const std::string& Y) {
    for (size_t p; (p = Text.find("X.")) != std::string::npos;) Text.replace(p, 1, X);
    for (size_t p; (p = Text.find("Y.")) != std::string::npos;) Text.replace(p, 1, Y);
    return Text;
}

std::string On(const std::string& Filter, const std::string& Table) {
    std::string text = Filter;
    if (size_t p = text.find("T."); p != std::string::npos) text.replace(p, 1, Table);
    return text;
}

TEST_P(JoinDifferentialTest, TwoTablesEveryTypeAndCondition) {
    int searches = 0, reversed = 0;
    for (unsigned seed : {1u, 2u, 3u}) {
        Generate(seed);
        std::mt19937 random(seed * 7);
        auto filter = [&](const char* Table) { return On(CFilters[random() % CFilters.size()], Table); };
        for (const std::string& condition : CConditions)
            for (TOrqJoinType type : CJoinTypes) {
                const std::string on = Between(condition, "a", "b");
                const std::string fa = filter("a"), fb = filter("b");
                Expect(Join(type, Leaf(0, fa), Leaf(1, fb), on),
                       "seed " + std::to_string(seed) + ": a[" + fa + "] " + JoinTypeName(type) + " b[" + fb +
                           "] ON " + on);
                // Against the large table, by its repeated K and by its unique ID.
                const std::string large =
                    (random() % 2 ? "a.K = e.ID AND " : "") + Between(condition, "a", "e");
                const TRun run = Expect(Join(type, Leaf(0, fa), Leaf(4), large),
                                        "seed " + std::to_string(seed) + ": a[" + fa + "] " + JoinTypeName(type) +
                                            " e ON " + large);
                searches += run.Mode == jmtIndexProbe;
                reversed += run.Reversed;
            }
        for (TOrqJoinType type : {jtCrossJoin, jtUnionJoin}) {
            const std::string fa = filter("a"), fb = filter("b");
            Expect(Join(type, Leaf(0, fa), Leaf(1, fb)), "seed " + std::to_string(seed) + ": " + JoinTypeName(type));
        }
    }
    EXPECT_GT(searches, 0) << "no join searched the large table's index";
    EXPECT_GT(reversed, 0) << "no left join found its partners from the inner side";
}

TEST_P(JoinDifferentialTest, ThreeAndFourTablesAndResidualConditions) {
    for (unsigned seed : {4u, 5u, 6u}) {
        Generate(seed);
        std::mt19937 random(seed * 11);
        auto any = [&](const auto& List) { return List[random() % List.size()]; };
        auto describe = [&](const std::string& Shape) { return "seed " + std::to_string(seed) + ": " + Shape; };
        for (int round = 0; round < 12; ++round) {
            const TOrqJoinType t1 = any(CJoinTypes), t2 = any(CJoinTypes), t3 = any(CJoinTypes);
            const std::string ab = Between(any(CConditions), "a", "b");
            const std::string bc = Between(any(CConditions), "b", "c");
            const std::string cd = Between(any(CConditions), "c", "d");
            const std::string fc = On(any(CFilters), "c");
            const std::string types = JoinTypeName(t1) + "/" + JoinTypeName(t2) + "/" + JoinTypeName(t3);
            // Left-deep: the matched side of the upper join is one table, hashed on its column
            // with the key read inside the lower join.
            Expect(Join(t2, Join(t1, Leaf(0), Leaf(1), ab), Leaf(2, fc), bc),
                   describe("(a " + ab + " b) " + bc + " c[" + fc + "] " + types));
            // Bushy: the matched side is a join, walked per driving row.
            Expect(Join(t2, Leaf(0), Join(t1, Leaf(1), Leaf(2, fc), bc), ab),
                   describe("a " + ab + " (b " + bc + " c[" + fc + "]) " + types));
            // Four tables, with a residual condition over all of them.
            Expect(Join(t3, Join(t1, Leaf(0), Leaf(1), ab), Join(t2, Leaf(2), Leaf(3), cd), bc),
                   describe("(a " + ab + " b) " + bc + " (c " + cd + " d) " + types),
                   round % 2 ? "a.K IS NULL OR d.F > 1" : "");
            // A cross join onto a tree, and a condition the hash cannot place on a nested side.
            Expect(Join(jtCrossJoin, Join(t1, Leaf(0), Leaf(1), ab), Leaf(3)), describe("(a " + ab + " b) x d"),
                   "b.K = d.K OR d.S = 'a'");
        }
    }
}

// Chains of inner joins, which may run in another order of their tables (the large table e
// drives them where it joins them), with hashes that keep the fields a statement reads: none,
// some (the others read the record when asked) or all of them.
TEST_P(JoinDifferentialTest, InnerChainsInAnyOrderAndHashesKeepingTheReadFields) {
    int reordered = 0, carried = 0;
    for (unsigned seed : {7u, 8u}) {
        Generate(seed);
        std::mt19937 random(seed * 13);
        auto any = [&](const auto& List) { return List[random() % List.size()]; };
        for (int round = 0; round < 10; ++round) {
            const std::string ab = Between(any(CConditions), "a", "b");
            const std::string be = Between(CConditions[random() % 6], "b", "e");
            const std::string ec = Between(CConditions[random() % 6], "e", "c");
            const std::string fa = On(any(CFilters), "a");
            const TJoinShapePtr shape =
                Join(jtInnerJoin, Join(jtInnerJoin, Join(jtInnerJoin, Leaf(0, fa), Leaf(1), ab), Leaf(4), be), Leaf(2), ec);
            SCOPED_TRACE("seed " + std::to_string(seed) + ": ((a[" + fa + "] " + ab + " b) " + be + " e) " + ec + " c");
            TOrqJoinDataProviderMgr mgr;
            // The tables of the chain as its joins bring them in.
            auto tables = [&mgr] {
                std::vector<TOrqBaseJoinDataProvider*> order;
                TOrqBaseJoinDataProvider* node = mgr.RootProvider();
                for (; node->OuterProvider() != nullptr; node = node->OuterProvider())
                    order.push_back(node->InnerProvider());
                order.push_back(node);
                return order;
            };
            World->Build(mgr, shape);
            const auto built = tables();
            for (int t = 0; t < mgr.NonJoinProviderCount(); ++t) {
                std::vector<std::string> read;
                for (const char* field : {"ID", "K", "F", "S"})
                    if (random() % 3 != 0) read.push_back(field);
                mgr.NonJoinProvider(t)->SetReadFields(read);
            }
            EXPECT_EQ(World->Rows(mgr, round % 3 ? "" : "b.F IS NULL OR e.K > 1"), World->ModelRows(shape, round % 3 ? "" : "b.F IS NULL OR e.K > 1"));
            reordered += tables() != built;
            for (int t = 0; t < mgr.NonJoinProviderCount(); ++t) carried += mgr.NonJoinProvider(t)->CarriesRows();
        }
    }
    EXPECT_GT(reordered, 0) << "no chain ran in another order";
    EXPECT_GT(carried, 0) << "no hash kept the read fields";
}

// A left or right join that keeps the rows of one table against a join of others walks that join
// once, looking its partners up in a hash of the kept table, then gives the kept rows that found
// none: the rows walked grow with the tables (20 and 200 rows each), not with their product.
TEST_P(JoinDifferentialTest, AnOuterJoinKeepingATableAgainstAJoinWalksTheJoinOnce) {
    for (int rows : {20, 200}) {
        World = std::make_unique<TJoinWorld>(*DataBase, Memory());
        for (const char* alias : {"a", "b", "c"}) {
            TJoinTable table;
            table.Name = std::string("T") + alias + std::to_string(rows);
            table.Alias = alias;
            table.Fields = {{"ID", ftInteger}, {"K", ftInteger}};
            table.Indexes = {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}};
            // b's keys reach past c's ids and repeat; some are NULL: c keeps rows nothing
            // matches, and some joined rows find no c.
            for (int id = 1; id <= rows; ++id)
                table.Rows.push_back({id, id % 9 == 0 ? Null() : Variant(id * 7 % (rows + rows / 4))});
            World->AddTable(std::move(table));
        }
        const TJoinShapePtr ab = Join(jtInnerJoin, Leaf(0), Leaf(1), "a.ID = b.ID AND a.K IS NOT NULL");
        for (const TJoinShapePtr& shape : {Join(jtRightOuterJoin, ab, Leaf(2), "b.K = c.ID AND c.K <> 3"),
                                           Join(jtLeftOuterJoin, Leaf(2), ab, "b.K = c.ID AND c.K <> 3")}) {
            SCOPED_TRACE(std::to_string(rows) + " rows, " + JoinTypeName(shape->Type));
            TOrqJoinDataProviderMgr mgr;
            World->Build(mgr, shape);
            EXPECT_EQ(World->Rows(mgr), World->ModelRows(shape));
            uint64_t walked = 0;
            for (TOrqBaseJoinDataProvider* node : {mgr.RootProvider(), mgr.RootProvider()->OuterProvider(),
                                                   mgr.RootProvider()->InnerProvider()})
                if (auto* join = dynamic_cast<TOrqStdJoinDataProvider*>(node))
                    walked += join->JoinEvaluator().DrivingRowsWalked();
            // The join's rows once, then the kept table's twice (the partners' pass and the pass
            // of the rows without one).
            EXPECT_LE(walked, uint64_t(3 * rows));
            EXPECT_TRUE(dynamic_cast<TOrqStdJoinDataProvider*>(mgr.RootProvider())->JoinEvaluator().Reversed());
        }
    }
}

// A hash on a unique integer key whose values lie close together keeps its rows by key (a slot
// for each number): keys with gaps, negative ones, NULLs, driving keys outside the keys' span,
// fractions and repeats, a key that repeats under an index that allows it, spans too wide for
// slots, a key not among the read fields, and every join type. The slots leave out the NULL flag
// of a required field (R) but keep a nullable one's (V holds NULLs), and leave out the rows'
// addresses where the result needs none: then the fields not carried (every field is read
// here) and the matched rows a full join around the join records find the rows by their keys.
TEST_P(JoinDifferentialTest, HashesKeptByAUniqueKeyGiveTheNestedLoopsRows) {
    int byKey = 0, byAddress = 0, withoutAddresses = 0, withAddresses = 0;
    for (unsigned seed = 20; seed < 32; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        World = std::make_unique<TJoinWorld>(*DataBase, Memory());
        const bool unique = seed % 4 != 3;
        const int spread = seed % 6 == 5 ? 5000 : 2;  // a span of more than twice the rows + 1,024
        TJoinTable matched;
        matched.Name = "Tm" + std::to_string(seed);
        matched.Alias = "m";
        matched.Fields = {
            {"ID", ftInteger, 0, true}, {"U", ftInteger}, {"V", ftInteger}, {"S", ftString, 3}, {"R", ftInteger, 0, true}};
        matched.Indexes = {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}},
                           {"ixU", "U", unique ? TIndexOptions{ixUnique} : TIndexOptions{}}};
        const int rows = pick(4) == 0 ? pick(3) : 5 + pick(30);
        std::vector<int> us;
        for (int u = -3; int(us.size()) < rows; u += 1 + pick(spread)) us.push_back(u);
        std::shuffle(us.begin(), us.end(), random);
        for (int id = 1; id <= rows; ++id) {
            // A unique index holds one NULL at most.
            const bool null = unique ? id == 2 : pick(7) == 0;
            const Variant u = null ? Null() : Variant(unique || id % 3 ? us[size_t(id - 1)] : us[0]);
            matched.Rows.push_back({id * 2 + pick(2), u, pick(5) == 0 ? Null() : Variant(pick(4)),
                                    std::string(1, char('a' + pick(3))), pick(4) - 1});
        }
        World->AddTable(std::move(matched));
        TJoinTable driving;
        driving.Name = "Td" + std::to_string(seed);
        driving.Alias = "d";
        driving.Fields = {{"ID", ftInteger}, {"K", ftInteger}, {"F", ftFloat}};
        driving.Indexes = {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}};
        for (int id = 1; id <= 80; ++id) {
            const int k = -6 + pick(rows * 2 + 12);
            driving.Rows.push_back({id, pick(8) == 0 ? Null() : Variant(k),
                                    pick(8) == 0 ? Null() : Variant(pick(3) == 0 ? k + 0.5 : double(k))});
        }
        World->AddTable(std::move(driving));
        // x: a full join around the join of d and m records which of that join's rows it met.
        TJoinTable around;
        around.Name = "Tx" + std::to_string(seed);
        around.Alias = "x";
        around.Fields = {{"ID", ftInteger}, {"K", ftInteger}};
        around.Indexes = {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}};
        for (int id = 1; id <= 6; ++id) around.Rows.push_back({id, pick(6) == 0 ? Null() : Variant(-3 + pick(10))});
        World->AddTable(std::move(around));
        for (const char* on : {"d.K = m.U", "d.F = m.U", "d.K = m.ID", "d.K = m.U AND d.F > 0", "d.K = m.U OR d.K = m.V",
                               "d.K = m.U AND m.V <> 1"})
            for (TOrqJoinType type : CJoinTypes) {
                TJoinShapePtr shape = Join(type, Leaf(1), Leaf(0, pick(4) == 0 ? "m.V > 0" : ""), on);
                SCOPED_TRACE("seed " + std::to_string(seed) + ": d " + JoinTypeName(type) + " m[" + shape->Inner->Select +
                             "] ON " + on);
                const bool wrapped = pick(4) == 0;
                if (wrapped) shape = Join(jtFullOuterJoin, Leaf(2), shape, "x.K = d.K");
                SCOPED_TRACE(wrapped ? "x FULL JOIN (d m) ON x.K = d.K" : "");
                TOrqJoinDataProviderMgr mgr;
                World->Build(mgr, shape);
                // A statement that groups or aggregates needs no address of its rows.
                const bool summarised = pick(3) != 0;
                for (int t = 0; t < mgr.NonJoinProviderCount(); ++t) {
                    std::vector<std::string> read;
                    for (const char* field : {"ID", "U", "V", "S", "R", "K", "F"})
                        if (pick(4) != 0) read.push_back(field);
                    mgr.NonJoinProvider(t)->SetReadFields(read);
                    mgr.NonJoinProvider(t)->SetRowAddressesUnused(summarised);
                }
                EXPECT_EQ(World->Rows(mgr), World->ModelRows(shape));
                for (int t = 0; t < mgr.NonJoinProviderCount(); ++t) {
                    const TOrqNonJoinDataProvider& provider = *mgr.NonJoinProvider(t);
                    byKey += provider.CarriesRowsByKey();
                    byAddress += provider.CarriesRows() && !provider.CarriesRowsByKey();
                    withoutAddresses += provider.CarriesRowsByKey() && !provider.CarriesAddresses();
                    withAddresses += provider.CarriesRowsByKey() && provider.CarriesAddresses();
                    // Rows kept for a result that needs their addresses keep them.
                    EXPECT_TRUE(summarised || provider.CarriesAddresses());
                }
            }
    }
    EXPECT_GT(byKey, 0) << "no hash kept its rows by key";
    EXPECT_GT(byAddress, 0) << "every hash kept its rows by key";
    EXPECT_GT(withoutAddresses, 0) << "every hash kept its rows' addresses";
    EXPECT_GT(withAddresses, 0) << "no hash kept its rows' addresses";
}

INSTANTIATE_CURSOR_TESTS(JoinDifferentialTest);

}  // namespace
}  // namespace ostra::componentstest
