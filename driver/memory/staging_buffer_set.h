#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "platform/ddi/geometry.h"
#include "platform/ddi/hresult.h"

namespace yub {

class DeviceBase;
class DeviceResource;
class Subresource;
struct CopyDesc;
struct UploadRecord;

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
    // Map flags: fail rather than wait for the GPU.
    static constexpr uint32_t kMapNoWait = 0x20;

    StagingBuffer(DeviceBase& device, const StagingDescriptor& descriptor);
    ~StagingBuffer();

    StagingBuffer(const StagingBuffer&) = delete;
    StagingBuffer& operator=(const StagingBuffer&) = delete;

    // Makes the buffer's resource on first use; null when that fails.
    DeviceResource* EnsureResource();
    // The CPU address of the mapping, or null.
    std::byte* Map(uint32_t flags);
    void Unmap();
    // Room for `bytes` at the alignment: behind the last space while the mapping lasts and the buffer has it,
    // else from the front of a fresh mapping. kFail for more than the buffer holds, kOutOfMemory without a mapping.
    struct Space {
        std::byte* cpuAddress = nullptr;
        uint32_t offset = 0;
    };
    HResult GetSpace(uint32_t bytes, uint32_t alignment, Space& out);
    // Maps the buffer again for reading what the GPU wrote. kFail for a device sharing its owner's state, without a
    // resource, or when the mapping fails.
    HResult MapForRead();
    // Unmaps and gives the resource back.
    void Release();
    // Lets the kernel take the memory of a buffer of the descriptor's kind while it is idle; once until Reset.
    void Offer();

    DeviceBase& device;
    DeviceResource* resource = nullptr;
    std::byte* mapping = nullptr;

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

    // One piece of a transfer: the box of the texture and where its rows lie in the staging buffer.
    struct StagingCopy {
        Subresource* texture = nullptr;
        ddi::Box box{};
        StagingBuffer* staging = nullptr;
        std::byte* cpuAddress = nullptr;
        uint32_t offset = 0;
        uint32_t rowPitch = 0;  // Bytes.
        uint32_t slicePitch = 0;
        // The copy may be skipped by the device's condition.
        bool conditional = false;
    };
    // A box of CPU data put into the subresource through the upload record's staging buffer, in one piece: kOk when
    // it took the update, kFail when the box does not fit the buffer (the caller then uploads it another way),
    // kOutOfMemory without a mapping.
    HResult UploadBox(const UploadRecord& record);
    // The texture's box from the staging rows (an upload), and into them (a read-back).
    virtual HResult CopyFromStaging(const StagingCopy& copy);
    virtual HResult CopyToStaging(const StagingCopy& copy);

    static constexpr uint32_t kUpload = 1;
    static constexpr uint32_t kReadBack = 2;
    struct TransferRequest {
        Subresource* texture = nullptr;
        ddi::Box box{};
        bool conditional = false;
    };
    // Moves the box through the staging buffer of the direction's record, in as many pieces as its space needs:
    // whole row groups while one fits, else the columns of one group at a time.
    HResult Transfer(const TransferRequest& request, uint32_t direction);

    // The linear layout in which the staging rows of a format are kept.
    struct RowLayoutQuery {
        uint32_t pitch = 0;  // Elements (blocks of a compressed format).
        uint32_t rowsPerGroup = 1;
        uint32_t columnGranularity = 1;
        uint32_t alignment = 4;  // Bytes.
    };
    static RowLayoutQuery LinearRowLayout(uint32_t rowLength, uint32_t bytesPerElement);

    // A copy of the device's with its box fitted to the format: the right edge of a format that packs two pixels
    // in an element is made even. Compressed formats go unchanged.
    static void CopyWithFixup(DeviceBase& device, CopyDesc& copy);

    StagingBuffer* Record(uint32_t slot) const { return slot < kSlotCount ? records_[slot].get() : nullptr; }

protected:
    DeviceBase& Device() const { return device_; }

private:
    DeviceBase& device_;
    std::array<UniquePtr<StagingBuffer>, kSlotCount> records_;
};

}  // namespace yub
