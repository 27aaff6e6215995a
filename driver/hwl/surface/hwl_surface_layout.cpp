#include "driver/hwl/surface/hwl_surface_layout.h"

#include <algorithm>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"

namespace yub {

HwlSurfaceLayout::HwlSurfaceLayout(DeviceBase& device)
    : SurfaceAddressClient(device.GetAdapter().Info().Gpu(), device.GetAdapter().Info().Caps()) {
    const ddi::ChipConfiguration& configuration = device.GetAdapter().Info().Caps().configuration;
    std::ranges::copy(configuration.tileModes, tileModes_.begin());
    std::ranges::copy(configuration.macroModes, macroModes_.begin());
}

HResult HwlSurfaceLayout::Reset() {
    depthSwizzles_ = 0;
    targetSwizzles_ = 0;
    otherSwizzles_ = 0;
    return kOk;
}

}  // namespace yub
