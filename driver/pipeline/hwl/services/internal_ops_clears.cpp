// Clears by compute dispatches: render-target and depth-stencil views that have no metadata to clear, and
// unordered-access views, each written element by element with the value packed for the view's format.

#include <algorithm>
#include <bit>

#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/barrier_helper.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/gpu_services.h"
#include "driver/pipeline/hwl/internal_pipeline_set.h"
#include "driver/pipeline/hwl/services/cmd_list_recorder.h"
#include "driver/pipeline/hwl/services/internal_ops_on_gpu.h"
#include "driver/pipeline/hwl/services/resource_surface.h"
#include "driver/pipeline/hwl/surface.h"
#include "driver/pipeline/hwl/surface_meta.h"
#include "driver/pipeline/hwl_device_context.h"
#include "platform/ddi/geometry.h"
#include "support/not_built.h"

namespace yub {
namespace {

// Compute rows of the clears.
enum ClearRow : uint32_t {
    Fill32 = 4,
    Fill64 = 6,
    Fill128 = 7,
    ClearImage1D = 27,
    ClearImage2D = 28,
    ClearImage3D = 29,
};

// Of the surface's flag word.
constexpr uint32_t kDrawnClears = 1u << 6;
constexpr uint32_t kFastClears = 1u << 12;
constexpr uint32_t kComputeDepthClears = 1u << 15;

// Of the depth clear mode.
constexpr uint32_t kDepthClearsByDrawnMetadata = 1u << 0;
constexpr uint32_t kNoDepthFastClears = 1u << 1;
constexpr uint32_t kStencilClearsApart = 1u << 2;

// The stencil plane is cleared as bytes of unsigned integers.
constexpr uint32_t kStencilFormat = kHwlFormatR8;

bool CoversSurface(const HwlDescribedView& view, std::span<const ddi::Rect> rectangles) {
    if (rectangles.empty()) {
        return true;
    }
    const ddi::Rect& first = rectangles.front();
    return first.left == 0 && first.top == 0 && first.right >= static_cast<int32_t>(view.surface->width) &&
           first.bottom >= static_cast<int32_t>(view.surface->height);
}

bool HasColorMetadata(const HwlSurface& surface) {
    return surface.Has(HwlSurface::MetadataCompression) || surface.Has(HwlSurface::MetadataColorMask);
}

}  // namespace

std::array<float, 4> HwlGpuInternalOps::SwizzleClearColor(uint32_t format, const std::array<float, 4>& color) {
    switch (format) {
    case kHwlFormatB8G8R8A8:
    case kHwlFormatB8G8R8X8: return {color[2], color[1], color[0], color[3]};
    case kHwlFormatA8: return {color[3], 0.0f, 0.0f, 0.0f};
    default: return color;
    }
}

HwlDepthAsColor HwlGpuInternalOps::DepthAsColor(uint32_t format) {
    switch (format) {
    case kHwlFormatR16: return {kHwlFormatR16, kHwlNumberUnorm, false};
    case kHwlFormatR32: return {kHwlFormatR32, kHwlNumberFloat, false};
    case kHwlFormatD16S8: return {kHwlFormatR16, kHwlNumberUnorm, true};
    case kHwlFormatD32S8:
    case kHwlFormatD32S8X24: return {kHwlFormatR32, kHwlNumberFloat, true};
    default: return {};
    }
}

std::array<uint32_t, 4> HwlGpuInternalOps::ConvertClearValue(const HwlDescribedView& view,
                                                             const std::array<float, 4>& values) {
    std::array<uint32_t, 4> bits{};
    std::ranges::transform(values, bits.begin(), [](float value) { return std::bit_cast<uint32_t>(value); });
    std::array<uint32_t, 5> packed{};
    EncodeClearValue(bits, false, view.formatCode, view.numberCode, packed);
    return {packed[1], packed[2], packed[3], packed[4]};
}

HwlOpView ImageOfView(const HwlDescribedView& view) {
    return {.surface = view.surface,
            .format = view.formatCode,
            .numberType = view.numberCode,
            .mip = view.mip,
            .firstSlice = view.firstSlice,
            .sliceCount = view.sliceCount};
}

// Buffers are filled over the whole view; images over each rectangle, clipped to the view's level.
void HwlGpuInternalOps::ClearUnorderedAccess(const HwlDescribedView& view, const HwlUavClearValue& value,
                                             std::span<const ddi::Rect> rectangles, HwlListRecorder& recorder) {
    if (!view.surface) {
        return;
    }
    HwlCmdList& list = HwlCmdListRecorder::ListOf(recorder);
    std::array<uint32_t, 4> element = value.values;
    if (value.kind == HwlUavClearValue::Integer) {
        std::array<uint32_t, 5> packed{};
        EncodeClearValue(value.values, true, view.formatCode, view.numberCode, packed);
        element = {packed[1], packed[2], packed[3], packed[4]};
    }
    if (view.flags & HwlDescribedView::kBufferView) {
        // Raw and structured views are words of their first value.
        const bool typed = view.elementBytes == ElementSize(view.formatCode);
        const uint32_t bytes = typed ? view.elementBytes : 4;
        const uint64_t count = typed ? view.elementCount : uint64_t{view.elementCount} * view.elementBytes / 4;
        if (!typed) {
            element = {value.values[0], value.values[0], value.values[0], value.values[0]};
        }
        FillBuffer(view.surface->gpuAddress + view.firstElement * view.elementBytes, count, bytes, element, list);
        return;
    }
    const HwlOpView target = ImageOfView(view);
    ClearImage(target, element, rectangles, list);
}

void HwlGpuInternalOps::FillBuffer(uint64_t address, uint64_t count, uint32_t bytes,
                                   const std::array<uint32_t, 4>& element, HwlCmdList& list) {
    if (count == 0) {
        return;
    }
    const uint32_t row = bytes <= 4 ? Fill32 : bytes == 8 ? Fill64 : Fill128;
    const uint32_t format = RawFormatBySize(bytes);
    if (format == 0) {
        return;
    }
    std::array<uint32_t, 16> descriptors{};
    MakeBufferView(address, count * bytes, format, std::span(descriptors).first(set_->DispatchDescriptorDwords()));
    const auto elements = static_cast<uint32_t>(count);
    const std::array<uint32_t, 3> groups = GroupsFor(row, elements, 1, 1);
    const uint32_t rowThreads = groups[0] * kInternalComputePipelineTable[row].groupSize[0];
    std::array<uint32_t, 8> constants{};
    switch (row) {
    case Fill32: constants = {element[0], elements, rowThreads}; break;
    case Fill64: constants = {element[0], element[1], elements, rowThreads}; break;
    default: constants = {element[0], element[1], element[2], element[3], elements, rowThreads}; break;
    }
    WriteDispatch(row, descriptors, 1, false, constants, groups, list);
}

// One dispatch for each rectangle, or one for the whole level; the rectangles are apart, so each waits for none.
void HwlGpuInternalOps::ClearImage(const HwlOpView& view, const std::array<uint32_t, 4>& element,
                                   std::span<const ddi::Rect> rectangles, HwlCmdList& list) {
    const HwlSurface& surface = *view.surface;
    const auto width = static_cast<int32_t>(std::max(surface.width >> view.mip, 1u));
    const auto height = static_cast<int32_t>(std::max(surface.height >> view.mip, 1u));
    const ddi::Rect whole = {0, 0, width, height};
    const std::span<const ddi::Rect> areas = rectangles.empty() ? std::span(&whole, 1) : rectangles;
    std::array<uint32_t, 16> descriptors{};
    const uint32_t word = MakeImageView(view, std::span(descriptors).first(set_->DispatchDescriptorDwords()));
    const bool volume = word & HwlImageView::ThreeDimensional;
    const uint32_t row = volume ? ClearImage3D : (word & HwlImageView::OneDimensional) ? ClearImage1D : ClearImage2D;
    const uint32_t layers = volume ? std::max(surface.depth >> view.mip, 1u) : view.sliceCount;
    bool first = true;
    for (const ddi::Rect& area : areas) {
        const int32_t left = std::clamp(area.left, 0, width);
        const int32_t top = std::clamp(area.top, 0, height);
        const int32_t right = std::clamp(area.right, 0, width);
        const int32_t bottom = std::clamp(area.bottom, 0, height);
        if (right <= left || bottom <= top) {
            continue;
        }
        if (!first) {
            set_->Device().Barriers()->EmitFlush(list, kFlushBeforeInternalOp);
        }
        first = false;
        const auto x = static_cast<uint32_t>(left);
        const auto y = static_cast<uint32_t>(top);
        const auto w = static_cast<uint32_t>(right - left);
        const auto h = static_cast<uint32_t>(bottom - top);
        const std::array<uint32_t, 12> constants = {element[0], element[1], element[2], element[3], x,      y,
                                                    0,          0,          w,          h,          layers, 0};
        WriteDispatch(row, descriptors, 1, false, constants, GroupsFor(row, w, h, layers), list);
    }
}

uint32_t HwlGpuInternalOps::ChooseColorClearPath(const HwlDescribedView& view, const std::array<float, 4>& color,
                                                 std::span<const ddi::Rect> rectangles) {
    const HwlSurface& surface = *view.surface;
    if ((surface.flags & kDrawnClears) && set_->Context().Settings().alwaysDrawColorClears) {
        return kDrawClear;
    }
    // A surface with colour metadata takes the metadata clear when the whole of it is cleared to a value that its
    // metadata can hold, else a draw. The image views of the compute clear reach the first sample of each pixel
    // only, so multisampled surfaces draw too.
    if (HasColorMetadata(surface) || surface.sampleCount > 1) {
        const HwlSurfaceObject* object = HwlResourceSurface::ObjectOf(&surface);
        const HwlSurfaceMeta* meta = object ? object->meta : nullptr;
        // The metadata of a level serve all its slices, so only a clear of every slice may go to them.
        const bool allSlices = view.firstSlice == 0 && view.sliceCount >= surface.arraySize;
        const bool fast = CoversSurface(view, rectangles) && allSlices && (surface.flags & kFastClears) && meta &&
                          HasColorMetadata(surface) && meta->CanFastClearColor(view.mip, color);
        return fast ? kMetadataClear : kDrawClear;
    }
    return kComputeClear;
}

uint32_t HwlGpuInternalOps::ChooseDepthClearPath(const HwlDescribedView& view, uint32_t flags, float depth,
                                                 uint8_t stencil, std::span<const ddi::Rect> rectangles) {
    const HwlSurface& surface = *view.surface;
    const uint32_t mode = set_->Context().Settings().depthClearMode;
    const bool computeClears = surface.flags & kComputeDepthClears;
    if (!CoversSurface(view, rectangles)) {
        return kDrawClear;
    }
    const HwlSurfaceObject* object = HwlResourceSurface::ObjectOf(&surface);
    const HwlSurfaceMeta* meta = object ? object->meta : nullptr;
    const bool hasDepthPart = surface.Has(HwlSurface::MetadataDepth);
    const bool fastClear = (surface.flags & kFastClears) && !(mode & kNoDepthFastClears) && hasDepthPart && meta &&
                           meta->CanFastClearDepth(view.mip, depth, stencil, flags & 3);
    if (fastClear) {
        if (mode & kDepthClearsByDrawnMetadata) {
            return kDrawMetadataClear;
        }
        if ((mode & kStencilClearsApart) && (flags & 3) == 2) {
            return computeClears ? kComputeClear : kDrawClear;
        }
        return kMetadataClear;
    }
    if (hasDepthPart || (mode & kNoDepthFastClears)) {
        return kDrawClear;
    }
    return computeClears ? kComputeClear : kDrawClear;
}

// The compute path writes each plane as a colour view: depth in the format that holds its values, stencil as bytes.
void HwlGpuInternalOps::ClearDepthByCompute(const HwlDescribedView& view, uint32_t flags, float depth, uint8_t stencil,
                                            std::span<const ddi::Rect> rectangles, HwlCmdList& list) {
    const HwlDepthAsColor color = DepthAsColor(view.formatCode);
    if (color.format == 0) {
        return;
    }
    HwlOpView plane = {.surface = view.surface,
                       .format = color.format,
                       .numberType = color.numberType,
                       .mip = view.mip,
                       .firstSlice = view.firstSlice,
                       .sliceCount = view.sliceCount};
    if (flags & 1) {
        std::array<uint32_t, 5> packed{};
        EncodeClearValue({std::bit_cast<uint32_t>(depth), 0, 0, 0}, false, color.format, color.numberType, packed);
        ClearImage(plane, {packed[1], packed[2], packed[3], packed[4]}, rectangles, list);
    }
    if ((flags & 2) && color.stencil) {
        if (flags & 1) {
            set_->Device().Barriers()->EmitFlush(list, kFlushBeforeInternalOp);
        }
        plane.format = kStencilFormat;
        plane.numberType = kRawNumberType;
        plane.plane = 1;
        ClearImage(plane, {stencil, 0, 0, 0}, rectangles, list);
    }
}

}  // namespace yub
