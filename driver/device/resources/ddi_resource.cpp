// Heaps and resources of the runtime: the layout input built from the runtime's description, the heap's memory, and
// the resource's surface and GPU address.

#include "driver/device/resources/ddi_resource.h"

#include <algorithm>
#include <bit>

#include "driver/core/sample_count.h"
#include "driver/device/adapter/ddi_adapter.h"
#include "driver/device/resources/open_data.h"
#include "driver/device/tiles/tiling_info.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/surface.h"
#include "support/bits.h"

namespace yub {
namespace {

using Usage = HwlLayoutInput::Usage;

// Create compares both 32-bit halves of a heap's size with this, so a 64-bit size of all ones asks
// for the size and alignment of the resource's layout.
constexpr uint32_t kSizeFromLayout = 0xFFFFFFFF;
constexpr uint32_t kHeapRequestFlags = 0x426;
constexpr uint32_t kCpuVisibleFlag = 0x1;
constexpr uint32_t kSharedFlag = 0x800;
constexpr uint32_t kDenyBuffersFlag = 0x200;
// Used for the memory that a resource without a heap requests for itself in DdiResource::Init.
constexpr uint32_t kAddressOnlyFlags = 0x18;
constexpr uint32_t kRowMajorLayout = 1;
constexpr uint32_t kSwizzleLayout = 2;
// The swizzle code of a tiled layout is its tile index above this base, with the flag set for a description in the
// swizzle layout.
constexpr uint32_t kTileSwizzleBase = 256;
constexpr uint32_t kSwizzleLayoutTileFlag = 0x8000;
constexpr uint32_t kStandardSwizzleLayout = 3;

// The memory kinds of heaps.
constexpr uint32_t kSystemWriteCombined = 4;
constexpr uint32_t kSystem = 3;
constexpr uint32_t kLocal = 0x312;
// Takes the place of kLocal when the memory budget refuses a reservation. The heap is still made,
// but holds no share of the budget.
constexpr uint32_t kLocalBeyondBudget = 0x123;
constexpr uint32_t kLocalWriteCombined = 65;
constexpr uint32_t kLocalCached = 49;
constexpr uint32_t kPagePropertyWriteCombined = 2;

// Any dimension that is not one of the three texture kinds gives 0.
uint32_t DimensionCode(ddi::ResourceDimension dimension) {
    switch (dimension) {
    case ddi::ResourceDimension::Texture1D: return 1;
    case ddi::ResourceDimension::Texture2D: return 2;
    case ddi::ResourceDimension::Texture3D: return 3;
    default: return 0;
    }
}

// A layout value that is not listed falls back to AnyLayout instead of failing, so
// BuildLayoutInput reports no error for it.
uint32_t LayoutCode(uint32_t layout) {
    switch (layout) {
    case kRowMajorLayout: return HwlLayoutInput::RowMajor;
    case kSwizzleLayout: return HwlLayoutInput::UndefinedSwizzle;
    case kStandardSwizzleLayout: return HwlLayoutInput::StandardSwizzle;
    default: return HwlLayoutInput::AnyLayout;
    }
}

// The bits of the settings' readable-compression mask for the kinds of depth format.
constexpr uint32_t kReadable32BitDepth = 0;
constexpr uint32_t kReadable16BitDepth = 1;
constexpr uint32_t kReadableDepthStencil = 2;
constexpr uint32_t kReadableColour = 3;

// A typeless format is grouped with the depth format of the same bit layout and shares its bit.
// With a mask of 0x4 only the combined depth-stencil formats pass; R32Typeless tests bit 0 and
// gets false. A format outside the list gets false whatever the mask is.
bool ReadableCompressionBit(const HwlDeviceSettings& settings, ddi::DxgiFormat format) {
    using enum ddi::DxgiFormat;
    switch (format) {
    case R32G8X24Typeless:
    case D32FloatS8X24Uint:
    case R24G8Typeless:
    case D24UnormS8Uint: return TestBit(settings.readableCompressionMask, kReadableDepthStencil);
    case R32Typeless:
    case D32Float: return TestBit(settings.readableCompressionMask, kReadable32BitDepth);
    case R16Typeless:
    case D16Unorm: return TestBit(settings.readableCompressionMask, kReadable16BitDepth);
    default: return false;
    }
}

// Gives the lowest node named in the mask: 0b100 gives 2 and 0b110 gives 1. An empty mask means
// node 0; without that case countr_zero would return 32, which the callers would compare with the
// GPU count.
uint32_t NodeOfMask(uint32_t mask) {
    return mask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(mask));
}

}  // namespace

