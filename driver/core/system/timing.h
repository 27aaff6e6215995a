#pragma once

#include <cstdint>

#include "platform/ddi/hresult.h"

namespace yub {

// Milliseconds on the performance counter; 0 on a machine without one.
int64_t QpcNowMs();

// A moment on the performance counter that can be pushed forward by a fixed interval.
class QpcDeadline {
public:
    // kFail, and nothing changes, on a machine without a performance counter.
    HResult Start(uint32_t intervalMs);

    // Moves the deadline to one interval from now.
    void Restart();

    bool HasExpired() const;

private:
    int64_t interval_ = 0;
    int64_t deadline_ = 0;
};

}  // namespace yub
