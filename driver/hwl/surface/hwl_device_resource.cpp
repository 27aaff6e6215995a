#include "driver/hwl/surface/hwl_device_resource.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include "driver/device/ddi_device.h"
#include "driver/device/resources/resource_records.h"
#include "driver/device/resources/subresource_helpers.h"
#include "driver/formats/requests.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/device/hwl_internal_op_client.h"
#include "driver/hwl/state/initial_state.h"
#include "driver/hwl/surface/hwl_resource.h"
#include "driver/hwl/surface/hwl_surface_layout.h"
#include "driver/hwl/view/view_formats.h"
#include "driver/memory/address/depth_metadata.h"
#include "driver/memory/address/tile_mode.h"
#include "support/align.h"
#include "support/bits.h"

namespace yub {
namespace {

constexpr uint32_t kLinearAligned = 1;

// The depth codes of the view formats.
constexpr uint32_t kDepthUnorm16 = 1;
constexpr uint32_t kDepthUnorm24 = 2;
constexpr uint32_t kDepthFloat32 = 3;
// The widest element of a depth alone.
constexpr uint32_t kDepthElementBits = 32;
// The stencil above a 24-bit depth in the word of their element, and a stencil value's bits.
constexpr BitField<24, 8> kStencilOfDepth24;
constexpr uint32_t kStencilBits = LowMask(8);

// The rectangle of a clear's box that lies in the level.
iop::InternalOpRect RectInSurface(const ClearBox& box, const SurfaceDesc& surface) {
    return {static_cast<int32_t>(std::clamp<int64_t>(box.left, 0, surface.width)),
            static_cast<int32_t>(std::clamp<int64_t>(box.top, 0, surface.height)),
            static_cast<int32_t>(std::clamp<int64_t>(box.right, 0, surface.width)),
            static_cast<int32_t>(std::clamp<int64_t>(box.bottom, 0, surface.height))};
}

// The 32-bit word that a whole level of the depth format holds after the clear, when every element holds the same
// bits and the clear leaves nothing of the level as it was; none otherwise.
std::optional<uint32_t> DepthFillWord(uint32_t depthCode, bool stencil, uint32_t parts, float depth,
                                      uint32_t stencilValue) {
    const bool clearsDepth = parts & ClearRecord::kDepth;
    const bool clearsStencil = parts & ClearRecord::kStencil;
    const float value = std::isnan(depth) ? 0.0f : std::clamp(depth, 0.0f, 1.0f);
    switch (depthCode) {
    case kDepthUnorm16:
        if (!clearsDepth) {
            return std::nullopt;
        }
        return RepeatHalf(static_cast<uint32_t>(std::nearbyint(value * 65535.0f)));
    case kDepthUnorm24: {
        constexpr uint32_t kDepth24Max = 0xFFFFFF;
        if (!clearsDepth || (stencil && !clearsStencil)) {
            return std::nullopt;
        }
        const auto z = static_cast<uint32_t>(std::nearbyint(static_cast<double>(value) * kDepth24Max));
        return z | (stencil ? kStencilOfDepth24(stencilValue) : 0);
    }
    case kDepthFloat32:
        if (!clearsDepth || stencil) {
            return std::nullopt;
        }
        return std::bit_cast<uint32_t>(value);
    default: return std::nullopt;
    }
}

}  // namespace

uint64_t BufferLayoutBytes(const HwlSurfaceDesc& desc, uint64_t bytes) {
    constexpr uint64_t kBufferPadding = 8;
    if (desc.flags & HwlSurfaceDesc::BufferLike) {
        bytes = AlignUp(bytes, kBufferPadding) + kBufferPadding;
    }
    return bytes;
}

namespace {

// A buffer is one row of its elements, padded as a buffer-like surface is.
void LayOutBuffer(const HwlSurfaceDesc& desc, uint32_t width, uint32_t bytesPerElement, SubresourceLayout& out) {
    const uint64_t bytes = BufferLayoutBytes(desc, uint64_t{width} * bytesPerElement);
    out.totalSize = out.sliceSize = bytes;
    out.rowPitch = Low32(bytes);
    out.pitchElements = width;
    out.rows = out.slices = 1;
    out.alignment = HwlDeviceResource::kBufferAlignment;
    out.code = 0;
}

// The metadata kinds that copies compare: a direct copy between resources of different kinds expands the destination.
constexpr uint32_t kDepthMetadataKind = 1;
constexpr uint32_t kColourMetadataKind = 2;

}  // namespace

HwlDeviceResource::HwlDeviceResource(HwlDevice& device, ResourceDescription& description)
    : DeviceResource(device, description), hwl_(device) {}

HwlDeviceResource::~HwlDeviceResource() = default;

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
    // The format table's flags, and the depth kind of a depth resource: the typeless format of its format's family,
    // by which the packed formats of depth and stencil are known. The table value stays unset; this table has none.
    const FormatRecord& format = (*hwl_.Device().Formats())[d.format];
    desc.formatTableFlags = format.flags.Bits();
    if (desc.flags & HwlSurfaceDesc::Depth) {
        desc.depthKind = ToUnderlying(format.parentFormat);
    }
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
                               .bitsPerElement = PlaneBits(0)};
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

