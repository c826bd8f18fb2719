// Tests of the trace log: line limits and trimming, counters, trace slots, saving to a file,
// and logging from several threads at once.
#include "engine/storage/orqLogger.h"

#include <gtest/gtest.h>

#include "testsupport/TestFiles.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/Exceptions.h"

namespace ostra {
namespace {

namespace fs = std::filesystem;

// The text that LogItem put after the date, caller and " : ".
std::string TextOf(const std::string& line) {
    // Searches for the first " : " only and returns an empty string when it is missing, so a line
    // without the separator fails the comparison instead of throwing.
    auto sep = line.find(" : ");
    return sep == std::string::npos ? std::string() : line.substr(sep + 3);
}

void AddLines(TDBLogger& logger, int first, int last) {
    for (int i = first; i <= last; ++i) logger.LogItem("Test", "line " + std::to_string(i));
}

// A new logger has no lines and no counters, is inactive, has no output file and a line limit of
// 500.
TEST(TDBLogger, StartsEmptyWithLimit500) {
    TDBLogger logger;
    EXPECT_EQ(logger.LogCount(), 0);
    EXPECT_EQ(logger.LockMonitorList()->Count(), 0);
    EXPECT_EQ(logger.MaxLogItemCount(), 500);
    EXPECT_FALSE(logger.Active());
    EXPECT_EQ(logger.DumpMod(), 0);
    EXPECT_EQ(logger.OutputFileName(), "");
    logger.SetActive(true);
    logger.SetDumpMod(7);
    EXPECT_TRUE(logger.Active());
    EXPECT_EQ(logger.DumpMod(), 7);
}

// Each line has a date of at least ten characters, then "; ", then the caller right-aligned to 30
// characters, then " : " and the text. "TDiskMgr.Open" has 13 characters, so 17 spaces go in front
// of it. A 40-character caller is kept whole rather than cut, and empty text still leaves the
// trailing " : ".
TEST(TDBLogger, LineHasDateCallerRightAlignedAndText) {
    TDBLogger logger;
    logger.LogItem("TDiskMgr.Open", "opened");
    const std::string longCaller(40, 'c');
    logger.LogItem(longCaller, "");
    auto log = logger.LogSnapshot();
    ASSERT_EQ(log->Count(), 2);
    const std::string first = log->Strings(0);
    auto sep = first.find("; ");
    ASSERT_NE(sep, std::string::npos);
    EXPECT_GE(sep, 10u);
    EXPECT_EQ(first.substr(sep), "; " + std::string(17, ' ') + "TDiskMgr.Open : opened");
    const std::string second = log->Strings(1);
    EXPECT_EQ(second.substr(second.find("; ")), "; " + longCaller + " : ");
}

TEST(TDBLogger, LimitKeepsOneLineMoreThanTheLimitDroppingTheOldest) {
    TDBLogger logger;
    AddLines(logger, 1, 600);
    auto log = logger.LogSnapshot();
    ASSERT_EQ(log->Count(), 501);
    EXPECT_EQ(TextOf(log->Strings(0)), "line 100");
    EXPECT_EQ(TextOf(log->Strings(500)), "line 600");
}

// Lines added together (a restructure's change log, a join's plan) keep the same limit, and a
// snapshot may take the newest lines only.
TEST(TDBLogger, LinesAddedTogetherKeepTheLimitAndASnapshotTakesTheNewest) {
    // The limit is 10, so 11 lines are kept. AddLines puts in 8 raw lines and LogItems puts in 8
    // formatted ones, 16 in all. The 5 oldest raw lines are dropped, leaving raw "plan 6" to "plan
    // 8" at indices 0 to 2 and formatted "plan 1" to "plan 8" at indices 3 to 10.
    TDBLogger logger;
    logger.SetMaxLogItemCount(10);
    TStringList block;
    for (int i = 1; i <= 8; ++i) block.Add("plan " + std::to_string(i));
    logger.AddLines(block);
    logger.LogItems("TOrqTable.RestructureTable", block);
    auto log = logger.LogSnapshot();
    ASSERT_EQ(log->Count(), 11);
    EXPECT_EQ(log->Strings(0), "plan 6") << "the oldest went first; added lines stand as they are";
    // "TOrqTable.RestructureTable" has 26 characters, so LogItems pads it with 4 spaces to the
    // same 30-character width that LogItem uses.
    EXPECT_EQ(log->Strings(3).substr(log->Strings(3).find("; ")),
              "; " + std::string(4, ' ') + "TOrqTable.RestructureTable : plan 1");
    EXPECT_EQ(TextOf(log->Strings(10)), "plan 8");

    // A count passed to LogSnapshot takes the newest lines. A count above the number of lines, as
    // with 50 against 11, returns them all.
    auto tail = logger.LogSnapshot(3);
    ASSERT_EQ(tail->Count(), 3);
    EXPECT_EQ(TextOf(tail->Strings(0)), "plan 6");
    EXPECT_EQ(TextOf(tail->Strings(2)), "plan 8");
    EXPECT_EQ(logger.LogSnapshot(50)->Count(), 11);
    // A limit of 0 turns trimming off, so 8 more lines on top of the 11 give 19.
    logger.SetMaxLogItemCount(0);
    logger.AddLines(block);
    EXPECT_EQ(logger.LogCount(), 19) << "without a limit nothing is dropped";
}

// Setting a limit below the current count trims to one line under the limit, oldest first. With 50
// lines, 10 leaves 9 and 49 leaves 48. A limit equal to the count (50) trims nothing, 1 leaves
// none, and 0 or -1 keep all 50.
TEST(TDBLogger, SetMaxLogItemCountTrimsAtOnce) {
    struct Case {
        int limit;
        int remaining;
    };
    for (Case c : {Case{10, 9}, Case{49, 48}, Case{50, 50}, Case{1, 0}, Case{0, 50}, Case{-1, 50}}) {
        TDBLogger logger;
        AddLines(logger, 1, 50);
        logger.SetMaxLogItemCount(c.limit);
        EXPECT_EQ(logger.MaxLogItemCount(), c.limit);
        auto log = logger.LogSnapshot();
        ASSERT_EQ(log->Count(), c.remaining) << c.limit;
        if (c.remaining) {
            EXPECT_EQ(TextOf(log->Strings(0)), "line " + std::to_string(51 - c.remaining));
        }
    }
    // Without a limit nothing is dropped.
    for (int unlimited : {0, -1}) {
        TDBLogger logger;
        logger.SetMaxLogItemCount(unlimited);
        AddLines(logger, 1, 700);
        EXPECT_EQ(logger.LogCount(), 700);
    }
}

// NamedMonitorDelta adds to a named counter and NamedMonitorReset sets it. Both create the counter
// if it is missing. Values are stored as text, and Text() lists them as "name=value" plus CRLF, in
// the order the names were first used.
TEST(TDBLogger, CountersAddResetAndClear) {
    TDBLogger logger;
    logger.NamedMonitorDelta("X", 5);
    logger.NamedMonitorDelta("X", 5);
    EXPECT_EQ(logger.LockMonitorList()->Values("X"), "10");
    logger.NamedMonitorReset("X", 3);
    EXPECT_EQ(logger.LockMonitorList()->Values("X"), "3");
    logger.NamedMonitorDelta("ROOTADDRNOTVALID", 1);
    EXPECT_EQ(logger.LockMonitorList()->Text(), "X=3\r\nROOTADDRNOTVALID=1\r\n");

    // A value that is not a number counts as 0; the sum wraps like a 32-bit counter.
    logger.LockMonitorList()->SetValues("Y", "abc");
    logger.NamedMonitorDelta("Y", 2);
    EXPECT_EQ(logger.LockMonitorList()->Values("Y"), "2");
    // Resetting to INT32_MAX and then adding 1 gives INT32_MIN.
    logger.NamedMonitorReset("Z", INT32_MAX);
    logger.NamedMonitorDelta("Z", 1);
    EXPECT_EQ(logger.LockMonitorList()->Values("Z"), std::to_string(INT32_MIN));

    logger.LogItem("A", "b");
    // Clear empties the counters as well as the log lines.
    logger.Clear();
    EXPECT_EQ(logger.LogCount(), 0);
    EXPECT_EQ(logger.LockMonitorList()->Count(), 0);
}

// A trace slot that was never written dumps as caller 0 and event 0, with two spaces between the
// parts.
std::vector<std::string> ZeroTrace(int count) {
    return std::vector<std::string>(count, "Caller 0  Event 0");
}

// Called with from = 1, this skips the "TraceLog" header that DumpTraceToLog writes first.
std::vector<std::string> Lines(const TStringList& list, int from) {
    std::vector<std::string> lines;
    for (int i = from; i < list.Count(); ++i) lines.push_back(list.Strings(i));
    return lines;
}

// The trace is a ring of 101 slots. A dump writes the header and then every slot, starting at the
// current write position and wrapping round. The dumped lines ignore the line limit of 10, giving
// 102 lines.
TEST(TDBLogger, DumpTraceWritesAll101SlotsFromThePositionOn) {
    TDBLogger logger;
    logger.SetMaxLogItemCount(10);
    logger.DumpTraceToLog();
    auto log = logger.LogSnapshot();
    ASSERT_EQ(log->Count(), 102) << "dumped lines are not limited";
    EXPECT_EQ(log->Strings(0), "TraceLog");
    EXPECT_EQ(Lines(*log, 1), ZeroTrace(101));

    // Three items: slots 3..100 are still zero and come first, then slots 0..2.
    logger.Clear();
    for (int i = 1; i <= 3; ++i) logger.AddLogTraceItem(i, i * 10);
    logger.DumpTraceToLog();
    auto expected = ZeroTrace(98);
    for (int i = 1; i <= 3; ++i)
        expected.push_back("Caller " + std::to_string(i) + "  Event " + std::to_string(i * 10));
    EXPECT_EQ(Lines(*logger.LogSnapshot(), 1), expected);

    // 105 items: the first 100 fill slots 0..99, the position wraps from 100 to 0, and items
    // 101..105 overwrite slots 0..4; slot 100 is never written.
    logger.Clear();
    // ClearLogTrace is needed here because Clear leaves the trace alone, and the three earlier
    // items would otherwise remain in slots 0 to 2.
    logger.ClearLogTrace();
    for (int i = 1; i <= 105; ++i) logger.AddLogTraceItem(i, -i);
    logger.DumpTraceToLog();
    expected.clear();
    auto item = [](int i) { return "Caller " + std::to_string(i) + "  Event " + std::to_string(-i); };
    // After item 105 the position is 5, so the dump starts with slot 5, which holds item 6. It
    // runs to slot 99 (item 100), then the untouched slot 100, then slots 0 to 4.
    for (int i = 6; i <= 100; ++i) expected.push_back(item(i));
    expected.push_back("Caller 0  Event 0");
    for (int i = 101; i <= 105; ++i) expected.push_back(item(i));
    EXPECT_EQ(Lines(*logger.LogSnapshot(), 1), expected);

    // After ClearLogTrace every slot dumps as zero again, whatever the position was before.
    logger.Clear();
    logger.ClearLogTrace();
    logger.DumpTraceToLog();
    EXPECT_EQ(Lines(*logger.LogSnapshot(), 1), ZeroTrace(101));
}

class TDBLoggerFiles : public ::testing::Test {
protected:
    static std::string ReadFile(const fs::path& path) { return ostra::test::ReadAll(path.string()); }

