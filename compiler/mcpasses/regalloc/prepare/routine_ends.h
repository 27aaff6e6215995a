#pragma once

// The fixed shape of a routine's entry and exit blocks.

#include <span>

#include "compiler/mcpasses/regalloc/allocator.h"

namespace yub::sc {

// Puts the inputs and the scratch set-up at the top of the main program, and each copy of an input before its first
// reader.
void OrderHeaderPrologue(McRegAllocator& ra, McBlock& entry, std::span<McInst* const> inputCopies);

// Gathers the stack adjustments at the top of a routine's entry and at the bottom of its exit; nothing for other
// blocks.
void PlaceStackOps(McRegAllocator& ra, McBlock& block);

}  // namespace yub::sc
