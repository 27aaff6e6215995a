// A resource's initialisation: its description completed, its subresources laid out and grouped into memory units,
// each unit given GPU memory, and the initial data written.

#include "driver/device/resources/device_resource.h"

#include <algorithm>
#include <cstring>

#include "driver/core/sample_count.h"
#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/formats/format_table.h"
#include "driver/device/kwo/kwo_device.h"
#include "driver/device/object_factory.h"
#include "driver/device/resources/opened_allocation.h"
#include "driver/device/tiles/tile_record.h"
#include "driver/device/usage_tracker.h"
#include "driver/memory/allocation_info.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/memory_object.h"
#include "driver/memory/surface_address_client.h"
#include "support/align.h"
#include "support/bits.h"

namespace yub {
namespace {

constexpr HResult kUnsupported = static_cast<HResult>(0x887B0002);
// Serves both as the bytes added behind each padded layout and as the whole size of a single 4K
// unit.
constexpr uint64_t kUnitPadding = 4096;

// Runtime create flags.
constexpr uint32_t kSpecialPlacementForShared = 1 << 29;
constexpr uint32_t kSpecialPlacementForPrimaries = 1 << 30;

// Of the memory record's options, by the creation flags that set them.
constexpr uint32_t kMemoryPadded = 1 << 16;
constexpr uint32_t kMemorySingleUnit4K = 1 << 17;
// MemoryOptionBits moves a field of the creation flags to start at this bit, so the two options
// above are the field's lowest two bits. PlaceSubresource reads them back from the memory record.
constexpr uint32_t kMemoryBitsShift = 16;
constexpr uint32_t kMemoryFromSpecialDomains = 1 << 24;
constexpr uint32_t kMemoryFromOwnPlacement = 1 << 25;
constexpr uint32_t kMemoryFromPassOn = 1 << 26;
constexpr uint32_t kMemoryCompressed = 1 << 27;
constexpr uint32_t kMemoryPlainBuffer = 1 << 11 | 1u << 31;

// Of the compression requests setting.
constexpr uint32_t kCompressSmallDepth = 1 << 2;
constexpr uint32_t kCompressLargeDepth = 1 << 4;
constexpr uint32_t kCompressMultisampledDepth = 1 << 6;
constexpr uint32_t kCompressTargetLike = 1 << 8;
constexpr uint32_t kCompressStreamOutput = 1 << 9;

// The compression mask keeps its low 19 bits; bit 19 says that one of the listed kinds is on.
constexpr uint32_t kCompressionMaskBits = 0x7FFFF;
constexpr uint32_t kCompressionKindsOn = 1 << 19;
constexpr uint32_t kCompressionKinds = 1 << 0 | 1 << 2 | 1 << 4;
// The only compression bits that a resource with special placement may keep.
constexpr uint32_t kSpecialCompressionBits = 0x3;

// A cross-queue resource is laid out linear, in rows of 128 bytes.
constexpr uint32_t kLinearPitchBytes = 128;
constexpr uint32_t kLinearRowAlignment = 4;
constexpr uint32_t kLinearAlignment = 4096;
constexpr uint32_t kPlaneRowUnit = 256;

constexpr bool HasBits(uint32_t word, uint32_t bits) {
    return (word & bits) != 0;
}

}  // namespace

// The order array belongs to the description and goes with it. A resource that merely borrows its
// description does not delete it, so the array is freed once.
ResourceDescription::~ResourceDescription() {
    DrvHeapFree(order);
}

// The caller provides room for slices times mips entries, with a zero count taken as one. Entries
// are grouped by slice, so the first `mipLevels` of them are the mip chain; InitSubresource relies
// on that when it indexes the table by mip alone.
void FillSubresourceExtents(uint32_t arraySize, uint32_t mipLevels, uint32_t width, uint32_t height, uint32_t depth,
                            SubresourceExtent* table) {
    if (!table) {
        return;
    }
    arraySize = std::max(arraySize, 1u);
    mipLevels = std::max(mipLevels, 1u);
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    depth = std::max(depth, 1u);
    std::fill_n(table, size_t{arraySize} * mipLevels, SubresourceExtent{});
    // Each mip halves all three extents, with 1 as the floor: 8x4 with four mips gives 8x4, 4x2,
    // 2x1 and 1x1. All slices of a mip get the same values.
    for (uint32_t mip = 0; mip < mipLevels; ++mip) {
        const uint32_t w = std::max(width, 1u);
        const uint32_t h = std::max(height, 1u);
        const uint32_t d = std::max(depth, 1u);
        for (uint32_t slice = 0; slice < arraySize; ++slice) {
            table[mip + slice * mipLevels] = {w, h, d, w, h, d};
        }
        width >>= 1;
        height >>= 1;
        depth >>= 1;
    }
}

// The description is kept by address, not copied. Unless the borrowed flag is set, the destructor
// deletes it, so it must be a heap object that nobody else frees.
DeviceResource::DeviceResource(DeviceBase& device, ResourceDescription& description)
    : ResourceObject(Kind::Device), device_(device), description_(&description) {}

// The resource leaves the tile record first, while its subresources still exist, and the
// description goes last because the members above are described by it.
DeviceResource::~DeviceResource() {
    TileRecord::Unregister(*this);
    subresources_.Clear();
    if (usage_) {
        // The queues find the record through its owner, which still holds it. Without the tracker there are none.
        if (UsageTracker* tracker = device_.Tracker()) {
            tracker->ForgetRecord(usage_);
        } else {
            DrvHeapFree(usage_);
        }
        usage_ = nullptr;
    }
    if (!(state_ & kBorrowedDescription)) {
        Delete(description_);
    }
}

// Searches for the position at which the order array holds the subresource: with the order {2, 0,
// 1}, subresource 0 is at position 1. Without an array both numbers are the same. A subresource
// that is not in the array gives the subresource count, which is not a valid position.
uint32_t DeviceResource::OrderIndex(uint32_t subresource) const {
    const ResourceDescription& description = *description_;
    if (!description.order) {
        return subresource;
    }
    const uint32_t* begin = description.order;
    const uint32_t* end = begin + description.subresourceCount;
    return static_cast<uint32_t>(std::find(begin, end, subresource) - begin);
}

// Agrees with LayoutSubresource, which closes a packed resource's unit at the last subresource
// only, and otherwise closes one for each subresource.
uint32_t DeviceResource::MemoryUnitCount() const {
    return description_->flags & desc_flag::kPacked ? 1 : SubresourceCount();
}

// Completes the description and makes the subresource objects, but gives them no memory; Init,
// InitFromAllocations or InitOpened does that later and needs what is set up here.
HResult DeviceResource::InitDesc(const ResourceRequest& request) {
    ResourceDescription& description = *description_;
    runtimeWord_ = request.runtimeWord;
    runtimeResource_ = request.runtimeResource;

    // A failure to get the usage record is held back until the primary has been checked, so an
    // unsupported primary is reported as such even when memory is short.
    HResult remembered = kOk;
    if (UsageTracker* tracker = device_.Tracker(); tracker && !usage_) {
        usage_ = tracker->NewRecord();
        if (!usage_) {
            remembered = kOutOfMemory;
        }
    }
    // A primary must be marked valid, have at most one sample, and have exactly one buffer unless
    // it belongs to a flip chain.
    if (const PrimaryDesc* primary = request.primary) {
        const bool flipChain = primary->flags & PrimaryDesc::kFlipChain;
        if (!(primary->flags & PrimaryDesc::kValid) || request.sampleCount > 1 ||
            (primary->buffers != 1 && !flipChain)) {
            return kUnsupported;
        }
        // With either plane flag the description must already say how the planes are arranged,
        // unless the creation flags vouch for it. A planar primary additionally refuses the
        // arrangement that puts the second plane below the first.
        const uint32_t planeFlags = creation_flag::kPlanar | creation_flag::kPrimaryOnly;
        if (HasBits(request.creationFlags, planeFlags) && !(request.creationFlags & creation_flag::kArrangedPlanes)) {
            const bool arranged = description.planeArrangement != PlaneArrangement::None;
            if (!arranged || ((primary->flags & PrimaryDesc::kPlanar) &&
                              description.planeArrangement == PlaneArrangement::BelowFirst)) {
                return kUnsupported;
            }
        }
    }
    YUB_RETURN_IF_FAILED(remembered);

    // These must be set before the compression mask is chosen further down: ChooseCompressionMask
    // asks NeedsSpecialPlacement, which reads the shared bit from here.
    flags_ = request.miscFlags;
    sharing_ = request.sharing;
    // The creation flag or the format is enough alone. The bind test compares with the whole mask,
    // so a resource that has only some of its bits does not count.
    const bool multimedia = (request.creationFlags & creation_flag::kMultimedia) ||
                            (request.bind & bind::kMultimedia) == bind::kMultimedia ||
                            device_.IsKwoFormat(static_cast<uint32_t>(request.format));
    SetState(kMultimedia, multimedia);

    // Asked of the device whose memory manager makes the resource's memory: a secondary device uses its parent's.
    const DeviceBase& memoryOwner = device_.IsSecondary() && device_.ParentDevice() ? *device_.ParentDevice() : device_;
    const bool extendedEverywhere = memoryOwner.Device().Flags().Has(DeviceFlag::ExtendedInterfaceEverywhere);
    // The two known shapes: a square texture and a vertex buffer, both dynamic and written by the processor.
    constexpr uint32_t kKnownTextureSide = 512;
    constexpr uint32_t kKnownBufferBytes = 0x80000;
    const bool knownTexture = description.width == kKnownTextureSide && description.height == kKnownTextureSide &&
                              description.placement == placement::kDynamic &&
                              description.bind == bind::kShaderResource && description.cpuAccess == cpu_access::kWrite;
    const bool knownBuffer = description.width == kKnownBufferBytes && description.height == 1 &&
                             description.placement == placement::kDynamic && description.bind == bind::kVertexBuffer &&
                             description.cpuAccess == cpu_access::kWrite;
    // The shape is recorded only when the memory-owning device has the extended interface
    // everywhere, and the match must be exact: a 512 by 256 texture or an extra bind flag leaves
    // the state off.
    SetState(kKnownShape, extendedEverywhere && (knownTexture || knownBuffer));

    // A resource that neither has a runtime handle nor opens a shared one was made by the driver
    // for itself.
    if (!request.runtimeResource && !(request.sharing & sharing::kOpensShared)) {
        sharing_ |= sharing::kInternal;
    }
    if (request.sharing & sharing::kOpensShared) {
        opened_ = request.opened;
        // The opened resource's runtime handle replaces the request's, so later calls that pass
        // the handle on name the original resource.
        if (opened_) {
            runtimeResource_ = opened_->runtimeResource_;
        }
    }
    // A borrowed description belongs to another holder, so its tile word is left as it is.
    // Otherwise a word given by the request wins over asking the address library; with neither,
    // the description keeps the word it has.
    if (!(state_ & kBorrowedDescription)) {
        const uint32_t mask = ChooseCompressionMask(request);
        if (request.tileWord) {
            description.tileWord = *request.tileWord;
        } else if (SurfaceAddressClient* client = device_.AddressClient()) {
            YUB_RETURN_IF_FAILED(client->ChooseTileWord(description, mask, description.tileWord));
        }
    }
    YUB_RETURN_IF_FAILED(CompleteFromDescription());
    // The subresource objects are sized from the description's count, so the description has to be
    // complete by now. Registration comes last and applies only to resources that need backing.
    YUB_RETURN_IF_FAILED(AllocSubresources());
    return NeedsBacking() ? TileRecord::Register(*this) : kOk;
}

// Surface descriptions are shared with the opened resource when the settings say so.
HResult DeviceResource::AllocSubresources() {
    const uint32_t count = description_->subresourceCount;
    // Sharing takes both an opened resource and the setting. PlaceSubresource tests the same two
    // conditions before it writes a surface, and they must stay in step, or it would overwrite the
    // opened resource's descriptions.
    const bool sharesSurfaces = opened_ && device_.Settings().shareSurfaceDescriptions;
    // Both containers get their full size up front. Growing `surfaces_` later could move
    // descriptions that subresources already refer to, and the reservation is why the result of
    // EmplaceBack can be ignored. A count of zero is reported as out of memory.
    if (count == 0 || !subresources_.Reserve(count) || (!sharesSurfaces && !surfaces_.Resize(count))) {
        return kOutOfMemory;
    }
    const ObjectFactory& factory = device_.Factory();
    for (uint32_t index = 0; index < count; ++index) {
        UniquePtr<Subresource> subresource(factory.CreateSubresource(*this));
        if (!subresource) {
            return kOutOfMemory;
        }
        if (sharesSurfaces) {
            Subresource* shared = opened_->GetSubresource(index);
            if (!shared) {
                return kOutOfMemory;
            }
            subresource->AttachSurface(shared->Surface());
        } else {
            subresource->AttachSurface(surfaces_[index]);
        }
        subresource->SetIdentityWord(index);
        static_cast<void>(subresources_.EmplaceBack(std::move(subresource)));
    }
    return kOk;
}

// Lays out the subresources one by one while a single memory record gathers the size of the
// current unit. When a layout closes the unit, the memory is made and bound, and the record starts
// afresh. InitDesc must have run before.
HResult DeviceResource::Init(const ResourceRequest& request) {
    ResourceMemoryRecord record;
    YUB_RETURN_IF_FAILED(BuildMemoryRecord(request, record));
    record.firstPosition = 0;
    record.closed = 0;
    // The copy holds the options, segments and alignment chosen for the whole resource, before any
    // subresource has changed them. BindUnitMemory restores it after each unit, so one unit's size
    // or processor access does not leak into the next.
    const ResourceMemoryRecord model = record;
    const uint32_t mask = ChooseCompressionMask(request);
    const ResourceDescription& description = *description_;
    const uint32_t count = description.subresourceCount;
    // Three subresources with two planes are laid out as 0a 0b 1a 1b 2a 2b in the first branch and
    // as 0a 1a 2a 0b 1b 2b in the second. PlaceSubresource tests the same word to decide where a
    // later plane begins.
    if (description.planeMajor == 0) {
        for (uint32_t position = 0; position < count; ++position) {
            for (uint32_t plane = 0; plane < description.planeCount; ++plane) {
                YUB_RETURN_IF_FAILED(InitSubresource(request.extents, position, plane, model, record, mask));
            }
        }
    } else {
        for (uint32_t plane = 0; plane < description.planeCount; ++plane) {
            for (uint32_t position = 0; position < count; ++position) {
                YUB_RETURN_IF_FAILED(InitSubresource(request.extents, position, plane, model, record, mask));
            }
        }
    }
    // The tiling record measures each mip from its subresource's surface description, so nothing of the layouts is
    // kept for it here.
    if (NeedsBacking() && tiling_) {
        const TileShape shape = StandardTileShape(description.bitsPerElement);
        return tiling_->Init(shape.width, shape.height);
    }
    return kOk;
}

// The layout of an opened subresource as the allocation's record gives it: a compressed format counts texels
// where the record counts blocks of four by four.
SubresourceLayout DeviceResource::OpenedLayout(const OpenedAllocationRecord& record, const OpenedSubresourceRecord& sub,
                                               const FormatRecord& format, const ResourceRequest& request) const {
    // Formats of fewer than 8 bits per element would give 0 here and a division by zero below.
    const uint32_t bytesPerElement = std::max(format.bitsPerElement / 8, 1u);
    SubresourceLayout layout;
    layout.rowPitch = sub.rowPitch;
    layout.sliceSize = sub.sliceSize;
    layout.pitchElements = std::max(layout.rowPitch / bytesPerElement, 1u);
    layout.rows = sub.rows;
    layout.slices = sub.depth;
    layout.alignment = record.alignment;
    layout.memoryWord = record.layoutWord;
    // For a format of 8-byte blocks, a row pitch of 1024 gives 128 blocks, hence 512 texels; 64
    // rows of blocks become 256 rows of texels.
    if (format.flags.Has(FormatFlag::Compressed)) {
        layout.pitchElements *= 4;
        layout.rows *= 4;
    }
    layout.totalSize = record.TotalSize();
    layout.code = sub.layoutCode;
    layout.shift = sub.shift;
    // The record's own tile index counts only where its word says that it holds one.
    const int8_t tileIndex = OpenedSubresourceRecord::kTileIndex.Get(sub.tileIndexWord);
    // The stored index needs both a value other than "none" and the word's flag. Failing that, the
    // index is derived from the request's tile word, provided there is one and the address library
    // is present; otherwise the layout keeps its default.
    if (tileIndex != OpenedSubresourceRecord::kNoTileIndex &&
        (sub.tileIndexWord & OpenedSubresourceRecord::kHasTileIndex)) {
        layout.tileIndex = tileIndex;
    } else if (SurfaceAddressClient* client = device_.AddressClient(); client && request.tileWord) {
        layout.tileIndex = client->TileIndexOf(*request.tileWord, TileModeToLibrary(layout.code));
    }
    if (record.placement & OpenedAllocationRecord::kSecondPlaneOffsets) {
        // The bits that the shift occupies from bit 8 upwards are cleared from the stored word:
        // with shift 3, the word 0x10300 gives offset 0x10000. The row is that offset divided by
        // the pitch, with a zero pitch giving row 0.
        layout.secondPlaneOffset = sub.secondPlaneWord & ~(layout.shift * 256);
        layout.secondPlaneRow = layout.rowPitch ? static_cast<uint32_t>(layout.secondPlaneOffset / layout.rowPitch) : 0;
    }
    return layout;
}

// The memory of one opened allocation, of the whole resource's size; null when it cannot be opened.
GpuMemoryPtr DeviceResource::OpenUnitMemory(const OpenedAllocationRecord& record,
                                            ddi::AllocationHandle allocation) const {
    const GpuOpenDesc open = {
        .size = record.TotalSize(), .runtimeResource = runtimeResource_, .allocation = allocation};
    return device_.MemoryManager() ? OpenAllocation(*device_.MemoryManager(), open) : nullptr;
}

// Each allocation is the memory of its own subresources: the unit of subresources from `unitStart` to `last` binds the
// memory of the allocation that holds them. A resource without the memory of one of its allocations is not made, as
// when a made one's memory cannot be had.
HResult DeviceResource::BindOpenedUnit(const OpenedAllocationRecord& record, const AllocationOpenArgs& args,
                                       uint32_t unitStart, uint32_t last, uint32_t perAllocation) {
    // Any position of the unit names its allocation: with 4 subresources in each, position 7 lies
    // in allocation 1. A caller that passes fewer allocations than the record implies is refused.
    const uint32_t allocation = last / perAllocation;
    if (allocation >= args.count) {
        return kInvalidArg;
    }
    GpuMemoryPtr memory = OpenUnitMemory(record, args.allocations[allocation].handle);
    if (!memory) {
        return kOutOfMemory;
    }
    // The plain pointer is taken before the owner is moved into the call, since BindMemory needs
    // it for every subresource and the owner is empty after the move.
    GpuMemoryObject* raw = memory.get();
    return BindMemory(unitStart, last, std::move(memory), raw);
}

// The layouts come from the private records of the allocations, which another device made; each allocation holds the
// same number of subresources, and its memory is opened rather than made.
HResult DeviceResource::InitFromAllocations(const ResourceRequest& request, const AllocationOpenArgs& args) {
    using Record = OpenedAllocationRecord;
    const ResourceDescription& description = *description_;
    const uint32_t count = description.subresourceCount;
    if (!args.allocations || args.count == 0) {
        return kInvalidArg;
    }
    const AllocationOpenArgs::Allocation& first = args.allocations[0];
    // Only the first allocation's private data is read, and it describes the subresources of all
    // of them. The last subresource's record is probed at once, because the loop takes each record
    // with value() and has no error path for a missing one.
    const std::optional<Record> head = Record::Read(first.privateData, first.privateSize);
    if (!head || (count > 0 && !Record::ReadSubresource(first.privateData, first.privateSize, count - 1))) {
        return kInvalidArg;
    }
    const Record& record = *head;
    // Zero in the record means that one allocation holds the whole resource.
    const uint32_t perAllocation = record.subresourcesPerAllocation != 0 ? record.subresourcesPerAllocation : count;

    HResult status = kOk;
    KwoDevice* kwo = (state_ & kMultimedia) ? device_.GetKwoDevice() : nullptr;
    if (state_ & kMultimedia) {
        // The library fills in a creation description, but the memory already exists, so that
        // description is dropped. A failure is kept in `status` and returned from within the loop.
        GpuCreateDesc unused;
        status = kwo ? kwo->CreateResource(*this, LibraryArgument(), false, unused, multimediaHandle_) : kFail;
    }
    state_ |= kFromAllocations;

    const FormatRecord& format = (*device_.Device().Formats())[description.format];
    const uint32_t mips = std::max(description.mipLevels, 1u);
    const uint32_t mask = ChooseCompressionMask(request);
    uint32_t unitStart = 0;
    for (uint32_t position = 0; position < count; ++position) {
        const OpenedSubresourceRecord sub =
            Record::ReadSubresource(first.privateData, first.privateSize, position).value();
        // Units are closed by position while mip and slice come from the index, which differs from
        // the position when the description has an order array.
        const uint32_t index = description.Ordered(position);
        Subresource* subresource = GetSubresource(index);
        if (!subresource) {
            return kFail;
        }
        LayoutRequest layoutRequest = {.width = sub.width,
                                       .height = sub.height,
                                       .depth = sub.depth,
                                       .mip = index % mips,
                                       .slice = index / mips,
                                       .plane = 0,
                                       .compressionMask = mask};
        // The library may alter the layout request, so it is asked before the subresource is
        // initialised from it. An earlier failure is kept in preference to a later one.
        if (state_ & kMultimedia) {
            const HResult opened = kwo ? kwo->OpenResource(*this, index, false, layoutRequest) : kFail;
            status = Succeeded(status) ? opened : status;
        }

        SubresourceLayout layout = OpenedLayout(record, sub, format, request);
        const uint64_t offset = record.OffsetOf(sub);
        // The last subresource closes its unit even if the allocation is not full: 6 subresources
        // at 4 to an allocation close units at positions 3 and 5.
        const bool closesUnit = (position + 1) % perAllocation == 0 || position + 1 == count;
        if (closesUnit) {
            layout.flags |= layout_flag::kClosesUnit;
        }

        subresource->Init(layoutRequest, layout, index, offset);
        if ((state_ & kMultimedia) && format.flags.Has(FormatFlag::Planar)) {
            subresource->InitPlacement(layout, offset);
        }
        // The set-up result is held for a moment so that a library failure in `status` is the one
        // returned when both fail.
        const HResult setUp = SetUpSubresource(*subresource, layoutRequest, layout, index, offset);
        YUB_RETURN_IF_FAILED(status);
        YUB_RETURN_IF_FAILED(setUp);
        YUB_RETURN_IF_FAILED(subresource->PostInit());

        // Memory is bound only when all subresources of the unit have their offsets, because
        // BindMemory adds each surface's offset to the memory's address.
        if (closesUnit) {
            status = BindOpenedUnit(record, args, unitStart, position, perAllocation);
            YUB_RETURN_IF_FAILED(status);
            unitStart = position + 1;
        }
    }
    return status;
}

// Gathers the options in one word: typed options first, then raw bits carried over from the
// creation flags. BuildMemoryRecord adds the tiled-resource options to the result.
uint32_t DeviceResource::MemoryOptionBits(uint32_t creation) const {
    const ResourceDescription& description = *description_;
    FlagSet<MemoryOption> options;
    options.Set(MemoryOption::Primary, description.IsPrimary());
    options.Set(MemoryOption::Shared, flags_ & resource_flag::kShared);
    options.Set(MemoryOption::Displayable, creation & creation_flag::kFirstPrimary);
    const bool primaryOnly = description.flags & desc_flag::kPrimaryOnly;
    // A primary-only resource counts as a planar primary even if the description is not a primary.
    // For the others both the primary property and the planar flag are needed.
    options.Set(MemoryOption::PlanarPrimary,
                (description.IsPrimary() && (description.flags & desc_flag::kPlanar) && !primaryOnly) || primaryOnly);
    uint32_t bits = options.Bits();
    // The field is first shifted down to bit 0 and then up to its place in the options, so the two
    // shifts may change independently.
    bits |= ((creation & creation_flag::kMemoryBitsMask) >> creation_flag::kMemoryBitsShift) << kMemoryBitsShift;
    if (creation & creation_flag::kSpecialDomains) {
        bits |= kMemoryFromSpecialDomains;
    }
    if (creation & creation_flag::kOwnPlacement) {
        bits |= kMemoryFromOwnPlacement;
    }
    if (creation & creation_flag::kMemoryPassOn) {
        bits |= kMemoryFromPassOn;
    }
    if (WantsCompression()) {
        bits |= kMemoryCompressed;
    }
    if (description.flags & desc_flag::kWholeResourceMemory) {
        bits |= static_cast<uint32_t>(MemoryOption::RuntimeVisible);
    }
    if (description.kind == ResourceKind::Buffer && device_.GetAdapter().Info().Caps().interopAddressing != 0) {
        bits |= kMemoryPlainBuffer;
    }
    return bits;
}

HResult DeviceResource::BuildMemoryRecord(const ResourceRequest& request, ResourceMemoryRecord& record) {
    const ResourceDescription& description = *description_;
    const uint32_t creation = request.creationFlags;
    record = {};
    record.resource = this;
    GpuCreateDesc& desc = record.desc;
    desc.resource = this;
    desc.runtimeResource = runtimeResource_;

    uint32_t bits = MemoryOptionBits(creation);
    if (request.memoryAlignment != 0) {
        desc.alignment = request.memoryAlignment;
    }

    // The caller's own domains apply only with both the flag and the list. In that case their
    // alignment replaces the requested one set above, rather than being combined with it.
    if ((creation & creation_flag::kOwnPlacement) && request.ownDomains) {
        desc.segments = *request.ownDomains;
        desc.alignment = request.ownAlignment;
    } else {
        device_.ChooseMemoryDomains(*this, creation, desc.segments);
    }
    domains_ = desc.segments;

    if (state_ & kMultimedia) {
        // The library is given the description after the segments are chosen and before the
        // purpose and options are set. A multimedia resource without the library's device fails
        // here.
        KwoDevice* kwo = device_.GetKwoDevice();
        const bool isNew = !(flags_ & resource_flag::kShared);
        YUB_RETURN_IF_FAILED(kwo ? kwo->CreateResource(*this, LibraryArgument(), isNew, desc, multimediaHandle_)
                                 : kFail);
    }
    // Memory without a runtime handle is scratch memory, except for staging buffers that the
    // processor only writes: unless they are constant buffers too, they go to the shader purpose.
    if (!runtimeResource_) {
        desc.purpose = MemoryPurpose::Scratch;
        const bool writeOnlyStaging = description.kind == ResourceKind::Buffer &&
                                      (description.placement & placement::kStaging) &&
                                      description.cpuAccess == cpu_access::kWrite;
        if (!(description.bind & bind::kConstantBuffer) && writeOnlyStaging) {
            desc.purpose = MemoryPurpose::Shaders;
        }
    }
    // A resource that needs backing gets addresses without memory behind them, and a large one has
    // its range reserved as well. The tile record must exist by now for the second option, and
    // InitDesc registers it.
    if (NeedsBacking()) {
        bits |= static_cast<uint32_t>(MemoryOption::AddressesOnly);
        if (tiling_ && (tiling_->Flags() & TileRecord::kLarge)) {
            bits |= static_cast<uint32_t>(MemoryOption::ReserveAddresses);
        }
    }
    // The options are assigned as a whole, so an option that has to last belongs in `bits`, not in
    // an earlier write to the description. PlaceSubresource adds processor access afterwards.
    desc.options = FlagSet<MemoryOption>::FromBits(bits);
    return kOk;
}

MemoryResource::Traits DeviceResource::MemoryTraits() const {
    const ResourceDescription& description = *description_;
    const uint32_t binds = description.bind;
    const bool isTexture1dOr2d =
        description.kind == ResourceKind::Texture1d || description.kind == ResourceKind::Texture2d;
    // The target and cacheable traits differ over depth: a 2D texture bound only as depth-stencil
    // is a target but is not cacheable, and becomes cacheable if shaders may also read it. Cube
    // and 3D textures qualify only through a target bind or staging placement.
    return {.isPrimary = description.IsPrimary(),
            .isGeometryBuffer = (binds & (bind::kVertexBuffer | bind::kIndexBuffer)) != 0,
            .isConstantBuffer = (binds & bind::kConstantBuffer) != 0,
            .isSampled = (binds & bind::kShaderResource) != 0,
            .isTarget = (binds & (bind::kRenderTarget | bind::kDepthStencil | bind::kTargetLike)) != 0,
            // Memory worth keeping for a later resource of the same shape.
            .isCacheable =
                (binds & (bind::kRenderTarget | bind::kTargetLike)) || description.kind == ResourceKind::Buffer ||
                (isTexture1dOr2d && (binds & bind::kShaderResource)) || (description.placement & placement::kStaging),
            .samples = description.sampleCount};
}

ddi::ResourceSummary DeviceResource::Summary() const {
    const ResourceDescription& description = *description_;
    // A quality of -1 or -2 keeps its low 16 bits, 65535 or 65534.
    return {.flags = description.kind == ResourceKind::Cube ? ddi::ResourceSummary::kCube : 0,
            .samples = static_cast<uint16_t>(description.sampleCount),
            .sampleQuality = static_cast<uint16_t>(description.sampleQuality),
            .mipLevels = description.mipLevels,
            .arraySize = description.arraySize,
            .structureStride = description.passedWord};
}

ddi::SubresourceInfo DeviceResource::DescribeSubresource(uint32_t position) const {
    using Info = ddi::SubresourceInfo;
    // The information's flag of a rotated primary surface.
    constexpr uint32_t kRotatedInfo = 1u << 13;
    // Tile indices below this one name a tile mode; this one stands for none.
    constexpr uint8_t kNoTileIndex = 255;
    const ResourceDescription& description = *description_;
    // The parameter is a position, which goes through the description's order to find the surface.
    // A missing surface gives an empty record instead of an error.
    const SurfaceDesc* surface = GetSurface(description.Ordered(position));
    if (!surface) {
        return {};
    }
    // A cube counts as two-dimensional; buffers and 1D textures both report one dimension.
    const uint32_t dimensions = description.kind == ResourceKind::Texture3d ? 3
                                : description.kind == ResourceKind::Texture2d || description.kind == ResourceKind::Cube
                                    ? 2
                                    : 1;
    // The cast turns an index of -1 into 255, which the last field reports without the flag that
    // marks a valid index. An index of 5 is reported as 5 with the flag.
    const auto tileIndex = static_cast<uint8_t>(surface->tileIndex);
    return {.flags = (description.flags & desc_flag::kRotatedPrimary) ? kRotatedInfo : 0,
            .tilingCode = MapSubresourceTypeCode(surface->layoutCode),
            .dimensions = dimensions,
            .width = surface->width,
            .height = surface->height,
            .pitch = surface->rowPitch,
            .paddedHeight = surface->allocatedHeight,
            .depth = surface->depth,
            .rowBytes = Low32(surface->slicePitch),
            .displaySource = description.primarySource,
            .refreshNumerator = description.refreshNumerator,
            .refreshDenominator = description.refreshDenominator,
            .offset = {Low32(surface->offset), High32(surface->offset)},
            .tileIndex = tileIndex | (tileIndex < kNoTileIndex ? Info::kHasTileIndex : 0)};
}

// Each depth surface falls into one class, multisampled, large or small, and only that class's
// request bit is tested. A failed depth test does not end the matter: the target-like and
// stream-output binds are still tried.
bool DeviceResource::WantsCompression() const {
    const DriverSettings& settings = device_.Settings();
    const ResourceDescription& description = *description_;
    const uint32_t requests = settings.compressionRequests;
    if (description.bind & bind::kDepthStencil) {
        if (IsMultisampled(description.sampleCount)) {
            if (requests & kCompressMultisampledDepth) {
                // The product is taken in 64 bits so that large extents cannot wrap. With a limit
                // of 1000000 pixels, 1920x1080 (2073600) is large and 1024x768 (786432) is small;
                // a surface exactly at the limit is small.
                return true;
            }
        } else if (uint64_t{description.width} * description.height > settings.largeDepthSurfacePixels) {
            if (requests & kCompressLargeDepth) {
                return true;
            }
        } else if (requests & kCompressSmallDepth) {
            return true;
        }
    }
    return ((description.bind & bind::kTargetLike) && (requests & kCompressTargetLike)) ||
           ((description.bind & bind::kStreamOutput) && (requests & kCompressStreamOutput));
}

// There are two independent grounds, each switched by a runtime creation flag: primaries and
// unordered-access resources, or shared resources that are neither staging nor primary and do not
// opt out. ChooseCompressionMask cuts its mask down when this holds.
bool DeviceResource::NeedsSpecialPlacement() const {
    const ResourceDescription& description = *description_;
    const uint32_t createFlags = device_.Device().RuntimeCreateFlags();
    if ((description.IsPrimary() || (description.bind & bind::kUnorderedAccess)) &&
        (createFlags & kSpecialPlacementForPrimaries)) {
        return true;
    }
    return !(description.placement & placement::kStaging) && (flags_ & resource_flag::kShared) &&
           !description.IsPrimary() && !(description.flags & desc_flag::kNoSharedSpecialPlacement) &&
           (createFlags & kSpecialPlacementForShared);
}

uint32_t DeviceResource::QueryPrimaryCompression(const PrimaryDesc& primary) const {
    return device_.QueryPrimaryCompressionWord(primary);
}

// First finds the mask that settings allow for this kind of resource, then applies restrictions.
// Each step after the choice can only remove bits, so a new rule that adds bits would have to come
// before them.
uint32_t DeviceResource::ChooseCompressionMask(const ResourceRequest& request) const {
    const DriverSettings& settings = device_.Settings();
    const ResourceDescription& description = *description_;
    // Buffers, staging resources and cross-queue resources are excluded before any setting is
    // read.
    if ((request.miscFlags & resource_flag::kCrossQueue) || (request.placement & placement::kStaging) ||
        request.kind == ResourceKind::Buffer) {
        return 0;
    }
    uint32_t mask = 0;
    // A primary's mask comes from the device's answer for that primary, not from the bind settings
    // below. Without a primary in the request it stays 0.
    if (description.IsPrimary()) {
        if (settings.compressPrimaries && request.primary) {
            mask = QueryPrimaryCompression(*request.primary);
        }
    } else {
        bool enabled = false;
        // The first matching kind decides alone: a multisampled render target obeys the
        // multisampling setting even if render targets are enabled, and a depth-stencil that
        // shaders may read obeys the depth setting.
        if (IsMultisampled(request.sampleCount)) {
            enabled = settings.compressMultisampled;
        } else if (request.bind & (bind::kRenderTarget | bind::kTargetLike)) {
            enabled = settings.compressRenderTargets;
        } else if (request.bind & bind::kDepthStencil) {
            enabled = settings.compressDepthStencils;
        } else if (request.bind & bind::kShaderResource) {
            enabled = settings.compressShaderResources;
        }
        if (enabled) {
            // A setting of 0x14 has two of the listed kinds on and gives 0x80014; a setting of 0x2
            // has none and stays 0x2.
            mask = settings.compressionMask & kCompressionMaskBits;
            if (settings.compressionMask & kCompressionKinds) {
                mask |= kCompressionKindsOn;
            }
        }
    }
    // The kinds-on bit is lost here along with the rest: 0x80015 becomes 0x1, and 0x80014 becomes
    // 0.
    if (NeedsSpecialPlacement()) {
        mask &= kSpecialCompressionBits;
    }
    // The caller's mask narrows the choice and cannot switch on a bit that the settings left off.
    if ((request.creationFlags & creation_flag::kOwnPlacement) && request.ownCompressionMask) {
        mask &= *request.ownCompressionMask;
    }
    if ((request.placement & placement::kDynamic) && device_.HasCompressionRule(request)) {
        mask = 0;
    }
    // These three creation flags rule out compression altogether, whatever was chosen above.
    if (request.creationFlags &
        (creation_flag::kPaddedSubresources | creation_flag::kSingleUnit4K | creation_flag::kSystemDomain)) {
        mask = 0;
    }
    if ((request.cpuAccess & (cpu_access::kRead | cpu_access::kWrite)) && (request.placement & placement::kDynamic) &&
        (request.bind & bind::kTargetLike)) {
        mask = 0;
    }
    return mask;
}

// The memory record takes a laid-out subresource: the first of a unit sets its alignment and word, a linear layout
// asks for processor access, and the size grows by the layout (or is one padded unit). Plane 0 sets up the
// subresource unless it shares an opened resource's surfaces; the last plane closes it, and a shared resource's
// subresource takes the size words of its opened twin.
HResult DeviceResource::PlaceSubresource(Subresource& subresource, const LayoutRequest& request,
                                         const SubresourceLayout& layout, uint32_t index, uint32_t position,
                                         uint64_t offset, ResourceMemoryRecord& record) {
    const ResourceDescription& description = *description_;
    const uint32_t plane = request.plane;
    HResult status = kOk;
    // The state is only ever set during placement: one staged layout makes the whole resource
    // staged.
    if (!(state_ & kStaged) && (layout.flags & layout_flag::kStaged)) {
        state_ |= kStaged;
    }
    // The request stays in the record for the rest of the unit, so one linear subresource makes
    // the unit's whole memory accessible to the processor.
    if (layout.flags & layout_flag::kLinear) {
        record.desc.options.Set(MemoryOption::CpuAccess);
    }
    // Offset 0 marks the beginning of a unit, because the record's size starts again there. The
    // first position saved here is where BindUnitMemory begins to bind.
    if (offset == 0) {
        record.desc.alignment = std::max(record.desc.alignment, layout.alignment);
        record.layoutWord = layout.memoryWord;
        record.firstPosition = position;
    }
    // With shared descriptions the surface is the opened resource's own, so the writes below are
    // skipped while the sizes are still counted.
    const bool ownsSurface = !(opened_ && device_.Settings().shareSurfaceDescriptions);
    SurfaceDesc& surface = subresource.Surface();
    if (plane == 0) {
        if (ownsSurface) {
            subresource.Init(request, layout, index, offset);
            status = SetUpSubresource(subresource, request, layout, index, offset);
        }
    } else if (description.planeMajor != 0) {
        // A plane laid out after every subresource's first lies after all that was laid out before it, at its own
        // alignment: it must not overlap the first planes.
        const uint64_t at = AlignUp(record.desc.size, uint64_t{std::max(layout.alignment, 1u)});
        if (ownsSurface) {
            subresource.InitLaterPlane(layout, at);
        }
        record.desc.alignment = std::max(record.desc.alignment, layout.alignment);
        record.desc.size = at;
    } else {
        record.desc.size = surface.offset + surface.secondPlaneOffset;
    }
    // The memory objects give the CPU the bytes of a tiled surface as they lie, in the order of its tiles, on every
    // adapter: its maps go through a linear copy, which the copies tile and untile.
    if (surface.flags & SurfaceDesc::kTiled) {
        state_ |= kStaged;
    }
    record.desc.size += layout.totalSize;
    const uint32_t options = record.desc.options.Bits();
    // Padding is added after each layout: 10000 bytes become 14096. A single 4K unit instead has
    // its size fixed at 4096, whatever the layout needs.
    if (options & kMemoryPadded) {
        record.desc.size += kUnitPadding;
    } else if (options & kMemorySingleUnit4K) {
        record.desc.size = kUnitPadding;
    }
    // Earlier planes stop here, so a subresource is counted and finished once, on its last plane.
    // The count becomes the number of subresources in the memory request.
    if (!Succeeded(status) || plane != description.planeCount - 1) {
        return status;
    }
    ++record.closed;
    status = subresource.PostInit();
    // A dynamic resource is left out because it gets memory of its own in BindUnitMemory and does
    // not lie in the opened one's.
    if (Succeeded(status) && opened_ && !(description.placement & placement::kDynamic)) {
        if (Subresource* shared = opened_->GetSubresource(index)) {
            subresource.SizeWords()[0] = shared->SizeWords()[0];
            if (description.planeCount == 2) {
                subresource.SizeWords()[1] = shared->SizeWords()[1];
            }
        }
    }
    return status;
}

// A unit's memory: a shared resource that is not dynamic uses its opened twin's, another makes its own. The
// record starts again from the model for the next unit.
HResult DeviceResource::BindUnitMemory(uint32_t position, const ResourceMemoryRecord& model,
                                       ResourceMemoryRecord& record) {
    GpuMemoryPtr owned;
    GpuMemoryObject* memory = nullptr;
    // In this branch `owned` stays empty, so BindMemory lets each subresource refer to the opened
    // resource's memory without taking it over.
    if (opened_ && !(description_->placement & placement::kDynamic)) {
        memory = SharedUnitMemory(record.firstPosition);
    } else {
        // The unit's range is known only now, after its last subresource was counted.
        record.desc.firstSubresource = record.firstPosition;
        record.desc.subresourceCount = record.closed;
        owned = device_.CreateResourceMemory(*this, record);
        memory = owned.get();
    }
    if (!memory) {
        return kOutOfMemory;
    }
    // The range is read from the record before the record is reset. The reset happens even if
    // binding fails, and the binding's status is still what is returned.
    const HResult status = BindMemory(record.firstPosition, position, std::move(owned), memory);
    record = model;
    return status;
}

// Handles one plane of one subresource: request, library, layout, placement and, if the layout
// closes a unit, the memory. Init calls it in the order in which the planes are to lie in memory.
HResult DeviceResource::InitSubresource(const SubresourceExtent* extents, uint32_t position, uint32_t plane,
                                        const ResourceMemoryRecord& model, ResourceMemoryRecord& record,
                                        uint32_t mask) {
    const ResourceDescription& description = *description_;
    const uint32_t index = description.Ordered(position);
    const uint32_t mips = std::max(description.mipLevels, 1u);
    // With 5 mips, index 12 is mip 2 of slice 2. A mip count of zero is taken as one to keep the
    // division defined.
    const uint32_t mip = index % mips;
    const uint32_t slice = index / mips;
    // Only the first slice's extents are consulted, since all slices of a mip are equal. Without a
    // table each subresource is taken as a single element.
    const SubresourceExtent extent = extents ? extents[mip] : SubresourceExtent{1, 1, 1, 1, 1, 1};
    LayoutRequest request = {.width = extent.width,
                             .height = extent.height,
                             .depth = extent.depth,
                             .mip = mip,
                             .slice = slice,
                             .plane = plane,
                             .compressionMask = mask};
    // The offset is read before placement makes the size grow. It is therefore the place of this
    // subresource within its unit, and 0 for the unit's first.
    const uint64_t offset = record.desc.size;

    // The library may change the compression mask of what it opens.
    HResult status = kOk;
    // The library opens a subresource once, on its first plane.
    if ((state_ & kMultimedia) && plane == 0) {
        KwoDevice* kwo = device_.GetKwoDevice();
        status = kwo ? kwo->OpenResource(*this, index, true, request) : kFail;
    }
    SubresourceLayout layout;
    if (Succeeded(status)) {
        status = LayoutSubresource(request, index, layout);
    }
    // Once the unit's memory is to be accessible to the processor, later multimedia layouts in it
    // must be linear as well. The flag is set before placement, which acts on it.
    if ((state_ & kMultimedia) && record.desc.options.Has(MemoryOption::CpuAccess)) {
        layout.flags |= layout_flag::kLinear;
    }
    Subresource* subresource = GetSubresource(index);
    if (Succeeded(status) && subresource) {
        status = PlaceSubresource(*subresource, request, layout, index, position, offset, record);
    } else if (Succeeded(status)) {
        status = kFail;
    }
    SetPlaneRow(slice);
    // Memory is bound after placement has added this layout to the record; binding earlier would
    // make the unit too small by its last subresource.
    if (Succeeded(status) && (layout.flags & layout_flag::kClosesUnit)) {
        return BindUnitMemory(position, model, record);
    }
    return status;
}

HResult DeviceResource::LayoutSubresource(const LayoutRequest& request, uint32_t index, SubresourceLayout& layout) {
    const DriverSettings& settings = device_.Settings();
    const ResourceDescription& description = *description_;
    LayoutRequest working = request;
    uint32_t planeRows = 0;
    const bool belowFirst = description.IsPlanar() && description.planeArrangement == PlaneArrangement::BelowFirst;
    // The second plane is laid out as extra rows of the same surface. A height of 1080 with a gap
    // of 8 puts it at row 1088 and asks for a layout of 2168 rows. At a pitch of 2048 its offset
    // is then 2228224.
    if (belowFirst) {
        planeRows = request.height + description.planeGap;
        working.height = request.height + planeRows;
    }
    // A unit closes on a last plane: that of each subresource, or for a packed resource only that
    // of the last index.
    const bool lastPlane = request.plane == description.planeCount - 1;
    if (lastPlane && (!(description.flags & desc_flag::kPacked) || index == description.subresourceCount - 1)) {
        layout.flags |= layout_flag::kClosesUnit;
    }
    constexpr uint32_t kSystemMemoryBinds =
        bind::kStreamOutput | bind::kRenderTarget | bind::kDepthStencil | bind::kTargetLike;
    // Processor access forces a linear layout. So does the setting against GPU writes to system
    // memory, but it spares primaries and resources with one of the binds listed above.
    if ((description.cpuAccess & (cpu_access::kRead | cpu_access::kWrite)) ||
        (!settings.gpuWritesSystemMemory && !description.IsPrimary() && !(description.bind & kSystemMemoryBinds))) {
        layout.flags |= layout_flag::kLinear;
    }
    HResult status = ComputeLayout(working, layout);

    // The computed layout is replaced by a linear one. A width of 100 at 4 bytes is 400 bytes,
    // rounded up to 512, so the pitch is 128 elements; 30 rows become 32 and a slice takes 16384
    // bytes. The slice count still comes from ComputeLayout, so this must follow it.
    if (flags_ & resource_flag::kCrossQueue) {
        const uint32_t bytes = std::max(description.bitsPerElement / 8, 1u);
        const uint32_t pitch = AlignDown(working.width * bytes + (kLinearPitchBytes - 1), kLinearPitchBytes) / bytes;
        const uint32_t rows = AlignUp(working.height, kLinearRowAlignment);
        layout.pitchElements = pitch;
        layout.rows = rows;
        layout.rowPitch = pitch * bytes;
        layout.sliceSize = uint64_t{layout.rowPitch} * rows;
        layout.totalSize = layout.slices * layout.sliceSize;
        layout.alignment = AlignUp(layout.alignment, kLinearAlignment);
        device_.CreateSyncedCmdBuf();
    }
    if (belowFirst) {
        layout.secondPlaneOffset = uint64_t{layout.rowPitch} * planeRows;
        layout.secondPlaneRow = planeRows;
    } else if ((description.flags & desc_flag::kPrimaryOnly) && index == 0 && layout.rowPitch != 0) {
        layout.secondPlaneOffset = layout.totalSize;
        layout.secondPlaneRow = static_cast<uint32_t>(layout.totalSize / layout.rowPitch);
    }
    // Small constant buffers are made linear and writable by the processor, unless the device flag
    // says otherwise. The test uses the width of the original request, and a buffer exactly at the
    // limit still counts as small.
    if (Succeeded(status) && (description.bind & bind::kConstantBuffer) &&
        !device_.Device().Flags().Has(DeviceFlag::MarkSomeShaderVisible) &&
        request.width <= settings.smallConstantBufferSize) {
        layout.flags |= layout_flag::kLinear;
        layout.access |= SubresourceLayout::kCpuWritable;
    }
    return status;
}

// InitSubresource calls this after each plane, so the word is rewritten as more is known; it is
// stored on subresource 0, whichever slice prompted it.
void DeviceResource::SetPlaneRow(uint32_t slice) {
    const ResourceDescription& description = *description_;
    Subresource* first = GetSubresource(0);
    if (!first) {
        return;
    }
    if (description.IsPlanar() && slice == 0) {
        // Only a described arrangement supplies a code, and others store 0. A code of 3 gives the
        // word 768.
        const uint32_t code =
            description.planeArrangement == PlaneArrangement::Described ? first->Surface().secondPlaneCode : 0;
        first->SetSecondPlaneWord(kPlaneRowUnit * code);
    } else if ((description.flags & desc_flag::kPrimaryOnly) && slice == 1) {
        // The index `mipLevels` is the first mip of slice 1, whose first size word gives the place
        // of the second plane.
        if (Subresource* firstOfSlice = GetSubresource(description.mipLevels)) {
            first->SetSecondPlaneWord(kPlaneRowUnit * firstOfSlice->SizeWords()[0]);
        }
    }
}

// Binds the inclusive range of positions to one memory object. `owned` may be empty, when the
// memory belongs to another resource, but `memory` must not be null.
HResult DeviceResource::BindMemory(uint32_t first, uint32_t last, GpuMemoryPtr owned, GpuMemoryObject* memory) {
    const ResourceDescription& description = *description_;
    for (uint32_t position = first; position <= last; ++position) {
        Subresource* subresource = GetSubresource(description.Ordered(position));
        if (!subresource) {
            return kFail;
        }
        // Ownership goes to the unit's first subresource alone and the rest only refer to the
        // object, so it must not be released while they are in use.
        if (position == first && owned) {
            subresource->TakeAllocation(std::move(owned));
        } else {
            subresource->SetAllocation(memory);
        }
        // The address must be set before OnPlaced, and the library's view comes last, when the
        // subresource has both memory and address. Memory at 0x200000 and a surface offset of
        // 0x4000 give 0x204000.
        subresource->SetGpuAddress(memory->GetGpuAddress() + subresource->Surface().offset);
        subresource->OnPlaced();
        if (state_ & kMultimedia) {
            KwoDevice* kwo = device_.GetKwoDevice();
            YUB_RETURN_IF_FAILED(kwo ? kwo->CreateSubresourceView(*this, description.Ordered(position), subresource)
                                     : kFail);
        }
    }
    return kOk;
}

GpuMemoryObject* DeviceResource::SharedUnitMemory(uint32_t position) const {
    // Returns null, which BindUnitMemory reports as out of memory, unless the description is
    // marked as not dynamic. The position is translated with the opened resource's own order,
    // because the memory is looked up there.
    if (!opened_ || !(description_->flags & desc_flag::kNotDynamic)) {
        return nullptr;
    }
    const Subresource* shared = opened_->GetSubresource(opened_->Description().Ordered(position));
    return shared ? shared->Allocation() : nullptr;
}

// Takes over the placement of an opened resource, subresource by subresource, without computing
// layouts or making memory. Both resources are matched by index, so a missing subresource on
// either side is a failure, and the loop stops at the first one.
HResult DeviceResource::InitOpened() {
    HResult status = kOk;
    const ResourceDescription& description = *description_;
    for (uint32_t position = 0; position < SubresourceCount() && Succeeded(status); ++position) {
        const uint32_t index = description.Ordered(position);
        Subresource* subresource = GetSubresource(index);
        Subresource* shared = opened_ ? opened_->GetSubresource(index) : nullptr;
        if (!subresource || !shared) {
            return kFail;
        }
        // Nothing lays out an opened resource: one that keeps surface descriptions of its own copies the opened one's,
        // so that each subresource lies where the opened one's does and has its extents.
        if (&subresource->Surface() != &shared->Surface()) {
            subresource->Surface() = shared->Surface();
        }
        // A subresource that got no usage record is still usable: the tracker passes over it.
        status = subresource->PostInit();
        // Only the lack of the usage record is forgiven; out of memory with a record present still
        // fails.
        if (status == kOutOfMemory && !subresource->Usage()) {
            status = kOk;
        }
        subresource->SizeWords()[0] = shared->SizeWords()[0];
        if (description.planeCount == 2) {
            subresource->SizeWords()[1] = shared->SizeWords()[1];
        }
        GpuMemoryObject* memory = shared->Allocation();
        subresource->SetAllocation(memory);
        // An opened subresource may have no memory of its own yet. The null is passed on, and the
        // address is then left as it was.
        if (memory) {
            subresource->SetGpuAddress(memory->GetGpuAddress() + subresource->Surface().offset);
        }
        subresource->OnPlaced();
        if (state_ & kMultimedia) {
            KwoDevice* kwo = device_.GetKwoDevice();
            status = kwo ? kwo->CreateSubresourceView(*this, index, subresource) : kFail;
        }
    }
    return status;
}

// The creating thread waits until the GPU has written the data, so the resource is whole when handed out.
void DeviceResource::UploadInitialData(const ResourceRequest& request) {
    // The data, when given, must hold one entry for each subresource, in index order.
    if (!request.initialData) {
        return;
    }
    // This path needs a locking device, the upload queue setting and a device that is not
    // secondary; all others write through the main command buffer below.
    if (device_.Device().Flags().Has(DeviceFlag::Locking) && device_.Settings().uploadQueue &&
        !device_.Device().Flags().Has(DeviceFlag::Secondary)) {
        // The upload object of the upload slots takes the data, and nothing waits for it here.
        for (uint32_t index = 0; index < SubresourceCount(); ++index) {
            Subresource& subresource = *GetSubresource(index);
            const InitialData& data = request.initialData[index];
            device_.UploadThroughB({.subresource = &subresource,
                                    .box = subresource.FullExtents(),
                                    .data = data.data,
                                    .rowPitch = data.rowPitch,
                                    .depthPitch = data.depthPitch});
            // The data covers the full extents, so the subresource is marked as written and no
            // earlier clear state applies to it.
            subresource.SetClearState(Subresource::ClearState::Written);
        }
        return;
    }
    // The lock is held over the writes, the flush and the wait, so no other holder of it can
    // submit in between.
    LockGuard guard(device_.SubmissionLock());
    for (uint32_t index = 0; index < SubresourceCount(); ++index) {
        Subresource& subresource = *GetSubresource(index);
        const InitialData& data = request.initialData[index];
        subresource.Update(subresource.FullExtents(), data.data, data.rowPitch, data.depthPitch, 0, 0);
    }
    // A buffer without work submits nothing, and its id would never be done.
    if (DeviceCmdBuf* main = device_.CmdBuf(CmdBufSlot::Main)) {
        // The id is read while the buffer still records these writes, since it names the
        // submission to wait for. The other entries of the set stay zero.
        WaitSet ids{};
        ids[0] = main->RecordingId();
        if (main->Flush(FlushReason::SubmissionWait)) {
            device_.WaitSubmissions(ids);
        }
    }
}

// Makes a surface of one mip, one slice and one sample in the same extents and format. The
// padded-subresources flag also makes ChooseCompressionMask return 0, so it is not compressed. The
// extents live on the stack and are valid only for the duration of the creation call.
DeviceResource* DeviceResource::CreateChildSurface() {
    SubresourceExtent extent;
    FillSubresourceExtents(1, 1, description_->width, description_->height, 1, &extent);
    ResourceRequest request = {.extents = &extent,
                               .kind = ResourceKind::Texture2d,
                               .placement = placement::kDefault,
                               .creationFlags = creation_flag::kPaddedSubresources | creation_flag::kChildSurface,
                               .mipLevels = 1,
                               .arraySize = 1,
                               .format = description_->format,
                               .sampleCount = 1};
    child_ = device_.CreateResourceFromDesc(&request);
    return child_;
}

// The multimedia library knows a resource of the runtime by the runtime's handle.
uintptr_t DeviceResource::LibraryArgument() const {
    return reinterpret_cast<uintptr_t>(runtimeResource_.pointer);
}

// True both when no tile record exists and when the record has no pool yet; a resource that does
// not need backing gives false.
bool DeviceResource::LacksBacking() const {
    return NeedsBacking() && !(tiling_ && tiling_->Pool());
}

}  // namespace yub
