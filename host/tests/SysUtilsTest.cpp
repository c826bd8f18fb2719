// Format, float and integer conversion, and the string helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/SysUtils.h"

using namespace ostra;

// Rows show where the specifiers differ from printf. %u of -1 prints 4294967295, so the argument
// is read as a 32-bit unsigned value. %x prints upper-case hex. %.3d pads the digits but not the
// sign to three, so -7 gives -007. %f with no precision prints two decimals. %.5e prints five
// significant digits and a signed three-digit exponent. %m wraps a negative amount in parentheses.
TEST(Format, SpecifierTable) {
    struct Case {
        // Every Format call runs while the array is built, so one that throws ends the test before
        // any row is compared.
        std::string expected, actual;
    } cases[] = {
        {"8449", Format("%d", {8449})},
        {"   42|", Format("%5d|", {42})},
        {"42   |", Format("%-5d|", {42})},
        {"-007", Format("%.3d", {-7})},
        {"65535", Format("%5d", {65535})},
        {"FF", Format("%x", {255})},
        {"00FF", Format("%.4x", {255})},
        {"4294967295", Format("%u", {-1})},
        {"abc", Format("%s", {"abc"})},
        {"ab", Format("%.2s", {"abc"})},
        {"       abc", Format("%10s", {"abc"})},
        {"b a", Format("%1:s %0:s", {"a", "b"})},
        {"b a b", Format("%1:s %0:s %s", {"a", "b"})},
        {"  7", Format("%*d", {3, 7})},
        {"100%", Format("%d%%", {100})},
        {"3.14", Format("%.2f", {3.14159})},
        {"1.50", Format("%f", {1.5})},
        {"-0.50", Format("%f", {-0.5})},
        {"1,234,567.89", Format("%n", {1234567.891})},
        {"1.2345E+003", Format("%.5e", {1234.5})},
        {"1.5", Format("%g", {1.5})},
        {"$1.50", Format("%m", {1.5})},
        {"($1.50)", Format("%m", {-1.5})},
        {"Caller " + std::string(19, ' ') + "x", Format("Caller %20s", {"x"})},
    };
    // Index specifiers move the argument cursor. In "%1:s %0:s %s" the plain %s takes argument 1,
    // the one after the last used index. "%*d" reads the width 3 from the list before the value 7.
    // %n with no precision groups thousands and keeps two decimals.
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.actual);
}

// Each malformed call must raise instead of printing: a string for %d, an integer for %s, fewer
// arguments than specifiers, an unknown conversion letter, and a trailing lone percent sign.
TEST(Format, MismatchesRaiseConvertError) {
    EXPECT_THROW(Format("%d", {"text"}), EConvertError);
    EXPECT_THROW(Format("%s", {1}), EConvertError);
    EXPECT_THROW(Format("%d %d", {1}), EConvertError);
    EXPECT_THROW(Format("%q", {1}), EConvertError);
    EXPECT_THROW(Format("abc%", {}), EConvertError);
    // Besides the class, the message must quote the format string in this exact wording.
    try {
        Format("%d", {"x"});
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Format '%d' invalid or incompatible with argument");
    }
}

TEST(FloatText, GeneralFormatAndRoundTrip) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {{0, "0"},           {1.5, "1.5"},       {-0.001, "-0.001"},  {1e20, "1E20"},
                 {1.5e-7, "1.5E-7"}, {123456789012345.0, "123456789012345"}, {0.1, "0.1"},
                 {1e15, "1E15"},     {100, "100"}};
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.v), c.text) << c.v;
    // Infinities and NaN print as fixed words rather than raising.
    EXPECT_EQ(FloatToStr(INFINITY), "INF");
    EXPECT_EQ(FloatToStr(-INFINITY), "-INF");
    EXPECT_EQ(FloatToStr(NAN), "NAN");
    // The arguments are value, format, precision and digits. ffFixed and ffNumber round to the
    // digits count: 1234.5678 becomes 1234.57 at 2 digits and 1,234.6 at 1 digit. ffExponent uses
    // precision 4 for the mantissa and digits 2 as the minimum exponent width, giving 1.000E+00.
    EXPECT_EQ(FloatToStrF(1234.5678, ffFixed, 15, 2), "1234.57");
    EXPECT_EQ(FloatToStrF(1234.5678, ffNumber, 15, 1), "1,234.6");
    EXPECT_EQ(FloatToStrF(1.0, ffExponent, 4, 2), "1.000E+00");
}

TEST(FloatText, ExtremeValuesReadBack) {
    // Whatever the host writes of a finite double, in any format and precision, reads back to
    // the nearest value of the written digits; the largest double written with 15 digits lies
    // above it and still reads as the largest double.
    const double max = std::numeric_limits<double>::max();
    // The values cover the largest magnitude of both signs, the smallest normal, subnormals of
    // both signs, and the subnormal just below the smallest normal, so every format must still
    // write readable text at both ends of the range.
    const double values[] = {max, -max, std::numeric_limits<double>::lowest(), std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
                             std::nextafter(std::numeric_limits<double>::min(), 0.0), 1e308, -1.5e-310};
    for (double v : values) {
        for (TFloatFormat format : {ffGeneral, ffExponent, ffFixed, ffNumber})
            for (int precision = 1; precision <= 18; ++precision) {
                const std::string text = FloatToStrF(v, format, precision, 2);
                double back = 0;
                // ffNumber inserts thousands separators, which the parser rejects, so they are
                // stripped before reading back.
                ASSERT_TRUE(TryStrToFloat(format == ffNumber ? StringReplace(text, ",", "") : text, back))
                    << text;
                // Only the significant-digit formats get an error bound. With p digits the error
                // is at most |v|·10^(1-p), so p = 1 allows |v| itself. Adding denorm_min lets
                // subnormals pass when their digits round to zero.
                if (format == ffGeneral || format == ffExponent)
                    EXPECT_LE(std::fabs(back - v), std::fabs(v) * std::pow(10.0, 1 - precision) +
                                                       std::numeric_limits<double>::denorm_min())
                        << text;
            }
    }
    // At default precision the largest double is written above its true value, yet it still reads
    // back as the largest double rather than failing.
    EXPECT_EQ(StrToFloat(FloatToStr(max)), max);
    EXPECT_EQ(StrToFloat(FloatToStr(-max)), -max);
    // 1.8E308 lies above the largest double, but it is what the largest double rounds to at two
    // digits, so it is accepted. By contrast, 1.79769313486233E308 is smaller yet raises, because
    // at 15 digits the largest double rounds to ...232.
    EXPECT_EQ(StrToFloat("1.8E308"), max);
    // Beyond the largest double by more than the rounding of its digits is out of range.
    for (const char* beyond : {"1.79769313486233E308", "1.9E308", "1E309", "-2.1E308", "17976931348623159" "E292"})
        EXPECT_THROW(StrToFloat(beyond), EConvertError) << beyond;
}

