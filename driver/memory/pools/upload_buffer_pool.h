#pragma once

#include "driver/memory/memory_manager.h"

namespace yub {

// Recycles mapped buffers in the order in which they were handed out, once the GPU has finished with them.
class UploadBufferPool {
public:
    // A buffer of free batches holds a 64-bit count and that many VaDeferredFree entries.
    enum class Kind { Commands = 0, FreeBatches = 1 };
    static constexpr uint32_t kNeverReuse = 0x7FFFFFFF;

    // With `keepCount` buffers in use, the pool waits for the oldest before it makes another.
    UploadBufferPool(GpuMemoryManager& manager, uint32_t keepCount, Kind kind)
        : manager_(manager), keepCount_(keepCount), kind_(kind) {}

    // Empty on failure.
    std::span<std::byte> Acquire(uint32_t size);
    // The one that was handed out last, or null.
    GpuMemoryObject* Current() { return buffers_.Empty() ? nullptr : buffers_.Back().memory.get(); }
    // Keeps only the current buffer, and the buffers of batches that the GPU still uses.
    void Trim();

private:
    struct Buffer {
        GpuMemoryPtr memory;
        std::span<std::byte> bytes;
    };

    Buffer CreateBuffer(uint32_t size);
    Buffer TakeIdleBuffer();
    Buffer TakeOldest();
    void RunFreeBatch(const Buffer& buffer);

    GpuMemoryManager& manager_;
    uint32_t keepCount_;
    Kind kind_;
    RingQueue<Buffer> buffers_;
};

}  // namespace yub
