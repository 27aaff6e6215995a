#pragma once

#include <cstdint>

#include "platform/ddi/handles.h"

namespace yub {

class HwlMemHolder;

// What a GPU's hardware-layer objects ask of the memory behind them.
struct HwlAllocRequest {
    uint32_t size = 0;
    uint32_t alignment = 0;
    // Up to four memory kinds, four bits each, the preferred one lowest.
    uint32_t usage = 0;
    // Bit 0: the CPU writes the memory.
    uint32_t cpuAccess = 0;
    uint32_t memoryClass = 0;
    uint32_t reserved = 0;
    // 1 shifted left by the GPU's index.
    uint32_t gpuMask = 0;
};

// An allocation that the callbacks handed out. Every GPU address that goes into a packet or a descriptor is read
// from here.
struct HwlAllocation {
    HwlMemHolder* holder = nullptr;
    uint32_t reserved = 0;
    uint64_t gpuAddress = 0;
};

// A list of allocation handles that the last two callbacks append to.
struct HwlHandleList {
    ddi::AllocationHandle* handles = nullptr;
    uint32_t* count = nullptr;
};

// Through these alone the per-GPU objects get GPU memory; `context` is the first argument of each.
struct HwlClientCallbacks {
    HwlAllocation* (*alloc)(void* context, const HwlAllocRequest& request) = nullptr;
    void (*free)(void* context, HwlAllocation* allocation) = nullptr;
    void* (*map)(void* context, HwlAllocation* allocation) = nullptr;
    void (*unmap)(void* context, HwlAllocation* allocation) = nullptr;
    void (*appendHandle)(void* context, HwlAllocation* allocation, const HwlHandleList& list) = nullptr;
    void (*appendHandleAgain)(void* context, HwlAllocation* allocation, const HwlHandleList& list) = nullptr;
    void* context = nullptr;
};

}  // namespace yub
