// orqSortByNumber: radix sorts of items by a 64-bit number each (stable with a second list, or in
// place), for the long lists of record addresses and key numbers that query fills and filters order.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostra {

// Sorts Items by Number(item), ascending, a byte at a time from the lowest: stable, so items of
// equal numbers keep the order they had; the bytes every number shares cost a count and no move.
// Takes a second list as long as Items for the moves.
template <class T, class TNumber>
void SortByNumber(std::vector<T>& Items, TNumber Number) {
    if (Items.size() < 2) return;
    std::vector<T> other(Items.size());
    for (int shift = 0; shift < 64; shift += 8) {
        std::size_t starts[257] = {};
        for (const T& item : Items) ++starts[((uint64_t(Number(item)) >> shift) & 255) + 1];
        if (starts[((uint64_t(Number(Items[0])) >> shift) & 255) + 1] == Items.size()) continue;
        for (int b = 1; b <= 256; ++b) starts[b] += starts[b - 1];
        for (const T& item : Items) other[starts[(uint64_t(Number(item)) >> shift) & 255]++] = item;
        Items.swap(other);
    }
}

// Sorts First..Last by Number(item), ascending, in place (no second list: for lists that would
// double the memory of a fill), a byte at a time from the highest, as buckets that are then
// sorted each; buckets of few items by std::sort. Not stable: for numbers that do not repeat.
template <class T, class TNumber>
void SortByNumberInPlace(T* First, T* Last, TNumber Number) {
    uint64_t high = 0;
    for (T* p = First; p != Last; ++p) high |= uint64_t(Number(*p));
    int shift = 0;
    while (shift < 56 && (high >> (shift + 8)) != 0) shift += 8;
    struct TSorter {
        TNumber& Number;
        void Sort(T* First, T* Last, int Shift) {
            const auto digit = [&](const T& Item) { return std::size_t((uint64_t(Number(Item)) >> Shift) & 255); };
            if (Last - First < 64) {
                std::sort(First, Last, [&](const T& A, const T& B) { return uint64_t(Number(A)) < uint64_t(Number(B)); });
                return;
            }
            std::size_t ends[256] = {};
            for (T* p = First; p != Last; ++p) ++ends[digit(*p)];
            std::size_t next[256];
            std::size_t sum = 0;
            for (int b = 0; b < 256; ++b) {
                next[b] = sum;
                sum += ends[b];
                ends[b] = sum;
            }
            // Each item goes to the next free place of its bucket, the item found there moving on.
            for (int b = 0; b < 256; ++b) {
                while (next[b] < ends[b]) {
                    T item = First[next[b]];
                    for (std::size_t d = digit(item); d != std::size_t(b); d = digit(item)) std::swap(item, First[next[d]++]);
                    First[next[b]++] = item;
                }
            }
            if (Shift == 0) return;
            std::size_t start = 0;
            for (int b = 0; b < 256; ++b) {
                if (ends[b] - start > 1) Sort(First + start, First + ends[b], Shift - 8);
                start = ends[b];
            }
        }
    } sorter{Number};
    sorter.Sort(First, Last, shift);
}

}  // namespace ostra
