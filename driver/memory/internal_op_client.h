#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "driver/core/lock.h"
#include "driver/formats/create_info.h"
#include "platform/ddi/hresult.h"

namespace yub::iop {
struct ClearRequest;
struct CopyRequest;
struct MemoryFillRequest;
struct MemoryCopyRequest;
struct MipRequest;
struct ResolveRequest;
struct MetadataRequest;
struct DepthPlaneRequest;
struct PlaneToSurfaceRequest;
struct SurfaceToSurfaceRequest;
struct MultiPassRequest;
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
    // Gives back the memory that it keeps, and the memory of the surfaces that the attachments' states prepared.
    virtual void Flush();
    // A word of the operation writer's state that the device keeps a copy of.
    virtual uint32_t ContextWord() const { return contextWord_; }
    // The chip's word for the mode of the first attachment: 1 runs its operations in the buffer's own mode.
    virtual uint32_t ChipModeWord() const { return 0; }

    // Room for n 16-byte elements; the contents are lost when it grows. Null for 0 or without memory.
    void* GetScratch(uint32_t n);

    // The operations on the state of attachment k, each with the buffer in the mode of the attachment; 3 when
    // nothing is attached there. A clear with clear_flag::kCpuFirst, and a copy with kCpuCopyFirst, try the
    // CPU path, and leave the buffer's state alone.
    static constexpr uint32_t kCpuCopyFirst = 1 << 16;
    uint32_t DispatchCopyA(uint32_t index, iop::ClearRequest& request);
    uint32_t DispatchCopyB(uint32_t index, iop::CopyRequest& request);
    // A buffer fill on the state of attachment k, in the mode of the attachment.
    uint32_t DispatchOpC(uint32_t index, iop::MemoryFillRequest& request);
    // The surface operations, each on the state of attachment k in the mode of the attachment: the mip levels of one
    // resource, the fast-clear plane of a depth surface from a source, a resolve, an operation on the metadata
    // planes of one surface (initialisation, decompression), and the three special surface operations.
    uint32_t DispatchOpD(uint32_t index, iop::MipRequest& request);
    uint32_t DispatchOpE(uint32_t index, iop::DepthPlaneRequest& request);
    uint32_t DispatchOpF(uint32_t index, iop::ResolveRequest& request);
    uint32_t DispatchOpI(uint32_t index, iop::MetadataRequest& request);
    uint32_t DispatchOpJ(uint32_t index, iop::PlaneToSurfaceRequest& request);
    uint32_t DispatchOpK(uint32_t index, iop::SurfaceToSurfaceRequest& request);
    uint32_t DispatchOpL(uint32_t index, iop::MultiPassRequest& request);
    // A buffer fill and a buffer copy with the mode of the buffer that the kind names (SwitchModeForKind). A
    // request with kFillSecondPath (kCopySecondPath) takes the command processor's own copy engine and leaves the
    // buffer's state alone; the others take the writer's default path.
    static constexpr uint32_t kFillSecondPath = 1 << 3;
    static constexpr uint32_t kCopySecondPath = 1 << 2;
    uint32_t DispatchOpG(uint32_t index, uint32_t kind, iop::MemoryFillRequest& request);
    uint32_t DispatchOpH(uint32_t index, uint32_t kind, iop::MemoryCopyRequest& request);
    // Kinds up to kLastAttachmentKind run on the buffer of attachment k, kSecondBufferKind on the device's second
    // buffer (kSecondAttachment); the buffer is switched to the attachment's mode, its previous one pushed. Null for
    // other kinds or no buffer.
    static constexpr uint32_t kLastAttachmentKind = 1;
    static constexpr uint32_t kSecondBufferKind = 2;
    static constexpr uint32_t kFirstAttachment = 0;
    static constexpr uint32_t kSecondAttachment = 1;
    DeviceCmdBuf* SwitchModeForKind(uint32_t index, uint32_t kind, bool keepState);

