#include "platform/heap.h"

#include <windows.h>

#include <atomic>
#include <new>

#include "platform/heap_control.h"

namespace yub::platform {
namespace {

// A 32-bit process could not be given more; a 64-bit one is held to the same, so that both refuse alike.
constexpr size_t kLargestBlock = 0x7FFF0000;
constexpr uint64_t kNever = UINT64_MAX;
// The counters order nothing.
constexpr auto kRelaxed = std::memory_order_relaxed;

std::atomic<size_t> liveBlocks;
std::atomic<size_t> liveBytes;
std::atomic<size_t> abandonedBlocks;
std::atomic<uint64_t> requests;
std::atomic<uint64_t> refusedRequest = kNever;

}  // namespace

// A system heap, and what of it nobody has freed yet.
struct Heap {
    HANDLE native;
    std::atomic<size_t> blocks;
    std::atomic<size_t> bytes;
};

Heap* ProcessHeap() {
    static Heap heap{GetProcessHeap(), 0, 0};
    return &heap;
}

Heap* CreateHeap() {
    const HANDLE native = HeapCreate(0, 0, 0);
    if (!native) {
        return nullptr;
    }
    Heap* heap = new (std::nothrow) Heap{native, 0, 0};
    if (!heap) {
        HeapDestroy(native);
    }
    return heap;
}

// The system frees the blocks with the heap.
void DestroyHeap(Heap* heap) {
    const size_t blocks = heap->blocks.load(kRelaxed);
    liveBlocks.fetch_sub(blocks, kRelaxed);
    liveBytes.fetch_sub(heap->bytes.load(kRelaxed), kRelaxed);
    abandonedBlocks.fetch_add(blocks, kRelaxed);
    HeapDestroy(heap->native);
    delete heap;
}

void* AllocateBlock(Heap* heap, size_t size) {
    if (requests.fetch_add(1, kRelaxed) == refusedRequest.load(kRelaxed) || size > kLargestBlock) {
        return nullptr;
    }
    void* block = HeapAlloc(heap->native, 0, size);
    if (block) {
        heap->blocks.fetch_add(1, kRelaxed);
        heap->bytes.fetch_add(size, kRelaxed);
        liveBlocks.fetch_add(1, kRelaxed);
        liveBytes.fetch_add(size, kRelaxed);
    }
    return block;
}

void FreeBlock(Heap* heap, void* block) {
    // The heap keeps the size that was asked for.
    const SIZE_T size = HeapSize(heap->native, 0, block);
    if (HeapFree(heap->native, 0, block)) {
        heap->blocks.fetch_sub(1, kRelaxed);
        heap->bytes.fetch_sub(size, kRelaxed);
        liveBlocks.fetch_sub(1, kRelaxed);
        liveBytes.fetch_sub(size, kRelaxed);
    }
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
