#pragma once

#include <array>

#include "driver/pipeline/hwl/descriptor_packing.h"
#include "driver/pipeline/hwl/surface.h"

namespace yub {

struct HwlResourceLayout;

// The surface of a resource together with the surface object that the GPU device packs its views from. Only buffers
// are made: a single linear level at the resource's address.
class HwlResourceSurface final : public HwlSurface {
public:
    // Null when the layout is not one of a buffer, or without memory.
    static HwlSurface* Create(const HwlResourceLayout& layout);

    const HwlSurfaceObject& Object() const { return object_; }

    // The surface object of a surface that the device layer got from CreateSurface; null for none.
    static const HwlSurfaceObject* ObjectOf(const HwlSurface* surface);

private:
    std::array<HwlSurfaceLevel, 1> levels_{};
    HwlSurfaceObject object_;
};

}  // namespace yub
