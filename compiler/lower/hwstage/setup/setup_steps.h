#pragma once

namespace yub::sc {

class HwStageLowering;
class ScCfg;
class ScInst;

// Finds the phis whose two 16-bit channels are to share a register.
void MarkPairPhis(ScCfg& cfg);

// Copies into the register layout what the shader declares and what the target has found out about it.
void FillStageLayout(HwStageLowering& lowering);

// Brings every instruction into a form that can be lowered, and notes the bindings and the inputs that it reads.
void ScanProgram(HwStageLowering& lowering);

// Puts moves where the instruction cannot take a source or give its result as it stands. Returns the instruction that
// does the operation now.
ScInst& LegaliseOperands(ScInst& inst);

// Makes an empty machine block for each block, with its edges, its region and its dominator.
void BuildMachineBlocks(HwStageLowering& lowering);

}  // namespace yub::sc
