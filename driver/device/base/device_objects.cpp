#include "driver/device/base/device_base.h"
#include "driver/device/base/query.h"
#include "driver/device/ddi_device.h"
#include "driver/device/tiles/tile_pool.h"

namespace yub {

void DeviceBase::ReportError(HResult result) const {
    const ddi::CoreCallbacks* callbacks = Device().CoreCallbacks();
    if (callbacks && callbacks->setError) {
        callbacks->setError(Device().RuntimeHandle(), result);
    }
}

void DeviceBase::EndQuery(Query* query) {
    query->End();
}

void DeviceBase::BeginQuery(Query* query) {
    query->Begin();
}

HResult DeviceBase::GetQueryData(Query* query, void* output, uint32_t size, uint32_t flags) {
    return query->GetData(output, size, flags);
}

Query* DeviceBase::CreateQuery(const QueryDesc* desc, RuntimeObjectHandle handle) {
    return Query::Create(*this, *desc, handle);
}

void DeviceBase::DestroyQuery(Query* query) {
    // A query that goes while it is the condition stops being it first: the condition is applied again in every
    // fresh chunk, which would read the freed query.
    if (query && query == bindings_.condition) {
        SetCondition(nullptr, 0);
    }
    Query::Destroy(query);
}

TilePool* DeviceBase::CreateTilePool(const TilePoolDesc* desc) {
    return TilePool::Create(*this, *desc);
}

TilePool* DeviceBase::CreateTilePoolOverMemory(const TilePoolDesc* desc, const GpuOpenDesc* source) {
    return TilePool::CreateOverMemory(*this, *desc, *source);
}

void DeviceBase::ReleaseTilePool(TilePool* pool) {
    TilePool::Release(pool);
}

HResult DeviceBase::ResizeTilePool(TilePool* pool, uint32_t phase, uint64_t size) {
    return TilePool::Resize(*pool, phase, size);
}

}  // namespace yub
