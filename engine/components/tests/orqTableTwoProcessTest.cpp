// Two processes, each with its own connection and table component on one file, insert, edit and
// delete in the same table at the same time for a few thousand operations. Each inserts and
// deletes only keys of its own range and edits any record; at the end every index holds exactly
// the records both processes expect, and no operation timed out on a lock: a post or delete
// gives its table lock back at once, so the other process never waits longer than one write.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "engine/storage/orqErrors.h"
#include "host/db/DataSource.h"
#include "platform/Clock.h"
#include "platform/FileFault.h"
#include "support/orqTableTest.h"

namespace ostra::componentstest {
namespace {

constexpr int C_OPERATIONS = 1500;

// What one process saw: its keys left in the table, edits refused as changed by the other, lock
// time-outs and any other failure (as text).
struct TOutcome {
    std::set<int> Keys;
    int Conflicts = 0;
    int TimeOuts = 0;
    std::string TimeOutTexts;
    std::string Failures;
};

// Opens Table on the table "T" of DataBase, on its primary index.
void OpenT(TOrqTable& Table, TOrqDataBase& DataBase) {
    Table.SetDataBase(&DataBase);
    Table.SetTableName("T");
    Table.SetIndexName("PK");
    Table.Open();
}

TOutcome Work(const std::string& Path, int Base, unsigned Seed) {
    TOutcome outcome;
    // Writers wait for each other's short locks (also while connecting); a lock kept after a post
    // would exhaust this.
    auto database = ConnectDataBase(Path, 400);
    database->SetLockRetryInterval(5);
    TOrqTable table(nullptr);
    OpenT(table, *database);
    std::mt19937 random(Seed);
    int next = Base;
    for (int op = 0; op < C_OPERATIONS; ++op) {
        const int kind = int(random() % 10);
        try {
            if (kind < 4 || outcome.Keys.empty()) {
                table.Append();
                table.FieldByName("ID")->SetAsInteger(next);
                table.FieldByName("NAME")->SetAsString("n" + std::to_string(random() % 50));
                table.FieldByName("AGE")->SetAsInteger(int(random() % 90));
                table.Post();
                outcome.Keys.insert(next++);
            } else if (kind < 7) {
                // Any record, this process's or the other's.
                table.FindNearest({Variant((random() % 2 ? 1 : 50000) + int(random() % 600))});
                if (table.IsEmpty() || table.Eof()) continue;
                table.Edit();
                table.FieldByName("NAME")->SetAsString("e" + std::to_string(random() % 50));
                table.FieldByName("AGE")->SetAsInteger(int(random() % 90));
                table.Post();
            } else {
                auto it = outcome.Keys.begin();
                std::advance(it, random() % outcome.Keys.size());
                const int key = *it;
                if (!table.FindKey({Variant(key)})) {
                    outcome.Failures += "key " + std::to_string(key) + " not found; ";
                    continue;
                }
                table.Delete();
                outcome.Keys.erase(key);
            }
        } catch (const EOrqDatabaseError& E) {
            if (E.ErrorCode == 8708)
                ++outcome.Conflicts;
            else if (E.ErrorCode == 10249) {
                ++outcome.TimeOuts;
                outcome.TimeOutTexts += std::string(E.what()) + "; ";
            }
            else
                outcome.Failures += std::string(E.what()) + "; ";
            if (table.State() != dsBrowse) table.Cancel();
        } catch (const EDatabaseError& E) {
            // An edited record that the other process deleted in between.
            if (std::string(E.what()).find("Record not found") != std::string::npos)
                ++outcome.Conflicts;
            else
                outcome.Failures += std::string(E.what()) + "; ";
            if (table.State() != dsBrowse) table.Cancel();
        }
    }
    return outcome;
}

TEST(TableTwoProcessTest, EditInsertAndDeleteSideBySideKeepEveryIndexRight) {
    test::TempDir dir;
    const std::string path = dir.File("shared.orq");
    {
        auto database = MakeDataBase(path);
        CreateTable(*database, "T", {{"ID", ftInteger}, {"NAME", ftString, 10}, {"AGE", ftInteger}},
                    {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}, {"ixName", "NAME", {}}, {"ixAge", "AGE", {}}},
                    false);
    }
    const std::string childResult = dir.File("child.txt");
    test::Child child([&](test::Child&) {
        const TOutcome outcome = Work(path, 50000, 7);
        std::ostringstream text;
        text << outcome.TimeOuts << ' ' << outcome.Failures.size() << ' ';
        for (int key : outcome.Keys) text << key << ' ';
        test::WriteAll(childResult, text.str());
        test::WriteAll(childResult + ".txt", outcome.TimeOutTexts + outcome.Failures);
        return outcome.Failures.empty() ? 0 : 1;
    });
    const TOutcome mine = Work(path, 1, 11);
    ASSERT_EQ(child.Wait(), 0) << test::ReadAll(childResult + ".txt");
    EXPECT_EQ(mine.Failures, "");
    EXPECT_EQ(mine.TimeOuts, 0) << mine.TimeOutTexts;

