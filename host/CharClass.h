// Classes of ASCII characters that the text readers of the framework and the engine share:
// digits, the characters of identifiers and the ASCII letter case. Locale-independent on purpose:
// stored texts and SQL must read the same on every machine.
#pragma once

namespace ostra {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
inline bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }
// a-z as A-Z; every other byte as it is (the fold CompareText and SameText compare by).
inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - ('a' - 'A')) : c; }

}  // namespace ostra
