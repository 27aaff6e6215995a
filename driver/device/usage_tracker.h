#pragma once

#include "driver/core/heap.h"

namespace yub {

class DeviceBase;

// Follows the use of subresources by a device's operations. The hardware layer derives its tracker from it.
class UsageTracker {
public:
    // Null when the hardware layer makes none, or it cannot start.
    static UniquePtr<UsageTracker> Create(DeviceBase& device);

    virtual ~UsageTracker() = default;

    virtual bool Init() = 0;
};

}  // namespace yub
