/*
 * Fills a surface's metadata with the codes that say its memory holds the data, and copies boxes
 * between surfaces on the DMA copy engine. FillMetadata walks the metadata parts, takes each
 * part's two-word pattern from FillPatternOf and hands address ranges to FillMetadataRange, which
 * records an engine fill on copy lists and a flush with a dispatch on others. CopyOnDma has
 * DescribeSide turn each location into an address, a pitch and an extent, then records one region.
 * Both engine paths here test engine_ first and record nothing without one.
 */
#include "driver/pipeline/hwl/services/internal_ops_on_gpu.h"

#include <algorithm>
#include <array>

#include "driver/memory/address/metadata_codes.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl/barrier_helper.h"
#include "driver/pipeline/hwl/copy_records.h"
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

// A linear side of `pitch` elements a row and `rows` rows, from `address` on.
void DescribeLinear(uint64_t address, uint32_t bytesPerElement, uint32_t pitch, uint32_t rows, uint32_t width,
                    uint32_t height, DmaSide& out) {
    // This replaces the whole resource record, so callers set the format index and mip count after
    // the call.
    out.resource = {.bytesPerElement = bytesPerElement};
    out.subresource = {.address = address, .pitch = pitch, .height = rows, .slice = pitch * rows};
    out.width = width;
    out.height = height;
}

