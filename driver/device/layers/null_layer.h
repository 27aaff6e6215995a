#pragma once

#include <cstdint>

#include "driver/device/layers/device_layer.h"

namespace yub {

// The layer of kind 6, which the debugging setting puts between the marker layer and the hardware device. It answers
// about half of the device's operations itself, without the GPU: most do nothing or give a fixed answer, every map
// gets the same zeroed scratch area, and residency reports every resource as resident. The others, among them the
// creation of every object, still reach the hardware device.
class NullLayer final : public DeviceLayer {
public:
    static constexpr uint32_t kScratchSize = 0x10000000;
    static constexpr uint32_t kScratchAlignment = 4096;

    // Null unless the setting asks for the layer, and when there is no memory.
    static DeviceLayer* Create(const LayerCreateArgs& args);

    NullLayer(DdiDevice& device, DeviceLayer* parent) : DeviceLayer(device, parent, LayerKind::Null) {}
    ~NullLayer() override;

    HResult InitScratch();
    // The pitches of a subresource of these extents in the scratch area; a null data pointer when it does not fit.
    void MapExtent(uint32_t bitsPerElement, uint32_t width, uint32_t height, uint32_t depth,
                   MappedSubresource& out) const;
    std::byte* ScratchBase() const { return scratchBase_; }

    HResult Reset() override { return kOk; }
    void Destroy() override;

    void SetPrimitiveTopology(uint32_t) override {}
    uint32_t FlushAll(uint32_t) override { return 1; }
    HResult ReportMemoryResource(const void*, uint32_t) override { return kOk; }
    uint32_t FlushMain(uint32_t) override { return 0; }
    HResult QueryDeviceInfo(uint32_t*) override { return kOk; }
    uint32_t DefaultPair(uint32_t*) override { return 0; }
    uint32_t DefaultLevels(uint32_t*) override { return 0; }
    HResult SetRegisterListMode(uint32_t) override { return kOk; }
    void ReadModeCounter(uint64_t*) override {}
    HResult ResetModeCounter() override { return kOk; }
    void GetModeInfo(uint32_t*) override {}
    void MarkModeFrame() override {}

    void EndQuery(Query*) override {}
    void BeginQuery(Query*) override {}
    // Never waits for the GPU, and answers S_OK whatever the query says.
    HResult GetQueryData(Query* query, void* output, uint32_t size, uint32_t flags) override;

    void MapSubresource(ResourceObject* resource, uint32_t subresource, uint32_t type, uint32_t flags,
                        MappedSubresource* out) override;
    void MapSubresourceWithWord(ResourceObject* resource, uint32_t subresource, uint32_t type, uint32_t flags,
                                MappedSubresource* out, uint32_t) override {
        MapSubresource(resource, subresource, type, flags, out);
    }

    HResult ReportMemoryList(const ResourceWordsRecord* record) override;
    HResult RotateResourceIdentities(const ResourceArrayRecord*) override { return kOk; }
    HResult SubmitMemoryListA(ResourceObject* const*, uint32_t, uint32_t) override { return kOk; }
    HResult SubmitMemoryListB(ResourceObject* const*, uint32_t*, uint32_t) override { return kOk; }

    // The resource operations that need no GPU; creation and destruction pass on.
    void Unmap(DeviceResource*, uint32_t) override {}
    void UnmapDirect(DeviceResource*, uint32_t, uint32_t) override {}
    void RenameIfDiscard(DeviceResource*, uint32_t, const RenameRecord*) override {}
    void UpdateSubresource(DeviceResource*, uint32_t, const ddi::Box*, const void*, uint32_t, uint32_t,
                           uint32_t) override {}
    void UpdateSubresourceDirect(DeviceResource*, uint32_t, const ddi::Box*, const void*, uint32_t, uint32_t,
                                 uint32_t) override {}
    void FlushPendingResource(DeviceResource*) override {}
    void CopyTextureRegion(DeviceResource*, uint32_t, uint32_t, uint32_t, uint32_t, DeviceResource*, uint32_t,
                           const ddi::Box*) override {}
    void CopyResource(DeviceResource*, DeviceResource*) override {}
    void ResolveSubresource(DeviceResource*, uint32_t, DeviceResource*, uint32_t, uint32_t) override {}
    HResult Present(const PresentRecord*) override { return kOk; }
    uint32_t PresentCopy(const PresentCopyRecord*) override { return 0; }
    void SetCpuWriteMark(DeviceResource*, uint32_t) override {}

private:
    void* scratchBlock_ = nullptr;
    std::byte* scratchBase_ = nullptr;
    uint32_t scratchSize_ = 0;
};

}  // namespace yub
