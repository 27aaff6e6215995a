#include "driver/hwl/view/hwl_device_views.h"

#include <algorithm>

#include "driver/device/base/device_base.h"
#include "driver/device/resources/subresource.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/surface/hwl_device_resource.h"
#include "support/not_built.h"

namespace yub {
namespace {

constexpr uint32_t DimensionOf(ViewDimension dimension) {
    switch (dimension) {
    case ViewDimension::Buffer: return HwlSurfaceDesc::Buffer;
    case ViewDimension::Texture1d: return HwlSurfaceDesc::OneD;
    case ViewDimension::Texture3d: return HwlSurfaceDesc::ThreeD;
    case ViewDimension::Cube: return HwlSurfaceDesc::Cube;
    default: return HwlSurfaceDesc::TwoD;
    }
}

bool IsStencilFormat(ddi::DxgiFormat format) {
    return format == ddi::DxgiFormat::X32TypelessG8X24Uint || format == ddi::DxgiFormat::X24TypelessG8Uint;
}

}  // namespace

HResult DescribeViewResource(const DeviceResource& resource, HeapVector<HwlViewLevel>& levels, HwlViewResource& out) {
    const auto* hardware = dynamic_cast<const HwlDeviceResource*>(&resource);
    const ResourceDescription& description = resource.Description();
    const uint32_t mips = std::max(description.mipLevels, 1u);
    const Subresource* first = resource.GetSubresource(0);
    if (!hardware || !first) {
        return kInvalidArg;
    }
    levels.Clear();
    if (!levels.Reserve(mips)) {
        return kOutOfMemory;
    }
    for (uint32_t mip = 0; mip < mips; ++mip) {
        const Subresource* subresource = resource.GetSubresource(mip);
        if (!subresource) {
            break;
        }
        if (subresource->Allocation() != first->Allocation()) {
            return NOT_BUILT("views of resources whose levels lie in separate allocations");
        }
        const SurfaceDesc& surface = subresource->Surface();
        if (!levels.PushBack({.offset = surface.offset,
                              .width = std::max(surface.width, 1u),
                              .height = std::max(surface.height, 1u),
                              .depth = std::max(surface.depth, 1u)})) {
            return kOutOfMemory;
        }
    }
    const SurfaceDesc& top = first->Surface();
    out = {};
    out.desc = hardware->SurfaceDesc();
    out.format = description.format;
    out.memory = first->Allocation();
    out.levels = std::span<const HwlViewLevel>(levels.data(), levels.size());
    out.tilingIndex = top.tileIndex < 0 ? 0 : static_cast<uint32_t>(top.tileIndex);
    out.pitchField = std::max(top.allocatedWidth, 1u) - 1;
    return kOk;
}

HwlDeviceShaderResourceView::HwlDeviceShaderResourceView(HwlDevice& device)
    : ShaderResourceView(device), hwl_(device) {}

uint32_t HwlDeviceShaderResourceView::SelectPlane() {
    return IsStencilFormat(record_.format) ? 1 : 0;
}

HResult HwlDeviceShaderResourceView::BuildHardwareView() {
    HwlViewResource resource;
    YUB_RETURN_IF_FAILED(DescribeViewResource(*Resource(), levels_, resource));
    const ViewRecord& r = record_;
    const HwlShaderViewDesc desc = {.format = r.format,
                                    .dimension = DimensionOf(r.dimension),
                                    .mostDetailedMip = r.firstMip,
                                    .mipCount = r.mipCount,
                                    .firstArraySlice = r.firstSlice,
                                    .arraySize = r.sliceCount,
                                    .firstElement = r.firstElement,
                                    .elementCount = r.elementCount};
    if (r.dimension == ViewDimension::Buffer) {
        hardware_ = New<HwlBufferSrv>(hwl_, resource, desc);
    } else {
        hardware_ = New<HwlImageSrv>(hwl_, resource, desc);
    }
    return hardware_ ? hardware_->Build() : kOutOfMemory;
}

}  // namespace yub
