#pragma once

#include "compiler/mc/isa/mc_op.h"

// Operations on 16-bit and 8-bit channels that share one register.

namespace yub::sc {

class HwStageLowering;
class ScInst;

// Whether the instruction is to become one `packed`.
bool PacksHalves(const HwStageLowering& lowering, const ScInst& inst, McOp packed);
void LowerPackedHalves(HwStageLowering& lowering, const ScInst& inst, McOp packed);
void LowerPackedBytes(HwStageLowering& lowering, const ScInst& inst, McOp packed);

}  // namespace yub::sc
