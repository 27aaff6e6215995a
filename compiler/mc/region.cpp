/*
 * Answers questions about the tree of control-flow regions by climbing the parent links, and
 * rebuilds regions over copied blocks. The climbs start at the region itself, so a loop is its own
 * enclosing loop. Cloning creates the new region and then writes it into the copied blocks;
 * MappedRegion reads that same field, so it finds a clone only once the clone has been made.
 */
#include "compiler/mc/region.h"

#include <algorithm>

#include "compiler/mc/func.h"

namespace yub::sc {
namespace {

// A block that has no copy is left out of the copied region.
void Join(McBlock* block, McRegion* region) {
    if (block) {
        block->region = region;
    }
}

template <typename T>
T* Enclosing(McRegion* region) {
    while (region && !T::Covers(region->Kind())) {
        region = region->parent;
    }
    return static_cast<T*>(region);
}

McRegion* NewLike(McRegion& region, McBlock* head, McBlock* end, const McBlockMap& map) {
    // The copy lives in the arena of the function that owns the copied head, which is why the head
    // must not be null here.
    Arena& arena = head->Func().GetArena();
    switch (region.Kind()) {
    case McRegionKind::BreakIf: return arena.New<McBreakIfRegion>(head, end);
    case McRegionKind::If: return arena.New<McIfRegion>(head, end);
    case McRegionKind::Routine: return arena.New<McRoutine>(head, end);
    case McRegionKind::Switch: {
        auto* copy = arena.New<McSwitchRegion>(head, end);
        copy->caseValues = region.As<McSwitchRegion>()->caseValues;
        return copy;
    }
    case McRegionKind::Loop: {
        auto* copy = arena.New<McLoopRegion>(head, end, map(region.As<McLoopRegion>()->latch));
        // Beyond its blocks only the depth carries over; the unroll hint, trip record, counter and
        // counted state start at their defaults.
        copy->depth = region.LoopDepth();
        Join(copy->latch, copy);
        return copy;
    }
    case McRegionKind::Plain: break;
    }
    return arena.New<McRegion>(head, end);
}

}  // namespace

bool McRegion::IsEnclosedBy(const McRegion* other) const {
    const McRegion* region = this;
    // For a null `other` the climb runs off the root and the answer is false.
    while (region && region != other) {
        region = region->parent;
    }
    return region;
}

McLoopRegion* McRegion::EnclosingLoop() {
    return Enclosing<McLoopRegion>(this);
}

McRoutine* McRegion::EnclosingRoutine() {
    return Enclosing<McRoutine>(this);
}

uint32_t McRegion::LoopDepth() {
    const McLoopRegion* loop = EnclosingLoop();
    return loop ? loop->depth : 0;
}

McRegion* McRegion::CloneWithBlockMap(const McBlockMap& map) {
    McBlock* headCopy = map(head);
    // Must come before NewLike, which dereferences the head. A missing end is tolerated, as Join
    // skips null.
    if (!headCopy) {
        return nullptr;
    }
    McRegion* copy = NewLike(*this, headCopy, map(end), map);
    Join(copy->head, copy);
    Join(copy->end, copy);
    return copy;
}

McRegion* McRegion::MappedRegion(const McBlockMap& map) const {
    const McBlock* copy = map(head);
    return copy ? copy->region : nullptr;
}

McSwitchRegion::McSwitchRegion(McBlock* head, McBlock* join)
    : McRegion(McRegionKind::Switch, head, join), caseValues(head->Func().GetArena()) {}

uint32_t McLoopRegion::CountExits() const {
    return static_cast<uint32_t>(std::ranges::count_if(
        end->preds, [](const McBlock* pred) { return pred->region->IsBreakIf() || pred->IsBreakBlock(); }));
}

McRoutine::McRoutine(McBlock* entry, McBlock* exit)
    : McRegion(McRegionKind::Routine, entry, exit),
      callSites(entry->Func().GetArena()),
      nestedCalls(entry->Func().GetArena()) {}

}  // namespace yub::sc
