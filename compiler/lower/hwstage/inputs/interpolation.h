#pragma once

namespace yub::sc {

class HwStageLowering;
class ScInst;

// One component of an attribute, at the barycentric coordinates in the second source.
void LowerInterpolation(HwStageLowering& lowering, const ScInst& inst);
// One component of an attribute, as one of the primitive's vertices has it.
void LowerConstantInterpolation(HwStageLowering& lowering, const ScInst& inst);

}  // namespace yub::sc
