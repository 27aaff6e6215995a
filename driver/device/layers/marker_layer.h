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

    // The record of a marker call.
    struct MarkerRecord {
        uint32_t value;
        uint32_t marker;
    };

    // Null when there is no memory.
    static DeviceLayer* Create(const LayerCreateArgs& args);

    MarkerLayer(DdiDevice& device, DeviceLayer* parent) : DeviceLayer(device, parent, LayerKind::Marker) {}

    HResult Reset() override;
    void Destroy() override;
    HResult ReportMemoryResource(const void* resource, uint32_t word) override;

    size_t QueuedMarkers() const { return markers_.Count(); }

private:
    RingQueue<uint32_t> markers_;
};

}  // namespace yub
