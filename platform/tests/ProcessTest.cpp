// Windows command lines split into arguments, quoting that splits back, start errors, and the
// process marks that tell whether a name's maker still runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "platform/Process.h"

using namespace ostra::platform;

TEST(CommandLine, SplitsByTheRulesOfWindowsPrograms) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"", {}},
        {"  a\tb  ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"C:\\dir\\ x", {"C:\\dir\\", "x"}},
        {"\"C:\\dir\\\\\" x", {"C:\\dir\\", "x"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"\"", {""}},
        {"\"unclosed arg", {"unclosed arg"}},
        {"-r \"-sC:\\My Build\" -c", {"-r", "-sC:\\My Build", "-c"}},
    };
    for (const auto& [line, args] : cases) EXPECT_EQ(SplitCommandLineArguments(line), args) << line;
}

TEST(CommandLine, QuotedArgumentsSplitBackIntoThemselves) {
    std::mt19937 random(12345);
    const std::string alphabet = "ab \t\"\\";
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> args(1 + random() % 4);
        std::string line;
        for (std::string& arg : args) {
            for (int n = random() % 7; n > 0; --n) arg += alphabet[random() % alphabet.size()];
            line += (line.empty() ? "" : " ") + QuoteCommandLineArgument(arg);
        }
        ASSERT_EQ(SplitCommandLineArguments(line), args) << line;
    }
}

TEST(StartErrors, MapErrnoToWindowsNumbers) {
    EXPECT_EQ(StartErrorOf(ENOENT, "/tmp/missing-program"), ErrorFileNotFound);
    EXPECT_EQ(StartErrorOf(ENOENT, "/no/such/folder/program"), ErrorPathNotFound);
    EXPECT_EQ(StartErrorOf(EACCES, "/tmp/x"), ErrorAccessDenied);
    EXPECT_EQ(StartErrorOf(ENOEXEC, "/tmp/x"), ErrorBadFormat);
    EXPECT_EQ(StartErrorOf(ENOMEM, "/tmp/x"), ErrorNotEnoughMemory);
    EXPECT_EQ(StartErrorOf(EIO, "/tmp/x"), ErrorApplicationBit | EIO);
}

// A child's mark runs while the child does and stops once it has ended, before and after it is
// reaped; a mark with the right id but another start time is a process gone whose id came back;
// texts that are no mark count as running.
TEST(ProcessMarks, RunWhileTheProcessRuns) {
    const std::string own = ProcessMark();
    EXPECT_TRUE(ProcessMarkRuns(own));
    EXPECT_EQ(own, ProcessMarkOf(getpid()));
    int toChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(toChild[1]);
        char go;
        (void)!read(toChild[0], &go, 1);
        _exit(0);
    }
    close(toChild[0]);
    const std::string mark = ProcessMarkOf(child);
    EXPECT_NE(mark, own);
    EXPECT_TRUE(ProcessMarkRuns(mark)) << mark;
    close(toChild[1]);  // the child ends
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, child, &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(ProcessMarkOf(child), mark);
    EXPECT_FALSE(ProcessMarkRuns(mark)) << "an ended child waiting to be reaped";
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(ProcessMarkRuns(mark));
    EXPECT_EQ(ProcessMarkOf(child), "");
    const std::string pid = own.substr(0, own.find('-'));
    EXPECT_FALSE(ProcessMarkRuns(pid + "-1"));
    for (const char* text : {"", "abc", "1a2b", "1a2b-", "0-0", "zz-1", "1a-2b.tmp"}) EXPECT_TRUE(ProcessMarkRuns(text)) << text;
}
