// A vector compare clears the bits of inactive lanes. So one inside a loop forgets the lanes that left in earlier
// iterations, and a reader after the loop gets a mask that is merged over all of them instead.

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

}  // namespace

void ExecMaskLoweringPass::MergeMasksThatLeaveLoops() {
    ArenaMap<int32_t, McOperand*> mergedByNumber(compiler_.GetPassArena());
    for (McBlock* block : func_.Blocks()) {
        for (McInst* inst : block->Insts()) {
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                McOperand* mask = inst->GetSrc(i);
                McLoopRegion* loop = LoopOfMask(mask);
                if (loop && !RegionAround(*block)->IsEnclosedBy(loop)) {
                    McOperand*& merged = mergedByNumber[mask->number];
                    merged = merged ? merged : MergeOverIterations(mask, loop);
                    inst->ReplaceSrcKeepSlice(i, merged);
                }
            }
        }
    }
}

McOperand* ExecMaskLoweringPass::MergeOverIterations(McOperand* mask, McLoopRegion* loop) const {
    McBlock* block = mask->def->Block();
    McInst* earlier = McBuilder::AtTop(loop->head).Phi(McDst::LaneMask(), {McValue::Imm64(0)});

    McBuilder b = mask->def->IsPhi() ? McBuilder::AtTop(block) : McBuilder::After(mask->def);
    const McValue merged = b.MaskOr(mask, b.MaskAndNot(earlier, ExecOperandAt(block, mask->def)));

    // Where the wave can come round the definition, the earlier value goes on.
    McValue carried = merged;
    for (McRegion* region = block->region; region != loop; region = region->parent) {
        if (region->IsBreakIf() && region->end->NumPreds() > 1 && !region->end->IsDomAncestorOf(block) &&
            block != region->head) {
            const bool inThenArm = region->head->GetSucc(0)->IsDomAncestorOf(block);
            const McValue fromThen = inThenArm ? carried : earlier;
            const McValue fromElse = inThenArm ? earlier : carried;
            carried = McBuilder::AtTop(region->end).Phi(McDst::LaneMask(), {fromThen, fromElse});
        }
    }
    earlier->AppendSrc(carried);
    return merged.operand;
}

}  // namespace yub::sc
