#include "driver/hwl/view/hwl_device_views.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/formats/format_table.h"
#include "driver/device/resources/subresource.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/surface/hwl_device_resource.h"
#include "driver/hwl/surface/hwl_resource.h"
#include "driver/hwl/surface/hwl_surface_layout.h"
#include "driver/hwl/view/view_formats.h"

namespace yub {
namespace {

constexpr uint32_t DimensionOf(ViewDimension dimension) {
    switch (dimension) {
    case ViewDimension::Buffer: return HwlSurfaceDesc::Buffer;
    case ViewDimension::Texture1d: return HwlSurfaceDesc::OneD;
    case ViewDimension::Texture3d: return HwlSurfaceDesc::ThreeD;
    case ViewDimension::Cube: return HwlSurfaceDesc::Cube;
    default: return HwlSurfaceDesc::TwoD;
    }
}

// The bits of depth that each depth format code stands for.
constexpr uint32_t kDepthBitsOfCode[] = {0, 16, 24, 32};

// The tile descriptor of a level as the depth view packs it: the array mode, the pipe configuration, the bank width
// and height, the macro aspect and the banks, then the tile split and the tile index of the info words. 0 for a
// linear level or one the library does not describe.
uint32_t PackDepthTileWord(const HwlDevice& device, int32_t tileIndex, uint32_t bitsPerElement, uint32_t samples) {
    const auto* layout = dynamic_cast<const HwlSurfaceLayout*>(device.AddressClient());
    const addr::SurfaceAddressLibrary* library = layout ? layout->Library() : nullptr;
    if (!library || tileIndex < 0) {
        return 0;
    }
    addr::TilingOutput output;
    using Resource = HwlDepthViewResource;
    addr::Status status = addr::Status::Ok;
    if (samples > 1) {
        // The element alone does not resolve the macro tiling of a multisampled surface: its fragments do with it.
        addr::ConvertDescriptorInput input{.tiling = {.tileIndex = tileIndex}, .bitsPerElement = bitsPerElement};
        library->ComputeMacroModeIndex(input.tiling, {}, bitsPerElement, samples);
        status = library->ConvertTileDescriptor(input, output);
    } else {
        const addr::ConvertTileIndexInput input{
            .tileIndex = tileIndex, .bitsPerElement = bitsPerElement, .wantCodes = true};
        status = library->ConvertTileIndex(input, output);
    }
    if (status != addr::Status::Ok) {
        // Without codes the word carries the tile index, which family 110 reads alone.
        return Resource::kTileIndex(static_cast<uint32_t>(tileIndex));
    }
    const addr::TileDescriptor& d = output.tiling.descriptor;
    return Resource::kTileArrayMode(ToUnderlying(output.tiling.mode)) | Resource::kTilePipeConfig(d.pipeConfig) |
           Resource::kTileBankWidth(d.bankWidth) | Resource::kTileBankHeight(d.bankHeight) |
           Resource::kTileMacroAspect(d.macroAspect) | Resource::kTileBanks(d.banks) |
           Resource::kTileSplit(d.tileSplitBytes) | Resource::kTileIndex(static_cast<uint32_t>(tileIndex));
}

enum class LevelExtent { Visible, Allocated };

// The levels of a resource as a view sees them: their offsets in their allocation, their extents, padded to what
// was allocated when the view writes whole tiles, and the swizzle that the layout gave each. A view over
// subresources of another allocation than the first level's moves its memory there (`FocusOnView`).
HResult CollectLevels(const DeviceResource& resource, LevelExtent extent, HeapVector<HwlViewLevel>& levels) {
    const uint32_t mips = std::max(resource.Description().mipLevels, 1u);
    levels.Clear();
    if (!levels.Reserve(mips)) {
        return kOutOfMemory;
    }
    for (uint32_t mip = 0; mip < mips; ++mip) {
        const Subresource* subresource = resource.GetSubresource(mip);
        if (!subresource) {
            break;
        }
        const SurfaceDesc& surface = subresource->Surface();
        const bool allocated = extent == LevelExtent::Allocated;
        if (!levels.PushBack({.offset = surface.offset,
                              .width = std::max(allocated ? surface.allocatedWidth : surface.width, 1u),
                              .height = std::max(allocated ? surface.allocatedHeight : surface.height, 1u),
                              .depth = std::max(allocated ? surface.allocatedDepth : surface.depth, 1u),
                              .tileSwizzle = surface.tileSwizzle})) {
            return kOutOfMemory;
        }
    }
    return kOk;
}

}  // namespace

// A descriptor addresses every level and slice it covers from one base, by the layout's offsets. The subresources of
// a resource without packing each lie in an allocation of their own; a view of one of them describes it as an image
// of one level and one slice at the start of that allocation. A view over subresources of several allocations cannot
// be addressed from one base.
HResult FocusOnView(const DeviceResource& resource, HwlFocusedView& view, HeapVector<HwlViewLevel>& levels) {
    const uint32_t mips = std::max(resource.Description().mipLevels, 1u);
    const Subresource* anchor = resource.GetSubresource(view.firstSlice * mips + view.firstMip);
    if (!anchor || view.firstMip >= levels.size()) {
        return kInvalidArg;
    }
    GpuMemoryObject* const unit = anchor->Allocation();
    for (uint32_t slice = view.firstSlice; slice < view.firstSlice + view.sliceCount; ++slice) {
        for (uint32_t mip = view.firstMip; mip < view.firstMip + view.mipCount; ++mip) {
            const Subresource* subresource = resource.GetSubresource(slice * mips + mip);
            if (!subresource || subresource->Allocation() != unit) {
                return kInvalidArg;
            }
        }
    }
    if (unit == view.memory) {
        return kOk;
    }
    if (view.mipCount != 1 || view.sliceCount != 1) {
        return kInvalidArg;
    }
    HwlViewLevel level = levels[view.firstMip];
    level.offset = anchor->Surface().offset;
    levels.Clear();
    if (!levels.PushBack(level)) {
        return kOutOfMemory;
    }
    view.memory = unit;
    view.firstMip = 0;
    view.firstSlice = 0;
    view.moved = anchor;
    return kOk;
}

namespace {

// A view moved to a subresource of its own allocation reads the pitch and tiling of that subresource.
void MoveViewResource(const HwlFocusedView& view, const HeapVector<HwlViewLevel>& levels, HwlViewResource& resource) {
    resource.memory = view.memory;
    resource.levels = std::span<const HwlViewLevel>(levels.data(), levels.size());
    if (view.moved) {
        const SurfaceDesc& surface = view.moved->Surface();
        resource.tilingIndex = surface.tileIndex < 0 ? 0 : static_cast<uint32_t>(surface.tileIndex);
        resource.pitchField = std::max(surface.allocatedWidth, 1u) - 1;
    }
}

}  // namespace

HResult DescribeDepthResource(const HwlDevice& device, const DeviceResource& resource, ddi::DxgiFormat format,
                              HeapVector<HwlViewLevel>& levels, HwlDepthViewResource& out) {
    const ResourceDescription& description = resource.Description();
    const Subresource* first = resource.GetSubresource(0);
    const FormatTable& formats = *device.Device().Formats();
    const uint32_t depthCode = HwlDepthFormatCode(formats, format);
    if (!dynamic_cast<const HwlDeviceResource*>(&resource) || !first || depthCode == 0) {
        return kInvalidArg;
    }
    if (const HResult collected = CollectLevels(resource, LevelExtent::Allocated, levels); collected != kOk) {
        return collected;
    }
    const SurfaceDesc& top = first->Surface();
    const uint32_t samples = std::max(description.sampleCount, 1u);
    const uint32_t tileWord = PackDepthTileWord(device, top.tileIndex, top.bitsPerElement, samples);
    out = {};
    out.memory = first->Allocation();
    out.levels = std::span<const HwlViewLevel>(levels.data(), levels.size());
    // A packed depth-stencil format keeps its stencil in a plane of bytes after the depth, tiled on its own; any
    // other keeps what stencil it has in the depth's elements.
    const bool stencilPlane = description.planeMajor != 0 && top.secondPlaneSize != 0;
    out.planes = stencilPlane ? 2 : 1;
    out.samples = samples;
    out.depthFormatCode = depthCode;
    out.stencilFormatCode = HwlHasStencil(formats, format) ? 1 : 0;
    out.sampleCountCode = static_cast<uint32_t>(std::countr_zero(std::bit_floor(samples)));
    out.sampleFormatBits = kDepthBitsOfCode[depthCode & 3];
    out.pixelFormatWord = formats[format].flags.Bits();
    out.tileModeWord = tileWord;
    // Family 110 reads the tiling from the tile index alone.
    out.tileSplit = HwlDepthViewResource::kTileIndex.Get(tileWord);
    out.stencilTileModeWord = stencilPlane ? PackDepthTileWord(device, top.secondPlaneTileIndex, 8, samples) : tileWord;
    out.stencilTileSplit = HwlDepthViewResource::kTileIndex.Get(out.stencilTileModeWord);
    // Each extent saturates at the most that its 16 bits hold.
    constexpr uint32_t kLargestExtent = std::numeric_limits<uint16_t>::max();
    out.extentLow = static_cast<uint16_t>(std::min(top.width, kLargestExtent));
    out.extentHigh = static_cast<uint16_t>(std::min(top.height, kLargestExtent));
    const HwlResource* metadata = static_cast<const HwlDeviceResource&>(resource).Metadata();
    if (const HwlDepthMetadata* c = metadata ? metadata->SurfaceC() : nullptr) {
        out.metadata = c->Allocation();
        const uint32_t flags = c->Flags();
        out.metadataFlags =
            (c->KeepsStencil() ? HwlDepthViewResource::kStencilMetadata : 0u) |
            (flags & HwlDepthMetadata::DepthCompression ? HwlDepthViewResource::kDepthCompressed : 0u) |
            (flags & HwlDepthMetadata::StencilCompression ? HwlDepthViewResource::kStencilCompressed : 0u);
    }
    return kOk;
}

HResult DescribeViewResource(const DeviceResource& resource, HeapVector<HwlViewLevel>& levels, HwlViewResource& out) {
    const auto* hardware = dynamic_cast<const HwlDeviceResource*>(&resource);
    const ResourceDescription& description = resource.Description();
    const Subresource* first = resource.GetSubresource(0);
    if (!hardware || !first) {
        return kInvalidArg;
    }
    if (const HResult collected = CollectLevels(resource, LevelExtent::Visible, levels); collected != kOk) {
        return collected;
    }
    const SurfaceDesc& top = first->Surface();
    out = {};
    out.desc = hardware->SurfaceDesc();
    out.format = description.format;
    out.memory = first->Allocation();
    out.levels = std::span<const HwlViewLevel>(levels.data(), levels.size());
    out.tilingIndex = top.tileIndex < 0 ? 0 : static_cast<uint32_t>(top.tileIndex);
    out.pitchField = std::max(top.allocatedWidth, 1u) - 1;
    out.surfaces = hardware->Metadata();
    return kOk;
}

// A multisampled resource without metadata has none to be active.
void MarkSubresourceStates(const HwlDevice& device, const View& view) {
    const auto* resource = dynamic_cast<const HwlDeviceResource*>(view.Resource());
    const HwlResource* metadata = resource ? resource->Metadata() : nullptr;
    const uint32_t status = metadata ? metadata->StatusFlags() : 0;
    if (view.Record().dimension == ViewDimension::Buffer || !(status & HwlResource::MetadataEnabled) ||
        (status & HwlResource::ForcedOff)) {
        return;
    }
    const uint32_t state = device.ChipSettings().separateStencilMetadata ? PlaneMetadataState(view.Record().format)
                                                                         : metadata_state::kExpanded;
    const ViewRecord& r = view.Record();
    for (uint32_t slice = r.firstSlice; slice < view.EndSlice(); ++slice) {
        for (uint32_t mip = r.firstMip; mip < r.firstMip + r.mipCount; ++mip) {
            if (Subresource* subresource = view.SubresourceAt(slice, mip)) {
                subresource->SetMetadataState(state);
            }
        }
    }
}

uint32_t HwlDeviceShaderResourceView::SelectPlane() {
    return IsStencilViewFormat(record_.format) ? 1 : 0;
}

namespace {

// A view of the stencil of a resource that keeps it in a plane of its own reads that plane: each level at its plane's
// offset and swizzle, by the plane's tiling index. A resource that keeps its stencil in the depth's elements is
// read there.
HResult MoveToStencilPlane(const DeviceResource& viewed, const HwlFocusedView& view, HeapVector<HwlViewLevel>& levels,
                           HwlViewResource& resource) {
    const uint32_t mips = std::max(viewed.Description().mipLevels, 1u);
    for (uint32_t i = 0; i < levels.size(); ++i) {
        const Subresource* level = view.moved ? view.moved : viewed.GetSubresource(i % mips);
        if (!level) {
            return kInvalidArg;
        }
        const SurfaceDesc& surface = level->Surface();
        if (surface.secondPlaneSize == 0) {
            return kOk;
        }
        levels[i].offset += surface.secondPlaneOffset;
        levels[i].tileSwizzle = surface.secondPlaneSwizzle;
        if (i == 0) {
            resource.tilingIndex =
                surface.secondPlaneTileIndex < 0 ? 0 : static_cast<uint32_t>(surface.secondPlaneTileIndex);
        }
    }
    return kOk;
}

// The hardware's shader view of what a device-layer view covers: of its buffer, or of its first slice's levels.
HResult BuildShaderView(HwlDevice& device, const DeviceResource& viewed, const ViewRecord& r,
                        HeapVector<HwlViewLevel>& levels, bool unordered, UniquePtr<HwlShaderView>& hardware) {
    HwlViewResource resource;
    YUB_RETURN_IF_FAILED(DescribeViewResource(viewed, levels, resource));
    const bool volume = r.dimension == ViewDimension::Texture3d;
    HwlFocusedView view = {.memory = resource.memory,
                           .firstMip = r.firstMip,
                           .mipCount = r.mipCount,
                           .firstSlice = volume ? 0 : r.firstSlice,
                           .sliceCount = volume ? 1 : r.sliceCount};
    if (r.dimension != ViewDimension::Buffer) {
        YUB_RETURN_IF_FAILED(FocusOnView(viewed, view, levels));
        MoveViewResource(view, levels, resource);
        if (IsStencilViewFormat(r.format)) {
            YUB_RETURN_IF_FAILED(MoveToStencilPlane(viewed, view, levels, resource));
        }
    }
    const HwlShaderViewDesc desc = {.format = r.format,
                                    .dimension = DimensionOf(r.dimension),
                                    .mostDetailedMip = view.firstMip,
                                    .mipCount = r.mipCount,
                                    .firstArraySlice = volume ? r.firstSlice : view.firstSlice,
                                    .arraySize = r.sliceCount,
                                    .firstElement = r.firstElement,
                                    .elementCount = r.elementCount};
    const bool buffer = r.dimension == ViewDimension::Buffer;
    if (unordered) {
        hardware = buffer ? UniquePtr<HwlShaderView>(New<HwlBufferUav>(device, resource, desc))
                          : UniquePtr<HwlShaderView>(New<HwlImageUav>(device, resource, desc));
    } else {
        hardware = buffer ? UniquePtr<HwlShaderView>(New<HwlBufferSrv>(device, resource, desc))
                          : UniquePtr<HwlShaderView>(New<HwlImageSrv>(device, resource, desc));
    }
    return hardware ? hardware->Build() : kOutOfMemory;
}

}  // namespace

HResult HwlDeviceShaderResourceView::BuildHardwareView() {
    return BuildShaderView(hwl_, *Resource(), record_, levels_, false, hardware_);
}

HResult HwlDeviceUnorderedAccessView::BuildHardwareView() {
    return BuildShaderView(hwl_, *Resource(), record_, levels_, true, hardware_);
}

HResult HwlDeviceDepthStencilView::BuildHardwareView() {
    HwlDepthViewResource resource;
    YUB_RETURN_IF_FAILED(DescribeDepthResource(hwl_, *Resource(), record_.format, levels_, resource));
    const ViewRecord& r = record_;
    HwlFocusedView view = {.memory = resource.memory,
                           .firstMip = r.firstMip,
                           .mipCount = 1,
                           .firstSlice = r.firstSlice,
                           .sliceCount = r.sliceCount};
    YUB_RETURN_IF_FAILED(FocusOnView(*Resource(), view, levels_));
    resource.memory = view.memory;
    resource.levels = std::span<const HwlViewLevel>(levels_.data(), levels_.size());
    // A stencil in the depth's elements shares their swizzle; a plane of its own lies at its own offset from the
    // level, with its own swizzle.
    resource.stencilSwizzle = levels_[view.firstMip].tileSwizzle;
    if (resource.planes >= 2) {
        const Subresource* level = view.moved ? view.moved : Resource()->GetSubresource(r.firstMip);
        if (!level) {
            return kInvalidArg;
        }
        resource.stencilOffset = level->Surface().secondPlaneOffset;
        resource.stencilSwizzle = level->Surface().secondPlaneSwizzle;
    }
    // The creation's flag word marks the depth and the stencil read-only.
    const HwlDepthViewDesc desc = {
        .format = r.format,
        .mipLevel = view.firstMip,
        .firstSlice = view.firstSlice,
        .sliceCount = r.sliceCount,
        .readOnly = ExtraArgument() & (HwlDepthViewDesc::kReadOnlyDepth | HwlDepthViewDesc::kReadOnlyStencil)};
    hardware_ = New<HwlDepthStencilView>(hwl_, resource, desc, HwlDepthChipWords::FromSettings(hwl_.ChipSettings()));
    return hardware_ ? hardware_->Build() : kOutOfMemory;
}

// The device layer's resources carry no metadata companion.
HResult HwlDeviceRenderTargetView::BuildHardwareView() {
    HwlViewResource resource;
    YUB_RETURN_IF_FAILED(DescribeViewResource(*Resource(), levels_, resource));
    const ViewRecord& r = record_;
    const bool volume = r.dimension == ViewDimension::Texture3d;
    const Subresource* level = Resource()->GetSubresource(r.firstMip);
    if (!level) {
        return kInvalidArg;
    }
    HwlFocusedView view = {.memory = resource.memory,
                           .firstMip = r.firstMip,
                           .mipCount = 1,
                           .firstSlice = volume ? 0 : r.firstSlice,
                           .sliceCount = volume ? 1 : r.sliceCount};
    if (r.dimension != ViewDimension::Buffer) {
        YUB_RETURN_IF_FAILED(FocusOnView(*Resource(), view, levels_));
        MoveViewResource(view, levels_, resource);
        if (view.moved) {
            level = view.moved;
        }
    }
    const HwlTargetViewDesc desc = {.format = r.format,
                                    .dimension = DimensionOf(r.dimension),
                                    .mipLevel = view.firstMip,
                                    .firstSlice = volume ? r.firstDepthSlice : view.firstSlice,
                                    .sliceCount = volume ? r.depthSliceCount : r.sliceCount,
                                    .pitch = std::max(level->Surface().allocatedWidth, 8u),
                                    .rows = std::max(level->Surface().allocatedHeight, 8u),
                                    .firstElement = r.firstElement,
                                    .elementCount = r.elementCount};
    hardware_ = New<HwlRenderTargetView>(hwl_, resource, desc, nullptr);
    return hardware_ ? hardware_->Build() : kOutOfMemory;
}

bool IsUnorderedTarget(const View* view) {
    if (dynamic_cast<const HwlDeviceUnorderedAccessView*>(view)) {
        return true;
    }
    const auto* device = dynamic_cast<const HwlDeviceShaderResourceView*>(view);
    const HwlShaderView* hardware = device ? device->Hardware() : nullptr;
    return dynamic_cast<const HwlImageUav*>(hardware) || dynamic_cast<const HwlBufferUav*>(hardware);
}

HwlShaderView* UnorderedTargetView(View* view) {
    if (!IsUnorderedTarget(view)) {
        return nullptr;
    }
    if (auto* target = dynamic_cast<HwlDeviceUnorderedAccessView*>(view)) {
        return target->Hardware();
    }
    return static_cast<HwlDeviceShaderResourceView*>(view)->Hardware();
}

}  // namespace yub
