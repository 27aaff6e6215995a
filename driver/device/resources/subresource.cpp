/*
 * Holds the memory, layout and CPU access of one subresource: setup copies a computed layout into
 * an attached surface description, and locks, maps and updates then work from that description.
 * AttachSurface comes first, then Init, whose offset InitLaterPlane and InitPlacement read back,
 * then PostInit, which takes its starting values from the finished description. A CPU write runs
 * from Update or Map into Lock, which maps the allocation and returns an address at the
 * subresource's offset. When a lock discards, Discard adopts the new memory and has the resource
 * bound again. Update ends in SetClearState, which passes writes on to the hardware layer's hook
 * and the deferred notifications.
 */
#include "driver/device/resources/subresource.h"

#include <algorithm>

#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/formats/format_table.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/usage_tracker.h"
#include "driver/memory/row_copy.h"
#include "driver/memory/staging_buffer_set.h"
#include "support/align.h"
#include "support/bits.h"

namespace yub {
namespace {

// Map flag of the runtime: the caller does not wait for the GPU.
constexpr uint32_t kMapDoNotWait = 1 << 20;
// CPU-cached memory is never discarded; it is written in place.
constexpr uint32_t kCachedLockFlags = 0x109;
// Of the copy flags of an update.
constexpr uint32_t kUpdateNoOverwrite = 1 << 1;

// Carries over three of the lock flags. kLockTiled and kLockRead have no counterpart here, so they
// do not change how the allocation is mapped.
MapFlags ToMapFlags(uint32_t lockFlags) {
    MapFlags flags;
    flags.Set(MapFlag::NoOverwrite, lockFlags & Subresource::kLockNoOverwrite);
    flags.Set(MapFlag::Discard, lockFlags & Subresource::kLockDiscard);
    flags.Set(MapFlag::DoNotWait, lockFlags & Subresource::kLockDoNotWait);
    return flags;
}

}  // namespace

// The surface pointer stays null until AttachSurface, and the methods that use it do not check it.
Subresource::Subresource(DeviceResource& resource) : resource_(&resource) {}

DeviceBase& Subresource::Device() const {
    return resource_->Device();
}

bool Subresource::IsBuffer() const {
    return resource_->Description().kind == ResourceKind::Buffer;
}

// Keeps the bare pointer, so the allocation must outlive this borrowing. Any allocation owned
// before is let go first, and the cleared flag tells Release that there is no memory charge to
// settle.
void Subresource::SetAllocation(GpuMemoryObject* allocation) {
    ownAllocation_.reset();
    allocation_ = allocation;
    flags_ &= ~kOwnsAllocation;
}

void Subresource::TakeAllocation(GpuMemoryPtr allocation) {
    // The address is read before the move, which leaves the parameter empty.
    allocation_ = allocation.get();
    ownAllocation_ = std::move(allocation);
    flags_ |= kOwnsAllocation;
}

void Subresource::Init(const LayoutRequest& request, const SubresourceLayout& layout, uint32_t extraWord,
                       uint64_t offset) {
    const ResourceDescription& description = resource_->Description();
    SurfaceDesc& surface = *surface_;
    surface.totalSize = layout.totalSize;
    surface.offset = offset;
    surface.extraWord = extraWord;
    surface.mip = request.mip;
    surface.slice = request.slice;
    surface.format = description.format;
    // The layout's element size wins over the format's. They differ when the plane at this offset
    // holds just part of an element, such as the depth without its stencil, and WriteBox relies on
    // the plane's own size.
    surface.bitsPerElement = layout.bitsPerElement != 0 ? layout.bitsPerElement : description.bitsPerElement;
    surface.width = request.width;
    surface.height = request.height;
    surface.depth = request.depth;
    surface.rowPitch = layout.rowPitch;
    surface.slicePitch = layout.sliceSize;
    surface.allocatedWidth = layout.pitchElements;
    surface.allocatedHeight = layout.rows;
    surface.allocatedDepth = layout.slices;
    surface.alignment = layout.alignment;
    surface.layoutCode = layout.code;
    surface.tileIndex = layout.tileIndex;
    surface.tileSwizzle = layout.swizzle;
    surface.shift = layout.shift;
    // For other resources these two fields keep what they held; a separate stencil plane is filled
    // in by InitLaterPlane instead.
    if (description.flags & (desc_flag::kPlanar | desc_flag::kPrimaryOnly)) {
        surface.secondPlaneOffset = layout.secondPlaneOffset;
        surface.secondPlaneRow = layout.secondPlaneRow;
    }
    // Layout codes 0 and 1 count as untiled and every other code as tiled.
    const bool tiled = layout.code != 0 && layout.code != 1;
    // Just the two bits derived from the layout are replaced, so a kPostWriteHook set earlier
    // survives.
    surface.flags = (surface.flags & ~(SurfaceDesc::kTiled | SurfaceDesc::kCpuAccessible)) |
                    (tiled ? SurfaceDesc::kTiled : 0) |
                    (layout.access & SubresourceLayout::kCpuWritable ? SurfaceDesc::kCpuAccessible : 0);
}

void Subresource::InitLaterPlane(const SubresourceLayout& layout, uint64_t offset) {
    SurfaceDesc& surface = *surface_;
    // Stored relative to the subresource, so Init must have set the surface's offset, and `offset`
    // must not lie below it. With the subresource at 0x10000 and the plane at 0x50000 this gives
    // 0x40000.
    surface.secondPlaneOffset = offset - surface.offset;
    // A nonzero size here is what makes WriteBox split the elements of a stencil format over two
    // planes.
    surface.secondPlaneSize = layout.totalSize;
    surface.secondPlaneSlicePitch = layout.sliceSize;
    surface.secondPlaneRowPitch = layout.rowPitch;
    surface.secondPlaneAlignment = layout.alignment;
    surface.secondPlaneTileIndex = layout.tileIndex;
    surface.secondPlaneSwizzle = layout.swizzle;
}

void Subresource::InitPlacement(const SubresourceLayout& placement, uint64_t placementOffset) {
    SurfaceDesc& surface = *surface_;
    surface.placementSize = placement.totalSize;
    // A placement that starts before the allocation offset leaves the subresource at the placement's start.
    const uint64_t offset = placementOffset > surface.offset ? placementOffset - surface.offset : 0;
    // With the surface at 0x1000, a placement offset of 0x1900 and an alignment of 0x1000, the
    // difference of 0x900 rounds up to 0x1000. An alignment of 0 means no rounding.
    surface.placementOffset = placement.alignment != 0 ? AlignUp(offset, uint64_t{placement.alignment}) : offset;
    // This replaces the slice pitch from Init, and Lock later reports the new value as the depth
    // pitch. A plane-major resource keeps the pitch that Init gave it.
    if (resource_->Description().planeMajor == 0) {
        surface.slicePitch = placement.sliceSize + surface.placementOffset;
    }
    surface.placementTileIndex = placement.tileIndex;
    surface.placementSwizzle = placement.swizzle;
    surface.placementShift = placement.shift;
}

// Runs after the Init methods, because it copies the format, total size and second plane offset
// out of the finished surface. Failure leaves the usage record null, with the other fields already
// set.
HResult Subresource::PostInit() {
    lastClearFormat_ = surface_->format;
    sizeWords_ = {Low32(surface_->totalSize), Low32(surface_->secondPlaneOffset)};
    clearState_ = ClearState::Untouched;
    // A record that already exists is kept, so a repeated call does not allocate another one.
    if (UsageTracker* tracker = Device().Tracker(); tracker && !usage_) {
        usage_ = tracker->NewRecord();
        if (!usage_) {
            return kOutOfMemory;
        }
    }
    return kOk;
}

// Reaches the device through the resource, so the resource must still be alive while a usage
// record is held.
Subresource::~Subresource() {
    if (usage_) {
        // The queues find the record through its owner, which still holds it. Without the tracker there are none.
        if (UsageTracker* tracker = Device().Tracker()) {
            tracker->ForgetRecord(usage_);
        } else {
            DrvHeapFree(usage_);
        }
        usage_ = nullptr;
    }
}

void Subresource::Release() {
    // Applies to owned memory alone; a borrowed allocation is merely forgotten. The size is read
    // from the allocation itself, so this step has to come before the reset below.
    if ((flags_ & kOwnsAllocation) && allocation_) {
        const uint32_t bindFlags = resource_->Description().bind;
        if (!(resource_->Flags() & resource_flag::kShared) &&
            (bindFlags & (bind::kRenderTarget | bind::kDepthStencil))) {
            Device().ChargeVideoMemory(allocation_->GetSize(), false);
        }
    }
    ownAllocation_.reset();
    allocation_ = nullptr;
    flags_ &= ~kOwnsAllocation;
}

std::byte* Subresource::Lock(uint32_t lockFlags, uint32_t& rowPitch, uint32_t& depthPitch, RingAdvance* discard) {
    // Zeroed up front so that a refused or failed lock leaves both pitches at 0 beside the null
    // result.
    rowPitch = 0;
    depthPitch = 0;
    if (!allocation_ || RefusesLock()) {
        return nullptr;
    }
    std::byte* base = nullptr;
    if (lockFlags & kLockDiscard) {
        RingAdvance advance;
        // With `discard` given, the returned address already lies in the new memory while the
        // stored GPU address is still the old one, until the caller runs Discard.
        base = allocation_->MapDiscarding(ToMapFlags(lockFlags), discard ? *discard : advance);
        if (!discard && base) {
            // Nobody takes the new memory over later: the subresource adopts it now.
            Discard(advance);
        }
    } else {
        base = allocation_->Map(ToMapFlags(lockFlags));
    }
    if (!base) {
        return nullptr;
    }
    rowPitch = surface_->rowPitch;
    depthPitch = static_cast<uint32_t>(surface_->slicePitch);
    // The allocation is mapped from its start, and the subresource begins at its offset inside it.
    return base + surface_->offset;
}

// The memory moved, so every binding that holds the old address is written again.
void Subresource::Discard(const RingAdvance& advance) {
    if (!allocation_) {
        return;
    }
    // The order matters: the advance is applied first so that the GPU address read next is the new
    // one, and the rebinding comes last so that it picks up that address and whatever OnPlaced has
    // updated.
    allocation_->ApplyAdvance(advance);
    gpuAddress_ = allocation_->GetGpuAddress() + surface_->offset;
    if (surface_->flags & SurfaceDesc::kTiled) {
        Device().CmdBuf(CmdBufSlot::Main)->Flush(FlushReason::SubresourceRename);
    }
    OnPlaced();
    Device().RebindResource(*resource_);
}

void Subresource::Unlock() {
    if (allocation_) {
        allocation_->Unmap();
    }
}

void Subresource::UnlockUnlessKept() {
    if (!KeepsLocked()) {
        Unlock();
    }
}

void Subresource::Map(MapType type, uint32_t mapFlags, MappedSubresource& out) {
    // Types without a case, such as a plain write, lock with no access flag of their own.
    uint32_t lockFlags = 0;
    switch (type) {
    case MapType::Read: lockFlags = kLockRead; break;
    case MapType::WriteDiscard: lockFlags = kLockDiscard; break;
    case MapType::WriteNoOverwrite: lockFlags = kLockNoOverwrite; break;
    default: break;
    }
    if (surface_->flags & SurfaceDesc::kTiled) {
        lockFlags |= kLockTiled;
    }
    if (mapFlags & kMapDoNotWait) {
        lockFlags |= kLockDoNotWait;
    }
    if (resource_->Description().placement & placement::kCpuCached) {
        // A discard request (0x2) becomes 0x109 here. ToMapFlags turns that into NoOverwrite and
        // DoNotWait without Discard, so the memory stays where it is and no advance needs
        // adopting.
        lockFlags = (lockFlags & ~kLockDiscard) | kCachedLockFlags;
    }
    out = {};
    RingAdvance advance;
    std::byte* address = Lock(lockFlags, out.rowPitch, out.depthPitch, &advance);
    // A refused lock discarded nothing.
    if ((lockFlags & kLockDiscard) && (address || advance.allocation)) {
        Discard(advance);
    }
    out.data = address;
    if (!address) {
        out = {};
        return;
    }
    // Tests the requested type rather than the lock flags, so CPU-cached memory, whose discard was
    // dropped above, has its tail zeroed as well.
    if (type == MapType::WriteDiscard) {
        ZeroTailOnDiscard(address);
    }
}

// A discarded allocation whose bytes past the first row's width would otherwise hold old contents.
void Subresource::ZeroTailOnDiscard(std::byte* address) const {
    if (flags_ & kZeroTailOnDiscard) {
        // With a width of 100 and a total size of 256, bytes 100 to 255 are zeroed. A width beyond
        // the total size is cut down to it, which makes the range empty instead of running past
        // the end.
        const uint64_t start = std::min<uint64_t>(surface_->width, surface_->totalSize);
        std::fill(address + start, address + surface_->totalSize, std::byte{0});
    }
}

// Unlike Map, it treats every type but WriteDiscard as a no-overwrite lock, and it passes Lock no
// advance, so discarded memory is adopted inside Lock itself.
void Subresource::MapForCpu(MapType type, MappedSubresource& out) {
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
    const uint32_t lockFlags = (surface_->flags & SurfaceDesc::kTiled ? kLockTiled : 0) |
                               (type == MapType::WriteDiscard ? kLockDiscard : kLockNoOverwrite);
    out = {};
    std::byte* address = Lock(lockFlags, rowPitch, depthPitch);
    out.data = address;
    if (address) {
        if (type == MapType::WriteDiscard) {
            ZeroTailOnDiscard(address);
        }
        out.rowPitch = surface_->rowPitch;
        out.depthPitch = static_cast<uint32_t>(surface_->slicePitch);
    }
}

// Looks at width and height alone, and a box that reaches past the edges also counts as full.
// Callers that care about depth check front and back themselves, as Update does.
bool Subresource::IsFullBox(const ddi::Box& box) const {
    return box.left == 0 && box.top == 0 && box.right >= surface_->width && box.bottom >= surface_->height;
}

ddi::Box Subresource::FullExtents() const {
    return {0, 0, 0, surface_->width, surface_->height, surface_->depth};
}

// The box of CPU rows into a mapping of the subresource's memory, or of its staging copy, laid out as `mapped`. The
// CPU's rows hold elements of the format's size; memory laid out plane by plane (a packed depth-stencil format's)
// takes the depth of each element at the depth plane's element size, and its stencil byte in the plane after it.
void Subresource::WriteBox(const MappedSubresource& mapping, const SurfaceDesc& mapped, const ddi::Box& box,
                           const void* data, uint32_t rowPitch, uint32_t depthPitch) const {
    auto* address = static_cast<uint8_t*>(mapping.data);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // For a buffer the box's left and right are byte positions, and the pitches play no part.
    if (IsBuffer()) {
        std::copy_n(bytes, box.right - box.left, address + box.left);
        return;
    }
    const FormatRecord& format = (*Device().Device().Formats())[surface_->format];
    // Compressed formats are stored in rows of blocks, so the box has to be in blocks before it
    // meets the pitches.
    const ddi::Box elements = format.flags.Has(FormatFlag::Compressed) ? FormatTable::BoxToBlockUnits(box) : box;
    const RowLayout target = {.rowPitch = mapping.rowPitch,
                              .slicePitch = mapping.depthPitch,
                              .x = elements.left,
                              .y = elements.top,
                              .z = elements.front};
    // No origin is set: `data` points at the first element of the box, not at that of the
    // subresource.
    const RowLayout source = {.rowPitch = rowPitch, .slicePitch = depthPitch};
    const RowExtent extent = {.width = elements.right - elements.left,
                              .height = std::max(elements.bottom - elements.top, 1u),
                              .depth = std::max(elements.back - elements.front, 1u)};
    if (mapped.secondPlaneSize == 0 || !format.flags.Has(FormatFlag::Stencil)) {
        CopyRows(address, target, bytes, source, extent, std::max(mapped.bitsPerElement, 8u));
        return;
    }
    // For a 64-bit format over a 32-bit depth plane, the source advances 8 bytes per element:
    // bytes 0 to 3 go to the depth plane, byte 4 to the stencil plane, and bytes 5 to 7 are
    // dropped. A 32-bit format advances 4 bytes and takes its stencil from byte 3.
    const uint32_t elementBytes = format.bitsPerElement / 8;
    const uint32_t depthBytes = mapped.bitsPerElement / 8;
    const uint32_t stencilByte = StencilByteOfElement(format.bitsPerElement);
    const SurfaceDesc plane = StencilPlaneOf(mapped);
    // The mapping already begins at the subresource, so the relative offset is added here;
    // `plane.offset` also contains the subresource's own offset and would count it twice.
    uint8_t* stencil = address + mapped.secondPlaneOffset;
    for (uint32_t z = 0; z < extent.depth; ++z) {
        for (uint32_t y = 0; y < extent.height; ++y) {
            const uint8_t* from = bytes + uint64_t{z} * depthPitch + uint64_t{y} * rowPitch;
            // The factors are widened to 64 bits before multiplying, as a slice or row number
            // times its pitch can exceed 32 bits.
            uint8_t* depthRow = address + uint64_t{target.z + z} * target.slicePitch +
                                uint64_t{target.y + y} * target.rowPitch + uint64_t{target.x} * depthBytes;
            // The stencil plane has one byte per element, so `target.x` is added unscaled. At x 2,
            // y 1 in the first slice, with row pitches of 256 and 64 and 4 depth bytes, depth goes
            // to 256 + 8 and stencil to 64 + 2.
            uint8_t* stencilRow =
                stencil + (target.z + z) * plane.slicePitch + uint64_t{target.y + y} * plane.rowPitch + target.x;
            for (uint32_t x = 0; x < extent.width; ++x, from += elementBytes) {
                std::copy_n(from, depthBytes, depthRow + uint64_t{x} * depthBytes);
                stencilRow[x] = from[stencilByte];
            }
        }
    }
}

// A box that covers part of the subresource keeps the rest of its contents, so only a whole overwrite may discard.
// A staged resource takes the box in its staging copy, whose rows the copy back places in the resource's tiles: the
// copies of the CPU's rows write rows as they come.
void Subresource::Update(const ddi::Box& box, const void* data, uint32_t rowPitch, uint32_t depthPitch,
                         uint32_t conditionFlags, uint32_t copyFlags) {
    // Without a condition object the flags mean nothing and are dropped. A nonzero value that
    // remains rules out the three paths below and leaves UploadThroughA, which is told of the
    // condition.
    if (!Device().HasConditionObject()) {
        conditionFlags = 0;
    }
    // IsFullBox ignores depth, so front and back are checked here. Otherwise an update of one
    // slice of a volume could discard the others.
    const bool whole = IsFullBox(box) && box.front == 0 && box.back >= surface_->depth;
    bool written = false;
    if ((resource_->State() & DeviceResource::kStaged) && conditionFlags == 0) {
        uint32_t index = 0;
        while (index < resource_->SubresourceCount() && resource_->GetSubresource(index) != this) {
            ++index;
        }
        MappedSubresource mapping{};
        // Goes through the device's map rather than Map, as the device directs a staged resource
        // to its staging copy. The copy flags have no influence on this path.
        Device().MapResource(*resource_, index, whole ? MapType::WriteDiscard : MapType::Write, 0, mapping);
        if (mapping.data) {
            // The map went to the staging copy, whose layout the rows take.
            const DeviceResource* staging = resource_->CompanionOf(DeviceResource::Companion::Staging);
            const Subresource* copy = staging ? staging->GetSubresource(index) : nullptr;
            WriteBox(mapping, copy ? copy->Surface() : *surface_, box, data, rowPitch, depthPitch);
            Device().UnmapResource(*resource_, index);
            written = true;
        }
    }
    if (!written && (surface_->flags & SurfaceDesc::kCpuAccessible) && conditionFlags == 0) {
        // The no-overwrite request outranks a whole overwrite, so such an update does not move the
        // memory.
        const MapType type = copyFlags & kUpdateNoOverwrite ? MapType::WriteNoOverwrite
                             : whole                        ? MapType::WriteDiscard
                                                            : MapType::Write;
        MappedSubresource mapping{};
        Map(type, 0, mapping);
        if (mapping.data) {
            WriteBox(mapping, *surface_, box, data, rowPitch, depthPitch);
            UnlockUnlessKept();
            written = true;
        }
    }
    if (!written && conditionFlags == 0 && TakesStagedUpdate()) {
        StagingBufferSet* staging = Device().UploadSet();
        written =
            staging &&
            staging->UploadBox(
                {.subresource = this, .box = box, .data = data, .rowPitch = rowPitch, .depthPitch = depthPitch}) == kOk;
    }
    // Reached when there is a condition, when no path above applied, or when one was tried and
    // failed.
    if (!written) {
        Device().UploadThroughA({.subresource = this,
                                 .box = box,
                                 .data = data,
                                 .rowPitch = rowPitch,
                                 .depthPitch = depthPitch,
                                 .conditional = (conditionFlags & 1) != 0});
    }
    // Set whichever path carried the data, so the write hook and the notification do not depend on
    // the route.
    SetClearState(ClearState::Written);
}

// Targets and primaries are written by the GPU and read by others, and a staged resource is reached through its
// copy: their updates take the device's upload path.
bool Subresource::TakesStagedUpdate() const {
    const ResourceDescription& description = resource_->Description();
    constexpr uint32_t kWrittenByGpu =
        bind::kStreamOutput | bind::kRenderTarget | bind::kDepthStencil | bind::kTargetLike;
    // The staged upload serves the adapters whose GPU does not write system memory.
    return !description.IsPrimary() && !(description.bind & kWrittenByGpu) &&
           !(resource_->State() & DeviceResource::kStaged) && !Device().Settings().gpuWritesSystemMemory;
}

void Subresource::SetClearState(ClearState state) {
    // Written again while already Written still runs NoteWritten, so the hardware layer's hook
    // sees repeated writes; the notification is limited by its state bit instead.
    clearState_ = state;
    if (state == ClearState::Written) {
        NoteWritten();
    }
}

// A shared resource whose contents other users read is told once, on the main command buffer, that it was written.
void Subresource::NoteWritten() {
    if (surface_->flags & SurfaceDesc::kPostWriteHook) {
        PostWrite();
    }
    const ResourceDescription& description = resource_->Description();
    constexpr uint32_t kTrackedBinds =
        bind::kStreamOutput | bind::kRenderTarget | bind::kDepthStencil | bind::kTargetLike;
    constexpr uint32_t kGeometryBinds =
        bind::kVertexBuffer | bind::kIndexBuffer | bind::kConstantBuffer | bind::kShaderResource;
    // All three conditions are needed. A shared render target that is also a shader resource is
    // registered, while one bound as a render target alone is not.
    if ((description.IsPrimary() || (description.bind & kTrackedBinds)) &&
        (resource_->Sharing() & sharing::kOpensShared) && (description.bind & kGeometryBinds)) {
        RegisterDeferredWork(DeviceResource::kWrittenRegistered, kWrittenNotification);
    }
}

void Subresource::RegisterDeferredWork(uint32_t stateBit, uint32_t kind) {
    // The bit belongs to the resource, so the first of its subresources to get here registers the
    // work for all of them, and later calls do nothing while the bit stays set.
    const bool registered = resource_->State() & stateBit;
    resource_->SetState(stateBit, true);
    if (!registered) {
        Device().DeferResourceWork(*resource_, kind);
    }
}

void Subresource::MarkUsed() {
    const ResourceDescription& description = resource_->Description();
    const bool tracked =
        description.IsPrimary() ||
        (description.bind & (bind::kStreamOutput | bind::kRenderTarget | bind::kDepthStencil | bind::kTargetLike));
    constexpr uint32_t kGeometryBinds =
        bind::kVertexBuffer | bind::kIndexBuffer | bind::kConstantBuffer | bind::kShaderResource;
    constexpr uint32_t kTracksFirstUse = 1 << 1;
    // A subresource that was written or cleared before its first use is no longer Untouched and
    // registers nothing. This method leaves the clear state alone, so it is the resource's state
    // bit that stops repeats.
    if (tracked && (description.bind & kGeometryBinds) && (Device().Device().RuntimeCreateFlags() & kTracksFirstUse) &&
        clearState_ == ClearState::Untouched) {
        RegisterDeferredWork(DeviceResource::kUseRegistered, kUseNotification);
    }
}

}  // namespace yub
