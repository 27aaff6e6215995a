/*
 * Rounds each request up to a power of two and serves it as a block of a mapped heap. Allocate
 * works out the order, tries the heaps in turn under the lock and makes a new one only when all of
 * them are full. A heap pairs a memory object with a buddy allocator that deals in offsets, to
 * which the heap adds its base addresses. The result carries the heap's pointer, which Free needs
 * to find that heap again.
 */
#include "driver/core/gpu/gpu_sub_allocator.h"

#include <algorithm>
#include <bit>

#include "driver/core/gpu/buddy_allocator.h"

namespace yub {
namespace {

constexpr uint64_t kHeapSize = uint64_t{1} << BuddyAllocator::kHeapOrder;
static_assert(GpuSubAllocator::kLargestBlock == uint64_t{1} << BuddyAllocator::kLargestOrder);

}  // namespace

// One mapped memory object and the state of its blocks.
class SubAllocatorHeap {
public:
    ~SubAllocatorHeap() {
        // Init may have stopped before there was memory or a mapping; a set mapping_ implies a set
        // memory_. The body runs before memory_ is destroyed, so the object is unmapped before it
        // is released.
        if (mapping_) {
            memory_->Unmap();
        }
    }

    HwlStatus Init(const MemorySource& source) {
        memory_ = source.CreateMemory(kHeapSize);
        if (!memory_) {
            return HwlStatus::OutOfMemory;
        }
        mapping_ = memory_->Map();
        if (!mapping_) {
            return HwlStatus::Failed;
        }
        return blocks_.Init() ? HwlStatus::Ok : HwlStatus::OutOfMemory;
    }

    BuddyAllocator::Result Allocate(unsigned order, GpuSubAllocation& allocation) {
        uint32_t offset = 0;
        const BuddyAllocator::Result result = blocks_.Allocate(order, offset);
        if (result == BuddyAllocator::Result::Allocated) {
            allocation = {.gpuAddress = memory_->GpuAddress() + offset,
                          .cpuAddress = mapping_ + offset,
                          .size = uint64_t{1} << order,
                          .heap = this,
                          .allocationHandle = memory_->AllocationHandle()};
        }
        return result;
    }

    void Free(uint64_t gpuAddress) {
        // An address below the heap wraps to a huge offset, so the one comparison rejects
        // addresses on both sides.
        const uint64_t offset = gpuAddress - memory_->GpuAddress();
        if (offset < kHeapSize) {
            blocks_.Free(static_cast<uint32_t>(offset));
        }
    }

private:
    UniquePtr<MappableMemory> memory_;
    std::byte* mapping_ = nullptr;
    BuddyAllocator blocks_;
};

GpuSubAllocator::GpuSubAllocator(Kind kind) : smallestOrder_(kind == Kind::Commands ? 10 : 8) {}

GpuSubAllocator::~GpuSubAllocator() = default;

HwlStatus GpuSubAllocator::Allocate(uint64_t size, uint32_t alignment, const MemorySource& source,
                                    GpuSubAllocation& allocation) {
    // Alignment is met through size, as a buddy block starts at a multiple of its size within the
    // heap. For commands, 100 bytes aligned to 256 become 1024, and bit_width(1023) gives order
    // 10; 1025 bytes give order 11, a block of 2048.
    size = std::max({size, uint64_t{alignment}, uint64_t{1} << smallestOrder_});
    if (size > kLargestBlock) {
        return HwlStatus::OutOfMemory;
    }
    const auto order = static_cast<unsigned>(std::bit_width(size - 1));

    LockGuard guard(lock_);
    for (const auto& heap : heaps_) {
        switch (heap->Allocate(order, allocation)) {
        case BuddyAllocator::Result::Allocated: return HwlStatus::Ok;
        case BuddyAllocator::Result::OutOfMemory: return HwlStatus::OutOfMemory;
        // Leaves the switch only, so the next heap is tried.
        case BuddyAllocator::Result::Full: break;
        }
    }
    return AllocateFromNewHeap(order, source, allocation);
}

HwlStatus GpuSubAllocator::AllocateFromNewHeap(unsigned order, const MemorySource& source,
                                               GpuSubAllocation& allocation) {
    auto heap = New<SubAllocatorHeap>();
    if (!heap) {
        return HwlStatus::OutOfMemory;
    }
    if (const HwlStatus status = heap->Init(source); status != HwlStatus::Ok) {
        return status;
    }
    // Kept apart from the caller's result until the heap is in the list: if Insert fails, the heap
    // is destroyed on return and its addresses with it.
    GpuSubAllocation first;
    if (heap->Allocate(order, first) != BuddyAllocator::Result::Allocated || !heaps_.Insert(0, std::move(heap))) {
        return HwlStatus::OutOfMemory;
    }
    allocation = first;
    return HwlStatus::Ok;
}

void GpuSubAllocator::Free(uint64_t gpuAddress, const SubAllocatorHeap* heap) {
    LockGuard guard(lock_);
    for (const auto& own : heaps_) {
        if (own.get() == heap) {
            own->Free(gpuAddress);
        }
    }
}

}  // namespace yub
