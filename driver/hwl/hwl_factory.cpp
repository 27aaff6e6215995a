/*
 * Creates the concrete hardware-layer class behind each object requested through ObjectFactory,
 * and picks the variant where there are several: the device by chip settings, the target view and
 * the stage by request. Objects are built in a UniquePtr, and those made for a device mostly leave
 * through release(), so a failed allocation comes out as null and the caller takes over the rest.
 * Many of the functions cast the DeviceBase to HwlDevice without a test, so they must be given a
 * device that CreateDevice made.
 */
#include "driver/hwl/hwl_factory.h"

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/base/element_layout.h"
#include "driver/device/ddi_device.h"
#include "driver/device/formats/format_table.h"
#include "driver/device/resources/resource_records.h"
#include "driver/device/resources/subresource.h"
#include "driver/hwl/chip/hwl_chip.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device_late.h"
#include "driver/hwl/device/hwl_internal_op_client.h"
#include "driver/hwl/hwl_app_profile.h"
#include "driver/hwl/hwl_format_table.h"
#include "driver/hwl/query/hwl_query.h"
#include "driver/hwl/shader/hwl_compile_context.h"
#include "driver/hwl/shader/hwl_device_shaders.h"
#include "driver/hwl/state/blend_state.h"
#include "driver/hwl/state/hazard_tracker.h"
#include "driver/hwl/state/sampler.h"
#include "driver/hwl/state/target_helpers.h"
#include "driver/hwl/surface/hwl_device_resource.h"
#include "driver/hwl/surface/hwl_surface_layout.h"
#include "driver/hwl/view/hwl_device_views.h"
#include "driver/memory/internal_op_client.h"

