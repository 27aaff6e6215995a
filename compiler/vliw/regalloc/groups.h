#pragma once

// The instruction groups of a block as the allocation sees them: maximal runs of the block's list in which each
// instruction but the last is chained to the next.

#include "compiler/ir/block.h"
#include "compiler/ir/inst.h"

namespace yub::sc {

// Calls visit(first) for every group, first to last; `visit` may not unlink instructions after `first`'s group.
template <typename Visit>
void ForEachGroup(const ScBlock& block, Visit visit) {
    ScInst* inst = block.FirstInst();
    while (inst && inst != block.tailMarker) {
        ScInst* last = inst;
        while (last->HasFlag(InstFlag::ChainedToNext) && last->next && last->next != block.tailMarker) {
            last = last->next;
        }
        ScInst* after = last->next;
        visit(inst);
        inst = after;
    }
}

// The members of the group that starts at `first`, linked or not.
template <typename Visit>
void ForEachMember(ScInst* first, Visit visit) {
    for (ScInst* inst = first; inst && inst->next;) {
        const bool more = inst->HasFlag(InstFlag::ChainedToNext);
        ScInst* next = inst->next;
        visit(inst);
        if (!more) {
            break;
        }
        inst = next;
    }
}

}  // namespace yub::sc
