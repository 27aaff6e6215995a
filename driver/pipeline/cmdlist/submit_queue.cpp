/*
 * Feeds the chunks of recorded command lists to one GPU engine and tracks their completion in two
 * ways. Submit takes a slot of the completion ring, gives it to the list and hands the chunks to
 * the kernel-mode driver, so that WaitSlot and WaitIdle can poll the slot from the CPU.
 * SubmitCommand orders address changes through the monitored fence, whose value the next
 * SubmitChunks makes the GPU wait for. Both paths share fenceValue_ and signalPending_ under
 * lock_. Init must succeed before either, as it makes the context, the fence and the ring.
 */
#include "driver/pipeline/cmdlist/submit_queue.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "driver/core/gpu_word.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/memory/memory_manager.h"
#include "driver/memory/memory_object.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl_device_context.h"
#include "platform/ddi/callbacks.h"
#include "platform/thread.h"

namespace yub {
namespace {

constexpr uint32_t kContextFlags = 0x2002;
constexpr uint32_t kRingAlignment = 16;
constexpr uint32_t kRingClassWord = 0x38040000;
constexpr uint32_t kRingMemoryKinds = 0x4;

// The node of each queue kind.
constexpr std::array<ddi::NodeClass, 11> kNodeOfKind = {
    ddi::NodeClass::Universal, ddi::NodeClass::Copy0,    ddi::NodeClass::Copy1,    ddi::NodeClass::Compute0,
    ddi::NodeClass::Compute1,  ddi::NodeClass::Compute2, ddi::NodeClass::Compute3, ddi::NodeClass::Compute4,
    ddi::NodeClass::Compute5,  ddi::NodeClass::Compute6, ddi::NodeClass::Compute7};

GpuMemoryManager& ManagerOf(const HwlDeviceContext& context) {
    return context.AllocContext()->MemoryManager();
}

// The core layer's callbacks, through which the GPU context of a runtime queue is made; null when the runtime gave
// none.
const ddi::CoreCallbacks* CoreOf(const HwlDeviceContext& context) {
    return context.AllocContext()->Owner().Device().CoreCallbacks();
}

// A context goes back by the route that made it: through the core layer's callbacks when there is
// a runtime queue, otherwise through the device callbacks. The return keeps the first route from
// reaching the second.
void DestroyGpuContext(const HwlDeviceContext& context, ddi::RuntimeQueueHandle runtimeQueue,
                       ddi::ContextHandle gpuContext) {
    const ddi::DestroyContextArgs args{gpuContext};
    if (runtimeQueue) {
        if (const ddi::CoreCallbacks* core = CoreOf(context); core && core->destroyQueueContext) {
            core->destroyQueueContext(runtimeQueue, &args);
        }
        return;
    }
    ManagerOf(context).Call(&ddi::DeviceCallbacks::destroyContext, args);
}

// What the context has registered are the memory objects of the primaries, which the commands may write while they
// are on display; the submission names their allocations.
uint32_t CollectPrimaries(HwlDeviceContext& context, decltype(ddi::SubmitCommandArgs::primaries)& out) {
    std::array<void*, HwlDeviceContext::kRegistrationSlots> registered{};
    const uint32_t count = std::min<uint32_t>(context.CollectRegistered(registered), out.size());
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = static_cast<const GpuMemoryObject*>(registered[i])->GetAllocationHandle();
    }
    return count;
}

}  // namespace

UniquePtr<HwlFenceRing> HwlFenceRing::Create(HwlDeviceContext& owner, uint32_t slotCount, uint32_t gpuIndex) {
    UniquePtr<HwlFenceRing> ring = New<HwlFenceRing>(owner);
    if (!ring || slotCount == 0) {
        return nullptr;
    }
    // Each slot takes 8 bytes, so 64 slots ask for 512. The memory is made for, and visible to,
    // the one GPU whose bit is set: index 2 gives mask 4.
    const HwlAllocDesc desc{.size = slotCount * 8ull,
                            .flags = HwlAllocDesc::CpuAccess,
                            .alignment = kRingAlignment,
                            .memoryKinds = kRingMemoryKinds,
                            .classWord = kRingClassWord,
                            .creationGpuMask = 1u << gpuIndex,
                            .visibilityGpuMask = 1u << gpuIndex};
    if (CreateObjectFromDesc(*owner.AllocContext(), desc, ring->memory_) != HwlStatus::Ok) {
        return nullptr;
    }
    std::byte* address = ring->memory_->Map();
    if (!address) {
        ring->memory_.reset();
        return nullptr;
    }
    // Zero differs from kPending, so ReserveSlot does not wait on slots that have not been used
    // yet.
    std::memset(address, 0, desc.size);
    ring->slots_ = reinterpret_cast<volatile uint64_t*>(address);
    ring->slotCount_ = slotCount;
    return ring;
}

