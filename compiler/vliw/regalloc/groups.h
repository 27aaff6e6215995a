#pragma once

// The instruction groups of a block as the allocation sees them: maximal runs of the block's list in which each
// instruction but the last is chained to the next.

#include "compiler/ir/block.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/regalloc/register_allocation.h"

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

// A liveness scan of the block, group by group: for the members that `counts` takes, uses(member, first) for each in
// order, then defs(member, first) for each that has a register destination, so that a group reads what was there before
// it. Groups of phis are passed over.
template <typename Counts, typename Uses, typename Defs>
void ForEachScannedGroup(const ScBlock& block, Counts counts, Uses uses, Defs defs) {
    ForEachGroup(block, [&](ScInst* first) {
        if (first->IsPhi()) {
            return;
        }
        ForEachMember(first, [&](ScInst* member) {
            if (counts(*member)) {
                uses(member, first);
            }
        });
        ForEachMember(first, [&](ScInst* member) {
            if (counts(*member) && HasAllocatableDst(*member)) {
                defs(member, first);
            }
        });
    });
}

}  // namespace yub::sc
