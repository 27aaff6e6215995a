#include "driver/device/layers/marker_layer.h"

#include <cstring>

#include "driver/core/heap.h"

namespace yub {

DeviceLayer* MarkerLayer::Create(const LayerCreateArgs& args) {
    return New<MarkerLayer>(args.device, args.parent).release();
}

HResult MarkerLayer::Reset() {
    while (!markers_.Empty()) {
        markers_.Pop();
    }
    return kOk;
}

void MarkerLayer::Destroy() {
    Delete(this);
}

HResult MarkerLayer::ReportMemoryResource(const void* resource, uint32_t word) {
    MarkerRecord record{};
    if (resource) {
        std::memcpy(&record, resource, sizeof record);
    }
    if (!resource || record.marker != kMarkerWord) {
        return PassOn<DeviceOp::ReportMemoryResource>(&DeviceLayer::ReportMemoryResource, resource, word);
    }
    // A marker that finds no room is dropped.
    if (record.value != 0) {
        static_cast<void>(markers_.Append(std::move(record.value)));
    }
    return kOk;
}

}  // namespace yub
