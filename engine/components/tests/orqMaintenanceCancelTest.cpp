// A cancel from the progress handler ends a whole maintenance operation: a database rebuild, a
// table rebuild and a restructure (a copy of the data, and an index change) cancelled at their
// first, a middle and their last progress call leave the database sound (the storage structure
// and the disk manager's own checks) with every row and the table's fields as they were, and
// nothing beside it but the backup and the log a completed operation leaves too (a cancel while
// the backup is made leaves no backup). A database
// rebuild and a reindex leave the file as it was byte for byte; a table rebuild or a restructure
// that copies the data builds the new table beside the old one in commits of bounded size, so a
// cancel drops that table and its pages stay in the file as free pages. Run without a cancel,
// each operation changes the file (so the comparison means something) and keeps every row.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "engine/components/orqDataBaseIntf.h"
#include "engine/storage/orqRestructureDefs.h"
#include "engine/storage/tests/support/CrashHarness.h"
#include "host/Streams.h"
#include "support/orqCursorTest.h"

namespace ostra::componentstest {
namespace {

const TIndexOptions kUnique{ixPrimary, ixUnique};
constexpr int kRows = 40;

// Two tables of kRows rows with a memo and two indexes.
void Prepare(const std::string& Path) {
    auto database = MakeDataBase(Path);
    for (const char* table : {"Stock", "Parts"}) {
        CreateTable(*database, table, {{"ID", ftInteger}, {"NAME", ftString, 20}, {"NOTE", ftMemo}},
                    {{"PK", "ID", kUnique}, {"ixName", "NAME", {}}}, false);
        auto cursor = OpenCursor(*database, table, false);
        for (int id = 1; id <= kRows; ++id) {
            cursor->ClearRecord(nullptr);
            SetValue(*cursor, "ID", id);
            SetValue(*cursor, "NAME", "n" + std::to_string(kRows - id));
            const std::string note(size_t(id * 37 % 700), char('a' + id % 26));
            TStringStream stream(note);
            cursor->DataSetSetFieldStream(cursor->GetFieldNo("NOTE"), note.empty(), &stream);
            cursor->AddRecord(false);
        }
    }
}

// The faults of the file Path ("" when none): its storage structure, the disk manager's checks,
// every row of both tables through both indexes, and Stock's fields (Fields, "," after each).
std::string Check(const std::string& Path, const std::string& Fields = "ID,NAME,NOTE,") {
    std::string problems = crashtest::CheckStorageStructure(test::ReadAll(Path), 4096);
    try {
        auto database = ConnectDataBase(Path);
        for (const char* table : {"Stock", "Parts"}) {
            for (const char* index : {"PK", "ixName"}) {
                std::set<int> ids;
                for (const Variant& id : Walk(*OpenCursor(*database, table, false, index), "ID")) ids.insert(id.AsInteger());
                if (int(ids.size()) != kRows) problems += std::string(table) + "." + index + " misses rows; ";
            }
        }
        std::string fields;
        auto stock = OpenCursor(*database, "Stock", false);
        TInternalFields& layout = stock->GetInternalFields();
        for (int i = 0; i < layout.Count(); ++i) fields += layout.GetIndex(i)->FieldName() + ",";
        if (fields != Fields) problems += "Stock has the fields " + fields + "; ";
        problems += database->DiskMgr()->DebugCheckStatus();
    } catch (const std::exception& E) {
        problems += std::string("the database does not open whole: ") + E.what();
    }
    return problems;
}

// The names in the folder of Path.
std::set<std::string> FolderNames(const std::string& Path) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(Path).parent_path()))
        names.insert(entry.path().filename().string());
    return names;
}

// One operation on the closed database Path, with Progress as its progress handler.
using TOperation = std::function<void(const std::string& Path, const TUpdateProgressProc& Progress)>;

void RebuildDatabase(const std::string& Path, const TUpdateProgressProc& Progress) {
    TTestDataBase database;
    database.SetDataBaseName(Path);
    database.OnUpdateProgress = Progress;
    database.RebuildDatabase();
}

