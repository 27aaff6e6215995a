#pragma once

#include "driver/core/heap.h"
#include "driver/memory/address/records.h"

// The callbacks that give a surface address library its memory from the private heap.
namespace yub {

inline void* AllocSysMem(const addr::AllocationRequest* request) {
    return DrvHeapAlloc(request->byteCount);
}

inline addr::Status FreeSysMem(const addr::FreeRequest* request) {
    if (request) {
        DrvHeapFree(request->block);
    }
    return addr::Status::Ok;
}

}  // namespace yub