// Translates the runtime's description into the input of the layout computation. Allocation
// queries, creation and opening all go through here, so equal descriptions and settings lead to
// equal inputs. The one failure is a format beyond the table, and by then the other fields of
// `out` are already filled.
HwlStatus DdiResource::BuildLayoutInput(const HwlLayoutService* addressing, const ddi::ResourceDesc& desc,
                                        const HwlDeviceSettings& settings, HwlLayoutInput& out) {
    out = {};
    out.addressing = addressing;
    out.width = desc.width;
    out.height = desc.height;
    const bool volume = desc.dimension == ddi::ResourceDimension::Texture3D;
    // The runtime keeps depth and array size in one field, which the dimension tells apart: 16
    // means depth 16 and one slice for a volume, but depth 1 and 16 slices for a 2D texture.
    out.depth = volume ? desc.depthOrArraySize : 1;
    out.arraySize = volume ? 1 : desc.depthOrArraySize;
    out.mipCount = desc.mipLevels;
    out.sampleCount = desc.sampleCount;
    out.quality = desc.sampleQuality;
    out.dimension = DimensionCode(desc.dimension);
    out.layout = LayoutCode(desc.layout);
    const uint32_t format = ToUnderlying(desc.format);
    const bool denyCompression = desc.flags & ddi::ResourceDesc::DenyCompression;

    uint32_t usage = 0;
    // The render-target flag is tested first, so a description that carries both flags gets the
    // usage of a colour target only.
    if (desc.flags & ddi::ResourceDesc::RenderTarget) {
        usage |= Usage::RenderTarget;
        if (!denyCompression) {
            if (settings.colorMetadata) {
                usage |= Usage::ColorCompression;
            }
            // Bit 0 of the mask rules single-sampled targets and bit 1 multisampled ones. Readable
            // compression is considered only once fast clear is on, while colour compression above
            // depends on its own setting alone.
            if (TestBit(settings.colorCompressionMask, IsMultisampled(desc.sampleCount) ? 1 : 0)) {
                usage |= Usage::FastClear;
                if (TestBit(settings.readableCompressionMask, kReadableColour)) {
                    usage |= Usage::ReadableCompression;
                }
            }
        }
    } else if (desc.flags & ddi::ResourceDesc::DepthStencil) {
        usage |= Usage::DepthStencil;
        if (!denyCompression) {
            if (settings.depthMetadata) {
                usage |= Usage::DepthCompression;
            }
            if (ReadableCompressionBit(settings, desc.format)) {
                usage |= Usage::ReadableCompression;
            }
        }
    }
    if (desc.flags & ddi::ResourceDesc::UnorderedAccess) {
        usage |= Usage::UnorderedAccess;
    }
    usage |= Usage::Default;
    // A hint counts only if both its value and its count are non-zero; otherwise the two hint
    // fields keep their cleared state and the Hinted bit stays off.
    if (desc.hint && desc.hint->value != 0 && desc.hint->count > 0) {
        out.hintValue = desc.hint->value;
        out.hintCount = desc.hint->count;
        usage |= Usage::Hinted;
    }
    // This overrides what LayoutCode chose above: a standard-swizzle resource that shaders may not
    // read is laid out row-major, and the usage bit records the change.
    if (desc.layout == kStandardSwizzleLayout && (desc.flags & ddi::ResourceDesc::DenyShaderResource)) {
        usage |= Usage::StandardSwizzleDenied;
        out.layout = HwlLayoutInput::RowMajor;
    }
    // The range check must come before HwFormatOf, which is given the format number as its table
    // index. The usage is stored first, so the caller sees it even with the failing status, though
    // without the format row's bits.
    if (format >= kHwFormatCount) {
        out.usage = usage;
        return kUnsupportedFormat;
    }
    const HwFormatCodes codes = HwFormatOf(format);
    out.dataFormat = codes.dataFormat;
    out.numberFormat = codes.numberFormat;
    out.usage = HwlUsageWithFormatRow(usage, codes.flags);
    return HwlStatus::Ok;
}

