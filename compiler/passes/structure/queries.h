#pragma once

#include <cstdint>

#include "compiler/ir/structured_blocks.h"
#include "compiler/ir/subroutine_blocks.h"

// Questions about where a block stands in the structured graph. They follow first predecessors and first successors,
// and step over the structures that they meet on the way.

namespace yub::sc {

// The innermost IF or loop around the block, or else the entry of its function. A header does not enclose itself.
ScBlock* FindEnclosingHeader(ScBlock* block);

struct EnclosingIf {
    ScIfHeader* header = nullptr;
    bool fromThen = false;

    ScBlock* Arm() const { return fromThen ? header->thenArm : header->elseArm; }
};
EnclosingIf FindEnclosingIf(ScBlock* block);
// The innermost of the IFs that a switch has become.
EnclosingIf FindEnclosingCase(ScBlock* block);

struct EnclosingJumpTable {
    ScJumpTable* table = nullptr;
    int caseIndex = -1;
};
EnclosingJumpTable FindEnclosingJumpTable(ScBlock* block);

// Null in the main program.
ScSubrEntryBlock* FindEnclosingSubrEntry(ScBlock* block);

// The last block of the structure that `block` opens; for any other block, itself.
ScBlock* SkipStructure(ScBlock* block);

struct RegionEnd {
    ScBlock* end;   // A jump, the footer of the enclosing structure, or the end of the function.
    ScBlock* last;  // Leads to it.
};
// Where the straight run of blocks and whole structures that follows `start` ends, at `stop` at the latest.
RegionEnd FindRegionEnd(ScBlock* start, const ScBlock* stop = nullptr);

// Where a return from `block` leads: the end of the inlined body with this id, or else the end of the function.
ScBlock* FindScopeEnd(int32_t scopeId, ScBlock* block);
// The block before the outermost structure that is left on the way from `block` to `end`; null when none is left.
ScBlock* FindFlagInitBlock(ScBlock* block, const ScBlock* end);

// The blocks from `first` to `last`, in list order. They may be moved or removed during the walk.
ArenaVector<ScBlock*> BlocksBetween(ScBlock* first, const ScBlock* last);

}  // namespace yub::sc
