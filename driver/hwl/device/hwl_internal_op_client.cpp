#include "driver/hwl/device/hwl_internal_op_client.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "driver/device/adapter/adapter.h"
#include "driver/device/formats/internal_op_codes.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "driver/formats/create_info.h"
#include "driver/formats/requests.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/state/initial_state.h"
#include "driver/hwl/surface/hwl_device_resource.h"
#include "driver/hwl/surface/hwl_resource.h"
#include "driver/hwl/surface/metadata_surfaces.h"
#include "driver/memory/surface_address_client.h"

namespace yub {
namespace {

constexpr uint32_t kAllChannels = 15;
constexpr uint32_t kMaxMipLevels = 16;
constexpr uint32_t kLinearAligned = 1;
// The writer's answer when a request is not for this path, and when a surface cannot be described.
constexpr uint32_t kNotOnThisPath = ToUnderlying(iop::OpStatus::NotSupported);
constexpr uint32_t kUndescribed = ToUnderlying(iop::OpStatus::Incomplete);

// The caller's clear flags that pass into the writer's request; with kToSrgb the colour is converted to sRGB codes
// as it is written.
constexpr uint32_t kPassedClearFlags = (1u << 0) | iop::clear_flag::kColor | iop::clear_flag::kStencil |
                                       iop::clear_flag::kDepth | iop::clear_flag::kCpuFirst | iop::clear_flag::kToSrgb;

// Multi-sampled surfaces that the fixed-function resolve takes, whatever the filter setting.
constexpr uint32_t kMinFixedFunctionExtent = 64;

// The metadata surfaces that a resource may have.
constexpr size_t kMetadataSurfaces = 4;
// The record's flag of a surface whose samples outnumber its fragments.
constexpr uint32_t kMoreSamplesThanFragments = 0x4000;
// The writer's flag of a colour surface whose mask holds a clear, and the bit of a depth plane that keeps no
// stencil state.
constexpr uint32_t kHoldsFastClear = iop::surface_flag::kHoldsFastClear;
constexpr uint32_t kPlaneWithoutStencil = 1u << 3;

// A metadata surface as the writer's plane: its memory by name, its address, and the slice word of its binding.
bool DescribePlane(const HwlMetadataSurface& surface, const HwlInternalOpClient::MemoryNamer& name,
                   iop::MetadataPlane& plane) {
    GpuMemoryObject* memory = surface.Allocation();
    if (!memory) {
        return true;
    }
    plane.allocation = name(*memory);
    if (plane.allocation == 0) {
        return false;
    }
    plane.offset = surface.GpuAddress();
    plane.sliceSize = surface.Blocks();
    plane.blockWidth = surface.Pitch();
    return true;
}

// The metadata surfaces of the resource's first level, as the planes of the writer's record; false when one got no
// name.
bool DescribeMetadata(const HwlResource& metadata, const HwlInternalOpClient::MemoryNamer& name,
                      iop::SurfaceDesc& out) {
    if (const HwlDepthMetadata* c = metadata.SurfaceC()) {
        if (!DescribePlane(*c, name, out.fastClearPlane)) {
            return false;
        }
        // The writer binds the plane as the depth target's metadata; the view binds it so.
        out.fastClearPlane.blockWidth = 0;
        if (!c->KeepsStencil()) {
            out.fastClearPlane.flags |= kPlaneWithoutStencil;
        }
        out.storedDepth = c->DepthClear();
        out.storedStencil = c->StencilClear();
        return true;
    }
    if (const HwlColorMaskMetadata* a = metadata.SurfaceA()) {
        if (!DescribePlane(*a, name, out.fastClearPlane)) {
            return false;
        }
        // The clear that the mask holds, in the two words that its target's binding writes.
        if (a->IsFastCleared()) {
            out.flags |= kHoldsFastClear;
            out.storedDepth = std::bit_cast<float>(a->ClearWords()[0]);
            out.storedStencil = a->ClearWords()[1];
        }
    }
    if (const HwlSampleMetadata* b = metadata.SurfaceB()) {
        if (!DescribePlane(*b, name, out.fragmentMaskPlane)) {
            return false;
        }
        if (out.fragmentMaskPlane.allocation != 0) {
            out.flags |= iop::surface_flag::kFragmentMask;
        }
    }
    if (const HwlCompressionMetadata* d = metadata.SurfaceD()) {
        if (!DescribePlane(*d, name, out.compressionPlane)) {
            return false;
        }
        out.compressionPlane.sliceSize = static_cast<uint32_t>(d->Size());
        if (d->IsFastCleared() && !(out.flags & kHoldsFastClear)) {
            out.flags |= kHoldsFastClear;
            out.storedDepth = std::bit_cast<float>(d->ClearWords()[0]);
            out.storedStencil = d->ClearWords()[1];
        }
    }
    return true;
}

bool IsBuffer(const DeviceResource& resource) {
    return resource.Description().kind == ResourceKind::Buffer;
}

}  // namespace

// Names the memory of the surfaces of one operation and gives it back after.
class HwlInternalOpClient::Borrowed {
public:
    explicit Borrowed(HwlInternalOpClient& client) : client_(client) {}
    ~Borrowed() {
        for (uint32_t handle : handles_) {
            if (handle != 0) {
                client_.GiveBack(handle);
            }
        }
    }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

