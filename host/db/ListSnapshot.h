// ListSnapshot: a notification walk over a list of listeners that a listener may change while it
// hears the event (a data source detaching itself, a link attaching another).
#pragma once
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace ostra {

// Calls Visit(Item) for each item List holds when the walk begins, in order, skipping an item
// that an earlier call removed from List; items added during the walk are not visited. The
// snapshot of up to eight items lies on the stack: a notification costs no allocation.
template <class T, class F>
void VisitListSnapshot(const std::vector<T*>& List, F&& Visit) {
    constexpr std::size_t Inline = 8;
    const std::size_t count = List.size();
    T* local[Inline];
    std::unique_ptr<T*[]> heap;
    T** items = local;
    if (count > Inline) {
        heap = std::make_unique<T*[]>(count);
        items = heap.get();
    }
    std::copy(List.begin(), List.end(), items);
    for (std::size_t i = 0; i < count; ++i) {
        T* item = items[i];
        // While the list is as it was, the item is still in it at its place.
        if ((i < List.size() && List[i] == item) || std::find(List.begin(), List.end(), item) != List.end())
            Visit(item);
    }
}

}  // namespace ostra
