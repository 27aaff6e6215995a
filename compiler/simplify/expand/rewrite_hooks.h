#pragma once

#include "compiler/ir/opcodes/op_info.h"

namespace yub::sc {

// The per-opcode peephole step of the VLIW road (ScOpInfo::RewriteHook) for the opcodes that have one here. `user`
// reads `inst` through its source `srcIndex`, or is null when the hook runs for `inst` itself.
using RewriteHookFn = RewriteResult (*)(ScInst* user, int srcIndex, ScInst& inst, ScCompiler& compiler);

// Null for an opcode without such a hook.
RewriteHookFn FindRewriteHook(IrOp op);

}  // namespace yub::sc
