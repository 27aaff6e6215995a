#pragma once

#include "compiler/simplify/expand/rewrite_hooks.h"

namespace yub::sc {

// The hooks of the legacy multiply, the legacy multiply-add and exp2; null for other opcodes.
RewriteHookFn FindProductHook(IrOp op);

// exp2(f * log2(x)) for f of 0, 1/2, 1, 2 or 4 becomes 1.0, a square root, x, x * x or (x * x) * (x * x).
bool ExpandPower(ScInst& inst);
// A multiply-add whose factor is a power of two, or half of a sum that the addend cancels, or 1.0, becomes an add.
bool MadToAdd(ScInst& inst);
// Only the last of those: (p + q) * 0.5 + q and its sign forms become half of the sum or difference of p and q.
bool HalvedSumToAdd(ScInst& inst);
// u * (v + 1) becomes u * v + u, and u * (v - 1) becomes u * v - u, where not strict.
bool DistributeProduct(ScInst& inst);
// s * dot(1, v) becomes dot(s, v), where not strict.
bool ScaleDotProduct(ScInst& inst);
// a * b + d * e becomes a two-channel dot product plus -0, and a * b + (dot2(x, y) + -0) a three-channel one, where
// not strict and each operand of the dot product reads one definition.
bool FormDotProduct(ScInst& inst);
// exp2(a) * exp2(b) becomes exp2(a + b), where not strict.
bool MergeExp2s(ScInst& inst);

}  // namespace yub::sc
