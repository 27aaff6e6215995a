#pragma once

#include <array>
#include <cstdint>

#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource_helpers.h"
#include "platform/ddi/dxgi_format.h"
#include "platform/ddi/hresult.h"

namespace yub {

class DeviceBase;
class ResourceObject;

enum class ViewDimension : uint32_t { Unknown = 0, Buffer = 1, Texture1d = 2, Texture2d = 3, Texture3d = 4, Cube = 5 };

// What a view shows of its resource, as the hardware view is built from it.
struct ViewRecord {
    // Of `flags`.
    static constexpr uint32_t kWholeResource = 1 << 0;

    uint32_t flags = 0;
    ddi::DxgiFormat format{};
    ViewDimension dimension = ViewDimension::Unknown;
    uint32_t firstMip = 0;
    uint32_t mipCount = 1;
    uint32_t firstSlice = 0;
    uint32_t sliceCount = 1;
    uint32_t firstDepthSlice = 0;
    uint32_t depthSliceCount = 1;
    uint32_t plane = 0;
    uint32_t firstElement = 0;
    uint32_t elementCount = 0;
};

// What the device is asked to make a view of. The meaning of the four range words depends on the kind of view and
// its dimension.
struct ViewRequest {
    // Only a resource of the device base can be viewed; any other object is refused.
    ResourceObject* resource = nullptr;
    ddi::DxgiFormat format{};
    ViewDimension dimension = ViewDimension::Unknown;
    uint32_t keptA = 0;
    uint32_t keptB = 0;
    std::array<uint32_t, 4> ranges{};
    uint32_t keptC = 0;
    // A target view that shaders read and write: an unordered-access view rather than a render target.
    bool shaderVisible = false;
};

// The values of a view's clear: the colour as four float words, and a flag word whose bit 0 the hardware view's
// clear passes on.
struct ViewClearValues {
    std::array<uint32_t, 4> words{};
    uint32_t flags = 0;
};

// A view of a resource: which mips, slices and plane of it, in which format. While it lives it is attached to its
// resource. The hardware layer derives its view classes from the kinds below and builds the hardware view.
class View : public ResourceAttachment {
public:
    explicit View(DeviceBase& device) : device_(device) {}
    // Detaches the view from its resource.
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Releases the view and its memory.
    virtual void Destroy();
    // The clear of views that can be cleared with rectangles; the others ignore it.
    virtual void Clear(const ViewClearValues& /*values*/, const ClearRect* /*rects*/, uint32_t /*count*/) {}

    // Ranges of one mip and one slice, no buffer range; the format and the plane chosen for the resource.
    HResult Init(DeviceResource& resource, ddi::DxgiFormat format, ViewDimension dimension);

    // Runs the pending work of the view's subresources: in mode 0 of all, in mode 1 only of those marked.
    void FlushPendingSubresources(uint32_t mode);
    bool ContainsSubresource(const Subresource& subresource) const;
    // The GPU uses the first mip of each slice, or writes it.
    void MarkUsed();
    void MarkWritten();
    void ClearWithRects(const ViewClearValues& values, const ClearRect* rects, uint32_t count);

    DeviceResource* AttachedResource() const override { return resource_; }
    void SetAttachedResource(DeviceResource& resource) override { resource_ = &resource; }
    void OnResourceChanged() override {}

    DeviceBase& Device() const { return device_; }
    DeviceResource* Resource() const { return resource_; }
    const ViewRecord& Record() const { return record_; }
    uint32_t EndSlice() const { return record_.firstSlice + record_.sliceCount; }
    // The subresource of a slice and a mip, or null beyond the resource.
    Subresource* SubresourceAt(uint32_t slice, uint32_t mip) const;
    const std::array<uint32_t, 3>& KeptWords() const { return kept_; }
    uint32_t ExtraArgument() const { return extra_; }
    // Of a multimedia view: its object in the multimedia library, and the flags that it was made with, which the
    // bindings read. The other views have neither.
    void* SiblingHandle() const { return sibling_; }
    uint32_t CreationFlags() const { return creationFlags_; }

protected:
    // The hardware layer's part of initialisation.
    virtual HResult BuildHardwareView() = 0;
    // The plane of the resource that the view shows.
    virtual uint32_t SelectPlane() = 0;
    // A view that the hardware layer builds, not one of the multimedia library: only its clears take the values'
    // flag word, the second plane's rows of a planar resource and buffer ranges.
    virtual bool IsHardwareView() const { return true; }

    // Flags a view of all mips and slices, and builds the hardware view.
    HResult Finish();
    // The first steps of a view's creation: the request's resource, format and dimension, the words that the view
    // keeps, and a buffer's range. False, with nothing done, when the request names no resource.
    bool InitFromRequest(const ViewRequest& request, const std::array<uint32_t, 3>& kept, uint32_t extra);

    ViewRecord record_;
    // Creation words that the hardware layer reads.
    std::array<uint32_t, 3> kept_{};
    uint32_t extra_ = 0;
    void* sibling_ = nullptr;
    uint32_t creationFlags_ = 0;

private:
    void ChooseFormat(ddi::DxgiFormat format);

    DeviceBase& device_;
    DeviceResource* resource_ = nullptr;
};

class ShaderResourceView : public View {
public:
    using View::View;
    HResult Init(const ViewRequest& request, uint32_t extra);
};

// Also the base of the unordered-access views, which override the clear.
class RenderTargetView : public View {
public:
    using View::View;
    HResult Init(const ViewRequest& request);
};

class DepthStencilView : public View {
public:
    // Of the clear flags.
    static constexpr uint32_t kClearDepth = ClearRecord::kDepth;
    static constexpr uint32_t kClearStencil = ClearRecord::kStencil;

    using View::Clear;
    using View::View;
    HResult Init(const ViewRequest& request, uint32_t extra);
    void Clear(uint32_t flags, float depth, uint32_t stencil);
};

// Null on failure, which is reported to the runtime when `report` is set.
View* CreateShaderResourceView(DeviceBase& device, const ViewRequest& request, uint32_t extra, bool report);
View* CreateRenderTargetView(DeviceBase& device, const ViewRequest& request, bool report);
View* CreateDepthStencilView(DeviceBase& device, const ViewRequest& request, uint32_t extra, bool report);

// The extents of the plane that a view of a two-plane or packed video format shows: the subresource's size and its
// allocated size.
struct PlaneExtents {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t allocatedWidth = 0;
    uint32_t allocatedHeight = 0;
};
PlaneExtents PlaneExtent(const View& view, const SurfaceDesc& surface);

}  // namespace yub
