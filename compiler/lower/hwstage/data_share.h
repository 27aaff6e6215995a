#pragma once

namespace yub::sc {

class HwStageLowering;
class ScInst;

// An access to the local or the global data share, or to a counter that is kept there. Its sources are the address,
// the data, the state of the share and m0.
void LowerDataShareInst(HwStageLowering& lowering, const ScInst& inst);

}  // namespace yub::sc
