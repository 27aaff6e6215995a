#include "driver/device/layers/null_layer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "driver/core/heap.h"
#include "driver/device/adapter/adapter.h"
#include "driver/device/base/query.h"
#include "driver/device/ddi_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "support/align.h"

namespace yub {

DeviceLayer* NullLayer::Create(const LayerCreateArgs& args) {
    if (!args.device.GetAdapter().Settings().nullLayer) {
        return nullptr;
    }
    UniquePtr<NullLayer> layer = New<NullLayer>(args.device, args.parent);
    if (!layer || Failed(layer->InitScratch())) {
        return nullptr;
    }
    return layer.release();
}

NullLayer::~NullLayer() {
    DrvHeapFree(std::exchange(scratchBlock_, nullptr));
}

void NullLayer::Destroy() {
    Delete(this);
}

HResult NullLayer::InitScratch() {
    scratchSize_ = kScratchSize;
    void* block = DrvHeapAlloc(size_t{kScratchSize} + kScratchAlignment - 1);
    if (!block) {
        return kOutOfMemory;
    }
    scratchBlock_ = block;
    scratchBase_ = reinterpret_cast<std::byte*>(AlignUp(reinterpret_cast<uintptr_t>(block), kScratchAlignment));
    return kOk;
}

void NullLayer::MapExtent(uint32_t bitsPerElement, uint32_t width, uint32_t height, uint32_t depth,
                          MappedSubresource& out) const {
    // In 64 bits, so that a subresource too large for the area cannot wrap around to a size that seems to fit.
    const uint64_t rowPitch = uint64_t{(bitsPerElement + 7) / 8} * width;
    const uint64_t depthPitch = rowPitch * height;
    const uint64_t size = depthPitch * depth;
    out.data = nullptr;
    if (size < scratchSize_) {
        out.data = scratchBase_;
        out.rowPitch = static_cast<uint32_t>(rowPitch);
        out.depthPitch = static_cast<uint32_t>(depthPitch);
    }
}

// Only the device base's resources have subresources to measure; any other object, and a subresource beyond the
// resource, get no memory.
void NullLayer::MapSubresource(ResourceObject* object, uint32_t index, uint32_t, uint32_t, MappedSubresource* out) {
    if (!out) {
        return;
    }
    out->data = nullptr;
    const DeviceResource* resource = DeviceResource::From(object);
    const Subresource* subresource = resource ? resource->GetSubresource(index) : nullptr;
    if (!subresource) {
        return;
    }
    const SurfaceDesc& surface = subresource->Surface();
    MapExtent(surface.bitsPerElement, surface.width, surface.height, surface.depth, *out);
}

namespace {

// The multimedia slots that the layer answers itself; the others go on to the hardware device.
constexpr uint16_t kAnsweredMultimediaSlots[] = {129, 130, 131, 132, 143, 144, 145, 146, 147, 148, 149, 151,
                                                 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163,
                                                 164, 166, 167, 168, 182, 183, 184, 185, 186, 190, 192};

}  // namespace

HResult NullLayer::MultimediaInterface(uint32_t slot, std::span<const uintptr_t> arguments) {
    if (std::ranges::find(kAnsweredMultimediaSlots, slot) != std::end(kAnsweredMultimediaSlots)) {
        return kOk;
    }
    return DeviceLayer::MultimediaInterface(slot, arguments);
}

HResult NullLayer::GetQueryData(Query* query, void* output, uint32_t size, uint32_t flags) {
    static_cast<void>(query->GetData(output, size, flags & Query::kFailUnsubmitted));
    return kOk;
}

HResult NullLayer::ReportMemoryList(const ResourceWordsRecord* record) {
    for (uint32_t index = 0; index < record->count; ++index) {
        record->words[index] = 1;
    }
    return kOk;
}

}  // namespace yub