    std::istringstream text(test::ReadAll(childResult));
    int childTimeOuts = -1, childFailures = -1;
    text >> childTimeOuts >> childFailures;
    EXPECT_EQ(childTimeOuts, 0) << test::ReadAll(childResult + ".txt");
    std::set<int> expected = mine.Keys;
    for (int key; text >> key;) expected.insert(key);
    ASSERT_GT(expected.size(), 200u);

    // Every index walks over exactly the expected records, with the same values.
    auto database = ConnectDataBase(path);
    TOrqTable table(nullptr);
    table.SetDataBase(database.get());
    table.SetTableName("T");
    table.Open();
    std::map<int, std::string> byKey;
    for (const char* index : {"PK", "ixName", "ixAge"}) {
        table.SetIndexName(index);
        std::map<int, std::string> walked;
        for (table.First(); !table.Eof(); table.Next())
            walked[table.FieldByName("ID")->AsInteger()] =
                table.FieldByName("NAME")->AsString() + "/" + table.FieldByName("AGE")->AsString();
        EXPECT_EQ(table.RecordCount(), int(walked.size())) << index;
        std::set<int> keys;
        for (const auto& entry : walked) keys.insert(entry.first);
        EXPECT_EQ(keys, expected) << index;
        if (byKey.empty())
            byKey = walked;
        else
            EXPECT_EQ(walked, byKey) << index;
    }
}

// A change whose commit went through reports success, and one that reports failure changed
// nothing, even when the re-read that follows it cannot get its lock. Before each change another
// process starts to take the table's write lock in turns with this one: each time it gives the
// lock back it asks for it again at once, so it gets it as soon as this process's change is
// committed, and holds it longer than this process waits; the fetch of the records around a posted
// or deleted record then times out after the change is stored. Every change is tried until it
// reports success; a stored change that reported failure shows as a repeated key (append), an edit
// counted twice, or a row gone before its delete succeeded.
TEST(TableTwoProcessTest, AStoredChangeReportsSuccessWhenTheReReadTimesOut) {
    test::TempDir dir;
    const std::string path = dir.File("shared.orq");
    {
        auto database = MakeDataBase(path);
        CreateTable(*database, "T", {{"ID", ftInteger}, {"NAME", ftString, 10}, {"AGE", ftInteger}},
                    {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}, {"ixName", "NAME", {}}}, false);
        auto cursor = OpenCursor(*database, "T", false);
        for (int id : {10, 20}) Insert(*cursor, {{"ID", id}, {"NAME", "n"}, {"AGE", 0}});
    }
    // The lock hog: on 'p', three turns of the write lock held 200 ms ('l' once it holds the first),
    // then 'd'.
    test::Child hog([&](test::Child& Self) {
        auto database = ConnectDataBase(path, 100000);
        database->SetLockRetryInterval(1);
        auto cursor = OpenCursor(*database, "T", false);
        Self.Send('r');
        while (Self.Receive() == 'p') {
            for (int turn = 0; turn < 3; ++turn) {
                cursor->LockTable();
                if (turn == 0) Self.Send('l');
                platform::Sleep(200);
                cursor->UnlockTable();
                // A short gap lets this process's change in; the hog asks again at once after it.
                platform::Sleep(15);
            }
            Self.Send('d');
        }
        return 0;
    });
    ASSERT_EQ(hog.Receive(), 'r');

