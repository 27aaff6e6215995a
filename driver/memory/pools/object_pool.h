#pragma once

#include <optional>

#include "driver/memory/memory_manager.h"

namespace yub {

// Memory objects of one description, which are used again once the GPU has finished with them.
class MemObjectPool {
public:
    explicit MemObjectPool(GpuMemoryManager& manager) : manager_(manager) {}

    HResult Init(const GpuCreateDesc& desc, uint32_t initialCount, uint32_t maxCount);

    // Null when all are busy and no more can be made.
    GpuMemoryPtr Acquire();
    void Retire(GpuMemoryPtr object);
    // Whether any object became free.
    bool Recycle();
    void ReleaseIdle();

private:
    bool AddObject();

    GpuMemoryManager& manager_;
    GpuCreateDesc desc_;
    uint32_t count_ = 0;
    uint32_t maxCount_ = 0;
    RingQueue<GpuMemoryPtr> free_;
    RingQueue<GpuMemoryPtr> inFlight_;
};

// Carves ranges out of a pool's objects, one after the other.
class MemSubAllocator {
public:
    struct Range {
        GpuMemoryObject* object;
        uint32_t offset;
        uint32_t size;
    };

    explicit MemSubAllocator(MemObjectPool& pool) : pool_(pool) {}

    std::optional<Range> Allocate(uint32_t size, uint32_t alignment);

private:
    MemObjectPool& pool_;
    GpuMemoryPtr current_;
    uint64_t used_ = 0;
};

}  // namespace yub
