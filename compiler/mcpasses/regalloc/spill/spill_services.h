#pragma once

// What spill code asks of the allocator.

#include "compiler/mcpasses/regalloc/allocator.h"

namespace yub::sc {

// The scratch token through which spill code reaches its area, and where that area begins.
struct RaSpillBase {
    uint32_t number;
    uint32_t offset;     // In dwords.
    McInst* definition;  // At the very top of the current unit's entry.
};

// All units share one token and, without frames, one area, fixed by the first call.
RaSpillBase GetSpillBase(McRegAllocator& ra);

// Gives a destination fresh units of the current unit, of its own file.
void RenameDstFresh(McRegAllocator& ra, McInst& inst, uint32_t dst, bool raiseLiveness);

}  // namespace yub::sc
