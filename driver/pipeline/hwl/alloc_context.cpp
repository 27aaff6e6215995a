/*
 * Connects the hardware layer's memory requests to the driver's memory manager. A request arrives
 * through the client callbacks or as a description, is translated into the memory layer's own
 * form, and the resulting object is wrapped in a holder that owns it. The callbacks are plain
 * functions that find their context through the pointer given out with them, so the context must
 * outlive their use. Residency is separate: handles go in batches to the kernel-mode driver or
 * through the runtime, and the request gathers the fence to wait for.
 */
#include "driver/pipeline/hwl/alloc_context.h"

#include <algorithm>
#include <array>

#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/memory/memory_manager.h"
#include "driver/memory/segment_list.h"
#include "platform/ddi/callbacks.h"

namespace yub {
namespace {

using D = HwlAllocDesc;

// Where each flag of a description goes in the memory layer's request.
constexpr std::pair<uint32_t, MemoryOption> kOptionFlags[] = {
    {D::CpuAccess, MemoryOption::CpuAccess},           {D::Shared, MemoryOption::Shared},
    {D::AddressesOnly, MemoryOption::AddressesOnly},   {D::ReserveAddresses, MemoryOption::ReserveAddresses},
    {D::RuntimeVisible, MemoryOption::RuntimeVisible}, {D::Commands, MemoryOption::Commands},
    {D::FreeBatches, MemoryOption::FreeBatches},       {D::Primary, MemoryOption::Primary},
};
// These flags go to the request's usage set rather than its options. A new flag needs a row in one
// of the two tables, or TranslateAllocDesc drops it; NeverKeepMapping is in neither because it
// concerns the holder.
constexpr std::pair<uint32_t, MemoryUsage> kUsageFlags[] = {
    {D::ApplicationManaged, MemoryUsage::ApplicationManaged},
    {D::SecondaryHint, MemoryUsage::SecondaryHint},
    {D::WriteWatch, MemoryUsage::WriteWatch},
};

// The memory class occupies bits 27 to 30 of the class word. Class 5 is packed as 0x28000000, and
// shifting and masking gives 5 again; a class above 15 loses its upper bits, so 17 becomes 1.
constexpr uint32_t kClassShift = 27;
constexpr uint32_t kClassMask = 0xF;

// Every map of the hardware layer's memory asks for this; NeverKeep is added by the holder's flag.
constexpr MapFlags kHolderMapFlags{MapFlag::NoOverwrite, MapFlag::FlushOnly, MapFlag::DoNotWait};

// The cast holds because Callbacks() stores a pointer of exactly this type.
HwlAllocContext& ContextOf(void* context) {
    return *static_cast<HwlAllocContext*>(context);
}

// The memory is created on and visible to the same GPUs, as the request has a single mask. Of
// cpuAccess only the CpuAccess bit passes. A failure at either step returns null.
HwlAllocation* AllocCallback(void* context, const HwlAllocRequest& request) {
    const HwlAllocDesc desc = {.size = request.size,
                               .flags = request.cpuAccess & D::CpuAccess,
                               .alignment = request.alignment,
                               .memoryKinds = request.usage,
                               .classWord = (request.memoryClass << kClassShift) & (kClassMask << kClassShift),
                               .creationGpuMask = request.gpuMask,
                               .visibilityGpuMask = request.gpuMask};
    UniquePtr<HwlMemHolder> holder;
    if (CreateObjectFromDesc(ContextOf(context), desc, holder) != HwlStatus::Ok) {
        return nullptr;
    }
    // If this fails, the holder still owns the memory and releases it on return.
    UniquePtr<HwlAllocation> allocation = New<HwlAllocation>();
    if (!allocation) {
        return nullptr;
    }
    // The address has to be read before release() empties the local holder.
    allocation->gpuAddress = holder->Memory().GetGpuAddress();
    allocation->holder = holder.release();
    return allocation.release();
}

// Takes back both objects that AllocCallback gave away: the holder with its memory, then the
// record that pointed to it.
void FreeCallback(void*, HwlAllocation* allocation) {
    if (!allocation) {
        return;
    }
    HwlMemHolder::Release(std::exchange(allocation->holder, nullptr));
    Delete(allocation);
}

void* MapCallback(void*, HwlAllocation* allocation) {
    return allocation && allocation->holder ? allocation->holder->Map() : nullptr;
}

void UnmapCallback(void*, HwlAllocation* allocation) {
    if (allocation && allocation->holder) {
        allocation->holder->Unmap();
    }
}

// The count is both the next free index and the running total, so several allocations can append
// to one list: at a count of 2 the handle goes to entry 2 and the count becomes 3.
void AppendHandleCallback(void*, HwlAllocation* allocation, const HwlHandleList& list) {
    if (allocation && allocation->holder && list.handles && list.count) {
        list.handles[(*list.count)++] = allocation->holder->Memory().GetAllocationHandle();
    }
}

}  // namespace

std::byte* HwlMemHolder::Map() {
    MapFlags flags = kHolderMapFlags;
    flags.Set(MapFlag::NeverKeep, neverKeepMapping_);
    return memory_->Map(flags);
}

void HwlMemHolder::Unmap() {
    memory_->Unmap();
}

GpuCreateDesc TranslateAllocDesc(const HwlAllocDesc& desc) {
    GpuCreateDesc request = {.size = desc.size,
                             .alignment = desc.alignment,
                             .purpose = static_cast<MemoryPurpose>((desc.classWord >> kClassShift) & kClassMask),
                             .segments = UnpackNibbleList(desc.memoryKinds),
                             .pool = desc.placement,
                             .creationGpuMask = desc.creationGpuMask,
                             .visibleGpuMask = desc.visibilityGpuMask,
                             .resourceData = desc.resourceData};
    for (const auto& [flag, option] : kOptionFlags) {
        request.options.Set(option, (desc.flags & flag) != 0);
    }
    for (const auto& [flag, usage] : kUsageFlags) {
        request.usage.Set(usage, (desc.flags & flag) != 0);
    }
    return request;
}

// Whatever out held is released first, even if the creation then fails, so out is set only when
// the status is Ok.
HwlStatus CreateObjectFromDesc(HwlAllocContext& context, const HwlAllocDesc& desc, UniquePtr<HwlMemHolder>& out) {
    out.reset();
    GpuMemoryPtr memory = CreateObjectByType(context.MemoryManager(), TranslateAllocDesc(desc));
    if (!memory) {
        return HwlStatus::OutOfMemory;
    }
    // Without a holder the object is released again at once.
    out = New<HwlMemHolder>(std::move(memory), (desc.flags & D::NeverKeepMapping) != 0);
    return out ? HwlStatus::Ok : HwlStatus::OutOfMemory;
}

// Wraps an allocation that already exists instead of creating one. Its kind is encoded into the
// priority field, and its holder does not ask for NeverKeep.
HwlStatus CreateObjectFromResource(HwlAllocContext& context, const HwlExistingAllocation& existing,
                                   UniquePtr<HwlMemHolder>& out) {
    out.reset();
    const GpuOpenDesc desc = {.size = existing.size,
                              .runtimeResource = existing.runtimeResource,
                              .allocation = existing.allocation,
                              .priority = EncodeNibbleClassWord(existing.kind),
                              .gpuIndex = existing.gpuIndex,
                              .isApplicationManaged = existing.applicationManaged};
    GpuMemoryPtr memory = OpenAllocation(context.MemoryManager(), desc);
    if (!memory) {
        return HwlStatus::OutOfMemory;
    }
    out = New<HwlMemHolder>(std::move(memory), false);
    return out ? HwlStatus::Ok : HwlStatus::OutOfMemory;
}

// Each allocation has a priority of its own, so the handles go in batches of at most as many as there are priorities.
HResult HwlAllocContext::SubmitResidency(std::span<const ddi::AllocationHandle> handles, uint32_t mode,
                                         HwlResidencyRequest& request) {
    constexpr uint32_t kKernelMode = 1;
    const ddi::CoreCallbacks* core = owner_.Device().CoreCallbacks();
    // The runtime's callback is needed only outside kernel mode, so its absence does not matter
    // there.
    if (mode != kKernelMode && (!core || !core->makeResident)) {
        return kFail;
    }
    constexpr size_t kBatch = 256;
    // Filled once and shared by the calls. Each batch starts at its first entry, which suffices
    // because a batch has at most 256 handles.
    static const std::array<uint32_t, kBatch> kPriorities = [] {
        std::array<uint32_t, kBatch> ones{};
        ones.fill(1);
        return ones;
    }();
    const ddi::PagingQueueHandle queue = manager_.PagingQueue(0);
    if (!queue) {
        return kOutOfMemory;
    }
    HResult result = kOk;
    // 600 handles go as batches of 256, 256 and 88. With no handles nothing is sent and the result
    // is kOk.
    for (size_t first = 0; first < handles.size(); first += kBatch) {
        const auto count = static_cast<uint32_t>(std::min(kBatch, handles.size() - first));
        ddi::MakeResidentArgs args{queue, count, handles.data() + first, kPriorities.data(), request.flags};
        result = mode == kKernelMode
                     ? manager_.Call(&ddi::DeviceCallbacks::makeResident, args)
                     : core->makeResident(owner_.Device().RuntimeHandle(), request.runtimePagingQueue, &args);
        // Keeping the largest value lets one wait cover the batches. It is recorded before the
        // failure check, so batches already sent stay accounted for.
        request.pagingFence = std::max(request.pagingFence, args.pagingFenceValue);
        // Stays set when a later batch completes at once, since the returned result is that of the
        // last batch alone.
        request.pending |= result == kPending;
        if (Failed(result) && result != kPending) {
            return result;
        }
    }
    return result;
}

HResult HwlAllocContext::Create(DeviceBase* owner, UniquePtr<HwlAllocContext>& out) {
    out.reset();
    // The constructor dereferences the memory manager, so an owner without one is refused here.
    if (!owner || !owner->MemoryManager()) {
        return kInvalidArg;
    }
    out = New<HwlAllocContext>(*owner);
    return out ? kOk : kFail;
}

HwlAllocContext::HwlAllocContext(DeviceBase& owner) : manager_(*owner.MemoryManager()), owner_(owner) {}

// Both append entries share one function, and the context pointer does not keep this object alive.
HwlClientCallbacks HwlAllocContext::Callbacks() {
    return {.alloc = AllocCallback,
            .free = FreeCallback,
            .map = MapCallback,
            .unmap = UnmapCallback,
            .appendHandle = AppendHandleCallback,
            .appendHandleAgain = AppendHandleCallback,
            .context = this};
}

}  // namespace yub
