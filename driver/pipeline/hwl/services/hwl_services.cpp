#include "driver/pipeline/hwl/services/hwl_services.h"

#include "driver/device/adapter/adapter.h"
#include "driver/device/resources/open_data.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/memory/memory_manager.h"
#include "driver/pipeline/cmdlist/chunk_pool.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/cmdlist/submit_queue.h"
#include "driver/pipeline/hwl/alloc_context.h"
#include "driver/pipeline/hwl/internal_ops.h"
#include "driver/pipeline/hwl/queue_submitter.h"
#include "driver/pipeline/hwl/services/cmd_list_recorder.h"
#include "driver/pipeline/hwl/services/gpu_device_services.h"
#include "driver/pipeline/hwl/services/internal_ops_on_gpu.h"
#include "driver/pipeline/hwl/services/resource_surface.h"
#include "driver/pipeline/hwl/surface.h"
#include "driver/pipeline/hwl_device_context.h"
#include "driver/pipeline/objects/command_queue.h"
#include "driver/pipeline/objects/residency.h"

namespace yub {
namespace {

// GPU memory that one Direct3D 12 object owns, made through the allocation context.
class HwlHeldMemory final : public HwlGpuMemory {
public:
    explicit HwlHeldMemory(UniquePtr<HwlMemHolder> holder) : holder_(std::move(holder)) {}
    ~HwlHeldMemory() override {
        if (maps_ != 0) {
            holder_->Unmap();
        }
    }

