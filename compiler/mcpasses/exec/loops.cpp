// Loops. Their lanes leave at different times: by the test in the head, by a break, or to the latch by a continue.

#include "compiler/mcpasses/exec/counted_loop.h"
#include "compiler/mcpasses/exec/lowering_pass.h"
#include "compiler/mcpasses/exec/mask_queries.h"

namespace yub::sc {
namespace {

McBuilder InPreheader(const McLoopRegion* loop) {
    return McBuilder::BeforeExitOps(loop->head->GetPred(0));
}

// A break or a continue, which takes the active lanes out of `mask`.
McInst* AppendMaskedJump(McOp opcode, McBlock* block, McBlock* target, const McValue& mask, const McValue& exec) {
    const int32_t index = block->sourcePos.index;
    McInst* jump = McBuilder::AtEnd(block).WithSourcePos({index, index}).Branch(opcode, target, mask);
    jump->AppendSrc(exec);
    return jump;
}

}  // namespace

bool ExecMaskLoweringPass::IsCountedBreak(const McRegion& region) {
    const auto* loop = region.IsBreakIf() ? region.parent->TryAs<McLoopRegion>() : nullptr;
    // Only the break at the top: another conditional-break region of the loop, one whose break was folded away,
    // keeps the lanes of its arms.
    return loop && loop->counted && loop->countedBreak == &region;
}

void ExecMaskLoweringPass::LowerLoopHeader(McLoopRegion* loop) {
    loop->countedBreak = FindCountedBreak(*loop);
    loop->counted = loop->countedBreak != nullptr;
    SkipIfNoLanes(loop);
    McInst* test = loop->head->NumSuccs() > 1 ? loop->head->GetTerminator() : nullptr;
    if (test && IsDivergentIf(*test)) {
        McInst* save = SaveAroundLoop(loop);
        // From the lanes still running: the test says nothing of those that have left.
        McBuilder b = McBuilder::Before(test);
        const McValue staying = b.EmitTo(ExecDst(), NarrowingOpcode(*test), Exec(), test->Src(0));
        b.Branch(McOp::SCbranchExecz, loop->end, staying);
        test->RemoveAndDestroy();
        EnterRegion(loop, true, save);
        return;
    }
    if (test) {
        LowerUniformIf(test, loop->head->GetSucc(1));
    }
    EnterRegion(loop, false, loop->counted ? SaveAroundLoop(loop) : nullptr);
}

// After a jump in the loop around this one, the wave can arrive with no active lane, and then none would ever break.
void ExecMaskLoweringPass::SkipIfNoLanes(McLoopRegion* loop) const {
    if (!loops_.Empty() && (loops_.Back().breakMask || loops_.Back().continueMask)) {
        McBlock* preheader = loop->head->GetPred(0);
        McBuilder::AtEnd(preheader).Branch(McOp::SCbranchExecz, loop->end, Exec());
        preheader->AddAuxEdge(loop->end);
    }
}

McInst* ExecMaskLoweringPass::SaveAroundLoop(McLoopRegion* loop) const {
    McInst* save = NewExecSave(InPreheader(loop));
    NewExecRestore(McBuilder::AtTop(loop->end), save);
    return save;
}

void ExecMaskLoweringPass::LowerBreak(McLoopRegion* loop, McBlock* block) {
    if (loop->counted) {
        McBuilder::AtEnd(block).Branch(McOp::SCbranchExecz, loop->end, block->region->head->LastInst());
        return;
    }
    if (!InDivergentContext()) {
        AppendBranch(block, loop->end);
        return;
    }
    OpenLoop& open = loops_.Back();
    open.save = open.save ? open.save : SaveAroundLoop(loop);
    open.breakMask = open.breakMask ? open.breakMask : NewExecSave(InPreheader(loop));
    // A lane that a kill took in the loop stays in it, as Direct3D has a discarded pixel run on: the kill narrows
    // EXEC for good only where no region gives EXEC back (special.cpp), and this loop does at its end. So it leaves
    // by its own break, with its own values. Were it taken out at a break that it did not come to, it would leave
    // with the copies of that break's way, which may read registers never written in it, and the loop's end would
    // wake it to run the code after the loop on them, where a derivative of its quad may read them, and a branch
    // on them may lead it where its pixel never goes, into a loop that does not end.
    AppendMaskedJump(McOp::Break, block, loop->end, open.breakMask, Exec());
}

void ExecMaskLoweringPass::LowerContinue(McLoopRegion* loop, McBlock* block) {
    if (loop->counted || !InDivergentContext()) {
        AppendBranch(block, loop->latch);
        return;
    }
    OpenLoop& open = loops_.Back();
    if (!open.continueMask) {
        open.continueMask = NewExecSave(McBuilder::AtTop(loop->head->GetSucc(0)));
    }
    AppendMaskedJump(McOp::Continue, block, loop->latch, open.continueMask, Exec());
}

// All the active lanes have jumped at the end of `block`. The wave goes on to `target` for the sake of the others.
void ExecMaskLoweringPass::GoOnWithoutLanes(McBlock* block, McBlock* target) {
    McBlock* onward = block->Func().NewBlockAfter(block);
    onward->region = block->region;
    onward->sourcePos = block->sourcePos;
    onward->SetDomParent(block);
    block->AddAuxEdge(onward);
    onward->AddAuxEdge(target);
    NewExecRestore(McBuilder::AtEnd(onward), McValue::Imm64(0));
    AppendBranch(onward, target);
}

void ExecMaskLoweringPass::FinishLoop(McLoopRegion* loop) {
    const OpenLoop& open = loops_.Back();
    if (loop->latch->NumSuccs() != 0) {
        if (open.continueMask) {
            // The continue mask itself has lost the very lanes that are to come back.
            const McInst* returning =
                open.breakMask ? open.breakMask : NewExecSave(McBuilder::After(open.continueMask));
            NewExecRestore(McBuilder::AtTop(loop->latch), returning);
        }
        McInst* backEdge = AppendBranch(loop->latch, loop->head);
        if (open.breakMask) {
            backEdge->AppendSrc(open.breakMask);
        }
    }
    LeaveRegion(loop);
}

// The write of EXEC at the top of the block has brought back lanes that have jumped since the save.
void ExecMaskLoweringPass::RemaskAfterJoin(McBlock* block) {
    if (!divergence_.Back()) {
        return;
    }
    McInst* lanes = block->FirstNonPhi();
    for (const McInst* mask : {loops_.Back().breakMask, loops_.Back().continueMask}) {
        if (mask) {
            McBuilder b = McBuilder::After(lanes).WithSourcePos(block->sourcePos);
            lanes = b.EmitInst(McOp::SAndB64, {ExecDst()}, {lanes, mask});
        }
    }
}

}  // namespace yub::sc
