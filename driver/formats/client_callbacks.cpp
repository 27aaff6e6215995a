#include "driver/formats/client_callbacks.h"

namespace yub::iop {
namespace {

struct LibraryAllocator {
    void* (*allocate)(const SystemAllocRequest*) = nullptr;
    void (*free)(void*) = nullptr;
};

LibraryAllocator allocator;
// Which callbacks are stored: a new number each time other callbacks replace them, never 0.
uint32_t generation = 1;
// The live devices that hold the stored callbacks.
uint32_t holders = 0;

}  // namespace

void SetLibraryAllocator(void* (*allocate)(const SystemAllocRequest*), void (*free)(void*)) {
    if (allocate != allocator.allocate || free != allocator.free) {
        generation = generation == UINT32_MAX ? 1 : generation + 1;
        holders = 0;
    }
    allocator = {allocate, free};
}

uint32_t HoldLibraryAllocator() {
    ++holders;
    return generation;
}

void ReleaseLibraryAllocator(uint32_t hold) {
    if (hold != generation || holders == 0) {
        return;
    }
    if (--holders == 0) {
        allocator = {};
        generation = generation == UINT32_MAX ? 1 : generation + 1;
    }
}

void* InternalOpAlloc(uint32_t size) {
    if (!allocator.allocate) {
        return nullptr;
    }
    const SystemAllocRequest request{0, size};
    return allocator.allocate(&request);
}

void InternalOpFree(void* block) {
    if (allocator.free) {
        allocator.free(block);
    }
}

}  // namespace yub::iop