// Buffers are rows of bytes, and a placed footprint in one is rows of its format's elements (or 4 x 4 blocks) at
// its row pitch; the subresources of textures lie as their surface's layout says, and a surface made without a
// layout is linear, as its subresource records give it.
bool DescribeSide(const CopyLocation& location, DmaSide& out) {
    const HwlSurface* surface = location.surface;
    if (!surface) {
        return false;
    }
    if (surface->kind == HwlSurfaceKind::Buffer && (location.flags & CopyLocation::PlacedFootprint)) {
        const bool blocks = IsBlockCompressed(location.dataFormat);
        const uint32_t bytes = HwlGpuInternalOps::ElementSize(location.dataFormat);
        // Partial blocks count as whole ones: a width of 10 texels makes (10 + 3) / 4 = 3 blocks.
        const uint32_t width = blocks ? (location.width + 3) / 4 : location.width;
        const uint32_t height = blocks ? (location.height + 3) / 4 : location.height;
        // The engine's pitch counts elements, so the byte pitch must divide evenly and hold a full
        // row. With 4-byte elements a pitch of 256 bytes gives 64 elements, and a row of 65 is
        // refused.
        if (location.rowPitch % bytes != 0 || location.rowPitch / bytes < width) {
            return false;
        }
        DescribeLinear(surface->gpuAddress + location.offset, bytes, location.rowPitch / bytes, height, width, height,
                       out);
        out.resource.formatIndex = location.dataFormat;
        return true;
    }
    if (surface->kind == HwlSurfaceKind::Buffer) {
        // The elements are single bytes here, so the x and width of a copy's box count bytes from
        // the location's offset.
        DescribeLinear(surface->gpuAddress + location.offset, 1, surface->width, 1, surface->width, 1, out);
        return true;
    }
    const uint32_t mips = std::max(surface->mipCount, 1u);
    // Subresources run through the levels of one slice before the next slice: with 5 levels, slice
    // 2 and mip 3 give 2 * 5 + 3 = 13. A mip count of 0 is taken as 1.
    const uint32_t index = location.slice * mips + location.mip;
    if (index >= surface->subresources.size()) {
        return false;
    }
    const HwlSubresourceRecord& record = surface->subresources[index];
    const HwlSurfaceObject* object = HwlResourceSurface::ObjectOf(surface);
    if (!object) {
        const bool blocks = IsBlockCompressed(surface->dataFormat);
        const uint32_t bytes = HwlGpuInternalOps::ElementSize(surface->dataFormat);
        // Each level halves the extent and stops at one texel. Rounding up to blocks comes after
        // the halving: width 10 at mip 2 is 2 texels, which is 1 block.
        const uint32_t width = std::max(surface->width >> location.mip, 1u);
        const uint32_t height = std::max(surface->height >> location.mip, 1u);
        const uint32_t elements = blocks ? (width + 3) / 4 : width;
        const uint32_t rows = blocks ? (height + 3) / 4 : height;
        if (record.rowPitch % bytes != 0 || record.rowPitch / bytes < elements) {
            return false;
        }
        // The record may keep more rows than the level needs. The larger number sets the distance
        // between slices, while the extent stays that of the level itself.
        DescribeLinear(surface->gpuAddress + record.offset, bytes, record.rowPitch / bytes, std::max(record.rows, rows),
                       elements, rows, out);
        out.resource.formatIndex = surface->dataFormat;
        out.resource.mipCount = mips;
        out.index = index;
        return true;
    }
    // The index check above does not bound the mip by itself. With 3 levels, slice 0 and mip 3
    // give index 3, which is the first level of slice 1; the level list has no entry 3, so the
    // location is refused here.
    if (location.mip >= object->levels.size()) {
        return false;
    }
    const HwlSurfaceLevel& level = object->levels[location.mip];
    const uint32_t bytes = HwlResourceSurface::BytesPerElement(*surface);
    out.resource = {
        .formatIndex = object->formatIndex, .bytesPerElement = bytes, .tileInfo = object->tilingWord, .mipCount = mips};
    // The address comes from the subresource's own record and the shape from its level, since the
    // slices of a level share one pitch, height and tile mode.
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
    // Parts other than the fragment masks repeat a single code word. Two equal words are what
    // later selects the 4-byte fill.
    if (part.PartKind() != HwlMetaPart::Kind::Fragment) {
        return {part.ClearCode(), part.ClearCode()};
    }
    // The identity map of every pixel, repeated over the dword or the two dwords of the fill.
    const uint32_t samples = surface.sampleCount;
    const uint32_t bits = colormeta::FragmentMaskBits(samples, samples);
    const uint64_t identity = colormeta::IdentityFragmentMask(samples, samples);
    uint64_t pattern = 0;
    // Masks of 8 bits go in at shifts 0, 8 and so on up to 56; a 64-bit mask goes in once, and its
    // two halves may differ. The step must not be 0, or the loop would not end.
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
        // The range becomes one row of dwords: 4096 bytes give a pitch of 1024 and a box from 0 to
        // 1024. The request points at these locals, so they have to outlive the Copy call.
        const DmaSubresource target = {.address = address, .pitch = static_cast<uint32_t>(bytes / 4), .height = 1};
        const DmaResource resource = {.bytesPerElement = 4, .subresources = std::span(&target, 1)};
        const DmaBox box = {0, 0, static_cast<uint32_t>(bytes / 4), 1};
        engine_->Copy(list, {.kind = DmaCopyRequest::Fill,
                             .flags = pattern[0] == pattern[1] ? 0u : uint32_t{DmaCopyRequest::PairFill},
                             .destination = &resource,
                             .regionCount = 1,
                             .secondRegions = &box,
                             .fillValue = pattern[0],
                             .fillValueHigh = pattern[1]});
        return;
    }
    // The flush has to stand in the list ahead of the dispatch that writes the range. It is
    // recorded once for each range, so a fill of many subresources holds several.
    set_->Device().Barriers()->EmitFlush(list, kFlushBeforeInternalOp);
    if (pattern[0] == pattern[1]) {
        FillBuffer(address, bytes / 4, 4, {pattern[0], 0, 0, 0}, list);
    } else {
        // The count rounds down to whole pairs: 20 bytes make 2 elements of 8 bytes, and the last
        // 4 bytes keep their content.
        FillBuffer(address, bytes / 8, 8, {pattern[0], pattern[1], 0, 0}, list);
    }
}

HwlOpView HwlGpuInternalOps::MetadataFillView(const HwlSurface& surface, HwlSurface::Metadata part,
                                              uint32_t subresource, uint64_t address, uint32_t elementBytes) {
    uint32_t flags = HwlOpView::BufferView;
    switch (part) {
    case HwlSurface::MetadataColorMask: flags |= HwlOpView::FillsColorMask; break;
    case HwlSurface::MetadataCompression: flags |= HwlOpView::FillsCompression; break;
    case HwlSurface::MetadataFragments: flags |= HwlOpView::FillsFragments; break;
    default: break;
    }
    // The colour metadata that HwlResourceSurface makes covers at most 16 subresources, 128 bytes
    // of clear values at 8 each, so their numbers fit the four bits of this field.
    if (subresource != kWholeSurfaceMetadata) {
        flags = HwlOpView::kFilledSubresource.With(flags, subresource);
    }
    // The part's memory need not follow the surface's: the offset wraps to it.
    return {.surface = &surface,
            .format = RawFormatBySize(elementBytes),
            .numberType = kRawNumberType,
            .flags = flags,
            .offset = address - surface.gpuAddress};
}

