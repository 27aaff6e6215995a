#pragma once

#include <cstdint>

#include "driver/core/heap.h"
#include "platform/ddi/hresult.h"

namespace yub {

class DescriptorLayout;
class ElfContainer;
class HwlDeviceContext;
class PipelineRecord;
class PipelineShader;
struct IlHolder;
struct ShaderDesc;

// The device's side of a pipeline-state blob: which sections it writes for a pipeline, in which order, and how a
// pipeline is made again from them without translating or compiling anything. Every section is checked against
// what the others say before it is used.
namespace PipelineBlob {

HResult SaveMetaData(const PipelineRecord& pipeline, ElfContainer& blob);
HResult SaveDescriptorLayout(const DescriptorLayout& layout, ElfContainer& blob);
HResult SaveShaderDesc(const ShaderDesc& desc, ElfContainer& blob, uint32_t stage);
HResult SaveHwlIl(const IlHolder& il, ElfContainer& blob, uint32_t stage);
HResult SavePipelineData(const PipelineRecord& pipeline, ElfContainer& blob);

HResult LoadFromMetaData(HwlDeviceContext& context, const ElfContainer& blob, UniquePtr<PipelineRecord>& out);
HResult CreateDescriptorLayoutFromBlob(HwlDeviceContext& context, const ElfContainer& blob,
                                       UniquePtr<DescriptorLayout>& out);
HResult LoadDescriptorLayout(DescriptorLayout& layout, const ElfContainer& blob);
HResult LoadShaderDesc(ShaderDesc& desc, const ElfContainer& blob, uint32_t stage);
HResult LoadHwlIl(IlHolder& il, const ElfContainer& blob, uint32_t stage);
HResult LoadStage(HwlDeviceContext& context, const ElfContainer& blob, uint32_t stage, UniquePtr<PipelineShader>& out);
HResult LoadPipelineData(PipelineRecord& pipeline, const ElfContainer& blob);

}  // namespace PipelineBlob
}  // namespace yub
