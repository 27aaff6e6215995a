/*
 * Declares the hardware layer's implementation of ObjectFactory, through which objects are
 * requested without naming their classes. Create makes the factory itself; the overrides then
 * divide into those that serve an adapter or a profile and those that make a device and the
 * objects belonging to it. The overrides are const and the class declares no fields, so the calls
 * do not affect each other through the factory.
 */
#pragma once

#include "driver/device/object_factory.h"

namespace yub {

// Makes the hardware layer's objects, and chooses among their variants.
class HwlFactory final : public ObjectFactory {
public:
    // Also says what the hardware layer offers. Null when there is no memory.
    static UniquePtr<HwlFactory> Create(InterfaceOffer& offer);

    UniquePtr<ChipBase> CreateChip(const Adapter& adapter) const override;
    UniquePtr<AppProfile> CreateAppProfile() const override;
    UniquePtr<FormatTable> CreateFormatTable(const Adapter& adapter, InterfaceLevel level,
                                             FeatureTier tier) const override;

    // From here down the results are raw pointers that no UniquePtr holds any longer, so the
    // caller has to keep and free them. Null means that the object could not be made.
    DeviceBase* CreateDevice(DdiDevice& owner, DeviceBase* parent) const override;
    DeviceCmdBuf* CreateCmdBuf(DeviceBase& device, const CmdBufRequest& request) const override;
    ShaderCompileContext* CreateShaderCompileContext(DeviceBase& device, CompileOptions& options) const override;
    InternalOpClient* CreateInternalOpClient(DeviceBase& device) const override;
    SurfaceAddressClient* CreateSurfaceAddressClient(DeviceBase& device) const override;
    UsageTracker* CreateUsageTracker(DeviceBase& device) const override;

    // Comes before CreateResource, which takes the finished description by reference. Packed
    // depth-stencil targets get their two planes in this step.
    ResourceDescription* CreateResourceDescription(DeviceBase& device, const ResourceRequest& request) const override;
    DeviceResource* CreateResource(DeviceBase& device, ResourceDescription& description,
                                   const ResourceRequest& request) const override;
    Subresource* CreateSubresource(DeviceResource& resource) const override;
    View* CreateTargetView(DeviceBase& device, const ViewRequest& request) const override;
    View* CreateDepthStencilView(DeviceBase& device) const override;
    View* CreateShaderResourceView(DeviceBase& device, const ViewRequest& request) const override;

    // The stage decides the class: Geometry has one of its own, and the other stages share
    // HwlDeviceShader.
    DeviceChild* CreateStage(DeviceBase& device, DdiStage stage) const override;
    StreamOutputDecl* CreateStreamOutputDecl(DeviceBase& device) const override;
    // The element layout is the device layer's: the fetch programs read it as it is.
    SamplerState* CreateSamplerState(DeviceBase& device) const override;
    RasterizerState* CreateRasterizerState(DeviceBase& device) const override;
    DepthStencilState* CreateDepthStencilState(DeviceBase& device) const override;
    BlendState* CreateBlendState(DeviceBase& device) const override;
    Query* CreateQuery(DeviceBase& device, DeviceQueryType type) const override;
};

}  // namespace yub
