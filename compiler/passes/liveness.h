#pragma once

#include <cstdint>

// Backward liveness over whole values. The sets hang on the blocks and live in the pass arena; blocks that the entry
// does not reach keep empty ones.

namespace yub::sc {

class ScCfg;

// Fills `liveIn` and `liveOut` with temporaries, by their `tempIndex`. For the IR in its value form, where a partial
// write reads the value that it adds to.
void ComputeLiveness(ScCfg& cfg);
// Fills `instLiveIn` and `instLiveOut` with the instructions that define registers, by id. For def-linked IR.
void ComputeInstLiveness(ScCfg& cfg);
// The most such instructions that are live at one time. Leaves no instruction sets behind.
uint64_t ComputeMaxLiveCount(ScCfg& cfg);

}  // namespace yub::sc
