// The radix sorts by number: random lists of every length around the small-bucket bound, with
// numbers spread over few and many bytes, against std::sort / std::stable_sort.
#include "engine/components/orqSortByNumber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace ostra {
namespace {

TEST(SortByNumber, OrdersLikeTheStandardSorts) {
    std::mt19937_64 random(58);
    for (const uint64_t span : {uint64_t(1) << 8, uint64_t(1) << 20, uint64_t(1) << 40, ~uint64_t(0)}) {
        for (const std::size_t count : {0, 1, 63, 64, 65, 1000, 70000}) {
            SCOPED_TRACE(std::to_string(count) + " numbers below " + std::to_string(span));
            // In place: numbers that do not repeat, each with its place as a payload.
            std::set<uint64_t> distinct;
            while (distinct.size() < std::min<uint64_t>(count, span)) distinct.insert(random() % span);
            std::vector<std::pair<uint64_t, uint32_t>> items;
            for (uint64_t n : distinct) items.emplace_back(n, uint32_t(items.size()));
            std::shuffle(items.begin(), items.end(), random);
            std::vector<std::pair<uint64_t, uint32_t>> expected = items;
            std::sort(expected.begin(), expected.end());
            SortByNumberInPlace(items.data(), items.data() + items.size(), [](const auto& P) { return P.first; });
            EXPECT_EQ(items, expected);
            // Stable: repeated numbers keep their order.
            std::vector<std::pair<uint64_t, uint32_t>> repeated;
            for (std::size_t i = 0; i < count; ++i) repeated.emplace_back(random() % std::min<uint64_t>(span, 300), uint32_t(i));
            expected = repeated;
            std::stable_sort(expected.begin(), expected.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
            SortByNumber(repeated, [](const auto& P) { return P.first; });
            EXPECT_EQ(repeated, expected);
        }
    }
}

}  // namespace
}  // namespace ostra