HwlFenceRing::~HwlFenceRing() {
    if (memory_ && slots_) {
        memory_->Unmap();
    }
}

uint64_t HwlFenceRing::SlotGpuAddress(uint32_t index) const {
    return memory_->Memory().GetGpuAddress() + index * 8ull;
}

// Kind 0 is Direct, 1 and 2 are Internal, 3 to 10 are Compute, and from 11 on there is no table
// entry, hence Unsupported.
HwlSubmitQueue::QueueClass HwlSubmitQueue::ClassOf(uint32_t kind) {
    if (kind >= kNodeOfKind.size()) {
        return QueueClass::Unsupported;
    }
    const ddi::NodeClass node = kNodeOfKind[kind];
    if (node == ddi::NodeClass::Universal) {
        return QueueClass::Direct;
    }
    return node == ddi::NodeClass::Copy0 || node == ddi::NodeClass::Copy1 ? QueueClass::Internal : QueueClass::Compute;
}

HwlSubmitQueue::HwlSubmitQueue(const HwlSubmitQueueRequest& request)
    : class_(ClassOf(request.kind)),
      kind_(request.kind),
      context_(*request.context),
      alternativeHandle_(request.alternativeHandle),
      gpuIndex_(request.gpuIndex) {}

// The context goes first, so that it no longer exists when the ring its work writes to is freed.
// The tests let a queue whose Init stopped halfway be destroyed too.
HwlSubmitQueue::~HwlSubmitQueue() {
    GpuMemoryManager& manager = ManagerOf(context_);
    if (gpuContext_) {
        DestroyGpuContext(context_, alternativeHandle_, gpuContext_);
    }
    ring_.reset();
    if (syncObject_) {
        const ddi::DestroySyncObjectArgs args{syncObject_};
        manager.Call(&ddi::DeviceCallbacks::destroySyncObject, args);
    }
}

// Indexes the node table with kind_ unchecked; Init has turned unsupported kinds away before it
// calls this.
HResult HwlSubmitQueue::CreateGpuContext() {
    ddi::ContextPrivateData data{};
    data.flags = FlagSet<ddi::ContextPrivateData::Flag>::FromBits(kContextFlags);
    GpuMemoryManager& manager = ManagerOf(context_);
    ddi::CreateVirtualContextArgs args{.nodeOrdinal = manager.Environment().gpuInfo.NodeOrdinal(kNodeOfKind[kind_]),
                                       .gpuMask = 1u << gpuIndex_,
                                       .flags = 0,
                                       .privateData = &data,
                                       .privateDataSize = sizeof data};
    HResult result = kFail;
    if (alternativeHandle_) {
        const ddi::CoreCallbacks* core = CoreOf(context_);
        if (core && core->createQueueContext) {
            result = core->createQueueContext(alternativeHandle_, &args);
        }
    } else {
        result = manager.Call(&ddi::DeviceCallbacks::createVirtualContext, args);
    }
    if (Failed(result)) {
        // A failed call can still have filled in a context; gpuContext_ is not set yet, so the
        // destructor would not free it.
        if (args.context) {
            DestroyGpuContext(context_, alternativeHandle_, args.context);
        }
        return result;
    }
    gpuContext_ = args.context;
    return kOk;
}

