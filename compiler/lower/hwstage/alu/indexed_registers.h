#pragma once

// Registers that are addressed through an index or a loop counter.

namespace yub::sc {

class HwStageLowering;
class ScInst;

void LowerRegisterGather(HwStageLowering& lowering, const ScInst& inst);
// Reads of a register array, and the index alone, which an indexed write then takes.
void LowerIndexedTempRead(HwStageLowering& lowering, const ScInst& inst);
void LowerIndexedTempReadSwizzled(HwStageLowering& lowering, const ScInst& inst);
void LowerIndexedWrite(HwStageLowering& lowering, const ScInst& inst);
// These need the counter of the enclosing loop.
void LowerLoopIndexedWrite(HwStageLowering& lowering, const ScInst& inst);
void LowerLoopIndexedRead(HwStageLowering& lowering, const ScInst& inst);

}  // namespace yub::sc
