#pragma once

#include <cstdint>

#include "driver/core/heap_vector.h"
#include "driver/memory/memory_object.h"
#include "platform/ddi/hresult.h"

namespace yub {

class GpuMemoryManager;

// Blocks of GPU memory that a device's rings of descriptors and constants are carved from. A ring takes a block,
// sub-allocates from it, and hands it back when it is full; a block is taken again once the GPU has finished with it.
class RingPool {
public:
    struct Request {
        uint32_t blockBytes = 0;
        uint32_t initialBlocks = 0;
        uint32_t maxBlocks = 0;
        uint32_t domains = 0;
        uint32_t alignment = 0;
        // The device writes its constant RAM through the CPU.
        bool cpuOnly = false;
    };

    // What a ring holds of the pool: its current block and how much of it is used.
    struct Record {
        GpuMemoryObject* block = nullptr;
        uint64_t used = 0;
    };

    struct Block {
        GpuMemoryObject* memory = nullptr;
        uint64_t offset = 0;
    };

    explicit RingPool(GpuMemoryManager& manager) : manager_(manager) {}
    ~RingPool();
    RingPool(const RingPool&) = delete;
    RingPool& operator=(const RingPool&) = delete;

    // Makes the initial blocks; E_OUTOFMEMORY when one of them cannot be made.
    HResult Init(const Request& request);

    // False when no block can be had now: all of them are full and busy, or the size exceeds a block.
    bool Allocate(Record& record, uint64_t bytes, uint32_t alignment, Block& out);
    // Gives the record's block back.
    void Return(Record& record);

    const Request& Config() const { return request_; }
    uint32_t BlockCount() const { return static_cast<uint32_t>(blocks_.size()); }

private:
    struct Entry {
        GpuMemoryPtr memory;
        bool taken = false;
    };

    GpuMemoryObject* Take();
    GpuMemoryPtr CreateBlock() const;

    GpuMemoryManager& manager_;
    Request request_;
    HeapVector<Entry> blocks_;
};

}  // namespace yub
