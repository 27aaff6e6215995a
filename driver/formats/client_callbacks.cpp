#include "driver/formats/client_callbacks.h"

namespace yub::iop {
namespace {

struct LibraryAllocator {
    void* (*allocate)(const SystemAllocRequest*) = nullptr;
    void (*free)(void*) = nullptr;
};

LibraryAllocator allocator;

}  // namespace

void SetLibraryAllocator(void* (*allocate)(const SystemAllocRequest*), void (*free)(void*)) {
    allocator = {allocate, free};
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
