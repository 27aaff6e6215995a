#pragma once

// Run formation of the VLIW allocation: runs are cut to their slot limit and the values that live in one run or one
// group are made valid where they are read (VliwTarget::FormRuns).

#include <array>
#include <cstdint>

namespace yub::sc {

class ScInst;

// Counts the channels that source `index` of `inst` reads of the LDS queue: each channel of a group pops one entry,
// however many of its instructions read it. `counters` start at 0 for every group.
void VliwCountQueueReads(int32_t& pending, std::array<int, 4>& counters, const ScInst& inst, int index);

}  // namespace yub::sc
