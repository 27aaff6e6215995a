#pragma once

// The instructions that declare a value instead of computing it. Each defines the register or the state in which the
// value arrives, and tells the register layout what the hardware must load.

namespace yub::sc {

class HwStageLowering;
class ScInst;
struct McValue;

// The state of a memory at the start of the program.
void LowerResourceDecl(HwStageLowering& lowering, const ScInst& inst);
// An input of a pixel shader.
void LowerInputDecl(HwStageLowering& lowering, const ScInst& inst);
// Binds the two-dword pair that the instruction writes to `first` in the lanes of the lowering's lane-select
// condition and to `second` in the others, a dword at a time.
void EmitLaneSelectPair(HwStageLowering& lowering, const McValue& first, const McValue& second, const ScInst& inst);
// An input that the fetch shader has loaded.
void LowerVertexInputDecl(HwStageLowering& lowering, const ScInst& inst);
void LowerSystemValueDecl(HwStageLowering& lowering, ScInst& inst);
void LowerUndefined(HwStageLowering& lowering, const ScInst& inst);

}  // namespace yub::sc
