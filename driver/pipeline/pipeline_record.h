#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "driver/core/numeric/md5.h"
#include "driver/pipeline/descriptor_layout.h"
#include "driver/pipeline/hwl/compute_pso.h"
#include "driver/pipeline/hwl/gfx_pso.h"
#include "driver/pipeline/pipeline_shader.h"
#include "platform/ddi/hresult.h"
#include "platform/ddi/pipeline.h"

namespace yub {

class HwlDeviceContext;
struct BuiltinShader;

// The runtime's arguments with its handles resolved to the device's objects.
struct PipelineCreateDesc {
    // By stage number; null for a stage that the pipeline lacks.
    std::array<PipelineShader*, kPipelineStageCount> shaders{};
    DescriptorLayout* layout = nullptr;
    const ddi::CreatePipelineArgs* args = nullptr;
};

// A pipeline state object: its stages and root signature, a few pipeline-wide values, and one hardware pipeline for
// each GPU of its node mask. Made from the runtime's calls it only points at its stages and layout; loaded from a
// blob it owns them.
class PipelineRecord {
public:
    static constexpr uint32_t kMaxGpus = 4;

    enum Flag : uint32_t {
        kHasVertex = 1u << 0,
        kHasPixel = 1u << 1,
        kHasGeometry = 1u << 2,
        kHasDomain = 1u << 3,
        kHasHull = 1u << 4,
        // The rasterizer state's multisample flag; lists send their scissors again when it changes.
        kRasterizerMultisample = 1u << 5,
        kLoadedFromBlob = 1u << 6,
        kHoldsFetchShader = 1u << 7,
    };
    // The flags of the graphics stages in use, by stage slot.
    static constexpr uint32_t kStageFlags = kHasVertex | kHasPixel | kHasGeometry | kHasDomain | kHasHull;
    enum class StreamOutSource : uint32_t { Vertex = 0, Geometry = 2, Domain = 3, None = 6 };

    // Null on failure, with `result` saying why.
    static UniquePtr<PipelineRecord> Create(HwlDeviceContext& context, const PipelineCreateDesc& desc,
                                            HResult* result = nullptr);

    explicit PipelineRecord(HwlDeviceContext& context) : context_(context) {}
    ~PipelineRecord() { DestroyHwPipelines(); }
    PipelineRecord(const PipelineRecord&) = delete;
    PipelineRecord& operator=(const PipelineRecord&) = delete;

    HResult BuildStages(const PipelineCreateDesc& desc);
    HResult BuildCompute(const PipelineCreateDesc& desc);
    void DestroyHwPipelines();

    HwlDeviceContext& Context() const { return context_; }
    HwlComputePso* Compute(uint32_t gpu) const { return gpu < kMaxGpus ? compute_[gpu].get() : nullptr; }
    void SetCompute(uint32_t gpu, UniquePtr<HwlComputePso> pso) { compute_[gpu] = std::move(pso); }
    // The graphics pipeline of each GPU; the record owns what it is given.
    HwlGfxPso* Graphics(uint32_t gpu) const { return gpu < kMaxGpus ? graphics_[gpu].get() : nullptr; }
    void SetGraphics(uint32_t gpu, HwlGfxPso* pso) { graphics_[gpu].reset(pso); }
    void SetGraphics(uint32_t gpu, UniquePtr<HwlGfxPso> pso) { graphics_[gpu] = std::move(pso); }
    const PipelineShader* Stage(PipelineStage stage) const { return stages_[ToUnderlying(stage)]; }
    const DescriptorLayout* Layout() const { return layout_; }
    // The record takes what a blob gave it.
    void AdoptStage(UniquePtr<PipelineShader> stage);
    void AdoptLayout(UniquePtr<DescriptorLayout> layout);

    StreamOutSource streamOutSource = StreamOutSource::None;
    // A stencil word (packets::kFrontStencilWord) whose masks are those of the depth-stencil state; the command list
    // puts its reference in.
    uint32_t depthStencilBytes = 0;
    uint32_t topologyType = 0;
    uint32_t sampleCount = 1;
    uint32_t sampleQuality = 0;
    uint32_t forcedSampleCount = 0;
    uint32_t nodeMask = 0;
    uint32_t flags = 0;

private:
    // The steps of BuildStages.
    struct StageBuild;
    HResult GatherStages(const PipelineCreateDesc& create, StageBuild& build);
    void DescribeFixedState(const ddi::CreatePipelineArgs& args, HwlGfxPipelineDesc& desc);
    HResult UseBuiltinPixelShader(StageBuild& build, const BuiltinShader& builtin, uint32_t id);
    HResult ApplyPixelSettings(const PipelineCreateDesc& create, StageBuild& build);
    HResult AcquireFetchShader(const PipelineCreateDesc& create, StageBuild& build, bool pixelSampleInfo);
    HResult CreateGpuPipelines(const HwlGfxPipelineDesc& desc);
    void SetSampleSlots(const HwlGfxPipelineDesc& desc);
    void RecordPipelineState(const PipelineCreateDesc& create, const HwlGfxPipelineDesc& desc);

    HwlDeviceContext& context_;
    std::array<UniquePtr<HwlComputePso>, kMaxGpus> compute_;
    std::array<UniquePtr<HwlGfxPso>, kMaxGpus> graphics_;
    // Of the fetch-shader cache's entry, while the record holds one.
    Md5Digest fetchShaderKey_{};
    std::array<const PipelineShader*, kPipelineStageCount> stages_{};
    const DescriptorLayout* layout_ = nullptr;
    std::array<UniquePtr<PipelineShader>, kPipelineStageCount> ownedStages_;
    UniquePtr<DescriptorLayout> ownedLayout_;
};

}  // namespace yub
