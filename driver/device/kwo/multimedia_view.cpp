#include "driver/device/kwo/multimedia_view.h"

#include <bit>
#include <utility>

#include "driver/core/numeric/conversions.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/kwo/kwo_device.h"
#include "driver/device/resources/device_resource.h"

namespace yub {

HResult MultimediaView::Init(const MultimediaViewRequest& request, uint32_t flags) {
    DeviceResource* resource = DeviceResource::From(request.resource);
    if (!resource || &resource->Device() != &Device()) {
        return kInvalidArg;
    }
    YUB_RETURN_IF_FAILED(View::Init(*resource, resource->Description().format, ViewDimension::Texture2d));
    // The walks over the view's subresources cover what the library is told the view shows.
    record_.firstMip = request.firstMip;
    record_.firstSlice = request.firstSlice;
    record_.sliceCount = request.sliceCount;
    words_ = {request.firstMip, 1, request.firstSlice, request.sliceCount};
    creationFlags_ = flags;
    KwoDevice* kwo = Device().GetKwoDevice();
    if (!kwo) {
        return kFail;
    }
    YUB_RETURN_IF_FAILED(kwo->RegisterResource(*resource));
    const ddi::KwoViewCreateRecord record = {.resource = resource->MultimediaHandle(), .words = words_};
    const HResult result = kwo->CreateLibraryObject(kind_, &record, flags, sibling_);
    if (Failed(result)) {
        // The library released what it began of its object; a library without the release leaves the block.
        DrvHeapFree(std::exchange(sibling_, nullptr));
    }
    return result;
}

void MultimediaView::Destroy() {
    // The library's object came from the device's multimedia device, which lives as long as the device.
    if (sibling_) {
        if (KwoDevice* kwo = Device().MadeKwoDevice()) {
            kwo->DestroyLibraryObject(kind_, sibling_);
        } else {
            // The library went first, and its objects with it.
            DrvHeapFree(std::exchange(sibling_, nullptr));
        }
    }
    View::Destroy();
}

void MultimediaView::Clear(const ViewClearValues& values, const ClearRect* rects, uint32_t count) {
    ClearWithRects(AdjustVideoClearValues((*Device().Device().Formats())[Record().format], values), rects, count);
}

ViewClearValues AdjustVideoClearValues(const FormatRecord& format, const ViewClearValues& values) {
    if (!format.flags.Has(FormatFlag::Planar) && !format.flags.Has(FormatFlag::PackedVideo)) {
        return values;
    }
    constexpr uint32_t kAlpha = 3;
    const bool codes = values.flags & 1;
    ViewClearValues adjusted = values;
    for (uint32_t channel = 0; channel < adjusted.words.size(); ++channel) {
        const uint32_t width = format.channels[channel].bits;
        uint32_t code = values.words[channel];
        if (!codes) {
            code = FloatToUFixed(width, 0, FixedRounding::Truncate, std::bit_cast<float>(code));
        }
        // An alpha that the format does not store keeps its code.
        if (width == 0 || (channel == kAlpha && !(format.channelMask & 1u << kAlpha))) {
            adjusted.words[channel] = code;
            continue;
        }
        const float maximum = static_cast<float>((uint64_t{1} << width) - 1);
        adjusted.words[channel] = std::bit_cast<uint32_t>(static_cast<float>(code) / maximum);
    }
    adjusted.flags &= ~1u;
    return adjusted;
}

MultimediaView* CreateMultimediaView(DeviceBase& device, uint32_t kind, const MultimediaViewRequest& request,
                                     uint32_t flags, HResult& result) {
    UniquePtr<MultimediaView> view = New<MultimediaView>(device, kind);
    if (!view) {
        result = kOutOfMemory;
        return nullptr;
    }
    result = view->Init(request, flags);
    if (Failed(result)) {
        view.release()->Destroy();
        return nullptr;
    }
    return view.release();
}

}  // namespace yub
