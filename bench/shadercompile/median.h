// The median of a set of figures, which the compile benchmarks report of their per-shader times and ratios.

#pragma once

#include <algorithm>
#include <vector>

namespace yub::bench {

// The middle value of `values`, or the mean of the two middle ones when there is an even count; 0 for none.
inline double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::ranges::sort(values);
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace yub::bench
