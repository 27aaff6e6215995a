#include "driver/memory/staging_buffer_set.h"

#include <algorithm>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/memory/internal_op_client.h"

namespace yub {
namespace {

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

StagingBuffer::StagingBuffer(const StagingDescriptor& descriptor)
    : size(std::max(descriptor.size, kMinimumSize)), wrapThreshold(descriptor.wrapThreshold) {
    if (descriptor.flags & StagingDescriptor::kKindFromDescriptor) {
        kindFromDescriptor = true;
    } else {
        defaultKind = true;
        firstMapWithoutWait = descriptor.flags & StagingDescriptor::kFirstMapWithoutWait;
    }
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
        records_[slot] = New<StagingBuffer>(*descriptors[slot]);
        if (!records_[slot]) {
            return kFail;
        }
        any = true;
    }
    return any ? kOk : kFail;
}

// No buffer has memory before the first transfer, and transfers are not made yet.
void StagingBufferSet::Reset() {
    for (UniquePtr<StagingBuffer>& record : records_) {
        if (record) {
            record->writePosition = 0;
            record->offered = false;
        }
    }
}

}  // namespace yub
