// The engine's common routines: LIKE matching, the string and number compares, the size
// calculators, field-name lists, wide-character copies and the operating-system queries.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/orqCommon.h"
#include "host/Collation.h"
#include "host/Exceptions.h"
#include "host/StringList.h"
#include "platform/Identity.h"
#include "platform/LastError.h"

using namespace ostra;

namespace {

// Collapses any compare result to -1, 0 or 1, so a test can check only the direction of a result:
// Sign(-37) gives 0 - 1 = -1.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// Takes an explicit byte count so embedded zero bytes survive: Bytes("ab\0cd", 5) keeps all five
// bytes, where constructing from the pointer alone would stop at "ab".
std::string Bytes(const char* s, std::size_t n) {
    return std::string(s, n);
}

// The little-endian UTF-16 bytes of a text, as wide string fields hold it.
std::string Wide(const std::u16string& s) {
    // Each UTF-16 unit becomes two bytes, low byte first: u"a" (0x0061) gives 0x61, 0x00, and
    // U+4E00 gives 0x00, 0x4E.
    std::string r;
    for (char16_t c : s) {
        r.push_back(char(c & 0xFF));
        r.push_back(char(c >> 8));
    }
    return r;
}

// Passes byte counts, not character counts, because Wide stores two bytes per character: a
// three-letter text has a length of 6.
int WideCompare(const std::string& a, const std::string& b, bool ci, bool partial) {
    return DBCompareWideStrings(a.data(), b.data(), int(a.size()), int(b.size()), ci, partial);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// LIKE

TEST(MatchPatternedStrings, Cases) {
    // A case with escape left at '\0' runs with no escape character, the same convention the model
    // below uses.
    struct Case {
        std::string value, pattern;
        bool match;
        char escape = '\0';
    };
    const Case cases[] = {
        // wildcards
        {"abc", "a%", true},
        {"abc", "%c", true},
        {"abc", "a_c", true},
        {"abc", "%", true},
        {"abc", "abc%", true},
        {"abc", "a%%", true},
        {"abc", "%b%", true},
        {"abc", "___", true},
        {"abc", "__", false},
        {"abc", "____", false},
        {"abc", "%d", false},
        {"abc", "b%", false},
        {"aXbXc", "a%b%c", true},
        {"abcbc", "a%bc", true},  // the "%" must give back characters it first took
        {"abcbd", "a%bc", false},
        // a run of "%" at the end matches the empty rest of the value
        {"abc", "abc%%", true},
        {"", "%%", true},
        {"ab", "a%b%%", true},
        // empty value and pattern
        {"", "%", true},
        {"", "", true},
        {"", "_", false},
        {"a", "", false},
        // case and bytes: exact, byte-wise
        {"ABC", "abc", false},
        {"abc", "ABC", false},
        {"\xE9t\xE9", "_t_", true},
        {"\xE9t\xE9", "\xC9T\xC9", false},
        // trailing blanks are ordinary characters
        {"abc ", "abc", false},
        {"abc", "abc ", false},
        {"abc ", "abc%", true},
        {"abc ", "abc_", true},
        // no escape character: backslash and brackets are literal, "%" in a value is data
        {"a\\x", "a\\%", true},
        {"a%", "a\\%", false},
        {"a[b", "a[b", true},
        {"50%", "50%", true},
        {"50", "50%", true},
        {"5_0", "5\\_0", false},
        // an escape character makes "%", "_" and itself literal at the start, middle and end
        {"%ab", "!%%", true, '!'},
        {"xab", "!%%", false, '!'},
        {"_ab", "!_ab", true, '!'},
        {"xab", "!_ab", false, '!'},
        {"!ab", "!!ab", true, '!'},
        {"10%x", "%10!%%", true, '!'},
        {"10x", "%10!%%", false, '!'},
        {"B_1", "B!_%", true, '!'},
        {"BX1", "B!_%", false, '!'},
        {"a!b", "a!!b", true, '!'},
        {"ab", "a!!b", false, '!'},
        {"50%", "50!%", true, '!'},
        {"500", "50!%", false, '!'},
        {"5_", "5!_", true, '!'},
        {"55", "5!_", false, '!'},
        {"a!", "a!!", true, '!'},
        {"a!%", "%!!!%", true, '!'},
        // an escaped ordinary character is itself; a trailing escape matches nothing
        {"ab", "a!b", true, '!'},
        {"a", "a!", false, '!'},
        {"a!", "a!", false, '!'},
        // a wildcard as the escape character is literal wherever it stands
        {"a%", "a%%", true, '%'},
        {"ab", "a%b", true, '%'},
        {"abc", "a%", false, '%'},
    };
    // Every row passes '%' and '_' as the wildcards explicitly; the failure message prints value,
    // pattern and escape so the failing row can be found in the table.
    for (const Case& c : cases)
        EXPECT_EQ(MatchPatternedStrings(c.value, c.pattern, '%', '_', c.escape), c.match)
            << "'" << c.value << "' LIKE '" << c.pattern << "' ESCAPE '" << c.escape << "'";
}

TEST(MatchPatternedStrings, ZeroByteEndsAString) {
    // The matcher is expected to stop at the first zero byte, so "ab\0cd" behaves as "ab", and so
    // does the pattern "ab\0zz".
    EXPECT_TRUE(MatchPatternedStrings(Bytes("ab\0cd", 5), "ab"));
    EXPECT_TRUE(MatchPatternedStrings("ab", Bytes("ab\0zz", 5)));
    // Fails because the value ends after "ab" at its zero byte, leaving nothing for the final "d".
    EXPECT_FALSE(MatchPatternedStrings(Bytes("ab\0cd", 5), "ab%d"));
}

// LIKE by dynamic programming over (value position, pattern element): the textbook model. The
// pattern is first cut into elements: "%" (-1), "_" (-2) or a literal byte; an escape makes the
// next byte literal, and one at the end makes the pattern match nothing.
static bool ModelLike(const std::string& v, const std::string& pattern, char escape = '\0') {
    // Holds the cut pattern: -1 for "%", -2 for "_", otherwise a byte value from 0 to 255, so
    // literals never collide with the two markers.
    std::vector<int> p;
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        if (escape != '\0' && pattern[k] == escape) {
            // An escape as the last byte has nothing to make literal, so the whole pattern fails,
            // as the table row {"a", "a!", false} expects.
            if (k + 1 == pattern.size()) return false;
            p.push_back(static_cast<unsigned char>(pattern[++k]));
        } else {
            // The unsigned char cast keeps high bytes positive: 0xE9 is stored as 233, not -23,
            // which could not be mistaken for a marker anyway but must equal the cast value byte
            // on the compare below.
            p.push_back(pattern[k] == '%' ? -1 : pattern[k] == '_' ? -2 : static_cast<unsigned char>(pattern[k]));
        }
    }
    // m[i][j] is 1 when the value from position i onward matches the pattern elements from j
    // onward; the extra row and column stand for the empty rest.
    std::vector<std::vector<char>> m(v.size() + 1, std::vector<char>(p.size() + 1, 0));
    // The only seed: an empty rest of the value matches an empty rest of the pattern; every other
    // cell with j == p.size() stays 0.
    m[v.size()][p.size()] = 1;
    // Fills bottom-up so m[i+1][...] and m[i][j+1] are ready before m[i][j]; "i-- > 0" visits
    // v.size() down to 0 without wrapping the unsigned index.
    for (std::size_t i = v.size() + 1; i-- > 0;)
        for (std::size_t j = p.size(); j-- > 0;) {
            // A "%" either matches nothing (move to the next element) or eats one byte and stays
            // on the same element, which lets it take any number of bytes.
            if (p[j] == -1)
                m[i][j] = m[i][j + 1] || (i < v.size() && m[i + 1][j]);
            else
                m[i][j] = i < v.size() && (p[j] == -2 || p[j] == static_cast<unsigned char>(v[i])) && m[i + 1][j + 1];
        }
    return m[0][0];
}

TEST(MatchPatternedStrings, AgreesWithAModel) {
    // A fixed seed makes the 20000 rounds repeat exactly, so a failure printed here can be
    // reproduced.
    std::mt19937 rng(1234);
    auto text = [&](const char* alphabet, int n) {
        std::string s;
        // Lengths run from 0 to n inclusive, so empty values and empty patterns both occur.
        const int len = int(rng() % (n + 1));
        const std::size_t k = std::char_traits<char>::length(alphabet);
        for (int i = 0; i < len; ++i) s.push_back(alphabet[rng() % k]);
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        // The alphabet holds the wildcards and '!' too, so values contain them as plain data and
        // patterns contain runs, escapes and trailing escapes.
        const std::string value = text("ab%_!", 8);
        const std::string pattern = text("ab%_!", 6);
        // Odd rounds use '!' as the escape and even rounds use none, so both parsing modes get
        // about 10000 rounds each.
        const char escape = round % 2 ? '!' : '\0';
        const bool expected = ModelLike(value, pattern, escape);
        ASSERT_EQ(MatchPatternedStrings(value, pattern, '%', '_', escape), expected)
            << "'" << value << "' LIKE '" << pattern << "' ESCAPE '" << escape << "'";
        if (escape == '\0') continue;
        // The prefix a range scan starts from is what every match begins with.
        const std::string prefix = LikePatternPrefix(pattern, escape);
        // Checked only when the model says the value matches: the matching value must begin with
        // the prefix, whatever length the prefix has.
        if (expected) ASSERT_EQ(value.compare(0, prefix.size(), prefix), 0) << pattern;
    }
}

TEST(MatchPatternedStrings, ManyWildcardsOnALongValueFinish) {
    // Backtracking over every "%" would take exponential time here.
    const std::string value(5000, 'a');
    std::string pattern;
    for (int i = 0; i < 40; ++i) pattern += "%a";
    // With no "b" anywhere in 5000 bytes the match must fail; there is no timeout here, so a slow
    // matcher shows up only as a run that does not finish.
    EXPECT_FALSE(MatchPatternedStrings(value, pattern + "%b"));
    EXPECT_TRUE(MatchPatternedStrings(value, pattern + "%"));
}

// ---------------------------------------------------------------------------------------------
// String compares

TEST(DBASCIICompareStrings, ByteOrderWithPartialAndCase) {
    struct Case {
        std::string a, b;
        bool ci, partial;
        int sign;
    };
    // With partial set only the shorter length is compared, which is why "" equals "abc" and "ab"
    // equals "abc" in partial mode.
    const Case cases[] = {
        {"ab", "abc", false, false, -1},  {"ab", "abc", false, true, 0},  {"abc", "ab", false, false, 1},
        {"", "abc", false, true, 0},      {"", "", false, false, 0},      {"ABC", "abc", true, false, 0},
        {"ABC", "abc", false, false, -1}, {"abd", "ABC", true, false, 1}, {"abd", "ABC", true, true, 1},
        {"\xE9", "z", false, false, 1},    // bytes compare unsigned
        {"\xE9", "\xC9", true, false, 1},  // only ASCII letters fold
        {"_", "a", false, false, -1},      // 0x5F < 0x61 ...
        {"_", "a", true, false, 1},        // ... but letters fold to upper case: 0x5F > 'A'
        {"B", "a", true, false, 1},       {"B", "a", false, false, -1},
    };
    // Only the sign is checked because the cases do not pin the magnitude of the result.
    for (const Case& c : cases)
        EXPECT_EQ(Sign(DBASCIICompareStrings(c.a.data(), c.b.data(), int(c.a.size()), int(c.b.size()), c.ci,
                                             c.partial)),
                  c.sign)
            << "'" << c.a << "' vs '" << c.b << "' ci=" << c.ci << " partial=" << c.partial;
}

TEST(DBASCIICompareStrings, ZeroByteEndsTheCompareAndLengthsDecide) {
    const std::string a = Bytes("a\0x", 3), b = Bytes("a\0y", 3), c = Bytes("a\0yz", 4);
    // Both strings read as "a" up to their zero byte, and with equal lengths of 3 the compare
    // gives 0.
    EXPECT_EQ(DBASCIICompareStrings(a.data(), b.data(), 3, 3, false, false), 0);
    // Equal up to the zero byte, so the lengths decide: 3 < 4 gives a negative result.
    EXPECT_LT(DBASCIICompareStrings(a.data(), c.data(), 3, 4, false, false), 0);
    // In partial mode the length difference no longer counts, so the result is 0.
    EXPECT_EQ(DBASCIICompareStrings(a.data(), c.data(), 3, 4, false, true), 0);
}

TEST(DBASCIICompareStrings, HasNoLengthLimit) {
    std::string a(1000, 'x'), b(1000, 'x');
    // The only difference is at byte 900, so a compare that gave up early would call the strings
    // equal.
    b[900] = 'y';
    EXPECT_LT(DBASCIICompareStrings(a.data(), b.data(), 1000, 1000, false, false), 0);
}

TEST(DBANSICompareStrings, FollowsTheAnsiCollationWithPartialAndLengthRules) {
    // Covers mixed case, a prefix chain ("a", "ab", "abc"), the empty string, a blank, an accented
    // word and its unaccented form.
    const std::string words[] = {"a", "B",  "ab",  "abc",       "ABC", "Abc", "b",
                                 "",  "zz", "a b", "\xE9t\xE9", "ete", "f"};
    // All 13 × 13 = 169 ordered pairs, including each word against itself.
    for (const std::string& x : words)
        for (const std::string& y : words) {
            const int n1 = int(x.size()), n2 = int(y.size());
            EXPECT_EQ(Sign(DBANSICompareStrings(x.data(), y.data(), n1, n2, true, false)),
                      Sign(AnsiCompareText(x, y)))
                << x << " / " << y;
            EXPECT_EQ(Sign(DBANSICompareStrings(x.data(), y.data(), n1, n2, false, false)),
                      Sign(AnsiCompareStr(x, y)))
                << x << " / " << y;
            // The partial compare must equal a full compare of the first min(n1, n2) bytes: "ab"
            // against "abc" compares "ab" with "ab".
            const std::size_t n = std::min(x.size(), y.size());
            EXPECT_EQ(Sign(DBANSICompareStrings(x.data(), y.data(), n1, n2, true, true)),
                      Sign(AnsiCompareText(x.substr(0, n), y.substr(0, n))))
                << x << " / " << y;
        }
    const std::string ab = "ab", abc = "abc", upper = "ABC", lower = "abc";
    EXPECT_LT(DBANSICompareStrings(ab.data(), abc.data(), 2, 3, false, false), 0);
    EXPECT_EQ(DBANSICompareStrings(ab.data(), abc.data(), 2, 3, false, true), 0);
    EXPECT_EQ(DBANSICompareStrings(upper.data(), lower.data(), 3, 3, true, false), 0);
    EXPECT_NE(DBANSICompareStrings(upper.data(), lower.data(), 3, 3, false, false), 0);
    const std::string a = "a", B = "B";
    // Case-insensitively "a" sorts before "B", the reverse of byte order, where 'B' (0x42) comes
    // before 'a' (0x61).
    EXPECT_LT(DBANSICompareStrings(a.data(), B.data(), 1, 1, true, false), 0);
}

TEST(DBANSICompareStrings, DiffersFromByteOrderForAccentedLetters) {
    const std::string e = "\xE9t\xE9", f = "fa";  // 0xE9 sorts after 'f' as a byte, with 'e' here
    EXPECT_LT(DBANSICompareStrings(e.data(), f.data(), 3, 2, true, false), 0);
    EXPECT_LT(DBANSICompareStrings(e.data(), f.data(), 3, 2, false, false), 0);
    // The byte compare puts 0xE9 after 'f' (0x66), while both ANSI modes above put it before.
    EXPECT_GT(DBASCIICompareStrings(e.data(), f.data(), 3, 2, true, false), 0);
}

TEST(DBANSICompareStrings, ComparesTheFullLengthOfLongStrings) {
    // Strings longer than 255 bytes that differ only after byte 255 are not equal.
    std::string a(300, 'k'), b(300, 'k');
    b[280] = 'm';
    EXPECT_LT(DBANSICompareStrings(a.data(), b.data(), 300, 300, false, false), 0);
    EXPECT_GT(DBANSICompareStrings(b.data(), a.data(), 300, 300, true, false), 0);
    // Partial with lengths 280 and 300 compares only the first 280 bytes, all 'k', so the 'm' at
    // 280 is never reached.
    EXPECT_EQ(DBANSICompareStrings(a.data(), b.data(), 280, 300, false, true), 0);
}

TEST(DBCompareWideStrings, ComparesTheAnsiFormsWithPartialAndCase) {
    EXPECT_LT(WideCompare(Wide(u"abc"), Wide(u"abd"), false, false), 0);
    EXPECT_LT(WideCompare(Wide(u"ab"), Wide(u"abc"), false, false), 0);
    EXPECT_EQ(WideCompare(Wide(u"ab"), Wide(u"abc"), false, true), 0);
    EXPECT_EQ(WideCompare(Wide(u"ABC"), Wide(u"abc"), true, false), 0);
    EXPECT_NE(WideCompare(Wide(u"ABC"), Wide(u"abc"), false, false), 0);
    // Accented wide text must rank as its 1252 byte form does under the ANSI case-insensitive
    // order.
    EXPECT_EQ(Sign(WideCompare(Wide(u"\u00E9t\u00E9"), Wide(u"f"), true, false)),
              Sign(AnsiCompareText("\xE9t\xE9", "f")));
    // Odd byte counts: the last half character is not part of the text.
    const std::string abc = Wide(u"abc");
    // 5 bytes hold two whole characters and a half, and 4 bytes hold two, so both sides read as
    // "ab" and compare equal.
    EXPECT_EQ(DBCompareWideStrings(abc.data(), abc.data(), 5, 4, false, false), 0);
}

TEST(DBCompareWideStrings, CharactersWithoutAnAnsiFormStillDiffer) {
    const std::string cjk1 = Wide(u"x\u4E00y"), cjk2 = Wide(u"x\u4E01y"), quest = Wide(u"x?y");
    // Both characters lack a 1252 form, yet the compare must still tell them apart and in
    // code-unit order.
    EXPECT_LT(WideCompare(cjk1, cjk2, false, false), 0);
    EXPECT_GT(WideCompare(cjk2, cjk1, true, false), 0);
    EXPECT_NE(WideCompare(quest, cjk1, false, false), 0);
    // The compare must be antisymmetric: swapping the arguments flips the sign.
    EXPECT_EQ(Sign(WideCompare(quest, cjk1, false, false)), -Sign(WideCompare(cjk1, quest, false, false)));
    EXPECT_EQ(WideCompare(cjk1, cjk1, true, false), 0);
    // The difference still ranks after the 1252 order: "a\u4E01" sorts before "b\u4E00".
    EXPECT_LT(WideCompare(Wide(u"a\u4E01"), Wide(u"b\u4E00"), false, false), 0);
}

// A sort orders strings by their prefix first and compares them whole only on a tie, and may
// leave out bytes that all its strings begin with: both must agree with the collation.
TEST(DBStringSortPrefix, AgreesWithTheCollationItBelongsTo) {
    // The wide compare has no sort prefix, so a sort over it must compare every pair in full.
    EXPECT_EQ(DBStringSortPrefixOf(DBCompareWideStrings), nullptr);
    std::mt19937 rng(11);
    // Letters, case and accent variants, ligatures (ae, ss), a symbol, a digit and zero bytes.
    const std::string alphabet = std::string("aAbB\xE1\xC1\xE6\xDF\xFF\x9F 1-e") + '\0';
    auto text = [&] {
        std::string s;
        // Lengths run from 0 to 10, so empty strings and strings that are prefixes of one another
        // occur.
        for (size_t n = rng() % 11; n > 0; --n) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    auto sign = [](auto V) { return (V > 0) - (V < 0); };
    // Each byte collation is checked in both case modes over 20000 random pairs.
    for (TDBStringCompareFunction compare : {DBANSICompareStrings, DBASCIICompareStrings}) {
        const TDBStringSortPrefix prefix = DBStringSortPrefixOf(compare);
        ASSERT_NE(prefix, nullptr);
        for (bool caseInsensitive : {false, true}) {
            int decided = 0;
            for (int i = 0; i < 20000; ++i) {
                const std::string a = text(), b = text();
                const int expected = sign(compare(a.data(), b.data(), int(a.size()), int(b.size()), caseInsensitive, false));
                const uint64_t pa = prefix(a.data(), int(a.size()), caseInsensitive);
                const uint64_t pb = prefix(b.data(), int(b.size()), caseInsensitive);
                // Equal prefixes decide nothing, so only pairs whose prefixes differ are held to
                // the collation's result.
                if (pa != pb) {
                    ++decided;
                    // Turns the unsigned prefix order into a sign: pa > pb gives 1, matching a
                    // positive compare result.
                    ASSERT_EQ(sign(int(pa > pb) - int(pa < pb)), expected) << a << " / " << b;
                }
                const std::string shared = "Ord\xE6r 0";
                // Both strings gain the same leading bytes, including 0xE6 and a blank, and must
                // keep their relative order.
                const std::string sa = shared + a, sb = shared + b;
                ASSERT_EQ(sign(compare(sa.data(), sb.data(), int(sa.size()), int(sb.size()), caseInsensitive, false)), expected)
                    << a << " / " << b;
            }
            // More than 10000 of 20000 pairs must be decided by the prefix alone, or the prefix
            // saves too little work.
            EXPECT_GT(decided, 10000) << "the prefixes decide most pairs";
        }
    }
}

TEST(CompareRoutines, NumberAndPointerOrder) {
    EXPECT_EQ(CompareReals(1.0, 2.0), -1);
    EXPECT_EQ(CompareReals(2.0, 1.0), 1);
    // Negative and positive zero compare equal.
    EXPECT_EQ(CompareReals(-0.0, 0.0), 0);
    // A NaN operand is expected to give 0, neither less nor greater.
    EXPECT_EQ(CompareReals(1.0, std::nan("")), 0);
    auto p = [](uintptr_t v) { return reinterpret_cast<void*>(v); };
    EXPECT_EQ(AscendingListSort(p(5), p(7)), -1);
    EXPECT_EQ(AscendingListSort(p(7), p(7)), 0);
    // Addresses at and above 2^31 order as unsigned values.
    EXPECT_EQ(AscendingListSort(p(0x10), p(0x90000000u)), -1);
    EXPECT_EQ(AscendingListSort(p(0x90000000u), p(0x10)), 1);
    // 0x80000000 must sort after 0, which holds only when addresses are compared unsigned; a
    // signed 32-bit view would make it negative.
    EXPECT_EQ(AscendingListSort(p(0x80000000u), p(0)), 1);
}

// ---------------------------------------------------------------------------------------------
// Size calculators

TEST(CalcTableHeaderSize, Is256UpTo34IndexesAndRaisesBeyond) {
    EXPECT_EQ(CalcTableHeaderSize(0), 256);
    EXPECT_EQ(CalcTableHeaderSize(34), 256);
    EXPECT_EQ(CalcTableHeaderSize(-7), 256);  // 48 - 42 = 6 still lies in 1..255
    // By the arithmetic in the -7 comment, 48 + 6·count: 34 gives 252, 35 gives 258 and -8 gives
    // 0, the last two outside 1..255.
    for (int count : {35, 1000, -8, 0x7FFFFFFF}) {
        try {
            CalcTableHeaderSize(count);
            ADD_FAILURE() << count;
        } catch (const EDatabaseError&) {
            ADD_FAILURE() << "a plain exception, not a database error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Debug check -  header size <> 256");
        }
    }
}

TEST(CalculateCoreDataSize, SizesByTypeAndErrorForOthers) {
    const std::pair<TFieldType, int> sizes[] = {
        {ftString, 2},  {ftSmallint, 2}, {ftWord, 2},     {ftWideString, 2}, {ftInteger, 4},
        {ftAutoInc, 4}, {ftBoolean, 1},  {ftFloat, 8},    {ftCurrency, 8},   {ftBCD, 8},
        {ftDate, 8},    {ftTime, 8},     {ftDateTime, 8},
    };
    int known = 0;
    // Walks every field type up to C_FIELDTYPECOUNT, so a type added later without a size lands in
    // the error branch.
    for (int t = 0; t < C_FIELDTYPECOUNT; ++t) {
        const auto type = TFieldType(t);
        const auto* hit =
            std::find_if(std::begin(sizes), std::end(sizes), [&](auto& s) { return s.first == type; });
        if (hit != std::end(sizes)) {
            EXPECT_EQ(CalculateCoreDataSize(type), hit->second) << FieldTypeName(type);
            ++known;
            continue;
        }
        try {
            CalculateCoreDataSize(type);
            ADD_FAILURE() << FieldTypeName(type);
        } catch (const EDatabaseError&) {
            ADD_FAILURE() << "a plain exception, not a database error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), std::string("Error in setting CoreDataSize - field type not found: ") +
                                       FieldTypeName(type));
        }
    }
    // Confirms each of the 13 table entries matched a real type exactly once.
    EXPECT_EQ(known, 13);
    try {
        CalculateCoreDataSize(ftBlob);
    } catch (const Exception& e) {
        // The message ends with the type's display name, here "Blob".
        EXPECT_EQ(e.Message(), "Error in setting CoreDataSize - field type not found: Blob");
    }
}

