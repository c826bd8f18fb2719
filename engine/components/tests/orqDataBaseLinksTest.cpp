// Names planted beside a database as symbolic links, and the lock file and journal also as hard
// links (as anyone may in a shared folder): the lock file, the journal and every file the engine
// creates (the database, a copy, the rebuild's backup and its log) are never opened, written or
// deleted through a link. Each case refuses with an
// engine error that names the reason, the link's target keeps its bytes, the link stays, and the
// database itself is unharmed.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/storage/orqErrors.h"
#include "platform/File.h"
#include "support/orqCursorTest.h"

namespace ostra::componentstest {
namespace {

namespace fs = std::filesystem;

const std::vector<TFieldShape> kFields = {{"ID", ftInteger}, {"NAME", ftString, 20}};
const std::vector<TIndexShape> kIndexes = {{"PK", "ID", TIndexOptions{ixPrimary, ixUnique}}};
constexpr char kVictimText[] = "a file of somebody else's";

class DataBaseLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto database = MakeDataBase(Path());
        CreateTable(*database, "Items", kFields, kIndexes, false);
        Insert(*OpenCursor(*database, "Items", false), {{"ID", 1}, {"NAME", "one"}});
        test::WriteAll(Victim(), kVictimText);
    }
    std::string Path() const { return Dir.File("shop.orq"); }
    std::string Victim() const { return Dir.File("victim.txt"); }
    // Plants Name in the database's folder as a link to Target (the victim unless given): a
    // symbolic link, or a second name of the file when Hard.
    void Plant(const std::string& Name, std::string Target = "", bool Hard = false) {
        if (Hard)
            fs::create_hard_link(Target.empty() ? Victim() : Target, Dir.File(Name));
        else
            fs::create_symlink(Target.empty() ? Victim() : Target, Dir.File(Name));
    }
    // The planted link is still there, and the victim as it was.
    void ExpectUntouched(const std::string& Name, bool Hard = false) {
        if (Hard)
            EXPECT_EQ(fs::hard_link_count(Victim()), 2u) << Name;
        else
            EXPECT_TRUE(fs::is_symlink(Dir.File(Name))) << Name;
        EXPECT_EQ(test::ReadAll(Victim()), kVictimText) << Name;
        EXPECT_EQ(fs::file_size(Victim()), sizeof kVictimText - 1) << Name;
    }
    // The IDs of the database's table, read by a fresh connection.
    std::vector<Variant> Ids() {
        auto database = ConnectDataBase(Path());
        return Walk(*OpenCursor(*database, "Items", false), "ID");
    }
    std::unique_ptr<TTestDataBase> Closed() {
        auto database = std::make_unique<TTestDataBase>();
        database->SetDataBaseName(Path());
        return database;
    }

    test::TempDir Dir;
};

TEST_F(DataBaseLinksTest, APlantedLockFileIsRefusedAndNeitherWrittenNorDeleted) {
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        Plant("shop.lck", "", hard);
        auto database = Closed();
        EXPECT_EQ(ErrorCode([&] { database->SetConnected(true); }), 8449);
        EXPECT_NE(ErrorText([&] { database->SetConnected(true); }).find("is not opened through it"), std::string::npos);
        EXPECT_FALSE(database->Connected());
        ExpectUntouched("shop.lck", hard);
        // Once the link is gone, the database opens as ever.
        fs::remove(Dir.File("shop.lck"));
        EXPECT_EQ(Ids(), Ints({1}));
        EXPECT_FALSE(fs::exists(Dir.File("shop.lck")));
    }
}

TEST_F(DataBaseLinksTest, APlantedJournalIsNeitherReplayedNorCreatedThrough) {
    // A link to an existing file: the open looks for a journal to replay and refuses.
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        Plant("shop.orj", "", hard);
        EXPECT_EQ(ErrorCode([&] { ConnectDataBase(Path()); }), 8450);
        ExpectUntouched("shop.orj", hard);
        fs::remove(Dir.File("shop.orj"));
    }

    // A dangling link: no journal to replay, but a commit must not create one through it.
    const std::string nowhere = Dir.File("nowhere.orj");
    Plant("shop.orj", nowhere);
    auto database = ConnectDataBase(Path());
    auto cursor = OpenCursor(*database, "Items", false);
    database->StartTransaction();
    Insert(*cursor, {{"ID", 2}, {"NAME", "two"}});
    EXPECT_EQ(ErrorCode([&] { database->Commit(); }), 8459);
    EXPECT_FALSE(database->InTransaction());
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_TRUE(fs::is_symlink(Dir.File("shop.orj")));
    cursor.reset();
    database.reset();
    fs::remove(Dir.File("shop.orj"));
    EXPECT_EQ(Ids(), Ints({1}));

    // A hard link planted while the database is open: the commit fails rather than write its
    // journal into the victim (it finds a journal it may not read).
    database = ConnectDataBase(Path());
    cursor = OpenCursor(*database, "Items", false);
    database->StartTransaction();
    Insert(*cursor, {{"ID", 2}, {"NAME", "two"}});
    Plant("shop.orj", "", true);
    EXPECT_NE(ErrorCode([&] { database->Commit(); }), 0);
    ExpectUntouched("shop.orj", true);
    cursor.reset();
    database.reset();
    fs::remove(Dir.File("shop.orj"));
    EXPECT_EQ(Ids(), Ints({1}));
}

TEST_F(DataBaseLinksTest, FilesTheEngineCreatesAreNeverWrittenThroughALink) {
    // A new database over a planted name.
    auto fresh = std::make_unique<TTestDataBase>();
    fresh->SetDataBaseName(Dir.File("new.orq"));
    Plant("new.orq");
    EXPECT_EQ(ErrorCode([&] { fresh->CreateDatabase(); }), 8582);
    ExpectUntouched("new.orq");

    // A copy, closed and connected exclusively.
    auto database = Closed();
    Plant("copy.orq");
    EXPECT_EQ(ErrorCode([&] { database->CopyDatabase(Dir.File("copy.orq"), true); }), 9344);
    database->SetExclusive(true);
    database->SetConnected(true);
    EXPECT_EQ(ErrorCode([&] { database->CopyDatabase(Dir.File("copy.orq"), true); }), 8449);
    database->SetConnected(false);
    database->SetExclusive(false);
    ExpectUntouched("copy.orq");

    // The rebuild's backup: refused before anything else happens.
    Plant("shop.orx");
    EXPECT_NE(ErrorCode([&] { database->RebuildDatabase(); }), 0);
    ExpectUntouched("shop.orx");
    EXPECT_EQ(Ids(), Ints({1}));
    fs::remove(Dir.File("shop.orx"));

    // The rebuild's log: the rebuild completes, the log is not written through the link.
    fs::remove(Dir.File("dblog.txt"));
    Plant("dblog.txt");
    EXPECT_THROW(database->RebuildDatabase(), Exception);
    ExpectUntouched("dblog.txt");
    EXPECT_EQ(Ids(), Ints({1}));
}

}  // namespace
}  // namespace ostra::componentstest
