#pragma once

#include <optional>
#include <span>

#include "driver/memory/va/range_allocator.h"

namespace yub {

// What the manager needs of its owner. The operations that give a bool tell whether they succeeded.
class VaClient {
public:
    virtual bool Lock() { return true; }
    virtual void Unlock() {}
    // A handle for what backs the granule at `address`, or 0.
    virtual uint32_t CreateBacking(uint64_t address) = 0;
    virtual bool ReleaseChunk(uint32_t handle) = 0;
    virtual bool EvictChunk(uint32_t handle) = 0;
    virtual bool RestoreChunk(uint32_t handle) = 0;

protected:
    ~VaClient() = default;
};

// A part of the managed span that is handed out in pages.
struct VaHeap {
    VaRangeAllocator ranges;
    void* owner = nullptr;
    uint32_t tag = 0;
};

// One allocation of the kernel-mode driver that is shared by small ones. It is evicted when all of them are.
struct VaChunk {
    uint32_t handle = 0;
    VaRangeAllocator ranges;
    HeapVector<VaRange> evictedRanges;
    uint64_t evictedBytes = 0;
    bool isEvicted = false;
};

class VaManager;

struct VaPool {
    VaManager* manager = nullptr;  // Set when the manager takes the pool.
    bool keepsEmptyChunks = false;
    VaRangeAllocator ranges;  // Where its chunks lie.
    uint32_t liveAllocations = 0;
    HeapVector<UniquePtr<VaChunk>> chunks;
};

// The owners that still hold a shared range, one bit each.
struct VaShareMask {
    uint32_t bits = 0;
};

struct VaHeapDesc {
    uint64_t size = 0;
    void* owner = nullptr;
    uint32_t tag = 0;
    uint64_t address = 0;  // 0 for anywhere.
};

struct VaAllocDesc {
    uint64_t size = 0;
    uint32_t alignment = 0;
    bool wholeGranules = false;
    uint64_t fixedAddress = 0;  // 0 for any.
    uint32_t shareBits = 0;
    VaHeap* heap = nullptr;  // Null for the manager's own span.
};

struct VaAllocation {
    VaRange range;
    UniquePtr<VaShareMask> sharers;
};

// An entry of a batch of deferred frees.
struct VaDeferredFree {
    VaRange range;
    VaPool* pool = nullptr;
};

// Manages a GPU virtual address space: heaps, shared ranges, the backing of its granules, and the chunks of pools.
class VaManager {
public:
    static constexpr uint32_t kPageSize = 4096;

    struct Config {
        VaRange span;
        uint32_t granularity = kPageSize;
        uint64_t backingGranule = 0;
        uint32_t maxBackingGranules = 0;
        uint32_t shareBitCount = 0;
        bool defersFrees = false;  // Then ranges come back only through FreeBatch.
    };

    VaManager(VaClient& client, const Config& config) : client_(client), config_(config) {}
    VaStatus Init() { return ranges_.Init(config_.span, kPageSize); }

    // With address 0 the heap goes anywhere. Null on failure.
    VaHeap* CreateHeap(VaRange wanted, void* owner = nullptr, uint32_t tag = 0);
    // Null for a null description.
    VaHeap* CreateHeapFromDesc(const VaHeapDesc* desc) {
        return desc ? CreateHeap({desc->address, desc->size}, desc->owner, desc->tag) : nullptr;
    }
    VaStatus DestroyHeap(VaHeap* heap);

    VaStatus Allocate(VaAllocDesc desc, VaAllocation& allocation);
    // A shared range is freed when its last owner has let go.
    VaStatus Free(VaAllocation& allocation, uint32_t shareBits = 0, VaHeap* heap = nullptr);
    // Empties the batch, unless it refuses the whole of it.
    VaStatus FreeBatch(std::span<const VaDeferredFree>& batch);

    // The pool stays its maker's.
    [[nodiscard]] bool AddPool(VaPool& pool) {
        pool.manager = this;
        return pools_.PushBack(&pool);
    }
    std::optional<uint32_t> QueryChunkAllocations(const VaPool* pool, uint32_t handle);
    VaStatus EvictRange(VaPool* pool, VaRange range);
    VaStatus RestoreRange(VaPool* pool, VaRange range);

private:
    template <typename Result, typename Operation>
    Result Locked(Result ifLockFails, Operation operation);

    VaRangeAllocator& RangesOf(VaHeap* heap) { return heap ? heap->ranges : ranges_; }
    VaStatus TakeRange(const VaAllocDesc& desc, VaRange& range);
    VaStatus EnsureBacking(VaRange range);
    bool GrowBacking(size_t index);
    VaStatus FreeDeferred(const VaDeferredFree& entry);
    VaStatus FreeIntoPool(VaPool& pool, VaRange range);

    VaClient& client_;
    Config config_;
    VaRangeAllocator ranges_;
    HeapVector<UniquePtr<VaHeap>> heaps_;
    HeapVector<VaPool*> pools_;
    HeapVector<uint32_t> backing_;  // By granule.
};

}  // namespace yub
