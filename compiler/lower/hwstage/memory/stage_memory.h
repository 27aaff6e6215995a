/*
 * Lowers the store of a dword of the tessellation factors.
 */
#pragma once

namespace yub::sc {

class HwStageLowering;
class ScInst;

void LowerTessFactorStore(HwStageLowering& lowering, const ScInst& inst);

}  // namespace yub::sc
