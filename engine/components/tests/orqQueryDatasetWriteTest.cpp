// UPDATE and DELETE over random subsets of a table against a model (a std::map by key): each
// statement changes every row its WHERE part selects exactly once, whether it moves the rows'
// keys up or down past rows not yet changed, reaches them through an index, a unique key or a
// walk of every record, or takes every row; a statement that fails part-way leaves the table as
// it was (in its own transaction, and inside the application's). The rows are added, deleted and
// added again between the statements, so their records lie out of key order over several runs of
// the table's storage, with freed blocks among them. What a statement keeps to undo its rows goes
// to its temporary file after a few rows here, so a failure puts rows back from there too. Runs
// on a file and on "MEMORY".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/components/orqQueryDataset.h"
#include "support/orqCursorTest.h"
#include "support/orqQueryTest.h"

namespace ostra::componentstest {
namespace {

struct TRow {
    double V = 0;
    int P = 0;
};
using TModel = std::map<int64_t, TRow>;

class StatementRows : public TCursorTest {
protected:
    void SetUp() override {
        TCursorTest::SetUp();
        TOrqQueryDataset::SetUndoMemoryBytes(256);
        Create("T", {{"K", ftInteger, 0, true}, {"V", ftFloat}, {"P", ftInteger}},
               {{"PK", "K", TIndexOptions{ixPrimary, ixUnique}}, {"IP", "P", TIndexOptions{}}});
    }

    void TearDown() override {
        TOrqQueryDataset::SetUndoMemoryBytes(0);
        TCursorTest::TearDown();
    }

    // The table's rows in key order, against the model's.
    void ExpectModel(const std::string& After) {
        auto query = MakeQuery(*DataBase, "SELECT K, V, P FROM T ORDER BY K");
        query->Open();
        auto row = Model.begin();
        int64_t rows = 0;
        for (; !query->Eof(); query->Next(), ++rows) {
            if (row == Model.end()) {
                ADD_FAILURE() << After << ": a row the model lacks, K = " << query->Fields()[0]->AsInteger();
                return;
            }
            const int64_t key = query->Fields()[0]->AsInteger();
            if (key != row->first || query->Fields()[1]->AsFloat() != row->second.V ||
                query->Fields()[2]->AsInteger() != row->second.P) {
                ADD_FAILURE() << After << ": row " << rows << " is " << key << "|" << query->Fields()[1]->AsFloat() << "|"
                              << query->Fields()[2]->AsInteger() << ", the model's " << row->first << "|"
                              << row->second.V << "|" << row->second.P;
                return;
            }
            ++row;
        }
        EXPECT_EQ(rows, int64_t(Model.size())) << After;
    }

    // Adds Count rows with new keys above every key held, in a shuffled order.
    void Add(int Count) {
        const int64_t base = Model.empty() ? 0 : Model.rbegin()->first + 1;
        std::vector<int64_t> keys;
        for (int i = 0; i < Count; ++i) keys.push_back(base + i * 3);
        std::shuffle(keys.begin(), keys.end(), Random);
        auto insert = MakeQuery(*DataBase, "INSERT INTO T VALUES (:k, :v, :p)");
        insert->Prepare();
        for (const int64_t key : keys) {
            const TRow row{double(Random() % 1000), int(Random() % 50)};
            insert->Params()[0]->SetAsInteger(int(key));
            insert->Params()[1]->SetAsFloat(row.V);
            insert->Params()[2]->SetAsInteger(row.P);
            insert->ExecSQL();
            Model[key] = row;
        }
    }

    // The model's rows a WHERE part selects.
    template <class TWhere>
    std::vector<int64_t> Selected(TWhere Where) const {
        std::vector<int64_t> keys;
        for (const auto& [key, row] : Model)
            if (Where(key, row)) keys.push_back(key);
        return keys;
    }

