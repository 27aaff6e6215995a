#pragma once

namespace yub::sc {

class McFunc;

// Estimates where each block will lie, and gives every branch whose target may be out of the short range a pair of
// scalar registers as its destination 0, in which the assembler can compute the address. Returns whether one got it.
bool WidenFarBranches(McFunc& func);

}  // namespace yub::sc
