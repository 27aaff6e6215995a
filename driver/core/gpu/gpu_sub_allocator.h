#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/core/heap_vector.h"
#include "driver/core/hwl_status.h"
#include "driver/core/lock.h"

namespace yub {

// A GPU memory object as a sub-allocator needs it. Destroying this releases the object.
class MappableMemory {
public:
    virtual ~MappableMemory() = default;

    virtual uint64_t GpuAddress() const = 0;
    virtual uint32_t AllocationHandle() const = 0;
    // Null on failure.
    virtual std::byte* Map() = 0;
    virtual void Unmap() = 0;
};

// Everything about a request but its size: where the memory is to lie and how it will be used.
class MemorySource {
public:
    // Null on failure.
    virtual UniquePtr<MappableMemory> CreateMemory(uint64_t size) const = 0;

protected:
    ~MemorySource() = default;
};

class SubAllocatorHeap;

struct GpuSubAllocation {
    uint64_t gpuAddress = 0;
    std::byte* cpuAddress = nullptr;
    // Of the block, which may be larger than what was asked for.
    uint64_t size = 0;
    const SubAllocatorHeap* heap = nullptr;
    uint32_t allocationHandle = 0;
};

// Hands out small blocks of mapped GPU memory, powers of two in size, from heaps of 1 MiB. Heaps are added as needed
// and kept until the allocator is destroyed. Any thread may use it.
class GpuSubAllocator {
public:
    // The smallest block has 1 KiB for commands and 256 bytes for data.
    enum class Kind : uint32_t { Commands = 0, Data = 1 };

    static constexpr uint64_t kLargestBlock = 512 * 1024;

    explicit GpuSubAllocator(Kind kind);
    ~GpuSubAllocator();

    // `source` is asked when a new heap is needed. Failed means that the heap could not be mapped; any other failure,
    // a request above kLargestBlock included, is OutOfMemory.
    [[nodiscard]] HwlStatus Allocate(uint64_t size, uint32_t alignment, const MemorySource& source,
                                     GpuSubAllocation& allocation);

    // Does nothing for a heap that is not this allocator's.
    void Free(uint64_t gpuAddress, const SubAllocatorHeap* heap);

private:
    HwlStatus AllocateFromNewHeap(unsigned order, const MemorySource& source, GpuSubAllocation& allocation);

    const unsigned smallestOrder_;
    LockCs lock_;
    // Newest first.
    HeapVector<UniquePtr<SubAllocatorHeap>> heaps_;
};

}  // namespace yub
