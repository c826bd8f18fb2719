// Classes of ASCII characters that the text readers of the framework and the engine share:
// digits and the characters of identifiers. Locale-independent on purpose: stored texts and SQL
// must read the same on every machine.
#pragma once

namespace ostra {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
inline bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }

}  // namespace ostra
