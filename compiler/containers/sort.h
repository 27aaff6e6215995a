#pragma once

// Sorts whose order of ties reaches the compiler's output, so it cannot be left to the library. The first two
// allocate nothing; `compare(a, b)` is positive when a must come after b.

#include <algorithm>
#include <cstddef>
#include <ranges>
#include <span>
#include <type_traits>
#include <utility>

#include "compiler/containers/arena.h"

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

// Stable, as std::stable_sort with `less`, but with its merge buffer in `arena`: the library's takes its buffer from
// the heap. Bottom-up merges, each of which takes from the left run on ties.
template <typename T, typename Less>
void StableSortInArena(Arena& arena, std::span<T> items, Less less) {
    static_assert(std::is_trivially_copyable_v<T>);
    const size_t count = items.size();
    if (count < 2) {
        return;
    }
    T* from = items.data();
    T* to = static_cast<T*>(arena.AllocUnsetArray(count, sizeof(T)));
    for (size_t width = 1; width < count; width *= 2) {
        for (size_t left = 0; left < count; left += 2 * width) {
            const size_t middle = std::min(left + width, count);
            const size_t right = std::min(left + 2 * width, count);
            std::merge(from + left, from + middle, from + middle, from + right, to + left, less);
        }
        std::swap(from, to);
    }
    if (from != items.data()) {
        std::copy(from, from + count, items.data());
    }
}

}  // namespace yub::sc
