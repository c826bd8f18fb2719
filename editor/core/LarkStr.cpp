// Replacing and searching in strings.
#include "editor/core/LarkStr.h"

#include <cstdlib>
#include <vector>

namespace ostra {

namespace {

// The other case of an ASCII letter; any other byte is itself.
char SwapCase(char c) {
    // Only ASCII letters are swapped, so bytes of other scripts or encodings must match exactly.
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    return c;
}

// Whether a search of Length characters may start at the 1-based Start in S.
bool CanStart(const std::string& S, size_t Length, int Start) {
    // Start is 1-based. The last test makes sure Find fits in the S.size() - (Start - 1)
    // characters that remain. For "abc", Start 3 leaves 1 character, so only a 1-character Find
    // can start there.
    return !S.empty() && Length > 0 && Start > 0 && static_cast<size_t>(Start) <= S.size() &&
           Length <= S.size() - static_cast<size_t>(Start - 1);
}

}  // namespace

int FindFrom(const std::string& S, const std::string& Find, int Start) {
    if (!CanStart(S, Find.size(), Start)) return 0;
    const size_t found = S.find(Find, static_cast<size_t>(Start - 1));
    // The 0-based position from std::string is returned 1-based, which leaves 0 free to mean not
    // found.
    return found == std::string::npos ? 0 : static_cast<int>(found) + 1;
}

int ScanFrom(const std::string& S, const std::string& Pattern, int Start) {
    // The sign of Start carries the ignore-case flag, so abs must run before CanStart sees the
    // position.
    const bool ignoreCase = Start < 0;
    Start = std::abs(Start);
    if (!CanStart(S, Pattern.size(), Start)) return 0;
    for (size_t at = static_cast<size_t>(Start - 1); at + Pattern.size() <= S.size(); ++at) {
        size_t k = 0;
        for (; k < Pattern.size(); ++k) {
            const char p = Pattern[k], c = S[at + k];
            // A "?" in Pattern matches any byte. In ignore-case mode a letter also matches its
            // other case; for example, "a?C" matches "AbC" at 1.
            if (p != '?' && p != c && !(ignoreCase && SwapCase(p) == c)) break;
        }
        if (k == Pattern.size()) return static_cast<int>(at) + 1;
    }
    return 0;
}

int ReplaceAll(std::string& S, const std::string& Find, const std::string& Replacement, bool IgnoreCase) {
    if (Find.empty()) return 0;
    std::vector<size_t> positions;
    positions.reserve(1024);
    const int step = static_cast<int>(Find.size());
    // Each search resumes just past the previous match. For example, "aaaa" with Find "aa" yields
    // positions 0 and 2, never 1, so matches do not overlap.
    for (int at = 1;;) {
        const int found = IgnoreCase ? ScanFrom(S, Find, -at) : FindFrom(S, Find, at);
        if (found == 0) break;
        positions.push_back(static_cast<size_t>(found - 1));
        at = found + step;
    }
    if (positions.empty()) return 0;
    std::string result;
    // This reserves exactly the result's length. Each match removes Find.size() characters and
    // adds Replacement.size(), and S is at least as long as all the matches put together.
    result.reserve(S.size() + positions.size() * Replacement.size() - positions.size() * Find.size());
    size_t from = 0;
    for (size_t at : positions) {
        // Copies the unchanged text between the previous match's end and this match, then the
        // replacement.
        result.append(S, from, at - from);
        result += Replacement;
        from = at + Find.size();
    }
    // Appends whatever follows the last match.
    result.append(S, from, std::string::npos);
    S = std::move(result);
    return static_cast<int>(positions.size());
}

}  // namespace ostra
