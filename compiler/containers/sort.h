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

// The shell sort again, for comparisons that need the caller's `context`: each one is handed the same context.
template <std::ranges::random_access_range Range, typename Compare, typename Context>
void ShellSortPtrsCtx(Range&& range, Compare compare, Context&& context) {
    ShellSortPtrs(range, [&](const auto& a, const auto& b) { return compare(a, b, context); });
}

// Ascending, with ties in the reverse of their input order. Quadratic: for short lists. Exchange passes leave ties
// in their input order; a second sweep then reverses each run whose neighbours compare neither way. A comparison
// that is not symmetric in its ties sees exactly these calls, so the two steps are kept apart.
template <std::ranges::random_access_range Range, typename Compare>
void BubbleSortPtrs(Range&& range, Compare compare) {
    auto items = std::ranges::begin(range);
    const std::ptrdiff_t count = std::ranges::distance(range);
    for (std::ptrdiff_t n = count; n >= 1; --n) {
        for (std::ptrdiff_t k = 1; k < n; ++k) {
            if (compare(items[k - 1], items[k]) > 0) {
                std::iter_swap(items + (k - 1), items + k);
            }
        }
    }
    const auto neither = [&](std::ptrdiff_t left) {
        return compare(items[left], items[left + 1]) <= 0 && compare(items[left + 1], items[left]) <= 0;
    };
    std::ptrdiff_t i = count - 1;
    while (i > 0) {
        if (compare(items[i - 1], items[i]) != 0 || compare(items[i], items[i - 1]) != 0) {
            --i;
            continue;
        }
        std::ptrdiff_t j = i - 1;
        while (j > 0 && neither(j - 1)) {
            --j;
        }
        std::reverse(items + j, items + (i + 1));
        i = std::max<std::ptrdiff_t>(j, 1) - 1;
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
