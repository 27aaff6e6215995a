#include "driver/pipeline/hwl/services/resource_surface.h"

#include "driver/core/heap.h"
#include "driver/pipeline/resource_layout.h"
#include "support/not_built.h"

namespace yub {
namespace {

constexpr uint32_t kBufferDimension = 0;

}  // namespace

HwlSurface* HwlResourceSurface::Create(const HwlResourceLayout& layout) {
    if (layout.input.dimension != kBufferDimension) {
        return NOT_BUILT("the surfaces of textures");
    }
    UniquePtr<HwlResourceSurface> surface = New<HwlResourceSurface>();
    if (!surface) {
        return nullptr;
    }
    surface->kind = HwlSurfaceKind::Buffer;
    surface->flags = HwlSurface::LinearLayout;
    surface->width = static_cast<uint32_t>(layout.input.width);
    surface->gpuAddress = layout.address;
    HwlSurfaceLevel& level = surface->levels_[0];
    level = {.size = layout.size,
             .address = layout.address,
             .width = surface->width,
             .height = 1,
             .depth = 1,
             .pitch = surface->width};
    surface->object_.levels = surface->levels_;
    return surface.release();
}

const HwlSurfaceObject* HwlResourceSurface::ObjectOf(const HwlSurface* surface) {
    const auto* made = dynamic_cast<const HwlResourceSurface*>(surface);
    return made ? &made->object_ : nullptr;
}

}  // namespace yub
