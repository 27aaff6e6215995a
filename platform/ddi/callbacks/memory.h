#pragma once

#include <cstdint>

#include "platform/ddi/handles.h"
#include "platform/ddi/layout.h"

// The arguments of the callbacks for allocations, their residency and their GPU virtual addresses. Where an operation
// answers kPending it has succeeded, and takes effect when the paging queue's fence reaches `pagingFenceValue`.
namespace yub::ddi {

constexpr uint32_t kPageSize = 4096;

struct AllocationRequest {
    AllocationHandle allocation;  // Out.
    // The caller's memory to back the allocation, or null.
    void* systemMemory;
    // The allocation information for the kernel-mode driver.
    const void* privateData;
    uint32_t privateDataSize;
    uint32_t priority;
};

struct AllocateArgs {
    const void* privateData;
    uint32_t privateDataSize;
    RuntimeResourceHandle resource;
    uint32_t allocationCount;
    AllocationRequest* allocations;
};

// Names either a resource, for all of its allocations, or a list of allocations.
struct AllocationSet {
    RuntimeResourceHandle resource;
    uint32_t count;
    const AllocationHandle* allocations;
};

struct LockArgs {
    AllocationHandle allocation;
    uint32_t flags;
    void* data;  // Out.
};

struct UnlockArgs {
    AllocationHandle allocation;
};

struct SetPriorityArgs {
    AllocationSet set;
    const uint32_t* priorities;
};

enum class Residency : uint32_t { InGpuMemory = 1, InSystemMemory = 2, NotResident = 3 };

struct QueryResidencyArgs {
    AllocationSet set;
    Residency* residencies;  // Out.
};

// One of the two arrays is null.
struct OfferArgs {
    const RuntimeResourceHandle* resources;
    const AllocationHandle* allocations;
    uint32_t count;
    uint32_t priority;
};

// One of the first two arrays is null.
struct ReclaimArgs {
    const RuntimeResourceHandle* resources;
    const AllocationHandle* allocations;
    // Out, and may be null: 1 for each whose contents were lost.
    uint32_t* discarded;
    uint32_t count;
    uint64_t pagingFenceValue;  // Out.
};

struct MakeResidentArgs {
    // Of `flags`: fail rather than ask the caller to trim.
    static constexpr uint32_t kCannotTrim = 1;

    PagingQueueHandle pagingQueue;
    uint32_t count;
    const AllocationHandle* allocations;
    const uint32_t* priorities;
    uint32_t flags;
    uint64_t pagingFenceValue;  // Out.
    uint64_t bytesToTrim;       // Out.
};
YUB_DDI_OFFSET(MakeResidentArgs, pagingFenceValue, 24);

struct EvictArgs {
    uint32_t count;
    const AllocationHandle* allocations;
    uint32_t flags;
};

struct CreatePagingQueueArgs {
    uint32_t priority;
    uint32_t gpuIndex;
    PagingQueueHandle pagingQueue;    // Out.
    SyncObjectHandle fence;           // Out.
    const uint64_t* fenceCpuAddress;  // Out.
};

struct DestroyPagingQueueArgs {
    PagingQueueHandle pagingQueue;
};

constexpr uint64_t kProtectionWritable = 1;

struct MapGpuAddressArgs {
    PagingQueueHandle pagingQueue;
    AllocationHandle allocation;
    // 0 leaves the choice to the kernel-mode driver.
    GpuAddress baseAddress;
    uint64_t firstPage;
    uint64_t pageCount;
    uint64_t protection;
    uint64_t driverProtection;
    GpuAddress address;         // Out.
    uint64_t pagingFenceValue;  // Out.
};

struct ReserveGpuAddressArgs {
    // 0 leaves the choice to the kernel-mode driver.
    GpuAddress baseAddress;
    uint64_t size;
    uint64_t driverProtection;
    GpuAddress address;  // Out.
};

struct FreeGpuAddressArgs {
    GpuAddress address;
    uint64_t size;
};

// A change to the mapping of reserved addresses.
struct AddressUpdate {
    enum class Kind : uint32_t { Unmap = 1, Copy = 2, Map = 3 };

    Kind kind;
    // For a copy, the source.
    GpuAddress address;
    uint64_t size;
    union {
        GpuAddress copyDestination;
        AllocationHandle allocation;
    };
    uint64_t allocationOffset;
    uint64_t allocationSize;
    uint64_t protection;
    uint64_t driverProtection;
};
static_assert(!YUB_DDI_RUNTIME_LAYOUT || sizeof(AddressUpdate) == 64);

// The updates wait until the fence has `fenceValue`, and then set it to the next value.
struct UpdateGpuAddressesArgs {
    static constexpr uint32_t kDoNotWait = 1;

    ContextHandle context;
    SyncObjectHandle fence;
    uint32_t updateCount;
    const AddressUpdate* updates;
    uint32_t reserved[4];
    uint64_t fenceValue;
    uint32_t flags;
};
YUB_DDI_OFFSET(UpdateGpuAddressesArgs, fenceValue, 32);
YUB_DDI_SIZE(UpdateGpuAddressesArgs, 48);

}  // namespace yub::ddi
