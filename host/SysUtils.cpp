// The host runtime's plain routines: Format, float and integer text conversion, string helpers.
#include "host/SysUtils.h"
#include "host/CharClass.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace ostra {
namespace {

// Every malformed specifier and every argument of the wrong kind ends here, so Format either
// returns the whole text or throws; it never returns a partial result.
[[noreturn]] void FormatError(const std::string& fmt) {
    throw EConvertError("Format '" + fmt + "' invalid or incompatible with argument");
}

// The significant digits of |v| rounded to `precision` digits, and the decimal exponent e such
// that |v| = 0.d1d2d3... * 10^e. Zero gives digits "0" and exponent 0.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

Decimal Decompose(double v, int precision) {
    Decimal d;
    // Negative zero has its sign bit set but compares equal to 0, so it is reported as not
    // negative and never prints "-0".
    d.negative = std::signbit(v) && v != 0;
    if (v == 0) {
        d.digits = "0";
        return d;
    }
    char buf[64];
    // Rounding is left to snprintf: with precision 4, 123.456 prints as "1.235e+02".
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, std::fabs(v));
    // buf: d.ddddde[+-]xx
    const char* e = std::strchr(buf, 'e');
    // Copies every character before the 'e' except the point, so "1.235e+02" gives the digits
    // "1235".
    for (const char* p = buf; p < e; ++p)
        if (*p != '.') d.digits.push_back(*p);
    // snprintf's exponent is for the d.ddd form; adding one moves it to the 0.ddd form, so 123.456
    // gets exponent 3.
    d.exponent = std::atoi(e + 1) + 1;
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    // After trimming, 0.5 at precision 15 leaves just "5" with exponent 0.
    return d;
}

// Only called for non-finite values, so anything that is not NaN is an infinity and its sign picks
// the text.
std::string SpecialText(double v) {
    if (std::isnan(v)) return "NAN";
    return v < 0 ? "-INF" : "INF";
}

// minDigits only pads and never truncates: (5, 3, true) gives "+005" and (15, 0, false) gives
// "15".
std::string ExponentText(int exp, int minDigits, bool plusSign) {
    std::string s = std::to_string(std::abs(exp));
    while (int(s.size()) < minDigits) s.insert(s.begin(), '0');
    if (exp < 0) return "-" + s;
    return plusSign ? "+" + s : s;
}

// "-d.dddE+xxx" with exactly `precision` digits in the mantissa.
std::string ScientificText(double v, int precision, int expDigits, bool trimZeros, bool plusSign) {
    // Decompose trims trailing zeros, so they are padded back below unless trimZeros is set.
    Decimal d = Decompose(v, precision);
    // With precision 4 and no trimming, 1500 has the digits "15", padded to "1500", giving
    // "1.500E+003" with three exponent digits and a plus sign.
    std::string digits = d.digits;
    if (!trimZeros)
        while (int(digits.size()) < precision) digits.push_back('0');
    std::string r = d.negative ? "-" : "";
    r += digits[0];
    if (digits.size() > 1) {
        r += FormatSettings().DecimalSeparator;
        r += digits.substr(1);
    }
    // Decompose's exponent is one higher than the exponent of the d.ddd form printed here; zero is
    // forced to E0.
    int exp = (v == 0) ? 0 : d.exponent - 1;
    r += 'E';
    r += ExponentText(exp, expDigits, plusSign);
    return r;
}

