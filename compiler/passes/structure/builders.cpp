/*
 * Rewires the block graph for the passes that restructure control flow. A block lies both on edges
 * and in the block list, and the functions here change one, the other or both. Splitting an edge
 * for a new block also mends immediate dominators and the arm pointers of IF headers. Removal goes
 * from the instructions through the edges to the block itself, and phi operands are dropped by
 * predecessor position.
 */
#include "compiler/passes/structure/builders.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/passes/structure/queries.h"

namespace yub::sc {
namespace {

ScBlock* NewSimpleBeside(const ScBlock* neighbour) {
    ScBlock* block = ScBlock::Create(neighbour->compiler);
    block->nestLevel = neighbour->nestLevel;
    block->scopeRoot = neighbour->scopeRoot;
    block->reachable = neighbour->reachable;
    return block;
}

void PutOnEdge(ScBlock* from, ScBlock* to, ScBlock* block) {
    ScBlock::SplitEdge(from, to, block);
    if (from->cfg->IsDefLinked()) {
        block->idom = from;
        // The new block takes over as immediate dominator only if every path to `to` now passes
        // it: it is the sole predecessor, or `from` has no other way out, or the other edges into
        // `to` are a loop's back edges.
        if (to->idom == from && (to->NumPreds() == 1 || from->NumSuccs() == 1 || to->IsLoopHeader())) {
            to->idom = block;
            block->SetFlag(BlockFlag::DominatesExit, to->HasFlag(BlockFlag::DominatesExit));
        }
    }
    if (auto* header = from->As<ScIfHeader>()) {
        (header->thenArm == to ? header->thenArm : header->elseArm) = block;
    }
}

void RemovePhiSources(ScBlock* block, int way) {
    for (ScInst* phi : block->Insts()) {
        // Operands count from 1 and ways from 0, so way 1 takes out operand 2; a negative way
        // changes nothing.
        if (phi->IsPhi() && way >= 0 && way < phi->NumUntiedSrcs()) {
            phi->ClearOperand(way + 1);
            phi->RemoveOperand(way + 1);
        }
    }
}

}  // namespace

ScBlock* InsertSimpleAfter(ScBlock* from, ScBlock* to) {
    ScBlock* block = NewSimpleBeside(from);
    from->cfg->InsertBlockAfter(from, block);
    PutOnEdge(from, to, block);
    return block;
}

ScBlock* InsertSimpleBefore(ScBlock* from, ScBlock* to) {
    ScBlock* block = NewSimpleBeside(to);
    to->cfg->InsertBlockBefore(to, block);
    PutOnEdge(from, to, block);
    return block;
}

ScBlock* EnsureSimpleSucc(ScBlock* block) {
    ScBlock* succ = block->GetSucc(0);
    const bool usable = succ->IsSimple() && succ->IsEmpty() && succ != block->cfg->hsEpilogueBlock;
    return usable ? succ : InsertSimpleAfter(block, succ);
}

ScIfHeader* WrapInIf(ScBlock* before, ScBlock* last, ScInst* cond) {
    ScCfg& cfg = *before->cfg;
    ScBlock* first = before->GetSucc(0);
    if (!first->IsSimple()) {
        first = InsertSimpleAfter(before, first);
    }
    ScIfHeader* header = ScIfHeader::Create(cond, FindEnclosingIf(before).header, first, &cfg.compiler);
    cond->BindOperands();
    header->elseArm = ScBlock::Create(&cfg.compiler);
    header->SetNestingLevel(before->nestLevel);
    cfg.InsertBlockAfter(before, header);
    cfg.InsertBlockAfter(last, header->elseArm);
    cfg.InsertBlockAfter(header->elseArm, header->footer);

    before->RedirectSucc(first, header);
    ScBlock::AddEdge(header, header->elseArm);
    // The split hands the old successor of `last` on to the footer, and comes before the
    // else-arm's edge so that the then-arm's is the footer's first.
    if (!last->As<ScLoopJumpBlock>()) {
        ScBlock::SplitEdge(last, last->GetSucc(0), header->footer);
    }
    ScBlock::AddEdge(header->elseArm, header->footer);
    return header;
}

void JoinArm(ScBlock* armEnd, ScIfHeader* header, bool isThenArm) {
    ArenaVector<ScBlock*>& preds = header->footer->preds;
    armEnd->succs.PushBack(header->footer);
    preds.InsertAt(isThenArm ? 0 : preds.Size(), armEnd);
}

ScBlock* ReplaceWithSimple(ScLoopJumpBlock* jump) {
    // Has to be looked up while the jump still has its edges. `DiscardBlock` then leaves the new
    // block without a successor until `JoinArm` supplies the footer.
    const EnclosingIf enclosing = FindEnclosingIf(jump);
    ScBlock* block = InsertSimpleBefore(jump->GetPred(0), jump);
    DiscardBlock(jump);
    JoinArm(block, enclosing.header, enclosing.fromThen);
    return block;
}

void MoveBlocksAfter(ScBlock* first, ScBlock* last, ScBlock* after) {
    ScCfg& cfg = *first->cfg;
    for (ScBlock* block : BlocksBetween(first, last)) {
        cfg.UnlinkBlock(block);
        // `after` advances to the block just moved, so moving a and b behind x gives x, a, b.
        cfg.InsertBlockAfter(std::exchange(after, block), block);
    }
}

void LiftBodyNesting(const ScLoopHeader* loop, const ScBlock* last) {
    for (ScBlock* block = loop->next; block != last->next; block = block->next) {
        --block->nestLevel;
        // Only loops directly inside this one get a new parent; deeper ones still lie in the same
        // loop.
        if (auto* inner = block->As<ScLoopHeader>(); inner && inner->outerLoop == loop) {
            inner->outerLoop = loop->outerLoop;
        }
    }
}

void RemoveEdgeAndPhiSources(ScBlock* from, ScBlock* to) {
    // The phis of a subroutine's entry go by its callers.
    if (!to->IsSubrEntry()) {
        // The position is read before the edge goes, since it names the operand to drop.
        RemovePhiSources(to, to->PredIndex(from));
    }
    ScBlock::RemoveEdge(from, to);
}

void DiscardInst(ScInst* inst) {
    ScCfg& cfg = *inst->Cfg();
    cfg.WorkSetRemove(inst);
    if (!cfg.IsDefLinked()) {
        return inst->Delete();
    }
    for (int i : inst->SrcIndices()) {
        inst->ReleaseSrc(i);
    }
    inst->Unlink(cfg.KeepsUseLists(), false);
}

void DiscardBlock(ScBlock* block) {
    for (ScInst* inst : block->Insts()) {
        DiscardInst(inst);
    }
    while (ScBlock* succ = block->GetSucc(0)) {
        RemoveEdgeAndPhiSources(block, succ);
    }
    while (ScBlock* pred = block->GetPred(0)) {
        ScBlock::RemoveEdge(pred, block);
    }
    if (auto* call = block->As<ScCallBlock>()) {
        // The call's position among the callers picks the operand here, not a predecessor index.
        RemovePhiSources(call->subrEntry, call->subrEntry->callers.IndexOf(call));
    }
    block->Unlink();
}

}  // namespace yub::sc
