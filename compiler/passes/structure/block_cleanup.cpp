#include "compiler/passes/structure/block_cleanup.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/passes/dead_code.h"
#include "compiler/passes/structure/builders.h"
#include "compiler/passes/structure/queries.h"

namespace yub::sc {
namespace {

constexpr FlagSet<BlockFlag> kHullMarks{BlockFlag::HullCopyOutFirst, BlockFlag::HullCopyOutLast};
// What a block's flags say about the instructions in it, and so goes where they go.
constexpr FlagSet<BlockFlag> kContentFlags{BlockFlag::HasMemoryAccess,  BlockFlag::WritesGlobalMemory,
                                           BlockFlag::HasKill,          BlockFlag::HasTexKill,
                                           BlockFlag::HullCopyOutFirst, BlockFlag::HullCopyOutLast};

// Its header names it, so it stays although nothing leads to it.
bool IsKeptFooter(const ScBlock& block) {
    return block.IsIfFooter() || block.IsLoopFooter();
}

void DropOrphan(ScBlock* block) {
    for (ScBlock* child : block->domChildren) {
        if (child->idom == block) {
            child->idom = nullptr;
        }
    }
    if (!IsKeptFooter(*block)) {
        return DiscardBlock(block);
    }
    while (ScBlock* succ = block->GetSucc(0)) {
        RemoveEdgeAndPhiSources(block, succ);
    }
}

void AddSimpleNeighbours(ScBlock* block) {
    const bool closes = block->IsIfFooter() || block->IsPostLoopFooter();
    if (closes && block->NumSuccs() > 0 && !block->FirstSimpleSucc()) {
        InsertSimpleAfter(block, block->GetSucc(0));
    }
    const bool opens = block->IsIfHeader() || block->IsLoopHeader();
    if (opens && block->NumPreds() > 0 && !block->FirstSimplePred()) {
        InsertSimpleBefore(block->GetPred(0), block);
    }
}

bool HoldsNoCode(const ScBlock& block, bool mayJump) {
    if (block.IsIfHeader() || block.IsLoopHeader()) {
        return block.FirstInst() == block.LastInst();
    }
    return block.IsEmpty() && !block.IsCallBlock() && !block.IsInlineFuncEnd() && !block.flags.HasAny(kHullMarks) &&
           (mayJump || !block.As<ScLoopJumpBlock>());
}

// Each of these three returns the block to go on with, or null when it has changed nothing.

ScBlock* RemoveIfEmptyStructure(ScBlock* head) {
    ScBlock* stop = SkipStructure(head);
    ScBlock* before = head->GetPred(0);
    ScBlock* after = stop->GetSucc(0);
    if (!before || !after || !IsRegionEmpty(head, stop)) {
        return nullptr;
    }
    DeleteRegion(head, stop);
    return MergeSimpleBlocks(before, after) ? before->next : after;
}

ScBlock* SwapIfThenArmEmpty(ScIfHeader* header) {
    const ScBlock* arm = header->thenArm;
    const bool wanted = header->compiler->IsFlagOn(Option::SwapEmptyThenArms) && arm->IsEmpty() &&
                        arm->NumSuccs() == 1 && arm->GetSucc(0) == header->footer && !header->elseArm->IsEmpty();
    return wanted && SwapArms(header) ? header->thenArm : nullptr;
}

ScBlock* RemoveIfEmptyLink(ScBlock* block) {
    if (!HoldsNoCode(*block, false) || block->NumPreds() != 1 || block->NumSuccs() != 1 || !block->FirstSimplePred()) {
        return nullptr;
    }
    ScBlock* succ = block->FirstSimpleSucc();
    if (succ) {
        block->RemoveBlock(block->GetPred(0), succ);
    }
    return succ;
}

ScBlock* RemoveEmptyAt(ScBlock* block) {
    if (auto* header = block->As<ScIfHeader>()) {
        ScBlock* next = RemoveIfEmptyStructure(header);
        return next ? next : SwapIfThenArmEmpty(header);
    }
    // A compute shader may wait in an empty loop.
    if (block->IsLoopHeader() && block->compiler->Stage() != ShaderStage::Compute) {
        return RemoveIfEmptyStructure(block);
    }
    return block->IsSimple() ? RemoveIfEmptyLink(block) : nullptr;
}

bool SweepEmptyBlocks(ScCfg& cfg) {
    bool changed = false;
    for (ScBlock* block = cfg.FirstBlock(); block;) {
        ScBlock* next = RemoveEmptyAt(block);
        changed |= next != nullptr;
        block = next ? next : block->next;
    }
    return changed;
}

}  // namespace

void InsertSimpleBlocks(ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        if (cfg.IsDefLinked() && !block->idom && !block->IsEntry() && !block->IsExit()) {
            DropOrphan(block);
            continue;
        }
        AddSimpleNeighbours(block);
        while (block->NumSuccs() > 0 && MergeSimpleBlocks(block, block->GetSucc(0))) {
        }
    }
    cfg.InvalidateBlockOrders();
}

