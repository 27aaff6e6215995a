#pragma once

#include <cstddef>

namespace yub::platform {

// A heap that grows without limit and may be used from any thread.
struct Heap;

constexpr size_t kHeapAlignment = 2 * sizeof(void*);

// The heap that lives as long as the process.
Heap* ProcessHeap();

// Null on failure.
Heap* CreateHeap();

// Also releases every block still allocated from the heap.
void DestroyHeap(Heap* heap);

// An unfilled block, or null.
void* AllocateBlock(Heap* heap, size_t size);

void FreeBlock(Heap* heap, void* block);

}  // namespace yub::platform
