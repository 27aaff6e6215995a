#include "driver/device/object_factory.h"

#include "driver/core/profile/app_profile.h"
#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/base/element_layout.h"
#include "driver/device/base/query.h"
#include "driver/device/base/state_objects.h"
#include "driver/device/base/submission_mark.h"
#include "driver/device/shader_compile_context.h"
#include "driver/device/tiles/tile_pool.h"
#include "driver/memory/internal_op_client.h"
#include "driver/memory/surface_address_client.h"

namespace yub {

UniquePtr<AppProfile> ObjectFactory::CreateAppProfile() const {
    return New<AppProfile>();
}

ShaderCompileContext* ObjectFactory::CreateShaderCompileContext(DeviceBase& device, CompileOptions& options) const {
    return New<ShaderCompileContext>(device, nullptr, options).release();
}

InternalOpClient* ObjectFactory::CreateInternalOpClient(DeviceBase& device) const {
    return New<InternalOpClient>(device).release();
}

SurfaceAddressClient* ObjectFactory::CreateSurfaceAddressClient(DeviceBase& device) const {
    const AdapterInfo& info = device.GetAdapter().Info();
    return New<SurfaceAddressClient>(info.Gpu(), info.Caps()).release();
}

StreamOutputDecl* ObjectFactory::CreateStreamOutputDecl(DeviceBase& device) const {
    return New<StreamOutputDecl>(device).release();
}

ElementLayout* ObjectFactory::CreateElementLayout(DeviceBase& device) const {
    return New<ElementLayout>(device).release();
}

SamplerState* ObjectFactory::CreateSamplerState(DeviceBase& device) const {
    return New<SamplerState>(device).release();
}

RasterizerState* ObjectFactory::CreateRasterizerState(DeviceBase& device) const {
    return New<RasterizerState>(device).release();
}

DepthStencilState* ObjectFactory::CreateDepthStencilState(DeviceBase& device) const {
    return New<DepthStencilState>(device).release();
}

BlendState* ObjectFactory::CreateBlendState(DeviceBase& device) const {
    return New<BlendState>(device).release();
}

// The type is the hardware layer's to read; a base query keeps what its description says.
Query* ObjectFactory::CreateQuery(DeviceBase& device, DeviceQueryType) const {
    return New<Query>(device).release();
}

DeviceChild* ObjectFactory::CreateStreamOutputStage(DeviceBase& device) const {
    return CreateStage(device, DdiStage::Geometry);
}

SubmissionMark* ObjectFactory::CreateSubmissionMark(DeviceBase& device) const {
    return New<SubmissionMark>(device).release();
}

UsageTracker* ObjectFactory::CreateUsageTracker(DeviceBase&) const {
    return nullptr;
}

TilePool* ObjectFactory::CreateTilePool(DeviceBase& device) const {
    return New<TilePool>(device).release();
}

}  // namespace yub
