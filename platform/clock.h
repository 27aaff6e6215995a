#pragma once

#include <cstdint>
#include <optional>

#include "platform/api.h"

namespace yub::platform {

// A clock that never goes back, in ticks, and its ticks per second. Empty on a machine that has none.
YUB_PLATFORM_API std::optional<int64_t> PerformanceCounter();
YUB_PLATFORM_API std::optional<int64_t> PerformanceFrequency();

}  // namespace yub::platform
