#pragma once

#include <array>
#include <cstdint>

#include "driver/core/lock.h"
#include "driver/formats/create_info.h"
#include "platform/ddi/hresult.h"

namespace yub::iop {
struct ClearRequest;
struct CopyRequest;
}  // namespace yub::iop

namespace yub {

class DeviceBase;
class DeviceCmdBuf;
class GpuMemoryObject;

// The device's side of the internal GPU operations (copies, clears): it gives the operation writer memory and command
// buffers. Each command buffer that runs such operations is attached at an index, and has an operation state of its
// own on the writer's device.
class InternalOpClient {
public:
    // A command buffer and the word that goes with it.
    struct Attachment {
        uint32_t word = 0;
        DeviceCmdBuf* buffer = nullptr;
    };

    static constexpr uint32_t kAttachments = 4;
    // The queues at which the device base attaches its buffers.
    static constexpr uint32_t kSyncedQueue = 2;
    static constexpr uint32_t kExtraQueue = 3;
    // The most blocks of GPU memory that the writer holds at once.
    static constexpr uint32_t kMaxGpuBlocks = 256;
    // The attachment index that a dispatcher finds empty.
    static constexpr uint32_t kNoSubsink = 3;

    explicit InternalOpClient(DeviceBase& device);
    // Releases the attachments and, unless it shares its owner's, the writer's device.
    virtual ~InternalOpClient();

    InternalOpClient(const InternalOpClient&) = delete;
    InternalOpClient& operator=(const InternalOpClient&) = delete;

    // Creates the writer's device (or takes its owner's) and attaches the device's first command buffer.
    virtual HResult Init();
    // E_INVALIDARG for an empty attachment, E_FAIL when no operation state could be made.
    virtual HResult Attach(uint32_t index, const Attachment& attachment);
    // Attaches the device's second command buffer at index 1.
    HResult AttachSecond();
    virtual void ReleaseSubsink(uint32_t index);
    // Attaches every buffer again, as after a reset of the device; the first error.
    virtual HResult Reattach();
    // Gives back the memory that it keeps.
    virtual void Flush();
    // A word of the operation writer's state that the device keeps a copy of.
    virtual uint32_t ContextWord() const { return contextWord_; }

    // Room for n 16-byte elements; the contents are lost when it grows. Null for 0 or without memory.
    void* GetScratch(uint32_t n);

    // The operations on the state of attachment k, each with the buffer in the mode of the attachment; 3 when
    // nothing is attached there. A clear with clear_flag::kCpuFirst, and a copy with kCpuCopyFirst, try the
    // CPU path, and leave the buffer's state alone.
    static constexpr uint32_t kCpuCopyFirst = 1 << 16;
    uint32_t DispatchCopyA(uint32_t index, iop::ClearRequest& request);
    uint32_t DispatchCopyB(uint32_t index, iop::CopyRequest& request);

    iop::InternalOpDevice* MainSink() const { return mainSink_; }
    iop::InternalOpState* Subsink(uint32_t index) const { return index < kAttachments ? subsinks_[index] : nullptr; }
    const Attachment& AttachmentAt(uint32_t index) const { return attachments_[index]; }
    bool SharesState() const { return sharesState_; }

    // The callbacks, for the writer. The client handle is the client.
    static const iop::InternalOpCallbacks& Callbacks();
    uint32_t AllocGpuMemory(const iop::GpuAllocRequest& request, iop::GpuMemRecord& out);
    uint32_t FreeGpuMemory(uint32_t handle);
    void* MapGpuMemory(const iop::MapRequest& request);
    void UnmapGpuMemory(uint32_t handle);
    GpuMemoryObject* GpuBlock(uint32_t handle) const;

    // Which attachment's command buffer a stream handle of the writer names.
    struct StreamLink {
        InternalOpClient* client = nullptr;
        uint32_t index = 0;
    };
    DeviceCmdBuf* BufferOf(iop::StreamHandle stream) const;
    // Counts draws of the writer towards the device's flush after so many.
    void CountDraws(iop::StreamHandle stream, uint32_t count);

protected:
    DeviceBase& Device() const { return device_; }

private:
    template <typename Operation>
    uint32_t RunInMode(uint32_t index, bool keepState, Operation&& operation);

    HResult CreateMainSink();
    void FillCreateInfo(iop::InternalOpCreateInfo& info) const;

    DeviceBase& device_;
    iop::InternalOpDevice* mainSink_ = nullptr;
    std::array<iop::InternalOpState*, kAttachments> subsinks_{};
    std::array<Attachment, kAttachments> attachments_{};
    std::array<StreamLink, kAttachments> links_{};
    std::array<uint32_t, iop::kClientOutputWords> outputWords_{};
    // Bit 0 of the first: the attachment's buffer runs the operations in its own mode.
    std::array<std::array<uint32_t, 3>, kAttachments> modeWords_{};
    void* scratch_ = nullptr;
    uint32_t scratchCapacity_ = 0;
    uint32_t contextWord_ = 0;
    bool sharesState_ = false;
    // Handle k + 1 names block k.
    std::array<GpuMemoryObject*, kMaxGpuBlocks> gpuBlocks_{};
};

}  // namespace yub
