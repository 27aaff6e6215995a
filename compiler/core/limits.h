#pragma once

#include <cstdint>

namespace yub::sc {

// The deepest that calls nest: the reader inlines no deeper, the subroutine pass drops deeper calls, and the run-time
// guard lets no deeper call run.
inline constexpr int32_t kMaxCallDepth = 32;

// The bounds and thresholds of the passes. Every compile starts from these values.
struct ScLimits {
    static constexpr int32_t kNone = INT32_MAX;

    // How often a transformation may be applied to one program.
    int32_t rewrites = kNone;
    int32_t moveForwards = kNone;
    int32_t selectRewrites = kNone;
    int32_t foldedChannels = kNone;
    int32_t ifConversions = kNone;
    int32_t phiRemovals = kNone;
    int32_t trivialMerges = kNone;
    int32_t copyFolds = kNone;
    int32_t ssaUnrolls = kNone;
    // The most instructions that the VLIW scheduler splits to fill free slots in one program, so that a block cannot
    // grow without end.
    int32_t schedulerSplits = 1 << 16;
    int32_t coalescingPasses = kNone;
    int32_t coalescedMoves = kNone;

    int32_t failedColourings = 64;
    // The size to which machine-level unrolling may grow a program.
    int32_t unrollBudget = 0x6000;
    // A VLIW program may have this many times more live values than there are registers.
    int32_t registerPressureFactor = 30;
    // A compute program with a smaller register budget is not compiled again for fewer registers.
    int32_t minRegistersForRetry = 8;
    int32_t inlineDepth = 0;
    int32_t rebalancingThreshold = 4;
    int32_t burstLength = 4;
    int32_t rematerialisationDepth = 2;
    int32_t ifConversionArmSize = 5;
};

}  // namespace yub::sc
