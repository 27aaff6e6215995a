#include "platform/heap.h"

#include <windows.h>

namespace yub::platform {

Heap* ProcessHeap() {
    return static_cast<Heap*>(GetProcessHeap());
}

Heap* CreateHeap() {
    return static_cast<Heap*>(HeapCreate(0, 0, 0));
}

void DestroyHeap(Heap* heap) {
    HeapDestroy(heap);
}

void* AllocateBlock(Heap* heap, size_t size) {
    return HeapAlloc(heap, 0, size);
}

void FreeBlock(Heap* heap, void* block) {
    HeapFree(heap, 0, block);
}

}  // namespace yub::platform
