#pragma once

#include <array>
#include <cstdint>

#include "driver/memory/surface_address_client.h"

namespace yub {

class DeviceBase;

// The hardware layer's client of the surface address library: it holds the chip's tiling registers for the
// library, and counts the swizzles it has handed out.
class HwlSurfaceLayout final : public SurfaceAddressClient {
public:
    explicit HwlSurfaceLayout(DeviceBase& device);

    HResult Reset() override;

    const std::array<uint32_t, 32>& TileModes() const { return tileModes_; }
    const std::array<uint32_t, 16>& MacroModes() const { return macroModes_; }

private:
    std::array<uint32_t, 32> tileModes_{};
    std::array<uint32_t, 16> macroModes_{};
    // Swizzle indices handed out to depth-like surfaces, render targets and the others.
    uint32_t depthSwizzles_ = 0;
    uint32_t targetSwizzles_ = 0;
    uint32_t otherSwizzles_ = 0;
};

}  // namespace yub
