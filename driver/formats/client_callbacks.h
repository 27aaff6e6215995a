#pragma once

// What the internal operations ask of their host. All memory they use and all command space they write into comes
// through these callbacks.

#include <cstdint>

namespace yub::iop {

struct SystemAllocRequest {
    uint32_t reserved = 0;
    uint32_t size = 0;
};

struct GpuAllocRequest {
    uint32_t kindFlags = 0;
    uint32_t size = 0;
    uint32_t alignment = 0;
};

// A block of GPU memory; handle 0 is none.
struct GpuMemRecord {
    uint32_t handle = 0;
    uint32_t reserved = 0;
    uint64_t address = 0;
};

struct MapRequest {
    uint32_t reserved = 0;
    uint32_t allocation = 0;
    uint64_t offset = 0;
};

struct RoomRequest {
    uint32_t dwordCount = 0;
    uint32_t flag = 0;
};

// Where a GPU address of an allocation was written into command space.
struct AddressFixup {
    uint32_t allocation = 0;
    uint32_t value = 0;
    uint32_t type = 0;
    uint32_t extra = 0;
    uint32_t dwordIndex = 0;
    uint32_t flags = 0;
};

// Both halves of one 64-bit address.
struct AddressFixupPair {
    uint32_t allocation = 0;
    uint32_t lowValue = 0;
    uint32_t lowType = 0;
    uint32_t extra = 0;
    uint32_t lowIndex = 0;
    uint32_t highValue = 0;
    uint32_t highType = 0;
    uint32_t highIndex = 0;
    uint32_t flags = 0;
};

using ClientHandle = void*;
using StreamHandle = void*;

// Callbacks that act on the device as a whole take the client handle, those that act on command space the
// caller's stream handle. The first two serve every object of the library, and need no handle.
struct InternalOpCallbacks {
    void* (*allocate)(const SystemAllocRequest* request) = nullptr;
    void (*free)(void* block) = nullptr;
    uint32_t (*allocGpuMemory)(ClientHandle client, const GpuAllocRequest* request, GpuMemRecord* out) = nullptr;
    uint32_t (*freeGpuMemory)(ClientHandle client, uint32_t allocation) = nullptr;
    void* (*map)(ClientHandle client, const MapRequest* request) = nullptr;
    void (*unmap)(ClientHandle client, uint32_t allocation) = nullptr;
    uint32_t (*checkRoom)(StreamHandle stream, const RoomRequest* request) = nullptr;
    void (*addFixup)(StreamHandle stream, const AddressFixup* fixup) = nullptr;
    void* unused8 = nullptr;
    void (*addFixupPair)(StreamHandle stream, const AddressFixupPair* fixups) = nullptr;
    uint32_t* (*reserve)(StreamHandle stream, uint32_t dwordCount) = nullptr;
    uint32_t* (*spaceBase)(StreamHandle stream) = nullptr;
    uint32_t (*dwordsAvailable)(StreamHandle stream) = nullptr;
    void (*opStart)(StreamHandle stream, uint32_t zero) = nullptr;
};

// The process-wide allocation callbacks of the library, taken from the last device that was created.
void SetLibraryAllocator(void* (*allocate)(const SystemAllocRequest*), void (*free)(void*));
// Null without a callback or when it fails.
void* InternalOpAlloc(uint32_t size);
// Does nothing without a callback.
void InternalOpFree(void* block);

}  // namespace yub::iop
