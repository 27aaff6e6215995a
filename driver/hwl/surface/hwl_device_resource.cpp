#include "driver/hwl/surface/hwl_device_resource.h"

#include <algorithm>

#include "driver/device/resources/resource_records.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/surface/hwl_surface_layout.h"
#include "support/align.h"
#include "support/bits.h"

namespace yub {
namespace {

constexpr uint32_t kLinearAligned = 1;

}  // namespace

uint64_t BufferLayoutBytes(const HwlSurfaceDesc& desc, uint64_t bytes) {
    constexpr uint64_t kBufferPadding = 8;
    if (desc.flags & HwlSurfaceDesc::BufferLike) {
        bytes = AlignUp(bytes, kBufferPadding) + kBufferPadding;
    }
    return bytes;
}

HwlDeviceResource::HwlDeviceResource(HwlDevice& device, ResourceDescription& description)
    : DeviceResource(device, description), hwl_(device) {}

const HwlSurfaceLayout* HwlDeviceResource::Layout() const {
    return dynamic_cast<const HwlSurfaceLayout*>(hwl_.AddressClient());
}

HwlSurfaceDesc HwlDeviceResource::SurfaceDesc() const {
    const ResourceDescription& d = Description();
    HwlSurfaceDesc desc;
    if (d.bind & bind::kRenderTarget) {
        desc.flags |= HwlSurfaceDesc::RenderTarget;
    }
    if (d.bind & bind::kDepthStencil) {
        desc.flags |= HwlSurfaceDesc::Depth;
    }
    if (d.bind & bind::kUnorderedAccess) {
        desc.flags |= HwlSurfaceDesc::UnorderedAccess;
    }
    if (d.IsPrimary()) {
        desc.flags |= HwlSurfaceDesc::Primary;
    }
    desc.dimension = ToUnderlying(d.kind);
    desc.samples = std::max(d.sampleCount, 1u);
    desc.quality = d.sampleQuality;
    desc.arraySize = std::max(d.arraySize, 1u);
    desc.mipLevels = std::max(d.mipLevels, 1u);
    return desc;
}

HResult HwlDeviceResource::CompleteFromDescription() {
    const ResourceDescription& d = Description();
    const HwlSurfaceLayout* layout = Layout();
    if (!layout) {
        return kFail;
    }
    const HwlSurfaceDesc desc = SurfaceDesc();
    // Textures that the GPU reads or draws to tile in two dimensions where they are large enough to gain from it.
    HwlTileModeRequest request{.surface = desc,
                               .hints = HwlTileModeRequest::kHintThin1D | HwlTileModeRequest::kHintThin2D,
                               .width = d.width,
                               .height = d.height,
                               .depth = std::max(d.depth, 1u),
                               .bitsPerElement = d.bitsPerElement};
    // Volumes deep enough tile thick, as their slices are read together.
    if (desc.dimension == HwlSurfaceDesc::ThreeD) {
        request.hints |= HwlTileModeRequest::kHintThick2D;
    }
    if (d.cpuAccess != 0) {
        request.hints = 0;
    }
    tileMode_ = layout->ChooseTileMode(request);
    return kOk;
}

HResult HwlDeviceResource::ComputeLayout(const LayoutRequest& request, SubresourceLayout& out) {
    const ResourceDescription& d = Description();
    const HwlSurfaceDesc desc = SurfaceDesc();
    const uint32_t bytesPerElement = std::max(d.bitsPerElement / 8, 1u);
    if (desc.dimension == HwlSurfaceDesc::Buffer) {
        const uint64_t bytes = BufferLayoutBytes(desc, uint64_t{request.width} * bytesPerElement);
        out.totalSize = out.sliceSize = bytes;
        out.rowPitch = Low32(bytes);
        out.pitchElements = request.width;
        out.rows = out.slices = 1;
        out.alignment = kBufferAlignment;
        out.code = 0;
        return kOk;
    }
    const HwlSurfaceLayout* layout = Layout();
    const addr::SurfaceAddressLibrary* library = layout ? layout->Library() : nullptr;
    if (!library) {
        return kFail;
    }
    const uint32_t mode = (out.flags & layout_flag::kLinear) ? kLinearAligned : tileMode_;
    const HwlLayoutRequest question{.surface = desc,
                                    .bitsPerElement = d.bitsPerElement,
                                    .tileMode = mode,
                                    .width = std::max(request.width, 1u),
                                    .height = std::max(request.height, 1u),
                                    .depth = std::max(request.depth, 1u),
                                    .mipLevel = 0,
                                    .plane = request.plane};
    const addr::LayoutInput input = layout->FillLayoutInput(question, MetadataAllowed(hwl_, desc, mode));
    addr::LayoutOutput output;
    if (library->ComputeSurfaceLayout(input, output) != addr::Status::Ok) {
        return kFail;
    }
    out.totalSize = output.surfaceBytes;
    out.sliceSize = output.sliceBytes;
    out.pitchElements = output.pitch;
    out.rowPitch = output.pitch * bytesPerElement;
    out.rows = output.height;
    out.slices = std::max(output.depth, 1u);
    out.alignment = output.baseAlignment;
    out.code = TileModeFromLibrary(output.tiling.mode);
    out.tileIndex = output.tiling.tileIndex;
    // The first slice takes a swizzle of its own, which the later slices turn.
    if (request.slice == 0 && request.plane == 0) {
        baseSwizzle_ = layout->ComputeSurfaceSwizzle(
            {.surface = desc, .tileMode = mode, .formatCode = input.formatCode, .tiling = output.tiling});
        out.swizzle = baseSwizzle_;
    } else {
        out.swizzle = layout->ComputeSurfaceSwizzle({.surface = desc,
                                                     .tileMode = mode,
                                                     .formatCode = input.formatCode,
                                                     .tiling = output.tiling,
                                                     .slice = request.slice,
                                                     .plane = request.plane,
                                                     .baseSwizzle = baseSwizzle_});
    }
    // The last macro-tiled level may carry the chip's padding.
    HwlSubresourceSize size{.size = out.totalSize, .alignment = out.alignment};
    hwl_.PadSubresourceSize({.levelCount = desc.mipLevels, .lastLevelCount = desc.mipLevels},
                            {.slice = request.slice, .level = request.mip, .aspect = request.plane},
                            output.isLastMacroTiledMip ? 1 : 0, size);
    out.totalSize = size.size;
    if (out.code <= kLinearAligned) {
        out.access |= SubresourceLayout::kCpuWritable;
    }
    return kOk;
}

}  // namespace yub
