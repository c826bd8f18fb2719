// Dates and times of imported text.
#include "editor/core/osDataImportRoutines.h"

#include <array>

#include "host/Collation.h"
#include "host/Exceptions.h"
#include "host/FormatSettings.h"
#include "host/SysUtils.h"

namespace ostra {

namespace {

bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The 1-based number of the first name containing Text with its first letter capitalised and the
// rest in lower case; -1 when none does or Text is empty.
template <size_t N>
int NameIndex(const std::array<std::string, N>& Names, const std::string& Text) {
    if (Text.empty()) return -1;
    // "jAN" becomes "Jan" and is found inside "January", giving 1. The search is by substring, so
    // an abbreviation matches the first full name that contains it.
    std::string capital = AnsiLowerCase(Text);
    capital = AnsiUpperCase(capital.substr(0, 1)) + capital.substr(1);
    for (size_t i = 0; i < N; ++i)
        if (Names[i].find(capital) != std::string::npos) return static_cast<int>(i) + 1;
    return -1;
}

// Skips blanks from the 0-based position i; false when the text ends there.
bool SkipBlanks(const std::string& Text, size_t& i) {
    while (i < Text.size() && Text[i] == ' ') ++i;
    return i < Text.size();
}

}  // namespace

int DayFromName(const std::string& Text) { return NameIndex(FormatSettings().LongDayNames, Text); }

int MonthFromName(const std::string& Text) { return NameIndex(FormatSettings().LongMonthNames, Text); }

int TextToDate(const std::string& Text, const std::string& Order, int Start, TDateTime& Date) {
    int year, month, day;
    // Today's date gives the defaults for a part that Order does not name.
    DecodeDate(ostra::Date(), year, month, day);
    const int century = year / 100 * 100;
    // Start is 1-based; a value of 0 or below reads from the first character.
    size_t i = Start > 0 ? static_cast<size_t>(Start - 1) : 0;
    if (!SkipBlanks(Text, i)) return -1;
    int parts = 0;
    while (parts < 3) {
        const size_t begin = i;
        while (i < Text.size() && IsAlnum(Text[i])) ++i;
        const std::string part = Text.substr(begin, i - begin);
        const char kind = parts < static_cast<int>(Order.size()) ? Order[static_cast<size_t>(parts)] : ' ';
        ++parts;
        if (kind == 'D' || kind == 'd')
            day = part.size() <= 2 ? StrToInt(part) : DayFromName(part);
        else if (kind == 'M' || kind == 'm')
            month = part.size() <= 2 ? StrToInt(part) : MonthFromName(part);
        else if (kind == 'Y' || kind == 'y') {
            year = StrToInt(part);
            // A two-digit year takes the current century, so "24" read in the 2000s becomes 2024.
            if (year >= 0 && year <= 99) year += century;
        }
        while (i < Text.size() && !IsAlnum(Text[i])) ++i;
        // The separators after each part are skipped here, so the returned position lies past
        // them.
        if (i >= Text.size()) break;
    }
    // Fewer than three parts, as in "12/05", gives -1 instead of raising.
    if (parts < 3) return -1;
    if (!TryEncodeDate(year, month, day, Date)) throw Exception(Text + " is not a valid date");
    // For "12/05/24" with Order "DMY", i ends at 8 and 9 is returned, one past the text.
    return static_cast<int>(i) + 1;
}

int TextToTime(const std::string& Text, int Start, TDateTime& Time) {
    size_t i = Start > 0 ? static_cast<size_t>(Start - 1) : 0;
    if (!SkipBlanks(Text, i)) return -1;
    std::array<int, 3> parts{0, 0, 0};
    bool valid = true;
    for (int& part : parts) {
        const size_t begin = i;
        while (i < Text.size() && IsDigit(Text[i])) ++i;
        // A missing part stays 0, and an empty or overflowing digit run makes the time invalid.
        valid = valid && TryStrToInt(Text.substr(begin, i - begin), part);
        while (i < Text.size() && !IsDigit(Text[i])) ++i;
        if (i >= Text.size()) break;
    }
    const std::string upper = UpperCase(Text);
    int& hour = parts[0];
    // "AM" and "PM" are searched in the whole text, in any case: "9:30 pm" gives 21:30 and "12:15
    // AM" gives 00:15.
    if (upper.find("PM") != std::string::npos && hour < 12) hour += 12;
    if (upper.find("AM") != std::string::npos && hour == 12) hour = 0;
    // The milliseconds are always 0.
    if (!valid || !TryEncodeTime(hour, parts[1], parts[2], 0, Time)) throw Exception(Text + " is not a valid time");
    return static_cast<int>(i) + 1;
}

}  // namespace ostra
