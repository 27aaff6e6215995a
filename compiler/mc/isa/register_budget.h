#pragma once

#include <cstdint>
#include <optional>

#include "compiler/mc/isa/mc_isa.h"

namespace yub::sc {

// How registers and local memory limit the waves that a SIMD holds, and the reverse.
struct RegisterBudget {
    McIsa isa;
    // What the chip offers a wave, and how much of it the client keeps back.
    uint32_t vgprLimit = 0;
    uint32_t clientVgprs = 0;
    uint32_t sgprLimit = 0;
    uint32_t clientSgprs = 0;
    bool replayableMemoryAccess = false;  // Takes a pair of scalar registers from generation 15 on.
    bool fixedSgprAllocation = false;     // Every wave gets the same number of scalar registers.
    bool trapRegisters = false;           // Every wave gets scalar registers for a trap handler.

    // The waves of a thread group must all be resident at once.
    uint32_t MaxVgprs(uint32_t wavesPerGroup) const;
    // Nothing if the limits contradict each other.
    std::optional<uint32_t> MaxSgprs(bool usesFlatScratch) const;
    uint32_t SpecialSgprs(bool usesFlatScratch) const;

    uint32_t WavesForVgprs(uint32_t count) const;
    uint32_t WavesForSgprs(uint32_t count) const;
    uint32_t WavesForLds(uint32_t bytesPerGroup, uint32_t wavesPerGroup) const;
    uint32_t VgprsForWaves(uint32_t waves) const;
    uint32_t SgprsForWaves(uint32_t waves) const;
};

}  // namespace yub::sc
