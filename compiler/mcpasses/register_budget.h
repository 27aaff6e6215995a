#pragma once

#include <cstdint>

namespace yub::sc {

class ScCompiler;

// What the promotion of private memory after allocation did, for `--dump` and the tests.
struct RegisterBudgetStats {
    uint32_t slotsPromoted = 0;
    uint32_t accessesRemoved = 0;
    uint32_t selectChains = 0;
    uint32_t indexedAccesses = 0;
    bool scratchReleased = false;  // No private-memory access is left, nor its set-up.
};

// Over all compiles of the process, for the shader checker's summary.
struct RegisterBudgetTotals {
    uint32_t shaders = 0;  // That reached the pass.
    uint32_t promotedShaders = 0;
    uint32_t slotsPromoted = 0;
    uint32_t accessesRemoved = 0;
    uint32_t selectChains = 0;
    uint32_t indexedAccesses = 0;
    uint32_t scratchReleased = 0;
};

RegisterBudgetTotals RegisterBudgetInProcess();

// After allocation: moves whole private-memory slots into free vector registers when they fit under the budget of an
// occupancy level chosen from the shader's costs. Runs only where the allocator shows private memory in use and left
// no spill code. Returns whether it changed the program: slots promoted, or the private-memory set-up removed.
bool RunRegisterBudget(ScCompiler& compiler, RegisterBudgetStats* stats = nullptr);

}  // namespace yub::sc
