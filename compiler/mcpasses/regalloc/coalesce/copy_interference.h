#pragma once

// The interference of the value units of the allocator's current file, in which a copy's destination does not conflict
// with the source dword that it copies.

#include "compiler/mcpasses/regalloc/allocator.h"
#include "compiler/mcpasses/regalloc/coalesce/interference_graph.h"

namespace yub::sc {

// The moves of the file that may copy a value whole.
bool IsFileCopyOpcode(const McInst& inst, RegFile file);
// Neither a narrow destination nor an output modifier changes what a move writes.
bool WritesWholeDst(const McInst& inst);

// Adds to `graph`, whose nodes are the unit's value units of the current file, an edge between every two units that
// are live at once, walking each block up from its live-out set; the destination dwords of one instruction form a
// tuple of the graph.
void BuildCopyInterference(McRegAllocator& ra, RaInterferenceGraph& graph);

}  // namespace yub::sc
