// Shaders: copies of what the runtime gives, translated into IL at once for every stage but the vertex shader.

#include "driver/device/entries/entries.h"
#include "driver/device/entries/pipeline_context.h"
#include "driver/pipeline/descriptor_layout.h"
#include "driver/pipeline/hwl_device_context.h"
#include "driver/pipeline/pipeline_shader.h"

namespace yub {
namespace {

HResult CreateShader(ddi::DeviceHandle device, PipelineStage stage, const uint32_t* code,
                     ddi::RootSignatureHandle rootSignature, ddi::ShaderHandle handle,
                     const ddi::StageSignatures* signatures, const ddi::StreamOutputShaderDesc* streamOutput,
                     const ddi::TessellationSignatures* tessellation) {
    if (!handle) {
        return kInvalidArg;
    }
    // Whatever the answer, the runtime finds either the shader or null in its storage.
    PipelineShader*& storage = StorageOf<PipelineShader>(handle);
    storage = nullptr;
    HwlDeviceContext* context = PipelineContextOf(device);
    if (!context) {
        return kFail;
    }
    ShaderDesc desc;
    desc.stage = stage;
    desc.layout = ObjectOf<DescriptorLayout>(rootSignature);
    YUB_RETURN_IF_FAILED(CopyShaderDescArrays(code, signatures, streamOutput, tessellation, desc));
    HResult result = kOk;
    UniquePtr<PipelineShader> shader = PipelineShader::Create(context, context->Settings(), std::move(desc), &result);
    if (!shader) {
        return result;
    }
    storage = shader.release();
    return kOk;
}

template <PipelineStage kStage>
HResult YUB_DDI_CALL CreateStageShader(ddi::DeviceHandle device, ddi::ShaderCode code,
                                       ddi::RootSignatureHandle rootSignature, ddi::ShaderHandle handle,
                                       const ddi::StageSignatures* signatures) {
    return CreateShader(device, kStage, code, rootSignature, handle, signatures, nullptr, nullptr);
}

template <PipelineStage kStage>
HResult YUB_DDI_CALL CreateTessellationShader(ddi::DeviceHandle device, ddi::ShaderCode code,
                                              ddi::RootSignatureHandle rootSignature, ddi::ShaderHandle handle,
                                              const ddi::TessellationSignatures* signatures) {
    return CreateShader(device, kStage, code, rootSignature, handle, nullptr, nullptr, signatures);
}

HResult YUB_DDI_CALL CreateComputeShader(ddi::DeviceHandle device, ddi::ShaderCode code,
                                         ddi::RootSignatureHandle rootSignature, ddi::ShaderHandle handle) {
    return CreateShader(device, PipelineStage::Compute, code, rootSignature, handle, nullptr, nullptr, nullptr);
}

HResult YUB_DDI_CALL CreateStreamOutputShader(ddi::DeviceHandle device, const ddi::StreamOutputShaderDesc* desc,
                                              ddi::RootSignatureHandle rootSignature, ddi::ShaderHandle handle,
                                              const ddi::StageSignatures* signatures) {
    return CreateShader(device, PipelineStage::Geometry, desc ? desc->code : nullptr, rootSignature, handle, signatures,
                        desc, nullptr);
}

void YUB_DDI_CALL DestroyShader(ddi::DeviceHandle, ddi::ShaderHandle handle) {
    if (handle) {
        Delete(std::exchange(StorageOf<PipelineShader>(handle), nullptr));
    }
}

}  // namespace

void FillShaderEntries(ddi::DeviceTable& table) {
    table.calcShaderSize = SizeOfPointer;
    table.calcStreamOutputShaderSize = SizeOfPointer;
    table.calcTessellationShaderSize = SizeOfPointer;
    table.createVertexShader = CreateStageShader<PipelineStage::Vertex>;
    table.createPixelShader = CreateStageShader<PipelineStage::Pixel>;
    table.createGeometryShader = CreateStageShader<PipelineStage::Geometry>;
    table.createComputeShader = CreateComputeShader;
    table.createStreamOutputShader = CreateStreamOutputShader;
    table.createHullShader = CreateTessellationShader<PipelineStage::Hull>;
    table.createDomainShader = CreateTessellationShader<PipelineStage::Domain>;
    table.destroyShader = DestroyShader;
}

}  // namespace yub
