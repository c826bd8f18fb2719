// Component text: the formatter (token stream to text) and the parser (text to token stream),
// and the entry points that join them to TWriter and TReader. The form is described in
// ComponentText.h.
#include "host/ComponentText.h"
#include "host/CharClass.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "host/Exceptions.h"
#include "host/SysUtils.h"

namespace ostra {

namespace {

// The formatter ends each line with CR LF; the parser takes CR, LF or CR LF as one line end, so
// text using either convention reads back.
constexpr const char* kLineEnd = "\r\n";
// Bytes of a string per text line (the framework's line length for long strings).
constexpr size_t kStringPieceLength = 64;

// Accepts both letter cases, matching DigitValue below.
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
unsigned DigitValue(char c) {
    if (IsDigit(c)) return static_cast<unsigned>(c - '0');
    // Meant only for characters that IsHexDigit accepted: OR-ing 0x20 lowers an upper-case letter,
    // so 'F' gives 'f' - 'a' + 10 = 15 and 'c' gives 12.
    return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// The shortest text that reads back to exactly `value`, with a "." or an exponent.
std::string FloatText(double value) {
    // NAN, INF and -INF are written as identifiers; the parser reads INF and NAN as identifier
    // values and "-INF" through Number.
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    char buffer[64];
    // std::to_chars without a format gives the shortest text that reads back to the same double,
    // e.g. "0.1" rather than a 17-digit expansion.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    size_t e = text.find('e');
    if (e == std::string::npos) {
        // An integral value such as 5.0 comes out of to_chars as "5", which the parser would read
        // as an integer; the added ".0" keeps it a float.
        if (text.find('.') == std::string::npos) text += ".0";
        return text;
    }
    // "1e+300" -> "1E300", "1e-05" -> "1E-5".
    std::string exponent = text.substr(e + 1);
    bool negative = exponent[0] == '-';
    // Skips the exponent's sign and leading zeros; when only zeros remain, "0" is written.
    size_t digits = exponent.find_first_not_of("+-0");
    return text.substr(0, e) + (negative ? "E-" : "E") +
           (digits == std::string::npos ? "0" : exponent.substr(digits));
}

// Walks the tokens in the order TWriter and the Parser produce them: a header, the object's
// properties, a vaNull end, its child objects and another vaNull end. Each property is a name
// token followed by its value tokens, and lists and collections close with a vaNull end of their
// own.
class Formatter {
public:
    explicit Formatter(const TTokenStream& tokens) : FTokens(tokens) {}

    std::string Run() {
        Object(0);
        // Tokens left over after the root object's end make the stream invalid.
        if (FPos != FTokens.size()) Invalid();
        return std::move(FOut);
    }

private:
    [[noreturn]] static void Invalid() { throw EReadError("Invalid stream format"); }
    // Running past the last token raises EReadError, so a stream cut short is refused instead of
    // read out of bounds.
    const TStreamToken& Next() {
        if (FPos >= FTokens.size()) Invalid();
        return FTokens[FPos++];
    }
    // A vaNull value closes the current property run, child run, list or collection. AtEnd also
    // raises when the tokens run out, so each loop waiting for an end stops on a truncated stream.
    bool AtEnd() const {
        if (FPos >= FTokens.size()) Invalid();
        const TStreamToken& t = FTokens[FPos];
        return t.Kind == TStreamToken::tkValue && t.Type == vaNull;
    }
    void Indent(int level) { FOut.append(static_cast<size_t>(level) * 2, ' '); }
    void NewLine(int level) {
        FOut += kLineEnd;
        Indent(level);
    }

    void Object(int level) {
        const TStreamToken& header = Next();
        if (header.Kind != TStreamToken::tkHeader) Invalid();
        Indent(level);
        FOut += "object ";
        // With an object name this writes "object Name: Class", without one "object Class".
        if (!header.ObjectName.empty()) FOut += header.ObjectName + ": ";
        FOut += header.Text;
        FOut += kLineEnd;
        while (!AtEnd()) {
            Indent(level + 1);
            Property(level + 1);
            FOut += kLineEnd;
        }
        // Consumes the end of the properties; the loop below writes the children one level deeper,
        // and the following Next consumes the object's own end.
        Next();
        while (!AtEnd()) Object(level + 1);
        Next();
        Indent(level);
        FOut += "end";
        FOut += kLineEnd;
    }

    // "Name =" and the value; the line is indented already.
    void Property(int level) {
        const TStreamToken& name = Next();
        if (name.Kind != TStreamToken::tkPropertyName) Invalid();
        FOut += name.Text;
        FOut += " =";
        Value(level, false);
    }

    // A value for a property at `level` (after " =") or, with `atLineStart`, a list element
    // standing on its own line at `level`.
    void Value(int level, bool atLineStart) {
        const TStreamToken& t = Next();
        if (t.Kind != TStreamToken::tkValue) Invalid();
        // A string places its own leading blank or line break, since a long one starts on the next
        // line.
        if (t.Type == vaString) return String(t.Text, level, atLineStart);
        if (!atLineStart) FOut += ' ';
        switch (t.Type) {
            case vaInteger:
                FOut += std::to_string(t.Integer);
                break;
            case vaExtended:
                FOut += FloatText(t.Float);
                break;
            case vaIdent:
                FOut += t.Text;
                break;
            case vaFalse:
                FOut += "False";
                break;
            case vaTrue:
                FOut += "True";
                break;
            case vaNil:
                FOut += "nil";
                break;
            case vaSet:
                FOut += '[';
                // Names A and B give "[A, B]", and an empty set gives "[]".
                for (size_t i = 0; i < t.SetNames.size(); ++i) FOut += (i ? ", " : "") + t.SetNames[i];
                FOut += ']';
                break;
            case vaList:
                FOut += '(';
                // Each element goes on its own line one level deeper; the ")" follows the last
                // element on its line, and an empty list gives "()".
                while (!AtEnd()) {
                    NewLine(level + 1);
                    Value(level + 1, true);
                }
                Next();
                FOut += ')';
                break;
            case vaCollection:
                FOut += '<';
                while (!AtEnd()) {
                    const TStreamToken& item = Next();
                    // Each collection item must open with a vaList token; its properties follow,
                    // one per line at level + 2, up to its vaNull end.
                    if (item.Kind != TStreamToken::tkValue || item.Type != vaList) Invalid();
                    NewLine(level + 1);
                    FOut += "item";
                    while (!AtEnd()) {
                        NewLine(level + 2);
                        Property(level + 2);
                    }
                    Next();
                    NewLine(level + 1);
                    FOut += "end";
                }
                Next();
                FOut += '>';
                break;
            default:
                Invalid();
        }
    }

    // A string: quoted runs of bytes 32..126 ('' for an apostrophe) and #nnn for the others, cut
    // into pieces of kStringPieceLength bytes joined by " +" line ends.
    void String(const std::string& s, int level, bool atLineStart) {
        // Pieces after the first, and the first piece of a long string, go on lines one level
        // deeper than the property.
        int continuation = level + 1;
        if (!atLineStart) {
            // Only a string longer than 64 bytes moves to the next line after " ="; a shorter one
            // stays on the property's line.
            if (s.size() > kStringPieceLength)
                NewLine(continuation);
            else
                FOut += ' ';
        }
        if (s.empty()) {
            FOut += "''";
            return;
        }
        // For example, 130 bytes make pieces 0..63, 64..127 and 128..129 on three lines, each but
        // the last ending in " +".
        for (size_t start = 0; start < s.size(); start += kStringPieceLength) {
            if (start > 0) {
                FOut += " +";
                NewLine(continuation);
            }
            size_t end = std::min(s.size(), start + kStringPieceLength);
            bool quoted = false;
            for (size_t i = start; i < end; ++i) {
                auto c = static_cast<unsigned char>(s[i]);
                // A quoted run is closed before each #nnn and reopened after it: "a", a tab and
                // "b" give 'a'#9'b'.
                if (c >= 32 && c <= 126) {
                    if (!quoted) FOut += '\'';
                    quoted = true;
                    FOut += c == '\'' ? "''" : std::string(1, static_cast<char>(c));
                } else {
                    if (quoted) FOut += '\'';
                    quoted = false;
                    // Bytes are written in decimal, e.g. #13 for CR; each byte of a multibyte
                    // character gets its own #nnn, so splitting pieces by bytes loses nothing.
                    FOut += '#' + std::to_string(c);
                }
            }
            if (quoted) FOut += '\'';
        }
    }

    const TTokenStream& FTokens;
    size_t FPos = 0;
    std::string FOut;
};

// Reads the text by recursive descent, keeping a position P into it and the current line for
// messages and token lines, and appends tokens to FOut in the layout the formatter walks. The
// reference a Push returns may be invalidated by the next Push, so each token's fields are filled
// before another token is made.
class Parser {
public:
    // Room for a token for every 8 bytes of text (a table's definition has one for every 12 or
    // so), so that the tokens are not moved as they come: the room never filled is never
    // touched either, where a move touches the old room and twice as much new room.
    explicit Parser(const std::string& text) : S(text) { FOut.reserve(std::min<size_t>(text.size() / 8, 1 << 16) + 8); }

    TTokenStream Run() {
        SkipBlanks();
        Object();
        SkipBlanks();
        // Only blanks may follow the root object's end.
        if (P < S.size()) Error("End of text expected");
        return std::move(FOut);
    }

private:
    [[noreturn]] void Error(const std::string& what) const {
        throw EParserError(what + " on line " + std::to_string(FLine));
    }

    // CR, LF and CR LF each count as one line; every other byte up to 32, such as a tab, is
    // skipped as a blank, and bytes above 127 are not blanks.
    void SkipBlanks() {
        while (P < S.size()) {
            char c = S[P];
            if (c == '\n') {
                ++FLine;
                ++P;
            } else if (c == '\r') {
                ++FLine;
                ++P;
                if (P < S.size() && S[P] == '\n') ++P;
            } else if (static_cast<unsigned char>(c) <= ' ') {
                ++P;
            } else {
                return;
            }
        }
    }

    bool AtIdent() const { return P < S.size() && IsIdentStart(S[P]); }
    // From a place within the text; the text's terminating NUL ends every identifier.
    size_t IdentLength(size_t from) const {
        const char* text = S.c_str();
        size_t q = from;
        while (IsIdentChar(text[q])) ++q;
        return q - from;
    }
    bool AtKeyword(const char* keyword) const {
        if (!AtIdent()) return false;
        const size_t length = IdentLength(P);
        // The whole identifier must match, so "objects" or "endx" is not taken for a keyword.
        if (length != std::strlen(keyword)) return false;
        for (size_t i = 0; i < length; ++i)
            if ((S[P + i] | 0x20) != (keyword[i] | 0x20)) return false;  // letters of both
        return true;
    }
    bool TakeKeyword(const char* keyword) {
        if (!AtKeyword(keyword)) return false;
        P += std::strlen(keyword);
        return true;
    }
    // An identifier; with `dotted`, also "A.B.C". The view is of the text.
    std::string_view IdentView(bool dotted) {
        if (!AtIdent()) Error("Identifier expected");
        size_t start = P;
        P += IdentLength(P);
        // A dot continues a name only when an identifier start follows it: "Font.Name" is one
        // name, while "A." stops before the dot.
        while (dotted && P + 1 < S.size() && S[P] == '.' && IsIdentStart(S[P + 1]))
            P += 1 + IdentLength(P + 1);
        // The view points into the text, which the parser holds by reference; callers copy it into
        // a token's Text.
        return std::string_view(S).substr(start, P - start);
    }
    std::string Ident(bool dotted) { return std::string(IdentView(dotted)); }
    // Whether an identifier is `word` in letters of either case.
    static bool SameLetters(std::string_view ident, std::string_view word) {
        if (ident.size() != word.size()) return false;
        for (size_t i = 0; i < ident.size(); ++i)
            if ((ident[i] | 0x20) != (word[i] | 0x20)) return false;  // letters of both
        return true;
    }

    // Made in place: a token moved in would cost a move of its strings and list and a
    // destruction of the moved-from one, more than the rest of its reading.
    TStreamToken& Push(TStreamToken::TKind kind, TValueType type, int line) {
        // emplace_back value-initializes the token; Kind, Type and Line are set here, and the rest
        // by the caller.
        TStreamToken& t = FOut.emplace_back();
        t.Kind = kind;
        t.Type = type;
        t.Line = line;
        return t;
    }
    void PushEnd() { Push(TStreamToken::tkValue, vaNull, FLine); }

    void Object() {
        Level level(*this);
        if (!TakeKeyword("object")) Error("'object' expected");
        SkipBlanks();
        // The header takes the line of its first name, after the "object" keyword and any blanks.
        int line = FLine;
        std::string first = Ident(false);
        SkipBlanks();
        TStreamToken& header = Push(TStreamToken::tkHeader, vaNull, line);
        // "object A: B" makes A the object name and B the class text; "object B" leaves the object
        // name empty.
        if (P < S.size() && S[P] == ':') {
            ++P;
            SkipBlanks();
            header.ObjectName = first;
            header.Text = Ident(false);
        } else {
            header.Text = first;
        }
        for (;;) {
            SkipBlanks();
            if (P >= S.size()) Error("'end' expected");
            // Properties stop at the first "end" or nested "object"; a property after a child
            // object is refused at the "end" check below.
            if (AtKeyword("end") || AtKeyword("object")) break;
            Property();
        }
        // This end token separates the properties from the child objects, as the formatter
        // expects.
        PushEnd();
        while (AtKeyword("object")) {
            Object();
            SkipBlanks();
        }
        if (!TakeKeyword("end")) Error("'end' expected");
        PushEnd();
    }

    void Property() {
        int line = FLine;
        // Property names may be dotted, e.g. "Font.Size".
        Push(TStreamToken::tkPropertyName, vaNull, line).Text = IdentView(true);
        SkipBlanks();
        if (P >= S.size() || S[P] != '=') Error("'=' expected");
        ++P;
        SkipBlanks();
        Value();
    }

    void Value() {
        if (P >= S.size()) Error("Value expected");
        char c = S[P];
        int line = FLine;
        if (c == '\'' || c == '#') return String();
        // A leading sign or "$" sends the value to Number, which also takes "-INF".
        if (IsDigit(c) || c == '-' || c == '+' || c == '$') return Number();
        if (AtIdent()) {
            const std::string_view ident = IdentView(true);
            // True, False and nil match in either letter case; any other identifier, dotted ones
            // and NAN included, becomes a vaIdent token with the text as written.
            if (SameLetters(ident, "True"))
                Push(TStreamToken::tkValue, vaTrue, line);
            else if (SameLetters(ident, "False"))
                Push(TStreamToken::tkValue, vaFalse, line);
            else if (SameLetters(ident, "nil"))
                Push(TStreamToken::tkValue, vaNil, line);
            else
                Push(TStreamToken::tkValue, vaIdent, line).Text = ident;
            return;
        }
        if (c == '[') return Set();
        if (c == '(') return List();
        if (c == '<') return Collection();
        Error("Value expected");
    }

    void Set() {
        // A set has no end token: the element names are gathered and stored in the token itself.
        TStreamToken& t = Push(TStreamToken::tkValue, vaSet, FLine);
        std::vector<std::string> names;
        ++P;
        SkipBlanks();
        if (P < S.size() && S[P] == ']') {
            ++P;
            return;
        }
        for (;;) {
            // Each element is a plain identifier; a comma must be followed by another one, so
            // "[A,]" raises "Identifier expected".
            names.push_back(Ident(false));
            SkipBlanks();
            if (P < S.size() && S[P] == ',') {
                ++P;
                SkipBlanks();
                continue;
            }
            if (P < S.size() && S[P] == ']') break;
            Error("']' expected");
        }
        ++P;
        t.SetNames = std::move(names);
    }

    void List() {
        Level level(*this);
        // Elements are values with no separator between them; each list counts one level of
        // nesting.
        Push(TStreamToken::tkValue, vaList, FLine);
        ++P;
        for (;;) {
            SkipBlanks();
            if (P >= S.size()) Error("')' expected");
            if (S[P] == ')') break;
            Value();
        }
        ++P;
        PushEnd();
    }

    void Collection() {
        // An empty collection nests nothing: a writer may add "<>" to the deepest object of a
        // tree the reader took, and that text must read again.
        std::optional<Level> level;
        Push(TStreamToken::tkValue, vaCollection, FLine);
        ++P;
        for (;;) {
            SkipBlanks();
            if (P < S.size() && S[P] == '>') break;
            if (!AtKeyword("item")) Error("'item' expected");
            // The level is taken once, at the first item, so "<>" adds no nesting while each
            // non-empty collection adds one level.
            if (!level) level.emplace(*this);
            Push(TStreamToken::tkValue, vaList, FLine);
            // AtKeyword matched exactly four letters, so this skips "item".
            P += 4;
            for (;;) {
                SkipBlanks();
                if (P >= S.size()) Error("'end' expected");
                if (TakeKeyword("end")) break;
                Property();
            }
            PushEnd();
        }
        ++P;
        PushEnd();
    }

    void Number() {
        int line = FLine;
        size_t start = P;
        bool negative = S[P] == '-';
        if (S[P] == '-' || S[P] == '+') ++P;
        // A minus before an identifier is accepted only for INF, in either letter case, and
        // produces the identifier "-INF".
        if (negative && AtIdent()) {
            if (!SameText(Ident(false), "INF")) Error("Number expected");
            Push(TStreamToken::tkValue, vaIdent, line).Text = "-INF";
            return;
        }
        if (P < S.size() && S[P] == '$') {
            ++P;
            size_t digits = P;
            uint64_t value = 0;
            while (P < S.size() && IsHexDigit(S[P])) {
                // If any of the top four bits is set, one more hex digit would overflow 64 bits,
                // so at most 16 significant digits get through.
                if (value >> 60) Error("Integer out of range");
                value = value * 16 + DigitValue(S[P]);
                ++P;
            }
            if (P == digits) Error("Number expected");
            if (P < S.size() && IsIdentChar(S[P])) Error("Invalid number");
            // "$7FFFFFFFFFFFFFFF" passes, and "$8000000000000000" is refused even with a minus
            // sign.
            if (value > static_cast<uint64_t>(INT64_MAX)) Error("Integer out of range");
            auto v = static_cast<int64_t>(value);
            // The sign applies after the hex digits are read: "-$10" gives -16.
            Push(TStreamToken::tkValue, vaInteger, line).Integer = negative ? -v : v;
            return;
        }
        size_t digitsStart = P;
        while (P < S.size() && IsDigit(S[P])) ++P;
        if (P == digitsStart) Error("Number expected");
        bool isFloat = false;
        // A fraction needs a digit after the dot, so "1." reaches the check below and raises
        // "Invalid number".
        if (P + 1 < S.size() && S[P] == '.' && IsDigit(S[P + 1])) {
            isFloat = true;
            ++P;
            while (P < S.size() && IsDigit(S[P])) ++P;
        }
        if (P < S.size() && (S[P] == 'e' || S[P] == 'E')) {
            size_t q = P + 1;
            if (q < S.size() && (S[q] == '+' || S[q] == '-')) ++q;
            // The exponent is taken only with a digit after the e and its optional sign; in "2e"
            // the e is left and then raises "Invalid number".
            if (q < S.size() && IsDigit(S[q])) {
                isFloat = true;
                P = q;
                while (P < S.size() && IsDigit(S[P])) ++P;
            }
        }
        // A number must not run straight into an identifier character or a dot, as in "12ab" or
        // "1.2.3".
        if (P < S.size() && (IsIdentChar(S[P]) || S[P] == '.')) Error("Invalid number");
        // from_chars takes no leading "+".
        const char* first = S.data() + start + (S[start] == '+' ? 1 : 0);
        const char* last = S.data() + P;
        if (isFloat) {
            double value = 0;
            auto result = std::from_chars(first, last, value);
            // "1.5e3" reads as 1500.0; from_chars must consume exactly up to P.
            if (result.ec != std::errc() || result.ptr != last) Error("Invalid floating point number");
            Push(TStreamToken::tkValue, vaExtended, line).Float = value;
        } else {
            int64_t value = 0;
            auto result = std::from_chars(first, last, value);
            // Decimal integers beyond the int64 range, such as 9223372036854775808, are refused
            // here.
            if (result.ec != std::errc() || result.ptr != last) Error("Integer out of range");
            Push(TStreamToken::tkValue, vaInteger, line).Integer = value;
        }
    }

    // One or more string pieces joined by "+"; each piece is a run of quoted parts and #nnn
    // characters without blanks between them.
    void String() {
        int line = FLine;
        std::string value;
        for (;;) {
            while (P < S.size() && (S[P] == '\'' || S[P] == '#')) {
                if (S[P] == '\'') {
                    ++P;
                    for (;;) {
                        // A quoted part must close on its own line; a doubled apostrophe inside it
                        // stands for one apostrophe.
                        if (P >= S.size() || S[P] == '\n' || S[P] == '\r') Error("Unterminated string");
                        if (S[P] == '\'') {
                            if (P + 1 < S.size() && S[P + 1] == '\'') {
                                value += '\'';
                                P += 2;
                                continue;
                            }
                            ++P;
                            break;
                        }
                        // The run of plain bytes up to the next quote or line end, at once.
                        size_t end = P + 1;
                        while (end < S.size() && S[end] != '\'' && S[end] != '\n' && S[end] != '\r') ++end;
                        value.append(S, P, end - P);
                        P = end;
                    }
                } else {
                    ++P;
                    bool hex = P < S.size() && S[P] == '$';
                    if (hex) ++P;
                    size_t digits = P;
                    unsigned code = 0;
                    // "#nnn" is decimal and "#$hh" hexadecimal, so #13 and #$0D both give byte 13.
                    while (P < S.size() && (hex ? IsHexDigit(S[P]) : IsDigit(S[P]))) {
                        code = code * (hex ? 16 : 10) + DigitValue(S[P]);
                        // Checked after each digit, so #256 and #$100 are refused as soon as the
                        // code passes 255.
                        if (code > 255) Error("Invalid string constant");
                        ++P;
                    }
                    // A "#" or "#$" without a digit is refused.
                    if (P == digits) Error("Invalid string constant");
                    value += static_cast<char>(code);
                }
            }
            // Pieces may be joined across blanks and lines by "+": 'ab' + 'cd' gives "abcd", while
            // 'a'#9'b' needs no "+".
            SkipBlanks();
            if (P < S.size() && S[P] == '+') {
                ++P;
                SkipBlanks();
                // A "+" must be followed by another quoted part or #nnn.
                if (P >= S.size() || (S[P] != '\'' && S[P] != '#')) Error("String expected");
                continue;
            }
            break;
        }
        Push(TStreamToken::tkValue, vaString, line).Text = std::move(value);
    }

    // Counts one level of nesting for the life of an object, a list or a collection; the
    // reader, the formatter and TReader all recurse once per level, so a text deeper than
    // ComponentTextMaxNesting is refused here before any of them can exhaust the stack.
    class Level {
    public:
        // The count is raised before the check, so exactly ComponentTextMaxNesting nested objects,
        // lists and collections are allowed; the destructor gives the level back once the
        // construct has been read.
        explicit Level(Parser& parser) : FParser(parser) {
            if (++FParser.FDepth > ComponentTextMaxNesting)
                FParser.Error("Nesting deeper than " + std::to_string(ComponentTextMaxNesting) + " levels");
        }
        ~Level() { --FParser.FDepth; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        Parser& FParser;
    };

    // The text must outlive the parser, since the views from IdentView point into it.
    const std::string& S;
    size_t P = 0;
    // Lines count from 1, for error messages and for each token's Line.
    int FLine = 1;
    int FDepth = 0;
    TTokenStream FOut;
};

std::string ReadRest(TStream& Stream) {
    // Reads from the stream's current position to its end; a position past the end gives an empty
    // text.
    int64_t count = Stream.Size() - Stream.Position();
    std::string text(static_cast<size_t>(std::max<int64_t>(count, 0)), '\0');
    if (!text.empty()) Stream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
    return text;
}

}  // namespace

std::string ObjectTokensToText(const TTokenStream& Tokens) {
    return Formatter(Tokens).Run();
}

TTokenStream ObjectTextToTokens(const std::string& Text) {
    return Parser(Text).Run();
}

std::string ObjectToText(const TPersistent* Root, const std::string& ObjectName) {
    TTokenStream tokens;
    TWriter writer(tokens);
    // TWriter fills the whole token stream first, and the text is formatted only afterwards.
    writer.WriteRoot(Root, ObjectName);
    return ObjectTokensToText(tokens);
}

void TextToObject(const std::string& Text, TPersistent* Root) {
    // The whole text is parsed before TReader starts, so a syntax error raises EParserError before
    // Root is touched.
    TTokenStream tokens = ObjectTextToTokens(Text);
    TReader reader(tokens);
    reader.ReadRoot(Root);
}

std::string ComponentToText(const TComponent* Root) {
    return ObjectToText(Root);
}
void TextToComponent(const std::string& Text, TComponent* Root) {
    TextToObject(Text, Root);
}

void ComponentToText(const TComponent* Root, TStream& Stream) {
    ObjectToText(Root, Stream);
}
void TextToComponent(TStream& Stream, TComponent* Root) {
    TextToObject(Stream, Root);
}

void ObjectToText(const TPersistent* Root, TStream& Stream, const std::string& ObjectName) {
    std::string text = ObjectToText(Root, ObjectName);
    // The text goes in at the stream's current position, with CR LF line ends and no terminating
    // NUL.
    Stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TextToObject(TStream& Stream, TPersistent* Root) {
    // Takes the stream to its end, so anything after the object text must be blanks or the parse
    // fails.
    TextToObject(ReadRest(Stream), Root);
}

}  // namespace ostra