// Fixed notation with `decimals` digits after the separator, rounded to at most `precision`
// significant digits first; thousands separators when `thousands`.
std::string FixedText(double v, int precision, int decimals, bool thousands) {
    // Only Decompose's exponent is used here, which is the count of digits before the point when
    // it is positive.
    Decimal d = Decompose(v, precision);
    int intDigits = std::max(d.exponent, 1);
    // The decimals shown are capped so that the total does not pass `precision` significant
    // digits: 1234.5 at precision 5 shows at most one decimal.
    int shown = std::max(0, std::min(decimals, precision - d.exponent));
    char buf[512];
    // The text is printed from the absolute value; the sign is added at the end so that it can be
    // dropped for a result that rounds to zero.
    std::snprintf(buf, sizeof buf, "%.*f", shown, std::fabs(v));
    std::string body = buf;
    std::string intPart = body.substr(0, body.find('.'));
    std::string frac = body.find('.') == std::string::npos ? "" : body.substr(body.find('.') + 1);
    // Digits beyond the precision were rounded away: show them as zeros.
    if (int(intPart.size()) > precision && intDigits > precision) {
        for (size_t i = size_t(precision); i < intPart.size(); ++i) intPart[i] = '0';
    }
    while (int(frac.size()) < decimals) frac.push_back('0');
    if (thousands && FormatSettings().ThousandSeparator != 0) {
        std::string grouped;
        // A separator goes before each group of three digits counted from the right: with a comma
        // separator, "1234567" becomes "1,234,567".
        int n = int(intPart.size());
        for (int i = 0; i < n; ++i) {
            grouped.push_back(intPart[i]);
            int left = n - i - 1;
            if (left > 0 && left % 3 == 0) grouped.push_back(FormatSettings().ThousandSeparator);
        }
        intPart = grouped;
    }
    std::string r;
    // A negative value whose shown digits are all zero, such as -0.001 with two decimals, prints
    // with no minus sign.
    bool isZero = intPart.find_first_not_of("0,.") == std::string::npos &&
                  frac.find_first_not_of('0') == std::string::npos;
    if (d.negative && !isZero) r = "-";
    r += intPart;
    if (decimals > 0) {
        r += FormatSettings().DecimalSeparator;
        r += frac;
    }
    return r;
}

std::string GeneralText(double v, int precision, int expDigits) {
    Decimal d = Decompose(v, precision);
    if (v == 0) return "0";
    // Switches to scientific when the integer part has more digits than the precision (1E15 at
    // precision 15 has exponent 16) or when the value is below 1E-5 (1.2E-6 has exponent -5).
    if (d.exponent > precision || d.exponent < -4) return ScientificText(v, precision, expDigits, true, false);
    std::string r = d.negative ? "-" : "";
    // Values below 1 get zeros after the point: 0.00012 has exponent -3, giving "0." + "000" +
    // "12".
    if (d.exponent <= 0) {
        r += "0";
        r += FormatSettings().DecimalSeparator;
        r += std::string(size_t(-d.exponent), '0');
        r += d.digits;
        return r;
    }
    std::string digits = d.digits;
    while (int(digits.size()) < d.exponent) digits.push_back('0');
    r += digits.substr(0, size_t(d.exponent));
    if (int(digits.size()) > d.exponent) {
        r += FormatSettings().DecimalSeparator;
        r += digits.substr(size_t(d.exponent));
    }
    return r;
}

std::string CurrencyText(double v, int decimals) {
    const TFormatSettings& fs = FormatSettings();
    // The amount is always formatted from the magnitude with thousands separators; the sign and
    // the currency string are placed by the switches below.
    std::string amount = FixedText(std::fabs(v), 18, decimals, true);
    const std::string& c = fs.CurrencyString;
    // Negative zero is not below zero, so it takes the positive layout.
    if (!(v < 0)) {
        // CurrencyFormat 0 and any value outside 1..3 put the currency string first with no space.
        switch (fs.CurrencyFormat) {
            case 1: return amount + c;
            case 2: return c + " " + amount;
            case 3: return amount + " " + c;
            default: return c + amount;
        }
    }
    // NegCurrFormat picks one of sixteen layouts; 0 and any value outside 1..15 give the
    // parenthesized form with no space.
    switch (fs.NegCurrFormat) {
        case 1: return "-" + c + amount;
        case 2: return c + "-" + amount;
        case 3: return c + amount + "-";
        case 4: return "(" + amount + c + ")";
        case 5: return "-" + amount + c;
        case 6: return amount + "-" + c;
        case 7: return amount + c + "-";
        case 8: return "-" + amount + " " + c;
        case 9: return "-" + c + " " + amount;
        case 10: return amount + " " + c + "-";
        case 11: return c + " " + amount + "-";
        case 12: return c + " -" + amount;
        case 13: return amount + "- " + c;
        case 14: return "(" + c + " " + amount + ")";
        case 15: return "(" + amount + " " + c + ")";
        default: return "(" + c + amount + ")";
    }
}

