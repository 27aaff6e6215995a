#pragma once

#include "compiler/ir/opcodes/op_info.h"

namespace yub::sc {

// The rewrite hooks of the arithmetic opcodes, which the VLIW targets run for each instruction and for each of its
// readers. Opcodes without one answer the default: nothing done, the caller's follow-up rewrites may run.
bool HasRewriteHook(IrOp op);
RewriteResult RunOpcodeRewriteHook(const ScOpInfo& info, ScInst* user, int srcIndex, ScInst& inst,
                                   ScCompiler& compiler);

// Folds an add or legacy multiply whose sources are all literals into a move of a literal; false leaves the
// instruction as it was.
bool FoldAddOrMulToConstant(ScInst& inst, ScCompiler& compiler);

}  // namespace yub::sc
