// Cutting one line of a delimited text file into its values, as the text import reads it.
#pragma once
#include <string>

namespace ostra {

class TStrings;

// Clears List and fills it with the values of Line separated by Delimiter. Blanks and control
// characters (bytes 1-32) before a value and around a delimiter are skipped, so runs of a Tab or
// blank delimiter count as one; two other delimiters in a row give an empty value; a delimiter at
// the end gives no trailing empty value. A value that starts with Qualifier (none when 0) runs to
// the next single Qualifier, two in a row standing for one (no closing one: to the end of the
// line); any other value ends before the delimiter or the first control character (blanks in and
// after it stay). Bytes from 0x80 up are text like any other. A NUL byte ends the line. Raises
// Exception "Loop condition. Unable to process line: <line>" when the line holds more than 10000
// values.
void SplitDelimitedLine(TStrings& List, char Delimiter, char Qualifier, const std::string& Line);

}  // namespace ostra
