// A small string library: replacing every occurrence of a text in one pass, and the two searches
// it rests on. Positions are 1-based; 0 means not found. Only the ASCII letters have a case.
#pragma once
#include <string>

namespace ostra {

// Replaces every occurrence of Find in S by Replacement, left to right and not overlapping, and
// returns how many there were (0 and S unchanged for an empty Find). With IgnoreCase letters match
// in either case and a "?" in Find matches any character (ScanFrom); else the match is exact.
int ReplaceAll(std::string& S, const std::string& Find, const std::string& Replacement, bool IgnoreCase);
// The first occurrence of Find in S at or after Start; 0 when there is none, S or Find is empty,
// Start is 0 or past the end, or Find is longer than what remains.
int FindFrom(const std::string& S, const std::string& Find, int Start);
// The first match of Pattern in S at or after |Start|, where "?" matches any character; a
// negative Start also lets letters match in either case. 0 under the same conditions as FindFrom.
int ScanFrom(const std::string& S, const std::string& Pattern, int Start);

}  // namespace ostra
