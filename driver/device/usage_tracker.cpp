#include "driver/device/usage_tracker.h"

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/object_factory.h"

namespace yub {

UniquePtr<UsageTracker> UsageTracker::Create(DeviceBase& device) {
    UniquePtr<UsageTracker> tracker(device.Factory().CreateUsageTracker(device));
    if (tracker && !tracker->Init()) {
        tracker.reset();
    }
    return tracker;
}

}  // namespace yub
