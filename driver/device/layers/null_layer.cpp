#include "driver/device/layers/null_layer.h"

#include <cstring>

#include "driver/core/heap.h"
#include "driver/device/adapter/adapter.h"
#include "driver/device/base/query.h"
#include "driver/device/ddi_device.h"
#include "support/align.h"
#include "support/not_built.h"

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
    const uint32_t rowPitch = (bitsPerElement + 7) / 8 * width;
    const uint32_t depthPitch = rowPitch * height;
    const uint32_t size = depthPitch * depth;
    out.data = nullptr;
    if (size < scratchSize_) {
        out.data = scratchBase_;
        out.rowPitch = rowPitch;
        out.depthPitch = depthPitch;
    }
}

void NullLayer::MapSubresource(ResourceObject*, uint32_t, uint32_t, uint32_t, MappedSubresource* out) {
    // The extents come from the subresource's surface description, which the device base's resources keep.
    out->data = nullptr;
    static_cast<void>(NOT_BUILT("the null layer's map of a device-base resource"));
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