// Surrounding spaces are skipped, a leading point is allowed, and an exponent needs digits. The
// comma fails only because the default decimal separator is a point.
TEST(FloatText, ParsingFollowsTheDecimalSeparator) {
    EXPECT_DOUBLE_EQ(StrToFloat(" 1.5 "), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloat("-2.5e3"), -2500);
    EXPECT_DOUBLE_EQ(StrToFloat(".5"), 0.5);
    for (const char* bad : {"", "1.2.3", "1,5", "e5", "1e", "abc", "--1"})
        EXPECT_THROW(StrToFloat(bad), EConvertError) << bad;
    TFormatSettings german;
    german.DecimalSeparator = ',';
    german.ThousandSeparator = '.';
    // The settings stay in force while scope lives, which is to the end of this body. Parsing,
    // FloatToStr and Format's %n all follow them.
    TFormatSettingsScope scope(german);
    EXPECT_DOUBLE_EQ(StrToFloat("1,5"), 1.5);
    // With ',' as the decimal separator, a point is not accepted at all.
    EXPECT_THROW(StrToFloat("1.5"), EConvertError);
    EXPECT_EQ(FloatToStr(1.5), "1,5");
    // %.1n swaps both separators: a point between thousands and a comma before the single decimal.
    EXPECT_EQ(Format("%.1n", {1234.5}), "1.234,5");
}

TEST(IntText, ConversionsAndLimits) {
    EXPECT_EQ(StrToInt("  -17"), -17);
    EXPECT_EQ(StrToInt("$FF"), 255);
    EXPECT_EQ(StrToInt("0x10"), 16);
    EXPECT_EQ(StrToInt("2147483647"), 2147483647);
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit int, so -2147483648
    // would not be an int expression.
    EXPECT_EQ(StrToInt("-2147483648"), -2147483647 - 1);
    // Hex text may fill all 32 bits and wraps to a negative value, whereas decimal 2147483648 is
    // out of range. Leading spaces are skipped, but a trailing one is an error.
    EXPECT_EQ(StrToInt("$FFFFFFFF"), -1);
    for (const char* bad : {"", "2147483648", "12a", "1 ", "+", "$"})
        EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
    // StrToIntDef returns the default where StrToInt would raise.
    EXPECT_EQ(StrToIntDef("x", 9), 9);
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
    // IntToHex pads with zeros to the width and uses upper-case digits.
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    EXPECT_EQ(IntToStr(-5), "-5");
}

TEST(Strings, Helpers) {
    // Trim strips tabs, carriage returns and line feeds as well as spaces.
    EXPECT_EQ(Trim("\t a b \r\n"), "a b");
    EXPECT_EQ(QuotedStr("it's"), "'it''s'");
    // With both flags true, every match is replaced and case is ignored, so X and x both change.
    // With both false, only the first exact-case match changes, which here is the lower-case x
    // after X.
    EXPECT_EQ(StringReplace("aXbxc", "x", "-", true, true), "a-b-c");
    EXPECT_EQ(StringReplace("aXbxc", "x", "-", false, false), "aXb-c");
    EXPECT_TRUE(SameText("Table", "TABLE"));
    // CompareText orders by the upper-cased bytes, unsigned, a prefix first; only a-z fold.
    using namespace std::string_literals;
    // '_' sorts after 'a' because 'a' is compared as 'A', which lies below '_'. The s-literals
    // keep the bytes after the embedded zero, so the whole three bytes are compared.
    const struct {
        std::string A, B;
        int Sign;
    } texts[] = {{"abc", "ABC", 0},    {"ab", "abc", -1},  {"_", "a", 1},  {"Z", "a", 1},
                 {"\xE9", "\xC9", 1}, {"\xE9", "z", 1}, {"", "", 0}, {"a\0b"s, "A\0B"s, 0}};
    for (const auto& t : texts) {
        const int c = CompareText(t.A, t.B);
        // Only the sign is checked, since CompareText may return any magnitude.
        EXPECT_EQ((c > 0) - (c < 0), t.Sign) << t.A << " / " << t.B;
        // Swapping the operands must negate the exact result, not just flip its sign.
        EXPECT_EQ(-CompareText(t.B, t.A), c) << t.A << " / " << t.B;
        EXPECT_EQ(SameText(t.A, t.B), t.Sign == 0) << t.A << " / " << t.B;
    }
    EXPECT_LT(CompareStr("a", "b"), 0);
    // CompareStr also compares bytes unsigned, so a byte above 0x7F sorts after 'z'.
    EXPECT_GT(CompareStr("\xE9", "z"), 0);
}
