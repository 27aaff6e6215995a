#pragma once

// What the code motion by value number must leave where it is. Both are pure queries.

namespace yub::sc {

class ScBlock;
class ScInst;

// The instruction must not move: side effects, memory, inputs, merges, compares that feed branches, instructions
// of the entry, barrier and ANY blocks, and those whose uses are all by pinned instructions after them in their block.
bool IsPinned(const ScInst& inst);
// A block of the structured control flow, which the motion does not take as the earliest place of an instruction.
bool IsStructural(const ScBlock& block);

// Some source is defined by an instruction that is no plain register definition, no literal and no constant-buffer
// declaration. Sources without a definition are passed over.
bool HasComplexSourceDef(const ScInst& inst);
// Some source reads a value of the constant cache.
bool HasKcSourceDef(const ScInst& inst);
// Compares and the logic on their results, which stay with the branches that test them.
bool IsPinnedOpcode(const ScInst& inst);

}  // namespace yub::sc
