#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/core/heap_vector.h"
#include "driver/memory/memory_object.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/hresult.h"
#include "support/bits.h"

namespace yub {

class DeviceResource;
class GpuMemoryObject;

// The state groups that a command buffer carries from chunk to chunk; sets of them are masks of their bits.
enum class StateGroup : uint32_t { GraphicsAllocations, GraphicsState, Queries, QueryManager, ComputeState };
constexpr uint32_t kStateGroupCount = 5;

constexpr uint32_t StateGroupBit(StateGroup group) {
    return 1u << ToUnderlying(group);
}

// Why a command buffer is flushed; the buffer reports it with the flush.
enum class FlushReason : uint32_t {
    MultimediaSpace = 1,
    MemoryObjectWait = 5,
    All = 6,
    Present = 7,
    Main = 8,
    QueryData = 12,
    // A staging buffer's map that could not be had at once.
    StagingMap = 13,
    CrossQueueSignal = 15,
    SubmissionWait = 18,
    DrawLimit = 19,
    HandedPresent = 20,
    ProfilingWait = 24,
    MappingChange = 33,
    SubresourceRename = 35,
};

// What the device asks of a command buffer to make, by slot.
struct CmdBufRequest {
    // How the buffer's streams are laid out, from the driver settings.
    enum class Mode : uint32_t { Normal = 0, First = 1, Third = 2, Fourth = 3, Fifth = 4, Second = 5 };

    uint32_t slot = 0;
    // The queue that the buffer feeds.
    uint32_t kind = 0;
    Mode mode = Mode::Normal;
    // The memory manager is in its GPU-virtual-address mode, so the buffer may submit by GPU address.
    bool gpuVaMode = false;
    // The main stream's initial and largest size, the second stream's, the patch and allocation list lengths.
    std::array<uint32_t, 5> sizes{};
};

// Up to 32 synchronisation objects that a buffer signals, or waits for, in its queue.
struct SyncBatch {
    static constexpr uint32_t kCapacity = 32;

    uint32_t count = 0;
    std::array<ddi::SyncObjectHandle, kCapacity> objects{};
};

// How a submission id splits into a sequence number and the index of its submission record.
struct SubmissionIdFormat {
    uint32_t sequenceMask = 0;
    uint32_t sequenceShift = 0;
    uint32_t indexMask = 0;

    uint32_t Sequence(uint32_t id) const { return (id & sequenceMask) >> sequenceShift; }
    uint32_t Index(uint32_t id) const { return id & indexMask; }
};

struct SubmissionRecord {
    uint32_t sequence = 0;
    uint64_t fenceValue = 0;
    bool done = false;
};

// A notification about a resource that waits until the work recorded so far has been flushed.
struct DeferredEntry {
    using Handler = void (*)(void* context, DeviceResource& resource, uint32_t kind);

    Handler handler = nullptr;
    void* context = nullptr;
    uint32_t kind = 0;
    DeviceResource* resource = nullptr;
};

// A command buffer as the device base uses it. The hardware layer's command buffer implements it; the device owns
// one for each slot that it has made.
class DeviceCmdBuf {
public:
    virtual ~DeviceCmdBuf() = default;

    // True when work was submitted. Takes the device's submission lock around submitting and renewing.
    virtual bool Flush(FlushReason reason) = 0;
    virtual bool Submit() = 0;
    virtual bool HasRecordedWork() const = 0;
    // Back to the state of a new buffer.
    virtual HResult Reset() = 0;

    // The submission being recorded.
    virtual uint32_t RecordingId() const = 0;
    virtual SubmissionIdFormat IdFormat() const = 0;
    // Null for an index beyond the records. Read under the device's submission lock.
    virtual SubmissionRecord* FindRecord(uint32_t index) = 0;
    virtual uint64_t CompletedFenceValue() const = 0;
    // While set, every id counts as pending, or as finished.
    virtual bool TreatsAllPending() const = 0;
    virtual bool TreatsAllFinished() const = 0;
    // Returns once the submission has finished on the GPU.
    virtual void WaitIdle(uint32_t id) = 0;

    virtual void Signal(const SyncBatch& batch) = 0;
    virtual void Wait(const SyncBatch& batch) = 0;

