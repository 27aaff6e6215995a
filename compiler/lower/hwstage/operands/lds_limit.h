#pragma once

#include "compiler/mc/operand.h"

namespace yub::sc {

class HwStageLowering;

// The size of the local data share in m0, which every access to it reads; made once. Empty on hardware that needs none.
McValue LdsLimitM0(HwStageLowering& lowering);

}  // namespace yub::sc
