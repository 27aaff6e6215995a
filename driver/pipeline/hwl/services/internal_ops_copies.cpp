// Copies by compute dispatches: between buffers, between images, and between images and buffers that hold rows and
// slices of elements. Copy lists take the DMA copy engine instead.

#include <algorithm>
#include <bit>

#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl/barrier_helper.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/internal_pipeline_set.h"
#include "driver/pipeline/hwl/services/cmd_list_recorder.h"
#include "driver/pipeline/hwl/services/internal_ops_on_gpu.h"
#include "driver/pipeline/hwl/surface.h"
#include "support/bits.h"

namespace yub {
namespace {

// Compute rows of the copies.
enum CopyRow : uint32_t {
    WholeCopy2D = 8,
    WholeCopy1D = 9,
    WholeCopy3D = 10,
    SampleCopy = 11,
    BufferCopy = 12,
    BoxCopy2D = 13,
    BoxCopy1D = 14,
    BoxCopy3D = 15,
    // A box copy that overlaps itself: the box copy's row plus this.
    kBackwards = 3,
    ImageToBuffer2D = 19,
    DepthToBuffer = 20,
    ImageToBuffer1D = 21,
    ImageToBuffer3D = 22,
    BufferToImage2D = 23,
    BufferToImage1D = 24,
    BufferToImage3D = 25,
    BufferToBuffer = 26,
};

// The constants of the copies between images and buffers of rows, as their programs read them: the box's corner in the
// source and the point in the destination, the extent and the layers, then what the row adds. Between two images: the
// axes to walk backwards, both z coordinates, and of a multisampled copy the log2 of the samples and the last sample.
// A buffer of rows, which starts at its view, gives its row and slice pitches instead, and the z coordinates follow.
// A copy between two buffers of rows reads its own order (CopyImages).
enum CopyConstant : uint32_t {
    kSourceX,
    kSourceY,
    kDestinationX,
    kDestinationY,
    kWidth,
    kHeight,
    kLayers,
    kBackwardAxes,
    kSourceZ,
    kDestinationZ,
    kSampleShift,
    kLastSample,
    kCopyConstants,
    kRowPitch = kBackwardAxes,
    kSlicePitch = kSourceZ,
    kRowsSourceZ = kDestinationZ,
    kRowsDestinationZ = kSampleShift,
};
using CopyConstants = std::array<uint32_t, kCopyConstants>;

constexpr uint32_t kDepthStencilFormat = 21;
constexpr uint32_t kStencilPlaneFormat = 6;

bool IsBlockFormat(uint32_t format) {
    return IsBlockCompressed(format);
}

// The side of a copy that a location names. A placed footprint in a buffer is a buffer of rows and slices.
HwlOpView ViewOf(const CopyLocation& location) {
    HwlOpView view = {.surface = location.surface,
                      .format = location.dataFormat,
                      .mip = location.mip,
                      .firstSlice = location.slice,
                      .plane = location.plane};
    const bool buffer = location.surface && location.surface->kind == HwlSurfaceKind::Buffer;
    if (buffer && (location.flags & CopyLocation::PlacedFootprint)) {
        const uint32_t rows = IsBlockFormat(location.dataFormat) ? (location.height + 3) / 4 : location.height;
        view.flags = HwlOpView::BufferView | HwlOpView::BufferAsImage;
        view.offset = location.offset;
        view.rowPitch = location.rowPitch;
        view.slicePitch = location.rowPitch * rows;
        view.sliceCount = std::max(location.depth, 1u);
    } else if (buffer) {
        view.flags = HwlOpView::BufferView;
        view.format = 6;
    } else if (location.plane == 1 && location.surface && location.surface->hasSecondPlane) {
        // The stencil plane holds one byte for each element.
        view.format = kStencilPlaneFormat;
    } else if (location.plane == 0 && location.surface && location.surface->hasSecondPlane) {
        // With the stencil in a plane of its own, the depth plane's elements hold the depth alone, also where the
        // format's element would hold both.
        const HwlDepthAsColor color = HwlGpuInternalOps::DepthAsColor(location.dataFormat);
        if (color.format != 0) {
            view.format = color.format;
        }
    }
    return view;
}

// The extent of a side's subresource, in elements.
std::array<uint32_t, 2> ExtentOf(const HwlOpView& view) {
    const HwlSurface& surface = *view.surface;
    uint32_t width = std::max(surface.width >> view.mip, 1u);
    uint32_t height = std::max(surface.height >> view.mip, 1u);
    if (IsBlockFormat(view.format)) {
        width = (width + 3) / 4;
        height = (height + 3) / 4;
    }
    return {width, height};
}

uint32_t Log2(uint32_t value) {
    return static_cast<uint32_t>(std::bit_width(value)) - 1;
}

}  // namespace

void HwlGpuInternalOps::CopyRegion(const CopyLocation& source, const CopyBox& box, const CopyLocation& destination,
                                   const CopyPoint& point, HwlListRecorder& recorder) {
    if (recorder.ListType() == HwlListType::Copy) {
        CopyOnDma(source, box, destination, point, recorder);
        return;
    }
    if (!source.surface || !destination.surface || box.Volume() == 0) {
        return;
    }
    HwlCmdList& list = HwlCmdListRecorder::ListOf(recorder);
    const HwlOpView from = ViewOf(source);
    const HwlOpView to = ViewOf(destination);
    if (from.IsBuffer() && to.IsBuffer() && !from.IsBufferAsImage() && !to.IsBufferAsImage()) {
        CopyBuffers(from, box, to, point, list);
    } else {
        CopyImages(from, box, to, point, list);
    }
}

// Whole subresources, mip by mip, with all their slices; buffers in one copy.
void HwlGpuInternalOps::CopyResource(const HwlSurface& source, const HwlSurface& destination,
                                     HwlListRecorder& recorder) {
    if (recorder.ListType() == HwlListType::Copy) {
        for (uint32_t subresource = 0; subresource < source.SubresourceCount(); ++subresource) {
            const CopyLocation from = CopyLocation::FromSubresource(source, subresource);
            const CopyLocation to = CopyLocation::FromSubresource(destination, subresource);
            CopyOnDma(from, CopyBox::Make(from, nullptr), to, {}, recorder);
        }
        return;
    }
    HwlCmdList& list = HwlCmdListRecorder::ListOf(recorder);
    if (source.kind == HwlSurfaceKind::Buffer) {
        const HwlOpView from = {.surface = &source, .format = 6, .flags = HwlOpView::BufferView};
        const HwlOpView to = {.surface = &destination, .format = 6, .flags = HwlOpView::BufferView};
        CopyBuffers(from, {0, 0, 0, source.width, 1, 1}, to, {}, list);
        return;
    }
    const uint32_t slices = std::max(source.arraySize, 1u);
    for (uint32_t mip = 0; mip < std::max(source.mipCount, 1u); ++mip) {
        if (mip != 0) {
            set_->Device().Barriers()->EmitFlush(list, kFlushBeforeInternalOp);
        }
        const HwlOpView from = {
            .surface = &source, .format = source.dataFormat, .mip = mip, .firstSlice = 0, .sliceCount = slices};
        HwlOpView to = from;
        to.surface = &destination;
        const std::array<uint32_t, 2> extent = ExtentOf(from);
        const uint32_t back = slices < 2 ? std::max(source.depth >> mip, 1u) : slices;
        CopyImages(from, {0, 0, 0, extent[0], extent[1], back}, to, {}, list);
    }
}

// Elements of 4 bytes where the offsets and the size allow, else of 2, else bytes.
void HwlGpuInternalOps::CopyBuffers(const HwlOpView& source, const CopyBox& box, const HwlOpView& destination,
                                    const CopyPoint& point, HwlCmdList& list) {
    const uint64_t from = source.offset + box.x;
    const uint64_t to = destination.offset + point.x;
    const uint64_t bytes = box.width;
    const uint64_t alignment = from | to | bytes;
    const uint32_t element = alignment % 4 == 0 ? 4 : alignment % 2 == 0 ? 2 : 1;
    const uint32_t format = RawFormatBySize(element);
    const auto count = static_cast<uint32_t>(bytes / element);
    const uint32_t descriptorDwords = set_->DispatchDescriptorDwords();
    std::array<uint32_t, 16> descriptors{};
    MakeBufferView(destination.surface->gpuAddress + to, bytes, format, std::span(descriptors).first(descriptorDwords));
    MakeBufferView(source.surface->gpuAddress + from, bytes, format,
                   std::span(descriptors).subspan(descriptorDwords, descriptorDwords));
    const std::array<uint32_t, 3> groups = GroupsFor(BufferCopy, count, 1, 1);
    const uint32_t rowThreads = groups[0] * kInternalComputePipelineTable[BufferCopy].groupSize[0];
    const uint32_t constants[] = {count, rowThreads, 0, 0};
    WriteDispatch(BufferCopy, descriptors, 2, false, constants, groups, list);
}

namespace {

// A buffer of rows starts its view at the given texel; its row and slice pitches go into the constants in elements.
void MakeRowBufferView(const HwlGpuInternalOps& ops, const HwlOpView& view, uint32_t x, uint32_t y, uint32_t z,
                       std::span<uint32_t> out, CopyConstants& constants) {
    const uint32_t element = HwlGpuInternalOps::ElementSize(view.format);
    const uint64_t start =
        view.offset + uint64_t{z} * view.slicePitch + uint64_t{y} * view.rowPitch + uint64_t{x} * element;
    const uint64_t bytes = view.surface->width > start ? view.surface->width - start : 0;
    ops.MakeBufferView(view.surface->gpuAddress + start, bytes, HwlGpuInternalOps::RawFormatBySize(element), out);
    constants[kRowPitch] = view.rowPitch / element;
    constants[kSlicePitch] = view.slicePitch / element;
}

// The row of a copy between two images, of their dimension and of the whole images or a box, its constants and its
// layers: those of a volume, or the slices (times the samples of a multisampled copy). A box that overlaps its
// destination runs backwards.
uint32_t ImageToImageRow(const HwlOpView& source, const CopyBox& box, const HwlOpView& destination,
                         const CopyPoint& point, uint32_t sourceWord, CopyConstants& constants, uint32_t& layers) {
    const std::array<uint32_t, 2> sourceExtent = ExtentOf(source);
    const std::array<uint32_t, 2> destinationExtent = ExtentOf(destination);
    // The whole copy has no constants to bound it by, so both extents must be the box's.
    const bool whole = box.x == 0 && box.y == 0 && point.x == 0 && point.y == 0 && box.width == sourceExtent[0] &&
                       box.height == sourceExtent[1] && sourceExtent == destinationExtent;
    const uint32_t dimension = sourceWord & 7;
    const bool volume = dimension & HwlImageView::ThreeDimensional;
    const bool plane = dimension & HwlImageView::TwoDimensional;
    layers = volume ? box.depth : source.sliceCount;
    constants = {};
    constants[kSourceX] = box.x;
    constants[kSourceY] = box.y;
    constants[kDestinationX] = point.x;
    constants[kDestinationY] = point.y;
    constants[kWidth] = box.width;
    constants[kHeight] = box.height;
    constants[kLayers] = layers;
    constants[kSourceZ] = box.z;
    constants[kDestinationZ] = point.z;
    if (source.surface->sampleCount >= 2) {
        const uint32_t samples = source.surface->sampleCount;
        layers = source.sliceCount * samples;
        constants[kLayers] = layers;
        constants[kSampleShift] = Log2(samples);
        constants[kLastSample] = samples - 1;
        return SampleCopy;
    }
    const uint32_t boxRow = plane ? BoxCopy2D : volume ? BoxCopy3D : BoxCopy1D;
    const uint32_t wholeRow = plane ? WholeCopy2D : volume ? WholeCopy3D : WholeCopy1D;
    const bool wholeVolume = whole && box.z == 0 && point.z == 0 && box.depth == source.surface->depth;
    if (!wholeVolume) {
        // The rows of whole copies take no constants and walk forwards, so a copy that overlaps itself, whole or not,
        // takes the box row that walks from the far end of each axis that it moves along.
        if (const uint32_t overlap = HwlGpuInternalOps::CopyOverlap(source, box, destination, point)) {
            constants[kBackwardAxes] = overlap;
            return boxRow + kBackwards;
        }
    }
    return whole ? wholeRow : boxRow;
}

}  // namespace

// The box lies in the source, the point in the destination; a side that is a buffer of rows starts its view at the
// box or the point, so that only the image side's coordinates go into the constants.
void HwlGpuInternalOps::CopyImages(const HwlOpView& source, const CopyBox& box, const HwlOpView& destination,
                                   const CopyPoint& point, HwlCmdList& list) {
    // The copy steps through a buffer of rows by its elements, so pitches that hold no whole number of them (elements
    // of three dwords, in rows 256 bytes apart) are not stepped: each row is copied on its own, from a view that
    // starts at it.
    const auto stepsRowsUnevenly = [](const HwlOpView& view) {
        const uint32_t element = ElementSize(view.format);
        return view.IsBufferAsImage() && (view.rowPitch % element != 0 || view.slicePitch % element != 0);
    };
    if ((stepsRowsUnevenly(source) || stepsRowsUnevenly(destination)) && (box.height > 1 || box.depth > 1)) {
        for (uint32_t z = 0; z < box.depth; ++z) {
            for (uint32_t y = 0; y < box.height; ++y) {
                CopyImages(source, {box.x, box.y + y, box.z + z, box.width, 1, 1}, destination,
                           {point.x, point.y + y, point.z + z}, list);
            }
        }
        return;
    }
    const uint32_t descriptorDwords = set_->DispatchDescriptorDwords();
    std::array<uint32_t, 16> descriptors{};
    const std::span<uint32_t> destinationDescriptor = std::span(descriptors).first(descriptorDwords);
    const std::span<uint32_t> sourceDescriptor = std::span(descriptors).subspan(descriptorDwords, descriptorDwords);
    CopyConstants constants{};
    uint32_t row = 0;
    uint32_t layers = box.depth;
    if (source.IsBufferAsImage() && destination.IsBufferAsImage()) {
        MakeRowBufferView(*this, destination, point.x, point.y, point.z, destinationDescriptor, constants);
        const uint32_t destinationRow = constants[kRowPitch];
        const uint32_t destinationSlice = constants[kSlicePitch];
        MakeRowBufferView(*this, source, box.x, box.y, box.z, sourceDescriptor, constants);
        const uint32_t sourceRow = constants[kRowPitch];
        const uint32_t sourceSlice = constants[kSlicePitch];
        // Both sides start at their views: the extent and both sides' pitches.
        constants = {box.width, box.height, box.depth, sourceRow, sourceSlice, destinationRow, destinationSlice};
        row = BufferToBuffer;
    } else if (source.IsBufferAsImage()) {
        const uint32_t word = MakeImageView(destination, destinationDescriptor);
        MakeRowBufferView(*this, source, box.x, box.y, box.z, sourceDescriptor, constants);
        row = (word & HwlImageView::TwoDimensional)     ? BufferToImage2D
              : (word & HwlImageView::ThreeDimensional) ? BufferToImage3D
                                                        : BufferToImage1D;
        constants[kDestinationX] = point.x;
        constants[kDestinationY] = point.y;
        constants[kRowsDestinationZ] = point.z;
    } else if (destination.IsBufferAsImage()) {
        const uint32_t word = MakeImageView(source, sourceDescriptor);
        MakeRowBufferView(*this, destination, point.x, point.y, point.z, destinationDescriptor, constants);
        row = (word & HwlImageView::TwoDimensional)     ? ImageToBuffer2D
              : (word & HwlImageView::ThreeDimensional) ? ImageToBuffer3D
                                                        : ImageToBuffer1D;
        if (source.surface->dataFormat == kDepthStencilFormat && source.surface->HasFlag(HwlSurface::MixedCopies) &&
            source.plane == 0) {
            row = DepthToBuffer;
        }
        constants[kSourceX] = box.x;
        constants[kSourceY] = box.y;
        constants[kRowsSourceZ] = box.z;
    } else {
        const uint32_t sourceWord = MakeImageView(source, sourceDescriptor);
        MakeImageView(destination, destinationDescriptor);
        row = ImageToImageRow(source, box, destination, point, sourceWord, constants, layers);
    }
    if (row != BufferToBuffer) {
        constants[kWidth] = box.width;
        constants[kHeight] = box.height;
        constants[kLayers] = layers;
    }
    WriteDispatch(row, descriptors, 2, false, constants, GroupsFor(row, box.width, box.height, layers), list);
}

}  // namespace yub