    uint64_t GpuAddress() const override { return holder_->Memory().GetGpuAddress(); }
    uint64_t Size() const override { return holder_->Memory().GetSize(); }
    ddi::AllocationHandle Handle() const override { return holder_->Memory().GetAllocationHandle(); }
    std::byte* Map() override {
        std::byte* address = holder_->Map();
        maps_ += address != nullptr;
        return address;
    }
    void Unmap() override {
        if (maps_ != 0) {
            --maps_;
            holder_->Unmap();
        }
    }

private:
    UniquePtr<HwlMemHolder> holder_;
    uint32_t maps_ = 0;
};

}  // namespace

UniquePtr<HwlDeviceServices> HwlDeviceServices::Create(HwlDevice& owner, HwlDeviceContext& context) {
    UniquePtr<HwlDeviceServices> services = New<HwlDeviceServices>(owner, context);
    if (!services) {
        return nullptr;
    }
    for (uint32_t gpu = 0; gpu < services->GpuCount(); ++gpu) {
        HwlGpuDevice* device = context.GpuDevice(gpu);
        if (!device) {
            return nullptr;
        }
        UniquePtr<HwlGpuDeviceServices> gpuServices = New<HwlGpuDeviceServices>(*services, *device);
        UniquePtr<HwlInternalOps> ops = New<HwlGpuInternalOps>(context.PipelineSet(gpu), context.DmaEngine(gpu));
        if (!gpuServices || !ops || !gpuServices->Init()) {
            return nullptr;
        }
        services->AdoptGpu(gpu, gpuServices.release(), ops.release());
    }
    return services;
}

HwlDeviceServices::HwlDeviceServices(HwlDevice& owner, HwlDeviceContext& context)
    : HwlContextServices(owner, owner.GetAdapter().Ddi()), context_(context) {}

HwlEngineKind HwlDeviceServices::EngineKindForQueue(uint32_t queueFlags) const {
    return static_cast<HwlEngineKind>(ToUnderlying(context_.EngineKindForQueue(queueFlags)));
}

uint32_t HwlDeviceServices::ChooseEngine(uint32_t gpu, uint32_t queueFlags) {
    const uint32_t engine = context_.ChooseEngine(gpu, queueFlags);
    return engine == HwlDeviceContext::kNoEngine ? kNoEngine : engine;
}

void HwlDeviceServices::AddEngineUse(uint32_t gpu, uint32_t engine) {
    context_.AddEngineUse(gpu, engine);
}

void HwlDeviceServices::RemoveEngineUse(uint32_t gpu, uint32_t engine) {
    context_.RemoveEngineUse(gpu, engine);
}

HwlListPool* HwlDeviceServices::CreateChunkPool(uint32_t chunkSize, bool bundles, uint32_t gpu) {
    return New<HwlChunkListPool>(*this, chunkSize, bundles, gpu).release();
}

// The request's flag bits are those of the allocation context's descriptions, and its memory flags the list of
// memory kinds.
HwlStatus HwlDeviceServices::CreateMemory(const HwlMemoryRequest& request, UniquePtr<HwlGpuMemory>& out) {
    out = nullptr;
    const HwlAllocDesc desc{.size = request.size,
                            .flags = request.flags,
                            .alignment = request.alignment,
                            .memoryKinds = request.memoryFlags,
                            .classWord = request.classWord,
                            .creationGpuMask = request.creationGpuMask,
                            .visibilityGpuMask = request.visibleGpuMask,
                            .resourceData = request.resourceData};
    UniquePtr<HwlMemHolder> holder;
    YUB_RETURN_STATUS(CreateObjectFromDesc(*context_.AllocContext(), desc, holder));
    out = New<HwlHeldMemory>(std::move(holder));
    return out ? HwlStatus::Ok : HwlStatus::OutOfMemory;
}

HwlStatus HwlDeviceServices::OpenMemory(std::span<const std::byte> data, uint32_t handle, uint32_t gpu,
                                        UniquePtr<HwlGpuMemory>& out) {
    out = nullptr;
    const std::optional<SharedOpenData> record = ReadSharedOpenData(data);
    if (!record || handle == 0) {
        return HwlStatus::MissingData;
    }
    const HwlExistingAllocation existing = {.allocation = handle, .size = record->size, .gpuIndex = gpu};
    UniquePtr<HwlMemHolder> holder;
    YUB_RETURN_STATUS(CreateObjectFromResource(*context_.AllocContext(), existing, holder));
    out = New<HwlHeldMemory>(std::move(holder));
    return out ? HwlStatus::Ok : HwlStatus::OutOfMemory;
}

HwlSurface* HwlDeviceServices::CreateSurface(const HwlResourceLayout& layout) {
    constexpr uint32_t kFirstGpu = 0;
    return HwlResourceSurface::Create(layout, context_.GpuDevice(kFirstGpu));
}

HResult HwlDeviceServices::MakeResident(const ResidencyList& list, ddi::ResidencyArgs& args) {
    constexpr uint32_t kKernelResidency = 1;
    HwlResidencyRequest request;
    const HResult result = context_.AllocContext()->SubmitResidency(
        std::span(list.allocations.data(), list.allocations.size()), kKernelResidency, request);
    if (Failed(result)) {
        return result;
    }
    // The runtime waits for this fence before the allocations are used.
    args.pagingFence = request.pagingFence;
    if (request.pending && args.pending) {
        *args.pending = 1;
    }
    if (list.needsWait) {
        YUB_RETURN_IF_FAILED(WaitForInternalIdle(list, args));
    }
    return result;
}

HResult HwlDeviceServices::UpdateGpuAddresses(const void* queue, std::span<const ddi::AddressUpdate> updates,
                                              bool doNotWait) {
    if (!queue) {
        return kInvalidArg;
    }
    return static_cast<const CommandQueue*>(queue)->SubmitQueue().SubmitAddressUpdates(updates, doNotWait);
}

HResult HwlDeviceServices::WaitForInternalIdle(const ResidencyList& list, ddi::ResidencyArgs& args) {
    constexpr uint32_t kFirstGpu = 0;
    LockGuard guard(context_.LockC());
    HwlCmdList* internal = context_.InternalList(kFirstGpu);
    HwlSubmitQueue* queue = context_.InternalQueue(kFirstGpu);
    HwlChunkPool* pool = context_.InternalPool(kFirstGpu);
    HwlInternalOps* ops = InternalOps(kFirstGpu);
    if (!internal || !queue || !pool || !ops) {
        return kFail;
    }
    HwlCmdListRecorder recorder(*internal, HwlListType::Copy);
    for (const HwlSurface* surface : list.surfaces) {
        ops->FillMetadata(*surface, kWholeSurfaceMetadata, 0, 0, recorder);
    }
    const HwlStatus closed = internal->Close();
    // The fill must not run before the memory is resident; once it has run the runtime need not wait again.
    if (args.pagingFence != 0 && args.pagingFence > Owner().PagingFence(kFirstGpu)) {
        GpuMemoryManager* manager = Owner().MemoryManager();
        if (!manager) {
            return kFail;
        }
        YUB_RETURN_IF_FAILED(manager->GpuWaitPagingFence(queue->GpuContext(), args.pagingFence, kFirstGpu));
        args.pagingFence = 0;
    }
    HwlStatus status = closed;
    if (closed == HwlStatus::Ok) {
        status = queue->Submit(*internal);
        queue->WaitIdle();
    }
    // The internal list is left recording for the next internal work.
    pool->Recycle();
    const HwlStatus reopened = internal->Reset(pool);
    return ToHresult(status != HwlStatus::Ok ? status : reopened);
}

bool HwlDeviceServices::TryReserveMemory(uint64_t size) {
    return context_.TryReserveMemory(size);
}

void HwlDeviceServices::ReleaseReservedMemory(uint64_t size) {
    context_.ReleaseReservedMemory(size);
}

LockCs& HwlDeviceServices::LockA() {
    return context_.LockA();
}

}  // namespace yub
