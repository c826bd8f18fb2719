// Dates and times: time-stamp arithmetic, the Gregorian calendar, the clock and the text
// formats. Every split of a TDateTime goes through DateTimeToTimeStamp so that rounding to
// the millisecond happens in one place.
#include "host/DateTime.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "host/CharClass.h"
#include "host/Collation.h"
#include "host/Exceptions.h"
#include "platform/Clock.h"

namespace ostra {

namespace {

// Day counts for the calendar cycles: a hundred-year span drops one leap day (36524 days), and
// four hundred years add it back (146097 days).
constexpr int32_t D1 = 365;           // days in a common year
constexpr int32_t D4 = D1 * 4 + 1;    // days in four years
constexpr int32_t D100 = D4 * 25 - 1; // days in a hundred years
constexpr int32_t D400 = D100 * 4 + 1;

// Row 0 is for common years and row 1 for leap years, picked by the bool that IsLeapYear returns.
constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

[[noreturn]] void InvalidStamp(const std::string& text) {
    throw EConvertError("'" + text + "' is not a valid timestamp");
}

// A stamp is valid only when its time of day lies in [0, MSecsPerDay) and its day is at least 1;
// anything else throws EConvertError with the text "day.time".
void ValidateTimeStamp(const TTimeStamp& stamp) {
    if (stamp.Time < 0 || stamp.Time >= MSecsPerDay || stamp.Date <= 0)
        InvalidStamp(std::to_string(stamp.Date) + "." + std::to_string(stamp.Time));
}

// Year, month and day of a time-stamp day (>= 1).
void DecodeStampDate(int32_t stampDate, int& year, int& month, int& day) {
    // Day 0 and negative days decode to the all-zero date; the formatter checks for month 0 before
    // it looks up a month name.
    if (stampDate <= 0) {
        year = month = day = 0;
        return;
    }
    // Days are counted from 0 so that whole 400-, 100-, 4- and 1-year blocks can be peeled off in
    // turn. Day 1 gives t = 0 and decodes to year 1, January 1.
    int64_t t = int64_t(stampDate) - 1;
    int64_t y = 1 + (t / D400) * 400;
    t %= D400;
    int64_t i = t / D100, d = t % D100;
    // Example: stamp day 146097 gives t = 146096 and i = 4. Capping i at 3 keeps that day inside
    // the fourth century, and the trace goes on to year 400, month 12, day 31.
    if (i == 4) {  // the last day of a 400-year cycle
        --i;
        d += D100;
    }
    y += i * 100;
    i = d / D4;
    d %= D4;
    y += i * 4;
    i = d / D1;
    d %= D1;
    // The same cap for the leap day: the 1461st day of a four-year block gets i = 4, which would
    // otherwise start a year that has not begun.
    if (i == 4) {  // the last day of a four-year cycle
        --i;
        d += D1;
    }
    y += i;
    // Walks the months of the decoded year, subtracting whole months until the remaining day
    // offset fits. With d = 365 in a leap year, 335 days are removed, which leaves December 31.
    const int* table = kMonthDays[IsLeapYear(int(y))];
    int m = 0;
    while (d >= table[m]) d -= table[m++];
    year = int(y);
    month = m + 1;
    day = int(d) + 1;
}

void DecodeStampTime(int32_t stampTime, int& hour, int& min, int& sec, int& msec) {
    hour = stampTime / 3600000;
    min = stampTime / 60000 % 60;
    sec = stampTime / 1000 % 60;
    msec = stampTime % 1000;
}

// The remainder is moved into 1..7 even for negative days. Day 1 gives 2, and each later day
// advances by one modulo 7.
int StampDayOfWeek(int32_t stampDate) {
    int r = stampDate % 7;
    if (r < 0) r += 7;
    return r + 1;
}

}  // namespace

// --- Time stamps ------------------------------------------------------------------------

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
    // std::round rounds halves away from zero, so a value just short of the next millisecond
    // rounds up to it before the day/time split.
    double ms = std::round(value * MSecsPerDay);
    // The day must fit 32 bits; this bound also keeps the cast below defined.
    constexpr double kLimit = double(std::numeric_limits<int32_t>::max() - DateDelta) * MSecsPerDay;
    if (!std::isfinite(ms) || std::fabs(ms) >= kLimit) throw EConvertError("Date/time value out of range");
    int64_t t = int64_t(ms);
    TTimeStamp stamp;
    // Integer division truncates toward zero, so for a negative value the day is the whole part.
    // The time of day is then the absolute remainder: -1.25 days gives day DateDelta - 1 with a
    // quarter-day time, not DateDelta - 2 with three quarters.
    stamp.Date = int32_t(DateDelta + t / MSecsPerDay);
    stamp.Time = int32_t(std::llabs(t) % MSecsPerDay);
    return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
    ValidateTimeStamp(stamp);
    // One division of the exact millisecond count rounds once, so the value converts back
    // to the same stamp.
    int64_t t = (int64_t(stamp.Date) - DateDelta) * MSecsPerDay;
    // This reverses the split above: for negative values the time is subtracted, because the
    // fraction is stored as a magnitude.
    t = t >= 0 ? t + stamp.Time : t - stamp.Time;
    return double(t) / MSecsPerDay;
}

