// The settings file "ostred.ini" and the recent-files list: the load rules, the save format, the
// list rules (exact path match, ten kept, five shown), the errors of an unwritable folder, and
// links and FIFOs planted under the file's names.
#include <gtest/gtest.h>
#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "editor/core/EditorProgram.h"
#include "editor/core/UEditorDataStore.h"
#include "host/Forms.h"
#include "host/Streams.h"
#include "platform/File.h"
#include "platform/FileFault.h"
#include "testsupport/TestFiles.h"

using namespace ostra;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

namespace {

TRecentFiles Load(const std::string& Path) {
    TDataStore store(Path);
    TRecentFiles list;
    store.LoadRecentFiles(list);
    return list;
}

}  // namespace

TEST(EditorDataStore, LoadKeepsFileOrderDropsEmptyPathsAndReadsFlagsLeniently) {
    TempDir dir;
    const std::string ini = dir.File(COstraEdIni);
    WriteAll(ini,
             "[OTHER]\r\n0.4=/not/recent.orq\r\n"
             "[RECENTFILES]\r\n"
             "0.4=/data/a.orq\r\n"
             "1.0=\r\n"              // empty path: dropped
             "2=/data/b.orq\r\n"     // no flags: 0
             "3.x=/data/c.orq\r\n"   // not a number: 0
             "4.2= /data/d e.orq \r\n"
             "; 5.0=/commented.orq\r\n"
             "6.6=/data/e.orq\r\n");
    const TRecentFiles expected = {{"/data/a.orq", 4}, {"/data/b.orq", 0}, {"/data/c.orq", 0},
                                   {"/data/d e.orq", 2}, {"/data/e.orq", 6}};
    EXPECT_EQ(Load(ini), expected);

    // Loading appends and does not cut a long list.
    std::string many = "[RECENTFILES]\n";
    for (int i = 0; i < 14; ++i) many += std::to_string(i) + ".0=/f" + std::to_string(i) + "\n";
    WriteAll(ini, many);
    TDataStore store(ini);
    TRecentFiles list = {{"/first", 2}};
    store.LoadRecentFiles(list);
    ASSERT_EQ(list.size(), 15u);
    EXPECT_EQ(list[0].Path, "/first");
    EXPECT_EQ(list[14].Path, "/f13");
}

TEST(EditorDataStore, AMissingOrUnreadableFileGivesAnEmptyList) {
    TempDir dir;
    EXPECT_TRUE(Load(dir.File("missing.ini")).empty());
    EXPECT_TRUE(Load(dir.Path()).empty());  // a folder, not a file
}

TEST(EditorDataStore, SaveErasesTheSectionAndWritesEntriesInListOrder) {
    TempDir dir;
    const std::string ini = dir.File(COstraEdIni);
    WriteAll(ini, "; kept\r\n[RECENTFILES]\r\n0.0=/old.orq\r\n7.2=/older.orq\r\n[Other]\r\nx=1\r\n");
    TDataStore store(ini);
    const TRecentFiles list = {{"/data/a.orq", 4}, {"/data/B.orq", 0}, {"/data/c \xE9.orq", 2}};
    store.SaveRecentFiles(list);
    EXPECT_EQ(ReadAll(ini),
              "; kept\r\n[Other]\r\nx=1\r\n[RECENTFILES]\r\n0.4=/data/a.orq\r\n1.0=/data/B.orq\r\n2.2=/data/c \xE9.orq\r\n");
    EXPECT_EQ(Load(ini), list);
    EXPECT_FALSE(test::ReadAll(ini + ".$$$").size());

    // An empty list leaves an empty section.
    store.SaveRecentFiles({});
    EXPECT_TRUE(Load(ini).empty());
}

TEST(EditorDataStore, AnUnwritableFolderGivesAClearErrorAndKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir;
    const std::string folder = dir.File("program");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string ini = folder + "/" + COstraEdIni;
    WriteAll(ini, "[RECENTFILES]\r\n0.0=/kept.orq\r\n");
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    {
        TDataStore store(ini);
        try {
            store.SaveRecentFiles({{"/new.orq", 4}});
            ADD_FAILURE() << "no exception";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + ini + "\". Permission denied");
        }
    }  // the store's end writes nothing and raises nothing
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(Load(ini), (TRecentFiles{{"/kept.orq", 0}}));
}

TEST(EditorDataStore, AFailedWriteNamesTheSettingsFileAndKeepsTheOldOne) {
    TempDir dir;
    const std::string ini = dir.File(COstraEdIni);
    WriteAll(ini, "[RECENTFILES]\r\n0.0=/kept.orq\r\n");
    // The disk fills up while the new file is written.
    struct TDiskFull : platform::FileFaultInjector {
        platform::FileFault Decide(platform::FileOp Op, const std::string& Path, int64_t, int64_t) override {
            return Op == platform::FileOp::Write && Path.size() > 4 && Path.substr(Path.size() - 4) == ".$$$"
                       ? platform::FileFault{ENOSPC, 3}
                       : platform::FileFault{};
        }
    } full;
    TDataStore store(ini);
    {
        platform::ScopedFileFaultInjector inject(full);
        try {
            store.SaveRecentFiles({{"/new.orq", 4}});
            ADD_FAILURE() << "no exception";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + ini + "\". ", 0), 0u) << e.what();
        }
    }
    EXPECT_EQ(Load(ini), (TRecentFiles{{"/kept.orq", 0}}));
    EXPECT_FALSE(platform::FileExists(ini + ".$$$"));

    // A program "folder" that is no folder.
    WriteAll(dir.File("program"), "");
    TDataStore nowhere(dir.File("program") + "/" + COstraEdIni);
    EXPECT_THROW(nowhere.SaveRecentFiles({{"/new.orq", 4}}), EFCreateError);
}

