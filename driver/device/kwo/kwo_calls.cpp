// The device's calls into the multimedia library about driver resources. After each call the context that the
// library's callbacks may have pushed is popped: unconditionally, or only while the device does not lock.

#include <algorithm>

#include "driver/device/base/binding_state.h"
#include "driver/device/base/device_base.h"
#include "driver/device/kwo/kwo_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "driver/memory/create_desc.h"
#include "support/bits.h"

namespace yub {
namespace {

constexpr uint32_t kTileWordBits = 0x0FFFFFFF;
constexpr uint32_t kDescriptionFlagBits = 0xFFF;

// Lists toward the library hold at most 14 items, lists back at most 5; longer ones are cut.
ddi::KwoItemList KwoCopyListIn(const SegmentList& segments) {
    ddi::KwoItemList list;
    list.count = std::min<uint32_t>(segments.Count(), ddi::KwoItemList::kCapacity);
    for (uint32_t index = 0; index < list.count; ++index) {
        list.items[index] = ToUnderlying(segments[index]);
    }
    return list;
}

SegmentList KwoCopyListOut(const ddi::KwoResourceOutput& output) {
    SegmentList segments;
    const uint32_t count = std::min(output.itemCount, ddi::KwoResourceOutput::kMaxItems);
    for (uint32_t index = 0; index < count; ++index) {
        const uint32_t code = output.items[index];
        // A code that names no segment is not taken.
        if (code >= ToUnderlying(Segment::LocalVisible) && code <= ToUnderlying(Segment::SystemCached)) {
            segments.Add(static_cast<Segment>(code));
        }
    }
    return segments;
}

uint32_t KwoCopyTileWord(uint32_t tileWord) {
    return tileWord & kTileWordBits;
}

uint32_t KindWord(uint32_t descriptionFlags) {
    for (uint32_t bit = 1; bit <= 3; ++bit) {
        if (descriptionFlags & (1u << bit)) {
            return bit;
        }
    }
    return 0;
}

ddi::KwoResourceRecord KwoBuildResourceRecord(const DeviceResource& resource) {
    const ResourceDescription& description = resource.Description();
    const uint32_t flags = resource.Flags();
    ddi::KwoResourceRecord record;
    record.resource = &resource;
    record.width = description.width;
    record.height = description.height;
    record.depth = description.depth;
    record.format = ToUnderlying(description.format);
    record.mipLevels = description.mipLevels;
    record.kind = KindWord(description.flags);
    record.flags = description.flags & kDescriptionFlagBits;
    constexpr uint32_t kReadAndWrite = cpu_access::kRead | cpu_access::kWrite;
    record.cpuAccess = description.cpuAccess & kReadAndWrite ? kReadAndWrite : 0;
    // Bits 0 to 6 pass as they are; bit 7 moves up to make room for the library's own.
    constexpr uint32_t kPassedFlags = 0x7F;
    constexpr uint32_t kMovedFlag = 1u << 7;
    constexpr uint32_t kMovedFlagTo = 1u << 8;
    record.resourceFlags = (flags & kPassedFlags) | (flags & kMovedFlag ? kMovedFlagTo : 0);
    record.arraySize = description.arraySize;
    record.sampleCount = description.sampleCount;
    record.sampleQuality = description.sampleQuality;
    record.bind = description.bind;
    record.placement = description.placement;
    record.tileWord = KwoCopyTileWord(description.tileWord);
    return record;
}

}  // namespace

HResult KwoDevice::CreateResource(DeviceResource& resource, uintptr_t argument, bool isNew, GpuCreateDesc& desc,
                                  uint32_t& handle) {
    if (!functions_.createResource) {
        return kNoInterface;
    }
    ddi::KwoResourceRecord record = KwoBuildResourceRecord(resource);
    record.argument = argument;
    constexpr uint32_t kNewToLibrary = 1 << 7;
    record.resourceFlags |= isNew ? kNewToLibrary : 0;
    record.items = KwoCopyListIn(desc.segments);
    ddi::KwoResourceOutput output;
    const HResult status = functions_.createResource(handle_, &record, &output);
    context_.PopIfPushed();
    if (status == kOk) {
        handle = output.handle;
        if (isNew) {
            desc.segments = KwoCopyListOut(output);
            desc.options.Set(MemoryOption::CpuAccess, desc.options.Has(MemoryOption::CpuAccess) ||
                                                          (output.flags & ddi::KwoResourceOutput::kCpuAccess));
        }
    }
    return status;
}

void KwoDevice::DestroyResource(DeviceResource& resource) {
    const uint32_t handle = resource.MultimediaHandle();
    if (functions_.destroySubresourceView) {
        for (uint32_t index = 0; index < resource.SubresourceCount(); ++index) {
            functions_.destroySubresourceView(handle_, handle, index);
            context_.Pop();
        }
    }
    if (functions_.destroyResource) {
        functions_.destroyResource(handle_, handle);
        context_.Pop();
    }
}

HResult KwoDevice::OpenResource(DeviceResource& resource, uint32_t argument, bool flag, LayoutRequest& request) {
    if (!functions_.openResource) {
        return kNoInterface;
    }
    ddi::KwoOpenRecord record;
    record.handle = resource.MultimediaHandle();
    record.argument = argument;
    record.request = {request.width, request.height, request.depth, request.mip, request.slice};
    record.flags = flag ? 1 : 0;
    record.compressionMask = request.compressionMask;
    ddi::KwoOpenOutput output;
    const HResult status = functions_.openResource(handle_, &record, &output);
    context_.PopIfPushed();
    if (status == kOk && flag) {
        request.compressionMask = output.word;
    }
    return status;
}

HResult KwoDevice::CreateSubresourceView(DeviceResource& resource, uint32_t index, Subresource* subresource) {
    if (!subresource || !functions_.createSubresourceView) {
        return kNoInterface;
    }
    const SurfaceDesc& surface = subresource->Surface();
    const uint64_t address = subresource->GpuAddress();
    ddi::KwoSubresourceRecord record;
    record.handle = resource.MultimediaHandle();
    record.index = index;
    record.subresource = {static_cast<uint32_t>(address), High32(address), subresource->Flags()};
    record.layout = {surface.width,
                     surface.height,
                     surface.depth,
                     surface.rowPitch,
                     static_cast<uint32_t>(surface.slicePitch),
                     ToUnderlying(surface.format),
                     surface.mip,
                     surface.slice,
                     static_cast<uint32_t>(surface.tileIndex)};
    record.usage = surface.flags;
    const HResult status = functions_.createSubresourceView(handle_, &record);
    context_.PopIfPushed();
    return status;
}

void KwoDevice::CreateSubresourceViews(DeviceResource& resource) {
    for (uint32_t index = 0; index < resource.SubresourceCount(); ++index) {
        static_cast<void>(CreateSubresourceView(resource, index, resource.GetSubresource(index)));
    }
}

bool KwoDevice::QueryResource(DeviceResource& resource, uint32_t argument, uint32_t mode, void* out) {
    if (!functions_.queryResource) {
        return false;
    }
    // The library numbers the two query modes that it has otherwise; any other mode is its mode 0.
    struct ModeNumbers {
        uint32_t device;
        uint32_t library;
    };
    constexpr ModeNumbers kQueryModes[] = {{5, 2}, {4, 1}};
    uint32_t libraryMode = 0;
    for (const ModeNumbers& numbers : kQueryModes) {
        libraryMode = mode == numbers.device ? numbers.library : libraryMode;
    }
    const ddi::KwoQueryRecord record = {
        .handle = resource.MultimediaHandle(), .argument = argument, .mode = libraryMode};
    const HResult status = functions_.queryResource(handle_, &record, out);
    context_.Pop();
    return status == kOk;
}

bool KwoDevice::NotifyResource(DeviceResource& resource, uint32_t argument) {
    if (!functions_.notifyResource) {
        return false;
    }
    const ddi::KwoQueryRecord record = {.handle = resource.MultimediaHandle(), .argument = argument};
    const HResult status = functions_.notifyResource(handle_, &record);
    context_.Pop();
    return status == kOk;
}

HResult KwoDevice::RegisterResource(DeviceResource& resource) {
    if (resource.MultimediaHandle() != 0) {
        return kOk;
    }
    GpuCreateDesc desc{};
    uint32_t handle = 0;
    YUB_RETURN_IF_FAILED(CreateResource(resource, 0, false, desc, handle));
    resource.SetMultimediaHandle(handle);
    CreateSubresourceViews(resource);
    return kOk;
}

// While the library owns the multimedia resources, the driver copies them itself.
bool KwoDevice::CopiesAllowed() const {
    return !device_.Settings().multimediaOwnsResources;
}

bool KwoDevice::Copy(DeviceResource* source, DeviceResource* destination) {
    if (!CopiesAllowed() || !source || !destination || !functions_.copy || Failed(RegisterResource(*source)) ||
        Failed(RegisterResource(*destination))) {
        return false;
    }
    const ddi::KwoCopyRecord record = {.source = source->MultimediaHandle(),
                                       .destination = destination->MultimediaHandle()};
    const HResult status = functions_.copy(handle_, &record);
    context_.Pop();
    return status == kOk;
}

bool KwoDevice::CopyRegion(DeviceResource* source, std::span<const uint32_t, 4> words, DeviceResource* destination,
                           uint32_t word, const void* pointer) {
    if (!CopiesAllowed() || !source || !destination || !functions_.copyRegion || Failed(RegisterResource(*source)) ||
        Failed(RegisterResource(*destination))) {
        return false;
    }
    ddi::KwoCopyRegionRecord record = {.source = source->MultimediaHandle(),
                                       .destination = destination->MultimediaHandle(),
                                       .word = word,
                                       .pointer = pointer};
    std::ranges::copy(words, record.words.begin());
    const HResult status = functions_.copyRegion(handle_, &record);
    context_.Pop();
    return status == kOk;
}

void KwoDevice::Access(View& view, uint32_t flags) {
    DeviceResource* resource = ResourceOfView(&view);
    if (!CopiesAllowed() || !resource || !functions_.access) {
        return;
    }
    const ddi::KwoAccessRecord record = {.handle = resource->MultimediaHandle(), .flags = flags};
    ddi::KwoAccessOutput output;
    static_cast<void>(functions_.access(handle_, &record, &output));
    context_.Pop();
}

void KwoDevice::BeginAccess(View& view) {
    Access(view, ddi::KwoAccessRecord::kBegin);
}

void KwoDevice::EndAccess(View& view) {
    Access(view, ddi::KwoAccessRecord::kEnd);
}

}  // namespace yub
