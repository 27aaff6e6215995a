#include "driver/pipeline/hwl/services/internal_ops_on_gpu.h"

#include <algorithm>
#include <array>

#include "driver/pipeline/hwl/dma_copy_engine.h"
#include "driver/pipeline/hwl/services/cmd_list_recorder.h"
#include "driver/pipeline/hwl/services/resource_surface.h"
#include "driver/pipeline/hwl/surface.h"
#include "support/not_built.h"

namespace yub {
namespace {

// A side of a copy as the copy engine sees it, with the records that it owns for the copy.
struct DmaSide {
    DmaResource resource;
    DmaSubresource subresource;
    uint32_t index = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Buffers are rows of bytes; the subresources of textures lie as their surface's layout says.
bool DescribeSide(const CopyLocation& location, DmaSide& out) {
    const HwlSurface* surface = location.surface;
    if (!surface) {
        return false;
    }
    if (surface->kind == HwlSurfaceKind::Buffer) {
        out.resource = {.bytesPerElement = 1};
        out.subresource = {.address = surface->gpuAddress + location.offset,
                           .pitch = surface->width,
                           .height = 1,
                           .slice = surface->width};
        out.width = surface->width;
        out.height = 1;
        return true;
    }
    const HwlSurfaceObject* object = HwlResourceSurface::ObjectOf(surface);
    const uint32_t mips = std::max(surface->mipCount, 1u);
    const uint32_t index = location.slice * mips + location.mip;
    if (!object || location.mip >= object->levels.size() || index >= surface->subresources.size()) {
        return false;
    }
    const HwlSurfaceLevel& level = object->levels[location.mip];
    const HwlSubresourceRecord& record = surface->subresources[index];
    const uint32_t bytes = HwlResourceSurface::BytesPerElement(*surface);
    out.resource = {
        .formatIndex = object->formatIndex, .bytesPerElement = bytes, .tileInfo = object->tilingWord, .mipCount = mips};
    out.subresource = {.address = surface->gpuAddress + record.offset,
                       .pitch = level.pitch,
                       .height = level.alignedHeight,
                       .slice = level.pitch * level.alignedHeight,
                       .tileBits = level.tileSwizzle,
                       .tileGroup = level.tilingIndex,
                       .arrayMode = level.tileMode};
    out.index = index;
    out.width = level.width;
    out.height = level.height;
    return true;
}

}  // namespace

void HwlGpuInternalOps::FillMetadata(const HwlSurface& surface, uint32_t subresource, uint32_t, uint32_t,
                                     HwlListRecorder& recorder) {
    const HwlSurface::Metadata colourParts[] = {HwlSurface::MetadataA, HwlSurface::MetadataB, HwlSurface::MetadataD};
    if (std::ranges::any_of(colourParts, [&](HwlSurface::Metadata part) { return surface.Has(part); })) {
        NOT_BUILT("filling the colour metadata parts of a surface with their clear codes");
        return;
    }
    if (surface.Has(HwlSurface::MetadataC)) {
        FillDepthMetadata(surface, subresource, recorder.ListType() == HwlListType::Copy,
                          HwlCmdListRecorder::ListOf(recorder));
    }
}

void HwlGpuInternalOps::CopyOnDma(const CopyLocation& source, const CopyBox& box, const CopyLocation& destination,
                                  const CopyPoint& point, HwlListRecorder& list) {
    DmaSide from;
    DmaSide to;
    if (!engine_ || !DescribeSide(source, from) || !DescribeSide(destination, to)) {
        NOT_BUILT("DMA copies of placed footprints and of surfaces without layouts");
        return;
    }
    from.resource.subresources = std::span(&from.subresource, 1);
    to.resource.subresources = std::span(&to.subresource, 1);
    const DmaBox sourceBox = {box.x, box.y, box.x + box.width, box.y + box.height};
    const DmaBox destinationBox = {point.x, point.y, point.x + box.width, point.y + box.height};
    const bool whole = box.x == 0 && box.y == 0 && box.width == from.width && box.height == from.height;
    const DmaCopyRequest request = {.kind = DmaCopyRequest::Copy,
                                    .flags = whole ? 0u : uint32_t{DmaCopyRequest::SubWindow},
                                    .source = &from.resource,
                                    .sourceSubresource = 0,
                                    .destination = &to.resource,
                                    .destinationSubresource = 0,
                                    .regionCount = 1,
                                    .firstRegions = &sourceBox,
                                    .secondRegions = &destinationBox};
    engine_->Copy(HwlCmdListRecorder::ListOf(list), request);
}

}  // namespace yub
