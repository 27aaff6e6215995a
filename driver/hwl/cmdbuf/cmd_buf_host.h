#pragma once

#include <cstdint>

#include "driver/core/lock.h"
#include "platform/ddi/adapter_info.h"
#include "platform/ddi/callbacks.h"

namespace yub {

class GpuMemoryManager;
class HwlCmdBuf;
struct HwlChipSettings;

// The space that state groups hold in a chunk: dwords of each stream, and allocations.
struct GroupSpace {
    std::array<uint32_t, 3> dwords{};
    uint32_t allocations = 0;
};

// What the device offers of the queues that a command buffer's engine may wait for.
struct DeviceQueues {
    uint32_t ddiLevel = 0;
    bool firstQueueCapability = false;
    bool secondQueueCapability = false;
    bool queueWord = false;
    // A secondary device: its first buffer takes the configuration of the primary device's first buffer, it has no
    // fence of its own, and it tracks none of its submissions.
    bool sharesContext = false;
    // The device's context options: its allocations' addresses are GPU virtual addresses.
    bool translatesAddresses = false;
    bool countsSubmissions = false;
    // The engines that are told of their submissions are told; not at the threaded interface level.
    bool notifiesEngines = false;
    // The device writes the constant engine's streams, when its buffers have them.
    bool fillsConstantStreams = false;
};

// What a command buffer asks of its device.
class CmdBufHost {
public:
    virtual const HwlChipSettings& ChipSettings() const = 0;
    virtual const ddi::GpuInfo& GpuInfo() const = 0;
    virtual const DeviceQueues& Queues() const = 0;
    virtual const ddi::DeviceCallbacks& Callbacks() const = 0;
    virtual ddi::RuntimeDeviceHandle RuntimeDevice() const = 0;
    virtual GpuMemoryManager& MemoryManager() = 0;

    // Held around every submission and every look at a submission record.
    virtual LockCs& SubmissionLock() = 0;
    // Held while the primary buffer makes its synchronisation objects.
    virtual LockCs& DeviceLock() = 0;
    // Null for an empty slot.
    virtual HwlCmdBuf* CmdBufInSlot(uint32_t slot) const = 0;
    // For a device that shares another's context: that device's first command buffer, whose configuration the
    // device's own buffer takes. Null otherwise.
    virtual HwlCmdBuf* SharedCmdBuf() const = 0;

    // A runtime synchronisation object that the device lists; 0 on failure.
    virtual ddi::SyncObjectHandle CreateSyncObject(uint32_t maxCount) = 0;
    virtual void ReleaseSyncObject(ddi::SyncObjectHandle object) = 0;

    // Writes the state groups that each chunk must carry; false when the space ran short and the buffer must try
    // again in a fresh chunk.
    virtual bool ChunkBegin(HwlCmdBuf& buffer, uint32_t groups, const GroupSpace& space) = 0;
    virtual void ChunkEnd(HwlCmdBuf& buffer, uint32_t groups) = 0;
    virtual void CountSubmission() = 0;
    // Tells the engine of a buffer that a submission to its context was rendered.
    virtual void NotifyEngine(uint32_t engineKind, ddi::ContextHandle context) = 0;
    // After a submission in a context of the buffer's own, whose next submission starts without the state that the
    // device keeps for the buffer's queue.
    virtual void QueueSubmitted(HwlCmdBuf& buffer) = 0;

protected:
    ~CmdBufHost() = default;
};

}  // namespace yub
