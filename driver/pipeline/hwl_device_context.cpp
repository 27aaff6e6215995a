/*
 * Builds and tears down the per-GPU hardware state of one device, and keeps the counts that queues
 * and resources are checked against. Create runs Init, which goes from the allocation context to
 * the GPU devices, then the locks, the pipeline sets with their DMA engines, and last the internal
 * queue, pool and list of each GPU. Afterwards a queue's maker asks ChooseEngine for an engine and
 * reports its use through AddEngineUse and RemoveEngineUse. Engine counts, registered objects and
 * reserved memory each have a lock of their own.
 */
#include "driver/pipeline/hwl_device_context.h"

#include <algorithm>
#include <iterator>

#include "driver/device/adapter/adapter.h"
#include "driver/device/adapter/ddi_adapter.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/cmdlist/submit_queue.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/dma_copy_engine.h"
#include "driver/pipeline/hwl/internal_pipeline_set.h"

namespace yub {
namespace {

// The cache has a multiple of 32 buckets.
constexpr uint32_t kBucketGranule = 32;

}  // namespace

// The caller owns the returned pointer. When Init stops halfway, the unique pointer destroys the
// context, so the destructor has to cope with members that are still null.
HwlDeviceContext* HwlDeviceContext::Create(HwlDevice& owner) {
    UniquePtr<HwlDeviceContext> context = New<HwlDeviceContext>(owner);
    if (!context || Failed(context->Init())) {
        return nullptr;
    }
    return context.release();
}

// Both members are references, so the owner and its adapter must outlive the context.
HwlDeviceContext::HwlDeviceContext(HwlDevice& owner) : chip_(owner.GetAdapter().Ddi()), owner_(owner) {}

// The GPU devices go first, as their memory comes from the allocation context; each after the objects made on it.
HwlDeviceContext::~HwlDeviceContext() {
    registerDefaults_.reset();
    for (uint32_t gpu = 0; gpu < GpuCount(); ++gpu) {
        // The list holds a plain pointer to the pool, so it goes before the pool.
        internal_[gpu].list.reset();
        internal_[gpu].pool.reset();
        internal_[gpu].queue.reset();
        pipelineSets_[gpu].reset();
        gpus_[gpu].reset();
    }
    allocContext_.reset();
    fetchShaders_.reset();
    usageLock_.reset();
    registrationLock_.reset();
}

const HwlDeviceSettings& HwlDeviceContext::Settings() const {
    return chip_.Settings();
}

// The cap keeps every loop over the GPUs inside the arrays, which have kMaxGpus elements.
uint32_t HwlDeviceContext::GpuCount() const {
    return std::min(chip_.GpuCount(), ddi::kMaxGpus);
}

// Needs allocContext_, whose callbacks the GPU device receives, so Init creates that context
// first.
HResult HwlDeviceContext::CreateGpuDevice(uint32_t gpu) {
    gpus_[gpu] = HwlGpuDevice::Create(&chip_.ChipCaps(gpu), allocContext_->Callbacks());
    return gpus_[gpu] ? kOk : kOutOfMemory;
}

// Null for a GPU out of range and for one whose pipeline set is not made yet.
DmaCopyEngine* HwlDeviceContext::DmaEngine(uint32_t gpu) const {
    const HwlInternalPipelineSet* set = PipelineSet(gpu);
    return set ? set->DmaEngine() : nullptr;
}

HResult HwlDeviceContext::Init() {
    YUB_RETURN_IF_FAILED(HwlAllocContext::Create(&owner_, allocContext_));
    for (uint32_t gpu = 0; gpu < GpuCount(); ++gpu) {
        YUB_RETURN_IF_FAILED(CreateGpuDevice(gpu));
    }
    usageLock_ = New<LockCs>(true);
    if (!usageLock_) {
        return kOutOfMemory;
    }
    engineUse_ = {};
    registrationLock_ = New<LockCs>(true);
    if (!registrationLock_) {
        return kOutOfMemory;
    }
    registered_ = {};
    registerDefaults_ = New<FormatCapsTable>(Settings());
    if (!registerDefaults_) {
        return kOutOfMemory;
    }
    for (uint32_t gpu = 0; gpu < GpuCount(); ++gpu) {
        pipelineSets_[gpu] = HwlInternalPipelineSet::Create(*this, *gpus_[gpu]);
        if (!pipelineSets_[gpu]) {
            return kOutOfMemory;
        }
        UniquePtr<DmaCopyEngine> engine = New<DmaCopyEngine>(*gpus_[gpu]);
        // The engine's Init returns 0 for success, unlike the calls here that are tested with
        // Failed.
        if (!engine || engine->Init() != 0) {
            return kOutOfMemory;
        }
        // The pipeline set takes ownership, so the engine goes away with the set and before the
        // GPU device it was made on.
        pipelineSets_[gpu]->AttachDmaEngine(std::move(engine));
    }
    for (uint32_t gpu = 0; gpu < GpuCount(); ++gpu) {
        YUB_RETURN_IF_FAILED(CreateInternalSubmission(gpu));
    }
    // With the setting off, fetchShaders_ stays null and FetchShaders() returns null.
    if (Settings().fetchShaderCache) {
        // Rounds up to the next multiple of 32: 33 becomes 64 / 32 * 32 = 64, while 64 gives 95 /
        // 32 * 32 and stays 64.
        const uint32_t buckets =
            (Settings().fetchShaderCacheBuckets + kBucketGranule - 1) / kBucketGranule * kBucketGranule;
        fetchShaders_ = New<FetchShaderCache>(buckets);
        if (!fetchShaders_) {
            return kOutOfMemory;
        }
        if (!fetchShaders_->AllocBuckets()) {
            return kFail;
        }
    }
    return kOk;
}

// The command list is left recording: the internal operations add to it and submit it.
HResult HwlDeviceContext::CreateInternalSubmission(uint32_t gpu) {
    constexpr uint32_t kInternalQueueKind = 2;
    constexpr uint32_t kCopyList = 2;
    constexpr uint32_t kInternalInitMode = 2;
    InternalSubmission& internal = internal_[gpu];
    internal.queue = gpus_[gpu]->CreateSubmitQueue({.context = this, .kind = kInternalQueueKind, .gpuIndex = gpu});
    if (!internal.queue) {
        return kFail;
    }
    internal.pool = New<HwlChunkPool>(*this, Settings().copyChunkBytes, 0, 0, gpu);
    if (!internal.pool || Failed(internal.pool->CreateSubAllocators())) {
        // The queue made above stays in internal_ until the destructor; only the pool without its
        // suballocators is dropped here.
        internal.pool.reset();
        return kFail;
    }
    internal.list = HwlCmdList::Create(*gpus_[gpu], internal.pool.get(), kCopyList, kInternalInitMode);
    return internal.list ? kOk : kOutOfMemory;
}

// Takes the first free slot and does not look for duplicates: an object registered twice fills two
// slots and needs two calls of UnregisterObject.
void HwlDeviceContext::RegisterObject(void* object) {
    LockGuard guard(*registrationLock_);
    if (auto slot = std::ranges::find(registered_, nullptr); slot != registered_.end()) {
        *slot = object;
    }
}

void HwlDeviceContext::UnregisterObject(void* object) {
    LockGuard guard(*registrationLock_);
    if (auto slot = std::ranges::find(registered_, object); slot != registered_.end()) {
        *slot = nullptr;
    }
}

uint32_t HwlDeviceContext::CollectRegistered(std::array<void*, kRegistrationSlots>& out) {
    LockGuard guard(*registrationLock_);
    uint32_t count = 0;
    for (void* object : registered_) {
        if (object) {
            out[count++] = object;
        }
    }
    return count;
}

// The bits are tested in the order universal, compute, copy, and the first one set decides: a type
// of 3 is universal although its compute bit is set too. No known bit gives None.
HwlDeviceContext::EngineKind HwlDeviceContext::EngineKindForQueue(uint32_t queueType) const {
    const HwlDeviceSettings& s = Settings();
    if (queueType & Universal) {
        return EngineKind::Universal;
    }
    if (queueType & Compute) {
        // Any nonzero setting sends compute queues to the universal engine, where ChooseEngine
        // never runs out.
        return s.computeQueueEngines == 0 ? EngineKind::Compute : EngineKind::Universal;
    }
    if (queueType & Copy) {
        // By the setting: the copy engines, the compute engines, or past them the universal one.
        constexpr EngineKind kCopyQueueEngines[] = {EngineKind::Copy, EngineKind::Compute};
        return s.copyQueueEngines < std::size(kCopyQueueEngines) ? kCopyQueueEngines[s.copyQueueEngines]
                                                                 : EngineKind::Universal;
    }
    return EngineKind::None;
}

// A GPU serves any number of universal queues, but each compute and copy engine only one queue at a time.
uint32_t HwlDeviceContext::ChooseEngine(uint32_t gpu, uint32_t queueType) {
    if (gpu >= ddi::kMaxGpus) {
        return kNoEngine;
    }
    LockGuard guard(*usageLock_);
    const std::array<uint32_t, kEnginesPerGpu>& use = engineUse_[gpu];
    switch (EngineKindForQueue(queueType)) {
    case EngineKind::Universal: return 0;
    case EngineKind::Compute: {
        // The first of the least used engines wins. With engine 3 in use and 4 idle, the iterator
        // stands at 4, and its distance from the start of the whole row is the engine number.
        const auto least = std::min_element(use.begin() + kFirstComputeEngine, use.end());
        return *least == 0 ? static_cast<uint32_t>(least - use.begin()) : kNoEngine;
    }
    case EngineKind::Copy:
        // One idle copy engine is enough. Engine 1 wins a tie; engine 2 is taken only when 1 is in
        // use and 2 is not.
        if (std::min(use[1], use[2]) == 0) {
            return use[2] < use[1] ? 2 : 1;
        }
        return kNoEngine;
    default: return kNoEngine;
    }
}

// Numbers out of range are ignored, which includes kNoEngine.
void HwlDeviceContext::AddEngineUse(uint32_t gpu, uint32_t engine) {
    if (gpu < ddi::kMaxGpus && engine < kEnginesPerGpu) {
        LockGuard guard(*usageLock_);
        ++engineUse_[gpu][engine];
    }
}

void HwlDeviceContext::RemoveEngineUse(uint32_t gpu, uint32_t engine) {
    if (gpu < ddi::kMaxGpus && engine < kEnginesPerGpu) {
        LockGuard guard(*usageLock_);
        uint32_t& count = engineUse_[gpu][engine];
        // Subtracts 1 only from a nonzero count; a wrapped count would make the engine look busy
        // for good.
        count -= count != 0;
    }
}

uint64_t HwlDeviceContext::MemoryBudget() const {
    const ddi::GpuCaps& caps = chip_.Info().Caps();
    uint64_t memory = caps.visibleMemoryBytes.Value() + caps.invisibleMemoryBytes.Value();
    // The adapter's general memory size stands in when the caps report neither visible nor
    // invisible memory.
    if (memory == 0) {
        memory = chip_.Info().Gpu().memoryBytes;
    }
    return static_cast<uint64_t>(static_cast<double>(memory) * kBudgetShare);
}

bool HwlDeviceContext::TryReserveMemory(uint64_t bytes) {
    const uint64_t budget = MemoryBudget();
    LockGuard guard(budgetLock_);
    // The first test keeps budget - bytes from wrapping below zero, and the subtraction avoids a
    // sum that could overflow. With a budget of 700 and 650 reserved, 100 bytes fail as 650 > 600,
    // while 50 just fit.
    if (bytes > budget || reservedMemory_ > budget - bytes) {
        return false;
    }
    reservedMemory_ += bytes;
    return true;
}

void HwlDeviceContext::ReleaseReservedMemory(uint64_t bytes) {
    LockGuard guard(budgetLock_);
    // Giving back more than is reserved stops at zero instead of wrapping to a huge count that
    // would refuse every later reservation.
    reservedMemory_ -= std::min(bytes, reservedMemory_);
}

}  // namespace yub
