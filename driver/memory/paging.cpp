// Residency and GPU virtual addresses. The kernel-mode driver changes both on a paging queue of each GPU, and work
// that depends on a change has to wait for that queue's fence.

#include "driver/memory/memory_manager.h"

#include "driver/core/gpu_word.h"
#include "driver/memory/va_space.h"
#include "platform/ddi/address_escapes.h"
#include "support/align.h"

namespace yub {

using Callbacks = ddi::DeviceCallbacks;

// The queue of a GPU is made on first use, and paging_[gpu].lock must be held by the caller, since
// two threads could otherwise each create one. A failed call leaves the record empty, so the next
// use tries again.
HResult GpuMemoryManager::CreatePagingQueue(uint32_t gpu) {
    Paging& paging = paging_[gpu];
    if (!paging.queue.pagingQueue) {
        ddi::CreatePagingQueueArgs args{.gpuIndex = gpu};
        YUB_RETURN_IF_FAILED(Call(&Callbacks::createPagingQueue, args));
        paging.queue = args;
        paging.lastFence = 0;
    }
    return kOk;
}

ddi::PagingQueueHandle GpuMemoryManager::PagingQueue(uint32_t gpu) {
    LockGuard guard(paging_[gpu].lock);
    // The result is dropped here: after a failure the stored handle is still empty, and that is
    // what the caller gets.
    CreatePagingQueue(gpu);
    return paging_[gpu].queue.pagingQueue;
}

void GpuMemoryManager::DisableGpuVa() {
    DestroyPagingQueues();
    subAllocator_ = nullptr;
    usesGpuVa_ = false;
}

void GpuMemoryManager::DestroyPagingQueues() {
    for (Paging& paging : paging_) {
        LockGuard guard(paging.lock);
        // Emptying the record before the call lets a second pass find nothing to destroy. The
        // fence address goes with it, so IsPagingFenceReached then reports true for values of the
        // old queue.
        if (const ddi::DestroyPagingQueueArgs args{std::exchange(paging.queue, {}).pagingQueue}; args.pagingQueue) {
            Call(&Callbacks::destroyPagingQueue, args);
        }
        paging.lastFence = 0;
    }
}

HResult GpuMemoryManager::MakeResident(uint32_t gpu, ddi::AllocationHandle allocation, bool cannotTrim,
                                       uint64_t& pagingFence) {
    // The lock is held until the fence is recorded, so that operations on this queue record their
    // fences in the order in which they were issued.
    LockGuard guard(paging_[gpu].lock);
    YUB_RETURN_IF_FAILED(CreatePagingQueue(gpu));
    constexpr uint32_t kPriority = 1;
    ddi::MakeResidentArgs args{paging_[gpu].queue.pagingQueue, 1, &allocation, &kPriority,
                               cannotTrim ? ddi::MakeResidentArgs::kCannotTrim : 0};
    HResult result = Call(&Callbacks::makeResident, args);
    // Only a pending operation has a fence to wait for. In the other cases the caller's value
    // stays as it was, so it should be initialised before the call.
    pagingFence = result == kPending ? args.pagingFenceValue : pagingFence;
    return FinishPagingOperation(gpu, result, args.pagingFenceValue);
}

HResult GpuMemoryManager::MapGpuVirtualAddress(uint32_t gpu, ddi::MapGpuAddressArgs& args) {
    LockGuard guard(paging_[gpu].lock);
    YUB_RETURN_IF_FAILED(CreatePagingQueue(gpu));
    // The queue is filled in here, so callers leave it unset. They read the chosen address from
    // args.address.
    args.pagingQueue = paging_[gpu].queue.pagingQueue;
    HResult result = Call(&Callbacks::mapGpuAddress, args);
    return FinishPagingOperation(gpu, result, args.pagingFenceValue);
}

// The kernel-mode driver chooses the address of an allocation; the other GPUs map it at the same one. It aligns its
// addresses to pages only: a larger alignment takes addresses of our own, reserved with room to align them.
HResult GpuMemoryManager::AssignGpuVa(ddi::AllocationHandle allocation, uint64_t size, uint64_t alignment,
                                      uint32_t gpuMask, uint64_t& address, VaRange& reserved) {
    address = 0;
    // A failure below leaves address at 0 but may leave a range in reserved, which the caller then
    // still has to pass to FreeGpuVa.
    reserved = {};
    uint64_t assigned = 0;
    for (uint32_t gpu = 0; gpu < ddi::kMaxGpus; ++gpu) {
        // A mask of 0 means the first GPU alone; a mask of 5 visits GPUs 0 and 2.
        if (((gpuMask == 0 ? 1 : gpuMask) & (1u << gpu)) == 0) {
            continue;
        }
        ddi::MapGpuAddressArgs args{.allocation = allocation,
                                    .baseAddress = assigned,
                                    .pageCount = DivideRoundingUp(size, ddi::kPageSize),
                                    .protection = ddi::kProtectionWritable};
        YUB_RETURN_IF_FAILED(MapGpuVirtualAddress(gpu, args));
        // From the second GPU on, baseAddress asks for the address that the first one got, and any
        // other answer is a failure because one address has to serve all GPUs in the mask.
        if (assigned != 0 && args.address != assigned) {
            return kFail;
        }
        // Runs for the first GPU only, before others depend on the address. With 4 KiB pages, size
        // 0x3000 and alignment 0x10000, it reserves 0x13000 bytes. If they start at 0x7F5000, the
        // mapping goes to 0x800000 and ends at 0x803000, within the reservation's end at 0x808000.
        if (assigned == 0 && alignment > ddi::kPageSize && args.address % alignment != 0) {
            ddi::ReserveGpuAddressArgs reserve{.size = AlignUp(size, uint64_t{ddi::kPageSize}) + alignment};
            YUB_RETURN_IF_FAILED(Call(&Callbacks::reserveGpuAddress, reserve));
            reserved = {reserve.address, reserve.size};
            args.baseAddress = AlignUp(reserve.address, alignment);
            YUB_RETURN_IF_FAILED(MapGpuVirtualAddress(gpu, args));
            if (args.address != args.baseAddress) {
                return kFail;
            }
        }
        assigned = args.address;
    }
    address = assigned;
    // Zero remains when the mask selects no GPU below kMaxGpus.
    return assigned != 0 ? kOk : kInvalidArg;
}

// A size of 0 stands for no reservation. The range is cleared afterwards, so calling this twice
// frees it once.
void GpuMemoryManager::FreeGpuVa(VaRange& reserved) {
    if (const ddi::FreeGpuAddressArgs args{reserved.address, reserved.size}; args.size > 0) {
        Call(&Callbacks::freeGpuAddress, args);
    }
    reserved = {};
}

HResult GpuMemoryManager::SendMappingEscape(const ddi::MapGpuAddressArgs& mapping, uint32_t word) {
    ddi::ReportMappingRequest request{.caller = word,
                                      .pageCount = {Low32(mapping.pageCount), High32(mapping.pageCount)},
                                      .address = {Low32(mapping.baseAddress), High32(mapping.baseAddress)},
                                      .defaultAllocation = interopSpace_ ? interopSpace_->DefaultHandle() : 0};
    return Host().Escape(std::as_writable_bytes(std::span(&request, 1)), false);
}

// Pending counts as success once its fence is recorded; other results pass through unchanged. The
// caller holds the GPU's paging lock.
HResult GpuMemoryManager::FinishPagingOperation(uint32_t gpu, HResult result, uint64_t fence) {
    if (result != kPending) {
        return result;
    }
    RecordPagingFenceLocked(gpu, fence);
    return kOk;
}

void GpuMemoryManager::RecordPagingFence(uint32_t gpu, uint64_t value) {
    LockGuard guard(paging_[gpu].lock);
    RecordPagingFenceLocked(gpu, value);
}

// A value below the last one is waited for here: handing it to the command buffers would let their next submission
// overtake the paging operation of the later value.
void GpuMemoryManager::RecordPagingFenceLocked(uint32_t gpu, uint64_t value) {
    // With 9 recorded, a value of 7 blocks the CPU until 7 is reached and leaves 9 in place, so
    // lastFence does not go backwards during the life of a queue.
    if (value < paging_[gpu].lastFence) {
        WaitPagingFence(gpu, value);
        return;
    }
    paging_[gpu].lastFence = value;
    Host().SetPagingFence(gpu, value);
}

uint64_t GpuMemoryManager::LastPagingFence(uint32_t gpu) {
    LockGuard guard(paging_[gpu].lock);
    return paging_[gpu].lastFence;
}

bool GpuMemoryManager::IsPagingFenceReached(uint32_t gpu, uint64_t value) const {
    // Value 0 stands for no operation, and without a fence address there is no queue to wait for;
    // both count as reached.
    return value == 0 || !paging_[gpu].queue.fenceCpuAddress ||
           value <= ReadGpuWord(paging_[gpu].queue.fenceCpuAddress);
}

void GpuMemoryManager::WaitPagingFence(uint32_t gpu, uint64_t value) {
    // Reading the fence from memory first saves a call to the runtime when the work is already
    // done.
    if (!IsPagingFenceReached(gpu, value)) {
        const ddi::WaitFromCpuArgs args{1, &paging_[gpu].queue.fence, &value};
        Call(&Callbacks::waitFromCpu, args);
    }
}

HResult GpuMemoryManager::GpuWaitPagingFence(ddi::ContextHandle context, uint64_t value, uint32_t gpu) {
    if (IsPagingFenceReached(gpu, value)) {
        return kOk;
    }
    // The context waits on the GPU's side, so the calling thread goes on at once, unlike in
    // WaitPagingFence.
    const ddi::WaitFromGpuArgs args{
        .context = context, .count = 1, .fences = &paging_[gpu].queue.fence, .values = &value};
    return Call(&Callbacks::waitFromGpu, args);
}

}  // namespace yub
