#pragma once

#include <cstdint>

#include "driver/hwl/device/hwl_device.h"

namespace yub {

class DeviceResource;

// The box of a subresource that a copy walks, in blocks; each axis runs up or, when its bit of the direction flags
// is set (x, y, z from bit 0), down.
struct SubresourceWalk {
    struct Axis {
        int64_t start = 0;
        int64_t step = 1;
    };

    uint32_t extentX = 0;
    uint32_t extentY = 0;
    uint32_t extentZ = 0;
    Axis x, y, z;
    uint64_t baseOffset = 0;
    uint32_t blockRows = 0;  // 0 past the resource's last mip level.

    // The bits of Init's directions that walk an axis from its far end back.
    static constexpr BitFlag<0> kReversedX{};
    static constexpr BitFlag<1> kReversedY{};
    static constexpr BitFlag<2> kReversedZ{};
    static SubresourceWalk Init(const DeviceResource& resource, uint32_t subresource, uint32_t extentX,
                                uint16_t extentY, uint16_t extentZ, uint32_t directions);
};

// Lists the resource's first memory object in the device's first command buffer, after flushing it.
HResult EmitResourceRefA(HwlDevice& device, DeviceResource& resource, uint32_t value);
// Fills the first `dwordCount` dwords of the resource's first memory object (no further than its end) with `value`
// through the copy engine: the second engine's buffer where the device has one, else the first buffer; then submits
// that buffer. E_FAIL when the resource has no memory or the fill could not be written.
HResult EmitResourceOpB(HwlDevice& device, DeviceResource& resource, uint32_t dwordCount, uint32_t value);
// Copies the memory of the resource into that of its paired resource, or with bit 0 of `flags` the other way round,
// as far as the smaller of the two reaches, on the device's first command buffer. E_FAIL when either has no memory
// or the copy could not be written.
HResult CopyResourceRegion(HwlDevice& device, DeviceResource& resource, DeviceResource& paired, uint32_t flags);

}  // namespace yub