// ---------------------------------------------------------------------------------------------
// Field names and wide characters

TEST(ConvertFieldNamesToList, SplitsAtSemicolonsKeepingBlanks) {
    TStringList list;
    // A leftover entry shows that the conversion clears the list before adding names.
    list.Add("stale");
    ConvertFieldNamesToList("Last Name;First", &list);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Strings(0), "Last Name");
    EXPECT_EQ(list.Strings(1), "First");

    ConvertFieldNamesToList("", &list);
    // An empty input gives no entries at all, not one empty entry.
    EXPECT_EQ(list.Count(), 0);

    // Quotes and commas are not separators; blanks around names are kept, and ";;" yields an empty
    // name.
    ConvertFieldNamesToList("Say \"Hi\",x; Name ;;B", &list);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Strings(0), "Say \"Hi\",x");
    EXPECT_EQ(list.Strings(1), " Name ");
    EXPECT_EQ(list.Strings(2), "");
    EXPECT_EQ(list.Strings(3), "B");
}

TEST(StringLToWideChar, CopiesWithTerminatorAndCuts) {
    char16_t buf[6];
    // Filling with '#' shows exactly which slots the copy writes.
    std::fill(std::begin(buf), std::end(buf), u'#');
    // Under code page 1252, byte 0x80 becomes U+20AC and 0xE9 becomes U+00E9; the terminator makes
    // the u16string stop after three characters.
    StringLToWideChar("a\x80\xE9", buf, 6);
    EXPECT_EQ(std::u16string(buf), u"a\u20AC\u00E9");

    std::fill(std::begin(buf), std::end(buf), u'#');
    // A size of 4 holds three characters and the terminator; buf[4] still holds '#', so nothing is
    // written past the size.
    StringLToWideChar("abcdef", buf, 4);
    EXPECT_EQ(std::u16string(buf, 5), std::u16string(u"abc\0#", 5));

    std::fill(std::begin(buf), std::end(buf), u'#');
    // A size of 1 has room only for the terminator.
    StringLToWideChar("abc", buf, 1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], u'#');
    // A size of 0 writes nothing, not even a terminator.
    StringLToWideChar("abc", buf + 1, 0);
    EXPECT_EQ(buf[1], u'#');
}