// Answers a size query without making anything. The layout is computed for GPU 0, and `out` stays
// cleared when the description or the computation fails.
HwlStatus DdiResource::GetAllocationInfo(HwlContextServices& context, const ddi::ResourceDesc& desc,
                                         ddi::ResourceAllocationInfo& out) {
    out = {};
    HwlResourceLayout layout;
    HwlStatus status = BuildLayoutInput(&context.Adapter().LayoutService(0), desc, context.Settings(), layout.input);
    if (status == HwlStatus::Ok) {
        status = context.ComputeLayout(0, layout);
    }
    if (status != HwlStatus::Ok) {
        return status;
    }
    out.size = layout.size;
    out.secondSize = layout.packedMipSize;
    out.alignment = layout.alignment;
    out.one = 1;
    out.secondAlignment = layout.secondAlignment;
    // With this setting the swizzle field tells how the surface is tiled: 0 without a tile index,
    // 1 or 3 for linear, and a code above the base for tiled ones. Otherwise the runtime gets its
    // own layout value back.
    if (context.Settings().reportAddressEquations) {
        uint32_t tile = layout.tileIndex;
        if (tile == HwlResourceLayout::kNoTileIndex) {
            out.swizzle = 0;
        } else if (tile == HwlResourceLayout::kLinearTileIndex) {
            out.swizzle = (layout.flags & HwlResourceLayout::ReadableCompression) ? 3 : 1;
        } else {
            // The flag goes in before the base is added. Tile index 5 gives 261 (0x105) for most
            // layouts and 0x8105 for the swizzle layout.
            if (desc.layout == kSwizzleLayout) {
                tile |= kSwizzleLayoutTileFlag;
            }
            out.swizzle = tile + kTileSwizzleBase;
        }
    } else {
        out.swizzle = desc.layout;
    }
    return HwlStatus::Ok;
}

// When Init fails the half-made heap is destroyed here, which also gives back a budget reservation
// that Init had already taken.
HResult DdiHeap::Create(HwlContextServices& context, const ddi::HeapDesc& desc, const HwlResourceLayout* layout,
                        UniquePtr<DdiHeap>& out, const ddi::ResourceDesc* resource) {
    out = New<DdiHeap>(context);
    if (!out) {
        return kOutOfMemory;
    }
    if (const HResult result = out->Init(desc, layout, resource); Failed(result)) {
        out = nullptr;
        return result;
    }
    return kOk;
}

// Init is not run for an opened heap: the memory comes from the handle and the node from the
// caller. No flag is set, so the destructor has no reservation to return.
HResult DdiHeap::Open(HwlContextServices& context, uint32_t handle, std::span<const std::byte> data, uint32_t gpu,
                      UniquePtr<DdiHeap>& out) {
    out = New<DdiHeap>(context);
    if (!out) {
        return kOutOfMemory;
    }
    out->node_ = gpu;
    if (const HResult result = ToHresult(context.OpenMemory(data, handle, gpu, out->memory_)); Failed(result)) {
        out = nullptr;
        return result;
    }
    return kOk;
}