HResult HwlSubmitQueue::Init() {
    if (class_ == QueueClass::Unsupported) {
        return kFail;
    }
    YUB_RETURN_IF_FAILED(CreateGpuContext());
    if (class_ == QueueClass::Direct || class_ == QueueClass::Compute) {
        YUB_RETURN_IF_FAILED(InitDerived());
    }
    GpuMemoryManager& manager = ManagerOf(context_);
    if (!manager.Environment().callbacks.createMonitoredFence) {
        return kFail;
    }
    ddi::CreateMonitoredFenceArgs fence{};
    fence.gpuMask = 1u << gpuIndex_;
    YUB_RETURN_IF_FAILED(manager.Call(&ddi::DeviceCallbacks::createMonitoredFence, fence));
    syncObject_ = fence.fence;
    fenceCpuAddress_ = fence.cpuAddress;
    // WaitPendingSignal compares the fence with this value, so starting at the fence's own makes
    // it return at once until SubmitCommand raises it.
    fenceValue_ = fence.initialValue;
    ring_ = HwlFenceRing::Create(context_, context_.Settings().fenceRingSlots, gpuIndex_);
    return ring_ ? kOk : kOutOfMemory;
}

// Waits while the slot that comes round again is still handed out from its last turn.
HwlSubmitFenceRecord HwlSubmitQueue::ReserveSlot() {
    // The counter is both slot index and completion value, so it restarts at the ring's end: with
    // 4 slots the values run 0, 1, 2, 3, 0. A given slot therefore gets the same value each turn,
    // and only kPending in between tells a new turn from the last.
    if ((ringCounter_ >> 32) != 0 || static_cast<uint32_t>(ringCounter_) >= ring_->SlotCount()) {
        ringCounter_ = 0;
    }
    const auto index = static_cast<uint32_t>(ringCounter_);
    volatile uint64_t* slot = ring_->Slot(index);
    while (ReadGpuWord(slot) == HwlFenceRing::kPending && !DeviceLost()) {
        platform::SleepMs(0);
    }
    *slot = HwlFenceRing::kPending;
    slot_ = {slot, ring_->SlotGpuAddress(index), ringCounter_};
    ++ringCounter_;
    return slot_;
}

void HwlSubmitQueue::WaitSlot(const HwlSubmitFenceRecord& record) const {
    while (ReadGpuWord(record.completion) != record.value && !DeviceLost()) {
        platform::SleepMs(0);
    }
}

bool HwlSubmitQueue::DeviceLost() const {
    return fenceCpuAddress_ && ReadGpuWord(fenceCpuAddress_) == UINT64_MAX;
}

void HwlSubmitQueue::WaitIdle() const {
    if (lastSubmitted_.completion) {
        WaitSlot(lastSubmitted_);
    }
}

HwlStatus HwlSubmitQueue::Submit(HwlCmdStreams& list) {
    const HwlSubmitFenceRecord record = ReserveSlot();
    // Must come before SubmitChunks, so that the list knows where its value is to be written when
    // its chunks are handed over.
    list.TakeSubmitFence(record);
    const HwlStatus status = SubmitChunks(list);
    // Set on failure as well; WaitIdle then still returns, because the slot is given its value
    // below.
    lastSubmitted_ = record;
    if (status == HwlStatus::Ok && context_.Settings().waitAfterSubmit) {
        WaitSlot(record);
    } else if (status != HwlStatus::Ok) {
        // Nothing will write the slot: give it back so that the ring does not wait for it.
        *record.completion = record.value;
    }
    return status;
}

// Makes the GPU context, not the CPU, wait until the fence has the value that the last
// SubmitCommand left. No wait is queued when the fence is there already, which a lost device's
// all-ones value also satisfies.
void HwlSubmitQueue::WaitPendingSignal() {
    if (!fenceCpuAddress_ || ReadGpuWord(fenceCpuAddress_) >= fenceValue_) {
        return;
    }
    const uint64_t value = fenceValue_;
    const ddi::WaitFromGpuArgs args{.context = gpuContext_, .count = 1, .fences = &syncObject_, .values = &value};
    ManagerOf(context_).Call(&ddi::DeviceCallbacks::waitFromGpu, args);
}

