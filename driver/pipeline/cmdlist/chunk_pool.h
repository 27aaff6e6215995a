#pragma once

#include <array>
#include <cstdint>

#include "driver/core/gpu/gpu_sub_allocator.h"
#include "driver/core/gpu/stream_chunk_list.h"
#include "driver/core/heap.h"
#include "driver/pipeline/cmdlist/stream_kind.h"
#include "driver/pipeline/hwl/alloc_context.h"
#include "platform/ddi/hresult.h"
#include "support/bits.h"

namespace yub {

class HwlCmdStreams;
class HwlDeviceContext;

// The links of a record that sits on one of a pool's lists.
template <typename T>
struct PoolLinks {
    T* previous = nullptr;
    T* next = nullptr;
};

// A doubly linked list through the records' own links, so that putting a record on a list cannot fail. New records
// go to the end; iteration runs from the first.
template <typename T>
class PoolList {
public:
    uint32_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    T* First() const { return first_; }
    static T* Next(const T* record) { return record->links.next; }

    void Append(T* record) {
        record->links = {last_, nullptr};
        (last_ ? last_->links.next : first_) = record;
        last_ = record;
        ++count_;
    }
    void Remove(T* record) {
        (record->links.previous ? record->links.previous->links.next : first_) = record->links.next;
        (record->links.next ? record->links.next->links.previous : last_) = record->links.previous;
        record->links = {};
        --count_;
    }
    // Moves every record of the other list, in their order, to the end of this one.
    void TakeAll(PoolList& other) {
        if (other.Empty()) {
            return;
        }
        if (last_) {
            last_->links.next = other.first_;
            other.first_->links.previous = last_;
        } else {
            first_ = other.first_;
        }
        last_ = other.last_;
        count_ += other.count_;
        other = {};
    }

private:
    T* first_ = nullptr;
    T* last_ = nullptr;
    uint32_t count_ = 0;
};

// Tells when the GPU is done with the chunks of one recording: the GPU writes `value` to `completion` then.
struct HwlSubmitFence {
    static constexpr uint64_t kNeverUsed = 0xDDDDDDDDDDDDDDDDull;
    static constexpr uint64_t kEndedWithoutValue = 0xEEEEEEEEEEEEEEEEull;

    // The chunk is idle when the fence was never used, ended without a value of its own, or has been reached.
    bool Reached() const;
    void ResetToUnused();

    PoolLinks<HwlSubmitFence> links;
    // Its command list has let it go.
    bool released = false;
    // Its pool has gone; the command list that still holds it frees it.
    bool orphaned = false;
    uint32_t references = 0;
    const volatile uint64_t* completion = nullptr;
    uint64_t gpuAddress = 0;
    uint64_t value = kNeverUsed;
};

// A block of mapped GPU memory that one command stream writes into.
struct HwlChunk : StreamChunk {
    enum Flag : uint32_t { SubAllocated = 1 << 0 };

    PoolLinks<HwlChunk> links;
    uint32_t allocationHandle = 0;
    uint32_t size = 0;
    uint32_t kind = 0;
    uint32_t flags = 0;
    HwlSubmitFence* fence = nullptr;
    // Of an own allocation.
    UniquePtr<HwlMemHolder> memory;
    // Of a sub-allocation: the heap the range came from.
    const SubAllocatorHeap* heap = nullptr;
};

// Every chunk of one GPU for one command allocator, and the fences of the lists that record into them. A chunk comes
// back to the free list when the allocator is reset, and is handed out again only once the GPU is done with it. It
// has no lock: one thread records on an allocator at a time.
class HwlChunkPool {
public:
    static constexpr uint32_t kKinds = 7;
    static constexpr uint32_t kChunkAlignment = 4096;
    // Acquire gives up after this many rounds of looking for an idle chunk and making a new one.
    static constexpr uint32_t kAcquireRounds = 4;

    enum Option : uint32_t { Bundle = 1 << 0 };

    HwlChunkPool(HwlDeviceContext& owner, uint32_t chunkSize, uint32_t options, uint32_t secondArgument,
                 uint32_t gpuIndex);
    virtual ~HwlChunkPool();
    HwlChunkPool(const HwlChunkPool&) = delete;
    HwlChunkPool& operator=(const HwlChunkPool&) = delete;

    // Only when the settings ask for sub-allocation; E_OUTOFMEMORY when either cannot be made.
    HResult CreateSubAllocators();

    // An idle chunk of the kind, tied to the fence, or a new one; null when none can be had.
    HwlChunk* Acquire(uint32_t kind, HwlSubmitFence* fence);
    void ReleaseChunk(HwlChunk* chunk);

    // A fence from the free list, or a new one; it goes on the list of fences in use. Null without memory.
    HwlSubmitFence* TakeFence();
    // What an allocator's reset does: fences that no chunk needs any more become free, and every chunk in use goes
    // to the end of the free list.
    void Recycle();

    uint32_t ChunkSize() const { return chunkSize_; }
    uint32_t ChunkCount() const { return chunkCount_; }
    uint32_t GpuIndex() const { return gpuIndex_; }
    uint32_t Options() const { return options_; }
    const PoolList<HwlChunk>& FreeChunks() const { return free_; }
    const PoolList<HwlChunk>& ChunksInUse() const { return inUse_; }
    const PoolList<HwlSubmitFence>& FencesInUse() const { return fencesInUse_; }
    const PoolList<HwlSubmitFence>& FreeFences() const { return freeFences_; }
    HwlCmdStreams* CurrentList() const { return currentList_; }
    void SetCurrentList(HwlCmdStreams* list) { currentList_ = list; }
    HwlDeviceContext& Owner() const { return owner_; }

    // The description of a chunk's own memory.
    HwlAllocDesc DescribeChunk(uint32_t kind) const;
    // The sub-allocators: of command chunks, and of the chunks that hold data or slots.
    static constexpr uint32_t kCommandSubAllocator = 0;
    static constexpr uint32_t kDataSubAllocator = 1;
    static bool HoldsData(uint32_t kind) {
        return kind == ToUnderlying(HwlStream::Data) || kind == ToUnderlying(HwlStream::Slots);
    }
    static uint32_t SubAllocatorOf(uint32_t kind) { return HoldsData(kind) ? kDataSubAllocator : kCommandSubAllocator; }

private:
    bool IsIdle(const HwlChunk& chunk) const;
    HwlChunk* TakeIdle(uint32_t kind);
    bool CreateMemory(HwlChunk& chunk);
    void ReleaseMemory(HwlChunk& chunk);

    HwlDeviceContext& owner_;
    uint32_t chunkSize_;
    uint32_t chunkCount_ = 0;
    PoolList<HwlChunk> free_;
    PoolList<HwlChunk> inUse_;
    HwlCmdStreams* currentList_ = nullptr;
    uint32_t options_;
    uint32_t secondArgument_;
    std::array<UniquePtr<GpuSubAllocator>, 2> subAllocators_;
    uint32_t gpuIndex_;
    PoolList<HwlSubmitFence> fencesInUse_;
    PoolList<HwlSubmitFence> freeFences_;
};

// A fence that the list lets go: freed at once when its pool has gone, else left for the pool to recycle.
void ReleaseFence(HwlSubmitFence* fence);

}  // namespace yub