HResult DdiHeap::Init(const ddi::HeapDesc& desc, const HwlResourceLayout* layout, const ddi::ResourceDesc* resource) {
    if (desc.flags & ddi::HeapDesc::kFlagShared) {
        flags_ |= Shared;
    }
    // A heap made for a resource must satisfy both alignments of its layout. A heap alignment of
    // 4096 for a layout that needs 65536 is refused rather than raised.
    if (layout && High32(desc.alignment) == 0 &&
        (desc.alignment < layout->alignment || desc.alignment < layout->secondAlignment)) {
        return kInvalidArg;
    }
    uint32_t gpu = NodeOfMask(desc.creationNodeMask);
    if (gpu >= context_.GpuCount()) {
        return kInvalidArg;
    }
    node_ = gpu;
    // The heap is at least as large as the layout it is made for, even if the runtime asked for
    // less. This raised size is also what gets reserved and what the open data records.
    const uint64_t size = std::max(desc.size, layout ? layout->size : 0);
    uint32_t kind = 0;
    switch (desc.pool) {
    case ddi::MemoryPool::Unknown:
        kind = desc.cpuPageProperty == kPagePropertyWriteCombined ? kSystemWriteCombined : kSystem;
        break;
    case ddi::MemoryPool::Local:
        if (desc.cpuPageProperty == 0) {
            kind = kLocal;
            // The reserved amount is remembered together with the flag, so the destructor returns
            // exactly what was taken. Both are set before the memory is created; if that creation
            // fails, destroying the heap still balances the budget.
            if (context_.Settings().budgetLocalHeaps) {
                if (context_.TryReserveMemory(size)) {
                    flags_ |= CountsAgainstBudget;
                    reservedSize_ = size;
                } else {
                    kind = kLocalBeyondBudget;
                }
            }
        } else {
            kind = desc.cpuPageProperty == kPagePropertyWriteCombined ? kLocalWriteCombined : kLocalCached;
        }
        break;
    // Only the two pools above are served; another one is an invalid argument, and nothing has
    // been reserved at this point.
    default: return kInvalidArg;
    }
    uint32_t flags = kHeapRequestFlags;
    if (desc.cpuPageProperty != 0) {
        flags |= kCpuVisibleFlag;
    }
    if (desc.flags & ddi::HeapDesc::kFlagShared) {
        flags |= kSharedFlag;
    }
    if (desc.flags & ddi::HeapDesc::kFlagDenyBuffers) {
        flags |= kDenyBuffersFlag;
    }
    HwlMemoryRequest request = {.size = size,
                                .alignment = Low32(desc.alignment),
                                .flags = flags,
                                .memoryFlags = kind,
                                .creationGpuMask = desc.creationNodeMask,
                                .visibleGpuMask = desc.visibleNodeMask};
    // The record is built outside the condition because the request keeps only a span over it: it
    // has to live until CreateMemory returns. Heaps that are not shared leave the span unset.
    const SharedOpenData openData = MakeSharedOpenData(size, desc.flags, resource);
    if (desc.flags & ddi::HeapDesc::kFlagShared) {
        request.resourceData = std::as_bytes(std::span(&openData, 1));
    }
    return ToHresult(context_.CreateMemory(request, memory_));
}

DdiHeap::~DdiHeap() {
    if (flags_ & CountsAgainstBudget) {
        context_.ReleaseReservedMemory(reservedSize_);
    }
}

