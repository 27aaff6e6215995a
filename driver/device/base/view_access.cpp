// What the device's bindings read of views.

#include "driver/device/base/binding_state.h"
#include "driver/device/resources/view.h"
#include "driver/device/usage_tracker.h"

namespace yub {

// Gives binding and usage-tracking code what it needs of a view without exposing the view's own
// type: its resource, its subresource range and a few forwarded calls. Adding and removing usage
// follow the same path, from view to resource to range, so both act on the same subresources as
// long as the view's record is unchanged.
DeviceResource* ResourceOfView(const View* view) {
    return view ? view->Resource() : nullptr;
}

uint32_t BindingFlagsOfView(const View& view) {
    return view.CreationFlags();
}

SubresourceRange RangeOfView(const View& view) {
    const ViewRecord& record = view.Record();
    return {.wholeResource = (record.flags & ViewRecord::kWholeResource) != 0,
            .firstMip = record.firstMip,
            .mipCount = record.mipCount,
            .firstSlice = record.firstSlice,
            .sliceCount = record.sliceCount};
}

void MarkViewUsed(View& view) {
    view.MarkUsed();
}

uintptr_t SiblingHandleOfView(const View& view) {
    return reinterpret_cast<uintptr_t>(view.SiblingHandle());
}

void FlushViewPending(View& view, uint32_t mode) {
    view.FlushPendingSubresources(mode);
}

void UsageTracker::AddViewUsage(const View& view, UsageKind kind, uint32_t slot) {
    // A view without a resource adds no usage, and removal below skips it in the same way.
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