namespace yub {

// Depth is copied as the colour format that holds its values, stencil as bytes; a buffer of rows keeps the format
// that its footprint gives. Formats without a depth plane keep their own.
void HwlGpuInternalOps::CopyPlane(const CopyLocation& source, const CopyBox& box, const CopyLocation& destination,
                                  const CopyPoint& point, HwlListRecorder& recorder) {
    // The stencil plane is copied as bytes.
    constexpr uint32_t kStencilFormat = kHwlFormatR8;
    CopyLocation from = source;
    CopyLocation to = destination;
    auto rows = [](const CopyLocation& location) { return (location.flags & CopyLocation::PlacedFootprint) != 0; };
    const uint32_t plane =
        source.surface && source.surface->kind == HwlSurfaceKind::Special ? source.plane : destination.plane;
    if (plane == 0) {
        const uint32_t format = (source.surface && source.surface->kind == HwlSurfaceKind::Special)
                                    ? source.dataFormat
                                    : destination.dataFormat;
        const HwlDepthAsColor color = DepthAsColor(format);
        if (color.format != 0) {
            if (!rows(from)) {
                from.dataFormat = color.format;
            }
            if (!rows(to)) {
                to.dataFormat = color.format;
            }
        }
    } else if (plane == 1) {
        if (!rows(from)) {
            from.dataFormat = kStencilFormat;
        }
        if (!rows(to)) {
            to.dataFormat = kStencilFormat;
        }
    } else {
        return;
    }
    if (recorder.ListType() == HwlListType::Copy) {
        CopyOnDma(from, box, to, point, recorder);
    } else {
        CopyRegion(from, box, to, point, recorder);
    }
}

// Mip by mip and slice by slice, the depth plane and then, after the depth copy has finished, the stencil plane.
void HwlGpuInternalOps::CopyDepthStencilResource(const HwlSurface& source, const HwlSurface& destination,
                                                 HwlListRecorder& recorder) {
    const uint32_t mips = std::max(source.mipCount, 1u);
    const uint32_t slices = std::max(source.arraySize, 1u);
    const uint32_t planes = source.hasSecondPlane && destination.hasSecondPlane ? 2 : 1;
    bool first = true;
    for (uint32_t plane = 0; plane < planes; ++plane) {
        for (uint32_t mip = 0; mip < mips; ++mip) {
            for (uint32_t slice = 0; slice < slices; ++slice) {
                const uint32_t subresource = (plane * slices + slice) * mips + mip;
                const CopyLocation from = CopyLocation::FromSubresource(source, subresource);
                const CopyLocation to = CopyLocation::FromSubresource(destination, subresource);
                if (!first && recorder.ListType() != HwlListType::Copy) {
                    set_->Device().Barriers()->EmitFlush(HwlCmdListRecorder::ListOf(recorder), kFlushBeforeInternalOp);
                }
                first = false;
                const CopyBox box = {0,
                                     0,
                                     0,
                                     std::max(source.width >> mip, 1u),
                                     std::max(source.height >> mip, 1u),
                                     std::max(source.depth >> mip, 1u)};
                CopyPlane(from, box, to, {}, recorder);
            }
        }
    }
}

}  // namespace yub
