#include "driver/pipeline/hwl/services/internal_ops_on_gpu.h"

#include <algorithm>
#include <array>

#include "driver/memory/address/metadata_codes.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl/barrier_helper.h"
#include "driver/pipeline/hwl/dma_copy_engine.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/internal_pipeline_set.h"
#include "driver/pipeline/hwl/services/cmd_list_recorder.h"
#include "driver/pipeline/hwl/services/resource_surface.h"
#include "driver/pipeline/hwl/surface.h"
#include "driver/pipeline/hwl/surface_meta.h"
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

std::array<uint32_t, 2> HwlGpuInternalOps::FillPatternOf(const HwlSurface& surface, const HwlMetaPart& part) {
    if (part.PartKind() != HwlMetaPart::Kind::Fragment) {
        return {part.ClearCode(), part.ClearCode()};
    }
    // The identity map of every pixel, repeated over the dword or the two dwords of the fill.
    const uint32_t samples = surface.sampleCount;
    const uint32_t bits = colormeta::FragmentMaskBits(samples, samples);
    const uint64_t identity = colormeta::IdentityFragmentMask(samples, samples);
    uint64_t pattern = 0;
    for (uint32_t at = 0; at < 64; at += bits) {
        pattern |= identity << at;
    }
    return {Low32(pattern), High32(pattern)};
}

void HwlGpuInternalOps::FillMetadataRange(uint64_t address, uint64_t bytes, const std::array<uint32_t, 2>& pattern,
                                          bool copyEngine, HwlCmdList& list) {
    if (bytes < 4) {
        return;
    }
    if (copyEngine) {
        if (!engine_) {
            return;
        }
        if (pattern[0] != pattern[1]) {
            NOT_BUILT("filling metadata of 64-bit fragment masks on the copy engine, whose fills repeat one dword");
            return;
        }
        const DmaSubresource target = {.address = address, .pitch = static_cast<uint32_t>(bytes / 4), .height = 1};
        const DmaResource resource = {.bytesPerElement = 4, .subresources = std::span(&target, 1)};
        const DmaBox box = {0, 0, static_cast<uint32_t>(bytes / 4), 1};
        engine_->Copy(list, {.kind = DmaCopyRequest::Fill,
                             .destination = &resource,
                             .regionCount = 1,
                             .secondRegions = &box,
                             .fillValue = pattern[0]});
        return;
    }
    set_->Device().Barriers()->EmitFlush(list, HwlBarrierFlag::PixelPartialFlush | HwlBarrierFlag::ComputePartialFlush);
    if (pattern[0] == pattern[1]) {
        FillBuffer(address, bytes / 4, 4, {pattern[0], 0, 0, 0}, list);
    } else {
        FillBuffer(address, bytes / 8, 8, {pattern[0], pattern[1], 0, 0}, list);
    }
}

// The parts in the order colour mask, compression metadata, fragment masks; each with the code that says the
// surface's memory holds its data.
void HwlGpuInternalOps::FillMetadata(const HwlSurface& surface, uint32_t subresource, uint32_t first, uint32_t count,
                                     HwlListRecorder& recorder) {
    HwlCmdList& list = HwlCmdListRecorder::ListOf(recorder);
    const bool copyEngine = recorder.ListType() == HwlListType::Copy;
    const HwlSurface::Metadata order[] = {HwlSurface::MetadataB, HwlSurface::MetadataA, HwlSurface::MetadataD};
    for (const HwlSurface::Metadata which : order) {
        const auto* part = static_cast<const HwlMetaPart*>(surface.metadata[which]);
        if (!part) {
            continue;
        }
        const std::array<uint32_t, 2> pattern = FillPatternOf(surface, *part);
        if (subresource == kWholeSurfaceMetadata) {
            for (uint32_t index = 0; index < part->SubresourceCount(); ++index) {
                FillMetadataRange(part->Record(index).address, part->RecordBytes(index), pattern, copyEngine, list);
            }
            continue;
        }
        // The slices of a level share its metadata, each its own even share of it.
        if (subresource >= part->SubresourceCount()) {
            continue;
        }
        const uint32_t slices = std::max(surface.arraySize, 1u);
        const uint64_t perSlice = part->RecordBytes(subresource) / slices;
        const uint32_t end = std::min(first + count, slices);
        if (first < end) {
            FillMetadataRange(part->Record(subresource).address + perSlice * first, perSlice * (end - first), pattern,
                              copyEngine, list);
        }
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
