#pragma once

#include "compiler/ir/opcodes/ir_op.h"

namespace yub::sc {

class ScCfg;

// Removes every instruction that no root depends on, and counts the readers of the others anew.
void EliminateDeadCode(ScCfg& cfg);

// The form of an operation on shared memory that does not return the old value; for any other opcode, itself.
IrOp LdsNoReturnOpcode(IrOp opcode);
IrOp GdsNoReturnOpcode(IrOp opcode);

}  // namespace yub::sc
