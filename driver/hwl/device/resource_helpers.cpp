#include "driver/hwl/device/resource_helpers.h"

#include "support/not_built.h"

namespace yub {

SubresourceWalk SubresourceWalk::Init(const DeviceResource&, uint32_t, uint32_t, uint16_t, uint16_t, uint32_t) {
    return NOT_BUILT(
        "the subresource walk: it needs the device layer's resources (their mip count, the layout record "
        "and base offset of a subresource, and the block height of their format)");
}

HResult EmitResourceRefA(HwlDevice&, DeviceResource&, uint32_t) {
    return NOT_BUILT(
        "listing a resource's memory in a command buffer: it needs the device layer's resources and "
        "their first memory object");
}

void EmitResourceOpB(HwlDevice&, DeviceResource&, uint32_t, uint32_t) {
    NOT_BUILT(
        "handing a resource's memory to the copy engine: it needs the device layer's resources, their first "
        "memory object and the device's copy helper");
}

HResult CopyResourceRegion(HwlDevice&, DeviceResource&, uint32_t) {
    return NOT_BUILT(
        "copying a resource into its paired resource: it needs the device layer's resources, their paired "
        "resource and memory records, and the device's copy helper");
}

}  // namespace yub