namespace yub {

// The offer is filled before the allocation, so it is set even when null comes back. The array of
// levels is static, so that a reference to it kept in the offer outlives this call.
UniquePtr<HwlFactory> HwlFactory::Create(InterfaceOffer& offer) {
    using enum InterfaceLevel;
    static constexpr InterfaceLevel kLevels[] = {Version10_0, Version10_1, Version11_0, Version11_1};
    offer = {.levels = kLevels, .firstFeature = true, .computeOnLowerTiers = true};
    return New<HwlFactory>();
}

UniquePtr<ChipBase> HwlFactory::CreateChip(const Adapter& adapter) const {
    // A chip that FindChip does not find gives null, the same answer as a failed allocation, so
    // the caller cannot tell the two apart.
    const ChipDescription* description = FindChip(adapter.Info().Chip());
    return description ? New<HwlChip>(adapter, *description) : nullptr;
}

// This profile accepts keys below 0x40000000 and, above that, one range of 0x200 keys for
// properties and another for rules. Key 0x40000A00 shows the border: as a property it is 0x200
// past 0x40000800 and is refused, as a rule it is the first key accepted.
UniquePtr<AppProfile> HwlFactory::CreateAppProfile() const {
    return New<HwlAppProfile>();
}

UniquePtr<FormatTable> HwlFactory::CreateFormatTable(const Adapter& adapter, InterfaceLevel level,
                                                     FeatureTier tier) const {
    return New<HwlFormatTable>(adapter, level, tier);
}

// The chip's settings pick the class once: the later chips by generation, unless their workarounds are off.
DeviceBase* HwlFactory::CreateDevice(DdiDevice& owner, DeviceBase* parent) const {
    const LayerCreateArgs args = {.device = owner, .parent = parent, .interfaceVersion = owner.InterfaceVersion()};
    const HwlChipSettings& chip = ChipSettingsOf(owner.GetAdapter());
    UniquePtr<HwlDevice> device;
    // The order of the tests decides the class. With chipWorkarounds off, the plain HwlDevice is
    // made whatever the generation. A chip that answers no to both IsGen120 and IsGen130 ends in
    // HwlDeviceLateC, so a new generation would land there too until it has a test of its own.
    if (!chip.chipWorkarounds) {
        device = New<HwlDevice>(args);
    } else if (chip.IsGen120()) {
        device = New<HwlDeviceLateB>(args);
    } else if (!chip.IsGen130()) {
        device = New<HwlDeviceLateC>(args);
    } else {
        device = New<HwlDeviceLateA>(args);
    }
    return device.release();
}

DeviceCmdBuf* HwlFactory::CreateCmdBuf(DeviceBase& device, const CmdBufRequest& request) const {
    using Mode = CmdBufRequest::Mode;
    // These equalities let the mode be passed on below as a bare number. If one of the values
    // changes, the build stops here instead of a wrong context kind being chosen at run time.
    static_assert(ToUnderlying(Mode::Normal) == kNormalContextKind &&
                  ToUnderlying(Mode::First) == kFirstFlaggedContextKind &&
                  ToUnderlying(Mode::Fifth) == kLastFlaggedContextKind &&
                  ToUnderlying(Mode::Second) == kNonSubmittingContextKind);
    CmdBufHost& host = static_cast<HwlDevice&>(device);
    // The sizes of the request are read by position: 0 to 2 are the bytes of the streams, 3 the
    // allocation entries and 4 the patch entries.
    const CmdBufCreateRequest create = {.engineKind = request.slot,
                                        .queueType = request.kind,
                                        // The device layer has mapped its mode to the context kind already.
                                        .contextKind = ToUnderlying(request.mode),
                                        .gpuVaSubmission = request.gpuVaMode,
                                        .sizes = {.streamBytes = {request.sizes[0], request.sizes[1], request.sizes[2]},
                                                  .allocationEntries = request.sizes[3],
                                                  .patchEntries = request.sizes[4]}};
    return HwlCmdBuf::Create(host, create).release();
}

ShaderCompileContext* HwlFactory::CreateShaderCompileContext(DeviceBase& device, CompileOptions& options) const {
    return New<HwlShaderCompileContext>(device, AllocateShaderOutput, options).release();
}

InternalOpClient* HwlFactory::CreateInternalOpClient(DeviceBase& device) const {
    // The cast is tested here, unlike in the functions around it: a device that is not an
    // HwlDevice gets the plain InternalOpClient.
    if (auto* hwl = dynamic_cast<HwlDevice*>(&device)) {
        return New<HwlInternalOpClient>(*hwl).release();
    }
    return New<InternalOpClient>(device).release();
}

SurfaceAddressClient* HwlFactory::CreateSurfaceAddressClient(DeviceBase& device) const {
    return New<HwlSurfaceLayout>(device).release();
}

UsageTracker* HwlFactory::CreateUsageTracker(DeviceBase& device) const {
    return New<HwlHazardTracker>(device).release();
}

ResourceDescription* HwlFactory::CreateResourceDescription(DeviceBase& device, const ResourceRequest& request) const {
    UniquePtr<ResourceDescription> description = New<ResourceDescription>();
    // The description has to be built before its format and bind flags are read below. On failure
    // the UniquePtr frees the half-filled description.
    if (!description || Failed(device.BuildResourceDesc(*description, request))) {
        return nullptr;
    }
    // A packed depth-stencil target keeps its depth in 32-bit elements and its stencil in a plane of bytes of its
    // own, every level's depth before any level's stencil.
    const ddi::DxgiFormat family = (*device.Device().Formats())[description->format].parentFormat;
    // Both conditions are needed: the same format without the depth-stencil bind flag keeps the
    // planes that BuildResourceDesc gave it. A D24UnormS8Uint target, whose typeless parent is
    // R24G8Typeless, ends up with D32Float for depth and R8Uint for stencil, although 24-bit depth
    // was requested.
    if ((description->bind & bind::kDepthStencil) &&
        (family == ddi::DxgiFormat::R24G8Typeless || family == ddi::DxgiFormat::R32G8X24Typeless)) {
        description->planeCount = 2;
        description->planeFormats = {ddi::DxgiFormat::D32Float, ddi::DxgiFormat::R8Uint};
        description->planeMajor = 1;
    }
    return description.release();
}

DeviceResource* HwlFactory::CreateResource(DeviceBase& device, ResourceDescription& description,
                                           const ResourceRequest&) const {
    return New<HwlDeviceResource>(static_cast<HwlDevice&>(device), description).release();
}

// The hardware layer's subresource takes the clears of depth resources.
Subresource* HwlFactory::CreateSubresource(DeviceResource& resource) const {
    return New<HwlSubresource>(resource).release();
}

// A shader-visible target view is an unordered-access view; the device layer's own requests ask for render targets.
View* HwlFactory::CreateTargetView(DeviceBase& device, const ViewRequest& request) const {
    HwlDevice& hwl = static_cast<HwlDevice&>(device);
    if (request.shaderVisible) {
        return New<HwlDeviceUnorderedAccessView>(hwl).release();
    }
    return New<HwlDeviceRenderTargetView>(hwl).release();
}

View* HwlFactory::CreateDepthStencilView(DeviceBase& device) const {
    return New<HwlDeviceDepthStencilView>(static_cast<HwlDevice&>(device)).release();
}

View* HwlFactory::CreateShaderResourceView(DeviceBase& device, const ViewRequest&) const {
    return New<HwlDeviceShaderResourceView>(static_cast<HwlDevice&>(device)).release();
}

// The geometry stage is the device layer's stream-output shader, with or without a declaration.
DeviceChild* HwlFactory::CreateStage(DeviceBase& device, DdiStage stage) const {
    HwlDevice& hwl = static_cast<HwlDevice&>(device);
    if (stage == DdiStage::Geometry) {
        return New<HwlDeviceGeometryShader>(hwl).release();
    }
    return New<HwlDeviceShader>(hwl, stage).release();
}

StreamOutputDecl* HwlFactory::CreateStreamOutputDecl(DeviceBase& device) const {
    return New<HwlDeviceStreamOutDecl>(static_cast<HwlDevice&>(device)).release();
}

SamplerState* HwlFactory::CreateSamplerState(DeviceBase& device) const {
    return New<HwlSampler>(static_cast<HwlDevice&>(device)).release();
}

RasterizerState* HwlFactory::CreateRasterizerState(DeviceBase& device) const {
    return New<HwlRasterizerState>(static_cast<HwlDevice&>(device)).release();
}

DepthStencilState* HwlFactory::CreateDepthStencilState(DeviceBase& device) const {
    return New<HwlDepthStencilState>(static_cast<HwlDevice&>(device)).release();
}

BlendState* HwlFactory::CreateBlendState(DeviceBase& device) const {
    return New<HwlBlendState>(static_cast<HwlDevice&>(device)).release();
}

Query* HwlFactory::CreateQuery(DeviceBase& device, DeviceQueryType type) const {
    // The choice by type is left to CreateHwlQuery, and whatever it returns is passed on, null
    // included.
    return CreateHwlQuery(static_cast<HwlDevice&>(device), type);
}

}  // namespace yub