    std::mt19937 Random{20261215};
    TModel Model;
};

TEST_P(StatementRows, EveryRowSelectedChangesOnceAndAFailureChangesNothing) {
    Add(2500);
    // Holes among the records, filled again by later rows.
    ExecSql(*DataBase, "DELETE FROM T WHERE P < 10");
    for (auto it = Model.begin(); it != Model.end();) it = it->second.P < 10 ? Model.erase(it) : std::next(it);
    Add(800);
    ExpectModel("the rows added");

    // Each move doubles the span of the keys at most: 24 rounds keep them within an Integer.
    for (int round = 0; round < 24; ++round) {
        const std::string step = "round " + std::to_string(round);
        const bool inTransaction = !Memory() && round % 4 >= 2;
        if (inTransaction) DataBase->StartTransaction();
        const int p = int(Random() % 50);
        const int64_t low = Model.begin()->first, high = Model.rbegin()->first;
        const int64_t from = low + int64_t(Random() % uint64_t(high - low + 1));
        // Past every key held, so no moved key meets another row's key.
        const int64_t shift = high - low + 1;
        std::string sql;
        std::vector<int64_t> keys;
        bool fails = false;
        switch (round % 6) {
            case 0:  // keys moved up, rows found through the index on P
                sql = "UPDATE T SET K = K + " + std::to_string(shift) + ", V = V + 1 WHERE P <= " + std::to_string(p);
                keys = Selected([&](int64_t, const TRow& R) { return R.P <= p; });
                break;
            case 1:  // keys moved down, rows found by evaluating every record
                sql = "UPDATE T SET K = K - " + std::to_string(shift) + " WHERE V + P > " + std::to_string(p * 20);
                keys = Selected([&](int64_t, const TRow& R) { return R.V + R.P > p * 20; });
                break;
            case 2:  // a range of the key, moved up past its own end
                sql = "UPDATE T SET K = K + " + std::to_string(shift) + " WHERE K >= " + std::to_string(from);
                keys = Selected([&](int64_t K, const TRow&) { return K >= from; });
                break;
            case 3:  // every row
                sql = "UPDATE T SET V = V * 2 - P";
                keys = Selected([](int64_t, const TRow&) { return true; });
                break;
            case 4: {  // fails at a zero divisor, after changing rows before it in the table
                const auto rows = Selected([&](int64_t, const TRow& R) { return R.P >= p; });
                if (rows.empty()) break;
                const int zero = Model[rows[Random() % rows.size()]].P;
                sql = "UPDATE T SET K = K + " + std::to_string(shift) + ", V = V + 1 / (P - " + std::to_string(zero) +
                      ") WHERE P >= " + std::to_string(p);
                fails = true;
                break;
            }
            case 5:  // one row by its key, then some rows deleted and as many added
                sql = "UPDATE T SET V = V + 7 WHERE K = " + std::to_string(Model.lower_bound(from)->first);
                keys = {Model.lower_bound(from)->first};
                break;
        }
        if (sql.empty()) continue;
        if (fails) {
            EXPECT_ANY_THROW(ExecSql(*DataBase, sql)) << step << ": " << sql;
        } else {
            EXPECT_EQ(ExecSql(*DataBase, sql), int(keys.size())) << step << ": " << sql;
            TModel changed = Model;
            for (const int64_t key : keys) changed.erase(key);
            for (const int64_t key : keys) {
                TRow row = Model[key];
                int64_t to = key;
                switch (round % 6) {
                    case 0:
                        to += shift;
                        row.V += 1;
                        break;
                    case 1:
                        to -= shift;
                        break;
                    case 2:
                        to += shift;
                        break;
                    case 3:
                        row.V = row.V * 2 - row.P;
                        break;
                    case 5:
                        row.V += 7;
                        break;
                }
                changed[to] = row;
            }
            Model = std::move(changed);
        }
        if (round % 6 == 5) {
            const int q = int(Random() % 50);
            EXPECT_EQ(ExecSql(*DataBase, "DELETE FROM T WHERE P = " + std::to_string(q)),
                      int(Selected([&](int64_t, const TRow& R) { return R.P == q; }).size()))
                << step;
            for (auto it = Model.begin(); it != Model.end();) it = it->second.P == q ? Model.erase(it) : std::next(it);
            Add(60);
        }
        if (inTransaction) DataBase->Commit();
        ExpectModel(step + ": " + sql);
        if (HasFailure()) return;
    }
}

INSTANTIATE_CURSOR_TESTS(StatementRows);

}  // namespace
}  // namespace ostra::componentstest
