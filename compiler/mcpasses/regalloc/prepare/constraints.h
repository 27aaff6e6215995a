#pragma once

#include "compiler/mcpasses/regalloc/allocator.h"

namespace yub::sc {

// Records what the hardware demands of an instruction's registers, and what would give it a shorter form.
void ApplyConstraints(McRegAllocator& ra, McInst& inst);

// For an instruction that overwrites a source: copies before and after it keep the tie from all other values.
void TieDstToSrc(McRegAllocator& ra, McInst& inst, uint32_t src);
// For a load that may leave part of its destination unwritten.
void ZeroInitPartialDst(McRegAllocator& ra, McInst& inst);
// An access that may be replayed must not overwrite its own sources.
void MarkMemorySources(McRegAllocator& ra, const McInst& inst);

}  // namespace yub::sc
