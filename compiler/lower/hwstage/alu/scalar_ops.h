#pragma once

// Operations whose result is the same in all lanes.

namespace yub::sc {

class HwStageLowering;
class ScInst;

void LowerBallot(HwStageLowering& lowering, const ScInst& inst);
void LowerTimerRead(HwStageLowering& lowering, const ScInst& inst);
// ReadFirstLane and ScalarPoisonMov.
void LowerScalarUnary(HwStageLowering& lowering, const ScInst& inst);
void LowerScalarLoad(HwStageLowering& lowering, const ScInst& inst);
// Chooses a constant buffer at run time.
void LowerResourceIndexRead(HwStageLowering& lowering, const ScInst& inst);

}  // namespace yub::sc
