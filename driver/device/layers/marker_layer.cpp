#include "driver/device/layers/marker_layer.h"

#include <cstdint>
#include <utility>

#include "driver/core/heap.h"

namespace yub {

DeviceLayer* MarkerLayer::Create(const LayerCreateArgs& args) {
    return New<MarkerLayer>(args.device, args.parent).release();
}

HResult MarkerLayer::Reset() {
    hasPendingTopology_ = false;
    pendingTopology_ = 0;
    while (!markers_.Empty()) {
        markers_.Pop();
    }
    return kOk;
}

void MarkerLayer::Destroy() {
    Delete(this);
}

void MarkerLayer::SetPrimitiveTopology(uint32_t topology) {
    if (std::exchange(hasPendingTopology_, false)) {
        topology = std::exchange(pendingTopology_, 0);
    }
    PassOn<DeviceOp::SetPrimitiveTopology>(&DeviceLayer::SetPrimitiveTopology, topology);
}

HResult MarkerLayer::ReportMemoryResource(const void* resource, uint32_t word) {
    if (word != kMarkerWord) {
        return PassOn<DeviceOp::ReportMemoryResource>(&DeviceLayer::ReportMemoryResource, resource, word);
    }
    // Only the low word of the place is the marker's; a marker that finds no room is dropped.
    const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(resource));
    if (value != 0) {
        static_cast<void>(markers_.Append(uint32_t{value}));
    }
    return kOk;
}

}  // namespace yub
