// Two processes on one database file through the database component: each sees the tables the
// other creates (and their rows) at once, tables created at the same time by both all arrive
// whole and a name taken by both goes to one of them, and a connection made again after another
// process renamed and deleted tables (which needs the file to itself) sees the file as it is now;
// a copy of the file made while another process commits (or after it died in a commit) holds one
// committed state.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/storage/orqJournal.h"
#include "engine/storage/tests/support/CrashHarness.h"
#include "host/StringList.h"
#include "platform/Clock.h"
#include "platform/FileFault.h"
#include "support/orqCursorTest.h"
#include "support/orqQueryTest.h"

namespace ostra::componentstest {
namespace {

const std::vector<TFieldShape> kFields = {{"ID", ftInteger}, {"NAME", ftString, 20}};
const std::vector<TIndexShape> kIndexes = {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}};

std::string Names(TOrqDataBase& DataBase) {
    TStringList names;
    DataBase.GetTableNames(&names, false);
    return names.CommaText();
}

// The child's side: one step per message from the test; it answers 'k' when the step saw what it
// should and 'x' otherwise, and ends at 'q'.
int ChildSteps(test::Child& Self, const std::string& Path) {
    // Its connection is made while the test creates tables: wait as long as the test does.
    auto database = ConnectDataBase(Path, 2000);
    auto answer = [&Self](bool Good) { Self.Send(Good ? 'k' : 'x'); };
    for (char step = Self.Receive(); step != 'q' && step != '\0'; step = Self.Receive()) {
        try {
            switch (step) {
                case 'a':  // the test's new table and its rows
                    answer(Names(*database) == "Orders" &&
                           Walk(*OpenCursor(*database, "Orders", false), "ID") == Ints({1, 2}));
                    break;
                case 'b':  // a table of its own, with a row
                    CreateTable(*database, "Customers", kFields, kIndexes, false);
                    Insert(*OpenCursor(*database, "Customers", false), {{"ID", 7}});
                    answer(true);
                    break;
                case 'c':  // ten tables while the test makes ten, and one name both want
                    for (int i = 0; i < 10; ++i) CreateTable(*database, "Child" + std::to_string(i), kFields, kIndexes, false);
                    answer(ErrorCode([&] { CreateTable(*database, "Both", kFields, kIndexes, false); }) == 0);
                    break;
                case 'd':  // away while the test renames and deletes
                    database->SetConnected(false);
                    answer(true);
                    break;
                case 'e':  // back: the file as it is now
                    database->SetConnected(true);
                    answer(Names(*database).find("Orders") == std::string::npos &&
                           Walk(*OpenCursor(*database, "Sales", false), "ID") == Ints({1, 2}) &&
                           ErrorCode([&] { OpenCursor(*database, "Customers", false); }) == 10024 &&
                           ErrorCode([&] { CreateTable(*database, "Customers", kFields, kIndexes, false); }) == 0);
                    break;
                default:
                    answer(false);
            }
        } catch (...) {
            answer(false);
        }
    }
    return 0;
}

TEST(DataBaseSharedTest, TwoProcessesSeeEachOthersTables) {
    test::TempDir dir;
    const std::string path = dir.File("shared.orq");
    auto database = MakeDataBase(path);
    database->SetLockRetryMaximum(2000);
    test::Child child([&path](test::Child& Self) { return ChildSteps(Self, path); });

    CreateTable(*database, "Orders", kFields, kIndexes, false);
    auto orders = OpenCursor(*database, "Orders", false);
    Insert(*orders, {{"ID", 1}});
    Insert(*orders, {{"ID", 2}});
    child.Send('a');
    EXPECT_EQ(child.Receive(), 'k');
    child.Send('b');
    EXPECT_EQ(child.Receive(), 'k');
    EXPECT_EQ(Names(*database), "Customers,Orders");
    EXPECT_EQ(Walk(*OpenCursor(*database, "Customers", false), "ID"), Ints({7}));

    child.Send('c');
    for (int i = 0; i < 10; ++i) CreateTable(*database, "Parent" + std::to_string(i), kFields, kIndexes, false);
    const int32_t mine = ErrorCode([&] { CreateTable(*database, "Both", kFields, kIndexes, false); });
    const bool childGotIt = child.Receive() == 'k';
    EXPECT_NE(mine == 0, childGotIt);  // one of the two, never both
    if (mine != 0) {
        EXPECT_EQ(mine, 13060);
    }
    TStringList names;
    database->GetTableNames(&names, false);
    EXPECT_EQ(names.Count(), 23);
    std::set<int32_t> ids;
    for (int i = 0; i < names.Count(); ++i) {
        auto cursor = OpenCursor(*database, names.Strings(i), false);
        ids.insert(cursor->TableDefinition().TableID());
        EXPECT_EQ(cursor->GetTotalRecordCount(), names.Strings(i) == "Orders" ? 2 : names.Strings(i) == "Customers" ? 1 : 0);
    }
    EXPECT_EQ(ids.size(), 23u);

    // Renaming and deleting need the file to itself.
    child.Send('d');
    EXPECT_EQ(child.Receive(), 'k');
    orders.reset();
    database->SetConnected(false);
    database->SetExclusive(true);
    database->SetConnected(true);
    database->RenameTable("Orders", "Sales");
    database->DeleteTable("Customers", false);
    database->SetConnected(false);
    child.Send('e');
    EXPECT_EQ(child.Receive(), 'k');
    child.Send('q');
    EXPECT_EQ(child.Wait(), 0);
}


// The rows a commit of the copy test changes: the first and the last few, whose pages lie apart,
// so that a commit writes them in two runs.
constexpr int kCopyRows = 200;
constexpr const char* kChangedRows = "ID <= 15 OR ID > 185";

// Pauses a commit before each of its writes into the database file Path (between its journal and
// its flush of the file), after telling the test ('w').
class TPauseInCommit : public platform::FileFaultInjector {
public:
    TPauseInCommit(test::Child& Self, std::string Path)
        : FSelf(Self), FPath(std::move(Path)), FJournal(GetJournalFileName(FPath)) {}
    platform::FileFault Decide(platform::FileOp Op, const std::string& Path, int64_t, int64_t) override {
        if (Op == platform::FileOp::Write && Path == FJournal) FCommitting = true;
        if (Op == platform::FileOp::Flush && Path == FPath) FCommitting = false;
        if (Op == platform::FileOp::Write && Path == FPath && FCommitting) {
            FSelf.Send('w');
            platform::Sleep(30);
        }
        return {};
    }

private:
    test::Child& FSelf;
    std::string FPath, FJournal;
    bool FCommitting = false;
};

// The faults of the copy Path: its storage structure, the disk manager's checks, and the rows a
// commit changes all of one commit.
std::string CheckCommittedCopy(const std::string& Path) {
    std::string problems = crashtest::CheckStorageStructure(test::ReadAll(Path), 4096);
    try {
        auto copy = ConnectDataBase(Path);
        const auto values = SelectRows(*copy, std::string("SELECT DISTINCT V FROM T WHERE ") + kChangedRows);
        if (values.size() != 1) problems += "rows of different commits; ";
        if (SelectRows(*copy, "SELECT ID FROM T").size() != size_t(kCopyRows)) problems += "rows missing; ";
        problems += copy->DiskMgr()->DebugCheckStatus();
    } catch (const std::exception& E) {
        problems += std::string("the copy does not open whole: ") + E.what();
    }
    return problems;
}

// Another process commits, pausing before each of its writes into the file, while this one copies
// the file at every pause, through a component connected without Exclusive and one that is not
// connected: every copy opens and holds the rows of one commit. Then the other process dies in
// the middle of a commit, and a copy holds the state before it.
TEST(DataBaseSharedTest, ACopyWhileAnotherProcessCommitsHoldsOneCommittedState) {
    test::TempDir dir;
    const std::string path = dir.File("shared.orq");
    {
        auto database = MakeDataBase(path);
        ExecSql(*database, "CREATE TABLE T (ID INTEGER, V INTEGER, NOTE VARCHAR(200), PRIMARY KEY (ID))");
        for (int id = 1; id <= kCopyRows; ++id)
            ExecSql(*database, "INSERT INTO T VALUES (" + std::to_string(id) + ", 0, '" + std::string(150, 'n') + "')");
    }
    auto writer = [&](int Commits) {
        return std::make_unique<test::Child>([&path, Commits](test::Child& Self) {
            auto database = ConnectDataBase(path, 2000);
            TPauseInCommit pause(Self, path);
            platform::ScopedFileFaultInjector installed(pause);
            for (int k = 1; k <= Commits; ++k) {
                ExecSql(*database, "UPDATE T SET V = " + std::to_string(k) + " WHERE " + kChangedRows);
                Self.Send('c');
            }
            Self.Send('d');
            return 0;
        });
    };
    TTestDataBase closed;
    closed.SetDataBaseName(path);
    closed.SetLockRetryMaximum(2000);
    closed.SetLockRetryInterval(5);
    auto shared = ConnectDataBase(path, 2000);
    int copies = 0;
    auto copyAndCheck = [&](TOrqDataBase& By) {
        const std::string copy = dir.File("copy" + std::to_string(++copies) + ".orq");
        By.CopyDatabase(copy, false);
        EXPECT_EQ(CheckCommittedCopy(copy), "") << "copy " << copies;
    };

    auto committing = writer(2);
    int writes = 0, lastCommitWrites = 0;
    for (char message = committing->Receive(); message == 'w' || message == 'c'; message = committing->Receive()) {
        if (message == 'c') {
            lastCommitWrites = writes;
            writes = 0;
            continue;
        }
        ++writes;
        copyAndCheck(copies % 2 ? static_cast<TOrqDataBase&>(*shared) : closed);
    }
    EXPECT_EQ(committing->Wait(), 0);
    ASSERT_GE(lastCommitWrites, 2) << "a commit writes the two runs of rows apart";

    // Killed before the last write of its commit: the file is torn, and the journal beside it
    // holds what the commit overwrote.
    shared.reset();
    auto dying = writer(1);
    for (int i = 0; i < lastCommitWrites; ++i) ASSERT_EQ(dying->Receive(), 'w');
    dying->Kill();
    copyAndCheck(closed);
    EXPECT_EQ(SelectRows(*ConnectDataBase(dir.File("copy" + std::to_string(copies) + ".orq")),
                         std::string("SELECT DISTINCT V FROM T WHERE ") + kChangedRows),
              std::vector<std::string>{"2"})
        << "the state before the commit that died";
}

}  // namespace
}  // namespace ostra::componentstest