// Whether a number text (as strtod takes it) that overflows a double is the largest double
// written with as many significant digits as the text has: FloatToStr writes DBL_MAX as
// "1.79769313486232E308", which lies above DBL_MAX, and what the host writes must read back.
bool RoundsToLargestDouble(const std::string& c) {
    static_assert(std::numeric_limits<long double>::max_exponent > std::numeric_limits<double>::max_exponent,
                  "long double must hold numbers just above the largest double");
    // Only the mantissa's digits are kept (sign and point are removed), so the digits can be
    // counted.
    std::string mantissa = c.substr(0, c.find('e'));
    mantissa.erase(std::remove_if(mantissa.begin(), mantissa.end(),
                                  [](char ch) { return !std::isdigit(static_cast<unsigned char>(ch)); }),
                   mantissa.end());
    // Leading zeros are not significant; a mantissa of only zeros cannot overflow, so it gives
    // false.
    size_t first = mantissa.find_first_not_of('0');
    if (first == std::string::npos) return false;
    // Trailing zeros are not counted either: "1.7976931348623200e308" counts 14 significant
    // digits.
    size_t significant = mantissa.find_last_not_of('0') + 1 - first;
    char largest[128];
    // Writes the largest double rounded to that many significant digits; the cap of 60 keeps the
    // text within the buffer.
    std::snprintf(largest, sizeof largest, "%.*e", int(std::min<size_t>(significant, 60)) - 1,
                  std::numeric_limits<double>::max());
    // Both values are read as long double, which (as the assertion checks) can hold values just
    // above the largest double, so the comparison does not overflow.
    return std::fabs(std::strtold(c.c_str(), nullptr)) <= std::strtold(largest, nullptr);
}

bool AsFloat(const FormatArg& a, double& out) {
    // Only an argument holding a double counts; an integer argument given to a float specifier is
    // reported by the caller as a format error.
    if (auto p = std::get_if<double>(&a.Value())) {
        out = *p;
        return true;
    }
    return false;
}

}  // namespace

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
    // NaN and both infinities skip precision and format entirely and give "NAN", "INF" or "-INF".
    if (!std::isfinite(value)) return SpecialText(value);
    precision = std::clamp(precision, 1, 18);
    switch (format) {
        case ffGeneral: return GeneralText(value, precision, std::clamp(digits, 0, 4));
        case ffExponent: return ScientificText(value, precision, std::clamp(digits, 0, 4), false, true);
        case ffFixed:
        case ffNumber: {
            Decimal d = Decompose(value, precision);
            // Fixed and number formats fall back to scientific when the integer part has more
            // digits than the precision: 1e20 at precision 15 gives "1E+20".
            if (d.exponent > precision) return ScientificText(value, precision, 0, true, true);
            return FixedText(value, precision, std::clamp(digits, 0, 18), format == ffNumber);
        }
        case ffCurrency: return CurrencyText(value, std::clamp(digits, 0, 18));
    }
    return "";
}

// Fifteen significant digits: 0.1 gives "0.1" and 1/3 gives "0.333333333333333".
std::string FloatToStr(double value) { return FloatToStrF(value, ffGeneral, 15, 0); }