    ostra::test::TempDir FTemp;
    // FDir is declared after FTemp, so it is initialised from a temporary directory that already
    // exists. Reordering the two members would read FTemp before it is constructed.
    fs::path FDir{FTemp.Path()};
};

TEST_F(TDBLoggerFiles, SaveLogToFileWritesOneLinePerLogLine) {
    TDBLogger logger;
    AddLines(logger, 1, 3);
    const auto file = FDir / "dblog.txt";
    logger.SaveLogToFile(file.string());
    auto log = logger.LogSnapshot();
    // Each log line is written followed by CRLF, including the last.
    EXPECT_EQ(ReadFile(file), log->Strings(0) + "\r\n" + log->Strings(1) + "\r\n" + log->Strings(2) + "\r\n");

    logger.SaveLogToFile("");  // nothing happens
    // SaveLogToFile does not create a missing directory. It throws Exception instead.
    EXPECT_THROW(logger.SaveLogToFile((FDir / "missing" / "dblog.txt").string()), Exception);
}

TEST_F(TDBLoggerFiles, DestructorSavesToOutputFileName) {
    const auto file = FDir / "out.txt";
    std::string expected;
    {
        TDBLogger logger;
        logger.SetOutputFileName(file.string());
        AddLines(logger, 1, 2);
        // Text() of the locked list uses the same CRLF line endings as the saved file, so the file
        // must match it byte for byte.
        expected = logger.LockLogList()->Text();
    }
    EXPECT_EQ(ReadFile(file), expected);
    EXPECT_EQ(expected.substr(expected.size() - 8), "line 2\r\n");

    // A file that cannot be written does not escape the destructor.
    {
        TDBLogger logger;
        logger.SetOutputFileName((FDir / "missing" / "out.txt").string());
        AddLines(logger, 1, 1);
    }
    // The failed save is swallowed inside the destructor, and the missing directory is still not
    // created.
    EXPECT_FALSE(fs::exists(FDir / "missing"));
}

TEST_F(TDBLoggerFiles, GlobalLoggerSavesItsLinesWhenTheProgramEnds) {
    const auto file = FDir / "global.txt";
    // EXPECT_EXIT runs the block in a child process. There, std::exit runs the program's shutdown,
    // which saves the global logger, and the parent then reads the file that was left behind.
    EXPECT_EXIT(
        {
            GDBLogger()->SetOutputFileName(file.string());
            GDBLogger()->LogItem("Unit", "stopping");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string saved = ReadFile(file);
    EXPECT_NE(saved.find("Unit : stopping\r\n"), std::string::npos) << saved;
}

// Two starts, as in the runtime package (its entry and the unit's own start object): the logger
// lives until the stop that matches the last start, which saves and frees it; no lazy creation
// after that until the unit starts again. Run in a child, since it stops the program's logger.
TEST_F(TDBLoggerFiles, TheStopOfTheLastStartFreesTheGlobalLogger) {
    const auto file = FDir / "units.txt";
    // The exit codes 2, 3 and 4 show which check failed. The first stop leaves the logger alive,
    // and the second frees it and writes the file. GDBLogger then returns null until
    // StartLoggerUnit runs again.
    EXPECT_EXIT(
        {
            StartLoggerUnit();
            TDBLogger* logger = GDBLogger();
            logger->SetOutputFileName(file.string());
            StopLoggerUnit();
            if (GDBLogger() != logger) std::exit(2);
            logger->LogItem("Unit", "still here");
            StopLoggerUnit();
            if (GDBLogger() != nullptr || !fs::exists(file)) std::exit(3);
            StopLoggerUnit();  // unmatched: nothing happens
            StartLoggerUnit();
            if (GDBLogger() == nullptr) std::exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_NE(ReadFile(file).find("Unit : still here\r\n"), std::string::npos);
}

// Six writers log 9000 lines in total, with a limit of 100. Meanwhile the reader keeps switching
// the limit between 50 and 100 and records the largest count it sees.
TEST(TDBLogger, ConcurrentLoggingStaysWithinTheLimitAndLosesNoCount) {
    TDBLogger logger;
    logger.SetMaxLogItemCount(100);
    constexpr int kThreads = 6;
    constexpr int kLines = 1500;
    std::atomic<bool> done{false};
    std::atomic<int> maxSeen{0};

    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&logger, t] {
            for (int i = 0; i < kLines; ++i) {
                logger.LogItem("Thread" + std::to_string(t), std::to_string(t) + "-" + std::to_string(i));
                logger.NamedMonitorDelta("lines", 1);
                logger.AddLogTraceItem(t, i);
            }
        });
    std::thread reader([&] {
        while (!done) {
            // Only the reader writes maxSeen, so loading it and then storing the larger value
            // loses no sample.
            maxSeen = std::max(maxSeen.load(), logger.LogSnapshot()->Count());
            logger.SetMaxLogItemCount(50);
            logger.SetMaxLogItemCount(100);
            maxSeen = std::max(maxSeen.load(), logger.LogCount());
        }
    });
    for (auto& w : writers) w.join();
    done = true;
    reader.join();

    // The count must never go above limit plus one (101), even while the limit is being changed.
    EXPECT_LE(maxSeen.load(), 101);
    // The counter must come out at exactly 9000 (6 × 1500). A lost update from writers racing on
    // the same name would leave it lower.
    EXPECT_EQ(logger.LockMonitorList()->Values("lines"), std::to_string(kThreads * kLines));
    auto log = logger.LogSnapshot();
    EXPECT_LE(log->Count(), 101);
    // The lowest bound is 49, one under 50: what trimming to a limit of 50 leaves when the writers
    // stop at the wrong moment.
    EXPECT_GE(log->Count(), 49);
    // Every kept line is whole, and each thread's lines are still in the order written.
    std::vector<int> last(kThreads, -1);
    // Each text parses as "thread-index", and each thread's indices must rise strictly in log
    // order.
    for (int i = 0; i < log->Count(); ++i) {
        std::string text = TextOf(log->Strings(i));
        auto dash = text.find('-');
        ASSERT_NE(dash, std::string::npos) << log->Strings(i);
        int t = std::stoi(text.substr(0, dash));
        int n = std::stoi(text.substr(dash + 1));
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_GT(n, last[t]);
        last[t] = n;
    }
}

// GDBLogger returns the same non-null logger on every call.
TEST(GDBLogger, IsTheSameLoggerForTheWholeProgram) {
    ASSERT_NE(GDBLogger(), nullptr);
    EXPECT_EQ(GDBLogger(), GDBLogger());
}

}  // namespace
}  // namespace ostra
