#pragma once

#include <cstdint>

namespace yub::sc {

class McFunc;

// The last control-flow pass, over the final layout with allocated registers: threads branches through blocks that
// only jump on, deletes branches to the block that is reached by falling through and skips of arms too short to be
// worth the branch, and inverts a conditional branch over an unconditional one. No edge list changes. Returns the
// number of changes.
uint32_t CleanUpBranches(McFunc& func);

}  // namespace yub::sc
