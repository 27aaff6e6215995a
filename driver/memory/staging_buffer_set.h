#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "platform/ddi/hresult.h"

namespace yub {

class DeviceBase;

// What a staging buffer is made from.
struct StagingDescriptor {
    static constexpr uint32_t kFirstMapWithoutWait = 1 << 0;
    static constexpr uint32_t kKindFromDescriptor = 1 << 1;

    uint32_t flags = 0;
    uint32_t size = 0;
    // Free space below this makes the next request start again at the front.
    uint32_t wrapThreshold = 0;
};

// A CPU-mapped buffer through which texture data goes to or from the GPU. Its resource is made on first use.
struct StagingBuffer {
    static constexpr uint32_t kMinimumSize = 0x10000;

    explicit StagingBuffer(const StagingDescriptor& descriptor);

    bool firstMapWithoutWait = false;
    bool defaultKind = false;
    bool kindFromDescriptor = false;
    uint32_t size = 0;
    uint32_t wrapThreshold = 0;
    uint32_t writePosition = 0;
    bool offered = false;
};

// Up to one staging buffer for each command-buffer slot of a device.
class StagingBufferSet {
public:
    static constexpr uint32_t kSlotCount = 12;
    static constexpr uint32_t kUploadRecord = 1;
    static constexpr uint32_t kSecondRecord = 2;

    // Null when memory is short.
    static UniquePtr<StagingBufferSet> CreateUpload(DeviceBase& device);
    static UniquePtr<StagingBufferSet> CreateSecond(DeviceBase& device);

    explicit StagingBufferSet(DeviceBase& device) : device_(device) {}
    virtual ~StagingBufferSet() = default;

    // kFail when no descriptor is given, or a record cannot be made.
    virtual HResult Init(const std::array<const StagingDescriptor*, kSlotCount>& descriptors);
    // Gives the buffers' memory back and keeps the records.
    void Reset();

    const StagingBuffer* Record(uint32_t slot) const { return slot < kSlotCount ? records_[slot].get() : nullptr; }

protected:
    DeviceBase& Device() const { return device_; }

private:
    DeviceBase& device_;
    std::array<UniquePtr<StagingBuffer>, kSlotCount> records_;
};

}  // namespace yub