    // This process waits 100 ms for any lock.
    auto database = ConnectDataBase(path, 10);
    database->SetLockRetryInterval(10);
    TOrqTable table(nullptr);
    OpenT(table, *database);
    std::string phantoms;
    int timeOuts = 0;
    // Runs Step until it reports success; a lock time-out (10249) is a failure that changed nothing.
    auto untilDone = [&](const std::string& What, const std::function<void()>& Step) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            try {
                Step();
                return;
            } catch (const EOrqDatabaseError& E) {
                if (E.ErrorCode != 10249) {
                    phantoms += What + ": " + E.what() + "; ";
                    try {
                        if (table.State() != dsBrowse) table.Cancel();
                    } catch (const EOrqDatabaseError&) {
                    }
                    return;
                }
                ++timeOuts;
            }
        }
        ADD_FAILURE() << What << " never got through";
    };
    // Prepare (with the table to itself), then Change while the hog takes turns.
    auto contended = [&](const std::string& What, const std::function<void()>& Prepare,
                         const std::function<void()>& Change) {
        untilDone(What, Prepare);
        hog.Send('p');
        // The change starts while the hog holds the lock, so it waits however slowly the hog woke.
        ASSERT_EQ(hog.Receive(), 'l');
        untilDone(What, [&] {
            Prepare();
            Change();
        });
        ASSERT_EQ(hog.Receive(), 'd');
    };
    for (int id : {1, 2})
        contended(
            "append " + std::to_string(id),
            [&] {
                if (table.State() == dsInsert) return;
                table.Append();
                table.FieldByName("ID")->SetAsInteger(id);
                table.FieldByName("NAME")->SetAsString("a");
                table.FieldByName("AGE")->SetAsInteger(0);
            },
            [&] { table.Post(); });
    for (int edit = 0; edit < 2; ++edit)
        contended(
            "edit",
            [&] {
                if (table.State() == dsEdit) return;
                if (!table.FindKey({Variant(10)})) throw std::runtime_error("row 10 missing");
                table.Edit();
                table.FieldByName("AGE")->SetAsInteger(table.FieldByName("AGE")->AsInteger() + 1);
            },
            [&] { table.Post(); });
    bool deleted = false;
    contended(
        "delete",
        [&] {
            if (!deleted && !table.FindKey({Variant(20)})) phantoms += "row 20 is gone before its delete succeeded; ";
        },
        [&] {
            if (table.FieldByName("ID")->AsInteger() == 20) table.Delete();
            deleted = true;
        });
    EXPECT_EQ(phantoms, "");
    EXPECT_GT(timeOuts, 0) << "the hog never made this process wait";

    auto check = ConnectDataBase(path);
    auto cursor = OpenCursor(*check, "T", false, "PK");
    std::map<int, int> rows;
    for (bool more = cursor->DataSetFirst(); more; more = cursor->DataSetNext())
        rows[GetValue(*cursor, "ID").AsInteger()] = GetValue(*cursor, "AGE").AsInteger();
    EXPECT_EQ(rows, (std::map<int, int>{{1, 0}, {2, 0}, {10, 2}}));
}