int64_t TimeStampToMSecs(const TTimeStamp& stamp) {
    ValidateTimeStamp(stamp);
    // Milliseconds counted from stamp day 0, without subtracting DateDelta, so MSecsToTimeStamp
    // can split the count with plain division.
    return int64_t(stamp.Date) * MSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(int64_t msecs) {
    int64_t date = msecs / MSecsPerDay;
    // Rejects counts below one full day (stamp day 0 would be invalid) and days that do not fit 32
    // bits. Because the count is then positive, the remainder is a valid time of day.
    if (msecs < MSecsPerDay || date > std::numeric_limits<int32_t>::max()) InvalidStamp(std::to_string(msecs));
    return TTimeStamp{int32_t(msecs % MSecsPerDay), int32_t(date)};
}

// --- Calendar parts ---------------------------------------------------------------------

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int MonthDays(int year, int month) {
    if (month < 1 || month > 12) return 0;
    return kMonthDays[IsLeapYear(year)][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > MonthDays(year, month))
        return false;
    const int* table = kMonthDays[IsLeapYear(year)];
    int days = day;
    for (int m = 0; m < month - 1; ++m) days += table[m];
    // Days before January 1 of the year come from whole years plus leap days. For year 1, y = 0,
    // so January 1 becomes day 1 - DateDelta, matching stamp day 1 in DecodeStampDate.
    int y = year - 1;
    value = double(y * 365 + y / 4 - y / 100 + y / 400 + days - DateDelta);
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value) {
    if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
        return false;
    // The largest sum is 86399999 milliseconds, which fits 32 bits, so the integer sum cannot
    // overflow before the division.
    value = double(int32_t(hour) * 3600000 + min * 60000 + sec * 1000 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime value;
    if (!TryEncodeDate(year, month, day, value)) throw EConvertError("Invalid argument to date encode");
    return value;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime value;
    if (!TryEncodeTime(hour, min, sec, msec, value)) throw EConvertError("Invalid argument to time encode");
    return value;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    // A negative date stores its fraction as a magnitude, so the time is subtracted to move it
    // further from zero. The sign of the time argument is ignored.
    return date < 0 ? date - std::fabs(time) : date + std::fabs(time);
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    DecodeStampDate(DateTimeToTimeStamp(value).Date, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
    DecodeStampTime(DateTimeToTimeStamp(value).Time, hour, min, sec, msec);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec) {
    TTimeStamp stamp = DateTimeToTimeStamp(value);
    DecodeStampDate(stamp.Date, year, month, day);
    DecodeStampTime(stamp.Time, hour, min, sec, msec);
}

int DayOfWeek(TDateTime value) { return StampDayOfWeek(DateTimeToTimeStamp(value).Date); }

// --- Clock ------------------------------------------------------------------------------

namespace {
// A leap second (second 60) counts as second 59.
TDateTime LocalTimeOfDay(const platform::LocalTime& t) {
    // TryEncodeTime rejects second 60, so without this clamp a leap second would make Time and Now
    // throw.
    return EncodeTime(t.Hour, t.Minute, t.Second > 59 ? 59 : t.Second, t.Millisecond);
}
}  // namespace

TDateTime Date() {
    platform::LocalTime t = platform::GetLocalTime();
    return EncodeDate(t.Year, t.Month, t.Day);
}

TDateTime Time() { return LocalTimeOfDay(platform::GetLocalTime()); }

// The date and the time both come from one clock reading, so a call made at midnight cannot pair
// one day's date with the next day's time.
TDateTime Now() {
    platform::LocalTime t = platform::GetLocalTime();
    return EncodeDate(t.Year, t.Month, t.Day) + LocalTimeOfDay(t);
}

// --- Formatting -------------------------------------------------------------------------

namespace {

// True when `s` has `word` at `pos`, ignoring ASCII case.
bool HasWordAt(const std::string& s, size_t pos, const char* word) {
    // `word` must be given in upper case, because only the text side is upper-cased before the
    // compare.
    for (size_t i = 0; word[i]; ++i)
        if (pos + i >= s.size() || UpperAscii(s[pos + i]) != word[i]) return false;
    return true;
}

// Expands one format (and the formats it names, one level deep) into `Out`.
class TDateTimeFormatter {
public:
    TDateTimeFormatter(TDateTime value, const TFormatSettings& settings, std::string& out)
        : FSettings(settings), FOut(out) {
        TTimeStamp stamp = DateTimeToTimeStamp(value);
        DecodeStampDate(stamp.Date, FYear, FMonth, FDay);
        DecodeStampTime(stamp.Time, FHour, FMin, FSec, FMSec);
        FDayOfWeek = StampDayOfWeek(stamp.Date);
    }

    void Append(const std::string& format) {
        // The top-level call runs at level 1 and a named format inside it runs at level 2. Deeper
        // names, such as a "c" inside ShortDateFormat, expand to nothing, which also stops a
        // format that names itself.
        if (FLevel >= 2) return;
        ++FLevel;
        char lastToken = ' ';
        bool use12HourClock = false;
        size_t i = 0;
        const size_t n = format.size();
        while (i < n) {
            const char starter = format[i++];
            char token = UpperAscii(starter);
            if (token >= 'A' && token <= 'Z') {
                // An M right after an hour letter means minutes. In "hh:mm" the last letter before
                // "mm" is H, while in "dd/mm" it is D, so those stay months.
                if (token == 'M' && lastToken == 'H') token = 'N';
                lastToken = token;
            }
            // Counts the run of the exact starter character, case included, so "Mm" is two runs of
            // one letter each.
            auto count = [&] {
                int c = 1;
                while (i < n && format[i] == starter) {
                    ++i;
                    ++c;
                }
                return c;
            };
            switch (token) {
            case 'Y':
                if (count() <= 2)
                    Number(FYear % 100, 2);
                else
                    Number(FYear, 4);
                break;
            case 'M': {
                int c = count();
                // One or two Ms print the month number padded to that width, three print the short
                // name and four or more print the long name.
                if (c <= 2)
                    Number(FMonth, c);
                else if (FMonth >= 1)
                    FOut += c == 3 ? FSettings.ShortMonthNames[FMonth - 1] : FSettings.LongMonthNames[FMonth - 1];
                break;
            }
            case 'D': {
                int c = count();
                // Five Ds expand ShortDateFormat and six or more expand LongDateFormat. The day
                // names index by day of week, which is always 1..7.
                if (c <= 2)
                    Number(FDay, c);
                else if (c == 3)
                    FOut += FSettings.ShortDayNames[FDayOfWeek - 1];
                else if (c == 4)
                    FOut += FSettings.LongDayNames[FDayOfWeek - 1];
                else if (c == 5)
                    Append(FSettings.ShortDateFormat);
                else
                    Append(FSettings.LongDateFormat);
                break;
            }
            case 'H': {
                int c = count();
                // Only the first hour run in a call looks ahead for a marker; after that the flag
                // stays set. It is also set by any marker met earlier in the same format.
                if (!use12HourClock) use12HourClock = MarkerFollows(format, i);
                int h = FHour;
                // 12-hour example: hour 0 prints as 12 and hour 13 as 1, while 12 stays 12.
                if (use12HourClock) {
                    if (h == 0)
                        h = 12;
                    else if (h > 12)
                        h -= 12;
                }
                Number(h, c > 2 ? 2 : c);
                break;
            }
            case 'N': {
                int c = count();
                Number(FMin, c > 2 ? 2 : c);
                break;
            }
            case 'S': {
                int c = count();
                Number(FSec, c > 2 ? 2 : c);
                break;
            }
            case 'Z': {
                int c = count();
                Number(FMSec, c > 3 ? 3 : c);
                break;
            }
            case 'T':
                Append(count() == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat);
                break;
            case 'A': {
                size_t p = i - 1;
                bool pm = FHour >= 12;
                if (HasWordAt(format, p, "AM/PM")) {
                    // Copies the "AM" or "PM" half of the format text itself, so its case is kept:
                    // "am/pm" in the format gives "pm" in the output.
                    FOut.append(format, pm ? p + 3 : p, 2);
                    i = p + 5;
                    use12HourClock = true;
                } else if (HasWordAt(format, p, "A/P")) {
                    FOut += format[pm ? p + 2 : p];
                    i = p + 3;
                    use12HourClock = true;
                } else if (HasWordAt(format, p, "AMPM")) {
                    FOut += pm ? FSettings.TimePMString : FSettings.TimeAMString;
                    i = p + 4;
                    use12HourClock = true;
                } else {
                    FOut += starter;
                }
                break;
            }
            // With no fixed meaning for the run length, the run is consumed and discarded. The
            // time part is left out when the time is midnight to the second, regardless of
            // milliseconds.
            case 'C':
                count();
                Append(FSettings.ShortDateFormat);
                if (FHour != 0 || FMin != 0 || FSec != 0) {
                    FOut += ' ';
                    Append(FSettings.LongTimeFormat);
                }
                break;
            case '/':
                // A NUL separator in the settings means the separator character prints nothing.
                if (FSettings.DateSeparator != '\0') FOut += FSettings.DateSeparator;
                break;
            case ':':
                if (FSettings.TimeSeparator != '\0') FOut += FSettings.TimeSeparator;
                break;
            case '\'':
            case '"': {
                // Text between matching quotes is copied as is; an unclosed quote copies the rest
                // of the format.
                size_t start = i;
                while (i < n && format[i] != starter) ++i;
                FOut.append(format, start, i - start);
                // Skips the closing quote only if one was found, so an unclosed quote does not
                // step past the end.
                if (i < n) ++i;
                break;
            }
            default:
                FOut += starter;
            }
        }
        --FLevel;
    }

private:
    // Whether an am/pm marker follows `pos` before the next hour letter (outside quotes).
    static bool MarkerFollows(const std::string& format, size_t pos) {
        bool quoted = false;
        for (size_t p = pos; p < format.size(); ++p) {
            char c = format[p];
            if (c == '\'' || c == '"')
                quoted = !quoted;
            else if (!quoted && (c == 'a' || c == 'A'))
                return HasWordAt(format, p, "AM/PM") || HasWordAt(format, p, "A/P") || HasWordAt(format, p, "AMPM");
            else if (!quoted && (c == 'h' || c == 'H'))
                return false;
        }
        return false;
    }

    void Number(int value, int digits) {
        std::string s = std::to_string(value);
        // Pads with zeros up to `digits` but never cuts digits off: year 12345 with width 4 still
        // prints all five.
        if (int(s.size()) < digits) FOut.append(digits - s.size(), '0');
        FOut += s;
    }

    const TFormatSettings& FSettings;
    std::string& FOut;
    int FLevel = 0;
    int FYear, FMonth, FDay, FHour, FMin, FSec, FMSec, FDayOfWeek;
};

}  // namespace

std::string FormatDateTime(const std::string& format, TDateTime value, const TFormatSettings& settings) {
    std::string out;
    // An empty format falls back to "c", the short date plus any non-midnight time.
    TDateTimeFormatter(value, settings, out).Append(format.empty() ? std::string("c") : format);
    return out;
}

std::string FormatDateTime(const std::string& format, TDateTime value) {
    return FormatDateTime(format, value, FormatSettings());
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime(settings.ShortDateFormat, value, settings);
}
std::string DateToStr(TDateTime value) { return DateToStr(value, FormatSettings()); }

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime(settings.LongTimeFormat, value, settings);
}
std::string TimeToStr(TDateTime value) { return TimeToStr(value, FormatSettings()); }

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime("c", value, settings);
}
std::string DateTimeToStr(TDateTime value) { return DateTimeToStr(value, FormatSettings()); }

// --- Parsing ----------------------------------------------------------------------------

namespace {

enum class TDateOrder { MDY, DMY, YMD };

// The order of the first y, m or d in a short date format (month first when none).
TDateOrder GetDateOrder(const std::string& format) {
    // Only the first Y, M or D letter decides the order. "yyyy-mm-dd" gives YMD, while a format
    // with none of them gives MDY.
    for (char c : format) switch (UpperAscii(c)) {
        case 'Y': return TDateOrder::YMD;
        case 'M': return TDateOrder::MDY;
        case 'D': return TDateOrder::DMY;
        default: break;
        }
    return TDateOrder::MDY;
}

// A cursor over date or time text; every scan skips blanks first.
class TDateTimeScanner {
public:
    TDateTimeScanner(const std::string& text, const TFormatSettings& settings) : FText(text), FSettings(settings) {}

    bool AtEnd() const { return FPos >= FText.size(); }
    size_t Pos() const { return FPos; }
    void SetPos(size_t pos) { FPos = pos; }

    void Blanks() {
        while (FPos < FText.size() && FText[FPos] == ' ') ++FPos;
    }

    // A run of decimal digits; `len` is its length. Values beyond 99999 are kept at 99999.
    bool Number(int& value, int& len) {
        Blanks();
        value = 0;
        len = 0;
        while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') {
            // Digits are still consumed after the cap, so "1234567" reads as 99999 with length 7
            // and the cursor moves past all of them.
            if (value < 99999) value = value * 10 + (FText[FPos] - '0');
            if (value > 99999) value = 99999;
            ++FPos;
            ++len;
        }
        return len > 0;
    }

    bool Char(char c) {
        Blanks();
        if (FPos < FText.size() && FText[FPos] == c) {
            ++FPos;
            return true;
        }
        return false;
    }

    // `symbol` at the position, ignoring case; never matches an empty symbol.
    bool Symbol(const std::string& symbol) {
        Blanks();
        // FPos never passes the text size, so the unsigned subtraction cannot wrap.
        if (symbol.empty() || FText.size() - FPos < symbol.size()) return false;
        for (size_t i = 0; i < symbol.size(); ++i)
            if (AnsiUpperChar(FText[FPos + i]) != AnsiUpperChar(symbol[i])) return false;
        FPos += symbol.size();
        return true;
    }

    bool Date(TDateTime& value) {
        TDateOrder order = GetDateOrder(FSettings.ShortDateFormat);
        int n1, n2, n3, l1, l2, l3;
        // A date needs at least two numbers joined by the date separator; a single number fails,
        // which lets TryStrToDateTime fall back to time-only text.
        if (!(Number(n1, l1) && Char(FSettings.DateSeparator) && Number(n2, l2))) return false;
        int y, m, d;
        if (Char(FSettings.DateSeparator)) {
            if (!Number(n3, l3)) return false;
            int yearLen = l3;
            if (order == TDateOrder::MDY) {
                y = n3, m = n1, d = n2;
            } else if (order == TDateOrder::DMY) {
                y = n3, m = n2, d = n1;
            } else {
                y = n1, m = n2, d = n3, yearLen = l1;
            }
            // The window depends on the number of digits typed, not on the value: "0025" stays
            // year 25.
            if (yearLen <= 2) {
                // Example: current year 2030 with window 50 gives a base of 1980. "25" becomes
                // 1925, which is below 1980, so it moves to 2025, while "85" stays 1985. With
                // window 0, the current century is always used.
                int centuryBase = platform::GetLocalTime().Year - FSettings.TwoDigitYearCenturyWindow;
                y += centuryBase / 100 * 100;
                if (FSettings.TwoDigitYearCenturyWindow > 0 && y < centuryBase) y += 100;
            }
            // A trailing date separator is accepted and skipped.
            Char(FSettings.DateSeparator);
        } else {
            // With two numbers the current year is used. YMD order reads these as month then day,
            // like MDY.
            y = platform::GetLocalTime().Year;
            if (order == TDateOrder::DMY)
                d = n1, m = n2;
            else
                m = n1, d = n2;
        }
        // Trailing blanks are consumed so the AtEnd checks of the callers still succeed.
        Blanks();
        return TryEncodeDate(y, m, d, value);
    }

    bool Time(TDateTime& value) {
        int baseHour = -1;
        // An empty TimeAMString or TimePMString never matches, so the literal "AM" and "PM" still
        // apply. The marker may come before or after the digits.
        auto marker = [&] {
            if (Symbol(FSettings.TimeAMString) || Symbol("AM"))
                baseHour = 0;
            else if (Symbol(FSettings.TimePMString) || Symbol("PM"))
                baseHour = 12;
        };
        marker();
        int hour, min = 0, sec = 0, msec = 0, len;
        if (!Number(hour, len)) return false;
        if (Char(FSettings.TimeSeparator)) {
            if (!Number(min, len)) return false;
            if (Char(FSettings.TimeSeparator)) {
                if (!Number(sec, len)) return false;
                if (Char(FSettings.DecimalSeparator) && !Fraction(msec)) return false;
            }
        }
        if (baseHour < 0) marker();
        if (baseHour >= 0) {
            // With a marker, the hour must be 1..12. "12 AM" gives hour 0, "12:30 PM" gives 12 and
            // "1 PM" gives 13.
            if (hour == 0 || hour > 12) return false;
            if (hour == 12) hour = 0;
            hour += baseHour;
        }
        Blanks();
        return TryEncodeTime(hour, min, sec, msec, value);
    }

private:
    // The digits right after a decimal separator as milliseconds (".5" is 500).
    bool Fraction(int& msec) {
        msec = 0;
        int digits = 0;
        // Only three digits are kept, so ".1234" truncates to 123 milliseconds and is not rounded.
        // Padding turns ".5" into 500.
        for (; FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9'; ++FPos, ++digits)
            if (digits < 3) msec = msec * 10 + (FText[FPos] - '0');
        for (int k = digits; k < 3; ++k) msec *= 10;
        return digits > 0;
    }

    const std::string& FText;
    const TFormatSettings& FSettings;
    size_t FPos = 0;
};

[[noreturn]] void ConvertError(const std::string& text, const char* what) {
    throw EConvertError("'" + text + "' is not a valid " + what);
}

}  // namespace

bool TryStrToDate(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
    TDateTimeScanner scanner(text, settings);
    TDateTime d;
    // The whole text must be consumed; on failure `value` is left as it was.
    if (!scanner.Date(d) || !scanner.AtEnd()) return false;
    value = d;
    return true;
}
bool TryStrToDate(const std::string& text, TDateTime& value) { return TryStrToDate(text, value, FormatSettings()); }

TDateTime StrToDate(const std::string& text, const TFormatSettings& settings) {
    TDateTime value;
    if (!TryStrToDate(text, value, settings)) ConvertError(text, "date");
    return value;
}
TDateTime StrToDate(const std::string& text) { return StrToDate(text, FormatSettings()); }

bool TryStrToTime(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
    TDateTimeScanner scanner(text, settings);
    TDateTime t;
    if (!scanner.Time(t) || !scanner.AtEnd()) return false;
    value = t;
    return true;
}
bool TryStrToTime(const std::string& text, TDateTime& value) { return TryStrToTime(text, value, FormatSettings()); }

TDateTime StrToTime(const std::string& text, const TFormatSettings& settings) {
    TDateTime value;
    if (!TryStrToTime(text, value, settings)) ConvertError(text, "time");
    return value;
}
TDateTime StrToTime(const std::string& text) { return StrToTime(text, FormatSettings()); }

bool TryStrToDateTime(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
    TDateTimeScanner scanner(text, settings);
    TDateTime d, t = 0;
    // The time scan continues where the date ended. A missing time leaves t = 0, so only the date
    // is used.
    if (scanner.Date(d) && (scanner.AtEnd() || (scanner.Time(t) && scanner.AtEnd()))) {
        value = ComposeDateTime(d, t);
        return true;
    }
    // Whenever the date scan or the following time scan fails, the whole text is parsed again from
    // the start as time only. This is how text such as "10:30" is accepted.
    return TryStrToTime(text, value, settings);
}
bool TryStrToDateTime(const std::string& text, TDateTime& value) {
    return TryStrToDateTime(text, value, FormatSettings());
}

TDateTime StrToDateTime(const std::string& text, const TFormatSettings& settings) {
    TDateTime value;
    if (!TryStrToDateTime(text, value, settings)) ConvertError(text, "date and time");
    return value;
}
TDateTime StrToDateTime(const std::string& text) { return StrToDateTime(text, FormatSettings()); }

}  // namespace ostra
