#pragma once

#include <cstdint>

#include "compiler/ir/inst.h"

// What the merges of loads and of stores to neighbouring elements of a view build alike: the new instructions that
// compute the address of a run, each writing one channel of a new temporary.

namespace yub::sc {

class ScCompiler;

// A new instruction of `srcCount` sources that writes channel `channel` of a new temporary, in `at`'s block before
// `at`, or after it.
ScInst* MakeChannelWrite(ScCompiler& compiler, IrOp opcode, ScInst& at, int channel, int srcCount, bool after = false);
// Source `index` reads `def` through `swizzle`.
void ReadDef(ScInst& inst, int index, ScInst* def, Swizzle swizzle);
// Component `component` reads channel `channel`; the others read nothing.
Swizzle ReadAt(int component, int channel);
// The address of the run's first element, `first`, in channel `channel` of a new temporary before `at`: a literal
// for a constant form, else the base plus the offset; the base itself where it holds the address in x and the reader
// does not need a scalar of its own.
ScInst* RunAddress(ScCompiler& compiler, int64_t first, bool constant, ScInst* base, int baseChannel, int channel,
                   bool scalar, ScInst& at);

}  // namespace yub::sc
