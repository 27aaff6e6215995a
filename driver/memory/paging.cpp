// Residency and GPU virtual addresses. The kernel-mode driver changes both on a paging queue of each GPU, and work
// that depends on a change has to wait for that queue's fence.

#include "driver/memory/memory_manager.h"

namespace yub {

using Callbacks = ddi::DeviceCallbacks;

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
    CreatePagingQueue(gpu);
    return paging_[gpu].queue.pagingQueue;
}

void GpuMemoryManager::DisableGpuVa() {
    for (Paging& paging : paging_) {
        if (const ddi::DestroyPagingQueueArgs args{std::exchange(paging.queue, {}).pagingQueue}; args.pagingQueue) {
            Call(&Callbacks::destroyPagingQueue, args);
        }
    }
    usesGpuVa_ = false;
}

HResult GpuMemoryManager::MakeResident(uint32_t gpu, ddi::AllocationHandle allocation, bool cannotTrim,
                                       uint64_t& pagingFence) {
    LockGuard guard(paging_[gpu].lock);
    YUB_RETURN_IF_FAILED(CreatePagingQueue(gpu));
    constexpr uint32_t kPriority = 1;
    ddi::MakeResidentArgs args{paging_[gpu].queue.pagingQueue, 1, &allocation, &kPriority,
                               cannotTrim ? ddi::MakeResidentArgs::kCannotTrim : 0};
    HResult result = Call(&Callbacks::makeResident, args);
    pagingFence = result == kPending ? args.pagingFenceValue : pagingFence;
    return FinishPagingOperation(gpu, result, args.pagingFenceValue);
}

HResult GpuMemoryManager::MapGpuVirtualAddress(uint32_t gpu, ddi::MapGpuAddressArgs& args) {
    LockGuard guard(paging_[gpu].lock);
    YUB_RETURN_IF_FAILED(CreatePagingQueue(gpu));
    args.pagingQueue = paging_[gpu].queue.pagingQueue;
    HResult result = Call(&Callbacks::mapGpuAddress, args);
    return FinishPagingOperation(gpu, result, args.pagingFenceValue);
}

HResult GpuMemoryManager::FinishPagingOperation(uint32_t gpu, HResult result, uint64_t fence) {
    if (result != kPending) {
        return result;
    }
    if (fence < paging_[gpu].lastFence) {
        WaitPagingFence(gpu, fence);
    } else {
        paging_[gpu].lastFence = fence;
        Host().SetPagingFence(gpu, fence);
    }
    return kOk;
}

uint64_t GpuMemoryManager::LastPagingFence(uint32_t gpu) {
    LockGuard guard(paging_[gpu].lock);
    return paging_[gpu].lastFence;
}

bool GpuMemoryManager::IsPagingFenceReached(uint32_t gpu, uint64_t value) const {
    return value == 0 || !paging_[gpu].queue.fenceCpuAddress ||
           value <= __atomic_load_n(paging_[gpu].queue.fenceCpuAddress, __ATOMIC_ACQUIRE);
}

void GpuMemoryManager::WaitPagingFence(uint32_t gpu, uint64_t value) {
    if (!IsPagingFenceReached(gpu, value)) {
        const ddi::WaitFromCpuArgs args{1, &paging_[gpu].queue.fence, &value};
        Call(&Callbacks::waitFromCpu, args);
    }
}

HResult GpuMemoryManager::GpuWaitPagingFence(ddi::ContextHandle context, uint64_t value, uint32_t gpu) {
    if (IsPagingFenceReached(gpu, value)) {
        return kOk;
    }
    const ddi::WaitFromGpuArgs args{
        .context = context, .count = 1, .fences = &paging_[gpu].queue.fence, .values = &value};
    return Call(&Callbacks::waitFromGpu, args);
}

}  // namespace yub