bool TryStrToFloat(const std::string& text, double& value) {
    // Whitespace (any byte up to a space) around the number is ignored; any other extra character
    // rejects the text.
    std::string s = Trim(text);
    if (s.empty()) return false;
    // Accept exactly: [sign] digits [sep digits] [(e|E) [sign] digits], with the settings' separator.
    std::string c;
    size_t i = 0;
    if (s[i] == '+' || s[i] == '-') c.push_back(s[i++]);
    size_t mantissaDigits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) c.push_back(s[i++]), ++mantissaDigits;
    if (i < s.size() && s[i] == FormatSettings().DecimalSeparator) {
        c.push_back('.');
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) c.push_back(s[i++]), ++mantissaDigits;
    }
    // Digits on either side of the separator count, so ".5" and "5." are accepted, but a bare sign
    // or separator is not.
    if (mantissaDigits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        c.push_back('e');
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) c.push_back(s[i++]);
        size_t expDigits = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) c.push_back(s[i++]), ++expDigits;
        if (expDigits == 0) return false;
    }
    if (i != s.size()) return false;
    errno = 0;
    double v = std::strtod(c.c_str(), nullptr);
    // Only overflow is rejected here; an underflow that also sets ERANGE keeps strtod's small or
    // zero result.
    if (errno == ERANGE && std::isinf(v)) {
        // An overflowing text is accepted only when it is the largest double as FloatToStr writes
        // it; the result is clamped to that double with the text's sign.
        if (!RoundsToLargestDouble(c)) return false;
        v = std::copysign(std::numeric_limits<double>::max(), v);
    }
    value = v;
    return true;
}

double StrToFloat(const std::string& text) {
    double v;
    if (!TryStrToFloat(text, v)) throw EConvertError("'" + text + "' is not a valid floating point value");
    return v;
}

double StrToFloatDef(const std::string& text, double defaultValue) {
    double v;
    return TryStrToFloat(text, v) ? v : defaultValue;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string IntToHex(int64_t value, int digits) {
    char buf[32];
    // A negative value prints as its 64-bit two's complement, so -1 gives sixteen F digits;
    // `digits` only pads and never truncates.
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(value));
    std::string s = buf;
    while (int(s.size()) < digits) s.insert(s.begin(), '0');
    return s;
}

