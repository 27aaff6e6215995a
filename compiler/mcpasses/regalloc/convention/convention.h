#pragma once

// What the calling convention fixes of a unit's registers: its own arguments and results, and those of its calls.

#include "compiler/mcpasses/regalloc/allocator.h"

namespace yub::sc {

// Ties the arguments, the return address and the results of the call that ends `block` to the callee's registers,
// through copies, and completes the callee's register summary the first time it is called.
void PrepareSubroutineCall(McRegAllocator& ra, McBlock& block);
// The same for a trap that enters a handler.
void PinTrapOperands(McRegAllocator& ra, McInst& trap);
void PrepareUnitCallSites(McRegAllocator& ra);

// Reads a source through a copy that is made in register `reg` of `file`, right before `inst`.
void PinSourceToRegister(McRegAllocator& ra, McInst& inst, uint32_t src, RegFile file, uint32_t reg);
// Writes a destination to register `reg` of `file`, and copies it out right after `inst`.
void PinDestinationToRegister(McRegAllocator& ra, McInst& inst, uint32_t dst, RegFile file, uint32_t reg);

// The caller comes to clobber and use what the callee does, and makes room for its spill slots.
void MergeCalleeSummary(McRegAllocator& ra, const McFuncSignature& callee, McFuncSignature& caller);

// The register file of a place; None for a value that is not in registers.
inline RegFile FileOfSlot(const McArgRecord& slot) {
    return FileOf(slot.place);
}

}  // namespace yub::sc
