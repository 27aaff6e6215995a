#pragma once

#include "compiler/mc/operand.h"

namespace yub::sc {

class HwStageLowering;
class McVopInst;

// Some generations give 1.0 as the fraction of a tiny negative number, or round it wrongly. Appends what makes up for
// that after `fract`, the last instruction of the current block, and returns the right result.
McValue CorrectFract(HwStageLowering& lowering, McVopInst& fract);

}  // namespace yub::sc
