#include "driver/memory/staging_buffer_set.h"

#include <algorithm>
#include <utility>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/base/device_cmd_buf.h"
#include "driver/device/resources/device_resource.h"
#include "driver/memory/internal_op_client.h"

namespace yub {
namespace {

// The device's map service fails, with this flag, rather than wait for the GPU.
constexpr uint32_t kMapServiceNoWait = 1 << 20;
// A map that could not be had at once waits after the recorded work went out.
constexpr auto kFlushForMap = static_cast<FlushReason>(13);

// The second set attaches its command buffer to the internal operations too.
class SecondStagingBufferSet final : public StagingBufferSet {
public:
    using StagingBufferSet::StagingBufferSet;

    HResult Init(const std::array<const StagingDescriptor*, kSlotCount>& descriptors) override {
        YUB_RETURN_IF_FAILED(StagingBufferSet::Init(descriptors));
        InternalOpClient* client = Device().InternalOps();
        return client ? client->AttachSecond() : kFail;
    }
};

template <typename Set>
UniquePtr<StagingBufferSet> CreateSet(DeviceBase& device, uint32_t record, const StagingDescriptor& descriptor) {
    UniquePtr<StagingBufferSet> set = New<Set>(device);
    std::array<const StagingDescriptor*, StagingBufferSet::kSlotCount> descriptors{};
    descriptors[record] = &descriptor;
    if (set && Failed(set->Init(descriptors))) {
        set.reset();
    }
    return set;
}

}  // namespace

StagingBuffer::StagingBuffer(DeviceBase& owner, const StagingDescriptor& descriptor)
    : device(owner), size(std::max(descriptor.size, kMinimumSize)), wrapThreshold(descriptor.wrapThreshold) {
    if (descriptor.flags & StagingDescriptor::kKindFromDescriptor) {
        kindFromDescriptor = true;
    } else {
        defaultKind = true;
        firstMapWithoutWait = descriptor.flags & StagingDescriptor::kFirstMapWithoutWait;
    }
}

StagingBuffer::~StagingBuffer() {
    Release();
}

DeviceResource* StagingBuffer::EnsureResource() {
    if (!resource) {
        SubresourceExtent extent;
        FillSubresourceExtents(1, 1, size, 1, 1, &extent);
        const ResourceRequest request = {.extents = &extent,
                                         .kind = ResourceKind::Buffer,
                                         .cpuAccess = cpu_access::kRead | cpu_access::kWrite,
                                         .mipLevels = 1,
                                         .arraySize = 1,
                                         .sampleCount = 1};
        resource = device.CreateResourceFromDesc(&request);
    }
    return resource;
}

std::byte* StagingBuffer::Map(uint32_t flags) {
    if (!resource) {
        return nullptr;
    }
    MappedSubresource out{};
    device.MapResource(*resource, 0, MapType::Write, flags & kMapNoWait ? kMapServiceNoWait : 0, out);
    mapping = static_cast<std::byte*>(out.data);
    return mapping;
}

void StagingBuffer::Unmap() {
    if (mapping && resource) {
        device.UnmapResource(*resource, 0);
    }
    mapping = nullptr;
}

HResult StagingBuffer::GetSpace(uint32_t bytes, uint32_t alignment, Space& out) {
    out = {};
    if (bytes > size) {
        return kFail;
    }
    const uint64_t start =
        alignment > 1 ? (uint64_t{writePosition} + alignment - 1) / alignment * alignment : writePosition;
    if (mapping && start + bytes <= size) {
        out = {mapping + start, static_cast<uint32_t>(start)};
        writePosition = static_cast<uint32_t>(start + bytes);
        return kOk;
    }
    Unmap();
    if (!firstMapWithoutWait || !Map(kMapNoWait)) {
        // The GPU may still read the front: what was recorded goes first, then the map waits for it.
        if (firstMapWithoutWait && device.CmdBuf(0)) {
            device.CmdBuf(0)->Flush(kFlushForMap);
        }
        Map(0);
    }
    if (!mapping) {
        writePosition = 0;
        return kOutOfMemory;
    }
    out = {mapping, 0};
    writePosition = bytes;
    return kOk;
}

HResult StagingBuffer::MapForRead() {
    if (device.IsSecondary() || !resource) {
        return kFail;
    }
    Unmap();
    return Map(0) ? kOk : kFail;
}

void StagingBuffer::Release() {
    Unmap();
    if (resource) {
        device.DestroyResourceObject(std::exchange(resource, nullptr));
    }
    writePosition = 0;
}

UniquePtr<StagingBufferSet> StagingBufferSet::CreateUpload(DeviceBase& device) {
    const DriverSettings& settings = device.Settings();
    return CreateSet<StagingBufferSet>(
        device, kUploadRecord, {.size = settings.uploadStagingSize, .wrapThreshold = settings.uploadStagingChunkSize});
}

UniquePtr<StagingBufferSet> StagingBufferSet::CreateSecond(DeviceBase& device) {
    const DriverSettings& settings = device.Settings();
    const bool secondEngine = device.QueryFeature2Extra();
    return CreateSet<SecondStagingBufferSet>(
        device, kSecondRecord,
        {.flags = StagingDescriptor::kFirstMapWithoutWait,
         .size = settings.secondUploadStagingSize,
         .wrapThreshold = secondEngine ? settings.secondUploadStagingChunkSize : 0});
}

HResult StagingBufferSet::Init(const std::array<const StagingDescriptor*, kSlotCount>& descriptors) {
    bool any = false;
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        if (!descriptors[slot]) {
            continue;
        }
        records_[slot] = New<StagingBuffer>(device_, *descriptors[slot]);
        if (!records_[slot]) {
            return kFail;
        }
        any = true;
    }
    return any ? kOk : kFail;
}

void StagingBufferSet::Reset() {
    for (UniquePtr<StagingBuffer>& record : records_) {
        if (record) {
            record->Release();
            record->offered = false;
        }
    }
}

}  // namespace yub
