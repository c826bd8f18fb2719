// The import's line splitting and date and time reading, and the string library, as tables of
// cases under a pinned English locale and a pinned "today" (11 December 2026).
#include <gtest/gtest.h>

#include <random>

#include "editor/core/LarkStr.h"
#include "editor/core/VeltraUtils.h"
#include "editor/core/osDataImportRoutines.h"
#include "host/Exceptions.h"
#include "host/FormatSettings.h"
#include "host/StringList.h"
#include "platform/Clock.h"

using namespace ostra;

namespace {

// English names and separators, and a clock that says 11 December 2026.
class TextRoutines : public ::testing::Test {
protected:
    // The locale is pinned for each test's lifetime by this member scope, so month and day names
    // and date separators come from default-constructed settings and never from the machine
    // running the tests.
    TFormatSettingsScope Locale{TFormatSettings{}};
    // The cases that read a two-digit year, such as "07" as 2007 and "99" as 2099, depend on this
    // fixed clock and not on the real date.
    platform::TLocalTimeSourceScope Clock{[] { return platform::LocalTime{2026, 12, 11, 9, 30, 0, 0}; }};
};

// Copies the TStringList that SplitDelimitedLine fills into a vector, so EXPECT_EQ can compare
// whole results and print both sides on a mismatch; a Qualifier of 0 means no qualifier.
std::vector<std::string> Split(char Delimiter, char Qualifier, const std::string& Line) {
    TStringList list;
    SplitDelimitedLine(list, Delimiter, Qualifier, Line);
    std::vector<std::string> values;
    for (int i = 0; i < list.Count(); ++i) values.push_back(list.Strings(i));
    return values;
}

}  // namespace

