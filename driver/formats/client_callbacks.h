#pragma once

// What the internal operations ask of their host. All memory they use and all command space they write into comes
// through these callbacks.

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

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

// The fix-up type codes of the host's patching scheme, by packet.
namespace fixup_type {
constexpr uint32_t kEopLow = 0x3F;
constexpr uint32_t kEopHigh = 0x67;
constexpr uint32_t kWaitLow = 0x42;
constexpr uint32_t kWaitHigh = 0x6A;
constexpr uint32_t kCacheSyncBase = 0x34;
constexpr uint32_t kWriteDataLow = 0xAC;
constexpr uint32_t kWriteDataHigh = 0xAD;
constexpr uint32_t kCondLow = 0x45;
constexpr uint32_t kCondHigh = 0x6D;
constexpr uint32_t kDmaSourceLow = 0x13;
constexpr uint32_t kDmaSourceHigh = 0x6E;
constexpr uint32_t kDmaDestinationLow = 0x14;
constexpr uint32_t kDmaDestinationHigh = 0x6F;
constexpr uint32_t kSkipRegion = 0x15;
constexpr uint32_t kEngineBytesDestinationLow = 0x88;
constexpr uint32_t kEngineBytesDestinationHigh = 0x89;
constexpr uint32_t kEngineBytesSourceLow = 0x86;
constexpr uint32_t kEngineBytesSourceHigh = 0x87;
constexpr uint32_t kEngineDwordsDestinationLow = 0x55;
constexpr uint32_t kEngineDwordsDestinationHigh = 0x74;
constexpr uint32_t kEngineDwordsSourceLow = 0x54;
constexpr uint32_t kEngineDwordsSourceHigh = 0x73;
// The address words of a buffer descriptor, and the base of an image descriptor or of its metadata.
constexpr uint32_t kBufferDescriptorLow = 0x30;
constexpr uint32_t kBufferDescriptorHigh = 0x62;
constexpr uint32_t kImageDescriptorBase = 5;
}  // namespace fixup_type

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
using LockHandle = void*;

// How an operation uses an allocation, as the host's residency tracking hears of it.
struct UsageNotice {
    uint32_t resourceWord = 0;
    uint32_t allocation = 0;
    uint32_t accessCode = 0;
    uint32_t reserved = 0;
};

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
    LockHandle (*createLock)(ClientHandle client) = nullptr;
    void (*destroyLock)(ClientHandle client, LockHandle lock) = nullptr;
    void (*enterLock)(ClientHandle client, LockHandle lock) = nullptr;
    void (*leaveLock)(ClientHandle client, LockHandle lock) = nullptr;
    void (*noteUsage)(StreamHandle stream, const UsageNotice* notices, uint32_t count) = nullptr;
    void (*reportDraws)(StreamHandle stream, uint32_t drawCount) = nullptr;
    void* unused20 = nullptr;
    // Room for a pass of a chain whose context the host keeps: the status of the reservation, and in bit 0 of
    // `accepted` that the next pass reserves its room the ordinary way and writes its context again. Its presence
    // tells mip generation that the host keeps the context between the operations of a chain.
    uint32_t (*reserveInChain)(StreamHandle stream, const RoomRequest* request, uint32_t* accepted) = nullptr;
};

constexpr uint32_t kCallbackCount = 22;
static_assert(sizeof(InternalOpCallbacks) == kCallbackCount * sizeof(void*));

// The process-wide allocation callbacks of the library, taken from the last device that was created.
void SetLibraryAllocator(void* (*allocate)(const SystemAllocRequest*), void (*free)(void*));
// Each device created with the stored callbacks holds them until it is destroyed. When the last holder lets go the
// library has no callbacks left, so nothing allocates or frees through a client that may be gone. A hold taken on
// callbacks that others have since replaced lets go of nothing.
uint32_t HoldLibraryAllocator();
void ReleaseLibraryAllocator(uint32_t hold);
// Null without a callback or when it fails.
void* InternalOpAlloc(uint32_t size);
// Does nothing without a callback.
void InternalOpFree(void* block);

// An object of the library in a block of the library's allocator; null when the allocation fails.
template <typename T, typename... Args>
T* NewLibraryObject(Args&&... args) {
    void* block = InternalOpAlloc(sizeof(T));
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T>
void DeleteLibraryObject(T* object) {
    if (object) {
        object->~T();
        InternalOpFree(object);
    }
}

template <typename T>
struct LibraryDelete {
    void operator()(T* object) const { DeleteLibraryObject(object); }
};

template <typename T>
using LibraryPtr = std::unique_ptr<T, LibraryDelete<T>>;

}  // namespace yub::iop