uint32_t HwlDeviceResource::LibraryFormatCode() const {
    using Use = HwlSurfaceFormatKey::Use;
    const ResourceDescription& d = Description();
    const FormatTable& formats = *hwl_.Device().Formats();
    HwlSurfaceFormatKey key{.alternate = formats[d.format].flags.Has(FormatFlag::Float)};
    if (d.bind & bind::kDepthStencil) {
        // The depth's code gives an element of its depth alone. A format that keeps its stencil in a word of its
        // own beside the depth in one plane has elements twice as wide, and the stencil lies in them: their own bits
        // size them. Laid out in two planes, the depth plane holds the depth alone.
        if (PlaneBits(0) > kDepthElementBits) {
            return 0;
        }
        key.use = Use::Depth;
        key.depthKind = HwlDepthFormatCode(formats, d.format);
    } else if (d.bind & (bind::kRenderTarget | bind::kUnorderedAccess)) {
        key.use = Use::Target;
        key.formatClass = HwlColorFormatOf(formats, d.format);
    } else {
        key.formatClass = HwlDataFormatOf(formats, d.format);
    }
    return HwlSurfaceLayout::SurfaceFormatOf(key);
}

uint32_t HwlDeviceResource::PlaneBits(uint32_t plane) const {
    const ResourceDescription& d = Description();
    if (d.planeMajor == 0 || plane >= std::min<uint32_t>(d.planeCount, d.planeFormats.size())) {
        return d.bitsPerElement;
    }
    return (*hwl_.Device().Formats())[d.planeFormats[plane]].bitsPerElement;
}

