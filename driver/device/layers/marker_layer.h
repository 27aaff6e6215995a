#pragma once

#include "driver/core/containers/ring_queue.h"
#include "driver/device/layers/device_layer.h"

namespace yub {

// The first layer of every device. It takes the runtime's private marker calls out of the stream of operations and
// keeps their values until the next reset.
class MarkerLayer final : public DeviceLayer {
public:
    // "KEZX", first character lowest.
    static constexpr uint32_t kMarkerWord = 'K' | 'E' << 8 | 'Z' << 16 | 'X' << 24;

    // Null when there is no memory.
    static DeviceLayer* Create(const LayerCreateArgs& args);

    MarkerLayer(DdiDevice& device, DeviceLayer* parent) : DeviceLayer(device, parent, LayerKind::Marker) {}

    HResult Reset() override;
    void Destroy() override;
    // A marker call carries its value in the place of the resource, with the marker word.
    HResult ReportMemoryResource(const void* resource, uint32_t word) override;
    static const void* MarkerValue(uint32_t value) { return reinterpret_cast<const void*>(uintptr_t{value}); }

    // The next topology that passes the layer is `topology` in place of its own.
    void ReplaceNextTopology(uint32_t topology) {
        pendingTopology_ = topology;
        hasPendingTopology_ = true;
    }
    void SetPrimitiveTopology(uint32_t topology) override;

    size_t QueuedMarkers() const { return markers_.Count(); }

private:
    RingQueue<uint32_t> markers_;
    bool hasPendingTopology_ = false;
    uint32_t pendingTopology_ = 0;
};

}  // namespace yub
