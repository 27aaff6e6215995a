#pragma once

// Values that the shader does not compute itself.

namespace yub::sc {

class HwStageLowering;
class McInst;
class ScInst;

// The fields of the hardware id, and what the stage receives in its first scalar registers.
void LowerHardwareValue(HwStageLowering& lowering, const ScInst& inst);
// The lanes in which a value is not 0, as a number.
void LowerLaneMaskCompareZero(HwStageLowering& lowering, const ScInst& inst);
// A literal, or the declaration of a special register.
void LowerSpecialRegisterRead(HwStageLowering& lowering, const ScInst& inst);
void StoreImmediateConstants(HwStageLowering& lowering, const ScInst& inst);
void LowerDebugNop(HwStageLowering& lowering);

// The 64-bit value in the first two scalar registers at the start, made once.
McInst* EntryInput(HwStageLowering& lowering);

}  // namespace yub::sc
