#pragma once

// Lets the key of an earlier instruction stand for the destination of a later one that holds the same values.

namespace yub::sc {

class ScInst;
class ScVnKey;

// An image access that asks to stay although an equal one exists.
bool IsNeverMerged(const ScInst& inst);

// Both answer whether the instruction is gone. The second removes only phis, and at most marks another instruction.
bool RemoveRedundantInst(ScVnKey& survivor, ScInst& redundant);
bool RemoveRedundantPhiOrMark(ScVnKey& survivor, ScInst& redundant);

// Of two writes to an indexed output: nothing between them can have written that element.
bool IsCurrentKeyOfDst(const ScVnKey& key, const ScVnKey& earlier);

}  // namespace yub::sc
