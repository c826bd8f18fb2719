// Splitting a delimited line.
#include "editor/core/VeltraUtils.h"

#include "host/Exceptions.h"
#include "host/StringList.h"

namespace ostra {

namespace {

// The most values one line may give.
constexpr int CMaxValuesPerLine = 10000;

// Bytes are compared as unsigned: a signed char would end a value at every byte from 0x80.
unsigned char At(const std::string& s, size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; }

// Advances i past every byte from 1 to 32. It stops at the end of Line (At gives 0 there), at a
// NUL byte, or at any byte above 32, so bytes from 0x80 up are never skipped.
void SkipBlanks(const std::string& s, size_t& i) {
    while (At(s, i) >= 1 && At(s, i) <= 32) ++i;
}

}  // namespace

void SplitDelimitedLine(TStrings& List, char Delimiter, char Qualifier, const std::string& Line) {
    const unsigned char delimiter = static_cast<unsigned char>(Delimiter);
    const unsigned char qualifier = static_cast<unsigned char>(Qualifier);
    List.Clear();
    size_t i = 0;
    SkipBlanks(Line, i);
    int count = 0;
    while (At(Line, i) != 0) {
        std::string value;
        // A qualified value: a doubled qualifier gives one qualifier and a single one closes the
        // value. With qualifier '"', the line "a""b",c gives a"b and then c.
        if (qualifier != 0 && At(Line, i) == qualifier) {
            ++i;
            while (At(Line, i) != 0) {
                if (At(Line, i) == qualifier) {
                    if (At(Line, i + 1) != qualifier) {
                        ++i;
                        break;
                    }
                    ++i;
                }
                value += Line[i++];
            }
        } else {
            while (At(Line, i) >= 32 && At(Line, i) != delimiter) value += Line[i++];
        }
        List.Add(value);
        SkipBlanks(Line, i);
        // A blank or Tab delimiter was already eaten by SkipBlanks, so a run of them counts once.
        // After a trailing delimiter At gives 0, which ends the loop without adding an empty
        // value.
        if (At(Line, i) != 0 && At(Line, i) == delimiter) {
            ++i;
            SkipBlanks(Line, i);
        }
        // Counts the values added; the 10001st value raises, so List never takes more than that
        // many.
        if (++count > CMaxValuesPerLine) throw Exception("Loop condition. Unable to process line: " + Line);
    }
}

}  // namespace ostra
