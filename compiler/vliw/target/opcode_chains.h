#pragma once

namespace yub::sc {

class ScInst;

// A compare that gives all ones, masked with 1 and converted to a float, computes what the compare that gives 1.0
// computes: the compare takes that opcode, and the readers of the conversions read it. True when it was done.
// Needs user lists.
bool VliwCollapseOpcodeChain(ScInst& compare);

}  // namespace yub::sc
