#pragma once

#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/core/hwl_status.h"
#include "driver/memory/memory_object.h"
#include "driver/pipeline/hwl/client_callbacks.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/hresult.h"

namespace yub {

class DeviceBase;
class GpuMemoryManager;
struct VaPool;

// What the hardware layer's code asks for when it wants GPU memory.
struct HwlAllocDesc {
    enum Flag : uint32_t {
        CpuAccess = 1 << 0,
        ApplicationManaged = 1 << 1,
        Shared = 1 << 2,
        AddressesOnly = 1 << 3,
        ReserveAddresses = 1 << 4,
        RuntimeVisible = 1 << 5,
        Commands = 1 << 6,
        FreeBatches = 1 << 7,
        SecondaryHint = 1 << 8,
        WriteWatch = 1 << 9,
        // Maps never keep the mapping.
        NeverKeepMapping = 1 << 10,
        Primary = 1 << 11,
    };

    uint64_t size = 0;
    uint32_t flags = 0;
    uint32_t alignment = 0;
    // Up to four memory-kind codes, four bits each, the preferred one lowest.
    uint32_t memoryKinds = 0;
    // The pool that the memory is to be a chunk of, or none.
    VaPool* placement = nullptr;
    // Bits 27-30: the memory class.
    uint32_t classWord = 0;
    uint32_t creationGpuMask = 0;
    uint32_t visibilityGpuMask = 0;
    // Kept by the kernel-mode driver with the allocation.
    std::span<const std::byte> resourceData;
};

// Owns one memory object that the hardware layer made.
class HwlMemHolder {
public:
    explicit HwlMemHolder(GpuMemoryPtr memory, bool neverKeepMapping)
        : memory_(std::move(memory)), neverKeepMapping_(neverKeepMapping) {}

    // Releases the object, destroying it on its last reference, and frees the holder.
    static void Release(HwlMemHolder* holder) { Delete(holder); }

    // Null when the memory cannot be mapped.
    std::byte* Map();
    void Unmap();

    GpuMemoryObject& Memory() const { return *memory_; }
    bool NeverKeepsMapping() const { return neverKeepMapping_; }

private:
    GpuMemoryPtr memory_;
    bool neverKeepMapping_;
};

// The creation request of the memory layer that a description stands for.
GpuCreateDesc TranslateAllocDesc(const HwlAllocDesc& desc);

// An allocation that exists already, which the hardware layer takes a memory object of.
struct HwlExistingAllocation {
    ddi::RuntimeResourceHandle runtimeResource{};
    ddi::AllocationHandle allocation{};
    uint64_t size = 0;
    // The memory kind of the resource, whose class word the object takes.
    uint32_t kind = 0;
    uint32_t gpuIndex = 0;
    bool applicationManaged = false;
};

// What a residency submission asks and answers.
struct HwlResidencyRequest {
    uint32_t flags = 0;
    // The runtime's paging queue, for residency through its core layer.
    ddi::RuntimePagingQueueHandle runtimePagingQueue{};
    // Out: the paging fence that the allocations are resident after, and whether the runtime still works on it.
    uint64_t pagingFence = 0;
    bool pending = false;
};

// Where the hardware layer's GPU memory comes from: the memory manager of a device.
class HwlAllocContext {
public:
    // E_INVALIDARG without an owner, E_FAIL without memory.
    static HResult Create(DeviceBase* owner, UniquePtr<HwlAllocContext>& out);

    explicit HwlAllocContext(DeviceBase& owner);
    virtual ~HwlAllocContext() = default;

    GpuMemoryManager& MemoryManager() const { return manager_; }
    DeviceBase& Owner() const { return owner_; }
    // The callbacks that hand out memory from this context.
    HwlClientCallbacks Callbacks();
    // Makes the allocations resident through the kernel-mode driver's paging queue of the first GPU, made when there
    // is none yet. Mode 1 is the only one: the other goes through the runtime's core layer.
    HResult SubmitResidency(std::span<const ddi::AllocationHandle> handles, uint32_t mode,
                            HwlResidencyRequest& request);

private:
    GpuMemoryManager& manager_;
    DeviceBase& owner_;
};

// OutOfMemory when the object or its holder cannot be made; then nothing is left and `out` is null.
HwlStatus CreateObjectFromDesc(HwlAllocContext& context, const HwlAllocDesc& desc, UniquePtr<HwlMemHolder>& out);
// The same for an allocation that exists already.
HwlStatus CreateObjectFromResource(HwlAllocContext& context, const HwlExistingAllocation& existing,
                                   UniquePtr<HwlMemHolder>& out);

}  // namespace yub
