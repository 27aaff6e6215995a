#pragma once

// Sorts whose order of ties reaches the compiler's output, so it cannot be left to the library. They allocate
// nothing. `compare(a, b)` is positive when a must come after b.

#include <algorithm>
#include <cstddef>
#include <ranges>

namespace yub::sc {

// Shell sort with the gaps 1, 4, 13, 40...
template <std::ranges::random_access_range Range, typename Compare>
void ShellSortPtrs(Range&& range, Compare compare) {
    auto items = std::ranges::begin(range);
    std::ptrdiff_t count = std::ranges::distance(range);
    std::ptrdiff_t gap = 1;
    while (3 * gap + 1 < count) {
        gap = 3 * gap + 1;
    }
    for (; gap > 0; gap /= 3) {
        for (std::ptrdiff_t i = gap; i < count; ++i) {
            auto item = items[i];
            std::ptrdiff_t hole = i;
            for (; hole >= gap && compare(items[hole - gap], item) > 0; hole -= gap) {
                items[hole] = items[hole - gap];
            }
            items[hole] = item;
        }
    }
}

// Ascending, with ties in the reverse of their input order. Quadratic: for short lists.
template <std::ranges::random_access_range Range, typename Compare>
void BubbleSortPtrs(Range&& range, Compare compare) {
    auto first = std::ranges::begin(range);
    for (auto next = first; next != std::ranges::end(range); ++next) {
        for (auto item = next; item != first && compare(*item, item[-1]) <= 0; --item) {
            std::iter_swap(item, item - 1);
        }
    }
}

}  // namespace yub::sc
