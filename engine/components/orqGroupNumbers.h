// orqGroupNumbers: the groups of a grouped fill numbered by their exact keys (byte strings), in
// few blocks: the keys end to end in one string, where each ends in a list, and an open-addressing
// table of group numbers. About the key's bytes and 20 more a group, where a hash map of strings
// takes a node, a string and often a heap block for the key. A slot keeps
// half of its key's hash beside the group's number, so that a probe compares few keys.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ostra {

class TGroupNumbers {
public:
    // The number of the group whose key is Key; a key met for the first time becomes group
    // Count() (Added true). Numbers count from 0 in the order the keys came.
    int32_t FindOrAdd(std::string_view Key, bool& Added) {
        if (2 * (FEnds.size() + 1) > FSlots.size()) Grow();
        const size_t hash = std::hash<std::string_view>()(Key);
        const uint64_t tag = uint64_t(uint32_t(hash >> 32)) << 32;
        const size_t mask = FSlots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const uint64_t slot = FSlots[at];
            if (slot == 0) {
                Added = true;
                const int32_t group = int32_t(FEnds.size());
                FSlots[at] = tag | uint32_t(group + 1);
                FKeys.append(Key);
                FEnds.push_back(uint32_t(FKeys.size()));
                return group;
            }
            const int32_t group = int32_t(uint32_t(slot)) - 1;
            if ((slot & ~uint64_t(0xFFFFFFFF)) == tag && KeyOf(group) == Key) {
                Added = false;
                return group;
            }
        }
    }
    size_t Count() const { return FEnds.size(); }
    // Forgets every group and gives the memory back.
    void Clear() {
        std::string().swap(FKeys);
        std::vector<uint32_t>().swap(FEnds);
        std::vector<uint64_t>().swap(FSlots);
    }

private:
    std::string_view KeyOf(int32_t Group) const {
        const uint32_t begin = Group == 0 ? 0 : FEnds[size_t(Group) - 1];
        return std::string_view(FKeys.data() + begin, FEnds[size_t(Group)] - begin);
    }
    // Twice the slots (at least 64), every group placed again: at most half the slots are used.
    void Grow() {
        std::vector<uint64_t> slots(std::max<size_t>(64, 2 * FSlots.size()), 0);
        const size_t mask = slots.size() - 1;
        for (int32_t group = 0; group < int32_t(FEnds.size()); ++group) {
            const size_t hash = std::hash<std::string_view>()(KeyOf(group));
            size_t at = hash & mask;
            while (slots[at] != 0) at = (at + 1) & mask;
            slots[at] = (uint64_t(uint32_t(hash >> 32)) << 32) | uint32_t(group + 1);
        }
        FSlots.swap(slots);
    }

    std::string FKeys;           // every key, end to end, in group order
    std::vector<uint32_t> FEnds;  // group G's key ends at FEnds[G]
    // By hash: the hash's high 32 bits, then the group's number + 1 (0: an empty slot).
    std::vector<uint64_t> FSlots;
};

}  // namespace ostra