bool TryStrToInt64(const std::string& text, int64_t& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    // "$" and "0x"/"0X" both select hexadecimal; they are only recognized after the sign.
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it fails.
    if (i >= text.size()) return false;
    unsigned long long acc = 0;
    // The limit for negative text is one larger, so "-9223372036854775808" is accepted.
    const unsigned long long limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    for (; i < text.size(); ++i) {
        int d;
        char ch = text[i];
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (base == 16 && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else if (base == 16 && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        else return false;
        // Checks before multiplying that acc * base + d stays within the limit, so acc never wraps
        // in decimal.
        if (acc > (limit - unsigned(d)) / unsigned(base)) {
            // Hexadecimal text may fill all 64 bits, as the framework allows.
            if (base != 16 || acc > (~0ull - unsigned(d)) / 16u) return false;
        }
        acc = acc * unsigned(base) + unsigned(d);
    }
    // The negation is done in unsigned arithmetic, which avoids overflowing int64 at the minimum;
    // hexadecimal values above the signed range come out negative, so "$FFFFFFFFFFFFFFFF" gives
    // -1.
    value = negative ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
    return true;
}

bool TryStrToInt(const std::string& text, int32_t& value) {
    int64_t v;
    if (!TryStrToInt64(text, v)) return false;
    bool hex = text.find('$') != std::string::npos || text.find("0x") != std::string::npos ||
               text.find("0X") != std::string::npos;
    // Hexadecimal text may fill all 32 bits: "$FFFFFFFF" parses as 4294967295 and is reinterpreted
    // as -1 before the range check.
    if (hex && v >= 0 && v <= 0xFFFFFFFFll) v = static_cast<int32_t>(static_cast<uint32_t>(v));
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
    value = static_cast<int32_t>(v);
    return true;
}

int32_t StrToInt(const std::string& text) {
    int32_t v;
    if (!TryStrToInt(text, v)) throw EConvertError("'" + text + "' is not a valid integer value");
    return v;
}

int64_t StrToInt64(const std::string& text) {
    int64_t v;
    if (!TryStrToInt64(text, v)) throw EConvertError("'" + text + "' is not a valid integer value");
    return v;
}

int32_t StrToIntDef(const std::string& text, int32_t defaultValue) {
    int32_t v;
    return TryStrToInt(text, v) ? v : defaultValue;
}

std::string Format(const std::string& fmt, std::initializer_list<FormatArg> args) {
    std::string out;
    const FormatArg* argv = args.begin();
    const int argc = int(args.size());
    int next = 0;
    size_t i = 0;
    // Reads a width, precision or index: "*" takes the next argument, which must be an integer; a
    // digit run over 100000 is a format error; returns false when nothing was read.
    auto readNumber = [&](int& value) -> bool {
        if (i < fmt.size() && fmt[i] == '*') {
            ++i;
            if (next >= argc) FormatError(fmt);
            auto p = std::get_if<int64_t>(&argv[next++].Value());
            if (!p) FormatError(fmt);
            value = int(*p);
            return true;
        }
        bool any = false;
        value = 0;
        while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i]))) {
            value = value * 10 + (fmt[i++] - '0');
            if (value > 100000) FormatError(fmt);
            any = true;
        }
        return any;
    };
    while (i < fmt.size()) {
        char ch = fmt[i++];
        if (ch != '%') {
            out.push_back(ch);
            continue;
        }
        if (i >= fmt.size()) FormatError(fmt);
        if (fmt[i] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        // [index ":"]
        int number = 0;
        bool leftAlign = false;
        int width = -1, precision = -1;
        size_t save = i;
        // "%1:s" sets the argument index; without the colon the digits are read again below as the
        // width. A set index also moves where the next unindexed specifiers take their arguments.
        if (i < fmt.size() && fmt[i] != '*' && readNumber(number) && i < fmt.size() && fmt[i] == ':') {
            next = number;
            ++i;
        } else {
            i = save;
        }
        if (i < fmt.size() && fmt[i] == '-') {
            leftAlign = true;
            ++i;
        }
        if (readNumber(number)) width = number;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            // A point with no number after it means precision 0, so "%.s" prints an empty string.
            if (!readNumber(number)) number = 0;
            precision = number;
        }
        // Running out of arguments is an error, but unused arguments are ignored.
        if (i >= fmt.size() || next >= argc) FormatError(fmt);
        // Specifier letters are case-insensitive: "%D" works like "%d".
        char type = static_cast<char>(std::tolower(static_cast<unsigned char>(fmt[i++])));
        const FormatArg& arg = argv[next++];
        std::string piece;
        double f;
        switch (type) {
            case 'd':
            case 'u':
            case 'x': {
                auto p = std::get_if<int64_t>(&arg.Value());
                if (!p) FormatError(fmt);
                int64_t v = *p;
                std::string digits;
                bool negative = false;
                if (type == 'x') {
                    digits = IntToHex(v, 0);
                } else if (type == 'u') {
                    // A negative value under %u is printed as its low 32 bits, so -1 gives
                    // 4294967295; %x prints all 64 bits.
                    digits = std::to_string(static_cast<uint64_t>(v < 0 ? static_cast<uint32_t>(v) : v));
                } else {
                    negative = v < 0;
                    digits = negative ? std::to_string(v).substr(1) : std::to_string(v);
                }
                while (precision >= 0 && int(digits.size()) < precision) digits.insert(digits.begin(), '0');
                piece = negative ? "-" + digits : digits;
                break;
            }
            case 'e':
                if (!AsFloat(arg, f)) FormatError(fmt);
                // Defaults to 15 digits and always uses at least three exponent digits: 1500 gives
                // "1.500000000000000E+003" when precision is 16.
                piece = std::isfinite(f) ? ScientificText(f, precision < 0 ? 15 : std::clamp(precision, 1, 18), 3,
                                                          false, true)
                                         : SpecialText(f);
                break;
            case 'f':
            case 'n':
                if (!AsFloat(arg, f)) FormatError(fmt);
                // Precision here is the number of decimals (default 2); significance is capped at
                // 18 digits.
                piece = FloatToStrF(f, type == 'f' ? ffFixed : ffNumber, 18, precision < 0 ? 2 : precision);
                break;
            case 'g':
                if (!AsFloat(arg, f)) FormatError(fmt);
                // For %g the precision is the number of significant digits (default 15), with at
                // least three exponent digits in scientific form.
                piece = FloatToStrF(f, ffGeneral, precision < 0 ? 15 : precision, 3);
                break;
            case 'm':
                if (!AsFloat(arg, f)) FormatError(fmt);
                piece = FloatToStrF(f, ffCurrency, 18, precision < 0 ? FormatSettings().CurrencyDecimals : precision);
                break;
            case 'p': {
                auto p = std::get_if<const void*>(&arg.Value());
                if (!p) FormatError(fmt);
                // A pointer prints as uppercase hex padded to two digits per byte of a pointer.
                piece = IntToHex(static_cast<int64_t>(reinterpret_cast<uintptr_t>(*p)), int(sizeof(void*) * 2));
                break;
            }
            case 's': {
                auto p = std::get_if<std::string>(&arg.Value());
                if (!p) FormatError(fmt);
                // For %s the precision truncates the string to that many characters.
                piece = (precision >= 0 && size_t(precision) < p->size()) ? p->substr(0, size_t(precision)) : *p;
                break;
            }
            default: FormatError(fmt);
        }
        // The width pads with spaces on the left, or on the right after "-", but never truncates.
        if (width > int(piece.size())) {
            std::string pad(size_t(width) - piece.size(), ' ');
            piece = leftAlign ? piece + pad : pad + piece;
        }
        out += piece;
    }
    return out;
}

