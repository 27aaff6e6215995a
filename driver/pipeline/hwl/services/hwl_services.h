#pragma once

#include <cstdint>

#include "driver/core/heap.h"
#include "driver/pipeline/context_services.h"

namespace yub {

class HwlDevice;
class HwlDeviceContext;

// What the Direct3D 12 objects of a device ask of the hardware layer, answered by the device's hardware-layer context
// and the hardware-layer devices of its GPUs. It lives as long as the context and goes before it.
class HwlDeviceServices final : public HwlContextServices {
public:
    // Null without memory.
    static UniquePtr<HwlDeviceServices> Create(HwlDevice& owner, HwlDeviceContext& context);

    HwlDeviceServices(HwlDevice& owner, HwlDeviceContext& context);

    HwlDeviceContext& Context() const { return context_; }

    HwlEngineKind EngineKindForQueue(uint32_t queueFlags) const override;
    uint32_t ChooseEngine(uint32_t gpu, uint32_t queueFlags) override;
    void AddEngineUse(uint32_t gpu, uint32_t engine) override;
    void RemoveEngineUse(uint32_t gpu, uint32_t engine) override;

    HwlListPool* CreateChunkPool(uint32_t chunkSize, bool bundles, uint32_t gpu) override;
    HwlStatus CreateMemory(const HwlMemoryRequest& request, UniquePtr<HwlGpuMemory>& out) override;
    // MissingData when the open data is not that of a shared heap.
    HwlStatus OpenMemory(std::span<const std::byte> data, uint32_t handle, uint32_t gpu,
                         UniquePtr<HwlGpuMemory>& out) override;
    HwlSurface* CreateSurface(const HwlResourceLayout& layout) override;
    HResult MakeResident(const ResidencyList& list, ddi::ResidencyArgs& args) override;
    HResult UpdateGpuAddresses(const void* queue, std::span<const ddi::AddressUpdate> updates, bool doNotWait) override;
    bool TryReserveMemory(uint64_t size) override;
    void ReleaseReservedMemory(uint64_t size) override;

    LockCs& LockA() override;

private:
    // Fills the metadata of the list's surfaces on the first GPU's internal submission and waits until it has run.
    HResult WaitForInternalIdle(const ResidencyList& list, ddi::ResidencyArgs& args);

    HwlDeviceContext& context_;
};

}  // namespace yub
