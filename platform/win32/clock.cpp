/*
 * Reads the system's performance counter and its ticks per second; a failed query or a rate that
 * isn't positive gives nullopt, so callers may divide by the rate.
 */
#include "platform/clock.h"

#include <windows.h>

namespace yub::platform {

std::optional<int64_t> PerformanceCounter() {
    LARGE_INTEGER ticks;
    return QueryPerformanceCounter(&ticks) ? std::optional(ticks.QuadPart) : std::nullopt;
}

std::optional<int64_t> PerformanceFrequency() {
    LARGE_INTEGER ticks;
    return QueryPerformanceFrequency(&ticks) && ticks.QuadPart > 0 ? std::optional(ticks.QuadPart) : std::nullopt;
}

}  // namespace yub::platform
