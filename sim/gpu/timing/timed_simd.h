#pragma once

#include <cstdint>
#include <span>

#include "compiler/mc/isa/mc_isa.h"
#include "sim/gpu/timing/wave_steps.h"

namespace yub::sim {

// The cycles after its issue at which an access's result is there. These belong to the simulated machine; they are
// chosen to be near those of a real one, and a run may vary the vector-memory latency to see how a program copes.
struct TimingParams {
    uint32_t vectorMemoryLatency = 400;
    uint32_t ldsLatency = 64;
    uint32_t scalarMemoryLatency = 40;
    uint32_t exportLatency = 32;
};

struct DispatchTiming {
    // From the first issue on the SIMD to the end of its last wave.
    uint64_t cycles = 0;
    // Of those, the cycles in which no resident wave could issue.
    uint64_t stallCycles = 0;
    uint32_t wavesPerSimd = 0;
    uint32_t waves = 0;              // That the SIMD ran.
    uint64_t vectorMemoryLoads = 0;  // That those waves issued.

    DispatchTiming& operator+=(const DispatchTiming& other);
};

// The waves that one SIMD holds at once, by the program's vector and scalar registers and its group's LDS.
uint32_t ResidentWavesPerSimd(const sc::McIsa& isa, uint32_t vgprs, uint32_t sgprs, uint32_t ldsBytes,
                              uint32_t wavesPerGroup);

// Replays the recorded waves of the program of the first group on one SIMD. The dispatch is taken to have enough
// groups to give every SIMD of a compute unit twice the most waves that a SIMD holds, whatever the program's own
// occupancy; the SIMDs share nothing, so one of them tells the time of all. Its waves take turns at issue, one
// instruction a cycle for the SIMD; each class of instruction holds its unit for a cost of its own, a memory access's
// result arrives after the latency of its kind, and an s_waitcnt holds its wave until the counters have fallen to what
// it allows. Nothing here checks the program: that is the functional run's work, from which the steps come.
DispatchTiming TimeDispatch(const sc::McIsa& isa, std::span<const RecordedGroup> groups, const TimingParams& params);

}  // namespace yub::sim