void RemoveEmptyBlocks(ScCfg& cfg) {
    while (SweepEmptyBlocks(cfg)) {
        cfg.InvalidateBlockOrders();
        if (cfg.compiler.IsFlagOn(Option::EliminateDeadCode)) {
            EliminateDeadCode(cfg);
        }
    }
}

void RemoveUnreachableBlocks(ScCfg& cfg) {
    for (bool changed = true; std::exchange(changed, false);) {
        for (ScBlock* block : cfg.Blocks()) {
            if (block->preds.Empty() && !block->As<ScFunctionEntry>() && !block->IsExit() && !IsKeptFooter(*block)) {
                ++cfg.unreachableBlocksRemoved;
                DiscardBlock(block);
                changed = true;
            }
        }
    }
}

bool MergeSimpleBlocks(ScBlock* first, ScBlock* second) {
    if (!first->IsSimple() || !second->IsSimple() || second == first->cfg->hsEpilogueBlock || first->NumSuccs() != 1 ||
        second->NumPreds() != 1 || second->succs.Empty()) {
        return false;
    }
    while (ScInst* inst = second->FirstInst()) {
        inst->RemoveFromList();
        first->AppendInst(inst);
    }
    first->flags |= second->flags & kContentFlags;
    second->RemoveBlock(first, second->GetSucc(0));
    return true;
}

bool IsRegionEmpty(const ScBlock* head, const ScBlock* stop) {
    for (const ScBlock* block = head; block != stop->next; block = block->next) {
        if (!HoldsNoCode(*block, head->IsLoopHeader())) {
            return false;
        }
    }
    return true;
}

void ClearRegion(ScBlock* head, ScBlock* stop) {
    for (ScBlock* block : BlocksBetween(head, stop)) {
        for (ScInst* inst : block->Insts()) {
            DiscardInst(inst);
        }
        if (auto* header = block->As<ScIfHeader>()) {
            header->cond = nullptr;
        }
    }
}

void DeleteRegion(ScBlock* head, ScBlock* stop) {
    ScBlock* before = head->GetPred(0);
    ScBlock* after = stop->GetSucc(0);
    before->ReplaceSucc(head, after);
    after->ReplacePred(stop, before);
    if (after->idom == stop) {
        after->idom = before;
    }
    for (ScBlock* block : BlocksBetween(head, stop)) {
        DiscardBlock(block);
    }
}

bool SwapArms(ScIfHeader* header) {
    ScInst* cond = header->cond;
    const CompareCondition negated = NegateCondition(cond->Payload().condition);
    if (negated == CompareCondition::None) {
        return false;
    }
    cond->EditPayload().condition = negated;
    if (ScInst* value = cond->GetOperandDef(1); value && value->HasFlag(InstFlag::BranchValue)) {
        value->branchCond = negated;
    }

    MoveBlocksAfter(header->thenArm, header->elseArm->prev, header->footer->prev);
    std::swap(header->thenArm, header->elseArm);
    std::ranges::reverse(header->succs);
    if (header->footer->NumPreds() == 2) {
        std::ranges::reverse(header->footer->preds);
        for (ScInst* inst : header->footer->Insts()) {
            if (inst->IsPhi()) {
                inst->SwapOperands(1, 2);
            }
        }
    }
    return true;
}

}  // namespace yub::sc
