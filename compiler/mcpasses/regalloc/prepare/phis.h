#pragma once

#include "compiler/mcpasses/regalloc/allocator.h"

namespace yub::sc {

enum class ValueNumbering { Function, CurrentUnit };

// Makes the phi read copies at the ends of the blocks that lead to it. They will write the phi's own register.
void LowerPhi(McRegAllocator& ra, McInst& phi, ValueNumbering numbering);

// Joins the lane masks that the terminators of a block's predecessors define, so that they share a register. Returns
// the phi that does so, or null when there are none.
McInst* JoinBranchValues(McRegAllocator& ra, McBlock& block);

}  // namespace yub::sc
