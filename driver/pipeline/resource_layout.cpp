#include "driver/pipeline/resource_layout.h"

#include <algorithm>
#include <bit>

#include "driver/pipeline/layout/layout_service.h"
#include "support/not_built.h"

namespace yub {
namespace {

// The dimension kind of resources without one: buffers.
constexpr uint32_t kNoDimension = 0;
constexpr uint64_t kMaxExtent = 16384;
constexpr uint32_t kMaxMipCount = 15;
// A buffer is laid out as one row of bytes.
constexpr uint32_t kBufferElementBits = 8;

// What every description must satisfy before the address library sees it.
HwlStatus ValidateLayout(const HwlLayoutInput& in) {
    const bool extents = in.width >= 1 && (in.dimension == kNoDimension || in.width <= kMaxExtent) && in.height >= 1 &&
                         in.height <= kMaxExtent && in.depth >= 1 && in.depth <= kMaxExtent && in.arraySize >= 1 &&
                         (in.depth == 1 || in.arraySize == 1);
    if (!extents) {
        return HwlStatus::MissingData;
    }
    const uint64_t largest = std::max({in.width, uint64_t{in.height}, uint64_t{in.depth}});
    const uint32_t fullChain = 1 + static_cast<uint32_t>(std::bit_width(largest - 1));
    if (in.mipCount > fullChain || in.mipCount >= kMaxMipCount) {
        return HwlStatus::MissingData;
    }
    const bool samples = in.sampleCount == 1 || in.sampleCount == 2 || in.sampleCount == 4 || in.sampleCount == 8 ||
                         in.sampleCount == 16;
    return samples ? HwlStatus::Ok : HwlStatus::MissingData;
}

}  // namespace

HwlStatus HwlComputeResourceLayout(const HwlLayoutService& addressing, HwlResourceLayout& layout) {
    const HwlLayoutInput& in = layout.input;
    YUB_RETURN_STATUS(ValidateLayout(in));
    if (in.dimension != kNoDimension) {
        return NotBuiltStatus(NOT_BUILT("the tiled layouts of textures, their metadata and 64 KB tiling"));
    }
    if (in.width > UINT32_MAX) {
        return HwlStatus::Unsupported;
    }
    addr::LayoutInput request;
    request.tiling.mode = addr::TileMode::LinearGeneral;
    request.bitsPerElement = kBufferElementBits;
    request.samples = in.sampleCount;
    request.fragments = in.sampleCount;
    request.width = static_cast<uint32_t>(in.width);
    request.height = 1;
    request.slices = 1;
    addr::LayoutOutput output;
    if (addressing.Library().ComputeSurfaceLayout(request, output) != addr::Status::Ok) {
        return HwlStatus::Failed;
    }
    layout.size = output.surfaceBytes;
    layout.alignment = std::max(output.baseAlignment, 1u);
    layout.tileIndex = HwlResourceLayout::kLinearTileIndex;
    return HwlStatus::Ok;
}

}  // namespace yub
