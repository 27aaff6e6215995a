#pragma once

#include <array>
#include <cstdint>

#include "driver/pipeline/hwl/gpu_device_objects.h"
#include "driver/pipeline/hwl/gpu_services.h"
#include "driver/pipeline/hwl/query_writer.h"

namespace yub {

class HwlCmdList;
class HwlDeviceServices;
class HwlGpuDevice;

// The queries of one kind, written by the GPU device's handler of that kind.
class HwlQueryHandlerWriter final : public HwlQueryWriter {
public:
    explicit HwlQueryHandlerWriter(const HwlQueryHandler& handler) : handler_(handler) {}

    uint32_t ElementSize() const override;
    void Begin(HwlListRecorder& list, uint64_t address) override;
    void End(HwlListRecorder& list, uint64_t address) override;
    bool ResolveNeedsShader(uint32_t count) const override;
    void Resolve(HwlListRecorder& list, uint64_t source, uint32_t count, uint64_t destination,
                 HwlInternalOps& ops) override;

private:
    const HwlQueryHandler& handler_;
};

// The GPU device of one GPU as the Direct3D 12 objects see it: its lists and queues, and the descriptors it packs.
class HwlGpuDeviceServices final : public HwlGpuServices {
public:
    HwlGpuDeviceServices(HwlDeviceServices& owner, HwlGpuDevice& device);
    ~HwlGpuDeviceServices() override;

    // Makes the query writers; false without memory.
    bool Init();
    HwlGpuDevice& Device() const { return device_; }

    HwlListRecorder* CreateCmdList(const HwlRecorderDesc& desc) override;
    HwlCommandSignature* CreateCommandSignature(const HwlCommandSignatureDesc& desc) override;
    HwlQueueSubmitter* CreateSubmitQueue(const HwlSubmitterDesc& desc) override;
    uint32_t GetDescriptorSize(HwlDescriptorKind kind) override;

    void PackRenderTargetView(const HwlViewRecord& record, void* descriptor) override;
    void PackDepthStencilView(const HwlViewRecord& record, void* descriptor) override;
    void PackImageView(const HwlViewRecord* record, void* descriptor) override;
    void PackBufferView(const HwlViewRecord& record, void* descriptor) override;
    void PackCounterView(const HwlCounterRecord& record, void* descriptor) override;
    void PackConstantBufferView(const HwlBufferRange& range, void* descriptor) override;
    void PackSampler(const HwlSamplerRecord& record, void* descriptor) override;
    void BuildBufferDescriptor(const HwlBufferRange& range, uint32_t elementSize, uint32_t numberType,
                               HwlShortDescriptor& out) override;
    void BuildConstantBufferDescriptor(uint64_t address, HwlShortDescriptor& out) override;
    void BuildVertexBufferDescriptor(const HwlVertexBufferRecord& record, HwlShortDescriptor& out) override;
    void BuildStreamOutTarget(std::span<const uint32_t, 6> view, HwlStreamOutTarget& out) override;

    HwlDescribedView LookUpRenderTargetView(ddi::CpuDescriptor descriptor) override;
    HwlDescribedView LookUpDepthStencilView(ddi::CpuDescriptor descriptor) override;
    HwlDescribedView DescribeUnorderedAccessView(const HwlSurface* surface, ddi::GpuDescriptor gpu,
                                                 ddi::CpuDescriptor cpu) override;

    uint32_t RenderTargetDescriptorSize() override;
    uint32_t DepthStencilDescriptorSize() override;

    void SetRenderTargets(std::span<const std::byte> descriptors, uint32_t first, uint32_t count,
                          HwlListRecorder& list) override;
    void SetDepthStencilView(const void* descriptor, HwlListRecorder& list) override;
    void SetViewports(std::span<const ddi::Viewport> viewports, uint32_t clearCount, HwlListRecorder& list) override;
    void SetScissors(std::span<const ddi::Rect> rectangles, uint32_t clearCount, HwlListRecorder& list) override;
    void WriteBlendConstants(const std::array<float, 4>& factor, HwlListRecorder& list) override;
    void WriteStencilRefMask(uint32_t word, HwlListRecorder& list) override;
    void SetPredication(const HwlSurface* surface, uint64_t offset, uint32_t operation, HwlListRecorder& list) override;
    void SetInternalOpMode(HwlListRecorder& list, bool entering) override;
    // Starts (0) or stops (1) the pipeline statistics on the list's current stream.
    static void WritePipelineStatsEvent(HwlCmdList& list, uint32_t stop);
    void SetStreamOutTargets(std::span<const HwlStreamOutTarget> targets, uint32_t first,
                             HwlListRecorder& list) override;
    void SetVertexBuffer(const HwlShortDescriptor& descriptor, uint32_t slot, HwlListRecorder& list) override;
    void SetIndexBuffer(const HwlIndexBufferRecord& record, HwlListRecorder& list) override;

    void FullFlush(HwlListRecorder& list) override;
    void EmitCacheEvent(HwlListRecorder& list, HwlCacheEvent event) override;
    void AliasingBarrier(const HwlSurface* surface, HwlListRecorder& list) override;
    void Transition(HwlListRecorder& list, const HwlSurface& surface, uint32_t first, uint32_t last, uint32_t before,
                    uint32_t after) override;

    HwlQueryWriter* QueryHandler(HwlQueryKind kind) override;

private:
    HwlDeviceServices& owner_;
    HwlGpuDevice& device_;
    // Of every query kind, as the GPU device's handlers.
    std::array<HwlQueryHandlerWriter*, HwlQueryHandler::kKinds> queries_{};
};

}  // namespace yub
