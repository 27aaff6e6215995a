/*
 * Sends allocations to the private heap, or to the process heap while there is none. The choice is
 * made anew at each call, so a block must be freed while the heap it came from is still the
 * current one.
 */
#include "driver/core/heap.h"

#include <cstring>

namespace yub {
namespace {

platform::Heap* privateHeap = nullptr;

platform::Heap* CurrentHeap() {
    return privateHeap ? privateHeap : platform::ProcessHeap();
}

}  // namespace

bool CreatePrivateHeap() {
    if (privateHeap) {
        return false;
    }
    privateHeap = platform::CreateHeap();
    return privateHeap != nullptr;
}

void DestroyPrivateHeap() {
    if (privateHeap) {
        // Cleared before the heap goes, so a second call does nothing.
        platform::DestroyHeap(std::exchange(privateHeap, nullptr));
    }
}

void* DrvHeapAlloc(size_t size) {
    return DrvHeapAllocEx(size, HeapFill::Zero);
}

void* DrvHeapAllocEx(size_t size, HeapFill fill) {
    if (size == 0) {
        return nullptr;
    }
    void* block = platform::AllocateBlock(CurrentHeap(), size);
    if (block && fill == HeapFill::Zero) {
        std::memset(block, 0, size);
    }
    return block;
}

void DrvHeapFree(void* block) {
    if (block) {
        platform::FreeBlock(CurrentHeap(), block);
    }
}

}  // namespace yub