HwlStatus HwlSubmitQueue::SubmitChunks(HwlCmdStreams& list) {
    if (list.MainStream() == HwlStream::None) {
        return HwlStatus::InvalidValue;
    }
    // Held for the whole loop, so that a SubmitCommand on another thread cannot change the fence
    // value or the pending flag between the wait and the last chunk.
    LockGuard guard(lock_);
    GpuMemoryManager& manager = ManagerOf(context_);
    if (Failed(manager.GpuWaitPagingFence(gpuContext_, manager.LastPagingFence(gpuIndex_), gpuIndex_))) {
        return HwlStatus::Failed;
    }
    WaitPendingSignal();
    HwlStatus status = HwlStatus::Ok;
    const uint32_t main = list.MainStreamIndex();
    const StreamChunkList* chunks = list.ChunkList(main);
    const uint32_t count = list.GetChunkCount(main);
    // Only main streams with index 1 to 3 get marker slots, and a chunk without any leaves
    // hasMarkerSlots unset.
    const bool slotStream = main >= 1 && main <= 3;
    for (uint32_t i = 0; i < count && chunks; ++i) {
        list.FillSubmissionRecords(i);
        const StreamChunk* chunk = chunks->ChunkAt(list.IsChained() ? 0 : i);
        ddi::SubmitCommandArgs args{};
        args.commands = chunk->gpuAddress;
        args.commandBytes = chunk->usedDwords * 4;
        args.contextCount = 1;
        args.contexts[0] = gpuContext_;
        args.privateData = list.SubmissionArray().data();
        args.privateDataSize = static_cast<uint32_t>(list.SubmissionArray().size());
        args.primaryCount = CollectPrimaries(context_, args.primaries);
        args.submissionNumber = submissionNumber_;
        if (slotStream) {
            const HwlSlotInfo slots = list.BuildSlotInfo(submissionNumber_, i);
            if (slots.chunkCount != 0 && slots.slotCount != 0) {
                args.hasMarkerSlots = 1;
                args.markerSlotCount = slots.slotCount;
                args.markerSlots = slots.slotIndices;
                args.markerChunkCount = slots.chunkCount;
                args.markerChunks = slots.chunkHandles;
            }
        }
        const HResult result = manager.Call(&ddi::DeviceCallbacks::submitCommand, args);
        // Only the first failure sets the status, and the loop goes on to the remaining chunks.
        if (Failed(result) && status == HwlStatus::Ok) {
            status = HwlStatus::Failed;
        }
        // Goes up for each chunk, failed or not, so a list of three chunks that starts at 5 uses
        // 5, 6 and 7 and leaves 8.
        ++submissionNumber_;
    }
    signalPending_ = true;
    return status;
}

// A successful call moves the fence value on by two. From 10, the signal and the address changes
// use 11 and 12 remains, which the next SubmitChunks has the GPU wait for if the fence is not
// there yet.
HResult HwlSubmitQueue::SubmitCommand(std::span<const ddi::AddressUpdate> updates, bool doNotWait) {
    LockGuard guard(lock_);
    ++fenceValue_;
    if (signalPending_) {
        const uint64_t value = fenceValue_;
        const ddi::SignalFromGpuArgs args{
            .count = 1, .fences = &syncObject_, .contextCount = 1, .contexts = &gpuContext_, .values = &value};
        YUB_RETURN_IF_FAILED(ManagerOf(context_).Call(&ddi::DeviceCallbacks::signalFromGpu, args));
        signalPending_ = false;
    } else {
        // No chunks were submitted since the last signal, so no signal is sent here to bring the
        // fence to the new value; waiting for it is turned off whatever the caller asked.
        doNotWait = true;
    }
    ddi::UpdateGpuAddressesArgs args{.context = gpuContext_,
                                     .fence = syncObject_,
                                     .updateCount = static_cast<uint32_t>(updates.size()),
                                     .updates = updates.data(),
                                     .reserved = {},
                                     .fenceValue = fenceValue_,
                                     .flags = doNotWait ? ddi::UpdateGpuAddressesArgs::kDoNotWait : 0u};
    const HResult result = ManagerOf(context_).Call(&ddi::DeviceCallbacks::updateGpuAddresses, args);
    ++fenceValue_;
    return result;
}

}  // namespace yub