// Runs Body in a child process; true when it ended with 0 within a few seconds (a child that
// hangs on a FIFO is killed and counts as a failure).
bool EndsInTime(const std::function<int()>& Body) {
    test::Child child([&](test::Child&) { return Body(); });
    for (int i = 0; i < 500 && !child.Ended(); ++i) usleep(10000);
    if (!child.Ended()) {
        child.Kill();
        return false;
    }
    return child.Wait() == 0;
}

TEST(EditorDataStore, LinksAndFifosUnderEitherNameAreNeitherFollowedNorWaitedFor) {
    enum TPlanted { Link, Fifo, Leftover };
    struct TCase {
        const char* Name;
        bool AtTemporary;  // planted at "ostred.ini.$$$", else at "ostred.ini"
        TPlanted What;
    };
    const TCase cases[] = {{"link at the new file", true, Link},   {"FIFO at the new file", true, Fifo},
                           {"left-over new file", true, Leftover}, {"link as the settings file", false, Link},
                           {"FIFO as the settings file", false, Fifo}};
    const std::string victimText = "[RECENTFILES]\r\n0.0=/victim.orq\r\n";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const std::string ini = dir.File(COstraEdIni);
        const std::string planted = c.AtTemporary ? ini + ".$$$" : ini;
        const std::string victim = dir.File("victim.ini");
        WriteAll(victim, victimText);
        if (c.What == Link) ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
        if (c.What == Fifo) ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
        if (c.What == Leftover) WriteAll(planted, "half a file");

        // Reading at start: only a regular file counts; nothing waits.
        EXPECT_TRUE(EndsInTime([&] { return Load(ini).empty() ? 0 : 1; }));
        // Saving at close: nothing waits, the link's target is untouched, and the settings file
        // becomes a regular file of its own with the list.
        EXPECT_TRUE(EndsInTime([&] {
            TDataStore store(ini);
            store.SaveRecentFiles({{"/new.orq", 4}});
            return 0;
        }));
        EXPECT_EQ(ReadAll(victim), victimText);
        struct stat st {};
        ASSERT_EQ(lstat(ini.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(ReadAll(ini), "[RECENTFILES]\r\n0.4=/new.orq\r\n");
        EXPECT_NE(lstat((ini + ".$$$").c_str(), &st), 0);
    }
}

TEST(EditorDataStore, RecentListRules) {
    TRecentFiles list;
    AddToRecentList(list, "/db/a.orq", RecentFileFlags(true, false));
    AddToRecentList(list, "/db/b.orq", RecentFileFlags(false, true));
    AddToRecentList(list, "/db/A.orq", RecentFileFlags(false, false));  // another file on Linux
    EXPECT_EQ(list, (TRecentFiles{{"/db/A.orq", 0}, {"/db/b.orq", 2}, {"/db/a.orq", 4}}));

    // Reopening moves the entry to the top with the flags of this open.
    AddToRecentList(list, "/db/a.orq", RecentFileFlags(true, true));
    EXPECT_EQ(list, (TRecentFiles{{"/db/a.orq", 6}, {"/db/A.orq", 0}, {"/db/b.orq", 2}}));

    // The search runs from the end: of two equal entries (a loaded file may hold them) the later
    // one moves up.
    TRecentFiles twice = {{"/x", 0}, {"/y", 0}, {"/x", 2}};
    AddToRecentList(twice, "/x", 4);
    EXPECT_EQ(twice, (TRecentFiles{{"/x", 4}, {"/x", 0}, {"/y", 0}}));

    // Ten are kept: an eleventh distinct file drops the oldest.
    TRecentFiles ten;
    for (int i = 0; i < 11; ++i) AddToRecentList(ten, "/f" + std::to_string(i), 0);
    ASSERT_EQ(ten.size(), 10u);
    EXPECT_EQ(ten.front().Path, "/f10");
    EXPECT_EQ(ten.back().Path, "/f1");

    // A loaded list of fourteen is cut at the next addition.
    TRecentFiles loaded(14, TRecentFile{"/old", 0});
    AddToRecentList(loaded, "/new", 0);
    EXPECT_EQ(loaded.size(), 10u);

    for (auto [count, shown] : {std::pair{0, 0}, {3, 3}, {5, 5}, {7, 5}, {10, 5}}) EXPECT_EQ(RecentMenuItemCount(count), shown);
}

TEST(EditorDataStore, TheSettingsFileLiesInTheProgramFolder) {
    TempDir dir;
    SetApplicationExeName(dir.File("OstraEditor"));
    {
        TDataStore store(GetProgramFolder() + COstraEdIni);
        store.SaveRecentFiles({{"/db/a.orq", 4}});
    }
    EXPECT_EQ(ReadAll(dir.File("ostred.ini")), "[RECENTFILES]\r\n0.4=/db/a.orq\r\n");
    SetApplicationExeName("");
}
