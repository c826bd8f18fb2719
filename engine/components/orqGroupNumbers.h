// orqGroupNumbers: the groups of a grouped fill numbered by their exact keys (byte strings), in
// few blocks: the keys end to end in one string, where each ends in a list, and an open-addressing
// table of group numbers. About the key's bytes and 12 more a group, where a hash map of strings
// takes a node, a string and often a heap block for the key.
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
        const size_t mask = FSlots.size() - 1;
        for (size_t at = std::hash<std::string_view>()(Key) & mask;; at = (at + 1) & mask) {
            const int32_t group = FSlots[at];
            if (group < 0) {
                Added = true;
                FSlots[at] = int32_t(FEnds.size());
                FKeys.append(Key);
                FEnds.push_back(uint32_t(FKeys.size()));
                return FSlots[at];
            }
            if (KeyOf(group) == Key) {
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
        std::vector<int32_t>().swap(FSlots);
    }

private:
    std::string_view KeyOf(int32_t Group) const {
        const uint32_t begin = Group == 0 ? 0 : FEnds[size_t(Group) - 1];
        return std::string_view(FKeys).substr(begin, FEnds[size_t(Group)] - begin);
    }
    // Twice the slots (at least 64), every group placed again: at most half the slots are used.
    void Grow() {
        std::vector<int32_t> slots(std::max<size_t>(64, 2 * FSlots.size()), -1);
        const size_t mask = slots.size() - 1;
        for (int32_t group = 0; group < int32_t(FEnds.size()); ++group) {
            size_t at = std::hash<std::string_view>()(KeyOf(group)) & mask;
            while (slots[at] >= 0) at = (at + 1) & mask;
            slots[at] = group;
        }
        FSlots.swap(slots);
    }

    std::string FKeys;           // every key, end to end, in group order
    std::vector<uint32_t> FEnds;  // group G's key ends at FEnds[G]
    std::vector<int32_t> FSlots;  // group numbers by hash; -1: empty
};

}  // namespace ostra
