#pragma once

#include <cstdint>
#include <optional>

#include "compiler/ir/address_forms.h"
#include "compiler/ir/inst.h"

// What the merges of loads and of stores to neighbouring elements of a view build alike: the new instructions that
// compute the address of a run, each writing one channel of a new temporary.

namespace yub::sc {

class ScCompiler;

// The access that a merge starts from: the address form that the accesses before it must share, the element it
// addresses and its view.
struct MergeStart {
    ElementAddressForm form;
    int64_t address = 0;
    int32_t view = 0;
};
// The start of a merge at `start`, which the merge takes (`eligible`) and whose address has a form that merges.
std::optional<MergeStart> StartMerge(const ScInst& start, bool eligible);

// The base of a merge's addresses: the base, or the index when there is none, or their sum, a new instruction before
// `at`, which reads what the addresses read, so that both are there by then.
ScInst* MergeBase(ScCompiler& compiler, AddressParts& parts, ScInst& at);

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
