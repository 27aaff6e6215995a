#pragma once

#include <cstdint>

namespace yub {

// Where the GPU writes a submission's value when the work is done.
struct HwlSubmitFenceRecord {
    volatile uint64_t* completion = nullptr;
    uint64_t gpuAddress = 0;
    uint64_t value = 0;
};

}  // namespace yub
