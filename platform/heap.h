#pragma once

#include <cstddef>

#include "platform/api.h"

namespace yub::platform {

// A heap that grows without limit and may be used from any thread.
struct Heap;

constexpr size_t kHeapAlignment = 2 * sizeof(void*);

// The heap that lives as long as the process.
YUB_PLATFORM_API Heap* ProcessHeap();

// Null on failure.
YUB_PLATFORM_API Heap* CreateHeap();

// Also releases every block still allocated from the heap.
YUB_PLATFORM_API void DestroyHeap(Heap* heap);

// An unfilled block, or null.
YUB_PLATFORM_API void* AllocateBlock(Heap* heap, size_t size);

YUB_PLATFORM_API void FreeBlock(Heap* heap, void* block);

}  // namespace yub::platform
