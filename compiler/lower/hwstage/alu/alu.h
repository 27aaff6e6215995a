#pragma once

// The lowerings of arithmetic. Each appends to the current block and records the result.

namespace yub::sc {

class HwStageLowering;
class ScInst;

// One machine instruction for each written channel, or one for several where the hardware packs them.
void LowerAluInst(HwStageLowering& lowering, ScInst& inst);
// One machine instruction for an operation on 64-bit values.
void LowerWideInst(HwStageLowering& lowering, const ScInst& inst);
void LowerPhi(HwStageLowering& lowering, ScInst& phi);

// Those that are no single machine instruction, or whose operands lie otherwise.
void LowerCarryOut(HwStageLowering& lowering, const ScInst& inst);
void LowerCompareSelect(HwStageLowering& lowering, const ScInst& inst);
void LowerCubeCoords(HwStageLowering& lowering, const ScInst& inst);
void LowerDoubleMove(HwStageLowering& lowering, const ScInst& inst);
void LowerDotF16(HwStageLowering& lowering, const ScInst& inst);
void LowerTrigF16(HwStageLowering& lowering, const ScInst& inst);

// Those that look at other lanes.
void LowerReceiveLane(HwStageLowering& lowering, const ScInst& inst);
void LowerBitCount64(HwStageLowering& lowering, const ScInst& inst);
void LowerQuadDerivative(HwStageLowering& lowering, const ScInst& inst);

}  // namespace yub::sc
