// Views of the device's resources: what they cover, which format and plane they show, the walks over their
// subresources, their clears, and their creation and destruction.

#include "driver/device/resources/view.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "driver/core/heap_vector.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/formats/format_table.h"
#include "driver/device/object_factory.h"
#include "driver/device/usage_tracker.h"

namespace yub {
namespace {

// The words of a view request's ranges, by the kind of view and its dimension.
namespace buffer_range {
constexpr size_t kFirstElement = 0;
constexpr size_t kElementCount = 1;
}  // namespace buffer_range
// A shader-resource view of a one- or two-dimensional texture.
namespace texture_range {
constexpr size_t kFirstMip = 0;
constexpr size_t kFirstSlice = 1;
constexpr size_t kMipCount = 2;
constexpr size_t kSliceCount = 3;
}  // namespace texture_range
namespace volume_range {
constexpr size_t kFirstMip = 0;
constexpr size_t kMipCount = 1;
}  // namespace volume_range
namespace cube_range {
constexpr size_t kFirstMip = 0;
constexpr size_t kMipCount = 1;
constexpr size_t kFirstFace = 2;
// Counts whole cubes, while the view record counts slices; ShaderResourceView::Init multiplies by
// the faces.
constexpr size_t kCubeCount = 3;
constexpr uint32_t kFacesPerCube = 6;
}  // namespace cube_range
// A render-target or depth-stencil view; a volume's slices are its depth slices. The last word is the view's own.
namespace target_range {
constexpr size_t kFirstMip = 0;
constexpr size_t kFirstSlice = 1;
constexpr size_t kSliceCount = 2;
// A render-target view stores this word as its extra, a depth-stencil view as the middle one of
// its kept words.
constexpr size_t kOwnWord = 3;
}  // namespace target_range

// Bit 1 of the runtime's create flags asks for the first use of shared resources to be reported.
constexpr uint32_t kTracksFirstUse = 1 << 1;

// The compatibility classes of the formats that a packed video format is viewed through at half its width.
constexpr ddi::DxgiFormat kHalfWidthClasses[] = {ddi::DxgiFormat::R16G16B16A16Typeless,
                                                 ddi::DxgiFormat::R8G8B8A8Typeless};

// Relies on the DXGI numbering, in which P010 and P016 lie between these two formats.
bool IsFourTwoZero(ddi::DxgiFormat format) {
    return format >= ddi::DxgiFormat::Nv12 && format <= ddi::DxgiFormat::Opaque420;
}

const FormatTable& Formats(const DeviceBase& device) {
    return *device.Device().Formats();
}

// Takes over what the factory made and narrows it to the expected class. An object of another
// class is destroyed and the result becomes kFail; when nothing was made, the caller's result
// stays, which is how out of memory gets reported.
template <typename ViewClass>
ViewClass* Adopt(View* made, HResult& result) {
    auto* view = dynamic_cast<ViewClass*>(made);
    if (made && !view) {
        made->Destroy();
        result = kFail;
    }
    return view;
}

// Last step of the three create functions, not to be confused with the member View::Finish. It
// owns the view until it returns: one whose Init failed is destroyed, so the caller gets either a
// finished view or null. The error is reported only on request.
View* Finish(DeviceBase& device, View* view, HResult result, bool report) {
    if (view && Failed(result)) {
        view->Destroy();
        view = nullptr;
    }
    if (!view && report) {
        device.ReportError(result);
    }
    return view;
}

}  // namespace

// A view that was never attached, because its Init failed early or never ran, has no resource to
// detach from.
View::~View() {
    if (resource_) {
        device_.RemoveAttachment(*resource_, *this);
    }
}

// The pointer must not be used afterwards, which is why Finish sets its own to null.
void View::Destroy() {
    Delete(this);
}

// Resets the ranges to one mip, one slice and one depth slice; the Init of each view class then
// overwrites only the ranges that its dimension has, and the others rely on these defaults.
HResult View::Init(DeviceResource& resource, ddi::DxgiFormat format, ViewDimension dimension) {
    record_.dimension = dimension;
    record_.firstMip = 0;
    record_.mipCount = 1;
    record_.firstSlice = 0;
    record_.sliceCount = 1;
    record_.firstDepthSlice = 0;
    record_.depthSliceCount = 1;
    record_.firstElement = 0;
    record_.elementCount = 0;
    // A second Init on the same resource keeps the one attachment; a change of resource detaches
    // from the old one first, so the view is attached to one resource at a time.
    if (resource_ != &resource) {
        if (resource_) {
            device_.RemoveAttachment(*resource_, *this);
        }
        resource_ = &resource;
        device_.AddAttachment(resource, *this);
    }
    // Must follow the attachment, as the choice reads the format of `resource_`.
    ChooseFormat(format);
    return kOk;
}

// A view of a two-plane format in a plane's format shows that plane. Otherwise the view shows the resource's own
// format where the two formats are not of one family, unless a video format is viewed through a typeless one.
void View::ChooseFormat(ddi::DxgiFormat format) {
    const FormatTable& formats = Formats(device_);
    const FormatRecord& resourceFormat = formats[resource_->Description().format];
    const FormatRecord& viewFormat = formats[format];
    if (resourceFormat.flags.Has(FormatFlag::Planar) && !viewFormat.flags.Has(FormatFlag::Planar)) {
        for (uint32_t plane = 0; plane < 2; ++plane) {
            // Formats are matched by family, not exactly: any view format that shares a parent
            // with the second plane's format selects plane 1. If both planes are of one family,
            // the first wins.
            if (viewFormat.parentFormat == formats[resourceFormat.planeFormats[plane]].parentFormat) {
                record_.format = format;
                record_.plane = plane;
                return;
            }
        }
        return;
    }
    const bool differentClass = viewFormat.parentFormat != resourceFormat.parentFormat;
    const bool resourceTypeless = resourceFormat.flags.Has(FormatFlag::Typeless);
    const bool resourceVideo = resourceFormat.flags.Has(FormatFlag::PackedVideo);
    // The requested format survives if it is of the resource's family, if the resource is
    // typeless, or if a packed video resource is viewed through a format that is not packed video.
    // PlaneExtent depends on that last case, as it halves the width for such views.
    const bool takesResourceFormat =
        differentClass && !resourceTypeless && (!resourceVideo || viewFormat.flags.Has(FormatFlag::PackedVideo));
    record_.format = takesResourceFormat ? resource_->Description().format : format;
    record_.plane = SelectPlane();
}

// Called at the end of each class's Init, as both the whole-resource flag and the hardware view
// depend on the final ranges. With 6 slices and 4 mips the flag needs slices 0 to 5 and mips 0 to
// 3; one mip fewer clears it.
HResult View::Finish() {
    const ResourceDescription& description = resource_->Description();
    const bool whole = record_.firstSlice == 0 && record_.sliceCount == description.arraySize &&
                       record_.firstMip == 0 && record_.mipCount == description.mipLevels;
    record_.flags = whole ? record_.flags | ViewRecord::kWholeResource : record_.flags & ~ViewRecord::kWholeResource;
    return BuildHardwareView();
}

Subresource* View::SubresourceAt(uint32_t slice, uint32_t mip) const {
    if (!resource_) {
        return nullptr;
    }
    // Subresources are ordered slice by slice with the mips of a slice together: with 5 mips,
    // slice 2 and mip 3 give 13. The mip must be below the level count, or the index runs into the
    // next slice. The 64-bit product keeps a large slice number from wrapping round to a valid
    // index.
    const uint64_t index = uint64_t{slice} * std::max(resource_->Description().mipLevels, 1u) + mip;
    return index < resource_->SubresourceCount() ? resource_->GetSubresource(static_cast<uint32_t>(index)) : nullptr;
}

// Runs the work that Subresource::TakeClearWork left behind. Mode 0 runs every subresource in the
// view's range, marked or not; any other mode runs only those marked pending, and mode 1 also
// gives up at once if the resource carries no mark.
void View::FlushPendingSubresources(uint32_t mode) {
    if (!resource_ || (mode == 1 && !(resource_->State() & DeviceResource::kPendingWork))) {
        return;
    }
    for (uint32_t slice = record_.firstSlice; slice < EndSlice(); ++slice) {
        for (uint32_t mip = record_.firstMip; mip < record_.firstMip + record_.mipCount; ++mip) {
            Subresource* subresource = SubresourceAt(slice, mip);
            if (!subresource || (mode != 0 && !(subresource->Flags() & Subresource::kPending))) {
                continue;
            }
            subresource->RunPending();
            // The usage tracker keeps the mark itself.
            if (!device_.Tracker()) {
                subresource->SetFlag(Subresource::kPending, false);
            }
        }
    }
}

bool View::ContainsSubresource(const Subresource& subresource) const {
    // Besides saving the walk, this covers a view without a resource, since the address of a
    // resource is never null.
    if (&subresource.Resource() != resource_) {
        return false;
    }
    for (uint32_t slice = record_.firstSlice; slice < EndSlice(); ++slice) {
        for (uint32_t mip = record_.firstMip; mip < record_.firstMip + record_.mipCount; ++mip) {
            if (SubresourceAt(slice, mip) == &subresource) {
                return true;
            }
        }
    }
    return false;
}

// Does nothing unless the runtime asked for first uses at creation. Only the first mip of each
// slice is marked.
void View::MarkUsed() {
    if (!(device_.Device().RuntimeCreateFlags() & kTracksFirstUse)) {
        return;
    }
    for (uint32_t slice = record_.firstSlice; slice < EndSlice(); ++slice) {
        if (Subresource* subresource = SubresourceAt(slice, record_.firstMip)) {
            subresource->MarkUsed();
        }
    }
}

// Takes the first mip of each slice out of the FastCleared state. Without this, a clear to the
// same values after a draw would be skipped as a repeat and the drawn contents would stay.
void View::MarkWritten() {
    for (uint32_t slice = record_.firstSlice; slice < EndSlice(); ++slice) {
        if (Subresource* subresource = SubresourceAt(slice, record_.firstMip)) {
            subresource->SetClearState(Subresource::ClearState::Written);
        }
    }
}

// Without rectangles the whole of each slice is cleared.
void View::ClearWithRects(const ViewClearValues& values, const ClearRect* rects, uint32_t count) {
    if (!resource_) {
        return;
    }
    device_.NoteDrawWrites();
    const FormatTable& formats = Formats(device_);
    ClearRecord record;
    // Set for each clear; Subresource::Clear drops it again when no condition object is set.
    record.flags = ClearRecord::kConditional;
    if (formats[record_.format].flags.Has(FormatFlag::Srgb)) {
        record.flags |= ClearRecord::kSrgb;
    }
    const bool hardware = IsHardwareView();
    if (hardware && (values.flags & 1)) {
        record.flags |= ClearRecord::kValuesFlag;
    }
    record.values = values.words;
    record.format = record_.format;
    record.plane = record_.plane;
    const uint32_t rectCount = rects ? count : 1;

    if (hardware && record_.dimension == ViewDimension::Buffer) {
        Subresource* subresource = resource_->GetSubresource(0);
        // The box starts out relative to the view, so that the rectangle clips within the view,
        // and is then moved to the view's place in the buffer: with first element 100 and 50
        // elements, a rectangle from 10 to 20 clears elements 110 to 119.
        ClearBox box = {0, 0, 0, static_cast<int32_t>(record_.elementCount), 1, 1};
        if (!subresource || (rects && count != 0 && ClipClearRect(box, rects[0]))) {
            return;
        }
        box.left += static_cast<int32_t>(record_.firstElement);
        box.right += static_cast<int32_t>(record_.firstElement);
        record.boxes = &box;
        record.boxCount = 1;
        subresource->Clear(record);
        return;
    }

    // Without room for the boxes of a slice, each of its boxes is cleared alone: the same texels take the same values.
    HeapVector<ClearBox> boxes;
    // Reserving for all rectangles up front means that the PushBack calls below need no further
    // memory, which is why their results can be dropped.
    const bool alone = !boxes.Reserve(std::max(rectCount, 1u));
    const bool planar = hardware && resource_->Description().IsPlanar();
    for (uint32_t slice = record_.firstSlice; slice < EndSlice(); ++slice) {
        Subresource* subresource = SubresourceAt(slice, record_.firstMip);
        if (!subresource) {
            continue;
        }
        const SurfaceDesc& surface = subresource->Surface();
        // Built anew for each slice, because Subresource::Clear converts the boxes in place and
        // slices take their size from their own surface.
        boxes.Clear();
        bool first = true;
        for (uint32_t index = 0; index < rectCount; ++index) {
            // For a volume the depth range of the view becomes front and back: first depth slice 4
            // with 3 slices gives 4 to 7, with 7 left out.
            ClearBox box = {0,
                            0,
                            static_cast<int32_t>(record_.firstDepthSlice),
                            static_cast<int32_t>(surface.width),
                            static_cast<int32_t>(surface.height),
                            static_cast<int32_t>(record_.firstDepthSlice + record_.depthSliceCount)};
            if (rects && ClipClearRect(box, rects[index])) {
                continue;
            }
            if (planar && first) {
                // Added after clipping, which would cut the extra rows off again, and only to the
                // first box that survives it.
                box.bottom += static_cast<int32_t>(surface.secondPlaneRow);
            }
            first = false;
            if (alone) {
                record.boxes = &box;
                record.boxCount = 1;
                subresource->Clear(record);
            } else {
                static_cast<void>(boxes.PushBack(box));
            }
        }
        // Empty when each box was cleared alone or when the rectangles left nothing of this slice.
        if (!boxes.empty()) {
            record.boxes = boxes.data();
            record.boxCount = static_cast<uint32_t>(boxes.size());
            subresource->Clear(record);
        }
    }
}

// The part of Init that the view classes share. Only the words of a buffer range are read here, as
// their places don't depend on the class; the words of textures do, so each class reads its own.
// False means that the request names no resource.
bool View::InitFromRequest(const ViewRequest& request, const std::array<uint32_t, 3>& kept, uint32_t extra) {
    DeviceResource* resource = DeviceResource::From(request.resource);
    if (!resource) {
        return false;
    }
    kept_ = kept;
    extra_ = extra;
    View::Init(*resource, request.format, request.dimension);
    if (request.dimension == ViewDimension::Buffer) {
        record_.firstElement = request.ranges[buffer_range::kFirstElement];
        record_.elementCount = request.ranges[buffer_range::kElementCount];
    }
    return true;
}

HResult ShaderResourceView::Init(const ViewRequest& request, uint32_t extra) {
    // The kept words are stored in the order A, C, B, the same as for a render-target view.
    if (!InitFromRequest(request, {request.keptA, request.keptC, request.keptB}, extra)) {
        return kInvalidArg;
    }
    const auto& words = request.ranges;
    switch (request.dimension) {
    // InitFromRequest has already taken the element range.
    case ViewDimension::Buffer: break;
    case ViewDimension::Texture1d:
    case ViewDimension::Texture2d:
        record_.firstMip = words[texture_range::kFirstMip];
        record_.mipCount = words[texture_range::kMipCount];
        record_.firstSlice = words[texture_range::kFirstSlice];
        record_.sliceCount = words[texture_range::kSliceCount];
        break;
    case ViewDimension::Texture3d:
        record_.firstMip = words[volume_range::kFirstMip];
        record_.mipCount = words[volume_range::kMipCount];
        break;
    case ViewDimension::Cube:
        record_.firstMip = words[cube_range::kFirstMip];
        record_.mipCount = words[cube_range::kMipCount];
        record_.firstSlice = words[cube_range::kFirstFace];
        // Two cubes make 12 slices, so the walks over slices need no special case for cubes.
        record_.sliceCount = words[cube_range::kCubeCount] * cube_range::kFacesPerCube;
        break;
    // The view is already attached to the resource at this point; the create function destroys it
    // on this result, and the destructor detaches it.
    default: return kInvalidArg;
    }
    return Finish();
}

HResult RenderTargetView::Init(const ViewRequest& request) {
    if (!InitFromRequest(request, {request.keptA, request.keptC, request.keptB},
                         request.ranges[target_range::kOwnWord])) {
        return kInvalidArg;
    }
    const auto& words = request.ranges;
    switch (request.dimension) {
    case ViewDimension::Buffer: break;
    case ViewDimension::Texture1d:
    case ViewDimension::Texture2d:
    // A target shows a single mip, so mipCount keeps the 1 that View::Init gave it.
    case ViewDimension::Cube:
        record_.firstMip = words[target_range::kFirstMip];
        record_.firstSlice = words[target_range::kFirstSlice];
        record_.sliceCount = words[target_range::kSliceCount];
        break;
    case ViewDimension::Texture3d:
        record_.firstMip = words[target_range::kFirstMip];
        // The slice words of a volume select depth slices. The array range stays at slice 0 with a
        // count of 1, so walks visit the one subresource of the mip, and ClearWithRects applies
        // the depth range through its boxes.
        record_.firstDepthSlice = words[target_range::kFirstSlice];
        record_.depthSliceCount = words[target_range::kSliceCount];
        break;
    default: return kInvalidArg;
    }
    return Finish();
}

// Accepts neither buffers nor volumes: both end in kInvalidArg, like an unknown dimension.
HResult DepthStencilView::Init(const ViewRequest& request, uint32_t extra) {
    if (!InitFromRequest(request, {request.keptA, request.ranges[target_range::kOwnWord], request.keptB}, extra)) {
        return kInvalidArg;
    }
    switch (request.dimension) {
    case ViewDimension::Texture1d:
    case ViewDimension::Texture2d:
    case ViewDimension::Cube:
        record_.firstMip = request.ranges[target_range::kFirstMip];
        record_.firstSlice = request.ranges[target_range::kFirstSlice];
        record_.sliceCount = request.ranges[target_range::kSliceCount];
        break;
    default: return kInvalidArg;
    }
    return Finish();
}

// Clears the view's mip in each slice as a whole. As each box covers the full surface,
// Subresource::Clear can treat it as a fast clear, provided that depth is cleared, that stencil is
// too where the format has it, and that no condition applies.
void DepthStencilView::Clear(uint32_t flags, float depth, uint32_t stencil) {
    DeviceResource* resource = Resource();
    if (!resource) {
        return;
    }
    Device().NoteDrawWrites();
    const FormatRecord& format = Formats(Device())[record_.format];
    ClearRecord record;
    record.flags = ClearRecord::kConditional | (format.flags.Has(FormatFlag::Srgb) ? ClearRecord::kSrgb : 0);
    // A stencil request on a format without stencil is dropped here, so that it neither gets
    // remembered nor takes part in the comparison with the last clear.
    const uint32_t parts = format.flags.Has(FormatFlag::Stencil) ? flags : flags & ~kClearStencil;
    // The order is that of kDepthWord, kStencilWord and kPartsWord. Depth travels as its bit
    // pattern and is turned back into a float for comparison.
    record.values = {std::bit_cast<uint32_t>(depth), stencil, parts, 0};
    record.format = record_.format;
    record.plane = record_.plane;
    for (uint32_t slice = record_.firstSlice; slice < EndSlice(); ++slice) {
        Subresource* subresource = SubresourceAt(slice, record_.firstMip);
        if (!subresource) {
            continue;
        }
        const SurfaceDesc& surface = subresource->Surface();
        // Made inside the loop because Subresource::Clear may change the box it is given.
        ClearBox box = {0,
                        0,
                        0,
                        static_cast<int32_t>(surface.width),
                        static_cast<int32_t>(surface.height),
                        static_cast<int32_t>(std::max(surface.depth, 1u))};
        record.boxes = &box;
        record.boxCount = 1;
        subresource->Clear(record);
    }
}

View* CreateShaderResourceView(DeviceBase& device, const ViewRequest& request, uint32_t extra, bool report) {
    // Stands if the factory returns null; otherwise Adopt or Init puts its own result in place.
    HResult result = kOutOfMemory;
    ShaderResourceView* view =
        Adopt<ShaderResourceView>(device.Factory().CreateShaderResourceView(device, request), result);
    if (view) {
        result = view->Init(request, extra);
    }
    return Finish(device, view, result, report);
}

View* CreateRenderTargetView(DeviceBase& device, const ViewRequest& request, bool report) {
    HResult result = kOutOfMemory;
    // No extra is passed in here, unlike in the other two create functions: the view's Init takes
    // it from the last range word.
    RenderTargetView* view = Adopt<RenderTargetView>(device.Factory().CreateTargetView(device, request), result);
    if (view) {
        result = view->Init(request);
    }
    return Finish(device, view, result, report);
}

// Same path as the other create functions: the factory makes the object, Adopt checks its class,
// Init fills it, and Finish destroys it on failure.
View* CreateDepthStencilView(DeviceBase& device, const ViewRequest& request, uint32_t extra, bool report) {
    HResult result = kOutOfMemory;
    DepthStencilView* view = Adopt<DepthStencilView>(device.Factory().CreateDepthStencilView(device), result);
    if (view) {
        result = view->Init(request, extra);
    }
    return Finish(device, view, result, report);
}

// Gives the surface's size in elements of the view's format, which differs from its size in texels
// for planes and for packed video. A view without a resource gets the surface's own size.
PlaneExtents PlaneExtent(const View& view, const SurfaceDesc& surface) {
    PlaneExtents extents = {surface.width, surface.height, surface.allocatedWidth, surface.allocatedHeight};
    const DeviceResource* resource = view.Resource();
    if (!resource) {
        return extents;
    }
    const FormatTable& formats = Formats(view.Device());
    const ddi::DxgiFormat resourceFormat = resource->Description().format;
    const FormatRecord& resourceRecord = formats[resourceFormat];
    const FormatRecord& viewRecord = formats[view.Record().format];
    const bool nv11 = resourceFormat == ddi::DxgiFormat::Nv11;
    if (resourceRecord.flags.Has(FormatFlag::Planar)) {
        if (view.Record().plane == 1 && IsFourTwoZero(resourceFormat)) {
            // The second plane of a 4:2:0 format has half the width and half the height: 1920 by
            // 1080 gives 960 by 540.
            extents = {extents.width / 2, extents.height / 2, extents.allocatedWidth / 2, extents.allocatedHeight / 2};
        } else if (view.Record().plane == 1 && nv11) {
            // NV11 shares its chroma between four texels of a row and none between rows, so only
            // the width shrinks.
            extents.width /= 4;
            extents.allocatedWidth /= 4;
        }
        // Applies to views of several slices or of one beyond the first. A half-height second
        // plane under the first makes 3/2 of the rows, so plane 0 with 1088 allocated rows gives
        // 1632; NV11 has a second plane of full height and so gets twice the rows.
        if (view.Record().sliceCount > 1 || view.Record().firstSlice != 0) {
            if (IsFourTwoZero(resourceFormat)) {
                extents.allocatedHeight = extents.allocatedHeight * 3 / 2;
            } else if (nv11) {
                extents.allocatedHeight *= 2;
            }
        }
    }
    // Each element of such a view covers two texels of the video format, so a width of 1920
    // becomes 960 while the height stays. The view's family is compared, so any format with one of
    // these parents qualifies.
    if (resourceRecord.flags.Has(FormatFlag::PackedVideo) && !viewRecord.flags.Has(FormatFlag::PackedVideo) &&
        std::ranges::find(kHalfWidthClasses, viewRecord.parentFormat) != std::end(kHalfWidthClasses)) {
        extents.width /= 2;
        extents.allocatedWidth /= 2;
    }
    return extents;
}

}  // namespace yub