    // False when the surface has no memory or no name is free.
    bool Describe(const HwlOpSurface& surface, iop::SurfaceDesc& out) {
        const Subresource* subresource =
            surface.resource ? surface.resource->GetSubresource(surface.subresource) : nullptr;
        GpuMemoryObject* memory = subresource ? subresource->Allocation() : nullptr;
        const uint32_t handle = memory ? Name(*memory) : 0;
        if (handle == 0) {
            return false;
        }
        return client_.DescribeSurface(surface, handle, out,
                                       [this](GpuMemoryObject& metadata) { return Name(metadata); });
    }

private:
    uint32_t Name(GpuMemoryObject& memory) {
        if (used_ == handles_.size()) {
            return 0;
        }
        const uint32_t handle = client_.Borrow(memory);
        if (handle != 0) {
            handles_[used_++] = handle;
        }
        return handle;
    }

    HwlInternalOpClient& client_;
    // Two surfaces, or the levels of a mip chain, and the metadata surfaces of a first level.
    std::array<uint32_t, kMaxMipLevels + 2 * kMetadataSurfaces> handles_{};
    size_t used_ = 0;
};

HwlInternalOpClient::HwlInternalOpClient(HwlDevice& device) : InternalOpClient(device), hwl_(device) {}

bool HwlInternalOpClient::DescribeSurface(const HwlOpSurface& surface, uint32_t handle, iop::SurfaceDesc& out,
                                          const MemoryNamer& name) const {
    const DeviceResource* resource = surface.resource;
    const Subresource* subresource = resource ? resource->GetSubresource(surface.subresource) : nullptr;
    const SurfaceDesc* layout = resource ? resource->GetSurface(surface.subresource) : nullptr;
    if (!subresource || !layout || !subresource->Allocation()) {
        return false;
    }
    const ResourceDescription& description = resource->Description();
    const uint32_t bytesPerElement = std::max(layout->bitsPerElement / 8, 1u);
    out = {};
    out.allocation = handle;
    // The writer names memory by GPU address.
    out.offset = subresource->Allocation()->GetGpuAddress() + layout->offset;
    out.width = std::max(layout->width, 1u);
    out.height = std::max(layout->height, 1u);
    out.depth = std::max(layout->depth, 1u);
    out.pitch = std::max(layout->rowPitch / bytesPerElement, out.width);
    // The address is the subresource's own, with its own swizzle: an array's slice is a surface of one slice, which
    // the writer must not move on by its index once more.
    out.slice = 0;
    // The samples and fragments of the count's mode at its quality level; a depth surface holds its depth samples.
    const SampleMode mode = SampleModeFor(std::max(description.sampleCount, 1u), description.sampleQuality);
    const bool depth = description.bind & bind::kDepthStencil;
    out.samples = 1u << mode.samplesLog2;
    out.fragments = 1u << (depth ? mode.depthSamplesLog2 : mode.fragmentsLog2);
    if (out.samples != out.fragments) {
        out.flags |= kMoreSamplesThanFragments;
    }
    // A slice holds the rows of each fragment in turn; the writer counts the rows of one.
    const uint64_t fragmentBytes = uint64_t{layout->rowPitch} * out.fragments;
    out.rowsPerSlice = fragmentBytes != 0 ? static_cast<uint32_t>(layout->slicePitch / fragmentBytes) : 0;
    out.rowsPerSlice = std::max(out.rowsPerSlice, out.height);
    out.format = MapApiFormatCode(ToUnderlying(layout->format));
    if (IsBuffer(*resource) || layout->layoutCode <= kLinearAligned) {
        out.tilingMode = addr::TileMode::LinearAligned;
        out.tileModeIndex = iop::SurfaceDesc::kNoTableEntry;
    } else {
        out.tilingMode = TileModeToLibrary(layout->layoutCode);
        out.tileModeIndex = layout->tileIndex;
        // The subresource's swizzle, which its views and copies put into its base address.
        out.addressKey = layout->tileSwizzle;
        DescribeTiling(layout->bitsPerElement, out);
    }
    // A packed depth-stencil format keeps its stencil in a plane of bytes of its own, after the depth planes and
    // tiled on its own; another depth format with a stencil keeps it in the depth's own elements, so that the
    // stencil plane is the depth's memory.
    if (depth && iop::HasStencil(out.format) && description.planeMajor != 0 && layout->secondPlaneSize != 0) {
        // The writer's float depth with a stencil plane of its own has elements of the depth alone.
        if (out.format == iop::PixelFormat::D32FloatS8Uint) {
            out.format = iop::PixelFormat::D32FloatS8Packed;
        }
        out.stencilPlane = {out.allocation, out.offset + layout->secondPlaneOffset, 0};
        if (out.tileModeIndex == iop::SurfaceDesc::kNoTableEntry || layout->secondPlaneTileIndex < 0) {
            out.stencilTileModeIndex = iop::SurfaceDesc::kNoTableEntry;
        } else {
            out.stencilPlane.addressKey = layout->secondPlaneSwizzle;
            out.stencilTileModeIndex = layout->secondPlaneTileIndex;
            DescribeStencilTiling(out);
        }
    } else if (depth && iop::HasStencil(out.format)) {
        out.stencilPlane = {out.allocation, out.offset, out.addressKey};
        out.stencilTileModeIndex = out.tileModeIndex;
    }
    // The metadata lies beside the first level alone.
    const auto* hardware = dynamic_cast<const HwlDeviceResource*>(resource);
    const HwlResource* metadata = hardware ? hardware->Metadata() : nullptr;
    if (name && metadata && layout->mip == 0) {
        return DescribeMetadata(*metadata, name, out);
    }
    return true;
}

void HwlInternalOpClient::DescribeTiling(uint32_t bitsPerElement, iop::SurfaceDesc& out) const {
    const SurfaceAddressClient* client = hwl_.AddressClient();
    const addr::SurfaceAddressLibrary* library = client ? client->Library() : nullptr;
    if (!library || out.tileModeIndex < 0) {
        return;
    }
    // The macro tile of the element and its fragments, in the register codes that a depth target's binding writes.
    addr::ConvertDescriptorInput input{.tiling = {.tileIndex = out.tileModeIndex}, .bitsPerElement = bitsPerElement};
    library->ComputeMacroModeIndex(input.tiling, {}, bitsPerElement, out.fragments);
    addr::TilingOutput codes;
    if (library->ConvertTileDescriptor(input, codes) != addr::Status::Ok) {
        return;
    }
    const addr::TileDescriptor& d = codes.tiling.descriptor;
    out.tilingBlock.banks = d.banks;
    out.tilingBlock.bankWidth = d.bankWidth;
    out.tilingBlock.bankHeight = d.bankHeight;
    out.tilingBlock.macroAspect = d.macroAspect;
    out.tilingBlock.tileSplit = out.tilingBlock.stencilTileSplit = d.tileSplitBytes;
    out.tilingBlock.pipeConfig = d.pipeConfig;
}

void HwlInternalOpClient::DescribeStencilTiling(iop::SurfaceDesc& out) const {
    const SurfaceAddressClient* client = hwl_.AddressClient();
    const addr::SurfaceAddressLibrary* library = client ? client->Library() : nullptr;
    if (!library) {
        return;
    }
    constexpr uint32_t kStencilBits = 8;
    const addr::ConvertDescriptorInput input{.tiling = {.tileIndex = out.stencilTileModeIndex},
                                             .bitsPerElement = kStencilBits};
    addr::TilingOutput codes;
    if (library->ConvertTileDescriptor(input, codes) == addr::Status::Ok) {
        out.tilingBlock.stencilTileSplit = codes.tiling.descriptor.tileSplitBytes;
    }
}

void HwlInternalOpClient::FillCreateInfo(iop::InternalOpCreateInfo& info) const {
    InternalOpClient::FillCreateInfo(info);
    DescribeChip(info);
}

void HwlInternalOpClient::DescribeChip(iop::InternalOpCreateInfo& info) const {
    // The masks of active compute units, one word each (of an array on family 110, else of an engine).
    const ddi::ChipConfiguration& configuration = hwl_.GetAdapter().Info().Caps().configuration;
    for (uint32_t k = 0; k < iop::chip_word::kUnitMaskWords; ++k) {
        info.chipInfo[iop::chip_word::kFirstUnitMask + k] = configuration.activeUnitMasks[k];
    }
    if (const SurfaceAddressClient* layout = hwl_.AddressClient()) {
        info.addressLibrary = layout->Library();
    }
}

uint32_t HwlInternalOpClient::RunCopy(iop::CopyRequest& request, uint32_t index) {
    request.writeMask = kAllChannels;
    return DispatchCopyB(index, request);
}

uint32_t HwlInternalOpClient::RunClear(iop::ClearRequest& request, uint32_t index) {
    request.writeMask = kAllChannels;
    const uint32_t status = DispatchCopyA(index, request);
    if (status == kNotOnThisPath && (request.flags & iop::clear_flag::kCpuFirst)) {
        request.flags &= ~iop::clear_flag::kCpuFirst;
        return DispatchCopyA(index, request);
    }
    return status;
}

uint32_t HwlInternalOpClient::CopySurfaceRegion(const HwlCopyRegion& request, uint32_t index) {
    const DeviceResource* source = request.source.resource;
    const DeviceResource* destination = request.destination.resource;
    iop::CopyRequest copy;
    Borrowed borrowed(*this);
    if (!borrowed.Describe(request.source, copy.source) || !borrowed.Describe(request.destination, copy.destination)) {
        return kUndescribed;
    }
    // The planes of a packed depth-stencil format are copied one after the other, each as raw elements of its own
    // size: the depth's words, then the stencil's bytes.
    const bool planes = source->GetSurface(request.source.subresource)->secondPlaneSize != 0 &&
                        destination->GetSurface(request.destination.subresource)->secondPlaneSize != 0;
    if (copy.source.format != copy.destination.format) {
        copy.source.format = FormatBitsToCopyFormat(source->GetSurface(request.source.subresource)->format);
        copy.destination.format =
            FormatBitsToCopyFormat(destination->GetSurface(request.destination.subresource)->format);
    }
    copy.rectCount = 1;
    copy.srcRects = &request.sourceBox;
    copy.dstRects = &request.destinationBox;
    const auto run = [&](iop::CopyRequest& planeCopy) {
        const uint32_t status = RunCopy(planeCopy, index);
        // The passes read and write no linear surface of several rows; the CPU copy places such a surface's texels
        // in the other side's tiles itself.
        if (status == kNotOnThisPath && !(planeCopy.flags & kCpuCopyFirst)) {
            planeCopy.flags |= kCpuCopyFirst;
            return RunCopy(planeCopy, index);
        }
        return status;
    };
    const uint32_t status = run(copy);
    if (status != 0 || !planes) {
        return status;
    }
    iop::CopyRequest stencil = copy;
    stencil.flags = copy.flags & ~kCpuCopyFirst;
    AsStencilPlane(stencil.source);
    AsStencilPlane(stencil.destination);
    return run(stencil);
}

void HwlInternalOpClient::AsStencilPlane(iop::SurfaceDesc& surface) const {
    surface.offset = surface.stencilPlane.offset;
    surface.addressKey = surface.stencilPlane.addressKey;
    surface.format = FormatBitsToCopyFormat(ddi::DxgiFormat::R8Uint);
    // The plane is laid out by its own tiling, and no metadata speaks for it.
    surface.tileModeIndex = surface.stencilTileModeIndex;
    if (surface.tileModeIndex == iop::SurfaceDesc::kNoTableEntry) {
        surface.tilingMode = addr::TileMode::LinearAligned;
    }
    surface.fastClearPlane = {};
    surface.fragmentMaskPlane = {};
    surface.compressionPlane = {};
    surface.stencilPlane = {};
    surface.stencilTileModeIndex = iop::SurfaceDesc::kNoTableEntry;
    constexpr uint32_t kStencilBits = 8;
    DescribeTiling(kStencilBits, surface);
}

uint32_t HwlInternalOpClient::CopyImmediateBytes(const HwlCopyRegion& request, GpuMemoryObject& target,
                                                 uint64_t targetOffset, uint32_t index) {
    if (!request.data) {
        return ToUnderlying(iop::OpStatus::InvalidRequest);
    }
    const uint32_t handle = Borrow(target);
    if (handle == 0) {
        return kUndescribed;
    }
    iop::MemoryCopyRequest copy{.flags = iop::memory_flag::kCpuSource,
                                .srcCpuPointer = static_cast<const uint8_t*>(request.data) + request.startOffset,
                                .dstAllocation = handle,
                                .dstOffset = target.GetGpuAddress() + targetOffset + request.destinationOffset,
                                .byteCount = static_cast<uint32_t>(request.endOffset - request.startOffset)};
    const uint32_t status = DispatchOpH(index, 0, copy);
    GiveBack(handle);
    return status;
}

uint32_t HwlInternalOpClient::CopyRegion(const HwlCopyRegion& request, uint32_t index) {
    const DeviceResource* source = request.source.resource;
    const DeviceResource* destination = request.destination.resource;
    if (!destination) {
        return kUndescribed;
    }
    const bool bufferCopy = (request.flags & HwlCopyRegion::kBufferCopy) &&
                            !(request.flags & (HwlCopyRegion::kNotBufferA | HwlCopyRegion::kNotBufferB)) &&
                            (request.flags & HwlCopyRegion::kImmediate || (source && IsBuffer(*source)));
    if (!bufferCopy) {
        return CopySurfaceRegion(request, index);
    }
    if (request.endOffset < request.startOffset) {
        return ToUnderlying(iop::OpStatus::InvalidRequest);
    }
    const Subresource* target = destination->GetSubresource(request.destination.subresource);
    GpuMemoryObject* targetMemory = target ? target->Allocation() : nullptr;
    if (!targetMemory) {
        return kUndescribed;
    }
    // What the depth or colour caches may still hold of the destination is written back first.
    const uint32_t bind = destination->Description().bind;
    if (bind & (bind::kRenderTarget | bind::kDepthStencil)) {
        hwl_.Primary().WriteFlushDepthAndColor(false);
    } else {
        hwl_.Primary().WriteFlushCaches(false, false);
    }
    const uint64_t targetOffset = destination->GetSurface(request.destination.subresource)->offset;
    if (request.flags & HwlCopyRegion::kImmediate) {
        return CopyImmediateBytes(request, *targetMemory, targetOffset, index);
    }
    const Subresource* from = source->GetSubresource(request.source.subresource);
    GpuMemoryObject* sourceMemory = from ? from->Allocation() : nullptr;
    if (!sourceMemory) {
        return kUndescribed;
    }
    const auto bytes = static_cast<uint32_t>(request.endOffset - request.startOffset);
    const uint64_t sourceOffset = source->GetSurface(request.source.subresource)->offset + request.startOffset;
    const bool done = BufferCopyViaSink(*sourceMemory, sourceOffset, *targetMemory,
                                        targetOffset + request.destinationOffset, bytes, 0, 0, index, 0, 0);
    return done ? 0 : kUndescribed;
}

uint32_t HwlInternalOpClient::CopyWithFormat(const HwlOpSurface& source, const HwlOpSurface& destination,
                                             const iop::InternalOpRect& region, ddi::DxgiFormat format,
                                             uint32_t index) {
    iop::CopyRequest copy;
    Borrowed borrowed(*this);
    if (!borrowed.Describe(source, copy.source) || !borrowed.Describe(destination, copy.destination)) {
        return kUndescribed;
    }
    copy.source.format = copy.destination.format = FormatBitsToCopyFormat(format);
    copy.rectCount = 1;
    copy.srcRects = copy.dstRects = &region;
    return RunCopy(copy, index);
}

uint32_t HwlInternalOpClient::RequestCopy(const HwlOpSurface& source, const HwlOpSurface& destination,
                                          const iop::InternalOpRect& region, uint32_t index) {
    iop::CopyRequest copy;
    Borrowed borrowed(*this);
    if (!borrowed.Describe(source, copy.source) || !borrowed.Describe(destination, copy.destination)) {
        return kUndescribed;
    }
    // Both read as the destination's format.
    copy.source.format = copy.destination.format;
    copy.rectCount = 1;
    copy.srcRects = copy.dstRects = &region;
    return RunCopy(copy, index);
}

uint32_t HwlInternalOpClient::RequestBlit(const HwlOpSurface& source, const iop::InternalOpRect& sourceBox,
                                          const HwlOpSurface& destination, const iop::InternalOpRect& destinationBox,
                                          uint32_t index) {
    iop::CopyRequest copy;
    Borrowed borrowed(*this);
    if (!borrowed.Describe(source, copy.source) || !borrowed.Describe(destination, copy.destination)) {
        return kUndescribed;
    }
    copy.source.format = FormatBitsToCopyFormat(source.resource->GetSurface(source.subresource)->format);
    copy.destination.format = FormatBitsToCopyFormat(destination.resource->GetSurface(destination.subresource)->format);
    copy.rectCount = 1;
    copy.srcRects = &sourceBox;
    copy.dstRects = &destinationBox;
    return RunCopy(copy, index);
}

uint32_t HwlInternalOpClient::RequestColorClear(const HwlOpSurface& target, const std::array<float, 4>& color,
                                                std::span<const iop::InternalOpRect> rects, uint32_t flags,
                                                uint32_t index) {
    iop::ClearRequest clear;
    Borrowed borrowed(*this);
    if (!borrowed.Describe(target, clear.colorTarget)) {
        return kUndescribed;
    }
    // The writer keeps the rectangles until the operation is written.
    auto* kept = static_cast<iop::InternalOpRect*>(GetScratch(static_cast<uint32_t>(rects.size())));
    if (!rects.empty() && !kept) {
        return ToUnderlying(iop::OpStatus::OutOfMemory);
    }
    std::ranges::copy(rects, kept);
    clear.flags = (flags & kPassedClearFlags) | iop::clear_flag::kColor;
    std::ranges::transform(color, clear.color.begin(), [](float c) { return std::bit_cast<uint32_t>(c); });
    clear.rectCount = static_cast<uint32_t>(rects.size());
    clear.rects = kept;
    return RunClear(clear, index);
}

uint32_t HwlInternalOpClient::RequestDepthClear(const HwlOpSurface& target, uint32_t flags, float depth,
                                                uint32_t stencil, const iop::InternalOpRect& rect, uint32_t index) {
    iop::ClearRequest clear;
    Borrowed borrowed(*this);
    if (!borrowed.Describe(target, clear.depthTarget)) {
        return kUndescribed;
    }
    clear.flags = flags & (iop::clear_flag::kDepth | iop::clear_flag::kStencil | iop::clear_flag::kCpuFirst);
    clear.depthValue = depth;
    clear.stencilValue = stencil;
    clear.rectCount = 1;
    clear.rects = &rect;
    return RunClear(clear, index);
}

uint32_t HwlInternalOpClient::ChooseResolveMode(const HwlResolveChoice& choice) {
    uint32_t method = choice.setting;
    if (method == resolve_mode::kNone) {
        return resolve_mode::kNone;
    }
    if (choice.depthSource) {
        return kDepthResolve;
    }
    if (choice.formatsDiffer) {
        return resolve_mode::kCoverage;
    }
    if (choice.filterSetting == DriverSettings::kFilterChoosesResolveMethod && method != resolve_mode::kPass &&
        method != resolve_mode::kCoverage) {
        const bool fixedFunctionFits = (choice.samples == 4 || choice.samples == 8) &&
                                       choice.destinationWidth >= kMinFixedFunctionExtent &&
                                       choice.destinationHeight >= kMinFixedFunctionExtent && choice.quality == 0;
        if (!fixedFunctionFits) {
            method = resolve_mode::kFixedFunction;
        }
    }
    if ((method == resolve_mode::kFixedFunction || method == resolve_mode::kTwoPass) && !choice.sourceResolvable) {
        method = resolve_mode::kPass;
    }
    return method;
}

uint32_t HwlInternalOpClient::Resolve(const HwlOpSurface& source, const HwlOpSurface& destination, uint32_t method,
                                      uint32_t index) {
    iop::ResolveRequest resolve{.resolveMode = method};
    Borrowed borrowed(*this);
    if (!borrowed.Describe(source, resolve.source) || !borrowed.Describe(destination, resolve.destination)) {
        return kUndescribed;
    }
    resolve.writeMask = kAllChannels;
    return RunOnAttachment(index, false, [&](iop::InternalOpDevice& sink, iop::InternalOpState& state) {
        return iop::TranslateResolve(sink, &state, resolve);
    });
}

uint32_t HwlInternalOpClient::RequestResolve(const HwlOpSurface& source, const HwlOpSurface& destination,
                                             uint32_t index) {
    if (!source.resource || !destination.resource) {
        return kUndescribed;
    }
    const SurfaceDesc* from = source.resource->GetSurface(source.subresource);
    const SurfaceDesc* to = destination.resource->GetSurface(destination.subresource);
    if (!from || !to) {
        return kUndescribed;
    }
    const HwlChipSettings& s = hwl_.ChipSettings();
    const ResourceDescription& sourceDescription = source.resource->Description();
    const uint32_t method = ChooseResolveMode({.setting = s.resolveMethod,
                                               .filterSetting = s.antiAliasingFilter,
                                               .depthSource = (sourceDescription.bind & bind::kDepthStencil) != 0,
                                               .formatsDiffer = from->format != to->format,
                                               .samples = std::max(sourceDescription.sampleCount, 1u),
                                               .quality = sourceDescription.sampleQuality,
                                               .destinationWidth = to->width,
                                               .destinationHeight = to->height,
                                               .sourceResolvable = from->layoutCode > kLinearAligned});
    if (method == resolve_mode::kNone) {
        return 0;
    }
    if (method == kDepthResolve) {
        return RequestDepthResolve(source, destination, index);
    }
    // The fixed-function resolve reads the source's metadata, which must agree with its memory first.
    if (method == resolve_mode::kFixedFunction) {
        MakeMetadataCoherent(*source.resource);
    }
    const uint32_t status = Resolve(source, destination, method, index);
    if (status != kNotOnThisPath) {
        return status;
    }
    // The writer could not take the method: the pass resolve falls back to the fixed-function one, the others to
    // the pass resolve, which writes the destination's memory and so first makes its metadata agree with it.
    if (method == resolve_mode::kPass) {
        return Resolve(source, destination, resolve_mode::kFixedFunction, index);
    }
    MakeMetadataCoherent(*destination.resource);
    return Resolve(source, destination, resolve_mode::kPass, index);
}

void HwlInternalOpClient::MakeMetadataCoherent(const DeviceResource& resource) {
    const auto* hardware = dynamic_cast<const HwlDeviceResource*>(&resource);
    if (HwlResource* metadata = hardware ? hardware->Metadata() : nullptr) {
        static_cast<void>(metadata->MakeMetadataCoherent());
    }
}

uint32_t HwlInternalOpClient::RequestDepthResolve(const HwlOpSurface& source, const HwlOpSurface& destination,
                                                  uint32_t index) {
    constexpr uint32_t kDepthResolveKind = 5;
    const uint32_t status = Resolve(source, destination, kDepthResolveKind, index);
    // The resolve wrote the destination's whole memory through a colour view, past its depth metadata: every block is
    // held by the memory.
    const auto* hardware = dynamic_cast<const HwlDeviceResource*>(destination.resource);
    const HwlResource* metadata = hardware ? hardware->Metadata() : nullptr;
    if (status == 0 && metadata && metadata->SurfaceC() && Failed(metadata->SurfaceC()->MarkHeldBySurface())) {
        return ToUnderlying(iop::OpStatus::Incomplete);
    }
    return status;
}

uint32_t HwlInternalOpClient::RequestSurfacePair(const HwlOpSurface& source, const HwlOpSurface& destination,
                                                 uint32_t mode, uint32_t index) {
    iop::DepthPlaneRequest request{.mode = mode};
    Borrowed borrowed(*this);
    if (!borrowed.Describe(source, request.source) || !borrowed.Describe(destination, request.destination)) {
        return kUndescribed;
    }
    return DispatchOpE(index, request);
}

uint32_t HwlInternalOpClient::RequestSurfaceOp(const HwlOpSurface& surface, uint32_t index) {
    const DeviceResource* resource = surface.resource;
    if (!resource) {
        return kUndescribed;
    }
    const uint32_t mips = std::max(resource->Description().mipLevels, 1u);
    const uint32_t first = surface.subresource % mips;
    const uint32_t levelCount = std::min(mips - first, kMaxMipLevels);
    std::array<iop::SurfaceDesc, kMaxMipLevels> levels;
    Borrowed borrowed(*this);
    for (uint32_t level = 0; level < levelCount; ++level) {
        if (!borrowed.Describe({resource, surface.subresource + level}, levels[level])) {
            return kUndescribed;
        }
    }
    iop::MipRequest request{.sliceCount = 1, .levelCount = levelCount, .levels = levels.data()};
    return DispatchOpD(index, request);
}

template <typename Request>
uint32_t HwlInternalOpClient::RequestInPlace(const HwlOpSurface& surface, Request& request,
                                             uint32_t (InternalOpClient::*dispatch)(uint32_t, Request&),
                                             uint32_t index) {
    Borrowed borrowed(*this);
    if (!borrowed.Describe(surface, request.source)) {
        return kUndescribed;
    }
    request.destination = request.source;
    return (this->*dispatch)(index, request);
}

uint32_t HwlInternalOpClient::RequestOpJ(const HwlOpSurface& surface, uint32_t variant, uint32_t index) {
    iop::PlaneToSurfaceRequest request{.variant = variant};
    return RequestInPlace(surface, request, &HwlInternalOpClient::DispatchOpJ, index);
}

uint32_t HwlInternalOpClient::RequestOpK(const HwlOpSurface& surface, uint32_t param, uint32_t index) {
    iop::SurfaceToSurfaceRequest request{.param = param};
    return RequestInPlace(surface, request, &HwlInternalOpClient::DispatchOpK, index);
}

uint32_t HwlInternalOpClient::RequestOpL(const HwlOpSurface& surface, bool shortForm, uint32_t index) {
    iop::MultiPassRequest request{.flags = shortForm ? iop::MultiPassRequest::kShortForm : 0u};
    return RequestInPlace(surface, request, &HwlInternalOpClient::DispatchOpL, index);
}

}  // namespace yub

