// Splits blocks, and puts the empty blocks of a loop, an if or a conditional break between the halves.

#include <array>

#include "compiler/mc/func.h"

namespace yub::sc {
namespace {

// Whether code can go on the edge between the two. The edges into the end of a construct belong to it.
bool IsStraightEdge(const McBlock* from, const McBlock* to) {
    // A routine's exit passes although it is a region end, because code put before it still lies
    // in the routine.
    return from && to && from->NumSuccs() == 1 && to->NumPreds() == 1 && (!to->IsRegionEnd() || to->IsRoutineExit());
}

// The part of `block` in its region passes to `tail` where it depends on the block's last instructions.
void ShareRegion(McBlock* block, McBlock* tail) {
    McRegion* region = block->region;
    tail->region = region;
    // The branch moves to the tail with the last instructions, so the tail becomes the head and
    // the block drops out to the parent region. A loop head is not treated so: its back edge must
    // still enter at the block.
    if (block->IsRegionHead() && (region->IsTwoWay() || region->IsSwitch())) {
        region->head = tail;
        block->region = region->parent;
    } else if (block->IsRoutineExit()) {
        region->end = tail;
    } else if (block->IsRegionEnd()) {
        // The block stays the place where the arms join, so what follows it lies outside the
        // region.
        tail->region = region->parent;
    } else if (block->IsLoopLatch()) {
        // The jump back to the head now leaves from the tail.
        region->As<McLoopRegion>()->latch = tail;
    }
}

McRegion* RegionBefore(const McBlock* block) {
    return block->IsRegionHead() ? block->region->parent : block->region;
}

// Needs `next` to have a single predecessor. Each new block goes directly before `next` and is the
// predecessor that the following round splits from, so the chain comes out in array order.
template <size_t Count>
std::array<McBlock*, Count> InsertChainBefore(McBlock* next) {
    std::array<McBlock*, Count> chain;
    for (McBlock*& block : chain) {
        block = next->GetPred(0)->SplitEdge(next, false);
    }
    return chain;
}

template <typename Region>
Region* Enclose(Region* region, std::span<McBlock* const> blocks, McRegion* parent) {
    region->parent = parent;
    for (McBlock* block : blocks) {
        block->region = region;
    }
    return region;
}

}  // namespace

McBlock* McFunc::SplitBlock(McBlock* block, McInst* inst) {
    // Splitting before the first instruction, or after the last when `inst` is null, needs no new
    // block if the edge there is already straight.
    if (inst && !inst->Prev() && IsStraightEdge(block->GetPred(0), block)) {
        return block;
    }
    if (!inst && IsStraightEdge(block, block->GetSucc(0))) {
        return block->GetSucc(0);
    }
    return SplitOffTail(block, inst);
}

McBlock* McFunc::SplitOffTail(McBlock* block, McInst* inst) {
    McBlock* tail = NewBlockAfter(block);
    // The successors move before the edge to the tail is added, or that edge would move with them.
    tail->succs.Swap(block->succs);
    for (McBlock* succ : tail->succs) {
        succ->ReplacePred(block, tail);
    }
    block->AddEdge(tail);

    // What the block dominated is reached through the tail now. The tail is attached only
    // afterwards, or this loop would make it its own parent.
    while (McBlock* child = block->dom.firstChild) {
        child->SetDomParent(tail);
    }
    tail->SetDomParent(block);

    if (block->Callee()) {
        block->PassCallSiteTo(tail);
    }
    ShareRegion(block, tail);
    tail->flags.Set(McBlockFlag::WholeQuad, block->flags.Has(McBlockFlag::WholeQuad));
    if (inst) {
        tail->sourcePos = inst->sourcePos;
        tail->AppendTail(inst);
    }
    return tail;
}

McLoopRegion* McFunc::BuildLoopSkeleton(McBlock* block, McInst* inst) {
    McBlock* next = SplitBlock(block, inst);
    const auto blocks = InsertChainBefore<4>(next);
    const auto [head, body, latch, exit] = blocks;
    // The chain head, body, latch, exit loses its link from latch to exit. The exit then has no
    // predecessor and no dominator until BuildBreakIf leads a break to it.
    latch->RemoveEdge(exit);
    latch->AddEdge(head);
    exit->SetDomParent(nullptr);

    McLoopRegion* loop = Enclose(GetArena().New<McLoopRegion>(head, exit, latch), blocks, RegionBefore(next));
    // Asks the parent, since the loop's own depth is still 0: inside a loop of depth 1 this gives
    // 2.
    loop->depth = (loop->parent ? loop->parent->LoopDepth() : 0) + 1;
    return loop;
}

McIfRegion* McFunc::BuildIfElseSkeleton(McBlock* block, McInst* inst) {
    McBlock* next = SplitBlock(block, inst);
    const auto blocks = InsertChainBefore<4>(next);
    const auto [head, thenArm, elseArm, join] = blocks;
    // Turns the chain into a diamond. The head keeps its edge to the then arm as the first
    // successor, and both the else arm and the join are dominated by the head alone.
    thenArm->RemoveEdge(elseArm);
    thenArm->AddEdge(join);
    head->AddEdge(elseArm);
    join->SetDomParent(head);
    elseArm->SetDomParent(head);
    return Enclose(GetArena().New<McIfRegion>(head, join), blocks, RegionBefore(next));
}

McBreakIfRegion* McFunc::BuildBreakIf(McLoopRegion* loop, McBlock* block) {
    const auto blocks = InsertChainBefore<3>(SplitBlock(block, nullptr));
    const auto [head, leave, rest] = blocks;
    leave->RemoveEdge(rest);
    leave->AddEdge(loop->end);
    head->AddEdge(rest);
    rest->SetDomParent(head);

    // The exit's dominator is the deepest block that all breaks come through.
    McBlock* dominator = loop->end->NumPreds() == 1 ? leave : loop->end->dom.parent;
    // With earlier breaks, climbs from the old dominator until it also covers this one; breaks in
    // the two arms of an if end up at a block above both.
    while (dominator && !dominator->IsDomAncestorOf(leave)) {
        dominator = dominator->dom.parent;
    }
    loop->end->SetDomParent(dominator);
    return Enclose(GetArena().New<McBreakIfRegion>(head, rest), blocks, loop);
}

}  // namespace yub::sc
