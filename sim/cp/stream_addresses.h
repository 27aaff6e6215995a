#pragma once

#include <cstdint>

#include "sim/gpu/gpu_fault.h"
#include "support/bits.h"

// How the packets give addresses.
namespace yub::sim {

// The low dword, and the high one of which only bits 0-15 count.
inline uint64_t Address48(uint32_t low, uint32_t high) {
    return Join64(low, high & 0xFFFF);
}

inline void CheckAligned(uint64_t address, uint32_t alignment) {
    if (address % alignment != 0) {
        RaiseFault("address ", Hex{address}, " is not aligned to ", alignment);
    }
}

}  // namespace yub::sim
