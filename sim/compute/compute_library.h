#pragma once

#include <cstdint>

#include "platform/ddi/compute_library.h"

// Plays the sibling compute library. It keeps what the driver gave it, so that tests can look, and refuses what the
// real one could not use: a submission without allocations, or one that names allocation 0.
namespace yub::sim {

struct ComputeLibraryState {
    static constexpr uint32_t kMaxHandles = 256;

    uint32_t chipWord = 0;
    ddi::ComputeEngineInfo engine{};
    // The block it allocated when it was created, and the byte it wrote there.
    ddi::ComputeAllocation block{};
    uint32_t submissions = 0;
    uint32_t finishes = 0;
    uint32_t handleCount = 0;
    ddi::AllocationHandle handles[kMaxHandles] = {};
};

// The export "FerroxStandInState": the state of the newest instance that lives, or null.
using ComputeLibraryStateEntry = const ComputeLibraryState* (*)();

}  // namespace yub::sim
