// The page cache's ghost list against a plain list of the pages let go, most recent first:
// random lets-go and reads back over key sets smaller and larger than the list's room, each Take
// giving the model's position, or -1 where the model has no ghost. The keys come one per hash
// slot, so the model forgets only by age (2 x Slots() lets-go), as the list does.
#include "engine/storage/orqGhostList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>
#include <set>
#include <utility>

using namespace ostra;

TEST(GhostListTest, TakeGivesTheGhostsLetGoAfterIt) {
    for (const int capacity : {16, 64, 300}) {
        TGhostList ghosts;
        ghosts.Reset(capacity);
        const std::size_t slots = ghosts.Slots();
        std::vector<uint64_t> keys;  // one per slot
        std::set<std::size_t> used;
        for (uint64_t key = 0; keys.size() < slots; ++key)
            if (used.insert(TGhostList::SlotOf(key * 4096 + 7, slots)).second) keys.push_back(key * 4096 + 7);
        for (const std::size_t drawn : {slots / 4, slots}) {
            SCOPED_TRACE("capacity " + std::to_string(capacity) + ", keys " + std::to_string(drawn));
            ghosts.Reset(capacity);
            std::list<std::pair<uint64_t, uint64_t>> model;  // key, eviction number; most recent first
            uint64_t evictions = 0;
            std::mt19937_64 random(uint64_t(capacity) * 7 + drawn);
            int found = 0;
            for (int step = 0; step < 20000; ++step) {
                const uint64_t key = keys[random() % drawn];
                auto it = std::find_if(model.begin(), model.end(), [&](const auto& g) { return g.first == key; });
                if (random() % 3 != 0) {
                    ghosts.Remember(key);
                    if (it != model.end()) model.erase(it);
                    model.emplace_front(key, ++evictions);
                    continue;
                }
                while (!model.empty() && model.back().second + 2 * slots <= evictions) model.pop_back();
                it = std::find_if(model.begin(), model.end(), [&](const auto& g) { return g.first == key; });
                const int32_t taken = ghosts.Take(key);
                if (it == model.end()) {
                    ASSERT_EQ(taken, -1) << step;
                    continue;
                }
                ASSERT_EQ(taken, int32_t(std::distance(model.begin(), it))) << step;
                model.erase(it);
                ++found;
            }
            EXPECT_GT(found, 1000);
        }
    }
}

TEST(GhostListTest, ForgetsOnResetAndClear) {
    TGhostList ghosts;
    EXPECT_TRUE(ghosts.Empty());
    ghosts.Reset(16);
    for (uint64_t key = 1; key <= 3; ++key) ghosts.Remember(key);
    EXPECT_EQ(ghosts.Take(1), 2);
    EXPECT_EQ(ghosts.Take(1), -1);
    EXPECT_EQ(ghosts.Take(3), 0);
    ghosts.Reset(16);
    EXPECT_EQ(ghosts.Take(2), -1);
    ghosts.Remember(2);
    ghosts.Clear();
    EXPECT_TRUE(ghosts.Empty());
}
