#pragma once

#include <cstdint>
#include <vector>

#include "sim/gpu/isa/decoded_inst.h"

namespace yub::sim {

// What the timing model needs of one executed instruction: the unit it issues to and, for the counters, what it
// adds to them or waits for. The functional run records these; the timing is worked out afterwards from them alone.
enum class StepClass : uint8_t {
    VectorAlu,
    ScalarAlu,
    VectorMemory,  // Buffer and image accesses: the vector-memory counter.
    Flat,          // Counts on the vector-memory and the LDS-and-scalar counters.
    Lds,           // LDS and GDS: the LDS-and-scalar counter, in order.
    ScalarMemory,  // The LDS-and-scalar counter, completing in any order.
    Export,        // The export counter.
    Message,       // s_sendmsg: the LDS-and-scalar counter.
    Branch,
    Wait,  // s_waitcnt, with its counts.
    Nop,   // s_nop and the like, for `cycles`.
    Other,
};

struct WaveStep {
    StepClass cls = StepClass::Other;
    uint16_t waitCounts = 0;  // The immediate of an s_waitcnt.
    uint16_t cycles = 1;      // Of an s_nop.
    bool loads = false;       // A vector-memory access that returns data from memory.
};

StepClass StepClassOf(const DecodedInst& inst);
WaveStep StepOf(const DecodedInst& inst);

// The waves of one group, as they ran, with what the program takes of a SIMD.
struct RecordedGroup {
    uint64_t codeAddress = 0;
    uint32_t vgprCount = 0;
    uint32_t sgprCount = 0;
    uint32_t ldsBytes = 0;
    std::vector<std::vector<WaveStep>> waves;
};

}  // namespace yub::sim