// The arguments decide what is made. A heap description alone gives a heap, both descriptions give
// a committed resource, a resource description that names a heap gives a placed one, and one
// without any heap gives a reserved one.
HResult DdiResource::Create(HwlContextServices& context, const ddi::HeapDesc* heapDesc, const ddi::ResourceDesc* desc,
                            ddi::RuntimeResourceHandle, DdiHeap*& outHeap, DdiResource*& outResource) {
    outHeap = nullptr;
    outResource = nullptr;
    // The runtime's handle points at storage that holds a DdiHeap pointer, hence the extra
    // dereference.
    DdiHeap* placedIn = desc && desc->heap ? *static_cast<DdiHeap**>(desc->heap.pointer) : nullptr;
    uint32_t gpu = 0;
    // A new heap's own node mask decides the GPU; a placed resource follows its heap, and a
    // reserved one uses GPU 0. The layout must be computed for the GPU that holds the memory.
    if (heapDesc) {
        gpu = NodeOfMask(heapDesc->creationNodeMask);
    } else if (placedIn) {
        gpu = placedIn->Node();
    }
    if (gpu >= context.GpuCount()) {
        return kInvalidArg;
    }

    HwlResourceLayout layout;
    if (desc) {
        const HwlLayoutService& addressing = context.Adapter().LayoutService(gpu);
        YUB_RETURN_IF_FAILED(ToHresult(BuildLayoutInput(&addressing, *desc, context.Settings(), layout.input)));
        // Without a heap the resource is reserved: its tiles are mapped to heaps later.
        layout.reserved = !heapDesc && !placedIn;
        YUB_RETURN_IF_FAILED(ToHresult(context.ComputeLayout(gpu, layout)));
        // Init adds this offset to the heap's address, so it has to be stored before Init runs.
        if (placedIn) {
            layout.placementOffset = desc->heapOffset;
        }
    }

    UniquePtr<DdiHeap> created;
    if (heapDesc) {
        // The runtime's description is const, so the placeholder size is replaced in a copy. Size
        // and alignment are replaced together, and the alignment then passes the check in
        // DdiHeap::Init against the layout's main alignment.
        ddi::HeapDesc sized = *heapDesc;
        if (desc && Low32(sized.size) == kSizeFromLayout && High32(sized.size) == kSizeFromLayout) {
            sized.size = layout.size;
            sized.alignment = layout.alignment;
        }
        YUB_RETURN_IF_FAILED(DdiHeap::Create(context, sized, desc ? &layout : nullptr, created, desc));
    }
    if (!desc) {
        outHeap = created.release();
        return kOk;
    }
    // Null for a reserved resource, which makes Init request memory of its own.
    DdiHeap* heap = created ? created.get() : placedIn;
    UniquePtr<DdiResource> resource = New<DdiResource>(context);
    if (!resource) {
        return kOutOfMemory;
    }
    // If this fails, the resource is destroyed before the new heap, in reverse order of
    // declaration, and both outputs are still null.
    YUB_RETURN_IF_FAILED(resource->Init(layout, heap, gpu));
    resource->Describe(layout, *desc);
    // Only the first resource is recorded; later ones placed in the same heap do not replace it.
    if (heap && !heap->FirstResource()) {
        heap->SetFirstResource(resource.get());
    }
    // A placed resource leaves this output null, because its heap already belongs to the runtime.
    // A committed one hands out both objects, and does not own its heap until TakeHeap is called.
    outHeap = created.release();
    outResource = resource.release();
    return kOk;
}

HResult DdiResource::Open(HwlContextServices& context, DdiHeap& heap, std::span<const std::byte> data, uint32_t gpu,
                          UniquePtr<DdiResource>& out) {
    const std::optional<SharedOpenData> record = ReadSharedOpenData(data);
    // The open data of a heap that was shared alone carries no resource description, so there is
    // nothing to rebuild a resource from.
    if (!record || !(record->flags & SharedOpenData::HasResource)) {
        return kInvalidArg;
    }
    const ddi::ResourceDesc desc = ResourceDescOf(*record);
    HwlResourceLayout layout;
    const HwlLayoutService& addressing = context.Adapter().LayoutService(gpu);
    YUB_RETURN_IF_FAILED(ToHresult(BuildLayoutInput(&addressing, desc, context.Settings(), layout.input)));
    YUB_RETURN_IF_FAILED(ToHresult(context.ComputeLayout(gpu, layout)));
    // The maker's layout must fit in what it allocated, or the open data is not of this allocation.
    if (!heap.Memory() || layout.size > heap.Memory()->Size()) {
        return kInvalidArg;
    }
    out = New<DdiResource>(context);
    if (!out) {
        return kOutOfMemory;
    }
    if (const HResult result = out->Init(layout, &heap, gpu); Failed(result)) {
        out = nullptr;
        return result;
    }
    out->Describe(layout, desc);
    if (!heap.FirstResource()) {
        heap.SetFirstResource(out.get());
    }
    return kOk;
}

// The swizzle here is the runtime's layout value, without the tile codes that GetAllocationInfo
// may report. Zero mips or slices count as one, which keeps the index arithmetic of
// GetSubresourceLayout meaningful.
void DdiResource::Describe(const HwlResourceLayout& layout, const ddi::ResourceDesc& desc) {
    allocationInfo_ = {.size = layout.size,
                       .secondSize = layout.packedMipSize,
                       .alignment = layout.alignment,
                       .one = 1,
                       .secondAlignment = layout.secondAlignment,
                       .swizzle = desc.layout};
    mipCount_ = std::max<uint32_t>(desc.mipLevels, 1);
    arraySize_ = desc.dimension == ddi::ResourceDimension::Texture3D ? 1 : std::max<uint32_t>(desc.depthOrArraySize, 1);
}