void RebuildTable(const std::string& Path, const TUpdateProgressProc& Progress) {
    auto database = ConnectExclusive(Path);
    TOrqDataSet stock(nullptr);
    stock.SetDataBase(database.get());
    stock.SetTableName("Stock");
    stock.SetOnUpdateProgress(Progress);
    stock.InternalRebuildTable();
}

// A restructure that adds a field (the data is copied) or only an index (the table is
// reindexed).
void Restructure(const std::string& Path, const TUpdateProgressProc& Progress, bool AddField) {
    auto database = ConnectExclusive(Path);
    TRestructureRequest request;
    for (const auto& [name, type, size] : {std::tuple{"ID", ftInteger, 0}, {"NAME", ftString, 20}, {"NOTE", ftMemo, 0}})
        request.Field(name, type, size, name);
    request.Index("PK", "ID", kUnique);
    request.Index("ixName", "NAME", {});
    if (AddField) {
        request.Field("CITY", ftString, 12, "", dcAdded);
        request.Fields.SetChangeStatus(dcAdded);
    } else {
        request.Index("ixNameDesc", "NAME", {ixDescending}, dcAdded);
        request.Indexes.SetChangeStatus(dcAdded);
    }
    TOrqDataSet stock(nullptr);
    stock.SetDataBase(database.get());
    stock.SetTableName("Stock");
    stock.SetOnUpdateProgress(Progress);
    stock.InternalRestructureTable(request.Record);
}

TEST(MaintenanceCancelTest, ACancelAtAnyProgressCallLeavesTheFileAsItWas) {
    const struct {
        const char* Name;
        TOperation Run;
        bool SameBytes;        // a cancel leaves the file byte for byte as it was
        const char* Fields;    // Stock's fields after a completed run
    } operations[] = {
        {"database rebuild", RebuildDatabase, true, "ID,NAME,NOTE,"},
        {"table rebuild", RebuildTable, false, "ID,NAME,NOTE,"},
        {"restructure copying the data",
         [](const std::string& Path, const TUpdateProgressProc& Progress) { Restructure(Path, Progress, true); }, false,
         "ID,NAME,NOTE,CITY,"},
        {"restructure adding an index",
         [](const std::string& Path, const TUpdateProgressProc& Progress) { Restructure(Path, Progress, false); }, true,
         "ID,NAME,NOTE,"},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.Name);
        test::TempDir dir;
        const std::string path = dir.File("shop.orq");
        Prepare(path);
        const std::string original = test::ReadAll(path);
        const std::set<std::string> before = FolderNames(path);

        // Uncancelled: the count of progress calls, and what a completed run leaves beside the file.
        int calls = 0;
        operation.Run(path, [&](int, bool&) { ++calls; });
        ASSERT_GE(calls, 3);
        EXPECT_NE(test::ReadAll(path), original) << "the operation changes the file";
        EXPECT_EQ(Check(path, operation.Fields), "");
        const std::set<std::string> completed = FolderNames(path);

        for (const int cancelAt : {1, calls / 2, calls}) {
            SCOPED_TRACE("cancelled at call " + std::to_string(cancelAt) + " of " + std::to_string(calls));
            test::WriteAll(path, original);
            for (const std::string& name : FolderNames(path))
                if (!before.count(name)) std::filesystem::remove_all(dir.File(name));
            int call = 0;
            operation.Run(path, [&](int, bool& Cancel) { Cancel = ++call == cancelAt; });
            EXPECT_EQ(call, cancelAt) << "no progress after the cancel";
            if (operation.SameBytes) EXPECT_TRUE(test::ReadAll(path) == original) << "the file changed";
            // Nothing beyond what a completed run leaves (a cancel while the backup is made
            // leaves no backup).
            for (const std::string& name : FolderNames(path))
                EXPECT_TRUE(completed.count(name)) << name << ": only what a completed run leaves";
            EXPECT_EQ(Check(path), "");
        }
    }
}

}  // namespace
}  // namespace ostra::componentstest
