#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "driver/core/lock.h"
#include "driver/core/numeric/md5.h"
#include "driver/device/formats/format_caps_table.h"
#include "driver/pipeline/blob/bucket_hash_map.h"
#include "driver/pipeline/hwl/alloc_context.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "platform/ddi/adapter_info.h"

namespace yub {

class DdiAdapter;
class DmaCopyEngine;
class HwlChunkPool;
class HwlCmdList;
class HwlDevice;
class HwlGfxShaderStates;
class HwlInternalPipelineSet;
class HwlSubmitQueue;
struct HwlGfxPipelineDesc;
struct HwlDeviceSettings;

// The hardware-layer side of a Direct3D 12 device: a hardware-layer device for each GPU of the adapter, the count of
// queues on each engine by which new queues are spread, a small table of registered objects, and the cache of the
// fetch-shader objects that graphics pipelines share.
class HwlDeviceContext {
public:
    static constexpr uint32_t kRegistrationSlots = 16;
    static constexpr uint32_t kEnginesPerGpu = 11;
    static constexpr uint32_t kFirstComputeEngine = 3;
    static constexpr uint32_t kNoEngine = 65535;
    // Of the budget: the share of the adapter's memory that resources may take.
    static constexpr double kBudgetShare = 0.7;

    enum class EngineKind : uint32_t { Universal = 0, Compute = 1, Copy = 2, None = 3 };
    // Of a queue type.
    enum QueueTypeBit : uint32_t { Universal = 1 << 0, Compute = 1 << 1, Copy = 1 << 2 };

    struct FetchShaderEntry {
        HwlGfxShaderStates* object = nullptr;
        uint32_t references = 0;
    };
    struct KeyHash {
        uint32_t operator()(const Md5Digest& key) const {
            return (static_cast<uint32_t>(key[0]) | key[1] << 8 | key[2] << 16 | static_cast<uint32_t>(key[3]) << 24) >>
                   6;
        }
    };
    using FetchShaderCache = BucketHashMap<Md5Digest, FetchShaderEntry, 2, KeyHash>;

    // Null on any failure.
    static HwlDeviceContext* Create(HwlDevice& owner);

    explicit HwlDeviceContext(HwlDevice& owner);
    ~HwlDeviceContext();
    HwlDeviceContext(const HwlDeviceContext&) = delete;
    HwlDeviceContext& operator=(const HwlDeviceContext&) = delete;

    HResult Init();
    HResult CreateGpuDevice(uint32_t gpu);
    // The queue, chunk pool and command list of the GPU's own work.
    HResult CreateInternalSubmission(uint32_t gpu);

    // A 17th object is not registered, and nothing says so.
    void RegisterObject(void* object);
    void UnregisterObject(void* object);
    // The registered objects in slot order; the rest of the array is left as it was.
    uint32_t CollectRegistered(std::array<void*, kRegistrationSlots>& out);

    // The first GPU's shared shader states of the key, made from the description when the key is new and built
    // before it is returned; every call takes a reference that ReleaseFetchShader gives back. Null, with no
    // reference taken, when it cannot be made or built.
    HwlGfxShaderStates* AcquireFetchShader(const HwlGfxPipelineDesc& desc, const Md5Digest& key,
                                           HwlStatus* status = nullptr);
    void ReleaseFetchShader(const Md5Digest& key);

    EngineKind EngineKindForQueue(uint32_t queueType) const;
    // kNoEngine when every engine of the kind is in use. The caller counts the queue it makes on the engine.
    uint32_t ChooseEngine(uint32_t gpu, uint32_t queueType);
    void AddEngineUse(uint32_t gpu, uint32_t engine);
    void RemoveEngineUse(uint32_t gpu, uint32_t engine);

    // Whether the bytes fit in the adapter's budget; they are counted when they do.
    bool TryReserveMemory(uint64_t bytes);
    // Gives back what a resource reserved when it goes.
    void ReleaseReservedMemory(uint64_t bytes);
    uint64_t ReservedMemory() const { return reservedMemory_; }
    uint64_t MemoryBudget() const;

    HwlDevice& Owner() const { return owner_; }
    const DdiAdapter& Chip() const { return chip_; }
    const HwlDeviceSettings& Settings() const;
    uint32_t GpuCount() const;
    HwlGpuDevice* GpuDevice(uint32_t gpu) const { return gpu < gpus_.size() ? gpus_[gpu].get() : nullptr; }
    HwlAllocContext* AllocContext() const { return allocContext_.get(); }
    HwlSubmitQueue* InternalQueue(uint32_t gpu) const { return internal_.at(gpu).queue.get(); }
    HwlChunkPool* InternalPool(uint32_t gpu) const { return internal_.at(gpu).pool.get(); }
    HwlCmdList* InternalList(uint32_t gpu) const { return internal_.at(gpu).list.get(); }
    // The pipelines and buffers of the GPU's internal operations.
    HwlInternalPipelineSet* PipelineSet(uint32_t gpu) const {
        return gpu < pipelineSets_.size() ? pipelineSets_[gpu].get() : nullptr;
    }
    // The GPU's engine of fills and copies on copy streams, which its pipeline set holds.
    DmaCopyEngine* DmaEngine(uint32_t gpu) const;
    FetchShaderCache* FetchShaders() const { return fetchShaders_.get(); }
    const FormatCapsTable* RegisterDefaults() const { return registerDefaults_.get(); }
    LockCs& LockA() { return lockA_; }
    LockCs& LockC() { return lockC_; }

private:
    const DdiAdapter& chip_;
    HwlDevice& owner_;
    struct InternalSubmission {
        UniquePtr<HwlSubmitQueue> queue;
        UniquePtr<HwlChunkPool> pool;
        UniquePtr<HwlCmdList> list;
    };

    std::array<UniquePtr<HwlGpuDevice>, ddi::kMaxGpus> gpus_;
    UniquePtr<HwlAllocContext> allocContext_;
    LockCs lockA_{true};
    UniquePtr<LockCs> registrationLock_;
    std::array<void*, kRegistrationSlots> registered_{};
    UniquePtr<LockCs> usageLock_;
    std::array<std::array<uint32_t, kEnginesPerGpu>, ddi::kMaxGpus> engineUse_{};
    UniquePtr<FormatCapsTable> registerDefaults_;
    LockCs budgetLock_{true};
    uint64_t reservedMemory_ = 0;
    LockCs lockC_{true};
    UniquePtr<FetchShaderCache> fetchShaders_;
    std::array<InternalSubmission, ddi::kMaxGpus> internal_;
    std::array<UniquePtr<HwlInternalPipelineSet>, ddi::kMaxGpus> pipelineSets_;
    LockCs cacheLock_{true};
};

}  // namespace yub
