#pragma once

#include <cstdint>

#include "driver/device/resources/device_resource.h"
#include "driver/hwl/surface/surface_companion.h"

namespace yub {

class HwlDevice;
class HwlSurfaceLayout;

// A buffer or texture of the device interface on this hardware: its subresources laid out by the surface address
// library in the tile mode that its shape and bindings choose.
class HwlDeviceResource final : public DeviceResource {
public:
    // Buffers start their elements at this alignment.
    static constexpr uint32_t kBufferAlignment = 256;

    HwlDeviceResource(HwlDevice& device, ResourceDescription& description);

    // Chooses the tile mode of the texture's subresources.
    HResult CompleteFromDescription() override;
    // A subresource that the device layer wants linear is laid out linear aligned.
    HResult ComputeLayout(const LayoutRequest& request, SubresourceLayout& layout) override;

    uint32_t TileMode() const { return tileMode_; }
    // What the hardware layer reads of the description.
    HwlSurfaceDesc SurfaceDesc() const;

private:
    const HwlSurfaceLayout* Layout() const;

    HwlDevice& hwl_;
    uint32_t tileMode_ = 1;
    // The swizzle of the first slice, which the others turn.
    uint32_t baseSwizzle_ = 0;
};

// The bytes of a buffer's one subresource: with the buffer-like flag, rounded up to 8 and 8 more.
uint64_t BufferLayoutBytes(const HwlSurfaceDesc& desc, uint64_t bytes);

}  // namespace yub
