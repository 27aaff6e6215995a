#pragma once

#include "compiler/ir/opcodes/ir_op.h"

namespace yub::sc {

class ScInst;

// Makes the sample `zeroLevel`, its form at level zero, which reads no level: where the level follows the reference,
// the reference moves into the level's place.
void MakeZeroLevelSample(ScInst& inst, IrOp zeroLevel);

}  // namespace yub::sc
