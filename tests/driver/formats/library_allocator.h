#pragma once

#include <cstdlib>

#include "driver/formats/client_callbacks.h"

namespace yub::iop::testing {

// Installs the heap as the library's allocator for as long as it lives. As the first base of a fixture it comes
// before the fixture's members, so every member that allocates through the library finds it, and it goes after
// them, taking the allocator with it.
class HeapLibraryAllocator {
public:
    HeapLibraryAllocator() { SetLibraryAllocator(Allocate, std::free); }
    ~HeapLibraryAllocator() { SetLibraryAllocator(nullptr, nullptr); }

    HeapLibraryAllocator(const HeapLibraryAllocator&) = delete;
    HeapLibraryAllocator& operator=(const HeapLibraryAllocator&) = delete;

private:
    static void* Allocate(const SystemAllocRequest* request) { return std::calloc(1, request->size); }
};

}  // namespace yub::iop::testing
