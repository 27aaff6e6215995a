#pragma once

namespace yub::sc {

class McFunc;

// Turns structured control flow into code that steers the wave through its execution mask.
//
// Before, ifs, loops and switches end in control pseudo-instructions, and registers are virtual. After, the mask is
// saved, narrowed and restored around what is divergent, and scalar branches skip what no lane runs. Of the
// pseudo-instructions only `break` and `continue` are new: each takes the active lanes out of the mask that is its
// source 1, and jumps when that leaves none. The dominator tree must be current. Uses the pass arena.
void LowerExecMask(McFunc& func);

}  // namespace yub::sc
