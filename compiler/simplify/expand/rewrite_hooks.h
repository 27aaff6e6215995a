#pragma once

#include "compiler/ir/opcodes/op_info.h"

namespace yub::sc {

// The per-opcode peephole step of the VLIW road (ScOpInfo::RewriteHook) for the opcodes that have one here. `user`
// reads `inst` through its source `srcIndex`, or is null when the hook runs for `inst` itself.
using RewriteHookFn = RewriteResult (*)(ScInst* user, int srcIndex, ScInst& inst, ScCompiler& compiler);

// Null for an opcode without such a hook.
RewriteHookFn FindRewriteHook(IrOp op);

// A derivative through shared memory (IrOp::LdsLaneDifference) becomes a write of the lane's value, two reads ordered
// after it and their difference; the instruction itself becomes the difference. Both roads run it: the VLIW road
// through the opcode's hook, the machine road before the IR is lowered, since no machine instruction computes it.
void ExpandLaneDifference(ScInst& inst);

// Two rules of the float select hooks. A select on == 0.0 or on > 0.0 becomes the select on >= 0.0 (the second only
// where the instruction is not strict: a NaN condition tells the forms apart); a select on >= 0.0 of x, x and -x (or
// -x, -x and x) becomes a move of |x|, where not strict.
bool SelectToNonNegativeTest(ScInst& inst);
bool SelectToAbsolute(ScInst& inst);
// A select on >= 0.0 of a select of two float literals: both literals on one side make it a move, else it tests the
// inner condition. True when it is no longer a select.
bool FoldNestedConstantSelect(ScInst& inst);
// A select on 0.5 - x >= 0 becomes the select on x > 0.5 with its two sources exchanged, where not strict.
bool FoldHalfOffsetSelect(ScInst& inst);
// if (select(c, t, f) cond k) of literals t, f and k tests c, or the literal t when both decide alike.
bool FoldBranchOnConstantSelect(ScInst& branch);
// if (a cond b) becomes if (a - b cond' 0.0), the difference computed in the block before; not where strict.
bool FoldBranchToZeroCompare(ScInst& branch);
// if (x cond 0.0) tests x under >=, <, == or != (x <= 0 as -x >= 0, x > 0 as -x < 0), the instruction that computes x
// marked with the condition: the one just before the branch where it can take the negation, else a move of x made
// for the branch. True only when that move was made.
bool MoveBranchValueNearBranch(ScInst& branch);

// The rewrite hooks of the arithmetic opcodes that have none above (the add, integer, bitwise, min/max and
// conversion chains), which the VLIW targets run for each instruction and for each of its
// readers. Opcodes without one answer the default: nothing done, the caller's follow-up rewrites may run.
bool HasRewriteHook(IrOp op);
RewriteResult RunOpcodeRewriteHook(const ScOpInfo& info, ScInst* user, int srcIndex, ScInst& inst,
                                   ScCompiler& compiler);

// The pre-rewrite of a shift left by a literal k of a sum X + c * Y: when three or more such shifted sums, or plain
// shifts of X by k, share X, X << k is made once before the first of them and each is rebuilt on it as
// (X << k) + Y * (c * 2^k), or as a move of it; the bypassed sums are removed. True when it rewrote.
bool ShareShiftedBase(ScInst& inst, ScCompiler& compiler);

// Folds an add, a legacy multiply or a trunc whose sources are all literals into a move of a literal; false leaves the
// instruction as it was.
bool FoldLiteralSourcesToConstant(ScInst& inst, ScCompiler& compiler);

}  // namespace yub::sc