TEST_F(TextRoutines, SplitDelimitedLineCases) {
    struct Case {
        char delimiter, qualifier;
        std::string line;
        std::vector<std::string> values;
    };
    // Each case is delimiter, qualifier, line and expected values. In the first case, the blanks
    // around each value are trimmed, the quoted "b,c" keeps its comma, and the empty value between
    // two commas is kept as "".
    const Case cases[] = {
        {',', '"', "a, \"b,c\" ,,d", {"a", "b,c", "", "d"}},
        {',', '"', "\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {',', '"', "   \t  ", {}},
        {',', '"', "", {}},
        {',', '"', "a,b,", {"a", "b"}},                       // no trailing empty value
        {',', '"', "  lead,trail  x  ,z", {"lead", "trail  x  ", "z"}},
        {'\t', 0, "a\t\t\tb", {"a", "b"}},                     // runs of Tab count as one
        {' ', 0, "a   b  c", {"a", "b", "c"}},
        {',', '"', "\"ab\"cd,e", {"ab", "cd", "e"}},           // text after the qualifier stands alone
        {',', '"', "\"open, to the end", {"open, to the end"}},
        {',', 0, "\"q\",r", {"\"q\"", "r"}},                   // no qualifier: quotes are text
        {';', '\'', "'x;y';z", {"x;y", "z"}},
        // Bytes from 0x80 are text (a signed compare would end the value at them).
        {',', '"', "Caf\xE9,\x80uro,\xFF\xFE", {"Caf\xE9", "\x80uro", "\xFF\xFE"}},
        {',', '"', "\"\xE9t\xE9\",x", {"\xE9t\xE9", "x"}},
    };
    // The line is streamed into the failure message so a failing row can be told apart from the
    // others.
    for (const Case& c : cases) EXPECT_EQ(Split(c.delimiter, c.qualifier, c.line), c.values) << c.line;
}

TEST_F(TextRoutines, SplitDelimitedLineReadsBackWhatQuotingWrote) {
    // Model: any values (bytes 1-255, delimiters, qualifiers and blanks included), each written
    // between qualifiers with inner qualifiers doubled and joined by the delimiter, split back
    // into the same values.
    std::mt19937 random(20261211);
    // With a fixed seed the 300 rounds are the same on every run, so a reported round number can
    // be reproduced.
    for (int round = 0; round < 300; ++round) {
        // random() % 4 is below 4, so the string literal's terminating null is never picked.
        const char delimiter = ",;\t|"[random() % 4];
        const char qualifier = "\"'"[random() % 2];
        // Each line has 1 to 12 values, and each value gets 0 to 8 characters from the loop below.
        std::vector<std::string> values(1 + random() % 12);
        // Up to two leading blanks come before the first qualifier, and the split must skip them.
        std::string line = std::string(random() % 3, ' ');
        for (size_t v = 0; v < values.size(); ++v) {
            for (size_t n = random() % 9; n > 0; --n) {
                const int pick = static_cast<int>(random() % 6);
                // Picks 0 to 2 force a delimiter, a qualifier or a blank. The other picks choose a
                // byte from 1 to 255, so no value holds a zero byte.
                values[v] += pick == 0 ? delimiter : pick == 1 ? qualifier : pick == 2 ? ' ' : static_cast<char>(1 + random() % 255);
            }
            std::string quoted(1, qualifier);
            // A qualifier inside the value is doubled: with '"', the value a"b is written as
            // "a""b".
            for (char c : values[v]) quoted += c == qualifier ? std::string(2, c) : std::string(1, c);
            // Every value after the first is preceded by the delimiter and 0 or 1 blank, then
            // closed by a single qualifier.
            line += (v ? std::string(1, delimiter) + std::string(random() % 2, ' ') : "") + quoted + qualifier;
        }
        ASSERT_EQ(Split(delimiter, qualifier, line), values) << "round " << round;
    }
}

TEST_F(TextRoutines, SplitDelimitedLineRefusesMoreThanTenThousandValues) {
    std::string line;
    // 10000 "x," pieces split into exactly 10000 values, because the trailing empty value is
    // dropped; the appended "y" makes a 10001st value.
    for (int i = 0; i < 10000; ++i) line += "x,";
    EXPECT_EQ(Split(',', '"', line).size(), 10000u);
    line += "y";
    try {
        Split(',', '"', line);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Loop condition. Unable to process line: " + line);
    }
}

TEST_F(TextRoutines, TextToDateCases) {
    struct Case {
        const char* text;
        const char* order;
        int start;
        int result;  // -1: no date
        int y, m, d;
    };
    // start and result are 1-based positions. result points at the first text after the date and
    // its separators, so "2004-12-01 10:30" gives 12, the position where "10:30" begins.
    const Case cases[] = {
        {"5/6/07", "DMY", 1, 7, 2007, 6, 5},
        {"5/6/07", "MDY", 1, 7, 2007, 5, 6},
        {"March 3, 2004", "MDY", 1, 14, 2004, 3, 3},
        {"Mar 3, 2004", "MDY", 1, 12, 2004, 3, 3},
        {"mar 3 2004", "MDY", 1, 11, 2004, 3, 3},
        {"2004-12-01", "YMD", 1, 11, 2004, 12, 1},
        {"2004-12-01 10:30", "YMD", 1, 12, 2004, 12, 1},  // stops at the time
        {"x;  1.2.99 7pm", "DMY", 4, 12, 2099, 2, 1},      // from position 4; 99 in this century
        {"12/5", "DMY", 1, -1, 0, 0, 0},                   // two parts only
        {"   ", "DMY", 1, -1, 0, 0, 0},
        {"1/2/3", "DMY", 9, -1, 0, 0, 0},                  // start past the end
        {"Monday 5 2010", "DMY", 1, 14, 2010, 5, 2},       // a named day is its weekday number
    };
    for (const Case& c : cases) {
        // Presetting -1 lets the check confirm that a call finding no date leaves the output
        // untouched.
        TDateTime date = -1;
        EXPECT_EQ(TextToDate(c.text, c.order, c.start, date), c.result) << c.text;
        if (c.result < 0) {
            EXPECT_EQ(date, -1) << c.text;
        } else {
            EXPECT_EQ(date, EncodeDate(c.y, c.m, c.d)) << c.text;
        }
    }
}

TEST_F(TextRoutines, TextToDateErrors) {
    TDateTime date;
    for (const char* text : {"2004-13-01", "31/2/2004", "21st 5 2004"}) {
        try {
            // The YMD order is chosen for texts beginning "20", so "2004-13-01" fails on month 13,
            // while the two DMY texts fail on 31 February and on "21st".
            TextToDate(text, text[0] == '2' && text[1] == '0' ? "YMD" : "DMY", 1, date);
            ADD_FAILURE() << text;
        } catch (const EConvertError&) {
            ADD_FAILURE() << text << ": conversion error";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), std::string(text) + " is not a valid date");
        }
    }
    // A letter inside a numeric part must raise the conversion error, not the "not a valid date"
    // message.
    EXPECT_THROW(TextToDate("5/x6/2004", "DMY", 1, date), EConvertError);
}