// A detail's range is read ahead to its end under the lock of its First, and its walk ends there
// without another lock; what is kept serves the next First only while that First's lock finds the
// table unchanged. Another process changes a row of the range, adds one and removes one between
// the detail's walks: the next First, and the walk from it, show the table as committed.
// Orders 1-3 and their Lines (ORDERID, LNO, QTY): two each, QTY 10 * order + line.
void MakeOrdersAndLines(const std::string& Path) {
    const std::vector<TFieldShape> lineFields = {{"ORDERID", ftInteger}, {"LNO", ftInteger}, {"QTY", ftInteger}};
    const std::vector<TIndexShape> lineKey = {{"PK", "ORDERID;LNO", TIndexOptions{ixPrimary, ixUnique}}};
    auto database = MakeDataBase(Path);
    CreateTable(*database, "Orders", {{"ID", ftInteger}}, {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}}, false);
    CreateTable(*database, "Lines", lineFields, lineKey, false);
    auto orders = OpenCursor(*database, "Orders", false);
    auto lines = OpenCursor(*database, "Lines", false);
    for (int id = 1; id <= 3; ++id) {
        Insert(*orders, {{"ID", id}});
        for (int lno = 1; lno <= 2; ++lno) Insert(*lines, {{"ORDERID", id}, {"LNO", lno}, {"QTY", 10 * id + lno}});
    }
}

// Orders over Lines as master and detail on DataBase; Rows gives the detail's rows as "LNO:QTY",
// from its First to its end.
struct TMasterDetail {
    explicit TMasterDetail(TOrqDataBase& DataBase) {
        Orders.SetDataBase(&DataBase);
        Orders.SetTableName("Orders");
        Orders.Open();
        Source.SetDataSet(&Orders);
        Lines.SetDataBase(&DataBase);
        Lines.SetTableName("Lines");
        Lines.SetIndexFieldNames("ORDERID");
        Lines.SetMasterSource(&Source);
        Lines.SetMasterFields("ID");
        Lines.Open();
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (Lines.First(); !Lines.Eof(); Lines.Next())
            rows.push_back(Lines.FieldByName("LNO")->AsString() + ":" + Lines.FieldByName("QTY")->AsString());
        return rows;
    }
    TOrqTable Orders{nullptr}, Lines{nullptr};
    TDataSource Source{nullptr};
};

// Opens Lines on the table "Lines" of DataBase.
void OpenLines(TOrqTable& Lines, TOrqDataBase& DataBase) {
    Lines.SetDataBase(&DataBase);
    Lines.SetTableName("Lines");
    Lines.Open();
}

// Changes order 2's lines through Lines: line 1 gets QTY 99, line 2 goes and line 3 (QTY 23)
// comes. False when a line to change is missing.
bool ChangeOrderTwosLines(TOrqTable& Lines) {
    if (!Lines.FindKey({Variant(2), Variant(1)})) return false;
    Lines.Edit();
    Lines.FieldByName("QTY")->SetAsInteger(99);
    Lines.Post();
    if (!Lines.FindKey({Variant(2), Variant(2)})) return false;
    Lines.Delete();
    Lines.Append();
    Lines.FieldByName("ORDERID")->SetAsInteger(2);
    Lines.FieldByName("LNO")->SetAsInteger(3);
    Lines.FieldByName("QTY")->SetAsInteger(23);
    Lines.Post();
    return true;
}

TEST(TableTwoProcessTest, ADetailsNextFirstShowsAnotherProcessesCommit) {
    test::TempDir dir;
    const std::string path = dir.File("shared.orq");
    MakeOrdersAndLines(path);
    // On 'c': order 2's first line gets QTY 99, its second goes and a third comes; then 'd'.
    test::Child writer([&](test::Child& Self) {
        auto database = ConnectDataBase(path, 400);
        for (char step = Self.Receive(); step == 'c'; step = Self.Receive()) {
            TOrqTable lines(nullptr);
            OpenLines(lines, *database);
            if (!ChangeOrderTwosLines(lines)) return 1;
            Self.Send('d');
        }
        return 0;
    });

    auto database = ConnectDataBase(path, 400);
    TMasterDetail view(*database);
    TOrqTable& orders = view.Orders;
    auto detail = [&] { return view.Rows(); };
    ASSERT_TRUE(orders.Locate("ID", Variant(2), {}));
    EXPECT_EQ(detail(), (std::vector<std::string>{"1:21", "2:22"}));
    writer.Send('c');
    ASSERT_EQ(writer.Receive(), 'd');
    // The First right after the walk, and one after the master's scroll.
    EXPECT_EQ(detail(), (std::vector<std::string>{"1:99", "3:23"}));
    orders.Next();
    EXPECT_EQ(detail(), (std::vector<std::string>{"1:31", "2:32"}));
    orders.Prior();
    EXPECT_EQ(detail(), (std::vector<std::string>{"1:99", "3:23"}));
    writer.Send('q');
    EXPECT_EQ(writer.Wait(), 0);
}

