#pragma once

#include <cstdint>

#include "platform/ddi/hresult.h"

namespace yub {

class DeviceBase;
class DeviceCmdBuf;

// The device's side of the internal GPU operations (copies, clears): it gives the operation writer memory and command
// buffers. Each command buffer that runs such operations is attached at an index.
class InternalOpClient {
public:
    // A command buffer and the word that goes with it.
    struct Attachment {
        uint32_t word = 0;
        DeviceCmdBuf* buffer = nullptr;
    };

    // The queues at which the device base attaches its buffers.
    static constexpr uint32_t kSyncedQueue = 2;
    static constexpr uint32_t kExtraQueue = 3;

    explicit InternalOpClient(DeviceBase& device) : device_(device) {}
    virtual ~InternalOpClient() = default;

    // Attaches the device's first command buffer.
    virtual HResult Init();
    virtual HResult Attach(uint32_t index, const Attachment& attachment);
    virtual void ReleaseSubsink(uint32_t index);
    // Attaches every buffer again, as after a reset of the device.
    virtual HResult Reattach();
    // Gives back the memory that it keeps.
    virtual void Flush();
    // A word of the operation writer's state that the device keeps a copy of.
    virtual uint32_t ContextWord() const { return contextWord_; }

protected:
    DeviceBase& Device() const { return device_; }

private:
    DeviceBase& device_;
    uint32_t contextWord_ = 0;
};

}  // namespace yub