TEST_F(TextRoutines, TextToTimeCases) {
    struct Case {
        const char* text;
        int start;
        int result;
        int h, m, s;
    };
    // "12:15 AM" is hour 0, "12:30 PM" stays 12 and "7 pm" becomes 19. Start 12 continues where
    // the date case of the same text stopped, and 17 is one past its end.
    const Case cases[] = {
        {"12:15 AM", 1, 9, 0, 15, 0}, {"7 pm", 1, 5, 19, 0, 0},     {"12:30 PM", 1, 9, 12, 30, 0},
        {"23:59:58", 1, 9, 23, 59, 58}, {"2004-12-01 10:30", 12, 17, 10, 30, 0},
        {"  ", 1, -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TDateTime time = -1;
        EXPECT_EQ(TextToTime(c.text, c.start, time), c.result) << c.text;
        if (c.result > 0) {
            EXPECT_EQ(time, EncodeTime(c.h, c.m, c.s, 0)) << c.text;
        } else {
            EXPECT_EQ(time, -1) << c.text;
        }
    }
    // These cover an hour over 23, a minute over 59, a meridiem with no number, and an hour too
    // large for an int; each must give the "not a valid time" message.
    for (const char* text : {"25:00", "10:61", "pm", "99999999999:00"}) {
        TDateTime time;
        try {
            TextToTime(text, 1, time);
            ADD_FAILURE() << text;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), std::string(text) + " is not a valid time");
        }
    }
}

TEST_F(TextRoutines, NamesMatchCapitalisedAndContained) {
    struct Case {
        const char* text;
        int month, day;
    };
    // Matching ignores case and takes a prefix, so "Janu" finds January but "uary" finds nothing.
    // "ju" gives 6, the first month in order with that prefix, and days run from Sunday 1 to
    // Saturday 7.
    const Case cases[] = {{"jan", 1, -1},      {"JAN", 1, -1},   {"Janu", 1, -1}, {"January", 1, -1},
                          {"uary", -1, -1},    {"sun", -1, 1},   {"SATURDAY", -1, 7}, {"ju", 6, -1},
                          {"", -1, -1},        {"Mon", -1, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(MonthFromName(c.text), c.month) << c.text;
        EXPECT_EQ(DayFromName(c.text), c.day) << c.text;
    }
    // The names are the locale's.
    TFormatSettings german;
    german.LongMonthNames[2] = "M\xE4rz";
    TFormatSettingsScope scope(german);
    // The lookup reads the active settings, so the replaced third entry is found and reported as
    // month 3.
    EXPECT_EQ(MonthFromName("M\xC4RZ"), 3);
}

TEST(LarkStr, ReplaceAllCases) {
    struct Case {
        std::string s, find, replacement;
        bool ignoreCase;
        std::string result;
        int count;
    };
    // Matches are taken left to right without overlap: "aaaa" gives two, while "aaa" leaves its
    // last 'a'. The "abab" row shows that inserted text is not searched again.
    const Case cases[] = {
        {"1;2;3", ";", ",", false, "1,2,3", 2},
        {"aaaa", "aa", "b", false, "bb", 2},
        {"aaa", "aa", "b", false, "ba", 1},
        {"abc", "", "x", false, "abc", 0},
        {"abc", "d", "x", false, "abc", 0},
        {"", "a", "x", false, "", 0},
        {"ID;Name;AGE", ";", "", false, "IDNameAGE", 2},
        {"xABcx abc", "abc", "<>", true, "x<>x <>", 2},
        {"xABcx abc", "abc", "<>", false, "xABcx <>", 1},
        {"a.c abc", "a?c", "#", true, "# #", 2},        // "?" is a wildcard with ignore case
        {"a.c abc", "a?c", "#", false, "a.c abc", 0},   // and plain text without it
        {"abab", "ab", "abab", false, "abababab", 2},
    };
    for (const Case& c : cases) {
        std::string s = c.s;
        // The return value counts the replacements, and s is changed in place.
        EXPECT_EQ(ReplaceAll(s, c.find, c.replacement, c.ignoreCase), c.count) << c.s << " " << c.find;
        EXPECT_EQ(s, c.result) << c.s << " " << c.find;
    }
}

TEST(LarkStr, FindFromAndScanFromCases) {
    EXPECT_EQ(ScanFrom("xabcx", "A?C", -1), 2);
    EXPECT_EQ(ScanFrom("xabcx", "A?C", 1), 0);
    EXPECT_EQ(ScanFrom("xabcx", "a?c", 3), 0);
    // FindFrom returns 1-based positions and 0 for no match: "bc" is found at 2 from start 1 and
    // at 5 from start 3. A start of 0, a start past the end or a needle longer than the text gives
    // 0.
    EXPECT_EQ(FindFrom("abcabc", "bc", 1), 2);
    EXPECT_EQ(FindFrom("abcabc", "bc", 3), 5);
    EXPECT_EQ(FindFrom("abc", "bc", 0), 0);
    EXPECT_EQ(FindFrom("abc", "bc", 4), 0);
    EXPECT_EQ(FindFrom("abc", "abcd", 1), 0);
    EXPECT_EQ(FindFrom("", "a", 1), 0);
    EXPECT_EQ(ScanFrom("abc", "", 1), 0);
}
