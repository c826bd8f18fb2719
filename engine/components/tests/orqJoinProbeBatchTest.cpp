// A grouped join whose driving table is walked in storage order and whose detail table is found
// by searches of its index, the searches made a batch of driving rows at a time in key order:
// the groups, their order and every value must be those of a brute-force evaluation over the
// rows as generated (keys shuffled, repeated, negative, NULL or matching nothing), for a driving
// table keyed by one integer and for one keyed by two, with a term of the driving side in ON and
// HAVING, and the walk must have run batched; also when a small result budget makes the walk give
// up on storage order part-way and start again in key order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/components/orqJoinAnalysis.h"
#include "engine/components/orqJoinDataProviderUnit.h"
#include "engine/components/orqQueryProvider.h"
#include "support/orqCursorFixture.h"
#include "support/orqQueryTest.h"
#include "testsupport/TestFiles.h"
#include "host/db/Params.h"

namespace ostra::componentstest {
namespace {

// A driving row: its key fields (one or two), the joined key (none: NULL) and a value.
struct TBatchMaster {
    std::vector<int> Key;
    std::optional<int> Join;
    int V = 0;
};

class JoinProbeBatch : public ::testing::Test {
protected:
    void SetUp() override {
        DataBase = MakeDataBase(Dir.File("batch.orq"));
        ExecSql(*DataBase, "CREATE TABLE M (ID INTEGER NOT NULL, K INTEGER, V INTEGER NOT NULL, PRIMARY KEY (ID))");
        ExecSql(*DataBase,
                "CREATE TABLE M2 (A INTEGER NOT NULL, B INTEGER NOT NULL, K INTEGER, V INTEGER NOT NULL, PRIMARY KEY (A, B))");
        ExecSql(*DataBase, "CREATE TABLE D (MID INTEGER NOT NULL, SEQ INTEGER NOT NULL, Q INTEGER NOT NULL, "
                           "PRIMARY KEY (MID, SEQ))");
        std::mt19937 random(961215);
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        // Keys -40 .. 1199: a few driving keys find no detail (1100 and above), details of
        // keys no driving row holds (below -30) find none.
        auto joinKey = [&]() -> std::optional<int> {
            if (pick(10) == 0) return std::nullopt;
            return pick(12) == 0 ? 1100 + pick(100) : -30 + pick(1130);
        };
        std::vector<int> ids(2600);
        std::iota(ids.begin(), ids.end(), 1);
        std::shuffle(ids.begin(), ids.end(), random);
        DataBase->StartTransaction();
        auto m = Prepared("INSERT INTO M VALUES (:id, :k, :v)");
        for (const int id : ids) {
            const TBatchMaster row{{id}, joinKey(), pick(1000)};
            Masters.push_back(row);
            Bind(*m, {id, row.Join ? Variant(*row.Join) : Null(), row.V});
        }
        auto m2 = Prepared("INSERT INTO M2 VALUES (:a, :b, :k, :v)");
        for (const int id : ids) {
            const TBatchMaster row{{id % 50, id / 50}, joinKey(), pick(1000)};
            Masters2.push_back(row);
            Bind(*m2, {row.Key[0], row.Key[1], row.Join ? Variant(*row.Join) : Null(), row.V});
        }
        auto d = Prepared("INSERT INTO D VALUES (:mid, :seq, :q)");
        std::vector<int> keys(1140);
        std::iota(keys.begin(), keys.end(), -40);
        std::shuffle(keys.begin(), keys.end(), random);
        for (const int key : keys)
            for (int seq = 1, count = pick(4) == 0 ? 1 : 10 + pick(20); seq <= count; ++seq) {
                const int q = pick(50);
                Details[key].push_back(q);
                Bind(*d, {key, seq, q});
            }
        DataBase->Commit();
    }
    void TearDown() override { DataBase.reset(); }

    std::unique_ptr<TOrqQuery> Prepared(const std::string& Sql) {
        auto query = MakeQuery(*DataBase, Sql);
        query->Prepare();
        return query;
    }
    static void Bind(TOrqQuery& Query, const std::vector<Variant>& Values) {
        for (size_t i = 0; i < Values.size(); ++i) Query.Params()[int(i)]->SetValue(Values[i]);
        Query.ExecSQL();
    }

