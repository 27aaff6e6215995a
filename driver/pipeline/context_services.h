#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/core/hwl_status.h"
#include "driver/core/lock.h"
#include "platform/ddi/callbacks/memory.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/hresult.h"

namespace yub {

class DdiAdapter;
class DeviceBase;
class HwlListPool;
class HwlGpuServices;
class HwlInternalOps;
class HwlSurface;
struct HwlDeviceSettings;
struct HwlResourceLayout;
struct ResidencyList;
namespace ddi {
struct ResidencyArgs;
}

// The engine kinds of queues.
enum class HwlEngineKind : uint32_t { Universal = 0, Compute = 1, Copy = 2, None = 3 };

// No engine is free for a queue.
constexpr uint32_t kNoEngine = 65535;
// The first GPU's engines: the universal one, two copy engines, then the compute engines.
constexpr uint32_t kUniversalEngine = 0;
constexpr uint32_t kFirstCopyEngine = 1;
constexpr uint32_t kFirstComputeEngine = 3;

// What the device context's objects ask of GPU memory.
struct HwlMemoryRequest {
    enum Flag : uint32_t { CpuAccess = 1 << 0, ApplicationManaged = 1 << 1 };

    uint64_t size = 0;
    uint32_t alignment = 0;
    uint32_t flags = 0;
    uint32_t memoryFlags = 0;
    // Bits 27 to 30: the memory class.
    uint32_t classWord = 0;
    uint32_t creationGpuMask = 0;
    uint32_t visibleGpuMask = 0;
    // What the kernel-mode driver keeps with the allocation for those who open it; none for most.
    std::span<const std::byte> resourceData;
};

// GPU memory that one object of the context owns.
class HwlGpuMemory {
public:
    virtual ~HwlGpuMemory() = default;

    virtual uint64_t GpuAddress() const = 0;
    virtual uint64_t Size() const = 0;
    virtual ddi::AllocationHandle Handle() const = 0;
    // Null when the memory cannot be mapped.
    virtual std::byte* Map() = 0;
    virtual void Unmap() = 0;
};

// What the Direct3D 12 entries of the device layer ask of the hardware-layer context of a device, which implements
// it: per GPU the services of its hardware-layer device and its internal operations, the engines of queues, GPU
// memory, resource layouts and surfaces, and the changes of reserved addresses.
class HwlContextServices {
public:
    static constexpr uint32_t kMaxGpus = 4;

    HwlContextServices(DeviceBase& owner, const DdiAdapter& adapter);
    virtual ~HwlContextServices();
    HwlContextServices(const HwlContextServices&) = delete;
    HwlContextServices& operator=(const HwlContextServices&) = delete;

    DeviceBase& Owner() const { return owner_; }
    const DdiAdapter& Adapter() const { return adapter_; }
    const HwlDeviceSettings& Settings() const;
    uint32_t GpuCount() const;
    // Null for a GPU that the adapter lacks.
    HwlGpuServices* GpuDevice(uint32_t gpu) const { return gpu < kMaxGpus ? gpuDevices_[gpu] : nullptr; }
    HwlInternalOps* InternalOps(uint32_t gpu) const { return gpu < kMaxGpus ? internalOps_[gpu] : nullptr; }
    // Takes both; they go with the context.
    void AdoptGpu(uint32_t gpu, HwlGpuServices* device, HwlInternalOps* ops);

    // The GPU of a node mask: its lowest set bit, 0 for none. False when the adapter has no such GPU.
    bool GpuOfNodeMask(uint32_t nodeMask, uint32_t& gpu) const;

    virtual HwlEngineKind EngineKindForQueue(uint32_t queueFlags) const = 0;
    // An engine of the kind with no queue on it, or kNoEngine. The caller counts the queue it makes on the engine.
    virtual uint32_t ChooseEngine(uint32_t gpu, uint32_t queueFlags) = 0;
    virtual void AddEngineUse(uint32_t gpu, uint32_t engine) = 0;
    virtual void RemoveEngineUse(uint32_t gpu, uint32_t engine) = 0;

    // A chunk pool of a command allocator, not yet initialised; null without memory.
    virtual HwlListPool* CreateChunkPool(uint32_t chunkSize, bool bundles, uint32_t gpu) = 0;
    virtual HwlStatus CreateMemory(const HwlMemoryRequest& request, UniquePtr<HwlGpuMemory>& out) = 0;
    // Memory that another process made, by its handle and the data it left for others.
    virtual HwlStatus OpenMemory(std::span<const std::byte> data, uint32_t handle, uint32_t gpu,
                                 UniquePtr<HwlGpuMemory>& out) = 0;
    // Fills in the layout after its input.
    virtual HwlStatus ComputeLayout(uint32_t gpu, HwlResourceLayout& layout);
    // The surface of a resource with the layout; null without memory.
    virtual HwlSurface* CreateSurface(const HwlResourceLayout& layout) = 0;
    // Counts local memory of heaps against the device's budget: false when the size does not fit.
    virtual bool TryReserveMemory(uint64_t size) = 0;
    virtual void ReleaseReservedMemory(uint64_t size) = 0;
    // Makes the list's allocations resident through the allocation context and tells the runtime the paging fence to
    // wait for; a list that needs it waits until the first GPU has filled the metadata of its surfaces.
    virtual HResult MakeResident(const ResidencyList& list, ddi::ResidencyArgs& args) = 0;
    // Changes mappings of reserved addresses, in the order of the queue whose submissions the changes must follow.
    // The queue is the runtime-facing command queue.
    virtual HResult UpdateGpuAddresses(const void* queue, std::span<const ddi::AddressUpdate> updates,
                                       bool doNotWait) = 0;

    // Held while command allocators are destroyed.
    virtual LockCs& LockA() = 0;

private:
    DeviceBase& owner_;
    const DdiAdapter& adapter_;
    std::array<HwlGpuServices*, kMaxGpus> gpuDevices_{};
    std::array<HwlInternalOps*, kMaxGpus> internalOps_{};
};

}  // namespace yub
