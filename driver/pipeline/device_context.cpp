/*
 * Keeps the per-GPU devices and internal submission objects of one device, and decides which
 * hardware engine a queue runs on. AdoptGpu fills a GPU's slots, and the context deletes what they
 * hold when it is destroyed. EngineKindForQueue turns queue flags and settings into an engine
 * kind, and ChooseEngine picks an engine of that kind from the use counts. Choosing does not count
 * as use: AddEngineUse and RemoveEngineUse change the counts, and all three take usageLock_.
 */
#include "driver/pipeline/device_context.h"

#include <algorithm>
#include <bit>

#include "driver/device/adapter/adapter.h"
#include "driver/device/adapter/ddi_adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/pipeline/hwl/chunk_pool.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/internal_ops.h"
#include "driver/pipeline/hwl/surface.h"
#include "driver/pipeline/resource_layout.h"
#include "platform/ddi/records/command_lists.h"
#include "support/bits.h"
#include "support/not_built.h"

namespace yub {
namespace {

// Indexes into a GPU's row of engineUse_. Compute engines run from 3 to the end of the row, so any
// new kind of engine must go before them or change the search in ChooseEngine.
constexpr uint32_t kUniversalEngine = 0;
constexpr uint32_t kFirstCopyEngine = 1;
constexpr uint32_t kSecondCopyEngine = 2;
constexpr uint32_t kFirstComputeEngine = 3;

}  // namespace

// The caller owns the returned pointer. If Init fails, the UniquePtr destroys the context before
// null is returned.
HwlDeviceContext* HwlDeviceContext::Create(DeviceBase& owner) {
    UniquePtr<HwlDeviceContext> context = New<HwlDeviceContext>(owner, owner.GetAdapter().Ddi());
    if (!context || Failed(context->Init())) {
        return nullptr;
    }
    return context.release();
}

HwlDeviceContext::HwlDeviceContext(DeviceBase& owner, const DdiAdapter& adapter) : owner_(owner), adapter_(adapter) {}

HwlDeviceContext::~HwlDeviceContext() {
    for (uint32_t gpu = 0; gpu < kMaxGpus; ++gpu) {
        Delete(internalOps_[gpu]);
        Delete(gpuDevices_[gpu]);
    }
}

HResult HwlDeviceContext::Init() {
    return NOT_BUILT("the per-GPU devices and internal submission objects of the device context");
}

const HwlDeviceSettings& HwlDeviceContext::Settings() const {
    return adapter_.Settings();
}

// Capped because the per-GPU arrays have kMaxGpus entries, however many GPUs the adapter reports.
uint32_t HwlDeviceContext::GpuCount() const {
    return std::min(adapter_.GpuCount(), kMaxGpus);
}

// Takes ownership of both objects and deletes those they replace. The index is not checked, and an
// object already in the slot must not be passed again, as it would be deleted while still stored.
void HwlDeviceContext::AdoptGpu(uint32_t gpu, HwlGpuDevice* device, HwlInternalOps* ops) {
    Delete(std::exchange(gpuDevices_[gpu], device));
    Delete(std::exchange(internalOps_[gpu], ops));
}

// A mask of 0 means the first GPU; otherwise the lowest set bit decides, so 0b0110 gives GPU 1.
// The output is written even when the answer is false, and the range test must precede the array
// access.
bool HwlDeviceContext::GpuOfNodeMask(uint32_t nodeMask, uint32_t& gpu) const {
    gpu = nodeMask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(nodeMask));
    return gpu < GpuCount() && gpuDevices_[gpu] != nullptr;
}

// The order of the tests sets the priority: Direct wins over Compute, and Compute over Copy, when
// several flags are set.
HwlEngineKind HwlDeviceContext::EngineKindForQueue(uint32_t queueFlags) const {
    const HwlDeviceSettings& settings = Settings();
    if (queueFlags & ToUnderlying(ddi::QueueFlag::Direct)) {
        return HwlEngineKind::Universal;
    }
    if (queueFlags & ToUnderlying(ddi::QueueFlag::Compute)) {
        return settings.computeQueueEngines == 0 ? HwlEngineKind::Compute : HwlEngineKind::Universal;
    }
    if (queueFlags & ToUnderlying(ddi::QueueFlag::Copy)) {
        switch (settings.copyQueueEngines) {
        case 0: return HwlEngineKind::Copy;
        case 1: return HwlEngineKind::Compute;
        default: return HwlEngineKind::Universal;
        }
    }
    return HwlEngineKind::None;
}

