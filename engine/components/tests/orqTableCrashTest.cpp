// One change through the table component is atomic: a new record posted (four indexes, a memo),
// an edit posted that changes keys and the memo, or a record with a memo deleted. Outside a
// transaction, the crash harness kills a child process before every write, flush and size change
// the operation makes; inside the application's transaction, an I/O error stops the change at
// each of its reads in turn and the application goes on and commits. A fresh connection then finds
// the table exactly as before or as after the operation, with sound storage: maps, record and blob
// free chains, every index reaching exactly the live records.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>

#include "engine/components/orqTable.h"
#include "engine/storage/orqErrors.h"
#include "engine/storage/tests/support/CrashHarness.h"
#include "host/Streams.h"
#include "platform/FileFault.h"
#include "support/orqCursorTest.h"
#include "support/orqTableCheck.h"

namespace ostra::componentstest {
namespace {

using crashtest::TCrashState;
using crashtest::TCrashVerdict;

// CODE, NAME, QTY and NOTE by ID.
using TRow = std::tuple<std::string, std::string, int, std::string>;
using TRows = std::map<int, TRow>;

// An edit posts new keys and a longer memo (row 7); a shrink and a growth only change a memo
// (rows 21 and 22), by many blocks.
enum TOperation { opInsert, opEdit, opDelete, opShrink, opGrow };

std::string Note(int ID, int Length) { return Length == 0 ? "" : "note " + std::to_string(ID) + std::string(size_t(Length), '.'); }

TRows Expected(TOperation Operation, TCrashState State) {
    TRows rows;
    for (int id = 1; id <= 40; ++id)
        rows[id] = {"C" + std::to_string(id), "n" + std::to_string(id % 9), id % 5, Note(id, id % 4 == 0 ? 0 : id * 211 % 1500)};
    std::get<3>(rows[21]) = Note(21, 9000);
    if (State == TCrashState::Before) return rows;
    switch (Operation) {
        case opInsert: rows[100] = {"C100", "new", 5, Note(100, 1200)}; break;
        case opEdit: rows[7] = {"E7", "edited", 77, Note(7, 2000)}; break;
        case opDelete: rows.erase(14); break;
        case opShrink: std::get<3>(rows[21]) = Note(21, 300); break;
        case opGrow: std::get<3>(rows[22]) = Note(22, 9000); break;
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
    explicit TOperationWorkload(TOperation Operation, int32_t BlobBlockSize = 0)
        : FOperation(Operation), FBlobBlockSize(BlobBlockSize) {}

    void Prepare(const std::string& Path) override {
        auto database = MakeDataBase(Path);
        CreateStockTable(*database, encNone, FBlobBlockSize);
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
        Change(*table, [&](const std::function<void()>& Write) { Point.Run(Write); });
    }

    // Makes the operation's change through Table, the post or the delete that writes it run by
    // Final.
    void Change(TOrqTable& Table, const std::function<void(const std::function<void()>&)>& Final) {
        const TRows after = Expected(FOperation, TCrashState::After);
        switch (FOperation) {
            case opInsert:
                Table.Append();
                Table.FieldByName("ID")->SetAsInteger(100);
                SetRow(Table, after.at(100));
                Final([&] { Table.Post(); });
                break;
            case opEdit:
            case opShrink:
            case opGrow: {
                const int id = FOperation == opEdit ? 7 : FOperation == opShrink ? 21 : 22;
                if (!Table.FindKey({Variant(id)})) throw std::runtime_error("row " + std::to_string(id) + " missing");
                Table.Edit();
                SetRow(Table, after.at(id));
                Final([&] { Table.Post(); });
                break;
            }
            case opDelete:
                if (!Table.FindKey({Variant(14)})) throw std::runtime_error("row 14 missing");
                Final([&] { Table.Delete(); });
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
    int32_t FBlobBlockSize;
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

class TableReadFailureTest : public ::testing::TestWithParam<TOperation> {};

TEST_P(TableReadFailureTest, StoppedInsideATransactionTheTableIsBeforeOrAfter) {
    // Blob blocks smaller than a page (free chains in the table) and of a whole page (taken from
    // and given back to the file's maps).
    for (const int32_t blockSize : {0, 4096}) {
        SCOPED_TRACE("blob blocks " + std::to_string(blockSize));
        test::TempDir dir;
        const std::string path = dir.File("fault.orq"), pristine = dir.File("pristine.orq");
        TOperationWorkload workload(GetParam(), blockSize);
        workload.Prepare(pristine);
        int failures = 0;
        for (int64_t n = 1;; ++n) {
            SCOPED_TRACE("read " + std::to_string(n));
            std::filesystem::copy_file(pristine, path, std::filesystem::copy_options::overwrite_existing);
            bool failed = false;
            {
                auto database = ConnectDataBase(path);
                auto table = OpenStockTable(*database);
                database->StartTransaction();
                platform::NthCallFault fault(platform::FileOps(platform::FileOp::Read), n, {EIO, -1}, false, path);
                workload.Change(*table, [&](const std::function<void()>& Write) {
                    platform::ScopedFileFaultInjector scope(fault);
                    try {
                        Write();
                    } catch (const EDatabaseError&) {
                        failed = true;
                    }
                });
                if (fault.Injected() == 0) break;  // the change read less than n times
                if (failed && table->State() != dsBrowse) table->Cancel();
                database->Commit();
            }
            failures += failed;
            const TCrashVerdict verdict = workload.Check(path, {});
            EXPECT_EQ(verdict.Problem, "");
            EXPECT_EQ(verdict.State, failed ? TCrashState::Before : TCrashState::After) << (failed ? "failed" : "succeeded");
        }
        EXPECT_GT(failures, 0);
    }
}

std::string OperationName(const ::testing::TestParamInfo<TOperation>& Info) {
    switch (Info.param) {
        case opInsert: return "PostInsert";
        case opEdit: return "PostEditWithBlob";
        case opDelete: return "Delete";
        case opShrink: return "PostMemoShrunk";
        case opGrow: return "PostMemoGrown";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(Operations, TableCrashTest, ::testing::Values(opInsert, opEdit, opDelete), OperationName);
INSTANTIATE_TEST_SUITE_P(Operations, TableReadFailureTest,
                         ::testing::Values(opInsert, opEdit, opDelete, opShrink, opGrow), OperationName);

}  // namespace
}  // namespace ostra::componentstest
