#pragma once

#include <array>
#include <cstdint>

#include "driver/pipeline/hwl/descriptor_records.h"
#include "platform/ddi/hresult.h"
#include "platform/ddi/records/views.h"

namespace yub {

class HwlContextServices;
class HwlSurface;

// The view format codes of a runtime format; format 0 has number code 8.
struct ViewFormatCodes {
    uint32_t format;
    uint32_t number;
};
ViewFormatCodes ViewFormatOf(ddi::DxgiFormat format);

// Views and samplers in neutral records, packed by the first GPU's device into the descriptor that the runtime
// names. The resource of a view is given by its surface, null for a null view.
void CreateRenderTargetView(HwlContextServices& context, const ddi::RenderTargetViewDesc& desc,
                            const HwlSurface* surface, void* descriptor);
void CreateDepthStencilView(HwlContextServices& context, const ddi::DepthStencilViewDesc& desc,
                            const HwlSurface* surface, void* descriptor);
void CreateShaderResourceView(HwlContextServices& context, const ddi::ShaderResourceViewDesc& desc,
                              const HwlSurface* surface, void* descriptor);
void CreateUnorderedAccessView(HwlContextServices& context, const ddi::UnorderedAccessViewDesc& desc,
                               const HwlSurface* surface, const HwlSurface* counter, void* descriptor);
void CreateSampler(HwlContextServices& context, const ddi::SamplerDesc& desc, void* descriptor);
void ConvertStaticSampler(const ddi::StaticSamplerDesc& desc, HwlSamplerRecord& out);

uint32_t AnisotropyLog2(uint32_t anisotropy);
void ConvertComponentMapping(uint32_t mapping, std::array<uint32_t, 4>& out);

}  // namespace yub