// A master's scroll makes its detail's First, which reads the range ahead under its lock; the
// program's own First right after takes the range from there without a lock while nobody has
// written the file since. Another process commits between the two: to order 2's lines (one
// changed, one gone, one new), then removing them all (a range of none), then giving order 1 a
// single line. The program's First shows each commit, and so does every later First.
TEST(TableTwoProcessTest, ADetailsFirstAfterTheMastersScrollShowsACommitBetweenThem) {
    test::TempDir dir;
    const std::string path = dir.File("shared.orq");
    MakeOrdersAndLines(path);
    test::Child writer([&](test::Child& Self) {
        auto database = ConnectDataBase(path, 400);
        for (char step = Self.Receive(); step != 'q'; step = Self.Receive()) {
            TOrqTable lines(nullptr);
            OpenLines(lines, *database);
            if (step == 'c') {
                if (!ChangeOrderTwosLines(lines)) return 1;
            } else if (step == 'e') {
                for (const int lno : {1, 3}) {
                    if (!lines.FindKey({Variant(2), Variant(lno)})) return 3;
                    lines.Delete();
                }
            } else if (step == 'o') {
                if (!lines.FindKey({Variant(1), Variant(2)})) return 4;
                lines.Delete();
            }
            Self.Send('d');
        }
        return 0;
    });
    auto commit = [&](char Step) {
        writer.Send(Step);
        ASSERT_EQ(writer.Receive(), 'd');
    };

    auto database = ConnectDataBase(path, 400);
    TMasterDetail view(*database);
    TOrqTable& orders = view.Orders;
    using TRows = std::vector<std::string>;
    ASSERT_TRUE(orders.Locate("ID", Variant(1), {}));
    EXPECT_EQ(view.Rows(), (TRows{"1:11", "2:12"}));
    orders.Next();
    ASSERT_NO_FATAL_FAILURE(commit('c'));
    EXPECT_EQ(view.Rows(), (TRows{"1:99", "3:23"}));
    EXPECT_EQ(view.Rows(), (TRows{"1:99", "3:23"}));
    orders.Next();
    EXPECT_EQ(view.Rows(), (TRows{"1:31", "2:32"}));
    orders.Prior();
    ASSERT_NO_FATAL_FAILURE(commit('e'));
    EXPECT_EQ(view.Rows(), TRows{});
    orders.Prior();
    ASSERT_NO_FATAL_FAILURE(commit('o'));
    EXPECT_EQ(view.Rows(), (TRows{"1:11"}));
    orders.Next();
    EXPECT_EQ(view.Rows(), TRows{});
    orders.Prior();
    EXPECT_EQ(view.Rows(), (TRows{"1:11"}));
    writer.Send('q');
    EXPECT_EQ(writer.Wait(), 0);
}