    // Fills `count` bytes (32-bit words with caller flag bit 2) of the object from the offset with `value`.
    // Caller flags: bits 0-2 as the request's, bit 3 the command processor's copy engine writes with its one-bit
    // option. With the chip's second path the fill tries that first and, when it refuses, the default path. True
    // when the last try succeeded.
    struct BufferFill {
        uint32_t count = 0;
        uint32_t value = 0;
        uint32_t extra = 0;
    };
    // The address under which the sink reaches an object's memory: for memory shared on the bus, the second address
    // that its wrapper keeps; else the object's own.
    static uint64_t SinkGpuAddress(GpuMemoryObject& object);
    uint32_t RequestFlags(uint32_t flags, uint32_t secondPathFlag) const;
    bool BufferOpViaSink(GpuMemoryObject& object, uint64_t offset, const BufferFill& fill, uint32_t flags,
                         uint32_t kind, uint32_t index, uint32_t mode);
    // Copies `size` bytes between two objects in the same way; caller flags bits 0-1 as the request's, bit 2 the
    // copy engine's one-bit option.
    bool BufferCopyViaSink(GpuMemoryObject& source, uint64_t sourceOffset, GpuMemoryObject& destination,
                           uint64_t destinationOffset, uint32_t size, uint32_t flags, uint32_t kind, uint32_t index,
                           uint32_t mode, uint32_t extra);
    // Whether the chip has the second path for buffer fills and copies.
    void SetSecondPath(bool secondPath) { secondPath_ = secondPath; }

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
    // Describes the chip to the writer before it is created.
    virtual void FillCreateInfo(iop::InternalOpCreateInfo& info) const;
    // A caller's object that the writer names for one operation; 0 when none is free.
    uint32_t Borrow(GpuMemoryObject& object);
    void GiveBack(uint32_t handle);
    // Runs one writer operation on the state of attachment k, in the attachment's mode, as the dispatchers do; 3
    // when nothing is attached there.
    using SinkOperation = std::function<iop::OpStatus(iop::InternalOpDevice&, iop::InternalOpState&)>;
    uint32_t RunOnAttachment(uint32_t index, bool keepState, const SinkOperation& operation);

private:
    template <typename Operation>
    uint32_t RunInMode(uint32_t index, bool keepState, Operation&& operation);
    // The attachment whose buffer a kind names (SwitchModeForKind); kAttachments for none.
    static uint32_t AttachmentForKind(uint32_t index, uint32_t kind);
    // Before an operation that writes registers: the buffer's state groups that it leaves to be emitted again.
    void LeaveStateToEmit(DeviceCmdBuf& buffer, uint32_t attachment) const;
    // After it: on the main buffer, the device is told that what it had bound is no longer in the registers.
    void NoteStateWritten(const DeviceCmdBuf& buffer);

    template <typename Request, typename Operation>
    uint32_t RunForKind(uint32_t index, uint32_t kind, Request& request, uint32_t secondPathFlag,
                        Operation&& operation);
    HResult CreateMainSink();

    DeviceBase& device_;
    iop::InternalOpDevice* mainSink_ = nullptr;
    std::array<iop::InternalOpState*, kAttachments> subsinks_{};
    std::array<Attachment, kAttachments> attachments_{};
    std::array<StreamLink, kAttachments> links_{};
    std::array<uint32_t, iop::kClientOutputWords> outputWords_{};
    // The attachment's buffer runs the operations in its own mode.
    std::array<bool, kAttachments> ownMode_{};
    void* scratch_ = nullptr;
    uint32_t scratchCapacity_ = 0;
    uint32_t contextWord_ = 0;
    bool sharesState_ = false;
    bool secondPath_ = false;
    // Handle k + 1 names block k; kMaxGpuBlocks + 1 + k names borrowed object k. One operation borrows names for
    // two surfaces or the levels of a mip chain, and the metadata surfaces of each first level.
    static constexpr size_t kBorrowedObjects = 24;
    std::array<GpuMemoryObject*, kMaxGpuBlocks> gpuBlocks_{};
    std::array<GpuMemoryObject*, kBorrowedObjects> borrowed_{};
};

}  // namespace yub
