/*
 * Keeps the instruction stretches of one owner, seeded with the owner's own; merging extends
 * records in place, while collapsing folds them into the first and drops the rest.
 */
#include "compiler/vliw/regalloc/inst_ranges.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/inst.h"

namespace yub::sc {

InstRangeList::InstRangeList(ScCompiler& compiler, ScInst* owner)
    : owner(owner), ranges(compiler.GetIrArena()), members(compiler.GetIrArena()), compiler_(compiler) {
    if (owner) {
        members.PushBack(owner);
        const auto sequence = static_cast<uint32_t>(owner->sequence);
        ranges.PushBack(compiler_.GetIrArena().New<InstRange>(InstRange{sequence, sequence, owner}));
    }
}

bool InstRangeList::RangeGreater(const InstRange* a, const InstRange* b) {
    return a->first != b->first ? a->first > b->first : a->last > b->last;
}

void InstRangeList::MergeAdjacent() {
    // A null in either of the first two entries skips the whole pass; later nulls are just stepped
    // over.
    if (ranges.Size() < 2 || !ranges[0] || !ranges[1]) {
        return;
    }
    InstRange* current = ranges[0];
    for (uint32_t k = 1; k < ranges.Size(); ++k) {
        InstRange* range = ranges[k];
        if (!range) {
            continue;
        }
        const bool touches = range->first == current->last || range->first == current->last + 1;
        // With no instruction a gap does not matter: {4, 6} followed by an ownerless {9, 12}
        // becomes {4, 12}.
        if (!range->inst || (touches && range->inst == current->inst)) {
            current->last = range->last;
        } else {
            current = range;
        }
    }
}

void InstRangeList::Collapse() {
    if (ranges.Size() < 2) {
        return;
    }
    uint32_t last = 0;
    for (const InstRange* range : ranges) {
        last = std::max(last, range->last);
    }
    // Needs an owner and no null entries. Owner at 10 with {12, 14} and {20, 25} gives {10, 25}.
    InstRange& first = *ranges[0];
    first = {std::min(first.first, static_cast<uint32_t>(owner->sequence)), last, owner};
    ranges.Resize(1);
}

}  // namespace yub::sc