// ---------------------------------------------------------------------------------------------
// Operating-system routines

TEST(OperatingSystem, PathsNamesAndThreads) {
    EXPECT_EQ(OrqIncludeTrailingBackslash("/tmp"), "/tmp/");
    EXPECT_EQ(OrqIncludeTrailingBackslash("/tmp/"), "/tmp/");
    // An empty path gains no separator.
    EXPECT_EQ(OrqIncludeTrailingBackslash(""), "");

    // Both names are cut to at most 255 characters.
    EXPECT_EQ(GetCurrentUser(), platform::GetUserName().substr(0, 255));
    EXPECT_EQ(GetCurrentComputer(), platform::GetComputerName().substr(0, 255));

    // On Linux the main thread's id equals the process id.
    EXPECT_EQ(GetCurrentThreadIdVal(), uint32_t(getpid()));  // the test runs on the main thread
    uint32_t other = 0;
    // Joining before the check means other is read only after the thread has written it.
    std::thread([&] { other = GetCurrentThreadIdVal(); }).join();
    EXPECT_NE(other, GetCurrentThreadIdVal());
    EXPECT_NE(other, 0u);
}

TEST(OperatingSystem, DetailsAndLastErrorText) {
    const std::string details = GetOSDetails();
    // rfind with position 0 only matches at the start, so this is a starts-with test.
    EXPECT_EQ(details.rfind("Linux:  ", 0), 0u) << details;
    EXPECT_LE(details.size(), 7 + 40 + 128u);

    // An error code of 0 gives the generic text, not an empty one.
    platform::SetLastError(0);
    EXPECT_EQ(GetOSErrorMsg(), "The error type could not be determined");
    platform::SetLastError(ENOENT);
    // Passing nullptr gives the same text as the default argument.
    EXPECT_EQ(GetOSErrorMsg(nullptr), "No such file or directory");
    platform::SetLastError(platform::ErrorLockViolation);
    EXPECT_EQ(GetOSErrorMsg(), platform::SysErrorMessage(platform::ErrorLockViolation));
    // Resets the error so later tests do not see a leftover code.
    platform::SetLastError(0);
}

TEST(SharedEnumerations, DisplayNamesInDeclarationOrder) {
    // The name arrays are indexed by the enum values, so reordering an enum changes which name is
    // shown.
    EXPECT_STREQ(CSortOrderNames[soANSI], "ANSI sort order");
    EXPECT_STREQ(CSortOrderNames[soASCII], "ASCII sort order");
    EXPECT_STREQ(CEncryptionLevelNames[encNone], "None");
    EXPECT_STREQ(CEncryptionLevelNames[encWeak], "Weak");
    EXPECT_STREQ(CEncryptionLevelNames[encStrong], "Strong");
    EXPECT_STREQ(CFilterOptLevelNames[olNone], "None");
    EXPECT_STREQ(CFilterOptLevelNames[olPartial], "Partial");
    EXPECT_STREQ(CFilterOptLevelNames[olFull], "Full");
    EXPECT_EQ(int(soASCII), 1);  // stored as 0/1 in database headers
    // Pins these ordinals so that a reordering of the enums fails here.
    EXPECT_EQ(int(dcUnknown), 3);
    EXPECT_EQ(int(fcForceEOF), 2);
    EXPECT_EQ(int(ikMinStringLen), 1);
}
