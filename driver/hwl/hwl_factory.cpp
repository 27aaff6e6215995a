#include "driver/hwl/hwl_factory.h"

#include "driver/device/adapter/adapter.h"
#include "driver/hwl/chip/hwl_chip.h"
#include "driver/hwl/hwl_app_profile.h"
#include "driver/hwl/hwl_format_table.h"
#include "support/not_built.h"

namespace yub {

UniquePtr<HwlFactory> HwlFactory::Create(InterfaceOffer& offer) {
    using enum InterfaceLevel;
    static constexpr InterfaceLevel kLevels[] = {Version10_0, Version10_1, Version11_0, Version11_1};
    offer = {.levels = kLevels, .firstFeature = true, .computeOnLowerTiers = true};
    return New<HwlFactory>();
}

UniquePtr<ChipBase> HwlFactory::CreateChip(const Adapter& adapter) const {
    const ChipDescription* description = FindChip(adapter.Info().Chip());
    return description ? New<HwlChip>(adapter, *description) : nullptr;
}

UniquePtr<AppProfile> HwlFactory::CreateAppProfile() const {
    return New<HwlAppProfile>();
}

UniquePtr<FormatTable> HwlFactory::CreateFormatTable(const Adapter& adapter, InterfaceLevel level,
                                                     FeatureTier tier) const {
    return New<HwlFormatTable>(adapter, level, tier);
}

DeviceBase* HwlFactory::CreateDevice(DdiDevice&, DeviceBase*) const {
    return NOT_BUILT("the hardware device classes");
}

DeviceCmdBuf* HwlFactory::CreateCmdBuf(DeviceBase&, const CmdBufRequest&) const {
    return NOT_BUILT("command buffers");
}

ShaderCompileContext* HwlFactory::CreateShaderCompileContext(DeviceBase&, CompileOptions&) const {
    return NOT_BUILT("the shader-compile context");
}

InternalOpClient* HwlFactory::CreateInternalOpClient(DeviceBase&) const {
    return NOT_BUILT("the client of the internal operations");
}

SurfaceAddressClient* HwlFactory::CreateSurfaceAddressClient(DeviceBase&) const {
    return NOT_BUILT("the device's surface layout object");
}

UsageTracker* HwlFactory::CreateUsageTracker(DeviceBase&) const {
    return NOT_BUILT("the hazard tracker");
}

ResourceDescription* HwlFactory::CreateResourceDescription(DeviceBase&, const ResourceRequest&) const {
    return NOT_BUILT("the device layer's resource descriptions");
}

DeviceResource* HwlFactory::CreateResource(ResourceDescription&, const ResourceRequest&) const {
    return NOT_BUILT("the device layer's resources");
}

Subresource* HwlFactory::CreateSubresource(DeviceResource&) const {
    return NOT_BUILT("the device layer's subresources");
}

View* HwlFactory::CreateTargetView(DeviceBase&, const ViewRequest&) const {
    return NOT_BUILT("the device layer's target views");
}

View* HwlFactory::CreateDepthStencilView(DeviceBase&) const {
    return NOT_BUILT("the device layer's depth-stencil views");
}

View* HwlFactory::CreateShaderResourceView(DeviceBase&, const ViewRequest&) const {
    return NOT_BUILT("the device layer's shader-resource views");
}

DeviceChild* HwlFactory::CreateStage(DeviceBase&, DdiStage) const {
    return NOT_BUILT("pipeline stage objects");
}

StreamOutputDecl* HwlFactory::CreateStreamOutputDecl(DeviceBase&) const {
    return NOT_BUILT("stream-output declarations");
}

ElementLayout* HwlFactory::CreateElementLayout(DeviceBase&) const {
    return NOT_BUILT("the device layer's element layouts");
}

SamplerState* HwlFactory::CreateSamplerState(DeviceBase&) const {
    return NOT_BUILT("sampler state objects");
}

RasterizerState* HwlFactory::CreateRasterizerState(DeviceBase&) const {
    return NOT_BUILT("rasterizer state objects");
}

DepthStencilState* HwlFactory::CreateDepthStencilState(DeviceBase&) const {
    return NOT_BUILT("depth-stencil state objects");
}

BlendState* HwlFactory::CreateBlendState(DeviceBase&) const {
    return NOT_BUILT("blend state objects");
}

Query* HwlFactory::CreateQuery(DeviceBase&, DeviceQueryType) const {
    return NOT_BUILT("query objects");
}

}  // namespace yub
