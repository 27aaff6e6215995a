#include <algorithm>

#include "driver/device/resources/ddi_resource.h"
#include "driver/pipeline/hwl/copy_records.h"
#include "driver/pipeline/hwl/surface.h"
#include "platform/ddi/geometry.h"
#include "platform/ddi/records/command_lists.h"
#include "support/bits.h"

namespace yub {
namespace {

constexpr uint32_t kSpecialKind = ToUnderlying(HwlSurfaceKind::Special);
constexpr uint32_t kDepthKind = ToUnderlying(HwlSurfaceKind::Depth);
constexpr uint32_t kBufferKind = ToUnderlying(HwlSurfaceKind::Buffer);

}  // namespace

void CopyLocation::TakeCopyFormat(uint32_t runtimeFormat) {
    const HwFormatCodes codes = HwFormatOf(runtimeFormat);
    dataFormat = codes.dataFormat;
    kind = (codes.flags & 1) ? kSpecialKind : ToUnderlying(HwlSurfaceKind::Image);
}

CopyLocation CopyLocation::FromSubresource(const HwlSurface& surface, uint32_t subresource) {
    CopyLocation location = {.surface = &surface, .dataFormat = surface.dataFormat, .kind = ToUnderlying(surface.kind)};
    if (surface.kind == HwlSurfaceKind::Buffer) {
        location.flags = Buffer;
        location.count = surface.elementCount;
        return location;
    }
    if (surface.HasFlag(HwlSurface::LinearLayout)) {
        location.flags = LinearSurface;
        location.count = surface.elementCount;
        location.width = surface.width;
        if (subresource < surface.subresources.size()) {
            const HwlSubresourceRecord& record = surface.subresources[subresource];
            location.height = record.rowPitch;
            location.depth = record.rowPitch * record.rows;
        }
        return location;
    }
    const uint32_t mips = std::max(surface.mipCount, 1u);
    const uint32_t perPlane = mips * std::max(surface.arraySize, 1u);
    location.flags = surface.kind == HwlSurfaceKind::Special ? SpecialSubresource : TextureSubresource;
    location.plane = subresource / perPlane;
    location.mip = subresource % mips;
    location.slice = (subresource % perPlane) / mips;
    location.count = 1;
    return location;
}

CopyLocation CopyLocation::FromRuntime(const HwlSurface& surface, const ddi::TextureCopyLocation& runtime) {
    if (runtime.type != ddi::CopyLocationType::PlacedFootprint) {
        return FromSubresource(surface, runtime.subresource);
    }
    CopyLocation location = FromSubresource(surface, 0);
    const ddi::PlacedFootprint& footprint = runtime.footprint;
    location.flags |= PlacedFootprint;
    location.TakeCopyFormat(ToUnderlying(footprint.format));
    if (location.kind == kSpecialKind && surface.kind != HwlSurfaceKind::Special) {
        location.kind = kDepthKind;
    }
    if (surface.kind == HwlSurfaceKind::Buffer) {
        location.kind = kBufferKind;
    }
    location.width = footprint.width;
    location.height = footprint.height;
    location.depth = footprint.depth;
    location.offset = footprint.offset;
    location.rowPitch = footprint.rowPitch;
    if (location.kind == kBufferKind) {
        location.count = footprint.width / (IsBlockCompressed(location.dataFormat) ? 4 : 1);
    } else {
        location.plane = 0;
        location.slice = 0;
        location.count = 1;
    }
    return location;
}

CopyBox CopyBox::Make(const CopyLocation& location, const ddi::Box* box) {
    CopyBox result;
    if (box) {
        result = {box->left,
                  box->top,
                  box->front,
                  box->right - std::min(box->left, box->right),
                  box->bottom - std::min(box->top, box->bottom),
                  box->back - std::min(box->front, box->back)};
    } else if (location.flags & CopyLocation::PlacedFootprint) {
        result = {0, 0, 0, location.width, location.height, location.depth};
    } else if (location.surface) {
        const HwlSurface& surface = *location.surface;
        result = {0,
                  0,
                  0,
                  std::max(surface.width >> location.mip, 1u),
                  std::max(surface.height >> location.mip, 1u),
                  std::max(surface.depth >> location.mip, 1u)};
    }
    if (IsBlockCompressed(location.dataFormat)) {
        result.x /= 4;
        result.y /= 4;
        result.width = (result.width + 3) / 4;
        result.height = (result.height + 3) / 4;
    }
    return result;
}

}  // namespace yub
