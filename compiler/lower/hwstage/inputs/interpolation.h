#pragma once

namespace yub::sc {

class HwStageLowering;
class ScBlock;
class ScInst;

// Notes the components of each input that the block's interpolations read, so that neighbours are loaded together.
// Done at the start of every block when the parameters lie in memory.
void CollectReadComponents(HwStageLowering& lowering, const ScBlock& block);

// One component of an attribute, at the barycentric coordinates in the second source.
void LowerInterpolation(HwStageLowering& lowering, const ScInst& inst);
// One component of an attribute, as one of the primitive's vertices has it.
void LowerConstantInterpolation(HwStageLowering& lowering, const ScInst& inst);

}  // namespace yub::sc