uint32_t HwlDeviceContext::ChooseEngine(uint32_t gpu, uint32_t queueFlags) {
    LockGuard guard(usageLock_);
    const std::array<uint32_t, kEnginesPerGpu>& use = engineUse_[gpu];
    switch (EngineKindForQueue(queueFlags)) {
    // The universal engine is shared, so it is given out whatever its use count.
    case HwlEngineKind::Universal: return kUniversalEngine;
    case HwlEngineKind::Compute: {
        // Compute engines are given out only while unused. With counts 1, 0, 0 from engine 3 on,
        // the first zero wins and engine 4 is chosen.
        const auto least = std::min_element(use.begin() + kFirstComputeEngine, use.end());
        return *least == 0 ? static_cast<uint32_t>(least - use.begin()) : kNoEngine;
    }
    case HwlEngineKind::Copy:
        if (std::min(use[kFirstCopyEngine], use[kSecondCopyEngine]) != 0) {
            return kNoEngine;
        }
        // On a tie the first copy engine wins; the second is taken only when the first is in use.
        return use[kSecondCopyEngine] < use[kFirstCopyEngine] ? kSecondCopyEngine : kFirstCopyEngine;
    case HwlEngineKind::None: break;
    }
    return kNoEngine;
}

// The engine is not checked, so callers must deal with kNoEngine before they get here.
void HwlDeviceContext::AddEngineUse(uint32_t gpu, uint32_t engine) {
    LockGuard guard(usageLock_);
    ++engineUse_[gpu][engine];
}

// Must match an earlier AddEngineUse: the count is unsigned, so going below zero would wrap to a
// huge value and make the engine look busy.
void HwlDeviceContext::RemoveEngineUse(uint32_t gpu, uint32_t engine) {
    LockGuard guard(usageLock_);
    --engineUse_[gpu][engine];
}

// The caller owns the pool, and gets null if it could not be allocated.
HwlChunkPool* HwlDeviceContext::CreateChunkPool(uint32_t chunkSize, bool bundles, uint32_t gpu) {
    return New<HwlChunkPool>(*this, chunkSize, bundles, gpu).release();
}

HwlStatus HwlDeviceContext::CreateMemory(const HwlMemoryRequest&, UniquePtr<HwlGpuMemory>& out) {
    out = nullptr;
    return NOT_BUILT("GPU memory through the device context's allocation context");
}

HwlStatus HwlDeviceContext::OpenMemory(const void*, uint32_t, uint32_t, UniquePtr<HwlGpuMemory>& out) {
    out = nullptr;
    return NOT_BUILT("opening GPU memory of another process through the allocation context");
}

HwlStatus HwlDeviceContext::ComputeLayout(uint32_t gpu, HwlResourceLayout& layout) {
    return HwlComputeResourceLayout(adapter_.LayoutService(gpu), layout);
}

HwlSurface* HwlDeviceContext::CreateSurface(const HwlResourceLayout&) {
    return NOT_BUILT("the surfaces of resources");
}

bool HwlDeviceContext::TryReserveMemory(uint64_t) {
    return NOT_BUILT("the memory budget of the device context");
}

void HwlDeviceContext::ReleaseReservedMemory(uint64_t) {
    NOT_BUILT("the memory budget of the device context");
}

HResult HwlDeviceContext::MakeResident(std::span<const ddi::AllocationHandle>) {
    return NOT_BUILT(
        "making allocations resident through the allocation context, and the wait for the first GPU's internal "
        "submission");
}

HResult HwlDeviceContext::UpdateGpuAddresses(const void*, std::span<const ddi::AddressUpdate>, bool) {
    return NOT_BUILT("submitting address updates on a queue's GPU context");
}

}  // namespace yub
