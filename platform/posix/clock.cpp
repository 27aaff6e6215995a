/*
 * Gives the time in ticks of the steady clock, and how many such ticks make a second.
 */
#include "platform/clock.h"

#include <chrono>

namespace yub::platform {

using Clock = std::chrono::steady_clock;

std::optional<int64_t> PerformanceCounter() {
    return Clock::now().time_since_epoch().count();
}

std::optional<int64_t> PerformanceFrequency() {
    return Clock::period::den / Clock::period::num;
}

}  // namespace yub::platform
