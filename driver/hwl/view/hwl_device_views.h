#pragma once

#include <cstdint>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/device/resources/view.h"
#include "driver/hwl/view/hwl_depth_stencil_view.h"
#include "driver/hwl/view/hwl_render_target_view.h"
#include "driver/hwl/view/hwl_shader_views.h"

namespace yub {

class HwlDevice;

// What the device layer's views on this hardware have in common: the view of the hardware that they build, and the
// levels of the resource that it addresses.
template <typename Base, typename HardwareView>
class HwlDeviceView : public Base {
public:
    explicit HwlDeviceView(HwlDevice& device) : Base(device), hwl_(device) {}

    // Null until the view is built.
    HardwareView* Hardware() const { return hardware_.get(); }

protected:
    HwlDevice& hwl_;
    HeapVector<HwlViewLevel> levels_;
    UniquePtr<HardwareView> hardware_;
};

// The device layer's shader-resource views on this hardware: a buffer or image view of the hardware, built from what
// the view covers of the resource's subresources. The levels are those of the resource's first slice, from which the
// hardware view addresses every slice.
class HwlDeviceShaderResourceView final : public HwlDeviceView<ShaderResourceView, HwlShaderView> {
public:
    using HwlDeviceView::HwlDeviceView;

protected:
    HResult BuildHardwareView() override;
    // A view of the stencil of a depth resource shows its second plane.
    uint32_t SelectPlane() override;
};

// The shader-visible target views on this hardware: a buffer or image unordered-access view of the hardware, by the
// view's dimension, over the mips and slices that a target view covers.
class HwlDeviceUnorderedAccessView final : public HwlDeviceView<RenderTargetView, HwlShaderView> {
public:
    using HwlDeviceView::HwlDeviceView;

    // Cleared in the rectangles asked for, or whole without any, as the device layer clears its views.
    void Clear(const ViewClearValues& values, const ClearRect* rects, uint32_t count) override {
        ClearWithRects(values, rects, count);
    }

protected:
    HResult BuildHardwareView() override;
    uint32_t SelectPlane() override { return 0; }
};

// An unordered-access view bound in an output slot, which the pixel stage reads through its table of views.
bool IsUnorderedTarget(const View* view);
// The hardware view of such a view, whichever device-layer view holds it; null for any other view.
HwlShaderView* UnorderedTargetView(View* view);

// The device layer's render-target views on this hardware: the colour-buffer register images of the view's mip. The
// device layer itself asks for no shader-visible target views: its unordered-access views are made elsewhere.
class HwlDeviceRenderTargetView final : public HwlDeviceView<RenderTargetView, HwlRenderTargetView> {
public:
    using HwlDeviceView::HwlDeviceView;

protected:
    HResult BuildHardwareView() override;
    uint32_t SelectPlane() override { return 0; }
};

// The device layer's depth-stencil views on this hardware: the depth-buffer register images of the view's mip,
// with the format, sample and tile codes of the resource's layout, over the padded levels of the resource's first
// slice.
class HwlDeviceDepthStencilView final : public HwlDeviceView<DepthStencilView, HwlDepthStencilView> {
public:
    using HwlDeviceView::HwlDeviceView;

protected:
    HResult BuildHardwareView() override;
    uint32_t SelectPlane() override { return 0; }
};

// What a depth-stencil view in `format` reads of a depth resource of the device layer. `levels` receives the padded
// levels, which the answer's span shows. E_INVALIDARG for a resource that is not the hardware layer's or has no depth
// format.
HResult DescribeDepthResource(const HwlDevice& device, const DeviceResource& resource, ddi::DxgiFormat format,
                              HeapVector<HwlViewLevel>& levels, HwlDepthViewResource& out);

// What the hardware view reads of a resource of the device layer: its description, memory and the levels of its
// first slice, offset from the memory's address. `levels` receives the levels, which the answer's span shows.
// The memory, mips and array slices of a view.
struct HwlFocusedView {
    GpuMemoryObject* memory = nullptr;
    uint32_t firstMip = 0;
    uint32_t mipCount = 1;
    uint32_t firstSlice = 0;
    uint32_t sliceCount = 1;
    // The subresource that the view was moved to, when it lies in an allocation of its own.
    const Subresource* moved = nullptr;
};

// Moves a view to the allocation that holds its subresources when that is not the first level's: the view becomes
// one of a single level and slice, its subresource, whose level record is the only one left in `levels`. E_INVALIDARG
// when the subresources lie in several allocations, or a moved view covers more than one.
HResult FocusOnView(const DeviceResource& resource, HwlFocusedView& view, HeapVector<HwlViewLevel>& levels);

HResult DescribeViewResource(const DeviceResource& resource, HeapVector<HwlViewLevel>& levels, HwlViewResource& out);

// An image view that reads its resource's active metadata leaves each mip and slice that it covers with the memory
// holding its contents: the plane that it reads on chips whose stencil keeps metadata of its own, else the whole
// subresource. A buffer view, or one of a resource without active metadata, leaves the states as they are.
void MarkSubresourceStates(const HwlDevice& device, const View& view);

}  // namespace yub
