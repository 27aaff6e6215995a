#pragma once

namespace yub::sc {

class HwStageLowering;

// Adds the exports and the message that the hardware waits for, where the shader has none of its own.
void AddMissingOutputs(HwStageLowering& lowering);

// These two fill in the sources that were defined only after their readers had been lowered.
void CompletePendingSources(HwStageLowering& lowering);
void CompletePairPhis(HwStageLowering& lowering);

// Turns the phis at the entries of subroutines and the results after their calls into calls that pass every value.
void LowerSubroutines(HwStageLowering& lowering);

// Tells the function which instructions compute the values that the shader has asked to be invariant.
void KeepDependenceRoots(HwStageLowering& lowering);

}  // namespace yub::sc
