#pragma once

// Slot counting and result forwarding of the VLIW groups. A group may read the results of the group issued just before
// it (its forwarding group) without going through the register file; runs of groups are counted in ALU slots, literal
// slots included.

#include <cstdint>

#include "compiler/ir/swizzle.h"

namespace yub::sc {

class ScCompiler;
class ScInst;
class TargetRoot;

// The group whose results the group of `inst` can read directly: the group itself when its first instruction begins a
// run by itself, else the group before it.
ScInst* ForwardingGroupOf(ScInst* inst);

// The ALU slots one instruction takes.
int32_t VliwInstSlotCount(ScCompiler& compiler, const ScInst& inst);
// The same as `target` counts them.
int32_t VliwInstSlotCount(const TargetRoot& target, const ScInst& inst);
// The ALU slots the group that starts at `group` takes: its instructions, their lanes, the literal slots (two literals
// to a slot) and, with `countForwarded`, one for each instruction that reads a forwarded result.
int32_t VliwGroupSlotCount(ScCompiler& compiler, ScInst* group, bool countForwarded);

// Gives each forwarded read of the group an explicit copy, in a group of copies of its own before it; for the code
// generator, before it encodes the group.
void VliwMaterializeForwardedReads(ScInst* group, ScCompiler& compiler);

}  // namespace yub::sc