namespace yub {

uint32_t HwlInternalOpClient::RunMetadataOp(iop::MetadataRequest& request, uint32_t index) {
    return RunOnAttachment(index, false, [&](iop::InternalOpDevice& sink, iop::InternalOpState& state) {
        return iop::TranslateMetadataOp(sink, &state, request);
    });
}

uint32_t HwlInternalOpClient::RequestMetadataInit(const HwlOpSurface& surface, uint32_t planes, uint32_t index) {
    // The writer's in-place operation, and its depth operation.
    constexpr uint32_t kInPlaceOp = 0;
    constexpr uint32_t kDepthOp = 1;
    iop::MetadataRequest request{.flags = iop::MetadataRequest::kInPlace};
    Borrowed borrowed(*this);
    if (!borrowed.Describe(surface, request.surface)) {
        return kUndescribed;
    }
    const ResourceDescription& description = surface.resource->Description();
    const bool depth = (description.bind & bind::kDepthStencil) != 0;
    request.subOp = depth ? kDepthOp : kInPlaceOp;
    request.writeMask = depth && description.sampleCount > 1 ? planes : kAllChannels;
    const uint32_t slices = description.kind == ResourceKind::Texture3d ? request.surface.depth : 1;
    uint32_t status = 0;
    for (uint32_t slice = 0; slice < slices && status == 0; ++slice) {
        if (description.kind == ResourceKind::Texture3d) {
            request.surface.slice = slice;
        }
        status = RunMetadataOp(request, index);
    }
    return status;
}

uint32_t HwlInternalOpClient::RequestDecompress(const HwlOpSurface& surface, uint32_t index) {
    constexpr uint32_t kInPlaceOp = 0;
    iop::MetadataRequest request{.flags = iop::MetadataRequest::kInPlace, .subOp = kInPlaceOp};
    Borrowed borrowed(*this);
    if (!borrowed.Describe(surface, request.surface)) {
        return kUndescribed;
    }
    request.writeMask = kAllChannels;
    return RunMetadataOp(request, index);
}

}  // namespace yub
