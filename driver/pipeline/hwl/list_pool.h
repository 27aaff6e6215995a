#pragma once

#include <cstdint>

#include "platform/ddi/hresult.h"

namespace yub {

class HwlListRecorder;
class HwlContextServices;

// The command chunks of one GPU of a command allocator, which the lists recording into the allocator write into.
class HwlListPool {
public:
    HwlListPool(HwlContextServices& owner, uint32_t chunkSize, bool bundles, uint32_t gpu)
        : owner_(owner), chunkSize_(chunkSize), bundles_(bundles), gpu_(gpu) {}
    virtual ~HwlListPool() = default;

    virtual HResult Init() = 0;
    // Takes back the chunks of finished submissions and of the lists that recorded into the pool.
    virtual void Recycle() = 0;

    HwlContextServices& Owner() const { return owner_; }
    uint32_t ChunkSize() const { return chunkSize_; }
    bool ForBundles() const { return bundles_; }
    uint32_t Gpu() const { return gpu_; }
    // The list that records into the pool, or none.
    HwlListRecorder* CurrentList() const { return currentList_; }
    void SetCurrentList(HwlListRecorder* list) { currentList_ = list; }

private:
    HwlContextServices& owner_;
    uint32_t chunkSize_;
    bool bundles_;
    uint32_t gpu_;
    HwlListRecorder* currentList_ = nullptr;
};

}  // namespace yub
