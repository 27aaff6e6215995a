#pragma once

#include "compiler/ir/opcodes/ir_op.h"
#include "compiler/ir/opcodes/op_info.h"

// The simplification rules that an opcode's descriptor tries before the simplifier's built-in ones, in its order.

namespace yub::sc {

bool HasOpcodeRules(IrOp op);
// NoRule lets the built-in rules run.
SimplifyResult RunOpcodeRules(ScVnKey& key, SimplifyState& state, ScCompiler& compiler);

}  // namespace yub::sc