    // The statement's rows, each value as a number (NULL as "NULL"), and how many driving rows
    // its join gave from batched searches.
    std::vector<std::string> Rows(const std::string& Sql, uint64_t& Batched) {
        auto query = MakeQuery(*DataBase, Sql);
        query->Open();
        std::vector<std::string> rows;
        for (; !query->Eof(); query->Next()) {
            std::string row;
            for (int i = 0; i < query->Fields().Count(); ++i) {
                const TField* field = query->Fields()[i];
                row += (i ? "|" : "") + (field->IsNull() ? std::string("NULL") : std::to_string(int64_t(field->AsFloat())));
            }
            rows.push_back(row);
        }
        auto* join = dynamic_cast<TOrqStdJoinDataProvider*>(query->Provider().Items(0)->ProviderMgr().RootProvider());
        Batched = join != nullptr ? join->JoinEvaluator().BatchedDrivingRows() : 0;
        return rows;
    }

    // The groups by brute force: for each driving row in key order whose V passes, its key,
    // join key, the count and sum of its details' Q; groups whose sum passes Having.
    std::vector<std::string> Expected(std::vector<TBatchMaster> From, int MaxV, int Having) const {
        std::sort(From.begin(), From.end(), [](const TBatchMaster& X, const TBatchMaster& Y) { return X.Key < Y.Key; });
        std::vector<std::string> rows;
        for (const TBatchMaster& m : From) {
            if (!m.Join || m.V >= MaxV || !Details.count(*m.Join)) continue;
            const std::vector<int>& qs = Details.at(*m.Join);
            const int64_t sum = std::accumulate(qs.begin(), qs.end(), int64_t(0));
            if (sum <= Having) continue;
            std::string row;
            for (const int k : m.Key) row += std::to_string(k) + "|";
            rows.push_back(row + std::to_string(*m.Join) + "|" + std::to_string(qs.size()) + "|" + std::to_string(sum));
        }
        return rows;
    }

    test::TempDir Dir;
    std::unique_ptr<TTestDataBase> DataBase;
    std::vector<TBatchMaster> Masters, Masters2;
    std::map<int, std::vector<int>> Details;
};

TEST_F(JoinProbeBatch, GroupsOfBatchedSearchesAreTheBruteForceOnes) {
    struct TBatchCase {
        std::string Sql;
        bool TwoFieldKey;
        int MaxV, Having;
    };
    const TBatchCase cases[] = {
        {"SELECT M.ID, M.K, COUNT(*), SUM(D.Q) FROM M INNER JOIN D ON D.MID = M.K GROUP BY M.ID, M.K ORDER BY M.ID",
         false, 1000, -1},
        {"SELECT M.ID, M.K, COUNT(*), SUM(D.Q) FROM M INNER JOIN D ON D.MID = M.K AND M.V < 600 GROUP BY M.ID, M.K "
         "HAVING SUM(D.Q) > 400",
         false, 600, 400},
        {"SELECT M2.A, M2.B, M2.K, COUNT(*), SUM(D.Q) FROM M2 INNER JOIN D ON D.MID = M2.K GROUP BY M2.A, M2.B, M2.K",
         true, 1000, -1},
    };
    // Past a small result memory budget the grouped walk gives up on storage order after a few
    // groups and walks again in key order, searching one row at a time.
    for (const char* bytes : {static_cast<const char*>(nullptr), "4096"}) {
        SCOPED_TRACE(std::string("result memory budget ") + (bytes ? bytes : "as built"));
        TResultBudget budget(bytes);
        for (const TBatchCase& c : cases) {
            SCOPED_TRACE(c.Sql);
            uint64_t batched = 0;
            const std::vector<std::string> expected = Expected(c.TwoFieldKey ? Masters2 : Masters, c.MaxV, c.Having);
            EXPECT_GT(expected.size(), 500u);
            EXPECT_EQ(Rows(c.Sql, batched), expected);
            // Every driving row came from the batched walk (several batches, the last one short).
            if (bytes == nullptr) {
                EXPECT_EQ(batched, Masters.size());
            }
        }
    }
}

}  // namespace
}  // namespace ostra::componentstest
