#include "driver/pipeline/hwl/services/resource_surface.h"

#include <algorithm>

#include "driver/core/heap.h"
#include "driver/pipeline/hwl/copy_records.h"
#include "driver/pipeline/resource_layout.h"

namespace yub {
namespace {

constexpr uint32_t kBufferDimension = 0;
constexpr uint32_t kVolumeDimension = 3;

}  // namespace

HwlSurface* HwlResourceSurface::Create(const HwlResourceLayout& layout) {
    UniquePtr<HwlResourceSurface> surface = New<HwlResourceSurface>();
    if (!surface) {
        return nullptr;
    }
    surface->width = static_cast<uint32_t>(layout.input.width);
    surface->gpuAddress = layout.address;
    if (layout.input.dimension != kBufferDimension) {
        return surface->InitTexture(layout) ? surface.release() : nullptr;
    }
    surface->kind = HwlSurfaceKind::Buffer;
    surface->flags = HwlSurface::LinearLayout;
    if (!surface->levels_.Resize(1)) {
        return nullptr;
    }
    surface->levels_[0] = {.size = layout.size,
                           .address = layout.address,
                           .width = surface->width,
                           .height = 1,
                           .depth = 1,
                           .pitch = surface->width};
    surface->object_.levels = std::span(surface->levels_.data(), 1);
    surface->object_.kind = HwlSurfaceObject::kBufferKind;
    return surface.release();
}

bool HwlResourceSurface::InitTexture(const HwlResourceLayout& layout) {
    const HwlLayoutInput& in = layout.input;
    const bool depthStencil = in.usage & HwlLayoutInput::DepthStencil;
    kind = depthStencil ? HwlSurfaceKind::Special : HwlSurfaceKind::Image;
    isDepthStencil = depthStencil;
    dataFormat = in.dataFormat;
    height = in.height;
    depth = in.depth;
    mipCount = layout.levelCount;
    arraySize = in.dimension == kVolumeDimension ? 1 : in.arraySize;
    sampleCount = in.sampleCount;
    if (!levels_.Resize(layout.levelCount) || !records_.Append(layout.subresources)) {
        return false;
    }
    const bool blocks = IsBlockCompressed(in.dataFormat);
    const bool compressed = layout.metaFlags & HwlResourceLayout::HasCompression;
    bytesPerElement_ = std::max(layout.levels[0].bitsPerElement / 8, 1u);
    for (uint32_t i = 0; i < layout.levelCount; ++i) {
        const HwlLevelLayout& level = layout.levels[i];
        // The descriptors count texels, also of block-compressed formats.
        const uint32_t scale = blocks ? 4 : 1;
        levels_[i] = {.size = level.size,
                      .address = layout.address + level.offset,
                      .width = static_cast<uint32_t>(level.width),
                      .height = level.height,
                      .depth = level.depth,
                      .pitch = level.pitch * scale,
                      .alignedHeight = level.alignedHeight * scale,
                      .tilingIndex = level.tileIndex,
                      .tileMode = level.tileMode,
                      .flags = compressed ? uint32_t{HwlSurfaceLevel::Compressed} : 0u};
    }
    subresources = std::span(records_.data(), records_.size());
    object_.levels = std::span(levels_.data(), levels_.size());
    object_.sampleCount = in.sampleCount;
    object_.sampleQuality = in.quality;
    object_.arraySize = arraySize;
    object_.mipCount = mipCount;
    object_.formatIndex = in.dataFormat;
    object_.tilingWord = layout.tileIndex;
    return true;
}

const HwlSurfaceObject* HwlResourceSurface::ObjectOf(const HwlSurface* surface) {
    const auto* made = dynamic_cast<const HwlResourceSurface*>(surface);
    return made ? &made->object_ : nullptr;
}

uint32_t HwlResourceSurface::BytesPerElement(const HwlSurface& surface) {
    const auto* made = dynamic_cast<const HwlResourceSurface*>(&surface);
    return made ? made->bytesPerElement_ : 1;
}

}  // namespace yub
