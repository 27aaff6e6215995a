#include "platform/heap.h"

#include <sanitizer/asan_interface.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include "platform/heap_control.h"

namespace yub::platform {
namespace {

// Stands in front of every block.
struct alignas(kHeapAlignment) BlockHeader {
    BlockHeader* previous;
    BlockHeader* next;
    // Null for the process heap, which keeps no list, so that a leak checker sees its lost blocks.
    Heap* heap;
    size_t size;
    // Poisoned, so that AddressSanitizer still catches an access just below the block.
    std::byte guard[kHeapAlignment];
};

// A 32-bit process could not be given more.
constexpr size_t kLargestBlock = 0x7FFF0000;
constexpr uint64_t kNever = UINT64_MAX;
// The counters order nothing, so they hide no race from ThreadSanitizer.
constexpr auto kRelaxed = std::memory_order_relaxed;

std::atomic<size_t> liveBlocks;
std::atomic<size_t> liveBytes;
std::atomic<size_t> abandonedBlocks;
std::atomic<uint64_t> requests;
std::atomic<uint64_t> refusedRequest = kNever;

void Release(BlockHeader* header) {
    liveBlocks.fetch_sub(1, kRelaxed);
    liveBytes.fetch_sub(header->size, kRelaxed);
    std::free(header);
}

}  // namespace

struct Heap {
    std::mutex mutex;
    BlockHeader ring{&ring, &ring};
};

Heap* ProcessHeap() {
    static constinit Heap heap;
    return &heap;
}

Heap* CreateHeap() {
    return new (std::nothrow) Heap;
}

void DestroyHeap(Heap* heap) {
    for (BlockHeader* header = heap->ring.next; header != &heap->ring;) {
        BlockHeader* next = header->next;
        Release(header);
        abandonedBlocks.fetch_add(1, kRelaxed);
        header = next;
    }
    delete heap;
}

void* AllocateBlock(Heap* heap, size_t size) {
    if (requests.fetch_add(1, kRelaxed) == refusedRequest.load(kRelaxed) || size > kLargestBlock) {
        return nullptr;
    }
    void* memory = std::malloc(sizeof(BlockHeader) + size);
    if (!memory) {
        return nullptr;
    }
    auto* header = new (memory) BlockHeader{.size = size};
    ASAN_POISON_MEMORY_REGION(header->guard, sizeof(header->guard));
    if (heap != ProcessHeap()) {
        std::lock_guard lock(heap->mutex);
        header->heap = heap;
        header->previous = heap->ring.previous;
        header->next = &heap->ring;
        header->previous->next = header;
        heap->ring.previous = header;
    }
    liveBlocks.fetch_add(1, kRelaxed);
    liveBytes.fetch_add(size, kRelaxed);
    return header + 1;
}

void FreeBlock(Heap*, void* block) {
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->heap) {
        std::lock_guard lock(header->heap->mutex);
        header->previous->next = header->next;
        header->next->previous = header->previous;
    }
    Release(header);
}

HeapCensus TakeHeapCensus() {
    return {liveBlocks, liveBytes, requests, abandonedBlocks};
}

FailedAllocation::FailedAllocation(uint64_t nth) : request_(requests + nth) {
    refusedRequest = request_;
}

FailedAllocation::~FailedAllocation() {
    refusedRequest = kNever;
}

bool FailedAllocation::Happened() const {
    return requests > request_;
}

}  // namespace yub::platform
