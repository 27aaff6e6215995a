#pragma once

#include <cstdint>

#include "driver/core/heap.h"
#include "driver/device/adapter/interface_level.h"

namespace yub {

class Adapter;
class AppProfile;
class BlendState;
class ChipBase;
class DdiDevice;
class DepthStencilState;
class DeviceBase;
class DeviceChild;
class DeviceCmdBuf;
class DeviceResource;
class ElementLayout;
class FormatTable;
class InternalOpClient;
class Query;
class RasterizerState;
class SamplerState;
class ShaderCompileContext;
class StreamOutputDecl;
class SubmissionMark;
class Subresource;
class SurfaceAddressClient;
class TilePool;
class UsageTracker;
class View;
struct CmdBufRequest;
struct CompileOptions;
struct ResourceDescription;
struct ResourceRequest;
struct ViewRequest;
enum class DeviceQueryType : uint32_t;

enum class DdiStage : uint32_t { Compute, Vertex, Geometry, Pixel, Hull, Domain };

// Through this the device layer gets the objects of a hardware layer without naming their classes. Each adapter has
// one. The caller owns what is made, and initialises it; the result is null when there is no memory.
class ObjectFactory {
public:
    virtual ~ObjectFactory() = default;

    // Also null for a chip that the hardware layer does not know.
    virtual UniquePtr<ChipBase> CreateChip(const Adapter& adapter) const = 0;
    virtual UniquePtr<AppProfile> CreateAppProfile() const;
    virtual UniquePtr<FormatTable> CreateFormatTable(const Adapter& adapter, InterfaceLevel level,
                                                     FeatureTier tier) const = 0;

    virtual DeviceBase* CreateDevice(DdiDevice& owner, DeviceBase* parent) const = 0;
    virtual DeviceCmdBuf* CreateCmdBuf(DeviceBase& device, const CmdBufRequest& request) const = 0;
    // The base makes none: a device without a tracker of its hardware layer cannot keep one.
    virtual UsageTracker* CreateUsageTracker(DeviceBase& device) const;

    virtual ResourceDescription* CreateResourceDescription(DeviceBase& device,
                                                           const ResourceRequest& request) const = 0;
    virtual DeviceResource* CreateResource(DeviceBase& device, ResourceDescription& description,
                                           const ResourceRequest& request) const = 0;
    virtual Subresource* CreateSubresource(DeviceResource& resource) const = 0;
    // A render-target or an unordered-access view.
    virtual View* CreateTargetView(DeviceBase& device, const ViewRequest& request) const = 0;
    virtual View* CreateDepthStencilView(DeviceBase& device) const = 0;
    virtual View* CreateShaderResourceView(DeviceBase& device, const ViewRequest& request) const = 0;

    virtual DeviceChild* CreateStage(DeviceBase& device, DdiStage stage) const = 0;

    // These need nothing of the hardware layer: they make the device layer's own objects, which a hardware layer
    // replaces by its own where it keeps state in them.
    virtual ShaderCompileContext* CreateShaderCompileContext(DeviceBase& device, CompileOptions& options) const;
    virtual InternalOpClient* CreateInternalOpClient(DeviceBase& device) const;
    // One with no library instance.
    virtual SurfaceAddressClient* CreateSurfaceAddressClient(DeviceBase& device) const;
    virtual StreamOutputDecl* CreateStreamOutputDecl(DeviceBase& device) const;
    virtual ElementLayout* CreateElementLayout(DeviceBase& device) const;
    virtual SamplerState* CreateSamplerState(DeviceBase& device) const;
    virtual RasterizerState* CreateRasterizerState(DeviceBase& device) const;
    virtual DepthStencilState* CreateDepthStencilState(DeviceBase& device) const;
    virtual BlendState* CreateBlendState(DeviceBase& device) const;
    virtual Query* CreateQuery(DeviceBase& device, DeviceQueryType type) const;
    virtual DeviceChild* CreateStreamOutputStage(DeviceBase& device) const;
    virtual SubmissionMark* CreateSubmissionMark(DeviceBase& device) const;
    virtual TilePool* CreateTilePool(DeviceBase& device) const;
};

}  // namespace yub
