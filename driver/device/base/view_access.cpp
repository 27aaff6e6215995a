// What the device's bindings read of views. The views are not built yet, so a bound view shows no resource and no
// subresources.

#include "driver/device/base/binding_state.h"
#include "driver/device/usage_tracker.h"
#include "support/not_built.h"

namespace yub {

DeviceResource* ResourceOfView(const View* view) {
    return view ? NOT_BUILT("the resource of a view") : nullptr;
}

uint32_t BindingFlagsOfView(const View&) {
    return NOT_BUILT("the binding flags of a view");
}

SubresourceRange RangeOfView(const View&) {
    return NOT_BUILT("the subresources of a view");
}

void MarkViewUsed(View&) {
    NOT_BUILT("marking the subresources of a view used");
}

uintptr_t SiblingHandleOfView(const View&) {
    return NOT_BUILT("the multimedia library's object of a view");
}

void FlushViewPending(View&, uint32_t) {
    NOT_BUILT("the pending operations of a view's subresources");
}

void UsageTracker::AddViewUsage(const View& view, UsageKind kind, uint32_t slot) {
    if (DeviceResource* resource = ResourceOfView(&view)) {
        AddRangeUsage(*resource, RangeOfView(view), kind, slot);
    }
}

void UsageTracker::RemoveViewUsage(const View& view, UsageKind kind, uint32_t slot) {
    if (DeviceResource* resource = ResourceOfView(&view)) {
        RemoveRangeUsage(*resource, RangeOfView(view), kind, slot);
    }
}

}  // namespace yub
