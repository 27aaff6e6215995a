#pragma once

// Registers that are addressed through an index or a loop counter.

namespace yub::sc {

class HwStageLowering;
class ScInst;

void LowerRegisterGather(HwStageLowering& lowering, const ScInst& inst);
void LowerIndexedWrite(HwStageLowering& lowering, const ScInst& inst);
void LowerLoopIndexedWrite(HwStageLowering& lowering, const ScInst& inst);
void LowerLoopIndexedRead(HwStageLowering& lowering, const ScInst& inst);

}  // namespace yub::sc
