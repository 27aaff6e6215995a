/*
 * Builds the hardware pipelines of a pipeline state object, takes them down again, and takes over
 * stages and layouts that the record is to own. Creation sets the node mask, then builds the
 * graphics stages if there is a vertex shader and the compute pipeline if there is a compute
 * shader. A failed record is destroyed on return, which also frees what it had built so far.
 */
#include "driver/pipeline/pipeline_record.h"

#include "driver/pipeline/hwl_device_context.h"

namespace yub {

UniquePtr<PipelineRecord> PipelineRecord::Create(HwlDeviceContext& context, const PipelineCreateDesc& desc,
                                                 HResult* result) {
    HResult status = kOutOfMemory;
    UniquePtr<PipelineRecord> record = New<PipelineRecord>(context);
    if (record) {
        // Set before any build, as BuildCompute reads it to choose the GPUs; without arguments it
        // is GPU 0 alone.
        record->nodeMask = desc.args ? desc.args->nodeMask : 1;
        status = kOk;
        if (desc.shaders[ToUnderlying(PipelineStage::Vertex)]) {
            status = record->BuildStages(desc);
        }
        if (Succeeded(status) && desc.shaders[ToUnderlying(PipelineStage::Compute)]) {
            status = record->BuildCompute(desc);
        }
    }
    if (result) {
        *result = status;
    }
    return Failed(status) ? nullptr : std::move(record);
}

HResult PipelineRecord::BuildCompute(const PipelineCreateDesc& desc) {
    const PipelineShader* shader = desc.shaders[ToUnderlying(PipelineStage::Compute)];
    stages_[ToUnderlying(PipelineStage::Compute)] = shader;
    layout_ = desc.layout;
    const HwlComputePso::Desc compute = {
        .il = shader->Il(), .layout = desc.layout ? desc.layout->HwLayout(DescriptorLayout::kComputeStage) : nullptr};
    for (uint32_t gpu = 0; gpu < kMaxGpus; ++gpu) {
        // A node mask of 0b0101 builds pipelines for GPUs 0 and 2 and leaves the other slots null.
        if (!TestBit(nodeMask, gpu)) {
            continue;
        }
        HwlGpuDevice* device = context_.GpuDevice(gpu);
        compute_[gpu] = device ? HwlComputePso::Create(*device, compute) : nullptr;
        if (!compute_[gpu]) {
            return kFail;
        }
    }
    return kOk;
}

// The graphics pipelines go before the fetch-shader cache's states that they use.
void PipelineRecord::DestroyHwPipelines() {
    for (uint32_t gpu = 0; gpu < kMaxGpus; ++gpu) {
        graphics_[gpu].reset();
        compute_[gpu].reset();
    }
    if (flags & kHoldsFetchShader) {
        context_.ReleaseFetchShader(fetchShaderKey_);
        // With the flag cleared, the destructor's call after an explicit one does not release the
        // cache entry twice.
        flags &= ~kHoldsFetchShader;
    }
}

void PipelineRecord::AdoptStage(UniquePtr<PipelineShader> stage) {
    const uint32_t index = ToUnderlying(stage->Stage());
    // The plain pointer is taken before the move empties `stage`; it stays valid because the move
    // hands over ownership and leaves the shader where it is.
    stages_[index] = stage.get();
    ownedStages_[index] = std::move(stage);
}

void PipelineRecord::AdoptLayout(UniquePtr<DescriptorLayout> layout) {
    layout_ = layout.get();
    ownedLayout_ = std::move(layout);
}

}  // namespace yub