void DatabaseErrorFmt(const std::string& fmt, std::initializer_list<FormatArg> args) {
    DatabaseError(Format(fmt, args));
}

std::string Trim(const std::string& s) { return TrimLeft(TrimRight(s)); }

std::string TrimLeft(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
    return s.substr(i);
}

std::string TrimRight(const std::string& s) {
    size_t n = s.size();
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
    return s.substr(0, n);
}

std::string UpperCase(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = UpperAscii(c);
    return r;
}

std::string LowerCase(const std::string& s) {
    std::string r = s;
    // Only ASCII letters are changed; other bytes pass through unchanged.
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return r;
}

int CompareStr(const std::string& a, const std::string& b) {
    // The result of compare is collapsed to -1, 0 or 1.
    int c = a.compare(b);  // byte order: std::string compares as unsigned char
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace {
unsigned char UpperByte(char c) { return static_cast<unsigned char>(UpperAscii(c)); }
}  // namespace

// Byte by byte on the upper-cased bytes, without building the upper-cased copies: names are
// compared this way at every property and field lookup.
int CompareText(const std::string& a, const std::string& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const unsigned char x = UpperByte(a[i]), y = UpperByte(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // When one string is a prefix of the other, the shorter sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Comparing sizes first skips the byte loop when the lengths differ.
bool SameText(const std::string& a, const std::string& b) { return a.size() == b.size() && CompareText(a, b) == 0; }

std::string QuotedStr(const std::string& s, char quote) {
    std::string r(1, quote);
    for (char c : s) {
        r.push_back(c);
        // Each quote inside is doubled: "it's" quoted with a single quote gives 'it''s'.
        if (c == quote) r.push_back(c);
    }
    r.push_back(quote);
    return r;
}

std::string StringReplace(const std::string& s, const std::string& from, const std::string& to, bool all,
                          bool ignoreCase) {
    // An empty search string would match everywhere, so the text is returned unchanged.
    if (from.empty()) return s;
    // Upper-casing goes byte by byte and keeps the length, so a position found in hay is the same
    // position in s, and the copy is taken from the original s.
    const std::string hay = ignoreCase ? UpperCase(s) : s;
    const std::string needle = ignoreCase ? UpperCase(from) : from;
    std::string r;
    size_t pos = 0;
    while (true) {
        size_t hit = hay.find(needle, pos);
        if (hit == std::string::npos) break;
        r.append(s, pos, hit - pos);
        r += to;
        // The search resumes after the match, so matches never overlap: replacing "aa" in "aaa"
        // replaces only once.
        pos = hit + from.size();
        if (!all) break;
    }
    r.append(s, pos, std::string::npos);
    return r;
}

}  // namespace ostra