// Stops a writer inside its commit. Pause: at its first write of the database file it tells the
// other side ('p') and waits for 'g'. Otherwise the process dies, as a killed writer does, at its
// second write of the file (the first is in the file, the rest not) or, when the commit writes
// once, at the flush after it (every page in the file, the journal still valid).
class TStopInsideCommit : public platform::FileFaultInjector {
public:
    TStopInsideCommit(test::Child& Self, std::string Name, bool Pause)
        : FSelf(Self), FName(std::move(Name)), FPause(Pause) {}
    platform::FileFault Decide(platform::FileOp Op, const std::string& Path, int64_t, int64_t) override {
        if (!Path.ends_with(FName)) return {};
        if (Op == platform::FileOp::Write) ++FWrites;
        if (FPause) {
            if (Op != platform::FileOp::Write || FWrites != 1) return {};
            FSelf.Send('p');
            if (FSelf.Receive() != 'g') _exit(8);
            return {};
        }
        if ((Op == platform::FileOp::Write && FWrites == 2) || (Op == platform::FileOp::Flush && FWrites > 0)) _exit(9);
        return {};
    }

private:
    test::Child& FSelf;
    std::string FName;
    bool FPause;
    int FWrites = 0;
};

// A detail's First while nobody writes goes without the table's lock (the shared change counter
// shows the file unchanged since the last lock), and still sees every commit of another process at
// once and never part of one: one paused inside its commit (the First waits for the lock and shows
// the whole commit), one killed inside it (the First replays its journal and shows the table as
// before), and one whole.
TEST(TableTwoProcessTest, AFirstWithoutTheLockSeesEveryCommitAndNoHalfOne) {
    test::TempDir dir;
    const std::string path = dir.File("shared.orq");
    MakeOrdersAndLines(path);
    // Each command changes order 2's lines in one transaction: 'p' pauses inside the commit, 'k'
    // dies inside it.
    test::Child writer([&](test::Child& Self) {
        for (char step = Self.Receive(); step == 'p' || step == 'k'; step = Self.Receive()) {
            auto database = ConnectDataBase(path, 400);
            TOrqTable lines(nullptr);
            lines.SetDataBase(database.get());
            lines.SetTableName("Lines");
            lines.Open();
            database->StartTransaction();
            auto setQty = [&](int Line, int Qty) {
                if (!lines.FindKey({Variant(2), Variant(Line)})) _exit(2);
                lines.Edit();
                lines.FieldByName("QTY")->SetAsInteger(Qty);
                lines.Post();
            };
            auto add = [&](int Line, int Qty) {
                lines.Append();
                lines.FieldByName("ORDERID")->SetAsInteger(2);
                lines.FieldByName("LNO")->SetAsInteger(Line);
                lines.FieldByName("QTY")->SetAsInteger(Qty);
                lines.Post();
            };
            if (step == 'p') {
                setQty(1, 99);
                if (!lines.FindKey({Variant(2), Variant(2)})) _exit(3);
                lines.Delete();
                add(3, 23);
            } else {
                setQty(1, 55);
                add(4, 24);
            }
            TStopInsideCommit stop(Self, "shared.orq", step == 'p');
            std::optional<platform::ScopedFileFaultInjector> hook(std::in_place, stop);
            database->Commit();
            hook.reset();
            Self.Send('d');
        }
        return 0;
    });

    auto database = ConnectDataBase(path, 400);
    TDiskMgr& disk = *database->DiskMgr();
    TMasterDetail view(*database);
    ASSERT_TRUE(view.Orders.Locate("ID", Variant(2), {}));
    const std::vector<std::string> before = {"1:21", "2:22"};
    EXPECT_EQ(view.Rows(), before);
    uint64_t unlocked = disk.UnlockedReadCount();
    EXPECT_EQ(view.Rows(), before);
    EXPECT_GT(disk.UnlockedReadCount(), unlocked) << "a First with the file unchanged takes no lock";

    // Paused inside its commit, the writer holds the table: the First waits for the lock, which
    // comes when the commit is whole.
    writer.Send('p');
    ASSERT_EQ(writer.Receive(), 'p');
    std::thread release([&] {
        platform::Sleep(150);
        writer.Send('g');
    });
    unlocked = disk.UnlockedReadCount();
    const std::vector<std::string> committed = {"1:99", "3:23"};
    EXPECT_EQ(view.Rows(), committed);
    release.join();
    EXPECT_EQ(writer.Receive(), 'd');
    EXPECT_EQ(disk.UnlockedReadCount(), unlocked) << "a commit under way is never read without the lock";

    // Killed inside its commit: the next First takes the lock, replays the journal and shows the
    // table as committed before; the one after goes without the lock again.
    writer.Send('k');
    EXPECT_EQ(writer.Wait(), 9);
    EXPECT_EQ(view.Rows(), committed);
    EXPECT_EQ(disk.UnlockedReadCount(), unlocked);
    EXPECT_EQ(view.Rows(), committed);
    EXPECT_GT(disk.UnlockedReadCount(), unlocked) << "the recovery settles the counter";

    // A whole commit by another process is seen at the next First.
    test::Child next([&](test::Child& Self) {
        auto other = ConnectDataBase(path, 400);
        TOrqTable lines(nullptr);
        lines.SetDataBase(other.get());
        lines.SetTableName("Lines");
        lines.Open();
        if (!lines.FindKey({Variant(2), Variant(3)})) return 2;
        lines.Edit();
        lines.FieldByName("QTY")->SetAsInteger(33);
        lines.Post();
        Self.Send('d');
        return 0;
    });
    ASSERT_EQ(next.Receive(), 'd');
    EXPECT_EQ(view.Rows(), (std::vector<std::string>{"1:99", "3:33"}));
    EXPECT_EQ(next.Wait(), 0);
}