// Binds the resource to its memory, then completes the caller's layout with the final addresses.
// The addresses must be in the layout before CreateSurface, which builds the surface from it.
HResult DdiResource::Init(HwlResourceLayout& layout, DdiHeap* heap, uint32_t gpu) {
    if (heap) {
        heap_ = heap;
        memory_ = heap->Memory();
        flags_ &= ~(OwnMemory | OwnsMemory);
    } else {
        // Both masks name the one GPU of the layout: GPU 2 gives mask 4.
        const HwlMemoryRequest request = {.size = layout.size,
                                          .alignment = layout.alignment,
                                          .flags = kAddressOnlyFlags,
                                          .creationGpuMask = 1u << gpu,
                                          .visibleGpuMask = 1u << gpu};
        YUB_RETURN_IF_FAILED(ToHresult(context_.CreateMemory(request, ownMemory_)));
        if (!ownMemory_) {
            return kOutOfMemory;
        }
        memory_ = ownMemory_.get();
        flags_ |= OwnMemory | OwnsMemory;
    }
    // A heap at 0x100000 with a placement offset of 0x20000 gives 0x120000. The offset is non-zero
    // only when Create set it for a placed resource.
    gpuAddress_ = (memory_ ? memory_->GpuAddress() : 0) + layout.placementOffset;
    if (layout.reserved) {
        flags_ |= Reserved;
        YUB_RETURN_IF_FAILED(TilingInfo::Create(context_, layout, gpu, gpuAddress_, tiling_));
    }
    layout.address = gpuAddress_;
    // Packed mips that have memory of their own supply the second address; in every other case it
    // is the first byte after the resource's main part.
    if ((flags_ & OwnMemory) && tiling_ && tiling_->PackedMemory()) {
        layout.secondAddress = tiling_->PackedMemory()->GpuAddress();
    } else {
        layout.secondAddress = gpuAddress_ + layout.size;
    }
    layoutFlags_ = layout.flags;
    // The layout belongs to the caller and ends with its call, so the records that
    // GetSubresourceLayout needs are copied here.
    if (!subresources_.Assign(layout.subresources)) {
        return kOutOfMemory;
    }
    surface_ = context_.CreateSurface(layout);
    return surface_ ? kOk : kOutOfMemory;
}

// The surface is a raw pointer that this object owns. The heap is deleted only after TakeHeap; a
// committed or placed resource otherwise leaves it to its holder.
DdiResource::~DdiResource() {
    Delete(surface_);
    if (flags_ & OwnsHeap) {
        Delete(heap_);
    }
}

void DdiResource::GetSubresourceLayout(uint32_t slice, uint32_t mip, uint32_t plane,
                                       ddi::SubresourceLayout& out) const {
    out = {};
    // Subresources run through the mips of a slice before the next slice: with 10 mips, slice 2
    // and mip 3 give 23. An index outside the table leaves `out` all zero.
    const size_t index = size_t{mipCount_} * slice + mip;
    if (subresources_.empty() || index >= subresources_.size()) {
        return;
    }
    const HwlSubresourceRecord& record = subresources_[index];
    const HwlSubresourceRecord& first = subresources_[0];
    // Plane 1 has values of its own only if the layout has a second plane; otherwise the first
    // plane's are returned. Offsets are relative to subresource 0 of the same plane, so that
    // subresource reports 0.
    const bool second = plane == 1 && (layoutFlags_ & HwlResourceLayout::SecondPlane);
    out.offset = second ? record.secondOffset - first.secondOffset : record.offset - first.offset;
    out.rowPitch = second ? record.secondRowPitch : record.rowPitch;
    // Bytes of one depth slice: 64 rows at a pitch of 1024 give 65536.
    out.depthPitch = record.rows * out.rowPitch;
}

}  // namespace yub
