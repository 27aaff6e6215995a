#pragma once

#include <cstdint>

#include "driver/core/heap.h"
#include "driver/pipeline/cmdlist/chunk_pool.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl/list_pool.h"
#include "driver/pipeline/hwl/list_recorder.h"

namespace yub {

class HwlDeviceServices;

// The chunk pool of one GPU of a command allocator.
class HwlChunkListPool final : public HwlListPool {
public:
    HwlChunkListPool(HwlDeviceServices& owner, uint32_t chunkSize, bool bundles, uint32_t gpu);

    HResult Init() override;
    void Recycle() override;

    HwlChunkPool& Chunks() { return pool_; }

private:
    HwlChunkPool pool_;
};

// A Direct3D 12 list's recorder on one GPU: the hardware-layer command list, which writes the packets.
class HwlCmdListRecorder final : public HwlListRecorder {
public:
    // Null when the list cannot be made or started.
    static HwlCmdListRecorder* Create(HwlGpuDevice& device, const HwlRecorderDesc& desc);

    HwlCmdListRecorder(UniquePtr<HwlCmdList> list, HwlListType type);
    // Records into a list that another owner keeps, such as the device context's internal list.
    HwlCmdListRecorder(HwlCmdList& list, HwlListType type);

    static HwlCmdList& ListOf(HwlListRecorder& recorder) { return static_cast<HwlCmdListRecorder&>(recorder).List(); }
    HwlCmdList& List() const { return *list_; }

    void Release() override;
    HResult Begin() override;
    HResult Reset(HwlListPool* pool) override;
    HResult Close() override;

    void SetDescriptorLayout(uint32_t stage, HwlDescriptorLayout* layout) override;
    void SetPipeline(HwlGfxPso* pipeline) override;
    void SetComputePipeline(HwlComputePso* pipeline) override;
    void SetGraphicsRootValue(HwlDescriptorLayout* layout, HwlGfxPso* pipeline, uint32_t stage, uint32_t parameter,
                              std::span<const uint32_t> values) override;
    void SetComputeRootValue(HwlDescriptorLayout* layout, uint32_t parameter,
                             std::span<const uint32_t> values) override;
    void RefreshBlendOptimisation(bool force) override;
    void SetPrimitiveState(HwlGfxPso* pipeline, uint32_t primitive, uint32_t controlPoints) override;
    void Draw(uint32_t vertices, uint32_t instances, uint32_t firstVertex, uint32_t firstInstance,
              bool predicated) override;
    void DrawIndexed(uint32_t indices, uint32_t instances, uint32_t firstIndex, int32_t baseVertex,
                     uint32_t firstInstance, bool predicated) override;
    void Dispatch(uint32_t x, uint32_t y, uint32_t z, bool predicated) override;
    void ResetGraphicsUserData() override;
    void ResetComputeUserData() override;
    void ExecuteBundle(HwlListRecorder& bundle, bool markers) override;

    void PatchRecordedPackets(const HwlSlotRecord& record) override;
    void ExecuteChained(HwlListRecorder& next) override;
    void ClearChain(HwlStream stream) override;

private:
    // The first failure that the list's own error does not hold; Close reports it.
    void Fail(HResult result);

    UniquePtr<HwlCmdList> owned_;
    HwlCmdList* list_;
    HResult error_ = kOk;
};

}  // namespace yub