// Another connection commits while a detail's First without the lock reads the file (at the
// First's first read of it, the reader's cache emptied before): the read finds the counter moved,
// nothing it read is kept, and the First is made again under the lock, showing the commit.
TEST(TableUnlockedFirst, AFirstThatMeetsACommitIsMadeAgainUnderTheLock) {
    test::TempDir dir;
    const std::string path = dir.File("shared.orq");
    MakeOrdersAndLines(path);
    auto reader = ConnectDataBase(path, 400);
    auto writer = ConnectDataBase(path, 400);
    TOrqTable lines(nullptr);
    lines.SetDataBase(writer.get());
    lines.SetTableName("Lines");
    lines.Open();
    TMasterDetail view(*reader);
    ASSERT_TRUE(view.Orders.Locate("ID", Variant(2), {}));
    EXPECT_EQ(view.Rows(), (std::vector<std::string>{"1:21", "2:22"}));

    // The writer's commit runs inside the reader's first read of the file under an unlocked
    // First, before its bytes are read.
    TDiskMgr& disk = *reader->DiskMgr();
    struct TCommitAtRead : platform::FileFaultInjector {
        std::function<void()> Commit;
        TDiskMgr* Reader = nullptr;
        bool Done = false;
        platform::FileFault Decide(platform::FileOp Op, const std::string& Path, int64_t, int64_t) override {
            if (Done || Op != platform::FileOp::Read || !Path.ends_with("shared.orq") || !Reader->UnlockedReadsAllowed())
                return {};
            Done = true;
            Commit();
            return {};
        }
    } hook;
    hook.Reader = &disk;
    hook.Commit = [&] {
        ASSERT_TRUE(lines.FindKey({Variant(3), Variant(1)}));
        lines.Edit();
        lines.FieldByName("QTY")->SetAsInteger(77);
        lines.Post();
    };
    const uint64_t unlocked = disk.UnlockedReadCount();
    disk.File().PageCache().ClearCache();
    {
        platform::ScopedFileFaultInjector scope(hook);
        view.Orders.Next();  // the detail's First at the master's move meets the commit
    }
    ASSERT_TRUE(hook.Done);
    EXPECT_GT(disk.UnlockedReadCount(), unlocked) << "the First began without the lock";
    EXPECT_EQ(disk.File().ChangedWhileReadCount(), 1u) << "the read after the commit was refused";
    EXPECT_EQ(view.Lines.FieldByName("QTY")->AsInteger(), 77);
    EXPECT_EQ(view.Rows(), (std::vector<std::string>{"1:77", "2:32"}));
}

