#pragma once

#include <cstdint>

#include "platform/ddi/hresult.h"

namespace yub {

class HwlCmdList;
class HwlDeviceContext;

// The command chunks of one GPU of a command allocator, which the lists recording into the allocator write into.
class HwlChunkPool {
public:
    HwlChunkPool(HwlDeviceContext& owner, uint32_t chunkSize, bool bundles, uint32_t gpu)
        : owner_(owner), chunkSize_(chunkSize), bundles_(bundles), gpu_(gpu) {}
    virtual ~HwlChunkPool() = default;

    virtual HResult Init();
    // Takes back the chunks of finished submissions and of the lists that recorded into the pool.
    virtual void Recycle();

    HwlDeviceContext& Owner() const { return owner_; }
    uint32_t ChunkSize() const { return chunkSize_; }
    bool ForBundles() const { return bundles_; }
    uint32_t Gpu() const { return gpu_; }
    // The list that records into the pool, or none.
    HwlCmdList* CurrentList() const { return currentList_; }
    void SetCurrentList(HwlCmdList* list) { currentList_ = list; }

private:
    HwlDeviceContext& owner_;
    uint32_t chunkSize_;
    bool bundles_;
    uint32_t gpu_;
    HwlCmdList* currentList_ = nullptr;
};

}  // namespace yub
