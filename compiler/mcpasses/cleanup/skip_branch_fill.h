#pragma once

#include <cstdint>

namespace yub::sc {

class McFunc;

// Moves up to five vector ALU instructions (one after a scalar write of the mask) from the top of the arm that an
// s_cbranch_execz skips to between the mask write and the branch. Returns how many moved.
uint32_t FillExecSkipLatency(McFunc& func);

}  // namespace yub::sc
