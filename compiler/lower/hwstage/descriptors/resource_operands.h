#pragma once

namespace yub::sc {

class HwStageLowering;
class McInst;
class ScInst;

// Gives `access` the descriptor of the unordered-access view that `inst` names.
void SetResourceFromIrValue(HwStageLowering& lowering, const ScInst& inst, McInst& access);
// A literal that names a constant buffer or a value that the driver supplies.
void LowerConstantBufferRef(HwStageLowering& lowering, const ScInst& inst);

}  // namespace yub::sc
