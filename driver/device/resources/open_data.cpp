#include "driver/device/resources/open_data.h"

#include "support/bits.h"

namespace yub {

SharedOpenData MakeSharedOpenData(uint64_t size, uint32_t heapFlags, const ddi::ResourceDesc* resource) {
    SharedOpenData data{.size = size, .heapFlags = heapFlags};
    if (resource) {
        data.flags |= SharedOpenData::HasResource;
        data.dimension = ToUnderlying(resource->dimension);
        data.width = resource->width;
        data.height = resource->height;
        data.depthOrArraySize = resource->depthOrArraySize;
        data.mipLevels = resource->mipLevels;
        data.format = ToUnderlying(resource->format);
        data.sampleCount = resource->sampleCount;
        data.sampleQuality = resource->sampleQuality;
        data.layout = resource->layout;
        data.resourceFlags = resource->flags;
    }
    return data;
}

ddi::ResourceDesc ResourceDescOf(const SharedOpenData& data) {
    ddi::ResourceDesc desc{};
    desc.dimension = static_cast<ddi::ResourceDimension>(data.dimension);
    desc.width = data.width;
    desc.height = data.height;
    desc.depthOrArraySize = data.depthOrArraySize;
    desc.mipLevels = data.mipLevels;
    desc.format = static_cast<ddi::DxgiFormat>(data.format);
    desc.sampleCount = data.sampleCount;
    desc.sampleQuality = data.sampleQuality;
    desc.layout = data.layout;
    desc.flags = data.resourceFlags;
    return desc;
}

}  // namespace yub
