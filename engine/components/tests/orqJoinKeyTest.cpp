// The flat table of 8-byte join keys against a model (a multimap of the keys' bytes): tables of
// every size around the first slots, keys that repeat from twice to hundreds of times, keys the
// table lacks, keys of other lengths, and the key forms that must stay apart or meet (0 and -0 as
// BuildJoinKey makes them, two NaNs of other bits); the same for whole numbers close together,
// which the table holds in an array by number, and for whole numbers too far apart for it; and
// the packed ascending addresses of carried rows against their plain list.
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

// The key of value K of a test's keys in each form: quarters with NaNs among them (hashed),
// whole numbers around 0 (by number), whole numbers 5,000 apart (hashed: too far apart).
enum TKeyForm { kfQuarters, kfWhole, kfWholeSparse };
std::string FormKey(TKeyForm Form, int K) {
    switch (Form) {
        case kfQuarters:
            return K % 17 == 5 ? NaNKey(uint64_t(K)) : KeyOf(K * 0.25 - 100);
        case kfWhole:
            return KeyOf(K - 20.0);
        default:
            return KeyOf(K * 5000.0 - 20.0);
    }
}

TEST(JoinKeyTable, FindsTheAddressesOfEveryKeyAscendingAsAModelDoes) {
    std::mt19937 random(58);
    for (const TKeyForm form : {kfQuarters, kfWhole, kfWholeSparse}) {
        for (const std::size_t rows : {0, 1, 2, 7, 100, 5000}) {
            for (const int distinct : {1, 3, 50, 100000}) {
                SCOPED_TRACE("form " + std::to_string(int(form)) + ", " + std::to_string(rows) +
                             " rows over at most " + std::to_string(distinct) + " keys");
                std::string bytes;
                std::vector<uint32_t> addresses;
                std::multimap<std::string, uint32_t> model;
                for (std::size_t i = 0; i < rows; ++i) {
                    const std::string key = FormKey(form, int(random() % uint32_t(distinct)));
                    const uint32_t address =
                        random() % 1000 == 0 && !addresses.empty() ? addresses.back() : random();
                    bytes += key;
                    addresses.push_back(address);
                    model.emplace(key, address);
                }
                TJoinKeyTable table;
                table.Build(addresses.size(), bytes.data(), addresses.data());
                // Whole numbers close together go by number; fractions, NaNs and numbers 5,000
                // apart are hashed.
                if (rows >= 100 && distinct == 50) {
                    EXPECT_EQ(table.Dense(), form == kfWhole);
                }
                for (int k = -2; k < std::min(distinct, 400) + 2; ++k) {
                    const std::string key = FormKey(form, k);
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

namespace ostra {
namespace {

TEST(JoinKeyTable, ByNumberFindsOnlyTheWholeNumbersInTheirOneByteForm) {
    // 0 .. 9 with 3 twice: held by number.
    std::string bytes;
    std::vector<uint32_t> addresses;
    for (int k = 0; k < 10; ++k) {
        bytes += KeyOf(k);
        addresses.push_back(uint32_t(100 + k));
    }
    bytes += KeyOf(3);
    addresses.push_back(7);
    TJoinKeyTable table;
    table.Build(addresses.size(), bytes.data(), addresses.data());
    ASSERT_TRUE(table.Dense());
    EXPECT_FALSE(table.DenseAddresses());  // 3 repeats
    EXPECT_EQ(table.Count(), 10u);
    auto find = [&](const std::string& Key) {
        std::vector<uint32_t> found;
        table.Find(Key.data(), int(Key.size()), found);
        return found;
    };
    EXPECT_EQ(find(KeyOf(0)), std::vector<uint32_t>{100});
    EXPECT_EQ(find(KeyOf(3)), (std::vector<uint32_t>{7, 103}));
    EXPECT_EQ(find(KeyOf(9)), std::vector<uint32_t>{109});
    // Neighbours that are not keys: fractions, numbers past either end, NaN, and -0 in the byte
    // form BuildJoinKey never makes (the hashed table tells it from 0 too).
    const double negativeZero = -0.0;
    std::string rawNegativeZero(8, '\0');
    std::memcpy(rawNegativeZero.data(), &negativeZero, 8);
    for (const std::string& key : {KeyOf(2.5), KeyOf(-1), KeyOf(10), KeyOf(1e300), NaNKey(0), rawNegativeZero})
        EXPECT_TRUE(find(key).empty());
    // A key of magnitude 2^31 or a fraction anywhere sends the table back to the hash.
    for (const double odd : {2147483648.0, -2147483649.0, 4.5}) {
        std::string more = bytes + KeyOf(odd);
        std::vector<uint32_t> moreAddresses = addresses;
        moreAddresses.push_back(1);
        table.Build(moreAddresses.size(), more.data(), moreAddresses.data());
        EXPECT_FALSE(table.Dense()) << odd;
        EXPECT_EQ(find(KeyOf(odd)), std::vector<uint32_t>{1});
        EXPECT_EQ(find(KeyOf(3)), (std::vector<uint32_t>{7, 103}));
    }
}

}  // namespace
}  // namespace ostra

namespace ostra {
namespace {

// Numbers that never repeat: the array holds the addresses alone, and finds what a model finds,
// over ids shuffled with gaps and at both ends of the span; an address 0 keeps the entries.
TEST(JoinKeyTable, NumbersThatNeverRepeatHoldTheirAddressesAlone) {
    std::mt19937 random(5858);
    for (const int rows : {1, 2, 300, 20000}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        std::vector<int> ids;
        for (int id = -rows / 3; int(ids.size()) < rows; ++id)
            if (random() % 5 != 0) ids.push_back(id);
        std::shuffle(ids.begin(), ids.end(), random);
        std::string bytes;
        std::vector<uint32_t> addresses;
        std::map<int, uint32_t> model;
        for (const int id : ids) {
            bytes += KeyOf(id);
            addresses.push_back(uint32_t(random() | 1));
            model[id] = addresses.back();
        }
        TJoinKeyTable table;
        table.Build(addresses.size(), bytes.data(), addresses.data());
        EXPECT_TRUE(table.DenseAddresses());
        EXPECT_EQ(table.Count(), model.size());
        for (int id = model.begin()->first - 2; id <= model.rbegin()->first + 2; ++id) {
            std::vector<uint32_t> found;
            const std::string key = KeyOf(id);
            table.Find(key.data(), int(key.size()), found);
            const auto at = model.find(id);
            EXPECT_EQ(found, at == model.end() ? std::vector<uint32_t>{} : std::vector<uint32_t>{at->second}) << id;
        }
        // The same keys with one address 0: the entries with counts serve, and find 0 too.
        addresses[0] = 0;
        table.Build(addresses.size(), bytes.data(), addresses.data());
        EXPECT_TRUE(table.Dense());
        EXPECT_FALSE(table.DenseAddresses());
        std::vector<uint32_t> found;
        table.Find(bytes.data(), 8, found);
        EXPECT_EQ(found, std::vector<uint32_t>{0});
    }
}

// The packed addresses of carried rows against the plain list they stand for: steps that fit
// their run, runs full by rows, runs ended early by distances too far for two bytes (in the first
// run, in a later one, every other row), and each address, its neighbours and the gaps between
// them looked up.
TEST(JoinAscendingAddresses, GiveEveryRowsAddressAndEveryAddressesRow) {
    struct TCase {
        const char* Name;
        std::vector<uint32_t> Steps;  // the gaps between the addresses, cycled
        size_t Rows;
        size_t FarRow;  // a row whose step is 70,000 (0: none)
    };
    const TCase cases[] = {
        {"close", {1}, 300, 0},
        {"record sizes and pages", {24, 24, 24, 4096, 24}, 1000, 0},
        {"far in the first run", {40}, 200, 5},
        {"far in a later run", {40, 3}, 700, 400},
        {"far every other row", {70000, 8}, 300, 0},
        {"one row", {1}, 1, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint32_t> model;
        TAscendingAddresses addresses;
        uint32_t address = 7;
        for (size_t row = 0; row < c.Rows; ++row) {
            if (row > 0) address += (c.FarRow != 0 && row == c.FarRow) ? 70000 : c.Steps[row % c.Steps.size()];
            model.push_back(address);
            addresses.Add(address);
        }
        ASSERT_EQ(addresses.Count(), model.size());
        EXPECT_EQ(addresses.Last(), model.back());
        if (c.Rows > 1 && c.Steps[0] < 4096) EXPECT_LT(addresses.Bytes(), model.size() * sizeof(uint32_t) * 3 / 4);
        for (size_t row = 0; row < model.size(); ++row) ASSERT_EQ(addresses.At(row), model[row]) << row;
        // Each address, its neighbours, the middle of each gap and the ends.
        std::vector<uint32_t> probes{0, model.back() + 1, UINT32_MAX};
        for (size_t row = 0; row < model.size(); ++row) {
            probes.insert(probes.end(), {model[row] - 1, model[row], model[row] + 1});
            if (row + 1 < model.size()) probes.push_back(model[row] + (model[row + 1] - model[row]) / 2);
        }
        for (const uint32_t probe : probes) {
            size_t row = 0;
            const auto at = std::lower_bound(model.begin(), model.end(), probe);
            const bool held = at != model.end() && *at == probe;
            ASSERT_EQ(addresses.RowOf(probe, row), held) << probe;
            if (held) ASSERT_EQ(row, size_t(at - model.begin())) << probe;
        }
    }
}

}  // namespace
}  // namespace ostra