HResult HwlDeviceResource::ComputeLayout(const LayoutRequest& request, SubresourceLayout& out) {
    const ResourceDescription& d = Description();
    const HwlSurfaceDesc desc = SurfaceDesc();
    const uint32_t bits = PlaneBits(request.plane);
    const uint32_t bytesPerElement = std::max(bits / 8, 1u);
    if (desc.dimension == HwlSurfaceDesc::Buffer) {
        LayOutBuffer(desc, request.width, bytesPerElement, out);
        return kOk;
    }
    const HwlSurfaceLayout* layout = Layout();
    const addr::SurfaceAddressLibrary* library = layout ? layout->Library() : nullptr;
    if (!library) {
        return kFail;
    }
    const uint32_t mode = (out.flags & layout_flag::kLinear) ? kLinearAligned : tileMode_;
    // The memory holds the fragments of the sample count's mode at its quality level (a depth surface its depth
    // samples), as its readers and writers address them.
    const SampleMode sampleMode = SampleModeFor(desc.samples, desc.quality);
    const bool depth = desc.flags & HwlSurfaceDesc::Depth;
    // The depth unit finds a stencil plane's bytes by the depth's pitch and rows: the plane is laid out over the
    // depth plane's padded extent, whose layout came first.
    uint32_t width = std::max(request.width, 1u);
    uint32_t height = std::max(request.height, 1u);
    if (d.planeMajor != 0 && request.plane != 0) {
        const Subresource* first = GetSubresource(request.slice * std::max(d.mipLevels, 1u) + request.mip);
        if (!first) {
            return kFail;
        }
        width = std::max(first->Surface().allocatedWidth, width);
        height = std::max(first->Surface().allocatedHeight, height);
    }
    const HwlLayoutRequest question{.surface = desc,
                                    .formatCode = LibraryFormatCode(),
                                    .bitsPerElement = bits,
                                    .tileMode = mode,
                                    .width = width,
                                    .height = height,
                                    .depth = std::max(request.depth, 1u),
                                    .fragments = 1u << (depth ? sampleMode.depthSamplesLog2 : sampleMode.fragmentsLog2),
                                    .mipLevel = 0,
                                    .plane = request.plane};
    const addr::LayoutInput input = layout->FillLayoutInput(question, MetadataAllowed(hwl_, desc, mode));
    addr::LayoutOutput output;
    if (library->ComputeSurfaceLayout(input, output) != addr::Status::Ok) {
        return kFail;
    }
    if (request.mip == 0 && request.slice == 0 && request.plane == 0) {
        firstLayout_ = output;
        firstLaidOut_ = mode == tileMode_;
    }
    out.bitsPerElement = d.planeMajor != 0 ? bits : 0;
    out.totalSize = output.surfaceBytes;
    out.sliceSize = output.sliceBytes;
    out.pitchElements = output.pitch;
    out.rowPitch = output.pitch * bytesPerElement;
    out.rows = output.height;
    out.slices = std::max(output.depth, 1u);
    out.alignment = output.baseAlignment;
    out.code = TileModeFromLibrary(output.tiling.mode);
    out.tileIndex = output.tiling.tileIndex;
    // The first level of the first slice takes a swizzle of its own, which the later slices turn. A view addresses
    // all its levels from one base, whose swizzle the hardware applies to each macro-tiled level: the later levels
    // keep the first level's swizzle.
    if (request.mip == 0 && request.slice == 0 && request.plane == 0) {
        baseSwizzle_ = layout->ComputeSurfaceSwizzle(
            {.surface = desc, .tileMode = mode, .formatCode = input.formatCode, .tiling = output.tiling});
        out.swizzle = baseSwizzle_;
    } else if (request.slice == 0 && request.plane == 0) {
        out.swizzle = addr::IsMacroTiled(output.tiling.mode) ? baseSwizzle_ : 0;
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
    // The depth unit finds a later slice's stencil a slice of bytes of the depth's extent after the slice before, from
    // the stencil base of the level's first slice: the stencil planes of a level's slices follow one another at that
    // stride, which may be less than what the library pads a plane of its own to.
    if (d.planeMajor != 0 && request.plane != 0 && depth) {
        const uint64_t sliceBytes = uint64_t{output.pitch} * output.height * question.fragments * bytesPerElement;
        if (sliceBytes < out.totalSize) {
            out.totalSize = sliceBytes;
            out.sliceSize = sliceBytes;
        }
        if (request.slice != 0) {
            out.alignment = 1;
        }
    }
    if (out.code <= kLinearAligned) {
        out.access |= SubresourceLayout::kCpuWritable;
    }
    return kOk;
}

HResult HwlDeviceResource::SetUpSubresource(Subresource&, const LayoutRequest&, const SubresourceLayout&,
                                            uint32_t index, uint64_t) {
    if (index != 0 || metadata_ || !(Description().bind & bind::kDepthStencil)) {
        return kOk;
    }
    return MakeDepthMetadata();
}

// The metadata is laid out for the first subresource alone: a resource of more levels, slices or samples, a linear
// one, or one that the library gives no depth metadata goes without.
HResult HwlDeviceResource::MakeDepthMetadata() {
    const ResourceDescription& d = Description();
    if (!firstLaidOut_ || d.kind != ResourceKind::Texture2d || std::max(d.mipLevels, 1u) != 1 ||
        std::max(d.arraySize, 1u) != 1 || std::max(d.sampleCount, 1u) != 1 || tileMode_ <= kLinearAligned) {
        return kOk;
    }
    const FormatTable& formats = *hwl_.Device().Formats();
    HwlResourceDesc desc{.surface = SurfaceDesc(), .flags = HwlResourceDesc::kDepth | HwlResourceDesc::kMayFastClear};
    // What the depth metadata reads of the format of a depth resource: every depth format's depth can be cleared
    // through it, and the stencil of a format that has one.
    desc.surface.formatTableValue = HwlSurfaceDesc::kFirstFastClearDepthValue;
    desc.surface.stencil = HwlHasStencil(formats, d.format);
    if (desc.surface.stencil) {
        desc.surface.formatTableFlags |= HwlSurfaceDesc::kStencilFormat;
    }
    HwlMetadataLayout layout{.tileMode = tileMode_,
                             .width = std::max(d.width, 1u),
                             .height = std::max(d.height, 1u),
                             .slices = 1,
                             .bitsPerElement = PlaneBits(0),
                             .surface = firstLayout_};
    HwlResource::DecideMetadata(layout, hwl_, desc);
    if (!(layout.flags & HwlMetadataLayout::MetadataEnabled)) {
        return kOk;
    }
    UniquePtr<HwlResource> metadata = New<HwlResource>(hwl_, desc, layout);
    if (!metadata) {
        return kOutOfMemory;
    }
    const HResult result = metadata->CreateMetadata();
    if (result == kOutOfMemory) {
        return result;
    }
    if (Succeeded(result) && metadata->SurfaceC()) {
        metadata_ = std::move(metadata);
    }
    return kOk;
}

CopyMetadata HwlDeviceResource::CopyMetadataOf(uint32_t subresource) const {
    CopyMetadata out = DeviceResource::CopyMetadataOf(subresource);
    const uint32_t status = metadata_ ? metadata_->StatusFlags() : 0;
    if (subresource != 0 || !(status & HwlResource::MetadataEnabled) || (status & HwlResource::ForcedOff)) {
        return out;
    }
    out.present = true;
    out.kind = metadata_->IsDepth() ? kDepthMetadataKind : kColourMetadataKind;
    const HwlMetadataSurface* surfaces[CopyMetadata::kPartCount] = {metadata_->SurfaceC(), metadata_->SurfaceA(),
                                                                    metadata_->SurfaceB(), metadata_->SurfaceD()};
    for (uint32_t part = 0; part < CopyMetadata::kPartCount; ++part) {
        if (const HwlMetadataSurface* surface = surfaces[part]; surface && surface->Allocation()) {
            GpuMemoryObject& memory = *surface->Allocation();
            out.parts[part] = {
                .memory = &memory, .offset = surface->GpuAddress() - memory.GetGpuAddress(), .size = surface->Size()};
        }
    }
    return out;
}

bool HwlDeviceResource::ClearDepth(Subresource& subresource, const ClearRecord& record) {
    if (record.boxCount == 0 || !record.boxes || (record.flags & ClearRecord::kFromBuffer)) {
        return true;
    }
    const auto& surface = subresource.Surface();
    const ClearBox& box = record.boxes[0];
    const uint32_t parts = record.Parts();
    const float depth = std::bit_cast<float>(record.values[ClearRecord::kDepthWord]);
    const uint32_t stencil = record.values[ClearRecord::kStencilWord];
    const bool whole = record.boxCount == 1 && box.left <= 0 && box.top <= 0 &&
                       box.right >= static_cast<int64_t>(surface.width) &&
                       box.bottom >= static_cast<int64_t>(surface.height);
    HwlDepthMetadata* c = metadata_ && subresource.IdentityWord() == 0 ? metadata_->SurfaceC() : nullptr;
    if (c) {
        const ddi::Rect rect = {static_cast<int32_t>(box.left), static_cast<int32_t>(box.top),
                                static_cast<int32_t>(box.right), static_cast<int32_t>(box.bottom)};
        HwlMetadataInitRequest request{.rect = rect};
        request.clear = {.flags = ((parts & ClearRecord::kDepth) ? HwlMetadataClear::kDepth : 0u) |
                                  ((parts & ClearRecord::kStencil) ? HwlMetadataClear::kStencil : 0u),
                         .depth = depth,
                         .stencil = stencil};
        if (metadata_->InitMetadata(request) == 1) {
            return true;
        }
    }
    const FormatTable& formats = *hwl_.Device().Formats();
    // A stencil in a plane of its own is filled apart from the depth's elements.
    const bool stencilPlane = surface.secondPlaneSize != 0;
    const std::optional<uint32_t> word =
        whole ? DepthFillWord(HwlDepthFormatCode(formats, record.format),
                              HwlHasStencil(formats, record.format) && !stencilPlane, parts, depth, stencil)
              : std::nullopt;
    GpuMemoryObject* memory = subresource.Allocation();
    if (!memory || surface.totalSize == 0) {
        return true;
    }
    if (!word) {
        return ClearPartInMemory(subresource, record, c);
    }
    const uint64_t offset = subresource.GpuAddress() - memory->GetGpuAddress();
    const uint64_t bytes = AlignDown(surface.totalSize, uint64_t{4});
    // Only a clear that the runtime made subject to the condition is skipped by it.
    std::optional<HwlCmdBuf::Unpredicated> unpredicated;
    if (!(record.flags & ClearRecord::kConditional)) {
        unpredicated.emplace(hwl_.Primary());
    }
    hwl_.Primary().WriteDma(packets::DmaSpace::Memory, {memory, offset}, packets::DmaSpace::Data, {nullptr, *word},
                            bytes, false);
    if (stencilPlane && (parts & ClearRecord::kStencil)) {
        constexpr uint32_t kEveryByte = 0x01010101;
        hwl_.Primary().WriteDma(packets::DmaSpace::Memory, {memory, offset + surface.secondPlaneOffset},
                                packets::DmaSpace::Data, {nullptr, (stencil & kStencilBits) * kEveryByte},
                                AlignDown(surface.secondPlaneSize, uint64_t{4}), false);
    }
    // The memory now holds every element: no block may read as the clear of before.
    if (c) {
        c->MarkHeldBySurface();
    }
    return true;
}

bool HwlDeviceResource::ClearPartInMemory(Subresource& subresource, const ClearRecord& record, HwlDepthMetadata* c) {
    // The device's client of the internal operations writes the elements; without one nothing can.
    auto* ops = dynamic_cast<HwlInternalOpClient*>(hwl_.InternalOps());
    if (!ops) {
        return false;
    }
    const FormatTable& formats = *hwl_.Device().Formats();
    const uint32_t parts = record.Parts();
    const bool stencil = HwlHasStencil(formats, record.format);
    const uint32_t flags = ((parts & ClearRecord::kDepth) ? iop::clear_flag::kDepth : 0u) |
                           ((stencil && (parts & ClearRecord::kStencil)) ? iop::clear_flag::kStencil : 0u);
    if (flags == 0) {
        return true;
    }
    // The elements are written in place: what the GPU still has to do with the level is done first.
    hwl_.FlushAndWaitIdle();
    const HwlOpSurface target{this, subresource.IdentityWord()};
    // A block whose expansion failed still reads as cleared: the clear would then be lost beside it.
    if (c && !ExpandClearedBlocks(subresource, *c)) {
        return false;
    }
    const auto& surface = subresource.Surface();
    const float raw = std::bit_cast<float>(record.values[ClearRecord::kDepthWord]);
    const float depth = std::isnan(raw) ? 0.0f : std::clamp(raw, 0.0f, 1.0f);
    // A stencil value is a byte.
    const uint32_t stencilValue = static_cast<uint8_t>(record.values[ClearRecord::kStencilWord]);
    bool written = true;
    for (uint32_t i = 0; i < record.boxCount; ++i) {
        const iop::InternalOpRect rect = RectInSurface(record.boxes[i], surface);
        if (rect.right > rect.left && rect.bottom > rect.top) {
            written &=
                ops->RequestDepthClear(target, flags | iop::clear_flag::kCpuFirst, depth, stencilValue, rect) == 0;
        }
    }
    return written;
}

// Blocks that the depth metadata reads as cleared get the clear value in memory, rows of neighbouring blocks at once;
// the metadata then holds every block as the memory's.
bool HwlDeviceResource::ExpandClearedBlocks(Subresource& subresource, HwlDepthMetadata& c) {
    constexpr uint32_t kBlock = 8;
    auto* ops = dynamic_cast<HwlInternalOpClient*>(hwl_.InternalOps());
    GpuMemoryObject* words = c.Allocation();
    std::byte* mapped = words ? words->Map({}) : nullptr;
    if (!ops || !mapped) {
        return false;
    }
    const auto& surface = subresource.Surface();
    const uint32_t bytesPerElement = std::max(surface.bitsPerElement / 8, 1u);
    const uint32_t pitch = std::max(surface.rowPitch / bytesPerElement, surface.width);
    const uint32_t blocksPerRow = (pitch + kBlock - 1) / kBlock;
    const uint32_t blockRows = (surface.height + kBlock - 1) / kBlock;
    const uint64_t wordCount = c.Size() / sizeof(uint32_t);
    const std::byte* first = mapped + (c.GpuAddress() - words->GetGpuAddress());
    const auto word = [&](uint32_t x, uint32_t y) {
        uint32_t value = 0;
        std::memcpy(&value, first + sizeof(uint32_t) * (uint64_t{y} * blocksPerRow + x), sizeof(value));
        return value;
    };
    const bool keepsStencil = c.KeepsStencil();
    const HwlOpSurface target{this, subresource.IdentityWord()};
    bool expanded = true;
    // One plane at a time: the depth of blocks whose depth state is cleared, then their stencil.
    const auto expand = [&](uint32_t plane, auto cleared) {
        for (uint32_t y = 0; y < blockRows; ++y) {
            uint32_t x = 0;
            while (x < blocksPerRow) {
                if (uint64_t{y} * blocksPerRow + x >= wordCount || !cleared(word(x, y))) {
                    ++x;
                    continue;
                }
                const uint32_t start = x;
                while (x < blocksPerRow && uint64_t{y} * blocksPerRow + x < wordCount && cleared(word(x, y))) {
                    ++x;
                }
                const iop::InternalOpRect rect = {static_cast<int32_t>(start * kBlock),
                                                  static_cast<int32_t>(y * kBlock),
                                                  static_cast<int32_t>(std::min(x * kBlock, surface.width)),
                                                  static_cast<int32_t>(std::min((y + 1) * kBlock, surface.height))};
                if (rect.right > rect.left && rect.bottom > rect.top) {
                    expanded &= ops->RequestDepthClear(target, plane | iop::clear_flag::kCpuFirst, c.DepthClear(),
                                                       c.StencilClear() & kStencilBits, rect) == 0;
                }
            }
        }
    };
    expand(iop::clear_flag::kDepth, [](uint32_t w) { return depth_meta::DepthState(w) == depth_meta::kStateCleared; });
    if (keepsStencil && HwlHasStencil(*hwl_.Device().Formats(), surface.format)) {
        expand(iop::clear_flag::kStencil,
               [](uint32_t w) { return depth_meta::StencilState(w) == depth_meta::kStateCleared; });
    }
    words->Unmap();
    return expanded && Succeeded(c.MarkHeldBySurface());
}

bool HwlDeviceResource::ClearTiledColour(Subresource& subresource, const ClearRecord& record) {
    const auto& surface = subresource.Surface();
    auto* ops = dynamic_cast<HwlInternalOpClient*>(hwl_.InternalOps());
    // A volume's boxes reach through its depth slices and a compressed level's are in blocks: neither is a
    // rectangle of texels of one slice.
    if (!ops || !(surface.flags & SurfaceDesc::kTiled) || (record.flags & ClearRecord::kFromBuffer) ||
        surface.depth > 1 || (*hwl_.Device().Formats())[surface.format].flags.Has(FormatFlag::Compressed)) {
        return false;
    }
    HeapVector<iop::InternalOpRect> rects;
    if (!rects.Reserve(record.boxCount)) {
        return false;
    }
    for (uint32_t i = 0; i < record.boxCount; ++i) {
        const iop::InternalOpRect rect = RectInSurface(record.boxes[i], surface);
        if (rect.right > rect.left && rect.bottom > rect.top) {
            static_cast<void>(rects.PushBack(rect));
        }
    }
    if (rects.empty()) {
        return true;
    }
    std::array<float, 4> colour;
    std::ranges::transform(record.values, colour.begin(), [](uint32_t word) { return std::bit_cast<float>(word); });
    // The operation writes in the level's own format; a view of an sRGB format has the colour converted to it.
    const bool srgb = (*hwl_.Device().Formats())[record.format].flags.Has(FormatFlag::Srgb);
    // The texels are written in place: what the GPU still has to do with the level is done first.
    hwl_.FlushAndWaitIdle();
    return ops->RequestColorClear({this, subresource.IdentityWord()}, colour, std::span(rects.data(), rects.size()),
                                  iop::clear_flag::kCpuFirst | (srgb ? iop::clear_flag::kToSrgb : 0)) == 0;
}

bool HwlDeviceResource::ClearTiledElements(Subresource& subresource, const ClearRecord& record) {
    const auto& surface = subresource.Surface();
    if (!(surface.flags & SurfaceDesc::kTiled)) {
        return false;
    }
    const FormatTable& formats = *hwl_.Device().Formats();
    const uint32_t bytes = surface.bitsPerElement / 8;
    if (bytes == 0 || bytes > 16 || surface.bitsPerElement % 8 != 0) {
        return false;
    }
    // A fill from a buffer takes its rows at the record's pitches from its offset on, for the record's one box.
    auto* buffer = record.flags & ClearRecord::kFromBuffer ? const_cast<Subresource*>(record.buffer) : nullptr;
    if ((record.flags & ClearRecord::kFromBuffer) && (!buffer || record.boxCount == 0)) {
        return true;
    }
    const bool compressed = formats[surface.format].flags.Has(FormatFlag::Compressed);
    const int64_t width = compressed ? (int64_t{surface.width} + 3) / 4 : surface.width;
    const int64_t height = compressed ? (int64_t{surface.height} + 3) / 4 : surface.height;
    const int64_t depth = std::max(surface.depth, 1u);
    const std::array<std::byte, 16> element = Subresource::ClearElement(formats[record.format], record);
    // The elements are written in place: what the GPU still has to do with the level is done first.
    hwl_.FlushAndWaitIdle();
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
    std::byte* base = subresource.Lock(Subresource::kLockTiled, rowPitch, depthPitch);
    const std::byte* data = base && buffer ? buffer->Lock(Subresource::kLockRead, rowPitch, depthPitch) : nullptr;
    if (!base || (buffer && !data)) {
        if (base) {
            subresource.UnlockUnlessKept();
        }
        return false;
    }
    const uint64_t available = buffer ? buffer->Surface().totalSize : 0;
    const uint64_t sourceRow = record.values[ClearRecord::kRowPitchWord];
    const uint64_t sourceSlice = record.values[ClearRecord::kSlicePitchWord];
    for (uint32_t index = 0; index < (buffer ? 1 : record.boxCount); ++index) {
        const ClearBox& box = record.boxes[index];
        for (int64_t z = std::max<int64_t>(box.front, 0); z < std::min<int64_t>(box.back, depth); ++z) {
            for (int64_t y = std::max<int64_t>(box.top, 0); y < std::min<int64_t>(box.bottom, height); ++y) {
                for (int64_t x = std::max<int64_t>(box.left, 0); x < std::min<int64_t>(box.right, width); ++x) {
                    const std::byte* from = element.data();
                    if (buffer) {
                        const uint64_t source = record.bufferOffset + uint64_t(z - box.front) * sourceSlice +
                                                uint64_t(y - box.top) * sourceRow + uint64_t(x - box.left) * bytes;
                        if (source + bytes > available) {
                            continue;
                        }
                        from = data + source;
                    }
                    uint64_t offset = 0;
                    if (hwl_.ElementOffsetInSurface(surface, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                                    static_cast<uint32_t>(z), offset) &&
                        offset + bytes <= surface.totalSize) {
                        std::memcpy(base + offset, from, bytes);
                    }
                }
            }
        }
    }
    if (buffer) {
        buffer->UnlockUnlessKept();
    }
    subresource.UnlockUnlessKept();
    return true;
}

bool HwlSubresource::CpuClear(const ClearRecord& record) {
    auto* resource = dynamic_cast<HwlDeviceResource*>(&Resource());
    if (resource && (resource->Description().bind & bind::kDepthStencil)) {
        return resource->ClearDepth(*this, record);
    }
    // A tiled level is the layout's to place: the device layer's fill would write its rows where they are not.
    if (resource && (Surface().flags & SurfaceDesc::kTiled)) {
        return resource->ClearTiledColour(*this, record) || resource->ClearTiledElements(*this, record);
    }
    return Subresource::CpuClear(record);
}

}  // namespace yub
