#pragma once

namespace yub::sc {

class HwStageLowering;
class ScInst;

// A further result of an instruction that has been lowered, or an element of a register array.
void LowerExtraResult(HwStageLowering& lowering, const ScInst& inst);
void LowerAccessStatus(HwStageLowering& lowering, const ScInst& inst);

}  // namespace yub::sc
