#include "compiler/mcpasses/exec/counted_loop.h"

#include "compiler/mcpasses/exec/mask_queries.h"

namespace yub::sc {
namespace {

bool IsInvariant(const McInst& inst, uint32_t src, const McLoopRegion& loop) {
    const McInst* def = inst.SrcDef(src);
    return inst.SrcIsImm(src) || (def && def->Block() && def->Block()->IsDomAncestorOf(loop.head->dom.parent));
}

// Whether `step` adds an invariant to the phi or subtracts one from it, and gives it its next value.
bool IsStepOf(const McInst* step, const McInst* phi, const McLoopRegion& loop) {
    using enum McOp;
    if (!step || !phi || !phi->IsPhi() || phi->Block() != loop.head || phi->NumSrcs() != 2 || phi->SrcDef(1) != step) {
        return false;
    }
    const auto counterIs = [&](uint32_t src) { return step->SrcDef(src) == phi && IsInvariant(*step, 1 - src, loop); };
    if (step->Is(SAddI32, SAddU32, VAddCoU32, VAddI32, VAddU32)) {
        return counterIs(0) || counterIs(1);
    }
    if (step->Is(VSubrevCoU32, VSubrevU32)) {
        return counterIs(1);
    }
    return step->Is(VSubCoU32, VSubI32, VSubU32) && counterIs(0);
}

// The counter, before or after its step.
bool IsInduction(const McInst* def, const McLoopRegion& loop) {
    if (!def) {
        return false;
    }
    return def->IsPhi() ? IsStepOf(def->SrcDef(1), def, loop)
                        : IsStepOf(def, def->SrcDef(0), loop) || IsStepOf(def, def->SrcDef(1), loop);
}

bool ComparesCounterWithBound(const McInst* compare, const McLoopRegion& loop) {
    if (!compare || !compare->IsCompare() || compare->ConditionCode() <= McCond::NotEqual) {
        return false;
    }
    return (IsInvariant(*compare, 0, loop) && IsInduction(compare->SrcDef(1), loop)) ||
           (IsInvariant(*compare, 1, loop) && IsInduction(compare->SrcDef(0), loop));
}

// Where a run of empty blocks ends: at `stop`, at a break, or at a block that does something.
const McBlock* SkipEmptyBlocks(const McBlock* block, const McBlock* stop) {
    while (block != stop && !block->IsBreakBlock() && block->Empty() && block->NumSuccs() == 1) {
        block = block->GetSucc(0);
    }
    return block;
}

}  // namespace

const McRegion* FindCountedBreak(const McLoopRegion& loop) {
    if (loop.CountExits() != 1 || loop.latch->NumPreds() > 1) {
        return nullptr;
    }
    const McBlock* head = loop.head;
    while (head->region == &loop) {
        if (head->NumSuccs() != 1 || head == loop.latch || head == loop.end) {
            return nullptr;
        }
        head = head->GetSucc(0);
    }
    const McInst* test = head->FirstInst();
    if (!head->region->IsBreakIf() || !test || test->Next() || !IsDivergentIf(*test) ||
        !ComparesCounterWithBound(test->SrcDef(0), loop)) {
        return nullptr;
    }
    // Neither arm gets a mask of its own, so neither may hold code.
    const McBlock* rest = head->region->end;
    const McBlock* leave = SkipEmptyBlocks(head->GetSucc(0), rest);
    const bool empty = leave->IsBreakBlock() && leave->Empty() && SkipEmptyBlocks(head->GetSucc(1), rest) == rest;
    return empty ? head->region : nullptr;
}

}  // namespace yub::sc
