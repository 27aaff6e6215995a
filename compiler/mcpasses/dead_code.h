#pragma once

namespace yub::sc {

class McFunc;

// Deletes the instructions that no marked instruction needs, forwards copies into the sources of the others, and
// removes the phis that carry only one value. Returns whether anything changed. Uses the pass arena.
bool EliminateDeadCode(McFunc& func);

}  // namespace yub::sc
