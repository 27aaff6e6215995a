#include "driver/core/system/timing.h"

#include "platform/clock.h"

namespace yub {

int64_t QpcNowMs() {
    const std::optional<int64_t> ticks = platform::PerformanceCounter();
    const std::optional<int64_t> frequency = platform::PerformanceFrequency();
    if (!ticks || !frequency) {
        return 0;
    }
    // Whole seconds apart, as ticks times 1000 overflows after some weeks on a fast counter.
    return *ticks / *frequency * 1000 + *ticks % *frequency * 1000 / *frequency;
}

HResult QpcDeadline::Start(uint32_t intervalMs) {
    const std::optional<int64_t> frequency = platform::PerformanceFrequency();
    if (!frequency) {
        return kFail;
    }
    interval_ = static_cast<int64_t>(static_cast<double>(*frequency) * (intervalMs / 1000.0));
    Restart();
    return kOk;
}

void QpcDeadline::Restart() {
    deadline_ = platform::PerformanceCounter().value_or(0) + interval_;
}

bool QpcDeadline::HasExpired() const {
    return platform::PerformanceCounter().value_or(0) >= deadline_;
}

}  // namespace yub