    // The kernel-mode context that the buffer submits to; none for a buffer that has not made one.
    virtual ddi::ContextHandle Context() const { return {}; }
    // Records a use of the allocation, so that it stays resident for the buffer's next submission.
    virtual void EmitAllocationPacket(GpuMemoryObject& allocation) = 0;
    // Lists the allocations, of the given kind, for the next submission, and submits at once with one filler dword.
    // The work recorded afterwards runs after what the kernel-mode driver was asked to do before.
    virtual void SubmitListing(std::span<GpuMemoryObject* const> allocations, uint32_t kind, FlushReason reason) = 0;

    // The main stream as the internal operations write into it, beside ReserveSpace and SpaceFor below: its base and
    // what the current chunk has left; a reference of the next packet taken, `dwordIndex` dwords in. EnterMode runs
    // work in a mode of the buffer's own, the previous one kept on PopMode's stack, switching only when the mode
    // differs. InvalidateState drops emitted state groups of the bits, so that they are emitted again.
    virtual uint32_t* SpaceBase() { return nullptr; }
    virtual uint32_t SpaceLeft() const { return 0; }
    virtual void AddReference(GpuMemoryObject& /*allocation*/, uint64_t /*address*/, uint32_t /*kind*/,
                              uint32_t /*dwordIndex*/, uint32_t /*highKind*/, uint32_t /*highIndex*/,
                              uint32_t /*flags*/) {}
    virtual void EnterMode(uint32_t /*mode*/) {}
    virtual void InvalidateState(uint32_t /*groups*/) {}

    // The newest submission of each slot's buffer that the work recorded here waits for, and whether the buffer
    // keeps that word for the slot at all. A main buffer keeps them; the others answer none.
    virtual SubmissionIds RecordedSubmissionIds() const { return {}; }
    virtual bool TracksSubmissionsOf(uint32_t /*slot*/) const { return false; }
    virtual void SetRecordedSubmissionId(uint32_t /*slot*/, uint32_t /*id*/) {}
    // The memory that the current commands are written into, and its GPU address; none while the buffer writes into
    // memory of its own that the GPU reads through the kernel-mode driver.
    virtual GpuMemoryObject* CommandMemory() const { return nullptr; }
    virtual uint64_t CommandAddress() const { return 0; }

    // Gives back command space beyond this size.
    virtual void TrimCommandSpace(uint32_t bytes) = 0;
    // Lets the current chunk give back what it does not need.
    virtual void TrimCurrentChunk() = 0;

    // Around the multimedia library's use of the buffer. PushMode saves the mode word and clears it, PopMode puts
    // the saved word back; each change goes through the buffer's mode-change operation.
    virtual void PushMode() = 0;
    virtual void PopMode() = 0;
    // The streams with pending work, by bit, and their emission.
    virtual uint32_t PendingStreamMask() const = 0;
    virtual void EmitPendingStreams(uint32_t mask) = 0;
    // The context of the hardware that the buffer submits to.
    virtual ddi::ContextHandle HardwareContext() const = 0;
    // Room for packets that the multimedia library writes itself. ReserveSpace flushes once for what is short and
    // answers it, in the shortage bits below. SpaceFor flushes when the dwords do not fit and gives the write position,
    // null when not even a fresh chunk holds them; CommitSpace takes them.
    static constexpr uint32_t kShortOfDwords = 1 << 0;
    static constexpr uint32_t kShortOfPatchEntries = 1 << 1;
    static constexpr uint32_t kShortOfAllocationEntries = 1 << 2;
    virtual uint32_t ReserveSpace(uint32_t dwords, uint32_t allocations) = 0;
    virtual uint32_t* SpaceFor(uint32_t dwords) = 0;
    virtual void CommitSpace(uint32_t dwords) = 0;

    // The deferred notifications, run by each flush in the order of registration. A handler may register more; they
    // wait for the next flush. False when memory is short.
    [[nodiscard]] bool AddDeferred(const DeferredEntry& entry) { return deferred_.PushBack(entry); }
    void RunDeferred() {
        HeapVector<DeferredEntry> due = std::move(deferred_);
        for (const DeferredEntry& entry : due) {
            entry.handler(entry.context, *entry.resource, entry.kind);
        }
    }
    // A resource that goes away takes its notifications with it.
    void DropDeferred(const DeviceResource& resource) {
        deferred_.EraseIf([&](const DeferredEntry& entry) { return entry.resource == &resource; });
    }
    size_t DeferredCount() const { return deferred_.size(); }

private:
    HeapVector<DeferredEntry> deferred_;
};

}  // namespace yub
