// The flat table of 8-byte join keys against a model (a multimap of the keys' bytes): tables of
// every size around the first slots, keys that repeat from twice to hundreds of times, keys the
// table lacks, keys of other lengths, and the key forms that must stay apart or meet (0 and -0 as
// BuildJoinKey makes them, two NaNs of other bits).
#include "engine/components/orqJoinKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace ostra {
namespace {

std::string KeyOf(double Value) {
    std::string key;
    EXPECT_TRUE(BuildJoinKey(ftFloat, reinterpret_cast<const uint8_t*>(&Value), sizeof Value, key));
    return key;
}

std::string NaNKey(uint64_t Payload) {
    const uint64_t bits = 0x7FF8000000000000ull | Payload;
    std::string key(8, '\0');
    std::memcpy(key.data(), &bits, 8);
    return key;
}

TEST(JoinKeyTable, FindsTheAddressesOfEveryKeyAscendingAsAModelDoes) {
    std::mt19937 random(58);
    for (const std::size_t rows : {0, 1, 2, 7, 100, 5000}) {
        for (const int distinct : {1, 3, 50, 100000}) {
            SCOPED_TRACE(std::to_string(rows) + " rows over at most " + std::to_string(distinct) + " keys");
            std::string bytes;
            std::vector<uint32_t> addresses;
            std::multimap<std::string, uint32_t> model;
            for (std::size_t i = 0; i < rows; ++i) {
                const int k = int(random() % uint32_t(distinct));
                const std::string key = k % 17 == 5 ? NaNKey(uint64_t(k)) : KeyOf(k * 0.25 - 100);
                const uint32_t address =
                    random() % 1000 == 0 && !addresses.empty() ? addresses.back() : random();
                bytes += key;
                addresses.push_back(address);
                model.emplace(key, address);
            }
            TJoinKeyTable table;
            table.Build(addresses.size(), bytes.data(), addresses.data());
            for (int k = -2; k < std::min(distinct, 400) + 2; ++k) {
                const std::string key = k % 17 == 5 ? NaNKey(uint64_t(k)) : KeyOf(k * 0.25 - 100);
                std::vector<uint32_t> expected;
                for (auto [at, end] = model.equal_range(key); at != end; ++at) expected.push_back(at->second);
                std::sort(expected.begin(), expected.end());
                std::vector<uint32_t> found{7};  // appended to, not replaced
                table.Find(key.data(), int(key.size()), found);
                expected.insert(expected.begin(), 7);
                EXPECT_EQ(found, expected) << "key " << k;
                // A key of another length finds nothing.
                found.clear();
                table.Find(key.data(), 7, found);
                EXPECT_TRUE(found.empty());
            }
        }
    }
}

TEST(JoinKeyTable, KeysMeetOnlyWhereTheirBytesAgree) {
    const std::vector<std::string> keys{KeyOf(0.0), KeyOf(1.5), NaNKey(1), KeyOf(-1.5)};
    const std::vector<uint32_t> addresses{10, 20, 30, 40};
    std::string bytes;
    for (const std::string& key : keys) bytes += key;
    TJoinKeyTable table;
    table.Build(keys.size(), bytes.data(), addresses.data());
    EXPECT_EQ(table.Count(), 4u);
    auto find = [&](const std::string& Key) {
        std::vector<uint32_t> found;
        table.Find(Key.data(), int(Key.size()), found);
        return found;
    };
    EXPECT_EQ(find(KeyOf(-0.0)), std::vector<uint32_t>{10});  // -0 takes the key of 0
    EXPECT_EQ(find(NaNKey(1)), std::vector<uint32_t>{30});
    EXPECT_TRUE(find(NaNKey(2)).empty());
    EXPECT_EQ(find(KeyOf(-1.5)), std::vector<uint32_t>{40});
    EXPECT_TRUE(find(KeyOf(2.0)).empty());
    table.Clear();
    EXPECT_TRUE(find(KeyOf(1.5)).empty());
    EXPECT_EQ(table.Bytes(), 0u);
}

}  // namespace
}  // namespace ostra