// A detail's First held without the lock for the detail alone (no count of the connection, no
// header read) meets what the same connection does meanwhile: a change through another cursor
// is seen at the next First, a First under another cursor's lock goes under that lock, and once
// that lock is given back (with a new proof of the header) the detail reads the header again.
TEST(TableUnlockedFirst, AFirstWithoutTheLockSeesTheConnectionsOwnChangesAndLocks) {
    using TRows = std::vector<std::string>;
    test::TempDir dir;
    const std::string path = dir.File("shared.orq");
    MakeOrdersAndLines(path);
    auto database = ConnectDataBase(path, 400);
    TDiskMgr& disk = *database->DiskMgr();
    TMasterDetail view(*database);
    TOrqTable lines(nullptr);
    OpenLines(lines, *database);
    ASSERT_TRUE(view.Orders.Locate("ID", Variant(2), {}));
    EXPECT_EQ(view.Rows(), (TRows{"1:21", "2:22"}));
    // Each move of the master makes the detail's First with a new range.
    auto visit = [&](int Order) {
        EXPECT_TRUE(view.Orders.Locate("ID", Variant(Order), {}));
        return view.Rows();
    };
    uint64_t unlocked = disk.UnlockedReadCount();
    EXPECT_EQ(visit(3), (TRows{"1:31", "2:32"}));
    EXPECT_EQ(visit(2), (TRows{"1:21", "2:22"}));
    EXPECT_GT(disk.UnlockedReadCount(), unlocked) << "the Firsts went without the lock";

    // Changed through another cursor of the connection, outside a transaction: at once and after
    // a move of the master.
    auto setQty = [&](int Order, int Line, int Qty) {
        ASSERT_TRUE(lines.FindKey({Variant(Order), Variant(Line)}));
        lines.Edit();
        lines.FieldByName("QTY")->SetAsInteger(Qty);
        lines.Post();
    };
    setQty(2, 1, 66);
    EXPECT_EQ(view.Rows(), (TRows{"1:66", "2:22"}));
    setQty(3, 2, 77);
    EXPECT_EQ(visit(3), (TRows{"1:31", "2:77"}));
    EXPECT_EQ(visit(2), (TRows{"1:66", "2:22"}));

    // Under another cursor's read lock the Firsts go under that lock, and a change the same
    // connection makes under its write lock meanwhile is seen.
    lines.ReadLockTable();
    unlocked = disk.UnlockedReadCount();
    EXPECT_EQ(visit(3), (TRows{"1:31", "2:77"}));
    EXPECT_EQ(visit(2), (TRows{"1:66", "2:22"}));
    EXPECT_EQ(disk.UnlockedReadCount(), unlocked) << "no hold while the connection holds the table";
    setQty(2, 2, 88);
    EXPECT_EQ(visit(3), (TRows{"1:31", "2:77"}));
    EXPECT_EQ(visit(2), (TRows{"1:66", "2:88"}));
    lines.SetLocked(false);
    EXPECT_FALSE(lines.Locked());

    // That lock given back, the detail's Firsts read the header the lock ended with, then go
    // without the lock again; the other cursor's lock and the detail's holds leave each other
    // whole (a lock taken again and given back, then a change, is seen).
    EXPECT_EQ(visit(3), (TRows{"1:31", "2:77"}));
    unlocked = disk.UnlockedReadCount();
    EXPECT_EQ(visit(2), (TRows{"1:66", "2:88"}));
    EXPECT_EQ(visit(3), (TRows{"1:31", "2:77"}));
    EXPECT_GT(disk.UnlockedReadCount(), unlocked);
    lines.ReadLockTable();
    lines.SetLocked(false);
    setQty(3, 1, 55);
    EXPECT_EQ(visit(2), (TRows{"1:66", "2:88"}));
    EXPECT_EQ(visit(3), (TRows{"1:55", "2:77"}));
}

}  // namespace
}  // namespace ostra::componentstest
