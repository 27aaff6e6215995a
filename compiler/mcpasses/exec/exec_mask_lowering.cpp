/*
 * Turns structured control flow into explicit writes of EXEC. Run first orders the entry block and
 * brackets the stretch that needs all lanes, then takes each block through whole-quad mode, the
 * live mask, instructions with lanes of their own and finally its part in its region. EnterRegion
 * and LeaveRegion keep stacks of divergence and of loops, so regions have to be left in the
 * reverse order of entry. Masks that leave loops are merged after all blocks are done.
 */
#include "compiler/mcpasses/exec/exec_mask_lowering.h"

#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/exec/lowering_pass.h"
#include "compiler/mcpasses/exec/mask_queries.h"
#include "compiler/mcpasses/store_range_masks.h"

namespace yub::sc {

void LowerExecMask(McFunc& func) {
    ExecMaskLoweringPass(func).Run();
}

ExecMaskLoweringPass::ExecMaskLoweringPass(McFunc& func)
    : func_(func), compiler_(func.Compiler()), loops_(compiler_.GetPassArena()), divergence_(compiler_.GetPassArena()) {
    if (compiler_.Stage() == ShaderStage::Pixel) {
        const auto& layout = compiler_.GetLayout().As<PixelRegLayout>();
        wholeQuadMode_ = layout.wholeQuadMode;
        // A shader that kills counts as having helper lanes even if it does not run in whole
        // quads.
        hasHelperLanes_ = wholeQuadMode_ || layout.depthControl.kills;
    }
}

void ExecMaskLoweringPass::Run() {
    McInst* liveMask = nullptr;
    // Comes before all else because it sets execDef_, which ExecOperandAt falls back on.
    McInst* prologueEnd = GatherPrologue(func_.EntryBlock(), liveMask);
    BracketAllLanesRegion();
    if (liveMask) {
        StartLiveMask(liveMask, prologueEnd);
    }
    for (McBlock* block : func_.Blocks()) {
        BracketWholeQuadBlock(block);
        if (hasHelperLanes_) {
            LowerLiveMaskUses(block);
        } else if (liveMask) {
            DropLiveMaskUses(block);
        }
        NarrowToOwnMasks(block);
        LowerRegionPart(block);
    }
    MergeMasksThatLeaveLoops();
}

// Brings the instructions that define the inputs together at the top, with one for EXEC, and returns the last.
McInst* ExecMaskLoweringPass::GatherPrologue(McBlock* entry, McInst*& liveMask) {
    McInst* last = nullptr;
    // The first input definition met from below becomes the anchor, and everything else above it
    // moves to right behind it. As the walk goes upwards, the moved instructions keep their order:
    // in1, a, b, in2 becomes in1, in2, a, b.
    for (McInst* inst : entry->InstsReversed()) {
        if (inst->Is(McOp::SysInput, McOp::InitOpnd)) {
            last = last ? last : inst;
            if (inst->Is(McOp::SysInput) && inst->GetDstKind() == McOperandKind::Exec) {
                execDef_ = inst;
            } else if (inst->Is(McOp::InitOpnd) && inst->GetDstKind() == McOperandKind::LiveMask) {
                liveMask = inst;
            }
        } else if (last) {
            inst->Unlink();
            InsertInstAfter(last, inst);
        }
    }
    // An EXEC definition made here also becomes the returned instruction, in place of one found
    // above.
    if (!execDef_) {
        execDef_ = last = McBuilder::AfterPseudoOps(entry).EmitInst(McOp::SysInput, {ExecDst()});
    }
    return last;
}

void ExecMaskLoweringPass::BracketAllLanesRegion() {
    if (compiler_.Stage() != ShaderStage::Hull || !compiler_.IsFlagOn(Option::HullCopyFullWave) ||
        !func_.allLanesBegin || !func_.allLanesEnd) {
        return;
    }
    McInst* save = NewExecSave(McBuilder::AfterPseudoOps(func_.allLanesBegin));
    // Leaves one bit for each lane: a wave of 32 shifts by 32 and gives 0xFFFFFFFF, and a wave of
    // 64 shifts by 0 and keeps all bits. The size has to lie between 1 and 64, since a shift by 64
    // is undefined.
    const uint64_t allLanes = ~uint64_t{0} >> (64 - compiler_.GetHwInfo().WaveSize());
    McBuilder::After(save).EmitTo(ExecDst(), McOp::SMovB64, McValue::Imm64(allLanes));
    NewExecRestore(McBuilder::BeforeExitOps(func_.allLanesEnd), save);
}

void ExecMaskLoweringPass::BracketWholeQuadBlock(McBlock* block) {
    if (block->flags.Has(McBlockFlag::WholeQuad) && block->FirstNonPhi()) {
        // The save has to come before the widening, so that the restore gives back just the lanes
        // that entered. The restore stands before the exit instructions, which therefore run under
        // the narrow mask again.
        McInst* save = NewExecSave(McBuilder::AtTop(block));
        NewWqmExec(McBuilder::After(save));
        NewExecRestore(McBuilder::BeforeExitOps(block), save);
    }
}

// Some messages and stores name the lanes that they are for.
void ExecMaskLoweringPass::NarrowToOwnMasks(McBlock* block) {
    constexpr uint32_t kMessageMaskSrc = 2;
    // Elsewhere no instruction names its lanes, and the block need not be walked.
    if (compiler_.Stage() != ShaderStage::Geometry && !compiler_.IsFlagOn(Option::StoreCoalesceWorkaround)) {
        return;
    }
    for (McInst* inst : block->Insts()) {
        if (inst->Is(McOp::SSendmsg) && compiler_.Stage() == ShaderStage::Geometry) {
            const McMessage message = inst->As<McSoppMiscInst>()->message;
            if ((message == McMessage::Emit || message == McMessage::EmitThenCut) &&
                inst->NumSrcs() > kMessageMaskSrc) {
                NarrowAround(inst, kMessageMaskSrc);
            }
        } else if (compiler_.IsFlagOn(Option::StoreCoalesceWorkaround) && NeedsBufferRangeMask(*inst)) {
            // The range mask is the last source of such a store.
            NarrowAround(inst, inst->NumSrcs() - 1);
        }
    }
}

// The mask stops being a source and narrows EXEC for this one instruction. With EXEC 1110 and mask
// 0111 it runs under 0110, and EXEC then goes back to 1110. An immediate of all ones would narrow
// nothing, so only the source is dropped.
void ExecMaskLoweringPass::NarrowAround(McInst* inst, uint32_t maskSrc) {
    const McValue mask = inst->Src(maskSrc);
    inst->RemoveSrc(maskSrc);
    if (!mask.IsImmediate(~uint64_t{0})) {
        McInst* save =
            McBuilder::Before(inst).EmitInst(McOp::SAndSaveexecB64, {McDst::LaneMask(), ExecDst()}, {mask, Exec()});
        McBuilder::After(inst).EmitTo(ExecDst(), McOp::SMovB64, save);
    }
}

void ExecMaskLoweringPass::LowerRegionPart(McBlock* block) {
    McRegion* region = block->region;
    if (block->IsRegionHead()) {
        switch (region->Kind()) {
        case McRegionKind::If:
        case McRegionKind::BreakIf: return LowerIf(region);
        case McRegionKind::Loop: return LowerLoopHeader(region->As<McLoopRegion>());
        case McRegionKind::Switch: return LowerSwitch(region->As<McSwitchRegion>());
        case McRegionKind::Routine: return LowerFunctionEnd(region->As<McRoutine>());
        case McRegionKind::Plain: return;
        }
    }

    // Region heads have all returned above; what follows deals with blocks inside a region or at
    // its end.
    McBlock* onlySucc = block->NumSuccs() == 1 ? block->GetSucc(0) : nullptr;
    if (region->IsBreakIf()) {
        LowerBreakIfPart(block, region);
    } else if (auto* loop = region->TryAs<McLoopRegion>()) {
        if (block == loop->end) {
            FinishLoop(loop);
        } else if (onlySucc == loop->end && loops_.Back().continueMask) {
            // The lanes that have continued stay in the loop.
            LowerBreak(loop, block);
            GoOnWithoutLanes(block, loop->latch);
        } else if (onlySucc == loop->end && onlySucc != block->Next()) {
            AppendBranch(block, onlySucc);
        }
    } else if (block->IsIfEnd()) {
        LeaveRegion(region);
    } else if (!region->IsIf() && !region->IsSwitch() && onlySucc && onlySucc != block->Next()) {
        // A block that already ends in a jump or a return needs no second branch, which would not
        // be reached.
        if (block->Empty() || !block->LastInst()->Is(McOp::SBranch, McOp::Ret)) {
            AppendBranch(block, onlySucc);
        }
    }
}

void ExecMaskLoweringPass::LowerBreakIfPart(McBlock* block, McRegion* region) {
    // The arms of a counted break have no masks of their own, so there is nothing to widen at the
    // join and no region to leave here.
    if (!IsCountedBreak(*region)) {
        if (block == region->end || block == region->head->ElseSuccessor()) {
            RemaskAfterJoin(block);
        }
        if (block == region->end) {
            LeaveRegion(region);
        }
    }

    // The edge tells the jumps apart: one to a latch is a continue, one to a loop exit is a break.
    // A block with neither is finished.
    const auto jump = std::ranges::find_if(
        block->succs, [](const McBlock* succ) { return succ->IsLoopLatch() || succ->IsLoopExit(); });
    if (jump == block->succs.end()) {
        return;
    }
    auto* loop = (*jump)->region->As<McLoopRegion>();
    *jump == loop->latch ? LowerContinue(loop, block) : LowerBreak(loop, block);

    // When the region has not narrowed the mask itself, nothing else takes the lanes that jumped out of it.
    const McInst* test = region->head->GetTerminator();
    const bool uniform = test && !test->Is(McOp::SCbranchExecz, McOp::SCbranchExecnz);
    if (uniform && block != region->end && block->LastInst()->Is(McOp::Break, McOp::Continue)) {
        GoOnWithoutLanes(block, region->end);
    }
}

McOperand* ExecMaskLoweringPass::ExecOperandAt(McBlock* block, McInst* inst) const {
    // Searches upwards from `inst`, then from the bottom of each dominator in turn; a null `inst`
    // starts with the dominator. A read serves as well as a write, as it names the operand in
    // force there. Destinations are tested first, because an instruction that does both leaves the
    // new mask behind.
    for (McBlock* above = block; above; above = above->dom.parent) {
        for (McInst* at = above == block ? inst : above->LastInst(); at; at = at->Prev()) {
            if (McOperand* written = FindDstOfKind(*at, McOperandKind::Exec)) {
                return written;
            }
            if (const int read = FindSrcOfKind(*at, McOperandKind::Exec); read >= 0) {
                return at->GetSrc(static_cast<uint32_t>(read));
            }
        }
    }
    return execDef_->GetDst(0);
}

McInst* ExecMaskLoweringPass::NewExecSave(McBuilder b) const {
    return b.WithSourcePos(McSourcePos::Generated()).EmitInst(McOp::SMovB64, {McDst::LaneMask()}, {Exec()});
}

// Widens EXEC to the whole quads of its lanes.
McInst* ExecMaskLoweringPass::NewWqmExec(McBuilder b) const {
    return b.EmitInst(McOp::SWqmB64, {ExecDst()}, {Exec()});
}

McInst* ExecMaskLoweringPass::NewExecRestore(McBuilder b, const McValue& saved) {
    return b.WithSourcePos(McSourcePos::Generated()).EmitInst(McOp::SMovB64, {ExecDst()}, {saved});
}

McInst* ExecMaskLoweringPass::AppendBranch(McBlock* block, McBlock* target) {
    return McBuilder::AtEnd(block).WithSourcePos(block->sourcePos).Branch(McOp::SBranch, target);
}

// Each call needs a LeaveRegion to match, since the stacks do not say which region an entry
// belongs to. `divergent` adds 0 or 1, so divergentCount_ is the number of true entries in
// divergence_: with false, true, true it is 2, and leaving the innermost region still leaves 1.
void ExecMaskLoweringPass::EnterRegion(const McRegion* region, bool divergent, McInst* save) {
    divergence_.PushBack(divergent);
    divergentCount_ += divergent;
    if (region->IsLoop()) {
        loops_.PushBack({.save = save});
    }
}

void ExecMaskLoweringPass::LeaveRegion(const McRegion* region) {
    divergentCount_ -= divergence_.PopBack();
    if (region->IsLoop()) {
        loops_.PopBack();
    }
}

bool ExecMaskLoweringPass::InDivergentContext() const {
    // Lanes can be missing with a count of 0 too, when some have continued in the innermost loop.
    // The test for an empty stack has to come before Back.
    return divergentCount_ > 0 || (!loops_.Empty() && loops_.Back().continueMask);
}

}  // namespace yub::sc
