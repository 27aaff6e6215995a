#pragma once

#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/core/hwl_status.h"
#include "driver/core/lock.h"
#include "driver/pipeline/cmdlist/cmd_streams.h"
#include "driver/pipeline/hwl/alloc_context.h"
#include "platform/ddi/callbacks/memory.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/hresult.h"

namespace yub {

class HwlDeviceContext;

// A ring of 64-bit completion slots in GPU memory: a slot is all ones while handed out and not yet written by the GPU.
class HwlFenceRing {
public:
    static constexpr uint64_t kPending = ~0ull;

    // Null when the memory cannot be made or mapped.
    static UniquePtr<HwlFenceRing> Create(HwlDeviceContext& owner, uint32_t slotCount, uint32_t gpuIndex);

    explicit HwlFenceRing(HwlDeviceContext& owner) : owner_(owner) {}
    virtual ~HwlFenceRing();

    volatile uint64_t* Slot(uint32_t index) const { return slots_ + index; }
    uint64_t SlotGpuAddress(uint32_t index) const;
    uint32_t SlotCount() const { return slotCount_; }

private:
    HwlDeviceContext& owner_;
    UniquePtr<HwlMemHolder> memory_;
    volatile uint64_t* slots_ = nullptr;
    uint32_t slotCount_ = 0;
};

// What creates a queue: its kind decides its engine and class. The alternative handle, when not 0, is a runtime
// queue through whose callbacks the GPU context is made.
struct HwlSubmitQueueRequest {
    HwlDeviceContext* context = nullptr;
    uint32_t kind = 0;
    uint32_t gpuIndex = 0;
    ddi::RuntimeQueueHandle alternativeHandle{};
};

// Submits hardware-layer command lists to one engine of one GPU. It owns a GPU context, a monitored fence that orders
// its submissions against other work, and a ring of completion slots into which each submitted list writes its
// end-of-recording value.
class HwlSubmitQueue {
public:
    // The class of a kind.
    enum class QueueClass : uint32_t { Direct = 0, Compute = 1, Internal = 2, Unsupported = 3 };

    explicit HwlSubmitQueue(const HwlSubmitQueueRequest& request);
    virtual ~HwlSubmitQueue();
    HwlSubmitQueue(const HwlSubmitQueue&) = delete;
    HwlSubmitQueue& operator=(const HwlSubmitQueue&) = delete;

    static QueueClass ClassOf(uint32_t kind);

    HResult Init();
    // The first failure of the submission, or Ok.
    virtual HwlStatus Submit(HwlCmdStreams& list);
    // Changes mappings of reserved addresses after the work this queue has submitted: signals the fence for that
    // work when it is not signalled yet, and has the kernel-mode driver make the changes once the fence has that
    // value. Without that work the changes do not wait.
    HResult SubmitCommand(std::span<const ddi::AddressUpdate> updates, bool doNotWait);

    // Both return once the device is lost: the system then sets every monitored fence to its largest value, and the
    // work that was to write the slot will never run.
    HwlSubmitFenceRecord ReserveSlot();
    void WaitSlot(const HwlSubmitFenceRecord& record) const;
    bool DeviceLost() const;
    // Returns when the GPU has finished every list that this queue submitted.
    void WaitIdle() const;

    ddi::ContextHandle GpuContext() const { return gpuContext_; }
    ddi::SyncObjectHandle SyncObject() const { return syncObject_; }
    uint64_t FenceValue() const { return fenceValue_; }
    uint32_t SubmissionNumber() const { return submissionNumber_; }
    QueueClass Class() const { return class_; }
    uint32_t Kind() const { return kind_; }
    const HwlFenceRing* Ring() const { return ring_.get(); }
    uint64_t RingCounter() const { return ringCounter_; }

protected:
    // The derived queue's own start; the base has none.
    virtual HResult InitDerived() { return kOk; }
    HwlStatus SubmitChunks(HwlCmdStreams& list);
    HwlDeviceContext& Context() const { return context_; }
    uint32_t GpuIndex() const { return gpuIndex_; }

private:
    HResult CreateGpuContext();
    void WaitPendingSignal();

    QueueClass class_;
    uint32_t kind_;
    HwlDeviceContext& context_;
    ddi::ContextHandle gpuContext_ = 0;
    ddi::RuntimeQueueHandle alternativeHandle_;
    UniquePtr<HwlFenceRing> ring_;
    HwlSubmitFenceRecord slot_;
    // Of the last list submitted.
    HwlSubmitFenceRecord lastSubmitted_;
    uint64_t ringCounter_ = 0;
    ddi::SyncObjectHandle syncObject_ = 0;
    const volatile uint64_t* fenceCpuAddress_ = nullptr;
    LockCs lock_{true};
    uint64_t fenceValue_ = 0;
    bool signalPending_ = false;
    uint32_t submissionNumber_ = 1;
    uint32_t gpuIndex_;
};

}  // namespace yub
