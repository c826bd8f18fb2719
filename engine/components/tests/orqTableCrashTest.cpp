// One change through the table component outside a transaction is atomic: a child process posts
// a new record (four indexes, a memo), posts an edit that changes keys and the memo, or deletes a
// record with a memo, and the crash harness kills it before every write, flush and size change the
// operation makes. A fresh connection then finds the table exactly as before or as after the
// operation, with sound storage: maps, record and blob free chains, every index reaching exactly
// the live records.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "engine/components/orqTable.h"
#include "engine/storage/tests/support/CrashHarness.h"
#include "host/Streams.h"
#include "support/orqCursorTest.h"
#include "support/orqTableCheck.h"

namespace ostra::componentstest {
namespace {

using crashtest::TCrashState;
using crashtest::TCrashVerdict;

// CODE, NAME, QTY and NOTE by ID.
using TRow = std::tuple<std::string, std::string, int, std::string>;
using TRows = std::map<int, TRow>;

enum TOperation { opInsert, opEdit, opDelete };

std::string Note(int ID, int Length) { return Length == 0 ? "" : "note " + std::to_string(ID) + std::string(size_t(Length), '.'); }

TRows Expected(TOperation Operation, TCrashState State) {
    TRows rows;
    for (int id = 1; id <= 40; ++id)
        rows[id] = {"C" + std::to_string(id), "n" + std::to_string(id % 9), id % 5, Note(id, id % 4 == 0 ? 0 : id * 211 % 1500)};
    if (State == TCrashState::Before) return rows;
    switch (Operation) {
        case opInsert: rows[100] = {"C100", "new", 5, Note(100, 1200)}; break;
        case opEdit: rows[7] = {"E7", "edited", 77, Note(7, 2000)}; break;
        case opDelete: rows.erase(14); break;
    }
    return rows;
}

void SetRow(TOrqTable& Table, const TRow& Row) {
    Table.FieldByName("CODE")->SetAsString(std::get<0>(Row));
    Table.FieldByName("NAME")->SetAsString(std::get<1>(Row));
    Table.FieldByName("QTY")->SetAsInteger(std::get<2>(Row));
    Table.FieldByName("NOTE")->SetAsString(std::get<3>(Row));
}

class TOperationWorkload : public crashtest::TCrashWorkload {
public:
    explicit TOperationWorkload(TOperation Operation) : FOperation(Operation) {}

    void Prepare(const std::string& Path) override {
        auto database = MakeDataBase(Path);
        CreateStockTable(*database);
        auto table = OpenStockTable(*database);
        database->StartTransaction();
        for (const auto& [id, row] : Expected(FOperation, TCrashState::Before)) {
            table->Append();
            table->FieldByName("ID")->SetAsInteger(id);
            SetRow(*table, row);
            table->Post();
        }
        database->Commit();
    }

    void Run(const std::string& Path, crashtest::TCrashPoint& Point) override {
        auto database = ConnectDataBase(Path);
        auto table = OpenStockTable(*database);
        const TRows after = Expected(FOperation, TCrashState::After);
        switch (FOperation) {
            case opInsert:
                table->Append();
                table->FieldByName("ID")->SetAsInteger(100);
                SetRow(*table, after.at(100));
                Point.Run([&] { table->Post(); });
                break;
            case opEdit:
                if (!table->FindKey({Variant(7)})) throw std::runtime_error("row 7 missing");
                table->Edit();
                SetRow(*table, after.at(7));
                Point.Run([&] { table->Post(); });
                break;
            case opDelete:
                if (!table->FindKey({Variant(14)})) throw std::runtime_error("row 14 missing");
                Point.Run([&] { table->Delete(); });
                break;
        }
    }

    TCrashVerdict Check(const std::string& Path, const crashtest::TCrashSnapshots&) override {
        TCrashVerdict verdict;
        TRows found;
        try {
            auto database = ConnectDataBase(Path);  // which recovers an interrupted commit
            auto cursor = OpenCursor(*database, "Stock", false, "PK");
            verdict.Problem = CheckTableStructure(*cursor, Path);
            for (bool more = cursor->DataSetFirst(); more; more = cursor->DataSetNext()) {
                bool isNull = false;
                TStringStream note;
                cursor->DataSetGetFieldStream(cursor->GetFieldNo("NOTE"), isNull, note);
                found[GetValue(*cursor, "ID").AsInteger()] = {VarToStr(GetValue(*cursor, "CODE")),
                                                              VarToStr(GetValue(*cursor, "NAME")),
                                                              GetValue(*cursor, "QTY").AsInteger(), note.DataString()};
            }
        } catch (const std::exception& E) {
            verdict.Problem += std::string("the database does not open whole: ") + E.what();
        }
        if (found == Expected(FOperation, TCrashState::Before))
            verdict.State = TCrashState::Before;
        else if (found == Expected(FOperation, TCrashState::After))
            verdict.State = TCrashState::After;
        else
            verdict.Problem += "; the rows are neither as before nor as after";
        return verdict;
    }

private:
    TOperation FOperation;
};

class TableCrashTest : public ::testing::TestWithParam<TOperation> {};

TEST_P(TableCrashTest, KilledAtEveryWriteTheTableIsBeforeOrAfter) {
    test::TempDir dir;
    TOperationWorkload workload(GetParam());
    crashtest::TCrashOptions options;
    options.Workers = crashtest::ParallelCrashWorkers();
    options.SampleWriteRuns = true;
    const crashtest::TCrashReport report = crashtest::RunCrashHarness(workload, dir.File("crash.orq"), options);
    for (const std::string& problem : report.Problems) ADD_FAILURE() << problem;
    EXPECT_GE(report.CommitCalls, 5);
    EXPECT_GT(report.Before, 0);
    EXPECT_GT(report.After, 0);
    EXPECT_EQ(report.Before + report.After, report.KillRuns);
}

INSTANTIATE_TEST_SUITE_P(Operations, TableCrashTest, ::testing::Values(opInsert, opEdit, opDelete),
                         [](const ::testing::TestParamInfo<TOperation>& Info) {
                             return std::string(Info.param == opInsert ? "PostInsert"
                                                : Info.param == opEdit ? "PostEditWithBlob"
                                                                       : "Delete");
                         });

}  // namespace
}  // namespace ostra::componentstest
