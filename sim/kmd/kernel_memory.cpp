#include <algorithm>
#include <cstring>
#include <span>

#include "platform/ddi/allocation_info.h"
#include "sim/gpu/gpu_fault.h"
#include "sim/kmd/kernel_driver.h"
#include "support/align.h"

// Allocations, their residency and their addresses.
namespace yub::sim {

KernelDriver::Allocation* KernelDriver::FindAllocation(ddi::AllocationHandle handle) {
    const auto found = allocations_.find(handle);
    return found == allocations_.end() ? nullptr : &found->second;
}

HResult KernelDriver::Allocate(ddi::AllocateArgs& args) {
    std::scoped_lock lock(mutex_);
    if (args.allocationCount == 0 || !args.allocations) {
        return kInvalidArg;
    }
    for (ddi::AllocationRequest& request : std::span(args.allocations, args.allocationCount)) {
        ddi::AllocationInfo info;
        if (!request.privateData || request.privateDataSize < sizeof info) {
            return kInvalidArg;
        }
        std::memcpy(&info, request.privateData, sizeof info);
        if (info.size != request.privateDataSize || info.header.bytes.Value() == 0) {
            return kInvalidArg;
        }
    }
    for (ddi::AllocationRequest& request : std::span(args.allocations, args.allocationCount)) {
        ddi::AllocationInfo info;
        std::memcpy(&info, request.privateData, sizeof info);
        const uint64_t bytes = AlignUp(info.header.bytes.Value(), uint64_t{ddi::kPageSize});
        uint64_t address = memory_.Allocate(bytes);
        if (request.systemMemory) {
            memory_.Unmap(address);
            memory_.Map(address, {static_cast<std::byte*>(request.systemMemory), info.header.bytes.Value()});
        }
        request.allocation = NextHandle();
        allocations_[request.allocation] = {address, bytes, args.resource};
    }
    return kOk;
}

void KernelDriver::FreeAllocation(ddi::AllocationHandle handle) {
    memory_.Unmap(allocations_.at(handle).address);
    allocations_.erase(handle);
}

HResult KernelDriver::Deallocate(const ddi::AllocationSet& args) {
    std::scoped_lock lock(mutex_);
    if (args.resource) {
        std::erase_if(allocations_, [&](const auto& entry) {
            if (entry.second.resource != args.resource) {
                return false;
            }
            memory_.Unmap(entry.second.address);
            return true;
        });
        return kOk;
    }
    for (ddi::AllocationHandle handle : std::span(args.allocations, args.count)) {
        if (!FindAllocation(handle)) {
            Note("deallocation of unknown allocation " + std::to_string(handle));
            return kInvalidArg;
        }
        FreeAllocation(handle);
    }
    return kOk;
}

HResult KernelDriver::Lock(ddi::LockArgs& args) {
    std::scoped_lock lock(mutex_);
    Allocation* allocation = FindAllocation(args.allocation);
    if (!allocation) {
        return kInvalidArg;
    }
    ++allocation->lockCount;
    args.data = memory_.MappedFrom(allocation->address).data();
    return kOk;
}

HResult KernelDriver::Unlock(const ddi::UnlockArgs& args) {
    std::scoped_lock lock(mutex_);
    Allocation* allocation = FindAllocation(args.allocation);
    if (!allocation || allocation->lockCount == 0) {
        Note("unlock of an allocation that is not locked");
        return kInvalidArg;
    }
    --allocation->lockCount;
    return kOk;
}

HResult KernelDriver::SetPriority(const ddi::SetPriorityArgs& args) {
    std::scoped_lock lock(mutex_);
    for (ddi::AllocationHandle handle : std::span(args.set.allocations, args.set.count)) {
        if (!FindAllocation(handle)) {
            return kInvalidArg;
        }
    }
    return kOk;
}

HResult KernelDriver::QueryResidency(const ddi::QueryResidencyArgs& args) {
    std::scoped_lock lock(mutex_);
    std::fill_n(args.residencies, args.set.count, ddi::Residency::InGpuMemory);
    return kOk;
}

HResult KernelDriver::Offer(const ddi::OfferArgs&) {
    return kOk;
}

HResult KernelDriver::Reclaim(ddi::ReclaimArgs& args) {
    if (args.discarded) {
        std::fill_n(args.discarded, args.count, 0u);
    }
    args.pagingFenceValue = 0;
    return kOk;
}

HResult KernelDriver::MakeResident(ddi::MakeResidentArgs& args) {
    std::scoped_lock lock(mutex_);
    for (ddi::AllocationHandle handle : std::span(args.allocations, args.count)) {
        if (!FindAllocation(handle)) {
            Note("residency of unknown allocation " + std::to_string(handle));
            return kInvalidArg;
        }
    }
    // Residency takes effect at once, so the paging fence has already passed the value it answers.
    const auto queue = pagingQueues_.find(args.pagingQueue);
    if (queue == pagingQueues_.end()) {
        args.pagingFenceValue = 0;
        return kOk;
    }
    args.pagingFenceValue = ++queue->second.lastValue;
    FenceValue(syncObjects_.at(queue->second.fence)) = args.pagingFenceValue;
    return kOk;
}

HResult KernelDriver::Evict(const ddi::EvictArgs&) {
    return kOk;
}

HResult KernelDriver::CreatePagingQueue(ddi::CreatePagingQueueArgs& args) {
    ddi::CreateMonitoredFenceArgs fence{.initialValue = 0};
    YUB_RETURN_IF_FAILED(CreateMonitoredFence(fence));
    std::scoped_lock lock(mutex_);
    args.pagingQueue = NextHandle();
    args.fence = fence.fence;
    args.fenceCpuAddress = fence.cpuAddress;
    pagingQueues_[args.pagingQueue] = {fence.fence};
    return kOk;
}

HResult KernelDriver::DestroyPagingQueue(const ddi::DestroyPagingQueueArgs& args) {
    ddi::SyncObjectHandle fence = 0;
    {
        std::scoped_lock lock(mutex_);
        const auto queue = pagingQueues_.find(args.pagingQueue);
        if (queue == pagingQueues_.end()) {
            return kInvalidArg;
        }
        fence = queue->second.fence;
        pagingQueues_.erase(queue);
    }
    return DestroySyncObject({fence});
}

HResult KernelDriver::MapGpuAddress(ddi::MapGpuAddressArgs& args) {
    std::scoped_lock lock(mutex_);
    const Allocation* allocation = FindAllocation(args.allocation);
    if (!allocation || (args.firstPage + args.pageCount) * ddi::kPageSize > allocation->bytes) {
        return kInvalidArg;
    }
    // Each allocation has one address for good; a place chosen by the caller is not offered.
    if (args.baseAddress != 0) {
        return kInvalidArg;
    }
    args.address = allocation->address + args.firstPage * ddi::kPageSize;
    args.pagingFenceValue = 0;
    return kOk;
}

}  // namespace yub::sim
