// A vector compare clears the bits of inactive lanes. So one inside a loop forgets the lanes that left in earlier
// iterations, and a reader after the loop gets a mask that is merged over all of them instead. A reader after several
// loops around the compare gets one merged over the iterations of each: the outer loop's lanes that left it earlier
// are inactive in the inner one too.

#include "compiler/containers/arena_std.h"
#include "compiler/mcpasses/exec/lowering_pass.h"

namespace yub::sc {
namespace {

// A loop's exit block belongs to its region, but lies outside it.
McRegion* RegionAround(const McBlock& block) {
    return block.IsLoopExit() ? block.region->parent : block.region;
}

// The innermost loop in which a vector instruction computes the lane mask; null for any other operand.
McLoopRegion* LoopOfMask(const McOperand* mask) {
    const bool computed = mask && mask->Is(McOperandKind::VirtualLaneMask) && mask->def && mask->def->IsVectorUnit();
    return computed ? RegionAround(*mask->def->Block())->EnclosingLoop() : nullptr;
}

McLoopRegion* LoopAround(const McLoopRegion& loop) {
    return loop.parent ? loop.parent->EnclosingLoop() : nullptr;
}

// The outermost loop around `loop` that does not hold `reader`; null if `loop` holds it.
McLoopRegion* OutermostLeft(McLoopRegion* loop, const McBlock& reader) {
    const McRegion* where = RegionAround(reader);
    McLoopRegion* left = nullptr;
    for (; loop && !where->IsEnclosedBy(loop); loop = LoopAround(*loop)) {
        left = loop;
    }
    return left;
}

// Whether any mask could be computed inside a loop: a function without a block in one has nothing to merge.
bool HasBlockInLoop(McFunc& func) {
    for (McBlock* block : func.Blocks()) {
        McRegion* around = block->region ? RegionAround(*block) : nullptr;
        if (around && around->EnclosingLoop()) {
            return true;
        }
    }
    return false;
}

}  // namespace

void ExecMaskLoweringPass::MergeMasksThatLeaveLoops() {
    if (!HasBlockInLoop(func_)) {
        return;
    }
    Arena& arena = compiler_.GetPassArena();
    // First the loops that each mask must be merged over, as every reader of it needs them.
    ArenaMap<int32_t, McLoopRegion*> outermostByNumber(arena);
    for (McBlock* block : func_.Blocks()) {
        for (McInst* inst : block->Insts()) {
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                const McOperand* mask = inst->GetSrc(i);
                if (McLoopRegion* left = OutermostLeft(LoopOfMask(mask), *block)) {
                    McLoopRegion*& outermost = outermostByNumber[mask->number];
                    if (!outermost || outermost->IsEnclosedBy(left)) {
                        outermost = left;
                    }
                }
            }
        }
    }
    ArenaMap<int32_t, McOperand*> mergedByNumber(arena);
    for (McBlock* block : func_.Blocks()) {
        for (McInst* inst : block->Insts()) {
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                McOperand* mask = inst->GetSrc(i);
                if (OutermostLeft(LoopOfMask(mask), *block)) {
                    McOperand*& merged = mergedByNumber[mask->number];
                    merged = merged ? merged : MergeOverIterations(mask, outermostByNumber[mask->number]);
                    inst->ReplaceSrcKeepSlice(i, merged);
                }
            }
        }
    }
}

McOperand* ExecMaskLoweringPass::MergeOverIterations(McOperand* mask, McLoopRegion* outermost) const {
    McBlock* block = mask->def->Block();
    // The loops from the innermost around the definition out. Each one's head takes over the value merged so far
    // from the loop around it, where the lanes that left that one earlier keep theirs.
    ArenaVector<McLoopRegion*> loops(compiler_.GetPassArena());
    for (McLoopRegion* loop = LoopOfMask(mask); loop != LoopAround(*outermost); loop = LoopAround(*loop)) {
        loops.PushBack(loop);
    }
    // An outer loop is merged over only where the definition is passed on every way out of the loop inside it and on
    // every way round the outer one, so that the value merged at the definition holds at that exit and at the latch.
    const auto passesDefinition = [&](uint32_t level) {
        const McLoopRegion& loop = *loops[level];
        return block->IsDomAncestorOf(loops[level - 1]->end) && block->IsDomAncestorOf(loop.latch) &&
               loop.head->NumPreds() == 2;
    };
    uint32_t count = 1;
    while (count < loops.Size() && passesDefinition(count)) {
        ++count;
    }
    ArenaVector<McInst*> outsideIn(compiler_.GetPassArena());
    McValue carriedIn = McValue::Imm64(0);
    for (uint32_t level = count; level > 0; --level) {
        outsideIn.PushBack(McBuilder::AtTop(loops[level - 1]->head).Phi(McDst::LaneMask(), {carriedIn}));
        carriedIn = outsideIn.Back();
    }
    const auto earlier = [&](uint32_t level) { return outsideIn[count - 1 - level]; };

    McBuilder b = mask->def->IsPhi() ? McBuilder::AtTop(block) : McBuilder::After(mask->def);
    const McValue merged = b.MaskOr(mask, b.MaskAndNot(earlier(0), ExecOperandAt(block, mask->def)));

    // Where the wave can come round the definition, the earlier value goes on.
    McValue carried = merged;
    for (McRegion* region = block->region; region != loops[0]; region = region->parent) {
        if (region->IsBreakIf() && region->end->NumPreds() > 1 && !region->end->IsDomAncestorOf(block) &&
            block != region->head) {
            const bool inThenArm = region->head->GetSucc(0)->IsDomAncestorOf(block);
            const McValue fromThen = inThenArm ? carried : McValue(earlier(0));
            const McValue fromElse = inThenArm ? McValue(earlier(0)) : carried;
            carried = McBuilder::AtTop(region->end).Phi(McDst::LaneMask(), {fromThen, fromElse});
        }
    }
    earlier(0)->AppendSrc(carried);
    for (uint32_t level = 1; level < count; ++level) {
        earlier(level)->AppendSrc(merged);
    }
    return merged.operand;
}

}  // namespace yub::sc
