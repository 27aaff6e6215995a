#pragma once

namespace yub::sc {

class HwStageLowering;
class McInst;

// A scalar register that the hardware loads, at the start of the program. It gets its number only if it is kept in
// HwStageLowering::inputs.
McInst* NewSystemInput(HwStageLowering& lowering);

// Defines the inputs that every shader of the hardware stage has, and what is derived from them, in the entry block.
void EmitEntryInputs(HwStageLowering& lowering);

// Numbers the scalar inputs in the order in which the hardware loads them after the user data.
void PlaceSystemInputs(HwStageLowering& lowering);

}  // namespace yub::sc