// The parts in the order colour mask, compression metadata, fragment masks; each with the code that says the
// surface's memory holds its data. A depth surface's depth metadata has every block held by the surface.
void HwlGpuInternalOps::FillMetadata(const HwlSurface& surface, uint32_t subresource, uint32_t first, uint32_t count,
                                     HwlListRecorder& recorder) {
    HwlCmdList& list = HwlCmdListRecorder::ListOf(recorder);
    const bool copyEngine = recorder.ListType() == HwlListType::Copy;
    const HwlSurface::Metadata order[] = {HwlSurface::MetadataColorMask, HwlSurface::MetadataCompression,
                                          HwlSurface::MetadataFragments};
    for (const HwlSurface::Metadata which : order) {
        // The cast is unchecked: a slot in this order must hold a HwlMetaPart or null.
        const auto* part = static_cast<const HwlMetaPart*>(surface.metadata[which]);
        if (!part) {
            continue;
        }
        const std::array<uint32_t, 2> pattern = FillPatternOf(surface, *part);
        // This is the same test that FillMetadataRange makes, so the view's element size agrees
        // with that of the dispatch. Change both together.
        const uint32_t elementBytes = pattern[0] == pattern[1] ? 4 : 8;
        auto fill = [&](uint64_t address, uint64_t bytes) {
            const HwlOpView view = MetadataFillView(surface, which, subresource, address, elementBytes);
            // Adding the base undoes the unsigned wrap of the offset. For a surface at 0x5000 and
            // a part at 0x3000 the offset is 2^64 - 0x2000, and the sum is 0x3000 again.
            FillMetadataRange(view.surface->gpuAddress + view.offset, bytes, pattern, copyEngine, list);
        };
        if (subresource == kWholeSurfaceMetadata) {
            // The slice range is ignored here. HwlResourceSurface lays out a level's bytes on its
            // first slice and 0 on the further ones; ranges below 4 bytes end at the start of
            // FillMetadataRange.
            for (uint32_t index = 0; index < part->SubresourceCount(); ++index) {
                fill(part->Record(index).address, part->RecordBytes(index));
            }
            continue;
        }
        // The slices of a level share its metadata, each its own even share of it.
        if (subresource >= part->SubresourceCount()) {
            continue;
        }
        const uint32_t slices = std::max(surface.arraySize, 1u);
        // With 4096 bytes over 4 slices each share is 1024; first 1 and count 2 then fill 2048
        // bytes from offset 1024.
        const uint64_t perSlice = part->RecordBytes(subresource) / slices;
        const uint32_t end = std::min(first + count, slices);
        // The end is cut to the slice count, so a first slice at or past it leaves nothing to
        // fill. The test also keeps the unsigned difference below from wrapping.
        if (first < end) {
            fill(part->Record(subresource).address + perSlice * first, perSlice * (end - first));
        }
    }
    // Depth metadata is not in the order above and takes no slice range, so it has its own fill.
    if (surface.Has(HwlSurface::MetadataDepth)) {
        FillDepthMetadata(surface, subresource, copyEngine, list);
    }
}

void HwlGpuInternalOps::CopyOnDma(const CopyLocation& source, const CopyBox& box, const CopyLocation& destination,
                                  const CopyPoint& point, HwlListRecorder& list) {
    DmaSide from;
    DmaSide to;
    if (!engine_ || box.width == 0 || box.height == 0) {
        return;
    }
    // Like the other internal operations, a copy of sides that cannot be described (no such subresource, a row
    // pitch that does not hold the rows) writes nothing and reports nothing.
    if (!DescribeSide(source, from) || !DescribeSide(destination, to)) {
        return;
    }
    // The spans are set after both sides are described, because DescribeSide replaces the resource
    // records. They point into these two locals, which must stay in place until Copy returns.
    from.resource.subresources = std::span(&from.subresource, 1);
    to.resource.subresources = std::span(&to.subresource, 1);
    // The last two numbers are the edges one past the box: x 8 with width 16 runs from 8 to 24.
    const DmaBox sourceBox = {box.x, box.y, box.x + box.width, box.y + box.height};
    const DmaBox destinationBox = {point.x, point.y, point.x + box.width, point.y + box.height};
    const bool whole = box.x == 0 && box.y == 0 && box.width == from.width && box.height == from.height;
    // Both subresource numbers are 0 because each resource lists just the one subresource, whose
    // address DescribeSide has already worked out.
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
