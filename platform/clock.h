#pragma once

#include <cstdint>
#include <optional>

namespace yub::platform {

// A clock that never goes back, in ticks, and its ticks per second. Empty on a machine that has none.
std::optional<int64_t> PerformanceCounter();
std::optional<int64_t> PerformanceFrequency();

}  // namespace yub::platform
